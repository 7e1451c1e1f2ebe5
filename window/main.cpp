// Starts the calculator: the application object, the main window, the event
// loop. Closing the window ends the program; so do SIGTERM and SIGINT, after
// a running command has stopped (window/quit_signals.h).
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "window/main_window.h"
#include "window/quit_signals.h"
#include "window/translation.h"

namespace {

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

int main(int argc, char* argv[]) {
  if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY") && !Set("QT_QPA_PLATFORM")) {
    std::fputs("velmorin: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set); "
               "run it on a desktop, or without one as: xvfb-run -a velmorin\n",
               stderr);
    return 1;
  }
  int status = 0;
  {
    QApplication application(argc, argv);
    HandleQuitSignals();
    InstallChineseTranslation(application);
    MainWindow form1;
    QApplication::setWindowIcon(form1.windowIcon());
    form1.show();
    status = QApplication::exec();
  }
  ResendQuitSignal();
  return status;
}
