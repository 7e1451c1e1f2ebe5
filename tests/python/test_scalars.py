"""code(), sheet() and the Sheet object: the worked point at every scale,
edges, neighbours, parents, conversion, the float truncation and every kind
of refusal."""

import math
import pickle
from fractions import Fraction

import numpy as np
import pytest
import shapely.geometry

import velmorin

# The point 114 33'45" E, 39 22'30" N at every scale of both standards.
WORKED = [
    (1000000, False, "J50A001001"),
    (500000, False, "J50B001001"),
    (250000, False, "J50C001001"),
    (100000, False, "J50D002002"),
    (50000, False, "J50E004003"),
    (25000, False, "J50F008005"),
    (10000, False, "J50G015010"),
    (5000, False, "J50H030019"),
    (2000, False, "J50I090055"),
    (1000, False, "J50J01800109"),
    (500, False, "J50K03600217"),
    (1000000, True, "J-50"),
    (500000, True, "J-50-A"),
    (250000, True, "J-50-(1)"),
    (100000, True, "J-50-14"),
    (50000, True, "J-50-14-C"),
    (25000, True, "J-50-14-C-3"),
    (10000, True, "J-50-14-(50)"),
    (5000, True, "J-50-14-(50)-c"),
]
# The same point in every form an angle takes.
WORKED_POINTS = [
    ("114/33/45", "39/22/30"),
    ("114.5625", "39.375"),
    (b"114.5625", b"39.375"),
    (114.5625, 39.375),
    (np.float32(114.5625), np.float64(39.375)),  # numpy scalars, exact values
]


@pytest.mark.parametrize("scale,old,expected", WORKED)
def test_worked_point(scale, old, expected):
    for lon, lat in WORKED_POINTS:
        assert velmorin.code(scale, lon, lat, old=old) == expected
    s = velmorin.sheet(expected.lower())
    assert (s.code, s.scale, s.standard) == (expected, scale, "old" if old else "new")
    assert s.west <= 114.5625 < s.east and s.south <= 39.375 < s.north
    assert velmorin.Sheet(expected) == s


def test_edges_floats_and_texts():
    s = velmorin.sheet("J50K03600217")
    assert (s.west_dms, s.east_dms, s.south_dms, s.north_dms) == ("114/33/45", "114/33/54.375", "39/22/30", "39/22/36.25")
    # the nearest floats of the exact edges
    exact = (Fraction(114 * 3600 + 33 * 60 + 45, 3600), Fraction(114 * 28800 + 33 * 480 + 435, 28800),
             Fraction(39 * 3600 + 22 * 60 + 30, 3600), Fraction(39 * 28800 + 22 * 480 + 290, 28800))
    assert (s.west, s.east, s.south, s.north) == tuple(float(e) for e in exact)
    s = velmorin.sheet("J-50-14")  # 1:100,000 rows are 20' high: no exact float
    assert (s.south_dms, s.north_dms) == ("39/20/0", "39/40/0")
    assert s.south == 39 + 1 / 3 and s.north == 39 + 2 / 3
    assert velmorin.sheet("J50").code == "J50A001001"
    assert velmorin.sheet("J-50-[1]").code == "J-50-(1)"


def test_polygon_and_geo_interface():
    s = velmorin.sheet("J50B001001")
    ring = s.polygon()
    assert ring == ((114.0, 38.0), (117.0, 38.0), (117.0, 40.0), (114.0, 40.0), (114.0, 38.0))
    shape = shapely.geometry.shape(s)
    assert shape.bounds == (114.0, 38.0, 117.0, 40.0) and shape.exterior.is_ccw


def test_neighbours():
    def codes(code):
        return [n.code if n else None for n in velmorin.sheet(code).neighbours()]

    # N, NE, E, SE, S, SW, W, NW
    assert codes("A31A001001") == ["B31A001001", "B32A001001", "A32A001001", None, None, None, None, None]
    # across the zone edge (west) and the row letter edge (south) at 1:5000
    assert codes("K50H192001") == [
        "K50H191001", "K50H191002", "K50H192002", "J50H001002",
        "J50H001001", "J49H001192", "K49H192192", "K49H191192",
    ]
    # the series' north-east corner
    assert codes("V60K00012304") == [None, None, None, None, "V60K00022304", "V60K00022303", "V60K00012303", None]
    assert codes("J-50-14-(50)-c")[0] == "J-50-14-(50)-a"


def test_parents_and_convert():
    assert [p.code for p in velmorin.sheet("J50K03600217").parents()] == [c for _, old, c in WORKED if not old][:-1]
    assert [p.code for p in velmorin.sheet("J-50-14-(50)-c").parents()] == [c for _, old, c in WORKED if old][:-1]
    assert velmorin.sheet("J50").parents() == []
    for scale, old, c in WORKED:
        if scale >= 5000:
            other = velmorin.sheet(c).convert()
            assert other.standard == ("new" if old else "old") and other.convert() == velmorin.sheet(c)
    assert velmorin.sheet("J50D002002").convert().code == "J-50-14"


def test_sheet_value_semantics():
    s = velmorin.sheet("J50H030019")
    assert pickle.loads(pickle.dumps(s)) == s
    assert hash(s) == hash(velmorin.sheet("j50h030019")) and s != velmorin.sheet("J50H030020")
    assert s != "J50H030019" and str(s) == "J50H030019" and repr(s) == "Sheet('J50H030019')"
    # zone 50 is the 20th from 0 degrees, row letter J the 10th from the equator
    assert (s.column, s.row) == (19 * 192 + 18, 9 * 192 + 192 - 30)


def units_text(units):
    """Units (1/8") as an exact d/m/s text."""
    sign = "-" if units < 0 else ""
    seconds, eighths = divmod(abs(units), 8)
    return f"{sign}{seconds // 3600}/{seconds // 60 % 60}/{seconds % 60}.{eighths * 125:03d}"


TOLERANCE = Fraction(1, 10**9)


def rule_units(x):
    """The coordinate rule, exactly: within 1e-9 degree of a unit the unit,
    any other value floored."""
    return math.floor((Fraction(x) + TOLERANCE) * 28800)


def test_floats_are_read_by_the_coordinate_rule():
    # On 1:500 sheet edges (9.375" = 75 units, 6.25" = 50 units), the floats
    # at, below and above each edge and a unit beside it, and the same values
    # 2e-9 and 5e-10 off: each float gives the sheet of its units by the rule
    # (a float within 1e-9 of an edge is on it, even below it).
    for column in (0, 1, 12219, 69119):
        for row in (1, 3777, 50687):
            for x0 in (Fraction(column * 75, 28800), Fraction(column * 75 + 1, 28800)):
                for y0 in (Fraction(row * 50, 28800), Fraction(row * 50 - 1, 28800)):
                    for dx in (0, -2e-9, -5e-10, 5e-10):
                        for dy in (0, -2e-9, -5e-10, 5e-10):
                            for x in (math.nextafter(float(x0) + dx, 0), float(x0) + dx, math.nextafter(float(x0) + dx, 360)):
                                for y in (math.nextafter(float(y0) + dy, 0), float(y0) + dy):
                                    ux, uy = rule_units(x), rule_units(y)
                                    if not (0 <= ux <= 180 * 28800 and 0 <= uy <= 88 * 28800):
                                        continue
                                    exact = units_text(ux), units_text(uy)
                                    assert velmorin.code(500, x, y) == velmorin.code(500, *exact), (x, y)
    # 20' (1/3 degree) has no exact float; its nearest float, and the floats
    # up to 1e-9 below it, are on the edge
    assert velmorin.code(100000, 1, 1 / 3) == velmorin.code(100000, 1, "0/20/0") == "A31D011003"
    assert velmorin.code(100000, 1, math.nextafter(1 / 3, 0)) == "A31D011003"
    assert velmorin.code(100000, 1, 1 / 3 - 2e-9) == "A31D012003"
    assert velmorin.code(5000, 114, 39) == velmorin.code(5000, 114.0, 39.0) == velmorin.code(5000, "114", "39")
    assert velmorin.code(5000, np.int64(114), np.uint8(39)) == velmorin.code(5000, 114, 39)


# The rule's cases at a 1:5000 edge (116 E, 40 N), a float and its text: each
# gives the sheet named, or is outside the series (None).
RULE_CASES = [
    # (lon, lat, sheet)
    (116, 39.041666666666664, "J50H046065"),   # 17 digits Python writes for 39 + 1/24: on the edge
    (116, 40 - 2e-9, "J50H001065"),           # 2e-9 below the edge: not snapped, the sheet south
    (116, 40 - 1e-10, "K50H192065"),          # 1e-10 below: snapped, on the edge
    (116, 40 + 5e-10, "K50H192065"),          # 5e-10 above: the same unit
    (116 - 1e-10, 40, "K50H192065"),
    (116 - 2e-9, 40, "K50H192064"),
    (-1e-10, 40, "K31H192001"),               # snapped to 0, inside
    (-2e-9, 40, None),                        # west of the series
    (-0.00001, 40, None),
    (180 + 1e-10, 40, "K60H192192"),          # on 180 E: the last sheet
    (180.00003, 40, None),
    (116, 88 + 1e-10, "V50H001065"),          # on 88 N: the last row
    (116, 88 + 2e-9, None),                   # north of the series
    (116, -1e-10, "A50H192065"),
    (116, -2e-9, None),                       # south of it
]


@pytest.mark.parametrize("lon,lat,expected", RULE_CASES)
def test_the_coordinate_rule(lon, lat, expected, cli):
    texts = [repr(float(lon)), repr(float(lat))]
    for form in ((lon, lat), (float(lon), float(lat)), tuple(texts), (np.float64(lon), np.array(lat))):
        if expected is None:
            with pytest.raises(ValueError, match="of the series"):
                velmorin.code(5000, *form)
        else:
            assert velmorin.code(5000, *form) == expected, form
    got = velmorin.codes(5000, np.array([float(lon)]), np.array([float(lat)]), as_str=True)
    assert got.tolist() == [expected]
    if cli is not None:  # the command line reads the same texts alike
        import os
        import subprocess

        done = subprocess.run([os.environ["VELMORIN_CLI"], "code", "--scale", "5000", "--", *texts],
                              capture_output=True, text=True, check=False)
        assert (done.returncode, done.stdout.split()) == ((1, []) if expected is None else (0, [expected])), done.stderr


@pytest.mark.parametrize("scale,old", [(s, False) for s in (1000000, 100000, 10000, 5000, 1000, 500)] + [(10000, True)])
def test_perturbed_corners_and_edges_give_the_sheet(scale, old):
    """Random sheets: the south-west corner and the midpoints of the west and
    south edges, each coordinate moved by +-1e-10 degree, give the sheet."""
    rng = np.random.default_rng(scale)
    lon, lat = rng.uniform(0, 180, 200), rng.uniform(0, 88, 200)
    for c in velmorin.codes(scale, lon, lat, old=old, as_str=True).tolist():
        s = velmorin.sheet(c)
        for x, y in ((s.west, s.south), (s.west, (s.south + s.north) / 2), ((s.west + s.east) / 2, s.south)):
            for dx in (-1e-10, 0, 1e-10):
                for dy in (-1e-10, 0, 1e-10):
                    if (x + dx < 0 and s.west == 0) or (y + dy < 0 and s.south == 0):
                        continue  # not below the series' own edge by more than the rule takes
                    assert velmorin.code(scale, x + dx, y + dy, old=old) == c, (x + dx, y + dy)
        perturbed = velmorin.codes(scale, np.array([s.west - 1e-10, s.west + 1e-10]),
                                   np.array([s.south + 1e-10, s.south - 1e-10]), old=old, as_str=True)
        assert perturbed.tolist() == [c, c]


def test_a_sheets_own_edges_give_the_sheet():
    # The float edges a Sheet gives (the nearest floats of the exact edges)
    # lead back to the sheet; 2e-9 inside its east and north edges too.
    rng = np.random.default_rng(3)
    for scale, old, _ in WORKED:
        lon, lat = rng.uniform(0, 180, 300), rng.uniform(0, 88, 300)
        for c in velmorin.codes(scale, lon, lat, old=old, as_str=True).tolist():
            s = velmorin.sheet(c)
            assert velmorin.code(scale, s.west, s.south, old=old) == c
            assert velmorin.code(scale, s.east - 2e-9, s.north - 2e-9, old=old) == c
            assert velmorin.cover(shapely.geometry.Point(s.west, s.south), scale, old=old, as_str=True).tolist() == [c]


@pytest.mark.parametrize(
    "call,text",
    [
        (lambda: velmorin.code(3000, 1, 1), "1:3000 is not a scale of the new standard"),
        (lambda: velmorin.code(2000, 1, 1, old=True), "1:2000 is not a scale of the old standard"),
        (lambda: velmorin.code(2**40, 1, 1), "1:1099511627776 is not a scale of the new standard"),
        (lambda: velmorin.code(2**70, 1, 1), "1:1180591620717411303424 is not a scale of the new standard"),
        (lambda: velmorin.code(5000, "1/61/0", 1), '"1/61/0": minutes 61 are not below 60'),
        (lambda: velmorin.code(5000, "abc", 1), '"abc": expected a digit at byte 1'),
        (lambda: velmorin.code(5000, "400", 1), "longitude 400 is east of the series (0 to 180 degrees east)"),
        (lambda: velmorin.code(5000, 1e300, 1), "longitude 1000000 is east of the series (0 to 180 degrees east)"),
        (lambda: velmorin.code(5000, 10**30, 1), "longitude 1000000 is east of the series (0 to 180 degrees east)"),
        (lambda: velmorin.code(5000, -(10**30), 1), "longitude -1000000 is west of the series (0 to 180 degrees east)"),
        (lambda: velmorin.code(5000, float("nan"), 1), "nan: not a number: expected degrees"),
        (lambda: velmorin.code(5000, 1, float("-inf")), "-inf: an infinity: expected degrees"),
        (lambda: velmorin.code(5000, 181, 1), "longitude 181 is east of the series (0 to 180 degrees east)"),
        (lambda: velmorin.code(5000, 1, 88.0001), "latitude 88.000069444 is north of the series (0 to 88 degrees north)"),
        (lambda: velmorin.code(5000, -0.0001, 1), "longitude -0.000104167 is west of the series (0 to 180 degrees east)"),
        # non-ASCII text as typed, counted in characters
        (lambda: velmorin.code(5000, "1Ä", 1),
         "\"1Ä\": expected a digit, '.', '/', an exponent or the end of the angle at character 2"),
        (lambda: velmorin.code(5000, "北京", 1), '"北京": expected a digit at character 1'),
        (lambda: velmorin.sheet("J50Ä03001"), "J50Ä03001: character 4 'Ä': expected the end of the code or a scale letter A to K"),
        (lambda: velmorin.sheet("北京"), "北京: character 1 '北': expected a row letter A to V"),
        (lambda: velmorin.code(5000, "1\udc80", 1),
         "lon holds a lone surrogate (U+DC80) at character 2: it is not text (a surrogate escape of an undecodable byte?)"),
        (lambda: velmorin.sheet("J5\ud800"),
         "the code holds a lone surrogate (U+D800) at character 3: it is not text (a surrogate escape of an undecodable byte?)"),
        (lambda: velmorin.sheet("J50H193001"), "J50H193001: row 193 is past 192 at 1:5000"),
        (lambda: velmorin.sheet("J50H19300"), "J50H19300: the code ends after character 9: expected 3 digits of the column"),
        (lambda: velmorin.sheet(""), '"": empty code: expected a row letter A to V'),
        (lambda: velmorin.sheet("W50"), "W50: character 1 'W': row letter W is past V (the series ends at 88 degrees north)"),
        (lambda: velmorin.sheet("K49I001001").convert(), "K49I001001: the old standard has no 1:2000 sheets"),
        (lambda: velmorin.grid(3000, 0, 1, 0, 1), "1:3000 is not a scale of the new standard"),
        (lambda: velmorin.grid(5000, 0, "1/2/3/4", 0, 1), '"1/2/3/4": expected the end of the angle at byte 6'),
        (lambda: velmorin.codes(7, [1.0], [1.0]), "1:7 is not a scale of the new standard"),
    ],
)
def test_value_errors(call, text):
    with pytest.raises(ValueError) as caught:
        call()
    assert str(caught.value) == text


@pytest.mark.parametrize(
    "call",
    [
        lambda: velmorin.code(5000, None, 1),
        lambda: velmorin.code(5000, [1.0], 1),
        lambda: velmorin.code(5000, True, 1),
        lambda: velmorin.code(5000, np.bool_(True), 1),
        lambda: velmorin.code(5000, np.array(True), 1),
        lambda: velmorin.code(5000, np.array([116.0]), 1),
        lambda: velmorin.code(5000, 1, 1j),
        lambda: velmorin.code(5000, np.complex128(1), 1),
        lambda: velmorin.code(True, 1, 1),
        lambda: velmorin.code(np.bool_(True), 1, 1),
        lambda: velmorin.grid(False, 0, 1, 0, 1),
        lambda: velmorin.grid(5000, 0, np.bool_(True), 0, 1),
        lambda: velmorin.code(5000, 1, 1, True),  # old is keyword-only
        lambda: velmorin.sheet(5),
        lambda: velmorin.sheet(None),
        lambda: velmorin.grid(5000, None, 1, 0, 1),
        lambda: velmorin.codes(5000, ["1"], [1.0]),
        lambda: velmorin.codes(5000, "1", 1.0),
        lambda: velmorin.codes(5000, [True], [1.0]),
        lambda: velmorin.bounds(5),
        lambda: velmorin.bounds("J50"),
        lambda: velmorin.bounds([1.0]),
    ],
)
def test_type_errors(call):
    with pytest.raises(TypeError):
        call()


@pytest.mark.parametrize(
    "call,text",
    [
        (lambda: velmorin.code("5000", 1, 1), "scale must be an int, the scale's denominator (5000 for 1:5000), not str"),
        (lambda: velmorin.code(5000.0, 1, 1), "scale must be an int, the scale's denominator (5000 for 1:5000), not float"),
        (lambda: velmorin.code(True, 1, 1), "scale must be an int, the scale's denominator (5000 for 1:5000), not bool"),
        (lambda: velmorin.code(5000, np.bool_(False), 1),
         "lon must be degrees (a float or an int, or a numpy number or 0-d array of one) or an angle text, not bool"),
        (lambda: velmorin.code(5000, 1, None),
         "lat must be degrees (a float or an int, or a numpy number or 0-d array of one) or an angle text, not NoneType"),
        (lambda: velmorin.code(5000, np.ones(2), 1), "lon must be one angle, not an array of 1 dimension(s): codes() takes arrays"),
        (lambda: velmorin.sheet(5), "a sheet code must be a str (or bytes), not int"),
    ],
)
def test_type_error_messages_name_the_accepted_types(call, text):
    with pytest.raises(TypeError) as caught:
        call()
    assert str(caught.value) == text


def test_numpy_scalars_and_0d_arrays_of_every_dtype():
    expected = velmorin.code(5000, 116, 39)
    for dtype in (np.float16, np.float32, np.float64, np.longdouble, np.int8, np.int16, np.int32, np.int64,
                  np.uint8, np.uint16, np.uint32, np.uint64):
        for lon, lat in ((dtype(116), dtype(39)), (np.array(116, dtype=dtype), np.array(39, dtype=dtype))):
            assert velmorin.code(5000, lon, lat) == expected, dtype
    assert velmorin.code(5000, np.array(116.3), 39.9) == velmorin.code(5000, 116.3, 39.9)
    assert velmorin.code(np.int32(5000), 116, 39) == expected
    assert velmorin.code(np.array(5000), 116, 39) == expected


def test_objects_are_whole_from_construction():
    # __new__ alone makes a whole sheet, or nothing
    s = velmorin.Sheet.__new__(velmorin.Sheet, "J50H030019")
    assert s.scale == 5000 and s == velmorin.sheet("J50H030019")
    with pytest.raises(TypeError):
        velmorin.Sheet.__new__(velmorin.Sheet)
    with pytest.raises(ValueError):
        velmorin.Sheet.__new__(velmorin.Sheet, "X")
    for cls in (velmorin.Grid, type(iter(velmorin.grid(5000, 116, 117, 40, 41)))):
        with pytest.raises(TypeError, match="these objects are made by"):
            cls.__new__(cls)
        with pytest.raises(TypeError):
            cls()
    with pytest.raises(TypeError):  # no subclass can skip the reading either
        type("Mine", (velmorin.Sheet,), {})
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        assert pickle.loads(pickle.dumps(s, protocol)) == s
    import copy

    assert copy.copy(s) == s and copy.deepcopy([s]) == [s]


def test_pickles_of_a_module_inside_a_package(tmp_path):
    """A copy of the module inside a package (as the QGIS plugin carries it)
    pickles its sheets as its own."""
    import shutil
    import subprocess
    import sys

    (tmp_path / "plugin" / "lib").mkdir(parents=True)
    (tmp_path / "plugin" / "__init__.py").write_text("")
    (tmp_path / "plugin" / "lib" / "__init__.py").write_text("")
    shutil.copy(velmorin.__file__, tmp_path / "plugin" / "lib")
    script = ("import pickle, sys; from plugin.lib import velmorin as v; s = v.sheet('J50H030019'); "
              "t = pickle.loads(pickle.dumps(s)); print(type(t) is v.Sheet, t == s, 'velmorin' in sys.modules)")
    done = subprocess.run([sys.executable, "-c", script], cwd=tmp_path, capture_output=True, text=True,
                          env={k: v for k, v in __import__("os").environ.items() if k != "PYTHONPATH"})
    assert done.stdout.split() == ["True", "True", "False"], done.stderr
