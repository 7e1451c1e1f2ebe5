// The save dialogs write the file the user means: the name typed into the
// name field, read against the folder the dialog shows (not the program's
// working folder), with the extension of the type chosen in the dialog. A
// file of the folder that the name's completion selects, or the default
// extension of an earlier save, plays no part, and no other file is asked
// about. The boundary page's save dialog and the count page's, which share
// the pattern.
#include <QFileDialog>
#include <QLabel>
#include <QListView>
#include <QtTest>
#include <functional>

#include "qt_test_support.h"
#include "tests/layers/shape_fixtures.h"
#include "window/main_window.h"

using namespace qt_test;
namespace fs = std::filesystem;

namespace {

const std::string kFourSheets = "POLYGON((116.01 40.01,116.1 40.01,116.1 40.05,116.01 40.05,116.01 40.01))";

// What a save through the dialog met: the question boxes (their texts) and
// whether the dialog was still open after the accept (it is then cancelled).
struct SaveSeen {
  QStringList questions;
  bool stayed_open = false;
};

// Clicks `button`; in the save dialog `name`: goes to `folder`, chooses the
// type `filter`, types `typed` key by key as a user does (the completion
// runs) and presses Enter. A question box is recorded and answered Yes.
SaveSeen SaveAs(QWidget& form, const char* button, const QString& name, const fs::path& folder,
                const QString& filter, const QString& typed) {
  SaveSeen seen;
  bool typed_in = false, entered = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      if (box->property("seen").toBool()) return;
      box->setProperty("seen", true);
      seen.questions << box->text();
      QTimer::singleShot(0, box, [box] { QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton); });
      return;
    }
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (dialog == nullptr || dialog->objectName() != name || !dialog->isVisible()) return;
    if (typed_in) {
      if (!entered) return;
      // Still open well after Enter: give up, so that the test fails
      // instead of hanging.
      if (!dialog->property("closing").toBool()) {
        dialog->setProperty("closing", true);
        QTimer::singleShot(500, dialog, [dialog, &seen] {
          if (dialog->isVisible() && QApplication::activeModalWidget() == dialog) {
            seen.stayed_open = true;
            dialog->reject();
          } else {
            dialog->setProperty("closing", false);
          }
        });
      }
      return;
    }
    typed_in = true;
    QTimer::singleShot(0, dialog, [&, dialog] {
      dialog->setDirectory(QString::fromStdString(folder.string()));
      dialog->selectNameFilter(filter);
      // Let the folder's list load, as it has when a user starts typing.
      QTest::qWait(300);
      auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      edit->setFocus();
      edit->clear();
      QTest::keyClicks(edit, typed);
      QTest::qWait(100);
      entered = true;
      QTest::keyClick(edit, Qt::Key_Return);
    });
  });
  poll.start(10);
  Click(form, button);
  return seen;
}

class Main {
 public:
  Main() : form_(std::make_unique<MainWindow>()) {
    form_->show();
    if (!QTest::qWaitForWindowExposed(form_.get())) throw std::runtime_error("window not exposed");
  }
  MainWindow& operator*() { return *form_; }

 private:
  std::unique_ptr<MainWindow> form_;
};

void CountFour(MainWindow& form, const fs::path& file) {
  form.OpenBoundary();
  ModalScript script;
  script.ChooseFile(QStringLiteral("BoundaryOpenDialog"), file);
  Click(form, "ButtonBoundary_Open");
  QVERIFY_SCRIPT(script);
  Type(form, "EditBoundary_Scale", QStringLiteral("10000"));
  Click(form, "ButtonBoundary_Calc");
  QCOMPARE(Text(form, "EditBoundary_Count"), QStringLiteral("4"));
}

bool IsGeoPackage(const fs::path& file) { return ReadFile(file).rfind("SQLite format 3", 0) == 0; }

}  // namespace

class SaveDialogTest : public QObject {
  Q_OBJECT

 private slots:
  // GeoPackage "r2" first, then the text type and "r2" again: r2.txt is
  // written and r2.gpkg left alone, with no question (the completion
  // offered r2.gpkg); the reverse leaves a text file alone.
  void boundary_page_type_honoured() {
    ScratchDir dir;
    ScratchDir data;
    shape_fixtures::WriteLayer(data / "four.gpkg", "GPKG", 4490, {kFourSheets});
    Main window;
    CountFour(*window, data / "four.gpkg");
    SaveSeen first = SaveAs(*window, "ButtonBoundary_Save", QStringLiteral("BoundarySaveDialog"), dir.path(),
                            QStringLiteral("GeoPackage (*.gpkg)"), QStringLiteral("r2"));
    QVERIFY(first.questions.isEmpty() && !first.stayed_open);
    QVERIFY(IsGeoPackage(dir / "r2.gpkg"));
    const std::string layer = ReadFile(dir / "r2.gpkg");
    SaveSeen text = SaveAs(*window, "ButtonBoundary_Save", QStringLiteral("BoundarySaveDialog"), dir.path(),
                           QStringLiteral("文本文件(*.txt)"), QStringLiteral("r2"));
    QVERIFY2(text.questions.isEmpty(), qPrintable(text.questions.join(u'|')));
    QVERIFY(!text.stayed_open);
    QVERIFY(fs::exists(dir / "r2.txt"));
    QCOMPARE(ReadFile(dir / "r2.txt").substr(0, 13), std::string("1: K50G096033"));
    QVERIFY(ReadFile(dir / "r2.gpkg") == layer);
    // The reverse: a text file "s" first, then GeoPackage "s".
    WriteFile(dir / "s.txt", "mine\r\n");
    SaveSeen gpkg = SaveAs(*window, "ButtonBoundary_Save", QStringLiteral("BoundarySaveDialog"), dir.path(),
                           QStringLiteral("GeoPackage (*.gpkg)"), QStringLiteral("s"));
    QVERIFY2(gpkg.questions.isEmpty(), qPrintable(gpkg.questions.join(u'|')));
    QCOMPARE(ReadFile(dir / "s.txt"), std::string("mine\r\n"));
    QVERIFY(IsGeoPackage(dir / "s.gpkg"));
    // Replacing asks about that file only.
    SaveSeen again = SaveAs(*window, "ButtonBoundary_Save", QStringLiteral("BoundarySaveDialog"), dir.path(),
                            QStringLiteral("文本文件(*.txt)"), QStringLiteral("r2"));
    QCOMPARE(again.questions.size(), 1);
    QVERIFY2(again.questions[0].startsWith(QStringLiteral("r2.txt ")), qPrintable(again.questions[0]));
    QVERIFY(ReadFile(dir / "r2.gpkg") == layer);
  }

  // The count page's save dialog, in a folder other than the working one:
  // the same.
  void count_page_type_honoured() {
    ScratchDir dir;
    Main window;
    ComputeCount(*window, kFourFrameBox);
    SaveSeen first = SaveAs(*window, "Button_Save", QStringLiteral("SaveDialog1"), dir.path(),
                            QStringLiteral("GeoPackage (*.gpkg)"), QStringLiteral("r3"));
    QVERIFY(first.questions.isEmpty() && !first.stayed_open);
    QVERIFY(IsGeoPackage(dir / "r3.gpkg"));
    const std::string layer = ReadFile(dir / "r3.gpkg");
    SaveSeen text = SaveAs(*window, "Button_Save", QStringLiteral("SaveDialog1"), dir.path(),
                           QStringLiteral("Text File(*.txt)"), QStringLiteral("r3"));
    QVERIFY2(text.questions.isEmpty(), qPrintable(text.questions.join(u'|')));
    QCOMPARE(ReadFile(dir / "r3.txt"), ReadDataFile("list_new_5000.txt"));
    QVERIFY(ReadFile(dir / "r3.gpkg") == layer);
    // Nothing in the working folder.
    QVERIFY(!fs::exists(fs::current_path() / "r3.txt") && !fs::exists(fs::current_path() / "r3.gpkg"));
  }
};

QTEST_MAIN(SaveDialogTest)
#include "qt_save_dialog_test.moc"
