/*
 * Keeps the output-format catalogue in memory and moves it between the scrambled catalogue file,
 * the rows, and the combo items a GUI shows. Load or LoadFile unscrambles the file and passes the
 * bytes to LoadContent, which rebuilds the rows and picks the default format. Save runs the
 * reverse path through Content and ScrambleBytes. The fill and select operations read the rows and
 * record where the default format lands in the items. Rows sit behind unique_ptr, so the
 * TFormatRow pointers held in items, in default_ and by callers stay valid while rows are
 * appended.
 */
#include "OutputFormatList.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>

#include "AtomicFile.h"
#include "FileScrambler.h"
#include "ResPackage.h"

namespace vidora {
namespace {

namespace fs = std::filesystem;

// The first save keeps the catalogue as it was: a hard link (or a copy where
// links are not possible) named bak_CFList.dat, so that CFList.dat itself
// stays in place until the new file replaces it.
void KeepFirstBackup(const std::string& current, const std::string& backup) {
  std::error_code error;
  // An existing backup is never overwritten, so only the first save's predecessor is kept; with no
  // catalogue yet there is nothing to keep.
  if (fs::exists(backup, error) || !fs::exists(current, error)) return;
  if (link(current.c_str(), backup.c_str()) == 0) return;
  fs::copy_file(current, backup, fs::copy_options::skip_existing, error);
}

// Steps back over UTF-8 continuation bytes so no character is split: with maxBytes 64 and a
// three-byte character at bytes 63 to 65, byte 64 is a continuation byte and the result has 63
// bytes.
std::string_view CutText(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  size_t length = maxBytes;
  while (length > 0 && (uint8_t(text[length]) & 0xC0) == 0x80) --length;
  return text.substr(0, length);
}

// An index past the host's image list gives no image: with iconCount 5, index 5 gives -1 and index
// 4 gives 4.
int ImageFor(int32_t iconIndex, int iconCount) { return iconIndex < iconCount ? iconIndex : -1; }

}  // namespace

TOutputFormatList::TOutputFormatList(std::string profilesFolder)
    : folder_(std::move(profilesFolder)) {}

TOutputFormatList::~TOutputFormatList() = default;

std::string TOutputFormatList::CataloguePath() const {
  return folder_ + "/" + CatalogueFileName;
}

TCatalogueLoadResult TOutputFormatList::Load() {
  const std::string path = CataloguePath();
  std::error_code error;
  if (!fs::exists(path, error)) return {};
  const std::string copy = folder_ + "/" + CatalogueCopyFileName;
  // A failed copy does not stop the load; its error is reported as the first problem, ahead of any
  // problems from reading.
  fs::copy_file(path, copy, fs::copy_options::overwrite_existing, error);
  TCatalogueLoadResult result = LoadFile(path);
  if (error) result.Problems.insert(result.Problems.begin(), "cannot copy the catalogue to " + copy);
  return result;
}

TCatalogueLoadResult TOutputFormatList::LoadFile(const std::string& path) {
  TCatalogueLoadResult result;
  std::error_code error;
  if (!fs::exists(path, error)) return result;
  std::optional<std::vector<uint8_t>> raw = ReadWholeFile(path);
  // A file that cannot be read or unscrambled leaves the rows untouched, because LoadContent,
  // which clears them, is never reached.
  if (!raw || !UnscrambleBytes(*raw)) {
    result.Status = TCatalogueStatus::Unreadable;
    result.Problems.push_back("cannot read " + path);
    return result;
  }
  TCatalogueReadReport report = LoadContent(*raw);
  result.Status = report.Complete ? TCatalogueStatus::Loaded : TCatalogueStatus::Damaged;
  // Each problem is prefixed with the path so that the caller can tell which file it belongs to.
  for (std::string& problem : report.Problems) result.Problems.push_back(path + ": " + problem);
  return result;
}

bool TOutputFormatList::Save() {
  std::error_code error;
  fs::create_directories(folder_, error);
  if (error || !fs::is_directory(folder_, error)) return false;

  // The temporary file is written before the backup is taken, so a failed scramble or write leaves
  // both CFList.dat and any backup as they were.
  std::vector<uint8_t> bytes = Content();
  if (!ScrambleBytes(bytes)) return false;
  const std::string path = CataloguePath();
  const std::optional<std::string> temporary =
      WriteTemporaryFile(folder_, CatalogueFileName, bytes, ExistingFileMode(path));
  if (!temporary) return false;
  // The backup has to be made before the rename, while the path still names the old catalogue.
  KeepFirstBackup(path, folder_ + "/" + CatalogueBackupFileName);
  return ReplaceWithTemporary(*temporary, path);
}

TCatalogueReadReport TOutputFormatList::LoadContent(std::span<const uint8_t> content) {
  // Clearing first means a partly read file yields only the rows that were read, never a mix with
  // the previous catalogue.
  Clear();
  TCatalogueData data;
  TCatalogueReadReport report = ReadCatalogue(content, data);
  seriesName_ = std::move(data.SeriesName);
  tag_ = std::move(data.Tag);
  for (TFormatRow& row : data.Rows) rows_.push_back(std::make_unique<TFormatRow>(std::move(row)));
  pairs_ = std::move(data.CodecPairs);
  // Must run after every row is in place, because the default depends on the file order of all
  // format rows.
  ChooseDefaultOnLoad();
  return report;
}

std::vector<uint8_t> TOutputFormatList::Content() const {
  TCatalogueData data;
  data.SeriesName = seriesName_;
  data.Tag = tag_;
  data.Rows.reserve(rows_.size());
  for (const auto& row : rows_) data.Rows.push_back(*row);
  data.CodecPairs = pairs_;
  return WriteCatalogue(data);
}

// The first format row is the default until a later row carries the default
// flag; every later flagged row replaces the default (the last one wins).
void TOutputFormatList::ChooseDefaultOnLoad() {
  // Example: rows class A, X (flag 0), Y (flag 1), Z (flag 1) give default Z. X is the first
  // default and has its flag set to 1 on the way.
  default_ = nullptr;
  for (const auto& row : rows_) {
    if (row->IsClass()) continue;
    if (!default_) {
      default_ = row.get();
      row->Record.DefaultFlag = 1;
    } else if (row->Record.DefaultFlag == 1) {
      default_ = row.get();
    }
  }
}

void TOutputFormatList::SetSeriesName(std::string_view name) {
  seriesName_ = CutText(name, SeriesNameSize);
}

void TOutputFormatList::SetCatalogueTag(std::string_view tag) {
  tag_ = CutText(tag, CatalogueTagSize);
}

TFormatRow* TOutputFormatList::FindRow(std::string_view name) const {
  for (const auto& row : rows_)
    if (EqualsIgnoringCase(row->Name(), name)) return row.get();
  return nullptr;
}

TFormatRow* TOutputFormatList::FindClass(int32_t classId) const {
  for (const auto& row : rows_)
    if (row->IsClass() && row->Record.ClassId == classId) return row.get();
  return nullptr;
}

std::unordered_map<int32_t, const TFormatRow*> TOutputFormatList::ClassRowsById() const {
  std::unordered_map<int32_t, const TFormatRow*> classes;
  for (const auto& row : rows_)
    if (row->IsClass()) classes.try_emplace(row->Record.ClassId, row.get());
  return classes;
}

bool TOutputFormatList::HasClassId(int32_t classId) const {
  // Format rows count as well, so AddClass never reuses an id that a format row already carries.
  return std::any_of(rows_.begin(), rows_.end(),
                     [classId](const auto& row) { return row->Record.ClassId == classId; });
}

void TOutputFormatList::FillClassItems(TComboItems& items, int iconCount) {
  items.Clear();
  rememberedClass_ = -1;
  for (const auto& row : rows_) {
    if (!row->IsClass()) continue;
    // Matched by class id, so when class rows share an id, the last of them gives the remembered
    // position.
    if (default_ && default_->Record.ClassId == row->Record.ClassId)
      rememberedClass_ = int(items.Items.size());
    items.Items.push_back({row->Name(), ImageFor(row->Record.Kind, iconCount), row.get()});
  }
}

void TOutputFormatList::FillFormatItems(int32_t classId, TComboItems& items, int iconCount) {
  items.Clear();
  rememberedFormat_ = -1;
  for (const auto& row : rows_) {
    if (row->IsClass() || row->Record.ClassId != classId) continue;
    // The default is matched by exact name rather than by pointer, so a row with the same name in
    // this class is also remembered.
    if (default_ && default_->Name() == row->Name()) rememberedFormat_ = int(items.Items.size());
    items.Items.push_back({row->Name(), ImageFor(row->Record.IconIndex, iconCount), row.get()});
  }
}

void TOutputFormatList::SelectTaskFormat(TComboItems& classes, TComboItems& formats,
                                         std::string_view formatName, int32_t classId,
                                         int formatIconCount) {
  for (size_t i = 0; i < classes.Items.size(); ++i) {
    const TFormatRow* row = classes.Items[i].Row;
    if (!row || row->Record.ClassId != classId) continue;
    // Refilling only when the selection moves keeps a format the user already picked in the
    // current class.
    if (classes.Selected != int(i)) {
      FillFormatItems(classId, formats, formatIconCount);
      formats.Selected = rememberedFormat_;
      classes.Selected = int(i);
    }
    break;
  }
  for (size_t i = 0; i < formats.Items.size(); ++i) {
    // This comparison is exact, unlike FindRow's, which ignores letter case.
    if (formats.Items[i].Text != formatName) continue;
    if (formats.Selected != int(i)) formats.Selected = int(i);
    break;
  }
}

void TOutputFormatList::SetDefault(TFormatRow& row, bool save) {
  if (!row.IsClass()) {
    // Clears the previous default's flag so the saved file carries one flag. Otherwise
    // ChooseDefaultOnLoad would pick the last flagged row.
    if (default_ && default_ != &row) default_->Record.DefaultFlag = 0;
    row.Record.DefaultFlag = 1;
    default_ = &row;
  }
  if (save) Save();
}

int32_t TOutputFormatList::AddClass(std::string_view name) {
  int32_t classId = 0;
  while (HasClassId(classId)) ++classId;
  TFormatRow row;
  row.Record.ClassId = classId;
  row.Record.Kind = 0;
  SetFieldText(row.Record.Name, name);
  AppendRow(std::move(row));
  return classId;
}

TFormatRow& TOutputFormatList::AppendRow(TFormatRow row) {
  for (size_t list = 0; list < ChoiceListCount; ++list) {
    TChoiceListSlot& slot = row.Record.Lists[list];
    // A list of 0 or 1 texts is stored as length 0 and its texts are dropped; a list of 3 texts is
    // stored as length 3.
    slot.Length = row.Lists[list].size() > 1 ? int32_t(row.Lists[list].size()) : 0;
    slot.Address = 0;
    if (slot.Length == 0) row.Lists[list].clear();
  }
  rows_.push_back(std::make_unique<TFormatRow>(std::move(row)));
  return *rows_.back();
}

int32_t TOutputFormatList::EnsureFormat(std::string_view formatName, int32_t classId) {
  if (!HasClassId(classId)) {
    // An existing "自定义" row is reused, so repeated restores do not add that class again.
    const TFormatRow* custom = FindRow(CustomClassName);
    classId = custom ? custom->Record.ClassId : AddClass(CustomClassName);
  }
  if (!FindRow(formatName)) {
    TFormatRow row;
    row.Record.ClassId = classId;
    row.Record.Kind = FormatRowKind;
    SetFieldText(row.Record.Name, formatName);
    AppendRow(std::move(row));
  }
  return classId;
}

std::string TOutputFormatList::CodecName(std::string_view displayName) const {
  for (const TCodecNamePair& pair : pairs_)
    if (FieldText(pair.DisplayName) == displayName) return FieldText(pair.CodecName);
  return std::string(displayName);
}

std::string TOutputFormatList::CodecDisplayName(std::string_view codecName) const {
  for (const TCodecNamePair& pair : pairs_)
    if (FieldText(pair.CodecName) == codecName) return FieldText(pair.DisplayName);
  return std::string(codecName);
}

void TOutputFormatList::AddCodecPair(std::string_view displayName, std::string_view codecName) {
  TCodecNamePair pair{};
  SetFieldText(pair.DisplayName, displayName);
  SetFieldText(pair.CodecName, codecName);
  pairs_.push_back(pair);
}

void TOutputFormatList::LoadClassIcons(const TCompressRes& package,
                                       const TAddIconPicture& addPicture) {
  LoadIcons(true, package, addPicture);
}

void TOutputFormatList::LoadFormatIcons(const TCompressRes& package,
                                        const TAddIconPicture& addPicture) {
  LoadIcons(false, package, addPicture);
}

void TOutputFormatList::LoadIcons(bool classes, const TCompressRes& package,
                                  const TAddIconPicture& addPicture) {
  for (const auto& row : rows_) {
    if (row->IsClass() != classes) continue;
    std::vector<uint8_t> picture;
    const std::optional<TResEntryHeader> entry = package.Find(FieldText(row->Record.IconPath));
    const bool unpacked = entry && package.Extract(*entry, picture);
    // Called for every row of the kind, even when the picture is missing, so image positions stay
    // aligned with row order.
    const int position = addPicture(unpacked ? &picture : nullptr);
    // A class row's icon index is what marks it as a class: never negative.
    if (classes)
      row->Record.Kind = std::max(position, 0);
    else
      row->Record.IconIndex = position;
  }
}

void TOutputFormatList::Clear() {
  rows_.clear();
  pairs_.clear();
  seriesName_.clear();
  tag_.clear();
  default_ = nullptr;
  rememberedClass_ = -1;
  rememberedFormat_ = -1;
}

}  // namespace vidora
