/*
 * Supplies the file side of the pages: what a save dialog offers, what name it yields and what an
 * open dialog finds in a file. SaveTypes() is the one table behind the dialog's filters,
 * TypeOfName() and SaveTarget(), so a type added there reaches all three. MakeFileDialog() builds
 * a SaveFileDialog for both modes, which ChooseOpenFile() relies on when it casts back.
 * GeometryLayersOf() reads the layers of a chosen file and FillLayerChooser() puts them in a combo
 * box.
 */
#include "window/page_files.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSignalBlocker>
#include <string>
#include <string_view>

#include "layers/cover.h"
#include "layers/gis_export.h"
#include "window/save_dialog.h"

const std::vector<SaveType>& SaveTypes() {
  // Built once and then left unchanged, so the pointers TypeOfName() hands out stay valid.
  static const std::vector<SaveType> types = [] {
    std::vector<SaveType> list{{QStringLiteral("文本文件(*.txt)"), QStringLiteral(".txt")}};
    for (const std::string& filter : LayerFileFilters()) {
      // The dereference needs LayerFormatForFilter() to know every filter that LayerFileFilters()
      // lists.
      const std::string_view extension = LayerDefaultExtension(*LayerFormatForFilter(filter));
      list.push_back({QString::fromStdString(filter),
                      QString::fromLatin1(extension.data(), static_cast<qsizetype>(extension.size()))});
    }
    // A table of the sheets' numbers and edges, without geometry.
    list.push_back({QStringLiteral("CSV 表格(*.csv)"), QStringLiteral(".csv")});
    return list;
  }();
  return types;
}

const SaveType* TypeOfName(const QString& file) {
  for (const SaveType& type : SaveTypes()) {
    if (file.endsWith(type.extension, Qt::CaseInsensitive)) return &type;
  }
  return nullptr;
}

QString SaveTarget(const QString& typed, const QString& filter) {
  if (TypeOfName(typed) != nullptr) return typed;
  // "sheets" with the CSV filter becomes "sheets.csv"; a filter not in the table falls through to
  // the first type, ".txt".
  for (const SaveType& type : SaveTypes()) {
    if (type.filter == filter) return typed + type.extension;
  }
  return typed + SaveTypes().front().extension;
}

QFileDialog* MakeFileDialog(QWidget* parent, const char* name, const QString& title, bool save) {
  auto* dialog = new SaveFileDialog(parent, title, &SaveTarget);
  dialog->setObjectName(QString::fromLatin1(name));
  dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog->setWindowModality(Qt::ApplicationModal);
  if (save) {
    QStringList filters;
    for (const SaveType& type : SaveTypes()) filters << type.filter;
    dialog->setNameFilters(filters);
  } else {
    dialog->setNameFilter(BoundaryFileFilter());
  }
  return dialog;
}

QString BoundaryFileFilter() {
  return QStringLiteral(
      "矢量文件 (*.shp *.gpkg *.geojson *.json *.kml *.fgb *.gml *.sqlite *.tab *.mif *.csv *.dxf);;所有文件 (*)");
}

const std::vector<CrsChoice>& CrsChoices() {
  static const std::vector<CrsChoice> choices = [] {
    std::vector<CrsChoice> list{{4490, QStringLiteral("EPSG:4490 CGCS2000 经纬度")}};
    for (int i = 0; i <= 10; ++i) {
      // The code and the zone advance together: i = 0 is EPSG:4491 with zone 13, i = 10 is
      // EPSG:4501 with zone 23.
      list.push_back({4491 + i, QStringLiteral("EPSG:%1 CGCS2000 6°带 第 %2 带").arg(4491 + i).arg(13 + i)});
    }
    for (int i = 0; i <= 10; ++i) {
      list.push_back({4502 + i, QStringLiteral("EPSG:%1 CGCS2000 6°带 中央经线 %2°E").arg(4502 + i).arg(75 + 6 * i)});
    }
    for (int i = 0; i <= 20; ++i) {
      list.push_back({4513 + i, QStringLiteral("EPSG:%1 CGCS2000 3°带 第 %2 带").arg(4513 + i).arg(25 + i)});
    }
    for (int i = 0; i <= 20; ++i) {
      // Three degrees a step: i = 0 is EPSG:4534 at 75°E, i = 20 is EPSG:4554 at 135°E.
      list.push_back({4534 + i, QStringLiteral("EPSG:%1 CGCS2000 3°带 中央经线 %2°E").arg(4534 + i).arg(75 + 3 * i)});
    }
    return list;
  }();
  return choices;
}

std::filesystem::path ToPath(const QString& file) {
  return std::filesystem::path(QFile::encodeName(file).toStdString());
}

QString BoundaryErrorText(const QString& file, const std::string& detail) {
  // Both texts go into one arg() call, so a "%2" inside a file name is not taken for a
  // placeholder.
  return QStringLiteral("无法使用边界文件“%1”。\n详细信息：%2")
      .arg(QFileInfo(file).fileName(), QFile::decodeName(QByteArray::fromStdString(detail)));
}

QString ChooseOpenFile(QFileDialog* dialog, const QString& current) {
  if (!current.isEmpty()) dialog->selectFile(current);
  if (dialog->exec() != QDialog::Accepted) return {};
  return static_cast<SaveFileDialog*>(dialog)->ChosenFile();
}

std::vector<layers::LayerSummary> GeometryLayersOf(const QString& file) {
  std::vector<layers::LayerSummary> found;
  if (file.isEmpty()) return found;
  try {
    for (const layers::LayerSummary& layer : layers::ListLayers(ToPath(file))) {
      if (layer.has_geometry) found.push_back(layer);
    }
  } catch (const layers::ShapeError&) {
    // A failure gives up the layers found so far too.
    return {};
  }
  return found;
}

void FillLayerChooser(QComboBox* chooser, const std::vector<layers::LayerSummary>& layers) {
  // Refilling would otherwise emit currentIndexChanged, which PlanePage takes as a change of layer
  // by the user.
  const QSignalBlocker block(chooser);
  chooser->clear();
  for (const layers::LayerSummary& layer : layers) {
    const QString name = QString::fromStdString(layer.name);
    // A negative feature count means no count to show; the data keeps the bare name for looking
    // the layer up.
    chooser->addItem(layer.features >= 0 ? QStringLiteral("%1（%2 个要素）").arg(name).arg(layer.features) : name, name);
  }
  chooser->setCurrentIndex(layers.empty() ? -1 : 0);
}
