// The field readers of the three calculator pages and the save of the frame
// list. Input: a mode byte, then up to five fields, each a length byte and
// its bytes. ReadScaleText equals a reference (blanks and tabs, then a sign
// and decimal digits or "$" and hex digits, the longest such prefix, wrapping
// modulo 2^32) and never fails. The page computations let out nothing but
// frame::FloatError with its two messages and give what the frame functions
// give for the read values (the range page after upper-casing a to z). A
// small grid saved to a result that fills up part-way keeps exactly the whole
// lines that fit, and the save fails with "Stream write error".
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "frame/angles.h"
#include "frame/enumeration.h"
#include "frame/new_standard.h"
#include "frame/old_standard.h"
#include "fuzz/fuzz_check.h"
#include "window/file_io.h"
#include "window/frame_list_file.h"
#include "window/pages.h"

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

bool IsFloatMessage(const frame::FloatError& e) {
  return std::strcmp(e.what(), frame::kInvalidFloatOperation) == 0 ||
         std::strcmp(e.what(), frame::kFloatOverflow) == 0;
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

class FailingSink final : public ByteSink {
 public:
  explicit FailingSink(std::size_t room) : room_(room) {}
  std::size_t Write(const char* data, std::size_t size) override {
    const std::size_t n = std::min(size, room_ - std::min(room_, out.size()));
    out.append(data, n);
    return n;
  }
  void Truncate(std::uint64_t size) noexcept override {
    if (size < out.size()) out.resize(static_cast<std::size_t>(size));
  }
  std::string out;

 private:
  std::size_t room_;
};

void CheckSave(const frame::FrameGrid& grid, std::uint32_t room_pick) {
  if (grid.Lines() > 1500) return;
  std::string all;
  std::vector<std::size_t> ends;
  for (std::int64_t n = 1; n <= grid.Lines(); ++n) {
    all += grid.Line(n) + "\r\n";
    ends.push_back(all.size());
  }
  const std::size_t room = all.empty() ? 0 : room_pick % (all.size() + 1);
  FailingSink sink(room);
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
  std::size_t fit = 0;
  for (const std::size_t e : ends) {
    if (e > room) break;
    fit = e;
  }
  FUZZ_CHECK(sink.out == all.substr(0, fit));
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

  // The code page.
  std::int32_t x = 0, y = 0;
  const bool x_ok = Angle(fields[1], degrees, x);
  const bool read_ok = x_ok && Angle(fields[2], degrees, y);
  try {
    const std::string code = ComputeFrameCode(scale_text, fields[1], fields[2], degrees, standard);
    FUZZ_CHECK(read_ok);
    FUZZ_CHECK(code == (standard == frame::Standard::New ? frame::NewFrameCode(scale, x, y)
                                                         : frame::OldFrameCode(scale, x, y)));
  } catch (const frame::FloatError& e) {
    FUZZ_CHECK(!read_ok && IsFloatMessage(e));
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
  std::int32_t box[4] = {0, 0, 0, 0};
  bool box_ok = true;
  for (int k = 0; k < 4 && box_ok; ++k) box_ok = Angle(fields[1 + k], degrees, box[k]);
  try {
    const frame::FrameGrid grid = ComputeFrameGrid(scale_text, fields[1], fields[2], fields[3], fields[4], degrees,
                                                   standard);
    FUZZ_CHECK(box_ok);
    const frame::FrameGrid want(scale, box[0], box[1], box[2], box[3], standard);
    FUZZ_CHECK(grid.Count() == want.Count() && grid.Lines() == want.Lines());
    if (grid.Lines() > 0) FUZZ_CHECK(grid.Line(grid.Lines()) == want.Line(want.Lines()));
    CheckSave(grid, room_pick);
  } catch (const frame::FloatError& e) {
    FUZZ_CHECK(!box_ok && IsFloatMessage(e));
  } catch (...) {
    FUZZ_FAIL("ComputeFrameGrid let out something else than FloatError");
  }
  return 0;
}
