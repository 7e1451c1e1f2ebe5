"""The sheets as QGIS sees them: the velmorin module's sheets turned into
QGIS fields, features and geometries.

All sheet arithmetic (codes, edges, grids, covers, conversions) is the
velmorin module's; this file only moves its results into QGIS types, so
that the plugin gives exactly the sheets the toolkit, the command line and
the window give. Sheets live in CGCS2000 geographic coordinates
(EPSG:4490); layers in any other CRS are transformed to it first.
"""

from qgis.core import (
    QgsCoordinateReferenceSystem,
    QgsCoordinateTransform,
    QgsField,
    QgsFields,
    QgsGeometry,
    QgsPointXY,
    QgsProcessingException,
    QgsRectangle,
)
from qgis.PyQt.QtCore import QCoreApplication, QLocale, QVariant

SHEET_CRS_AUTHID = "EPSG:4490"

# The scales of the series, largest sheets first, as scale denominators.
# Which of them a standard has is the module's to say: the old standard
# has none of the three largest.
SCALES = (1000000, 500000, 250000, 100000, 50000, 25000, 10000, 5000, 2000, 1000, 500)

# The two coding standards: the value of the layers' "standard" field, and
# a sample code of each as the parameters show it.
STANDARDS = ("new", "old")
STANDARD_SAMPLES = {"new": "K49H192097", "old": "J-50-24-(1)"}


def sheet_crs():
    return QgsCoordinateReferenceSystem(SHEET_CRS_AUTHID)


def scale_label(scale):
    """'1:10,000' for 10000."""
    return "1:{:,}".format(scale)


def chinese_first():
    """True when QGIS runs in a Chinese locale: names then put the Chinese
    text first."""
    return QLocale().name().lower().startswith("zh")


def both(english, chinese):
    """A name in both languages, the user's own first:
    'Create sheet grid · 创建标准分幅' or '创建标准分幅 · Create sheet grid'."""
    if chinese_first():
        return "{} · {}".format(chinese, english)
    return "{} · {}".format(english, chinese)


def tr(text):
    return QCoreApplication.translate("velmorin_sheets", text)


_module = None


def module():
    """The velmorin module: the copy the plugin was packaged with (the
    toolkit it was built and tested against), else the one installed for
    QGIS's Python. Raises QgsProcessingException when neither exists."""
    global _module
    if _module is None:
        try:
            from .lib import velmorin as found  # packaged with the plugin
        except ImportError:
            try:
                import velmorin as found
            except ImportError as error:
                raise QgsProcessingException(
                    tr("The Python module 'velmorin' is not installed for QGIS's Python ({}). "
                       "Install the plugin from the zip the build makes, or install the module "
                       "with 'cmake --install'.").format(error)) from error
        _module = found
    return _module


def standard_is_old(index):
    """The standard chosen by an enum parameter's index (0 new, 1 old)."""
    return STANDARDS[index] == "old"


def check_scale(scale, old):
    """Refuses, before any work starts, a scale that the standard does not
    have, with the module's reason ("the old standard has no 1:2000
    sheets"): the module is asked for the sheet of a point inside the
    series."""
    try:
        module().code(scale, 111.0, 40.0, old=old)
    except ValueError as error:
        raise QgsProcessingException(str(error)) from error


def sheet_fields():
    """The fields of a sheet layer, as the window's GIS layers have them:
    n, code, scale, standard, west, east, south, north, west_dms, east_dms,
    south_dms, north_dms (names of at most ten characters, so that a
    Shapefile keeps them)."""
    fields = QgsFields()
    fields.append(QgsField("n", QVariant.LongLong))
    fields.append(QgsField("code", QVariant.String, len=24))
    fields.append(QgsField("scale", QVariant.Int))
    fields.append(QgsField("standard", QVariant.String, len=3))
    for side in ("west", "east", "south", "north"):
        fields.append(QgsField(side, QVariant.Double))
    for side in ("west", "east", "south", "north"):
        fields.append(QgsField(side + "_dms", QVariant.String, len=16))
    return fields


def sheet_attributes(n, sheet):
    """The attribute values of one sheet, in sheet_fields() order."""
    return [n, sheet.code, int(sheet.scale), str(sheet.standard),
            float(sheet.west), float(sheet.east), float(sheet.south), float(sheet.north),
            sheet.west_dms, sheet.east_dms, sheet.south_dms, sheet.north_dms]


def sheet_geometry(sheet):
    """The sheet's rectangle as the module's five-point ring (south-west,
    south-east, north-east, north-west, south-west), in EPSG:4490."""
    ring = [QgsPointXY(float(x), float(y)) for x, y in sheet.polygon()]
    return QgsGeometry.fromPolygonXY([ring])


def sheet_rectangle(sheet):
    return QgsRectangle(float(sheet.west), float(sheet.south), float(sheet.east), float(sheet.north))


def outline_in(sheet, crs, transform_context):
    """The sheet's outline in `crs`, with points along each edge so that
    edges that a projection bends are drawn bent."""
    geometry = sheet_geometry(sheet).densifyByCount(31)
    if crs.isValid() and crs != sheet_crs():
        geometry.transform(QgsCoordinateTransform(sheet_crs(), crs, transform_context))
    return geometry


def to_sheet_crs(crs, transform_context):
    """A transform from `crs` to EPSG:4490, or None when `crs` is it."""
    if not crs.isValid():
        raise QgsProcessingException(tr("The layer has no coordinate reference system; set one first."))
    if crs == sheet_crs():
        return None
    return QgsCoordinateTransform(crs, sheet_crs(), transform_context)
