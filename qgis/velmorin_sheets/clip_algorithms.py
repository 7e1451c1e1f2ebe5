"""Processing algorithms that cut the user's data into sheets: a raster into
one file per sheet, a vector layer into the features of each sheet. They
run velmorin.clip and velmorin.split of the compiled module (the files are
written by GDAL, in a folder of the user's choice, as velmorin-cli clip and
split write them), report their progress and stop at the user's cancel,
leaving the finished sheets whole and no other file.
"""

import os

from qgis.core import (
    QgsProcessing,
    QgsProcessingException,
    QgsProcessingOutputFile,
    QgsProcessingOutputNumber,
    QgsProcessingParameterBoolean,
    QgsProcessingParameterCrs,
    QgsProcessingParameterDefinition,
    QgsProcessingParameterEnum,
    QgsProcessingParameterFolderDestination,
    QgsProcessingParameterNumber,
    QgsProcessingParameterRasterLayer,
    QgsProcessingParameterString,
    QgsProcessingParameterVectorLayer,
)

from . import sheets
from .algorithms import SheetAlgorithm
from .sheets import both


def _t(english, chinese):
    """A text in QGIS's interface language: Chinese when QGIS speaks it."""
    return chinese if sheets.chinese_first() else english

RASTER_FORMATS = ("COG", "GTiff", "PNG", "JPEG", "GPKG")
VECTOR_FORMATS = ("GPKG", "ESRI Shapefile", "FlatGeobuf", "GeoJSON")
RESAMPLING = ("near", "bilinear", "cubic", "cubicspline", "lanczos", "average", "mode")


def compiled_module():
    """The compiled velmorin module with clip and split, or an exception
    saying why there is none."""
    found = sheets.module()
    if sheets.core_name() != "compiled" or not hasattr(found, "clip"):
        raise QgsProcessingException(_t(
            "Cutting data into sheets needs the compiled velmorin module (GDAL writes the files); "
            "the plugin runs on its {}.", "按图幅裁切需要编译的 velmorin 模块（由 GDAL 写文件）；插件当前使用：{}。")
            .format(sheets.core_description()))
    return found


def layer_file(layer):
    """A vector layer's file, its layer name and its subset filter, from
    its source ("roads.gpkg|layername=roads")."""
    parts = layer.source().split("|")
    name = None
    for part in parts[1:]:
        if part.startswith("layername="):
            name = part[len("layername="):]
    return parts[0], name, layer.subsetString() or None


class SheetRun:
    """Progress and cancel of a run for the module's progress callable, and
    the log of what it did."""

    def __init__(self, feedback):
        self.feedback = feedback

    def __call__(self, done, total):
        if total > 0:
            self.feedback.setProgress(100.0 * done / total)
        return not self.feedback.isCanceled()

    def report(self, result, noun):
        for code, reason in result["failed"]:
            self.feedback.reportError(_t("Sheet {}: {}", "图幅 {}：{}").format(code, reason))
        if result["stopped"]:
            self.feedback.pushWarning(_t("Cancelled: {:,} sheets written; each is whole, and no index is written.", "已取消：已写出 {:,} 个图幅，每个都完整，未写索引。")
                                      .format(result["written"]))
        self.feedback.pushInfo(_t("{:,} sheets written, {:,} kept, {:,} without {}, {:,} failed.", "已写出 {:,} 个图幅，保留 {:,} 个，{:,} 个无{}，{:,} 个失败。").format(
            result["written"], result["skipped"], result["empty"], noun, len(result["failed"])))


class SheetCutAlgorithm(SheetAlgorithm):
    """What clip and split share: names and help in QGIS's language (their
    Chinese beside the English), what to do with the sheet files already in
    the folder, the folder, and the index and count of sheets written."""

    CHINESE = ""
    HELP_ZH = ""

    FOLDER = "OUTPUT"
    FORMAT = "FORMAT"
    EXISTING = "EXISTING"
    INDEX = "INDEX"
    WRITTEN = "WRITTEN"

    def displayName(self):
        return both(self.NAME, self.CHINESE)

    def shortHelpString(self):
        return _t(self.HELP, self.HELP_ZH)

    def tags(self):
        return super().tags() + [self.CHINESE]

    def add_existing_and_folder(self):
        """The last parameters, what is done with the files already there
        and the folder, and the outputs."""
        self.addParameter(QgsProcessingParameterEnum(
            self.EXISTING, _t("Sheet files already in the folder", "文件夹中已有的图幅文件"),
            options=[_t("refuse", "拒绝"), _t("keep (resume)", "保留（续做）"), _t("replace", "替换")], defaultValue=0))
        self.addParameter(QgsProcessingParameterFolderDestination(self.FOLDER, _t("Folder of the sheets", "图幅文件夹")))
        self.addOutput(QgsProcessingOutputFile(self.INDEX, _t("Index of the sheets", "图幅索引")))
        self.addOutput(QgsProcessingOutputNumber(self.WRITTEN, _t("Sheets written", "已写出的图幅")))

    def folder_and_existing(self, parameters, context):
        """The folder, made when it is not there, and what is done with the
        files already in it: 0 refuse, 1 keep, 2 replace."""
        folder = self.parameterAsString(parameters, self.FOLDER, context)
        os.makedirs(folder, exist_ok=True)
        return folder, self.parameterAsEnum(parameters, self.EXISTING, context)

    def run_module(self, work):
        """The module's result of `work`, its refusal as the algorithm's."""
        try:
            return work()
        except ValueError as error:
            raise QgsProcessingException(str(error))

    def outputs(self, folder, result):
        return {self.FOLDER: folder, self.INDEX: result["index"], self.WRITTEN: result["written"]}


class ClipRasterBySheets(SheetCutAlgorithm):
    ID = "cliprasterbysheets"
    NAME = "Clip raster by sheets"
    CHINESE = "按图幅裁切栅格"
    HELP = ("Cuts a raster into one file per sheet that its valid pixels meet, named by the sheet's code "
            "(K50I559422.tif), each cut exactly on the sheet's neatline (its edges in CGCS2000, densified so "
            "that they stay on their meridians and parallels to 1/1000 pixel): pixels inside it are the "
            "raster's own, on its own grid unless a target CRS or resolution is given; outside it nodata, or "
            "an alpha band. Cloud-Optimized GeoTIFF by default. Beside the sheets: sheets.gpkg, the index "
            "(code, file, pixel size, share of valid pixels), and sheets.vrt, a mosaic. Sheets run on every "
            "core. Files already in the folder are refused unless kept (to resume a cancelled run) or "
            "replaced.")
    HELP_ZH = ("把栅格按图幅裁切：有效像元所在的每个图幅写一个文件，以图幅号命名（K50I559422.tif），"
               "严格沿图廓裁切（图廓为 CGCS2000 的经线和纬线，加密到偏离不超过 1/1000 像元）：图廓内的像元即原栅格的像元，"
               "除非给定目标坐标系或分辨率，否则保持原栅格的格网；图廓外为无数据值或透明（alpha 波段）。"
               "默认输出云优化 GeoTIFF。图幅旁写出索引 sheets.gpkg（图幅号、文件、像元大小、有效像元比例）"
               "和镶嵌 sheets.vrt。各图幅在所有处理器核上并行。文件夹中已有的图幅文件默认拒绝，可选择保留（续做）或替换。")
    TAGS = ("clip", "cut", "split", "raster", "orthophoto", "DOM", "DEM", "裁切", "分幅裁切", "正射影像")

    RASTER = "INPUT"
    TARGET_CRS = "TARGET_CRS"
    RESOLUTION = "RESOLUTION"
    RESAMPLING = "RESAMPLING"

    def initAlgorithm(self, config=None):
        self.addParameter(QgsProcessingParameterRasterLayer(self.RASTER, _t("Raster", "栅格")))
        self.add_scale_and_standard(default_scale=2000)
        self.addParameter(QgsProcessingParameterEnum(self.FORMAT, _t("Format", "格式"), options=list(RASTER_FORMATS),
                                                     defaultValue=0))
        crs = QgsProcessingParameterCrs(self.TARGET_CRS, _t("Target CRS (default: the raster's)", "目标坐标系（默认：栅格自身的）"), optional=True)
        self.addParameter(crs)
        resolution = QgsProcessingParameterNumber(
            self.RESOLUTION, _t("Resolution in the target CRS's units (default: the raster's)", "分辨率，目标坐标系单位（默认：栅格自身的）"),
            type=QgsProcessingParameterNumber.Double, minValue=0.0, optional=True)
        self.addParameter(resolution)
        resampling = QgsProcessingParameterEnum(self.RESAMPLING, _t("Resampling", "重采样"), options=list(RESAMPLING),
                                                defaultValue=0)
        resampling.setFlags(resampling.flags() | QgsProcessingParameterDefinition.FlagAdvanced)
        self.addParameter(resampling)
        self.add_existing_and_folder()

    def processAlgorithm(self, parameters, context, feedback):
        module = compiled_module()
        scale, old = self.scale_and_standard(parameters, context, feedback)
        layer = self.parameterAsRasterLayer(parameters, self.RASTER, context)
        if layer is None:
            raise QgsProcessingException(self.invalidRasterError(parameters, self.RASTER))
        folder, existing = self.folder_and_existing(parameters, context)
        crs = self.parameterAsCrs(parameters, self.TARGET_CRS, context) if parameters.get(self.TARGET_CRS) else None
        resolution = parameters.get(self.RESOLUTION)
        resolution = self.parameterAsDouble(parameters, self.RESOLUTION, context) if resolution not in (None, "") else None
        run = SheetRun(feedback)
        result = self.run_module(lambda: module.clip(
            layer.source(), scale, folder, old=old,
            format=RASTER_FORMATS[self.parameterAsEnum(parameters, self.FORMAT, context)],
            t_srs=crs.toWkt() if crs is not None and crs.isValid() else None,
            resolution=resolution or None,
            resampling=RESAMPLING[self.parameterAsEnum(parameters, self.RESAMPLING, context)],
            skip_existing=existing == 1, overwrite=existing == 2, progress=run))
        run.report(result, _t("valid pixels", "有效像元"))
        return self.outputs(folder, result)


class SplitLayerBySheets(SheetCutAlgorithm):
    ID = "splitlayerbysheets"
    NAME = "Split layer by sheets"
    CHINESE = "按图幅分割图层"
    HELP = ("Splits a vector layer by sheet: each sheet gets the features that meet it by the cover's rules "
            "(a polygon those it shares an area with, a line those that hold a piece of it, a point the one "
            "that holds it), cut at the sheet's neatline in the layer's own CRS unless whole features are "
            "kept; every field is kept and a field sheet holds the code. One file per sheet named by its code "
            "with the index sheets.gpkg, or one GeoPackage with a layer per sheet. Sheets run on every core. "
            "Files already in the folder are refused unless kept (to resume a cancelled run) or replaced.")
    HELP_ZH = ("把矢量图层按图幅分割：每个图幅得到按覆盖规则与之相交的要素（面：与图幅有公共面积；线：有一段在图幅内；"
               "点：在图幅内），并在图层自身坐标系中沿图廓切断（可选保留完整要素）；保留所有字段，并增加字段 sheet "
               "记录图幅号。每个图幅一个文件，以图幅号命名，并写出索引 sheets.gpkg；或一个 GeoPackage，每幅一个图层。"
               "各图幅在所有处理器核上并行。文件夹中已有的图幅文件默认拒绝，可选择保留（续做）或替换。")
    TAGS = ("split", "cut", "clip", "vector", "分割", "分幅")

    LAYER = "INPUT"
    WHOLE = "WHOLE"
    ONE_FILE = "ONE_FILE"
    FIELD = "FIELD"

    def initAlgorithm(self, config=None):
        self.addParameter(QgsProcessingParameterVectorLayer(self.LAYER, _t("Input layer", "输入图层"),
                                                            [QgsProcessing.TypeVectorAnyGeometry]))
        self.add_scale_and_standard(default_scale=5000)
        self.addParameter(QgsProcessingParameterEnum(self.FORMAT, _t("Format of the sheet files", "图幅文件格式"),
                                                     options=list(VECTOR_FORMATS), defaultValue=0))
        self.addParameter(QgsProcessingParameterBoolean(
            self.WHOLE, _t("Keep whole features (do not cut them at the neatline)", "保留完整要素（不在图廓处切断）"), defaultValue=False))
        self.addParameter(QgsProcessingParameterBoolean(
            self.ONE_FILE, _t("One GeoPackage with a layer per sheet (sheets.gpkg in the folder)", "一个 GeoPackage，每幅一个图层（文件夹中的 sheets.gpkg）"),
            defaultValue=False))
        field = QgsProcessingParameterString(self.FIELD, _t("Name of the code field", "图幅号字段名"), defaultValue="sheet")
        field.setFlags(field.flags() | QgsProcessingParameterDefinition.FlagAdvanced)
        self.addParameter(field)
        self.add_existing_and_folder()

    def processAlgorithm(self, parameters, context, feedback):
        module = compiled_module()
        scale, old = self.scale_and_standard(parameters, context, feedback)
        layer = self.parameterAsVectorLayer(parameters, self.LAYER, context)
        if layer is None:
            raise QgsProcessingException(self.invalidSourceError(parameters, self.LAYER))
        path, name, where = layer_file(layer)
        folder, existing = self.folder_and_existing(parameters, context)
        one_file = self.parameterAsBoolean(parameters, self.ONE_FILE, context)
        if one_file and existing == 1:
            raise QgsProcessingException(_t("A GeoPackage of one layer per sheet is written whole: it cannot be resumed; choose refuse or "
                                            "replace.", "每幅一个图层的 GeoPackage 整体写出，不能续做；请选择拒绝或替换。"))
        run = SheetRun(feedback)
        result = self.run_module(lambda: module.split(
            path, scale, os.path.join(folder, "sheets.gpkg") if one_file else folder, old=old,
            format=VECTOR_FORMATS[self.parameterAsEnum(parameters, self.FORMAT, context)],
            layers=one_file, cut=not self.parameterAsBoolean(parameters, self.WHOLE, context),
            field=self.parameterAsString(parameters, self.FIELD, context) or "sheet",
            layer_name=name, where=where, skip_existing=existing == 1, overwrite=existing == 2,
            progress=run))
        if result["features_without_sheet"]:
            feedback.pushWarning(_t("{:,} of {:,} features are in no sheet (no geometry, or outside the series)", "{:,} 个要素（共 {:,} 个）不在任何图幅内（无几何，或在图幅系列之外）")
                                 .format(result["features_without_sheet"], result["features_read"]))
        run.report(result, _t("a feature", "要素"))
        return self.outputs(folder, result)


CLIP_ALGORITHMS = (ClipRasterBySheets, SplitLayerBySheets)
