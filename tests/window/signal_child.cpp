// The program as a child process for the signal tests: the real window with
// the program's signal handling, one command started through its dialogs,
// the event loop, and the program's way of ending.
//   signal_child code|range INPUT RESULT   a code or range batch
//   signal_child save RESULT               the whole-country 1:5000 list saved
// It exits 0 if the command ends by itself, as the program would when its
// window closes afterwards.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <string>

#include "qt_test_support.h"
#include "window/quit_signals.h"

using namespace qt_test;

int main(int argc, char* argv[]) {
  if (argc < 3) {
    std::fputs("usage: signal_child code|range INPUT RESULT | save RESULT\n", stderr);
    return 2;
  }
  const std::string mode = argv[1];
  int status = 0;
  {
    QApplication application(argc, argv);
    HandleQuitSignals();
    TForm1 form;
    form.show();
    ModalScript script;
    const char* button = "Button_Save";
    if (mode == "save") {
      ComputeCount(form, kWholeCountryBox);
      script.ChooseFile("SaveDialog1", argv[2]);
    } else {
      if (argc < 4) return 2;
      ShowPage(form, mode == "code" ? "TabSheetFrameCode" : "TabSheetFrameRange");
      button = mode == "code" ? "ButtonCodeFile_Calc" : "ButtonFrameFile_Calc";
      script.ChooseFile("OpenDialog1", argv[2]).ChooseFile("SaveDialog1", argv[3]);
    }
    // The progress dialog is left to run.
    script.Then(QStringLiteral("ProgressDialog"), [](QWidget*) {});
    QTimer::singleShot(0, &form, [&] {
      Click(form, button);
      form.close();  // the command ended by itself
    });
    status = QApplication::exec();
  }
  ResendQuitSignal();
  return status;
}
