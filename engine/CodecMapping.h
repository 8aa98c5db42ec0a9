// Maps the codec texts of a task (the catalogue's short names such as "h264",
// "xvid", "mp3") to the encoder names of the media library, with the extra
// settings some encoders want.
//
// Texts without an entry pass through lower-cased, so a task may also name an
// encoder directly ("mpeg4", "libx264", "pcm_s16le").  A name the library has
// no encoder for is not refused here: the transcoder fails on it with the
// library's own message when it creates the stream.
#pragma once

#include <string>
#include <string_view>

namespace vidora {

struct TAudioCodecChoice {
  std::string Codec;        // encoder name; empty = the output format's default
  std::string OptionLines;  // option text lines to put in front of the output's
                            // option text, each ending in CR LF; usually empty
  bool Off = false;         // "none": the output has no audio
};

struct TVideoCodecChoice {
  std::string Codec;   // encoder name; empty = the output format's default
  std::string Tag;     // four-character codec tag; empty = the muxer's choice
  std::string Preset;  // built-in video preset name; empty = none
  bool Off = false;    // "none": the output has no video
};

// The encoder used for "aac": "libfaac" when the loaded media library has an
// encoder of that name, otherwise the native "aac".  "aac" as well when the
// libraries are not loaded.
std::string AacEncoderName();

// Audio encoder for a task's AudioCodec text (letter case ignored).  "aac"
// gets AacEncoderName; the native encoder also gets the line
// "astrict=experimental", which older native builds required and newer ones
// accept.  "auto" (the catalogue's "keep the engine's choice") gives an empty
// name; "none" (the catalogue's "no such stream", as in a GIF format) an
// empty name with Off set.
TAudioCodecChoice MapAudioCodec(std::string_view taskCodec);

// Video encoder for a task's VideoCodec text (letter case ignored): "divx" is
// MPEG-4 Part 2 tagged "DIVX", "h264" is libx264 with the "libx264-normal"
// preset ("h264_baseline", "h264_ipod320", "h264_ipod640" with the device
// presets of those names), "auto" gives an empty name, "none" (an audio
// format) an empty name with Off set.
TVideoCodecChoice MapVideoCodec(std::string_view taskCodec);

}  // namespace vidora
