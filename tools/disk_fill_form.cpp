/*
 * Lists the files of one folder, lets the user tag them, and copies or moves the tagged ones onto
 * one target disk after another. The grid model holds no data of its own: it reads the shared
 * List, so code that changes List must also tell the model and refresh the totals. A run loops
 * over disks: prompt for a drive, read its facts, then take one best-fitting file at a time until
 * nothing fits, the user cancels or no tags remain. During a run TargetFree doubles as the stop
 * signal, with zero meaning the current disk is finished. Forms used by the run are reachable
 * through raw member pointers that are set only while the run lasts.
 */
#include "tools/disk_fill_form.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTableView>
#include <QThread>
#include <QVBoxLayout>

#include <cmath>
#include <memory>
#include <vector>

#include "app/get_string_form.h"
#include "app/main_form.h"
#include "app/program_state.h"
#include "app/progress_form.h"
#include "app/select_catalog_form.h"
#include "app/short_strings.h"
#include "app/window_factory.h"
#include "cataloging/archives/archive_common.h"
#include "cataloging/archives/zip_listing.h"
#include "cataloging/archives/zip_reader.h"
#include "cataloging/catalog_driver.h"
#include "cataloging/catalog_progress_form.h"
#include "platform/find_files.h"
#include "platform/locale.h"
#include "query/isam_table.h"
#include "tools/disk_fill_dialogs.h"
#include "tools/offload_disk.h"
#include "ui/application.h"
#include "ui/cool_gauge.h"
#include "ui/display_format.h"
#include "ui/drive_combo.h"
#include "ui/folder_tree.h"
#include "ui/message_box.h"

namespace tools {

namespace {

// The figure here is only text. List.Add decides when a file is refused, so a change of that limit
// needs a change here too.
constexpr const char* kTooManyFiles = "There Are More Than 10,000 Files In This Folder - Excess Skipped";
constexpr const char* kNoFilesTagged = "No Files Have Been Tagged";
constexpr const char* kCannotOpenCatalog = "Unable To Open The Current Catalog";
constexpr const char* kNoCatalogRecords = "There Are No Records In The Catalog";
constexpr const char* kScanningBoth = "Scanning For Files In Both The List And The Current Catalog";
constexpr const char* kNoFilesInList = "There Are No Files In The List";
constexpr const char* kNoComment = "No Main Archive Or \"FILE_ID.DIZ\" Comment Found For This File";
constexpr const char* kSureDelete = "Are You Sure You Want To Delete The %1 Files?";
constexpr const char* kErrorDeleting = "Error Deleting File %1 Continue?";
constexpr const char* kSizeError = "Error Determining Disk Size (Drive %1:)";
constexpr const char* kFreeError = "Error Determining Disk Free Space (Drive %1:)";
constexpr const char* kClusterError = "Error Determining Disk Cluster Size (Drive %1:)";
// This text and kLabelError stand in for a real volume label. CopyBtnClick compares the shown
// label with both, so a disk without a usable label is not remembered under a placeholder.
constexpr const char* kNoLabel = "< No Label >";
constexpr const char* kLabelError = "< Error >";
constexpr const char* kCannotFindSource = "Cannot Find The Source File";
constexpr const char* kAlreadyExists =
    "This File Already Exists In The Target Folder.  Overwrite (Even If Marked As \"Read Only\")?";
constexpr const char* kSameFile = "The Source File And The Target File Are The Same File - Skipped";
constexpr const char* kWrittenThisRun =
    "A File Of The Same Name Was Already Written To The Target Disk In This Run - Skipped";
constexpr const char* kErrorOpeningSource = "Error Opening Source File For Input";
constexpr const char* kErrorOpeningTarget =
    "Error Opening Destination File For Output.\r\n\r\nThe Target Disk's Root Directory May Be Full";
constexpr const char* kErrorReading = "Error Reading Source File";
constexpr const char* kErrorWriting = "Error Writing To Destination File";
constexpr const char* kErrorErasing = "Error Erasing %1";
constexpr const char* kChangedSinceListed = "This File Has Changed Since The List Was Read - Skipped";

QString Q(const std::string& text) { return QString::fromStdString(text); }
QString Bytes(int64_t value) { return Q(ui::FormatByteCount(value)); }

// Prints the high and the low 16 bits as two groups, so 0x1234ABCD becomes "1234-ABCD". That is
// nine characters plus the terminator, which fills the buffer exactly.
std::string SerialText(uint32_t serial) {
  char text[10];
  std::snprintf(text, sizeof text, "%04X-%04X", serial >> 16, serial & 0xFFFF);
  return text;
}

// Only the drive and the name are set. CopyOneFile uses this for targets, which go directly into
// the root of the disk.
TDiskPlace RootPlace(char letter, const std::string& name) {
  TDiskPlace place;
  place.Drive = letter;
  place.Name = name;
  return place;
}

}  // namespace

// The grid: a check box column and five columns of the file's facts.
class TDiskFillGridModel : public QAbstractTableModel {
 public:
  // Keeps a reference, not a copy. List must stay in place while the model is read, and changes to
  // it reach the screen only after Reset, Changed or AllChanged.
  explicit TDiskFillGridModel(const TOffloadFileList& list, QObject* parent)
      : QAbstractTableModel(parent), list_(list) {}

  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : list_.FileCount(); }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 6; }

  QVariant data(const QModelIndex& index, int role) const override {
    // The view can ask for rows that are already gone: UpdateFileList clears List and pumps
    // messages while refilling it, before the model is reset.
    if (!index.isValid() || index.row() >= list_.FileCount()) return {};
    // A grid row is a position in the sorted display order, so it goes through Shown and not
    // through Entry, which takes the list index.
    const TDiskFillFileRec& file = list_.Shown(index.row());
    if (role == Qt::CheckStateRole && index.column() == 0) return file.Tagged ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::TextAlignmentRole) {
      if (index.column() == 2) return int(Qt::AlignRight | Qt::AlignVCenter);
      if (index.column() >= 3) return int(Qt::AlignCenter);
      return {};
    }
    if (role != Qt::DisplayRole) return {};
    return CellText(file, index.column());
  }

  // Static so that UpdateFileList can measure exactly the text that will be painted. The date is
  // the whole part of the value and the time is the fraction: 45000.75 shows day 45000 in column 3
  // and 18:00 in column 4.
  static QString CellText(const TDiskFillFileRec& file, int column) {
    const double when = platform::FileDateToDateTime(file.Time);
    switch (column) {
      case 1: return Q(file.Name);
      case 2: return Bytes(file.Size);
      case 3: return Q(ui::FormatDateTime(ui::FormatSettings().ShortDateFormat, std::floor(when)));
      case 4: return Q(ui::FormatDateTime(ui::FormatSettings().LongTimeFormat, when - std::floor(when)));
      case 5: return Q(app::AttributeLetters(file.Attr));
      default: return {};
    }
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // The order must match the column numbers in CellText, and the number of entries must match
    // columnCount, since the section is used as an index unchecked.
    static const char* const kHeaders[] = {"Tag", "FileName", "File Size", "Date Modified", "Time Modified",
                                           "Attribute"};
    return QString::fromLatin1(kHeaders[section]);
  }

  // Needed whenever the number of rows may have changed; a dataChanged signal only covers rows the
  // view already knows.
  void Reset() {
    beginResetModel();
    endResetModel();
  }
  // Column 0 is enough, because flipping one tag alters nothing but the check box.
  void Changed(int row) { emit dataChanged(index(row, 0), index(row, 0)); }
  void AllChanged() {
    // With an empty list the last row would be -1 and the index invalid, so no signal is sent.
    if (list_.FileCount() > 0) emit dataChanged(index(0, 0), index(list_.FileCount() - 1, 5));
  }

 private:
  const TOffloadFileList& list_;
};

// Hands out a reference, so a caller can change the pause for the whole program. CopyOneFile waits
// this long after each successful copy, and zero or less skips the wait.
int& TDiskFillForm::PauseAfterCopyMs() {
  static int ms = 150;
  return ms;
}

// Builds the widgets, then restores remembered settings, and only then connects the handlers, so
// nothing restored can start a folder read while the form is half built.
TDiskFillForm::TDiskFillForm(QWidget* parent)
    : ui::TForm(parent),
      Recommender(List, FilledDisks, app::ProgramState().OffloadSquelchSpecs,
                  app::ProgramState().OffloadSquelchDrives) {
  setObjectName(QStringLiteral("DiskFillForm"));
  setWindowTitle(QStringLiteral("Offload Files To Removable Disks"));
  SetHelpContext(79);
  resize(900, 600);

  auto* layout = new QVBoxLayout(this);
  auto* totals = new QHBoxLayout;
  // Makes a heading above a sunken value label and returns only the value label, which
  // ShowListTotals later fills. The equal stretch keeps the four boxes the same width.
  auto total = [this, totals](const char* caption, const char* name) {
    auto* box = new QVBoxLayout;
    auto* heading = new QLabel(QString::fromUtf8(caption), this);
    heading->setAlignment(Qt::AlignCenter);
    auto* value = new QLabel(QStringLiteral("0"), this);
    value->setObjectName(QString::fromLatin1(name));
    value->setAlignment(Qt::AlignCenter);
    value->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    box->addWidget(heading);
    box->addWidget(value);
    totals->addLayout(box, 1);
    return value;
  };
  FilesInListLabel = total("Files In List", "FilesInListLabel");
  BytesInListLabel = total("Bytes In List", "BytesInListLabel");
  TaggedFilesLabel = total("Tagged Files", "TaggedFilesLabel");
  TaggedBytesLabel = total("Tagged Bytes", "TaggedBytesLabel");
  layout->addLayout(totals);

  auto* options = new QHBoxLayout;
  AutoTag = new QCheckBox(QStringLiteral("AutoTag Files"), this);
  AutoTag->setObjectName(QStringLiteral("AutoTag"));
  options->addWidget(AutoTag);
  options->addWidget(new QLabel(QStringLiteral("Pattern To Match:"), this));
  PatternEdit = new QLineEdit(QStringLiteral("*"), this);
  PatternEdit->setObjectName(QStringLiteral("PatternEdit"));
  PatternEdit->setMaximumWidth(160);
  options->addWidget(PatternEdit);
  ApplyBtn = new QPushButton(QStringLiteral("A&pply"), this);
  ApplyBtn->setObjectName(QStringLiteral("ApplyBtn"));
  options->addWidget(ApplyBtn);
  options->addStretch();
  options->addWidget(new QLabel(QStringLiteral("Active Catalog (Click To Change)"), this));
  ActiveCatalogName = new QPushButton(this);
  ActiveCatalogName->setObjectName(QStringLiteral("ActiveCatalogName"));
  ActiveCatalogName->setMinimumWidth(140);
  options->addWidget(ActiveCatalogName);
  layout->addLayout(options);

  auto* split = new QSplitter(this);
  split->setObjectName(QStringLiteral("Splitter"));
  auto* left = new QWidget(split);
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  leftLayout->addWidget(new QLabel(QStringLiteral("Select Drive"), left));
  DriveSelect = new ui::TDriveCombo(left);
  DriveSelect->setObjectName(QStringLiteral("DriveSelect"));
  leftLayout->addWidget(DriveSelect);
  leftLayout->addWidget(new QLabel(QStringLiteral("Select Folder (Double Click To Select)"), left));
  FolderSelect = new ui::TFolderTree(left);
  FolderSelect->setObjectName(QStringLiteral("FolderSelect"));
  FolderSelect->SetDriveCombo(DriveSelect);
  leftLayout->addWidget(FolderSelect, 1);
  auto* right = new QWidget(split);
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  Folder = new QLabel(right);
  Folder->setObjectName(QStringLiteral("Folder"));
  Folder->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  rightLayout->addWidget(Folder);
  FileGrid = new QTableView(right);
  FileGrid->setObjectName(QStringLiteral("FileGrid"));
  model_ = new TDiskFillGridModel(List, this);
  FileGrid->setModel(model_);
  FileGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  FileGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  FileGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FileGrid->verticalHeader()->hide();
  FileGrid->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  // Only the check box column has a fixed width; UpdateFileList sizes the other five from their
  // contents.
  FileGrid->setColumnWidth(0, 30);
  rightLayout->addWidget(FileGrid, 1);
  auto* sortGroup = new QGroupBox(QStringLiteral("Sort File List By"), right);
  auto* sortLayout = new QHBoxLayout(sortGroup);
  // All buttons share the group box as parent, which makes Qt treat them as mutually exclusive.
  // SortKey relies on that.
  auto radio = [sortGroup, sortLayout](const char* text, const char* name) {
    auto* button = new QRadioButton(QString::fromUtf8(text), sortGroup);
    button->setObjectName(QString::fromLatin1(name));
    sortLayout->addWidget(button);
    return button;
  };
  SortNone = radio("No Sort", "SortNone");
  SortFName = radio("FileName", "SortFName");
  SortFExt = radio("File Extention", "SortFExt");
  SortFExt->setToolTip(QStringLiteral("File Extension"));
  SortSize = radio("File Size", "SortSize");
  SortDate = radio("Date/Time", "SortDate");
  // The choice for a first run; RestoreState below may replace it with a remembered one.
  SortNone->setChecked(true);
  SortReverse = new QCheckBox(QStringLiteral("Reverse"), sortGroup);
  SortReverse->setObjectName(QStringLiteral("SortReverse"));
  sortLayout->addWidget(SortReverse);
  rightLayout->addWidget(sortGroup);
  split->setStretchFactor(1, 3);
  layout->addWidget(split, 1);

  auto* buttons = new QGridLayout;
  auto button = [this, buttons](const char* text, const char* name, int row, int column) {
    auto* b = new QPushButton(QString::fromUtf8(text), this);
    b->setObjectName(QString::fromLatin1(name));
    buttons->addWidget(b, row, column);
    return b;
  };
  TagAllBtn = button("&Tag All", "TagAllBtn", 0, 0);
  ClearTagsBtn = button("C&lear Tags", "ClearTagsBtn", 0, 1);
  TagSeveralBtn = button("Tag &Several", "TagSeveralBtn", 0, 2);
  UntagSeveralBtn = button("&Untag Several", "UntagSeveralBtn", 0, 3);
  InvertTagsBtn = button("&Invert Tags", "InvertTagsBtn", 0, 4);
  InvertDupBtn = button("Invert &Dups", "InvertDupBtn", 0, 5);
  ViewCmtBtn = button("&View Comment", "ViewCmtBtn", 1, 0);
  CopyBtn = button("C&opy Tagged Files", "CopyBtn", 1, 1);
  MoveBtn = button("&Move Tagged Files", "MoveBtn", 1, 2);
  EraseBtn = button("&Erase Tagged Files", "EraseBtn", 1, 3);
  CloseBtn = button("Close", "CloseBtn", 1, 4);
  HelpBtn = button("&Help", "HelpBtn", 1, 5);
  layout->addLayout(buttons);

  SetDefaultButton(ApplyBtn);
  SetButtonResult(CloseBtn, ui::mrOk);
  SetHelpButton(HelpBtn);
  RememberProperty(AutoTag, "checked");
  // The label's text is the remembered folder. FormShow reads it back and moves the folder tree
  // there.
  RememberProperty(Folder, "text");
  for (QRadioButton* b : {SortNone, SortFName, SortFExt, SortSize, SortDate}) RememberProperty(b, "checked");
  RestoreState();
  ActiveCatalogName->setText(Q(app::ProgramState().CurrentCatalogName));

  PatternEdit->installEventFilter(this);
  // Turns typing into upper case. The textEdited signal fires for user input only, so the setText
  // call does not come back here. Since setText moves the cursor to the end, its position is saved
  // and put back, or editing in the middle of the pattern would jump.
  connect(PatternEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
    const int pos = PatternEdit->cursorPosition();
    PatternEdit->setText(text.toUpper());
    PatternEdit->setCursorPosition(pos);
  });
  connect(PatternEdit, &QLineEdit::returnPressed, this, [this] { PatternEditExit(); });
  connect(ApplyBtn, &QPushButton::clicked, this, [this] { PatternEditExit(); });
  connect(FolderSelect, &ui::TFolderTree::FolderChanged, this, [this] { FolderSelectChange(); });
  // The clicked signal is used because toggled would fire twice for one choice, once for the
  // button going off and once for the one coming on, and the list would be sorted twice.
  for (QAbstractButton* b : {static_cast<QAbstractButton*>(SortNone), static_cast<QAbstractButton*>(SortFName),
                             static_cast<QAbstractButton*>(SortFExt), static_cast<QAbstractButton*>(SortSize),
                             static_cast<QAbstractButton*>(SortDate), static_cast<QAbstractButton*>(SortReverse)})
    connect(b, &QAbstractButton::clicked, this, [this] { SortNoneClick(); });
  // Clicks in the other columns only select the row; a tag changes just from the check box column.
  connect(FileGrid, &QTableView::clicked, this, [this](const QModelIndex& index) {
    if (index.column() == 0) FileGridLockedCellClick(index.row());
  });
  connect(TagAllBtn, &QPushButton::clicked, this, [this] { TagAllBtnClick(); });
  connect(ClearTagsBtn, &QPushButton::clicked, this, [this] { ClearTagsBtnClick(); });
  connect(TagSeveralBtn, &QPushButton::clicked, this, [this] { TagSeveralBtnClick(); });
  connect(UntagSeveralBtn, &QPushButton::clicked, this, [this] { UntagSeveralBtnClick(); });
  connect(InvertTagsBtn, &QPushButton::clicked, this, [this] { InvertTagsBtnClick(); });
  connect(InvertDupBtn, &QPushButton::clicked, this, [this] { InvertDupBtnClick(); });
  connect(ViewCmtBtn, &QPushButton::clicked, this, [this] { ViewCmtBtnClick(); });
  connect(CopyBtn, &QPushButton::clicked, this, [this] { CopyBtnClick(false); });
  connect(MoveBtn, &QPushButton::clicked, this, [this] { CopyBtnClick(true); });
  connect(EraseBtn, &QPushButton::clicked, this, [this] { EraseBtnClick(); });
  connect(ActiveCatalogName, &QPushButton::clicked, this, [this] { Panel6Click(); });
}

TDiskFillForm::~TDiskFillForm() = default;

void TDiskFillForm::showEvent(QShowEvent* event) {
  ui::TForm::showEvent(event);
  // The first show loads the list; later shows keep it with its tags. If SetFolder ran before the
  // form was shown, the flag is already set and the remembered folder does not replace the
  // requested one.
  if (!FormShown) FormShow();
}

// Notes the pattern when the edit gains focus and applies it when focus leaves. The event is still
// passed on, so the edit box handles it as usual.
bool TDiskFillForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == PatternEdit) {
    if (event->type() == QEvent::FocusIn) PatternBeforeEdit = PatternEdit->text();
    if (event->type() == QEvent::FocusOut) PatternEditExit();
  }
  return ui::TForm::eventFilter(watched, event);
}

// FormShown is set only after the tree has moved. Until then FolderSelectChange ignores the tree's
// signal, so the folder is read once, by the call at the end.
void TDiskFillForm::FormShow() {
  const QString remembered = Folder->text();
  if (!remembered.isEmpty()) FolderSelect->SetFolder(remembered);
  FormShown = true;
  UpdateFileList();
}

void TDiskFillForm::FolderSelectChange() {
  if (FormShown) UpdateFileList();
}

void TDiskFillForm::PatternEditExit() {
  // Enter, the Apply button and the loss of focus can all arrive for a single edit. The first one
  // stores the text and reads the folder; the others find it unchanged and return, which also
  // keeps the user's tags from being lost to a needless reread.
  if (PatternEdit->text() == PatternBeforeEdit) return;
  PatternBeforeEdit = PatternEdit->text();
  UpdateFileList();
}

// Opens a folder on request from code. It returns false if the path is empty or the drive or
// folder is not accepted; by then the drive selection may already have moved.
bool TDiskFillForm::SetFolder(const QString& dosFolder) {
  const char letter = dosFolder.isEmpty() ? 0 : dosFolder.at(0).toUpper().toLatin1();
  if (letter == 0 || !DriveSelect->SetDrive(letter)) return false;
  FolderSelect->SetDrive(letter);
  // Up to three characters, as in "D:\", means the root, which selecting the drive has already
  // reached. "D:\A" has four and needs the tree to move.
  const bool root = dosFolder.size() <= 3;
  if (!root && !FolderSelect->SetFolder(dosFolder)) return false;
  // Set before the list is read, so that a first showing later on does not run FormShow over this
  // folder.
  if (!FormShown) FormShown = true;
  UpdateFileList();
  return true;
}

QString TDiskFillForm::FolderText() const { return Folder->text(); }

// The label, not the tree, says which folder List was read from. Copying and erasing build their
// paths from it, so they keep to the listed folder even if the tree stands elsewhere.
std::string TDiskFillForm::ListedFolder() const { return Folder->text().toStdString(); }

TDiskFillSortKey TDiskFillForm::SortKey() const {
  if (SortFName->isChecked()) return TDiskFillSortKey::Name;
  if (SortFExt->isChecked()) return TDiskFillSortKey::Extension;
  if (SortSize->isChecked()) return TDiskFillSortKey::Size;
  if (SortDate->isChecked()) return TDiskFillSortKey::Date;
  return TDiskFillSortKey::None;
}

// Rereads the folder from scratch. All former tags are dropped, and each new entry starts tagged
// or untagged according to AutoTag.
void TDiskFillForm::UpdateFileList() {
  ui::TBusyCursor busy;
  ui::ProcessMessages();
  // The label must be set first, because ListedFolder below reads the folder back from it.
  Folder->setText(FolderSelect->Folder());
  List.Clear();
  const QFontMetrics metrics(FileGrid->font());
  int widths[6] = {0};
  const char* const kHeaders[] = {"", "FileName", "File Size", "Date Modified", "Time Modified", "Attribute"};
  // Widths start from the headings, so a column is never narrower than its title, even with an
  // empty list.
  for (int c = 1; c <= 5; ++c) widths[c] = metrics.horizontalAdvance(QString::fromLatin1(kHeaders[c]));

  std::vector<TListedFile> files;
  const std::string folder = ListedFolder();
  if (!folder.empty()) ListOffloadFiles(folder, PatternEdit->text().toStdString(), files);
  bool warned = false;
  for (const TListedFile& file : files) {
    // Add refuses entries once the list is full. The warning appears once, however many files are
    // left over, and the loop just skips them.
    if (!List.Add(file, AutoTag->isChecked())) {
      if (!warned) ui::ShowError(QString::fromUtf8(kTooManyFiles));
      warned = true;
      continue;
    }
    // Add appends, so the entry just added is the last one.
    const TDiskFillFileRec& rec = List.Entry(List.FileCount() - 1);
    for (int c = 1; c <= 5; ++c)
      widths[c] = std::max(widths[c], metrics.horizontalAdvance(TDiskFillGridModel::CellText(rec, c)));
    // Keeps the window responsive in large folders without paying for message handling on every
    // file.
    if (List.FileCount() % 256 == 0) ui::ProcessMessages();
  }
  if (!SortNone->isChecked() && List.FileCount() > 0) SortFileList();
  // Comes after the sort, so the view takes up the new row count and the final order in one step.
  model_->Reset();
  ShowListTotals();
  // Adds room for cell margins: text 60 pixels wide gives 68 for the name column and 76 for the
  // others.
  for (int c = 1; c <= 5; ++c) FileGrid->setColumnWidth(c, widths[c] + 8 + (c == 1 ? 0 : 8));
}

void TDiskFillForm::SortFileList() {
  if (List.FileCount() == 0) return;
  List.Sort(SortKey(), SortReverse->isChecked());
}

// List keeps these four figures up to date as tags change, so nothing is counted here. Counts and
// byte totals share one number format.
void TDiskFillForm::ShowListTotals() {
  FilesInListLabel->setText(Bytes(List.FilesInListCount));
  BytesInListLabel->setText(Bytes(List.BytesInListTotal));
  TaggedFilesLabel->setText(Bytes(List.TaggedFileCount));
  TaggedBytesLabel->setText(Bytes(List.TaggedByteTotal));
}

void TDiskFillForm::RepaintFileGrid() { model_->AllChanged(); }

// Common ending for changes to many tags. The number of rows is the same, so a repaint is enough
// and the selection survives.
void TDiskFillForm::AfterTagChange() {
  RepaintFileGrid();
  ShowListTotals();
}

// Serves all five sort buttons and the Reverse box, not just No Sort. Rows keep their number but
// now show other files, so the selection goes back to the top.
void TDiskFillForm::SortNoneClick() {
  if (List.FileCount() == 0) return;
  ui::TBusyCursor busy;
  SortFileList();
  RepaintFileGrid();
  FileGrid->selectRow(0);
}

void TDiskFillForm::FileGridLockedCellClick(int row) {
  if (row < 0 || row >= List.FileCount()) return;
  FileGrid->selectRow(row);
  // FlipTag wants the list index while the click gives a screen row. Passing the row directly
  // would flip a different file once the list is sorted.
  List.FlipTag(List.ShownIndex(row));
  model_->Changed(row);
  ShowListTotals();
}

void TDiskFillForm::TagAllBtnClick() {
  ui::TBusyCursor busy;
  List.TagAll();
  AfterTagChange();
}

void TDiskFillForm::ClearTagsBtnClick() {
  ui::TBusyCursor busy;
  List.ClearTags();
  AfterTagChange();
}

void TDiskFillForm::InvertTagsBtnClick() {
  ui::TBusyCursor busy;
  List.InvertTags();
  AfterTagChange();
}

void TDiskFillForm::TagSeveral(bool tag) {
  app::TGetStringForm prompt(this);
  prompt.setWindowTitle(tag ? QStringLiteral("Tag Several") : QStringLiteral("UnTag Several"));
  prompt.SetPrompt(tag ? QStringLiteral("Tag Files Conforming To This Filespec")
                       : QStringLiteral("UnTag Files Conforming To This Filespec"));
  // Cancelling leaves every tag as it was.
  if (prompt.ShowModal() != ui::mrOk) return;
  const std::string spec = prompt.ResultText().toStdString();
  prompt.hide();
  ui::TBusyCursor busy;
  List.TagMatching(spec, tag);
  AfterTagChange();
}

void TDiskFillForm::TagSeveralBtnClick() { TagSeveral(true); }
void TDiskFillForm::UntagSeveralBtnClick() { TagSeveral(false); }

// Flips the tag of each listed file that matches one catalog record. The name must match exactly,
// including case. Because it flips and does not set, two catalog records matching the same file
// bring its tag back to where it began.
void TDiskFillForm::InvertDupTagsForEntry(const std::string& fileName, bool useSize, int64_t size, bool useDate,
                                          int day) {
  for (int i = 0; i < List.FileCount(); ++i) {
    const TDiskFillFileRec& file = List.Entry(i);
    if (file.Name != fileName) continue;
    if (useSize && file.Size != size) continue;
    // Only whole days are compared: 45000.10 and 45000.75 both give 45000, so a different time of
    // day still matches.
    if (useDate && static_cast<int>(std::floor(platform::FileDateToDateTime(file.Time))) != day) continue;
    List.FlipTag(i);
  }
}

// Checks the listed files against the active catalog and inverts the tags of those found there.
// The catalog is opened before the options are asked for, so an unusable or empty one is reported
// straight away. Each way out from there closes the table.
void TDiskFillForm::InvertDupBtnClick() {
  if (List.FileCount() == 0) return;
  const app::TProgramState& program = app::ProgramState();
  query::TIsamTable table;
  try {
    table.SetDatabaseName(program.CatalogFolder);
    table.SetTableName(program.CurrentCatalogName + "_CAT");
    table.Open();
  } catch (const std::exception&) {
    ui::ShowError(QString::fromUtf8(kCannotOpenCatalog));
    return;
  }
  if (table.IsEmpty()) {
    table.Close();
    ui::ShowError(QString::fromUtf8(kNoCatalogRecords));
    return;
  }
  TDiskFillInvertDuplicateForm options(this);
  if (options.ShowModal() != ui::mrOk) {
    table.Close();
    RepaintFileGrid();
    return;
  }
  const bool useDate = options.UseDate->isChecked();
  const bool useSize = options.UseSize->isChecked();
  const bool checkArcs = options.CheckArcs->isChecked();
  options.hide();
  app::TProgressForm& progress = app::ProgressForm();
  progress.ShowForm(QString::fromUtf8(kScanningBoth), true);
  try {
    // At least 1, since it is the divisor for the percentage.
    const int count = std::max(1, table.RecordCount());
    // Starting at -1 makes the first result, even 0 percent, count as a change and reach the
    // gauge.
    int done = 0, shown = -1;
    for (table.First(); !table.Eof(); table.Next()) {
      // Cancelling ends the scan but does not undo it; tags flipped so far stay flipped.
      if (progress.CancelRequested()) break;
      // Without the archive option only records whose ArchiveID is blank take part.
      if (checkArcs || app::TrimTrailing(table.FieldByName("ArchiveID").AsString()).find_first_not_of(' ') ==
                           std::string::npos) {
        int64_t size = 0;
        bool sized = useSize;
        if (useSize) {
          const std::string text = table.FieldByName("FileSize").AsString();
          char* end = nullptr;
          // The whole text must be a number. For "120 KB" the conversion stops at the space, so
          // the size is left out of the comparison for this record.
          size = std::strtoll(text.c_str(), &end, 10);
          // A size that does not convert lets any size match.
          if (text.empty() || end == nullptr || *end != '\0') sized = false;
        }
        const int day = static_cast<int>(std::floor(table.FieldByName("DateModified").AsDateTime()));
        InvertDupTagsForEntry(table.FieldByName("FileName").AsString(), sized, size, useDate, day);
      }
      ++done;
      // The product is formed in 64 bits, because 30,000,000 records times 100 would overflow an
      // int.
      const int percent = static_cast<int>(int64_t{done} * 100 / count);
      if (percent != shown) {
        progress.ProgressBar->StoreProgress(percent);
        shown = percent;
      }
      ui::ProcessMessages();
    }
  } catch (const std::exception& e) {
    // Records handled before the failure have already changed tags, so grid and totals are
    // refreshed here too. The progress window goes first so it does not cover the message.
    progress.HideForm();
    table.Close();
    AfterTagChange();
    ui::ShowError(QString::fromUtf8(e.what()));
    return;
  }
  progress.HideForm();
  table.Close();
  AfterTagChange();
}

void TDiskFillForm::ViewCmtBtnClick() {
  if (List.FileCount() == 0) {
    ui::ShowError(QString::fromUtf8(kNoFilesInList));
    return;
  }
  // With no current row the index gives -1, which becomes 0, so the first file is used.
  const int row = std::max(0, FileGrid->currentIndex().row());
  const TDiskFillFileRec& file = List.Shown(std::min(row, List.FileCount() - 1));
  std::string extension(FileExtension(file.Name));
  // Upper case lets "zip" and "Zip" pass the test below. EXE is included because self-extracting
  // archives are programs with a ZIP structure inside.
  platform::MapWesternCase(extension.data(), extension.size(), true);
  // Declared outside the try block, so a main comment already read is kept if the later
  // FILE_ID.DIZ step fails.
  std::string mainComment, dizComment;
  if (extension == "ZIP" || extension == "EXE") {
    // The archive is read where it lies and FILE_ID.DIZ decoded in memory;
    // nothing is written anywhere. Any failure just means no comment.
    try {
      const TDiskPlace place = PlaceIn(ListedFolder(), file.Name);
      TDiskFileInfo info;
      if (DiskFileOps().Stat(place, info).Ok() && info.Kind == TDiskFileInfo::TKind::Regular) {
        const std::string native = platform::DosPathToNative(place.DosPath());
        cataloging::TZipReader reader;
        reader.StoreZipName(native);
        reader.LoadCentralDirectory();
        mainComment = cataloging::Utf8OrDosText(reader.FetchArchiveComment());
        // Trims blanks and line ends on both sides: for "\r\nHi \r\n" the first kept character is
        // at 2 and the last at 3, giving "Hi". A comment made of blanks alone becomes empty.
        const size_t first = mainComment.find_first_not_of(" \t\r\n");
        mainComment = first == std::string::npos
                          ? std::string()
                          : mainComment.substr(first, mainComment.find_last_not_of(" \t\r\n") - first + 1);
        // Limits the extraction to this single entry. The result count is checked before front(),
        // which needs at least one extracted file.
        reader.FilesList.clear();
        reader.FilesList.push_back("FILE_ID.DIZ");
        if (reader.ExtractListedFiles() > 0) {
          const auto& bytes = reader.ExtractedFiles().front().Bytes;
          dizComment = cataloging::Utf8OrDosText(cataloging::DizText(std::string(bytes.begin(), bytes.end())));
        }
      }
    } catch (const std::exception&) {
    }
  }
  auto blank = [](const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; };
  // One of the two comments is enough to open the viewer; the other box then stays empty.
  if (blank(mainComment) && blank(dizComment)) {
    ui::ShowError(QString::fromUtf8(kNoComment));
    return;
  }
  TDiskFillShowCmtForm view(this);
  view.FileNamePanel->setText(Q(file.Name));
  view.ArchiveComment->setPlainText(Q(mainComment).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  view.DizComment->setPlainText(Q(dizComment).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  view.ShowModal();
}

// Deletes the tagged files after one question for the whole batch, and asks again only when a file
// fails.
void TDiskFillForm::EraseBtnClick() {
  if (List.TaggedFileCount == 0) {
    ui::ShowError(QString::fromUtf8(kNoFilesTagged));
    return;
  }
  if (!ui::AskYesNo(QString::fromUtf8(kSureDelete).arg(List.TaggedFileCount))) return;
  const std::string folder = ListedFolder();
  bool yesToAll = false;
  for (int i = 0; i < List.FileCount(); ++i) {
    const TDiskFillFileRec& file = List.Entry(i);
    if (!file.Tagged) continue;
    // Only while it is still the file that was listed.
    if (DiskFileOps().Erase(PlaceIn(folder, file.Name), TExpectedFile{file.Size, file.ModTime}).Ok() || yesToAll)
      continue;
    ui::ErrorSound();
    const ui::TModalResult answer = ui::MessageDlg(QString::fromUtf8(kErrorDeleting).arg(Q(file.Name)),
                                                   ui::TMsgType::Confirmation, ui::mbYes | ui::mbNo | ui::mbYesToAll);
    // Yes goes on with the next file; an answer other than the two kinds of yes ends the batch and
    // leaves the remaining files alone.
    if (answer == ui::mrYesToAll)
      yesToAll = true;
    else if (answer != ui::mrYes)
      break;
  }
  // Runs after a broken-off batch as well, since some files may be gone. Files that could not be
  // deleted come back with the AutoTag setting, not with their old tag.
  UpdateFileList();
}

void TDiskFillForm::Panel6Click() {
  app::TSelectCatalogForm form(this);
  form.FullMode = true;
  form.ShowModal();
  // Read again whatever the dialog returned, so the button shows the catalog now in effect.
  ActiveCatalogName->setText(Q(app::ProgramState().CurrentCatalogName));
}

// ------------------------------------------------------------------ run

void TDiskFillForm::CopyBtnClick(bool move) {
  // Runs a whole copy or move over as many disks as it takes. Each pass prompts for a drive, fills
  // it and may catalog it; the run ends when the prompt is cancelled or no tagged file is left.
  if (List.TaggedFileCount == 0) {
    ui::ShowError(QString::fromUtf8(kNoFilesTagged));
    return;
  }
  IsMove = move;
  SourceChanged = false;
  // The order is rebuilt only when List reports it as out of date, so a second run on an unchanged
  // list starts at once.
  if (List.FillOrderStale) {
    ui::TBusyCursor busy;
    List.BuildFillOrder();
  }
  // Cleared once per run and not per disk, so the record of written files covers all passes of the
  // loop below.
  runWritten_.Clear();
  auto prompt = std::make_unique<TDiskFillPromptForm>(this);
  auto copyForm = std::make_unique<TDiskFillCopyForm>(this);
  copyForm->SetMove(move);
  prompt->Recommender = &Recommender;
  // The helper methods reach both forms through these pointers, so they may be called only between
  // here and the reset after the loop.
  prompt_ = prompt.get();
  copyForm_ = copyForm.get();
  for (;;) {
    RecommendedDiskChosen = false;
    // The same prompt object serves each pass, so its setup is called by hand before every
    // showing.
    prompt->FormShow();
    if (prompt->ShowModal() != ui::mrOk) break;
    prompt->FormCloseQuery();
    RecommendedDiskChosen = prompt->RecommendedDiskChosen;
    targetLetter_ = prompt->TargetDrive->Drive();
    if (targetLetter_ != 0 && ReadTargetDiskInfo()) {
      ShowTargetFacts();
      copyForm->Show();
      // Copying pumps messages, so this form is disabled to keep its buttons from changing List or
      // starting a second run halfway through.
      setEnabled(false);
      ui::ProcessMessages();
      TargetChanged = false;
      try {
        // FillStepCopyFile sets TargetFree to zero when nothing more fits or the disk has to be
        // given up, which ends this loop. Files still tagged then wait for the next disk.
        while (!copyForm->CancelFlag && TargetFree > 0 && List.TaggedFileCount > 0) {
          noToAll_ = yesToAll_ = false;
          FillStepCopyFile(move);
        }
        const QString shown = copyForm->LabelPanel->text();
        // Free space is remembered by label, so a disk showing a placeholder or an empty pair of
        // brackets is passed over: it could not be told from others later.
        if (shown != QString::fromUtf8(kNoLabel) && shown != QString::fromUtf8(kLabelError) &&
            shown.trimmed() != QStringLiteral("<>"))
          FilledDisks.RememberDiskFree(shown.toStdString(), DiskFileOps().VolumeFacts(targetLetter_).Free);
        if (TargetChanged && prompt->CatalogAfter->isChecked()) RecatalogTargetDisk();
      } catch (...) {
        // The form has to be enabled again before the exception travels on, or it would stay dead
        // to the user.
        setEnabled(true);
        copyForm->hide();
        throw;
      }
      setEnabled(true);
      copyForm->hide();
    }
    if (List.TaggedFileCount == 0) break;
  }
  prompt_ = nullptr;
  copyForm_ = nullptr;
  prompt.reset();
  copyForm.reset();
  // Only a move that removed files makes the list outdated. A plain copy keeps the list and saves
  // the reread.
  if (SourceChanged) UpdateFileList();
}

// Fills the Target fields for the drive just chosen. False means the disk cannot be used, and the
// caller goes back to the prompt.
bool TDiskFillForm::ReadTargetDiskInfo() {
  // A disk picked by recommendation skips the question about existing contents.
  if (!RecommendedDiskChosen && !ConfirmTargetDiskEmpty()) return false;
  const TVolumeFacts facts = DiskFileOps().VolumeFacts(targetLetter_);
  const QString letter = QString(QChar(targetLetter_));
  TargetSerial = facts.Serial;
  if (facts.Type == platform::TDriveType::NoRootDir) {
    TargetLabel = kLabelError;
  } else {
    const std::string label = TrimAtNul(facts.Label);
    // A label of nothing but blanks counts as no label.
    TargetLabel = app::TrimTrailing(label).find_first_not_of(' ') == std::string::npos ? kNoLabel : label;
  }
  TargetSize = facts.Size;
  // Here and for the free space, -1 means the value could not be read. A free space of zero is
  // accepted, and the fill loop then simply does not start.
  if (TargetSize == -1) {
    ui::ShowError(QString::fromUtf8(kSizeError).arg(letter));
    return false;
  }
  TargetFree = facts.Free;
  if (TargetFree == -1) {
    ui::ShowError(QString::fromUtf8(kFreeError).arg(letter));
    return false;
  }
  TargetClusterSize = facts.ClusterSize;
  // The planner is given this value to judge what fits, so it must be positive.
  if (TargetClusterSize <= 0) {
    ui::ShowError(QString::fromUtf8(kClusterError).arg(letter));
    return false;
  }
  targetMaxFileSize_ = facts.MaxFileSize;
  return true;
}

// Asks only if the root already holds user entries; otherwise the answer is yes without a dialog.
bool TDiskFillForm::ConfirmTargetDiskEmpty() {
  if (!RootHasUserEntries(targetLetter_)) return true;
  TDiskFillNotEmptyForm dialog(this);
  dialog.SetDrive(targetLetter_, ListedFolder());
  return dialog.ShowModal() == ui::mrOk;
}

void TDiskFillForm::ShowTargetFacts() {
  TDiskFillCopyForm& c = *copyForm_;
  c.TargetDrivePanel->setText(QString(QChar(targetLetter_)) + QLatin1Char(':'));
  c.LabelPanel->setText(Q(TargetLabel));
  c.SerialPanel->setText(Q(SerialText(TargetSerial)));
  c.ClusterPanel->setText(Bytes(TargetClusterSize));
  c.CapacityPanel->setText(Bytes(TargetSize));
  c.FreePanel->setText(Bytes(TargetFree));
  c.TaggedFilesPanel->setText(Bytes(List.TaggedFileCount));
  c.TaggedBytesPanel->setText(Bytes(List.TaggedByteTotal));
}

// Does one step of the fill: picks a file, copies it, clears its tag, removes the source for a
// move, and updates the displays. It must reduce the tagged files or set TargetFree to zero, or
// the caller's loop would not end.
void TDiskFillForm::FillStepCopyFile(bool isMove) {
  TDiskFileOps& disk = DiskFileOps();
  // Asked of the disk at every step, since adding up file sizes would miss space lost to clusters,
  // folder entries and replaced files.
  const int64_t free = disk.VolumeFacts(targetLetter_).Free;
  if (free < 0) {
    TargetFree = 0;
    return;
  }
  TBestFitPlanner planner(List, free, TargetClusterSize, targetMaxFileSize_);
  const int position = planner.PickBestFitFile();
  // No tagged file fits in what is left. The disk counts as full even if some bytes remain.
  if (position < 0) {
    TargetFree = 0;
    return;
  }
  // The planner answers with a position in the fill order, which has to be turned into a list
  // index before use.
  const int index = List.FillIndex(position);
  const TDiskFillFileRec& file = List.Entry(index);
  TDiskFillCopyForm& c = *copyForm_;
  const QString text = (isMove ? QStringLiteral("Moving ") : QStringLiteral("Copying ")) + Q(file.Name) +
                       QStringLiteral(" To ") + QChar(targetLetter_) + QStringLiteral(":\\");
  QFont font = c.FileOperation->font();
  font.setPointSize(10);
  // A smaller font is tried when the text is wider than its label; the normal size is put back at
  // the end of the step.
  if (QFontMetrics(font).horizontalAdvance(text) > c.FileOperation->width()) font.setPointSize(8);
  c.FileOperation->setFont(font);
  c.FileOperation->setText(text);
  c.FileSize->setText(QStringLiteral("Filesize Is ") + Bytes(file.Size) + QStringLiteral(" Bytes"));
  c.Gauge->StoreProgress(0);
  c.GaugePanel->show();
  ui::ProcessMessages();

  diskAborted_ = false;
  TDiskFileInfo copied;
  const int result = CopyOneFile(index, copied);
  c.GaugePanel->hide();
  ui::ProcessMessages();
  // The file keeps its tag and can go to the next disk.
  if (result == 1) TargetFree = 0;
  // Skipped files lose their tag as well; otherwise the planner could pick the same file again and
  // again.
  if (result == 0 || result == 2) {
    List.SetTagged(index, false);
    TargetChanged = true;
    if (isMove && result == 0) {
      // The copy is flushed and in place: only now may the source go, and
      // only while it is still the file that was copied.
      const TDiskPlace source = PlaceIn(ListedFolder(), file.Name);
      TDiskFileInfo now;
      // Device and inode show that the name still leads to the same file; size and time, down to
      // the nanosecond, show that its contents were not rewritten during the copy.
      const bool same = disk.Stat(source, now).Ok() && now.Device == copied.Device && now.Inode == copied.Inode &&
                        now.Size == copied.Size && now.ModTime.tv_sec == copied.ModTime.tv_sec &&
                        now.ModTime.tv_nsec == copied.ModTime.tv_nsec;
      // If the source changed or cannot be removed, it stays and the user is told. The copy on the
      // target is kept too.
      if (!same || !disk.Erase(source, TExpectedFile{now.Size, now.ModTime.tv_sec}).Ok()) {
        ui::ShowError(QString::fromUtf8(kErrorErasing).arg(Q(file.Name)));
      } else {
        // Only the totals drop here. The row stays until the reread at the end of the run.
        List.DropFromListTotals(index);
        SourceChanged = true;
      }
    }
    TargetFree = disk.VolumeFacts(targetLetter_).Free;
    if (TargetFree < 0) {
      TargetFree = 0;
      return;
    }
  }
  c.FileOperation->clear();
  c.FileSize->clear();
  font.setPointSize(10);
  c.FileOperation->setFont(font);
  c.FreePanel->setText(Bytes(std::max<int64_t>(TargetFree, 0)));
  c.TaggedFilesPanel->setText(Bytes(List.TaggedFileCount));
  c.TaggedBytesPanel->setText(Bytes(List.TaggedByteTotal));
  RepaintFileGrid();
  ShowListTotals();
}

// Returns 0 when the file was copied, 2 when it was skipped and the disk can go on, and 1 when
// work on this disk must stop. The source's details from before the copy go out through
// copiedSource, which FillStepCopyFile compares before it deletes anything.
int TDiskFillForm::CopyOneFile(int index, TDiskFileInfo& copiedSource) {
  TDiskFileOps& disk = DiskFileOps();
  const TDiskFillFileRec& file = List.Entry(index);
  const std::string name = file.Name;
  const TDiskPlace source = PlaceIn(ListedFolder(), name);
  const TDiskPlace target = RootPlace(targetLetter_, name);
  const QString head = Q(name) + QStringLiteral("\r\n\r\n");
  if (!disk.Stat(source, copiedSource).Ok() || copiedSource.Kind != TDiskFileInfo::TKind::Regular) {
    ui::ShowError(head + QString::fromUtf8(kCannotFindSource));
    diskAborted_ = true;
    return 1;
  }
  bool replace = false;
  TDiskFileInfo existing;
  if (disk.Stat(target, existing).Ok()) {
    // The same device and inode mean both paths lead to one file, and overwriting it would destroy
    // the source.
    if (existing.Device == copiedSource.Device && existing.Inode == copiedSource.Inode) {
      ui::ShowError(head + QString::fromUtf8(kSameFile));
      return 2;
    }
    // Catches a second source file that lands on a name written earlier, for instance when the
    // target treats two names as one. In a move the first source is already gone, so overwriting
    // would lose its only copy.
    if (runWritten_.Contains(existing.Device, existing.Inode)) {
      ui::ShowError(head + QString::fromUtf8(kWrittenThisRun));
      return 2;
    }
    if (noToAll_) return 2;
    if (!yesToAll_) {
      ui::ErrorSound();
      const ui::TModalResult answer =
          ui::MessageDlg(head + QString::fromUtf8(kAlreadyExists), ui::TMsgType::Confirmation,
                         ui::mbYes | ui::mbNo | ui::mbNoToAll | ui::mbYesToAll);
      if (answer == ui::mrNo) return 2;
      if (answer == ui::mrNoToAll) {
        noToAll_ = true;
        return 2;
      }
      if (answer == ui::mrYesToAll) yesToAll_ = true;
    }
    replace = true;
  }
  ui::ProcessMessages();
  // Checked after pumping messages, so a cancel clicked up to now stops the file before the target
  // is touched.
  if (copyForm_->CancelFlag) {
    diskAborted_ = true;
    return 1;
  }
  const int64_t size = copiedSource.Size;
  TCopyOptions options;
  options.ReplaceExisting = replace;
  // The expected size and time come from the list and not from the check above, so a file altered
  // since it was listed is refused with the Changed status.
  options.Expect = TExpectedFile{file.Size, file.ModTime};
  options.Written = &runWritten_;
  // Called as the copy proceeds. It shows the percentage, 25 after 3,000,000 of 12,000,000 bytes,
  // and returns false to stop once the user cancels. An empty file has no percentage, and the test
  // avoids dividing by zero.
  options.OnBlock = [this, size](int64_t copied) {
    if (size > 0) copyForm_->Gauge->StoreProgress(static_cast<int>(copied * 100 / size));
    ui::ProcessMessages();
    return !copyForm_->CancelFlag;
  };
  TCopyResult copied;
  const TDiskResult result = disk.Copy(source, target, options, copied);
  // Stays null where the case has already reported the problem, or where the user stopped the copy
  // and needs no message.
  const char* message = nullptr;
  switch (result.Status) {
    case TDiskStatus::Ok:
      ui::ProcessMessages();
      if (PauseAfterCopyMs() > 0) {
        QElapsedTimer timer;
        timer.start();
        // Waits in 10 ms slices and pumps messages between them, so the window still reacts during
        // the pause.
        while (timer.elapsed() < PauseAfterCopyMs()) {
          ui::ProcessMessages();
          QThread::msleep(10);
        }
      }
      return 0;
    case TDiskStatus::SameFile: ui::ShowError(head + QString::fromUtf8(kSameFile)); return 2;
    case TDiskStatus::WrittenThisRun: ui::ShowError(head + QString::fromUtf8(kWrittenThisRun)); return 2;
    case TDiskStatus::Changed: ui::ShowError(head + QString::fromUtf8(kChangedSinceListed)); return 2;
    // The target was absent when checked but present when the copy began. Without the user's
    // consent to replace it, the file is skipped.
    case TDiskStatus::Exists: return 2;
    case TDiskStatus::Stopped: break;
    case TDiskStatus::NotFound:
    case TDiskStatus::NotRegular:
    case TDiskStatus::FolderNotFound:
    case TDiskStatus::Ambiguous: ui::ShowError(head + QString::fromUtf8(kCannotFindSource)); break;
    case TDiskStatus::BadName:
    case TDiskStatus::NoDrive: message = kErrorOpeningTarget; break;
    case TDiskStatus::Failed: {
      // Which step failed, on which file, and the system's reason.
      const bool onSource = CopyFailureOf(result) == TCopyFailure::OpenSource ||
                            CopyFailureOf(result) == TCopyFailure::Read;
      switch (CopyFailureOf(result)) {
        case TCopyFailure::OpenSource: message = kErrorOpeningSource; break;
        case TCopyFailure::OpenTarget: message = kErrorOpeningTarget; break;
        case TCopyFailure::Read: message = kErrorReading; break;
        case TCopyFailure::Write: message = kErrorWriting; break;
      }
      ui::ShowError(QString::fromUtf8(message) + QStringLiteral("\r\n\r\n") +
                    Q((onSource ? source : target).DosPath()) + QStringLiteral("\r\n\r\n") +
                    Q(SystemReason(result.Error)));
      // The detailed text was just shown, so this keeps the general message below from following
      // it.
      message = nullptr;
      break;
    }
    default: message = kErrorWriting; break;
  }
  if (message != nullptr) ui::ShowError(QString::fromUtf8(message));
  diskAborted_ = true;
  return 1;
}

// Catalogs the disk just filled, with the options ticked in the prompt. It needs prompt_, so it
// can run only from within CopyBtnClick.
void TDiskFillForm::RecatalogTargetDisk() {
  auto form = std::make_unique<cataloging::TCatalogProgressForm>();
  form->setWindowTitle(QStringLiteral("Cataloging Disk In Drive ") + QChar(targetLetter_));
  cataloging::TCatalogRunState& s = form->Run.State;
  s.DiskFillRun = true;
  s.SkipExistsWarning = RecommendedDiskChosen;
  s.ScanDrive = targetLetter_;
  // Drive E gives "E:\", so the scan starts at the root.
  s.StartFolder = std::string(1, targetLetter_) + ":\\";
  s.RecurseSubFolders = prompt_->DFCatalogSubFolders->isChecked();
  s.SkipRecycleBin = prompt_->DFIgnoreRecycleBin->isChecked();
  s.TempTableInMemory = prompt_->DFTempDBInMem->isChecked();
  s.DiskStatsOnly = false;
  app::TProgramState& program = app::ProgramState();
  // Cleared so that an abort left over from earlier work does not end this run at once.
  program.OperationAborted = false;
  // The global pointer is set before the run starts and cleared before the form is destroyed, so
  // it does not outlive the form.
  cataloging::CurrentCatalogProgressForm() = form.get();
  try {
    form->Show();
    if (cataloging::RunCatalog() && prompt_->DFPause->isChecked()) {
      form->CloseBtn->setEnabled(true);
      form->CloseBtn->show();
      form->AbortBtn->setEnabled(false);
      form->AbortBtn->hide();
      // The flag now serves as the end of the pause: the loop sleeps between events until
      // something sets it, with Close offered in place of Abort.
      program.OperationAborted = false;
      while (!program.OperationAborted) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
  } catch (const std::exception& e) {
    ui::ShowError(QString::fromUtf8(e.what()));
  }
  cataloging::CurrentCatalogProgressForm() = nullptr;
  form.reset();
  // The main form may not exist, so it is tested before its panels are refreshed.
  if (app::TMainForm* main = app::MainForm()) main->SetStatPanels();
}

// Makes the form available by name through the window factory, which calls the lambda with the
// owner for the new form. It has to run before that name is asked for.
void RegisterDiskFillForm() {
  app::ToolWindows().Register(QStringLiteral("TDiskFillForm"),
                              [](QWidget* owner) { return new TDiskFillForm(owner); });
}

}  // namespace tools
