#!/usr/bin/env bash
# Every benchmark once, one after the other, at the full sizes, so that their
# figures come from one run on one machine state:
#   cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DVELMORIN_BENCH=ON -DVELMORIN_TESTS=OFF
#   cmake --build build/bench -j
#   bash bench/run_all.sh [BUILD_DIR] > bench.log
# Single-threaded work is pinned to one core (VELMORIN_BENCH_CORE, default 2);
# the command line's every-core figures and the Dask recipe use every core.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$here/build/bench}" && pwd)
core=${VELMORIN_BENCH_CORE:-2}
export VELMORIN_BENCH_FULL=1 QT_QPA_PLATFORM=offscreen

echo "# $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, $(git -C "$here" rev-parse --short HEAD)"
for pinned in frame_bench sheet_bench batch_bench window_count_bench window_picture_bench gis_export_bench cover_bench shape_safety_bench; do
  echo "## $pinned"
  taskset -c "$core" "$build/bench/$pinned"
done
echo "## cli_bench"
"$build/bench/cli_bench"
echo "## python_bench.py"
/usr/bin/python3 "$here/bench/python_bench.py" --build "$build" --core "$core"
echo "## clip_bench.sh"
bash "$here/bench/clip_bench.sh" "$build"
