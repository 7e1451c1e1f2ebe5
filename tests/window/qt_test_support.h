// Support of the window tests: the main window under test, typing and
// clicking by object name, and a script that answers the modal dialogs and
// boxes a handler opens (file dialogs, the overwrite question, the progress
// dialog, the error box) while the handler waits in their modal loops.
#pragma once

#include <dirent.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/test_files.h"
#include "window/error_box.h"
#include "window/form1.h"
#include "window/long_task.h"

namespace qt_test {

using test_files::DataFile;
using test_files::ReadDataFile;
using test_files::ReadFile;
using test_files::WriteFile;

// What each open descriptor refers to ("7->/tmp/x/in.txt").
inline QStringList DescriptorTargets() {
  QStringList targets;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      std::error_code ec;
      const auto target = std::filesystem::read_symlink(std::filesystem::path("/proc/self/fd") / entry->d_name, ec);
      targets << QString::fromLatin1(entry->d_name) + QStringLiteral("->") + QString::fromStdString(target.string());
    }
    ::closedir(dir);
  }
  return targets;
}

// The open descriptors that refer to a file in `folder` or to `file` (not
// the folder itself, which the file dialog's lister opens now and then).
inline QStringList DescriptorsOn(const std::filesystem::path& folder, const QString& file = {}) {
  QStringList found;
  const QString prefix = QString::fromStdString(folder.string()) + QLatin1Char('/');
  for (const QString& target : DescriptorTargets()) {
    const QString path = target.section(QStringLiteral("->"), 1);
    if (path.startsWith(prefix) || (!file.isEmpty() && path == file)) found << target;
  }
  return found;
}

// The progress dialog of a running command while it shows (it is not
// modal), else null.
inline QWidget* ShownProgressDialog() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == QLatin1String(kProgressDialogName) && w->isVisible()) return w;
  }
  return nullptr;
}

template <typename T>
T* Find(QWidget& root, const char* name) {
  T* widget = root.findChild<T*>(QString::fromLatin1(name));
  if (widget == nullptr) throw std::runtime_error(std::string("no control ") + name);
  return widget;
}

// Replaces an edit's text the way a user does: select all, type.
inline void Type(QWidget& root, const char* name, const QString& text) {
  auto* edit = Find<QLineEdit>(root, name);
  edit->setFocus();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, text);
}

inline QString Text(QWidget& root, const char* name) { return Find<QLineEdit>(root, name)->text(); }

inline void Click(QWidget& root, const char* name) {
  QTest::mouseClick(Find<QAbstractButton>(root, name), Qt::LeftButton);
}

// Ticks or clears a check box by clicking it if needed.
inline void SetTicked(QWidget& root, const char* name, bool ticked) {
  auto* box = Find<QCheckBox>(root, name);
  if (box->isChecked() != ticked) QTest::mouseClick(box, Qt::LeftButton);
}

inline void ShowPage(QWidget& root, const char* page) {
  auto* tabs = Find<QTabWidget>(root, "PageControl1");
  tabs->setCurrentWidget(Find<QWidget>(root, page));
}

// A box as typed into the count page: the scale, the corners as typed,
// whether they are read as decimal degrees (else d/m/s), and the standard.
struct CountBox {
  QString scale, long1, long2, lat1, lat2;
  bool degrees;
  bool new_standard;
};

// The four new-standard 1:5000 frames from 116 to 116/3/45 east and 40 to
// 40/2/30 north; tests/data/list_new_5000.txt holds their list.
inline const CountBox kFourFrameBox{"5000", "116/0/0", "116/3/45", "40/0/0", "40/2/30", false, true};
// The 24330240 new-standard 1:5000 frames from 0 to 180 east and 0 to 88
// north: a list that takes long to save.
inline const CountBox kWholeCountryBox{"5000", "0", "180", "0", "88", true, true};

// Types `box` into the count page, sets its two check boxes and clicks
// ButtonFrame_Calc.
inline void ComputeCount(QWidget& form, const CountBox& box) {
  ShowPage(form, "TabSheetFrameCount");
  Type(form, "EditFrame_Scale", box.scale);
  Type(form, "EditFrame_Long1", box.long1);
  Type(form, "EditFrame_Long2", box.long2);
  Type(form, "EditFrame_lat1", box.lat1);
  Type(form, "EditFrame_Lat2", box.lat2);
  SetTicked(form, "CheckBoxFrame_Degree", box.degrees);
  SetTicked(form, "CheckBoxCount_NewFrame", box.new_standard);
  Click(form, "ButtonFrame_Calc");
}

// What the script saw of a message box it answered.
struct SeenBox {
  QString name;
  QString title;
  QString text;
  QMessageBox::Icon icon;
  int buttons;
};

// Answers the modal widgets and the progress dialog that come up, one step
// each, in order. A step names the widget (its object name, or its class for
// unnamed boxes) and what to do with it. A widget no step expects is
// recorded and closed, so that a test fails instead of hanging.
class ModalScript : public QObject {
 public:
  using Action = std::function<void(QWidget*)>;

  ModalScript() {
    connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
    timer_.start(10);
  }

  ModalScript& Then(const QString& name, Action action) {
    steps_.push_back({name, std::move(action)});
    return *this;
  }

  // The file dialog `name`: records the name it offers, types `path` and
  // accepts. A dialog without a name field is accepted as it is and
  // recorded in `unexpected`.
  ModalScript& ChooseFile(const QString& name, const std::filesystem::path& path) {
    const QString file = QString::fromStdString(path.string());
    return Then(name, [this, name, file](QWidget* w) {
      auto* edit = w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      offered_names.push_back(edit != nullptr ? edit->text() : QString());
      if (edit != nullptr) edit->setText(file);
      else unexpected << name + QStringLiteral(": no file name field to type ") + file;
      static_cast<QDialog*>(w)->accept();
    });
  }
  ModalScript& CancelDialog(const QString& name) {
    return Then(name, [this](QWidget* w) {
      auto* edit = w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      offered_names.push_back(edit != nullptr ? edit->text() : QString());
      static_cast<QDialog*>(w)->reject();
    });
  }
  // A message box (by object name, or "QMessageBox" for an unnamed one):
  // records it and presses `button`. A box without that button is recorded
  // in `unexpected` and rejected.
  ModalScript& AnswerBox(const QString& name, QMessageBox::StandardButton button) {
    return Then(name, [this, name, button](QWidget* w) {
      auto* box = static_cast<QMessageBox*>(w);
      boxes.push_back({box->objectName(), box->windowTitle(), box->text(), box->icon(),
                       static_cast<int>(box->standardButtons())});
      QAbstractButton* b = box->button(button);
      if (b != nullptr) {
        QTest::mouseClick(b, Qt::LeftButton);
      } else {
        unexpected << name + QStringLiteral(": no button 0x") + QString::number(static_cast<int>(button), 16) +
                          QStringLiteral(": ") + box->text();
        box->reject();
      }
    });
  }
  ModalScript& ErrorBox() { return AnswerBox(QString::fromLatin1(kErrorBoxName), QMessageBox::Ok); }
  // The progress dialog: clicks its Cancel button.
  ModalScript& CancelProgress() {
    return Then(QStringLiteral("ProgressDialog"), [this](QWidget* w) {
      progress_seen = true;
      for (QPushButton* b : w->findChildren<QPushButton*>()) QTest::mouseClick(b, Qt::LeftButton);
    });
  }

  bool Done() const { return steps_.empty(); }
  // The names of the steps not yet taken.
  QStringList Pending() const {
    QStringList names;
    for (const Step& step : steps_) names << step.name;
    return names;
  }

  std::vector<QString> offered_names;
  std::vector<SeenBox> boxes;
  QStringList unexpected;
  bool progress_seen = false;

 private:
  struct Step {
    QString name;
    Action action;
  };

  static bool Matches(const QWidget* w, const QString& name) {
    return w->objectName() == name || (w->objectName().isEmpty() && name == w->metaObject()->className());
  }

  void Poll() {
    if (busy_) return;
    QWidget* w = QApplication::activeModalWidget();
    if (w == nullptr) w = ShownProgressDialog();
    if (w != seen_.data()) {
      seen_ = w;
      seen_since_.start();
    }
    if (w == nullptr || !w->isVisible()) return;
    // A progress dialog that no step waits for is left to close by itself:
    // a save that takes longer on a loaded machine (or under the
    // sanitizers) shows one, and it needs no answer.
    if (qobject_cast<QProgressDialog*>(w) != nullptr && (steps_.empty() || !Matches(w, steps_.front().name))) {
      progress_seen = true;
      return;
    }
    // A widget already answered is answered again only once it has shown
    // anew (it hid in between), or when it stays up after a box over it has
    // closed (a dialog that refused a choice) for long enough not to be a
    // dialog about to close after its box.
    if (answered_.contains(w) && (!covered_.contains(w) || seen_since_.elapsed() < 200)) return;
    for (QWidget* other : std::as_const(answered_)) {
      if (other != w) covered_.insert(other);
    }
    covered_.remove(w);
    answered_.insert(w);
    w->installEventFilter(this);
    busy_ = true;
    // Act from a fresh event, so that a box the action opens runs its own
    // modal loop outside this timer's slot.
    if (!steps_.empty() && Matches(w, steps_.front().name)) {
      Action action = std::move(steps_.front().action);
      steps_.erase(steps_.begin());
      QTimer::singleShot(0, w, [this, w, action] {
        busy_ = false;
        seen_ = nullptr;
        action(w);
      });
    } else {
      QString what = w->objectName() + QLatin1Char('/') + QString::fromLatin1(w->metaObject()->className());
      if (auto* box = qobject_cast<QMessageBox*>(w)) what += QStringLiteral(": ") + box->text();
      unexpected << what;
      QTimer::singleShot(0, w, [this, w] {
        busy_ = false;
        seen_ = nullptr;
        if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->reject();
        else w->close();
      });
    }
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Hide) {
      answered_.remove(static_cast<QWidget*>(watched));
      covered_.remove(static_cast<QWidget*>(watched));
    }
    return false;
  }

  QTimer timer_;
  std::vector<Step> steps_;
  QSet<QWidget*> answered_;  // answered and not yet hidden
  QSet<QWidget*> covered_;   // of those, the ones a later box stood over
  QPointer<QWidget> seen_;
  QElapsedTimer seen_since_;
  bool busy_ = false;
};

// Fails the test unless `script` took all its steps and met no modal widget
// it did not expect; the message names the steps left and what it met.
#define QVERIFY_SCRIPT(script)                                                                         \
  do {                                                                                                 \
    const QString script_state_ = QStringLiteral("steps left: [") + (script).Pending().join(u',') +     \
                                  QStringLiteral("]; unexpected: [") + (script).unexpected.join(u';') + \
                                  QStringLiteral("]");                                                  \
    QVERIFY2((script).Done(), qPrintable(script_state_));                                              \
    QVERIFY2((script).unexpected.isEmpty(), qPrintable(script_state_));                                \
  } while (false)

// The window under test, shown, in a fresh state for each test.
class Window {
 public:
  Window() : form_(std::make_unique<TForm1>()) {
    form_->show();
    if (!QTest::qWaitForWindowExposed(form_.get())) throw std::runtime_error("window not exposed");
    form_->activateWindow();
    QApplication::setActiveWindow(form_.get());
  }
  TForm1& operator*() { return *form_; }
  TForm1* operator->() { return form_.get(); }

 private:
  std::unique_ptr<TForm1> form_;
};

using test_files::ScratchDir;

}  // namespace qt_test
