// Tfrm_main's preview panel: the player plays the selected task's input
// inside pnl_Preview; img_Preview covers it with IdleFrame or the pictures of
// a conversion.  Opening is guarded: while one opening runs (the player keeps
// the window's events running as it waits), Tmr_Play retries instead of
// opening a second time.
#include <QAction>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>

#include <exception>

#include "MainWindow.h"
#include "TaskManager.h"
#include "TaskListView.h"
#include "UserProfile.h"

namespace vidora {
namespace {

// True while a preview file is being opened.
bool gOpeningPreview = false;

// Sets gOpeningPreview for exactly the guard's lifetime, so every early return and any exception
// leave the flag cleared again; copying is deleted because a copy's destructor would clear the
// flag while the first guard still lives.
class TOpeningGuard {
 public:
  TOpeningGuard() { gOpeningPreview = true; }
  ~TOpeningGuard() { gOpeningPreview = false; }
  TOpeningGuard(const TOpeningGuard&) = delete;
  TOpeningGuard& operator=(const TOpeningGuard&) = delete;
};

// The file the preview plays is the task's original source when it has one, otherwise its source
// file; e.g. OriginalSource "" and SourceFile "a.mp4" give "a.mp4".
std::string PreviewFileOf(const TTaskRecord& task) {
  const std::string original = GetText(task.OriginalSource);
  return original.empty() ? GetText(task.SourceFile) : original;
}

// The snapshot kinds' writer formats, by the profile's image kind.
const char* const kSnapshotFormats[] = {"BMP", "JPEG", "GIF", "TIFF", "PNG"};

}  // namespace

// Only plain tasks are previewed, and a call made while another opening is still waiting inside
// the player returns at once; Tmr_playTimer retries it later.
void Tfrm_main::OpenPreview() {
  if (!currentTask_ || currentTask_->TaskKind != TaskKind::Plain || gOpeningPreview) return;
  // The guard stays up through the error box's exec() as well, so Tmr_playTimer keeps deferring
  // while the message is shown.
  TOpeningGuard guard;
  const TTaskRecord task = *currentTask_;  // the task may go while the player waits
  previewDuration_ = task.Duration;
  if (!player_ || !tasks_ || !tasks_->IsIdle()) return;
  const std::string file = PreviewFileOf(task);
  // The same file already loaded and not stopped is left alone, so reselecting a task does not
  // restart its playback.
  if (player_->FileName() == file && !player_->IsStopped()) return;
  if (!QFileInfo::exists(QString::fromStdString(file))) return;
  try {
    // The player's view is put in front before opening, so its first picture replaces whatever
    // img_Preview was showing.
    if (QWidget* view = player_->View()) pnl_Preview->setCurrentWidget(view);
    // Stop(true) waits for the previous file to close before the new one is opened.
    player_->Stop(true);
    if (player_->Open(file)) {
      const QFontMetrics metrics(lbl_PreviewCaption->font());
      // The caption is fitted to the control panel's width less 5 pixels, measured with the
      // caption label's own font.
      const std::string caption = ShortenPreviewCaption(
          QFileInfo(QString::fromStdString(file)).fileName().toStdString(), pnl_Preview_Control->width() - 5,
          [&metrics](std::string_view text) {
            return metrics.horizontalAdvance(QString::fromUtf8(text.data(), qsizetype(text.size())));
          });
      SetPreviewCaption(QString::fromStdString(caption));
      // A newly opened file sits paused on its first picture, so the track goes back to its
      // minimum.
      SetPreviewTrack(stb_PreviewDuration->minimum());
    } else {
      // A failed open shows the idle picture; the error box appears only for tasks with an
      // original source, and this path returns without starting Tmr_Play.
      ShowIdleFrame();
      const std::string original = GetText(task.OriginalSource);
      if (!original.empty()) {
        const std::string text = PreviewErrorText(player_->LastErrMsg(), GetText(task.SourceFile), original);
        QMessageBox box(QMessageBox::Critical, QStringLiteral("错误"), QString::fromStdString(text),
                        QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("msg_PreviewError"));
        box.exec();
      }
      return;
    }
  } catch (const std::exception&) {
    // A throwing player is stopped without waiting, and control falls through to start Tmr_Play,
    // which then tries the selected task again.
    if (player_) player_->Stop(false);
  }
  Tmr_Play->start();
}

// Tmr_Play fires once per start: it stops itself, waits another 300 ms while an opening is in
// progress, and otherwise reopens the first selected task when the player holds a different file
// or is stopped.
void Tfrm_main::Tmr_playTimer() {
  Tmr_Play->stop();
  if (gOpeningPreview) {
    Tmr_Play->start(300);
    return;
  }
  // Setting the interval here makes OpenPreview's argument-less start() use 300 ms from now on.
  Tmr_Play->setInterval(300);
  if (!player_ || !tasks_ || !tasks_->IsIdle()) return;
  TTaskRecord* task = FirstSelectedTask();
  if (!task) return;
  if (player_->FileName() != PreviewFileOf(*task) || player_->IsStopped()) {
    currentTask_ = task;
    OpenPreview();
  }
}

void Tfrm_main::ShowIdleFrame() {
  if (idleFrame_.isNull()) return;
  ShowPreviewPicture(idleFrame_);
}

// The picture is stretched to the label's size; expandedTo(1, 1) keeps the target at least one
// pixel while the label has no size yet, and the unscaled picture is kept in a property for
// PreviewPicture.
void Tfrm_main::ShowPreviewPicture(const QImage& picture) {
  img_Preview->setPixmap(QPixmap::fromImage(picture.scaled(
      img_Preview->size().expandedTo(QSize(1, 1)), Qt::IgnoreAspectRatio, Qt::FastTransformation)));
  img_Preview->setProperty("previewPicture", picture);
  pnl_Preview->setCurrentWidget(img_Preview);
}

QImage Tfrm_main::PreviewPicture() const {
  return img_Preview->property("previewPicture").value<QImage>();
}

void Tfrm_main::SetPreviewCaption(const QString& text) { lbl_PreviewCaption->setText(text); }

// Signals are blocked so that moving the track from code does not run the track's change handlers.
void Tfrm_main::SetPreviewTrack(int value) {
  const QSignalBlocker blocker(stb_PreviewDuration);
  stb_PreviewDuration->setValue(value);
}

// The skin element property records the button's state; any element other than SkinPlay shows "||"
// and the name "暂停".
void Tfrm_main::SetPlaySkin(const char* element) {
  btn_PlayPreview->setProperty(SkinElementProperty, element);
  const bool play = QByteArray(element) == SkinPlay;
  btn_PlayPreview->setText(play ? QStringLiteral(">") : QStringLiteral("||"));
  btn_PlayPreview->setAccessibleName(play ? QStringLiteral("播放") : QStringLiteral("暂停"));
}

// Position events are ignored during a drag and while paused or closed, so the track does not jump
// under the user's thumb.
void Tfrm_main::PlayerPosition(int64_t position) {
  if (scrubbing_ || !player_ || player_->IsPausedOrClosed()) return;
  SetPreviewTrack(TrackPositionOfTime(position, previewDuration_));
}

void Tfrm_main::StopPlayerQuietly(bool wait) {
  if (!player_) return;
  try {
    player_->Stop(wait);
  } catch (const std::exception&) {
  }
}

// The next skin is chosen from the skin shown now, and the player is toggled alongside it.
void Tfrm_main::act_PlayPreviewExecute() {
  btn_PauseRenderVideo->setText(QStringLiteral("||"));
  const bool showsPlay = btn_PlayPreview->property(SkinElementProperty).toByteArray() == SkinPlay;
  SetPlaySkin(showsPlay ? SkinPause : SkinPlay);
  ApplyPreviewMask(PreviewMaskPlaying);
  if (player_) player_->TogglePause();
}

void Tfrm_main::act_PausePreviewExecute() {}

// Stopping keeps the file open: the player is paused and seeks back to the start, waiting for the
// seek, and the track returns to 0.
void Tfrm_main::act_StopPreviewExecute() {
  SetPlaySkin(SkinPlay);
  ApplyPreviewMask(PreviewMaskOpened);
  if (player_) {
    player_->Pause();
    player_->Seek(PreviewSeekFlags, true, 0);
  }
  SetPreviewTrack(0);
}

// A press starts scrubbing; from then on PlayerPosition leaves the track alone, and the value
// follows the pressed x position.
void Tfrm_main::stb_PreviewDurationMouseDown(int x) {
  scrubbing_ = true;
  SetPreviewTrack(ScrubValue(x, stb_PreviewDuration->ThumbHalfWidth(), stb_PreviewDuration->TrackWidth(),
                             stb_PreviewDuration->minimum(), stb_PreviewDuration->maximum()));
}

// The seek happens only on release, at the time ScrubSeekPosition derives from the track's value
// against its maximum over previewDuration_.
void Tfrm_main::stb_PreviewDurationMouseUp() {
  if (player_)
    player_->Seek(PreviewSeekFlags, true,
                  ScrubSeekPosition(previewDuration_, stb_PreviewDuration->value(),
                                    stb_PreviewDuration->maximum()));
  scrubbing_ = false;
}

// The property holds the current state: when it reads SkinMuteOff, this press mutes the player and
// the button switches to SkinMuteOn, and the other way round.
void Tfrm_main::act_togglemuteExecute() {
  const bool muteOff = btn_Mute->property(SkinElementProperty).toByteArray() == SkinMuteOff;
  if (player_) player_->SetMute(muteOff);
  btn_Mute->setProperty(SkinElementProperty, muteOff ? SkinMuteOn : SkinMuteOff);
  btn_Mute->setIcon(style()->standardIcon(muteOff ? QStyle::SP_MediaVolumeMuted : QStyle::SP_MediaVolume));
  btn_Mute->setAccessibleName(muteOff ? QStringLiteral("取消静音") : QStringLiteral("静音"));
}

// The slider's value goes to the player unchanged; the player's volume runs from 0 to 128.
void Tfrm_main::bsSkinTrackBar1Change(int value) {
  if (player_) player_->SetAudioVolume(value);
}

// Nothing is saved without a path from the profile, a frame on screen or a kind inside the table;
// without a SaveSnapshot part, Qt writes the file, e.g. kind 4 with format "PNG".
void Tfrm_main::act_TakeVideoShotExecute() {
  if (!player_ || !profile_) return;
  const std::string path = profile_->NextSnapshotPath(player_->FileName());
  if (path.empty()) return;
  const QImage frame = player_->CurrentFrame();
  const uint8_t kind = profile_->SnapshotKind();
  if (frame.isNull() || kind >= std::size(kSnapshotFormats)) return;
  if (setup_.Parts.SaveSnapshot)
    setup_.Parts.SaveSnapshot(frame, kind, QString::fromStdString(path));
  else
    frame.save(QString::fromStdString(path), kSnapshotFormats[kind]);
}

// An empty snapshot folder from the profile opens nothing.
void Tfrm_main::act_OpenVideoShotFolderExecute() {
  if (!profile_) return;
  const std::string folder = profile_->SnapshotFolder();
  if (!folder.empty()) OpenFolder(folder);
}

}  // namespace vidora
