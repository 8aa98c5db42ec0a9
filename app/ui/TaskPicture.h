// The watermark picture a task keeps (its PictureMarkImage): the picture of
// PictureMarkFile with the key colour made transparent and every other pixel
// given the task's alpha.  The task manager asks for it when it restores a
// task from the profile (TTaskManager::SetPictureLoader).
#pragma once

#include <QImage>

#include <cstdint>
#include <memory>

#include "TaskManager.h"

namespace vidora {

class TTaskWatermark : public TTaskPicture {
 public:
  explicit TTaskWatermark(QImage image) : image_(std::move(image)) {}
  const QImage& Image() const { return image_; }

 private:
  QImage image_;
};

// Makes the picture 32-bit with alpha: pixels of the key colour (0x00BBGGRR,
// as the colour picker stores it) get alpha 0, all others `alpha` (0 ...
// 255; values outside are limited).  The key is compared as the colour it
// names, not as the raw number: a raw comparison of 0x00BBGGRR with the
// picture's 0x00RRGGBB would only ever match greys.
void MakeTransparent(QImage& image, int32_t keyColour, int32_t alpha);

// The task's watermark; null when its PictureMarkFile cannot be read as a
// picture.
std::unique_ptr<TTaskPicture> LoadTaskWatermark(const TTaskRecord& task);

}  // namespace vidora
