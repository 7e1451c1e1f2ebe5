// The window's texts travel as narrow GBK bytes between the controls and the
// toolkit-free code.
#pragma once

#include <QString>
#include <string>
#include <string_view>

// A control's text as GBK bytes (a character GBK lacks becomes "?").
std::string ToGbk(const QString& text);
// GBK bytes as a control's text.
QString FromGbk(std::string_view bytes);
