// The look every window of the program shares: Qt's Fusion style with a
// blue and white palette, one style sheet (AppTheme.qss, compiled in as the
// resource ":/vidora/theme/AppTheme.qss") and a user-interface font that
// holds the Chinese characters the windows show.
//
// ApplyAppTheme is called once on the application before the first window
// is created; windows then need nothing of their own.  Widgets that want an
// accent (the primary button of a dialog, a red hint) set the dynamic
// properties below instead of colours, so the sheet stays the one place
// where colours live.
#pragma once

#include <QFont>
#include <QString>

class QApplication;
class QWidget;

namespace vidora {

// Dynamic properties the style sheet reads.
inline constexpr const char* ThemeRoleProperty = "vidoraRole";
// Values of ThemeRoleProperty.
inline constexpr const char* ThemeRolePrimary = "primary";  // the default action button
inline constexpr const char* ThemeRoleHint = "hint";        // a red advice label

// The style sheet text (empty if the resource is missing from the build).
QString AppStyleSheet();

// The first installed family of a list of Chinese user-interface fonts at
// the platform's default size; the platform's default font when none is
// installed.
QFont AppFont();

// Sets the style, palette, font and style sheet on the application.
void ApplyAppTheme(QApplication& app);

// Marks a widget with a ThemeRoleProperty value and makes the sheet apply it.
void SetThemeRole(QWidget& widget, const char* role);

}  // namespace vidora
