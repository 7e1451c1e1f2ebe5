// The sheet page "接图表" and the ways to it: a table of codes of every scale
// of both standards (on 1:1,000,000, zone and series edges) with the scale,
// edges, other-standard code and neighbours the page must show; the
// toolkit's refusals shown on the page, without a box; clicking a neighbour
// and a larger sheet; the "接图表" item of the code fields' context menus on
// pages 1 and 2; all six tab captions whole.
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QTabBar>
#include <QTextDocument>
#include <QtTest>

#include "calculator/pages.h"
#include "qt_test_support.h"
#include "window/main_window.h"
#include "window/sheet_page.h"

using namespace qt_test;

namespace {

// A label's text as the user reads it (links and tables as plain text).
QString Plain(QWidget& root, const char* name) {
  const QLabel* label = Find<QLabel>(root, name);
  if (label->textFormat() == Qt::PlainText) return label->text();
  QTextDocument document;
  document.setHtml(label->text());
  return document.toPlainText().trimmed();
}

// The main window under test, shown; the sheet page's code field typed into
// as a user types.
class Main {
 public:
  Main() : form_(std::make_unique<MainWindow>()) {
    form_->show();
    if (!QTest::qWaitForWindowExposed(form_.get())) throw std::runtime_error("window not exposed");
  }
  MainWindow& operator*() { return *form_; }
  MainWindow* operator->() { return form_.get(); }

 private:
  std::unique_ptr<MainWindow> form_;
};

void ShowSheetPage(MainWindow& form) {
  auto* tabs = Find<QTabWidget>(form, "PageControl1");
  tabs->setCurrentWidget(Find<QWidget>(form, "TabSheetSheet"));
}

// Opens the context menu of `widget` as a right click does and triggers its
// item `action` (object name); false if the menu or the item did not come.
bool ContextMenuItem(QWidget* widget, const char* action, bool* enabled = nullptr) {
  bool found = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    poll.stop();
    auto* item = menu->findChild<QAction*>(QString::fromLatin1(action));
    if (item != nullptr) {
      found = true;
      if (enabled != nullptr) *enabled = item->isEnabled();
      if (item->isEnabled()) item->trigger();
    }
    menu->close();
  });
  poll.start(10);
  const QPoint at(5, 5);
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
  QApplication::sendEvent(widget, &event);
  return found;
}

}  // namespace

class SheetTest : public QObject {
  Q_OBJECT

 private slots:
  void tabs_show_whole() {
    Main window;
    auto* tabs = Find<QTabWidget>(*window, "PageControl1");
    QCOMPARE(window->size(), QSize(427, 330));
    QCOMPARE(tabs->count(), 6);
    QCOMPARE(tabs->tabText(5), QStringLiteral("接图表"));
    for (int i = 0; i < tabs->count(); ++i) QVERIFY(tabs->tabBar()->tabRect(i).right() < tabs->width());
    // No scroll arrows: the bar is as wide as its tabs.
    QVERIFY(tabs->tabBar()->sizeHint().width() <= tabs->width());
  }

  void codes_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("centre");
    QTest::addColumn<QString>("scale");
    QTest::addColumn<QStringList>("edges");  // west, east, south, north
    QTest::addColumn<QString>("other");
    QTest::addColumn<QStringList>("sides");  // N, E, S, W neighbours ("—" where none)
    const auto e = [](const char* w, const char* east, const char* s, const char* n) {
      return QStringList{w, east, s, n};
    };
    // New standard, the chain of J50H022031 from 1:1,000,000 down.
    QTest::newRow("new 1:1000000, short") << "J50" << "J50A001001" << "1:1000000" << e("114/0/0", "120/0/0", "36/0/0", "40/0/0")
                                          << "J-50" << QStringList{"K50A001001", "J51A001001", "I50A001001", "J49A001001"};
    QTest::newRow("new 500000") << "J50B001001" << "J50B001001" << "1:500000" << e("114/0/0", "117/0/0", "38/0/0", "40/0/0")
                                << "J-50-A" << QStringList{"K50B002001", "J50B001002", "J50B002001", "J49B001002"};
    QTest::newRow("new 250000") << "J50C001001" << "J50C001001" << "1:250000" << e("114/0/0", "115/30/0", "39/0/0", "40/0/0")
                                << "J-50-(1)" << QStringList{"K50C004001", "J50C001002", "J50C002001", "J49C001004"};
    QTest::newRow("new 100000") << "J50D002002" << "J50D002002" << "1:100000" << e("114/30/0", "115/0/0", "39/20/0", "39/40/0")
                                << "J-50-14" << QStringList{"J50D001002", "J50D002003", "J50D003002", "J50D002001"};
    QTest::newRow("new 50000") << "J50E003004" << "J50E003004" << "1:50000" << e("114/45/0", "115/0/0", "39/30/0", "39/40/0")
                               << "J-50-14-B" << QStringList{"J50E002004", "J50E003005", "J50E004004", "J50E003003"};
    QTest::newRow("new 25000") << "J50F006008" << "J50F006008" << "1:25000" << e("114/52/30", "115/0/0", "39/30/0", "39/35/0")
                               << "J-50-14-B-4" << QStringList{"J50F005008", "J50F006009", "J50F007008", "J50F006007"};
    QTest::newRow("new 10000") << "J50G011016" << "J50G011016" << "1:10000" << e("114/56/15", "115/0/0", "39/32/30", "39/35/0")
                               << "J-50-14-(24)" << QStringList{"J50G010016", "J50G011017", "J50G012016", "J50G011015"};
    QTest::newRow("new 5000") << "J50H022031" << "J50H022031" << "1:5000" << e("114/56/15", "114/58/7.5", "39/32/30", "39/33/45")
                              << "J-50-14-(24)-c" << QStringList{"J50H021031", "J50H022032", "J50H023031", "J50H022030"};
    // The three scales the old standard does not have.
    QTest::newRow("new 2000") << "J50I001001" << "J50I001001" << "1:2000" << e("114/0/0", "114/0/37.5", "39/59/35", "40/0/0")
                              << "" << QStringList{"K50I576001", "J50I001002", "J50I002001", "J49I001576"};
    QTest::newRow("new 1000") << "J50J00010001" << "J50J00010001" << "1:1000" << e("114/0/0", "114/0/18.75", "39/59/47.5", "40/0/0")
                              << "" << QStringList{"K50J11520001", "J50J00010002", "J50J00020001", "J49J00011152"};
    QTest::newRow("new 500") << "J50K00010001" << "J50K00010001" << "1:500" << e("114/0/0", "114/0/9.375", "39/59/53.75", "40/0/0")
                             << "" << QStringList{"K50K23040001", "J50K00010002", "J50K00020001", "J49K00012304"};
    // Lower case, and a 1:1,000,000 row edge crossed southward.
    QTest::newRow("new, lower case") << "k49h192097" << "K49H192097" << "1:5000" << e("111/0/0", "111/1/52.5", "40/0/0", "40/1/15")
                                     << "K-49-139-(57)-c" << QStringList{"K49H191097", "K49H192098", "J49H001097", "K49H192096"};
    // A zone edge crossed eastward and a row edge northward.
    QTest::newRow("new, zone edge") << "J50H001192" << "J50H001192" << "1:5000" << e("119/58/7.5", "120/0/0", "39/58/45", "40/0/0")
                                    << "J-50-12-(8)-b" << QStringList{"K50H192192", "J51H001001", "J50H002192", "J50H001191"};
    // The series' south-west corner: nothing south or west.
    QTest::newRow("new, series corner") << "A31H192001" << "A31H192001" << "1:5000" << e("0/0/0", "0/1/52.5", "0/0/0", "0/1/15")
                                        << "A-31-133-(57)-c" << QStringList{"A31H191001", "A31H192002", "—", "—"};
    // Old standard.
    QTest::newRow("old 1000000") << "J-50" << "J-50" << "1:1000000" << e("114/0/0", "120/0/0", "36/0/0", "40/0/0")
                                 << "J50A001001" << QStringList{"K-50", "J-51", "I-50", "J-49"};
    QTest::newRow("old 1000000, series east edge") << "J-60" << "J-60" << "1:1000000" << e("174/0/0", "180/0/0", "36/0/0", "40/0/0")
                                                   << "J60A001001" << QStringList{"K-60", "—", "I-60", "J-59"};
    QTest::newRow("old 500000") << "J-50-A" << "J-50-A" << "1:500000" << e("114/0/0", "117/0/0", "38/0/0", "40/0/0")
                                << "J50B001001" << QStringList{"K-50-C", "J-50-B", "J-50-C", "J-49-B"};
    QTest::newRow("old 250000, brackets") << "J-50-[1]" << "J-50-(1)" << "1:250000" << e("114/0/0", "115/30/0", "39/0/0", "40/0/0")
                                          << "J50C001001" << QStringList{"K-50-(13)", "J-50-(2)", "J-50-(5)", "J-49-(4)"};
    QTest::newRow("old 100000") << "J-50-14" << "J-50-14" << "1:100000" << e("114/30/0", "115/0/0", "39/20/0", "39/40/0")
                                << "J50D002002" << QStringList{"J-50-2", "J-50-15", "J-50-26", "J-50-13"};
    QTest::newRow("old 50000") << "J-50-14-B" << "J-50-14-B" << "1:50000" << e("114/45/0", "115/0/0", "39/30/0", "39/40/0")
                               << "J50E003004" << QStringList{"J-50-2-D", "J-50-15-A", "J-50-14-D", "J-50-14-A"};
    QTest::newRow("old 25000") << "J-50-14-B-4" << "J-50-14-B-4" << "1:25000" << e("114/52/30", "115/0/0", "39/30/0", "39/35/0")
                               << "J50F006008" << QStringList{"J-50-14-B-2", "J-50-15-A-3", "J-50-14-D-2", "J-50-14-B-3"};
    QTest::newRow("old 10000") << "J-50-24-(1)" << "J-50-24-(1)" << "1:10000" << e("119/30/0", "119/33/45", "39/37/30", "39/40/0")
                               << "J50G009089" << QStringList{"J-50-12-(57)", "J-50-24-(2)", "J-50-24-(9)", "J-50-23-(8)"};
    QTest::newRow("old 5000") << "J-50-1-(1)-a" << "J-50-1-(1)-a" << "1:5000" << e("114/0/0", "114/1/52.5", "39/58/45", "40/0/0")
                              << "J50H001001" << QStringList{"K-50-133-(57)-c", "J-50-1-(1)-b", "J-50-1-(1)-c", "J-49-12-(8)-b"};
  }
  void codes() {
    QFETCH(QString, code);
    QFETCH(QString, centre);
    QFETCH(QString, scale);
    QFETCH(QStringList, edges);
    QFETCH(QString, other);
    QFETCH(QStringList, sides);
    Main window;
    ShowSheetPage(*window);
    Type(*window, "EditSheet_Code", code);
    QVERIFY(!Find<QLabel>(*window, "LabelSheet_Message")->isVisible());
    QCOMPARE(Plain(*window, "LabelSheet_C"), centre);
    QVERIFY(Plain(*window, "LabelSheet_Scale").startsWith(QStringLiteral("比例尺：") + scale + QStringLiteral("（")));
    QCOMPARE(Plain(*window, "LabelSheet_Edges"), QStringLiteral("西：%1　东：%2　南：%3　北：%4")
                                                     .arg(edges[0], edges[1], edges[2], edges[3]));
    QCOMPARE(Plain(*window, "LabelSheet_Other"),
             other.isEmpty() ? QStringLiteral("另一标准：无此比例尺") : QStringLiteral("另一标准：") + other);
    const QStringList got{Plain(*window, "LabelSheet_N"), Plain(*window, "LabelSheet_E"),
                          Plain(*window, "LabelSheet_S"), Plain(*window, "LabelSheet_W")};
    QCOMPARE(got, sides);
    // At the window's scales the edges agree with the range page's decoder.
    const int denominator = scale.mid(2).toInt();
    if (denominator >= 5000 && !(denominator == 5000 && centre.contains(QLatin1Char('-')))) {
      const RangeTexts range = ComputeFrameRange(centre.toStdString(),
                                                 centre.contains(QLatin1Char('-')) ? frame::Standard::Old
                                                                                   : frame::Standard::New);
      QCOMPARE(QStringList({QString::fromStdString(range.long1), QString::fromStdString(range.long2),
                            QString::fromStdString(range.lat1), QString::fromStdString(range.lat2)}),
               edges);
    }
  }

  // The chain of larger sheets, each with its scale, both standards.
  void larger_sheets_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("chain");  // "scale code", sorted
    QTest::newRow("new 1:5000") << "J50H022031"
                                << QStringList{"1:1000000 J50A001001", "1:500000 J50B001001", "1:250000 J50C001001",
                                               "1:100000 J50D002002", "1:50000 J50E003004", "1:25000 J50F006008",
                                               "1:10000 J50G011016"};
    QTest::newRow("old 1:10000") << "J-50-24-(1)"
                                 << QStringList{"1:1000000 J-50", "1:500000 J-50-B", "1:250000 J-50-(4)",
                                                "1:100000 J-50-24", "1:50000 J-50-24-A", "1:25000 J-50-24-A-1"};
  }
  void larger_sheets() {
    QFETCH(QString, code);
    QFETCH(QStringList, chain);
    Main window;
    ShowSheetPage(*window);
    Type(*window, "EditSheet_Code", code);
    const QStringList words = Plain(*window, "LabelSheet_Parents")
                                  .section(QStringLiteral("："), 1)
                                  .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    QStringList pairs;
    for (qsizetype i = 0; i + 1 < words.size(); i += 2) pairs << words[i] + QLatin1Char(' ') + words[i + 1];
    pairs.sort();
    chain.sort();
    QCOMPARE(pairs, chain);
  }
  void largest_sheet_has_none() {
    Main window;
    ShowSheetPage(*window);
    Type(*window, "EditSheet_Code", QStringLiteral("J-50"));
    QCOMPARE(Plain(*window, "LabelSheet_Parents"), QStringLiteral("所属图幅：无（1:1000000 为最大比例尺）"));
  }

  // Texts the toolkit refuses: the reason on the page, the tables empty,
  // no box.
  void refusals_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("reason");  // a part of the toolkit's reason
    QTest::newRow("row past the last") << "J50H193001" << "193";
    QTest::newRow("column 0") << "J50H001000" << "000";
    QTest::newRow("zone 61") << "J61H001001" << "61";
    QTest::newRow("row letter past V") << "W50" << "W";
    QTest::newRow("old 1:250000 number 17") << "J-50-(17)" << "17";
    QTest::newRow("old 1:100000 number 145") << "J-50-145" << "145";
    QTest::newRow("blank inside") << "J-50- 24" << "J-50- 24";
    QTest::newRow("trailing letters") << "K49H192097X" << "K49H192097X";
    QTest::newRow("not a code") << "hello" << "hello";
  }
  void refusals() {
    QFETCH(QString, code);
    QFETCH(QString, reason);
    Main window;
    ShowSheetPage(*window);
    ModalScript script;  // no step: any box that comes up is unexpected
    Type(*window, "EditSheet_Code", QStringLiteral("J-50"));
    Type(*window, "EditSheet_Code", code);
    QTest::qWait(30);
    QVERIFY_SCRIPT(script);
    auto* message = Find<QLabel>(*window, "LabelSheet_Message");
    QVERIFY(message->isVisible());
    QVERIFY2(message->text().contains(reason), qPrintable(message->text()));
    QVERIFY(message->text().startsWith(QStringLiteral("无效的图幅编码：")));
    QVERIFY(Plain(*window, "LabelSheet_C").isEmpty());
    QVERIFY(!Find<QLabel>(*window, "LabelSheet_Edges")->isVisible());
    QVERIFY(!Find<QLabel>(*window, "LabelSheet_Parents")->isVisible());
  }

  // The larger sheets of a 1:1000 and a 1:500 sheet (nine and ten) show
  // whole: the label's text fits in the label, and the label in the page.
  void larger_sheets_fit_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("count");
    QTest::newRow("1:500") << "J50K03600217" << 10;
    QTest::newRow("1:1000") << "J50J11521152" << 9;
    QTest::newRow("1:2000") << "J50I576576" << 8;
  }
  void larger_sheets_fit() {
    QFETCH(QString, code);
    QFETCH(int, count);
    Main window;
    ShowSheetPage(*window);
    Type(*window, "EditSheet_Code", code);
    auto* parents = Find<QLabel>(*window, "LabelSheet_Parents");
    QVERIFY(parents->isVisible());
    QVERIFY2(parents->sizeHint().height() <= parents->height(),
             qPrintable(QStringLiteral("%1 > %2").arg(parents->sizeHint().height()).arg(parents->height())));
    QVERIFY(parents->sizeHint().width() <= parents->width());
    QVERIFY(parents->geometry().bottom() < parents->parentWidget()->height());
    QCOMPARE(Plain(*window, "LabelSheet_Parents").count(QStringLiteral("J50")), count);
  }

  // What an input method or a paste gives: full-width brackets, dashes,
  // digits and letters, and blanks around the code, read as the code.
  void typed_forms_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("centre");
    QTest::newRow("full-width parentheses") << "J-50-24-（1）" << "J-50-24-(1)";
    QTest::newRow("full-width dashes and digits") << "J－５０－２４－（１）" << "J-50-24-(1)";
    QTest::newRow("full-width brackets") << "J-50-［1］" << "J-50-(1)";
    QTest::newRow("input method brackets") << "J-50-【1】" << "J-50-(1)";
    QTest::newRow("full-width letters") << "Ｊ５０Ｈ０２２０３１" << "J50H022031";
    QTest::newRow("blanks around") << "  J50H022031\t" << "J50H022031";
    QTest::newRow("ideographic blanks around") << "　J-50-24-(1)　" << "J-50-24-(1)";
  }
  void typed_forms() {
    QFETCH(QString, typed);
    QFETCH(QString, centre);
    Main window;
    ShowSheetPage(*window);
    Find<QLineEdit>(*window, "EditSheet_Code")->setText(typed);
    QVERIFY2(!Find<QLabel>(*window, "LabelSheet_Message")->isVisible(),
             qPrintable(Find<QLabel>(*window, "LabelSheet_Message")->text()));
    QCOMPARE(Plain(*window, "LabelSheet_C"), centre);
  }

  // A refusal shows the characters as typed (never byte escapes), in
  // Chinese, wrapped within its label and whole in its tooltip.
  void refusal_readable_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("words");  // a part of the reason
    QTest::newRow("Chinese characters") << "中文" << "第 1 个字符“中”";
    QTest::newRow("a Chinese character inside") << "J-50-24-甲" << "第 9 个字符“甲”";
    QTest::newRow("full-width number past the last") << "J－50－24－（65）" << "序号 65 超过了 1:1万 的最大值 64";
    QTest::newRow("ended early") << "J50H19200" << "编码在第 9 个字符后结束，此处应为 3 位数字的列号";
    QTest::newRow("row past the last") << "J50K23052304" << "行号 2305 超过了 1:500 的最大值 2304";
    QTest::newRow("long") << "J50H0010010000000000000000000000000000000000000000000000"
                          << "第 11 个字符“0”：列号之后编码应当结束";
  }
  void refusal_readable() {
    QFETCH(QString, typed);
    QFETCH(QString, words);
    Main window;
    ShowSheetPage(*window);
    // As pasted (the test's keys are ASCII only).
    Find<QLineEdit>(*window, "EditSheet_Code")->setText(typed);
    auto* message = Find<QLabel>(*window, "LabelSheet_Message");
    QVERIFY(message->isVisible());
    QVERIFY2(message->text().contains(words), qPrintable(message->text()));
    QVERIFY(!message->text().contains(QStringLiteral("\\x")));
    QVERIFY(message->wordWrap());
    QVERIFY2(message->heightForWidth(message->width()) <= message->height(),
             qPrintable(QStringLiteral("%1 > %2").arg(message->heightForWidth(message->width())).arg(message->height())));
    // Whole on hover: the text as typed and the reason.
    QVERIFY2(message->toolTip().contains(typed.trimmed()), qPrintable(message->toolTip()));
    QVERIFY(message->toolTip().contains(words));
    if (typed.size() <= 24) QCOMPARE(message->toolTip(), message->text());
  }

  // Clicking a neighbour makes it the centre; so does a larger sheet.
  void click_neighbour() {
    Main window;
    ShowSheetPage(*window);
    Type(*window, "EditSheet_Code", QStringLiteral("J50H001192"));
    auto* east = Find<QLabel>(*window, "LabelSheet_E");
    QTest::mouseClick(east, Qt::LeftButton, {}, east->rect().center());
    QCOMPARE(Text(*window, "EditSheet_Code"), QStringLiteral("J51H001001"));
    QCOMPARE(Plain(*window, "LabelSheet_C"), QStringLiteral("J51H001001"));
    QCOMPARE(Plain(*window, "LabelSheet_W"), QStringLiteral("J50H001192"));
    auto* north = Find<QLabel>(*window, "LabelSheet_N");
    QTest::mouseClick(north, Qt::LeftButton, {}, north->rect().center());
    QCOMPARE(Plain(*window, "LabelSheet_C"), QStringLiteral("K51H192001"));
    // The other standard's code, clicked.
    auto* other = Find<QLabel>(*window, "LabelSheet_Other");
    emit other->linkActivated(QStringLiteral("K-51-133-(57)-c"));
    QCOMPARE(Plain(*window, "LabelSheet_C"), QStringLiteral("K-51-133-(57)-c"));
  }

  // A code on the page can be selected and copied.
  void code_copies() {
    Main window;
    ShowSheetPage(*window);
    Type(*window, "EditSheet_Code", QStringLiteral("J50H022031"));
    auto* centre = Find<QLabel>(*window, "LabelSheet_C");
    QVERIFY(centre->textInteractionFlags() & Qt::TextSelectableByMouse);
    centre->setSelection(0, 10);
    QCOMPARE(centre->selectedText(), QStringLiteral("J50H022031"));
    for (const char* name : {"LabelSheet_N", "LabelSheet_Other", "LabelSheet_Parents", "LabelSheet_Edges"}) {
      QVERIFY(Find<QLabel>(*window, name)->textInteractionFlags() & Qt::TextSelectableByMouse);
    }
  }

  // "接图表" in the context menus of the result code of page 1 and the code
  // of page 2 opens the sheet page with that code.
  void context_menus() {
    Main window;
    ShowPage(*window, "TabSheetFrameCode");
    Type(*window, "EditCode_Scale", QStringLiteral("10000"));
    Type(*window, "EditCode_Longitude", QStringLiteral("119.4532"));
    Type(*window, "EditCode_Latitude", QStringLiteral("49.43213"));
    SetTicked(*window, "CheckBoxCode_Degree", true);
    Click(*window, "ButtonCode_Calc");
    QCOMPARE(Text(*window, "EditCode_Code"), QStringLiteral("M50G062088"));
    QVERIFY(ContextMenuItem(Find<QLineEdit>(*window, "EditCode_Code"), "ActionSheet"));
    auto* tabs = Find<QTabWidget>(*window, "PageControl1");
    QCOMPARE(tabs->currentWidget()->objectName(), QStringLiteral("TabSheetSheet"));
    QCOMPARE(Text(*window, "EditSheet_Code"), QStringLiteral("M50G062088"));
    QCOMPARE(Plain(*window, "LabelSheet_C"), QStringLiteral("M50G062088"));

    ShowPage(*window, "TabSheetFrameRange");
    Type(*window, "EditRange_Code", QStringLiteral("J-50-24-(1)"));
    QVERIFY(ContextMenuItem(Find<QLineEdit>(*window, "EditRange_Code"), "ActionSheet"));
    QCOMPARE(tabs->currentWidget()->objectName(), QStringLiteral("TabSheetSheet"));
    QCOMPARE(Plain(*window, "LabelSheet_C"), QStringLiteral("J-50-24-(1)"));

    // An empty field: the item is there but disabled.
    ShowPage(*window, "TabSheetFrameRange");
    Type(*window, "EditRange_Code", QString());
    bool enabled = true;
    QVERIFY(ContextMenuItem(Find<QLineEdit>(*window, "EditRange_Code"), "ActionSheet", &enabled));
    QVERIFY(!enabled);
    QCOMPARE(tabs->currentWidget()->objectName(), QStringLiteral("TabSheetFrameRange"));
  }
};

QTEST_MAIN(SheetTest)
#include "qt_sheet_test.moc"
