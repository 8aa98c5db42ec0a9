// vidora-cli over inputs a demanding user gives it: file names that look like
// the media library's protocols, typed relative to the working folder; a
// batch far larger than the process's open-file limit; and a stream copy
// (remux) whose packets must come out unchanged.  Each run is the real
// program in a child process.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
}

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "DvdFixtures.h"
#include "LibavHelpers.h"
#include "MediaFixtures.h"
#include "TempDir.h"

namespace vidora {
namespace {

using test::FilesIn;

struct CliRun {
  int status = -1;
  std::string out;  // stdout and stderr together
};

struct CliCall {
  std::string folder;      // working folder of the program
  std::string arguments;   // shell-quoted already
  std::string stdinFile;   // its standard input ("/dev/null" when empty)
  int openFileLimit = 0;   // RLIMIT_NOFILE of the program; 0: inherited
};

CliRun RunCli(const CliCall& call) {
  const std::string program = VIDORA_CLI;
  const std::string home = program.substr(0, program.rfind('/'));
  std::string command = "cd " + test::ShellQuote(call.folder) + " && ";
  if (call.openFileLimit > 0) command += "ulimit -n " + std::to_string(call.openFileLimit) + " && ";
  command += "VIDORA_HOME=" + test::ShellQuote(home) + " exec " + test::ShellQuote(program) + " " +
             call.arguments + " < " +
             test::ShellQuote(call.stdinFile.empty() ? "/dev/null" : call.stdinFile) + " 2>&1";
  CliRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char chunk[4096];
  size_t read = 0;
  while ((read = fread(chunk, 1, sizeof chunk, pipe)) > 0) run.out.append(chunk, read);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// An audio-only clip: AAC in MP4, or 8 kHz mono PCM in WAV (the cheapest).
test::MediaSpec AudioClip(const std::string& format, double seconds) {
  test::MediaSpec clip;
  clip.format = format;
  clip.seconds = seconds;
  test::AudioSpec audio;
  if (format == "wav") {
    audio.codec = "pcm_s16le";
    audio.sampleRate = 8000;
    audio.channels = 1;
  } else {
    audio.codec = "aac";
  }
  clip.audio = {audio};
  return clip;
}

std::string Stem(const std::string& name) { return name.substr(0, name.rfind('.')); }

TEST(VidoraCliInputs, AFileNameThatLooksLikeAProtocolIsThatFile) {
  test::TempDir dir;
  test::TempDir out;
  // "a.mp4" lasts two seconds: any name below that the library took for one
  // of its protocols would read it (concat, subfile, cache, async, file), or
  // standard input (pipe, given the same file), or fail (http, data, x).
  const std::string longer = test::MakeMedia(dir.File("a.mp4"), AudioClip("mp4", 2.0));
  const std::string own = test::MakeMedia(out.File("own.mp4"), AudioClip("mp4", 1.0));
  const std::vector<std::string> names = {
      "concat:a.mp4", "subfile,,start,0,end,0,,:a.mp4", "cache:a.mp4", "async:a.mp4",
      "file:a.mp4",   "pipe:0.mp4",  "http:x.mp4",  "data:x.mp4",  "crypto:a.mp4",
      "x:y:z.mp4",
  };
  std::string arguments = "-q -f wav -o " + test::ShellQuote(out.Path());
  for (const std::string& name : names) {
    test::RunCommand("cp " + test::ShellQuote(own) + " " + test::ShellQuote(dir.File(name)),
                     "copying the clip");
    arguments += " " + test::ShellQuote(name);  // relative: as typed in the folder
  }
  const CliRun run = RunCli({dir.Path(), arguments, longer});
  ASSERT_EQ(run.status, 0) << run.out;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_NEAR(test::ProbeDurationSeconds(out.File(Stem(name) + ".wav")), 1.0, 0.1);
  }
}

TEST(VidoraCliInputs, ThreeHundredQueuedInputsConvertUnderAnOpenFileLimitOf64) {
  // Every waiting task holding its input and output open would need some
  // 600 descriptors.
  constexpr int kInputs = 300;
  test::TempDir dir;
  test::TempDir out;
  const std::string clip = test::MakeMedia(dir.File("clip.wav"), AudioClip("wav", 0.2));
  std::string arguments = "-q -f wav -o " + test::ShellQuote(out.Path());
  std::vector<std::string> expected;
  for (int i = 0; i < kInputs; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "in%03d", i);
    ASSERT_EQ(link(clip.c_str(), dir.File(std::string(name) + ".wav").c_str()), 0);
    arguments += " " + std::string(name) + ".wav";
    expected.push_back(std::string(name) + ".wav");
  }
  const CliRun run = RunCli({dir.Path(), arguments, "", 64});
  ASSERT_EQ(run.status, 0) << run.out.substr(0, 2000);
  ASSERT_EQ(FilesIn(out.Path()), expected);
  for (const std::string& name : expected)
    ASSERT_NEAR(test::ProbeDurationSeconds(out.File(name)), 0.2, 0.05) << name;
}

// What the remux must keep of each packet.
struct PacketFacts {
  int size;
  uint32_t crc;    // of the payload
  double seconds;  // pts
  bool key;
};

uint32_t Crc32(const uint8_t* data, int size) {
  uint32_t crc = 0xffffffffu;
  for (int i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The packets of the first video stream, in file order.
std::vector<PacketFacts> VideoPackets(const std::string& path) {
  const test::InputFile input = test::OpenProbed(path);
  const int video = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (video < 0) return {};
  const AVRational timeBase = input->streams[video]->time_base;
  std::vector<PacketFacts> packets;
  test::av::PacketPtr packet = test::av::NewPacket();
  while (av_read_frame(input.get(), packet.get()) >= 0) {
    if (packet->stream_index == video)
      packets.push_back({packet->size, Crc32(packet->data, packet->size),
                         double(packet->pts) * av_q2d(timeBase),
                         (packet->flags & AV_PKT_FLAG_KEY) != 0});
    av_packet_unref(packet.get());
  }
  return packets;
}

TEST(VidoraCliInputs, StreamCopyRemuxesMatroskaToMp4PacketForPacket) {
  test::TempDir dir;
  test::TempDir out;
  const std::string mkv = test::MkvChaptersTwoAudioSubs(dir.Path());
  const CliRun run = RunCli({dir.Path(),
                             "-q -f mp4 --vcodec copy --acodec copy -o " +
                                 test::ShellQuote(out.Path()) + " " + test::ShellQuote(mkv),
                             ""});
  ASSERT_EQ(run.status, 0) << run.out;
  ASSERT_EQ(FilesIn(out.Path()), std::vector<std::string>{"mkv_chapters_two_audio_subs.mp4"});
  const std::string mp4 = out.File("mkv_chapters_two_audio_subs.mp4");

  const std::vector<PacketFacts> source = VideoPackets(mkv);
  const std::vector<PacketFacts> copied = VideoPackets(mp4);
  ASSERT_EQ(copied.size(), source.size());
  ASSERT_GE(source.size(), 75u);  // 3 s at 25 fps
  for (size_t i = 0; i < source.size(); ++i) {
    ASSERT_EQ(copied[i].size, source[i].size) << "packet " << i;
    ASSERT_EQ(copied[i].crc, source[i].crc) << "packet " << i;
    ASSERT_EQ(copied[i].key, source[i].key) << "packet " << i;
    ASSERT_NEAR(copied[i].seconds, source[i].seconds, 0.0015) << "packet " << i;
  }
  // The audio went across too, untouched in length.
  const test::InputFile output = test::OpenProbed(mp4);
  EXPECT_GE(av_find_best_stream(output.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0), 0);
  EXPECT_NEAR(test::ProbeDurationSeconds(mp4), 3.0, 0.1);
}

}  // namespace
}  // namespace vidora
