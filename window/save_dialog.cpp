#include "window/save_dialog.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>

SaveFileDialog::SaveFileDialog(QWidget* parent, const QString& title, TargetRule rule)
    : QFileDialog(parent, title), rule_(std::move(rule)) {
  setOption(QFileDialog::DontUseNativeDialog, true);
}

QString SaveFileDialog::TargetOf(const QString& typed) const {
  if (typed.isEmpty()) return {};
  QString name = typed;
  if (name == QLatin1String("~") || name.startsWith(QLatin1String("~/"))) name = QDir::homePath() + name.mid(1);
  const QString absolute = QDir::cleanPath(QDir(directory().absolutePath()).absoluteFilePath(name));
  if (QFileInfo(absolute).isDir()) return absolute;
  return rule_ ? rule_(absolute, selectedNameFilter()) : absolute;
}

void SaveFileDialog::accept() {
  auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  if (edit == nullptr) {
    QFileDialog::accept();
    return;
  }
  if (acceptMode() != AcceptSave) {
    // Opening: a typed name of an existing file is that file, whatever the
    // list still has selected.
    const QString typed = edit->text();
    if (!typed.isEmpty() && !typed.contains(QLatin1Char('"'))) {
      const QString file = QDir::cleanPath(QDir(directory().absolutePath()).absoluteFilePath(typed));
      const QFileInfo info(file);
      if (info.exists() && !info.isDir()) {
        chosen_ = file;
        QDialog::accept();
        return;
      }
    }
    chosen_.clear();
    QFileDialog::accept();
    if (result() == Accepted && !selectedFiles().isEmpty()) chosen_ = selectedFiles().first();
    return;
  }
  const QString typed = edit->text();
  // Nothing typed (a folder of the list opens), a wildcard (a filter) or
  // ".." (the folder above): the toolkit's own handling.
  if (typed.isEmpty() || typed.contains(QLatin1Char('*')) || typed.contains(QLatin1Char('?')) ||
      typed == QLatin1String("..")) {
    QFileDialog::accept();
    return;
  }
  const QString target = TargetOf(typed);
  const QFileInfo info(target);
  if (info.isDir()) {
    setDirectory(target);
    edit->clear();
    return;
  }
  if (!info.absoluteDir().exists()) {
    QMessageBox::warning(this, windowTitle(),
                         QStringLiteral("文件夹不存在：%1").arg(QDir::toNativeSeparators(info.absolutePath())));
    return;
  }
  if (info.exists() || info.isSymLink()) {
    const auto answer = QMessageBox::warning(
        this, windowTitle(), QFileDialog::tr("%1 already exists.\nDo you want to replace it?").arg(info.fileName()),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
  }
  chosen_ = target;
  // The dialog's own accept would take the list's selection; the choice is
  // made, so the dialog only closes.
  QDialog::accept();
}
