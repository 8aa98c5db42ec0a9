// The decoder component: what a media file contains, and what a given video
// frame of it looks like.
//
// TCustomDecoder opens one file (or adopts a demuxer context another component
// opened) and answers the information calls; TFFDecoder adds frame decoding,
// seeking, stepping back one frame and copying the current picture into a
// bitmap.  Every message goes to the process-wide logger with the decoder as
// sender and is kept in LastErrMsg(), whatever its level, so LastErrMsg() is
// the last message, not necessarily an error.
//
// Failures are reported by results; exceptions (EDecoderError) are raised only
// for misuse: a needed library not loaded, or seeking and decoding on an
// adopted context.  A decoder is used by one thread at a time and has no lock;
// codec opening and closing go through the process-wide codec lock.
//
// The interface needs no library header (hosts include it without one): the
// library's structures appear only as pointers to declared types, and the
// picture converter only by reference (include FormatConverter.h to use it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Bitmap.h"
#include "FFDecodeInfo.h"
#include "FFLoad.h"
#include "FFLog.h"
#include "FFOwners.h"
#include "MediaTime.h"
#include "Picture.h"
#include "FrameServerScript.h"
#include "UrlOpener.h"

extern "C" {
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
}

namespace vidora {

class TFormatConverter;

// Misuse of a decoder; what() is the message ("LibAVCodec not loaded.",
// "file cannot be seeked, handle is readonly.").
class EDecoderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TCustomDecoder : public TFFBaseComponent {
 public:
  TCustomDecoder();
  ~TCustomDecoder() override;
  TCustomDecoder(const TCustomDecoder&) = delete;
  TCustomDecoder& operator=(const TCustomDecoder&) = delete;

  // Recomputes the information fields from the open context (all -1 when
  // none is open).
  virtual void UpdateFileInfo();
  // Adopts a context another component opened: the decoder then only reports
  // information about it and never closes it.  Nothing happens when it is the
  // current context.  Throws EDecoderError when a needed library is missing.
  virtual void SetFormatContext(AVFormatContext* context);
  // Closes (or forgets an adopted) context; every information field becomes -1.
  virtual void CloseFile();

  // Opens fileName (UTF-8; any Unicode path) with the named input format, or
  // a detected one when formatName is empty.  A frame-server script (".avs")
  // opens its real input instead; the open fails, naming the file at fault,
  // when the script is not one this program writes, its subtitle is missing
  // or its real input cannot be opened.  On failure the decoder is
  // closed and LastErrMsg() says why.  Throws EDecoderError when avcodec,
  // avformat, avutil or swscale is not loaded.
  bool LoadFile(const std::string& fileName, const std::string& formatName = "");

  // Container information; without an open file every number is -1 and
  // "file not loaded." is reported.
  void GetFileInfo(TFileStreamInfo& info);
  // Stream information; a negative index means the first stream of the kind.
  // False (record cleared, message reported) when there is no such stream.
  // A stream time base with denominator 0 is corrected in place.
  bool GetAudioStreamInfo(TAudioStreamInfo& info) { return GetAudioStreamInfo(-1, info); }
  bool GetAudioStreamInfo(int streamIndex, TAudioStreamInfo& info);
  bool GetVideoStreamInfo(TVideoStreamInfo& info) { return GetVideoStreamInfo(-1, info); }
  bool GetVideoStreamInfo(int streamIndex, TVideoStreamInfo& info);
  // The information text (lines separated by CR LF); empty without a file.
  std::string GetFileInfoText();

  AVFormatContext* FormatContext() const { return context_; }
  // The frame-server script the open file was loaded through (the context
  // is then its real input), or nullptr.
  const TScriptRequest* Script() const { return script_ ? &*script_ : nullptr; }
  bool OwnsContext() const { return ownsContext_; }
  const std::string& ForcedFormat() const { return forcedFormat_; }
  int64_t FileSize() const { return fileSize_; }
  int StreamCount() const { return streamCount_; }
  int ProgramCount() const { return programCount_; }
  int AudioStreamCount() const { return audioStreamCount_; }
  int VideoStreamCount() const { return videoStreamCount_; }
  int SubtitleStreamCount() const { return subtitleStreamCount_; }
  int FirstAudioStream() const { return firstAudioStream_; }
  int FirstVideoStream() const { return firstVideoStream_; }
  int FirstSubtitleStream() const { return firstSubtitleStream_; }

 protected:
  // Stores text in LastErrMsg and logs it with this decoder as sender.
  void Report(TLogLevel level, const std::string& text);
  void ReportFmt(TLogLevel level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Throws EDecoderError naming the first of avcodec, avformat, avutil and
  // swscale that is not loaded.
  void CheckLibraries() const;
  // Reports and returns false when index is not a stream of the given kind
  // (AVMediaType); "audio" or "video" name the kind in the messages.
  bool CheckStreamIndex(int index, int mediaType, const char* kindName);
  // Gives a stream whose time base has denominator 0 a usable one.
  void CorrectTimeBase(int index);
  bool IsImage2() const;
  // For a frame-server script: reads it and names its real input in
  // openName; false (reported) when it cannot be used.  Other names pass.
  bool ReadScript(const std::string& fileName, std::string& openName);

 private:
  template <typename TRecord>
  bool GetStreamInfo(int streamIndex, int mediaType, TRecord& info);

  AVFormatContext* context_ = nullptr;  // owned_.get() or an adopted context
  std::optional<TScriptRequest> script_;
  TInputContextPtr owned_;
  bool ownsContext_ = false;
  std::string forcedFormat_;
  int64_t fileSize_ = -1;
  int streamCount_ = -1;
  int programCount_ = -1;
  int audioStreamCount_ = -1;
  int videoStreamCount_ = -1;
  int subtitleStreamCount_ = -1;
  int firstAudioStream_ = -1;
  int firstVideoStream_ = -1;
  int firstSubtitleStream_ = -1;
};

class TFFDecoder : public TCustomDecoder {
 public:
  TFFDecoder();
  ~TFFDecoder() override;

  void UpdateFileInfo() override;
  void CloseFile() override;

  // Seeks the default stream.  flags: the library's seek flags (1 backward,
  // 2 by byte, 4 any frame, 8 by frame number; only these four bits are
  // used); position in microseconds from the stream start, or in bytes with
  // flag 2.  A position of 0 or below goes to the start.  False when the seek
  // fails or ends at the end of the file; "image2" inputs cannot be seeked.
  bool Seek(uint8_t flags, int64_t position);
  // Decodes the next picture of the video stream (negative index: the current,
  // else the first video stream).  False at the end of the stream (EndOfStream
  // set) and on failures.  An "image2" input keeps its one picture.
  bool DecodeFrame(int streamIndex = -1);
  // Seeks back to the last key frame before the current picture and decodes
  // it.  Fails ("Could not seek to the previous key-frame. " + reason) when
  // there is none, e.g. on the first frame.
  bool SeekToPreviousKeyFrame(int streamIndex = -1);
  // Shows the frame before the current one (right after opening: one of the
  // last frames of the file).  Costs one seek and decoding from the previous
  // key frame, unless that frame is a kept picture (SetKeptPictureBudget).
  bool DecodePreviousFrame(int streamIndex = -1);
  // The current picture as a 24-bit bitmap; on a conversion failure the bitmap
  // is black at the frame's size.  False without a picture.
  bool CopyToBitmap(TBitmap& bitmap);

  // Kept pictures: with a budget above 0 the decoder keeps the pictures it
  // decodes one after another from a key frame on (until the next seek,
  // stream change or close), up to `bytes` of picture memory, and shows them
  // again instead of decoding: DecodePreviousFrame steps back through them
  // without a seek, and DecodeFrame steps forward through them before it
  // decodes anew.  Each is a copy in a buffer of the decoder's own (the copy
  // every picture gets anyway); buffers of pictures let go are used again,
  // so stepping allocates no memory once the budget is reached and the
  // codec gets its own buffers back at once.  When the budget is full the
  // oldest goes; the one shown always stays.  0 (the default) keeps none:
  // every step back seeks and decodes from the previous key frame.
  void SetKeptPictureBudget(size_t bytes);
  size_t KeptPictureBudget() const { return keptBudget_; }
  size_t KeptPictureCount() const { return kept_.size(); }
  size_t KeptPictureBytes() const { return keptBytes_; }
  // The kept pictures' memory and the spare buffers' together.
  size_t KeptPictureMemory() const { return keptBytes_ + spareBytes_; }

  // The converter CopyToBitmap uses (FormatConverter.h).
  TFormatConverter& Converter() { return *converter_; }
  const AVCodecContext* VideoCodec() const { return videoCodec_.get(); }
  int DefaultStream() const { return defaultStream_; }
  // In DefaultStream()'s time base (container start in microseconds without one).
  int64_t DefaultStartTime() const { return defaultStartTime_; }
  int CurrentVideoStream() const { return currentVideoStream_; }
  bool EndOfStream() const { return endOfStream_; }

  // The current picture (valid while PictureReady()).
  int PixelFormat() const { return current_.pixelFormat; }
  int Width() const { return current_.width; }
  int Height() const { return current_.height; }
  bool KeyFrame() const { return current_.keyFrame; }
  uint8_t PictureType() const { return current_.pictureType; }  // AVPictureType, 0..7
  // Microseconds from the stream start; NoTimestamp when unknown.
  int64_t FramePTS() const { return current_.framePTS; }
  int64_t PacketDTS() const { return current_.packetDTS; }  // stream time base
  int64_t PacketPTS() const { return current_.packetPTS; }  // stream time base
  int PacketStreamIndex() const { return current_.packetStreamIndex; }
  // Byte position of the input when reading for this picture began; -1 unknown.
  int64_t FramePosition() const { return current_.framePosition; }
  bool PictureReady() const { return pictureReady_; }
  const TPicture& Picture() const { return picture_; }
  int64_t PreviousPTS() const { return previousPTS_; }
  int64_t PreviousPosition() const { return previousPosition_; }

 private:
  // Checks shared by seeking and decoding: false without a file (or for a seek
  // on "image2"); throws EDecoderError on an adopted context.
  bool CheckOperable(bool seeking);
  bool SelectVideoStream(int streamIndex, int& stream);
  bool OpenVideoCodec(int stream);
  void CloseVideoCodec();
  bool ReceiveFrame(int stream, int64_t readPosition);
  void DropPendingPacket();
  bool ReachEndOfStream();
  void StoreFrame(const AVStream* stream, int64_t readPosition);
  void ResetFrameInfo();
  // Decodes from a seek point to the first key frame, giving up once a
  // picture at or after `before` shows the key frame would come too late.
  bool DecodeToKeyFrame(int stream, int64_t before);
  int64_t FrameDuration(int stream) const;
  int64_t IoPosition() const;
  bool IoAtEnd() const;

  TCodecContextPtr videoCodec_;
  int codecStream_ = -1;  // the stream videoCodec_ decodes
  std::unique_ptr<TFormatConverter> converter_;  // never null
  int defaultStream_ = -1;
  int64_t defaultStartTime_ = -1;
  int currentVideoStream_ = -1;
  bool endOfStream_ = false;

  // What the frame fields tell of the current picture.
  struct TFrameInfo {
    int pixelFormat = -1;
    int width = -1;
    int height = -1;
    bool keyFrame = false;
    uint8_t pictureType = 0;
    int64_t framePTS = NoTimestamp;
    int64_t packetDTS = NoTimestamp;
    int64_t packetPTS = NoTimestamp;
    int packetStreamIndex = -1;
    int64_t framePosition = -1;
  };
  // A kept picture: its copy and the fields it was shown with.
  struct TKeptPicture {
    TPictureBuffer buffer;
    TPicture picture;  // over buffer
    TFrameInfo info;
  };

  // Makes `info` the current frame's fields, moving the current ones into
  // the previous time and position.
  void TakeFrameInfo(const TFrameInfo& info);
  // Appends a copy of the received frame to the kept pictures and shows it;
  // false when it cannot be kept (nothing changed).
  bool KeepReceivedFrame(const TFrameInfo& info);
  // Lets the oldest kept picture go, its buffer to the spares.
  void DropOldestKept();
  // Keeps a buffer for reuse while spares and kept pictures fit the budget
  // (one spare always, so memory stays within the budget and one picture).
  void KeepSpare(TPictureBuffer buffer);
  // Makes kept picture `index` the current one.
  bool ShowKept(size_t index);
  // A step to kept picture `index` instead of decoding or seeking.
  bool StepToKept(size_t index);
  void DropKeptPictures();

  TFrameInfo current_;
  bool pictureReady_ = false;
  TPicture picture_;  // over pictureBuffer_, or over the shown kept frame
  TPictureBuffer pictureBuffer_;
  int64_t previousPTS_ = NoTimestamp;
  int64_t previousPosition_ = -1;

  // Pictures decoded one after another, oldest first; kept_[shown_] is the
  // current picture while kept_ is not empty.  Dropped whenever the next
  // decoded picture would not follow the last one (seek, stream change,
  // close), so a step within them is a step in the stream.
  std::deque<TKeptPicture> kept_;
  size_t shown_ = 0;
  size_t keptBytes_ = 0;
  size_t keptBudget_ = 0;
  // Buffers of pictures let go, for the next ones kept; freed on close.
  // Kept pictures and spares hold at most the budget and one picture more.
  std::vector<TPictureBuffer> spare_;
  size_t spareBytes_ = 0;

  // Decoding state: the packet being read (held over while packetPending_
  // when the codec asked for its pictures to be taken first), the frame being
  // received, whether the end of input was signalled to the codec, and the
  // presentation time and flags of the last packet handed to it.
  TPacketPtr packet_;
  bool packetPending_ = false;
  TFramePtr frame_;
  bool draining_ = false;
  int64_t sentPTS_ = NoTimestamp;
  int sentFlags_ = 0;
};

}  // namespace vidora
