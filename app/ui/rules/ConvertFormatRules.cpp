/*
 * Keeps the state behind the conversion settings panel as plain lists: class and format items
 * filled from the catalogue, and eight choice lists, each holding entries and a selected position.
 * Selection cascades downward. Initialise fills the classes and selects the first. SelectClass
 * refills the formats and selects the first. SelectFormat replaces every choice list with the
 * format's split list texts, and ShowBlock then points each list at the entry matching the
 * format's parameter block. WriteChoices runs the other way, parsing the selected entries back
 * into a block. Until Initialise runs, the lists hold the kInitialItems entries and codec names
 * pass through unchanged.
 */
#include "ConvertFormatRules.h"

#include <charconv>
#include <optional>

namespace vidora {
namespace {

// Indexed by TChoiceList value, so the rows must stay in the enum's order; the constructor copies
// them into the model, and InitialChoiceItems hands out a reference to one row.
const std::array<std::vector<std::string>, ChoiceListCount> kInitialItems = {{
    // clVideoCodecs
    {"自动", "DivX", "XviD", "X264"},
    // clFrameRates
    {"自动", "10", "15", "25", "30"},
    // clFrameSizes
    {"自动 - 原始", "128x96 - sqcif", "176x144 - qcif", "352x288 - cif", "704x576 - 4cif",
     "160x120 - qqvga", "320x240 - qvga", "640x480 - vga", "800x600 - svga", "1024x768 - xga",
     "1600x1200 - uxga", "2048x1536 - qxga", "1280x1024 - sxga", "2560x2048 - qsxga",
     "5120x4096 - hsxga", "852x480 - wvga", "1366x768 - wxga", "1600x1024 - wsxga",
     "1920x1200 - wuxga", "2560x1600 - woxga", "3200x2048 - wqsxga", "3840x2400 - wquxga",
     "6400x4096 - whsxga", "7680x4800 - whuxga", "320x200 - cga", "640x350 - ega",
     "852x480 - hd480", "1280x720 - hd720", "1920x1080 - hd1080"},
    // clVideoBitRates
    {"自动", "256", "384", "512", "768", "800", "900", "1200", "1500", "2000", "2500"},
    // clAudioCodecs
    {"自动", "AAC", "AC3", "FLAC", "MP3"},
    // clSampleRates
    {"自动", "8000", "11025", "16000", "22050", "32000", "44100", "48000"},
    // clChannels
    {"自动", "单声道", "立体声"},
    // clAudioBitRates
    {"自动", "32", "40", "48", "56", "64", "80", "96", "112", "128", "160", "192", "224", "256",
     "448"},
}};

// Only space and tab count as blanks, so Trimmed leaves line breaks and any other whitespace in
// place.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

// Folds only ASCII capitals; the bytes of multi-byte UTF-8 characters compare exactly.
char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// A plain scan over every start position. An empty part matches at position 0, so it is found in
// any text, even an empty one; a search for an empty tag therefore selects the first entry.
bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
  if (part.size() > text.size()) return false;
  for (size_t start = 0; start + part.size() <= text.size(); ++start) {
    size_t i = 0;
    while (i < part.size() && FoldAscii(text[start + i]) == FoldAscii(part[i])) ++i;
    if (i == part.size()) return true;
  }
  return false;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The whole text (blanks around it allowed) as a number; nothing otherwise.
std::optional<double> ParseDecimal(std::string_view text) {
  text = Trimmed(text);
  double value = 0;
  // from_chars accepts no leading blanks or '+', hence the trimming first. The end check refuses
  // anything after the number, so "25fps" gives nothing, and so do the non-numeric first entries
  // of the initial lists.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return {};
  return value;
}

std::optional<int32_t> ParseInteger(std::string_view text) {
  text = Trimmed(text);
  int32_t value = 0;
  // A value outside int32_t reports result_out_of_range and gives nothing, as does "12.5", which
  // stops at the point.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return {};
  return value;
}

// Position of the first entry the test accepts; `otherwise` when none does.
template <typename Test>
int FirstMatch(const TChoiceItems& list, Test test, int otherwise) {
  // Scans in order, so among duplicate matches the earliest position wins.
  for (size_t i = 0; i < list.Items.size(); ++i)
    if (test(list.Items[i])) return int(i);
  return otherwise;
}

// The first entry equal to the text (letter case ignored), else the first
// entry (-1 for an empty list).
int PositionOfText(const TChoiceItems& list, std::string_view text) {
  // Falling back to 0 means a value that no entry shows leaves the first entry selected rather
  // than none.
  return FirstMatch(
      list, [&](const std::string& entry) { return EqualsIgnoringCase(entry, text); },
      list.Items.empty() ? -1 : 0);
}

}  // namespace

// Worked example: the text ` a, "b,c"`, then a line break, then `,d` gives three entries: a, "b,c"
// with its quotes, and d. The empty stretch between the line break and the comma is dropped.
// Blanks after an entry's text are kept, so "a , b" yields "a " and "b".
std::vector<std::string> SplitChoiceList(std::string_view text) {
  std::vector<std::string> entries;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (IsBlank(text[at]) || IsLineBreak(text[at]))) ++at;
    std::string entry;
    while (at < text.size() && text[at] != ',' && !IsLineBreak(text[at])) {
      const char c = text[at++];
      entry += c;
      if (c != '"' && c != '\'') continue;
      // A quoted stretch runs to its closing quote (or the end of the text).
      while (at < text.size() && text[at] != c) entry += text[at++];
      if (at < text.size()) entry += text[at++];
    }
    // Skips the comma or line break that ended the entry; a CR LF pair therefore yields an empty
    // entry between them, which the next line drops.
    if (at < text.size()) ++at;  // the separator
    if (!entry.empty()) entries.push_back(std::move(entry));
  }
  return entries;
}

// to_chars without a format gives the shortest round-trip form; on failure the result is an empty
// string.
std::string ShortestDecimal(double value) {
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc() ? std::string(text, end) : std::string();
}

const std::vector<std::string>& InitialChoiceItems(TChoiceList list) { return kInitialItems[list]; }

// Each list starts on its first entry, whereas ShowSelectedFormat selects -1 for an empty list.
TConvertFormatModel::TConvertFormatModel() {
  for (size_t i = 0; i < ChoiceListCount; ++i) {
    lists_[i].Items = kInitialItems[i];
    lists_[i].Selected = 0;
  }
}

// The formats are cleared before the classes are refilled, so no format row from an earlier
// catalogue survives. SelectClass(0) then cascades to SelectFormat(0); with no class, the choice
// lists keep whatever they held.
void TConvertFormatModel::Initialise(TOutputFormatList& catalogue, int classIconCount,
                                     int formatIconCount) {
  catalogue_ = &catalogue;
  classIconCount_ = classIconCount;
  formatIconCount_ = formatIconCount;
  formats_.Clear();
  catalogue.FillClassItems(classes_, classIconCount);
  if (!classes_.Items.empty()) SelectClass(0);
}

void TConvertFormatModel::SelectClass(int index) {
  // An out-of-range index gives -1; SelectedRow then yields null, so the formats are cleared and
  // every choice list is emptied.
  classes_.Selected = index >= 0 && size_t(index) < classes_.Items.size() ? index : -1;
  const TFormatRow* classRow = classes_.SelectedRow();
  if (catalogue_ && classRow)
    catalogue_->FillFormatItems(classRow->Record.ClassId, formats_, formatIconCount_);
  else
    formats_.Clear();
  if (formats_.Items.empty()) {
    ClearLists();
    return;
  }
  // Selecting the first format replaces and shows all eight lists, so earlier picks in them are
  // lost.
  SelectFormat(0);
}

void TConvertFormatModel::SelectFormat(int index) {
  // ShowSelectedFormat returns at once when no format is selected, which is what leaves the lists
  // untouched for an out-of-range index.
  formats_.Selected = index >= 0 && size_t(index) < formats_.Items.size() ? index : -1;
  ShowSelectedFormat();
}

void TConvertFormatModel::SelectChoice(TChoiceList list, int index) {
  TChoiceItems& items = lists_[list];
  items.Selected = index >= 0 && size_t(index) < items.Items.size() ? index : -1;
}

void TConvertFormatModel::ShowSelectedFormat() {
  const TFormatRow* format = SelectedFormat();
  if (!format) return;
  for (size_t i = 0; i < ChoiceListCount; ++i) {
    // A list text of one byte is "no list" in the catalogue file.
    const std::string& text = format->Lists[i];
    // A text of length 0 or 1 gives an empty list, whose selection is -1; longer text goes through
    // SplitChoiceList.
    lists_[i].Items = text.size() > 1 ? SplitChoiceList(text) : std::vector<std::string>{};
    lists_[i].Selected = lists_[i].Items.empty() ? -1 : 0;
  }
  // Must come after the lists are replaced, since ShowBlock searches the new entries for each
  // value.
  ShowBlock(format->Record.Parameters);
}

void TConvertFormatModel::ClearLists() {
  for (TChoiceItems& list : lists_) list = TChoiceItems{};
}

// When no entry matches, every list except channels and audio bit rate falls back to its first
// entry (or -1 when empty); those two keep their current selection instead.
void TConvertFormatModel::ShowBlock(const TFormatParameters& block) {
  const std::string videoCodec = FieldText(block.VideoCodec);
  const double frameRate = block.FrameRate;
  const int32_t width = block.Width;
  const int32_t height = block.Height;
  const int32_t videoBitRate = block.VideoBitRate;
  const int32_t sampleRate = block.SampleRate;
  const int32_t channels = block.Channels;
  const float audioBitRate = block.AudioBitRate;

  TChoiceItems& codecs = lists_[clVideoCodecs];
  // With a catalogue, the stored codec name is turned into its display name before the search;
  // without one, the raw field text is compared.
  codecs.Selected = PositionOfText(
      codecs, catalogue_ ? catalogue_->CodecDisplayName(videoCodec) : videoCodec);
  // The frame rate is matched as its shortest decimal text: 25.0 searches for "25", 29.97 for
  // "29.97".
  lists_[clFrameRates].Selected = PositionOfText(lists_[clFrameRates], ShortestDecimal(frameRate));

  TChoiceItems& sizes = lists_[clFrameSizes];
  // For a 640 by 480 block the text is "640*480", found anywhere within an entry, so the first
  // entry holding it is selected whatever label follows.
  const std::string size = std::to_string(width) + "*" + std::to_string(height);
  sizes.Selected = FirstMatch(
      sizes, [&](const std::string& entry) { return ContainsIgnoringCase(entry, size); },
      sizes.Items.empty() ? -1 : 0);

  lists_[clVideoBitRates].Selected =
      PositionOfText(lists_[clVideoBitRates], std::to_string(videoBitRate));
  lists_[clAudioCodecs].Selected =
      PositionOfText(lists_[clAudioCodecs], FieldText(block.AudioCodec));
  lists_[clSampleRates].Selected =
      PositionOfText(lists_[clSampleRates], std::to_string(sampleRate));

  // Channels and audio bit rate keep their selection when nothing matches.
  TChoiceItems& channelList = lists_[clChannels];
  // A positive count is matched as an entry prefix: 2 picks the first entry starting with "2".
  if (channels > 0) {
    const std::string count = std::to_string(channels);
    channelList.Selected = FirstMatch(
        channelList, [&](const std::string& entry) { return entry.starts_with(count); },
        channelList.Selected);
  } else {
    // Without a catalogue the tag is empty, and an empty tag matches the first entry.
    const std::string tag = catalogue_ ? catalogue_->CatalogueTag() : std::string();
    channelList.Selected = FirstMatch(
        channelList, [&](const std::string& entry) { return ContainsIgnoringCase(entry, tag); },
        channelList.Selected);
  }
  TChoiceItems& audioRates = lists_[clAudioBitRates];
  audioRates.Selected = FirstMatch(
      audioRates,
      [&](const std::string& entry) {
        // Entries are parsed and compared as float: an entry "128" matches a block value of
        // 128.0f, while an entry that does not parse never matches.
        const std::optional<double> value = ParseDecimal(entry);
        return value && float(*value) == audioBitRate;
      },
      audioRates.Selected);
}

void TConvertFormatModel::WriteVideoChoices(TFormatParameters& block) const {
  const std::string* codec = lists_[clVideoCodecs].SelectedText();
  // No codec selected writes AutoCodecText; otherwise the displayed name is turned back through
  // the catalogue when there is one.
  SetFieldText(block.VideoCodec,
               !codec ? std::string(AutoCodecText)
                      : (catalogue_ ? catalogue_->CodecName(*codec) : *codec));

  const std::string* rate = lists_[clFrameRates].SelectedText();
  // A missing or non-numeric frame rate entry writes 0.
  block.FrameRate = rate ? ParseDecimal(*rate).value_or(0.0) : 0.0;

  const std::string* size = lists_[clFrameSizes].SelectedText();
  if (!size) {
    block.Width = 0;
    block.Height = 0;
  } else if (const size_t star = size->find('*'); star != std::string::npos) {
    block.Width = ParseInteger(std::string_view(*size).substr(0, star)).value_or(0);
    block.Height = ParseInteger(std::string_view(*size).substr(star + 1)).value_or(0);
  }

  const std::string* videoRate = lists_[clVideoBitRates].SelectedText();
  // No entry, or a non-numeric one, writes -1.
  block.VideoBitRate = videoRate ? ParseInteger(*videoRate).value_or(-1) : -1;
}

void TConvertFormatModel::WriteAudioChoices(TFormatParameters& block) const {
  const std::string* codec = lists_[clAudioCodecs].SelectedText();
  // Unlike the video codec, the selected text is written as it stands, with no catalogue lookup.
  SetFieldText(block.AudioCodec, codec ? *codec : std::string(AutoCodecText));

  const std::string* sampleRate = lists_[clSampleRates].SelectedText();
  block.SampleRate = sampleRate ? ParseInteger(*sampleRate).value_or(-1) : -1;

  // The entry's position is the channel count the option builder uses.
  const TChoiceItems& channels = lists_[clChannels];
  block.Channels = channels.SelectedText() ? channels.Selected : -1;

  const std::string* audioRate = lists_[clAudioBitRates].SelectedText();
  // -1 marks no selection or a non-numeric entry, as for the sample rate.
  block.AudioBitRate = audioRate ? float(ParseDecimal(*audioRate).value_or(-1.0)) : -1.0f;
}

void TConvertFormatModel::WriteChoices(TFormatParameters& block) const {
  // The two halves write separate fields, so their order does not change the result.
  WriteVideoChoices(block);
  WriteAudioChoices(block);
}

void TConvertFormatModel::SelectTaskFormat(int32_t classId, std::string_view formatName) {
  if (!catalogue_) return;
  // Rows are never removed, so comparing row pointers before and after shows whether the catalogue
  // moved the format selection; if it did not, the lists and the user's picks are kept.
  const TFormatRow* before = SelectedFormat();
  catalogue_->SelectTaskFormat(classes_, formats_, formatName, classId, formatIconCount_);
  if (SelectedFormat() == before) return;
  // A new format row refills and shows the lists; losing the selection empties them.
  if (SelectedFormat())
    ShowSelectedFormat();
  else
    ClearLists();
}

}  // namespace vidora
