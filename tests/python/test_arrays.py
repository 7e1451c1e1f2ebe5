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
    """While codes() and bounds() run, another Python thread keeps running: the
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
    for call in (lambda: velmorin.codes(500, lon, lat), lambda: velmorin.bounds(c)):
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
