// What the export files of libCore.so share: the library's one engine
// session, the call code of CoreGetLastErrorCode, and the guards through
// which every export runs its body, so that no C++ exception crosses into a
// C host.
//
// Two kinds of exports use them.  Session functions (main thread only) run
// in SessionCall: the call code starts at CORE_ERR_NONE and the body, or the
// guard for an exception, sets the code of a failure.  Block and record-slot
// functions (any thread) run in Guarded, which leaves the code alone.  Both
// turn a caught exception into the function's failure value and, with a
// session, into the error text "<function>: <reason>".
//
// Task records cross as copies (the host's C struct and the engine's record
// have the same bytes, checked here and by the layout tests), so the engine
// never aliases the host's memory.
#pragma once

#include <cstdint>
#include <cstring>
#include <exception>
#include <type_traits>

#include <vidora/Core.h>

#include "EncoderHost.h"
#include "EngineSession.h"
#include "TaskRecord.h"

namespace vidora::core {

static_assert(sizeof(::TTaskRecord) == sizeof(vidora::TTaskRecord));
static_assert(sizeof(::TDVDTitleInfo) == sizeof(vidora::TDVDTitleInfo));
static_assert(std::is_same_v<::TBlockHandle, vidora::TBlockHandle>);

// The library's one session, made on first use.
TEngineSession& Session();

// The code CoreGetLastErrorCode reports.  Written by session functions on
// the main thread; atomic only so that a host breaking that rule reads a
// stale code rather than a torn one.
void SetCallCode(int32_t code) noexcept;
int32_t CallCode() noexcept;

// Stores "<function>: <reason>" as the session's error text (nothing without
// a session, or when the text cannot be made).
void NoteFailure(const char* function, const char* reason) noexcept;

// Runs body and turns any exception into `failure`; the call code stays.
template <typename Result, typename Body>
Result Guarded(const char* function, Result failure, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& error) {
    NoteFailure(function, error.what());
  } catch (...) {
    NoteFailure(function, "unknown error");
  }
  return failure;
}

template <typename Body>
void GuardedVoid(const char* function, Body&& body) noexcept {
  Guarded(function, 0, [&] {
    body();
    return 0;
  });
}

// Runs the body of a session function: the call code starts at
// CORE_ERR_NONE; an exception becomes `failure` with the code of its kind (a
// refusal while working, a bad task index, anything else).
template <typename Result, typename Body>
Result SessionCall(const char* function, Result failure, Body&& body) noexcept {
  SetCallCode(CORE_ERR_NONE);
  int32_t code = CORE_ERR_FAILED;
  try {
    return body();
  } catch (const EEncoderBusy& refused) {
    code = CORE_ERR_BUSY;
    NoteFailure(function, refused.what());
  } catch (const EEncoderIndexError& badIndex) {
    code = CORE_ERR_BAD_ARGUMENT;
    NoteFailure(function, badIndex.what());
  } catch (const std::exception& error) {
    NoteFailure(function, error.what());
  } catch (...) {
    NoteFailure(function, "unknown error");
  }
  SetCallCode(code);
  return failure;
}

template <typename Body>
void SessionCallVoid(const char* function, Body&& body) noexcept {
  SessionCall(function, 0, [&] {
    body();
    return 0;
  });
}

// --- Outcomes inside a SessionCall body --------------------------------------

// The function needs a session and there is none.
inline void NoSession() { SetCallCode(CORE_ERR_NO_SESSION); }

template <typename Result>
Result NoSession(Result failure) {
  NoSession();
  return failure;
}

// A missing or invalid argument: the code, and the error text "<function>:
// <what>".
template <typename Result>
Result Refuse(const char* function, const char* what, Result failure) {
  NoteFailure(function, what);
  SetCallCode(CORE_ERR_BAD_ARGUMENT);
  return failure;
}

// A result that reports failure by false.
inline bool Checked(bool succeeded) {
  if (!succeeded) SetCallCode(CORE_ERR_FAILED);
  return succeeded;
}

// --- Records -----------------------------------------------------------------

// The engine's view of a host record, written back when the call is over.
class TRecordCopy {
 public:
  explicit TRecordCopy(::TTaskRecord* host) : host_(host) {
    std::memcpy(&record_, host, sizeof record_);
  }
  ~TRecordCopy() { std::memcpy(host_, &record_, sizeof record_); }
  TRecordCopy(const TRecordCopy&) = delete;
  TRecordCopy& operator=(const TRecordCopy&) = delete;

  vidora::TTaskRecord& operator*() { return record_; }

 private:
  ::TTaskRecord* host_;
  vidora::TTaskRecord record_;
};

inline vidora::TTaskRecord ReadRecord(const ::TTaskRecord* host) {
  vidora::TTaskRecord record;
  std::memcpy(&record, host, sizeof record);
  return record;
}

}  // namespace vidora::core
