"""The plugin's "Clip raster by sheets" and "Split layer by sheets", headless:
files written from a raster and a layer made here, cancel, and a clear
refusal on the pure-Python core."""

import os

import numpy as np
import pytest
from osgeo import gdal, ogr, osr

from qgis.core import QgsProcessingException, QgsProcessingFeedback, QgsVectorLayer

from velmorin_sheets import sheets

gdal.UseExceptions()


def make_raster(path):
    crs = osr.SpatialReference()
    crs.ImportFromEPSG(4527)
    ds = gdal.GetDriverByName("GTiff").Create(str(path), 700, 600, 3, gdal.GDT_Byte)
    ds.SetGeoTransform([39491448, 2.0, 0, 4418430, 0, -2.0])
    ds.SetSpatialRef(crs)
    y, x = np.mgrid[0:600, 0:700]
    for band in range(3):
        ds.GetRasterBand(band + 1).WriteArray(((x * (band + 2) + y * 7) % 250 + 1).astype(np.uint8))
    ds = None
    return str(path)


def make_layer(path):
    crs = osr.SpatialReference()
    crs.ImportFromEPSG(4490)
    ds = ogr.GetDriverByName("GPKG").CreateDataSource(str(path))
    layer = ds.CreateLayer("roads", crs, ogr.wkbLineString)
    layer.CreateField(ogr.FieldDefn("name", ogr.OFTString))
    for name, wkt in (("ring", "LINESTRING(116.005 40.005,116.2 40.1,116.1 40.12)"),
                      ("short", "LINESTRING(116.01 40.01,116.02 40.01)")):
        feature = ogr.Feature(layer.GetLayerDefn())
        feature.SetField("name", name)
        feature.SetGeometry(ogr.CreateGeometryFromWkt(wkt))
        layer.CreateFeature(feature)
    ds = None
    return str(path)


compiled = pytest.mark.skipif(sheets.core_name() != "compiled", reason="needs the compiled module")


def test_names(qgis_app):
    from qgis.core import QgsApplication
    for algorithm_id, english, chinese in (("velmorin:cliprasterbysheets", "Clip raster by sheets", "按图幅裁切栅格"),
                                           ("velmorin:splitlayerbysheets", "Split layer by sheets", "按图幅分割图层")):
        algorithm = QgsApplication.processingRegistry().algorithmById(algorithm_id)
        assert algorithm is not None
        assert algorithm.displayName() in ("{} · {}".format(english, chinese), "{} · {}".format(chinese, english))
        assert chinese in algorithm.tags()
        assert "sheet" in algorithm.shortHelpString()
        for parameter in algorithm.parameterDefinitions():
            assert parameter.description(), parameter.name()


@compiled
def test_clip_raster_by_sheets(run, tmp_path):
    raster = make_raster(tmp_path / "dom.tif")
    result = run("velmorin:cliprasterbysheets", {"INPUT": raster, "SCALE": 2000, "OUTPUT": str(tmp_path / "out")})
    names = sorted(os.listdir(tmp_path / "out"))
    assert result["WRITTEN"] == len(names) - 2 > 1
    assert "sheets.gpkg" in names and "sheets.vrt" in names
    assert result["INDEX"] == str(tmp_path / "out" / "sheets.gpkg")
    index = ogr.Open(result["INDEX"])
    assert sorted(f.GetField("location") for f in index.GetLayerByName("sheets")) == \
        [n for n in names if n.endswith(".tif")]
    index = None
    sheet = gdal.Open(str(tmp_path / "out" / names[0]))
    assert sheet.RasterCount == 4  # an alpha band outside the neatline
    sheet = None
    # Again: refused; kept.
    with pytest.raises(QgsProcessingException):
        run("velmorin:cliprasterbysheets", {"INPUT": raster, "SCALE": 2000, "OUTPUT": str(tmp_path / "out")})
    again = run("velmorin:cliprasterbysheets",
                {"INPUT": raster, "SCALE": 2000, "EXISTING": 1, "OUTPUT": str(tmp_path / "out")})
    assert again["WRITTEN"] == 0


@compiled
def test_clip_cancel_leaves_whole_sheets(run, tmp_path):
    raster = make_raster(tmp_path / "dom.tif")

    class CancelAtOnce(QgsProcessingFeedback):
        def setProgress(self, progress):
            super().setProgress(progress)
            self.cancel()

    feedback = CancelAtOnce()
    run("velmorin:cliprasterbysheets", {"INPUT": raster, "SCALE": 500, "OUTPUT": str(tmp_path / "out")},
        feedback=feedback)
    names = os.listdir(tmp_path / "out")
    assert feedback.isCanceled()
    # Whole sheets only (those finished before the cancel was seen), no index.
    assert all(name.endswith(".tif") and not name.startswith(".") for name in names)
    for name in names:
        assert gdal.Open(str(tmp_path / "out" / name)).RasterCount == 4
    assert len(names) < 49


@compiled
def test_split_layer_by_sheets(run, tmp_path):
    layer = make_layer(tmp_path / "roads.gpkg")
    result = run("velmorin:splitlayerbysheets", {"INPUT": layer, "SCALE": 10000, "OUTPUT": str(tmp_path / "out")})
    files = sorted(n for n in os.listdir(tmp_path / "out") if n != "sheets.gpkg")
    assert result["WRITTEN"] == len(files) > 3
    piece = ogr.Open(str(tmp_path / "out" / files[0]))
    assert {f.GetField("sheet") for f in piece.GetLayer(0)} == {files[0][:-5]}
    piece = None
    # One GeoPackage, whole features, the layer's filter kept.
    subset = QgsVectorLayer(layer + "|layername=roads", "roads", "ogr")
    subset.setSubsetString("name = 'short'")
    result = run("velmorin:splitlayerbysheets", {"INPUT": subset, "SCALE": 10000, "WHOLE": True, "ONE_FILE": True,
                                                  "OUTPUT": str(tmp_path / "one")})
    assert result["WRITTEN"] == 1
    del subset  # before QGIS ends


@pytest.mark.skipif(sheets.core_name() == "compiled", reason="the pure-Python core's refusal")
def test_refused_without_the_compiled_module(run, tmp_path):
    raster = make_raster(tmp_path / "dom.tif")
    with pytest.raises(QgsProcessingException):
        run("velmorin:cliprasterbysheets", {"INPUT": raster, "SCALE": 2000, "OUTPUT": str(tmp_path / "out")})
