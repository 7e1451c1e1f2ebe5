"""plane_codes() against plane_code() on textbook, edge, refused and random
points, over every dtype, layout and scheme; the lazy PlaneGrid against the
sheets it stands for."""

import concurrent.futures

import numpy as np
import pytest

import velmorin

SCALES = (5000, 2000, 1000, 500)
AREA = (60000, 63000, 20000, 26750)  # 1:500: 27 rows (down to "AA"), 12 columns


def scalar(scale, x, y, **options):
    try:
        return velmorin.plane_code(scale, x, y, **options)
    except ValueError:
        return None


def expected(scale, xs, ys, **options):
    """plane_code() of each point of the broadcast arrays, in C order."""
    xs, ys = np.broadcast_arrays(np.asarray(xs, dtype=np.float64), np.asarray(ys, dtype=np.float64))
    return [scalar(scale, x, y, **options) for x, y in zip(xs.ravel().tolist(), ys.ravel().tolist())]


def as_list(result):
    """The texts of a plane_codes() result, None where masked."""
    return [None if m else (v.decode() if isinstance(v, bytes) else v)
            for v, m in zip(result.data.ravel().tolist(), np.ma.getmaskarray(result).ravel().tolist())]


@pytest.mark.parametrize(
    "scale, x, y, options, number",
    [
        (1000, 6230000, 10000, {}, "6230.0-10.0"),
        (5000, 20000, 60000, {}, "20-60"),
        (500, 20250, 61250, {"numbering": "basic"}, "20-60-IV-III-II"),
        (2000, 20999.5, 61000, {"numbering": "basic"}, "20-60-IV"),
        (500, 10400, 27750, {"grid": "rect"}, "10.40-27.75"),
        (5000, 20000, 62500, {"grid": "rect"}, "20-62.5"),
        (500, 4410000, 39512500, {}, "4410.00-39512.50"),
        (500, 4410000, 512500, {}, "4410.00-512.50"),
        (500, -0.001, -250, {}, "-0.25--0.25"),
        (500, 20300, 60300, {"numbering": "rowcol", "area": AREA}, "Z-2"),
        (500, 20000, 62999, {"numbering": "rowcol", "area": AREA}, "AA-12"),
        (500, 20000, 62999, {"numbering": "running", "area": AREA, "prefix": "XX"}, "XX-324"),
        (500, 26500, 60000, {"numbering": "running", "area": AREA, "prefix": "东区"}, "东区-1"),
        (1000, 10.25, 20.75, {"origin": (0.25, 0.75)}, "0.00025-0.00075"),
        (500, 1e9, -1e9, {}, "1000000.00--1000000.00"),  # the domain's corners hold the longest numbers
        (500, -1e9, -1e9, {}, "-1000000.00--1000000.00"),
    ],
)
def test_numbers_through_arrays(scale, x, y, options, number):
    assert velmorin.plane_code(scale, x, y, **options) == number
    for as_str in (False, True):
        got = velmorin.plane_codes(scale, np.array([x, x]), np.array([y, y]), as_str=as_str, **options)
        assert as_list(got) == [number, number]
    # the same width whatever the points: the column's dtype is the scheme's
    empty = velmorin.plane_codes(scale, [], [], **options)
    assert empty.dtype == velmorin.plane_codes(scale, [x], [y], **options).dtype
    assert empty.dtype.itemsize >= len(number.encode())


@pytest.mark.parametrize("grid", ["square", "rect"])
@pytest.mark.parametrize("scale", SCALES)
def test_every_edge_and_a_hair_below(grid, scale):
    """Points on edges, 1e-5 m below them (on them by the rule), 2e-4 m below
    (in the sheet below) and 1e-4 m + a float below."""
    height = velmorin.PlaneSheet(velmorin.plane_code(scale, 0, 0, grid=grid), scale, grid=grid).x_max
    width = velmorin.PlaneSheet(velmorin.plane_code(scale, 0, 0, grid=grid), scale, grid=grid).y_max
    k = np.arange(-40, 40)
    x_edges, y_edges = k * height + 4_400_000, k * width + 39_500_000
    for dx, dy in ((0, 0), (-1e-5, 0), (0, -1e-5), (-2e-4, -2e-4), (-1.0001e-4, 0)):
        xs, ys = x_edges + dx, y_edges + dy
        got = as_list(velmorin.plane_codes(scale, xs, ys, grid=grid))
        assert got == expected(scale, xs, ys, grid=grid), (dx, dy)
        on_edge = as_list(velmorin.plane_codes(scale, x_edges, y_edges, grid=grid))
        assert (got == on_edge) == (dx > -1e-4 and dy > -1e-4), (dx, dy)


def test_refused_points_are_masked():
    xs = np.array([np.nan, np.inf, -np.inf, 1e9 + 0.001, -1e9 - 0.001, 1e300, 6230000.0, 6230000.0])
    ys = np.array([10000.0, 10000.0, 10000.0, 10000.0, 10000.0, 10000.0, np.nan, 10000.0])
    got = velmorin.plane_codes(1000, xs, ys)
    assert got.mask.tolist() == [True] * 7 + [False]
    assert got.data.tolist()[:7] == [b""] * 7
    # outside the area of the running and row-column numbers
    area = velmorin.plane_codes(500, [19999.0, 20000.0, 26750.0], 60000, numbering="rowcol", area=AREA)
    assert as_list(area) == [None, "AA-1", None]
    # masked inputs stay masked, a mask broadcast with its array
    x = np.ma.masked_array([[6230000.0], [6230500.0]], mask=[[True], [False]])
    y = np.ma.masked_array([10000.0, 10500.0], mask=[False, True])
    assert as_list(velmorin.plane_codes(1000, x, y)) == [None, None, "6230.5-10.0", None]


def test_broadcasting_and_shapes():
    x = np.array([[6230000.0], [6230500.0], [6231000.0]])
    y = np.array([10000.0, 10500.0, 11000.0, 11500.0])
    got = velmorin.plane_codes(1000, x, y, as_str=True)
    assert got.shape == (3, 4)
    assert got.tolist() == [[velmorin.plane_code(1000, a, b) for b in y.tolist()] for a in x[:, 0].tolist()]
    zero = velmorin.plane_codes(1000, 6230000.0, np.array(10000))
    assert zero.shape == () and zero.mask.shape == () and zero[()] == b"6230.0-10.0"
    assert velmorin.plane_codes(1000, [6230000.0], 10000).shape == (1,)
    assert velmorin.plane_codes(1000, np.zeros((0, 3)), 0).shape == (0, 3)
    with pytest.raises(ValueError):
        velmorin.plane_codes(1000, [1.0, 2.0], [1.0, 2.0, 3.0])


def test_every_dtype_and_layout():
    rng = np.random.default_rng(3)
    base = rng.uniform(-120, 120, (400, 5)) * 1000
    for dtype in (np.float64, np.float32, np.float16, np.int8, np.int16, np.int32, np.int64, np.uint8, np.uint16,
                  np.uint32, np.uint64, ">f8", ">i4"):
        with np.errstate(over="ignore", invalid="ignore"):  # float16's infinities and wrapped ints are inputs too
            x = base.astype(dtype)
            y = base[:, :1].astype(dtype)[::-1]  # (400, 1), reversed, broadcast along the columns
        got = as_list(velmorin.plane_codes(500, x, y))
        # each value read as its exact binary value (float32 and float16 too), an int as whole metres
        assert got == expected(500, x, y), dtype
    # strided, a Fortran column, an unaligned buffer
    f = np.asfortranarray(base)
    for view in (base[::-3, 1:], f[:, 2], base[:, ::-2].T):
        assert as_list(velmorin.plane_codes(1000, view, 5.0)) == expected(1000, view, 5.0)
    raw = np.zeros(8 * 100 + 1, dtype=np.uint8)
    unaligned = np.frombuffer(raw.data, dtype=np.float64, count=100, offset=1)
    assert as_list(velmorin.plane_codes(500, unaligned, unaligned)) == ["0.00-0.00"] * 100
    # a float32 whose shortest text lies within 1e-4 m of an edge while its
    # binary value does not: read as the binary value, unlike the text
    f32 = np.array([999.9999], dtype=np.float32)
    assert velmorin.plane_code(500, str(f32[0]), 0) == "1.00-0.00"
    assert as_list(velmorin.plane_codes(500, f32, 0)) == ["0.75-0.00"]
    # ints beyond the domain, and past float64's exact integers
    big = np.array([10**9, -(10**9), 10**9 + 1, 2**62, -(2**63)], dtype=np.int64)
    assert velmorin.plane_codes(500, big, 0).mask.tolist() == [False, False, True, True, True]
    assert velmorin.plane_codes(500, np.array([2**64 - 1], dtype=np.uint64), 0).mask.tolist() == [True]


def test_out_is_written_and_returned():
    x, y = np.array([[6230000.0, np.nan]]), np.array([10000.0])
    out = np.zeros((1, 2), dtype="S21")
    got = velmorin.plane_codes(1000, x, y, out=out)
    assert np.shares_memory(got.data, out) and out.tolist() == [[b"6230.0-10.0", b""]]
    assert got.mask.tolist() == [[False, True]]
    masked = np.ma.masked_array(np.full((1, 2), "x" * 30, dtype="U30"), mask=[[True, True]])
    assert velmorin.plane_codes(1000, x, y, as_str=True, out=masked) is masked
    assert masked.tolist() == [["6230.0-10.0", None]] and masked.data.tolist() == [["6230.0-10.0", ""]]
    for wrong, error in ((np.zeros((1, 2), dtype="S20"), TypeError), (np.zeros((2, 1), dtype="S21"), ValueError)):
        with pytest.raises(error):
            velmorin.plane_codes(1000, x, y, out=wrong)


def test_argument_errors():
    for call, error, text in (
        (lambda: velmorin.plane_codes(3000, [0.0], [0.0]), ValueError, "not a plane sheet scale"),
        (lambda: velmorin.plane_codes(500, [0.0], [0.0], grid="hex"), ValueError, "grid"),
        (lambda: velmorin.plane_codes(500, [0.0], [0.0], numbering="rowcol"), ValueError, "needs area"),
        (lambda: velmorin.plane_codes(500, [0.0], [0.0], grid="rect", numbering="basic"), ValueError, "square"),
        (lambda: velmorin.plane_codes(500, [0.0], [0.0], prefix="XX"), ValueError, "area and prefix"),
        (lambda: velmorin.plane_codes(500, ["1"], [0.0]), TypeError, "x must be an array of metres"),
        (lambda: velmorin.plane_codes(500, [0.0], "1"), TypeError, "y must be an array of metres"),
        (lambda: velmorin.plane_codes(500, [True], [0.0]), TypeError, "not of bools"),
        (lambda: velmorin.plane_codes(500.0, [0.0], [0.0]), TypeError, "scale"),
    ):
        with pytest.raises(error, match=text):
            call()


SCHEMES = [
    ({}, "square"),
    ({}, "rect"),
    ({"numbering": "basic"}, "square"),
    ({"origin": (123.25, -0.5)}, "square"),
    ({"origin": ("0.001", 0)}, "rect"),
    ({"numbering": "running", "area": (39_499_000, 39_503_000, 4_399_000, 4_404_000), "prefix": "A3"}, "square"),
    ({"numbering": "rowcol", "area": (39_499_000, 39_503_000, 4_399_000, 4_404_000)}, "rect"),
]


@pytest.mark.parametrize("options, grid", SCHEMES)
@pytest.mark.parametrize("scale", SCALES)
def test_random_points_equal_plane_code(scale, options, grid):
    rng = np.random.default_rng(scale)
    x = np.concatenate([rng.uniform(4_398_000, 4_405_000, 1500), rng.uniform(-1.1e9, 1.1e9, 300),
                        rng.integers(4_398, 4_405, 300) * 1000.0 - rng.choice([0, 1e-5, 2e-4], 300)])
    y = np.concatenate([rng.uniform(39_498_000, 39_504_000, 1500), rng.uniform(-1.1e9, 1.1e9, 300),
                        rng.integers(39_498, 39_504, 300) * 1000.0 - rng.choice([0, 1e-5, 2e-4], 300)])
    want = expected(scale, x, y, grid=grid, **options)
    assert sum(w is not None for w in want) > 500
    got = velmorin.plane_codes(scale, x, y, grid=grid, **options)
    assert as_list(got) == want
    assert as_list(velmorin.plane_codes(scale, x, y, grid=grid, as_str=True, **options)) == want


def test_threads_give_the_same_numbers():
    """Calls in several threads at once (the GIL released in each) give what
    each gives alone."""
    rng = np.random.default_rng(5)
    x, y = rng.uniform(4_000_000, 4_500_000, 300_000), rng.uniform(39_000_000, 39_500_000, 300_000)
    calls = [(scale, options) for scale in SCALES for options in ({}, {"numbering": "basic"}, {"grid": "rect"})]
    alone = [velmorin.plane_codes(scale, x, y, **options).tolist() for scale, options in calls]
    with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
        together = list(pool.map(lambda c: velmorin.plane_codes(c[0], x, y, **c[1]).tolist(), calls * 2))
    assert together == alone * 2


def test_pandas_columns_and_dask_arrays():
    import dask.array
    import pandas as pd

    df = pd.DataFrame({"x": [6230000.0, np.nan, 6230500.0], "y": [10000, 10000, 10499]})  # float64 and int64
    got = velmorin.plane_codes(1000, df["x"], df["y"], as_str=True)
    assert got.tolist() == ["6230.0-10.0", None, "6230.5-10.0"]
    df["sheet"] = velmorin.plane_codes(1000, df["x"], df["y"]).data
    assert df["sheet"].tolist() == [b"6230.0-10.0", b"", b"6230.5-10.0"]
    x = dask.array.from_array(np.arange(6_229_000.0, 6_231_000.0, 100.0), chunks=7)
    assert as_list(velmorin.plane_codes(1000, x, 10_000)) == expected(1000, np.asarray(x), 10_000)


# ---- PlaneGrid ----

def sheets_by_points(scale, west, east, south, north, **options):
    """The grid's sheets found point by point: row by row from the north, each
    row west to east, a point inside each sheet."""
    first = velmorin.plane_sheet(velmorin.plane_code(scale, south, west, **options), scale, **options)
    height, width = first.x_max - first.x_min, first.y_max - first.y_min
    rows = []
    x = north - 1e-3 if north > south else north
    while x >= first.x_min:
        row, y = [], first.y_min
        while y < east or (y == first.y_min):
            row.append(velmorin.plane_code(scale, x, y + width / 2, **options))
            y += width
        rows.append(row)
        x -= height
    return [n for row in rows for n in row]


@pytest.mark.parametrize(
    "scale, box, options",
    [
        (500, (60000, 61000, 20000, 20750), {}),
        (1000, (27500, 28600, 10400, 11200), {"grid": "rect"}),
        (2000, (-1500, 1500, -999, 999), {"origin": (1, 0.5)}),
        (5000, (60000, 60000, 20000, 20000), {}),  # a point: the sheet that holds it
    ],
)
def test_grid_is_the_sheets_of_the_box(scale, box, options):
    g = velmorin.plane_grid(scale, *box, **options)
    want = sheets_by_points(scale, *box, **options)
    assert [s.number for s in g] == want
    assert len(g) == len(want) == g.rows * g.columns and g.scale == scale
    assert g.grid == options.get("grid", "square")
    assert [g[i].number for i in range(-len(g), len(g))] == want + want
    sheets = list(g)
    for i, s in enumerate(sheets):
        assert s in g and g.index(s) == i and g.count(s) == 1


def test_grid_slices_are_lazy_sequences():
    g = velmorin.plane_grid(500, 60000, 61000, 20000, 21000)  # 16 sheets
    whole = list(g)
    for key in (slice(None), slice(3, 11), slice(None, None, -1), slice(-2, 1, -3), slice(1, 15, 4),
                slice(20, 30), slice(5, 5), slice(-100, 100, 7), slice(14, None, -5)):
        part = g[key]
        assert isinstance(part, velmorin.PlaneGrid)
        assert list(part) == whole[key], key
        assert len(part) == len(whole[key])
        for s in whole:
            assert (s in part) == (s in whole[key]) and part.count(s) == whole[key].count(s)
        if len(part) > 1:
            assert list(part[1::2]) == whole[key][1::2] and part[-1] == whole[key][-1]
    with pytest.raises(IndexError):
        g[16]
    with pytest.raises(IndexError):
        g[-17]
    with pytest.raises(IndexError):
        g[2**70]
    for wrong in (1.0, "1", True, None):
        with pytest.raises(TypeError):
            g[wrong]


def test_grid_membership_and_index():
    g = velmorin.plane_grid(500, 60000, 61000, 20000, 21000)
    inside = velmorin.PlaneSheet("20.25-60.50", 500)
    assert inside in g and g.index(inside) == 10 and g[1::3].index(inside) == 3
    for outside in (velmorin.PlaneSheet("21.00-60.50", 500),               # north of the box
                    velmorin.PlaneSheet("20.25-61.00", 500),               # east of it
                    velmorin.PlaneSheet("20.0-60.0", 1000),                # another scale
                    velmorin.PlaneSheet("20.40-60.50", 500, grid="rect")):  # another shape
        assert outside not in g and g.count(outside) == 0
        with pytest.raises(ValueError, match="is not in the grid"):
            g.index(outside)
    shifted = velmorin.plane_grid(500, 60000, 61000, 20000, 21000, origin=(0, 250))
    assert velmorin.PlaneSheet("20.25-60.50", 500) not in shifted  # the same number, another origin
    assert "20.25-60.50" not in g and None not in g and g.count("20.25-60.50") == 0
    assert g[1::3].count(g[0]) == 0  # in the grid, not in the slice


def test_a_province_at_1_500_is_lazy():
    """The grid of 500 km x 500 km at 1:500 (4,000,000 sheets) and of the
    whole domain (6.4e13) are made at once, and read anywhere."""
    g = velmorin.plane_grid(500, 39_000_000, 39_500_000, 4_000_000, 4_500_000)
    assert len(g) == 4_000_000 and (g.rows, g.columns) == (2000, 2000)
    assert g[0].number == "4499.75-39000.00" and g[-1].number == "4000.00-39499.75"
    assert g[2000].number == "4499.50-39000.00" and g.index(g[3_999_999]) == 3_999_999
    every = velmorin.plane_grid(500, -1e9, 1e9, -1e9, 1e9)
    assert len(every) == 8_000_000**2 and every[-1].number == "-1000000.00-999999.75"
    tail = every[-3:]
    assert [s.number for s in tail] == ["-1000000.00-999999.25", "-1000000.00-999999.50", "-1000000.00-999999.75"]
    assert repr(g) == "<velmorin.PlaneGrid 1:500 square, 4000000 sheets>"


def test_grid_objects_are_made_by_plane_grid():
    g = velmorin.plane_grid(500, 0, 500, 0, 500)
    import collections.abc

    assert isinstance(g, collections.abc.Sequence)
    for cls, argument in ((velmorin.PlaneGrid, ()), (type(iter(g)), ())):
        with pytest.raises(TypeError, match="made by"):
            cls(*argument)
    it = iter(g)
    assert iter(it) is it and [s.number for s in it] == [s.number for s in g] and list(it) == []
