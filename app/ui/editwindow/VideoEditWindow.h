// Tfrm_VideoEdit ("视频编辑"): edits one task before it is converted -- its
// output format, a trim range picked on a frame-accurate preview, norm and
// aspect, volume, crop and pad, flips, negation, scale and rotation, a
// picture and a text watermark, copying time stamps.
//
// The frame preview is a TRenderVideo over the engine session's frame
// access.  Every rule lives in VideoEditRules.h: the window shows
// ValuesOfTask, keeps its controls' values in a TVideoEditValues (Values())
// and applies them with ApplyValues after OK (ApplyToTask), so nothing is
// written to the task before that.
//
// What the window needs from the program around it comes in a
// TVideoEditContext (the main window fills it): the engine, the catalogue
// and its icon lists, the output-format dialog, the profile's snapshot
// files, and the task's own watermark picture (UseProfile, UseTaskEntry).
//
// Main thread only.  The context's objects and the task must outlive the
// window; closing it leaves the engine's video file open (the next OpenFile
// or the engine's end closes it).
#pragma once

#include <QDialog>
#include <QFont>
#include <QImage>
#include <QList>
#include <QSlider>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GuiHelpers.h"
#include "OutputFormatList.h"
#include "RenderVideo.h"
#include "VideoEditRules.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace vidora {

class TEngineSession;
class TTaskEntry;
class TUserProfile;

// The window's starting size and the frame picture's size.
inline constexpr int VideoEditWidth = 595;
inline constexpr int VideoEditHeight = 482;
inline constexpr int FramePictureWidth = 368;
inline constexpr int FramePictureHeight = 207;

struct TVideoEditContext {
  TEngineSession* engine = nullptr;
  TOutputFormatList* catalogue = nullptr;
  // The settings panel's icon lists (pil_FormatClass, pil_FormatInfo).
  QList<QImage> classIcons;
  QList<QImage> formatIcons;
  // "设置": the output-format dialog on a class and format; true when it
  // closed with OK.  Empty: the button is disabled.
  std::function<bool(int32_t classId, const std::string& formatName)> editFormat;
  // The profile: the next snapshot file for an input (empty when none can
  // be made) and the snapshot kind (TSnapshotKind).
  std::function<std::string(const std::string& input)> nextSnapshotPath;
  int snapshotKind = int(TSnapshotKind::Jpeg);
  // Gives the task its own watermark picture, replacing the one it held.
  std::function<void(QImage picture)> setTaskPicture;
  // "播放": opens a file with the desktop's program for it (empty: the
  // desktop services).
  std::function<void(const QString& file)> openFile;
};

// The parts of the context the program's own objects give: the profile's
// snapshot files and kind, and the task list entry that owns the task's
// watermark picture (as a TTaskWatermark).  Both must outlive the window.
void UseProfile(TVideoEditContext& context, TUserProfile& profile);
void UseTaskEntry(TVideoEditContext& context, TTaskEntry& entry);

// The preview track bar: a press sets the value from where it was pressed
// (and starts scrubbing), dragging moves it, the release ends it.
class TSeekBar : public QSlider {
  Q_OBJECT

 public:
  explicit TSeekBar(QWidget* parent = nullptr);

 signals:
  void Pressed(int value);
  void Released(int value);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // The value at the mouse position.
  int ValueAt(const QMouseEvent& event);
};

class Tfrm_VideoEdit : public QDialog {
  Q_OBJECT

 public:
  explicit Tfrm_VideoEdit(QWidget* parent = nullptr);
  ~Tfrm_VideoEdit() override;

  // Opens the task's source in the renderer (false, and the window is not
  // to be shown, when that fails), fills the format combos and shows the
  // task's values.
  bool Initialise(const TVideoEditContext& context, TTaskRecord& task);
  // After OK: writes the controls into the task, and gives it the picture
  // of its watermark file.
  void ApplyToTask();

  // What the controls hold now.
  TVideoEditValues Values() const;
  TRenderVideo* Renderer() const { return renderer_.get(); }
  const QImage& FramePicture() const { return framePicture_; }

 public slots:
  void cmb_FormatClassChange(int index);
  void stb_PreviewDurationChange(int value);
  void stb_PreviewDurationMouseDown(int value);
  void stb_PreviewDurationMouseUp(int value);
  void btn_PrevFrameClick();
  void btn_NextFrameClick();
  void btn_CutClipTimeStartClick();
  void btn_CutClipTimeEndClick();
  void bsSkinButton3Click();   // ">" beside the start time
  void bsSkinButton4Click();   // ">" beside the end time
  void bsSkinButton1Click();   // "截图保存"
  void bsSkinButton2Click();   // "播放"
  void bsSkinButton17Click();  // "设置"
  void tkb_AudioVolumnChange(int value);
  void tkb_WaterMarkAlphaBlendChange(int value);
  void btn_BrowserPicClick();
  void btn_WaterMarkTextFontClick();
  void btn_WaterMarkTextColorClick();
  void cdg_WaterMarkTransColorClick();
  void chk_CropClick();
  void chk_PadClick();
  void chk_ScaleClick();
  void chk_RotateClick();
  void chk_WaterMarkPicClick();
  void chk_WaterMarkTextClick();

 private:
  // VideoEditLayout.cpp: the controls and their places.
  void BuildLayout();
  QWidget* BuildTrimPage();
  QWidget* BuildStandardPage();
  QWidget* BuildCropPadPage();
  QWidget* BuildFilterPage();
  QWidget* BuildWatermarkPage();
  QWidget* BuildOtherPage();
  void ConnectHandlers();

  void OnFrame(const QImage& frame, int64_t pts);
  void ShowPicture(const QImage& frame);
  void FillFormats();
  void ShowValues(const TVideoEditValues& values);
  void ShowColor(QAbstractButton& button, int32_t color);
  void EnableGroups();

  TVideoEditContext context_;
  TTaskRecord* task_ = nullptr;
  std::unique_ptr<TRenderVideo> renderer_;
  TComboItems classes_;
  TComboItems formats_;
  bool scrubbing_ = false;
  int64_t startMark_ = NoMark;
  int64_t endMark_ = NoMark;
  int32_t keyColor_ = 0;
  TRecordFont textFont_;
  QImage framePicture_;

  QComboBox* cmb_FormatClass = nullptr;
  QComboBox* cmb_FormatInfo = nullptr;
  QPushButton* bsSkinButton17 = nullptr;
  QLineEdit* edt_InputFileName = nullptr;
  QPushButton* bsSkinButton2 = nullptr;
  QTabWidget* pages_ = nullptr;
  // "剪辑"
  QLabel* Img_Frame = nullptr;
  QLabel* lbl_CurrentPTS = nullptr;
  QPushButton* btn_PrevFrame = nullptr;
  TSeekBar* stb_PreviewDuration = nullptr;
  QPushButton* btn_NextFrame = nullptr;
  QPushButton* bsSkinButton1 = nullptr;
  QLabel* lbl_CapturePicHint = nullptr;
  QPushButton* btn_CutClipTimeStart = nullptr;
  QLineEdit* edt_CutClipTimeStart = nullptr;
  QPushButton* bsSkinButton3 = nullptr;
  QPushButton* btn_CutClipTimeEnd = nullptr;
  QLineEdit* edt_CutClipTimeEnd = nullptr;
  QPushButton* bsSkinButton4 = nullptr;
  QCheckBox* chkEnableCutClip = nullptr;
  // "标准"
  QComboBox* cmb_VideoNorm = nullptr;
  QButtonGroup* rdg_FrameAspect = nullptr;
  QLabel* lbl_AudioVolumHint = nullptr;
  QSlider* tkb_AudioVolumn = nullptr;
  // "修剪/填充": top, bottom, left, right
  QCheckBox* chk_Crop = nullptr;
  std::array<QLineEdit*, 4> edt_Crop{};
  QCheckBox* chk_Pad = nullptr;
  std::array<QLineEdit*, 4> edt_Pad{};
  // "滤镜"
  QCheckBox* ckb_VertFlip = nullptr;
  QCheckBox* ckb_HoriFlip = nullptr;
  QCheckBox* chk_Negate = nullptr;
  QCheckBox* chk_Scale = nullptr;
  QLineEdit* edt_Scale = nullptr;
  QCheckBox* chk_Rotate = nullptr;
  QLineEdit* edt_Rotate = nullptr;
  // "添加文字图片"
  QCheckBox* chk_WaterMarkPic = nullptr;
  QLineEdit* edt_WaterMarkPic = nullptr;
  QPushButton* btn_BrowserPic = nullptr;
  QLineEdit* edt_WaterMarkPicPosX = nullptr;
  QLineEdit* edt_WaterMarkPicPosY = nullptr;
  QPushButton* cdg_WaterMarkTransColor = nullptr;
  QLabel* lbl_WaterMarkAlphaBlend = nullptr;
  QSlider* tkb_WaterMarkAlphaBlend = nullptr;
  QCheckBox* chk_WaterMarkText = nullptr;
  QLineEdit* edt_WaterMarkText = nullptr;
  QPushButton* btn_WaterMarkTextFont = nullptr;
  QPushButton* btn_WaterMarkTextColor = nullptr;
  QLineEdit* edt_WaterMarkTextPosX = nullptr;
  QLineEdit* edt_WaterMarkTextPosY = nullptr;
  // "其他"
  QCheckBox* chk_TimeStamp = nullptr;
  QPushButton* btn_OK = nullptr;
  QPushButton* btn_Cancel = nullptr;
  // Controls each tick switches, besides itself.
  std::vector<QWidget*> pictureMarkControls_;
  std::vector<QWidget*> textMarkControls_;
};

}  // namespace vidora
