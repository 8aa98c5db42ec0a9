/*
 * Builds the help dialog: a MiniHelpWidth by MiniHelpHeight window filled edge to edge by one text
 * browser, which loads ShippedHelpPage when the dialog is constructed.
 */
#include "MiniHelp.h"

#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace vidora {

Tfrm_MiniHelp::Tfrm_MiniHelp(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("Tfrm_MiniHelp"));
  setWindowTitle(QStringLiteral("帮助"));
  resize(MiniHelpWidth, MiniHelpHeight);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  web_MiniHelp = new QTextBrowser(this);
  web_MiniHelp->setObjectName(QStringLiteral("web_MiniHelp"));
  web_MiniHelp->setAccessibleName(QStringLiteral("帮助内容"));
  // Links inside the page move within it; nothing leaves the program.
  web_MiniHelp->setOpenExternalLinks(false);
  web_MiniHelp->setSource(QUrl(QString::fromLatin1(ShippedHelpPage)));
  layout->addWidget(web_MiniHelp);
}

}  // namespace vidora
