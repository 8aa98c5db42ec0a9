#pragma once

class QDialog;
class QPushButton;

namespace vidora {

struct TDialogButtons {
  QPushButton* ok = nullptr;
  QPushButton* cancel = nullptr;
};

// The OK and Cancel buttons of the program's dialogs, children of `dialog`:
// captions with their accelerators, object names btn_OK and btn_Cancel,
// accessible names, OK the dialog's default button in the theme's primary
// role.  Cancel rejects the dialog; what OK does is the caller's to connect.
TDialogButtons MakeDialogButtons(QDialog& dialog);

}  // namespace vidora
