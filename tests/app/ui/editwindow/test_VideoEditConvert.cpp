// A task edited in the video edit window, as a user edits it, converts
// through the engine with every edit visible in the decoded output: the trim
// (duration and first frame), the crop, the pad, both flips, the rotation,
// and both watermarks, drawn by the video input hook the main window
// installs (DrawWatermarks) with the task's own picture.
//
// The source is 320x240 at 25 fps showing the fixtures' test pattern, whose
// bottom strip spells the frame number.  The edits (crop 20 from the top and
// 40 from the right, 20 pixels of blue on top, both flips, a quarter turn
// clockwise, the MP4 format keeping the source's size) send a source pixel
// (sx, sy) to output pixel (sy, 279 - sx) of a 240x280 picture.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QColorDialog>
#include <QFontDialog>
#include <QLineEdit>
#include <QTest>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppTheme.h"
#include "ConvertFormatPanel.h"
#include "EngineSession.h"
#include "FFDecode.h"
#include "MediaFixtures.h"
#include "ResPackage.h"
#include "TempDir.h"
#include "UiTestSupport.h"
#include "VideoEditWindow.h"
#include "WatermarkPainter.h"

namespace vidora {
namespace {

using test::TempDir;

const std::string kDataDir = VIDORA_DATA_DIR;
constexpr uint8_t NormalPriority = 3;  // of the seven thread priorities
constexpr int kOutputWidth = 240;
constexpr int kOutputHeight = 280;

// Where the edits put a source pixel.
QPoint Output(int sx, int sy) { return {sy, 279 - sx}; }

struct Rgb {
  int r, g, b;
};

Rgb At(const TBitmap& bitmap, QPoint p) {
  const uint8_t* pixel = const_cast<TBitmap&>(bitmap).Scanline(p.y()) + p.x() * 3;
  return {pixel[2], pixel[1], pixel[0]};
}

bool Near(Rgb a, Rgb b, int tolerance = 60) {
  return std::abs(a.r - b.r) < tolerance && std::abs(a.g - b.g) < tolerance &&
         std::abs(a.b - b.b) < tolerance;
}

std::string Describe(Rgb c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// The frame number the test pattern spells, read through the edits: bit k
// lies at source x 20k..20k+19 of the bottom strip (source y 220..239).  Bits
// 14 and 15 were cropped away; the numbers here are far smaller.
int FrameNumber(const TBitmap& bitmap) {
  int number = 0;
  for (int bit = 0; bit < 14; ++bit) {
    const Rgb c = At(bitmap, Output(20 * bit + 10, 230));
    const int level = (c.r + c.g + c.b) / 3;
    if (level > 176)
      number |= 1 << bit;
    else if (level >= 80)
      return -1;
  }
  return number;
}

// Pixels near yellow inside a rectangle of the output.
int YellowPixels(const TBitmap& bitmap, QRect area) {
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (Near(At(bitmap, {x, y}), {255, 255, 0}, 70)) ++count;
  return count;
}

class VideoEditConvert : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(engine_.InitFFMPEG("")) << engine_.LastError();
    ASSERT_EQ(catalogue_.LoadFile(kDataDir + "/Profiles/CFList.dat").Status,
              TCatalogueStatus::Loaded);
    test::MediaSpec mediaShape = test::AviMpeg4Mp3Spec();
    mediaShape.seconds = 4;
    source_ = test::MakeMedia(dir_.File("source.avi"), mediaShape);
    // 40x30 red with a green 10x10 square in its top-left corner.
    QImage mark(40, 30, QImage::Format_RGB32);
    mark.fill(QColor(255, 0, 0));
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) mark.setPixelColor(x, y, QColor(0, 255, 0));
    markFile_ = dir_.File("mark.png");
    ASSERT_TRUE(mark.save(QString::fromStdString(markFile_)));
  }
  void TearDown() override { engine_.FinalizeFFMPEG(); }

  template <typename Widget>
  static Widget& Child(QWidget& window, const char* name) {
    auto* widget = window.findChild<Widget*>(QString::fromUtf8(name));
    EXPECT_NE(widget, nullptr) << name;
    return *widget;
  }
  static void Click(QWidget& window, const char* name) {
    QAbstractButton& button = Child<QAbstractButton>(window, name);
    const bool box = qobject_cast<QCheckBox*>(&button) != nullptr;
    QTest::mouseClick(&button, Qt::LeftButton, {},
                      box ? QPoint(8, button.height() / 2) : button.rect().center());
  }
  static void Type(QWidget& window, const char* name, const QString& text) {
    QLineEdit& edit = Child<QLineEdit>(window, name);
    edit.selectAll();
    edit.del();
    if (edit.inputMask().isEmpty()) {
      edit.insert(text);
    } else {  // typed digit by digit; the mask steps over its separators
      edit.home(false);
      QTest::keyClicks(&edit, QString(text).remove(QLatin1Char(':')).remove(QLatin1Char('.')));
    }
  }
  // Runs a command that opens a modal dialog, answering it.
  template <typename Dialog>
  static void Answer(QWidget& window, const char* button, std::function<void(Dialog&)> answer) {
    auto pending = test::AnswerNextModal<Dialog>(std::move(answer));
    Click(window, button);
    EXPECT_TRUE(pending->Done()) << button;
  }

  // The edits a user makes in the window.
  void Edit(Tfrm_VideoEdit& window) {
    Type(window, "edt_CutClipTimeStart", QStringLiteral("00:00:01.000"));
    Click(window, "bsSkinButton3");
    Click(window, "btn_CutClipTimeStart");
    Type(window, "edt_CutClipTimeEnd", QStringLiteral("00:00:02.000"));
    Click(window, "bsSkinButton4");
    Click(window, "btn_CutClipTimeEnd");
    Click(window, "chkEnableCutClip");

    Click(window, "chk_Crop");
    Type(window, "edt_CropTop", QStringLiteral("20"));
    Type(window, "edt_CropRight", QStringLiteral("40"));
    Click(window, "chk_Pad");
    Type(window, "edt_PadTop", QStringLiteral("20"));
    Click(window, "ckb_VertFlip");
    Click(window, "ckb_HoriFlip");
    Click(window, "chk_Rotate");
    Type(window, "edt_Rotate", QStringLiteral("90"));

    Click(window, "chk_WaterMarkPic");
    Type(window, "edt_WaterMarkPic", QString::fromStdString(markFile_));
    Type(window, "edt_WaterMarkPicPosX", QStringLiteral("100"));
    Type(window, "edt_WaterMarkPicPosY", QStringLiteral("80"));
    Answer<QColorDialog>(window, "cdg_WaterMarkTransColor", [](QColorDialog& dialog) {
      dialog.setCurrentColor(QColor(0, 255, 0));
      dialog.accept();
    });
    Child<QSlider>(window, "tkb_WaterMarkAlphaBlend").setValue(255);

    Click(window, "chk_WaterMarkText");
    Type(window, "edt_WaterMarkText", QString::fromUtf8("测试"));
    Type(window, "edt_WaterMarkTextPosX", QStringLiteral("150"));
    Type(window, "edt_WaterMarkTextPosY", QStringLiteral("140"));
    Answer<QFontDialog>(window, "btn_WaterMarkTextFont", [](QFontDialog& dialog) {
      QFont font = AppFont();
      font.setPointSize(24);
      font.setBold(true);
      dialog.setCurrentFont(font);
      dialog.accept();
    });
    Answer<QColorDialog>(window, "btn_WaterMarkTextColor", [](QColorDialog& dialog) {
      dialog.setCurrentColor(QColor(255, 255, 0));
      dialog.accept();
    });
  }

  std::vector<TBitmap> Convert(TTaskRecord& task, const QImage& picture) {
    EXPECT_EQ(engine_.AddTask(task), 0) << engine_.LastError();
    std::string failure;
    bool finished = false;
    TSessionHandlers handlers;
    handlers.VideoInputHook = [&](TCustomEncoder&, THookInfo* info, THookPicture& frame) {
      DrawWatermarks(task, &picture, *info, frame);
    };
    handlers.Terminate = [&](TCustomEncoder&, const TTerminateInfo& info) {
      if (info.TaskIndex != 0) return;
      finished = info.Finished && !info.Exception;
      failure = info.ExceptionMsg;
    };
    engine_.StartTask(NormalPriority, 0, nullptr, handlers);  // in this call
    EXPECT_TRUE(finished) << failure;

    std::vector<TBitmap> frames;
    TFFDecoder decoder;
    EXPECT_TRUE(decoder.LoadFile(out_.File("edited.mp4"))) << decoder.LastErrMsg();
    while (decoder.DecodeFrame()) {
      frames.emplace_back();
      EXPECT_TRUE(decoder.CopyToBitmap(frames.back()));
    }
    return frames;
  }

  TempDir dir_;
  TempDir out_;
  TEngineSession engine_{TEngineBuild::Gui};
  TOutputFormatList catalogue_;
  std::string source_;
  std::string markFile_;
};

TEST_F(VideoEditConvert, EveryEditShowsInTheConvertedPictures) {
  TTaskRecord task{};
  ASSERT_TRUE(engine_.PreAnalysizeFile(source_, task, false)) << engine_.LastError();
  const TFormatRow* mp4 = catalogue_.FindRow("MP4 (H.264/AAC)");
  ASSERT_NE(mp4, nullptr);
  SetText(task.FormatName, mp4->Name());
  task.FormatClassId = mp4->Record.ClassId;
  SetText(task.OutputFolder, out_.Path());
  SetText(task.OutputFileName, "edited.avi");
  task.Volume = -1;

  QImage picture;
  TVideoEditContext context;
  context.engine = &engine_;
  context.catalogue = &catalogue_;
  context.setTaskPicture = [&](QImage loaded) { picture = loaded; };
  Tfrm_VideoEdit window;
  ASSERT_TRUE(window.Initialise(context, task));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  Edit(window);
  Click(window, "btn_OK");
  ASSERT_EQ(window.result(), QDialog::Accepted);
  window.ApplyToTask();
  ASSERT_FALSE(picture.isNull()) << "the task got its picture";
  EXPECT_EQ(GetText(task.OutputFileName), "edited.mp4") << "the format's extension";
  EXPECT_EQ(int64_t{task.TrimStart}, 1000000);
  EXPECT_EQ(int64_t{task.TrimLength}, 1000000);

  const std::vector<TBitmap> frames = Convert(task, picture);
  if (!frames.empty() && !qEnvironmentVariableIsEmpty("VIDORA_SCREENSHOT_DIR")) {
    const TBitmap& first = frames.front();
    QImage shown(const_cast<TBitmap&>(first).Scanline(0), first.Width(), first.Height(),
                 first.RowBytes(), QImage::Format_BGR888);
    shown.save(qEnvironmentVariable("VIDORA_SCREENSHOT_DIR") + "/video_edit_converted.png");
  }
  // The trim: one second of 25 frames, frames 25 to 49, every frame in order.
  ASSERT_EQ(frames.size(), 25u);
  for (size_t i = 0; i < frames.size(); ++i)
    EXPECT_EQ(FrameNumber(frames[i]), 25 + int(i)) << "output frame " << i;
  for (const TBitmap* frame : {&frames.front(), &frames.back()}) {
    const TBitmap& f = *frame;
    // Crop (280x220 of the source), pad (+20 rows), quarter turn: 240x280.
    ASSERT_EQ(f.Width(), kOutputWidth);
    ASSERT_EQ(f.Height(), kOutputHeight);
    // The blue pad: source rows above the crop, now the left 20 columns.
    EXPECT_TRUE(Near(At(f, {8, 140}), {0, 0, 255})) << Describe(At(f, {8, 140}));
    EXPECT_FALSE(Near(At(f, {24, 140}), {0, 0, 255})) << "the pad is 20 wide";
    // The picture watermark: red where it is opaque, the key colour gone.
    EXPECT_TRUE(Near(At(f, Output(125, 100)), {255, 0, 0})) << Describe(At(f, Output(125, 100)));
    EXPECT_TRUE(Near(At(f, Output(138, 108)), {255, 0, 0})) << "its far corner";
    EXPECT_FALSE(Near(At(f, Output(104, 84)), {255, 0, 0})) << "the key colour lets the frame through";
    EXPECT_FALSE(Near(At(f, Output(104, 84)), {0, 255, 0}));
    // The text watermark: yellow below and right of (150, 140) in the
    // source, that is left of and above the output point.
    EXPECT_GT(YellowPixels(f, QRect(140, 40, 40, 92)), 100);
    EXPECT_EQ(YellowPixels(f, QRect(20, 0, 110, 280)), 0) << "nowhere else";
  }
}

}  // namespace
}  // namespace vidora

VIDORA_QT_TEST_MAIN()
