"""The Processing algorithms of the Velmorin provider.

Each runs in Processing's background task, reports its progress and stops
at the next feature when the user cancels: what was written until then
stays in the output. Every sheet comes from the sheet core (see
sheets.py); layers in any CRS are transformed to EPSG:4490 first.
"""

import os

from qgis.core import (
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
    QgsProcessingOutputNumber,
    QgsProcessingParameterBoolean,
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

from . import sheets
from .sheets import both, scale_label, tr

ICON_PATH = os.path.join(os.path.dirname(__file__), "icon.svg")

# Features are handed to the sink in batches of this many.
BATCH = 1000

# At most this many invalid values are listed one by one in the log.
LISTED_ERRORS = 20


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
        feedback.pushWarning(tr("Feature {}: '{}': {}").format(feature.id(), shown, why))


def report_more(feedback, failed, what):
    if failed > LISTED_ERRORS:
        feedback.pushWarning(tr("… and {:,} more {}.").format(failed - LISTED_ERRORS, what))


class SheetAlgorithm(QgsProcessingAlgorithm):
    """What the four algorithms share: bilingual names and help, the scale
    and standard parameters, the input layer and the sheet sink."""

    ID = ""
    ENGLISH = ""
    CHINESE = ""
    HELP_EN = ""
    HELP_ZH = ""
    TAGS = ()

    SCALE = "SCALE"
    STANDARD = "STANDARD"
    OUTPUT = "OUTPUT"
    INPUT = "INPUT"
    TOUCHING = "TOUCHING"

    def name(self):
        return self.ID

    def displayName(self):
        return both(self.ENGLISH, self.CHINESE)

    def tags(self):
        return [self.ENGLISH, self.CHINESE, "sheet", "map sheet", "图幅", "分幅", "图幅号", "CGCS2000",
                "1:10000", "topographic"] + list(self.TAGS)

    def shortHelpString(self):
        if sheets.chinese_first():
            return self.HELP_ZH + "\n\n" + self.HELP_EN
        return self.HELP_EN + "\n\n" + self.HELP_ZH

    def icon(self):
        return QIcon(ICON_PATH)

    def createInstance(self):
        return type(self)()

    def add_scale_and_standard(self, default_scale=10000):
        self.addParameter(QgsProcessingParameterEnum(
            self.SCALE, both("Scale", "比例尺"), options=[scale_label(s) for s in sheets.SCALES],
            defaultValue=sheets.SCALES.index(default_scale)))
        self.addParameter(QgsProcessingParameterEnum(
            self.STANDARD, both("Standard", "分幅标准"),
            options=[both("new ({})".format(sheets.STANDARD_SAMPLES["new"]), "新标准"),
                     both("old ({})".format(sheets.STANDARD_SAMPLES["old"]), "旧标准")],
            defaultValue=0))

    def add_input_scale_and_touching(self):
        """The input layer of any geometry, the scale and standard, and
        whether sheets that only touch a feature count."""
        self.addParameter(QgsProcessingParameterFeatureSource(
            self.INPUT, both("Input layer", "输入图层"), [QgsProcessing.TypeVectorAnyGeometry]))
        self.add_scale_and_standard()
        self.addParameter(QgsProcessingParameterBoolean(
            self.TOUCHING, both("Include sheets that only touch", "包括仅相接的图幅"), defaultValue=False))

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

    def scale_and_standard(self, parameters, context):
        scale = sheets.SCALES[self.parameterAsEnum(parameters, self.SCALE, context)]
        old = sheets.standard_is_old(self.parameterAsEnum(parameters, self.STANDARD, context))
        sheets.check_scale(scale, old)
        return scale, old

    def sheet_sink(self, parameters, context):
        sink, dest = self.parameterAsSink(parameters, self.OUTPUT, context, sheets.sheet_fields(),
                                          QgsWkbTypes.Polygon, sheets.sheet_crs())
        if sink is None:
            raise QgsProcessingException(self.invalidSinkError(parameters, self.OUTPUT))
        return sink, dest

    def add_feature(self, sink, feature, parameters):
        """Adds one feature; a sink that refuses it ends the run."""
        if not sink.addFeature(feature, QgsFeatureSink.FastInsert):
            raise QgsProcessingException(self.writeFeatureError(sink, parameters, self.OUTPUT))

    def add_features(self, sink, features, parameters):
        if not sink.addFeatures(features, QgsFeatureSink.FastInsert):
            raise QgsProcessingException(self.writeFeatureError(sink, parameters, self.OUTPUT))

    def write_sheets(self, sink, sheet_list, total, feedback, parameters, start=0.0, share=100.0):
        """Writes the sheets as features numbered from 1; progress runs from
        `start` over `share` percent. Returns how many were written, fewer
        than `total` when cancelled."""
        batch = []
        written = 0
        for n, sheet in enumerate(sheet_list, 1):
            feature = QgsFeature()
            feature.setGeometry(sheets.sheet_geometry(sheet))
            feature.setAttributes(sheets.sheet_attributes(n, sheet))
            batch.append(feature)
            if len(batch) == BATCH:
                if feedback.isCanceled():
                    return written
                self.add_features(sink, batch, parameters)
                written += len(batch)
                batch = []
                feedback.setProgress(start + share * written / total)
        if batch and not feedback.isCanceled():
            self.add_features(sink, batch, parameters)
            written += len(batch)
        feedback.setProgress(start + share)
        return written

    @staticmethod
    def report_cancel(feedback, written, total):
        if feedback.isCanceled():
            feedback.pushWarning(tr("Cancelled: {:,} of {:,} sheets written.").format(written, total))


class CreateSheetGrid(SheetAlgorithm):
    ID = "creategrid"
    ENGLISH = "Create sheet grid"
    CHINESE = "创建标准分幅"
    TAGS = ("grid", "fishnet", "index", "标准分幅")
    HELP_EN = (
        "Makes a polygon layer of every map sheet of one scale that the extent touches, in the new standard "
        "(K49H192097) or the old one (J-50-24-(1)): the sheets that the window's frame count lists for the "
        "same box, in the same order (west to east, south to north within each column).\n\n"
        "The extent may be in any CRS; it is transformed to CGCS2000 (EPSG:4490), the sheets' own CRS, and "
        "the layer is written in EPSG:4490. An east or north side that lies exactly on a sheet edge does not "
        "pull in the sheet beyond it.\n\n"
        "Fields: n (running number), code, scale, standard (new/old), west, east, south, north (decimal "
        "degrees) and west_dms … north_dms (degrees/minutes/seconds, as \"116/1/52.5\").")
    HELP_ZH = (
        "生成范围内指定比例尺的全部标准图幅（新标准如 K49H192097，旧标准如 J-50-24-(1)）的面图层，"
        "与计算器“计算图幅数”所列图幅及其顺序相同（自西向东，每列自南向北）。\n\n"
        "范围可为任意坐标系，先转换到 CGCS2000（EPSG:4490），输出图层为 EPSG:4490。"
        "范围的东边或北边正好落在图幅边线上时，不包括其外侧的图幅。\n\n"
        "字段：n（序号）、code（图幅号）、scale（比例尺）、standard（new/old）、west、east、south、north"
        "（十进制度）及 west_dms … north_dms（度/分/秒）。")

    EXTENT = "EXTENT"
    COUNT = "COUNT"

    def initAlgorithm(self, config=None):
        self.addParameter(QgsProcessingParameterExtent(self.EXTENT, both("Extent", "范围")))
        self.add_scale_and_standard()
        self.addParameter(QgsProcessingParameterFeatureSink(
            self.OUTPUT, both("Sheet grid", "标准分幅"), QgsProcessing.TypeVectorPolygon))
        self.addOutput(QgsProcessingOutputNumber(self.COUNT, both("Number of sheets", "图幅数")))

    def processAlgorithm(self, parameters, context, feedback):
        scale, old = self.scale_and_standard(parameters, context)
        extent = self.parameterAsExtent(parameters, self.EXTENT, context, sheets.sheet_crs())
        if extent.isNull():
            raise QgsProcessingException(tr("No extent given."))
        try:
            grid = sheets.grid_of(scale, extent.xMinimum(), extent.xMaximum(), extent.yMinimum(),
                                  extent.yMaximum(), old)
        except (ValueError, TypeError) as error:
            raise QgsProcessingException(str(error)) from error
        total = len(grid)
        if total == 0:
            feedback.pushWarning(tr("No sheets: the extent lies outside the series."))
        feedback.pushInfo(tr("{:,} sheets of {} from {:.6f}°, {:.6f}° to {:.6f}°, {:.6f}° (EPSG:4490)").format(
            total, scale_label(scale), extent.xMinimum(), extent.yMinimum(), extent.xMaximum(),
            extent.yMaximum()))
        sink, dest = self.sheet_sink(parameters, context)
        written = self.write_sheets(sink, grid, total, feedback, parameters)
        self.report_cancel(feedback, written, total)
        return {self.OUTPUT: dest, self.COUNT: written}


class SheetsCoveringLayer(SheetAlgorithm):
    ID = "coverlayer"
    ENGLISH = "Sheets covering layer"
    CHINESE = "按范围提取图幅"
    TAGS = ("cover", "extract", "intersect", "提取")
    HELP_EN = (
        "Makes a polygon layer of the map sheets of one scale that the input layer's features cover: the "
        "sheets whose inside a polygon, a line or a point reaches, each sheet once, ordered as the sheet grid "
        "orders them. Tick \"Selected features only\" at the input to cover only the selection.\n\n"
        "With \"Include sheets that only touch\" a sheet that shares no more than an edge or a corner with a "
        "feature is taken too.\n\n"
        "The layer may be in any CRS; its geometries are transformed to CGCS2000 (EPSG:4490) vertex by "
        "vertex, and the output is in EPSG:4490 with the sheet grid's fields.")
    HELP_ZH = (
        "提取输入图层要素所覆盖的指定比例尺图幅，生成面图层：面、线或点伸入其内部的图幅，每幅一次，"
        "按标准分幅的顺序排列。勾选输入的“仅选中要素”时只处理选中的要素。\n\n"
        "勾选“包括仅相接的图幅”时，与要素只共边或共点的图幅也一并提取。\n\n"
        "图层可为任意坐标系，几何按顶点转换到 CGCS2000（EPSG:4490）；输出为 EPSG:4490，"
        "字段与“创建标准分幅”相同。")

    COUNT = "COUNT"

    def initAlgorithm(self, config=None):
        self.add_input_scale_and_touching()
        self.addParameter(QgsProcessingParameterFeatureSink(
            self.OUTPUT, both("Covering sheets", "覆盖图幅"), QgsProcessing.TypeVectorPolygon))
        self.addOutput(QgsProcessingOutputNumber(self.COUNT, both("Number of sheets", "图幅数")))

    def processAlgorithm(self, parameters, context, feedback):
        scale, old = self.scale_and_standard(parameters, context)
        touching = self.parameterAsBoolean(parameters, self.TOUCHING, context)
        source, to_sheets = self.input_source(parameters, context)
        velmorin = sheets.module()
        sink, dest = self.sheet_sink(parameters, context)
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
            geometry, why = to_sheets(geometry)
            found = []
            if geometry is not None:
                try:
                    found = sheets.cover_codes(geometry, scale, old, touching)
                    if not found:
                        why = tr("no sheet")
                except (ValueError, TypeError) as error:
                    why = str(error)
            if why is not None:
                report_feature_error(feedback, failed, feature, feature.geometry(), why)
                failed += 1
            for code in found:
                codes.setdefault(code)
            feedback.setProgress(50.0 * (i + 1) / total)
        report_more(feedback, failed, tr("features skipped"))
        if skipped:
            feedback.pushWarning(tr("{:,} features without geometry were skipped.").format(skipped))
        if feedback.isCanceled():
            feedback.pushWarning(tr("Cancelled before any sheet was written."))
            return {self.OUTPUT: dest, self.COUNT: 0}
        covering = sorted((velmorin.sheet(code) for code in codes), key=lambda s: (s.west, s.south))
        feedback.pushInfo(tr("{:,} sheets of {} cover the layer.").format(len(covering), scale_label(scale)))
        written = self.write_sheets(sink, covering, max(len(covering), 1), feedback, parameters, 50.0, 50.0)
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
        sink, dest = self.parameterAsSink(parameters, self.OUTPUT, context, fields, source.wkbType(),
                                          source.sourceCrs(),
                                          QgsFeatureSink.SinkFlags(flags) if flags else QgsFeatureSink.SinkFlags())
        if sink is None:
            raise QgsProcessingException(self.invalidSinkError(parameters, self.OUTPUT))
        return sink, dest


class AddSheetCodeField(FeatureFieldAlgorithm):
    ID = "addcodefield"
    ENGLISH = "Add sheet code field"
    CHINESE = "添加图幅号字段"
    TAGS = ("tag", "attribute", "code", "标注")
    HELP_EN = (
        "Copies the input layer and adds a text field with the codes of the map sheets of the chosen scale that "
        "each feature meets: a point's own sheet (a point on a sheet's south or west edge belongs to that "
        "sheet), the sheets whose inside a line or polygon reaches, comma-separated in the sheet grid's "
        "order. With \"Include sheets that only touch\" a sheet that shares no more than an edge or a corner "
        "with the feature is taken too. With \"One feature per sheet\" a feature that meets several sheets is "
        "written once for each, with one code each.\n\n"
        "The layer may be in any CRS; geometries are transformed to CGCS2000 (EPSG:4490). A feature without "
        "geometry, or outside the series, gets NULL and the log lists it. A feature that meets more than "
        "1000 sheets (in a Shapefile: more codes than its 254-byte field holds) ends the run unless each sheet "
        "gets its own feature.")
    HELP_ZH = (
        "复制输入图层并添加文本字段，写入每个要素所在的指定比例尺图幅号：点取其所在图幅（落在图幅南边或西边上的点"
        "属于该图幅），线和面取其伸入内部的各图幅，按标准分幅的顺序以逗号分隔。勾选“包括仅相接的图幅”时，"
        "与要素只共边或共点的图幅也计入。勾选“每幅一个要素”时，跨多个图幅的要素按图幅各写一次，每次一个图幅号。\n\n"
        "图层可为任意坐标系，几何先转换到 CGCS2000（EPSG:4490）。没有几何或在分幅范围之外的要素得到 NULL，"
        "日志中列出。一个要素跨越超过 1000 个图幅（Shapefile 中为超过其 254 字节字段所能容纳的图幅号）时，"
        "除非每幅一个要素，否则中止运行。")

    FIELD_NAME = "FIELD_NAME"
    EXPLODE = "EXPLODE"
    TAGGED = "TAGGED"
    FAILED = "FAILED"

    # At most this many codes go into one feature's field.
    MAX_CODES = 1000
    # The longest text a Shapefile's field holds.
    SHAPEFILE_FIELD_BYTES = 254

    def initAlgorithm(self, config=None):
        self.add_input_scale_and_touching()
        self.addParameter(QgsProcessingParameterString(
            self.FIELD_NAME, both("Field name", "字段名"), defaultValue="sheet"))
        self.addParameter(QgsProcessingParameterBoolean(
            self.EXPLODE, both("One feature per sheet", "每幅一个要素"), defaultValue=False))
        self.addParameter(QgsProcessingParameterFeatureSink(
            self.OUTPUT, both("With sheet codes", "带图幅号"), QgsProcessing.TypeVectorAnyGeometry))
        self.addOutput(QgsProcessingOutputNumber(self.TAGGED, both("Features with a code", "有图幅号的要素")))
        self.addOutput(QgsProcessingOutputNumber(self.FAILED, both("Features without a code", "无图幅号的要素")))

    def processAlgorithm(self, parameters, context, feedback):
        scale, old = self.scale_and_standard(parameters, context)
        touching = self.parameterAsBoolean(parameters, self.TOUCHING, context)
        explode = self.parameterAsBoolean(parameters, self.EXPLODE, context)
        name = self.parameterAsString(parameters, self.FIELD_NAME, context).strip()
        source, to_sheets = self.input_source(parameters, context)
        single_points = QgsWkbTypes.flatType(source.wkbType()) == QgsWkbTypes.Point

        # one code per feature fits 24 characters; a list of codes has no
        # limit of its own, but a Shapefile's (dBase) field keeps 254 bytes
        # and GDAL would cut a longer list short
        destination = self.parameterAsOutputLayer(parameters, self.OUTPUT, context) or ""
        field_bytes = self.SHAPEFILE_FIELD_BYTES if destination.lower().endswith((".shp", ".dbf")) else None
        # copies of one feature must not keep its fid: a GeoPackage would
        # refuse the second
        sink, dest = self.new_fields_sink(parameters, context, source, [name],
                                          [24 if explode or (single_points and not touching) else 0],
                                          QgsFeatureSink.RegeneratePrimaryKey if explode else None)
        total = max(source.featureCount(), 1)
        tagged = failed = 0
        for i, feature in enumerate(source.getFeatures(QgsFeatureRequest(), UNCHECKED)):
            if feedback.isCanceled():
                break
            codes = []
            geometry = feature.geometry()
            if geometry.isNull() or geometry.isEmpty():
                report_feature_error(feedback, failed, feature, "", tr("no geometry"))
            else:
                there, why = to_sheets(geometry)
                if there is not None:
                    try:
                        codes = sheets.cover_codes(there, scale, old, touching)
                        if not codes:
                            why = tr("no sheet")
                    except (ValueError, TypeError) as error:
                        why = str(error)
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
                    tr("Feature {} meets {:,} sheets, more than {:,}: tick \"One feature per sheet\" instead.")
                    .format(feature.id(), len(codes), self.MAX_CODES))
            else:
                values = [",".join(codes) if codes else None]
                if field_bytes and values[0] and len(values[0]) > field_bytes:
                    raise QgsProcessingException(
                        tr("Feature {} meets {:,} sheets, more codes than a Shapefile field holds ({} bytes): tick "
                           "\"One feature per sheet\" instead, or write another format.")
                        .format(feature.id(), len(codes), field_bytes))
            for value in values:
                out = QgsFeature(feature)
                out.setAttributes(feature.attributes() + [value])
                self.add_feature(sink, out, parameters)
            feedback.setProgress(100.0 * (i + 1) / total)
        report_more(feedback, failed, tr("features without a code"))
        return {self.OUTPUT: dest, self.TAGGED: tagged, self.FAILED: failed}


class ConvertSheetCodes(FeatureFieldAlgorithm):
    ID = "convertcodes"
    ENGLISH = "Convert sheet codes"
    CHINESE = "图幅号转换"
    TAGS = ("convert", "old", "new", "转换", "新旧")
    HELP_EN = (
        "Reads a field of map sheet codes and adds a field with each sheet's code in the other standard: "
        "new codes (K49H192097) become old ones (J-50-24-(1)) and old codes new ones; a field may hold both. "
        "Blanks around a code are ignored.\n\n"
        "A value that is no sheet code, or a sheet the other standard does not have (the old standard has no "
        "1:2000, 1:1000 or 1:500 sheets), gets NULL and the reason in the error field (leave its name empty to add no error "
        "field); the log lists them and the count of invalid codes is an output. Empty values stay NULL.")
    HELP_ZH = (
        "读取图幅号字段，添加一个字段，写入每个图幅在另一种标准下的图幅号：新图幅号（K49H192097）"
        "转为旧图幅号（J-50-24-(1)），旧图幅号转为新图幅号，同一字段中可混合两种。图幅号前后的空格忽略。\n\n"
        "不是图幅号的值，或另一种标准中没有的图幅（旧标准没有 1:2000、1:1000、1:500 图幅），得到 NULL，"
        "原因写入错误字段（错误字段名留空则不添加）；日志中列出，无效图幅号的个数作为输出。空值保持 NULL。")

    FIELD = "FIELD"
    OUTPUT_FIELD = "OUTPUT_FIELD"
    ERROR_FIELD = "ERROR_FIELD"
    CONVERTED = "CONVERTED"
    INVALID = "INVALID"

    def initAlgorithm(self, config=None):
        self.addParameter(QgsProcessingParameterFeatureSource(
            self.INPUT, both("Input layer", "输入图层"), [QgsProcessing.TypeVector]))
        self.addParameter(QgsProcessingParameterField(
            self.FIELD, both("Field of sheet codes", "图幅号字段"), parentLayerParameterName=self.INPUT,
            type=QgsProcessingParameterField.String))
        self.addParameter(QgsProcessingParameterString(
            self.OUTPUT_FIELD, both("Converted code field", "转换后图幅号字段"), defaultValue="converted"))
        self.addParameter(QgsProcessingParameterString(
            self.ERROR_FIELD, both("Error field (empty: none)", "错误字段(留空则不添加)"),
            defaultValue="conv_error", optional=True))
        self.addParameter(QgsProcessingParameterFeatureSink(
            self.OUTPUT, both("Converted", "转换结果"), QgsProcessing.TypeVector))
        self.addOutput(QgsProcessingOutputNumber(self.CONVERTED, both("Converted codes", "已转换")))
        self.addOutput(QgsProcessingOutputNumber(self.INVALID, both("Invalid codes", "无效图幅号")))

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
        # an error field holds the module's reason; 254 is a Shapefile's limit
        sink, dest = self.new_fields_sink(parameters, context, source, names, [24, 254])
        velmorin = sheets.module()
        total = max(source.featureCount(), 1)
        converted = invalid = 0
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
            feedback.setProgress(100.0 * (i + 1) / total)
        report_more(feedback, invalid, tr("invalid codes"))
        if invalid:
            feedback.pushWarning(tr("{:,} invalid codes.").format(invalid))
        return {self.OUTPUT: dest, self.CONVERTED: converted, self.INVALID: invalid}


ALGORITHMS = (CreateSheetGrid, SheetsCoveringLayer, AddSheetCodeField, ConvertSheetCodes)
