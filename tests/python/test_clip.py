"""velmorin.clip and velmorin.split on a raster and a layer made here: the
files, the summary, progress and its stop, and the refusals."""

import os

import numpy as np
import pytest
from osgeo import gdal, ogr, osr

import velmorin

gdal.UseExceptions()


def make_raster(path, nodata=None):
    crs = osr.SpatialReference()
    crs.ImportFromEPSG(4527)
    ds = gdal.GetDriverByName("GTiff").Create(str(path), 700, 600, 1, gdal.GDT_UInt16)
    ds.SetGeoTransform([39491448, 2.0, 0, 4418430, 0, -2.0])
    ds.SetSpatialRef(crs)
    y, x = np.mgrid[0:600, 0:700]
    ds.GetRasterBand(1).WriteArray(((x * 3 + y * 7) % 1000 + 1).astype(np.uint16))
    if nodata is not None:
        ds.GetRasterBand(1).SetNoDataValue(nodata)
    ds = None
    return str(path)


def make_layer(path):
    crs = osr.SpatialReference()
    crs.ImportFromEPSG(4490)
    ds = ogr.GetDriverByName("GPKG").CreateDataSource(str(path))
    layer = ds.CreateLayer("roads", crs, ogr.wkbLineString)
    layer.CreateField(ogr.FieldDefn("name", ogr.OFTString))
    feature = ogr.Feature(layer.GetLayerDefn())
    feature.SetField("name", "ring road")
    feature.SetGeometry(ogr.CreateGeometryFromWkt("LINESTRING(116.005 40.005,116.2 40.1,116.1 40.12)"))
    layer.CreateFeature(feature)
    ds = None
    return str(path)


def test_clip_writes_the_sheets_and_the_index(tmp_path):
    raster = make_raster(tmp_path / "dem.tif", nodata=0)
    out = tmp_path / "out"
    out.mkdir()
    calls = []
    result = velmorin.clip(raster, 2000, str(out), jobs=2, progress=lambda done, total: calls.append((done, total)))
    assert result["written"] == len(result["sheets"]) > 1
    assert result["failed"] == [] and not result["stopped"]
    assert calls and calls[-1][0] == calls[-1][1]
    names = sorted(os.listdir(out))
    assert names == sorted([os.path.basename(s) for s in result["sheets"]] + ["sheets.gpkg", "sheets.vrt"])
    for name in result["sheets"]:
        code = os.path.basename(name)[:-4]
        assert velmorin.sheet(code).scale == 2000
    # Again: refused; resumed.
    with pytest.raises(ValueError, match="already there"):
        velmorin.clip(raster, 2000, str(out))
    again = velmorin.clip(raster, 2000, str(out), skip_existing=True)
    assert again["written"] == 0 and again["skipped"] == result["written"]


def test_clip_stops_when_progress_says_so(tmp_path):
    raster = make_raster(tmp_path / "dem.tif")
    out = tmp_path / "out"
    out.mkdir()
    result = velmorin.clip(raster, 500, str(out), jobs=1, progress=lambda done, total: done < 1)
    assert result["stopped"] and result["index"] is None
    assert all(not name.startswith(".") for name in os.listdir(out))
    assert len(os.listdir(out)) == result["written"]


def test_split_and_refusals(tmp_path):
    layer = make_layer(tmp_path / "roads.gpkg")
    out = tmp_path / "out"
    out.mkdir()
    result = velmorin.split(layer, 10000, str(out))
    assert result["written"] == len(result["sheets"]) > 3
    assert result["features_read"] == 1 and result["features_without_sheet"] == 0
    ds = ogr.Open(result["sheets"][0])
    feature = ds.GetLayer(0).GetNextFeature()
    assert feature.GetField("name") == "ring road"
    assert feature.GetField("sheet") == os.path.basename(result["sheets"][0])[:-5]
    ds = None
    by_layer = velmorin.split(layer, 10000, str(tmp_path / "by_sheet.gpkg"), layers=True)
    assert by_layer["sheets"] == [os.path.basename(s)[:-5] for s in result["sheets"]]
    with pytest.raises(ValueError, match="no such file"):
        velmorin.split(str(tmp_path / "none.gpkg"), 10000, str(out))
    with pytest.raises(ValueError, match="scale"):
        velmorin.clip(make_raster(tmp_path / "x.tif"), 3000, str(out))
    with pytest.raises(ValueError):
        velmorin.clip(layer, 2000, str(out), skip_existing=True, overwrite=True)
