// The main window's video input hook: runs for every decoded frame of a
// converting task, on that task's conversion thread.  It shows the frame in
// the live preview when the task is the selected one (before any watermark
// is drawn), then draws the task's picture and text watermarks onto the
// frame, which the engine encodes after the hook returns.
//
// Threads: the window sets the batch's tasks (SetTasks) before it starts the
// engine and changes the previewed task and the preview switch at any time;
// the hook reads them on conversion threads (the engine calls hooks of
// parallel tasks one at a time under its video hook lock).  The tasks are an
// immutable snapshot taken on the main thread, so the hook never touches the
// task manager.  A preview picture is handed over through a one-picture slot:
// the hook fills it (fitted to the preview's size) only when the window has
// taken the previous one, and at most once per PreviewInterval, so a slow
// window never slows the conversion down.
#pragma once

#include <QImage>
#include <QSize>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "EncoderHost.h"
#include "TaskRecord.h"

namespace vidora {

// One task of the batch as the hook needs it.
struct TBatchHookTask {
  int32_t EngineIndex = -1;
  TTaskRecord Record{};  // a copy: watermark fields and TaskId
  QImage Picture;        // the picture watermark (key colour transparent); null: none
};

class TBatchVideoHook {
 public:
  // Shortest time between two preview pictures.
  static constexpr std::chrono::milliseconds PreviewInterval{40};

  // `previewReady` is called on a conversion thread when a new preview
  // picture waits in the slot; it must only post work to the main thread.
  TBatchVideoHook(QSize previewSize, std::function<void()> previewReady);

  // Main thread.
  void SetTasks(const std::vector<TBatchHookTask>& tasks);
  void SetPreviewTask(int32_t taskId) { previewTask_ = taskId; }
  void SetPreviewOn(bool on) { previewOn_ = on; }
  // The waiting preview picture, which frees the slot.
  std::optional<QImage> TakePreview();

  // Conversion thread: the handler of the engine's video input hook.
  void Handle(THookInfo& info, THookPicture& picture);

 private:
  using TTaskMap = std::map<int32_t, TBatchHookTask>;
  std::shared_ptr<const TTaskMap> Tasks() const;
  bool PreviewDue(int32_t taskId);
  void OfferPreview(const QImage& frame);

  const QSize previewSize_;
  const std::function<void()> previewReady_;
  mutable std::mutex tasksLock_;  // guards the pointer, not the map it names
  std::shared_ptr<const TTaskMap> tasks_;
  std::atomic<int32_t> previewTask_{-1};
  std::atomic<bool> previewOn_{false};
  std::atomic<bool> previewWaiting_{false};
  std::atomic<int64_t> lastPreviewNs_{0};
  std::mutex previewLock_;  // guards preview_
  QImage preview_;
};

}  // namespace vidora
