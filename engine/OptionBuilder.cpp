#include "OptionBuilder.h"

#include <cctype>
#include <charconv>
#include <cmath>

#include "CodecMapping.h"
#include "CommonHelpers.h"
#include "FFApi.h"
#include "FilterGraphText.h"
#include "OutputNames.h"

namespace vidora {
namespace {

static_assert(NoTimestamp == AV_NOPTS_VALUE);

// The codec text that copies a stream instead of encoding it.
constexpr const char* CopyCodec = "copy";

// Frame rate in general format with up to 15 significant digits and "." as
// the decimal point, whatever the locale.
std::string FrameRateText(double rate) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, rate,
                                    std::chars_format::general, 15);
  return std::string(text, result.ptr);
}

int32_t RoundedBitRate(float bitRate) {
  if (!std::isfinite(bitRate)) return -1;
  const double rounded = std::round(double(bitRate));
  if (rounded > double(INT32_MAX)) return INT32_MAX;
  if (rounded < double(INT32_MIN)) return INT32_MIN;
  return int32_t(rounded);
}

// Toward zero to an even number: 5 gives 4, -3 gives -2.
int32_t EvenTowardZero(int32_t value) { return value - value % 2; }

// Format keys that name a standard disc: the disc target decides picture
// size, frame rate, bit rates and multiplexer; the task's VideoNorm its norm
// (1 PAL, 2 NTSC, anything else guessed from the input).
void SetDiscTarget(const TTaskRecord& task, TOutputOptions& options) {
  const std::string key = GetText(task.FormatKey);
  if (key == "vcd") options.Target = dtVcd;
  else if (key == "svcd") options.Target = dtSvcd;
  else if (key == "dvd") options.Target = dtDvd;
  else return;
  options.TargetNorm = task.VideoNorm == 1 ? tnPal : task.VideoNorm == 2 ? tnNtsc : tnAuto;
}

// The multiplexer of output extensions the media library does not know by
// name: an iPhone ringtone (".m4r") is an MPEG-4 audio file.
std::string MuxerOfExtension(std::string_view extension) {
  std::string lower(extension);
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  return lower == ".m4r" ? "ipod" : "";
}

// Only a volume a user chose reaches the transcoder, on whose scale 0 is
// silence: a zero-filled record (or the edit window's 0%) means "not set",
// like -1, and 256 leaves the sound as it is anyway.
bool ChosenVolume(int32_t volume) { return volume > 0 && volume != UnchangedVolume; }

void SetAudio(const TTaskRecord& task, TOutputOptions& options) {
  if (task.Channels > 0) options.Channels = task.Channels;
  if (task.SampleRate > 0) options.SampleRate = task.SampleRate;
  if (ChosenVolume(task.Volume)) options.Volume = task.Volume;

  const TAudioCodecChoice audio = MapAudioCodec(GetText(task.AudioCodec));
  options.AudioCodec = audio.Codec;
  options.AudioOff = audio.Off;
  options.OptionText = audio.OptionLines + options.OptionText;
  options.AudioBitRate = RoundedBitRate(task.AudioBitRate);
}

void SetVideo(const TTaskRecord& task, TOutputOptions& options) {
  // A disc target fixes the frame rate of its norm.
  if (task.FrameRate > 0 && options.Target == dtNone)
    options.FrameRate = FrameRateText(task.FrameRate);
  const std::string aspect = GetText(task.Aspect);
  if (!aspect.empty()) options.Aspect = aspect;
  options.VideoBitRate = task.VideoBitRate;

  const TVideoCodecChoice video = MapVideoCodec(GetText(task.VideoCodec));
  options.VideoCodec = video.Codec;
  options.VideoOff = video.Off;
  if (!video.Tag.empty()) options.VideoTag = video.Tag;
  if (!video.Preset.empty()) options.VideoPreset = video.Preset;
}

void RoundPadWidths(TTaskRecord& task) {
  task.PadTop = EvenTowardZero(task.PadTop);
  task.PadBottom = EvenTowardZero(task.PadBottom);
  task.PadLeft = EvenTowardZero(task.PadLeft);
  task.PadRight = EvenTowardZero(task.PadRight);
}

// Whether the task's picture size is a frame that keeps the picture's
// display aspect: a size of its own, no display aspect of the task's, no
// disc target, and pictures that are decoded at all.
bool FitsIntoFrame(const TTaskRecord& task, const TOutputOptions& options) {
  return options.Target == dtNone && task.Width > 0 && task.Height > 0 &&
         GetText(task.Aspect).empty() && options.VideoCodec != CopyCodec;
}

// The frame that keeps the picture's aspect: its size and the crop that cuts
// the picture before the transcoder fits it in.
void SetFrameFit(const TTaskRecord& task, TOutputOptions& options) {
  options.FitFrame = true;
  options.FrameSize = std::to_string(task.Width) + "x" + std::to_string(task.Height);
  if (task.CropEnabled == 1)
    options.FitCrop = {EvenCropMargin(task.CropTop), EvenCropMargin(task.CropBottom),
                       EvenCropMargin(task.CropLeft), EvenCropMargin(task.CropRight)};
}

// The filter graph of the task's picture edits, in their fixed order; pad
// widths are rounded in the task first.  The task's picture size is left out
// when a disc target fixes the size (ownSize false).  The crop comes first:
// it cuts the source picture, which the output size then scales.  A frame
// that keeps the picture's aspect (fit) does both itself: the graph holds
// the edits after them.
std::string VideoFilterGraph(TTaskRecord& task, bool ownSize, bool fit) {
  std::string chain;
  if (task.CropEnabled == 1 && !fit)
    AppendFilter(chain, CropFilter(task.CropTop, task.CropBottom, task.CropLeft, task.CropRight));
  const bool sized = ownSize && task.Width > 0 && task.Height > 0;
  if (sized && !fit) AppendFilter(chain, ScaleFilter(task.Width, task.Height));
  if (task.PadEnabled == 1) {
    RoundPadWidths(task);
    AppendFilter(chain, PadFilter(sized ? task.Width : 0, sized ? task.Height : 0,
                                  task.PadTop, task.PadBottom, task.PadLeft, task.PadRight));
  }
  if (task.FlipVertical == 1) AppendFilter(chain, "vflip");
  if (task.FlipHorizontal == 1) AppendFilter(chain, "hflip");
  if (task.Negate == 1) AppendFilter(chain, "negate");
  if (task.ScaleEnabled == 1) AppendFilter(chain, ScaleFilter(task.ScaleWidth, task.ScaleHeight));
  if (task.RotateEnabled == 1) AppendFilter(chain, RotateFilters(task.RotateAngle));
  if (task.SetPtsEnabled == 1) AppendFilter(chain, SetPtsFilter(GetText(task.SetPtsExpr)));
  if (task.OverlayEnabled == 1) return OverlayGraph(chain, GetText(task.OverlayFile));
  return chain;
}

// The first "_(new)" / "_(new_N)" name with the extension that is free in
// the folder.
std::string FreeNewFileName(const std::string& folder, const std::string& extension) {
  std::string name = "_(new)" + extension;
  for (unsigned number = 1; OutputPathTaken(JoinPath(folder, name)); ++number) {
    name = "_(new_" + std::to_string(number) + ")" + extension;
  }
  return name;
}

void SetOutputFile(TTaskRecord& task, TOutputOptions& options) {
  const std::string defaultExtension = DefaultExtension(task);
  const std::string folder = GetText(task.OutputFolder);
  std::string name = GetText(task.OutputFileName);
  if (!name.empty()) {
    options.FileExt = FileNameExtension(name);
    if (options.FileExt.empty()) {
      options.FileExt = defaultExtension;
      name = FitRecordName(name, defaultExtension);
      SetText(task.OutputFileName, name);
    }
  } else {
    options.FileExt = defaultExtension;
    name = FreeNewFileName(folder, defaultExtension);
    SetText(task.OutputFileName, name);
  }
  options.FileName = JoinPath(folder, name);
  options.FileFormat = MuxerOfExtension(options.FileExt);
}

}  // namespace

bool BuildOutputOptions(TTaskRecord& task, TOutputOptions& options, bool subtitlesOff,
                        std::string& errorText) {
  options = TOutputOptions{};
  // Refuse before anything is written back into the task.
  if (task.SetPtsEnabled == 1 &&
      !CheckTimestampExpression(GetText(task.SetPtsExpr), errorText)) {
    return false;
  }

  SetDiscTarget(task, options);
  SetAudio(task, options);
  SetVideo(task, options);
  if (task.TrimEnabled == 1) options.RecordingTime = task.TrimLength;
  options.CopyTimestamps = task.CopyTimestamps != 0;
  options.Metadata.Timestamp = 0.0;  // stamped with the time of the conversion
  const bool fit = FitsIntoFrame(task, options);
  if (fit) SetFrameFit(task, options);
  options.VideoFilters = VideoFilterGraph(task, options.Target == dtNone, fit);
  // Every task's decoded pictures pass the host's video input hook; a copied
  // video stream is never decoded, and a hook on it would fail the task.
  options.VideoInputHook = options.VideoCodec != CopyCodec;
  SetOutputFile(task, options);
  options.SubtitlesOff = subtitlesOff;
  return true;
}

}  // namespace vidora
