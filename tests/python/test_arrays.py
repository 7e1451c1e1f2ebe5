"""codes() and bounds() against code() and sheet() on random points and
codes, sheet edges, the series' edges and refused elements."""

import numpy as np
import pytest

import velmorin

SCALES = [(s, False) for s in (1000000, 500000, 250000, 100000, 50000, 25000, 10000, 5000, 2000, 1000, 500)] + [
    (s, True) for s in (1000000, 500000, 250000, 100000, 50000, 25000, 10000, 5000)
]
# The longest code of each scale sets the array's width.
WIDTHS = {(1000, False): 12, (500, False): 12, (1000000, True): 4, (500000, True): 6, (250000, True): 9,
          (100000, True): 8, (50000, True): 10, (25000, True): 12, (10000, True): 13, (5000, True): 15}


def points():
    """Random points, points on 1:500 sheet edges (every larger edge is one)
    and a float either side, the series' edges and points it refuses."""
    rng = np.random.default_rng(20261222)
    lon = rng.uniform(-1, 181, 4000)
    lat = rng.uniform(-1, 89, 4000)
    edge_lon = rng.integers(0, 69120, 1000) * (75 / 28800)  # exact floats: 1/384 degree
    edge_lat = rng.integers(0, 50688, 1000) * (50 / 28800)  # nearest floats of 1/576 degree
    lon = np.concatenate([lon, edge_lon, np.nextafter(edge_lon, -1), np.nextafter(edge_lon, 200), rng.uniform(0, 180, 3000)])
    lat = np.concatenate([lat, rng.uniform(0, 88, 3000), edge_lat, np.nextafter(edge_lat, -1), np.nextafter(edge_lat, 200)])
    special = [(0, 0), (180, 88), (180, 0), (0, 88), (-0.0, 1), (-1e-5, 1), (-0.0001, 1), (180.00001, 1),
               (1, 88.00001), (np.nan, 1), (1, np.inf), (-np.inf, 1), (1e300, 1), (-400, 1), (5e-324, 5e-324)]
    return np.concatenate([lon, [p[0] for p in special]]), np.concatenate([lat, [p[1] for p in special]])


LON, LAT = points()


def scalar_codes(scale, old):
    out = []
    for x, y in zip(LON.tolist(), LAT.tolist()):
        try:
            out.append(velmorin.code(scale, x, y, old=old))
        except ValueError:
            out.append(None)
    return out


@pytest.mark.parametrize("scale,old", SCALES)
def test_codes_equal_code(scale, old):
    expected = scalar_codes(scale, old)
    assert expected.count(None) >= 100
    got = velmorin.codes(scale, LON, LAT, old=old)
    width = WIDTHS.get((scale, old), 10)
    assert got.dtype == np.dtype(f"S{width}")
    assert got.mask.tolist() == [e is None for e in expected]
    assert got.data.tolist() == [b"" if e is None else e.encode() for e in expected]
    text = velmorin.codes(scale, LON, LAT, old=old, as_str=True)
    assert text.dtype == np.dtype(f"U{width}")
    assert text.data.tolist() == [e or "" for e in expected] and text.mask.tolist() == got.mask.tolist()


def test_shapes_broadcasting_and_dtypes():
    lon = np.array([[114.5625, 200.0], [0.0, 180.0]])
    got = velmorin.codes(5000, lon, 39.375)
    assert got.shape == (2, 2) and got.mask.tolist() == [[False, True], [False, False]]
    assert got.data.tolist() == [[b"J50H030019", b""], [b"J31H030001", b"J60H030192"]]
    ints = velmorin.codes(1000000, np.arange(0, 181, 60, dtype=np.int16), np.uint8(1))
    assert ints.data.tolist() == [b"A31A001001", b"A41A001001", b"A51A001001", b"A60A001001"]
    strided = velmorin.codes(5000, LON[::7], LAT[::7])  # not contiguous, copied
    assert strided.data.tolist() == velmorin.codes(5000, LON, LAT).data[::7].tolist()
    assert velmorin.codes(5000, [], []).shape == (0,)
    with pytest.raises(ValueError):  # shapes that do not broadcast
        velmorin.codes(5000, [1.0, 2.0], [1.0, 2.0, 3.0])


def random_codes():
    """Codes of every scale of both standards, with lower case and refused texts."""
    rng = np.random.default_rng(7)
    codes = []
    for scale, old in SCALES:
        c = velmorin.codes(scale, rng.uniform(0, 180, 300), rng.uniform(0, 88, 300), old=old, as_str=True)
        codes += c.data.tolist()
    codes += [c.lower() for c in codes[::10]]
    codes += ["J50", "J-50-[1]", "", "J50H193001", "J50H0300191", "X", "J-50-14-(50)-e", "J50Ä03001", "J50H030019 ",
              "A" * 40, "j-50-144-(64)-d", "V60K00012304", "V60K00012305"]
    return codes


def test_bounds_equal_sheet():
    codes = random_codes()
    for array in (np.array(codes), np.array(codes + [None, 1.5], dtype=object)[:-2], codes,
                  np.array([c.encode("utf-8") for c in codes])):
        west, east, south, north = velmorin.bounds(array)
        for i, c in enumerate(codes):
            try:
                s = velmorin.sheet(c)
            except ValueError:
                assert west.mask[i] and east.mask[i] and south.mask[i] and north.mask[i], c
                assert np.isnan(west.data[i]) and np.isnan(north.data[i])
                continue
            assert not west.mask[i], c
            assert (west[i], east[i], south[i], north[i]) == (s.west, s.east, s.south, s.north), c
    assert sum(velmorin.bounds(codes)[0].mask) == 9
    # the masks are the arrays' own
    west, east, _, _ = velmorin.bounds(["X", "J50"])
    west.mask[0] = False
    assert east.mask.tolist() == [True, False]


def test_bounds_round_trip_and_shapes():
    c = velmorin.codes(500, LON, LAT)
    west, east, south, north = velmorin.bounds(c)  # masked elements are empty codes: masked again
    assert west.mask.tolist() == c.mask.tolist()
    ok = ~c.mask
    # within the sheet once read by the coordinate rule (1e-9 degree below an
    # edge is on it)
    unit = 1 / 28800
    assert np.all(west[ok] - unit < LON[ok]) and np.all(LON[ok] < east[ok] + unit)
    assert np.all(south[ok] - unit < LAT[ok]) and np.all(LAT[ok] < north[ok] + unit)
    w, e, s, n = velmorin.bounds(np.array([["J50", "J-50"], ["X", "J50A001001"]]))
    assert w.shape == (2, 2) and w.tolist() == [[114.0, 114.0], [None, 114.0]]
    assert velmorin.bounds([])[0].shape == (0,)
    # str elements in the other byte order, and a strided view
    swapped = np.array(["J50", "J-50-14"], dtype=">U10")
    assert velmorin.bounds(swapped)[0].tolist() == [114.0, 114.5]
    assert velmorin.bounds(np.array(["J50", "X", "J-50-14"])[::2])[1].tolist() == [120.0, 115.0]
    # a pandas column of codes with None where a point was refused
    w, _, _, _ = velmorin.bounds(np.array(["J50", None, float("nan"), b"J-50"], dtype=object))
    assert w.tolist() == [114.0, None, None, 114.0]


def test_the_gil_is_released():
    """While codes(), bounds() and plane_codes() run, another Python thread keeps running: the
    longest pause of a thread that ticks every millisecond stays well below
    the call's length (with the GIL held it would span the whole call)."""
    import threading
    import time

    n = 1_000_000
    while True:
        lon, lat = np.full(n, 114.5625), np.full(n, 39.375)
        start = time.perf_counter()
        velmorin.codes(500, lon, lat)
        if time.perf_counter() - start > 0.1 or n >= 32_000_000:
            break
        n *= 2
    for call in (lambda: velmorin.codes(500, lon, lat), lambda: velmorin.bounds(c),
                 lambda: velmorin.plane_codes(500, lon * 1e4, lat * 1e5)):
        c = velmorin.codes(500, lon, lat)
        ticks, done = [], threading.Event()

        def tick():
            while not done.is_set():
                ticks.append(time.perf_counter())
                time.sleep(0.001)

        ticker = threading.Thread(target=tick)
        ticker.start()
        time.sleep(0.01)
        start = time.perf_counter()
        call()
        end = time.perf_counter()
        done.set()
        ticker.join()
        inside = [start] + [t for t in ticks if start < t < end] + [end]
        longest = max(b - a for a, b in zip(inside, inside[1:]))
        assert longest < 0.5 * (end - start), (longest, end - start)


def test_input_masks_are_kept():
    lon = np.ma.masked_array([0.0, 116.0, 116.0], mask=[True, False, False])
    lat = np.ma.masked_array([0.0, 40.0, 40.0], mask=[False, False, True])
    got = velmorin.codes(5000, lon, lat, as_str=True)
    assert got.tolist() == [None, "K50H192065", None]
    # a mask broadcast with its array, and a masked array without a mask
    got = velmorin.codes(5000, np.ma.masked_array([[116.0], [117.0]], mask=[[True], [False]]), np.ma.masked_array([40.0, 41.0]))
    assert got.shape == (2, 2) and got.mask.tolist() == [[True, True], [False, False]]
    codes = np.ma.masked_array(["J50", "J-50-14", "X"], mask=[False, True, False])
    west = velmorin.bounds(codes)[0]
    assert west.tolist() == [114.0, None, None]
    assert velmorin.convert(codes, as_str=True).tolist() == ["J-50", None, None]


def test_0d_and_scalar_inputs_keep_their_shape():
    for lon, lat in ((np.array(116.3), np.array(39.9)), (116.3, 39.9), (np.float32(116.3), 39.9)):
        got = velmorin.codes(5000, lon, lat)
        assert got.shape == () and got.mask.shape == ()
        assert got[()] == velmorin.code(5000, float(np.float64(lon)), 39.9).encode()
    assert velmorin.codes(5000, np.nan, 1.0).mask[()]
    assert velmorin.codes(5000, [116.0], 40.0).shape == (1,)
    west, east, south, north = velmorin.bounds(np.array("J50"))
    assert west.shape == () and float(west) == 114.0
    assert velmorin.neighbours(np.array("A31")).shape == (8,)


def test_every_dtype_and_layout_gives_the_float64_codes():
    rng = np.random.default_rng(9)
    base = rng.uniform(0, 127, (300, 7))
    expected = velmorin.codes(100000, base.astype(np.float64), base.T.astype(np.float64)[:1].T / 2)
    for dtype in (np.float32, np.float16, np.int8, np.int16, np.int32, np.int64, np.uint8, np.uint16, np.uint32,
                  np.uint64, ">f8", "<f4"):
        lon = base.astype(dtype)
        lat = (base.T.astype(dtype)[:1].T / 2).astype(dtype)  # (300, 1), broadcast along the columns
        want = velmorin.codes(100000, lon.astype(np.float64), lat.astype(np.float64))
        got = velmorin.codes(100000, lon, lat)
        assert got.tolist() == want.tolist(), dtype
    assert expected.shape == (300, 7)
    # strided, reversed, a column of a Fortran array, an unaligned buffer
    f = np.asfortranarray(base)
    for view in (base[::-3, 1:], f[:, 2], base[:, ::-2].T):
        got = velmorin.codes(5000, view, 30.0)
        assert got.tolist() == velmorin.codes(5000, np.ascontiguousarray(view), 30.0).tolist()
    raw = np.zeros(8 * 100 + 1, dtype=np.uint8)
    unaligned = np.frombuffer(raw.data, dtype=np.float64, count=100, offset=1)
    assert not unaligned.flags.aligned
    assert velmorin.codes(5000, unaligned, unaligned).tolist() == velmorin.codes(5000, np.zeros(100), np.zeros(100)).tolist()


def test_no_whole_float64_copy_of_the_inputs():
    """A float32 input of 20 M points is read a chunk at a time: the call's
    peak memory is its result (11 bytes a point), not a float64 copy of the
    input (8 bytes a point more)."""
    import tracemalloc

    n = 20_000_000
    lon = np.full(n, 116.5, dtype=np.float32)
    lat = np.broadcast_to(np.float32(40.5), (n,))
    tracemalloc.start()
    got = velmorin.codes(5000, lon, lat)
    peak = tracemalloc.get_traced_memory()[1]
    tracemalloc.stop()
    assert got[-1] == velmorin.code(5000, 116.5, 40.5).encode()
    assert peak < 12 * n + 8_000_000, peak / n


def test_out_is_written_and_returned():
    lon, lat = np.array([[116.0, 200.0]]), np.array([40.0])
    out = np.zeros((1, 2), dtype="S10")
    got = velmorin.codes(5000, lon, lat, out=out)
    assert got.data is out or np.shares_memory(got.data, out)
    assert out.tolist() == [[b"K50H192065", b""]] and got.mask.tolist() == [[False, True]]
    masked = np.ma.masked_array(np.zeros((1, 2), dtype="U12"), mask=[[True, True]])
    assert velmorin.codes(5000, lon, lat, as_str=True, out=masked) is masked
    assert masked.tolist() == [["K50H192065", None]]
    wide = np.zeros((1, 2), dtype="S16")
    assert velmorin.codes(5000, lon, lat, out=wide).tolist() == [[b"K50H192065", None]]
    for wrong, error in ((np.zeros((1, 2), dtype="S9"), TypeError), (np.zeros((1, 2), dtype="U10"), TypeError),
                         (np.zeros((2, 1), dtype="S10"), ValueError), (np.zeros((2, 2), dtype="S10")[:, :1].T, ValueError),
                         ([b""] * 2, TypeError)):
        with pytest.raises(error):
            velmorin.codes(5000, lon, lat, out=wrong)
    readonly = np.zeros((1, 2), dtype="S10")
    readonly.flags.writeable = False
    with pytest.raises(ValueError):
        velmorin.codes(5000, lon, lat, out=readonly)


def test_parents_convert_and_neighbours_over_arrays():
    codes = random_codes()
    array = np.array(codes)
    for scale in (1000000, 100000, 5000):
        got = velmorin.parents(array, scale, as_str=True).tolist()
        for c, p in zip(codes, got):
            try:
                s = velmorin.sheet(c)
            except ValueError:
                assert p is None
                continue
            want = [q.code for q in s.parents() if q.scale == scale]
            assert p == (want[0] if want else None), c
    converted = velmorin.convert(array, as_str=True).tolist()
    around = velmorin.neighbours(array, as_str=True)
    assert around.shape == (len(codes), 8)
    for c, other, eight in zip(codes, converted, around.tolist()):
        try:
            s = velmorin.sheet(c)
        except ValueError:
            assert other is None and eight == [None] * 8
            continue
        assert other == (s.convert().code if s.scale >= 5000 else None), c
        assert eight == [n.code if n else None for n in s.neighbours()], c
    assert velmorin.parents(np.array([b"J50H030019"]), 100000).tolist() == [b"J50D002002"]
    assert velmorin.parents(["J50D002002"], 5000).mask.tolist() == [True]  # not a larger scale
    with pytest.raises(ValueError, match="1:3000 is not a scale"):
        velmorin.parents(["J50"], 3000)
    with pytest.raises(TypeError):
        velmorin.convert("J50")


def test_ctrl_c_stops_the_array_functions_between_chunks():
    """SIGINT during a long call raises KeyboardInterrupt well before the
    call would end."""
    import signal
    import threading
    import time

    n = 4_000_000
    while True:
        lon = np.broadcast_to(116.5, (n,))
        start = time.perf_counter()
        velmorin.codes(500, lon, lon)
        whole = time.perf_counter() - start
        if whole > 0.4 or n >= 64_000_000:
            break
        n *= 2
    codes = np.broadcast_to(np.array(b"J50K03600217"), (n,))
    for call in (lambda: velmorin.codes(500, lon, lon), lambda: velmorin.bounds(codes),
                 lambda: velmorin.plane_codes(500, lon, lon)):
        timer = threading.Timer(0.02, lambda: signal.pthread_kill(threading.main_thread().ident, signal.SIGINT))
        start = time.perf_counter()
        timer.start()
        with pytest.raises(KeyboardInterrupt):
            call()
            time.sleep(5)  # not reached if the call stopped; raises here if it ran to its end
        timer.join()
        assert time.perf_counter() - start < 0.5 * whole + 0.1
