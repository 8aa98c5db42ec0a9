/*
 * Turns a TDVDSource into its "opendvd:" string and back. FormatDVDSource writes the prefix, the
 * path and the seven selection fields in one fixed order. ParseDVDSource splits the path off at
 * the last '|', reads the fields in that same order through TakeField, and then checks the values
 * with DVDSourceValid.
 */
#include "DVDSource.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <string_view>
#include <utility>

namespace vidora {

namespace {

// Reads "Name=<int32>" at the front of rest plus the separator after it
// ('\0': the text must end there).  from_chars takes a leading '-' but no
// '+' and no blanks.
bool TakeField(std::string_view& rest, std::string_view name, char separator, int32_t* value) {
  if (rest.substr(0, name.size()) != name) return false;
  rest.remove_prefix(name.size());
  if (rest.empty() || rest.front() != '=') return false;
  rest.remove_prefix(1);
  auto [next, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), *value);
  // A failed ec catches both missing digits and values outside int32; for example
  // "Title=99999999999" gives result_out_of_range.
  if (ec != std::errc() || next == rest.data()) return false;
  rest.remove_prefix(size_t(next - rest.data()));
  // For the last field, anything left over after the number, such as a trailing comma, fails the
  // parse.
  if (separator == '\0') return rest.empty();
  if (rest.empty() || rest.front() != separator) return false;
  rest.remove_prefix(1);
  return true;
}

}  // namespace

bool DVDSourceValid(const TDVDSource& source) {
  const TDVDTitleSelection& s = source.selection;
  return !source.path.empty() && s.Title >= 1 && s.FromChapter >= 1 &&
         s.ToChapter >= s.FromChapter && s.AudioID >= 0 && s.SubtitleID >= 0 &&
         s.AudioChannels >= 0 && (s.Deinterlace == 0 || s.Deinterlace == -1);
}

std::string FormatDVDSource(const TDVDSource& source) {
  const TDVDTitleSelection& s = source.selection;
  // The worst case fits: 80 characters of names and punctuation, plus 7 × 11 for values like
  // -2147483648, plus the NUL, makes 158 of 160.
  char fields[160];
  std::snprintf(fields, sizeof fields,
                "|Title=%d,FromChapter=%d,ToChapter=%d,AudioID=%d,SubtitleID=%d,"
                "AudioChannels=%d,Deinterlace=%d",
                int(s.Title), int(s.FromChapter), int(s.ToChapter), int(s.AudioID),
                int(s.SubtitleID), int(s.AudioChannels), int(s.Deinterlace));
  return DVDSourcePrefix + source.path + fields;
}

bool ParseDVDSource(const std::string& text, TDVDSource* out) {
  std::string_view rest(text);
  const std::string_view prefix(DVDSourcePrefix);
  if (rest.substr(0, prefix.size()) != prefix) return false;
  rest.remove_prefix(prefix.size());
  // Field text never holds '|', so the last bar ends the path: "opendvd:/a|b|Title=..." gives the
  // path "/a|b".
  const size_t bar = rest.rfind('|');
  if (bar == std::string_view::npos) return false;
  TDVDSource source;
  source.path = std::string(rest.substr(0, bar));
  rest.remove_prefix(bar + 1);
  TDVDTitleSelection& s = source.selection;
  const std::array<std::pair<std::string_view, int32_t*>, 7> fields{{
      {"Title", &s.Title},
      {"FromChapter", &s.FromChapter},
      {"ToChapter", &s.ToChapter},
      {"AudioID", &s.AudioID},
      {"SubtitleID", &s.SubtitleID},
      {"AudioChannels", &s.AudioChannels},
      {"Deinterlace", &s.Deinterlace},
  }};
  for (size_t i = 0; i < fields.size(); ++i) {
    // Every field but the last must be followed by ','.
    const char separator = i + 1 < fields.size() ? ',' : '\0';
    if (!TakeField(rest, fields[i].first, separator, fields[i].second)) return false;
  }
  // The values are checked only after all fields are read, and *out is assigned only when they
  // pass.
  if (!DVDSourceValid(source)) return false;
  *out = std::move(source);
  return true;
}

}  // namespace vidora
