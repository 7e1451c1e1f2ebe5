"""The locator filter: a sheet code typed into QGIS's search bar zooms the
map to that sheet and flashes its outline.

"K49H192097" and "J-50-24-(1)" are found as they are typed (with or
without the filter's prefix "sheet"); a scale and a point in EPSG:4490
degrees finds the sheet that holds the point, in the new standard, or the
old one when "old" (or "旧") follows: "10000 119.4532 49.43213",
"1:10000 119.4532 49.43213", "1:10,000 …", "1万 …", "2.5万 …", with the
point as decimal degrees or d/m/s ("119/27/11.52 49/25/55.67"), each read
by the toolkit's rule.
"""

import re

from qgis.core import QgsLocatorFilter, QgsLocatorResult, QgsProcessingException
from qgis.PyQt.QtCore import QTimer

from . import sheets
from .sheets import scale_label, tr

OLD_WORDS = ("old", "旧", "旧标准")


def describe(sheet):
    """'1:5,000 new · 111/0/0 – 111/1/52.5 E, 40/0/0 – 40/1/15 N'."""
    return "{} {} · {} – {} E, {} – {} N".format(
        scale_label(int(sheet.scale)), tr(str(sheet.standard)), sheet.west_dms, sheet.east_dms,
        sheet.south_dms, sheet.north_dms)


def find_sheet(text):
    """The sheet a search text names, or None: a code, or a scale and a
    point ('10000 119.45 49.43', '1:10000 …', '1万 …', optionally followed
    by 'old')."""
    text = text.strip()
    if not text:
        return None
    velmorin = sheets.module()
    if re.fullmatch(r"[A-Za-z]-\S*|[A-Za-z][0-9A-Za-z]*", text):  # a code
        words = [text]
    else:
        # "1:10,000 …": the scale's thousands separators go; then blanks and
        # commas part the words
        grouped = re.match(r"(1[:：])?([0-9]{1,3}(?:,[0-9]{3})+)(?=\s)", text)
        if grouped:
            text = (grouped.group(1) or "") + grouped.group(2).replace(",", "") + text[grouped.end():]
        words = [w for w in re.split(r"[\s,，;；]+", text) if w]
    if len(words) in (3, 4) and (len(words) == 3 or words[3].lower() in OLD_WORDS):
        scale = sheets.scale_denominator(words[0] if not words[0].isdigit() else int(words[0]))
        if words[0].isdigit() and int(words[0]) < len(sheets.SCALES):
            scale = None
        if scale is None:
            return None
        try:
            return velmorin.sheet(sheets.code_at(scale, words[1], words[2], len(words) == 4))
        except (ValueError, TypeError):  # no point; a point outside the series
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
        return tr("Map sheets")

    def prefix(self):
        return "sheet"

    def priority(self):
        return QgsLocatorFilter.High

    def flags(self):
        return QgsLocatorFilter.FlagFast

    def fetchResults(self, string, context, feedback):
        try:
            sheet = find_sheet(string)
        except QgsProcessingException:  # no core at all: the locator shows nothing of it
            return
        if sheet is None or feedback.isCanceled():
            return
        result = QgsLocatorResult()
        result.filter = self
        result.displayString = str(sheet.code)
        # which core found it: the compiled module or the plugin's own
        result.description = "{} · {}".format(describe(sheet), tr("compiled core") if sheets.core_name() ==
                                              "compiled" else tr("pure-Python core"))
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
