/*
 * Runs the import of a text listing as one volume of the current catalog, from a window whose
 * profile fields come from TImportProfileForm. One click handler carries the work: it checks
 * catalog options, profile and input file, asks for a volume label, then reads the lines into a
 * temporary import table and commits them to the catalog. The progress window owns the run state
 * that the import fills and the counters show, so it is built before the import. The work stays in
 * this call, and pending user input is handled through ProcessMessages along the way. StopFlag
 * joins the steps: once it is set, the later ones are skipped and the catalog is not updated.
 */
#include "cataloging/import_files_form.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <cmath>
#include <exception>
#include <memory>

#include "app/catalog_store.h"
#include "app/get_string_form.h"
#include "app/program_state.h"
#include "app/window_factory.h"
#include "cataloging/import_catalog_update.h"
#include "cataloging/import_text_file.h"
#include "cataloging/tf_import_progress_form.h"
#include "ui/application.h"
#include "ui/cool_gauge.h"
#include "ui/message_box.h"
#include "ui/meter.h"
#include "ui/notebook.h"

namespace cataloging {
namespace {

// The flags are stored as text, so the comparison ignores case: "True" and "TRUE" both count,
// while a blank or other text reads as false.
bool IsTrue(const query::TIsamTable& table, const char* field) {
  return QString::fromStdString(table.FieldByName(field).AsString()).toUpper() == QLatin1String("TRUE");
}

// Rounds to the nearest whole percent, so 50 of 200 gives 25 and 1 of 200 gives 1. The limit must
// not be zero, and a length above it gives more than 100.
int Percent(size_t length, int of) { return static_cast<int>(std::lround(100.0 * static_cast<double>(length) / of)); }

// Copies the run state into the progress window. The closing ProcessMessages lets the window
// repaint and its buttons respond during a long import, so handlers may run before this returns.
void RefreshImportCounters(TTFImportProgressForm& form) {
  const TCatalogRunState& state = form.Run.State;
  form.ShowCounters(ProgressCounterTexts(state));
  form.FoldersScannedPanel->setText(QStringLiteral("N/A"));
  form.BytesInFoldersPanel->setText(QStringLiteral("N/A"));
  form.LongestFileNameMeter->SetValue(Percent(state.LongestFileNameLength, kScanFileNameLimit));
  form.LongestFolderNameMeter->SetValue(Percent(state.LongestFolderNameLength, kScanFolderNameLimit));
  form.LongestArchiveNameMeter->SetValue(Percent(state.LongestArchiveIDLength, kScanArchiveIDLimit));
  ui::ProcessMessages();
}

}  // namespace

TImportFilesForm::TImportFilesForm(QWidget* parent)
    : TImportProfileForm(kEntryProfileItems, QStringLiteral("&Import Text"), parent) {
  setObjectName(QStringLiteral("ImportFilesForm"));
  setWindowTitle(QStringLiteral("Text File Import"));
  SetHelpContext(28);
  // The base class creates this button but leaves its click unconnected, because the import
  // differs between the windows.
  connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });

  Notebook = new ui::TNotebook(this);
  QWidget* general = Notebook->AddPage(QStringLiteral("General"));
  auto* generalLayout = new QVBoxLayout(general);
  generalLayout->addWidget(GeneralFields());
  KeepInMemory = new QCheckBox(QStringLiteral("Keep Temporary Database(s) In Memory"), general);
  KeepInMemory->setChecked(false);
  generalLayout->addWidget(KeepInMemory);
  generalLayout->addStretch();
  QWidget* columns = Notebook->AddPage(QStringLiteral("Column Specs"));
  auto* columnsLayout = new QVBoxLayout(columns);
  columnsLayout->addLayout(ColumnTable());
  columnsLayout->addStretch();

  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {BitBtn1, BitBtn3, CloseBtn, HelpBtn}) buttons->addWidget(b);
  buttons->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(ProfilesPanel());
  layout->addWidget(Notebook, 1);
  layout->addLayout(buttons);
}

// Covers a form destroyed without DoClose; CloseProfiles swallows errors, so none escapes the
// destructor.
TImportFilesForm::~TImportFilesForm() { CloseProfiles(); }

// The profiles are opened before the base handles the first show. Later show events find shown_
// set and do not open the table again.
void TImportFilesForm::showEvent(QShowEvent* event) {
  if (!shown_) FormShow();
  TImportProfileForm::showEvent(event);
}

void TImportFilesForm::DoClose() { FormClose(); }

void TImportFilesForm::FormShow() {
  shown_ = true;
  OpenProfiles(PrepareEntryProfiles, FillEntryProfileDefaults);
}

void TImportFilesForm::FormClose() { CloseProfiles(); }

// Looks up the record keyed by the current catalog name and copies it into Options. A missing
// record, or a failure before the lookup succeeds, shows an error and returns false, which ends
// the import.
bool TImportFilesForm::ReadCatalogOptions() {
  const app::TProgramState& state = app::ProgramState();
  query::TIsamTable table;
  bool found = false;
  try {
    table.SetDatabaseName(state.SystemFolder);
    table.SetTableName("CatalogConfigs");
    table.Open();
    table.BeginKeyEntry();
    table.FieldByName("CatalogName").SetAsString(state.CurrentCatalogName);
    found = table.SeekKey();
    if (found) {
      Options.SelectiveCatAutoTag = IsTrue(table, "SelectiveCatAutoTag");
      Options.TfiSelectiveCataloging = IsTrue(table, "TfiSelectiveCataloging");
      Options.WarnIfExists = IsTrue(table, "WarnIfExists");
      Options.KeepActivityLog = IsTrue(table, "KeepActivityLog");
      Options.AutoEditDiskComments = IsTrue(table, "AutoEditDiskComments");
      Options.AutoEditFileComments = IsTrue(table, "AutoEditFileComments");
      Options.CommentOverrideFromDisk = IsTrue(table, "CommentOverrideFromDisk");
      Options.FileNameFieldLength = table.FieldByName("FileNameFieldLength").AsInteger();
      Options.FolderNameFieldLength = table.FieldByName("FolderNameFieldLength").AsInteger();
      Options.ArchiveIDFieldLength = table.FieldByName("ArchiveIDFieldLength").AsInteger();
    }
  } catch (const std::exception&) {
    // Read failures leave the options as they were read so far.
  }
  // Closing has its own try block so that a failing close cannot discard a record already found.
  try {
    table.Close();
  } catch (const std::exception&) {
  }
  if (!found) ui::ShowError(QStringLiteral("Error Reading Catalog Configuration Record - Procedure Aborted"));
  return found;
}

// Repeats the prompt until a label is accepted, which returns true, or the dialog is cancelled,
// which returns false and leaves VolumeLabel as it was.
bool TImportFilesForm::AskVolumeLabel() {
  const app::TProgramState& state = app::ProgramState();
  for (;;) {
    app::TGetStringForm ask(this);
    ask.SetPrompt(QStringLiteral("Enter The Volume Label Under Which To Catalog This Text"));
    ask.SetMaxLength(11);
    if (ask.ShowModal() != ui::mrOk) return false;
    const std::string typed = ask.ResultText().toStdString();
    const std::string trimmed = TrimBlanks(typed);
    if (trimmed.empty()) {
      ui::MessageDlg(QStringLiteral("The Volume Label Cannot Be Blank"), ui::TMsgType::Error, ui::mbOK);
      continue;
    }
    if (Options.WarnIfExists) {
      bool exists = false;
      query::TIsamTable summary;
      try {
        summary.SetDatabaseName(state.CatalogFolder);
        summary.SetTableName(app::SummaryTableName(state.CurrentCatalogName));
        summary.Open();
        summary.BeginKeyEntry();
        summary.FieldByName("CatalogVolumeLabel").SetAsString(trimmed);
        exists = summary.SeekKey();
        summary.Close();
      } catch (const std::exception&) {
        // A summary table that cannot be read counts as holding no such volume, so the lookup
        // cannot block the import.
        exists = false;
      }
      // Answering No goes back to the prompt for another label; it does not cancel the import.
      if (exists && !ui::AskYesNo(QStringLiteral("A Disk With This Name (\"%1\") Already Exists In The Catalog.  Continue?")
                                      .arg(QString::fromStdString(trimmed))))
        continue;
    }
    VolumeLabel = typed;
    return true;
  }
}

void TImportFilesForm::BitBtn3Click() {
  // Starts from the defaults so that no option from an earlier import in the same window survives
  // a partial read.
  Options = TImportCatalogOptions{};
  if (!ReadCatalogOptions()) return;
  const std::string path = ImportPath();
  if (path.empty()) {
    ui::ShowError(QStringLiteral("You Must Specify A File From Which To Import File Entries"));
    return;
  }
  TEntryImportSettings settings;
  settings.Columns = Columns();
  const std::string refusal = EntryColumnsRefusal(settings.Columns);
  if (!refusal.empty()) {
    ui::ShowError(QString::fromStdString(refusal));
    return;
  }
  // This direct read depends on ImportPath() and Columns() above: they move unsaved edits into the
  // record, and the empty path returned for a closed table has already ended the click.
  settings.SkipLines = ProfileTable.FieldByName("SkipLines").AsInteger();
  TImportTextFile file;
  // The file is opened before the label is asked for, so a bad path is refused before the user
  // types anything more.
  if (!file.Open(path)) {
    ui::ShowError(QString::fromUtf8(kErrorOpeningInput));
    return;
  }
  if (!AskVolumeLabel()) return;

  // The progress window holds the import's state; it shows once New exists.
  std::unique_ptr<TTFImportProgressForm> progress(new TTFImportProgressForm(this));
  TCatalogRunState& state = progress->Run.State;
  state.TempTableInMemory = KeepInMemory->isChecked();
  state.SelectiveCataloging = Options.TfiSelectiveCataloging;
  state.SelectiveCatAutoTag = Options.SelectiveCatAutoTag;
  state.CommentOverrideFromDisk = Options.CommentOverrideFromDisk;
  state.AutoEditDiskComments = Options.AutoEditDiskComments;
  state.AutoEditFileComments = Options.AutoEditFileComments;
  state.KeepActivityLog = Options.KeepActivityLog;
  state.CatalogLabel = VolumeLabel;
  state.DisplayVolumeLabel = VolumeLabel;
  TTextFileImport import(state);
  import.Settings = settings;
  import.AfterRowWritten = AfterRowWritten;
  if (!import.CreateImportTable()) return;

  TTFImportProgressForm& window = *progress;
  window.Show();
  window.VolumeIDPanel->setText(QString::fromStdString(VolumeLabel));
  // A text listing has no disk behind it to supply these values.
  for (QLabel* panel : {window.SerialNoPanel, window.DiskSizePanel, window.DiskFreePanel, window.DiskClusterSizePanel}) {
    panel->setText(QStringLiteral("N/A"));
    panel->setAlignment(Qt::AlignCenter);
  }
  // The lambda keeps its own copy of the metrics, so text is measured in the WidthLabel font
  // without going back to the label.
  const QFontMetrics metrics(window.WidthLabel->font());
  import.MeasureWidth = [metrics](const std::string& text) {
    return metrics.horizontalAdvance(QString::fromStdString(text));
  };
  import.RefreshCounters = [&window] { RefreshImportCounters(window); };
  RefreshImportCounters(window);
  if (OnProgressShown) OnProgressShown(window);

  import.ReadLines(file, [&window] { return window.CloseRequested; });

  // A false result from the selection step is treated like a stop during reading. The step is
  // skipped when no entries are pending.
  if (!import.StopFlag && state.PendingEntries > 0 && Options.TfiSelectiveCataloging &&
      !RunImportSelectiveCataloging(window, import))
    import.StopFlag = true;
  // Taken here to tell two kinds of stop apart. After a stop up to this point the window goes away
  // at once; a stop in the checks below leaves it open until the user closes it.
  const bool stoppedEarly = import.StopFlag;
  if (!import.StopFlag) {
    // The selection may have changed what is pending, so the count is tested again and the longest
    // names are worked out anew before the field sizes are checked.
    if (state.PendingEntries > 0 && Options.TfiSelectiveCataloging) {
      if (!RedetermineImportLongestNames(window, import)) import.StopFlag = true;
      RefreshImportCounters(window);
    }
    if (!import.StopFlag && !CheckImportFieldSizes(window, Options)) import.StopFlag = true;
  }
  if (!import.StopFlag) {
    // From here on the commit either completes or rolls back, so the user can no longer ask for an
    // abort.
    window.AbortBtn->setEnabled(false);
    try {
      CommitImportedVolume(window, import, VolumeLabel, Options, SummaryExisted, BeforeCatalogCommit);
    } catch (const std::exception& e) {
      // Rolled back: the volume is as it was.
      window.hide();
      progress.reset();
      import.DropImportTable();
      ui::ShowError(QString::fromUtf8(e.what()));
      return;
    }
    window.MainOperationLabel->clear();
    window.MainOperationPanel->setAlignment(Qt::AlignCenter);
    window.MainOperationPanel->setText(QStringLiteral("Catalog Update Completed"));
    window.ProgressBar->hide();
  }
  if (!stoppedEarly) {
    window.AbortBtn->hide();
    window.CloseBtn->show();
    window.CloseBtn->setEnabled(true);
    window.CloseBtn->setFocus();
    if (BeforeCloseWait) BeforeCloseWait(window);
    // Polls ten times a second and handles messages each time, as the click that sets
    // CloseRequested could not arrive otherwise.
    while (!window.CloseRequested) {
      QThread::msleep(100);
      ui::ProcessMessages();
    }
  }
  window.hide();
  progress.reset();
  import.DropImportTable();
  // Shown last, after the progress window is gone. Stopped imports reach it too, but a failed
  // commit has already returned.
  if (file.MalformedLines > 0)
    ui::ShowWarning(QString::fromStdString(MalformedLinesMessage(file.MalformedLines)));
}

// Makes the window available by its class name. The form is created with the given owner as its Qt
// parent.
void RegisterImportFilesForm() {
  app::CatalogingWindows().Register(QStringLiteral("TImportFilesForm"),
                                    [](QWidget* owner) { return new TImportFilesForm(owner); });
}

}  // namespace cataloging
