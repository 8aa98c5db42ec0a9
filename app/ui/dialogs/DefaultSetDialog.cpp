/*
 * Builds the modal system-options dialog, which has two tabs, and moves a TDefaultSetValues
 * snapshot between its controls and a TUserProfile. Initialise keeps the profile and shows its
 * values, and CurrentValues reads the controls back. OK applies the values through
 * ApplyDefaultSetValues and keeps the dialog open when they are refused. The browse buttons check
 * the chosen folder before showing it, and the reset button resets the profile and shows the
 * result. Until Initialise runs, profile_ is null: OK then just accepts, and reset and
 * ShowProfileValues do nothing.
 */
#include "DefaultSetDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "AppTheme.h"
#include "DialogButtons.h"

namespace vidora {
namespace {

QString Text(const char* text) { return QString::fromUtf8(text); }

// The accessible name of a captioned control: its caption without the
// mnemonic marker and the closing colon.
QString AccessibleNameOf(QString caption) {
  // Every ampersand is dropped, and then one closing full-width colon; for example, "A&b：" becomes
  // "Ab".
  caption.remove(QLatin1Char('&'));
  if (caption.endsWith(QChar(0xFF1A))) caption.chop(1);  // "："
  return caption;
}

// Items are added in array order, so a combo index equals the position in the item table.
template <size_t N>
QComboBox* MakeCombo(QWidget* parent, const char* objectName, const char* caption,
                     const std::array<const char*, N>& items) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(Text(objectName));
  combo->setAccessibleName(AccessibleNameOf(Text(caption)));
  for (const char* item : items) combo->addItem(Text(item));
  combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  return combo;
}

QCheckBox* MakeCheck(QWidget* parent, const char* objectName, const char* caption) {
  auto* check = new QCheckBox(Text(caption), parent);
  check->setObjectName(Text(objectName));
  check->setAccessibleName(Text(caption));
  return check;
}

// The buddy makes the label's mnemonic move focus to the control.
QLabel* MakeLabel(QWidget* parent, const char* caption, QWidget* buddy) {
  auto* label = new QLabel(Text(caption), parent);
  label->setBuddy(buddy);
  return label;
}

}  // namespace

// CustomizeWindowHint with only the title and close hints leaves a title bar with a close button
// and no other frame buttons.
Tfrm_DefaultSet::Tfrm_DefaultSet(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("Tfrm_DefaultSet"));
  setWindowTitle(QStringLiteral("系统选项"));
  setModal(true);

  tab_DefaultSet = new QTabWidget(this);
  tab_DefaultSet->setObjectName(QStringLiteral("tab_DefaultSet"));
  tab_DefaultSet->setAccessibleName(QStringLiteral("系统选项"));
  tab_DefaultSet->addTab(BuildGeneralPage(), QStringLiteral("常规配置"));
  tab_DefaultSet->addTab(BuildOverallPage(), QStringLiteral("综合设置"));

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tab_DefaultSet, 1);
  layout->addLayout(BuildButtons());

  // The values a fresh dialog shows before Initialise.
  ShowValues(TDefaultSetValues{});
  // The specified size was made for a smaller font: grow where the texts
  // need more room, never shrink below it.
  const QSize needed = sizeHint();
  // Each side is taken separately; for example, a hint of 600 x 300 against a specified 500 x 400
  // gives 600 x 400.
  resize(std::max(DefaultSetDialogWidth, needed.width()),
         std::max(DefaultSetDialogHeight, needed.height()));
}

QWidget* Tfrm_DefaultSet::BuildGeneralPage() {
  auto* page = new QWidget(this);
  page->setObjectName(QStringLiteral("tsh_General"));
  auto* layout = new QVBoxLayout(page);
  layout->setSpacing(8);

  // A folder: its caption above a read-only edit with the browse button.
  const auto folderRow = [&](const char* caption, const char* editName, const char* buttonName,
                             QLineEdit*& edit, QToolButton*& button) {
    edit = new QLineEdit(page);
    edit->setObjectName(Text(editName));
    // Read-only, so a folder changes only through the browse dialog, where CheckSettingsFolder
    // vets it.
    edit->setReadOnly(true);
    edit->setAccessibleName(AccessibleNameOf(Text(caption)));
    button = new QToolButton(page);
    button->setObjectName(Text(buttonName));
    button->setText(QStringLiteral("浏览..."));
    button->setAccessibleName(QStringLiteral("选择") + AccessibleNameOf(Text(caption)));
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    layout->addWidget(MakeLabel(page, caption, edit));
    auto* row = new QHBoxLayout;
    row->addWidget(edit, 1);
    row->addWidget(button);
    layout->addLayout(row);
  };
  folderRow("音视频文件存储路径：", "edt_AVOutputPath", "btn_BrowseAVOutputPath",
            edt_AVOutputPath, btn_BrowseAVOutputPath);
  folderRow("截图存储路径：", "edt_PicOutputPath", "btn_BrowsePicOutputPath", edt_PicOutputPath,
            btn_BrowsePicOutputPath);
  connect(btn_BrowseAVOutputPath, &QToolButton::clicked, this,
          &Tfrm_DefaultSet::edt_AVOutputPathButtonClick);
  connect(btn_BrowsePicOutputPath, &QToolButton::clicked, this,
          &Tfrm_DefaultSet::edt_PicOutputPathButtonClick);

  // The snapshot kind: one radio button per kind, five columns.
  cmb_PicOutputFormat = new QGroupBox(QStringLiteral("默认输出快照图片格式"), page);
  cmb_PicOutputFormat->setObjectName(QStringLiteral("cmb_PicOutputFormat"));
  cmb_PicOutputFormat->setAccessibleName(cmb_PicOutputFormat->title());
  picOutputKinds_ = new QButtonGroup(this);
  auto* kinds = new QHBoxLayout(cmb_PicOutputFormat);
  // Each radio's id is its kind index, so checkedId and button map straight to SnapshotKind.
  for (size_t kind = 0; kind < SnapshotKindItems.size(); ++kind) {
    auto* radio = new QRadioButton(Text(SnapshotKindItems[kind]), cmb_PicOutputFormat);
    radio->setObjectName(QStringLiteral("rdb_PicOutputFormat") + Text(SnapshotKindItems[kind]));
    radio->setAccessibleName(radio->text());
    picOutputKinds_->addButton(radio, int(kind));
    kinds->addWidget(radio, 1);
  }
  layout->addSpacing(4);
  layout->addWidget(cmb_PicOutputFormat);

  cmb_ActionAfterConvert =
      MakeCombo(page, "cmb_ActionAfterConvert", "任务完成后执行：", AfterBatchItems);
  auto* action = new QHBoxLayout;
  action->addWidget(MakeLabel(page, "任务完成后执行：", cmb_ActionAfterConvert));
  action->addWidget(cmb_ActionAfterConvert);
  action->addStretch(1);
  layout->addSpacing(4);
  layout->addLayout(action);

  chk_PreviewOnConvert = MakeCheck(page, "chk_PreviewOnConvert", "转换过程中实时预览");
  chk_MinimizeToTray = MakeCheck(page, "chk_MinimizeToTray", "最小化到系统托盘");
  chk_AutoOptimizeOptions = MakeCheck(page, "chk_AutoOptimizeOptions",
                                      "当输出设置高于原始视频参数时，程序自动优化");
  for (QCheckBox* check : {chk_PreviewOnConvert, chk_MinimizeToTray, chk_AutoOptimizeOptions})
    layout->addWidget(check);
  layout->addStretch(1);
  return page;
}

QWidget* Tfrm_DefaultSet::BuildOverallPage() {
  auto* page = new QWidget(this);
  page->setObjectName(QStringLiteral("tsh_Overall"));
  cmb_ThreadPriority =
      MakeCombo(page, "cmb_ThreadPriority", "后台转换优先级：", ThreadPriorityItems);
  cmb_WorkThreadCount =
      MakeCombo(page, "cmb_WorkThreadCount", "同时转换任务数：", ThreadCountItems);
  // Showing as many rows as there are items lets the whole list open without scrolling.
  cmb_WorkThreadCount->setMaxVisibleItems(int(ThreadCountItems.size()));
  // One width for both lists, so they line up under each other.
  const int listWidth =
      std::max(cmb_ThreadPriority->sizeHint().width(), cmb_WorkThreadCount->sizeHint().width());
  cmb_ThreadPriority->setMinimumWidth(listWidth);
  cmb_WorkThreadCount->setMinimumWidth(listWidth);

  auto* hint = new QLabel(QStringLiteral("建议：最多设置成当前计算机CPU的内核数目"), page);
  hint->setObjectName(QStringLiteral("lbl_ThreadCountHint"));
  SetThemeRole(*hint, ThemeRoleHint);

  btn_ResetDefault = new QPushButton(QStringLiteral("重新设置"), page);
  btn_ResetDefault->setObjectName(QStringLiteral("btn_ResetDefault"));
  btn_ResetDefault->setAccessibleName(QStringLiteral("恢复程序所有默认配置"));
  connect(btn_ResetDefault, &QPushButton::clicked, this, &Tfrm_DefaultSet::btn_ResetDefaultClick);

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(12);
  grid->addWidget(MakeLabel(page, "后台转换优先级：", cmb_ThreadPriority), 0, 0);
  grid->addWidget(cmb_ThreadPriority, 0, 1, Qt::AlignLeft);
  grid->addWidget(MakeLabel(page, "同时转换任务数：", cmb_WorkThreadCount), 1, 0);
  grid->addWidget(cmb_WorkThreadCount, 1, 1, Qt::AlignLeft);
  grid->addWidget(hint, 2, 1);
  grid->setColumnStretch(1, 1);

  auto* reset = new QGroupBox(page);
  reset->setObjectName(QStringLiteral("grp_ResetDefault"));
  auto* resetRow = new QHBoxLayout(reset);
  resetRow->addWidget(MakeLabel(reset, "恢复程序所有默认配置：", btn_ResetDefault));
  resetRow->addWidget(btn_ResetDefault);
  resetRow->addStretch(1);

  auto* layout = new QVBoxLayout(page);
  layout->addLayout(grid);
  layout->addSpacing(16);
  layout->addWidget(reset);
  layout->addStretch(1);
  return page;
}

QLayout* Tfrm_DefaultSet::BuildButtons() {
  const TDialogButtons made = MakeDialogButtons(*this);
  btn_OK = made.ok;
  btn_Cancel = made.cancel;
  // Only OK is connected here; it validates before closing, through btn_OKClick.
  connect(btn_OK, &QPushButton::clicked, this, &Tfrm_DefaultSet::btn_OKClick);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btn_OK);
  buttons->addWidget(btn_Cancel);
  return buttons;
}

void Tfrm_DefaultSet::Initialise(TUserProfile& profile) {
  profile_ = &profile;
  // The current combo index is passed through, so the after-batch choice keeps what the dialog
  // already shows.
  ShowValues(DefaultSetValuesOf(profile, AfterBatchChoice()));
}

void Tfrm_DefaultSet::ShowProfileValues(int afterBatchChoice) {
  if (profile_) ShowValues(DefaultSetValuesOf(*profile_, afterBatchChoice));
}

int Tfrm_DefaultSet::AfterBatchChoice() const { return cmb_ActionAfterConvert->currentIndex(); }

void Tfrm_DefaultSet::SetAfterBatchChoice(int choice) {
  // Values outside 0 to AfterBatchChoiceCount - 1 are ignored, so -1, for example, keeps the
  // current choice.
  if (choice >= 0 && choice < AfterBatchChoiceCount) cmb_ActionAfterConvert->setCurrentIndex(choice);
}

TDefaultSetValues Tfrm_DefaultSet::CurrentValues() const {
  TDefaultSetValues values;
  values.OutputFolder = edt_AVOutputPath->text().toStdString();
  values.SnapshotFolder = edt_PicOutputPath->text().toStdString();
  // checkedId gives -1 when no radio is checked.
  values.SnapshotKind = picOutputKinds_->checkedId();
  values.AfterBatchChoice = cmb_ActionAfterConvert->currentIndex();
  values.ThreadPriority = cmb_ThreadPriority->currentIndex();
  values.ThreadCountChoice = cmb_WorkThreadCount->currentIndex();
  values.PreviewOnConvert = chk_PreviewOnConvert->isChecked();
  values.MinimizeToTray = chk_MinimizeToTray->isChecked();
  values.AutoOptimize = chk_AutoOptimizeOptions->isChecked();
  return values;
}

void Tfrm_DefaultSet::ShowValues(const TDefaultSetValues& values) {
  ShowFolder(*edt_AVOutputPath, values.OutputFolder);
  ShowFolder(*edt_PicOutputPath, values.SnapshotFolder);
  // button returns null for an id with no radio, so an unknown kind leaves the current radio
  // checked.
  if (QAbstractButton* kind = picOutputKinds_->button(values.SnapshotKind)) kind->setChecked(true);
  SetAfterBatchChoice(values.AfterBatchChoice);
  // These bounds checks keep a stored value outside the list from changing the current pick.
  if (values.ThreadPriority >= 0 && values.ThreadPriority < cmb_ThreadPriority->count())
    cmb_ThreadPriority->setCurrentIndex(values.ThreadPriority);
  if (values.ThreadCountChoice >= 0 && values.ThreadCountChoice < cmb_WorkThreadCount->count())
    cmb_WorkThreadCount->setCurrentIndex(values.ThreadCountChoice);
  chk_PreviewOnConvert->setChecked(values.PreviewOnConvert);
  chk_MinimizeToTray->setChecked(values.MinimizeToTray);
  chk_AutoOptimizeOptions->setChecked(values.AutoOptimize);
}

void Tfrm_DefaultSet::ShowFolder(QLineEdit& edit, const std::string& folder) {
  edit.setText(QString::fromStdString(folder));
  edit.setToolTip(edit.text());  // the whole path, however narrow the edit
}

void Tfrm_DefaultSet::btn_OKClick() {
  if (profile_) {
    std::string message;
    // On refusal ApplyDefaultSetValues fills message, which becomes the warning text.
    if (!ApplyDefaultSetValues(CurrentValues(), *profile_, message)) {
      ShowWarning(QString::fromStdString(message));
      return;  // the dialog stays open with the user's values
    }
  }
  accept();
}

void Tfrm_DefaultSet::btn_ResetDefaultClick() {
  if (!profile_) return;
  // The reset acts on the profile at once, not on OK, and the controls show the values
  // ResetProfileToDefaults returns before the notice box appears.
  ShowValues(ResetProfileToDefaults(*profile_));
  QMessageBox box(QMessageBox::Question, Text(ResetDoneTitle), Text(ResetDoneMessage),
                  QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("msg_ResetDone"));
  box.exec();
}

void Tfrm_DefaultSet::edt_AVOutputPathButtonClick() {
  BrowseFolder(TSettingsFolder::Output, *edt_AVOutputPath);
}

void Tfrm_DefaultSet::edt_PicOutputPathButtonClick() {
  BrowseFolder(TSettingsFolder::Snapshot, *edt_PicOutputPath);
}

// The dialog starts at the edit's current folder, and CheckSettingsFolder checks the pick for the
// given folder kind; a non-empty result is the warning text.
void Tfrm_DefaultSet::BrowseFolder(TSettingsFolder which, QLineEdit& edit) {
  QFileDialog dialog(this, Text(BrowseFolderDialogTitle), edit.text());
  dialog.setObjectName(QStringLiteral("odg_BrowserOutputPath"));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const std::string folder = dialog.selectedFiles().constFirst().toStdString();
  const std::string problem = CheckSettingsFolder(which, folder);
  if (!problem.empty()) {
    ShowWarning(QString::fromStdString(problem));
    return;  // the edit keeps its folder
  }
  ShowFolder(edit, folder);
}

void Tfrm_DefaultSet::ShowWarning(const QString& text) {
  // The box uses the dialog's own title, so every settings warning appears under that heading.
  QMessageBox box(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("msg_SettingsWarning"));
  box.exec();
}

}  // namespace vidora
