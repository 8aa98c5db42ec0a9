/*
 * Builds the DVD title picker. The constructor lays out the list and buttons, creates the overlay
 * editors on the list's viewport, sizes the columns to fonts and editors, and prepares a progress
 * window. LoadTitles refills titles_ and adds one row per title, storing that title's index in the
 * row's UserRole data. Selection then drives lsv_DVDTitlesClick, which places, fills and shows the
 * editors. Editor signals reach UpdateSubmitValue, which writes into the selected TDVDTitleItem,
 * and AddDVDTask hands the ticked indices back to titles_. Column widths only ever grow, and the
 * window widens to fit them.
 */
#include "AddDVDRipper.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "DialogButtons.h"

namespace vidora {
namespace {

// Room around a header caption: the header's padding and its border.
constexpr int kCaptionMargin = 16;
// Room around a combo box's text: padding, border and the drop-down button.
constexpr int kComboChrome = 44;
// The widest a stream column grows for long stream descriptions.
constexpr int kMaxStreamColumn = 280;

QString Text(const std::string& text) { return QString::fromStdString(text); }

// Blocks the widget's signals only while apply runs, so programmatic changes never reach
// UpdateSubmitValue; the blocker restores the previous state when it goes out of scope.
template <typename Widget>
void BlockedSet(Widget* widget, auto apply) {
  const QSignalBlocker blocker(widget);
  apply(widget);
}

}  // namespace

// CustomizeWindowHint with only the title hint gives a title bar without close, minimise or
// maximise buttons.
Tfrm_AddDVDRipper::Tfrm_AddDVDRipper(IDVDTitleSource& source, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      source_(source) {
  setObjectName(QStringLiteral("Tfrm_AddDVDRipper"));
  setWindowTitle(QStringLiteral("添加DVD转换任务"));
  setModal(true);
  BuildLayout();
  // The editors must exist before SizeColumns, which measures their size hints, and before
  // SetEditorsVisible.
  BuildEditors();
  SizeColumns();
  SetEditorsVisible(false);

  pdg_PreAnalysizeFile = new QProgressDialog(this);
  pdg_PreAnalysizeFile->setObjectName(QStringLiteral("pdg_PreAnalysizeFile"));
  pdg_PreAnalysizeFile->setWindowTitle(QStringLiteral("预分析视频文件"));
  pdg_PreAnalysizeFile->setLabelText(QStringLiteral("正在预分析视频文件..."));
  // Without a cancel button, the user cannot interrupt a title load.
  pdg_PreAnalysizeFile->setCancelButton(nullptr);
  pdg_PreAnalysizeFile->setWindowModality(Qt::ApplicationModal);
  pdg_PreAnalysizeFile->setMinimumDuration(0);
  // LoadTitles moves the bar to 1 of these 3 steps while it works and to 3 when it is done.
  pdg_PreAnalysizeFile->setRange(0, 3);
  // Stops the timer that would show the dialog on its own after construction.
  pdg_PreAnalysizeFile->reset();
}

Tfrm_AddDVDRipper::~Tfrm_AddDVDRipper() = default;

void Tfrm_AddDVDRipper::BuildLayout() {
  lsv_DVDTitles = new QTreeWidget(this);
  lsv_DVDTitles->setObjectName(QStringLiteral("lsv_DVDTitles"));
  lsv_DVDTitles->setAccessibleName(QStringLiteral("DVD标题"));
  lsv_DVDTitles->setColumnCount(dcColumnCount);
  QStringList captions;
  // The captions are taken in array order, so DVDTitleColumns and TDVDTitleColumnIndex must list
  // the columns in the same order.
  for (const TDVDTitleColumn& column : DVDTitleColumns) captions << QString::fromUtf8(column.Caption);
  lsv_DVDTitles->setHeaderLabels(captions);
  for (int column = dcLength; column < dcColumnCount; ++column)
    lsv_DVDTitles->headerItem()->setTextAlignment(column, Qt::AlignCenter);
  lsv_DVDTitles->setRootIsDecorated(false);
  lsv_DVDTitles->setItemsExpandable(false);
  lsv_DVDTitles->setUniformRowHeights(true);
  lsv_DVDTitles->setSelectionMode(QAbstractItemView::SingleSelection);
  lsv_DVDTitles->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Values are edited through the overlay editors only; ticking still works through the
  // ItemIsUserCheckable rows.
  lsv_DVDTitles->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lsv_DVDTitles->header()->setSectionsClickable(false);
  lsv_DVDTitles->header()->setSectionsMovable(false);
  // The last column keeps its set width, so FitWidthToColumns can sum exact widths.
  lsv_DVDTitles->header()->setStretchLastSection(false);
  connect(lsv_DVDTitles, &QTreeWidget::itemSelectionChanged, this,
          &Tfrm_AddDVDRipper::lsv_DVDTitlesClick);
  // The editors follow the selected row.
  connect(lsv_DVDTitles->header(), &QHeaderView::sectionResized, this,
          &Tfrm_AddDVDRipper::PlaceEditors);
  connect(lsv_DVDTitles->verticalScrollBar(), &QScrollBar::valueChanged, this,
          &Tfrm_AddDVDRipper::PlaceEditors);
  connect(lsv_DVDTitles->horizontalScrollBar(), &QScrollBar::valueChanged, this,
          &Tfrm_AddDVDRipper::PlaceEditors);
  // The filter catches viewport resizes, which no signal above reports.
  lsv_DVDTitles->viewport()->installEventFilter(this);

  const TDialogButtons made = MakeDialogButtons(*this);
  btn_OK = made.ok;
  btn_Cancel = made.cancel;
  connect(btn_OK, &QPushButton::clicked, this, &QDialog::accept);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btn_OK);
  buttons->addWidget(btn_Cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lsv_DVDTitles, 1);
  layout->addLayout(buttons);
}

void Tfrm_AddDVDRipper::BuildEditors() {
  // Parenting the editors to the viewport puts their geometry in viewport coordinates, the same
  // ones visualItemRect and sectionViewportPosition return, and clips them with the list.
  QWidget* viewport = lsv_DVDTitles->viewport();
  const auto spin = [&](const char* name, const char* accessible) {
    auto* editor = new QSpinBox(viewport);
    editor->setObjectName(QString::fromUtf8(name));
    editor->setAccessibleName(QString::fromUtf8(accessible));
    editor->setSingleStep(1);
    editor->setAlignment(Qt::AlignCenter);
    // A typed number counts once it is complete (Enter or leaving the box),
    // not digit by digit: "12" never passes through a snapped "1".
    editor->setKeyboardTracking(false);
    // UpdateSubmitValue tells editors apart by object name, so each name passed here must match
    // the string tested there.
    connect(editor, &QSpinBox::valueChanged, this, &Tfrm_AddDVDRipper::UpdateSubmitValue);
    return editor;
  };
  spe_FromChapter = spin("spe_FromChapter", "起始片段");
  spe_ToChapter = spin("spe_ToChapter", "结束片段");

  const auto combo = [&](const char* name, const char* accessible) {
    auto* editor = new QComboBox(viewport);
    editor->setObjectName(QString::fromUtf8(name));
    editor->setAccessibleName(QString::fromUtf8(accessible));
    editor->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    editor->setMinimumContentsLength(4);
    connect(editor, &QComboBox::currentIndexChanged, this, &Tfrm_AddDVDRipper::UpdateSubmitValue);
    return editor;
  };
  cmb_AudioSelect = combo("cmb_AudioSelect", "音轨");
  cmb_SubTitleSelect = combo("cmb_SubTitleSelect", "字幕");

  chb_Deinterlace = new QCheckBox(viewport);
  chb_Deinterlace->setObjectName(QStringLiteral("chb_Deinterlace"));
  chb_Deinterlace->setAccessibleName(QStringLiteral("反交错"));
  // clicked fires only on user action, unlike toggled, which also fires for setChecked.
  connect(chb_Deinterlace, &QCheckBox::clicked, this, &Tfrm_AddDVDRipper::UpdateSubmitValue);
}

void Tfrm_AddDVDRipper::SizeColumns() {
  // The column widths were made for a smaller font: a column is widened
  // to its caption, and to its editor where one sits in it.
  const QFontMetrics captions(lsv_DVDTitles->header()->font());
  const int indicator = lsv_DVDTitles->style()->pixelMetric(QStyle::PM_IndicatorWidth);
  for (int column = 0; column < dcColumnCount; ++column) {
    const TDVDTitleColumn& columnShape = DVDTitleColumns[column];
    const int caption = captions.horizontalAdvance(QString::fromUtf8(columnShape.Caption));
    // For example, a caption measuring 24 px in a column specified at 37 gives max(37, 24 + 16) =
    // 40.
    int width = std::max(columnShape.Width, caption + kCaptionMargin);
    if (column == dcTitle)
      width = std::max(width, indicator + captions.horizontalAdvance(QStringLiteral("#00")) +
                                  kCaptionMargin);
    if (column == dcFromChapter || column == dcToChapter)
      width = std::max(width, spe_FromChapter->minimumSizeHint().width());
    if (column == dcDeinterlace) width = std::max(width, chb_Deinterlace->sizeHint().width());
    lsv_DVDTitles->setColumnWidth(column, width);
  }
  // Rows as high as the editors that cover them.
  const int editorHeight =
      std::max({spe_FromChapter->sizeHint().height(), cmb_AudioSelect->sizeHint().height(),
                chb_Deinterlace->sizeHint().height()});
  // The height is kept as a dynamic property that AddRow gives each row as its size hint.
  lsv_DVDTitles->setProperty("rowHeight", editorHeight);

  resize(AddDVDRipperWidth, AddDVDRipperHeight);
  FitWidthToColumns();
}

void Tfrm_AddDVDRipper::WidenStreamColumns() {
  // A stream line ("English AC3 2ch[0x80]") is cut by the combo unless its
  // column is wide enough; very long descriptions are cut at kMaxStreamColumn.
  const QFontMetrics metrics(cmb_AudioSelect->font());
  // Takes a function returning one title's stream lines and returns the widest line across all
  // titles in pixels; 0 when no titles are loaded.
  const auto widest = [&](auto lines) {
    int width = 0;
    for (size_t i = 0; i < titles_.Count(); ++i)
      for (const std::string& line : lines(titles_.Item(i)))
        width = std::max(width, metrics.horizontalAdvance(Text(line)));
    return width;
  };
  const int audio = widest([](const TDVDTitleItem& item) { return item.AudioLines(); });
  const int subtitles = widest([](const TDVDTitleItem& item) { return item.SubtitleLines(); });
  for (const auto& [column, text] : {std::pair{int(dcAudio), audio}, {int(dcSubtitle), subtitles}}) {
    // For example, a widest audio line of 150 px asks for 194 and widens a 120 px column; one of
    // 300 px asks for 324 and is capped at 280.
    const int wanted = std::min(text + kComboChrome, kMaxStreamColumn);
    if (wanted > lsv_DVDTitles->columnWidth(column)) lsv_DVDTitles->setColumnWidth(column, wanted);
  }
  FitWidthToColumns();
}

void Tfrm_AddDVDRipper::FitWidthToColumns() {
  int columns = 0;
  for (int column = 0; column < dcColumnCount; ++column)
    columns += lsv_DVDTitles->columnWidth(column);
  const QMargins margins = layout()->contentsMargins();
  // Column widths plus the list's frame on both sides plus the layout's side margins. With the
  // specified widths summing to 597, a 1 px frame and 11 px margins, that is 621, under the
  // starting 643.
  const int needed = columns + 2 * lsv_DVDTitles->frameWidth() + margins.left() + margins.right();
  if (needed > width()) resize(needed, height());
}

bool Tfrm_AddDVDRipper::InitDVDPlugin(const std::string& libraryFolder) {
  return source_.LoadDVDPlugin(libraryFolder, DVDPluginInitText);
}

bool Tfrm_AddDVDRipper::LoadTitles(const std::string& sourcePath) {
  pdg_PreAnalysizeFile->setValue(1);
  // Showing the bar at step 1 and processing events lets it paint before the blocking load.
  pdg_PreAnalysizeFile->show();
  QApplication::processEvents();

  // Rows hold indices into titles_, so the old rows go before titles_ is reloaded.
  lsv_DVDTitles->clear();
  titles_.Load(source_, sourcePath);
  for (size_t item = 0; item < titles_.Count(); ++item) AddRow(item);
  // Runs after the rows exist and before the editors are placed, so they get the final column
  // widths.
  WidenStreamColumns();
  if (lsv_DVDTitles->topLevelItemCount() > 0) {
    lsv_DVDTitles->setCurrentItem(lsv_DVDTitles->topLevelItem(0));
    // A direct call fills the editors even if the selection signal did not fire; a second fill is
    // harmless because it runs with signals blocked.
    lsv_DVDTitlesClick();
  } else {
    SetEditorsVisible(false);
  }

  // Reaching the maximum lets the progress dialog's default auto-reset hide it.
  pdg_PreAnalysizeFile->setValue(pdg_PreAnalysizeFile->maximum());
  QApplication::processEvents();
  return lsv_DVDTitles->topLevelItemCount() > 0;
}

void Tfrm_AddDVDRipper::AddRow(size_t index) {
  const TDVDTitleItem& title = titles_.Item(index);
  auto* row = new QTreeWidgetItem(lsv_DVDTitles);
  row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable |
                Qt::ItemNeverHasChildren);
  row->setCheckState(dcTitle, Qt::Unchecked);
  // This index is how SelectedItem and CheckedItems map a row back to its title in titles_.
  row->setData(dcTitle, Qt::UserRole, qulonglong(index));
  row->setText(dcTitle, Text(title.CaptionText()));
  row->setText(dcLength, Text(title.LengthText()));
  row->setText(dcChapters, Text(title.ChapterCountText()));
  for (int column = dcLength; column < dcColumnCount; ++column)
    row->setTextAlignment(column, Qt::AlignCenter);
  // A size hint on one column sets the row height; with uniform row heights the first row's height
  // applies to all rows.
  row->setSizeHint(dcTitle, QSize(0, lsv_DVDTitles->property("rowHeight").toInt()));
}

int Tfrm_AddDVDRipper::CheckedTitleCount() const { return int(CheckedItems().size()); }

// Rows are added in title order, so these indices come out ascending.
std::vector<size_t> Tfrm_AddDVDRipper::CheckedItems() const {
  std::vector<size_t> items;
  for (int i = 0; i < lsv_DVDTitles->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* row = lsv_DVDTitles->topLevelItem(i);
    if (row->checkState(dcTitle) == Qt::Checked)
      items.push_back(size_t(row->data(dcTitle, Qt::UserRole).toULongLong()));
  }
  return items;
}

int32_t Tfrm_AddDVDRipper::AddDVDTask(TTaskRecord& task) {
  return titles_.AddDVDTask(source_, task, CheckedItems());
}

TDVDTitleItem* Tfrm_AddDVDRipper::SelectedItem() {
  const QList<QTreeWidgetItem*> selected = lsv_DVDTitles->selectedItems();
  if (selected.isEmpty()) return nullptr;
  const size_t index = size_t(selected.front()->data(dcTitle, Qt::UserRole).toULongLong());
  // An index beyond the loaded titles yields null rather than a dangling item.
  return index < titles_.Count() ? &titles_.Item(index) : nullptr;
}

void Tfrm_AddDVDRipper::lsv_DVDTitlesClick() {
  const TDVDTitleItem* item = SelectedItem();
  if (!item) {
    SetEditorsVisible(false);
    return;
  }
  // The order is place, then fill, then show, so the editors never appear at the previous row's
  // position.
  PlaceEditors();
  FillEditors(*item);
  SetEditorsVisible(true);
}

void Tfrm_AddDVDRipper::PlaceEditors() {
  const QList<QTreeWidgetItem*> selected = lsv_DVDTitles->selectedItems();
  if (selected.isEmpty()) return;
  const QRect row = lsv_DVDTitles->visualItemRect(selected.front());
  const QHeaderView* header = lsv_DVDTitles->header();
  const auto cell = [&](int column) {
    // The header's viewport position already includes horizontal scrolling, and the row rectangle
    // includes vertical scrolling.
    return QRect(header->sectionViewportPosition(column), row.top(), header->sectionSize(column),
                 row.height());
  };
  spe_FromChapter->setGeometry(cell(dcFromChapter));
  spe_ToChapter->setGeometry(cell(dcToChapter));
  cmb_AudioSelect->setGeometry(cell(dcAudio));
  cmb_SubTitleSelect->setGeometry(cell(dcSubtitle));
  const QRect box = cell(dcDeinterlace);
  const QSize tick = chb_Deinterlace->sizeHint();
  // The check box keeps its natural size and is centred in the cell: a 60×26 cell with a 16×16 box
  // puts it 22 px in and 5 px down.
  chb_Deinterlace->setGeometry(box.left() + (box.width() - tick.width()) / 2,
                               box.top() + (box.height() - tick.height()) / 2, tick.width(),
                               tick.height());
}

void Tfrm_AddDVDRipper::FillEditors(const TDVDTitleItem& item) {
  const auto fillCombo = [](QComboBox* combo, const std::vector<std::string>& lines, int line) {
    BlockedSet(combo, [&](QComboBox* c) {
      c->clear();
      for (const std::string& text : lines) c->addItem(Text(text));
      c->setCurrentIndex(line);
    });
  };
  fillCombo(cmb_AudioSelect, item.AudioLines(), item.AudioLine());
  fillCombo(cmb_SubTitleSelect, item.SubtitleLines(), item.SubtitleLine());
  for (QSpinBox* spin : {spe_FromChapter, spe_ToChapter})
    BlockedSet(spin, [&](QSpinBox* s) { s->setRange(1, item.ChapterCount()); });
  BlockedSet(spe_FromChapter, [&](QSpinBox* s) { s->setValue(item.Choice.FirstChapter); });
  BlockedSet(spe_ToChapter, [&](QSpinBox* s) { s->setValue(item.Choice.LastChapter); });
  BlockedSet(chb_Deinterlace,
             [&](QCheckBox* c) { c->setChecked(item.Choice.Deinterlace == -1); });
}

void Tfrm_AddDVDRipper::SetEditorsVisible(bool visible) {
  for (QWidget* editor : std::initializer_list<QWidget*>{
           spe_FromChapter, spe_ToChapter, cmb_AudioSelect, cmb_SubTitleSelect, chb_Deinterlace})
    editor->setVisible(visible);
}

void Tfrm_AddDVDRipper::UpdateSubmitValue() {
  TDVDTitleItem* item = SelectedItem();
  const QObject* editor = sender();
  // sender() is null when the slot is called directly rather than by a signal, and nothing is then
  // changed.
  if (!item || !editor) return;
  const QString name = editor->objectName();
  if (name == QLatin1String("spe_FromChapter")) {
    const int shown = item->SubmitFirstChapter(spe_FromChapter->value());
    // The Submit call returns the value to show. It is written back with signals blocked, so the
    // write does not re-enter this slot.
    BlockedSet(spe_FromChapter, [&](QSpinBox* s) { s->setValue(shown); });
  } else if (name == QLatin1String("spe_ToChapter")) {
    const int shown = item->SubmitLastChapter(spe_ToChapter->value());
    BlockedSet(spe_ToChapter, [&](QSpinBox* s) { s->setValue(shown); });
  } else if (name == QLatin1String("cmb_AudioSelect")) {
    // Stream and deinterlace choices are stored as given, with no value written back to the
    // editor.
    item->SubmitAudioLine(cmb_AudioSelect->currentIndex());
  } else if (name == QLatin1String("cmb_SubTitleSelect")) {
    item->SubmitSubtitleLine(cmb_SubTitleSelect->currentIndex());
  } else if (name == QLatin1String("chb_Deinterlace")) {
    item->SubmitDeinterlace(chb_Deinterlace->isChecked());
  }
}

bool Tfrm_AddDVDRipper::eventFilter(QObject* watched, QEvent* event) {
  // A viewport resize can move cells, so the editors are placed again; the event still goes on to
  // the base handler.
  if (watched == lsv_DVDTitles->viewport() && event->type() == QEvent::Resize) PlaceEditors();
  return QDialog::eventFilter(watched, event);
}

}  // namespace vidora
