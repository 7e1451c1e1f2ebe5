#!/usr/bin/python3
"""Figures of the Python module, in one run:

1. codes() over 10 M points on one core, and the rate of the C++ buffer
   encoder (the toolkit's SheetAt + WriteSheetCode on the same points, in
   units, into fixed-width slots) measured by bench/python_encoder_rate in
   the same run, with their ratio;
2. scalar code() per call from Python, beside a Python function of the same
   signature that does nothing;
3. the README's Dask recipe over 40 M points on a local cluster of 4 worker
   processes, against 1 worker: the speed-up.

Usage (from a Release build with -DVELMORIN_BENCH=ON):
    /usr/bin/python3 bench/python_bench.py --build build/bench [--core 2] [--points 10000000]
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


def array_figures(velmorin, build, n, scale):
    lon, lat = random_points(n, 1)
    velmorin.codes(scale, lon[:1000], lat[:1000])
    seconds = best_of(3, lambda: velmorin.codes(scale, lon, lat))
    seconds_str = best_of(3, lambda: velmorin.codes(scale, lon, lat, as_str=True))
    rate = n / seconds / 1e6
    print(f"codes(), {n:,} points at 1:{scale}: {rate:.1f} M points/s ({seconds * 1e9 / n:.1f} ns per point); "
          f"as_str=True {n / seconds_str / 1e6:.1f} M points/s")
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

    def run(workers):
        with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None) as cluster:
            with Client(cluster):
                def compute():
                    points = dd.from_map(make_partition, range(partitions))
                    sheets = dask_sheets.add_sheet_column(points, scale)["sheet"]
                    return sheets.count().compute()

                compute_small = dd.from_map(make_partition, range(workers)).map_partitions(len).compute()
                assert len(compute_small) == workers
                start = time.perf_counter()
                count = compute()
                return time.perf_counter() - start, count

    one, count1 = run(1)
    four, count4 = run(4)
    assert count1 == count4 == total
    print(f"Dask recipe, {total:,} points in {partitions} partitions: 1 worker {one:.2f} s "
          f"({total / one / 1e6:.1f} M points/s), 4 workers {four:.2f} s ({total / four / 1e6:.1f} M points/s): "
          f"speed-up {one / four:.2f}x")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(here, "..", "build", "bench"))
    parser.add_argument("--core", type=int, default=None, help="pin the one-core figures to this core")
    parser.add_argument("--points", type=int, default=10_000_000)
    parser.add_argument("--dask-points", type=int, default=40_000_000)
    parser.add_argument("--scale", type=int, default=5000)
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
    os.sched_setaffinity(0, everything)
    dask_figures(examples, args.dask_points, 40, args.scale)


if __name__ == "__main__":
    main()
