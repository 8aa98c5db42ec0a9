// The encoder component's event records.
//
// These records cross the Core library's C interface unchanged, so they are
// plain C-compatible structs with fixed x86-64 layouts, checked below.  The
// layouts are those of the records as first defined, with two rules for the
// 64-bit platform: a pointer takes 8 bytes at its natural (8-byte) alignment,
// and every other field keeps its size and relative order.  Padding that the
// alignment creates is spelled out as Reserved bytes (always zero), so a C
// declaration of the same fields in the same order gives the same layout.
//
// Ownership: the encoder keeps one record per event kind and refills it under
// that kind's lock for every event; a record (and any bitmap or text it points
// to) is valid only while the handler runs.  Handlers copy what they keep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace vidora {

// A picture lent to a handler: Height rows of Width pixels, top row first,
// rows RowBytes apart (a multiple of 4).  24-bit pixels are B, G, R bytes,
// 32-bit pixels B, G, R, A; 8-bit pixels are grey.  The engine owns the
// pixels.
struct TBitmapView {
  int32_t Width;
  int32_t Height;
  int32_t BitsPerPixel;  // the hook bitmap depth of the task's output (24 unless set)
  int32_t RowBytes;
  uint8_t* Bits;         // the top row
};

// Progress of one task (48 bytes; no pointers, so the layout of old).
struct TProgressInfo {
  int32_t TaskIndex;      // position of the task in the list at the time of the report
  int32_t CurrentInput;   // input being read; -1 in the task's final report
  int32_t FrameNumber;    // frames encoded so far in the first video output stream
  int32_t FPS;            // frames per second so far, rounded; 0 during the first second
  float Quality;          // quantiser of the first video output stream; -1 when copied
  float BitRate;          // output bit rate so far, kbit/s
  int64_t OutputSize;     // bytes written so far
  int64_t CurrentTime;    // output time reached, microseconds
  int64_t TotalDuration;  // time the conversion will reach, microseconds; -1 when unknown
};

// The end of one task, or of the batch (TaskIndex -1: Finished true,
// Exception false, Warning false, empty text).  A task that finished with a
// warning (Warning true) has the warning's text in ExceptionMsg: its output
// is much shorter than its input promised (OutputWarnings.h).
struct TTerminateInfo {
  int32_t TaskIndex;
  bool Finished;             // the conversion ran to its end
  bool Exception;            // it ended by an error
  bool Warning;              // it finished, but ExceptionMsg warns
  uint8_t Reserved7[1];
  const char* ExceptionMsg;  // the error or warning text, "" otherwise; never null
};

// A preview picture of a running task.
struct TPreviewInfo {
  int32_t TaskIndex;
  uint8_t Reserved4[4];
  const TBitmapView* Bitmap;
  int32_t FrameNumber;  // 1 for the first encoded frame
  uint8_t Reserved20[4];
  int64_t PTS;          // microseconds
};

// A picture offered to a video hook, handed to the handler by pointer.
// Update comes in true: a handler that leaves it true has the bitmap written
// back into the frame (when it drew on it); one that did not change the
// picture sets it false.  StopHook comes in false: true removes this hook
// from the output for the rest of the conversion.  In the C++ interface
// Bitmap is null until the handler asks for the picture (THookPicture), so a
// handler that never looks at it costs no colour conversion.
struct THookInfo {
  int32_t TaskIndex;
  uint8_t Reserved4[4];
  TBitmapView* Bitmap;
  int32_t FrameNumber;
  uint8_t Reserved20[4];
  int64_t PTS;          // microseconds
  bool Update;
  bool StopHook;
  uint8_t Reserved34[6];
};

// x86-64 layouts.  The pointer-free record is the old one byte for byte;
// the others grow only where a pointer widens.
static_assert(sizeof(void*) == 8, "the event record layouts are those of x86-64");

static_assert(sizeof(TBitmapView) == 24);
static_assert(offsetof(TBitmapView, Height) == 4);
static_assert(offsetof(TBitmapView, BitsPerPixel) == 8);
static_assert(offsetof(TBitmapView, RowBytes) == 12);
static_assert(offsetof(TBitmapView, Bits) == 16);

static_assert(sizeof(TProgressInfo) == 48);
static_assert(offsetof(TProgressInfo, CurrentInput) == 4);
static_assert(offsetof(TProgressInfo, FrameNumber) == 8);
static_assert(offsetof(TProgressInfo, FPS) == 12);
static_assert(offsetof(TProgressInfo, Quality) == 16);
static_assert(offsetof(TProgressInfo, BitRate) == 20);
static_assert(offsetof(TProgressInfo, OutputSize) == 24);
static_assert(offsetof(TProgressInfo, CurrentTime) == 32);
static_assert(offsetof(TProgressInfo, TotalDuration) == 40);

static_assert(sizeof(TTerminateInfo) == 16);
static_assert(offsetof(TTerminateInfo, Finished) == 4);
static_assert(offsetof(TTerminateInfo, Exception) == 5);
static_assert(offsetof(TTerminateInfo, Warning) == 6);
static_assert(offsetof(TTerminateInfo, ExceptionMsg) == 8);

static_assert(sizeof(TPreviewInfo) == 32);
static_assert(offsetof(TPreviewInfo, Bitmap) == 8);
static_assert(offsetof(TPreviewInfo, FrameNumber) == 16);
static_assert(offsetof(TPreviewInfo, PTS) == 24);

static_assert(sizeof(THookInfo) == 40);
static_assert(offsetof(THookInfo, Bitmap) == 8);
static_assert(offsetof(THookInfo, FrameNumber) == 16);
static_assert(offsetof(THookInfo, PTS) == 24);
static_assert(offsetof(THookInfo, Update) == 32);
static_assert(offsetof(THookInfo, StopHook) == 33);

static_assert(std::is_standard_layout_v<TProgressInfo> && std::is_trivially_copyable_v<TProgressInfo>);
static_assert(std::is_standard_layout_v<TTerminateInfo> && std::is_trivially_copyable_v<TTerminateInfo>);
static_assert(std::is_standard_layout_v<TPreviewInfo> && std::is_trivially_copyable_v<TPreviewInfo>);
static_assert(std::is_standard_layout_v<THookInfo> && std::is_trivially_copyable_v<THookInfo>);
static_assert(std::is_standard_layout_v<TBitmapView> && std::is_trivially_copyable_v<TBitmapView>);

}  // namespace vidora
