#include "layers/cover.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include <cpl_error.h>
#include <ogr_geometry.h>

#include "layers/ogr_support.h"

namespace layers {

namespace {

// Columns between two progress reports of a SheetCover.
constexpr std::int64_t kColumnsPerReport = 256;

// Degrees of an edge in units, as the layers write edges.
double Degrees(std::int64_t units) { return static_cast<double>(units) / double{frame::kUnitsPerDegree}; }

// The segment's y at x, for x within [x1, x2] of a segment that is not
// vertical. An end's own x gives the end's own y, so that a vertex on a sheet
// edge stays exactly on it.
double YAt(const ShapeSegment& s, double x) {
  if (x == s.x1) return s.y1;
  if (x == s.x2) return s.y2;
  return s.y1 + (x - s.x1) / (s.x2 - s.x1) * (s.y2 - s.y1);
}

// ---- an exact side test ----
//
// Whether a segment passes above or below a sheet edge at a column edge is
// decided exactly, so that a ring through a sheet corner does not enter the
// sheets beside it by a rounding of its crossing. The sign of
// (y1 - Y)(x2 - x1) + (X - x1)(y2 - y1) is computed as an exact sum of
// doubles (differences and products split without error, summed as a
// nonoverlapping expansion); the plain double result decides when it is far
// from zero.

void TwoSum(double a, double b, double& sum, double& error) {
  sum = a + b;
  const double b_virtual = sum - a;
  const double a_virtual = sum - b_virtual;
  error = (a - a_virtual) + (b - b_virtual);
}

void TwoProduct(double a, double b, double& product, double& error) {
  product = a * b;
  error = std::fma(a, b, -product);
}

// A sum of doubles kept exactly, components of increasing magnitude.
class Expansion {
 public:
  void Add(double value) {
    double q = value;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < size_; ++i) {
      double sum = 0, error = 0;
      TwoSum(q, parts_[i], sum, error);
      q = sum;
      if (error != 0) parts_[kept++] = error;
    }
    if (q != 0) parts_[kept++] = q;
    size_ = kept;
  }
  int Sign() const { return size_ == 0 ? 0 : parts_[size_ - 1] > 0 ? 1 : -1; }

 private:
  // 16 terms give at most 16 nonzero components, plus one in flight.
  std::array<double, 20> parts_{};
  std::size_t size_ = 0;
};

// Sign of (a1 - a2)(b1 - b2) + (c1 - c2)(d1 - d2), exactly.
int ExactSign(double a1, double a2, double b1, double b2, double c1, double c2, double d1, double d2) {
  double a[2], b[2], c[2], d[2];
  TwoSum(a1, -a2, a[0], a[1]);
  TwoSum(b1, -b2, b[0], b[1]);
  TwoSum(c1, -c2, c[0], c[1]);
  TwoSum(d1, -d2, d[0], d[1]);
  Expansion sum;
  for (const auto& [p, q] : {std::pair{a, b}, std::pair{c, d}}) {
    for (int i = 0; i < 2; ++i) {
      for (int j = 0; j < 2; ++j) {
        double product = 0, error = 0;
        TwoProduct(p[i], q[j], product, error);
        sum.Add(product);
        sum.Add(error);
      }
    }
  }
  return sum.Sign();
}

}  // namespace

// A y value of a segment over a column: a vertex's own y (segment null), or
// the segment's crossing of the column edge x.
struct CoverBound {
  double y = 0;
  const ShapeSegment* segment = nullptr;
  double x = 0;

  // The sign of (this y) - edge, exactly.
  int Compare(double edge) const {
    const double difference = y - edge;
    // The crossing's rounding error is a few units of the last place; past
    // a millionth of a degree the double result is certain.
    if (segment == nullptr || std::fabs(difference) > 1e-6) return (difference > 0) - (difference < 0);
    const ShapeSegment& s = *segment;
    return ExactSign(s.y1, edge, s.x2, s.x1, x, s.x1, s.y2, s.y1);
  }
};

namespace {

std::string Join(std::span<const std::int32_t> scales) {
  std::string text;
  for (std::int32_t scale : scales) {
    if (!text.empty()) text += ", ";
    text += std::to_string(scale);
  }
  return text;
}

}  // namespace

// ---- the boundary ----

// Gathers the parts of one or more geometries.
class BoundaryBuilder {
 public:
  explicit BoundaryBuilder(std::string shown) : shown_(std::move(shown)) {}

  void Add(const OGRGeometry& geometry) {
    if (geometry.IsEmpty()) return;
    const OGRwkbGeometryType type = wkbFlatten(geometry.getGeometryType());
    if (type == wkbPoint) {
      const OGRPoint& point = *geometry.toPoint();
      AddPoint(point.getX(), point.getY());
    } else if (type == wkbLineString || type == wkbLinearRing) {
      AddLine(*geometry.toSimpleCurve(), lines_);
    } else if (type == wkbPolygon) {
      polygons_.addGeometry(&geometry);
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
    if (!polygons_.IsEmpty()) AddPolygons(boundary);
    boundary.lines_ = std::move(lines_);
    boundary.points_ = std::move(points_);
    if (boundary.Empty()) throw ShapeError(shown_ + ": the boundary is empty (no point, line or area)");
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
    return boundary;
  }

 private:
  std::string shown_;
  OGRMultiPolygon polygons_;
  std::vector<ShapeSegment> lines_;
  std::vector<ShapePoint> points_;
  std::vector<ShapeSegment> areas_;

  void CheckFinite(double x, double y) const {
    if (!std::isfinite(x) || !std::isfinite(y)) {
      throw ShapeError(shown_ + ": a coordinate is not a finite number");
    }
  }

  void AddPoint(double x, double y) {
    CheckFinite(x, y);
    points_.push_back(ShapePoint{x, y});
  }

  void AddLine(const OGRSimpleCurve& curve, std::vector<ShapeSegment>& out) const {
    const int n = curve.getNumPoints();
    if (n == 1) {
      // A one-point line is a point; no segment holds it.
      throw ShapeError(shown_ + ": a line or ring has a single point");
    }
    for (int i = 0; i + 1 < n; ++i) {
      double xa = curve.getX(i), ya = curve.getY(i), xb = curve.getX(i + 1), yb = curve.getY(i + 1);
      CheckFinite(xa, ya);
      CheckFinite(xb, yb);
      if (xa == xb && ya == yb) continue;
      if (xb < xa || (xb == xa && yb < ya)) {
        std::swap(xa, xb);
        std::swap(ya, yb);
      }
      out.push_back(ShapeSegment{xa, ya, xb, yb});
    }
  }

  // The polygons' rings, merged so that overlapping polygons count once and
  // the even-odd rule of the cover holds.
  void AddPolygons(Boundary& boundary) {
    const auto one = polygons_.getNumGeometries() == 1;
    if (one && polygons_.IsValid()) {
      AddMerged(polygons_, boundary);
      return;
    }
    // Each polygon made valid on its own (GEOS makes overlapping parts of
    // one geometry their symmetric difference), then all merged.
    CPLErrorReset();
    OGRMultiPolygon parts;
    for (int i = 0; i < polygons_.getNumGeometries(); ++i) {
      const OGRPolygon* polygon = polygons_.getGeometryRef(i);
      if (polygon->IsValid()) {
        parts.addGeometry(polygon);
        continue;
      }
      const std::unique_ptr<OGRGeometry> made(polygon->MakeValid());
      if (!made) throw ShapeError(shown_ + ": a polygon cannot be made valid: " + GdalMessage());
      // Made valid, parts without area (a spike, a polygon folded flat)
      // become lines and points, which hold none of its interior: dropped.
      KeepPolygons(*made, parts);
    }
    if (parts.IsEmpty()) return;
    if (parts.getNumGeometries() == 1) {
      AddMerged(parts, boundary);
      return;
    }
    const std::unique_ptr<OGRGeometry> merged(parts.UnionCascaded());
    if (!merged) throw ShapeError(shown_ + ": its polygons cannot be merged: " + GdalMessage());
    AddMerged(*merged, boundary);
  }

  static void KeepPolygons(const OGRGeometry& geometry, OGRMultiPolygon& parts) {
    if (geometry.IsEmpty()) return;
    const OGRwkbGeometryType type = wkbFlatten(geometry.getGeometryType());
    if (type == wkbPolygon) {
      parts.addGeometry(&geometry);
    } else if (OGR_GT_IsSubClassOf(type, wkbGeometryCollection)) {
      const OGRGeometryCollection& collection = *geometry.toGeometryCollection();
      for (int i = 0; i < collection.getNumGeometries(); ++i) KeepPolygons(*collection.getGeometryRef(i), parts);
    }
  }

  void AddMerged(const OGRGeometry& geometry, Boundary& boundary) {
    if (geometry.IsEmpty()) return;
    const OGRwkbGeometryType type = wkbFlatten(geometry.getGeometryType());
    if (type == wkbPolygon) {
      const OGRPolygon& polygon = *geometry.toPolygon();
      if (const OGRLinearRing* exterior = polygon.getExteriorRing()) AddLine(*exterior, boundary.areas_);
      for (int i = 0; i < polygon.getNumInteriorRings(); ++i) AddLine(*polygon.getInteriorRing(i), boundary.areas_);
    } else if (OGR_GT_IsSubClassOf(type, wkbGeometryCollection)) {
      const OGRGeometryCollection& collection = *geometry.toGeometryCollection();
      for (int i = 0; i < collection.getNumGeometries(); ++i) AddMerged(*collection.getGeometryRef(i), boundary);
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
  frame::SheetSize(options.scale, width_, height_);
  domain_columns_ = frame::kSeriesEast / width_;
  domain_rows_ = frame::kSeriesNorth / height_;
  if (!boundary_ || boundary_->Empty()) return;
  const Boundary& b = *boundary_;
  if (b.East() < 0 || b.West() > Degrees(frame::kSeriesEast) || b.North() < 0 ||
      b.South() > Degrees(frame::kSeriesNorth)) {
    return;
  }
  // The first column whose east edge reaches the west end (a shape that
  // starts on a column's east edge touches it), the last whose west edge does
  // not pass the east end.
  first_column_ = ColumnOf(b.West());
  while (first_column_ > 0 && X(first_column_) >= b.West()) --first_column_;
  last_column_ = ColumnOf(b.East());
  first_row_ = std::clamp(static_cast<std::int32_t>(std::clamp(std::floor(b.South() / Y(1)), 0.0, 1e9)), 0,
                          domain_rows_ - 1);
  while (first_row_ > 0 && Y(first_row_) >= b.South()) --first_row_;
  last_row_ = std::clamp(static_cast<std::int32_t>(std::clamp(std::floor(b.North() / Y(1)), 0.0, 1e9)), 0,
                         domain_rows_ - 1);
  column_ = first_column_;
}

double CoverCursor::X(std::int32_t column) const { return Degrees(std::int64_t{column} * width_); }
double CoverCursor::Y(std::int32_t row) const { return Degrees(std::int64_t{row} * height_); }

// The column whose half-open span [west, east) holds x, clamped to the
// domain.
std::int32_t CoverCursor::ColumnOf(double x) const {
  const double guess = std::clamp(std::floor(x / X(1)), 0.0, static_cast<double>(domain_columns_ - 1));
  std::int32_t c = static_cast<std::int32_t>(guess);
  while (c > 0 && X(c) > x) --c;
  while (c + 1 < domain_columns_ && X(c + 1) <= x) ++c;
  return c;
}

std::int64_t CoverCursor::ColumnsDone() const {
  if (Columns() == 0) return 0;
  return std::min<std::int64_t>(std::int64_t{column_} - first_column_, Columns());
}

std::int64_t CoverCursor::Candidates() const {
  if (Columns() == 0 || last_row_ < first_row_) return 0;
  return Columns() * (std::int64_t{last_row_} - first_row_ + 1);
}

// Adds the rows r of the domain with upper(r) above lo and lower(r) below hi
// (or at them, when closed), where both rise with r. With
// `north_edge_rule` a value on the domain's north edge belongs to the last
// row (the rule of a point).
template <typename Upper, typename Lower>
void CoverCursor::AddRows(Upper upper, Lower lower, const CoverBound& lo, bool lo_closed, const CoverBound& hi, bool hi_closed,
                          bool north_edge_rule) {
  const std::int32_t rows = domain_rows_;
  const auto above = [&](std::int32_t r) {
    const int c = lo.Compare(upper(r));
    return lo_closed ? c <= 0 : c < 0;
  };
  const auto below = [&](std::int32_t r) {
    const int c = hi.Compare(lower(r));
    return hi_closed ? c >= 0 : c > 0;
  };
  const double row_height = Y(1);
  std::int32_t first =
      static_cast<std::int32_t>(std::clamp(std::floor(lo.y / row_height), 0.0, static_cast<double>(rows - 1)));
  while (first > 0 && above(first - 1)) --first;
  while (first < rows && !above(first)) ++first;
  if (first == rows) {
    if (!north_edge_rule || lo.Compare(Y(rows)) != 0) return;
    first = rows - 1;
  }
  std::int32_t last =
      static_cast<std::int32_t>(std::clamp(std::floor(hi.y / row_height), 0.0, static_cast<double>(rows - 1)));
  while (last + 1 < rows && below(last + 1)) ++last;
  while (last >= 0 && !below(last)) --last;
  if (last < first) return;
  rows_.emplace_back(first, last);
}

void CoverCursor::ComputeColumn(std::int32_t column) {
  const Boundary& b = *boundary_;
  const double x0 = X(column);
  const double x1 = X(column + 1);
  const double middle = (x0 + x1) / 2;
  const bool last_column = column == domain_columns_ - 1;
  const bool touching = options_.touching;
  const auto north = [this](std::int32_t r) { return Y(r + 1); };
  const auto south = [this](std::int32_t r) { return Y(r); };
  const auto row_middle = [this](std::int32_t r) { return (Y(r) + Y(r + 1)) / 2; };

  // The segments that reach the closed column [x0, x1].
  const auto update = [&](const std::vector<ShapeSegment>& segments, std::size_t& next,
                          std::vector<std::size_t>& active) {
    while (next < segments.size() && segments[next].x1 <= x1) active.push_back(next++);
    std::erase_if(active, [&](std::size_t i) { return segments[i].x2 < x0; });
  };
  update(b.AreaSegments(), next_area_, active_areas_);
  update(b.LineSegments(), next_line_, active_lines_);

  rows_.clear();
  crossings_.clear();
  // The y range of a segment over the closed column: its ends there, each a
  // vertex or a crossing of a column edge.
  const auto clip = [&](const ShapeSegment& s, CoverBound& lo, CoverBound& hi) {
    if (s.x1 == s.x2) {
      lo = CoverBound{std::min(s.y1, s.y2)};
      hi = CoverBound{std::max(s.y1, s.y2)};
      return;
    }
    const auto end = [&](double x) {
      if (x == s.x1) return CoverBound{s.y1};
      if (x == s.x2) return CoverBound{s.y2};
      return CoverBound{YAt(s, x), &s, x};
    };
    const CoverBound a = end(std::max(s.x1, x0));
    const CoverBound b = end(std::min(s.x2, x1));
    const bool a_lower = s.y1 <= s.y2;  // y rises with x
    lo = a_lower ? a : b;
    hi = a_lower ? b : a;
  };

  for (std::size_t i : active_areas_) {
    const ShapeSegment& s = b.AreaSegments()[i];
    CoverBound lo, hi;
    clip(s, lo, hi);
    // The ring passes through a sheet's open interior: the sheet holds
    // points of the polygon's interior, whichever side that is.
    if (s.x2 > x0 && s.x1 < x1) AddRows(north, south, lo, false, hi, false, false);
    if (touching) AddRows(north, south, lo, true, hi, true, false);
    // Crossings of the column's middle line, for the sheets that no ring
    // enters: wholly inside or wholly outside.
    if (s.x1 <= middle && s.x2 > middle) crossings_.push_back(YAt(s, middle));
  }
  for (std::size_t i : active_lines_) {
    const ShapeSegment& s = b.LineSegments()[i];
    CoverBound lo, hi;
    clip(s, lo, hi);
    if (s.x1 == s.x2) {
      // Along the column: it holds its west edge (and the domain's east edge).
      if (s.x1 >= x0 && (s.x1 < x1 || (last_column && s.x1 == x1))) AddRows(north, south, lo, false, hi, false, false);
    } else if (s.x2 > x0 && s.x1 < x1) {
      if (s.y1 == s.y2) {
        AddRows(north, south, lo, false, lo, true, true);  // a row holds its south edge
      } else {
        AddRows(north, south, lo, false, hi, false, false);
      }
    }
    if (touching) AddRows(north, south, lo, true, hi, true, false);
  }
  const std::vector<ShapePoint>& points = b.Points();
  next_point_ = static_cast<std::size_t>(
      std::lower_bound(points.begin() + static_cast<std::ptrdiff_t>(std::min(next_point_, points.size())),
                       points.end(), x0, [](const ShapePoint& p, double x) { return p.x < x; }) -
      points.begin());
  for (std::size_t i = next_point_; i < points.size() && points[i].x <= x1; ++i) {
    const CoverBound y{points[i].y};
    if (points[i].x < x1 || last_column) AddRows(north, south, y, false, y, true, true);
    if (touching) AddRows(north, south, y, true, y, true, false);
  }

  std::sort(crossings_.begin(), crossings_.end());
  for (std::size_t i = 0; i + 1 < crossings_.size(); i += 2) {
    AddRows(row_middle, row_middle, CoverBound{crossings_[i]}, false, CoverBound{crossings_[i + 1]}, false, false);
  }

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

bool CoverCursor::NextRun(SheetRun& run) {
  while (run_ >= runs_.size()) {
    if (column_ > last_column_) return false;
    if (active_areas_.empty() && active_lines_.empty()) {
      // Nothing reaches this column: go on at the next segment's or point's.
      const Boundary& b = *boundary_;
      double next = INFINITY;
      if (next_area_ < b.AreaSegments().size()) next = std::min(next, b.AreaSegments()[next_area_].x1);
      if (next_line_ < b.LineSegments().size()) next = std::min(next, b.LineSegments()[next_line_].x1);
      const auto point = std::lower_bound(b.Points().begin(), b.Points().end(), X(column_),
                                          [](const ShapePoint& p, double x) { return p.x < x; });
      if (point != b.Points().end()) next = std::min(next, point->x);
      if (next == INFINITY || next > X(last_column_ + 1)) {
        column_ = last_column_ + 1;
        return false;
      }
      // The first column whose closed span holds `next`.
      std::int32_t target = ColumnOf(next);
      while (target > column_ && X(target) >= next) --target;
      column_ = std::max(column_, target);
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
  if (progress != nullptr) {
    progress->Report(static_cast<std::uint64_t>(cursor.Columns()), static_cast<std::uint64_t>(cursor.Columns()));
  }
}

SheetCover::SheetCover(std::shared_ptr<const Boundary> boundary, const CoverOptions& options, Progress* progress)
    : options_(options) {
  CoverCursor cursor(std::move(boundary), options);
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
  // The indexes whose half-open span holds v (the last one also holds the
  // domain's far edge), and with `touching` the one before when v is on its
  // far edge; none outside the domain.
  const auto spans = [&](double v, std::int32_t size, std::int32_t domain, std::array<std::int32_t, 2>& found) {
    const std::int32_t count = domain / size;
    const auto edge = [&](std::int32_t i) { return Degrees(std::int64_t{i} * size); };
    if (!(v >= 0) || v > edge(count)) return 0;
    std::int32_t i = static_cast<std::int32_t>(std::clamp(std::floor(v / edge(1)), 0.0, static_cast<double>(count - 1)));
    while (i > 0 && edge(i) > v) --i;
    while (i + 1 < count && edge(i + 1) <= v) ++i;
    int n = 0;
    if (options.touching && i > 0 && edge(i) == v) found[static_cast<std::size_t>(n++)] = i - 1;
    found[static_cast<std::size_t>(n++)] = i;
    return n;
  };
  std::array<std::int32_t, 2> columns{}, rows{};
  const int nc = spans(longitude, width, frame::kSeriesEast, columns);
  const int nr = nc == 0 ? 0 : spans(latitude, height, frame::kSeriesNorth, rows);
  std::size_t n = 0;
  for (int c = 0; c < nc; ++c) {
    for (int r = 0; r < nr; ++r) out[n++] = frame::Sheet{options.standard, options.scale, columns[static_cast<std::size_t>(c)], rows[static_cast<std::size_t>(r)]};
  }
  return n;
}

}  // namespace layers
