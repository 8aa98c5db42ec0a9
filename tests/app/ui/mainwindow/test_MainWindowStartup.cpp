// The program's start-up and its failure paths: every failing step shows its
// message and ends cleanly (the shut-down runs, nothing leaks); damaged data
// files open what can be read; files of the command line are added once the
// window runs; the program binary runs on its own twice at once and, with
// no display, says so in one line.
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QMenu>
#include <QPushButton>
#include <QProcess>
#include <QTest>

#include <filesystem>
#include <functional>

#include "DefaultSetDialog.h"
#include "MainWindowTestSupport.h"
#include "OutputFormatDialog.h"
#include "MediaFixtures.h"
#include "ResPackage.h"
#include "ResourcePaths.h"
#include "TaskListView.h"
#include "TaskManager.h"

namespace vidora {
namespace {

using test::AnswerNextModal;

// A copy of the shipped package with one entry left out or its bytes
// replaced.
std::vector<uint8_t> ChangedPackage(const std::string& path, const std::vector<uint8_t>* bytes) {
  // Builds the altered package by opening the shipped one, extracting every entry, dropping or
  // replacing the entry whose stored path equals path, and rebuilding a tree of folder and file
  // nodes for BuildResPackage; every other entry keeps its bytes.
  TCompressRes shipped;
  // EXPECT rather than ASSERT: a failed open or extract is recorded, and the function still
  // returns a package built from whatever was read.
  EXPECT_TRUE(shipped.Open(std::string(VIDORA_DATA_DIR) + "/res.pkg"));
  std::vector<TResNode> top;
  for (const TResListing& file : shipped.Files()) {
    std::vector<uint8_t> data;
    EXPECT_TRUE(shipped.Extract(file.Header, data));
    if (file.Path == path) {
      // A null bytes pointer leaves the entry out altogether; otherwise only its data is swapped
      // and its path is kept.
      if (!bytes) continue;
      data = *bytes;
    }
    std::vector<TResNode>* level = &top;
    // The first character of the stored path is dropped before the split on backslashes, so a path
    // of the form "\dir\name" gives the folder "dir" and the file "name".
    std::string rest = file.Path.substr(1);
    // Each pass takes the text before the next backslash as a folder name, finds or creates that
    // folder at the current level and descends into it; whatever is left after the last backslash
    // is the file's own name.
    for (size_t slash; (slash = rest.find('\\')) != std::string::npos; rest = rest.substr(slash + 1)) {
      const std::string folder = rest.substr(0, slash);
      auto found = std::find_if(level->begin(), level->end(),
                                [&](const TResNode& node) { return node.Folder && node.Name == folder; });
      if (found == level->end()) {
        level->push_back({folder, true, {}, {}});
        // The iterator is taken again from end() because push_back may have reallocated the
        // vector.
        found = level->end() - 1;
      }
      // The pointer is only held while one path is walked, and every push_back at a level happens
      // before descending, so no pointer still in use is invalidated.
      level = &found->Children;
    }
    level->push_back({rest, false, std::move(data), {}});
  }
  return BuildResPackage(top);
}

// A program folder of its own: the shipped catalogue and the package given.
struct TProgramFolder {
  test::TempDir Folder;
  // With a null package the folder has the catalogue but no res.pkg, which is the "no package"
  // start-up case.
  explicit TProgramFolder(const std::vector<uint8_t>* package) {
    std::filesystem::create_directories(Folder.File("Profiles"));
    std::filesystem::copy_file(std::string(VIDORA_DATA_DIR) + "/Profiles/CFList.dat",
                               Folder.File("Profiles/CFList.dat"));
    if (package)
      test::WriteFileBytes(Folder.File("res.pkg"), std::string(package->begin(), package->end()));
  }
};

struct TStartResult {
  bool Started = false;
  QStringList Messages;
};

// Starts the program (every message box answered with OK and kept) and
// shuts it down again.
TStartResult StartProgram(TMainWindowSetup setup) {
  // The timer polls every 5 ms. Its ticks run inside the event loops of the modal boxes that Start
  // opens, so each box's text is kept and it is closed with OK.
  TStartResult result;
  QTimer answers;
  QObject::connect(&answers, &QTimer::timeout, [&result] {
    // When no modal widget is active, or it is not a QMessageBox, the cast gives null and the tick
    // does nothing.
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      result.Messages << box->text();
      box->button(QMessageBox::Ok)->click();
    }
  });
  answers.start(5);
  TVidoraProgram program(std::move(setup));
  result.Started = program.Start();
  // Finish runs whether or not Start succeeded, so each failure case also runs the shut-down.
  program.Finish();
  return result;
}

struct FailureCase {
  const char* name;
  // prepare may fill the folder pointer; the caller keeps that folder alive until StartProgram has
  // returned.
  std::function<void(test::TPartsProbe&, TMainWindowSetup&, std::unique_ptr<TProgramFolder>&)> prepare;
  QString message;
};

TEST(MainWindowStartup, EveryFailingStepShowsItsMessageAndEndsCleanly) {
  const std::string intro(ProductSeries().IntroPicture);
  // 200 bytes of 0x5A, used as an entry's data that cannot be read as a picture.
  const std::vector<uint8_t> garbage(200, 0x5A);
  // The package is captured by value, so every lambda this returns owns its bytes. It points both
  // the program folder and the package path at a fresh TProgramFolder.
  const auto withPackage = [](std::vector<uint8_t> package) {
    return [package](test::TPartsProbe&, TMainWindowSetup& setup, std::unique_ptr<TProgramFolder>& folder) {
      folder = std::make_unique<TProgramFolder>(&package);
      setup.Folders.ProgramFolder = folder->Folder.Path();
      setup.Folders.PackagePath = folder->Folder.File("res.pkg");
    };
  };
  // A missing entry gives the 查找失败 message and unreadable bytes give the 获取失败 one. The DVD menu
  // picture is reported under the label st-9. The last four cases break a dialog or the player
  // through the probe instead of the package.
  const FailureCase cases[] = {
      {"no package",
       [](test::TPartsProbe&, TMainWindowSetup& setup, std::unique_ptr<TProgramFolder>& folder) {
         // Only the package path is redirected, to a res.pkg that does not exist; the program
         // folder stays as home.Setup set it.
         folder = std::make_unique<TProgramFolder>(nullptr);
         setup.Folders.PackagePath = folder->Folder.File("res.pkg");
       },
       QStringLiteral("主资源文件(Intro)查找失败!")},
      {"no introduction picture", withPackage(ChangedPackage(intro, nullptr)),
       QStringLiteral("主资源文件(Intro)查找失败!")},
      {"unreadable introduction picture", withPackage(ChangedPackage(intro, &garbage)),
       QStringLiteral("主资源文件(Intro)获取失败!")},
      {"no converting picture", withPackage(ChangedPackage(StatusIconPath(5), nullptr)),
       QStringLiteral("主资源文件(st-5)查找失败!")},
      {"unreadable DVD menu picture", withPackage(ChangedPackage(ListAndMenuIconPath("DVD盘.png"), &garbage)),
       QStringLiteral("主资源文件(st-9)获取失败!")},
      {"output-format dialog", [](test::TPartsProbe& probe, auto&, auto&) { probe.OptionThrows = true; },
       QString::fromUtf8(OutputFormatDialogFailedMessage)},
      {"settings dialog", [](test::TPartsProbe& probe, auto&, auto&) { probe.SettingsThrows = true; },
       QString::fromUtf8(SettingsDialogFailedMessage)},
      {"player libraries", [](test::TPartsProbe& probe, auto&, auto&) { probe.PlayerLoads = false; },
       QString::fromUtf8(PlayerLibrariesFailedMessage)},
      {"player", [](test::TPartsProbe& probe, auto&, auto&) { probe.PlayerThrowsOnLoad = true; },
       QString::fromUtf8(PlayerFailedMessage)},
  };
  // Each case starts from a fresh probe and base folder. folder is declared inside the loop, so
  // the case's program folder lives through StartProgram and is removed before the next case.
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::TPartsProbe probe;
    test::TFreshHome home;
    TMainWindowSetup setup = home.Setup(probe, false);
    std::unique_ptr<TProgramFolder> folder;
    c.prepare(probe, setup, folder);
    const TStartResult result = StartProgram(std::move(setup));
    EXPECT_FALSE(result.Started);
    // Exactly one message is allowed, and it must be the case's own.
    EXPECT_EQ(result.Messages, QStringList{c.message});
  }
}

TEST(MainWindowStartup, ADamagedCatalogueOrProfileOpensWhatCanBeRead) {
  {
    SCOPED_TRACE("catalogue");
    test::TPartsProbe probe;
    test::TFreshHome home;
    TMainWindowSetup setup = home.Setup(probe, false);
    // The catalogue is replaced by 3000 bytes of 0x17 before the start.
    test::WriteFileBytes(setup.Folders.ProfilesFolder() + "/CFList.dat", std::string(3000, '\x17'));
    const TStartResult result = StartProgram(std::move(setup));
    EXPECT_TRUE(result.Started);
    // No class can be shown without pictures: the program says so and runs.
    EXPECT_EQ(result.Messages, QStringList{QString::fromUtf8(NoClassIconsMessage)});
  }
  {
    SCOPED_TRACE("profile");
    test::TPartsProbe probe;
    test::TFreshHome home;
    TMainWindowSetup setup = home.Setup(probe, false);
    // The profiles folder is created first so that the two profile files can be written into it.
    // create_directories does nothing if it already exists.
    std::filesystem::create_directories(setup.Folders.ProfilesFolder());
    test::WriteFileBytes(setup.Folders.ProfilesFolder() + "/guest.dat", std::string(5000, '\x42'));
    test::WriteFileBytes(setup.Folders.ProfilesFolder() + "/default.dat", "broken");
    const TStartResult result = StartProgram(std::move(setup));
    EXPECT_TRUE(result.Started);
    // A guest profile of 5000 bytes of 0x42 and a default profile reading "broken" give no message
    // at all.
    EXPECT_EQ(result.Messages, QStringList());
  }
}

// The program's own parts: the real player, "系统选项" and "输出格式设置".
TEST(MainWindowStartup, TheProgramsOwnDialogsServeTheWindow) {
  test::TPartsProbe probe;
  test::TFreshHome home;
  TMainWindowSetup setup = home.Setup(probe, false);
  // ProgramParts replaces the probe's parts from home.Setup, so the real player and dialogs are
  // used.
  setup.Parts = ProgramParts();
  TVidoraProgram program(std::move(setup));
  ASSERT_TRUE(program.Start());
  program.ShowMainWindow({});
  Tfrm_main& window = *program.MainWindow();
  EXPECT_NE(window.Player(), nullptr);

  // "休眠" chosen in "系统选项" ticks "休眠(&S)".
  auto settings = AnswerNextModal<Tfrm_DefaultSet>([](Tfrm_DefaultSet& dialog) {
    auto* action = dialog.findChild<QComboBox*>(QStringLiteral("cmb_ActionAfterConvert"));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->itemText(4), QStringLiteral("休眠"));
    action->setCurrentIndex(4);
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btn_OK")), Qt::LeftButton);
  });
  window.findChild<QAction*>(QStringLiteral("act_Config"))->trigger();
  EXPECT_TRUE(settings->Done());
  EXPECT_EQ(window.AfterBatchAction(), AfterBatchHibernate);
  EXPECT_TRUE(window.findChild<QAction*>(QStringLiteral("act_SetSleep"))->isChecked());

  // A format picked in "输出格式设置" becomes the main window's.
  auto* formats = window.centralWidget()->findChild<QComboBox*>(QStringLiteral("cmb_FormatInfo"));
  ASSERT_NE(formats, nullptr);
  ASSERT_GT(formats->count(), 1);
  const QString before = formats->currentText();
  QString picked;
  // The format dialog is expected to open on the main window's current format. It then picks index
  // 1 if index 0 is current, and index 0 otherwise; the main window has more than one format.
  auto option = AnswerNextModal<Tfrm_option>([&picked, &before](Tfrm_option& dialog) {
    auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("cmb_FormatInfo"));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->currentText(), before);  // opened on the main window's format
    const int other = combo->currentIndex() == 0 ? 1 : 0;
    combo->setCurrentIndex(other);
    picked = combo->itemText(other);
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btn_OK")), Qt::LeftButton);
  });
  window.findChild<QAction*>(QStringLiteral("act_Options"))->trigger();
  EXPECT_TRUE(option->Done());
  EXPECT_FALSE(picked.isEmpty());
  // After OK the main window's format combo shows the text picked in the dialog.
  EXPECT_EQ(formats->currentText(), picked);
  program.Finish();
}

TEST(MainWindowStartup, FilesOfTheCommandLineAreAddedOnceTheWindowRuns) {
  test::TempDir clips;
  const std::string clip = test::Mp4H264Aac(clips.Path());
  test::TPartsProbe probe;
  test::TFreshHome home;
  TVidoraProgram program(home.Setup(probe, false));
  ASSERT_TRUE(program.Start());
  // A relative name counts from the current folder, as a shell gives it.
  const QString relative = QDir::current().relativeFilePath(QString::fromStdString(clip));
  program.ShowMainWindow({relative});
  Tfrm_main& window = *program.MainWindow();
  // ShowMainWindow returns before the command-line files are added; they only arrive once events
  // are processed.
  EXPECT_EQ(window.Tasks().Count(), 0u);  // not before the loop runs
  // QTRY_COMPARE_WITH_TIMEOUT processes events until the list has one row, for at most 10 s.
  QTRY_COMPARE_WITH_TIMEOUT(window.TaskList().RowCount(), 1, 10000);
  // The task keeps the path the clip was created under, not the relative name it was given.
  EXPECT_EQ(GetText(window.Tasks().Task(0).SourceFile), clip);
  EXPECT_FALSE(window.IntroShown());
  program.Finish();
}

// The program binary: without a display one line says so; two instances on
// one base folder each start, show their window and end on their own.
TEST(VidoraBinary, SaysWhenThereIsNoDisplay) {
  // With DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM removed, the binary has no display to open.
  // It must exit with code 1 and write exactly one newline-terminated line to stderr that mentions
  // vidora-cli.
  QProcess vidora;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove(QStringLiteral("DISPLAY"));
  environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
  environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
  vidora.setProcessEnvironment(environment);
  vidora.start(QStringLiteral(VIDORA_PROGRAM), {});
  ASSERT_TRUE(vidora.waitForFinished(20000));
  EXPECT_EQ(vidora.exitCode(), 1);
  const QString error = QString::fromUtf8(vidora.readAllStandardError());
  EXPECT_EQ(error.count(QLatin1Char('\n')), 1) << error.toStdString();
  EXPECT_TRUE(error.contains(QStringLiteral("vidora-cli"))) << error.toStdString();
}

TEST(VidoraBinary, TwoInstancesRunSideBySide) {
  test::TempDir home;
  test::TempDir scratch;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Both instances share the offscreen platform, one base folder from VIDORA_HOME and one TMPDIR.
  // VIDORA_EXIT_WHEN_IDLE is set so each run ends on its own, and leak detection is switched off
  // through ASAN_OPTIONS.
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  environment.insert(QStringLiteral("VIDORA_HOME"), QString::fromStdString(home.Path()));
  environment.insert(QStringLiteral("TMPDIR"), QString::fromStdString(scratch.Path()));
  environment.insert(QStringLiteral("VIDORA_EXIT_WHEN_IDLE"), QStringLiteral("1"));
  environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
  QProcess first;
  QProcess second;
  // Both processes are started before either is waited on, so they run at the same time.
  for (QProcess* vidora : {&first, &second}) {
    vidora->setProcessEnvironment(environment);
    vidora->start(QStringLiteral(VIDORA_PROGRAM), {});
  }
  for (QProcess* vidora : {&first, &second}) {
    ASSERT_TRUE(vidora->waitForFinished(60000));
    EXPECT_EQ(vidora->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(vidora->exitCode(), 0) << vidora->readAllStandardError().toStdString();
    EXPECT_TRUE(vidora->readAllStandardOutput().contains("window shown"));
  }
  // guest.dat in the shared base folder shows that the profile was written.
  EXPECT_TRUE(std::filesystem::exists(home.File("Profiles/guest.dat")));
}

}  // namespace
}  // namespace vidora

VIDORA_QT_TEST_MAIN()
