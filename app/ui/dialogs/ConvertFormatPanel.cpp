/*
 * Builds the conversion-settings frame and keeps its combos in step with a TConvertFormatModel. A
 * class combo and a format combo sit side by side above two grouped grids of four choice lists
 * each. User picks travel from combo signals into the model (SelectClass, SelectFormat,
 * SelectChoice). The panel then refills the dependent combos from the model with their signals
 * blocked, so a refill never loops back as a pick. A class pick refills the formats and all lists,
 * while a format pick refills only the lists. LoadCatalogueIcons has to fill both icon lists
 * before Initialise, because Initialise hands their sizes to the model and the combos take
 * pictures from them by index.
 */
#include "ConvertFormatPanel.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "CatalogueIcons.h"

namespace vidora {
namespace {

QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }

// The accessible name of a captioned control: its caption without the colon.
QString AccessibleNameOf(const char* caption) {
  QString name = QString::fromUtf8(caption);
  if (name.endsWith(QChar(0xFF1A))) name.chop(1);  // "："
  return name;
}

// The blocker lasts to the end of the function, so clear, the refill and setCurrentIndex all stay
// silent and never reach the SelectChoice lambda wired in MakeChoiceCombo.
void FillChoiceCombo(QComboBox& combo, const TChoiceItems& list) {
  const QSignalBlocker blocker(combo);
  combo.clear();
  for (const std::string& entry : list.Items) combo.addItem(FromUtf8(entry));
  combo.setCurrentIndex(list.Selected);
}

}  // namespace

// Each caption is the label text of its list and, with the colon chopped, the list combo's
// accessible name; both uses index this array by TChoiceList.
const std::array<const char*, ChoiceListCount> ChoiceListCaptions = {
    "视频编码器：",  "视频帧率(FPS)：", "视频分辨率：",    "视频输出码率(kbps)：",
    "音频编码器：",  "音频采样率(Hz)：", "音频声道：", "音频输出码率(kbps)：",
};

const std::array<const char*, ChoiceListCount> ChoiceListObjectNames = {
    "cmb_VideoEncoder", "cmb_VideoFPS",        "cmb_VideoFrameSize", "cmb_VideoBitrate",
    "cmb_AudioEncoder", "cmb_AudioSampleRate", "cmb_AudioChannels",  "cmb_AudioBitrate",
};

void FillIconCombo(QComboBox& combo, const TComboItems& items, const QList<QImage>& icons) {
  const QSignalBlocker blocker(combo);
  combo.clear();
  for (const TComboItem& item : items.Items) {
    // A negative or too-large ImageIndex gives an empty icon instead of an out-of-range read; for
    // example, index 5 with 3 loaded icons shows the text alone.
    const bool pictured = item.ImageIndex >= 0 && item.ImageIndex < icons.size();
    combo.addItem(pictured ? QIcon(QPixmap::fromImage(icons[item.ImageIndex])) : QIcon(),
                  FromUtf8(item.Text));
  }
  combo.setCurrentIndex(items.Selected);
}

// ShowLists runs here before any catalogue is given, so the eight lists start out with whatever
// the model reports in its default state.
Tfrm_ConvertFormat::Tfrm_ConvertFormat(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("Tfrm_ConvertFormat"));
  BuildLayout();
  ShowLists();
  resize(ConvertFormatPanelWidth, ConvertFormatPanelHeight);
}

// Stores the combo in lists_ at its TChoiceList position, which the grid loop in BuildLayout and
// ShowLists later read back.
QComboBox* Tfrm_ConvertFormat::MakeChoiceCombo(TChoiceList list) {
  auto* combo = new QComboBox(this);
  combo->setObjectName(QString::fromUtf8(ChoiceListObjectNames[list]));
  combo->setAccessibleName(AccessibleNameOf(ChoiceListCaptions[list]));
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  combo->setMinimumContentsLength(8);
  combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The lambda captures list by value, so each combo reports only its own list to the model.
  connect(combo, &QComboBox::currentIndexChanged, this,
          [this, list](int index) { model_.SelectChoice(list, index); });
  lists_[list] = combo;
  return combo;
}

void Tfrm_ConvertFormat::BuildLayout() {
  cmb_FormatClass = new QComboBox(this);
  cmb_FormatClass->setObjectName(QStringLiteral("cmb_FormatClass"));
  cmb_FormatClass->setAccessibleName(QStringLiteral("格式分类"));
  cmb_FormatInfo = new QComboBox(this);
  cmb_FormatInfo->setObjectName(QStringLiteral("cmb_FormatInfo"));
  cmb_FormatInfo->setAccessibleName(QStringLiteral("输出格式"));
  for (QComboBox* combo : {cmb_FormatClass, cmb_FormatInfo}) {
    combo->setIconSize(QSize(CatalogueIconSize, CatalogueIconSize));
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(10);
  }
  connect(cmb_FormatClass, &QComboBox::currentIndexChanged, this,
          &Tfrm_ConvertFormat::cmb_FormatClassChange);
  connect(cmb_FormatInfo, &QComboBox::currentIndexChanged, this,
          &Tfrm_ConvertFormat::cmb_FormatInfoChange);

  // All eight lists must exist before the group lambda runs, since it reads lists_ for the label
  // buddies and the grid cells.
  cmb_VideoEncoder = MakeChoiceCombo(clVideoCodecs);
  cmb_VideoFPS = MakeChoiceCombo(clFrameRates);
  cmb_VideoFrameSize = MakeChoiceCombo(clFrameSizes);
  cmb_VideoBitrate = MakeChoiceCombo(clVideoBitRates);
  cmb_AudioEncoder = MakeChoiceCombo(clAudioCodecs);
  cmb_AudioSampleRate = MakeChoiceCombo(clSampleRates);
  cmb_AudioChannels = MakeChoiceCombo(clChannels);
  cmb_AudioBitrate = MakeChoiceCombo(clAudioBitRates);

  auto* formats = new QHBoxLayout;
  // Stretch factors 2 and 3 give the format combo three fifths of the row's spare width.
  formats->addWidget(cmb_FormatClass, 2);
  formats->addWidget(cmb_FormatInfo, 3);

  // Two label and list pairs per row in each group; the label columns of
  // both groups are as wide as their widest caption, so the lists line up.
  std::array<int, 2> labelWidths{};
  std::vector<QGridLayout*> grids;
  const auto group = [&](const char* objectName, const char* title,
                         std::array<TChoiceList, 4> order) {
    auto* box = new QGroupBox(QString::fromUtf8(title), this);
    box->setObjectName(QString::fromUtf8(objectName));
    auto* grid = new QGridLayout(box);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(12);
    // Entry i goes to row i / 2, with its label at column (i % 2) * 2 and its list in the next
    // column. In the video group, for example, codec and frame size share row 0, and frame rate
    // and bit rate share row 1.
    for (size_t i = 0; i < order.size(); ++i) {
      const TChoiceList list = order[i];
      auto* label = new QLabel(QString::fromUtf8(ChoiceListCaptions[list]), box);
      label->setBuddy(lists_[list]);
      const int row = int(i / 2);
      const int pair = int(i % 2);
      // labelWidths is captured by reference, so it keeps the widest caption per label column
      // across both groups.
      labelWidths[size_t(pair)] = std::max(labelWidths[size_t(pair)], label->sizeHint().width());
      grid->addWidget(label, row, pair * 2, Qt::AlignRight | Qt::AlignVCenter);
      grid->addWidget(lists_[list], row, pair * 2 + 1);
    }
    // Only the list columns stretch, so extra width goes to the combos and not to the labels.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    grids.push_back(grid);
    return box;
  };
  QGroupBox* video = group("grp_Video", "视频设置",
                           {clVideoCodecs, clFrameSizes, clFrameRates, clVideoBitRates});
  QGroupBox* audio = group("grp_Audio", "音频设置",
                           {clAudioCodecs, clSampleRates, clChannels, clAudioBitRates});
  // The minimum widths are applied only after both groups exist, because a caption in the audio
  // group can still widen a column that the video group also uses.
  for (QGridLayout* grid : grids) {
    grid->setColumnMinimumWidth(0, labelWidths[0]);
    grid->setColumnMinimumWidth(2, labelWidths[1]);
  }

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(formats);
  layout->addWidget(video);
  layout->addWidget(audio);
  layout->addStretch(1);
}

void Tfrm_ConvertFormat::LoadCatalogueIcons(TOutputFormatList& catalogue,
                                            const TCompressRes& package) {
  LoadClassIcons(catalogue, package, pil_FormatClass);
  LoadFormatIcons(catalogue, package, pil_FormatInfo);
}

void Tfrm_ConvertFormat::Initialise(TOutputFormatList& catalogue) {
  // The icon counts go to the model, so the icons have to be loaded before this call; the class
  // combo is then filled and ShowFormats fills the format combo and lists.
  model_.Initialise(catalogue, int(pil_FormatClass.size()), int(pil_FormatInfo.size()));
  FillIconCombo(*cmb_FormatClass, model_.Classes(), pil_FormatClass);
  ShowFormats();
}

// The class combo is moved with its signals blocked so cmb_FormatClassChange does not call
// SelectClass, which would replace the format the model has just chosen. ShowFormats then refills
// the format combo and the lists from the model.
void Tfrm_ConvertFormat::SelectTaskFormat(int32_t classId, std::string_view formatName) {
  model_.SelectTaskFormat(classId, formatName);
  {
    const QSignalBlocker blocker(cmb_FormatClass);
    cmb_FormatClass->setCurrentIndex(model_.Classes().Selected);
  }
  ShowFormats();
}

void Tfrm_ConvertFormat::cmb_FormatClassChange(int index) {
  model_.SelectClass(index);
  ShowFormats();
}

// A format pick leaves the format combo as it is and refills only the eight lists.
void Tfrm_ConvertFormat::cmb_FormatInfoChange(int index) {
  model_.SelectFormat(index);
  ShowLists();
}

void Tfrm_ConvertFormat::ShowFormats() {
  FillIconCombo(*cmb_FormatInfo, model_.Formats(), pil_FormatInfo);
  ShowLists();
}

// The cast relies on the TChoiceList values running from 0 to ChoiceListCount - 1 in the same
// order as lists_.
void Tfrm_ConvertFormat::ShowLists() {
  for (size_t i = 0; i < ChoiceListCount; ++i)
    FillChoiceCombo(*lists_[i], model_.List(TChoiceList(i)));
}

}  // namespace vidora
