/*
 * Turns a typed sheet code into the texts of one page and lays out the widgets that show them.
 * ComputeSheetFacts does the parsing and gathers plain strings without touching a widget; Update
 * reads the code field, calls it and fills or hides the labels. Typing, ShowCode and a clicked
 * link all end in Update, so the code field is the page's single source of state. The facts are
 * recomputed on every run and not kept between runs.
 */
#include "window/sheet_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "window/chinese_reasons.h"
#include "window/page_widgets.h"
#include "window/sheet_help.h"

namespace {

std::string ScaleText(std::int32_t scale) { return "1:" + std::to_string(scale); }


// Layout of the page, in pixels from its top-left corner.
constexpr int kLeft = 12;
// The area above the table is shared by the refusal and the facts lines, and the parents label
// starts below it at 74 + 3 * 22 + 4 = 144, so a change here moves all of them.
constexpr int kTableTop = 74;
constexpr int kCellWidth = 128;
constexpr int kCellHeight = 22;
// The larger sheets below the table: up to ten (a 1:500 sheet's), in two
// columns of five rows beside their caption.
constexpr int kParentsHeight = 110;
// The characters of a refused text shown in the refusal's line.
constexpr qsizetype kShownInput = 24;

// The code serves as both the link's target and its visible text, so the string that linkActivated
// delivers can go straight back into the code field. Escaping keeps markup characters from
// breaking the tag.
QString Link(const std::string& code) {
  const QString text = QString::fromStdString(code).toHtmlEscaped();
  return QStringLiteral("<a href=\"%1\">%1</a>").arg(text);
}

}  // namespace

// For a refused code only the refusal is filled and the other texts stay empty, so callers must
// test `sheet` before using them.
SheetFacts ComputeSheetFacts(std::string_view code) {
  SheetFacts facts;
  facts.sheet = frame::ParseSheet(code, &facts.refusal);
  if (!facts.sheet) return facts;
  // Ensures the refusal is empty for an accepted code, whatever the parser left in it.
  facts.refusal.clear();
  const frame::Sheet& sheet = *facts.sheet;
  facts.scale = ScaleText(sheet.scale);
  facts.standard = sheet.standard == frame::Standard::New ? "新分幅标准" : "旧分幅标准";
  facts.west = frame::UnitsToDmsText(sheet.West());
  facts.east = frame::UnitsToDmsText(sheet.East());
  facts.south = frame::UnitsToDmsText(sheet.South());
  facts.north = frame::UnitsToDmsText(sheet.North());
  facts.table[kJoinCentre] = frame::SheetCode(sheet);
  const auto neighbours = frame::SheetNeighbours(sheet);
  // The index d is a direction, not a table position; kJoinCellOfDirection maps it to its cell in
  // the 3 x 3 table. A missing neighbour leaves its cell empty, which Update shows as a dash.
  for (std::size_t d = 0; d < neighbours.size(); ++d) {
    if (neighbours[d]) facts.table[static_cast<std::size_t>(kJoinCellOfDirection[d])] = frame::SheetCode(*neighbours[d]);
  }
  if (const auto other = frame::ConvertSheet(sheet)) facts.other = frame::SheetCode(*other);
  // Only the first `count` entries are filled; the rest of the array must not be read.
  std::array<frame::Sheet, 10> parents;
  const std::size_t count = frame::SheetParents(sheet, parents);
  for (std::size_t i = 0; i < count; ++i) {
    facts.parents.emplace_back(ScaleText(parents[i].scale), frame::SheetCode(parents[i]));
  }
  return facts;
}

SheetPage::SheetPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("TabSheetSheet"));
  auto* caption = new QLabel(QStringLiteral("图幅编码："), this);
  caption->setGeometry(kLeft, 12, 64, 14);
  edit_code_ = new QLineEdit(this);
  edit_code_->setObjectName(QStringLiteral("EditSheet_Code"));
  edit_code_->setGeometry(78, 8, 180, 20);
  edit_code_->setPlaceholderText(QStringLiteral("K49H192097 或 J-50-24-(1)"));
  edit_code_->setToolTip(QStringLiteral("图幅编码：新标准如 K49H192097、J50K03600217，旧标准如 J-50-24-(1)；"
                                        "全角字符、首尾空格也可"));
  auto* help = new QPushButton(QStringLiteral("说明"), this);
  help->setObjectName(QStringLiteral("ButtonSheet_Help"));
  help->setGeometry(342, 7, 60, 22);
  help->setToolTip(QStringLiteral("本页的用法（F1）"));
  connect(help, &QPushButton::clicked, this, [this] { ShowSheetTabHelp(this); });
  // The refusal wraps over the three lines above the table (which is empty
  // then); a longer one shows whole as the label's tooltip.
  message_ = MakeRefusalLabel(this, "LabelSheet_Message", QRect(kLeft, 32, 392, kTableTop - 32));
  // This label, other_ and edges_ lie within the refusal's rectangle. They don't collide because
  // Update shows them only for an accepted code and the refusal only for a refused one.
  scale_ = MakeLinkLabel(this, "LabelSheet_Scale", QRect(kLeft, 34, 190, 16));
  scale_->setToolTip(QStringLiteral("图幅的比例尺和编码标准"));
  other_ = MakeLinkLabel(this, "LabelSheet_Other", QRect(206, 34, 200, 16));
  other_->setToolTip(QStringLiteral("同一图幅在另一标准中的编码（1:2000、1:1000、1:500 只有新标准）；点击转到它"));
  edges_ = MakeLinkLabel(this, "LabelSheet_Edges", QRect(kLeft, 54, 392, 16));
  edges_->setToolTip(QStringLiteral("图幅四边的经纬度（度/分/秒）"));
  edges_->setTextFormat(Qt::PlainText);
  edges_->setWordWrap(true);
  table_ = MakeJoinTable(this, "LabelSheet_", QPoint(kLeft, kTableTop), kCellWidth, kCellHeight,
                         QStringLiteral("图幅系列之外"));
  parents_ = MakeLinkLabel(this, "LabelSheet_Parents",
                       QRect(kLeft, kTableTop + 3 * kCellHeight + 4, 392, kParentsHeight));
  parents_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  parents_->setToolTip(QStringLiteral("包含本图幅的各级较小比例尺图幅；点击转到它"));

  connect(edit_code_, &QLineEdit::textChanged, this, &SheetPage::Update);
  // Reaches only the labels that exist by now, so a label with links must be created above this
  // line.
  for (QLabel* label : findChildren<QLabel*>()) connect(label, &QLabel::linkActivated, this, &SheetPage::Follow);
  // Sets the first state for the empty field; it uses every label, so it has to come after their
  // creation.
  Update();
}

// setText emits textChanged only when the text differs, so the direct call refreshes the page even
// for an unchanged code. With a new code Update runs twice, to the same result.
void SheetPage::ShowCode(const QString& code) {
  edit_code_->setText(code);
  Update();
}

QString SheetPage::Code() const { return edit_code_->text(); }

void SheetPage::Follow(const QString& link) { ShowCode(link); }

void SheetPage::Update() {
  const QString typed = edit_code_->text();
  // Read as the toolkit reads it: blanks around it dropped, full-width
  // forms as ASCII.
  const QString text = NormalizeTypedText(typed);
  const std::string read = text.toStdString();
  const SheetFacts facts = ComputeSheetFacts(read);
  const bool shown = facts.sheet.has_value();
  // An empty field shows neither facts nor refusal. The test uses the raw text, so blanks alone
  // still count as input.
  message_->setVisible(!shown && !typed.isEmpty());
  if (!shown && !typed.isEmpty()) {
    frame::SheetRefusal refusal;
    // Parses the same text again through the overload that fills a SheetRefusal, from which the
    // Chinese reason is built; facts.refusal holds only a string.
    frame::ParseSheet(read, refusal);
    // The message quotes the text as typed, trimmed but not normalized. Inside this block the name
    // hides the outer bool.
    const QString shown = typed.trimmed();
    const QString reason = SheetRefusalChinese(shown, read, refusal);
    // A long text is cut in the line, which then stays within its three
    // lines; the tooltip holds it whole.
    const QString cut = shown.size() > kShownInput ? shown.left(kShownInput) + QStringLiteral("…") : shown;
    // The two-argument arg replaces both places in one pass, so a "%2" typed by the user is not
    // taken for a placeholder.
    message_->setText(QStringLiteral("无效的图幅编码：%1：%2").arg(cut, reason));
    message_->setToolTip(QStringLiteral("无效的图幅编码：%1：%2").arg(shown, reason));
  }
  scale_->setVisible(shown);
  other_->setVisible(shown);
  edges_->setVisible(shown);
  parents_->setVisible(shown);
  for (std::size_t i = 0; i < table_.size(); ++i) {
    const std::string& code = facts.table[i];
    // The table stays visible for a refused code, so its cells are emptied rather than hidden. The
    // centre cell is plain text, since a link there would lead to the sheet already shown.
    if (!shown) table_[i]->clear();
    else if (code.empty()) table_[i]->setText(QStringLiteral("—"));
    else table_[i]->setText(i == kJoinCentre ? QString::fromStdString(code).toHtmlEscaped() : Link(code));
  }
  // The four labels hidden above keep their old texts; an accepted code rewrites each of them
  // before this function ends.
  if (!shown) return;
  scale_->setText(QStringLiteral("比例尺：%1（%2）")
                      .arg(QString::fromStdString(facts.scale), QString::fromStdString(facts.standard)));
  other_->setText(facts.other.empty()
                      ? QStringLiteral("另一标准：无此比例尺")
                      : QStringLiteral("另一标准：%1").arg(Link(facts.other)));
  edges_->setText(QStringLiteral("西：%1　东：%2　南：%3　北：%4")
                      .arg(QString::fromStdString(facts.west), QString::fromStdString(facts.east),
                           QString::fromStdString(facts.south), QString::fromStdString(facts.north)));
  if (facts.parents.empty()) {
    parents_->setText(QStringLiteral("所属图幅：无（1:1000000 为最大比例尺）"));
    return;
  }
  // The larger sheets in two columns of up to five rows, the caption in the
  // first row's first cell.
  QString rows;
  // Rounded up, so with an odd count the left column gets the extra sheet.
  const std::size_t half = (facts.parents.size() + 1) / 2;
  for (std::size_t r = 0; r < half; ++r) {
    rows += r == 0 ? QStringLiteral("<tr><td>所属图幅：</td>") : QStringLiteral("<tr><td></td>");
    for (std::size_t c = 0; c < 2; ++c) {
      // Fills down the columns: ten sheets give half = 5, so row 0 holds sheets 0 and 5. Three
      // give half = 2, so row 1 holds sheet 1 and index 3 is skipped by the check below.
      const std::size_t i = r + c * half;
      if (i < facts.parents.size()) {
        rows += QStringLiteral("<td>%1&nbsp;&nbsp;</td><td>%2&nbsp;&nbsp;&nbsp;&nbsp;</td>")
                    .arg(QString::fromStdString(facts.parents[i].first), Link(facts.parents[i].second));
      }
    }
    rows += QStringLiteral("</tr>");
  }
  parents_->setText(QStringLiteral("<table cellspacing=\"0\" cellpadding=\"0\">%1</table>").arg(rows));
}
