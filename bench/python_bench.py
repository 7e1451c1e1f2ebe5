#!/usr/bin/python3
"""Figures of the Python module, in one run:

1. codes() over 10 M points on one core (float64, and float32 read a chunk
   at a time), beside a numpy baseline that does the same arithmetic with
   whole-array operations (the coordinate rule, the sheet numbers, the
   code's bytes) and the rate of the C++ buffer encoder (the toolkit's
   SheetAt + WriteSheetCode on the same points, in units, into fixed-width
   slots) measured by bench/python_encoder_rate in the same run, with the
   ratios;
2. scalar code() per call from Python, beside a Python function of the same
   signature that does nothing;
3. the README's Dask recipe over 40 M points on local clusters of 1, 2 and
   4 worker processes, with its bytes column and with its str column;
4. plane_codes() over 10 M points of a Gauss-Krueger zone at 1:500 (float64,
   float32, basic numbers, into an existing array) beside plane_code() called in a Python loop, and
   in 1, 2 and 4 threads at once (it releases the GIL).

Usage (from a Release build with -DVELMORIN_BENCH=ON):
    /usr/bin/python3 bench/python_bench.py --build build/bench [--core 2] [--points 10000000] [--no-dask]
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time
import timeit

import numpy as np


def best_of(runs, body):
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        body()
        best = min(best, time.perf_counter() - start)
    return best


def random_points(n, seed):
    rng = np.random.default_rng(seed)
    # China's extent, where real data lies; every point is inside the series
    return rng.uniform(73, 135, n), rng.uniform(18, 54, n)


def numpy_codes(lon, lat):
    """The new-standard 1:5000 codes of points in the series, with numpy
    alone: the coordinate rule (in floating point), the 1:1,000,000 sheet and
    the 1:5000 row and column, and the ten bytes of each code."""
    units = 28800
    x = np.floor((lon + 1e-9) * units).astype(np.int64)
    y = np.floor((lat + 1e-9) * units).astype(np.int64)
    inside = (x >= 0) & (x <= 180 * units) & (y >= 0) & (y <= 88 * units)
    x = np.clip(x, 0, 180 * units - 1)
    y = np.clip(y, 0, 88 * units - 1)
    zone = x // (6 * units) + 31
    letter = y // (4 * units)
    column = x % (6 * units) // 900 + 1  # 1'52.5" x 1'15": 900 x 600 units
    row = 192 - y % (4 * units) // 600
    out = np.empty((len(x), 10), dtype=np.uint8)
    zero = ord("0")
    out[:, 0] = ord("A") + letter
    out[:, 1] = zero + zone // 10
    out[:, 2] = zero + zone % 10
    out[:, 3] = ord("H")
    for k, value in ((4, row), (7, column)):
        out[:, k] = zero + value // 100
        out[:, k + 1] = zero + value // 10 % 10
        out[:, k + 2] = zero + value % 10
    out[~inside] = 0
    return np.ma.MaskedArray(out.view("S10").reshape(len(x)), mask=~inside)


def array_figures(velmorin, build, n, scale):
    lon, lat = random_points(n, 1)
    velmorin.codes(scale, lon[:1000], lat[:1000])
    seconds = best_of(3, lambda: velmorin.codes(scale, lon, lat))
    seconds_str = best_of(3, lambda: velmorin.codes(scale, lon, lat, as_str=True))
    lon32, lat32 = lon.astype(np.float32), lat.astype(np.float32)
    seconds_32 = best_of(3, lambda: velmorin.codes(scale, lon32, lat32))
    rate = n / seconds / 1e6
    print(f"codes(), {n:,} points at 1:{scale}: {rate:.1f} M points/s ({seconds * 1e9 / n:.1f} ns per point); "
          f"as_str=True {n / seconds_str / 1e6:.1f} M points/s; float32 inputs {n / seconds_32 / 1e6:.1f} M points/s")
    if scale == 5000:
        assert (numpy_codes(lon, lat).data == velmorin.codes(scale, lon, lat).data).all()
        seconds_np = best_of(3, lambda: numpy_codes(lon, lat))
        print(f"numpy baseline (the same arithmetic with whole-array operations): {n / seconds_np / 1e6:.1f} M points/s; "
              f"codes() takes {seconds / seconds_np:.2f}x its time ({seconds_np / seconds:.1f}x faster)")
    tool = os.path.join(build, "bench", "python_encoder_rate")
    with tempfile.NamedTemporaryFile(suffix=".f64") as points:
        np.concatenate([lon, lat]).tofile(points.name)
        out = subprocess.run([tool, points.name, str(scale)], capture_output=True, text=True, check=True).stdout
    rates = dict((k, float(v)) for k, v in (line.split() for line in out.splitlines()))
    print(f"C++ buffer encoder on the same points (already in units): {rates['buffer_encoder']:.1f} M points/s; "
          f"codes() runs at {rate / rates['buffer_encoder']:.2f}x its rate")
    print(f"the module's loop without Python (degrees in, slots out): {rates['module_loop']:.1f} M points/s; "
          f"codes() runs at {rate / rates['module_loop']:.2f}x its rate")


def scalar_figures(velmorin):
    def nothing(scale, lon, lat, *, old=False):
        pass

    calls = 1_000_000
    g = {"velmorin": velmorin, "nothing": nothing}
    t_code = min(timeit.repeat("velmorin.code(5000, 114.5625, 39.375)", globals=g, number=calls, repeat=3)) / calls
    t_text = min(timeit.repeat("velmorin.code(5000, '114/33/45', '39/22/30')", globals=g, number=calls, repeat=3)) / calls
    t_none = min(timeit.repeat("nothing(5000, 114.5625, 39.375)", globals=g, number=calls, repeat=3)) / calls
    print(f"code(5000, float, float): {t_code * 1e9:.0f} ns per call; with d/m/s texts {t_text * 1e9:.0f} ns; "
          f"a Python function that does nothing: {t_none * 1e9:.0f} ns ({t_code / t_none:.1f}x)")


def dask_figures(examples, total, partitions, scale):
    import dask.dataframe as dd
    import pandas as pd
    from distributed import Client, LocalCluster

    sys.path.insert(0, examples)
    import dask_sheets

    def make_partition(i, size=total // partitions):
        lon, lat = random_points(size, 100 + i)
        return pd.DataFrame({"lon": lon, "lat": lat})

    def run(workers, as_str):
        with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None) as cluster:
            with Client(cluster):
                def compute():
                    points = dd.from_map(make_partition, range(partitions))
                    sheets = dask_sheets.add_sheet_column(points, scale, as_str=as_str)["sheet"]
                    return int((sheets != b"").sum().compute()) if not as_str else int(sheets.count().compute())

                compute_small = dd.from_map(make_partition, range(workers)).map_partitions(len).compute()
                assert len(compute_small) == workers
                start = time.perf_counter()
                count = compute()
                return time.perf_counter() - start, count

    # the points alone (made and counted, no codes): what the recipe adds to
    def bare(workers):
        with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None) as cluster:
            with Client(cluster):
                dd.from_map(make_partition, range(workers)).map_partitions(len).compute()
                start = time.perf_counter()
                dd.from_map(make_partition, range(partitions))["lon"].count().compute()
                return time.perf_counter() - start

    for as_str in (False, True):
        times = {}
        for workers in (1, 2, 4):
            times[workers], count = run(workers, as_str)
            assert count == total
        kind = "str column (as_str=True)" if as_str else "bytes column"
        print(f"Dask recipe, {kind}, {total:,} points in {partitions} partitions: " + ", ".join(
            f"{w} worker{'s' if w > 1 else ''} {t:.2f} s ({total / t / 1e6:.1f} M points/s)" for w, t in times.items())
            + f"; speed-up 4 workers / 1: {times[1] / times[4]:.2f}x")
    for workers in (1, 4):
        print(f"the same partitions made and counted without codes, {workers} worker(s): {bare(workers):.2f} s")

def plane_figures(velmorin, n):
    rng = np.random.default_rng(4)
    x, y = rng.uniform(4_000_000, 4_500_000, n), rng.uniform(39_300_000, 39_700_000, n)  # EPSG:4527 metres
    velmorin.plane_codes(500, x[:1000], y[:1000])
    seconds = best_of(3, lambda: velmorin.plane_codes(500, x, y))
    x32, y32 = x.astype(np.float32), y.astype(np.float32)
    seconds_32 = best_of(3, lambda: velmorin.plane_codes(500, x32, y32))
    seconds_basic = best_of(3, lambda: velmorin.plane_codes(500, x, y, numbering="basic"))
    out = np.zeros(n, dtype=velmorin.plane_codes(500, [], []).dtype)  # its pages already touched
    seconds_out = best_of(3, lambda: velmorin.plane_codes(500, x, y, out=out))
    calls = min(n, 1_000_000)
    xs, ys = x[:calls].tolist(), y[:calls].tolist()
    code = velmorin.plane_code
    seconds_loop = best_of(3, lambda: [code(500, a, b) for a, b in zip(xs, ys)])
    assert velmorin.plane_codes(500, x[:calls], y[:calls], as_str=True).tolist() == [
        code(500, a, b) for a, b in zip(xs, ys)]
    rate, loop = n / seconds / 1e6, calls / seconds_loop / 1e6
    print(f"plane_codes(), {n:,} points at 1:500: {rate:.1f} M points/s ({seconds * 1e9 / n:.1f} ns per point); "
          f"float32 inputs {n / seconds_32 / 1e6:.1f} M points/s; numbering='basic' {n / seconds_basic / 1e6:.1f} M points/s; "
          f"into an existing out= array {n / seconds_out / 1e6:.1f} M points/s")
    print(f"plane_code() in a Python loop over {calls:,} points: {loop:.2f} M points/s; plane_codes() is "
          f"{rate / loop:.0f}x faster")


def plane_thread_figures(velmorin, n):
    import concurrent.futures

    rng = np.random.default_rng(4)
    x, y = rng.uniform(4_000_000, 4_500_000, n), rng.uniform(39_300_000, 39_700_000, n)
    for threads in (1, 2, 4):
        parts = np.array_split(np.arange(n), threads)
        with concurrent.futures.ThreadPoolExecutor(threads) as pool:
            def run():
                list(pool.map(lambda k: velmorin.plane_codes(500, x[k[0]:k[-1] + 1], y[k[0]:k[-1] + 1]), parts))
            t = best_of(3, run)
        print(f"plane_codes() on {threads} thread(s) at once, {n:,} points in all: {n / t / 1e6:.1f} M points/s")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(here, "..", "build", "bench"))
    parser.add_argument("--core", type=int, default=None, help="pin the one-core figures to this core")
    parser.add_argument("--points", type=int, default=10_000_000)
    parser.add_argument("--dask-points", type=int, default=40_000_000)
    parser.add_argument("--scale", type=int, default=5000)
    parser.add_argument("--no-dask", action="store_true", help="leave out the Dask figures")
    args = parser.parse_args()
    module_dir = os.path.join(args.build, "python")
    examples = os.path.join(here, "..", "python", "examples")
    sys.path.insert(0, module_dir)
    os.environ["PYTHONPATH"] = os.pathsep.join([module_dir, examples, os.environ.get("PYTHONPATH", "")])
    import velmorin

    print(f"velmorin {velmorin.__version__} from {velmorin.__file__}; {os.cpu_count()} cores")
    everything = os.sched_getaffinity(0)
    if args.core is not None:
        os.sched_setaffinity(0, {args.core})
        print(f"one-core figures pinned to core {args.core}")
    array_figures(velmorin, args.build, args.points, args.scale)
    scalar_figures(velmorin)
    plane_figures(velmorin, args.points)
    os.sched_setaffinity(0, everything)
    plane_thread_figures(velmorin, args.points)
    if not args.no_dask:
        dask_figures(examples, args.dask_points, 40, args.scale)


if __name__ == "__main__":
    main()
