// Layers of plane sheets (plane_layer.h).
#include "layers/plane_layer.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <cpl_error.h>
#include <ogr_api.h>
#include <ogr_feature.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>

#include "layers/exact_division.h"
#include "layers/feature_reader.h"
#include "layers/gis_export.h"
#include "layers/ogr_support.h"
#include "layers/sheet_writer.h"

namespace layers {

namespace fs = std::filesystem;

namespace {

struct PreparedDeleter {
  void operator()(OGRPreparedGeometryH p) const { OGRDestroyPreparedGeometry(p); }
};
using PreparedPtr = std::unique_ptr<std::remove_pointer_t<OGRPreparedGeometryH>, PreparedDeleter>;

// Reads every vertex by the rule, in place, as whole millimetres; false for
// one that is not finite or lies beyond the plane domain.
bool SnapVertices(OGRGeometry& geometry) {
  const auto snap = [](double& v) {
    std::int64_t mm = 0;
    if (!frame::MetresToMillimetres(v, mm)) return false;
    v = static_cast<double>(mm);
    return true;
  };
  switch (wkbFlatten(geometry.getGeometryType())) {
    case wkbPoint: {
      auto& point = static_cast<OGRPoint&>(geometry);
      if (point.IsEmpty()) return true;  // setting a coordinate would make it a point
      double x = point.getX(), y = point.getY();
      if (!snap(x) || !snap(y)) return false;
      point.setX(x);
      point.setY(y);
      return true;
    }
    case wkbLineString:
    case wkbLinearRing: {
      auto& curve = static_cast<OGRSimpleCurve&>(geometry);
      for (int i = 0; i < curve.getNumPoints(); ++i) {
        double x = curve.getX(i), y = curve.getY(i);
        if (!snap(x) || !snap(y)) return false;
        curve.setPoint(i, x, y);
      }
      return true;
    }
    case wkbPolygon: {
      auto& polygon = static_cast<OGRPolygon&>(geometry);
      for (OGRLinearRing* ring : polygon) {
        if (!SnapVertices(*ring)) return false;
      }
      return true;
    }
    case wkbMultiPoint:
    case wkbMultiLineString:
    case wkbMultiPolygon:
    case wkbGeometryCollection: {
      auto& collection = static_cast<OGRGeometryCollection&>(geometry);
      for (int i = 0; i < collection.getNumGeometries(); ++i) {
        if (!SnapVertices(*collection.getGeometryRef(i))) return false;
      }
      return true;
    }
    default:
      return false;
  }
}

// The sheet as a polygon in mm, easting first.
std::unique_ptr<OGRPolygon> SheetPolygon(const frame::PlaneSheet& sheet) {
  auto ring = std::make_unique<OGRLinearRing>();
  const auto x0 = static_cast<double>(sheet.YMin()), x1 = static_cast<double>(sheet.YMax());
  const auto y0 = static_cast<double>(sheet.XMin()), y1 = static_cast<double>(sheet.XMax());
  ring->setNumPoints(5);
  ring->setPoint(0, x0, y0);
  ring->setPoint(1, x1, y0);
  ring->setPoint(2, x1, y1);
  ring->setPoint(3, x0, y1);
  ring->setPoint(4, x0, y0);
  auto polygon = std::make_unique<OGRPolygon>();
  polygon->addRingDirectly(ring.release());
  return polygon;
}

}  // namespace

struct PlaneBoundary::Parts {
  struct Part {
    std::unique_ptr<OGRGeometry> geometry;
    PreparedPtr prepared;
    OGREnvelope envelope;
    bool area = false;
  };
  std::vector<Part> parts;
  std::vector<std::pair<std::int64_t, std::int64_t>> points;  // (x north, y east) mm
  // Every edge of the polygons' rings and the lines, and every point as an
  // edge of no length, in mm (x north, y east), by their north end from the
  // north: what the cover's rows take in as they go south. An edge whose
  // ends are not whole millimetres (a node GEOS made where a ring crossed
  // itself) is kept as the whole-millimetre box about it, and the
  // boundary is then not exact: its sheets near edges go to Meets.
  enum class Kind : std::uint8_t { Ring, Line, Point };
  struct Edge {
    std::int64_t ax = 0, ay = 0, bx = 0, by = 0;  // for an inexact edge its box: ax <= bx, ay <= by
    double fax = 0, fbx = 0;                      // an inexact edge's own x at its ends
    std::int32_t polygon = -1;                    // the part of a ring's edge
    Kind kind = Kind::Ring;
    bool exact = true;
    std::int64_t South() const { return std::min(ax, bx); }
    std::int64_t North() const { return std::max(ax, bx); }
  };
  std::vector<Edge> edges;
  bool exact = true;
};

PlaneBoundary::PlaneBoundary() : parts_(std::make_unique<Parts>()) {}
PlaneBoundary::~PlaneBoundary() = default;
PlaneBoundary::PlaneBoundary(PlaneBoundary&&) noexcept = default;
PlaneBoundary& PlaneBoundary::operator=(PlaneBoundary&&) noexcept = default;

bool PlaneBoundary::Empty() const { return parts_->parts.empty() && parts_->points.empty(); }

void PlaneBoundary::Add(const OGRGeometry& geometry, std::string_view shown) {
  std::unique_ptr<OGRGeometry> linear(geometry.getLinearGeometry());
  if (!linear) throw ShapeError(std::string(shown) + ": the geometry cannot be made linear: " + GdalMessage());
  linear->flattenTo2D();
  if (!SnapVertices(*linear)) {
    throw ShapeError(std::string(shown) + ": a vertex is not finite or lies beyond the plane domain (+-" +
                     std::to_string(frame::kPlaneLimit / 1000) + " m)");
  }
  // Splits into polygons, lines and points.
  std::vector<const OGRGeometry*> stack{linear.get()};
  std::vector<std::unique_ptr<OGRGeometry>> valid_parts;
  while (!stack.empty()) {
    const OGRGeometry* g = stack.back();
    stack.pop_back();
    if (g->IsEmpty()) continue;
    switch (wkbFlatten(g->getGeometryType())) {
      case wkbPoint: {
        const auto* p = static_cast<const OGRPoint*>(g);
        parts_->points.emplace_back(static_cast<std::int64_t>(p->getY()), static_cast<std::int64_t>(p->getX()));
        break;
      }
      case wkbLineString: {
        Parts::Part part;
        part.geometry.reset(g->clone());
        parts_->parts.push_back(std::move(part));
        break;
      }
      case wkbPolygon: {
        std::unique_ptr<OGRGeometry> valid(g->IsValid() ? g->clone() : g->MakeValid());
        if (!valid) throw ShapeError(std::string(shown) + ": a polygon cannot be made valid: " + GdalMessage());
        const OGRwkbGeometryType type = wkbFlatten(valid->getGeometryType());
        if (type == wkbPolygon) {
          Parts::Part part;
          part.geometry = std::move(valid);
          part.area = true;
          parts_->parts.push_back(std::move(part));
        } else if (type == wkbMultiPolygon || type == wkbGeometryCollection) {
          // Only the parts with area of what GEOS made (a spike's line is dropped).
          const auto* collection = static_cast<const OGRGeometryCollection*>(valid.get());
          for (int i = 0; i < collection->getNumGeometries(); ++i) {
            const OGRGeometry* piece = collection->getGeometryRef(i);
            const OGRwkbGeometryType t = wkbFlatten(piece->getGeometryType());
            if (t == wkbPolygon || t == wkbMultiPolygon) stack.push_back(piece);
          }
          valid_parts.push_back(std::move(valid));
        }
        break;
      }
      default: {
        if (OGR_GT_IsSubClassOf(g->getGeometryType(), wkbGeometryCollection)) {
          const auto* collection = static_cast<const OGRGeometryCollection*>(g);
          for (int i = 0; i < collection->getNumGeometries(); ++i) stack.push_back(collection->getGeometryRef(i));
        }
        break;
      }
    }
  }
}

void PlaneBoundary::Finish(std::string_view shown) {
  if (Empty()) throw ShapeError(std::string(shown) + ": the geometry is empty");
  bool first = true;
  const auto extend = [&](std::int64_t x0, std::int64_t x1, std::int64_t y0, std::int64_t y1) {
    if (first) {
      x_min_ = x0, x_max_ = x1, y_min_ = y0, y_max_ = y1;
      first = false;
    } else {
      x_min_ = std::min(x_min_, x0), x_max_ = std::max(x_max_, x1);
      y_min_ = std::min(y_min_, y0), y_max_ = std::max(y_max_, y1);
    }
  };
  for (Parts::Part& part : parts_->parts) {
    part.geometry->getEnvelope(&part.envelope);
    part.prepared.reset(OGRCreatePreparedGeometry(OGRGeometry::ToHandle(part.geometry.get())));
    extend(static_cast<std::int64_t>(part.envelope.MinY), static_cast<std::int64_t>(part.envelope.MaxY),
           static_cast<std::int64_t>(part.envelope.MinX), static_cast<std::int64_t>(part.envelope.MaxX));
  }
  for (const auto& [x, y] : parts_->points) extend(x, x, y, y);

  std::vector<Parts::Edge>& edges = parts_->edges;
  edges.clear();
  parts_->exact = true;
  const auto add_curve = [&](const OGRSimpleCurve& curve, std::int32_t polygon, Parts::Kind kind) {
    const int n = curve.getNumPoints();
    bool length = false;
    const int count = n == 1 ? 1 : n - 1;  // a ring's last point is its first
    for (int i = 0; i < count; ++i) {
      const int j = n == 1 ? 0 : i + 1;
      // (x north, y east) of both ends
      const double ax = curve.getY(i), ay = curve.getX(i), bx = curve.getY(j), by = curve.getX(j);
      Parts::Edge edge;
      edge.polygon = polygon;
      edge.kind = kind;
      if (std::trunc(ax) == ax && std::trunc(ay) == ay && std::trunc(bx) == bx && std::trunc(by) == by) {
        edge.ax = static_cast<std::int64_t>(ax), edge.ay = static_cast<std::int64_t>(ay);
        edge.bx = static_cast<std::int64_t>(bx), edge.by = static_cast<std::int64_t>(by);
      } else {
        edge.exact = false;
        parts_->exact = false;
        edge.ax = static_cast<std::int64_t>(std::floor(std::min(ax, bx)));
        edge.bx = static_cast<std::int64_t>(std::ceil(std::max(ax, bx)));
        edge.ay = static_cast<std::int64_t>(std::floor(std::min(ay, by)));
        edge.by = static_cast<std::int64_t>(std::ceil(std::max(ay, by)));
        edge.fax = ax, edge.fbx = bx;
      }
      length = length || ax != bx || ay != by;
      edges.push_back(edge);
    }
    // A line of no length: what its interior is, is left to GEOS.
    if (kind == Parts::Kind::Line && !length) parts_->exact = false;
  };
  for (std::size_t i = 0; i < parts_->parts.size(); ++i) {
    const OGRGeometry& geometry = *parts_->parts[i].geometry;
    if (parts_->parts[i].area) {
      for (const OGRLinearRing* ring : static_cast<const OGRPolygon&>(geometry)) {
        add_curve(*ring, static_cast<std::int32_t>(i), Parts::Kind::Ring);
      }
    } else {
      add_curve(static_cast<const OGRSimpleCurve&>(geometry), -1, Parts::Kind::Line);
    }
  }
  for (const auto& [x, y] : parts_->points) {
    Parts::Edge edge{x, y, x, y};
    edge.kind = Parts::Kind::Point;
    edges.push_back(edge);
  }
  std::sort(edges.begin(), edges.end(),
            [](const Parts::Edge& a, const Parts::Edge& b) { return a.North() > b.North(); });
}

PlaneBoundary PlaneBoundary::FromGeometry(const OGRGeometry& geometry, std::string_view shown) {
  const QuietGdalErrors quiet;
  PlaneBoundary boundary;
  boundary.Add(geometry, shown);
  boundary.Finish(shown);
  return boundary;
}

PlaneBoundary PlaneBoundary::FromWkt(std::string_view wkt) {
  const QuietGdalErrors quiet;
  const std::string text(wkt);
  OGRGeometry* raw = nullptr;
  if (OGRGeometryFactory::createFromWkt(text.c_str(), nullptr, &raw) != OGRERR_NONE || raw == nullptr) {
    throw ShapeError("Cannot read the geometry as WKT: " + text.substr(0, 60));
  }
  const std::unique_ptr<OGRGeometry> geometry(raw);
  return FromGeometry(*geometry);
}

PlaneBoundary PlaneBoundary::FromGeoJson(std::string_view json) {
  const QuietGdalErrors quiet;
  const std::string text(json);
  const std::unique_ptr<OGRGeometry> geometry(OGRGeometryFactory::createFromGeoJson(text.c_str()));
  if (!geometry) throw ShapeError("Cannot read the geometry as GeoJSON: " + text.substr(0, 60));
  return FromGeometry(*geometry);
}

bool PlaneBoundary::Meets(const frame::PlaneSheet& sheet, bool touching) const {
  for (const auto& [x, y] : parts_->points) {
    if (touching ? (x >= sheet.XMin() && x <= sheet.XMax() && y >= sheet.YMin() && y <= sheet.YMax())
                 : (x >= sheet.XMin() && x < sheet.XMax() && y >= sheet.YMin() && y < sheet.YMax())) {
      return true;
    }
  }
  std::unique_ptr<OGRPolygon> rectangle;
  const auto x0 = static_cast<double>(sheet.YMin()), x1 = static_cast<double>(sheet.YMax());
  const auto y0 = static_cast<double>(sheet.XMin()), y1 = static_cast<double>(sheet.XMax());
  for (const Parts::Part& part : parts_->parts) {
    const OGREnvelope& e = part.envelope;
    if (e.MaxX < x0 || e.MinX > x1 || e.MaxY < y0 || e.MinY > y1) continue;
    if (!rectangle) rectangle = SheetPolygon(sheet);
    OGRGeometryH handle = OGRGeometry::ToHandle(rectangle.get());
    if (!OGRPreparedGeometryIntersects(part.prepared.get(), handle)) continue;
    if (touching) return true;
    if (part.area && OGRPreparedGeometryContains(part.prepared.get(), handle)) return true;
    if (!rectangle->Touches(part.geometry.get())) return true;
  }
  return false;
}

// ---- reading ----

std::unique_ptr<OGRCoordinateTransformation> PlaneTransformation(const OGRSpatialReference* source, int epsg,
                                                                 const std::string& shown, int* plane_epsg) {
  std::unique_ptr<OGRCoordinateTransformation> transform;
  if (epsg > 0) {
    OGRSpatialReference target;
    if (target.importFromEPSG(epsg) != OGRERR_NONE) {
      throw ShapeError("EPSG:" + std::to_string(epsg) + " is not a CRS PROJ knows: " + GdalMessage());
    }
    if (!target.IsProjected()) {
      throw ShapeError("EPSG:" + std::to_string(epsg) + " is not a plane (projected) CRS; the plane sheets need one "
                       "(EPSG:4527, ...)");
    }
    target.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    if (source != nullptr && !source->IsSame(&target)) {
      OGRSpatialReference from(*source);
      from.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
      transform.reset(OGRCreateCoordinateTransformation(&from, &target));
      if (!transform) {
        throw ShapeError(shown + ": its CRS cannot be transformed to EPSG:" + std::to_string(epsg) + ": " +
                         GdalMessage());
      }
    }
  } else if (source != nullptr) {
    if (!source->IsProjected()) {
      throw ShapeError(shown + ": the layer's CRS is not a plane one; give the plane CRS (--crs EPSG:4527)");
    }
    const char* authority = source->GetAuthorityName(nullptr);
    const char* code = source->GetAuthorityCode(nullptr);
    if (plane_epsg != nullptr && authority != nullptr && code != nullptr &&
        EqualsIgnoringAsciiCase(authority, "EPSG")) {
      *plane_epsg = std::atoi(code);
    }
  }
  return transform;
}

namespace {

// The CRS of a layer's coordinates. GeoJSON without a "crs" member is taken
// by GDAL as WGS 84 degrees; a GeoJSON layer whose coordinates cannot be
// degrees (beyond +-180, +-90) was written in a plane CRS without naming it,
// and with a plane CRS given it is taken to be in that one.
const OGRSpatialReference* CoordinateCrs(GDALDataset& dataset, OGRLayer& layer, int epsg) {
  const OGRSpatialReference* crs = layer.GetSpatialRef();
  if (crs == nullptr || epsg <= 0 || !crs->IsGeographic()) return crs;
  GDALDriver* driver = dataset.GetDriver();
  if (driver == nullptr || !EqualsIgnoringAsciiCase(driver->GetDescription(), "GeoJSON")) return crs;
  OGREnvelope extent;
  if (layer.GetExtent(&extent, TRUE) != OGRERR_NONE) return crs;
  const bool degrees = std::fabs(extent.MinX) <= 180 && std::fabs(extent.MaxX) <= 180 &&
                       std::fabs(extent.MinY) <= 90 && std::fabs(extent.MaxY) <= 90;
  return degrees ? crs : nullptr;
}

PlaneBoundary ReadOpenedPlane(GDALDataset& dataset, const LayerChoice& choice, int epsg, const std::string& shown) {
  std::string where_shown;
  OGRLayer& layer = ChooseBoundaryLayer(dataset, choice, shown, where_shown);
  int plane_epsg = epsg;
  const std::unique_ptr<OGRCoordinateTransformation> transform =
      PlaneTransformation(CoordinateCrs(dataset, layer, epsg), epsg, where_shown, &plane_epsg);
  PlaneBoundary boundary;
  ReadBoundaryGeometries(layer, choice, where_shown, nullptr,
                         [&](std::unique_ptr<OGRGeometry> geometry, std::int64_t fid) {
                           const std::string feature_shown = where_shown + ": feature " + std::to_string(fid);
                           if (transform && geometry->transform(transform.get()) != OGRERR_NONE) {
                             throw ShapeError(feature_shown + " cannot be transformed to EPSG:" +
                                              std::to_string(epsg) + ": " + GdalMessage());
                           }
                           boundary.Add(*geometry, feature_shown);
                         });
  if (boundary.Empty()) ThrowEmptyBoundary(where_shown, choice);
  boundary.Finish(where_shown);
  boundary.SetEpsg(plane_epsg);
  return boundary;
}

}  // namespace

PlaneBoundary ReadPlaneBoundary(const fs::path& file, const LayerChoice& choice, int epsg) {
  return ReadLayerFile(file, [&](GDALDataset& dataset, const std::string& name) {
    return ReadOpenedPlane(dataset, choice, epsg, name);
  });
}

PlaneBoundary ReadPlaneBoundaryGeoJson(std::string_view text, const LayerChoice& choice, int epsg,
                                       std::string_view shown) {
  const QuietGdalErrors quiet;
  GeoJsonText layer(text, shown);
  return ReadOpenedPlane(layer.Dataset(), choice, epsg, std::string(shown));
}

// ---- the cover ----

PlaneCoverCursor::PlaneCoverCursor(std::shared_ptr<const PlaneBoundary> boundary,
                                   const frame::PlaneDivision& division, std::int32_t scale, bool touching)
    : boundary_(std::move(boundary)), touching_(touching) {
  if (!frame::IsPlaneScale(scale)) {
    throw ShapeError("1:" + std::to_string(scale) + " is not a plane sheet scale (5000, 2000, 1000, 500)");
  }
  if (boundary_ && !boundary_->Empty()) {
    // With touching, a side on a sheet edge brings in the sheet beyond it:
    // the box is widened by a millimetre. So does a point on the north or
    // east side of the box, whose sheet lies beyond it.
    const std::int64_t pad = touching ? 1 : 0;
    const std::int64_t far_pad = touching || !boundary_->parts_->points.empty() ? 1 : 0;
    grid_ = frame::PlaneSheetGrid(division, scale, boundary_->XMin() - pad, boundary_->XMax() + far_pad,
                                  boundary_->YMin() - pad, boundary_->YMax() + far_pad);
    frame::PlaneSheetSize(division.shape, scale, height_, width_);
    if (grid_.Count() > 0) {
      const frame::PlaneSheet north_west = grid_.At(1);
      north_x_ = north_west.XMin();
      west_y_ = north_west.YMin();
    }
  }
}

namespace {

// Sorts runs of columns and joins those that overlap or adjoin.
template <typename Run>
void JoinRuns(std::vector<Run>& runs) {
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.first < b.first; });
  std::size_t kept = 0;
  for (const Run& run : runs) {
    if (kept > 0 && run.first <= runs[kept - 1].last + 1) {
      runs[kept - 1].last = std::max(runs[kept - 1].last, run.last);
    } else {
      runs[kept++] = run;
    }
  }
  runs.resize(kept);
}

}  // namespace

// The row's south edge is x0, its north edge x1. An edge meets the closed
// rectangles of the columns over the y range of its piece within x0 <= x <=
// x1: the sheets near it, decided one by one. Every other sheet of the row
// meets no edge, line or point: it lies wholly inside a polygon or wholly
// outside all, and its south-west corner tells which, by the parity of each
// polygon's edges that cross the line x = x0 west of it (an edge counts when
// one end is above x0 and the other not). Such a crossing is never in the
// sheet's column, which would make the sheet a near one.
void PlaneCoverCursor::StartRow() {
  const std::int64_t row = done_ / grid_.Columns();
  const std::int64_t x0 = north_x_ - row * height_, x1 = x0 + height_;
  const std::int64_t columns = grid_.Columns();
  const std::vector<PlaneBoundary::Parts::Edge>& edges = boundary_->parts_->edges;
  while (next_edge_ < edges.size() && edges[next_edge_].North() >= x0) {
    active_.push_back(static_cast<std::uint32_t>(next_edge_++));
  }
  std::erase_if(active_, [&](std::uint32_t i) { return edges[i].South() > x1; });
  near_.clear();
  inside_.clear();
  crossings_.clear();
  // A y as num / den (den > 0) to a column of the grid.
  const auto column_floor = [&](Wide num, Wide den) {
    return FloorDiv(num - static_cast<Wide>(west_y_) * den, den * width_);
  };
  const auto column_ceil = [&](Wide num, Wide den) {
    return CeilDiv(num - static_cast<Wide>(west_y_) * den, den * width_);
  };
  const auto clip = [&](Wide c) { return static_cast<std::int64_t>(std::clamp<Wide>(c, -1, columns)); };
  for (const std::uint32_t i : active_) {
    const PlaneBoundary::Parts::Edge& e = edges[i];
    // The y at both ends of the piece in the row, as ratios.
    Wide num_low = 0, num_high = 0, den = 1;
    if (!e.exact) {
      num_low = e.ay;
      num_high = e.by;
      if (e.polygon >= 0 && (e.fax > static_cast<double>(x0)) != (e.fbx > static_cast<double>(x0))) {
        crossings_.emplace_back(e.polygon, clip(column_floor(e.ay, 1)));
      }
    } else if (e.ax == e.bx) {
      num_low = std::min(e.ay, e.by);
      num_high = std::max(e.ay, e.by);
    } else {
      Wide dx = static_cast<Wide>(e.bx) - e.ax, dy = static_cast<Wide>(e.by) - e.ay;
      const Wide ax = e.ax, ay = e.ay;
      if (dx < 0) dx = -dx, dy = -dy;
      den = dx;
      const Wide from = std::max<Wide>(x0, std::min(e.ax, e.bx)), to = std::min<Wide>(x1, std::max(e.ax, e.bx));
      // (dx > 0 after the sign change) y(t) = ay + (t - ax) * dy / dx
      const Wide at_from = ay * dx + (from - ax) * dy, at_to = ay * dx + (to - ax) * dy;
      num_low = std::min(at_from, at_to);
      num_high = std::max(at_from, at_to);
      if (e.polygon >= 0 && (e.ax > x0) != (e.bx > x0)) {
        crossings_.emplace_back(e.polygon, clip(column_floor(ay * dx + (x0 - ax) * dy, dx)));
      }
    }
    const std::int64_t first = std::max<std::int64_t>(0, clip(column_ceil(num_low, den) - 1));
    const std::int64_t last = std::min(columns - 1, clip(column_floor(num_high, den)));
    if (first <= last) near_.push_back(Run{first, last});
  }
  JoinRuns(near_);
  std::sort(crossings_.begin(), crossings_.end());
  for (std::size_t i = 0; i + 1 < crossings_.size(); i += 2) {
    // Each ring crosses the line an even number of times: the crossings of a
    // polygon pair up, and the columns after the first of a pair up to its
    // second are inside.
    const std::int64_t first = std::max<std::int64_t>(0, crossings_[i].second + 1);
    const std::int64_t last = std::min(columns - 1, crossings_[i + 1].second);
    if (first <= last) inside_.push_back(Run{first, last});
  }
  JoinRuns(inside_);
  near_at_ = inside_at_ = 0;
  row_started_ = true;
}

// A sheet near an edge of an exact boundary. Its closed rectangle meets an
// edge, line or point, so with `touching` it is in. Without, it is in when
// the interiors meet: a point in the sheet (south and west edges its own);
// an edge of a ring or a line through the open rectangle (beside any point
// of a polygon's edge lie points of its interior, and a line's ends are
// limits of its interior); or the sheet's centre inside a polygon (by the
// parity of its edges crossing the line through the centre west of it; a
// centre on an edge is caught before).
bool PlaneCoverCursor::NearMeets(const frame::PlaneSheet& sheet) const {
  if (touching_) return true;
  const std::vector<PlaneBoundary::Parts::Edge>& edges = boundary_->parts_->edges;
  const std::int64_t x0 = sheet.XMin(), x1 = sheet.XMax(), y0 = sheet.YMin(), y1 = sheet.YMax();
  // Doubled, the centre is whole.
  const Wide cx2 = static_cast<Wide>(x0) + x1, cy2 = static_cast<Wide>(y0) + y1;
  parity_.clear();
  for (const std::uint32_t i : active_) {
    const PlaneBoundary::Parts::Edge& e = edges[i];
    if (e.kind == PlaneBoundary::Parts::Kind::Point) {
      if (e.ax >= x0 && e.ax < x1 && e.ay >= y0 && e.ay < y1) return true;
      continue;
    }
    if (e.ax == e.bx) {
      if (e.ay == e.by) continue;  // no length
      if (e.ax > x0 && e.ax < x1 && std::max(e.ay, e.by) > y0 && std::min(e.ay, e.by) < y1) return true;
      continue;
    }
    Wide dx = static_cast<Wide>(e.bx) - e.ax, dy = static_cast<Wide>(e.by) - e.ay;
    const Wide ax = e.ax, ay = e.ay;
    if (dx < 0) dx = -dx, dy = -dy;
    // The piece with x0 < x < x1: its y between those at `from` and `to`
    // (ends excluded unless the piece is one y), times dx.
    const Wide from = std::max<Wide>(x0, std::min(e.ax, e.bx)), to = std::min<Wide>(x1, std::max(e.ax, e.bx));
    if (from < to) {
      const Wide at_from = ay * dx + (from - ax) * dy, at_to = ay * dx + (to - ax) * dy;
      const Wide low = std::min(at_from, at_to), high = std::max(at_from, at_to);
      const Wide y0_dx = static_cast<Wide>(y0) * dx, y1_dx = static_cast<Wide>(y1) * dx;
      if (low < high ? (high > y0_dx && low < y1_dx) : (low > y0_dx && low < y1_dx)) return true;
    }
    if (e.kind == PlaneBoundary::Parts::Kind::Ring && (2 * ax > cx2) != (2 * static_cast<Wide>(e.bx) > cx2)) {
      // 2y at the centre's x, times dx, west of the centre.
      if (2 * ay * dx + (cx2 - 2 * ax) * dy < cy2 * dx) parity_.push_back(e.polygon);
    }
  }
  std::sort(parity_.begin(), parity_.end());
  for (std::size_t i = 0; i < parity_.size();) {
    std::size_t j = i;
    while (j < parity_.size() && parity_[j] == parity_[i]) ++j;
    if ((j - i) % 2 == 1) return true;
    i = j;
  }
  return false;
}

std::optional<frame::PlaneSheet> PlaneCoverCursor::Next() {
  const std::int64_t columns = grid_.Columns();
  const bool exact = boundary_->parts_->exact;
  while (done_ < grid_.Count()) {
    if (!row_started_) StartRow();
    const std::int64_t column = done_ % columns;
    while (near_at_ < near_.size() && near_[near_at_].last < column) ++near_at_;
    while (inside_at_ < inside_.size() && inside_[inside_at_].last < column) ++inside_at_;
    const bool near = near_at_ < near_.size() && near_[near_at_].first <= column;
    const bool inside = inside_at_ < inside_.size() && inside_[inside_at_].first <= column;
    if (near || inside) {
      const frame::PlaneSheet sheet = grid_.At(++done_);
      if (done_ % columns == 0) row_started_ = false;
      if (!near || (exact ? NearMeets(sheet) : boundary_->Meets(sheet, touching_))) return sheet;
      continue;
    }
    // Outside every polygon and away from every edge up to the next run.
    std::int64_t next = columns;
    if (near_at_ < near_.size()) next = std::min(next, near_[near_at_].first);
    if (inside_at_ < inside_.size()) next = std::min(next, inside_[inside_at_].first);
    done_ += next - column;
    if (next == columns) row_started_ = false;
  }
  return std::nullopt;
}

// ---- writing ----

namespace {

double Metres(std::int64_t mm) { return static_cast<double>(mm) / 1000.0; }

// The fields of plane sheets from `next` (nothing at the end): code (the
// numberer's number), scale and the edges in metres.
template <typename NextSheet, typename ReportCount>
class PlaneSheets final : public SheetFeatures {
 public:
  PlaneSheets(const frame::PlaneNumberer& numberer, NextSheet next, ReportCount report)
      : numberer_(numberer), next_(std::move(next)), report_(std::move(report)) {}

  void AddFields(OGRLayer& layer, const OutputFormat&, const std::string& shown) override {
    AddLayerField(layer, "code", OFTString, static_cast<int>(frame::kMaxPlaneNumberLength), shown);
    AddLayerField(layer, "scale", OFTInteger, 0, shown);
    for (const char* name : {"x_min", "y_min", "x_max", "y_max"}) AddLayerField(layer, name, OFTReal, 0, shown);
  }

  void Bind(const OGRFeatureDefn& definition, const std::string& shown) override {
    const auto index = [&](const char* name) { return LayerFieldIndex(definition, name, shown); };
    f_code_ = index("code"), f_scale_ = index("scale");
    const char* const edges[4] = {"x_min", "y_min", "x_max", "y_max"};
    for (int i = 0; i < 4; ++i) f_edges_[i] = index(edges[i]);
  }

  bool Next(OGRFeature& feature, OGRLinearRing& ring, std::int64_t) override {
    const std::optional<frame::PlaneSheet> sheet = next_();
    if (!sheet) return false;
    const double edges[4] = {Metres(sheet->XMin()), Metres(sheet->YMin()), Metres(sheet->XMax()),
                             Metres(sheet->YMax())};
    // Easting first, counter-clockwise from the south-west corner.
    ring.setPoint(0, edges[1], edges[0]);
    ring.setPoint(1, edges[3], edges[0]);
    ring.setPoint(2, edges[3], edges[2]);
    ring.setPoint(3, edges[1], edges[2]);
    ring.setPoint(4, edges[1], edges[0]);
    std::string code = numberer_.Number(*sheet);
    if (code.empty()) code = frame::PlaneSheetNumber(numberer_.division, *sheet);  // outside a running area
    feature.SetField(f_code_, code.c_str());
    feature.SetField(f_scale_, sheet->scale);
    for (int i = 0; i < 4; ++i) feature.SetField(f_edges_[i], edges[i]);
    return true;
  }

  bool Report(std::int64_t written) override { return report_(written); }

 private:
  const frame::PlaneNumberer& numberer_;
  NextSheet next_;
  ReportCount report_;
  int f_code_ = 0, f_scale_ = 0, f_edges_[4] = {};
};

template <typename Next, typename Report>
bool WritePlaneSheets(const fs::path& target, int epsg, const frame::PlaneNumberer& numberer, std::int64_t most,
                      bool exact, Next next, Report report, const std::vector<fs::path>& inputs = {}) {
  PlaneSheets<Next, Report> features(numberer, std::move(next), std::move(report));
  return WriteSheetLayer(SheetLayerTarget{target, epsg, most, exact, inputs}, features);
}

}  // namespace

bool SavePlaneGridLayer(const frame::PlaneSheetGrid& grid, const frame::PlaneNumberer& numberer, int epsg,
                        const fs::path& target, Progress* progress) {
  std::int64_t n = 0;
  const auto next = [&]() -> std::optional<frame::PlaneSheet> {
    if (n >= grid.Count()) return std::nullopt;
    return grid.At(++n);
  };
  const auto report = [&](std::int64_t written) {
    return progress == nullptr ||
           progress->Report(static_cast<std::uint64_t>(written), static_cast<std::uint64_t>(grid.Count()));
  };
  return WritePlaneSheets(target, epsg, numberer, grid.Count(), true, next, report);
}

bool SavePlaneCoverLayer(PlaneCoverCursor& cursor, const frame::PlaneNumberer& numberer, const fs::path& target,
                         Progress* progress) {
  const auto next = [&] { return cursor.Next(); };
  const auto report = [&](std::int64_t) {
    return progress == nullptr || progress->Report(static_cast<std::uint64_t>(cursor.RowsDone()),
                                                   static_cast<std::uint64_t>(cursor.Rows()));
  };
  return WritePlaneSheets(target, cursor.Shape().Epsg(), numberer, cursor.Candidates(), false, next, report,
                          cursor.Shape().SourceFiles());
}

}  // namespace layers
