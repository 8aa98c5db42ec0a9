// The language of Qt's own texts.  The program's windows are Chinese; Qt's
// standard dialogs and buttons (file and folder dialogs, message box and
// input dialog buttons) speak the same language once Qt's Simplified
// Chinese catalogue (qt6-translations-l10n) is installed on the
// application.
#pragma once

class QApplication;

namespace vidora {

// Installs Qt's zh_CN catalogue from Qt's translations folder on the
// application (once per application).  False when the catalogue is not
// installed: Qt's texts then stay English.
bool InstallQtChineseTranslations(QApplication& app);

}  // namespace vidora
