// The transcoder object: opening inputs and outputs as the options say, the
// stream layout of outputs, join mode, codec lookup, and the life cycle
// (start refusals, pause, stop, terminate, time-outs, release).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "FFApi.h"
#include "FFmpegOutput.h"
#include "OutputParts.h"
#include "TranscodeTestSupport.h"

namespace vidora::test {
namespace {

namespace fs = std::filesystem;

// Adds nothing to TranscodeTest; the tests below take their temporary files from its dir member
// and build jobs with its MakeJob and RunJob helpers.
class FFmpegObjectTest : public TranscodeTest {};

// Stream types of a file, in stream order.
std::vector<AVMediaType> StreamTypes(const std::string& path) {
  // The file is opened and probed so that nb_streams and each codecpar are filled in. The types
  // come back in container order, so a test can compare the whole vector at once.
  InputFile file = OpenProbed(path);
  std::vector<AVMediaType> types;
  for (unsigned i = 0; i < file->nb_streams; ++i) types.push_back(file->streams[i]->codecpar->codec_type);
  return types;
}

// A TCP server on 127.0.0.1 that accepts connections and never answers.
class SilentServer {
 public:
  SilentServer() {
    // The listener is bound to the loopback address only, so a job under test reaches it without
    // leaving the machine.
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The value-initialised address leaves sin_port at zero, so the system picks a free port.
    // getsockname then reads the chosen port back into port_, and Url uses it.
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // The thread below accepts a single connection. Any later client waits in the backlog of 4 and
    // is never served.
    listen(listener_, 4);
    thread_ = std::thread([this] {
      // Blocks until a client connects or the destructor shuts the listener down. In the second
      // case accept returns a negative value and the thread ends without fulfilling accepted_.
      int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      // Wait for the request, tell the test, then hold the line open.
      char buffer[1024];
      (void)recv(client, buffer, sizeof buffer, 0);
      // A std::promise can be fulfilled and handed out only once. Accepted may therefore be called
      // a single time, and only one connection is ever signalled.
      accepted_.set_value();
      std::unique_lock lock(mutex_);
      // Holds the client socket open without answering until the destructor sets closing_. The
      // predicate also covers a notify that arrives before the wait begins.
      done_.wait(lock, [this] { return closing_; });
      close(client);
    });
  }
  ~SilentServer() {
    {
      // closing_ is written under the same mutex the thread waits on. This way the predicate
      // cannot miss it between its check and its sleep.
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    done_.notify_all();
    // Shutting the listener down wakes an accept that is still blocked because no client ever
    // came. Without it, the join below would hang.
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    // Joining is safe only after both wake-ups above. The thread ends either through the failed
    // accept or after closing the client.
    thread_.join();
  }
  // The path names a file the server never delivers. Only the host and port matter, pointing an
  // HTTP input at the silent listener.
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/clip.avi"; }
  std::future<void> Accepted() { return accepted_.get_future(); }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::promise<void> accepted_;
  std::mutex mutex_;
  std::condition_variable done_;
  bool closing_ = false;
};

// ---- Creation ----

#ifndef NDEBUG
TEST(FFmpegObjectDeathTest, MaxFilesOutsideOneTo512FailsTheAssertion) {
  // There is no fixture here, so the encoder libraries are loaded by hand. The death checks exist
  // only in builds where assertions are active, and each matches "MaxFiles" in the assertion
  // message.
  ASSERT_TRUE(FFLoader().LoadLibraries(EncoderLibraries));
  EXPECT_DEATH(TCustomFFmpeg(0), "MaxFiles");
  EXPECT_DEATH(TCustomFFmpeg(513), "MaxFiles");
}
#endif

TEST_F(FFmpegObjectTest, NewObjectHasTheSpecifiedDefaults) {
  // 512 is the largest count the constructor accepts; the death test shows that 0 and 513 abort.
  TCustomFFmpeg job(512);
  EXPECT_EQ(job.MaxFiles(), 512);
  // IoTimeout is in milliseconds: the time-out test sets 700 and measures at least 0.6 s, so the
  // default 10000 means 10 s.
  EXPECT_EQ(job.IoTimeout, 10000);
  EXPECT_EQ(job.ReportInterval, 500000);
  EXPECT_EQ(job.PreviewInterval, 100000);
  // TotalDuration is -1 until an input is opened; afterwards it counts microseconds, about 3e6 for
  // a 3 s file.
  EXPECT_EQ(job.TotalDuration(), -1);
  EXPECT_FALSE(job.Running() || job.Finished() || job.Completed() || job.RunError());
  // No "threads" option: the library chooses the codec thread count.
  EXPECT_EQ(job.CodecThreadCount(), 0);
  job.SetOption("threads", "3");
  EXPECT_EQ(job.CodecThreadCount(), 3);
}

// ---- Inputs ----

TEST_F(FFmpegObjectTest, ForcedInputFormatOpensAFileWithAForeignExtension) {
  // The copy gets an extension that does not reveal its container, so only the forced format can
  // make the open succeed.
  std::string avi = AviMpeg4Mp3(dir.Path());
  std::string renamed = dir.File("clip.dat");
  fs::copy_file(avi, renamed);
  TCustomFFmpeg job(4);
  job.SetOption("f", "avi");
  ASSERT_TRUE(job.OpenInputFile(renamed)) << job.FailureText();
  EXPECT_STREQ(job.Inputs()[0].Context->iformat->name, "avi");
  // The format option is used up by the input and does not carry over to the next output file.
  EXPECT_TRUE(job.Settings.FileFormat.empty());

  job.SetOption("f", "nosuchformat");
  // An unknown format name is reported as an error caught by ErrorOf, not through the false
  // return, and the name appears in quotes.
  EXPECT_EQ(ErrorOf([&] { job.OpenInputFile(renamed); }), "Unknown input format: \"nosuchformat\"");
}

TEST_F(FFmpegObjectTest, InputStartTimeSeeksAndShiftsTimestamps) {
  std::string avi = AviMpeg4Mp3(dir.Path());
  std::string out = dir.File("from1s.avi");
  auto job = MakeJob({{avi, "ss=1"}}, out, "vcodec=mpeg4\nacodec=libmp3lame");
  ASSERT_TRUE(job);
  EXPECT_EQ(job->Settings.StartTime, 0);  // consumed by the input
  // ss=1 becomes an offset of minus one second in microseconds. The source timestamps are shifted
  // by it so the output starts at 0.
  EXPECT_EQ(job->Inputs()[0].TsOffset, -1000000);
  ASSERT_EQ(RunJob(*job), "");
  auto frames = DecodeVideoFrames(out);
  ASSERT_FALSE(frames.empty());
  // The first second is gone: the output starts at source frame 25, at time 0.
  EXPECT_NEAR(frames.front().patternIndex, 25, 1);
  EXPECT_NEAR(frames.front().seconds, 0.0, 0.041);
  EXPECT_NEAR(double(frames.size()), 25, 2);
}

TEST_F(FFmpegObjectTest, ProgramIdSelectsTheProgramsStreams) {
  std::string ts = TsTwoPrograms(dir.Path());
  std::string out = dir.File("program2.mp4");
  auto job = MakeJob({{ts, "programid=2"}}, out, "vcodec=mpeg4\nacodec=aac");
  ASSERT_TRUE(job);
  EXPECT_EQ(job->Settings.OptProgramId, 0);  // consumed by the input
  ASSERT_EQ(RunJob(*job), "");
  EXPECT_EQ(StreamTypes(out), (std::vector<AVMediaType>{AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO}));
  int rate = 0;
  auto samples = DecodeAudioMono(out, -1, &rate);
  // The two programs carry different tones, so 880 Hz shows the audio came from program 2 and not
  // from the other one.
  EXPECT_NEAR(DominantFrequency(samples, rate), 880, 5);  // program 2's tone
}

TEST_F(FFmpegObjectTest, UnknownProgramIdFailsTheOpen) {
  std::string ts = TsTwoPrograms(dir.Path());
  TCustomFFmpeg job(4);
  job.SetOption("programid", "7");
  // The decoder name set here shows that a failed open still clears the per-input settings,
  // checked after the call, and adds no input.
  job.SetOption("vcodec", "mpeg2video");  // per-input settings are consumed on failure too
  EXPECT_FALSE(job.OpenInputFile(ts));
  EXPECT_EQ(job.FailureText(), "Specified program id not found");
  EXPECT_EQ(job.InputCount(), 0);
  EXPECT_EQ(job.Settings.OptProgramId, 0);
  EXPECT_TRUE(job.Settings.VideoCodecName.empty());
}

TEST_F(FFmpegObjectTest, InputOpenFailuresNameTheFile) {
  TCustomFFmpeg job(4);
  std::string missing = dir.File("missing.avi");
  EXPECT_FALSE(job.OpenInputFile(missing));
  // The message is the path followed by the system error text.
  EXPECT_EQ(job.FailureText(), missing + ": No such file or directory");

  std::string garbage = Garbage(dir.Path());
  EXPECT_FALSE(job.OpenInputFile(garbage));
  // Only the prefix "path: " is checked, because the rest of the text comes from the demuxer.
  EXPECT_EQ(job.FailureText().rfind(garbage + ": ", 0), 0u) << job.FailureText();

  // For an input, vcodec names a decoder. libx264 is only an encoder, so the open fails before any
  // input is added.
  job.SetOption("vcodec", "libx264");  // an encoder, not a decoder
  EXPECT_FALSE(job.OpenInputFile(AviMpeg4Mp3(dir.Path())));
  EXPECT_EQ(job.FailureText(), "Unknown decoder 'libx264'");
  EXPECT_EQ(job.InputCount(), 0);
}

TEST_F(FFmpegObjectTest, OpenInputUpdatesThePendingSettingsAndDuration) {
  TCustomFFmpeg job(4);
  ASSERT_TRUE(job.OpenInputFile(MkvChaptersTwoAudioSubs(dir.Path())));
  // Opening an input copies its picture and sound parameters into the pending Settings, which a
  // later output will use.
  EXPECT_EQ(job.Settings.FrameWidth, 320);
  EXPECT_EQ(job.Settings.FrameHeight, 240);
  EXPECT_NEAR(job.Settings.FrameAspectRatio, 4.0 / 3.0, 1e-4);
  EXPECT_EQ(job.Settings.FrameRate.num, 25);
  // The last audio stream wins: MP3 mono 48 kHz.
  EXPECT_EQ(job.Settings.AudioSampleRate, 48000);
  EXPECT_EQ(job.Settings.AudioChannels, 1);
  EXPECT_NEAR(double(job.TotalDuration()), 3e6, 1e5);
}

// The server accepts the connection but never answers, so only IoTimeout can end the open.
TEST_F(FFmpegObjectTest, StalledNetworkInputTimesOut) {
  SilentServer server;
  LogCapture log;
  TCustomFFmpeg job(4);
  job.IoTimeout = 700;
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(job.OpenInputFile(server.Url()));
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // At least 0.6 s allows some timer slack around the 700 ms limit. The upper bound of 8 s stays
  // below the 10 s default, which shows the new value took effect.
  EXPECT_GE(seconds, 0.6);
  EXPECT_LT(seconds, 8.0);
  EXPECT_EQ(job.FailureText().rfind(server.Url() + ": ", 0), 0u) << job.FailureText();
  EXPECT_TRUE(log.Has(llInfo, "connecting/reading/writing timeout"));
}

TEST_F(FFmpegObjectTest, StopCancelsABlockedOpenOnAnotherThread) {
  SilentServer server;
  LogCapture log;
  TCustomFFmpeg job(4);
  job.IoTimeout = 0;  // no time-out: only the stop ends the wait
  // The future is taken before the open starts, because Accepted may be called only once.
  auto accepted = server.Accepted();
  std::thread stopper([&] {
    // The stopper waits until the server holds the request, so Stop lands while OpenInputFile is
    // blocked reading. It is not given time to act before the open begins.
    accepted.wait();
    job.Stop(false);
  });
  EXPECT_FALSE(job.OpenInputFile(server.Url()));
  stopper.join();
  EXPECT_TRUE(log.Has(llInfo, "connecting/reading/writing canceled"));
}

// ---- Outputs and their streams ----

struct StreamRuleCase {
  const char* name;
  const char* input;  // "avi", "mp3", "mkv"
  const char* output;
  const char* options;
  // The expected stream types, in the order the muxer holds them.
  std::vector<AVMediaType> expected;
};

class OutputStreamRules : public FFmpegObjectTest,
                          public ::testing::WithParamInterface<StreamRuleCase> {};

TEST_P(OutputStreamRules, CreateTheStreamsTheOptionsAndInputsAllow) {
  const StreamRuleCase& c = GetParam();
  // Any input name other than "avi" or "mp3" selects the Matroska file with chapters, two audio
  // streams and subtitles.
  std::string input = std::string(c.input) == "avi"   ? AviMpeg4Mp3(dir.Path())
                      : std::string(c.input) == "mp3" ? Mp3Audio(dir.Path())
                                                      : MkvChaptersTwoAudioSubs(dir.Path());
  auto job = MakeJob({{input, ""}}, dir.File(c.output), c.options);
  ASSERT_TRUE(job);
  // The stream list is checked right after set-up, with no run. MakeJob has already opened the
  // input and the output.
  TMuxer& muxer = *job->Outputs()[0].Muxer;
  std::vector<AVMediaType> types;
  for (auto& stream : muxer.Streams) types.push_back(stream->Type);
  EXPECT_EQ(types, c.expected);
}

// One-letter names keep the rows of the table below short.
constexpr AVMediaType V = AVMEDIA_TYPE_VIDEO, A = AVMEDIA_TYPE_AUDIO, S = AVMEDIA_TYPE_SUBTITLE;

// "an=1" and a bare "vn" both switch a kind off. An mp3 input has no video to give despite vcodec.
// A named video codec adds video even to wav. newaudio and newvideo append streams after the
// defaults, giving V A A V. The lambda turns each case's name into the test name.
INSTANTIATE_TEST_SUITE_P(
    Rules, OutputStreamRules,
    ::testing::Values(
        StreamRuleCase{"Defaults", "avi", "a.avi", "", {V, A}},
        StreamRuleCase{"AudioOff", "avi", "b.avi", "an=1", {V}},
        StreamRuleCase{"VideoOff", "avi", "c.avi", "vn", {A}},
        StreamRuleCase{"NoVideoInputDespiteCodecName", "mp3", "d.avi", "vcodec=mpeg4", {A}},
        StreamRuleCase{"CodecNameAddsAKindTheFormatLacks", "avi", "e.wav", "vcodec=mpeg4", {V, A}},
        StreamRuleCase{"CoverPictureDefaultDoesNotCount", "avi", "f.mp3", "", {A}},
        StreamRuleCase{"M4aStaysAudio", "avi", "g.m4a", "", {A}},
        StreamRuleCase{"SubtitlesFollowTheFormat", "mkv", "h.mkv", "", {V, A, S}},
        StreamRuleCase{"NewAudioAndNewVideo", "avi", "i.mkv", "newaudio\nnewvideo", {V, A, A, V}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FFmpegObjectTest, FrameHookOptionReachesTheHooks) {
  TCustomFFmpeg job(4);
  std::string value = dir.File("no-such-plugin.so") + " -w 3";
  // The whole option value, plugin path and arguments included, is repeated in the error, and no
  // hook is left registered.
  EXPECT_EQ(ErrorOf([&] { job.SetOption("vhook", value); }),
            "Failed to add video hook function: " + value);
  EXPECT_FALSE(job.Hooks.HasFrameHooks());
}

TEST_F(FFmpegObjectTest, AudioOffIsConsumedOnlyByANewAudioStream) {
  std::string mp3 = Mp3Audio(dir.Path());
  TCustomFFmpeg job(4);
  ASSERT_TRUE(job.OpenInputFile(mp3));
  job.SetOption("an", "");
  // OpenOutputFile returns the number of outputs so far, or -1 on failure. An mp2 output of an mp3
  // with audio off has no stream at all.
  ASSERT_EQ(job.OpenOutputFile(dir.File("first.mp2"), false), 1);
  EXPECT_TRUE(job.Outputs()[0].Muxer->Streams.empty());
  EXPECT_TRUE(job.Settings.AudioDisable);  // no audio stream was made: still on
  ASSERT_EQ(job.OpenOutputFile(dir.File("second.mp2"), false), 2);
  EXPECT_TRUE(job.Outputs()[1].Muxer->Streams.empty());
  // newaudio adds its stream to the latest output, Outputs()[1], and clears the disable flag that
  // the two outputs before it left set.
  job.SetOption("newaudio", "");
  EXPECT_EQ(job.Outputs()[1].Muxer->Streams.size(), 1u);
  EXPECT_FALSE(job.Settings.AudioDisable);
}

TEST_F(FFmpegObjectTest, StreamIdTableGivesContainerIdsAndIsEmptiedPerOutput) {
  std::string avi = AviMpeg4Mp3(dir.Path());
  std::string out = dir.File("ids.ts");
  // Each streamid entry pairs an output stream index with a container id. The table is emptied
  // once this output has used it, so the next output starts without it.
  auto job = MakeJob({{avi, ""}}, out, "vcodec=mpeg2video\nacodec=mp2\nstreamid=0:300\nstreamid=1:301");
  ASSERT_TRUE(job);
  EXPECT_TRUE(job->Settings.StreamIds.empty());
  ASSERT_EQ(RunJob(*job), "");
  InputFile file = OpenProbed(out);
  ASSERT_EQ(file->nb_streams, 2u);
  EXPECT_EQ(file->streams[0]->id, 300);
  EXPECT_EQ(file->streams[1]->id, 301);
}

TEST_F(FFmpegObjectTest, JoinModeMakesOneEntryPerInputOverOneMuxer) {
  std::string a = AviMpeg4Mp3(dir.Path());
  TCustomFFmpeg job(8);
  // The same 2 s file is opened three times; the join flag on the single output sets up join mode.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(job.OpenInputFile(a)) << job.FailureText();
  ASSERT_EQ(job.OpenOutputFile(dir.File("joined.avi"), true), 1);
  EXPECT_TRUE(job.JoinMode());
  // SetupJoin turns the one output into one entry per input, and all entries share the first
  // muxer. TotalDuration becomes the sum, about 3 × 2.04 s.
  job.SetupJoin();
  ASSERT_EQ(job.OutputCount(), 3);
  EXPECT_EQ(job.Outputs()[0].Muxer, job.Outputs()[2].Muxer);
  EXPECT_NEAR(double(job.TotalDuration()), 3 * 2.04e6, 0.2e6);
  EXPECT_EQ(job.OpenOutputFile(dir.File("second.avi"), false), -1);
  EXPECT_EQ(job.FailureText(), "Cannot join more than one output file.");
}

TEST_F(FFmpegObjectTest, OutputFailuresAndWhatTheyLeave) {
  std::string avi = AviMpeg4Mp3(dir.Path());
  TCustomFFmpeg job(4);
  ASSERT_TRUE(job.OpenInputFile(avi));

  job.SetOption("f", "nosuchmuxer");
  // Each failed open returns -1, sets FailureText and adds no output. The next call reports a
  // different reason, so the forced format does not carry into it.
  EXPECT_EQ(job.OpenOutputFile(dir.File("a.avi"), false), -1);
  EXPECT_EQ(job.FailureText(), "Requested output format 'nosuchmuxer' is not a suitable output format");

  EXPECT_EQ(job.OpenOutputFile(dir.File("a.unknownext"), false), -1);
  EXPECT_EQ(job.FailureText(), "Unable to find a suitable output format for '" + dir.File("a.unknownext") + "'");

  std::string still = dir.File("still.png");
  EXPECT_EQ(job.OpenOutputFile(still, false), -1);
  // A picture output needs a number pattern in its file name, and "still.png" has none.
  EXPECT_EQ(job.FailureText(), still + ": Number syntax expected in filename");

  std::string unwritable = dir.File("no/such/folder/out.avi");
  EXPECT_EQ(job.OpenOutputFile(unwritable, false), -1);
  EXPECT_EQ(job.FailureText(), unwritable + ": No such file or directory");

  job.SetOption("acodec", "nosuchcodec");
  EXPECT_EQ(job.OpenOutputFile(dir.File("b.avi"), false), -1);
  EXPECT_EQ(job.FailureText(), "new_audio_stream fail: Unknown encoder 'nosuchcodec'");

  job.SetOption("vcodec", "mp2");
  EXPECT_EQ(job.OpenOutputFile(dir.File("c.avi"), false), -1);
  // mp2 is an audio encoder, so naming it as the video codec fails when the video stream is
  // created.
  EXPECT_EQ(job.FailureText(), "new_video_stream fail: Invalid encoder type 'mp2'");

  EXPECT_EQ(job.OutputCount(), 0);
  // A failed open leaves no file behind, and with no output AddStream raises an error.
  EXPECT_FALSE(fs::exists(dir.File("b.avi")));
  EXPECT_EQ(ErrorOf([&] { job.AddStream(AVMEDIA_TYPE_AUDIO); }),
            "At least one output file must be specified");
}

TEST_F(FFmpegObjectTest, ExperimentalEncoderNeedsStrict) {
  std::string avi = AviMpeg4Mp3(dir.Path());
  TCustomFFmpeg job(4);
  ASSERT_TRUE(job.OpenInputFile(avi));
  job.SetOption("vn", "1");
  job.SetOption("acodec", "vorbis");
  EXPECT_EQ(job.OpenOutputFile(dir.File("a.ogg"), false), -1);
  EXPECT_EQ(job.FailureText(),
            "new_audio_stream fail: encoder 'vorbis' is experimental and might produce bad results.\r\n"
            "Add '-strict experimental' if you want to use it.\r\n"
            "Or use the non experimental encoder 'libvorbis'.");
  // strict is set first, and the codec is named again for the new output.
  job.SetOption("strict", "experimental");
  job.SetOption("acodec", "vorbis");
  EXPECT_EQ(job.OpenOutputFile(dir.File("a.ogg"), false), 1) << job.FailureText();
  EXPECT_STREQ(job.Outputs()[0].Muxer->Streams[0]->Encoder->name, "vorbis");
}

TEST_F(FFmpegObjectTest, UnsupportedSampleRateTakesTheClosestWithAWarning) {
  std::string avi = AviMpeg4Mp3(dir.Path());
  LogCapture log;
  TCustomFFmpeg job(4);
  ASSERT_TRUE(job.OpenInputFile(avi));
  job.SetOption("vn", "1");
  job.SetOption("acodec", "mp2");
  job.SetOption("ar", "44000");
  ASSERT_EQ(job.OpenOutputFile(dir.File("a.mp2"), false), 1) << job.FailureText();
  // 44000 Hz is not in mp2's list; the closest entry, 44100, is taken and a warning is logged.
  EXPECT_EQ(job.Outputs()[0].Muxer->Streams[0]->Context->sample_rate, 44100);
  EXPECT_TRUE(log.Has(llWarning, "Requested sampling rate unsupported using closest supported (44100)"));
}

TEST(FFmpegOutputHelpers, EncoderChoicesFollowTheEncodersLists) {
  ASSERT_TRUE(FFLoader().LoadLibraries(EncoderLibraries));
  const AVCodec* mp2 = ff::avcodec_find_encoder_by_name("mp2");
  EXPECT_EQ(ChooseEncoderSampleRate(mp2, 44000), 44100);
  EXPECT_EQ(ChooseEncoderSampleRate(mp2, 48000), 48000);
  const AVCodec* mjpeg = ff::avcodec_find_encoder_by_name("mjpeg");
  EXPECT_EQ(ChooseEncoderPixelFormat(mjpeg, 0, AV_PIX_FMT_RGB24), mjpeg->pix_fmts[0]);
  // 4 is the number of entries mjpeg's list gives when called with -1.
  EXPECT_EQ(EncoderPixelFormats(mjpeg, -1).size(), 4u);
  const AVCodec* lame = ff::avcodec_find_encoder_by_name("libmp3lame");  // s32p, fltp, s16p
  // libmp3lame has no packed S16, so the request maps to its planar form, S16P. FLTP is listed and
  // kept as it is. U8 has no match in either form and falls back to the first entry of the list.
  EXPECT_EQ(ChooseEncoderSampleFormat(lame, AV_SAMPLE_FMT_S16), AV_SAMPLE_FMT_S16P);
  EXPECT_EQ(ChooseEncoderSampleFormat(lame, AV_SAMPLE_FMT_FLTP), AV_SAMPLE_FMT_FLTP);
  EXPECT_EQ(ChooseEncoderSampleFormat(lame, AV_SAMPLE_FMT_U8), lame->sample_fmts[0]);
  // 320/240 already equals 4/3, so the pixels are square: 1:1.
  AVRational square = SampleAspectFor(4.0f / 3.0f, 320, 240);
  EXPECT_EQ(square.num, 1);
  EXPECT_EQ(square.den, 1);
}

// ---- Life cycle ----

TEST_F(FFmpegObjectTest, StartWithoutOutputsReportsOnceAndNeverStartsAgain) {
  TCustomFFmpeg job(4);
  ASSERT_TRUE(job.OpenInputFile(AviMpeg4Mp3(dir.Path())));
  LogCapture log;
  int calls = 0;
  job.TerminateProc = [&](TCustomFFmpeg& sender) {
    ++calls;
    EXPECT_EQ(&sender, &job);
    EXPECT_TRUE(sender.RunError());
    EXPECT_FALSE(sender.Running());
  };
  // With no output the start is refused at once. TerminateProc runs before Start returns, the
  // inputs are released, and the error is logged at llQuiet.
  EXPECT_EQ(job.Start(true), nullptr);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(job.Finished());
  EXPECT_EQ(job.RunErrorText(), "At least one output file must be specified");
  EXPECT_TRUE(log.Has(llQuiet, "At least one output file must be specified"));
  EXPECT_EQ(job.InputCount(), 0);  // released
  // A finished job never starts again, and the refusal does not call TerminateProc a second time.
  EXPECT_EQ(job.Start(false), nullptr);
  EXPECT_EQ(calls, 1);
}

TEST_F(FFmpegObjectTest, StartWithoutInputsReportsTheInputError) {
  TCustomFFmpeg job(4);
  job.SetOption("vcodec", "mpeg4");
  ASSERT_EQ(job.OpenOutputFile(dir.File("a.avi"), false), 1);
  // With an output but no input, the input check is the one reported.
  EXPECT_EQ(job.Start(false), nullptr);
  EXPECT_EQ(job.RunErrorText(), "At least one input file must be specified");
}

TEST_F(FFmpegObjectTest, ThreadedRunEndsWithOneTerminateCallOnItsThread) {
  auto job = MakeJob({{AviMpeg4Mp3(dir.Path()), ""}}, dir.File("out.avi"));
  ASSERT_TRUE(job);
  std::promise<std::thread::id> terminated;
  job->TerminateProc = [&](TCustomFFmpeg&) { terminated.set_value(std::this_thread::get_id()); };
  // The thread is returned suspended and the run begins only at Resume. Starting again meanwhile
  // is refused.
  TConvertThread* thread = job->Start(true, tpLower);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(job->Start(true), nullptr);  // already running
  thread->Resume();
  // TerminateProc runs on the worker thread, as the differing thread id shows.
  auto id = terminated.get_future().get();
  EXPECT_NE(id, std::this_thread::get_id());
  job->Stop(true);  // returns at once: the thread is done or finishing
  EXPECT_TRUE(job->Completed());
  EXPECT_FALSE(job->RunError());
}

TEST_F(FFmpegObjectTest, StopWithWaitOnAPausedConversion) {
  auto job = MakeJob({{AviMpeg4Mp3(dir.Path()), "re"}}, dir.File("out.avi"));
  ASSERT_TRUE(job);
  // With ReportInterval at 0 the test relies on a progress call reaching the callback early in the
  // run.
  job->ReportInterval = 0;
  std::promise<void> paused;
  bool pausedOnce = false;
  int terminations = 0;
  job->ProgressProc = [&](TCustomFFmpeg& sender, int input, int64_t, int64_t, int64_t, float, float,
                          int, int) {
    // Calls with a negative input index are skipped, and only the first per-input call pauses. The
    // pause is made on the worker thread from inside the callback.
    if (pausedOnce || input < 0) return;
    pausedOnce = true;
    sender.Pause();
    paused.set_value();
  };
  job->TerminateProc = [&](TCustomFFmpeg&) { ++terminations; };
  job->Start(true)->Resume();
  paused.get_future().wait();
  EXPECT_TRUE(job->Paused());
  // Stopping a paused run with wait ends it without completion, clears the pause, and delivers
  // exactly one termination.
  job->Stop(true);
  EXPECT_FALSE(job->Running());
  EXPECT_FALSE(job->Completed());
  EXPECT_FALSE(job->Paused());
  EXPECT_EQ(terminations, 1);
}

TEST_F(FFmpegObjectTest, ResumeLetsAPausedConversionFinish) {
  auto job = MakeJob({{AviMpeg4Mp3(dir.Path()), ""}}, dir.File("out.avi"));
  ASSERT_TRUE(job);
  job->ReportInterval = 0;
  std::promise<void> paused;
  bool pausedOnce = false;
  std::promise<void> finished;
  job->ProgressProc = [&](TCustomFFmpeg& sender, int input, int64_t, int64_t, int64_t, float, float,
                          int, int) {
    if (pausedOnce || input < 0) return;
    pausedOnce = true;
    sender.Pause();
    paused.set_value();
  };
  job->TerminateProc = [&](TCustomFFmpeg&) { finished.set_value(); };
  job->Start(true)->Resume();
  paused.get_future().wait();
  // Resuming from the test thread lets the run go on. The future then waits for TerminateProc, so
  // the later Stop(true) returns at once.
  job->Resume();
  finished.get_future().wait();
  job->Stop(true);
  EXPECT_TRUE(job->Completed());
  // The 2 s source at 25 frames per second gives 50 frames, so nothing was lost across the pause.
  EXPECT_NEAR(double(DecodeVideoFrames(dir.File("out.avi")).size()), 50, 1);
}

TEST_F(FFmpegObjectTest, TerminateWithoutARunDeliversFromAnotherThread) {
  TCustomFFmpeg job(4);
  std::promise<std::thread::id> delivered;
  job.TerminateProc = [&](TCustomFFmpeg& sender) {
    EXPECT_FALSE(sender.Completed());
    delivered.set_value(std::this_thread::get_id());
  };
  // With no run, Terminate(false) delivers TerminateProc on another thread, and get() waits for
  // that delivery.
  job.Terminate(false);
  EXPECT_NE(delivered.get_future().get(), std::this_thread::get_id());
  // A second delivery would call set_value on the fulfilled promise, which throws. The test
  // therefore also checks that nothing more is delivered.
  job.Terminate(true);  // already delivered: nothing more
  EXPECT_TRUE(job.Finished());
  EXPECT_EQ(job.Start(false), nullptr);
}

TEST_F(FFmpegObjectTest, ReleaseDeletesEmptyOutputsAndKeepsWrittenOnes) {
  std::string avi = AviMpeg4Mp3(dir.Path());
  std::string empty = dir.File("empty.avi");
  {
    TCustomFFmpeg job(4);
    ASSERT_TRUE(job.OpenInputFile(avi));
    ASSERT_EQ(job.OpenOutputFile(empty, false), 1);
    // An output is written under its part path and gets its real name only when complete.
    // Destroying the job with nothing written removes the part file.
    EXPECT_TRUE(fs::exists(PartPath(empty)));
    EXPECT_FALSE(fs::exists(empty)) << "not before it is complete";
  }
  EXPECT_FALSE(fs::exists(PartPath(empty)));
  EXPECT_FALSE(fs::exists(empty));

  // A set-up failure before the header: the file goes.
  std::string failed = dir.File("failed.avi");
  // Two output streams with one map fails the set-up before the header is written, and both names
  // are deleted.
  auto bad = MakeJob({{avi, ""}}, failed, "map=0.0");  // one map for two streams
  ASSERT_TRUE(bad);
  EXPECT_EQ(RunJob(*bad), "Number of stream maps must match number of output streams");
  EXPECT_FALSE(fs::exists(failed));
  EXPECT_FALSE(fs::exists(PartPath(failed)));

  // Stopped right after the header: the file stays with what was written,
  // under its unfinished name.
  std::string stopped = dir.File("stopped.mp4");
  auto job = MakeJob({{avi, ""}}, stopped, "vcodec=mpeg4\nacodec=aac");
  ASSERT_TRUE(job);
  ASSERT_NE(job->Start(true), nullptr);
  job->Stop(true);  // starts the suspended thread, which sees the stop before its first packet
  EXPECT_FALSE(job->RunError()) << job->RunErrorText();
  EXPECT_FALSE(job->Completed());
  // A stopped output is kept under a name with "unfinished" put before the extension, and holds at
  // least the written header.
  const std::string kept = dir.File("stopped.unfinished.mp4");
  ASSERT_TRUE(fs::exists(kept));
  EXPECT_GT(fs::file_size(kept), 0u);
  EXPECT_FALSE(fs::exists(stopped));
  EXPECT_FALSE(fs::exists(PartPath(stopped)));
}

}  // namespace
}  // namespace vidora::test
