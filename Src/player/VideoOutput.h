// The video output of the player: what a host implements to show pictures.
//
// The player never draws into a window.  For every picture that is due (and
// for the audio waveform of files without video) it converts the picture on
// its own display thread to the size of the host's panel, in the panel's
// pixel format, with black bars where the picture's aspect leaves room, and
// hands it to Present.  The host copies what it needs and paints it on its own
// (GUI) thread.  This works the same with any window system, or with none.
//
// App-facing: no media-library type appears here.
#pragma once

#include <cstdint>

namespace vidora {

// One fitted picture, valid only during the Present call.
struct TVideoImage {
  int Width = 0;
  int Height = 0;
  // 24: bytes B, G, R per pixel.  32: bytes B, G, R, 255 per pixel (a
  // QImage::Format_RGB32 row on little-endian machines).
  int BitsPerPixel = 32;
  int Stride = 0;                // bytes from one row to the next, top row first
  const uint8_t* Bits = nullptr;
  // Microseconds from the file start of the picture shown; -1 for the audio
  // waveform.
  int64_t Time = -1;
};

class TVideoOutput {
 public:
  virtual ~TVideoOutput() = default;

  // The pixel format the host paints fastest: 24 or 32.  Asked once by Open.
  virtual int BitsPerPixel() const { return 32; }
  // The panel's client size in pixels.  Asked by Open, on Open's thread, when
  // the host left the player's screen size at 0; later size changes reach the
  // player through TFFPlayer::Resize.
  virtual void ClientSize(int& width, int& height) const = 0;
  // A picture to show.  Called on the player's display thread, one call at a
  // time, under the player's lock (which the owner thread takes to pause), so
  // it must not wait for the owner thread; image.Bits is valid only until the
  // call returns.
  virtual void Present(const TVideoImage& image) = 0;
};

}  // namespace vidora
