// Whole conversions checked by decoding the outputs again: format and codec
// changes, resizing, stream copy, trims, the size limit, join, a frame-size
// change, progress.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "SubtitleFixtures.h"
#include "TranscodeTestSupport.h"

namespace vidora::test {
namespace {

namespace fs = std::filesystem;

// Runs whole conversions through the transcoder test helpers and checks each output by decoding it
// again: codec names from probing, frame counts, the test pattern's frame index against each
// frame's time, and the dominant audio tone. Each test builds its input clips in the fixture's
// temporary folder. It converts with Convert, or with MakeJob and RunJob when it needs hooks,
// progress callbacks, several inputs or per-input options. An empty returned string means success.
// StreamCount, CodecOf and SubtitleStarts read the outputs back, and ExpectPatternFollowsTime ties
// every decoded picture to the source frame for its time.
class ConvertTest : public TranscodeTest {};

// Counts the streams of the freshly probed file whose codec parameters have the given media type;
// gives 0 when none match, as for video in an audio-only output.
int StreamCount(const std::string& path, AVMediaType type) {
  InputFile file = OpenProbed(path);
  int count = 0;
  for (unsigned i = 0; i < file->nb_streams; ++i) count += file->streams[i]->codecpar->codec_type == type;
  return count;
}

// Returns the codec name of the first stream of the given type in stream order. It returns an
// empty string when the file has no such stream, so a codec comparison then fails.
std::string CodecOf(const std::string& path, AVMediaType type) {
  InputFile file = OpenProbed(path);
  for (unsigned i = 0; i < file->nb_streams; ++i)
    if (file->streams[i]->codecpar->codec_type == type)
      return avcodec_get_name(file->streams[i]->codecpar->codec_id);
  return "";
}

// Every frame shows the pattern frame that belongs at its time (source at 25 fps).
// Every frame shows the pattern frame that belongs at its time (source at 25
// fps), exactly or within `frames` frames.
void ExpectPatternFollowsTime(const std::vector<FrameInfo>& frames, double sourceOffset = 0,
                              double tolerance = 0.5) {
  // The expected index is (time + sourceOffset) × 25. A frame at 0.2 s with offset 0.5 expects
  // 17.5, so a tolerance of 1.01 accepts 17 or 18 while the default 0.5 accepts only those two as
  // well.
  for (const FrameInfo& frame : frames) {
    // ASSERT returns from this function at the first unreadable picture (negative index), so the
    // remaining frames are not compared.
    ASSERT_GE(frame.patternIndex, 0) << "unreadable picture at " << frame.seconds;
    EXPECT_NEAR(frame.patternIndex, (frame.seconds + sourceOffset) * 25, tolerance)
        << "at " << frame.seconds;
  }
}

TEST_F(ConvertTest, AviToMp4AndBack) {
  std::string avi = AviMpeg4Mp3(dir.Path());
  std::string mp4 = dir.File("out.mp4");
  ASSERT_EQ(Convert(avi, mp4, "vcodec=libx264\nacodec=aac"), "");
  EXPECT_EQ(CodecOf(mp4, AVMEDIA_TYPE_VIDEO), "h264");
  EXPECT_EQ(CodecOf(mp4, AVMEDIA_TYPE_AUDIO), "aac");
  auto frames = DecodeVideoFrames(mp4);
  // Exactly 50 pictures: the 2 s source at 25 fps, none dropped or repeated by the H.264 leg.
  EXPECT_EQ(frames.size(), 50u);
  ExpectPatternFollowsTime(frames);
  int rate = 0;
  // The call fills rate with the output's sample rate, which DominantFrequency needs to give the
  // tone in hertz.
  auto samples = DecodeAudioMono(mp4, -1, &rate);
  EXPECT_NEAR(DominantFrequency(samples, rate), 440, 3);

  std::string back = dir.File("back.avi");
  ASSERT_EQ(Convert(mp4, back, "vcodec=mpeg4\nacodec=libmp3lame"), "");
  EXPECT_EQ(CodecOf(back, AVMEDIA_TYPE_VIDEO), "mpeg4");
  EXPECT_EQ(CodecOf(back, AVMEDIA_TYPE_AUDIO), "mp3");
  frames = DecodeVideoFrames(back);
  // The way back to AVI allows one frame either way, where the MP4 leg demands exactly 50.
  EXPECT_NEAR(double(frames.size()), 50, 1);
  ExpectPatternFollowsTime(frames);
  samples = DecodeAudioMono(back, -1, &rate);
  EXPECT_NEAR(DominantFrequency(samples, rate), 440, 3);
  EXPECT_NEAR(ProbeDurationSeconds(back), 2.0, 0.15);
}

TEST_F(ConvertTest, DefaultCodecsOfTheFormat) {
  std::string mkv = MkvChaptersTwoAudioSubs(dir.Path());
  std::string mp4 = dir.File("default.mp4");
  // With no options the output container's default encoders are used: for MP4, H.264 and AAC.
  ASSERT_EQ(Convert(mkv, mp4), "");
  EXPECT_EQ(CodecOf(mp4, AVMEDIA_TYPE_VIDEO), "h264");
  EXPECT_EQ(CodecOf(mp4, AVMEDIA_TYPE_AUDIO), "aac");
  EXPECT_EQ(StreamCount(mp4, AVMEDIA_TYPE_SUBTITLE), 0);  // MP4 has no default subtitle codec
  // 75 pictures, every picture of the Matroska source, while its subtitles are dropped.
  EXPECT_EQ(DecodeVideoFrames(mp4).size(), 75u);
}

TEST_F(ConvertTest, SubtitlesAreDecodedAndEncodedAgain) {
  std::string mkv = MkvChaptersTwoAudioSubs(dir.Path());
  struct Case {
    std::string output, options, codec;
  };
  // MP4 needs mov_text named; Matroska with no option encodes the subtitles as ass.
  for (const Case& c : {Case{dir.File("subs.mp4"), "scodec=mov_text", "mov_text"},
                        Case{dir.File("subs.mkv"), "", "ass"}}) {
    SCOPED_TRACE(c.output);
    ASSERT_EQ(Convert(mkv, c.output, c.options), "");
    EXPECT_EQ(CodecOf(c.output, AVMEDIA_TYPE_SUBTITLE), c.codec);
    InputFile file = OpenProbed(c.output);
    int subtitleIndex = -1;
    for (unsigned i = 0; i < file->nb_streams; ++i)
      if (file->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE) subtitleIndex = int(i);
    AVPacket* packet = av_packet_alloc();
    std::vector<double> starts;
    while (av_read_frame(file.get(), packet) >= 0) {
      // MP4 ends each cue with an empty sample of its own; only cues with text count.
      if (packet->stream_index == subtitleIndex && packet->size > 2)
        starts.push_back(double(packet->pts) * av_q2d(file->streams[subtitleIndex]->time_base));
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
    // One start per cue of kMkvCues: a missing or extra text sample fails here before any time is
    // compared.
    ASSERT_EQ(starts.size(), kMkvCues.size());
    // Within a frame: the input starts 23 ms before 0 (its AAC priming) and moves up by that.
    for (size_t i = 0; i < starts.size(); ++i) EXPECT_NEAR(starts[i], kMkvCues[i].start, 0.04);
  }
}

// The start times of the packets of the first subtitle stream.
std::vector<double> SubtitleStarts(const std::string& path) {
  InputFile file = OpenProbed(path);
  int subtitleIndex = -1;
  // The subtitleIndex < 0 condition ends the scan at the first subtitle stream.
  for (unsigned i = 0; i < file->nb_streams && subtitleIndex < 0; ++i)
    if (file->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE) subtitleIndex = int(i);
  std::vector<double> starts;
  // A file without subtitles yields an empty vector, which the callers' size assertions then
  // reject.
  if (subtitleIndex < 0) return starts;
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(file.get(), packet) >= 0) {
    // Every packet of the stream counts, empty ones included, unlike the size > 2 filter in the
    // test above.
    if (packet->stream_index == subtitleIndex)
      starts.push_back(double(packet->pts) * av_q2d(file->streams[subtitleIndex]->time_base));
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  return starts;
}

// DVD picture subtitles cannot be encoded as text: an output format that
// holds them gets them copied, any other refuses the conversion at its start.
TEST_F(ConvertTest, PictureSubtitlesAreCopiedWhereTheyCannotBeEncoded) {
  const std::string avi = AviMpeg4Mp3(dir.Path());
  // Two picture cues whose start times, 0.4 and 1.2 s, are what the output packets are checked
  // against below; the fixture writes movie.idx beside the AVI.
  MakeVobSub(dir.File("movie"), {{0.4, 0.9, 40, 180, 240, 40}, {1.2, 1.6, 40, 180, 240, 40}}, 320, 240);
  struct Case {
    std::string output, options;
  };
  for (const Case& c : {Case{dir.File("pictures.mkv"), ""}, Case{dir.File("pictures.mp4"), "scodec=mov_text"}}) {
    SCOPED_TRACE(c.output);
    // Two inputs with empty per-input options: the AVI supplies video and audio, the .idx file the
    // picture subtitles.
    auto job = MakeJob({{avi, ""}, {dir.File("movie.idx"), ""}}, c.output, c.options);
    ASSERT_TRUE(job);
    ASSERT_EQ(RunJob(*job), "");
    EXPECT_EQ(CodecOf(c.output, AVMEDIA_TYPE_SUBTITLE), "dvd_subtitle");
    const std::vector<double> starts = SubtitleStarts(c.output);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_NEAR(starts[0], 0.4, 0.05);
    EXPECT_NEAR(starts[1], 1.2, 0.05);
    // All 50 pictures of the AVI still arrive beside the copied subtitles.
    EXPECT_EQ(DecodeVideoFrames(c.output).size(), 50u);
  }
  // A subtitle-only job into SRT cannot hold the pictures, so RunJob must return the refusal and
  // the job must not count as completed.
  auto job = MakeJob({{dir.File("movie.idx"), ""}}, dir.File("pictures.srt"));
  ASSERT_TRUE(job);
  const std::string error = RunJob(*job);
  EXPECT_NE(error.find("dvd_subtitle subtitles cannot be encoded as subrip, and srt cannot hold them"),
            std::string::npos)
      << error;
  EXPECT_FALSE(job->Completed());
}

// One way of resizing: the test name suffix, the options appended after vcodec=mpeg4, and the size
// every output picture must have.
struct ResizeCase {
  const char* name;
  const char* options;
  int width, height;
};

class Resize : public ConvertTest, public ::testing::WithParamInterface<ResizeCase> {};

TEST_P(Resize, EveryFrameHasTheNewSizeAndTheRightPicture) {
  const ResizeCase& c = GetParam();
  std::string out = dir.File("resized.avi");
  // Options are newline-separated lines, so the case's options simply follow the codec line.
  ASSERT_EQ(Convert(AviMpeg4Mp3(dir.Path()), out, std::string("vcodec=mpeg4\n") + c.options), "");
  auto frames = DecodeVideoFrames(out);
  ASSERT_NEAR(double(frames.size()), 50, 1);
  for (const FrameInfo& frame : frames) {
    EXPECT_EQ(frame.width, c.width);
    EXPECT_EQ(frame.height, c.height);
  }
  // Resizing must neither drop, repeat nor reorder pictures: the pattern still follows the time.
  ExpectPatternFollowsTime(frames);
}

// SizeThenGraph expects 320x240, half of 640x480, so the graph must act on the picture already
// scaled by s; halving the 320x240 source would give 160x120.
INSTANTIATE_TEST_SUITE_P(
    Ways, Resize,
    ::testing::Values(ResizeCase{"SizeOption", "s=160x120", 160, 120},
                      ResizeCase{"FilterGraph", "vf=scale=192:144", 192, 144},
                      ResizeCase{"SizeThenGraph", "s=640x480\nvf=scale=iw/2:ih/2", 320, 240},
                      ResizeCase{"Deinterlace", "deinterlace\ns=176x144", 176, 144}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConvertTest, AudioOnlyConversions) {
  struct Case {
    std::string input, output, options, codec;
  };
  std::vector<Case> cases = {
      {WavAudio(dir.Path()), dir.File("a.mp3"), "ab=128000", "mp3"},
      {FlacAudio(dir.Path()), dir.File("a.m4a"), "", "aac"},
      {Mp3Audio(dir.Path()), dir.File("a.wav"), "", "pcm_s16le"},
      {AviMpeg4Mp3(dir.Path()), dir.File("b.mp3"), "", "mp3"},  // the video is left out
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    ASSERT_EQ(Convert(c.input, c.output, c.options), "");
    EXPECT_EQ(StreamCount(c.output, AVMEDIA_TYPE_VIDEO), 0);
    EXPECT_EQ(CodecOf(c.output, AVMEDIA_TYPE_AUDIO), c.codec);
    int rate = 0;
    auto samples = DecodeAudioMono(c.output, -1, &rate);
    // Duration comes from sample count over rate, e.g. 88200 samples at 44.1 kHz make 2.0 s; each
    // output must be within 0.1 s of that.
    EXPECT_NEAR(double(samples.size()) / rate, 2.0, 0.1);
    EXPECT_NEAR(DominantFrequency(samples, rate), 440, 3);
  }
}

TEST_F(ConvertTest, StreamCopyKeepsThePacketsAndPictures) {
  std::string mkv = MkvChaptersTwoAudioSubs(dir.Path());
  std::string out = dir.File("copy.mp4");
  ASSERT_EQ(Convert(mkv, out, "vcodec=copy\nacodec=copy\nsn"), "");
  // Both copied codecs stay as in the Matroska source: mpeg4 video and AAC audio.
  EXPECT_EQ(CodecOf(out, AVMEDIA_TYPE_VIDEO), "mpeg4");
  EXPECT_EQ(CodecOf(out, AVMEDIA_TYPE_AUDIO), "aac");
  auto frames = DecodeVideoFrames(out);
  ASSERT_EQ(frames.size(), 75u);
  // The input starts before 0 (the AAC priming): every stream moves by the same amount.
  double shift = frames.front().seconds;
  // 1024 / 44100 ≈ 0.0232 s is the time of the first copied picture.
  EXPECT_NEAR(shift, 1024.0 / 44100, 0.002);
  // Passing -shift makes the expected index (t − 0.0232) × 25, so the first picture at 0.0232 s
  // maps to pattern 0.
  ExpectPatternFollowsTime(frames, -shift);
  int rate = 0;
  auto samples = DecodeAudioMono(out, -1, &rate);
  EXPECT_NEAR(DominantFrequency(samples, rate), 440, 3);
}

TEST_F(ConvertTest, OnlyAFilterGraphLoadsTheFilterLibrary) {
  FFLoader().UnloadLibraries(LibraryBit(libAVFilter));  // as a new session has it
  const std::string avi = AviMpeg4Mp3(dir.Path());
  ASSERT_EQ(Convert(avi, dir.File("copied.mkv"), "vcodec=copy\nacodec=libvorbis"), "");
  EXPECT_FALSE(FFLoader().Loaded(libAVFilter)) << "copied pictures go through no filter graph";
  EXPECT_EQ(DecodeVideoFrames(dir.File("copied.mkv")).size(), 50u);

  // hflip needs a filter graph, so this second conversion must load libAVFilter, and its frame
  // count shows every filtered picture was encoded.
  ASSERT_EQ(Convert(avi, dir.File("filtered.mkv"), "vcodec=mpeg4\nvf=hflip\nacodec=copy"), "");
  EXPECT_TRUE(FFLoader().Loaded(libAVFilter));
  EXPECT_EQ(DecodeVideoFrames(dir.File("filtered.mkv")).size(), 50u);
}

TEST_F(ConvertTest, CopyAndEncodeMixed) {
  std::string avi = AviMpeg4Mp3(dir.Path());
  std::string out = dir.File("mixed.mkv");
  // Video is copied from the AVI while the audio is encoded to Vorbis in the same job.
  ASSERT_EQ(Convert(avi, out, "vcodec=copy\nacodec=libvorbis"), "");
  EXPECT_EQ(CodecOf(out, AVMEDIA_TYPE_VIDEO), "mpeg4");
  EXPECT_EQ(CodecOf(out, AVMEDIA_TYPE_AUDIO), "vorbis");
  EXPECT_EQ(DecodeVideoFrames(out).size(), 50u);
}

TEST_F(ConvertTest, OutputTrimLandsWithinOneFrame) {
  std::string avi = AviMpeg4Mp3(dir.Path());
  std::string out = dir.File("trim.avi");
  // ss and t are output options here: 0.5 s of the source is skipped and 1 s kept.
  ASSERT_EQ(Convert(avi, out, "vcodec=mpeg4\nacodec=libmp3lame\nss=0.5\nt=1"), "");
  auto frames = DecodeVideoFrames(out);
  EXPECT_NEAR(double(frames.size()), 25, 1);
  ASSERT_FALSE(frames.empty());
  // 0.041 is just over one 40 ms frame period.
  EXPECT_NEAR(frames.front().seconds, 0.0, 0.041);
  // Offset 0.5 puts output time 0 at source index 12.5, and 1.01 lets either neighbouring frame
  // count.
  ExpectPatternFollowsTime(frames, 0.5, 1.01);
  int rate = 0;
  auto samples = DecodeAudioMono(out, -1, &rate);
  EXPECT_NEAR(double(samples.size()) / rate, 1.0, 0.06);
}

// The input seek lands on a key frame before the start; the pictures decoded
// up to the start are not shown. The first frame is the one at the start, also
// when the start lies a little off a frame's time (a frame's time rounded to
// milliseconds); a start inside a frame takes the frame whose time is nearest.
TEST_F(ConvertTest, InputTrimStartsOnTheFrameAtTheStart) {
  std::string avi = AviMpeg4Mp3(dir.Path());
  const struct {
    const char* start;
    int firstFrame;
  } cases[] = {{"0.6", 15}, {"0.601", 15}, {"0.599", 15}, {"0.61", 15}, {"0.63", 16}, {"1", 25}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    std::string out = dir.File(std::string("trim") + c.start + ".mp4");
    // ss sits in the per-input options, so the input is sought, unlike the output ss above; t=1
    // still bounds the output to 25 pictures.
    auto job = MakeJob({{avi, std::string("ss=") + c.start}}, out, "vcodec=libx264\nacodec=aac\nt=1");
    ASSERT_TRUE(job);
    ASSERT_EQ(RunJob(*job), "");
    auto frames = DecodeVideoFrames(out);
    EXPECT_EQ(frames.size(), 25u);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front().patternIndex, c.firstFrame);
    // Offset firstFrame / 25 bases the expected indexes on the first decoded picture; 0.51 absorbs
    // times rounded to milliseconds.
    ExpectPatternFollowsTime(frames, c.firstFrame / 25.0, 0.51);
  }
}

TEST_F(ConvertTest, SizeLimitStopsWithATrailer) {
  MediaSpec clipSpec = AviMpeg4Mp3Spec();
  // Six seconds at 800 kbit/s is about 600 kB of video, ten times the 60000-byte limit, so the
  // limit must cut the conversion short.
  clipSpec.seconds = 6;
  std::string avi = MakeMedia(dir.File("long.avi"), clipSpec);
  std::string out = dir.File("limited.mp4");
  const int64_t limit = 60000;
  auto job = MakeJob({{avi, ""}}, out, "vcodec=mpeg4\nb=800000\nacodec=aac\nfs=" + std::to_string(limit));
  ASSERT_TRUE(job);
  ASSERT_EQ(RunJob(*job), "");
  EXPECT_TRUE(job->Completed());
  int64_t size = int64_t(fs::file_size(out));
  // The size must reach the limit yet stay under three times it: the stop follows soon after the
  // limit is passed and still leaves room for the trailer.
  EXPECT_GE(size, limit);
  EXPECT_LT(size, limit * 3);
  // The trailer (the index of an MP4) is there: the file opens and plays.
  auto frames = DecodeVideoFrames(out);
  EXPECT_GT(frames.size(), 5u);
  // Fewer than 150 pictures, the full 6 s, proves the conversion stopped early.
  EXPECT_LT(frames.size(), 150u);
  EXPECT_GT(ProbeDurationSeconds(out), 0.2);
}

TEST_F(ConvertTest, FrameLimitEndsTheConversion) {
  std::string out = dir.File("ten.avi");
  // vframes=10 ends the job after ten encoded pictures; an leaves out audio, so only the picture
  // count decides the end.
  ASSERT_EQ(Convert(AviMpeg4Mp3(dir.Path()), out, "vcodec=mpeg4\nvframes=10\nan"), "");
  EXPECT_EQ(DecodeVideoFrames(out).size(), 10u);
}

TEST_F(ConvertTest, JoinPutsTheSecondInputAfterTheFirst) {
  MediaSpec first = AviMpeg4Mp3Spec();
  first.seconds = 10;
  // Both inputs share 160x120 and differ only in length and tone (440 vs 880 Hz), so the join
  // needs no size change.
  first.video->width = 160;
  first.video->height = 120;
  MediaSpec second = first;
  second.seconds = 20;
  second.audio[0].frequency = 880;
  std::string a = MakeMedia(dir.File("ten.avi"), first);
  std::string b = MakeMedia(dir.File("twenty.avi"), second);
  std::string out = dir.File("joined.avi");
  // The final true selects join mode: the inputs play one after the other into one output.
  auto job = MakeJob({{a, ""}, {b, ""}}, out, "vcodec=mpeg4\nacodec=libmp3lame", true);
  ASSERT_TRUE(job);
  // TotalDuration is in microseconds and known before the run: 10 s + 20 s = 30e6.
  EXPECT_NEAR(double(job->TotalDuration()), 30e6, 0.3e6);
  ASSERT_EQ(RunJob(*job), "");
  EXPECT_NEAR(ProbeDurationSeconds(out), 30, 0.3);
  auto frames = DecodeVideoFrames(out);
  EXPECT_NEAR(double(frames.size()), 750, 3);
  for (const FrameInfo& frame : frames) {
    ASSERT_GE(frame.patternIndex, 0);
    // The pattern counts from 0 again where the second input starts.
    double sourceTime = frame.seconds < 10 - 0.02 ? frame.seconds : frame.seconds - 10;
    EXPECT_NEAR(frame.patternIndex, sourceTime * 25, 0.5) << "at " << frame.seconds;
  }
  int rate = 0;
  auto samples = DecodeAudioMono(out, -1, &rate);
  EXPECT_NEAR(double(samples.size()) / rate, 30, 0.2);
  // Tones are measured at 1–9 s and 11–29 s, one second away from each end and from the join at 10
  // s, so no window mixes both frequencies.
  std::vector<float> part1(samples.begin() + rate, samples.begin() + 9 * rate);
  std::vector<float> part2(samples.begin() + 11 * rate, samples.begin() + 29 * rate);
  EXPECT_NEAR(DominantFrequency(part1, rate), 440, 3);
  EXPECT_NEAR(DominantFrequency(part2, rate), 880, 3);
}

TEST_F(ConvertTest, JoinByStreamCopy) {
  std::string a = AviMpeg4Mp3(dir.Path());
  std::string out = dir.File("copied.mkv");
  // The same 2 s clip joined to itself by copying; its second copy's pattern restarts at 2 s,
  // checked with one frame of slack.
  auto job = MakeJob({{a, ""}, {a, ""}}, out, "vcodec=copy\nacodec=copy", true);
  ASSERT_TRUE(job);
  ASSERT_EQ(RunJob(*job), "");
  auto frames = DecodeVideoFrames(out);
  ASSERT_NEAR(double(frames.size()), 100, 1);
  for (const FrameInfo& frame : frames) {
    double sourceTime = frame.seconds < 2.0 - 0.02 ? frame.seconds : frame.seconds - 2.0;
    EXPECT_NEAR(frame.patternIndex, sourceTime * 25, 1.01) << "at " << frame.seconds;
  }
}

TEST_F(ConvertTest, HooksSeeEveryPictureAndAudioBlock) {
  std::string out = dir.File("hooked.avi");
  auto job = MakeJob({{AviMpeg4Mp3(dir.Path()), ""}}, out, "vcodec=mpeg4\nacodec=libmp3lame\nvol=512");
  ASSERT_TRUE(job);
  std::vector<int64_t> inputPts, outputPts;
  std::vector<int> inputNumbers, outputNumbers;
  int audioBlocks = 0;
  void* sender = nullptr;
  job->Hooks.VideoInputHookProc = [&](void* from, THookBitmap&, bool&, bool& update, int64_t pts,
                                      int number) {
    sender = from;
    inputPts.push_back(pts);
    inputNumbers.push_back(number);
    // Clearing update leaves the input picture unchanged for encoding; only the output hook's
    // painting must show.
    update = false;
  };
  job->Hooks.VideoOutputHookProc = [&](void*, THookBitmap& bitmap, bool&, bool&, int64_t pts,
                                       int number) {
    outputPts.push_back(pts);
    outputNumbers.push_back(number);
    bitmap.Edit().Fill(0);  // black: written back into the picture to be encoded
  };
  job->Hooks.AudioHookProc = [&](void*, uint8_t* samples, AVSampleFormat, int, int, int size,
                                 int64_t) {
    ++audioBlocks;
    std::memset(samples, 0, size_t(size));  // silence, before the volume
  };
  ASSERT_EQ(RunJob(*job), "");
  // The sender handed to the hooks is the job itself.
  EXPECT_EQ(sender, job.get());
  ASSERT_EQ(inputNumbers.size(), 50u);
  ASSERT_EQ(outputNumbers.size(), 50u);
  for (size_t i = 0; i < 50; ++i) {
    EXPECT_EQ(inputNumbers[i], int(i) + 1);
    EXPECT_EQ(outputNumbers[i], int(i) + 1);
    // Times are in microseconds, 40000 per picture at 25 fps from 0, while numbers count from 1.
    EXPECT_EQ(inputPts[i], int64_t(i) * 40000);
    EXPECT_EQ(outputPts[i], int64_t(i) * 40000);
  }
  EXPECT_GT(audioBlocks, 50);
  // Every output picture is the painted one: the strip reads 0 throughout.
  for (const FrameInfo& frame : DecodeVideoFrames(out)) EXPECT_EQ(frame.patternIndex, 0);
  auto samples = DecodeAudioMono(out);
  float peak = 0;
  for (float sample : samples) peak = std::max(peak, std::fabs(sample));
  // A peak under 0.01 shows the zeroed blocks are the ones encoded.
  EXPECT_LT(peak, 0.01);
}

TEST_F(ConvertTest, FrameSizeChangeMidwayStillConvertsEveryLaterFrame) {
  std::string ts = SizeChangeMidway(dir.Path());
  std::string out = dir.File("steady.avi");
  LogCapture log;
  ASSERT_EQ(Convert(ts, out, "vcodec=mpeg4\ns=320x240"), "");
  // The change is logged at llQuiet with the new size and pixel format of the input stream.
  EXPECT_TRUE(log.Has(llQuiet, "Input Stream #0.0 frame size changed to 640x360, yuv420p"));
  auto frames = DecodeVideoFrames(out);
  EXPECT_NEAR(double(frames.size()), 50, 1);
  int late = 0;
  for (const FrameInfo& frame : frames) {
    EXPECT_EQ(frame.width, 320);
    // Only pictures after 1.05 s, past the change, are checked against the pattern; every picture
    // is checked for the 320 width.
    if (frame.seconds > 1.05) {
      ++late;
      EXPECT_NEAR(frame.patternIndex, frame.seconds * 25, 1.01) << "at " << frame.seconds;
    }
  }
  // At least 20 later pictures must exist, so the pattern check after the change is not empty.
  EXPECT_GE(late, 20);
}

TEST_F(ConvertTest, ProgressRisesAndEndsWithTheFinalReport) {
  MediaSpec clipSpec = AviMpeg4Mp3Spec();
  clipSpec.seconds = 3;
  std::string avi = MakeMedia(dir.File("three.avi"), clipSpec);
  auto job = MakeJob({{avi, ""}}, dir.File("progress.mp4"), "vcodec=mpeg4\nacodec=aac");
  ASSERT_TRUE(job);
  // ReportInterval 0 lets reports come without waiting, giving enough reports to check their
  // order.
  job->ReportInterval = 0;
  struct Report {
    int input;
    int64_t total, time, size;
    int frames;
  };
  std::vector<Report> reports;
  job->ProgressProc = [&](TCustomFFmpeg&, int input, int64_t total, int64_t time, int64_t size,
                          float, float, int, int frames) {
    reports.push_back({input, total, time, size, frames});
  };
  ASSERT_EQ(RunJob(*job), "");
  ASSERT_GE(reports.size(), 3u);
  // Every report but the last belongs to input 0 and never goes back in time or frame count.
  for (size_t i = 0; i + 1 < reports.size(); ++i) {
    EXPECT_EQ(reports[i].input, 0);
    EXPECT_LE(reports[i].time, reports[i + 1].time);
    EXPECT_LE(reports[i].frames, reports[i + 1].frames);
  }
  const Report& last = reports.back();
  EXPECT_EQ(last.input, -1);
  EXPECT_NEAR(double(last.total), 3.04e6, 0.1e6);
  EXPECT_NEAR(double(last.time), 3e6, 0.1e6);
  EXPECT_EQ(last.frames, 75);
  // The final size equals the finished file's, so the last report follows the trailer.
  EXPECT_EQ(last.size, int64_t(fs::file_size(dir.File("progress.mp4"))));
}

TEST_F(ConvertTest, NoVideoFrameMeansNoReport) {
  std::string avi = AviMpeg4Mp3(dir.Path());
  auto job = MakeJob({{avi, ""}}, dir.File("late.avi"), "vcodec=mpeg4\nss=5");  // past the end
  ASSERT_TRUE(job);
  int reports = 0;
  job->ProgressProc = [&](TCustomFFmpeg&, int, int64_t, int64_t, int64_t, float, float, int, int) {
    ++reports;
  };
  LogCapture log;
  // Nothing lies in the conversion range: the conversion fails (it wrote no
  // frame) instead of counting as finished.
  EXPECT_EQ(RunJob(*job).rfind("Nothing to convert:", 0), 0u);
  EXPECT_EQ(reports, 0);
  // A failed job must log no final statistics line with "muxing overhead".
  for (const auto& line : log.Lines()) EXPECT_EQ(line.text.find("muxing overhead"), std::string::npos);
}

TEST_F(ConvertTest, VideoStatisticsFileHasALinePerFrame) {
  std::string stats = dir.File("vstats.log");
  ASSERT_EQ(Convert(AviMpeg4Mp3(dir.Path()), dir.File("stats.avi"),
                    "vcodec=mpeg4\npsnr\nqphist\nvstats_file=" + stats),
            "");
  std::string text = ReadFileBytes(stats);
  // One newline per encoded frame: 50 lines for the 2 s clip.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 50);
  // The first line starts with the frame number right-aligned in six columns.
  EXPECT_EQ(text.rfind("frame=     1 q= ", 0), 0u) << text.substr(0, 80);
  EXPECT_NE(text.find("PSNR= "), std::string::npos);
  EXPECT_NE(text.find("type= I"), std::string::npos);
}

}  // namespace
}  // namespace vidora::test
