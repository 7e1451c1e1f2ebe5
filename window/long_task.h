// Long file commands off the window's thread. The command runs on a worker
// thread; the window's thread waits for it, repainting but taking no input
// (input to the window meanwhile is dropped, shortcuts too). If the command
// is still running after half a second, a progress dialog with a Cancel
// button shows how far it has come (and, after two seconds, the rate and the
// time left); Cancel, Esc or closing the dialog asks the command to stop (it
// keeps every complete line). The dialog is the one window that takes input
// then. An exception of the command is rethrown on the window's thread, so it
// takes the handlers' one error path. The caller returns only after the
// command has ended.
//
// Closing the window (from its title bar, the window manager or close())
// or quitting the application while a command runs, in its first half
// second or with the dialog showing, cancels the command as Cancel does;
// once it has ended the window closes or the application quits. When the application
// ends outright (QCoreApplication::exit, as on SIGTERM and SIGINT), the
// command is cancelled and waited for, and then the caller returns.
#pragma once

#include <QString>
#include <chrono>
#include <functional>

#include "calculator/progress.h"
#include "window/progress_text.h"

class QWidget;

// How long a command runs before the progress dialog shows.
inline constexpr std::chrono::milliseconds kProgressDelay{500};

// The object name of the progress dialog, by which tests find it.
inline constexpr const char* kProgressDialogName = "ProgressDialog";

// Runs `command` (given a Progress to report to; it returns false when it
// stopped on a cancel) and returns what it returned. `label` is the dialog's
// text and `unit` what the command's progress counts. The command must not
// touch any widget.
bool RunLongTask(QWidget* parent, const QString& label, const std::function<bool(Progress*)>& command,
                 ProgressUnit unit = ProgressUnit::Bytes);
