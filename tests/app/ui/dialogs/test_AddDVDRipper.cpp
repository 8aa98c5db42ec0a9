// The DVD title window over a two-title DVD made with dvdauthor and
// genisoimage, through the engine session and the real plug-in: the titles
// of the image and of the folder, the editors over the selected row (and
// following it), chapter editors snapping as the user types, the source
// strings AddDVDTask hands to the engine, and a ticked title converting
// through the engine with its chosen chapters and audio track.  Also the
// texts are drawable and a screenshot is taken.
#include "AddDVDRipper.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

#include <memory>
#include <string>
#include <vector>

#include "DvdFixtures.h"
#include "MediaProbe.h"
#include "TempDir.h"
#include "UiTestSupport.h"

namespace vidora {
namespace {

// The session's DVD functions, keeping the source strings of each task.
class RecordingSource final : public IDVDTitleSource {
 public:
  // Each call is passed on to the session's DVD title source, so the window under test drives the
  // real engine and plug-in.
  explicit RecordingSource(TEngineSession& session) : session_(session) {}
  bool LoadDVDPlugin(const std::string& folder, const std::string& text) override {
    return session_.LoadDVDPlugin(folder, text);
  }
  int32_t EnumDVDTitles(const std::string& path) override { return session_.EnumDVDTitles(path); }
  bool GetDVDTitle(int32_t index, TDVDTitle& title) override {
    return session_.GetDVDTitle(index, title);
  }
  // The sources are stored before the engine is called, so a test sees the strings the window
  // built even when the engine rejects them.
  int32_t AddDVDRipperTask(TTaskRecord& task, const std::vector<std::string>& sources) override {
    tasks.push_back(sources);
    return session_.AddDVDRipperTask(task, sources);
  }
  std::string LastError() const override { return session_.LastError(); }

  // One entry per AddDVDRipperTask call, holding one source string per ticked title: two ticked
  // titles give one entry of two strings.
  std::vector<std::vector<std::string>> tasks;

 private:
  TSessionDVDTitleSource session_;
};

class AddDVDRipperTest : public ::testing::Test {
 protected:
  // The DVD image, its folder and the engine session are made once and shared by every test of the
  // suite; the assert stops set-up when FFmpeg cannot be started.
  static void SetUpTestSuite() {
    discDir_ = std::make_unique<test::TempDir>();
    disc_ = test::MakeTwoTitleDvd(discDir_->Path());
    session_ = std::make_unique<TEngineSession>(TEngineBuild::Gui);
    ASSERT_TRUE(session_->InitFFMPEG("")) << session_->LastError();
  }
  // FFmpeg is finalised while the session still exists, and the disc folder goes last, after
  // nothing uses it.
  static void TearDownTestSuite() {
    session_->FinalizeFFMPEG();
    session_.reset();
    discDir_.reset();
  }
  // Every test gets a new source and window over the shared session, and the DVD plug-in is loaded
  // from the build's folder before any title is listed.
  void SetUp() override {
    source_ = std::make_unique<RecordingSource>(*session_);
    window_ = std::make_unique<Tfrm_AddDVDRipper>(*source_);
    ASSERT_TRUE(window_->InitDVDPlugin(VIDORA_DVDDEC_DIR)) << session_->LastError();
  }
  // The window goes first, then the session's task list is emptied, so tasks added by one test do
  // not reach the next test's StartTask.
  void TearDown() override {
    window_.reset();
    session_->ClearTaskList();
  }

  // Finds the window's child by object name; when none is found, the test fails and the message
  // gives that name.
  template <typename Widget>
  Widget& Child(const char* name) {
    auto* widget = window_->findChild<Widget*>(QString::fromUtf8(name));
    EXPECT_NE(widget, nullptr) << name;
    return *widget;
  }
  QTreeWidget& List() { return Child<QTreeWidget>("lsv_DVDTitles"); }
  // Types a number into a spin box and confirms it with Enter.
  void Type(const char* spinName, const char* text) {
    QSpinBox& spin = Child<QSpinBox>(spinName);
    spin.setFocus();
    // Ctrl+A selects the current text so the typed digits replace it rather than being added to
    // it, and Return confirms the entry so the window applies its chapter rules.
    QTest::keyClick(&spin, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&spin, QString::fromUtf8(text));
    QTest::keyClick(&spin, Qt::Key_Return);
  }
  void ShowWindow() {
    window_->show();
    // Waiting for exposure gives the list and its editors their real geometry before any position
    // is checked.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  // Shared by all tests of the suite; the per-test members below are made again for every test.
  static std::unique_ptr<test::TempDir> discDir_;
  static test::DvdFixture disc_;
  static std::unique_ptr<TEngineSession> session_;
  std::unique_ptr<RecordingSource> source_;
  std::unique_ptr<Tfrm_AddDVDRipper> window_;
};

std::unique_ptr<test::TempDir> AddDVDRipperTest::discDir_;
test::DvdFixture AddDVDRipperTest::disc_;
std::unique_ptr<TEngineSession> AddDVDRipperTest::session_;

// The ISO image and the authored folder must both list the same two titles, and the progress
// dialog must be hidden once loading ends.
TEST_F(AddDVDRipperTest, ListsTheTitlesOfTheImageAndOfTheFolder) {
  const auto& titles = test::TwoTitleDvdTitles();
  for (const std::string& path : {disc_.iso, disc_.folder}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(window_->LoadTitles(path));
    EXPECT_FALSE(Child<QProgressDialog>("pdg_PreAnalysizeFile").isVisible());
    QTreeWidget& list = List();
    ASSERT_EQ(list.topLevelItemCount(), 2);
    for (int row = 0; row < 2; ++row) {
      const QTreeWidgetItem* item = list.topLevelItem(row);
      // Rows are captioned from zero ("#0", "#1"), while the source strings handed to the engine
      // number titles from one.
      EXPECT_EQ(item->text(dcTitle), QStringLiteral("#%1").arg(row));
      EXPECT_NEAR(item->text(dcLength).toDouble(), titles[size_t(row)].seconds, 0.5);
      EXPECT_EQ(item->text(dcChapters).toInt(), titles[size_t(row)].chapters);
      EXPECT_EQ(item->checkState(dcTitle), Qt::Unchecked);
    }
    // After loading, the first row is current and no title is ticked.
    EXPECT_EQ(list.currentItem(), list.topLevelItem(0));
    EXPECT_EQ(window_->CheckedTitleCount(), 0);
  }
  // The editors show the first title.
  const QComboBox& audio = Child<QComboBox>("cmb_AudioSelect");
  ASSERT_EQ(audio.count(), 2);
  EXPECT_TRUE(audio.itemText(0).endsWith(QStringLiteral("[0xc0]")));
  EXPECT_TRUE(audio.itemText(1).endsWith(QStringLiteral("[0xc1]")));
  EXPECT_EQ(audio.currentIndex(), 0);
  const QComboBox& subtitles = Child<QComboBox>("cmb_SubTitleSelect");
  ASSERT_EQ(subtitles.count(), 1);
  EXPECT_TRUE(subtitles.itemText(0).endsWith(QStringLiteral("[0x20]")));
  EXPECT_EQ(Child<QSpinBox>("spe_FromChapter").value(), 1);
  EXPECT_EQ(Child<QSpinBox>("spe_ToChapter").value(), 3);
  EXPECT_EQ(Child<QSpinBox>("spe_ToChapter").maximum(), 3);
  EXPECT_FALSE(Child<QCheckBox>("chb_Deinterlace").isChecked());
}

TEST_F(AddDVDRipperTest, EditorsSitOverTheSelectedRowAndFollowIt) {
  ASSERT_TRUE(window_->LoadTitles(disc_.iso));
  ShowWindow();
  QTreeWidget& list = List();
  const QHeaderView* header = list.header();
  // The From spin box must fill the dcFromChapter cell of that row exactly, the subtitle list must
  // start at its column, and the deinterlace tick must be centred in its column within a pixel.
  const auto expectOver = [&](int row) {
    const QRect rect = list.visualItemRect(list.topLevelItem(row));
    const QSpinBox& from = Child<QSpinBox>("spe_FromChapter");
    EXPECT_TRUE(from.isVisible());
    EXPECT_EQ(from.geometry(), QRect(header->sectionViewportPosition(dcFromChapter), rect.top(),
                                     header->sectionSize(dcFromChapter), rect.height()));
    EXPECT_EQ(Child<QComboBox>("cmb_SubTitleSelect").geometry().left(),
              header->sectionViewportPosition(dcSubtitle));
    const QRect tick = Child<QCheckBox>("chb_Deinterlace").geometry();
    const int column = header->sectionViewportPosition(dcDeinterlace);
    EXPECT_NEAR(tick.center().x(), column + header->sectionSize(dcDeinterlace) / 2, 1);
    EXPECT_GE(rect.height(), from.minimumSizeHint().height()) << "rows fit the editors";
  };
  expectOver(0);
  test::SaveScreenshot(*window_, QStringLiteral("Tfrm_AddDVDRipper"));

  // Making title 2 current moves the editors onto its row and refills them: one chapter, so the To
  // maximum is 1, and no subtitle entries.
  list.setCurrentItem(list.topLevelItem(1));
  expectOver(1);
  EXPECT_EQ(Child<QSpinBox>("spe_ToChapter").maximum(), 1);
  EXPECT_EQ(Child<QComboBox>("cmb_SubTitleSelect").count(), 0) << "title 2 has no subpicture";

  // Widening a header section widens the editor over it at once.
  list.header()->resizeSection(dcFromChapter, 90);
  EXPECT_EQ(Child<QSpinBox>("spe_FromChapter").width(), 90);
  expectOver(1);

  // With no row selected, the editors are hidden.
  list.clearSelection();
  EXPECT_FALSE(Child<QSpinBox>("spe_FromChapter").isVisible());
  EXPECT_FALSE(Child<QCheckBox>("chb_Deinterlace").isVisible());
}

// Each step types into one editor, then checks the shown value and the stored chapter range; e.g.
// with the range 1..2, typing From=3 passes the last chapter, so From snaps back to 1 and the
// range stays 1..2.
TEST_F(AddDVDRipperTest, ChapterEditorsSnapBackAsTheUserTypes) {
  ASSERT_TRUE(window_->LoadTitles(disc_.folder));
  ShowWindow();
  // A reference into the window's stored choice for title 1, so the checks read what the window
  // keeps, not only what the spin boxes show.
  const TDVDTitleChoice& choice = window_->Titles().Item(0).Choice;
  const struct {
    const char* editor;
    const char* typed;
    int shown, first, last;
  } steps[] = {
      {"spe_ToChapter", "2", 2, 1, 2},
      {"spe_FromChapter", "3", 1, 1, 2},  // after the last chapter: back to 1
      {"spe_FromChapter", "2", 2, 2, 2},
      {"spe_ToChapter", "1", 2, 2, 2},    // before the first chapter: back to 2
      {"spe_ToChapter", "9", 2, 2, 2},    // beyond the chapters: not accepted
      {"spe_ToChapter", "3", 3, 2, 3},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.editor) + " := " + step.typed);
    Type(step.editor, step.typed);
    EXPECT_EQ(Child<QSpinBox>(step.editor).value(), step.shown);
    EXPECT_EQ(choice.FirstChapter, step.first);
    EXPECT_EQ(choice.LastChapter, step.last);
  }
  // The choices stay with their title while another row is shown.
  List().setCurrentItem(List().topLevelItem(1));
  EXPECT_EQ(Child<QSpinBox>("spe_FromChapter").value(), 1);
  List().setCurrentItem(List().topLevelItem(0));
  EXPECT_EQ(Child<QSpinBox>("spe_FromChapter").value(), 2);
  EXPECT_EQ(Child<QSpinBox>("spe_ToChapter").value(), 3);
}

TEST_F(AddDVDRipperTest, AddDVDTaskHandsTheTickedTitlesToTheEngine) {
  ASSERT_TRUE(window_->LoadTitles(disc_.iso));
  ShowWindow();
  test::TempDir out;
  TTaskRecord record{};
  SetText(record.OutputFolder, out.Path());
  SetText(record.OutputFileName, "titles.avi");
  SetText(record.FormatKey, "avi");
  SetText(record.VideoCodec, "mpeg4");
  SetText(record.AudioCodec, "mp2");
  record.Volume = 256;
  // With no ticked title, AddDVDTask returns -1 and never reaches the source.
  EXPECT_EQ(window_->AddDVDTask(record), -1) << "nothing ticked";
  EXPECT_TRUE(source_->tasks.empty());

  // These edits apply to the current row, title 1; title 2 is ticked before title 1, yet its
  // string comes second, so the order follows the rows, not the ticks.
  Child<QComboBox>("cmb_AudioSelect").setCurrentIndex(1);
  QTest::mouseClick(&Child<QCheckBox>("chb_Deinterlace"), Qt::LeftButton);
  Type("spe_FromChapter", "2");
  List().topLevelItem(1)->setCheckState(dcTitle, Qt::Checked);
  List().topLevelItem(0)->setCheckState(dcTitle, Qt::Checked);
  EXPECT_EQ(window_->CheckedTitleCount(), 2);

  EXPECT_EQ(window_->AddDVDTask(record), 0) << session_->LastError();
  ASSERT_EQ(source_->tasks.size(), 1u);
  // Every source string is "opendvd:", the image path and "|", followed by the title's settings as
  // comma-separated key=value pairs.
  const std::string prefix = "opendvd:" + disc_.iso + "|";
  // Title 1 takes the second audio track [0xc1] as AudioID=193, the subtitle [0x20] as 32 and
  // Deinterlace=-1 from the tick; its ToChapter=3 is the default last chapter, while title 2 keeps
  // its defaults.
  EXPECT_EQ(source_->tasks[0],
            (std::vector<std::string>{
                prefix + "Title=1,FromChapter=2,ToChapter=3,AudioID=193,SubtitleID=32,"
                         "AudioChannels=2,Deinterlace=-1",
                prefix + "Title=2,FromChapter=1,ToChapter=1,AudioID=128,SubtitleID=0,"
                         "AudioChannels=2,Deinterlace=0"}));
  // The record's source file becomes a fixed DVD label and its kind Dvd, in place of any file
  // name.
  EXPECT_EQ(GetText(record.SourceFile), "[DVD源]");
  EXPECT_EQ(record.TaskKind, TaskKind::Dvd);
}

TEST_F(AddDVDRipperTest, ATickedTitleConvertsWithItsChaptersAndTrack) {
  ASSERT_TRUE(window_->LoadTitles(disc_.folder));
  ShowWindow();
  Child<QComboBox>("cmb_AudioSelect").setCurrentIndex(1);  // the 1000 Hz track
  Type("spe_FromChapter", "2");
  List().topLevelItem(0)->setCheckState(dcTitle, Qt::Checked);

  test::TempDir out;
  TTaskRecord record{};
  SetText(record.OutputFolder, out.Path());
  SetText(record.OutputFileName, "chapters.avi");
  SetText(record.FormatKey, "avi");
  SetText(record.VideoCodec, "mpeg4");
  SetText(record.AudioCodec, "mp2");
  record.Volume = 256;
  ASSERT_EQ(window_->AddDVDTask(record), 0) << session_->LastError();

  std::vector<TTerminateInfo> ends;
  std::string failure;
  TSessionHandlers handlers;
  // Every task end is collected, and an exception's message is kept so that the assert below can
  // show it.
  handlers.Terminate = [&](TCustomEncoder&, const TTerminateInfo& info) {
    ends.push_back(info);
    if (info.Exception) failure = info.ExceptionMsg;
  };
  session_->StartTask(3, 0, nullptr, handlers);  // every task in turn, inside the call
  ASSERT_EQ(ends.size(), 2u);
  ASSERT_TRUE(ends[0].Finished) << failure;

  const std::string output = out.File("chapters.avi");
  const auto& title = test::TwoTitleDvdTitles()[0];
  // The conversion starts at chapter 2 and runs to the last chapter, so the output lasts the
  // title's length minus the start of chapter 2, within half a second.
  EXPECT_NEAR(test::ProbeDurationSeconds(output), title.seconds - title.chapterStarts[1], 0.5);
  int rate = 0;
  // The decoded mono samples must peak at the tone of the chosen second audio track, within 5 Hz,
  // which shows the track choice reached the engine.
  const std::vector<float> samples = test::DecodeAudioMono(output, -1, &rate);
  EXPECT_NEAR(test::DominantFrequency(samples, rate), title.audioTones[1], 5.0);
}

TEST_F(AddDVDRipperTest, EveryTextIsDrawableAndTheWindowStartsAtItsSize) {
  ASSERT_TRUE(window_->LoadTitles(disc_.iso));
  ShowWindow();
  EXPECT_EQ(window_->windowTitle(), QStringLiteral("添加DVD转换任务"));
  EXPECT_EQ(window_->height(), AddDVDRipperHeight);
  EXPECT_GE(window_->width(), AddDVDRipperWidth);
  const QHeaderView* header = List().header();
  int columns = 0;
  for (int c = 0; c < dcColumnCount; ++c) {
    const QString caption = List().headerItem()->text(c);
    // Each column must be at least its declared width and wide enough for its whole caption.
    EXPECT_GE(header->sectionSize(c), DVDTitleColumns[c].Width);
    EXPECT_GE(header->sectionSize(c), header->fontMetrics().horizontalAdvance(caption))
        << caption.toStdString() << " is cut";
    columns += header->sectionSize(c);
  }
  EXPECT_LE(columns, List().viewport()->width()) << "all columns show without scrolling";
  for (const char* name : {"cmb_AudioSelect", "cmb_SubTitleSelect"}) {
    const QComboBox& combo = Child<QComboBox>(name);
    // The width must hold the current text plus 30 pixels, so the shown track name is not cut.
    EXPECT_GE(combo.width(), combo.fontMetrics().horizontalAdvance(combo.currentText()) + 30)
        << combo.currentText().toStdString() << " is cut";
  }

  QStringList texts = test::VisibleTexts(*window_);
  // The progress dialog's label and title are added here so that their characters are checked as
  // well.
  texts << Child<QProgressDialog>("pdg_PreAnalysizeFile").labelText()
        << Child<QProgressDialog>("pdg_PreAnalysizeFile").windowTitle();
  EXPECT_TRUE(texts.contains(QStringLiteral("确定(O)")));
  EXPECT_TRUE(texts.contains(QStringLiteral("反交错")));
  EXPECT_EQ(test::UndrawableCharacters(*window_, texts), QStringList());
  // Every editor and the title list must carry an accessible name.
  for (const char* editor : {"spe_FromChapter", "spe_ToChapter", "cmb_AudioSelect",
                             "cmb_SubTitleSelect", "chb_Deinterlace", "lsv_DVDTitles"})
    EXPECT_FALSE(Child<QWidget>(editor).accessibleName().isEmpty()) << editor;

  // The progress window as it shows while titles load.
  QProgressDialog& progress = Child<QProgressDialog>("pdg_PreAnalysizeFile");
  // A value of 1 shows the dialog as it looks part-way through loading; reset() afterwards returns
  // it to its unstarted state.
  progress.setValue(1);
  progress.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&progress));
  test::SaveScreenshot(progress, QStringLiteral("pdg_PreAnalysizeFile"));
  progress.reset();
}

}  // namespace
}  // namespace vidora

// Provides main: the offscreen platform unless one is chosen, the theme and the Chinese
// translations, then every GoogleTest test.
VIDORA_QT_TEST_MAIN()
