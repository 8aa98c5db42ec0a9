/*
 * Parses the host's DVD source string into a TSourceSelection. The prefix is checked and the path
 * is cut at the last '|'; TakeField then consumes the seven fields in a fixed order, each call
 * advancing the same view. The result is moved into out only after every field parses and
 * ValuesValid accepts the values, so out is left untouched on any failure.
 */
#include "DvdSourceString.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>

namespace dvddec {

namespace {

constexpr std::string_view Prefix = "opendvd:";

// Reads "Name=<int>" at the front of rest and the separator after it.
bool TakeField(std::string_view& rest, std::string_view name, char separator, int* value) {
  if (rest.substr(0, name.size()) != name) return false;
  rest.remove_prefix(name.size());
  if (rest.empty() || rest.front() != '=') return false;
  rest.remove_prefix(1);
  // from_chars takes a leading '-' but no '+' and no blanks.
  const char* end = rest.data() + rest.size();
  // An int32 overflow yields result_out_of_range and fails here.
  auto [next, ec] = std::from_chars(rest.data(), end, *value);
  if (ec != std::errc() || next == rest.data()) return false;
  rest.remove_prefix(size_t(next - rest.data()));
  // A separator of '\0' marks the last field: it must end the text, so trailing bytes such as
  // ",Extra=1" fail.
  if (separator == '\0') return rest.empty();
  if (rest.empty() || rest.front() != separator) return false;
  rest.remove_prefix(1);
  return true;
}

bool ValuesValid(const TSourceSelection& s) {
  return !s.path.empty() && s.title >= 1 && s.fromChapter >= 1 && s.toChapter >= s.fromChapter &&
         s.audioId >= 0 && s.subtitleId >= 0 && s.audioChannels >= 0 &&
         (s.deinterlace == 0 || s.deinterlace == -1);
}

}  // namespace

bool ParseSourceString(const std::string& text, TSourceSelection* out) {
  std::string_view all(text);
  if (all.substr(0, Prefix.size()) != Prefix) return false;
  all.remove_prefix(Prefix.size());
  // rfind, not find: in "opendvd:/a|b|Title=1,...", the path is "/a|b".
  size_t bar = all.rfind('|');
  if (bar == std::string_view::npos) return false;
  TSourceSelection s;
  s.path = std::string(all.substr(0, bar));
  std::string_view rest = all.substr(bar + 1);
  const std::array<std::pair<std::string_view, int*>, 7> fields{{
      {"Title", &s.title},
      {"FromChapter", &s.fromChapter},
      {"ToChapter", &s.toChapter},
      {"AudioID", &s.audioId},
      {"SubtitleID", &s.subtitleId},
      {"AudioChannels", &s.audioChannels},
      {"Deinterlace", &s.deinterlace},
  }};
  for (size_t i = 0; i < fields.size(); ++i) {
    char separator = i + 1 < fields.size() ? ',' : '\0';
    if (!TakeField(rest, fields[i].first, separator, fields[i].second)) return false;
  }
  if (!ValuesValid(s)) return false;
  *out = std::move(s);
  return true;
}

}  // namespace dvddec
