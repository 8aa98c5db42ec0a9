/*
 * Gives each non-class catalogue row a lower-case key and the name of its class, and finds a row
 * by key or name. The key candidate comes from the icon path, else the row's name, else its
 * position among formats, and each goes through keys.Take.
 */
#include "FormatKeys.h"

#include <algorithm>
#include <cctype>

#include "ResourcePaths.h"
#include "UniqueKeys.h"

namespace vidora {
namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return lower;
}

// ASCII letters and digits are kept lower case; each run of other bytes, non-ASCII included,
// becomes one '-', none at either end: "MP4 (H.264)" gives "mp4-h-264".
std::string KeyFromName(std::string_view name) {
  std::string key;
  for (unsigned char c : name) {
    if (std::isalnum(c) && c < 0x80)
      key += char(std::tolower(c));
    else if (!key.empty() && key.back() != '-')
      key += '-';
  }
  while (!key.empty() && key.back() == '-') key.pop_back();
  return key;
}

}  // namespace

std::vector<TKeyedFormat> KeyedFormats(const TOutputFormatList& catalogue) {
  std::vector<TKeyedFormat> formats;
  // One pass each: catalogues of thousands of rows sharing one icon read fast.
  TUniqueKeys keys;
  const auto classes = catalogue.ClassRowsById();
  for (size_t i = 0; i < catalogue.RowCount(); ++i) {
    const TFormatRow& row = catalogue.Row(i);
    if (row.IsClass()) continue;
    std::string key = Lower(IconKey(FieldText(row.Record.IconPath)));
    if (key.empty()) key = KeyFromName(row.Name());
    // Numbered by position among formats: the third format with no usable key gets "format-3".
    if (key.empty()) key = "format-" + std::to_string(formats.size() + 1);
    const auto owner = classes.find(row.Record.ClassId);
    // A ClassId with no class row leaves the class name empty.
    formats.push_back({keys.Take(key), owner != classes.end() ? owner->second->Name() : "", &row});
  }
  return formats;
}

const TKeyedFormat* FindKeyedFormat(const std::vector<TKeyedFormat>& formats,
                                    std::string_view keyOrName) {
  // Keys are lower case, so the query is lowered for the key pass; only when no key matches are
  // names compared ignoring ASCII case, first match in catalogue order winning.
  if (keyOrName.empty()) return nullptr;
  const std::string lower = Lower(keyOrName);
  for (const TKeyedFormat& format : formats)
    if (format.Key == lower) return &format;
  for (const TKeyedFormat& format : formats)
    if (EqualsIgnoringCase(format.Row->Name(), keyOrName)) return &format;
  return nullptr;
}

}  // namespace vidora
