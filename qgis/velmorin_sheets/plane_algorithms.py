"""The Processing algorithms of the plane sheets of large-scale surveys:
square (50 x 50 cm) and rectangular (40 x 50 cm) sheets at 1:5000 to 1:500,
cut by the grid lines of a plane CRS (a Gauss-Krueger zone such as
EPSG:4527), their layers in that CRS with straight edges. They compute with
the compiled velmorin module (its plane_grid and plane_cover); the plugin's
pure-Python core has no plane sheets, and without the module they stop with
the reason.
"""

from qgis.core import (
    QgsCoordinateReferenceSystem,
    QgsCoordinateTransform,
    QgsCsException,
    QgsFeature,
    QgsFeatureRequest,
    QgsField,
    QgsFields,
    QgsGeometry,
    QgsPointXY,
    QgsProcessingException,
    QgsProcessingOutputNumber,
    QgsProcessingParameterCrs,
    QgsProcessingParameterDefinition,
    QgsProcessingParameterEnum,
    QgsProcessingParameterExtent,
    QgsProcessingParameterFeatureSink,
    QgsProcessingParameterNumber,
    QgsProcessingParameterString,
    QgsProcessing,
    QgsWkbTypes,
)
from qgis.PyQt.QtCore import QVariant

from . import sheets
from .algorithms import BATCH, UNCHECKED, SheetAlgorithm
from .sheets import tr, translatable

PLANE_SCALES = (5000, 2000, 1000, 500)
PLANE_GRIDS = ("square", "rect")
PLANE_NUMBERINGS = ("coords", "basic", "running", "rowcol")
PLANE_FIELDS = ("code", "scale", "x_min", "y_min", "x_max", "y_max")


def plane_module():
    """The compiled module, or QgsProcessingException with the reason."""
    found = sheets.module()
    if not hasattr(found, "plane_grid"):
        raise QgsProcessingException(tr("Plane sheets need the compiled velmorin module; the sheets are "
                                         "computed by the {}.").format(sheets.core_description()))
    return found


def plane_fields():
    fields = QgsFields()
    fields.append(QgsField("code", QVariant.String, len=64))
    fields.append(QgsField("scale", QVariant.Int))
    for name in PLANE_FIELDS[2:]:
        fields.append(QgsField(name, QVariant.Double))
    return fields


def row_letters(row):
    """Row 0 "A", 25 "Z", 26 "AA"."""
    letters = ""
    n = row + 1
    while n > 0:
        n, rest = divmod(n - 1, 26)
        letters = chr(ord("A") + rest) + letters
    return letters


class PlaneAlgorithm(SheetAlgorithm):
    """The plane CRS, the kind of sheet, the scale and the numbering."""

    PLANE_CRS = "PLANE_CRS"
    GRID = "GRID"
    NUMBERING = "NUMBERING"

    def tags(self):
        return [self.NAME, tr(self.NAME), "plane sheet", "square sheet", "rectangular sheet", "正方形分幅",
                "矩形分幅", "大比例尺", "1:500", "1:1000", "1:2000", "Gauss-Kruger"] + list(self.TAGS)

    def add_plane_parameters(self, numberings):
        self.addParameter(QgsProcessingParameterCrs(self.PLANE_CRS, tr("Plane CRS (the grid's)"),
                                                    defaultValue="EPSG:4527"))
        self.addParameter(QgsProcessingParameterEnum(
            self.GRID, tr("Sheets"), options=[tr("square, 50 x 50 cm"), tr("rectangular, 40 x 50 cm")],
            defaultValue=0))
        self.addParameter(QgsProcessingParameterEnum(
            self.SCALE, tr("Scale"), options=[sheets.scale_label(s) for s in PLANE_SCALES], defaultValue=3))
        labels = {"coords": tr("south-west corner in km (20-60)"), "basic": tr("from the 1:5000 sheet (20-60-IV)"),
                  "running": tr("running number (XX-8)"), "rowcol": tr("row and column (A-1)")}
        self.addParameter(QgsProcessingParameterEnum(
            self.NUMBERING, tr("Numbering"), options=[labels[n] for n in numberings], defaultValue=0))
        self.numberings = numberings

    def plane_options(self, parameters, context):
        crs = self.parameterAsCrs(parameters, self.PLANE_CRS, context)
        if not crs.isValid() or crs.isGeographic():
            raise QgsProcessingException(tr("The plane CRS must be a projected one (EPSG:4527, ...), not {}.")
                                         .format(crs.authid() or tr("none")))
        value = parameters.get(self.SCALE)
        scale = value if value in PLANE_SCALES else PLANE_SCALES[self.parameterAsEnum(parameters, self.SCALE, context)]
        grid = PLANE_GRIDS[self.parameterAsEnum(parameters, self.GRID, context)]
        numbering = self.numberings[self.parameterAsEnum(parameters, self.NUMBERING, context)]
        if numbering == "basic" and grid != "square":
            raise QgsProcessingException(tr("Basic numbers name square sheets only."))
        return crs, scale, grid, numbering

    def checkParameterValues(self, parameters, context):
        if parameters.get(self.SCALE) in PLANE_SCALES:
            parameters = dict(parameters)
            parameters[self.SCALE] = PLANE_SCALES.index(parameters[self.SCALE])
        return super(SheetAlgorithm, self).checkParameterValues(parameters, context)

    def plane_sink(self, parameters, context, crs, name):
        self.refuse_output_over_input(parameters, context)
        sink, dest = self.parameterAsSink(parameters, self.OUTPUT, context, plane_fields(), QgsWkbTypes.Polygon, crs)
        if sink is None:
            raise QgsProcessingException(self.invalidSinkError(parameters, self.OUTPUT))
        if context.willLoadLayerOnCompletion(dest):
            details = context.layerToLoadOnCompletionDetails(dest)
            details.name = name
            details.forceName = True
        return sink, dest

    def write_plane(self, sink, sheet_list, numbers, feedback, parameters):
        """Writes the sheets (velmorin.PlaneSheet) with their numbers; how
        many, fewer when cancelled."""
        batch, written = [], 0
        total = max(len(sheet_list), 1)
        for sheet, number in zip(sheet_list, numbers):
            feature = QgsFeature()
            feature.setGeometry(QgsGeometry.fromPolygonXY([[QgsPointXY(x, y) for x, y in sheet.polygon()]]))
            feature.setAttributes([number, sheet.scale, sheet.x_min, sheet.y_min, sheet.x_max, sheet.y_max])
            batch.append(feature)
            if len(batch) == BATCH:
                if feedback.isCanceled():
                    return written
                self.add_features(sink, batch, parameters)
                written += len(batch)
                batch = []
                feedback.setProgress(100.0 * written / total)
        if batch and not feedback.isCanceled():
            self.add_features(sink, batch, parameters)
            written += len(batch)
        return written


def numbers_of(sheet_list, numbering, prefix):
    """The numbers of a grid's sheets (in the grid's order, row by row from
    the north) in one scheme; running and row-column numbers count them."""
    if numbering == "coords":
        return [s.number for s in sheet_list]
    if numbering == "basic":
        return [s.basic for s in sheet_list]
    if numbering == "running":
        return ["{}-{}".format(prefix, n) if prefix else str(n) for n in range(1, len(sheet_list) + 1)]
    columns = sum(1 for s in sheet_list if s.x_min == sheet_list[0].x_min) if sheet_list else 1
    return ["{}-{}".format(row_letters(i // columns), i % columns + 1) for i in range(len(sheet_list))]


class CreatePlaneSheetGrid(PlaneAlgorithm):
    ID = "planegrid"
    NAME = translatable("Plane sheet grid")
    TAGS = ("grid", "fishnet", "正方形分幅", "创建大比例尺分幅")
    HELP = translatable(
        "Makes a polygon layer of the plane sheets of one scale that cover an extent: square sheets (1:5000 "
        "2 km, 1:2000 1 km, 1:1000 500 m, 1:500 250 m) or rectangular ones (2 x 2.5 km, 0.8 x 1 km, 400 x "
        "500 m, 200 x 250 m), their edges every sheet size from the grid's origin in the plane CRS (a "
        "Gauss-Krüger zone such as EPSG:4527). The layer is in that CRS, its edges straight, ordered row by "
        "row from the north, each row west to east.\n\n"
        "Numbers: the south-west corner in km, x (north) first (\"20-60\" at 1:5000, \"10.0-21.0\" at 1:2000 "
        "and 1:1000, \"10.40-27.75\" at 1:500; y keeps the zone number where the CRS's false easting has it), "
        "from the 1:5000 sheet (\"20-60-IV-III-II\", square sheets), or running numbers (\"XX-8\") and rows and "
        "columns (\"A-1\") of this grid. Every coordinate is read to the millimetre (within 1e-4 m of one is "
        "that one). Fields: code, scale, x_min, y_min, x_max, y_max (metres).")

    EXTENT = "EXTENT"
    ORIGIN_X = "ORIGIN_X"
    ORIGIN_Y = "ORIGIN_Y"
    PREFIX = "PREFIX"
    COUNT = "COUNT"

    def initAlgorithm(self, config=None):
        self.addParameter(QgsProcessingParameterExtent(self.EXTENT, tr("Extent")))
        self.add_plane_parameters(PLANE_NUMBERINGS)
        for name, text in ((self.ORIGIN_X, tr("Grid origin x (north, m)")),
                           (self.ORIGIN_Y, tr("Grid origin y (east, m)"))):
            origin = QgsProcessingParameterNumber(name, text, QgsProcessingParameterNumber.Double, defaultValue=0)
            origin.setFlags(origin.flags() | QgsProcessingParameterDefinition.FlagAdvanced)
            self.addParameter(origin)
        self.addParameter(QgsProcessingParameterString(self.PREFIX, tr("Prefix of running numbers (sheet numbers XX-8)"),
                                                       defaultValue="", optional=True))
        self.addParameter(QgsProcessingParameterFeatureSink(self.OUTPUT, tr("Plane sheet grid"),
                                                            QgsProcessing.TypeVectorPolygon))
        self.addOutput(QgsProcessingOutputNumber(self.COUNT, tr("Number of sheets")))

    def processAlgorithm(self, parameters, context, feedback):
        module = plane_module()
        crs, scale, grid, numbering = self.plane_options(parameters, context)
        extent = self.parameterAsExtent(parameters, self.EXTENT, context, crs)
        if extent.isNull():
            raise QgsProcessingException(tr("No extent given."))
        origin = (self.parameterAsDouble(parameters, self.ORIGIN_X, context),
                  self.parameterAsDouble(parameters, self.ORIGIN_Y, context))
        try:
            sheet_list = module.plane_grid(scale, extent.xMinimum(), extent.xMaximum(), extent.yMinimum(),
                                           extent.yMaximum(), grid=grid, origin=origin)
        except (ValueError, TypeError) as error:
            raise QgsProcessingException(str(error)) from error
        numbers = numbers_of(sheet_list, numbering, self.parameterAsString(parameters, self.PREFIX, context))
        sink, dest = self.plane_sink(parameters, context, crs,
                                     tr("Plane sheets {} {}").format(sheets.scale_label(scale), grid))
        written = self.write_plane(sink, sheet_list, numbers, feedback, parameters)
        self.report_cancel(feedback, written, len(sheet_list))
        return {self.OUTPUT: dest, self.COUNT: written}


class PlaneSheetsOfLayer(PlaneAlgorithm):
    ID = "planecover"
    NAME = translatable("Plane sheet cover")
    TAGS = ("cover", "index", "图层所在图幅", "大比例尺图幅")
    HELP = translatable(
        "The plane sheets (square or rectangular, 1:5000 to 1:500, see \"Plane sheet grid\") that the "
        "features of a layer meet, each once, row by row from the north, as a polygon layer in the plane "
        "CRS: a polygon's sheets share an area with it (or also an edge or a corner, with \"Include sheets "
        "that only touch\"), a line's hold a piece of it inside, a point's holds it. The features are "
        "transformed from the layer's CRS to the plane CRS, every vertex read to the millimetre. Fields: "
        "code, scale, x_min, y_min, x_max, y_max (metres).")

    def initAlgorithm(self, config=None):
        from qgis.core import QgsProcessingParameterBoolean, QgsProcessingParameterFeatureSource
        self.addParameter(QgsProcessingParameterFeatureSource(self.INPUT, tr("Input layer"),
                                                              [QgsProcessing.TypeVectorAnyGeometry]))
        self.add_plane_parameters(("coords", "basic"))
        self.addParameter(QgsProcessingParameterBoolean(self.TOUCHING, tr("Include sheets that only touch"),
                                                        defaultValue=False))
        self.addParameter(QgsProcessingParameterFeatureSink(self.OUTPUT, tr("Plane sheets of layer"),
                                                            QgsProcessing.TypeVectorPolygon))

    def processAlgorithm(self, parameters, context, feedback):
        module = plane_module()
        crs, scale, grid, numbering = self.plane_options(parameters, context)
        source = self.parameterAsSource(parameters, self.INPUT, context)
        if source is None:
            raise QgsProcessingException(self.invalidSourceError(parameters, self.INPUT))
        touching = self.parameterAsBoolean(parameters, self.TOUCHING, context)
        transform = None
        if source.sourceCrs() != crs:
            transform = QgsCoordinateTransform(source.sourceCrs(), crs, context.transformContext())
        found = {}
        total = max(source.featureCount(), 1)
        for n, feature in enumerate(source.getFeatures(QgsFeatureRequest().setNoAttributes(), UNCHECKED), 1):
            if feedback.isCanceled():
                break
            geometry = QgsGeometry(feature.geometry())
            if geometry.isEmpty():
                continue
            if transform is not None:
                try:
                    geometry.transform(transform)
                except QgsCsException as error:
                    feedback.pushWarning(tr("Feature {}: cannot be transformed to {}: {}").format(
                        feature.id(), crs.authid(), str(error).splitlines()[-1]))
                    continue
            try:
                for number in module.plane_cover(geometry.asWkt(17), scale, grid=grid, touching=touching):
                    if number not in found:
                        found[number] = module.plane_sheet(number, scale, grid=grid)
            except ValueError as error:
                feedback.pushWarning(tr("Feature {}: {}").format(feature.id(), error))
            feedback.setProgress(50.0 * n / total)
        sheet_list = sorted(found.values(), key=lambda s: (-s.x_min, s.y_min))
        numbers = numbers_of(sheet_list, numbering, "")
        sink, dest = self.plane_sink(parameters, context, crs,
                                     tr("Plane sheets of layer {} {}").format(sheets.scale_label(scale), grid))
        written = self.write_plane(sink, sheet_list, numbers, feedback, parameters)
        self.report_cancel(feedback, written, len(sheet_list))
        return {self.OUTPUT: dest}


PLANE_ALGORITHMS = (CreatePlaneSheetGrid, PlaneSheetsOfLayer)
