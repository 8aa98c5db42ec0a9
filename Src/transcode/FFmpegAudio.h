// The audio path of a conversion (the TTranscode members defined in
// FFmpegAudio.cpp: WriteAudio with libswresample, the sample FIFO, encoding,
// draining) and the volume rule.
#pragma once

extern "C" {
struct AVFrame;
}

namespace vidora {

// Scales every sample of a decoded block by volume / 256 (256 = unchanged),
// whatever its sample format: integers as (s x volume + 128) >> 8 clipped to
// the format's range (unsigned 8-bit around its centre 128), floating point
// as s x volume / 256.  The frame must be writable.
void ApplyVolume(AVFrame* frame, int volume);

}  // namespace vidora
