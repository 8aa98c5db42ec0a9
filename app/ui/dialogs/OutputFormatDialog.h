// Tfrm_option ("输出格式设置"): the modal dialog in which the user sets the
// parameters of one catalogue format through the settings panel
// (Tfrm_ConvertFormat, filling the top of the window) and may make it the
// default format, the one the main window preselects at the next start.
//
// Created and initialised once at start-up and shown again on demand; the
// panel's and the check box's state stays between showings.  OK
// (bsSkinButton1Click) writes the panel's choices into the selected format
// and saves the catalogue (ApplyOutputFormatChoices, SettingsDialogRules.h);
// when the catalogue cannot be saved, it says so and stays open with
// nothing changed.  Cancel changes nothing.  The caller then applies the
// chosen format (the main window to its selected tasks, the edit window to
// its combos).
//
// The catalogue given to Initialise must outlive the dialog.  Main thread
// only.
#pragma once

#include <QDialog>

#include <string_view>

#include "ConvertFormatPanel.h"

class QCheckBox;
class QPushButton;

namespace vidora {

// The size the dialog starts with (larger when its texts need more room).
inline constexpr int OutputFormatDialogWidth = 598;
inline constexpr int OutputFormatDialogHeight = 461;

class Tfrm_option : public QDialog {
  Q_OBJECT

 public:
  explicit Tfrm_option(QWidget* parent = nullptr);

  // The embedded panel: its icon lists are the ones the main window's and
  // the edit window's format combos borrow.
  Tfrm_ConvertFormat& Panel() { return *frm_ConvertFormat; }
  const Tfrm_ConvertFormat& Panel() const { return *frm_ConvertFormat; }

  // Keeps the catalogue and initialises the panel with it.
  void Initialise(TOutputFormatList& catalogue);
  // Moves the panel's combos to a class id and format name.
  void SelectTaskFormat(int32_t classId, std::string_view formatName);

 private slots:
  void bsSkinButton1Click();

 private:
  TOutputFormatList* catalogue_ = nullptr;
  Tfrm_ConvertFormat* frm_ConvertFormat = nullptr;
  QCheckBox* chk_SetDefaultOutputFormat = nullptr;
  QPushButton* btn_OK = nullptr;
  QPushButton* btn_Cancel = nullptr;
};

}  // namespace vidora
