#include "window/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdlib>

namespace {

int signal_pipe[2] = {-1, -1};
// The signal that ended the event loop, 0 for none (window's thread only).
int received_signal = 0;

constexpr int kQuitSignals[] = {SIGTERM, SIGINT};

extern "C" void OnQuitSignal(int signal_number) {
  const int saved = errno;
  const auto byte = static_cast<unsigned char>(signal_number);
  // Async-signal-safe; a full pipe already holds a signal to act on.
  (void)!::write(signal_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

void HandleQuitSignals() {
  if (signal_pipe[0] >= 0) return;
  if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;  // the signals keep their default action
  auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
    unsigned char byte = 0;
    while (::read(signal_pipe[0], &byte, 1) == 1) {
      if (received_signal == 0) received_signal = byte;
    }
    // The first signal decides the status; every event loop returns.
    if (received_signal != 0) QCoreApplication::exit(128 + received_signal);
  });
  struct sigaction action {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal_number : kQuitSignals) ::sigaction(signal_number, &action, nullptr);
}

void ResendQuitSignal() {
  if (received_signal == 0) return;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(received_signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, received_signal);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(received_signal);
  std::_Exit(128 + received_signal);  // not reached: the default action ends the program
}
