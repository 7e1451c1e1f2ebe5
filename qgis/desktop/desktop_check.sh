#!/usr/bin/env bash
# Starts QGIS under Xvfb with a fresh, empty profile, installs the plugin
# zip there with QGIS's own "Install from ZIP", runs its four algorithms,
# and saves a screenshot of a sheet grid labelled by code.
#   qgis/desktop/desktop_check.sh build/release/qgis/velmorin_sheets.zip OUT_DIR
# Writes OUT_DIR/desktop_check.json and OUT_DIR/qgis.png; exits non-zero
# when a step failed.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 PLUGIN_ZIP OUT_DIR" >&2
  exit 2
fi
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
zip=$(realpath "$1")
mkdir -p "$2"
out=$(realpath "$2")
profiles=$(mktemp -d)
rm -f "$out/desktop_check.json" "$out/qgis.png"

# A display of its own: Xvfb picks a free number and writes it to fd 3, so
# that checks running side by side never share a display (and a clipboard).
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$profiles/display" 2>"$out/xvfb.log" &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$profiles"' EXIT
for _ in $(seq 100); do
  [ -s "$profiles/display" ] && break
  sleep 0.1
done
if [ ! -s "$profiles/display" ]; then
  echo "Xvfb did not start; see $out/xvfb.log" >&2
  exit 1
fi

# the real X platform on that display, even when the caller asked Qt for offscreen
VELMORIN_SHEETS_CORE=python VELMORIN_EXPECTED_CORE=python QT_QPA_PLATFORM=xcb DISPLAY=:$(head -n1 "$profiles/display") VELMORIN_PLUGIN_ZIP=$zip VELMORIN_CHECK_OUT=$out \
  timeout 120 qgis --profiles-path "$profiles" --profile fresh --nologo --noversioncheck \
  --code "$here/desktop_check.py" >"$out/qgis.log" 2>&1 || true

/usr/bin/python3 - "$out/desktop_check.json" <<'PY'
import json, sys
try:
    report = json.load(open(sys.argv[1]))
except OSError:
    sys.exit("QGIS wrote no report; see qgis.log beside it")
print(json.dumps(report, indent=1, ensure_ascii=False))
wanted = ["installed", "algorithms", "shown", "screenshot", "located"]
failed = [name for name, ok in report.get("checks", {}).items() if not ok]
if failed:
    print("checks failed:", ", ".join(failed), file=sys.stderr)
sys.exit(1 if report["errors"] or failed or report["steps"] != wanted or not report.get("plugin_loaded") else 0)
PY
