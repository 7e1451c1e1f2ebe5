#include "window/boundary_page.h"

#include <QCheckBox>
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
#include "layers/sheet_layer.h"
#include "window/error_box.h"
#include "window/frame_list_view.h"
#include "window/long_task.h"
#include "window/save_dialog.h"
#include "window/sheet_picture.h"

namespace {

// The save dialog's types: page 3's, the text type first and then its layer
// types (GeoPackage, Shapefile, GeoJSON, KML, FlatGeobuf).
struct SaveType {
  QString filter;
  QString extension;  // with its dot; ".txt" is the text list
};
const std::vector<SaveType>& SaveTypes() {
  static const std::vector<SaveType> types = [] {
    std::vector<SaveType> list{{QStringLiteral("文本文件(*.txt)"), QStringLiteral(".txt")}};
    for (const std::string& filter : LayerFileFilters()) {
      const std::string_view extension = LayerDefaultExtension(*LayerFormatForFilter(filter));
      list.push_back({QString::fromStdString(filter),
                      QString::fromLatin1(extension.data(), static_cast<qsizetype>(extension.size()))});
    }
    return list;
  }();
  return types;
}

// The open dialog's types: the usual vector formats, then any file (OGR
// tells from the content).
const QString kBoundaryFilter = QStringLiteral(
    "矢量文件 (*.shp *.gpkg *.geojson *.json *.kml *.fgb *.gml *.sqlite *.tab *.mif *.csv);;所有文件 (*)");

// Lines are written in blocks of this many bytes, and reported every so
// many lines.
constexpr qsizetype kWriteBlock = 1 << 20;
constexpr std::int64_t kLinesPerReport = 65536;

std::filesystem::path ToPath(const QString& file) {
  return std::filesystem::path(QFile::encodeName(file).toStdString());
}

// The scale field: a whole number, nothing else.
std::int32_t ReadScale(const QString& text) {
  const std::string bytes = text.trimmed().toStdString();
  std::int32_t scale = 0;
  const auto [end, error] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), scale);
  if (bytes.empty() || error != std::errc() || end != bytes.data() + bytes.size()) {
    throw std::runtime_error("Invalid scale \"" + bytes + "\": type the denominator, as 5000");
  }
  return scale;
}

char* WriteLine(char* out, const frame::Sheet& sheet, std::int64_t n) {
  out = std::to_chars(out, out + 24, n).ptr;
  *out++ = ':';
  *out++ = ' ';
  out = frame::WriteSheetCode(out, sheet);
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
    throw std::runtime_error("Cannot create file " + file.toStdString() + ": " + out.errorString().toStdString());
  }
  QByteArray block;
  block.reserve(kWriteBlock + static_cast<qsizetype>(kMaxLine) + 2);
  std::int64_t n = 0;
  char line[kMaxLine + 2];
  const auto flush = [&] {
    if (out.write(block) != block.size()) throw std::runtime_error("Stream write error: " + out.errorString().toStdString());
    block.clear();
  };
  for (const layers::SheetRun& run : cover.Runs()) {
    frame::Sheet sheet{cover.Options().standard, cover.Options().scale, run.column, 0};
    for (std::int32_t row = run.first_row; row <= run.last_row; ++row) {
      sheet.row = row;
      char* end = WriteLine(line, sheet, ++n);
      *end++ = '\r';
      *end++ = '\n';
      block.append(line, static_cast<qsizetype>(end - line));
      if (block.size() >= kWriteBlock) flush();
      if (n % kLinesPerReport == 0 && progress != nullptr &&
          !progress->Report(static_cast<std::uint64_t>(n), static_cast<std::uint64_t>(cover.Count()))) {
        out.cancelWriting();
        return false;
      }
    }
  }
  flush();
  if (!out.commit()) throw std::runtime_error("Stream write error: " + out.errorString().toStdString());
  return true;
}

// The picture's sheets: the cover's runs, and the boundary's rings filled.
class CoverSheets final : public PictureSheets {
 public:
  CoverSheets(std::shared_ptr<const layers::SheetCover> cover, const layers::Boundary& boundary)
      : cover_(std::move(cover)) {
    const auto& runs = cover_->Runs();
    for (const layers::SheetRun& run : runs) {
      row0_ = std::min(row0_, run.first_row);
      row1_ = std::max(row1_, run.last_row);
    }
    area_ = RingsOf(boundary);
  }
  std::int32_t Scale() const override { return cover_->Options().scale; }
  frame::Standard GetStandard() const override { return cover_->Options().standard; }
  std::int64_t Count() const override { return cover_->Count(); }
  bool Extent(std::int32_t& column0, std::int32_t& column1, std::int32_t& row0, std::int32_t& row1) const override {
    const auto& runs = cover_->Runs();
    if (runs.empty()) return false;
    column0 = runs.front().column;
    column1 = runs.back().column;
    row0 = row0_;
    row1 = row1_;
    return true;
  }
  void ColumnRuns(std::int32_t column, std::int32_t row0, std::int32_t row1,
                  const std::function<void(std::int32_t, std::int32_t)>& run) const override {
    const auto& runs = cover_->Runs();
    auto it = std::lower_bound(runs.begin(), runs.end(), column,
                               [](const layers::SheetRun& r, std::int32_t c) { return r.column < c; });
    for (; it != runs.end() && it->column == column; ++it) {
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
    std::multimap<std::pair<double, double>, std::size_t> at;
    for (std::size_t i = 0; i < segments.size(); ++i) {
      at.emplace(std::make_pair(segments[i].x1, segments[i].y1), i);
      at.emplace(std::make_pair(segments[i].x2, segments[i].y2), i);
    }
    std::vector<bool> used(segments.size(), false);
    for (std::size_t first = 0; first < segments.size(); ++first) {
      if (used[first]) continue;
      used[first] = true;
      const std::pair<double, double> start{segments[first].x1, segments[first].y1};
      std::pair<double, double> here{segments[first].x2, segments[first].y2};
      path.moveTo(start.first * kUnits, start.second * kUnits);
      path.lineTo(here.first * kUnits, here.second * kUnits);
      while (here != start) {
        bool found = false;
        const auto [from, to] = at.equal_range(here);
        for (auto it = from; it != to; ++it) {
          if (used[it->second]) continue;
          const layers::ShapeSegment& s = segments[it->second];
          used[it->second] = true;
          here = std::make_pair(s.x1, s.y1) == here ? std::make_pair(s.x2, s.y2) : std::make_pair(s.x1, s.y1);
          path.lineTo(here.first * kUnits, here.second * kUnits);
          found = true;
          break;
        }
        if (!found) break;
      }
      path.closeSubpath();
    }
    for (const layers::ShapeSegment& s : boundary.LineSegments()) {
      path.moveTo(s.x1 * kUnits, s.y1 * kUnits);
      path.lineTo(s.x2 * kUnits, s.y2 * kUnits);
    }
    return path;
  }

  std::shared_ptr<const layers::SheetCover> cover_;
  std::int32_t row0_ = INT32_MAX, row1_ = INT32_MIN;
  QPainterPath area_;
};

// The save type a file name's extension names, nothing for any other name.
const SaveType* TypeOfName(const QString& file) {
  for (const SaveType& type : SaveTypes()) {
    if (file.endsWith(type.extension, Qt::CaseInsensitive)) return &type;
  }
  return nullptr;
}

// The file a save writes: the typed name when its extension names one of
// the types, else the typed name with the chosen type's extension.
QString SaveTarget(const QString& typed, const QString& filter) {
  if (TypeOfName(typed) != nullptr) return typed;
  for (const SaveType& type : SaveTypes()) {
    if (type.filter == filter) return typed + type.extension;
  }
  return typed + SaveTypes().front().extension;
}

QFileDialog* MakeDialog(QWidget* parent, const char* name, const QString& title, bool save) {
  auto* dialog = new SaveFileDialog(parent, title, &SaveTarget);
  dialog->setObjectName(QString::fromLatin1(name));
  dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog->setWindowModality(Qt::ApplicationModal);
  return dialog;
}

template <typename T>
T* Place(T* widget, const char* name, const QRect& geometry) {
  if (name != nullptr) widget->setObjectName(QString::fromLatin1(name));
  widget->setGeometry(geometry);
  return widget;
}

}  // namespace

std::string CoverLine(const layers::SheetCover& cover, std::int64_t n) {
  char line[kMaxLine];
  return std::string(line, WriteLine(line, cover.At(n), n));
}

void CoverListModel::SetCover(std::shared_ptr<const layers::SheetCover> cover) {
  beginResetModel();
  cover_ = std::move(cover);
  rows_ = cover_ ? static_cast<int>(std::min(cover_->Count(), kMaxLines)) : 0;
  endResetModel();
}

int CoverListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

QVariant CoverListModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows_) return {};
  return QString::fromStdString(CoverLine(*cover_, index.row() + 1));
}

BoundaryPage::BoundaryPage(QWidget* parent) : QWidget(parent), list_model_(new CoverListModel(this)) {
  setObjectName(QStringLiteral("BoundaryPage"));
  Place(new QLabel(QStringLiteral("边界文件："), this), nullptr, QRect(8, 12, 64, 14));
  edit_file_ = Place(new QLineEdit(this), "EditBoundary_File", QRect(74, 8, 262, 20));
  auto* open = Place(new QPushButton(QStringLiteral("浏览…"), this), "ButtonBoundary_Open", QRect(342, 7, 60, 22));
  Place(new QLabel(QStringLiteral("比例尺："), this), nullptr, QRect(8, 38, 64, 14));
  edit_scale_ = Place(new QLineEdit(this), "EditBoundary_Scale", QRect(74, 34, 80, 20));
  new_standard_ = Place(new QCheckBox(QStringLiteral("新图幅标准"), this), "CheckBoxBoundary_NewFrame",
                        QRect(166, 36, 100, 16));
  new_standard_->setChecked(true);
  touching_ = Place(new QCheckBox(QStringLiteral("含相接图幅"), this), "CheckBoxBoundary_Touching",
                    QRect(272, 36, 120, 16));
  touching_->setToolTip(QStringLiteral("只与边界相接（共边或共角）的图幅也算在内"));
  auto* calc = Place(new QPushButton(QStringLiteral("计算"), this), "ButtonBoundary_Calc", QRect(8, 60, 60, 22));
  Place(new QLabel(QStringLiteral("图幅数："), this), nullptr, QRect(80, 64, 52, 14));
  edit_count_ = Place(new QLineEdit(this), "EditBoundary_Count", QRect(132, 61, 120, 20));
  edit_count_->setReadOnly(true);
  save_ = Place(new QPushButton(QStringLiteral("保存"), this), "ButtonBoundary_Save", QRect(272, 60, 60, 22));
  picture_ = Place(new QPushButton(QStringLiteral("图示"), this), "ButtonBoundary_Picture", QRect(342, 60, 60, 22));
  save_->setEnabled(false);
  picture_->setEnabled(false);
  list_ = Place(new FrameListView(this), "ListBoxBoundary", QRect(8, 88, 394, 156));
  list_->setModel(list_model_);
  status_ = Place(new QLabel(this), "LabelBoundary_Status", QRect(8, 246, 394, 16));
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  open_dialog_ = MakeDialog(this, "BoundaryOpenDialog", QStringLiteral("打开边界文件"), false);
  open_dialog_->setNameFilter(kBoundaryFilter);
  save_dialog_ = MakeDialog(this, "BoundarySaveDialog", QStringLiteral("保存为"), true);
  QStringList filters;
  for (const SaveType& type : SaveTypes()) filters << type.filter;
  save_dialog_->setNameFilters(filters);

  connect(open, &QPushButton::clicked, this, &BoundaryPage::ButtonBoundary_OpenClick);
  connect(calc, &QPushButton::clicked, this, &BoundaryPage::ButtonBoundary_CalcClick);
  connect(save_, &QPushButton::clicked, this, &BoundaryPage::ButtonBoundary_SaveClick);
  connect(picture_, &QPushButton::clicked, this, [this] { OpenPicture(); });
}

void BoundaryPage::ButtonBoundary_OpenClick() {
  if (!edit_file_->text().isEmpty()) open_dialog_->selectFile(edit_file_->text());
  if (open_dialog_->exec() != QDialog::Accepted || open_dialog_->selectedFiles().isEmpty()) return;
  edit_file_->setText(open_dialog_->selectedFiles().first());
}

void BoundaryPage::ButtonBoundary_CalcClick() {
  RunGuarded(this, [this] {
    const QString file = edit_file_->text();
    if (file.isEmpty()) throw std::runtime_error("No boundary file: choose one with 浏览…");
    layers::CoverOptions options;
    options.scale = ReadScale(edit_scale_->text());
    options.standard = new_standard_->isChecked() ? frame::Standard::New : frame::Standard::Old;
    options.touching = touching_->isChecked();
    layers::CheckCoverScale(options.scale, options.standard);
    const std::filesystem::path path = ToPath(file);
    std::shared_ptr<const layers::Boundary> boundary;
    std::shared_ptr<const layers::SheetCover> cover;
    const bool complete = RunLongTask(
        this, QStringLiteral("正在计算图幅..."),
        [&](Progress* progress) {
          boundary = std::make_shared<const layers::Boundary>(layers::ReadBoundary(path));
          cover = std::make_shared<const layers::SheetCover>(boundary, options, progress);
          // A cancel after the cover's last report (a cover of few columns
          // reports only at its end) is a cancel all the same.
          return cover->Complete() && !progress->StopRequested();
        },
        ProgressUnit::Columns);
    if (!complete) {  // cancelled: the previous result stays
      status_->setText(QStringLiteral("已取消，列表未改变"));
      return;
    }
    boundary_ = std::move(boundary);
    edit_count_->setText(QString::number(cover->Count()));
    const std::int64_t count = cover->Count();
    list_model_->SetCover(std::move(cover));
    // The list shows at most kMaxLines lines; the rest are saved all the same.
    status_->setText(count > CoverListModel::kMaxLines
                         ? QStringLiteral("列表只列出前 %1 幅（共 %2 幅）；保存时写出全部图幅")
                               .arg(QLocale(QLocale::English).toString(CoverListModel::kMaxLines),
                                    QLocale(QLocale::English).toString(count))
                         : QString());
    save_->setEnabled(true);
    picture_->setEnabled(true);
  });
}

void BoundaryPage::ButtonBoundary_SaveClick() {
  RunGuarded(this, [this] {
    const std::shared_ptr<const layers::SheetCover> cover = list_model_->Cover();
    if (!cover || !boundary_) return;
    if (save_dialog_->exec() != QDialog::Accepted) return;
    // The file the dialog asked about; its extension names its type.
    const QString file = static_cast<SaveFileDialog*>(save_dialog_)->ChosenFile();
    const SaveType* type = TypeOfName(file);
    if (file.isEmpty() || type == nullptr) return;
    const bool text = type == &SaveTypes().front();
    RunLongTask(
        this, QStringLiteral("正在保存..."),
        [&](Progress* progress) {
          if (text) return SaveCoverText(*cover, file, progress);
          layers::CoverCursor cursor(boundary_, cover->Options());
          return layers::SaveCoverLayer(cursor, ToPath(file), progress);
        },
        text ? ProgressUnit::Frames : ProgressUnit::Columns);
  });
}

SheetPicture* BoundaryPage::OpenPicture() {
  const std::shared_ptr<const layers::SheetCover> cover = list_model_->Cover();
  if (!cover || !boundary_) return nullptr;
  auto* picture = new SheetPicture(std::make_shared<CoverSheets>(cover, *boundary_),
                                   QStringLiteral("图示：%1").arg(QFileInfo(edit_file_->text()).fileName()), this);
  picture->show();
  return picture;
}
