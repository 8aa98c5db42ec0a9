// GIF pictures for snapshots.  Qt reads GIF but does not write it, so the
// snapshot kind "image/gif" is written here: one image, a fixed palette of
// 6 x 7 x 6 levels of red, green and blue (252 colours) with Floyd-Steinberg
// error diffusion, LZW-coded as GIF89a requires.
//
// Pure functions; any thread.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace vidora {

// The whole GIF file of `picture` (alpha ignored); empty for a null picture
// or one larger than GIF's 65535 x 65535.
QByteArray GifFileImage(const QImage& picture);

// Writes GifFileImage(picture) to fileName; false when there is nothing to
// write or the file cannot be written.
bool WriteGifFile(const QImage& picture, const QString& fileName);

}  // namespace vidora
