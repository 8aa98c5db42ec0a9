// Probing: what a conversion needs to know about an input, copied into its
// task record.
//
// PreAnalysizeFile opens the input with the session's decoder (closing any
// file open for frame access), fills the record's media fields, its frame
// count estimate and its information text, and closes the input again.  For
// a generated frame-server script (keep-saved) most fields come from the
// record's Saved* fields, which describe the real input, and only the
// picture geometry and channel count come from the script itself.
//
// Called on the host's main thread only, like the rest of the session.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

extern "C" {
#include <libavutil/avutil.h>  // AV_NOPTS_VALUE
}

#include "FrameAccess.h"
#include "TaskRecord.h"

namespace vidora {

// What keep-saved probing does with the record's InfoText.  The GUI program
// keeps the text it already shows (the real input's); the Core library
// replaces it with the script's, as plain probing does.
enum class TSavedInfoText : uint8_t { Keep, Refresh };

// Probes `path` (UTF-8) into `task`.  False when the input cannot be opened:
// the record is then left exactly as it was and the reason is in the
// session decoder's LastErrMsg().  Otherwise true, and no file is open for
// frame access afterwards.
//
// The engine session refuses the call (false) while it has no encoder; this
// function itself needs only loaded media libraries.
bool PreAnalysizeFile(TProbeSession& session, const std::string& path, TTaskRecord& task,
                      bool keepSaved, TSavedInfoText savedInfoText);

// What the frame-count estimate looks at.
struct TFrameCountFacts {
  bool hasVideo = false;
  TRational frameRate{0, 0};   // of the first video stream
  int64_t videoDuration = -1;  // of the first video stream, microseconds; -1 unknown
  int64_t containerDuration = AV_NOPTS_VALUE;  // microseconds
};

// The record's FrameCount:
// - without a video stream, or with a frame-rate denominator below 1: the
//   container duration in tenths of a second (0 when the duration is not
//   known);
// - otherwise the video stream's duration in seconds times the frame rate
//   when that duration is above 0, else the container duration's when known,
//   else 0.
// Rounded to the nearest integer, halves to even.
int64_t EstimateFrameCount(const TFrameCountFacts& facts);

// The part of a path after its last "/" (all of it when there is none).
std::string FileNamePart(std::string_view path);

}  // namespace vidora
