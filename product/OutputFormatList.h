// TOutputFormatList: the catalogue of output formats the user chooses from.
// Class rows (a named group with an icon) and format rows (a named set of
// conversion parameters with an icon and its own choice lists), in file
// order, plus the codec-name pairs of the settings panel's video codec list.
//
// It is loaded once at start-up from "<profiles>/CFList.dat" (scrambled with
// the file scrambler), edited by the output-format dialogs and saved back.
// Rows are never removed while the program runs: combo items and tasks point
// to them, so their addresses stay valid until Clear or destruction.
//
// The combo-filling operations work on TComboItems, plain data that a GUI
// copies into its widgets; they need no toolkit.  Icons are loaded through a
// callback that adds a picture to the host's image list (CatalogueIcons.h has
// the Qt one).
//
// Files beside the catalogue: each Load first copies the file as it is to
// "Bef_CFList.dat"; the first Save keeps the file as it was in
// "bak_CFList.dat" (later saves leave that backup alone).  Save writes a
// temporary file in the same folder and renames it over "CFList.dat", so an
// interrupted save leaves the previous catalogue in place.
//
// Not thread-safe: the GUI's main thread owns it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "CatalogueFile.h"

namespace vidora {

class TCompressRes;

inline constexpr const char* CatalogueFileName = "CFList.dat";
inline constexpr const char* CatalogueCopyFileName = "Bef_CFList.dat";
inline constexpr const char* CatalogueBackupFileName = "bak_CFList.dat";
// The class that takes formats whose class no longer exists.
inline constexpr std::string_view CustomClassName = "自定义";

// One entry of a combo box: text, image position (-1 none) and the row.
struct TComboItem {
  std::string Text;
  int ImageIndex = -1;
  TFormatRow* Row = nullptr;
};

// The items of a combo box and its selected position (-1 none).
struct TComboItems {
  std::vector<TComboItem> Items;
  int Selected = -1;

  void Clear() {
    Items.clear();
    Selected = -1;
  }
  TFormatRow* SelectedRow() const {
    return Selected >= 0 && size_t(Selected) < Items.size() ? Items[size_t(Selected)].Row : nullptr;
  }
};

enum class TCatalogueStatus {
  Missing,     // no CFList.dat: the catalogue stays empty
  Loaded,      // read completely
  Damaged,     // read in part (Problems say where it stopped)
  Unreadable,  // the file could not be read or unscrambled
};

struct TCatalogueLoadResult {
  TCatalogueStatus Status = TCatalogueStatus::Missing;
  std::vector<std::string> Problems;
};

// Adds a picture to the host's image list and returns its position.  The
// bytes are the entry's PNG picture, or null when the entry is missing or
// cannot be unpacked: an empty picture is added then, so positions stay
// aligned with the rows.
using TAddIconPicture = std::function<int(const std::vector<uint8_t>* picture)>;

class TOutputFormatList {
 public:
  TOutputFormatList() = default;
  explicit TOutputFormatList(std::string profilesFolder);
  ~TOutputFormatList();
  TOutputFormatList(const TOutputFormatList&) = delete;
  TOutputFormatList& operator=(const TOutputFormatList&) = delete;

  // The "Profiles" folder the catalogue file lives in.
  void SetProfilesFolder(std::string folder) { folder_ = std::move(folder); }
  const std::string& ProfilesFolder() const { return folder_; }
  std::string CataloguePath() const;

  // Reads "CFList.dat" (replacing the rows) after copying it to
  // "Bef_CFList.dat".  Does nothing when the file does not exist.  A damaged
  // file keeps what could be read.
  TCatalogueLoadResult Load();
  // Reads a catalogue file anywhere, without the copy (for hosts that only
  // read the catalogue, such as the command line).
  TCatalogueLoadResult LoadFile(const std::string& path);
  // Writes the catalogue: creates the folder when missing (nothing is saved
  // when that fails), keeps the first backup, writes a temporary file and
  // renames it over "CFList.dat".  False when nothing was saved.
  bool Save();

  // The unscrambled file content, read (replacing the rows) and written.
  TCatalogueReadReport LoadContent(std::span<const uint8_t> content);
  std::vector<uint8_t> Content() const;

  const std::string& SeriesName() const { return seriesName_; }
  const std::string& CatalogueTag() const { return tag_; }
  // Cut to 64 and 16 bytes at a character boundary.
  void SetSeriesName(std::string_view name);
  void SetCatalogueTag(std::string_view tag);

  size_t RowCount() const { return rows_.size(); }
  TFormatRow& Row(size_t index) { return *rows_.at(index); }
  const TFormatRow& Row(size_t index) const { return *rows_.at(index); }
  // The first row of that name, letter case ignored; null when none.
  TFormatRow* FindRow(std::string_view name) const;
  // The first class row with that id; null when none.
  TFormatRow* FindClass(int32_t classId) const;
  // The first class row of each class id, in one pass: for looking up the
  // class of every row (FindClass per row would read the rows once per row).
  std::unordered_map<int32_t, const TFormatRow*> ClassRowsById() const;

  // The default format row (null while the catalogue has no format row).
  TFormatRow* DefaultFormat() const { return default_; }
  // Positions of the default format's class among the class items and of the
  // default format among the format items, set by the last fill (-1 when the
  // default was not among the items).
  int RememberedClassIndex() const { return rememberedClass_; }
  int RememberedFormatIndex() const { return rememberedFormat_; }

  // Replaces the items with one per class row (name, row, icon index; an
  // index not below iconCount gives no image).
  void FillClassItems(TComboItems& items, int iconCount);
  // Replaces the items with one per format row of the class.
  void FillFormatItems(int32_t classId, TComboItems& items, int iconCount);
  // Moves both combos to a task's class and format: the first class item of
  // that id is selected (the format items refilled for it, the remembered
  // format selected) unless it is selected already; then the first format
  // item of that name is selected unless it is selected already.
  void SelectTaskFormat(TComboItems& classes, TComboItems& formats, std::string_view formatName,
                        int32_t classId, int formatIconCount);

  // Makes a format row the default (the previous default's flag is
  // cleared); a class row changes nothing.  Saves when `save` is set.
  void SetDefault(TFormatRow& row, bool save);
  // Appends a class row (icon index 0) with the smallest class id, counting
  // from 0, that no row carries; returns that id.
  int32_t AddClass(std::string_view name);
  // Appends a row (its list lengths follow its list texts).
  TFormatRow& AppendRow(TFormatRow row);
  // For a task restored from the profile: a class id no row has becomes the
  // "自定义" class (added when missing); a format name no row carries
  // (letter case ignored) gets a new empty format row in that class.
  // Returns the class id the task keeps.
  int32_t EnsureFormat(std::string_view formatName, int32_t classId);

  // Codec name of a display name and the reverse: the first pair whose
  // display name (codec name) equals the text exactly; else the text.
  std::string CodecName(std::string_view displayName) const;
  std::string CodecDisplayName(std::string_view codecName) const;
  const std::vector<TCodecNamePair>& CodecPairs() const { return pairs_; }
  void AddCodecPair(std::string_view displayName, std::string_view codecName);

  // Looks up each class row's (format row's) icon path in the package, in
  // row order, hands the picture to addPicture and stores the position it
  // returns as the row's icon index.
  void LoadClassIcons(const TCompressRes& package, const TAddIconPicture& addPicture);
  void LoadFormatIcons(const TCompressRes& package, const TAddIconPicture& addPicture);

  // Releases all rows and pairs (the folder stays).
  void Clear();

 private:
  void ChooseDefaultOnLoad();
  bool HasClassId(int32_t classId) const;
  void LoadIcons(bool classes, const TCompressRes& package, const TAddIconPicture& addPicture);

  std::string folder_;
  std::string seriesName_;
  std::string tag_;
  std::vector<std::unique_ptr<TFormatRow>> rows_;
  std::vector<TCodecNamePair> pairs_;
  TFormatRow* default_ = nullptr;
  int rememberedClass_ = -1;
  int rememberedFormat_ = -1;
};

}  // namespace vidora
