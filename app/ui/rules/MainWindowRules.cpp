/*
 * Makes the main window's decisions without a widget: which actions and preview step a task-list
 * selection allows, slider and seek arithmetic, the preview caption and error text, and help and
 * home page addresses built from a server base. DecideSelection starts from a mask for an empty,
 * filled or selected list. Then DecideSingle (exactly one selected row) or DecideWalk (none or
 * several) adds bits and sets the preview fields. The start bit is added last, judged from every
 * row. A row without a task counts as a New, Plain task throughout.
 */
#include "MainWindowRules.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace vidora {
namespace {

TaskStatus RowStatus(const TSelectionRow& row) { return row.HasTask ? row.Status : TaskStatus::New; }
TaskKind RowKind(const TSelectionRow& row) { return row.HasTask ? row.Kind : TaskKind::Plain; }

// A row whose task 开始 converts: New, Waiting, or stopped or failed (not a
// DVD task, which the engine took when it was added).  Such rows are edited,
// renamed and moved alike.
bool IsStartable(const TSelectionRow& row) {
  const TaskStatus status = RowStatus(row);
  if (status == TaskStatus::New || status == TaskStatus::Waiting) return true;
  return status == TaskStatus::Failed && RowKind(row) != TaskKind::Dvd;
}

// Startable rows count as one status when the walk compares selected rows.
int StatusClass(const TSelectionRow& row) {
  return IsStartable(row) ? int(TaskStatus::New) : int(RowStatus(row));
}

// Exactly one row selected: its status decides.
void DecideSingle(const std::vector<TSelectionRow>& rows, int current, bool idle,
                  TSelectionDecision& decision) {
  const TSelectionRow& row = rows[size_t(current)];
  // Startable rows, failed non-DVD ones included, take the New branch.
  const TaskStatus status = IsStartable(row) ? TaskStatus::New : RowStatus(row);
  uint32_t& mask = decision.ActionMask;
  switch (status) {
    case TaskStatus::New:
      mask |= ActionBit(abRename);
      if (RowKind(row) == TaskKind::Plain) mask |= ActionBit(abEditVideo);
      // Moving needs a second row to swap with, hence the list-size test.
      if (rows.size() > 1) mask |= ActionBit(abMoveUp) | ActionBit(abMoveDown);
      if (idle) decision.Preview = TPreviewStep::OpenPreview;
      break;
    case TaskStatus::Started:
    case TaskStatus::Converting:
      decision.Preview = TPreviewStep::ShowProgress;
      decision.TrackPosition = TrackPositionOfProgress(row.Progress);
      decision.ResetPauseCaption = true;
      mask |= ActionBit(abStopJob) | ActionBit(abPauseJob);
      break;
    case TaskStatus::Paused:
      mask |= ActionBit(abStopJob) | ActionBit(abPauseJob);
      break;
    case TaskStatus::Finished:
      if (idle) {
        decision.Preview = TPreviewStep::OpenPreview;
      } else {
        decision.Preview = TPreviewStep::ShowProgress;
        decision.TrackPosition = TrackPositionOfProgress(row.Progress);
      }
      break;
    default:
      break;
  }
  // Only New or Finished rows can be previewed. Other statuses reset the preview mask to idle, and
  // previewable non-Plain rows keep the PreviewMask they already had.
  const bool previewable = status == TaskStatus::New || status == TaskStatus::Finished;
  if (!previewable)
    decision.PreviewMask = PreviewMaskIdle;
  else if (RowKind(row) == TaskKind::Plain)
    decision.PreviewMask = PreviewMaskOpened;
}

// None or several rows selected: the walk over the rows.  It stops after the
// first selected row whose status differs from the first selected row's.
void DecideWalk(const std::vector<TSelectionRow>& rows, TSelectionDecision& decision) {
  uint32_t& mask = decision.ActionMask;
  // Stays true unless a differing selected row breaks the loop; the Combine bit and the extra Stop
  // and Pause bits need the whole walk.
  bool reachedEnd = true;
  std::optional<int> firstClass;
  for (const TSelectionRow& row : rows) {
    const TaskStatus status = RowStatus(row);
    // Every visited row, selected or not, adds Stop and Pause for a running task and Stop for a
    // paused one; rows after a break are never visited.
    if (status == TaskStatus::Started || status == TaskStatus::Converting)
      mask |= ActionBit(abStopJob) | ActionBit(abPauseJob);
    else if (status == TaskStatus::Paused)
      mask |= ActionBit(abStopJob);
    if (!row.Selected) continue;
    if (!firstClass) {
      firstClass = StatusClass(row);
    } else if (*firstClass != StatusClass(row)) {
      reachedEnd = false;
      break;
    }
  }
  // Combine is offered only when all selected rows share the startable class; with no selected
  // row, firstClass stays empty and nothing is added here.
  if (reachedEnd && firstClass) {
    if (*firstClass == int(TaskStatus::New)) mask |= ActionBit(abCombineVideo);
    if (*firstClass == int(TaskStatus::Paused) || *firstClass == int(TaskStatus::Converting))
      mask |= ActionBit(abStopJob) | ActionBit(abPauseJob);
  }
  decision.PreviewMask = PreviewMaskIdle;
  decision.Preview = TPreviewStep::ShowIdle;
}

}  // namespace

TSelectionDecision DecideSelection(const std::vector<TSelectionRow>& rows, bool idle) {
  TSelectionDecision decision;
  decision.ListEmpty = rows.empty();
  // The base mask depends only on whether the list is empty, and it is replaced by SelectionMask
  // once any row is selected.
  decision.ActionMask = rows.empty() ? EmptyListMask : NonEmptyListMask;

  int selected = 0;
  int current = -1;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].Selected) continue;
    ++selected;
    current = int(i);
    // Any selected non-Plain row turns the subtitle option off.
    if (RowKind(rows[i]) != TaskKind::Plain) decision.SubtitleAllowed = false;
  }
  if (selected > 0) decision.ActionMask = SelectionMask;

  if (selected == 1) {
    decision.CurrentRow = current;
    DecideSingle(rows, current, idle, decision);
  } else {
    DecideWalk(rows, decision);
    // Set after the walk, overriding its ShowIdle step when nothing is selected.
    if (selected == 0) decision.Preview = TPreviewStep::ShowIdleStopped;
  }
  // 开始 converts every task that can start, whichever rows are selected.
  if (std::any_of(rows.begin(), rows.end(), IsStartable)) decision.ActionMask |= ActionBit(abStartJob);
  return decision;
}

uint32_t EffectiveActionMask(uint32_t mask, bool idle) {
  // While not idle, the remove-all action is masked out whatever the decision allowed.
  return idle ? mask : mask & ~ActionBit(abRemoveAllJobs);
}

int ChooseFormatIndex(const std::vector<std::string>& names, std::string_view lastUsed, int defaultIndex) {
  // An empty lastUsed never matches; then a valid default is used, then 0, and -1 only when there
  // are no names. Names a, b, c with lastUsed "b" give 1; with "x" and default 5 they give 0.
  if (!lastUsed.empty())
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == lastUsed) return int(i);
  if (defaultIndex >= 0 && size_t(defaultIndex) < names.size()) return defaultIndex;
  return names.empty() ? -1 : 0;
}

int ScrubValue(int x, int thumbHalf, int trackWidth, int minimum, int maximum) {
  // Worked example: x 52, thumbHalf 10, trackWidth 220, range 0 to 100. The span is 200, the
  // fraction (52 - 10 - 2) / 200 = 0.2, and the value 20. A track no wider than the thumb gives
  // the minimum.
  const int span = trackWidth - 2 * thumbHalf;
  double fraction = 0;
  if (span > 0) fraction = std::clamp(double(x - thumbHalf - 2) / span, 0.0, 1.0);
  return int(std::lround(minimum + (maximum - minimum) * fraction));
}

int64_t ScrubSeekPosition(int64_t duration, int value, int maximum) {
  if (maximum == 0) return 0;
  // Multiplies before dividing to keep whole-unit precision: duration 90000, value 25, maximum 100
  // gives 22500.
  return duration * value / maximum;
}

int TrackPositionOfTime(int64_t time, int64_t duration) {
  if (duration <= 0) return 0;
  // Percent of the duration, rounded: time 30 of 120 gives 25; a duration of 0 or less gives 0.
  return int(std::llround(double(time) * 100.0 / double(duration)));
}

// Progress is a fraction: 0.456 gives 46.
int TrackPositionOfProgress(float progress) { return int(std::lround(double(progress) * 100.0)); }

namespace {

// Start of the last UTF-8 character of a non-empty text.
size_t LastCharacterStart(std::string_view text) {
  // Steps back over UTF-8 continuation bytes (10xxxxxx) so that a cut never splits a character.
  size_t at = text.size() - 1;
  while (at > 0 && (uint8_t(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

}  // namespace

std::string ShortenPreviewCaption(std::string_view fileName, int width,
                                  const std::function<int(std::string_view)>& measure) {
  std::string text = std::string(PreviewFileCaptionPrefix) + std::string(fileName);
  // Returns the full caption when it fits. Otherwise characters are dropped from the end until the
  // text plus "..." fits or only the prefix remains, so the result may still be wider than width.
  if (measure(text) <= width) return text;
  // The prefix always stays: the caption says what the panel is.
  while (text.size() > PreviewFileCaptionPrefix.size() && measure(text + "...") > width)
    text.erase(LastCharacterStart(text));
  return text + "...";
}

std::string PreviewErrorText(std::string_view playerError, std::string_view scriptPath,
                             std::string_view originalSource) {
  std::string text(playerError);
  // Replaces only the first occurrence of scriptPath with originalSource; an empty path, or no
  // occurrence, returns the error unchanged.
  if (scriptPath.empty()) return text;
  const size_t at = text.find(scriptPath);
  if (at == std::string::npos) return text;
  text.replace(at, scriptPath.size(), originalSource);
  return text;
}

namespace {

std::string QueryValue(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : value) {
    const auto byte = uint8_t(c);
    // Keeps letters, digits and "-_.~", and percent-encodes every other byte as two upper-case hex
    // digits: a space becomes "%20", "/" becomes "%2F".
    if (std::isalnum(byte) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  // Only text is lowered, so prefix must already be lower case.
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(uint8_t(text[i])) != prefix[i]) return false;
  return true;
}

}  // namespace

std::optional<std::string> UsableServerBase(std::string_view base) {
  const bool http = StartsWithNoCase(base, "http://") || StartsWithNoCase(base, "https://");
  if (!http) return std::nullopt;
  // The scheme test guarantees "//" is found, so hostStart lies just past it; an empty host, or
  // one starting with '/', is refused.
  const size_t hostStart = base.find("//") + 2;
  if (hostStart >= base.size() || base[hostStart] == '/') return std::nullopt;
  // Any space or control byte anywhere in the base refuses it; bytes at or above 0x80 pass.
  for (const char c : base)
    if (uint8_t(c) <= ' ') return std::nullopt;
  std::string text(base);
  while (text.size() > hostStart && text.back() == '/') text.pop_back();
  return text;
}

std::string OnlineHelpUrl(std::string_view base, std::string_view productNumber) {
  // Only the product number is percent-encoded; base is joined as given, so it should carry no
  // trailing slash, as UsableServerBase returns it.
  return std::string(base) + "/go/?id=" + QueryValue(productNumber) +
         "&op=help&ver=" + std::string(HelpVersion) + "&refer=client";
}

std::string MiniHelpUrl(std::string_view base, std::string_view productNumber) {
  return std::string(base) + "/help/mini/?id=" + QueryValue(productNumber) +
         "&ver=" + std::string(HelpVersion);
}

std::string HomePageUrl(std::string_view base) { return std::string(base) + "/"; }

}  // namespace vidora
