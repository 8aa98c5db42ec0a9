// Tfrm_main: state, start-up and shut-down, the selection handler, the format
// combos, the output folder, the dialogs, help, the tray and closing.
#include "MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <exception>
#include <set>

#include "AddDVDRipper.h"
#include "AppTheme.h"
#include "CatalogueIcons.h"
#include "ConvertFormatPanel.h"
#include "DVDPluginController.h"
#include "EngineSession.h"
#include "MediaDecoder.h"
#include "MiniHelp.h"
#include "OutputFormatList.h"
#include "ResourcePaths.h"
#include "ScriptWriter.h"
#include "TaskPreparation.h"
#include "SplashWindow.h"
#include "TaskEngine.h"
#include "TaskListView.h"
#include "TaskManager.h"
#include "TaskPicture.h"
#include "UserProfile.h"

namespace vidora {
namespace {

// The length is passed explicitly, so views that are not null-terminated convert correctly.
QString FromUtf8(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Messages go only to stderr, with the program's prefix, and are never shown in the window.
void LogLine(const std::string& text) { std::fprintf(stderr, "Vidora: %s\n", text.c_str()); }

}  // namespace

// --- Creation (start-up step 4) --------------------------------------------------

Tfrm_main::Tfrm_main(TMainWindowSetup setup, QWidget* parent)
    : QMainWindow(parent), setup_(std::move(setup)) {
  setObjectName(QStringLiteral("Tfrm_main"));
  // Every URL this window opens goes through setup_.OpenUrl: folders, help, the home page and
  // download links. The default hands them to the desktop services.
  if (!setup_.OpenUrl) setup_.OpenUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };

  const std::string profiles = setup_.Folders.ProfilesFolder();
  // Each object here is built on the ones before it. The task engine wraps the session, the task
  // manager uses the task engine, and the profile uses the tasks and the catalogue. The order
  // cannot be swapped.
  engine_ = std::make_unique<TEngineSession>(TEngineBuild::Gui);
  taskEngine_ = std::make_unique<TSessionTaskEngine>(*engine_);
  catalogue_ = std::make_unique<TOutputFormatList>(profiles);
  tasks_ = std::make_unique<TTaskManager>(*taskEngine_);
  // A failed task submission is handed to OnSubmitError, and its result goes back to the task
  // manager.
  tasks_->SetOnSubmitError([this](TTaskRecord& task, int32_t code) { return OnSubmitError(task, code); });
  tasks_->SetPictureLoader(LoadTaskWatermark);
  profile_ = std::make_unique<TUserProfile>(profiles, setup_.DocumentsFolder, *tasks_, *catalogue_);

  // The actions exist before the menus and the layout that use them. ConnectCommands runs once the
  // widgets exist.
  BuildActions();
  BuildMenus();
  BuildLayout();
  ConnectCommands();
  // The lookup checks tasks_, because the rows can outlive the task manager. Shutdown clears this
  // lookup before it resets tasks_.
  lsv_TaskList->SetTaskLookup(
      [this](int32_t taskId) -> const TTaskRecord* { return tasks_ ? tasks_->FindTask(taskId) : nullptr; });
  // The window's client area (below the menu bar) starts at 830 x 478.
  resize(MainWindowWidth, MainWindowHeight + menuBar()->sizeHint().height());
  setAcceptDrops(true);

  lsv_TaskList->ClearRows();
  SetAfterBatchAction(AfterBatchOpenOutputFolder);
  // Problems in the profile are only logged, and start-up goes on.
  const TProfileReport report = profile_->Open();
  for (const std::string& problem : report.Problems) LogLine("profile: " + problem);
  // A catalogue naming no known series (damaged, or from another product)
  // still starts this product's window.
  series_ = FindSeries(catalogue_->SeriesName());
  if (!series_) series_ = &ProductSeries();
  setWindowTitle(FromUtf8(series_->Caption));
  // These starting masks are replaced in InitialiseWindow, after the pictures, dialogs and
  // libraries are ready.
  ApplyActionMask(0);
  ApplyPreviewMask(0);
}

// Shutdown returns at once if it has already run, so closing first and destroying later is fine.
Tfrm_main::~Tfrm_main() { Shutdown(); }

// --- Splash step one ----------------------------------------------------------------

bool Tfrm_main::SplashStepOne() {
  // Only an exception makes this step fail. A package that cannot be opened is logged and start-up
  // goes on. The DVD objects are built in order: the window on the title source, then the commands
  // on that window and this one.
  try {
    const TMainWindowParts& parts = setup_.Parts;
    if (parts.MakeOutputFormatDialog) optionDialog_ = parts.MakeOutputFormatDialog(this);
    if (parts.MakeSettingsDialog) settingsDialog_ = parts.MakeSettingsDialog(this);
    dvdController_ = std::make_unique<TDVDPluginController>();
    dvdSource_ = std::make_unique<TSessionDVDTitleSource>(*engine_);
    dvdWindow_ = std::make_unique<Tfrm_AddDVDRipper>(*dvdSource_, this);
    dvdCommands_ = std::make_unique<TDVDTaskCommands>(*dvdWindow_, *this, this);
    QElapsedTimer clock;
    clock.start();
    package_ = std::make_unique<TCompressRes>();
    std::string error;
    // A package that cannot be read is empty: the pictures' own messages
    // then say what is missing.
    if (!package_->Open(setup_.Folders.PackagePath, &error)) LogLine(error);
    // The time spent opening the package is added to the resource part of the start-up split.
    startupSplit_.Resources += clock.elapsed();
    return true;
  } catch (const std::exception& error) {
    LogLine(std::string("start-up: ") + error.what());
    return false;
  }
}

// --- Splash step two: the window's initialisation ----------------------------------

bool Tfrm_main::SplashStepTwo() {
  try {
    return InitialiseWindow();
  } catch (const std::exception& error) {
    LogLine(std::string("start-up: ") + error.what());
    return false;
  }
}

bool Tfrm_main::InitialiseWindow() {
  // The package comes from SplashStepOne, so that step must have run first.
  if (!package_) return false;
  setAcceptDrops(true);
  QElapsedTimer clock;
  clock.start();
  // The catalogue icons are loaded from the package before LoadPictures reads the rest of it.
  if (optionDialog_) optionDialog_->LoadCatalogueIcons(*catalogue_, *package_);
  if (!LoadPictures()) return false;
  // restart() returns the elapsed time and starts a new count, so icons and pictures count as
  // resources.
  startupSplit_.Resources += clock.restart();
  if (!InitialiseDialogs()) return false;
  // The dialogs' initialisation falls outside both splits: this restart discards its time.
  clock.restart();
  if (!CreatePlayer()) return false;
  if (!CreateDecoder()) return false;
  startupSplit_.Libraries += clock.elapsed();
  MakeFolders();

  // One black frame of preview size stands for "nothing playing" whenever ShowIdleFrame runs.
  idleFrame_ = QImage(PreviewPictureWidth, PreviewPictureHeight, QImage::Format_RGB32);
  idleFrame_.fill(Qt::black);
  ShowIdleFrame();

  // Missing class icons are reported, but start-up goes on.
  if (!optionDialog_ || optionDialog_->ClassIcons().isEmpty()) ShowError(FromUtf8(NoClassIconsMessage));
  FillClassCombo();
  tasks_->RefreshRows(*lsv_TaskList, false);
  ApplyActionMask(tasks_->Count() == 0 ? EmptyListMask : NonEmptyListMask);
  ApplyPreviewMask(PreviewMaskIdle);
  SetTrayBehaviour(profile_->MinimizeToTray());
  ShowOutputFolder();
  RemoveStaleParts();

  previewOnConvert_ = profile_->PreviewOnConvert();
  clock.restart();
  // A failed engine is logged, and the rest of the window is still set up. The null check covers a
  // LastError that returns nothing.
  const bool engineReady = engine_->InitFFMPEG(setup_.Folders.LibraryFolder);
  if (!engineReady) LogLine(std::string("engine: ") + (engine_->LastError() ? engine_->LastError() : ""));
  // Worker threads of the engine and the player wake the window through the
  // engine's main-thread queue.
  engine_->SetWakeUpCallback([this] { WakeUp(); });
  // The DVD title window reads titles through the engine session, which
  // exists from InitFFMPEG on: its menu entries come after it.
  if (engineReady) AddDVDEntries();
  startupSplit_.Libraries += clock.elapsed();

  // The tasks of a run that did not close its window (a crash, a kill, a
  // log-out) are back, an unfinished one waiting; a closed window left none.
  ShowIntro(tasks_->Count() == 0);
  // Running the selection handler as if the list were clicked sets the preview and both masks from
  // the rows actually loaded.
  lsv_TaskListClick();
  // The package is needed only during start-up. The pictures taken from it are already held as
  // QImage and QPixmap copies.
  package_.reset();
  // The window is fully set up even when the engine failed. Returning that result is what makes
  // step two fail.
  return engineReady;
}

bool Tfrm_main::LoadPictures() {
  QImage intro;
  // The intro picture is required. The missing case and the unreadable case each get their own
  // message.
  switch (LoadPackagePicture(*package_, series_->IntroPicture, intro)) {
    case TPictureResult::Missing: ShowError(FromUtf8(IntroMissingMessage)); return false;
    case TPictureResult::Unreadable: ShowError(FromUtf8(IntroUnreadableMessage)); return false;
    case TPictureResult::Loaded: break;
  }
  introPicture_ = intro;
  Img_Intro->setPixmap(QPixmap::fromImage(intro));

  // The status pictures by TaskStatus, then the menu pictures; n counts the
  // pictures loaded before the failing one.
  std::vector<std::string> paths;
  // With TaskStatus::Failed at value F, paths 0 to F are status pictures and path F+1 is the first
  // menu icon. The number in the error message is this combined index.
  for (uint8_t status = 0; status <= uint8_t(TaskStatus::Failed); ++status)
    paths.push_back(StatusIconPath(status));
  for (std::string_view name : MenuIconNames) paths.push_back(ListAndMenuIconPath(name));
  QList<QPixmap> status;
  menuIcons_.clear();
  for (size_t n = 0; n < paths.size(); ++n) {
    QImage picture;
    const TPictureResult result = LoadPackagePicture(*package_, paths[n], picture);
    if (result != TPictureResult::Loaded) {
      const QString kind = result == TPictureResult::Missing ? QStringLiteral("查找失败!")
                                                             : QStringLiteral("获取失败!");
      ShowError(QStringLiteral("主资源文件(st-%1)").arg(n) + kind);
      return false;
    }
    if (n <= size_t(TaskStatus::Failed))
      status.append(QPixmap::fromImage(picture));
    else
      menuIcons_.append(QPixmap::fromImage(picture));
  }
  lsv_TaskList->SetStatusIcons(status);
  // QList::value returns an empty pixmap for an index out of range, so a short list cannot fail
  // here.
  act_AddFiles->setIcon(QIcon(menuIcons_.value(0)));

  QIcon windowIcon;
  // The application icon sizes are optional. Failures are skipped, and the window icon is set only
  // if at least one loaded.
  for (const int size : AppIconSizes) {
    QImage picture;
    if (LoadPackagePicture(*package_, AppIconPath(size), picture) == TPictureResult::Loaded)
      windowIcon.addPixmap(QPixmap::fromImage(picture));
  }
  if (!windowIcon.isNull()) setWindowIcon(windowIcon);
  return true;
}

bool Tfrm_main::InitialiseDialogs() {
  // Each dialog has its own try, so the message names the one that threw. A dialog the factory did
  // not make is skipped.
  try {
    if (optionDialog_) optionDialog_->Initialise(*catalogue_);
  } catch (const std::exception&) {
    ShowError(FromUtf8(OutputFormatDialogFailedMessage));
    return false;
  }
  try {
    if (settingsDialog_) settingsDialog_->Initialise(*profile_);
  } catch (const std::exception&) {
    ShowError(FromUtf8(SettingsDialogFailedMessage));
    return false;
  }
  return true;
}

void Tfrm_main::AddDVDEntries() {
  // The DVD entries appear only when the plugin starts. The same entries go into both menus, each
  // call passing 2 as its position argument.
  if (!dvdWindow_->InitDVDPlugin(setup_.Folders.PluginFolder)) return;
  TDVDTaskCommands* commands = dvdCommands_.get();
  for (QMenu* menu : {pom_AddFiles, mnu_File}) {
    dvdController_->AddDVDMenuItems(
        *menu, 2, [commands] { commands->act_AddDVDFileExecute(); },
        [commands] { commands->act_AddDVDFolderExecute(); },
        [commands](const QString& root) { commands->act_AddDVDDiscExecute(root); });
    const QList<QAction*> entries = menu->actions();
    // Actions 3 and 4 of each menu get menu icons 1 and 2, but only when the menu holds more than
    // four actions.
    if (entries.size() > 4) {
      entries[3]->setIcon(QIcon(menuIcons_.value(1)));
      entries[4]->setIcon(QIcon(menuIcons_.value(2)));
    }
  }
}

bool Tfrm_main::CreatePlayer() {
  // A missing factory, or a factory that returns null, leaves the window without a preview player.
  // That is not a start-up failure.
  if (!setup_.Parts.MakePreviewPlayer) return true;
  try {
    player_ = setup_.Parts.MakePreviewPlayer(pnl_Preview);
    if (!player_) return true;
    if (QWidget* view = player_->View()) {
      pnl_Preview->addWidget(view);
      view->setAccessibleName(QStringLiteral("预览画面"));
    }
    if (!player_->LoadLibraries(setup_.Folders.LibraryFolder)) {
      LogLine("player: " + player_->LastErrMsg());
      ShowError(FromUtf8(PlayerLibrariesFailedMessage));
      return false;
    }
  } catch (const std::exception&) {
    ShowError(FromUtf8(PlayerFailedMessage));
    return false;
  }
  // The callbacks are set only after the libraries load. When playback reaches the end, the
  // preview is stopped as if the user had pressed stop.
  player_->OnPosition = [this](int64_t position) { PlayerPosition(position); };
  player_->OnEnd = [this] { act_StopPreviewExecute(); };
  return true;
}

bool Tfrm_main::CreateDecoder() {
  try {
    // Unlike the player, the decoder is required: any failure here stops start-up.
    decoder_ = std::make_unique<TMediaDecoder>();
    if (!decoder_->LoadLibraries(setup_.Folders.LibraryFolder)) {
      LogLine("decoder: " + decoder_->LastErrMsg());
      ShowError(FromUtf8(DecoderLibrariesFailedMessage));
      return false;
    }
  } catch (const std::exception&) {
    ShowError(FromUtf8(DecoderFailedMessage));
    return false;
  }
  return true;
}

void Tfrm_main::MakeFolders() {
  // mkpath also creates missing parent folders, and it succeeds when the folder already exists.
  QDir().mkpath(QString::fromStdString(setup_.Folders.TempFolder()));
  QDir().mkpath(QString::fromStdString(ScratchFolder()));
}

void Tfrm_main::RemoveStaleParts() {
  // The hidden parts a killed run left in the folders this window writes to.
  std::set<std::string> folders = {profile_->OutputFolder()};
  for (size_t i = 0; i < tasks_->Count(); ++i) folders.insert(GetText(tasks_->Task(i).OutputFolder));
  for (const std::string& folder : folders)
    if (!folder.empty()) RemoveStaleOutputParts(folder);
}

void Tfrm_main::ShowOutputFolder() {
  std::string folder = profile_->OutputFolder();
  // When the profile's folder is empty or is not a directory, a folder under the documents folder
  // is made. It is stored in the profile and saved, so the next start uses it.
  if (folder.empty() || !QFileInfo(QString::fromStdString(folder)).isDir()) {
    folder = JoinPath(setup_.DocumentsFolder + "/", "视频输出文件/");
    QDir().mkpath(QString::fromStdString(folder));
    profile_->SetOutputFolder(folder);
    SaveProfile();
  }
  edt_OutputPath->setText(QString::fromStdString(folder));
}

// --- Shut-down ----------------------------------------------------------------------

void Tfrm_main::Shutdown() {
  // shutDown_ makes the whole sequence run only once. After it, closeEvent accepts every close
  // without asking.
  if (shutDown_) return;
  shutDown_ = true;
  // The engine's task stops before the DVD objects and the dialogs go. The player stops before it
  // is reset. FinalizeFFMPEG runs only after the player, preparer and decoder are gone.
  Tmr_Play->stop();
  updateCheck_.reset();
  if (engine_) engine_->StopTask();
  dvdCommands_.reset();
  dvdWindow_.reset();
  dvdController_.reset();
  dvdSource_.reset();
  settingsDialog_.reset();
  optionDialog_.reset();
  // The rows stop looking tasks up before the tasks go.
  currentTask_ = nullptr;
  lsv_TaskList->SetTaskLookup({});
  lsv_TaskList->ClearRows();
  if (tasks_) tasks_->ClearTasks();
  tasks_.reset();
  if (catalogue_) catalogue_->Clear();
  catalogue_.reset();
  profile_.reset();
  idleFrame_ = QImage();
  if (player_) player_->Stop(false);
  player_.reset();
  preparer_.reset();
  decoder_.reset();
  if (engine_) engine_->FinalizeFFMPEG();
  taskEngine_.reset();
  package_.reset();
}

// --- Selection handler ------------------------------------------------------------------

std::vector<TSelectionRow> Tfrm_main::SelectionRows() const {
  // There is one entry per list row. HasTask is false when the row's id no longer finds a task.
  std::vector<TSelectionRow> rows;
  rows.reserve(size_t(lsv_TaskList->RowCount()));
  for (int row = 0; row < lsv_TaskList->RowCount(); ++row) {
    TSelectionRow entry;
    entry.Selected = lsv_TaskList->IsRowSelected(row);
    const std::optional<int32_t> taskId = lsv_TaskList->RowTask(row);
    const TTaskRecord* task = taskId && tasks_ ? tasks_->FindTask(*taskId) : nullptr;
    entry.HasTask = task != nullptr;
    if (task) {
      entry.Status = task->Status;
      entry.Kind = task->TaskKind;
      entry.Progress = task->Progress;
    }
    rows.push_back(entry);
  }
  return rows;
}

TTaskRecord* Tfrm_main::FirstSelectedTask() const {
  // Only the first selected row counts. If its task is gone, the result is null, and later
  // selected rows are not tried.
  for (int row = 0; row < lsv_TaskList->RowCount(); ++row) {
    if (!lsv_TaskList->IsRowSelected(row)) continue;
    const std::optional<int32_t> taskId = lsv_TaskList->RowTask(row);
    return taskId && tasks_ ? tasks_->FindTask(*taskId) : nullptr;
  }
  return nullptr;
}

void Tfrm_main::lsv_TaskListClick() {
  // DecideSelection makes every choice from the rows and the idle state; this handler only applies
  // what it decides.
  selectionPending_ = false;
  if (!tasks_) return;
  const TSelectionDecision decision = DecideSelection(SelectionRows(), tasks_->IsIdle());

  // currentTask_ is cleared first, so it stays null unless the decision names a row whose task
  // still exists.
  currentTask_ = nullptr;
  ShowIntro(decision.ListEmpty);
  if (decision.Preview == TPreviewStep::ShowIdleStopped) {
    StopPlayerQuietly(true);
    pnl_Preview->update();
    SetPreviewCaption(FromUtf8(PreviewCaption));
  }
  if (decision.CurrentRow >= 0) {
    const std::optional<int32_t> taskId = lsv_TaskList->RowTask(decision.CurrentRow);
    currentTask_ = taskId ? tasks_->FindTask(*taskId) : nullptr;
    // The combos follow the current task without applying anything to the tasks.
    if (currentTask_) MoveCombosToTask(*currentTask_);
  }
  if (decision.ResetPauseCaption) btn_PauseResume->setText(QStringLiteral("暂停"));

  switch (decision.Preview) {
    case TPreviewStep::OpenPreview: OpenPreview(); break;
    case TPreviewStep::ShowProgress:
      ShowIdleFrame();
      SetPreviewTrack(decision.TrackPosition);
      break;
    case TPreviewStep::ShowIdle:
    case TPreviewStep::ShowIdleStopped:
      ShowIdleFrame();
      SetPreviewTrack(stb_PreviewDuration->minimum());
      break;
    case TPreviewStep::Keep: break;
  }
  ApplyActionMask(decision.ActionMask);
  // Renaming also needs the decision to allow subtitles. This line overrides the enabled state
  // ApplyActionMask just set.
  act_zm->setEnabled(HasBit(decision.ActionMask, abRename) && decision.SubtitleAllowed);
  // When the decision carries no preview mask, the current one stays.
  if (decision.PreviewMask) ApplyPreviewMask(*decision.PreviewMask);
}

void Tfrm_main::ApplyActionMask(uint32_t mask) {
  // The raw mask is stored. EffectiveActionMask narrows it by whether the task manager is idle,
  // and with no manager the window counts as idle.
  actionMask_ = mask;
  const uint32_t effective = EffectiveActionMask(mask, !tasks_ || tasks_->IsIdle());
  const std::pair<TActionBit, QAction*> commands[] = {
      {abAddFiles, act_AddFiles},           {abAddFolderFiles, act_AddFolderFiles},
      {abAddSubFolderFiles, act_AddSubFolderFiles}, {abExit, act_Exit},
      {abEditVideo, act_EditVideo},         {abConfig, act_Config},
      {abRemoveJob, act_RemoveJob},         {abRemoveAllJobs, act_RemoveAllJobs},
      {abMoveUp, act_moveup},               {abMoveDown, act_movedown},
      {abRename, act_rename},               {abStartJob, act_StartJob},
      {abStopJob, act_StopJob},             {abPauseJob, act_PauseJob},
      {abSetNoneAction, act_SetNoneAction}, {abSetOpenFolder, act_SetOpenFolder},
      {abSetExitApp, act_SetExitApp},       {abSetShutdown, act_SetShutdown},
      {abSetSleep, act_SetSleep},           {abSetHold, act_SetHold},
      {abHelp, act_Help},                   {abCheckUpdate, act_CheckUpdate},
      {abHomePage, act_HomePage},           {abAbout, act_About},
      {abOptions, act_Options},             {abOpenOutputFolder, act_OpenOutputFolder},
  };
  for (const auto& [bit, action] : commands) action->setEnabled(HasBit(effective, bit));
  act_zm->setEnabled(HasBit(effective, abRename));
  const bool join = HasBit(effective, abCombineVideo);
  chk_CombineVideo->setEnabled(join);
  btn_CombineVideo->setEnabled(join);
  // When joining is not allowed, the tick is also cleared, so a disabled box never stays ticked.
  if (!join) chk_CombineVideo->setChecked(false);
}

void Tfrm_main::ApplyPreviewMask(uint8_t mask) {
  previewMask_ = mask;
  act_PlayPreview->setEnabled(HasBit(mask, pbPlay));
  act_PausePreview->setEnabled(HasBit(mask, pbPause));
  act_StopPreview->setEnabled(HasBit(mask, pbStop));
  act_OpenVideoShotFolder->setEnabled(HasBit(mask, pbOpenShotFolder));
  act_TakeVideoShot->setEnabled(HasBit(mask, pbTakeShot));
  stb_PreviewDuration->setEnabled(HasBit(mask, pbTrackBar));
}

void Tfrm_main::ShowIntro(bool intro) {
  // One stacked widget holds both the intro picture and the task list.
  stk_TaskArea->setCurrentWidget(intro ? pnl_AdPicture : pnl_JobListView);
}

bool Tfrm_main::IntroShown() const { return stk_TaskArea->currentWidget() == pnl_AdPicture; }

// --- Format combos ---------------------------------------------------------------------

void Tfrm_main::FillClassCombo() {
  const int classIcons = optionDialog_ ? int(optionDialog_->ClassIcons().size()) : 0;
  catalogue_->FillClassItems(classItems_, classIcons);
  // A remembered class index below 0 falls back to the first class. A class with no row leaves the
  // format list empty.
  classItems_.Selected = catalogue_->RememberedClassIndex();
  if (classItems_.Selected < 0 && !classItems_.Items.empty()) classItems_.Selected = 0;
  const TFormatRow* selected = classItems_.SelectedRow();
  if (selected) {
    const int formatIcons = optionDialog_ ? int(optionDialog_->FormatIcons().size()) : 0;
    catalogue_->FillFormatItems(selected->Record.ClassId, formatItems_, formatIcons);
    formatItems_.Selected = catalogue_->RememberedFormatIndex();
  } else {
    formatItems_.Clear();
  }
  ShowFormatCombos();
}

void Tfrm_main::ShowFormatCombos() {
  // The static empty list gives FillIconCombo a valid reference when there is no option dialog.
  static const QList<QImage> kNone;
  FillIconCombo(*cmb_FormatClass, classItems_, optionDialog_ ? optionDialog_->ClassIcons() : kNone);
  FillIconCombo(*cmb_FormatInfo, formatItems_, optionDialog_ ? optionDialog_->FormatIcons() : kNone);
}

void Tfrm_main::cmb_FormatClassChange(int index) {
  if (!catalogue_) return;
  classItems_.Selected = index;
  const TFormatRow* row = classItems_.SelectedRow();
  if (!row) return;
  const int formatIcons = optionDialog_ ? int(optionDialog_->FormatIcons().size()) : 0;
  catalogue_->FillFormatItems(row->Record.ClassId, formatItems_, formatIcons);
  // A class always comes with one of its formats: the one last used in it,
  // else the default when it is in this class, else the first.
  std::vector<std::string> names;
  for (const TComboItem& item : formatItems_.Items) names.push_back(item.Text);
  const auto last = lastFormatOfClass_.find(row->Record.ClassId);
  formatItems_.Selected = ChooseFormatIndex(names, last == lastFormatOfClass_.end() ? "" : last->second,
                                            catalogue_->RememberedFormatIndex());
  ShowFormatCombos();
  // What the combos show is what the tasks get.
  if (formatItems_.SelectedRow()) cmb_FormatInfoChange(formatItems_.Selected);
}

void Tfrm_main::cmb_FormatInfoChange(int index) {
  // Each format choice is remembered for its class. It is then applied to the selected tasks, or
  // to every task when the apply-to-all box is ticked, and the profile is saved.
  if (!tasks_) return;
  formatItems_.Selected = index;
  const TFormatRow* row = formatItems_.SelectedRow();
  if (!row) return;
  lastFormatOfClass_[row->Record.ClassId] = row->Name();
  tasks_->ApplyFormat(*lsv_TaskList, *row, cbx_ApplyToAll->isChecked());
  tasks_->RefreshRows(*lsv_TaskList, false);
  SaveProfile();
}

void Tfrm_main::MoveCombosToTask(const TTaskRecord& task) {
  const int formatIcons = optionDialog_ ? int(optionDialog_->FormatIcons().size()) : 0;
  // This only moves the combos to a task's format; unlike cmb_FormatInfoChange, it changes no
  // task.
  catalogue_->SelectTaskFormat(classItems_, formatItems_, GetText(task.FormatName), task.FormatClassId,
                               formatIcons);
  ShowFormatCombos();
}

const TFormatRow* Tfrm_main::SelectedFormat() const { return formatItems_.SelectedRow(); }

const TFormatRow* Tfrm_main::SelectedFormatOrSay(const QString& action) {
  if (const TFormatRow* format = SelectedFormat()) return format;
  // The message names the action that was refused, and the caller gets null.
  QMessageBox box(QMessageBox::Warning, QStringLiteral("提示"),
                  QStringLiteral("没有选择输出格式，无法") + action + QStringLiteral("。\n请先在“输出格式”中选择一种格式。"),
                  QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("msg_NoFormat"));
  box.exec();
  return nullptr;
}

// --- Profile values (IDVDTaskHost) -------------------------------------------------------

std::string Tfrm_main::OutputFolder() const { return profile_ ? profile_->OutputFolder() : std::string(); }
// Without a profile, these give an empty folder and false.
std::string Tfrm_main::LastUsedFolder() const { return profile_ ? profile_->LastFolder() : std::string(); }
bool Tfrm_main::AutoOptimise() const { return profile_ && profile_->AutoOptimize(); }

void Tfrm_main::SaveProfile() {
  // A failed save is only logged.
  if (profile_ && !profile_->Save()) LogLine("profile not saved: " + profile_->LastError());
}

// --- Output folder ----------------------------------------------------------------------------

void Tfrm_main::edt_OutputPathButtonClick() {
  if (!profile_) return;
  const QString current = edt_OutputPath->text();
  // The dialog starts at the field's folder unless its path part is empty. The trailing slash
  // added below keeps the folder in the form this window stores.
  QFileDialog dialog(this, QStringLiteral("选择输出主目录"),
                     QFileInfo(current).path().isEmpty() ? QString() : current);
  dialog.setObjectName(QStringLiteral("odg_BrowserOutputPath"));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  QString folder = dialog.selectedFiles().constFirst();
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  ChangeOutputFolder(folder.toStdString());
}

void Tfrm_main::ChangeOutputFolder(const std::string& folder) {
  if (!profile_ || !tasks_) return;
  // The profile, the field and the waiting tasks all take the new folder. The rows are redrawn
  // only when MoveToFolder reports at least one moved task.
  profile_->SetOutputFolder(folder);
  edt_OutputPath->setText(QString::fromStdString(folder));
  // The tasks still to convert go where the window says they go.
  if (tasks_->MoveToFolder(folder) > 0) tasks_->RefreshRows(*lsv_TaskList, false);
  SaveProfile();
}

void Tfrm_main::act_OpenOutputFolderExecute() {
  if (!profile_) return;
  // The field is reset to the profile's folder before the folder is opened.
  edt_OutputPath->setText(QString::fromStdString(profile_->OutputFolder()));
  // The selected task's folder (a finished task's file is there), else the
  // folder new outputs go to.
  const TTaskRecord* task = FirstSelectedTask();
  const std::string taskFolder = task ? GetText(task->OutputFolder) : std::string();
  OpenFolder(taskFolder.empty() ? profile_->OutputFolder() : taskFolder);
}

void Tfrm_main::OpenFolder(const std::string& folder) {
  // The folder is created first, so the desktop has something to open.
  QDir().mkpath(QString::fromStdString(folder));
  setup_.OpenUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
}

// --- Dialogs ---------------------------------------------------------------------------------

void Tfrm_main::SetAfterBatchAction(int action) {
  afterBatchAction_ = action;
  // The action is mapped to its menu choice, so the matching menu item shows as ticked.
  afterBatchActions_[AfterBatchChoiceOfAction(action)]->setChecked(true);
}

void Tfrm_main::act_ConfigExecute() {
  if (!settingsDialog_ || !profile_) return;
  // The old folder is kept to tell whether the dialog changed it. Cancel leaves everything as it
  // was.
  const std::string folder = profile_->OutputFolder();
  if (!settingsDialog_->Execute(AfterBatchChoiceOfAction(afterBatchAction_))) return;
  // The dialog writes the profile; a new folder moves the waiting tasks as
  // the folder field does.
  if (profile_->OutputFolder() != folder) ChangeOutputFolder(profile_->OutputFolder());
  edt_OutputPath->setText(QString::fromStdString(profile_->OutputFolder()));
  SetTrayBehaviour(profile_->MinimizeToTray());
  SetAfterBatchAction(AfterBatchActionOfChoice(settingsDialog_->AfterBatchChoice()));
  SaveProfile();
}

void Tfrm_main::act_OptionsExecute() {
  // Both a class and a format must be selected. After OK, the combos move to the dialog's
  // selection, and cmb_FormatInfoChange applies it to the tasks and saves.
  if (!optionDialog_ || !catalogue_) return;
  const TFormatRow* classRow = classItems_.SelectedRow();
  const TFormatRow* formatRow = SelectedFormatOrSay(QStringLiteral("打开格式设置"));
  if (!classRow || !formatRow) return;
  if (!optionDialog_->Execute(classRow->Record.ClassId, formatRow->Name())) return;
  const int formatIcons = int(optionDialog_->FormatIcons().size());
  catalogue_->SelectTaskFormat(classItems_, formatItems_, optionDialog_->SelectedFormatName(),
                               optionDialog_->SelectedClassId(), formatIcons);
  ShowFormatCombos();
  cmb_FormatInfoChange(formatItems_.Selected);
}

void Tfrm_main::act_EditVideoExecute() {
  // Only the first selected task is edited. After an accepted edit, the class combo is refilled,
  // because the edit window can change the catalogue. The combos then move to the task's new
  // format.
  if (!setup_.Parts.EditTask || !tasks_) return;
  TTaskRecord* task = FirstSelectedTask();
  if (!task) return;
  const TEditRequest request{engine_.get(), catalogue_.get(), profile_.get(), optionDialog_.get(),
                             tasks_->EntryOf(*task), this};
  if (!setup_.Parts.EditTask(request, *task)) return;
  SaveProfile();
  FillClassCombo();
  MoveCombosToTask(*task);
  tasks_->RefreshRows(*lsv_TaskList, false);
}

void Tfrm_main::act_VideoPropertyExecute() {
  if (!setup_.Parts.ShowMediaInformation || !tasks_) return;
  // The first selected task of plain kind is shown; selected tasks of other kinds are skipped.
  for (int row = 0; row < lsv_TaskList->RowCount(); ++row) {
    if (!lsv_TaskList->IsRowSelected(row)) continue;
    const std::optional<int32_t> taskId = lsv_TaskList->RowTask(row);
    const TTaskRecord* task = taskId ? tasks_->FindTask(*taskId) : nullptr;
    if (!task || task->TaskKind != TaskKind::Plain) continue;
    setup_.Parts.ShowMediaInformation(this, *task);
    return;
  }
}

// --- Help, home page, about, update -------------------------------------------------------

void Tfrm_main::OpenHelpAddress(const std::string& url) {
  // StrictMode makes QUrl reject an address with invalid characters, not fix it up.
  setup_.OpenUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}

void Tfrm_main::ShowShippedHelp() {
  Tfrm_MiniHelp help(this);
  help.exec();
}

void Tfrm_main::act_HelpExecute() {
  // When there is no usable server base, the help bundled with the program is shown instead.
  if (const auto base = UsableServerBase(setup_.ServerBaseUrl.toStdString()))
    OpenHelpAddress(OnlineHelpUrl(*base, series_->ProductNumber));
  else
    ShowShippedHelp();
}

void Tfrm_main::act_HomePageExecute() {
  if (const auto base = UsableServerBase(setup_.ServerBaseUrl.toStdString()))
    OpenHelpAddress(HomePageUrl(*base));
  else
    ShowShippedHelp();
}

void Tfrm_main::act_MiniHelpExecute() {
  if (const auto base = UsableServerBase(setup_.ServerBaseUrl.toStdString()))
    OpenHelpAddress(MiniHelpUrl(*base, series_->ProductNumber));
  else
    ShowShippedHelp();
}

void Tfrm_main::act_AboutExecute() {
  Tfrm_Splasher about(this);
  about.ShowAbout();
}

void Tfrm_main::StartUpdateCheck(bool startedByUser) {
  // The update check is created once and reused by later starts.
  if (!updateCheck_) {
    TUpdateSettings settings;
    settings.ServerBaseUrl = setup_.ServerBaseUrl;
    settings.ProductNumber = FromUtf8(series_->ProductNumber);
    updateCheck_ = std::make_unique<TUpdateCheck>(*this, settings, this);
  }
  updateCheck_->Start(startedByUser);
}

bool Tfrm_main::UpdateRequestedExit() const { return updateCheck_ && updateCheck_->UpdateRequestedExit(); }

void Tfrm_main::act_CheckUpdateExecute() { StartUpdateCheck(true); }

void Tfrm_main::ShowUpdateInformation(const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("msg_Update"));
  box.exec();
}

bool Tfrm_main::ConfirmUpdate(const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Ok | QMessageBox::Cancel, this);
  box.setObjectName(QStringLiteral("msg_Update"));
  return box.exec() == QMessageBox::Ok;
}

void Tfrm_main::OpenDownloadLink(const QUrl& link) { setup_.OpenUrl(link); }

// The close is queued, so it runs after the current handler returns.
void Tfrm_main::CloseProgram() { QTimer::singleShot(0, this, &QWidget::close); }

// --- Messages ---------------------------------------------------------------------------------

void Tfrm_main::ShowError(const QString& text) {
  QMessageBox box(QMessageBox::Critical, windowTitle(), text, QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("msg_Error"));
  box.exec();
}

// --- Wake-up ----------------------------------------------------------------------------------

void Tfrm_main::WakeUp() {
  // Posting is safe from any thread; the call runs in the window's thread.
  QMetaObject::invokeMethod(this, &Tfrm_main::SyncUIShow, Qt::QueuedConnection);
}

// Each queued wake-up lets the engine run its main-thread work here.
void Tfrm_main::SyncUIShow() {
  if (engine_) engine_->SyncUIShow();
}

// --- Tray -------------------------------------------------------------------------------------

void Tfrm_main::SetTrayBehaviour(bool minimiseToTray) {
  // The tray is used only when the system has one. Turning it off hides the icon but keeps the
  // object. The icon is created once, on first use.
  minimiseToTray_ = minimiseToTray && QSystemTrayIcon::isSystemTrayAvailable();
  if (!minimiseToTray_ && trayIcon_) trayIcon_->hide();
  if (!minimiseToTray_ || trayIcon_) return;
  trayIcon_ = new QSystemTrayIcon(windowIcon(), this);
  trayIcon_->setObjectName(QStringLiteral("tray_Main"));
  trayIcon_->setToolTip(windowTitle());
  connect(trayIcon_, &QSystemTrayIcon::activated, this, [this] {
    showNormal();
    activateWindow();
    trayIcon_->hide();
  });
}

void Tfrm_main::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // Only a change into the minimised state is handled, and only with a tray icon.
  if (event->type() != QEvent::WindowStateChange || !isMinimized()) return;
  if (!minimiseToTray_ || !trayIcon_) return;
  // Hidden after the state change has been handled, so the window comes
  // back minimised-free from the tray.
  QTimer::singleShot(0, this, [this] {
    hide();
    trayIcon_->show();
  });
}

// --- Closing ----------------------------------------------------------------------------------

bool Tfrm_main::CloseQuery() {
  if (!tasks_) return true;
  // A close caused by a signal keeps the tasks for the next start and asks nothing. A normal close
  // asks first while tasks run, then removes every task. A window closed that way therefore starts
  // empty next time.
  if (quitOnSignal_) {
    // Not the user's choice to end: the batch stops (unfinished outputs put
    // aside by the engine) and the tasks stay for the next start.
    StopConversions(false);
    SaveProfile();
    DeleteScripts();
    return true;
  }
  if (!tasks_->IsIdle()) {
    QMessageBox box(QMessageBox::Question, FromUtf8(CloseQuestionTitle), FromUtf8(CloseQuestion),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("msg_CloseQuery"));
    if (box.exec() != QMessageBox::Yes) return false;
  }
  StopConversions(false);
  tasks_->RemoveTasks(*lsv_TaskList, true);
  SaveProfile();
  DeleteScripts();
  return true;
}

void Tfrm_main::closeEvent(QCloseEvent* event) {
  // After Shutdown, every close is accepted without asking.
  if (shutDown_ || CloseQuery()) {
    event->accept();
    return;
  }
  event->ignore();
}

void Tfrm_main::act_ExitExecute() { close(); }

void Tfrm_main::CloseOnSignal() {
  // Up to 16 modal widgets are ended, one at a time. The bound ends the loop even if a widget
  // refuses to close.
  if (shutDown_ || quitOnSignal_) return;
  quitOnSignal_ = true;
  // Open dialogs (a question, a file dialog) end first, so their loops
  // return and the program's loop can end.
  for (int i = 0; i < 16; ++i) {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == this) break;
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->close();
  }
  // close() goes through CloseQuery's signal path, and quit() then ends the event loop.
  close();
  QCoreApplication::quit();
}

// --- Dropped files ----------------------------------------------------------------------------

void Tfrm_main::dragEnterEvent(QDragEnterEvent* event) {
  // A drag is accepted only when its data yields at least one file path.
  if (DroppedFilePaths(event->mimeData()).isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
}

void Tfrm_main::dropEvent(QDropEvent* event) {
  const QStringList paths = DroppedFilePaths(event->mimeData());
  if (paths.isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  // The same paths that decided acceptance are added as tasks.
  AddFileList(paths);
}

}  // namespace vidora
