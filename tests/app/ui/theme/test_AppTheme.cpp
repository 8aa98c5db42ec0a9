// The shared theme: the style sheet and its pictures come from the built-in
// resources, the user-interface font holds the Chinese characters, the
// palette is blue on white, roles reach the sheet, and Qt's own buttons
// speak Chinese.
#include "AppTheme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QRawFont>

#include <cstdlib>

#include "AppTranslations.h"
#include "UiTestSupport.h"

namespace vidora {
namespace {

TEST(AppTheme, TheStyleSheetAndItsPicturesAreBuiltIn) {
  const QString sheet = AppStyleSheet();
  EXPECT_TRUE(sheet.contains(QStringLiteral("#1E6FD9")));
  EXPECT_EQ(qApp->styleSheet(), sheet) << "ApplyAppTheme installs it";
  for (const char* picture : {":/vidora/theme/ArrowDown.svg", ":/vidora/theme/ArrowUp.svg"}) {
    const QImage image(QString::fromUtf8(picture));
    EXPECT_FALSE(image.isNull()) << picture << " (needs Qt's SVG image plug-in)";
  }
}

TEST(AppTheme, TheFontDrawsChineseAndLatinText) {
  const QFont font = AppFont();
  EXPECT_EQ(qApp->font().family(), font.family());
  EXPECT_TRUE(QFontDatabase::families().contains(font.family())) << font.family().toStdString();
  const QRawFont raw = QRawFont::fromFont(font, QFontDatabase::SimplifiedChinese);
  ASSERT_TRUE(raw.isValid());
  for (const QString& text : {QStringLiteral("添加DVD转换任务"), QStringLiteral("视频输出码率(kbps)："),
                             QStringLiteral("没有发现DVD标题序列，或者是无效的DVD源！"),
                             QStringLiteral("#0 6.00 [0x80]")})
    for (const QChar c : text) EXPECT_TRUE(raw.supportsCharacter(c)) << text.toStdString();
}

TEST(AppTheme, ThePaletteIsBlueOnWhite) {
  const QPalette palette = qApp->palette();
  EXPECT_EQ(palette.color(QPalette::Base), QColor(Qt::white));
  EXPECT_EQ(palette.color(QPalette::Highlight), QColor(0x1E, 0x6F, 0xD9));
}

TEST(AppTheme, ARoleReachesTheSheet) {
  QPushButton plain(QStringLiteral("取消"));
  QPushButton primary(QStringLiteral("确定"));
  SetThemeRole(primary, ThemeRolePrimary);
  EXPECT_EQ(primary.property(ThemeRoleProperty).toString(), QStringLiteral("primary"));
  plain.resize(80, 30);
  primary.resize(80, 30);
  const QImage plainLook = plain.grab().toImage();
  const QImage primaryLook = primary.grab().toImage();
  // The primary button is filled with the accent blue.
  const QColor fill = primaryLook.pixelColor(40, 15);
  EXPECT_GT(fill.blue(), 150);
  EXPECT_LT(fill.red(), 120);
  EXPECT_NE(plainLook.pixelColor(40, 15), fill);
}

// A disabled button of either role must not look pressable: no accent fill.
TEST(AppTheme, DisabledButtonsLookDisabledWhateverTheirRole) {
  for (const bool primaryRole : {false, true}) {
    QPushButton enabled(QStringLiteral("开始"));
    QPushButton disabled(QStringLiteral("开始"));
    if (primaryRole) {
      SetThemeRole(enabled, ThemeRolePrimary);
      SetThemeRole(disabled, ThemeRolePrimary);
    }
    disabled.setEnabled(false);
    enabled.resize(80, 30);
    disabled.resize(80, 30);
    const QColor on = enabled.grab().toImage().pixelColor(6, 15);  // beside the caption
    const QColor off = disabled.grab().toImage().pixelColor(6, 15);
    SCOPED_TRACE(primaryRole ? "primary" : "plain");
    EXPECT_NE(on, off);
    // Grey: the channels close together, nothing of the accent blue.
    EXPECT_LT(std::abs(off.blue() - off.red()), 40) << off.name().toStdString();
  }
}

TEST(AppTheme, QtsOwnButtonsSpeakChinese) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("错误"), QStringLiteral("文字"),
                  QMessageBox::Ok);
  EXPECT_EQ(box.button(QMessageBox::Ok)->text().remove(QLatin1Char('&')),
            QStringLiteral("确定"));
}

}  // namespace
}  // namespace vidora

VIDORA_QT_TEST_MAIN()
