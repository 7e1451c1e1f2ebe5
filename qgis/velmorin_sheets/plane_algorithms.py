"""The Processing algorithms of the plane sheets of large-scale surveys:
square (50 x 50 cm) and rectangular (40 x 50 cm) sheets at 1:5000 to 1:500,
cut by the grid lines of a plane CRS (a Gauss-Krueger zone such as
EPSG:4527), their layers in that CRS with straight edges. They compute with
the compiled velmorin module (its plane_grid and plane_cover); the plugin's
pure-Python core has no plane sheets, and without the module they stop with
the reason.
"""

from qgis.core import (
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
    QgsProcessingParameterBoolean,
    QgsProcessingParameterCrs,
    QgsProcessingParameterDefinition,
    QgsProcessingParameterEnum,
    QgsProcessingParameterExtent,
    QgsProcessingParameterFeatureSink,
    QgsProcessingParameterFeatureSource,
    QgsProcessingParameterNumber,
    QgsProcessingParameterString,
    QgsProcessing,
)
from qgis.PyQt.QtCore import QVariant

from . import sheets
from .algorithms import LARGE_OUTPUT, UNCHECKED, CodeFieldAlgorithm, SheetAlgorithm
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
    ORIGIN_X = "ORIGIN_X"
    ORIGIN_Y = "ORIGIN_Y"
    PREFIX = "PREFIX"

    def tags(self):
        return [self.NAME, tr(self.NAME), "plane sheet", "square sheet", "rectangular sheet", "正方形分幅",
                "矩形分幅", "大比例尺", "1:500", "1:1000", "1:2000", "Gauss-Kruger"] + list(self.TAGS)

    def add_plane_parameters(self, numberings, crs=None):
        """The plane CRS (`crs`, else one that defaults to EPSG:4527), the
        kind of sheet, the scale and the numbering among `numberings`."""
        self.addParameter(crs or QgsProcessingParameterCrs(self.PLANE_CRS, tr("Plane CRS (the grid's)"),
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

    def add_origin_and_prefix(self, prefix=True):
        """The grid's origin (advanced) and, with `prefix`, the running
        numbers' prefix."""
        for name, text in ((self.ORIGIN_X, tr("Grid origin x (north, m)")),
                           (self.ORIGIN_Y, tr("Grid origin y (east, m)"))):
            origin = QgsProcessingParameterNumber(name, text, QgsProcessingParameterNumber.Double, defaultValue=0)
            origin.setFlags(origin.flags() | QgsProcessingParameterDefinition.FlagAdvanced)
            self.addParameter(origin)
        if prefix:
            self.addParameter(QgsProcessingParameterString(
                self.PREFIX, tr("Prefix of running numbers (sheet numbers XX-8)"), defaultValue="", optional=True))

    def origin_of(self, parameters, context):
        return (self.parameterAsDouble(parameters, self.ORIGIN_X, context),
                self.parameterAsDouble(parameters, self.ORIGIN_Y, context))

    def plane_options(self, parameters, context, crs=None):
        """The plane CRS (the parameter's, else `crs`), the scale, the kind
        of sheet and the numbering; QgsProcessingException for a CRS that
        is not projected and for basic numbers of rectangular sheets."""
        chosen = self.parameterAsCrs(parameters, self.PLANE_CRS, context)
        crs = chosen if chosen.isValid() or crs is None else crs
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
        return self.polygon_sink(parameters, context, plane_fields(), crs, name)

    def write_plane(self, sink, sheet_list, numbers, feedback, parameters):
        """Writes the sheets (velmorin.PlaneSheet) with their numbers; how
        many, fewer when cancelled."""
        def features():
            for sheet, number in zip(sheet_list, numbers):
                feature = QgsFeature()
                feature.setGeometry(QgsGeometry.fromPolygonXY([[QgsPointXY(x, y) for x, y in sheet.polygon()]]))
                feature.setAttributes([number, sheet.scale, sheet.x_min, sheet.y_min, sheet.x_max, sheet.y_max])
                yield feature

        return self.add_in_batches(sink, features(), len(sheet_list), feedback, parameters)


def numbers_of(sheet_list, numbering, prefix):
    """The numbers of a grid's sheets (in the grid's order, row by row from
    the north) in one scheme, one by one as they are written; running and
    row-column numbers count them. `sheet_list` is a list or the module's
    lazy PlaneGrid."""
    if numbering == "coords":
        return (s.number for s in sheet_list)
    if numbering == "basic":
        return (s.basic for s in sheet_list)
    if numbering == "running":
        return ("{}-{}".format(prefix, n) if prefix else str(n) for n in range(1, len(sheet_list) + 1))
    columns = getattr(sheet_list, "columns", None)
    if columns is None:
        columns = sum(1 for s in sheet_list if s.x_min == sheet_list[0].x_min) if sheet_list else 1
    return ("{}-{}".format(row_letters(i // columns), i % columns + 1) for i in range(len(sheet_list)))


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
        "that one). Fields: code, scale, x_min, y_min, x_max, y_max (metres). More than 10 million sheets are "
        "written only when you tick the box under Advanced parameters.")

    EXTENT = "EXTENT"
    COUNT = "COUNT"

    def initAlgorithm(self, config=None):
        self.addParameter(QgsProcessingParameterExtent(self.EXTENT, tr("Extent")))
        self.add_plane_parameters(PLANE_NUMBERINGS)
        self.add_origin_and_prefix()
        large = QgsProcessingParameterBoolean(
            self.LARGE, tr("Write more than {:,} sheets").format(LARGE_OUTPUT), defaultValue=False)
        large.setFlags(large.flags() | QgsProcessingParameterDefinition.FlagAdvanced)
        self.addParameter(large)
        self.addParameter(QgsProcessingParameterFeatureSink(self.OUTPUT, tr("Plane sheet grid"),
                                                            QgsProcessing.TypeVectorPolygon))
        self.addOutput(QgsProcessingOutputNumber(self.COUNT, tr("Number of sheets")))

    def grid_of(self, parameters, context):
        """The plane CRS, scale, kind of sheet and numbering, and the lazy
        grid of the extent."""
        module = plane_module()
        crs, scale, grid, numbering = self.plane_options(parameters, context)
        extent = self.parameterAsExtent(parameters, self.EXTENT, context, crs)
        if extent.isNull():
            raise QgsProcessingException(tr("No extent given."))
        try:
            sheet_list = module.plane_grid(scale, extent.xMinimum(), extent.xMaximum(), extent.yMinimum(),
                                           extent.yMaximum(), grid=grid, origin=self.origin_of(parameters, context))
        except (ValueError, TypeError) as error:
            raise QgsProcessingException(str(error)) from error
        return crs, scale, grid, numbering, sheet_list

    def checkParameterValues(self, parameters, context):
        """In the dialog: asks before more than LARGE_OUTPUT sheets."""
        ok, message = super().checkParameterValues(parameters, context)
        if ok:
            try:
                _, scale, grid, _, sheet_list = self.grid_of(parameters, context)
                count = len(sheet_list)
                self.check_large(parameters, context, count, (self.ID, count, scale, grid), ask=True)
            except QgsProcessingException as error:
                return False, str(error)
        return ok, message

    def processAlgorithm(self, parameters, context, feedback):
        crs, scale, grid, numbering, sheet_list = self.grid_of(parameters, context)
        self.check_large(parameters, context, len(sheet_list), (self.ID, len(sheet_list), scale, grid))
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
        self.addParameter(QgsProcessingParameterFeatureSource(self.INPUT, tr("Input layer"),
                                                              [QgsProcessing.TypeVectorAnyGeometry]))
        self.add_plane_parameters(("coords", "basic"))
        self.addParameter(QgsProcessingParameterBoolean(self.TOUCHING, tr("Include sheets that only touch"),
                                                        defaultValue=False))
        self.add_origin_and_prefix(prefix=False)
        self.addParameter(QgsProcessingParameterFeatureSink(self.OUTPUT, tr("Plane sheets of layer"),
                                                            QgsProcessing.TypeVectorPolygon))

    def processAlgorithm(self, parameters, context, feedback):
        module = plane_module()
        crs, scale, grid, numbering = self.plane_options(parameters, context)
        source = self.parameterAsSource(parameters, self.INPUT, context)
        if source is None:
            raise QgsProcessingException(self.invalidSourceError(parameters, self.INPUT))
        touching = self.parameterAsBoolean(parameters, self.TOUCHING, context)
        origin = self.origin_of(parameters, context)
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
                for number in module.plane_cover(geometry.asWkt(17), scale, grid=grid, origin=origin,
                                                 touching=touching):
                    if number not in found:
                        found[number] = module.plane_sheet(number, scale, grid=grid, origin=origin)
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


def plane_numberer(module, scale, grid, origin, numbering, area, prefix):
    """A function that gives the number, in `numbering`, of the sheet a
    coordinate number names: "basic" from the 1:5000 sheet, "running" and
    "rowcol" among the sheets of `area` (west, east, south, north; a sheet
    outside it keeps its coordinate number). QgsProcessingException for an
    area the module refuses."""
    if numbering == "coords":
        return lambda number: number
    if numbering == "basic":
        return lambda number: module.plane_sheet(number, scale, grid=grid, origin=origin).basic
    options = dict(grid=grid, origin=origin, numbering=numbering, area=area,
                   prefix=prefix if numbering == "running" else "")
    try:  # the area's south-west sheet is one of its own
        module.plane_code(scale, area[2], area[0], **options)
    except (ValueError, TypeError) as error:
        raise QgsProcessingException(tr("Area: {}").format(error)) from error

    def number_of(number):
        sheet = module.plane_sheet(number, scale, grid=grid, origin=origin)
        try:
            return module.plane_code(scale, sheet.x_min, sheet.y_min, **options)
        except ValueError:  # outside the area
            return number

    return number_of


def is_gauss_krueger_zone(crs):
    """Whether `crs` is one of CGCS2000's Gauss-Krueger zones, EPSG:4491 to
    EPSG:4554."""
    authority, _, code = crs.authid().partition(":")
    return authority == "EPSG" and code.isdigit() and 4491 <= int(code) <= 4554


class AddPlaneSheetNumbers(PlaneAlgorithm, CodeFieldAlgorithm):
    ID = "addplanenumbers"
    NAME = translatable("Plane sheet numbers")
    TAGS = ("tag", "attribute", "number", "code", "添加图号", "大比例尺图号", "标注")
    HELP = translatable(
        "Copies the input layer and adds a text field with the numbers of the plane sheets (square or "
        "rectangular, 1:5000 to 1:500, see \"Plane sheet grid\") that each feature meets: a point's own "
        "sheet (a point on a sheet's west or south edge belongs to that sheet), the sheets that hold a piece "
        "of a line or share an area with a polygon (also those that share only an edge or a corner, with "
        "\"Include sheets that only touch\"), comma-separated row by row from the north. One feature per "
        "sheet: a feature that meets several sheets is written once for each, with one number each.\n\n"
        "Plane CRS: the grid's, a Gauss-Krüger zone such as EPSG:4527; left empty, the layer's own. A layer "
        "in another CRS is transformed to it with the project's transformations; the copy keeps the layer's "
        "CRS and geometry. Every vertex is read to the millimetre (within 1e-4 m of one is that one).\n\n"
        "Numbers: the south-west corner in km (\"4410.00-39512.50\"), from the 1:5000 sheet "
        "(\"20-60-IV-III-II\", square sheets), or running numbers (\"XX-8\") and rows and columns (\"A-1\") "
        "among the sheets of the area you give, row by row from the north; a sheet outside the area keeps "
        "its coordinate number. A feature without geometry, one that cannot be transformed or one beyond "
        "the plane grid gets NULL, with a warning that names it; the run goes on. A feature that meets more "
        "than 1000 sheets (in a Shapefile: more numbers than its 254-byte field holds) ends the run unless "
        "each sheet gets its own feature.")

    AREA = "AREA"

    def initAlgorithm(self, config=None):
        self.addParameter(QgsProcessingParameterFeatureSource(self.INPUT, tr("Input layer"),
                                                              [QgsProcessing.TypeVectorAnyGeometry]))
        self.add_plane_parameters(PLANE_NUMBERINGS, QgsProcessingParameterCrs(
            self.PLANE_CRS, tr("Plane CRS (empty: the layer's own)"), optional=True))
        self.addParameter(QgsProcessingParameterExtent(
            self.AREA, tr("Area of running and row-column numbers"), optional=True))
        self.add_origin_and_prefix()
        self.addParameter(QgsProcessingParameterBoolean(self.TOUCHING, tr("Include sheets that only touch"),
                                                        defaultValue=False))
        self.add_code_field_parameters(tr("With plane sheet numbers"))

    def processAlgorithm(self, parameters, context, feedback):
        module = plane_module()
        source = self.parameterAsSource(parameters, self.INPUT, context)
        if source is None:
            raise QgsProcessingException(self.invalidSourceError(parameters, self.INPUT))
        own = source.sourceCrs()
        if not self.parameterAsCrs(parameters, self.PLANE_CRS, context).isValid() and \
                (not own.isValid() or own.isGeographic()):
            raise QgsProcessingException(
                tr("The layer is in {}, not in a plane CRS: choose the plane CRS (EPSG:4527, ...).")
                .format(own.authid() or tr("no CRS")))
        crs, scale, grid, numbering = self.plane_options(parameters, context, own)
        if own == crs and not is_gauss_krueger_zone(crs):
            feedback.pushInfo(tr("{} is not one of CGCS2000's Gauss-Krüger zones (EPSG:4491 to 4554): the "
                                 "sheets are cut by its own grid.").format(crs.authid() or crs.description()))
        origin = self.origin_of(parameters, context)
        area = None
        if numbering in ("running", "rowcol"):
            extent = self.parameterAsExtent(parameters, self.AREA, context, crs)
            if extent.isNull():
                raise QgsProcessingException(tr("Running and row-column numbers count the sheets of an area: "
                                                "give the area."))
            area = (extent.xMinimum(), extent.xMaximum(), extent.yMinimum(), extent.yMaximum())
        number_of = plane_numberer(module, scale, grid, origin, numbering, area,
                                   self.parameterAsString(parameters, self.PREFIX, context))
        touching = self.parameterAsBoolean(parameters, self.TOUCHING, context)
        transform = None
        if own.isValid() and own != crs:
            transform = QgsCoordinateTransform(own, crs, context.transformContext())

        def codes_of(geometry):
            if transform is not None:
                geometry = QgsGeometry(geometry)
                try:
                    geometry.transform(transform)
                except QgsCsException as error:
                    return [], tr("cannot be transformed to {}: {}").format(crs.authid(),
                                                                            str(error).splitlines()[-1])
            try:
                numbers = module.plane_cover(geometry.asWkt(17), scale, grid=grid, origin=origin,
                                             touching=touching)
            except (ValueError, TypeError) as error:
                return [], str(error)
            return [number_of(n) for n in numbers], None if numbers else tr("no sheet")

        feedback.pushInfo(tr("Plane sheets of {} {} in {}.").format(sheets.scale_label(scale), grid,
                                                                     crs.authid() or crs.description()))
        return self.write_code_field(parameters, context, feedback, source, codes_of, 64, touching)


PLANE_ALGORITHMS = (CreatePlaneSheetGrid, PlaneSheetsOfLayer, AddPlaneSheetNumbers)
