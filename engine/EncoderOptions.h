// How the option records of a task (TInputOptions, TOutputOptions) are
// applied to its transcoder: the input pass before an input is opened and the
// output pass around the opening of an output.
//
// The order matters: the transcoder's pending settings are consumed by the
// files and streams opened while they are in force, and later settings
// override earlier ones.  Every function runs on the thread that adds the
// task, while the transcoder is not converting, and lets the transcoder's
// option errors (FFmpegException) pass to the caller.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "FFmpeg.h"
#include "OptionBuilder.h"

namespace vidora {

// The input pass up to the open: every option-text line except the
// output-only keys, then the forced file format, the start time and the
// program id of the record.
void ApplyInputOptions(TCustomFFmpeg& job, const TInputOptions& options);

// The output pass of one output record.  Call Prepare, ApplyFields and
// ApplyFrameDefaults before the output is opened, AddExtraStreams after.
class TOutputPass {
 public:
  // Both must outlive the pass.
  TOutputPass(TCustomFFmpeg& job, const TOutputOptions& options);

  // The defaults list (record fields first, then the first option-text line
  // of each stream key), the standard-disc target, the default codecs and
  // presets, then every other option-text line.
  void Prepare();
  // The record's remaining fields, in their fixed order.
  void ApplyFields();
  // The default frame size and the default filter graph.
  void ApplyFrameDefaults();
  // Each "newaudio" / "newvideo" / "newsubtitle" line adds a stream to the
  // output opened last, after its companion keys ("acodec", "apre" /
  // "vcodec", "vpre", "s", "vf" / "scodec", "spre") took the next unused
  // collected line, or the key's default when none is left.
  void AddExtraStreams();

  // The defaults by stream key ("acodec", ..., "s", "vf"); for tests.
  const std::map<std::string, std::string>& Defaults() const { return defaults_; }

 private:
  struct TCollectedLine {
    std::string Key;  // "vfilters" is kept as "vf"
    std::string Value;
    bool Used = false;
  };

  void CollectDefaults();
  void ApplyTarget();
  void ApplyMetadata();
  void ApplyCompanion(const std::string& key);

  TCustomFFmpeg& job_;
  const TOutputOptions& options_;
  std::map<std::string, std::string> defaults_;
  std::vector<TCollectedLine> collected_;
};

// The recording timestamp of TStreamInfo in whole seconds since 1970: the
// date value (days from 1899-12-30; 0.0 = the local time now) minus 25569
// days and the local time zone's standard offset (no daylight saving),
// times 86400, rounded.  standardOffset is seconds east of UTC.
int64_t TimestampToUnixSeconds(double date, int64_t standardOffset);
// The local time now as a date value (days from 1899-12-30).
double LocalNowAsDate();
// The local time zone's offset from UTC without daylight saving, seconds east.
int64_t LocalStandardOffset();

}  // namespace vidora
