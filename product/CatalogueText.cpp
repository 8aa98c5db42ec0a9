/*
 * Compiles the readable catalogue source into a TOutputFormatList in two passes: ReadSections
 * splits the text into lines and groups each "name = value" field under the section header above
 * it, keeping line numbers, then Compile walks the sections in source order. Formats find their
 * class and "@name" lists only among sections compiled before them, so classes and [lists] must
 * come first. Each problem is recorded in the result; most skip only the section or field they
 * occur in, so the list keeps every row that did compile.
 */
#include "CatalogueText.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <set>

#include "OutputFormatList.h"
#include "ResourcePaths.h"

namespace vidora {
namespace {

// A field value with the line it came from, so later errors can name that line.
struct TField {
  std::string Value;
  int Line = 0;
};

// Fields stay in a vector rather than a map, so repeated names survive until FieldMap reports them
// and [codecs] pairs keep source order.
struct TSection {
  std::string Kind;  // "", "codecs", "lists", "class", "format"
  std::string Key;
  int Line = 0;
  std::vector<std::pair<std::string, TField>> Fields;  // in source order
};

// Maps each choice-list field name to its list slot; CompileFormat copies each one present into
// row.Lists at that slot.
constexpr std::pair<const char*, TChoiceList> kListFields[] = {
    {"video codec choices", clVideoCodecs},     {"frame rate choices", clFrameRates},
    {"frame size choices", clFrameSizes},       {"video bit rate choices", clVideoBitRates},
    {"audio codec choices", clAudioCodecs},     {"sample rate choices", clSampleRates},
    {"channel choices", clChannels},            {"audio bit rate choices", clAudioBitRates},
};

// The other names a format section may set; FieldMap reports any name outside these and the list
// fields.
const std::set<std::string> kValueFields = {
    "name",          "class",          "default",     "extension",   "video codec",
    "audio codec",   "frame rate",     "frame size",  "video bit rate", "audio bit rate",
    "sample rate",   "channels",       "volume",      "aspect",      "norm"};

// Strips spaces, tabs and carriage returns at both ends, so CRLF line endings parse like LF; an
// all-blank line becomes empty.
std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Accepts only a nonempty run of a-z, 0-9 and '-': "mp4-hd" passes, "MP4", "mp4_hd" and any
// non-ASCII byte fail.
bool IsKey(std::string_view key) {
  if (key.empty()) return false;
  for (char c : key)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

class TCompiler {
 public:
  explicit TCompiler(TOutputFormatList& list) : list_(list) {}

  // Clears the list first, so each run starts empty; the default count is checked only after every
  // section, since any format may set it.
  TCatalogueTextResult Run(std::string_view text) {
    list_.Clear();
    ReadSections(text);
    for (const TSection& section : sections_) Compile(section);
    if (defaults_ > 1) Error(0, "more than one format is marked default");
    return result_;
  }

 private:
  // Any error marks the whole result failed; a line of 0, as for the default check, gives the text
  // without the "line N: " prefix.
  void Error(int line, const std::string& text) {
    result_.Ok = false;
    result_.Errors.push_back(line > 0 ? "line " + std::to_string(line) + ": " + text : text);
  }

  void ReadSections(std::string_view text) {
    // An unnamed first section collects settings that come before any header; its empty Kind sends
    // it to CompileTop.
    sections_.push_back({});
    int lineNumber = 0;
    size_t start = 0;
    // Runs while start <= size so a last line without '\n' is read: "a\nb" gives "a" (end 1) then
    // "b" (end 3). A text ending in '\n' adds one empty line, which ReadLine ignores.
    while (start <= text.size()) {
      const size_t end = std::min(text.find('\n', start), text.size());
      ReadLine(Trim(text.substr(start, end - start)), ++lineNumber);
      start = end + 1;
    }
  }

  // Lines arrive trimmed, so '#' starts a comment only as the first non-blank character; "a = b #
  // c" keeps "b # c" as the value.
  void ReadLine(std::string_view line, int number) {
    if (line.empty() || line.front() == '#') return;
    if (line.front() == '[') {
      if (line.back() != ']') return Error(number, "a section line ends with \"]\"");
      // For "[format mp4]", Kind is the text before the first space ("format") and Key the trimmed
      // rest ("mp4"); "[codecs]" gives an empty Key.
      const std::string_view inner = Trim(line.substr(1, line.size() - 2));
      const size_t space = inner.find(' ');
      TSection section;
      section.Kind = std::string(inner.substr(0, space));
      section.Key = space == std::string_view::npos ? "" : std::string(Trim(inner.substr(space)));
      section.Line = number;
      sections_.push_back(std::move(section));
      return;
    }
    // Only the first '=' splits, so a value may contain '='; back() always exists because of the
    // unnamed first section.
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return Error(number, "expected \"name = value\"");
    sections_.back().Fields.push_back(
        {std::string(Trim(line.substr(0, equals))), {std::string(Trim(line.substr(equals + 1))), number}});
  }

  // Codecs and lists skip the key checks and may repeat; a later [lists] name overwrites an
  // earlier one.
  void Compile(const TSection& section) {
    if (section.Kind.empty()) return CompileTop(section);
    if (section.Kind == "codecs") {
      for (const auto& [display, codec] : section.Fields) list_.AddCodecPair(display, codec.Value);
      return;
    }
    if (section.Kind == "lists") {
      for (const auto& [name, value] : section.Fields) namedLists_[name] = value.Value;
      return;
    }
    if (section.Kind != "class" && section.Kind != "format")
      return Error(section.Line, "unknown section \"" + section.Kind + "\"");
    if (!IsKey(section.Key))
      return Error(section.Line, "the key \"" + section.Key + "\" is not lower-case ASCII");
    // The kind is part of the stored text, so "class mp4" and "format mp4" may both exist.
    if (!keys_.insert(section.Kind + " " + section.Key).second)
      return Error(section.Line, "the key \"" + section.Key + "\" is used twice");
    if (section.Kind == "class")
      CompileClass(section);
    else
      CompileFormat(section);
  }

  // A repeated series or tag setting is applied again, so the last one wins.
  void CompileTop(const TSection& section) {
    for (const auto& [name, field] : section.Fields) {
      if (name == "series")
        list_.SetSeriesName(field.Value);
      else if (name == "tag")
        list_.SetCatalogueTag(field.Value);
      else
        Error(field.Line, "unknown setting \"" + name + "\"");
    }
  }

  // The section's fields by name; `format` tells which names are known.
  std::map<std::string, TField> FieldMap(const TSection& section, bool format) {
    // Unknown and repeated names are reported without ending the section; emplace keeps the first
    // value of a repeated name.
    std::map<std::string, TField> fields;
    for (const auto& [name, field] : section.Fields) {
      const bool listField = std::any_of(std::begin(kListFields), std::end(kListFields),
                                         [&](const auto& l) { return name == l.first; });
      const bool known = format ? kValueFields.count(name) > 0 || listField
                                : name == "name" || name == "id";
      if (!known) Error(field.Line, "unknown field \"" + name + "\"");
      if (!fields.emplace(name, field).second) Error(field.Line, "\"" + name + "\" is set twice");
    }
    return fields;
  }

  // Stores a text in a fixed field, refusing texts that do not fit.
  template <size_t N>
  void SetText(char (&target)[N], const TField& field, const char* what) {
    // N counts the terminating byte, so a char[16] holds at most 15 bytes of text; a longer text
    // is reported and SetFieldText still runs.
    if (field.Value.size() >= N)
      Error(field.Line, std::string(what) + " is longer than " + std::to_string(N - 1) + " bytes");
    SetFieldText(target, field.Value);
  }

  template <typename Number>
  std::optional<Number> Parse(const TField& field) {
    Number value{};
    const char* end = field.Value.data() + field.Value.size();
    const auto [stop, error] = std::from_chars(field.Value.data(), end, value);
    if (error != std::errc() || stop != end) {
      Error(field.Line, "\"" + field.Value + "\" is not a number");
      return std::nullopt;
    }
    return value;
  }

  void CompileClass(const TSection& section) {
    std::map<std::string, TField> fields = FieldMap(section, false);
    TFormatRow row;
    row.Record.Kind = 0;
    if (!fields.count("name") || !fields.count("id"))
      return Error(section.Line, "a class needs a name and an id");
    SetText(row.Record.Name, fields["name"], "the name");
    const std::optional<int32_t> id = Parse<int32_t>(fields["id"]);
    // An unparsable id is reported twice, once by Parse and once here; either way the class is not
    // added.
    if (!id || *id < 0) return Error(fields["id"].Line, "a class id is 0 or more");
    if (!classIds_.emplace(section.Key, *id).second || usedIds_.count(*id))
      return Error(section.Line, "the class id " + std::to_string(*id) + " is used twice");
    usedIds_.insert(*id);
    row.Record.ClassId = *id;
    SetFieldText(row.Record.IconPath, ClassIconPath(section.Key));
    list_.AppendRow(std::move(row));
  }

  // The class must be a [class] section above, since classIds_ holds only classes already
  // compiled.
  void CompileFormat(const TSection& section) {
    std::map<std::string, TField> fields = FieldMap(section, true);
    for (const char* needed : {"name", "class", "extension"})
      if (!fields.count(needed))
        return Error(section.Line, std::string("a format needs \"") + needed + "\"");
    const auto classId = classIds_.find(fields["class"].Value);
    if (classId == classIds_.end())
      return Error(fields["class"].Line, "no class \"" + fields["class"].Value + "\" above");

    TFormatRow row;
    // Starting from the neutral record leaves every value the section does not set at its
    // automatic value.
    row.Record = NeutralFormatRecord();
    row.Record.ClassId = classId->second;
    SetText(row.Record.Name, fields["name"], "the name");
    SetFieldText(row.Record.IconPath, FormatIconPath(section.Key));
    SetParameters(row.Record.Parameters, fields);
    if (fields.count("default")) {
      // Only "yes" marks the row default; other text than "no" is reported and treated as no.
      const bool flagged = fields["default"].Value == "yes";
      if (!flagged && fields["default"].Value != "no")
        Error(fields["default"].Line, "default is \"yes\" or \"no\"");
      row.Record.DefaultFlag = flagged ? 1 : 0;
      defaults_ += flagged;
    }
    for (const auto& [name, list] : kListFields)
      if (fields.count(name)) row.Lists[list] = ListText(fields[name]);
    list_.AppendRow(std::move(row));
  }

  // Sets only values the section gives; a number that fails to parse is reported by Parse and
  // keeps the neutral value.
  void SetParameters(TFormatParameters& p, std::map<std::string, TField>& fields) {
    SetText(p.FormatKey, fields["extension"], "the extension");
    if (fields.count("video codec")) SetText(p.VideoCodec, fields["video codec"], "the codec");
    if (fields.count("audio codec")) SetText(p.AudioCodec, fields["audio codec"], "the codec");
    if (fields.count("aspect")) SetText(p.Aspect, fields["aspect"], "the aspect");
    if (auto v = Value<double>(fields, "frame rate")) p.FrameRate = *v;
    if (auto v = Value<int32_t>(fields, "video bit rate")) p.VideoBitRate = *v;
    if (auto v = Value<float>(fields, "audio bit rate")) p.AudioBitRate = *v;
    if (auto v = Value<int32_t>(fields, "sample rate")) p.SampleRate = *v;
    if (auto v = Value<int32_t>(fields, "channels")) p.Channels = *v;
    if (auto v = Value<int32_t>(fields, "volume")) p.Volume = *v;
    if (auto v = Value<int32_t>(fields, "norm")) p.VideoNorm = *v;
    if (fields.count("frame size")) {
      const TField& size = fields["frame size"];
      // Splits at the first '*': "1280*720" gives 1280 and 720; without '*' the height is empty
      // and fails, and the size changes only when both parse.
      const size_t star = size.Value.find('*');
      const TField width{size.Value.substr(0, star), size.Line};
      const TField height{star == std::string::npos ? "" : size.Value.substr(star + 1), size.Line};
      const auto w = Parse<int32_t>(width);
      const auto h = Parse<int32_t>(height);
      if (w && h) {
        p.Width = *w;
        p.Height = *h;
      }
    }
  }

  // A number field's value; nothing when it is unset or not a number.
  template <typename Number>
  std::optional<Number> Value(std::map<std::string, TField>& fields, const char* name) {
    // Checks presence first, so a missing name is neither inserted nor reported as not a number.
    if (!fields.count(name)) return std::nullopt;
    return Parse<Number>(fields[name]);
  }

  std::string ListText(const TField& field) {
    // A value starting with '@' names a [lists] entry from an earlier section ("@web" looks up
    // "web"); an unknown name is reported and gives an empty list. Other values, empty included,
    // are used as they are.
    if (field.Value.empty() || field.Value.front() != '@') return field.Value;
    const auto named = namedLists_.find(field.Value.substr(1));
    if (named != namedLists_.end()) return named->second;
    Error(field.Line, "no list \"" + field.Value.substr(1) + "\" in [lists] above");
    return {};
  }

  TOutputFormatList& list_;
  TCatalogueTextResult result_;
  std::vector<TSection> sections_;
  std::map<std::string, std::string> namedLists_;
  // Class key to id, filled as classes compile and read by later formats.
  std::map<std::string, int32_t> classIds_;
  // Ids taken so far, so two class keys cannot share one.
  std::set<int32_t> usedIds_;
  // Kind plus key of every class and format seen, for the duplicate check.
  std::set<std::string> keys_;
  // Formats marked default = yes, checked once at the end of Run.
  int defaults_ = 0;
};

}  // namespace

// A fresh compiler per call, so no state carries over between compilations.
TCatalogueTextResult CompileCatalogueText(std::string_view text, TOutputFormatList& list) {
  return TCompiler(list).Run(text);
}

}  // namespace vidora
