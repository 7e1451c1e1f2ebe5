"""The README's picture of clipped sheets: four neighbouring sheets of a
`velmorin-cli clip` folder side by side, as they lie on the map (north row
on top), each with its neatline drawn over it and its code below; pixels
outside the neatline (alpha 0) as a light checkerboard.

    /usr/bin/python3 docs/clip_picture.py out/ docs/clip_sheets.png [SHRINK]

The four are the 2 x 2 block of the index (out/sheets.gpkg) whose least
share of valid pixels is largest. SHRINK (default 3) divides each sheet's
size. Needs python3-gdal, python3-numpy and python3-pil.
"""
import os
import sys

import numpy as np
from osgeo import gdal, ogr, osr
from PIL import Image, ImageDraw, ImageFont

gdal.UseExceptions()

FONT = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"


def neatline(code_edges, crs, gt, shrink, steps=64):
    """The sheet's edges (degrees) in the file's pixels, divided by shrink."""
    west, east, south, north = code_edges
    degrees = osr.SpatialReference()
    degrees.ImportFromEPSG(4490)
    degrees.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    crs.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    to_crs = osr.CoordinateTransformation(degrees, crs)
    ring = []
    for k in range(steps):
        ring.append((west + (east - west) * k / steps, south))
    for k in range(steps):
        ring.append((east, south + (north - south) * k / steps))
    for k in range(steps):
        ring.append((east - (east - west) * k / steps, north))
    for k in range(steps):
        ring.append((west, north - (north - south) * k / steps))
    ring.append(ring[0])
    inverse = gdal.InvGeoTransform(gt)
    points = []
    for lon, lat in ring:
        x, y, _ = to_crs.TransformPoint(lon, lat)
        px, py = gdal.ApplyGeoTransform(inverse, x, y)
        points.append((px / shrink, py / shrink))
    return points


def main():
    folder, target = sys.argv[1], sys.argv[2]
    shrink = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    index = ogr.Open(os.path.join(folder, "sheets.gpkg"))
    rows = {}
    for feature in index.GetLayer("sheets"):
        west, east, south, north = feature.GetGeometryRef().GetEnvelope()
        rows[(round(west * 28800), round(south * 28800))] = (
            feature.GetField("code"), feature.GetField("location"), feature.GetField("valid"), (west, east, south, north))
    index = None
    # The 2 x 2 block with the largest least share.
    best = None
    for (w, s), (code, location, share, edges) in rows.items():
        width = round((edges[1] - edges[0]) * 28800)
        height = round((edges[3] - edges[2]) * 28800)
        block = [(w, s + height), (w + width, s + height), (w, s), (w + width, s)]  # NW NE SW SE
        if all(key in rows for key in block):
            least = min(rows[key][2] for key in block)
            if best is None or least > best[0]:
                best = (least, block)
    if best is None:
        sys.exit("no 2 x 2 block of sheets in " + folder)
    panels = []
    for key in best[1]:
        code, location, share, edges = rows[key]
        ds = gdal.Open(os.path.join(folder, location))
        w, h = ds.RasterXSize // shrink, ds.RasterYSize // shrink
        rgba = ds.ReadAsArray(buf_xsize=w, buf_ysize=h, resample_alg=gdal.GRIORA_Average)
        crs = ds.GetSpatialRef()
        gt = ds.GetGeoTransform()
        ds = None
        yy, xx = np.mgrid[0:h, 0:w]
        checker = np.where(((xx // 8) + (yy // 8)) % 2 == 0, 238, 250).astype(np.float32)
        alpha = rgba[3].astype(np.float32) / 255.0
        rgb = np.stack([rgba[b] * alpha + checker * (1 - alpha) for b in range(3)], axis=-1)
        image = Image.fromarray(rgb.astype(np.uint8), "RGB")
        draw = ImageDraw.Draw(image)
        draw.line(neatline(edges, crs, gt, shrink), fill=(220, 30, 30), width=2)
        panels.append((image, code, share))
    gap, label = 28, 34
    width = max(p[0].width for p in panels)
    height = max(p[0].height for p in panels)
    sheet = Image.new("RGB", (2 * width + 3 * gap, 2 * (height + label) + 3 * gap - label // 2), "white")
    draw = ImageDraw.Draw(sheet)
    font = ImageFont.truetype(FONT, 20) if os.path.exists(FONT) else ImageFont.load_default()
    for i, (image, code, share) in enumerate(panels):
        x = gap + (i % 2) * (width + gap)
        y = gap + (i // 2) * (height + label + gap)
        sheet.paste(image, (x, y))
        draw.text((x, y + image.height + 4), f"{code}   valid {share:.3f}", fill=(30, 30, 30), font=font)
    sheet.quantize(colors=96, dither=Image.Dither.NONE).save(target, optimize=True)


if __name__ == "__main__":
    main()
