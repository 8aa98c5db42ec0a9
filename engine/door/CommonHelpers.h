// Small helpers shared by the engine interface and the GUI: text forms of
// sizes and times, parsing of a time text, the file-name check, joining a
// folder and a file name, the stored font record and the rules for the
// fixed-size text fields of stored records.
//
// Every function here is pure (no shared state) and may be called on any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vidora {

// Byte count as "%.2fK", "%.2fM" or "%.2fG" (1536 gives "1.50K"; exactly
// 1 MiB still gives "1024.00K").  Never fails, also for negative counts.
std::string FormatSize(int64_t bytes);

// Microseconds as "hh:mm:ss.mmm"; hours are not wrapped at 24.
std::string FormatMicroseconds(int64_t microseconds);

// Milliseconds as "hh:mm:ss"; hours are not wrapped at 24.
std::string FormatMilliseconds(int64_t milliseconds);

// Seconds without zero padding of minutes and seconds: 5 gives "00:00:5",
// 65 gives "00:1:5", 3725 gives "1:2:5".
std::string FormatSeconds(int32_t seconds);

// "hh:mm:ss.mmm" to microseconds.  Reads as much as the text's shape allows:
// "12:34" gives the hours only, "12:34:56" hours and minutes (the seconds
// count only when a "." part follows them); a text whose first ":" is not
// its third character gives 0.  Parts that are not numbers count as 0.
// Never fails.
int64_t ParseTimeText(std::string_view text);

// False when the text contains one of  " * / : < > ? \ |  ; true otherwise,
// also for an empty text.
bool IsValidFileName(std::string_view name);

// Joins a folder and a file name with "/".  Empty when the folder has no
// directory part (no "/" in it).  A name that starts with "/" replaces the
// folder's trailing "/"; otherwise a "/" is added when the folder lacks one.
// Each input is first cut to 255 bytes (at a UTF-8 character boundary), the
// size of the record fields the paths come from.
std::string JoinPath(std::string_view folder, std::string_view name);

// The extension of a file name with its dot (".mp4"); empty when the last
// part of the path has none.
std::string FileExtension(std::string_view name);

// ---------------------------------------------------------------------------
// Fixed-size text fields of stored records.  Texts are UTF-8.  A stored text
// is NUL-terminated and cut to the field size minus one, never inside a
// multi-byte character; the rest of the field is zero so that a record's
// bytes depend only on its values.

// Length of the longest prefix of text that has at most maxBytes bytes and
// does not end inside a UTF-8 character.
size_t Utf8CutLength(std::string_view text, size_t maxBytes);

// Stores text cut to fieldSize - 1 bytes, NUL-terminated, zero-filled.
void StoreTextField(char* field, size_t fieldSize, std::string_view text);
// Stores text cut to fieldSize bytes: a full field has no terminator.
void StoreFullTextField(char* field, size_t fieldSize, std::string_view text);
// The text up to the first NUL or the end of the field, whichever comes first
// (safe on fields loaded from damaged files).
std::string LoadTextField(const char* field, size_t fieldSize);

template <size_t N>
void SetText(char (&field)[N], std::string_view text) {
  StoreTextField(field, N, text);
}
template <size_t N>
void SetFullText(char (&field)[N], std::string_view text) {
  StoreFullTextField(field, N, text);
}
template <size_t N>
std::string GetText(const char (&field)[N]) {
  return LoadTextField(field, N);
}

// ---------------------------------------------------------------------------
// Font record (269 bytes, packed, little-endian): stored inside the task
// record as TextMarkFont.  The GUI converts it to and from its font objects.

enum TFontStyleBits : int32_t {
  fsBold = 1,
  fsItalic = 2,
  fsUnderline = 4,
  fsStrikeOut = 8,
};

#pragma pack(push, 1)
struct TFontRecord {
  char Name[256];   // font name, NUL-terminated
  int32_t Color;    // 0x00BBGGRR
  int32_t Size;     // points
  uint8_t Charset;  // character set
  int32_t Style;    // TFontStyleBits
};
#pragma pack(pop)

static_assert(sizeof(TFontRecord) == 269);
static_assert(offsetof(TFontRecord, Name) == 0);
static_assert(offsetof(TFontRecord, Color) == 256);
static_assert(offsetof(TFontRecord, Size) == 260);
static_assert(offsetof(TFontRecord, Charset) == 264);
static_assert(offsetof(TFontRecord, Style) == 265);

}  // namespace vidora
