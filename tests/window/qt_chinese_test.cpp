// The toolkit's own texts in Chinese once the program's translation is
// installed: the labels and buttons of the open and save dialogs and the
// question before a file is replaced, seen in the real dialogs that the
// window's commands open.
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QtTest>

#include "qt_test_support.h"
#include "window/translation.h"

using namespace qt_test;

namespace {

// The texts a file dialog shows: its three labels and its buttons.
struct DialogTexts {
  QString look_in, file_name, file_type;
  QStringList buttons;
};

DialogTexts TextsOf(QWidget* dialog) {
  DialogTexts texts;
  auto label = [dialog](const char* name) {
    auto* l = dialog->findChild<QLabel*>(QString::fromLatin1(name));
    return l != nullptr ? l->text() : QStringLiteral("(none)");
  };
  texts.look_in = label("lookInLabel");
  texts.file_name = label("fileNameLabel");
  texts.file_type = label("fileTypeLabel");
  if (auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))) {
    for (QAbstractButton* b : box->buttons()) texts.buttons << b->text();
  }
  texts.buttons.sort();
  return texts;
}

}  // namespace

class ChineseTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(InstallChineseTranslation(*QCoreApplication::instance())); }

  // The save dialog of the count page, then the question before replacing
  // an existing file, answered Yes: the file is replaced.
  void save_dialog_and_replace_question() {
    ScratchDir dir;
    WriteFile(dir / "list.txt", "old");
    Window window;
    ComputeCount(*window, kFourFrameBox);
    DialogTexts save;
    QString question;
    QStringList answers;
    ModalScript script;
    script
        .Then(QStringLiteral("SaveDialog1"),
              [&](QWidget* w) {
                save = TextsOf(w);
                w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                    ->setText(QString::fromStdString((dir / "list.txt").string()));
                static_cast<QDialog*>(w)->accept();
              })
        .Then(QStringLiteral("QMessageBox"), [&](QWidget* w) {
          auto* box = static_cast<QMessageBox*>(w);
          question = box->text();
          for (QAbstractButton* b : box->buttons()) answers << b->text();
          answers.sort();
          QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
        });
    Click(*window, "Button_Save");
    QVERIFY_SCRIPT(script);
    QCOMPARE(save.look_in, QStringLiteral("查找范围："));
    QCOMPARE(save.file_name, QStringLiteral("文件名称(&N)："));
    QCOMPARE(save.file_type, QStringLiteral("文件类型："));
    QCOMPARE(save.buttons, (QStringList{QStringLiteral("保存(&S)"), QStringLiteral("取消")}));
    QCOMPARE(question, QStringLiteral("list.txt 已存在。\n您想要替换它吗？"));
    QCOMPARE(answers, (QStringList{QStringLiteral("否(&N)"), QStringLiteral("是(&Y)")}));
    QCOMPARE(ReadFile(dir / "list.txt"), ReadDataFile("list_new_5000.txt"));
  }

  // The kind of a folder in the file list, which Qt's catalogue lacks.
  void folder_kind() {
    QCOMPARE(QCoreApplication::translate("QAbstractFileIconProvider", "Folder"), QStringLiteral("文件夹"));
    QCOMPARE(QCoreApplication::translate("QAbstractFileIconProvider", "%1 File"), QStringLiteral("%1 文件"));
  }

  // The open dialog of the code batch, cancelled: nothing follows.
  void open_dialog() {
    Window window;
    DialogTexts open;
    ModalScript script;
    script.Then(QStringLiteral("OpenDialog1"), [&](QWidget* w) {
      open = TextsOf(w);
      static_cast<QDialog*>(w)->reject();
    });
    Click(*window, "ButtonCodeFile_Calc");
    QVERIFY_SCRIPT(script);
    QCOMPARE(open.look_in, QStringLiteral("查找范围："));
    QCOMPARE(open.buttons, (QStringList{QStringLiteral("取消"), QStringLiteral("打开(&O)")}));
  }
};

QTEST_MAIN(ChineseTest)
#include "qt_chinese_test.moc"
