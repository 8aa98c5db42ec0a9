// The vidora-cli program as a user runs it: exit statuses of usage errors,
// --info on a fixture and on a missing file, which runs read the format
// catalogue, DVD title listing and selection errors on the two-title DVD
// fixture, and conversions checked by decoding their outputs: each output
// format, a join, four files two at a time with the log-mode progress lines,
// Ctrl-C during a long conversion, and chapters of a DVD title with a chosen
// audio track.  The program finds its DVD
// plug-in in the Lib folder beside it (VIDORA_HOME names that folder's
// parent).
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "DvdFixtures.h"
#include "MediaFixtures.h"
#include "TempDir.h"

namespace vidora {
namespace {

using test::FilesIn;

// Holds one finished run. `status` stays -1 when popen fails or when the child did not exit
// normally (for example, it was killed by a signal).
struct CliRun {
  int status = -1;
  std::string out;  // stdout and stderr together
};

// Cuts the last path component off VIDORA_CLI, so "/build/bin/vidora-cli" gives "/build/bin". This
// is the folder that holds Profiles/CFList.dat and the Lib folder with the DVD plug-in.
std::string ProgramFolder() {
  const std::string program = VIDORA_CLI;
  return program.substr(0, program.rfind('/'));
}

// Runs the program with `home` as its base folder (by default the build
// folder, with the shipped catalogue and the DVD plug-in).
CliRun RunCli(const std::string& arguments, const std::string& home = ProgramFolder()) {
  const std::string program = VIDORA_CLI;
  // `arguments` goes into the shell command as it stands, so callers must shell-quote any path
  // inside it. The VIDORA_HOME prefix sets the variable for this one command only, and 2>&1 merges
  // stderr into the captured text.
  const std::string command = "VIDORA_HOME=" + test::ShellQuote(home) + " " +
                              test::ShellQuote(program) + " " + arguments + " 2>&1";
  CliRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char chunk[4096];
  size_t read = 0;
  while ((read = fread(chunk, 1, sizeof chunk, pipe)) > 0) run.out.append(chunk, read);
  const int status = pclose(pipe);
  // WEXITSTATUS is meaningful only for a normal exit. A run ended by a signal reports -1, which
  // never equals an expected status.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(VidoraCli, UsageErrorsExitWithTwo) {
  // The empty string runs the program with no arguments at all. Each case must exit with 2 and
  // point the user to --help.
  const char* cases[] = {"", "-f nope a.avi", "--vb", "--dvd /x", "--join x.mp4 a.avi"};
  for (const char* arguments : cases) {
    const CliRun run = RunCli(arguments);
    EXPECT_EQ(run.status, 2) << arguments << "\n" << run.out;
    EXPECT_TRUE(Contains(run.out, "--help")) << run.out;
  }
  // --help itself is not an error: it exits with 0 and prints the usage line.
  const CliRun help = RunCli("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(Contains(help.out, "Usage: vidora-cli [options] INPUT...")) << help.out;
}

TEST(VidoraCli, InfoPrintsTheFilesInformationText) {
  test::TempDir dir;
  const std::string avi = test::AviMpeg4Mp3(dir.Path());
  // The fixture's picture size and audio rate must appear in the information text.
  const CliRun run = RunCli("-q --info " + test::ShellQuote(avi));
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(Contains(run.out, "320x240")) << run.out;
  EXPECT_TRUE(Contains(run.out, "44100 Hz")) << run.out;

  // A missing input is a run failure (1), not a usage error (2), and the message must name the
  // file.
  const CliRun missing = RunCli("--info " + test::ShellQuote(dir.File("missing.avi")));
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(Contains(missing.out, "missing.avi")) << missing.out;
}

TEST(VidoraCli, TheCatalogueIsReadOnlyWhenAFormatIsNeeded) {
  // A damaged catalogue is reported whenever it is read: its warning shows
  // exactly which runs read it.
  test::TempDir home;
  ASSERT_EQ(mkdir(home.File("Profiles").c_str(), 0755), 0);
  // The shipped catalogue must be large enough that keeping only its first half yields a
  // truncated, damaged copy.
  const std::string shipped = test::ReadFileBytes(ProgramFolder() + "/Profiles/CFList.dat");
  ASSERT_GT(shipped.size(), 1000u);
  test::WriteFileBytes(home.File("Profiles/CFList.dat"), shipped.substr(0, shipped.size() / 2));
  const std::string avi = test::AviMpeg4Mp3(home.Path());
  // The warning prefix includes the catalogue's own path, so only a report about this damaged copy
  // counts as a read.
  const std::string warning = "vidora-cli: warning: " + home.File("Profiles/CFList.dat") + ": ";

  struct Case {
    std::string arguments;
    int status;
    bool readsCatalogue;
    const char* shows;
  } cases[] = {
      {"--help", 0, false, "Usage: vidora-cli"},
      {"-q --info " + test::ShellQuote(avi), 0, false, "320x240"},
      {"--formats", 0, true, "视频\n"},
      {"-f nope " + test::ShellQuote(avi), 2, true, "unknown format key 'nope'"},
  };
  for (const Case& c : cases) {
    const CliRun run = RunCli(c.arguments, home.Path());
    EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.out;
    // Whether the warning appears must match `readsCatalogue` exactly. --help and --info must not
    // touch the catalogue, while --formats and a format-key lookup must read it.
    EXPECT_EQ(Contains(run.out, warning), c.readsCatalogue) << c.arguments << "\n" << run.out;
    EXPECT_TRUE(Contains(run.out, c.shows)) << c.arguments << "\n" << run.out;
  }
}

class VidoraCliDvd : public ::testing::Test {
 protected:
  // Builds the two-title DVD image once for the whole suite. The static pointer keeps the image's
  // folder alive until TearDownTestSuite releases it.
  static void SetUpTestSuite() {
    dir_ = std::make_unique<test::TempDir>();
    iso_ = test::MakeTwoTitleDvd(dir_->Path()).iso;
  }
  static void TearDownTestSuite() { dir_.reset(); }

  static std::unique_ptr<test::TempDir> dir_;
  static std::string iso_;
};

std::unique_ptr<test::TempDir> VidoraCliDvd::dir_;
std::string VidoraCliDvd::iso_;

TEST_F(VidoraCliDvd, ListShowsTitlesChaptersAndStreamIds) {
  const CliRun run = RunCli("--dvd " + test::ShellQuote(iso_) + " --list");
  ASSERT_EQ(run.status, 0) << run.out;
  // Title 1 lasts six seconds and has three chapters, two audio streams and one subtitle stream,
  // each listed with its stream id.
  EXPECT_TRUE(Contains(run.out, "Title 1: 00:00:06")) << run.out;
  EXPECT_TRUE(Contains(run.out, "3 chapters")) << run.out;
  EXPECT_TRUE(Contains(run.out, "audio     [0xc0]")) << run.out;
  EXPECT_TRUE(Contains(run.out, "audio     [0xc1]")) << run.out;
  EXPECT_TRUE(Contains(run.out, "subtitle  [0x20]")) << run.out;
  EXPECT_TRUE(Contains(run.out, "Title 2: 00:00:03")) << run.out;
  // The trailing newline separates the singular "1 chapter" from the start of a plural such as "1
  // chapters".
  EXPECT_TRUE(Contains(run.out, "1 chapter\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "audio     [0x80]")) << run.out;
}

TEST_F(VidoraCliDvd, SelectionsTheTitleDoesNotHaveAreRefused) {
  struct Case {
    std::string arguments;
    const char* message;
  };
  // Each selection names something the chosen title lacks: a third title, chapter 4 of a
  // three-chapter title, an unknown audio id, and subtitle 0x20, which exists on title 1 but not
  // on title 2.
  const Case cases[] = {
      {"--title 3", "no readable title 3"},
      {"--title 1 --chapters 2-4", "has 3 chapters"},
      {"--title 1 --audio 0x99", "no audio stream [0x99]"},
      {"--title 2 --subtitle 0x20", "no subtitle stream [0x20]"},
  };
  test::TempDir out;
  for (const Case& c : cases) {
    const CliRun run = RunCli("-o " + test::ShellQuote(out.Path()) + " --dvd " +
                              test::ShellQuote(iso_) + " " + c.arguments);
    // A refused selection is a run failure, so the status is 1 and not the usage status 2.
    EXPECT_EQ(run.status, 1) << c.arguments << "\n" << run.out;
    EXPECT_TRUE(Contains(run.out, c.message)) << c.arguments << "\n" << run.out;
  }
  // A plain folder given as --dvd has no titles, so listing it fails with a message.
  const CliRun notADisc = RunCli("--dvd " + test::ShellQuote(out.Path()) + " --list");
  EXPECT_EQ(notADisc.status, 1) << notADisc.out;
  EXPECT_TRUE(Contains(notADisc.out, "No DVD title")) << notADisc.out;
}

// ---------------------------------------------------------------------------
// Conversions

struct StreamCounts {
  int video = 0;
  int audio = 0;
};

StreamCounts CountStreams(const std::string& path) {
  StreamCounts counts;
  const test::InputFile input = test::OpenProbed(path);
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVMediaType type = input->streams[i]->codecpar->codec_type;
    // Each bool comparison adds 0 or 1. Streams of other types, such as subtitles, are counted in
    // neither field.
    counts.video += type == AVMEDIA_TYPE_VIDEO;
    counts.audio += type == AVMEDIA_TYPE_AUDIO;
  }
  return counts;
}

double ToneOf(const std::string& path) {
  int rate = 0;
  const std::vector<float> samples = test::DecodeAudioMono(path, -1, &rate);
  return test::DominantFrequency(samples, rate);
}

// The tone of `samples` between two times (seconds).
double ToneBetween(const std::vector<float>& samples, int rate, double from, double to) {
  // Both bounds are clamped to the sample count, so a window running past the end is simply
  // shorter. For example, at 44100 Hz the window 2.2–5.0 s covers samples 97020 to 220500.
  const size_t begin = std::min(samples.size(), size_t(from * rate));
  const size_t end = std::min(samples.size(), size_t(to * rate));
  return test::DominantFrequency({samples.begin() + ptrdiff_t(begin), samples.begin() + ptrdiff_t(end)},
                                 rate);
}

// The fixture (2 s, 320x240, 440 Hz) and the output folder of each test.
class VidoraCliConvert : public ::testing::Test {
 protected:
  // The 2 s input is made once per suite. `out_`, a non-static member, is a new empty folder for
  // each test object.
  static void SetUpTestSuite() {
    dir_ = std::make_unique<test::TempDir>();
    avi_ = test::AviMpeg4Mp3(dir_->Path());
  }
  static void TearDownTestSuite() { dir_.reset(); }
  std::string Out() const { return test::ShellQuote(out_.Path()); }

  static std::unique_ptr<test::TempDir> dir_;
  static std::string avi_;
  test::TempDir out_;
};

std::unique_ptr<test::TempDir> VidoraCliConvert::dir_;
std::string VidoraCliConvert::avi_;

TEST_F(VidoraCliConvert, ConvertsToEachFormat) {
  struct Case {
    const char* key;
    bool video;
  };
  const Case cases[] = {{"mp4", true}, {"mkv", true}, {"avi", true}, {"mp3", false},
                        {"flac", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // Each format gets its own folder, so the folder must hold exactly one file named after the
    // input's stem with the format key as extension.
    test::TempDir out;
    const CliRun run = RunCli(std::string("-q -f ") + c.key + " -o " +
                              test::ShellQuote(out.Path()) + " " + test::ShellQuote(avi_));
    ASSERT_EQ(run.status, 0) << run.out;
    // With -q, a successful run prints nothing at all.
    EXPECT_EQ(run.out, "") << "quiet: nothing but errors";
    const std::vector<std::string> files = FilesIn(out.Path());
    ASSERT_EQ(files, std::vector<std::string>{std::string("avi_mpeg4_mp3.") + c.key});
    const std::string output = out.File(files[0]);

    const StreamCounts streams = CountStreams(output);
    // The audio-only keys (mp3, flac) must produce no video stream, and every key must keep the
    // one audio stream.
    EXPECT_EQ(streams.video, c.video ? 1 : 0);
    EXPECT_EQ(streams.audio, 1);
    EXPECT_NEAR(test::ProbeDurationSeconds(output), 2.0, 0.2);
    EXPECT_NEAR(ToneOf(output), 440.0, 2.0);
    if (c.video) {
      const std::vector<test::FrameInfo> frames = test::DecodeVideoFrames(output);
      ASSERT_GE(frames.size(), 48u);
      EXPECT_EQ(frames[0].width, 320);
      EXPECT_EQ(frames[0].height, 240);
      EXPECT_EQ(frames[0].patternIndex, 0) << "the first picture comes first";
    }
  }
}

TEST_F(VidoraCliConvert, JoinsTwoFilesOneAfterTheOther) {
  test::MediaSpec clipSpec = test::Mp4H264AacSpec();
  // The joined file is expected to last 2 s + 3 s = 5 s. The tone windows below, 0–1.8 s and
  // 2.2–5.0 s, keep 0.2 s away from the joint at 2 s.
  clipSpec.seconds = 3;
  clipSpec.audio[0].frequency = 880;
  const std::string second = test::MakeMedia(dir_->File("second.mp4"), clipSpec);

  const CliRun run = RunCli("-q -f mkv -o " + Out() + " --join joined " +
                            test::ShellQuote(avi_) + " " + test::ShellQuote(second));
  ASSERT_EQ(run.status, 0) << run.out;
  ASSERT_EQ(FilesIn(out_.Path()), std::vector<std::string>{"joined.mkv"});
  const std::string output = out_.File("joined.mkv");
  EXPECT_NEAR(test::ProbeDurationSeconds(output), 5.0, 0.3);
  int rate = 0;
  const std::vector<float> samples = test::DecodeAudioMono(output, -1, &rate);
  EXPECT_NEAR(ToneBetween(samples, rate, 0.0, 1.8), 440.0, 3.0);
  EXPECT_NEAR(ToneBetween(samples, rate, 2.2, 5.0), 880.0, 3.0);
  EXPECT_GE(test::DecodeVideoFrames(output).size(), 120u);
}

// An odd picture size (321x241) becomes an even one for the 4:2:0 encoders
// of the formats instead of failing them.
TEST_F(VidoraCliConvert, OddPictureSizesConvertToEveryVideoFormat) {
  for (const char* format : {"mp4", "mkv", "avi", "wmv"}) {
    SCOPED_TRACE(format);
    test::TempDir out;
    const CliRun run = RunCli(std::string("-q -f ") + format + " --size 321x241 -o " +
                              test::ShellQuote(out.Path()) + " " + test::ShellQuote(avi_));
    ASSERT_EQ(run.status, 0) << run.out;
    const std::vector<std::string> files = FilesIn(out.Path());
    ASSERT_EQ(files.size(), 1u);
    const std::vector<test::FrameInfo> frames = test::DecodeVideoFrames(out.File(files[0]));
    ASSERT_GE(frames.size(), 48u);
    // An input of 321x241 must come out as 320x240: each odd dimension loses one to become even.
    EXPECT_EQ(frames[0].width, 320);
    EXPECT_EQ(frames[0].height, 240);
  }
}

// A frame size keeps the picture's display aspect inside it: the 4:3 input
// in a 1280x720 frame of square pixels is 960 wide between black bars.
TEST_F(VidoraCliConvert, ASizeIsAFrameThatKeepsThePicturesAspect) {
  const CliRun run = RunCli("-q -f mp4 --size 1280x720 -o " + Out() + " " + test::ShellQuote(avi_));
  ASSERT_EQ(run.status, 0) << run.out;
  const std::string output = out_.File("avi_mpeg4_mp3.mp4");
  {
    const test::InputFile file = test::OpenProbed(output);
    const AVCodecParameters* par = file->streams[0]->codecpar;
    ASSERT_EQ(par->width, 1280);
    ASSERT_EQ(par->height, 720);
    const AVRational sar = par->sample_aspect_ratio;
    // The display aspect is the sample aspect, taken as 1 when unset, times 1280/720. It must
    // equal 16:9, so the pixels are square.
    EXPECT_NEAR((sar.num ? av_q2d(sar) : 1.0) * 1280 / 720, 16.0 / 9, 0.001);
  }
  const std::vector<test::GreyPicture> pictures = test::DecodeGreyPictures(output);
  ASSERT_FALSE(pictures.empty());
  const test::GreyPicture& picture = pictures.front();
  // The row index is computed in size_t before multiplying by the width, so large frames cannot
  // overflow int.
  const uint8_t* middle = &picture.pixels[size_t(picture.height / 2) * size_t(picture.width)];
  int left = 0, right = picture.width;
  while (left < right && middle[left] <= 35) ++left;    // bars are black (16)
  while (right > left && middle[right - 1] <= 35) --right;
  // Scaling the 4:3 picture to the frame's height of 720 makes it 960 wide. That leaves (1280 −
  // 960) / 2 = 160 columns of bar on each side, so the picture spans columns 160 to 1120.
  EXPECT_NEAR(left, 160, 2);
  EXPECT_NEAR(right, 1120, 2);
}

// A 4:3 file, an anamorphic 16:9 one, a sound file and a silent video: one
// output with both streams, the first member's display aspect, 8 s long.
TEST_F(VidoraCliConvert, JoinsMembersOfEveryShape) {
  test::MediaSpec wide = test::AviMpeg4Mp3Spec();
  // A sample aspect of 4:3 on the same 320x240 picture gives a 16:9 display (320 · 4/3 / 240).
  wide.video->sampleAspect = {4, 3};
  wide.format = "matroska";
  wide.audio[0].frequency = 660;
  test::MediaSpec sound;
  sound.audio = {test::AudioSpec{}};
  sound.audio[0].frequency = 880;
  test::MediaSpec silent;
  silent.video = test::VideoSpec{};
  silent.format = "matroska";
  const std::string members = test::ShellQuote(avi_) + " " +
                              test::ShellQuote(test::MakeMedia(dir_->File("wide.mkv"), wide)) + " " +
                              test::ShellQuote(test::MakeMedia(dir_->File("sound.mp3"), sound)) + " " +
                              test::ShellQuote(test::MakeMedia(dir_->File("silent.mkv"), silent));
  const CliRun run = RunCli("-q -f mp4 -o " + Out() + " --join shapes " + members);
  ASSERT_EQ(run.status, 0) << run.out;
  ASSERT_EQ(FilesIn(out_.Path()), std::vector<std::string>{"shapes.mp4"});
  const std::string output = out_.File("shapes.mp4");
  EXPECT_EQ(CountStreams(output).video, 1);
  EXPECT_EQ(CountStreams(output).audio, 1);
  // With 2 s per member, the four members fill the slots 0–2, 2–4, 4–6 and 6–8 s. Both streams
  // must reach the 8 s end, so the sound file's slot gets video and the silent video's slot gets
  // audio.
  EXPECT_NEAR(test::ProbeDurationSeconds(output), 8.0, 0.15);
  EXPECT_NEAR(test::ProbeStreamSpan(output, AVMEDIA_TYPE_VIDEO).end, 8.0, 0.1);
  EXPECT_NEAR(test::ProbeStreamSpan(output, AVMEDIA_TYPE_AUDIO).end, 8.0, 0.1);
  const test::InputFile file = test::OpenProbed(output);
  for (unsigned i = 0; i < file->nb_streams; ++i) {
    const AVCodecParameters* par = file->streams[i]->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_VIDEO) continue;
    const AVRational sar = par->sample_aspect_ratio.num ? par->sample_aspect_ratio : AVRational{1, 1};
    // Every video stream must show 4:3, the first member's display aspect, even where the
    // anamorphic member's pictures sit.
    EXPECT_NEAR(av_q2d(sar) * par->width / par->height, 4.0 / 3, 0.01);
  }
  int rate = 0;
  const std::vector<float> samples = test::DecodeAudioMono(output, -1, &rate);
  // Each window lies 0.4 s inside its member's slot. The silent member's slot, 6–8 s, must have an
  // RMS near zero.
  EXPECT_NEAR(ToneBetween(samples, rate, 2.4, 3.6), 660.0, 3.0);
  EXPECT_NEAR(ToneBetween(samples, rate, 4.4, 5.6), 880.0, 3.0);
  EXPECT_LT(test::Rms(samples, size_t(6.4 * rate), size_t(7.6 * rate)), 0.01) << "silence";
}

// Log lines of the progress view: "[N/M] label: ..." per task.
struct LogTask {
  // SIZE_MAX means the task was never seen. An unfinished task therefore counts as running up to
  // the last line.
  size_t firstLine = SIZE_MAX;  // first line naming the task
  size_t endLine = SIZE_MAX;    // its "finished in" line
};

TEST_F(VidoraCliConvert, RunsFourFilesTwoAtATimeWithReadableLogLines) {
  // Long enough (and upscaled) that each conversion reports while it runs.
  test::MediaSpec clipSpec = test::AviMpeg4Mp3Spec();
  clipSpec.seconds = 8;
  std::string inputs;
  for (int i = 1; i <= 4; ++i) {
    // Only clip1 is encoded; clips 2 to 4 are byte copies of it, made with cp.
    const std::string copy = dir_->File("clip" + std::to_string(i) + ".avi");
    if (i == 1) {
      test::MakeMedia(copy, clipSpec);
    } else {
      test::RunCommand("cp " + test::ShellQuote(dir_->File("clip1.avi")) + " " +
                           test::ShellQuote(copy), "copying");
    }
    inputs += " " + test::ShellQuote(copy);
  }
  const CliRun run = RunCli("-j 2 -f mp4 --size 640x480 -o " + Out() + inputs);
  ASSERT_EQ(run.status, 0) << run.out;
  for (unsigned char c : run.out)
    ASSERT_TRUE(c == '\n' || c >= 0x20) << "control character " << int(c) << " in\n" << run.out;

  // Not a terminal: plain lines, in the order things happened.
  std::vector<std::string> lines;
  std::istringstream text(run.out);
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  std::vector<LogTask> tasks(4);
  for (size_t i = 0; i < lines.size(); ++i) {
    for (size_t task = 0; task < 4; ++task) {
      // rfind with position 0 is a starts-with test for "[N/4] ", where N is the task index plus
      // one.
      if (lines[i].rfind("[" + std::to_string(task + 1) + "/4] ", 0) != 0) continue;
      tasks[task].firstLine = std::min(tasks[task].firstLine, i);
      if (Contains(lines[i], ": finished in ")) tasks[task].endLine = i;
    }
  }
  size_t mostAtOnce = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    size_t running = 0;
    // A task counts as running from its first line up to, but not including, its "finished in"
    // line.
    for (const LogTask& task : tasks) running += task.firstLine <= i && i < task.endLine;
    mostAtOnce = std::max(mostAtOnce, running);
  }
  for (size_t task = 0; task < 4; ++task) {
    SCOPED_TRACE(task);
    ASSERT_NE(tasks[task].endLine, SIZE_MAX) << run.out;
    // A task's first line must already be a progress line, showing its percentage and elapsed
    // time.
    EXPECT_TRUE(Contains(lines[tasks[task].firstLine], "%  elapsed ")) << run.out;
    const std::string output = out_.File("clip" + std::to_string(task + 1) + ".mp4");
    EXPECT_NEAR(test::ProbeDurationSeconds(output), 8.0, 0.2);
  }
  // A maximum of exactly 2 shows both that the tasks overlapped and that -j 2 was never exceeded.
  EXPECT_EQ(mostAtOnce, 2u) << run.out;
}

TEST_F(VidoraCliConvert, CtrlCStopsALongConversionCleanly) {
  test::MediaSpec clipSpec = test::AviMpeg4Mp3Spec();
  clipSpec.seconds = 20;
  const std::string longInput = test::MakeMedia(dir_->File("long.avi"), clipSpec);
  // Upscaled (to the input's 4:3: the picture fills the frame) so that the
  // conversion takes far longer than the test waits.
  test::ChildProcess cli = test::VidoraCli({"-f", "mp4", "--size", "1280x960", "-o", out_.Path(), longInput});
  ASSERT_GT(cli.Pid(), 0);
  // Waiting for the first progress line makes the interrupt land while the conversion is running,
  // not during start-up.
  ASSERT_TRUE(cli.ReadUntil("%  elapsed", std::chrono::seconds(60))) << cli.Output();

  const auto interrupted = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(cli.Pid(), SIGINT), 0);
  EXPECT_TRUE(cli.ReadUntil("", std::chrono::seconds(20))) << cli.Output();
  // An interrupted run says so in its exit status.
  EXPECT_EQ(cli.Wait(), 130) << cli.Output();
  // The run must stop within 10 s of the signal, which is much less than the full 20 s upscaled
  // conversion would take.
  EXPECT_LT(std::chrono::steady_clock::now() - interrupted, std::chrono::seconds(10));
  EXPECT_TRUE(Contains(cli.Output(), "Stopping")) << cli.Output();
  EXPECT_TRUE(Contains(cli.Output(), "stopped after")) << cli.Output();
  EXPECT_FALSE(Contains(cli.Output(), "finished in")) << cli.Output();
}

TEST_F(VidoraCliDvd, ConvertsChaptersOfATitleWithTheChosenAudioTrack) {
  const test::DvdFixtureTitle& title = test::TwoTitleDvdTitles()[0];
  char audio[16];
  // The second audio id of title 1 is written in hex, as the listing shows ids, for example
  // "0xc1".
  std::snprintf(audio, sizeof audio, "0x%x", unsigned(title.audioIds[1]));
  test::TempDir out;
  const CliRun run = RunCli("-q -f mp4 -o " + test::ShellQuote(out.Path()) + " --dvd " +
                            test::ShellQuote(iso_) + " --title 1 --chapters 2-3 --audio " + audio);
  ASSERT_EQ(run.status, 0) << run.out;
  const std::vector<std::string> files = FilesIn(out.Path());
  // A DVD title's output is named after its title number, not after the image file.
  ASSERT_EQ(files, std::vector<std::string>{"dvd_title1.mp4"});
  const std::string output = out.File(files[0]);
  EXPECT_EQ(CountStreams(output).audio, 1);
  // Chapters 2–3 run from the start of chapter 2 to the end of the title, so the expected length
  // is the title's length minus chapterStarts[1].
  EXPECT_NEAR(test::ProbeDurationSeconds(output), title.seconds - title.chapterStarts[1], 0.5);
  // The tone of the chosen second track shows it was picked instead of the first.
  EXPECT_NEAR(ToneOf(output), title.audioTones[1], 5.0);
}

}  // namespace
}  // namespace vidora
