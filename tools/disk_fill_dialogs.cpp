/*
 * Builds the windows shown around filling a disk and handles the decisions made in them: which
 * drive to fill, which cataloged disk has room, whether existing files are erased, and when a
 * running copy is stopped. Constructors create the widgets and tie buttons that need no check
 * straight to a modal result. Erase and the recommendation's Proceed go through handlers that set
 * mrOk only when their checks succeed. The prompt opens the recommendation window in a loop,
 * reading that window's result to accept, stop or try another disk. Volume facts, listings and
 * erasing go through DiskFileOps().
 */
#include "tools/disk_fill_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <vector>

#include "app/msg_form.h"
#include "app/program_state.h"
#include "app/progress_form.h"
#include "app/tools_settings_form.h"
#include "platform/volumes.h"
#include "query/isam_table.h"
#include "tools/disk_file_ops.h"
#include "tools/offload_disk.h"
#include "tools/offload_recommendation.h"
#include "ui/application.h"
#include "ui/cool_gauge.h"
#include "ui/display_format.h"
#include "ui/drive_combo.h"
#include "ui/folder_tree.h"
#include "ui/message_box.h"

namespace tools {

namespace {

constexpr const char* kErrorLookingForDisk = "An Error Was Encountered While Looking For A Disk For Recommendation";
constexpr const char* kNoDiskFound =
    "Unable To Find A Disk That Will Accommodate Any Of The Remaining Files To Be Copied/Moved";
// The placeholder takes the label read from the inserted disk, not the recommended one.
constexpr const char* kLabelNotRecommended = "The Volume Label On This Disk (%1) Is Not The Same As That Recommended";
constexpr const char* kErrorVerifyingLabel =
    "An Error Was Encountered While Trying To Verify The Volume Label Of The Disk In The Target Drive";
constexpr const char* kErasingTarget = "Erasing Visible Files And Subdirectories From Target Disk";
constexpr const char* kEraseErrors =
    "Error(s) Were Encountered Erasing Target Drive.\r\n\r\nIt May Still Be Okay To Continue - Check The File List "
    "To Be Sure.";
constexpr const char* kEraseConfirm =
    "Erase Every File And Folder On Drive %1: (Volume Label \"%2\", %3 Entries)?";
constexpr const char* kRefusedRoot = "Drive %1: Is The System's Root Folder - It Cannot Be Erased";
constexpr const char* kRefusedFixed = "Drive %1: Is Not A Removable Disk - It Cannot Be Erased";
constexpr const char* kRefusedHolds = "Drive %1: Holds %2 - It Cannot Be Erased";

// The minimum width keeps the value column from collapsing while the label is still empty. The
// parent owns the label, so callers only keep a plain pointer.
QLabel* Value(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  label->setMinimumWidth(150);
  return label;
}

// The checked argument is just the starting value. Where the form registers the box with
// RememberProperty(), RestoreState() may replace it afterwards.
QCheckBox* Box(QWidget* parent, const char* name, const char* text, bool checked) {
  auto* box = new QCheckBox(QString::fromUtf8(text), parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setChecked(checked);
  return box;
}

QPushButton* Button(QWidget* parent, const char* name, const char* text) {
  auto* button = new QPushButton(QString::fromUtf8(text), parent);
  button->setObjectName(QString::fromLatin1(name));
  return button;
}

QString Bytes(int64_t value) { return QString::fromStdString(ui::FormatByteCount(value)); }

// The canonical Linux path of a folder, or empty.
QString Canonical(const QString& path) { return path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath(); }

// Tells whether path is root itself or lies below it; both must already be canonical. The slash is
// added before comparing so that "/mnt/a" holds "/mnt/a/x" but not "/mnt/ab", while a root of "/"
// keeps its single slash. An empty argument, which is what Canonical() gives for a path that does
// not exist, counts as not held.
bool Holds(const QString& root, const QString& path) {
  if (root.isEmpty() || path.isEmpty()) return false;
  return path == root || path.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
}

}  // namespace

// ---------------------------------------------------------------- prompt

TDiskFillPromptForm::TDiskFillPromptForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("DiskFillPromptForm"));
  setWindowTitle(QStringLiteral("Insert Disk In Target Drive"));
  SetHelpContext(81);
  SetStorePlacement(false);

  auto* layout = new QVBoxLayout(this);
  auto* note = new QLabel(QStringLiteral(
      "Insert The Disk To Be Filled Into The Target Drive. Files Are Copied Or Moved Into The Root Folder Of The "
      "Target Disk.\nA Hard Drive Is Not Recommended As Target: Erasing Its Files On Request Would Be "
      "Disastrous."));
  note->setWordWrap(true);
  layout->addWidget(note);
  auto* driveRow = new QHBoxLayout;
  driveRow->addWidget(new QLabel(QStringLiteral("Target Drive")));
  TargetDrive = new ui::TDriveCombo(this);
  TargetDrive->setObjectName(QStringLiteral("TargetDrive"));
  driveRow->addWidget(TargetDrive, 1);
  layout->addLayout(driveRow);
  CatalogAfter = Box(this, "CatalogAfter", "Catalog Target Disk After Copying or Moving Files", true);
  DFCatalogSubFolders = Box(this, "DFCatalogSubFolders", "Catalog Sub-Folders On Disk", true);
  DFIgnoreRecycleBin = Box(this, "DFIgnoreRecycleBin", "Skip Files In The Windows Recycle Bin", true);
  DFTempDBInMem = Box(this, "DFTempDBInMem", "Keep Temporary Databases In Memory", false);
  DFPause = Box(this, "DFPause", "Pause After Re-Cataloging", false);
  layout->addWidget(CatalogAfter);
  // The indent marks these four boxes as dependent on CatalogAfter; CatalogAfterClick() enables
  // and disables the same four, so a new dependent box belongs in both lists.
  for (QCheckBox* box : {DFCatalogSubFolders, DFIgnoreRecycleBin, DFTempDBInMem, DFPause}) {
    auto* row = new QHBoxLayout;
    row->addSpacing(20);
    row->addWidget(box);
    layout->addLayout(row);
  }
  auto* squelchRow = new QHBoxLayout;
  IgnoreSquelched = Box(this, "IgnoreSquelched", "Ignore Squelched Disk Specifications", false);
  SquelchBtn = Button(this, "SpeedButton1", "...");
  SquelchBtn->setToolTip(QStringLiteral("Manage Squelched Disk Specifications"));
  SquelchBtn->setFixedWidth(28);
  squelchRow->addWidget(IgnoreSquelched, 1);
  squelchRow->addWidget(SquelchBtn);
  layout->addLayout(squelchRow);
  RecommendBtn = Button(this, "BitBtn4", "&Recommend Cataloged Disks");
  layout->addWidget(RecommendBtn);
  // This label is never shown. It exists so that the drive letter can be kept as an ordinary
  // "text" property: FormCloseQuery() writes it and FormShow() reads it back.
  SaveDrive = new QLabel(this);
  SaveDrive->setObjectName(QStringLiteral("SaveDrive"));
  SaveDrive->hide();
  auto* buttons = new QHBoxLayout;
  ProceedBtn = Button(this, "ProceedBtn", "&Proceed");
  CancelBtn = Button(this, "CancelBtn", "Cancel");
  HelpBtn = Button(this, "HelpBtn", "&Help");
  buttons->addStretch();
  buttons->addWidget(ProceedBtn);
  buttons->addWidget(CancelBtn);
  buttons->addWidget(HelpBtn);
  layout->addLayout(buttons);
  SetDefaultButton(ProceedBtn);
  SetButtonResult(ProceedBtn, ui::mrOk);
  SetCancelButton(CancelBtn);
  SetButtonResult(CancelBtn, ui::mrCancel);
  SetHelpButton(HelpBtn);

  // IgnoreSquelched is left out on purpose of this list's effect: FormShow() clears it, so a
  // remembered value would not last.
  for (QObject* control : {static_cast<QObject*>(CatalogAfter), static_cast<QObject*>(DFCatalogSubFolders),
                           static_cast<QObject*>(DFIgnoreRecycleBin), static_cast<QObject*>(DFTempDBInMem),
                           static_cast<QObject*>(DFPause)})
    RememberProperty(control, "checked");
  RememberProperty(SaveDrive, "text");
  // Has to follow the RememberProperty() calls, which name the properties to be restored.
  RestoreState();
  // The toggled signal is connected only further down, and it would not fire anyway if the
  // restored value equals the current one. The dependent boxes are therefore brought in line by
  // hand here.
  CatalogAfterClick();

  connect(CatalogAfter, &QCheckBox::toggled, this, [this] { CatalogAfterClick(); });
  connect(RecommendBtn, &QPushButton::clicked, this, [this] { BitBtn4Click(); });
  connect(SquelchBtn, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
}

// Clears what belongs to a single showing, so that neither an earlier recommendation nor an
// earlier squelch override carries over to the next disk. The drive is then preselected from the
// first character of the saved text; with nothing saved the combo keeps its selection.
void TDiskFillPromptForm::FormShow() {
  RecommendedDiskChosen = false;
  IgnoreSquelched->setChecked(false);
  const QString saved = SaveDrive->text().trimmed();
  if (!saved.isEmpty()) TargetDrive->SetDrive(saved.at(0).toLatin1());
}

// A drive of 0 means that no drive is selected; the letter saved before is then kept rather than
// overwritten with a NUL character.
void TDiskFillPromptForm::FormCloseQuery() {
  const char drive = TargetDrive->Drive();
  if (drive != 0) SaveDrive->setText(QString(QChar(drive)));
}

// Stores the drive letter as part of closing, so code that shows the form does not have to call
// FormCloseQuery() itself.
void TDiskFillPromptForm::DoClose() { FormCloseQuery(); }

// Disabling a box does not clear its tick. Code reading the four options must look at CatalogAfter
// first, because isChecked() can still be true for them while cataloging is off.
void TDiskFillPromptForm::CatalogAfterClick() {
  const bool on = CatalogAfter->isChecked();
  for (QCheckBox* box : {DFCatalogSubFolders, DFIgnoreRecycleBin, DFTempDBInMem, DFPause}) box->setEnabled(on);
}

void TDiskFillPromptForm::SpeedButton1Click() {
  app::TToolsSettingsForm settings(this);
  settings.ShowModal();
}

// Each pass of the loop scans the catalog for one disk and offers it. OK takes the disk and closes
// the prompt, Retry squelches its label and scans again from the start, and any other answer
// returns to the prompt unchanged. Does nothing when no recommender has been assigned.
void TDiskFillPromptForm::BitBtn4Click() {
  if (Recommender == nullptr) return;
  const app::TProgramState& program = app::ProgramState();
  // Set once ahead of the loop, so the choice holds for all retries of this click.
  Recommender->IgnoreSquelched = IgnoreSquelched->isChecked();
  for (;;) {
    std::optional<TRecommendation> found;
    {
      // The enclosing block makes sure that the busy cursor object is gone before the offer window
      // opens.
      ui::TBusyCursor busy;
      ui::ProcessMessages();
      try {
        query::TIsamTable table;
        table.SetDatabaseName(program.CatalogFolder);
        // The scanned table is named after the current catalog: a catalog called "MAIN" is read
        // from "MAIN_SUM".
        table.SetTableName(program.CurrentCatalogName + "_SUM");
        table.SetIndexName("ByFreeSpace");
        table.Open();
        // From the least recorded free space upwards.
        for (table.Last(); !table.Bof() && !table.IsEmpty(); table.Prior()) {
          TRecommendCandidate row{table.FieldByName("CatalogVolumeLabel").AsString(),
                                  table.FieldByName("CatalogedFrom").AsString(),
                                  table.FieldByName("DiskFree").AsString()};
          // Rows are handed over one at a time, so the first acceptable row in index order wins
          // and the rest of the table is not read. Passing several rows at once would leave the
          // choice among them to the recommender.
          found = Recommender->Recommend({row});
          ui::ProcessMessages();
          if (found) break;
        }
        table.Close();
      } catch (const std::exception&) {
        // An exception can also come after a row was accepted, for instance from Close(). Dropping
        // the result keeps a disk from being offered after a failed scan.
        found.reset();
        ui::ShowError(QString::fromUtf8(kErrorLookingForDisk));
      }
    }
    if (!found) {
      ui::ShowError(QString::fromUtf8(kNoDiskFound));
      return;
    }
    // The window is created anew for each pass, so it carries nothing over from the disk that was
    // just squelched.
    TDiskFillRecommendForm offer(this);
    offer.SetRecommendation(found->Label, found->FreeBytes, found->Drive);
    const ui::TModalResult result = offer.ShowModal();
    if (result == ui::mrOk) {
      // The drive is taken from the offer window and not from the recommendation, because the user
      // may have picked another drive there, and that is the one whose label was checked.
      TargetDrive->SetDrive(offer.TargetDrive->Drive());
      RecommendedDiskChosen = true;
      // Closes the prompt with the same result as its own Proceed button; RecommendedDiskChosen is
      // what tells the two apart.
      SetModalResult(ui::mrOk);
      return;
    }
    // The loop goes on only if the label really was squelched. Without the second test, a label
    // that cannot be squelched could be offered again on every pass.
    if (result != ui::mrRetry || !Recommender->Squelch(found->Label)) return;
  }
}

// ------------------------------------------------------------- not empty

TDiskFillNotEmptyForm::TDiskFillNotEmptyForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("DiskFillNotEmptyForm"));
  setWindowTitle(QStringLiteral("Existing Files And Folders Detected On The Target Disk"));
  SetHelpContext(80);
  resize(640, 420);

  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel(QStringLiteral(
      "The Target Disk Holds The Files And Folders Shown Below. Look Them Over, Then Choose How To Go On: Erase "
      "Them, Leave Them Alone And Fill The Disk Around Them, Or Return To The Disk Prompt."));
  text->setWordWrap(true);
  layout->addWidget(text);
  auto* split = new QSplitter(this);
  split->setObjectName(QStringLiteral("Splitter"));
  FolderList = new ui::TFolderTree(split);
  FolderList->setObjectName(QStringLiteral("FolderList"));
  FileList = new QListWidget(split);
  FileList->setObjectName(QStringLiteral("FileList"));
  split->setStretchFactor(1, 2);
  layout->addWidget(split, 1);
  auto* buttons = new QHBoxLayout;
  EraseBtn = Button(this, "BitBtn1", "&Erase Disk And Continue");
  LeaveBtn = Button(this, "LeaveBtn", "&Leave Files Alone And Continue");
  ReturnBtn = Button(this, "ReturnBtn", "&Return To Disk Prompt");
  HelpBtn = Button(this, "HelpBtn", "&Help");
  for (QPushButton* b : {EraseBtn, LeaveBtn, ReturnBtn, HelpBtn}) buttons->addWidget(b);
  layout->addLayout(buttons);
  // Leaving the files alone gives mrOk, the same result that a successful erase gives, so the
  // caller learns only that the disk may now be filled. EraseBtn gets no result here because
  // BitBtn1Click() has to decide whether the window closes.
  SetButtonResult(LeaveBtn, ui::mrOk);
  SetButtonResult(ReturnBtn, ui::mrCancel);
  SetCancelButton(ReturnBtn);
  SetHelpButton(HelpBtn);
  connect(EraseBtn, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(FolderList, &ui::TFolderTree::FolderChanged, this, [this](const QString& path) { ShowFiles(path); });
  RestoreState();
}

// Must be called before the window is used: letter_ starts as 0, and Guard() takes the source
// folder from here. The root is listed explicitly, for example "A:\" for drive A.
void TDiskFillNotEmptyForm::SetDrive(char letter, const std::string& sourceDosFolder) {
  letter_ = letter;
  sourceFolder_ = sourceDosFolder;
  FolderList->SetDrive(letter);
  ShowFiles(QString(QChar(letter)) + QStringLiteral(":\\"));
}

// Clears the list before reading, so a folder that cannot be listed shows up as empty and not with
// the entries of the previous folder. No message is given in that case.
void TDiskFillNotEmptyForm::ShowFiles(const QString& dosFolder) {
  FileList->clear();
  std::vector<TDiskFileInfo> entries;
  if (!DiskFileOps().ListFolder(TDiskPlace::FolderOf(dosFolder.toStdString()), entries).Ok()) return;
  // Folders first, each group by name.
  std::stable_sort(entries.begin(), entries.end(), [](const TDiskFileInfo& a, const TDiskFileInfo& b) {
    const bool aFolder = a.Kind == TDiskFileInfo::TKind::Folder;
    const bool bFolder = b.Kind == TDiskFileInfo::TKind::Folder;
    // If the kinds differ, a sorts first exactly when it is the folder. Names within a group
    // compare by character code, not by locale, so "Z.TXT" comes before "a.txt".
    return aFolder != bFolder ? aFolder : a.DosName < b.DosName;
  });
  for (const TDiskFileInfo& entry : entries) {
    const QString name = QString::fromStdString(entry.DosName);
    // The brackets are for display only: folder GAMES appears as "[GAMES]", so the item text of a
    // folder is not its name.
    FileList->addItem(entry.Kind == TDiskFileInfo::TKind::Folder ? QStringLiteral("[") + name + "]" : name);
  }
}

// Built afresh from the program state on each call, so the check and the erase both see the
// current folders. The source folder arrives as a DOS path and is filled in only if it translates
// to a Linux path.
TEraseDiskGuard TDiskFillNotEmptyForm::Guard() const {
  TEraseDiskGuard guard;
  guard.ProgramFolder = app::ProgramState().SystemFolder;
  guard.DataFolder = app::ProgramState().CatalogFolder;
  if (auto linux = platform::DosToLinuxPath(sourceFolder_)) guard.SourceFolder = *linux;
  return guard;
}

// Runs its tests in order and returns the text for the first one that fails; an empty string means
// that none objected. It changes nothing on the disk, so it can be called at any time after
// SetDrive().
QString TDiskFillNotEmptyForm::EraseRefusal() const {
  const QString drive = QString(QChar(letter_));
  // Resolving symbolic links first matters: a drive folder that is a link to "/" is then
  // recognized as the system root, and the comparisons below work on real locations.
  const QString root = Canonical(QString::fromStdString(platform::DriveFolder(letter_)));
  // An empty root means that the drive has no folder or that the folder does not exist; this is
  // refused just like the system root.
  if (root.isEmpty() || root == QStringLiteral("/")) return QString::fromUtf8(kRefusedRoot).arg(drive);
  if (DiskFileOps().VolumeFacts(letter_).Type != platform::TDriveType::Removable)
    return QString::fromUtf8(kRefusedFixed).arg(drive);
  const TEraseDiskGuard guard = Guard();
  // Two entries share one description because the folder of the running executable and the
  // configured system folder can differ. Either one lying on the drive is enough to refuse.
  const std::pair<std::string, const char*> kept[] = {
      {QCoreApplication::applicationDirPath().toStdString(), "The Program Folder"},
      {guard.ProgramFolder, "The Program Folder"},
      {guard.DataFolder, "The Data Folder"},
      {guard.SourceFolder, "The Source Folder"},
  };
  // With the drive at "/media/disk" and the source files in "/media/disk/in", Holds() is true and
  // the erase is refused, since it would delete the files waiting to be copied. Folders that are
  // unset or do not exist canonicalize to empty and are passed over.
  for (const auto& [path, what] : kept)
    if (Holds(root, Canonical(QString::fromStdString(path))))
      return QString::fromUtf8(kRefusedHolds).arg(drive, QString::fromUtf8(what));
  // The file layer's own rules have the last word.
  if (!DiskFileOps().CheckEraseDisk(letter_, guard).Ok()) return QString::fromUtf8(kRefusedFixed).arg(drive);
  return {};
}

// Refusal comes first, so the user is never asked to confirm an erase that would not be allowed.
// Only after a Yes to the question is anything deleted.
void TDiskFillNotEmptyForm::BitBtn1Click() {
  const QString refusal = EraseRefusal();
  if (!refusal.isEmpty()) {
    ui::ShowError(refusal);
    return;
  }
  const std::string label = TrimAtNul(DiskFileOps().VolumeFacts(letter_).Label);
  const int64_t entries = CountRootEntries(letter_);
  ui::WarningSound();
  if (!ui::AskYesNo(QString::fromUtf8(kEraseConfirm)
                        .arg(QChar(letter_))
                        .arg(QString::fromStdString(label))
                        .arg(QString::fromStdString(ui::FormatFileCount(entries))),
                    ui::TMsgType::Warning))
    return;
  // Declared outside the block so that the result survives it, while the message and the busy
  // cursor are gone before a result is reported.
  bool erased = false;
  {
    app::Msg().show_msg(QString::fromUtf8(kErasingTarget));
    ui::TBusyCursor busy;
    // The guard is passed to the erase as well as to the earlier check, so the file layer also
    // knows the kept folders at the moment of deleting.
    erased = DiskFileOps().EraseDisk(letter_, Guard()).Ok();
    app::Msg().remove_msg();
  }
  // Refreshed on success and on failure alike. After a partial erase the list shows what is left,
  // which is what the error message asks the user to look at.
  ShowFiles(QString(QChar(letter_)) + QStringLiteral(":\\"));
  if (erased) {
    SetModalResult(ui::mrOk);
    return;
  }
  // The window stays open after errors, so the user can still try again, go on with the remaining
  // files or return to the prompt.
  ui::ShowError(QString::fromUtf8(kEraseErrors));
}

// ------------------------------------------------------------------ copy

TDiskFillCopyForm::TDiskFillCopyForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("DiskFillCopyForm"));
  SetStorePlacement(false);
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;
  TargetDrivePanel = Value(this, "TargetDrivePanel");
  SerialPanel = Value(this, "SerialPanel");
  LabelPanel = Value(this, "LabelPanel");
  CapacityPanel = Value(this, "CapacityPanel");
  FreePanel = Value(this, "FreePanel");
  ClusterPanel = Value(this, "ClusterPanel");
  TaggedFilesPanel = Value(this, "TaggedFilesPanel");
  TaggedBytesPanel = Value(this, "TaggedBytesPanel");
  const std::pair<const char*, QLabel*> rows[] = {
      {"Target Drive:", TargetDrivePanel}, {"Serial Number:", SerialPanel}, {"Volume Label:", LabelPanel},
      {"Capacity:", CapacityPanel},        {"Free Space:", FreePanel},      {"Cluster Size:", ClusterPanel},
  };
  int row = 0;
  for (const auto& [text, panel] : rows) {
    grid->addWidget(new QLabel(QString::fromUtf8(text)), row, 0);
    grid->addWidget(panel, row, 1);
    // The drive, serial number and label are read as text and stay left-aligned; the remaining
    // panels hold quantities and line up on the right.
    if (panel != TargetDrivePanel && panel != SerialPanel && panel != LabelPanel)
      panel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ++row;
  }
  layout->addLayout(grid);
  CancelBtn = Button(this, "CancelBtn", "&Cancel Copy Operation For This Disk");
  layout->addWidget(CancelBtn);
  auto* totals = new QGridLayout;
  totals->addWidget(new QLabel(QStringLiteral("Tagged Files:")), 0, 0);
  totals->addWidget(TaggedFilesPanel, 0, 1);
  totals->addWidget(new QLabel(QStringLiteral("Bytes:")), 1, 0);
  totals->addWidget(TaggedBytesPanel, 1, 1);
  TaggedFilesPanel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  TaggedBytesPanel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  layout->addLayout(totals);
  FileOperation = new QLabel(this);
  FileOperation->setObjectName(QStringLiteral("FileOperation"));
  FileOperation->setMinimumWidth(360);
  FileSize = new QLabel(this);
  FileSize->setObjectName(QStringLiteral("FileSize"));
  layout->addWidget(FileOperation);
  layout->addWidget(FileSize);
  GaugePanel = new QFrame(this);
  GaugePanel->setObjectName(QStringLiteral("GaugePanel"));
  GaugePanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  GaugePanel->setFixedHeight(22);
  auto* gaugeLayout = new QHBoxLayout(GaugePanel);
  gaugeLayout->setContentsMargins(1, 1, 1, 1);
  Gauge = new ui::TCoolGauge(GaugePanel);
  Gauge->setObjectName(QStringLiteral("Gauge"));
  Gauge->SetText(QStringLiteral("%d%%"));
  gaugeLayout->addWidget(Gauge);
  layout->addWidget(GaugePanel);
  GaugePanel->hide();
  SetCancelButton(CancelBtn);
  connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
  // Supplies the window title, which is not set elsewhere in the constructor, and makes copying
  // the starting wording.
  SetMove(false);
}

// Changes only the wording of the window. Whether files are copied or moved is not recorded here.
void TDiskFillCopyForm::SetMove(bool move) {
  setWindowTitle(move ? QStringLiteral("Move Files") : QStringLiteral("Copy Files"));
  CancelBtn->setText(move ? QStringLiteral("&Cancel Move Operation") : QStringLiteral("&Cancel Copy Operation For This Disk"));
}

// Ties the reset to the show event because this window is shown without blocking; a plain show()
// is enough to prepare it for the next disk.
void TDiskFillCopyForm::showEvent(QShowEvent* event) {
  ui::TForm::showEvent(event);
  FormShow();
}

void TDiskFillCopyForm::FormShow() {
  // The drawn number is used directly as an array index, so its bound has to change together with
  // the size of kGaugeColourPairs.
  const app::TGaugeColourPair& pair = app::kGaugeColourPairs[static_cast<size_t>(app::Random(14))];
  const bool swap = app::Random(2) == 1;
  Gauge->StoreForeColor1(swap ? pair.Second : pair.First);
  Gauge->StoreForeColor2(swap ? pair.First : pair.Second);
  // Progress is therefore counted in percent, from 0 to 100, and not in bytes or files.
  Gauge->StoreMaxValue(100);
  Gauge->StoreProgress(0);
  // A cancel left over from the previous disk would otherwise stop the next one at once.
  CancelFlag = false;
  // Each disk may be stopped on its own.
  CancelBtn->setEnabled(true);
}

// Only records the request; nothing is interrupted here. The copying code has to read CancelFlag,
// and must let events be processed, or the click never arrives. The button stays disabled until
// FormShow() runs again.
void TDiskFillCopyForm::CancelBtnClick() {
  CancelBtn->setEnabled(false);
  CancelFlag = true;
}

// -------------------------------------------------------- recommendation

TDiskFillRecommendForm::TDiskFillRecommendForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("DiskFillRecommendForm"));
  setWindowTitle(QStringLiteral("Disk Recommendation"));
  SetStorePlacement(false);
  auto* layout = new QVBoxLayout(this);
  // Adds a centred, wrapping line and returns it, so that lines whose text changes can be kept in
  // a member while fixed ones are simply dropped into the layout.
  auto centred = [this, layout](const QString& text) {
    auto* label = new QLabel(text, this);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
    return label;
  };
  centred(QStringLiteral("A Disk In Your Catalog That Was Cataloged Under The Volume Label"));
  VolumeLabel = centred({});
  VolumeLabel->setObjectName(QStringLiteral("VolumeLabel"));
  QFont bold = VolumeLabel->font();
  bold.setBold(true);
  bold.setPointSize(bold.pointSize() + 2);
  VolumeLabel->setFont(bold);
  FreeSpace = centred({});
  FreeSpace->setObjectName(QStringLiteral("FreeSpace"));
  centred(QStringLiteral("Has Sufficient Free Space To Hold One Or More Of The Remaining Tagged Files."));
  // The row reads as one sentence with the controls inside it: the labels, then the drive combo,
  // "And", and the Proceed button. The order of the addWidget() calls is the order of the words.
  auto* proceed = new QHBoxLayout;
  proceed->addWidget(new QLabel(QStringLiteral("To Immediately Fill This Disk, Insert It Into")));
  proceed->addWidget(new QLabel(QStringLiteral("Drive")));
  TargetDrive = new ui::TDriveCombo(this);
  TargetDrive->setObjectName(QStringLiteral("TargetDrive"));
  proceed->addWidget(TargetDrive);
  proceed->addWidget(new QLabel(QStringLiteral("And")));
  ProceedBtn = Button(this, "BitBtn1", "&Proceed With This Disk");
  proceed->addWidget(ProceedBtn);
  layout->addLayout(proceed);
  centred(QStringLiteral("Or"));
  auto* close = new QHBoxLayout;
  close->addWidget(new QLabel(QStringLiteral("To Close This Dialog Box With No Action Taken, Click")));
  CloseBtn = Button(this, "CloseBtn", "Close");
  close->addWidget(CloseBtn);
  close->addStretch();
  layout->addLayout(close);
  centred(QStringLiteral("Or"));
  auto* squelch = new QHBoxLayout;
  squelch->addWidget(new QLabel(QStringLiteral("To Squelch This Disk And Recommend Another (If Possible), Click")));
  // A doubled ampersand shows as a single "&"; one alone would mark a shortcut key instead.
  SquelchBtn = Button(this, "SquelchBtn", "Squelch && Retry");
  squelch->addWidget(SquelchBtn);
  squelch->addStretch();
  layout->addLayout(squelch);
  SetDefaultButton(ProceedBtn);
  SetButtonResult(CloseBtn, ui::mrCancel);
  SetCancelButton(CloseBtn);
  // mrRetry is the answer on which the prompt squelches this label and looks for another disk.
  // ProceedBtn gets no result of its own, since the label has to be checked first.
  SetButtonResult(SquelchBtn, ui::mrRetry);
  connect(ProceedBtn, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
}

// The label is kept separately from the displayed text because BitBtn1Click() compares against it
// later. A drive of 0 leaves the combo's selection as it is.
void TDiskFillRecommendForm::SetRecommendation(const std::string& label, int64_t freeBytes, char drive) {
  RecommendedLabel = label;
  VolumeLabel->setText(QString::fromStdString(label));
  FreeSpace->setText(QStringLiteral("( ") + Bytes(freeBytes) + QStringLiteral(" Bytes Free )"));
  if (drive != 0) TargetDrive->SetDrive(drive);
}

// Both failures return without a modal result, so the window stays open and the user can insert
// another disk or change the drive and press Proceed again.
void TDiskFillRecommendForm::BitBtn1Click() {
  const char drive = TargetDrive->Drive();
  // With no drive selected there is nothing to query, and default facts go through the same
  // checks.
  const TVolumeFacts facts = drive == 0 ? TVolumeFacts{} : DiskFileOps().VolumeFacts(drive);
  if (facts.Type == platform::TDriveType::NoRootDir) {
    ui::ShowError(QString::fromUtf8(kErrorVerifyingLabel));
    return;
  }
  // The label is cut at the first NUL, so leftover bytes behind it affect neither the comparison
  // nor the message.
  const std::string label = TrimAtNul(facts.Label);
  if (!SameVolumeLabel(label, RecommendedLabel)) {
    ui::ShowError(QString::fromUtf8(kLabelNotRecommended).arg(QString::fromStdString(label)));
    return;
  }
  SetModalResult(ui::mrOk);
}

// ---------------------------------------------------------- invert dups

TDiskFillInvertDuplicateForm::TDiskFillInvertDuplicateForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("DiskFillInvertDuplicateForm"));
  setWindowTitle(QStringLiteral("Invert Tags Of Duplicate Files Found In Catalog"));
  SetStorePlacement(false);
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel(QStringLiteral(
      "Files In The List Are Matched With The Catalog By Their Names.\nThe File's Date And Size Can Also Be Taken "
      "Into Account.\nTurn On The Options You Want Used\nIn The Selection Criteria."));
  QFont bold = text->font();
  bold.setBold(true);
  text->setFont(bold);
  layout->addWidget(text);
  UseDate = Box(this, "UseDate", "Include File Date In The Selection Criteria", false);
  UseSize = Box(this, "UseSize", "Include File Size In The Selection Criteria", true);
  CheckArcs = Box(this, "CheckArcs", "Check Cataloged Files Inside Of Archives", true);
  layout->addWidget(UseDate);
  layout->addWidget(UseSize);
  layout->addWidget(CheckArcs);
  auto* buttons = new QHBoxLayout;
  ProceedBtn = Button(this, "ProceedBtn", "&Proceed");
  CancelBtn = Button(this, "CancelBtn", "Cancel");
  buttons->addStretch();
  buttons->addWidget(ProceedBtn);
  buttons->addWidget(CancelBtn);
  layout->addLayout(buttons);
  SetDefaultButton(ProceedBtn);
  SetButtonResult(ProceedBtn, ui::mrOk);
  SetButtonResult(CancelBtn, ui::mrCancel);
  SetCancelButton(CancelBtn);
  // Only the date and size choices are remembered; CheckArcs starts ticked in each new window.
  RememberProperty(UseDate, "checked");
  RememberProperty(UseSize, "checked");
  RestoreState();
}

// --------------------------------------------------------- comment view

TDiskFillShowCmtForm::TDiskFillShowCmtForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("DiskFillShowCmtForm"));
  setWindowTitle(QStringLiteral("File Comment"));
  resize(560, 420);
  auto* layout = new QVBoxLayout(this);
  FileNamePanel = new QLabel(this);
  FileNamePanel->setObjectName(QStringLiteral("FileNamePanel"));
  FileNamePanel->setAlignment(Qt::AlignCenter);
  FileNamePanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  layout->addWidget(FileNamePanel);
  auto* split = new QSplitter(Qt::Vertical, this);
  // The memo is passed as a reference to a pointer, so the lambda can fill in the form's member
  // itself. Panes appear from top to bottom in the order of the calls.
  auto pane = [split](const QString& heading, QPlainTextEdit*& memo, const char* name) {
    auto* box = new QWidget(split);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(new QLabel(heading, box));
    memo = new QPlainTextEdit(box);
    memo->setObjectName(QString::fromLatin1(name));
    memo->setReadOnly(true);
    // Long lines scroll instead of wrapping. Together with the fixed-width font this preserves
    // text that is laid out in columns.
    memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont fixed(QStringLiteral("monospace"));
    // The hint lets Qt choose another fixed-width font where no family named "monospace" is
    // installed.
    fixed.setStyleHint(QFont::TypeWriter);
    memo->setFont(fixed);
    v->addWidget(memo);
  };
  pane(QStringLiteral("Main Archive Comment"), ArchiveComment, "ArchiveComment");
  pane(QStringLiteral("\"FILE_ID.DIZ\" Comment"), DizComment, "DizComment");
  layout->addWidget(split, 1);
  CloseBtn = Button(this, "CloseBtn", "Close");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(CloseBtn);
  layout->addLayout(buttons);
  SetButtonResult(CloseBtn, ui::mrCancel);
  SetCancelButton(CloseBtn);
  RestoreState();
}

}  // namespace tools
