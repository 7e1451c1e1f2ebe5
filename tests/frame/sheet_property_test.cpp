// Properties of the sheet toolkit over the whole series (0 to 180 E, 0 to
// 88 N), every scale of both standards:
//  - a sheet's neighbours are adjacent and of its size, and missing only past
//    the series' edges; its parents hold it; conversion twice is the identity;
//    the strict parser reads the toolkit's own code back to the same sheet;
//  - where the window answers too (whole-second points inside the domain, its
//    scales), the toolkit gives the window's codes, edges and grid lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "frame/angles.h"
#include "frame/enumeration.h"
#include "frame/new_standard.h"
#include "frame/old_standard.h"
#include "frame/sheet.h"
#include "tests/frame/failures.h"

namespace {

using frame::Sheet;
using frame_tests::Failures;
using frame::Standard;

constexpr std::int32_t kEastSeconds = 180 * 3600;
constexpr std::int32_t kNorthSeconds = 88 * 3600;
constexpr std::int32_t kU = frame::kUnitsPerSecond;  // units per second

constexpr Standard kBoth[] = {Standard::New, Standard::Old};

// The window's scales of a standard: the seven common ones, and 1:5000 for
// the new standard.
bool IsWindowScale(std::int32_t scale, Standard standard) {
  return scale >= (standard == Standard::New ? 5000 : 10000);
}

// Calls `check` for every scale of both standards (only the window's when
// `window_only`), each with its own failures and with the standard and the
// scale in the trace.
template <typename Check>
void ForEachScale(bool window_only, Check check) {
  for (const Standard standard : kBoth) {
    for (const std::int32_t scale : frame::SheetScales(standard)) {
      if (window_only && !IsWindowScale(scale, standard)) continue;
      SCOPED_TRACE((standard == Standard::New ? "new 1:" : "old 1:") + std::to_string(scale));
      Failures f;
      check(standard, scale, f);
    }
  }
}


std::string Describe(const Sheet& s) {
  std::ostringstream out;
  out << (s.standard == Standard::New ? "new " : "old ") << s.scale << " (" << s.column << ", " << s.row << ") "
      << frame::SheetCode(s);
  return out.str();
}

std::int32_t LastColumn(std::int32_t scale) {
  std::int32_t w = 0, h = 0;
  EXPECT_TRUE(frame::SheetSize(scale, w, h));
  return frame::kSeriesEast / w - 1;
}
std::int32_t LastRow(std::int32_t scale) {
  std::int32_t w = 0, h = 0;
  EXPECT_TRUE(frame::SheetSize(scale, w, h));
  return frame::kSeriesNorth / h - 1;
}

// Sheets of one scale: the four corners of the series, the sheets on both
// sides of 1:1,000,000 edges (zone and row-letter edges), and random ones.
std::vector<Sheet> SampleSheets(std::mt19937& rng, Standard standard, std::int32_t scale, int random_count) {
  std::vector<Sheet> v;
  const std::int32_t cols = LastColumn(scale) + 1;
  const std::int32_t rows = LastRow(scale) + 1;
  const std::int32_t per = cols / 30;  // sheets per 1:1,000,000 side
  for (std::int32_t c : {0, cols - 1}) {
    for (std::int32_t r : {0, rows - 1}) v.push_back(Sheet{standard, scale, c, r});
  }
  std::uniform_int_distribution<std::int32_t> zone(1, 29), letter(1, 21), any_c(0, cols - 1), any_r(0, rows - 1);
  for (int k = 0; k < 200; ++k) {
    const std::int32_t c = zone(rng) * per, r = letter(rng) * per;
    v.push_back(Sheet{standard, scale, c - 1, any_r(rng)});
    v.push_back(Sheet{standard, scale, c, any_r(rng)});
    v.push_back(Sheet{standard, scale, any_c(rng), r - 1});
    v.push_back(Sheet{standard, scale, any_c(rng), r});
    v.push_back(Sheet{standard, scale, c, r});
    v.push_back(Sheet{standard, scale, c - 1, r - 1});
  }
  for (int k = 0; k < random_count; ++k) v.push_back(Sheet{standard, scale, any_c(rng), any_r(rng)});
  return v;
}

// ---- the toolkit's own properties ----

TEST(SheetProperty, NeighboursAreAdjacentAndOfTheSameSize) {
  std::mt19937 rng(11);
  constexpr int kDx[] = {0, 1, 1, 1, 0, -1, -1, -1};
  constexpr int kDy[] = {1, 1, 0, -1, -1, -1, 0, 1};
  ForEachScale(false, [&](Standard standard, std::int32_t scale, Failures& f) {
    const std::int32_t last_c = LastColumn(scale), last_r = LastRow(scale);
    for (const Sheet& s : SampleSheets(rng, standard, scale, 2000)) {
      const auto n = frame::SheetNeighbours(s);
      const std::int32_t w = s.East() - s.West(), h = s.North() - s.South();
      for (std::size_t d = 0; d < 8; ++d) {
        const bool beyond = (kDx[d] < 0 && s.column == 0) || (kDx[d] > 0 && s.column == last_c) ||
                            (kDy[d] < 0 && s.row == 0) || (kDy[d] > 0 && s.row == last_r);
        if (beyond) {
          if (n[d]) f.Add(Describe(s) + ": a neighbour past the series' edge, " + Describe(*n[d]));
          continue;
        }
        if (!n[d]) {
          f.Add(Describe(s) + ": no neighbour in direction " + std::to_string(d));
          continue;
        }
        const Sheet& t = *n[d];
        // Adjacent: the neighbour's edges are the sheet's shifted by one size.
        const bool adjacent = t.standard == s.standard && t.scale == s.scale && t.East() - t.West() == w &&
                              t.North() - t.South() == h && t.West() == s.West() + kDx[d] * w &&
                              t.South() == s.South() + kDy[d] * h;
        // And its code names the sheet at that place.
        const std::optional<Sheet> back = frame::ParseSheet(frame::SheetCode(t));
        if (!adjacent || !back || !(*back == t)) f.Add(Describe(s) + ": neighbour " + Describe(t));
      }
    }
  });
}

TEST(SheetProperty, ParentsHoldTheSheet) {
  std::mt19937 rng(12);
  ForEachScale(false, [&](Standard standard, std::int32_t scale, Failures& f) {
    for (const Sheet& s : SampleSheets(rng, standard, scale, 1000)) {
      std::array<Sheet, 10> parents{};
      const std::size_t count = frame::SheetParents(s, parents);
      std::size_t expected = 0;
      for (const std::int32_t p : frame::SheetScales(standard)) expected += p > scale ? 1 : 0;
      if (count != expected) f.Add(Describe(s) + ": " + std::to_string(count) + " parents");
      for (std::size_t k = 0; k < count; ++k) {
        const Sheet& p = parents[k];
        const bool holds = p.standard == s.standard && p.scale == frame::SheetScales(standard)[k] &&
                           p.West() <= s.West() && s.East() <= p.East() && p.South() <= s.South() &&
                           s.North() <= p.North();
        const std::optional<Sheet> one = frame::SheetParent(s, p.scale);
        if (!holds || !one || !(*one == p)) f.Add(Describe(s) + ": parent " + Describe(p));
      }
      if (frame::SheetParent(s, scale) || frame::SheetParent(s, 1)) f.Add(Describe(s) + ": parent of no scale");
    }
  });
}

TEST(SheetProperty, ConvertTwiceIsTheIdentityAndKeepsTheEdges) {
  std::mt19937 rng(13);
  ForEachScale(false, [&](Standard standard, std::int32_t scale, Failures& f) {
    const bool common = scale >= 5000;
    for (const Sheet& s : SampleSheets(rng, standard, scale, 1000)) {
      const std::optional<Sheet> other = frame::ConvertSheet(s);
      if (!common) {
        if (other) f.Add(Describe(s) + ": converted to " + Describe(*other));
        continue;
      }
      if (!other || other->standard == s.standard || other->West() != s.West() || other->East() != s.East() ||
          other->South() != s.South() || other->North() != s.North()) {
        f.Add(Describe(s) + ": no conversion or another place");
        continue;
      }
      const std::optional<Sheet> back = frame::ConvertSheet(*other);
      if (!back || !(*back == s)) f.Add(Describe(s) + ": converted back to another sheet");
    }
  });
}

TEST(SheetProperty, StrictParseOfTheOwnCodeIsTheIdentity) {
  std::mt19937 rng(14);
  ForEachScale(false, [&](Standard standard, std::int32_t scale, Failures& f) {
    for (const Sheet& s : SampleSheets(rng, standard, scale, 5000)) {
      const std::string code = frame::SheetCode(s);
      std::string why;
      const std::optional<Sheet> back = frame::ParseSheet(code, &why);
      if (!back || !(*back == s)) f.Add(Describe(s) + ": " + why);
      // The reader of reasons accepts it too, in lower case as well.
      std::string lower = code;
      for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
      for (const std::string& text : {code, lower}) {
        const std::optional<Sheet> full = frame::detail::ParseSheetWithReasons(text, &why);
        if (!full || !(*full == s)) f.Add(Describe(s) + ": the reader of reasons: " + text + ": " + why);
        if (frame::ParseSheet(text) != full) f.Add(Describe(s) + ": the two readers differ on " + text);
      }
      if (code.size() > 15) f.Add(Describe(s) + ": longer than 15 bytes");
    }
  });
}

// ---- agreement with the window ----

// Whole-second points inside the domain (east and north edges excluded, where
// the window's encoders go on into a zone 61 or a row letter "W"), random and
// beside sheet edges of the scale.
std::vector<std::int32_t> Seconds(std::mt19937& rng, std::int32_t end, std::int32_t size_units) {
  std::vector<std::int32_t> v{0, end - 1};
  std::uniform_int_distribution<std::int32_t> any(0, end - 1);
  for (int k = 0; k < 3000; ++k) v.push_back(any(rng));
  std::uniform_int_distribution<std::int32_t> edge(1, end * kU / size_units - 1);
  for (int k = 0; k < 1000; ++k) {
    const std::int32_t e = edge(rng) * size_units / kU;  // the second at or below the edge
    v.push_back(e - 1);
    v.push_back(e);
    v.push_back(e + 1);
  }
  return v;
}

// The window's decoded range of a code, in units.
frame::FrameRange WindowRangeInUnits(Standard standard, const std::string& code) {
  frame::FrameRange r = standard == Standard::New ? frame::ParseNewFrameCode(code) : frame::ParseOldFrameCode(code);
  // Tenths at the new 1:5000 (all its edges are whole half seconds).
  const bool tenths = standard == Standard::New && r.Scale == 5000;
  for (std::int32_t* e : {&r.Long1, &r.Long2, &r.Lat1, &r.Lat2}) *e = tenths ? *e * kU / 10 : *e * kU;
  return r;
}

TEST(SheetAgreement, PointsGiveTheWindowsCodesAndEdges) {
  std::mt19937 rng(21);
  ForEachScale(true, [&](Standard standard, std::int32_t scale, Failures& f) {
    std::int32_t w = 0, h = 0;
    ASSERT_TRUE(frame::SheetSize(scale, w, h));
    const auto xs = Seconds(rng, kEastSeconds, w);
    const auto ys = Seconds(rng, kNorthSeconds, h);
    for (std::size_t k = 0; k < xs.size(); ++k) {
      const std::int32_t x = xs[k], y = ys[(k * 7919 + 13) % ys.size()];
      const std::optional<Sheet> s = frame::SheetAt(scale, standard, x * kU, y * kU);
      const std::string window =
          standard == Standard::New ? frame::NewFrameCode(scale, x, y) : frame::OldFrameCode(scale, x, y);
      if (!s || frame::SheetCode(*s) != window) {
        f.Add("(" + std::to_string(x) + ", " + std::to_string(y) + "): window " + window + ", toolkit " +
              (s ? frame::SheetCode(*s) : "none"));
        continue;
      }
      const frame::FrameRange r = WindowRangeInUnits(standard, window);
      if (r.Scale != scale || r.Long1 != s->West() || r.Long2 != s->East() || r.Lat1 != s->South() ||
          r.Lat2 != s->North()) {
        f.Add(window + ": the window's edges differ from " + Describe(*s));
      }
    }
  });
}

// Every sheet at the scales down to 1:100,000, sampled sheets below: the
// window's decoder reads the toolkit's code to the sheet's edges, and the
// window's encoder gives that code for the sheet's south-west corner and for
// the last whole second inside it.
TEST(SheetAgreement, CanonicalCodesDecodeAsInTheWindow) {
  std::mt19937 rng(22);
  ForEachScale(true, [&](Standard standard, std::int32_t scale, Failures& f) {
    std::vector<Sheet> sheets;
    if (scale >= 100000) {
      for (std::int32_t c = 0; c <= LastColumn(scale); ++c) {
        for (std::int32_t r = 0; r <= LastRow(scale); ++r) sheets.push_back(Sheet{standard, scale, c, r});
      }
    } else {
      sheets = SampleSheets(rng, standard, scale, 20000);
    }
    for (const Sheet& s : sheets) {
      const std::string code = frame::SheetCode(s);
      const frame::FrameRange r = WindowRangeInUnits(standard, code);
      if (r.Scale != scale || r.Long1 != s.West() || r.Long2 != s.East() || r.Lat1 != s.South() ||
          r.Lat2 != s.North()) {
        f.Add(code + ": the window decodes other edges");
      }
      const auto encode = [&](std::int32_t x, std::int32_t y) {
        return standard == Standard::New ? frame::NewFrameCode(scale, x, y) : frame::OldFrameCode(scale, x, y);
      };
      // The corner in whole seconds: a half-second west edge rounds up.
      const std::int32_t x0 = (s.West() + kU - 1) / kU, y0 = (s.South() + kU - 1) / kU;
      const std::int32_t x1 = (s.East() - 1) / kU, y1 = (s.North() - 1) / kU;
      if (encode(x0, y0) != code || encode(x1, y1) != code) f.Add(code + ": the window encodes another code");
    }
  });
}

// Boxes of whole seconds inside the domain: SheetGrid's count, sheets and lines
// are FrameGrid's.
TEST(SheetAgreement, GridLinesAreTheWindowsLines) {
  std::mt19937 rng(23);
  ForEachScale(true, [&](Standard standard, std::int32_t scale, Failures& f) {
    std::int32_t w = 0, h = 0;
    ASSERT_TRUE(frame::SheetSize(scale, w, h));
    // Boxes up to about 40 sheets across, some with sides on sheet edges.
    std::uniform_int_distribution<std::int32_t> x_any(0, kEastSeconds), y_any(0, kNorthSeconds);
    std::uniform_int_distribution<std::int32_t> span_x(0, 40 * w / kU), span_y(0, 40 * h / kU);
    for (int k = 0; k < 400; ++k) {
      std::int32_t x1 = x_any(rng), y1 = y_any(rng);
      if (k % 3 == 0) x1 = x1 * kU / w * w / kU;  // near a sheet edge
      if (k % 5 == 0) y1 = y1 * kU / h * h / kU;
      std::int32_t x2 = std::min(kEastSeconds, x1 + span_x(rng));
      std::int32_t y2 = std::min(kNorthSeconds, y1 + span_y(rng));
      if (k % 2 == 0) std::swap(x1, x2);
      // A zero-width box on the east edge of the series is the one place
      // the window's grid leaves the domain.
      if (x1 == x2 && x1 == kEastSeconds) continue;
      if (y1 == y2 && y1 == kNorthSeconds) continue;
      const frame::FrameGrid window(scale, x1, x2, y1, y2, standard);
      const frame::SheetGrid grid(scale, standard, x1 * kU, x2 * kU, y1 * kU, y2 * kU);
      std::ostringstream box;
      box << "box " << x1 << " " << x2 << " " << y1 << " " << y2;
      if (grid.Count() != window.Lines() || grid.Columns() != window.Columns() || grid.Rows() != window.Rows()) {
        f.Add(box.str() + ": count " + std::to_string(grid.Count()) + ", window " + std::to_string(window.Lines()));
        continue;
      }
      std::uniform_int_distribution<std::int64_t> any_n(1, grid.Count());
      for (const std::int64_t n : {std::int64_t{1}, grid.Count(), any_n(rng), any_n(rng)}) {
        if (grid.Line(n) != window.Line(n)) f.Add(box.str() + ": " + grid.Line(n) + " | " + window.Line(n));
        if (grid.IndexOf(grid.At(n)) != n) f.Add(box.str() + ": IndexOf(At(n)) is not n");
      }
    }
  });
}

// The toolkit's edge texts are the window's for every edge the window shows.
TEST(SheetAgreement, EdgeTextsAreTheWindows) {
  std::mt19937 rng(24);
  std::uniform_int_distribution<std::int32_t> half_seconds(0, 2 * kEastSeconds);
  Failures f;
  for (int k = 0; k < 20000; ++k) {
    const std::int32_t halves = k == 0 ? 0 : half_seconds(rng);
    const std::string toolkit = frame::UnitsToDmsText(halves * kU / 2);
    const std::string window = frame::TenthsToDmsText(halves * 5);
    if (toolkit != window) f.Add(toolkit + " | " + window);
  }
}

}  // namespace
