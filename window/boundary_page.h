// The boundary page, "按范围": the sheets of one scale and standard that a
// survey area's boundary meets. The boundary is any vector file OGR opens
// (Shapefile, GeoPackage, GeoJSON, KML, FlatGeobuf, ...), in any CRS that can
// be transformed to CGCS2000 (layers/cover.h). "计算" reads it and covers it
// behind the progress dialog and shows the count and the numbered list of
// the sheets, each line computed from its running number as on the count
// page; "保存" writes the list as text or as a layer (GeoPackage, Shapefile,
// GeoJSON, KML, FlatGeobuf); "图示" opens the picture of the boundary and its
// sheets. A file that cannot be used shows the reason in the error box; the
// page keeps its previous result.
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "layers/cover.h"
#include "layers/layer_list.h"

class QCheckBox;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class FrameListView;
class SheetPicture;

// Sheet n of a cover as the count page's list writes its lines:
// "1: K50H192065, 116/0/0, 116/1/52.5, 40/0/0, 40/1/15".
std::string CoverLine(const layers::SheetCover& cover, std::int64_t n);

// The boundary page's list: one row per sheet of a cover, computed when shown.
class CoverListModel final : public QAbstractListModel {
  Q_OBJECT

 public:
  // Rows are 12 pixels apart in 32-bit pixel coordinates: the list holds at
  // most this many.
  static constexpr std::int64_t kMaxLines = 150'000'000;

  explicit CoverListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}
  void SetCover(std::shared_ptr<const layers::SheetCover> cover);
  const std::shared_ptr<const layers::SheetCover>& Cover() const { return cover_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  std::shared_ptr<const layers::SheetCover> cover_;
  int rows_ = 0;
};

class BoundaryPage final : public QWidget {
  Q_OBJECT

 public:
  explicit BoundaryPage(QWidget* parent = nullptr);

  const CoverListModel& List() const { return *list_model_; }
  // The boundary the last count covered (nothing before the first).
  const std::shared_ptr<const layers::Boundary>& Shape() const { return boundary_; }

  // Opens the picture of the boundary and its sheets; nothing before a count.
  SheetPicture* OpenPicture();

 signals:
  // A sheet clicked in the picture of the boundary.
  void SheetChosen(const QString& code);

 public slots:
  void ButtonBoundary_OpenClick();
  void ButtonBoundary_CalcClick();
  void ButtonBoundary_SaveClick();

 private:
  // The layers of `file` into the layer chooser (those with geometry).
  void ListLayersOf(const QString& file);
  // The coordinate systems offered for `layer` (all, or its own).
  void FillCrsChoices(const layers::LayerSummary* layer);
  void MarkOutOfDate();
  void SetStatus(const QString& text);

  QLineEdit* edit_file_;
  QComboBox* layer_;
  QComboBox* crs_;
  QLineEdit* edit_where_;
  QString listed_file_;
  std::vector<layers::LayerSummary> layers_;
  bool out_of_date_ = false;
  QLineEdit* edit_scale_;
  QCheckBox* new_standard_;
  QCheckBox* touching_;
  QLineEdit* edit_count_;
  FrameListView* list_;
  QPushButton* save_;
  QPushButton* picture_;
  QLabel* status_;
  QFileDialog* open_dialog_;
  QFileDialog* save_dialog_;
  CoverListModel* list_model_;
  std::shared_ptr<const layers::Boundary> boundary_;
};
