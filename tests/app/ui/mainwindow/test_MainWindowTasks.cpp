// The main window's commands that add and arrange tasks, on the program as
// it starts (fresh base folder, the real engine, fake preview parts):
//   - files dropped on the window and on the list arrive in order; the same
//     file twice in one drop, or again later, gives the duplicate box;
//   - the folder scan over "A.TS", "b.ts", an extensionless clip, a subfolder
//     and a text file (screenshot of the list after it);
//   - bad inputs: non-media, empty, damaged, unreadable files, a pipe, names with
//     Chinese characters, spaces, quotes and newlines; the refused list
//     names exactly the refused files and the window is enabled afterwards;
//     300 files at once;
//   - a clip with "clip.srt" beside it gets the subtitle; an MTS clip is read
//     through a script and still recognised as a duplicate;
//   - rename refuses "a/b" (asked again) and takes a Chinese name;
//   - move up and down move the row with the task manager's order;
//   - joining three tasks (the checks first) converts into one output whose
//     duration is the sum;
//   - the media information of the first plain selected task;
//   - a task the engine refuses at the start of the batch gives its message;
//   - a DVD folder made with dvdauthor adds a title task that converts.
#include <sys/stat.h>

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>

#include "AddDVDRipper.h"
#include "DVDTitleRules.h"
#include "DvdFixtures.h"
#include "MainWindowFixture.h"
#include "MainWindowTestSupport.h"
#include "MediaFixtures.h"
#include "MediaProbe.h"
#include "OutputFormatList.h"
#include "SettingsDialogRules.h"
#include "TaskListView.h"
#include "TaskManager.h"

namespace vidora {
namespace {

namespace fs = std::filesystem;
using test::AnswerNextModal;

struct TShownMessage {
  // One message box as the collector saw it: its window title, its text and its icon.
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Answers every message box that comes up while it lives with OK, keeping
// what each said.
// The first box is saved as a screenshot when a name is given.
class TMessageCollector {
 public:
  // Polls every 5 ms for a visible modal QMessageBox, records it and clicks OK. Ticks only run
  // while an event loop does, such as a modal exec or a QTRY wait. Polling stops when the
  // collector is destroyed, together with its timer.
  explicit TMessageCollector(QString screenshot = {}) {
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this, screenshot] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      // Only the first box is checked for characters the font cannot draw and saved under the
      // screenshot name; later boxes are only recorded.
      if (shown.empty() && !screenshot.isEmpty()) {
        EXPECT_EQ(test::UndrawableCharacters(*box, test::VisibleTexts(*box)), QStringList());
        test::SaveScreenshot(*box, screenshot);
      }
      shown.push_back({box->windowTitle(), box->text(), box->icon()});
      box->button(QMessageBox::Ok)->click();
    });
    timer_.start(5);
  }
  std::vector<TShownMessage> shown;

 private:
  QTimer timer_;
};

class MainWindowTasksTest : public test::TMainWindowFixture {
 protected:
  // The clips are made once for the whole suite: one.avi lasting 1 s, two.avi at the spec's own
  // length, and clip.ts as MPEG-TS lasting 1 s. TearDownTestSuite removes them.
  static void SetUpTestSuite() {
    clips_ = std::make_unique<test::TempDir>();
    test::MediaSpec one = test::AviMpeg4Mp3Spec();
    one.seconds = 1;
    test::MakeMedia(clips_->File("one.avi"), one);
    test::MakeMedia(clips_->File("two.avi"), test::AviMpeg4Mp3Spec());
    test::MediaSpec ts = test::AviMpeg4Mp3Spec();
    ts.format = "mpegts";
    ts.seconds = 1;
    test::MakeMedia(clips_->File("clip.ts"), ts);
  }
  static void TearDownTestSuite() { clips_.reset(); }

  void SetUp() override {
    TMainWindowSetup setup = home_.Setup(probe_);
    // The media-information part is replaced so that each call only appends the task's id to
    // informed_, which a test then compares.
    setup.Parts.ShowMediaInformation = [this](QWidget*, const TTaskRecord& task) { informed_.push_back(task.TaskId); };
    // ASSERT_NO_FATAL_FAILURE ends SetUp at once if starting the program failed.
    ASSERT_NO_FATAL_FAILURE(StartProgram(std::move(setup)));
  }

  static std::string Clip(const char* name) { return clips_->File(name); }
  // A copy of a clip under another name in the work folder.
  std::string CopyClip(const char* clip, const std::string& name) {
    const std::string path = work_.File(name);
    fs::copy_file(Clip(clip), path, fs::copy_options::overwrite_existing);
    return path;
  }
  template <typename T>
  T* Child(const char* name) const {
    T* child = window_->findChild<T*>(QString::fromUtf8(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
  }
  QAction* Action(const char* name) const { return Child<QAction>(name); }

  // The collector lives through AddFileList, so every box the adding raises is answered and
  // returned in the order shown.
  std::vector<TShownMessage> Add(const std::vector<std::string>& paths, const QString& screenshot = {}) {
    QStringList list;
    for (const std::string& path : paths) list << QString::fromStdString(path);
    TMessageCollector messages(screenshot);
    window_->AddFileList(list);
    return messages.shown;
  }
  // Sends the enter and drop events straight to the target at its centre, carrying file URLs in
  // the order given; the enter event must be accepted.
  void Drop(QWidget& target, const std::vector<std::string>& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& path : paths) urls << QUrl::fromLocalFile(QString::fromStdString(path));
    data.setUrls(urls);
    const QPoint at = target.rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &drop);
  }
  // A task read through a script keeps its real file in OriginalSource, which is used whenever it
  // is set; otherwise SourceFile is taken.
  std::vector<std::string> Sources() const {
    std::vector<std::string> sources;
    for (size_t i = 0; i < window_->Tasks().Count(); ++i) {
      const TTaskRecord& task = window_->Tasks().Task(i);
      const std::string original = GetText(task.OriginalSource);
      sources.push_back(original.empty() ? GetText(task.SourceFile) : original);
    }
    return sources;
  }
  std::vector<int32_t> RowTasks() const {
    std::vector<int32_t> ids;
    // -1 stands for a row that maps to no task.
    for (int row = 0; row < window_->TaskList().RowCount(); ++row) ids.push_back(window_->TaskList().RowTask(row).value_or(-1));
    return ids;
  }
  void SelectRows(std::initializer_list<int> rows) {
    QItemSelectionModel* selection = window_->TaskList().selectionModel();
    selection->clearSelection();
    for (const int row : rows)
      selection->select(window_->TaskList().model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    window_->lsv_TaskListClick();
  }
  void ExpectWindowUsable() {
    EXPECT_TRUE(window_->isEnabled());
    EXPECT_TRUE(Action("act_AddFiles")->isEnabled());
    // The probe's progress dialog may still exist as a child, but it must be hidden.
    for (QProgressDialog* progress : window_->findChildren<QProgressDialog*>())
      EXPECT_FALSE(progress->isVisible()) << "the progress dialog is gone";
  }
  // Waits for the batch to end; every task converted.
  void RunBatch() {
    // The collector answers any box shown during the batch. IsIdle being false right after the
    // trigger shows that the batch started, and the wait for it to end lasts up to 240 s.
    TMessageCollector messages;
    Action("act_StartJob")->trigger();
    ASSERT_FALSE(window_->Tasks().IsIdle());
    QTRY_VERIFY_WITH_TIMEOUT(window_->Tasks().IsIdle(), 240000);
  }

  static std::unique_ptr<test::TempDir> clips_;
  test::TempDir work_;
  std::vector<int32_t> informed_;
};

std::unique_ptr<test::TempDir> MainWindowTasksTest::clips_;

constexpr const char* kDuplicateText = "等待转换列表中已有重复任务存在!";

TEST_F(MainWindowTasksTest, DropsOnTheWindowAndTheListAddInOrderAndDuplicatesAreRefused) {
  // The copies are named so that the drop order differs from the alphabetical order: a is c.avi, b
  // is a.avi and c is b.avi.
  const std::string a = CopyClip("one.avi", "c.avi"), b = CopyClip("one.avi", "a.avi"),
                    c = CopyClip("one.avi", "b.avi");
  Drop(*window_, {a, b});
  EXPECT_EQ(Sources(), (std::vector<std::string>{a, b})) << "the drop's order, not the names'";
  ExpectWindowUsable();

  // On the list: the same file twice in one drop, and one already listed.
  TMessageCollector messages;
  // Dropping c, a, c adds c once. The listed a and the second c each give one duplicate box, and
  // row 2 shows c's file name, b.avi.
  Drop(*window_->TaskList().viewport(), {c, a, c});
  EXPECT_EQ(Sources(), (std::vector<std::string>{a, b, c}));
  ASSERT_EQ(messages.shown.size(), 2u) << "once per duplicate";
  for (const TShownMessage& shown : messages.shown) {
    EXPECT_EQ(shown.text, QString::fromUtf8(kDuplicateText));
    EXPECT_EQ(shown.title, QStringLiteral("提示"));
    EXPECT_EQ(shown.icon, QMessageBox::Information);
  }
  EXPECT_EQ(window_->TaskList().RowCount(), 3);
  EXPECT_EQ(window_->TaskList().CellText(2, TTaskColumn::InputFile), "b.avi");
  ExpectWindowUsable();
}

TEST_F(MainWindowTasksTest, TheAddFilesDialogOffersItsFiltersAndRemembersTheFolder) {
  const std::string first = CopyClip("one.avi", "first.avi");
  fs::create_directories(work_.File("later"));
  const std::string second = CopyClip("one.avi", "later/second.avi");
  // The last folder is stored with a trailing slash, and the dialog is expected to open on that
  // folder.
  window_->Profile().SetLastFolder(work_.Path() + "/");
  const auto pick = AnswerNextModal<QFileDialog>([&](QFileDialog& dialog) {
    EXPECT_EQ(dialog.objectName(), QStringLiteral("opd_AddNewFiles"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("新建任务"));
    EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFiles);
    EXPECT_EQ(dialog.directory().absolutePath(), QString::fromStdString(work_.Path()));
    const QStringList filters = dialog.nameFilters();
    ASSERT_EQ(filters.size(), 4);
    EXPECT_TRUE(filters[0].startsWith(QStringLiteral("所有文件")));
    EXPECT_TRUE(filters[1].startsWith(QStringLiteral("视频/音频文件")));
    EXPECT_TRUE(filters[1].contains(QStringLiteral("*.RMVB")) && filters[1].contains(QStringLiteral("*.FLAC")) &&
                filters[1].contains(QStringLiteral("*.PNG")));
    EXPECT_FALSE(filters[2].contains(QStringLiteral("*.MP3")));
    EXPECT_TRUE(filters[3].startsWith(QStringLiteral("音频文件")));
    EXPECT_EQ(dialog.selectedNameFilter(), filters[1]);
    test::SaveScreenshot(dialog, QStringLiteral("opd_AddNewFiles"));
    // Two quoted names in one string select both files, the second in a subfolder, so the
    // remembered folder becomes that subfolder.
    dialog.selectFile(QStringLiteral("\"%1\" \"%2\"").arg(QString::fromStdString(first), QString::fromStdString(second)));
    static_cast<QDialog&>(dialog).accept();
  });
  Action("act_AddFiles")->trigger();
  ASSERT_TRUE(pick->Done());
  EXPECT_EQ(Sources().size(), 2u);
  EXPECT_EQ(window_->Profile().LastFolder(), work_.File("later") + "/") << "the last picked file's folder";

  // Cancelled: nothing added, the folder kept.
  window_->Profile().SetLastFolder(work_.Path() + "/");
  // A rejected dialog must leave both the task list and the remembered folder unchanged.
  const auto cancel = AnswerNextModal<QFileDialog>([](QFileDialog& dialog) { dialog.reject(); });
  Action("act_AddFiles")->trigger();
  ASSERT_TRUE(cancel->Done());
  EXPECT_EQ(Sources().size(), 2u);
  EXPECT_EQ(window_->Profile().LastFolder(), work_.Path() + "/");
}

// The scan matches A.TS and b.ts whatever their case and takes the extensionless clip, but skips
// notes.txt. The subfolder itself is taken and refused, and sub/inner.avi is never reached.
TEST_F(MainWindowTasksTest, TheFolderScanTakesTheSpecifiedEntries) {
  CopyClip("clip.ts", "A.TS");
  CopyClip("clip.ts", "b.ts");
  CopyClip("one.avi", "noextension");
  std::ofstream(work_.File("notes.txt")) << "not a clip";
  fs::create_directories(work_.File("sub"));
  CopyClip("one.avi", "sub/inner.avi");
  window_->Profile().SetLastFolder(work_.Path() + "/");
  const auto folder = AnswerNextModal<QFileDialog>([this](QFileDialog& dialog) {
    EXPECT_EQ(dialog.objectName(), QStringLiteral("sdd_AddNewFiles"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("选择目录（视频）"));
    EXPECT_EQ(dialog.directory().absolutePath(), QString::fromStdString(work_.Path()));
    static_cast<QDialog&>(dialog).accept();
  });
  TMessageCollector messages;
  Action("act_AddFolderFiles")->trigger();
  ASSERT_TRUE(folder->Done());
  // The tasks come in the order A.TS, b.ts, noextension.
  EXPECT_EQ(Sources(), (std::vector<std::string>{work_.File("A.TS"), work_.File("b.ts"), work_.File("noextension")}));
  // The subfolder is taken too (no extension) and refused by the probe.
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].title, QStringLiteral("无法接受的文件"));
  // The refused box lists the subfolder's path after its header and one blank line.
  EXPECT_EQ(messages.shown[0].text, QStringLiteral("以下文件无法被接受进行转换...\n\n") + QString::fromStdString(work_.File("sub")));
  EXPECT_EQ(window_->Profile().LastFolder(), work_.Path() + "/") << "the scan keeps the last-used folder";
  ExpectWindowUsable();
  SelectRows({0});
  test::SaveScreenshot(*window_, QStringLiteral("MainWindowMixedFolder"));
}

// Six unusable inputs are mixed with three good files whose names hold Chinese characters, a
// space, quotes and a newline: a text file named .avi, an empty file, garbage, a file with mode 0,
// a missing path and a FIFO.
TEST_F(MainWindowTasksTest, BadInputsAreRefusedByNameAndTheWindowStaysUsable) {
  const std::string text = work_.File("readme.avi");
  std::ofstream(text) << "just text, no media";
  const std::string empty = work_.File("empty.mp4");
  std::ofstream{empty};
  const std::string damaged = test::Garbage(work_.Path());
  const std::string closed = work_.File("closed.mkv");
  std::ofstream(closed) << "unreadable";
  ASSERT_EQ(chmod(closed.c_str(), 0), 0);
  const std::string missing = work_.File("gone.avi");
  const std::string pipe = work_.File("pipe.mp4");  // a probe would wait on it for ever
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  const std::vector<std::string> good = {CopyClip("one.avi", "中文 名字.avi"), CopyClip("one.avi", "it's \"quoted\".avi"),
                                         CopyClip("one.avi", "two\nlines.avi")};
  std::vector<std::string> all = {text, good[0], empty, damaged, good[1], closed, missing, pipe, good[2]};
  // One box lists the refused paths in input order, each on its own line; only the three good
  // files become tasks.
  const auto shown = Add(all, QStringLiteral("msg_RefusedFiles"));
  EXPECT_EQ(Sources(), good);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, QStringLiteral("无法接受的文件"));
  EXPECT_EQ(shown[0].icon, QMessageBox::Critical);
  QString expected = QStringLiteral("以下文件无法被接受进行转换...\n");
  for (const std::string& path : {text, empty, damaged, closed, missing, pipe}) expected += QLatin1Char('\n') + QString::fromStdString(path);
  EXPECT_EQ(shown[0].text, expected);
  EXPECT_EQ(window_->TaskList().CellText(0, TTaskColumn::InputFile), "中文 名字.avi");
  EXPECT_EQ(window_->TaskList().CellText(2, TTaskColumn::InputFile), "two\nlines.avi");
  // The unreadable file gets mode 0644 back before the test ends.
  chmod(closed.c_str(), 0644);
  ExpectWindowUsable();

  // Nothing usable: the same message, no task, the window usable.
  const auto again = Add({text});
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(window_->Tasks().Count(), 3u);
  ExpectWindowUsable();
}

TEST_F(MainWindowTasksTest, ThreeHundredFilesAtOnce) {
  std::vector<std::string> paths;
  for (int i = 0; i < 300; ++i) paths.push_back(CopyClip("one.avi", "many" + std::to_string(i) + ".avi"));
  // While the files are probed: the progress dialog shows, the window is
  // disabled and repaints (its messages run between files).
  struct {
    // A snapshot of the progress dialog, taken once at the first tick that finds it visible with a
    // value of at least 100.
    bool seen = false, windowDisabled = false;
    int value = 0, maximum = 0;
    QString title, label;
  } during;
  QTimer look;
  // The 1 ms timer can only fire if the adding processes events between files; seeing the dialog
  // this way is what shows the window repainting.
  QObject::connect(&look, &QTimer::timeout, &look, [&] {
    auto* progress = window_->findChild<QProgressDialog*>(QStringLiteral("pdg_PreAnalysizeFile"));
    if (during.seen || !progress || !progress->isVisible() || progress->value() < 100) return;
    during = {true, !window_->isEnabled(), progress->value(), progress->maximum(), progress->windowTitle(),
              progress->labelText()};
    test::SaveScreenshot(*progress, QStringLiteral("pdg_PreAnalysizeFile"));
  });
  look.start(1);
  const auto shown = Add(paths);
  look.stop();
  EXPECT_TRUE(during.seen);
  EXPECT_TRUE(during.windowDisabled);
  // With two steps per file, 300 files give a maximum of 600.
  EXPECT_EQ(during.maximum, 600) << "two steps per file";
  EXPECT_EQ(during.title, QStringLiteral("预分析视频文件"));
  EXPECT_EQ(during.label, QStringLiteral("正在预分析视频文件..."));
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(window_->Tasks().Count(), 300u);
  EXPECT_EQ(window_->TaskList().RowCount(), 300);
  EXPECT_EQ(Sources(), paths);
  // After the adding the last row, 299, is selected.
  EXPECT_TRUE(window_->TaskList().IsRowSelected(299)) << "the last row selected";
  ExpectWindowUsable();
}

TEST_F(MainWindowTasksTest, SubtitlesBesideAndScriptInputs) {
  const std::string clip = CopyClip("two.avi", "clip.mp4");
  // clip.srt and clip.ass both sit beside clip.mp4, and the .srt is the subtitle expected to be
  // picked.
  std::ofstream(work_.File("clip.srt")) << "1\n00:00:00,000 --> 00:00:01,000\n字幕\n";
  std::ofstream(work_.File("clip.ass")) << "[Script Info]\n";
  const std::string mts = CopyClip("clip.ts", "camera.mts");
  EXPECT_TRUE(Add({clip, mts}).empty());
  ASSERT_EQ(window_->Tasks().Count(), 2u);
  const TTaskRecord& subtitled = window_->Tasks().Task(0);
  EXPECT_EQ(GetText(subtitled.SubtitleFile), work_.File("clip.srt"));
  EXPECT_EQ(window_->TaskList().CellText(0, TTaskColumn::Subtitle), "clip.srt");

  // The MTS clip is read through a script; it is still the same file.
  const TTaskRecord& wrapped = window_->Tasks().Task(1);
  EXPECT_EQ(GetText(wrapped.OriginalSource), mts);
  EXPECT_EQ(fs::path(GetText(wrapped.SourceFile)).extension(), ".avs");
  EXPECT_EQ(+wrapped.IsScript, 1);
  EXPECT_GT(+wrapped.Duration, 500'000);
  EXPECT_EQ(window_->TaskList().CellText(1, TTaskColumn::InputFile), "camera.mts");
  // Adding camera.mts again gives the duplicate box, because duplicates are compared on the
  // original file.
  const auto again = Add({mts});
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].text, QString::fromUtf8(kDuplicateText));
  EXPECT_EQ(window_->Tasks().Count(), 2u);
}

TEST_F(MainWindowTasksTest, RenameRefusesInvalidNamesAndTakesChineseOnes) {
  Add({CopyClip("one.avi", "movie.avi")});
  SelectRows({0});
  TTaskRecord& task = window_->Tasks().Task(0);
  const std::string extension = fs::path(GetText(task.OutputFileName)).extension().string();
  QStringList prefilled;
  std::unique_ptr<test::TModalAnswer> second, third;
  // Builds an answer for the next rename dialog that checks its name, title and label, records the
  // prefilled text, then enters the given text and accepts.
  const auto answer = [&prefilled](const char* text) {
    return AnswerNextModal<QInputDialog>([&prefilled, text](QInputDialog& dialog) {
      EXPECT_EQ(dialog.objectName(), QStringLiteral("sid_Rename"));
      EXPECT_EQ(dialog.windowTitle(), QStringLiteral("重命名"));
      EXPECT_EQ(dialog.labelText(), QStringLiteral("请输入新的文件名(不包含扩展名):"));
      prefilled << dialog.textValue();
      dialog.setTextValue(QString::fromUtf8(text));
      dialog.accept();
    });
  };
  // Each handler registers the next one before accepting, so the dialogs that follow get their
  // answers in turn. "a/b" and ".." are refused and asked again with the refused text prefilled;
  // 新的名字 is taken.
  auto first = AnswerNextModal<QInputDialog>([&](QInputDialog& dialog) {
    prefilled << dialog.textValue();
    second = AnswerNextModal<QInputDialog>([&](QInputDialog& again) {
      prefilled << again.textValue();
      third = answer("新的名字");
      again.setTextValue(QStringLiteral(".."));
      again.accept();
    });
    dialog.setTextValue(QStringLiteral("a/b"));
    dialog.accept();
  });
  Action("act_rename")->trigger();
  ASSERT_TRUE(first->Done());
  ASSERT_TRUE(second && second->Done());
  ASSERT_TRUE(third && third->Done());
  EXPECT_EQ(prefilled, (QStringList{"movie", "a/b", ".."}));
  // The new name keeps the extension the output file had before the rename.
  EXPECT_EQ(GetText(task.OutputFileName), "新的名字" + extension);
  EXPECT_EQ(window_->TaskList().CellText(0, TTaskColumn::OutputFile), "新的名字" + extension);

  // An empty answer keeps the name.
  auto empty = answer("");
  Action("act_rename")->trigger();
  ASSERT_TRUE(empty->Done());
  EXPECT_EQ(GetText(task.OutputFileName), "新的名字" + extension);
}

TEST_F(MainWindowTasksTest, MovingUpAndDownFollowsTheTaskManager) {
  // The three tasks get the ids 0, 1 and 2.
  Add({CopyClip("one.avi", "m0.avi"), CopyClip("one.avi", "m1.avi"), CopyClip("one.avi", "m2.avi")});
  SelectRows({2});
  // Row 2 goes up to {0,2,1}, then up again to {2,0,1}; at the top a further move up changes
  // nothing, and a move down gives {0,2,1} back.
  Action("act_moveup")->trigger();
  EXPECT_EQ(RowTasks(), (std::vector<int32_t>{0, 2, 1}));
  EXPECT_TRUE(window_->TaskList().IsRowSelected(1)) << "the moved row stays selected";
  EXPECT_EQ(window_->TaskList().currentIndex().row(), 1);
  Action("act_moveup")->trigger();
  EXPECT_EQ(RowTasks(), (std::vector<int32_t>{2, 0, 1}));
  Action("act_moveup")->trigger();
  EXPECT_EQ(RowTasks(), (std::vector<int32_t>{2, 0, 1})) << "the first row stays";
  Action("act_movedown")->trigger();
  EXPECT_EQ(RowTasks(), (std::vector<int32_t>{0, 2, 1}));
  std::vector<int32_t> order;
  // The task manager's own order must match the rows after the moves.
  for (size_t i = 0; i < window_->Tasks().Count(); ++i) order.push_back(window_->Tasks().Task(i).TaskId);
  EXPECT_EQ(order, RowTasks());
  // A finished task cannot be passed.
  window_->Tasks().Task(0).Status = TaskStatus::Finished;
  SelectRows({1});
  Action("act_moveup")->trigger();
  EXPECT_EQ(RowTasks(), (std::vector<int32_t>{0, 2, 1}));
}

// What the bottom panel shows is what the tasks still to convert get: a
// class change comes with a format of its class, 应用到所有 applies it to
// all or only to the selected rows, a new output folder moves them.
TEST_F(MainWindowTasksTest, TheShownFormatAndFolderReachTheTasksStillToConvert) {
  Add({CopyClip("one.avi", "a.avi"), CopyClip("one.avi", "b.avi")});
  ASSERT_EQ(window_->Tasks().Count(), 2u);
  auto* classes = Child<QComboBox>("cmb_FormatClass");
  auto* formats = Child<QComboBox>("cmb_FormatInfo");
  ASSERT_GT(classes->count(), 1);
  // Returns the format name stored in task i, as a QString.
  const auto taskFormat = [this](size_t i) { return QString::fromStdString(GetText(window_->Tasks().Task(i).FormatName)); };

  // Another class, chosen with the keyboard as a person would.
  classes->setFocus();
  // A key press in the class combo changes the class the way a user would. All tasks must then
  // carry the new class's selected format, since 应用到所有 is ticked at this point.
  QTest::keyClick(classes, Qt::Key_Down);
  ASSERT_GE(formats->currentIndex(), 0) << "a class change leaves no format selected";
  EXPECT_FALSE(formats->currentText().isEmpty());
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(taskFormat(i), formats->currentText()) << i;
  const QString classFormat = formats->currentText();

  // Back and forth: the format last used in a class comes back with it.
  if (formats->count() > 1) {
    formats->setFocus();
    QTest::keyClick(formats, Qt::Key_Down);
  }
  const QString picked = formats->currentText();
  // Going to the previous class and back must bring back the format last picked in this class.
  QTest::keyClick(classes, Qt::Key_Up);
  QTest::keyClick(classes, Qt::Key_Down);
  EXPECT_EQ(formats->currentText(), picked);
  EXPECT_TRUE(formats->count() == 1 || picked != classFormat);

  // Unticked: only the selected row takes a new format.
  Child<QCheckBox>("cbx_ApplyToAll")->setChecked(false);
  SelectRows({0});
  QTest::keyClick(classes, Qt::Key_Down);
  EXPECT_EQ(taskFormat(0), formats->currentText());
  EXPECT_EQ(taskFormat(1), picked) << "not selected, 应用到所有 unticked";

  // The folder field's browse button moves both.
  fs::create_directories(work_.File("elsewhere"));
  const auto pick = AnswerNextModal<QFileDialog>([this](QFileDialog& dialog) {
    dialog.setDirectory(QString::fromStdString(work_.Path()));
    dialog.selectFile(QString::fromStdString(work_.File("elsewhere")));
    static_cast<QDialog&>(dialog).accept();
  });
  // The browse control is found as a QAction. The folder it picks goes into the path field with a
  // trailing slash and into both tasks, whatever the 应用到所有 box says.
  window_->findChild<QAction*>(QStringLiteral("btn_BrowseOutputPath"))->trigger();
  ASSERT_TRUE(pick->Done());
  const std::string folder = work_.File("elsewhere") + "/";
  EXPECT_EQ(Child<QLineEdit>("edt_OutputPath")->text().toStdString(), folder);
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(GetText(window_->Tasks().Task(i).OutputFolder), folder) << i;

  // "系统选项" is shown the folder in use, the window's after-batch choice.
  Action("act_Config")->trigger();
  // The probe records what the settings dialog was given, which must be the choice matching
  // opening the output folder.
  EXPECT_EQ(probe_.SettingsShownChoice, AfterBatchChoiceOfAction(AfterBatchOpenOutputFolder));

  RunBatch();
  for (size_t i = 0; i < 2; ++i) {
    const TTaskRecord& task = window_->Tasks().Task(i);
    EXPECT_EQ(task.Status, TaskStatus::Finished) << i;
    // After the batch each task is finished and its output file exists in the new folder.
    EXPECT_TRUE(fs::exists(folder + GetText(task.OutputFileName))) << GetText(task.OutputFileName);
  }
}

// Without a format nothing can be added, started or set: a message says so.
TEST_F(MainWindowTasksTest, WithoutAFormatAMessageSaysWhy) {
  const std::string profiles = window_->Profile().ProfilesFolder();
  // The program is finished and destroyed before the catalogue is edited, and window_ is cleared
  // because it pointed into that program. The restart then reads the saved catalogue with the
  // empty class.
  program_->Finish();
  program_.reset();
  window_ = nullptr;
  {
    TOutputFormatList catalogue(profiles);
    ASSERT_NE(catalogue.Load().Status, TCatalogueStatus::Missing);
    catalogue.AddClass("空分类");
    ASSERT_TRUE(catalogue.Save());
  }
  ASSERT_NO_FATAL_FAILURE(StartProgram(home_.Setup(probe_)));
  auto* classes = Child<QComboBox>("cmb_FormatClass");
  classes->setCurrentIndex(classes->findText(QStringLiteral("空分类")));
  // activated is emitted by hand because setCurrentIndex alone does not emit it. With no formats
  // in the class, the format combo is left at -1.
  emit classes->activated(classes->currentIndex());
  ASSERT_EQ(Child<QComboBox>("cmb_FormatInfo")->currentIndex(), -1);
  const std::vector<TShownMessage> shown = Add({CopyClip("one.avi", "a.avi")}, QStringLiteral("MainWindowNoFormat"));
  EXPECT_EQ(window_->Tasks().Count(), 0u);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].text.contains(QStringLiteral("没有选择输出格式"))) << shown[0].text.toStdString();
  TMessageCollector messages;
  // Opening the format settings with no format selected must also give a 没有选择输出格式 message.
  window_->act_OptionsExecute();
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_TRUE(messages.shown[0].text.contains(QStringLiteral("没有选择输出格式")));
}

TEST_F(MainWindowTasksTest, JoiningThreeTasksConvertsIntoOneOutputOfTheirSummedLength) {
  Add({Clip("one.avi"), Clip("two.avi"), Clip("clip.ts")});
  ASSERT_EQ(window_->Tasks().Count(), 3u);
  auto* combine = Child<QCheckBox>("chk_CombineVideo");

  // One row: the box unticks itself, the message comes once.
  SelectRows({0});
  // The box is enabled by hand with only one row selected, so the click reaches the check that
  // refuses a join of fewer than two files.
  combine->setEnabled(true);
  {
    TMessageCollector messages;
    QTest::mouseClick(combine, Qt::LeftButton);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("请选择2个以上的文件进行合并任务！"));
    EXPECT_EQ(messages.shown[0].title, QStringLiteral("无法合并"));
    EXPECT_FALSE(combine->isChecked());
  }

  // Three rows: a name with "/" is asked again with its extension.
  SelectRows({0, 1, 2});
  ASSERT_TRUE(combine->isEnabled());
  // FormatKey is used as the output extension of the join.
  const std::string extension = GetText(window_->Tasks().Task(0).FormatKey);
  QString again;
  std::unique_ptr<test::TModalAnswer> second;
  // The name dialog opens empty. "a/b" is refused and asked again prefilled with "a/b." plus the
  // extension; 合并 is then accepted.
  auto first = AnswerNextModal<QInputDialog>([&](QInputDialog& dialog) {
    EXPECT_EQ(dialog.labelText(), QStringLiteral("请输入合并文件的文件名（不包含扩展名）"));
    EXPECT_EQ(dialog.textValue(), QString());
    second = AnswerNextModal<QInputDialog>([&](QInputDialog& next) {
      again = next.textValue();
      next.setTextValue(QStringLiteral("合并"));
      next.accept();
    });
    dialog.setTextValue(QStringLiteral("a/b"));
    dialog.accept();
  });
  QTest::mouseClick(combine, Qt::LeftButton);
  ASSERT_TRUE(first->Done());
  ASSERT_TRUE(second && second->Done());
  EXPECT_EQ(again, QString::fromStdString("a/b." + extension));
  EXPECT_FALSE(combine->isChecked());
  EXPECT_FALSE(combine->isEnabled());

  // The join becomes task 3. Its members 0, 1 and 2 become finished JoinInput tasks with GroupId
  // 3, and only the join itself keeps a row; its own GroupId is -1.
  ASSERT_EQ(window_->Tasks().Count(), 4u);
  TTaskRecord& join = window_->Tasks().Task(3);
  EXPECT_EQ(join.TaskKind, TaskKind::Join);
  EXPECT_EQ(+join.GroupId, -1);
  EXPECT_EQ(GetText(join.OutputFileName), "合并." + extension);
  EXPECT_EQ(GetMembers(join), (std::vector<int32_t>{0, 1, 2}));
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(window_->Tasks().Task(i).TaskKind, TaskKind::JoinInput);
    EXPECT_EQ(window_->Tasks().Task(i).Status, TaskStatus::Finished);
    EXPECT_EQ(+window_->Tasks().Task(i).GroupId, +join.TaskId);
  }
  EXPECT_EQ(RowTasks(), (std::vector<int32_t>{3})) << "members have no row";

  // A join cannot be joined again.
  Add({CopyClip("one.avi", "extra.avi")});
  // Row 0 is now the join and row 1 the extra clip; a selection that contains a join is refused
  // with its own message.
  SelectRows({0, 1});
  combine->setEnabled(true);
  {
    TMessageCollector messages;
    QTest::mouseClick(combine, Qt::LeftButton);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, QStringLiteral("被选择的文件已有部分参与其他合并任务！"));
  }
  // The extra clip is removed so that the batch converts only the join.
  SelectRows({1});
  Action("act_RemoveJob")->trigger();
  SelectRows({0});

  RunBatch();
  EXPECT_EQ(window_->Tasks().Task(3).Status, TaskStatus::Finished);
  const std::string output = JoinPath(GetText(join.OutputFolder), GetText(join.OutputFileName));
  const double sum = test::ProbeDurationSeconds(Clip("one.avi")) + test::ProbeDurationSeconds(Clip("two.avi")) +
                     test::ProbeDurationSeconds(Clip("clip.ts"));
  // The output's duration must be the three clips' durations added up, within 0.3 s.
  EXPECT_NEAR(test::ProbeDurationSeconds(output), sum, 0.3) << output;
}

TEST_F(MainWindowTasksTest, MediaInformationShowsTheFirstPlainSelectedTask) {
  // Joining rows 0 and 1 leaves third.avi (id 2) in row 0 and the join (id 3) in row 1.
  Add({Clip("one.avi"), Clip("two.avi"), CopyClip("one.avi", "third.avi")});
  SelectRows({0, 1});
  auto name = AnswerNextModal<QInputDialog>([](QInputDialog& dialog) {
    dialog.setTextValue(QStringLiteral("joined"));
    dialog.accept();
  });
  QTest::mouseClick(Child<QCheckBox>("chk_CombineVideo"), Qt::LeftButton);
  ASSERT_TRUE(name->Done());
  ASSERT_EQ(RowTasks(), (std::vector<int32_t>{2, 3}));
  SelectRows({0, 1});
  Action("act_VideoProperty")->trigger();
  // With both rows selected the join is passed over, and only task 2 reaches ShowMediaInformation.
  EXPECT_EQ(informed_, (std::vector<int32_t>{2})) << "the join is passed over";
}

TEST_F(MainWindowTasksTest, ATaskTheEngineRefusesGivesItsMessage) {
  const std::string doomed = CopyClip("one.avi", "doomed.avi");
  Add({doomed});
  // The clip is deleted after it was added, so the engine refuses the task when the batch starts.
  fs::remove(doomed);
  TMessageCollector messages;
  Action("act_StartJob")->trigger();
  QTRY_VERIFY_WITH_TIMEOUT(!messages.shown.empty(), 20000);
  EXPECT_EQ(messages.shown[0].title, QStringLiteral("添加任务错误"));
  EXPECT_TRUE(messages.shown[0].text.startsWith(QStringLiteral("在添加任务 doomed.avi 时\n发生错误：")))
      << messages.shown[0].text.toStdString();
  // After the message the batch must still reach idle within 20 s, and the window must stay
  // usable.
  QTRY_VERIFY_WITH_TIMEOUT(window_->Tasks().IsIdle(), 20000);
  ExpectWindowUsable();
}

TEST_F(MainWindowTasksTest, ADvdFolderAddsATitleTaskThatConverts) {
  const test::DvdFixture disc = test::MakeTwoTitleDvd(work_.Path());
  QAction* folderEntry = nullptr;
  // The DVD folder entry is found in the File menu by its text, as it has no object name to search
  // for.
  for (QAction* action : Child<QMenu>("mnu_File")->actions())
    if (action->text() == QStringLiteral("选择DVD目录")) folderEntry = action;
  ASSERT_NE(folderEntry, nullptr);
  const auto folder = AnswerNextModal<QFileDialog>([&disc](QFileDialog& dialog) {
    dialog.setDirectory(QString::fromStdString(disc.folder));
    static_cast<QDialog&>(dialog).accept();
  });
  std::unique_ptr<test::TModalAnswer> name;
  // The title window ticks the first title and sets the last chapter to 1. It registers the name
  // answer before clicking OK, because the name dialog opens from that click.
  const auto titles = AnswerNextModal<Tfrm_AddDVDRipper>([&name](Tfrm_AddDVDRipper& window) {
    auto* list = window.findChild<QTreeWidget*>(QStringLiteral("lsv_DVDTitles"));
    list->topLevelItem(0)->setCheckState(dcTitle, Qt::Checked);
    window.findChild<QSpinBox*>(QStringLiteral("spe_ToChapter"))->setValue(1);
    name = AnswerNextModal<QInputDialog>([](QInputDialog& dialog) {
      dialog.setTextValue(QStringLiteral("光盘"));
      dialog.accept();
    });
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("btn_OK")), Qt::LeftButton);
  });
  folderEntry->trigger();
  ASSERT_TRUE(folder->Done());
  ASSERT_TRUE(titles->Done());
  ASSERT_TRUE(name && name->Done());
  ASSERT_EQ(window_->Tasks().Count(), 1u);
  const TTaskRecord& task = window_->Tasks().Task(0);
  EXPECT_EQ(task.TaskKind, TaskKind::Dvd);
  EXPECT_EQ(GetText(task.OutputFileName), "光盘." + GetText(task.FormatKey));
  EXPECT_EQ(window_->TaskList().RowCount(), 1);
  EXPECT_TRUE(window_->TaskList().IsRowSelected(0));

  RunBatch();
  EXPECT_EQ(window_->Tasks().Task(0).Status, TaskStatus::Finished);
  EXPECT_EQ(GetText(task.OutputFileName), "光盘." + GetText(task.FormatKey))
      << "the name the engine writes, though its file exists from the adding on";
  const std::string output = JoinPath(GetText(task.OutputFolder), GetText(task.OutputFileName));
  // With only chapter 1 taken, the output should end where chapter 2 of the first title starts,
  // within 0.5 s.
  EXPECT_NEAR(test::ProbeDurationSeconds(output), test::TwoTitleDvdTitles()[0].chapterStarts[1], 0.5) << output;
}

}  // namespace
}  // namespace vidora

VIDORA_QT_TEST_MAIN()
