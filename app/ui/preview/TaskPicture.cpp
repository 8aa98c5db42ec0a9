/*
 * Builds a task's watermark from its record. The file, key colour and alpha go to
 * LoadWatermarkPicture, and a null picture gives a null pointer.
 */
#include "TaskPicture.h"

#include <QString>

#include "CommonHelpers.h"

namespace vidora {

std::unique_ptr<TTaskPicture> LoadTaskWatermark(const TTaskRecord& task) {
  QImage image = LoadWatermarkPicture(QString::fromStdString(GetText(task.PictureMarkFile)),
                                      task.PictureMarkKeyColor, task.PictureMarkAlpha);
  if (image.isNull()) return nullptr;
  return std::make_unique<TTaskWatermark>(std::move(image));
}

}  // namespace vidora
