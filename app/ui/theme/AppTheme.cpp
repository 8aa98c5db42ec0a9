/*
 * Builds the application-wide look from three parts: a blue and white palette, a Chinese-capable
 * font picked from a fixed family list, and the style sheet read from the compiled-in resource.
 * ApplyAppTheme sets the style, palette, font and sheet on the application in that order.
 * SetThemeRole tags one widget for the sheet and re-polishes it so the tag takes effect at once.
 */
#include "AppTheme.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

namespace vidora {
namespace {

// Families that hold every character of the program's Chinese texts, the
// one the build installs (fonts-noto-cjk) first.
const char* const kChineseFamilies[] = {
    "Noto Sans CJK SC", "Noto Sans SC",    "Source Han Sans SC", "Source Han Sans CN",
    "WenQuanYi Micro Hei", "WenQuanYi Zen Hei", "Droid Sans Fallback",
};

QPalette BlueWhitePalette() {
  const QColor text(0x2B, 0x3A, 0x4F);
  const QColor accent(0x1E, 0x6F, 0xD9);
  const QColor ground(0xF7, 0xFA, 0xFF);
  const QColor disabledText(0x9A, 0xA7, 0xB8);
  QPalette palette;
  palette.setColor(QPalette::Window, ground);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::AlternateBase, QColor(0xF4, 0xF8, 0xFE));
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::Button, Qt::white);
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::Highlight, accent);
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::Link, accent);
  palette.setColor(QPalette::ToolTipBase, QColor(0x12, 0x40, 0x8A));
  palette.setColor(QPalette::ToolTipText, Qt::white);
  palette.setColor(QPalette::PlaceholderText, disabledText);
  // setColor without a group sets every group, so this loop runs last to give only the Disabled
  // group its grey text; run earlier, the calls above would overwrite it.
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    palette.setColor(QPalette::Disabled, role, disabledText);
  return palette;
}

}  // namespace

QString AppStyleSheet() {
  QFile file(QStringLiteral(":/vidora/theme/AppTheme.qss"));
  // A resource that cannot be opened gives an empty sheet, so the application runs without a sheet
  // rather than failing.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

QFont AppFont() {
  QFont font = QApplication::font();
  const QStringList installed = QFontDatabase::families();
  // List order decides: the first installed family wins, and the font keeps the platform's default
  // size taken from QApplication::font().
  for (const char* family : kChineseFamilies) {
    if (installed.contains(QString::fromUtf8(family))) {
      font.setFamilies({QString::fromUtf8(family)});
      return font;
    }
  }
  return font;
}

void ApplyAppTheme(QApplication& app) {
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);
  app.setPalette(BlueWhitePalette());
  app.setFont(AppFont());
  app.setStyleSheet(AppStyleSheet());
}

void SetThemeRole(QWidget& widget, const char* role) {
  widget.setProperty(ThemeRoleProperty, QString::fromUtf8(role));
  // A property the sheet selects on takes effect once the style is re-applied.
  widget.style()->unpolish(&widget);
  widget.style()->polish(&widget);
}

}  // namespace vidora
