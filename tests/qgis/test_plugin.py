"""The QGIS plugin, headless: each algorithm on small layers made here,
compared with literal sheets and with the velmorin module; layers in
EPSG:4527 and EPSG:4490 giving the same sheets; the locator filter; the
sheet-under-cursor panel; cancel in the middle of a run."""

import csv
import os
import subprocess

import pytest

from qgis.core import (
    NULL,
    QgsCoordinateReferenceSystem,
    QgsCoordinateTransform,
    QgsFeature,
    QgsGeometry,
    QgsLocatorContext,
    QgsFeedback,
    QgsPointXY,
    QgsProcessingException,
    QgsProcessingFeatureSourceDefinition,
    QgsProcessingFeedback,
    QgsProject,
    QgsRectangle,
    QgsVectorLayer,
)

from velmorin_sheets import sheets

try:
    import velmorin  # the compiled module, the reference when it is there
except ImportError:  # the run without it: the plugin's own core
    from velmorin_sheets import core as velmorin


def reference():
    """The sheets the plugin's answers are checked against."""
    return velmorin

SCALE = {scale: index for index, scale in enumerate(sheets.SCALES)}
NEW, OLD = 0, 1
FIELDS = ["n", "code", "scale", "standard", "west", "east", "south", "north",
          "west_dms", "east_dms", "south_dms", "north_dms"]


def text(code):
    """A code of the module's arrays (bytes) as text."""
    return code.decode("ascii") if isinstance(code, bytes) else str(code)


def memory_layer(kind, crs, fields, rows):
    """A memory layer: kind "Point", "Polygon" or "None"; rows of
    (wkt or None, [attributes])."""
    uri = kind + ("?crs=" + crs if crs else "?") + "".join("&field={}:string".format(f) for f in fields)
    layer = QgsVectorLayer(uri, "test", "memory")
    assert layer.isValid()
    features = []
    for wkt, attributes in rows:
        feature = QgsFeature(layer.fields())
        if wkt:
            feature.setGeometry(QgsGeometry.fromWkt(wkt))
        feature.setAttributes(attributes)
        features.append(feature)
    assert layer.dataProvider().addFeatures(features)[0]
    return layer


def reprojected(run, layer, crs):
    return run("native:reprojectlayer", {"INPUT": layer, "TARGET_CRS": crs, "OUTPUT": "memory:"})["OUTPUT"]


def rows(layer, names):
    return [[feature[name] for name in names] for feature in layer.getFeatures()]


def sheet_row(n, sheet):
    return [n, sheet.code, sheet.scale, sheet.standard, sheet.west, sheet.east, sheet.south, sheet.north,
            sheet.west_dms, sheet.east_dms, sheet.south_dms, sheet.north_dms]


CLI = os.environ.get("VELMORIN_CLI")
needs_cli = pytest.mark.skipif(not CLI, reason="this build has no velmorin-cli")


def cli(verb, text, old):
    """velmorin-cli VERB [--old] - - on `text`; its lines without CR LF."""
    command = [CLI, verb] + (["--old"] if old else []) + ["-", "-"]
    out = subprocess.run(command, input=text.encode(), capture_output=True, check=True).stdout.decode()
    assert out.endswith("\r\n") or not out
    return out.split("\r\n")[:-1]


def cli_table(args, text=""):
    """velmorin-cli ARGS --format tsv: its rows without the header."""
    out = subprocess.run([CLI] + args + ["--format", "tsv"], input=text.encode(), capture_output=True,
                         check=True).stdout.decode()
    return [line.split("\t") for line in out.splitlines()[1:]]


def sheet_table(layer):
    """The layer's rows as the command line's tsv gives sheets."""
    return [[str(f["n"]), f["code"], f["west_dms"], f["east_dms"], f["south_dms"], f["north_dms"]]
            for f in layer.getFeatures()]


def cli_ranges(layer, old):
    """The command line's range lines for the layer's codes, beside the
    same fields of the layer."""
    codes = [f["code"] for f in layer.getFeatures()]
    expected = cli("batch-range", "".join(c + "\r\n" for c in codes), old)
    got = ["\t".join(str(f[name]) for name in ["code", "scale", "west_dms", "east_dms", "south_dms", "north_dms"])
           for f in layer.getFeatures()]
    return got, expected


def check_sheet_layer(layer, expected_sheets):
    """The layer holds exactly these sheets, numbered from 1, with the
    module's attributes and five-point rings."""
    assert layer.crs().authid() == "EPSG:4490"
    assert [field.name() for field in layer.fields()] == FIELDS
    assert rows(layer, FIELDS) == [sheet_row(n, s) for n, s in enumerate(expected_sheets, 1)]
    for feature, sheet in zip(layer.getFeatures(), expected_sheets):
        ring = [(p.x(), p.y()) for p in feature.geometry().asPolygon()[0]]
        assert ring == [tuple(map(float, point)) for point in sheet.polygon()]


# --- the provider ---------------------------------------------------------

ALGORITHMS = [
    ("velmorin:creategrid", "Sheet grid", "标准分幅"),
    ("velmorin:coverlayer", "Sheets of layer", "图层所在图幅"),
    ("velmorin:addcodefield", "Add sheet codes", "添加图幅号"),
    ("velmorin:convertcodes", "Convert sheet codes", "图幅号转换"),
    ("velmorin:planegrid", "Plane sheet grid", "正方形分幅"),
    ("velmorin:planecover", "Plane sheet cover", "大比例尺图幅"),
    ("velmorin:addplanenumbers", "Plane sheet numbers", "添加图号"),
]


@pytest.mark.parametrize("algorithm_id, english, chinese", ALGORITHMS)
def test_algorithms_have_names_and_help(qgis_app, algorithm_id, english, chinese):
    """Short names in QGIS's language (English here), found by their
    Chinese names too; help and every parameter described."""
    from qgis.core import QgsApplication
    algorithm = QgsApplication.processingRegistry().algorithmById(algorithm_id)
    assert algorithm is not None
    assert algorithm.provider().name() == "Velmorin"
    assert algorithm.displayName() == english and len(english) <= 20
    assert chinese in algorithm.tags()
    help_text = algorithm.shortHelpString()
    assert "sheet" in help_text and "calculator" not in help_text and "window" not in help_text
    for parameter in algorithm.parameterDefinitions():
        assert parameter.description(), parameter.name()


# --- 创建标准分幅 / Create sheet grid ---------------------------------------

# Boxes with their sheets, in the calculator's order (west to east, south to
# north in each column); the east and north sides of the second lie on sheet
# edges and pull in nothing beyond them.
GRID_CASES = [
    ("116,116.0625,40,40.041666666666664 [EPSG:4490]", 5000, NEW,
     ["K50H192065", "K50H191065", "K50H192066", "K50H191066"]),
    ("116,116.125,40,40.083333333333336 [EPSG:4490]", 10000, OLD,
     ["K-50-137-(57)", "K-50-137-(49)", "K-50-137-(58)", "K-50-137-(50)"]),
    ("116,116.125,40,40.083333333333336 [EPSG:4490]", 10000, NEW,
     ["K50G096033", "K50G095033", "K50G096034", "K50G095034"]),
    ("114,120,40,44 [EPSG:4490]", 1000000, NEW, ["K50A001001"]),
    ("114,120.0002777777778,40,44 [EPSG:4490]", 1000000, OLD, ["K-50", "K-51"]),
]


@pytest.mark.parametrize("extent, scale, standard, codes", GRID_CASES)
def test_create_grid(run, extent, scale, standard, codes):
    result = run("velmorin:creategrid", {"EXTENT": extent, "SCALE": SCALE[scale], "STANDARD": standard,
                                         "OUTPUT": "memory:"})
    assert result["COUNT"] == len(codes)
    check_sheet_layer(result["OUTPUT"], [velmorin.sheet(code) for code in codes])


@needs_cli
@pytest.mark.parametrize("extent, scale, standard, codes", GRID_CASES)
def test_create_grid_matches_command_line(run, extent, scale, standard, codes):
    """Each sheet's scale and edges as the command line's range batch gives
    them for its code."""
    layer = run("velmorin:creategrid", {"EXTENT": extent, "SCALE": SCALE[scale], "STANDARD": standard,
                                        "OUTPUT": "memory:"})["OUTPUT"]
    got, expected = cli_ranges(layer, standard == OLD)
    assert got == expected and len(got) == len(codes)
    west, east, south, north = extent.split()[0].split(",")
    grid = cli_table(["grid", "--scale", str(scale)] + (["--old"] if standard == OLD else []) +
                     [west, east, south, north])
    assert sheet_table(layer) == grid


def test_create_grid_from_projected_extent(run):
    """An extent in EPSG:4527 (Gauss-Kruger 3° zone 39) is the box around
    its transformed outline."""
    wgs = QgsRectangle(116.9, 39.9, 117.4, 40.25)
    to_gk = QgsCoordinateTransform(QgsCoordinateReferenceSystem("EPSG:4490"),
                                   QgsCoordinateReferenceSystem("EPSG:4527"), QgsProject.instance())
    gk = to_gk.transformBoundingBox(wgs)
    extent = "{},{},{},{} [EPSG:4527]".format(gk.xMinimum(), gk.xMaximum(), gk.yMinimum(), gk.yMaximum())
    back = to_gk.transformBoundingBox(gk, QgsCoordinateTransform.ReverseTransform)
    result = run("velmorin:creategrid", {"EXTENT": extent, "SCALE": SCALE[50000], "STANDARD": NEW,
                                         "OUTPUT": "memory:"})
    expected = list(velmorin.grid(50000, back.xMinimum(), back.xMaximum(), back.yMinimum(), back.yMaximum()))
    assert len(expected) > 4
    check_sheet_layer(result["OUTPUT"], expected)
    if CLI:
        box = [repr(v) for v in (back.xMinimum(), back.xMaximum(), back.yMinimum(), back.yMaximum())]
        assert sheet_table(result["OUTPUT"]) == cli_table(["grid", "--scale", "50000"] + box)


@pytest.mark.parametrize("extension", ["gpkg", "shp", "geojson"])
def test_create_grid_writes_files(run, tmp_path, extension):
    path = str(tmp_path / ("grid." + extension))
    result = run("velmorin:creategrid", {"EXTENT": GRID_CASES[0][0], "SCALE": SCALE[5000], "STANDARD": NEW,
                                         "OUTPUT": path})
    layer = QgsVectorLayer(result["OUTPUT"], "grid", "ogr")
    assert layer.isValid() and layer.featureCount() == 4
    names = [field.name() for field in layer.fields() if field.name() != "fid"]
    assert names == FIELDS
    assert sorted(f["code"] for f in layer.getFeatures()) == sorted(GRID_CASES[0][3])


@pytest.mark.parametrize("extent", ["-10,-9,40,41", "180,181,0,1", "170,175,88,89", "116,117,-5,-4",
                                    "-10,0,40,41"])
def test_grid_outside_the_series_is_refused(run, extent):
    """A box wholly outside the series (or meeting it only along an edge)
    has no sheets: the run says so instead of writing an empty layer or
    sheets that do not exist."""
    with pytest.raises(QgsProcessingException, match="outside|west of|east of|south of|north of"):
        run("velmorin:creategrid", {"EXTENT": extent + " [EPSG:4490]", "SCALE": SCALE[100000], "STANDARD": NEW,
                                    "OUTPUT": "memory:"})


@pytest.mark.parametrize("algorithm_id", ["velmorin:creategrid", "velmorin:addcodefield"])
def test_scale_the_standard_lacks_is_refused(run, algorithm_id):
    """The old standard has no 1:2000 sheets: the run ends before any
    output, with the module's reason."""
    points = memory_layer("Point", "EPSG:4490", [], [("POINT(116.1 40.1)", [])])
    with pytest.raises(QgsProcessingException, match="1:2000"):
        run(algorithm_id, {"EXTENT": GRID_CASES[0][0], "INPUT": points, "SCALE": SCALE[2000], "STANDARD": OLD,
                           "FIELD_NAME": "sheet", "OUTPUT": "memory:"})


@pytest.mark.parametrize("algorithm_id", ["velmorin:coverlayer", "velmorin:addcodefield"])
def test_layer_without_crs_is_refused(run, algorithm_id):
    """Degrees or metres cannot be told apart: no guess, the reason."""
    layer = memory_layer("Point", None, [], [("POINT(116.1 40.1)", [])])
    layer.setCrs(QgsCoordinateReferenceSystem())  # a memory layer starts in EPSG:4326
    with pytest.raises(QgsProcessingException, match="no coordinate reference system"):
        run(algorithm_id, {"INPUT": layer, "SCALE": SCALE[10000], "STANDARD": NEW, "FIELD_NAME": "sheet",
                           "OUTPUT": "memory:"})


def test_existing_field_is_refused(run):
    points = memory_layer("Point", "EPSG:4490", ["sheet"], [("POINT(116.1 40.1)", ["x"])])
    with pytest.raises(QgsProcessingException):  # the field exists already
        run("velmorin:addcodefield", {"INPUT": points, "SCALE": SCALE[10000], "STANDARD": NEW,
                                      "FIELD_NAME": "sheet", "OUTPUT": "memory:"})


# --- 按范围提取图幅 / Sheets covering layer ---------------------------------

# J50C001001 (1:250,000) is 114°–115°30′ E, 39°–40° N: edges exact in binary.
SHEET_POLYGON = "POLYGON((114 39, 115.5 39, 115.5 40, 114 40, 114 39))"
TRIANGLE = "POLYGON((116.91 39.91, 117.04 39.93, 116.97 40.01, 116.91 39.91))"
QUAD = "POLYGON((114.21 39.31, 115.13 39.36, 114.93 39.81, 114.52 39.77, 114.21 39.31))"
LINE = "LINESTRING(117.3 39.2, 117.6 39.45)"


def cover(run, layer, scale, standard=NEW, touching=False):
    result = run("velmorin:coverlayer", {"INPUT": layer, "SCALE": SCALE[scale], "STANDARD": standard,
                                         "TOUCHING": touching, "OUTPUT": "memory:"})
    assert result["COUNT"] == result["OUTPUT"].featureCount()
    return result["OUTPUT"]


def module_cover(wkts, scale, old=False, touching=False):
    """The module's cover of several geometries, each sheet once, in grid
    order."""
    codes = {text(c) for wkt in wkts for c in velmorin.cover(wkt, scale, old=old, touching=touching)}
    return sorted((velmorin.sheet(c) for c in codes), key=lambda s: (s.west, s.south))


def test_cover_a_sheet_with_and_without_touching(run):
    layer = memory_layer("Polygon", "EPSG:4490", [], [(SHEET_POLYGON, [])])
    assert [f["code"] for f in cover(run, layer, 250000).getFeatures()] == ["J50C001001"]
    touching = cover(run, layer, 250000, touching=True)
    codes = {f["code"] for f in touching.getFeatures()}
    assert len(codes) == 9
    assert codes == {"J50C001001"} | {s.code for s in velmorin.sheet("J50C001001").neighbours() if s}
    check_sheet_layer(touching, module_cover([SHEET_POLYGON], 250000, touching=True))


@pytest.mark.parametrize("scale, standard", [(10000, NEW), (50000, OLD), (5000, NEW)])
def test_cover_matches_module(run, scale, standard):
    layer = memory_layer("Polygon", "EPSG:4490", [], [(TRIANGLE, []), (None, [])])
    lines = memory_layer("LineString", "EPSG:4490", [], [(LINE, [])])
    check_sheet_layer(cover(run, layer, scale, standard), module_cover([TRIANGLE], scale, standard == OLD))
    check_sheet_layer(cover(run, lines, scale, standard), module_cover([LINE], scale, standard == OLD))


def test_cover_selected_features_only(run):
    layer = memory_layer("Polygon", "EPSG:4490", [], [(TRIANGLE, []), (SHEET_POLYGON, [])])
    QgsProject.instance().addMapLayer(layer)
    try:
        layer.selectByIds([next(layer.getFeatures()).id()])
        selected = QgsProcessingFeatureSourceDefinition(layer.id(), True)
        check_sheet_layer(cover(run, selected, 25000), module_cover([TRIANGLE], 25000))
        check_sheet_layer(cover(run, layer, 25000), module_cover([TRIANGLE, SHEET_POLYGON], 25000))
    finally:
        QgsProject.instance().removeMapLayer(layer.id())


@pytest.mark.parametrize("scale, standard", [(10000, NEW), (25000, OLD)])
def test_cover_projected_layer_same_sheets(run, scale, standard):
    layer = memory_layer("Polygon", "EPSG:4490", [], [(TRIANGLE, [])])
    gk = reprojected(run, layer, "EPSG:4527")
    assert gk.crs().authid() == "EPSG:4527"
    expected = rows(cover(run, layer, scale, standard), FIELDS)
    assert len(expected) > 3
    assert rows(cover(run, gk, scale, standard), FIELDS) == expected


@needs_cli
@pytest.mark.parametrize("crs", ["EPSG:4490", "EPSG:4527"])
@pytest.mark.parametrize("scale, standard, touching", [(10000, NEW, False), (50000, OLD, True), (5000, NEW, True)])
def test_cover_matches_command_line(run, tmp_path, crs, scale, standard, touching):
    """The same boundary file through velmorin-cli cover, in either CRS.
    Through EPSG:4527 the sheet's own outline would come back a hair off
    its edges, and the two programs' transforms may differ in the last
    bits: a polygon clear of the edges stands in for it there."""
    if crs == "EPSG:4490":
        layer = memory_layer("Polygon", crs, [], [(TRIANGLE, []), (SHEET_POLYGON, [])])
    else:
        layer = reprojected(run, memory_layer("Polygon", "EPSG:4490", [], [(TRIANGLE, []), (QUAD, [])]), crs)
    path = str(tmp_path / "boundary.gpkg")
    run("native:savefeatures", {"INPUT": layer, "OUTPUT": path})
    expected = cli_table(["cover", "--scale", str(scale)] + (["--old"] if standard == OLD else []) +
                         (["--touching"] if touching else []) + [path])
    assert len(expected) > 3
    assert sheet_table(cover(run, layer, scale, standard, touching)) == expected


# --- 添加图幅号字段 / Add sheet code field ----------------------------------

TAG_POINTS = [
    # point, scale, code
    ("POINT(119.4532 49.43213)", 10000, NEW, "M50G062088"),
    ("POINT(111 40)", 5000, NEW, "K49H192097"),  # the sheet's south-west corner
    ("POINT(119.4532 49.43213)", 5000, NEW, "M50H124175"),
    ("POINT(119.5 39.625)", 10000, OLD, "J-50-24-(1)"),  # south-west corner
]


@pytest.mark.parametrize("wkt, scale, standard, code", TAG_POINTS)
def test_add_code_field(run, wkt, scale, standard, code):
    layer = memory_layer("Point", "EPSG:4490", ["name"], [(wkt, ["a"]), (None, ["b"]),
                                                          ("POINT(-20 40)", ["c"])])
    result = run("velmorin:addcodefield", {"INPUT": layer, "SCALE": SCALE[scale], "STANDARD": standard,
                                           "FIELD_NAME": "sheet", "OUTPUT": "memory:"})
    out = result["OUTPUT"]
    assert [field.name() for field in out.fields()] == ["name", "sheet"]
    assert rows(out, ["name", "sheet"]) == [["a", code], ["b", NULL], ["c", NULL]]
    assert (result["TAGGED"], result["FAILED"]) == (1, 2)
    point = QgsGeometry.fromWkt(wkt).asPoint()
    assert code == velmorin.code(scale, point.x(), point.y(), old=standard == OLD)


@needs_cli
@pytest.mark.parametrize("scale, standard", [(s, NEW) for s in (1000000, 100000, 10000, 5000)] +
                         [(s, OLD) for s in (500000, 25000, 10000)])
def test_add_code_field_matches_command_line(run, scale, standard):
    """Points inside sheets (clear of the edges, where the command line's
    whole seconds and the module's eighths agree) get the code batch's
    codes."""
    points = [(116.3917, 39.9069), (121.4737, 31.2304), (87.6168, 43.8256), (113.2644, 23.1291), (91.1, 29.65)]
    layer = memory_layer("Point", "EPSG:4490", [], [("POINT({} {})".format(x, y), []) for x, y in points])
    out = run("velmorin:addcodefield", {"INPUT": layer, "SCALE": SCALE[scale], "STANDARD": standard,
                                        "FIELD_NAME": "sheet", "OUTPUT": "memory:"})["OUTPUT"]
    lines = cli("batch-code", "".join("{} {} {}\r\n".format(scale, x, y) for x, y in points), standard == OLD)
    assert [f["sheet"] for f in out.getFeatures()] == [line.split()[-1] for line in lines]


@needs_cli
@pytest.mark.parametrize("scale, standard", [(s, NEW) for s in sheets.SCALES] +
                         [(s, OLD) for s in sheets.SCALES[:8]])
def test_add_code_field_matches_command_line_code(run, scale, standard):
    """Every scale, points on sheet edges and corners included (edges
    exact in binary; for the double nearest to an edge that is not, the
    code verb and the tag part, see the tag test): the command line's code
    verb for the same degrees."""
    points = [(116.3917, 39.9069), (111.0, 40.0), (119.4532, 49.43213),
              (114.5625, 39.375), (87.6168, 43.8256), (0.0, 0.0), (179.99, 87.99)]
    layer = memory_layer("Point", "EPSG:4490", [], [("POINT({!r} {!r})".format(x, y), []) for x, y in points])
    out = run("velmorin:addcodefield", {"INPUT": layer, "SCALE": SCALE[scale], "STANDARD": standard,
                                        "FIELD_NAME": "sheet", "OUTPUT": "memory:"})["OUTPUT"]
    table = cli_table(["code", "--scale", str(scale)] + (["--old"] if standard == OLD else []),
                      "".join("{!r} {!r}\n".format(x, y) for x, y in points))
    assert [f["sheet"] for f in out.getFeatures()] == [row[-1] for row in table]


def test_add_code_field_lines_and_polygons(run):
    """A polygon's field lists the sheets it meets, comma-separated; with
    explode each gets its own feature; past 1000 sheets the run ends."""
    layer = memory_layer("Polygon", "EPSG:4490", ["name"], [(SHEET_POLYGON, ["sheet"]), (TRIANGLE, ["triangle"])])
    parameters = {"INPUT": layer, "SCALE": SCALE[250000], "STANDARD": NEW, "FIELD_NAME": "sheet",
                  "OUTPUT": "memory:"}
    plain = run("velmorin:addcodefield", dict(parameters, TOUCHING=False))["OUTPUT"]
    assert rows(plain, ["name", "sheet"]) == [["sheet", "J50C001001"],
                                              ["triangle", "J50C001002,K50C004002,J50C001003"]]
    touching = run("velmorin:addcodefield", dict(parameters, TOUCHING=True))["OUTPUT"]
    around = [text(c) for c in velmorin.cover(SHEET_POLYGON, 250000, touching=True)]
    assert len(around) == 9 and "J50C001001" in around
    assert rows(touching, ["sheet"])[0] == [",".join(around)]
    exploded = run("velmorin:addcodefield", dict(parameters, TOUCHING=True, EXPLODE=True))["OUTPUT"]
    assert [row for row in rows(exploded, ["name", "sheet"]) if row[0] == "sheet"] == [["sheet", c] for c in around]
    big = memory_layer("Polygon", "EPSG:4490", [], [("POLYGON((116 39, 117 39, 117 40, 116 40, 116 39))", [])])
    with pytest.raises(QgsProcessingException, match="1,536 sheets"):
        run("velmorin:addcodefield", dict(parameters, INPUT=big, SCALE=SCALE[5000]))
    assert run("velmorin:addcodefield", dict(parameters, INPUT=big, SCALE=SCALE[5000], EXPLODE=True)
               )["OUTPUT"].featureCount() == 1536


def test_add_code_field_refuses_codes_a_shapefile_would_cut(run, tmp_path):
    """60 codes (659 bytes) fit a GeoPackage field, not a Shapefile's 254
    bytes: there the run ends rather than cut the list short."""
    layer = memory_layer("Polygon", "EPSG:4490", [], [("POLYGON((116 39, 116.5 39, 116.5 39.2, 116 39.2, 116 39))", [])])
    parameters = {"INPUT": layer, "SCALE": SCALE[10000], "STANDARD": NEW, "TOUCHING": True, "FIELD_NAME": "sheet"}
    package = run("velmorin:addcodefield", dict(parameters, OUTPUT=str(tmp_path / "tagged.gpkg")))["OUTPUT"]
    codes = next(QgsVectorLayer(package, "tagged", "ogr").getFeatures())["sheet"].split(",")
    assert len(codes) == 60 and codes == [text(c) for c in velmorin.cover(
        "POLYGON((116 39, 116.5 39, 116.5 39.2, 116 39.2, 116 39))", 10000, touching=True)]
    with pytest.raises(QgsProcessingException, match="Shapefile"):
        run("velmorin:addcodefield", dict(parameters, OUTPUT=str(tmp_path / "tagged.shp")))
    exploded = run("velmorin:addcodefield", dict(parameters, EXPLODE=True, OUTPUT=str(tmp_path / "one.shp")))
    assert [f["sheet"] for f in QgsVectorLayer(exploded["OUTPUT"], "one", "ogr").getFeatures()] == codes


@needs_cli
@pytest.mark.parametrize("touching, explode", [(False, False), (True, False), (False, True), (True, True)])
def test_add_code_field_matches_command_line_tag(run, tmp_path, touching, explode):
    """The same file through velmorin-cli tag: points on a corner, a
    multipoint, a line, a polygon, a point outside the series, no geometry."""
    # the second point's latitude is the double nearest to the edge 40°2'30"
    # of the 1:10,000 and 1:25,000 sheets (2.4e-15 degrees below it): the tag
    # takes it as on the edge, in the sheet north of it, as the command line
    # does (the code verb, truncating to 1/8", puts it south)
    layers = [("Point", ["POINT(111 40)", "POINT(116 40.041666666666664)", "POINT(-5 39)", None]),
              ("MultiPoint", ["MULTIPOINT((111 40), (111.5 40.5))"]),
              ("LineString", ["LINESTRING(116.01 39.01, 116.05 39.03)", "LINESTRING(116 39, 116.1 39)"]),
              ("Polygon", [TRIANGLE, SHEET_POLYGON])]
    for kind, shapes in layers:
        layer = memory_layer(kind, "EPSG:4490", ["i"], [(wkt, [str(i)]) for i, wkt in enumerate(shapes)])
        path = str(tmp_path / (kind + ".gpkg"))
        run("native:savefeatures", {"INPUT": layer, "OUTPUT": path})
        out = run("velmorin:addcodefield", {"INPUT": QgsVectorLayer(path, kind, "ogr"), "SCALE": SCALE[25000],
                                            "STANDARD": NEW, "TOUCHING": touching, "EXPLODE": explode,
                                            "FIELD_NAME": "sheet", "OUTPUT": "memory:"})["OUTPUT"]
        tagged = str(tmp_path / (kind + ".csv"))
        subprocess.run([CLI, "tag", "--scale", "25000", path, tagged] + (["--touching"] if touching else []) +
                       (["--explode"] if explode else []), capture_output=True)
        with open(tagged, newline="") as stream:
            expected = [[row["i"], row["sheet"] or NULL] for row in csv.DictReader(stream)]
        assert rows(out, ["i", "sheet"]) == expected, kind
        assert len(expected) >= len(shapes)


@pytest.mark.parametrize("scale, standard", [(5000, NEW), (10000, OLD), (100000, NEW)])
def test_add_code_field_projected_layer_same_codes(run, scale, standard):
    # sheet centres, well away from the edges that a transform might blur
    centres = [velmorin.sheet(velmorin.code(scale, lon, lat, old=standard == OLD))
               for lon, lat in [(116.93, 39.95), (117.01, 40.004), (116.5, 39.5)]]
    layer = memory_layer("Point", "EPSG:4490", ["i"], [
        ("POINT({} {})".format((s.west + s.east) / 2, (s.south + s.north) / 2), [str(i)])
        for i, s in enumerate(centres)])
    gk = reprojected(run, layer, "EPSG:4527")
    parameters = {"SCALE": SCALE[scale], "STANDARD": standard, "FIELD_NAME": "sheet", "OUTPUT": "memory:"}
    plain = run("velmorin:addcodefield", dict(parameters, INPUT=layer))["OUTPUT"]
    projected = run("velmorin:addcodefield", dict(parameters, INPUT=gk))["OUTPUT"]
    assert rows(plain, ["i", "sheet"]) == [[str(i), s.code] for i, s in enumerate(centres)]
    assert rows(projected, ["i", "sheet"]) == rows(plain, ["i", "sheet"])


# --- 图幅号转换 / Convert sheet codes ----------------------------------------

def test_convert_codes(run):
    values = ["J-50-24-(1)", "M50G062088", " K50G096033 ", "K49I575289", "nonsense", NULL, ""]
    layer = memory_layer("None", None, ["code"], [(None, [v]) for v in values])
    result = run("velmorin:convertcodes", {"INPUT": layer, "FIELD": "code", "OUTPUT_FIELD": "converted",
                                           "ERROR_FIELD": "conv_error", "OUTPUT": "memory:"})
    out = result["OUTPUT"]
    assert [field.name() for field in out.fields()] == ["code", "converted", "conv_error"]
    got = rows(out, ["converted", "conv_error"])
    assert got[0] == ["J50G009089", NULL]  # 119°30′ E, 39°37′30″ N, 1:10,000
    assert got[1] == [velmorin.sheet("M50G062088").convert().code, NULL]
    assert velmorin.sheet(got[1][0]).convert().code == "M50G062088"
    assert got[2] == ["K-50-137-(57)", NULL]
    assert got[3][0] == NULL and "1:2000" in got[3][1]  # the old standard has no 1:2000 sheets
    assert got[4][0] == NULL and got[4][1]  # no code at all
    assert got[5:] == [[NULL, NULL], [NULL, NULL]]
    assert (result["CONVERTED"], result["INVALID"]) == (3, 2)


@needs_cli
def test_convert_codes_matches_command_line(run):
    """Converted codes and refusal texts as velmorin-cli convert gives them."""
    values = ["J-50-24-(1)", "M50G062088", "K49H192097", "K-49-139-(57)-c", "J50B001001", "J-50-A", "K49I575289",
              "K49K22991156", "nonsense", "J50G097001", "j50g009089"]
    layer = memory_layer("None", None, ["code"], [(None, [v]) for v in values])
    out = run("velmorin:convertcodes", {"INPUT": layer, "FIELD": "code", "OUTPUT_FIELD": "converted",
                                        "ERROR_FIELD": "conv_error", "OUTPUT": "memory:"})["OUTPUT"]
    done = subprocess.run([CLI, "convert", "--format", "tsv"], input="".join(v + "\n" for v in values).encode(),
                          capture_output=True)
    converted = iter(line.split("\t")[1] for line in done.stdout.decode().splitlines()[1:])  # in input order
    refused = dict(line.split(": ", 1) for line in done.stderr.decode().splitlines() if line.startswith("stdin:"))
    expected = [[NULL, refused["stdin:{}".format(i)]] if "stdin:{}".format(i) in refused else [next(converted), NULL]
                for i in range(1, len(values) + 1)]
    got = rows(out, ["converted", "conv_error"])
    if sheets.core_name() == "compiled":
        assert got == expected
    else:  # the plugin's own core refuses the same codes, in its own words
        assert [[c, bool(e)] for c, e in got] == [[c, bool(e)] for c, e in expected]
    assert 3 <= len(refused) < len(values)


def test_convert_codes_without_error_field(run):
    layer = memory_layer("Point", "EPSG:4490", ["code"], [("POINT(1 1)", ["J-50-24-(1)"])])
    result = run("velmorin:convertcodes", {"INPUT": layer, "FIELD": "code", "OUTPUT_FIELD": "new_code",
                                           "ERROR_FIELD": "", "OUTPUT": "memory:"})
    out = result["OUTPUT"]
    assert [field.name() for field in out.fields()] == ["code", "new_code"]
    assert rows(out, ["new_code"]) == [["J50G009089"]]
    assert next(out.getFeatures()).geometry().asWkt() == "Point (1 1)"


# --- cancel ---------------------------------------------------------------

class CancelAt(QgsProcessingFeedback):
    """Cancels once the progress passes `percent`."""

    def __init__(self, percent):
        super().__init__()
        self.progressChanged.connect(lambda progress: progress >= percent and self.cancel())


def test_cancel_create_grid_mid_run(run):
    total = len(velmorin.grid(5000, 116, 118, 39, 41))
    assert total == 64 * 96
    feedback = CancelAt(20)
    result = run("velmorin:creategrid", {"EXTENT": "116,118,39,41 [EPSG:4490]", "SCALE": SCALE[5000],
                                         "STANDARD": NEW, "OUTPUT": "memory:"}, feedback=feedback)
    assert feedback.isCanceled()
    written = result["OUTPUT"].featureCount()
    assert written == result["COUNT"] and 0 < written < total / 2
    # what was written is the start of the grid
    first = [s.code for s in velmorin.grid(5000, 116, 118, 39, 41)[:written]]
    assert [f["code"] for f in result["OUTPUT"].getFeatures()] == first


def test_cancel_add_code_field_mid_run(run):
    layer = memory_layer("Point", "EPSG:4490", [], [("POINT({} 40.5)".format(116 + i / 1000.0), [])
                                                    for i in range(500)])
    feedback = CancelAt(10)
    result = run("velmorin:addcodefield", {"INPUT": layer, "SCALE": SCALE[5000], "STANDARD": NEW,
                                           "FIELD_NAME": "sheet", "OUTPUT": "memory:"}, feedback=feedback)
    assert feedback.isCanceled()
    assert 0 < result["OUTPUT"].featureCount() == result["TAGGED"] < 100


def test_cancel_cover_mid_run(run):
    """Cancelled while the features are read: an empty layer, no half
    cover."""
    squares = ["POLYGON(({0} 40, {1} 40, {1} 40.01, {0} 40.01, {0} 40))".format(116 + i / 100.0, 116.005 + i / 100.0)
               for i in range(200)]
    layer = memory_layer("Polygon", "EPSG:4490", [], [(wkt, []) for wkt in squares])
    feedback = CancelAt(10)
    result = run("velmorin:coverlayer", {"INPUT": layer, "SCALE": SCALE[10000], "STANDARD": NEW,
                                         "TOUCHING": False, "OUTPUT": "memory:"}, feedback=feedback)
    assert feedback.isCanceled()
    assert result["COUNT"] == 0 and result["OUTPUT"].featureCount() == 0


# --- the locator filter and the panel ---------------------------------------

def locate(text):
    from velmorin_sheets.locator import SheetLocatorFilter
    found = []
    locator_filter = SheetLocatorFilter(None)
    locator_filter.resultFetched.connect(found.append)
    locator_filter.fetchResults(text, QgsLocatorContext(), QgsFeedback())
    return locator_filter, [(r.displayString, r.description) for r in found], found


@pytest.mark.parametrize("text, code, edges", [
    ("K49H192097", "K49H192097", "111/0/0 – 111/1/52.5 E, 40/0/0 – 40/1/15 N"),
    ("  J-50-24-(1) ", "J-50-24-(1)", "119/30/0 – 119/33/45 E, 39/37/30 – 39/40/0 N"),
    ("10000 119.4532 49.43213", "M50G062088", "119/26/15 – 119/30/0 E, 49/25/0 – 49/27/30 N"),
    # the scale as a map's margin writes it, and as Chinese users say it
    ("1:10000 119.4532 49.43213", "M50G062088", "119/26/15 – 119/30/0 E"),
    ("1:10,000 119.4532, 49.43213", "M50G062088", "119/26/15 – 119/30/0 E"),
    ("1万 119.4532 49.43213", "M50G062088", "119/26/15 – 119/30/0 E"),
    ("1:1万 119.4532 49.43213 旧", "M-50-95-(48)", "119/26/15 – 119/30/0 E"),
    ("2.5万 119.4532 49.43213", "M50F031044", "119/22/30 – 119/30/0 E"),
    ("1:100万 119.4532 49.43213", "M50A001001", "114/0/0 – 120/0/0 E"),
    # a d/m/s point, and one a hair below an edge that the rule puts on it
    ("5000 119/27/11.52 49/25/55.668", "M50H124175", "119/26/15 – 119/28/7.5 E"),
    ("5000 116.01 39.999999999999", "K50H192065", "40/0/0 – 40/1/15 N"),
])
def test_locator_finds_code(qgis_app, text, code, edges):
    _, found, _ = locate(text)
    assert len(found) == 1
    assert found[0][0] == code and edges in found[0][1]
    # and which core found it
    assert found[0][1].endswith("compiled core" if sheets.core_name() == "compiled" else "pure-Python core")


@pytest.mark.parametrize("text", ["", "nonsense", "K49H1920", "10000 119.4532", "10000 nan 40", "10000 119 inf",
                                  "99999999999999999999 119 40", "10000 119 40 new", "7 119 40", "1:7000 119 40",
                                  "3万 119 40", "10000 -0.001 40", "10000 119 88.001"])
def test_locator_ignores_other_text(qgis_app, text):
    from velmorin_sheets.locator import find_sheet
    assert find_sheet(text) is None
    assert locate(text)[1] == []


def test_locator_zooms_to_the_sheet(qgis_app):
    from qgis.gui import QgsMapCanvas
    canvas = QgsMapCanvas()
    canvas.resize(400, 300)
    canvas.setDestinationCrs(QgsCoordinateReferenceSystem("EPSG:4527"))
    canvas.setExtent(QgsRectangle(39400000, 4300000, 39600000, 4500000))
    locator_filter, _, results = locate("K50G096033")
    locator_filter.canvas = canvas
    locator_filter.triggerResult(results[0])
    sheet = velmorin.sheet("K50G096033")
    to_gk = QgsCoordinateTransform(sheets.sheet_crs(), canvas.mapSettings().destinationCrs(), QgsProject.instance())
    outline = to_gk.transformBoundingBox(sheets.sheet_rectangle(sheet))
    shown = canvas.extent()
    assert shown.contains(outline)
    assert shown.width() < 3 * outline.width() or shown.height() < 3 * outline.height()


@pytest.mark.parametrize("crs", ["EPSG:4490", "EPSG:4527"])
def test_panel_shows_sheet_under_cursor(qgis_app, crs):
    from qgis.gui import QgsMapCanvas
    from velmorin_sheets.cursor_dock import SheetUnderCursorDock
    canvas = QgsMapCanvas()
    canvas.setDestinationCrs(QgsCoordinateReferenceSystem(crs))
    dock = SheetUnderCursorDock(canvas)
    dock.show()
    to_canvas = QgsCoordinateTransform(sheets.sheet_crs(), QgsCoordinateReferenceSystem(crs), QgsProject.instance())
    point = to_canvas.transform(QgsPointXY(119.4532, 49.43213))
    canvas.xyCoordinates.emit(point)
    assert dock.code_label.text() == "M50G062088"
    dock.scale_box.setCurrentIndex(SCALE[5000])
    canvas.xyCoordinates.emit(point)
    assert dock.code_label.text() == "M50H124175"
    assert "49/25/0" in dock.edges_label.text()
    canvas.xyCoordinates.emit(to_canvas.transform(QgsPointXY(119.4532, 49.43213 + 1 / 48)))
    assert dock.code_label.text() == "M50H123175"  # one row north
    dock.standard_box.setCurrentIndex(1)
    canvas.xyCoordinates.emit(point)
    assert dock.code_label.text() == velmorin.code(5000, 119.4532, 49.43213, old=True)
    dock.scale_box.setCurrentIndex(SCALE[2000])  # the old standard has no 1:2000 sheets
    canvas.xyCoordinates.emit(point)
    assert dock.code_label.text() == "—" and "1:2000" in dock.edges_label.text()
    canvas.xyCoordinates.emit(QgsPointXY(-500, -500) if crs == "EPSG:4490" else QgsPointXY(0, 0))
    assert dock.code_label.text() == "—" and dock.edges_label.text()
    dock.unload()
