// The video edit window driven as a user drives it, over a real engine
// session, the shipped catalogue and generated clips: frame stepping shows
// the right frame (the test pattern's frame number read from the picture on
// screen), trim marks, the volume and its label, scale and aspect rules,
// each task's own watermark picture, the controls each tick switches,
// snapshots, "设置", inputs that cannot be shown, and a screenshot of every
// page with every caption drawable and uncut.
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "ConvertFormatPanel.h"
#include "EngineSession.h"
#include "MediaFixtures.h"
#include "PictureFit.h"
#include "PreviewTestSupport.h"
#include "ResPackage.h"
#include "ScriptWriter.h"
#include "TaskPicture.h"
#include "TempDir.h"
#include "UiTestSupport.h"
#include "UserProfile.h"
#include "VideoEditWindow.h"

namespace vidora {
namespace {

using test::PatternIndex;
using test::TempDir;

// The build supplies VIDORA_DATA_DIR; SetUp loads the shipped format catalogue and the resource
// package from it before every test.
const std::string kDataDir = VIDORA_DATA_DIR;
// The catalogue row every Task() gives its task; the "设置" test also expects the format combo to
// show this text.
constexpr const char* kMp4Format = "MP4 (H.264/AAC)";

// The engine session, the temp folder and the generated clips are statics made once for the whole
// suite and shared by every test. The catalogue, package, icon panel and the recorders the context
// callbacks write into are fresh for each test.
class VideoEditWindowTest : public ::testing::Test {
 protected:
  // Runs once before the first test. The engine must be initialised before any clip is probed. On
  // failure the ASSERT returns from this function, so the clip paths stay empty.
  static void SetUpTestSuite() {
    dir = std::make_unique<TempDir>();
    engine = std::make_unique<TEngineSession>(TEngineBuild::Gui);
    ASSERT_TRUE(engine->InitFFMPEG("")) << engine->LastError();
    // Going by its comment, a frame of this clip lasts 40 ms at 25 fps, so frame 13 sits at 0.52
    // s, the time the stepping test expects.
    clip = test::AviMpeg4Mp3(dir->Path());  // 320x240, 25 fps, 2 s
    // 95 s at 5 fps gives 475 frames, enough for trim marks at 60 s and 90 s (frames 300 and 450).
    // A GOP of 50 puts a key frame every 10 s, and both of those frames are multiples of 50.
    test::MediaSpec longShape;
    longShape.format = "avi";
    longShape.seconds = 95;
    longShape.video = test::VideoSpec{};
    longShape.video->width = 160;
    longShape.video->height = 96;
    longShape.video->fps = AVRational{5, 1};
    longShape.video->gop = 50;
    longClip = test::MakeMedia(dir->File("long.avi"), longShape);
    // A clip with no video stream. It drives the black-picture case in InputsThatCannotBeShown.
    audioOnly = test::Mp3Audio(dir->Path());
  }
  // The engine is finalised and released before the temp folder goes, because deleting the folder
  // deletes the clips.
  static void TearDownTestSuite() {
    engine->FinalizeFFMPEG();
    engine.reset();
    dir.reset();
  }

  // Each test gets a catalogue loaded from CFList.dat and an opened resource package. The panel
  // takes its class and format icons from both, and Context() hands them to the window.
  void SetUp() override {
    ASSERT_EQ(catalogue_.LoadFile(kDataDir + "/Profiles/CFList.dat").Status,
              TCatalogueStatus::Loaded);
    ASSERT_TRUE(package_.Open(kDataDir + "/res.pkg"));
    panel_.LoadCatalogueIcons(catalogue_, package_);
  }

  // A task probed from `path` in the MP4 format, as the main window adds it.
  TTaskRecord Task(const std::string& path) {
    // PreAnalysizeFile fills the task from the probed file. The format name, class id and key are
    // then set the way the main window sets them when a file is added.
    TTaskRecord task{};
    EXPECT_TRUE(engine->PreAnalysizeFile(path, task, false)) << engine->LastError();
    const TFormatRow* format = catalogue_.FindRow(kMp4Format);
    SetText(task.FormatName, kMp4Format);
    task.FormatClassId = format->Record.ClassId;
    SetText(task.FormatKey, "mp4");
    // -1 is the unset volume. The volume test expects the slider to show 100 for it, and expects 0
    // on the slider to be stored back as -1.
    task.Volume = -1;
    return task;
  }

  // Each callback records into fixture members. setTaskPicture keeps the picture and counts its
  // calls, so a test can prove it never ran. nextSnapshotPath keeps the input it was asked about
  // and returns snapshotPath_, which a test may change between clicks. The lambdas capture this,
  // so a context must not outlive its fixture.
  TVideoEditContext Context() {
    TVideoEditContext context;
    context.engine = engine.get();
    context.catalogue = &catalogue_;
    context.classIcons = panel_.ClassIcons();
    context.formatIcons = panel_.FormatIcons();
    context.setTaskPicture = [this](QImage picture) { picture_ = picture; ++pictureCalls_; };
    context.nextSnapshotPath = [this](const std::string& input) {
      snapshotInput_ = input;
      return snapshotPath_;
    };
    context.snapshotKind = int(TSnapshotKind::Png);
    return context;
  }

  // Opens a window on the task and shows it.
  std::unique_ptr<Tfrm_VideoEdit> Open(TTaskRecord& task, const TVideoEditContext& context) {
    // Initialise must succeed on the task before showing. Waiting for exposure makes widget
    // geometry final, which the click positions and the frame label's picture depend on.
    auto window = std::make_unique<Tfrm_VideoEdit>();
    EXPECT_TRUE(window->Initialise(context, task));
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return window;
  }

  // Finds a widget by object name anywhere under the window and puts the name in the failure
  // message.
  template <typename Widget>
  static Widget& Child(QWidget& window, const char* name) {
    auto* widget = window.findChild<Widget*>(QString::fromUtf8(name));
    EXPECT_NE(widget, nullptr) << name;
    return *widget;
  }
  // Clicks a button; a check or radio box on its box, which is the part
  // that takes clicks however wide the layout made the control.
  static void Click(QWidget& window, const char* button) {
    ClickButton(Child<QAbstractButton>(window, button));
  }
  // A check or radio box is clicked at x = 8 and half its height. Any other button is clicked at
  // the centre of its rect.
  static void ClickButton(QAbstractButton& button) {
    const bool box = qobject_cast<QCheckBox*>(&button) || qobject_cast<QRadioButton*>(&button);
    QTest::mouseClick(&button, Qt::LeftButton, {},
                      box ? QPoint(8, button.height() / 2) : button.rect().center());
  }
  // Type first clears the edit, then takes one of three paths. Non-ASCII text is inserted in one
  // call. ASCII text is typed key by key into an edit without a mask. A masked edit has its cursor
  // sent home and gets only the digits, because the mask supplies ':' and '.'. For example,
  // "00:01:00.000" is keyed as "000100000".
  static void Type(QWidget& window, const char* edit, const QString& text) {
    QLineEdit& line = Child<QLineEdit>(window, edit);
    line.selectAll();
    line.del();
    bool ascii = true;
    for (QChar c : text) ascii = ascii && c.unicode() < 0x80;
    if (!ascii) {
      line.insert(text);  // composed by an input method, as Chinese text is
    } else if (line.inputMask().isEmpty()) {
      QTest::keyClicks(&line, text);
    } else {
      line.home(false);
      QTest::keyClicks(&line, QString(text).remove(QLatin1Char(':')).remove(QLatin1Char('.')));
    }
  }
  // The frame number the picture on screen shows (the frame is fitted into
  // the picture, so the pattern is read inside the fitted rectangle).
  static int ShownFrame(QWidget& window, QSize frameSize) {
    // FitPicture gives the rectangle the frame occupies inside the label's picture at the frame's
    // aspect. Cropping to it means PatternIndex reads the pattern without the surrounding margin.
    const QImage shown = Child<QLabel>(window, "Img_Frame").pixmap().toImage();
    const TFitRect fit = FitPicture(frameSize.width(), frameSize.height(), shown.width(),
                                        shown.height());
    return PatternIndex(shown.copy(fit.x, fit.y, fit.width, fit.height));
  }

  // A label or button has the room its caption (or swatch) and the theme's
  // padding need.
  static bool CaptionFits(QWidget& widget) {
    // A label showing a pixmap always passes. A text label or any button fails when it is narrower
    // than its size hint, which is how the screenshot test finds cut captions. Other widgets pass.
    if (auto* label = qobject_cast<QLabel*>(&widget))
      return label->pixmap().isNull() ? label->width() >= label->sizeHint().width() : true;
    if (auto* button = qobject_cast<QAbstractButton*>(&widget))
      return button->width() >= button->sizeHint().width();
    return true;
  }

  // inline statics, shared by all tests in the suite, need no definition outside the class.
  static inline std::unique_ptr<TempDir> dir;
  static inline std::unique_ptr<TEngineSession> engine;
  static inline std::string clip, longClip, audioOnly;
  TOutputFormatList catalogue_;
  TCompressRes package_;
  Tfrm_ConvertFormat panel_;
  QImage picture_;
  // Stays 0 unless the window hands a picture to the context.
  int pictureCalls_ = 0;
  std::string snapshotInput_;
  std::string snapshotPath_;
};

// Steps frame by frame on the 2 s clip and reads each frame number off the screen, with the time
// label and seek bar kept in step.
TEST_F(VideoEditWindowTest, NextAndPreviousFrameShowTheRightFrame) {
  TTaskRecord task = Task(clip);
  auto window = Open(task, Context());
  const QSize size(320, 240);
  EXPECT_EQ(ShownFrame(*window, size), 0) << "the first frame is shown at once";
  // 13 steps of 40 ms reach 520 ms. The time label shows this as 00:00:00.520, and the bar's place
  // comes from SeekBarPosition of 520000 µs over the task's duration.
  for (int i = 0; i < 13; ++i) Click(*window, "btn_NextFrame");
  EXPECT_EQ(ShownFrame(*window, size), 13);
  EXPECT_EQ(Child<QLabel>(*window, "lbl_CurrentPTS").text(), QStringLiteral("00:00:00.520"));
  EXPECT_EQ(Child<QSlider>(*window, "stb_PreviewDuration").value(),
            SeekBarPosition(520000, task.Duration));
  // Checked apart from SeekBarPosition: 0.52 s of 2 s is about 26 on a bar that runs to 100.
  EXPECT_GT(Child<QSlider>(*window, "stb_PreviewDuration").value(), 20) << "0.52 s of 2 s";
  // Two steps back from 13 give 11, at 440 ms. Going back across key frame 12 means frame 11 must
  // be decoded from an earlier key frame, not just taken as the frame before the one shown.
  Click(*window, "btn_PrevFrame");
  Click(*window, "btn_PrevFrame");  // back across the key frame at 12
  EXPECT_EQ(ShownFrame(*window, size), 11);
  EXPECT_EQ(Child<QLabel>(*window, "lbl_CurrentPTS").text(), QStringLiteral("00:00:00.440"));
  Click(*window, "btn_NextFrame");
  EXPECT_EQ(ShownFrame(*window, size), 12);
}

// Trim marks on the 95 s clip: the tick stays off until both marks exist, and OK stores a start
// and a length in microseconds.
TEST_F(VideoEditWindowTest, MarksAtOneMinuteAndOneAndAHalfStoreStartAndLength) {
  TTaskRecord task = Task(longClip);
  auto window = Open(task, Context());
  QCheckBox& trim = Child<QCheckBox>(*window, "chkEnableCutClip");
  EXPECT_FALSE(trim.isEnabled());
  // An end mark with no start mark set leaves the end edit at zero and the trim tick disabled.
  Click(*window, "btn_CutClipTimeEnd");  // before any start: nothing
  EXPECT_FALSE(trim.isEnabled());
  EXPECT_EQ(Child<QLineEdit>(*window, "edt_CutClipTimeEnd").text(), QStringLiteral("00:00:00.000"));

  Type(*window, "edt_CutClipTimeStart", QStringLiteral("00:01:00.000"));
  // bsSkinButton3 seeks to the typed start time. 60 s at 5 fps is frame 300.
  Click(*window, "bsSkinButton3");  // seek there
  EXPECT_EQ(ShownFrame(*window, QSize(160, 96)), 300) << "5 frames a second";
  // The start mark takes the time of the frame now shown. The end edit and bsSkinButton4 then do
  // the same for 90 s, which is frame 450.
  Click(*window, "btn_CutClipTimeStart");
  Type(*window, "edt_CutClipTimeEnd", QStringLiteral("00:01:30.000"));
  Click(*window, "bsSkinButton4");
  EXPECT_EQ(ShownFrame(*window, QSize(160, 96)), 450);
  Click(*window, "btn_CutClipTimeEnd");
  EXPECT_EQ(Child<QLineEdit>(*window, "edt_CutClipTimeStart").text(), QStringLiteral("00:01:00.000"));
  EXPECT_EQ(Child<QLineEdit>(*window, "edt_CutClipTimeEnd").text(), QStringLiteral("00:01:30.000"));
  // With both marks set the tick is enabled. Clicking it turns it on.
  ASSERT_TRUE(trim.isEnabled());
  ClickButton(trim);
  // OK only closes the dialog as accepted. ApplyToTask writes the controls into the task as its
  // own step: start 60000000 µs, and length 90 s − 60 s = 30000000 µs.
  Click(*window, "btn_OK");
  EXPECT_EQ(window->result(), QDialog::Accepted);
  window->ApplyToTask();
  EXPECT_EQ(task.TrimEnabled, 1);
  EXPECT_EQ(int64_t{task.TrimStart}, 60000000);
  EXPECT_EQ(int64_t{task.TrimLength}, 30000000);

  // Opened again: the range is shown, and OK without new marks keeps it.
  auto again = Open(task, Context());
  // Reopening restores the tick and seeks to the stored start, 60 s or frame 300. Applying again
  // without new marks leaves start and length unchanged.
  EXPECT_TRUE(Child<QCheckBox>(*again, "chkEnableCutClip").isChecked());
  EXPECT_EQ(ShownFrame(*again, QSize(160, 96)), 300) << "the frame at the range's start";
  again->ApplyToTask();
  EXPECT_EQ(int64_t{task.TrimStart}, 60000000);
  EXPECT_EQ(int64_t{task.TrimLength}, 30000000);
}

// A press on the bar moves the slider at once, but the frame is sought only on release.
TEST_F(VideoEditWindowTest, SeekBarPressSeeksToItsPlace) {
  TTaskRecord task = Task(longClip);
  auto window = Open(task, Context());
  QSlider& bar = Child<QSlider>(*window, "stb_PreviewDuration");
  // A press at a quarter of the width gives about 25. The tolerance absorbs the groove's margins.
  QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(bar.width() / 4, bar.height() / 2));
  EXPECT_NEAR(bar.value(), 25, 3) << "a quarter of the bar";
  QTest::mouseMove(&bar, QPoint(bar.width() / 2, bar.height() / 2));
  const int pressed = bar.value();
  EXPECT_NEAR(pressed, 50, 2) << "dragged to the middle";
  // While the button is held the picture stays on frame 0.
  const int before = ShownFrame(*window, QSize(160, 96));
  EXPECT_EQ(before, 0) << "no seek while the button is down";
  QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(bar.width() / 2, bar.height() / 2));
  // SeekBarTime turns the slider value back into microseconds. At 5 fps a frame lasts 200000 µs,
  // so time / 200000 is the frame expected, give or take one for rounding.
  const int64_t time = SeekBarTime(pressed, task.Duration);
  EXPECT_NEAR(ShownFrame(*window, QSize(160, 96)), int(time / 200000), 1) << "5 frames a second";
  // Showing the sought frame must not push the bar away from the value the press gave.
  EXPECT_EQ(bar.value(), pressed) << "the frame shown puts the bar where it was pressed";
}

TEST_F(VideoEditWindowTest, VolumeNotSetShowsHundredAndZeroStoresNotSet) {
  TTaskRecord task = Task(clip);
  auto window = Open(task, Context());
  QSlider& volume = Child<QSlider>(*window, "tkb_AudioVolumn");
  QLabel& label = Child<QLabel>(*window, "lbl_AudioVolumHint");
  // The task's -1 (unset) volume shows as 100 on the slider.
  EXPECT_EQ(volume.value(), 100);
  EXPECT_EQ(label.text(), QString::fromUtf8("音频转换音量调节（100%）："));
  // setValue emits valueChanged, so the label follows without any user input.
  volume.setValue(250);
  EXPECT_EQ(label.text(), QString::fromUtf8("音频转换音量调节（250%）："));
  window->ApplyToTask();
  // The slider's 250 is stored as 640, not as the percentage.
  EXPECT_EQ(int32_t{task.Volume}, 640);
  // 0 shows "自动" in the label and is stored as -1, the same value as unset.
  volume.setValue(0);
  EXPECT_EQ(label.text(), QString::fromUtf8("音频转换音量调节（自动）："));
  window->ApplyToTask();
  EXPECT_EQ(int32_t{task.Volume}, -1);
}

TEST_F(VideoEditWindowTest, ScaleTextAspectAndIntegerEdits) {
  TTaskRecord task = Task(clip);
  // A stored aspect of "16:9" selects the radio with index 2 when the window opens.
  SetText(task.Aspect, "16:9");
  auto window = Open(task, Context());
  EXPECT_TRUE(Child<QRadioButton>(*window, "rdg_FrameAspect_2").isChecked());
  // Each tick is clicked before its edit is typed into, because TicksSwitchTheirControls shows the
  // edits are disabled while unticked.
  Click(*window, "chk_Scale");
  Type(*window, "edt_Scale", QStringLiteral("640:360"));
  // Choosing the radio with index 0 stores an empty aspect, the "保持不变" case named in the
  // expectation.
  Click(*window, "rdg_FrameAspect_0");
  Click(*window, "chk_Crop");
  // "abc" in a crop edit ends up stored as 0. "left" in the text X edit ends up as 10. Both hold
  // whichever way each edit takes the keys.
  Type(*window, "edt_CropTop", QStringLiteral("abc"));
  Click(*window, "chk_WaterMarkText");
  // The Chinese text goes through Type's insert path.
  Type(*window, "edt_WaterMarkText", QString::fromUtf8("水印"));
  Type(*window, "edt_WaterMarkTextPosX", QStringLiteral("left"));
  window->ApplyToTask();
  EXPECT_EQ(task.ScaleEnabled, 1);
  EXPECT_EQ(int32_t{task.ScaleWidth}, 640);
  EXPECT_EQ(int32_t{task.ScaleHeight}, 360);
  EXPECT_EQ(GetText(task.Aspect), "") << "\"保持不变\"";
  EXPECT_EQ(task.CropEnabled, 1);
  EXPECT_EQ(int32_t{task.CropTop}, 0);
  EXPECT_EQ(GetText(task.TextMarkText), "水印");
  EXPECT_EQ(int32_t{task.TextMarkX}, 10);
  EXPECT_GT(int32_t{task.TextMarkFont.Size}, 0);

  // Text without a colon is not taken as a size, so the 640x360 from the first apply stays.
  Type(*window, "edt_Scale", QStringLiteral("1280x720"));
  window->ApplyToTask();
  EXPECT_EQ(int32_t{task.ScaleWidth}, 640) << "no colon: the size stays";
  EXPECT_EQ(int32_t{task.ScaleHeight}, 360);
}

TEST_F(VideoEditWindowTest, TicksSwitchTheirControls) {
  TTaskRecord task = Task(clip);
  auto window = Open(task, Context());
  // Each pair is a tick and one control it switches. The picture and text watermark ticks appear
  // twice, once for each of two controls.
  const struct {
    const char* tick;
    const char* control;
  } pairs[] = {{"chk_Crop", "edt_CropLeft"},
               {"chk_Pad", "edt_PadBottom"},
               {"chk_Scale", "edt_Scale"},
               {"chk_Rotate", "edt_Rotate"},
               {"chk_WaterMarkPic", "btn_BrowserPic"},
               {"chk_WaterMarkPic", "tkb_WaterMarkAlphaBlend"},
               {"chk_WaterMarkText", "btn_WaterMarkTextFont"},
               {"chk_WaterMarkText", "edt_WaterMarkTextPosY"}};
  // Each control goes disabled, then enabled, then disabled again. Ending with the tick off means
  // the next pair sharing that tick starts from off too.
  for (const auto& pair : pairs) {
    QWidget& control = Child<QWidget>(*window, pair.control);
    EXPECT_FALSE(control.isEnabled()) << pair.control;
    Click(*window, pair.tick);
    EXPECT_TRUE(control.isEnabled()) << pair.control;
    Click(*window, pair.tick);
    EXPECT_FALSE(control.isEnabled()) << pair.control;
  }
  // The alpha slider starts at 100, and setting 37 rewrites its label with the new number.
  QSlider& alpha = Child<QSlider>(*window, "tkb_WaterMarkAlphaBlend");
  EXPECT_EQ(alpha.value(), 100);
  alpha.setValue(37);
  EXPECT_EQ(Child<QLabel>(*window, "lbl_WaterMarkAlphaBlend").text(),
            QString::fromUtf8("透明度：( 37 ) 设置图片的透明度，数值越小越透明"));
}

// Each task list entry gets its own picture, which its record's
// PictureMarkImage slot names.
TEST_F(VideoEditWindowTest, EachTaskKeepsItsOwnWatermarkPicture) {
  // Two 30x20 pictures, one per colour, each read back later by the task it was given to.
  TempDir marks;
  const QColor colours[] = {QColor(255, 0, 0), QColor(0, 0, 255)};
  std::vector<std::unique_ptr<TTaskEntry>> entries;
  for (int i = 0; i < 2; ++i) {
    const std::string file = marks.File("mark" + std::to_string(i) + ".png");
    QImage mark(30, 20, QImage::Format_RGB32);
    mark.fill(colours[i]);
    ASSERT_TRUE(mark.save(QString::fromStdString(file)));
    // UseTaskEntry wires the context to this entry, so the picture the window sets lands in the
    // entry and not in the fixture recorder.
    entries.push_back(std::make_unique<TTaskEntry>(Task(clip)));
    TVideoEditContext context = Context();
    UseTaskEntry(context, *entries.back());
    // Each window lives only for one pass of the loop and is destroyed when its unique_ptr goes.
    auto window = Open(entries.back()->Record(), context);
    Click(*window, "chk_WaterMarkPic");
    Type(*window, "edt_WaterMarkPic", QString::fromStdString(file));
    window->ApplyToTask();
    EXPECT_EQ(GetText(entries.back()->Record().PictureMarkFile), file);
  }
  for (int i = 0; i < 2; ++i) {
    const TTaskEntry& entry = *entries[size_t(i)];
    ASSERT_NE(entry.Picture(), nullptr);
    // The record's PictureMarkImage block holds a pointer to the entry's own picture object.
    EXPECT_EQ(ReadPointerBlock(entry.Record().PictureMarkImage), entry.Picture());
    const QImage& picture = static_cast<const TTaskWatermark*>(entry.Picture())->Image();
    EXPECT_EQ(picture.pixelColor(5, 5).rgb(), colours[i].rgb()) << "task " << i;
    // The picture keeps the colour saved for that task, and its alpha is AlphaInitial.
    EXPECT_EQ(picture.pixelColor(5, 5).alpha(), AlphaInitial);
  }
  // Two tasks never share one picture object.
  EXPECT_NE(entries[0]->Picture(), entries[1]->Picture());
}

TEST_F(VideoEditWindowTest, PictureThatIsNotAPictureLeavesTheTasksWatermark) {
  TempDir marks;
  const std::string notes = marks.File("notes.png");
  // The file has a .png name but text content.
  test::WriteFileBytes(notes, "text, not a picture");
  TTaskRecord task = Task(clip);
  auto window = Open(task, Context());
  Click(*window, "chk_WaterMarkPic");
  Type(*window, "edt_WaterMarkPic", QString::fromStdString(notes));
  window->ApplyToTask();
  // The picture tick is not stored, the file name stays empty, and setTaskPicture is never called.
  EXPECT_EQ(task.PictureMarkEnabled, 0);
  EXPECT_EQ(GetText(task.PictureMarkFile), "");
  EXPECT_EQ(pictureCalls_, 0);
}

// A store that keeps no tasks: the profile here only names snapshot files.
class TNoTasks : public ITaskListStore {
 public:
  // Saving and clearing do nothing, and loading reports success without reading.
  void SaveTasks(TByteBuffer&) override {}
  bool LoadTasks(TByteReader&, TOutputFormatList&, std::string&) override { return true; }
  void ClearTasks() override {}
};

TEST_F(VideoEditWindowTest, SnapshotsGoToTheProfilesNextFileAndSayWhetherTheyWereSaved) {
  TempDir shots;
  TNoTasks tasks;
  // The profile's folders live under the temp folder, and the store it gets keeps nothing.
  TUserProfile profile(shots.File("Profiles"), "", tasks, catalogue_);
  profile.SetSnapshotFolder(shots.File("snapshots"));
  profile.SetSnapshotKind(4);  // png
  TTaskRecord task = Task(clip);
  TVideoEditContext context = Context();
  // UseProfile makes the profile choose the snapshot files, in place of the fixture's
  // nextSnapshotPath.
  UseProfile(context, profile);
  auto window = Open(task, context);
  // bsSkinButton1 saves the shown frame, and the hint label reports the result. Files are named
  // after the clip with a counter, 000 for the first and 001 for the next.
  Click(*window, "bsSkinButton1");
  QLabel& hint = Child<QLabel>(*window, "lbl_CapturePicHint");
  EXPECT_EQ(hint.text(), QString::fromUtf8("拍照成功"));
  const QString first = QString::fromStdString(shots.File("snapshots/avi_mpeg4_mp3000.png"));
  EXPECT_EQ(PatternIndex(QImage(first)), 0) << first.toStdString();
  Click(*window, "btn_NextFrame");
  // Stepping to another frame empties the hint.
  EXPECT_EQ(hint.text(), QString()) << "a new frame clears the hint";
  Click(*window, "bsSkinButton1");
  EXPECT_EQ(PatternIndex(QImage(QString::fromStdString(shots.File("snapshots/avi_mpeg4_mp3001.png")))), 1);

  // A file that cannot be written, or no file at all.
  TVideoEditContext failing = Context();
  auto other = Open(task, failing);
  snapshotPath_ = shots.File("no/such/folder/clip001.png");
  Click(*other, "bsSkinButton1");
  EXPECT_EQ(Child<QLabel>(*other, "lbl_CapturePicHint").text(), QString::fromUtf8("拍照失败"));
  // The callback is asked about the task's input file.
  EXPECT_EQ(snapshotInput_, clip);
  snapshotPath_.clear();
  Click(*other, "bsSkinButton1");
  EXPECT_EQ(Child<QLabel>(*other, "lbl_CapturePicHint").text(), QString::fromUtf8("拍照失败"));
}

TEST_F(VideoEditWindowTest, SettingsOpenTheFormatDialogAndSaveTheCatalogue) {
  TempDir profiles;
  // Sends the catalogue's save into a temp folder, where the test checks for CFList.dat.
  catalogue_.SetProfilesFolder(profiles.Path());
  TTaskRecord task = Task(clip);
  TVideoEditContext context = Context();
  int32_t askedClass = -1;
  std::string askedFormat;
  // Stands in for the format dialog: it records the class id and format it is asked about and
  // answers true, as OK would.
  context.editFormat = [&](int32_t classId, const std::string& format) {
    askedClass = classId;
    askedFormat = format;
    return true;
  };
  auto window = Open(task, context);
  EXPECT_EQ(Child<QComboBox>(*window, "cmb_FormatInfo").currentText(), QString::fromUtf8(kMp4Format));
  // bsSkinButton17 is "设置".
  Click(*window, "bsSkinButton17");
  EXPECT_EQ(askedClass, int32_t{task.FormatClassId});
  EXPECT_EQ(askedFormat, kMp4Format);
  EXPECT_TRUE(std::filesystem::exists(profiles.File("CFList.dat"))) << "saved after OK";
  // After the dialog the combo still shows the task's format.
  EXPECT_EQ(Child<QComboBox>(*window, "cmb_FormatInfo").currentText(), QString::fromUtf8(kMp4Format));

  // A context without editFormat disables "设置".
  TVideoEditContext without = Context();
  auto plain = Open(task, without);
  EXPECT_FALSE(Child<QPushButton>(*plain, "bsSkinButton17").isEnabled())
      << "no format dialog given";
}

TEST_F(VideoEditWindowTest, InputsThatCannotBeShown) {
  TTaskRecord task = Task(clip);
  // A source file that does not exist makes Initialise fail. The window here is on the stack and
  // is never shown.
  SetText(task.SourceFile, dir->File("gone.avi"));
  Tfrm_VideoEdit window;
  EXPECT_FALSE(window.Initialise(Context(), task)) << "the window is not shown";

  // Sound only: the window opens on a black picture; marks need a frame.
  TTaskRecord sound = Task(audioOnly);
  auto opened = Open(sound, Context());
  // With sound only, the frame picture is black.
  EXPECT_EQ(opened->FramePicture().pixelColor(184, 100), QColor(Qt::black));
  // Neither stepping nor the start mark does anything without video. The start edit stays at zero
  // and trimming stays off.
  Click(*opened, "btn_NextFrame");
  Click(*opened, "btn_CutClipTimeStart");
  EXPECT_EQ(Child<QLineEdit>(*opened, "edt_CutClipTimeStart").text(), QStringLiteral("00:00:00.000"));
  opened->ApplyToTask();
  EXPECT_EQ(sound.TrimEnabled, 0);
}

TEST_F(VideoEditWindowTest, ScriptInputShowsItsOriginalAndItsFrames) {
  TempDir scratch;
  // TMPDIR is pointed at the scratch folder so ScratchFolder() and the written script land there.
  // It is unset again before the window opens.
  setenv("TMPDIR", scratch.Path().c_str(), 1);
  std::filesystem::create_directories(ScratchFolder());
  const std::string script = WriteDirectShowScript(clip, "");
  unsetenv("TMPDIR");
  TTaskRecord task = Task(clip);
  // The task records the clip as its original source and the script as the file to read.
  SetText(task.OriginalSource, clip);
  SetText(task.SourceFile, script);
  task.IsScript = 1;
  auto window = Open(task, Context());
  // The input edit shows the original clip, while the renderer has the script open.
  EXPECT_EQ(Child<QLineEdit>(*window, "edt_InputFileName").text(), QString::fromStdString(clip));
  EXPECT_EQ(window->Renderer()->OpenedFile(), QString::fromStdString(script));
  Click(*window, "btn_NextFrame");
  // Stepping once shows frame 1, so frames are read through the script.
  EXPECT_EQ(ShownFrame(*window, QSize(320, 240)), 1);
}

TEST_F(VideoEditWindowTest, EveryPageIsReadableAndPictured) {
  TTaskRecord task = Task(clip);
  // A key colour is set, so the watermark page is drawn with one in place.
  task.PictureMarkKeyColor = 0x0000FF00;
  auto window = Open(task, Context());
  // Frame 13 is shown, and three ticks are on so their controls appear enabled in the screenshots.
  for (int i = 0; i < 13; ++i) Click(*window, "btn_NextFrame");
  for (const char* tick : {"chk_Pad", "chk_WaterMarkPic", "chk_Rotate"}) Click(*window, tick);
  QTabWidget& pages = Child<QTabWidget>(*window, "pgc_Edit");
  const char* const names[] = {"cut", "standard", "crop_pad", "filter", "watermark", "other"};
  for (int page = 0; page < pages.count(); ++page) {
    pages.setCurrentIndex(page);
    // The short wait lets the new page lay out and paint before the screenshot and the width
    // checks.
    QTest::qWait(20);
    test::SaveScreenshot(*window, QStringLiteral("video_edit_%1").arg(names[page]));
    // Only widgets visible on the current page are checked.
    for (QWidget* widget : window->findChildren<QWidget*>()) {
      if (!widget->isVisible()) continue;
      EXPECT_TRUE(CaptionFits(*widget)) << "cut caption: " << widget->objectName().toStdString();
    }
  }
  EXPECT_EQ(pages.count(), 6);
  // Every button, edit, combo or slider needs an accessible name, except the tab bar's own
  // children.
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    const bool control = qobject_cast<QAbstractButton*>(widget) ||
                         qobject_cast<QLineEdit*>(widget) || qobject_cast<QComboBox*>(widget) ||
                         qobject_cast<QSlider*>(widget);
    if (!control || qobject_cast<QTabBar*>(widget->parentWidget())) continue;
    EXPECT_FALSE(widget->accessibleName().isEmpty())
        << "no accessible name: " << widget->objectName().toStdString();
  }
  const QStringList texts = test::VisibleTexts(*window);
  EXPECT_TRUE(texts.contains(QString::fromUtf8("复制时间戳（编码rm/rmvb格式视频时可能会用到）")));
  // Every visible text must be drawable by the font in use. The window title is checked as well.
  EXPECT_EQ(test::UndrawableCharacters(*window, texts), QStringList());
  EXPECT_EQ(window->windowTitle(), QString::fromUtf8("视频编辑"));
}

}  // namespace
}  // namespace vidora

VIDORA_QT_TEST_MAIN()
