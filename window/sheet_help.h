// The short help of the sixth tab, "接图表": what its two sub-pages do and
// how they are used. F1 on the tab and the pages' 说明 buttons show it.
#pragma once

#include <QString>

class QWidget;

// The help's text (rich text).
QString SheetTabHelpText();

// The object name of the help box, by which tests find it.
inline constexpr const char* kSheetHelpName = "SheetHelpBox";

// Shows the help in a box over `parent` and returns when it is closed.
void ShowSheetTabHelp(QWidget* parent);
