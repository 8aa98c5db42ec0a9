/*
 * Builds the shared OK and Cancel pair for the program's dialogs. MakeButton creates each button
 * as a child of the dialog, so Qt deletes it with the dialog. MakeDialogButtons makes OK the
 * default, primary-role button and connects only Cancel, to reject.
 */
#include "DialogButtons.h"

#include <QDialog>
#include <QPushButton>

#include "AppTheme.h"

namespace vidora {

namespace {

QPushButton* MakeButton(QDialog& dialog, const QString& caption, const QString& name,
                        const char* objectName) {
  auto* button = new QPushButton(caption, &dialog);
  button->setObjectName(QString::fromLatin1(objectName));
  button->setAccessibleName(name);
  return button;
}

}  // namespace

TDialogButtons MakeDialogButtons(QDialog& dialog) {
  TDialogButtons buttons;
  buttons.ok = MakeButton(dialog, QStringLiteral("确定(&O)"), QStringLiteral("确定"), "btn_OK");
  buttons.ok->setDefault(true);
  SetThemeRole(*buttons.ok, ThemeRolePrimary);
  buttons.cancel =
      MakeButton(dialog, QStringLiteral("取消(&C)"), QStringLiteral("取消"), "btn_Cancel");
  QObject::connect(buttons.cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  return buttons;
}

}  // namespace vidora
