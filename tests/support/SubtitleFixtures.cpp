/*
 * Builds subtitle fixtures. Timestamp formats seconds for SubRip and ASS, and SrtText and AssText
 * use it for each cue; Recode converts UTF-8 text with iconv. MakeVobSub opens the DVD subtitle
 * encoder on the canvas and encodes each cue as a box with EncodeBox. Pack wraps each packet in
 * one 2048-byte pack, and the index gets a line with each cue's start and its pack's offset.
 */
#include "SubtitleFixtures.h"

#include <iconv.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "LibavHelpers.h"
#include "TempDir.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace vidora::test {
namespace {

using namespace av;

constexpr size_t PackSize = 2048;

std::string Timestamp(double seconds, char fractionSeparator, int fractionDigits) {
  // The time is rounded to whole milliseconds, and the two-digit fraction then drops the last
  // digit: 3723.456 s gives "01:02:03,456" with three digits and "1:02:03.45" with two.
  const int64_t total = std::llround(seconds * 1000);
  char text[64];
  const int fraction = fractionDigits == 3 ? int(total % 1000) : int(total % 1000 / 10);
  std::snprintf(text, sizeof text, fractionDigits == 3 ? "%02d:%02d:%02d%c%03d" : "%d:%02d:%02d%c%02d",
                int(total / 3600000), int(total / 60000 % 60), int(total / 1000 % 60),
                fractionSeparator, fraction);
  return text;
}

// The DVD subtitle packet of one white box.
std::string EncodeBox(AVCodecContext* encoder, const VobSubCue& cue) {
  // Every pixel takes palette index 1, the 0xFFFFFFFF entry, so the whole rectangle is filled.
  std::vector<uint8_t> indices(size_t(cue.width) * size_t(cue.height), 1);
  uint32_t palette[4] = {0x00000000, 0xFFFFFFFF, 0xFF000000, 0xFF808080};
  AVSubtitleRect rect{};
  rect.x = cue.x;
  rect.y = cue.y;
  rect.w = cue.width;
  rect.h = cue.height;
  rect.nb_colors = 4;
  rect.type = SUBTITLE_BITMAP;
  rect.data[0] = indices.data();
  rect.linesize[0] = cue.width;
  rect.data[1] = reinterpret_cast<uint8_t*>(palette);
  rect.linesize[1] = 4 * 4;
  AVSubtitleRect* rects[1] = {&rect};
  AVSubtitle subtitle{};
  subtitle.num_rects = 1;
  subtitle.rects = rects;
  subtitle.start_display_time = 0;
  // The encoder's time base is milliseconds, so a cue from 1.0 to 2.5 s shows for 1500 from its
  // packet's time, which is the cue start that Pack stamps.
  subtitle.end_display_time = uint32_t(std::llround((cue.end - cue.start) * 1000));
  std::vector<uint8_t> buffer(1 << 20);
  const int size = avcodec_encode_subtitle(encoder, buffer.data(), int(buffer.size()), &subtitle);
  Check(size, "encoding a DVD subtitle");
  return std::string(reinterpret_cast<char*>(buffer.data()), size_t(size));
}

// One MPEG program stream pack holding a whole subtitle packet for substream
// 0x20 with its PTS (90 kHz), padded to 2048 bytes.
std::string Pack(const std::string& spu, double seconds) {
  const int64_t pts = std::llround(seconds * 90000);
  std::string pack = {0, 0, 1, char(0xBA), 0x44, 0, 4, 0, 4, 1, 1, (char)0x89, (char)0xC3, (char)0xF8};
  // The PES body after its length field is 3 header bytes, 5 PTS bytes, the substream byte and the
  // packet. With the 14-byte pack header, the 6-byte PES start and the 6-byte padding header, a
  // 100-byte packet makes 14 + 6 + 109 = 129 bytes before padding.
  const size_t pesLength = 3 + 5 + 1 + spu.size();
  if (pack.size() + 6 + pesLength + 6 > PackSize) Fail("DVD subtitle packet too big for one pack");
  pack += std::string{0, 0, 1, char(0xBD), char(pesLength >> 8), char(pesLength & 0xFF),
                      char(0x81), char(0x80), 5};
  // The 33-bit PTS is spread over five bytes in groups of 3, 8, 7, 8 and 7 bits, with the low bit
  // of the first, third and fifth bytes set.
  pack += char(0x21 | ((pts >> 29) & 0x0E));
  pack += char((pts >> 22) & 0xFF);
  pack += char(0x01 | ((pts >> 14) & 0xFE));
  pack += char((pts >> 7) & 0xFF);
  pack += char(0x01 | ((pts << 1) & 0xFE));
  pack += char(0x20);
  pack += spu;
  // The padding packet's own 6-byte header is counted, so the pack is exactly 2048 bytes: 2048 -
  // 129 - 6 = 1913 filler bytes in that example.
  const size_t padding = PackSize - pack.size() - 6;
  pack += std::string{0, 0, 1, char(0xBE), char(padding >> 8), char(padding & 0xFF)};
  pack += std::string(padding, char(0xFF));
  return pack;
}

}  // namespace

std::string Recode(const std::string& utf8, const std::string& charset) {
  std::string target = charset, mark;
  // The BOM variants convert to the plain encoding and put the mark in front afterwards; UTF-8
  // needs no conversion at all.
  if (charset == "UTF-16LE-BOM") target = "UTF-16LE", mark = "\xFF\xFE";
  if (charset == "UTF-16BE-BOM") target = "UTF-16BE", mark = "\xFE\xFF";
  if (charset == "UTF-8-BOM") return "\xEF\xBB\xBF" + utf8;
  iconv_t converter = iconv_open(target.c_str(), "UTF-8");
  if (converter == iconv_t(-1)) Fail("iconv cannot convert to " + target);
  // This leaves room for four output bytes per input byte plus 16; whatever iconv leaves unused is
  // cut off below.
  std::string out(utf8.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size();
  char* at = out.data();
  size_t outLeft = out.size();
  const size_t rc = iconv(converter, &in, &inLeft, &at, &outLeft);
  iconv_close(converter);
  if (rc == size_t(-1)) Fail("iconv failed converting to " + target);
  out.resize(out.size() - outLeft);
  return mark + out;
}

std::string SrtText(const std::vector<SubtitleCue>& cues) {
  std::string text;
  // Cues are numbered from 1 and each ends with a blank line; an empty list gives an empty text.
  for (size_t i = 0; i < cues.size(); ++i)
    text += std::to_string(i + 1) + "\r\n" + Timestamp(cues[i].start, ',', 3) + " --> " +
            Timestamp(cues[i].end, ',', 3) + "\r\n" + cues[i].text + "\r\n\r\n";
  return text;
}

std::string AssText(const std::vector<SubtitleCue>& cues, int width, int height) {
  // The play size comes from the arguments, and the font size is a twelfth of the height, 90 for
  // 1080.
  std::string text =
      "[Script Info]\r\nScriptType: v4.00+\r\nPlayResX: " + std::to_string(width) +
      "\r\nPlayResY: " + std::to_string(height) +
      "\r\n\r\n[V4+ Styles]\r\n"
      "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
      "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, "
      "Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\r\n"
      "Style: Default,Noto Sans CJK SC," + std::to_string(height / 12) +
      ",&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,0,2,10,10,10,1\r\n"
      "\r\n[Events]\r\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, "
      "Text\r\n";
  for (const SubtitleCue& cue : cues)
    text += "Dialogue: 0," + Timestamp(cue.start, '.', 2) + "," + Timestamp(cue.end, '.', 2) +
            ",Default,,0,0,0,," + cue.text + "\r\n";
  return text;
}

void MakeVobSub(const std::string& base, const std::vector<VobSubCue>& cues, int canvasWidth,
                int canvasHeight) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_DVD_SUBTITLE);
  if (!codec) Fail("no DVD subtitle encoder");
  CodecContextPtr encoder(Allocated(avcodec_alloc_context3(codec), "a DVD subtitle encoder"));
  encoder->width = canvasWidth;
  encoder->height = canvasHeight;
  encoder->time_base = {1, 1000};
  // Opening the encoder fills the extradata read below, so it must come first.
  Check(avcodec_open2(encoder.get(), codec, nullptr), "opening the DVD subtitle encoder");
  // The encoder's extradata is the index header: size and palette lines.
  std::string index(reinterpret_cast<char*>(encoder->extradata), size_t(encoder->extradata_size));
  index += "\nlangidx: 0\nid: en, index: 0\n";
  std::string pictures;
  for (const VobSubCue& cue : cues) {
    char line[96];
    const int64_t ms = std::llround(cue.start * 1000);
    // filepos is the offset of this cue's pack in the .sub data. Every pack is 2048 bytes, so the
    // third cue points at 000001000.
    std::snprintf(line, sizeof line, "timestamp: %02d:%02d:%02d:%03d, filepos: %09zx\n",
                  int(ms / 3600000), int(ms / 60000 % 60), int(ms / 1000 % 60), int(ms % 1000),
                  pictures.size());
    index += line;
    pictures += Pack(EncodeBox(encoder.get(), cue), cue.start);
  }
  WriteFileBytes(base + ".idx", index);
  WriteFileBytes(base + ".sub", pictures);
}

}  // namespace vidora::test
