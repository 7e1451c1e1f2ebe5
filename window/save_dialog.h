// The window's save dialog: the toolkit's own file dialog (not the
// desktop's) in save mode, which writes exactly the file the user means.
//
// The file is the name typed into the name field, read against the folder
// the dialog shows (never the program's working folder), with the extension
// its rule adds for the type chosen at that moment. Only that file is asked
// about before it is replaced, and only that file is reported: a file of the
// list that the name's completion selected, or a default extension left
// from an earlier use, plays no part. A name of a folder opens the folder; a
// name in a folder that does not exist is refused with a message; a name
// with wildcards filters the list, as the toolkit's dialog does.
#pragma once

#include <QFileDialog>
#include <QString>
#include <functional>

class SaveFileDialog : public QFileDialog {
  Q_OBJECT

 public:
  // The file to write for an absolute typed path and the chosen type's
  // filter text (the rule adds the type's extension where the name needs it).
  using TargetRule = std::function<QString(const QString& typed, const QString& filter)>;

  SaveFileDialog(QWidget* parent, const QString& title, TargetRule rule);

  void SetTargetRule(TargetRule rule) { rule_ = std::move(rule); }

  // The file chosen at the last accept (absolute), empty before one. In
  // open mode a typed name of an existing file is that file, whatever the
  // list has selected.
  QString ChosenFile() const { return chosen_; }

  // The file that `typed` (as in the name field) means in this dialog now:
  // absolute against the dialog's folder, with the rule applied; empty for
  // an empty name.
  QString TargetOf(const QString& typed) const;

  void accept() override;

 private:
  TargetRule rule_;
  QString chosen_;
};
