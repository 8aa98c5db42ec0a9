#include "EngineSession.h"

#include <exception>
#include <utility>

#include "DVDPlugIn.h"
#include "FFEncoder.h"
#include "FFLog.h"
#include "FrameAccess.h"
#include "MainThreadQueue.h"
#include "OptionBuilder.h"
#include "OutputNames.h"
#include "OutputParts.h"
#include "PreAnalyze.h"

namespace vidora {

std::vector<std::string> JoinMemberPaths(std::string_view list) {
  std::vector<std::string> paths;
  for (size_t bar = list.find('|'); bar != std::string_view::npos; bar = list.find('|')) {
    paths.emplace_back(list.substr(0, bar));
    list.remove_prefix(bar + 1);
  }
  return paths;
}

int32_t RemoveStaleOutputParts(const std::string& folder) {
  const int removed = RemoveStaleParts(folder);
  return removed < 0 ? -1 : removed;
}

std::string OutputPartPath(const std::string& outputPath) { return PartPath(outputPath); }

TEngineSession::TEngineSession(TEngineBuild build)
    : build_(build), probe_(std::make_unique<TProbeSession>()) {}

TEngineSession::~TEngineSession() { FinalizeFFMPEG(); }

// --- Session ---------------------------------------------------------------

bool TEngineSession::InitFFMPEG(const std::string& libraryFolder) {
  if (!encoder_) encoder_ = std::make_unique<TFFEncoder>();
  // A logger the host made itself stays the process logger; one made on
  // demand is replaced by the session's own.
  if (!logger_ && DefaultLogger().AutoCreated()) logger_ = std::make_unique<TFFLogger>();
  if (!encoder_->AVLibLoaded() && !encoder_->LoadAVLib(libraryFolder)) {
    TakeEncoderError();
    return false;
  }
  SetMainThread();
  encoder_->SetPreview(false);
  encoder_->SetPreviewBitmap(false);
  encoder_->SetProgressInterval(SessionProgressInterval);
  encoder_->SetTriggerEventInMainThread(true);
  return true;
}

void TEngineSession::FinalizeFFMPEG() {
  CloseVideoFile();
  if (!encoder_) return;
  // From here on no event reaches the host, even from a conversion that is
  // still ending.
  SetHandlers(nullptr);
  if (build_ == TEngineBuild::Gui) encoder_->SetPreviewBitmap(false);
  try {
    encoder_->Stop(true);
    encoder_->ClearTasks();
  } catch (const std::exception&) {
    // Freeing the encoder stops and frees whatever is left.
  }
  encoder_.reset();
  // No worker is left that could wake a host finished with the engine.
  vidora::SetWakeUpCallback(nullptr);
  logger_.reset();
  lastError_.clear();
  lastErrorBusy_ = false;
}

const char* TEngineSession::LastError() const {
  return encoder_ ? lastError_.c_str() : nullptr;
}

void TEngineSession::SetLastError(std::string text) {
  if (!encoder_) return;
  lastError_ = std::move(text);
  lastErrorBusy_ = false;
}

// --- Probing and frame access ----------------------------------------------

void TEngineSession::TakeDecoderError(const std::string& path) {
  const TFFDecoder* decoder = probe_->Decoder();
  std::string text = decoder ? decoder->LastErrMsg() : std::string();
  // Without a decoder the libraries could not even make one.
  if (text.empty()) text = "Cannot open \"" + path + "\": the media libraries are not loaded.";
  SetLastError(std::move(text));
}

bool TEngineSession::OpenVideoFile(const std::string& path) {
  if (probe_->OpenVideoFile(path)) return true;
  TakeDecoderError(path);
  return false;
}

void TEngineSession::CloseVideoFile() { probe_->CloseVideoFile(); }

bool TEngineSession::PreAnalysizeFile(const std::string& path, TTaskRecord& task,
                                      bool keepSaved) {
  if (!encoder_) return false;
  const TSavedInfoText savedInfoText =
      build_ == TEngineBuild::Core ? TSavedInfoText::Refresh : TSavedInfoText::Keep;
  if (vidora::PreAnalysizeFile(*probe_, path, task, keepSaved, savedInfoText)) return true;
  TakeDecoderError(path);
  // The decoder kept for its message holds no file; drop it.
  probe_->CloseVideoFile();
  return false;
}

int64_t TEngineSession::GetCurrentPTS() const { return probe_->GetCurrentPTS(); }

bool TEngineSession::GetSiblingFrame(TByteWriter& stream, int32_t direction) {
  return probe_->GetSiblingFrame(stream, direction);
}

bool TEngineSession::GetDesireFrame(int64_t time, TByteWriter& stream) {
  return probe_->GetDesireFrame(time, stream);
}

bool TEngineSession::IsLastFrame() const { return probe_->IsLastFrame(); }

void TEngineSession::GenerateDefaultOutputFileName(TTaskRecord& task) {
  vidora::GenerateDefaultOutputFileName(task);
}

// --- Tasks -----------------------------------------------------------------

namespace {

// The priority byte of StartTask; a value outside the seven counts as normal.
TThreadPriority ThreadPriorityOf(uint8_t priority) {
  return priority <= tpTimeCritical ? TThreadPriority(priority) : tpNormal;
}

// Appends one key=value line to an option text.
void AppendOptionLine(std::string& text, const std::string& line) {
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += line;
}

// Input options of a probed or host record: its file and forced format.
TInputOptions InputOptionsOf(const TTaskRecord& task) {
  TInputOptions input;
  input.FileName = GetText(task.SourceFile);
  input.FileFormat = GetText(task.SourceFormat);
  return input;
}

// A zero-filled record whose engine blocks go with it.
class TScratchRecord {
 public:
  TScratchRecord() = default;
  ~TScratchRecord() { FreeRunTimeBlocks(record_); }
  TScratchRecord(const TScratchRecord&) = delete;
  TScratchRecord& operator=(const TScratchRecord&) = delete;
  TTaskRecord& operator*() { return record_; }

 private:
  TTaskRecord record_{};
};

}  // namespace

void TEngineSession::TakeEncoderError() { SetLastError(encoder_->LastErrorText()); }

bool TEngineSession::BuildOutput(TTaskRecord& task, TOutputOptions& options, bool subtitlesOff) {
  std::string errorText;
  if (BuildOutputOptions(task, options, subtitlesOff, errorText)) return true;
  SetLastError(std::move(errorText));
  return false;
}

int32_t TEngineSession::SetTaskOutput(int index, const TOutputOptions& options) {
  if (encoder_->SetOutputFile(index, options.FileName, &options)) return index;
  TakeEncoderError();
  const bool exists = encoder_->OutputFileExists();
  encoder_->RemoveTask(index);
  return exists ? AddTaskOutputExists : -1;
}

int32_t TEngineSession::AddTask(TTaskRecord& task) {
  if (!encoder_) return -1;
  TOutputOptions output;
  if (!BuildOutput(task, output, true)) return -1;
  TInputOptions input = InputOptionsOf(task);
  // The GUI's "not set" volume (-1, or 0 from a zero-filled record) becomes
  // "unchanged" in its record; the output options pass neither.
  if (build_ == TEngineBuild::Gui && (task.Volume == -1 || task.Volume == 0))
    task.Volume = UnchangedVolume;
  if (task.TrimEnabled == 1) input.StartTime = task.TrimStart;
  if (output.VideoCodec == "libx264") {
    const int32_t threads = task.X264Threads;
    AppendOptionLine(input.OptionText, "threads=" + std::to_string(threads));
  }
  const int index = encoder_->AddTask(input.FileName, &input);
  if (index < 0) {
    TakeEncoderError();
    return index;
  }
  return SetTaskOutput(index, output);
}

int32_t TEngineSession::AddJoinTask(TTaskRecord& task, const std::string& members) {
  if (!encoder_) return -1;
  const std::vector<std::string> paths = JoinMemberPaths(members);
  if (paths.empty()) {
    SetLastError("No file to join: each path of the member list ends with \"|\".");
    return -1;
  }
  int index = -1;
  for (const std::string& path : paths) {
    TScratchRecord member;
    if (!PreAnalysizeFile(path, *member, false)) return -1;
    const TInputOptions input = InputOptionsOf(*member);
    if (index < 0) {
      index = encoder_->AddTask(input.FileName, &input);
      if (index < 0) {
        TakeEncoderError();
        return -1;
      }
    } else if (!encoder_->AddInputFile(index, input.FileName, &input)) {
      // The task stays, without an output, as the earlier members made it.
      TakeEncoderError();
      return -1;
    }
  }
  TOutputOptions output;
  if (!BuildOutput(task, output, true)) {
    encoder_->RemoveTask(index);
    return -1;
  }
  output.Join = true;
  return SetTaskOutput(index, output);
}

int32_t TEngineSession::AddDVDRipperTask(TTaskRecord& task,
                                         const std::vector<std::string>& sources) {
  if (!encoder_) return -1;
  if (sources.empty()) {
    SetLastError("No DVD source to convert.");
    return -1;
  }
  try {
    encoder_->ClearTasks();
  } catch (const EEncoderBusy& refused) {
    // A batch is running: it goes on as it was.
    SetLastError(refused.what());
    lastErrorBusy_ = true;
    return -1;
  }
  const TInputOptions defaults;
  const int index = encoder_->AddTask(sources.front(), &defaults);
  if (index < 0) {
    TakeEncoderError();
    return -1;
  }
  for (size_t i = 1; i < sources.size(); ++i) {
    if (!encoder_->AddInputFile(index, sources[i], &defaults)) {
      TakeEncoderError();
      return -1;
    }
  }
  TOutputOptions output;
  // A DVD task keeps its subtitles: the source string chose the stream.
  if (!BuildOutput(task, output, false)) {
    encoder_->RemoveTask(index);
    return -1;
  }
  output.Join = sources.size() > 1;
  return SetTaskOutput(index, output);
}

void TEngineSession::RemoveTask(int32_t index) {
  if (!encoder_ || encoder_->TaskCount() < 1) return;
  encoder_->RemoveTask(index);
}

void TEngineSession::ClearTaskList() {
  if (!encoder_) return;
  if (encoder_->Working()) encoder_->Stop(true);
  encoder_->ClearTasks();
  TakeEncoderError();
}

std::shared_ptr<const TSessionHandlers> TEngineSession::Handlers() const {
  std::lock_guard lock(handlersLock_);
  return handlers_;
}

void TEngineSession::SetHandlers(std::shared_ptr<const TSessionHandlers> handlers) {
  {
    std::lock_guard lock(handlersLock_);
    handlers_.swap(handlers);
  }
  // The old set goes here, outside the lock (a delivery may still hold it).
}

void TEngineSession::ConnectHandlers(const TSessionHandlers& handlers) {
  // Only the kinds the host handles are connected: an unconnected progress
  // event costs no main-thread call, an unconnected hook no picture.  Each
  // trampoline looks its handler up at every event, so FinalizeFFMPEG can
  // drop the handlers while conversions are still ending.
  encoder_->OnVideoInputHook = nullptr;
  if (handlers.VideoInputHook)
    encoder_->OnVideoInputHook = [this](TCustomEncoder& sender, THookInfo* info,
                                        THookPicture& picture) {
      if (const auto current = Handlers(); current && current->VideoInputHook)
        current->VideoInputHook(sender, info, picture);
    };
  encoder_->OnProgress = nullptr;
  if (handlers.Progress)
    encoder_->OnProgress = [this](TCustomEncoder& sender, const TProgressInfo* info) {
      if (const auto current = Handlers(); current && current->Progress)
        current->Progress(sender, info);
    };
  encoder_->OnTerminate = nullptr;
  if (handlers.Terminate)
    encoder_->OnTerminate = [this](TCustomEncoder& sender, const TTerminateInfo& info) {
      if (const auto current = Handlers(); current && current->Terminate)
        current->Terminate(sender, info);
    };
  encoder_->OnPreviewBitmap = nullptr;
  if (handlers.PreviewBitmap)
    encoder_->OnPreviewBitmap = [this](TCustomEncoder& sender, const TPreviewInfo& info) {
      if (const auto current = Handlers(); current && current->PreviewBitmap)
        current->PreviewBitmap(sender, info);
    };
}

void TEngineSession::StartTask(uint8_t priority, int32_t threadCount, TWakeUpCallback wakeUp,
                               TSessionHandlers handlers) {
  if (!encoder_) return;
  // The encoder's event properties are read by running conversions: they
  // change only while no batch works.
  if (encoder_->Working()) throw EEncoderBusy("Cannot StartTask while working.");
  encoder_->SetThreadPriority(ThreadPriorityOf(priority));
  if (build_ == TEngineBuild::Core) {
    // The library has no preview pictures and leaves PreviewBitmap alone.
    handlers.PreviewBitmap = nullptr;
  } else {
    encoder_->SetPreviewBitmap(handlers.PreviewPictures);
  }
  ConnectHandlers(handlers);
  SetHandlers(std::make_shared<const TSessionHandlers>(std::move(handlers)));
  vidora::SetWakeUpCallback(std::move(wakeUp));
  encoder_->StartTask(threadCount);
}

void TEngineSession::StopTask() {
  if (encoder_ && encoder_->TaskCount() > 0 && encoder_->Working()) encoder_->Stop(false);
}

void TEngineSession::PauseTask() {
  if (encoder_) encoder_->Pause();
}

void TEngineSession::ResumeTask() {
  if (encoder_) encoder_->Resume();
}

int32_t TEngineSession::MoveForward(int32_t index) {
  if (!encoder_ || index < 1) return 0;  // index - 1 would be negative
  encoder_->Exchange(index, index - 1);
  return 1;
}

bool TEngineSession::MoveBackward(int32_t index) {
  if (!encoder_ || int64_t(index) + 1 >= encoder_->TaskCount()) return false;
  encoder_->Exchange(index, index + 1);
  return true;
}

std::string TEngineSession::TaskOutputFile(int32_t index) const {
  if (!encoder_) return "";
  const TFFmpeg& task = encoder_->Task(index);
  // The files are known once the task's release has run, before its end
  // event; a task still running has none yet.
  if (!task.Finished() || task.KeptFiles().empty()) return "";
  return task.KeptFiles().front();
}

std::string TEngineSession::TaskLog(int32_t index) const {
  if (!encoder_) return "";
  std::string text;
  for (const std::string& line : encoder_->Task(index).RunLog()) text += line + "\n";
  return text;
}

bool TEngineSession::SyncUIShow() { return PumpMessages() > 0; }

void TEngineSession::SetWakeUpCallback(TWakeUpCallback wakeUp) {
  vidora::SetWakeUpCallback(std::move(wakeUp));
}

// --- DVD titles --------------------------------------------------------------

bool TEngineSession::LoadDVDPlugin(const std::string& folder, const std::string& initText) {
  if (!encoder_) return false;
  if (vidora::LoadDVDPlugin(folder, initText)) return true;
  SetLastError(DVDPluginErrorText());
  return false;
}

int32_t TEngineSession::EnumDVDTitles(const std::string& path) {
  if (!encoder_) return -1;
  if (!DVDPluginLoaded()) {
    SetLastError("DVD plug-in library is not loaded.");
    return -1;
  }
  const int count = vidora::EnumDVDTitles(path);
  if (count <= 0) SetLastError("No DVD title found in \"" + path + "\".");
  return count;
}

bool TEngineSession::GetDVDTitle(int32_t index, ::TDVDTitleInfo& info) {
  if (!encoder_) return false;
  if (!DVDPluginLoaded()) {
    SetLastError("DVD plug-in library is not loaded.");
    return false;
  }
  if (vidora::GetDVDTitle(index, info)) return true;
  SetLastError("Cannot read DVD title " + std::to_string(index) + ".");
  return false;
}

bool TEngineSession::GetDVDTitle(int32_t index, TDVDTitle& title) {
  TDVDTitleInfo info{};
  if (!GetDVDTitle(index, info)) return false;
  title = DVDTitleOf(info);
  return true;
}

}  // namespace vidora
