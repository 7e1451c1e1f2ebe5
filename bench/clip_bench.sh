#!/usr/bin/env bash
# clip and split against the shell loops they replace, on a generated
# orthophoto and road layer, over the same sheets:
#   clip:  velmorin-cli clip --scale 2000 on one core and on every core,
#          against `gdalwarp -cutline sheets.gpkg -cwhere "code = '...'"
#          -crop_to_cutline` once per sheet (the same COG creation options,
#          an alpha band like clip's, the same GDAL cache);
#   split: velmorin-cli split --scale 2000 on one core and on every core,
#          against `ogr2ogr -clipsrc` once per sheet (the sheet index taken to
#          the layer's CRS beforehand, as such a loop needs).
# Usage: bash bench/clip_bench.sh [BUILD_DIR] [SIZE]
#   SIZE: the raster's width and height in pixels (0.5 m each, 3 bands, in
#   CGCS2000 / 3-degree Gauss-Kruger zone 39); default 6000, 20000 with
#   VELMORIN_BENCH_FULL=1. The work files go to a scratch folder under
#   TMPDIR (20000 needs about 4 GB), removed at the end.
# One-core runs are pinned to VELMORIN_BENCH_CORE (default 2).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$here/build/bench}" && pwd)
size=${2:-}
if [ -z "$size" ]; then
  if [ -n "${VELMORIN_BENCH_FULL:-}" ]; then size=20000; else size=6000; fi
fi
core=${VELMORIN_BENCH_CORE:-2}
cli=$build/cli/velmorin-cli
cache=512
co=(-co COMPRESS=DEFLATE -co BIGTIFF=IF_SAFER)
work=$(mktemp -d "${TMPDIR:-/tmp}/velmorin-clip-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
export GDAL_CACHEMAX=$cache

# Seconds and peak memory of a command: "12.34 s, 456 MB".
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" > /dev/null 2> "$work/stderr" || {
    cat "$work/stderr" >&2
    return 1
  }
  awk '{ printf "%.2f s, %d MB", $1, $2 / 1024 }' "$work/time"
}
seconds() { awk '{ print $1 }' "$work/time"; }

echo "# clip_bench: ${size} x ${size} pixels, $(nproc) cores, GDAL_CACHEMAX ${cache} MB, $(gdalinfo --version)"
/usr/bin/python3 - "$work" "$size" <<'EOF'
import sys
import numpy as np
from osgeo import gdal, ogr, osr
gdal.UseExceptions()
work, size = sys.argv[1], int(sys.argv[2])
crs = osr.SpatialReference(); crs.ImportFromEPSG(4527)
# An orthophoto: smooth fields with some texture, 0.5 m pixels, near 116.9 E 39.9 N.
ds = gdal.GetDriverByName("GTiff").Create(f"{work}/dom.tif", size, size, 3, gdal.GDT_Byte,
                                          ["TILED=YES", "COMPRESS=DEFLATE", "BIGTIFF=YES"])
ds.SetGeoTransform([39491448.0, 0.5, 0, 4418430.0, 0, -0.5]); ds.SetSpatialRef(crs)
rng = np.random.default_rng(1)
x = np.arange(size)
for y0 in range(0, size, 512):
    y = np.arange(y0, min(size, y0 + 512))[:, None]
    for b in range(3):
        field = 100 + 60 * np.sin(x / (300.0 + 40 * b)) * np.cos(y / 410.0)
        noise = rng.integers(0, 24, (len(y), size))
        ds.GetRasterBand(b + 1).WriteArray((field + noise).astype(np.uint8), 0, y0)
ds = None
# Roads: polylines of 40 vertices over the same area.
out = ogr.GetDriverByName("GPKG").CreateDataSource(f"{work}/roads.gpkg")
layer = out.CreateLayer("roads", crs, ogr.wkbLineString)
layer.CreateField(ogr.FieldDefn("name", ogr.OFTString)); layer.CreateField(ogr.FieldDefn("lanes", ogr.OFTInteger))
extent = size * 0.5
out.StartTransaction()
for i in range(max(2000, size)):
    line = ogr.Geometry(ogr.wkbLineString)
    px, py = 39491448.0 + rng.uniform(0, extent), 4418430.0 - rng.uniform(0, extent)
    for k in range(40):
        line.AddPoint_2D(px, py); px += rng.uniform(-60, 60); py += rng.uniform(-60, 60)
    feature = ogr.Feature(layer.GetLayerDefn()); feature.SetField("name", f"road {i}"); feature.SetField("lanes", i % 4 + 1)
    feature.SetGeometry(line); layer.CreateFeature(feature)
out.CommitTransaction()
out = None
EOF

echo "## clip --scale 2000"
mkdir "$work/one" "$work/all" "$work/loop"
echo "velmorin-cli clip, 1 core:      $(measure taskset -c "$core" "$cli" clip --scale 2000 --jobs 1 --cache $cache "$work/dom.tif" -o "$work/one")"
one=$(seconds)
echo "velmorin-cli clip, $(nproc) cores:     $(measure "$cli" clip --scale 2000 --cache $cache "$work/dom.tif" -o "$work/all")"
all=$(seconds)
codes=$(ogr2ogr -f CSV /vsistdout/ "$work/one/sheets.gpkg" -sql "SELECT code FROM sheets" | tail -n +2 | tr -d '"\r')
sheets=$(echo "$codes" | wc -w)
cat > "$work/loop.sh" <<EOF
for code in $(echo $codes); do
  gdalwarp -q -of COG ${co[*]} -dstalpha -cutline "$work/one/sheets.gpkg" -cl sheets -cwhere "code = '\$code'" \\
    -crop_to_cutline "$work/dom.tif" "$work/loop/\$code.tif"
done
EOF
echo "gdalwarp loop, 1 core:          $(measure taskset -c "$core" bash "$work/loop.sh")"
loop=$(seconds)
echo "sheets: $sheets; velmorin-cli / loop: 1 core $(awk -v a="$one" -v b="$loop" 'BEGIN { printf "%.2f", a / b }')x the time," \
     "every core $(awk -v a="$loop" -v b="$all" 'BEGIN { printf "%.1f", a / b }')x faster"
echo "bytes: velmorin-cli $(du -sb "$work/all" | cut -f1), loop $(du -sb "$work/loop" | cut -f1)"
rm -rf "$work/all" "$work/loop"

echo "## split --scale 2000"
mkdir "$work/split1" "$work/splitall" "$work/splitloop"
echo "velmorin-cli split, 1 core:     $(measure taskset -c "$core" "$cli" split --scale 2000 --jobs 1 "$work/roads.gpkg" -o "$work/split1")"
one=$(seconds)
# The loop's sheets: split's, their neatlines (corners only) in the layer's CRS.
ogr2ogr -t_srs EPSG:4527 "$work/sheets_4527.gpkg" "$work/split1/sheets.gpkg"
codes=$(ogr2ogr -f CSV /vsistdout/ "$work/split1/sheets.gpkg" -sql "SELECT code FROM sheets" | tail -n +2 | tr -d '"\r')
echo "velmorin-cli split, $(nproc) cores:    $(measure "$cli" split --scale 2000 "$work/roads.gpkg" -o "$work/splitall")"
all=$(seconds)
cat > "$work/split_loop.sh" <<EOF
for code in $(echo $codes); do
  ogr2ogr -f GPKG -nlt PROMOTE_TO_MULTI -clipsrc "$work/sheets_4527.gpkg" -clipsrclayer sheets \\
    -clipsrcwhere "code = '\$code'" "$work/splitloop/\$code.gpkg" "$work/roads.gpkg" roads
done
EOF
echo "ogr2ogr -clipsrc loop, 1 core:  $(measure taskset -c "$core" bash "$work/split_loop.sh")"
loop=$(seconds)
echo "sheets: $(echo "$codes" | wc -w), features: $(ogrinfo -so "$work/roads.gpkg" roads | sed -n 's/Feature Count: //p');" \
     "velmorin-cli / loop: 1 core" \
     "$(awk -v a="$one" -v b="$loop" 'BEGIN { printf "%.2f", a / b }')x the time," \
     "every core $(awk -v a="$loop" -v b="$all" 'BEGIN { printf "%.1f", a / b }')x faster"
