// The three calculator pages driven through their controls: typed fields,
// ticked boxes, clicked buttons; the degree captions; the error box and the
// window after it; the count page's list at any size.
#include <QClipboard>
#include <QScrollBar>
#include <QtTest>
#include <string>
#include <vector>

#include "frame/enumeration.h"
#include "frame/new_standard.h"
#include "qt_test_support.h"
#include "window/error_box.h"
#include "window/frame_list_model.h"
#include "window/frame_list_view.h"

using namespace qt_test;

namespace {

// Reads the lines back through the model's display text, row by row, so it sees what the view
// would show. It builds one string per row, which suits lists of a few hundred lines; the tests on
// huge boxes ask for single rows instead.
QStringList ListLines(TForm1& form) {
  QStringList lines;
  auto* list = Find<FrameListView>(form, "ListBox_Count");
  for (int r = 0; r < list->model()->rowCount(); ++r) lines << list->model()->index(r, 0).data().toString();
  return lines;
}

// The CR LF lines of a fixture file.
QStringList DataLines(const std::string& name) {
  // An empty file also works: the split then gives one empty string, which the next line removes,
  // so last() always has an element to look at.
  QStringList lines = QString::fromLatin1(ReadDataFile(name)).split(QStringLiteral("\r\n"));
  if (lines.last().isEmpty()) lines.removeLast();  // after the last line end
  return lines;
}

// The lines EnumerateFrames gives, as the list should show them.
class Collect final : public frame::FrameReceiver {
 public:
  void Count(std::int32_t n) override { count = n; }
  // The view carries its own length and need not end in a zero byte, so the size is passed along.
  // The text is copied into the QString, which lets the line outlive the call.
  void Line(std::string_view line) override { lines << QString::fromLatin1(line.data(), static_cast<int>(line.size())); }
  // Starts at -1 so that an enumeration that never reports a count differs from one that reports
  // zero.
  std::int32_t count = -1;
  QStringList lines;
};

}  // namespace

// Qt Test runs the private slots one by one; a slot with a matching _data function runs once per
// row of that function's table. Each test builds its own Window, so field texts and ticks do not
// carry over. The clipboard is the application's and does carry over.
class PagesTest : public QObject {
  Q_OBJECT

 private slots:
  // The column names and types must match the QFETCH lines in frame_code, since the values are
  // looked up by name at run time.
  void frame_code_data() {
    QTest::addColumn<QString>("scale");
    QTest::addColumn<QString>("longitude");
    QTest::addColumn<QString>("latitude");
    QTest::addColumn<bool>("degrees");
    QTest::addColumn<bool>("new_standard");
    QTest::addColumn<QString>("code");
    // decimal degrees and d/m/s of the same point (430031 and 177955 s)
    QTest::newRow("decimal, new") << "10000" << "119.4532" << "49.43213" << true << true << "M50G062088";
    // 1:10000 sheets are 225 s wide and 150 s high. The point lies 19631 s east of 114 and 9245 s
    // south of 52. Hundred-thousandth sheets of 1800 x 1200 s put it in column 10, row 7 from
    // zero: 7 * 12 + 10 + 1 = 95. The remainders 1631 and 845 s give column 7, row 5 of an 8 x 8
    // grid: 5 * 8 + 7 + 1 = 48.
    QTest::newRow("decimal, old") << "10000" << "119.4532" << "49.43213" << true << false << "M-50-95-(48)";
    // 119 * 3600 + 27 * 60 + 11 = 430031, which is also 119.4532 * 3600 = 430031.52 without its
    // fraction, so both spellings must give one code.
    QTest::newRow("dms, new") << "10000" << "119/27/11" << "49/25/55" << false << true << "M50G062088";
    QTest::newRow("dms, old") << "10000" << "119/27/11" << "49/25/55" << false << false << "M-50-95-(48)";
    // scales one or both standards lack: the field is emptied
    QTest::newRow("5000, new") << "5000" << "111" << "40" << true << true << "K49H192097";
    // The point and scale are those of the row before; only the standard differs, so the empty
    // code is due to that alone.
    QTest::newRow("5000, old: no such scale") << "5000" << "111" << "40" << true << false << "";
    QTest::newRow("20000, new") << "20000" << "111" << "40" << true << true << "";
    QTest::newRow("20000, old") << "20000" << "111" << "40" << true << false << "";
    QTest::newRow("empty scale") << "" << "111" << "40" << true << true << "";
    // "119.4532" read as d/m/s is 119 degrees 4532 minutes: zone 63, not 50
    QTest::newRow("decimal text read as dms") << "10000" << "119.4532" << "49/25/55" << false << true
                                              << "M63G062041";
  }

  // Types one row's inputs, clicks the button and reads the code back. In the last row 119 degrees
  // 4532 minutes is 194.53 degrees; that holds 32 whole zones of 6 degrees, and counting from zone
  // 31 at 0 degrees gives 63.
  void frame_code() {
    QFETCH(QString, scale);
    QFETCH(QString, longitude);
    QFETCH(QString, latitude);
    QFETCH(bool, degrees);
    QFETCH(bool, new_standard);
    QFETCH(QString, code);
    Window window;
    // Text put there beforehand shows that an empty result was written by the click, and is not
    // just a field nobody filled.
    Type(*window, "EditCode_Code", QStringLiteral("stale"));
    Type(*window, "EditCode_Scale", scale);
    Type(*window, "EditCode_Longitude", longitude);
    Type(*window, "EditCode_Latitude", latitude);
    SetTicked(*window, "CheckBoxCode_Degree", degrees);
    SetTicked(*window, "CheckBox_NewFrame", new_standard);
    Click(*window, "ButtonCode_Calc");
    QCOMPARE(Text(*window, "EditCode_Code"), code);
    // The inputs keep what was typed.
    QCOMPARE(Text(*window, "EditCode_Scale"), scale);
    QCOMPARE(Text(*window, "EditCode_Longitude"), longitude);
  }

  // The fields column holds scale, west, east, south and north, in the order in which frame_range
  // lists its edit names.
  void frame_range_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("new_standard");
    QTest::addColumn<QStringList>("fields");
    // The fields of frames given in two spellings, and of no frame.
    const QStringList j50a = {"500000", "114/0/0", "117/0/0", "38/0/0", "40/0/0"};
    // Column 97 starts 96 * 112.5 s = 3 degrees east of 108, and row 192 ends at 40 N, the foot of
    // the K band. The width of 1'52.5" makes this row check that half seconds are kept in the
    // text.
    const QStringList k49h192097 = {"5000", "111/0/0", "111/1/52.5", "40/0/0", "40/1/15"};
    // What the page shows for a code it cannot read: scale 1 and zero edges, not empty fields.
    const QStringList none = {"1", "0/0/0", "0/0/0", "0/0/0", "0/0/0"};
    QTest::newRow("old J-50-A") << "J-50-A" << false << j50a;
    QTest::newRow("old, lower case") << "j-50-a" << false << j50a;
    // Sheet 24 is the last of the second row of twelve: 114 + 11 * 30' = 119/30/0 is its west edge
    // and 40 - 20' = 39/40/0 its north edge. Part (1) is the north-west corner of its 8 x 8
    // division.
    QTest::newRow("old J-50-24-(1)") << "J-50-24-(1)" << false
                                     << QStringList{"10000", "119/30/0", "119/33/45", "39/37/30", "39/40/0"};
    QTest::newRow("old K-50") << "K-50" << false
                              << QStringList{"1000000", "114/0/0", "120/0/0", "40/0/0", "44/0/0"};
    QTest::newRow("new 1:5000, tenths") << "K49H192097" << true << k49h192097;
    QTest::newRow("new, lower case") << "k49h192097" << true << k49h192097;
    // The code that frame_code expects for 119/27/11, 49/25/55; the edges here enclose that point,
    // so the two pages are checked against each other.
    QTest::newRow("new M50G062088") << "M50G062088" << true
                                    << QStringList{"10000", "119/26/15", "119/30/0", "49/25/0", "49/27/30"};
    QTest::newRow("new J50H022031") << "J50H022031" << true
                                    << QStringList{"5000", "114/56/15", "114/58/7.5", "39/32/30", "39/33/45"};
    QTest::newRow("empty, new") << "" << true << none;
    QTest::newRow("empty, old") << "" << false << none;
    QTest::newRow("old code, new standard") << "J-50-A" << true << none;
    // Unlike the row before, this mismatch does not end in the empty result: edges are still
    // computed. West edge -186 is where a zone number 0 would begin, (0 - 31) * 6.
    QTest::newRow("new code, old standard")
        << "J50A001001" << false << QStringList{"1000000", "-186/0/0", "-180/0/0", "3744/0/0", "3748/0/0"};
  }

  void frame_range() {
    QFETCH(QString, code);
    QFETCH(bool, new_standard);
    QFETCH(QStringList, fields);
    Window window;
    ShowPage(*window, "TabSheetFrameRange");
    Type(*window, "EditRange_Code", code);
    SetTicked(*window, "CheckBoxRange_MapFrame", new_standard);
    Click(*window, "ButtonRange_Calc");
    // The order must stay that of the fields column, because the loop below pairs the two by
    // index.
    const char* const names[] = {"EditRange_Scale", "EditRange_Long1", "EditRange_Long2", "EditRange_Lat1",
                                 "EditRange_Lat2"};
    for (int i = 0; i < 5; ++i) QCOMPARE(Text(*window, names[i]), fields[i]);
    QCOMPARE(Text(*window, "EditRange_Code"), code);  // not upper-cased in the field
  }

  void frame_count_data() {
    QTest::addColumn<QString>("scale");
    QTest::addColumn<QStringList>("box");
    QTest::addColumn<bool>("degrees");
    QTest::addColumn<bool>("new_standard");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QStringList>("lines");
    // Longitudes first, then latitudes; frame_count takes the four by index, so each box in this
    // table needs exactly this order and length.
    const QStringList box = {kFourFrameBox.long1, kFourFrameBox.long2, kFourFrameBox.lat1, kFourFrameBox.lat2};
    QTest::newRow("5000, new") << "5000" << box << false << true << "4" << DataLines("list_new_5000.txt");
    // With no such scale the count reads 0 and the list is empty, although frame_count has filled
    // both with an earlier run.
    QTest::newRow("5000, old: no such scale") << "5000" << box << false << false << "0" << QStringList{};
    QTest::newRow("empty scale") << "" << box << false << true << "0" << QStringList{};
    // 0.0625 degree is 3'45", exactly one sheet. The east side lies on the edge of the next
    // column, which must not be counted. The height of 0.04 degree, 2'24", stays inside one row of
    // 2'30".
    QTest::newRow("decimal, east side on an edge")
        << "10000" << QStringList{"116", "116.0625", "40", "40.04"} << true << false << "1"
        << QStringList{"1: K-50-137-(57), 116/0/0, 116/3/45, 40/0/0, 40/2/30"};
    // Both pairs are given larger value first, and the result is that of the ordered box: 7'30" by
    // 5', two columns by two rows. The lines run up each column from the south, then go on to the
    // next column east.
    QTest::newRow("corners east before west")
        << "10000" << QStringList{"116/7/30", "116/0/0", "40/5/0", "40/0/0"} << false << false << "4"
        << QStringList{"1: K-50-137-(57), 116/0/0, 116/3/45, 40/0/0, 40/2/30",
                       "2: K-50-137-(49), 116/0/0, 116/3/45, 40/2/30, 40/5/0",
                       "3: K-50-137-(58), 116/3/45, 116/7/30, 40/0/0, 40/2/30",
                       "4: K-50-137-(50), 116/3/45, 116/7/30, 40/2/30, 40/5/0"};
  }

  void frame_count() {
    QFETCH(QString, scale);
    QFETCH(QStringList, box);
    QFETCH(bool, degrees);
    QFETCH(bool, new_standard);
    QFETCH(QString, count);
    QFETCH(QStringList, lines);
    Window window;
    // A first run fills the list; the second replaces it whole.
    ComputeCount(*window, {"1000000", "114/0/0", "120/0/1", "40/0/0", "44/0/0", false, false});
    // The east side is one second past 120, which is enough to bring in zone 51 as a second sheet.
    QCOMPARE(Text(*window, "EditFrame_Count"), QStringLiteral("2"));
    // value() gives an empty string for a missing row, so a short list fails the comparison
    // instead of reading out of bounds.
    QCOMPARE(ListLines(*window).value(1), QStringLiteral("2: K-51, 120/0/0, 126/0/0, 40/0/0, 44/0/0"));
    ComputeCount(*window, {scale, box[0], box[1], box[2], box[3], degrees, new_standard});
    QCOMPARE(Text(*window, "EditFrame_Count"), count);
    QCOMPARE(ListLines(*window), lines);
  }

  // The list's lines are the enumeration's, for boxes of both standards;
  // the count and the first line are also given as they must read.
  void list_lines_are_the_enumeration_lines() {
    // One window serves all the boxes, so each run also has to replace the list of the one before.
    Window window;
    // The angles are whole seconds, as EnumerateFrames takes them; the loop divides them by 3600
    // for typing.
    struct Box {
      int scale;
      int l1, l2, a1, a2;
      frame::Standard standard;
      int count;
      const char* first;
    };
    // The boxes around 0 fix how negative angles are written: the sign stands on each part that is
    // not zero. West edge -1/0/0 plus a width of 7'30" is 0/-52/-30.
    const Box boxes[] = {
        // 8 columns x 8 rows
        {5000, 417600, 418500, 144000, 144600, frame::Standard::New, 64,
         "1: K50H192065, 116/0/0, 116/1/52.5, 40/0/0, 40/1/15"},
        // 16 x 12 around 0 degrees: negative edges
        {25000, -3600, 3600, -1800, 1800, frame::Standard::New, 192,
         "1: A31F053-006, -1/0/0, 0/-52/-30, 0/-30/0, 0/-25/0"},
        // 16 x 24
        {10000, 417600, 421200, 144000, 147600, frame::Standard::Old, 384,
         "1: K-50-137-(57), 116/0/0, 116/3/45, 40/0/0, 40/2/30"},
        // 16 x 12 around 0 degrees
        {50000, -7200, 7200, -3600, 3600, frame::Standard::Old, 192,
         "1: A-31-154-D, -2/0/0, -1/-45/0, -1/0/0, 0/-50/0"},
    };
    for (const Box& b : boxes) {
      // Six decimals are a step of 0.0036 s, fine enough to return to the same whole second.
      // 144600 s is typed as 40.166667, which is 144600.0012 s. Fewer digits could shift an edge
      // and change the count.
      ComputeCount(*window, {QString::number(b.scale), QString::number(b.l1 / 3600.0, 'f', 6),
                             QString::number(b.l2 / 3600.0, 'f', 6), QString::number(b.a1 / 3600.0, 'f', 6),
                             QString::number(b.a2 / 3600.0, 'f', 6), true, b.standard == frame::Standard::New});
      Collect expected;
      frame::EnumerateFrames(b.scale, b.l1, b.l2, b.a1, b.a2, b.standard, expected);
      // Keeps the comparisons below from passing on two empty lists, and catches an enumeration
      // that left the count at -1.
      QVERIFY(expected.count > 1);
      QCOMPARE(Text(*window, "EditFrame_Count"), QString::number(expected.count));
      QCOMPARE(ListLines(*window), expected.lines);
      // A literal count and first line, because a mistake shared by the list and the enumeration
      // would pass the two comparisons above.
      QCOMPARE(Text(*window, "EditFrame_Count"), QString::number(b.count));
      QCOMPARE(ListLines(*window).value(0), QString::fromLatin1(b.first));
    }
  }

  void degree_captions_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("box");
    QTest::newRow("code page") << "TabSheetFrameCode" << "CheckBoxCode_Degree";
    QTest::newRow("count page") << "TabSheetFrameCount" << "CheckBoxFrame_Degree";
  }

  // The caption at start has an ASCII comma; the first click ticks the box
  // and names decimal input, the second names d/m/s input.
  void degree_captions() {
    QFETCH(QString, page);
    QFETCH(QString, box);
    Window window;
    // The Latin-1 temporary lives until the end of this statement, long enough for the call; its
    // pointer must not be kept in a variable.
    ShowPage(*window, page.toLatin1().constData());
    auto* check = Find<QCheckBox>(*window, box.toLatin1().constData());
    QCOMPARE(check->text(), QStringLiteral("按度输入,如123.4521"));
    QTest::mouseClick(check, Qt::LeftButton);
    QVERIFY(check->isChecked());
    QCOMPARE(check->text(), QStringLiteral("按度输入，如123.4521"));
    QTest::mouseClick(check, Qt::LeftButton);
    QVERIFY(!check->isChecked());
    QCOMPARE(check->text(), QStringLiteral("按度分秒输入，如123/34/56"));
    QTest::keyClick(check, Qt::Key_Space);  // the keyboard toggles it too
    QCOMPARE(check->text(), QStringLiteral("按度输入，如123.4521"));
  }

  // An angle too large for 32-bit seconds: the error box, the output field
  // keeps its text, and the window goes on working.
  void error_box_on_the_code_page() {
    Window window;
    Type(*window, "EditCode_Scale", QStringLiteral("10000"));
    Type(*window, "EditCode_Longitude", QStringLiteral("119.4532"));
    Type(*window, "EditCode_Latitude", QStringLiteral("49.43213"));
    SetTicked(*window, "CheckBoxCode_Degree", true);
    Click(*window, "ButtonCode_Calc");
    // CheckBox_NewFrame is not touched in this test, so a new-standard code here relies on the box
    // starting ticked. The code also gives the output field a known text that the failing run must
    // leave alone.
    QCOMPARE(Text(*window, "EditCode_Code"), QStringLiteral("M50G062088"));

    // 600000 * 3600 = 2,160,000,000 seconds, just over the 32-bit limit of 2,147,483,647.
    Type(*window, "EditCode_Longitude", QStringLiteral("600000"));
    ModalScript script;
    // The reaction is set up before the click, because the modal box opens while the click is
    // being handled.
    script.ErrorBox();
    Click(*window, "ButtonCode_Calc");
    QVERIFY_SCRIPT(script);
    // Comes before boxes[0] is read: a failed QCOMPARE leaves the test function, so the index is
    // not reached on an empty list.
    QCOMPARE(script.boxes.size(), std::size_t{1});
    const SeenBox& box = script.boxes[0];
    QCOMPARE(box.text, QStringLiteral("Invalid floating point operation."));
    QCOMPARE(box.title, ApplicationTitle());
    // The literal checks ApplicationTitle() itself; the line above would accept whatever it
    // returned. Running the test under another application name changes this text.
    QCOMPARE(box.title, QStringLiteral("qt_pages_test"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, static_cast<int>(QMessageBox::Ok));
    QCOMPARE(Text(*window, "EditCode_Code"), QStringLiteral("M50G062088"));

    // Afterwards every page still works.
    Type(*window, "EditCode_Longitude", QStringLiteral("111"));
    Type(*window, "EditCode_Latitude", QStringLiteral("40"));
    Type(*window, "EditCode_Scale", QStringLiteral("5000"));
    Click(*window, "ButtonCode_Calc");
    QCOMPARE(Text(*window, "EditCode_Code"), QStringLiteral("K49H192097"));
    ShowPage(*window, "TabSheetFrameRange");
    Type(*window, "EditRange_Code", QStringLiteral("K-50"));
    SetTicked(*window, "CheckBoxRange_MapFrame", false);
    Click(*window, "ButtonRange_Calc");
    QCOMPARE(Text(*window, "EditRange_Scale"), QStringLiteral("1000000"));
  }

  void error_box_on_the_count_page_keeps_the_last_run() {
    Window window;
    ComputeCount(*window, kFourFrameBox);
    const QStringList before = ListLines(*window);
    // Makes sure there is something to keep; an empty list before and after would prove nothing.
    QCOMPARE(before.size(), 4);
    {
      // The inner scope ends this script before the second error sets up its own.
      ModalScript script;
      script.ErrorBox();
      ComputeCount(*window, {"10000", "600000", "116", "40", "40.04", true, true});
      QVERIFY_SCRIPT(script);
      QCOMPARE(script.boxes.at(0).text, QStringLiteral("Invalid floating point operation."));
    }
    // Count and list still belong to the four-frame run, so the failing one must stop before it
    // changes either.
    QCOMPARE(Text(*window, "EditFrame_Count"), QStringLiteral("4"));
    QCOMPARE(ListLines(*window), before);
    {
      // A number beyond the range of a double.
      Type(*window, "EditFrame_Long1", QStringLiteral("1e999"));
      ModalScript script;
      script.ErrorBox();
      Click(*window, "ButtonFrame_Calc");
      QVERIFY_SCRIPT(script);
      // A different message from the one above: there the number could be read but its seconds did
      // not fit, here the text itself is beyond a double, whose limit is about 1.8e308.
      QCOMPARE(script.boxes.at(0).text, QStringLiteral("Floating point overflow."));
    }
    QCOMPARE(ListLines(*window), before);
    // And the page computes again.
    Type(*window, "EditFrame_Long1", QStringLiteral("116"));
    // Scale 10000, latitudes 40 and 40.04 and the degree tick are still in place from the failed
    // ComputeCount. With the longitudes and the standard set here, this is the one-sheet box of
    // frame_count_data.
    Type(*window, "EditFrame_Long2", QStringLiteral("116.0625"));
    SetTicked(*window, "CheckBoxCount_NewFrame", false);
    Click(*window, "ButtonFrame_Calc");
    QCOMPARE(Text(*window, "EditFrame_Count"), QStringLiteral("1"));
  }

  // The 24-million-frame box: the count, the first and last lines, any line
  // reached at once, and the list computed, not stored.
  void the_whole_country_at_5000() {
    Window window;
    ComputeCount(*window, kWholeCountryBox);
    // 180 degrees in steps of 112.5 s are 5760 columns, and 88 degrees in steps of 75 s are 4224
    // rows.
    QCOMPARE(window->FrameList().Grid().Lines(), std::int64_t{5760} * 4224);
    QCOMPARE(Text(*window, "EditFrame_Count"), QStringLiteral("24330240"));
    auto* list = Find<FrameListView>(*window, "ListBox_Count");
    QCOMPARE(list->model()->rowCount(), 24330240);
    QCOMPARE(list->model()->index(0, 0).data().toString(), QStringLiteral("1: A31H192001, 0/0/0, 0/1/52.5, 0/0/0, 0/1/15"));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_End);
    QCOMPARE(list->currentIndex().row(), 24330239);
    QCOMPARE(list->currentIndex().data().toString(), QStringLiteral("24330240: V60H001192, 179/58/7.5, 180/0/0, 87/58/45, 88/0/0"));
    // The last row must be within the rows on view, not merely current; the next line checks the
    // same through its rectangle.
    QVERIFY(list->TopRow() + list->VisibleRows() >= 24330240);
    QVERIFY(list->visualRect(list->currentIndex()).intersects(list->viewport()->rect()));
    // Scrolled to the middle by the scroll bar: the rows shown are those.
    list->verticalScrollBar()->setValue(12000000);
    // The scroll bar counts in rows, so its value is the index of the top row, which a point one
    // pixel below the viewport's top edge hits.
    QCOMPARE(list->indexAt(QPoint(5, 1)).row(), 12000000);
    // Line numbers are row + 1. Row 12000000 = 2840 * 4224 + 3840: column 2840 starts at 2840 *
    // 112.5 s = 88/45/0 and row 3840 at 3840 * 75 s = 80/0/0.
    QCOMPARE(list->indexAt(QPoint(5, 1)).data().toString(), QStringLiteral("12000001: U45H192153, 88/45/0, 88/46/52.5, 80/0/0, 80/1/15"));
    QTest::keyClick(list, Qt::Key_Home);
    QCOMPARE(list->currentIndex().row(), 0);
    QCOMPARE(list->TopRow(), 0);
    QTest::keyClick(list, Qt::Key_PageDown);
    // How far a page goes depends on the window's height, so only the movement is checked.
    QVERIFY(list->currentIndex().row() > 0);
  }

  // Extended selection: click, Shift+click, Ctrl+click; Ctrl+C copies the
  // selected lines in list order, one per line.
  void list_selection_and_copy() {
    Window window;
    ComputeCount(*window, kFourFrameBox);
    auto* list = Find<FrameListView>(*window, "ListBox_Count");
    const QStringList lines = ListLines(*window);
    // visualRect is in viewport coordinates, which is why the clicks go to the viewport. The point
    // is worked out anew for each click, so it stays right if the list scrolls.
    auto row_point = [&](int row) { return list->visualRect(list->model()->index(row, 0)).center(); };
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row_point(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier, row_point(2));
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    // The last line ends with a line feed too.
    QCOMPARE(QApplication::clipboard()->text(), lines[0] + '\n' + lines[1] + '\n' + lines[2] + '\n');
    // A plain click drops the earlier selection. Row 3 is picked before row 1, yet the copy below
    // must come out as 1, 3.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row_point(3));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, row_point(1));
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), lines[1] + '\n' + lines[3] + '\n');
  }

  // Selecting all of a huge list and copying it would need gigabytes: the
  // error box says so and the clipboard keeps what it had.
  void copying_too_many_lines_is_refused() {
    Window window;
    ComputeCount(*window, kWholeCountryBox);
    auto* list = Find<FrameListView>(*window, "ListBox_Count");
    // A known text is needed first, as the clipboard may still hold what another test copied.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    ModalScript script;
    script.ErrorBox();
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    QVERIFY_SCRIPT(script);
    QVERIFY(script.boxes.at(0).text.startsWith(QStringLiteral("Too many lines selected to copy (24330240")));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));
  }

  // A list longer than the list can hold: the count shows the full count,
  // the list the lines it can take, and the error box says why.
  void list_beyond_its_capacity() {
    Window window;
    ModalScript script;
    // Set up before ComputeCount, since here the computation itself opens the box.
    script.ErrorBox();
    ComputeCount(*window, {"5000", "-360", "360", "-88", "88", true, true});
    QVERIFY_SCRIPT(script);
    QCOMPARE(script.boxes.at(0).text, QStringLiteral("Unable to insert a line."));
    // 720 degrees / 112.5 s = 23040 columns and 176 degrees / 75 s = 8448 rows, 194,641,920 in
    // all, which still fits an int. Unlike the angle errors, this one comes after the new count
    // has been shown.
    QCOMPARE(Text(*window, "EditFrame_Count"), QString::number(23040 * 8448));
    QCOMPARE(Find<FrameListView>(*window, "ListBox_Count")->model()->rowCount(),
             static_cast<int>(FrameListModel::kMaxLines));
  }
};

// Supplies main(), which creates the application and runs the slots. The .moc include after it is
// needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(PagesTest)
#include "qt_pages_test.moc"
