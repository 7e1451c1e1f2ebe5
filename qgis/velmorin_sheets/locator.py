"""The locator filter: a sheet code typed into QGIS's search bar zooms the
map to that sheet and flashes its outline.

"K49H192097" and "J-50-24-(1)" are found as they are typed (with or
without the filter's prefix "sheet"); "10000 119.4532 49.43213" (scale,
longitude, latitude in EPSG:4490 degrees) finds the sheet that holds the
point, in the new standard, or the old one when "old" follows.
"""

from qgis.core import QgsLocatorFilter, QgsLocatorResult, QgsProcessingException
from qgis.PyQt.QtCore import QTimer

from . import sheets
from .sheets import scale_label


def describe(sheet):
    """'1:5,000 new · 111/0/0 – 111/1/52.5 E, 40/0/0 – 40/1/15 N'."""
    return "{} {} · {} – {} E, {} – {} N".format(
        scale_label(int(sheet.scale)), sheet.standard, sheet.west_dms, sheet.east_dms, sheet.south_dms,
        sheet.north_dms)


def find_sheet(text):
    """The sheet a search text names, or None: a code, or a scale and a
    point ('10000 119.45 49.43', optionally followed by 'old')."""
    text = text.strip()
    if not text:
        return None
    velmorin = sheets.module()
    words = text.replace(",", " ").split()
    if len(words) in (3, 4) and words[0].isdigit() and (len(words) == 3 or words[3].lower() == "old"):
        try:
            scale, lon, lat = int(words[0]), float(words[1]), float(words[2])
            return velmorin.sheet(sheets.code_at(scale, lon, lat, len(words) == 4))
        except (ValueError, TypeError):  # no point or scale; a scale past 64 bits
            return None
    try:
        return velmorin.sheet(text)
    except ValueError:
        return None


class SheetLocatorFilter(QgsLocatorFilter):
    """Finds sheets by code for the locator; `canvas` is the map it zooms."""

    def __init__(self, canvas, parent=None):
        super().__init__(parent)
        self.canvas = canvas

    def clone(self):
        return SheetLocatorFilter(self.canvas)

    def name(self):
        return "velmorin_sheets"

    def displayName(self):
        return sheets.both("Map sheets", "图幅")

    def prefix(self):
        return "sheet"

    def priority(self):
        return QgsLocatorFilter.High

    def flags(self):
        return QgsLocatorFilter.FlagFast

    def fetchResults(self, string, context, feedback):
        try:
            sheet = find_sheet(string)
        except QgsProcessingException:  # the module is missing: the locator shows nothing of it
            return
        if sheet is None or feedback.isCanceled():
            return
        result = QgsLocatorResult()
        result.filter = self
        result.displayString = str(sheet.code)
        result.description = describe(sheet)
        result.userData = str(sheet.code)
        result.score = 1.0
        self.resultFetched.emit(result)

    def triggerResult(self, result):
        zoom_to_sheet(self.canvas, sheets.module().sheet(result.userData))


def zoom_to_sheet(canvas, sheet):
    """Shows the sheet with a margin of a tenth of its size on each side
    and flashes its outline."""
    settings = canvas.mapSettings()
    outline = sheets.outline_in(sheet, settings.destinationCrs(), settings.transformContext())
    extent = outline.boundingBox()
    extent.grow(max(extent.width(), extent.height()) / 10.0)
    canvas.setExtent(extent)
    canvas.refresh()
    # flash once the canvas shows the new extent
    QTimer.singleShot(0, lambda: canvas.flashGeometries([outline], settings.destinationCrs()))
