// The plane sheet page, "平面分幅": the sheets of large-scale surveys cut by
// the grid lines of a plane coordinate system (frame/plane_sheet.h).
//
// The division on top: the sheet shape (square 50 x 50 cm or rectangular
// 40 x 50 cm), the scale (1:5000 to 1:500), the coordinate system (a
// CGCS2000 Gauss-Krueger zone, EPSG:4491-4554, or a local grid without an
// EPSG code) and the grid's origin (x, y in metres, read by the toolkit's
// rule).
//
// One sheet: its coordinate number ("6230.0-10.0", at the chosen scale),
// its basic number ("20-60-IV-III-II", whose scale follows from it) or a
// point "x, y" in metres (x north first; a comma, blanks or a full-width
// comma between) gives the sheet's numbers, scale, edges, its 3 x 3 table of
// neighbours and the larger sheets that hold it; every other sheet is a link
// that makes it the one shown. In a Gauss-Krueger zone a y outside the
// zone's eastings is refused (with the zone number before the easting where
// the zone's false easting carries it). A refusal shows on the page in red.
//
// A boundary: a vector file, its layer transformed by the layers to the
// chosen zone (a layer without a CRS is taken as being in the zone; with the
// local grid, a layer without a CRS is taken as local coordinates and one
// with a plane CRS keeps it). "计算" covers it behind the progress dialog,
// "保存" writes the sheets, numbered by one of the four schemes (running
// and row-column numbers over the cover's grid), as a text list, a CSV
// table (number,x_min,y_min,x_max,y_max) or a layer in the zone's CRS.
// Changing the division, the file, its layer or the touching check after
// 计算 makes the result out of date, and 保存 then refuses it.
#pragma once

#include <QFont>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/plane_sheet.h"
#include "layers/layer_list.h"

class QCheckBox;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;

namespace layers {
class PlaneBoundary;
}

// What the page shows for a typed sheet: the texts of each field, or the
// refusal (Chinese).
struct PlaneFacts {
  std::optional<frame::PlaneSheet> sheet;
  QString refusal;
  QString number;  // coordinate number
  QString basic;   // basic number, empty for rectangular sheets
  QString edges;   // "南 … 北 … 西 … 东 …（米）"
  // The 3 x 3 table, north row first, west to east; empty where the domain
  // ends.
  std::array<std::optional<frame::PlaneSheet>, 9> table;
  std::vector<frame::PlaneSheet> parents;  // 1:5000 first
};

// The division and what the sheet field holds, as the page reads them:
// `scale` for coordinate numbers and points, `epsg` (0: a local grid) for
// the zone's eastings.
PlaneFacts ComputePlaneFacts(const frame::PlaneDivision& division, std::int32_t scale, int epsg,
                             const QString& typed);

class PlanePage final : public QWidget {
  Q_OBJECT

 public:
  explicit PlanePage(QWidget* parent = nullptr);

  // Shows the sheet of `text` (the sheet field takes it as it is).
  void ShowSheet(const QString& text);
  // The sheets the last 计算 found; -1 before the first.
  std::int64_t CoverCount() const { return count_; }

 public slots:
  void ButtonPlane_OpenClick();
  void ButtonPlane_CalcClick();
  void ButtonPlane_SaveClick();

 private:
  // The division as the fields give it; throws PageError for a bad origin.
  frame::PlaneDivision Division() const;
  std::int32_t Scale() const;
  int Epsg() const;
  void Update();
  void Follow(const QString& link);
  // The table's font, made smaller where its numbers would not fit.
  void FitTable(const PlaneFacts& facts, const frame::PlaneDivision& division);
  void ListLayersOf(const QString& file);
  void MarkOutOfDate();
  void SetStatus(const QString& text, const QString& tooltip = {});

  QComboBox* shape_;
  QComboBox* scale_;
  QComboBox* crs_;
  QLineEdit* origin_x_;
  QLineEdit* origin_y_;
  QLineEdit* edit_sheet_;
  QLabel* message_;
  QLabel* number_;
  QLabel* edges_;
  std::array<QLabel*, 9> table_;
  std::array<QFont, 9> cell_fonts_;
  QLabel* parents_;
  QLineEdit* edit_file_;
  QComboBox* layer_;
  QCheckBox* touching_;
  QComboBox* numbering_;
  QLineEdit* prefix_;
  QLineEdit* count_edit_;
  QPushButton* save_;
  QLabel* status_;
  QFileDialog* open_dialog_;
  QFileDialog* save_dialog_;
  QString listed_file_;
  std::vector<layers::LayerSummary> layers_;

  // The last cover: its boundary and what it was computed with.
  std::shared_ptr<const layers::PlaneBoundary> boundary_;
  frame::PlaneDivision cover_division_;
  std::int32_t cover_scale_ = 0;
  bool cover_touching_ = false;
  std::int64_t count_ = -1;
  bool out_of_date_ = false;
};
