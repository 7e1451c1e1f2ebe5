/*
 * Turns a survey boundary into the list of map sheets it meets, then saves or draws that list.
 * ButtonBoundary_CalcClick reads the fields, builds a Boundary and a SheetCover inside
 * RunLongTask, and only on completion stores them in boundary_ and the list model; saving and the
 * picture work from that pair, so the two must come from the same count. Changing an input sets
 * out_of_date_, which blocks saving until the next complete count. listed_file_ records which file
 * layers_ was read from. The list on screen and the saved text both get their lines from
 * WriteLine.
 */
#include "window/boundary_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QSignalBlocker>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSaveFile>
#include <algorithm>
#include <charconv>
#include <map>
#include <string_view>
#include <stdexcept>
#include <utility>
#include <vector>

#include "layers/gis_export.h"
#include "layers/layer_list.h"
#include "window/chinese_reasons.h"
#include "window/sheet_help.h"
#include "layers/sheet_layer.h"
#include "window/error_box.h"
#include "window/frame_list_view.h"
#include "window/long_task.h"
#include "window/page_files.h"
#include "window/page_widgets.h"
#include "window/save_dialog.h"
#include "window/sheet_picture.h"

namespace {

// Lines are written in blocks of this many bytes, and reported every so
// many lines.
constexpr qsizetype kWriteBlock = 1 << 20;
// The test is n % 65536 == 0, so a cover of 60,000 sheets is written without a single report.
constexpr std::int64_t kLinesPerReport = 65536;

// The scale field: the denominator ("5000"), "1:5000" or "1:5万"; one of the
// standard's scales.
std::int32_t ReadScale(const QString& text, frame::Standard standard) {
  const std::optional<std::int32_t> scale = ReadTypedScale(text);
  if (!scale) {
    throw PageError(QStringLiteral("比例尺“%1”无效：请输入比例尺分母（如 5000），或 1:5000、1:5万").arg(text.trimmed()));
  }
  // ReadTypedScale accepts any positive denominator, so a well-formed number can still be refused
  // here when the chosen standard has no such scale.
  if (!frame::IsSheetScale(*scale, standard)) {
    throw PageError(QStringLiteral("%1没有 %2 比例尺；它的比例尺为 %3")
                        .arg(standard == frame::Standard::New ? QStringLiteral("新分幅标准") : QStringLiteral("旧分幅标准"),
                             ChineseScaleText(*scale), ScaleListChinese(standard)));
  }
  return *scale;
}

// Writes line n at `out` and returns the position just past its last character. No terminating
// zero is written, so callers must use the returned end, and the buffer needs kMaxLine characters;
// a caller that appends more, such as CR LF, must add room for it.
char* WriteLine(char* out, const frame::Sheet& sheet, std::int64_t n) {
  // 24 characters are ample: a 64-bit number takes at most 20 with its sign.
  out = std::to_chars(out, out + 24, n).ptr;
  *out++ = ':';
  *out++ = ' ';
  out = frame::WriteSheetCode(out, sheet);
  // The order west, east, south, north is the column order that the list's tooltip names.
  for (const std::int32_t edge : {sheet.West(), sheet.East(), sheet.South(), sheet.North()}) {
    *out++ = ',';
    *out++ = ' ';
    out = frame::WriteUnitsDms(out, edge);
  }
  return out;
}
// Room for one line.
constexpr std::size_t kMaxLine = 24 + 2 + frame::kMaxSheetCodeLength + 4 * (2 + frame::kMaxUnitsTextLength);

// Writes every line of the cover, each followed by CR LF, to `file` as a
// whole: the file appears only when complete (a cancel or a failure leaves
// no file and an existing one unchanged).
bool SaveCoverText(const layers::SheetCover& cover, const QString& file, Progress* progress) {
  QSaveFile out(file);
  if (!out.open(QIODevice::WriteOnly)) {
    throw PageError(QStringLiteral("无法创建文件“%1”：%2").arg(QDir::toNativeSeparators(file), out.errorString()));
  }
  QByteArray block;
  // The size is tested after a line is appended, so a block can pass kWriteBlock by nearly one
  // line with its CR LF; the extra room is for that.
  block.reserve(kWriteBlock + static_cast<qsizetype>(kMaxLine) + 2);
  std::int64_t n = 0;
  char line[kMaxLine + 2];
  // A throw from here leaves the function before commit(), and the QSaveFile then drops its
  // temporary file.
  const auto flush = [&] {
    if (out.write(block) != block.size()) {
      throw PageError(QStringLiteral("写入“%1”失败：%2").arg(QDir::toNativeSeparators(file), out.errorString()));
    }
    block.clear();
  };
  for (const layers::SheetRun& run : cover.Runs()) {
    // Standard, scale and column hold for a whole run, so only the row changes in the inner loop.
    // Both ends of a run belong to it: rows 5 to 7 give three lines.
    frame::Sheet sheet{cover.Options().standard, cover.Options().scale, run.column, 0};
    for (std::int32_t row = run.first_row; row <= run.last_row; ++row) {
      sheet.row = row;
      char* end = WriteLine(line, sheet, ++n);
      *end++ = '\r';
      *end++ = '\n';
      block.append(line, static_cast<qsizetype>(end - line));
      if (block.size() >= kWriteBlock) flush();
      // A report doubles as the cancel check: false from Report() means stop. With no progress
      // object the list is written to the end.
      if (n % kLinesPerReport == 0 && progress != nullptr &&
          !progress->Report(static_cast<std::uint64_t>(n), static_cast<std::uint64_t>(cover.Count()))) {
        out.cancelWriting();
        return false;
      }
    }
  }
  // The last block is usually below kWriteBlock, so the loop has not written it yet.
  flush();
  // commit() puts the finished temporary file in place of the target, so write errors can still
  // show up here.
  if (!out.commit()) {
    throw PageError(QStringLiteral("写入“%1”失败：%2").arg(QDir::toNativeSeparators(file), out.errorString()));
  }
  return true;
}

// The picture's sheets: the cover's runs, and the boundary's rings filled.
class CoverSheets final : public PictureSheets {
 public:
  // Shares ownership of the cover, so a picture keeps its sheets when the page counts again. The
  // boundary is needed only during construction, since its rings are copied into area_.
  CoverSheets(std::shared_ptr<const layers::SheetCover> cover, const layers::Boundary& boundary)
      : cover_(std::move(cover)) {
    const auto& runs = cover_->Runs();
    for (const layers::SheetRun& run : runs) {
      // Runs are ordered by column, not by row, so the row range has to be gathered from all of
      // them once.
      row0_ = std::min(row0_, run.first_row);
      row1_ = std::max(row1_, run.last_row);
    }
    area_ = RingsOf(boundary);
  }
  std::int32_t Scale() const override { return cover_->Options().scale; }
  frame::Standard GetStandard() const override { return cover_->Options().standard; }
  std::int64_t Count() const override { return cover_->Count(); }
  // Gives the columns from the first and last run, which relies on the runs being sorted by
  // column. An empty cover returns false and leaves the arguments untouched.
  bool Extent(std::int32_t& column0, std::int32_t& column1, std::int32_t& row0, std::int32_t& row1) const override {
    const auto& runs = cover_->Runs();
    if (runs.empty()) return false;
    column0 = runs.front().column;
    column1 = runs.back().column;
    row0 = row0_;
    row1 = row1_;
    return true;
  }
  // Calls `run` for each stretch of sheets in one column, clipped to row0..row1 inclusive. A
  // column can have several runs, for instance where the boundary has a hole.
  void ColumnRuns(std::int32_t column, std::int32_t row0, std::int32_t row1,
                  const std::function<void(std::int32_t, std::int32_t)>& run) const override {
    const auto& runs = cover_->Runs();
    // The binary search finds the column's first run; it needs the same column order as Extent.
    auto it = std::lower_bound(runs.begin(), runs.end(), column,
                               [](const layers::SheetRun& r, std::int32_t c) { return r.column < c; });
    for (; it != runs.end() && it->column == column; ++it) {
      // Rows 5 to 20 asked for within 10 to 30 give 10 to 20; a run of rows 2 to 4 gives a = 10, b
      // = 4 and is skipped.
      const std::int32_t a = std::max(row0, it->first_row), b = std::min(row1, it->last_row);
      if (a <= b) run(a, b);
    }
  }
  QPainterPath Area() const override { return area_; }

 private:
  // The polygons' rings, chained from their segments (which share their
  // end points exactly), in units; filled odd-even so that holes stay open.
  // The lines' segments are added as open paths (drawn, not filled).
  static QPainterPath RingsOf(const layers::Boundary& boundary) {
    constexpr double kUnits = frame::kUnitsPerDegree;
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    const auto& segments = boundary.AreaSegments();
    // Each segment is entered under both of its end points, because a ring may meet it from either
    // side. The keys are exact doubles, so ends that differ in the last bit would not join.
    std::multimap<std::pair<double, double>, std::size_t> at;
    for (std::size_t i = 0; i < segments.size(); ++i) {
      at.emplace(std::make_pair(segments[i].x1, segments[i].y1), i);
      at.emplace(std::make_pair(segments[i].x2, segments[i].y2), i);
    }
    std::vector<bool> used(segments.size(), false);
    for (std::size_t first = 0; first < segments.size(); ++first) {
      // Each unused segment starts a new ring, and following the ring marks its other segments, so
      // every segment is drawn once.
      if (used[first]) continue;
      used[first] = true;
      const std::pair<double, double> start{segments[first].x1, segments[first].y1};
      std::pair<double, double> here{segments[first].x2, segments[first].y2};
      path.moveTo(start.first * kUnits, start.second * kUnits);
      path.lineTo(here.first * kUnits, here.second * kUnits);
      while (here != start) {
        bool found = false;
        // Where rings touch in a point, several unused segments can start here and the first is
        // taken. The odd-even fill depends on the edges alone, not on how they were chained.
        const auto [from, to] = at.equal_range(here);
        for (auto it = from; it != to; ++it) {
          if (used[it->second]) continue;
          const layers::ShapeSegment& s = segments[it->second];
          used[it->second] = true;
          // Moves on to the segment's other end, whichever way round it was stored.
          here = std::make_pair(s.x1, s.y1) == here ? std::make_pair(s.x2, s.y2) : std::make_pair(s.x1, s.y1);
          path.lineTo(here.first * kUnits, here.second * kUnits);
          found = true;
          break;
        }
        // No unused segment continues from here, so the chain ends open; without this break the
        // loop would never finish.
        if (!found) break;
      }
      // For a ring that came back to its start this adds no length; a chain that broke off is
      // closed by a straight line.
      path.closeSubpath();
    }
    // Each segment gets its own moveTo. QPainterPath closes open subpaths when filling, so a
    // chained polyline would enclose an area, while a two-point path has none.
    for (const layers::ShapeSegment& s : boundary.LineSegments()) {
      path.moveTo(s.x1 * kUnits, s.y1 * kUnits);
      path.lineTo(s.x2 * kUnits, s.y2 * kUnits);
    }
    return path;
  }

  std::shared_ptr<const layers::SheetCover> cover_;
  // Starts inverted so that the first run sets both ends. With no runs the values stay inverted,
  // and Extent returns before reading them.
  std::int32_t row0_ = INT32_MAX, row1_ = INT32_MIN;
  QPainterPath area_;
};


}  // namespace

// n counts from 1. The string is built from the pair of pointers because WriteLine does not
// terminate its text.
std::string CoverLine(const layers::SheetCover& cover, std::int64_t n) {
  char line[kMaxLine];
  return std::string(line, WriteLine(line, cover.At(n), n));
}

// The reset calls must enclose the change of both cover_ and rows_, so that attached views drop
// their old rows. A null cover empties the list.
void CoverListModel::SetCover(std::shared_ptr<const layers::SheetCover> cover) {
  beginResetModel();
  cover_ = std::move(cover);
  // The minimum is taken in 64 bits before the cast: kMaxLines fits in an int, a cover's count
  // need not.
  rows_ = cover_ ? static_cast<int>(std::min(cover_->Count(), kMaxLines)) : 0;
  endResetModel();
}

// A flat list: a valid parent is itself a row and has no children.
int CoverListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

QVariant CoverListModel::data(const QModelIndex& index, int role) const {
  // rows_ is 0 while there is no cover, so the row test also keeps a null cover_ from being
  // dereferenced.
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows_) return {};
  return QString::fromStdString(CoverLine(*cover_, index.row() + 1));
}

// Builds the widgets at fixed positions, fills in their first state, and connects the signals
// last, so that setting up does not trigger the page's own slots.
BoundaryPage::BoundaryPage(QWidget* parent) : QWidget(parent), list_model_(new CoverListModel(this)) {
  setObjectName(QStringLiteral("BoundaryPage"));
  Place(new QLabel(QStringLiteral("边界文件："), this), nullptr, QRect(8, 12, 64, 14));
  edit_file_ = Place(new QLineEdit(this), "EditBoundary_File", QRect(74, 8, 262, 20));
  edit_file_->setToolTip(QStringLiteral("调查区边界的矢量文件：Shapefile、GeoPackage、GeoJSON、KML、DXF 等"));
  auto* open = Place(new QPushButton(QStringLiteral("浏览…"), this), "ButtonBoundary_Open", QRect(342, 7, 60, 22));
  open->setToolTip(QStringLiteral("选择边界文件"));
  Place(new QLabel(QStringLiteral("图层："), this), nullptr, QRect(8, 37, 64, 14));
  layer_ = Place(new QComboBox(this), "ComboBoundary_Layer", QRect(74, 33, 136, 20));
  layer_->setToolTip(QStringLiteral("文件中作为边界的图层（一个文件可含多个图层）"));
  Place(new QLabel(QStringLiteral("坐标系："), this), nullptr, QRect(216, 37, 52, 14));
  crs_ = Place(new QComboBox(this), "ComboBoundary_Crs", QRect(268, 33, 134, 20));
  crs_->setToolTip(QStringLiteral("图层没有坐标系时（DXF、缺少 .prj 的 Shapefile），在此指定它的坐标系"));
  Place(new QLabel(QStringLiteral("筛选："), this), nullptr, QRect(8, 62, 64, 14));
  edit_where_ = Place(new QLineEdit(this), "EditBoundary_Where", QRect(74, 58, 328, 20));
  edit_where_->setPlaceholderText(QStringLiteral("空为全部要素；如 name = '一区'"));
  edit_where_->setToolTip(QStringLiteral("只取满足条件的要素（OGR SQL 的 WHERE 条件，如 name = '一区' 或 id > 3）"));
  Place(new QLabel(QStringLiteral("比例尺："), this), nullptr, QRect(8, 87, 64, 14));
  edit_scale_ = Place(new QLineEdit(this), "EditBoundary_Scale", QRect(74, 83, 80, 20));
  edit_scale_->setToolTip(QStringLiteral("比例尺分母，如 5000；也可写 1:5000 或 1:5万"));
  new_standard_ = Place(new QCheckBox(QStringLiteral("新图幅标准"), this), "CheckBoxBoundary_NewFrame",
                        QRect(166, 85, 100, 16));
  new_standard_->setChecked(true);
  new_standard_->setToolTip(QStringLiteral("勾选：新标准编码（如 K49H192097）；不勾选：旧标准编码（如 J-50-24-(1)）"));
  touching_ = Place(new QCheckBox(QStringLiteral("含相接图幅"), this), "CheckBoxBoundary_Touching",
                    QRect(272, 85, 120, 16));
  touching_->setToolTip(QStringLiteral("只与边界相接（共边或共角）的图幅也算在内"));
  auto* calc = Place(new QPushButton(QStringLiteral("计算"), this), "ButtonBoundary_Calc", QRect(8, 108, 60, 22));
  calc->setToolTip(QStringLiteral("读取边界，列出与它相交的图幅（Enter）"));
  Place(new QLabel(QStringLiteral("图幅数："), this), nullptr, QRect(74, 112, 48, 14));
  edit_count_ = Place(new QLineEdit(this), "EditBoundary_Count", QRect(122, 109, 84, 20));
  edit_count_->setReadOnly(true);
  edit_count_->setToolTip(QStringLiteral("与边界相交的图幅数"));
  save_ = Place(new QPushButton(QStringLiteral("保存"), this), "ButtonBoundary_Save", QRect(212, 108, 60, 22));
  save_->setToolTip(QStringLiteral("把图幅列表保存为文本、CSV 或图层（GeoPackage、Shapefile 等）"));
  picture_ = Place(new QPushButton(QStringLiteral("图示"), this), "ButtonBoundary_Picture", QRect(276, 108, 60, 22));
  picture_->setToolTip(QStringLiteral("在图上显示边界和它的图幅"));
  auto* help = Place(new QPushButton(QStringLiteral("说明"), this), "ButtonBoundary_Help", QRect(342, 108, 60, 22));
  help->setToolTip(QStringLiteral("本页的用法（F1）"));
  // Both stay disabled until the first complete count gives them something to work on.
  save_->setEnabled(false);
  picture_->setEnabled(false);
  list_ = Place(new FrameListView(this), "ListBoxBoundary", QRect(8, 134, 394, 110));
  list_->setModel(list_model_);
  list_->setToolTip(QStringLiteral("图幅列表：序号、编码、西、东、南、北；Ctrl+C 复制所选行"));
  status_ = Place(new QLabel(this), "LabelBoundary_Status", QRect(8, 246, 394, 16));
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  FillCrsChoices(nullptr);

  open_dialog_ = MakeFileDialog(this, "BoundaryOpenDialog", QStringLiteral("打开边界文件"), false);
  save_dialog_ = MakeFileDialog(this, "BoundarySaveDialog", QStringLiteral("保存为"), true);

  connect(open, &QPushButton::clicked, this, &BoundaryPage::ButtonBoundary_OpenClick);
  connect(calc, &QPushButton::clicked, this, &BoundaryPage::ButtonBoundary_CalcClick);
  connect(save_, &QPushButton::clicked, this, &BoundaryPage::ButtonBoundary_SaveClick);
  connect(picture_, &QPushButton::clicked, this, [this] { OpenPicture(); });
  connect(help, &QPushButton::clicked, this, [this] { ShowSheetTabHelp(this); });
  // Enter in a field runs 计算.
  for (QLineEdit* edit : {edit_file_, edit_where_, edit_scale_}) {
    connect(edit, &QLineEdit::returnPressed, this, &BoundaryPage::ButtonBoundary_CalcClick);
  }
  // A file typed by hand: its layers once the typing ends.
  connect(edit_file_, &QLineEdit::editingFinished, this, [this] {
    // editingFinished also comes when the field merely loses focus; the comparison avoids reading
    // the same file's layers again.
    if (edit_file_->text() != listed_file_) ListLayersOf(edit_file_->text());
  });
  connect(layer_, &QComboBox::currentIndexChanged, this, [this] {
    // While the chooser is empty or being refilled its index can be -1 or beyond layers_; the
    // choices are then those for no known layer.
    FillCrsChoices(layer_->currentIndex() >= 0 && static_cast<std::size_t>(layer_->currentIndex()) < layers_.size()
                       ? &layers_[static_cast<std::size_t>(layer_->currentIndex())]
                       : nullptr);
  });
  // Any change of what the list was computed from makes it out of date.
  for (QLineEdit* edit : {edit_file_, edit_where_, edit_scale_}) {
    connect(edit, &QLineEdit::textChanged, this, &BoundaryPage::MarkOutOfDate);
  }
  for (QCheckBox* box : {new_standard_, touching_}) connect(box, &QCheckBox::toggled, this, &BoundaryPage::MarkOutOfDate);
  for (QComboBox* box : {layer_, crs_}) connect(box, &QComboBox::currentIndexChanged, this, &BoundaryPage::MarkOutOfDate);
}

// Flags the shown result as stale on the first change after a count. Before a count there is
// nothing to flag, and later changes return early. Putting the old value back does not clear the
// flag; only a complete count does.
void BoundaryPage::MarkOutOfDate() {
  if (!list_model_->Cover() || out_of_date_) return;
  out_of_date_ = true;
  status_->setText(QStringLiteral("文件、图层、筛选、比例尺或标准已改变：列表已过期，请按“计算”"));
  status_->setStyleSheet(QStringLiteral("color: #b00000;"));
}

// Clears the red that MarkOutOfDate sets, and repeats the text as a tooltip, where a line too long
// for the label can be read.
void BoundaryPage::SetStatus(const QString& text) {
  status_->setStyleSheet(QString());
  status_->setText(text);
  status_->setToolTip(text);
}

// The data of each entry is what ButtonBoundary_CalcClick passes on as the assumed CRS: empty for
// the first entry, "EPSG:" and the number for the others. Refilling drops an earlier choice.
void BoundaryPage::FillCrsChoices(const layers::LayerSummary* layer) {
  // Without the blocker, clearing and filling would fire currentIndexChanged and mark the list out
  // of date with no change by the user.
  const QSignalBlocker block(crs_);
  crs_->clear();
  if (layer != nullptr && layer->has_crs) {
    crs_->addItem(QStringLiteral("图层自带：%1").arg(QString::fromStdString(layer->crs_name)), QString());
    crs_->setItemData(0, crs_->itemText(0), Qt::ToolTipRole);
    // A layer's own CRS is the single entry, so the user cannot override it.
    crs_->setEnabled(false);
    return;
  }
  crs_->setEnabled(true);
  crs_->addItem(layer != nullptr ? QStringLiteral("（请选择：图层没有坐标系）") : QStringLiteral("（图层自带）"),
                QString());
  for (const CrsChoice& choice : CrsChoices()) crs_->addItem(choice.name, QStringLiteral("EPSG:%1").arg(choice.epsg));
}

// Every change of layers_ goes through here, which keeps it in step with listed_file_. The other
// callers skip a name already listed; choosing a file through the dialog always reads it again.
void BoundaryPage::ListLayersOf(const QString& file) {
  listed_file_ = file;
  layers_ = GeometryLayersOf(file);
  FillLayerChooser(layer_, layers_);
  // Done directly for the first layer, without counting on the chooser's change signal.
  FillCrsChoices(layers_.empty() ? nullptr : &layers_.front());
}

void BoundaryPage::ButtonBoundary_OpenClick() {
  const QString chosen = ChooseOpenFile(open_dialog_, edit_file_->text());
  if (chosen.isEmpty()) return;
  // setText does not emit editingFinished, so the layers have to be listed explicitly.
  edit_file_->setText(chosen);
  ListLayersOf(chosen);
}

// Checks the input before the long task starts; a PageError thrown on the way leaves the previous
// result in place.
void BoundaryPage::ButtonBoundary_CalcClick() {
  RunGuarded(this, [this] {
    const QString file = edit_file_->text();
    if (file.isEmpty()) throw PageError(QStringLiteral("未选择边界文件：请用“浏览…”选择"));
    // Enter can start the count before the typed name's layers have been listed.
    if (file != listed_file_) ListLayersOf(file);
    layers::CoverOptions options;
    options.standard = new_standard_->isChecked() ? frame::Standard::New : frame::Standard::Old;
    // The standard must be read first, as it decides which scales are valid.
    options.scale = ReadScale(edit_scale_->text(), options.standard);
    options.touching = touching_->isChecked();
    layers::LayerChoice choice;
    // With no listed layers choice.layer keeps its default, and ReadBoundary has to deal with the
    // file itself.
    if (layers_.size() > 1 || (layers_.size() == 1 && layer_->currentIndex() >= 0)) {
      choice.layer = layer_->currentData().toString().toStdString();
    }
    choice.where = edit_where_->text().trimmed().toStdString();
    const std::string assumed_crs = crs_->currentData().toString().toStdString();
    const layers::LayerSummary* chosen = nullptr;
    for (const layers::LayerSummary& layer : layers_) {
      // A single layer is taken whatever its name. `chosen` stays null when no layers are listed,
      // and the CRS test below is then skipped.
      if (layer.name == choice.layer || layers_.size() == 1) chosen = &layer;
    }
    if (chosen != nullptr && !chosen->has_crs && assumed_crs.empty()) {
      throw PageError(QStringLiteral("图层“%1”没有坐标系，无法确定其坐标在地面上的位置：请在“坐标系”中选择"
                                     "（Shapefile 的坐标系存放在它的 .prj 文件中）")
                          .arg(QString::fromStdString(chosen->name)));
    }
    const std::filesystem::path path = ToPath(file);
    // The task fills these locals, not the members, so a cancel or an error halfway cannot leave
    // the page with a new boundary and an old cover.
    std::shared_ptr<const layers::Boundary> boundary;
    std::shared_ptr<const layers::SheetCover> cover;
    bool complete = false;
    try {
      complete = RunLongTask(
          this, QStringLiteral("正在计算图幅..."),
          [&](Progress* progress) {
            // A cancel while reading arrives as an exception; here it becomes the same false that
            // a cancelled cover gives.
            try {
              boundary = std::make_shared<const layers::Boundary>(layers::ReadBoundary(path, choice, progress, assumed_crs));
            } catch (const layers::ShapeCancelled&) {
              return false;
            }
            cover = std::make_shared<const layers::SheetCover>(boundary, options, progress);
            // A cancel after the cover's last report (a cover of few
            // columns reports only at its end) is a cancel all the same.
            return cover->Complete() && !progress->StopRequested();
          },
          ProgressUnit::Columns);
    } catch (const layers::ShapeError& error) {
      throw PageError(BoundaryErrorText(file, error.what()));
    }
    if (!complete) {  // cancelled: the previous result stays
      // out_of_date_ is left as it was, so a list that was stale before the cancelled count still
      // cannot be saved.
      SetStatus(QStringLiteral("已取消计算，列表未改变"));
      return;
    }
    boundary_ = std::move(boundary);
    edit_count_->setText(QString::number(cover->Count()));
    // Must be read before the next line moves `cover` away and leaves it null.
    const std::int64_t count = cover->Count();
    list_model_->SetCover(std::move(cover));
    out_of_date_ = false;
    // The list shows at most kMaxLines lines; the rest are saved all the same.
    SetStatus(count > CoverListModel::kMaxLines
                  ? QStringLiteral("列表只列出前 %1 幅（共 %2 幅）；保存时写出全部图幅")
                        .arg(QLocale(QLocale::English).toString(CoverListModel::kMaxLines),
                             QLocale(QLocale::English).toString(count))
                  : QStringLiteral("共 %1 幅").arg(QLocale(QLocale::English).toString(count)));
    // Nothing disables these again; a stale list is refused in ButtonBoundary_SaveClick instead.
    save_->setEnabled(true);
    picture_->setEnabled(true);
  });
}

void BoundaryPage::ButtonBoundary_SaveClick() {
  RunGuarded(this, [this] {
    // Holding its own reference keeps this cover alive for the whole save.
    const std::shared_ptr<const layers::SheetCover> cover = list_model_->Cover();
    if (!cover || !boundary_) return;
    if (out_of_date_) {
      throw PageError(QStringLiteral("列表已过期（文件、图层、筛选、比例尺或标准在计算后改变了）：请先按“计算”"));
    }
    if (save_dialog_->exec() != QDialog::Accepted) return;
    // The file the dialog asked about; its extension names its type.
    const QString file = static_cast<SaveFileDialog*>(save_dialog_)->ChosenFile();
    const SaveType* type = TypeOfName(file);
    if (file.isEmpty() || type == nullptr) return;
    // The first entry of SaveTypes() is treated as the plain text list, so the order of that table
    // matters here.
    const bool text = type == &SaveTypes().front();
    std::uint64_t written = 0;
    bool complete = false;
    try {
      complete = RunLongTask(
          this, QStringLiteral("正在保存..."),
          [&](Progress* progress) {
            // Counts what the save reports, for the line after a cancel.
            class Counting final : public Progress {
             public:
              Counting(Progress* inner, std::uint64_t& done) : inner_(inner), done_(done) {}
              bool Report(std::uint64_t done, std::uint64_t total) override {
                // Stored before the inner call, so the count includes the report at which the user
                // cancels: stopping a text save at its second report leaves 131,072.
                done_ = done;
                return inner_->Report(done, total);
              }
              bool StopRequested() override { return inner_->StopRequested(); }

             private:
              Progress* inner_;
              std::uint64_t& done_;
            } counting(progress, written);
            if (text) return SaveCoverText(*cover, file, &counting);
            // A layer is produced from the boundary anew, with the options of the cover and not
            // those now in the fields, so it matches the counted list.
            layers::CoverCursor cursor(boundary_, cover->Options());
            return layers::SaveCoverLayer(cursor, ToPath(file), &counting);
          },
          text ? ProgressUnit::Frames : ProgressUnit::Columns);
    } catch (const layers::ShapeError& error) {
      throw PageError(QStringLiteral("无法保存到“%1”。\n详细信息：%2")
                          .arg(file, QFile::decodeName(QByteArray::fromStdString(error.what()))));
    }
    const QLocale numbers(QLocale::English);
    if (complete) {
      SetStatus(QStringLiteral("已保存 %1 幅到 %2").arg(numbers.toString(cover->Count()), QDir::toNativeSeparators(file)));
    } else if (text) {
      // The list is written whole or not at all.
      SetStatus(QStringLiteral("已取消保存：已写出的 %1 行已丢弃，%2 未写入（原有文件未改变）")
                    .arg(numbers.toString(static_cast<qulonglong>(written)), QFileInfo(file).fileName()));
    } else {
      SetStatus(QStringLiteral("已取消保存：%1 未写入（原有文件未改变）").arg(QFileInfo(file).fileName()));
    }
  });
}

// Creates a new picture on each call and returns null before the first count. It does not test
// out_of_date_: the picture shows the last count.
SheetPicture* BoundaryPage::OpenPicture() {
  const std::shared_ptr<const layers::SheetCover> cover = list_model_->Cover();
  if (!cover || !boundary_) return nullptr;
  auto* picture = new SheetPicture(std::make_shared<CoverSheets>(cover, *boundary_),
                                   QStringLiteral("图示：%1").arg(QFileInfo(edit_file_->text()).fileName()), this);
  // Signal to signal: a click in the picture is passed on as the page's own SheetChosen.
  connect(picture, &SheetPicture::SheetChosen, this, &BoundaryPage::SheetChosen);
  picture->show();
  return picture;
}
