// One conversion of a transcoder object: the working records of its input and
// output streams, the set-up (FFmpegSetup.cpp), the packet loop
// (FFmpegTranscode.cpp), one packet's decoding and copying (FFmpegPacket.cpp),
// the video path (FFmpegVideo.cpp), the audio path (FFmpegAudio.cpp), the
// muxing (FFmpegMux.cpp), the ends of segments and of the conversion
// (FFmpegFlush.cpp) and the progress report (FFmpegReport.cpp).
//
// A TTranscode lives for one TCustomFFmpeg::Transcode call on the conversion
// thread.  Its destructor releases everything it set up (scalers, graphs,
// resamplers, buffers, log files) and closes the codecs it opened, whether
// the conversion ended normally or by an exception; the muxers keep what was
// written.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FFmpeg.h"
#include "FFmpegFiles.h"
#include "FFmpegScriptInput.h"

extern "C" {
struct AVFilterContext;
struct AVFilterGraph;
struct AVSubtitle;
}

namespace vidora {

// Per stream of every input, in file order then stream order.
struct TInputStream {
  int FileIndex = 0;
  int StreamIndex = 0;
  AVStream* Stream = nullptr;
  TInputStreamSlot* Slot = nullptr;  // decoder context and forced decoder
  AVCodecContext* Decoder() const { return Slot->Decoder.get(); }

  bool Discard = true;          // no output uses it
  bool DecodingNeeded = false;
  int64_t NextPts = AV_NOPTS_VALUE;  // us
  int64_t Pts = 0;                   // us, the current timestamp
  int64_t PictureDuration = 0;       // us, of the last decoded picture; 0 unknown
  // us, how long the last decoded subtitle shows: copied subtitle packets
  // without a duration of their own get it (MP4 drops a last sample of none).
  int64_t SubtitleDuration = 0;
  bool IsStart = true;          // no audio handled yet
  int64_t StartWallClock = 0;   // us, for rate emulation
  bool PastRecordingTime = false;
  bool Flushed = false;         // join mode: its segment was flushed
  bool DecoderEof = false;      // the decoder was sent the end of its input
  int Quality = 0;              // of the last decoded picture
  int HookFrameNumber = 0;
  // The script's picture filters when the input is a frame-server script.
  std::unique_ptr<TScriptPictureFilter> ScriptFilter;
  std::vector<struct TOutputStream*> Outputs;  // the output streams it feeds
};

// Per output stream (per stream per input in join mode).
struct TOutputStream {
  int FileIndex = 0;            // output entry
  int Index = 0;                // stream index in the muxer
  int GlobalIndex = 0;          // index among all output streams
  TMuxer* Muxer = nullptr;
  TMuxStream* Mux = nullptr;
  AVStream* Stream = nullptr;
  AVCodecContext* Encoder() const { return Mux->Context.get(); }
  int SourceIndex = -1;
  int SyncIndex = -1;
  bool EncodingNeeded = false;
  bool Active = true;
  int64_t FrameNumber = 0;
  // Frames (video) or samples (audio) sent, in the encoder time base.
  int64_t SyncOpts = 0;

  // Video: the decoded geometry the scaler or graph was made for.
  int InputWidth = 0;
  int InputHeight = 0;
  AVPixelFormat InputFormat = AV_PIX_FMT_NONE;
  bool VideoResample = false;
  // A later join segment: its pictures are fitted into the first segment's
  // geometry (TMuxStream::Reference*) with black bars.
  bool FitToReference = false;
  TSwsPtr Scaler;
  TFramePool Pictures;
  TFilterGraphPtr Graph;
  AVFilterContext* GraphSource = nullptr;
  AVFilterContext* GraphSink = nullptr;
  // The last picture encoded (scaled or filtered, before the output hook)
  // and its quality: repeated where the video must reach the end of the
  // sound.  A black picture stands in where there is none.
  TFramePtr LastPicture;
  int LastPictureQuality = 0;
  TFramePtr BlackPicture;

  // Audio: the decoded format the resampler was made for.
  bool AudioResample = false;
  bool ResamplerWanted = false;  // (re)build before the next block
  TSwrPtr Resampler;
  AVSampleFormat ResampleFormat = AV_SAMPLE_FMT_NONE;
  int ResampleChannels = 0;
  int ResampleRate = 0;
  TFramePool AudioFrames;

  // Encoder results.
  int LastQuality = 0;          // lambda of the last encoded picture
  char LastPictType = '?';
  int64_t LastError[3] = {0, 0, 0};  // PSNR sums of the last picture
  int64_t TotalError[3] = {0, 0, 0};
};

class TTranscode {
 public:
  explicit TTranscode(TCustomFFmpeg& job);
  ~TTranscode();
  TTranscode(const TTranscode&) = delete;
  TTranscode& operator=(const TTranscode&) = delete;

  // Set-up, packet loop, flush, trailers, final report.
  void Run();

 private:
  // ---- Set-up (FFmpegSetup.cpp) ----
  void PrepareTranscode();
  void BuildInputStreams();
  void BuildOutputStreams();
  void PairOutputStream(TOutputStream& ost, int mapIndex);
  void MarkDecodedStreams();
  void KeepSubtitleKind(TOutputStream& ost, TInputStream& ist);
  void SetupStreamParameters();
  void SetupCopiedStream(TOutputStream& ost, TInputStream& ist);
  void SetupEncodedStream(TOutputStream& ost, TInputStream& ist);
  void OpenPassLog(TOutputStream& ost);
  void OpenDecoders();
  void OpenEncoders();
  void SetupBitstreamFilters();
  void InitTimestamps();
  void CopyMetadata();
  void CopyChapters();
  void WriteHeaders();
  void LogStreamMapping();
  [[noreturn]] void SetupError(const std::string& text);

  // The conversion's clock: the library's monotonic clock, microseconds.
  static int64_t Now();

  // ---- Loop (FFmpegTranscode.cpp) ----
  void Loop();
  int ChooseInput();
  void AdjustTimestamps(TInputStream& ist, AVPacket* packet, int file);
  double Position(const TOutputStream& ost) const;

  // ---- One packet (FFmpegPacket.cpp) ----
  // Without a packet: empties the stream's decoder into its outputs (their
  // encoders stay open: DrainEncoders).
  int ProcessPacket(TInputStream& ist, AVPacket* packet);
  int Decode(TInputStream& ist, AVPacket* packet);
  int DecodeSubtitle(TInputStream& ist, AVPacket* packet);
  void ServeFrame(TInputStream& ist, AVFrame* frame);
  void CopyPacket(TOutputStream& ost, TInputStream& ist, const AVPacket* packet);
  void EmulateRate(TInputStream& ist);
  bool InOutputWindow(const TInputStream& ist, bool decoded) const;

  // ---- Ends of segments and of the conversion (FFmpegFlush.cpp) ----
  bool EndJoinSegment(int file);
  void FlushOutputs(TInputStream& ist);
  // Empties the decoders of the input streams that feed `segment` (-1: all)
  // into the outputs, leaving the encoders open.
  void FlushDecoders(int segment);
  // Sends every encoder the end of its input and writes what it still holds.
  void DrainEncoders();
  // Brings the encoded audio and video of each output (of join segment
  // `segment`, or of every output for -1) up to the end of its longest
  // stream: the video repeats its last picture (black without one), the
  // audio gets silence, so that the streams end within one video frame of
  // each other.  Nothing after a stop, with "shortest" or with frame limits.
  void AlignStreamEnds(int segment);
  void AlignGroup(const std::vector<TOutputStream*>& group);
  // Join: brings the black pictures and silence of `segment` up to where its
  // own streams have got.
  void FillGaps(int segment);
  // Where a stream's content ends in the output (seconds): the pictures and
  // samples sent to its encoder, samples waiting for a whole frame included.
  double ContentEnd(const TOutputStream& ost) const;
  void Finish();
  void CloseCodecs();

  // ---- Muxing (FFmpegMux.cpp) ----
  void WriteSubtitle(TOutputStream& ost, TInputStream& ist, AVSubtitle& subtitle, int64_t pts);
  void WritePacket(TOutputStream& ost, AVPacket* packet);
  void WriteFiltered(TOutputStream& ost, AVPacket* packet, size_t filter);
  // Widens the stream's written span (TMuxStream::Written*) by a packet in
  // the stream's time base.
  void NoteWrittenSpan(TOutputStream& ost, const AVPacket* packet);

  // ---- Report (FFmpegReport.cpp) ----
  void Report(bool last, int currentInput);
  int64_t OutputBytes() const;

  // ---- End of the conversion (FFmpegFinish.cpp) ----
  // Fails (FFmpegException) a conversion that ran to its end without writing
  // one picture or one sound frame into an output that has such streams.
  void CheckSomethingWritten() const;
  std::string NothingWrittenText() const;
  // Write every output's trailer / close every output's byte stream; the
  // first failure's text ("" when none).
  std::string WriteTrailers();
  std::string CloseOutputFiles();
  // Gives each complete part its output's own name, or the first free
  // numbered one when a file took it meanwhile; the first failure's text (""
  // when none).
  std::string CommitOutputFiles();
  // The duration written: for each output the span from the earliest to the
  // latest time of its pictures and sound, the shortest output's; -1 when
  // nothing with a time was written.
  int64_t WrittenDuration() const;
  // The duration the conversion should reach: the longest input (a join:
  // the sum of its members) from where reading starts, less the output's
  // start, no more than the recording time.  -1 when that cannot be known: an
  // input without a duration of its own (one estimated from its bit rate, a
  // DVD title), or frame limits and "shortest", which end outputs early on
  // purpose.
  int64_t ExpectedDuration() const;

  // ---- Video (FFmpegVideo.cpp) ----
  void ServeVideo(TOutputStream& ost, TInputStream& ist, AVFrame* picture);
  bool GeometryChanged(TOutputStream& ost, TInputStream& ist, const AVFrame* picture);
  void SetupScaler(TOutputStream& ost);
  void ConfigureFilters(TOutputStream& ost, bool keepEncoderSize);
  // The first segment with pictures notes their geometry for the later ones.
  void NoteReferenceGeometry(TOutputStream& ost, AVRational inputAspect);
  // Scale, pad and sample aspect that fit the pictures into that geometry;
  // the last filter.
  AVFilterContext* FitIntoReference(AVFilterGraph* graph, AVFilterContext* last,
                                    const TOutputStream& ost, AVRational inputAspect,
                                    const std::string& flagNames);
  // A frame that keeps the picture's aspect (TMuxStream::Fit): the crop, then
  // the same fit into the frame's square pixels; the last filter.
  AVFilterContext* FitIntoFrame(AVFilterGraph* graph, AVFilterContext* last,
                                const TOutputStream& ost, AVRational inputAspect,
                                const std::string& flagNames);
  // The one rule of both: the largest picture of width x height pixels of
  // aspect `pictureAspect` that fits a box of boxWidth x boxHeight pixels of
  // aspect `boxAspect` keeping its display aspect, in even sizes, centred on
  // black; the box's pixel aspect goes on the pictures.
  AVFilterContext* FitIntoBox(AVFilterGraph* graph, AVFilterContext* last, int width, int height,
                              AVRational pictureAspect, int boxWidth, int boxHeight,
                              AVRational boxAspect, const std::string& flagNames);
  void PullFiltered(TOutputStream& ost, TInputStream& ist);
  int WriteVideoFrame(TOutputStream& ost, TInputStream& ist, AVFrame* picture);
  bool EndsBeforeTheStart(const TInputStream& picture) const;
  // Encodes `frame` into the output's next frame (forced key frames, output
  // hook and preview); the encoded size.
  int EncodePictureSlot(TOutputStream& ost, AVFrame* frame, int quality);
  void KeepLastPicture(TOutputStream& ost, const AVFrame* frame, int quality);
  // Writes `slots` more frames of the last picture (black without one).
  void RepeatLastPicture(TOutputStream& ost, int64_t slots);
  AVFrame* BlackPicture(TOutputStream& ost);
  int EncodeVideo(TOutputStream& ost, AVFrame* picture);
  void DrainVideo(TOutputStream& ost);
  void NoteVideoPacket(TOutputStream& ost, const AVPacket* packet);
  void WriteVideoStats(TOutputStream& ost, int frameSize);

  // ---- Audio (FFmpegAudio.cpp) ----
  void WriteAudio(TOutputStream& ost, TInputStream& ist, AVFrame* samples);
  void PrepareResampler(TOutputStream& ost, TInputStream& ist, const AVFrame* samples);
  void EncodeAudioFifo(TOutputStream& ost, bool final);
  void SendAudioFrame(TOutputStream& ost, AVFrame* frame);
  void DrainAudio(TOutputStream& ost, bool final);
  uint8_t** AudioWorkBuffer(int samples, int channels, AVSampleFormat format);
  void AddSilence(TOutputStream& ost, int samples);

  // ---- State ----
  TCustomFFmpeg& job_;
  TFFmpegSettings& settings_;
  std::vector<std::unique_ptr<TInputStream>> inputStreams_;
  std::vector<std::unique_ptr<TOutputStream>> outputStreams_;
  std::vector<int> fileFirstStream_;   // index of each input file's first TInputStream
  std::vector<int> fileStreamCount_;   // streams of each input at set-up
  std::vector<char> fileEof_;
  std::vector<char> fileNoPacket_;
  int currentInput_ = 0;
  int joinSegmentSize_ = 0;
  int64_t startTime_ = 0;              // output start ("ss" after the inputs)
  int64_t recordingTime_ = INT64_MAX;

  TPacketPtr packet_;                  // the packet read
  TPacketPtr encoded_;                 // encoder output
  std::vector<TPacketPtr> bsfPackets_; // bitstream filter output, one per chain position
  TFramePtr decoded_;
  TFramePtr filtered_;
  std::vector<uint8_t> subtitleBuffer_;
  // Audio work buffer, grown, never shrunk: the plane pointers, all into the
  // one allocation of audioWorkData_.
  TAvMemoryPtr<uint8_t*> audioWork_;
  TAvMemoryPtr<uint8_t> audioWorkData_;
  int audioWorkSamples_ = 0;
  int audioWorkChannels_ = 0;
  AVSampleFormat audioWorkFormat_ = AV_SAMPLE_FMT_NONE;

  int64_t videoSize_ = 0;
  int64_t audioSize_ = 0;
  int64_t extraSize_ = 0;
  int dupFrames_ = 0;
  int dropFrames_ = 0;
  bool dupDropChanged_ = false;
  int64_t wallStart_ = 0;
  int64_t lastReport_ = 0;
  TFilePtr vstatsFile_;
};

// Throws FFmpegException "<file name>: <system message>" when the muxer's
// byte stream has failed (a full disk, a file-size limit): a write error is
// never left for a later write, the trailer or the close to find.
void CheckOutputWrites(const TMuxer& muxer);

// The histogram of quantiser values shown with "qphist", shared by the unit.
extern std::atomic<int> QpHistogram[52];

}  // namespace vidora
