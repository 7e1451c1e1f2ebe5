"""How sheet layers look when a run loads them: the sheet outlines with no
fill over whatever lies beneath, each sheet labelled with its code, the
labels shown once the map is zoomed in far enough for them to fit."""

from qgis.core import (
    QgsFillSymbol,
    QgsPalLayerSettings,
    QgsSingleSymbolRenderer,
    QgsTextBufferSettings,
    QgsTextFormat,
    QgsUnitTypes,
    QgsVectorLayerSimpleLabeling,
)
from qgis.PyQt.QtGui import QColor, QFont

# Labels are shown from this many times the sheets' own scale inward: a
# 1:10,000 sheet's code at 1:120,000 and closer, where the sheet is about 4 cm
# wide on the screen.
LABEL_ZOOM = 12

OUTLINE = "178,34,34,255"
LABEL_COLOUR = QColor(120, 20, 20)


def label_settings(scale):
    """The code of each sheet at its centre, with a white halo, shown from
    1:(scale x LABEL_ZOOM) inward."""
    text = QgsTextFormat()
    text.setFont(QFont("Noto Sans CJK SC"))
    text.setSize(9)
    text.setSizeUnit(QgsUnitTypes.RenderPoints)
    text.setColor(LABEL_COLOUR)
    halo = QgsTextBufferSettings()
    halo.setEnabled(True)
    halo.setSize(0.8)
    halo.setColor(QColor(255, 255, 255, 220))
    text.setBuffer(halo)
    settings = QgsPalLayerSettings()
    settings.fieldName = "code"
    settings.isExpression = False
    settings.placement = QgsPalLayerSettings.OverPoint
    settings.setFormat(text)
    settings.scaleVisibility = True
    settings.minimumScale = float(scale * LABEL_ZOOM)  # the most zoomed-out scale with labels
    settings.maximumScale = 0.0  # no limit inward
    return settings


def style_sheet_layer(layer, scale):
    """Outlines without fill and labels by code (see label_settings)."""
    symbol = QgsFillSymbol.createSimple({"color": "0,0,0,0", "style": "no", "outline_color": OUTLINE,
                                         "outline_width": "0.35", "outline_width_unit": "MM"})
    layer.setRenderer(QgsSingleSymbolRenderer(symbol))
    layer.setLabeling(QgsVectorLayerSimpleLabeling(label_settings(scale)))
    layer.setLabelsEnabled(True)
    layer.triggerRepaint()
