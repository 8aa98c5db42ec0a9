// Texts the command-line host reads and writes: fixed-size text fields of
// the task record, DVD source strings, clock times.  Pure functions; the
// host uses nothing of the engine but Core.h (DVD source strings come from
// libCore's CoreFormatDVDSource).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <vidora/Core.h>

namespace vidora::cli {

// Stores text in a field of `size` bytes, NUL-terminated, cut to size - 1
// bytes at a UTF-8 character boundary, the rest zero.
void StoreTextField(char* field, size_t size, std::string_view text);
// The text up to the first NUL or the end of the field.
std::string ReadTextField(const char* field, size_t size);

template <size_t N>
void StoreText(char (&field)[N], std::string_view text) {
  StoreTextField(field, N, text);
}
template <size_t N>
std::string ReadText(const char (&field)[N]) {
  return ReadTextField(field, N);
}

// Text as the program shows it: control characters (C0, DEL and the C1
// range), which could move the cursor, recolour or clear a terminal or
// break a log's lines, are written as escapes ("\n", "\t", "\r", "\x1B"),
// and so are bytes that are no UTF-8.  With keepNewlines, "\n" stays a line
// break (multi-line texts).
std::string EscapeControls(std::string_view text, bool keepNewlines = false);

// The part of a path after its last "/" (all of it without one).
std::string BaseName(std::string_view path);

// The DVD source string of selection on the DVD at path, as libCore formats
// it (CoreFormatDVDSource); empty when libCore refuses the selection.
std::string FormatDVDSource(const std::string& path, const TDVDTitleSelection& selection);

// Milliseconds as "hh:mm:ss" (hours grow past 99); negative gives "--:--:--".
std::string FormatClock(int64_t milliseconds);

// Parses a time "hh:mm:ss.mmm" into microseconds.  Hours and minutes may be
// left out ("mm:ss.mmm", "ss.mmm"), as may the fraction (up to 6 digits);
// minutes and seconds after a ":" are below 60.  False for anything else.
bool ParseClockTime(std::string_view text, int64_t& microseconds);

}  // namespace vidora::cli
