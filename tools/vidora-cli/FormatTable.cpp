/*
 * Keeps one process-wide format catalogue and the list of command-line formats derived from it,
 * and answers lookups, suggestions and the --formats listing from that list. LoadFormatCatalogue
 * fills the shared state, while Formats, FindFormat, NearFormats, UnknownFormatText and
 * FormatListing only read it, so they see no formats until a load has read some. Each TCliFormat
 * points at a row inside the catalogue, so the list is cleared or rebuilt whenever the catalogue
 * is cleared or reloaded. PrepareCliTask turns the chosen format into a task record through
 * CorePrepareTask, then ApplyCommandLine writes the explicit settings over it.
 */
#include "FormatTable.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>

#include "CliArgs.h"
#include "CliText.h"

namespace vidora::cli {
namespace {

// The catalogue and the formats made from it; the process has one.
struct TCatalogueState {
  // The formats' row pointers refer into this catalogue, so it is cleared and reloaded only
  // together with the formats.
  std::unique_ptr<TOutputFormatList> catalogue = std::make_unique<TOutputFormatList>();
  std::vector<TCliFormat> formats;
  // The message kept until a load sets another.
  std::string problem = "no format catalogue was loaded";
  std::string path;  // the file the formats came from
};

TCatalogueState& State() {
  // A function-local static, created on first use.
  static TCatalogueState state;
  return state;
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return lower;
}

// Rebuilds the list from KeyedFormats, which supplies each key, class name and row, after every
// file load.
void MakeFormats(TCatalogueState& state) {
  state.formats.clear();
  for (const TKeyedFormat& format : KeyedFormats(*state.catalogue))
    state.formats.push_back({format.Key, format.ClassName, format.Row});
}

// Levenshtein distance kept in a single row, where diagonal holds the previous row's value at j-1;
// "mp3" against "mp4" gives 1.
size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      // The cheapest of deletion, insertion or substitution, where substituting an equal character
      // costs nothing.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// How close a key or name is to the text; lower is closer, none when not close.
std::optional<size_t> Closeness(const std::string& text, const TCliFormat& format) {
  const std::string key = format.key;
  const std::string name = Lower(format.Name());
  // A prefix in either direction ranks best: "mp" matches "mp4", and "mp4x" matches "mp4" too.
  if (key.starts_with(text) || text.starts_with(key)) return 0;
  if (name.find(text) != std::string::npos) return 1;
  // The number of edits allowed grows with the length: 1 for up to 5 characters, 2 from 6, so
  // "ipohne" matches "iphone" at distance 2, ranked 3.
  const size_t allowed = std::max<size_t>(1, text.size() / 3);
  const size_t distance = EditDistance(text, key);
  if (distance <= allowed) return 1 + distance;
  return std::nullopt;
}

// Joins the non-empty video and audio codecs with " / ", dropping any spelled "none" in any letter
// case.
std::string CodecsText(const TFormatParameters& format) {
  std::vector<std::string> parts;
  for (const std::string& codec : {FieldText(format.VideoCodec), FieldText(format.AudioCodec)})
    if (!codec.empty() && Lower(codec) != "none") parts.push_back(codec);
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : " / ") + part;
  return text;
}

}  // namespace

// Only the first existing path is loaded; a file that exists but loads with a status other than
// Loaded or Damaged still ends the search, and the call returns false.
bool LoadFormatCatalogue(const std::vector<std::string>& paths) {
  TCatalogueState& state = State();
  // Both are cleared first, so a search that finds nothing leaves no formats and no rows.
  state.catalogue->Clear();
  state.formats.clear();
  std::error_code error;
  for (const std::string& path : paths) {
    if (!std::filesystem::exists(path, error)) continue;
    const TCatalogueLoadResult result = state.catalogue->LoadFile(path);
    MakeFormats(state);
    state.path = path;
    // Only the first reported problem is kept for messages.
    state.problem = result.Problems.empty() ? "" : result.Problems.front();
    return result.Status == TCatalogueStatus::Loaded || result.Status == TCatalogueStatus::Damaged;
  }
  state.problem = "no format catalogue found";
  // Paths "a" and "b" give "no format catalogue found (looked for a, b)".
  for (size_t i = 0; i < paths.size(); ++i) state.problem += (i ? ", " : " (looked for ") + paths[i];
  if (!paths.empty()) state.problem += ")";
  return false;
}

const std::string& CatalogueProblem() { return State().problem; }

const std::string& CataloguePath() { return State().path; }

const std::vector<TCliFormat>& Formats() { return State().formats; }

// Keys are compared after lowercasing, across every format, before any name is tried; names are
// compared ignoring case, so a key wins over another format's name with the same spelling.
const TCliFormat* FindFormat(std::string_view keyOrName) {
  if (keyOrName.empty()) return nullptr;
  const std::string lower = Lower(keyOrName);
  for (const TCliFormat& format : Formats())
    if (format.key == lower) return &format;
  for (const TCliFormat& format : Formats())
    if (EqualsIgnoringCase(format.Name(), keyOrName)) return &format;
  return nullptr;
}

std::vector<std::string> NearFormats(std::string_view text) {
  const std::string lower = Lower(text);
  // A multimap keeps formats with equal closeness in catalogue order, and only the first 8 keys
  // are returned.
  std::multimap<size_t, std::string> ranked;
  if (!lower.empty())
    for (const TCliFormat& format : Formats())
      if (const std::optional<size_t> closeness = Closeness(lower, format))
        ranked.emplace(*closeness, format.key);
  std::vector<std::string> keys;
  for (const auto& [closeness, key] : ranked)
    if (keys.size() < 8) keys.push_back(key);
  return keys;
}

std::string UnknownFormatText(std::string_view text) {
  std::string message = "unknown format key '" + std::string(text) + "'";
  // When no formats are loaded, the catalogue problem explains why.
  if (Formats().empty()) return message + " (" + CatalogueProblem() + ")";
  const std::vector<std::string> near = NearFormats(text);
  if (near.empty()) return message + "; 'vidora-cli --formats' lists the formats";
  message += "; did you mean ";
  for (size_t i = 0; i < near.size(); ++i) message += (i ? ", " : "") + near[i];
  return message + "?";
}

std::string FormatListing() {
  const TCatalogueState& state = State();
  size_t width = 0;
  // Keys are padded to the longest key plus two spaces, so the names line up.
  for (const TCliFormat& format : state.formats) width = std::max(width, format.key.size());
  // Classes in catalogue order, then formats whose class has no class row.
  std::vector<std::string> headings;
  for (size_t i = 0; i < state.catalogue->RowCount(); ++i)
    if (state.catalogue->Row(i).IsClass()) headings.push_back(state.catalogue->Row(i).Name());
  // The empty heading collects formats without a class name, printed as "(other)"; headings with
  // no formats print nothing.
  headings.push_back("");
  std::string text;
  for (const std::string& heading : headings) {
    std::string lines;
    for (const TCliFormat& format : state.formats) {
      if (format.className != heading) continue;
      lines += "  " + format.key + std::string(width - format.key.size() + 2, ' ') +
               format.Name() + "  [" + CodecsText(format.Parameters()) + "]\n";
    }
    if (!lines.empty()) text += (heading.empty() ? std::string("(other)") : heading) + "\n" + lines;
  }
  return text;
}

bool PrepareCliTask(const TCliOptions& options, const std::string& input,
                    const std::string& folder, const std::string& subtitle,
                    ::TTaskRecord& record) {
  const TCliFormat* format = FindFormat(options.formatKey);
  TCorePreparation preparation{};
  preparation.Size = sizeof preparation;
  // These pointers refer to strings that outlive the CorePrepareTask call.
  preparation.Catalogue = CataloguePath().c_str();
  // The key the table knows: a name the user gave may be spelt differently.
  preparation.Format = format ? format->key.c_str() : options.formatKey.c_str();
  preparation.OutputFolder = folder.c_str();
  preparation.SubtitleFile = subtitle.c_str();
  // The window's default ("当输出设置高于原始视频参数时，程序自动优化").
  preparation.AutoOptimise = 1;
  preparation.NoSubtitleBeside = options.noSubtitles ? 1 : 0;
  // An empty input is passed to the engine as null.
  if (!CorePrepareTask(input.empty() ? nullptr : input.c_str(), &preparation, &record))
    return false;
  ApplyCommandLine(record, options);
  return true;
}

void ApplyCommandLine(::TTaskRecord& record, const TCliOptions& options) {
  if (options.videoCodec) StoreText(record.VideoCodec, *options.videoCodec);
  if (options.audioCodec) StoreText(record.AudioCodec, *options.audioCodec);
  if (options.frameSize) {
    record.Width = options.frameSize->width;
    record.Height = options.frameSize->height;
    // A frame the user chose keeps the picture's aspect inside it, as a
    // device format's does.
    StoreText(record.Aspect, "");
  }
  if (options.frameRate) record.FrameRate = *options.frameRate;
  // Kilobits are multiplied by 1000, so 128 becomes 128000; the audio rate is stored as a float.
  if (options.videoKbit) record.VideoBitRate = *options.videoKbit * 1000;
  if (options.audioKbit) record.AudioBitRate = float(*options.audioKbit) * 1000.0f;
  if (options.sampleRate) record.SampleRate = *options.sampleRate;
  if (options.channels) record.Channels = *options.channels;
  if (options.volumePercent) record.Volume = VolumeFromPercent(*options.volumePercent);
  if (options.trim) {
    record.TrimEnabled = 1;
    record.TrimStart = options.trim->start;
    // The record holds a start and a length, so a trim from 10 to 40 becomes start 10, length 30,
    // in the option's units.
    record.TrimLength = options.trim->end - options.trim->start;
  }
}

// Rounded to the nearest step: 100% gives 256, 50% gives 128, 150% gives 384, and 33% gives 84.48,
// stored as 84.
int VolumeFromPercent(int percent) { return int(std::lround(256.0 * percent / 100.0)); }

}  // namespace vidora::cli
