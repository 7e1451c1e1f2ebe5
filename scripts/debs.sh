#!/usr/bin/env bash
# Builds the Debian 12 packages of Velmorin into build/debs/:
#   velmorin, velmorin-cli, python3-velmorin, qgis-plugin-velmorin-sheets
# (and their -dbgsym packages), then checks them with lintian.
#
#   bash scripts/debs.sh           the packages, without running the tests
#                                  (scripts/dev.sh test runs them)
#   bash scripts/debs.sh --check   the tests run inside the package build too
#
# It installs the build dependencies of debian/control first (with sudo when
# not run as root), copies the source (the files git knows of, committed or
# not, less the ignored ones) to build/debs/velmorin-VERSION/ and runs
# dpkg-buildpackage there, so that the checkout gets no debhelper leftovers
# and the packages land in build/debs/ (the debug symbols in
# build/debs/dbgsym/). Exits non-zero when lintian reports
# an error or a warning.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
jobs=$(nproc 2>/dev/null || echo 2)

check=0
case "${1:-}" in
  "") ;;
  --check) check=1 ;;
  *) echo "usage: scripts/debs.sh [--check]" >&2; exit 2 ;;
esac

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
profiles=""
options="parallel=$jobs"
if [ "$check" -eq 0 ]; then
  profiles="nocheck"
  options="$options nocheck"
fi

# debhelper, lintian and the build dependencies.
if ! dpkg -s dpkg-dev debhelper lintian >/dev/null 2>&1 || ! dpkg-checkbuilddeps ${profiles:+-P "$profiles"} >/dev/null 2>&1; then
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends dpkg-dev debhelper lintian
  DEBIAN_FRONTEND=noninteractive $sudo apt-get build-dep -y ${profiles:+-P "$profiles"} ./
fi

version=$(sed -n 's/^project(velmorin VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
out=build/debs
src=$out/velmorin-$version
rm -rf "$out"
mkdir -p "$src"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' file; do
    if [ -e "$file" ]; then printf '%s\0' "$file"; fi
  done | xargs -0 cp --parents -t "$src"
else
  tar -C . --exclude=./build --exclude=./.git -cf - . | tar -C "$src" -xf -
fi

# The build's long output goes to a log, shown in part when it fails.
log=build/debs.log
start=$(date +%s)
if ! (cd "$src" && DEB_BUILD_OPTIONS="$options" dpkg-buildpackage -us -uc -b ${profiles:+-P"$profiles"}) >"$log" 2>&1; then
  tail -n 60 "$log"
  echo "debs.sh: dpkg-buildpackage failed; its whole output is in $log" >&2
  exit 1
fi
echo "debs.sh: dpkg-buildpackage took $(( $(date +%s) - start )) s on $jobs cores (output in $log)"
rm -rf "$src"

# Errors and warnings fail; informational tags are shown but pass.
lintian --fail-on error,warning --display-info "$out"/*.changes
echo "debs.sh: lintian found no error and no warning"

# The debug symbols aside, so that build/debs/*.deb are the four packages.
mkdir -p "$out/dbgsym"
mv "$out"/*-dbgsym_*.deb "$out/dbgsym/"
ls -l "$out"/*.deb
