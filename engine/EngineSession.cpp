#include "EngineSession.h"

#include <utility>

#include "FFLog.h"
#include "OutputNames.h"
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

TEngineSession::TEngineSession(TEngineBuild build) : build_(build) {}

TEngineSession::~TEngineSession() { FinalizeFFMPEG(); }

// --- Session ---------------------------------------------------------------

bool TEngineSession::InitFFMPEG(const std::string& libraryFolder) {
  if (!encoder_) encoder_ = std::make_unique<TSessionEncoder>();
  // A logger the host made itself stays the process logger; one made on
  // demand is replaced by the session's own.
  if (!logger_ && DefaultLogger().AutoCreated()) logger_ = std::make_unique<TFFLogger>();
  if (!encoder_->AVLibLoaded() && !encoder_->LoadAVLib(libraryFolder)) {
    lastError_ = encoder_->LastErrMsg();
    return false;
  }
  SetMainThread();
  encoder_->Preview = false;
  encoder_->PreviewBitmap = false;
  encoder_->ProgressInterval = SessionProgressInterval;
  encoder_->TriggerEventInMainThread = true;
  return true;
}

void TEngineSession::FinalizeFFMPEG() {
  CloseVideoFile();
  if (!encoder_) return;
  // No worker may wake a host that has finished with the engine.
  SetWakeUpCallback(nullptr);
  encoder_.reset();
  logger_.reset();
  lastError_.clear();
}

const char* TEngineSession::LastError() const {
  return encoder_ ? lastError_.c_str() : nullptr;
}

void TEngineSession::SetLastError(std::string text) {
  if (encoder_) lastError_ = std::move(text);
}

// --- Probing and frame access ----------------------------------------------

void TEngineSession::TakeDecoderError(const std::string& path) {
  const TFFDecoder* decoder = probe_.Decoder();
  std::string text = decoder ? decoder->LastErrMsg() : std::string();
  // Without a decoder the libraries could not even make one.
  if (text.empty()) text = "Cannot open \"" + path + "\": the media libraries are not loaded.";
  SetLastError(std::move(text));
}

bool TEngineSession::OpenVideoFile(const std::string& path) {
  if (probe_.OpenVideoFile(path)) return true;
  TakeDecoderError(path);
  return false;
}

void TEngineSession::CloseVideoFile() { probe_.CloseVideoFile(); }

bool TEngineSession::PreAnalysizeFile(const std::string& path, TTaskRecord& task,
                                      bool keepSaved) {
  if (!encoder_) return false;
  const TSavedInfoText savedInfoText =
      build_ == TEngineBuild::Core ? TSavedInfoText::Refresh : TSavedInfoText::Keep;
  if (vidora::PreAnalysizeFile(probe_, path, task, keepSaved, savedInfoText)) return true;
  TakeDecoderError(path);
  // The decoder kept for its message holds no file; drop it.
  probe_.CloseVideoFile();
  return false;
}

int64_t TEngineSession::GetCurrentPTS() const { return probe_.GetCurrentPTS(); }

bool TEngineSession::GetSiblingFrame(TByteWriter& stream, int32_t direction) {
  return probe_.GetSiblingFrame(stream, direction);
}

bool TEngineSession::GetDesireFrame(int64_t time, TByteWriter& stream) {
  return probe_.GetDesireFrame(time, stream);
}

bool TEngineSession::IsLastFrame() const { return probe_.IsLastFrame(); }

void TEngineSession::GenerateDefaultOutputFileName(TTaskRecord& task) {
  vidora::GenerateDefaultOutputFileName(task);
}

// --- Tasks -----------------------------------------------------------------
// Pending: these need the encoder component's task list.

void TEngineSession::ReportPending(const char* name) {
  SetLastError(std::string(name) + ": not available yet");
}

int32_t TEngineSession::AddTask(TTaskRecord&) {
  ReportPending("AddTask");
  return -1;
}

int32_t TEngineSession::AddJoinTask(TTaskRecord&, const std::string&) {
  ReportPending("AddJoinTask");
  return -1;
}

int32_t TEngineSession::AddDVDRipperTask(TTaskRecord&, const std::vector<std::string>&) {
  ReportPending("AddDVDRipperTask");
  return -1;
}

void TEngineSession::RemoveTask(int32_t) { ReportPending("RemoveTask"); }

void TEngineSession::ClearTaskList() { ReportPending("ClearTaskList"); }

void TEngineSession::StartTask(uint8_t, int32_t, TWakeUpCallback) { ReportPending("StartTask"); }

void TEngineSession::StopTask() { ReportPending("StopTask"); }

void TEngineSession::PauseTask() { ReportPending("PauseTask"); }

void TEngineSession::ResumeTask() { ReportPending("ResumeTask"); }

int32_t TEngineSession::MoveForward(int32_t) {
  ReportPending("MoveForward");
  return 0;
}

bool TEngineSession::MoveBackward(int32_t) {
  ReportPending("MoveBackward");
  return false;
}

bool TEngineSession::SyncUIShow() { return PumpMessages() > 0; }

// --- DVD titles --------------------------------------------------------------

bool TEngineSession::LoadDVDPlugin(const std::string& folder, const std::string& initText) {
  if (!encoder_) return false;
  if (vidora::LoadDVDPlugin(folder, initText)) return true;
  lastError_ = DVDPluginErrorText();
  return false;
}

int32_t TEngineSession::EnumDVDTitles(const std::string& path) {
  if (!encoder_) return -1;
  if (!DVDPluginLoaded()) {
    lastError_ = "DVD plug-in library is not loaded.";
    return -1;
  }
  const int count = vidora::EnumDVDTitles(path);
  if (count <= 0) lastError_ = "No DVD title found in \"" + path + "\".";
  return count;
}

bool TEngineSession::GetDVDTitle(int32_t index, TDVDTitleInfo& info) {
  if (!encoder_) return false;
  if (!DVDPluginLoaded()) {
    lastError_ = "DVD plug-in library is not loaded.";
    return false;
  }
  if (vidora::GetDVDTitle(index, info)) return true;
  lastError_ = "Cannot read DVD title " + std::to_string(index) + ".";
  return false;
}

}  // namespace vidora
