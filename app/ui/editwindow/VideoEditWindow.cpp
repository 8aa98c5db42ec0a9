// Tfrm_VideoEdit: start, the handlers of its controls, and applying.
#include "VideoEditWindow.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFontDialog>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QUrl>

#include "CatalogueIcons.h"
#include "ConvertFormatPanel.h"
#include "EngineSession.h"
#include "GuiHelpers.h"
#include "PictureFit.h"
#include "TaskPicture.h"
#include "UserProfile.h"

namespace vidora {
namespace {

// These two helpers move text between the task's std::string fields and Qt's strings;
// QString::fromStdString and toStdString both treat the bytes as UTF-8.
QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }
std::string ToUtf8(const QString& text) { return text.toStdString(); }

// The picture filter of "选择".
const char* const PictureFilter =
    "Picture Files (*.BMP *.GIF *.JPEG *.JPG *.PNG);;All Files (*.*)";

// A picture path the watermark can use: a file Qt's reader takes.
bool IsReadablePicture(const std::string& path) {
  // The existence test runs before Qt is asked. canRead then only checks that a format plugin
  // recognises the file's data, without decoding the picture.
  if (!IsExistingFile(path)) return false;
  QImageReader reader(FromUtf8(path));
  return reader.canRead();
}

}  // namespace

// The lambda captures the profile by reference, so the profile must outlive every copy of the
// context, including the copy Initialise keeps in context_. snapshotKind is read once here, so a
// later change to the profile's kind does not reach this context.
void UseProfile(TVideoEditContext& context, TUserProfile& profile) {
  context.nextSnapshotPath = [&profile](const std::string& input) {
    return profile.NextSnapshotPath(input);
  };
  context.snapshotKind = profile.SnapshotKind();
}

// A null QImage hands the entry nullptr, so the entry drops the picture it held. Any other picture
// is moved into a new TTaskWatermark that is passed to the entry.
void UseTaskEntry(TVideoEditContext& context, TTaskEntry& entry) {
  context.setTaskPicture = [&entry](QImage picture) {
    entry.SetPicture(picture.isNull() ? nullptr
                                      : std::make_unique<TTaskWatermark>(std::move(picture)));
  };
}

// ---- The seek bar ----

TSeekBar::TSeekBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  // The bar's values run from 0 to SeekBarMaximum. The window maps them to and from times against
  // the task's duration with SeekBarPosition and SeekBarTime.
  setRange(0, SeekBarMaximum);
}

// The thumb length comes from the current style, so the mapping matches the groove as drawn.
// SeekBarValueAt turns the click's x coordinate, the bar's width and that length into a value
// between 0 and maximum().
int TSeekBar::ValueAt(const QMouseEvent& event) {
  QStyleOptionSlider option;
  initStyleOption(&option);
  const int thumb = style()->pixelMetric(QStyle::PM_SliderLength, &option, this);
  return SeekBarValueAt(int(event.position().x()), width(), thumb, maximum());
}

// Buttons other than the left one keep QSlider's default handling. A left press skips the base
// class, so the bar jumps straight to the pressed value instead of paging. Pressed is emitted
// before setSliderDown, so the window sets scrubbing_ and the value while the drag starts.
void TSeekBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QSlider::mousePressEvent(event);
  emit Pressed(ValueAt(*event));
  setSliderDown(true);
  event->accept();
}

void TSeekBar::mouseMoveEvent(QMouseEvent* event) {
  // Moves are handled only between a left press and its release. setValue fires valueChanged, but
  // no frame is requested until the release.
  if (!isSliderDown()) return QSlider::mouseMoveEvent(event);
  setValue(ValueAt(*event));
  event->accept();
}

void TSeekBar::mouseReleaseEvent(QMouseEvent* event) {
  // Only a release that ends a drag started here is taken over. Released carries the final value,
  // which the window turns into a single seek.
  if (event->button() != Qt::LeftButton || !isSliderDown())
    return QSlider::mouseReleaseEvent(event);
  setSliderDown(false);
  emit Released(value());
  event->accept();
}

// ---- Start ----

Tfrm_VideoEdit::Tfrm_VideoEdit(QWidget* parent) : QDialog(parent) {
  // BuildLayout must run first, because ConnectHandlers connects the widget pointers it sets.
  // Connecting while those pointers are still null would leave every handler unconnected.
  BuildLayout();
  ConnectHandlers();
  // A black picture until the first frame.
  ShowPicture(QImage());
}

Tfrm_VideoEdit::~Tfrm_VideoEdit() = default;

void Tfrm_VideoEdit::ConnectHandlers() {
  connect(cmb_FormatClass, &QComboBox::currentIndexChanged, this,
          &Tfrm_VideoEdit::cmb_FormatClassChange);
  // The format combo only records its index. The task takes that format later, when ApplyToTask
  // passes formats_.SelectedRow() to ApplyValues.
  connect(cmb_FormatInfo, &QComboBox::currentIndexChanged, this,
          [this](int index) { formats_.Selected = index; });
  // valueChanged fires both for drags and for setValue calls. Its handler only pulls the bar back
  // to 0 when nothing is open.
  connect(stb_PreviewDuration, &QSlider::valueChanged, this,
          &Tfrm_VideoEdit::stb_PreviewDurationChange);
  connect(stb_PreviewDuration, &TSeekBar::Pressed, this,
          &Tfrm_VideoEdit::stb_PreviewDurationMouseDown);
  connect(stb_PreviewDuration, &TSeekBar::Released, this,
          &Tfrm_VideoEdit::stb_PreviewDurationMouseUp);
  // Each button's clicked signal goes to a handler that takes no argument; Qt drops the checked
  // flag. clicked fires only on user action, not on setChecked, which is why ShowValues calls
  // EnableGroups itself.
  const auto click = [this](QAbstractButton* button, void (Tfrm_VideoEdit::*handler)()) {
    connect(button, &QAbstractButton::clicked, this, handler);
  };
  click(btn_PrevFrame, &Tfrm_VideoEdit::btn_PrevFrameClick);
  click(btn_NextFrame, &Tfrm_VideoEdit::btn_NextFrameClick);
  click(btn_CutClipTimeStart, &Tfrm_VideoEdit::btn_CutClipTimeStartClick);
  click(btn_CutClipTimeEnd, &Tfrm_VideoEdit::btn_CutClipTimeEndClick);
  click(bsSkinButton3, &Tfrm_VideoEdit::bsSkinButton3Click);
  click(bsSkinButton4, &Tfrm_VideoEdit::bsSkinButton4Click);
  click(bsSkinButton1, &Tfrm_VideoEdit::bsSkinButton1Click);
  click(bsSkinButton2, &Tfrm_VideoEdit::bsSkinButton2Click);
  click(bsSkinButton17, &Tfrm_VideoEdit::bsSkinButton17Click);
  click(btn_BrowserPic, &Tfrm_VideoEdit::btn_BrowserPicClick);
  click(btn_WaterMarkTextFont, &Tfrm_VideoEdit::btn_WaterMarkTextFontClick);
  click(btn_WaterMarkTextColor, &Tfrm_VideoEdit::btn_WaterMarkTextColorClick);
  click(cdg_WaterMarkTransColor, &Tfrm_VideoEdit::cdg_WaterMarkTransColorClick);
  click(chk_Crop, &Tfrm_VideoEdit::chk_CropClick);
  click(chk_Pad, &Tfrm_VideoEdit::chk_PadClick);
  click(chk_Scale, &Tfrm_VideoEdit::chk_ScaleClick);
  click(chk_Rotate, &Tfrm_VideoEdit::chk_RotateClick);
  click(chk_WaterMarkPic, &Tfrm_VideoEdit::chk_WaterMarkPicClick);
  click(chk_WaterMarkText, &Tfrm_VideoEdit::chk_WaterMarkTextClick);
  connect(tkb_AudioVolumn, &QSlider::valueChanged, this, &Tfrm_VideoEdit::tkb_AudioVolumnChange);
  connect(tkb_WaterMarkAlphaBlend, &QSlider::valueChanged, this,
          &Tfrm_VideoEdit::tkb_WaterMarkAlphaBlendChange);
  // OK and Cancel only close the dialog. Nothing reaches the task unless the caller runs
  // ApplyToTask after an accepted exec.
  connect(btn_OK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool Tfrm_VideoEdit::Initialise(const TVideoEditContext& context, TTaskRecord& task) {
  // context_ and task_ are stored before any check, so they are set even when this returns false.
  context_ = context;
  task_ = &task;
  if (!context_.engine) return false;
  renderer_ = std::make_unique<TRenderVideo>(*context_.engine);
  if (!renderer_->OpenFile(FromUtf8(GetText(task.SourceFile)))) return false;
  // The frame callback captures this. It is safe to hold because the window owns the renderer,
  // which therefore cannot outlive it.
  renderer_->SetOnFrame([this](const QImage& frame, int64_t pts) { OnFrame(frame, pts); });

  // FillFormats reads task_, so it must run after task_ is assigned.
  FillFormats();
  // The button needs both an editFormat callback and a catalogue. This matches the early return in
  // bsSkinButton17Click.
  bsSkinButton17->setEnabled(bool(context_.editFormat) && context_.catalogue);
  edt_InputFileName->setText(FromUtf8(ShownInputName(task)));
  const TVideoEditValues values = ValuesOfTask(task);
  ShowValues(values);
  // The first frame, or with a trim the frame at its start.
  if (values.trimTicked)
    renderer_->FrameAt(values.startMark);
  else
    renderer_->NextFrame();
  return true;
}

void Tfrm_VideoEdit::FillFormats() {
  // The class is first set to item 0 and its formats are loaded, as a fallback. SelectTaskFormat
  // then moves both selections to the task's own class and format when it can. Without a
  // catalogue, both combos are filled empty.
  classes_.Clear();
  formats_.Clear();
  if (context_.catalogue) {
    TOutputFormatList& catalogue = *context_.catalogue;
    catalogue.FillClassItems(classes_, int(context_.classIcons.size()));
    if (!classes_.Items.empty()) {
      classes_.Selected = 0;
      catalogue.FillFormatItems(classes_.Items[0].Row->Record.ClassId, formats_,
                                int(context_.formatIcons.size()));
      if (!formats_.Items.empty()) formats_.Selected = 0;
    }
    catalogue.SelectTaskFormat(classes_, formats_, GetText(task_->FormatName),
                               task_->FormatClassId, int(context_.formatIcons.size()));
  }
  FillIconCombo(*cmb_FormatClass, classes_, context_.classIcons);
  FillIconCombo(*cmb_FormatInfo, formats_, context_.formatIcons);
}

void Tfrm_VideoEdit::ShowValues(const TVideoEditValues& values) {
  chkEnableCutClip->setEnabled(values.trimAllowed);
  chkEnableCutClip->setChecked(values.trimTicked);
  // The bar is set to 0 here. OnFrame moves it to the first frame shown once that frame arrives.
  stb_PreviewDuration->setValue(0);
  // The trim marks are kept as numbers in members. The trim buttons and Values() read these
  // members, not the edit texts.
  startMark_ = values.startMark;
  endMark_ = values.endMark;
  edt_CutClipTimeStart->setText(FromUtf8(values.startText));
  edt_CutClipTimeEnd->setText(FromUtf8(values.endText));
  cmb_VideoNorm->setCurrentIndex(values.videoNorm);
  rdg_FrameAspect->button(values.aspect)->setChecked(true);
  tkb_AudioVolumn->setValue(values.volume);
  // The label is set by an explicit call, because QSlider::setValue emits nothing when the value
  // equals the current one.
  tkb_AudioVolumnChange(values.volume);
  chk_Crop->setChecked(values.crop);
  chk_Pad->setChecked(values.pad);
  for (size_t i = 0; i < 4; ++i) {
    edt_Crop[i]->setText(FromUtf8(values.cropMargins[i]));
    edt_Pad[i]->setText(FromUtf8(values.padMargins[i]));
  }
  ckb_VertFlip->setChecked(values.flipVertical);
  ckb_HoriFlip->setChecked(values.flipHorizontal);
  chk_Negate->setChecked(values.negate);
  chk_Scale->setChecked(values.scale);
  edt_Scale->setText(FromUtf8(values.scaleText));
  chk_Rotate->setChecked(values.rotate);
  edt_Rotate->setText(FromUtf8(values.rotateText));
  chk_WaterMarkPic->setChecked(values.pictureMark);
  edt_WaterMarkPic->setText(FromUtf8(values.picturePath));
  edt_WaterMarkPicPosX->setText(FromUtf8(values.pictureX));
  edt_WaterMarkPicPosY->setText(FromUtf8(values.pictureY));
  keyColor_ = values.keyColor;
  ShowColor(*cdg_WaterMarkTransColor, keyColor_);
  tkb_WaterMarkAlphaBlend->setValue(values.alpha);
  tkb_WaterMarkAlphaBlendChange(values.alpha);
  chk_WaterMarkText->setChecked(values.textMark);
  edt_WaterMarkText->setText(FromUtf8(values.text));
  edt_WaterMarkTextPosX->setText(FromUtf8(values.textX));
  edt_WaterMarkTextPosY->setText(FromUtf8(values.textY));
  // textFont_ is reset before RecordToFont, so any field the record does not carry starts from its
  // default, not from an earlier task.
  textFont_ = TRecordFont{};
  RecordToFont(values.font, textFont_);
  ShowColor(*btn_WaterMarkTextColor, ColorToRecord(textFont_.color));
  chk_TimeStamp->setChecked(values.copyTimestamps);
  // setChecked does not emit clicked, so the enabled state of the option groups is set here
  // directly.
  EnableGroups();
}

void Tfrm_VideoEdit::ShowColor(QAbstractButton& button, int32_t color) {
  // The swatch is a 28×14 pixmap filled with the colour. The tooltip is QColor::name(), the
  // #rrggbb form.
  QPixmap swatch(28, 14);
  swatch.fill(ColorFromRecord(color));
  button.setIcon(QIcon(swatch));
  button.setIconSize(swatch.size());
  button.setToolTip(ColorFromRecord(color).name());
}

void Tfrm_VideoEdit::EnableGroups() {
  for (QLineEdit* edit : edt_Crop) edit->setEnabled(chk_Crop->isChecked());
  for (QLineEdit* edit : edt_Pad) edit->setEnabled(chk_Pad->isChecked());
  edt_Scale->setEnabled(chk_Scale->isChecked());
  edt_Rotate->setEnabled(chk_Rotate->isChecked());
  // These lists hold the controls each watermark tick switches. The tick boxes themselves stay
  // enabled.
  for (QWidget* control : pictureMarkControls_) control->setEnabled(chk_WaterMarkPic->isChecked());
  for (QWidget* control : textMarkControls_) control->setEnabled(chk_WaterMarkText->isChecked());
}

TVideoEditValues Tfrm_VideoEdit::Values() const {
  TVideoEditValues values;
  // trimAllowed is taken from the tick box's enabled state, which btn_CutClipTimeEndClick may have
  // changed since ShowValues.
  values.trimAllowed = chkEnableCutClip->isEnabled();
  values.trimTicked = chkEnableCutClip->isChecked();
  // The marks come from the members, while the texts come from the edit fields. ApplyValues
  // therefore gets both, even if a user edited a time by hand.
  values.startMark = startMark_;
  values.endMark = endMark_;
  values.startText = ToUtf8(edt_CutClipTimeStart->text());
  values.endText = ToUtf8(edt_CutClipTimeEnd->text());
  values.videoNorm = cmb_VideoNorm->currentIndex();
  values.aspect = rdg_FrameAspect->checkedId();
  values.volume = tkb_AudioVolumn->value();
  values.crop = chk_Crop->isChecked();
  values.pad = chk_Pad->isChecked();
  for (size_t i = 0; i < 4; ++i) {
    values.cropMargins[i] = ToUtf8(edt_Crop[i]->text());
    values.padMargins[i] = ToUtf8(edt_Pad[i]->text());
  }
  values.flipVertical = ckb_VertFlip->isChecked();
  values.flipHorizontal = ckb_HoriFlip->isChecked();
  values.negate = chk_Negate->isChecked();
  values.scale = chk_Scale->isChecked();
  values.scaleText = ToUtf8(edt_Scale->text());
  values.rotate = chk_Rotate->isChecked();
  values.rotateText = ToUtf8(edt_Rotate->text());
  values.pictureMark = chk_WaterMarkPic->isChecked();
  values.picturePath = ToUtf8(edt_WaterMarkPic->text());
  values.pictureX = ToUtf8(edt_WaterMarkPicPosX->text());
  values.pictureY = ToUtf8(edt_WaterMarkPicPosY->text());
  values.keyColor = keyColor_;
  values.alpha = tkb_WaterMarkAlphaBlend->value();
  values.textMark = chk_WaterMarkText->isChecked();
  values.text = ToUtf8(edt_WaterMarkText->text());
  values.textX = ToUtf8(edt_WaterMarkTextPosX->text());
  values.textY = ToUtf8(edt_WaterMarkTextPosY->text());
  FontToRecord(textFont_, values.font);
  values.copyTimestamps = chk_TimeStamp->isChecked();
  return values;
}

// ---- The frame ----

void Tfrm_VideoEdit::OnFrame(const QImage& frame, int64_t pts) {
  // The snapshot result is cleared, so an old message does not stay under a new frame.
  lbl_CapturePicHint->clear();
  ShowPicture(frame);
  lbl_CurrentPTS->setText(FromUtf8(FrameTimeText(pts)));
  // While the user drags, the bar follows the mouse. Otherwise it follows pts. The QSignalBlocker
  // stops setValue from calling stb_PreviewDurationChange.
  if (!scrubbing_ && task_) {
    const QSignalBlocker blocker(stb_PreviewDuration);
    stb_PreviewDuration->setValue(SeekBarPosition(pts, task_->Duration));
  }
}

void Tfrm_VideoEdit::ShowPicture(const QImage& frame) {
  // A new black canvas of the fixed size is made on every call. FitPicture's rectangle places the
  // frame inside it, and a null frame leaves the canvas black.
  framePicture_ = QImage(FramePictureWidth, FramePictureHeight, QImage::Format_RGB32);
  framePicture_.fill(Qt::black);
  if (!frame.isNull()) {
    const TFitRect fit =
        FitPicture(frame.width(), frame.height(), FramePictureWidth, FramePictureHeight);
    QPainter painter(&framePicture_);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(fit.x, fit.y, fit.width, fit.height), frame);
  }
  Img_Frame->setPixmap(QPixmap::fromImage(framePicture_));
}

void Tfrm_VideoEdit::stb_PreviewDurationChange(int value) {
  // Without an open file, any move away from 0 is undone. The setValue(0) re-enters this handler
  // with 0 and stops there.
  if (value != 0 && (!renderer_ || !renderer_->IsOpen())) stb_PreviewDuration->setValue(0);
}

void Tfrm_VideoEdit::stb_PreviewDurationMouseDown(int value) {
  // scrubbing_ is set before the value changes, so a frame arriving during the drag does not move
  // the bar away from the mouse.
  scrubbing_ = true;
  stb_PreviewDuration->setValue(value);
}

void Tfrm_VideoEdit::stb_PreviewDurationMouseUp(int value) {
  // The seek happens only once, on release. scrubbing_ is still true during FrameAt, so a frame
  // that OnFrame receives inside that call leaves the bar where it was released.
  if (renderer_ && task_) renderer_->FrameAt(SeekBarTime(value, task_->Duration));
  scrubbing_ = false;
}

void Tfrm_VideoEdit::btn_PrevFrameClick() {
  if (renderer_) renderer_->PreviousFrame();
}

void Tfrm_VideoEdit::btn_NextFrameClick() {
  if (renderer_) renderer_->NextFrame();
}

// ---- Trim marks ----

void Tfrm_VideoEdit::btn_CutClipTimeStartClick() {
  // A mark needs a frame on screen, because its time is the renderer's CurrentPTS. Only startMark
  // and startText are copied back. When SetStartMark refuses, both marks stay as they were.
  if (!renderer_ || renderer_->FrameBitmap().isNull()) return;  // no frame shown
  TVideoEditValues values;
  if (!SetStartMark(values, renderer_->CurrentPTS())) return;
  startMark_ = values.startMark;
  edt_CutClipTimeStart->setText(FromUtf8(values.startText));
}

void Tfrm_VideoEdit::btn_CutClipTimeEndClick() {
  if (!renderer_ || renderer_->FrameBitmap().isNull()) return;
  TVideoEditValues values;
  // The current start mark goes in so SetEndMark can weigh the end against it. Its trimAllowed
  // result enables or disables the trim tick box.
  values.startMark = startMark_;
  if (!SetEndMark(values, renderer_->CurrentPTS())) return;
  endMark_ = values.endMark;
  edt_CutClipTimeEnd->setText(FromUtf8(values.endText));
  chkEnableCutClip->setEnabled(values.trimAllowed);
}

void Tfrm_VideoEdit::bsSkinButton3Click() {
  // This seeks to the time typed in the field, not to the stored mark, so a hand-edited time can
  // be previewed.
  if (renderer_) renderer_->FrameAt(TimeOfText(ToUtf8(edt_CutClipTimeStart->text())));
}

void Tfrm_VideoEdit::bsSkinButton4Click() {
  if (renderer_) renderer_->FrameAt(TimeOfText(ToUtf8(edt_CutClipTimeEnd->text())));
}

// ---- Other buttons ----

void Tfrm_VideoEdit::bsSkinButton1Click() {
  bool saved = false;
  // The file name comes from the profile's callback for the opened input. An empty name or a
  // failed save shows the failure text. Either text stays until the next frame clears it.
  if (renderer_ && context_.nextSnapshotPath) {
    const std::string path = context_.nextSnapshotPath(ToUtf8(renderer_->OpenedFile()));
    saved = !path.empty() && renderer_->SaveSnapshot(context_.snapshotKind, FromUtf8(path));
  }
  lbl_CapturePicHint->setText(QString::fromUtf8(saved ? "拍照成功" : "拍照失败"));
}

void Tfrm_VideoEdit::bsSkinButton2Click() {
  const QString file = edt_InputFileName->text();
  // Without an openFile callback, the file is handed to the desktop as a local URL.
  if (context_.openFile)
    context_.openFile(file);
  else
    QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

void Tfrm_VideoEdit::bsSkinButton17Click() {
  // The class comes from the selected class row, else from the task. The name comes from the
  // selected format, else from the task. After OK, the catalogue is saved and FillFormats
  // reselects the task's format, because task_ is unchanged until ApplyToTask.
  if (!context_.editFormat || !context_.catalogue) return;
  const TFormatRow* format = formats_.SelectedRow();
  const TFormatRow* group = classes_.SelectedRow();
  const int32_t classId = group ? int32_t(group->Record.ClassId) : int32_t(task_->FormatClassId);
  if (!context_.editFormat(classId, format ? format->Name() : GetText(task_->FormatName))) return;
  context_.catalogue->Save();
  FillFormats();
}

void Tfrm_VideoEdit::cmb_FormatClassChange(int index) {
  // A new class refills the format list and selects its first format, or none when the class is
  // empty.
  classes_.Selected = index;
  const TFormatRow* group = classes_.SelectedRow();
  formats_.Clear();
  if (group && context_.catalogue)
    context_.catalogue->FillFormatItems(group->Record.ClassId, formats_,
                                        int(context_.formatIcons.size()));
  if (!formats_.Items.empty()) formats_.Selected = 0;
  FillIconCombo(*cmb_FormatInfo, formats_, context_.formatIcons);
}

void Tfrm_VideoEdit::tkb_AudioVolumnChange(int value) {
  lbl_AudioVolumHint->setText(FromUtf8(VolumeLabel(value)));
}

void Tfrm_VideoEdit::tkb_WaterMarkAlphaBlendChange(int value) {
  lbl_WaterMarkAlphaBlend->setText(FromUtf8(AlphaLabel(value)));
}

void Tfrm_VideoEdit::btn_BrowserPicClick() {
  // The dialog opens at the current path. Cancel returns an empty string, which leaves the field
  // unchanged.
  const QString file = QFileDialog::getOpenFileName(this, QString::fromUtf8("选择图片"),
                                                    edt_WaterMarkPic->text(),
                                                    QString::fromUtf8(PictureFilter));
  if (!file.isEmpty()) edt_WaterMarkPic->setText(file);
}

void Tfrm_VideoEdit::btn_WaterMarkTextFontClick() {
  bool ok = false;
  // ok is false after Cancel, which keeps the current font.
  const QFont font =
      QFontDialog::getFont(&ok, textFont_.font, this, QString::fromUtf8("选择字体"));
  if (ok) textFont_.font = font;
}

void Tfrm_VideoEdit::btn_WaterMarkTextColorClick() {
  // The dialog returns an invalid colour on Cancel, and nothing changes then. The colour is kept
  // as a QColor in textFont_ and shown through its record form.
  const QColor color =
      QColorDialog::getColor(textFont_.color, this, QString::fromUtf8("文字颜色"));
  if (!color.isValid()) return;
  textFont_.color = color;
  ShowColor(*btn_WaterMarkTextColor, ColorToRecord(color));
}

void Tfrm_VideoEdit::cdg_WaterMarkTransColorClick() {
  const QColor color =
      QColorDialog::getColor(ColorFromRecord(keyColor_), this, QString::fromUtf8("透明颜色"));
  if (!color.isValid()) return;
  keyColor_ = ColorToRecord(color);
  ShowColor(*cdg_WaterMarkTransColor, keyColor_);
}

// Each tick box reruns the whole of EnableGroups, not just its own group.
void Tfrm_VideoEdit::chk_CropClick() { EnableGroups(); }
void Tfrm_VideoEdit::chk_PadClick() { EnableGroups(); }
void Tfrm_VideoEdit::chk_ScaleClick() { EnableGroups(); }
void Tfrm_VideoEdit::chk_RotateClick() { EnableGroups(); }
void Tfrm_VideoEdit::chk_WaterMarkPicClick() { EnableGroups(); }
void Tfrm_VideoEdit::chk_WaterMarkTextClick() { EnableGroups(); }

// ---- Applying ----

void Tfrm_VideoEdit::ApplyToTask() {
  // Before Initialise there is no task, and nothing happens. ApplyValues writes the controls into
  // the task and returns a request. It uses IsReadablePicture to judge the watermark path. Only a
  // request with load set, and a context that can take a picture, loads the file with its key
  // colour and alpha.
  if (!task_) return;
  const TPictureMarkRequest request =
      ApplyValues(Values(), formats_.SelectedRow(), *task_, IsReadablePicture);
  if (!request.load || !context_.setTaskPicture) return;
  context_.setTaskPicture(
      LoadWatermarkPicture(FromUtf8(request.file), request.keyColor, request.alpha));
}

}  // namespace vidora
