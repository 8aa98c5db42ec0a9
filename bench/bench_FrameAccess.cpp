// Frame access benchmark: what stepping through a 1080p clip in the edit
// window costs, at the engine's frame access (each step decodes or shows a
// kept picture, converts it to 24 bits and writes the bitmap file image the
// preview reads).
//
// Generates a 1920x1080 25 fps H.264 clip of 20 s with a key frame every 250
// frames (fine grain under moving content, x264 veryfast at 8 Mbit/s with
// B-frames, so that decoding costs what camera footage costs), then measures:
//   - decode: the decoder's own time per frame -- libavcodec alone decoding
//     the whole clip with the settings the decoder component uses -- and the
//     time to decode one group of pictures (seek to its key frame, decode
//     its 250 frames);
//   - forward: median of GetSiblingFrame(1) over runs of steps from random
//     places;  goal: at most 1.2x the decoder's time per frame;
//   - back: median of one GetSiblingFrame(0) from random places, and the
//     worst, which is the step that crosses into the group before;
//   - 20 back: 20 GetSiblingFrame(0) in a row after a jump to a random time;
//     goal: at most 2x the decode of one group of pictures;
//   - 20 back across a key frame: the same from 5 pictures after a key
//     frame, so that the group before is decoded once on the way;
//   - jump: GetDesireFrame to a random time;  goal: at most the decode of
//     one group of pictures;
//   - renderer: steps forward through the edit window's renderer, which also
//     reads each frame into a QImage.
//
// Every figure is given as CPU time of the process (all threads) and as wall
// time; the goals are judged on CPU time, which other work on the machine
// does not inflate.
//
// Usage: bench_FrameAccess [work folder]   (default: a temporary folder;
// a folder that already holds the clip reuses it)
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "ByteWriter.h"
#include "EngineSession.h"
#include "DecoderFixtures.h"
#include "FFLoad.h"
#include "FrameAccess.h"
#include "RenderVideo.h"
#include "TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int FrameRate = 25;
constexpr int64_t FrameDuration = 1000000 / FrameRate;  // microseconds
constexpr int Seconds = 20;
constexpr int FrameCount = FrameRate * Seconds;
constexpr int Gop = 250;

// Wall time and the process's CPU time (every thread) of one measured
// piece.  The machine may run other work meanwhile: wall times then carry
// its share, CPU times do not, so the goals are judged on CPU time.
struct TCost {
  double wall = 0;  // ms
  double cpu = 0;   // ms
};

double CpuMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

class TStopwatch {
 public:
  TStopwatch() : wall_(Clock::now()), cpu_(CpuMilliseconds()) {}
  TCost Cost() const {
    return {std::chrono::duration<double, std::milli>(Clock::now() - wall_).count(),
            CpuMilliseconds() - cpu_};
  }

 private:
  Clock::time_point wall_;
  double cpu_;
};

struct TSamples {
  std::vector<double> wall, cpu;
  void Add(TCost cost, double divisor = 1) {
    wall.push_back(cost.wall / divisor);
    cpu.push_back(cost.cpu / divisor);
  }
  size_t Size() const { return wall.size(); }
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double Worst(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

void Print(const char* what, const TSamples& samples) {
  std::printf("  %-40s %4zu: CPU median %8.2f ms, worst %8.2f; wall median %8.2f ms\n", what,
              samples.Size(), Median(samples.cpu), Worst(samples.cpu), Median(samples.wall));
}

std::string MakeClip(const std::string& folder) {
  const std::string path = folder + "/grain_1080p_gop250.mp4";
  if (std::filesystem::exists(path)) return path;
  vidora::test::NoisyClipSpec clipShape;
  clipShape.width = 1920;
  clipShape.height = 1080;
  clipShape.fps = FrameRate;
  clipShape.seconds = Seconds;
  clipShape.gop = Gop;
  clipShape.bitRate = 8000000;
  return vidora::test::MakeNoisyClip(path, clipShape);
}

// libavcodec alone, set up as the decoder component sets up its codec (slice
// threads, automatic count).  Decodes from the key frame at or before `from`
// (0: the start) up to `frames` pictures; returns the pictures decoded.
int DecodeWithLibavcodec(const std::string& path, int64_t from, int frames) {
  AVFormatContext* input = nullptr;
  if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0) return 0;
  avformat_find_stream_info(input, nullptr);
  const int stream = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVCodec* codec = avcodec_find_decoder(input->streams[stream]->codecpar->codec_id);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(context, input->streams[stream]->codecpar);
  context->thread_type = FF_THREAD_SLICE;
  context->thread_count = 0;
  avcodec_open2(context, codec, nullptr);
  if (from > 0)
    av_seek_frame(input, stream,
                  av_rescale_q(from, AVRational{1, 1000000}, input->streams[stream]->time_base),
                  AVSEEK_FLAG_BACKWARD);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int decoded = 0;
  bool draining = false;
  while (decoded < frames) {
    if (avcodec_receive_frame(context, frame) == 0) {
      ++decoded;
      av_frame_unref(frame);
      continue;
    }
    if (draining) break;
    if (av_read_frame(input, packet) < 0) {
      avcodec_send_packet(context, nullptr);
      draining = true;
      continue;
    }
    if (packet->stream_index == stream) avcodec_send_packet(context, packet);
    av_packet_unref(packet);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  avformat_close_input(&input);
  return decoded;
}

struct Figures {
  double perFrame = 0;  // CPU ms
  double group = 0;     // CPU ms
};

Figures MeasureDecoding(const std::string& path) {
  TSamples perFrame, group;
  for (int run = 0; run < 3; ++run) {
    TStopwatch whole;
    const int frames = DecodeWithLibavcodec(path, 0, FrameCount);
    perFrame.Add(whole.Cost(), std::max(1, frames));
    TStopwatch one;
    DecodeWithLibavcodec(path, Gop * FrameDuration, Gop);
    group.Add(one.Cost());
  }
  Print("decode: libavcodec alone, per frame", perFrame);
  Print("decode: one group of 250 pictures", group);
  return {Median(perFrame.cpu), Median(group.cpu)};
}

bool Open(vidora::TProbeSession& session, const std::string& path) {
  if (session.OpenVideoFile(path)) return true;
  std::fprintf(stderr, "cannot open %s: %s\n", path.c_str(),
               session.Decoder() ? session.Decoder()->LastErrMsg().c_str() : "no decoder");
  return false;
}

void Report(const char* what, const TSamples& samples, double goal, const char* goalText) {
  const double value = Median(samples.cpu);
  std::printf("  %-44s %8.2f ms CPU   goal %s %.2f ms: %s\n", what, value, goalText, goal,
              value <= goal ? "met" : "MISSED");
}

void MeasureStepping(const std::string& path, const Figures& decoding) {
  std::mt19937 random(22);
  std::uniform_int_distribution<int> anyFrame(30, FrameCount - 60);
  vidora::TMemoryByteWriter writer;

  // Forward: runs of 20 steps after jumps to random times (the jump itself
  // is not timed).
  TSamples forward;
  {
    vidora::TProbeSession session;
    if (!Open(session, path)) return;
    for (int run = 0; run < 8; ++run) {
      session.GetDesireFrame(anyFrame(random) * FrameDuration, writer);
      for (int step = 0; step < 20; ++step) {
        TStopwatch watch;
        if (!session.GetSiblingFrame(writer, vidora::NextFrameDirection)) break;
        forward.Add(watch.Cost());
      }
    }
  }
  // Jumps to random times, each followed by 20 steps back (each from a
  // freshly opened file, as the edit window opens it).
  TSamples back, twenty, jump;
  for (int run = 0; run < 10; ++run) {
    vidora::TProbeSession session;
    if (!Open(session, path)) return;
    session.GetSiblingFrame(writer, vidora::NextFrameDirection);
    TStopwatch jumpWatch;
    const bool jumped = session.GetDesireFrame(anyFrame(random) * FrameDuration, writer);
    jump.Add(jumpWatch.Cost());
    if (!jumped) continue;
    TStopwatch runWatch;
    int stepped = 0;
    for (; stepped < 20; ++stepped) {
      TStopwatch watch;
      if (!session.GetSiblingFrame(writer, 0)) break;
      back.Add(watch.Cost());
    }
    if (stepped == 20) twenty.Add(runWatch.Cost());
  }
  // 20 back from 5 pictures after a key frame: the sixth step crosses into
  // the group before, which is decoded once.
  TSamples crossing;
  for (int run = 0; run < 3; ++run) {
    vidora::TProbeSession session;
    if (!Open(session, path)) return;
    if (!session.GetDesireFrame((Gop + 5) * FrameDuration, writer)) continue;
    TStopwatch watch;
    int stepped = 0;
    while (stepped < 20 && session.GetSiblingFrame(writer, 0)) ++stepped;
    if (stepped == 20) crossing.Add(watch.Cost());
  }
  // Steps forward through the renderer of the edit window, which reads each
  // frame back into a QImage.
  TSamples rendered;
  {
    vidora::TEngineSession engine(vidora::TEngineBuild::Gui);
    engine.InitFFMPEG("");
    vidora::TRenderVideo renderer(engine);
    if (renderer.OpenFile(QString::fromStdString(path))) {
      renderer.FrameAt(anyFrame(random) * FrameDuration);
      for (int step = 0; step < 60; ++step) {
        TStopwatch watch;
        if (!renderer.NextFrame()) break;
        rendered.Add(watch.Cost());
      }
    }
    engine.FinalizeFFMPEG();
  }

  Print("forward: one step", forward);
  Print("back: one step after a jump", back);
  Print("back: 20 steps in a row after a jump", twenty);
  Print("back: 20 steps across a key frame", crossing);
  Print("jump to a random time", jump);
  Print("renderer: one step forward", rendered);
  Report("forward step", forward, 1.2 * decoding.perFrame, "1.2 x frame decode");
  Report("20 steps back in a row", twenty, 2 * decoding.group, "2 x group decode");
  Report("20 steps back across a key frame", crossing, 2 * decoding.group, "2 x group decode");
  Report("jump to a random time", jump, decoding.group, "1 x group decode");
}

}  // namespace

int main(int argc, char** argv) {
  if (!vidora::FFLoader().LoadLibraries(vidora::DecoderLibraries)) {
    std::fprintf(stderr, "cannot load the media libraries: %s\n",
                 vidora::FFLoader().LastErrorText().c_str());
    return 1;
  }
  vidora::test::TempDir scratch;
  const std::string folder = argc > 1 ? argv[1] : scratch.Path();
  std::printf("1920x1080 %d fps %d s H.264 clip, key frame every %d frames, in %s ...\n", FrameRate,
              Seconds, Gop, folder.c_str());
  std::fflush(stdout);
  const std::string clip = MakeClip(folder);
  const Figures decoding = MeasureDecoding(clip);
  std::fflush(stdout);
  MeasureStepping(clip, decoding);
  return 0;
}
