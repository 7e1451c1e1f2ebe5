#include "python/sheet_arrays.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "frame/coordinates.h"

namespace velmorin_python {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Codes are written into a buffer NUL-padded to kPadded bytes.
constexpr std::size_t kPadded = 16;  // every code is at most 15 bytes
static_assert(kPadded <= frame::kMaxSheetCodeLength && kAnyCodeWidth < kPadded);

// The code of the point in `buffer`, NUL-padded to kPadded bytes; its length,
// 0 when refused.
std::size_t PointCode(const frame::SheetCodeWriter& writer, double lon, double lat,
                      char (&buffer)[frame::kMaxSheetCodeLength]) {
  std::memset(buffer, 0, kPadded);
  std::int32_t x = 0, y = 0;
  if (!PointUnits(lon, lat, x, y)) return 0;
  const char* end = writer.Write(buffer, x, y);
  return end == nullptr ? 0 : static_cast<std::size_t>(end - buffer);
}

// A code (its length, NUL-padded to kPadded bytes in `buffer`) into slot i
// of `out`.
void PutCode(const CodeOutput& out, std::size_t i, const char (&buffer)[frame::kMaxSheetCodeLength]) {
  if (out.ucs4) {
    std::uint32_t wide[kPadded];
    for (std::size_t k = 0; k < kPadded; ++k) wide[k] = static_cast<unsigned char>(buffer[k]);
    std::memcpy(static_cast<std::uint32_t*>(out.data) + i * out.width, wide, out.width * sizeof wide[0]);
  } else {
    std::memcpy(static_cast<char*>(out.data) + i * out.width, buffer, out.width);
  }
}

void PutSheet(const CodeOutput& out, std::size_t i, const std::optional<frame::Sheet>& sheet) {
  char buffer[frame::kMaxSheetCodeLength];
  std::memset(buffer, 0, kPadded);
  if (sheet) frame::WriteSheetCode(buffer, *sheet);
  PutCode(out, i, buffer);
}

bool CodeBounds(std::string_view code, const EdgeColumns& out, std::size_t i) {
  const std::optional<frame::Sheet> sheet = frame::ParseSheet(code);
  if (!sheet) {
    out.west[i] = out.east[i] = out.south[i] = out.north[i] = kNaN;
    return false;
  }
  out.west[i] = UnitsToDegrees(sheet->West());
  out.east[i] = UnitsToDegrees(sheet->East());
  out.south[i] = UnitsToDegrees(sheet->South());
  out.north[i] = UnitsToDegrees(sheet->North());
  return true;
}

// Runs of the elements of `shape` in C order along its last dimension, each
// at most kChunk long: body(position, count, bases), bases[k] the address of
// the run's first element in input k (nullptr for an input without data).
// keep_going is asked after every kChunk elements or so.
template <std::size_t N, typename Body>
bool ForRuns(std::span<const std::ptrdiff_t> shape, const std::array<const StridedInput*, N>& inputs,
             const KeepGoing& keep_going, Body body) {
  const std::size_t dims = shape.size();
  for (const std::ptrdiff_t extent : shape) {
    if (extent <= 0) return true;
  }
  const auto inner = static_cast<std::size_t>(dims == 0 ? 1 : shape[dims - 1]);
  std::array<const char*, N> row{};
  std::array<std::ptrdiff_t, N> step{};
  for (std::size_t k = 0; k < N; ++k) {
    row[k] = inputs[k]->data;
    step[k] = dims == 0 || row[k] == nullptr ? 0 : inputs[k]->strides[dims - 1];
  }
  std::vector<std::ptrdiff_t> index(dims == 0 ? 0 : dims - 1, 0);
  std::size_t position = 0, since_check = 0;
  while (true) {
    for (std::size_t start = 0; start < inner; start += kChunk) {
      const std::size_t count = std::min(kChunk, inner - start);
      std::array<const char*, N> bases{};
      for (std::size_t k = 0; k < N; ++k) {
        bases[k] = row[k] == nullptr ? nullptr : row[k] + static_cast<std::ptrdiff_t>(start) * step[k];
      }
      body(position, count, bases);
      position += count;
      since_check += count;
      if (since_check >= kChunk) {
        since_check = 0;
        if (keep_going && !keep_going()) return false;
      }
    }
    // the next row: the odometer over every dimension but the last
    std::size_t d = index.size();
    while (d > 0) {
      --d;
      ++index[d];
      for (std::size_t k = 0; k < N; ++k) {
        if (row[k] != nullptr) row[k] += inputs[k]->strides[d];
      }
      if (index[d] < shape[d]) break;
      for (std::size_t k = 0; k < N; ++k) {
        if (row[k] != nullptr) row[k] -= inputs[k]->strides[d] * shape[d];
      }
      index[d] = 0;
      if (d == 0) return true;
    }
    if (index.empty()) return true;
  }
}

template <typename T>
void GatherAs(const char* base, std::ptrdiff_t stride, std::size_t count, double* out) {
  for (std::size_t i = 0; i < count; ++i) {
    T value;
    std::memcpy(&value, base + static_cast<std::ptrdiff_t>(i) * stride, sizeof value);
    out[i] = static_cast<double>(value);
  }
}

// `count` numbers from `base` as doubles: the input itself when it is
// contiguous, aligned float64, else converted into `buffer`.
const double* Numbers(const NumberInput& input, const char* base, std::size_t count, double* buffer) {
  const std::ptrdiff_t stride = input.strides.empty() ? 0 : input.strides.back();
  switch (input.type) {
    case NumberType::kFloat64:
      if (stride == sizeof(double) && reinterpret_cast<std::uintptr_t>(base) % alignof(double) == 0) {
        return reinterpret_cast<const double*>(base);
      }
      GatherAs<double>(base, stride, count, buffer);
      break;
    case NumberType::kFloat32: GatherAs<float>(base, stride, count, buffer); break;
    case NumberType::kInt8: GatherAs<std::int8_t>(base, stride, count, buffer); break;
    case NumberType::kInt16: GatherAs<std::int16_t>(base, stride, count, buffer); break;
    case NumberType::kInt32: GatherAs<std::int32_t>(base, stride, count, buffer); break;
    case NumberType::kInt64: GatherAs<std::int64_t>(base, stride, count, buffer); break;
    case NumberType::kUInt8: GatherAs<std::uint8_t>(base, stride, count, buffer); break;
    case NumberType::kUInt16: GatherAs<std::uint16_t>(base, stride, count, buffer); break;
    case NumberType::kUInt32: GatherAs<std::uint32_t>(base, stride, count, buffer); break;
    case NumberType::kUInt64: GatherAs<std::uint64_t>(base, stride, count, buffer); break;
  }
  return buffer;
}

// Whether element i of a run of a mask input (numpy bools) is set.
bool MaskAt(const StridedInput& mask, const char* base, std::size_t i) {
  if (base == nullptr) return false;
  const std::ptrdiff_t stride = mask.strides.empty() ? 0 : mask.strides.back();
  return base[static_cast<std::ptrdiff_t>(i) * stride] != 0;
}

// body(at, x, y, masked) for each point of `shape` in C order: its
// element number, its two numbers as doubles, and whether either mask input
// is set there; through ForRuns.
template <typename Body>
bool ForPoints(std::span<const std::ptrdiff_t> shape, const NumberInput& x, const NumberInput& y,
               const StridedInput& x_mask, const StridedInput& y_mask, const KeepGoing& keep_going, Body body) {
  std::vector<double> buffers(2 * kChunk);
  const std::array<const StridedInput*, 4> inputs{&x, &y, &x_mask, &y_mask};
  return ForRuns(shape, inputs, keep_going, [&](std::size_t position, std::size_t count, const auto& bases) {
    const double* xs = Numbers(x, bases[0], count, buffers.data());
    const double* ys = Numbers(y, bases[1], count, buffers.data() + kChunk);
    for (std::size_t i = 0; i < count; ++i) {
      body(position + i, xs[i], ys[i], MaskAt(x_mask, bases[2], i) || MaskAt(y_mask, bases[3], i));
    }
  });
}

// Code i of a run as text in `buffer` (room for kMaxSheetCodeLength + 1
// bytes); false for a text that cannot be a code (too long, or a code point
// beyond one byte).
bool CodeAt(const CodeInput& codes, const char* base, std::size_t i, char* buffer, std::size_t& length) {
  const std::ptrdiff_t stride = codes.strides.empty() ? 0 : codes.strides.back();
  const char* slot = base + static_cast<std::ptrdiff_t>(i) * stride;
  if (!codes.ucs4) {
    length = codes.width;
    while (length > 0 && slot[length - 1] == '\0') --length;
    if (length > frame::kMaxSheetCodeLength) return false;
    std::memcpy(buffer, slot, length);
    return true;
  }
  length = codes.width;
  const auto point = [&](std::size_t k) {
    std::uint32_t c;
    std::memcpy(&c, slot + k * sizeof c, sizeof c);
    return c;
  };
  while (length > 0 && point(length - 1) == 0) --length;
  if (length > frame::kMaxSheetCodeLength) return false;
  for (std::size_t k = 0; k < length; ++k) {
    const std::uint32_t c = point(k);
    if (c >= 0x80) return false;
    buffer[k] = static_cast<char>(c);
  }
  return true;
}

std::optional<frame::Sheet> SheetAtCode(const CodeInput& codes, const StridedInput& mask, const char* const* bases,
                                        std::size_t i) {
  if (MaskAt(mask, bases[1], i)) return std::nullopt;
  char buffer[frame::kMaxSheetCodeLength + 1];
  std::size_t length = 0;
  if (!CodeAt(codes, bases[0], i, buffer, length)) return std::nullopt;
  return frame::ParseSheet(std::string_view(buffer, length));
}

// A text of `length` bytes (UTF-8) into slot i of `out`, NUL-padded; the
// caller has made the slots wide enough (a "U" slot holds at most as many
// code points as the text has bytes).
void PutText(const CodeOutput& out, std::size_t i, const char* text, std::size_t length) {
  if (!out.ucs4) {
    char* slot = static_cast<char*>(out.data) + i * out.width;
    std::memcpy(slot, text, length);
    std::memset(slot + length, 0, out.width - length);
    return;
  }
  std::uint32_t* slot = static_cast<std::uint32_t*>(out.data) + i * out.width;
  std::size_t n = 0;
  for (std::size_t k = 0; k < length; ++n) {
    const std::uint32_t lead = static_cast<unsigned char>(text[k]);
    const std::size_t extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    std::uint32_t c = extra == 0 ? lead : lead & (0x3Fu >> extra);
    for (std::size_t j = 1; j <= extra && k + j < length; ++j) {
      c = c << 6 | (static_cast<std::uint32_t>(static_cast<unsigned char>(text[k + j])) & 0x3Fu);
    }
    slot[n] = c;
    k += extra + 1;
  }
  std::fill(slot + n, slot + out.width, 0u);
}

// The plane number of the point (metres) in `buffer` (room for
// kMaxPlaneNumberLength bytes) or `text`, as the numberer writes it; its
// length, 0 when refused.
std::size_t PlaneNumberAt(const frame::PlaneNumberer& numberer, const frame::PlaneNumberWriter& writer, double x,
                          double y, char* buffer, std::string& text, const char*& number) {
  std::int64_t mx = 0, my = 0;
  if (!frame::MetresToMillimetres(x, mx) || !frame::MetresToMillimetres(y, my)) return 0;
  if (numberer.numbering == frame::PlaneNumbering::Coordinates) {
    const char* end = writer.Write(buffer, mx, my);
    number = buffer;
    return end == nullptr ? 0 : static_cast<std::size_t>(end - buffer);
  }
  const std::optional<frame::PlaneSheet> sheet = frame::PlaneSheetAt(numberer.division, numberer.scale, mx, my);
  if (!sheet) return 0;
  text = numberer.Number(*sheet);
  number = text.data();
  return text.size();
}

}  // namespace

// frame::DegreesToUnits for the loops, the same answer at less cost: the
// double product by 28800 is within 1e-9 unit of the exact one for every
// value of the series' size, so where its part above the unit below lies
// more than 1e-6 unit from the rule's two bounds (the tolerance above a
// unit, and below the next), its floor decides as the exact product would.
// The few values near a bound, and all others (NaN, infinite, huge), go to
// the toolkit's function itself.
bool LoopUnits(double degrees, std::int64_t& units, bool& floored) {
  constexpr double kTolerance = frame::kUnitsPerDegree * frame::kDegreeTolerance;
  constexpr double kMargin = 1e-6;
  const double product = degrees * frame::kUnitsPerDegree;
  if (product > -1e9 && product < 1e9) {  // |degrees| below about 34700: the error bound holds
    const double whole = std::floor(product);
    const double rest = product - whole;  // exact
    if (rest > kTolerance + kMargin && rest < 1 - kTolerance - kMargin) {
      units = static_cast<std::int64_t>(whole);
      floored = true;
      return true;
    }
    if (rest < kTolerance - kMargin) {
      units = static_cast<std::int64_t>(whole);
      floored = false;
      return true;
    }
    if (rest > 1 - kTolerance + kMargin) {
      units = static_cast<std::int64_t>(whole) + 1;
      floored = false;
      return true;
    }
  }
  return frame::DegreesToUnits(degrees, units, &floored);
}

bool PointUnits(double lon, double lat, std::int32_t& x, std::int32_t& y) {
  std::int64_t ux = 0, uy = 0;
  bool fx = false, fy = false;
  if (!LoopUnits(lon, ux, fx) || !LoopUnits(lat, uy, fy)) return false;
  const std::optional<frame::UnitPoint> point = frame::SeriesPoint(ux, uy, nullptr, fx, fy);
  if (!point) return false;
  x = point->longitude;
  y = point->latitude;
  return true;
}

std::size_t CodeWidth(std::int32_t scale, frame::Standard standard) {
  std::int32_t width = 0, height = 0;
  if (!frame::IsSheetScale(scale, standard) || !frame::SheetSize(scale, width, height)) return 0;
  // Every code of a scale has the same row letter and zone fields; the
  // numbers are largest in the south-east sheet of a 1:1,000,000 sheet.
  const std::int32_t per_million = 6 * frame::kUnitsPerDegree / width;
  return frame::SheetCode(frame::Sheet{standard, scale, per_million - 1, 0}).size();
}

bool EncodeColumns(std::int32_t scale, frame::Standard standard, std::span<const std::ptrdiff_t> shape,
                   const NumberInput& lon, const NumberInput& lat, const StridedInput& lon_mask,
                   const StridedInput& lat_mask, const CodeOutput& out, bool* refused, const KeepGoing& keep_going) {
  const frame::SheetCodeWriter writer(scale, standard);
  char buffer[frame::kMaxSheetCodeLength];
  const auto one = [&](std::size_t at, double x, double y, bool masked) {
    std::size_t length = 0;
    if (masked) {
      std::memset(buffer, 0, kPadded);
    } else {
      length = PointCode(writer, x, y, buffer);
    }
    PutCode(out, at, buffer);
    refused[at] = length == 0;
  };
  return ForPoints(shape, lon, lat, lon_mask, lat_mask, keep_going, one);
}

bool DecodeColumns(std::span<const std::ptrdiff_t> shape, const CodeInput& codes, const StridedInput& mask,
                   EdgeColumns out, bool* refused, const KeepGoing& keep_going) {
  const std::array<const StridedInput*, 2> inputs{&codes, &mask};
  return ForRuns(shape, inputs, keep_going, [&](std::size_t position, std::size_t count, const auto& bases) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t at = position + i;
      const std::optional<frame::Sheet> sheet = SheetAtCode(codes, mask, bases.data(), i);
      refused[at] = !sheet;
      if (!sheet) {
        out.west[at] = out.east[at] = out.south[at] = out.north[at] = kNaN;
        continue;
      }
      out.west[at] = UnitsToDegrees(sheet->West());
      out.east[at] = UnitsToDegrees(sheet->East());
      out.south[at] = UnitsToDegrees(sheet->South());
      out.north[at] = UnitsToDegrees(sheet->North());
    }
  });
}

bool RelateColumns(Relation relation, std::int32_t parent_scale, std::span<const std::ptrdiff_t> shape,
                   const CodeInput& codes, const StridedInput& mask, const CodeOutput& out, bool* refused,
                   const KeepGoing& keep_going) {
  const std::array<const StridedInput*, 2> inputs{&codes, &mask};
  return ForRuns(shape, inputs, keep_going, [&](std::size_t position, std::size_t count, const auto& bases) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::optional<frame::Sheet> sheet = SheetAtCode(codes, mask, bases.data(), i);
      const std::size_t at = position + i;
      if (relation == Relation::kNeighbours) {
        std::array<std::optional<frame::Sheet>, 8> around{};
        if (sheet) around = frame::SheetNeighbours(*sheet);
        for (std::size_t k = 0; k < around.size(); ++k) {
          PutSheet(out, at * 8 + k, around[k]);
          refused[at * 8 + k] = !around[k];
        }
        continue;
      }
      std::optional<frame::Sheet> result;
      if (sheet) {
        result = relation == Relation::kParent ? frame::SheetParent(*sheet, parent_scale) : frame::ConvertSheet(*sheet);
      }
      PutSheet(out, at, result);
      refused[at] = !result;
    }
  });
}

bool EncodePlaneColumns(const frame::PlaneNumberer& numberer, std::span<const std::ptrdiff_t> shape,
                        const NumberInput& x, const NumberInput& y, const StridedInput& x_mask,
                        const StridedInput& y_mask, const CodeOutput& out, bool* refused,
                        const KeepGoing& keep_going) {
  const frame::PlaneNumberWriter writer(numberer.division, numberer.scale);
  char buffer[frame::kMaxPlaneNumberLength];
  std::string text;
  return ForPoints(shape, x, y, x_mask, y_mask, keep_going, [&](std::size_t at, double xi, double yi, bool masked) {
    const char* number = buffer;
    std::size_t length = masked ? 0 : PlaneNumberAt(numberer, writer, xi, yi, buffer, text, number);
    // a number wider than the column cannot come from a point of the
    // domain; refused rather than cut
    if (length > out.width) length = 0;
    PutText(out, at, number, length);
    refused[at] = length == 0;
  });
}

std::size_t PlaneNumberWidth(const frame::PlaneNumberer& numberer) {
  std::size_t width = 1;
  const auto longest_at = [&](std::int32_t scale) {
    // the numbers have fixed decimals: the longest are those of the sheets
    // farthest from 0, at the corners of the domain
    const frame::PlaneNumberWriter writer(numberer.division, scale);
    std::size_t longest = 0;
    char buffer[frame::kMaxPlaneNumberLength];
    for (const std::int64_t cx : {-frame::kPlaneLimit, frame::kPlaneLimit}) {
      for (const std::int64_t cy : {-frame::kPlaneLimit, frame::kPlaneLimit}) {
        const char* end = writer.Write(buffer, cx, cy);
        if (end != nullptr) longest = std::max(longest, static_cast<std::size_t>(end - buffer));
      }
    }
    return longest;
  };
  switch (numberer.numbering) {
    case frame::PlaneNumbering::Coordinates: width = longest_at(numberer.scale); break;
    case frame::PlaneNumbering::Basic: {
      // the 1:5000 number and a numeral ("-III" at most) for each scale below it
      std::size_t levels = 0;
      for (const std::int32_t s : frame::PlaneScales()) levels += s < 5000 && s >= numberer.scale;
      width = longest_at(5000) + 4 * levels;
      break;
    }
    case frame::PlaneNumbering::Running:
    case frame::PlaneNumbering::RowColumn:
      // the last sheet has the largest running number, the most row letters
      // and the largest column
      if (numberer.area.Count() > 0) width = numberer.Number(numberer.area.At(numberer.area.Count())).size();
      break;
  }
  return std::max<std::size_t>(width, 1);
}

std::size_t EncodePoints(std::int32_t scale, frame::Standard standard, const double* lon, const double* lat,
                         std::size_t n, char* out, std::size_t width, bool* refused) {
  std::size_t count = 0;
  const frame::SheetCodeWriter writer(scale, standard);
  char buffer[frame::kMaxSheetCodeLength];
  for (std::size_t i = 0; i < n; ++i, out += width) {
    const std::size_t length = PointCode(writer, lon[i], lat[i], buffer);
    std::memcpy(out, buffer, width);
    refused[i] = length == 0;
    count += length == 0;
  }
  return count;
}

std::size_t EncodePointsUcs4(std::int32_t scale, frame::Standard standard, const double* lon, const double* lat,
                             std::size_t n, std::uint32_t* out, std::size_t width, bool* refused) {
  std::size_t count = 0;
  const frame::SheetCodeWriter writer(scale, standard);
  char buffer[frame::kMaxSheetCodeLength];
  std::uint32_t wide[kPadded];
  for (std::size_t i = 0; i < n; ++i, out += width) {
    const std::size_t length = PointCode(writer, lon[i], lat[i], buffer);
    for (std::size_t k = 0; k < kPadded; ++k) wide[k] = static_cast<unsigned char>(buffer[k]);
    std::memcpy(out, wide, width * sizeof *out);
    refused[i] = length == 0;
    count += length == 0;
  }
  return count;
}

std::size_t DecodeBounds(const char* codes, std::size_t width, std::size_t n, EdgeColumns out, bool* refused) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < n; ++i, codes += width) {
    std::size_t length = width;
    while (length > 0 && codes[length - 1] == '\0') --length;
    refused[i] = !CodeBounds(std::string_view(codes, length), out, i);
    count += refused[i];
  }
  return count;
}

std::size_t DecodeBoundsUcs4(const std::uint32_t* codes, std::size_t width, std::size_t n, EdgeColumns out,
                             bool* refused) {
  std::size_t count = 0;
  char buffer[frame::kMaxSheetCodeLength + 1];
  for (std::size_t i = 0; i < n; ++i, codes += width) {
    std::size_t length = width;
    while (length > 0 && codes[length - 1] == 0) --length;
    bool narrow = length <= sizeof buffer;
    for (std::size_t k = 0; narrow && k < length; ++k) {
      narrow = codes[k] < 0x80;
      buffer[k] = static_cast<char>(codes[k]);
    }
    // A text longer than the buffer is longer than every code.
    if (!narrow) {
      out.west[i] = out.east[i] = out.south[i] = out.north[i] = kNaN;
      refused[i] = true;
    } else {
      refused[i] = !CodeBounds(std::string_view(buffer, length), out, i);
    }
    count += refused[i];
  }
  return count;
}

}  // namespace velmorin_python
