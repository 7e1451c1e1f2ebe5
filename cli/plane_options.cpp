// The plane sheets' options (plane_options.h).
#include "cli/plane_options.h"

#include <charconv>

namespace cli {

// `area_numbers` decides which --numbering values the parser lets through: running and rowcol
// count the sheets of an area, so they are offered only when it is true. The words accepted here
// are compared again as plain strings in PlaneDivisionOf and PlaneNumberingOf. A word added only
// here would pass the parser and then be taken as square or as coords.
void AddPlaneGridOptions(CLI::App& verb, PlaneOptions& options, bool area_numbers, const std::string& grid_note) {
  verb.add_option("--grid", options.grid,
                  "Sheet system: geographic (the national series, default), square (50 x 50 cm sheets of a plane "
                  "grid) or rect (40 x 50 cm)" + grid_note)
      ->check(CLI::IsMember({"geographic", "square", "rect"}))
      ->option_text("G");
  if (area_numbers) {
    verb.add_option("--numbering", options.numbering,
                    "Plane sheet numbers: coords (south-west corner in km, \"20-60\", default), basic (from the "
                    "1:5000 sheet, \"20-60-IV-III-II\", square sheets), running (\"XX-8\" in --area) or rowcol "
                    "(\"A-1\" in --area)")
        ->check(CLI::IsMember({"coords", "basic", "running", "rowcol"}))
        ->option_text("N");
  } else {
    verb.add_option("--numbering", options.numbering,
                    "Plane sheet numbers: coords (south-west corner in km, \"20-60\", default) or basic (from the "
                    "1:5000 sheet, \"20-60-IV-III-II\", square sheets)")
        ->check(CLI::IsMember({"coords", "basic"}))
        ->option_text("N");
  }
  // Kept as text at this point; PlaneDivisionOf splits and converts it, so a malformed origin is
  // reported when the verb runs, not while the command line is parsed.
  verb.add_option("--origin", options.origin, "Plane grid origin \"X,Y\" in metres, x north, y east (default 0,0)")
      ->option_text("X,Y");
}

void AddPlaneOptions(CLI::App& verb, PlaneOptions& options, bool with_scale, const char* crs_help,
                     const char* example) {
  // The footer is read back and extended, so a footer set after this call would replace the plane
  // example.
  verb.footer(verb.get_footer() + "\n\nPlane sheets (--grid square or rect; see the README's \"Plane sheets\"):\n" + example);
  AddPlaneGridOptions(verb, options, true, "");
  verb.add_option("--crs", options.crs, crs_help)->option_text("EPSG:N");
  verb.add_option("--area", options.area,
                  "The area whose sheets running and row-column numbers count, \"WEST,EAST,SOUTH,NORTH\" in "
                  "metres (y, y, x, x)")
      ->option_text("W,E,S,N");
  verb.add_option("--prefix", options.prefix, "The area's prefix of running numbers (\"XX\" gives \"XX-8\")")
      ->option_text("P");
  if (with_scale) {
    verb.add_option("-s,--scale", options.scale, "Plane sheet scale: 5000 2000 1000 500 (with --grid)")
        ->option_text("S");
  }
}

namespace {

// The x or y in `what` leads the reason, so the usage error tells which half of the option is
// wrong. Lengths become whole millimetres here, and the later arithmetic on them is integer
// arithmetic.
std::int64_t Metres(std::string_view text, const char* option, const char* what) {
  std::int64_t mm = 0;
  std::string why;
  if (!frame::TextToMillimetres(text, mm, &why)) {
    throw CLI::ValidationError(option, std::string(what) + " " + why);
  }
  return mm;
}

// Splits "A,B,..." into exactly n texts.
std::vector<std::string_view> Split(std::string_view text, std::size_t n, const char* option, const char* form) {
  // The parts are views into `text`, so the option string they came from must outlive them.
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    // The last part runs to the end of the text. Empty parts are kept: "5," gives "5" and "",
    // which passes a count of two and leaves the empty text to the number conversion.
    parts.push_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (parts.size() != n) throw CLI::ValidationError(option, "expected " + std::string(form));
  return parts;
}

}  // namespace

// Any grid but rect gives squares, the default "geographic" included, so the result does not tell
// whether a plane grid was asked for; PlaneOptions::Chosen() does. Without --origin the division
// keeps the origin it was constructed with.
frame::PlaneDivision PlaneDivisionOf(const PlaneOptions& options) {
  frame::PlaneDivision division;
  division.shape = options.grid == "rect" ? frame::PlaneShape::Rectangle : frame::PlaneShape::Square;
  if (!options.origin.empty()) {
    const std::vector<std::string_view> xy = Split(options.origin, 2, "--origin", "\"X,Y\" in metres");
    division.origin_x = Metres(xy[0], "--origin", "x");
    division.origin_y = Metres(xy[1], "--origin", "y");
  }
  return division;
}

// Coordinates is the fallback for "coords" and for any word not compared here.
frame::PlaneNumbering PlaneNumberingOf(const PlaneOptions& options) {
  if (options.numbering == "basic") return frame::PlaneNumbering::Basic;
  if (options.numbering == "running") return frame::PlaneNumbering::Running;
  if (options.numbering == "rowcol") return frame::PlaneNumbering::RowColumn;
  return frame::PlaneNumbering::Coordinates;
}

frame::PlaneNumberer PlaneNumbererOf(const PlaneOptions& options, std::int32_t scale,
                                     const frame::PlaneSheetGrid* default_area) {
  frame::PlaneNumberer numberer;
  numberer.division = PlaneDivisionOf(options);
  numberer.scale = scale;
  numberer.numbering = PlaneNumberingOf(options);
  numberer.prefix = options.prefix;
  // This check comes before the scale check, so basic numbers with --grid rect are refused for the
  // scheme whatever the scale.
  if (numberer.numbering == frame::PlaneNumbering::Basic && options.grid == "rect") {
    throw CLI::ValidationError("--numbering", "basic numbers name square sheets only (--grid square)");
  }
  // Basic numbers are let through without a scale check, since range, neighbours and parents pass
  // plane.scale, which is 0 when --scale is not given. The other schemes need a plane scale, and a
  // 0 ends here with a usage error.
  if (numberer.numbering != frame::PlaneNumbering::Basic) CheckPlaneScale(scale);
  const bool area_scheme = numberer.numbering == frame::PlaneNumbering::Running ||
                           numberer.numbering == frame::PlaneNumbering::RowColumn;
  // An option that the chosen scheme would not use is refused instead of being dropped silently;
  // the same holds for --area below.
  if (!options.prefix.empty() && numberer.numbering != frame::PlaneNumbering::Running) {
    throw CLI::ValidationError("--prefix", "an area prefix goes with --numbering running");
  }
  if (!options.area.empty() && !area_scheme) {
    throw CLI::ValidationError("--area", "an area goes with --numbering running or rowcol");
  }
  if (area_scheme) {
    if (!options.area.empty()) {
      const std::vector<std::string_view> sides =
          Split(options.area, 4, "--area", "\"WEST,EAST,SOUTH,NORTH\" in metres");
      std::string why;
      const std::optional<PlaneBox> box = ReadPlaneBox(sides[0], sides[1], sides[2], sides[3], why);
      if (!box) throw CLI::ValidationError("--area", why);
      // The area is cut with the same division and scale as the sheets to be numbered. --area wins
      // over `default_area`, so a caller's own sheets can lie outside it and get an empty number,
      // which callers have to handle.
      numberer.area = frame::PlaneSheetGrid(numberer.division, scale, box->x_min, box->x_max, box->y_min, box->y_max);
    } else if (default_area != nullptr) {
      numberer.area = *default_area;
    } else {
      throw CLI::ValidationError("--area", "--numbering " + options.numbering +
                                               " counts the sheets of an area: give --area WEST,EAST,SOUTH,NORTH");
    }
  }
  return numberer;
}

int PlaneEpsgOf(const PlaneOptions& options) {
  std::string_view text = options.crs;
  if (text.empty()) return 0;
  // The length test leaves a bare "EPSG:" whole, so it fails as a number below. Only the all-upper
  // and all-lower prefixes are removed; "Epsg:4527" is refused.
  if (text.size() > 5 && (text.substr(0, 5) == "EPSG:" || text.substr(0, 5) == "epsg:")) text.remove_prefix(5);
  int epsg = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), epsg);
  // The end test refuses trailing characters ("4527x"), and `error` catches overflow. Zero is
  // refused because a return of 0 means that no --crs was given.
  if (error != std::errc() || end != text.data() + text.size() || epsg <= 0) {
    throw CLI::ValidationError("--crs", "expected an EPSG code (\"EPSG:4527\"), not \"" + options.crs + "\"");
  }
  return epsg;
}

std::optional<PlaneBox> ReadPlaneBox(std::string_view west, std::string_view east, std::string_view south,
                                     std::string_view north, std::string& why) {
  const std::string_view texts[] = {west, east, south, north};
  static constexpr const char* kNames[] = {"WEST", "EAST", "SOUTH", "NORTH"};
  std::int64_t mm[4] = {};
  for (std::size_t i = 0; i < 4; ++i) {
    if (!frame::TextToMillimetres(texts[i], mm[i], &why)) {
      // The side's name goes in front of the reason, and reading stops at the first bad side, so
      // one message names one side.
      why = std::string(kNames[i]) + " " + why;
      return std::nullopt;
    }
  }
  // The texts come as y, y, x, x but PlaneBox starts with x, hence indices 2 and 3 first. Taking
  // min and max lets opposite sides come in either order: WEST 3000, EAST 1000, SOUTH 0, NORTH 500
  // gives x 0 to 500000 and y 1000000 to 3000000 mm.
  return PlaneBox{std::min(mm[2], mm[3]), std::max(mm[2], mm[3]), std::min(mm[0], mm[1]), std::max(mm[0], mm[1])};
}

std::string MillimetresText(std::int64_t mm) { return frame::MillimetresToMetresText(mm); }

// The order matches the x_min, y_min, x_max, y_max columns of the verbs, not the member order of
// PlaneBox, which has both x values first.
std::array<std::string, 4> PlaneEdgesText(const frame::PlaneSheet& sheet) {
  return {MillimetresText(sheet.XMin()), MillimetresText(sheet.YMin()), MillimetresText(sheet.XMax()),
          MillimetresText(sheet.YMax())};
}

// A scale of 0 is the default of an option not given, so it gets a message asking for --scale
// instead of "1:0 is not a plane sheet scale".
void CheckPlaneScale(std::int32_t scale) {
  if (frame::IsPlaneScale(scale)) return;
  throw CLI::ValidationError("--scale", scale == 0 ? std::string("the plane sheets need --scale 5000, 2000, 1000 or 500")
                                                   : "1:" + std::to_string(scale) +
                                                         " is not a plane sheet scale (5000, 2000, 1000, 500)");
}

bool PlaneEastingInZone(int epsg, std::int64_t y, std::string& why) {
  const std::optional<frame::GaussKruegerZone> zone = frame::CgcsGaussKruegerZone(epsg);
  if (!zone) return true;
  // A band is 1,000 km, or 1,000,000,000 mm, wide. Zone 39 starts at 39,000,000,000 mm, which no
  // 32-bit integer holds, so the zone is widened before the multiplication.
  const std::int64_t low = zone->zone_prefix ? std::int64_t{zone->zone} * 1'000'000'000 : 0;
  const std::int64_t high = low + 1'000'000'000;
  // The upper bound is excluded: 40,000,000 m already belongs to zone 40. Callers testing a box
  // therefore pass y_max - 1, so that a box ending exactly on the band's edge is accepted.
  if (y >= low && y < high) return true;
  why = "y " + MillimetresText(y) + " m is not an easting of EPSG:" + std::to_string(epsg) + " (" +
        (zone->zone_prefix ? "zone " + std::to_string(zone->zone) + ", the zone number first: " : "no zone number: ") +
        MillimetresText(low) + " to " + MillimetresText(high) + " m)";
  return false;
}

}  // namespace cli
