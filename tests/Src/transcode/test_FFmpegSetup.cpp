// The set-up of a conversion: pairing output streams with input streams
// (automatic and by maps), copy incompatibilities, two-pass log files,
// metadata and chapters.
#include <gtest/gtest.h>

#include <filesystem>

#include "FFApi.h"
#include "FFmpegSetup.h"
#include "LibavHelpers.h"
#include "TranscodeTestSupport.h"

namespace vidora::test {
namespace {

namespace fs = std::filesystem;

class SetupTest : public TranscodeTest {};

// ---- Stream maps ----

TEST_F(SetupTest, StreamMapsChooseTheSources) {
  std::string mkv = MkvChaptersTwoAudioSubs(dir.Path());
  std::string out = dir.File("mapped.avi");
  LogCapture log;
  // As the log lines below show, map=0.0 feeds output stream 0 from input stream 0.0. map=0:2:0.0
  // feeds output stream 1 from input stream 0.2, synchronised to 0.0.
  ASSERT_EQ(Convert(mkv, out, "vcodec=mpeg4\nacodec=libmp3lame\nmap=0.0\nmap=0:2:0.0"), "");
  int rate = 0;
  auto samples = DecodeAudioMono(out, -1, &rate);
  EXPECT_NEAR(DominantFrequency(samples, rate), 880, 5);  // the second audio stream
  EXPECT_TRUE(log.Has(llVerbose, "  Stream #0.0 -> #0.0 (Video)"));
  EXPECT_TRUE(log.Has(llVerbose, "  Stream #0.2 -> #0.1 (Audio) [sync #0.0 (Video)]"));
}

// Map options appended to vcodec=mpeg4, and the exact error the set-up must return for them.
struct MapErrorCase {
  const char* name;
  const char* maps;
  const char* error;
};

class MapErrors : public SetupTest, public ::testing::WithParamInterface<MapErrorCase> {};

// A failed set-up must leave no output file behind.
TEST_P(MapErrors, FailTheSetUpAndLeaveNoFile) {
  const MapErrorCase& c = GetParam();
  std::string out = dir.File("never.avi");
  EXPECT_EQ(Convert(MkvChaptersTwoAudioSubs(dir.Path()), out, std::string("vcodec=mpeg4\n") + c.maps),
            c.error);
  EXPECT_FALSE(fs::exists(out));
}

// Each row breaks one rule: three maps for an output with a different stream count, stream 9 or
// file 3 where neither exists, a missing sync stream 0.7, and audio 0.1 sent to video output 0.0.
INSTANTIATE_TEST_SUITE_P(
    Cases, MapErrors,
    ::testing::Values(
        MapErrorCase{"CountMismatch", "map=0.0\nmap=0.1\nmap=0.2",
                     "Number of stream maps must match number of output streams"},
        MapErrorCase{"NoSuchStream", "map=0.0\nmap=0.9", "Could not find input stream #0.9"},
        MapErrorCase{"NoSuchFile", "map=0.0\nmap=3.1", "Could not find input stream #3.1"},
        MapErrorCase{"NoSuchSyncStream", "map=0.0\nmap=0.1:0.7", "Could not find sync stream #0.7"},
        MapErrorCase{"TypeMismatch", "map=0.1\nmap=0.0",
                     "Codec type mismatch for mapping #0.1 (Audio) -> #0.0 (Video)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetupTest, SecondAudioOutputReusesTheOnlyAudioInput) {
  std::string avi = AviMpeg4Mp3(dir.Path());
  std::string out = dir.File("twice.mkv");
  // vn drops video and newaudio adds a second audio output. With one audio input, both outputs
  // take it, so each carries the 440 Hz tone.
  ASSERT_EQ(Convert(avi, out, "vn\nacodec=libvorbis\nnewaudio"), "");
  InputFile file = OpenProbed(out);
  ASSERT_EQ(file->nb_streams, 2u);
  for (int stream = 0; stream < 2; ++stream) {
    int rate = 0;
    auto samples = DecodeAudioMono(out, stream, &rate);
    EXPECT_NEAR(DominantFrequency(samples, rate), 440, 3);
  }
}

TEST_F(SetupTest, WithAProgramTheSecondSearchIsNotMade) {
  std::string ts = TsTwoPrograms(dir.Path());
  // With programid=1 chosen on the transport stream, the second audio output gets no input and the
  // set-up fails with this text.
  auto job = MakeJob({{ts, "programid=1"}}, dir.File("twice.mkv"), "vn\nacodec=libvorbis\nnewaudio");
  ASSERT_TRUE(job);
  EXPECT_EQ(RunJob(*job), "Could not find input stream matching output stream #0.1 (Audio)");
}

// ---- Copy incompatibilities ----

struct CopyCase {
  const char* name;
  const char* options;
  // Sets callbacks or flags on the job's THookState before it runs. The case lambdas capture
  // nothing, so they convert to this pointer.
  void (*hooks)(THookState&);
  const char* error;
};

class CopyIncompatibilities : public SetupTest, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(CopyIncompatibilities, AreRefusedAtSetUp) {
  const CopyCase& c = GetParam();
  auto job = MakeJob({{AviMpeg4Mp3(dir.Path()), ""}}, dir.File("copy.avi"), c.options);
  ASSERT_TRUE(job);
  // The hooks are set between MakeJob and RunJob, so the conflict is found at set-up inside
  // RunJob.
  c.hooks(job->Hooks);
  EXPECT_EQ(RunJob(*job), c.error);
}

// The first four rows copy a stream while asking for decoded frames of the same kind, and must be
// refused. The last row puts an audio hook on re-encoded audio next to copied video, and must run
// with an empty error.
INSTANTIATE_TEST_SUITE_P(
    Cases, CopyIncompatibilities,
    ::testing::Values(
        CopyCase{"Volume", "acodec=copy\nvol=512", [](THookState&) {},
                 "-acodec copy and -vol are incompatible (frames are not decoded)"},
        CopyCase{"AudioHook", "acodec=copy",
                 [](THookState& h) {
                   h.AudioHookProc = [](void*, uint8_t*, AVSampleFormat, int, int, int, int64_t) {};
                 },
                 "-acodec copy and AudioHook are incompatible (frames are not decoded)"},
        CopyCase{"VideoHook", "vcodec=copy",
                 [](THookState& h) {
                   h.VideoOutputHookProc = [](void*, THookBitmap&, bool&, bool&, int64_t, int) {};
                 },
                 "-vcodec copy and VideoHook are incompatible (frames are not decoded)"},
        CopyCase{"Preview", "vcodec=copy", [](THookState& h) { h.SetPreviewFlags(PreviewBitmapFlag); },
                 "-vcodec copy and PostHooks are incompatible (frames are not decoded)"},
        CopyCase{"HooksDoNotBlockAnotherKind", "vcodec=copy\nacodec=libmp3lame",
                 [](THookState& h) {
                   h.AudioHookProc = [](void*, uint8_t*, AVSampleFormat, int, int, int, int64_t) {};
                 },
                 ""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Two passes ----

TEST_F(SetupTest, TwoPassWritesAndReadsTheNamedLog) {
  std::string avi = AviMpeg4Mp3(dir.Path());
  std::string prefix = dir.File("stats");
  std::string log = prefix + "-0.log";
  // Pass 1 writes its statistics to the prefix with -0.log appended, and more than 1000 bytes
  // shows they were written. Pass 2 reads the same file and must give all 50 pictures.
  ASSERT_EQ(Convert(avi, dir.File("pass1.avi"), "vcodec=mpeg4\nb=150000\nan\npass=1\npasslogfile=" + prefix), "");
  ASSERT_TRUE(fs::exists(log));
  EXPECT_GT(fs::file_size(log), 1000u);
  std::string out = dir.File("pass2.avi");
  ASSERT_EQ(Convert(avi, out, "vcodec=mpeg4\nb=150000\nan\npass=2\npasslogfile=" + prefix), "");
  EXPECT_EQ(DecodeVideoFrames(out).size(), 50u);
}

TEST_F(SetupTest, SecondPassWithoutTheLogFails) {
  std::string prefix = dir.File("missing");
  // The error names the file pass 2 looked for, built from the prefix as in pass 1.
  EXPECT_EQ(Convert(AviMpeg4Mp3(dir.Path()), dir.File("pass2.avi"),
                    "vcodec=mpeg4\nan\npass=2\npasslogfile=" + prefix),
            "Cannot read file: Error reading log file \"" + prefix + "-0.log\" for pass-2 encoding");
}

// ---- Metadata and chapters ----

using ContextPtr = av::FormatContextPtr;

// Builds a bare format context whose chapters span the given second pairs, stored in milliseconds
// with time base 1/1000. Ids start at 1 and titles run c0, c1 and so on. av_dynarray_add grows the
// array and its count together, with the unsigned count passed through an int pointer.
ContextPtr WithChapters(const std::vector<std::pair<int, int>>& seconds) {
  ContextPtr context(avformat_alloc_context());
  for (size_t i = 0; i < seconds.size(); ++i) {
    auto* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
    chapter->id = int64_t(i + 1);
    chapter->time_base = {1, 1000};
    chapter->start = seconds[i].first * 1000;
    chapter->end = seconds[i].second * 1000;
    av_dict_set(&chapter->metadata, "title", ("c" + std::to_string(i)).c_str(), 0);
    av_dynarray_add(&context->chapters, reinterpret_cast<int*>(&context->nb_chapters), chapter);
  }
  return context;
}

TEST(CopyChaptersTest, OffsetAndLimitCutTheChapterList) {
  // No TranscodeTest fixture here, so the libraries are loaded before any FFmpeg call.
  ASSERT_TRUE(FFLoader().LoadLibraries(EncoderLibraries));
  ContextPtr input = WithChapters({{0, 10}, {10, 20}, {20, 30}, {30, 40}});
  ContextPtr output(avformat_alloc_context());
  // Offset and limit are in microseconds, so 15 s and 10 s keep the window from 15 to 25 s.
  // Chapters 10–20 and 20–30 s are clipped to 15–20 and 20–25, then shifted back 15 s to 0–5000
  // and 5000–10000 ms. They keep their ids 2 and 3, and with true also their titles.
  CopyChaptersBetween(input.get(), output.get(), 15000000, 10000000, true);
  ASSERT_EQ(output->nb_chapters, 2u);
  EXPECT_EQ(output->chapters[0]->start, 0);
  EXPECT_EQ(output->chapters[0]->end, 5000);
  EXPECT_EQ(output->chapters[1]->start, 5000);
  EXPECT_EQ(output->chapters[1]->end, 10000);
  EXPECT_EQ(output->chapters[0]->id, 2);
  EXPECT_STREQ(av_dict_get(output->chapters[1]->metadata, "title", nullptr, 0)->value, "c2");

  ContextPtr all(avformat_alloc_context());
  // Offset 0 and an INT64_MAX limit keep all four chapters as they are; with false no metadata is
  // copied.
  CopyChaptersBetween(input.get(), all.get(), 0, INT64_MAX, false);
  ASSERT_EQ(all->nb_chapters, 4u);
  EXPECT_EQ(all->chapters[3]->end, 40000);
  EXPECT_EQ(all->chapters[3]->metadata, nullptr);
}

TEST_F(SetupTest, ChaptersAndMetadataFollowTheTrim) {
  std::string mkv = MkvChaptersTwoAudioSubs(dir.Path());
  std::string out = dir.File("trimmed.mkv");
  // ss=1.5 and t=1 keep 1.5 to 2.5 s of the source. The first chapter kept ends at 2.0 s in the
  // source, which is 0.5 s into the output.
  ASSERT_EQ(Convert(mkv, out, "vcodec=mpeg4\nacodec=libvorbis\nsn\nss=1.5\nt=1"), "");
  InputFile file = OpenProbed(out);
  ASSERT_EQ(file->nb_chapters, 2u);
  EXPECT_NEAR(double(file->chapters[0]->start) * av_q2d(file->chapters[0]->time_base), 0.0, 0.01);
  EXPECT_NEAR(double(file->chapters[0]->end) * av_q2d(file->chapters[0]->time_base), 0.5, 0.01);
  EXPECT_NEAR(double(file->chapters[1]->end) * av_q2d(file->chapters[1]->time_base), 1.0, 0.01);
  EXPECT_STREQ(av_dict_get(file->chapters[0]->metadata, "title", nullptr, 0)->value, "第二章");
  // Global and stream metadata are copied unless a map says otherwise.
  EXPECT_STREQ(av_dict_get(file->metadata, "title", nullptr, 0)->value, "测试影片");
  EXPECT_STREQ(av_dict_get(file->streams[1]->metadata, "language", nullptr, 0)->value, "eng");
}

TEST_F(SetupTest, MetadataMapsAndTheirErrors) {
  std::string mkv = MkvChaptersTwoAudioSubs(dir.Path());
  std::string out = dir.File("meta.mkv");
  // Going by the expectations, map_meta_data=0,s1:0,c1 copies input chapter 1's metadata onto
  // output stream 1.
  ASSERT_EQ(Convert(mkv, out, "vcodec=mpeg4\nacodec=libvorbis\nsn\nmap_meta_data=0,s1:0,c1"), "");
  InputFile file = OpenProbed(out);
  EXPECT_STREQ(av_dict_get(file->streams[1]->metadata, "title", nullptr, 0)->value, "第二章");
  // The map names a stream and a chapter: those automatic copies are off,
  // the global one stays on.
  EXPECT_EQ(av_dict_get(file->streams[1]->metadata, "language", nullptr, 0), nullptr);
  // Without a trim all three chapters are written, but the first has no title because the chapter
  // copy is off.
  ASSERT_EQ(file->nb_chapters, 3u);
  EXPECT_EQ(av_dict_get(file->chapters[0]->metadata, "title", nullptr, 0), nullptr);
  EXPECT_STREQ(av_dict_get(file->metadata, "title", nullptr, 0)->value, "测试影片");

  // The source has three chapters and the conversion one input file, so chapter 9, file 4 and, in
  // map_chapters, file 2 are all out of range.
  EXPECT_EQ(Convert(mkv, dir.File("bad.mkv"), "vcodec=mpeg4\nmap_meta_data=0,c9:0"),
            "Invalid chapter index 9 while processing metadata maps");
  EXPECT_EQ(Convert(mkv, dir.File("bad.mkv"), "vcodec=mpeg4\nmap_meta_data=0:4"),
            "Invalid input file index 4 while processing metadata maps");
  EXPECT_EQ(Convert(mkv, dir.File("bad.mkv"), "vcodec=mpeg4\nmap_chapters=0:2"),
            "Invalid input file index 2 in chapter mapping.");
}

TEST_F(SetupTest, OutputWithoutStreamsFails) {
  std::string mp3 = Mp3Audio(dir.Path());
  // With audio dropped, the MP3 input leaves the output with no stream at all.
  auto job = MakeJob({{mp3, ""}}, dir.File("nothing.mp3"), "an");
  ASSERT_TRUE(job);
  EXPECT_EQ(RunJob(*job), "Output file #0 does not contain any stream");
}

TEST_F(SetupTest, EncoderThatCannotOpenNamesTheStream) {
  LogCapture log;
  std::string text =
      "Error while opening encoder for output stream #0.0 (Video) - maybe incorrect parameters such "
      "as bit_rate, rate, width or height. Please check error log message to find out more detail "
      "information.";
  // H.263 takes only a few picture sizes.
  EXPECT_EQ(Convert(AviMpeg4Mp3(dir.Path()), dir.File("bad.3gp"), "vcodec=h263\nan\ns=300x200"), text);
  EXPECT_TRUE(log.Has(llError, text));
  // The mapping table is still logged at llVerbose in a run whose encoder fails to open.
  EXPECT_TRUE(log.Has(llVerbose, "Stream mapping:"));
}

}  // namespace
}  // namespace vidora::test
