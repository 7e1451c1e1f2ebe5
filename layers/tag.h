// A sheet-code field on the user's own layer: a copy of a layer with one new
// field holding the codes of the sheets each feature meets.
//
// The copy keeps every field, every geometry (unchanged, in its own CRS) and
// the CRS; the new field is a string. For each feature the geometry is
// transformed to CGCS2000 as layers/cover.h says, and:
//   - a point gets the code of the sheet that holds it (west and south edges
//     included);
//   - a line, a polygon or a multi-geometry gets the codes of every sheet it
//     meets by the cover's rules (layers/cover.h), in the cover's order,
//     separated by commas without blanks ("K50H192065,K50H192066"). One field
//     holds at most kMaxTagCodes codes, and a Shapefile's field at most 254
//     bytes; a feature that meets more fails the tag with a message that
//     names it. With `explode` there is no limit: the copy has one feature
//     per feature and sheet, each with one code.
//   - a feature without geometry, outside the series (0 to 180 degrees
//     east, 0 to 88 degrees north, by the toolkit's coordinate rule), or
//     whose coordinates the transformation refuses (outside its CRS's area
//     of use, or not coming back through the inverse: see ToCgcs2000), is
//     copied with the field unset (null), in both modes; the last two are
//     named in TagSummary::warnings (the first ten of each).
//
// An exploded feature's sheets are written as the cover gives them, never
// held, and the work asks `progress` whether to go on every 250 features
// written and within a feature's cover: a stop ends it within a fraction of
// a second. The output is never written over a file of the input (every
// file it would write or replace, a Shapefile's side files too, compared by
// identity), and a link given as the output is written through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "calculator/progress.h"
#include "layers/cover.h"

namespace layers {

// The most codes one feature's field holds without `explode`.
inline constexpr std::size_t kMaxTagCodes = 1000;

struct TagOptions {
  CoverOptions cover;            // scale, standard, and whether touching sheets count
  std::string field = "sheet";  // the new field's name
  bool explode = false;
  LayerChoice choice;            // the input's layer and where clause
};

struct TagSummary {
  std::int64_t features_read = 0;
  std::int64_t features_written = 0;
  std::int64_t features_without_sheet = 0;  // no geometry, or outside the domain
  // What the user should know that did not stop the tag: a field whose name
  // the output format cut ("sheet_code_5000 is written as sheet_co_1"), a
  // datum shift PROJ does not know.
  std::vector<std::string> warnings;
};

// Tags the layer of `input` (any file OGR opens; the layer as LayerChoice
// says) into `output`, whose format follows its extension (as
// layers/sheet_layer.h lists). The output is written under a temporary name
// beside it and renamed into place at the end, so a failed or cancelled tag
// leaves no file and keeps an existing one. The copy's features are in the
// input's order; a FlatGeobuf copy is therefore written without its spatial
// index (which would sort the features and leave out those without geometry). `progress`, if given, is told
// (features read, the layer's feature count) every 10000 features and at the
// end; when it returns false the tag stops and nothing is returned.
// Throws ShapeError for what ReadBoundary refuses (the file, the layer, the
// where clause, no geometry, the CRS), for an output that is the input or
// would replace a file of it, a field name the layer already has, a
// feature that meets more sheets than one field holds, and for what GDAL
// refuses while writing (with its message), among them a feature without
// geometry for a FlatGeobuf output (the format drops it) and a geometry type
// a Shapefile does not hold beside the others; for an output format that
// keeps no geometry (a spreadsheet), and for a written copy that is not
// whole (a full disk; see WrittenLayerProblem).
std::optional<TagSummary> TagLayer(const std::filesystem::path& input, const std::filesystem::path& output,
                                   const TagOptions& options, Progress* progress = nullptr);

}  // namespace layers
