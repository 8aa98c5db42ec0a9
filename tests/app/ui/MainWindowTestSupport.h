// Helpers of the main-window tests: the program started on a fresh base
// folder (VIDORA_HOME-style: the shipped files come from the build's data
// folder, everything written goes into a temporary folder), and parts that
// record what the window asks of them: a preview player, the settings
// dialog, the output-format dialog (over the real icon lists) and the edit
// window.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QUrl>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "CatalogueIcons.h"
#include "MainWindow.h"
#include "OutputFormatList.h"
#include "TempDir.h"
#include "UiTestSupport.h"
#include "UserProfile.h"
#include "VidoraProgram.h"

namespace vidora::test {

// What the fake parts saw and how they answer.
struct TPartsProbe {
  // Player.
  std::vector<std::string> PlayerCalls;  // "open <file>", "stop", "toggle", "pause", "seek <flags> <pos>", ...
  std::string PlayerFile;
  bool PlayerPaused = true;
  bool PlayerStopped = true;
  bool PlayerLoads = true;        // LoadLibraries' answer
  bool PlayerThrowsOnLoad = false;
  bool PlayerMuted = false;
  int PlayerVolume = -1;
  IPreviewPlayer* Player = nullptr;
  // Settings dialog.
  bool SettingsAnswer = true;
  int AfterBatchChoice = 1;
  int SettingsShown = 0;
  int SettingsShownChoice = -1;  // the after-batch choice the window showed it with
  bool SettingsThrows = false;
  // Output-format dialog.
  bool OptionAnswer = true;
  int32_t OptionClassId = -1;
  std::string OptionFormatName;
  std::vector<std::pair<int32_t, std::string>> OptionShown;
  bool OptionThrows = false;
  // Edit window.
  std::vector<int32_t> EditedTasks;
  bool EditAnswer = true;
  // Addresses the window opened.
  std::vector<QUrl> OpenedUrls;
};

class TFakePlayer final : public IPreviewPlayer {
 public:
  TFakePlayer(TPartsProbe& probe, QWidget* parent) : probe_(probe), view_(new QLabel(parent)) {
    view_->setObjectName(QStringLiteral("FakePlayerView"));
    view_->setAlignment(Qt::AlignCenter);
    probe_.Player = this;
  }
  ~TFakePlayer() override { probe_.Player = nullptr; }

  QWidget* View() override { return view_; }
  bool LoadLibraries(const std::string&) override {
    if (probe_.PlayerThrowsOnLoad) throw std::runtime_error("player");
    return probe_.PlayerLoads;
  }
  bool Open(const std::string& fileName) override {
    probe_.PlayerCalls.push_back("open " + fileName);
    probe_.PlayerFile = fileName;
    probe_.PlayerPaused = true;
    probe_.PlayerStopped = false;
    // A picture of the "first frame", so screenshots show a preview.
    QImage picture(view_->size().expandedTo(QSize(64, 48)), QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.fillRect(picture.rect(), QColor(0x30, 0x60, 0x90));
    painter.setPen(Qt::white);
    painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("预览 ") + QString::fromStdString(fileName).section('/', -1));
    painter.end();
    view_->setPixmap(QPixmap::fromImage(picture));
    return true;
  }
  void Stop(bool wait) override {
    probe_.PlayerCalls.push_back(wait ? "stop wait" : "stop");
    probe_.PlayerStopped = true;
  }
  void TogglePause() override {
    probe_.PlayerCalls.push_back("toggle");
    probe_.PlayerPaused = !probe_.PlayerPaused;
  }
  void Pause() override {
    probe_.PlayerCalls.push_back("pause");
    probe_.PlayerPaused = true;
  }
  void Seek(uint8_t flags, bool wait, int64_t position) override {
    probe_.PlayerCalls.push_back("seek " + std::to_string(flags) + (wait ? " wait " : " ") +
                                 std::to_string(position));
  }
  bool IsPausedOrClosed() const override { return probe_.PlayerPaused || probe_.PlayerStopped; }
  bool IsStopped() const override { return probe_.PlayerStopped; }
  std::string FileName() const override { return probe_.PlayerFile; }
  std::string LastErrMsg() const override { return "fake player error"; }
  void SetMute(bool mute) override { probe_.PlayerMuted = mute; }
  void SetAudioVolume(int volume) override { probe_.PlayerVolume = volume; }
  QImage CurrentFrame() override {
    QImage frame(320, 240, QImage::Format_RGB888);
    frame.fill(Qt::darkGreen);
    return frame;
  }

 private:
  TPartsProbe& probe_;
  QLabel* view_;
};

class TFakeSettingsDialog final : public ISettingsDialog {
 public:
  explicit TFakeSettingsDialog(TPartsProbe& probe) : probe_(probe) {}
  void Initialise(TUserProfile&) override {
    if (probe_.SettingsThrows) throw std::runtime_error("settings");
  }
  bool Execute(int afterBatchChoice) override {
    ++probe_.SettingsShown;
    probe_.SettingsShownChoice = afterBatchChoice;
    return probe_.SettingsAnswer;
  }
  int AfterBatchChoice() const override { return probe_.AfterBatchChoice; }

 private:
  TPartsProbe& probe_;
};

class TFakeOutputFormatDialog final : public IOutputFormatDialog {
 public:
  explicit TFakeOutputFormatDialog(TPartsProbe& probe) : probe_(probe) {}
  void LoadCatalogueIcons(TOutputFormatList& catalogue, const TCompressRes& package) override {
    LoadClassIcons(catalogue, package, classIcons_);
    LoadFormatIcons(catalogue, package, formatIcons_);
  }
  const QList<QImage>& ClassIcons() const override { return classIcons_; }
  const QList<QImage>& FormatIcons() const override { return formatIcons_; }
  void Initialise(TOutputFormatList&) override {
    if (probe_.OptionThrows) throw std::runtime_error("option dialog");
  }
  bool Execute(int32_t classId, const std::string& formatName) override {
    probe_.OptionShown.emplace_back(classId, formatName);
    return probe_.OptionAnswer;
  }
  int32_t SelectedClassId() const override { return probe_.OptionClassId; }
  std::string SelectedFormatName() const override { return probe_.OptionFormatName; }

 private:
  TPartsProbe& probe_;
  QList<QImage> classIcons_;
  QList<QImage> formatIcons_;
};

inline TMainWindowParts FakeParts(TPartsProbe& probe) {
  TMainWindowParts parts;
  parts.MakeOutputFormatDialog = [&probe](QWidget*) { return std::make_unique<TFakeOutputFormatDialog>(probe); };
  parts.MakeSettingsDialog = [&probe](QWidget*) { return std::make_unique<TFakeSettingsDialog>(probe); };
  parts.MakePreviewPlayer = [&probe](QWidget* parent) { return std::make_unique<TFakePlayer>(probe, parent); };
  parts.EditTask = [&probe](const TEditRequest& request, TTaskRecord& task) {
    probe.EditedTasks.push_back(task.TaskId);
    EXPECT_NE(request.Engine, nullptr);
    EXPECT_NE(request.Catalogue, nullptr);
    EXPECT_NE(request.Profile, nullptr);
    EXPECT_NE(request.OutputFormatDialog, nullptr);
    return probe.EditAnswer;
  };
  return parts;
}

// A fresh base folder over the build's shipped files.
struct TFreshHome {
  TempDir Home;
  std::string ProgramFolder = VIDORA_DATA_DIR;

  // With the DVD plug-in in the base folder's Lib.
  TMainWindowSetup Setup(TPartsProbe& probe, bool withDvd = true) {
    // A second program of the same test keeps the copy: rewriting a library
    // that an earlier program of this process still maps would change its code.
    if (withDvd && !std::filesystem::exists(Home.File("Lib/libdvddec.so"))) {
      std::filesystem::create_directories(Home.File("Lib"));
      std::filesystem::copy_file(std::string(VIDORA_DVDDEC_DIR) + "/libdvddec.so", Home.File("Lib/libdvddec.so"));
    }
    TMainWindowSetup setup;
    setup.Folders = ChooseProgramFolders(ProgramFolder, {Home.Path(), "", ""});
    // The shipped data folder holds no plug-in: this home's Lib stands in for
    // the program's.
    setup.Folders.PluginFolder = Home.File("Lib") + "/";
    SeedCatalogue(setup.Folders);
    setup.DocumentsFolder = Home.File("Documents");
    std::filesystem::create_directories(setup.DocumentsFolder);
    setup.Parts = FakeParts(probe);
    setup.OpenUrl = [&probe](const QUrl& url) {
      probe.OpenedUrls.push_back(url);
      return true;
    };
    return setup;
  }
};

// Answers the next message box with `button`, keeping its text.
inline std::unique_ptr<TModalAnswer> AnswerMessage(QString& text, QMessageBox::StandardButton button,
                                                   QString* title = nullptr) {
  return AnswerNextModal<QMessageBox>([&text, button, title](QMessageBox& box) {
    text = box.text();
    if (title) *title = box.windowTitle();
    box.button(button)->click();
  });
}

}  // namespace vidora::test
