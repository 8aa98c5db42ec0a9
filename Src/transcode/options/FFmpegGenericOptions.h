// Generic options: option keys the transcoder's own table does not know,
// resolved against the media library's option tables.
//
// The store keeps one option context per codec media type (video, audio,
// data, subtitle, attachment), one format and one scaler option context, all
// with the library defaults, plus the list of options set so far in order.
// Whenever the transcoder creates a demuxer, muxer, decoder or encoder
// context it applies that list to it (Apply) filtered by direction and media
// type flags.  The encoder library set must be loaded while a store exists.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/avutil.h>
struct AVCodec;
struct AVCodecContext;
struct AVFormatContext;
struct SwsContext;
}

#include "FFOwners.h"

namespace vidora {

// Flags for Apply: the library's option flags a recorded option must carry
// to reach a context of that kind.
constexpr int GenericFlagsInputFormat = 2;      // decoding
constexpr int GenericFlagsVideoDecoder = 18;    // decoding | video
constexpr int GenericFlagsAudioDecoder = 10;    // decoding | audio
constexpr int GenericFlagsOutputFormat = 1;     // encoding
constexpr int GenericFlagsVideoEncoder = 17;    // encoding | video
constexpr int GenericFlagsAudioEncoder = 9;     // encoding | audio
constexpr int GenericFlagsSubtitleEncoder = 33; // encoding | subtitle

// The message of the last failed generic option: one text for the whole
// process, written and read within one SetOption call.
std::string OptionErrorText();
void SetOptionErrorText(const std::string& text);

// One recorded option.  A canonical record names a library option found in
// one of the store's contexts; its value is read back from the option
// context when applied.  A private record holds the raw key and value of an
// option found only in some codec's or muxer's private option table.
struct TRecordedOption {
  std::string Name;
  std::string Value;  // private records only
  bool Private = false;
};

class TGenericOptions {
 public:
  // Creates every option context with the library defaults; the scaler
  // context describes 16x16 pictures with the given scaler flags.  Throws
  // FFmpegException when the library cannot allocate them.
  explicit TGenericOptions(int scalerFlags);
  ~TGenericOptions();
  TGenericOptions(const TGenericOptions&) = delete;
  TGenericOptions& operator=(const TGenericOptions&) = delete;

  // Resolves key against the codec option contexts by media type, then the
  // format and the scaler context, then "a"/"v"/"s" + codec option, then the
  // private tables of every codec and muxer; records it on success.  On
  // failure returns false, sets OptionErrorText and writes the message to
  // the library log.  The key is used exactly as given (a trailing space
  // makes it unknown); a blank key fails.
  bool Set(const std::string& key, const std::string& value);

  // Option context of a codec media type (video..attachment), else nullptr.
  AVCodecContext* CodecOptions(AVMediaType type) const;
  AVFormatContext* FormatOptions() const { return format_.get(); }
  SwsContext* ScalerOptions() const { return scaler_.get(); }
  // The scaler option context's "sws_flags".
  int ScalerFlags() const;

  const std::vector<TRecordedOption>& Recorded() const { return recorded_; }

  // Applies the record, in order, to a newly created context (an
  // AVCodecContext or AVFormatContext).  A canonical option is copied from
  // optionContext as text when its flags hold every bit of `flags`; a private
  // record is set on the private options of context's codec (codec context;
  // `codec` may name it) or muxer (format context) when they have it.  Errors
  // do not stop the others; returns how many values the context refused.
  int Apply(void* context, void* optionContext, int flags, const AVCodec* codec) const;

 private:
  // Returns 1 when set, 0 when not found, a negative error when refused.
  int SetOnCodecContexts(const std::string& key, const std::string& value, std::string& canonical);
  int SetOnOtherContexts(const std::string& key, const std::string& value, std::string& canonical);
  bool Fail(const std::string& message);

  static constexpr int CodecTypeCount = 5;
  TCodecContextPtr codecs_[CodecTypeCount];
  TFormatContextPtr format_;
  TSwsPtr scaler_;
  std::vector<TRecordedOption> recorded_;
};

// Whether any codec's or muxer's private option table has an option `name`.
bool FoundInPrivateOptionTables(const std::string& name);

}  // namespace vidora
