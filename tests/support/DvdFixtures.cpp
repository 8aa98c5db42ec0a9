/*
 * Builds the two-title DVD fixture that TwoTitleDvdTitles describes: MakeMedia writes each title
 * as an MPEG-2 program stream, spumux muxes a PNG subpicture into title 1, dvdauthor authors both
 * from a generated XML into a folder, and genisoimage packs that folder into an ISO. Each tool
 * runs through RunCommand, which throws with the tool's stderr on a nonzero status, and ShellQuote
 * wraps every path on those command lines. DecodeAudioStream is the reading side, turning one
 * audio stream of an opened disc into mono float samples.
 */
#include "DvdFixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "LibavHelpers.h"
#include "MediaFixtures.h"
#include "TempDir.h"

namespace vidora::test {

namespace {

using namespace av;

constexpr int kSampleRate = 48000;

MediaSpec TitleSpec(double seconds, std::vector<AudioSpec> audio) {
  MediaSpec clipSpec;
  clipSpec.format = "dvd";
  clipSpec.seconds = seconds;
  VideoSpec video;
  // 352x288 is a PAL DVD picture size too, and a quarter of the work of
  // 720x576 to draw and encode.
  video.width = 352;
  video.height = 288;
  video.fps = {25, 1};
  video.codec = "mpeg2video";
  // Ten frames per GOP puts a key frame, and so a VOBU start, on every
  // 0.4 s: the chapter marks at 2 s and 4 s fall exactly on one.
  video.gop = 10;
  video.bFrames = 0;
  video.bitRate = 1000000;
  clipSpec.video = video;
  clipSpec.audio = std::move(audio);
  return clipSpec;
}

AudioSpec Tone(const char* codec, double frequency) {
  AudioSpec audio;
  audio.codec = codec;
  audio.sampleRate = kSampleRate;
  audio.channels = 2;
  audio.frequency = frequency;
  audio.bitRate = 192000;
  return audio;
}

// A 240x40 RGBA PNG: a white box with a black frame on a transparent
// background (spumux takes at most four colours).
void WriteSubpicturePng(const std::string& path) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
  if (!codec) Fail("no PNG encoder");
  CodecContextPtr enc(Allocated(avcodec_alloc_context3(codec), "the PNG encoder"));
  enc->width = 240;
  enc->height = 40;
  enc->pix_fmt = AV_PIX_FMT_RGBA;
  enc->time_base = {1, 25};
  Check(avcodec_open2(enc.get(), codec, nullptr), "opening the PNG encoder");
  FramePtr frame = NewFrame();
  frame->format = AV_PIX_FMT_RGBA;
  frame->width = enc->width;
  frame->height = enc->height;
  Check(av_frame_get_buffer(frame.get(), 0), "allocating the picture");
  for (int y = 0; y < frame->height; ++y) {
    uint8_t* row = frame->data[0] + ptrdiff_t(y) * frame->linesize[0];
    for (int x = 0; x < frame->width; ++x) {
      // A 4 px opaque black frame at the edge and an opaque white box at x 20..219, y 8..31; all
      // else is transparent, so three colours in all. E.g. (2, 20) is black, (100, 20) white, (10,
      // 20) clear.
      const bool border = x < 4 || y < 4 || x >= frame->width - 4 || y >= frame->height - 4;
      const bool inside = x >= 20 && x < 220 && y >= 8 && y < 32;
      const uint8_t value = inside ? 255 : 0;
      row[4 * x + 0] = row[4 * x + 1] = row[4 * x + 2] = value;
      row[4 * x + 3] = (border || inside) ? 255 : 0;
    }
  }
  Check(avcodec_send_frame(enc.get(), frame.get()), "encoding the picture");
  // Flushing right after the single frame lets the one receive below return the finished PNG.
  Check(avcodec_send_frame(enc.get(), nullptr), "flushing the PNG encoder");
  PacketPtr packet = NewPacket();
  Check(avcodec_receive_packet(enc.get(), packet.get()), "receiving the PNG");
  WriteFileBytes(path, std::string(reinterpret_cast<const char*>(packet->data), packet->size));
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) Fail("cannot write " + path);
}

// Muxes one subpicture stream (id 0x20) into an MPEG program stream.
void AddSubpicture(const std::string& dir, const std::string& input, const std::string& output) {
  const std::string png = dir + "/sub.png";
  WriteSubpicturePng(png);
  const std::string xml = dir + "/spumux.xml";
  // The 240x40 image placed at (56, 232) ends at (296, 272), inside the 352x288 picture; it shows
  // from 1 s to 3 s.
  WriteText(xml,
            "<subpictures><stream>\n"
            "  <spu start=\"00:00:01.00\" end=\"00:00:03.00\" image=\"" + png +
                "\" xoffset=\"56\" yoffset=\"232\"/>\n"
            "</stream></subpictures>\n");
  RunCommand("spumux -s 0 " + ShellQuote(xml) + " < " + ShellQuote(input) + " > " +
                 ShellQuote(output),
             "spumux");
}

// Title 1's audio entries follow stream order, so the first audio is "en" and the second "zh"; its
// chapters 0, 0:02 and 0:04 match chapterStarts in TwoTitleDvdTitles.
std::string AuthorXml(const std::string& dest, const std::string& title1,
                      const std::string& title2) {
  return "<dvdauthor dest=\"" + dest + "\">\n"
         "  <vmgm/>\n"
         "  <titleset>\n"
         "    <titles>\n"
         "      <video format=\"pal\"/>\n"
         "      <audio lang=\"en\"/>\n"
         "      <audio lang=\"zh\"/>\n"
         "      <subpicture lang=\"en\"/>\n"
         "      <pgc><vob file=\"" + title1 + "\" chapters=\"0,0:02,0:04\"/></pgc>\n"
         "    </titles>\n"
         "  </titleset>\n"
         "  <titleset>\n"
         "    <titles>\n"
         "      <video format=\"pal\"/>\n"
         "      <pgc><vob file=\"" + title2 + "\"/></pgc>\n"
         "    </titles>\n"
         "  </titleset>\n"
         "</dvdauthor>\n";
}

}  // namespace

const std::vector<DvdFixtureTitle>& TwoTitleDvdTitles() {
  // Built once on first call; MakeTwoTitleDvd reads durations and tones from this same table, so
  // the description and the disc share those values.
  static const std::vector<DvdFixtureTitle> titles{
      {6.0, 3, {0.0, 2.0, 4.0}, {0xC0, 0xC1}, {"English MP2 2ch", "Chinese MP2 2ch"},
       {440.0, 1000.0}, {0x20}, {"English"}},
      {3.0, 1, {0.0}, {0x80}, {"Unknown AC3 2ch"}, {660.0}, {}, {}},
  };
  return titles;
}

std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  // Each single quote closes the quoted run, adds an escaped quote and reopens: it's becomes
  // 'it'\''s'.
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

void RunCommand(const std::string& command, const std::string& what) {
  TempDir logDir;
  const std::string log = logDir.File("output.log");
  // The command's own redirections stay inside the braces.
  const std::string full = "{ " + command + " ; } 2> " + ShellQuote(log);
  const int status = std::system(full.c_str());
  // Any nonzero status from std::system, a signal included, fails and appends the captured stderr.
  if (status != 0) Fail(what + " failed (status " + std::to_string(status) + "): " + ReadFileBytes(log));
}

DvdFixture MakeTwoTitleDvd(const std::string& dir) {
  const auto& titles = TwoTitleDvdTitles();
  const std::string plain1 = MakeMedia(
      dir + "/title1_plain.mpg",
      TitleSpec(titles[0].seconds, {Tone("mp2", titles[0].audioTones[0]),
                                    Tone("mp2", titles[0].audioTones[1])}));
  const std::string title1 = dir + "/title1.mpg";
  // spumux writes a new stream from the plain one, so title 1 gets its subpicture before dvdauthor
  // reads it.
  AddSubpicture(dir, plain1, title1);
  const std::string title2 =
      MakeMedia(dir + "/title2.mpg", TitleSpec(titles[1].seconds, {Tone("ac3", titles[1].audioTones[0])}));

  DvdFixture fixture{dir + "/dvd", dir + "/dvd.iso"};
  const std::string xml = dir + "/dvdauthor.xml";
  WriteText(xml, AuthorXml(fixture.folder, title1, title2));
  // dvdauthor creates fixture.folder, named as dest in the XML; VIDEO_FORMAT=PAL agrees with the
  // pal format declared per title.
  RunCommand("VIDEO_FORMAT=PAL dvdauthor -x " + ShellQuote(xml) + " > /dev/null", "dvdauthor");
  RunCommand("genisoimage -quiet -dvd-video -V VIDORA_TEST -o " + ShellQuote(fixture.iso) + " " +
                 ShellQuote(fixture.folder),
             "genisoimage");
  return fixture;
}

std::vector<float> DecodeAudioStream(AVFormatContext* input, int streamIndex, int* sampleRate,
                                     int64_t fromTime) {
  if (streamIndex < 0 || unsigned(streamIndex) >= input->nb_streams) Fail("no such audio stream");
  const AVCodecParameters* par = input->streams[streamIndex]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (!codec) Fail("no decoder for the audio stream");
  CodecContextPtr dec(Allocated(avcodec_alloc_context3(codec), "an audio decoder"));
  Check(avcodec_parameters_to_context(dec.get(), par), "copying the stream parameters");
  Check(avcodec_open2(dec.get(), codec, nullptr), "opening the audio decoder");
  std::vector<float> samples;
  FramePtr frame = NewFrame();
  auto drain = [&] {
    while (avcodec_receive_frame(dec.get(), frame.get()) >= 0) {
      const int64_t start = frame->best_effort_timestamp;
      // Frames without a timestamp are kept. The start is rescaled to microseconds: with a 1/90000
      // time base, 180000 becomes 2000000, i.e. 2 s.
      if (fromTime != INT64_MIN && start != AV_NOPTS_VALUE &&
          av_rescale_q(start, input->streams[streamIndex]->time_base, AV_TIME_BASE_Q) < fromTime) {
        av_frame_unref(frame.get());
        continue;
      }
      const int channels = frame->ch_layout.nb_channels;
      // Mapping planar formats to their packed counterpart lets one test per type cover both
      // layouts.
      const auto format = av_get_packed_sample_fmt(AVSampleFormat(frame->format));
      for (int i = 0; i < frame->nb_samples; ++i) {
        float sum = 0;
        for (int ch = 0; ch < channels; ++ch) {
          const uint8_t* at = SampleAddress(frame.get(), ch, i);
          if (format == AV_SAMPLE_FMT_FLT) sum += *reinterpret_cast<const float*>(at);
          else if (format == AV_SAMPLE_FMT_S16) sum += *reinterpret_cast<const int16_t*>(at) / 32768.0f;
          else if (format == AV_SAMPLE_FMT_S32) sum += float(*reinterpret_cast<const int32_t*>(at) / 2147483648.0);
          else Fail("unexpected decoded sample format");
        }
        // Channels are averaged, so stereo samples 0.5 and -0.25 give 0.125; S16 and S32 values
        // are first scaled into [-1, 1).
        samples.push_back(sum / float(channels));
      }
      // Set on every delivered frame, so the last frame's rate wins; left untouched when nothing
      // decodes.
      if (sampleRate) *sampleRate = frame->sample_rate;
      av_frame_unref(frame.get());
    }
  };
  PacketPtr packet = NewPacket();
  while (av_read_frame(input, packet.get()) >= 0) {
    // A packet the decoder rejects is dropped without draining; packets of other streams are
    // skipped.
    if (packet->stream_index == streamIndex && avcodec_send_packet(dec.get(), packet.get()) >= 0)
      drain();
    av_packet_unref(packet.get());
  }
  // The null packet starts draining so frames the decoder still holds come out in the final drain.
  avcodec_send_packet(dec.get(), nullptr);
  drain();
  return samples;
}

}  // namespace vidora::test
