// Tfrm_AddDVDRipper ("添加DVD转换任务"): the modal window in which the user
// ticks the titles of a DVD source to convert and, for each, the chapter
// range, the audio stream, the subtitle stream and deinterlacing.
//
// lsv_DVDTitles lists one checkable row per title.  Five in-place editors
// (two chapter spin boxes, audio and subtitle combos, the deinterlace box)
// live on the list's viewport, hidden until a row is selected, and are placed
// over the selected row's cells; they follow the row when the list scrolls or
// a column is resized.  Their changes go to UpdateSubmitValue, which applies
// the snapping rules of TDVDTitleItem (DVDTitleRules.h) by the sender's
// object name.  Editors are refilled with their signals blocked, so showing
// a row never counts as a change.
//
// The window reads titles and hands the DVD task to the engine through an
// IDVDTitleSource (the engine session in the program), which must outlive it.
// Main thread only.
#pragma once

#include <QDialog>

#include <vector>

#include "DVDTitleRules.h"

class QCheckBox;
class QComboBox;
class QProgressDialog;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;

namespace vidora {

// The client area the window starts with.
inline constexpr int AddDVDRipperWidth = 643;
inline constexpr int AddDVDRipperHeight = 233;

// Column captions and specified widths of lsv_DVDTitles.
struct TDVDTitleColumn {
  const char* Caption;
  int Width;
};
inline constexpr TDVDTitleColumn DVDTitleColumns[] = {
    {"标题", 37},     {"长度", 80}, {"片段总数", 60}, {"起始片段", 60},
    {"结束片段", 60}, {"音轨", 120}, {"字幕", 120},   {"反交错", 60},
};
enum TDVDTitleColumnIndex {
  dcTitle = 0,
  dcLength,
  dcChapters,
  dcFromChapter,
  dcToChapter,
  dcAudio,
  dcSubtitle,
  dcDeinterlace,
  dcColumnCount
};

class Tfrm_AddDVDRipper : public QDialog {
  Q_OBJECT

 public:
  explicit Tfrm_AddDVDRipper(IDVDTitleSource& source, QWidget* parent = nullptr);
  ~Tfrm_AddDVDRipper() override;

  // Loads the DVD plug-in from the library folder (once per run).
  bool InitDVDPlugin(const std::string& libraryFolder);
  // Fills the list with the titles at the source path (behind the progress
  // window pdg_PreAnalysizeFile) and selects the first row; true when there
  // is at least one row.
  bool LoadTitles(const std::string& sourcePath);
  int CheckedTitleCount() const;
  // Hands the ticked titles to the engine as one DVD task: the engine's task
  // number, or -1 when no row is ticked.
  int32_t AddDVDTask(TTaskRecord& task);

  const TDVDTitleList& Titles() const { return titles_; }
  // Why the engine refused the last task.
  std::string EngineError() const { return source_.LastError(); }

 public slots:
  void lsv_DVDTitlesClick();
  void UpdateSubmitValue();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildLayout();
  void BuildEditors();
  void SizeColumns();
  // Widens the audio and subtitle columns to the loaded titles' stream lines.
  void WidenStreamColumns();
  // Widens the window (never narrows it) so that every column shows.
  void FitWidthToColumns();
  void AddRow(size_t item);
  // The item of the selected row; null without one.
  TDVDTitleItem* SelectedItem();
  void PlaceEditors();
  void FillEditors(const TDVDTitleItem& item);
  void SetEditorsVisible(bool visible);
  // The ticked rows' items in list order.
  std::vector<size_t> CheckedItems() const;

  IDVDTitleSource& source_;
  TDVDTitleList titles_;

  QTreeWidget* lsv_DVDTitles = nullptr;
  QSpinBox* spe_FromChapter = nullptr;
  QSpinBox* spe_ToChapter = nullptr;
  QComboBox* cmb_AudioSelect = nullptr;
  QComboBox* cmb_SubTitleSelect = nullptr;
  QCheckBox* chb_Deinterlace = nullptr;
  QPushButton* btn_OK = nullptr;
  QPushButton* btn_Cancel = nullptr;
  QProgressDialog* pdg_PreAnalysizeFile = nullptr;
};

}  // namespace vidora
