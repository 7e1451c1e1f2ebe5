"""A generated orthophoto for trying `velmorin-cli clip` and `split`: fields,
a river and roads, 3 bands of bytes, 1 m pixels, in CGCS2000 / 3-degree
Gauss-Kruger zone 39 (EPSG:4527), near 118.4 E 40.1 N (the zone's eastern
part, where its grid turns about 0.9 degree from the meridians), and beside
it roads.gpkg: the same roads and river as lines (layer "roads") and the
fields as polygons (layer "fields"), in the same CRS.

    /usr/bin/python3 docs/make_orthophoto.py DOM.tif [SIZE]

SIZE is the width and height in pixels (default 2400). Needs python3-gdal
and python3-numpy.
"""
import math
import os
import sys

import numpy as np
from osgeo import gdal, ogr, osr

gdal.UseExceptions()


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "DOM.tif"
    size = int(sys.argv[2]) if len(sys.argv) > 2 else 2400
    crs = osr.SpatialReference()
    crs.ImportFromEPSG(4527)
    crs.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    degrees = osr.SpatialReference()
    degrees.ImportFromEPSG(4490)
    degrees.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    x0, y0, _ = osr.CoordinateTransformation(degrees, crs).TransformPoint(118.38, 40.13)
    rng = np.random.default_rng(7)
    y, x = np.mgrid[0:size, 0:size].astype(np.float32)
    # Fields: the cells of a jittered grid, each with its own crop colour.
    cell = 160.0
    cx, cy = np.floor(x / cell), np.floor(y / cell)
    field = (cx * 7919 + cy * 104729).astype(np.int64) % 5
    palette = np.array([[118, 140, 70], [170, 160, 95], [95, 120, 60], [150, 130, 90], [130, 150, 80]], np.float32)
    image = palette[field]
    stripes = 6 * np.sin((x * np.cos(field) + y * np.sin(field)) / 3.0)
    image += stripes[..., None]
    image += rng.normal(0, 5, image.shape).astype(np.float32)
    # Field edges: hedges.
    edge = (np.minimum(x % cell, cell - x % cell) < 2) | (np.minimum(y % cell, cell - y % cell) < 2)
    image[edge] = [70, 85, 50]
    # A river and two roads.
    river = np.abs(y - (0.55 * size + 0.12 * size * np.sin(x / (0.18 * size)))) < 0.012 * size
    image[river] = [60, 90, 120]
    road = (np.abs(x - 0.37 * size - 0.1 * y) < 4) | (np.abs(y - 0.28 * size) < 3)
    image[road] = [200, 200, 195]
    image = np.clip(image, 0, 255).astype(np.uint8)
    ds = gdal.GetDriverByName("GTiff").Create(path, size, size, 3, gdal.GDT_Byte, ["TILED=YES", "COMPRESS=DEFLATE"])
    x0, y0 = round(x0), round(y0)
    ds.SetGeoTransform([x0, 1.0, 0, y0, 0, -1.0])
    ds.SetSpatialRef(crs)
    for band in range(3):
        ds.GetRasterBand(band + 1).WriteArray(image[:, :, band])
        ds.GetRasterBand(band + 1).SetColorInterpretation(gdal.GCI_RedBand + band)
    ds = None
    write_layers(os.path.join(os.path.dirname(path) or ".", "roads.gpkg"), crs, x0, y0, size, cell)


def write_layers(path, crs, x0, y0, size, cell):
    """The roads and the river as lines, the fields as polygons (pixel
    (x, y) is x0 + x, y0 - y)."""
    if os.path.exists(path):
        os.remove(path)
    out = ogr.GetDriverByName("GPKG").CreateDataSource(path)
    roads = out.CreateLayer("roads", crs, ogr.wkbLineString)
    roads.CreateField(ogr.FieldDefn("name", ogr.OFTString))
    lines = {
        "north road": [(0, 0.28 * size), (size, 0.28 * size)],
        "west road": [(0.37 * size, 0), (0.37 * size + 0.1 * size, size)],
        "river": [(x, 0.55 * size + 0.12 * size * math.sin(x / (0.18 * size))) for x in range(0, size + 1, 20)],
    }
    for name, points in lines.items():
        line = ogr.Geometry(ogr.wkbLineString)
        for x, y in points:
            line.AddPoint_2D(x0 + x, y0 - y)
        feature = ogr.Feature(roads.GetLayerDefn())
        feature.SetField("name", name)
        feature.SetGeometry(line)
        roads.CreateFeature(feature)
    fields = out.CreateLayer("fields", crs, ogr.wkbPolygon)
    fields.CreateField(ogr.FieldDefn("crop", ogr.OFTInteger))
    for row in range(int(math.ceil(size / cell))):
        for column in range(int(math.ceil(size / cell))):
            w, e = column * cell, min(size, (column + 1) * cell)
            n, s = row * cell, min(size, (row + 1) * cell)
            ring = f"{x0 + w} {y0 - n},{x0 + e} {y0 - n},{x0 + e} {y0 - s},{x0 + w} {y0 - s},{x0 + w} {y0 - n}"
            feature = ogr.Feature(fields.GetLayerDefn())
            feature.SetField("crop", int((column * 7919 + row * 104729) % 5))
            feature.SetGeometry(ogr.CreateGeometryFromWkt(f"POLYGON(({ring}))"))
            fields.CreateFeature(feature)
    out = None


if __name__ == "__main__":
    main()
