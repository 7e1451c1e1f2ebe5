"""The plugin object QGIS loads: the Processing provider, the locator
filter and the "Sheet under cursor" panel."""

from qgis.core import QgsApplication
from qgis.PyQt.QtCore import Qt
from qgis.PyQt.QtGui import QIcon

from . import sheets
from .algorithms import ICON_PATH
from .cursor_dock import SheetUnderCursorDock
from .locator import SheetLocatorFilter
from .plane_locator import PlaneSheetLocatorFilter
from .provider import VelmorinProvider

MENU = "&Velmorin"


class VelmorinSheetsPlugin:

    def __init__(self, iface):
        self.iface = iface
        # the texts in QGIS's interface language, before anything shows them
        sheets.install_translation()
        self.provider = None
        self.locator = None
        self.plane_locator = None
        self.dock = None
        self.action = None

    def initProcessing(self):
        self.provider = VelmorinProvider()
        QgsApplication.processingRegistry().addProvider(self.provider)

    def initGui(self):
        self.initProcessing()
        canvas = self.iface.mapCanvas()
        self.locator = SheetLocatorFilter(canvas)
        self.iface.registerLocatorFilter(self.locator)
        self.plane_locator = PlaneSheetLocatorFilter(canvas)
        self.iface.registerLocatorFilter(self.plane_locator)
        self.dock = SheetUnderCursorDock(canvas, self.iface.mainWindow())
        self.iface.addDockWidget(Qt.RightDockWidgetArea, self.dock)
        self.dock.hide()
        self.action = self.dock.toggleViewAction()
        self.action.setIcon(QIcon(ICON_PATH))
        self.iface.addToolBarIcon(self.action)
        self.iface.addPluginToMenu(MENU, self.action)

    def unload(self):
        if self.action is not None:
            self.iface.removePluginMenu(MENU, self.action)
            self.iface.removeToolBarIcon(self.action)
        if self.dock is not None:
            self.dock.unload()
            self.iface.removeDockWidget(self.dock)
            self.dock.deleteLater()
        if self.locator is not None:
            self.iface.deregisterLocatorFilter(self.locator)
        if self.plane_locator is not None:
            self.iface.deregisterLocatorFilter(self.plane_locator)
        if self.provider is not None:
            QgsApplication.processingRegistry().removeProvider(self.provider)
