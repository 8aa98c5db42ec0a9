// Small DVD-Video fixtures made at test time: MPEG-2 program streams from
// MediaFixtures, a subpicture stream muxed in by spumux, authored by
// dvdauthor into a VIDEO_TS folder and packed by genisoimage into an ISO
// image.  Test code only (links FFmpeg directly); every function throws
// std::runtime_error naming the failing step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AVFormatContext;

namespace vidora::test {

// What the two-title fixture holds.  PAL 352x288 25 fps MPEG-2 video.
//  Title 1 (title set 1): 6 s, chapters at 0, 2 and 4 s; audio 0 MP2 "en"
//    440 Hz (stream id 0xC0), audio 1 MP2 "zh" 1000 Hz (0xC1); subpicture 0
//    "en" (0x20) showing a box from 1 s to 3 s.
//  Title 2 (title set 2): 3 s, one chapter; audio 0 AC-3 with no language
//    660 Hz (0x80); no subpicture.
struct DvdFixtureTitle {
  double seconds;
  int chapters;
  std::vector<double> chapterStarts;  // seconds
  std::vector<int> audioIds;
  std::vector<std::string> audioDescriptions;
  std::vector<double> audioTones;  // Hz, per audio stream
  std::vector<int> subtitleIds;
  std::vector<std::string> subtitleDescriptions;
};
const std::vector<DvdFixtureTitle>& TwoTitleDvdTitles();

struct DvdFixture {
  std::string folder;  // holds VIDEO_TS/ and AUDIO_TS/
  std::string iso;     // the same disc as an ISO 9660/UDF image
};

// Builds the two-title disc under dir (folder "dvd", image "dvd.iso").
DvdFixture MakeTwoTitleDvd(const std::string& dir);

// Runs a shell command; throws with its captured output when it fails.
void RunCommand(const std::string& command, const std::string& what);

// Quotes text for the shell.
std::string ShellQuote(const std::string& text);

// Decodes one audio stream of an opened input from its current position to
// the end, channels averaged, skipping undecodable packets and frames that
// start before fromTime (AV_TIME_BASE units; INT64_MIN keeps all).  The
// decoded sample rate goes to *sampleRate.
std::vector<float> DecodeAudioStream(AVFormatContext* input, int streamIndex, int* sampleRate,
                                     int64_t fromTime = INT64_MIN);

}  // namespace vidora::test
