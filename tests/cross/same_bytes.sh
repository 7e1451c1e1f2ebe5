#!/usr/bin/env bash
# Runs two builds of velmorin-cli on the benchmark inputs and checks that
# they write the same bytes (stdout, result files, stderr and exit status):
#   same_bytes.sh LINUX_CLI OTHER_CLI FOLDER [RECORDS]
# OTHER_CLI is the Windows build through wine (tests/cross/). Inputs and
# outputs go to FOLDER. Prints one line per run and exits 1 on a difference.
set -euo pipefail

linux=$(realpath "$1")
other=$(realpath "$2")
work=$3
records=${4:-1000000}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

mkdir -p "$work"
cd "$work"
if [ ! -s points.txt ] || [ "$(wc -l < points.txt)" -ne "$records" ]; then
  /usr/bin/python3 "$here/benchmark_inputs.py" . "$records"
fi
# The range batch's input: the new-standard codes of the code batch's points
# (CR LF), as the Linux build gives them; the same points' CR LF text.
if [ ! -s range_batch.txt ] || [ range_batch.txt -ot code_batch.txt ]; then
  "$linux" batch-code code_batch.txt - | awk '$4 != "" { printf "%s\r\n", $4 }' > range_batch.txt
  sed 's/$/\r/' points.txt > points_crlf.txt
  head -n 20000 range_batch.txt > codes.txt
fi

failures=0
runs=0
# compare NAME STDIN ARGS...: both programs with stdin from STDIN ("pipe:FILE"
# for a pipe), stdout to NAME.linux / NAME.other.
compare() {
  local name=$1 input=$2; shift 2
  local side program status
  for side in linux other; do
    program=$linux
    [ "$side" = other ] && program=$other
    rm -f "$name.$side" "$name.$side.file"
    set +e
    if [ "${input#pipe:}" != "$input" ]; then
      cat "${input#pipe:}" | "$program" "$@" > "$name.$side" 2> "$name.$side.err"
    else
      "$program" "$@" < "$input" > "$name.$side" 2> "$name.$side.err"
    fi
    status=$?
    set -e
    echo "$status" > "$name.$side.status"
    if [ -f result.txt ]; then mv result.txt "$name.$side.file"; fi
  done
  runs=$((runs + 1))
  local what
  for what in "" .err .status .file; do
    if [ -e "$name.linux$what" ] || [ -e "$name.other$what" ]; then
      if ! cmp -s "$name.linux$what" "$name.other$what"; then
        echo "DIFFERENT: $name$what ($*)"
        failures=$((failures + 1))
        return
      fi
    fi
  done
  echo "same: $name ($(wc -c < "$name.linux") bytes out$( [ -e "$name.linux.file" ] && echo ", $(wc -c < "$name.linux.file") bytes in the result file"); $*)"
}

compare code_jobs1 points.txt code --scale 5000 --jobs 1
compare code_jobs0 points.txt code --scale 5000 --jobs 0
compare code_pipe_csv pipe:points.txt code --scale 5000 --jobs 4 --format csv
compare code_crlf_json points_crlf.txt code --scale 500 --format json
compare code_old_tsv points.txt code --scale 10000 --old --format tsv
compare batch_code_files /dev/null batch-code code_batch.txt result.txt
compare batch_code_jobs1 code_batch.txt batch-code - - --jobs 1
compare batch_code_old code_batch.txt batch-code - - --old
compare batch_range_files /dev/null batch-range range_batch.txt result.txt
compare batch_range_stdin range_batch.txt batch-range - -
compare range codes.txt range
compare range_json codes.txt range --format json
compare convert codes.txt convert
compare grid /dev/null grid --scale 50000 73 135 18 53
compare grid_csv /dev/null grid --scale 10000 116 117.5 39 40.5 --format csv
compare neighbours /dev/null neighbours J50B001001
compare neighbours_old /dev/null neighbours 'J-50-24-(1)'
compare parents /dev/null parents J50K03600217
compare refused pipe:codes.txt range not-a-code J50K03600217

echo "$((runs - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
