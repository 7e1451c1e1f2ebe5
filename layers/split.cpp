/*
 * Splits a vector layer by map sheet. A first pass over the features collects the sheets they
 * belong to as sortable keys without duplicates; after the checks for existing output, each sheet
 * reads the input again through a box filter, tests membership by the same rules and writes its
 * features, whole or cut at the neatline. The sheets become layers of one GeoPackage, written by a
 * single thread, or separate files, written by several threads that draw from a shared counter.
 * Each worker opens the input for itself, while the calling thread passes on progress, failures
 * and stops. The index comes last.
 */
#include "layers/split.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <cpl_error.h>
#include <ogr_feature.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>

#include "layers/neatline.h"
#include "layers/sheet_index.h"
#include "layers/plane_layer.h"
#include "layers/ogr_support.h"
#include "layers/sheet_run.h"

namespace layers {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kFeaturesPerTransaction = 20000;
// The index's name in the output folder when each sheet is a file; in a GeoPackage of layers the
// index is a layer of that file instead.
constexpr const char* kIndexName = "sheets.gpkg";

// The column fills the upper 32 bits, so sorting the keys sorts by column, then row: column 3, row
// 5 gives 3 * 4294967296 + 5 = 12884901893. Both must be at least 0 and fit 32 bits, or the halves
// would mix. SplitLayer takes the key apart again by shift and mask.
std::uint64_t Key(std::int64_t column, std::int64_t row) {
  return static_cast<std::uint64_t>(column) << 32 | static_cast<std::uint64_t>(row);
}

// The input, opened once per thread.
struct Input {
  // Owns the layer below, which is valid only as long as this is open.
  DatasetPtr dataset;
  OGRLayer* layer = nullptr;
};

// The where clause stays set on the layer as its attribute filter, so the first pass and each
// worker's own copy read the same features.
Input OpenInput(const std::string& file, const LayerChoice& choice) {
  Input input;
  input.dataset = OpenVector(file, file);
  input.layer = &ChooseLayer(*input.dataset, choice.layer, file);
  if (!choice.where.empty() && input.layer->SetAttributeFilter(choice.where.c_str()) != OGRERR_NONE) {
    throw ShapeError(file + ", layer " + input.layer->GetName() + ": the where clause \"" + choice.where +
                     "\" is refused: " + GdalMessage());
  }
  return input;
}

// Calls `sheet` for each sheet of the geometry (in degrees) by the cover's
// rules, in the cover's order, until it returns false.
template <typename Each>
void SheetsOf(const OGRGeometry& degrees, const CoverOptions& cover, Each each) {
  // A point goes without a boundary or cursor; it can give up to four sheets.
  if (wkbFlatten(degrees.getGeometryType()) == wkbPoint) {
    const OGRPoint& point = *degrees.toPoint();
    std::array<frame::Sheet, 4> sheets;
    const std::size_t n = SheetsOfPoint(point.getX(), point.getY(), cover, sheets);
    for (std::size_t i = 0; i < n; ++i) {
      if (!each(sheets[i])) return;
    }
    return;
  }
  auto boundary = std::make_shared<const Boundary>(Boundary::FromGeometry(degrees));
  CoverCursor cursor(boundary, cover);
  SheetRun run;
  // A run is one column with its rows from first to last, both included: column 7, rows 3 to 5,
  // makes three calls. A false from `each` ends the walk before further runs are computed.
  while (cursor.NextRun(run)) {
    for (std::int32_t row = run.first_row; row <= run.last_row; ++row) {
      if (!each(frame::Sheet{cover.standard, cover.scale, run.column, row})) return;
    }
  }
}

// The parts of `geometry` of dimension `dimension`, as one geometry of the
// layer's type; nothing when there are none.
std::unique_ptr<OGRGeometry> PartsOfDimension(std::unique_ptr<OGRGeometry> geometry, int dimension,
                                              OGRwkbGeometryType type) {
  // Needed because an intersection can drop in dimension or mix parts. A polygon that only shares
  // an edge with the neatline gives a line, of dimension 1 instead of 2, and nothing is kept.
  if (!geometry || geometry->IsEmpty()) return nullptr;
  std::unique_ptr<OGRGeometry> kept;
  // A collection's dimension is the highest among its parts, so one with no part high enough falls
  // through to the null return.
  if (OGR_GT_IsSubClassOf(wkbFlatten(geometry->getGeometryType()), wkbGeometryCollection) &&
      geometry->getDimension() >= dimension) {
    // addGeometry stores a copy of each part, so the original collection can go when the function
    // ends.
    auto parts = std::make_unique<OGRGeometryCollection>();
    for (const OGRGeometry* part : *geometry->toGeometryCollection()) {
      if (part->getDimension() == dimension && !part->IsEmpty()) parts->addGeometry(part);
    }
    if (parts->IsEmpty()) return nullptr;
    kept = std::move(parts);
  } else if (geometry->getDimension() == dimension) {
    kept = std::move(geometry);
  } else {
    return nullptr;
  }
  // forceTo takes over the geometry it is given and returns one the caller owns, hence the
  // release.
  return std::unique_ptr<OGRGeometry>(OGRGeometryFactory::forceTo(kept.release(), type));
}

// What the sheets of one run have in common: the layer's CRS, the output type, and the way from
// degrees to that CRS. It keeps references to the options and the input's field definitions, so
// both, and the dataset behind the definitions, must outlive it.
class Splitter {
 public:
  Splitter(const std::string& file, const SplitOptions& options, const OGRSpatialReference& crs,
           OGRwkbGeometryType out_type, const OGRFeatureDefn& in_definition)
      : file_(file), options_(options), crs_(crs), out_type_(out_type), in_definition_(in_definition) {
    // Must come before the transformation is made from this CRS, so that x is the easting or
    // longitude in its results.
    crs_.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    const OGRSpatialReference geographic = SheetGeographicCrs(crs_);
    std::string why;
    to_layer_ = MakeTransformation(geographic, crs_, &why);
    if (!to_layer_) throw ShapeError(file + ": CGCS2000 cannot be transformed to its CRS: " + why);
    // Decides the unit of the tolerance. GetLinearUnits gives metres per unit, so a layer in
    // metres gets 0.0001, and one in feet of 0.3048 m gets 0.0001 / 0.3048, about 0.00033 feet.
    const bool degrees = crs_.IsGeographic() != 0;
    // 0.1 mm (the coordinate rule's 1e-9 degree), or 1e-9 degree.
    tolerance_ = degrees ? 1e-9 : 0.0001 / crs_.GetLinearUnits();
  }

  // The sheet's neatline in the layer's CRS.
  std::unique_ptr<OGRPolygon> Neatline(const SplitSheet& target, std::string& why) const {
    if (target.plane) {
      // A plane sheet's rectangle in the layer's own CRS.
      const double n0 = static_cast<double>(target.plane->XMin()) / 1000.0;
      // In a plane sheet X runs north and Y runs east, the reverse of the layer's x and y; its
      // values are thousandths of the layer's unit.
      const double n1 = static_cast<double>(target.plane->XMax()) / 1000.0;
      const double e0 = static_cast<double>(target.plane->YMin()) / 1000.0;
      const double e1 = static_cast<double>(target.plane->YMax()) / 1000.0;
      NeatlineRing rectangle;
      // Counter-clockwise from the south-west corner: (e0, n0), (e1, n0), (e1, n1), (e0, n1), with
      // the first point repeated to close the ring.
      rectangle.x = {e0, e1, e1, e0, e0};
      rectangle.y = {n0, n0, n1, n1, n0};
      return NeatlinePolygon(rectangle);
    }
    const frame::Sheet& sheet = target.sheet;
    // Scales the plane so that one unit is one tolerance, which is what the 1.0 given to
    // DensifiedNeatline then means. With a tolerance of 0.0001 m the scale is 10000, and 1.0
    // stands for 0.1 mm.
    const double scale = 1 / tolerance_;
    const NeatlinePlane plane = [&](double& x, double& y) {
      // A point that does not transform, or becomes infinite or NaN, is reported as a failure
      // instead of entering the densifying.
      if (to_layer_->Transform(1, &x, &y) == FALSE || !std::isfinite(x) || !std::isfinite(y)) return false;
      x *= scale;
      y *= scale;
      return true;
    };
    std::optional<NeatlineRing> ring = DensifiedNeatline(sheet, {plane}, 1.0, &why);
    if (!ring) return nullptr;
    // The ring comes back in degrees; the scaled coordinates served only to place its points. Here
    // it goes to the layer's CRS, unscaled.
    for (std::size_t i = 0; i < ring->x.size(); ++i) {
      if (to_layer_->Transform(1, &ring->x[i], &ring->y[i]) == FALSE) {
        why = "its neatline cannot be transformed to the layer's CRS";
        return nullptr;
      }
    }
    return NeatlinePolygon(*ring);
  }

  // Makes the output layer's fields: the input's and the sheet field.
  bool AddFields(OGRLayer& layer, std::string& why) const {
    // The input's fields come first and in their order, so field i has the same index on both
    // sides. Write's map relies on this, and the sheet field must therefore stay last.
    for (int i = 0; i < in_definition_.GetFieldCount(); ++i) {
      OGRFieldDefn field(in_definition_.GetFieldDefn(i));
      if (layer.CreateField(&field) != OGRERR_NONE) {
        why = "cannot add the field " + std::string(field.GetNameRef()) + ": " + GdalMessage();
        return false;
      }
    }
    OGRFieldDefn sheet_field(options_.field.c_str(), OFTString);
    // Wide enough for the longest sheet code; formats with fixed text widths would otherwise use a
    // default.
    sheet_field.SetWidth(static_cast<int>(frame::kMaxSheetCodeLength));
    if (layer.CreateField(&sheet_field) != OGRERR_NONE) {
      why = "cannot add the field " + options_.field + ": " + GdalMessage();
      return false;
    }
    return true;
  }

  // Writes the sheet's features from `in` to `out`; the count, or -1 with
  // the reason (or a stop).
  std::int64_t Write(OGRLayer& in, OGRLayer& out, GDALDataset& dataset, const SplitSheet& target,
                     const StopFlag& stop, std::atomic<std::int64_t>& written, std::string& why) const {
    const frame::Sheet& sheet = target.sheet;
    const std::unique_ptr<OGRPolygon> neatline = Neatline(target, why);
    if (!neatline) return -1;
    OGREnvelope box;
    neatline->getEnvelope(&box);
    // The neatline's box is widened by four tolerances, 0.4 mm in a layer in metres, so that a
    // feature right on an edge is not lost to rounding. The filter only narrows the reading; the
    // membership test below decides.
    const double pad = 4 * tolerance_;
    // Replaces the filter left by the thread's previous sheet, as one input layer serves many
    // sheets in turn.
    in.SetSpatialFilterRect(box.MinX - pad, box.MinY - pad, box.MaxX + pad, box.MaxY + pad);
    in.ResetReading();
    const ToCgcs2000 to_degrees(in.GetSpatialRef(), file_);
    // Must equal the cover options of SplitLayer's first pass. If they differed, a sheet could be
    // listed for a feature that is then not found on it.
    const CoverOptions cover{options_.scale, options_.standard, false};
    const std::string code = target.code;
    const OGRFeatureDefn& out_definition = *out.GetLayerDefn();
    const int sheet_field = out_definition.GetFieldIndex(options_.field.c_str());
    std::vector<int> map(static_cast<std::size_t>(in_definition_.GetFieldCount()));
    // Source field i goes to output field i. The sheet field has no source and is set separately.
    for (int i = 0; i < in_definition_.GetFieldCount(); ++i) map[static_cast<std::size_t>(i)] = i;
    const bool transactions = dataset.TestCapability(ODsCTransactions) != 0;
    bool in_transaction = false;
    std::int64_t count = 0;
    for (auto& feature : in) {
      // A stop returns -1 with no reason in `why`; the callers ask the flag first, so it is not
      // taken for a failure.
      if (stop()) return -1;
      const OGRGeometry* geometry = feature->GetGeometryRef();
      if (geometry == nullptr || geometry->IsEmpty()) continue;
      bool member = false;
      if (target.plane) {
        try {
          member = PlaneBoundary::FromGeometry(*geometry).Meets(*target.plane, false);
        } catch (const ShapeError&) {
          // A geometry that PlaneBoundary refuses belongs to no sheet, as in the first pass, and
          // does not fail the sheet.
          continue;
        }
      } else {
        // Apply changes coordinates in place, so it works on a copy; the original is still needed
        // for the cut in the layer's CRS.
        std::unique_ptr<OGRGeometry> degrees(geometry->clone());
        if (!to_degrees.Apply(*degrees)) continue;
        try {
          SheetsOf(*degrees, cover, [&](const frame::Sheet& s) {
            if (s == sheet) member = true;
            // Relies on the sheets arriving by column, then row, and stops once the wanted one is
            // found or passed. For column 5, row 3: (5, 2) goes on, (5, 3) makes it a member, and
            // (5, 4) or (6, 1) ends the walk without a match.
            return !member && (s.column < sheet.column || (s.column == sheet.column && s.row < sheet.row));
          });
        } catch (const ShapeError&) {
          continue;
        }
      }
      if (!member) continue;
      std::unique_ptr<OGRGeometry> piece;
      const int dimension = geometry->getDimension();
      // Points cannot be cut, so they are copied whole to each sheet they belong to.
      if (options_.cut && dimension > 0) {
        piece = PartsOfDimension(std::unique_ptr<OGRGeometry>(geometry->Intersection(neatline.get())), dimension,
                                 out_type_);
        // A member may still have nothing to write here, such as a polygon that only touches the
        // neatline. The sheet's count can therefore be 0.
        if (!piece) continue;
      } else {
        piece.reset(OGRGeometryFactory::forceTo(geometry->clone(), out_type_));
      }
      // Begun at the first feature that is really written, so a sheet without features opens no
      // transaction.
      if (transactions && !in_transaction) {
        if (dataset.StartTransaction() != OGRERR_NONE) {
          why = "cannot write: " + GdalMessage();
          return -1;
        }
        in_transaction = true;
      }
      OGRFeature copy(const_cast<OGRFeatureDefn*>(&out_definition));
      copy.SetFrom(feature.get(), map.data(), TRUE);
      copy.SetField(sheet_field, code.c_str());
      // Replaces the uncut geometry that SetFrom copied along, and hands the piece over to the
      // feature.
      copy.SetGeometryDirectly(piece.release());
      if (out.CreateFeature(&copy) != OGRERR_NONE) {
        why = "cannot write feature " + std::to_string(feature->GetFID()) + ": " + GdalMessage();
        return -1;
      }
      ++count;
      // Shared by all threads for the progress report. It is not taken back when the sheet later
      // fails or is dropped, so it can exceed what ends up in the files.
      ++written;
      if (in_transaction && count % kFeaturesPerTransaction == 0) {
        if (dataset.CommitTransaction() != OGRERR_NONE) {
          why = "cannot write: " + GdalMessage();
          return -1;
        }
        in_transaction = false;
      }
    }
    // Commits the rest: with 45000 features the loop has committed 40000, and the last 5000 go
    // here.
    if (in_transaction && dataset.CommitTransaction() != OGRERR_NONE) {
      why = "cannot write: " + GdalMessage();
      return -1;
    }
    return count;
  }

  OGRwkbGeometryType OutType() const { return out_type_; }
  const OGRSpatialReference& Crs() const { return crs_; }

 private:
  std::string file_;
  // A reference, as is in_definition_ below: neither is copied.
  const SplitOptions& options_;
  OGRSpatialReference crs_;
  OGRwkbGeometryType out_type_;
  const OGRFeatureDefn& in_definition_;
  std::unique_ptr<OGRCoordinateTransformation> to_layer_;
  // In the layer's units; the constructor replaces this default.
  double tolerance_ = 0.001;
};

// The index: one neatline per sheet in CGCS2000 (a plane sheet's rectangle
// in `plane_crs`) with its features; its location is its layer (`by_layer`)
// or its file.
IndexRowFill SplitIndexRows(const std::vector<SplitSheet>& sheets, bool by_layer) {
  // The sheets are captured by reference, and the rows point into them, so the vector must stay
  // alive and unchanged while the index is written.
  return [&sheets, by_layer](std::size_t i, OGRFeature& feature) {
    const SplitSheet& sheet = sheets[i];
    // A negative count marks a sheet file kept from before, whose features were not counted; it
    // becomes null so that it is not read as an empty sheet.
    if (sheet.features >= 0) {
      feature.SetField("features", static_cast<GIntBig>(sheet.features));
    } else {
      feature.SetFieldNull(feature.GetFieldIndex("features"));
    }
    return IndexRow{&sheet.sheet, sheet.plane ? &*sheet.plane : nullptr, &sheet.code,
                    by_layer ? sheet.layer : Utf8(sheet.file.filename())};
  };
}

const std::vector<IndexField> kIndexFields = {{"features", OFTInteger64}};

std::string Extension(GDALDriver& driver) {
  const char* extension = driver.GetMetadataItem(GDAL_DMD_EXTENSION);
  // The list of extensions is the fallback when the single one is absent or empty. It is separated
  // by spaces, and the first entry counts: "geojson json" gives ".geojson".
  if (extension == nullptr || *extension == '\0') extension = driver.GetMetadataItem(GDAL_DMD_EXTENSIONS);
  if (extension == nullptr || *extension == '\0') return {};
  const std::string text(extension);
  return "." + text.substr(0, text.find(' '));
}

}  // namespace

// Settings and existing output are checked before the first file is created. After that the two
// modes differ: with one file per sheet a failure is counted and told to the observer while the
// others go on, but in a GeoPackage of layers one failure gives up the whole output and throws.
SplitSummary SplitLayer(const fs::path& input, const SplitOptions& options, ClipObserver* observer) {
  const QuietGdalErrors quiet;
  RegisterOgrDrivers();
  CheckCoverScale(options.scale, options.standard);
  if (options.field.empty()) throw ShapeError("The sheet field needs a name");
  const std::string file = Utf8(input);
  std::error_code error;
  // With one layer per sheet the driver is GPKG whatever format was asked for.
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(options.layers ? "GPKG" : options.format.c_str());
  if (driver == nullptr || driver->GetMetadataItem(GDAL_DCAP_VECTOR) == nullptr ||
      driver->GetMetadataItem(GDAL_DCAP_CREATE) == nullptr) {
    throw ShapeError("GDAL has no driver " + options.format + " that writes vector layers (ogrinfo --formats lists them)");
  }
  const std::string extension = Extension(*driver);
  if (extension.empty()) throw ShapeError("The " + options.format + " driver names no file extension");
  const OutputFormat format{driver->GetDescription(), extension};
  if (options.layers) {
    const fs::path folder = options.output.parent_path().empty() ? fs::path(".") : options.output.parent_path();
    if (!fs::is_directory(folder, error)) throw ShapeError("There is no folder " + Utf8(folder));
    if (!EqualsIgnoringAsciiCase(Utf8(options.output.extension()), ".gpkg")) {
      throw ShapeError("With one layer per sheet the output is a GeoPackage: its name ends in .gpkg (" +
                       Utf8(options.output) + ")");
    }
    if (options.skip_existing) {
      throw ShapeError("A GeoPackage of one layer per sheet is written whole: it cannot be resumed");
    }
    if (fs::exists(options.output, error) && !options.overwrite) {
      throw ShapeError(Utf8(options.output) + " is already there: --overwrite replaces it");
    }
  } else if (!fs::is_directory(options.output, error)) {
    throw ShapeError("There is no folder " + Utf8(options.output) + " (create it first)");
  }

  // Stays open to the end of the function, since the layer, its definition and the splitter refer
  // to it.
  Input first = OpenInput(file, options.choice);
  OGRLayer& layer = *first.layer;
  const std::string shown = file + ", layer " + layer.GetName();
  const OGRFeatureDefn& definition = *layer.GetLayerDefn();
  if (layer.GetGeomType() == wkbNone || definition.GetGeomFieldCount() == 0) {
    throw ShapeError(shown + ": the layer has no geometry");
  }
  // Compared without regard to case, because some formats, SQLite and with it GeoPackage among
  // them, treat "Sheet" and "SHEET" as the same column.
  for (int i = 0; i < definition.GetFieldCount(); ++i) {
    if (EqualsIgnoringAsciiCase(definition.GetFieldDefn(i)->GetNameRef(), options.field)) {
      throw ShapeError(shown + " already has a field " + definition.GetFieldDefn(i)->GetNameRef() +
                       ": choose another name for the sheet field");
    }
  }
  const ToCgcs2000 to_degrees(layer.GetSpatialRef(), shown);
  if (options.plane) {
    if (layer.GetSpatialRef()->IsProjected() == 0) {
      throw ShapeError(shown + ": plane sheets need a layer in a plane CRS (a Gauss-Krueger zone, metres); its CRS "
                       "is not projected");
    }
    if (options.basic_numbers && options.plane->shape != frame::PlaneShape::Square) {
      throw ShapeError("Basic numbers name square sheets only");
    }
  }
  // Handed to each pending output and to the index, as the files that must not be written over.
  const std::vector<fs::path> inputs = FilesOfInput(*first.dataset, input);
  const OGRwkbGeometryType in_type = wkbFlatten(layer.GetGeomType());
  // Cutting can break one polygon or line into several pieces, so polygons become multipolygons
  // and lines multilines. Points, collections and layers of unknown type keep their type, as does
  // everything when nothing is cut.
  const OGRwkbGeometryType out_type =
      options.cut && in_type != wkbPoint && in_type != wkbUnknown && !OGR_GT_IsSubClassOf(in_type, wkbGeometryCollection)
          ? OGR_GT_GetCollection(in_type)
          : in_type;

  StopFlag stop;
  stop.observer = observer;
  SplitSummary summary;
  // The sheets of every feature.
  std::vector<std::uint64_t> keys;
  std::vector<std::pair<std::int64_t, std::int64_t>> plane_keys;  // (-x, y): north first, then west to east
  // Without forcing a count, GDAL may answer -1 for unknown, which the report below turns into 0.
  const std::int64_t total = layer.GetFeatureCount(FALSE);
  const CoverOptions cover{options.scale, options.standard, false};
  for (auto& feature : layer) {
    ++summary.features_read;
    if (summary.features_read % 1000 == 0 && observer != nullptr &&
        !observer->Report(summary.features_read, std::max<std::int64_t>(total, 0), -1)) {
      stop.stop = true;
    }
    if (stop()) {
      summary.stopped = true;
      return summary;
    }
    const OGRGeometry* geometry = feature->GetGeometryRef();
    bool any = false;
    if (options.plane && geometry != nullptr && !geometry->IsEmpty()) {
      try {
        auto boundary = std::make_shared<const PlaneBoundary>(PlaneBoundary::FromGeometry(*geometry));
        PlaneCoverCursor cursor(boundary, *options.plane, options.scale, false);
        while (const std::optional<frame::PlaneSheet> sheet = cursor.Next()) {
          // Negated so that an ascending sort puts the north first: x values 5 and 3 are stored as
          // -5 and -3. The sign is turned back when the sheets are made.
          plane_keys.emplace_back(-sheet->x, sheet->y);
          any = true;
        }
      } catch (const ShapeError&) {
      }
    } else if (geometry != nullptr && !geometry->IsEmpty()) {
      std::unique_ptr<OGRGeometry> degrees(geometry->clone());
      if (to_degrees.Apply(*degrees)) {
        try {
          SheetsOf(*degrees, cover, [&](const frame::Sheet& sheet) {
            keys.push_back(Key(sheet.column, sheet.row));
            any = true;
            return true;
          });
        } catch (const ShapeError&) {
        }
      }
    }
    // Counts features with no geometry as well as those outside the series or refused by the
    // cover.
    if (!any) ++summary.features_without_sheet;
    // Features often share sheets, so past 4194304 keys the repeats are dropped during the pass
    // instead of piling up until the end.
    if (keys.size() > (std::size_t{1} << 22)) {
      std::sort(keys.begin(), keys.end());
      keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    }
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::sort(plane_keys.begin(), plane_keys.end());
  plane_keys.erase(std::unique(plane_keys.begin(), plane_keys.end()), plane_keys.end());
  if (options.plane ? plane_keys.empty() : keys.empty()) {
    throw ShapeError(shown + (options.plane ? std::string(": no feature lies on a plane sheet")
                                            : std::string(": no feature lies in the series (0 to 180 degrees east, 0 to 88 north)")));
  }
  std::vector<SplitSheet> sheets(options.plane ? plane_keys.size() : keys.size());
  std::int64_t existing = 0;
  std::string first_existing;
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    SplitSheet& s = sheets[i];
    if (options.plane) {
      // Undoes the negation of the first pass.
      s.plane = frame::PlaneSheet{options.plane->shape, options.scale, -plane_keys[i].first, plane_keys[i].second};
      s.code = options.basic_numbers ? frame::PlaneBasicNumber(*options.plane, *s.plane)
                                     : frame::PlaneSheetNumber(*options.plane, *s.plane);
    } else {
      // The reverse of Key: 12884901893 shifted right by 32 bits gives column 3, and its lower 32
      // bits give row 5.
      s.sheet = frame::Sheet{options.standard, options.scale, static_cast<std::int32_t>(keys[i] >> 32),
                             static_cast<std::int32_t>(keys[i] & 0xFFFFFFFFu)};
      s.code = frame::SheetCode(s.sheet);
    }
    if (options.layers) {
      s.file = options.output;
      s.layer = s.code;
    } else {
      s.file = options.output / (s.code + extension);
      s.layer = layer.GetName();
      // A Shapefile sheet is there when any of its files is (its .dbf
      // alone too, which the new sheet would replace).
      for (const char* side : {"", ".shx", ".dbf", ".prj", ".cpg"}) {
        fs::path part = s.file;
        if (*side != '\0') part.replace_extension(side);
        if (fs::exists(part, error)) {
          // Counts sheets, not files: the break leaves the side files after the first hit, whose
          // name is kept for the message.
          if (existing++ == 0) first_existing = Utf8(part);
          break;
        }
        // The empty entry, the sheet's own file, comes first, and for other formats it is the only
        // one tested.
        if (format.driver != "ESRI Shapefile") break;
      }
    }
  }
  // Looked for only when no sheet file was found, since one existing file is enough to refuse the
  // run.
  if (!options.layers && options.index && existing == 0 && fs::exists(options.output / kIndexName, error)) {
    existing = 1;
    first_existing = Utf8(options.output / kIndexName);
  }
  if (existing > 0 && !options.skip_existing && !options.overwrite) {
    // Names the first and counts the rest: with 3 found, the text says "and 2 more files are".
    throw ShapeError(first_existing + (existing > 1 ? " and " + std::to_string(existing - 1) + " more files are"
                                                    : std::string(" is")) +
                     " already there: --skip-existing keeps them and writes the rest, --overwrite replaces them");
  }
  summary.candidates = static_cast<std::int64_t>(sheets.size());
  const Splitter splitter(file, options, *layer.GetSpatialRef(), out_type, definition);

  using Outcome = SheetOutcome;
  // Starting from Stopped, a sheet that no thread ever takes is tallied as stopped. Each thread
  // writes only the entries of its own sheets, so no lock is needed.
  std::vector<Outcome> outcomes(sheets.size(), Outcome::Stopped);
  std::atomic<std::size_t> next{0};
  std::atomic<std::int64_t> done{0}, written{0};
  std::mutex mutex;
  std::vector<std::pair<std::string, std::string>> failures;
  CPLStringList layer_options = LayerCreationOptions(format);

  const auto poll = [&] {
    std::vector<std::pair<std::string, std::string>> told;
    {
      const std::lock_guard lock(mutex);
      // Swapped out under the lock and told after it is released, so a slow observer does not hold
      // up the workers. The observer's Failed and Report are called from the calling thread alone.
      told.swap(failures);
    }
    if (observer == nullptr) return;
    for (const auto& [code, why] : told) observer->Failed(code, why);
    if (!observer->Report(done.load(), static_cast<std::int64_t>(sheets.size()), written.load())) stop.stop = true;
  };

  if (options.layers) {
    // One GeoPackage, written by one thread.
    PendingLayerFile pending(options.output, OutputFormat{"GPKG", ".gpkg"}, inputs);
    // Set by the worker and read only after RunPolling has joined it.
    std::string failure;
    const auto work = [&] {
      const QuietGdalErrors quiet_thread;
      try {
        Input in = OpenInput(file, options.choice);
        DatasetPtr dataset(driver->Create(Utf8(pending.TemporaryPath()).c_str(), 0, 0, 0, GDT_Unknown, nullptr));
        if (!dataset) throw ShapeError("Cannot create " + Utf8(options.output) + ": " + GdalMessage());
        for (std::size_t i = 0; i < sheets.size() && !stop(); ++i) {
          std::string why;
          OGRLayer* out = dataset->CreateLayer(sheets[i].code.c_str(), const_cast<OGRSpatialReference*>(&splitter.Crs()), out_type, layer_options.List());
          if (out == nullptr || !splitter.AddFields(*out, why)) {
            throw ShapeError("sheet " + sheets[i].code + ": " + (why.empty() ? GdalMessage() : why));
          }
          const std::int64_t count = splitter.Write(*in.layer, *out, *dataset, sheets[i], stop, written, why);
          // Either a stop or an error; only the error has a reason to throw.
          if (count < 0) {
            if (stop()) break;
            throw ShapeError("sheet " + sheets[i].code + ": " + why);
          }
          sheets[i].features = count;
          outcomes[i] = Outcome::Written;
          ++done;
        }
        // Goes into the same dataset, so it must be written before that closes at the end of the
        // try block.
        if (!stop() && options.index) {
          WriteIndexLayer(*dataset, options.output, options.plane ? &splitter.Crs() : nullptr, kIndexFields,
                          sheets.size(), SplitIndexRows(sheets, true));
        }
      } catch (const ShapeError& e) {
        // The text is carried over to the calling thread, because an exception that leaves a
        // std::thread's function ends the program.
        const std::lock_guard lock(mutex);
        failure = e.what();
        stop.stop = true;
      }
    };
    RunPolling(1, work, poll);
    // Before the stop test: a failure sets the stop flag too and would otherwise pass for a
    // cancel.
    if (!failure.empty()) throw ShapeError(failure);
    if (stop()) {
      summary.stopped = true;
      return summary;
    }
    pending.Commit();
    // Each candidate counts as written here, since a sheet without features still has its layer,
    // with a count of 0. With separate files such a sheet gets no file.
    summary.written = static_cast<std::int64_t>(sheets.size());
    summary.sheets = sheets;
    if (options.index) summary.index = options.output;
    return summary;
  }

  const auto work = [&] {
    const QuietGdalErrors quiet_thread;
    std::optional<Input> in;
    // If the input cannot be opened, the thread still takes sheets, and each one it takes fails
    // with this reason unless its file is already there and kept.
    std::string open_error;
    try {
      in = OpenInput(file, options.choice);
    } catch (const ShapeError& e) {
      open_error = e.what();
    }
    // The flag is asked before a number is drawn, so a stopped run takes no further sheet. next++
    // hands each index to one thread only.
    for (std::size_t i; !stop() && (i = next++) < sheets.size();) {
      SplitSheet& sheet = sheets[i];
      std::string why = open_error;
      Outcome outcome = Outcome::Failed;
      std::error_code exists_error;
      if (options.skip_existing && fs::exists(sheet.file, exists_error)) {
        // -1 for not counted, which the index shows as null.
        sheet.features = -1;
        sheet.skipped = true;
        outcome = Outcome::Skipped;
      } else if (in) {
        try {
          PendingLayerFile pending(sheet.file, format, inputs);
          // Outside the block, because the count is needed after the dataset has closed; the file
          // is read back and renamed only then.
          std::int64_t count = -1;
          {
            DatasetPtr dataset(driver->Create(Utf8(pending.TemporaryPath()).c_str(), 0, 0, 0, GDT_Unknown, nullptr));
            if (!dataset) throw ShapeError("cannot create its file: " + GdalMessage());
            OGRLayer* out = dataset->CreateLayer(sheet.layer.c_str(), const_cast<OGRSpatialReference*>(&splitter.Crs()), out_type, layer_options.List());
            if (out == nullptr) throw ShapeError("cannot create its layer: " + GdalMessage());
            if (!splitter.AddFields(*out, why)) throw ShapeError(why);
            count = splitter.Write(*in->layer, *out, *dataset, sheet, stop, written, why);
          }
          // Asked before the count, since a stop makes Write return -1 too. A sheet finished just
          // as the stop came is dropped as well.
          if (stop()) {
            outcome = Outcome::Stopped;
          } else if (count < 0) {
            throw ShapeError(why);
          } else if (count == 0) {
            // Returns without a Commit, so no file appears for a sheet with nothing on it.
            outcome = Outcome::Empty;
          } else if (const auto problem = WrittenLayerProblem(pending.TemporaryPath(), format.driver, count,
                                                              "features")) {
            throw ShapeError(*problem);
          } else {
            pending.Commit();
            sheet.features = count;
            outcome = Outcome::Written;
          }
        } catch (const ShapeError& e) {
          why = e.what();
          outcome = Outcome::Failed;
        }
      }
      outcomes[i] = outcome;
      if (outcome == Outcome::Failed) {
        const std::lock_guard lock(mutex);
        failures.emplace_back(sheet.code, why);
      }
      // Failed, empty and skipped sheets count as done, so that the progress reaches the total.
      if (outcome != Outcome::Stopped) ++done;
    }
  };
  // At least one thread and no more than there are sheets: 8 jobs for 3 sheets make 3 threads. All
  // are joined on return, so the outcomes can be read without a lock.
  RunPolling(std::max(1, std::min<int>(Threads(options.jobs), static_cast<int>(sheets.size()))), work, poll);
  TallyOutcomes(outcomes, sheets, summary);
  // Also covers a stop asked for after the last sheet was finished, which leaves no outcome as
  // Stopped.
  if (stop()) summary.stopped = true;
  if (summary.stopped || !options.index || summary.sheets.empty()) return summary;
  const fs::path index = options.output / kIndexName;
  // Lists the sheets written and those kept from before, in sheet order and not in the order the
  // threads finished.
  WriteIndexFile(index, inputs, options.plane ? &splitter.Crs() : nullptr, kIndexFields, summary.sheets.size(),
                 SplitIndexRows(summary.sheets, false));
  summary.index = index;
  return summary;
}

}  // namespace layers
