// The main window as the form describes it: every control's kind, name,
// page, place, size, text, state and font; the focus order; the reference
// tables and diagrams; the window itself.
#include <QClipboard>
#include <QFileDialog>
#include <QFontInfo>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QRawFont>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "frame/angles.h"
#include "frame/new_standard.h"
#include "frame/old_standard.h"
#include "qt_test_support.h"
#include "window/error_box.h"
#include "window/gbk.h"
#include "window/frame_list_view.h"

using namespace qt_test;

namespace {

// Holds the main window to a fixed description: a table of expected controls, then tests that
// build the window and compare it with that table. The table feeds controls() row by row, and the
// diagram tests look up positions and captions in it by control name. The numbers beside the
// diagrams are not taken on trust from the table but worked out again from the frame sizes, and
// the sample codes in the reference tables are parsed. Tests that need a window build their own,
// so nothing typed or selected in one reaches the next. The last tests check text conversion and
// the application title without a window.
struct Control {
  const char* name;
  // Compared with the name from the meta-object, which is the exact class of the widget and not a
  // base class.
  const char* cls;   // the Qt class of its kind
  // Picks the branch in controls(). The class cannot do that, since "sep" and "shape" are both
  // QFrame and "memo" and "hiddenmemo" are both QTextEdit. A listview has no branch of its own: it
  // gets the common checks and a larger font size.
  const char* kind;  // label, edit, check, button, memo, hiddenmemo, sep, shape, listbox, listview
  // Object name of the direct parent widget, so x and y below count from the top left corner of
  // that page.
  const char* page;
  // Pixels. The size is exact except for labels, where w is the least width allowed.
  int x, y, w, h;
  // UTF-8, to be read through Utf8(). For edits and the hidden memo controls() expects an empty
  // text without looking here.
  const char* text;   // caption or text at start
  // Empty for other kinds. Any value but "ticked" makes controls() expect a clear box.
  const char* state;  // "ticked"/"clear" for check boxes
};

// Names must be unique, because they serve as test row names and ControlNamed() stops at the first
// match. A new control is covered by controls() once it has a row here. Moving a box or a label of
// the diagrams also changes what the diagram tests expect.
const Control kControls[] = {
    {"Label1", "QLabel", "label", "TabSheetFrameCode", 26, 20, 48, 12, "比例尺：", ""},
    {"EditCode_Scale", "QLineEdit", "edit", "TabSheetFrameCode", 78, 13, 144, 20, "", ""},
    {"Label2", "QLabel", "label", "TabSheetFrameCode", 26, 52, 36, 12, "经度：", ""},
    {"EditCode_Longitude", "QLineEdit", "edit", "TabSheetFrameCode", 78, 46, 144, 20, "", ""},
    {"Label14", "QLabel", "label", "TabSheetFrameCode", 234, 52, 132, 12, "如：123/45/56或123.758", ""},
    {"Label3", "QLabel", "label", "TabSheetFrameCode", 26, 85, 36, 12, "纬度：", ""},
    {"EditCode_Latitude", "QLineEdit", "edit", "TabSheetFrameCode", 78, 78, 144, 20, "", ""},
    {"Label15", "QLabel", "label", "TabSheetFrameCode", 234, 78, 120, 12, "如：39/23/45或39.383", ""},
    {"CheckBoxCode_Degree", "QCheckBox", "check", "TabSheetFrameCode", 228, 5, 176, 20, "按度输入,如123.4521", "clear"},
    {"CheckBox_NewFrame", "QCheckBox", "check", "TabSheetFrameCode", 224, 24, 185, 17, "新图幅标准 如编码K49H192097", "ticked"},
    {"Panel1", "QFrame", "sep", "TabSheetFrameCode", 20, 111, 358, 2, "", ""},
    {"Label4", "QLabel", "label", "TabSheetFrameCode", 26, 130, 36, 12, "编码：", ""},
    {"EditCode_Code", "QLineEdit", "edit", "TabSheetFrameCode", 78, 124, 203, 20, "", ""},
    {"ButtonCode_Calc", "QPushButton", "button", "TabSheetFrameCode", 46, 176, 150, 26, "计算", ""},
    {"ButtonCodeFile_Calc", "QPushButton", "button", "TabSheetFrameCode", 215, 176, 150, 26, "基于文件计算", ""},
    {"Memo1", "QTextEdit", "memo", "TabSheetFrameCode", 46, 208, 319, 72, "Text文件格式：\nscale  longitude1  latitude1\nscale  longitude2  latitude2\n...\n如: 10000  119.4532  49.43213", ""},
    {"Label8", "QLabel", "label", "TabSheetFrameRange", 26, 20, 36, 12, "编码：", ""},
    {"EditRange_Code", "QLineEdit", "edit", "TabSheetFrameRange", 78, 13, 144, 20, "", ""},
    {"Label13", "QLabel", "label", "TabSheetFrameRange", 234, 5, 90, 12, "如：J-50-24-(1)", ""},
    {"CheckBoxRange_MapFrame", "QCheckBox", "check", "TabSheetFrameRange", 224, 24, 185, 17, "新图幅标准 如编码K49H192097", "ticked"},
    {"Panel2", "QFrame", "sep", "TabSheetFrameRange", 20, 44, 358, 2, "", ""},
    {"Label5", "QLabel", "label", "TabSheetFrameRange", 26, 65, 48, 12, "比例尺：", ""},
    {"EditRange_Scale", "QLineEdit", "edit", "TabSheetFrameRange", 78, 59, 144, 20, "", ""},
    {"Label6", "QLabel", "label", "TabSheetFrameRange", 26, 98, 36, 12, "经度：", ""},
    {"EditRange_Long1", "QLineEdit", "edit", "TabSheetFrameRange", 78, 91, 144, 20, "", ""},
    {"EditRange_Long2", "QLineEdit", "edit", "TabSheetFrameRange", 234, 91, 144, 20, "", ""},
    {"Label7", "QLabel", "label", "TabSheetFrameRange", 26, 130, 36, 12, "纬度：", ""},
    {"EditRange_Lat1", "QLineEdit", "edit", "TabSheetFrameRange", 78, 124, 144, 20, "", ""},
    {"EditRange_Lat2", "QLineEdit", "edit", "TabSheetFrameRange", 234, 124, 144, 20, "", ""},
    {"ButtonRange_Calc", "QPushButton", "button", "TabSheetFrameRange", 46, 176, 150, 26, "计算", ""},
    {"ButtonFrameFile_Calc", "QPushButton", "button", "TabSheetFrameRange", 215, 176, 150, 26, "基于文件计算", ""},
    {"Memo2", "QTextEdit", "memo", "TabSheetFrameRange", 46, 208, 319, 81, "Text文件格式：\n图幅编码1\n图幅编码2\n...\n如: J-50-A", ""},
    {"Label9", "QLabel", "label", "TabSheetFrameCount", 26, 20, 48, 12, "比例尺：", ""},
    {"EditFrame_Scale", "QLineEdit", "edit", "TabSheetFrameCount", 78, 13, 144, 20, "", ""},
    {"Label10", "QLabel", "label", "TabSheetFrameCount", 26, 52, 36, 12, "经度：", ""},
    {"EditFrame_Long1", "QLineEdit", "edit", "TabSheetFrameCount", 78, 46, 144, 20, "", ""},
    {"EditFrame_Long2", "QLineEdit", "edit", "TabSheetFrameCount", 234, 46, 144, 20, "", ""},
    {"Label11", "QLabel", "label", "TabSheetFrameCount", 26, 85, 36, 12, "纬度：", ""},
    {"EditFrame_lat1", "QLineEdit", "edit", "TabSheetFrameCount", 78, 78, 144, 20, "", ""},
    {"EditFrame_Lat2", "QLineEdit", "edit", "TabSheetFrameCount", 234, 78, 144, 20, "", ""},
    {"CheckBoxFrame_Degree", "QCheckBox", "check", "TabSheetFrameCount", 228, 5, 176, 20, "按度输入,如123.4521", "clear"},
    {"CheckBoxCount_NewFrame", "QCheckBox", "check", "TabSheetFrameCount", 224, 24, 185, 17, "新图幅标准 如编码K49H192097", "ticked"},
    {"Panel3", "QFrame", "sep", "TabSheetFrameCount", 20, 111, 358, 2, "", ""},
    {"Label12", "QLabel", "label", "TabSheetFrameCount", 26, 130, 48, 12, "图幅数：", ""},
    {"EditFrame_Count", "QLineEdit", "edit", "TabSheetFrameCount", 78, 124, 144, 20, "", ""},
    {"ButtonFrame_Calc", "QPushButton", "button", "TabSheetFrameCount", 234, 117, 63, 27, "计算", ""},
    {"Button_Save", "QPushButton", "button", "TabSheetFrameCount", 320, 117, 57, 27, "保存", ""},
    {"ListBox_Count", "FrameListView", "listbox", "TabSheetFrameCount", 8, 152, 393, 137, "", ""},
    {"MemoFrame_Code", "QTextEdit", "hiddenmemo", "TabSheetFrameCount", 4, 124, 13, 13, "", ""},
    {"ListView1", "QTreeWidget", "listview", "TabSheet1", 13, 7, 384, 150, "", ""},
    {"Shape1", "QFrame", "shape", "TabSheet1", 13, 163, 79, 26, "", ""},
    {"Label19", "QLabel", "label", "TabSheet1", 33, 169, 42, 12, "1:100万", ""},
    {"Shape2", "QFrame", "shape", "TabSheet1", 111, 163, 78, 26, "", ""},
    {"Label20", "QLabel", "label", "TabSheet1", 130, 169, 36, 12, "1:50万", ""},
    {"Shape3", "QFrame", "shape", "TabSheet1", 111, 195, 78, 27, "", ""},
    {"Label21", "QLabel", "label", "TabSheet1", 130, 202, 36, 12, "1:25万", ""},
    {"Shape5", "QFrame", "shape", "TabSheet1", 111, 228, 78, 26, "", ""},
    {"Label22", "QLabel", "label", "TabSheet1", 130, 234, 36, 12, "1:10万", ""},
    {"Shape6", "QFrame", "shape", "TabSheet1", 215, 228, 78, 26, "", ""},
    {"Label23", "QLabel", "label", "TabSheet1", 234, 234, 30, 12, "1:5万", ""},
    {"Shape8", "QFrame", "shape", "TabSheet1", 312, 228, 79, 26, "", ""},
    {"Label24", "QLabel", "label", "TabSheet1", 338, 234, 42, 12, "1:2.5万", ""},
    {"Shape7", "QFrame", "shape", "TabSheet1", 312, 260, 79, 27, "", ""},
    {"Label25", "QLabel", "label", "TabSheet1", 338, 267, 30, 12, "1:1万", ""},
    {"Label26", "QLabel", "label", "TabSheet1", 98, 163, 6, 12, "4", ""},
    {"Label27", "QLabel", "label", "TabSheet1", 98, 195, 12, 12, "16", ""},
    {"Label28", "QLabel", "label", "TabSheet1", 91, 228, 18, 12, "144", ""},
    {"Label29", "QLabel", "label", "TabSheet1", 202, 228, 6, 12, "4", ""},
    {"Label30", "QLabel", "label", "TabSheet1", 299, 228, 6, 12, "4", ""},
    {"Label31", "QLabel", "label", "TabSheet1", 299, 260, 12, 12, "64", ""},
    {"ListView2", "QTreeWidget", "listview", "TabSheet2", 13, 7, 396, 150, "", ""},
    {"Shape4", "QFrame", "shape", "TabSheet2", 13, 163, 79, 26, "", ""},
    {"Label16", "QLabel", "label", "TabSheet2", 33, 169, 42, 12, "1:100万", ""},
    {"Shape9", "QFrame", "shape", "TabSheet2", 47, 203, 78, 26, "", ""},
    {"Label33", "QLabel", "label", "TabSheet2", 66, 209, 36, 12, "1:50万", ""},
    {"Shape10", "QFrame", "shape", "TabSheet2", 47, 235, 78, 27, "", ""},
    {"Label34", "QLabel", "label", "TabSheet2", 66, 242, 36, 12, "1:25万", ""},
    {"Shape11", "QFrame", "shape", "TabSheet2", 176, 168, 78, 26, "", ""},
    {"Label35", "QLabel", "label", "TabSheet2", 194, 170, 36, 12, "1:10万", ""},
    {"Shape12", "QFrame", "shape", "TabSheet2", 176, 208, 78, 26, "", ""},
    {"Label37", "QLabel", "label", "TabSheet2", 194, 210, 30, 12, "1:5万", ""},
    {"Shape14", "QFrame", "shape", "TabSheet2", 176, 240, 79, 29, "", ""},
    {"Label40", "QLabel", "label", "TabSheet2", 194, 242, 42, 12, "1:2.5万", ""},
    {"Shape13", "QFrame", "shape", "TabSheet2", 312, 170, 79, 27, "", ""},
    {"Label41", "QLabel", "label", "TabSheet2", 338, 179, 30, 12, "1:1万", ""},
    {"Shape15", "QFrame", "shape", "TabSheet2", 312, 210, 79, 27, "", ""},
    {"Label43", "QLabel", "label", "TabSheet2", 338, 219, 30, 12, "1:5千", ""},
    {"Label17", "QLabel", "label", "TabSheet2", 24, 208, 18, 12, "2X2", ""},
    {"Label18", "QLabel", "label", "TabSheet2", 24, 240, 18, 12, "4X4", ""},
    {"Label32", "QLabel", "label", "TabSheet2", 139, 172, 30, 12, "12X12", ""},
    {"Label36", "QLabel", "label", "TabSheet2", 138, 212, 30, 12, "24X24", ""},
    {"Label38", "QLabel", "label", "TabSheet2", 139, 244, 30, 12, "48X48", ""},
    {"Label39", "QLabel", "label", "TabSheet2", 275, 172, 30, 12, "96X96", ""},
    {"Label42", "QLabel", "label", "TabSheet2", 267, 212, 42, 12, "192X192", ""},
};

// The Chinese captions are narrow literals and rely on being compiled as UTF-8.
// QString::fromLatin1 would turn each of their bytes into a character of its own, so it is used
// here just for ASCII text such as object names.
QString Utf8(const char* text) { return QString::fromUtf8(text); }

// The row of kControls for the control `name`.
const Control& ControlNamed(const char* name) {
  // A plain scan from the top; the table is small and the lookups are few.
  for (const Control& c : kControls) {
    // Compares the characters and not the pointers, because callers also pass names converted from
    // a QString.
    if (std::strcmp(c.name, name) == 0) return c;
  }
  // The function returns a reference, so it has no null to give back for an unknown name; the
  // message carries the name that was not found.
  throw std::runtime_error(std::string("no control row ") + name);
}

// QRect takes a width and height here, and its right() is then x + w - 1: Shape1 at 13 with width
// 79 ends at pixel 91. The comparisons in multiplier_labels() depend on this.
QRect GeometryOf(const Control& c) { return QRect(c.x, c.y, c.w, c.h); }

// The boxes of the two diagrams and the scale labels inside them.
const struct {
  // A "shape" row of kControls. The first seven pairs are on TabSheet1, the other eight on
  // TabSheet2.
  const char* box;
  // The pairs must be written out, as the numbers in the names do not match: Shape9 goes with
  // Label33.
  const char* label;
} kDiagramBoxes[] = {
    {"Shape1", "Label19"},  {"Shape2", "Label20"},  {"Shape3", "Label21"},  {"Shape5", "Label22"},
    {"Shape6", "Label23"},  {"Shape8", "Label24"},  {"Shape7", "Label25"},  {"Shape4", "Label16"},
    {"Shape9", "Label33"},  {"Shape10", "Label34"}, {"Shape11", "Label35"}, {"Shape12", "Label37"},
    {"Shape14", "Label40"}, {"Shape13", "Label41"}, {"Shape15", "Label43"},
};

// The scale label of the diagram box `box`.
const char* CaptionOf(const char* box) {
  // The pointer returned belongs to the static table, so it stays valid after the caller's name
  // string is gone.
  for (const auto& d : kDiagramBoxes) {
    if (std::strcmp(d.box, box) == 0) return d.label;
  }
  // Reached for a box that has no pair in kDiagramBoxes; a new box needs a pair there before a
  // multiplier row can use it.
  throw std::runtime_error(std::string("no diagram box ") + box);
}

// How a diagram names a scale: 1:100万, 1:2.5万, 1:5千.
QString ScaleCaption(int scale) {
  // Dividing by 10000.0 keeps the fraction: 25000 gives 2.5, where integer division would give 2.
  // QString::number adds no trailing zeros, so 1000000 gives 100. Below 10000 the thousands are
  // used, 5000 giving 5; the scale must then be a whole number of thousands.
  return scale >= 10000 ? QStringLiteral("1:") + QString::number(scale / 10000.0) + QStringLiteral("万")
                        : QStringLiteral("1:") + QString::number(scale / 1000) + QStringLiteral("千");
}

// The rows of the two reference tables.
const char* const kOldRows[][4] = {
    {"1000000（一百万）", "6度", "4度", "J-50"},       {"500000(50万)", "3度", "2度", "J-50-A"},
    {"250000(25万)", "1度30分", "1度", "J-50-(1)"},     {"100000（10万）", "30分", "20分", "J-50-1"},
    {"50000(5万)", "15分", "10分", "J-50-1-A"},         {"25000(2.5万)", "7分30秒", "5分", "J-50-1-A-1"},
    {"10000(1万)", "3分45秒", "2分30秒", "J-50-1-(1)"},
};
// Columns are scale, longitude width, latitude height and sample code. Row r must stand for the
// scale in kNewScales[r], because reference_tables() parses the code and compares its scale with
// that entry.
const char* const kNewRows[][4] = {
    {"1000000（一百万）", "6度", "4度", "J50A001001"}, {"500000(50万)", "3度", "2度", "J50B002002"},
    {"250000(25万)", "1度30分", "1度", "J50C003002"},  {"100000（10万）", "30分", "20分", "J50D002001"},
    {"50000(5万)", "15分", "10分", "J50E001002"},      {"25000(2.5万)", "7分30秒", "5分", "J50F001002"},
    {"10000(1万)", "3分45秒", "2分30秒", "J50G002004"}, {"5000(五千)", "1分52.5秒", "1分15秒", "J50H022031"},
};
// Same order and length as kOldRows.
const int kOldScales[] = {1000000, 500000, 250000, 100000, 50000, 25000, 10000};
// Same order and length as kNewRows, which has one row more than the old standard, for 1:5000.
const int kNewScales[] = {1000000, 500000, 250000, 100000, 50000, 25000, 10000, 5000};

}  // namespace

// Qt Test runs each private slot as a test, and first calls the slot of the same name ending in
// _data, if there is one, to fill its rows. Renaming one of such a pair cuts the link between
// them. Q_OBJECT in a .cpp file is also why the .moc file is included at the end.
class FormTest : public QObject {
  Q_OBJECT

 private slots:
  // Passes the index of a row and not the row itself, since Control is not a type known to Qt's
  // meta-type system. The control's name becomes the row name, so a failure says which control is
  // wrong.
  void controls_data() {
    // The column's name and type must agree with the QFETCH in controls().
    QTest::addColumn<int>("row");
    // The cast keeps the comparison between signed numbers, as std::size returns an unsigned one.
    for (int i = 0; i < static_cast<int>(std::size(kControls)); ++i) QTest::newRow(kControls[i].name) << i;
  }

  // Each control: kind, page, place, size, text, state, font.
  void controls() {
    QFETCH(int, row);
    const Control& c = kControls[row];
    Window window;
    QWidget* w = Find<QWidget>(*window, c.name);
    // QCOMPARE leaves the function when it fails, so the static_casts further down are reached
    // only by a widget whose class name matched its row.
    QCOMPARE(w->metaObject()->className(), c.cls);
    // Checked before the position, which means something only relative to the right parent.
    QCOMPARE(w->parentWidget()->objectName(), QString::fromLatin1(c.page));
    QCOMPARE(w->pos(), QPoint(c.x, c.y));
    // A std::string, so that the == tests below compare characters and not addresses.
    const std::string kind = c.kind;
    if (kind == "label") {
      // Sized to its text: the given size in the Song face, wider where a
      // wider face stands in, never cut.
      auto* label = static_cast<QLabel*>(w);
      QCOMPARE(label->height(), c.h);
      QVERIFY(label->width() >= c.w);
      // The size hint is the room the text needs in the current font, so a label at least that
      // wide cuts nothing off.
      QVERIFY(label->width() >= label->sizeHint().width());
      QCOMPARE(label->text(), Utf8(c.text));
      // The label paints its own background over whatever lies under it.
      QVERIFY(label->autoFillBackground());
      QCOMPARE(label->focusPolicy(), Qt::NoFocus);
    } else {
      // Unlike labels, the other kinds may not grow with the font, so the size must match exactly.
      QCOMPARE(w->size(), QSize(c.w, c.h));
    }
    if (kind == "edit") {
      QCOMPARE(static_cast<QLineEdit*>(w)->text(), QString());
      QVERIFY(!static_cast<QLineEdit*>(w)->isReadOnly());
    } else if (kind == "check") {
      auto* box = static_cast<QCheckBox*>(w);
      QCOMPARE(box->text(), Utf8(c.text));
      QCOMPARE(box->isChecked(), std::string(c.state) == "ticked");
      // The caption fits the box, beside the tick mark.
      QStyleOptionButton option;
      // Copies the widget's rectangle, font metrics and state into the option; without it the
      // style would work out the contents from an empty rectangle.
      option.initFrom(box);
      option.text = box->text();
      // The style decides how much room the tick mark takes, so the space left for the caption is
      // asked of it and not assumed.
      const QRect contents = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
      QVERIFY(box->fontMetrics().horizontalAdvance(box->text()) <= contents.width());
    } else if (kind == "button") {
      QCOMPARE(static_cast<QPushButton*>(w)->text(), Utf8(c.text));
    } else if (kind == "memo") {
      auto* memo = static_cast<QTextEdit*>(w);
      QCOMPARE(memo->toPlainText(), Utf8(c.text));
      QVERIFY(memo->isReadOnly());
      // With both scroll bars off, text that does not fit would give no sign of it, which is why
      // the document height is checked below.
      QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
      QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
      // Wrapped lines count in the document's height, so this mode has a part in the check that
      // follows.
      QCOMPARE(memo->lineWrapMode(), QTextEdit::WidgetWidth);
      // Every line shows without scrolling.
      QVERIFY(memo->document()->size().height() <= memo->viewport()->height());
    } else if (kind == "hiddenmemo") {
      auto* memo = static_cast<QTextEdit*>(w);
      QVERIFY(!memo->isVisibleTo(memo->window()));
      QVERIFY(!memo->isEnabled());
      QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
      QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
      QCOMPARE(memo->toPlainText(), QString());
    } else if (kind == "sep") {
      auto* frame = static_cast<QFrame*>(w);
      // At a height of 2 pixels, a raised panel frame shows as a thin dividing line.
      QCOMPARE(frame->frameShape(), QFrame::Panel);
      QCOMPARE(frame->frameShadow(), QFrame::Raised);
      QCOMPARE(frame->focusPolicy(), Qt::NoFocus);
    } else if (kind == "listbox") {
      auto* list = static_cast<FrameListView*>(w);
      QCOMPARE(list->model()->rowCount(), 0);
      // Lets the user pick a run of rows with Shift and single rows with Ctrl.
      QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    }
    // Leaves before the font check; class, page, position and size have been compared by now, and
    // diagrams() looks at the drawing.
    if (kind == "shape") return;  // a box has no text
    // Every control of the pages in the Song face at 12 pixels, the two
    // reference tables at 15.
    const QFont font = w->font();
    // This is the face asked for, which may differ from the one that draws; the next test looks at
    // that. value(0) gives an empty string for an empty list, so a font without families fails the
    // comparison and does not crash.
    QCOMPARE(font.families().value(0), QStringLiteral("宋体"));
    // pixelSize() is -1 for a font set in points, so this also makes sure that the size was given
    // in pixels.
    QCOMPARE(font.pixelSize(), kind == "listview" ? 15 : 12);
  }

  // The face that really draws: the Song face or a Song-style stand-in that
  // has the Chinese characters (no boxes).
  void song_face_has_the_chinese_characters() {
    Window window;
    // One label is enough here, because controls() holds the text controls to the same first
    // family.
    const QFont font = Find<QWidget>(*window, "Label1")->font();
    // QFontInfo reports the face the system matched, while QFont itself would just repeat the name
    // requested.
    const QString family = QFontInfo(font).family();
    QVERIFY2(family == QStringLiteral("SimSun") || family == QStringLiteral("宋体") ||
                 family.startsWith(QStringLiteral("Noto Serif CJK")),
             qPrintable(family));
    // A QRawFont is a single physical font with no substitution from others, so a character it
    // lacks cannot be hidden by a fallback face.
    const QRawFont raw = QRawFont::fromFont(font, QFontDatabase::SimplifiedChinese);
    // Characters taken from the window's captions. Each fits in one QChar, so going through the
    // string by QChar is enough.
    for (const QChar ch : QStringLiteral("计算图幅编码比例尺经纬度新分标准保存"))
      QVERIFY2(raw.supportsCharacter(ch), qPrintable(QString(ch)));
  }

  void window_itself() {
    Window window;
    QCOMPARE(window->objectName(), QStringLiteral("Form1"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Velmorin"));
    QCOMPARE(window->size(), QSize(427, 330));
    // The least and greatest size both equal the current size, which means the user cannot resize
    // the window.
    QCOMPARE(window->minimumSize(), QSize(427, 330));
    QCOMPARE(window->maximumSize(), QSize(427, 330));
    QCOMPARE(window->pos(), QPoint(245, 162));
    QVERIFY(!window->windowIcon().pixmap(32, 32).isNull());
    // The title bar has a close button but none to minimize or maximize.
    const Qt::WindowFlags flags = window->windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));

    auto* tabs = Find<QTabWidget>(*window, "PageControl1");
    QCOMPARE(tabs->geometry(), QRect(7, 7, 418, 322));
    QCOMPARE(tabs->currentIndex(), 0);
    // Parallel to captions below; the position in both arrays is the tab index.
    const char* const pages[] = {"TabSheetFrameCode", "TabSheetFrameRange", "TabSheetFrameCount", "TabSheet1",
                                 "TabSheet2"};
    const char* const captions[] = {"计算图幅编码", "计算图幅范围", "计算图幅数", "旧分幅标准", "新分幅标准"};
    QCOMPARE(tabs->count(), 5);
    for (int i = 0; i < 5; ++i) {
      QCOMPARE(tabs->widget(i)->objectName(), QString::fromLatin1(pages[i]));
      QCOMPARE(tabs->tabText(i), Utf8(captions[i]));
      // Every tab shows whole, with no scroll arrows.
      QVERIFY(tabs->tabBar()->tabRect(i).right() < tabs->width());
    }
    // The tab widget has no row in kControls, so its font is checked here.
    QCOMPARE(tabs->font().families().value(0), QStringLiteral("宋体"));
    QCOMPARE(tabs->font().pixelSize(), 12);
    // The file dialogs.
    auto* open = window->findChild<QFileDialog*>(QStringLiteral("OpenDialog1"));
    auto* save = window->findChild<QFileDialog*>(QStringLiteral("SaveDialog1"));
    // findChild returns null when the name or the type does not match; the checks below use both
    // pointers.
    QVERIFY(open != nullptr && save != nullptr);
    QCOMPARE(open->windowTitle(), QStringLiteral("打开"));
    QCOMPARE(save->windowTitle(), QStringLiteral("保存为"));
    QCOMPARE(open->acceptMode(), QFileDialog::AcceptOpen);
    QCOMPARE(save->acceptMode(), QFileDialog::AcceptSave);
    // Opening needs a file that exists, while saving may name a new one.
    QCOMPARE(open->fileMode(), QFileDialog::ExistingFile);
    QCOMPARE(save->fileMode(), QFileDialog::AnyFile);
    // The save dialog must ask before it replaces a file.
    QVERIFY(!save->testOption(QFileDialog::DontConfirmOverwrite));
    for (QFileDialog* d : {open, save}) {
      QCOMPARE(d->nameFilters(), QStringList{QStringLiteral("Text File(*.txt)")});
      // Added to a name typed without an extension, so "result" becomes "result.txt".
      QCOMPARE(d->defaultSuffix(), QStringLiteral("txt"));
      // Qt draws the dialog itself in place of the platform's own.
      QVERIFY(d->testOption(QFileDialog::DontUseNativeDialog));
    }
  }

  // Tab on page 1 runs through the controls in the form's order.
  void focus_order_of_page_1() {
    Window window;
    // This is not the order on screen: CheckBox_NewFrame stands near the top of the page but comes
    // last, and the button comes before the code field.
    const char* const order[] = {"EditCode_Scale",      "EditCode_Longitude", "EditCode_Latitude",
                                 "CheckBoxCode_Degree", "ButtonCode_Calc",    "EditCode_Code",
                                 "ButtonCodeFile_Calc", "Memo1",              "CheckBox_NewFrame"};
    // No page has to be shown first, as a new window opens on this one.
    Find<QWidget>(*window, order[0])->setFocus();
    QCOMPARE(QApplication::focusWidget()->objectName(), QString::fromLatin1(order[0]));
    for (std::size_t i = 1; i < std::size(order); ++i) {
      // The key goes to whichever widget has the focus, so each step starts where the last one
      // ended. Memo1 must let Tab through as well; an editable QTextEdit would by default insert a
      // tab character instead.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget()->objectName(), QString::fromLatin1(order[i]));
    }
  }

  // The other calculator pages: their focus stops in the form's order.
  void focus_order_of_pages_2_and_3() {
    Window window;
    // Vectors, because the two pages have different numbers of stops, 10 and 11. MemoFrame_Code is
    // left out: it is disabled, so Tab passes it by.
    const std::vector<std::pair<const char*, std::vector<const char*>>> pages = {
        {"TabSheetFrameRange",
         {"EditRange_Code", "EditRange_Scale", "EditRange_Long1", "EditRange_Lat1", "ButtonRange_Calc",
          "EditRange_Long2", "EditRange_Lat2", "ButtonFrameFile_Calc", "Memo2", "CheckBoxRange_MapFrame"}},
        {"TabSheetFrameCount",
         {"EditFrame_Scale", "EditFrame_Long1", "EditFrame_Long2", "EditFrame_lat1", "EditFrame_Lat2",
          "CheckBoxFrame_Degree", "ButtonFrame_Calc", "EditFrame_Count", "CheckBoxCount_NewFrame",
          "ListBox_Count", "Button_Save"}},
    };
    for (const auto& [page, order] : pages) {
      // A widget on a page that is not shown cannot take the focus, so the page comes first. Both
      // pages are tried in the same window.
      ShowPage(*window, page);
      Find<QWidget>(*window, order[0])->setFocus();
      for (std::size_t i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QString::fromLatin1(order[i]));
      }
    }
  }

  // The flag "old" selects the page, the expected rows, the scales and the parser together.
  void reference_tables_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("old");
    QTest::newRow("old standard") << QStringLiteral("ListView1") << true;
    QTest::newRow("new standard") << QStringLiteral("ListView2") << false;
  }

  // Headers, widths, alignment and the rows exactly; every sample code is a
  // code of its row's scale inside the 1:1,000,000 frame J-50 / J50.
  void reference_tables() {
    QFETCH(QString, name);
    QFETCH(bool, old);
    Window window;
    // Needed for the scroll bar check below, since isVisible() is false for anything on a page
    // that is not shown.
    ShowPage(*window, old ? "TabSheet1" : "TabSheet2");
    auto* table = window->findChild<QTreeWidget*>(name);
    QVERIFY(table != nullptr);
    QCOMPARE(table->columnCount(), 4);
    const char* const headers[] = {"比例尺", "经差", "纬差", "编码"};
    // They add up to 470 pixels, more than the 384 and 396 of the two tables, which is why a
    // horizontal scroll bar is expected.
    const int widths[] = {160, 80, 80, 150};
    const Qt::Alignment horizontal[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignHCenter, Qt::AlignLeft};
    for (int c = 0; c < 4; ++c) {
      QCOMPARE(table->headerItem()->text(c), Utf8(headers[c]));
      QCOMPARE(table->header()->sectionSize(c), widths[c]);
      // The mask drops the vertical part, so only left or centred is compared. A column whose
      // alignment was never set gives 0 and fails, even where it would be drawn on the left.
      QCOMPARE(Qt::Alignment(table->headerItem()->textAlignment(c)) & Qt::AlignHorizontal_Mask, horizontal[c]);
    }
    QVERIFY(table->horizontalScrollBar()->isVisible());
    // Without the space for expand arrows, the text of the first column starts at the left edge.
    QVERIFY(!table->rootIsDecorated());
    const int rows = old ? 7 : 8;
    QCOMPARE(table->topLevelItemCount(), rows);
    // The frame that must hold all the samples. It is parsed by the same parser as they are, so
    // the edges can be compared.
    const frame::FrameRange million =
        old ? frame::ParseOldFrameCode("J-50") : frame::ParseNewFrameCode("J50A001001");
    for (int r = 0; r < rows; ++r) {
      const QTreeWidgetItem* item = table->topLevelItem(r);
      for (int c = 0; c < 4; ++c) {
        QCOMPARE(item->text(c), Utf8(old ? kOldRows[r][c] : kNewRows[r][c]));
        QCOMPARE(Qt::Alignment(item->textAlignment(c)) & Qt::AlignHorizontal_Mask, horizontal[c]);
      }
      // The flag belongs to the whole row, so it cannot limit editing to one column; the delegate
      // does that, as reference_table_edits_first_column_only() checks.
      QVERIFY(item->flags() & Qt::ItemIsEditable);
      const std::string code = item->text(3).toStdString();
      const frame::FrameRange range = old ? frame::ParseOldFrameCode(code) : frame::ParseNewFrameCode(code);
      QCOMPARE(range.Scale, old ? kOldScales[r] : kNewScales[r]);
      // Edges of 1:5000 are in tenths.
      const int k = range.Scale == 5000 ? 10 : 1;
      // The comparisons allow equality, because the first row is the large frame itself and other
      // samples may lie along its edge.
      QVERIFY2(range.Long1 >= million.Long1 * k && range.Long2 <= million.Long2 * k &&
                   range.Lat1 >= million.Lat1 * k && range.Lat2 <= million.Lat2 * k,
               code.c_str());
    }
  }

  // The first column's caption is edited in place; the others are not.
  void reference_table_edits_first_column_only() {
    Window window;
    ShowPage(*window, "TabSheet1");
    auto* table = Find<QTreeWidget>(*window, "ListView1");
    const QModelIndex first = table->model()->index(0, 0);
    const QModelIndex second = table->model()->index(0, 1);
    // Asks the delegate directly, without a double click. The editor gets the viewport as its
    // parent and is deleted with it.
    QVERIFY(table->itemDelegateForIndex(first)->createEditor(table->viewport(), {}, first) != nullptr);
    // A null editor is how a delegate refuses to edit a cell.
    QVERIFY(table->itemDelegateForIndex(second)->createEditor(table->viewport(), {}, second) == nullptr);
    // The trigger that lets a user reach the editor tested above.
    QVERIFY(table->editTriggers() & QAbstractItemView::DoubleClicked);
  }

  // Takes places and captions from kControls, so kDiagramBoxes has to hold only the pairs of
  // names.
  void diagrams_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QPoint>("at");
    for (const auto& d : kDiagramBoxes) {
      const Control& box = ControlNamed(d.box);
      const Control& label = ControlNamed(d.label);
      QTest::newRow(d.box) << QString::fromLatin1(d.box) << GeometryOf(box) << QString::fromLatin1(d.label)
                           << Utf8(label.text) << QPoint(label.x, label.y);
    }
  }

  // Each box: its place, a 1-pixel black border and white fill, its label
  // inside it and drawn over it.
  void diagrams() {
    QFETCH(QString, box);
    QFETCH(QRect, rect);
    QFETCH(QString, label);
    QFETCH(QString, text);
    QFETCH(QPoint, at);
    Window window;
    auto* shape = window->findChild<QFrame*>(box);
    auto* caption = window->findChild<QLabel*>(label);
    QVERIFY(shape != nullptr && caption != nullptr);
    QCOMPARE(shape->geometry(), rect);
    QCOMPARE(caption->pos(), at);
    QCOMPARE(caption->text(), text);
    // Positions count from the parent, so the box and its label can be compared only when they
    // share one.
    QCOMPARE(caption->parentWidget(), shape->parentWidget());
    // Just the corner, since the label's width may grow with the font. For Shape8, x runs from 312
    // to 390 and its label starts at 338.
    QVERIFY(rect.contains(caption->geometry().topLeft()));
    // Drawn over its box: later in the stacking order.
    const QObjectList siblings = shape->parentWidget()->children();
    QVERIFY(siblings.indexOf(caption) > siblings.indexOf(shape));
    // Grabs the box alone: the label is a sibling and not a child, so it does not appear in the
    // picture. The points below are widget pixels, which match image pixels at a device pixel
    // ratio of 1.
    const QImage image = shape->grab().toImage();
    QCOMPARE(QColor(image.pixel(0, 0)), QColor(Qt::black));
    // The last pixel inside the box: (78, 25) for a box of 79 by 26.
    QCOMPARE(QColor(image.pixel(rect.width() - 1, rect.height() - 1)), QColor(Qt::black));
    // One pixel in from the top edge, halfway along. White here means the border is no thicker
    // than one pixel; the next line does the same for the left edge.
    QCOMPARE(QColor(image.pixel(rect.width() / 2, 1)), QColor(Qt::white));
    QCOMPARE(QColor(image.pixel(1, rect.height() / 2)), QColor(Qt::white));
  }

  void multiplier_labels_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("box");     // the box the label stands left of
    QTest::addColumn<int>("scale");       // the scale of that box
    QTest::addColumn<QString>("larger");  // the box of the frame divided
    QTest::addColumn<int>("larger_scale");
    const struct {
      const char* label;
      const char* box;
      int scale;
      // On the old-standard page the frame divided changes from row to row: 1:10,000 is counted
      // within 1:100,000, but 1:250,000 within 1:1,000,000. On the new-standard page it is Shape4
      // throughout.
      const char* larger;
      int larger_scale;
    } rows[] = {
        // Old standard: how many frames of the row's scale the larger frame holds.
        {"Label26", "Shape2", 500000, "Shape1", 1000000},
        {"Label27", "Shape3", 250000, "Shape1", 1000000},
        {"Label28", "Shape5", 100000, "Shape1", 1000000},
        {"Label29", "Shape6", 50000, "Shape5", 100000},
        {"Label30", "Shape8", 25000, "Shape6", 50000},
        {"Label31", "Shape7", 10000, "Shape5", 100000},
        // New standard: the rows and columns of the 1:1,000,000 frame.
        {"Label17", "Shape9", 500000, "Shape4", 1000000},
        {"Label18", "Shape10", 250000, "Shape4", 1000000},
        {"Label32", "Shape11", 100000, "Shape4", 1000000},
        {"Label36", "Shape12", 50000, "Shape4", 1000000},
        {"Label38", "Shape14", 25000, "Shape4", 1000000},
        {"Label39", "Shape13", 10000, "Shape4", 1000000},
        {"Label42", "Shape15", 5000, "Shape4", 1000000},
    };
    // Text, place and page come from kControls; the rows above add just the relation between the
    // boxes.
    for (const auto& r : rows) {
      const Control& c = ControlNamed(r.label);
      // Latin-1 is enough for these texts, which consist of digits and the letter X.
      QTest::newRow(r.label) << QString::fromLatin1(r.label) << QString::fromLatin1(c.text) << QPoint(c.x, c.y)
                             << QString::fromLatin1(c.page) << QString::fromLatin1(r.box) << r.scale
                             << QString::fromLatin1(r.larger) << r.larger_scale;
    }
  }

  // Each multiplier label states how the larger frame divides into frames of
  // the scale of the box to its right: on the new-standard page as rows X
  // columns of the 1:1,000,000 frame, on the old-standard page as the count
  // the larger frame holds, both from the frame sizes. It stands left of its
  // box, in the box's rows, clear of every box (so between two boxes where
  // it has one on each side).
  void multiplier_labels() {
    QFETCH(QString, label);
    QFETCH(QString, text);
    QFETCH(QPoint, at);
    QFETCH(QString, page);
    QFETCH(QString, box);
    QFETCH(int, scale);
    QFETCH(QString, larger);
    QFETCH(int, larger_scale);
    Window window;
    auto* caption = window->findChild<QLabel*>(label);
    QVERIFY(caption != nullptr);
    QCOMPARE(caption->text(), text);
    QCOMPARE(caption->pos(), at);
    QCOMPARE(caption->parentWidget()->objectName(), page);

    // The boxes are those of the scales named.
    for (const auto& [name, named_scale] : {std::pair{box, scale}, std::pair{larger, larger_scale}}) {
      // The temporary byte array lives until the end of this statement, long enough for the
      // lookup.
      auto* scale_label = window->findChild<QLabel*>(QString::fromLatin1(CaptionOf(name.toLatin1().constData())));
      QVERIFY(scale_label != nullptr);
      QCOMPARE(scale_label->text(), ScaleCaption(named_scale));
      QCOMPARE(scale_label->parentWidget(), caption->parentWidget());
    }

    // Filled in by GetFrameSizeTenths(), whose result must be true before they are used.
    std::int32_t width = 0, height = 0, larger_width = 0, larger_height = 0;
    // Sizes in tenths keep the 1:5000 frame in whole numbers, so the divisions below can be exact.
    QVERIFY(frame::GetFrameSizeTenths(scale, width, height));
    QVERIFY(frame::GetFrameSizeTenths(larger_scale, larger_width, larger_height));
    // Must come before the remainders, where a zero width or height would divide by zero.
    QVERIFY(width > 0 && height > 0 && width < larger_width && height < larger_height);
    // The larger frame must divide with nothing left over; otherwise the integer quotients below
    // would be rounded down and could still match the label.
    QCOMPARE(larger_width % width, 0);
    QCOMPARE(larger_height % height, 0);
    // Columns come from the longitude widths and rows from the latitude heights. For 1:5000 in the
    // 1:1,000,000 frame, 6度 is 21600 seconds, and 21600 / 112.5 gives 192 columns.
    const int columns = larger_width / width;
    const int rows = larger_height / height;
    if (page == QStringLiteral("TabSheet2")) {
      std::int32_t million_width = 0, million_height = 0;
      QVERIFY(frame::GetFrameSizeTenths(1000000, million_width, million_height));
      // The new standard counts from the 1:1,000,000 frame whatever the scale, so the box named as
      // the larger one must have that size.
      QCOMPARE(larger_width, million_width);
      QCOMPARE(larger_height, million_height);
      QCOMPARE(caption->text(), QString::number(rows) + QLatin1Char('X') + QString::number(columns));
    } else {
      // Stops a label on any other page from being checked by the old-standard rule.
      QCOMPARE(page, QStringLiteral("TabSheet1"));
      // One total, not rows and columns: a 1:100,000 frame of 30分 by 20分 holds 8 by 8 frames of
      // 1:10,000, so Label31 reads 64.
      QCOMPARE(caption->text(), QString::number(rows * columns));
    }

    // Left of its box, in its rows, on no box: the label where it stands,
    // at its width in the Song face (a wider stand-in face may widen it).
    auto* shape = window->findChild<QFrame*>(box);
    QVERIFY(shape != nullptr);
    QCOMPARE(shape->parentWidget(), caption->parentWidget());
    const QRect place(caption->pos(), QSize(ControlNamed(label.toLatin1().constData()).w, caption->height()));
    const QRect target = shape->geometry();
    // right() is the last pixel inside, so "less than" means that the two do not overlap. Label42
    // ends at 267 + 42 - 1 = 308 and its box starts at 312.
    QVERIFY2(place.right() < target.left(), qPrintable(QStringLiteral("%1 ends at %2, its box starts at %3")
                                                           .arg(label)
                                                           .arg(place.right())
                                                           .arg(target.left())));
    // Only the top of the label has to lie within the box's rows.
    QVERIFY(place.top() >= target.top() && place.top() <= target.bottom());
    for (const auto& d : kDiagramBoxes) {
      auto* other = window->findChild<QFrame*>(QString::fromLatin1(d.box));
      QVERIFY(other != nullptr);
      // The two diagrams use the same range of coordinates on different pages, so a box from the
      // other page could seem to overlap.
      if (other->parentWidget() != caption->parentWidget()) continue;
      QVERIFY2(!place.intersects(other->geometry()), d.box);
    }
  }

  // The memos refuse typing; their text can be selected and copied.
  void memos_are_read_only() {
    Window window;
    auto* memo = Find<QTextEdit>(*window, "Memo1");
    // Kept for two uses: to show that typing changed nothing, and as the text expected on the
    // clipboard.
    const QString before = memo->toPlainText();
    memo->setFocus();
    QTest::keyClicks(memo, QStringLiteral("xyz"));
    // Tried as well as letters, since a memo could refuse new text and still allow deletion.
    QTest::keyClick(memo, Qt::Key_Backspace);
    QCOMPARE(memo->toPlainText(), before);
    QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
    // Replaces whatever the clipboard held before the test.
    QTest::keyClick(memo, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), before);
  }

  // Typed text stays when the user switches pages and back.
  void fields_keep_their_text_across_pages() {
    Window window;
    Type(*window, "EditCode_Scale", QStringLiteral("10000"));
    ShowPage(*window, "TabSheetFrameRange");
    Type(*window, "EditRange_Code", QStringLiteral("J-50-A"));
    // Goes through a third page, so neither field is on the page shown while the window passes on
    // to the first one.
    ShowPage(*window, "TabSheet2");
    ShowPage(*window, "TabSheetFrameCode");
    QCOMPARE(Text(*window, "EditCode_Scale"), QStringLiteral("10000"));
    // Read while its page is hidden; the text belongs to the field and does not depend on the page
    // being shown.
    QCOMPARE(Text(*window, "EditRange_Code"), QStringLiteral("J-50-A"));
  }

  // Field texts reach the page code as GBK bytes and come back from them.
  void texts_travel_as_gbk() {
    // The literal is split before "A1" because a hex escape takes all the hex digits that follow,
    // and A and 1 are both hex digits. Each Chinese character and the full-width comma take two
    // bytes, the ASCII characters one, 8 in all.
    QCOMPARE(ToGbk(QStringLiteral("中文，A1")), std::string("\xD6\xD0\xCE\xC4\xA3\xAC" "A1"));
    QCOMPARE(FromGbk("\xB1\xC8\xC0\xFD\xB3\xDF"), QStringLiteral("比例尺"));
    // There and back must lose nothing, with Chinese, digits and slashes mixed in one text.
    QCOMPARE(FromGbk(ToGbk(QStringLiteral("按度分秒输入，如123/34/56"))), QStringLiteral("按度分秒输入，如123/34/56"));
  }

  void application_title_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("plain") << "/usr/bin/velmorin" << "velmorin";
    // The first letter keeps its case and is not raised: "velmorin" in the row above stays in
    // lower case.
    QTest::newRow("first letter kept, rest lower") << "/opt/VELMORIN" << "Velmorin";
    // The first dot counts and not the last, so "Calc" goes along with the extension.
    QTest::newRow("cut at the first dot") << "/x/Frame.Calc.exe" << "Frame";
    QTest::newRow("no folder") << "MyTool.bin" << "Mytool";
    // With nothing before the first dot, the title is empty.
    QTest::newRow("dot first") << "/x/.hidden" << "";
    // There is nothing after the first letter to put in lower case.
    QTest::newRow("one letter") << "/x/Q" << "Q";
  }

  void application_title() {
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(ApplicationTitleFromPath(path), title);
  }
};

// Creates the QApplication that widgets need before it runs the tests, so no test sets one up.
QTEST_MAIN(FormTest)
#include "qt_form1_test.moc"
