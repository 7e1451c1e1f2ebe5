// What the sixth tab's file pages (按范围, 平面分幅) share: the save dialog's
// file types (the text list first, then the layer types, then CSV) and the
// rule that gives a typed name its type's extension, the open dialog of
// boundary files, the CGCS2000 coordinate systems offered for a layer, the
// path of a chosen file and the pages' Chinese message for the error box.
#pragma once

#include <QString>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "layers/layer_list.h"

class QComboBox;
class QFileDialog;
class QWidget;

// One type of the save dialog: its filter text and extension (with its
// dot): ".txt" (the text list), ".gpkg", ".shp", ".geojson", ".kml", ".fgb"
// (layers), ".csv" (a table).
struct SaveType {
  QString filter;
  QString extension;
};
const std::vector<SaveType>& SaveTypes();
// The type a file name's extension names, null for any other name.
const SaveType* TypeOfName(const QString& file);
// The file a save writes: the typed name when its extension names one of
// the types, else the typed name with the chosen type's extension.
QString SaveTarget(const QString& typed, const QString& filter);

// A SaveFileDialog (window/save_dialog.h) named `name`, application-modal,
// in save or open mode; the save dialog offers SaveTypes().
QFileDialog* MakeFileDialog(QWidget* parent, const char* name, const QString& title, bool save);

// Runs the open dialog, starting at `current` (the file field's text): the
// file chosen, empty when none was.
QString ChooseOpenFile(QFileDialog* dialog, const QString& current);

// The layers of `file` that have geometry; none for an empty name or a file
// OGR cannot open (计算 says why then).
std::vector<layers::LayerSummary> GeometryLayersOf(const QString& file);
// Fills the layer chooser, its signals blocked, with the layers as
// "name（N 个要素）" (the name as the item's data), the first chosen.
void FillLayerChooser(QComboBox* chooser, const std::vector<layers::LayerSummary>& layers);

// The open dialog's types: the usual vector formats, then any file (OGR
// tells from the content).
QString BoundaryFileFilter();

// CGCS2000 in degrees (EPSG:4490) and its Gauss-Krueger projections: the
// 6-degree zones 13-23 with and without the zone number before the easting
// (EPSG:4491-4512), the 3-degree zones 25-45 likewise (EPSG:4513-4554).
struct CrsChoice {
  int epsg;
  QString name;
};
const std::vector<CrsChoice>& CrsChoices();

// A file name of the window as the path the layers open.
std::filesystem::path ToPath(const QString& file);

// A layer file's refusal (the layers' words, with the file's name and GDAL's
// own message) under a Chinese line that says what failed.
QString BoundaryErrorText(const QString& file, const std::string& detail);

// A message of a page, in Chinese, for the error box.
class PageError : public std::runtime_error {
 public:
  explicit PageError(const QString& message) : std::runtime_error(message.toStdString()) {}
};
