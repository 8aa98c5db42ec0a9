// The transcoder object: one conversion job.
//
// TCustomFFmpeg collects options (TFFmpegOptions), opens its inputs and
// creates its outputs with their streams as the options in force say, then
// runs one conversion on a thread of its own or on the caller's thread.  It can
// be paused, resumed and stopped at any moment; the end always arrives through
// TerminateProc, with Completed / RunError / RunErrorText telling how it ended.
// "Completed" means complete files: a write error (a full disk), a failing
// trailer or close, or a conversion that wrote no picture and no sound is a
// run error.  Output files are created exclusively, never over an existing
// file, and a local one is written under its part's name (OutputParts.h)
// until it is complete: a finished conversion gives it its own name (a
// numbered one when a file took the name meanwhile), the release after a failed
// conversion deletes the files it created, and a stopped conversion keeps
// them finalised under their unfinished names.
// Every blocking library call made while opening runs in a timed section that
// a time-out or a stop cuts short through the interrupt registry.
//
// Threads: options and files are set on the owner's thread (normally the main
// thread) while the object is not running.  While Running, the object's state
// belongs to its conversion thread, except StopRequested (Stop, any thread),
// the pause request (Pause/Resume, any thread) and IoStartTime (Stop without a
// conversion thread).  Callbacks are called on the conversion thread (or the
// caller's thread for Start(false)); TerminateProc may also come from the
// object's terminate delivery thread (Terminate).  A callback must not destroy the object.  The hooks and
// previews (Hooks) are called at four points of the packet loop: each decoded
// picture, each picture about to be encoded, each decoded audio block (before
// the volume), and the release.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FFmpegFiles.h"
#include "FFmpegOptions.h"
#include "VideoHooks.h"

extern "C" {
#include <libavcodec/codec_id.h>
struct AVFormatContext;
struct AVInputFormat;
struct AVOutputFormat;
}

namespace vidora {

class TCustomFFmpeg;
class TTranscode;

// Thread priorities, mapped to nice values 19, 10, 5, 0, 0, 0, 0 (best effort).
enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// Progress, from Report: the current input index (-1 in the final report), the
// total duration (us, -1 unknown), the output time reached (us), the output
// size (bytes), the bit rate (kbit/s), the quantiser (-1 for a copied stream),
// frames per second and frames written.
using TProgressProc = std::function<void(TCustomFFmpeg& sender, int currentInput,
                                         int64_t totalDuration, int64_t currentTime,
                                         int64_t outputSize, float bitRate, float quality,
                                         int fps, int frameNumber)>;
// The end of the job; the owner reads Completed(), RunError(), RunErrorText().
using TTerminateProc = std::function<void(TCustomFFmpeg& sender)>;
// Before an input's streams are analysed.
using TBeforeFindStreamInfoProc =
    std::function<void(TCustomFFmpeg& sender, AVFormatContext* context)>;

// The conversion thread: made suspended by Start(true), owned by the
// transcoder, started by Resume().
class TConvertThread {
 public:
  TConvertThread(TCustomFFmpeg& owner, TThreadPriority priority);
  ~TConvertThread();  // joins
  TConvertThread(const TConvertThread&) = delete;
  TConvertThread& operator=(const TConvertThread&) = delete;

  // Starts the thread the first time; later calls do nothing.
  void Resume();
  bool Started() const { return started_; }
  TThreadPriority Priority() const { return priority_; }
  void Join();

 private:
  void Execute();

  TCustomFFmpeg& owner_;
  TThreadPriority priority_;
  std::atomic<bool> started_{false};
  std::thread thread_;
};

// Unit-wide lock over the open flags of every object's codecs (the previews
// have theirs: VideoPreviewLock of VideoHooks.h).  A leaf lock (CodecLock.h):
// contexts are taken out under it and freed after it, since freeing takes
// the codec lock and the library logs.
std::mutex& CodecListLock();

class TCustomFFmpeg : public TFFmpegOptions, public IFFmpegFileHost {
 public:
  static constexpr int MaxFilesLimit = 512;

  // maxFiles must be 1..512 (assertion).  The pending settings and the
  // generic option store need the encoder library set loaded.
  explicit TCustomFFmpeg(int maxFiles);
  // Stop(true), the release, then the tables.
  ~TCustomFFmpeg() override;

  // ---- Files (set on the owner's thread while not running) ----

  // True when the input was added; false with FailureText set.  Throws
  // FFmpegException for "Unknown input format: "%s"", "avformat_alloc_context
  // failed" and "invalid codec_type".
  bool OpenInputFile(const std::string& fileName);
  // The new number of output entries, or -1 with FailureText set.  A local
  // output file is created exclusively: a file already at its name is never
  // replaced, the open fails (OutputFileExists).
  int OpenOutputFile(const std::string& fileName, bool join);
  // Join mode: one output entry per input over the one muxer.
  void SetupJoin();
  // One stream in an opened output; throw FFmpegException on failure.
  void AddVideoStream(int outputFile);
  void AddAudioStream(int outputFile);
  void AddSubtitleStream(int outputFile);
  // Looks a codec up by name for a media type; false with FailureText set.
  // An empty name succeeds with id AV_CODEC_ID_NONE.
  bool FindCodecByName(const std::string& name, AVMediaType type, AVCodecID& id, int strictness,
                       bool encoder, const AVCodec** codec = nullptr);

  // IFFmpegFileHost.
  int InputFileCount() const override { return int(inputs_.size()); }
  std::vector<AVRational> InputVideoTimeBases() const override;
  void AddStream(AVMediaType kind) override;
  void AddFrameHook(const std::string& value) override;
  void RecordingTimeChanged(int64_t recordingTime) override;

  // ---- Files closed until the start ----

  // A job queued behind others can close its files until its conversion
  // begins, so that a long queue holds no open files, codecs or analysis
  // buffers.  The conversion, first thing and on its own thread, puts the
  // options back to their initial values and calls the reopen procedure,
  // which sets the job up again with the same calls as before, or throws
  // FFmpegException with the reason; the run then ends with that error.
  using TReopenProc = std::function<void(TCustomFFmpeg& sender)>;
  // Closes the inputs and outputs and frees the options as the release after
  // a conversion does: the output parts it created, still empty, go as well
  // (OutputParts.h), and their names are returned; the reopen creates them
  // again.  Does nothing while Running, once Finished or without a procedure.
  std::vector<std::string> CloseUntilStart(TReopenProc reopen);
  // The files are closed until the conversion begins.
  bool ClosedUntilStart() const { return bool(reopenProc_); }
  // Sets the job up again now, on the caller's thread (not while Running).
  // On failure the exception passes and the job is left as far as it got,
  // no longer closed until the start.
  void ReopenNow();

  // ---- Running ----

  // Refused (nullptr, nothing done) while Running or once Finished.  Without
  // outputs or inputs (and not closed until the start): the release, the run
  // error, the terminate step; nullptr.
  // inThread false: converts now on the caller's thread, returns nullptr.
  // inThread true: returns the suspended conversion thread; call Resume() on it.
  TConvertThread* Start(bool inThread, TThreadPriority priority = tpNormal);
  // Asks the conversion to end; a paused one resumes first.  With wait, returns
  // when the conversion thread is done (serving the main-thread call queue
  // meanwhile when called on the main thread).  Without a conversion thread it
  // cancels a timed section running on another thread.
  void Stop(bool wait);
  // While Running: Stop(wait).  Otherwise, unless Finished, the terminate step
  // on a terminate delivery thread; with wait, returns when it has run.
  void Terminate(bool wait);
  // Pause at the next safe point of the packet loop (no CPU, no lock held).
  void Pause();
  void Resume();

  // ---- State ----
  int MaxFiles() const { return maxFiles_; }
  int InputCount() const { return int(inputs_.size()); }
  int OutputCount() const { return int(outputs_.size()); }
  bool Running() const { return running_; }
  bool StopRequested() const { return stopRequested_; }
  bool Paused() const { return pauseRequested_; }
  bool Completed() const { return completed_; }
  bool Finished() const { return finished_; }
  bool RunError() const { return runError_; }
  const std::string& RunErrorText() const { return runErrorText_; }
  const std::string& FailureText() const { return failureText_; }
  // The warnings and errors logged while the job ran (the library's and its
  // own, on its conversion thread), the last RunLogLines of them: what a run
  // error that points to "the error log" means.  Any thread.
  std::vector<std::string> RunLog() const;
  static constexpr size_t RunLogLines = 12;
  // True when the last OpenOutputFile failed because a file is at its name
  // (or a running process writes a part of it, OutputParts.h).
  bool OutputFileExists() const { return outputExists_; }
  // After the release that ends a run, by output muxer: where each output
  // is -- its own name when finished, the unfinished name of a stopped part,
  // the name it was written to in place (a device, a FIFO, a network
  // address), or "" when nothing stays.  Read once TerminateProc was called.
  const std::vector<std::string>& KeptFiles() const { return keptFiles_; }
  int64_t TotalDuration() const { return totalDuration_; }
  // After a run that ran to its end: the duration of what was written (the
  // shortest output: the span of its pictures and sound) and the one the
  // conversion should have reached from its inputs (TTranscode), in
  // microseconds; -1 when not known.  An output much shorter than expected
  // means an input whose data ends before its header says.
  int64_t WrittenDuration() const { return writtenDuration_; }
  int64_t ExpectedDuration() const { return expectedDuration_; }
  bool JoinMode() const { return joinMode_; }
  TConvertThread* ConvertThread() const { return threadRunning_ ? thread_.get() : nullptr; }
  const std::vector<TInputFile>& Inputs() const { return inputs_; }
  const std::vector<TOutputFile>& Outputs() const { return outputs_; }

  // ---- Settings of the object ----
  int IoTimeout = 10000;             // ms; 0 or less: none
  int64_t ReportInterval = 500000;   // us between progress reports
  int64_t PreviewInterval = 100000;  // us between previews

  // ---- Callbacks (set before Start) ----
  TProgressProc ProgressProc;
  TTerminateProc TerminateProc;
  TBeforeFindStreamInfoProc BeforeFindStreamInfoProc;
  // Hooks and previews (callbacks, preview flags, frame-hook plug-ins); their
  // sender is this object.  With none set the call points cost a few tests.
  THookState Hooks;

  // The interrupt checks: true when sender's timed section ran out (or was
  // cancelled), and when sender's stop was requested.
  static bool IoTimedOut(void* sender);
  static bool StopWanted(void* sender);

  // The codec thread count for new decoder and encoder contexts: the "threads"
  // option when given, else 0 (the library's automatic count).
  int CodecThreadCount() const;

 private:
  friend class TConvertThread;
  friend class TTranscode;
  friend class TTimedSection;

  // The terminate delivery thread of Terminate: runs the terminate step of
  // an object that is not running.
  class TDoTerminateThread {
   public:
    explicit TDoTerminateThread(TCustomFFmpeg& owner);
    ~TDoTerminateThread();  // joins
    TDoTerminateThread(const TDoTerminateThread&) = delete;
    TDoTerminateThread& operator=(const TDoTerminateThread&) = delete;

   private:
    std::thread thread_;
  };

  // Run: Transcode, closing leftover codecs, the release, the terminate step,
  // each protected on its own.
  void Run();
  void Transcode();
  void CloseOpenCodecs();
  // Initial options and duration, then the reopen procedure; throws when it
  // fails or leaves no input or no output.
  void Reopen();
  void Release();
  void TerminateStep();
  void CatchRunError(const char* step);
  void SetRunError(const std::string& text);
  // Safe point of the packet loop: waits while paused.
  void WaitWhilePaused();
  void SetDone(bool done);
  void SetTerminated(bool terminated);
  void WaitDone();

  // Parts of the open operations (FFmpegInput.cpp, FFmpegOutput.cpp).
  bool OpenInputContext(TInputFile& input, const std::string& libraryName,
                        const AVInputFormat* format);
  void DescribeInputStreams(TInputFile& input);
  // Notes in input.Shape the pending settings the input has just set.
  void RecordInputShape(TInputFile& input) const;
  // A join's output takes the shape of its first member with pictures and of
  // its first member with sound: the pending settings the last member set
  // (and no option changed since) go back to theirs.
  void TakeJoinShape();
  bool SelectProgram(TInputFile& input, bool mustFind);
  int FailOutput(const std::string& text);
  bool ChooseOutputStreams(const AVOutputFormat* format, const std::string& fileName,
                           bool& video, bool& audio, bool& subtitle);
  TMuxStream& NewMuxStream(int outputFile, AVMediaType type);
  void SetupVideoEncoder(TMuxStream& stream);
  void SetupAudioEncoder(TMuxStream& stream);
  void SetupCopyAspect(TMuxStream& stream, int width, int height);
  void ReleaseOutputs();

  int maxFiles_;
  std::vector<TInputFile> inputs_;
  std::vector<TOutputFile> outputs_;
  std::vector<std::string> keptFiles_;
  std::string failureText_;
  bool outputExists_ = false;
  int64_t totalDuration_ = -1;
  int64_t writtenDuration_ = -1;
  int64_t expectedDuration_ = -1;
  bool joinMode_ = false;

  std::atomic<bool> running_{false};
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> completed_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> runError_{false};
  std::string runErrorText_;

  // Start of the current timed section (us); INT64_MAX when none, 0 when
  // cancelled by Stop.
  std::atomic<int64_t> ioStartTime_{INT64_MAX};
  std::atomic<bool> ioEndLogged_{false};  // the time-out or cancel line of this section was logged

  // Pause request and the two "events" (done: no conversion thread running;
  // terminated: no terminate thread running), all under stateMutex_, a leaf
  // lock (CodecLock.h).
  std::mutex stateMutex_;
  std::condition_variable stateChanged_;
  std::atomic<bool> pauseRequested_{false};
  bool done_ = true;
  bool terminated_ = true;

  TReopenProc reopenProc_;  // set while the files are closed until the start

  // RunLog; a leaf lock (CodecLock.h): lines arrive from the log callback,
  // which may run under the codec lock.
  mutable std::mutex runLogMutex_;
  std::vector<std::string> runLog_;
  void NoteRunLogLine(const std::string& line);

  std::unique_ptr<TConvertThread> thread_;
  std::atomic<bool> threadRunning_{false};
  std::thread::id conversionThreadId_;
  std::unique_ptr<TDoTerminateThread> terminateThread_;
};

// A timed blocking section of an open operation: registers IoTimedOut for the
// object on this thread; Restart() before each blocking call.
class TTimedSection {
 public:
  explicit TTimedSection(TCustomFFmpeg& owner);
  ~TTimedSection();
  TTimedSection(const TTimedSection&) = delete;
  TTimedSection& operator=(const TTimedSection&) = delete;
  void Restart();

 private:
  TCustomFFmpeg& owner_;
};

}  // namespace vidora
