"""The Processing algorithms of the Velmorin provider.

Each runs in Processing's background task, reports its progress and stops
at the next feature when the user cancels: what was written until then
stays in the output, and the log says how much. Every sheet comes from the
sheet core (see sheets.py); layers and extents in any CRS are transformed
to EPSG:4490 first, and every coordinate is read by the toolkit's rule.
Names, help and log lines are in QGIS's interface language (i18n/).
"""

import os
import re

from qgis.core import (
    QgsCoordinateTransform,
    QgsCsException,
    QgsFeature,
    QgsFeatureRequest,
    QgsFeatureSink,
    QgsField,
    QgsFields,
    QgsGeometry,
    QgsProcessing,
    QgsProcessingAlgorithm,
    QgsProcessingException,
    QgsProcessingFeatureSource,
    QgsProcessingLayerPostProcessorInterface,
    QgsProcessingOutputNumber,
    QgsProcessingParameterBoolean,
    QgsProcessingParameterCrs,
    QgsProcessingParameterDefinition,
    QgsProcessingParameterEnum,
    QgsProcessingParameterExtent,
    QgsProcessingParameterFeatureSink,
    QgsProcessingParameterFeatureSource,
    QgsProcessingParameterField,
    QgsProcessingParameterString,
    QgsWkbTypes,
    NULL,
)
from qgis.PyQt.QtCore import QVariant
from qgis.PyQt.QtGui import QIcon

from . import sheets, styles
from .sheets import scale_label, tr, translatable

ICON_PATH = os.path.join(os.path.dirname(__file__), "icon.svg")

# Features are handed to the sink in batches of this many.
BATCH = 1000

# At most this many invalid values are listed one by one in the log.
LISTED_ERRORS = 20

# More sheets than this are written only when the user says so: ten million
# sheets make a GeoPackage of about 4 GB and take a long while.
LARGE_OUTPUT = 10000000

# Points added along each edge of a sheet written in a projected CRS, so
# that its edges stay on their meridians and parallels.
EDGE_POINTS = 15


def _text(value):
    """A code as text, whether the module gives str or bytes."""
    return value.decode("ascii") if isinstance(value, bytes) else str(value)


# Features are read without Processing's validity check: the sheets read
# rings as they are (a ring that crosses itself by even-odd), and the check
# crashed QGIS 3.22 on an invalid polygon when run a second time from the
# Python console.
UNCHECKED = QgsProcessingFeatureSource.FlagSkipGeometryValidityChecks


def report_feature_error(feedback, listed, feature, shown, why):
    """One warning naming a feature that is skipped or gets NULL (the first
    LISTED_ERRORS of a run; report_more counts the rest). `shown` is the
    value or the geometry at fault."""
    if listed < LISTED_ERRORS:
        if isinstance(shown, QgsGeometry):
            shown = shown.asWkt(7)
            shown = shown if len(shown) <= 80 else shown[:79] + "…"
        feedback.pushWarning(tr("Feature {}: '{}': {}").format(feature.id(), shown, sheets.reason_text(why)))


def report_more(feedback, failed, what):
    if failed > LISTED_ERRORS:
        feedback.pushWarning(tr("… and {:,} more {}.").format(failed - LISTED_ERRORS, what))


# The styles of the layers a run loads into the project, kept until QGIS
# has applied them (Processing holds only a pointer).
_STYLES = {}


# The large runs the user agreed to in the dialog: (algorithm id, number of
# sheets, scale, old); a run takes its consent out.
_AGREED = set()


def ask_to_write_large(count):
    """Asks, in QGIS's window, whether to write `count` sheets; False where
    there is no window to ask in (qgis_process, a script's own
    QgsApplication) or off the main thread (a run already under way), where
    only the consent parameter counts."""
    from qgis.PyQt.QtCore import QThread
    from qgis.PyQt.QtWidgets import QApplication, QMessageBox
    try:
        from qgis.utils import iface
    except ImportError:
        return False
    application = QApplication.instance()
    if iface is None or application is None or QThread.currentThread() != application.thread():
        return False
    answer = QMessageBox.question(
        iface.mainWindow(), tr("Sheet grid"),
        tr("This writes {:,} sheets, about {:,} MB as GeoPackage, and takes a while. Write them?").format(
            count, count * 400 // 1000000),
        QMessageBox.Yes | QMessageBox.No, QMessageBox.No)
    return answer == QMessageBox.Yes


# The files a Shapefile is made of, besides its .shp.
SHAPEFILE_PARTS = (".shx", ".dbf", ".prj", ".cpg", ".qix", ".qmd")


def layer_files(path):
    """The files of a layer at `path` that writing one there replaces: a
    Shapefile's parts (either case) for any of them, else the file itself."""
    stem, extension = os.path.splitext(path)
    if extension.lower() not in (".shp",) + SHAPEFILE_PARTS:
        return [path]
    return [stem + e for part in (".shp",) + SHAPEFILE_PARTS for e in (part, part.upper())]


# Processing's destination for a table in a GeoPackage that is there
# already ("Save to GeoPackage…"): ogr:dbname='/x/a.gpkg' table="a" (geom).
_OGR_DESTINATION = re.compile(r"""^ogr:dbname='((?:[^'\\]|\\.)*)'(?:\s+table="((?:[^"\\]|\\.)*)")?""")


def _unescape(text):
    return re.sub(r"\\(.)", r"\1", text)


def destination_file(destination):
    """The file a Processing destination writes, and the table in it when
    the destination names one (None: the whole file is written)."""
    match = _OGR_DESTINATION.match(destination or "")
    if match:
        return _unescape(match.group(1)), _unescape(match.group(2)) if match.group(2) is not None else None
    return (destination or "").split("|")[0], None


def output_harms_input(destination, source):
    """The input's file that writing to `destination` would replace (the
    same file by any name: "./", a link, a hard link), or None. `source`
    is the layer's source ("/x/a.gpkg|layername=a"), `destination`
    Processing's ("/x/b.gpkg", or "ogr:dbname='/x/a.gpkg' table=\"b\"" for
    a table added to a GeoPackage, which harms the input only when it is
    the input's own table); a memory layer or a database has no file."""
    output, table = destination_file(destination)
    original = source.split("|")[0] if source else ""
    if not output or not original:
        return None
    if table is not None:
        named = re.search(r"\|layername=([^|]*)", source)
        if named is not None and named.group(1) != table:
            return None
    inputs = [name for name in layer_files(original) if os.path.exists(name)]
    for name in layer_files(output):
        if os.path.exists(name) and any(os.path.samefile(name, other) for other in inputs):
            return name
    return None


def discard_output(sink, destination):
    """Closes a sink whose run failed and removes the file it was writing
    (a half-written layer is worse than none): `destination` is the path
    Processing gave, or a memory layer's id, which has no file."""
    del sink
    path = destination.split("|")[0] if destination else ""
    if not path or not os.path.isfile(path):
        return
    stem, extension = os.path.splitext(path)
    parts = [path] + ([stem + e for e in SHAPEFILE_PARTS] if extension.lower() == ".shp" else []) + \
        ([path + "-wal", path + "-shm", path + "-journal"] if extension.lower() == ".gpkg" else [])
    for part in parts:
        try:
            os.remove(part)
        except FileNotFoundError:
            pass


def sheet_codes_of(to_sheets, scale, old, touching):
    """A function that gives the codes of the sheets of `scale` a geometry
    meets, in the grid's order, as (codes, None), or ([], the reason) when
    it has none: `to_sheets` takes the geometry to EPSG:4490 (see
    SheetAlgorithm.input_source)."""

    def codes_of(geometry):
        there, why = to_sheets(geometry)
        if there is None:
            return [], why
        try:
            codes = sheets.cover_codes(there, scale, old, touching)
        except (ValueError, TypeError) as error:
            return [], str(error)
        return codes, None if codes else tr("no sheet")

    return codes_of


class SheetLayerStyle(QgsProcessingLayerPostProcessorInterface):
    """Styles a sheet layer once Processing has loaded it: see styles.py."""

    def __init__(self, scale):
        super().__init__()
        self.scale = scale

    def postProcessLayer(self, layer, context, feedback):
        styles.style_sheet_layer(layer, self.scale)


class SheetAlgorithm(QgsProcessingAlgorithm):
    """What the algorithms share: names and help in QGIS's language, the
    scale and standard parameters, the input layer, the sheet sink and its
    style."""

    ID = ""
    NAME = ""
    HELP = ""
    TAGS = ()

    SCALE = "SCALE"
    STANDARD = "STANDARD"
    OUTPUT = "OUTPUT"
    OUTPUT_CRS = "OUTPUT_CRS"
    LARGE = "LARGE"
    INPUT = "INPUT"
    TOUCHING = "TOUCHING"

    def name(self):
        return self.ID

    def displayName(self):
        return tr(self.NAME)

    def tags(self):
        # searchable in either language, whatever QGIS's language is
        return [self.NAME, tr(self.NAME), "sheet", "map sheet", "sheet index", "图幅", "分幅", "图幅号",
                "接图表", "CGCS2000", "1:10000", "topographic"] + list(self.TAGS)

    def shortHelpString(self):
        return tr(self.HELP)

    def helpUrl(self):
        return "https://velmorin.example.org/qgis/#" + self.ID

    def icon(self):
        return QIcon(ICON_PATH)

    def createInstance(self):
        return type(self)()

    def add_scale_and_standard(self, default_scale=10000):
        self.addParameter(QgsProcessingParameterEnum(
            self.SCALE, tr("Scale"), options=[scale_label(s) for s in sheets.SCALES],
            defaultValue=sheets.SCALES.index(default_scale)))
        self.addParameter(QgsProcessingParameterEnum(
            self.STANDARD, tr("Standard"),
            options=[tr("new ({})").format(sheets.STANDARD_SAMPLES["new"]),
                     tr("old ({})").format(sheets.STANDARD_SAMPLES["old"])],
            defaultValue=0))

    def add_input_scale_and_touching(self):
        """The input layer of any geometry, the scale and standard, and
        whether sheets that only touch a feature count."""
        self.addParameter(QgsProcessingParameterFeatureSource(
            self.INPUT, tr("Input layer"), [QgsProcessing.TypeVectorAnyGeometry]))
        self.add_scale_and_standard()
        self.addParameter(QgsProcessingParameterBoolean(
            self.TOUCHING, tr("Include sheets that only touch"), defaultValue=False))

    def add_sheet_output(self, description):
        """The output CRS (optional, EPSG:4490 by default), the consent to
        write more than LARGE_OUTPUT sheets, and the sheet layer."""
        crs = QgsProcessingParameterCrs(self.OUTPUT_CRS, tr("Output CRS (sheet edges densified)"),
                                        defaultValue=sheets.SHEET_CRS_AUTHID, optional=True)
        self.addParameter(crs)
        large = QgsProcessingParameterBoolean(
            self.LARGE, tr("Write more than {:,} sheets").format(LARGE_OUTPUT), defaultValue=False)
        large.setFlags(large.flags() | QgsProcessingParameterDefinition.FlagAdvanced)
        self.addParameter(large)
        self.addParameter(QgsProcessingParameterFeatureSink(self.OUTPUT, description,
                                                            QgsProcessing.TypeVectorPolygon))

    def input_source(self, parameters, context):
        """The input layer and a function that gives a feature's geometry in
        EPSG:4490 as (geometry, None), or (None, the reason) when it cannot
        be transformed there."""
        source = self.parameterAsSource(parameters, self.INPUT, context)
        if source is None:
            raise QgsProcessingException(self.invalidSourceError(parameters, self.INPUT))
        transform = sheets.to_sheet_crs(source.sourceCrs(), context.transformContext())
        area = sheets.area_of_use(source.sourceCrs()) if transform is not None else None
        return source, lambda geometry: sheets.transformed(geometry, transform, area)

    def scale_of(self, parameters, context):
        """The scale's denominator: SCALE is the index of the list (as the
        dialog gives it) or, in scripts, the denominator itself (5000,
        "1:5000", "1:5,000")."""
        value = parameters.get(self.SCALE)
        denominator = sheets.scale_denominator(value)
        if denominator is not None:
            return denominator
        return sheets.SCALES[self.parameterAsEnum(parameters, self.SCALE, context)]

    def checkParameterValues(self, parameters, context):
        """Takes a scale's denominator as well as its index."""
        denominator = sheets.scale_denominator(parameters.get(self.SCALE)) if self.SCALE in parameters else None
        if denominator is not None:
            parameters = dict(parameters)
            parameters[self.SCALE] = sheets.SCALES.index(denominator)
        return super().checkParameterValues(parameters, context)

    def scale_and_standard(self, parameters, context, feedback=None):
        scale = self.scale_of(parameters, context)
        old = sheets.standard_is_old(self.parameterAsEnum(parameters, self.STANDARD, context))
        sheets.check_scale(scale, old)
        if feedback is not None:
            feedback.pushInfo(tr("Sheets computed by the {}.").format(sheets.core_description()))
        return scale, old

    def check_large(self, parameters, context, count, key=None, ask=False):
        """Refuses more than LARGE_OUTPUT sheets unless the user said so: the
        consent parameter, or (with `ask`, from the dialog) Yes to the
        question; `key` names the run the answer is for."""
        if count <= LARGE_OUTPUT or self.parameterAsBoolean(parameters, self.LARGE, context):
            return
        if key is not None and key in _AGREED:
            if not ask:
                _AGREED.discard(key)  # this run's consent, used
            return
        if ask and ask_to_write_large(count):
            _AGREED.add(key)
            return
        raise QgsProcessingException(
            tr("This makes {:,} sheets, about {:,} MB as GeoPackage; tick \"{}\" under Advanced "
               "parameters to write them, or choose a smaller extent or a smaller scale.")
            .format(count, count * 400 // 1000000, tr("Write more than {:,} sheets").format(LARGE_OUTPUT)))

    def refuse_output_over_input(self, parameters, context):
        """Refuses an output that would replace a file of the input layer
        (Processing would empty the input before reading it)."""
        if "INPUT" not in parameters or self.OUTPUT not in parameters:
            return
        layer = self.parameterAsVectorLayer(parameters, "INPUT", context)
        destination = self.parameterAsOutputLayer(parameters, self.OUTPUT, context)
        harmed = output_harms_input(destination, layer.source() if layer is not None else "")
        if harmed is not None:
            raise QgsProcessingException(
                tr("The output {} would replace {}, a file of the input layer; choose another file.").format(
                    destination.split("|")[0], harmed))

    def polygon_sink(self, parameters, context, fields, crs, name):
        """The polygon layer OUTPUT with `fields` in `crs`, named `name` in
        the project once it is loaded; refused where it would replace a
        file of the input layer."""
        self.refuse_output_over_input(parameters, context)
        sink, dest = self.parameterAsSink(parameters, self.OUTPUT, context, fields, QgsWkbTypes.Polygon, crs)
        if sink is None:
            raise QgsProcessingException(self.invalidSinkError(parameters, self.OUTPUT))
        if context.willLoadLayerOnCompletion(dest):
            details = context.layerToLoadOnCompletionDetails(dest)
            details.name = name
            details.forceName = True  # even where Processing names layers by their file
        return sink, dest

    def sheet_sink(self, parameters, context, scale, old, name):
        """The sheet layer, in the output CRS, named `name` ("Sheet grid
        1:5000 new") and styled once it is loaded; and the transform of
        sheets into its CRS (None for EPSG:4490)."""
        crs = self.parameterAsCrs(parameters, self.OUTPUT_CRS, context) if self.OUTPUT_CRS in parameters else None
        if crs is None or not crs.isValid():
            crs = sheets.sheet_crs()
        sink, dest = self.polygon_sink(parameters, context, sheets.sheet_fields(), crs, name)
        if context.willLoadLayerOnCompletion(dest):
            _STYLES[dest] = SheetLayerStyle(scale)
            context.layerToLoadOnCompletionDetails(dest).setPostProcessor(_STYLES[dest])
        transform = None
        if crs != sheets.sheet_crs():
            transform = QgsCoordinateTransform(sheets.sheet_crs(), crs, context.transformContext())
        return sink, dest, transform

    def layer_name(self, what, scale, old):
        """'Sheet grid 1:5000 new': what, the scale and the standard."""
        return tr("{} {} {}").format(what, scale_label(scale), tr("old") if old else tr("new"))

    def add_feature(self, sink, feature, parameters):
        """Adds one feature; a sink that refuses it ends the run."""
        if not sink.addFeature(feature, QgsFeatureSink.FastInsert):
            raise QgsProcessingException(self.writeFeatureError(sink, parameters, self.OUTPUT))

    def add_features(self, sink, features, parameters):
        if not sink.addFeatures(features, QgsFeatureSink.FastInsert):
            raise QgsProcessingException(self.writeFeatureError(sink, parameters, self.OUTPUT))

    def add_in_batches(self, sink, features, total, feedback, parameters, start=0.0, share=100.0):
        """Hands the features to the sink BATCH at a time and stops before a
        batch once the user cancels; progress runs from `start` over
        `share` percent of `total`. Returns how many were written."""
        batch = []
        written = 0
        for feature in features:
            batch.append(feature)
            if len(batch) == BATCH:
                if feedback.isCanceled():
                    return written
                self.add_features(sink, batch, parameters)
                written += len(batch)
                batch = []
                feedback.setProgress(start + share * written / max(total, 1))
        if batch and not feedback.isCanceled():
            self.add_features(sink, batch, parameters)
            written += len(batch)
        return written

    def write_sheets(self, sink, sheet_list, total, feedback, parameters, transform=None, start=0.0,
                     share=100.0):
        """Writes the sheets as features numbered from 1, in the sink's CRS
        (`transform` from EPSG:4490, edges densified); progress runs from
        `start` over `share` percent. Returns how many were written, fewer
        than `total` when cancelled; a sheet the transform cannot take is
        skipped with a warning."""
        failed = 0

        def features():
            nonlocal failed
            for n, sheet in enumerate(sheet_list, 1):
                geometry = sheets.sheet_geometry(sheet)
                if transform is not None:
                    geometry = geometry.densifyByCount(EDGE_POINTS)
                    try:
                        geometry.transform(transform)
                    except QgsCsException as error:
                        if failed < LISTED_ERRORS:
                            feedback.pushWarning(tr("Sheet {}: cannot be transformed to {}: {}").format(
                                sheet.code, transform.destinationCrs().authid(), str(error).splitlines()[-1]))
                        failed += 1
                        continue
                feature = QgsFeature()
                feature.setGeometry(geometry)
                feature.setAttributes(sheets.sheet_attributes(n, sheet))
                yield feature

        written = self.add_in_batches(sink, features(), total, feedback, parameters, start, share)
        report_more(feedback, failed, tr("sheets not transformed"))
        feedback.setProgress(start + share)
        return written

    @staticmethod
    def report_cancel(feedback, written, total, what=None):
        if feedback.isCanceled():
            feedback.pushWarning(tr("Cancelled: {:,} of {:,} {} written.").format(
                written, total, what or tr("sheets")))


class CreateSheetGrid(SheetAlgorithm):
    ID = "creategrid"
    NAME = translatable("Sheet grid")
    TAGS = ("grid", "fishnet", "index", "create sheet grid", "标准分幅", "创建标准分幅")
    HELP = translatable(
        "Makes a polygon layer of the map sheets of one scale that cover an extent: the sheets of China's "
        "national basic-scale series (1:1,000,000 to 1:500), coded in the new standard (K49H192097) or the "
        "old one (J-50-24-(1)). The sheets are ordered column by column from the west, each column from the "
        "south, and numbered in the field n.\n\n"
        "Extent: draw it on the map, take a layer's, or type it; any CRS. A side that lies on a sheet edge "
        "(within 1e-9°, about 0.1 mm, as QGIS's extent widget and reprojected layers leave it) adds no "
        "sheet beyond it.\n\n"
        "Output CRS: the sheets' own CRS, CGCS2000 (EPSG:4490), or any other, such as the Gauss-Krüger "
        "zone of your project (EPSG:4527 for zone 39): the sheet edges are then densified so that they "
        "follow their meridians and parallels.\n\n"
        "The layer comes labelled by sheet code, the labels shown when you zoom in. Fields: n, code, "
        "scale, standard (new/old), west, east, south, north (degrees) and west_dms … north_dms "
        "(degrees/minutes/seconds, 116/1/52.5). More than 10 million sheets are written only when you "
        "tick the box under Advanced parameters.")

    EXTENT = "EXTENT"
    COUNT = "COUNT"

    def initAlgorithm(self, config=None):
        self.addParameter(QgsProcessingParameterExtent(self.EXTENT, tr("Extent")))
        self.add_scale_and_standard()
        self.add_sheet_output(tr("Sheet grid"))
        self.addOutput(QgsProcessingOutputNumber(self.COUNT, tr("Number of sheets")))

    def grid_of(self, parameters, context, scale, old):
        extent = self.parameterAsExtent(parameters, self.EXTENT, context, sheets.sheet_crs())
        if extent.isNull():
            raise QgsProcessingException(tr("No extent given."))
        try:
            return extent, sheets.grid_of(scale, extent.xMinimum(), extent.xMaximum(), extent.yMinimum(),
                                          extent.yMaximum(), old)
        except (ValueError, TypeError) as error:
            raise QgsProcessingException(sheets.reason_text(error)) from error

    def checkParameterValues(self, parameters, context):
        ok, message = super().checkParameterValues(parameters, context)
        if ok:
            try:
                scale, old = self.scale_and_standard(parameters, context)
                count = len(self.grid_of(parameters, context, scale, old)[1])
                self.check_large(parameters, context, count, (self.ID, count, scale, old), ask=True)
            except QgsProcessingException as error:
                return False, str(error)
        return ok, message

    def processAlgorithm(self, parameters, context, feedback):
        scale, old = self.scale_and_standard(parameters, context, feedback)
        extent, grid = self.grid_of(parameters, context, scale, old)
        total = len(grid)
        self.check_large(parameters, context, total, (self.ID, total, scale, old))
        feedback.pushInfo(tr("{:,} sheets of {} from {:.9f}°, {:.9f}° to {:.9f}°, {:.9f}° (EPSG:4490).").format(
            total, scale_label(scale), extent.xMinimum(), extent.yMinimum(), extent.xMaximum(),
            extent.yMaximum()))
        sink, dest, transform = self.sheet_sink(parameters, context, scale, old,
                                                self.layer_name(tr("Sheet grid"), scale, old))
        written = self.write_sheets(sink, grid, total, feedback, parameters, transform)
        self.report_cancel(feedback, written, total)
        return {self.OUTPUT: dest, self.COUNT: written}


class SheetsCoveringLayer(SheetAlgorithm):
    ID = "coverlayer"
    NAME = translatable("Sheets of layer")
    TAGS = ("cover", "extract", "intersect", "sheets covering layer", "提取", "按范围提取图幅", "图层所在图幅")
    HELP = translatable(
        "Makes a polygon layer of the map sheets of one scale that the input layer's features meet, each "
        "sheet once, ordered as the sheet grid orders them: for a polygon the sheets it shares an area "
        "with, for a line the sheets it runs through, for a point the sheet it lies in (a point on a "
        "sheet's west or south edge belongs to that sheet). Tick \"Selected features only\" to take only "
        "the selection.\n\n"
        "Include sheets that only touch: also the sheets that share no more than an edge or a corner with "
        "a feature.\n\n"
        "The layer may be in any CRS; each vertex is transformed to CGCS2000 (EPSG:4490) and read as on a "
        "sheet edge when it lies within 1e-9° of it, so a boundary reprojected from a Gauss-Krüger zone "
        "gives the same sheets. A polygon whose rings cross themselves is taken as drawn (even-odd). A "
        "feature that cannot be transformed, or has no sheet, is skipped with a warning that names it. "
        "The output is styled and has the sheet grid's fields and output CRS.")

    COUNT = "COUNT"

    def initAlgorithm(self, config=None):
        self.add_input_scale_and_touching()
        self.add_sheet_output(tr("Sheets of layer"))
        self.addOutput(QgsProcessingOutputNumber(self.COUNT, tr("Number of sheets")))

    def processAlgorithm(self, parameters, context, feedback):
        scale, old = self.scale_and_standard(parameters, context, feedback)
        touching = self.parameterAsBoolean(parameters, self.TOUCHING, context)
        source, to_sheets = self.input_source(parameters, context)
        codes_of = sheet_codes_of(to_sheets, scale, old, touching)
        velmorin = sheets.module()
        total = max(source.featureCount(), 1)
        codes = {}  # insertion-ordered set
        skipped = 0
        failed = 0
        for i, feature in enumerate(source.getFeatures(QgsFeatureRequest().setNoAttributes(), UNCHECKED)):
            if feedback.isCanceled():
                break
            geometry = feature.geometry()
            if geometry.isNull() or geometry.isEmpty():
                skipped += 1
                continue
            found, why = codes_of(geometry)
            if why is not None:
                report_feature_error(feedback, failed, feature, feature.geometry(), why)
                failed += 1
            for code in found:
                codes.setdefault(code)
            feedback.setProgress(50.0 * (i + 1) / total)
        report_more(feedback, failed, tr("features skipped"))
        if skipped:
            feedback.pushWarning(tr("{:,} features without geometry were skipped.").format(skipped))
        name = self.layer_name(tr("Sheets of {}").format(source.sourceName() or tr("layer")), scale, old)
        if feedback.isCanceled():
            sink, dest, _ = self.sheet_sink(parameters, context, scale, old, name)
            feedback.pushWarning(tr("Cancelled before any sheet was written."))
            return {self.OUTPUT: dest, self.COUNT: 0}
        self.check_large(parameters, context, len(codes))
        covering = sorted((velmorin.sheet(code) for code in codes), key=lambda s: (s.west, s.south))
        feedback.pushInfo(tr("{:,} sheets of {} cover the layer.").format(len(covering), scale_label(scale)))
        sink, dest, transform = self.sheet_sink(parameters, context, scale, old, name)
        written = self.write_sheets(sink, covering, max(len(covering), 1), feedback, parameters, transform,
                                    50.0, 50.0)
        self.report_cancel(feedback, written, len(covering))
        return {self.OUTPUT: dest, self.COUNT: written}


class FeatureFieldAlgorithm(SheetAlgorithm):
    """An algorithm that copies the input layer and adds fields to it."""

    def new_fields_sink(self, parameters, context, source, names, lengths=None, flags=None):
        """A sink for the source's features with text fields added, each
        `lengths[i]` characters long (24 by default, room for any code);
        `flags` are the sink's QgsFeatureSink flags."""
        fields = QgsFields(source.fields())
        for name, length in zip(names, lengths or [24] * len(names)):
            if not name:
                raise QgsProcessingException(tr("A field name is empty."))
            if fields.lookupField(name) >= 0:
                raise QgsProcessingException(
                    tr("The layer already has a field named '{}'; choose another name.").format(name))
            fields.append(QgsField(name, QVariant.String, len=length))
        self.refuse_output_over_input(parameters, context)
        sink, dest = self.parameterAsSink(parameters, self.OUTPUT, context, fields, source.wkbType(),
                                          source.sourceCrs(),
                                          QgsFeatureSink.SinkFlags(flags) if flags else QgsFeatureSink.SinkFlags())
        if sink is None:
            raise QgsProcessingException(self.invalidSinkError(parameters, self.OUTPUT))
        return sink, dest


class CodeFieldAlgorithm(FeatureFieldAlgorithm):
    """Copies the input layer with a field of the sheets each feature meets:
    comma-joined in one field, or one copy of the feature per sheet."""

    FIELD_NAME = "FIELD_NAME"
    EXPLODE = "EXPLODE"
    TAGGED = "TAGGED"
    FAILED = "FAILED"

    # At most this many codes go into one feature's field.
    MAX_CODES = 1000
    # The longest text a Shapefile's field holds.
    SHAPEFILE_FIELD_BYTES = 254

    def add_code_field_parameters(self, output_description):
        """The field's name, one feature per sheet, the layer and the counts."""
        self.addParameter(QgsProcessingParameterString(
            self.FIELD_NAME, tr("Field name"), defaultValue="sheet"))
        self.addParameter(QgsProcessingParameterBoolean(
            self.EXPLODE, tr("One feature per sheet"), defaultValue=False))
        self.addParameter(QgsProcessingParameterFeatureSink(
            self.OUTPUT, output_description, QgsProcessing.TypeVectorAnyGeometry))
        self.addOutput(QgsProcessingOutputNumber(self.TAGGED, tr("Features with a code")))
        self.addOutput(QgsProcessingOutputNumber(self.FAILED, tr("Features without a code")))

    def write_code_field(self, parameters, context, feedback, source, codes_of, code_length, touching):
        """Writes the copy: `codes_of(geometry)` gives a feature's codes as
        (codes, None) or ([], the reason), each code at most `code_length`
        characters. Returns the algorithm's results."""
        explode = self.parameterAsBoolean(parameters, self.EXPLODE, context)
        name = self.parameterAsString(parameters, self.FIELD_NAME, context).strip()
        single_points = QgsWkbTypes.flatType(source.wkbType()) == QgsWkbTypes.Point
        # one code per feature has a known length; a list of codes has no
        # limit of its own, but a Shapefile's (dBase) field keeps 254 bytes
        # and GDAL would cut a longer list short
        destination = self.parameterAsOutputLayer(parameters, self.OUTPUT, context) or ""
        field_bytes = self.SHAPEFILE_FIELD_BYTES if destination.lower().endswith((".shp", ".dbf")) else None
        # copies of one feature must not keep its fid: a GeoPackage would
        # refuse the second
        sink, dest = self.new_fields_sink(parameters, context, source, [name],
                                          [code_length if explode or (single_points and not touching) else 0],
                                          QgsFeatureSink.RegeneratePrimaryKey if explode else None)
        try:
            tagged, failed, done = self.tag(sink, source, codes_of, explode, field_bytes, feedback, parameters)
        except QgsProcessingException:
            discard_output(sink, destination)
            raise
        report_more(feedback, failed, tr("features without a code"))
        self.report_cancel(feedback, done, source.featureCount(), tr("features"))
        return {self.OUTPUT: dest, self.TAGGED: tagged, self.FAILED: failed}

    def tag(self, sink, source, codes_of, explode, field_bytes, feedback, parameters):
        """Writes the tagged copies; returns how many features got a code,
        how many did not, and how many were read."""
        total = max(source.featureCount(), 1)
        tagged = failed = 0
        done = 0
        for i, feature in enumerate(source.getFeatures(QgsFeatureRequest(), UNCHECKED)):
            if feedback.isCanceled():
                break
            codes = []
            geometry = feature.geometry()
            if geometry.isNull() or geometry.isEmpty():
                report_feature_error(feedback, failed, feature, "", tr("no geometry"))
            else:
                codes, why = codes_of(geometry)
                if why is not None:
                    report_feature_error(feedback, failed, feature, geometry, why)
            if codes:
                tagged += 1
            else:
                failed += 1
            if explode:
                values = codes or [None]
            elif len(codes) > self.MAX_CODES:
                raise QgsProcessingException(
                    tr("Feature {} meets {:,} sheets, more than {:,}: tick \"{}\" instead.")
                    .format(feature.id(), len(codes), self.MAX_CODES, tr("One feature per sheet")))
            else:
                values = [",".join(codes) if codes else None]
                if field_bytes and values[0] and len(values[0]) > field_bytes:
                    raise QgsProcessingException(
                        tr("Feature {} meets {:,} sheets, more codes than a Shapefile field holds ({} bytes): "
                           "tick \"{}\" instead, or write another format.")
                        .format(feature.id(), len(codes), field_bytes, tr("One feature per sheet")))
            for value in values:
                out = QgsFeature(feature)
                out.setAttributes(feature.attributes() + [value])
                self.add_feature(sink, out, parameters)
            done = i + 1
            feedback.setProgress(100.0 * done / total)
        return tagged, failed, done


class AddSheetCodeField(CodeFieldAlgorithm):
    ID = "addcodefield"
    NAME = translatable("Add sheet codes")
    TAGS = ("tag", "attribute", "code", "add sheet code field", "标注", "添加图幅号字段", "添加图幅号")
    HELP = translatable(
        "Copies the input layer and adds a text field with the codes of the map sheets of the chosen scale "
        "that each feature meets: a point's own sheet (a point on a sheet's west or south edge belongs to "
        "that sheet), the sheets a line runs through or a polygon shares an area with, comma-separated in "
        "the sheet grid's order. Use it to find which sheet each survey point, road or parcel lies on, or "
        "to style and filter a layer by sheet (Categorized on the field; the expression "
        "\"sheet\" LIKE '%K50H188071%').\n\n"
        "Include sheets that only touch: also the sheets that share no more than an edge or a corner with "
        "a feature. One feature per sheet: a feature that meets several sheets is written once for each, "
        "with one code each.\n\n"
        "The layer may be in any CRS; coordinates within 1e-9° of a sheet edge are read as on it. A feature "
        "without geometry, one that cannot be transformed or one outside the series gets NULL, with a "
        "warning that names it; the run goes on. A feature that meets more than 1000 sheets (in a "
        "Shapefile: more codes than its 254-byte field holds) ends the run unless each sheet gets its own "
        "feature.")

    def initAlgorithm(self, config=None):
        self.add_input_scale_and_touching()
        self.add_code_field_parameters(tr("With sheet codes"))

    def processAlgorithm(self, parameters, context, feedback):
        scale, old = self.scale_and_standard(parameters, context, feedback)
        touching = self.parameterAsBoolean(parameters, self.TOUCHING, context)
        source, to_sheets = self.input_source(parameters, context)
        # one code fits 24 characters
        return self.write_code_field(parameters, context, feedback, source,
                                     sheet_codes_of(to_sheets, scale, old, touching), 24, touching)


class ConvertSheetCodes(FeatureFieldAlgorithm):
    ID = "convertcodes"
    NAME = translatable("Convert sheet codes")
    TAGS = ("convert", "old", "new", "转换", "新旧", "图幅号转换")
    HELP = translatable(
        "Reads a field of map sheet codes and adds a field with each sheet's code in the other standard: "
        "new codes (K49H192097) become old ones (J-50-24-(1)) and old codes new ones; a field may hold "
        "both, in upper or lower case. Blanks around a code are ignored.\n\n"
        "A value that is no sheet code, or a sheet the other standard does not have (the old standard has "
        "no 1:2000, 1:1000 or 1:500 sheets), gets NULL and the reason in the error field (leave its name "
        "empty to add no error field); the log lists them and the count of invalid codes is an output. "
        "Empty values stay NULL. The layer needs no geometry: a table of codes works too.")

    FIELD = "FIELD"
    OUTPUT_FIELD = "OUTPUT_FIELD"
    ERROR_FIELD = "ERROR_FIELD"
    CONVERTED = "CONVERTED"
    INVALID = "INVALID"

    def initAlgorithm(self, config=None):
        self.addParameter(QgsProcessingParameterFeatureSource(
            self.INPUT, tr("Input layer"), [QgsProcessing.TypeVector]))
        self.addParameter(QgsProcessingParameterField(
            self.FIELD, tr("Field of sheet codes"), parentLayerParameterName=self.INPUT,
            type=QgsProcessingParameterField.String))
        self.addParameter(QgsProcessingParameterString(
            self.OUTPUT_FIELD, tr("Converted code field"), defaultValue="converted"))
        self.addParameter(QgsProcessingParameterString(
            self.ERROR_FIELD, tr("Error field (empty: none)"), defaultValue="conv_error", optional=True))
        self.addParameter(QgsProcessingParameterFeatureSink(
            self.OUTPUT, tr("Converted"), QgsProcessing.TypeVector))
        self.addOutput(QgsProcessingOutputNumber(self.CONVERTED, tr("Converted codes")))
        self.addOutput(QgsProcessingOutputNumber(self.INVALID, tr("Invalid codes")))

    def processAlgorithm(self, parameters, context, feedback):
        source = self.parameterAsSource(parameters, self.INPUT, context)
        if source is None:
            raise QgsProcessingException(self.invalidSourceError(parameters, self.INPUT))
        field = self.parameterAsString(parameters, self.FIELD, context)
        index = source.fields().lookupField(field)
        if index < 0:
            raise QgsProcessingException(tr("The layer has no field named '{}'.").format(field))
        output_field = self.parameterAsString(parameters, self.OUTPUT_FIELD, context).strip()
        error_field = (self.parameterAsString(parameters, self.ERROR_FIELD, context) or "").strip()
        names = [output_field] + ([error_field] if error_field else [])
        # an error field holds the core's reason; 254 is a Shapefile's limit
        sink, dest = self.new_fields_sink(parameters, context, source, names, [24, 254])
        velmorin = sheets.module()
        feedback.pushInfo(tr("Sheets computed by the {}.").format(sheets.core_description()))
        total = max(source.featureCount(), 1)
        converted = invalid = 0
        done = 0
        for i, feature in enumerate(source.getFeatures(QgsFeatureRequest(), UNCHECKED)):
            if feedback.isCanceled():
                break
            value = feature.attribute(index)
            text = "" if value is None or value == NULL else str(value).strip()
            code = error = None
            if text:
                try:
                    code = _text(velmorin.sheet(text).convert().code)
                    converted += 1
                except ValueError as refusal:
                    error = str(refusal)
                    report_feature_error(feedback, invalid, feature, text, error)
                    invalid += 1
            out = QgsFeature(feature)
            out.setAttributes(feature.attributes() + [code] + ([error] if error_field else []))
            self.add_feature(sink, out, parameters)
            done = i + 1
            feedback.setProgress(100.0 * done / total)
        report_more(feedback, invalid, tr("invalid codes"))
        if invalid:
            feedback.pushWarning(tr("{:,} invalid codes.").format(invalid))
        self.report_cancel(feedback, done, source.featureCount(), tr("features"))
        return {self.OUTPUT: dest, self.CONVERTED: converted, self.INVALID: invalid}


ALGORITHMS = (CreateSheetGrid, SheetsCoveringLayer, AddSheetCodeField, ConvertSheetCodes)
