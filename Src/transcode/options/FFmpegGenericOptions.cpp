#include "FFmpegGenericOptions.h"

#include <cstring>
#include <mutex>

#include "FFApi.h"
#include "FFLog.h"
#include "FFmpegOptionValues.h"

namespace vidora {

namespace {

std::mutex optionErrorMutex;
std::string optionErrorText;  // guarded by optionErrorMutex

// Longest option value text copied from an option context to a new context.
constexpr size_t MaxAppliedValueLength = 255;

const AVOption* FindInClass(const AVClass* cls, const char* name, int flags) {
  return ff::av_opt_find2(static_cast<void*>(&cls), name, nullptr, flags, AV_OPT_SEARCH_FAKE_OBJ,
                          nullptr);
}

// The media types whose codec option context a codec option may reach, with
// the library option flag that marks an option as belonging to that type
// (0 for data and attachment: every option matches).
struct TTypeMask {
  AVMediaType type;
  int mask;
};
constexpr TTypeMask TypeMasks[] = {
    {AVMEDIA_TYPE_VIDEO, AV_OPT_FLAG_VIDEO_PARAM},
    {AVMEDIA_TYPE_AUDIO, AV_OPT_FLAG_AUDIO_PARAM},
    {AVMEDIA_TYPE_DATA, 0},
    {AVMEDIA_TYPE_SUBTITLE, AV_OPT_FLAG_SUBTITLE_PARAM},
    {AVMEDIA_TYPE_ATTACHMENT, 0},
};

// Today's library keeps one bit-rate option "b" for audio and video.  The
// option set treats "b" as the video bit rate and reaches the audio one
// through "ab", so "b" must not overwrite the audio option context.
int TypeFlags(const AVOption* option) {
  if (std::strcmp(option->name, "b") == 0) return option->flags & ~AV_OPT_FLAG_AUDIO_PARAM;
  return option->flags;
}

}  // namespace

std::string OptionErrorText() {
  std::lock_guard lock(optionErrorMutex);
  return optionErrorText;
}

void SetOptionErrorText(const std::string& text) {
  std::lock_guard lock(optionErrorMutex);
  optionErrorText = text;
}

bool FoundInPrivateOptionTables(const std::string& name) {
  void* iterator = nullptr;
  while (const AVCodec* codec = ff::av_codec_iterate(&iterator))
    if (codec->priv_class && FindInClass(codec->priv_class, name.c_str(), 0)) return true;
  iterator = nullptr;
  while (const AVOutputFormat* format = ff::av_muxer_iterate(&iterator))
    if (format->priv_class && FindInClass(format->priv_class, name.c_str(), 0)) return true;
  return false;
}

TGenericOptions::TGenericOptions(int scalerFlags) {
  if (!ff::avcodec_alloc_context3 || !ff::avformat_alloc_context || !ff::sws_alloc_context)
    throw FFmpegException("Could not alloc buffer.");
  for (int type = 0; type < CodecTypeCount; ++type) {
    codecs_[type].reset(ff::avcodec_alloc_context3(nullptr));
    if (!codecs_[type]) throw FFmpegException("Could not alloc buffer.");
    codecs_[type]->codec_type = AVMediaType(type);
  }
  format_.reset(ff::avformat_alloc_context());
  scaler_.reset(ff::sws_alloc_context());
  if (!format_ || !scaler_) throw FFmpegException("Could not alloc buffer.");
  // The scaler context only holds option values, so it is never initialised.
  for (const char* size : {"srcw", "srch", "dstw", "dsth"}) ff::av_opt_set_int(scaler_.get(), size, 16, 0);
  ff::av_opt_set_int(scaler_.get(), "sws_flags", scalerFlags, 0);
}

TGenericOptions::~TGenericOptions() = default;

AVCodecContext* TGenericOptions::CodecOptions(AVMediaType type) const {
  if (type < 0 || type >= CodecTypeCount) return nullptr;
  return codecs_[type].get();
}

int TGenericOptions::ScalerFlags() const {
  int64_t flags = 0;
  ff::av_opt_get_int(scaler_.get(), "sws_flags", 0, &flags);
  return int(flags);
}

bool TGenericOptions::Fail(const std::string& message) {
  SetOptionErrorText(message);
  ff::av_log(nullptr, AV_LOG_ERROR, "%s\n", message.c_str());
  return false;
}

int TGenericOptions::SetOnCodecContexts(const std::string& key, const std::string& value,
                                        std::string& canonical) {
  const AVOption* option = FindInClass(ff::avcodec_get_class(), key.c_str(), 0);
  if (!option) return 0;
  int result = 0;
  for (const TTypeMask& entry : TypeMasks) {
    if ((TypeFlags(option) & entry.mask) != entry.mask) continue;
    result = 1;
    int ret = ff::av_opt_set(codecs_[entry.type].get(), key.c_str(), value.c_str(), 0);
    if (ret < 0) return ret;
  }
  canonical = option->name;
  return result;
}

int TGenericOptions::SetOnOtherContexts(const std::string& key, const std::string& value,
                                        std::string& canonical) {
  struct TCandidate {
    void* context;
    const char* name;
  };
  std::string unprefixed = key.size() > 1 ? key.substr(1) : std::string();
  AVCodecContext* prefixed = nullptr;
  if (key[0] == 'a') prefixed = codecs_[AVMEDIA_TYPE_AUDIO].get();
  if (key[0] == 'v') prefixed = codecs_[AVMEDIA_TYPE_VIDEO].get();
  if (key[0] == 's') prefixed = codecs_[AVMEDIA_TYPE_SUBTITLE].get();
  const TCandidate candidates[] = {
      {format_.get(), key.c_str()},
      {scaler_.get(), key.c_str()},
      {prefixed, unprefixed.c_str()},
  };
  for (const TCandidate& candidate : candidates) {
    if (!candidate.context || !*candidate.name) continue;
    const AVOption* option = ff::av_opt_find2(candidate.context, candidate.name, nullptr, 0, 0, nullptr);
    if (!option) continue;
    canonical = option->name;
    int ret = ff::av_opt_set(candidate.context, candidate.name, value.c_str(), 0);
    return ret < 0 ? ret : 1;
  }
  return 0;
}

bool TGenericOptions::Set(const std::string& key, const std::string& value) {
  const std::string unrecognized = "Unrecognized option \"" + key + "\"";
  // Library names stop at a NUL, so a key holding one could only match a
  // shorter, different option.
  if (TrimText(key).empty() || key.find('\0') != std::string::npos) return Fail(unrecognized);
  if (value.find('\0') != std::string::npos)
    return Fail("Invalid value \"" + value + "\" for option \"" + key + "\"");
  std::string canonical;
  int result = SetOnCodecContexts(key, value, canonical);
  if (result == 0) result = SetOnOtherContexts(key, value, canonical);
  if (result < 0) return Fail("Invalid value \"" + value + "\" for option \"" + key + "\"");
  if (result > 0) {
    recorded_.push_back({canonical, std::string(), false});
  } else {
    if (!FoundInPrivateOptionTables(key)) return Fail(unrecognized);
    recorded_.push_back({key, value, true});
  }
  if (codecs_[AVMEDIA_TYPE_VIDEO]->debug != 0 || format_->debug != 0)
    DefaultLogger().SetLogLevel(llDebug);
  return true;
}

namespace {

// The private option object of a codec context (its codec's) or of a muxer
// context (its muxer's), or nullptr.
void* PrivateOptionsOf(void* context, const AVCodec* codec) {
  const AVClass* cls = *static_cast<const AVClass* const*>(context);
  void* priv = nullptr;
  if (cls == ff::avcodec_get_class()) {
    auto* codecContext = static_cast<AVCodecContext*>(context);
    const AVCodec* owner = codec ? codec : codecContext->codec;
    if (owner && owner->priv_class) priv = codecContext->priv_data;
  } else if (cls == ff::avformat_get_class()) {
    auto* formatContext = static_cast<AVFormatContext*>(context);
    if (formatContext->oformat && formatContext->oformat->priv_class) priv = formatContext->priv_data;
  }
  // Private data with options starts with its AVClass pointer.
  return priv && *static_cast<const AVClass* const*>(priv) ? priv : nullptr;
}

}  // namespace

int TGenericOptions::Apply(void* context, void* optionContext, int flags,
                           const AVCodec* codec) const {
  if (!context) return 0;
  void* privateOptions = PrivateOptionsOf(context, codec);
  int refused = 0;
  for (const TRecordedOption& record : recorded_) {
    const char* name = record.Name.c_str();
    if (record.Private) {
      if (privateOptions && ff::av_opt_find2(privateOptions, name, nullptr, 0, 0, nullptr) &&
          ff::av_opt_set(privateOptions, name, record.Value.c_str(), 0) < 0)
        ++refused;
      continue;
    }
    const AVOption* option =
        optionContext ? ff::av_opt_find2(optionContext, name, nullptr, 0, 0, nullptr) : nullptr;
    if (!option || (option->flags & flags) != flags) continue;
    uint8_t* raw = nullptr;
    if (ff::av_opt_get(optionContext, name, 0, &raw) < 0 || !raw) continue;
    std::string value(reinterpret_cast<char*>(TAvMemoryPtr<uint8_t>(raw).get()));
    if (value.size() > MaxAppliedValueLength) value.resize(MaxAppliedValueLength);
    if (ff::av_opt_set(context, name, value.c_str(), 0) < 0) ++refused;
  }
  return refused;
}

}  // namespace vidora
