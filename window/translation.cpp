#include "window/translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstring>

namespace {

// Texts of the file dialogs that Qt's Chinese catalogue lacks: the kind of
// each entry in the file list.
class MissingTexts final : public QTranslator {
 public:
  using QTranslator::QTranslator;
  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* source, const char* /*disambiguation*/,
                    int /*n*/) const override {
    if (context == nullptr || source == nullptr || std::strcmp(context, "QAbstractFileIconProvider") != 0) return {};
    if (std::strcmp(source, "Folder") == 0) return QStringLiteral("文件夹");
    if (std::strcmp(source, "Drive") == 0) return QStringLiteral("驱动器");
    if (std::strcmp(source, "File") == 0) return QStringLiteral("文件");
    if (std::strcmp(source, "%1 File") == 0) return QStringLiteral("%1 文件");
    if (std::strcmp(source, "Shortcut") == 0) return QStringLiteral("快捷方式");
    return {};
  }
};

}  // namespace

bool InstallChineseTranslation(QCoreApplication& application) {
  auto* translator = new QTranslator(&application);
  const QLocale chinese(QLocale::Chinese, QLocale::China);
  for (const QString& folder : {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                                QCoreApplication::applicationDirPath() + QStringLiteral("/translations")}) {
    if (translator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
      QCoreApplication::installTranslator(translator);
      QCoreApplication::installTranslator(new MissingTexts(&application));
      // Numbers and dates in the dialogs (file sizes, modified times) in the
      // Chinese form as well.
      QLocale::setDefault(chinese);
      return true;
    }
  }
  delete translator;
  return false;
}
