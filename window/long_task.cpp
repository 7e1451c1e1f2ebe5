#include "window/long_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <QProgressDialog>
#include <QTimer>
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

}  // namespace

bool RunLongTask(QWidget* parent, const QString& label, const std::function<bool(Progress*)>& command,
                 ProgressUnit unit) {
  TaskState state;
  QElapsedTimer clock;
  clock.start();
  bool result = false;
  std::exception_ptr error;
  QEventLoop loop;

  std::thread worker([&] {
    try {
      result = command(&state);
    } catch (...) {
      error = std::current_exception();
    }
    state.finished.store(true, std::memory_order_release);
    QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
  });

  // First half second: wait, repainting, with no user input taken (input
  // that arrives stays queued for after the command, as with any handler).
  if (!state.finished.load(std::memory_order_acquire)) {
    QTimer::singleShot(kProgressDelay, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }

  if (!state.finished.load(std::memory_order_acquire)) {
    QProgressDialog dialog(label, QStringLiteral("取消"), 0, 1000, parent);
    dialog.setObjectName(QString::fromLatin1(kProgressDialogName));
    dialog.setWindowTitle(QStringLiteral("Velmorin"));
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setMinimumDuration(0);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.setValue(state.Permille());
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
    while (!state.finished.load(std::memory_order_acquire)) {
      loop.exec(state.Cancelled() ? QEventLoop::ExcludeUserInputEvents : QEventLoop::AllEvents);
    }
    poll.stop();
  }
  worker.join();
  if (error) std::rethrow_exception(error);
  return result;
}
