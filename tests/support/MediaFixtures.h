// Small media files made on demand for tests.  Including this header also
// brings MediaProbe.h, the decoders that check what a file really holds.
//
// Content is synthetic: video is a gradient with a moving white box and a strip
// of blocks along the bottom spelling the frame number in binary (so every
// frame differs, and FrameInfo::patternIndex reads the number back); audio is
// a sine tone, the same on every channel.  Files are encoded with the system's
// FFmpeg, linked directly: test code only.
//
// Every function throws std::runtime_error with a message naming the file and
// the failing step when it cannot do its job.
#pragma once

#include "MediaProbe.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vidora::test {

// One video stream of the test pattern.
struct VideoSpec {
  int width = 320;
  int height = 240;
  AVRational fps{25, 1};
  std::string codec = "mpeg4";  // encoder name: "libx264", "mpeg2video", "png", ...
  int gop = 12;                 // key frame interval
  int bFrames = -1;             // maximum consecutive B-frames; -1: encoder default
  AVPixelFormat pixfmt = AV_PIX_FMT_YUV420P;  // must be one the encoder takes
  bool interlaced = false;      // interlaced coding, top field first
  int64_t bitRate = 0;          // bits/s; 0: encoder default
  AVRational sampleAspect{0, 1};  // pixel aspect in the stream and the codec; 0/1: none
};

// One audio stream of a sine tone.
struct AudioSpec {
  std::string codec = "libmp3lame";  // encoder name: "aac", "mp2", "pcm_s16le", "flac", ...
  int sampleRate = 44100;
  int channels = 2;
  double frequency = 440;  // Hz
  double amplitude = 0.5;  // peak, full scale = 1
  std::string language;    // stream "language" tag (ISO 639-2); empty: none
  int64_t bitRate = 0;     // bits/s; 0: encoder default
};

struct SubtitleCue {
  double start;  // seconds
  double end;    // seconds
  std::string text;  // UTF-8; "\N" breaks a line
};

// One text subtitle stream; cues must be in start order.
struct SubtitleSpec {
  std::string codec = "subrip";  // "subrip", "ass", "mov_text", "webvtt"
  std::vector<SubtitleCue> cues;
  std::string language;
};

struct ChapterSpec {
  double start;  // seconds
  double end;    // seconds
  std::string title;
};

// The video frame size switches to width x height from the frame at atSeconds
// on: the encoder is flushed and reopened, so the new size arrives with new
// in-band headers.  Needs a format without global headers (mpegts, avi).
struct SizeChange {
  double atSeconds;
  int width;
  int height;
};

struct MediaSpec {
  // Muxer short name ("avi", "mp4", "matroska", "mpegts", "mp3", "wav", "flac",
  // "image2", ...); empty: guessed from the file name.
  std::string format;
  double seconds = 2.0;  // length of every stream
  std::optional<VideoSpec> video;
  std::vector<AudioSpec> audio;
  std::optional<SubtitleSpec> subtitle;
  std::vector<ChapterSpec> chapters;
  std::map<std::string, std::string> metadata;  // container tags ("title", "artist", ...)
  // 0: one set of streams.  N > 0: N programs with ids 1..N, each with its own
  // copy of the video and audio streams; program p's tones are multiplied by p
  // so programs can be told apart.  The subtitle stream belongs to no program.
  int programs = 0;
  std::optional<SizeChange> sizeChange;
};

// Encodes `clipSpec` into `path` (overwritten) and returns `path`.
std::string MakeMedia(const std::string& path, const MediaSpec& clipSpec);

// The named fixtures.  Each description function (AviMpeg4Mp3Spec() and the like) gives the description its fixture
// uses, for tests that need a variation (longer, another tone, another gop).
// Each fixture function writes a file with a fixed name into `dir` and returns
// its path.

// MPEG-4 Part 2 320x240 25 fps + MP3 44.1 kHz stereo 440 Hz in AVI, 2 s.
MediaSpec AviMpeg4Mp3Spec();
std::string AviMpeg4Mp3(const std::string& dir);
// H.264 (libx264) 320x240 25 fps + AAC 44.1 kHz stereo 440 Hz in MP4, 2 s.
MediaSpec Mp4H264AacSpec();
std::string Mp4H264Aac(const std::string& dir);
// Matroska, 3 s: MPEG-4 Part 2 video; audio 1 AAC stereo 44.1 kHz 440 Hz "eng";
// audio 2 MP3 mono 48 kHz 880 Hz "chi"; SubRip subtitles "chi" with three cues
// (kMkvCues); chapters "Opening" 0-1 s, "第二章" 1-2 s, "Ending" 2-3 s;
// tags title "测试影片", artist "Vidora Tests", comment "fixture".
MediaSpec MkvChaptersTwoAudioSubsSpec();
std::string MkvChaptersTwoAudioSubs(const std::string& dir);
// MPEG-TS, 2 s, programs 1 and 2, each MPEG-2 video 320x240 25 fps + MP2
// 48 kHz stereo; program 1's tone is 440 Hz, program 2's 880 Hz.
MediaSpec TsTwoProgramsSpec();
std::string TsTwoPrograms(const std::string& dir);
// Audio only, 2 s, 44.1 kHz stereo 440 Hz: MP3 (libmp3lame), WAV (pcm_s16le), FLAC.
std::string Mp3Audio(const std::string& dir);
std::string WavAudio(const std::string& dir);
std::string FlacAudio(const std::string& dir);
// One 320x240 RGB24 PNG picture (image2 muxer).
std::string PngStill(const std::string& dir);
// MPEG-TS with MPEG-2 video only, 2 s at 25 fps: 320x240 for the first second,
// 640x360 from 1 s on.
MediaSpec SizeChangeMidwaySpec();
std::string SizeChangeMidway(const std::string& dir);
// The AviMpeg4Mp3 file cut to `keepFraction` of its bytes ("truncated.avi"):
// the header is intact, the end of the data and the index are missing.
std::string Truncated(const std::string& dir, double keepFraction = 0.4);
// A Matroska file of AviMpeg4Mp3's streams, `seconds` long, cut to
// `keepFraction` of its bytes ("truncated.mkv"): its header still says
// `seconds` (Matroska writes the duration up front), its pictures and sound
// end about keepFraction of the way in.
std::string TruncatedMkv(const std::string& dir, double seconds = 10.0, double keepFraction = 0.48);
// `bytes` pseudo-random bytes (fixed seed) in "garbage.avi".
std::string Garbage(const std::string& dir, size_t bytes = 64 * 1024);

// The cues of MkvChaptersTwoAudioSubs, in order.
extern const std::vector<SubtitleCue> kMkvCues;

}  // namespace vidora::test
