// The preview panel as the view of the door's player (TMediaPlayer): a
// paused picture is painted, fitted to the panel, and painted again at a new
// size after the panel is resized; the player's own picture is the video's.  Screenshots: PreviewPanel*.png when VIDORA_SCREENSHOT_DIR
// names a folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "LibavHelpers.h"
#include "MainThreadQueue.h"
#include "MediaFixtures.h"
#include "MediaPlayer.h"
#include "PreviewPanel.h"
#include "TempDir.h"
#include "UiTestSupport.h"

namespace vidora {
namespace {

using namespace std::chrono_literals;

// The frame number the fixtures' test pattern spells in the rectangle of the
// picture; -1 when a block is neither clearly dark nor clearly light.
int PatternIndexIn(const QImage& image, const QRect& place) {
  namespace av = test::av;
  const int centreY = place.bottom() - av::PatternStripHeight(place.height()) / 2;
  int index = 0;
  for (int bit = 0; bit < av::kPatternBits; ++bit) {
    const int x = place.left() + (2 * bit + 1) * place.width() / (2 * av::kPatternBits);
    const int level = qGray(image.pixel(x, centreY));
    if (level > 176)
      index |= 1 << bit;
    else if (level >= 80)
      return -1;
  }
  return index;
}

// Serves both the engine's main-thread queue and Qt's events until done().
bool WaitServing(const std::function<bool()>& done) {
  return WaitServingMainThreadCalls(
      [&] {
        QApplication::processEvents();
        return done();
      },
      20s);
}

class PreviewPanelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    dir = std::make_unique<test::TempDir>();
    mp4 = test::Mp4H264Aac(dir->Path());  // 320x240
  }
  static void TearDownTestSuite() { dir.reset(); }
  static inline std::unique_ptr<test::TempDir> dir;
  static inline std::string mp4;
};

TEST_F(PreviewPanelTest, PaintsThePausedPictureFittedToThePanel) {
  TPreviewPanel panel;
  panel.resize(480, 270);  // wider than the 4:3 picture: bars left and right
  panel.show();
  TMediaPlayer player;  // goes before the panel
  ASSERT_TRUE(player.LoadLibraries("")) << player.LastErrMsg();
  panel.OnResized = [&](int width, int height) { player.Resize(width, height); };
  bool paused = false;
  player.OnState = [&](TPlayerState state) { paused = paused || state == TPlayerState::Pause; };
  ASSERT_TRUE(player.Open(mp4, &panel, true)) << player.LastErrMsg();
  ASSERT_TRUE(WaitServing([&] { return paused && !panel.Picture().isNull(); }));
  EXPECT_EQ(player.FileName(), mp4);
  EXPECT_TRUE(player.IsPausedOrClosed());

  // The picture on screen at the video's own size, rows of B, G, R.
  const TPlayerPicture picture = player.CurrentPicture();
  ASSERT_EQ(picture.Width, 320);
  ASSERT_EQ(picture.Height, 240);
  ASSERT_EQ(picture.Bits.size(), size_t(picture.RowBytes) * 240);
  EXPECT_GE(picture.Time, 0);
  const QImage video(picture.Bits.data(), 320, 240, picture.RowBytes, QImage::Format_BGR888);
  EXPECT_EQ(PatternIndexIn(video, QRect(0, 0, 320, 240)), 0);

  QImage shot = panel.grab().toImage();
  test::SaveScreenshot(panel, QStringLiteral("PreviewPanel"));
  ASSERT_EQ(shot.size(), QSize(480, 270));
  // 270 rows high, 360 columns wide, centred.
  EXPECT_EQ(qGray(shot.pixel(30, 135)), 0);
  EXPECT_EQ(qGray(shot.pixel(450, 135)), 0);
  EXPECT_EQ(PatternIndexIn(shot, QRect(60, 0, 360, 270)), 0);

  // Narrower than the picture: bars above and below, drawn by the player.
  panel.resize(200, 300);
  ASSERT_TRUE(WaitServing([&] { return panel.Picture().size() == QSize(200, 300); }));
  QApplication::processEvents();
  shot = panel.grab().toImage();
  test::SaveScreenshot(panel, QStringLiteral("PreviewPanelResized"));
  EXPECT_EQ(qGray(shot.pixel(100, 20)), 0);
  EXPECT_EQ(qGray(shot.pixel(100, 280)), 0);
  EXPECT_EQ(PatternIndexIn(shot, QRect(0, 75, 200, 150)), 0);
  EXPECT_FALSE(panel.accessibleName().isEmpty());
  player.Stop(true);
  EXPECT_TRUE(player.CurrentPicture().Bits.empty()) << "no picture once stopped";
}

}  // namespace
}  // namespace vidora

VIDORA_QT_TEST_MAIN()
