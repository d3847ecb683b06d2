/*
 * Builds the window of a catalog run and shows what the run reports. The constructor makes the
 * form the run's display, lays out the blocks from top to bottom, and connects the buttons and the
 * timer to the run. From then on the run hands over finished texts and percentages through the
 * Show methods, and asks for text widths, which are measured in the fonts of two hidden labels.
 * Control goes the other way just as requests to abort and timer ticks, so events must be
 * processed during a run for either to arrive.
 */
#include "cataloging/catalog_progress_form.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "ui/cool_gauge.h"
#include "ui/elapsed_clock.h"
#include "ui/text_width_bound.h"
#include "ui/meter.h"

namespace cataloging {
namespace {

QLabel* Caption(const char* text, QWidget* parent) {
  return new QLabel(QString::fromUtf8(text), parent);
}

QLabel* ValuePanel(const char* name, QWidget* parent, Qt::Alignment align = Qt::AlignRight) {
  auto* panel = new QLabel(parent);
  panel->setObjectName(QString::fromLatin1(name));
  panel->setFrameShape(QFrame::Panel);
  panel->setFrameShadow(QFrame::Sunken);
  // Callers pass the horizontal part alone; the vertical centring is added here.
  panel->setAlignment(align | Qt::AlignVCenter);
  panel->setMinimumWidth(110);
  return panel;
}

// A vertical meter with its scale beside it.
QWidget* ScaledMeter(ui::TMeter*& meter, const char* name, const QColor& color, int top,
                     QWidget* parent) {
  auto* box = new QWidget(parent);
  // The reference parameter sets the form's own member, while the returned box is what goes into
  // the grid. The box is the parent of both meter and scale and deletes them.
  meter = new ui::TMeter(box);
  meter->setObjectName(QString::fromLatin1(name));
  meter->setFixedSize(14, 60);
  // An invalid colour, as given for the archive meter, leaves the meter with its own colours.
  if (color.isValid()) meter->SetColors(color, QColor(255, 255, 255));
  // Scales 0, 50, ... 200 and 0, 30, 60, 90, each mark at its height.
  auto* scale = new ui::TMeterScale(meter, top, top == 200 ? 50 : 30, box);
  auto* meterColumn = new QVBoxLayout;
  // The meter is inset at both ends by the scale's label margin, so that its ends meet the
  // outermost marks and not the edges of their text.
  meterColumn->setContentsMargins(0, scale->LabelMargin(), 0, scale->LabelMargin());
  meterColumn->addWidget(meter);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(2);
  row->addLayout(meterColumn);
  row->addWidget(scale);
  return box;
}

}  // namespace

TCatalogProgressForm::TCatalogProgressForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("CatalogProgressForm"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  // Shown without a loop of its own while its starter, often a modal
  // window itself, waits for the run: as the newest modal window it takes
  // the input its buttons and close box need, and the starter none.
  setWindowModality(Qt::ApplicationModal);
  SetStorePlacement(false);
  // The run reports through this pointer, which must not outlive the form; the destructor resets
  // it.
  Run.Display = this;

  // Volume block.
  auto* volume = new QGridLayout;
  // The three arrays belong together by index: caption, member and object name of one row. A row
  // added to one must be added to all of them and to the loop's bound.
  const char* volumeCaptions[] = {"Volume ID", "Serial No.", "Disk Size", "Free Space",
                                  "Cluster Size"};
  QLabel** volumePanels[] = {&VolumeIDPanel, &SerialNoPanel, &DiskSizePanel, &DiskFreePanel,
                             &DiskClusterSizePanel};
  const char* volumeNames[] = {"VolumeIDPanel", "SerialNoPanel", "DiskSizePanel", "DiskFreePanel",
                               "DiskClusterSizePanel"};
  for (int i = 0; i < 5; ++i) {
    volume->addWidget(Caption(volumeCaptions[i], this), i, 0);
    *volumePanels[i] = ValuePanel(volumeNames[i], this);
    volume->addWidget(*volumePanels[i], i, 1);
  }

  // Counter block.
  auto* counters = new QGridLayout;
  counters->addWidget(Caption("Scanned", this), 0, 1);
  counters->addWidget(Caption("Bytes In", this), 0, 2);
  const char* rows[] = {"Folders", "Files On Disk", "Files In Archives", "To Be Cataloged"};
  // Listed row by row, the count before the bytes, so a panel's index is r * 2 + c. For r = 2 and
  // c = 1 that is 5, BytesInFilesInArcsPanel, which lands in grid row 3, column 2, because row 0
  // holds the headings and column 0 the captions.
  QLabel** counterPanels[] = {&FoldersScannedPanel,       &BytesInFoldersPanel,
                              &FilesOnDiskScannedPanel,   &BytesInFilesOnDiskPanel,
                              &FilesInArcsScannedPanel,   &BytesInFilesInArcsPanel,
                              &ToBeCatalogedScannedPanel, &BytesInToBeCatalogedPanel};
  const char* counterNames[] = {"FoldersScannedPanel",       "BytesInFoldersPanel",
                                "FilesOnDiskScannedPanel",   "BytesInFilesOnDiskPanel",
                                "FilesInArcsScannedPanel",   "BytesInFilesInArcsPanel",
                                "ToBeCatalogedScannedPanel", "BytesInToBeCatalogedPanel"};
  for (int r = 0; r < 4; ++r) {
    counters->addWidget(Caption(rows[r], this), r + 1, 0);
    for (int c = 0; c < 2; ++c) {
      *counterPanels[r * 2 + c] = ValuePanel(counterNames[r * 2 + c], this);
      counters->addWidget(*counterPanels[r * 2 + c], r + 1, c + 1);
    }
  }
  // Hidden but still created, because ShowCounters writes to the eight panels by position.
  BytesInFoldersPanel->hide();

  // Longest-name block.
  auto* longest = new QGridLayout;
  longest->addWidget(Caption("Longest FileName", this), 0, 0);
  longest->addWidget(Caption("Longest Folder Name", this), 0, 1);
  longest->addWidget(Caption("Longest Archive Name", this), 0, 2);
  LongestFileNamePanel = ValuePanel("LongestFileNamePanel", this);
  LongestFolderNamePanel = ValuePanel("LongestFolderNamePanel", this);
  LongestArchiveNamePanel = ValuePanel("LongestArchiveNamePanel", this);
  longest->addWidget(LongestFileNamePanel, 1, 0);
  longest->addWidget(LongestFolderNamePanel, 1, 1);
  longest->addWidget(LongestArchiveNamePanel, 1, 2);
  // The last number is the top of the scale beside the meter, while the meter itself is fed
  // percent by ShowLongestMeters. A value of 50 thus stands beside 100 on a scale to 200 and
  // beside 45 on the scale to 90.
  longest->addWidget(ScaledMeter(LongestFileNameMeter, "LongestFileNameMeter", Qt::red, 200, this), 2, 0);
  longest->addWidget(ScaledMeter(LongestFolderNameMeter, "LongestFolderNameMeter", Qt::yellow, 200, this), 2, 1);
  longest->addWidget(ScaledMeter(LongestArchiveNameMeter, "LongestArchiveNameMeter", QColor(), 90, this), 2, 2);

  // Operation lines.
  MainOperationLabel = Caption("Scanning Folder", this);
  MainOperationLabel->setObjectName(QStringLiteral("MainOperationLabel"));
  MainOperationPanel = ValuePanel("MainOperationPanel", this, Qt::AlignLeft);
  // The gauge is a child of the text panel and lies over it, hidden until progress is to be shown
  // there.
  ProgressBar = new ui::TCoolGauge(MainOperationPanel);
  ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
  ProgressBar->SetText(QStringLiteral("%d%%"));
  ProgressBar->hide();
  auto* gaugeRow = new QHBoxLayout(MainOperationPanel);
  // The upper and lower margins of 2 are the 4 in the minimum height below. With a gauge 20 high
  // and a frame 1 wide the panel keeps 20 + 4 + 2 = 26.
  gaugeRow->setContentsMargins(2, 2, 2, 2);
  gaugeRow->addWidget(ProgressBar);
  // The panel is a label, whose own height is one line of text: it keeps
  // room for the whole gauge, which it shows in place of the text.
  MainOperationPanel->setMinimumHeight(ProgressBar->minimumSizeHint().height() + 4 +
                                       2 * MainOperationPanel->frameWidth());
  ArchiveOperationLabel = Caption("Scanning Archive", this);
  ArchiveOperationLabel->setObjectName(QStringLiteral("ArchiveOperationLabel"));
  ArchiveNamePanel = ValuePanel("ArchiveNamePanel", this, Qt::AlignLeft);
  // The window keeps its size whatever folder or archive name is shown: a
  // name longer than its line is cut at the panel's edge.
  for (QLabel* line : {MainOperationPanel, ArchiveNamePanel})
    line->setSizePolicy(QSizePolicy::Ignored, line->sizePolicy().verticalPolicy());

  // Update block.
  CatalogUpdateStatPanel = new QFrame(this);
  CatalogUpdateStatPanel->setObjectName(QStringLiteral("CatalogUpdateStatPanel"));
  auto* update = new QGridLayout(CatalogUpdateStatPanel);
  const char* updateCaptions[] = {"Files Added", "Files Updated", "Files Removed"};
  QLabel** updatePanels[] = {&AddedPanel, &UpdatedPanel, &RemovedPanel};
  const char* updateNames[] = {"AddedPanel", "UpdatedPanel", "RemovedPanel"};
  for (int i = 0; i < 3; ++i) {
    update->addWidget(new QLabel(QString::fromUtf8(updateCaptions[i]), CatalogUpdateStatPanel), 0, i);
    *updatePanels[i] = ValuePanel(updateNames[i], CatalogUpdateStatPanel);
    (*updatePanels[i])->setText(QStringLiteral("0"));
    update->addWidget(*updatePanels[i], 1, i);
  }
  // While hidden, the block takes no room in the layout. The window is fixed to its layout's size,
  // so it grows when the block is shown.
  CatalogUpdateStatPanel->hide();

  // Footer: Abort and Close share one place.
  Clock = new ui::TElapsedClock(this);
  Clock->setObjectName(QStringLiteral("Clock"));
  AbortBtn = new QPushButton(QStringLiteral("Abort"), this);
  CloseBtn = new QPushButton(QStringLiteral("&Close"), this);
  CloseBtn->setEnabled(false);
  CloseBtn->hide();
  SetCancelButton(AbortBtn);
  connect(AbortBtn, &QPushButton::clicked, this, [this] { Run.RequestAbort(); });
  // Close raises the same abort flag as Abort, so code that reads the flag afterwards cannot tell
  // by it which button was pressed.
  connect(CloseBtn, &QPushButton::clicked, this, [this] { Run.RequestAbort(); });
  auto* footer = new QHBoxLayout;
  footer->addWidget(Caption("Elapsed Time:", this));
  footer->addWidget(Clock);
  footer->addStretch();
  footer->addWidget(AbortBtn);
  footer->addWidget(CloseBtn);

  // Neither label is put in the layout or given a text; just their fonts matter. Changing a font
  // here changes the widths the run is given.
  WidthLabel = new QLabel(this);
  WidthLabel->hide();
  ShowDirWidthLabel = new QLabel(this);
  ShowDirWidthLabel->hide();

  Timer1 = new QTimer(this);
  Timer1->setInterval(1000);
  // The timer fires only while events are processed, so a long step that processes none gets no
  // tick, and several missed seconds do not add up to several ticks.
  connect(Timer1, &QTimer::timeout, this, [this] { Run.TimerTick(); });
  Timer1->start();

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(volume);
  layout->addLayout(counters);
  layout->addLayout(longest);
  layout->addWidget(MainOperationLabel);
  layout->addWidget(MainOperationPanel);
  layout->addWidget(ArchiveOperationLabel);
  layout->addWidget(ArchiveNamePanel);
  layout->addWidget(CatalogUpdateStatPanel);
  layout->addLayout(footer);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  Run.ClearRunFlags();
}

// Run is a member and is destroyed after this body, when the form is no longer a whole display.
// Resetting the pointer first keeps the run from calling into it.
TCatalogProgressForm::~TCatalogProgressForm() { Run.Display = nullptr; }

void TCatalogProgressForm::ShowMainOperation(const std::string& text) {
  MainOperationPanel->setText(QString::fromStdString(text));
}

void TCatalogProgressForm::ShowArchiveOperation(const std::string& text) {
  ArchiveOperationLabel->setText(QString::fromStdString(text));
}

void TCatalogProgressForm::ShowArchiveName(const std::string& text) {
  ArchiveNamePanel->setText(QString::fromStdString(text));
}

void TCatalogProgressForm::ShowLongestMeters(int filePercent, int folderPercent, int archivePercent) {
  LongestFileNameMeter->SetValue(filePercent);
  LongestFolderNameMeter->SetValue(folderPercent);
  LongestArchiveNameMeter->SetValue(archivePercent);
}

// Keeps a single result, keyed by text and font and not by label. Asking NameWidth and then
// ListingWidth for one folder name measures once while both labels have the same font, and a label
// given another font misses the stored result by itself.
uint16_t TCatalogProgressForm::TextWidth(const QLabel* label, const std::string& text) const {
  const QFont& font = label->font();
  TMeasured& last = lastMeasured_;
  if (last.Valid && last.Text == text && last.Font == font) return last.Width;
  const int width = QFontMetrics(font).horizontalAdvance(QString::fromStdString(text));
  last.Valid = true;
  last.Font = font;
  last.Text = text;
  // Cut to the range of the 16-bit result: a width of 70000 becomes 65535, where a bare cast would
  // wrap it to 4464 and make a very long name look short.
  last.Width = static_cast<uint16_t>(std::min(width, 0xFFFF));
  return last.Width;
}

namespace {
// A measured width is the shaped width rounded to whole pixels, and rounding
// keeps order: the bound rounded the same way bounds the measured figure, so
// a name as wide as the widest so far is passed over unmeasured.
uint16_t WidthLimit(const QLabel* label, const std::string& text) {
  // Adding 0.5 and taking the floor rounds halves up, so a bound of 12.5 becomes 13. The cut to
  // 0xFFFF comes before the cast, because converting a floating value outside the target's range
  // is undefined.
  return static_cast<uint16_t>(std::min<qreal>(std::floor(ui::TextWidthPairBound(label->font(), text) + 0.5), 0xFFFF));
}
}  // namespace

uint16_t TCatalogProgressForm::NameWidth(const std::string& text) const { return TextWidth(WidthLabel, text); }

uint16_t TCatalogProgressForm::NameWidthLimit(const std::string& text) const { return WidthLimit(WidthLabel, text); }

uint16_t TCatalogProgressForm::ListingWidthLimit(const std::string& text) const {
  return WidthLimit(ShowDirWidthLabel, text);
}

uint16_t TCatalogProgressForm::ListingWidth(const std::string& text) const {
  return TextWidth(ShowDirWidthLabel, text);
}

void TCatalogProgressForm::ShowCounters(const TProgressCounterTexts& texts) {
  QLabel* panels[] = {FoldersScannedPanel,     BytesInFoldersPanel,      FilesOnDiskScannedPanel,
                      BytesInFilesOnDiskPanel, FilesInArcsScannedPanel,  BytesInFilesInArcsPanel,
                      ToBeCatalogedScannedPanel, BytesInToBeCatalogedPanel};
  // Counters[i] belongs to panels[i], in the order of the constructor's grid; index 3, for one, is
  // the bytes of the files on disk. Swapping two entries in either place would show a figure under
  // the wrong caption.
  for (size_t i = 0; i < 8; ++i) panels[i]->setText(QString::fromStdString(texts.Counters[i]));
  LongestFolderNamePanel->setText(QString::fromStdString(texts.LongestFolderName));
  LongestArchiveNamePanel->setText(QString::fromStdString(texts.LongestArchiveName));
  LongestFileNamePanel->setText(QString::fromStdString(texts.LongestFileName));
}

// Closing the window does not end the run by itself: it raises the abort flag, and the run stops
// when it next looks. The form has to live until then.
void TCatalogProgressForm::closeEvent(QCloseEvent* event) {
  Run.RequestAbort();
  ui::TForm::closeEvent(event);
}

}  // namespace cataloging
