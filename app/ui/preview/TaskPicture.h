// The watermark picture a task keeps (its PictureMarkImage): the picture of
// PictureMarkFile with the key colour made transparent and every other pixel
// given the task's alpha (LoadWatermarkPicture and MakeTransparent,
// GuiHelpers.h).  The task manager asks for it when it restores a task from
// the profile (TTaskManager::SetPictureLoader); the edit window gives a task
// a new one after OK.
#pragma once

#include <QImage>

#include <cstdint>
#include <memory>

#include "GuiHelpers.h"
#include "TaskManager.h"

namespace vidora {

class TTaskWatermark : public TTaskPicture {
 public:
  explicit TTaskWatermark(QImage image) : image_(std::move(image)) {}
  const QImage& Image() const { return image_; }

 private:
  QImage image_;
};

// The task's watermark; null when its PictureMarkFile cannot be read as a
// picture (or is too large, MaxWatermarkSide).
std::unique_ptr<TTaskPicture> LoadTaskWatermark(const TTaskRecord& task);

}  // namespace vidora
