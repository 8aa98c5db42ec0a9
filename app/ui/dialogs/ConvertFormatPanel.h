// Tfrm_ConvertFormat: the conversion settings panel.  A frame (embedded in
// the output-format dialog) that shows the catalogue's classes and formats
// with their icons and, for the selected format, eight choice lists: video
// codec, frame rate, frame size, video bit rate (upper group), audio codec,
// sample rate, channels, audio bit rate (lower group).
//
// Every rule lives in TConvertFormatModel (ConvertFormatRules.h); the panel
// mirrors the model into its combo boxes (with their signals blocked, so a
// refill never reads as the user's pick) and hands the user's picks to it.
//
// The panel also owns the catalogue's two icon lists, pil_FormatClass and
// pil_FormatInfo (32 x 32 pictures), which the main window's and the edit
// window's format combos borrow: LoadCatalogueIcons replaces them from the
// resource package before Initialise.
//
// Main thread only.  The catalogue given to Initialise must outlive the panel.
#pragma once

#include <QFrame>
#include <QIcon>
#include <QImage>
#include <QList>

#include <array>
#include <string_view>

#include "ConvertFormatRules.h"

class QComboBox;
class QLabel;

namespace vidora {

class TCompressRes;

// The panel's starting size.
inline constexpr int ConvertFormatPanelWidth = 587;
inline constexpr int ConvertFormatPanelHeight = 403;

// The captions of the eight lists, in TChoiceList order.
extern const std::array<const char*, ChoiceListCount> ChoiceListCaptions;
// The object names of the eight list combos, in TChoiceList order.
extern const std::array<const char*, ChoiceListCount> ChoiceListObjectNames;

// Fills a combo box with items and their pictures (an image index outside
// the list gives none) and selects the selected item, without emitting
// change signals.
void FillIconCombo(QComboBox& combo, const TComboItems& items, const QList<QImage>& icons);

class Tfrm_ConvertFormat : public QFrame {
  Q_OBJECT

 public:
  explicit Tfrm_ConvertFormat(QWidget* parent = nullptr);

  // Replaces both icon lists with the catalogue's icons from the package
  // (each row's icon index becomes its picture's position).
  void LoadCatalogueIcons(TOutputFormatList& catalogue, const TCompressRes& package);
  const QList<QImage>& ClassIcons() const { return pil_FormatClass; }
  const QList<QImage>& FormatIcons() const { return pil_FormatInfo; }

  // Keeps the catalogue, fills the class combo and selects its first class.
  void Initialise(TOutputFormatList& catalogue);

  // The format row of the selected format item; null when none.
  TFormatRow* SelectedFormat() const { return model_.SelectedFormat(); }
  // Writes the chosen values into a parameter block (both halves or one).
  void WriteChoices(TFormatParameters& block) const { model_.WriteChoices(block); }
  void WriteVideoChoices(TFormatParameters& block) const { model_.WriteVideoChoices(block); }
  void WriteAudioChoices(TFormatParameters& block) const { model_.WriteAudioChoices(block); }
  // Moves both combos to a task's class and format.
  void SelectTaskFormat(int32_t classId, std::string_view formatName);

  const TConvertFormatModel& Model() const { return model_; }

 private slots:
  void cmb_FormatClassChange(int index);
  void cmb_FormatInfoChange(int index);

 private:
  void BuildLayout();
  QComboBox* MakeChoiceCombo(TChoiceList list);
  // Shows the model: the format combo and the lists, or the lists alone.
  void ShowFormats();
  void ShowLists();

  TConvertFormatModel model_;
  QList<QImage> pil_FormatClass;
  QList<QImage> pil_FormatInfo;

  QComboBox* cmb_FormatClass = nullptr;
  QComboBox* cmb_FormatInfo = nullptr;
  QComboBox* cmb_VideoEncoder = nullptr;
  QComboBox* cmb_VideoFPS = nullptr;
  QComboBox* cmb_VideoFrameSize = nullptr;
  QComboBox* cmb_VideoBitrate = nullptr;
  QComboBox* cmb_AudioEncoder = nullptr;
  QComboBox* cmb_AudioSampleRate = nullptr;
  QComboBox* cmb_AudioChannels = nullptr;
  QComboBox* cmb_AudioBitrate = nullptr;
  // The list combos in TChoiceList order.
  std::array<QComboBox*, ChoiceListCount> lists_{};
};

}  // namespace vidora
