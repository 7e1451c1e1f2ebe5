#include "layers/cover.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include <cpl_error.h>
#include <ogr_geometry.h>

#include "layers/exact_division.h"
#include "layers/ogr_support.h"

namespace layers {

namespace {

// Columns between two progress reports of a SheetCover.
constexpr std::int64_t kColumnsPerReport = 256;
// Segment visits of a cursor between two questions whether to go on: a few
// milliseconds of work.
constexpr std::uint64_t kWorkPerCheck = 1u << 16;

// A y value over a column: num / den, den > 0.
struct Ratio {
  Wide num = 0, den = 1;
};

// The y of a segment that is not vertical at an x within [x1, x2], exactly.
Ratio YAt(const UnitSegment& s, std::int64_t x) {
  const Wide dx = s.x2 - s.x1;
  return Ratio{Wide{s.y1} * dx + Wide{x - s.x1} * (s.y2 - s.y1), dx};
}

int Compare(const Ratio& a, const Ratio& b) {
  const Wide left = a.num * b.den, right = b.num * a.den;
  return (left > right) - (left < right);
}

std::string Join(std::span<const std::int32_t> scales) {
  std::string text;
  for (std::int32_t scale : scales) {
    if (!text.empty()) text += ", ";
    text += std::to_string(scale);
  }
  return text;
}

// A vertex in units by the toolkit's rule; the value is finite, so the
// rule gives units (saturated at a million degrees either way, far outside
// the series and far from any overflow of the exact tests).
std::int64_t Units(double degrees) {
  std::int64_t units = 0;
  frame::DegreesToUnits(degrees, units);
  return units;
}

struct DoublePoint {
  double x, y;
};

// Twice the signed area of a ring of units, exactly (positive:
// counter-clockwise).
Wide TwiceArea(const std::vector<std::pair<std::int64_t, std::int64_t>>& ring) {
  Wide sum = 0;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const auto& [x1, y1] = ring[i];
    const auto& [x2, y2] = ring[(i + 1) % ring.size()];
    sum += Wide{x1} * y2 - Wide{x2} * y1;
  }
  return sum;
}

std::int64_t Gcd(std::int64_t a, std::int64_t b) {
  while (b != 0) {
    const std::int64_t t = a % b;
    a = b;
    b = t;
  }
  return a < 0 ? -a : a;
}

// Pieces of one polygon's segments that lie on the same line cancel in
// pairs: what is left is where an odd number of them run, which is where the
// even-odd area changes side.
std::vector<UnitSegment> CancelCollinear(std::vector<UnitSegment> segments) {
  struct Keyed {
    std::uint32_t part;
    std::int64_t a, b;  // the line's direction, reduced: a = dy, b = dx >= 0
    Wide c;             // a x - b y on the line
    std::int64_t t1, t2;  // the ends along it (x, or y for a vertical line)
    std::size_t index;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(segments.size());
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const UnitSegment& s = segments[i];
    std::int64_t b = s.x2 - s.x1, a = s.y2 - s.y1;
    const std::int64_t g = Gcd(a, b);
    a /= g;
    b /= g;
    const bool vertical = b == 0;
    keyed.push_back(Keyed{s.part, a, b, Wide{a} * s.x1 - Wide{b} * s.y1, vertical ? s.y1 : s.x1,
                          vertical ? s.y2 : s.x2, i});
  }
  const auto line_less = [](const Keyed& p, const Keyed& q) {
    if (p.part != q.part) return p.part < q.part;
    if (p.a != q.a) return p.a < q.a;
    if (p.b != q.b) return p.b < q.b;
    if (p.c != q.c) return p.c < q.c;
    return p.t1 < q.t1;
  };
  std::sort(keyed.begin(), keyed.end(), line_less);
  std::vector<UnitSegment> out;
  out.reserve(segments.size());
  for (std::size_t first = 0; first < keyed.size();) {
    std::size_t last = first + 1;
    const auto same_line = [&](const Keyed& p, const Keyed& q) {
      return p.part == q.part && p.a == q.a && p.b == q.b && p.c == q.c;
    };
    while (last < keyed.size() && same_line(keyed[first], keyed[last])) ++last;
    // Only overlapping pieces need the sweep: a line's pieces that merely
    // follow one another are kept as they are.
    bool overlap = false;
    for (std::size_t k = first + 1; k < last && !overlap; ++k) overlap = keyed[k].t1 < keyed[k - 1].t2;
    if (!overlap) {
      for (std::size_t k = first; k < last; ++k) out.push_back(segments[keyed[k].index]);
      first = last;
      continue;
    }
    // Along the line: how many pieces run over each stretch, and the sum of
    // their directions.
    struct Event {
      std::int64_t t;
      int count, direction;
    };
    std::vector<Event> ends;
    for (std::size_t k = first; k < last; ++k) {
      const UnitSegment& s = segments[keyed[k].index];
      ends.push_back(Event{keyed[k].t1, 1, s.direction});
      ends.push_back(Event{keyed[k].t2, -1, -s.direction});
    }
    std::sort(ends.begin(), ends.end(), [](const Event& p, const Event& q) { return p.t < q.t; });
    const Keyed& line = keyed[first];
    const UnitSegment& model = segments[line.index];
    // The point of the line at t (an end of one of its pieces, so whole).
    const auto point = [&](std::int64_t t) {
      if (line.b == 0) return std::pair<std::int64_t, std::int64_t>{model.x1, t};
      const Wide y = (Wide{line.a} * t - line.c) / line.b;
      return std::pair<std::int64_t, std::int64_t>{t, static_cast<std::int64_t>(y)};
    };
    int count = 0, direction = 0;
    for (std::size_t e = 0; e < ends.size();) {
      const std::int64_t t = ends[e].t;
      while (e < ends.size() && ends[e].t == t) {
        count += ends[e].count;
        direction += ends[e].direction;
        ++e;
      }
      if (e == ends.size() || count % 2 == 0) continue;
      const std::int64_t next = ends[e].t;
      const auto [xa, ya] = point(t);
      const auto [xb, yb] = point(next);
      UnitSegment piece{xa, ya, xb, yb, model.part, direction >= 0 ? 1 : -1};
      // Pieces that follow one another on an odd stretch are joined.
      if (!out.empty() && out.back().part == piece.part && out.back().x2 == piece.x1 && out.back().y2 == piece.y1 &&
          out.back().direction == piece.direction &&
          Wide{out.back().y2 - out.back().y1} * (piece.x2 - piece.x1) ==
              Wide{piece.y2 - piece.y1} * (out.back().x2 - out.back().x1)) {
        out.back().x2 = piece.x2;
        out.back().y2 = piece.y2;
      } else {
        out.push_back(piece);
      }
    }
    first = last;
  }
  return out;
}

}  // namespace

// ---- the boundary ----

// Gathers the parts of one or more geometries.
class BoundaryBuilder {
 public:
  explicit BoundaryBuilder(std::string shown) : shown_(std::move(shown)) {}

  void Add(const OGRGeometry& geometry) {
    const OGRwkbGeometryType type = wkbFlatten(geometry.getGeometryType());
    if (geometry.IsEmpty()) {
      // OGR takes a point of NaN coordinates for an empty one.
      if (type == wkbPoint) ++empty_points_;
      return;
    }
    if (type == wkbPoint) {
      const OGRPoint& point = *geometry.toPoint();
      AddPoint(point.getX(), point.getY());
    } else if (type == wkbLineString || type == wkbLinearRing) {
      AddLine(*geometry.toSimpleCurve());
    } else if (type == wkbPolygon) {
      AddPolygon(*geometry.toPolygon());
    } else if (type == wkbPolyhedralSurface || type == wkbTIN) {
      std::unique_ptr<OGRGeometry> polygons(OGRGeometryFactory::forceToMultiPolygon(geometry.clone()));
      if (polygons) Add(*polygons);
    } else if (OGR_GT_IsSubClassOf(type, wkbGeometryCollection)) {
      const OGRGeometryCollection& parts = *geometry.toGeometryCollection();
      for (int i = 0; i < parts.getNumGeometries(); ++i) {
        if (const OGRGeometry* part = parts.getGeometryRef(i)) Add(*part);
      }
    } else if (OGR_GT_IsCurve(type) || OGR_GT_IsSurface(type)) {
      std::unique_ptr<OGRGeometry> linear(geometry.getLinearGeometry());
      if (linear) Add(*linear);
    } else {
      throw ShapeError(shown_ + ": geometries of type " + OGRGeometryTypeToName(type) + " cannot be covered");
    }
  }

  Boundary Finish() {
    Boundary boundary;
    boundary.areas_ = std::move(areas_);
    boundary.lines_ = std::move(lines_);
    boundary.points_ = std::move(points_);
    if (boundary.Empty()) {
      throw ShapeError(shown_ + ": the boundary is empty (no point, line or area" +
                       (empty_points_ > 0 ? std::string("; ") + std::to_string(empty_points_) +
                                                (empty_points_ == 1 ? " point is" : " points are") +
                                                " empty, or NaN (not a number), which OGR reads as empty)"
                                          : std::string(")")));
    }
    const auto by_west = [](const ShapeSegment& a, const ShapeSegment& b) { return a.x1 < b.x1; };
    std::sort(boundary.areas_.begin(), boundary.areas_.end(), by_west);
    std::sort(boundary.lines_.begin(), boundary.lines_.end(), by_west);
    std::sort(boundary.points_.begin(), boundary.points_.end(),
              [](const ShapePoint& a, const ShapePoint& b) { return a.x < b.x; });
    bool first = true;
    const auto extend = [&](double x, double y) {
      if (first) {
        boundary.west_ = boundary.east_ = x;
        boundary.south_ = boundary.north_ = y;
        first = false;
        return;
      }
      boundary.west_ = std::min(boundary.west_, x);
      boundary.east_ = std::max(boundary.east_, x);
      boundary.south_ = std::min(boundary.south_, y);
      boundary.north_ = std::max(boundary.north_, y);
    };
    for (const auto* segments : {&boundary.areas_, &boundary.lines_}) {
      for (const ShapeSegment& s : *segments) {
        extend(s.x1, s.y1);
        extend(s.x2, s.y2);
      }
    }
    for (const ShapePoint& p : boundary.points_) extend(p.x, p.y);
    std::string why;
    if (!frame::SeriesBox(boundary.west_, boundary.east_, boundary.south_, boundary.north_, &why)) {
      char extent[160];
      std::snprintf(extent, sizeof extent, "%.9g to %.9g E, %.9g to %.9g N", boundary.west_, boundary.east_,
                    boundary.south_, boundary.north_);
      boundary.outside_ = "the boundary lies wholly outside the series (0 to 180 degrees east, 0 to 88 degrees "
                          "north): its extent is " +
                          std::string(extent);
    }

    boundary.unit_areas_ = CancelCollinear(std::move(unit_areas_));
    boundary.unit_lines_ = std::move(unit_lines_);
    boundary.unit_points_ = std::move(unit_points_);
    boundary.parts_ = parts_;
    const auto by_unit_west = [](const UnitSegment& a, const UnitSegment& b) { return a.x1 < b.x1; };
    std::sort(boundary.unit_areas_.begin(), boundary.unit_areas_.end(), by_unit_west);
    std::sort(boundary.unit_lines_.begin(), boundary.unit_lines_.end(), by_unit_west);
    std::sort(boundary.unit_points_.begin(), boundary.unit_points_.end(),
              [](const frame::UnitPoint& a, const frame::UnitPoint& b) { return a.longitude < b.longitude; });
    bool unit_first = true;
    const auto unit_extend = [&](std::int64_t x, std::int64_t y) {
      if (unit_first) {
        boundary.unit_west_ = boundary.unit_east_ = x;
        boundary.unit_south_ = boundary.unit_north_ = y;
        unit_first = false;
        return;
      }
      boundary.unit_west_ = std::min(boundary.unit_west_, x);
      boundary.unit_east_ = std::max(boundary.unit_east_, x);
      boundary.unit_south_ = std::min(boundary.unit_south_, y);
      boundary.unit_north_ = std::max(boundary.unit_north_, y);
    };
    for (const auto* segments : {&boundary.unit_areas_, &boundary.unit_lines_}) {
      for (const UnitSegment& s : *segments) {
        unit_extend(s.x1, s.y1);
        unit_extend(s.x2, s.y2);
      }
    }
    for (const frame::UnitPoint& p : boundary.unit_points_) unit_extend(p.longitude, p.latitude);
    return boundary;
  }

 private:
  std::string shown_;
  std::vector<ShapeSegment> areas_, lines_;
  std::vector<ShapePoint> points_;
  std::vector<UnitSegment> unit_areas_, unit_lines_;
  std::vector<frame::UnitPoint> unit_points_;
  std::uint32_t parts_ = 0, line_parts_ = 0;
  std::int64_t empty_points_ = 0;

  void CheckFinite(double x, double y) const {
    if (!std::isfinite(x) || !std::isfinite(y)) {
      throw ShapeError(shown_ + ": a coordinate is not a finite number (" + (std::isnan(x) || std::isnan(y) ? "NaN" : "infinite") + ")");
    }
  }

  void AddPoint(double x, double y) {
    CheckFinite(x, y);
    points_.push_back(ShapePoint{x, y});
    if (const std::optional<frame::UnitPoint> unit = frame::SeriesPoint(x, y)) unit_points_.push_back(*unit);
  }

  // The curve's points, finite, without repeated ones.
  std::vector<DoublePoint> Points(const OGRSimpleCurve& curve) const {
    const int n = curve.getNumPoints();
    if (n == 1) {
      // A one-point line is a point; no segment holds it.
      throw ShapeError(shown_ + ": a line or ring has a single point");
    }
    std::vector<DoublePoint> points;
    points.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      const double x = curve.getX(i), y = curve.getY(i);
      CheckFinite(x, y);
      if (!points.empty() && points.back().x == x && points.back().y == y) continue;
      points.push_back(DoublePoint{x, y});
    }
    return points;
  }

  static void AddDoubleSegment(DoublePoint a, DoublePoint b, std::vector<ShapeSegment>& out) {
    if (b.x < a.x || (b.x == a.x && b.y < a.y)) std::swap(a, b);
    out.push_back(ShapeSegment{a.x, a.y, b.x, b.y});
  }

  static void AddUnitSegment(std::int64_t xa, std::int64_t ya, std::int64_t xb, std::int64_t yb, std::uint32_t part,
                             std::int32_t direction, std::vector<UnitSegment>& out) {
    if (xa == xb && ya == yb) return;
    if (xb < xa || (xb == xa && yb < ya)) {
      std::swap(xa, xb);
      std::swap(ya, yb);
      direction = -direction;
    }
    out.push_back(UnitSegment{xa, ya, xb, yb, part, direction});
  }

  void AddLine(const OGRSimpleCurve& curve) {
    const std::vector<DoublePoint> points = Points(curve);
    const std::uint32_t part = line_parts_++;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
      AddDoubleSegment(points[i], points[i + 1], lines_);
      const DoublePoint& a = points[i];
      const DoublePoint& b = points[i + 1];
      AddUnitSegment(Units(a.x), Units(a.y), Units(b.x), Units(b.y), part, 1, unit_lines_);
    }
  }

  // A polygon's rings: each kept as it is (even-odd), the polygon a part of
  // its own, exteriors taken counter-clockwise and holes clockwise.
  void AddPolygon(const OGRPolygon& polygon) {
    const std::uint32_t part = parts_++;
    for (int r = 0; r <= polygon.getNumInteriorRings(); ++r) {
      const OGRLinearRing* ring = r == 0 ? polygon.getExteriorRing() : polygon.getInteriorRing(r - 1);
      if (ring == nullptr || ring->IsEmpty()) continue;
      std::vector<DoublePoint> points = Points(*ring);
      if (points.size() > 1 && points.front().x == points.back().x && points.front().y == points.back().y) {
        points.pop_back();
      }
      for (std::size_t i = 0; i < points.size(); ++i) {
        AddDoubleSegment(points[i], points[(i + 1) % points.size()], areas_);
      }
      if (points.size() < 2) continue;
      std::vector<std::pair<std::int64_t, std::int64_t>> units;
      units.reserve(points.size());
      for (const DoublePoint& p : points) {
        const std::pair<std::int64_t, std::int64_t> unit{Units(p.x), Units(p.y)};
        if (units.empty() || units.back() != unit) units.push_back(unit);
      }
      while (units.size() > 1 && units.front() == units.back()) units.pop_back();
      if (units.size() < 2) continue;
      const Wide area = TwiceArea(units);
      // Counter-clockwise for the exterior, clockwise for a hole.
      const std::int32_t direction = (r == 0) == (area >= 0) ? 1 : -1;
      for (std::size_t i = 0; i < units.size(); ++i) {
        const auto& [xa, ya] = units[i];
        const auto& [xb, yb] = units[(i + 1) % units.size()];
        AddUnitSegment(xa, ya, xb, yb, part, direction, unit_areas_);
      }
    }
  }
};

Boundary Boundary::FromGeometry(const OGRGeometry& geometry, std::string_view shown) {
  const QuietGdalErrors quiet;
  BoundaryBuilder builder{std::string(shown)};
  builder.Add(geometry);
  return builder.Finish();
}

Boundary Boundary::FromWkt(std::string_view wkt) {
  const QuietGdalErrors quiet;
  const std::string text(wkt);
  OGRGeometry* geometry = nullptr;
  if (OGRGeometryFactory::createFromWkt(text.c_str(), nullptr, &geometry) != OGRERR_NONE || geometry == nullptr) {
    throw ShapeError("The geometry is not well-known text OGR reads: " + GdalMessage());
  }
  const std::unique_ptr<OGRGeometry> owned(geometry);
  return FromGeometry(*owned);
}

Boundary Boundary::FromWkb(std::span<const unsigned char> wkb) {
  const QuietGdalErrors quiet;
  OGRGeometry* geometry = nullptr;
  std::size_t consumed = 0;
  if (OGRGeometryFactory::createFromWkb(wkb.data(), nullptr, &geometry, wkb.size(), wkbVariantOldOgc, consumed) !=
          OGRERR_NONE ||
      geometry == nullptr) {
    throw ShapeError("The geometry is not well-known binary OGR reads: " + GdalMessage());
  }
  const std::unique_ptr<OGRGeometry> owned(geometry);
  return FromGeometry(*owned);
}

Boundary Boundary::FromGeometries(std::span<const OGRGeometry* const> geometries, std::string_view shown) {
  const QuietGdalErrors quiet;
  BoundaryBuilder builder{std::string(shown)};
  for (const OGRGeometry* geometry : geometries) {
    if (geometry != nullptr) builder.Add(*geometry);
  }
  return builder.Finish();
}

// ---- scales ----

void CheckCoverScale(std::int32_t scale, frame::Standard standard) {
  if (frame::IsSheetScale(scale, standard)) return;
  throw ShapeError("1:" + std::to_string(scale) + " is not a scale of the " +
                   (standard == frame::Standard::New ? "new" : "old") + " standard; its scales are " +
                   Join(frame::SheetScales(standard)));
}

// ---- the cursor ----

CoverCursor::CoverCursor(std::shared_ptr<const Boundary> boundary, const CoverOptions& options)
    : boundary_(std::move(boundary)), options_(options) {
  CheckCoverScale(options.scale, options.standard);
  if (!(options.min_share >= 0 && options.min_share < 1)) {
    throw ShapeError("The minimum share of a sheet's area must be at least 0 and less than 1");
  }
  if (options.min_share > 0 && options.touching) {
    throw ShapeError("A minimum share of a sheet's area and touching sheets exclude each other");
  }
  frame::SheetSize(options.scale, width_, height_);
  domain_columns_ = frame::kSeriesEast / width_;
  domain_rows_ = frame::kSeriesNorth / height_;
  if (!boundary_ || boundary_->Empty()) return;
  const Boundary& b = *boundary_;
  if (b.OutsideSeries()) throw ShapeError(*b.OutsideSeries());
  if (b.unit_east_ < b.unit_west_) return;  // nothing left within the clip box
  const auto clamp = [](Wide v, std::int32_t most) {
    return static_cast<std::int32_t>(std::clamp<Wide>(v, 0, most));
  };
  // The first column whose closed span reaches the west end (a shape that
  // starts on a column's east edge touches it), the last whose west edge
  // does not pass the east end; the same for rows.
  first_column_ = clamp(FloorDiv(b.unit_west_ - 1, width_), domain_columns_ - 1);
  last_column_ = clamp(FloorDiv(b.unit_east_, width_), domain_columns_ - 1);
  first_row_ = clamp(FloorDiv(b.unit_south_ - 1, height_), domain_rows_ - 1);
  last_row_ = clamp(FloorDiv(b.unit_north_, height_), domain_rows_ - 1);
  if (b.unit_east_ < 0 || b.unit_west_ > frame::kSeriesEast || b.unit_north_ < 0 ||
      b.unit_south_ > frame::kSeriesNorth) {
    last_column_ = first_column_ - 1;  // what is left lies outside the series
  }
  column_ = first_column_;
}

CoverCursor::CoverCursor(std::shared_ptr<const Boundary> boundary, const CoverOptions& options, Progress* progress)
    : CoverCursor(std::move(boundary), options) {
  if (progress != nullptr) {
    go_on_ = [this, progress] {
      return progress->Report(static_cast<std::uint64_t>(ColumnsDone()), static_cast<std::uint64_t>(Columns()));
    };
  }
}

bool CoverCursor::GoOn() {
  if (stopped_) return false;
  if (!go_on_ || work_ - checked_work_ < kWorkPerCheck) return true;
  checked_work_ = work_;
  if (!go_on_()) stopped_ = true;
  return !stopped_;
}

std::int64_t CoverCursor::ColumnsDone() const {
  if (Columns() == 0) return 0;
  return std::min<std::int64_t>(std::int64_t{column_} - first_column_, Columns());
}

std::int64_t CoverCursor::Candidates() const {
  if (Columns() == 0 || last_row_ < first_row_) return 0;
  return Columns() * (std::int64_t{last_row_} - first_row_ + 1);
}

namespace {

// Rows of a column as the cover decides them, every bound exact. Each
// function gives the first and last row (clipped to the domain's rows) of
// the rows r whose span [r h, (r + 1) h] relates to a y range [lo, hi] as
// said.
struct RowRule {
  std::int64_t h;
  std::int32_t rows;

  std::pair<std::int32_t, std::int32_t> Clip(Wide first, Wide last) const {
    first = std::max<Wide>(first, 0);
    last = std::min<Wide>(last, rows - 1);
    if (first > last) return {1, 0};
    return {static_cast<std::int32_t>(first), static_cast<std::int32_t>(last)};
  }
  // The open row meets the open range: (r + 1) h > lo and r h < hi.
  std::pair<std::int32_t, std::int32_t> Open(const Ratio& lo, const Ratio& hi) const {
    return Clip(FloorDiv(lo.num, lo.den * h), CeilDiv(hi.num, hi.den * h) - 1);
  }
  // The closed row meets the closed range: (r + 1) h >= lo and r h <= hi.
  std::pair<std::int32_t, std::int32_t> Closed(const Ratio& lo, const Ratio& hi) const {
    return Clip(CeilDiv(lo.num, lo.den * h) - 1, FloorDiv(hi.num, hi.den * h));
  }
  // The row that holds y in its half-open span [r h, (r + 1) h), the last
  // row also its north edge (the rule of a point).
  std::pair<std::int32_t, std::int32_t> Holding(const Ratio& y) const {
    Wide r = FloorDiv(y.num, y.den * h);
    if (r == rows && y.num == Wide{rows} * h * y.den) r = rows - 1;
    return Clip(r, r);
  }
  // The row's middle (r + 1/2) h lies strictly between lo and hi.
  std::pair<std::int32_t, std::int32_t> Middles(const Ratio& lo, const Ratio& hi) const {
    return Clip(CeilDiv(FloorDiv(2 * lo.num, lo.den * h), 2), FloorDiv(CeilDiv(2 * hi.num, hi.den * h) - 2, 2));
  }
};

}  // namespace

void CoverCursor::ComputeColumn(std::int32_t column) {
  const Boundary& b = *boundary_;
  const std::int64_t x0 = std::int64_t{column} * width_;
  const std::int64_t x1 = x0 + width_;
  const bool last_column = column == domain_columns_ - 1;
  const bool touching = options_.touching;
  const bool by_share = options_.min_share > 0;
  const RowRule rule{height_, domain_rows_};

  // The segments that reach the closed column [x0, x1].
  const auto update = [&](const std::vector<UnitSegment>& segments, std::size_t& next,
                          std::vector<std::size_t>& active) {
    while (next < segments.size() && segments[next].x1 <= x1) active.push_back(next++);
    std::erase_if(active, [&](std::size_t i) { return segments[i].x2 < x0; });
  };
  update(b.UnitAreaSegments(), next_area_, active_areas_);
  update(b.UnitLineSegments(), next_line_, active_lines_);
  work_ += active_areas_.size() + active_lines_.size() + 1;

  rows_.clear();
  crossings_.clear();
  pierced_.clear();
  const auto add = [&](std::pair<std::int32_t, std::int32_t> rows) {
    if (rows.first <= rows.second) rows_.push_back(rows);
  };
  // The y range of a segment over the closed column: its ends there, each a
  // vertex or a crossing of a column edge.
  const auto clip = [&](const UnitSegment& s, Ratio& lo, Ratio& hi) {
    if (s.x1 == s.x2) {
      lo = Ratio{s.y1, 1};
      hi = Ratio{s.y2, 1};
      return;
    }
    const Ratio a = YAt(s, std::max(s.x1, x0));
    const Ratio c = YAt(s, std::min(s.x2, x1));
    const bool rising = s.y1 <= s.y2;
    lo = rising ? a : c;
    hi = rising ? c : a;
  };

  // The column's middle line, doubled so that it is whole: 2 x0 + width.
  const std::int64_t middle2 = 2 * x0 + width_;
  for (std::size_t i : active_areas_) {
    const UnitSegment& s = b.UnitAreaSegments()[i];
    Ratio lo, hi;
    clip(s, lo, hi);
    // The ring passes through a sheet's open interior: the sheet holds
    // points of the polygon's interior, whichever side that is.
    if (s.x2 > x0 && s.x1 < x1) {
      const auto rows = rule.Open(lo, hi);
      if (by_share) {
        if (rows.first <= rows.second) pierced_.push_back(rows);
      } else {
        add(rows);
      }
    }
    if (touching) add(rule.Closed(lo, hi));
    // Crossings of the column's middle line, for the sheets that no ring
    // enters: wholly inside or wholly outside.
    if (2 * s.x1 <= middle2 && middle2 < 2 * s.x2) {
      const Wide dx = s.x2 - s.x1;
      crossings_.push_back(Crossing{s.part, 2 * s.y1 * dx + Wide{middle2 - 2 * s.x1} * (s.y2 - s.y1), 2 * dx});
    }
  }
  for (std::size_t i : active_lines_) {
    const UnitSegment& s = b.UnitLineSegments()[i];
    Ratio lo, hi;
    clip(s, lo, hi);
    if (s.x1 == s.x2) {
      // Along the column: it holds its west edge (and the domain's east edge).
      if (s.x1 >= x0 && (s.x1 < x1 || (last_column && s.x1 == x1))) add(rule.Open(lo, hi));
    } else if (s.x2 > x0 && s.x1 < x1) {
      add(s.y1 == s.y2 ? rule.Holding(lo) : rule.Open(lo, hi));  // a row holds its south edge
    }
    if (touching) add(rule.Closed(lo, hi));
  }
  const std::vector<frame::UnitPoint>& points = b.UnitPoints();
  next_point_ = static_cast<std::size_t>(
      std::lower_bound(points.begin() + static_cast<std::ptrdiff_t>(std::min(next_point_, points.size())),
                       points.end(), x0,
                       [](const frame::UnitPoint& p, std::int64_t x) { return p.longitude < x; }) -
      points.begin());
  for (std::size_t i = next_point_; i < points.size() && points[i].longitude <= x1; ++i) {
    const Ratio y{points[i].latitude, 1};
    if (points[i].longitude < x1 || last_column) add(rule.Holding(y));
    if (touching) add(rule.Closed(y, y));
  }

  // Per polygon, the runs of the middle line between its crossings (even-odd)
  // are inside; the polygons' inside runs together are the union.
  std::sort(crossings_.begin(), crossings_.end(), [](const Crossing& p, const Crossing& q) {
    if (p.part != q.part) return p.part < q.part;
    return Compare(Ratio{p.num, p.den}, Ratio{q.num, q.den}) < 0;
  });
  for (std::size_t i = 0; i < crossings_.size();) {
    std::size_t end = i;
    while (end < crossings_.size() && crossings_[end].part == crossings_[i].part) ++end;
    for (std::size_t k = i; k + 1 < end; k += 2) {
      add(rule.Middles(Ratio{crossings_[k].num, crossings_[k].den}, Ratio{crossings_[k + 1].num, crossings_[k + 1].den}));
    }
    i = end;
  }
  if (by_share) FilterByShare(column);

  std::sort(rows_.begin(), rows_.end());
  runs_.clear();
  run_ = 0;
  for (const auto& [first, last] : rows_) {
    if (!runs_.empty() && first <= runs_.back().last_row + 1) {
      runs_.back().last_row = std::max(runs_.back().last_row, last);
    } else {
      runs_.push_back(SheetRun{column, first, last});
    }
  }
}

// The pierced rows of the column whose share of polygon area passes the
// minimum go to rows_. The area of the polygons within a sheet is, by
// Green's theorem, the integral of (x - x0) dy along the rings' pieces
// inside the sheet (oriented: exteriors counter-clockwise), plus the width
// times the length of the sheet's east edge that lies inside.
void CoverCursor::FilterByShare(std::int32_t column) {
  if (pierced_.empty()) return;
  const Boundary& b = *boundary_;
  const std::int64_t x0 = std::int64_t{column} * width_;
  const std::int64_t x1 = x0 + width_;
  std::int32_t low = pierced_.front().first, high = pierced_.front().second;
  for (const auto& [first, last] : pierced_) {
    low = std::min(low, first);
    high = std::max(high, last);
  }
  shares_.assign(static_cast<std::size_t>(high - low + 1), 0.0);
  const double h = height_;
  const auto row_south = [&](std::int32_t r) { return static_cast<double>(std::int64_t{r} * height_); };
  // Adds the integral of (x - x0) dy along a straight piece from (xa, ya) to
  // (xb, yb), row by row, times `sign`.
  const auto integrate = [&](double xa, double ya, double xb, double yb, double sign) {
    if (ya == yb) return;
    if (yb < ya) {
      std::swap(xa, xb);
      std::swap(ya, yb);
      sign = -sign;
    }
    const auto x_at = [&](double y) { return xa + (y - ya) * (xb - xa) / (yb - ya); };
    const std::int32_t r1 = std::max(low, static_cast<std::int32_t>(std::clamp(std::floor(ya / h), -1.0, 1e9)));
    const std::int32_t r2 = std::min(high, static_cast<std::int32_t>(std::clamp(std::floor(yb / h), -1.0, 1e9)));
    for (std::int32_t r = std::max(r1, low); r <= r2; ++r) {
      const double u = std::max(ya, row_south(r)), v = std::min(yb, row_south(r) + h);
      if (v <= u) continue;
      shares_[static_cast<std::size_t>(r - low)] += sign * (v - u) * ((x_at(u) + x_at(v)) / 2 - static_cast<double>(x0));
    }
  };
  // The pieces inside the open column; crossings of x = x1 from the west
  // side for the east edge.
  std::vector<std::pair<std::uint32_t, double>> east;
  for (std::size_t i : active_areas_) {
    const UnitSegment& s = b.UnitAreaSegments()[i];
    ++work_;
    if (s.x1 == s.x2) {
      if (s.x1 > x0 && s.x1 < x1) {
        integrate(static_cast<double>(s.x1), static_cast<double>(s.y1), static_cast<double>(s.x2),
                  static_cast<double>(s.y2), s.direction);
      }
      continue;
    }
    if (s.x2 <= x0 || s.x1 >= x1) continue;
    const auto y_at = [&](std::int64_t x) {
      const Ratio y = YAt(s, x);
      return static_cast<double>(y.num) / static_cast<double>(y.den);
    };
    const std::int64_t xa = std::max(s.x1, x0), xb = std::min(s.x2, x1);
    integrate(static_cast<double>(xa), y_at(xa), static_cast<double>(xb), y_at(xb), s.direction);
    if (s.x1 < x1 && x1 <= s.x2) east.emplace_back(s.part, y_at(x1));
  }
  std::sort(east.begin(), east.end());
  for (std::size_t i = 0; i + 1 < east.size(); i += 2) {
    const double ya = east[i].second, yb = east[i + 1].second;
    for (std::int32_t r = low; r <= high; ++r) {
      const double u = std::max(ya, row_south(r)), v = std::min(yb, row_south(r) + h);
      if (v > u) shares_[static_cast<std::size_t>(r - low)] += static_cast<double>(width_) * (v - u);
    }
  }
  const double sheet_area = static_cast<double>(width_) * h;
  for (const auto& [first, last] : pierced_) {
    for (std::int32_t r = first; r <= last; ++r) {
      if (shares_[static_cast<std::size_t>(r - low)] / sheet_area > options_.min_share) rows_.emplace_back(r, r);
    }
  }
}

bool CoverCursor::NextRun(SheetRun& run) {
  while (run_ >= runs_.size()) {
    if (column_ > last_column_ || !GoOn()) return false;
    if (active_areas_.empty() && active_lines_.empty()) {
      // Nothing reaches this column: go on at the next segment's or point's.
      const Boundary& b = *boundary_;
      std::int64_t next = INT64_MAX;
      if (next_area_ < b.UnitAreaSegments().size()) next = std::min(next, b.UnitAreaSegments()[next_area_].x1);
      if (next_line_ < b.UnitLineSegments().size()) next = std::min(next, b.UnitLineSegments()[next_line_].x1);
      const auto point = std::lower_bound(b.UnitPoints().begin(), b.UnitPoints().end(),
                                          std::int64_t{column_} * width_,
                                          [](const frame::UnitPoint& p, std::int64_t x) { return p.longitude < x; });
      if (point != b.UnitPoints().end()) next = std::min<std::int64_t>(next, point->longitude);
      if (next == INT64_MAX || next > (std::int64_t{last_column_} + 1) * width_) {
        column_ = last_column_ + 1;
        return false;
      }
      // The first column whose closed span holds `next`.
      const auto target = static_cast<std::int64_t>(FloorDiv(next - 1, width_));
      column_ = static_cast<std::int32_t>(std::max<std::int64_t>(column_, target));
      if (column_ > last_column_) return false;
    }
    ComputeColumn(column_++);
  }
  run = runs_[run_++];
  return true;
}

std::optional<frame::Sheet> CoverCursor::Next() {
  if (!has_current_ || sheet_row_ > current_.last_row) {
    if (!NextRun(current_)) {
      has_current_ = false;
      return std::nullopt;
    }
    has_current_ = true;
    sheet_row_ = current_.first_row;
  }
  return frame::Sheet{options_.standard, options_.scale, current_.column, sheet_row_++};
}

// ---- the whole cover ----

SheetCover::SheetCover(CoverCursor& cursor, Progress* progress) : options_(cursor.Options()) {
  starts_.push_back(0);
  SheetRun run;
  std::int64_t reported = 0;
  while (cursor.NextRun(run)) {
    runs_.push_back(run);
    starts_.push_back(starts_.back() + run.Count());
    if (progress != nullptr && cursor.ColumnsDone() - reported >= kColumnsPerReport) {
      reported = cursor.ColumnsDone();
      if (!progress->Report(static_cast<std::uint64_t>(reported), static_cast<std::uint64_t>(cursor.Columns()))) {
        complete_ = false;
        return;
      }
    }
  }
  if (cursor.Stopped()) {
    complete_ = false;
    return;
  }
  if (progress != nullptr) {
    progress->Report(static_cast<std::uint64_t>(cursor.Columns()), static_cast<std::uint64_t>(cursor.Columns()));
  }
}

SheetCover::SheetCover(std::shared_ptr<const Boundary> boundary, const CoverOptions& options, Progress* progress)
    : options_(options) {
  CoverCursor cursor(std::move(boundary), options, progress);
  *this = SheetCover(cursor, progress);
}

frame::Sheet SheetCover::At(std::int64_t n) const {
  if (n < 1 || n > Count()) throw std::out_of_range("sheet " + std::to_string(n) + " is not in the cover");
  const auto after = std::upper_bound(starts_.begin(), starts_.end(), n - 1);
  const std::size_t i = static_cast<std::size_t>(after - starts_.begin()) - 1;
  const SheetRun& run = runs_[i];
  return frame::Sheet{options_.standard, options_.scale, run.column,
                      static_cast<std::int32_t>(run.first_row + (n - 1 - starts_[i]))};
}

std::int64_t SheetCover::IndexOf(const frame::Sheet& sheet) const {
  if (sheet.standard != options_.standard || sheet.scale != options_.scale) return 0;
  const auto after = std::upper_bound(runs_.begin(), runs_.end(), sheet, [](const frame::Sheet& s, const SheetRun& r) {
    return s.column < r.column || (s.column == r.column && s.row < r.first_row);
  });
  if (after == runs_.begin()) return 0;
  const std::size_t i = static_cast<std::size_t>(after - runs_.begin()) - 1;
  const SheetRun& run = runs_[i];
  if (run.column != sheet.column || sheet.row > run.last_row) return 0;
  return starts_[i] + (sheet.row - run.first_row) + 1;
}

std::int64_t CountCover(std::shared_ptr<const Boundary> boundary, const CoverOptions& options) {
  CoverCursor cursor(std::move(boundary), options);
  std::int64_t count = 0;
  SheetRun run;
  while (cursor.NextRun(run)) count += run.Count();
  return count;
}

std::size_t SheetsOfPoint(double longitude, double latitude, const CoverOptions& options,
                          std::array<frame::Sheet, 4>& out) {
  CheckCoverScale(options.scale, options.standard);
  std::int32_t width = 0, height = 0;
  frame::SheetSize(options.scale, width, height);
  const std::optional<frame::UnitPoint> point = frame::SeriesPoint(longitude, latitude);
  if (!point) return 0;
  // The index whose half-open span holds v (the last one also holds the
  // domain's far edge), and with `touching` the one before when v is on its
  // west edge.
  const auto spans = [&](std::int32_t v, std::int32_t size, std::int32_t domain, std::array<std::int32_t, 2>& found) {
    const std::int32_t count = domain / size;
    const std::int32_t i = std::min(v / size, count - 1);
    int n = 0;
    if (options.touching && i > 0 && v == i * size) found[static_cast<std::size_t>(n++)] = i - 1;
    found[static_cast<std::size_t>(n++)] = i;
    return n;
  };
  std::array<std::int32_t, 2> columns{}, rows{};
  const int nc = spans(point->longitude, width, frame::kSeriesEast, columns);
  const int nr = spans(point->latitude, height, frame::kSeriesNorth, rows);
  std::size_t n = 0;
  for (int c = 0; c < nc; ++c) {
    for (int r = 0; r < nr; ++r) {
      out[n++] = frame::Sheet{options.standard, options.scale, columns[static_cast<std::size_t>(c)],
                              rows[static_cast<std::size_t>(r)]};
    }
  }
  return n;
}

}  // namespace layers
