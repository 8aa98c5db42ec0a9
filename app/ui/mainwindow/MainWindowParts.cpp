// The program's parts of the main window (MainWindowParts.h).  Each factory
// below is the one place where its window or component enters the program.
#include "MainWindowParts.h"

#include <QCoreApplication>

#include "DefaultSetDialog.h"
#include "MediaPlayer.h"
#include "OutputFormatDialog.h"
#include "PreviewPanel.h"
#include "RenderVideo.h"
#include "VideoEditWindow.h"
#include "VideoPropertyDialog.h"

namespace vidora {
namespace {

// "输出格式设置": Tfrm_option, whose panel owns the catalogue's icon lists.
class TOutputFormatDialogPart final : public IOutputFormatDialog {
 public:
  explicit TOutputFormatDialogPart(QWidget* parent) : dialog_(std::make_unique<Tfrm_option>(parent)) {}

  void LoadCatalogueIcons(TOutputFormatList& catalogue, const TCompressRes& package) override {
    dialog_->Panel().LoadCatalogueIcons(catalogue, package);
  }
  const QList<QImage>& ClassIcons() const override { return dialog_->Panel().ClassIcons(); }
  const QList<QImage>& FormatIcons() const override { return dialog_->Panel().FormatIcons(); }
  void Initialise(TOutputFormatList& catalogue) override { dialog_->Initialise(catalogue); }
  bool Execute(int32_t classId, const std::string& formatName) override {
    dialog_->SelectTaskFormat(classId, formatName);
    return dialog_->exec() == QDialog::Accepted;
  }
  int32_t SelectedClassId() const override {
    const TFormatRow* row = dialog_->Panel().Model().Classes().SelectedRow();
    return row ? row->Record.ClassId : -1;
  }
  std::string SelectedFormatName() const override {
    const TFormatRow* row = dialog_->Panel().SelectedFormat();
    return row ? row->Name() : std::string();
  }

 private:
  std::unique_ptr<Tfrm_option> dialog_;
};

// "系统选项": Tfrm_DefaultSet.
class TSettingsDialogPart final : public ISettingsDialog {
 public:
  explicit TSettingsDialogPart(QWidget* parent) : dialog_(std::make_unique<Tfrm_DefaultSet>(parent)) {}

  void Initialise(TUserProfile& profile) override { dialog_->Initialise(profile); }
  bool Execute(int afterBatchChoice) override {
    dialog_->ShowProfileValues(afterBatchChoice);
    return dialog_->exec() == QDialog::Accepted;
  }
  int AfterBatchChoice() const override { return dialog_->AfterBatchChoice(); }

 private:
  std::unique_ptr<Tfrm_DefaultSet> dialog_;
};

// The player showing its pictures in a preview panel.  The player's events
// arrive on the main thread; while it waits there (opening, stopping,
// seeking) the window's events keep running.
class TPlayerPart final : public IPreviewPlayer {
 public:
  explicit TPlayerPart(QWidget* parent) : panel_(new TPreviewPanel(parent)) {
    panel_->setObjectName(QStringLiteral("pnl_PlayerView"));
    panel_->OnResized = [this](int width, int height) { player_.Resize(width, height); };
    player_.OnPosition = [this](int64_t position) {
      if (OnPosition) OnPosition(position);
    };
    player_.OnState = [this](TPlayerState state) {
      if (state == TPlayerState::End && OnEnd) OnEnd();
    };
    player_.OnPumpMessages = [] { QCoreApplication::processEvents(); };
  }
  ~TPlayerPart() override {
    // No handler may run into the window once the part goes.
    player_.OnPosition = nullptr;
    player_.OnState = nullptr;
    player_.OnPumpMessages = nullptr;
    player_.Stop(true);
    panel_->OnResized = nullptr;
  }

  QWidget* View() override { return panel_; }
  bool LoadLibraries(const std::string& libraryFolder) override { return player_.LoadLibraries(libraryFolder); }
  bool Open(const std::string& fileName) override {
    panel_->Clear();
    return player_.Open(fileName, panel_, true);
  }
  void Stop(bool wait) override { player_.Stop(wait); }
  void TogglePause() override { player_.TogglePause(); }
  void Pause() override { player_.Pause(); }
  void Seek(uint8_t flags, bool wait, int64_t position) override { player_.Seek(flags, wait, position); }
  bool IsPausedOrClosed() const override { return player_.IsPausedOrClosed(); }
  bool IsStopped() const override { return player_.State() == TPlayerState::Stop; }
  std::string FileName() const override { return player_.FileName(); }
  std::string LastErrMsg() const override { return player_.LastErrMsg(); }
  void SetMute(bool mute) override { player_.SetMute(mute); }
  void SetAudioVolume(int volume) override { player_.SetAudioVolume(volume); }
  QImage CurrentFrame() override {
    const TPlayerPicture picture = player_.CurrentPicture();
    if (picture.Bits.empty()) return {};
    // The picture's rows are bytes B, G, R.
    return QImage(picture.Bits.data(), picture.Width, picture.Height, picture.RowBytes, QImage::Format_BGR888)
        .copy();
  }

 private:
  TPreviewPanel* panel_;  // owned by the window's preview area
  TMediaPlayer player_;
};

// The edit window on one task: the output-format dialog's icon lists and
// "设置", the profile's snapshot files, the entry's watermark picture.
bool EditInWindow(const TEditRequest& request, TTaskRecord& task) {
  TVideoEditContext context;
  context.engine = request.Engine;
  context.catalogue = request.Catalogue;
  if (IOutputFormatDialog* dialog = request.OutputFormatDialog) {
    context.classIcons = dialog->ClassIcons();
    context.formatIcons = dialog->FormatIcons();
    context.editFormat = [dialog](int32_t classId, const std::string& formatName) {
      return dialog->Execute(classId, formatName);
    };
  }
  if (request.Profile) UseProfile(context, *request.Profile);
  if (request.Entry) UseTaskEntry(context, *request.Entry);
  Tfrm_VideoEdit window(request.Parent);
  if (!window.Initialise(context, task) || window.exec() != QDialog::Accepted) return false;
  window.ApplyToTask();
  return true;
}

}  // namespace

TMainWindowParts ProgramParts() {
  TMainWindowParts parts;
  parts.MakeOutputFormatDialog = [](QWidget* parent) { return std::make_unique<TOutputFormatDialogPart>(parent); };
  parts.MakeSettingsDialog = [](QWidget* parent) { return std::make_unique<TSettingsDialogPart>(parent); };
  parts.MakePreviewPlayer = [](QWidget* parent) { return std::make_unique<TPlayerPart>(parent); };
  parts.ShowMediaInformation = [](QWidget* parent, const TTaskRecord& task) {
    Tfrm_VideoProperty dialog(parent);
    dialog.ShowTask(task);
    dialog.exec();
  };
  parts.EditTask = EditInWindow;
  parts.SaveSnapshot = SaveBitmapAs;
  return parts;
}

}  // namespace vidora
