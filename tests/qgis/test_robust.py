"""Runs that meet ordinary trouble: GeoPackage to GeoPackage with one
feature per sheet, a feature that cannot be transformed or read, an
invalid (bowtie) polygon under Processing's default validity setting, and
a compiled module that fails to load."""

import os
import shutil
import subprocess
import sys

import pytest

from qgis.core import (
    NULL,
    QgsFeatureRequest,
    QgsProcessingContext,
    QgsProcessingFeedback,
    QgsProject,
    QgsVectorLayer,
)

from test_plugin import SCALE, NEW, memory_layer, reference, rows, text

HERE = os.path.dirname(os.path.abspath(__file__))
PLUGIN = os.path.join(os.path.dirname(os.path.dirname(HERE)), "qgis", "velmorin_sheets")


class Log(QgsProcessingFeedback):
    """Keeps the warnings and errors a run reports."""

    def __init__(self):
        super().__init__()
        self.warnings = []

    def pushWarning(self, text):
        self.warnings.append(text)
        super().pushWarning(text)

    def reportError(self, text, fatal=False):
        self.warnings.append(text)
        super().reportError(text, fatal)


def saved(run, layer, path):
    run("native:savefeatures", {"INPUT": layer, "OUTPUT": path})
    saved_layer = QgsVectorLayer(path, "saved", "ogr")
    assert saved_layer.isValid()
    return saved_layer


# --- one feature per sheet, GeoPackage to GeoPackage ---------------------

def test_explode_geopackage_to_geopackage(run, tmp_path):
    """Each copy of a feature kept the source's fid, and the second copy
    failed the GeoPackage's UNIQUE constraint, leaving half a file."""
    square = "POLYGON((116.05 40.05, 116.2 40.05, 116.2 40.2, 116.05 40.2, 116.05 40.05))"
    source = saved(run, memory_layer("Polygon", "EPSG:4490", ["name"], [(square, ["a"]), (square, ["c"])]),
                   str(tmp_path / "in.gpkg"))
    out = str(tmp_path / "out.gpkg")
    result = run("velmorin:addcodefield", {"INPUT": source, "SCALE": SCALE[10000], "STANDARD": NEW,
                                           "FIELD_NAME": "sheet", "EXPLODE": True, "OUTPUT": out})
    layer = QgsVectorLayer(result["OUTPUT"], "out", "ogr")
    codes = [text(c) for c in reference().cover(square, 10000)]
    assert len(codes) > 4
    assert rows(layer, ["name", "sheet"]) == [["a", c] for c in codes] + [["c", c] for c in codes]
    assert len({f.id() for f in layer.getFeatures()}) == 2 * len(codes)


# --- one bad feature does not end the run --------------------------------

# In EPSG:4527 (Gauss-Kruger zone 39): a point PROJ cannot transform, one far
# outside the zone (it transforms, to 47 E, but outside the CRS's area of
# use), and one inside.
BAD_POINT = "POINT(10000000 4400000)"
FAR_POINT = "POINT(30000000 4400000)"
GOOD_POINT = "POINT(39500000 4400000)"


@pytest.mark.parametrize("algorithm_id", ["velmorin:coverlayer", "velmorin:addcodefield"])
def test_untransformable_point_is_skipped(run, algorithm_id):
    layer = memory_layer("Point", "EPSG:4527", ["name"], [(BAD_POINT, ["bad"]), (FAR_POINT, ["far"]),
                                                          (GOOD_POINT, ["good"])])
    log = Log()
    result = run(algorithm_id, {"INPUT": layer, "SCALE": SCALE[10000], "STANDARD": NEW, "FIELD_NAME": "sheet",
                                "OUTPUT": "memory:"}, feedback=log)
    bad, far, good = [f.id() for f in layer.getFeatures()]
    named = [w for w in log.warnings if "Feature {}".format(bad) in w]
    assert len(named) == 1, log.warnings
    assert len([w for w in log.warnings if "Feature {}".format(far) in w]) == 1, log.warnings
    code = reference().code(10000, 117, 39.73404955936661764)
    if algorithm_id == "velmorin:addcodefield":
        assert rows(result["OUTPUT"], ["name", "sheet"]) == [["bad", NULL], ["far", NULL], ["good", code]]
        assert (result["TAGGED"], result["FAILED"]) == (1, 2)
    else:
        assert [f["code"] for f in result["OUTPUT"].getFeatures()] == [code]


# a ring of three points on one line, a ring that is only a point, and a
# point south of the series
DEGENERATE = ["POLYGON((116 40, 116.1 40, 116.2 40, 116 40))", "POLYGON((116 40, 116 40, 116 40, 116 40))",
              "POINT(116 -5)"]
GOOD_SQUARE = "POLYGON((116.01 40.01, 116.02 40.01, 116.02 40.02, 116.01 40.02, 116.01 40.01))"


@pytest.mark.parametrize("algorithm_id", ["velmorin:coverlayer", "velmorin:addcodefield"])
@pytest.mark.parametrize("wkt", DEGENERATE)
def test_feature_without_sheets_is_skipped(run, algorithm_id, wkt):
    """A degenerate ring stopped the cover but was NULL in the tag: now
    both go on with one warning naming the feature."""
    good_wkt = "POINT(116.015 40.015)" if wkt.startswith("POINT") else GOOD_SQUARE
    layer = memory_layer("Point" if wkt.startswith("POINT") else "Polygon", "EPSG:4490", ["name"],
                         [(wkt, ["bad"]), (good_wkt, ["good"])])
    log = Log()
    result = run(algorithm_id, {"INPUT": layer, "SCALE": SCALE[10000], "STANDARD": NEW, "FIELD_NAME": "sheet",
                                "OUTPUT": "memory:"}, feedback=log)
    bad = next(layer.getFeatures()).id()
    named = [w for w in log.warnings if "Feature {}".format(bad) in w]
    good = [text(c) for c in reference().cover(good_wkt, 10000)]
    if algorithm_id == "velmorin:addcodefield":
        assert rows(result["OUTPUT"], ["name", "sheet"]) == [["bad", NULL], ["good", ",".join(good)]]
        assert len(named) == 1, log.warnings
    else:
        assert [f["code"] for f in result["OUTPUT"].getFeatures()] == good
        # a ring on one line has no area (no sheet, a warning); the others
        # are refused with a warning
        assert len(named) == 1, log.warnings


# --- an invalid polygon under "stop on invalid geometry" --------------------

BOWTIE = "POLYGON((116 40, 116.1 40.1, 116.1 40, 116 40.1, 116 40))"


@pytest.mark.parametrize("algorithm_id", ["velmorin:coverlayer", "velmorin:addcodefield"])
def test_bowtie_under_default_validity_check(run, algorithm_id):
    """Processing's default setting stops at an invalid geometry (and its
    check crashed QGIS 3.22 on a second run from the console); the sheets
    read the rings as they are, by even-odd, the same sheets as the
    polygon made valid."""
    layer = memory_layer("Polygon", "EPSG:4490", ["name"], [(BOWTIE, ["bowtie"])])
    context = QgsProcessingContext()
    context.setProject(QgsProject.instance())
    context.setInvalidGeometryCheck(QgsFeatureRequest.GeometryAbortOnInvalid)
    made_valid = "MULTIPOLYGON(((116 40, 116.05 40.05, 116 40.1, 116 40)), ((116.1 40, 116.1 40.1, 116.05 40.05, " \
                 "116.1 40)))"
    expected = [text(c) for c in reference().cover(made_valid, 5000)]
    assert len(expected) >= 8
    for _ in range(2):
        result = run(algorithm_id, {"INPUT": layer, "SCALE": SCALE[5000], "STANDARD": NEW, "FIELD_NAME": "sheet",
                                    "EXPLODE": True, "OUTPUT": "memory:"}, context=context)
        field = "sheet" if algorithm_id == "velmorin:addcodefield" else "code"
        assert sorted(f[field] for f in result["OUTPUT"].getFeatures()) == sorted(expected)


# --- a compiled module that does not load ----------------------------------

def test_module_that_fails_to_load_shows_why(tmp_path):
    """The first ImportError (a missing library) was thrown away and the
    plugin said the module was not installed."""
    plugin = tmp_path / "velmorin_sheets"
    shutil.copytree(PLUGIN, plugin, ignore=shutil.ignore_patterns("__pycache__", "lib"))
    (plugin / "lib").mkdir()
    (plugin / "lib" / "__init__.py").write_text("")
    (plugin / "lib" / "velmorin.py").write_text(
        "raise ImportError('libgdal.so.32: cannot open shared object file: No such file or directory')\n")
    script = ("import sys; sys.path.insert(0, {!r}); from velmorin_sheets import sheets; "
              "print(sheets.core_name()); print(sheets.core_description()); "
              "print(sheets.module().code(5000, 111, 40))").format(str(tmp_path))
    environment = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "VELMORIN_SHEETS_CORE")}
    environment["QT_QPA_PLATFORM"] = "offscreen"
    out = subprocess.run([sys.executable, "-c", script], env=environment, capture_output=True, text=True,
                         check=True).stdout.splitlines()
    assert out[0] == "python"
    assert "libgdal.so.32: cannot open shared object file" in out[1]
    assert out[2] == "K49H192097"


@pytest.mark.parametrize("name", ["out.gpkg", "out.shp"])
def test_failed_run_leaves_no_half_file(run, tmp_path, name):
    """A run that ends at its second feature (1,536 sheets, more than a
    field takes) leaves no layer with the first one in it."""
    layer = memory_layer("Polygon", "EPSG:4490", [], [(GOOD_SQUARE, []),
                                                      ("POLYGON((116 39, 117 39, 117 40, 116 40, 116 39))", [])])
    with pytest.raises(Exception, match="1,536 sheets"):
        run("velmorin:addcodefield", {"INPUT": layer, "SCALE": SCALE[5000], "STANDARD": NEW, "FIELD_NAME": "sheet",
                                      "OUTPUT": str(tmp_path / name)})
    assert sorted(os.listdir(tmp_path)) == []


# --- the output never replaces the input ----------------------------------

@pytest.mark.parametrize("algorithm_id, extra", [
    ("velmorin:addcodefield", {"SCALE": SCALE[5000], "STANDARD": NEW}),
    ("velmorin:coverlayer", {"SCALE": SCALE[5000], "STANDARD": NEW}),
    ("velmorin:convertcodes", {"FIELD": "name"}),
    ("velmorin:planecover", {"PLANE_CRS": "EPSG:4527", "SCALE": 0}),
    ("velmorin:addplanenumbers", {"PLANE_CRS": "EPSG:4527", "SCALE": 500}),
])
def test_output_that_is_a_file_of_the_input_is_refused(run, tmp_path, algorithm_id, extra):
    """Processing empties the output before the input is read: an output
    that was a file of the input by any name ("./", a link, a hard link, a
    Shapefile's .dbf) left the input with no feature. Refused; the input
    keeps its bytes."""
    from velmorin_sheets import sheets
    plane = algorithm_id in ("velmorin:planecover", "velmorin:addplanenumbers")
    if plane and not hasattr(sheets.module(), "plane_grid"):
        pytest.skip("plane sheets need the compiled module")
    layer = memory_layer("Polygon", "EPSG:4490", ["name"], [(GOOD_SQUARE, ["J50"])])
    for name in ("in.gpkg", "in.shp"):
        run("native:savefeatures", {"INPUT": layer, "OUTPUT": str(tmp_path / name)})
    os.symlink("in.gpkg", str(tmp_path / "link.gpkg"))
    os.link(str(tmp_path / "in.gpkg"), str(tmp_path / "hard.gpkg"))
    before = {name: (tmp_path / name).read_bytes() for name in os.listdir(tmp_path)}
    for source, output in [("in.gpkg", "in.gpkg"), ("in.gpkg", "./in.gpkg"), ("in.gpkg", "link.gpkg"),
                           ("in.gpkg", "hard.gpkg"), ("in.shp", "in.shp"), ("in.shp", "in.dbf")]:
        with pytest.raises(Exception, match="a file of the input layer"):
            run(algorithm_id, dict(extra, INPUT=str(tmp_path / source), OUTPUT=str(tmp_path) + "/" + output))
    # "Save to GeoPackage…" onto the input's own table, by its name or a link.
    for output in ("in.gpkg", "link.gpkg"):
        destination = "ogr:dbname='%s' table=\"in\" (geom)" % (tmp_path / output)
        with pytest.raises(Exception, match="a file of the input layer"):
            run(algorithm_id, dict(extra, INPUT=str(tmp_path / "in.gpkg"), OUTPUT=destination))
    assert {name: (tmp_path / name).read_bytes() for name in os.listdir(tmp_path)} == before
