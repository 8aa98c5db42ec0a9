// The settings panel's rules without a window: splitting list texts, the
// initial lists, class and format changes, showing a format's block in the
// lists (every match rule and its fallback) and writing the choices back
// (both halves, the channel position and the audio bit-rate number).
#include "ConvertFormatRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "CatalogueTestSupport.h"

namespace vidora {
namespace {

using Entries = std::vector<std::string>;

// Commas, \r and \n all split; empty entries drop out; leading spaces are trimmed but trailing
// ones kept ("b "); a quote keeps commas inside it up to its partner, and an unclosed quote runs
// to the end.
TEST(ConvertFormatRules, ListTextsSplitIntoEntries) {
  const struct {
    const char* text;
    Entries entries;
  } cases[] = {
      {"", {}},
      {"自动, 15, 23.976", {"自动", "15", "23.976"}},
      {"  a,,  b ,\r\n c\n\nd\re", {"a", "b ", "c", "d", "e"}},
      {"\"1,2\", '3,4',x\"y,z\"", {"\"1,2\"", "'3,4'", "x\"y,z\""}},
      {"'open, to the end", {"'open, to the end"}},
      {"1 单声道, 2 立体声", {"1 单声道", "2 立体声"}},
      {",,, \r\n ,", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitChoiceList(c.text), c.entries) << c.text;
}

// Each rate is printed without trailing zeros: 29.97 as "29.97", 25 and 0 without a point.
TEST(ConvertFormatRules, FrameRatesInTheirShortestDecimalForm) {
  EXPECT_EQ(ShortestDecimal(25), "25");
  EXPECT_EQ(ShortestDecimal(29.97), "29.97");
  EXPECT_EQ(ShortestDecimal(23.976), "23.976");
  EXPECT_EQ(ShortestDecimal(0), "0");
}

// A catalogue with two classes: "视频" with two formats, "空" with none.
class ConvertFormatModelTest : public ::testing::Test {
 protected:
  // The codec pairs map display names to stored values: H.264 to h264, XviD to xvid.
  void SetUp() override {
    catalogue_.SetCatalogueTag("自动");
    catalogue_.AddCodecPair("H.264", "h264");
    catalogue_.AddCodecPair("XviD", "xvid");
    catalogue_.AppendRow(test::ClassRow("视频", 0, 0));
    catalogue_.AppendRow(test::ClassRow("空", 1, 1));
    TFormatRow mp4 = test::FormatRow("MP4", 0, "mp4");
    // The lists follow TChoiceList order and hold edge entries: "Other" has no codec pair, two
    // entries share 352*288, "640*x" has no numeric height, "127.5" is fractional and "一百" is no
    // number.
    mp4.Lists = {"自动, H.264, XviD, Other", "自动, 15, 25, 29.97",
                 "自动(0*0), 320*240, 352*288 cif, 352*288 again, 640*x", "自动, 800, 1200",
                 "自动, aac, mp3",           "自动, 44100, 48000",
                 "自动, 1 单声道, 2 立体声",  "自动, 64, 127.5, 128, 一百"};
    catalogue_.AppendRow(mp4);
    TFormatRow bare = test::FormatRow("Bare", 0, "avi");
    // Bare has a video codec list and nothing else usable; the one-byte "x" for audio bit rates
    // counts as no list.
    bare.Lists = {"H.264", "", "", "", "", "", "", "x"};
    catalogue_.AppendRow(bare);
    model_.Initialise(catalogue_, 2, 2);
  }

  TFormatRow& Mp4() { return *catalogue_.FindRow("MP4"); }
  const TChoiceItems& List(TChoiceList list) const { return model_.List(list); }
  std::string Selected(TChoiceList list) const {
    const std::string* text = model_.List(list).SelectedText();
    return text ? *text : "<none>";
  }

  TOutputFormatList catalogue_;
  TConvertFormatModel model_;
};

TEST(ConvertFormatModelInitial, ListsStartWithTheirInitialEntries) {
  const TConvertFormatModel model;
  // Before Initialise each list holds its built-in entries, selection 0, and no format is chosen.
  EXPECT_EQ(model.List(clVideoCodecs).Items, (Entries{"自动", "DivX", "XviD", "X264"}));
  EXPECT_EQ(model.List(clFrameRates).Items, (Entries{"自动", "10", "15", "25", "30"}));
  EXPECT_EQ(model.List(clFrameSizes).Items.size(), 29u);
  EXPECT_EQ(model.List(clFrameSizes).Items.back(), "1920x1080 - hd1080");
  EXPECT_EQ(model.List(clVideoBitRates).Items.back(), "2500");
  EXPECT_EQ(model.List(clAudioCodecs).Items, (Entries{"自动", "AAC", "AC3", "FLAC", "MP3"}));
  EXPECT_EQ(model.List(clSampleRates).Items.size(), 8u);
  EXPECT_EQ(model.List(clChannels).Items, (Entries{"自动", "单声道", "立体声"}));
  EXPECT_EQ(model.List(clAudioBitRates).Items.size(), 15u);
  for (size_t i = 0; i < ChoiceListCount; ++i) EXPECT_EQ(model.List(TChoiceList(i)).Selected, 0);
  EXPECT_EQ(model.SelectedFormat(), nullptr);
}

TEST_F(ConvertFormatModelTest, InitialiseSelectsTheFirstClassAndShowsItsFirstFormat) {
  ASSERT_EQ(model_.Classes().Items.size(), 2u);
  EXPECT_EQ(model_.Classes().Selected, 0);
  EXPECT_EQ(model_.Classes().Items[1].ImageIndex, 1);
  ASSERT_EQ(model_.Formats().Items.size(), 2u);
  EXPECT_EQ(model_.SelectedFormat(), &Mp4());
  // After Initialise the lists come from MP4's texts and replace the built-in ones.
  EXPECT_EQ(List(clFrameRates).Items, (Entries{"自动", "15", "25", "29.97"}));
  EXPECT_EQ(List(clAudioBitRates).Items.back(), "一百");
}

TEST_F(ConvertFormatModelTest, AClassWithoutFormatsEmptiesEveryList) {
  model_.SelectClass(1);
  EXPECT_TRUE(model_.Formats().Items.empty());
  EXPECT_EQ(model_.SelectedFormat(), nullptr);
  for (size_t i = 0; i < ChoiceListCount; ++i) {
    EXPECT_TRUE(List(TChoiceList(i)).Items.empty());
    // With no format every list is empty and its selection is -1, not 0.
    EXPECT_EQ(List(TChoiceList(i)).Selected, -1);
  }
  // Back to a class with formats: its first format is shown again.
  model_.SelectClass(0);
  EXPECT_EQ(model_.SelectedFormat(), &Mp4());
  // The three entries come from MP4's "自动, 44100, 48000".
  EXPECT_EQ(List(clSampleRates).Items.size(), 3u);
}

TEST_F(ConvertFormatModelTest, AFormatWithoutAListShowsAnEmptyList) {
  model_.SelectFormat(1);
  EXPECT_EQ(List(clVideoCodecs).Items, Entries{"H.264"});
  EXPECT_TRUE(List(clFrameRates).Items.empty());
  // A one-byte list text is "no list" in the file.
  EXPECT_TRUE(List(clAudioBitRates).Items.empty());

  // For Bare, an empty list writes the same values as no selection: frame rate 0 over the 30,
  // audio bit rate -1, audio codec "auto", channels -1; the video codec goes through the H.264
  // pair to h264.
  TFormatParameters block = NeutralFormatRecord().Parameters;
  block.FrameRate = 30;
  model_.WriteChoices(block);
  EXPECT_EQ(double(block.FrameRate), 0.0);
  EXPECT_EQ(float(block.AudioBitRate), -1.0f);
  EXPECT_EQ(FieldText(block.VideoCodec), "h264");
  EXPECT_EQ(FieldText(block.AudioCodec), "auto");
  EXPECT_EQ(int32_t(block.Channels), -1);
}

TEST_F(ConvertFormatModelTest, ABlockSelectsTheEntriesShowingItsValues) {
  TFormatParameters& block = Mp4().Record.Parameters;
  SetFieldText(block.VideoCodec, "XVID");  // no pair of that spelling: shown as it is
  block.FrameRate = 29.97;
  block.Width = 352;
  block.Height = 288;
  block.VideoBitRate = 1200;
  SetFieldText(block.AudioCodec, "MP3");
  block.SampleRate = 48000;
  block.Channels = 2;
  block.AudioBitRate = 128;
  model_.SelectFormat(0);
  // Matching ignores case: XVID selects XviD and MP3 selects mp3.
  EXPECT_EQ(Selected(clVideoCodecs), "XviD");
  EXPECT_EQ(Selected(clFrameRates), "29.97");
  // Of the two 352*288 entries the first wins, and the text after the size does not stop the
  // match.
  EXPECT_EQ(Selected(clFrameSizes), "352*288 cif");
  EXPECT_EQ(Selected(clVideoBitRates), "1200");
  EXPECT_EQ(Selected(clAudioCodecs), "mp3");
  EXPECT_EQ(Selected(clSampleRates), "48000");
  // Channel entries match on their leading number: 2 selects "2 立体声".
  EXPECT_EQ(Selected(clChannels), "2 立体声");
  EXPECT_EQ(Selected(clAudioBitRates), "128");
}

TEST_F(ConvertFormatModelTest, UnmatchedValuesFallBackOrKeepTheSelection) {
  TFormatParameters block = NeutralFormatRecord().Parameters;
  SetFieldText(block.VideoCodec, "h264");  // display name "H.264" through its pair
  block.FrameRate = 24;
  block.Width = 0;
  block.Height = 0;
  block.Channels = 0;         // the entry with the catalogue tag
  block.AudioBitRate = 127.5f;
  // Channels start at entry 2, so the test sees the value 0 move the selection to the tag entry.
  model_.SelectChoice(clChannels, 2);
  model_.ShowBlock(block);
  EXPECT_EQ(Selected(clVideoCodecs), "H.264");
  // No entry is 24, so the first entry is selected.
  EXPECT_EQ(Selected(clFrameRates), "自动");
  EXPECT_EQ(Selected(clFrameSizes), "自动(0*0)");
  EXPECT_EQ(Selected(clVideoBitRates), "自动");  // -1 is no entry
  EXPECT_EQ(Selected(clAudioCodecs), "自动");    // "auto" is no entry
  EXPECT_EQ(Selected(clChannels), "自动");
  // Fractional bit rates match exactly: 127.5 selects "127.5", not "128".
  EXPECT_EQ(Selected(clAudioBitRates), "127.5");

  // Nothing matches: channels and audio bit rate keep what they showed.
  block.Channels = 6;
  block.AudioBitRate = 100;
  block.Width = 1;
  block.Height = 1;
  // With 128 selected, a bit rate of 100 finds no entry and 128 stays; channels 6 likewise keep
  // "自动", while the frame size still falls back to its first entry.
  model_.SelectChoice(clAudioBitRates, 3);
  model_.ShowBlock(block);
  EXPECT_EQ(Selected(clChannels), "自动");
  EXPECT_EQ(Selected(clAudioBitRates), "128");
  EXPECT_EQ(Selected(clFrameSizes), "自动(0*0)") << "no entry with 1*1: the first";
}

// One row per choice: the entries picked and what the block holds after
// writing them.
TEST_F(ConvertFormatModelTest, ChoicesAreWrittenIntoTheBlock) {
  struct Pick {
    TChoiceList list;
    int position;
  };
  struct Expect {
    const char* videoCodec;
    double frameRate;
    int32_t width, height, videoBitRate;
    const char* audioCodec;
    int32_t sampleRate, channels;
    float audioBitRate;
  };
  // Traced for the "named" case: frame rate entry 3 gives 29.97, size 1 gives 320*240, sample rate
  // 2 gives 48000 and channel entry 2 gives 2; "352*288 cif" writes width 352 but height 0 because
  // "288 cif" is no number.
  const struct {
    const char* name;
    std::vector<Pick> picks;
    Expect expect;
  } cases[] = {
      {"the first entries (no codec pair for 自动)", {}, {"自动", 0, 0, 0, -1, "自动", -1, 0, -1}},
      {"named codecs and numbers",
       {{clVideoCodecs, 1}, {clFrameRates, 3}, {clFrameSizes, 1}, {clVideoBitRates, 2},
        {clAudioCodecs, 1}, {clSampleRates, 2}, {clChannels, 2}, {clAudioBitRates, 3}},
       {"h264", 29.97, 320, 240, 1200, "aac", 48000, 2, 128}},
      {"codec without a pair, text after the size, half a kilobit",
       {{clVideoCodecs, 3}, {clFrameRates, 1}, {clFrameSizes, 2}, {clChannels, 1},
        {clAudioBitRates, 2}},
       {"Other", 15, 352, 0, -1, "自动", -1, 1, 127.5f}},
      {"nothing selected",
       {{clVideoCodecs, -1}, {clFrameRates, -1}, {clFrameSizes, -1}, {clVideoBitRates, -1},
        {clAudioCodecs, -1}, {clSampleRates, -1}, {clChannels, -1}, {clAudioBitRates, -1}},
       {"auto", 0, 0, 0, -1, "auto", -1, -1, -1}},
      {"a height that is no number, an audio rate that is no number",
       {{clFrameSizes, 4}, {clAudioBitRates, 4}},
       {"自动", 0, 640, 0, -1, "自动", -1, 0, -1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model_.SelectFormat(0);
    // model_ persists across cases, so each case starts from every list at entry 0 before its
    // picks.
    for (size_t i = 0; i < ChoiceListCount; ++i) model_.SelectChoice(TChoiceList(i), 0);
    for (const Pick& pick : c.picks) model_.SelectChoice(pick.list, pick.position);
    TFormatParameters block = NeutralFormatRecord().Parameters;
    // 7 and 9 show whether the size fields get overwritten; any entry with a star writes both,
    // even as 0.
    block.Width = 7;
    block.Height = 9;
    model_.WriteChoices(block);
    EXPECT_EQ(FieldText(block.VideoCodec), c.expect.videoCodec);
    EXPECT_EQ(double(block.FrameRate), c.expect.frameRate);
    EXPECT_EQ(int32_t(block.Width), c.expect.width);
    EXPECT_EQ(int32_t(block.Height), c.expect.height);
    EXPECT_EQ(int32_t(block.VideoBitRate), c.expect.videoBitRate);
    EXPECT_EQ(FieldText(block.AudioCodec), c.expect.audioCodec);
    EXPECT_EQ(int32_t(block.SampleRate), c.expect.sampleRate);
    EXPECT_EQ(int32_t(block.Channels), c.expect.channels);
    EXPECT_EQ(float(block.AudioBitRate), c.expect.audioBitRate);
  }
}

TEST_F(ConvertFormatModelTest, AnEntryWithoutAStarLeavesTheSizeAlone) {
  // These entries use "x" instead of "*", so writing leaves width 7 and height 9 alone.
  catalogue_.FindRow("Bare")->Lists[clFrameSizes] = "720x576, 800x600";
  model_.SelectFormat(1);
  TFormatParameters block = NeutralFormatRecord().Parameters;
  block.Width = 7;
  block.Height = 9;
  model_.WriteChoices(block);
  EXPECT_EQ(int32_t(block.Width), 7);
  EXPECT_EQ(int32_t(block.Height), 9);
}

TEST_F(ConvertFormatModelTest, TheHalvesWriteOnlyTheirOwnFields) {
  // Entry 1 of video codecs is H.264, entry 2 of audio codecs is mp3, entry 1 of channels is "1
  // 单声道".
  model_.SelectChoice(clVideoCodecs, 1);
  model_.SelectChoice(clAudioCodecs, 2);
  model_.SelectChoice(clChannels, 1);
  TFormatParameters video = NeutralFormatRecord().Parameters;
  // The video half leaves the neutral block's audio codec "auto" and channels 0 untouched, and the
  // audio half leaves its video codec.
  model_.WriteVideoChoices(video);
  EXPECT_EQ(FieldText(video.VideoCodec), "h264");
  EXPECT_EQ(FieldText(video.AudioCodec), "auto");
  EXPECT_EQ(int32_t(video.Channels), 0);
  TFormatParameters audio = NeutralFormatRecord().Parameters;
  model_.WriteAudioChoices(audio);
  EXPECT_EQ(FieldText(audio.VideoCodec), "auto");
  EXPECT_EQ(FieldText(audio.AudioCodec), "mp3");
  EXPECT_EQ(int32_t(audio.Channels), 1);
}

TEST_F(ConvertFormatModelTest, SelectingATaskFormatMovesBothCombosAndShowsIt) {
  model_.SelectClass(1);
  // The class index moves the class combo from "空" back to 0, then the name picks Bare among that
  // class's formats.
  model_.SelectTaskFormat(0, "Bare");
  EXPECT_EQ(model_.Classes().Selected, 0);
  ASSERT_NE(model_.SelectedFormat(), nullptr);
  EXPECT_EQ(model_.SelectedFormat()->Name(), "Bare");
  EXPECT_EQ(List(clVideoCodecs).Items, Entries{"H.264"});
  // Neither class nor format known: nothing changes.
  model_.SelectTaskFormat(9, "None");
  EXPECT_EQ(model_.SelectedFormat()->Name(), "Bare");
  EXPECT_EQ(List(clVideoCodecs).Items, Entries{"H.264"});
  // An unknown class leaves the class; the name is looked up among the
  // formats shown.
  model_.SelectTaskFormat(9, "MP4");
  EXPECT_EQ(model_.Classes().Selected, 0);
  EXPECT_EQ(model_.SelectedFormat()->Name(), "MP4");
  EXPECT_EQ(List(clVideoCodecs).Items.size(), 4u);
}

}  // namespace
}  // namespace vidora
