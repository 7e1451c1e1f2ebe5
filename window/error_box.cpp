#include "window/error_box.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <cstdio>
#include <exception>

QString ApplicationTitleFromPath(const QString& path) {
  QString name = QFileInfo(path).fileName();
  const qsizetype dot = name.indexOf(QLatin1Char('.'));
  if (dot >= 0) name.truncate(dot);
  if (name.size() > 1) name = name.left(1) + name.mid(1).toLower();
  return name;
}

QString ApplicationTitle() {
  return ApplicationTitleFromPath(QCoreApplication::applicationFilePath());
}

void ShowErrorBox(QWidget* parent, const QString& message) {
  // A message that ends in Chinese ends with the Chinese full stop.
  const bool chinese = !message.isEmpty() && message.back().unicode() >= 0x2E80;
  QMessageBox box(QMessageBox::Critical, ApplicationTitle(), message + (chinese ? QChar(0x3002) : QChar(u'.')),
                  QMessageBox::Ok, parent);
  box.setObjectName(QString::fromLatin1(kErrorBoxName));
  box.exec();
}

void RunGuarded(QWidget* parent, const std::function<void()>& body) noexcept {
  QString message;
  try {
    body();
    return;
  } catch (const std::exception& error) {
    // The messages are ASCII but for the file names that some of them hold
    // (and GDAL's words), which are in the file system's encoding.
    message = QFile::decodeName(error.what());
  } catch (...) {
    message = QStringLiteral("Unknown error");
  }
  try {
    ShowErrorBox(parent, message);
  } catch (...) {
    // Nothing more can be shown; the handler has ended either way.
    std::fputs("velmorin: cannot show an error box\n", stderr);
  }
}
