"""The panel "Sheet under cursor": the code and edges of the sheet of the
chosen scale and standard under the mouse, updated as it moves over the
map, whatever map tool is active; the sheet's outline follows the cursor.
"""

from qgis.core import QgsCsException, QgsPointXY, QgsProcessingException, QgsWkbTypes
from qgis.gui import QgsDockWidget, QgsRubberBand
from qgis.PyQt.QtCore import Qt
from qgis.PyQt.QtGui import QColor, QGuiApplication
from qgis.PyQt.QtWidgets import (
    QCheckBox,
    QComboBox,
    QFormLayout,
    QLabel,
    QPushButton,
    QWidget,
)

from . import sheets
from .locator import describe
from .sheets import scale_label, tr


class SheetUnderCursorDock(QgsDockWidget):

    def __init__(self, canvas, parent=None):
        super().__init__(tr("Sheet under cursor"), parent)
        self.setObjectName("VelmorinSheetUnderCursor")
        self.canvas = canvas
        self.current = None  # the sheet shown, or None
        self._to_sheets = None
        self._from_crs = None

        body = QWidget(self)
        form = QFormLayout(body)
        self.scale_box = QComboBox(body)
        self.scale_box.setObjectName("scale")
        for scale in sheets.SCALES:
            self.scale_box.addItem(scale_label(scale), scale)
        self.scale_box.setCurrentIndex(sheets.SCALES.index(10000))
        self.standard_box = QComboBox(body)
        self.standard_box.setObjectName("standard")
        self.standard_box.addItem(tr("new"), "new")
        self.standard_box.addItem(tr("old"), "old")
        self.code_label = QLabel(body)
        self.code_label.setObjectName("code")
        self.code_label.setTextInteractionFlags(Qt.TextSelectableByMouse)
        font = self.code_label.font()
        font.setPointSizeF(font.pointSizeF() * 1.4)
        font.setBold(True)
        self.code_label.setFont(font)
        self.edges_label = QLabel(body)
        self.edges_label.setObjectName("edges")
        self.edges_label.setWordWrap(True)
        self.outline_box = QCheckBox(tr("Outline the sheet"), body)
        self.outline_box.setChecked(True)
        self.copy_button = QPushButton(tr("Copy code"), body)
        form.addRow(tr("Scale"), self.scale_box)
        form.addRow(tr("Standard"), self.standard_box)
        form.addRow(tr("Code"), self.code_label)
        form.addRow(self.edges_label)
        form.addRow(self.outline_box)
        form.addRow(self.copy_button)
        # which core computes the sheets, and why (a compiled module that did
        # not load says what failed)
        self.core_label = QLabel(body)
        self.core_label.setObjectName("core")
        self.core_label.setWordWrap(True)
        self.core_label.setText(tr("Core: {}").format(
            tr("compiled module") if sheets.core_name() == "compiled" else tr("pure Python")))
        self.core_label.setToolTip(sheets.core_description())
        form.addRow(self.core_label)
        self.setWidget(body)

        self.band = QgsRubberBand(canvas, QgsWkbTypes.PolygonGeometry)
        self.band.setColor(QColor(220, 40, 40, 200))
        self.band.setFillColor(QColor(220, 40, 40, 30))
        self.band.setWidth(2)

        self.scale_box.currentIndexChanged.connect(self.forget)
        self.standard_box.currentIndexChanged.connect(self.forget)
        self.outline_box.toggled.connect(self.draw_outline)
        self.copy_button.clicked.connect(self.copy_code)
        canvas.xyCoordinates.connect(self.show_point)
        canvas.destinationCrsChanged.connect(self.forget)

    def scale(self):
        return self.scale_box.currentData()

    def old(self):
        return self.standard_box.currentData() == "old"

    def forget(self, *args):
        self._to_sheets = None
        self.current = None
        self.band.reset(QgsWkbTypes.PolygonGeometry)

    def show_point(self, point):
        """Shows the sheet that holds `point`, given in the canvas's CRS."""
        if not self.isVisible():
            return
        crs = self.canvas.mapSettings().destinationCrs()
        try:
            if self._to_sheets is None or self._from_crs != crs:
                self._from_crs = crs
                self._to_sheets = sheets.to_sheet_crs(crs, self.canvas.mapSettings().transformContext())
            lonlat = QgsPointXY(point) if self._to_sheets is None else self._to_sheets.transform(point)
            velmorin = sheets.module()
            code = sheets.code_at(self.scale(), lonlat.x(), lonlat.y(), self.old())
            if self.current is None or self.current.code != code:
                self.current = velmorin.sheet(code)
                self.code_label.setText(str(code))
                self.edges_label.setText(describe(self.current))
                self.draw_outline()
        except (ValueError, QgsCsException, QgsProcessingException) as error:
            # outside the series, a point the transform cannot take, no module
            self.current = None
            self.code_label.setText("—")
            self.edges_label.setText(sheets.reason_text(error))
            self.band.reset(QgsWkbTypes.PolygonGeometry)

    def draw_outline(self, *args):
        self.band.reset(QgsWkbTypes.PolygonGeometry)
        if self.current is None or not self.outline_box.isChecked():
            return
        settings = self.canvas.mapSettings()
        self.band.setToGeometry(sheets.outline_in(self.current, settings.destinationCrs(),
                                                  settings.transformContext()), None)

    def copy_code(self):
        if self.current is not None:
            QGuiApplication.clipboard().setText(str(self.current.code))

    def hideEvent(self, event):
        self.band.reset(QgsWkbTypes.PolygonGeometry)
        self.current = None
        super().hideEvent(event)

    def unload(self):
        self.canvas.xyCoordinates.disconnect(self.show_point)
        self.canvas.destinationCrsChanged.disconnect(self.forget)
        self.canvas.scene().removeItem(self.band)
