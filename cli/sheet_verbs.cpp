// range, neighbours, convert, parents: what the toolkit (frame/sheet.h) knows
// of a sheet given by its code. range and convert take many codes, from the
// arguments or one per line from stdin.
#include <unistd.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/csv.h"
#include "cli/lines.h"
#include "cli/plane_verbs.h"
#include "cli/verbs.h"
#include "frame/sheet.h"

namespace cli {

namespace {

// ---- texts ----

std::string ScaleText(std::int32_t scale) { return std::to_string(scale); }

// Decimal degrees of an angle in units: exact when it has up to 9 decimals
// (every value of 1/8" that ends has at most 7), else rounded half up to 9
// (1e-9 degree is about 0.1 mm); no trailing zeros, no point when whole.
std::string UnitsToDegreesText(std::int32_t units) {
  // Widened to 64 bits before the sign is dropped: the lowest 32-bit value has no positive
  // counterpart in its own type.
  std::int64_t value = units;
  std::string text;
  // The sign goes into the text first and the rest works on the magnitude. C++ division truncates
  // toward zero and gives a negative remainder for a negative value, which would spoil the
  // rounding and the digits below.
  if (value < 0) {
    text.push_back('-');
    value = -value;
  }
  constexpr std::int64_t kScale = 1'000'000'000;  // 9 decimals
  std::int64_t whole = value / frame::kUnitsPerDegree;
  const std::int64_t rest = value % frame::kUnitsPerDegree;
  // Adding half the divisor before the division rounds half up. With units of 1/8" a degree has
  // 28800 of them, so 114/33/45 leaves a rest of 16200, which gives 562500000 here and "114.5625"
  // at the end.
  std::int64_t fraction = (rest * kScale + frame::kUnitsPerDegree / 2) / frame::kUnitsPerDegree;
  // A fraction rounded up to a full degree is carried into the whole part. Left as it is, it would
  // have ten digits, and the count of padding zeros below, 9 minus the size, would wrap around as
  // an unsigned number.
  if (fraction == kScale) {
    ++whole;
    fraction = 0;
  }
  text += std::to_string(whole);
  // The loop that strips trailing zeros relies on this test: a fraction other than 0 has a digit
  // that stops it, while a string of zeros would be emptied and then read with back().
  if (fraction != 0) {
    std::string digits = std::to_string(fraction);
    // Puts back the leading zeros that to_string drops. One unit of 1/8" gives 34722, which must
    // be read as 000034722, so the text is 0.000034722 and not 0.34722.
    digits.insert(0, 9 - digits.size(), '0');
    while (digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return text;
}

// The code of a sheet as a string.
std::string Code(const frame::Sheet& sheet) { return frame::SheetCode(sheet); }

// Trims the blanks (spaces, TABs) around a line of stdin.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // A view into the caller's text, not a copy, so it lasts no longer than the line it was cut
  // from.
  return text;
}

// ---- codes from the arguments or stdin ----

struct CodesOptions {
  // Empty means that the codes come from stdin or the -i file.
  std::vector<std::string> codes;
  // The format as asked for. Code that writes answers goes through AnswerFormat(), since --code
  // turns the output into CSV while this field stays Text.
  Format format = Format::Text;
  bool strict = false;
  // Read by RunRange alone; the convert verb offers no flag for it.
  bool degrees = false;
  LineOptions lines;
  RecordOptions records;
  std::string code_column;  // CSV input: --code

  // The format of the answers: CSV appended to CSV rows.
  Format AnswerFormat() const { return code_column.empty() ? format : Format::Csv; }
};

// Answers one code: appends to `out`, or returns false with the reason.
using CodeAnswer = std::function<bool(const frame::Sheet& sheet, std::string& out, std::string& why)>;

// Runs `answer` over the codes of the arguments, or over stdin's lines (blank
// lines skipped) when there are none.
int AnswerCodes(const CodesOptions& options, const RecordWriter& writer, const CodeAnswer& answer) {
  // These three checks come before RecordFiles is built, so a contradictory command line ends in a
  // usage error before the input and output are set up.
  if (!options.codes.empty() && !options.records.input.empty()) {
    throw CLI::ValidationError("CODE", "codes as arguments or a file of them (-i), not both");
  }
  if (!options.code_column.empty() && !options.codes.empty()) {
    throw CLI::ValidationError("--code", "names the code column of a CSV file: not with codes as arguments");
  }
  // Without this check another format would be overridden silently by AnswerFormat(). The test
  // looks at the value, so an explicit request for text passes like the default, and the output is
  // CSV in both cases.
  if (!options.code_column.empty() && options.format != Format::Text) {
    throw CLI::ValidationError("--format", "with --code the output is the input's CSV with the answer's columns");
  }
  RecordFiles files(options.records);
  // A reference obtained from `files`, which therefore has to live until the last flush.
  Output& out = files.Out();
  Refusals refusals(options.strict, options.records.quiet);
  const bool aligned = options.records.aligned;
  // Parses first, then answers; whichever step fails supplies the reason. An answer must append
  // nothing before it returns false, because on the paths without --code it writes straight into
  // the output and a placeholder record may follow.
  const auto one = [&answer](std::string_view code, std::string& text, std::string& why) {
    const std::optional<frame::Sheet> sheet = frame::ParseSheet(code, &why);
    return sheet && answer(*sheet, text, why);
  };
  if (!options.code_column.empty()) {
    // CSV rows, the answer's fields appended.
    std::string rest, end;
    const std::string header = ReadHeaderLine(files.InputFd(), files.InputName(), rest, end);
    // Taken from the header once and used for every row, so a row is split in the same way as the
    // header that names its columns.
    const char delimiter = CsvDelimiter(header);
    std::vector<std::string> names;
    if (!SplitCsv(header, delimiter, names)) throw RunError(files.InputName() + ":1: the header has an open quote");
    // Resolved before any output is buffered. The result is an index from 0 into the split fields,
    // although the user counts columns from 1.
    const std::size_t column = CsvColumn(names, options.code_column, "--code");
    out.Buffer().append(header).push_back(',');
    writer.Header(out.Buffer());
    LineOptions lines = options.lines;
    // Reading the header can take in bytes that follow it. They are handed on as the start of the
    // rows, which would otherwise lose their beginning.
    lines.prefix = rest;
    lines.lines_before = 1;
    const std::uint64_t read = AnswerLines(
        files.InputFd(), files.InputName(), lines,
        [&](std::string_view block, BlockAnswer& result) {
          // Scratch strings belong to one call for one block and are reused from row to row. What
          // the lambda captures from outside is only read; results go into `result`.
          std::string why, answered;
          std::vector<std::string> fields;
          result.lines = ForEachLine(block, [&](std::string_view line, std::uint64_t n) {
            // A blank row is counted apart from the refused ones. In aligned output it stays as a
            // bare line end, with no answer fields.
            if (Trim(line).empty()) {
              ++result.blank;
              if (aligned) result.out.append("\r\n");
              return;
            }
            // The answer is appended to this string, so what the previous row left there has to go
            // first.
            answered.clear();
            if (!SplitCsv(line, delimiter, fields)) {
              why = "a quoted field is left open (a record must end on its line) or text follows a closing quote";
            } else if (column >= fields.size()) {
              why = "the row has " + std::to_string(fields.size()) + " fields, the header " +
                    std::to_string(names.size());
            } else if (one(fields[column], answered, why)) {
              // The row is copied as it was read and not rebuilt from its fields, which keeps its
              // quoting. It is written only once the answer is known to exist, so a refused row
              // leaves no half record.
              result.out.append(line).push_back(',');
              result.out.append(answered);
              return;
            }
            // Reached by all three failures: a row that cannot be split, a row that is too short
            // and a code that is refused. Each has set `why` on its way.
            result.Refuse(n, why);
            if (aligned) {
              // The refused row itself is kept, with empty answer fields and the reason after it,
              // so no input data is lost from aligned output.
              result.out.append(line).push_back(',');
              writer.Empty(result.out, &why);
            }
          });
        },
        out, refusals);
    out.Flush();
    refusals.Summary(read);
    return refusals.Status();
  }
  writer.Header(out.Buffer());
  if (!options.codes.empty()) {
    std::string why;
    // Stop() is asked before each code, so a refusal can end the run with the remaining arguments
    // unanswered.
    for (std::size_t i = 0; i < options.codes.size() && !refusals.Stop(); ++i) {
      if (!one(options.codes[i], out.Buffer(), why)) {
        // Arguments are counted from 1 in messages: index 0 is "argument 1".
        refusals.Refuse("argument " + std::to_string(i + 1), why);
        if (aligned) writer.Empty(out.Buffer(), &why);
      }
      out.MaybeFlush();
    }
    out.Flush();
    refusals.Summary(options.codes.size());
    return refusals.Status();
  }
  const std::uint64_t read = AnswerLines(
      files.InputFd(), files.InputName(), options.lines,
      [&one, &writer, aligned](std::string_view block, BlockAnswer& result) {
        // Refilled by each refusal and read at once, so a reason kept from an earlier line does no
        // harm.
        std::string why;
        result.lines = ForEachLine(block, [&](std::string_view line, std::uint64_t n) {
          line = Trim(line);
          if (line.empty()) {
            ++result.blank;
            // A blank line passes no reason, where a refused code passes `why`: the two
            // placeholders differ although neither holds an answer.
            if (aligned) writer.Empty(result.out, nullptr);
          } else if (!one(line, result.out, why)) {
            result.Refuse(n, why);
            if (aligned) writer.Empty(result.out, &why);
          }
        });
      },
      out, refusals);
  out.Flush();
  refusals.Summary(read);
  return refusals.Status();
}

// CLI11 keeps references to these fields and fills them when it parses the command line, so
// `options` must outlive this call. The verbs below see to that with a shared_ptr held by their
// callback.
void AddCodesArguments(CLI::App& verb, CodesOptions& options) {
  verb.add_option("CODE", options.codes, "Sheet codes (without any: one per line from stdin or -i FILE)");
  AddFormatOption(verb, options.format);
  AddStrictOption(verb, options.strict);
  AddLineOptions(verb, options.lines);
  AddRecordOptions(verb, options.records);
  // An empty name means no CSV input, so --code itself is the switch between the two ways of
  // reading.
  verb.add_option("--code", options.code_column,
                  "CSV input with a header: the code column, by name or number from 1; each row is written "
                  "with the answer's fields appended")
      ->option_text("COLUMN");
}

// ---- range ----

int RunRange(const CodesOptions& options) {
  // The names must stay in the order in which Record() gets its fields below: west, east, south,
  // north, and not the order of a bounding box.
  const RecordWriter writer(options.AnswerFormat(), {"code", "scale", "west", "east", "south", "north"});
  // Both functions take units and return a string, so the choice is made once here instead of for
  // each edge.
  const auto edge = options.degrees ? UnitsToDegreesText : frame::UnitsToDmsText;
  // JSON gives decimal degrees as numbers, d/m/s texts as strings.
  const bool numbers = options.degrees;
  // The reason stays unnamed because this answer cannot refuse: a sheet that has been parsed has
  // its edges.
  return AnswerCodes(options, writer, [&](const frame::Sheet& sheet, std::string& out, std::string&) {
    const std::string code = Code(sheet);
    const std::string scale = ScaleText(sheet.scale);
    // For J-50-24-(1) with --degrees these are 119.5, 119.5625, 39.625 and 39.666666667; the last
    // is 39/40/0, which has no finite decimal form and is rounded.
    const std::string edges[] = {edge(sheet.West()), edge(sheet.East()), edge(sheet.South()),
                                 edge(sheet.North())};
    const auto field = [numbers](const std::string& text) { return numbers ? Field::Number(text) : Field(text); };
    writer.Record(out, {code, Field::Number(scale), field(edges[0]), field(edges[1]), field(edges[2]),
                        field(edges[3])});
    return true;
  });
}

// ---- convert ----

int RunConvert(const CodesOptions& options) {
  const RecordWriter writer(options.AnswerFormat(), {"code", "converted"});
  return AnswerCodes(options, writer, [&](const frame::Sheet& sheet, std::string& out, std::string& why) {
    const std::optional<frame::Sheet> other = frame::ConvertSheet(sheet);
    const std::string code = Code(sheet);
    // Refused before `out` is touched, as AnswerCodes needs. The code in the message is written
    // anew from the parsed sheet, so its spelling may differ from the input.
    if (!other) {
      why = code + ": the old standard has no 1:" + ScaleText(sheet.scale) + " sheets";
      return false;
    }
    const std::string converted = Code(*other);
    // Asks AnswerFormat() and not the plain format: with --code the format is still Text, but the
    // row needs CSV fields, here the code again and the converted one.
    if (options.AnswerFormat() == Format::Text) {
      out.append(converted).push_back('\n');
    } else {
      writer.Record(out, {code, converted});
    }
    return true;
  });
}

// ---- one code: neighbours, parents ----

struct SheetOptions {
  // Empty makes neighbours read its codes from the input; parents requires the argument.
  std::string code;
  Format format = Format::Text;
  RecordOptions records;  // neighbours: codes from stdin or -i
  LineOptions lines;
};

// The sheet of the argument; refuses it (status 1) when it is no code.
std::optional<frame::Sheet> ArgumentSheet(const std::string& code, Refusals& refusals) {
  std::string why;
  std::optional<frame::Sheet> sheet = frame::ParseSheet(code, &why);
  // The refusal is recorded here, so on an empty result the caller has only to return
  // refusals.Status().
  if (!sheet) refusals.Refuse("argument 1", why);
  return sheet;
}

// The neighbour table of a sheet (JSON: its record), appended to `out`.
void AppendNeighbours(const frame::Sheet* sheet_pointer, Format format, std::string& out) {
  // Must not be null: it is dereferenced without a test. The callers pass the address of a sheet
  // they have just checked.
  const frame::Sheet* sheet = sheet_pointer;
  const std::array<std::optional<frame::Sheet>, 8> around = frame::SheetNeighbours(*sheet);
  const auto text = [&around](frame::Direction d) {
    // The direction's numeric value is the index, so the enumerators and the order in which
    // SheetNeighbours fills its eight places have to agree.
    const std::optional<frame::Sheet>& s = around[static_cast<std::size_t>(d)];
    return s ? Code(*s) : std::string();
  };
  using D = frame::Direction;
  // The sheet itself is at 3 and the west neighbour comes last, at 8, so this is not plain reading
  // order. The records below pick by index; moving an entry here means changing both of them.
  const std::string names[] = {text(D::NW), text(D::N),  text(D::NE), Code(*sheet), text(D::E),
                               text(D::SW), text(D::S),  text(D::SE), text(D::W)};
  // An empty string stands for a neighbour beyond the end of the series and becomes an absent
  // value, not an empty text.
  const auto field = [](const std::string& s) { return s.empty() ? Field::None() : Field(s); };
  if (format == Format::Json) {
    const RecordWriter writer(Format::Json, {"code", "n", "ne", "e", "se", "s", "sw", "w", "nw"});
    // Clockwise from north, to match the names above: indices 1, 2, 4, 7, 6, 5, 8 and then 0 for
    // the north-west.
    writer.Record(out, {names[3], field(names[1]), field(names[2]), field(names[4]), field(names[7]),
                        field(names[6]), field(names[5]), field(names[8]), field(names[0])});
  } else {
    // The 3 x 3 table, north row first.
    const RecordWriter writer(format, {"west", "middle", "east"});
    writer.Record(out, {field(names[0]), field(names[1]), field(names[2])});
    // For J50B001001 this row is J49B001002, J50B001001, J50B001002: west from index 8, the sheet
    // from 3, east from 4.
    writer.Record(out, {field(names[8]), field(names[3]), field(names[4])});
    writer.Record(out, {field(names[5]), field(names[6]), field(names[7])});
  }
}

// One code as the argument, or one per line from stdin (or -i): a table
// (JSON: a record) for each, one after the other.
int RunNeighbours(const SheetOptions& options) {
  RecordFiles files(options.records);
  Output& out = files.Out();
  // There is no strict mode for this verb, hence the fixed false.
  Refusals refusals(false, options.records.quiet);
  const RecordWriter header(options.format, {"west", "middle", "east"});
  // Written once, ahead of all tables, since AppendNeighbours writes records only. JSON is left
  // out because its record has other names than these three columns.
  if (options.format != Format::Json) header.Header(out.Buffer());
  if (!options.code.empty()) {
    const std::optional<frame::Sheet> sheet = ArgumentSheet(options.code, refusals);
    if (!sheet) return refusals.Status();
    AppendNeighbours(&*sheet, options.format, out.Buffer());
    out.Flush();
    return kExitOk;
  }
  const Format format = options.format;
  const std::uint64_t read = AnswerLines(
      files.InputFd(), files.InputName(), options.lines,
      [format](std::string_view block, BlockAnswer& result) {
        std::string why;
        result.lines = ForEachLine(block, [&](std::string_view line, std::uint64_t n) {
          line = Trim(line);
          if (line.empty()) {
            // Blank lines are counted but leave no gap between the tables.
            ++result.blank;
            return;
          }
          const std::optional<frame::Sheet> sheet = frame::ParseSheet(line, &why);
          // A refused code adds no table, so the tables in the output can be fewer than the codes
          // read.
          if (sheet) {
            AppendNeighbours(&*sheet, format, result.out);
          } else {
            result.Refuse(n, why);
          }
        });
      },
      out, refusals);
  out.Flush();
  refusals.Summary(read);
  return refusals.Status();
}

int RunParents(const SheetOptions& options) {
  Refusals refusals(false);
  const std::optional<frame::Sheet> sheet = ArgumentSheet(options.code, refusals);
  // Returns before RecordFiles is built, so a refused code does not get as far as the -o file.
  if (!sheet) return refusals.Status();
  // Room for ten parents; SheetParents says how many it filled, and the entries from n on are not
  // to be read.
  std::array<frame::Sheet, 10> parents;
  const std::size_t n = frame::SheetParents(*sheet, parents);
  const RecordWriter writer(options.format, {"scale", "code"});
  RecordFiles files(options.records);
  Output& out = files.Out();
  writer.Header(out.Buffer());
  // Keeps the order of SheetParents, the largest sheet first: J50E004003 gives J50A001001,
  // J50B001001, J50C001001, J50D002002. With n at 0 nothing follows the header and the status is
  // still success.
  for (std::size_t i = 0; i < n; ++i) {
    const std::string code = Code(parents[i]);
    // Text gives the bare codes, one per line, so they can be piped into another verb; the other
    // formats add the scale.
    if (options.format == Format::Text) {
      out.Buffer().append(code).push_back('\n');
    } else {
      writer.Record(out.Buffer(), {Field::Number(ScaleText(parents[i].scale)), code});
    }
  }
  out.Flush();
  return kExitOk;
}

}  // namespace

// Only registers the verbs; the work runs in the callbacks, after parsing. They hold `invocation`
// by reference, so it must outlive the parse, and leave the exit status in it.
void AddSheetVerbs(CLI::App& app, Invocation& invocation) {
  {
    CLI::App* verb = app.add_subcommand("range", "The scale and the edges of sheets given by their codes");
    auto options = std::make_shared<CodesOptions>();
    AddCodesArguments(*verb, *options);
    verb->add_flag("--degrees", options->degrees, "Edges in decimal degrees (default d/m/s)");
    verb->footer(
        "Codes of either standard, upper or lower case, read strictly: only real sheets. Per code\n"
        "the fields code, scale, west, east, south, north (text: TAB-separated, no header).\n\n"
        "Example:\n"
        "  velmorin-cli range J50K03600217 'J-50-24-(1)'\n"
        "  J50K03600217\t500\t114/33/45\t114/33/54.375\t39/22/30\t39/22/36.25\n"
        "  J-50-24-(1)\t10000\t119/30/0\t119/33/45\t39/37/30\t39/40/0");
    auto plane = std::make_shared<PlaneOptions>();
    AddPlaneOptions(*verb, *plane, true, "The CRS of the numbers (for the record)",
                    "  velmorin-cli range --grid square --scale 1000 6230.0-10.0\n"
                    "  6230.0-10.0\t1000\t6230000\t10000\t6230500\t10500\n"
                    "(fields code, scale, x_min, y_min, x_max, y_max in metres)");
    // Captures the shared_ptrs by value: these copies keep the option structs alive once this
    // function has returned. Chosen() is asked inside the callback because the plane options have
    // no values before parsing.
    verb->callback([&invocation, options, plane] {
      invocation.status = plane->Chosen()
                              ? RunPlaneRange(*plane, options->codes, options->format, options->strict, options->lines,
                                              options->records)
                              : RunRange(*options);
    });
  }
  {
    CLI::App* verb = app.add_subcommand("convert", "The same sheet's code in the other standard");
    auto options = std::make_shared<CodesOptions>();
    AddCodesArguments(*verb, *options);
    verb->footer(
        "Old and new sheets of a common scale coincide; 1:2000, 1:1000 and 1:500 have no old code\n"
        "(refused). Text output is the converted code alone.\n\n"
        "Example:\n"
        "  velmorin-cli convert 'J-50-24-(1)' J50G015010\n"
        "  J50G009089\n"
        "  J-50-14-(50)");
    verb->callback([&invocation, options] { invocation.status = RunConvert(*options); });
  }
  {
    CLI::App* verb = app.add_subcommand(
        "neighbours", "The 3 x 3 table of a sheet and its eight neighbours of the same scale");
    auto options = std::make_shared<SheetOptions>();
    verb->add_option("CODE", options->code, "Sheet code (without it: one code per line from stdin or -i FILE)");
    AddFormatOption(*verb, options->format);
    // The record options are added one by one here, without AddRecordOptions, so `aligned` cannot
    // be set for this verb and RunNeighbours does not look at it.
    verb->add_option("-i,--input", options->records.input, "Read the codes from FILE instead of stdin")
        ->option_text("FILE");
    verb->add_option("-o,--output", options->records.output, "Write to FILE instead of stdout")->option_text("FILE");
    verb->add_flag("--overwrite", options->records.overwrite, "Replace the -o file when it exists");
    verb->add_flag("-q,--quiet", options->records.quiet, "No message about refused codes");
    AddLineOptions(*verb, options->lines);
    verb->footer(
        "North row first, west to east, the sheet in the middle; \"-\" (JSON null) where the\n"
        "series ends (0 and 180 degrees east, 0 and 88 degrees north). Across 1:1,000,000 and zone\n"
        "edges. Codes read from stdin give one table each, one after the other.\n\n"
        "Example:\n"
        "  velmorin-cli neighbours J50B001001\n"
        "  K49B002002\tK50B002001\tK50B002002\n"
        "  J49B001002\tJ50B001001\tJ50B001002\n"
        "  J49B002002\tJ50B002001\tJ50B002002");
    auto plane = std::make_shared<PlaneOptions>();
    AddPlaneOptions(*verb, *plane, true, "The CRS of the number (for the record)",
                    "  velmorin-cli neighbours --grid square --numbering basic 20-60-IV\n"
                    "  20-60-I\t20-60-II\t22-62-I\n"
                    "  20-60-III\t20-60-IV\t20-62-III\n"
                    "  18-60-I\t18-60-II\t18-62-I");
    verb->callback([&invocation, options, plane] {
      invocation.status =
          plane->Chosen() ? RunPlaneNeighbours(*plane, options->code, options->format, options->records) : RunNeighbours(*options);
    });
  }
  {
    CLI::App* verb = app.add_subcommand("parents", "The sheets of every larger scale that hold a sheet");
    auto options = std::make_shared<SheetOptions>();
    // Being required, the code cannot be left out, so RunParents has no branch that reads codes
    // from the input and no -i is offered.
    verb->add_option("CODE", options->code, "Sheet code")->required();
    AddFormatOption(*verb, options->format);
    verb->add_option("-o,--output", options->records.output, "Write to FILE instead of stdout")->option_text("FILE");
    verb->add_flag("--overwrite", options->records.overwrite, "Replace the -o file when it exists");
    verb->footer(
        "1:1,000,000 first; the same standard as the code.\n\n"
        "Example:\n"
        "  velmorin-cli parents J50E004003\n"
        "  J50A001001\n"
        "  J50B001001\n"
        "  J50C001001\n"
        "  J50D002002");
    auto plane = std::make_shared<PlaneOptions>();
    AddPlaneOptions(*verb, *plane, true, "The CRS of the number (for the record)",
                    "  velmorin-cli parents --grid square --scale 500 20.25-61.25\n"
                    "  20-60\n"
                    "  20.0-61.0\n"
                    "  20.0-61.0\n"
                    "(a rectangular sheet across a larger one's edge has no parent there)");
    verb->callback([&invocation, options, plane] {
      invocation.status = plane->Chosen() ? RunPlaneParents(*plane, options->code, options->format, options->records) : RunParents(*options);
    });
  }
}

}  // namespace cli
