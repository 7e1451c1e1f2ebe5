#!/usr/bin/env bash
# Installs the Debian packages that scripts/debs.sh built into a fresh
# Debian 12 root (debootstrap, from the Debian mirror of apt's own sources),
# with `apt-get install ./*.deb` as a user would, and runs each face there
# once: velmorin-cli (a code, and a layer through velmorin-cli-layers), the
# Python module, the window under xvfb-run to its first paint (a screenshot),
# and headless QGIS listing the plugin's provider and running one of its
# algorithms. Then it purges the packages and checks that they left no file.
#
#   sudo bash scripts/install-test.sh [DEB_FOLDER]    (default build/debs)
#
# Needs root (debootstrap, chroot) and the network to Debian's mirror. The
# root, the log and the screenshot are in build/install-test/; the log's
# last line says whether every check passed.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
debs=$(realpath "${1:-$here/build/debs}")
work=$here/build/install-test
root=$work/root
log=$work/install-test.log

if [ "$(id -u)" -ne 0 ]; then
  echo "install-test.sh: run as root (debootstrap and chroot need it)" >&2
  exit 2
fi
shopt -s nullglob
packages=("$debs"/*.deb)
if [ ${#packages[@]} -eq 0 ]; then
  echo "install-test.sh: no packages in $debs; build them with: bash scripts/debs.sh" >&2
  exit 2
fi
command -v debootstrap >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends debootstrap

# The Debian mirror that apt here uses.
mirror=$(sed -n 's/^URIs:[[:space:]]*\([^[:space:]]*\/debian\)$/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n1)
if [ -z "$mirror" ]; then
  mirror=$(sed -n 's/^deb[[:space:]]\+\([^[:space:]]*\/debian\)[[:space:]]\+bookworm[[:space:]].*/\1/p' /etc/apt/sources.list 2>/dev/null | head -n1)
fi
mirror=${mirror:-http://deb.debian.org/debian}

unmount() {
  local m
  for m in dev/pts dev sys proc; do
    if mountpoint -q "$root/$m"; then umount -l "$root/$m"; fi
  done
}
trap unmount EXIT
unmount
rm -rf "$work"
mkdir -p "$work"
exec > >(tee "$log") 2>&1

failures=0
step() { echo; echo "== $*"; }
check() {  # description, command...
  local what=$1; shift
  if "$@"; then echo "PASS: $what"; else echo "FAIL: $what"; failures=$((failures + 1)); fi
}
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

step "a fresh Debian 12 root from $mirror"
start=$(date +%s)
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log" 2>&1 || {
  tail -n 30 "$work/debootstrap.log"; exit 1; }
cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb ${mirror%/debian}/debian-security bookworm-security main
EOF
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
echo "debootstrap took $(( $(date +%s) - start )) s"

step "apt-get install ./*.deb ($(cd "$debs" && ls ./*.deb | tr '\n' ' '))"
mkdir -p "$root/tmp/debs"
cp "${packages[@]}" "$root/tmp/debs/"
start=$(date +%s)
in_root apt-get update -q
# What a user's apt does (Recommends too); then the tools of the checks
# below, which the packages do not need: Xvfb, an X screenshot.
check "the packages install" in_root sh -c 'cd /tmp/debs && DEBIAN_FRONTEND=noninteractive apt-get install -y -q ./*.deb' \
  >"$work/apt-install.log" 2>&1
tail -n 3 "$work/apt-install.log"
in_root sh -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends xvfb xauth x11-apps x11-utils imagemagick' \
  >"$work/apt-tools.log" 2>&1
echo "installing took $(( $(date +%s) - start )) s"
in_root dpkg-query -W velmorin velmorin-cli python3-velmorin qgis-plugin-velmorin-sheets

step "velmorin-cli"
check "velmorin-cli --version" in_root velmorin-cli --version
code=$(in_root velmorin-cli code --scale 10000 119.4532 49.43213 || true)
echo "velmorin-cli code --scale 10000 119.4532 49.43213 -> $code"
check "velmorin-cli code gives M50G062088" test "$code" = M50G062088
codes=$(printf '114/33/45 39/22/30\r\n114/33/44.9,39/22/30\r\n' | in_root velmorin-cli code --scale 500 --format csv || true)
printf '%s\n' "$codes"
check "velmorin-cli code reads CRLF records from a pipe" test "$codes" = "$(printf 'longitude,latitude,code\r\n114/33/45,39/22/30,J50K03600217\r\n114/33/44.9,39/22/30,J50K03600216\r')"
check "velmorin-cli export (velmorin-cli-layers, GDAL) writes a GeoPackage" \
  in_root velmorin-cli export --scale 50000 116 117 39.5 40.5 -o /tmp/beijing_50k.gpkg
check "the GeoPackage is there" test -s "$root/tmp/beijing_50k.gpkg"
check "the man page is installed" test -f "$root/usr/share/man/man1/velmorin-cli.1.gz"
check "the bash completion completes the verbs" in_root bash -c \
  '. /usr/share/bash-completion/completions/velmorin-cli && COMP_WORDS=(velmorin-cli bat) COMP_CWORD=1 COMP_LINE="velmorin-cli bat" COMP_POINT=16 && "$(complete -p velmorin-cli | sed -n "s/.*-F \([^ ]*\) .*/\1/p")" velmorin-cli bat velmorin-cli && printf "%s\n" "${COMPREPLY[@]}" | grep -qx batch-code'

step "python3-velmorin"
py=$(in_root python3 -c 'import velmorin; print(velmorin.__file__); print(velmorin.code(500, "114/33/45", "39/22/30"))' || true)
printf '%s\n' "$py"
check "python3 -c 'import velmorin' from dist-packages" test "$(printf '%s\n' "$py" | head -n1)" \
  = "$(ls "$root"/usr/lib/python3/dist-packages/velmorin.*.so | sed "s|^$root||")"
check "velmorin.code gives J50K03600217" test "$(printf '%s\n' "$py" | tail -n1)" = J50K03600217
check "the stub is beside the module" test -f "$root/usr/lib/python3/dist-packages/velmorin.pyi"

step "velmorin, the window, under xvfb-run to its first paint"
cat >"$root/tmp/first-paint.sh" <<'EOF'
velmorin >/tmp/velmorin.log 2>&1 &
pid=$!
for _ in $(seq 200); do
  if xwininfo -root -tree | grep -q '"Velmorin"'; then break; fi
  sleep 0.1
done
xwininfo -root -tree | grep '"Velmorin"' || { echo "no window"; kill $pid; exit 1; }
sleep 1
import -window root /tmp/window.png
kill -TERM $pid
wait $pid
echo "velmorin ended with $? after SIGTERM"
EOF
check "the window opens and paints" in_root xvfb-run -a -s "-screen 0 1024x768x24" sh /tmp/first-paint.sh
cp "$root/tmp/window.png" "$work/window.png" 2>/dev/null || true
colours=$(in_root identify -format '%k' /tmp/window.png 2>/dev/null || echo 0)
echo "the screenshot ($work/window.png) has $colours colours"
check "the screenshot is not blank" test "$colours" -gt 8

step "qgis-plugin-velmorin-sheets, QGIS headless"
# qgis_process.bin: Debian's qgis_process wrapper hands it the option
# --noversioncheck of /etc/default/qgis, which it does not know.
qgis=(in_root env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/tmp qgis_process.bin)
"${qgis[@]}" plugins enable velmorin_sheets 2>&1 | tail -n 8
list=$("${qgis[@]}" list 2>/dev/null || true)
printf '%s\n' "$list" | sed -n '/^Velmorin/,/^$/p'
check "qgis_process lists the provider Velmorin" sh -c 'printf "%s\n" "$1" | grep -q "velmorin:creategrid"' _ "$list"
check "qgis_process runs velmorin:creategrid" "${qgis[@]}" run velmorin:creategrid -- \
  "EXTENT=116,117,39.5,40.25 [EPSG:4490]" SCALE=4 STANDARD=0 OUTPUT=/tmp/grid.gpkg
check "the grid layer is there" test -s "$root/tmp/grid.gpkg"
check "the plugin is byte-compiled" test -d "$root/usr/share/qgis/python/plugins/velmorin_sheets/__pycache__"

step "apt-get purge leaves no file behind"
in_root sh -c 'DEBIAN_FRONTEND=noninteractive apt-get purge -y -q velmorin velmorin-cli python3-velmorin qgis-plugin-velmorin-sheets' \
  >"$work/apt-purge.log" 2>&1
left=$(cd "$root" && ls -d usr/bin/velmorin* usr/libexec/velmorin-cli usr/lib/python3/dist-packages/velmorin* \
  usr/share/qgis/python/plugins/velmorin_sheets usr/share/applications/velmorin.desktop 2>/dev/null || true)
[ -z "$left" ] || echo "left: $left"
check "nothing of the packages is left" test -z "$left"

echo
if [ "$failures" -eq 0 ]; then
  echo "install-test.sh: every check passed"
else
  echo "install-test.sh: $failures check(s) failed"
  exit 1
fi
