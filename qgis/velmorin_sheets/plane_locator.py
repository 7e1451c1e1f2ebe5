"""The locator filter of the plane sheets: a plane sheet's number typed into
QGIS's search bar zooms the map to that sheet, read in the project's CRS
(a plane one, such as the Gauss-Krueger zone EPSG:4527).

"500 4410.00-39512.50" or "1:500 4410.00-39512.50" names a square sheet by
its scale and south-west corner in km (x first); "… rect" a rectangular
one. A number alone is read at the scales its decimals fit ("20-60"
1:5000, "10.0-21.0" 1:2000 and 1:1000, "10.40-27.75" 1:500), and a basic
number carries its scale ("20-60-IV-III-II"). The numbers need the compiled
velmorin module; without it the filter finds nothing.
"""

import re

from qgis.core import QgsGeometry, QgsLocatorFilter, QgsLocatorResult, QgsPointXY, QgsRectangle
from qgis.PyQt.QtCore import QTimer

from . import sheets
from .sheets import scale_label, tr

RECT_WORDS = ("rect", "矩形")


def find_plane_sheets(text):
    """The plane sheets a search text names: a list of velmorin.PlaneSheet
    (several where a number fits more than one scale), empty for any other
    text or without the compiled module."""
    velmorin = sheets.module()
    if not hasattr(velmorin, "plane_sheet"):
        return []
    words = [w for w in re.split(r"\s+", text.strip()) if w]
    grid = "square"
    if words and words[-1].lower() in RECT_WORDS:
        grid = "rect"
        words = words[:-1]
    scales = None
    if len(words) == 2:
        scale = sheets.scale_denominator(words[0])
        if scale not in (5000, 2000, 1000, 500):
            return []
        scales = (scale,)
        words = words[1:]
    if len(words) != 1 or not re.fullmatch(r"-?[0-9.]+--?[0-9.]+(-(I|II|III|IV))*", words[0]):
        return []
    number = words[0]
    found = []
    if re.search(r"-(I|II|III|IV)$", number):
        try:
            sheet = velmorin.plane_sheet(number, numbering="basic")
            if scales is None or sheet.scale in scales:
                found.append(sheet)
        except ValueError:
            pass
        return found
    for scale in scales or (5000, 2000, 1000, 500):
        try:
            found.append(velmorin.plane_sheet(number, scale, grid=grid))
        except ValueError:
            continue
    return found


def describe_plane(sheet):
    """'1:500 square · x 4410000 – 4410250 m, y 39512500 – 39512750 m'."""
    def metres(value):  # to the millimetre, without trailing zeros
        return "{:.3f}".format(value).rstrip("0").rstrip(".")
    return "{} {} · x {} – {} m, y {} – {} m".format(
        scale_label(sheet.scale), tr("square") if sheet.grid == "square" else tr("rectangular"),
        metres(sheet.x_min), metres(sheet.x_max), metres(sheet.y_min), metres(sheet.y_max))


class PlaneSheetLocatorFilter(QgsLocatorFilter):
    """Finds plane sheets by number in the map's CRS; `canvas` is the map it
    zooms (None in tests)."""

    def __init__(self, canvas, parent=None):
        super().__init__(parent)
        self.canvas = canvas

    def clone(self):
        return PlaneSheetLocatorFilter(self.canvas)

    def name(self):
        return "velmorin_plane_sheets"

    def displayName(self):
        return tr("Plane map sheets")

    def prefix(self):
        return "plane"

    def priority(self):
        return QgsLocatorFilter.High

    def flags(self):
        return QgsLocatorFilter.FlagFast

    def fetchResults(self, string, context, feedback):
        for sheet in find_plane_sheets(string):
            if feedback.isCanceled():
                return
            result = QgsLocatorResult()
            result.filter = self
            result.displayString = sheet.basic if "-I" in string or "-V" in string else sheet.number
            result.description = describe_plane(sheet)
            result.userData = [sheet.x_min, sheet.y_min, sheet.x_max, sheet.y_max]
            result.score = 1.0
            self.resultFetched.emit(result)

    def triggerResult(self, result):
        x_min, y_min, x_max, y_max = result.userData
        zoom_to_plane_sheet(self.canvas, x_min, y_min, x_max, y_max)


def zoom_to_plane_sheet(canvas, x_min, y_min, x_max, y_max):
    """Shows the sheet (its edges in the map's plane CRS, easting across)
    with a margin of a tenth of its size and flashes its outline."""
    rectangle = QgsRectangle(y_min, x_min, y_max, x_max)
    outline = QgsGeometry.fromPolygonXY([[QgsPointXY(y_min, x_min), QgsPointXY(y_max, x_min),
                                          QgsPointXY(y_max, x_max), QgsPointXY(y_min, x_max),
                                          QgsPointXY(y_min, x_min)]])
    extent = QgsRectangle(rectangle)
    extent.grow(max(extent.width(), extent.height()) / 10.0)
    canvas.setExtent(extent)
    canvas.refresh()
    crs = canvas.mapSettings().destinationCrs()
    QTimer.singleShot(0, lambda: canvas.flashGeometries([outline], crs))
