// The field readers of the three calculator pages and the save of the frame
// list. Input: a mode byte, then up to five fields, each a length byte and
// its bytes. ReadScaleText equals a reference (blanks and tabs, then a sign
// and decimal digits or "$" and hex digits, the longest such prefix, wrapping
// modulo 2^32) and never fails. The page computations let out nothing but
// frame::FloatError with its two messages and give what the frame functions
// give for the read values (the range page after upper-casing a to z), and a
// code of a point in 0-180 E, 0-88 N decodes to a frame that holds it. A
// small grid saved to a result that fills up part-way keeps exactly the whole
// lines that fit, and the save fails with "Stream write error".
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "frame/angles.h"
#include "frame/enumeration.h"
#include "frame/new_standard.h"
#include "frame/old_standard.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_streams.h"
#include "calculator/file_io.h"
#include "calculator/frame_list_file.h"
#include "calculator/pages.h"

namespace {

std::int32_t ReferenceScale(std::string_view t) {
  std::size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  std::uint32_t v = 0;
  if (i < t.size() && t[i] == '$') {
    for (++i; i < t.size(); ++i) {
      const char c = t[i];
      std::uint32_t d = 0;
      if (c >= '0' && c <= '9') d = static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') d = static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') d = static_cast<std::uint32_t>(c - 'A' + 10);
      else break;
      v = v * 16u + d;
    }
    return static_cast<std::int32_t>(v);
  }
  const bool negative = i < t.size() && t[i] == '-';
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  for (; i < t.size() && fuzz::IsDigit(static_cast<unsigned char>(t[i])); ++i) {
    v = v * 10u + static_cast<std::uint32_t>(t[i] - '0');
  }
  return static_cast<std::int32_t>(negative ? 0u - v : v);
}

// An angle as the page reads it; false if the reading fails.
bool Angle(std::string_view text, bool degrees, std::int32_t& out) {
  if (!degrees) {
    out = frame::DmsTextToSeconds(text);
    return true;
  }
  try {
    out = frame::DegreeTextToSeconds(text);
    return true;
  } catch (const frame::FloatError&) {
    return false;
  }
}

void CheckSave(const frame::FrameGrid& grid, std::uint32_t room_pick) {
  if (grid.Lines() > 1500) return;
  std::string all;
  std::vector<std::size_t> ends;
  for (std::int64_t n = 1; n <= grid.Lines(); ++n) {
    all += grid.Line(n) + "\r\n";
    ends.push_back(all.size());
  }
  const std::size_t room = all.empty() ? 0 : room_pick % (all.size() + 1);
  std::string out;
  FillingSink sink(out, room);
  bool failed = false;
  try {
    FUZZ_CHECK(SaveFrameList(grid, sink, nullptr));
  } catch (const FileError& e) {
    FUZZ_CHECK(std::string_view(e.what()) == kStreamWriteError);
    failed = true;
  } catch (...) {
    FUZZ_FAIL("SaveFrameList let out something else than FileError");
  }
  FUZZ_CHECK(failed == (room < all.size()));
  FUZZ_CHECK(out == all.substr(0, FittingLines(ends, room)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Bytes in(data, size);
  const std::uint8_t mode = in.Byte();
  const std::uint32_t room_pick = in.U32();
  const bool degrees = (mode & 1) != 0;
  const frame::Standard standard = (mode & 2) != 0 ? frame::Standard::Old : frame::Standard::New;
  std::string fields[5];
  for (std::string& field : fields) {
    const std::size_t length = in.Byte() % 48u;
    for (std::size_t i = 0; i < length; ++i) field += static_cast<char>(in.Byte());
  }
  const std::string& scale_text = fields[0];

  const std::int32_t scale = ReadScaleText(scale_text);
  FUZZ_CHECK(scale == ReferenceScale(scale_text));

  // The four angle fields as the pages read them, in order, up to the first
  // that fails: the code page reads the first two, the count page all four.
  std::int32_t box[4] = {0, 0, 0, 0};
  int angles_read = 0;
  while (angles_read < 4 && Angle(fields[1 + angles_read], degrees, box[angles_read])) ++angles_read;
  const bool read_ok = angles_read >= 2;
  const bool box_ok = angles_read == 4;

  // The code page.
  const std::int32_t x = box[0], y = box[1];
  try {
    const std::string code = ComputeFrameCode(scale_text, fields[1], fields[2], degrees, standard);
    FUZZ_CHECK(read_ok);
    FUZZ_CHECK(code == (standard == frame::Standard::New ? frame::NewFrameCode(scale, x, y)
                                                         : frame::OldFrameCode(scale, x, y)));
    // Inside the covered area the code names a frame that holds the point
    // (a 1:5000 frame's edges are in tenths).
    if (!code.empty() && x >= 0 && x < 180 * 3600 && y >= 0 && y < 88 * 3600) {
      const frame::FrameRange r =
          standard == frame::Standard::New ? frame::ParseNewFrameCode(code) : frame::ParseOldFrameCode(code);
      const std::int64_t unit = r.Scale == 5000 && standard == frame::Standard::New ? 10 : 1;
      FUZZ_CHECK(r.Scale == scale);
      FUZZ_CHECK(r.Long1 <= unit * x && unit * x < r.Long2 && r.Lat1 <= unit * y && unit * y < r.Lat2);
    }
  } catch (const frame::FloatError& e) {
    FUZZ_CHECK(!read_ok && fuzz::IsFloatMessage(e.what()));
  } catch (...) {
    FUZZ_FAIL("ComputeFrameCode let out something else than FloatError");
  }

  // The range page: upper-cased a to z, decoded, formatted.
  std::string upper = fields[1];
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  const frame::FrameRange f =
      standard == frame::Standard::New ? frame::ParseNewFrameCode(upper) : frame::ParseOldFrameCode(upper);
  const auto edge = [&](std::int32_t v) {
    return f.Scale == 5000 ? frame::TenthsToDmsText(v) : frame::SecondsToDmsText(v);
  };
  FUZZ_CHECK(ComputeFrameRange(fields[1], standard) ==
             (RangeTexts{std::to_string(f.Scale), edge(f.Long1), edge(f.Long2), edge(f.Lat1), edge(f.Lat2)}));

  // The count page, and the save of its list.
  try {
    const frame::FrameGrid grid = ComputeFrameGrid(scale_text, fields[1], fields[2], fields[3], fields[4], degrees,
                                                   standard);
    FUZZ_CHECK(box_ok);
    const frame::FrameGrid want(scale, box[0], box[1], box[2], box[3], standard);
    FUZZ_CHECK(grid.Count() == want.Count() && grid.Lines() == want.Lines());
    if (grid.Lines() > 0) FUZZ_CHECK(grid.Line(grid.Lines()) == want.Line(want.Lines()));
    CheckSave(grid, room_pick);
  } catch (const frame::FloatError& e) {
    FUZZ_CHECK(!box_ok && fuzz::IsFloatMessage(e.what()));
  } catch (...) {
    FUZZ_FAIL("ComputeFrameGrid let out something else than FloatError");
  }
  return 0;
}
