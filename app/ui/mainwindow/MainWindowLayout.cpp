// Tfrm_main's widgets, actions and menus.
//
// The window starts at 830 x 478 and is laid out with Qt layouts: the task
// area and the preview panel share the growth of the window (556 : 259, as
// at the starting size), the rows of buttons keep their natural height.
#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "AppTheme.h"
#include "MainWindow.h"
#include "TaskListView.h"

namespace vidora {

// --- Preview track bar ---------------------------------------------------------

TPreviewTrackBar::TPreviewTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

// Asks the current style where it would draw the handle for the slider's present state, and
// returns half that width with integer division, so a handle 11 px wide gives 5.
int TPreviewTrackBar::ThumbHalfWidth() const {
  QStyleOptionSlider option;
  initStyleOption(&option);
  const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
  return handle.width() / 2;
}

// This is the whole widget width, including the strips at each end where the handle's centre can
// never reach, not just the groove.
int TPreviewTrackBar::TrackWidth() const { return width(); }

// A left press on an enabled bar is accepted and returned before QSlider sees it, so QSlider never
// moves the handle or starts its own drag. The value stays as it is until the receiver of
// LeftButtonDown sets it. The x is in widget coordinates, truncated to int. Other buttons, and any
// press on a disabled bar, get the normal QSlider handling.
void TPreviewTrackBar::mousePressEvent(QMouseEvent* event) {
  // The value comes from the click's place (the window's scrub rule), not
  // from Qt's page stepping.
  if (event->button() == Qt::LeftButton && isEnabled()) {
    emit LeftButtonDown(int(event->position().x()));
    event->accept();
    return;
  }
  QSlider::mousePressEvent(event);
}

void TPreviewTrackBar::mouseMoveEvent(QMouseEvent* event) {
  // buttons() is the set of buttons held during the move, so each move in a left drag emits the
  // same signal as the press. The receiver therefore sees a press followed by a stream of
  // positions.
  if (event->buttons() & Qt::LeftButton) {
    emit LeftButtonDown(int(event->position().x()));
    event->accept();
    return;
  }
  QSlider::mouseMoveEvent(event);
}

void TPreviewTrackBar::mouseReleaseEvent(QMouseEvent* event) {
  // button() is the button just released, so LeftButtonUp fires once per left release and closes
  // the run of LeftButtonDown signals started by the press.
  if (event->button() == Qt::LeftButton) {
    emit LeftButtonUp();
    event->accept();
    return;
  }
  QSlider::mouseReleaseEvent(event);
}

// --- Actions ---------------------------------------------------------------------

QAction* Tfrm_main::MakeAction(const char* objectName, const char* caption) {
  // The action is parented to the window, so it lives as long as the window does. Captions are
  // UTF-8 literals, and '&' marks the menu mnemonic. The object name lets code find the action by
  // name.
  auto* action = new QAction(QString::fromUtf8(caption), this);
  action->setObjectName(QString::fromUtf8(objectName));
  return action;
}

// BuildMenus, BuildLayout and ConnectCommands all dereference these act_ pointers and
// afterBatchActions_, so this must run before any of them.
void Tfrm_main::BuildActions() {
  act_AddFiles = MakeAction("act_AddFiles", "添加文件(&A)...");
  act_AddFolderFiles = MakeAction("act_AddFolderFiles", "添加目录(不含子目录)(&F)...");
  act_AddSubFolderFiles = MakeAction("act_AddSubFolderFiles", "添加目录(包含子目录)(&D)...");
  act_AddDVD = MakeAction("act_AddDVD", "添加DVD碟片(&V)...");
  act_Exit = MakeAction("act_Exit", "退出(&X)");
  act_EditVideo = MakeAction("act_EditVideo", "编辑(&E)");
  act_Config = MakeAction("act_Config", "选项");
  act_Options = MakeAction("act_Options", "设置(&S)");
  act_RemoveJob = MakeAction("act_RemoveJob", "移除(&R)");
  act_RemoveAllJobs = MakeAction("act_RemoveAllJobs", "清空(&C)");
  act_moveup = MakeAction("act_moveup", "上移(&U)");
  act_movedown = MakeAction("act_movedown", "下移(&D)");
  act_rename = MakeAction("act_rename", "重命名(&N)");
  act_StartJob = MakeAction("act_StartJob", "开始");
  act_StopJob = MakeAction("act_StopJob", "停止");
  act_PauseJob = MakeAction("act_PauseJob", "暂停(&P)");
  act_ResumeJob = MakeAction("act_ResumeJob", "继续(&R)");
  act_SetNoneAction = MakeAction("act_SetNoneAction", "无动作(&N)");
  act_SetOpenFolder = MakeAction("act_SetOpenFolder", "打开输出目录(&O)");
  act_SetExitApp = MakeAction("act_SetExitApp", "退出程序(&C)");
  act_SetShutdown = MakeAction("act_SetShutdown", "关机(&U)");
  act_SetSleep = MakeAction("act_SetSleep", "休眠(&S)");
  act_SetHold = MakeAction("act_SetHold", "待机(&H)");
  act_Help = MakeAction("act_Help", "在线帮助");
  act_Help->setShortcut(QKeySequence(Qt::Key_F1));
  act_CheckUpdate = MakeAction("act_CheckUpdate", "检查更新(&U)...");
  act_HomePage = MakeAction("act_HomePage", "官方网站(&M)");
  act_About = MakeAction("act_About", "关于(&A)...");
  act_OpenOutputFolder = MakeAction("act_OpenOutputFolder", "打开输出目录(&O)");
  act_VideoProperty = MakeAction("act_VideoProperty", "文件信息[&P]");
  act_MiniHelp = MakeAction("act_MiniHelp", "");
  act_zm = MakeAction("act_zm", "字幕");
  act_zmAdd = MakeAction("act_zmAdd", "添加外挂字幕");
  act_zmClear = MakeAction("act_zmClear", "取消外挂字幕");
  act_PlayPreview = MakeAction("act_PlayPreview", "播放[&P]");
  // Actions with an empty caption are put in no menu built below. They are reached only through
  // the buttons BindButton ties to them, and those buttons carry their own text.
  act_PausePreview = MakeAction("act_PausePreview", "");
  act_StopPreview = MakeAction("act_StopPreview", "");
  act_TakeVideoShot = MakeAction("act_TakeVideoShot", "");
  act_OpenVideoShotFolder = MakeAction("act_OpenVideoShotFolder", "");
  act_togglemute = MakeAction("act_togglemute", "");
  // F1 works wherever the focus is in the window.
  addAction(act_Help);

  // A QActionGroup is exclusive by default, so checking one after-batch action unchecks the one
  // checked before. None of the six is checked here.
  grp_AfterBatch = new QActionGroup(this);
  grp_AfterBatch->setObjectName(QStringLiteral("grp_AfterBatch"));
  // The position in this list is the choice index used in ConnectCommands and the order of
  // mnu_AfterBatch. Index 0 is act_SetNoneAction and index 5 is act_SetHold. Reordering the list
  // changes which action each choice maps to.
  afterBatchActions_ = {act_SetNoneAction, act_SetOpenFolder, act_SetExitApp,
                        act_SetShutdown,   act_SetSleep,      act_SetHold};
  for (QAction* action : afterBatchActions_) {
    action->setCheckable(true);
    grp_AfterBatch->addAction(action);
  }
}

// The same QAction appears in several places; act_AddFiles, for example, is in mnu_File,
// pom_AddFiles and pom_TaskList. Enabling or disabling that action updates all of its menu items,
// and every button bound to it, at once.
void Tfrm_main::BuildMenus() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("meu_main"));

  mnu_File = bar->addMenu(QStringLiteral("文件(&F)"));
  mnu_File->setObjectName(QStringLiteral("mnu_File"));
  mnu_File->addActions({act_AddFiles, act_AddFolderFiles});
  mnu_File->addSeparator();
  mnu_File->addAction(act_Exit);

  mnu_Edit = bar->addMenu(QStringLiteral("编辑(&E)"));
  mnu_Edit->setObjectName(QStringLiteral("mnu_Edit"));
  mnu_Edit->addAction(act_EditVideo);
  mnu_Edit->addSeparator();
  mnu_Edit->addActions({act_RemoveJob, act_RemoveAllJobs});
  mnu_Edit->addSeparator();
  mnu_Edit->addActions({act_moveup, act_movedown});
  mnu_Edit->addSeparator();
  mnu_Edit->addAction(act_rename);

  mnu_Action = bar->addMenu(QStringLiteral("操作(&A)"));
  mnu_Action->setObjectName(QStringLiteral("mnu_Action"));
  mnu_Action->addAction(act_StartJob);
  mnu_Action->addSeparator();
  mnu_Action->addAction(act_StopJob);
  mnu_Action->addSeparator();
  mnu_Action->addActions({act_PauseJob, act_ResumeJob});
  mnu_Action->addSeparator();
  // The submenu holds the exclusive group, so its items show as one-of-many checks.
  mnu_AfterBatch = mnu_Action->addMenu(QStringLiteral("任务完成后执行"));
  mnu_AfterBatch->setObjectName(QStringLiteral("mnu_AfterBatch"));
  mnu_AfterBatch->addActions(afterBatchActions_);

  mnu_Help = bar->addMenu(QStringLiteral("帮助(&H)"));
  mnu_Help->setObjectName(QStringLiteral("mnu_Help"));
  mnu_Help->addAction(act_Help);
  mnu_Help->addSeparator();
  mnu_Help->addAction(act_CheckUpdate);
  mnu_Help->addSeparator();
  mnu_Help->addAction(act_HomePage);
  mnu_Help->addSeparator();
  mnu_Help->addAction(act_About);

  // The pom_ menus are parented to the window, not the menu bar. pom_AddFiles becomes the
  // drop-down of btn_AddFiles, and pom_TaskList is popped up by the list's context-menu request in
  // ConnectCommands.
  pom_AddFiles = new QMenu(this);
  pom_AddFiles->setObjectName(QStringLiteral("pom_AddFiles"));
  pom_AddFiles->addActions({act_AddFiles, act_AddFolderFiles});

  pom_TaskList = new QMenu(this);
  pom_TaskList->setObjectName(QStringLiteral("pom_TaskList"));
  // Unlike mnu_File, this menu also offers act_AddSubFolderFiles.
  pom_TaskList->addActions({act_AddFiles, act_AddFolderFiles, act_AddSubFolderFiles});
  pom_TaskList->addSeparator();
  pom_TaskList->addAction(act_EditVideo);
  pom_TaskList->addSeparator();
  pom_TaskList->addActions({act_RemoveJob, act_RemoveAllJobs});
  pom_TaskList->addSeparator();
  pom_TaskList->addActions({act_moveup, act_movedown});
  pom_TaskList->addSeparator();
  pom_TaskList->addAction(act_rename);
  pom_TaskList->addSeparator();
  pom_TaskList->addAction(act_OpenOutputFolder);
  pom_TaskList->addSeparator();
  pom_TaskList->addAction(act_VideoProperty);

  pom_zm = new QMenu(this);
  pom_zm->setObjectName(QStringLiteral("pom_zm"));
  pom_zm->addActions({act_zmAdd, act_zmClear});
}

// The button copies the action's enabled state now and again on every changed signal. Text,
// checked state and visibility are not copied. A click triggers the action, so the handler
// connected in ConnectCommands runs the same way from a button, a menu or a shortcut. The lambda
// is tied to the button as its context, so Qt drops the connection when either the button or the
// action is destroyed.
void Tfrm_main::BindButton(QAbstractButton& button, QAction& action) {
  button.setEnabled(action.isEnabled());
  connect(&button, &QAbstractButton::clicked, &action, &QAction::trigger);
  connect(&action, &QAction::changed, &button, [&button, &action] {
    button.setEnabled(action.isEnabled());
  });
}

namespace {

// Symbol-only or empty captions such as ">", "[ ]" and "" come with an accessibleName, so
// assistive tools get a word. Turning off autoDefault keeps the button from becoming one that
// Enter presses.
QPushButton* MakeButton(QWidget* parent, const char* objectName, const char* caption,
                        const char* accessibleName = nullptr) {
  auto* button = new QPushButton(QString::fromUtf8(caption), parent);
  button->setObjectName(QString::fromUtf8(objectName));
  if (accessibleName) button->setAccessibleName(QString::fromUtf8(accessibleName));
  button->setAutoDefault(false);
  return button;
}

// The icon comes from the parent's style, so parent must not be null. With text under a 24 px icon
// and auto-raise, the button stays flat until hovered and is at least 64 px wide.
QToolButton* MakeToolButton(QWidget* parent, const char* objectName, const char* caption,
                            QStyle::StandardPixmap icon) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromUtf8(objectName));
  button->setText(QString::fromUtf8(caption));
  button->setAccessibleName(QString::fromUtf8(caption));
  button->setIcon(parent->style()->standardIcon(icon));
  button->setIconSize(QSize(24, 24));
  button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  button->setAutoRaise(true);
  button->setMinimumWidth(64);
  return button;
}

QLabel* MakeLabel(QWidget* parent, const char* caption) {
  auto* label = new QLabel(QString::fromUtf8(caption), parent);
  return label;
}

}  // namespace

// --- Layout ----------------------------------------------------------------------------

void Tfrm_main::BuildLayout() {
  // The column holds three rows. The toolbar has a fixed height, the middle row is the only one
  // with stretch (1) and takes all extra height, and the bottom row keeps its natural height.
  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("pnl_Client"));
  auto* column = new QVBoxLayout(central);
  // 4 + 556 + 7 + 259 + 4 = 830: the two areas get their specified widths
  // at the starting size.
  column->setContentsMargins(4, 0, 4, 4);
  column->setSpacing(4);
  column->addWidget(BuildToolBar());

  auto* middle = new QHBoxLayout;
  middle->setSpacing(7);
  // Both areas share the row's width in the ratio 556:259. For a window 1000 px wide, 992 minus 7
  // spacing leaves 985 px: 985 × 556 / 815 ≈ 672 for the tasks and 313 for the preview. Their
  // minimum widths, 556 and 259, keep the window from getting narrower than 830.
  middle->addWidget(BuildTaskArea(), 556);
  middle->addWidget(BuildPreviewArea(), 259);
  column->addLayout(middle, 1);

  auto* bottom = new QHBoxLayout;
  bottom->setSpacing(7);
  // The bottom row uses the same factors, so its two panels line up under the task area and the
  // preview. This holds as long as neither panel's minimum width is larger than its share.
  bottom->addWidget(BuildBottomLeft(), 556);
  bottom->addWidget(BuildBottomRight(), 259);
  column->addLayout(bottom);
  setCentralWidget(central);

  // Tmr_Play is not started here. Calling start() while it is running restarts the 300 ms
  // countdown, so a burst of starts within 300 ms gives a single timeout to Tmr_playTimer.
  Tmr_Play = new QTimer(this);
  Tmr_Play->setObjectName(QStringLiteral("Tmr_Play"));
  Tmr_Play->setInterval(300);
  Tmr_Play->setSingleShot(true);
}

QWidget* Tfrm_main::BuildToolBar() {
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("pnl_ToolBar"));
  // The 62 px height minus the 2 + 2 margins leaves 58 px for a 24 px icon with its text
  // underneath.
  bar->setFixedHeight(62);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 2, 0, 2);
  row->setSpacing(4);

  btn_AddFiles = MakeToolButton(bar, "btn_AddFiles", "添加文件", QStyle::SP_FileDialogNewFolder);
  // With MenuButtonPopup, the main part of the button triggers act_AddFiles through BindButton and
  // the arrow opens pom_AddFiles. BuildMenus must therefore already have run. The extra width (84
  // px) makes room for the arrow.
  btn_AddFiles->setPopupMode(QToolButton::MenuButtonPopup);
  btn_AddFiles->setMenu(pom_AddFiles);
  btn_AddFiles->setMinimumWidth(84);
  QToolButton* edit = MakeToolButton(bar, "btn_EditVideo", "编辑", QStyle::SP_FileDialogDetailedView);
  edit->setProperty(SkinElementProperty, "toolsbutton_sf_edit");
  QToolButton* config = MakeToolButton(bar, "btn_Config", "选项", QStyle::SP_FileDialogInfoView);
  config->setProperty(SkinElementProperty, "toolsbutton_sf_options");
  QToolButton* help = MakeToolButton(bar, "btn_Help", "帮助", QStyle::SP_MessageBoxQuestion);
  help->setProperty(SkinElementProperty, "toolsbutton_sf_help");
  BindButton(*edit, *act_EditVideo);
  BindButton(*config, *act_Config);
  // The toolbar's help button runs act_MiniHelp, while F1 and the Help menu run act_Help, so these
  // two paths reach different handlers.
  BindButton(*help, *act_MiniHelp);
  BindButton(*btn_AddFiles, *act_AddFiles);
  row->addWidget(btn_AddFiles);
  row->addWidget(edit);
  row->addWidget(config);
  // The stretch pushes the help button to the right edge of the toolbar.
  row->addStretch(1);
  row->addWidget(help);
  return bar;
}

QWidget* Tfrm_main::BuildTaskArea() {
  auto* area = new QWidget(this);
  area->setObjectName(QStringLiteral("pnl_TaskArea"));
  auto* column = new QVBoxLayout(area);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);

  // Pages keep the order they are added in: index 0 is pnl_JobListView and index 1 is
  // pnl_AdPicture. The first page added becomes the current one, so the list is shown at start.
  stk_TaskArea = new QStackedWidget(area);
  stk_TaskArea->setObjectName(QStringLiteral("stk_TaskArea"));
  stk_TaskArea->setMinimumSize(556, 300);
  pnl_JobListView = new QWidget(stk_TaskArea);
  pnl_JobListView->setObjectName(QStringLiteral("pnl_JobListView"));
  auto* listLayout = new QVBoxLayout(pnl_JobListView);
  listLayout->setContentsMargins(0, 0, 0, 0);
  lsv_TaskList = new TTaskListView(pnl_JobListView);
  // Right-clicks emit customContextMenuRequested instead of a context-menu event. The popup itself
  // is opened in ConnectCommands.
  lsv_TaskList->setContextMenuPolicy(Qt::CustomContextMenu);
  listLayout->addWidget(lsv_TaskList);

  pnl_AdPicture = new QWidget(stk_TaskArea);
  pnl_AdPicture->setObjectName(QStringLiteral("pnl_AdPicture"));
  auto* introLayout = new QVBoxLayout(pnl_AdPicture);
  introLayout->setContentsMargins(0, 0, 0, 0);
  Img_Intro = new QLabel(pnl_AdPicture);
  Img_Intro->setObjectName(QStringLiteral("Img_Intro"));
  Img_Intro->setAccessibleName(QStringLiteral("软件使用介绍"));
  Img_Intro->setAlignment(Qt::AlignCenter);
  Img_Intro->setAcceptDrops(false);
  introLayout->addWidget(Img_Intro);
  stk_TaskArea->addWidget(pnl_JobListView);
  stk_TaskArea->addWidget(pnl_AdPicture);
  column->addWidget(stk_TaskArea, 1);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(4);
  // captions and actions are parallel arrays: entry i of one pairs with entry i of the other. The
  // loop is bounded by std::size(captions), so a new button needs a new entry in both arrays at
  // the same position. These five buttons are kept in no field.
  const std::pair<const char*, const char*> captions[] = {
      {"btn_RemoveJob", "移除"}, {"btn_RemoveAllJobs", "清空"}, {"btn_MoveUp", "上移"},
      {"btn_MoveDown", "下移"},  {"btn_Rename", "重命名"}};
  QAction* const actions[] = {act_RemoveJob, act_RemoveAllJobs, act_moveup, act_movedown,
                              act_rename};
  for (size_t i = 0; i < std::size(captions); ++i) {
    QPushButton* button = MakeButton(area, captions[i].first, captions[i].second);
    button->setMinimumSize(41, 33);
    BindButton(*button, *actions[i]);
    buttons->addWidget(button);
  }
  // Unlike the five buttons above, btn_zm is kept in a field.
  btn_zm = MakeButton(area, "btn_zm", "字幕");
  btn_zm->setMinimumSize(41, 33);
  BindButton(*btn_zm, *act_zm);
  buttons->addWidget(btn_zm);
  buttons->addStretch(1);
  column->addLayout(buttons);
  return area;
}

QWidget* Tfrm_main::BuildPreviewArea() {
  pnl_Preview_Control = new QFrame(this);
  pnl_Preview_Control->setObjectName(QStringLiteral("pnl_Preview_Control"));
  static_cast<QFrame*>(pnl_Preview_Control)->setFrameShape(QFrame::StyledPanel);
  pnl_Preview_Control->setMinimumWidth(259);
  auto* column = new QVBoxLayout(pnl_Preview_Control);
  column->setContentsMargins(6, 4, 6, 6);
  column->setSpacing(4);

  lbl_PreviewCaption = new QLabel(QString::fromUtf8(PreviewCaption.data(), PreviewCaption.size()),
                                  pnl_Preview_Control);
  lbl_PreviewCaption->setObjectName(QStringLiteral("lbl_PreviewCaption"));
  column->addWidget(lbl_PreviewCaption);

  pnl_Preview = new QStackedWidget(pnl_Preview_Control);
  pnl_Preview->setObjectName(QStringLiteral("pnl_Preview"));
  pnl_Preview->setAccessibleName(QStringLiteral("预览画面"));
  // pnl_Preview expands, with a floor of PreviewPictureWidth × PreviewPictureHeight. img_Preview
  // ignores its size hint and has a 1×1 minimum, so a large pixmap on the label never grows the
  // layout. The label just fills whatever the stack gives it, and its black background fills the
  // space around the centred picture.
  pnl_Preview->setMinimumSize(PreviewPictureWidth, PreviewPictureHeight);
  pnl_Preview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  img_Preview = new QLabel(pnl_Preview);
  img_Preview->setObjectName(QStringLiteral("img_Preview"));
  img_Preview->setAccessibleName(QStringLiteral("预览画面"));
  img_Preview->setAlignment(Qt::AlignCenter);
  img_Preview->setStyleSheet(QStringLiteral("background: black;"));
  img_Preview->setMinimumSize(1, 1);
  img_Preview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  pnl_Preview->addWidget(img_Preview);
  column->addWidget(pnl_Preview, 1);

  stb_PreviewDuration = new TPreviewTrackBar(pnl_Preview_Control);
  stb_PreviewDuration->setObjectName(QStringLiteral("stb_PreviewDuration"));
  stb_PreviewDuration->setAccessibleName(QStringLiteral("预览进度"));
  // Only the track bar's own mouse handlers and the receivers of its signals change where it
  // stands; QSlider's page stepping on a click is bypassed.
  stb_PreviewDuration->setRange(0, 100);
  column->addWidget(stb_PreviewDuration);

  auto* controls = new QHBoxLayout;
  controls->setSpacing(3);
  btn_PlayPreview = MakeButton(pnl_Preview_Control, "btn_PlayPreview", ">", "播放");
  btn_PlayPreview->setProperty(SkinElementProperty, SkinPlay);
  btn_StopPreview = MakeButton(pnl_Preview_Control, "btn_StopPreview", "[ ]", "停止预览");
  btn_TakeVideoShot = MakeButton(pnl_Preview_Control, "btn_TakeVideoShot", "[ P ]", "截图");
  btn_Mute = MakeButton(pnl_Preview_Control, "btn_Mute", "", "静音");
  btn_Mute->setIcon(style()->standardIcon(QStyle::SP_MediaVolume));
  btn_Mute->setProperty(SkinElementProperty, SkinMuteOff);
  btn_PauseRenderVideo = MakeButton(pnl_Preview_Control, "btn_PauseRenderVideo", "||", "暂停预览");
  // Hidden widgets take no room in a QBoxLayout. If they are shown later, they appear after the
  // screenshot button and before the stretch. They are still bound to their actions.
  btn_PauseRenderVideo->hide();
  btn_OpenVideoShotFolder = MakeButton(pnl_Preview_Control, "btn_OpenVideoShotFolder", "[TP]",
                                       "打开截图目录");
  btn_OpenVideoShotFolder->hide();
  // Only the four buttons that are shown get the 30 px minimum width.
  for (QPushButton* button : {btn_PlayPreview, btn_StopPreview, btn_TakeVideoShot, btn_Mute})
    button->setMinimumWidth(30);
  BindButton(*btn_PlayPreview, *act_PlayPreview);
  BindButton(*btn_StopPreview, *act_StopPreview);
  BindButton(*btn_TakeVideoShot, *act_TakeVideoShot);
  BindButton(*btn_Mute, *act_togglemute);
  BindButton(*btn_PauseRenderVideo, *act_PausePreview);
  BindButton(*btn_OpenVideoShotFolder, *act_OpenVideoShotFolder);
  bsSkinTrackBar1 = new QSlider(Qt::Horizontal, pnl_Preview_Control);
  bsSkinTrackBar1->setObjectName(QStringLiteral("bsSkinTrackBar1"));
  bsSkinTrackBar1->setAccessibleName(QStringLiteral("音量"));
  // valueChanged is connected only in ConnectCommands, after this setValue, so the starting value
  // of 50 does not reach bsSkinTrackBar1Change.
  bsSkinTrackBar1->setRange(0, 128);
  bsSkinTrackBar1->setValue(50);
  bsSkinTrackBar1->setMinimumWidth(50);
  controls->addWidget(btn_PlayPreview);
  controls->addWidget(btn_StopPreview);
  controls->addWidget(btn_TakeVideoShot);
  controls->addWidget(btn_PauseRenderVideo);
  controls->addWidget(btn_OpenVideoShotFolder);
  controls->addStretch(1);
  controls->addWidget(btn_Mute);
  // This stretch of 1 and the addStretch(1) before btn_Mute share the spare width equally between
  // the gap and the volume slider.
  controls->addWidget(bsSkinTrackBar1, 1);
  column->addLayout(controls);
  return pnl_Preview_Control;
}

QWidget* Tfrm_main::BuildBottomLeft() {
  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("pnl_Output"));
  // Column 0 holds the labels, column 1 the fields (the only stretching column) and column 2 the
  // buttons. Inside column 1 the two combo boxes split their width 2:3, within their 130 and 200
  // px minimums.
  auto* grid = new QGridLayout(panel);
  grid->setContentsMargins(0, 4, 0, 0);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(6);

  QLabel* formatLabel = MakeLabel(panel, "输出格式：");
  cmb_FormatClass = new QComboBox(panel);
  cmb_FormatClass->setObjectName(QStringLiteral("cmb_FormatClass"));
  cmb_FormatClass->setAccessibleName(QStringLiteral("输出格式分类"));
  cmb_FormatClass->setIconSize(QSize(20, 20));
  cmb_FormatClass->setMinimumWidth(130);
  cmb_FormatInfo = new QComboBox(panel);
  cmb_FormatInfo->setObjectName(QStringLiteral("cmb_FormatInfo"));
  cmb_FormatInfo->setAccessibleName(QStringLiteral("输出格式"));
  cmb_FormatInfo->setIconSize(QSize(20, 20));
  cmb_FormatInfo->setMinimumWidth(200);
  formatLabel->setBuddy(cmb_FormatClass);
  QPushButton* options = MakeButton(panel, "btn_Options", "设置");
  BindButton(*options, *act_Options);

  QLabel* folderLabel = MakeLabel(panel, "输出目录：");
  edt_OutputPath = new QLineEdit(panel);
  edt_OutputPath->setObjectName(QStringLiteral("edt_OutputPath"));
  edt_OutputPath->setAccessibleName(QStringLiteral("输出目录"));
  // The path cannot be typed in. It changes only through the trailing browse action, whose trigger
  // calls edt_OutputPathButtonClick.
  edt_OutputPath->setReadOnly(true);
  folderLabel->setBuddy(edt_OutputPath);
  QAction* browse = edt_OutputPath->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon),
                                              QLineEdit::TrailingPosition);
  browse->setObjectName(QStringLiteral("btn_BrowseOutputPath"));
  browse->setText(QStringLiteral("选择输出主目录"));
  connect(browse, &QAction::triggered, this, &Tfrm_main::edt_OutputPathButtonClick);
  QPushButton* open = MakeButton(panel, "btn_OpenOutputFolder", "打开");
  BindButton(*open, *act_OpenOutputFolder);

  grid->addWidget(formatLabel, 0, 0);
  auto* combos = new QHBoxLayout;
  combos->setSpacing(6);
  combos->addWidget(cmb_FormatClass, 2);
  combos->addWidget(cmb_FormatInfo, 3);
  grid->addLayout(combos, 0, 1);
  grid->addWidget(options, 0, 2);
  grid->addWidget(folderLabel, 1, 0);
  grid->addWidget(edt_OutputPath, 1, 1);
  grid->addWidget(open, 1, 2);
  grid->setColumnStretch(1, 1);
  return panel;
}

QWidget* Tfrm_main::BuildBottomRight() {
  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("pnl_Batch"));
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(0, 4, 0, 0);
  row->setSpacing(6);

  btn_StartJob = MakeButton(panel, "btn_StartJob", "开始");
  btn_StartJob->setMinimumSize(72, 56);
  QFont big = btn_StartJob->font();
  // The start button's font is made 1.5 times larger, so 9 pt becomes 13.5 pt, and bold.
  big.setPointSizeF(big.pointSizeF() * 1.5);
  big.setBold(true);
  btn_StartJob->setFont(big);
  SetThemeRole(*btn_StartJob, ThemeRolePrimary);
  BindButton(*btn_StartJob, *act_StartJob);

  auto* middle = new QVBoxLayout;
  middle->setSpacing(4);
  btn_StopJob = MakeButton(panel, "btn_StopJob", "停止");
  BindButton(*btn_StopJob, *act_StopJob);
  btn_PauseResume = MakeButton(panel, "btn_PauseResume", "暂停");
  // btn_PauseResume is bound only to act_PauseJob; act_ResumeJob gets no button in this file.
  BindButton(*btn_PauseResume, *act_PauseJob);
  middle->addWidget(btn_StopJob);
  middle->addWidget(btn_PauseResume);

  auto* checks = new QVBoxLayout;
  checks->setSpacing(4);
  chk_CombineVideo = new QCheckBox(QStringLiteral("合并选中文件"), panel);
  chk_CombineVideo->setObjectName(QStringLiteral("chk_CombineVideo"));
  cbx_ApplyToAll = new QCheckBox(QStringLiteral("应用到所有"), panel);
  cbx_ApplyToAll->setObjectName(QStringLiteral("cbx_ApplyToAll"));
  // cbx_ApplyToAll starts checked and chk_CombineVideo starts unchecked. btn_CombineVideo is
  // hidden but is wired to the same handler as the check box.
  cbx_ApplyToAll->setChecked(true);
  btn_CombineVideo = MakeButton(panel, "btn_CombineVideo", "合并");
  btn_CombineVideo->hide();
  checks->addWidget(chk_CombineVideo);
  checks->addWidget(cbx_ApplyToAll);

  row->addWidget(btn_StartJob);
  row->addLayout(middle);
  row->addLayout(checks);
  row->addWidget(btn_CombineVideo);
  return panel;
}

// This reads widgets and actions made by BuildActions, BuildMenus and BuildLayout, so it must run
// after all three. Each table entry connects once; listing an action twice would run its handler
// twice per trigger.
void Tfrm_main::ConnectCommands() {
  const std::pair<QAction*, void (Tfrm_main::*)()> commands[] = {
      {act_AddFiles, &Tfrm_main::act_AddNewFilesExecute},
      {act_AddFolderFiles, &Tfrm_main::act_AddFolderFilesExecute},
      {act_Exit, &Tfrm_main::act_ExitExecute},
      {act_EditVideo, &Tfrm_main::act_EditVideoExecute},
      {act_Config, &Tfrm_main::act_ConfigExecute},
      {act_Options, &Tfrm_main::act_OptionsExecute},
      {act_RemoveJob, &Tfrm_main::act_RemoveJobExecute},
      {act_RemoveAllJobs, &Tfrm_main::act_RemoveAllJobsExecute},
      {act_moveup, &Tfrm_main::act_moveupExecute},
      {act_movedown, &Tfrm_main::act_movedownExecute},
      {act_rename, &Tfrm_main::act_renameExecute},
      {act_StartJob, &Tfrm_main::act_StartJobExecute},
      {act_StopJob, &Tfrm_main::act_StopJobExecute},
      {act_PauseJob, &Tfrm_main::act_PauseJobExecute},
      {act_ResumeJob, &Tfrm_main::act_ResumeJobExecute},
      {act_Help, &Tfrm_main::act_HelpExecute},
      {act_CheckUpdate, &Tfrm_main::act_CheckUpdateExecute},
      {act_HomePage, &Tfrm_main::act_HomePageExecute},
      {act_About, &Tfrm_main::act_AboutExecute},
      {act_OpenOutputFolder, &Tfrm_main::act_OpenOutputFolderExecute},
      {act_VideoProperty, &Tfrm_main::act_VideoPropertyExecute},
      {act_MiniHelp, &Tfrm_main::act_MiniHelpExecute},
      {act_zm, &Tfrm_main::act_zmExecute},
      {act_zmAdd, &Tfrm_main::act_zmAddExecute},
      {act_zmClear, &Tfrm_main::act_zmClearExecute},
      {act_PlayPreview, &Tfrm_main::act_PlayPreviewExecute},
      {act_PausePreview, &Tfrm_main::act_PausePreviewExecute},
      {act_StopPreview, &Tfrm_main::act_StopPreviewExecute},
      {act_TakeVideoShot, &Tfrm_main::act_TakeVideoShotExecute},
      {act_OpenVideoShotFolder, &Tfrm_main::act_OpenVideoShotFolderExecute},
      {act_togglemute, &Tfrm_main::act_togglemuteExecute},
  };
  for (const auto& [action, handler] : commands)
    connect(action, &QAction::triggered, this, handler);
  // Each choice index, which is the action's position in afterBatchActions_, is mapped once
  // through AfterBatchActionOfChoice and captured by value. triggered is not emitted by
  // setChecked, so checking an item from code does not call SetAfterBatchAction.
  for (int choice = 0; choice < afterBatchActions_.size(); ++choice) {
    const int action = AfterBatchActionOfChoice(choice);
    connect(afterBatchActions_[choice], &QAction::triggered, this,
            [this, action] { SetAfterBatchAction(action); });
  }

  // The user's picks only: the window's own refills never count as a change.
  connect(cmb_FormatClass, &QComboBox::activated, this, &Tfrm_main::cmb_FormatClassChange);
  connect(cmb_FormatInfo, &QComboBox::activated, this, &Tfrm_main::cmb_FormatInfoChange);
  // clicked fires only for user clicks, not for setChecked. The hidden btn_CombineVideo routes to
  // the same handler.
  connect(chk_CombineVideo, &QCheckBox::clicked, this, &Tfrm_main::chk_CombineVideoClick);
  connect(btn_CombineVideo, &QPushButton::clicked, this, &Tfrm_main::chk_CombineVideoClick);
  // LeftButtonDown carries the x position in widget coordinates. It arrives on the press and again
  // on every move of a left drag; LeftButtonUp ends the drag.
  connect(stb_PreviewDuration, &TPreviewTrackBar::LeftButtonDown, this,
          &Tfrm_main::stb_PreviewDurationMouseDown);
  connect(stb_PreviewDuration, &TPreviewTrackBar::LeftButtonUp, this,
          &Tfrm_main::stb_PreviewDurationMouseUp);
  // Unlike activated and clicked, valueChanged also fires for setValue calls made from code.
  connect(bsSkinTrackBar1, &QSlider::valueChanged, this, &Tfrm_main::bsSkinTrackBar1Change);
  connect(Tmr_Play, &QTimer::timeout, this, &Tfrm_main::Tmr_playTimer);

  // Selection changes run the handler once the change is complete (a
  // command that removes rows changes the selection row by row); a command
  // that runs the handler itself takes the pending run with it.
  connect(lsv_TaskList->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    // Removing three rows, for example, emits selectionChanged three times. The first emission
    // sets the flag and queues one zero-delay call; the next two return here. The flag is reset
    // outside this lambda, and until that happens further changes queue nothing.
    if (selectionPending_) return;
    selectionPending_ = true;
    // The call runs on the next turn of the event loop and is dropped if the window is destroyed
    // first. If the flag has been cleared by then, it does nothing.
    QTimer::singleShot(0, this, [this] {
      if (selectionPending_) lsv_TaskListClick();
    });
  });
  connect(lsv_TaskList, &TTaskListView::filesDropped, this, &Tfrm_main::AddFileList);
  // For a scroll area this position is in viewport coordinates, so it is mapped to global
  // coordinates through the viewport, not the list widget itself.
  connect(lsv_TaskList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    pom_TaskList->popup(lsv_TaskList->viewport()->mapToGlobal(at));
  });
}

}  // namespace vidora
