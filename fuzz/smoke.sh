#!/usr/bin/env bash
# Smoke run of every fuzz target: its seed corpus, then a bounded number of
# fuzzed inputs. Any crash, sanitizer report, leak or violated property fails
# the run. New inputs and crash files go to a scratch folder, never into the
# committed corpus.
#   usage: fuzz/smoke.sh BUILD_DIR [RUNS] [SECONDS]
set -uo pipefail

build=${1:?usage: fuzz/smoke.sh BUILD_DIR [RUNS] [SECONDS]}
runs=${2:-20000}
seconds=${3:-30}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# target:max_len (bytes of one input)
targets=(
  fuzz_dms_text:256
  fuzz_degree_text:256
  fuzz_new_code:128
  fuzz_old_code:128
  fuzz_encoders:32
  fuzz_enumeration:64
  fuzz_sheet:64
  fuzz_plane_sheet:64
  fuzz_code_batch:2048
  fuzz_range_batch:2048
  fuzz_file_io:1024
  fuzz_page_fields:300
)

passed=0
failed=0
for entry in "${targets[@]}"; do
  name=${entry%%:*}
  max_len=${entry##*:}
  exe=$build/fuzz/$name
  if [ ! -x "$exe" ]; then
    echo "FAIL $name: $exe is not built"
    failed=$((failed + 1))
    continue
  fi
  mkdir -p "$scratch/$name"
  log=$scratch/$name.log
  if "$exe" -runs="$runs" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$scratch/$name-" "$scratch/$name" "$here/corpus/$name" >"$log" 2>&1; then
    echo "ok   $name: $(grep -E '^Done [0-9]+ runs' "$log" | tail -1)"
    passed=$((passed + 1))
  else
    echo "FAIL $name:"
    tail -n 40 "$log"
    for crash in "$scratch/$name"-*; do
      [ -e "$crash" ] || continue
      echo "  input $(basename "$crash"): $(od -An -c "$crash" | head -4 | tr -s ' ')"
    done
    failed=$((failed + 1))
  fi
done

echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
