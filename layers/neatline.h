// A sheet's neatline in another CRS: its four edges (meridians and
// parallels of CGCS2000) as a polygon of the other CRS, with enough points
// that each straight piece stays on its meridian or parallel to a given
// fraction of a pixel. Internal to layers/ (clip and split).
//
// Two sheets that share an edge get the same points along it (the points
// depend on the edge alone, are computed in the same order for both and only
// then put in each ring's order), so their polygons meet without a gap or an
// overlap.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <ogr_geometry.h>
#include <ogr_spatialref.h>

#include "frame/sheet.h"

namespace layers {

// The geographic CRS in which sheet edges are drawn for data in `crs`:
// CGCS2000 (EPSG:4490), or WGS 84 (EPSG:4326) for a CRS on the WGS 84 datum,
// whose degrees are taken as CGCS2000's (as the cover takes them). Longitude
// first.
OGRSpatialReference SheetGeographicCrs(const OGRSpatialReference& crs);

// Maps CGCS2000 degrees to the plane in which the neatline is to be straight
// enough (pixel coordinates of a raster, or a layer's coordinates divided by
// the tolerance's length); false when the point cannot be transformed.
using NeatlinePlane = std::function<bool(double& x, double& y)>;

// The sheet's edges, counter-clockwise from the south-west corner, in
// degrees, every edge cut into 2^k equal pieces, k the least for which the
// middle of each piece, mapped to each of `planes`, lies within `tolerance`
// of the chord between its ends there (at most 2^12 pieces an edge). Nothing
// (and the reason in `why`) when a point cannot be mapped.
struct NeatlineRing {
  std::vector<double> x, y;  // closed: the last point is the first
};
std::optional<NeatlineRing> DensifiedNeatline(const frame::Sheet& sheet, const std::vector<NeatlinePlane>& planes,
                                              double tolerance, std::string* why = nullptr);

// The ring as an OGR polygon.
std::unique_ptr<OGRPolygon> NeatlinePolygon(const NeatlineRing& ring);

// A transformation between two CRSs in traditional GIS order (longitude or
// easting first), or nothing with PROJ's reason.
std::unique_ptr<OGRCoordinateTransformation> MakeTransformation(const OGRSpatialReference& from,
                                                                const OGRSpatialReference& to, std::string* why);

}  // namespace layers
