// The rules of the conversion settings panel (Tfrm_ConvertFormat) without a
// widget: the class and format items, the eight choice lists with their
// selections, how a format's list texts become entries, how a format's
// parameter block is shown in the lists and how the choices are written back.
//
// The panel widget mirrors this model into its combo boxes and forwards the
// user's picks to it, so everything a test needs to check about contents
// and write-back runs here without a window.  Plain C++: no Qt.
//
// The model keeps a pointer to the catalogue given to Initialise; the
// catalogue must outlive it, and rows are never removed while the program
// runs (OutputFormatList.h), so the rows the items point to stay valid.
// Main thread only, like the catalogue.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "OutputFormatList.h"

namespace vidora {

// One choice list of the panel: its entries and the selected position
// (-1 none).
struct TChoiceItems {
  std::vector<std::string> Items;
  int Selected = -1;

  // The selected entry; null when nothing is selected.
  const std::string* SelectedText() const {
    return Selected >= 0 && size_t(Selected) < Items.size() ? &Items[size_t(Selected)] : nullptr;
  }
};

// The entries of a choice list text: split at "," and at line breaks;
// blanks and line breaks in front of an entry are skipped, empty entries
// dropped; a stretch in single or double quotes (the quotes stay part of the
// entry) may hold "," and line breaks.
std::vector<std::string> SplitChoiceList(std::string_view text);

// The shortest decimal text that reads back as the same number (25 gives
// "25", 29.97 gives "29.97").
std::string ShortestDecimal(double value);

// The entries a list holds before any format has been selected.
const std::vector<std::string>& InitialChoiceItems(TChoiceList list);

class TConvertFormatModel {
 public:
  // The lists hold their initial entries, the first one selected.
  TConvertFormatModel();

  // Keeps the catalogue, fills the class items (an icon index not below
  // classIconCount gives no picture) and, when there is a class, selects
  // the first one as the user would.
  void Initialise(TOutputFormatList& catalogue, int classIconCount, int formatIconCount);
  TOutputFormatList* Catalogue() const { return catalogue_; }

  const TComboItems& Classes() const { return classes_; }
  const TComboItems& Formats() const { return formats_; }
  const TChoiceItems& List(TChoiceList list) const { return lists_[list]; }

  // The class combo's change: the format items are refilled for the class;
  // without a format all eight lists are emptied, otherwise the first format
  // is selected and shown.  An index out of range selects no class.
  void SelectClass(int index);
  // The format combo's change: the lists take the format's entries and show
  // its parameter block.  An index out of range selects no format and
  // leaves the lists as they are.
  void SelectFormat(int index);
  // The user's pick in one list (out of range: nothing selected).
  void SelectChoice(TChoiceList list, int index);

  // The format row of the selected format item; null when none.
  TFormatRow* SelectedFormat() const { return formats_.SelectedRow(); }

  // Selects, in each list, the entry that shows the block's value.
  void ShowBlock(const TFormatParameters& block);

  // Writes the selected entries into a parameter block: the video half
  // (codec, frame rate, frame size, video bit rate), the audio half (codec,
  // sample rate, channels, audio bit rate), or both.
  void WriteVideoChoices(TFormatParameters& block) const;
  void WriteAudioChoices(TFormatParameters& block) const;
  void WriteChoices(TFormatParameters& block) const;

  // Moves the class and format selection to a task's class id and format
  // name (TOutputFormatList::SelectTaskFormat); a format selection that
  // changed is shown in the lists.
  void SelectTaskFormat(int32_t classId, std::string_view formatName);

 private:
  // Replaces every list with the selected format's entries and shows its block.
  void ShowSelectedFormat();
  void ClearLists();

  TOutputFormatList* catalogue_ = nullptr;
  int classIconCount_ = 0;
  int formatIconCount_ = 0;
  TComboItems classes_;
  TComboItems formats_;
  std::array<TChoiceItems, ChoiceListCount> lists_;
};

}  // namespace vidora
