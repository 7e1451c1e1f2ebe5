// code, grid, range, neighbours and parents on the plane sheets of
// frame/plane_sheet.h (see plane_verbs.h).
#include "cli/plane_verbs.h"

#include <string_view>

#include "cli/system.h"

namespace cli {

namespace {

// Returns a view into the same characters. A line of only spaces and tabs becomes empty, which
// AnswerInputLines takes as blank and skips.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// "X Y", "X,Y" or "X, Y": the two fields, or false.
bool SplitRecord(std::string_view line, std::string_view& x, std::string_view& y) {
  // The first space, TAB or comma ends x. The line must come trimmed, as AnswerInputLines hands it
  // over, or a leading space would leave x empty and the record refused.
  const std::size_t cut = line.find_first_of(" \t,");
  if (cut == std::string_view::npos) return false;
  x = line.substr(0, cut);
  std::string_view rest = Trim(line.substr(cut));
  // A comma after white space is refused: in "100 , 200" the cut falls on the space and the rest
  // starts with ",".
  if (!rest.empty() && rest.front() == ',' && line[cut] != ',') return false;
  // A comma at the cut is itself dropped, so "100, 200" gives y "200", while "100 200" keeps the
  // rest as trimmed above.
  if (line[cut] == ',') rest = Trim(line.substr(cut + 1));
  y = rest;
  // A separator left in y means a third field or a second comma: "1 2 3" gives y "2 3" and "1,,2"
  // gives ",2", both refused.
  return !x.empty() && !y.empty() && y.find_first_of(" \t,") == std::string_view::npos;
}

// Writes the sheet's number for one point; false with the reason.
class PlaneCoder {
 public:
  // No default area is passed, so running and rowcol need --area here. Options that cannot be used
  // throw from this constructor, before any file is opened.
  PlaneCoder(const PlaneOptions& plane, std::int32_t scale, Format format)
      : numberer_(PlaneNumbererOf(plane, scale)),
        writer_(numberer_.division, scale),
        epsg_(PlaneEpsgOf(plane)),
        records_(format, {"x", "y", "code"}) {}

  const RecordWriter& Records() const { return records_; }

  // Appends to `out` only after the last check has passed, so a refused point leaves no partial
  // record behind. It changes no member, which lets AnswerInputLines share one coder between
  // cores.
  bool Code(std::string_view x_text, std::string_view y_text, std::string& out, std::string& why) const {
    std::int64_t x = 0, y = 0;
    if (!frame::TextToMillimetres(x_text, x, &why)) {
      why = "x " + why;
      return false;
    }
    if (!frame::TextToMillimetres(y_text, y, &why)) {
      why = "y " + why;
      return false;
    }
    // Only y is tested, since the zone number stands in the easting; giving x and y in the wrong
    // order is often caught here when the CRS has zones.
    if (!PlaneEastingInZone(epsg_, y, why)) return false;
    char number[frame::kMaxPlaneNumberLength + 1];
    char* end = number;
    std::string text;
    // Coordinate numbers are written straight into the local buffer and leave `text` empty. The
    // other schemes look up the sheet and fill `text`, and the choice of `code` below relies on
    // that difference.
    if (numberer_.numbering == frame::PlaneNumbering::Coordinates) {
      end = writer_.Write(number, x, y);
    } else {
      const std::optional<frame::PlaneSheet> sheet = frame::PlaneSheetAt(numberer_.division, numberer_.scale, x, y, &why);
      if (!sheet) return false;
      text = numberer_.Number(*sheet);
      // An empty number means the sheet is not in --area. A point is then refused, unlike in the
      // grid verb, which falls back to the coordinate number.
      if (text.empty()) {
        why = "the sheet " + frame::PlaneSheetNumber(numberer_.division, *sheet) + " is outside the area";
        return false;
      }
    }
    const std::string_view code = text.empty() ? std::string_view(number, static_cast<std::size_t>(end - number))
                                               : std::string_view(text);
    if (records_.format() == Format::Text) {
      out.append(code).push_back('\n');
    } else {
      // The coordinates are echoed as they were typed, not rewritten from millimetres. They get
      // here only after TextToMillimetres has accepted them, which matters because RecordWriter
      // does not quote fields.
      records_.Record(out, {x_text, y_text, code});
    }
    return true;
  }

 private:
  // Declared before `writer_` because members are initialised in declaration order and `writer_`
  // is built from this one's division.
  frame::PlaneNumberer numberer_;
  frame::PlaneNumberWriter writer_;
  int epsg_;
  RecordWriter records_;
};

std::string ScaleText(std::int32_t scale) { return std::to_string(scale); }

// Answers each line of stdin that is not blank, trimmed, on every core:
// `one(line, answer, why)` appends its answer, or gives false and why the
// line is refused.
template <class One>
void AnswerInputLines(RecordFiles& files, const LineOptions& lines, Refusals& refusals, const One& one) {
  // The block callback may run on several cores at once and `one` is shared by reference, so `one`
  // must not change shared state; each block has its own `why` and answer.
  AnswerLines(
      files.InputFd(), files.InputName(), lines,
      [&one](std::string_view block, BlockAnswer& answer) {
        std::string why;
        answer.lines = ForEachLine(block, [&](std::string_view line, std::uint64_t n) {
          line = Trim(line);
          // A blank line gives neither an answer nor a refusal.
          if (!line.empty() && !one(line, answer.out, why)) answer.Refuse(n, why);
        });
      },
      files.Out(), refusals);
}

// The sheet of the one number argument; nothing, its refusal said on
// stderr, when it is none.
std::optional<frame::PlaneSheet> ArgumentSheet(const frame::PlaneNumberer& numberer, const std::string& number) {
  std::string why;
  std::optional<frame::PlaneSheet> sheet = numberer.Parse(number, &why);
  // This Refusals object only prints the message and its count is lost with it, so callers return
  // kExitRefused themselves when no sheet comes back.
  if (!sheet) Refusals(false).Refuse("argument 1", why);
  return sheet;
}

}  // namespace

int RunPlaneCode(const PlaneOptions& plane, std::int32_t scale, const std::optional<std::string>& x,
                 const std::optional<std::string>& y, Format format, bool strict, const LineOptions& lines,
                 const RecordOptions& options) {
  RecordOptions records = options;
  // A single positional argument is a file name, not an x. It goes into the local copy of the
  // options, the one from which the files are opened.
  if (x && !y) {
    // One argument: the file of records.
    if (!records.input.empty()) throw CLI::ValidationError("FILE", "give the records as FILE or with -i, not both");
    records.input = *x;
  }
  if (y && !records.input.empty()) throw CLI::ValidationError("X Y", "a point or a file of records, not both");
  // The coder is built before the files are opened, so a usage error neither creates nor replaces
  // an output file.
  const PlaneCoder coder(plane, scale, format);
  RecordFiles files(records);
  Output& out = files.Out();
  Refusals refusals(strict, records.quiet);
  coder.Records().Header(out.Buffer());
  if (y) {
    std::string why;
    if (!coder.Code(*x, *y, out.Buffer(), why)) refusals.Refuse("arguments", why);
  } else {
    AnswerInputLines(files, lines, refusals, [&coder](std::string_view line, std::string& answer, std::string& why) {
      std::string_view xs, ys;
      if (!SplitRecord(line, xs, ys)) {
        why = "expected a record \"X Y\" or \"X,Y\" (metres)";
        return false;
      }
      return coder.Code(xs, ys, answer, why);
    });
  }
  out.Flush();
  return refusals.Status();
}

int RunPlaneGrid(const PlaneOptions& plane, std::int32_t scale, const std::array<std::string, 4>& box, bool count,
                 Format format, const RecordOptions& records) {
  const frame::PlaneDivision division = PlaneDivisionOf(plane);
  Refusals refusals(true);
  std::string why;
  const std::optional<PlaneBox> sides = ReadPlaneBox(box[0], box[1], box[2], box[3], why);
  if (!sides) {
    refusals.Refuse("arguments", why);
    return refusals.Status();
  }
  const int epsg = PlaneEpsgOf(plane);
  // The box is tested from y_min to y_max - 1 because the zone's band excludes its upper edge. A
  // refused box ends with status 1 here, before a bad scale would give the usage error below.
  if (!PlaneEastingInZone(epsg, sides->y_min, why) || !PlaneEastingInZone(epsg, sides->y_max - 1, why)) {
    refusals.Refuse("arguments", why);
    return refusals.Status();
  }
  CheckPlaneScale(scale);
  const frame::PlaneSheetGrid grid(division, scale, sides->x_min, sides->x_max, sides->y_min, sides->y_max);
  if (grid.Count() == 0) {
    refusals.Refuse("arguments", "the box lies beyond the plane domain (+-1000000000 m)");
    return refusals.Status();
  }
  // Sheets are numbered within the box itself unless --area is given. As the files are opened only
  // after this call, a run refused so far leaves an existing output untouched.
  const frame::PlaneNumberer numberer = PlaneNumbererOf(plane, scale, &grid);
  RecordFiles files(records);
  Output& out = files.Out();
  if (count) {
    const RecordWriter writer(format, {"count"});
    const std::string n = std::to_string(grid.Count());
    writer.Header(out.Buffer());
    writer.Record(out.Buffer(), {Field::Number(n)});
    out.Flush();
    return kExitOk;
  }
  const RecordWriter writer(format, {"n", "code", "x_min", "y_min", "x_max", "y_max"});
  writer.Header(out.Buffer());
  // Sheets are numbered from 1, both in the n column and in the argument of grid.At().
  for (std::int64_t n = 1; n <= grid.Count(); ++n) {
    // A stop signal ends the list after whole lines.
    if ((n & 0xffff) == 0) {
      // The signal is polled once in 65,536 sheets. The flush has to come before the throw, since
      // Output's destructor writes nothing.
      if (const int signal = StopSignal()) {
        out.Flush();
        throw Stopped(signal);
      }
    }
    const frame::PlaneSheet sheet = grid.At(n);
    const std::string number = std::to_string(n);
    std::string code = numberer.Number(sheet);
    if (code.empty()) code = frame::PlaneSheetNumber(division, sheet);  // outside --area
    const std::array<std::string, 4> edges = PlaneEdgesText(sheet);
    // The text form is this verb's own, "n: code, x_min, y_min, x_max, y_max", and not the
    // TAB-separated fields RecordWriter would give.
    if (format == Format::Text) {
      out.Buffer() += number + ": " + code + ", " + edges[0] + ", " + edges[1] + ", " + edges[2] + ", " + edges[3] + "\n";
    } else {
      writer.Record(out.Buffer(), {Field::Number(number), code, Field::Number(edges[0]), Field::Number(edges[1]),
                                   Field::Number(edges[2]), Field::Number(edges[3])});
    }
    out.MaybeFlush();
  }
  out.Flush();
  return kExitOk;
}

int RunPlaneRange(const PlaneOptions& plane, const std::vector<std::string>& numbers, Format format, bool strict,
                  const LineOptions& lines, const RecordOptions& records) {
  // plane.scale stays 0 without --scale. Basic numbers pass with that; the other schemes end in a
  // usage error.
  const frame::PlaneNumberer numberer = PlaneNumbererOf(plane, plane.scale);
  const RecordWriter writer(format, {"code", "scale", "x_min", "y_min", "x_max", "y_max"});
  // One answer for both sources, the arguments and the input lines. It only reads what it
  // captures, as it may run on several cores, and writes nothing until the number has been parsed.
  const auto one = [&](std::string_view text, std::string& out, std::string& why) {
    const std::optional<frame::PlaneSheet> sheet = numberer.Parse(text, &why);
    if (!sheet) return false;
    const std::array<std::string, 4> edges = PlaneEdgesText(*sheet);
    const std::string scale = ScaleText(sheet->scale);
    writer.Record(out, {text, Field::Number(scale), Field::Number(edges[0]), Field::Number(edges[1]),
                        Field::Number(edges[2]), Field::Number(edges[3])});
    return true;
  };
  RecordFiles files(records);
  Output& out = files.Out();
  Refusals refusals(strict, records.quiet);
  writer.Header(out.Buffer());
  if (!numbers.empty()) {
    std::string why;
    // Under --strict the loop ends after the first refused argument; otherwise the later ones are
    // still answered. Arguments are counted from 1 in messages.
    for (std::size_t i = 0; i < numbers.size() && !refusals.Stop(); ++i) {
      if (!one(numbers[i], out.Buffer(), why)) refusals.Refuse("argument " + std::to_string(i + 1), why);
      out.MaybeFlush();
    }
  } else {
    AnswerInputLines(files, lines, refusals, one);
  }
  out.Flush();
  return refusals.Status();
}

int RunPlaneNeighbours(const PlaneOptions& plane, const std::string& number, Format format,
                       const RecordOptions& records) {
  const frame::PlaneNumberer numberer = PlaneNumbererOf(plane, plane.scale);
  const std::optional<frame::PlaneSheet> sheet = ArgumentSheet(numberer, number);
  if (!sheet) return kExitRefused;
  const auto around = frame::PlaneSheetNeighbours(numberer.division, *sheet);
  const auto text = [&](frame::Direction d) {
    const std::optional<frame::PlaneSheet>& s = around[static_cast<std::size_t>(d)];
    // No neighbour in that direction and a neighbour without a number both give an empty text,
    // shown as "-" or null through `field` below.
    return s ? numberer.Number(*s) : std::string();
  };
  using D = frame::Direction;
  // The positions are used as bare indices below: 0 NW, 1 N, 2 NE, 3 the sheet itself, 4 E, 5 SW,
  // 6 S, 7 SE and 8 W. West comes last, so the middle row is 8, 3, 4.
  const std::string names[] = {text(D::NW), text(D::N), text(D::NE), numberer.Number(*sheet), text(D::E),
                               text(D::SW), text(D::S), text(D::SE), text(D::W)};
  // The Field returned views its argument, so it must be given an element of `names`, which lives
  // until the records are written.
  const auto field = [](const std::string& s) { return s.empty() ? Field::None() : Field(s); };
  RecordFiles files(records);
  Output& out = files.Out();
  // JSON gets one object, the sheet and then its neighbours clockwise from north. The other
  // formats get three records laid out like a map, the northern row first.
  if (format == Format::Json) {
    const RecordWriter writer(Format::Json, {"code", "n", "ne", "e", "se", "s", "sw", "w", "nw"});
    writer.Record(out.Buffer(), {names[3], field(names[1]), field(names[2]), field(names[4]), field(names[7]),
                                 field(names[6]), field(names[5]), field(names[8]), field(names[0])});
  } else {
    const RecordWriter writer(format, {"west", "middle", "east"});
    writer.Header(out.Buffer());
    writer.Record(out.Buffer(), {field(names[0]), field(names[1]), field(names[2])});
    writer.Record(out.Buffer(), {field(names[8]), field(names[3]), field(names[4])});
    writer.Record(out.Buffer(), {field(names[5]), field(names[6]), field(names[7])});
  }
  out.Flush();
  return kExitOk;
}

int RunPlaneParents(const PlaneOptions& plane, const std::string& number, Format format,
                    const RecordOptions& records) {
  const frame::PlaneNumberer numberer = PlaneNumbererOf(plane, plane.scale);
  const std::optional<frame::PlaneSheet> sheet = ArgumentSheet(numberer, number);
  if (!sheet) return kExitRefused;
  std::array<frame::PlaneSheet, 3> parents;
  // Only the first `n` entries are filled; with n at 0 the output is at most a header and the
  // status is still 0.
  const std::size_t n = frame::PlaneSheetParents(numberer.division, *sheet, parents);
  const RecordWriter writer(format, {"scale", "code"});
  RecordFiles files(records);
  Output& out = files.Out();
  writer.Header(out.Buffer());
  for (std::size_t i = 0; i < n; ++i) {
    // The areas of running and row-column numbers are of one scale: parents
    // have coordinate numbers there.
    const std::string code = numberer.numbering == frame::PlaneNumbering::Basic
                                 ? frame::PlaneBasicNumber(numberer.division, parents[i])
                                 : frame::PlaneSheetNumber(numberer.division, parents[i]);
    if (format == Format::Text) {
      out.Buffer().append(code).push_back('\n');
    } else {
      // The temporary scale text lives until the end of this statement, which is long enough for
      // the view that Field keeps.
      writer.Record(out.Buffer(), {Field::Number(ScaleText(parents[i].scale)), code});
    }
  }
  out.Flush();
  return kExitOk;
}

}  // namespace cli
