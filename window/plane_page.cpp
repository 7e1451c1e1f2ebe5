/*
 * Runs the plane sheet page, whose two halves share one division (shape, scale, coordinate system,
 * origin). In the upper half each edit leads to Update(), which has ComputePlaneFacts() turn the
 * typed text into a sheet or a refusal and shows the result; links lead back through Follow(). In
 * the lower half a calculation reads the boundary and counts the sheets it meets, keeping the
 * boundary and the settings used. Saving walks the same cover again from those kept values, so it
 * needs a finished calculation, and MarkOutOfDate() blocks it once a field behind the count has
 * changed.
 */
#include "window/plane_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "layers/plane_layer.h"
#include "window/chinese_reasons.h"
#include "window/error_box.h"
#include "window/long_task.h"
#include "window/page_files.h"
#include "window/page_widgets.h"
#include "window/save_dialog.h"
#include "window/sheet_help.h"

namespace {

// Layout of the page, in pixels from its top-left corner.
constexpr int kLeft = 8;
constexpr int kRight = 404;
constexpr int kTableTop = 105;
constexpr int kCellWidth = 132;
constexpr int kCellHeight = 17;
// The table's three rows take 51 pixels, from 105 to 156, and the parents' label the 35 from 157,
// so the boundary half can start here. Changing a height above means moving this too.
constexpr int kBoundaryTop = 193;


// Sheets between two progress reports.
constexpr std::int64_t kSheetsPerReport = 1024;
// Text is gathered to about this many bytes (1,048,576) before it goes to the file, so that a
// large cover is neither held whole in memory nor written line by line.
constexpr qsizetype kWriteBlock = 1 << 20;

QString Utf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QString ScaleText(std::int32_t scale) { return QStringLiteral("1:%1").arg(scale); }

QString Metres(std::int64_t mm) { return QString::fromStdString(frame::MillimetresToMetresText(mm)); }

// A sheet as a link: its scale and coordinate number.
QString Link(const frame::PlaneDivision& division, const frame::PlaneSheet& sheet) {
  // The link target is "scale|number", for example "1000|6230.0-10.0". Follow() splits it at the
  // bar, so the two must change together.
  const QString number = QString::fromStdString(frame::PlaneSheetNumber(division, sheet)).toHtmlEscaped();
  return QStringLiteral("<a href=\"%1|%2\">%2</a>").arg(sheet.scale).arg(number);
}

// The eastings of a Gauss-Krueger zone (mm): 500 km either side of its
// false easting, which carries the zone number in some of the zones.
bool EastingInZone(int epsg, std::int64_t y, QString& why) {
  // A code without a zone, such as the 0 of an independent system, puts no limit on the easting.
  const std::optional<frame::GaussKruegerZone> zone = frame::CgcsGaussKruegerZone(epsg);
  if (!zone) return true;
  constexpr std::int64_t kHalfBand = 500'000'000;
  // Zone 39 with its prefix has the false easting 39,500,000 m, which allows 39,000,000 up to but
  // not including 40,000,000 m. Without the prefix it is 500,000 m, which allows 0 up to 1,000,000
  // m. An easting typed with the wrong kind of prefix therefore falls outside.
  const std::int64_t low = zone->false_easting - kHalfBand, high = zone->false_easting + kHalfBand;
  if (y >= low && y < high) return true;
  why = QStringLiteral("y %1 米不是 EPSG:%2 的横坐标：%3，横坐标应在 %4～%5 米之间")
            .arg(Metres(y))
            .arg(epsg)
            .arg(zone->zone_prefix ? QStringLiteral("第 %1 带，横坐标前有带号").arg(zone->zone)
                                   : QStringLiteral("中央经线 %1°E，横坐标不含带号").arg(zone->central_meridian),
                 Metres(low), Metres(high));
  return false;
}

// The characters of a refused text shown in the refusal (the field holds
// it whole).
constexpr qsizetype kShownInput = 24;
QString Shown(const QString& typed) {
  const QString text = typed.trimmed();
  return text.size() > kShownInput ? text.left(kShownInput) + QStringLiteral("…") : text;
}

// The toolkit's reason for `read`, without the text it starts with (the
// refusal has shown it already).
QString Detail(const std::string& detail, const QString& read) {
  const QString text = Utf8(detail);
  // For the text "abc" and the detail "abc: reason" this leaves "reason"; a detail that starts
  // otherwise is given whole.
  const QString head = read + QStringLiteral(": ");
  return text.startsWith(head) ? text.mid(head.size()) : text;
}

// A metre text by the toolkit's rule; false with the Chinese reason.
bool ReadMetres(const QString& text, const QString& what, std::int64_t& mm, QString& why) {
  std::string detail;
  // `why` is written only on failure, so callers can chain several reads with || and keep the
  // reason of the first that failed.
  if (frame::TextToMillimetres(text.toStdString(), mm, &detail)) return true;
  why = QStringLiteral("%1“%2”不是以米为单位的坐标（如 6230000 或 3456123.45）。详细信息：%3")
            .arg(what, Shown(text), Detail(detail, text));
  return false;
}

// Whether the text's last part is a numeral of the basic numbers.
bool LooksBasic(const QString& text) {
  // Only the end is tested: "20-60-IV-III-II" matches, "6230.0-10.0" does not. The match is
  // case-sensitive, and whether the rest is well formed is left to the parser.
  static const QRegularExpression kNumeral(QStringLiteral("-(I|II|III|IV)$"));
  return kNumeral.match(text).hasMatch();
}

}  // namespace

// Ends in one of three states: no sheet and no refusal for empty input, a refusal alone, or a
// sheet with its texts, neighbours and parents. The kind of input is told by its form: a comma or
// white space makes it a point, a final numeral a basic number, and anything else a coordinate
// number.
PlaneFacts ComputePlaneFacts(const frame::PlaneDivision& division, std::int32_t scale, int epsg,
                             const QString& typed) {
  PlaneFacts facts;
  QString text = NormalizeTypedText(typed);
  // The ideographic space is not matched by \s in these patterns, so it is made a plain space
  // first; otherwise a point typed with it would be taken for a sheet number.
  text.replace(QChar(0x3000), QLatin1Char(' '));
  if (text.isEmpty()) return facts;
  std::optional<frame::PlaneSheet> sheet;
  std::string detail;
  // Exactly two parts are accepted: "6230000,10000", "6230000 10000" and "6230000 , 10000" all
  // match, while "1 2 3" and "1,,2" do not.
  static const QRegularExpression kPoint(QStringLiteral("^([^,\\s]+)\\s*(?:,|\\s)\\s*([^,\\s]+)$"));
  if (text.contains(QLatin1Char(',')) || text.contains(QRegularExpression(QStringLiteral("\\s")))) {
    const QRegularExpressionMatch point = kPoint.match(text);
    if (!point.hasMatch()) {
      facts.refusal = QStringLiteral("无效的坐标“%1”：请写 x, y（米，x 为北向坐标在前），以逗号或空格分隔").arg(Shown(typed));
      return facts;
    }
    std::int64_t x = 0, y = 0;
    QString why;
    // The order matters: y must have been read before it is tested against the zone, and the first
    // failure stops the chain with its reason in `why`. x, the northing, has no zone to be tested
    // against.
    if (!ReadMetres(point.captured(1), QStringLiteral("x"), x, why) ||
        !ReadMetres(point.captured(2), QStringLiteral("y"), y, why) || !EastingInZone(epsg, y, why)) {
      facts.refusal = QStringLiteral("无效的坐标：%1").arg(why);
      return facts;
    }
    sheet = frame::PlaneSheetAt(division, scale, x, y, &detail);
    if (!sheet) {
      facts.refusal = QStringLiteral("该点不在分幅范围内（±1000000000 米）。详细信息：%1").arg(Utf8(detail));
      return facts;
    }
  } else if (LooksBasic(text)) {
    if (division.shape != frame::PlaneShape::Square) {
      facts.refusal = QStringLiteral("矩形分幅没有基本图号：“%1”只用于正方形分幅").arg(Shown(typed));
      return facts;
    }
    // The chosen scale is not passed, since a basic number carries its own. The sheet's scale can
    // therefore differ from the combo box, and later code has to take it from the sheet.
    sheet = frame::ParsePlaneBasic(division, text.toStdString(), &detail);
    if (!sheet) {
      facts.refusal = QStringLiteral("无效的基本图号“%1”。详细信息：%2").arg(Shown(typed), Detail(detail, text));
      return facts;
    }
  } else {
    sheet = frame::ParsePlaneSheet(division, scale, text.toStdString(), &detail);
    if (!sheet) {
      facts.refusal = QStringLiteral("无效的 %1 坐标编号“%2”。详细信息：%3")
                          .arg(ScaleText(scale), Shown(typed), Detail(detail, text));
      return facts;
    }
  }
  // Sheets read from a number have had no easting test yet. A point has passed with its own y, but
  // a grid with a shifted origin can still put its sheet's west edge outside the zone, so the edge
  // is tested for both.
  if (QString why; !EastingInZone(epsg, sheet->YMin(), why)) {
    facts.refusal = QStringLiteral("图幅不在所选坐标系内：%1").arg(why);
    return facts;
  }
  facts.sheet = sheet;
  facts.number = QString::fromStdString(frame::PlaneSheetNumber(division, *sheet));
  facts.basic = QString::fromStdString(frame::PlaneBasicNumber(division, *sheet));
  facts.edges = QStringLiteral("南 %1　北 %2　西 %3　东 %4（米）")
                    .arg(Metres(sheet->XMin()), Metres(sheet->XMax()), Metres(sheet->YMin()), Metres(sheet->YMax()));
  facts.table[kJoinCentre] = sheet;
  const auto around = frame::PlaneSheetNeighbours(division, *sheet);
  // The neighbours come north first and clockwise, the table by rows: d = 0 (north) goes to cell
  // 1, d = 1 (north-east) to cell 2, d = 2 (east) to cell 5. A neighbour that does not exist stays
  // empty and is shown as a dash.
  for (std::size_t d = 0; d < around.size(); ++d) facts.table[static_cast<std::size_t>(kJoinCellOfDirection[d])] = around[d];
  std::array<frame::PlaneSheet, 3> parents;
  const std::size_t n = frame::PlaneSheetParents(division, *sheet, parents);
  // Only the first n entries were filled in; the rest of the fixed array must not reach the page.
  facts.parents.assign(parents.begin(), parents.begin() + static_cast<std::ptrdiff_t>(n));
  return facts;
}

// Creates the widgets first and connects them afterwards, so filling the combo boxes and setting
// their first values runs no slot. The closing call of Update() then brings the page into its
// initial state.
PlanePage::PlanePage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("PlanePage"));
  // The division.
  Place(new QLabel(QStringLiteral("分幅："), this), nullptr, QRect(kLeft, 8, 40, 14));
  shape_ = Place(new QComboBox(this), "ComboPlane_Shape", QRect(48, 4, 136, 20));
  shape_->addItem(QStringLiteral("正方形 50×50 cm"));
  shape_->addItem(QStringLiteral("矩形 40×50 cm"));
  shape_->setToolTip(QStringLiteral("正方形分幅：图幅 50×50 cm（1:5000 为 40×40 cm）；矩形分幅：40×50 cm，东西向较长"));
  Place(new QLabel(QStringLiteral("比例尺："), this), nullptr, QRect(192, 8, 52, 14));
  scale_ = Place(new QComboBox(this), "ComboPlane_Scale", QRect(244, 4, 80, 20));
  for (const std::int32_t scale : frame::PlaneScales()) scale_->addItem(ScaleText(scale), scale);
  // Starts on the third of the offered scales; the item's data, not its text, is what Scale()
  // reads.
  scale_->setCurrentIndex(2);
  scale_->setToolTip(QStringLiteral("坐标编号、点和边界所用的比例尺（基本图号自带比例尺）"));
  auto* help = Place(new QPushButton(QStringLiteral("说明"), this), "ButtonPlane_Help", QRect(342, 3, 60, 22));
  help->setToolTip(QStringLiteral("本页的用法（F1）"));
  Place(new QLabel(QStringLiteral("坐标系："), this), nullptr, QRect(kLeft, 32, 52, 14));
  crs_ = Place(new QComboBox(this), "ComboPlane_Crs", QRect(60, 28, 190, 20));
  crs_->addItem(QStringLiteral("独立坐标系（无 EPSG 代码）"), 0);
  // Short names in the field, the whole name as the item's tooltip.
  for (const CrsChoice& choice : CrsChoices()) {
    const std::optional<frame::GaussKruegerZone> zone = frame::CgcsGaussKruegerZone(choice.epsg);
    // Plane sheets need metres, so a choice without a projection zone, such as EPSG:4490 in
    // degrees, is left out.
    if (!zone) continue;
    crs_->addItem(zone->zone_prefix ? QStringLiteral("EPSG:%1 %2°带 第 %3 带")
                                          .arg(choice.epsg)
                                          .arg(zone->six_degree ? 6 : 3)
                                          .arg(zone->zone)
                                    : QStringLiteral("EPSG:%1 %2°带 %3°E")
                                          .arg(choice.epsg)
                                          .arg(zone->six_degree ? 6 : 3)
                                          .arg(zone->central_meridian),
                  choice.epsg);
    crs_->setItemData(crs_->count() - 1, choice.name, Qt::ToolTipRole);
  }
  crs_->setToolTip(QStringLiteral("图幅所在的平面坐标系：CGCS2000 高斯-克吕格投影带（EPSG:4491～4554），"
                                  "或城市、工程的独立坐标系；边界文件换算到该投影带，保存的图层也用它"));
  Place(new QLabel(QStringLiteral("原点："), this), nullptr, QRect(256, 32, 40, 14));
  origin_x_ = Place(new QLineEdit(this), "EditPlane_OriginX", QRect(292, 28, 54, 20));
  origin_x_->setPlaceholderText(QStringLiteral("x 0"));
  origin_x_->setToolTip(QStringLiteral("分幅网格原点的 x（北向，米）；空为 0"));
  origin_y_ = Place(new QLineEdit(this), "EditPlane_OriginY", QRect(350, 28, 54, 20));
  origin_y_->setPlaceholderText(QStringLiteral("y 0"));
  origin_y_->setToolTip(QStringLiteral("分幅网格原点的 y（东向，米）；空为 0"));

  // One sheet.
  Place(new QLabel(QStringLiteral("图幅："), this), nullptr, QRect(kLeft, 56, 40, 14));
  edit_sheet_ = Place(new QLineEdit(this), "EditPlane_Sheet", QRect(48, 52, kRight - 48, 20));
  edit_sheet_->setPlaceholderText(QStringLiteral("6230.0-10.0、20-60-IV-III-II 或点 x, y（米）"));
  edit_sheet_->setToolTip(QStringLiteral("坐标编号（按所选比例尺，如 6230.0-10.0）、基本图号（如 20-60-IV-III-II）"
                                         "或一个点 x, y（米，x 为北向坐标在前；逗号、空格或全角逗号分隔）"));
  // A refusal takes the lines of the sheet and its table, which hide then.
  message_ = MakeRefusalLabel(this, "LabelPlane_Message",
                              QRect(kLeft, 74, kRight - kLeft, kTableTop + 3 * kCellHeight + 1 - 74));
  number_ = MakeLinkLabel(this, "LabelPlane_Number", QRect(kLeft, 74, kRight - kLeft, 15));
  // MakeLinkLabel() made it rich text; this line carries no links, so it goes back to plain text
  // and keeps only the selectable behaviour.
  number_->setTextFormat(Qt::PlainText);
  number_->setToolTip(QStringLiteral("图幅的比例尺、坐标编号（西南角坐标，公里）和基本图号（正方形分幅）"));
  edges_ = MakeLinkLabel(this, "LabelPlane_Edges", QRect(kLeft, 89, kRight - kLeft, 15));
  edges_->setTextFormat(Qt::PlainText);
  edges_->setToolTip(QStringLiteral("图幅四边的坐标（米）：南、北为 x，西、东为 y"));
  table_ = MakeJoinTable(this, "LabelPlane_", QPoint(kLeft, kTableTop), kCellWidth, kCellHeight,
                         QStringLiteral("坐标范围之外"));
  // The original fonts are kept because FitTable() scales from them each time; scaling the current
  // fonts would make them shrink further with every update.
  for (std::size_t i = 0; i < table_.size(); ++i) cell_fonts_[i] = table_[i]->font();
  parents_ = MakeLinkLabel(this, "LabelPlane_Parents", QRect(kLeft, kTableTop + 3 * kCellHeight + 1, kRight - kLeft, 35));
  parents_->setToolTip(QStringLiteral("包含本图幅的较小比例尺图幅；点击转到它"));

  // A boundary.
  auto* rule = Place(new QFrame(this), nullptr, QRect(kLeft, kBoundaryTop - 2, kRight - kLeft, 1));
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Sunken);
  Place(new QLabel(QStringLiteral("边界："), this), nullptr, QRect(kLeft, kBoundaryTop + 4, 40, 14));
  edit_file_ = Place(new QLineEdit(this), "EditPlane_File", QRect(48, kBoundaryTop, 176, 20));
  edit_file_->setToolTip(QStringLiteral("调查区边界的矢量文件：Shapefile、GeoPackage、GeoJSON、KML、DXF 等"));
  layer_ = Place(new QComboBox(this), "ComboPlane_Layer", QRect(228, kBoundaryTop, 108, 20));
  layer_->setToolTip(QStringLiteral("文件中作为边界的图层（一个文件可含多个图层）"));
  auto* open = Place(new QPushButton(QStringLiteral("浏览…"), this), "ButtonPlane_Open",
                     QRect(342, kBoundaryTop - 1, 60, 22));
  open->setToolTip(QStringLiteral("选择边界文件"));
  const int row2 = kBoundaryTop + 23;
  touching_ = Place(new QCheckBox(QStringLiteral("含相接图幅"), this), "CheckBoxPlane_Touching",
                    QRect(kLeft, row2 + 2, 96, 16));
  touching_->setToolTip(QStringLiteral("只与边界相接（共边或共角）的图幅也算在内"));
  Place(new QLabel(QStringLiteral("编号："), this), nullptr, QRect(108, row2 + 4, 40, 14));
  numbering_ = Place(new QComboBox(this), "ComboPlane_Numbering", QRect(146, row2, 84, 20));
  // The enum value travels as the item's data and is cast back when saving, so the order of the
  // items is free to change.
  numbering_->addItem(QStringLiteral("坐标编号"), static_cast<int>(frame::PlaneNumbering::Coordinates));
  numbering_->addItem(QStringLiteral("基本图号"), static_cast<int>(frame::PlaneNumbering::Basic));
  numbering_->addItem(QStringLiteral("流水编号"), static_cast<int>(frame::PlaneNumbering::Running));
  numbering_->addItem(QStringLiteral("行列编号"), static_cast<int>(frame::PlaneNumbering::RowColumn));
  numbering_->setToolTip(QStringLiteral("保存时图幅的编号：坐标编号（6230.0-10.0）、基本图号（20-60-IV，正方形分幅）、"
                                        "流水编号（前缀-序号，自西向东、自北向南）或行列编号（A-1，行自北、列自西）；"
                                        "流水和行列编号按边界的图幅网格计"));
  Place(new QLabel(QStringLiteral("前缀："), this), nullptr, QRect(236, row2 + 4, 40, 14));
  prefix_ = Place(new QLineEdit(this), "EditPlane_Prefix", QRect(274, row2, 62, 20));
  prefix_->setToolTip(QStringLiteral("流水编号的测区前缀，如 XX 得 XX-8；空为只写序号"));
  // Matches the first numbering in the list; the handler on the numbering box enables the field
  // for running numbers only.
  prefix_->setEnabled(false);
  auto* calc = Place(new QPushButton(QStringLiteral("计算"), this), "ButtonPlane_Calc", QRect(342, row2 - 1, 60, 22));
  calc->setToolTip(QStringLiteral("读取边界，计算与它相交的图幅数"));
  const int row3 = kBoundaryTop + 46;
  Place(new QLabel(QStringLiteral("图幅数："), this), nullptr, QRect(kLeft, row3 + 4, 52, 14));
  count_edit_ = Place(new QLineEdit(this), "EditPlane_Count", QRect(60, row3, 70, 20));
  count_edit_->setReadOnly(true);
  count_edit_->setToolTip(QStringLiteral("与边界相交的图幅数"));
  save_ = Place(new QPushButton(QStringLiteral("保存"), this), "ButtonPlane_Save", QRect(136, row3 - 1, 60, 22));
  save_->setToolTip(QStringLiteral("把图幅保存为文本列表、CSV 表格或图层（GeoPackage、Shapefile 等，所选坐标系）"));
  save_->setEnabled(false);
  status_ = Place(new QLabel(this), "LabelPlane_Status", QRect(202, row3 - 2, kRight - 202, 24));
  status_->setWordWrap(true);
  status_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

  open_dialog_ = MakeFileDialog(this, "PlaneOpenDialog", QStringLiteral("打开边界文件"), false);
  save_dialog_ = MakeFileDialog(this, "PlaneSaveDialog", QStringLiteral("保存为"), true);

  connect(help, &QPushButton::clicked, this, [this] { ShowSheetTabHelp(this); });
  connect(open, &QPushButton::clicked, this, &PlanePage::ButtonPlane_OpenClick);
  connect(calc, &QPushButton::clicked, this, &PlanePage::ButtonPlane_CalcClick);
  connect(save_, &QPushButton::clicked, this, &PlanePage::ButtonPlane_SaveClick);
  connect(edit_file_, &QLineEdit::returnPressed, this, &PlanePage::ButtonPlane_CalcClick);
  connect(edit_file_, &QLineEdit::editingFinished, this, [this] {
    // editingFinished also comes when the field merely loses focus. Without the comparison that
    // would reread the file and set the layer choice back to the first.
    if (edit_file_->text() != listed_file_) ListLayersOf(edit_file_->text());
  });
  connect(numbering_, &QComboBox::currentIndexChanged, this, [this] {
    prefix_->setEnabled(numbering_->currentData().toInt() == static_cast<int>(frame::PlaneNumbering::Running));
  });
  // Covers the labels that exist by now, the table's cells included, so a label with links must be
  // created before this loop.
  for (QLabel* label : findChildren<QLabel*>()) connect(label, &QLabel::linkActivated, this, &PlanePage::Follow);
  // The sheet follows every field of the division.
  connect(edit_sheet_, &QLineEdit::textChanged, this, &PlanePage::Update);
  for (QLineEdit* edit : {origin_x_, origin_y_}) {
    // The origin shapes both halves of the page: the sheet is recomputed at once, the count only
    // marked as old. The sheet field touches the upper half alone, and the numbering and prefix
    // are read when saving, so none of those marks the count.
    connect(edit, &QLineEdit::textChanged, this, &PlanePage::Update);
    connect(edit, &QLineEdit::textChanged, this, &PlanePage::MarkOutOfDate);
  }
  for (QComboBox* box : {shape_, scale_, crs_}) {
    connect(box, &QComboBox::currentIndexChanged, this, &PlanePage::Update);
    connect(box, &QComboBox::currentIndexChanged, this, &PlanePage::MarkOutOfDate);
  }
  connect(edit_file_, &QLineEdit::textChanged, this, &PlanePage::MarkOutOfDate);
  connect(layer_, &QComboBox::currentIndexChanged, this, &PlanePage::MarkOutOfDate);
  connect(touching_, &QCheckBox::toggled, this, &PlanePage::MarkOutOfDate);
  Update();
}

std::int32_t PlanePage::Scale() const { return scale_->currentData().toInt(); }

int PlanePage::Epsg() const { return crs_->currentData().toInt(); }

// Reads the shape and origin from the fields. An empty origin field leaves the division's default,
// and an unreadable one throws PageError, which Update() turns into a refusal and which stops a
// calculation before it begins.
frame::PlaneDivision PlanePage::Division() const {
  frame::PlaneDivision division;
  division.shape = shape_->currentIndex() == 1 ? frame::PlaneShape::Rectangle : frame::PlaneShape::Square;
  QString why;
  const QString x = NormalizeTypedText(origin_x_->text()), y = NormalizeTypedText(origin_y_->text());
  if ((!x.isEmpty() && !ReadMetres(x, QStringLiteral("原点 x"), division.origin_x, why)) ||
      (!y.isEmpty() && !ReadMetres(y, QStringLiteral("原点 y"), division.origin_y, why))) {
    throw PageError(why);
  }
  return division;
}

void PlanePage::ShowSheet(const QString& text) {
  edit_sheet_->setText(text);
  // setText() signals only a text that differs. The explicit call covers the case where the field
  // already held this text.
  Update();
}

void PlanePage::Follow(const QString& link) {
  const qsizetype bar = link.indexOf(QLatin1Char('|'));
  if (bar < 0) return;
  // The scale is set before the number, because a coordinate number is parsed at the chosen scale.
  // A scale the box does not offer leaves the choice as it is. Changing it this way also marks an
  // existing count as out of date, as a change by hand does.
  const int at = scale_->findData(link.left(bar).toInt());
  if (at >= 0) scale_->setCurrentIndex(at);
  ShowSheet(link.mid(bar + 1));
}

void PlanePage::Update() {
  PlaneFacts facts;
  // Declared outside the try block because the links and the font fitting below need the same
  // division. If reading it throws, no sheet is shown and its default value has no effect on the
  // page.
  frame::PlaneDivision division;
  try {
    division = Division();
    facts = ComputePlaneFacts(division, Scale(), Epsg(), edit_sheet_->text());
  } catch (const PageError& error) {
    facts.refusal = QString::fromStdString(error.what());
  }
  const bool shown = facts.sheet.has_value();
  // Empty input has neither sheet nor refusal, so the message and the sheet's labels are all
  // hidden then.
  message_->setVisible(!shown && !facts.refusal.isEmpty());
  message_->setText(facts.refusal);
  message_->setToolTip(facts.refusal);
  number_->setVisible(shown);
  edges_->setVisible(shown);
  parents_->setVisible(shown);
  for (std::size_t i = 0; i < table_.size(); ++i) {
    const std::optional<frame::PlaneSheet>& cell = facts.table[i];
    table_[i]->setVisible(shown);
    // Hidden cells are emptied too, so that no link of an earlier sheet remains in them.
    if (!shown) table_[i]->clear();
    else if (!cell) table_[i]->setText(QStringLiteral("—"));
    else if (i == kJoinCentre) table_[i]->setText(facts.number.toHtmlEscaped());
    else table_[i]->setText(Link(division, *cell));
  }
  // Called before the early return: with no sheet there is nothing to measure and the cells go
  // back to their own fonts.
  FitTable(facts, division);
  if (!shown) return;
  const QString scale = ScaleText(facts.sheet->scale);
  QString numbers = facts.basic.isEmpty()
                        ? QStringLiteral("%1　坐标编号：%2").arg(scale, facts.number)
                        : QStringLiteral("%1　坐标编号：%2　基本图号：%3").arg(scale, facts.number, facts.basic);
  number_->setToolTip(numbers + QStringLiteral("\n图幅的比例尺、坐标编号（西南角坐标，公里）和基本图号（正方形分幅）"));
  // Long numbers (an origin off the whole 10 m adds decimals) without the
  // captions, and then without the basic number, which the tooltip gives.
  const auto fits = [this](const QString& text) {
    return number_->fontMetrics().horizontalAdvance(text) <= number_->width();
  };
  // Each step is taken only if the text is still too wide. The tooltip was set from the full text
  // beforehand, so what is dropped here can still be read there.
  if (!fits(numbers)) {
    numbers = facts.basic.isEmpty() ? QStringLiteral("%1　%2").arg(scale, facts.number)
                                    : QStringLiteral("%1　%2　%3").arg(scale, facts.number, facts.basic);
  }
  if (!fits(numbers)) numbers = QStringLiteral("%1　%2").arg(scale, facts.number);
  number_->setText(numbers);
  edges_->setText(facts.edges);
  if (facts.parents.empty()) {
    // A sheet has no parents for one of two reasons, told apart by its scale: the first of the
    // scales has nothing above it, while at any other the sheet lies across two larger ones.
    parents_->setText(facts.sheet->scale == frame::PlaneScales().front()
                          ? QStringLiteral("所属图幅：无（1:5000 为最小比例尺）")
                          : QStringLiteral("所属图幅：无（本图幅跨两幅 1:5000 图幅）"));
    return;
  }
  // Two to a line: the numbers of three do not fit in one.
  QString parents = QStringLiteral("<table cellspacing=\"0\" cellpadding=\"0\"><tr><td>所属图幅：</td>");
  for (std::size_t i = 0; i < facts.parents.size(); ++i) {
    // The third parent starts a second row, whose empty first cell keeps it aligned under the
    // others and not under the caption.
    if (i == 2) parents += QStringLiteral("</tr><tr><td></td>");
    parents += QStringLiteral("<td>%1&nbsp;%2&nbsp;&nbsp;&nbsp;&nbsp;</td>")
                   .arg(ScaleText(facts.parents[i].scale), Link(division, facts.parents[i]));
  }
  parents_->setText(parents + QStringLiteral("</tr></table>"));
}

void PlanePage::FitTable(const PlaneFacts& facts, const frame::PlaneDivision& division) {
  // The cells' own fonts, then smaller ones where the longest number
  // (the centre's bold) would not fit: an origin off the whole 10 m gives
  // numbers of many decimals.
  constexpr int kPadding = 6;
  constexpr qreal kSmallestPoints = 6;
  qreal scale = 1;
  for (std::size_t i = 0; i < table_.size(); ++i) {
    table_[i]->setFont(cell_fonts_[i]);
    if (!facts.table[i]) continue;
    // The plain number is measured, not the cell's text, which can be link markup far longer than
    // what is seen.
    const QString number = QString::fromStdString(frame::PlaneSheetNumber(division, *facts.table[i]));
    const int width = QFontMetrics(cell_fonts_[i]).horizontalAdvance(number);
    // The narrowest fit decides for all nine cells, so that the table keeps one text size. A cell
    // offers 132 - 6 = 126 pixels; a number 180 pixels wide gives 0.7. Starting from 1, the factor
    // can only shrink the fonts.
    if (width > 0) scale = std::min(scale, static_cast<qreal>(kCellWidth - kPadding) / width);
  }
  if (scale >= 1) return;
  for (std::size_t i = 0; i < table_.size(); ++i) {
    QFont font = cell_fonts_[i];
    // Rounded down to quarter points, since rounding up could overflow again: 9 points at 0.7 is
    // 6.3, which becomes 6.25. Below 6 points the size stops shrinking, and a longer number may
    // then not fit.
    font.setPointSizeF(std::max(kSmallestPoints, std::floor(font.pointSizeF() * scale * 4) / 4));
    table_[i]->setFont(font);
  }
}

void PlanePage::MarkOutOfDate() {
  // Without a result there is nothing to outdate, and one notice is enough. Setting the field back
  // does not clear the flag; a completed calculation does.
  if (!boundary_ || out_of_date_) return;
  out_of_date_ = true;
  status_->setText(QStringLiteral("分幅、坐标系、文件或图层已改变：结果已过期，请按“计算”"));
  status_->setToolTip(status_->text());
  status_->setStyleSheet(QStringLiteral("color: #b00000;"));
}

void PlanePage::SetStatus(const QString& text, const QString& tooltip) {
  // Removes the red that MarkOutOfDate() set, which would otherwise colour the next message as
  // well.
  status_->setStyleSheet(QString());
  status_->setText(text);
  status_->setToolTip(tooltip.isEmpty() ? text : tooltip);
}

void PlanePage::ListLayersOf(const QString& file) {
  // Recorded before the file is read, so a file that cannot be opened is not tried again each time
  // the field loses focus.
  listed_file_ = file;
  layers_ = GeometryLayersOf(file);
  FillLayerChooser(layer_, layers_);
  for (int i = 0; i < layer_->count(); ++i) {
    // The chooser was filled from layers_ in the same order, so an item's index is also its
    // layer's index.
    const layers::LayerSummary& layer = layers_[static_cast<std::size_t>(i)];
    layer_->setItemData(i,
                        layer.has_crs ? QStringLiteral("坐标系：%1").arg(QString::fromStdString(layer.crs_name))
                                      : QStringLiteral("图层没有坐标系：其坐标按所选坐标系读取"),
                        Qt::ToolTipRole);
  }
}

void PlanePage::ButtonPlane_OpenClick() {
  const QString chosen = ChooseOpenFile(open_dialog_, edit_file_->text());
  if (chosen.isEmpty()) return;
  // The new text marks an earlier count as out of date through textChanged; the layers are listed
  // here directly because setText() does not emit editingFinished.
  edit_file_->setText(chosen);
  ListLayersOf(chosen);
}

void PlanePage::ButtonPlane_CalcClick() {
  // The fields are read before the long task starts, and the task works on these local copies. The
  // members are assigned only after it has completed, so a cancel or an error leaves the previous
  // result whole.
  RunGuarded(this, [this] {
    const frame::PlaneDivision division = Division();
    const std::int32_t scale = Scale();
    const int epsg = Epsg();
    const bool touching = touching_->isChecked();
    const QString file = edit_file_->text();
    if (file.isEmpty()) throw PageError(QStringLiteral("未选择边界文件：请用“浏览…”选择"));
    // The button can be reached with a name whose layers have not been listed yet; the layer
    // choice below needs the list of this very file.
    if (file != listed_file_) ListLayersOf(file);
    layers::LayerChoice choice;
    // With no layer to choose, the choice stays at its default and ReadPlaneBoundary() is left to
    // accept or refuse the file.
    if (layer_->currentIndex() >= 0) choice.layer = layer_->currentData().toString().toStdString();
    const std::filesystem::path path = ToPath(file);
    std::shared_ptr<const layers::PlaneBoundary> boundary;
    std::int64_t count = 0;
    bool complete = false;
    try {
      complete = RunLongTask(
          this, QStringLiteral("正在计算图幅..."),
          [&](Progress* progress) {
            boundary = std::make_shared<const layers::PlaneBoundary>(layers::ReadPlaneBoundary(path, choice, epsg));
            layers::PlaneCoverCursor cursor(boundary, division, scale, touching);
            while (cursor.Next()) {
              // Every sheet is counted, but progress is reported only at multiples of 1024; a
              // false from Report() ends the walk. Progress is measured in grid rows, since the
              // number of sheets is what is still being found.
              if (++count % kSheetsPerReport == 0 &&
                  !progress->Report(static_cast<std::uint64_t>(cursor.RowsDone()),
                                    static_cast<std::uint64_t>(cursor.Rows()))) {
                return false;
              }
            }
            // Catches a stop requested after the last report, which a cover of fewer than 1024
            // sheets would otherwise miss entirely.
            return !progress->StopRequested();
          },
          ProgressUnit::Rows);
    } catch (const layers::ShapeError& error) {
      throw PageError(BoundaryErrorText(file, error.what()));
    }
    if (!complete) {
      SetStatus(boundary_ ? QStringLiteral("已取消计算，结果未改变") : QStringLiteral("已取消计算"));
      return;
    }
    // The boundary is kept together with the division, scale and touching rule it was counted
    // with. Saving uses these and not the fields, so it writes the sheets that were counted.
    boundary_ = std::move(boundary);
    cover_division_ = division;
    cover_scale_ = scale;
    cover_touching_ = touching;
    count_ = count;
    out_of_date_ = false;
    count_edit_->setText(QString::number(count));
    // The English locale groups the digits here (12,345), while the count field above holds them
    // plain, ready to be copied as a number.
    SetStatus(QStringLiteral("共 %1 幅 %2 图幅").arg(QLocale(QLocale::English).toString(count), ScaleText(scale)));
    save_->setEnabled(true);
  });
}

namespace {

// A CSV field, quoted where it holds a comma, a quote or a line break.
QByteArray CsvField(const std::string& text) {
  const QByteArray bytes = QByteArray::fromStdString(text);
  // Most fields pass unchanged; one such as a"b, which a typed prefix can produce, becomes "a""b".
  if (!bytes.contains(',') && !bytes.contains('"') && !bytes.contains('\n') && !bytes.contains('\r')) return bytes;
  QByteArray quoted = bytes;
  quoted.replace("\"", "\"\"");
  return '"' + quoted + '"';
}

// Writes the cover's sheets as a text list (one number a line) or as a CSV
// table of numbers and edges (metres), each line ended by CR LF, to `file`
// as a whole: the file appears only when complete (a cancel or a failure
// leaves no file and an existing one unchanged). The number of sheets
// written goes to `written`.
bool SaveSheetsText(layers::PlaneCoverCursor& cursor, const frame::PlaneNumberer& numberer, bool csv,
                    const QString& file, Progress* progress, std::int64_t& written) {
  // Data goes to a temporary file that commit() puts in place. Every throw below destroys this
  // object uncommitted, which discards the temporary file.
  QSaveFile out(file);
  if (!out.open(QIODevice::WriteOnly)) {
    throw PageError(QStringLiteral("无法创建文件“%1”：%2").arg(QDir::toNativeSeparators(file), out.errorString()));
  }
  QByteArray block;
  const auto flush = [&] {
    // A short write counts as a failure too, so a full disk cannot leave a truncated list that
    // looks complete.
    if (out.write(block) != block.size()) {
      throw PageError(QStringLiteral("写入“%1”失败：%2").arg(QDir::toNativeSeparators(file), out.errorString()));
    }
    block.clear();
  };
  if (csv) block += "number,x_min,y_min,x_max,y_max\r\n";
  written = 0;
  while (const std::optional<frame::PlaneSheet> sheet = cursor.Next()) {
    const std::string number = numberer.Number(*sheet);
    if (number.empty()) {
      throw PageError(QStringLiteral("图幅 %1 无法按所选方式编号")
                          .arg(QString::fromStdString(frame::PlaneSheetNumber(numberer.division, *sheet))));
    }
    if (csv) {
      block += CsvField(number);
      // Must keep the order of the header line. x is the northing here, so the columns are south,
      // west, north and east.
      for (const std::int64_t edge : {sheet->XMin(), sheet->YMin(), sheet->XMax(), sheet->YMax()}) {
        block += ',';
        block += frame::MillimetresToMetresText(edge);
      }
    } else {
      block += QByteArray::fromStdString(number);
    }
    block += "\r\n";
    if (block.size() >= kWriteBlock) flush();
    // The sheet is counted before the test, so `written` includes the one just added to the block.
    // `progress` may be null, and the save then cannot be cancelled.
    if (++written % kSheetsPerReport == 0 && progress != nullptr &&
        !progress->Report(static_cast<std::uint64_t>(cursor.RowsDone()), static_cast<std::uint64_t>(cursor.Rows()))) {
      out.cancelWriting();
      return false;
    }
  }
  // Writes what is left below the block size; for a cover without sheets that is the CSV header or
  // nothing, and an empty write passes the size check.
  flush();
  // The last point at which a cancel still works: after commit() the new file has replaced the old
  // one.
  if (progress != nullptr && progress->StopRequested()) {
    out.cancelWriting();
    return false;
  }
  if (!out.commit()) {
    throw PageError(QStringLiteral("写入“%1”失败：%2").arg(QDir::toNativeSeparators(file), out.errorString()));
  }
  return true;
}

}  // namespace

void PlanePage::ButtonPlane_SaveClick() {
  RunGuarded(this, [this] {
    if (!boundary_) return;
    if (out_of_date_) {
      throw PageError(QStringLiteral("结果已过期（分幅、坐标系、文件或图层在计算后改变了）：请先按“计算”"));
    }
    frame::PlaneNumberer numberer;
    numberer.division = cover_division_;
    numberer.scale = cover_scale_;
    // Numbering and prefix are taken from the fields as they are now, because they change only how
    // the sheets are named, not which sheets the count found.
    numberer.numbering = static_cast<frame::PlaneNumbering>(numbering_->currentData().toInt());
    numberer.prefix = prefix_->text().trimmed().toStdString();
    // Tested against the division that was counted, and before the dialog opens, so the user is
    // not asked for a file name in vain.
    if (numberer.numbering == frame::PlaneNumbering::Basic && cover_division_.shape != frame::PlaneShape::Square) {
      throw PageError(QStringLiteral("矩形分幅没有基本图号：请选择其他编号方式"));
    }
    if (save_dialog_->exec() != QDialog::Accepted) return;
    const QString file = static_cast<SaveFileDialog*>(save_dialog_)->ChosenFile();
    const SaveType* type = TypeOfName(file);
    // The extension decides the format, so a name that matches none of the save types cannot be
    // written and is dropped quietly.
    if (file.isEmpty() || type == nullptr) return;
    // The boundary's own files are never written over.
    for (const std::filesystem::path& input : boundary_->SourceFiles()) {
      std::error_code error;
      // Compares the files themselves and not their spelling, so another path to the same file is
      // caught. With the error argument a target that does not exist yet gives false and throws
      // nothing.
      if (std::filesystem::equivalent(input, ToPath(file), error)) {
        throw PageError(QStringLiteral("不能保存到边界文件本身“%1”：请另选文件名").arg(QDir::toNativeSeparators(file)));
      }
    }
    const bool text = type->extension == QLatin1String(".txt");
    const bool csv = type->extension == QLatin1String(".csv");
    // SavePlaneCoverLayer() reports no count, so the calculated one stands for a layer; the text
    // writer sets its own from zero.
    std::int64_t written = count_;
    bool complete = false;
    try {
      complete = RunLongTask(
          this, QStringLiteral("正在保存..."),
          [&](Progress* progress) {
            // A cursor runs through the cover once, so saving makes a new one from the kept
            // boundary and settings, which yields the sheets of the count again.
            layers::PlaneCoverCursor cursor(boundary_, cover_division_, cover_scale_, cover_touching_);
            // Running and row-column numbers count the sheets of the cover's grid.
            frame::PlaneNumberer numbers = numberer;
            numbers.area = cursor.Grid();
            if (text || csv) return SaveSheetsText(cursor, numbers, csv, file, progress, written);
            // A layer in place is saved, whatever was asked after.
            return layers::SavePlaneCoverLayer(cursor, numbers, ToPath(file), progress);
          },
          ProgressUnit::Rows);
    } catch (const layers::ShapeError& error) {
      throw PageError(QStringLiteral("无法保存到“%1”。\n详细信息：%2")
                          .arg(QDir::toNativeSeparators(file), QFile::decodeName(QByteArray::fromStdString(error.what()))));
    }
    const QString name = QFileInfo(file).fileName();
    if (complete) {
      // The narrow status label gets the bare file name, its tooltip the full path.
      SetStatus(QStringLiteral("已保存 %1 幅到 %2").arg(QLocale(QLocale::English).toString(written), name),
                QStringLiteral("已保存 %1 幅到 %2")
                    .arg(QLocale(QLocale::English).toString(written), QDir::toNativeSeparators(file)));
    } else {
      SetStatus(QStringLiteral("已取消保存：%1 未写入（原有文件未改变）").arg(name));
    }
  });
}
