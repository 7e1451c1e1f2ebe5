// Starts the calculator: the application object, the main window, the event
// loop. Closing the window ends the program.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "window/main_window.h"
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
  QApplication application(argc, argv);
  InstallChineseTranslation(application);
  MainWindow form1;
  QApplication::setWindowIcon(form1.windowIcon());
  form1.show();
  return QApplication::exec();
}
