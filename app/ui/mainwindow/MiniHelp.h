// Tfrm_MiniHelp ("帮助"): the help page shipped with the program, shown when
// no web server is configured for help.  Created per use, modal.
#pragma once

#include <QDialog>

class QTextBrowser;

namespace vidora {

inline constexpr int MiniHelpWidth = 602;
inline constexpr int MiniHelpHeight = 378;
// The shipped page (compiled into the program).
inline constexpr const char* ShippedHelpPage = "qrc:/vidora/help/help.html";

class Tfrm_MiniHelp : public QDialog {
  Q_OBJECT

 public:
  explicit Tfrm_MiniHelp(QWidget* parent = nullptr);
  QTextBrowser& Browser() const { return *web_MiniHelp; }

 private:
  QTextBrowser* web_MiniHelp = nullptr;
};

}  // namespace vidora
