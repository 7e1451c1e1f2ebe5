"""The lazy grid: its sheets and lines against the count page's lines (the
command line's grid verb when the build has it), slices, edges of the box,
and grids too large to list."""

import itertools

import numpy as np

import pytest

import velmorin

# (scale, old, west, east, south, north, count)
BOXES = [
    (5000, False, 116, "116/3/45", 40, "40/2/30", 4),
    (5000, False, "116/3/45", 116, "40/2/30", 40, 4),  # pairs in either order
    (5000, False, "116/0/0.125", "116/3/45", "40/0/0.125", "40/2/30.125", 6),
    (500, False, "114.5625", "114/34/30", "39.375", "39/23/0", 5 * 5),
    (1000, False, "114/33/45", "114/33/45", "39/22/30", "39/22/30", 1),  # a point on a corner
    (100000, True, 114, 116, 39, 40, 4 * 3),
    (5000, True, "119/30/0", "119.5625", "39/40/0", "39.6875", 2 * 1),
    (10000, True, "119/30/0", "119/33/45", "39/37/30", "39/40/0", 1),
    (1000000, False, -10, 300, -10, 100, 660),  # clipped to the series
]


def grid_of(box):
    scale, old, *sides, _ = box
    return velmorin.grid(scale, *sides, old=old)


@pytest.mark.parametrize("box", BOXES)
def test_sheets_make_the_lines(box, cli):
    g = grid_of(box)
    assert len(g) == box[-1] == g.columns * g.rows or len(g) == 0
    lines = [g.line(i) for i in range(len(g))]
    for n, (s, line) in enumerate(zip(g, lines), start=1):
        assert line == f"{n}: {s.code}, {s.west_dms}, {s.east_dms}, {s.south_dms}, {s.north_dms}"
        assert s.scale == box[0] and s.standard == ("old" if box[1] else "new")
    if cli is not None:
        scale, old, *sides, _ = box
        args = ["grid", "--scale", str(scale), *(["--old"] if old else []), "--", *map(str, sides)]
        assert cli(*args) == lines


def test_known_lines():
    g = velmorin.grid(5000, 116, "116/3/45", 40, "40/2/30")
    assert [g.line(i) for i in range(4)] == [
        "1: K50H192065, 116/0/0, 116/1/52.5, 40/0/0, 40/1/15",
        "2: K50H191065, 116/0/0, 116/1/52.5, 40/1/15, 40/2/30",
        "3: K50H192066, 116/1/52.5, 116/3/45, 40/0/0, 40/1/15",
        "4: K50H191066, 116/1/52.5, 116/3/45, 40/1/15, 40/2/30",
    ]
    assert velmorin.grid(10000, "119/30/0", "119/33/45", "39/37/30", "39/40/0", old=True).line(0) == (
        "1: J-50-24-(1), 119/30/0, 119/33/45, 39/37/30, 39/40/0"
    )
    with pytest.raises(ValueError, match="expected '/' and the seconds"):
        velmorin.grid(5000, "119/30", 120, 39, 40)


def test_sequence_behaviour():
    g = velmorin.grid(25000, 114, 116, 39, 40)  # 16 columns x 12 rows
    every = [g[i] for i in range(len(g))]
    assert list(g) == every and len(every) == 192 and len(set(every)) == 192
    assert [g[-i] for i in range(1, 6)] == every[-1:-6:-1]
    for start, stop, step in itertools.product((None, 0, 5, -7, 300), (None, 3, -1, 191), (None, 1, 4, -1, -5)):
        view = g[start:stop:step]
        assert list(view) == every[start:stop:step], (start, stop, step)
        assert len(view) == len(every[start:stop:step])
    assert list(g[::2**62][::2**62]) == every[:1] and list(g[5::-2**62]) == every[5:6]
    nested = g[10:150:3][::-2][1:5]
    assert list(nested) == every[10:150:3][::-2][1:5]
    assert [nested.line(i) for i in range(len(nested))] == [g.line(every.index(s)) for s in nested]
    for i in (0, 17, 191):
        assert g.index(every[i]) == i and every[i] in g and g.count(every[i]) == 1
    view = g[1::2]
    assert every[0] not in view and view.index(every[3]) == 1
    outside = velmorin.sheet("J50F048048")
    assert outside not in g and "J50F001001" not in g and g.count(outside) == 0
    with pytest.raises(ValueError):
        g.index(outside)
    for i in (192, -193, 2**63, -(2**63) - 1, 2**70, np.int64(2**62)):
        with pytest.raises(IndexError, match="grid index out of range"):
            g[i]
        with pytest.raises(IndexError):
            g.line(i)
    for wrong in (True, np.bool_(False), 1.0, "1"):
        with pytest.raises(TypeError):
            g[wrong]
    assert g[np.int64(3)] == every[3] and g.line(np.uint8(0)) == g.line(0)
    with pytest.raises(ValueError):
        g[::0]
    assert list(reversed(g[:3])) == every[2::-1]


def test_box_edges():
    # an east or north side on a sheet edge pulls in nothing beyond it
    assert len(velmorin.grid(100000, 114, "114/30/0", 39, "39/20/0")) == 1
    assert len(velmorin.grid(100000, 114, "114/30/0.125", 39, "39/20/0")) == 2
    # a box of no width on an edge keeps the sheet east of it
    g = velmorin.grid(100000, "114/30/0", "114.5", 39, 39)
    assert len(g) == 1 and g[0].west_dms == "114/30/0" and g[0].south_dms == "39/0/0"
    # the series' north-east corner keeps the last sheet
    g = velmorin.grid(500, 180, 180, 88, 88)
    assert [s.code for s in g] == ["V60K00012304"]


@pytest.mark.parametrize(
    "box,side",
    [
        ((1000000, 180, 181, 0, 1), "east"),
        ((1000000, 170, 175, 88, 89), "north"),
        ((1000000, -10, -5, 40, 41), "west"),
        ((1000000, 116, 117, -2, -1), "south"),
        ((1000000, 181, 190, 10, 20), "east"),
        ((5000, "180.00003", "181", 40, 41), "east"),
        ((5000, 116, 117, 88 + 2e-9, 89), "north"),
    ],
)
def test_boxes_wholly_outside_are_refused(box, side):
    with pytest.raises(ValueError, match=f"lies {side} of the series"):
        velmorin.grid(*box)


def test_box_sides_read_by_the_coordinate_rule():
    # 9-decimal extents as an extent widget writes them: 1,560 sheets, not a row more
    g = velmorin.grid(5000, "116.093750000", "117.312500000", "39.583333333", "40.416666667")
    assert len(g) == 1560 and (g.columns, g.rows) == (39, 40)
    assert len(velmorin.grid(5000, 116.09375, 117.3125, 39 + 7 / 12, 40 + 5 / 12)) == 1560
    # a side 1e-10 past the series' edge is on it; the box keeps its sheets
    assert len(velmorin.grid(1000000, -1e-10, 6, 0, 4)) == 1
    assert len(velmorin.grid(1000000, 174, 180 + 1e-10, 84, 88 + 1e-10)) == 1


def test_huge_grids_stay_lazy():
    g = velmorin.grid(500, 0, 180, 0, 88)
    assert len(g) == (30 * 2304) * (22 * 2304) == 3_503_554_560
    assert g[0].code == "A31K23040001" and g[-1].code == "V60K00012304"
    assert g[10**9].code == "L39K05121297" and g.index(g[10**9]) == 10**9
    assert len(g[::1000]) == 3_503_555 and g[::1000][-1] == g[3_503_554_000]
    whole = velmorin.grid(5000, 0, 180, 0, 88)
    assert len(whole) == 24_330_240 and whole.line(-1) == "24330240: V60H001192, 179/58/7.5, 180/0/0, 87/58/45, 88/0/0"
