// SIGTERM and SIGINT (logout, kill, Ctrl+C in a terminal) end the program as
// an orderly quit does: a running command is stopped as by Cancel (every
// complete line kept, a layer's temporary files removed) and waited for,
// open dialogs close, and then the program ends by the same signal, so that
// its parent sees the usual status.
//
// The signal handler only writes the signal's number to a pipe (the one
// thing it may do); the window's thread reads it through a socket notifier
// and calls QCoreApplication::exit.
#pragma once

// Installs the handlers and the notifier; call once, after the application
// object is made.
void HandleQuitSignals();

// After the event loop has returned: if one of the signals ended it, ends the
// program by that signal (its default action) and does not return.
void ResendQuitSignal();
