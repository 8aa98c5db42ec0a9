// The transcoder's options: its pending settings and the operations that
// change them (option table, generic options, presets, disc targets).
//
// A conversion job sets options before each input or output it opens; the
// settings in force at that moment shape that file and its streams.  All of
// this runs in the thread that adds the task, never while the job converts.
// The transcoder object derives from TFFmpegOptions and implements
// IFFmpegFileHost for the few options that act on its file tables.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
#include <libavutil/samplefmt.h>
}

#include "FFmpegGenericOptions.h"
#include "FFmpegOptionValues.h"

namespace vidora {

// Margins cut off the picture, in pixels.
struct TCropMargins {
  int Top = 0;
  int Bottom = 0;
  int Left = 0;
  int Right = 0;
  bool Any() const { return Top || Bottom || Left || Right; }
};

// The pending settings with their initial values.  "Consumed" notes say when
// the transcoder puts a setting back; fields without one stay in force for
// the rest of the job.  Times are microseconds unless said.
struct TFFmpegSettings {
  std::string FileFormat;  // consumed when a file is opened with it

  // Overwritten by each opened input's video stream.
  int FrameWidth = 0;
  int FrameHeight = 0;
  float FrameAspectRatio = 0;                     // 0 = none
  AVPixelFormat FramePixFmt = AV_PIX_FMT_NONE;    // also reset after each new video stream
  // FramePixFmt was asked for ("pix_fmt", a disc target), not taken from an
  // input: only then does an H.264 or HEVC output keep it.
  bool FramePixFmtAsked = false;
  AVRational FrameRate = {25, 0};                 // numerator / denominator
  // Overwritten by each opened input's audio stream.
  AVSampleFormat AudioSampleFmt = AV_SAMPLE_FMT_NONE;
  int AudioSampleRate = 44100;
  uint64_t AudioChannelLayout = 0;
  int AudioChannels = 2;

  int MaxVideoFrames = 2147483647;
  int MaxAudioFrames = 2147483647;
  int MaxDataFrames = 2147483647;
  int MaxSubtitleFrames = 2147483647;

  // Set directly, never by an input: a frame size (FrameWidth x FrameHeight)
  // that keeps the picture's display aspect.  Each picture, cut by FitCrop
  // first, is scaled to fit inside the frame and centred on black, and the
  // frame has square pixels (its display aspect is its own).  Consumed, with
  // FitCrop, by a new video stream.
  bool FitPicture = false;
  TCropMargins FitCrop;

  // Video.
  float VideoQScale = 0;  // 0 = none
  std::optional<TQuantMatrix> IntraMatrix;
  std::optional<TQuantMatrix> InterMatrix;
  std::string VideoRcOverride;
  bool VideoDisable = false;       // consumed by a new video stream
  int VideoDiscard = 0;
  std::string VideoCodecName;      // consumed by each input file and new video stream
  uint32_t VideoCodecTag = 0;
  std::string VideoLanguage;       // consumed by a new video stream
  bool SameQuality = false;
  bool DoDeinterlace = false;
  int TopFieldFirst = -1;          // -1 = from the input
  int MeThreshold = 0;
  int IntraDcPrecision = 8;
  bool LoopInput = false;
  int LoopOutput = -1;             // -1 = no looping
  bool QpHist = false;
  std::string VideoFilters;
  bool IntraOnly = false;
  bool VideoStreamCopy = false;    // consumed by a new video stream
  bool ForceFps = false;
  std::string ForcedKeyFrames;     // consumed by each output file and new video stream
  int VideoGlobalHeader = 0;       // bit 1 global header, bit 2 local header
  std::string VStatsFileName;
  int VideoChannel = 0;            // consumed by each input file
  std::string VideoStandard;

  // Audio.
  float AudioQScale = -99999;      // -99999 = none
  bool AudioDisable = false;       // consumed by a new audio stream
  std::string AudioCodecName;      // consumed by each input file and new audio stream
  uint32_t AudioCodecTag = 0;
  std::string AudioLanguage;       // consumed by a new audio stream
  bool AudioStreamCopy = false;    // consumed by a new audio stream
  int AudioVolume = 256;           // 256 = unchanged
  int AudioSyncMethod = 0;
  float AudioDriftThreshold = 0.1f;  // seconds

  // Subtitle.
  bool SubtitleDisable = false;    // consumed by a new subtitle stream
  std::string SubtitleCodecName;   // consumed by each input file and new subtitle stream
  std::string SubtitleLanguage;    // consumed by a new subtitle stream
  uint32_t SubtitleCodecTag = 0;
  bool SubtitleStreamCopy = false; // consumed by a new subtitle stream

  // Muxing, timing, files.
  float MuxPreload = 0.5f;         // seconds
  float MuxMaxDelay = 0.7f;        // seconds
  int64_t RecordingTime = INT64_MAX;  // INT64_MAX = none
  int64_t StartTime = 0;           // reset after an input file is opened
  int64_t RecTimestamp = 0;        // whole seconds since 1970
  int64_t InputTsOffset = 0;
  std::vector<std::pair<std::string, std::string>> Metadata;  // moved into the next output
  bool DoHexDump = false;
  bool DoPktDump = false;
  bool DoPsnr = false;
  int DoPass = 0;                  // 0 single pass, 1 or 2
  std::string PassLogFileName;     // empty: "ffmpeg2pass"
  int VideoSyncMethod = -1;        // -1 = automatic
  bool CopyTs = false;
  bool CopyTb = false;
  bool OptShortest = false;
  int OptProgramId = 0;            // 0 = all; reset after an input used it
  int CopyInitialNonKeyframes = 0;
  bool RateEmu = false;
  bool ExitOnError = false;
  int Verbose = 1;
  int ThreadCount = 1;
  bool ThreadCountGiven = false;   // set by "threads"; otherwise codecs get the automatic count
  int64_t LimitFileSize = 0;       // bytes, 0 = none
  bool InputSync = false;
  float DtsDeltaThreshold = 10;    // seconds
  int SwsFlags = 4;                // bicubic; follows the generic option "sws_flags"

  std::vector<int> StreamIds;      // by output stream index; emptied after each output
  std::vector<TStreamMap> StreamMaps;
  std::vector<TMetadataMap> MetadataMaps;
  std::vector<TChapterMap> ChapterMaps;
  bool MetadataGlobalAutoCopy = true;
  bool MetadataStreamsAutoCopy = true;
  bool MetadataChaptersAutoCopy = true;
  // Bitstream filter names, handed to the next new stream of the kind.
  std::vector<std::string> VideoBitstreamFilters;
  std::vector<std::string> AudioBitstreamFilters;
  std::vector<std::string> SubtitleBitstreamFilters;
  // Timestamp scale by stream (0 = none), per input file index.
  std::vector<std::vector<double>> InputTsScales;

  bool RaiseOnOptionError = true;

  // Consume rules, for the transcoder's open operations.
  // After each input file (also on its failure paths): codec names, channel.
  void ConsumeAfterInputFile();
  // After each new stream of a kind (video, audio or subtitle): off switch,
  // codec name, copy switch; video also the forced key frames, pixel format
  // and picture fit.
  void ConsumeAfterNewStream(AVMediaType kind);
  // After each output file: stream ids and forced key frames.
  void ConsumeAfterOutputFile();
  // The pending metadata, moved out for the next output file.
  std::vector<std::pair<std::string, std::string>> TakeMetadata();
  // The pending bitstream filter chain of a kind, moved out for a new stream.
  std::vector<std::string> TakeBitstreamFilters(AVMediaType kind);
  // The kind's language, moved out for a new stream ("" when none).
  std::string TakeLanguage(AVMediaType kind);
  // Scales for input file `fileIndex` (empty when none were set).
  std::vector<double> TsScalesOf(int fileIndex) const;
};

// What the options need from the transcoder's file tables.
class IFFmpegFileHost {
 public:
  virtual ~IFFmpegFileHost() = default;
  // Number of input files opened so far ("itsscale" is meant for the next).
  virtual int InputFileCount() const = 0;
  // Codec time bases of the video streams of the opened inputs, in file and
  // stream order (norm detection of "target").
  virtual std::vector<AVRational> InputVideoTimeBases() const = 0;
  // "newvideo" / "newaudio" / "newsubtitle": one more stream of the kind in
  // the last output file.  Throws FFmpegException ("At least one output file
  // must be specified" when there is none).
  virtual void AddStream(AVMediaType kind) = 0;
  // "vhook": adds a frame-hook plug-in; throws FFmpegException on failure.
  virtual void AddFrameHook(const std::string& value) = 0;
  // "t" and the recording-time setter: the new total duration for progress.
  virtual void RecordingTimeChanged(int64_t recordingTime) = 0;
};

class TFFmpegOptions {
 public:
  // host may be nullptr (no files: stream and frame-hook options fail).  The
  // generic option store is created when the encoder library set is loaded.
  explicit TFFmpegOptions(IFFmpegFileHost* host = nullptr);
  virtual ~TFFmpegOptions();
  TFFmpegOptions(const TFFmpegOptions&) = delete;
  TFFmpegOptions& operator=(const TFFmpegOptions&) = delete;

  TFFmpegSettings Settings;

  // The option table: performs the key's effect, or hands an unknown key to
  // SetGenericOption and raises OptionErrorText while RaiseOnOptionError.
  // Throws FFmpegException (or EConvertError) on a rejected value; changes
  // made before the failure stay.
  void SetOption(const std::string& key, const std::string& value);
  // Every line of option text through SetOption, except keys in `skipKeys`.
  void SetOptionText(const std::string& text, const std::vector<std::string>& skipKeys = {});

  // Library option resolution; false with OptionErrorText on failure.
  bool SetGenericOption(const std::string& key, const std::string& value);
  bool SetNumericOption(const std::string& key, int64_t value);
  // Applies the recorded generic options to a new context (see
  // TGenericOptions::Apply); returns the number of refused values.
  int ApplyGenericOptions(void* context, void* optionContext, int flags,
                          const AVCodec* codec) const;
  // The store, or nullptr when the libraries were not loaded or it was released.
  TGenericOptions* GenericOptions() const { return generic_.get(); }

  // Presets: kind "a", "v", "s" or "f".
  void LoadPreset(const std::string& kind, const std::string& name);
  // Standard-disc targets.
  void SetTarget(const std::string& text);
  void ApplyTarget(const std::string& target, const std::string& norm,
                   const std::string& fallbackNorm);

  // Codec choice for kind 'a', 'v' or 's': "" ignored, "copy" turns the
  // kind's copy switch on, another value becomes the pending codec name.
  void SetCodecName(char kind, const std::string& value);
  // Codec tag for kind 'a', 'v' or 's' ("" ignored).
  void SetCodecTag(char kind, const std::string& value);

  // Direct setters of the encoder component.  Values marked "ignored" leave
  // the setting unchanged.
  void SetFileFormat(const std::string& format);
  void SetVerbosity(int verbosity) { Settings.Verbose = verbosity; }
  void SetStartTime(int64_t time);          // ignored when AV_NOPTS_VALUE
  void SetRecordingTime(int64_t time);      // ignored when AV_NOPTS_VALUE
  void SetProgramId(int id);                // ignored when negative
  void SetFrameRateText(const std::string& rate);    // "" ignored
  void SetFrameSizeText(const std::string& size);    // "" ignored
  void SetAspectText(const std::string& aspect);     // "" ignored
  // FitPicture and FitCrop; margins below 0 count as 0.
  void SetPictureFit(bool on, const TCropMargins& crop);
  void SetVolume(int volume);               // ignored when negative
  void SetAudioSyncMethod(int method) { Settings.AudioSyncMethod = method; }
  void SetVideoSyncMethod(int method) { Settings.VideoSyncMethod = method; }
  void SetMuxDelay(double seconds);         // ignored unless > 0
  void SetMuxPreload(double seconds);       // ignored unless > 0
  void SetSampleRate(int rate);             // ignored unless > 0
  void SetChannels(int channels);           // ignored unless > 0
  void SetMetadata(const std::string& key, const std::string& value);
  void SetVideoFilters(const std::string& graph);   // "" ignored
  void SetRecordingTimestamp(int64_t seconds) { Settings.RecTimestamp = seconds; }
  void SetStreamDisabled(AVMediaType kind, bool off);
  void SetLanguage(AVMediaType kind, const std::string& language);
  void SetInputSync(bool on) { Settings.InputSync = on; }
  void SetCopyTimestamps(bool on) { Settings.CopyTs = on; }

  // Frees the generic option store, matrices, override text and pending
  // metadata (the release after a conversion); options are refused afterwards.
  void ReleaseOptions();
  // Every setting back to its initial value, with a new generic option store
  // (a job set up again from the beginning).
  void ResetOptions();

  IFFmpegFileHost* Host() const { return host_; }

 private:
  IFFmpegFileHost* host_;
  std::unique_ptr<TGenericOptions> generic_;
};

}  // namespace vidora
