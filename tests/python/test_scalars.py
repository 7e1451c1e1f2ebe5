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


def float_units(x):
    """The units a float stands for: the unit whose nearest float it is, or
    else its exact value truncated toward zero."""
    k = math.floor(abs(Fraction(x)) * 28800)
    if float(Fraction(k + 1, 28800)) == abs(x):
        k += 1
    return -k if x < 0 else k


def test_floats_are_truncated_or_the_unit_they_stand_for():
    # On 1:500 sheet edges (9.375" = 75 units, 6.25" = 50 units): the edge's
    # own float is on the edge even where it lies below it (most 1:500 rows
    # have no exact float), the float below it is in the sheet before.
    for column in (0, 1, 12219, 69119):
        for row in (1, 3777, 50687):
            for x0 in (Fraction(column * 75, 28800), Fraction(column * 75 + 1, 28800)):
                for y0 in (Fraction(row * 50, 28800), Fraction(row * 50 - 1, 28800)):
                    for x in (math.nextafter(float(x0), 0), float(x0), math.nextafter(float(x0), 360)):
                        for y in (math.nextafter(float(y0), 0), float(y0), math.nextafter(float(y0), 360)):
                            exact = units_text(float_units(x)), units_text(float_units(y))
                            assert velmorin.code(500, x, y) == velmorin.code(500, *exact), (x, y)
    # 20' (1/3 degree) has no exact float; its nearest float is on the edge
    assert velmorin.code(100000, 1, 1 / 3) == velmorin.code(100000, 1, "0/20/0") == "A31D011003"
    assert velmorin.code(100000, 1, math.nextafter(1 / 3, 0)) == "A31D012003"
    # toward zero: a tiny negative angle becomes 0, a larger one stays negative
    assert velmorin.code(5000, -1e-5, 1) == "A31H144001"
    assert velmorin.code(5000, 114, 39) == velmorin.code(5000, 114.0, 39.0) == velmorin.code(5000, "114", "39")
    assert velmorin.code(5000, np.int64(114), np.uint8(39)) == velmorin.code(5000, 114, 39)


def test_a_sheets_own_edges_give_the_sheet():
    # The float edges a Sheet gives (the nearest floats of the exact edges)
    # lead back to the sheet, as in the layers: a sheet holds west <= x < east.
    rng = np.random.default_rng(3)
    for scale, old, _ in WORKED:
        lon, lat = rng.uniform(0, 180, 300), rng.uniform(0, 88, 300)
        for c in velmorin.codes(scale, lon, lat, old=old, as_str=True).tolist():
            s = velmorin.sheet(c)
            assert velmorin.code(scale, s.west, s.south, old=old) == c
            assert velmorin.code(scale, math.nextafter(s.east, 0), math.nextafter(s.north, 0), old=old) == c
            assert velmorin.cover(shapely.geometry.Point(s.west, s.south), scale, old=old, as_str=True).tolist() == [c]


@pytest.mark.parametrize(
    "call,text",
    [
        (lambda: velmorin.code(3000, 1, 1), "1:3000 is not a scale of the new standard"),
        (lambda: velmorin.code(2000, 1, 1, old=True), "1:2000 is not a scale of the old standard"),
        (lambda: velmorin.code(2**40, 1, 1), "1:1099511627776 is not a scale of the new standard"),
        (lambda: velmorin.code(5000, "1/61/0", 1), "1/61/0: minutes 61 are not below 60"),
        (lambda: velmorin.code(5000, "abc", 1), "abc: character 1 'a': expected a digit"),
        (lambda: velmorin.code(5000, "400", 1), "400: the angle is beyond 360 degrees"),
        (lambda: velmorin.code(5000, 1e300, 1), "1e+300: the angle is beyond 360 degrees"),
        (lambda: velmorin.code(5000, 10**30, 1), "1000000000000000000000000000000: the angle is beyond 360 degrees"),
        (lambda: velmorin.code(5000, float("nan"), 1), "nan: not a number: expected degrees"),
        (lambda: velmorin.code(5000, 1, float("-inf")), "-inf: the angle is beyond 360 degrees"),
        (lambda: velmorin.code(5000, 181, 1),
         "the point (181/0/0, 1/0/0) is outside the series (0 to 180 degrees east, 0 to 88 degrees north)"),
        (lambda: velmorin.code(5000, 1, 88.0001),
         "the point (1/0/0, 88/0/0.25) is outside the series (0 to 180 degrees east, 0 to 88 degrees north)"),
        (lambda: velmorin.code(5000, -0.0001, 1),
         "the point (-0/0/0.25, 1/0/0) is outside the series (0 to 180 degrees east, 0 to 88 degrees north)"),
        (lambda: velmorin.sheet("J50H193001"), "J50H193001: row 193 is past 192 at 1:5000"),
        (lambda: velmorin.sheet("J50H19300"), "J50H19300: the code ends after character 9: expected 3 digits of the column"),
        (lambda: velmorin.sheet(""), '"": empty code: expected a row letter A to V'),
        (lambda: velmorin.sheet("W50"), "W50: character 1 'W': row letter W is past V (the series ends at 88 degrees north)"),
        (lambda: velmorin.sheet("K49I001001").convert(), "K49I001001: the old standard has no 1:2000 sheets"),
        (lambda: velmorin.grid(3000, 0, 1, 0, 1), "1:3000 is not a scale of the new standard"),
        (lambda: velmorin.grid(5000, 0, "1/2/3/4", 0, 1), "1/2/3/4: character 6 '/': expected the end of the angle"),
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
        lambda: velmorin.code(5000, 1, 1j),
        lambda: velmorin.code("5000", 1, 1),
        lambda: velmorin.code(5000.0, 1, 1),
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
