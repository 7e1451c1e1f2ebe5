/*
 * Turns a sheet's four edges into a closed ring in degrees, dense enough to follow its meridians
 * and parallels in the planes the caller passes. DensifiedNeatline has EdgePoints halve each
 * edge's pieces until they are straight enough, then joins the four point lists. NeatlinePolygon
 * wraps that ring for OGR. SheetGeographicCrs and MakeTransformation give the CRS of those degrees
 * and a transformation out of it, from which a plane can be built.
 */
#include "layers/neatline.h"

#include <cmath>
#include <cstdint>

#include <cpl_error.h>

#include "layers/ogr_support.h"

namespace layers {

namespace {

constexpr int kCgcs2000Epsg = 4490;
constexpr int kWgs84Epsg = 4326;
constexpr int kMostPiecesLog2 = 12;

// Point k of an edge from units a to b cut into n pieces, in degrees: one
// division of exact integers, so the same whichever sheet asks.
double EdgeDegrees(std::int64_t a, std::int64_t b, std::int64_t k, std::int64_t n) {
  // k = 0 gives a and k = n gives b, both divided by kUnitsPerDegree, so the end of an edge equals
  // the `fixed_degrees` of the edge it meets and corners coincide exactly.
  return static_cast<double>(a * n + k * (b - a)) / static_cast<double>(n * frame::kUnitsPerDegree);
}

// Distance of m from the line through p and q (from p when they coincide).
double Deviation(double px, double py, double qx, double qy, double mx, double my) {
  const double dx = qx - px, dy = qy - py;
  const double length = std::hypot(dx, dy);
  if (length == 0) return std::hypot(mx - px, my - py);
  // The cross product is the area of the parallelogram on the chord, and dividing by the chord's
  // length leaves its height: p (0,0), q (4,0), m (2,3) gives |4 * 3 - 0 * 2| / 4 = 3.
  return std::fabs(dx * (my - py) - dy * (mx - px)) / length;
}

// The points of one edge, from its west or south end: along a parallel
// (`along_x`, x from a to b at latitude `fixed`) or a meridian.
bool EdgePoints(std::int64_t a, std::int64_t b, std::int64_t fixed, bool along_x,
                const std::vector<NeatlinePlane>& planes, double tolerance, std::vector<double>& xs,
                std::vector<double>& ys, std::string* why) {
  const double fixed_degrees = static_cast<double>(fixed) / frame::kUnitsPerDegree;
  const auto point = [&](std::int64_t k, std::int64_t n, double& x, double& y) {
    const double t = EdgeDegrees(a, b, k, n);
    x = along_x ? t : fixed_degrees;
    y = along_x ? fixed_degrees : t;
  };
  std::vector<double> px, py;
  for (int level = 0;; ++level) {
    // Each level starts again with twice the pieces: 1, 2, 4 and so on.
    const std::int64_t n = std::int64_t{1} << level;
    bool straight = true;
    for (const NeatlinePlane& plane : planes) {
      px.assign(static_cast<std::size_t>(n + 1), 0);
      py.assign(static_cast<std::size_t>(n + 1), 0);
      for (std::int64_t k = 0; k <= n; ++k) {
        double x, y;
        point(k, n, x, y);
        // The plane overwrites x and y, so the degrees are kept for the message.
        const double gx = x, gy = y;
        if (!plane(x, y)) {
          if (why != nullptr) *why = "the point " + std::to_string(gx) + " " + std::to_string(gy) + " cannot be transformed";
          return false;
        }
        px[static_cast<std::size_t>(k)] = x;
        py[static_cast<std::size_t>(k)] = y;
      }
      for (std::int64_t k = 0; k < n && straight; ++k) {
        double x, y;
        // The middle of piece k of n is point 2k + 1 of 2n: for n = 4, piece 1 runs from 1/4 to
        // 2/4 and its middle is 3/8.
        point(2 * k + 1, 2 * n, x, y);
        if (!plane(x, y)) continue;
        const auto i = static_cast<std::size_t>(k);
        if (Deviation(px[i], py[i], px[i + 1], py[i + 1], x, y) > tolerance) straight = false;
      }
      if (!straight) break;
    }
    // At the cap the edge is taken as it is, even if some piece still bends more than the
    // tolerance. What is handed out are degrees, not the plane's coordinates.
    if (straight || level == kMostPiecesLog2) {
      for (std::int64_t k = 0; k <= n; ++k) {
        double x, y;
        point(k, n, x, y);
        xs.push_back(x);
        ys.push_back(y);
      }
      return true;
    }
  }
}

}  // namespace

OGRSpatialReference SheetGeographicCrs(const OGRSpatialReference& crs) {
  OGRSpatialReference wgs84;
  wgs84.importFromEPSG(kWgs84Epsg);
  const std::unique_ptr<OGRSpatialReference> geographic(crs.CloneGeogCS());
  const char* const same_options[] = {"IGNORE_DATA_AXIS_TO_SRS_AXIS_MAPPING=YES",
                                      "CRITERION=EQUIVALENT_EXCEPT_AXIS_ORDER_GEOGCRS", nullptr};
  OGRSpatialReference result;
  result.importFromEPSG(geographic && geographic->IsSame(&wgs84, same_options) ? kWgs84Epsg : kCgcs2000Epsg);
  result.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return result;
}

std::optional<NeatlineRing> DensifiedNeatline(const frame::Sheet& sheet, const std::vector<NeatlinePlane>& planes,
                                              double tolerance, std::string* why) {
  const std::int64_t w = sheet.West(), e = sheet.East(), s = sheet.South(), n = sheet.North();
  std::vector<double> south_x, south_y, east_x, east_y, north_x, north_y, west_x, west_y;
  if (!EdgePoints(w, e, s, true, planes, tolerance, south_x, south_y, why) ||
      !EdgePoints(s, n, e, false, planes, tolerance, east_x, east_y, why) ||
      !EdgePoints(w, e, n, true, planes, tolerance, north_x, north_y, why) ||
      !EdgePoints(s, n, w, false, planes, tolerance, west_x, west_y, why)) {
    return std::nullopt;
  }
  NeatlineRing ring;
  // Leaves out the last point, the corner with which the next edge begins.
  const auto forward = [&](const std::vector<double>& xs, const std::vector<double>& ys) {
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
      ring.x.push_back(xs[i]);
      ring.y.push_back(ys[i]);
    }
  };
  // Walks from the last point down to index 1, leaving out the first. With one piece per edge the
  // four calls give south-west, south-east, north-east, north-west, and the closing point makes
  // five.
  const auto backward = [&](const std::vector<double>& xs, const std::vector<double>& ys) {
    for (std::size_t i = xs.size() - 1; i > 0; --i) {
      ring.x.push_back(xs[i]);
      ring.y.push_back(ys[i]);
    }
  };
  forward(south_x, south_y);
  forward(east_x, east_y);
  backward(north_x, north_y);
  backward(west_x, west_y);
  ring.x.push_back(ring.x.front());
  ring.y.push_back(ring.y.front());
  return ring;
}

std::unique_ptr<OGRPolygon> NeatlinePolygon(const NeatlineRing& ring) {
  auto linear = std::make_unique<OGRLinearRing>();
  linear->setPoints(static_cast<int>(ring.x.size()), ring.x.data(), ring.y.data());
  auto polygon = std::make_unique<OGRPolygon>();
  polygon->addRingDirectly(linear.release());
  return polygon;
}

std::unique_ptr<OGRCoordinateTransformation> MakeTransformation(const OGRSpatialReference& from,
                                                                const OGRSpatialReference& to, std::string* why) {
  // Copies, because setting the axis order would change the caller's CRSs.
  OGRSpatialReference a(from), b(to);
  a.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  b.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  CPLErrorReset();
  std::unique_ptr<OGRCoordinateTransformation> transform(OGRCreateCoordinateTransformation(&a, &b));
  if (!transform && why != nullptr) *why = GdalMessage();
  return transform;
}

}  // namespace layers
