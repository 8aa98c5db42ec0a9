// TCustomDecoder: opening files, adopting contexts and the information calls.
// The frame part of TFFDecoder lives in FFDecodeFrame.cpp.
#include "FFDecode.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <strings.h>
#include <type_traits>

#include "FFApi.h"
#include "FFUtils.h"
#include "ScriptPictureFilter.h"
#include "UnicodeProtocol.h"

namespace vidora {

namespace {

// The first vsnprintf works on a copy because it consumes the va_list. For a 300-character result
// it returns 300, so a 301-byte string is formatted from the untouched args and its terminator is
// trimmed.
std::string FormatVa(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  char buffer[256];
  const int n = std::vsnprintf(buffer, sizeof buffer, format, copy);
  va_end(copy);
  if (n < 0) return "";
  if (n < int(sizeof buffer)) return std::string(buffer, size_t(n));
  std::string text(size_t(n) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(size_t(n));
  return text;
}

// Size of the file behind a context, from the file system; -1 when the name
// is not an existing regular file.
int64_t FileSystemSize(const AVFormatContext* context) {
  // A context without a name, such as one reading from custom I/O, has no file-system size.
  if (!context->url) return -1;
  std::error_code error;
  const std::filesystem::path path(FromLibraryName(context->url));
  // The error_code overloads never throw; a missing file or a directory gives -1.
  if (!std::filesystem::is_regular_file(path, error)) return -1;
  const auto size = std::filesystem::file_size(path, error);
  return error ? -1 : int64_t(size);
}

}  // namespace

// In the constructor this calls TCustomDecoder's own UpdateFileInfo, so every field starts at -1.
TCustomDecoder::TCustomDecoder() : TFFBaseComponent(DecoderLibraries) { UpdateFileInfo(); }

TCustomDecoder::~TCustomDecoder() {
  // An adopted context belongs to its opener; an owned one closes with owned_.
  context_ = nullptr;
}

void TCustomDecoder::Report(TLogLevel level, const std::string& text) {
  SetLastErrMsg(text);
  DefaultLogger().Log(this, level, text);
}

void TCustomDecoder::ReportFmt(TLogLevel level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatVa(format, args);
  va_end(args);
  Report(level, text);
}

void TCustomDecoder::CheckLibraries() const {
  struct TNeeded {
    TLibrary library;
    const char* message;
  };
  static constexpr TNeeded Needed[] = {
      {libAVCodec, "LibAVCodec not loaded."},
      {libAVFormat, "LibAVFormat not loaded."},
      {libAVUtil, "LibAVUtil not loaded."},
      {libSWScale, "LibSwScale not loaded."},
  };
  for (const TNeeded& needed : Needed)
    if (!FFLoader().Loaded(needed.library)) throw EDecoderError(needed.message);
}

bool TCustomDecoder::IsImage2() const {
  // Compares the demuxer name case-insensitively; false with no open context.
  return context_ && context_->iformat && strcasecmp(context_->iformat->name, "image2") == 0;
}

void TCustomDecoder::UpdateFileInfo() {
  // Everything is -1 first, so a closed decoder reports -1 throughout.
  fileSize_ = -1;
  streamCount_ = programCount_ = -1;
  audioStreamCount_ = videoStreamCount_ = subtitleStreamCount_ = -1;
  firstAudioStream_ = firstVideoStream_ = firstSubtitleStream_ = -1;
  if (!context_) return;

  // Without an I/O context the size starts at 0; avio_size gives 0 or a negative error for sources
  // of unknown size.
  int64_t size = context_->pb ? ff::avio_size(context_->pb) : 0;
  if (size <= 0) {
    const int64_t onDisk = FileSystemSize(context_);
    // The file system is asked next. With a negative avio_size and no file the result is 0; with 0
    // from avio and 1000 bytes on disk it is 1000.
    size = onDisk >= 0 ? onDisk : std::max<int64_t>(size, 0);
  }
  fileSize_ = size;
  streamCount_ = int(context_->nb_streams);
  programCount_ = int(context_->nb_programs);
  // Counts start at 0 once a file is open, so "no audio" is 0 with firstAudioStream_ still -1.
  audioStreamCount_ = videoStreamCount_ = subtitleStreamCount_ = 0;
  for (int i = 0; i < streamCount_; ++i) {
    switch (context_->streams[i]->codecpar->codec_type) {
      case AVMEDIA_TYPE_AUDIO:
        // The post-increment records i only for the first stream of the kind. For video, audio,
        // audio the audio count is 2 and firstAudioStream_ is 1.
        if (audioStreamCount_++ == 0) firstAudioStream_ = i;
        break;
      case AVMEDIA_TYPE_VIDEO:
        if (videoStreamCount_++ == 0) firstVideoStream_ = i;
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        if (subtitleStreamCount_++ == 0) firstSubtitleStream_ = i;
        break;
      default:
        break;  // data and attachment streams are not counted
    }
  }
}

void TCustomDecoder::SetFormatContext(AVFormatContext* context) {
  // Adopting the current context again must not close it.
  if (context == context_) return;
  CheckLibraries();
  // CloseFile releases any owned context before the new one is taken.
  CloseFile();
  ownsContext_ = false;
  context_ = context;
  UpdateFileInfo();
}

void TCustomDecoder::CloseFile() {
  forcedFormat_.clear();
  script_.reset();
  // context_ is cleared before owned_ is reset, so it never points at a closed input.
  context_ = nullptr;
  owned_.reset();  // closes the input when the decoder opened it
  ownsContext_ = false;
  // The virtual call also resets the fields of any derived override.
  UpdateFileInfo();
}

bool TCustomDecoder::ReadScript(const std::string& fileName, std::string& openName) {
  // Names that are not scripts pass with openName left as the caller's file name.
  if (!IsScriptName(fileName)) return true;
  TScriptRequest request;
  std::string errorText;
  if (!ReadScriptFile(fileName, request, errorText) || !CheckScriptSubtitle(request, errorText)) {
    Report(llError, errorText);
    return false;
  }
  openName = request.Input;
  script_ = std::move(request);
  return true;
}

bool TCustomDecoder::LoadFile(const std::string& fileName, const std::string& formatName) {
  CheckLibraries();
  // The decoder is closed first, so any failure below leaves it closed.
  CloseFile();
  const AVInputFormat* format = nullptr;
  if (!formatName.empty()) {
    format = ff::av_find_input_format(formatName.c_str());
    if (!format) {
      // An unknown format is only stored in LastErrMsg, not logged, and the file is never touched.
      SetLastErrMsg("Unknown input format: " + formatName);
      return false;
    }
  }
  std::string openName = fileName;
  if (!ReadScript(fileName, openName)) return false;
  AVFormatContext* opened = nullptr;
  const int rc = OpenInput(&opened, ToLibraryName(openName), format, nullptr);
  if (rc < 0) {
    Report(llError, ErrorText(openName, rc));
    // Closing also drops the script read above.
    CloseFile();
    return false;
  }
  // Ownership is taken before anything else can fail, so each later CloseFile frees the input.
  owned_.reset(opened);
  context_ = opened;
  ownsContext_ = true;
  // Reads then return "try again" instead of waiting on a source that has no
  // data yet (a growing file, a device).
  context_->flags |= AVFMT_FLAG_NONBLOCK;
  if (ff::avformat_find_stream_info(context_, nullptr) < 0) {
    // Names the caller's file even when a script opened its real input; stored only, not logged.
    SetLastErrMsg(fileName + ": could not find codec parameters");
    CloseFile();
    return false;
  }
  UpdateFileInfo();
  // Set only on success; CloseFile clears it.
  forcedFormat_ = formatName;
  return true;
}

void TCustomDecoder::GetFileInfo(TFileStreamInfo& info) {
  // The record is cleared first, so without a file the caller sees the reset record.
  info = TFileStreamInfo{};
  if (!context_) {
    Report(llWarning, "file not loaded.");
    return;
  }
  ReadFileStreamInfo(context_, info);
}

bool TCustomDecoder::CheckStreamIndex(int index, int mediaType, const char* kindName) {
  // Only the upper bound is checked; callers resolve negative indexes to a first stream
  // beforehand.
  if (index >= streamCount_) {
    ReportFmt(llError, "stream index #%d is invalid.", index);
    return false;
  }
  if (context_->streams[index]->codecpar->codec_type != mediaType) {
    ReportFmt(llError, "stream #%d is not %s stream.", index, kindName);
    return false;
  }
  return true;
}

void TCustomDecoder::CorrectTimeBase(int index) {
  AVRational& timeBase = context_->streams[index]->time_base;
  if (timeBase.den != 0) return;
  // 1/0 becomes 1/1 and 0/0 becomes 0/1.
  timeBase.den = timeBase.num != 0 ? timeBase.num : 1;
}

template <typename TRecord>
bool TCustomDecoder::GetStreamInfo(int streamIndex, int mediaType, TRecord& info) {
  info = TRecord{};
  const bool audio = mediaType == AVMEDIA_TYPE_AUDIO;
  if (!context_) {
    Report(llWarning, "file not loaded.");
    return false;
  }
  int index = streamIndex;
  // A negative index falls back to the first stream of the kind, still -1 when there is none.
  if (index < 0) index = audio ? firstAudioStream_ : firstVideoStream_;
  if (index < 0) {
    Report(llError, audio ? "no audio stream." : "no video stream.");
    return false;
  }
  if (!CheckStreamIndex(index, mediaType, audio ? "audio" : "video")) return false;
  CorrectTimeBase(index);
  // if constexpr picks the reader at compile time from the record type.
  if constexpr (std::is_same_v<TRecord, TAudioStreamInfo>) {
    ReadAudioStreamInfo(context_->streams[index], info);
  } else {
    ReadVideoStreamInfo(context_->streams[index], info);
    // A script delivers its pictures after its crop.
    if (script_) info.Width = ScriptPictureWidth(*script_, info.Width, AVPixelFormat(info.PixelFormat));
  }
  return true;
}

bool TCustomDecoder::GetAudioStreamInfo(int streamIndex, TAudioStreamInfo& info) {
  return GetStreamInfo(streamIndex, AVMEDIA_TYPE_AUDIO, info);
}

bool TCustomDecoder::GetVideoStreamInfo(int streamIndex, TVideoStreamInfo& info) {
  return GetStreamInfo(streamIndex, AVMEDIA_TYPE_VIDEO, info);
}

std::string TCustomDecoder::GetFileInfoText() {
  if (!context_) {
    Report(llWarning, "file not loaded.");
    return "";
  }
  TFileStreamInfo info;
  ReadFileStreamInfo(context_, info);
  // The size is the one worked out at opening or adoption, not read again.
  return FileInfoText(context_, fileSize_, info);
}

}  // namespace vidora
