/*
 * Shares task snapshots and preview pictures between the main thread and the conversion threads.
 * SetTasks builds a new map and swaps the pointer under tasksLock_; Handle takes the current
 * pointer once per frame and reads the map without a lock. Preview pictures pass through preview_
 * under previewLock_, throttled by previewWaiting_ and lastPreviewNs_. PreviewDue decides whether
 * a preview is wanted, OfferPreview fills the slot and signals, and TakePreview empties it.
 */
#include "BatchVideoHook.h"

#include <QPainter>

#include "PictureFit.h"
#include "WatermarkPainter.h"

namespace vidora {

TBatchVideoHook::TBatchVideoHook(QSize previewSize, std::function<void()> previewReady)
    : previewSize_(previewSize), previewReady_(std::move(previewReady)), tasks_(std::make_shared<TTaskMap>()) {}

void TBatchVideoHook::SetTasks(const std::vector<TBatchHookTask>& tasks) {
  auto map = std::make_shared<TTaskMap>();
  for (const TBatchHookTask& task : tasks) {
    // Keyed by EngineIndex; a later task with the same index replaces the earlier one.
    TBatchHookTask& copy = (*map)[task.EngineIndex] = task;
    // A deep copy: the conversion threads read it while the main thread's
    // picture may be replaced.
    copy.Picture = task.Picture.copy();
  }
  const std::lock_guard lock(tasksLock_);
  // An older snapshot stays alive for as long as a conversion thread still holds it.
  tasks_ = std::move(map);
}

std::shared_ptr<const TBatchVideoHook::TTaskMap> TBatchVideoHook::Tasks() const {
  const std::lock_guard lock(tasksLock_);
  return tasks_;
}

std::optional<QImage> TBatchVideoHook::TakePreview() {
  std::optional<QImage> picture;
  {
    const std::lock_guard lock(previewLock_);
    if (!previewWaiting_) return std::nullopt;
    picture = std::move(preview_);
    preview_ = QImage();
  }
  // Cleared only after the picture is taken out, which lets PreviewDue offer the next one.
  previewWaiting_ = false;
  return picture;
}

bool TBatchVideoHook::PreviewDue(int32_t taskId) {
  if (!previewOn_ || previewTask_ != taskId || previewWaiting_) return false;
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  // Example: with the last picture at 1.000 s and now at 1.030 s, 30 ms is under PreviewInterval,
  // so no preview is due yet.
  return now - lastPreviewNs_ >= std::chrono::nanoseconds(PreviewInterval).count();
}

void TBatchVideoHook::OfferPreview(const QImage& frame) {
  QImage picture(previewSize_, QImage::Format_RGB32);
  // The black fill becomes the bars around the fitted rectangle when the frame's shape differs
  // from the preview's.
  picture.fill(Qt::black);
  const TFitRect fit = FitPicture(frame.width(), frame.height(), picture.width(), picture.height());
  {
    QPainter painter(&picture);
    painter.drawImage(QRect(fit.x, fit.y, fit.width, fit.height), frame);
  }
  lastPreviewNs_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count();
  {
    const std::lock_guard lock(previewLock_);
    preview_ = std::move(picture);
    previewWaiting_ = true;
  }
  // Called after the lock is released.
  if (previewReady_) previewReady_();
}

void TBatchVideoHook::Handle(THookInfo& info, THookPicture& picture) {
  info.Update = false;
  info.StopHook = false;
  const std::shared_ptr<const TTaskMap> tasks = Tasks();
  const auto found = tasks->find(info.TaskIndex);
  // Frames of tasks missing from the snapshot pass through untouched.
  if (found == tasks->end()) return;
  const TBatchHookTask& task = found->second;
  const QImage* mark = task.Picture.isNull() ? nullptr : &task.Picture;
  const bool preview = PreviewDue(task.Record.TaskId);
  const bool watermarks = HasWatermarks(task.Record, mark);
  if (!preview && !watermarks) return;
  // Edit converts the frame and writes the drawing back; Read only lends it.
  TBitmapView* view = watermarks ? picture.Edit() : const_cast<TBitmapView*>(picture.Read());
  if (!view) return;
  QImage frame = WrapBitmapView(*view);
  if (frame.isNull()) return;
  // The preview is taken before any watermark is drawn, so it shows the frame without marks.
  if (preview) OfferPreview(frame);
  if (watermarks) info.Update = DrawWatermarks(task.Record, mark, frame);
}

}  // namespace vidora
