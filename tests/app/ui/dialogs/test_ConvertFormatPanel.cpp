// The settings panel as a widget over the shipped catalogue and resource
// package: the icon lists and the combos that show them, picks made in the
// combos written into the format's block (a table of choices), the written
// block shown again, class changes, captions that are not cut and that the
// font can draw, and a screenshot.
#include "ConvertFormatPanel.h"

#include <QComboBox>
#include <QLabel>
#include <QTest>

#include <memory>
#include <string>

#include "ResPackage.h"
#include "UiTestSupport.h"

namespace vidora {
namespace {

// VIDORA_DATA_DIR must expand to a string naming the data folder. Both the catalogue file and the
// resource package below are read from under it.
const std::string kDataDir = VIDORA_DATA_DIR;

// Each test gets a freshly loaded catalogue, an opened resource package and a panel that is shown
// on screen. LoadCatalogueIcons runs before Initialise so that the combos Initialise fills can
// already carry icons, as IconListsHoldTheCataloguesIcons checks. Each ASSERT in SetUp stops the
// test early when the data cannot be read.
class ConvertFormatPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const TCatalogueLoadResult loaded = catalogue_.LoadFile(kDataDir + "/Profiles/CFList.dat");
    ASSERT_EQ(loaded.Status, TCatalogueStatus::Loaded);
    ASSERT_TRUE(package_.Open(kDataDir + "/res.pkg"));
    panel_ = std::make_unique<Tfrm_ConvertFormat>();
    panel_->LoadCatalogueIcons(catalogue_, package_);
    panel_->Initialise(catalogue_);
    panel_->show();
    // Waiting until the window is exposed means that later width checks and the screenshot see a
    // laid-out panel.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel_.get()));
  }

  // Looks a combo up by its object name. A name that is not found fails the test, and the message
  // names it.
  QComboBox& Combo(const char* name) {
    auto* combo = panel_->findChild<QComboBox*>(QString::fromUtf8(name));
    EXPECT_NE(combo, nullptr) << name;
    return *combo;
  }
  // Picks the entry as the user would (the combo reports the change).
  void Pick(const char* combo, const char* entry) {
    QComboBox& box = Combo(combo);
    // findText matches exactly and case-sensitively, so the entry must be the shown text.
    // setCurrentIndex emits currentIndexChanged, so the panel reacts as it would to a user's pick.
    // If the entry is already current, no signal is sent.
    const int index = box.findText(QString::fromUtf8(entry));
    ASSERT_GE(index, 0) << combo << ": " << entry;
    box.setCurrentIndex(index);
  }
  // The class is picked first so that cmb_FormatInfo holds that class's formats. Only then is the
  // format picked by its name.
  void PickFormat(const char* name) {
    TFormatRow* row = catalogue_.FindRow(name);
    ASSERT_NE(row, nullptr) << name;
    const TFormatRow* classRow = catalogue_.FindClass(row->Record.ClassId);
    Pick("cmb_FormatClass", classRow->Name().c_str());
    Pick("cmb_FormatInfo", name);
  }

  TOutputFormatList catalogue_;
  TCompressRes package_;
  std::unique_ptr<Tfrm_ConvertFormat> panel_;
};

TEST_F(ConvertFormatPanelTest, IconListsHoldTheCataloguesIcons) {
  int classes = 0;
  int formats = 0;
  // Every catalogue row is counted either as a class or as a format. The ternary chooses which
  // counter the ++ applies to.
  for (size_t i = 0; i < catalogue_.RowCount(); ++i)
    ++(catalogue_.Row(i).IsClass() ? classes : formats);
  // The panel must hold exactly one class icon per class row and one format icon per format row.
  ASSERT_EQ(panel_->ClassIcons().size(), classes);
  ASSERT_EQ(panel_->FormatIcons().size(), formats);
  // QList's operator+ joins the two lists, so one loop checks every icon.
  for (const QImage& icon : panel_->ClassIcons() + panel_->FormatIcons()) {
    EXPECT_EQ(icon.size(), QSize(32, 32));
    // A centre pixel that is not fully transparent shows that the icon holds a drawn picture.
    EXPECT_GT(icon.pixelColor(16, 16).alpha(), 0) << "a picture, not the empty stand-in";
  }
  QComboBox& classCombo = Combo("cmb_FormatClass");
  EXPECT_EQ(classCombo.count(), classes);
  // Right after Initialise, the first class is current and both combos show icons.
  EXPECT_EQ(classCombo.currentIndex(), 0);
  EXPECT_FALSE(classCombo.itemIcon(0).isNull());
  EXPECT_FALSE(Combo("cmb_FormatInfo").itemIcon(0).isNull());
}

TEST_F(ConvertFormatPanelTest, APickedClassShowsItsFirstFormat) {
  // Picking the class refills the format combo with that class's formats.
  Pick("cmb_FormatClass", "音频");
  const QComboBox& formats = Combo("cmb_FormatInfo");
  ASSERT_GT(formats.count(), 0);
  EXPECT_EQ(formats.currentIndex(), 0);
  const TFormatRow* shown = panel_->SelectedFormat();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(formats.currentText().toStdString(), shown->Name());
  // The audio encoder combo must hold exactly the entries of the shown format's clAudioCodecs
  // list, split by SplitChoiceList.
  EXPECT_EQ(Combo("cmb_AudioEncoder").count(),
            int(SplitChoiceList(shown->Lists[clAudioCodecs]).size()));
  // The keyboard moves the format combo too.
  if (formats.count() > 1) {
    Combo("cmb_FormatInfo").setFocus();
    QTest::keyClick(&Combo("cmb_FormatInfo"), Qt::Key_Down);
    EXPECT_EQ(panel_->SelectedFormat()->Name(), formats.itemText(1).toStdString());
  }
}

// The picks of one row go into the block of the format; showing the format
// again selects them.
TEST_F(ConvertFormatPanelTest, PicksAreWrittenIntoTheFormatsBlock) {
  // One scenario: the format to show, the text picked in each choice combo, and the values the
  // block must hold after WriteChoices.
  struct Row {
    const char* format;
    const char* picks[ChoiceListCount];  // in TChoiceList order
    const char* videoCodec;
    double frameRate;
    int32_t width, height, videoBitRate;
    const char* audioCodec;
    int32_t sampleRate, channels;
    float audioBitRate;
  };
  // For example, "1280*720" is split into Width 1280 and Height 720, and "2 立体声" gives Channels 2.
  // In the second row the "自动" picks write 0 for frame rate, size and channels, but -1 for video
  // bit rate, sample rate and audio bit rate. The codec texts "H.264", "XviD" and "MPEG-4" become
  // the keys "h264", "xvid" and "mpeg4". The first two rows use the same format, so the second
  // overwrites the first's block.
  const Row rows[] = {
      {"MP4 (H.264/AAC)",
       {"H.264", "25", "1280*720", "2000", "AAC", "44100", "2 立体声", "128"},
       "h264", 25, 1280, 720, 2000, "AAC", 44100, 2, 128},
      {"MP4 (H.264/AAC)",
       {"XviD", "自动", "自动(0*0)", "自动", "MP3", "自动", "自动", "自动"},
       "xvid", 0, 0, 0, -1, "MP3", -1, 0, -1},
      {"MKV (H.264/AAC)",
       {"MPEG-4", "29.97", "640*360", "500", "FLAC", "48000", "1 单声道", "320"},
       "mpeg4", 29.97, 640, 360, 500, "FLAC", 48000, 1, 320},
      {"AVI (XviD/MP3)",
       {"DivX", "23.976", "720*576", "8000", "AC3", "22050", "2 立体声", "96"},
       "divx", 23.976, 720, 576, 8000, "AC3", 22050, 2, 96},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format);
    PickFormat(row.format);
    // The picks come after the format, so they are made from that format's lists.
    // ChoiceListObjectNames gives each list's combo object name, in TChoiceList order.
    for (size_t i = 0; i < ChoiceListCount; ++i) Pick(ChoiceListObjectNames[i], row.picks[i]);
    TFormatRow* format = panel_->SelectedFormat();
    ASSERT_NE(format, nullptr);
    ASSERT_EQ(format->Name(), row.format);
    // block is a reference into the selected row itself. What WriteChoices writes therefore stays
    // in the catalogue and is read again when the format is shown later.
    TFormatParameters& block = format->Record.Parameters;
    panel_->WriteChoices(block);
    EXPECT_EQ(FieldText(block.VideoCodec), row.videoCodec);
    EXPECT_EQ(double(block.FrameRate), row.frameRate);
    EXPECT_EQ(int32_t(block.Width), row.width);
    EXPECT_EQ(int32_t(block.Height), row.height);
    EXPECT_EQ(int32_t(block.VideoBitRate), row.videoBitRate);
    EXPECT_EQ(FieldText(block.AudioCodec), row.audioCodec);
    EXPECT_EQ(int32_t(block.SampleRate), row.sampleRate);
    EXPECT_EQ(int32_t(block.Channels), row.channels);
    EXPECT_EQ(float(block.AudioBitRate), row.audioBitRate);

    // Another class and back: the lists show what was written.
    Pick("cmb_FormatClass", "音频");
    PickFormat(row.format);
    for (size_t i = 0; i < ChoiceListCount; ++i)
      EXPECT_EQ(Combo(ChoiceListObjectNames[i]).currentText(), QString::fromUtf8(row.picks[i]))
          << ChoiceListObjectNames[i];
  }
}

TEST_F(ConvertFormatPanelTest, SelectingATaskFormatMovesTheCombos) {
  // SelectTaskFormat takes a class id and a format name, and it must move both combos and refill
  // the encoder lists for that format.
  panel_->SelectTaskFormat(catalogue_.FindRow("WMV (WMV8/WMA)")->Record.ClassId,
                           "WMV (WMV8/WMA)");
  EXPECT_EQ(Combo("cmb_FormatInfo").currentText(), QStringLiteral("WMV (WMV8/WMA)"));
  EXPECT_EQ(panel_->SelectedFormat()->Name(), "WMV (WMV8/WMA)");
  EXPECT_EQ(Combo("cmb_VideoEncoder").count(),
            int(SplitChoiceList(panel_->SelectedFormat()->Lists[clVideoCodecs]).size()));
}

TEST_F(ConvertFormatPanelTest, CaptionsFitAndTheFontDrawsThem) {
  // The panel keeps its fixed design size.
  EXPECT_EQ(panel_->size(), QSize(ConvertFormatPanelWidth, ConvertFormatPanelHeight));
  for (const QLabel* label : panel_->findChildren<QLabel*>()) {
    // horizontalAdvance is the width the caption needs on one line. A label narrower than that
    // would cut its text.
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
        << label->text().toStdString() << " is cut";
    // Every label must have a buddy, and that buddy must carry an accessible name.
    ASSERT_NE(label->buddy(), nullptr);
    EXPECT_FALSE(label->buddy()->accessibleName().isEmpty());
  }
  for (const QComboBox* combo : panel_->findChildren<QComboBox*>())
    EXPECT_FALSE(combo->accessibleName().isEmpty()) << combo->objectName().toStdString();

  // Every format's entries, shown one format after the other.
  QStringList texts = test::VisibleTexts(*panel_);
  for (size_t i = 0; i < catalogue_.RowCount(); ++i) {
    texts << QString::fromStdString(catalogue_.Row(i).Name());
    for (const std::string& list : catalogue_.Row(i).Lists)
      for (const std::string& entry : SplitChoiceList(list)) texts << QString::fromStdString(entry);
  }
  for (size_t i = 0; i < ChoiceListCount; ++i)
    for (const std::string& entry : InitialChoiceItems(TChoiceList(i)))
      texts << QString::fromStdString(entry);
  // UndrawableCharacters returns the texts whose characters the panel's font cannot draw. The list
  // must be empty.
  EXPECT_EQ(test::UndrawableCharacters(*panel_, texts), QStringList());
  test::SaveScreenshot(*panel_, QStringLiteral("Tfrm_ConvertFormat"));
}

TEST(ConvertFormatPanelAlone, BeforeInitialiseTheListsHoldTheirInitialEntries) {
  // This panel has had neither LoadCatalogueIcons nor Initialise called.
  Tfrm_ConvertFormat panel;
  const auto* sizes = panel.findChild<QComboBox*>(QStringLiteral("cmb_VideoFrameSize"));
  ASSERT_NE(sizes, nullptr);
  // Before Initialise the frame-size list holds its 29 initial entries, with "自动 - 原始" current.
  EXPECT_EQ(sizes->count(), 29);
  EXPECT_EQ(sizes->currentText(), QStringLiteral("自动 - 原始"));
  // No format is selected and no icons are loaded until the catalogue is given.
  EXPECT_EQ(panel.SelectedFormat(), nullptr);
  EXPECT_TRUE(panel.ClassIcons().isEmpty());
  test::SaveScreenshot(panel, QStringLiteral("Tfrm_ConvertFormat_initial"));
}

}  // namespace
}  // namespace vidora

VIDORA_QT_TEST_MAIN()
