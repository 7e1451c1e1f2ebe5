"""The sheets in pure Python: the plugin's own core, for every QGIS on which
the compiled velmorin module cannot be loaded (Windows, macOS, another
Python or GDAL).

It gives the answers of the compiled module through the same functions
(code, sheet, grid, cover; a Sheet's code, edges, neighbours, parents and
other-standard code), with the same exact arithmetic: every angle is a
whole number of units, eighths of an arc-second (1 degree = 28800 units),
and every sheet edge of every scale, 1:1,000,000 to 1:500, is a whole
number of them. A test runs both cores over millions of cases and finds
none that differ.

How a coordinate is read (the toolkit's one rule):
  1. its value is exact: a float as its exact binary value, a decimal text
     as written (all its digits), a layer vertex as its double;
  2. a value within 1e-9 degree of a whole unit is that unit, any other is
     floored: units = floor(28800 x (degrees + 1e-9)), computed exactly with
     fractions.Fraction; values beyond 1,000,000 degrees read as that;
  3. the series is 0 to 180 degrees east, 0 to 88 degrees north: a point
     outside it is refused (ValueError), a point on 180 E or 88 N is in the
     last sheet; a box or a shape is clipped to it;
  4. a box or a shape wholly outside the series is refused.

The cover reads a shape's vertices by the same rule and then decides
exactly, in whole units, which sheets it meets (see cover_geometry). Only
the cover needs QGIS (its geometry classes read WKT, WKB and QGIS
geometries); everything else is the standard library.
"""

import math
import re
from bisect import bisect_left
from fractions import Fraction

__version__ = "pure-Python"

UNITS_PER_SECOND = 8
UNITS_PER_DEGREE = 3600 * UNITS_PER_SECOND
SERIES_EAST = 180 * UNITS_PER_DEGREE
SERIES_NORTH = 88 * UNITS_PER_DEGREE
# The rule's tolerance, in degrees.
TOLERANCE = Fraction(1, 10 ** 9)
# Values beyond this many degrees (either sign) read as this many.
SATURATION_DEGREES = 1000000
SATURATION_UNITS = SATURATION_DEGREES * UNITS_PER_DEGREE
# A text's exponent is clamped to this (a value past it is saturated or
# below every digit that matters).
MAX_EXPONENT = 1100

MILLION_WIDTH = 6 * UNITS_PER_DEGREE
MILLION_HEIGHT = 4 * UNITS_PER_DEGREE
# Zone 31 starts at 0 degrees, row letter "A" at the equator; 30 zones and
# 22 row letters ("A" to "V") fill the series.
FIRST_ZONE = 31
ZONES = SERIES_EAST // MILLION_WIDTH
ROW_LETTERS = SERIES_NORTH // MILLION_HEIGHT


class _Scale:
    __slots__ = ("scale", "per_million", "width", "height", "letter", "digits", "in_old", "columns", "rows")

    def __init__(self, scale, per_million, letter, digits, in_old):
        self.scale = scale
        self.per_million = per_million  # sheets along each side of a 1:1,000,000 sheet
        self.width = MILLION_WIDTH // per_million
        self.height = MILLION_HEIGHT // per_million
        assert self.width * per_million == MILLION_WIDTH and self.height * per_million == MILLION_HEIGHT
        self.letter = letter  # the new standard's scale letter
        self.digits = digits  # digits of the new code's row and column
        self.in_old = in_old
        self.columns = ZONES * per_million
        self.rows = ROW_LETTERS * per_million


_SCALES = [_Scale(1000000, 1, "A", 3, True), _Scale(500000, 2, "B", 3, True), _Scale(250000, 4, "C", 3, True),
           _Scale(100000, 12, "D", 3, True), _Scale(50000, 24, "E", 3, True), _Scale(25000, 48, "F", 3, True),
           _Scale(10000, 96, "G", 3, True), _Scale(5000, 192, "H", 3, True), _Scale(2000, 576, "I", 3, False),
           _Scale(1000, 1152, "J", 4, False), _Scale(500, 2304, "K", 4, False)]
_BY_SCALE = {info.scale: info for info in _SCALES}
_BY_LETTER = {info.letter: info for info in _SCALES}

NEW_SCALES = tuple(info.scale for info in _SCALES)
OLD_SCALES = tuple(info.scale for info in _SCALES if info.in_old)


def scale_text(scale):
    """'1:1,000,000', '1:10,000', '1:5000' (groups from five digits on)."""
    digits = str(scale)
    return "1:" + ("{:,}".format(scale) if len(digits) >= 5 else digits)


def _info(scale, old):
    """The scale's table row; ValueError when the standard has no such
    scale."""
    info = _BY_SCALE.get(scale) if isinstance(scale, int) and not isinstance(scale, bool) else None
    if info is None or (old and not info.in_old):
        raise ValueError("{} is not a scale of the {} standard".format(
            scale_text(scale) if isinstance(scale, int) else repr(scale), "old" if old else "new"))
    return info


# ---- the coordinate rule ------------------------------------------------

_DECIMAL = re.compile(r"([+-]?)([0-9]+)(?:\.([0-9]+))?(?:[eE]([+-]?)([0-9]+))?", re.ASCII)
_DMS = re.compile(r"([+-]?)([0-9]+)/([0-9]+)/([0-9]+)(?:\.([0-9]+))?", re.ASCII)


def _rule(degrees):
    """Step 2 for an exact value (a Fraction or an int) in degrees: its
    units, and whether it was floored (no whole unit lies within the
    tolerance of it). A value floored onto the series' east or north edge
    lies beyond that edge."""
    if degrees >= SATURATION_DEGREES:
        return SATURATION_UNITS, False
    if degrees <= -SATURATION_DEGREES:
        return -SATURATION_UNITS, False
    exact = Fraction(degrees)
    units = math.floor(UNITS_PER_DEGREE * (exact + TOLERANCE))
    return units, math.ceil(UNITS_PER_DEGREE * (exact - TOLERANCE)) > units


def degrees_to_units(degrees, floored=False):
    """Steps 1 and 2 for a number in degrees (a float as its exact binary
    value); ValueError for NaN and the infinities. With floored=True the
    pair (units, floored)."""
    if isinstance(degrees, int) and not isinstance(degrees, bool):
        read = _rule(degrees)
    else:
        value = float(degrees)
        if not math.isfinite(value):
            raise ValueError("{!r}: not a finite number of degrees".format(value))
        read = _rule(Fraction(value))
    return read if floored else read[0]


def text_to_units(text, floored=False):
    """Steps 1 and 2 for a text, exactly from all its digits: decimal degrees
    ("116", "-0.5", "39.041666666666664", "1.5e-05") or d/m/s
    ("119/27/11.25", "-0/0/1.5", minutes and seconds below 60); no blanks.
    ValueError with the reason for anything else. With floored=True the
    pair (units, floored)."""
    if isinstance(text, bytes):
        text = text.decode("ascii", "replace")
    match = _DECIMAL.fullmatch(text)
    read = None
    if match:
        sign, whole, fraction, exponent_sign, exponent = match.groups()
        fraction = fraction or ""
        value = Fraction(int(whole + fraction), 10 ** len(fraction))
        if exponent:
            power = min(int(exponent), MAX_EXPONENT)
            value *= Fraction(10) ** (-power if exponent_sign == "-" else power)
        read = _rule(-value if sign == "-" else value)
    else:
        match = _DMS.fullmatch(text)
    if read is None and match:
        sign, degrees, minutes, seconds, fraction = match.groups()
        if int(minutes) >= 60:
            raise ValueError("\"{}\": minutes {} are not below 60".format(text, minutes))
        if int(seconds) >= 60:
            raise ValueError("\"{}\": seconds {} are not below 60".format(text, seconds))
        fraction = fraction or ""
        value = (int(degrees) + Fraction(int(minutes), 60) +
                 Fraction(int(seconds + fraction), 3600 * 10 ** len(fraction)))
        read = _rule(-value if sign == "-" else value)
    if read is None:
        if not text:
            raise ValueError("empty angle: expected decimal degrees or d/m/s")
        raise ValueError("\"{}\": expected decimal degrees (116.5, 1.5e-05) or d/m/s (116/30/0)".format(text[:40]))
    return read if floored else read[0]


def units_of(value, floored=False):
    """Steps 1 and 2 for any angle: a text, a float or an int, in degrees
    (with floored=True the pair (units, floored))."""
    if isinstance(value, (str, bytes)):
        return text_to_units(value, floored)
    if isinstance(value, bool):
        raise TypeError("an angle must be degrees (a float or an int) or an angle text, not bool")
    return degrees_to_units(value, floored)


def _degrees_text(units):
    text = "{:.9f}".format(units / UNITS_PER_DEGREE).rstrip("0").rstrip(".")
    return "0" if text == "-0" else text


def series_point(longitude, latitude, longitude_floored=False, latitude_floored=False):
    """Step 3 for a point in units: (longitude, latitude), or ValueError
    when it lies outside the series. A value floored onto the east or north
    edge (see _rule) lay beyond it: outside, like one a hair west of 0."""
    if longitude == SERIES_EAST and longitude_floored:
        longitude += 1
    if latitude == SERIES_NORTH and latitude_floored:
        latitude += 1
    if 0 <= longitude <= SERIES_EAST and 0 <= latitude <= SERIES_NORTH:
        return longitude, latitude
    if longitude < 0 or longitude > SERIES_EAST:
        where, value, series = ("west" if longitude < 0 else "east"), longitude, "0 to 180 degrees east"
        raise ValueError("longitude {} is {} of the series ({})".format(_degrees_text(value), where, series))
    where = "south" if latitude < 0 else "north"
    raise ValueError("latitude {} is {} of the series (0 to 88 degrees north)".format(_degrees_text(latitude), where))


def series_box(west, east, south, north, west_floored=False, south_floored=False, east_floored=False,
               north_floored=False):
    """Steps 3 and 4 for a box in units (each pair in either order, each
    flag going with its side): the box clipped to the series, or ValueError
    when it lies wholly outside (it does not meet the series, or meets it
    only along an edge while it is wider or taller than a line). A side
    floored onto the east or north edge lies beyond it."""
    if west == SERIES_EAST and west_floored:
        west += 1
    if east == SERIES_EAST and east_floored:
        east += 1
    if south == SERIES_NORTH and south_floored:
        south += 1
    if north == SERIES_NORTH and north_floored:
        north += 1
    if east < west:
        west, east = east, west
    if north < south:
        south, north = north, south
    where = None
    if east < 0 or (east == 0 and west < 0):
        where = "west of"
    elif west > SERIES_EAST or (west == SERIES_EAST and east > SERIES_EAST):
        where = "east of"
    elif north < 0 or (north == 0 and south < 0):
        where = "south of"
    elif south > SERIES_NORTH or (south == SERIES_NORTH and north > SERIES_NORTH):
        where = "north of"
    if where is not None:
        raise ValueError("the box ({} to {} east, {} to {} north) lies {} the series (0 to 180 degrees east, "
                         "0 to 88 degrees north)".format(_degrees_text(west), _degrees_text(east),
                                                         _degrees_text(south), _degrees_text(north), where))
    return max(west, 0), min(east, SERIES_EAST), max(south, 0), min(north, SERIES_NORTH)


# ---- sheets -------------------------------------------------------------

_FRACTIONS = ("", ".125", ".25", ".375", ".5", ".625", ".75", ".875")


def units_to_dms(units):
    """'114/33/54.375', '111/1/52.5', '119/30/0'; '-0/0/1.5' below 0."""
    sign = "-" if units < 0 else ""
    units = abs(units)
    seconds, eighths = divmod(units, UNITS_PER_SECOND)
    return "{}{}/{}/{}{}".format(sign, seconds // 3600, seconds // 60 % 60, seconds % 60, _FRACTIONS[eighths])


class Sheet:
    """One map sheet: a standard, a scale and its place in the series'
    grid of that scale (`column` eastward from 0 degrees, `row` northward
    from the equator, both from 0). Sheet(code) reads a code."""

    __slots__ = ("_old", "_info", "column", "row", "_code")

    def __init__(self, code):
        parsed = _parse(code)
        self._old, self._info, self.column, self.row = parsed._old, parsed._info, parsed.column, parsed.row
        self._code = None

    @classmethod
    def _make(cls, old, info, column, row):
        sheet = cls.__new__(cls)
        sheet._old, sheet._info, sheet.column, sheet.row, sheet._code = old, info, column, row, None
        return sheet

    @property
    def code(self):
        if self._code is None:
            self._code = _write_code(self)
        return self._code

    @property
    def scale(self):
        return self._info.scale

    @property
    def standard(self):
        return "old" if self._old else "new"

    # edges in units
    @property
    def west_units(self):
        return self.column * self._info.width

    @property
    def east_units(self):
        return (self.column + 1) * self._info.width

    @property
    def south_units(self):
        return self.row * self._info.height

    @property
    def north_units(self):
        return (self.row + 1) * self._info.height

    # edges in degrees: the double nearest to the exact edge
    @property
    def west(self):
        return self.west_units / UNITS_PER_DEGREE

    @property
    def east(self):
        return self.east_units / UNITS_PER_DEGREE

    @property
    def south(self):
        return self.south_units / UNITS_PER_DEGREE

    @property
    def north(self):
        return self.north_units / UNITS_PER_DEGREE

    @property
    def west_dms(self):
        return units_to_dms(self.west_units)

    @property
    def east_dms(self):
        return units_to_dms(self.east_units)

    @property
    def south_dms(self):
        return units_to_dms(self.south_units)

    @property
    def north_dms(self):
        return units_to_dms(self.north_units)

    def neighbours(self):
        """N, NE, E, SE, S, SW, W, NW; None past the series' edges."""
        out = []
        for east, north in ((0, 1), (1, 1), (1, 0), (1, -1), (0, -1), (-1, -1), (-1, 0), (-1, 1)):
            column, row = self.column + east, self.row + north
            inside = 0 <= column < self._info.columns and 0 <= row < self._info.rows
            out.append(Sheet._make(self._old, self._info, column, row) if inside else None)
        return tuple(out)

    def parents(self):
        """Every larger scale's sheet that holds this one, 1:1,000,000 first."""
        out = []
        for info in _SCALES:
            if info.scale <= self._info.scale:
                break
            if self._old and not info.in_old:
                continue
            k = self._info.per_million // info.per_million
            out.append(Sheet._make(self._old, info, self.column // k, self.row // k))
        return out

    def convert(self):
        """The same sheet in the other standard; ValueError at 1:2000,
        1:1000 and 1:500, which the old standard does not have."""
        if not self._info.in_old:
            raise ValueError("{}: the old standard has no {} sheets".format(self.code, scale_text(self.scale)))
        return Sheet._make(not self._old, self._info, self.column, self.row)

    def polygon(self):
        """SW, SE, NE, NW, SW as (lon, lat) degrees."""
        w, e, s, n = self.west, self.east, self.south, self.north
        return ((w, s), (e, s), (e, n), (w, n), (w, s))

    @property
    def __geo_interface__(self):
        return {"type": "Polygon", "coordinates": (self.polygon(),)}

    def _key(self):
        return (self._old, self._info.scale, self.column, self.row)

    def __eq__(self, other):
        return isinstance(other, Sheet) and self._key() == other._key()

    def __hash__(self):
        return hash(self.code)

    def __str__(self):
        return self.code

    def __repr__(self):
        return "Sheet('{}')".format(self.code)


def _write_code(sheet):
    info = sheet._info
    n = info.per_million
    mcol, lc = divmod(sheet.column, n)  # lc: from the west inside the 1:1,000,000 sheet, from 0
    mrow, r = divmod(sheet.row, n)
    lr = n - 1 - r  # from the north, from 0
    letter = chr(ord("A") + mrow)
    zone = FIRST_ZONE + mcol
    if not sheet._old:
        return "{}{:02d}{}{:0{d}d}{:0{d}d}".format(letter, zone, info.letter, lr + 1, lc + 1, d=info.digits)
    head = "{}-{:02d}".format(letter, zone)
    if n == 1:
        return head
    if info.scale == 500000:
        return "{}-{}".format(head, chr(ord("A") + lr * 2 + lc))
    if info.scale == 250000:
        return "{}-({})".format(head, lr * 4 + lc + 1)
    k = n // 12  # sheets along a 1:100,000 sheet's side
    head = "{}-{}".format(head, lr // k * 12 + lc // k + 1)
    if k == 1:
        return head
    sc, sr = lc % k, lr % k  # inside the 1:100,000 sheet
    if info.scale == 50000:
        return "{}-{}".format(head, chr(ord("A") + sr * 2 + sc))
    if info.scale == 25000:
        return "{}-{}-{}".format(head, chr(ord("A") + sr // 2 * 2 + sc // 2), sr % 2 * 2 + sc % 2 + 1)
    if info.scale == 10000:
        return "{}-({})".format(head, sr * 8 + sc + 1)
    return "{}-({})-{}".format(head, sr // 2 * 8 + sc // 2 + 1, chr(ord("a") + sr % 2 * 2 + sc % 2))


_NUMBER = r"([1-9][0-9]{0,2})"
_NEW_CODE = re.compile(r"([A-V])([0-9]{2})(?:([A-K])([0-9]+))?", re.ASCII | re.IGNORECASE)
_OLD_HEAD = re.compile(r"([A-V])-([0-9]{2})(?:-(.+))?", re.ASCII | re.IGNORECASE | re.DOTALL)
_OLD_TAILS = [
    (500000, re.compile(r"([A-D])", re.ASCII | re.IGNORECASE)),
    (250000, re.compile(r"\(" + _NUMBER + r"\)|\[" + _NUMBER + r"\]", re.ASCII)),
    (100000, re.compile(_NUMBER, re.ASCII)),
    (50000, re.compile(_NUMBER + r"-([A-D])", re.ASCII | re.IGNORECASE)),
    (25000, re.compile(_NUMBER + r"-([A-D])-" + _NUMBER, re.ASCII | re.IGNORECASE)),
    (10000, re.compile(_NUMBER + r"-\(" + _NUMBER + r"\)", re.ASCII)),
    (5000, re.compile(_NUMBER + r"-\(" + _NUMBER + r"\)-([A-D])", re.ASCII | re.IGNORECASE)),
]


def _refuse(code, reason):
    shown = "".join(c if " " <= c < "\x7f" else "\\x{:02X}".format(ord(c) & 0xFF) for c in code[:48])
    raise ValueError("{}: {}".format(shown + ("..." if len(code) > 48 else "") if code else '""', reason))


def _million(code, letter, zone):
    zone = int(zone)
    if not FIRST_ZONE <= zone < FIRST_ZONE + ZONES:
        _refuse(code, "zone {:02d} is outside 31 to 60 (0 to 180 degrees east)".format(zone))
    return zone - FIRST_ZONE, ord(letter.upper()) - ord("A")


def _parse(code):
    """The sheet a code of either standard names (upper or lower case, no
    blanks); ValueError with the reason for any other text."""
    if isinstance(code, bytes):
        code = code.decode("latin-1")
    elif not isinstance(code, str):
        raise TypeError("a sheet code must be a str, not {}".format(type(code).__name__))
    if len(code) >= 2 and code[1] == "-":
        return _parse_old(code)
    match = _NEW_CODE.fullmatch(code)
    if not match:
        _refuse(code, "expected a new-standard code (K49H192097, J50) or an old one (J-50-24-(1))")
    letter, zone, scale_letter, digits = match.groups()
    mcol, mrow = _million(code, letter, zone)
    if scale_letter is None:
        return Sheet._make(False, _SCALES[0], mcol, mrow)
    info = _BY_LETTER[scale_letter.upper()]
    if len(digits) != 2 * info.digits:
        _refuse(code, "expected {} digits of row and column at {}".format(2 * info.digits, scale_text(info.scale)))
    row, column = int(digits[:info.digits]), int(digits[info.digits:])
    n = info.per_million
    for what, value in (("row", row), ("column", column)):
        if not 1 <= value <= n:
            _refuse(code, "{} {} is outside 1 to {} at {}".format(what, value, n, scale_text(info.scale)))
    return Sheet._make(False, info, mcol * n + column - 1, mrow * n + n - row)


def _parse_old(code):
    match = _OLD_HEAD.fullmatch(code)
    if not match:
        _refuse(code, "expected an old-standard code (J-50, J-50-A, J-50-(1), J-50-24, J-50-24-(1), ...)")
    letter, zone, tail = match.groups()
    mcol, mrow = _million(code, letter, zone)
    scale, lc, lr = 1000000, 0, 0  # lc, lr: inside the 1:1,000,000 sheet, from the west and the north, from 0
    if tail is not None:
        for scale, pattern in _OLD_TAILS:
            found = pattern.fullmatch(tail)
            if found:
                break
        else:
            _refuse(code, "expected a letter A to D, '(1)' to '(16)' or a number 1 to 144 after the zone, "
                          "then '-A' to '-D' or '-(1)' to '-(64)'")
        parts = [p for p in found.groups() if p is not None]
        quarter = lambda text: ord(text.lower()) - ord("a")  # noqa: E731

        def number(text, last):
            value = int(text)
            if value > last:
                _refuse(code, "number {} is outside 1 to {}".format(value, last))
            return value

        if scale == 500000:
            q = quarter(parts[0])
            lc, lr = q % 2, q // 2
        elif scale == 250000:
            m = number(parts[0], 16)
            lc, lr = (m - 1) % 4, (m - 1) // 4
        else:
            m = number(parts[0], 144)
            lc, lr = (m - 1) % 12, (m - 1) // 12
            if scale in (50000, 25000):
                q = quarter(parts[1])
                lc, lr = lc * 2 + q % 2, lr * 2 + q // 2
                if scale == 25000:
                    m = number(parts[2], 4)
                    lc, lr = lc * 2 + (m - 1) % 2, lr * 2 + (m - 1) // 2
            elif scale in (10000, 5000):
                m = number(parts[1], 64)
                lc, lr = lc * 8 + (m - 1) % 8, lr * 8 + (m - 1) // 8
                if scale == 5000:
                    q = quarter(parts[2])
                    lc, lr = lc * 2 + q % 2, lr * 2 + q // 2
    info = _BY_SCALE[scale]
    n = info.per_million
    return Sheet._make(True, info, mcol * n + lc, mrow * n + n - 1 - lr)


def sheet(code):
    """Reads a code of either standard; ValueError with the reason."""
    return _parse(code)


def sheet_at(scale, old, longitude, latitude, longitude_floored=False, latitude_floored=False):
    """The sheet of `scale` that holds a point of the series in units; the
    series' east and north edges belong to the last sheet."""
    info = _info(scale, old)
    longitude, latitude = series_point(longitude, latitude, longitude_floored, latitude_floored)
    return Sheet._make(old, info, min(longitude // info.width, info.columns - 1),
                       min(latitude // info.height, info.rows - 1))


def code(scale, lon, lat, *, old=False):
    """The code of the sheet of `scale` that holds the point (angles read by
    the rule); ValueError for a point outside the series."""
    info = _info(scale, old)
    (x, x_floored), (y, y_floored) = units_of(lon, True), units_of(lat, True)
    return sheet_at(info.scale, old, x, y, x_floored, y_floored).code


# ---- grids --------------------------------------------------------------

def _sheet_range(low, high, size, last_index):
    """The first and last index of the sheets of `size` that cover
    [low, high]: a side on a sheet edge adds no sheet beyond it."""
    first, last = low // size, high // size
    if high % size == 0 and last > first:
        last -= 1
    return min(first, last_index), min(last, last_index)


class Grid:
    """The sheets of one scale that cover a box, made on demand: column by
    column from the west, and within a column from the south."""

    def __init__(self, scale, old, west, east, south, north, floored=(False, False, False, False)):
        self._info = _info(scale, old)
        self._old = old
        west, east, south, north = series_box(west, east, south, north, floored[0], floored[2], floored[1],
                                              floored[3])
        self._first_column, last_column = _sheet_range(west, east, self._info.width, self._info.columns - 1)
        self._first_row, last_row = _sheet_range(south, north, self._info.height, self._info.rows - 1)
        self.columns = last_column - self._first_column + 1
        self.rows = last_row - self._first_row + 1

    @property
    def scale(self):
        return self._info.scale

    @property
    def standard(self):
        return "old" if self._old else "new"

    def __len__(self):
        return self.columns * self.rows

    def __getitem__(self, i):
        if isinstance(i, slice):
            return [self[k] for k in range(*i.indices(len(self)))]
        i = i.__index__()
        if i < 0:
            i += len(self)
        if not 0 <= i < len(self):
            raise IndexError("grid index out of range")
        column, row = divmod(i, self.rows)
        return Sheet._make(self._old, self._info, self._first_column + column, self._first_row + row)

    def __iter__(self):
        for column in range(self._first_column, self._first_column + self.columns):
            for row in range(self._first_row, self._first_row + self.rows):
                yield Sheet._make(self._old, self._info, column, row)

    def index(self, sheet):
        if (isinstance(sheet, Sheet) and sheet._info is self._info and sheet._old == self._old and
                0 <= sheet.column - self._first_column < self.columns and
                0 <= sheet.row - self._first_row < self.rows):
            return (sheet.column - self._first_column) * self.rows + sheet.row - self._first_row
        raise ValueError("{!r} is not in the grid".format(sheet))

    def __contains__(self, sheet):
        try:
            self.index(sheet)
        except ValueError:
            return False
        return True


def grid(scale, west, east, south, north, *, old=False):
    """The sheets of `scale` that cover a box (angles read by the rule);
    ValueError for a box wholly outside the series (a side floored onto
    180 E or 88 N lies beyond it)."""
    _info(scale, old)
    (w, wf), (e, ef), (s, sf), (n, nf) = (units_of(v, True) for v in (west, east, south, north))
    return Grid(scale, old, w, e, s, n, (wf, ef, sf, nf))


# ---- covers -------------------------------------------------------------
#
# A shape's vertices are read by the rule into whole units; then, with the
# sheets' edges also in units, every test is exact integer arithmetic:
#   - a polygon (its rings by even-odd, each polygon on its own, several
#     merged): the sheets whose inside meets its inside (a shared area);
#     with touching also those that share an edge or a corner with it;
#   - a line: the sheets that hold a piece of it longer than zero, a sheet
#     holding its west and south edges (a line along a sheet edge belongs to
#     the sheet north or east of it, on the series' east or north edge to
#     the last one); with touching every sheet it meets, edges and corners
#     included;
#   - a point: the sheet that holds it; with touching every sheet whose edge
#     or corner it lies on.


def _floor_div(num, den):
    return num // den


def _ceil_div(num, den):
    return -((-num) // den)


def _cancel(segments):
    """The boundary of the even-odd region of the rings' segments: pieces
    of one line that several segments cover are kept where an odd number
    of them do (a spike, a ring drawn twice, a ring of no area vanish).
    Segments are ((x1, y1), (x2, y2)) in units, none of length zero."""
    lines = {}
    for a, b in segments:
        dx, dy = b[0] - a[0], b[1] - a[1]
        g = math.gcd(dx, dy)
        dx, dy = dx // g, dy // g
        if dx < 0 or (dx == 0 and dy < 0):
            dx, dy = -dx, -dy
        offset = dy * a[0] - dx * a[1]
        lines.setdefault((dx, dy, offset), []).append((a, b))
    out = []
    for (dx, _, _), group in lines.items():
        if len(group) == 1:
            out.append(group[0])
            continue
        along = (lambda p: p[0]) if dx != 0 else (lambda p: p[1])
        events = {}
        points = {}
        for a, b in group:
            ta, tb = along(a), along(b)
            if ta > tb:
                ta, tb = tb, ta
                a, b = b, a
            points[ta], points[tb] = a, b
            events[ta] = events.get(ta, 0) + 1
            events[tb] = events.get(tb, 0) - 1
        depth = 0
        start = None
        for t in sorted(events):
            was_odd = depth % 2 == 1
            depth += events[t]
            is_odd = depth % 2 == 1
            if was_odd and not is_odd:
                out.append((points[start], points[t]))
            elif is_odd and not was_odd:
                start = t
            elif was_odd and is_odd and t != start:
                # odd on both sides: the piece goes on, cut here
                out.append((points[start], points[t]))
                start = t
    return out


def _column_range(low, high, width, columns):
    """The columns c whose open strip (c*w, (c+1)*w) meets the open interval
    (low, high), low < high, clipped to the series."""
    return max(low // width, 0), min(_ceil_div(high, width) - 1, columns - 1)


def _open_rows(segment, info, out):
    """Adds to out[column] the row ranges (first, last) of the sheets whose
    open rectangle the segment passes through."""
    (x1, y1), (x2, y2) = segment
    w, h = info.width, info.height
    if x1 == x2:  # vertical: only inside an open strip
        if x1 % w == 0:
            return
        column = x1 // w
        if not 0 <= column < info.columns:
            return
        low, high = min(y1, y2), max(y1, y2)
        first, last = max(low // h, 0), min(_ceil_div(high, h) - 1, info.rows - 1)
        if first <= last:
            out.setdefault(column, []).append((first, last))
        return
    if x1 > x2:
        x1, y1, x2, y2 = x2, y2, x1, y1
    dx, dy = x2 - x1, y2 - y1
    first_column, last_column = _column_range(x1, x2, w, info.columns)
    if dy == 0:
        if y1 % h == 0 or not 0 <= y1 // h < info.rows:
            return
        row = y1 // h
        for column in range(first_column, last_column + 1):
            out.setdefault(column, []).append((row, row))
        return
    dh = dx * h
    for column in range(first_column, last_column + 1):
        xa, xb = max(x1, column * w), min(x2, (column + 1) * w)
        # y x dx at xa and xb
        ya, yb = y1 * dx + dy * (xa - x1), y1 * dx + dy * (xb - x1)
        if ya > yb:
            ya, yb = yb, ya
        first, last = max(ya // dh, 0), min(_ceil_div(yb, dh) - 1, info.rows - 1)
        if first <= last:
            out.setdefault(column, []).append((first, last))


def _closed_rows(segment, info, out):
    """Adds to out[column] the row ranges of the sheets whose closed
    rectangle the segment meets (a point segment is a point)."""
    (x1, y1), (x2, y2) = segment
    w, h = info.width, info.height
    if x1 > x2:
        x1, y1, x2, y2 = x2, y2, x1, y1
    first_column, last_column = max(_ceil_div(x1, w) - 1, 0), min(x2 // w, info.columns - 1)
    dx, dy = x2 - x1, y2 - y1
    for column in range(first_column, last_column + 1):
        if dx == 0:
            ya, yb, den = y1, y2, 1
        else:
            xa, xb = max(x1, column * w), min(x2, (column + 1) * w)
            ya, yb, den = y1 * dx + dy * (xa - x1), y1 * dx + dy * (xb - x1), dx
        if ya > yb:
            ya, yb = yb, ya
        first, last = max(_ceil_div(ya, den * h) - 1, 0), min(yb // (den * h), info.rows - 1)
        if first <= last:
            out.setdefault(column, []).append((first, last))


def _line_rows(segment, info, out):
    """Adds the rows of the sheets that hold a piece of the segment longer
    than zero, west and south edges held by the sheet."""
    (x1, y1), (x2, y2) = segment
    w, h = info.width, info.height
    if x1 != x2 and y1 != y2:
        _open_rows(segment, info, out)
        return
    if y1 == y2:  # along a row: the row north of an edge, the last on 88 N
        if not 0 <= y1 <= SERIES_NORTH:
            return
        row = min(y1 // h, info.rows - 1)
        low, high = min(x1, x2), max(x1, x2)
        for column in range(max(low // w, 0), min(_ceil_div(high, w) - 1, info.columns - 1) + 1):
            out.setdefault(column, []).append((row, row))
        return
    if not 0 <= x1 <= SERIES_EAST:
        return
    column = min(x1 // w, info.columns - 1)
    low, high = min(y1, y2), max(y1, y2)
    first, last = max(low // h, 0), min(_ceil_div(high, h) - 1, info.rows - 1)
    if first <= last:
        out.setdefault(column, []).append((first, last))


def _inside_rows(segments, info, first_row, last_row, hit, column, out):
    """Adds the rows first_row..last_row of `column` that no boundary
    segment passes through (not in `hit`) and that lie inside the even-odd
    region: counted by the crossings of the column's middle line above the
    sheet."""
    w, h = info.width, info.height
    middle = 2 * column * w + w  # twice the middle line's x
    crossings = []  # floor(y / h) of each crossing
    for (x1, y1), (x2, y2) in segments:
        if (2 * x1 > middle) != (2 * x2 > middle):
            dx = x2 - x1
            num = y1 * 2 * dx + (y2 - y1) * (middle - 2 * x1)  # y x 2dx
            den = 2 * dx
            if den < 0:
                num, den = -num, -den
            crossings.append(num // (den * h))
    crossings.sort()
    total = len(crossings)
    rows = out.setdefault(column, set())
    for row in range(first_row, last_row + 1):
        if row in hit:
            continue
        # a crossing at or above the sheet's north edge; none lies inside it
        if (total - bisect_left(crossings, row + 1)) % 2 == 1:
            rows.add(row)


def _add_ranges(ranges, rows):
    for first, last in ranges:
        rows.update(range(first, last + 1))


class _Shape:
    """A shape's parts in units: polygons (lists of ring segments), line
    segments and the points inside the series; and the extent of its
    vertices in degrees."""

    def __init__(self):
        self.polygons = []
        self.lines = []
        self.points = []
        self.vertices = 0
        self.parts = 0  # points, lines of some length and rings, before reading them by the rule
        self.west = self.south = None
        self.east = self.north = None

    def extend(self, x, y):
        if not (math.isfinite(x) and math.isfinite(y)):
            raise ValueError("the geometry: a coordinate is not a finite number")
        self.vertices += 1
        if self.west is None:
            self.west, self.east, self.south, self.north = x, x, y, y
        else:
            self.west, self.east = min(self.west, x), max(self.east, x)
            self.south, self.north = min(self.south, y), max(self.north, y)

    def point(self, x, y):
        """A point: kept when it lies in the series by the rule (one floored
        onto 180 E or 88 N lies beyond it)."""
        self.extend(x, y)
        self.parts += 1
        (ux, x_floored), (uy, y_floored) = degrees_to_units(x, True), degrees_to_units(y, True)
        try:
            self.points.append(series_point(ux, uy, x_floored, y_floored))
        except ValueError:
            pass

    def path(self, coordinates, ring=False):
        """The segments of a line or ring in units, none of length zero; a
        line or ring of a single point is refused."""
        if len(coordinates) == 1:
            raise ValueError("the geometry: a line or ring has a single point")
        for x, y in coordinates:
            self.extend(x, y)
        if ring or any(c != coordinates[0] for c in coordinates):
            self.parts += 1
        points = [(degrees_to_units(x), degrees_to_units(y)) for x, y in coordinates]
        return [(a, b) for a, b in zip(points, points[1:]) if a != b]

    def check_extent(self):
        """Refuses a shape whose extent lies wholly outside the series."""
        (west, west_floored), (south, south_floored) = degrees_to_units(self.west, True), \
            degrees_to_units(self.south, True)
        (east, east_floored), (north, north_floored) = degrees_to_units(self.east, True), \
            degrees_to_units(self.north, True)
        try:
            series_box(west, east, south, north, west_floored, south_floored, east_floored, north_floored)
        except ValueError:
            raise ValueError("the boundary lies wholly outside the series (0 to 180 degrees east, 0 to 88 degrees "
                             "north): its extent is {:.9g} to {:.9g} E, {:.9g} to {:.9g} N".format(
                                 self.west, self.east, self.south, self.north)) from None


def _read_qgis(geometry, shape):
    """Fills the shape from a QGIS geometry in EPSG:4490 degrees (curves
    made straight, z and m dropped, empty parts skipped)."""
    from qgis.core import QgsGeometry, QgsWkbTypes

    geometry = QgsGeometry(geometry)
    if QgsWkbTypes.isCurvedType(geometry.wkbType()):
        geometry.convertToStraightSegment()

    def coordinates(curve):
        return [(p.x(), p.y()) for p in curve.points()]

    def walk(part):
        kind = QgsWkbTypes.flatType(part.wkbType())
        if part.isEmpty():
            return
        if QgsWkbTypes.isMultiType(kind) or kind == QgsWkbTypes.GeometryCollection:
            for i in range(part.numGeometries()):
                walk(part.geometryN(i))
        elif kind == QgsWkbTypes.Point:
            shape.point(part.x(), part.y())
        elif kind == QgsWkbTypes.LineString:
            shape.lines.extend(shape.path(coordinates(part)))  # a line of no length adds nothing
        elif kind in (QgsWkbTypes.Polygon, QgsWkbTypes.Triangle):
            rings = [part.exteriorRing()] + [part.interiorRing(i) for i in range(part.numInteriorRings())]
            segments = []
            for ring in rings:
                if ring is not None:
                    points = coordinates(ring)
                    if points and points[0] != points[-1]:
                        points.append(points[0])
                    segments.extend(shape.path(points, ring=True))
            shape.polygons.append(segments)
        else:
            raise ValueError("the geometry: {} is not a point, line or polygon".format(QgsWkbTypes.displayString(kind)))

    walk(geometry.constGet())


def _qgis_geometry(geometry):
    from qgis.core import QgsGeometry

    if isinstance(geometry, QgsGeometry):
        return geometry
    if isinstance(geometry, str):
        parsed = QgsGeometry.fromWkt(geometry)
        if parsed.isNull():
            raise ValueError("the geometry: cannot read the well-known text {!r}".format(geometry[:60]))
        return parsed
    if isinstance(geometry, (bytes, bytearray, memoryview)):
        parsed = QgsGeometry()
        parsed.fromWkb(bytes(geometry))
        if parsed.isNull():
            raise ValueError("the geometry: cannot read the well-known binary")
        return parsed
    raise TypeError("cover() takes WKT (str), WKB (bytes) or a QgsGeometry, not {}".format(type(geometry).__name__))


def cover_sheets(geometry, scale, *, old=False, touching=False):
    """The (column, row) of each sheet of `scale` that the geometry (in
    EPSG:4490 degrees) meets, in the grid's order; ValueError for a
    geometry with no point at all or wholly outside the series."""
    info = _info(scale, old)
    shape = _Shape()
    _read_qgis(_qgis_geometry(geometry), shape)
    if shape.vertices == 0:
        raise ValueError("the geometry: the geometry is empty")
    if shape.parts == 0:
        raise ValueError("the geometry: the boundary is empty (no point, line or area)")
    shape.check_extent()
    boundaries = [b for b in (_cancel(p) for p in shape.polygons) if b]
    found = {}  # column -> set of rows
    for boundary in boundaries:
        ranges = {}
        for segment in boundary:
            _open_rows(segment, info, ranges)
        west = min(min(a[0], b[0]) for a, b in boundary)
        east = max(max(a[0], b[0]) for a, b in boundary)
        south = min(min(a[1], b[1]) for a, b in boundary)
        north = max(max(a[1], b[1]) for a, b in boundary)
        if west == east or south == north:
            continue  # no area
        first_column, last_column = _column_range(west, east, info.width, info.columns)
        first_row, last_row = max(south // info.height, 0), min(_ceil_div(north, info.height) - 1, info.rows - 1)
        # the segments that reach each column's middle line
        middles = {}
        for segment in boundary:
            (x1, _), (x2, _) = segment
            low, high = min(x1, x2), max(x1, x2)
            # columns whose middle line x = c*w + w/2 lies in [low, high]
            c1 = max(_ceil_div(2 * low - info.width, 2 * info.width), first_column)
            c2 = min(_floor_div(2 * high - info.width, 2 * info.width), last_column)
            for column in range(c1, c2 + 1):
                middles.setdefault(column, []).append(segment)
        for column in range(first_column, last_column + 1):
            hit = set()
            _add_ranges(ranges.get(column, ()), hit)
            found.setdefault(column, set()).update(hit)
            _inside_rows(middles.get(column, ()), info, first_row, last_row, hit, column, found)
        if touching:
            closed = {}
            for segment in boundary:
                _closed_rows(segment, info, closed)
            for column, column_ranges in closed.items():
                _add_ranges(column_ranges, found.setdefault(column, set()))
    line_ranges = {}
    for segment in shape.lines:
        (_closed_rows if touching else _line_rows)(segment, info, line_ranges)
    for x, y in shape.points:  # all inside the series
        if touching:
            _closed_rows(((x, y), (x, y)), info, line_ranges)
        else:
            row = min(y // info.height, info.rows - 1)
            line_ranges.setdefault(min(x // info.width, info.columns - 1), []).append((row, row))
    for column, column_ranges in line_ranges.items():
        _add_ranges(column_ranges, found.setdefault(column, set()))
    return [(column, row) for column in sorted(found) for row in sorted(found[column])]


def cover_geometry(geometry, scale, *, old=False, touching=False):
    """The codes of the sheets a geometry (a QgsGeometry, WKT or WKB in
    EPSG:4490 degrees) meets, in the grid's order."""
    info = _info(scale, old)
    return [Sheet._make(old, info, column, row).code
            for column, row in cover_sheets(geometry, scale, old=old, touching=touching)]


def cover(geometry, scale, *, old=False, touching=False, as_str=False):
    """The compiled module's cover(): the codes as a list (of str; of bytes
    unless as_str, as the module's array holds them)."""
    codes = cover_geometry(geometry, scale, old=old, touching=touching)
    return codes if as_str else [c.encode("ascii") for c in codes]
