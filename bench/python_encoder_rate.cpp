// The C++ side of bench/python_bench.py: over the same points that the script
// gives velmorin.codes(), the rate of the toolkit's buffer encoder (SheetAt and
// WriteSheetCode on points already in units, into fixed-width slots) and of
// the module's own loop without Python (float degrees in, slots out).
//
// Usage: python_encoder_rate POINTS SCALE
//   POINTS: n longitudes then n latitudes, native float64 (numpy's tofile()).
// Prints "buffer_encoder M_POINTS_PER_S" and "module_loop M_POINTS_PER_S", the
// best of three runs each.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/sheet.h"
#include "python/sheet_arrays.h"

namespace {

template <typename Body>
double BestRate(std::size_t n, Body body) {
  double best = 0;
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    body();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const double rate = static_cast<double>(n) / took.count() / 1e6;
    if (rate > best) best = rate;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: python_encoder_rate POINTS SCALE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const auto bytes = static_cast<std::size_t>(in.tellg());
  const std::size_t n = bytes / (2 * sizeof(double));
  std::vector<double> degrees(2 * n);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(degrees.data()), static_cast<std::streamsize>(2 * n * sizeof(double)));
  const auto scale = static_cast<std::int32_t>(std::atoi(argv[2]));
  const frame::Standard standard = frame::Standard::New;
  const std::size_t width = velmorin_python::CodeWidth(scale, standard);

  std::vector<std::int32_t> lon(n), lat(n);
  for (std::size_t i = 0; i < n; ++i) {
    velmorin_python::PointUnits(degrees[i], degrees[n + i], lon[i], lat[i]);
  }
  std::vector<char> slots(n * width);
  std::vector<bool> refused_bits(n);
  const double buffer_rate = BestRate(n, [&] {
    char* out = slots.data();
    char code[frame::kMaxSheetCodeLength];
    for (std::size_t i = 0; i < n; ++i, out += width) {
      const std::optional<frame::Sheet> sheet = frame::SheetAt(scale, standard, lon[i], lat[i]);
      std::size_t length = 0;
      if (sheet) length = static_cast<std::size_t>(frame::WriteSheetCode(code, *sheet) - code);
      for (std::size_t k = 0; k < width; ++k) out[k] = k < length ? code[k] : '\0';
      refused_bits[i] = !sheet;
    }
  });
  std::unique_ptr<bool[]> refused(new bool[n]);
  const double loop_rate = BestRate(n, [&] {
    velmorin_python::EncodePoints(scale, standard, degrees.data(), degrees.data() + n, n, slots.data(), width,
                                  refused.get());
  });
  std::printf("buffer_encoder %.3f\nmodule_loop %.3f\n", buffer_rate, loop_rate);
  return 0;
}
