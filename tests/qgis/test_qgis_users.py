"""What QGIS users expect of the plugin: layers loaded styled and named,
an output CRS with edges that stay on their meridians, SCALE by its
denominator in scripts, a consent before ten million sheets, Chinese texts
when QGIS speaks Chinese, "Cancelled" in every log, an integer n in a
Shapefile, and the panel saying which core computes."""

import ast
import glob
import os
import re
import xml.etree.ElementTree as ElementTree
import zipfile

import pytest

from qgis.core import (
    QgsCoordinateReferenceSystem,
    QgsProcessingException,
    QgsProject,
    QgsSettings,
    QgsVectorLayer,
)

from test_plugin import NEW, OLD, SCALE, CancelAt, memory_layer, reference
from test_robust import Log

from velmorin_sheets import sheets

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(os.path.dirname(os.path.dirname(HERE)), "qgis", "velmorin_sheets")
SMALL = "116,116.0625,40,40.041666666666664 [EPSG:4490]"  # four 1:5000 sheets


# --- styled, named layers ----------------------------------------------------

def loaded_layers(run_and_load, algorithm_id, parameters):
    """The layers a run loads into the project, as from the dialog."""
    before = set(QgsProject.instance().mapLayers())
    run_and_load(algorithm_id, parameters)
    return [layer for key, layer in QgsProject.instance().mapLayers().items() if key not in before]


@pytest.fixture
def run_and_load(qgis_app):
    import processing
    yield processing.runAndLoadResults
    QgsProject.instance().removeAllMapLayers()


@pytest.mark.parametrize("algorithm_id, name", [("velmorin:creategrid", "Sheet grid 1:5,000 new"),
                                                 ("velmorin:coverlayer", "Sheets of area 1:5,000 new")])
def test_loaded_layer_is_styled_and_named(run_and_load, algorithm_id, name):
    area = memory_layer("Polygon", "EPSG:4490", [], [("POLYGON((116.01 40.01, 116.05 40.01, 116.05 40.03, "
                                                      "116.01 40.01))", [])])
    area.setName("area")
    layers = loaded_layers(run_and_load, algorithm_id, {"EXTENT": SMALL, "INPUT": area, "SCALE": SCALE[5000],
                                                        "STANDARD": NEW, "OUTPUT": "memory:"})
    assert [layer.name() for layer in layers] == [name]
    layer = layers[0]
    symbol = layer.renderer().symbol()
    assert symbol.symbolLayer(0).brushStyle() == 0 or symbol.color().alpha() == 0  # no fill
    assert layer.labelsEnabled()
    labels = layer.labeling().settings()
    assert labels.fieldName == "code" and labels.scaleVisibility
    from velmorin_sheets.styles import LABEL_ZOOM
    assert labels.minimumScale == 5000 * LABEL_ZOOM and labels.maximumScale == 0


# --- the output CRS ------------------------------------------------------------

def test_grid_in_gauss_kruger_with_densified_edges(run):
    result = run("velmorin:creategrid", {"EXTENT": SMALL, "SCALE": SCALE[5000], "STANDARD": NEW,
                                         "OUTPUT_CRS": "EPSG:4527", "OUTPUT": "memory:"})
    layer = result["OUTPUT"]
    assert layer.crs().authid() == "EPSG:4527" and result["COUNT"] == 4
    back = QgsCoordinateReferenceSystem("EPSG:4490")
    from qgis.core import QgsCoordinateTransform
    to_degrees = QgsCoordinateTransform(layer.crs(), back, QgsProject.instance())
    for feature in layer.getFeatures():
        sheet = reference().sheet(feature["code"])
        ring = feature.geometry().asPolygon()[0]
        assert len(ring) == 4 * 16 + 1  # 16 segments along each edge
        for point in ring:
            lonlat = to_degrees.transform(point)
            # every vertex on the sheet's edge: a meridian or a parallel
            on_meridian = min(abs(lonlat.x() - sheet.west), abs(lonlat.x() - sheet.east)) < 1e-9
            on_parallel = min(abs(lonlat.y() - sheet.south), abs(lonlat.y() - sheet.north)) < 1e-9
            assert on_meridian or on_parallel
        # the fields keep the sheet's degrees
        assert (feature["west"], feature["north"]) == (sheet.west, sheet.north)
    # covered again from Gauss-Kruger, the same four sheets
    covered = run("velmorin:coverlayer", {"INPUT": layer, "SCALE": SCALE[5000], "STANDARD": NEW,
                                          "OUTPUT": "memory:"})["OUTPUT"]
    assert sorted(f["code"] for f in covered.getFeatures()) == sorted(f["code"] for f in layer.getFeatures())


# --- SCALE by its denominator ---------------------------------------------------

@pytest.mark.parametrize("scale", [5000, "5000", "1:5000", "1:5,000", SCALE[5000]])
def test_scale_by_denominator_or_index(run, scale):
    result = run("velmorin:creategrid", {"EXTENT": SMALL, "SCALE": scale, "STANDARD": NEW, "OUTPUT": "memory:"})
    assert result["COUNT"] == 4
    assert {f["scale"] for f in result["OUTPUT"].getFeatures()} == {5000}


@pytest.mark.parametrize("scale", [7000, 11, -1, "1:7000"])
def test_scale_that_is_none_is_refused(run, scale):
    with pytest.raises(QgsProcessingException):
        run("velmorin:creategrid", {"EXTENT": SMALL, "SCALE": scale, "STANDARD": NEW, "OUTPUT": "memory:"})


def test_scale_denominator_in_tag_and_cover(run):
    points = memory_layer("Point", "EPSG:4490", [], [("POINT(116.01 40.01)", [])])
    tagged = run("velmorin:addcodefield", {"INPUT": points, "SCALE": 10000, "STANDARD": OLD, "FIELD_NAME": "sheet",
                                           "OUTPUT": "memory:"})["OUTPUT"]
    assert [f["sheet"] for f in tagged.getFeatures()] == [reference().code(10000, 116.01, 40.01, old=True)]


# --- ten million sheets -----------------------------------------------------------

def test_more_than_ten_million_sheets_need_consent(run):
    """1:500 over 12° x 4° is 10,616,832 sheets: refused at once, with the
    count and what to tick; nothing written."""
    extent = "110,122,30,34 [EPSG:4490]"
    with pytest.raises(QgsProcessingException, match="10,616,832 sheets"):
        run("velmorin:creategrid", {"EXTENT": extent, "SCALE": 500, "STANDARD": NEW, "OUTPUT": "memory:"})
    # ticked, the run starts (cancelled at once here: only its start matters)
    feedback = CancelAt(0)
    feedback.cancel()
    result = run("velmorin:creategrid", {"EXTENT": extent, "SCALE": 500, "STANDARD": NEW, "LARGE": True,
                                         "OUTPUT": "memory:"}, feedback=feedback)
    assert result["COUNT"] == 0


@pytest.mark.parametrize("answer", [True, False])
def test_dialog_asks_before_ten_million_sheets(run, monkeypatch, answer):
    """From QGIS's window the run asks first; Yes lets it start, No
    refuses it."""
    from velmorin_sheets import algorithms
    asked = []
    monkeypatch.setattr(algorithms, "ask_to_write_large", lambda count: asked.append(count) or answer)
    parameters = {"EXTENT": "110,122,30,34 [EPSG:4490]", "SCALE": 500, "STANDARD": NEW, "OUTPUT": "memory:"}
    feedback = CancelAt(0)
    feedback.cancel()
    if answer:
        assert run("velmorin:creategrid", parameters, feedback=feedback)["COUNT"] == 0
    else:
        with pytest.raises(QgsProcessingException, match="10,616,832 sheets"):
            run("velmorin:creategrid", parameters, feedback=feedback)
    assert asked == [10616832]
    assert not algorithms._AGREED  # the consent went with the run


# --- Chinese when QGIS speaks Chinese --------------------------------------------

def translatable_texts():
    """Every text the plugin's sources hand to tr() or translatable()."""
    texts = set()
    for path in glob.glob(os.path.join(SOURCE, "*.py")):
        for node in ast.walk(ast.parse(open(path, encoding="utf-8").read())):
            if (isinstance(node, ast.Call) and isinstance(node.func, ast.Name) and
                    node.func.id in ("tr", "translatable") and node.args and
                    isinstance(node.args[0], ast.Constant) and isinstance(node.args[0].value, str)):
                texts.add(node.args[0].value)
    return texts


def test_every_text_has_its_chinese():
    tree = ElementTree.parse(os.path.join(SOURCE, "i18n", "velmorin_sheets_zh.ts"))
    translations = {}
    for message in tree.iter("message"):
        translation = message.find("translation")
        assert translation.get("type") not in ("unfinished", "obsolete"), message.findtext("source")
        translations[message.findtext("source")] = translation.text or ""
    texts = translatable_texts()
    assert len(texts) > 60
    assert sorted(texts - set(translations)) == []  # no text left in English
    assert sorted(set(translations) - texts) == []  # no translation of a text that is gone
    for source, chinese in translations.items():
        assert chinese and any("\u4e00" <= c <= "\u9fff" for c in chinese) or source in ("{} {} {}",), source
        # the same placeholders, in the same order
        assert re.findall(r"\{[^}]*\}", source) == re.findall(r"\{[^}]*\}", chinese), source


@pytest.fixture
def chinese_qgis(tmp_path):
    """QGIS set to Chinese (Settings › Options › General › Override system
    locale: 中文), with the build's .qm from the zip; English again after."""
    zipfile.ZipFile(os.environ["VELMORIN_PLUGIN_ZIP"]).extractall(tmp_path)
    settings = QgsSettings()
    saved = settings.value("locale/userLocale", ""), settings.value("locale/overrideFlag", False, type=bool)
    settings.setValue("locale/userLocale", "zh_CN")
    settings.setValue("locale/overrideFlag", True)
    yield str(tmp_path / "velmorin_sheets" / "i18n")
    settings.setValue("locale/userLocale", saved[0])
    settings.setValue("locale/overrideFlag", saved[1])
    sheets.install_translation("en")


def test_texts_follow_the_interface_language(run, chinese_qgis):
    from velmorin_sheets.algorithms import CreateSheetGrid, AddSheetCodeField
    assert sheets.interface_language() == "zh_CN"
    assert sheets.install_translation(folder=chinese_qgis) == "zh"
    grid = CreateSheetGrid()
    grid.initAlgorithm()
    assert grid.displayName() == "标准分幅" and AddSheetCodeField().displayName() == "添加图幅号"
    assert "图幅" in grid.shortHelpString() and "Makes" not in grid.shortHelpString()
    assert grid.parameterDefinition("SCALE").description() == "比例尺"
    log = Log()
    infos = []
    log.pushInfo = lambda text: infos.append(text)
    points = memory_layer("Point", "EPSG:4490", [], [("POINT(-5 40)", [])])
    run("velmorin:addcodefield", {"INPUT": points, "SCALE": 5000, "STANDARD": NEW, "FIELD_NAME": "sheet",
                                  "OUTPUT": "memory:"}, feedback=log)
    assert log.warnings and log.warnings[0].startswith("要素 "), log.warnings
    assert "分幅范围" in log.warnings[0], log.warnings  # the core's reason too
    assert any(line.startswith("图幅由") for line in infos), infos


REFUSALS = [
    lambda core: core.code(5000, -5, 40), lambda core: core.code(5000, 181, 40),
    lambda core: core.code(5000, 116, -1), lambda core: core.code(5000, 116, 89),
    lambda core: core.grid(5000, -10, -9, 40, 41), lambda core: core.grid(5000, 116, 117, 89, 90),
    lambda core: core.cover("POINT(116 -5)", 5000), lambda core: core.code(2000, 116, 40, old=True),
    lambda core: core.code(7000, 116, 40), lambda core: core.sheet("K49I575289").convert(),
    lambda core: core.cover("LINESTRING(116 40, 116 40)", 5000),
]


@pytest.mark.parametrize("refusal", REFUSALS)
def test_the_cores_reasons_are_translated(qgis_app, chinese_qgis, refusal):
    """Every common refusal of the core in use reads in Chinese."""
    sheets.install_translation(folder=chinese_qgis)
    with pytest.raises(ValueError) as error:
        refusal(sheets.module())
    translated = sheets.reason_text(error.value)
    assert translated != str(error.value) and any("\u4e00" <= c <= "\u9fff" for c in translated), translated


# --- Cancelled in every log -----------------------------------------------------------

@pytest.mark.parametrize("algorithm_id", ["velmorin:addcodefield", "velmorin:convertcodes"])
def test_cancel_is_logged(run, algorithm_id):
    layer = memory_layer("Point", "EPSG:4490", ["code"], [("POINT({} 40.5)".format(116 + i / 1000.0), ["K50H001001"])
                                                          for i in range(300)])
    feedback = CancelAt(10)
    log = []
    feedback.pushWarning = log.append
    run(algorithm_id, {"INPUT": layer, "SCALE": SCALE[5000], "STANDARD": NEW, "FIELD_NAME": "sheet", "FIELD": "code",
                       "OUTPUT_FIELD": "converted", "OUTPUT": "memory:"}, feedback=feedback)
    cancelled = [line for line in log if line.startswith("Cancelled")]
    assert len(cancelled) == 1 and "of 300 features" in cancelled[0], log


# --- n in a Shapefile ------------------------------------------------------------

def test_n_stays_an_integer_in_a_shapefile(run, tmp_path):
    path = str(tmp_path / "grid.shp")
    run("velmorin:creategrid", {"EXTENT": SMALL, "SCALE": 5000, "STANDARD": NEW, "OUTPUT": path})
    layer = QgsVectorLayer(path, "grid", "ogr")
    field = layer.fields().field("n")
    assert field.isNumeric() and field.typeName().startswith("Integer"), field.typeName()
    assert [f["n"] for f in layer.getFeatures()] == [1, 2, 3, 4]
    assert all(isinstance(f["n"], int) for f in layer.getFeatures())


# --- which core ----------------------------------------------------------------------

def test_panel_says_which_core(qgis_app):
    from qgis.gui import QgsMapCanvas
    from velmorin_sheets.cursor_dock import SheetUnderCursorDock
    canvas = QgsMapCanvas()
    dock = SheetUnderCursorDock(canvas)
    expected = "compiled module" if sheets.core_name() == "compiled" else "pure Python"
    assert dock.core_label.text() == "Core: " + expected
    assert dock.core_label.toolTip() == sheets.core_description()
    dock.unload()
