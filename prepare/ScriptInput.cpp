/*
 * Prepares RealMedia and MTS inputs to be read through a frame-server script. WrapInScript opens
 * the real input with the decoder and decides from one decoded picture whether the index-based
 * reader is needed. It then asks WriteScript for the script. Only when the script file exists does
 * it redirect the task to it and copy the real input's description into the Saved fields through
 * FillSavedFields. Decoder and writer exceptions are caught inside, and the decoder is closed at
 * the end.
 */
#include "ScriptInput.h"

#include <cctype>
#include <filesystem>
#include <string>

#include "CommonHelpers.h"
#include "FFDecode.h"
#include "ScriptWriter.h"

namespace vidora {
namespace {

// Whether the first decoded picture has another size than the header says.
bool PictureSizeChanges(TFFDecoder& decoder) {
  TVideoStreamInfo header;
  // Without header info or a first picture there is nothing to compare, so no change is assumed.
  if (!decoder.GetVideoStreamInfo(header)) return false;
  try {
    if (!decoder.DecodeFrame()) return false;
    return decoder.Width() != header.Width || decoder.Height() != header.Height;
  } catch (...) {
    return true;  // a picture that cannot be decoded asks for the index-based reader
  }
}

std::string WriteScript(const TTaskRecord& task) {
  const std::string input = GetText(task.SourceFile);
  const std::string subtitle = GetText(task.SubtitleFile);
  try {
    return task.NeedsFFMS ? WriteFfmsScript(input, subtitle) : WriteDirectShowScript(input, subtitle);
  } catch (const std::exception&) {
    return {};  // no scratch folder: the input is probed as it is
  }
}

}  // namespace

bool NeedsScriptInput(std::string_view path) {
  std::string extension = FileExtension(path);
  // Upper-casing makes ".rmvb" and ".RMVB" match alike.
  for (char& c : extension) c = char(std::toupper(static_cast<unsigned char>(c)));
  return extension == ".RM" || extension == ".RMVB" || extension == ".MTS";
}

void FillSavedFields(TCustomDecoder& decoder, TTaskRecord& task) {
  TFileStreamInfo file;
  decoder.GetFileInfo(file);
  TVideoStreamInfo video;
  TAudioStreamInfo audio;
  const bool hasVideo = decoder.GetVideoStreamInfo(video);
  const bool hasAudio = decoder.GetAudioStreamInfo(audio);
  task.SavedFileSize = decoder.FileSize();
  task.SavedDuration = file.Duration;
  const std::string original = GetText(task.OriginalSource);
  // The format is the real input's extension without its dot, taken from OriginalSource when that
  // is set.
  std::string format = FileExtension(original.empty() ? GetText(task.SourceFile) : original);
  if (!format.empty()) format.erase(0, 1);
  SetText(task.SavedFormat, format);
  SetText(task.SavedVideoCodec, hasVideo ? video.CodecName : "");
  SetText(task.SavedAudioCodec, hasAudio ? audio.CodecName : "");
  task.SavedFrameRate =
      hasVideo && video.FrameRate.den > 0 ? double(video.FrameRate.num) / video.FrameRate.den : 0.0;
  task.SavedWidth = hasVideo ? video.Width : 0;
  task.SavedHeight = hasVideo ? video.Height : 0;
  const int32_t audioBitRate = hasAudio ? audio.BitRate : 0;
  // Without a stream bit rate: the file's less the audio's.
  task.SavedVideoBitRate = hasVideo && video.BitRate > 0 ? video.BitRate : file.BitRate - audioBitRate;
  task.SavedAudioBitRate = audioBitRate;
  task.SavedSampleRate = hasAudio ? audio.SampleRate : 0;
}

bool WrapInScript(TFFDecoder& decoder, TTaskRecord& task) {
  const std::string input = GetText(task.SourceFile);
  bool opened = false;
  try {
    opened = decoder.LoadFile(input);
    TFileStreamInfo file;
    if (opened) decoder.GetFileInfo(file);
    // NeedsFFMS is decided only for an opened input with a positive duration; otherwise it keeps
    // its earlier value unless loading threw.
    if (opened && file.Duration > 0) task.NeedsFFMS = PictureSizeChanges(decoder) ? 1 : 0;
  } catch (...) {
    task.NeedsFFMS = 1;
  }
  // This runs after NeedsFFMS is set, since that flag picks which script writer is used.
  const std::string script = WriteScript(task);
  std::error_code error;
  const bool exists = !script.empty() && std::filesystem::exists(script, error);
  if (exists) {
    SetText(task.OriginalSource, input);
    SetText(task.SourceFile, script);
    if (opened) {
      try {
        FillSavedFields(decoder, task);
      } catch (...) {
      }
    }
  }
  task.IsScript = exists ? 1 : 0;
  try {
    decoder.CloseFile();
  } catch (...) {
  }
  return exists;
}

}  // namespace vidora
