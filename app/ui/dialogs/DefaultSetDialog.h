// Tfrm_DefaultSet ("系统选项"): the modal dialog of the user's preferences
// kept in the profile, and of the main window's after-batch action.
//
// Two pages: "常规配置" (the output and snapshot folders with their browse
// buttons, the snapshot picture kind, the after-batch action, live preview,
// minimize to tray, auto-optimise) and "综合设置" (conversion thread
// priority, number of simultaneous conversions, resetting every setting).
//
// The dialog is created and initialised once at start-up and shown again on
// demand; its controls keep what the user left in them between showings
// (Cancel included), so a showing does not re-read the profile.  The rules
// (what OK writes, what reset sets, the ranges) are SettingsDialogRules.h;
// the controls hold a TDefaultSetValues.  The profile given to Initialise
// must outlive the dialog.  Main thread only.
#pragma once

#include <QDialog>

#include <array>

#include "SettingsDialogRules.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace vidora {

// The size the dialog starts with (larger when its texts need more room).
inline constexpr int DefaultSetDialogWidth = 476;
inline constexpr int DefaultSetDialogHeight = 444;

// Texts of the dialog.
inline constexpr const char* BrowseFolderDialogTitle = "选择音视频文件存储路径";
inline constexpr const char* ResetDoneTitle = "恢复程序默认配置";
inline constexpr const char* ResetDoneMessage = "恢复完成，需要重启程序才能生效。";

class Tfrm_DefaultSet : public QDialog {
  Q_OBJECT

 public:
  explicit Tfrm_DefaultSet(QWidget* parent = nullptr);

  // Keeps the profile and shows its values; the after-batch choice stays.
  void Initialise(TUserProfile& profile);

  // The position of "任务完成后执行：" (0 无动作 ... 5 待机); a position out of
  // range is ignored.
  int AfterBatchChoice() const;
  void SetAfterBatchChoice(int choice);
  // Shows the profile's values as they are now (the window may have changed
  // the output folder since) with that after-batch choice.
  void ShowProfileValues(int afterBatchChoice);

  // What the controls show, and showing values in them.
  TDefaultSetValues CurrentValues() const;
  void ShowValues(const TDefaultSetValues& values);

 private slots:
  void btn_OKClick();
  void btn_ResetDefaultClick();
  void edt_AVOutputPathButtonClick();
  void edt_PicOutputPathButtonClick();

 private:
  QWidget* BuildGeneralPage();
  QWidget* BuildOverallPage();
  QLayout* BuildButtons();
  // Asks for a folder in odg_BrowserOutputPath, starting at the edit's text;
  // a chosen folder that fits its profile field goes into the edit.
  void BrowseFolder(TSettingsFolder which, QLineEdit& edit);
  void ShowFolder(QLineEdit& edit, const std::string& folder);
  void ShowWarning(const QString& text);

  TUserProfile* profile_ = nullptr;

  QTabWidget* tab_DefaultSet = nullptr;
  QLineEdit* edt_AVOutputPath = nullptr;
  QLineEdit* edt_PicOutputPath = nullptr;
  QToolButton* btn_BrowseAVOutputPath = nullptr;
  QToolButton* btn_BrowsePicOutputPath = nullptr;
  // The radio group of the snapshot kind and its buttons (id = kind).
  QGroupBox* cmb_PicOutputFormat = nullptr;
  QButtonGroup* picOutputKinds_ = nullptr;
  QComboBox* cmb_ActionAfterConvert = nullptr;
  QCheckBox* chk_PreviewOnConvert = nullptr;
  QCheckBox* chk_MinimizeToTray = nullptr;
  QCheckBox* chk_AutoOptimizeOptions = nullptr;
  QComboBox* cmb_ThreadPriority = nullptr;
  QComboBox* cmb_WorkThreadCount = nullptr;
  QPushButton* btn_ResetDefault = nullptr;
  QPushButton* btn_OK = nullptr;
  QPushButton* btn_Cancel = nullptr;
};

}  // namespace vidora
