#include "window/translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool InstallChineseTranslation(QCoreApplication& application) {
  auto* translator = new QTranslator(&application);
  const QLocale chinese(QLocale::Chinese, QLocale::China);
  for (const QString& folder : {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                                QCoreApplication::applicationDirPath() + QStringLiteral("/translations")}) {
    if (translator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
      QCoreApplication::installTranslator(translator);
      // Numbers and dates in the dialogs (file sizes, modified times) in the
      // Chinese form as well.
      QLocale::setDefault(chinese);
      return true;
    }
  }
  delete translator;
  return false;
}
