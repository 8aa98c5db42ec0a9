// Tfrm_main: the program's main window.
//
// It owns what lives for the whole run -- the engine session, the format
// catalogue, the task manager, the user profile, the decoder, the preview
// player, the settings dialogs, the DVD title window with its plug-in
// controller, the update check -- runs the start-up steps behind the splash
// window and the shut-down, and turns the user's commands into calls on
// those objects.
//
// Which command is enabled is decided by the rules of MainWindowRules.h
// (ActionMask, PreviewMask) from the task list and its selection; the window
// applies the decision.  The window is built in MainWindowLayout.cpp (widgets,
// actions, menus); its commands are split by concern: MainWindow.cpp (state,
// start-up, selection, formats, dialogs, help, closing), MainWindowPreview.cpp
// (the preview panel), MainWindowTasks.cpp and MainWindowJoin.cpp (adding and
// arranging tasks) and MainWindowBatch.cpp (running a batch; its rules in
// BatchProgressRules.h, the video input hook in BatchVideoHook.h, the
// after-batch actions in AfterBatchActions.h).
//
// Threads: everything runs on the main thread.  The engine wakes it from its
// worker threads through WakeUp, which posts a queued call of SyncUIShow;
// the end of a task arrives on a delivery thread and is posted the same way.
#pragma once

#include <QImage>
#include <QList>
#include <QMainWindow>
#include <QSlider>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BatchProgressRules.h"
#include "BatchVideoHook.h"
#include "DVDTaskCommands.h"
#include "MainWindowParts.h"
#include "MainWindowRules.h"
#include "OutputFormatList.h"
#include "ProgramFolders.h"
#include "ResPackage.h"
#include "SettingsDialogRules.h"
#include "UpdateCheck.h"

class QAbstractButton;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QSystemTrayIcon;
class QTimer;
class QToolButton;

namespace vidora {

class TDVDPluginController;
class TEngineSession;
class TMediaDecoder;
class TTaskPreparer;
class TOutputFormatList;
class TPowerActions;
class TSessionDVDTitleSource;
class TSessionTaskEngine;
class TTaskListView;
class TTaskEntry;
class TTaskManager;
class TUserProfile;
class Tfrm_AddDVDRipper;
struct TSeriesInfo;
struct TProgressInfo;

// The window's starting client size.
inline constexpr int MainWindowWidth = 830;
inline constexpr int MainWindowHeight = 478;
inline constexpr int PreviewPictureWidth = 247;
inline constexpr int PreviewPictureHeight = 188;

// Messages of the start-up.
inline constexpr const char* IntroMissingMessage = "主资源文件(Intro)查找失败!";
inline constexpr const char* IntroUnreadableMessage = "主资源文件(Intro)获取失败!";
inline constexpr const char* NoClassIconsMessage = "没有图片!";
inline constexpr const char* OutputFormatDialogFailedMessage = "输出格式设置窗口初始化失败!";
inline constexpr const char* SettingsDialogFailedMessage = "常规选项窗口初始化失败!";
inline constexpr const char* PlayerLibrariesFailedMessage = "播放组件的依赖库载入失败!";
inline constexpr const char* PlayerFailedMessage = "播放组件载入失败!";
inline constexpr const char* DecoderLibrariesFailedMessage = "组件依赖库载入失败!";
inline constexpr const char* DecoderFailedMessage = "组件载入失败!";
inline constexpr const char* CloseQuestion = "有视频正在转换中，您确定停止转换并关闭程序？";
inline constexpr const char* CloseQuestionTitle = "关闭确认";

// Where start-up spent its time inside the window (milliseconds).
struct TStartupSplit {
  qint64 Libraries = 0;  // player, decoder, engine and DVD plug-in libraries
  qint64 Resources = 0;  // the resource package and its pictures
};

// What the window is started with.
struct TMainWindowSetup {
  TProgramFolders Folders;
  std::string DocumentsFolder;  // empty: the profile has no default folders
  TMainWindowParts Parts;
  QString ServerBaseUrl;        // the maker's web server; empty: none
  // Opens an address or a local folder in the desktop's program for it;
  // empty: the desktop services.
  std::function<bool(const QUrl& url)> OpenUrl;
};

// The preview track bar: reports where the left button went down and up.
class TPreviewTrackBar : public QSlider {
  Q_OBJECT

 public:
  explicit TPreviewTrackBar(QWidget* parent = nullptr);
  // Half the thumb's width and the track's width, in pixels.
  int ThumbHalfWidth() const;
  int TrackWidth() const;

 signals:
  void LeftButtonDown(int x);
  void LeftButtonUp();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
};

class Tfrm_main : public QMainWindow, public IDVDTaskHost, public TUpdateWindow {
  Q_OBJECT

 public:
  // Start-up step 4: creates the catalogue, the task manager and the
  // profile, opens the profile and reads the series.
  explicit Tfrm_main(TMainWindowSetup setup, QWidget* parent = nullptr);
  ~Tfrm_main() override;

  // Splash step one: the dialogs, the DVD controller and title window, the
  // resource package.  False after a failure (its message shown).
  bool SplashStepOne();
  // Splash step two: the window's initialisation with the library folder.
  bool SplashStepTwo();
  // The update check (silent at start-up, the user's from the menu).
  void StartUpdateCheck(bool startedByUser);
  bool UpdateRequestedExit() const;
  // Releases everything in the shut-down order; the window stays, empty.
  void Shutdown();

  // --- State (for the program and tests) -------------------------------------
  uint32_t ActionMask() const { return actionMask_; }
  uint8_t PreviewMask() const { return previewMask_; }
  int AfterBatchAction() const { return afterBatchAction_; }
  TTaskRecord* CurrentTask() const { return currentTask_; }
  const TSeriesInfo& Series() const { return *series_; }
  TEngineSession& Engine() { return *engine_; }
  TTaskManager& Tasks() { return *tasks_; }
  TUserProfile& Profile() { return *profile_; }
  TOutputFormatList& Catalogue() { return *catalogue_; }
  TTaskListView& TaskList() { return *lsv_TaskList; }
  IPreviewPlayer* Player() const { return player_.get(); }
  const QImage& IdleFrame() const { return idleFrame_; }
  const TStartupSplit& StartupSplit() const { return startupSplit_; }
  // The picture img_Preview shows (IdleFrame or a conversion preview).
  QImage PreviewPicture() const;
  bool IntroShown() const;

  // Adds files as if they had been dropped on the window.
  void AddFileList(const QStringList& paths);

  // --- IDVDTaskHost -----------------------------------------------------------
  const TFormatRow* SelectedFormat() const override;
  std::string OutputFolder() const override;
  std::string LastUsedFolder() const override;
  bool AutoOptimise() const override;
  void AddDVDTask(std::unique_ptr<TTaskRecord> task) override;

  // --- TUpdateWindow ----------------------------------------------------------
  void ShowUpdateInformation(const QString& title, const QString& text) override;
  bool ConfirmUpdate(const QString& title, const QString& text) override;
  void OpenDownloadLink(const QUrl& link) override;
  void CloseProgram() override;

  // The engine's wake-up callback: any thread.
  void WakeUp();
  // A request to end from outside (SIGTERM, SIGINT, SIGHUP): the window
  // closes without asking, stops the batch and keeps the task list.
  void CloseOnSignal();

  // --- Batch control (MainWindowBatch.cpp) -------------------------------------
  // The clock of the batch's elapsed and remaining times (tests: their own).
  void SetBatchTicks(TTickSource ticks);
  // The shut-down, hibernate and screen-saver requests (default: the
  // system and session buses).
  void SetPowerActions(std::unique_ptr<TPowerActions> power);
  // --- End of batch control ----------------------------------------------------

 public slots:
  void lsv_TaskListClick();
  void SyncUIShow();
  // The end of a batch: 0 all done, 1 ended with an error.
  void BatchEndMessage(int withError);

  // --- Commands ---------------------------------------------------------------
  void act_AddNewFilesExecute();
  void act_AddFolderFilesExecute();
  void act_ExitExecute();
  void act_EditVideoExecute();
  void act_ConfigExecute();
  void act_OptionsExecute();
  void act_RemoveJobExecute();
  void act_RemoveAllJobsExecute();
  void act_moveupExecute();
  void act_movedownExecute();
  void act_renameExecute();
  void act_StartJobExecute();
  void act_StopJobExecute();
  void act_PauseJobExecute();
  void act_ResumeJobExecute();
  void act_HelpExecute();
  void act_CheckUpdateExecute();
  void act_HomePageExecute();
  void act_AboutExecute();
  void act_OpenOutputFolderExecute();
  void act_VideoPropertyExecute();
  void act_MiniHelpExecute();
  void act_zmExecute();
  void act_zmAddExecute();
  void act_zmClearExecute();
  void act_PlayPreviewExecute();
  void act_PausePreviewExecute();
  void act_StopPreviewExecute();
  void act_TakeVideoShotExecute();
  void act_OpenVideoShotFolderExecute();
  void act_togglemuteExecute();
  // The after-batch entries: -1, 1 ... 5.
  void SetAfterBatchAction(int action);

  // --- Other events -------------------------------------------------------------
  void cmb_FormatClassChange(int index);
  void cmb_FormatInfoChange(int index);
  void edt_OutputPathButtonClick();
  void chk_CombineVideoClick();
  void stb_PreviewDurationMouseDown(int x);
  void stb_PreviewDurationMouseUp();
  void bsSkinTrackBar1Change(int value);
  void Tmr_playTimer();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // MainWindowLayout.cpp
  void BuildActions();
  void BuildMenus();
  void BuildLayout();
  QWidget* BuildToolBar();
  QWidget* BuildTaskArea();
  QWidget* BuildPreviewArea();
  QWidget* BuildBottomLeft();
  QWidget* BuildBottomRight();
  void ConnectCommands();
  QAction* MakeAction(const char* objectName, const char* caption);
  // The button runs the action and follows its enabled state.
  void BindButton(QAbstractButton& button, QAction& action);

  // MainWindow.cpp
  bool InitialiseWindow();
  bool LoadPictures();
  bool InitialiseDialogs();
  void AddDVDEntries();
  bool CreatePlayer();
  bool CreateDecoder();
  void MakeFolders();
  void ShowOutputFolder();
  // Removes the parts of outputs that a killed run left behind.
  void RemoveStaleParts();
  void FillClassCombo();
  void ShowFormatCombos();
  void MoveCombosToTask(const TTaskRecord& task);
  // The selected format; without one, a message says that `action` (a
  // phrase such as "开始转换") needs one, and null.
  const TFormatRow* SelectedFormatOrSay(const QString& action);
  // The profile's output folder, the folder field and every task still to
  // convert move to `folder`.
  void ChangeOutputFolder(const std::string& folder);
  // MainWindowBatch.cpp: the folder the after-batch action opens.
  std::string BatchOutputFolder() const;
  void ApplyActionMask(uint32_t mask);
  void ApplyPreviewMask(uint8_t mask);
  void ShowIntro(bool intro);
  void ShowError(const QString& text);
  void SaveProfile();
  // Help pages: the server's address, or the shipped page.
  void OpenHelpAddress(const std::string& url);
  void ShowShippedHelp();
  bool CloseQuery();
  void SetTrayBehaviour(bool minimiseToTray);
  void OpenFolder(const std::string& folder);
  std::vector<TSelectionRow> SelectionRows() const;
  // The task of the first selected row (stopping at a row without task).
  TTaskRecord* FirstSelectedTask() const;

  // MainWindowPreview.cpp
  void OpenPreview();
  void ShowIdleFrame();
  void ShowPreviewPicture(const QImage& picture);
  void SetPreviewCaption(const QString& text);
  void SetPreviewTrack(int value);
  void SetPlaySkin(const char* element);
  void PlayerPosition(int64_t position);
  void StopPlayerQuietly(bool wait);

  // --- Adding and arranging tasks (MainWindowTasks.cpp, MainWindowJoin.cpp) ---
  bool OnSubmitError(TTaskRecord& task, int32_t code);
  void SelectLastRowWhenNoneSelected();
  // A new task for one path (subtitle beside it, script wrapping, probe,
  // format); null when the path is refused.  `step` advances the progress.
  std::unique_ptr<TTaskEntry> ProbeNewTask(const std::string& path, const TFormatRow& format,
                                           const std::function<void()>& step);
  void MoveSelectedRow(bool up);
  // The input dialog sid_Rename; false after Cancel, else the text typed.
  bool AskName(const QString& title, const QString& prompt, QString& text);
  std::vector<TTaskRecord*> SelectedTasks() const;
  void UntickCombineVideo();
  std::optional<std::string> AskJoinName(const TFormatRow& format);

  // --- Batch control (MainWindowBatch.cpp) -------------------------------------
  void StopConversions(bool ask);
  void PrepareSubtitleScripts();
  // The one preparation of tasks every host shares (made on first use).
  TTaskPreparer& Preparer();
  void StartBatch(bool previewPictures);
  std::vector<TBatchHookTask> BatchHookTasks() const;
  void OnProgress(const TProgressInfo& info);
  void WriteProgressCells(int row, TTaskRecord& task, const TProgressInfo& info);
  void OnPreviewPicture(int32_t taskIndex, const QImage& picture);
  void ShowConversionPreview();
  // `warning`: finished, but `message` says the result needs a look.
  void OnTaskEnd(int32_t taskIndex, bool finished, bool exception, bool warning, const QString& message);
  void OnBatchEnd(int32_t taskIndex, bool exception, const QString& message);
  void FinishBatch(bool exception, const QString& message);
  void ShowBatchTitle();
  int64_t BatchNow() const;
  TBatchVideoHook& VideoHook();
  TTickSource batchTicks_;
  TBatchPauses batchPauses_;
  int64_t batchStart_ = 0;
  std::vector<int32_t> batchTaskIds_;  // the tasks of the running batch
  bool batchTaskFailed_ = false;       // a task failed since the last start
  std::unique_ptr<TBatchVideoHook> videoHook_;
  std::shared_ptr<TPowerActions> power_;  // made on first use
  // --- End of batch control ----------------------------------------------------

  TMainWindowSetup setup_;
  const TSeriesInfo* series_ = nullptr;

  // Owned for the whole run, released by Shutdown in its order.
  std::unique_ptr<TEngineSession> engine_;
  std::unique_ptr<TSessionTaskEngine> taskEngine_;
  std::unique_ptr<TOutputFormatList> catalogue_;
  std::unique_ptr<TTaskManager> tasks_;
  std::unique_ptr<TUserProfile> profile_;
  std::unique_ptr<TMediaDecoder> decoder_;
  std::unique_ptr<TTaskPreparer> preparer_;
  std::unique_ptr<IPreviewPlayer> player_;
  std::unique_ptr<IOutputFormatDialog> optionDialog_;
  // The format last chosen in each class (by class id), which a class
  // change selects again.
  std::map<int32_t, std::string> lastFormatOfClass_;
  std::unique_ptr<ISettingsDialog> settingsDialog_;
  std::unique_ptr<TSessionDVDTitleSource> dvdSource_;
  std::unique_ptr<Tfrm_AddDVDRipper> dvdWindow_;
  std::unique_ptr<TDVDPluginController> dvdController_;
  std::unique_ptr<TDVDTaskCommands> dvdCommands_;
  std::unique_ptr<TCompressRes> package_;  // only while start-up runs
  std::unique_ptr<TUpdateCheck> updateCheck_;
  bool shutDown_ = false;
  bool quitOnSignal_ = false;  // CloseOnSignal is closing the window
  TStartupSplit startupSplit_;

  // Window state.
  TTaskRecord* currentTask_ = nullptr;
  int afterBatchAction_ = AfterBatchOpenOutputFolder;
  bool previewOnConvert_ = false;
  bool scrubbing_ = false;
  int64_t previewDuration_ = 0;
  QImage idleFrame_;
  QString batchErrorText_;
  // "name：reason" of each task that finished with a warning since the last
  // start, for the end message.
  QStringList batchWarnings_;
  uint32_t actionMask_ = 0;
  uint8_t previewMask_ = 0;
  QImage introPicture_;
  QList<QPixmap> menuIcons_;
  bool combineGuard_ = false;
  bool selectionPending_ = false;  // a selection change waits for the handler

  // Actions (object names as the commands are known).
  QAction* act_AddFiles = nullptr;
  QAction* act_AddFolderFiles = nullptr;
  QAction* act_AddSubFolderFiles = nullptr;
  QAction* act_AddDVD = nullptr;
  QAction* act_Exit = nullptr;
  QAction* act_EditVideo = nullptr;
  QAction* act_Config = nullptr;
  QAction* act_Options = nullptr;
  QAction* act_RemoveJob = nullptr;
  QAction* act_RemoveAllJobs = nullptr;
  QAction* act_moveup = nullptr;
  QAction* act_movedown = nullptr;
  QAction* act_rename = nullptr;
  QAction* act_StartJob = nullptr;
  QAction* act_StopJob = nullptr;
  QAction* act_PauseJob = nullptr;
  QAction* act_ResumeJob = nullptr;
  QAction* act_SetNoneAction = nullptr;
  QAction* act_SetOpenFolder = nullptr;
  QAction* act_SetExitApp = nullptr;
  QAction* act_SetShutdown = nullptr;
  QAction* act_SetSleep = nullptr;
  QAction* act_SetHold = nullptr;
  QAction* act_Help = nullptr;
  QAction* act_CheckUpdate = nullptr;
  QAction* act_HomePage = nullptr;
  QAction* act_About = nullptr;
  QAction* act_OpenOutputFolder = nullptr;
  QAction* act_VideoProperty = nullptr;
  QAction* act_MiniHelp = nullptr;
  QAction* act_zm = nullptr;
  QAction* act_zmAdd = nullptr;
  QAction* act_zmClear = nullptr;
  QAction* act_PlayPreview = nullptr;
  QAction* act_PausePreview = nullptr;
  QAction* act_StopPreview = nullptr;
  QAction* act_TakeVideoShot = nullptr;
  QAction* act_OpenVideoShotFolder = nullptr;
  QAction* act_togglemute = nullptr;
  QActionGroup* grp_AfterBatch = nullptr;
  // The six after-batch entries in menu order (-1, 1 ... 5).
  QList<QAction*> afterBatchActions_;

  // Menus.
  QMenu* mnu_File = nullptr;
  QMenu* mnu_Edit = nullptr;
  QMenu* mnu_Action = nullptr;
  QMenu* mnu_AfterBatch = nullptr;
  QMenu* mnu_Help = nullptr;
  QMenu* pom_AddFiles = nullptr;
  QMenu* pom_TaskList = nullptr;
  QMenu* pom_zm = nullptr;

  // Controls.
  QToolButton* btn_AddFiles = nullptr;
  QStackedWidget* stk_TaskArea = nullptr;
  QWidget* pnl_JobListView = nullptr;
  TTaskListView* lsv_TaskList = nullptr;
  QWidget* pnl_AdPicture = nullptr;
  QLabel* Img_Intro = nullptr;
  QPushButton* btn_zm = nullptr;
  QWidget* pnl_Preview_Control = nullptr;
  QLabel* lbl_PreviewCaption = nullptr;
  QStackedWidget* pnl_Preview = nullptr;
  QLabel* img_Preview = nullptr;
  TPreviewTrackBar* stb_PreviewDuration = nullptr;
  QPushButton* btn_PlayPreview = nullptr;
  QPushButton* btn_StopPreview = nullptr;
  QPushButton* btn_TakeVideoShot = nullptr;
  QPushButton* btn_Mute = nullptr;
  QPushButton* btn_PauseRenderVideo = nullptr;
  QPushButton* btn_OpenVideoShotFolder = nullptr;
  QSlider* bsSkinTrackBar1 = nullptr;
  QComboBox* cmb_FormatClass = nullptr;
  QComboBox* cmb_FormatInfo = nullptr;
  QLineEdit* edt_OutputPath = nullptr;
  QPushButton* btn_StartJob = nullptr;
  QPushButton* btn_StopJob = nullptr;
  QPushButton* btn_PauseResume = nullptr;
  QCheckBox* chk_CombineVideo = nullptr;
  QPushButton* btn_CombineVideo = nullptr;
  QCheckBox* cbx_ApplyToAll = nullptr;
  QTimer* Tmr_Play = nullptr;
  QSystemTrayIcon* trayIcon_ = nullptr;
  bool minimiseToTray_ = false;

  TComboItems classItems_;
  TComboItems formatItems_;
};

// The window's skin element names of the buttons whose look changes.
inline constexpr const char* SkinPlay = "button_sf_play";
inline constexpr const char* SkinPause = "button_sf_pause";
inline constexpr const char* SkinMuteOff = "button_sf_mute_off";
inline constexpr const char* SkinMuteOn = "button_sf_mute_on";
// The dynamic property holding a button's skin element name.
inline constexpr const char* SkinElementProperty = "skinElement";

}  // namespace vidora
