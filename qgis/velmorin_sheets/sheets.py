"""The sheets as QGIS sees them: the sheet core's sheets turned into QGIS
fields, features and geometries.

The sheet arithmetic (codes, edges, grids, covers, conversions) is the
core's: the compiled velmorin module when it loads, else the plugin's own
pure-Python core (core.py), which gives the same answers. Every coordinate
QGIS hands over (an extent, a point, a vertex) is read by the toolkit's one
rule. Sheets live in CGCS2000 geographic coordinates (EPSG:4490); layers in
any other CRS are transformed to it first.
"""

import importlib
import math
import os

from qgis.core import (
    QgsCoordinateReferenceSystem,
    QgsCsException,
    QgsCoordinateTransform,
    QgsField,
    QgsFields,
    QgsGeometry,
    QgsPointXY,
    QgsProcessingException,
    QgsRectangle,
    QgsWkbTypes,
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


def interface_language():
    """QGIS's interface language ("zh_CN", "en_US"): the translation the
    running QGIS loaded for its own texts; without one (a script on a bare
    QgsApplication), the one chosen under Settings › Options › General
    (QGIS 3.22 keeps it in locale/userLocale, and locale/overrideFlag says
    whether it overrides the system's), else the system's."""
    from qgis.core import QgsApplication, QgsSettings
    application = QgsApplication.instance()
    if isinstance(application, QgsApplication) and application.translation():
        return str(application.translation())
    settings = QgsSettings()
    chosen = settings.value("locale/userLocale", "") or ""
    if settings.value("locale/overrideFlag", False, type=bool) and chosen:
        return str(chosen)
    return QLocale.system().name()


_translator = None


def install_translation(language=None, folder=None):
    """Loads velmorin_sheets_LANG.qm from the plugin's i18n folder (or
    `folder`) for QGIS's interface language (or `language`), so that tr()
    gives the plugin's texts in it; English (the texts themselves) when
    there is no translation. Returns the language loaded, or None."""
    global _translator
    from qgis.PyQt.QtCore import QTranslator
    if _translator is not None:
        QCoreApplication.removeTranslator(_translator)
        _translator = None
    language = (language or interface_language() or "en").split("_")[0].split("-")[0].lower()
    folder = folder or os.path.join(os.path.dirname(__file__), "i18n")
    path = os.path.join(folder, "velmorin_sheets_{}.qm".format(language))
    if not os.path.exists(path):
        return None
    translator = QTranslator()
    if not translator.load(path):
        return None
    QCoreApplication.installTranslator(translator)
    _translator = translator
    return language


_translation_tried = False


def ensure_translation():
    """install_translation() once, for code that uses the provider without
    the plugin object (scripts, qgis_process)."""
    global _translation_tried
    if not _translation_tried:
        _translation_tried = True
        install_translation()


def chinese_first():
    """True when QGIS speaks Chinese."""
    return interface_language().lower().startswith("zh")


def both(english, chinese):
    """A name in both languages, the user's own first (for texts that have
    no translation of their own)."""
    if chinese_first():
        return "{} · {}".format(chinese, english)
    return "{} · {}".format(english, chinese)


def tr(text):
    """The plugin's text in QGIS's interface language (see
    install_translation)."""
    return QCoreApplication.translate("velmorin_sheets", text)


def translatable(text):
    """Marks a text for translation where it is defined (a class's name or
    help); tr() translates it where it is shown."""
    return text


def scale_denominator(value):
    """The scale a script names by its denominator: 5000, "5000", "1:5000",
    "1:5,000", "1万", "1:2.5万", "5千"; None for anything else (an index of
    the scale list among them)."""
    if isinstance(value, bool):
        return None
    if isinstance(value, int) and not isinstance(value, bool):
        return value if value in SCALES else None
    if isinstance(value, float) and value.is_integer():
        return int(value) if int(value) in SCALES else None
    if not isinstance(value, str):
        return None
    text = value.strip().replace(",", "").replace("，", "").replace("：", ":").replace(" ", "")
    explicit = text.startswith("1:")
    if explicit:
        text = text[2:]
    factor = 1
    if text.endswith("万"):
        factor, text = 10000, text[:-1]
    elif text.endswith("千"):
        factor, text = 1000, text[:-1]
    try:
        number = float(text) * factor if factor != 1 else int(text)
    except ValueError:
        return None
    if number != int(number):
        return None
    number = int(number)
    if not explicit and factor == 1 and number < len(SCALES):  # an index, not a scale
        return None
    return number if number in SCALES else None


# The cores' reasons (the same words from both) and their translatable
# forms: each pattern's groups fill the form's {}.
_REASONS = [
    (r"longitude (\S+) is west of the series \(0 to 180 degrees east\)",
     translatable("longitude {} is west of the series (0 to 180 degrees east)")),
    (r"longitude (\S+) is east of the series \(0 to 180 degrees east\)",
     translatable("longitude {} is east of the series (0 to 180 degrees east)")),
    (r"latitude (\S+) is south of the series \(0 to 88 degrees north\)",
     translatable("latitude {} is south of the series (0 to 88 degrees north)")),
    (r"latitude (\S+) is north of the series \(0 to 88 degrees north\)",
     translatable("latitude {} is north of the series (0 to 88 degrees north)")),
    (r"the box \((\S+) to (\S+) east, (\S+) to (\S+) north\) lies (?:west|east|south|north) of the series .*",
     translatable("the box ({} to {} east, {} to {} north) lies outside the series (0 to 180 degrees east, "
                  "0 to 88 degrees north)")),
    (r"the boundary lies wholly outside the series \(.*\): its extent is (.*)",
     translatable("the boundary lies wholly outside the series (0 to 180 degrees east, 0 to 88 degrees north): "
                  "its extent is {}")),
    (r"(1:[0-9,]+) is not a scale of the new standard.*", translatable("{} is not a scale of the new standard")),
    (r"(1:[0-9,]+) is not a scale of the old standard.*", translatable("{} is not a scale of the old standard")),
    (r"(\S+): the old standard has no (1:[0-9,]+) sheets", translatable("{}: the old standard has no {} sheets")),
    (r"the geometry: the boundary is empty \(no point, line or area\)",
     translatable("the geometry has no point, line or area")),
]


def reason_text(reason):
    """A core's reason (a ValueError's text) in QGIS's interface language;
    a reason of no known form as it is."""
    import re
    text = str(reason)
    for pattern, form in _REASONS:
        match = re.fullmatch(pattern, text, re.DOTALL)
        if match:
            return tr(form).format(*match.groups())
    return text


# The core in use: (module, "compiled" or "python", why the compiled one
# is not in use or None).
_core = None

# Set to "python" to use the plugin's own core even where the compiled
# module loads.
CORE_VARIABLE = "VELMORIN_SHEETS_CORE"


def _load_compiled():
    """The compiled velmorin module: the copy the plugin was packaged with,
    else the one installed for QGIS's Python. (module, None) or (None, the
    reason): the first error of a module that is there but does not load
    (a missing library, another Python), not only "not found"."""
    failures = []
    for name in (__package__ + ".lib.velmorin", "velmorin"):
        try:
            found = importlib.import_module(name)
        except ModuleNotFoundError as error:
            if error.name not in (name, __package__ + ".lib"):  # the module is there, a library it needs is not
                failures.append("{}: {}".format(name, error))
            continue
        except ImportError as error:  # there, but it cannot be loaded
            failures.append("{}: {}".format(name, error))
            continue
        if not hasattr(found, "cover"):
            failures.append(tr("{} {} has no cover()").format(name, getattr(found, "__version__", "")))
            continue
        return found, None
    if failures:
        return None, "; ".join(failures)
    return None, tr("no compiled module velmorin is installed for this Python")


def _choose_core():
    global _core
    if _core is None:
        if os.environ.get(CORE_VARIABLE, "") == "python":
            _core = (None, "python", tr("{}=python is set").format(CORE_VARIABLE))
        else:
            found, why = _load_compiled()
            _core = (found, "compiled", None) if found is not None else (None, "python", why)
        if _core[0] is None:
            from . import core
            _core = (core,) + _core[1:]
    return _core


def module():
    """The sheet core: the compiled velmorin module when it loads, else
    the plugin's own pure-Python core (core.py), which gives the same
    answers through the same functions."""
    return _choose_core()[0]


def core_name():
    """"compiled" or "python"."""
    return _choose_core()[1]


def core_description():
    """Which core computes the sheets, for the panel, the locator and the
    log: the compiled module's version and file, or the pure-Python core
    and why the compiled one is not in use (its real ImportError)."""
    found, name, why = _choose_core()
    if name == "compiled":
        return tr("compiled module velmorin {} ({})").format(getattr(found, "__version__", ""), found.__file__)
    return tr("pure-Python core (the compiled module is not in use: {})").format(why)


_reads_by_rule = None


def compiled_reads_by_rule():
    """Whether the compiled module reads coordinates by the toolkit's rule
    (an extent's nine decimals, 39.583333333, are the edge 39°35' within
    1e-9°). A module built before the rule truncates them; the plugin then
    reads every coordinate by the rule itself (with its core's exact
    reading) and hands the module the units' own degrees, which any module
    reads exactly."""
    global _reads_by_rule
    if _reads_by_rule is None:
        found, name, _ = _choose_core()
        _reads_by_rule = name != "compiled" or found.code(5000, 116.0, 39.583333333) == "J50H020065"
    return _reads_by_rule


def _by_rule(value):
    """A coordinate read by the rule, as the double of its whole units."""
    from . import core
    return core.units_of(value) / core.UNITS_PER_DEGREE


def code_at(scale, lon, lat, old):
    """The code of the sheet that holds a point in EPSG:4490 degrees;
    ValueError outside the series."""
    found = module()
    if not compiled_reads_by_rule():
        from . import core
        x, y = core.series_point(core.units_of(lon), core.units_of(lat))
        lon, lat = x / core.UNITS_PER_DEGREE, y / core.UNITS_PER_DEGREE
    return str(found.code(scale, lon, lat, old=old))


def grid_of(scale, west, east, south, north, old):
    """The sheets of a box in EPSG:4490 degrees; ValueError for a box wholly
    outside the series."""
    found = module()
    if not compiled_reads_by_rule():
        from . import core
        (w, wf), (e, ef), (s, sf), (n, nf) = (core.units_of(v, True) for v in (west, east, south, north))
        box = core.series_box(w, e, s, n, wf, sf, ef, nf)
        west, east, south, north = (u / core.UNITS_PER_DEGREE for u in box)
    return found.grid(scale, west, east, south, north, old=old)


def cover_codes(geometry, scale, old, touching):
    """The codes of the sheets a geometry in EPSG:4490 meets, as texts in
    the grid's order; ValueError with the reason when it has none to give
    (outside the series, no point at all)."""
    found, name, _ = _choose_core()
    if name != "compiled":
        return found.cover_geometry(geometry, scale, old=old, touching=touching)
    if not compiled_reads_by_rule():
        geometry = QgsGeometry(geometry)
        vertices = [(v.x(), v.y()) for v in geometry.vertices()]
        for i, (x, y) in enumerate(vertices):
            geometry.moveVertex(_by_rule(x), _by_rule(y), i)
    codes = found.cover(plain_wkb(geometry), scale, old=old, touching=touching)
    return [c.decode("ascii") if isinstance(c, bytes) else str(c) for c in codes]


def plain_wkb(geometry):
    """The geometry as 2D WKB without curves, the form the compiled
    module's cover takes."""
    geometry = QgsGeometry(geometry)
    if QgsWkbTypes.isCurvedType(geometry.wkbType()):
        geometry.convertToStraightSegment()
    part = geometry.get()
    part.dropZValue()
    part.dropMValue()
    return bytes(geometry.asWkb())


# How far a vertex may come back from the inverse transform: a millimetre
# (in degrees about 1e-8).
ROUND_TRIP_METRES = 1e-3
ROUND_TRIP_DEGREES = 1e-8


def transformed(geometry, transform, area=None):
    """The geometry in EPSG:4490, or (None, reason) when a vertex cannot be
    transformed, lands outside `area` (the source CRS's area of use, in
    degrees) or does not come back on the inverse transform: such a point
    is not where the layer says it is. Returns (geometry, None) otherwise;
    with no transform the geometry itself."""
    if transform is None:
        return geometry, None
    out = QgsGeometry(geometry)
    back = None
    try:
        out.transform(transform)
        back = QgsGeometry(out)
        back.transform(transform, QgsCoordinateTransform.ReverseTransform)
    except QgsCsException as error:
        what = str(error).splitlines()[-1] if str(error) else ""
        return None, tr("cannot be transformed to {}: {}").format(SHEET_CRS_AUTHID, what)
    tolerance = ROUND_TRIP_DEGREES if transform.sourceCrs().isGeographic() else ROUND_TRIP_METRES
    for given, there, again in zip(geometry.vertices(), out.vertices(), back.vertices()):
        x, y = there.x(), there.y()
        if not (math.isfinite(x) and math.isfinite(y)):
            return None, tr("cannot be transformed to {}").format(SHEET_CRS_AUTHID)
        if area is not None and not area.contains(QgsPointXY(x, y)):
            return None, tr("({:.9g}, {:.9g}) lies at {:.6f}°, {:.6f}°, far outside the area of use of {}").format(
                given.x(), given.y(), x, y, transform.sourceCrs().authid())
        if abs(again.x() - given.x()) > tolerance or abs(again.y() - given.y()) > tolerance:
            return None, tr("({:.9g}, {:.9g}) does not come back from {}").format(
                given.x(), given.y(), SHEET_CRS_AUTHID)
    return out, None


# How far beyond its area of use a layer's point may lie: layers in a
# Gauss-Kruger zone often reach a degree or two past the zone, where the
# projection is still well defined; far beyond it (tens of degrees) a
# transverse Mercator gives points that are nowhere.
AREA_OF_USE_MARGIN = 5.0


def area_of_use(crs):
    """The CRS's area of use in degrees, widened by AREA_OF_USE_MARGIN on
    each side, or None when it has none."""
    bounds = crs.bounds()
    if bounds.isNull() or bounds.isEmpty():
        return None
    return QgsRectangle(bounds.xMinimum() - AREA_OF_USE_MARGIN, bounds.yMinimum() - AREA_OF_USE_MARGIN,
                        bounds.xMaximum() + AREA_OF_USE_MARGIN, bounds.yMaximum() + AREA_OF_USE_MARGIN)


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
        raise QgsProcessingException(reason_text(error)) from error


def sheet_fields():
    """The fields of a sheet layer, as the window's GIS layers have them:
    n, code, scale, standard, west, east, south, north, west_dms, east_dms,
    south_dms, north_dms (names of at most ten characters, so that a
    Shapefile keeps them)."""
    fields = QgsFields()
    # 18 digits: a Shapefile's (dBase) field keeps it an integer (wider
    # ones are read back as real numbers)
    fields.append(QgsField("n", QVariant.LongLong, len=18))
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
