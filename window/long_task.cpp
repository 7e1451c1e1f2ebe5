#include "window/long_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

namespace {

// Shared between the worker and the window's thread.
class TaskState final : public Progress {
 public:
  bool Report(std::uint64_t done, std::uint64_t total) override {
    done_.store(done, std::memory_order_relaxed);
    total_.store(total, std::memory_order_relaxed);
    return !cancel_.load(std::memory_order_relaxed);
  }
  bool StopRequested() override { return cancel_.load(std::memory_order_relaxed); }
  void Cancel() { cancel_.store(true, std::memory_order_relaxed); }
  bool Cancelled() const { return cancel_.load(std::memory_order_relaxed); }
  // Share done in thousandths (0 while the total is unknown).
  int Permille() const {
    const std::uint64_t total = total_.load(std::memory_order_relaxed);
    const std::uint64_t done = done_.load(std::memory_order_relaxed);
    if (total == 0) return 0;
    const long double share = static_cast<long double>(done) / static_cast<long double>(total);
    return static_cast<int>(std::min<long double>(share, 1.0L) * 1000.0L);
  }

  std::uint64_t Done() const { return done_.load(std::memory_order_relaxed); }
  std::uint64_t Total() const { return total_.load(std::memory_order_relaxed); }

  std::atomic<bool> finished{false};

 private:
  std::atomic<std::uint64_t> done_{0};
  std::atomic<std::uint64_t> total_{0};
  std::atomic<bool> cancel_{false};
};

constexpr int kPollMilliseconds = 40;

bool IsUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return true;
    default:
      return false;
  }
}

// Watches the application while a command runs. User input to any widget
// outside the progress dialog is dropped (the window takes no input during
// a command), and so are shortcuts outside it: the dialog is not modal, so
// that a close request for the window from the window system reaches the
// window (Qt drops those of windows blocked by a modal one). A window other
// than the dialog that becomes active hands the activation on to the dialog,
// where the keys then go. A request to close the window or to quit the
// application is held back: the command is cancelled as by Cancel, and the
// request is made again once the command has ended.
class CommandGuard final : public QObject {
 public:
  CommandGuard(QWidget* window, TaskState& state, QEventLoop& loop) : window_(window), state_(state), loop_(loop) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~CommandGuard() override { QCoreApplication::instance()->removeEventFilter(this); }
  CommandGuard(const CommandGuard&) = delete;
  CommandGuard& operator=(const CommandGuard&) = delete;

  void SetDialog(QWidget* dialog) { dialog_ = dialog; }

  // After the command: the requests held back, made again.
  void Replay() {
    if (close_ && window_ != nullptr) {
      QTimer::singleShot(0, window_, [window = window_] {
        if (window != nullptr) window->close();
      });
    }
    if (quit_) QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance()) {
      Hold(quit_, event);
      return true;
    }
    if (event->type() == QEvent::Close && watched == window_.data()) {
      Hold(close_, event);
      return true;
    }
    if (event->type() == QEvent::WindowActivate && watched->isWidgetType() && !InDialog(watched) &&
        dialog_ != nullptr && dialog_->isVisible()) {
      QTimer::singleShot(0, dialog_, [dialog = dialog_] {
        if (dialog != nullptr && dialog->isVisible()) dialog->activateWindow();
      });
      return false;
    }
    // A shortcut goes to a QShortcut or a QAction as well as to widgets.
    if (IsUserInput(event->type()) && (watched->isWidgetType() || event->type() == QEvent::Shortcut)) {
      return !InDialog(watched);
    }
    return false;
  }

 private:
  // Whether `object` is the progress dialog or lies in it (through its
  // parents: a shortcut's object need not be a widget).
  bool InDialog(const QObject* object) const {
    if (dialog_ == nullptr) return false;
    for (; object != nullptr; object = object->parent()) {
      if (object == dialog_.data()) return true;
    }
    return false;
  }

  void Hold(bool& request, QEvent* event) {
    event->ignore();
    request = true;
    state_.Cancel();
    loop_.quit();
  }

  QPointer<QWidget> window_;
  QPointer<QWidget> dialog_;
  TaskState& state_;
  QEventLoop& loop_;
  bool close_ = false;
  bool quit_ = false;
};

}  // namespace

bool RunLongTask(QWidget* parent, const QString& label, const std::function<bool(Progress*)>& command,
                 ProgressUnit unit) {
  TaskState state;
  QElapsedTimer clock;
  clock.start();
  bool result = false;
  std::exception_ptr error;
  QEventLoop loop;
  CommandGuard guard(parent != nullptr ? parent->window() : nullptr, state, loop);

  std::thread worker([&] {
    try {
      result = command(&state);
    } catch (...) {
      error = std::current_exception();
    }
    state.finished.store(true, std::memory_order_release);
    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
  });
  const auto finished = [&] { return state.finished.load(std::memory_order_acquire); };
  // The application is ending (QCoreApplication::exit): every event loop
  // returns at once from then on, so the command is cancelled and waited
  // for without one.
  bool exiting = false;
  const auto wait = [&] {
    if (loop.exec() != 0) {
      exiting = true;
      state.Cancel();
    }
  };

  // First half second: wait, repainting, input dropped.
  if (!finished()) {
    QTimer::singleShot(kProgressDelay, &loop, &QEventLoop::quit);
    wait();
  }

  if (!finished() && !exiting && !state.Cancelled()) {
    QProgressDialog dialog(label, QStringLiteral("取消"), 0, 1000, parent);
    dialog.setObjectName(QString::fromLatin1(kProgressDialogName));
    dialog.setWindowTitle(QStringLiteral("Velmorin"));
    // Not modal: the guard drops input outside the dialog itself.
    dialog.setWindowModality(Qt::NonModal);
    dialog.setMinimumDuration(0);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.setValue(state.Permille());
    guard.SetDialog(&dialog);
    // Cancel hides the dialog; until the command has stopped, the window
    // still takes no input.
    QObject::connect(&dialog, &QProgressDialog::canceled, &loop, [&] {
      state.Cancel();
      loop.quit();
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (state.Cancelled()) return;
      dialog.setValue(state.Permille());
      if (clock.elapsed() >= std::chrono::milliseconds(kRateDelay).count()) {
        const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        dialog.setLabelText(label + QLatin1Char('\n') +
                            ProgressRateText(state.Done(), state.Total(), seconds, unit));
      }
    });
    poll.start(kPollMilliseconds);
    dialog.show();
    dialog.activateWindow();
    while (!finished() && !exiting) {
      if (state.Cancelled()) dialog.hide();
      wait();
    }
    poll.stop();
    guard.SetDialog(nullptr);
  }
  // A cancelled command stops within a wait step of its files or a
  // progress report.
  while (!finished() && !exiting) wait();
  worker.join();
  if (!exiting) guard.Replay();
  if (error) std::rethrow_exception(error);
  return result;
}
