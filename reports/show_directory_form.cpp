/*
 * Reads the directory of a drive and lists it in one window with two faces. The criteria face
 * gathers the options and hands them to a scanner through the run state of a progress window;
 * counts, column widths and the place of the result table are copied back before that window goes.
 * The result face then opens the scanned table in a grid, with totals and a comment memo that can
 * be shown or hidden. The grid, the column menu and the width arrays share one column index.
 * Closing drops the table and notes the placement, once only.
 */
#include "reports/show_directory_form.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>

#include "app/program_state.h"
#include "app/progress_form.h"
#include "app/select_directory_form.h"
#include "app/window_factory.h"
#include "cataloging/catalog_driver.h"
#include "cataloging/catalog_progress_form.h"
#include "cataloging/isam_scan_table.h"
#include "reports/grid_cell_room.h"
#include "reports/directory_report_text.h"
#include "reports/listing_fields.h"
#include "reports/print_directory_form.h"
#include "ui/common_dialogs.h"
#include "ui/cool_gauge.h"
#include "ui/db_field_text.h"
#include "ui/db_grid.h"
#include "ui/db_memo.h"
#include "ui/display_format.h"
#include "ui/drive_combo.h"
#include "ui/message_box.h"

namespace reports {
namespace {

// Rows a report grid shows when its window first opens.
constexpr int kGridRows = 20;

constexpr const char* kCriteriaCaption = "Directory Of A Disk - Criteria";
constexpr const char* kCannotOpenResult = "Cannot Open Result Table To Display The Directory Of The Selected Disk";
// The fixed size of the criteria face, which becomes the smallest size allowed once the results
// are shown.
constexpr int kCriteriaWidth = 600;
constexpr int kCriteriaHeight = 363;

// One grid column with its menu item. Item is the menu text and Name the menu action's object
// name; StartChars is the width in characters that a run starts from.
struct TColumnSpec {
  const char* Field;
  const char* Title;
  const char* Item;
  const char* Name;
  bool Centred;
  uint16_t StartChars;
};

// The order here is the column index used throughout: for the grid columns, the menu actions,
// ColumnChars, ColumnPixels and CurrentRowText, which knows the file size as column 3. Moving a
// row means changing that number too.
const TColumnSpec kColumns[] = {
    {"FileName", "FileName", "&A. FileName", "AFileName1", false, 8},
    {"FolderName", "Folder Name", "&B. Folder Name", "BFolderName1", false, 11},
    // The heading's own length: a narrower start would cut it.
    {"ArchiveID", "Archive ID", "&C. Archive ID", "CArchiveID1", false, 10},
    {"FileSize", "File Size", "&D. File Size", "DFileSize1", false, 9},
    {"DateModified", "Date Modified", "&E. Date Modified", "EDateModified1", true, 13},
    {"TimeModified", "Time Modified", "&F. Time Modified", "FTimeModified1", true, 13},
    {"AttributeStr", "Attribute", "&G. Attribute", "GAttribute1", true, 9},
    {"CommentStr", "Comment", " &H. Comment", "HComment1", false, 7},
};

// Caption is the text beside the check box, Name its object name.
struct TKindSpec {
  const char* Caption;
  const char* Name;
};

// In the order of the check boxes on screen.
const TKindSpec kKinds[] = {{"ARC", "doARC"}, {"ARJ", "doARJ"},   {"DWC", "doDWC"},   {"Hyper", "doHYP"},
                            {"LBR", "doLBR"}, {"LHArc", "doLZH"}, {"LARC", "doLZS"},  {"PAK", "doPAK"},
                            {"RAR", "doRAR"}, {"SQZ", "doSQZ"},   {"ZIP", "doZIP"},   {"ZOO", "doZOO"},
                            {"Windows CAB", "doCAB"}};
// Indexes into kKinds and ArchiveKinds, so the order must match kKinds entry by entry. kRAR, for
// instance, is 8, and kKinds[8] is the RAR box.
enum TKind { kARC, kARJ, kDWC, kHYP, kLBR, kLZH, kLZS, kPAK, kRAR, kSQZ, kZIP, kZOO, kCAB };

// Makes an invisible label whose text serves as storage: the form remembers the text property, so
// a number put there as text is kept with the other settings.
QLabel* HiddenLabel(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromUtf8(name));
  label->hide();
  return label;
}

// The checked argument is only the starting state; RestoreState at the end of the constructor can
// replace it.
QCheckBox* Check(QWidget* parent, const char* caption, const char* name, bool checked = false) {
  auto* box = new QCheckBox(QString::fromUtf8(caption), parent);
  box->setObjectName(QString::fromUtf8(name));
  box->setChecked(checked);
  return box;
}

// The caller gives the horizontal alignment only, as the vertical centring is added here. The font
// is copied, made bold and set again because a widget's font can't be changed in place.
QLabel* ValueLabel(QWidget* parent, Qt::Alignment alignment) {
  auto* label = new QLabel(parent);
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  label->setAlignment(alignment | Qt::AlignVCenter);
  return label;
}

QString Counted(const std::string_view mask, int64_t value) {
  return QString::fromStdString(ui::FormatInteger(mask, value));
}

}  // namespace

// The one scanner shared by the program, returned by reference so that it can be replaced.
// BitBtn1Click tests whether it is set before calling it.
TDirectoryScanner& DirectoryScanner() {
  static TDirectoryScanner scanner;
  return scanner;
}

// Wraps the real scan so that the global reference to the progress window is set just for the
// length of the call. It is cleared on a normal return and on an exception alike, and the
// exception goes on to the caller.
TDirectoryScanner ProgramDirectoryScanner() {
  return [](cataloging::TCatalogProgressForm& form) {
    // The run reaches its window through the one live reference, which
    // must not outlive this window.
    cataloging::CurrentCatalogProgressForm() = &form;
    try {
      const bool scanned = cataloging::ScanDirectoryOnly();
      cataloging::CurrentCatalogProgressForm() = nullptr;
      return scanned;
    } catch (...) {
      cataloging::CurrentCatalogProgressForm() = nullptr;
      throw;
    }
  };
}

// Builds both faces as children of the same window, with the result face hidden, then registers
// what is to be remembered and restores it. The order matters: the widgets must exist before they
// are registered, and be registered before RestoreState.
TShowDirectoryForm::TShowDirectoryForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("ShowDirectoryForm"));
  setWindowTitle(QString::fromUtf8(kCriteriaCaption));
  SetHelpContext(34);
  // Remembered beside the cataloging criteria dialog's own settings; the
  // result face keeps its placement in hidden labels.
  SetStoreSection(QStringLiteral("TCatalogDiskSpecForm"));
  SetStorePlacement(false);
  // The criteria face can't be resized; ShowResults lifts this limit.
  setFixedSize(kCriteriaWidth, kCriteriaHeight);
  // The link is made while the table is still closed, so the grid and the memo need no further
  // wiring when ShowResults opens it.
  DataSource1.SetDataSet(&ReportTable);

  // ---- Criteria face.
  SpecPanel = new QWidget(this);
  SpecPanel->setObjectName(QStringLiteral("SpecPanel"));
  DriveComboBox = new ui::TDriveCombo(SpecPanel);
  DriveComboBox->setObjectName(QStringLiteral("DriveComboBox"));
  connect(DriveComboBox, &ui::TDriveCombo::DriveChanged, this, [this](char) { DriveComboBoxChange(); });
  StartDir = new QLineEdit(SpecPanel);
  StartDir->setObjectName(QStringLiteral("StartDir"));
  // Not for typing: the text comes from DriveComboBoxChange or from the folder picker, so it
  // starts as a folder one of them supplied.
  StartDir->setReadOnly(true);
  SpeedButton1 = new QToolButton(SpecPanel);
  SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
  SpeedButton1->setText(QStringLiteral("..."));
  SpeedButton1->setToolTip(QStringLiteral("Select Directory From List"));
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
  auto* startRow = new QHBoxLayout;
  startRow->addWidget(StartDir, 1);
  startRow->addWidget(SpeedButton1);
  auto* where = new QVBoxLayout;
  where->setSpacing(2);
  where->addWidget(new QLabel(QStringLiteral("Read Directory Of Drive:"), SpecPanel));
  where->addWidget(DriveComboBox);
  where->addWidget(new QLabel(QStringLiteral("Start Reading From This Folder"), SpecPanel));
  where->addLayout(startRow);

  auto* scanning = new QGroupBox(QStringLiteral("Disk Scanning Options"), SpecPanel);
  Recurse = Check(scanning, "Scan All Sub-Folders Within This Folder", "Recurse", true);
  IgnoreRecycle = Check(scanning, "Skip Files In The Windows Recycle Bin", "IgnoreRecycle", true);
  KeepInMemory = Check(scanning, "Keep Temporary Database(s) In Memory", "KeepInMemory");
  auto* scanningLayout = new QVBoxLayout(scanning);
  scanningLayout->setSpacing(2);
  for (QCheckBox* b : {Recurse, IgnoreRecycle, KeepInMemory}) scanningLayout->addWidget(b);

  auto* processing = new QGroupBox(QStringLiteral("Archive Processing Options"), SpecPanel);
  optExpandArchives = new QComboBox(processing);
  optExpandArchives->setObjectName(QStringLiteral("optExpandArchives"));
  // Both the order and the wording count. The index is what gets remembered between sessions, and
  // the text itself is passed to the run as CurrentExpandMode.
  optExpandArchives->addItems({QStringLiteral("Always"), QStringLiteral("Never"), QStringLiteral("On Demand")});
  optHandleARJMulti = Check(processing, "Handle ARJ Multi-Disks", "optHandleARJMulti");
  optHandleSFXArchives = Check(processing, "Handle SFX Archives", "optHandleSFXArchives");
  optGetMainArchiveComment = Check(processing, "Get Main Archive Comment", "optGetMainArchiveComment");
  optCopyMainArchiveComment = Check(processing, "Copy Main Archive Comment", "optCopyMainArchiveComment");
  optHandleDIZ = Check(processing, "Handle File_ID.DIZ Comments", "optHandleDIZ");
  optDIZOverride = Check(processing, "Override With FILE_ID.DIZ", "optDIZOverride");
  auto* processingLayout = new QGridLayout(processing);
  processingLayout->setVerticalSpacing(2);
  processingLayout->addWidget(new QLabel(QStringLiteral("Expand Archives"), processing), 0, 0);
  processingLayout->addWidget(optExpandArchives, 0, 1);
  // Row 0 holds the label and the combo box, so the check boxes start in row 1, each across both
  // columns.
  int row = 1;
  for (QCheckBox* b : {optHandleARJMulti, optHandleSFXArchives, optGetMainArchiveComment, optCopyMainArchiveComment,
                       optHandleDIZ, optDIZOverride})
    processingLayout->addWidget(b, row++, 0, 1, 2);

  auto* formats = new QGroupBox(QStringLiteral("Archive Formats To Process If Necessary"), SpecPanel);
  auto* formatsLayout = new QGridLayout(formats);
  formatsLayout->setVerticalSpacing(2);
  // The 13 must agree with kKinds and ArchiveKinds. Seven boxes go in a row: index 8, RAR, lands
  // in row 1, column 1, and the last, index 12, in row 1, column 5.
  for (int i = 0; i < 13; ++i) {
    ArchiveKinds[static_cast<size_t>(i)] = Check(formats, kKinds[i].Caption, kKinds[i].Name);
    formatsLayout->addWidget(ArchiveKinds[static_cast<size_t>(i)], i / 7, i % 7);
  }
  SelAllBtn = new QPushButton(QStringLiteral("Select &All Archive Formats"), formats);
  ClearAllBtn = new QPushButton(QStringLiteral("&Clear All Archive Formats"), formats);
  connect(SelAllBtn, &QPushButton::clicked, this, [this] { SelAllBtnClick(true); });
  connect(ClearAllBtn, &QPushButton::clicked, this, [this] { SelAllBtnClick(false); });
  // Row 2 lies below the two rows of boxes, and the two buttons share its seven columns, four and
  // three.
  formatsLayout->addWidget(SelAllBtn, 2, 0, 1, 4);
  formatsLayout->addWidget(ClearAllBtn, 2, 4, 1, 3);

  BitBtn1 = new QPushButton(QStringLiteral("&Read Directory"), SpecPanel);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  SpecCloseBtn = new QPushButton(QStringLiteral("&Close"), SpecPanel);
  SpecHelpBtn = new QPushButton(QStringLiteral("&Help"), SpecPanel);
  SetDefaultButton(BitBtn1);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  SetButtonResult(SpecCloseBtn, ui::mrCancel);
  SetHelpButton(SpecHelpBtn);
  auto* specButtons = new QHBoxLayout;
  specButtons->addStretch(1);
  for (QPushButton* b : {BitBtn1, SpecCloseBtn, SpecHelpBtn}) specButtons->addWidget(b);
  specButtons->addStretch(1);

  auto* scanningLayoutOuter = new QVBoxLayout;
  scanningLayoutOuter->addLayout(where);
  scanningLayoutOuter->addWidget(scanning);
  auto* options = new QHBoxLayout;
  options->addLayout(scanningLayoutOuter, 1);
  options->addWidget(processing);
  auto* specLayout = new QVBoxLayout(SpecPanel);
  specLayout->setContentsMargins(0, 0, 0, 0);
  specLayout->setSpacing(4);
  specLayout->addLayout(options);
  specLayout->addWidget(formats);
  specLayout->addStretch(1);
  specLayout->addLayout(specButtons);

  // ---- Result face.
  ResultPanel = new QWidget(this);
  ResultPanel->setObjectName(QStringLiteral("ResultPanel"));
  ResultPanel->hide();
  SummaryPanel = new QFrame(ResultPanel);
  SummaryPanel->setObjectName(QStringLiteral("SummaryPanel"));
  SummaryPanel->setFrameShape(QFrame::StyledPanel);
  auto* summaryLayout = new QGridLayout(SummaryPanel);
  summaryLayout->setContentsMargins(4, 2, 4, 2);
  summaryLayout->setVerticalSpacing(0);
  const char* summaryCaptions[] = {"Volume Label", "Disk Size", "Space Used", "Free Space", "Files On Disk",
                                   "Files In Arcs"};
  // Addresses of the members, so that the loop can create each label and store it in its own
  // member. The order must match summaryCaptions.
  QLabel** summaryValues[] = {&VolumeLabel, &DiskSize, &SpaceUsed, &FreeSpace, &FilesOnDisk, &FilesInArcs};
  for (int i = 0; i < 6; ++i) {
    auto* caption = new QLabel(QString::fromUtf8(summaryCaptions[i]), SummaryPanel);
    caption->setAlignment(Qt::AlignCenter);
    *summaryValues[i] = ValueLabel(SummaryPanel, Qt::AlignHCenter);
    summaryLayout->addWidget(caption, 0, i);
    summaryLayout->addWidget(*summaryValues[i], 1, i);
  }

  FileGrid = new ui::TDBGrid(ResultPanel);
  FileGrid->setObjectName(QStringLiteral("FileGrid"));
  FileGrid->horizontalHeader()->setObjectName(QStringLiteral("FileGridTitles"));
  FileGrid->SetDataSource(&DataSource1);
  FileGrid->SetReadOnly(true);
  FileGrid->SetRowSelect(true);
  FileGrid->OnCellDoubleClick = [this] { FileGridDblClick(); };
  // Columns are added in kColumns order, which lets FileGrid->Column(i) be used with the same i as
  // the menu actions and the widths.
  for (const TColumnSpec& c : kColumns) {
    ui::TDBGridColumn& column = FileGrid->AddColumn(c.Field, QString::fromUtf8(c.Title));
    if (c.Centred) column.Alignment = Qt::AlignCenter;
  }
  PopupMenu1 = new QMenu(this);
  for (int i = 0; i < kColumnCount; ++i) {
    QAction* item = PopupMenu1->addAction(QString::fromUtf8(kColumns[i].Item));
    item->setObjectName(QString::fromUtf8(kColumns[i].Name));
    item->setCheckable(true);
    item->setChecked(true);
    ColumnItems[static_cast<size_t>(i)] = item;
    // The triggered signal comes from the user's choice and not from setChecked, so restoring the
    // settings doesn't call ColumnItemClick. ShowResults applies the restored check marks instead.
    connect(item, &QAction::triggered, this, [this, i] { ColumnItemClick(i); });
  }
  FileGrid->setContextMenuPolicy(Qt::CustomContextMenu);
  // The point arrives in the coordinates of the grid's viewport, not of the whole grid with its
  // header, so it is mapped from the viewport.
  connect(FileGrid, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu1->popup(FileGrid->viewport()->mapToGlobal(at)); });

  const char* totalCaptions[] = {"Files On Disk", "Bytes On Disk", "Files In Archives", "Bytes In Archives"};
  TotalPanel = new QFrame(ResultPanel);
  TotalPanel->setObjectName(QStringLiteral("TotalPanel"));
  auto* totalLayout = new QGridLayout(TotalPanel);
  totalLayout->setContentsMargins(0, 2, 0, 2);
  totalLayout->setVerticalSpacing(0);
  for (int i = 0; i < 4; ++i) {
    auto* caption = new QLabel(QString::fromUtf8(totalCaptions[i]), TotalPanel);
    caption->setAlignment(Qt::AlignCenter);
    // The totals exist twice, here for the strip below the grid and in TotalValues2 for the block
    // beside the memo. ShowTotalsClick decides which set can be seen, and BitBtn1Click fills both.
    TotalValues1[static_cast<size_t>(i)] = ValueLabel(TotalPanel, Qt::AlignHCenter);
    totalLayout->addWidget(caption, 0, i);
    totalLayout->addWidget(TotalValues1[static_cast<size_t>(i)], 1, i);
  }

  TCPanel2 = new QFrame(ResultPanel);
  TCPanel2->setObjectName(QStringLiteral("TCPanel2"));
  TCPanel2->setFixedHeight(101);
  DBMemo1 = new ui::TDBMemo(TCPanel2);
  DBMemo1->setObjectName(QStringLiteral("DBMemo1"));
  DBMemo1->SetDataSource(&DataSource1);
  // The memo shares the grid's data source, so it shows the comment of the grid's current row.
  DBMemo1->SetDataField("Comment");
  DBMemo1->SetDataReadOnly(true);
  DBMemo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  TCTotals = new QWidget(TCPanel2);
  auto* tcTotalsLayout = new QGridLayout(TCTotals);
  tcTotalsLayout->setContentsMargins(0, 0, 0, 0);
  tcTotalsLayout->setVerticalSpacing(0);
  for (int i = 0; i < 4; ++i) {
    tcTotalsLayout->addWidget(new QLabel(QString::fromUtf8(totalCaptions[i]) + QLatin1Char(':'), TCTotals), i, 0);
    TotalValues2[static_cast<size_t>(i)] = ValueLabel(TCTotals, Qt::AlignRight);
    tcTotalsLayout->addWidget(TotalValues2[static_cast<size_t>(i)], i, 1);
  }
  auto* tcLayout = new QHBoxLayout(TCPanel2);
  tcLayout->setContentsMargins(0, 2, 0, 2);
  tcLayout->addWidget(TCTotals);
  tcLayout->addWidget(DBMemo1, 1);

  ShowTotals = Check(ResultPanel, "Show Totals", "ShowTotals");
  ExpandComment = Check(ResultPanel, "Expand Comment", "ExpandComment");
  // Both boxes lead to the same handler, because the layout depends on the two states together.
  // The clicked signal isn't sent by setChecked, so ShowResults calls the handler itself after a
  // restore.
  connect(ShowTotals, &QCheckBox::clicked, this, [this] { ShowTotalsClick(); });
  connect(ExpandComment, &QCheckBox::clicked, this, [this] { ShowTotalsClick(); });
  const auto button = [this](const char* caption, const char* name) {
    auto* b = new QPushButton(QString::fromUtf8(caption), ResultPanel);
    b->setObjectName(QString::fromUtf8(name));
    return b;
  };
  OpenBtn = button("&Open", "OpenBtn");
  FontBtn = button("&Font", "FontBtn");
  ToDiskBtn = button("&To Disk", "ToDiskBtn");
  PrintBtn = button("&Print", "PrintBtn");
  ViewBtn = button("Full &View", "ViewBtn");
  CloseBtn = button("&Close", "CloseBtn");
  HelpBtn = button("&Help", "HelpBtn");
  // The full-record window comes with the file report.
  connect(ToDiskBtn, &QPushButton::clicked, this, [this] { DirectoryReportToDisk(*this, OnProgressStep); });
  // OnProgressStep is read when the button is clicked, so a hook set after the window was built
  // still takes effect.
  connect(PrintBtn, &QPushButton::clicked, this, [this] { DirectoryReportPrint(*this, {OnProgressStep, {}}); });
  ViewBtn->setEnabled(false);
  connect(OpenBtn, &QPushButton::clicked, this, [this] { OpenBtnClick(); });
  connect(FontBtn, &QPushButton::clicked, this, [this] { FontBtnClick(); });
  SetButtonResult(CloseBtn, ui::mrCancel);
  SetHelpButton(HelpBtn);
  auto* resultButtons = new QHBoxLayout;
  resultButtons->addWidget(ShowTotals);
  resultButtons->addWidget(ExpandComment);
  resultButtons->addStretch(1);
  for (QPushButton* b : {OpenBtn, FontBtn, ToDiskBtn, PrintBtn, ViewBtn, CloseBtn, HelpBtn})
    resultButtons->addWidget(b);
  auto* resultLayout = new QVBoxLayout(ResultPanel);
  resultLayout->setContentsMargins(0, 0, 0, 0);
  resultLayout->addWidget(SummaryPanel);
  resultLayout->addWidget(FileGrid, 1);
  resultLayout->addWidget(TotalPanel);
  resultLayout->addWidget(TCPanel2);
  resultLayout->addLayout(resultButtons);

  // The placement of the result face is kept as text in these labels. The index of the archive
  // mode is kept the same way, to be checked in FormShow before it is used.
  FormWidthSaveLabel = HiddenLabel(this, "FormWidthSaveLabel");
  FormHeightSaveLabel = HiddenLabel(this, "FormHeightSaveLabel");
  FormLeftSaveLabel = HiddenLabel(this, "FormLeftSaveLabel");
  FormTopSaveLabel = HiddenLabel(this, "FormTopSaveLabel");
  LastExpandArchivesLabel = HiddenLabel(this, "LastExpandArchivesLabel");

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->addWidget(SpecPanel);
  layout->addWidget(ResultPanel);

  for (QCheckBox* b : {Recurse, IgnoreRecycle, KeepInMemory, optHandleARJMulti, optHandleSFXArchives,
                       optGetMainArchiveComment, optCopyMainArchiveComment, optHandleDIZ, optDIZOverride,
                       ExpandComment, ShowTotals})
    RememberProperty(b, "checked");
  for (QCheckBox* b : ArchiveKinds) RememberProperty(b, "checked");
  for (QAction* item : ColumnItems) RememberProperty(item, "checked");
  for (QObject* control : std::initializer_list<QObject*>{FileGrid, FileGrid->horizontalHeader(), DBMemo1})
    RememberProperty(control, "font");
  for (QLabel* label :
       {FormWidthSaveLabel, FormHeightSaveLabel, FormLeftSaveLabel, FormTopSaveLabel, LastExpandArchivesLabel})
    RememberProperty(label, "text");
  // Must come after the last RememberProperty call, as only registered properties can be filled
  // in.
  RestoreState();
  ui::GrowToShowRows(*this, *FileGrid, kGridRows);
}

// Does the closing work if no close has done it, then unhooks the grid and the memo. The data
// source and the table are members and are destroyed before the child widgets, which would
// otherwise still point at them.
TShowDirectoryForm::~TShowDirectoryForm() {
  FormCloseQuery();
  FileGrid->SetDataSource(nullptr);
  DBMemo1->SetDataSource(nullptr);
}

// FormShow runs on the first show only. A later show event, such as after minimizing, would
// otherwise set the start folder back to the root of the drive.
void TShowDirectoryForm::showEvent(QShowEvent* event) {
  ui::TForm::showEvent(event);
  if (!shown_) {
    shown_ = true;
    FormShow();
  }
}

// The base class decides first, since it may refuse to close. The table is dropped only after an
// accepted close, and not here while the window runs modally.
void TShowDirectoryForm::closeEvent(QCloseEvent* event) {
  ui::TForm::closeEvent(event);
  if (event->isAccepted() && !InModalShow()) FormCloseQuery();
}

// May run in addition to the destructor's call; closedDown_ makes the second call do nothing.
void TShowDirectoryForm::DoClose() { FormCloseQuery(); }

// Sets the start folder from the selected drive and restores the archive mode. The remembered text
// must be a number from 0 to 2: "2" selects On Demand, while an empty text, "x" or "7" falls back
// to 1, Never.
void TShowDirectoryForm::FormShow() {
  DriveComboBoxChange();
  bool ok = false;
  const int remembered = LastExpandArchivesLabel->text().toInt(&ok);
  optExpandArchives->setCurrentIndex(ok && remembered >= 0 && remembered < 3 ? remembered : 1);
}

// Choosing a drive always starts again at its root, so a folder picked before is lost: drive D
// gives D:\. With no drive the box is emptied.
void TShowDirectoryForm::DriveComboBoxChange() {
  const char drive = DriveComboBox->Drive();
  StartDir->setText(drive == 0 ? QString() : QString(QLatin1Char(drive)) + QStringLiteral(":\\"));
}

// Lets the user pick a folder on the selected drive. The tests run from left to right, so the
// picker isn't asked for a drive when none is selected. After an error or a cancel the start
// folder stays as it was.
void TShowDirectoryForm::SpeedButton1Click() {
  const char drive = DriveComboBox->Drive();
  app::TSelectDirectoryForm picker(this);
  if (drive == 0 || !picker.SetDrive(drive) || !picker.SetFolder(QStringLiteral("\\"))) {
    ui::WarningSound();
    ui::MessageDlg(QStringLiteral("Error Reading Structure Of Drive ") + QLatin1Char(drive == 0 ? ' ' : drive) +
                       QLatin1Char(':'),
                   ui::TMsgType::Error, ui::mbOK);
    return;
  }
  if (picker.ShowModal() == ui::mrOk) StartDir->setText(picker.Folder());
}

void TShowDirectoryForm::SelAllBtnClick(bool select) {
  for (QCheckBox* b : ArchiveKinds) b->setChecked(select);
}

// Runs the scan: copies the options into the run state, calls the scanner with this window
// disabled, copies the results back and goes on to ShowResults only if the scan succeeded. Without
// a selected drive nothing happens.
void TShowDirectoryForm::BitBtn1Click() {
  const char drive = DriveComboBox->Drive();
  if (drive == 0) return;
  // Kept apart from the combo box because the window title and OpenFile need the drive that was
  // actually read.
  ReadDrive = drive;
  // Declared outside the block because the progress window, and the run state within it, are gone
  // when the result is tested.
  bool scanned = false;
  {
    cataloging::TCatalogProgressForm progress;
    progress.setWindowTitle(QStringLiteral("Reading Directory Disk In Drive ") + QLatin1Char(drive));
    cataloging::TCatalogRunState& run = progress.Run.State;
    run.ScanDrive = drive;
    run.StartFolder = StartDir->text().toStdString();
    run.RecurseSubFolders = Recurse->isChecked();
    run.SkipRecycleBin = IgnoreRecycle->isChecked();
    run.TempTableInMemory = KeepInMemory->isChecked();
    run.DiskStatsOnly = false;
    progress.ShowDirWidthLabel->setFont(FileGrid->font());
    // Measured in the grid's own font, so that each column starts no narrower than its title. The
    // arrays are read back after the run, with whatever widths it leaves in them.
    const QFontMetrics metrics(FileGrid->font());
    for (int i = 0; i < kColumnCount; ++i) {
      run.ColumnChars[static_cast<size_t>(i)] = kColumns[i].StartChars;
      run.ColumnPixels[static_cast<size_t>(i)] =
          static_cast<uint16_t>(metrics.horizontalAdvance(QString::fromUtf8(kColumns[i].Title)));
    }
    // Clears an abort left over from an earlier operation before the run starts.
    app::ProgramState().OperationAborted = false;
    progress.show();
    {
      // Lasts to the end of this inner block, so it is released before the progress window is
      // hidden.
      ui::TDisabledWindow disabled(this);
      run.CurrentExpandMode = optExpandArchives->currentText().toStdString();
      cataloging::TArchiveSwitches& s = run.ArchiveSwitches;
      // Looks the box up by its enum value, so the assignments below needn't follow the order on
      // screen: CAB is set third here but is the last box, index 12.
      const auto kind = [this](TKind k) { return ArchiveKinds[static_cast<size_t>(k)]->isChecked(); };
      s.DoARC = kind(kARC);
      s.DoARJ = kind(kARJ);
      s.DoCAB = kind(kCAB);
      s.DoDWC = kind(kDWC);
      s.DoHYP = kind(kHYP);
      s.DoLBR = kind(kLBR);
      s.DoLZH = kind(kLZH);
      s.DoLZS = kind(kLZS);
      s.DoPAK = kind(kPAK);
      s.DoRAR = kind(kRAR);
      s.DoSQZ = kind(kSQZ);
      s.DoZIP = kind(kZIP);
      s.DoZOO = kind(kZOO);
      s.HandleArjMultiDisks = optHandleARJMulti->isChecked();
      s.GetMainComment = optGetMainArchiveComment->isChecked();
      s.DoSFXArchives = optHandleSFXArchives->isChecked();
      s.UseDIZ = optHandleDIZ->isChecked();
      s.DIZOverride = optDIZOverride->isChecked();
      s.CopyMainComment = optCopyMainArchiveComment->isChecked();
      // With no scanner set, scanned stays false and the criteria face remains.
      if (DirectoryScanner()) scanned = DirectoryScanner()(progress);

      // Everything the listing needs, before the run window goes.
      VolumeLabel->setText(QString::fromStdString(run.DisplayVolumeLabel));
      DiskSize->setText(Counted(ui::kByteCountMask, run.DiskSizeBytes));
      SpaceUsed->setText(Counted(ui::kByteCountMask, run.ScannedFileBytes));
      FreeSpace->setText(Counted(ui::kByteCountMask, run.DiskFreeBytes));
      FilesOnDisk->setText(Counted(ui::kFileCountMask, run.ScannedFiles));
      FilesInArcs->setText(Counted(ui::kFileCountMask, run.ScannedArchiveEntries));
      // ShowResults runs after the run state is destroyed, so the widths are copied into the
      // form's own members.
      ColumnChars = run.ColumnChars;
      ColumnPixels = run.ColumnPixels;
      // In the order of totalCaptions: files, their bytes, archive entries, their bytes. These are
      // the Listed counters, while the summary strip above takes its file, entry and used-space
      // figures from the Scanned ones.
      const int64_t totals[4] = {run.ListedFiles, run.ListedFileBytes, run.ListedArchiveEntries,
                                 run.ListedArchiveBytes};
      for (size_t i = 0; i < 4; ++i) {
        TotalValues1[i]->setText(Counted(ui::kByteCountMask, totals[i]));
        TotalValues2[i]->setText(Counted(ui::kByteCountMask, totals[i]));
      }
      // Taken from the run state and not from the check box, so ShowResults looks for the table
      // where the run says it is, even if the run changed the setting.
      TempTablesInMemory = run.TempTableInMemory;
    }
    progress.hide();
  }
  // The run has shown its own message where it had one.
  if (!scanned) return;
  ShowResults();
}

// Opens the scanned table and swaps the criteria face for the result face. If opening throws, the
// user sees a message and the criteria face stays in use for another try.
void TShowDirectoryForm::ShowResults() {
  try {
    ReportTable.Close();
    ReportTable.SetDatabaseName(cataloging::ScanTableDatabase(TempTablesInMemory));
    ReportTable.SetTableName("New");
    // The fields are added once only. A second attempt after a failed open finds them in place and
    // must not add them again.
    if (ReportTable.FieldCount() == 0) {
      AddFileDisplayFields(ReportTable, nullptr);
      ReportTable.FieldByName("FileSize").SetDisplayFormat(std::string(ui::kByteCountMask));
    }
    ReportTable.Open();
  } catch (const std::exception&) {
    ui::ShowError(QString::fromUtf8(kCannotOpenResult));
    return;
  }
  // Disabling the panel also disables the default button inside it, so another scan can't be
  // started from the hidden face.
  SpecPanel->setEnabled(false);
  SpecPanel->hide();
  ResultPanel->show();
  // Undoes the fixed size from the constructor. This has to come before setGeometry, which would
  // otherwise be held to the old size.
  setMinimumSize(kCriteriaWidth, kCriteriaHeight);
  setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  // Starts from the present geometry and replaces only the values whose label holds a number. On
  // first use the labels are empty, toInt fails, and the window stays as it is.
  QRect placed = geometry();
  bool ok = false;
  if (const int v = FormWidthSaveLabel->text().toInt(&ok); ok) placed.setWidth(v);
  if (const int v = FormHeightSaveLabel->text().toInt(&ok); ok) placed.setHeight(v);
  if (const int v = FormLeftSaveLabel->text().toInt(&ok); ok) placed.moveLeft(v);
  if (const int v = FormTopSaveLabel->text().toInt(&ok); ok) placed.moveTop(v);
  setGeometry(placed);
  // The stored pixels are for text alone, so the room a grid cell needs is added. Visibility comes
  // from the menu's check marks, which may have been restored from an earlier session.
  for (int i = 0; i < kColumnCount; ++i) {
    ui::TDBGridColumn& column = FileGrid->Column(i);
    column.Width = ColumnPixels[static_cast<size_t>(i)] + GridCellRoom(*FileGrid);
    column.Visible = ColumnItems[static_cast<size_t>(i)]->isChecked();
  }
  FileGrid->ApplyColumns();
  ShowTotalsClick();
  // Drive C read from its folder WORK gives "Directory Of Drive C: (Starting At: C:\WORK)".
  setWindowTitle(QStringLiteral("Directory Of Drive ") + QLatin1Char(ReadDrive) + QStringLiteral(": (Starting At: ") +
                 StartDir->text() + QLatin1Char(')'));
  // From here on FormCloseQuery may save the window's size and position.
  ResultsShown = true;
  FileGrid->setFocus();
}

// The action has already changed its check mark when this runs, so the column simply follows it.
// The grid shows the change after ApplyColumns.
void TShowDirectoryForm::ColumnItemClick(int column) {
  FileGrid->Column(column).Visible = ColumnItems[static_cast<size_t>(column)]->isChecked();
  FileGrid->ApplyColumns();
}

// Without the expanded comment, the strip below the grid appears if totals are wanted. With it,
// the strip always goes and the memo panel comes, with the totals block beside the memo only if
// wanted. So the totals are never shown twice.
void TShowDirectoryForm::ShowTotalsClick() {
  if (!ExpandComment->isChecked()) {
    TCPanel2->hide();
    TotalPanel->setVisible(ShowTotals->isChecked());
  } else {
    TotalPanel->hide();
    TCPanel2->show();
    TCTotals->setVisible(ShowTotals->isChecked());
  }
}

// Text of one column in the table's current row, used to measure widths. Column 3 is the file
// size, where a null counts as 0; the other columns use the field's display text.
std::string TShowDirectoryForm::CurrentRowText(int column) const {
  const data::TField& field = ReportTable.FieldByName(kColumns[column].Field);
  if (column == 3) return ui::FormatByteCount(field.IsNull() ? 0 : field.AsLargeInt());
  return ui::FieldDisplayText(field);
}

// Sets the chosen font on the grid, its header and the memo, then measures the columns again over
// all rows. Cancelling the dialog changes nothing.
void TShowDirectoryForm::FontBtnClick() {
  ui::TFontDialog dialog;
  dialog.Font = FileGrid->font();
  if (!dialog.Execute()) return;
  FileGrid->setFont(dialog.Font);
  FileGrid->horizontalHeader()->setFont(dialog.Font);
  DBMemo1->setFont(dialog.Font);
  app::TProgressForm progress;
  progress.ShowForm(QStringLiteral("Recalibrating Column Widths"), false);
  const QFontMetrics metrics(dialog.Font);
  // The titles give the starting widths, so an empty or closed table still gets columns wide
  // enough for its headings.
  std::array<int, kColumnCount> pixels{};
  for (int i = 0; i < kColumnCount; ++i)
    pixels[static_cast<size_t>(i)] = metrics.horizontalAdvance(QString::fromUtf8(kColumns[i].Title)) + 4;
  if (ReportTable.Active()) {
    // The loop below moves the table's own cursor. The bookmark brings the user back to the same
    // row, and the controls are disabled so that the grid and the memo don't follow each step.
    const data::TBookmark kept = ReportTable.GetBookmark();
    ReportTable.DisableControls();
    try {
      const int count = ReportTable.RecordCount();
      int done = 0;
      for (ReportTable.First(); !ReportTable.Eof(); ReportTable.Next()) {
        for (int i = 0; i < kColumnCount; ++i)
          pixels[static_cast<size_t>(i)] = std::max(
              pixels[static_cast<size_t>(i)], metrics.horizontalAdvance(QString::fromStdString(CurrentRowText(i))));
        ++done;
        // The share of rows done in whole percent, cut off and not rounded: 50 of 200 gives 25,
        // and 1 of 3 gives 33. The test keeps a count of zero out of the division.
        if (count > 0) progress.ProgressBar->StoreProgress(static_cast<int>(std::trunc(100.0 * done / count)));
        ui::ProcessMessages();
      }
      if (!kept.empty()) ReportTable.GotoBookmark(kept);
    } catch (const std::exception&) {
      // The widths found so far still apply.
    }
    // Stands after the catch, so the controls come back on even when reading a row has failed.
    ReportTable.EnableControls();
  }
  // The widest text itself, with only the cell's own margin.
  for (int i = 0; i < kColumnCount; ++i) {
    FileGrid->Column(i).Width = pixels[static_cast<size_t>(i)] + GridCellRoom(*FileGrid) - 4;
    // Held to 65535 before the cast to 16 bits, as a width of 70000 would otherwise wrap round to
    // 4464.
    ColumnPixels[static_cast<size_t>(i)] = static_cast<uint16_t>(std::min(pixels[static_cast<size_t>(i)], 0xFFFF));
  }
  FileGrid->ApplyColumns();
  progress.HideForm();
  FileGrid->viewport()->update();
}

void TShowDirectoryForm::OpenBtnClick() {
  // OpenFile reads the current row, so there must be an open table with at least one row. A double
  // click on the grid makes the same test.
  if (ReportTable.Active() && !ReportTable.IsEmpty()) OpenFile();
}

void TShowDirectoryForm::FileGridDblClick() {
  if (ReportTable.Active() && !ReportTable.IsEmpty()) OpenFile();
}

// Builds a row from the three fields that locate the file and passes it on with the drive that was
// read. The volume label comes from the summary strip, where BitBtn1Click put it after the run.
void TShowDirectoryForm::OpenFile() {
  TCatalogedFileRow row;
  row.FileName = ReportTable.FieldByName("FileName").AsString();
  row.FolderName = ReportTable.FieldByName("FolderName").AsString();
  row.ArchiveID = ReportTable.FieldByName("ArchiveID").AsString();
  // The cast to unsigned char is needed because toupper is undefined for a negative char value.
  Opener.OpenFileOnDrive(row, static_cast<char>(std::toupper(static_cast<unsigned char>(ReadDrive))),
                         VolumeLabel->text().toStdString());
}

// Closes the tables before deleting the scan's result. The name is empty if ShowResults never got
// as far as setting it, and then nothing is deleted. Exceptions stop here because the destructor
// comes this way too, and one leaving it would end the program.
void TShowDirectoryForm::DropScanTable() {
  try {
    ReportTable2.Close();
    ReportTable.Close();
    if (!ReportTable.TableName().empty() && ReportTable.TableExists()) ReportTable.DeleteTable();
  } catch (const std::exception&) {
    // Nothing to drop, or nothing more to do about it.
  }
}

// The closing work, reached from closeEvent, DoClose and the destructor. The flag is set before
// anything else, so the work is done only once, whichever comes first.
void TShowDirectoryForm::FormCloseQuery() {
  if (closedDown_) return;
  closedDown_ = true;
  DropScanTable();
  // Saved whether or not a scan was made; FormShow reads it back the next time.
  LastExpandArchivesLabel->setText(QString::number(optExpandArchives->currentIndex()));
  // The placement belongs to the result face, so closing from the criteria face leaves the saved
  // one alone. The size of a minimized or maximized window isn't kept either, as it would be used
  // as the normal size next time.
  if (ResultsShown && !isMinimized() && !isMaximized()) {
    FormWidthSaveLabel->setText(QString::number(width()));
    FormHeightSaveLabel->setText(QString::number(height()));
    FormLeftSaveLabel->setText(QString::number(x()));
    FormTopSaveLabel->setText(QString::number(y()));
  }
}

void RegisterShowDirectoryForm() {
  // A scanner set before this call, such as one from a test, is left in place.
  if (!DirectoryScanner()) DirectoryScanner() = ProgramDirectoryScanner();
  // The window is created only when the registered function is called, with the owner as its Qt
  // parent, which deletes it along with itself if it is still there.
  app::ReportWindows().Register(QStringLiteral("TShowDirectoryForm"),
                                [](QWidget* owner) -> ui::TForm* { return new TShowDirectoryForm(owner); });
}

}  // namespace reports
