#include "FFmpeg.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cassert>
#include <chrono>
#include <cstring>
#include <exception>
#include <filesystem>
#include <utility>

#include "FFApi.h"
#include "FFLoad.h"
#include "FFLog.h"
#include "FFmpegTranscode.h"
#include "InterruptCB.h"
#include "MainThreadQueue.h"
#include "OutputParts.h"

namespace vidora {

namespace {

// Nice values by priority; raising above normal is not attempted.
constexpr int PriorityNice[] = {19, 10, 5, 0, 0, 0, 0};

void ApplyThreadPriority(TThreadPriority priority) {
  int nice = PriorityNice[priority];
  if (nice > 0) setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), nice);  // best effort
}

int64_t NowMicroseconds() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// What becomes of the file an output created, once its muxer is closed and
// unless it was given its final name: after a failed conversion it goes (a
// full disk gets its space back), and so does a file nothing was written to;
// a part a stopped conversion finalised is kept under its unfinished name
// (OutputParts.h).  Where the output is now, or "".
std::string SettleCreatedFile(const void* job, const TMuxer& muxer, bool failed) {
  const std::string& path = muxer.CreatedFile;
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return "";
  const bool empty = std::filesystem::file_size(path, error) == 0 && !error;
  if (!failed && !empty && !muxer.FinalFile.empty()) {
    std::string kept;
    const int rc = KeepUnfinishedPart(path, muxer.FinalFile, kept);
    if (rc == 0) return kept;
    DefaultLogger().LogFmt(job, llError, "%s: cannot keep the unfinished file: %s",
                           muxer.FinalFile.c_str(), std::strerror(-rc));
  }
  if (failed || empty || !muxer.FinalFile.empty()) {
    std::filesystem::remove(path, error);
    return "";
  }
  return path;
}

}  // namespace

std::mutex& CodecListLock() {
  static std::mutex lock;
  return lock;
}

// ---- Threads ----

TConvertThread::TConvertThread(TCustomFFmpeg& owner, TThreadPriority priority)
    : owner_(owner), priority_(priority) {}

TConvertThread::~TConvertThread() { Join(); }

void TConvertThread::Resume() {
  if (started_.exchange(true)) return;
  thread_ = std::thread([this] { Execute(); });
}

void TConvertThread::Join() {
  if (thread_.joinable()) thread_.join();
}

void TConvertThread::Execute() {
  try {
    ApplyThreadPriority(priority_);
    owner_.conversionThreadId_ = std::this_thread::get_id();
    owner_.Run();
  } catch (...) {
    // Run catches everything itself; nothing may leave the thread.
  }
  owner_.SetDone(true);
}

TCustomFFmpeg::TDoTerminateThread::TDoTerminateThread(TCustomFFmpeg& owner)
    : thread_([&owner] {
        try {
          owner.TerminateStep();
        } catch (...) {
          // A failing terminate callback must not end the process.
        }
        owner.SetTerminated(true);
      }) {}

TCustomFFmpeg::TDoTerminateThread::~TDoTerminateThread() {
  if (thread_.joinable()) thread_.join();
}

// ---- Timed sections ----

TTimedSection::TTimedSection(TCustomFFmpeg& owner) : owner_(owner) {
  owner_.ioStartTime_ = INT64_MAX;
  InterruptRegistry().Add(CurrentThreadId(), &owner_, &TCustomFFmpeg::IoTimedOut);
  Restart();
}

TTimedSection::~TTimedSection() {
  owner_.ioStartTime_ = INT64_MAX;
  InterruptRegistry().Remove(CurrentThreadId(), &owner_, &TCustomFFmpeg::IoTimedOut);
}

void TTimedSection::Restart() {
  owner_.ioEndLogged_ = false;
  // A Stop that cancelled the section (0) stays in force.
  int64_t expected = owner_.ioStartTime_;
  if (expected != 0) owner_.ioStartTime_.compare_exchange_strong(expected, NowMicroseconds());
}

bool TCustomFFmpeg::IoTimedOut(void* sender) {
  auto* self = static_cast<TCustomFFmpeg*>(sender);
  int64_t start = self->ioStartTime_;
  if (start == INT64_MAX) return false;
  // Files opened by a conversion (a job closed until the start) give up at
  // its stop as well.
  bool cancelled = start == 0 || (self->running_ && self->stopRequested_);
  if (!cancelled && (self->IoTimeout <= 0 || NowMicroseconds() - start <= int64_t(self->IoTimeout) * 1000))
    return false;
  // The library may ask again before it gives up: one line per section.
  if (!self->ioEndLogged_.exchange(true))
    DefaultLogger().Log(self, llInfo, cancelled ? "connecting/reading/writing canceled"
                                                : "connecting/reading/writing timeout");
  return true;
}

bool TCustomFFmpeg::StopWanted(void* sender) {
  return static_cast<TCustomFFmpeg*>(sender)->stopRequested_;
}

// ---- The object ----

TCustomFFmpeg::TCustomFFmpeg(int maxFiles)
    : TFFmpegOptions(this), Hooks(this), maxFiles_(maxFiles) {
  assert(maxFiles >= 1 && maxFiles <= MaxFilesLimit && "Src/FFmpeg: MaxFiles must be 1..512");
  inputs_.reserve(size_t(maxFiles));
  outputs_.reserve(size_t(maxFiles));
}

TCustomFFmpeg::~TCustomFFmpeg() {
  Stop(true);
  if (thread_) thread_->Join();
  terminateThread_.reset();
  Release();
}

int TCustomFFmpeg::CodecThreadCount() const {
  return Settings.ThreadCountGiven ? Settings.ThreadCount : 0;
}

std::vector<AVRational> TCustomFFmpeg::InputVideoTimeBases() const {
  // Today's decoder contexts carry no time base before they are opened: the
  // frame duration of the stream's real frame rate stands in for it.
  std::vector<AVRational> result;
  for (const TInputFile& input : inputs_)
    for (unsigned i = 0; i < input.Context->nb_streams; ++i) {
      const AVStream* stream = input.Context->streams[i];
      if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
      AVRational rate = stream->r_frame_rate.num ? stream->r_frame_rate : stream->avg_frame_rate;
      result.push_back(rate.num ? av_inv_q(rate) : AVRational{0, 1});
    }
  return result;
}

void TCustomFFmpeg::AddFrameHook(const std::string& value) {
  if (Hooks.AddFrameHook(value) < 0) throw FFmpegException("Failed to add video hook function: " + value);
}

void TCustomFFmpeg::RecordingTimeChanged(int64_t recordingTime) { totalDuration_ = recordingTime; }

// ---- Start, stop, pause ----

TConvertThread* TCustomFFmpeg::Start(bool inThread, TThreadPriority priority) {
  if (running_ || finished_) return nullptr;
  // A job closed until the start has its files checked when it reopens them.
  if (!ClosedUntilStart() && (outputs_.empty() || inputs_.empty())) {
    std::string text = outputs_.empty() ? "At least one output file must be specified"
                                        : "At least one input file must be specified";
    Release();
    DefaultLogger().Log(this, llQuiet, text);
    SetRunError(text);
    TerminateStep();
    return nullptr;
  }
  running_ = true;
  stopRequested_ = false;
  completed_ = false;
  finished_ = false;
  runError_ = false;
  runErrorText_.clear();
  writtenDuration_ = -1;
  expectedDuration_ = -1;
  pauseRequested_ = false;
  if (!inThread) {
    Run();
    return nullptr;
  }
  SetDone(false);
  thread_ = std::make_unique<TConvertThread>(*this, priority);
  threadRunning_ = true;
  return thread_.get();
}

void TCustomFFmpeg::Stop(bool wait) {
  stopRequested_ = true;
  {
    std::lock_guard lock(stateMutex_);
    pauseRequested_ = false;
  }
  stateChanged_.notify_all();
  if (threadRunning_ && thread_) {
    thread_->Resume();  // a thread never resumed starts and sees the stop at once
    if (wait && std::this_thread::get_id() != conversionThreadId_) WaitDone();
  } else {
    ioStartTime_ = 0;
  }
}

void TCustomFFmpeg::Terminate(bool wait) {
  if (running_) {
    Stop(wait);
    return;
  }
  if (finished_) return;
  if (!terminateThread_) {
    SetTerminated(false);
    terminateThread_ = std::make_unique<TDoTerminateThread>(*this);
  }
  if (!wait) return;
  auto terminated = [this] {
    std::lock_guard lock(stateMutex_);
    return terminated_;
  };
  if (IsMainThread()) {
    while (!WaitServingMainThreadCalls(terminated, std::chrono::milliseconds(1000))) {
    }
  } else {
    std::unique_lock lock(stateMutex_);
    stateChanged_.wait(lock, [this] { return terminated_; });
  }
}

void TCustomFFmpeg::Pause() {
  if (running_) pauseRequested_ = true;
}

void TCustomFFmpeg::Resume() {
  {
    std::lock_guard lock(stateMutex_);
    pauseRequested_ = false;
  }
  stateChanged_.notify_all();
}

void TCustomFFmpeg::WaitWhilePaused() {
  if (!pauseRequested_) return;
  std::unique_lock lock(stateMutex_);
  stateChanged_.wait(lock, [this] { return !pauseRequested_ || stopRequested_; });
}

void TCustomFFmpeg::SetDone(bool done) {
  {
    std::lock_guard lock(stateMutex_);
    done_ = done;
  }
  stateChanged_.notify_all();
  NotifyMainThreadWaiters();
}

void TCustomFFmpeg::SetTerminated(bool terminated) {
  {
    std::lock_guard lock(stateMutex_);
    terminated_ = terminated;
  }
  stateChanged_.notify_all();
  NotifyMainThreadWaiters();
}

void TCustomFFmpeg::WaitDone() {
  auto done = [this] {
    std::lock_guard lock(stateMutex_);
    return done_;
  };
  if (IsMainThread()) {
    // The conversion thread may be waiting for a main-thread call.
    while (!WaitServingMainThreadCalls(done, std::chrono::milliseconds(1000))) {
    }
    return;
  }
  std::unique_lock lock(stateMutex_);
  stateChanged_.wait(lock, [this] { return done_; });
}

// ---- Run ----

void TCustomFFmpeg::SetRunError(const std::string& text) {
  runError_ = true;
  runErrorText_ = text;
}

void TCustomFFmpeg::CatchRunError(const char* step) {
  std::string text;
  try {
    throw;
  } catch (const std::exception& error) {
    text = error.what();
  } catch (...) {
    text = std::string("Unknown error in ") + step;
  }
  DefaultLogger().Log(this, llQuiet, text);
  SetRunError(text);
}

void TCustomFFmpeg::Run() {
  completed_ = false;
  {
    std::lock_guard lock(runLogMutex_);
    runLog_.clear();
  }
  try {
    TLogCollector collector([this](TLogLevel, const std::string& line) { NoteRunLogLine(line); });
    // A job stopped before it could begin opens nothing.
    if (ClosedUntilStart() && !stopRequested_) Reopen();
    if (!ClosedUntilStart()) Transcode();
  } catch (...) {
    CatchRunError("Transcode");
  }
  try {
    CloseOpenCodecs();
  } catch (...) {
    CatchRunError("CloseCodecs");
  }
  try {
    Release();
  } catch (...) {
    CatchRunError("Release");
  }
  try {
    TerminateStep();
  } catch (...) {
    CatchRunError("Terminate");
  }
}

// ---- Run log ----

namespace {

// A library line's prefix names its component with an address
// ("[libx264 @ 0x55d0c2a8]"): the address says nothing to a reader.
std::string WithoutAddresses(std::string line) {
  for (size_t at = line.find(" @ 0x"); at != std::string::npos; at = line.find(" @ 0x", at)) {
    size_t end = line.find(']', at);
    if (end == std::string::npos) break;
    line.erase(at, end - at);
    // "[name]" and the message apart.
    size_t after = at + 1;
    if (after < line.size() && line[after] != ' ' && line[after] != '[') line.insert(after, " ");
  }
  return line;
}

}  // namespace

void TCustomFFmpeg::NoteRunLogLine(const std::string& line) {
  std::string tidy = WithoutAddresses(line);
  while (!tidy.empty() && (tidy.back() == '\r' || tidy.back() == '\n' || tidy.back() == ' '))
    tidy.pop_back();
  if (tidy.empty()) return;
  std::lock_guard lock(runLogMutex_);
  if (runLog_.size() == RunLogLines) runLog_.erase(runLog_.begin());
  runLog_.push_back(std::move(tidy));
}

std::vector<std::string> TCustomFFmpeg::RunLog() const {
  std::lock_guard lock(runLogMutex_);
  return runLog_;
}

// ---- Files closed until the start ----

std::vector<std::string> TCustomFFmpeg::CloseUntilStart(TReopenProc reopen) {
  std::vector<std::string> kept;
  if (running_ || finished_ || !reopen) return kept;
  for (TOutputFile& output : outputs_) {
    TMuxer& muxer = *output.Muxer;
    // Join entries share their muxer, whose flag the first one clears.  The
    // release removes the empty part; its name is the task's to drop again.
    if (!muxer.FileCreated) continue;
    if (!muxer.CreatedFile.empty()) kept.push_back(muxer.CreatedFile);
    muxer.FileCreated = false;
  }
  Release();
  totalDuration_ = -1;
  reopenProc_ = std::move(reopen);
  return kept;
}

void TCustomFFmpeg::Reopen() {
  TReopenProc reopen = std::exchange(reopenProc_, nullptr);
  ResetOptions();
  totalDuration_ = -1;
  failureText_.clear();
  reopen(*this);
  if (inputs_.empty()) throw FFmpegException("At least one input file must be specified");
  if (outputs_.empty()) throw FFmpegException("At least one output file must be specified");
}

void TCustomFFmpeg::ReopenNow() {
  if (running_ || !ClosedUntilStart()) return;
  Reopen();
}

void TCustomFFmpeg::Transcode() {
  TTranscode transcode(*this);
  transcode.Run();
}

void TCustomFFmpeg::CloseOpenCodecs() {
  std::vector<TCodecContextPtr> closing;
  {
    std::lock_guard lock(CodecListLock());
    for (TOutputFile& output : outputs_)
      for (auto& stream : output.Muxer->Streams)
        if (stream->EncoderOpen) {
          closing.push_back(std::move(stream->Context));
          stream->EncoderOpen = false;
        }
    for (TInputFile& input : inputs_)
      for (TInputStreamSlot& slot : input.Streams)
        if (slot.DecoderOpen) {
          closing.push_back(std::move(slot.Decoder));
          slot.DecoderOpen = false;
        }
  }
  FreeInOrder(closing);
}

void TCustomFFmpeg::TerminateStep() {
  running_ = false;
  finished_ = true;
  threadRunning_ = false;
  if (TerminateProc) TerminateProc(*this);
}

void TCustomFFmpeg::ReleaseOutputs() {
  // Join entries share their muxer: each muxer is closed once, by its first entry.
  std::vector<std::shared_ptr<TMuxer>> muxers;
  for (TOutputFile& output : outputs_)
    if (muxers.empty() || muxers.back() != output.Muxer) muxers.push_back(output.Muxer);
  outputs_.clear();
  // A stopped conversion is no failure: its trailers were written and its
  // files play.
  bool failed = runError_;
  if (muxers.empty()) return;  // released before: what was kept stays known
  keptFiles_.clear();
  for (auto& muxer : muxers) {
    muxer->Streams.clear();
    muxer->Context.reset();
    if (!muxer->CreatedFile.empty()) muxer->KeptFile = SettleCreatedFile(this, *muxer, failed);
    else if (muxer->FinalFile.empty() && !failed) muxer->KeptFile = muxer->FileName;
    keptFiles_.push_back(muxer->KeptFile);
  }
}

void TCustomFFmpeg::Release() {
  if (!FFLoader().AllLoaded(EncoderLibraries)) return;
  ReleaseOutputs();
  inputs_.clear();
  joinMode_ = false;
  ReleaseOptions();
  Settings.StreamMaps.clear();
  Settings.MetadataMaps.clear();
  Settings.ChapterMaps.clear();
  Settings.StreamIds.clear();
  Settings.VideoCodecName.clear();
  Settings.AudioCodecName.clear();
  Settings.SubtitleCodecName.clear();
  Settings.InputTsScales.clear();
  Hooks.Release();
}

}  // namespace vidora
