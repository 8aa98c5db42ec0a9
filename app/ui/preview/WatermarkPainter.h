// Drawing a task's watermarks onto its frames: the work of the main window's
// video input hook while a task converts.  The picture watermark is drawn at
// its own size with its alpha (the key colour already transparent,
// LoadWatermarkPicture); the text watermark in the task's font and colour,
// its top-left corner at the text position, with no background.
//
// Runs on a conversion thread: it reads the task and its picture, which the
// main thread does not change while the task converts, and paints only on
// the frame it is given.
#pragma once

#include <QImage>

#include "EncoderHost.h"
#include "TaskRecord.h"

namespace vidora {

// Frames are painted at 96 dots per inch, so a text of N points is
// N x 96 / 72 pixels high whatever the screen.
inline constexpr int WatermarkDotsPerMeter = 3780;

// True when the task has a watermark to draw (PictureMarkEnabled with a
// picture given, or TextMarkEnabled with a text).
bool HasWatermarks(const TTaskRecord& task, const QImage* picture);

// Draws the watermarks the task has switched on (PictureMarkEnabled with a
// picture given, TextMarkEnabled) onto `frame`; true when anything was
// drawn.
bool DrawWatermarks(const TTaskRecord& task, const QImage* picture, QImage& frame);

// The same on a hook's picture: asks for it only when something is to be
// drawn (a hook that draws nothing costs no colour conversion) and sets the
// hook's Update to whether anything was drawn.  A picture that cannot be
// converted throws as THookPicture::Edit does.
bool DrawWatermarks(const TTaskRecord& task, const QImage* picture, THookInfo& info,
                    THookPicture& frame);

// The hook picture's pixels as a QImage over the same memory (24-bit BGR,
// 32-bit BGRA or 8-bit grey); null for any other depth.
QImage WrapBitmapView(const TBitmapView& view);

}  // namespace vidora
