// The one way an error that escapes a handler reaches the user: a critical
// message box with one OK button, the error's message with "." appended ("。" after
// a message that ends in Chinese) and the application's title as caption. The window stays as the handler left
// it. No exception ever reaches Qt's event loop.
#pragma once

#include <QString>
#include <functional>

class QWidget;

// The application's title from the program file's path: the file name
// without its folder, cut at its first ".", every character after the first
// lower-cased: "/usr/bin/VELMORIN.bin" -> "Velmorin".
QString ApplicationTitleFromPath(const QString& path);
// The running program's title (ApplicationTitleFromPath of its file).
QString ApplicationTitle();

// The object name of the error box, by which tests find it.
inline constexpr const char* kErrorBoxName = "ErrorBox";

// Shows the error box for `message` (without its full stop), modally over
// `parent`, and returns when the user closes it.
void ShowErrorBox(QWidget* parent, const QString& message);

// Runs `body`; an exception that leaves it ends it there and is shown with
// ShowErrorBox. Never throws.
void RunGuarded(QWidget* parent, const std::function<void()>& body) noexcept;
