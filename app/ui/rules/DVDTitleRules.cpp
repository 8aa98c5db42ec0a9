/*
 * Turns the DVD plug-in's title listing into editable items and one DVD task.
 * TSessionDVDTitleSource forwards each call to the engine session. TDVDTitleList::Load fills the
 * items from a source and gives each a default Choice. The window then edits each item's Choice
 * through the Submit methods, which keep chapters within the title and streams among the title's
 * own. AddDVDTask turns the chosen items into source strings for a single task. Load must run
 * before Item, SourceStrings or AddDVDTask, since those index the loaded items.
 */
#include "DVDTitleRules.h"

#include <algorithm>
#include <cstdio>

namespace vidora {
namespace {

// Appends the identifier in lower-case hex inside brackets: description "English" with id 128
// gives "English[0x80]". The id is printed unsigned, so a negative one shows as eight hex digits.
std::string StreamLine(const std::string& description, int32_t id) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "[0x%x]", unsigned(id));
  return description + hex;
}

// Returns the first index whose identifier equals chosen, 0 when none does, and -1 only when count
// is 0 or less.
template <typename IdOf>
int LineOf(int count, int32_t chosen, IdOf idOf) {
  for (int i = 0; i < count; ++i)
    if (idOf(i) == chosen) return i;
  return count > 0 ? 0 : -1;
}

}  // namespace

bool TSessionDVDTitleSource::LoadDVDPlugin(const std::string& folder,
                                           const std::string& initText) {
  return session_.LoadDVDPlugin(folder, initText);
}

int32_t TSessionDVDTitleSource::EnumDVDTitles(const std::string& path) {
  return session_.EnumDVDTitles(path);
}

bool TSessionDVDTitleSource::GetDVDTitle(int32_t index, TDVDTitle& title) {
  return session_.GetDVDTitle(index, title);
}

int32_t TSessionDVDTitleSource::AddDVDRipperTask(TTaskRecord& task,
                                                 const std::vector<std::string>& sources) {
  return session_.AddDVDRipperTask(task, sources);
}

std::string TSessionDVDTitleSource::LastError() const {
  const char* text = session_.LastError();
  // A null error text from the session becomes an empty string.
  return text ? text : "";
}

// ---------------------------------------------------------------------------

int TDVDTitleItem::AudioCount() const { return int(Info.Audio.size()); }
int TDVDTitleItem::SubtitleCount() const { return int(Info.Subtitles.size()); }
// A negative chapter count from the plug-in reads as 0.
int TDVDTitleItem::ChapterCount() const { return std::max(int(Info.ChapterCount), 0); }

// at() throws std::out_of_range for a stream outside the title's entries.
int32_t TDVDTitleItem::AudioId(int stream) const { return Info.Audio.at(size_t(stream)).Id; }
int32_t TDVDTitleItem::SubtitleId(int stream) const { return Info.Subtitles.at(size_t(stream)).Id; }
std::string TDVDTitleItem::AudioDescription(int stream) const {
  return Info.Audio.at(size_t(stream)).Description;
}
std::string TDVDTitleItem::SubtitleDescription(int stream) const {
  return Info.Subtitles.at(size_t(stream)).Description;
}

// Uses the plug-in's title index, not the item's position, so captions keep gaps where Load
// skipped titles: kept titles 0 and 2 show "#0" and "#2".
std::string TDVDTitleItem::CaptionText() const { return "#" + std::to_string(Choice.TitleIndex); }

std::string TDVDTitleItem::LengthText() const {
  char text[64];
  // Two decimals: a length of 125.5 shows "125.50".
  std::snprintf(text, sizeof text, "%.2f", double(Info.Length));
  return text;
}

std::string TDVDTitleItem::ChapterCountText() const { return std::to_string(ChapterCount()); }

std::vector<std::string> TDVDTitleItem::AudioLines() const {
  std::vector<std::string> lines;
  for (int i = 0; i < AudioCount(); ++i) lines.push_back(StreamLine(AudioDescription(i), AudioId(i)));
  return lines;
}

std::vector<std::string> TDVDTitleItem::SubtitleLines() const {
  std::vector<std::string> lines;
  for (int i = 0; i < SubtitleCount(); ++i)
    lines.push_back(StreamLine(SubtitleDescription(i), SubtitleId(i)));
  return lines;
}

int TDVDTitleItem::AudioLine() const {
  return LineOf(AudioCount(), Choice.AudioId, [this](int i) { return AudioId(i); });
}

int TDVDTitleItem::SubtitleLine() const {
  return LineOf(SubtitleCount(), Choice.SubtitleId, [this](int i) { return SubtitleId(i); });
}

// Worked example: 10 chapters with 3 to 7 chosen. Submitting 8 is refused (it is after the last
// chapter) and returns 3; submitting 5 is kept and returned.
int32_t TDVDTitleItem::SubmitFirstChapter(int32_t value) {
  if (value < 1 || value > ChapterCount() || value > Choice.LastChapter)
    return Choice.FirstChapter;
  Choice.FirstChapter = value;
  return value;
}

// With 3 to 7 chosen, submitting 2 (before the first) returns 7; 0, or anything above the chapter
// count, is refused the same way.
int32_t TDVDTitleItem::SubmitLastChapter(int32_t value) {
  if (value < 1 || value > ChapterCount() || value < Choice.FirstChapter)
    return Choice.LastChapter;
  Choice.LastChapter = value;
  return value;
}

void TDVDTitleItem::SubmitAudioLine(int line) {
  if (line >= 0 && line < AudioCount()) Choice.AudioId = AudioId(line);
}

void TDVDTitleItem::SubmitSubtitleLine(int line) {
  if (line >= 0 && line < SubtitleCount()) Choice.SubtitleId = SubtitleId(line);
}

std::string TDVDTitleItem::SourceString(const std::string& path) const {
  return DVDTitleSourceString(path, Choice);
}

// ---------------------------------------------------------------------------

size_t TDVDTitleList::Load(IDVDTitleSource& source, const std::string& path) {
  // Clearing first means a failed or empty listing leaves no items, though the new path is still
  // kept.
  Clear();
  path_ = path;
  // At most 99 titles are asked for; a count of 0 or less runs the loop zero times.
  const int32_t count = std::min(source.EnumDVDTitles(path), MaxDVDTitles);
  for (int32_t index = 0; index < count; ++index) {
    TDVDTitleItem item;
    // A title the source cannot describe is skipped; later titles still load and keep their own
    // index.
    if (!source.GetDVDTitle(index, item.Info)) continue;
    if (item.ChapterCount() < 1) continue;
    item.Choice.TitleIndex = index;
    item.Choice.FirstChapter = 1;
    item.Choice.LastChapter = item.ChapterCount();
    // Defaults: every chapter, the first audio and subtitle streams (identifier 0 when the title
    // has none), two audio channels and no deinterlacing.
    item.Choice.AudioId = item.AudioCount() > 0 ? item.AudioId(0) : 0;
    item.Choice.SubtitleId = item.SubtitleCount() > 0 ? item.SubtitleId(0) : 0;
    item.Choice.AudioChannels = 2;
    item.Choice.Deinterlace = 0;
    items_.push_back(item);
  }
  return items_.size();
}

void TDVDTitleList::Clear() { items_.clear(); }

std::vector<std::string> TDVDTitleList::SourceStrings(const std::vector<size_t>& items) const {
  std::vector<std::string> strings;
  // Item uses at(), so an index beyond Count throws.
  for (size_t index : items) strings.push_back(Item(index).SourceString(path_));
  return strings;
}

int32_t TDVDTitleList::AddDVDTask(IDVDTitleSource& source, TTaskRecord& task,
                                  const std::vector<size_t>& items) const {
  const std::vector<std::string> sources = SourceStrings(items);
  // Returns before the record is touched when no item is given.
  if (sources.empty()) return -1;
  SetText(task.SourceFile, DVDTaskSourceName);
  task.TaskKind = TaskKind::Dvd;
  return source.AddDVDRipperTask(task, sources);
}

}  // namespace vidora
