"""One table of real coordinates through every face that reads them: the
command line's code, cover and tag, the compiled module's code (float and
text) and cover, the plugin's own pure-Python core, its add-code-field
algorithm and its locator. Each must read the same value as the same
sheet, or refuse it alike; boxes likewise through grid, the module, the
core and create-grid's extent.

Runs in both plugin modes: with the compiled module (all faces) and
without it (the command line and the plugin's core)."""

import json
import os
import subprocess

import pytest

from qgis.core import NULL, QgsRectangle, QgsVectorLayer

from test_plugin import NEW, SCALE, memory_layer, rows

from velmorin_sheets import core, sheets
from velmorin_sheets.locator import find_sheet

try:
    import velmorin
except ImportError:  # the pure-Python mode of the plugin's tests
    velmorin = None

CLI = os.environ.get("VELMORIN_CLI") or None

EDGE_LAT = 39 + 1 / 24  # 39°2'30", a 1:5000 row edge
# (longitude, latitude, the 1:5000 new-standard code, None where the point
# lies outside the series)
POINTS = [
    (116.0, 39.041666666666664, "J50H046065"),      # Python's 17 digits of 39 1/24
    (116.0, EDGE_LAT, "J50H046065"),
    (116.0, EDGE_LAT - 2e-9, "J50H047065"),         # 2e-9 below the edge: the sheet south of it
    (116.0, EDGE_LAT - 1e-10, "J50H046065"),        # 1e-10 below: on the edge
    (116.0, EDGE_LAT + 5e-10, "J50H046065"),        # 5e-10 above
    (116.0, 40 + 1 / 48, "K50H191065"),             # no double holds 40 1/48
    (116.0 - 2e-9, 40.01, "K50H192064"),            # 2e-9 west of a column edge
    (116.0 - 1e-10, 40.01, "K50H192065"),
    (-1e-10, 40.01, "K31H192001"),                  # snapped to 0: inside
    (-2e-9, 40.01, None),                           # west of the series
    (-0.00001, 40.01, None),
    (180 + 1e-10, 40.01, "K60H192192"),             # snapped onto 180 E: the last column
    (180.00003, 40.01, None),                       # east of the series
    (116.01, -1e-10, "A50H192065"),
    (116.01, -2e-9, None),                          # south of the series
    (116.01, 88 + 1e-10, "V50H001065"),             # on 88 N: the last row
    (116.01, 88 + 2e-9, None),                      # north of the series
]


def _cli(*args, stdin=None):
    return subprocess.run([CLI, *args], input=stdin, capture_output=True, text=True, timeout=120)


def _geojson_points(path):
    features = [{"type": "Feature", "properties": {"i": i},
                 "geometry": {"type": "Point", "coordinates": [lon, lat]}}
                for i, (lon, lat, _) in enumerate(POINTS)]
    with open(path, "w", encoding="utf-8") as out:
        json.dump({"type": "FeatureCollection", "features": features}, out)


def test_points_in_every_face(run, tmp_path):
    expected = [code for _, _, code in POINTS]
    faces = {}

    def module_code(lon, lat):
        try:
            return velmorin.code(5000, lon, lat)
        except ValueError:
            return None

    def module_cover(lon, lat):
        try:
            found = velmorin.cover("POINT ({!r} {!r})".format(lon, lat), 5000)
            return ",".join(c.decode() if isinstance(c, bytes) else str(c) for c in found) or None
        except ValueError:
            return None

    def core_code(lon, lat):
        try:
            return core.code(5000, lon, lat)
        except ValueError:
            return None

    faces["plugin core code (float)"] = [core_code(lon, lat) for lon, lat, _ in POINTS]
    faces["plugin core code (text)"] = [core_code(repr(lon), repr(lat)) for lon, lat, _ in POINTS]
    found = [find_sheet("5000 {!r} {!r}".format(lon, lat)) for lon, lat, _ in POINTS]
    faces["locator"] = [f.code if f else None for f in found]
    layer = memory_layer("Point", "EPSG:4490", [], [("POINT({!r} {!r})".format(lon, lat), []) for lon, lat, _ in POINTS])
    tagged = run("velmorin:addcodefield", {"INPUT": layer, "SCALE": SCALE[5000], "STANDARD": NEW,
                                           "FIELD_NAME": "sheet", "OUTPUT": "memory:"})["OUTPUT"]
    faces["QGIS add code field"] = [None if v == NULL else v for [v] in rows(tagged, ["sheet"])]
    if velmorin is not None:
        faces["module code (float)"] = [module_code(lon, lat) for lon, lat, _ in POINTS]
        faces["module code (text)"] = [module_code(repr(lon), repr(lat)) for lon, lat, _ in POINTS]
        faces["module cover (vertex)"] = [module_cover(lon, lat) for lon, lat, _ in POINTS]
    if CLI:
        answers = []
        for lon, lat, _ in POINTS:
            done = _cli("code", "-s", "5000", "--", repr(lon), repr(lat))
            assert done.returncode in (0, 1), done.stderr
            answers.append(done.stdout.strip() if done.returncode == 0 else None)
        faces["command line code"] = answers
        answers = []
        for lon, lat, _ in POINTS:
            point = json.dumps({"type": "Point", "coordinates": [lon, lat]})
            done = _cli("cover", "-s", "5000", "-", stdin=point)
            assert done.returncode in (0, 1), done.stderr
            answers.append(done.stdout.strip() or None if done.returncode == 0 else None)
        faces["command line cover (vertex)"] = answers
        points = tmp_path / "points.geojson"
        _geojson_points(points)
        out = tmp_path / "tagged.geojson"
        done = _cli("tag", "-s", "5000", str(points), str(out))
        assert done.returncode in (0, 1), done.stderr
        with open(out, encoding="utf-8") as f:
            features = sorted(json.load(f)["features"], key=lambda f: f["properties"]["i"])
        faces["command line tag (point)"] = [f["properties"].get("sheet") for f in features]
    wrong = {name: [(POINTS[i][:2], got, want) for i, (got, want) in enumerate(zip(answers, expected)) if got != want]
             for name, answers in faces.items()}
    assert {name: cases for name, cases in wrong.items() if cases} == {}


# Boxes written as an extent widget, Python or a reprojection leaves them:
# "west,east,south,north" and the number of their 1:5000 sheets, None for a
# box wholly outside the series.
BOXES = [
    ("116.093750000,117.312500000,39.583333333,40.416666667", 1560),
    ("116,116.0625,40,40.041666666666664", 4),
    ("115.999999998,116.0625,40,40.0416666", 6),         # 2e-9 west of a column edge: one column more
    ("-10,1,40,41", 32 * 48),                              # clipped at 0
    ("-10,-5,40,41", None),
    ("180,181,0,1", None),                                 # meets the series only along 180 E
    ("170,175,88,89", None),
    ("170,175,88.0000000001,89", None),
    ("170,170.03125,87.9791666666667,88.000000002", 1),   # a north side beyond 88 N is clipped to it
]


def test_boxes_in_every_face(run):
    expected = [count for _, count in BOXES]
    faces = {}

    def count_of(make):
        try:
            return len(make())
        except ValueError:
            return None

    sides = [[float(v) for v in text.split(",")] for text, _ in BOXES]
    texts = [text.split(",") for text, _ in BOXES]
    faces["plugin core grid (float)"] = [count_of(lambda: core.grid(5000, *s)) for s in sides]
    faces["plugin core grid (text)"] = [count_of(lambda: core.grid(5000, *t)) for t in texts]
    if velmorin is not None:
        faces["module grid (float)"] = [count_of(lambda: velmorin.grid(5000, *s)) for s in sides]
        faces["module grid (text)"] = [count_of(lambda: velmorin.grid(5000, *t)) for t in texts]
    counts = []
    for text, _ in BOXES:
        try:
            grid = run("velmorin:creategrid", {"EXTENT": text + " [EPSG:4490]", "SCALE": SCALE[5000],
                                               "STANDARD": NEW, "OUTPUT": "memory:"})["OUTPUT"]
            counts.append(grid.featureCount())
        except Exception:  # Processing raises its own error type for a refused run
            counts.append(None)
    faces["QGIS create grid (extent)"] = counts
    if CLI:
        answers = []
        for text, _ in BOXES:
            done = _cli("grid", "-s", "5000", "--count", "--", *text.split(","))
            assert done.returncode in (0, 1), done.stderr
            answers.append(int(done.stdout) if done.returncode == 0 else None)
        faces["command line grid"] = answers
    wrong = {name: [(BOXES[i][0], got, want) for i, (got, want) in enumerate(zip(answers, expected)) if got != want]
             for name, answers in faces.items()}
    assert {name: cases for name, cases in wrong.items() if cases} == {}
