// The array loops of the Python module without Python: inputs of every
// element type read where they lie (strided, broadcast, over several
// dimensions and across chunk ends), masks, the stop between chunks, and the
// relations over codes.
#include "python/sheet_arrays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "frame/coordinates.h"
#include "frame/plane_sheet.h"

namespace {

using velmorin_python::CodeInput;
using velmorin_python::CodeOutput;
using velmorin_python::NumberInput;
using velmorin_python::NumberType;
using velmorin_python::StridedInput;

// The code the rule gives one point, "" when refused.
std::string Expected(std::int32_t scale, double lon, double lat) {
  // x carries longitude and y latitude, both in whole units; the two floored flags go on to
  // SeriesPoint with them, so the point is judged on how each was rounded too.
  std::int64_t x = 0, y = 0;
  bool fx = false, fy = false;
  if (!frame::DegreesToUnits(lon, x, &fx) || !frame::DegreesToUnits(lat, y, &fy)) return "";
  const auto point = frame::SeriesPoint(x, y, nullptr, fx, fy);
  if (!point) return "";
  const auto sheet = frame::SheetAt(scale, frame::Standard::New, point->longitude, point->latitude);
  return sheet ? frame::SheetCode(*sheet) : "";
}

// Codes shorter than the slot end at the first NUL: "J-50-14" in a 12-wide slot comes back as 7
// characters. A code that fills its slot has no NUL; find then gives npos and substr keeps the
// whole slot.
std::string Slot(const std::vector<char>& out, std::size_t width, std::size_t i) {
  std::string s(out.data() + i * width, width);
  return s.substr(0, s.find('\0'));
}

TEST(LoopUnits, IsTheToolkitsRule) {
  // random degrees, and units with every offset near the rule's bounds
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> any(-200.0, 200.0);
  // A degree is 28800 units, so one unit is an eighth of an arc second, and dividing by 28800
  // below turns a whole unit back into degrees.
  std::uniform_int_distribution<std::int64_t> unit(-200 * 28800, 200 * 28800);
  std::vector<double> values = {0.0, -0.0, 5e-324, -5e-324, 1e-300, 1e300, -1e300, 34000.0, 40000.0, 1e6, 2e6,
                                std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity()};
  for (int i = 0; i < 300000; ++i) {
    values.push_back(any(rng));
    const double edge = static_cast<double>(unit(rng)) / 28800.0;
    // The offsets crowd both sides of 1e-9 degrees (9.99e-10 and 1.00001e-9), where a loop that
    // rounds slightly differently from the toolkit would part from it.
    for (const double offset : {0.0, 1e-10, -1e-10, 5e-10, -5e-10, 9.99e-10, -9.99e-10, 1e-9, -1e-9, 1.00001e-9,
                                -1.00001e-9, 2e-9, -2e-9, 1e-7}) {
      values.push_back(edge + offset);
    }
    // The doubles directly below and above the edge. With these each round adds 17 values, about
    // 5.1 million in all.
    values.push_back(std::nextafter(edge, -1e9));
    values.push_back(std::nextafter(edge, 1e9));
  }
  for (const double d : values) {
    std::int64_t expected = 0, got = 0;
    bool expected_floored = false, got_floored = false;
    const bool ok = frame::DegreesToUnits(d, expected, &expected_floored);
    ASSERT_EQ(velmorin_python::LoopUnits(d, got, got_floored), ok) << d;
    // After a refusal only the verdict has to agree; the unit and the flag are compared for
    // accepted values alone.
    if (!ok) continue;
    ASSERT_EQ(got, expected) << d;
    ASSERT_EQ(got_floored, expected_floored) << d;
  }
}

TEST(EncodeColumns, ReadsEveryTypeStridedAndBroadcastAcrossChunks) {
  // lon: a column of a 2-D float32 array (every third element); lat: one
  // int16 row broadcast over every row. Shape rows x 3, more rows than a
  // chunk so that runs end inside the data.
  constexpr std::size_t kRows = velmorin_python::kChunk + 7, kColumns = 3;
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> any(-2.0f, 182.0f);
  // Six floats a row, of which columns 0, 1 and 2 read offsets 0, 2 and 4; the floats between them
  // are noise that a wrong stride would pick up.
  std::vector<float> lon(kRows * kColumns * 2);
  for (float& v : lon) v = any(rng);
  // Index 6 is row 1, column 0, an unmasked element, so the NaN itself has to cause the refusal.
  lon[6] = std::numeric_limits<float>::quiet_NaN();
  const std::vector<std::int16_t> lat = {0, 40, 89};
  std::vector<unsigned char> lat_mask = {0, 1, 0};  // the second column masked
  NumberInput x;
  x.data = reinterpret_cast<const char*>(lon.data());
  x.type = NumberType::kFloat32;
  // Strides count bytes, not elements: 24 from row to row and 8 from column to column.
  x.strides = {static_cast<std::ptrdiff_t>(kColumns * 2 * sizeof(float)), 2 * sizeof(float)};
  NumberInput y;
  y.data = reinterpret_cast<const char*>(lat.data());
  y.type = NumberType::kInt16;
  // A row stride of 0 rereads the same three latitudes for each row, which is how a broadcast
  // dimension is expressed. The mask below does the same.
  y.strides = {0, sizeof(std::int16_t)};
  StridedInput no_mask;
  StridedInput y_mask;
  y_mask.data = reinterpret_cast<const char*>(lat_mask.data());
  y_mask.strides = {0, 1};
  const std::size_t width = velmorin_python::CodeWidth(5000, frame::Standard::New);
  // Filled with 'x' so that a slot left unwritten, or a refused one not cleared, cannot pass for
  // an empty code.
  std::vector<char> out(kRows * kColumns * width, 'x');
  // Bytes rather than std::vector<bool>, which packs its flags into bits and has no bool array to
  // hand out.
  std::vector<unsigned char> refused_bytes(kRows * kColumns, 2);
  bool* refused = reinterpret_cast<bool*>(refused_bytes.data());
  int checks = 0;
  const std::ptrdiff_t shape[] = {static_cast<std::ptrdiff_t>(kRows), static_cast<std::ptrdiff_t>(kColumns)};
  ASSERT_TRUE(velmorin_python::EncodeColumns(5000, frame::Standard::New, shape, x, y, no_mask, y_mask,
                                             CodeOutput{out.data(), width, false}, refused, [&] {
                                               ++checks;
                                               return true;
                                             }));
  // The shape holds 3 * kChunk + 21 elements, more than one chunk, so the callback must be asked
  // more than once.
  EXPECT_GE(checks, 2);
  std::size_t coded = 0;
  for (std::size_t r = 0; r < kRows; ++r) {
    for (std::size_t c = 0; c < kColumns; ++c) {
      const std::size_t i = r * kColumns + c;
      // The expected value indexes the arrays directly, r * 6 + c * 2 for the longitude,
      // independently of the strides under test.
      const std::string expected = c == 1 ? "" : Expected(5000, lon[r * kColumns * 2 + c * 2], lat[c]);
      ASSERT_EQ(Slot(out, width, i), expected) << r << " " << c;
      ASSERT_EQ(refused[i], expected.empty()) << r << " " << c;
      coded += !expected.empty();
    }
  }
  // Guards against a run in which everything is refused and the comparisons above match only empty
  // strings.
  EXPECT_GT(coded, kRows / 2);  // column 0 (latitude 0) mostly inside
}

TEST(EncodeColumns, StopsBetweenChunksWhenAsked) {
  const std::size_t n = 3 * velmorin_python::kChunk;
  std::vector<double> lon(n, 116.0), lat(n, 40.0);
  NumberInput x, y;
  x.data = reinterpret_cast<const char*>(lon.data());
  x.strides = {sizeof(double)};
  y.data = reinterpret_cast<const char*>(lat.data());
  y.strides = {sizeof(double)};
  std::vector<char> out(n * 10, 0);
  std::vector<unsigned char> refused(n, 2);
  int checks = 0;
  const std::ptrdiff_t shape[] = {static_cast<std::ptrdiff_t>(n)};
  // The callback answers false on its first call, and EncodeColumns has to pass that on as its own
  // false result.
  EXPECT_FALSE(velmorin_python::EncodeColumns(5000, frame::Standard::New, shape, x, y, {}, {},
                                              CodeOutput{out.data(), 10, false},
                                              reinterpret_cast<bool*>(refused.data()), [&] { return ++checks < 1; }));
  // Exactly one call: once told to stop, the loop must not ask again.
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(refused[velmorin_python::kChunk], 2);  // the second chunk never started
  // a 0-d shape is one element; an empty dimension none
  EXPECT_TRUE(velmorin_python::EncodeColumns(5000, frame::Standard::New, {}, x, y, {}, {},
                                             CodeOutput{out.data(), 10, false},
                                             reinterpret_cast<bool*>(refused.data()), {}));
  // Latitude 40 is the south edge of band K, so the row is the last of 192 (4 degrees / 1'15").
  // Longitude 116 lies 2 degrees east of 114, 64 columns of 1'52.5", so the column is 65. The code
  // fills all 10 characters, hence the explicit length.
  EXPECT_EQ(std::string(out.data(), 10), "K50H192065");
  // 4 * 0 elements: nothing is written, so the null output and null flags must not be touched.
  const std::ptrdiff_t empty[] = {4, 0};
  EXPECT_TRUE(velmorin_python::EncodeColumns(5000, frame::Standard::New, empty, x, y, {}, {},
                                             CodeOutput{nullptr, 10, false}, nullptr, {}));
}

TEST(RelateColumns, ParentsConversionsAndNeighboursOfUcs4Codes) {
  // "U12" codes, the last one not a code, read backwards (negative stride)
  const std::vector<std::string> texts = {"J50D002002", "J-50-14", "J50I090055", "J50\xC3"};
  constexpr std::size_t kWidth = 12;
  // Zero-filled, so texts shorter than 12 characters are padded with NULs as NumPy pads its
  // fixed-width strings.
  std::vector<std::uint32_t> codes(texts.size() * kWidth, 0);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    for (std::size_t k = 0; k < texts[i].size(); ++k) {
      // The stray byte becomes the code point 0xC4, beyond ASCII. The cast to unsigned char keeps
      // other characters from being sign-extended into huge code points.
      codes[i * kWidth + k] = texts[i][k] == '\xC3' ? 0xC4 : static_cast<unsigned char>(texts[i][k]);
    }
  }
  CodeInput in;
  // Starts at the last text and steps back 48 bytes (12 code points of 4), so output 0 belongs to
  // texts[3] and output 3 to texts[0].
  in.data = reinterpret_cast<const char*>(codes.data() + (texts.size() - 1) * kWidth);
  in.strides = {-static_cast<std::ptrdiff_t>(kWidth * 4)};
  in.width = kWidth;
  in.ucs4 = true;
  const std::ptrdiff_t shape[] = {4};
  const std::size_t w = velmorin_python::kAnyCodeWidth;
  // Sized for the neighbours, eight slots and eight flags to each of the four codes; the
  // one-to-one relations use only the first four.
  std::vector<char> out(4 * 8 * w);
  bool refused[32];
  ASSERT_TRUE(velmorin_python::RelateColumns(velmorin_python::Relation::kConvert, 0, shape, in, {},
                                             CodeOutput{out.data(), w, false}, refused, {}));
  EXPECT_EQ(Slot(out, w, 0), "");
  EXPECT_EQ(Slot(out, w, 1), "");  // 1:2000 has no old sheet
  // Conversion goes both ways. Sheet 14 of the old 12 by 12 numbering is 12 + 2, so row 2, column
  // 2.
  EXPECT_EQ(Slot(out, w, 2), "J50D002002");
  EXPECT_EQ(Slot(out, w, 3), "J-50-14");
  EXPECT_TRUE(refused[0] && refused[1] && !refused[2] && !refused[3]);
  ASSERT_TRUE(velmorin_python::RelateColumns(velmorin_python::Relation::kParent, 500000, shape, in, {},
                                             CodeOutput{out.data(), w, false}, refused, {}));
  // The parent stays in the standard of its code. Row 90 and column 55 of 576 both fall in the
  // first half, giving 001001; row 2, column 2 of 12 falls in the north-west quarter, A.
  EXPECT_EQ(Slot(out, w, 1), "J50B001001");
  EXPECT_EQ(Slot(out, w, 2), "J-50-A");
  ASSERT_TRUE(velmorin_python::RelateColumns(velmorin_python::Relation::kNeighbours, 0, shape, in, {},
                                             CodeOutput{out.data(), w, false}, refused, {}));
  // Neighbours of code i occupy slots i * 8 to i * 8 + 7, with north first: row 2 becomes row 1
  // and the column stays.
  EXPECT_EQ(Slot(out, w, 3 * 8 + 0), "J50D001002");  // north of J50D002002
  EXPECT_TRUE(refused[0 * 8 + 5]);
}

// The numberer of a scheme; running and row-column over the 1:500 area
// y 60000-63000, x 20000-26750 (27 rows, 12 columns).
frame::PlaneNumberer PlaneScheme(frame::PlaneNumbering numbering, std::string prefix = "") {
  frame::PlaneNumberer numberer;
  numberer.scale = 500;
  numberer.numbering = numbering;
  numberer.prefix = std::move(prefix);
  // The bounds are in millimetres, x before y. A 1:500 sheet is 250 m on a side here: 6750 / 250 =
  // 27 rows and 3000 / 250 = 12 columns.
  numberer.area = frame::PlaneSheetGrid(numberer.division, 500, 20'000'000, 26'750'000, 60'000'000, 63'000'000);
  return numberer;
}

// The number the scalar face gives one point in metres, "" when refused.
std::string ExpectedPlane(const frame::PlaneNumberer& numberer, double x, double y) {
  std::int64_t mx = 0, my = 0;
  if (!frame::MetresToMillimetres(x, mx) || !frame::MetresToMillimetres(y, my)) return "";
  const auto sheet = frame::PlaneSheetAt(numberer.division, numberer.scale, mx, my);
  // An empty number from the numberer counts as a refusal too, just like a point without a sheet.
  return sheet ? numberer.Number(*sheet) : "";
}

TEST(EncodePlaneColumns, EverySchemeOverStridedInputsAcrossChunks) {
  // x: every other element of an int32 column; y: float32 values of one
  // row broadcast over every row, NaN among them. Rows past a chunk.
  constexpr std::size_t kRows = velmorin_python::kChunk + 5, kColumns = 4;
  std::mt19937 rng(11);
  // Reaches past the area's x range of 20000 to 26750 on both sides, so the schemes bound to the
  // area meet points outside it.
  std::uniform_int_distribution<std::int32_t> any(19'000, 28'000);
  std::vector<std::int32_t> xs(kRows * 2);
  for (std::int32_t& v : xs) v = any(rng);
  // Near 60000 a float steps by 1/256, so 59'999.9999f is stored as exactly 60000, on the area's
  // edge, and 62'999.99f as about 62999.988, just inside the last column.
  const std::vector<float> ys = {59'999.9999f, 60'300.5f, std::numeric_limits<float>::quiet_NaN(), 62'999.99f};
  NumberInput x;
  x.data = reinterpret_cast<const char*>(xs.data());
  x.type = NumberType::kInt32;
  x.strides = {2 * sizeof(std::int32_t), 0};
  NumberInput y;
  y.data = reinterpret_cast<const char*>(ys.data());
  y.type = NumberType::kFloat32;
  y.strides = {0, sizeof(float)};
  const std::ptrdiff_t shape[] = {static_cast<std::ptrdiff_t>(kRows), static_cast<std::ptrdiff_t>(kColumns)};
  for (const frame::PlaneNumberer& numberer :
       {PlaneScheme(frame::PlaneNumbering::Coordinates), PlaneScheme(frame::PlaneNumbering::Basic),
        PlaneScheme(frame::PlaneNumbering::Running, "XX"), PlaneScheme(frame::PlaneNumbering::RowColumn)}) {
    const std::size_t width = velmorin_python::PlaneNumberWidth(numberer);
    std::vector<char> out(kRows * kColumns * width, 'x');
    std::vector<unsigned char> refused_bytes(kRows * kColumns, 2);
    bool* refused = reinterpret_cast<bool*>(refused_bytes.data());
    ASSERT_TRUE(velmorin_python::EncodePlaneColumns(numberer, shape, x, y, {}, {},
                                                    CodeOutput{out.data(), width, false}, refused, {}));
    std::size_t numbered = 0;
    for (std::size_t r = 0; r < kRows; ++r) {
      for (std::size_t c = 0; c < kColumns; ++c) {
        const std::size_t i = r * kColumns + c;
        // int32 and float both widen to double exactly, so the scalar path starts from the very
        // value the loop reads.
        const std::string expected = ExpectedPlane(numberer, xs[r * 2], ys[c]);
        ASSERT_EQ(Slot(out, width, i), expected) << r << " " << c;
        ASSERT_EQ(refused[i], expected.empty()) << r << " " << c;
        numbered += !expected.empty();
      }
    }
    // The NaN column never gets a number, but about three quarters of the x values lie in the
    // area, so the other three columns give some 2.25 numbers a row, well above the one required.
    EXPECT_GT(numbered, kRows) << static_cast<int>(numberer.numbering);
  }
}

TEST(PlaneNumberWidth, HoldsTheLongestNumberOfEveryScheme) {
  char buffer[frame::kMaxPlaneNumberLength];
  for (const frame::PlaneShape shape : {frame::PlaneShape::Square, frame::PlaneShape::Rectangle}) {
    for (const std::int32_t scale : frame::PlaneScales()) {
      frame::PlaneNumberer numberer;
      numberer.division = frame::PlaneDivision{shape, 1, -250'123};  // origins off the metre add decimals
      numberer.scale = scale;
      const frame::PlaneNumberWriter writer(numberer.division, scale);
      const std::size_t width = velmorin_python::PlaneNumberWidth(numberer);
      std::size_t longest = 0;
      // The limits give the most digits, with and without a minus sign; 0 and -1 add values next
      // to the origin, where the offsets above dominate.
      for (const std::int64_t x : {-frame::kPlaneLimit, frame::kPlaneLimit, std::int64_t{0}}) {
        for (const std::int64_t y : {-frame::kPlaneLimit, frame::kPlaneLimit, std::int64_t{-1}}) {
          // Write returns the end of what it wrote, so the difference from the buffer's start is
          // the length.
          longest = std::max(longest, static_cast<std::size_t>(writer.Write(buffer, x, y) - buffer));
        }
      }
      // Equality, not just enough room: a wider slot would waste memory in each element of an
      // array.
      EXPECT_EQ(width, longest) << scale;
      if (shape == frame::PlaneShape::Square) {
        numberer.numbering = frame::PlaneNumbering::Basic;
        const auto corner = frame::PlaneSheetAt(numberer.division, scale, -frame::kPlaneLimit, -frame::kPlaneLimit);
        ASSERT_TRUE(corner);
        // For this numbering the width may exceed the corner sheet's number, but must never cut it
        // short.
        EXPECT_GE(velmorin_python::PlaneNumberWidth(numberer), numberer.Number(*corner).size()) << scale;
      }
    }
  }
  // The 27th row runs past Z to AA and the 12 columns need two digits: 2 + 1 + 2 = 5.
  EXPECT_EQ(velmorin_python::PlaneNumberWidth(PlaneScheme(frame::PlaneNumbering::RowColumn)), 5u);  // "AA-12"
  // 27 * 12 = 324 sheets, so three digits after the prefix and the hyphen: 2 + 1 + 3 = 6.
  EXPECT_EQ(velmorin_python::PlaneNumberWidth(PlaneScheme(frame::PlaneNumbering::Running, "XX")), 6u);  // "XX-324"
}

TEST(EncodePlaneColumns, WritesUtf8PrefixesAsCodePoints) {
  const frame::PlaneNumberer numberer = PlaneScheme(frame::PlaneNumbering::Running, "\xE4\xB8\x9C\xE5\x8C\xBA");
  // The first point is in the top row (26500 to 26750) and the first column, so its running number
  // is 1; the second is far outside the area.
  const double xs[] = {26'500.0, 1e10}, ys[] = {60'000.0, 60'000.0};
  NumberInput x, y;
  x.data = reinterpret_cast<const char*>(xs);
  x.strides = {sizeof(double)};
  y.data = reinterpret_cast<const char*>(ys);
  y.strides = {sizeof(double)};
  const std::size_t width = velmorin_python::PlaneNumberWidth(numberer);
  std::vector<std::uint32_t> out(2 * width, 7);
  // Each flag starts as the opposite of its expected value, so both must really be written.
  bool refused[2] = {true, false};
  const std::ptrdiff_t shape[] = {2};
  ASSERT_TRUE(velmorin_python::EncodePlaneColumns(numberer, shape, x, y, {}, {}, CodeOutput{out.data(), width, true},
                                                  refused, {}));
  // The prefix is six bytes of UTF-8 but two code points, so the hyphen must land at index 2
  // rather than 6.
  const std::vector<std::uint32_t> want = {0x4E1C, 0x533A, '-', '1'};
  EXPECT_TRUE(std::equal(want.begin(), want.end(), out.begin()));
  // Covers the padding of the first slot and the whole refused second slot, all of which held 7
  // before.
  EXPECT_TRUE(std::all_of(out.begin() + 4, out.end(), [](std::uint32_t c) { return c == 0; }));
  EXPECT_FALSE(refused[0]);
  EXPECT_TRUE(refused[1]);
}

}  // namespace
