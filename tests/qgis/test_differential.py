"""The plugin's pure-Python core against the compiled velmorin module, over
well over a million random and edge cases: codes of points (floats and
texts, at random, on sheet edges and a hair off them, at and beyond the
series' edges), each sheet's edges, angle texts, neighbours, parents and
other-standard code, codes read back (and mangled), grids of boxes, and
covers of points, lines and polygons with and without touching sheets.
Both must give the same answer or both refuse; none may differ.

The seed is fixed, so that a failure can be run again; VELMORIN_SEED picks
another."""

import os
import random

import numpy as np
import pytest

from qgis.core import QgsGeometry

velmorin = pytest.importorskip("velmorin", reason="the differential test needs the compiled module")

from velmorin_sheets import core  # noqa: E402

SEED = int(os.environ.get("VELMORIN_SEED", "20261225"))
UNITS = core.UNITS_PER_DEGREE
SCALES = [(s, False) for s in core.NEW_SCALES] + [(s, True) for s in core.OLD_SCALES]

# A module built before the coordinate rule reads values within 1e-9° below
# a unit, and points outside the series, its own way: only values that both
# readings agree on are drawn for it (no value nearer than 3.5e-8° below a
# unit, none outside the series), and the whole test runs once it reads by
# the rule.
READS_BY_RULE = velmorin.code(5000, 116.0, 39.583333333) == "J50H020065"
# A module that makes invalid polygons valid with GEOS keeps a doubly drawn
# edge that even-odd drops: invalid rings are compared once the module reads
# rings as they are.
try:
    TWICE = "POLYGON((116 40, 116.1 40, 116.1 40.1, 116 40, 116.1 40, 116.1 40.1, 116 40))"
    EVEN_ODD = len(velmorin.cover(TWICE, 5000)) == 0
except ValueError:
    EVEN_ODD = True

# Offsets from an edge, in degrees: on it, within the tolerance on either
# side, just beyond it, and a whole unit off.
OFFSETS = [0.0, 1e-10, -1e-10, 5e-10, -5e-10, 9.9e-10, -9.9e-10, 2e-9, -2e-9, 1e-12, -1e-12, 1e-7, -1e-7,
           1.0 / UNITS, -1.0 / UNITS]


class Differences:
    """The first few cases where the cores differ, and how many."""

    def __init__(self, what):
        self.what = what
        self.count = 0
        self.cases = 0
        self.shown = []

    def check(self, case, module_answer, core_answer):
        self.cases += 1
        if module_answer != core_answer:
            self.count += 1
            if len(self.shown) < 8:
                self.shown.append("{}: module {!r}, core {!r}".format(case, module_answer, core_answer))

    def assert_none(self, at_least):
        assert self.cases >= at_least, (self.what, self.cases)
        assert self.count == 0, "{} of {:,} {} differ (seed {}):\n  {}".format(
            self.count, self.cases, self.what, SEED, "\n  ".join(self.shown))


def answer(function, *args, **kwargs):
    """The function's answer, or "refused" for a ValueError."""
    try:
        return function(*args, **kwargs)
    except ValueError:
        return "refused"


def edge_value(rng, size, top):
    """A value on or a hair off an edge of `size` units, 0 to `top` degrees
    (and a little beyond)."""
    k = rng.randrange(0, top * UNITS // size + 2)
    return k * size / UNITS + rng.choice(OFFSETS)


def safe_value(rng, top):
    """A value that every reading takes alike: inside the series, no nearer
    than 3.5e-8° below a whole unit."""
    return (rng.randrange(0, top * UNITS) + rng.uniform(0.001, 0.999)) / UNITS


def draw_point(rng, width, height):
    kind = rng.random()
    if not READS_BY_RULE:
        return safe_value(rng, 180), safe_value(rng, 88)
    if kind < 0.4:
        return rng.uniform(-0.5, 180.5), rng.uniform(-0.5, 88.5)
    if kind < 0.9:
        return edge_value(rng, width, 180), edge_value(rng, height, 88)
    corners = [0.0, 180.0] if rng.random() < 0.5 else [rng.uniform(0, 180)]
    return rng.choice(corners) + rng.choice(OFFSETS), rng.choice([0.0, 88.0]) + rng.choice(OFFSETS)


def as_text(rng, value):
    """The value as a text a user or a program writes: 17 digits, 9
    decimals, an exponent, or d/m/s with the seconds' decimals."""
    kind = rng.randrange(4)
    if kind == 0 or (kind == 2 and not READS_BY_RULE):  # a module before the rule reads no exponent
        return repr(value)
    if kind == 1:
        return "{:.9f}".format(value)
    if kind == 2:
        return "{:.12e}".format(value)
    sign = "-" if value < 0 else ""
    seconds = abs(value) * 3600
    degrees, rest = divmod(seconds, 3600)
    minutes, seconds = divmod(rest, 60)
    return "{}{}/{}/{:.6f}".format(sign, int(degrees), int(minutes), seconds)


def test_codes_of_points():
    """Points through code() (floats and texts) and codes() (arrays)."""
    rng = random.Random(SEED)
    single = Differences("codes of single points")
    arrays = Differences("codes of point arrays")
    for scale, old in SCALES:
        info = core._BY_SCALE[scale]
        points = [draw_point(rng, info.width, info.height) for _ in range(60000)]
        lon = np.array([p[0] for p in points])
        lat = np.array([p[1] for p in points])
        coded = velmorin.codes(scale, lon, lat, old=old, as_str=True)
        for (x, y), code, masked in zip(points, coded.data, np.ma.getmaskarray(coded)):
            arrays.check((scale, old, x, y), "refused" if masked else str(code), answer(core.code, scale, x, y, old=old))
        for x, y in points[:8000]:
            single.check((scale, old, x, y), answer(velmorin.code, scale, x, y, old=old),
                         answer(core.code, scale, x, y, old=old))
            tx, ty = as_text(rng, x), as_text(rng, y)
            single.check((scale, old, tx, ty), answer(velmorin.code, scale, tx, ty, old=old),
                         answer(core.code, scale, tx, ty, old=old))
    arrays.assert_none(1000000)
    single.assert_none(300000)


def sheet_facts(sheet):
    """Everything a sheet tells, as plain values."""
    def code_of(s):
        return None if s is None else str(s.code)

    try:
        other = code_of(sheet.convert())
    except ValueError:
        other = "refused"
    return (str(sheet.code), int(sheet.scale), str(sheet.standard), int(sheet.column), int(sheet.row),
            float(sheet.west), float(sheet.east), float(sheet.south), float(sheet.north),
            sheet.west_dms, sheet.east_dms, sheet.south_dms, sheet.north_dms,
            tuple(tuple(map(float, p)) for p in sheet.polygon()),
            tuple(code_of(n) for n in sheet.neighbours()), tuple(code_of(p) for p in sheet.parents()), other)


def random_sheet(rng, scale, old):
    """A sheet of the scale: anywhere, or at the series' edges and corners."""
    info = core._BY_SCALE[scale]
    column = rng.choice([0, info.columns - 1, rng.randrange(info.columns)])
    row = rng.choice([0, info.rows - 1, rng.randrange(info.rows), rng.randrange(info.rows)])
    return core.Sheet._make(old, info, column, row)


def mangled(rng, code):
    """A code with one change a typist makes: a letter's case, a character
    replaced, dropped, doubled or added."""
    kind = rng.randrange(6)
    i = rng.randrange(len(code))
    alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdv-()[] "
    if kind == 0:
        return code.swapcase()
    if kind == 1:
        return code[:i] + rng.choice(alphabet) + code[i + 1:]
    if kind == 2:
        return code[:i] + code[i + 1:]
    if kind == 3:
        return code[:i] + code[i] + code[i:]
    if kind == 4:
        return code + rng.choice(alphabet)
    return code[:i] + rng.choice(alphabet) + code[i:]


def test_sheets_and_codes():
    rng = random.Random(SEED + 1)
    facts = Differences("sheets (edges, texts, neighbours, parents, other-standard code)")
    read = Differences("codes read")
    for scale, old in SCALES:
        for _ in range(12000):
            sheet = random_sheet(rng, scale, old)
            code = sheet.code
            facts.check(code, sheet_facts(velmorin.sheet(code)), sheet_facts(core.sheet(code)))
            for text in (code.lower(), mangled(rng, code), mangled(rng, mangled(rng, code))):
                read.check(text, answer(lambda t: str(velmorin.sheet(t).code), text),
                           answer(lambda t: core.sheet(t).code, text))
    for text in ["", "J", "J5", "J50", "j50", "W50", "J30", "J61", "J50A001001", "J50A001002", "J50B002002",
                 "J50H193001", "J50H000001", "J-50", "J-50-E", "J-50-(17)", "J-50-[16]", "J-50-(16]", "J-50-145",
                 "J-50-01", "J-50-144-D-4", "J-50-144-D-5", "J-50-144-(64)-d", "J-50-144-(65)", "J-50-144-(64)-e",
                 "J-50-144-(64)-D", "J50K23042304", "J50K2304230", "J50I576576", "J50G096096\n", "J50\x00",
                 "Ｊ50", "J٥0", "K50H192065 "]:
        read.check(text, answer(lambda t: str(velmorin.sheet(t).code), text),
                   answer(lambda t: core.sheet(t).code, text))
    facts.assert_none(200000)
    read.assert_none(500000)


def test_grids():
    rng = random.Random(SEED + 2)
    grids = Differences("grids of boxes")

    def facts(grid):
        n = len(grid)
        picked = sorted({0, n - 1, n // 2, n // 3}) if n else []
        return (n, int(grid.columns), int(grid.rows)) + tuple(str(grid[i].code) for i in picked)

    for scale, old in SCALES:
        info = core._BY_SCALE[scale]
        for _ in range(6000):
            if READS_BY_RULE:
                # sides on or a hair off sheet edges, each its own offset
                # (a sum of two would land on the tolerance's own bound)
                column, row = rng.randrange(-1, info.columns + 2), rng.randrange(-1, info.rows + 2)
                if rng.random() < 0.3:
                    column, row = rng.choice([0, info.columns]), rng.choice([0, info.rows])
                west = column * info.width / UNITS + rng.choice(OFFSETS)
                south = row * info.height / UNITS + rng.choice(OFFSETS)
                east = (column + rng.randint(-1, 5)) * info.width / UNITS + rng.choice(OFFSETS)
                north = (row + rng.randint(-1, 5)) * info.height / UNITS + rng.choice(OFFSETS)
                if rng.random() < 0.1:
                    west, east = -rng.uniform(0, 3), -rng.uniform(0, 3)  # wholly outside
            else:
                west, east = sorted(safe_value(rng, 180) for _ in range(2))
                south, north = sorted(safe_value(rng, 88) for _ in range(2))
                if scale <= 25000:  # boxes of a few sheets
                    east = min(west + rng.uniform(0, 8 * info.width / UNITS), 179.999)
                    north = min(south + rng.uniform(0, 8 * info.height / UNITS), 87.999)
            grids.check((scale, old, west, east, south, north),
                        answer(lambda: facts(velmorin.grid(scale, west, east, south, north, old=old))),
                        answer(lambda: facts(core.grid(scale, west, east, south, north, old=old))))
    grids.assert_none(100000)


def vertex(rng, info, base_x, base_y):
    """A vertex near (base_x, base_y) units: on the sheet lattice (corners,
    edges) or anywhere, read back from degrees."""
    dx = rng.randrange(-4 * info.width, 4 * info.width + 1)
    dy = rng.randrange(-4 * info.height, 4 * info.height + 1)
    step = rng.choice([info.width, info.height, max(info.width // 4, 1), 1])
    x, y = base_x + dx // step * step, base_y + dy // step * step
    if READS_BY_RULE and rng.random() < 0.3:
        return x / UNITS + rng.choice(OFFSETS), y / UNITS + rng.choice(OFFSETS)
    return x / UNITS, y / UNITS


def random_shape(rng, info):
    if READS_BY_RULE and rng.random() < 0.1:
        base_x, base_y = rng.choice([0, core.SERIES_EAST]), rng.choice([0, core.SERIES_NORTH])
    else:
        base_x = rng.randrange(5 * info.width, core.SERIES_EAST - 5 * info.width)
        base_y = rng.randrange(5 * info.height, core.SERIES_NORTH - 5 * info.height)

    def points(n):
        return ", ".join("{!r} {!r}".format(*vertex(rng, info, base_x, base_y)) for _ in range(n))

    kind = rng.randrange(6)
    if kind == 0:
        return "POINT({})".format(points(1))
    if kind == 1:
        return "MULTIPOINT({})".format(", ".join("({})".format(points(1)) for _ in range(rng.randint(2, 4))))
    if kind == 2:
        return "LINESTRING({})".format(points(rng.randint(2, 5)))
    if kind == 3:
        # a box, the commonest boundary: its sides on or beside sheet edges
        (x1, y1), (x2, y2) = vertex(rng, info, base_x, base_y), vertex(rng, info, base_x, base_y)
        return "POLYGON(({0!r} {1!r}, {2!r} {1!r}, {2!r} {3!r}, {0!r} {3!r}, {0!r} {1!r}))".format(x1, y1, x2, y2)
    ring = points(rng.randint(3, 7))
    first = ring.split(",")[0]
    if kind == 4:
        return "POLYGON(({}, {}))".format(ring, first)
    other = points(3)
    return "MULTIPOLYGON((({}, {})), (({}, {})))".format(ring, first, other, other.split(",")[0])


@pytest.mark.skipif(not READS_BY_RULE, reason="the compiled module of this build reads vertices before the rule: "
                                              "it decides a segment through a sheet corner on the vertices' doubles")
def test_covers(qgis_app):
    rng = random.Random(SEED + 3)
    covers = Differences("covers")
    invalid = 0
    for case in range(24000):
        scale, old = SCALES[case % len(SCALES)]
        info = core._BY_SCALE[scale]
        wkt = random_shape(rng, info)
        geometry = QgsGeometry.fromWkt(wkt)
        if not EVEN_ODD and geometry.type() == 2 and not geometry.isGeosValid():
            invalid += 1
            continue
        touching = rng.random() < 0.5
        covers.check((scale, old, touching, wkt),
                     answer(lambda: [str(c) for c in velmorin.cover(wkt, scale, old=old, touching=touching,
                                                                     as_str=True)]),
                     answer(core.cover_geometry, geometry, scale, old=old, touching=touching))
    covers.assert_none(15000)
