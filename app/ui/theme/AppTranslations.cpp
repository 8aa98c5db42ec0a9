#include "AppTranslations.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace vidora {

bool InstallQtChineseTranslations(QApplication& app) {
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(QStringLiteral("qtbase_zh_CN"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return false;
  // The application owns it from here, so it lives as long as the texts it serves.
  translator->setParent(&app);
  return QApplication::installTranslator(translator.release());
}

}  // namespace vidora
