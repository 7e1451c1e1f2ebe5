// Shapes for the cover and tag tests: coordinate texts, the cover as codes,
// a brute-force reference cover, and small layer files written through OGR.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gdal_priv.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include "frame/coordinates.h"
#include "frame/sheet.h"
#include "layers/cover.h"

namespace shape_fixtures {

// Units (eighths of a second) in degrees, as the cover and the layers take
// sheet edges.
inline double Deg(std::int64_t units) { return static_cast<double>(units) / 28800.0; }

// "x y" with enough digits that the text reads back as the same doubles.
inline std::string Xy(double x, double y) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g %.17g", x, y);
  return text;
}

inline std::vector<std::string> CoverCodes(std::shared_ptr<const layers::Boundary> boundary,
                                           const layers::CoverOptions& options) {
  layers::CoverCursor cursor(std::move(boundary), options);
  std::vector<std::string> codes;
  while (const auto sheet = cursor.Next()) codes.push_back(frame::SheetCode(*sheet));
  return codes;
}

inline std::unique_ptr<OGRGeometry> GeometryFromWkt(const std::string& wkt) {
  OGRGeometry* geometry = nullptr;
  if (OGRGeometryFactory::createFromWkt(wkt.c_str(), nullptr, &geometry) != OGRERR_NONE || geometry == nullptr) {
    throw std::runtime_error("bad fixture WKT: " + wkt);
  }
  return std::unique_ptr<OGRGeometry>(geometry);
}

// The geometry with every vertex read by the toolkit's rule
// (frame::DegreesToUnits), as the cover reads it, and written back in
// degrees as the layers write sheet edges (units / 28800.0).
inline void SnapToUnits(OGRGeometry& geometry) {
  struct Snap : OGRDefaultGeometryVisitor {
    using OGRDefaultGeometryVisitor::visit;
    void visit(OGRPoint* point) override {
      std::int64_t x = 0, y = 0;
      if (frame::DegreesToUnits(point->getX(), x) && frame::DegreesToUnits(point->getY(), y)) {
        point->setX(Deg(x));
        point->setY(Deg(y));
      }
    }
  } snap;
  geometry.accept(&snap);
}

// Every sheet of the shape's bounding box and one sheet around it, tested
// with OGR (GEOS) on the shape's vertices read by the toolkit's rule: in
// when the rectangle intersects the shape and, unless `touching`, does not
// only touch it. A polygon OGR finds invalid is made valid first (the
// even-odd area of its rings) and its parts without area dropped.
inline std::vector<std::string> ReferenceCover(const std::string& wkt, const layers::CoverOptions& options) {
  std::unique_ptr<OGRGeometry> shape = GeometryFromWkt(wkt);
  SnapToUnits(*shape);
  if (!shape->IsValid()) {
    // Made valid, and only its polygons kept.
    std::unique_ptr<OGRGeometry> made(shape->MakeValid());
    auto polygons = std::make_unique<OGRMultiPolygon>();
    const auto keep = [&](const auto& self, const OGRGeometry& g) -> void {
      if (wkbFlatten(g.getGeometryType()) == wkbPolygon) polygons->addGeometry(&g);
      else if (OGR_GT_IsSubClassOf(wkbFlatten(g.getGeometryType()), wkbGeometryCollection))
        for (const OGRGeometry* part : *g.toGeometryCollection()) self(self, *part);
    };
    keep(keep, *made);
    shape = std::move(polygons);
  }
  OGREnvelope box;
  shape->getEnvelope(&box);
  std::int32_t w = 0, h = 0;
  frame::SheetSize(options.scale, w, h);
  const auto units = [](double degrees) { return static_cast<std::int32_t>(degrees * 28800); };
  const frame::SheetGrid grid(options.scale, options.standard, units(box.MinX) - w, units(box.MaxX) + w,
                              units(box.MinY) - h, units(box.MaxY) + h);
  std::vector<std::string> codes;
  for (std::int64_t n = 1; n <= grid.Count(); ++n) {
    const frame::Sheet sheet = grid.At(n);
    OGRLinearRing ring;
    const double west = Deg(sheet.West()), east = Deg(sheet.East()), south = Deg(sheet.South()),
                 north = Deg(sheet.North());
    ring.addPoint(west, south);
    ring.addPoint(east, south);
    ring.addPoint(east, north);
    ring.addPoint(west, north);
    ring.addPoint(west, south);
    OGRPolygon rectangle;
    rectangle.addRing(&ring);
    const bool meets = rectangle.Intersects(shape.get()) != FALSE;
    if (meets && (options.touching || rectangle.Touches(shape.get()) == FALSE)) {
      codes.push_back(frame::SheetCode(sheet));
    }
  }
  return codes;
}

// The codes only `got` has ("+CODE") and only `expected` has ("-CODE"), and
// "order" when both hold the same codes in another order; "" when equal.
inline std::string Difference(const std::vector<std::string>& got, const std::vector<std::string>& expected) {
  std::string text;
  for (const std::string& code : got) {
    if (std::find(expected.begin(), expected.end(), code) == expected.end()) text += " +" + code;
  }
  for (const std::string& code : expected) {
    if (std::find(got.begin(), got.end(), code) == got.end()) text += " -" + code;
  }
  if (text.empty() && got != expected) text = "order";
  return text;
}

// A layer file of `driver` at `path` with one layer "area" in the CRS of
// `epsg` (0: none), a string field "name" and an integer field "id", and
// one feature per WKT (named "f1", "f2", ..., id 1, 2, ...). Geometries are
// transformed to the CRS when `transform` is set, from the degrees of its own
// geographic CRS (so WGS 84 degrees for a WGS 84 UTM zone: the same numbers,
// as the cover takes WGS 84 for CGCS2000).
inline void WriteLayer(const std::filesystem::path& path, const char* driver_name, int epsg,
                       const std::vector<std::string>& wkts, bool transform = false,
                       OGRwkbGeometryType type = wkbUnknown) {
  GDALAllRegister();
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driver_name);
  if (driver == nullptr) throw std::runtime_error(std::string("no driver ") + driver_name);
  GDALDataset* dataset = driver->Create(path.string().c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  if (dataset == nullptr) throw std::runtime_error("cannot create " + path.string());
  OGRSpatialReference crs;
  if (epsg != 0) {
    crs.importFromEPSG(epsg);
    crs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  }
  OGRLayer* layer = dataset->CreateLayer("area", epsg != 0 ? &crs : nullptr, type, nullptr);
  OGRFieldDefn name("name", OFTString);
  layer->CreateField(&name);
  OGRFieldDefn id("id", OFTInteger);
  layer->CreateField(&id);
  std::unique_ptr<OGRSpatialReference> geographic(transform ? crs.CloneGeogCS() : nullptr);
  if (geographic) geographic->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  std::unique_ptr<OGRCoordinateTransformation> to_crs(
      transform ? OGRCreateCoordinateTransformation(geographic.get(), &crs) : nullptr);
  const bool transaction = dataset->StartTransaction() == OGRERR_NONE;
  int n = 0;
  for (const std::string& wkt : wkts) {
    ++n;
    OGRFeature feature(layer->GetLayerDefn());
    feature.SetField("name", ("f" + std::to_string(n)).c_str());
    feature.SetField("id", n);
    if (!wkt.empty()) {
      std::unique_ptr<OGRGeometry> geometry = GeometryFromWkt(wkt);
      if (to_crs) geometry->transform(to_crs.get());
      feature.SetGeometry(geometry.get());
    }
    if (layer->CreateFeature(&feature) != OGRERR_NONE) throw std::runtime_error("cannot write a feature");
  }
  if (transaction) dataset->CommitTransaction();
  GDALClose(dataset);
}

// A layer read back with OGR: per feature its fields as texts ("" for
// null, by name, in the layer's order) and its geometry as WKT.
struct ReadLayer {
  std::vector<std::string> fields;                // the field names
  std::vector<std::vector<std::string>> values;   // per feature, per field
  std::vector<std::string> geometries;            // per feature
  std::string crs_name;
  int epsg = 0;
  int Field(const std::string& name) const {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i] == name) return static_cast<int>(i);
    }
    throw std::runtime_error("no field " + name);
  }
  std::vector<std::string> Column(const std::string& name) const {
    const int i = Field(name);
    std::vector<std::string> column;
    for (const auto& row : values) column.push_back(row[static_cast<std::size_t>(i)]);
    return column;
  }
};

inline ReadLayer ReadBack(const std::filesystem::path& path) {
  GDALAllRegister();
  GDALDataset* dataset = static_cast<GDALDataset*>(
      GDALOpenEx(path.string().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr, nullptr, nullptr));
  if (dataset == nullptr) throw std::runtime_error("cannot open " + path.string());
  OGRLayer* layer = dataset->GetLayer(0);
  ReadLayer result;
  OGRFeatureDefn* definition = layer->GetLayerDefn();
  for (int i = 0; i < definition->GetFieldCount(); ++i) result.fields.push_back(definition->GetFieldDefn(i)->GetNameRef());
  if (const OGRSpatialReference* crs = layer->GetSpatialRef()) {
    result.crs_name = crs->GetName() != nullptr ? crs->GetName() : "";
    const char* code = crs->GetAuthorityCode(nullptr);
    result.epsg = code != nullptr ? std::atoi(code) : 0;
  }
  for (std::unique_ptr<OGRFeature> f(layer->GetNextFeature()); f; f.reset(layer->GetNextFeature())) {
    std::vector<std::string> row;
    for (int i = 0; i < definition->GetFieldCount(); ++i) {
      row.push_back(f->IsFieldSetAndNotNull(i) ? f->GetFieldAsString(i) : "");
    }
    result.values.push_back(std::move(row));
    const OGRGeometry* g = f->GetGeometryRef();
    result.geometries.push_back(g != nullptr ? g->exportToWkt() : "");
  }
  GDALClose(dataset);
  return result;
}

// The layer with its features in the order of an integer field.
inline ReadLayer SortedByNumber(ReadLayer layer, const std::string& field) {
  const std::size_t i = static_cast<std::size_t>(layer.Field(field));
  std::vector<std::size_t> order(layer.values.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return std::stoll(layer.values[a][i]) < std::stoll(layer.values[b][i]);
  });
  ReadLayer sorted = layer;
  for (std::size_t k = 0; k < order.size(); ++k) {
    sorted.values[k] = layer.values[order[k]];
    sorted.geometries[k] = layer.geometries[order[k]];
  }
  return sorted;
}

}  // namespace shape_fixtures
