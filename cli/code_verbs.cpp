// code: the sheet of a scale that holds a point, for the point given as LON
// LAT or for every record "LON LAT" / "LON,LAT" of stdin, answered on every
// core (lines.h).
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

#include "cli/lines.h"
#include "cli/scale_option.h"
#include "cli/verbs.h"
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
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Splits a record "LON LAT", "LON,LAT" or "LON, LAT" (blanks are spaces and
// TABs) into its two fields; false if it has one field or more than two.
bool SplitRecord(std::string_view record, std::string_view& lon, std::string_view& lat) {
  const auto field_end = [](std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && !IsBlank(text[i]) && text[i] != ',') ++i;
    return i;
  };
  std::size_t i = field_end(record);
  lon = record.substr(0, i);
  std::string_view rest = record.substr(i);
  while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
  if (!rest.empty() && rest.front() == ',') {
    rest.remove_prefix(1);
    while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
  }
  i = field_end(rest);
  lat = rest.substr(0, i);
  return !lon.empty() && !lat.empty() && i == rest.size();
}

// Codes the records of its lines; shared by every thread (read only).
class Coder {
 public:
  Coder(const CodeOptions& options, frame::Standard standard)
      : scale_(options.scale.scale),
        standard_(standard),
        writer_(options.format, {"longitude", "latitude", "code"}) {}

  const RecordWriter& Writer() const { return writer_; }

  // Appends the answer to `out`, or returns false with the reason in `why`.
  bool Code(std::string_view lon, std::string_view lat, std::string& out, std::string& why) const {
    const std::optional<std::int32_t> x = frame::ParseAngleUnits(lon, &why);
    if (!x) {
      why = "longitude " + why;  // the reason starts with the text
      return false;
    }
    const std::optional<std::int32_t> y = frame::ParseAngleUnits(lat, &why);
    if (!y) {
      why = "latitude " + why;
      return false;
    }
    const std::optional<frame::Sheet> sheet = frame::SheetAt(scale_, standard_, *x, *y, &why);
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

  // A record line: blank lines are skipped.
  bool CodeLine(std::string_view line, std::string& out, std::string& why) const {
    line = Trim(line);
    if (line.empty()) return true;
    std::string_view lon, lat;
    if (!SplitRecord(line, lon, lat)) {
      why = "expected \"LON LAT\" or \"LON,LAT\", found \"" + std::string(line) + "\"";
      return false;
    }
    return Code(lon, lat, out, why);
  }

 private:
  std::int32_t scale_;
  frame::Standard standard_;
  RecordWriter writer_;
};

int RunCode(const CodeOptions& options) {
  const frame::Standard standard = CheckedStandard(options.scale);
  if (options.longitude.has_value() != options.latitude.has_value()) {
    throw CLI::ValidationError("LON LAT", "give both LON and LAT, or neither to read stdin");
  }
  const Coder coder(options, standard);
  Output out;
  Refusals refusals(options.strict);
  coder.Writer().Header(out.Buffer());
  if (options.longitude) {
    std::string why;
    if (!coder.Code(*options.longitude, *options.latitude, out.Buffer(), why)) {
      refusals.Refuse("arguments", why);
    }
  } else {
    AnswerLines(
        STDIN_FILENO, "stdin", options.lines,
        [&coder](std::string_view block, BlockAnswer& answer) {
          answer.out.reserve(block.size());
          std::string why;
          answer.lines = ForEachLine(block, [&](std::string_view line, std::uint64_t n) {
            if (!coder.CodeLine(line, answer.out, why)) answer.Refuse(n, why);
          });
        },
        out, refusals);
  }
  out.Flush();
  return refusals.Status();
}

}  // namespace

void AddCodeVerbs(CLI::App& app, Invocation& invocation) {
  CLI::App* verb = app.add_subcommand("code", "The code of the sheet of a scale that holds a point");
  auto options = std::make_shared<CodeOptions>();
  AddScaleOptions(*verb, options->scale);
  verb->add_option("LON", options->longitude, "Longitude, east positive (without LON LAT: records from stdin)");
  verb->add_option("LAT", options->latitude, "Latitude, north positive");
  AddFormatOption(*verb, options->format);
  AddStrictOption(*verb, options->strict);
  AddLineOptions(*verb, options->lines);
  verb->footer(
      "Angles are decimal degrees (\"119.4532\") or d/m/s (\"119/27/11.25\"), read exactly to 1/8\"\n"
      "(the decimal truncated, never rounded). West and south edges belong to a sheet. Without\n"
      "LON LAT, stdin holds one record \"LON LAT\" or \"LON,LAT\" per line (LF, CR or CR LF);\n"
      "blank lines are skipped, a refused record is named as \"stdin:LINE: reason\" and gives no\n"
      "output line. Text output is the code alone; tsv, csv and json repeat the two angles.\n\n"
      "Example:\n"
      "  velmorin-cli code --scale 10000 119.4532 49.43213\n"
      "  M50G062088\n"
      "  printf '114/33/45 39/22/30\\n114/33/44.9,39/22/30\\n' | velmorin-cli code --scale 500 --format tsv\n"
      "  longitude\tlatitude\tcode\n"
      "  114/33/45\t39/22/30\tJ50K03600217\n"
      "  114/33/44.9\t39/22/30\tJ50K03600216");
  verb->callback([&invocation, options] { invocation.status = RunCode(*options); });
}

}  // namespace cli
