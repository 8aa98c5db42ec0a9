// Tfrm_VideoEdit: its controls, their names and places.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "AppTheme.h"
#include "CatalogueIcons.h"
#include "VideoEditWindow.h"

namespace vidora {
namespace {

// Every caption and name in this file is UTF-8 Chinese text, so it is decoded as UTF-8 rather than
// Latin-1.
QString Text(const char* utf8) { return QString::fromUtf8(utf8); }

// Names a control for code (objectName) and for assistive technology.
template <typename Widget>
Widget* Named(Widget* widget, const char* objectName, const char* accessibleName) {
  widget->setObjectName(QString::fromUtf8(objectName));
  widget->setAccessibleName(Text(accessibleName));
  return widget;
}

QPushButton* Button(QWidget* parent, const char* caption, const char* objectName,
                    const char* accessibleName = nullptr) {
  auto* button = new QPushButton(Text(caption), parent);
  // With auto-default off, a button does not become the dialog's Enter button when it gets focus,
  // so Enter stays with btn_OK, the one made default.
  button->setAutoDefault(false);
  // When no accessible name is given, the caption serves as one, e.g. "设置" for bsSkinButton17; the
  // "<" and ">" buttons pass names of their own.
  return Named(button, objectName, accessibleName ? accessibleName : caption);
}

QCheckBox* CheckBox(QWidget* parent, const char* caption, const char* objectName,
                    const char* accessibleName = nullptr) {
  return Named(new QCheckBox(Text(caption), parent), objectName,
               accessibleName ? accessibleName : caption);
}

QLineEdit* Edit(QWidget* parent, const char* objectName, const char* accessibleName,
                int width = 0) {
  auto* edit = Named(new QLineEdit(parent), objectName, accessibleName);
  // A width of zero, the default, leaves the edit free to stretch in its layout.
  if (width > 0) edit->setFixedWidth(width);
  return edit;
}

QLabel* Caption(QWidget* parent, const char* caption, QWidget* buddy = nullptr) {
  auto* label = new QLabel(Text(caption), parent);
  // The buddy ties the label to the control it names; with no buddy the label stands alone.
  if (buddy) label->setBuddy(buddy);
  return label;
}

// The four margin edits of the crop or pad group, two per row.
void MarginGrid(QGroupBox* group, QCheckBox* tick, std::array<QLineEdit*, 4>& edits,
                const char* prefix, const char* what) {
  // The three tables share one index, so Sides, Captions and Names must keep the same top, bottom,
  // left, right order as the edits array.
  static const char* const Sides[4] = {"Top", "Bottom", "Left", "Right"};
  static const char* const Captions[4] = {"上：", "下：", "左：", "右："};
  static const char* const Names[4] = {"上", "下", "左", "右"};
  auto* grid = new QGridLayout(group);
  // The check box fills the first row across all four grid columns.
  grid->addWidget(tick, 0, 0, 1, 4);
  for (int i = 0; i < 4; ++i) {
    // Object names join the prefix and the side, e.g. prefix "edt_Crop" with i = 2 gives
    // edt_CropLeft; accessible names join what and the side, giving 修剪左.
    const QByteArray objectName = QByteArray(prefix) + Sides[i];
    const QByteArray accessible = QByteArray(what) + Names[i];
    edits[size_t(i)] = Edit(group, objectName.constData(), accessible.constData(), 80);
    // Row 1 + i / 2 and column (i % 2) * 2 place the pairs: i = 0 (top) goes in row 1, columns
    // 0-1; i = 1 (bottom) in row 1, columns 2-3; i = 2 (left) in row 2, columns 0-1; i = 3 (right)
    // in row 2, columns 2-3.
    grid->addWidget(Caption(group, Captions[i], edits[size_t(i)]), 1 + i / 2, (i % 2) * 2,
                    Qt::AlignRight);
    grid->addWidget(edits[size_t(i)], 1 + i / 2, (i % 2) * 2 + 1, Qt::AlignLeft);
  }
  // The empty column 4 and row 3 take up the spare space, which keeps the edits packed at the top
  // left of the group.
  grid->setColumnStretch(4, 1);
  grid->setRowStretch(3, 1);
}

}  // namespace

// Creates every control of the edit window and lays it out: a head grid with the format combos and
// the input file, six tabbed pages built by the Build...Page methods, and the OK/Cancel row. Every
// member pointer it fills stays null until this has run, so it must come before any code that
// reads the controls.
void Tfrm_VideoEdit::BuildLayout() {
  setObjectName(QStringLiteral("Tfrm_VideoEdit"));
  setWindowTitle(Text("视频编辑"));
  setAccessibleName(Text("视频编辑"));
  setModal(true);

  cmb_FormatClass = Named(new QComboBox(this), "cmb_FormatClass", "格式分类");
  cmb_FormatInfo = Named(new QComboBox(this), "cmb_FormatInfo", "输出格式");
  // Both combos use the catalogue icon size. Their width is based on eight characters plus the
  // icon, not on the item texts, so a long format name does not widen the window.
  for (QComboBox* combo : {cmb_FormatClass, cmb_FormatInfo}) {
    combo->setIconSize(QSize(CatalogueIconSize, CatalogueIconSize));
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(8);
  }
  bsSkinButton17 = Button(this, "设置", "bsSkinButton17");
  edt_InputFileName = Edit(this, "edt_InputFileName", "输入文件");
  // Read-only: the input file name is shown here, not typed.
  edt_InputFileName->setReadOnly(true);
  bsSkinButton2 = Button(this, "播放", "bsSkinButton2");

  auto* head = new QGridLayout;
  head->addWidget(Caption(this, "输出格式：", cmb_FormatClass), 0, 0);
  auto* formats = new QHBoxLayout;
  // Stretch factors 2 and 3 split the row's width between the class combo and the format combo in
  // a 2:3 ratio.
  formats->addWidget(cmb_FormatClass, 2);
  formats->addWidget(cmb_FormatInfo, 3);
  head->addLayout(formats, 0, 1);
  head->addWidget(bsSkinButton17, 0, 2);
  head->addWidget(Caption(this, "输入文件：", edt_InputFileName), 1, 0);
  head->addWidget(edt_InputFileName, 1, 1);
  head->addWidget(bsSkinButton2, 1, 2);
  // Only column 1, with the combos and the file name, takes extra width; the captions and buttons
  // keep their size.
  head->setColumnStretch(1, 1);

  pages_ = Named(new QTabWidget(this), "pgc_Edit", "编辑页");
  pages_->addTab(BuildTrimPage(), Text("剪辑"));
  pages_->addTab(BuildStandardPage(), Text("标准"));
  pages_->addTab(BuildCropPadPage(), Text("修剪/填充"));
  pages_->addTab(BuildFilterPage(), Text("滤镜"));
  pages_->addTab(BuildWatermarkPage(), Text("添加文字图片"));
  pages_->addTab(BuildOtherPage(), Text("其他"));

  // Neither OK nor Cancel is connected in this method; only their look and the default role are
  // set here.
  btn_OK = Button(this, "确定", "btn_OK");
  btn_OK->setDefault(true);
  SetThemeRole(*btn_OK, ThemeRolePrimary);
  btn_Cancel = Button(this, "取消", "btn_Cancel");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btn_OK);
  buttons->addWidget(btn_Cancel);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(head);
  layout->addWidget(pages_, 1);
  layout->addLayout(buttons);
  // Set once the layout is in place; if the layout's minimum size is larger, the minimum still
  // wins.
  resize(VideoEditWidth, VideoEditHeight);
}

QWidget* Tfrm_VideoEdit::BuildTrimPage() {
  // Each page is created without a parent; addTab in BuildLayout reparents it to the tab widget,
  // which then owns it.
  auto* page = Named(new QWidget, "tbs_Cut", "剪辑");
  Img_Frame = Named(new QLabel(page), "Img_Frame", "视频画面");
  // The fixed size keeps the picture area, and with it the page, from resizing as its contents
  // change.
  Img_Frame->setFixedSize(FramePictureWidth, FramePictureHeight);
  lbl_CurrentPTS = Named(new QLabel(Text("00:00:00.000"), page), "lbl_CurrentPTS", "当前时间");
  btn_PrevFrame = Button(page, "<", "btn_PrevFrame", "上一帧");
  stb_PreviewDuration = Named(new TSeekBar(page), "stb_PreviewDuration", "预览进度");
  btn_NextFrame = Button(page, ">", "btn_NextFrame", "下一帧");
  // The step buttons keep their hint size, so the seek bar between them, with stretch 1, takes all
  // the extra width.
  for (QPushButton* button : {btn_PrevFrame, btn_NextFrame})
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  bsSkinButton1 = Button(page, "截图保存", "bsSkinButton1");
  lbl_CapturePicHint = Named(new QLabel(page), "lbl_CapturePicHint", "截图提示");
  SetThemeRole(*lbl_CapturePicHint, ThemeRoleHint);

  btn_CutClipTimeStart = Button(page, "设为起始时间", "btn_CutClipTimeStart");
  edt_CutClipTimeStart = Edit(page, "edt_CutClipTimeStart", "起始时间", 110);
  bsSkinButton3 = Button(page, ">", "bsSkinButton3", "跳到起始时间");
  btn_CutClipTimeEnd = Button(page, "设为结束时间", "btn_CutClipTimeEnd");
  edt_CutClipTimeEnd = Edit(page, "edt_CutClipTimeEnd", "结束时间", 110);
  bsSkinButton4 = Button(page, ">", "bsSkinButton4", "跳到结束时间");
  for (QLineEdit* edit : {edt_CutClipTimeStart, edt_CutClipTimeEnd}) {
    // Two-digit hours, minutes and seconds, then milliseconds; blanks show
    // the places not typed yet.
    edit->setInputMask(QStringLiteral("90:00:00.000; "));
    // Set after the mask, so the text is laid into the mask's positions.
    edit->setText(QString::fromUtf8(ZeroTimeText.data(), int(ZeroTimeText.size())));
  }
  for (QPushButton* button : {bsSkinButton3, bsSkinButton4})
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  chkEnableCutClip = CheckBox(page, "启用剪辑", "chkEnableCutClip");

  auto* steps = new QHBoxLayout;
  steps->addWidget(btn_PrevFrame);
  steps->addWidget(stb_PreviewDuration, 1);
  steps->addWidget(btn_NextFrame);

  auto* side = new QGridLayout;
  // In the side column, rows 0-7 hold the time, snapshot, hint, start and end controls and the
  // enable box. Each spans both columns except the edit and jump pairs in rows 4 and 6. The empty
  // row 8 absorbs extra height.
  side->addWidget(lbl_CurrentPTS, 0, 0, 1, 2);
  side->addWidget(bsSkinButton1, 1, 0, 1, 2);
  side->addWidget(lbl_CapturePicHint, 2, 0, 1, 2);
  side->addWidget(btn_CutClipTimeStart, 3, 0, 1, 2);
  side->addWidget(edt_CutClipTimeStart, 4, 0);
  side->addWidget(bsSkinButton3, 4, 1);
  side->addWidget(btn_CutClipTimeEnd, 5, 0, 1, 2);
  side->addWidget(edt_CutClipTimeEnd, 6, 0);
  side->addWidget(bsSkinButton4, 6, 1);
  side->addWidget(chkEnableCutClip, 7, 0, 1, 2);
  side->setRowStretch(8, 1);

  auto* picture = new QVBoxLayout;
  picture->addWidget(Img_Frame);
  picture->addLayout(steps);
  picture->addStretch(1);
  auto* layout = new QHBoxLayout(page);
  layout->addLayout(picture);
  // Only the side column stretches; the picture column keeps the fixed frame width.
  layout->addLayout(side, 1);
  return page;
}

QWidget* Tfrm_VideoEdit::BuildStandardPage() {
  auto* page = Named(new QWidget, "tbs_Standard", "标准");
  cmb_VideoNorm = Named(new QComboBox(page), "cmb_VideoNorm", "视频制式");
  // Items are added in VideoNormItems order, so a combo index is a position in that table.
  for (const char* item : VideoNormItems) cmb_VideoNorm->addItem(Text(item));

  auto* aspect = Named(new QGroupBox(Text("视频高宽比"), page), "rdg_FrameAspect", "视频高宽比");
  // The button group is parented to the group box and lives as long as it does. Each radio's id is
  // its index in AspectItems, so checkedId() gives that index, or -1 when no radio is checked.
  rdg_FrameAspect = new QButtonGroup(aspect);
  auto* aspectRow = new QHBoxLayout(aspect);
  for (size_t i = 0; i < AspectItems.size(); ++i) {
    auto* radio = new QRadioButton(Text(AspectItems[i]), aspect);
    // Object names run rdg_FrameAspect_0, _1 and so on, by position.
    radio->setObjectName(QStringLiteral("rdg_FrameAspect_%1").arg(i));
    radio->setAccessibleName(Text(AspectItems[i]));
    rdg_FrameAspect->addButton(radio, int(i));
    aspectRow->addWidget(radio);
  }
  aspectRow->addStretch(1);

  tkb_AudioVolumn = Named(new QSlider(Qt::Horizontal, page), "tkb_AudioVolumn", "音频转换音量");
  // The slider runs from 0 to VolumeMaximum, and one page step moves it by 50.
  tkb_AudioVolumn->setRange(0, VolumeMaximum);
  tkb_AudioVolumn->setPageStep(50);
  lbl_AudioVolumHint = Named(new QLabel(page), "lbl_AudioVolumHint", "音量提示");
  lbl_AudioVolumHint->setBuddy(tkb_AudioVolumn);

  auto* norm = new QHBoxLayout;
  norm->addWidget(Caption(page, "(VCD/SVCD/DVD)视频制式", cmb_VideoNorm));
  norm->addWidget(cmb_VideoNorm);
  norm->addStretch(1);
  auto* layout = new QVBoxLayout(page);
  layout->addLayout(norm);
  layout->addWidget(aspect);
  layout->addWidget(lbl_AudioVolumHint);
  layout->addWidget(tkb_AudioVolumn);
  layout->addStretch(1);
  return page;
}

QWidget* Tfrm_VideoEdit::BuildCropPadPage() {
  auto* page = Named(new QWidget, "tbs_CropPad", "修剪/填充");
  auto* crop = Named(new QGroupBox(Text("修剪"), page), "grp_Crop", "修剪");
  chk_Crop = CheckBox(crop, "启用修剪", "chk_Crop");
  // Crop and pad share the grid builder; their edits differ only by prefix, and both arrays are
  // filled in the same top, bottom, left, right order.
  MarginGrid(crop, chk_Crop, edt_Crop, "edt_Crop", "修剪");
  auto* pad = Named(new QGroupBox(Text("填充"), page), "grp_Pad", "填充");
  chk_Pad = CheckBox(pad, "启用填充", "chk_Pad");
  MarginGrid(pad, chk_Pad, edt_Pad, "edt_Pad", "填充");
  auto* layout = new QHBoxLayout(page);
  layout->addWidget(crop);
  layout->addWidget(pad);
  return page;
}

QWidget* Tfrm_VideoEdit::BuildFilterPage() {
  auto* page = Named(new QWidget, "tbs_Filter", "滤镜");
  auto* group = Named(new QGroupBox(Text("视频滤镜"), page), "grp_VideoFilter", "视频滤镜");
  ckb_VertFlip = CheckBox(group, "垂直翻转", "ckb_VertFlip");
  ckb_HoriFlip = CheckBox(group, "水平翻转", "ckb_HoriFlip");
  chk_Negate = CheckBox(group, "反色", "chk_Negate");
  chk_Scale = CheckBox(group, "比例", "chk_Scale");
  // Scale and rotate each pair a check box with a value edit in the same row.
  edt_Scale = Edit(group, "edt_Scale", "比例", 110);
  chk_Rotate = CheckBox(group, "旋转", "chk_Rotate");
  edt_Rotate = Edit(group, "edt_Rotate", "旋转角度", 110);
  auto* grid = new QGridLayout(group);
  grid->addWidget(ckb_VertFlip, 0, 0);
  grid->addWidget(ckb_HoriFlip, 0, 1);
  grid->addWidget(chk_Negate, 0, 2);
  grid->addWidget(chk_Scale, 1, 0);
  grid->addWidget(edt_Scale, 1, 1);
  grid->addWidget(chk_Rotate, 2, 0);
  grid->addWidget(edt_Rotate, 2, 1);
  // Column 3 and row 3 are empty and take the spare space, keeping the filters at the top left.
  grid->setColumnStretch(3, 1);
  grid->setRowStretch(3, 1);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(group);
  return page;
}

QWidget* Tfrm_VideoEdit::BuildWatermarkPage() {
  auto* page = Named(new QWidget, "tbs_WaterMark", "添加文字图片");
  auto* picture =
      Named(new QGroupBox(Text("添加图片（水印）"), page), "grp_WaterMarkPic", "添加图片（水印）");
  chk_WaterMarkPic = CheckBox(picture, "启用", "chk_WaterMarkPic", "启用图片水印");
  edt_WaterMarkPic = Edit(picture, "edt_WaterMarkPic", "水印图片");
  btn_BrowserPic = Button(picture, "选择", "btn_BrowserPic", "选择图片");
  edt_WaterMarkPicPosX = Edit(picture, "edt_WaterMarkPicPosX", "图片左边距", 60);
  edt_WaterMarkPicPosY = Edit(picture, "edt_WaterMarkPicPosY", "图片上边距", 60);
  // This button has no caption, so its accessible name 透明颜色 is what identifies it.
  cdg_WaterMarkTransColor = Button(picture, "", "cdg_WaterMarkTransColor", "透明颜色");
  cdg_WaterMarkTransColor->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  lbl_WaterMarkAlphaBlend = Named(new QLabel(picture), "lbl_WaterMarkAlphaBlend", "透明度");
  tkb_WaterMarkAlphaBlend =
      Named(new QSlider(Qt::Horizontal, picture), "tkb_WaterMarkAlphaBlend", "透明度");
  tkb_WaterMarkAlphaBlend->setRange(0, AlphaMaximum);
  auto* pictureGrid = new QGridLayout(picture);
  pictureGrid->addWidget(chk_WaterMarkPic, 0, 0);
  // The path edit spans columns 1-5, so its right edge lines up with the colour button below it,
  // and the browse button sits in column 6.
  pictureGrid->addWidget(edt_WaterMarkPic, 0, 1, 1, 5);
  pictureGrid->addWidget(btn_BrowserPic, 0, 6);
  QLabel* pictureX = Caption(picture, "左：", edt_WaterMarkPicPosX);
  QLabel* pictureY = Caption(picture, "上：", edt_WaterMarkPicPosY);
  QLabel* key = Caption(picture, "透明颜色：", cdg_WaterMarkTransColor);
  pictureGrid->addWidget(pictureX, 1, 0, Qt::AlignRight);
  pictureGrid->addWidget(edt_WaterMarkPicPosX, 1, 1);
  pictureGrid->addWidget(pictureY, 1, 2, Qt::AlignRight);
  pictureGrid->addWidget(edt_WaterMarkPicPosY, 1, 3);
  pictureGrid->addWidget(key, 1, 4, Qt::AlignRight);
  pictureGrid->addWidget(cdg_WaterMarkTransColor, 1, 5);
  pictureGrid->addWidget(lbl_WaterMarkAlphaBlend, 2, 0, 1, 7);
  pictureGrid->addWidget(tkb_WaterMarkAlphaBlend, 3, 0, 1, 7);
  pictureGrid->setColumnStretch(5, 1);
  // Every control of the picture group except chk_WaterMarkPic, captions included, is kept here as
  // one list; the enable box stays out of it.
  pictureMarkControls_ = {edt_WaterMarkPic,        btn_BrowserPic,          pictureX,
                          edt_WaterMarkPicPosX,    pictureY,                edt_WaterMarkPicPosY,
                          key,                     cdg_WaterMarkTransColor, lbl_WaterMarkAlphaBlend,
                          tkb_WaterMarkAlphaBlend};

  auto* text = Named(new QGroupBox(Text("添加文字"), page), "grp_WaterMarkText", "添加文字");
  chk_WaterMarkText = CheckBox(text, "启用", "chk_WaterMarkText", "启用文字水印");
  edt_WaterMarkText = Edit(text, "edt_WaterMarkText", "水印文字");
  btn_WaterMarkTextFont = Button(text, "A", "btn_WaterMarkTextFont", "选择字体");
  btn_WaterMarkTextColor = Button(text, "", "btn_WaterMarkTextColor", "文字颜色");
  for (QPushButton* button : {btn_WaterMarkTextFont, btn_WaterMarkTextColor})
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  edt_WaterMarkTextPosX = Edit(text, "edt_WaterMarkTextPosX", "文字左边距", 60);
  edt_WaterMarkTextPosY = Edit(text, "edt_WaterMarkTextPosY", "文字上边距", 60);
  auto* textGrid = new QGridLayout(text);
  textGrid->addWidget(chk_WaterMarkText, 0, 0);
  // The text edit spans columns 1-4, leaving columns 5 and 6 to the font and colour buttons.
  textGrid->addWidget(edt_WaterMarkText, 0, 1, 1, 4);
  textGrid->addWidget(btn_WaterMarkTextFont, 0, 5);
  textGrid->addWidget(btn_WaterMarkTextColor, 0, 6);
  QLabel* textX = Caption(text, "左：", edt_WaterMarkTextPosX);
  QLabel* textY = Caption(text, "上：", edt_WaterMarkTextPosY);
  textGrid->addWidget(textX, 1, 0, Qt::AlignRight);
  textGrid->addWidget(edt_WaterMarkTextPosX, 1, 1);
  textGrid->addWidget(textY, 1, 2, Qt::AlignRight);
  textGrid->addWidget(edt_WaterMarkTextPosY, 1, 3);
  textGrid->setColumnStretch(4, 1);
  // The same for the text group: every control except chk_WaterMarkText.
  textMarkControls_ = {edt_WaterMarkText, btn_WaterMarkTextFont, btn_WaterMarkTextColor, textX,
                       edt_WaterMarkTextPosX, textY, edt_WaterMarkTextPosY};

  auto* layout = new QVBoxLayout(page);
  layout->addWidget(picture);
  layout->addWidget(text);
  layout->addStretch(1);
  return page;
}

QWidget* Tfrm_VideoEdit::BuildOtherPage() {
  auto* page = Named(new QWidget, "tbs_Other", "其他");
  // The only control on the last page; the stretch below keeps it at the top.
  chk_TimeStamp = CheckBox(page, "复制时间戳（编码rm/rmvb格式视频时可能会用到）", "chk_TimeStamp");
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(chk_TimeStamp);
  layout->addStretch(1);
  return page;
}

}  // namespace vidora
