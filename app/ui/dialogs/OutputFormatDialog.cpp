/*
 * Builds the format dialog around the embedded conversion panel and applies the panel's choices on
 * OK. The constructor places the panel above a row holding the default-format check box and the
 * shared buttons. Initialise must run before OK can save anything, because bsSkinButton1Click
 * calls ApplyOutputFormatChoices only when a catalogue has been kept.
 */
#include "OutputFormatDialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "DialogButtons.h"
#include "SettingsDialogRules.h"

namespace vidora {

Tfrm_option::Tfrm_option(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("Tfrm_option"));
  setWindowTitle(QStringLiteral("输出格式设置"));
  setModal(true);

  frm_ConvertFormat = new Tfrm_ConvertFormat(this);
  chk_SetDefaultOutputFormat = new QCheckBox(QStringLiteral("设置为默认输出格式"), this);
  chk_SetDefaultOutputFormat->setObjectName(QStringLiteral("chk_SetDefaultOutputFormat"));
  chk_SetDefaultOutputFormat->setAccessibleName(chk_SetDefaultOutputFormat->text());
  const TDialogButtons made = MakeDialogButtons(*this);
  btn_OK = made.ok;
  btn_Cancel = made.cancel;
  // OK does not accept directly: the handler accepts only after the choices have been applied.
  connect(btn_OK, &QPushButton::clicked, this, &Tfrm_option::bsSkinButton1Click);

  auto* bottom = new QHBoxLayout;
  bottom->addWidget(chk_SetDefaultOutputFormat);
  bottom->addStretch(1);
  bottom->addWidget(btn_OK);
  bottom->addWidget(btn_Cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(frm_ConvertFormat, 1);
  layout->addLayout(bottom);

  // The size hint is read after the layout is filled, so the starting size grows only where the
  // texts need more room, e.g. a hint of 640x400 gives 640x461.
  const QSize needed = sizeHint();
  resize(std::max(OutputFormatDialogWidth, needed.width()),
         std::max(OutputFormatDialogHeight, needed.height()));
}

void Tfrm_option::Initialise(TOutputFormatList& catalogue) {
  catalogue_ = &catalogue;
  frm_ConvertFormat->Initialise(catalogue);
}

void Tfrm_option::SelectTaskFormat(int32_t classId, std::string_view formatName) {
  frm_ConvertFormat->SelectTaskFormat(classId, formatName);
}

void Tfrm_option::bsSkinButton1Click() {
  // Without Initialise, catalogue_ is null and OK just accepts, saving nothing.
  if (catalogue_) {
    std::string message;
    if (!ApplyOutputFormatChoices(*catalogue_, frm_ConvertFormat->Model(),
                                  chk_SetDefaultOutputFormat->isChecked(), message)) {
      QMessageBox box(QMessageBox::Critical, windowTitle(), QString::fromStdString(message),
                      QMessageBox::Ok, this);
      box.setObjectName(QStringLiteral("msg_SaveFormatsFailed"));
      box.exec();
      return;  // nothing changed; the user may try again or cancel
    }
  }
  accept();
}

}  // namespace vidora
