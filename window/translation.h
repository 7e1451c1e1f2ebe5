// The toolkit's own texts in Chinese: the file dialogs' labels and buttons,
// the question before replacing a file, the context menus of the edits, all
// from Qt's translation of its base module (qtbase_zh_CN.qm, from the Debian
// package qt6-translations-l10n). The window's own texts are Chinese already
// and are not translated.
#pragma once

class QCoreApplication;

// Installs the Chinese translation of Qt's own texts into `application`,
// whatever the system's language; the application keeps it until it ends.
// Looks in Qt's translations folder first, then beside the program (for a
// copied installation). Returns false, leaving the toolkit's English texts,
// when no translation file is found.
bool InstallChineseTranslation(QCoreApplication& application);
