// The progress report: the status line, the progress callback and the
// final statistics.
#include "FFmpegTranscode.h"

#include <algorithm>
#include <cmath>

#include "FFApi.h"
#include "FFLog.h"

namespace vidora {

int64_t TTranscode::OutputBytes() const {
  // Only the first output is measured.
  AVIOContext* pb = job_.outputs_.front().Muxer->Context->pb;
  if (!pb) return 0;
  // The size the library reports can lag behind what was written (muxers
  // that seek back keep their first flush as the size); the write position
  // does not.
  return std::max(ff::avio_size(pb), ff::avio_seek(pb, 0, SEEK_CUR));
}

void TTranscode::Report(bool last, int currentInput) {
  lastReport_ = Now();
  int64_t size = OutputBytes();
  std::string line;
  double reportTime = 1e10;
  const TOutputStream* firstVideo = nullptr;
  float quality = -1;
  int fps = 0;
  for (auto& ostPtr : outputStreams_) {
    const TOutputStream& ost = *ostPtr;
    // In join mode the streams of the segment being written speak for the output.
    if (job_.joinMode_ && ost.FileIndex != currentInput_) continue;
    bool copy = ost.Mux->Copy;
    float q = copy ? -1.0f : float(ost.LastQuality) / FF_QP2LAMBDA;
    if (ost.Mux->Type == AVMEDIA_TYPE_VIDEO) {
      if (firstVideo) {
        line += FormatText("q=%2.1f ", q);
      } else {
        firstVideo = &ost;
        // Until the first video stream has a frame, nothing is reported, not even when last is
        // true.
        if (ost.FrameNumber == 0) return;
        double t = double(lastReport_ - wallStart_) / AV_TIME_BASE;
        // The rate is frames over wall seconds, taken only after the first second. For example,
        // 250 frames in 10 s gives 25.
        fps = t > 1 ? int(double(ost.FrameNumber) / t + 0.5) : 0;
        quality = q;
        line += FormatText("frame=%5d fps=%3d q=%3.1f ", int(ost.FrameNumber), fps, q);
        if (last) line += "L";
        if (settings_.QpHist && !copy) {
          // Each bin is printed as one hex digit of log2(count + 1). For example, 15 hits print
          // "4".
          int qp = int(std::lrint(q));
          if (qp >= 0 && qp < 52) ++QpHistogram[qp];
          for (int j = 0; j < 32; ++j)
            line += FormatText("%X", int(std::lrint(std::log2(double(QpHistogram[j]) + 1))));
        }
        if (!copy && (ost.Encoder()->flags & AV_CODEC_FLAG_PSNR)) {
          const AVCodecContext* enc = ost.Encoder();
          double total = 0, sum = 0;
          line += "PSNR=";
          for (int j = 0; j < 3; ++j) {
            // The final report uses the totals over every frame. The chroma planes count a quarter
            // of the luma size, and each value is -10·log10(error/scale).
            double error = double(last ? ost.TotalError[j] : ost.LastError[j]);
            double scale = double(enc->width) * enc->height * 255.0 * 255.0;
            if (last) scale *= double(ost.FrameNumber);
            if (j) scale /= 4;
            total += error;
            sum += scale;
            line += FormatText("%c:%2.2f ", "YUV"[j], -10.0 * std::log10(error / scale));
          }
          line += FormatText("*:%2.2f ", -10.0 * std::log10(total / sum));
        }
      }
    }
    double position = Position(ost);
    if (position > 0 && position < reportTime) reportTime = position;
  }
  // The time is the smallest positive stream position, or 0 when there is none. It is floored at
  // 0.01 s so the bitrate never divides by zero.
  reportTime = std::max(reportTime == 1e10 ? 0.0 : reportTime, 0.01);
  // In kbit/s. For example, 1,000,000 bytes over 8 s gives 1000.
  double bitrate = double(size) * 8 / reportTime / 1000.0;
  if (job_.ProgressProc || settings_.Verbose > 0 || last) {
    line += FormatText("size=%8.0fkB time=%0.2f bitrate=%6.1fkbits/s", double(size) / 1024.0,
                       reportTime, bitrate);
    if (dupFrames_ || dropFrames_) line += FormatText(" dup=%d drop=%d", dupFrames_, dropFrames_);
    // With a progress callback, the line is logged only when dup or drop counts have changed, and
    // only once per change.
    if (dupDropChanged_ && settings_.Verbose >= 0 && job_.ProgressProc) {
      DefaultLogger().Log(&job_, llVerbose, line);
      dupDropChanged_ = false;
    }
    if (job_.ProgressProc)
      job_.ProgressProc(job_, currentInput, job_.totalDuration_, int64_t(reportTime * AV_TIME_BASE),
                        size, float(bitrate), quality, fps,
                        firstVideo ? int(firstVideo->FrameNumber) : 0);
    else if (settings_.Verbose >= 0)
      DefaultLogger().Log(&job_, llVerbose, line);
  }
  if (last && settings_.Verbose >= 0) {
    double sum = double(videoSize_ + audioSize_ + extraSize_);
    // Overhead is the container's share beyond the payload bytes, as a percentage of that payload.
    // It is 0 when nothing was counted.
    double overhead = sum > 0 ? (double(size) - sum) * 100.0 / sum : 0;
    DefaultLogger().LogFmt(&job_, llVerbose,
                           "video:%1.0fkB audio:%1.0fkB global headers:%1.0fkB muxing overhead %f%%\r\n",
                           double(videoSize_) / 1024, double(audioSize_) / 1024,
                           double(extraSize_) / 1024, overhead);
  }
}

}  // namespace vidora
