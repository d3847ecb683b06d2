/*
 * Shows the window that lists duplicate or matching catalog files, lets the user tag them, and
 * passes the tagged ones to an erase or a retrieve run. List holds the rows, tags and totals, Run
 * holds the state of an operation in progress, and the widgets mirror these two. CreateList
 * rescans the catalog, while RefreshGrid redraws what List already holds. Opening a panel swaps
 * the grid for it; SyncRunFromPanel copies the panel's choices into Run before it starts, and Run
 * reports back through callbacks set in the constructor. RecatalogErasedDisk is called from one of
 * those callbacks to scan a disk again after its files are erased.
 */
#include "tools/dup_clean_form.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <map>

#include "app/catalog_store.h"
#include "app/get_string_form.h"
#include "app/main_form.h"
#include "app/progress_form.h"
#include "app/program_state.h"
#include "app/select_catalog_form.h"
#include "app/select_directory_form.h"
#include "app/short_strings.h"
#include "app/tools_settings_form.h"
#include "app/window_factory.h"
#include "cataloging/catalog_driver.h"
#include "cataloging/catalog_progress_form.h"
#include "platform/date_time.h"
#include "platform/locale.h"
#include "platform/volumes.h"
#include "query/isam_table.h"
#include "reports/file_report_selection.h"
#include "tools/bulk_tagging.h"
#include "ui/cool_gauge.h"
#include "ui/display_format.h"
#include "ui/drive_combo.h"
#include "ui/message_box.h"
#include "ui/notebook.h"

namespace tools {

namespace {

constexpr char kCancelledScan[] =
    "You Cancelled This Operation - Tallory Will Show You What It Found, But The List May Not Be Complete";

QString Q(const std::string& text) { return QString::fromStdString(text); }

QString Grouped(int64_t value) { return Q(ui::FormatByteCount(value)); }

QLabel* TotalPanel(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

QPushButton* Button(QWidget* parent, const char* text, const char* name) {
  auto* button = new QPushButton(QString::fromUtf8(text), parent);
  button->setObjectName(QString::fromLatin1(name));
  return button;
}

// The checked argument is a starting value that stands until RestoreState puts a remembered one in
// its place.
TRememberedCheckBox* Check(QWidget* parent, const char* text, const char* name, bool checked) {
  auto* box = new TRememberedCheckBox(QString::fromUtf8(text), parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setChecked(checked);
  return box;
}

// The order here fixes the order of kHeadings and of the texts array in RefreshGrid, so a new
// column has to go into the same position in all three. The columns from kAutoInc onward are
// hidden, and CreateList sizes the range kFileName to kAttribute, so a visible column belongs
// before kAutoInc.
enum TColumn { kTag, kFileName, kVolumeLabel, kFolderName, kFileSize, kDate, kTime, kAttribute, kAutoInc,
               kCategoryCode, kCatalogedFrom, kFTag, kColumnCount };

const char* const kHeadings[kColumnCount] = {"Tag",           "FileName",      "Volume Label", "Folder Name",
                                             "File Size",     "Date Modified", "Time Modified", "Attribute",
                                             "AutoInc",       "CategoryCode",  "CatalogedFrom", "FTag"};

// Category descriptions by code, read once per list.
std::map<std::string, std::string> ReadCategories() {
  std::map<std::string, std::string> categories;
  try {
    query::TIsamTable table;
    table.SetDatabaseName(app::ProgramState().SystemFolder);
    table.SetTableName("Categories");
    table.Open();
    // A code that occurs twice keeps the description read last, because the map entry is
    // overwritten.
    for (table.First(); !table.Eof(); table.Next())
      categories[table.FieldByName("Code").AsString()] = table.FieldByName("Description").AsString();
    table.Close();
  } catch (const std::exception&) {
    // Without the table the pane shows the code alone.
  }
  // If reading fails partway, the entries gathered up to that point are still returned.
  return categories;
}

// One map shared by every instance of the form. CreateList replaces its contents before each scan
// and ShowCurrentRow looks codes up in it, so it is empty until the first list is built.
std::map<std::string, std::string>& Categories() {
  static std::map<std::string, std::string> categories;
  return categories;
}

}  // namespace

// Gives the user's home folder as a DOS-style path, since the rest of the form works with drive
// letters and backslashes. If the home folder has no DOS equivalent, the root of drive C is used.
std::string DefaultRetrieveDestination() {
  const std::optional<std::string> home = platform::LinuxToDosPath(QDir::homePath().toStdString() + "/");
  return home ? *home : std::string("C:\\");
}

// Builds the widgets, wires them to List and Run, and then restores remembered settings. No scan
// starts here: the first one waits for FormShow, and the handlers that could start one check
// ListBuilt first.
TDupCleanForm::TDupCleanForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("DupCleanForm"));
  setWindowTitle(QStringLiteral("Duplicate/Redundant File Cleanup"));
  setMinimumSize(640, 350);
  resize(780, 520);
  SetHelpContext(82);

  // Top bar.
  VersionsBar = new QFrame(this);
  VersionsBar->setObjectName(QStringLiteral("VersionsPanel"));
  UseVersionsBox = Check(VersionsBar, "Versions Feature", "UseVersions", false);
  IgnoreSquelchedBox = Check(VersionsBar, "Ignore Squelched", "IgnoreSquelched", false);
  SquelchBtn = new QToolButton(VersionsBar);
  SquelchBtn->setObjectName(QStringLiteral("SquelchManagementBtn"));
  SquelchBtn->setText(QStringLiteral("..."));
  SquelchBtn->setToolTip(QStringLiteral("Manage Squelched Disk Specifications"));
  auto* versionsLayout = new QVBoxLayout(VersionsBar);
  versionsLayout->setContentsMargins(2, 2, 2, 2);
  versionsLayout->addWidget(UseVersionsBox);
  auto* squelchRow = new QHBoxLayout;
  squelchRow->addWidget(IgnoreSquelchedBox);
  squelchRow->addWidget(SquelchBtn);
  versionsLayout->addLayout(squelchRow);

  PatternLabel = new QLabel(QStringLiteral("Pattern To Match:"), this);
  PatternEdit = new QLineEdit(QStringLiteral("*"), this);
  PatternEdit->setObjectName(QStringLiteral("PatternEdit"));
  // Rewrites the typed pattern in upper case. The signal is textEdited, which setText does not
  // emit, so the handler does not call itself.
  connect(PatternEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
    // Read before setText, which moves the cursor to the end. Without putting it back, a letter
    // typed in the middle of the pattern would throw the cursor to the end.
    const int cursor = PatternEdit->cursorPosition();
    std::string upper = text.toStdString();
    platform::MapWesternCase(upper.data(), upper.size(), true);
    PatternEdit->setText(Q(upper));
    PatternEdit->setCursorPosition(cursor);
  });
  // Lets eventFilter see the edit lose focus, which is when a changed pattern is applied.
  PatternEdit->installEventFilter(this);
  ApplyBtn = Button(this, "A&pply", "ApplyBtn");
  SetDefaultButton(ApplyBtn);

  CatalogPanel = new QFrame(this);
  CatalogPanel->setObjectName(QStringLiteral("CatalogPanel"));
  CatalogPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  CatalogPanel->setCursor(Qt::PointingHandCursor);
  CatalogCaption = new QLabel(QStringLiteral("Active Catalog (Click To Change)"), CatalogPanel);
  CatalogNameLabel = new QLabel(CatalogPanel);
  CatalogNameLabel->setObjectName(QStringLiteral("CatalogNameLabel"));
  QFont bold = CatalogNameLabel->font();
  bold.setBold(true);
  CatalogNameLabel->setFont(bold);
  auto* catalogLayout = new QVBoxLayout(CatalogPanel);
  catalogLayout->setContentsMargins(4, 2, 4, 2);
  catalogLayout->addWidget(CatalogCaption, 0, Qt::AlignCenter);
  catalogLayout->addWidget(CatalogNameLabel, 0, Qt::AlignCenter);
  // A QFrame has no clicked signal, so eventFilter turns a mouse release on the panel into a
  // catalog change.
  CatalogPanel->installEventFilter(this);

  // Totals.
  FilesInListPanel = TotalPanel(this, "FilesInList");
  BytesInListPanel = TotalPanel(this, "BytesInList");
  TaggedFilesPanel = TotalPanel(this, "TaggedFiles");
  TaggedBytesPanel = TotalPanel(this, "TaggedBytes");

  // The list.
  Grid = new QTableWidget(0, kColumnCount, this);
  Grid->setObjectName(QStringLiteral("Grid"));
  for (int c = 0; c < kColumnCount; ++c)
    Grid->setHorizontalHeaderItem(c, new QTableWidgetItem(QString::fromLatin1(kHeadings[c])));
  // The hidden columns carry row data as text without showing it to the user.
  for (int c = kAutoInc; c < kColumnCount; ++c) Grid->setColumnHidden(c, true);
  Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  Grid->setSelectionMode(QAbstractItemView::SingleSelection);
  Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grid->verticalHeader()->hide();
  Grid->verticalHeader()->setDefaultSectionSize(QFontMetrics(Grid->font()).height() + 4);
  // Clicks matter just in the tag column; elsewhere they move the current row, which the next
  // connection handles.
  connect(Grid, &QTableWidget::cellClicked, this, [this](int row, int column) {
    if (column == kTag) GridTagClick(row);
  });
  connect(Grid, &QTableWidget::currentCellChanged, this, [this] { ShowCurrentRow(); });

  CommentPane = new QFrame(this);
  CommentMemo = new QPlainTextEdit(CommentPane);
  CommentMemo->setObjectName(QStringLiteral("CommentMemo"));
  CommentMemo->setReadOnly(true);
  CommentMemo->setMaximumHeight(48);
  CategoryLabel = new QLabel(QStringLiteral("Category"), CommentPane);
  CatalogedFromLabel = new QLabel(QStringLiteral("Cataloged From"), CommentPane);
  auto* commentLayout = new QHBoxLayout(CommentPane);
  commentLayout->setContentsMargins(0, 0, 0, 0);
  commentLayout->addWidget(CommentMemo, 1);
  auto* commentRight = new QVBoxLayout;
  commentRight->addWidget(CategoryLabel);
  commentRight->addWidget(CatalogedFromLabel);
  commentLayout->addLayout(commentRight);

  // The Erase panel.
  ErasePanel = new QFrame(this);
  ErasePanel->setObjectName(QStringLiteral("ErasePanel"));
  ErasePanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  auto* eraseTitle = new QLabel(QStringLiteral("File Erase Control Panel"), ErasePanel);
  eraseTitle->setAlignment(Qt::AlignCenter);
  EraseInfoLine = new QLabel(ErasePanel);
  EraseInfoLine->setObjectName(QStringLiteral("EraseInfoLine"));
  EraseInfoLine->setAlignment(Qt::AlignCenter);
  EraseDriveCombo = new ui::TDriveCombo(ErasePanel);
  EraseDriveCombo->setObjectName(QStringLiteral("EraseDriveCombo"));
  EraseReCatalog = Check(ErasePanel, "Re-Catalog Disk After Erasing Files", "EraseReCatalog", true);
  EraseCatalogSubFolders = Check(ErasePanel, "Catalog Sub-Folders On Disk", "EraseCatalogSubFolders", true);
  EraseIgnoreRecycleBin = Check(ErasePanel, "Skip Files In The Windows Recycle Bin", "EraseIgnoreRecycleBin", true);
  EraseTempDBInMem = Check(ErasePanel, "Keep Temporary Databases In Memory", "EraseTempDBInMem", false);
  ErasePause = Check(ErasePanel, "Pause After Re-Cataloging", "ErasePause", false);
  StartEraseBtn = Button(ErasePanel, "&Start Erasing Files", "StartEraseBtn");
  CancelEraseBtn = Button(ErasePanel, "C&ancel Erase Operation", "CancelEraseBtn");
  EraseSkipFileBtn = Button(ErasePanel, "Skip This &File", "EraseSkipFileBtn");
  EraseSkipDiskBtn = Button(ErasePanel, "&Skip This Disk", "EraseSkipDiskBtn");
  StopEraseBtn = Button(ErasePanel, "C&ancel Erase Operation", "StopEraseBtn");
  auto* eraseLayout = new QVBoxLayout(ErasePanel);
  eraseLayout->addWidget(eraseTitle);
  eraseLayout->addStretch();
  eraseLayout->addWidget(EraseInfoLine);
  eraseLayout->addStretch();
  auto* eraseDriveRow = new QHBoxLayout;
  eraseDriveRow->addWidget(new QLabel(QStringLiteral("Erase Files From Drive"), ErasePanel));
  eraseDriveRow->addWidget(EraseDriveCombo);
  eraseDriveRow->addStretch();
  eraseLayout->addLayout(eraseDriveRow);
  auto* eraseChecks = new QGridLayout;
  eraseChecks->addWidget(EraseReCatalog, 0, 0);
  eraseChecks->addWidget(EraseCatalogSubFolders, 0, 1);
  eraseChecks->addWidget(ErasePause, 0, 2);
  eraseChecks->addWidget(EraseIgnoreRecycleBin, 1, 0);
  eraseChecks->addWidget(EraseTempDBInMem, 1, 1);
  eraseLayout->addLayout(eraseChecks);
  auto* eraseButtons = new QHBoxLayout;
  // The buttons for a waiting run and for a running one share this row. ShowPanelState shows one
  // set and hides the other, so Start and Cancel give way to Skip File and Stop. The same holds
  // for the retrieve buttons below.
  for (QPushButton* b : {EraseSkipDiskBtn, StartEraseBtn, CancelEraseBtn, EraseSkipFileBtn, StopEraseBtn})
    eraseButtons->addWidget(b);
  eraseLayout->addLayout(eraseButtons);

  // The Retrieve panel.
  RetrievePanel = new QFrame(this);
  RetrievePanel->setObjectName(QStringLiteral("RetrievePanel"));
  RetrievePanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  auto* retrieveTitle = new QLabel(QStringLiteral("File Retrieve Control Panel"), RetrievePanel);
  retrieveTitle->setAlignment(Qt::AlignCenter);
  RetrieveInfoLine = new QLabel(RetrievePanel);
  RetrieveInfoLine->setObjectName(QStringLiteral("RetrieveInfoLine"));
  RetrieveInfoLine->setAlignment(Qt::AlignCenter);
  // Starts with the default folder, which RestoreState may replace with the remembered one.
  RetrieveDestination = new TRememberedLineEdit(Q(DefaultRetrieveDestination()), RetrievePanel);
  RetrieveDestination->setObjectName(QStringLiteral("RetrieveDestination"));
  NavigateBtn = new QToolButton(RetrievePanel);
  NavigateBtn->setText(QStringLiteral("..."));
  NavigateBtn->setToolTip(QStringLiteral("Navigate To Destination"));
  RetrieveDriveCombo = new ui::TDriveCombo(RetrievePanel);
  RetrieveDriveCombo->setObjectName(QStringLiteral("RetrieveDriveCombo"));
  RetrieveGauge = new ui::TCoolGauge(RetrievePanel);
  RetrieveGauge->setObjectName(QStringLiteral("RetrieveGauge"));
  RetrieveGauge->StoreMaxValue(100);
  RetrieveGauge->SetText(QStringLiteral("%d%%"));
  // Hidden until Run.Gauge reports a percentage of zero or more.
  RetrieveGauge->hide();
  StartRetrieveBtn = Button(RetrievePanel, "&Start Retrieving Files", "StartRetrieveBtn");
  CancelRetrieveBtn = Button(RetrievePanel, "C&ancel Retrieve Operation", "CancelRetrieveBtn");
  RetrieveSkipFileBtn = Button(RetrievePanel, "Skip This &File", "RetrieveSkipFileBtn");
  RetrieveSkipDiskBtn = Button(RetrievePanel, "&Skip This Disk", "RetrieveSkipDiskBtn");
  StopRetrieveBtn = Button(RetrievePanel, "C&ancel Retrieve Operation", "StopRetrieveBtn");
  auto* retrieveLayout = new QVBoxLayout(RetrievePanel);
  retrieveLayout->addWidget(retrieveTitle);
  retrieveLayout->addStretch();
  retrieveLayout->addWidget(RetrieveInfoLine);
  retrieveLayout->addStretch();
  auto* destinationRow = new QHBoxLayout;
  destinationRow->addWidget(new QLabel(QStringLiteral("Destination For Retrieved Files"), RetrievePanel));
  destinationRow->addWidget(RetrieveDestination, 1);
  destinationRow->addWidget(NavigateBtn);
  retrieveLayout->addLayout(destinationRow);
  auto* sourceRow = new QHBoxLayout;
  sourceRow->addWidget(new QLabel(QStringLiteral("Source Drive Selection"), RetrievePanel));
  sourceRow->addWidget(RetrieveDriveCombo);
  sourceRow->addWidget(RetrieveGauge, 1);
  retrieveLayout->addLayout(sourceRow);
  auto* retrieveButtons = new QHBoxLayout;
  for (QPushButton* b :
       {RetrieveSkipDiskBtn, StartRetrieveBtn, CancelRetrieveBtn, RetrieveSkipFileBtn, StopRetrieveBtn})
    retrieveButtons->addWidget(b);
  retrieveLayout->addLayout(retrieveButtons);

  TagAllBtn = Button(this, "&Tag All", "TagAllBtn");
  ClearTagsBtn = Button(this, "C&lear Tags", "ClearTagsBtn");
  TagSeveralBtn = Button(this, "Tag &Several", "TagSeveralBtn");
  UntagSeveralBtn = Button(this, "&Untag Several", "UntagSeveralBtn");
  InvertTagsBtn = Button(this, "&Invert Tags", "InvertTagsBtn");
  EraseBtn = Button(this, "&Erase Tagged", "EraseBtn");
  RetrieveBtn = Button(this, "&Retrieve Tagged", "RetrieveBtn");
  CloseBtn = Button(this, "&Close", "CloseBtn");
  HelpBtn = Button(this, "&Help", "HelpBtn");
  SetButtonResult(CloseBtn, ui::mrCancel);
  SetHelpButton(HelpBtn);

  // Layout.
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(VersionsBar);
  top->addWidget(PatternLabel);
  top->addWidget(PatternEdit, 1);
  top->addWidget(ApplyBtn);
  top->addWidget(CatalogPanel);
  layout->addLayout(top);
  auto* totals = new QGridLayout;
  const char* const totalCaptions[] = {"Files In List", "Bytes In List", "Tagged Files", "Tagged Bytes"};
  QLabel* const totalPanels[] = {FilesInListPanel, BytesInListPanel, TaggedFilesPanel, TaggedBytesPanel};
  for (int i = 0; i < 4; ++i) {
    auto* caption = new QLabel(QString::fromLatin1(totalCaptions[i]), this);
    caption->setAlignment(Qt::AlignCenter);
    totals->addWidget(caption, 0, i);
    totals->addWidget(totalPanels[i], 1, i);
  }
  layout->addLayout(totals);
  // The grid and both panels have the same stretch. A hidden widget takes no room in a Qt layout,
  // so whichever of the three is visible fills the middle of the window.
  layout->addWidget(Grid, 1);
  layout->addWidget(CommentPane);
  layout->addWidget(ErasePanel, 1);
  layout->addWidget(RetrievePanel, 1);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {TagAllBtn, ClearTagsBtn, TagSeveralBtn, UntagSeveralBtn, InvertTagsBtn, EraseBtn,
                         RetrieveBtn, CloseBtn, HelpBtn})
    buttons->addWidget(b);
  layout->addLayout(buttons);
  ErasePanel->hide();
  RetrievePanel->hide();

  // Wiring.
  connect(UseVersionsBox, &QCheckBox::toggled, this, [this] {
    if (ListBuilt) CreateList();
  });
  // Squelching changes just how rows are coloured, through List.IsRowSquelched, so a redraw is
  // enough and the tags are kept.
  connect(IgnoreSquelchedBox, &QCheckBox::toggled, this, [this] {
    List.IgnoreSquelched = IgnoreSquelchedBox->isChecked();
    if (ListBuilt) RefreshGrid();
  });
  connect(SquelchBtn, &QToolButton::clicked, this, &TDupCleanForm::SquelchBtnClick);
  // Taking the focus makes the pattern edit send its focus-out event, which already applies a
  // changed pattern. The direct call covers a click made when the edit did not have the focus, and
  // PatternLeft does nothing if the pattern is the one already listed.
  connect(ApplyBtn, &QPushButton::clicked, this, [this] {
    ApplyBtn->setFocus();
    PatternLeft();
  });
  // The codes passed on to List are 1 to tag, 2 to clear and 5 to invert, here with a mask for
  // every file. TagSeveralClick uses 3 and 4 with a mask the user enters.
  connect(TagAllBtn, &QPushButton::clicked, this, [this] { TagRowsBulk("*", 1); });
  connect(ClearTagsBtn, &QPushButton::clicked, this, [this] { TagRowsBulk("*", 2); });
  connect(TagSeveralBtn, &QPushButton::clicked, this, [this] { TagSeveralClick(true); });
  connect(UntagSeveralBtn, &QPushButton::clicked, this, [this] { TagSeveralClick(false); });
  connect(InvertTagsBtn, &QPushButton::clicked, this, [this] { TagRowsBulk("*", 5); });
  connect(EraseBtn, &QPushButton::clicked, this, [this] { EraseOrRetrieveClick(true); });
  connect(RetrieveBtn, &QPushButton::clicked, this, [this] { EraseOrRetrieveClick(false); });
  // Run works from its own fields, so the panel has to be copied into it before it starts.
  connect(StartEraseBtn, &QPushButton::clicked, this, [this] {
    SyncRunFromPanel();
    Run.StartErasing();
  });
  connect(StartRetrieveBtn, &QPushButton::clicked, this, [this] {
    SyncRunFromPanel();
    Run.StartRetrieving();
  });
  for (QPushButton* b : {CancelEraseBtn, CancelRetrieveBtn})
    connect(b, &QPushButton::clicked, this, [this] { Run.BackToList(); });
  for (QPushButton* b : {EraseSkipFileBtn, RetrieveSkipFileBtn})
    connect(b, &QPushButton::clicked, this, [this] { Run.SkipThisFile(); });
  // Skipping a disk also copies the panel first, so that Run goes on with the drive and options
  // now shown.
  for (QPushButton* b : {EraseSkipDiskBtn, RetrieveSkipDiskBtn})
    connect(b, &QPushButton::clicked, this, [this] {
      SyncRunFromPanel();
      Run.SkipThisDisk();
    });
  for (QPushButton* b : {StopEraseBtn, StopRetrieveBtn})
    connect(b, &QPushButton::clicked, this, [this] { Run.StopRun(); });
  // The syncing_ test drops changes made by SyncPanelFromRun itself, so Run hears just of drives
  // picked by the user. With no panel open there is no run to tell.
  for (ui::TDriveCombo* combo : {EraseDriveCombo, RetrieveDriveCombo})
    connect(combo, &ui::TDriveCombo::DriveChanged, this, [this](char letter) {
      if (!syncing_ && Run.Panel != TCleanupRun::TPanel::None) Run.DriveChanged(letter);
    });
  connect(NavigateBtn, &QToolButton::clicked, this, &TDupCleanForm::NavigateClick);

  // Run calls this when its state changes. The panel comes first, then the totals.
  Run.Changed = [this] {
    SyncPanelFromRun();
    ShowCleanupTotals();
  };
  Run.ReturnToList = [this] { ReturnToList(); };
  // A negative percentage hides the gauge, zero starts a new bar, and any other value moves it.
  // For example -1 hides it, 0 picks fresh colours and shows it empty, and 40 moves it on with the
  // colours it has.
  Run.Gauge = [this](int percent) {
    if (percent < 0) {
      RetrieveGauge->hide();
      return;
    }
    if (percent == 0) {
      // bounded(14) gives 0 to 13, so kGaugeColourPairs must hold at least 14 entries.
      const auto& pair = app::kGaugeColourPairs[QRandomGenerator::global()->bounded(14)];
      // A second draw decides which colour of the pair goes first, so each pair can appear in two
      // ways.
      const bool swap = QRandomGenerator::global()->bounded(2) == 1;
      RetrieveGauge->StoreForeColor1(swap ? pair.Second : pair.First);
      RetrieveGauge->StoreForeColor2(swap ? pair.First : pair.Second);
    }
    RetrieveGauge->StoreProgress(percent);
    RetrieveGauge->show();
  };
  // The options are read from the boxes at the moment a disk is re-cataloged, not from the copies
  // in Run. A change to the pause box during a run therefore takes effect at the next disk.
  Run.Recatalog = [this](char drive, const std::string& label) {
    return RecatalogErasedDisk(this, drive, label, EraseCatalogSubFolders->isChecked(),
                               EraseIgnoreRecycleBin->isChecked(), EraseTempDBInMem->isChecked(),
                               ErasePause->isChecked());
  };

  // Properties are registered before RestoreState, which needs to know what to restore. The
  // pattern is not among them, so each new window starts with "*".
  for (QObject* control : {static_cast<QObject*>(UseVersionsBox), static_cast<QObject*>(IgnoreSquelchedBox),
                           static_cast<QObject*>(EraseReCatalog), static_cast<QObject*>(EraseCatalogSubFolders),
                           static_cast<QObject*>(EraseIgnoreRecycleBin), static_cast<QObject*>(EraseTempDBInMem),
                           static_cast<QObject*>(ErasePause)})
    RememberProperty(control, "Checked");
  RememberProperty(RetrieveDestination, "Text");
  // Comes after the wiring, so a restored squelch setting reaches List through the toggled
  // handler.
  RestoreState();
  // A stored "C:\" is the old default, the root of the whole system here.
  if (RetrieveDestination->text().trimmed() == QStringLiteral("C:\\"))
    RetrieveDestination->setText(Q(DefaultRetrieveDestination()));

  CatalogName = app::ProgramState().CurrentCatalogName;
  CatalogNameLabel->setText(Q(CatalogName));
}

TDupCleanForm::~TDupCleanForm() = default;

// Qt sends a show event each time the window appears again, for instance after being minimised.
// The shown_ flag keeps the first scan from being repeated then.
void TDupCleanForm::showEvent(QShowEvent* event) {
  ui::TForm::showEvent(event);
  if (!shown_) FormShow();
}

// Both events are acted on and then passed to the base class, so the edit and the panel still get
// their normal handling.
bool TDupCleanForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == PatternEdit && event->type() == QEvent::FocusOut) PatternLeft();
  if (watched == CatalogPanel && event->type() == QEvent::MouseButtonRelease) ChangeCatalogClick();
  return ui::TForm::eventFilter(watched, event);
}

// Prepares the window on its first showing. Mode() 2 offers Retrieve and the other modes offer
// Erase, so the two buttons are never visible together.
void TDupCleanForm::FormShow() {
  // Set before CreateList, which processes messages while it scans; a further show event arriving
  // then must not start a second scan.
  shown_ = true;
  List.Mode = Mode();
  List.IgnoreSquelched = IgnoreSquelchedBox->isChecked();
  Grid->show();
  CommentPane->show();
  ErasePanel->hide();
  RetrievePanel->hide();
  EraseBtn->setVisible(Mode() != 2);
  EraseBtn->setEnabled(Mode() != 2);
  RetrieveBtn->setVisible(Mode() == 2);
  RetrieveBtn->setEnabled(Mode() == 2);
  CreateList();
  // Set after the first scan, so that the version, squelch and pattern handlers stay quiet while
  // it runs.
  ListBuilt = true;
}

// Scans the catalog afresh with the current mode, pattern and version setting, then redraws the
// grid and totals. A cancelled scan still shows the rows found so far, after a notice that the
// list may be incomplete.
void TDupCleanForm::CreateList() {
  List.Mode = Mode();
  // Versions apply in mode 0, the duplicate scan; in other modes the box has no effect even when
  // ticked.
  List.UseVersions = Mode() == 0 && UseVersionsBox->isChecked();
  Categories() = ReadCategories();
  app::TProgressForm& progress = app::ProgressForm();
  progress.ShowForm(Mode() == 0 ? QStringLiteral("Scanning For Duplicate/Redundant Files")
                                : QStringLiteral("Scanning For Matching Files"),
                    true);
  ui::ProcessMessages();
  // The progress callback processes messages during the scan, so the form is disabled to keep
  // clicks from changing the pattern or tags while List is being filled.
  setEnabled(false);
  // Returning false asks the scan to stop, which happens once the user has pressed cancel. A
  // negative percentage leaves the bar where it is but still processes messages, so a cancel is
  // noticed.
  List.Progress = [&progress](int percent) {
    if (percent >= 0) progress.ProgressBar->StoreProgress(percent);
    ui::ProcessMessages();
    return !progress.CancelRequested();
  };
  // Stays true if Build throws, so a failed scan shows its error and not the cancelled notice as
  // well.
  bool complete = true;
  QString failure;
  try {
    complete = List.Build(app::ProgramState().CatalogFolder, CatalogName, PatternEdit->text().toStdString());
  } catch (const std::exception& e) {
    // The catalog could not be read: an empty list, and the user told why.
    failure = QString::fromUtf8(e.what());
  }
  // The form is enabled and the progress window hidden before any message box appears. Both lines
  // follow the catch, so a failed scan does not leave the form disabled.
  setEnabled(true);
  progress.HideForm();
  if (!failure.isEmpty()) ui::ShowError(failure);
  if (!complete) {
    ui::ErrorSound();
    ui::ShowInformation(QString::fromUtf8(kCancelledScan));
  }
  RefreshGrid();
  ShowCleanupTotals();
  // Columns are fitted here and not in RefreshGrid, so widths the user has dragged survive tagging
  // and last until the next scan. The fitted width gets 8 extra pixels, for example 100 becomes
  // 108.
  for (int c = kFileName; c <= kAttribute; ++c) {
    Grid->resizeColumnToContents(c);
    Grid->setColumnWidth(c, Grid->columnWidth(c) + 8);
  }
}

void TDupCleanForm::ShowCleanupTotals() {
  FilesInListPanel->setText(Grouped(List.FilesInList));
  BytesInListPanel->setText(Grouped(List.BytesInList));
  TaggedFilesPanel->setText(Grouped(List.TaggedFiles));
  TaggedBytesPanel->setText(Grouped(List.TaggedBytes));
  // Run.Changed ends here during an erase or retrieve run, so processing messages lets the new
  // figures be painted and button clicks be handled while the run is busy.
  ui::ProcessMessages();
}

// Redraws the whole grid from List without a new scan. Grid row i always stands for List.Rows[i];
// ShowCurrentRow and GridTagClick rely on that, so sorting the grid by itself would make them act
// on the wrong file.
void TDupCleanForm::RefreshGrid() {
  // Remembered because the row count may shrink below it. With row 7 current and 5 rows left, the
  // test at the end falls back to row 0; with 10 rows left, row 7 stays current.
  const int current = Grid->currentRow();
  Grid->setUpdatesEnabled(false);
  Grid->setRowCount(static_cast<int>(List.Rows.size()));
  const QColor squelched(252, 254, 203);
  for (size_t i = 0; i < List.Rows.size(); ++i) {
    const TCleanupRow& r = List.Rows[i];
    // One text for each column in TColumn order. The tag cell has no text as it shows a check box,
    // and a row without a date leaves both date and time blank.
    const QString texts[kColumnCount] = {
        QString(),
        Q(r.FileName),
        Q(r.VolumeLabel),
        Q(r.FolderName),
        Q(ui::FormatInteger("###,###,###,###,###", r.Size())),
        r.HasDate ? Q(ui::FormatDateTime("ddddd", r.DateModified)) : QString(),
        r.HasDate ? Q(ui::FormatDateTime("tt", r.TimeModified)) : QString(),
        Q(r.AttributeStr),
        QString::number(r.AutoInc),
        Q(r.CategoryCode),
        Q(r.CatalogedFrom),
        QString::number(r.FTag)};
    // Squelched rows stay in the list and are marked by colour, with the tag cell left plain. The
    // text is set to black so that it can be read on the pale background under a dark theme.
    const bool grey = List.IsRowSquelched(i);
    for (int c = 0; c < kColumnCount; ++c) {
      auto* item = new QTableWidgetItem(texts[c]);
      if (c == kTag) {
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(r.Tagged ? Qt::Checked : Qt::Unchecked);
      } else if (grey) {
        item->setBackground(squelched);
        item->setForeground(Qt::black);
      }
      if (c == kFileSize) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      if (c == kDate || c == kTime || c == kAttribute) item->setTextAlignment(Qt::AlignCenter);
      // The table takes ownership of the new item and deletes the one it replaces.
      Grid->setItem(static_cast<int>(i), c, item);
    }
  }
  Grid->setColumnWidth(kTag, 32);
  Grid->setUpdatesEnabled(true);
  if (!List.Rows.empty())
    Grid->setCurrentCell(current >= 0 && current < Grid->rowCount() ? current : 0, kFileName);
  // Called directly because setCurrentCell sends no signal when the cell does not change, though
  // the row may now hold another file. It also clears the pane when the list is empty.
  ShowCurrentRow();
}

// Fills the comment pane from the row the grid has selected, or resets it when there is no such
// row.
void TDupCleanForm::ShowCurrentRow() {
  const int row = Grid->currentRow();
  // The signal can arrive while grid and list differ in length, as when RefreshGrid changes the
  // row count, so the index is checked against List and not against the grid.
  if (row < 0 || static_cast<size_t>(row) >= List.Rows.size()) {
    CommentMemo->clear();
    CategoryLabel->setText(QStringLiteral("Category"));
    CatalogedFromLabel->setText(QStringLiteral("Cataloged From"));
    return;
  }
  const TCleanupRow& r = List.Rows[static_cast<size_t>(row)];
  CommentMemo->setPlainText(Q(r.Comment));
  // An unknown code is shown without a description. find is used because operator[] would add an
  // empty entry to the shared map.
  const auto found = Categories().find(r.CategoryCode);
  CategoryLabel->setText(QStringLiteral("Category  ") + Q(r.CategoryCode) + QStringLiteral("  ") +
                         (found != Categories().end() ? Q(found->second) : QString()));
  CatalogedFromLabel->setText(QStringLiteral("Cataloged From  ") + Q(r.CatalogedFrom));
}

// Lets List change the tags inside RunBulkTagging, then redraws, since the check boxes are drawn
// from List and do not change by themselves.
void TDupCleanForm::TagRowsBulk(const std::string& mask, int code) {
  RunBulkTagging(code, [&] { List.TagRowsBulk(mask, code); });
  ShowCleanupTotals();
  RefreshGrid();
}

// Code 3 tags the files that match the mask and code 4 untags them. If the user gives no mask, the
// tags stay as they are.
void TDupCleanForm::TagSeveralClick(bool tag) {
  if (const auto spec = AskTagSeveralSpec(this, tag)) TagRowsBulk(*spec, tag ? 3 : 4);
}

void TDupCleanForm::GridTagClick(int row) {
  if (row < 0 || static_cast<size_t>(row) >= List.Rows.size()) return;
  Grid->setCurrentCell(row, kFileName);
  // List decides the new state and the redraw copies it back, so the check box ends up matching
  // List whatever the click did to the cell itself.
  List.ToggleRowTag(static_cast<size_t>(row));
  ShowCleanupTotals();
  RefreshGrid();
}

// Rescans if the pattern differs from the one the list was built with. This makes it harmless to
// call it twice, as Apply may do, or to leave the edit without changing anything.
void TDupCleanForm::PatternLeft() {
  if (PatternEdit->text().toStdString() != List.CurrentPattern && ListBuilt) CreateList();
}

void TDupCleanForm::ChangeCatalogClick() {
  const std::string before = app::ProgramState().CurrentCatalogName;
  {
    app::TSelectCatalogForm select(this);
    select.ShowModal();
  }
  // The dialog's result is not used; a change is found by comparing the program-wide catalog name
  // before and after. Choosing the same catalog again therefore costs no scan and keeps the tags.
  const std::string now = app::ProgramState().CurrentCatalogName;
  CatalogNameLabel->setText(Q(now));
  if (now == before) return;
  CatalogName = now;
  CreateList();
}

void TDupCleanForm::SquelchBtnClick() {
  app::TToolsSettingsForm settings(this);
  settings.Notebook->SetPageIndex(1);
  settings.ShowModal();
  // The squelch test is made again for each row during the redraw, so edited specifications show
  // up without a new scan.
  RefreshGrid();
}

void TDupCleanForm::EraseOrRetrieveClick(bool erase) {
  // Run may refuse to open a panel, and then the list stays as it is.
  if (!Run.OpenPanel(erase ? TCleanupRun::TPanel::Erase : TCleanupRun::TPanel::Retrieve)) return;
  Grid->hide();
  Grid->setEnabled(false);
  CommentPane->hide();
  (erase ? ErasePanel : RetrievePanel)->show();
  (erase ? ErasePanel : RetrievePanel)->setEnabled(true);
  // Controls that would change the list or its tags are switched off while a panel is open,
  // because Run works on the tagged rows. ReturnToList switches them on again, so the two sets of
  // widgets must be kept in step.
  for (QWidget* w : std::initializer_list<QWidget*>{UseVersionsBox, IgnoreSquelchedBox, PatternEdit, ApplyBtn,
                                                    TagAllBtn, ClearTagsBtn, TagSeveralBtn, UntagSeveralBtn,
                                                    InvertTagsBtn, EraseBtn, RetrieveBtn})
    w->setEnabled(false);
  SyncPanelFromRun();
}

void TDupCleanForm::ReturnToList() {
  // Read and cleared first, so that files erased in this run do not cause a rebuild after a later
  // one that erased nothing.
  const bool rebuild = Run.FilesErased;
  Run.FilesErased = false;
  ErasePanel->hide();
  ErasePanel->setEnabled(false);
  RetrievePanel->hide();
  RetrievePanel->setEnabled(false);
  for (QWidget* w : std::initializer_list<QWidget*>{UseVersionsBox, IgnoreSquelchedBox, PatternEdit, ApplyBtn,
                                                    TagAllBtn, ClearTagsBtn, TagSeveralBtn, UntagSeveralBtn,
                                                    InvertTagsBtn})
    w->setEnabled(true);
  // These two are left out of the loop above because just one of them fits the mode.
  EraseBtn->setEnabled(Mode() != 2);
  RetrieveBtn->setEnabled(Mode() == 2);
  CloseBtn->setEnabled(true);
  HelpBtn->setEnabled(true);
  CommentPane->show();
  Grid->show();
  Grid->setEnabled(true);
  // After an erase the rows no longer match the catalog, so it is scanned again. Otherwise a
  // redraw is enough, which also picks up tags that changed during the run.
  if (rebuild)
    CreateList();
  else
    RefreshGrid();
  ShowCleanupTotals();
}

void TDupCleanForm::SyncRunFromPanel() {
  // A drive of 0 means that nothing is selected; Run then keeps the letter it had.
  if (const char d = EraseDriveCombo->Drive()) Run.EraseDrive = d;
  if (const char d = RetrieveDriveCombo->Drive()) Run.RetrieveDrive = d;
  Run.Destination = RetrieveDestination->text().toStdString();
  Run.EraseReCatalog = EraseReCatalog->isChecked();
  Run.EraseCatalogSubFolders = EraseCatalogSubFolders->isChecked();
  Run.EraseIgnoreRecycleBin = EraseIgnoreRecycleBin->isChecked();
  Run.EraseTempDBInMem = EraseTempDBInMem->isChecked();
  Run.ErasePause = ErasePause->isChecked();
}

// Copies Run's state to the widgets. It is the opposite of SyncRunFromPanel and runs when a panel
// opens and each time Run reports a change.
void TDupCleanForm::SyncPanelFromRun() {
  // SetDrive can make a selector report a change. The flag keeps that from going back to Run as if
  // the user had picked the drive.
  syncing_ = true;
  EraseDriveCombo->SetDrive(Run.EraseDrive);
  RetrieveDriveCombo->SetDrive(Run.RetrieveDrive);
  // An empty destination in Run leaves the user's text alone, and equal text is not set again, so
  // the cursor does not jump.
  if (RetrieveDestination->text().toStdString() != Run.Destination && !Run.Destination.empty())
    RetrieveDestination->setText(Q(Run.Destination));
  syncing_ = false;
  // A letter the selector does not offer leaves it as it was, and the run
  // follows the selector.
  if (Run.Panel != TCleanupRun::TPanel::None) {
    const bool retrieve = Run.Panel == TCleanupRun::TPanel::Retrieve;
    const char shown = (retrieve ? RetrieveDriveCombo : EraseDriveCombo)->Drive();
    // If Run wants drive Z but the selector offers C and still shows it, Run is told to use C. A
    // selector showing nothing gives 0 and is skipped. The return leaves the info line and buttons
    // to the next call of Run.Changed.
    if (shown != 0 && shown != (retrieve ? Run.RetrieveDrive : Run.EraseDrive)) {
      Run.DriveChanged(shown);
      return;
    }
  }
  QLabel* info = Run.Panel == TCleanupRun::TPanel::Retrieve ? RetrieveInfoLine : EraseInfoLine;
  QFont font = info->font();
  font.setPointSize(10);
  // The line is measured at 10 points and drops to 8 if it would not fit. A width of 0 means there
  // is nothing to measure against, so the larger size is kept.
  if (QFontMetrics(font).horizontalAdvance(Q(Run.InfoLine)) > info->width() && info->width() > 0)
    font.setPointSize(8);
  info->setFont(font);
  info->setText(Q(Run.InfoLine));
  ShowPanelState();
}

// Switches both panels between waiting and running. The skip-disk buttons and the pause box are
// not touched, so they remain usable in either state.
void TDupCleanForm::ShowPanelState() {
  const bool running = Run.Running;
  for (QPushButton* b : {EraseSkipFileBtn, StopEraseBtn, RetrieveSkipFileBtn, StopRetrieveBtn}) {
    b->setVisible(running);
    b->setEnabled(running);
  }
  for (QPushButton* b : {StartEraseBtn, CancelEraseBtn, StartRetrieveBtn, CancelRetrieveBtn}) {
    b->setVisible(!running);
    b->setEnabled(!running);
  }
  // Closing the window is blocked through its button while a run is active; the run has to be
  // stopped first.
  CloseBtn->setEnabled(!running);
  HelpBtn->setEnabled(!running);
  for (QWidget* w : std::initializer_list<QWidget*>{EraseDriveCombo, EraseReCatalog, EraseCatalogSubFolders,
                                                    EraseIgnoreRecycleBin, EraseTempDBInMem, RetrieveDestination,
                                                    NavigateBtn, RetrieveDriveCombo})
    w->setEnabled(!running);
}

void TDupCleanForm::NavigateClick() {
  app::TSelectDirectoryForm picker(this);
  picker.ShowDrivePanel(true);
  (void)picker.SetFolder(RetrieveDestination->text());
  // Cancelling the picker keeps the old destination. A chosen folder reaches Run later, when
  // SyncRunFromPanel reads the edit.
  if (picker.ShowModal() == ui::mrOk) RetrieveDestination->setText(picker.Folder());
}

// Catalogs one drive again without asking questions, behind its own progress form, and returns
// true if the catalog run succeeded. It does not return until the scan is over and, with pause
// set, until the user has dismissed the form.
bool RecatalogErasedDisk(QWidget* owner, char drive, const std::string& catalogLabel, bool recurse,
                         bool skipRecycleBin, bool tempTableInMemory, bool pause) {
  // Clearing this bit turns a lower-case ASCII letter into upper case and leaves an upper-case one
  // alone: 'd' is 0x64 and becomes 0x44, 'D'. It holds for letters only, so drive must be one.
  const char letter = static_cast<char>(drive & ~0x20);
  cataloging::TCatalogProgressForm form(owner);
  form.setWindowTitle(QStringLiteral("Cataloging Disk In Drive ") + QChar(letter));
  cataloging::TCatalogRunState& s = form.Run.State;
  s.SilentRun = true;
  s.ScanDrive = letter;
  s.StartFolder = std::string(1, letter) + ":\\";
  s.RecurseSubFolders = recurse;
  s.SkipRecycleBin = skipRecycleBin;
  s.TempTableInMemory = tempTableInMemory;
  s.DiskStatsOnly = false;
  // Catalogs the disk under the label it already has, as passed in by the caller.
  s.PresetCatalogLabel = catalogLabel;
  app::TProgramState& program = app::ProgramState();
  // Cleared so that an abort left over from an earlier operation does not end this one.
  program.OperationAborted = false;
  // RunCatalog takes no arguments and finds the form through this shared pointer, so it has to be
  // set before the call. It is reset below, before form goes out of scope, or it would point to a
  // destroyed object.
  cataloging::CurrentCatalogProgressForm() = &form;
  form.Show();
  if (owner != nullptr) owner->setEnabled(false);
  bool result = false;
  try {
    result = cataloging::RunCatalog();
    // A failed or aborted scan does not pause; the form closes at once.
    if (result && pause) {
      form.CloseBtn->setEnabled(true);
      form.CloseBtn->show();
      form.AbortBtn->setEnabled(false);
      form.AbortBtn->hide();
      // The flag now serves as the signal that ends the wait, so it must be false beforehand.
      // WaitForMoreEvents sleeps between events, which keeps the loop from using the processor
      // while the user reads the results.
      program.OperationAborted = false;
      while (!program.OperationAborted) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
  } catch (const std::exception&) {
    // An error in the scan is reported as a plain false, and the clean-up below still runs.
    result = false;
  }
  if (owner != nullptr) owner->setEnabled(true);
  form.hide();
  cataloging::CurrentCatalogProgressForm() = nullptr;
  // The re-catalog changed the catalog's counts under the main window.
  if (app::TMainForm* main = app::MainForm()) main->SetStatPanels();
  return result;
}

// Makes the form available by name through ToolWindows, so this has to run before the window is
// requested. Each request creates a new form with the given owner as its Qt parent, which deletes
// it along with itself.
void RegisterDupCleanForm() {
  app::ToolWindows().Register(QStringLiteral("TDupCleanForm"), [](QWidget* owner) { return new TDupCleanForm(owner); });
}

}  // namespace tools
