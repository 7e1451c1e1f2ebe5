#!/usr/bin/env bash
# Unpacks the Windows zip and checks what a user gets: one folder with
# velmorin-cli.exe, README.txt (UTF-8 with a byte order mark, CR LF, Chinese
# and English) and velmorin-cli.html (the help of every verb); the program
# from the zip runs and answers.
#   check_zip.sh ZIP FOLDER EMULATOR...
set -euo pipefail
zip=$1 work=$2
shift 2
rm -rf "$work"
mkdir -p "$work"
cd "$work"
cmake -E tar xf "$zip"
folder=$(basename "$zip" .zip)
failures=0
check() {
  if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}
check "one folder, three files" test "$(find . -type f | sort | tr '\n' ' ')" = \
  "./$folder/README.txt ./$folder/velmorin-cli.exe ./$folder/velmorin-cli.html "
check "README.txt starts with a byte order mark" test "$(head -c 3 "$folder/README.txt" | od -An -tx1 | tr -d ' ')" = efbbbf
check "README.txt has CR LF line ends only" test "$(tr -cd '\n' < "$folder/README.txt" | wc -c)" = "$(grep -c $'\r$' "$folder/README.txt")"
check "README.txt is in Chinese and English" grep -q "中文" "$folder/README.txt"
check "README.txt has English" grep -q "^English" "$folder/README.txt"
for verb in code range convert neighbours parents grid batch-code batch-range; do
  check "the help page has $verb" grep -q "<h2 id=\"$verb\">" "$folder/velmorin-cli.html"
done
code=$("$@" "$folder/velmorin-cli.exe" code --scale 10000 119.4532 49.43213)
check "the program answers" test "$code" = M50G062088
echo "$((12 - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
