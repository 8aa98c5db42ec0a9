// The pictures of a VobSub subtitle (.idx/.sub pair), read once with the
// library's VobSub demuxer and DVD subtitle decoder and kept as RGBA images
// with their show times, so that the picture filter can overlay the one due
// at any time without reading the files again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vidora {

// One subtitle picture: native-endian 0xAARRGGBB pixels placed at (X, Y) on
// the subtitle's canvas.
struct TSubPicture {
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;
  std::vector<uint32_t> Pixels;  // Width * Height
};

// The pictures shown together from Start to End (microseconds from the
// start of the video; End is exclusive).
struct TSubEvent {
  int64_t Start = 0;
  int64_t End = 0;
  std::vector<TSubPicture> Pictures;
};

class TVobSubTrack {
 public:
  // Reads the pair named by its index file.  False with a message naming the
  // file when it cannot be opened or holds no subtitle stream; pictures that
  // fail to decode are skipped.  Needs avformat, avcodec and avutil loaded.
  bool Load(const std::string& indexFile, std::string& errorText);

  // The canvas the pictures are placed on (the index's "size:").
  int CanvasWidth() const { return canvasWidth_; }
  int CanvasHeight() const { return canvasHeight_; }
  const std::vector<TSubEvent>& Events() const { return events_; }
  // The index of the event shown at `time`, or -1.
  int EventAt(int64_t time) const;

 private:
  int canvasWidth_ = 0;
  int canvasHeight_ = 0;
  std::vector<TSubEvent> events_;
};

}  // namespace vidora
