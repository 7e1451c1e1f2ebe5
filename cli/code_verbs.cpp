// code: the sheet of a scale that holds a point, for the point given as LON
// LAT or for every record "LON LAT" / "LON,LAT" of stdin, answered on every
// core (lines.h).
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/csv.h"
#include "cli/lines.h"
#include "cli/plane_verbs.h"
#include "cli/scale_option.h"
#include "cli/verbs.h"
#include "frame/coordinates.h"
#include "frame/decimal_degrees.h"
#include "frame/sheet.h"

namespace cli {

namespace {

struct CodeOptions {
  ScaleOptions scale;
  std::optional<std::string> longitude;
  std::optional<std::string> latitude;
  Format format = Format::Text;
  bool strict = false;
  LineOptions lines;
  RecordOptions records;
  std::string lon_column, lat_column;  // CSV input: --lon, --lat
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The bytes of a record line by what they do: part of a field, a blank
// (space, TAB), the comma, a line end (CR, LF).
enum ByteClass : unsigned char { kFieldByte, kBlankByte, kCommaByte, kEndByte };
constexpr std::array<unsigned char, 256> kByteClass = [] {
  std::array<unsigned char, 256> t{};
  t[' '] = t['\t'] = kBlankByte;
  t[','] = kCommaByte;
  t['\r'] = t['\n'] = kEndByte;
  return t;
}();

// Codes the records of its lines; shared by every thread (read only).
class Coder {
 public:
  Coder(const CodeOptions& options, frame::Standard standard)
      : scale_(options.scale.scale),
        standard_(standard),
        codes_(scale_, standard),
        writer_(options.format, {"longitude", "latitude", "code"}),
        aligned_(options.records.aligned) {}

  const RecordWriter& Writer() const { return writer_; }

  // The sheet that holds the point, or nullopt with the reason in `why`.
  // The angles are read by the coordinate rule (frame/coordinates.h).
  std::optional<frame::Sheet> Locate(std::string_view lon, std::string_view lat, std::string& why) const {
    const std::optional<frame::UnitPoint> point = frame::SeriesPointText(lon, lat, &why);
    if (!point) return std::nullopt;
    return frame::SheetAt(scale_, standard_, point->longitude, point->latitude, &why);
  }

  // Appends the answer to `out`, or returns false with the reason in `why`.
  bool Code(std::string_view lon, std::string_view lat, std::string& out, std::string& why) const {
    const std::optional<frame::Sheet> sheet = Locate(lon, lat, why);
    if (!sheet) return false;
    char code[frame::kMaxSheetCodeLength + 1];
    char* end = frame::WriteSheetCode(code, *sheet);
    if (writer_.format() == Format::Text) {
      *end++ = '\n';
      out.append(code, static_cast<std::size_t>(end - code));
    } else {
      writer_.Record(out, {lon, lat, std::string_view(code, static_cast<std::size_t>(end - code))});
    }
    return true;
  }

  // The records of a block, one per line (as lines.h's ForEachLine cuts
  // them, in one pass over the bytes): "LON LAT", "LON,LAT" or "LON, LAT",
  // blanks around them; blank lines are skipped.
  void CodeBlock(std::string_view block, BlockAnswer& answer) const {
    const char* const begin = block.data();
    const char* const end = begin + block.size();
    // The lines up to the last line end are scanned without a test for the
    // block's end: every scan stops at that line end at the latest. Only a
    // last line without a line end (the input's last) takes the tested scan.
    const char* ended = end;
    while (ended != begin && kByteClass[static_cast<unsigned char>(ended[-1])] != kEndByte) --ended;
    Gathered text(answer.out);
    std::uint64_t n = 0;
    CodeLines<false>(begin, ended, n, answer, text);
    CodeLines<true>(ended, end, n, answer, text);
    text.Flush();
    answer.lines = n;
  }

 private:
  // Text answers written straight into a buffer on the stack and appended
  // to the block's answer in large pieces: an append per record costs more
  // than writing the code.
  struct Gathered {
    explicit Gathered(std::string& to) : out(to) {}
    // Room for a code and its line end.
    char* Room() {
      if (size > sizeof bytes - (frame::kMaxSheetCodeLength + 1)) Flush();
      return bytes + size;
    }
    void Flush() {
      out.append(bytes, size);
      size = 0;
    }
    std::string& out;
    std::size_t size = 0;
    char bytes[16384];
  };

  // Codes the lines of [p, end), numbering them after n. kTested false:
  // [p, end) is empty or its last byte is a line end.
  template <bool kTested>
  void CodeLines(const char* p, const char* const end, std::uint64_t& n, BlockAnswer& answer,
                 Gathered& text) const {
    const bool plain = writer_.format() == Format::Text;
    std::string why;
    const auto is = [&](ByteClass c) {
      return (!kTested || p < end) && kByteClass[static_cast<unsigned char>(*p)] == c;
    };
    const auto class_at = [&](const char* q) {
      return kTested && q == end ? static_cast<unsigned char>(kEndByte) : kByteClass[static_cast<unsigned char>(*q)];
    };
    while (p < end) {
      ++n;
      const char* const line = p;
      if (plain) {
        // The common record, two decimal-degree angles, read in one pass;
        // anything else (d/m/s, a refusal) takes the field scan below.
        const char* q = p;
        while (class_at(q) == kBlankByte) ++q;
        std::int32_t x = 0, y = 0;
        bool x_floored = false, y_floored = false;
        q = frame::ReadSeriesDegrees(q, end, x, x_floored);
        if (q != nullptr && (class_at(q) == kBlankByte || class_at(q) == kCommaByte)) {
          while (class_at(q) == kBlankByte) ++q;
          if (class_at(q) == kCommaByte) ++q;
          while (class_at(q) == kBlankByte) ++q;
          q = frame::ReadSeriesDegrees(q, end, y, y_floored);
          // A value floored onto the east or north edge lies outside: the
          // field scan below refuses it with the reason.
          if (q != nullptr && !(x_floored && x == frame::kSeriesEast) && !(y_floored && y == frame::kSeriesNorth)) {
            while (class_at(q) == kBlankByte) ++q;
            if (class_at(q) == kEndByte) {
              p = q;
              if (p < end) p += (*p == '\r' && p + 1 < end && p[1] == '\n') ? 2 : 1;
              char* const at = text.Room();
              if (char* const code_end = codes_.Write(at, x, y)) {
                *code_end = '\n';
                text.size += static_cast<std::size_t>(code_end + 1 - at);
              } else {
                // The reason.
                if (frame::SeriesPoint(x, y, &why, x_floored, y_floored)) frame::SheetAt(scale_, standard_, x, y, &why);
                Refused(n, &why, answer, text);
              }
              continue;
            }
          }
        }
      }
      while (is(kBlankByte)) ++p;
      const char* const lon = p;
      while (is(kFieldByte)) ++p;
      const char* const lon_end = p;
      while (is(kBlankByte)) ++p;
      const bool comma = is(kCommaByte);
      if (comma) {
        ++p;
        while (is(kBlankByte)) ++p;
      }
      const char* const lat = p;
      while (is(kFieldByte)) ++p;
      const char* const lat_end = p;
      while (is(kBlankByte)) ++p;
      const bool at_line_end = (kTested && p == end) || is(kEndByte);
      while ((!kTested || p < end) && !is(kEndByte)) ++p;
      const std::string_view line_text(line, static_cast<std::size_t>(p - line));
      if (p < end) p += (*p == '\r' && p + 1 < end && p[1] == '\n') ? 2 : 1;
      if (lon == lon_end && lat == lat_end && !comma && at_line_end) {  // a blank line
        ++answer.blank;
        Refused(n, nullptr, answer, text);
        continue;
      }
      if (lon == lon_end || lat == lat_end || !at_line_end) {
        why = "expected \"LON LAT\" or \"LON,LAT\", found \"" + ShownText(Trim(line_text)) + "\"";
        Refused(n, &why, answer, text);
        continue;
      }
      const std::string_view lon_text(lon, static_cast<std::size_t>(lon_end - lon));
      const std::string_view lat_text(lat, static_cast<std::size_t>(lat_end - lat));
      if (plain) {
        if (const std::optional<frame::Sheet> sheet = Locate(lon_text, lat_text, why)) {
          char* const at = text.Room();
          char* const code_end = frame::WriteSheetCode(at, *sheet);
          *code_end = '\n';
          text.size += static_cast<std::size_t>(code_end + 1 - at);
          continue;
        }
        Refused(n, &why, answer, text);
      } else if (!Code(lon_text, lat_text, answer.out, why)) {
        Refused(n, &why, answer, text);
      }
    }
  }

  // A refused record: named, and with --aligned an empty answer in its
  // place (JSON: nulls and the reason). A blank line (why null) only gets
  // the empty answer.
  void Refused(std::uint64_t n, const std::string* why, BlockAnswer& answer, Gathered& text) const {
    text.Flush();  // a refusal notes where the answer stands
    if (why != nullptr) answer.Refuse(n, *why);
    if (!aligned_) return;
    switch (writer_.format()) {
      case Format::Text: answer.out.push_back('\n'); break;
      case Format::Tsv: answer.out.append("\t\t\n"); break;
      case Format::Csv: answer.out.append(",,\r\n"); break;
      case Format::Json:
        answer.out.append("{\"longitude\":null,\"latitude\":null,\"code\":null,\"reason\":");
        AppendJsonString(answer.out, why != nullptr ? SafeText(*why) : std::string("blank line"));
        answer.out.append("}\n");
        break;
    }
  }

  std::int32_t scale_;
  frame::Standard standard_;
  frame::SheetCodeWriter codes_;
  RecordWriter writer_;
  bool aligned_;
};

// CSV records: each row with its code appended (an empty code for a
// refused row with --aligned), every other column as it was.
std::uint64_t CodeCsv(const CodeOptions& options, frame::Standard standard, RecordFiles& files,
                      Refusals& refusals) {
  std::string rest, end;
  const std::string header = ReadHeaderLine(files.InputFd(), files.InputName(), rest, end);
  if (end.empty()) end = "\n";
  const char delimiter = CsvDelimiter(header);
  std::vector<std::string> names;
  if (!SplitCsv(header, delimiter, names)) throw RunError(files.InputName() + ":1: the header has an open quote");
  const std::size_t lon = CsvColumn(names, options.lon_column, "--lon");
  const std::size_t lat = CsvColumn(names, options.lat_column, "--lat");
  const std::size_t needed = std::max(lon, lat) + 1;
  Output& out = files.Out();
  out.Buffer().append(header).push_back(delimiter);
  out.Buffer().append("code").append(end);
  LineOptions lines = options.lines;
  lines.prefix = rest;
  lines.lines_before = 1;
  const std::int32_t scale = options.scale.scale;
  const bool aligned = options.records.aligned;
  return AnswerLines(
      files.InputFd(), files.InputName(), lines,
      [&](std::string_view block, BlockAnswer& answer) {
        std::vector<std::string> fields;
        std::string why;
        char code[frame::kMaxSheetCodeLength];
        answer.lines = ForEachLine(block, [&](std::string_view line, std::uint64_t n) {
          const auto refused = [&] {
            answer.Refuse(n, why);
            if (aligned) answer.out.append(line).append(1, delimiter).append(end);
          };
          if (line.find_first_not_of(" \t") == std::string_view::npos) {
            ++answer.blank;
            if (aligned) answer.out.append(end);
            return;
          }
          if (!SplitCsv(line, delimiter, fields)) {
            why = "a quoted field is left open (a record must end on its line) or text follows a closing quote";
            return refused();
          }
          if (fields.size() < needed) {
            why = "the row has " + std::to_string(fields.size()) + " fields, the header " +
                  std::to_string(names.size());
            return refused();
          }
          const std::optional<frame::UnitPoint> point = frame::SeriesPointText(fields[lon], fields[lat], &why);
          std::optional<frame::Sheet> sheet;
          if (point) sheet = frame::SheetAt(scale, standard, point->longitude, point->latitude, &why);
          if (!sheet) return refused();
          answer.out.append(line).push_back(delimiter);
          answer.out.append(code, static_cast<std::size_t>(frame::WriteSheetCode(code, *sheet) - code)).append(end);
        });
      },
      out, refusals);
}

int RunCode(const CodeOptions& options) {
  const frame::Standard standard = CheckedStandard(options.scale);
  RecordOptions records = options.records;
  const bool point = options.latitude.has_value();
  if (options.longitude && !point) {
    // One argument: the file of records.
    if (!records.input.empty()) throw CLI::ValidationError("FILE", "give the records as FILE or with -i, not both");
    records.input = *options.longitude;
  }
  if (point && !records.input.empty()) throw CLI::ValidationError("LON LAT", "a point or a file of records, not both");
  const bool csv = !options.lon_column.empty() || !options.lat_column.empty();
  if (csv && (options.lon_column.empty() || options.lat_column.empty())) {
    throw CLI::ValidationError("--lon --lat", "give both columns");
  }
  if (csv && point) throw CLI::ValidationError("--lon --lat", "name the columns of a CSV file: not with LON LAT");
  if (csv && options.format != Format::Text) {
    throw CLI::ValidationError("--format", "with --lon and --lat the output is the input's CSV with a code column");
  }
  RecordFiles files(records);
  Output& out = files.Out();
  Refusals refusals(options.strict, records.quiet);
  if (csv) {
    const std::uint64_t read = CodeCsv(options, standard, files, refusals);
    out.Flush();
    refusals.Summary(read);
    return refusals.Status();
  }
  const Coder coder(options, standard);
  coder.Writer().Header(out.Buffer());
  if (point) {
    std::string why;
    if (!coder.Code(*options.longitude, *options.latitude, out.Buffer(), why)) {
      refusals.Refuse("arguments", why);
    }
  } else {
    const std::uint64_t read = AnswerLines(
        files.InputFd(), files.InputName(), options.lines,
        [&coder](std::string_view block, BlockAnswer& answer) {
          answer.out.reserve(block.size());
          coder.CodeBlock(block, answer);
        },
        out, refusals);
    out.Flush();
    refusals.Summary(read);
    return refusals.Status();
  }
  out.Flush();
  return refusals.Status();
}

}  // namespace

void AddCodeVerbs(CLI::App& app, Invocation& invocation) {
  CLI::App* verb = app.add_subcommand("code", "The code of the sheet of a scale that holds a point");
  auto options = std::make_shared<CodeOptions>();
  AddScaleOptions(*verb, options->scale);
  verb->add_option("LON", options->longitude,
                   "Longitude, east positive; alone, the FILE of records (without either: records from stdin)");
  verb->add_option("LAT", options->latitude, "Latitude, north positive");
  verb->add_option("--lon", options->lon_column,
                   "CSV input: the longitude column, by header name or number from 1 (with --lat); the output "
                   "is the input's rows with a code column")
      ->option_text("COLUMN");
  verb->add_option("--lat", options->lat_column, "CSV input: the latitude column")->option_text("COLUMN");
  AddRecordOptions(*verb, options->records);
  AddFormatOption(*verb, options->format);
  AddStrictOption(*verb, options->strict);
  AddLineOptions(*verb, options->lines);
  verb->footer(
      "Angles are decimal degrees (\"119.4532\") or d/m/s (\"119/27/11.25\"), read by the coordinate\n"
      "rule: within 1e-9 degree of a multiple of 1/8\" is that multiple, anything else is floored to\n"
      "1/8\" (README, \"How coordinates are read\"). West and south edges belong to a sheet; points\n"
      "exactly on 180 degrees east or 88 north are in the last sheet; points outside 0-180 east,\n"
      "0-88 north are refused. Without\n"
      "LON LAT, stdin holds one record \"LON LAT\" or \"LON,LAT\" per line (LF, CR or CR LF);\n"
      "blank lines are skipped, a refused record is named as \"stdin:LINE: reason\" and gives no\n"
      "output line (with --aligned an empty one); \"N of M records refused\" closes the messages.\n"
      "Text output is the code alone; tsv, csv and json repeat the two angles. A CSV file with a\n"
      "header (a UTF-8 BOM is skipped; quoted fields as RFC 4180 has them, each on one line):\n"
      "  velmorin-cli code -s 5000 --lon x --lat y points.csv -o with_codes.csv\n"
      "writes each row with its code appended, every other column as it was.\n\n"
      "Example:\n"
      "  velmorin-cli code --scale 10000 119.4532 49.43213\n"
      "  M50G062088\n"
      "  printf '114/33/45 39/22/30\\n114/33/44.9,39/22/30\\n' | velmorin-cli code --scale 500 --format tsv\n"
      "  longitude\tlatitude\tcode\n"
      "  114/33/45\t39/22/30\tJ50K03600217\n"
      "  114/33/44.9\t39/22/30\tJ50K03600216");
  auto plane = std::make_shared<PlaneOptions>();
  AddPlaneOptions(*verb, *plane, false, "The CRS of X Y; a CGCS2000 Gauss-Krueger zone refuses eastings outside it",
                  "  velmorin-cli code --grid square --scale 1000 --crs EPSG:4527 4410123.4 39512873.2\n"
                  "  4410.0-39512.5\n"
                  "(with --grid: X north, then Y east, in metres, read to the millimetre within 1e-4 m)");
  verb->callback([&invocation, options, plane] {
    invocation.status = plane->Chosen() ? RunPlaneCode(*plane, options->scale.scale, options->longitude,
                                                       options->latitude, options->format, options->strict,
                                                       options->lines, options->records)
                                        : RunCode(*options);
  });
}

}  // namespace cli
