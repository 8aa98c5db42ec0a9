// The option records through which a task's inputs and outputs reach the
// encoder component, and the builder that turns a task record into the output
// options of its task.
//
// The records stay inside the engine (hosts pass task records), so they are
// plain value types: a default-constructed record holds every default, a copy
// is a full copy.  Texts are UTF-8.  Option text fields hold key=value lines
// in the option text syntax of the transcoder's option parser.
#pragma once

#include <cstdint>
#include <string>

#include "MediaTime.h"
#include "TaskRecord.h"

namespace vidora {

// Margins cut off the source picture, in pixels.
struct TPictureCrop {
  int32_t Top = 0;
  int32_t Bottom = 0;
  int32_t Left = 0;
  int32_t Right = 0;
};

// Standard-disc targets of TOutputOptions::Target.
enum TDiscTarget : int32_t { dtNone = 0, dtVcd = 1, dtSvcd = 2, dtDvd = 3 };
// Norms of TOutputOptions::TargetNorm (any other value counts as automatic).
enum TTargetNorm : int32_t { tnAuto = 0, tnPal = 1, tnNtsc = 2 };

struct TInputOptions {
  std::string FileName;          // input file; empty: the file argument of the call
  std::string FileFormat;        // input format to force; empty: detect
  int64_t StartTime = NoTimestamp;  // start reading here (microseconds)
  int32_t ProgramId = -1;        // program to select; negative: any
  std::string OptionText;        // option text of the input pass
};

// Recording timestamp and metadata of an output.
struct TStreamInfo {
  // Days since 1899-12-30; 0.0 means "the time of the conversion", negative
  // means no timestamp.
  double Timestamp = -1.0;
  int32_t Year = -1;
  int32_t Track = -1;
  std::string Title;
  std::string Author;
  std::string Copyright;
  std::string Comment;
  std::string Album;
  std::string Genre;
};

// Each field notes the option key it sets when the encoder applies it, and
// when; "default" fields feed the output pass's defaults list.
struct TOutputOptions {
  std::string FileName;            // output file; empty: the file argument
  std::string FileExt;             // extension with its dot; informative
  std::string FileFormat;          // "f"
  int32_t PacketSize = -1;         // "packetsize" when above 0
  int32_t MuxRate = -1;            // "muxrate" when above 0
  float MuxDelay = -1.0f;          // "muxdelay" when above 0
  float MuxPreload = -1.0f;        // "muxpreload" when above 0
  std::string AudioCodec;          // default "def_acodec"
  std::string AudioPreset;         // default "def_apre"
  bool AudioOff = false;           // "an" when true
  int32_t Volume = -1;             // "vol" when not negative
  int32_t Channels = -1;           // "ac" when above 0
  int32_t SampleRate = -1;         // "ar" when above 0
  int32_t AudioBitRate = -1;       // "ab" when above 0 and Target is dtNone
  int32_t AudioBitRateTolerance = -1;  // "abt" when above 0
  std::string AudioLanguage;       // "alang"
  int32_t AudioSync = 0;           // "async"
  std::string AudioTag;            // "atag"
  std::string VideoCodec;          // default "def_vcodec"
  std::string VideoPreset;         // default "def_vpre"
  bool VideoOff = false;           // "vn" when true
  std::string FrameRate;           // "r" when not empty
  std::string FrameSize;           // default "def_s"
  // The frame of FrameSize keeps the picture's display aspect: each picture,
  // cut by FitCrop, is scaled to fit inside it, centred on black, and the
  // frame's own display aspect is the output's (set directly).
  bool FitFrame = false;
  TPictureCrop FitCrop;
  std::string Aspect;              // "aspect" when not empty
  int32_t GopSize = -1;            // "g" when above 0
  int32_t VideoBitRate = -1;       // "vb" when above 0 and Target is dtNone
  int32_t MaxRate = -1;            // "maxrate" when above 0
  int32_t MinRate = -1;            // "minrate" when above 0
  int32_t BitRateTolerance = -1;   // "bt" when above 0
  int32_t BufferSize = -1;         // "bufsize" when above 0
  int32_t VideoSync = -1;          // "vsync"
  std::string VideoTag;            // "vtag"
  std::string VideoFilters;        // default filter graph "def_vf"
  std::string VideoLanguage;       // "vlang"
  std::string SubtitleCodec;       // default "def_scodec"
  std::string SubtitlePreset;      // default "def_spre"
  bool SubtitlesOff = false;       // "sn" when true
  std::string SubtitleLanguage;    // "slang"
  bool InputSync = false;          // "isync"
  bool CopyTimestamps = false;     // "copyts" when true
  int64_t StartTime = NoTimestamp;      // "ss" unless NoTimestamp
  int64_t RecordingTime = NoTimestamp;  // "t" unless NoTimestamp
  TStreamInfo Metadata;            // recording timestamp and metadata
  int32_t Target = dtNone;         // TDiscTarget
  int32_t TargetNorm = tnAuto;     // TTargetNorm
  int32_t FallbackNorm = tnPal;    // norm when the target's cannot be guessed:
                                   // tnPal "pal", any other value "ntsc"
  bool AudioHook = false;          // connect the audio hook
  bool VideoInputHook = false;     // connect the video input hook
  bool VideoOutputHook = false;    // connect the video output hook
  int32_t HookBitDepth = 24;       // bit depth of hook and preview pictures
  bool Join = false;               // convert the inputs one after another into this output
  std::string OptionText;          // option text of the output pass
};

// The task record's Volume that leaves the sound as it is.  The record's
// "not set" values, -1 and 0, mean the same.
inline constexpr int32_t UnchangedVolume = 256;

// Fills `options` with the output options of `task`: audio layout and codec,
// picture size, frame rate, aspect, bit rates, trim length, timestamps, the
// video filter graph of the task's edits, the video input hook (unless the
// video is copied), the output file, and `subtitlesOff`.
// A picture size (Width and Height above 0) is a fixed frame that keeps the
// picture's display aspect (FrameSize, FitFrame, the crop in FitCrop; the
// graph holds the edits after it) unless the task sets its own display
// aspect (Aspect), a disc target owns the size or the video is copied: then
// the crop and "scale=W:H" lead the graph, as always.
// A codec text "none" leaves that stream out (AudioOff / VideoOff); the
// FormatKeys "vcd", "svcd" and "dvd" set the disc target (its norm from
// VideoNorm), which then owns picture size and frame rate: the task's size
// and rate are left out; an ".m4r" output is written by the "ipod"
// multiplexer.
// The task's Volume is passed only when it is above 0 and not
// UnchangedVolume: nothing else changes the sound.
// It writes back into the task the pad widths rounded toward zero to even
// numbers and, when the task has none or it lacks an extension, the output
// file name (the name is never that of an existing file when the builder
// chooses it).
//
// Returns false, with a message in `errorText`, when the task's timestamp
// expression is not one valid expression: the task is then left unchanged and
// `options` holds the defaults.  Needs the media libraries loaded (the AAC
// encoder lookup and the expression check).
bool BuildOutputOptions(TTaskRecord& task, TOutputOptions& options, bool subtitlesOff,
                        std::string& errorText);

}  // namespace vidora
