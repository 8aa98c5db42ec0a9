// The probing and frame-access exports of libCore.so, and the default
// output name: the session's decoder through the host's records and byte
// streams.
#include <cstdint>

#include "CoreSession.h"

namespace vidora::core {
namespace {

// A host's C stream as the engine's byte writer.
class TCallbackByteWriter final : public vidora::TByteWriter {
 public:
  explicit TCallbackByteWriter(const ::TByteStream& stream) : stream_(stream) {}

  bool SetPosition(int64_t position) override {
    return stream_.SetPosition && stream_.SetPosition(stream_.Context, position);
  }
  bool Write(const void* data, size_t size) override {
    return stream_.Write && stream_.Write(stream_.Context, data, size);
  }

 private:
  const ::TByteStream& stream_;
};

}  // namespace
}  // namespace vidora::core

using namespace vidora::core;

bool OpenVideoFile(const char* path) {
  return SessionCall("OpenVideoFile", false, [&] {
    if (!path) return Refuse("OpenVideoFile", "no path", false);
    return Checked(Session().OpenVideoFile(path));
  });
}

void CloseVideoFile(void) {
  SessionCallVoid("CloseVideoFile", [] { Session().CloseVideoFile(); });
}

bool PreAnalysizeFile(const char* path, TTaskRecord* task, int32_t keepSaved) {
  return SessionCall("PreAnalysizeFile", false, [&] {
    if (!Session().HasSession()) return NoSession(false);
    if (!path || !task) return Refuse("PreAnalysizeFile", "no path or no task record", false);
    TRecordCopy record(task);
    // Only the low byte carries the flag.
    return Checked(Session().PreAnalysizeFile(path, *record, (keepSaved & 0xFF) != 0));
  });
}

int64_t GetCurrentPTS(void) {
  return SessionCall("GetCurrentPTS", int64_t{0}, [] { return Session().GetCurrentPTS(); });
}

bool GetSiblingFrame(const TByteStream* stream, int32_t direction) {
  return SessionCall("GetSiblingFrame", false, [&] {
    if (!stream) return Refuse("GetSiblingFrame", "no stream", false);
    TCallbackByteWriter writer(*stream);
    return Checked(Session().GetSiblingFrame(writer, direction));
  });
}

bool GetDesireFrame(int64_t time, const TByteStream* stream) {
  return SessionCall("GetDesireFrame", false, [&] {
    if (!stream) return Refuse("GetDesireFrame", "no stream", false);
    TCallbackByteWriter writer(*stream);
    return Checked(Session().GetDesireFrame(time, writer));
  });
}

bool IsLastFrame(void) {
  return SessionCall("IsLastFrame", false, [] { return Session().IsLastFrame(); });
}

void GenerateDefaultOutputFileName(TTaskRecord* task) {
  SessionCallVoid("GenerateDefaultOutputFileName", [&] {
    // No text: a NULL record has always been ignored quietly.
    if (!task) return SetCallCode(CORE_ERR_BAD_ARGUMENT);
    TRecordCopy record(task);
    Session().GenerateDefaultOutputFileName(*record);
  });
}
