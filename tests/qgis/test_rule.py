"""Coordinates in QGIS read by the toolkit's one rule: a value within 1e-9
degree of a whole 1/8" is on it, any other is floored; outside the series
refused. Through every way QGIS hands the plugin a coordinate: an extent,
a point to tag, a polygon's vertex, a layer reprojected and back."""

import pytest

from qgis.core import NULL

from test_plugin import NEW, SCALE, memory_layer, reference, reprojected, rows

from velmorin_sheets import sheets

# A compiled module built before the rule reads these values its own way;
# the plugin then reads them by the rule itself, and only the plugin's
# answers are checked.
reads_by_rule = pytest.mark.skipif(not sheets.compiled_reads_by_rule(),
                                   reason="the compiled module of this build reads coordinates before the rule")

# 1:5000 sheets are 1'52.5" x 1'15" (1/32 x 1/48 degree); 40 N and 116 E
# are edges of every scale.
EDGE_LON, EDGE_LAT = 116.0, 40.0
INSIDE_LON = 116.01  # clear of every 1:5000 edge

# (latitude, the 1:5000 code of the point (INSIDE_LON, latitude)), None
# for a point outside the series.
LATITUDES = [
    (EDGE_LAT, "K50H192065"),               # on the edge: the sheet north of it
    (EDGE_LAT - 2e-9, "J50H001065"),        # 2e-9 below: not snapped, the sheet south
    (EDGE_LAT - 1e-10, "K50H192065"),       # 1e-10 below: snapped onto the edge
    (EDGE_LAT + 5e-10, "K50H192065"),       # 5e-10 above: floored onto the edge
    (-1e-10, "A50H192065"),                 # snapped to 0: inside
    (-2e-9, None),                          # floored below 0: south of the series
    (88 + 2e-9, None),                      # beyond 88 N by more than the tolerance: outside
    (88 + 5e-10, "V50H001065"),             # within it: on 88 N, the last row
    (88 - 1e-10, "V50H001065"),
    (39.041666666666664, "J50H046065"),     # Python's 17 digits of 39 1/24: the edge 39°2'30"
]
LONGITUDES = [
    (180 + 1e-10, "K60H192192"),            # snapped onto 180 E: the last column
    (180 + 2e-9, None),                     # beyond it: outside, as a hair west of 0 is
    (180.0001, None),                       # east of the series
    (-1e-10, "K31H192001"),
    (-0.00001, None),                       # west of the series
]


def point_cases():
    for lat, code in LATITUDES:
        yield INSIDE_LON, lat, code
    for lon, code in LONGITUDES:
        yield lon, 40.01, code


@pytest.mark.parametrize("lon, lat, code", list(point_cases()))
def test_point_through_every_face(run, lon, lat, code):
    """The same point: the module's or the core's code(), a point tagged by
    add-code-field, and the locator's "scale lon lat"."""
    from velmorin_sheets.locator import find_sheet
    assert (sheets.code_at(5000, lon, lat, False) if code else None) == code
    layer = memory_layer("Point", "EPSG:4490", [], [("POINT({!r} {!r})".format(lon, lat), [])])
    tagged = run("velmorin:addcodefield", {"INPUT": layer, "SCALE": SCALE[5000], "STANDARD": NEW,
                                           "FIELD_NAME": "sheet", "OUTPUT": "memory:"})["OUTPUT"]
    assert rows(tagged, ["sheet"]) == [[code if code else NULL]]
    found = find_sheet("5000 {!r} {!r}".format(lon, lat))
    assert (found.code if found else None) == code


# Boxes whose sides lie a hair off sheet edges, with their 1:5000 sheets:
# west 116, east 116.0625 (two columns), south 40, north 40 + 1/24 (two
# rows), each side written as an extent widget or a reprojection leaves it.
EXTENTS = [
    ("116,116.0625,40,40.041666666666664", 4),
    ("116.000000001,116.0625,40,40.041666667", 4),       # 1e-9 off, within the tolerance: on the edges
    ("115.9999999999,116.0625000001,39.9999999999,40.0416666667", 4),
    ("115.999999998,116.0625,40,40.0416666", 6),         # 2e-9 west: one column more
    ("116.093750000,117.312500000,39.583333333,40.416666667", 1560),
]


@reads_by_rule
@pytest.mark.parametrize("lon, lat, code", list(point_cases()))
def test_point_through_the_core(lon, lat, code):
    """The same point through the core's code(), as a float and as its
    text."""
    for x, y in [(lon, lat), (repr(lon), repr(lat))]:
        if code is None:
            with pytest.raises(ValueError):
                reference().code(5000, x, y)
        else:
            assert reference().code(5000, x, y) == code


@pytest.mark.parametrize("extent, count", EXTENTS)
def test_grid_extent_by_the_rule(run, extent, count):
    result = run("velmorin:creategrid", {"EXTENT": extent + " [EPSG:4490]", "SCALE": SCALE[5000],
                                         "STANDARD": NEW, "OUTPUT": "memory:"})
    assert result["COUNT"] == count == result["OUTPUT"].featureCount()


@reads_by_rule
@pytest.mark.parametrize("extent, count", EXTENTS)
def test_grid_of_the_core_by_the_rule(extent, count):
    west, east, south, north = (float(v) for v in extent.split(","))
    assert len(reference().grid(5000, west, east, south, north)) == count


def test_grid_round_trip_through_gauss_kruger(run):
    """The 1,560 sheets QGIS's extent widget gives, reprojected to EPSG:4527
    and back: every corner comes back nanometres off its edge. Covered they
    are the same 1,560 sheets; tagged, each gets its own code alone."""
    grid = run("velmorin:creategrid", {"EXTENT": EXTENTS[-1][0] + " [EPSG:4490]", "SCALE": SCALE[5000],
                                       "STANDARD": NEW, "OUTPUT": "memory:"})["OUTPUT"]
    codes = [f["code"] for f in grid.getFeatures()]
    assert len(codes) == 1560
    gk = reprojected(run, grid, "EPSG:4527")
    assert gk.crs().authid() == "EPSG:4527"
    covered = run("velmorin:coverlayer", {"INPUT": gk, "SCALE": SCALE[5000], "STANDARD": NEW, "TOUCHING": False,
                                          "OUTPUT": "memory:"})
    assert result_codes(covered["OUTPUT"]) == codes
    tagged = run("velmorin:addcodefield", {"INPUT": gk, "SCALE": SCALE[5000], "STANDARD": NEW, "TOUCHING": False,
                                           "FIELD_NAME": "sheet", "OUTPUT": "memory:"})["OUTPUT"]
    assert [[f["code"]] for f in tagged.getFeatures()] == [[f["sheet"]] for f in tagged.getFeatures()]


def result_codes(layer):
    return [f["code"] for f in layer.getFeatures()]


# A 1:5000 sheet's outline with every vertex pushed 1e-10 degree outward or
# inward: the cover is that sheet alone (touching off), as the exact outline.
@pytest.mark.parametrize("push", [0.0, 1e-10, -1e-10, 5e-10])
def test_cover_of_a_sheet_pushed_a_hair(run, push):
    sheet = reference().sheet("K50H192066")
    w, e, s, n = sheet.west - push, sheet.east + push, sheet.south - push, sheet.north + push
    wkt = "POLYGON(({0!r} {2!r}, {1!r} {2!r}, {1!r} {3!r}, {0!r} {3!r}, {0!r} {2!r}))".format(w, e, s, n)
    layer = memory_layer("Polygon", "EPSG:4490", [], [(wkt, [])])
    covered = run("velmorin:coverlayer", {"INPUT": layer, "SCALE": SCALE[5000], "STANDARD": NEW,
                                          "TOUCHING": False, "OUTPUT": "memory:"})["OUTPUT"]
    assert result_codes(covered) == ["K50H192066"]


def test_cover_wholly_outside_is_refused(run):
    layer = memory_layer("Polygon", "EPSG:4490", [], [("POLYGON((-10 40, -9 40, -9 41, -10 40))", [])])
    from test_robust import Log
    log = Log()
    covered = run("velmorin:coverlayer", {"INPUT": layer, "SCALE": SCALE[5000], "STANDARD": NEW,
                                          "TOUCHING": False, "OUTPUT": "memory:"}, feedback=log)["OUTPUT"]
    assert covered.featureCount() == 0
    assert len([w for w in log.warnings if w.startswith("Feature 1:")]) == 1, log.warnings

