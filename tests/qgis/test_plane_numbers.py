"""Add plane sheet numbers: one GeoPackage of points, lines and polygons in
EPSG:4527 (edges, a hair off them, a ring, no geometry) tagged by the
algorithm and by the command line's tag under each numbering, the same
numbers from both; the layer in CGCS2000 degrees transformed to the zone;
the refusals, and the features that get NULL with the run going on."""

import os
import subprocess

import pytest

from qgis.core import NULL, QgsVectorLayer

from test_plugin import memory_layer, rows
from test_robust import Log

CLI = os.environ.get("VELMORIN_CLI") or None

TRIANGLE = "POLYGON ((39500250 4400250, 39500750 4400250, 39500250 4400750, 39500250 4400250))"
SHEET = "POLYGON ((39500000 4400000, 39500250 4400000, 39500250 4400250, 39500000 4400250, 39500000 4400000))"

# (name, WKT in EPSG:4527 or None, the 1:500 square sheets' coordinate
# numbers the feature meets)
FEATURES = [
    ("corner", "POINT (39500250 4400250)", "4400.25-39500.25"),
    ("hair below an edge", "POINT (39500100 4400249.99995)", "4400.25-39500.00"),   # within 1e-4 m: on it
    ("below an edge", "POINT (39500100 4400249.9998)", "4400.00-39500.00"),
    ("hair west of an edge", "POINT (39500249.99995 4400100)", "4400.00-39500.25"),
    ("two points", "MULTIPOINT ((39500100 4400100), (39500600 4400100))", "4400.00-39500.00,4400.00-39500.50"),
    ("across an edge", "LINESTRING (39500100 4400100, 39500400 4400100)", "4400.00-39500.00,4400.00-39500.25"),
    ("along an edge", "LINESTRING (39500010 4400250, 39500200 4400250)", None),  # inside no sheet
    ("triangle", TRIANGLE, "4400.50-39500.25,4400.25-39500.25,4400.25-39500.50"),
    ("one sheet", SHEET, "4400.00-39500.00"),
    ("no geometry", None, None),
]

AREA = ("39500000", "39500500", "4400000", "4400500")  # 2 x 2 sheets of 1:500; the triangle reaches beyond

# (what, the algorithm's parameters, the command line's options)
NUMBERINGS = [
    ("coordinates", {}, []),
    ("touching", {"TOUCHING": True}, ["--touching"]),
    ("basic", {"NUMBERING": 1}, ["--numbering", "basic"]),
    ("running", {"NUMBERING": 2, "AREA": ",".join(AREA) + " [EPSG:4527]", "PREFIX": "XX"},
     ["--numbering", "running", "--area", ",".join(AREA), "--prefix", "XX"]),
    ("row and column", {"NUMBERING": 3, "AREA": ",".join(AREA) + " [EPSG:4527]"},
     ["--numbering", "rowcol", "--area", ",".join(AREA)]),
    ("rectangular", {"GRID": 1}, ["--grid", "rect"]),
    ("origin", {"ORIGIN_X": 0.5, "ORIGIN_Y": 100.25}, ["--origin", "0.5,100.25"]),
    ("one feature per sheet", {"EXPLODE": True, "TOUCHING": True}, ["--explode", "--touching"]),
]


def compiled():
    from velmorin_sheets import sheets
    return hasattr(sheets.module(), "plane_grid")


@pytest.fixture
def module(qgis_app):
    if not compiled():
        pytest.skip("plane sheets need the compiled module")
    import velmorin
    return velmorin


LAYERS = ("points", "lines", "polygons")


def layer_of(wkt):
    kind = (wkt or "POINT").split()[0].upper()
    return "lines" if "LINE" in kind else "polygons" if "POLYGON" in kind else "points"


def write_features(path, features=FEATURES, epsg=4527):
    """A GeoPackage with the features in three layers, points (and the one
    without geometry), lines and polygons, each with a field name."""
    from osgeo import ogr, osr
    crs = osr.SpatialReference()
    crs.ImportFromEPSG(epsg)
    data = ogr.GetDriverByName("GPKG").CreateDataSource(str(path))
    # points and a multipoint share a layer of any geometry
    for name, kind in zip(LAYERS, (ogr.wkbUnknown, ogr.wkbLineString, ogr.wkbPolygon)):
        layer = data.CreateLayer(name, crs, kind)
        layer.CreateField(ogr.FieldDefn("name", ogr.OFTString))
        for feature_name, wkt, _ in features:
            if layer_of(wkt) != name:
                continue
            feature = ogr.Feature(layer.GetLayerDefn())
            feature.SetField("name", feature_name)
            if wkt:
                feature.SetGeometry(ogr.CreateGeometryFromWkt(wkt))
            layer.CreateFeature(feature)
    data = None
    return str(path)


def tagged(layer):
    return [[name, None if sheet == NULL else sheet] for name, sheet in rows(layer, ["name", "sheet"])]


def add_numbers(run, source, **parameters):
    """The run's results, its OUTPUT opened as a layer."""
    parameters = dict({"INPUT": source, "SCALE": 500, "FIELD_NAME": "sheet", "OUTPUT": "memory:"}, **parameters)
    return run("velmorin:addplanenumbers", parameters)


def add_numbers_to_layers(run, path, **parameters):
    """The names and numbers of all three layers."""
    return [row for name in LAYERS
            for row in tagged(add_numbers(run, "{}|layername={}".format(path, name), **parameters)["OUTPUT"])]


def in_layer_order(features):
    return [row for name in LAYERS for row in features if layer_of(row[1]) == name]


def test_coordinate_numbers(run, module, tmp_path):
    path = write_features(tmp_path / "in.gpkg")
    assert add_numbers_to_layers(run, path) == [[name, numbers] for name, _, numbers in in_layer_order(FEATURES)]
    result = add_numbers(run, path + "|layername=points")
    assert (result["TAGGED"], result["FAILED"]) == (5, 1)
    assert result["OUTPUT"].crs().authid() == "EPSG:4527"
    # each number is the module's own for the feature
    for name, wkt, numbers in FEATURES:
        if wkt:
            assert (",".join(module.plane_cover(wkt, 500)) or None) == numbers, name


@pytest.mark.skipif(not CLI, reason="this build has no velmorin-cli")
@pytest.mark.parametrize("what, parameters, options", NUMBERINGS, ids=[n[0] for n in NUMBERINGS])
def test_same_numbers_as_command_line(run, module, tmp_path, what, parameters, options):
    source = write_features(tmp_path / "in.gpkg")
    expected = []
    for name in LAYERS:
        out = tmp_path / (name + ".gpkg")
        options = options if "--grid" in options else ["--grid", "square"] + options
        done = subprocess.run([CLI, "tag", "--scale", "500", "--field", "sheet", "--layer", name, *options, source,
                               str(out)], capture_output=True, text=True, timeout=120)
        assert done.returncode == 0, done.stderr
        expected += tagged(QgsVectorLayer(str(out), "cli", "ogr"))
    got = add_numbers_to_layers(run, source, **parameters)
    assert got == expected
    numbers = [n for _, sheet in got if sheet for n in sheet.split(",")]
    assert len(numbers) >= len(FEATURES) - 1
    if what == "running":  # the triangle's sheets beyond the area keep their coordinates
        assert dict(got)["triangle"] == "4400.50-39500.25,XX-2,4400.25-39500.50"
    if what == "row and column":
        assert dict(got)["corner"] == "A-2"


def test_layer_in_degrees_is_transformed_to_the_zone(run, module, tmp_path):
    from qgis.core import QgsCoordinateReferenceSystem, QgsCoordinateTransform, QgsGeometry, QgsProject
    inside = [(name, wkt, numbers) for name, wkt, numbers in FEATURES
              if name in ("two points", "across an edge", "triangle")]
    to_degrees = QgsCoordinateTransform(QgsCoordinateReferenceSystem("EPSG:4527"),
                                        QgsCoordinateReferenceSystem("EPSG:4490"), QgsProject.instance())
    degrees = []
    for name, wkt, numbers in inside:
        geometry = QgsGeometry.fromWkt(wkt)
        geometry.transform(to_degrees)
        degrees.append((name, geometry.asWkt(17), numbers))
    source = write_features(tmp_path / "degrees.gpkg", degrees, 4490)
    with pytest.raises(Exception, match="not in a plane CRS: choose the plane CRS"):
        add_numbers(run, source + "|layername=points")
    assert add_numbers_to_layers(run, source, PLANE_CRS="EPSG:4527") == [
        [name, numbers] for name, _, numbers in in_layer_order(inside)]
    # the copy keeps the layer's CRS
    assert add_numbers(run, source + "|layername=lines", PLANE_CRS="EPSG:4527")["OUTPUT"].crs().authid() == "EPSG:4490"


@pytest.mark.parametrize("parameters, refusal", [
    ({"PLANE_CRS": "EPSG:4490"}, "must be a projected one"),
    ({"NUMBERING": 2}, "give the area"),
    ({"NUMBERING": 3, "AREA": "0,1000,0,3000000000 [EPSG:4527]"}, "Area: .*beyond the plane domain"),
    ({"NUMBERING": 1, "GRID": 1}, "Basic numbers name square sheets only"),
    ({"FIELD_NAME": "name"}, "already has a field named 'name'"),
])
def test_refusals(run, module, tmp_path, parameters, refusal):
    with pytest.raises(Exception, match=refusal):
        add_numbers(run, write_features(tmp_path / "in.gpkg") + "|layername=polygons", **parameters)


def test_feature_without_number_gets_null_and_the_run_goes_on(run, module):
    # a point PROJ cannot take to zone 40 and a good one; then one beyond
    # the plane grid's domain and a good one
    layer = memory_layer("Point", "EPSG:4527", ["name"], [("POINT(10000000 4400000)", ["untransformable"]),
                                                          ("POINT(39500100 4400100)", ["good"])])
    log = Log()
    result = run("velmorin:addplanenumbers", {"INPUT": layer, "PLANE_CRS": "EPSG:4528", "SCALE": 500,
                                              "OUTPUT": "memory:"}, feedback=log)
    bad = next(layer.getFeatures()).id()
    assert [w for w in log.warnings if "Feature {}".format(bad) in w and "cannot be transformed" in w], log.warnings
    (name, number), good = tagged(result["OUTPUT"])
    assert (name, number) == ("untransformable", None)
    assert good[1] == module.plane_code(500, *module_point(layer, 1, "EPSG:4528"))
    far = memory_layer("Point", "EPSG:4527", ["name"], [("POINT(39500100 2000000000)", ["far"]),
                                                        ("POINT(39500100 4400100)", ["good"])])
    log = Log()
    result = run("velmorin:addplanenumbers", {"INPUT": far, "SCALE": 500, "OUTPUT": "memory:"}, feedback=log)
    assert tagged(result["OUTPUT"]) == [["far", None], ["good", "4400.00-39500.00"]]
    assert len([w for w in log.warnings if "Feature" in w]) == 1, log.warnings


def module_point(layer, index, authid):
    """The layer's point `index` in `authid` as (x north, y east)."""
    from qgis.core import QgsCoordinateReferenceSystem, QgsCoordinateTransform, QgsProject
    geometry = list(layer.getFeatures())[index].geometry()
    geometry.transform(QgsCoordinateTransform(layer.crs(), QgsCoordinateReferenceSystem(authid),
                                              QgsProject.instance()))
    point = geometry.asPoint()
    return point.y(), point.x()


@pytest.mark.parametrize("name", ["out.gpkg", "out.shp"])
def test_too_many_numbers_end_the_run_and_leave_no_file(run, module, tmp_path, name):
    """A 10 km square meets 1,600 sheets of 1:500: more than a field takes,
    unless each sheet gets its own feature."""
    big = "POLYGON ((39500000 4400000, 39510000 4400000, 39510000 4410000, 39500000 4410000, 39500000 4400000))"
    layer = memory_layer("Polygon", "EPSG:4527", [], [(SHEET, []), (big, [])])
    out = tmp_path / "out"
    out.mkdir()
    with pytest.raises(Exception, match="1,600 sheets"):
        add_numbers(run, layer, OUTPUT=str(out / name))
    assert os.listdir(out) == []
    exploded = add_numbers(run, layer, EXPLODE=True)["OUTPUT"]
    assert exploded.featureCount() == 1601
    # a Shapefile's field holds 254 bytes: 16 numbers of 17 characters do not fit
    strip = "LINESTRING (39500100 4400100, 39504100 4400100)"
    with pytest.raises(Exception, match="more codes than a Shapefile field holds"):
        add_numbers(run, memory_layer("LineString", "EPSG:4527", [], [(strip, [])]), OUTPUT=str(out / "strip.shp"))


def test_without_the_compiled_module_the_reason(run, tmp_path):
    from qgis.core import QgsProcessingException
    if compiled():
        pytest.skip("the plugin computes with the compiled module here")
    with pytest.raises(QgsProcessingException, match="need the compiled velmorin module"):
        add_numbers(run, write_features(tmp_path / "in.gpkg") + "|layername=points")
