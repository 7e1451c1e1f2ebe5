"""Run inside QGIS (qgis --code desktop_check.py) by desktop_check.sh:
installs velmorin_sheets.zip with QGIS's own "Install from ZIP", runs the
four algorithms in the running QGIS, loads a sheet grid written in
Gauss-Kruger zone 39 (EPSG:4527) as a run from the dialog loads it (styled
by the plugin, labelled by code), shows the "Sheet under cursor" panel,
saves a screenshot and quits. desktop_check.sh runs it on the plugin's
pure-Python core (VELMORIN_SHEETS_CORE=python), as on a QGIS without the
compiled module.

Environment: VELMORIN_PLUGIN_ZIP (the zip), VELMORIN_CHECK_OUT (a folder
for desktop_check.json, the screenshot qgis.png and the layers).
"""

import json
import os
import traceback

from qgis.core import (
    QgsApplication,
    QgsCoordinateReferenceSystem,
    QgsFeature,
    QgsFillSymbol,
    QgsGeometry,
    QgsPointXY,
    QgsProject,
    QgsSingleSymbolRenderer,
    QgsVectorLayer,
)
from qgis.PyQt.QtCore import QTimer
from qgis.PyQt.QtGui import QImage
from qgis.PyQt.QtWidgets import QDockWidget
from qgis.utils import iface, plugins

ZIP = os.environ["VELMORIN_PLUGIN_ZIP"]
OUT = os.environ["VELMORIN_CHECK_OUT"]
report = {"steps": [], "errors": []}


def finish():
    with open(os.path.join(OUT, "desktop_check.json"), "w") as stream:
        json.dump(report, stream, indent=1, ensure_ascii=False, default=lambda value: None)
    # QGIS's own way out: the project emptied (nothing to save), then
    # Project › Exit QGIS
    QgsProject.instance().clear()
    QTimer.singleShot(0, iface.actionExit().trigger)


def guarded(step):
    def run():
        try:
            step()
        except Exception:
            report["errors"].append(traceback.format_exc())
            finish()
    return run


def install():
    import pyplugin_installer
    pyplugin_installer.instance().installFromZipFile(ZIP)
    report["plugin_loaded"] = "velmorin_sheets" in plugins
    provider = QgsApplication.processingRegistry().providerById("velmorin")
    report["algorithms"] = sorted(a.id() for a in provider.algorithms()) if provider else []
    report["steps"].append("installed")
    QTimer.singleShot(500, guarded(open_dialogs))


# The provider's algorithms, each of which must open its dialog.
ALGORITHMS = sorted("velmorin:" + name for name in (
    "creategrid", "coverlayer", "addcodefield", "convertcodes", "cliprasterbysheets", "splitlayerbysheets",
    "planegrid", "planecover", "addplanenumbers"))


def open_dialogs():
    """Each algorithm's Processing dialog opens with its parameters."""
    import processing
    opened = []
    for algorithm_id in report["algorithms"]:
        dialog = processing.createAlgorithmDialog(algorithm_id)
        if dialog is not None:
            dialog.show()
            opened.append(algorithm_id)
            dialog.close()
            dialog.deleteLater()
    report["dialogs"] = opened
    QTimer.singleShot(200, guarded(run_algorithms))


def run_algorithms():
    import processing
    from velmorin_sheets import sheets
    report["module"] = sheets.module().__file__
    report["core"] = sheets.core_name()
    scale = sheets.SCALES.index(50000)
    grid_path = os.path.join(OUT, "grid.gpkg")
    # as the dialog runs it: the layer loaded, named and styled by the plugin
    processing.runAndLoadResults("velmorin:creategrid", {
        "EXTENT": "116.0,117.0,39.5,40.25 [EPSG:4490]", "SCALE": 50000, "STANDARD": 0,
        "OUTPUT_CRS": "EPSG:4527", "OUTPUT": grid_path})
    report["grid_count"] = len(list(QgsVectorLayer(grid_path, "grid", "ogr").getFeatures()))

    area = QgsVectorLayer("Polygon?crs=EPSG:4490", "area", "memory")
    feature = QgsFeature()
    feature.setGeometry(QgsGeometry.fromWkt(
        "POLYGON((116.28 39.62, 116.71 39.70, 116.80 40.05, 116.45 40.16, 116.22 39.93, 116.28 39.62))"))
    area.dataProvider().addFeatures([feature])
    velmorin = sheets.module()
    covering = None
    if hasattr(velmorin, "cover"):
        covering = processing.run("velmorin:coverlayer", {
            "INPUT": area, "SCALE": scale, "STANDARD": 0, "TOUCHING": False, "OUTPUT": "memory:"})
        report["cover_count"] = covering["COUNT"]
    else:
        report["skipped"] = ["cover: the module has no cover()"]

    points = QgsVectorLayer("Point?crs=EPSG:4490&field=name:string", "points", "memory")
    point = QgsFeature(points.fields())
    point.setGeometry(QgsGeometry.fromPointXY(QgsPointXY(116.391, 39.907)))
    point.setAttributes(["a"])
    points.dataProvider().addFeatures([point])
    tagged = processing.run("velmorin:addcodefield", {
        "INPUT": points, "SCALE": scale, "STANDARD": 1, "FIELD_NAME": "sheet", "OUTPUT": "memory:"})
    report["tagged"] = [f["sheet"] for f in tagged["OUTPUT"].getFeatures()]

    converted = processing.run("velmorin:convertcodes", {
        "INPUT": tagged["OUTPUT"], "FIELD": "sheet", "OUTPUT_FIELD": "new_code", "ERROR_FIELD": "",
        "OUTPUT": "memory:"})
    report["converted"] = [f["new_code"] for f in converted["OUTPUT"].getFeatures()]

    code = sheets.code_at(50000, 116.391, 39.907, True)
    report["checks"] = {
        "dialogs": report["dialogs"] == report["algorithms"] == ALGORITHMS,
        "grid": report["grid_count"] == len(velmorin.grid(50000, 116.0, 117.0, 39.5, 40.25)) == 20,
        "core": report["core"] == os.environ.get("VELMORIN_EXPECTED_CORE", report["core"]),
        "tag": report["tagged"] == [code],
        "convert": report["converted"] == [velmorin.sheet(code).convert().code],
    }
    if covering is not None:
        report["checks"]["cover"] = covering["COUNT"] == len(
            sheets.cover_codes(next(area.getFeatures()).geometry(), 50000, False, False))
    report["steps"].append("algorithms")
    show(grid_path, area, covering["OUTPUT"] if covering else None)


def show(grid_path, area, covering):
    project = QgsProject.instance()
    grids = [layer for layer in project.mapLayers().values() if layer.source().startswith(grid_path)]
    grid = grids[0]
    report["grid_layer"] = {"name": grid.name(), "crs": grid.crs().authid(), "labels": grid.labelsEnabled()}
    report["checks"]["styled"] = (grid.name() == "Sheet grid 1:50,000 new" and grid.crs().authid() == "EPSG:4527"
                                  and grid.labelsEnabled() and grid.labeling().settings().fieldName == "code")
    area.setName("Area · 范围")
    area.setRenderer(QgsSingleSymbolRenderer(QgsFillSymbol.createSimple(
        {"color": "210,60,44,60", "outline_color": "180,30,20,255", "outline_width": "0.6"})))
    layers = [area]
    if covering is not None:
        covering.setName("Sheets covering the area · 按范围提取图幅")
        covering.setRenderer(QgsSingleSymbolRenderer(QgsFillSymbol.createSimple(
            {"color": "250,200,110,110", "outline_style": "no"})))
        layers.append(covering)
    project.addMapLayers(layers)
    plugin = plugins["velmorin_sheets"]
    plugin.dock.show()
    plugin.dock.scale_box.setCurrentIndex(plugin.dock.scale_box.findData(50000))
    toolbox = iface.mainWindow().findChild(QDockWidget, "ProcessingToolbox")
    if toolbox is not None:
        toolbox.show()
        toolbox.raise_()
        search = toolbox.findChild(object, "searchBox")
        if search is not None:
            search.setText("velmorin")
    report["steps"].append("shown")
    QTimer.singleShot(500, guarded(lambda: frame(grid)))


def frame(grid):
    """Shows the grid in Gauss-Kruger zone 39 (EPSG:4527), where meridians
    converge."""
    QgsProject.instance().setCrs(QgsCoordinateReferenceSystem("EPSG:4527"))
    canvas = iface.mapCanvas()
    extent = canvas.mapSettings().layerExtentToOutputExtent(grid, grid.extent())
    extent.grow(extent.width() / 40)
    canvas.setExtent(extent)
    canvas.refresh()
    QTimer.singleShot(3000, guarded(hover))


def hover():
    from qgis.core import QgsCoordinateTransform
    canvas = iface.mapCanvas()
    to_canvas = QgsCoordinateTransform(QgsCoordinateReferenceSystem("EPSG:4490"),
                                       canvas.mapSettings().destinationCrs(), QgsProject.instance())
    canvas.xyCoordinates.emit(to_canvas.transform(QgsPointXY(116.6, 39.9)))
    report["panel_code"] = plugins["velmorin_sheets"].dock.code_label.text()
    report["checks"]["panel"] = report["panel_code"] == "J50E001011"
    canvas.waitWhileRendering()
    QTimer.singleShot(2000, guarded(snap))


def snap():
    iface.mapCanvas().waitWhileRendering()
    image = iface.mainWindow().grab().toImage()
    image = image.convertToFormat(QImage.Format_Indexed8)
    path = os.path.join(OUT, "qgis.png")
    report["screenshot"] = path if image.save(path, "PNG", 9) else None
    report["steps"].append("screenshot")
    locate()


def locate():
    """The locator filter QGIS registered finds a typed code and zooms the
    map to that sheet."""
    from qgis.core import QgsCoordinateTransform, QgsFeedback, QgsLocatorContext
    from velmorin_sheets import sheets
    locator_filter = plugins["velmorin_sheets"].locator
    found = []
    locator_filter.resultFetched.connect(found.append)
    locator_filter.fetchResults("K50E024009", QgsLocatorContext(), QgsFeedback())
    report["located"] = [result.displayString for result in found]
    locator_filter.triggerResult(found[0])
    canvas = iface.mapCanvas()
    to_canvas = QgsCoordinateTransform(sheets.sheet_crs(), canvas.mapSettings().destinationCrs(),
                                       QgsProject.instance())
    outline = to_canvas.transformBoundingBox(sheets.sheet_rectangle(sheets.module().sheet("K50E024009")))
    report["checks"]["locator"] = (report["located"] == ["K50E024009"] and canvas.extent().contains(outline)
                                   and canvas.extent().width() < 3 * outline.width())
    report["steps"].append("located")
    finish()


iface.mainWindow().resize(1280, 800)
QTimer.singleShot(1000, guarded(install))
