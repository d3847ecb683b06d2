/*
 * Compares the files of two catalogs and sorts them into three result tables: only in the first,
 * in both, only in the second. ReadStatistics fills a side and leaves its summary table named,
 * which marks the side as selected. BitBtn1Click then creates the result tables and runs the
 * merge, which feeds AddRow row by row and yields the totals on display. The view buttons open
 * report windows on those tables, so the windows must be closed before the tables are rebuilt or
 * deleted. The table names are chosen once per form and reused until FormClose removes the tables.
 */
#include "tools/compare_catalogs_form.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

#include "app/program_state.h"
#include "app/progress_form.h"
#include "app/report_commands.h"
#include "app/select_catalog_form.h"
#include "app/window_factory.h"
#include "reports/file_report_screen_form.h"
#include "reports/file_report_selection.h"
#include "ui/cool_gauge.h"
#include "ui/display_format.h"
#include "ui/message_box.h"

namespace tools {
namespace {

constexpr const char* kStatisticsError = "Error Determining Disk/File/Byte Statistics For The Selected Catalog";
constexpr const char* kSelectFirst1 = "Please Select A Catalog For Catalog #1 First";
constexpr const char* kSelectFirst2 = "Please Select A Catalog For Catalog #2 First";
constexpr const char* kSameCatalog = "Please Select Two Different Catalolgs";
constexpr std::string_view kDiskCountMask = "#,###,##0";
constexpr std::string_view kSideBytesMask = "###,###,###,##0";

// Indexed by TComparisonKind, so the order must match the enum. With the number 42 the tables are
// CCUnique1_42, CCCommon_42 and CCUnique2_42.
constexpr std::array<const char*, kComparisonKinds> kResultPrefixes = {"CCUnique1_", "CCCommon_", "CCUnique2_"};

QString Q(const std::string& text) { return QString::fromStdString(text); }

QLineEdit* ReadOnlyField(QWidget* parent, const char* name, Qt::Alignment alignment) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(QLatin1String(name));
  field->setReadOnly(true);
  field->setFocusPolicy(Qt::NoFocus);
  field->setAlignment(alignment);
  return field;
}

// A query's rows as one side of the merge.
class TQueryInput : public TComparisonInput {
 public:
  // The query must already be open: the fields are looked up here and the cursor is put on the
  // first row. Only references are kept, so the query has to outlive this object.
  explicit TQueryInput(query::TIsamQuery& query)
      : query_(query),
        fileName_(query.FieldByName("FileName")),
        archiveId_(query.FieldByName("ArchiveID")),
        fileSize_(query.FieldByName("FileSize")),
        tag_(query.FieldByName("Tag")) {
    query_.First();
  }
  bool AtEnd() override { return query_.Eof(); }
  void Next() override { query_.Next(); }
  TComparisonRow Current() override {
    // The size field is text in the query and is turned into a number here, so the merge can
    // compare and add it.
    return {tag_.AsInteger(), fileName_.AsString(), archiveId_.AsString(), ComparisonSizeValue(fileSize_.AsString())};
  }

 private:
  query::TIsamQuery& query_;
  data::TField& fileName_;
  data::TField& archiveId_;
  data::TField& fileSize_;
  data::TField& tag_;
};

}  // namespace

TCompareCatalogsForm::TCompareCatalogsForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("CompareCatalogsForm"));
  setWindowTitle(QStringLiteral("Compare Catalogs"));
  resize(620, 400);

  // Fills the member pointers through the reference parameters; the widgets belong to the box, and
  // the box to the form.
  auto sideBox = [this](const char* caption, QLineEdit*& name, QToolButton*& button, const char* nameId,
                        const char* buttonId) {
    auto* box = new QGroupBox(QString::fromUtf8(caption), this);
    auto* row = new QHBoxLayout(box);
    name = ReadOnlyField(box, nameId, Qt::AlignLeft | Qt::AlignVCenter);
    button = new QToolButton(box);
    button->setObjectName(QLatin1String(buttonId));
    button->setText(QStringLiteral("..."));
    button->setToolTip(QStringLiteral("Select Catalog From List"));
    row->addWidget(name, 1);
    row->addWidget(button);
    return box;
  };
  QGroupBox* side1 = sideBox("Catalog #1", Catalog1, SelCat1Btn, "Catalog1", "SelCat1Btn");
  QGroupBox* side2 = sideBox("Catalog #2", Catalog2, SelCat2Btn, "Catalog2", "SelCat2Btn");

  const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
  auto statisticsBox = [&](QLineEdit*& disks, QLineEdit*& files, QLineEdit*& bytes, int side) {
    auto* box = new QGroupBox(QStringLiteral("Catalog Statistics"), this);
    auto* grid = new QGridLayout(box);
    const std::string n = std::to_string(side);
    // The joined name is a temporary that lives until the call returns, which is long enough
    // because setObjectName stores its own QString.
    disks = ReadOnlyField(box, ("Disks" + n).c_str(), right);
    files = ReadOnlyField(box, ("Files" + n).c_str(), right);
    bytes = ReadOnlyField(box, ("Bytes" + n).c_str(), right);
    int row = 0;
    // The pairs copy the pointers, so the three fields must have been created before this loop.
    for (auto [caption, field] : {std::pair{"Disks", disks}, std::pair{"Files", files}, std::pair{"Bytes", bytes}}) {
      grid->addWidget(new QLabel(QString::fromUtf8(caption), box), row, 0);
      grid->addWidget(field, row++, 1);
    }
    grid->setColumnStretch(1, 1);
    return box;
  };
  QGroupBox* statistics1 = statisticsBox(Disks1, Files1, Bytes1, 1);
  QGroupBox* statistics2 = statisticsBox(Disks2, Files2, Bytes2, 2);

  auto resultBox = [&](const char* caption, QLineEdit*& files, QLineEdit*& bytes, QPushButton*& view,
                       const char* prefix, const char* buttonId) {
    auto* box = new QGroupBox(QString::fromUtf8(caption), this);
    auto* grid = new QGridLayout(box);
    // The object name is prefix plus suffix, so "UC1" gives UC1Files and UC1Bytes.
    files = ReadOnlyField(box, (std::string(prefix) + "Files").c_str(), right);
    bytes = ReadOnlyField(box, (std::string(prefix) + "Bytes").c_str(), right);
    view = new QPushButton(QStringLiteral("View This Report"), box);
    view->setObjectName(QLatin1String(buttonId));
    // In a Qt dialog an auto-default button can be pressed by Enter, which would open a report by
    // accident.
    view->setAutoDefault(false);
    view->setEnabled(false);
    // A hidden button keeps its room, so the panels do not jump.
    QSizePolicy policy = view->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    view->setSizePolicy(policy);
    // Starts hidden as well as disabled; ShowResults turns both around for a result that has
    // files.
    view->hide();
    grid->addWidget(new QLabel(QStringLiteral("Files"), box), 0, 0);
    grid->addWidget(files, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Bytes"), box), 1, 0);
    grid->addWidget(bytes, 1, 1);
    grid->addWidget(view, 2, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    return box;
  };
  QGroupBox* unique1 = resultBox("Unique To Catalog #1", UC1Files, UC1Bytes, UC1Btn, "UC1", "UC1Btn");
  QGroupBox* common = resultBox("Common To Both Catalogs", CBFiles, CBBytes, CBBtn, "CB", "CBBtn");
  QGroupBox* unique2 = resultBox("Unique To Catalog #2", UC2Files, UC2Bytes, UC2Btn, "UC2", "UC2Btn");

  IncludeFilesInArcs = new QCheckBox(QStringLiteral("Include Files Inside Of Archives"), this);
  IncludeFilesInArcs->setObjectName(QStringLiteral("IncludeFilesInArcs"));
  UseFileSize = new QCheckBox(QStringLiteral("Use File Size As An Additional Criteria"), this);
  UseFileSize->setObjectName(QStringLiteral("UseFileSize"));
  BitBtn1 = new QPushButton(QStringLiteral("&Perform Comparison"), this);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  CloseBtn = new QPushButton(QStringLiteral("Close"), this);
  CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
  HelpBtn = new QPushButton(QStringLiteral("Help"), this);
  HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
  for (QPushButton* b : {BitBtn1, CloseBtn, HelpBtn}) b->setAutoDefault(false);
  SetButtonResult(CloseBtn, ui::mrCancel);
  SetCancelButton(CloseBtn);
  SetHelpButton(HelpBtn);

  auto* root = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(side1, 1);
  top->addWidget(side2, 1);
  root->addLayout(top);
  auto* middle = new QHBoxLayout;
  middle->addWidget(statistics1, 1);
  middle->addWidget(statistics2, 1);
  root->addLayout(middle);
  auto* results = new QHBoxLayout;
  results->addWidget(unique1, 1);
  results->addWidget(common, 1);
  results->addWidget(unique2, 1);
  root->addLayout(results);
  root->addStretch(1);
  auto* bottom = new QHBoxLayout;
  auto* boxes = new QVBoxLayout;
  boxes->addWidget(IncludeFilesInArcs);
  boxes->addWidget(UseFileSize);
  bottom->addLayout(boxes);
  bottom->addStretch(1);
  for (QPushButton* b : {BitBtn1, CloseBtn, HelpBtn}) bottom->addWidget(b);
  root->addLayout(bottom);

  // Whatever a button runs into ends in a message, never past the window.
  auto guarded = [](std::function<void()> action) {
    // The action is moved into the closure because the connection outlives this call. Only
    // exceptions derived from std::exception are caught.
    return [action = std::move(action)] {
      try {
        action();
      } catch (const std::exception& e) {
        ui::ShowError(QString::fromUtf8(e.what()));
      }
    };
  };
  connect(SelCat1Btn, &QToolButton::clicked, this, guarded([this] { SelCatBtnClick(1); }));
  connect(SelCat2Btn, &QToolButton::clicked, this, guarded([this] { SelCatBtnClick(2); }));
  connect(BitBtn1, &QPushButton::clicked, this, guarded([this] { BitBtn1Click(); }));
  connect(UC1Btn, &QPushButton::clicked, this, guarded([this] { ViewBtnClick(ckUnique1); }));
  connect(CBBtn, &QPushButton::clicked, this, guarded([this] { ViewBtnClick(ckCommon); }));
  connect(UC2Btn, &QPushButton::clicked, this, guarded([this] { ViewBtnClick(ckUnique2); }));

  const std::string& folder = app::ProgramState().CatalogFolder;
  // A starting value only: ReadStatistics, CreateResultTables and MergeCatalogs set the folder
  // again before they open anything.
  for (query::TIsamTable* table : {&SummaryTable1, &SummaryTable2, &UniqueTable1, &CommonTable, &UniqueTable2})
    table->SetDatabaseName(folder);
  Query1.SetDatabaseName(folder);
  Query2.SetDatabaseName(folder);
  ViewOpen.fill(false);
}

// Covers a form destroyed without being closed; after a normal close the closed_ flag makes this
// call do nothing.
TCompareCatalogsForm::~TCompareCatalogsForm() { FormClose(); }

void TCompareCatalogsForm::showEvent(QShowEvent* event) {
  ui::TForm::showEvent(event);
  // Rearms FormClose, so a form that is closed and shown again has its tables cleaned up a second
  // time.
  closed_ = false;
  FormShow();
}

void TCompareCatalogsForm::DoClose() { FormClose(); }

query::TIsamTable& TCompareCatalogsForm::ResultTable(TComparisonKind kind) {
  switch (kind) {
    case ckUnique1: return UniqueTable1;
    case ckCommon: return CommonTable;
    // Leaves the switch for the final return, so every path returns a table and the compiler can
    // still warn about an enumerator with no case.
    case ckUnique2: break;
  }
  return UniqueTable2;
}

// The summary table's name is the selection mark: ReadStatistics keeps it after success, although
// the table is closed, and empties it after a failure.
bool TCompareCatalogsForm::SideSelected(int side) const {
  return !(side == 1 ? SummaryTable1 : SummaryTable2).TableName().empty();
}

// Offers the program's current catalog as side 1 and leaves side 2 to the user. The read is quiet,
// since a failure here does not answer anything the user asked for.
void TCompareCatalogsForm::FormShow() {
  for (int side = 1; side <= 2; ++side) {
    const size_t s = static_cast<size_t>(side - 1);
    Disks[s] = 0;
    Files[s] = 0;
    Bytes[s] = 0;
  }
  const std::string current = reports::TrimBlanks(app::ProgramState().CurrentCatalogName);
  if (current.empty()) return;
  ui::TBusyCursor busy;
  ReadStatistics(1, current, true);
}

// Adds up the summary table, one row per disk, and shows the totals. Three rows with FilesOnDisk
// 120, null and 30 give 3 disks and 150 files. Returns false after a failure, with the side
// cleared and unselected; quiet only suppresses the message.
bool TCompareCatalogsForm::ReadStatistics(int side, const std::string& catalogName, bool quiet) {
  const size_t s = static_cast<size_t>(side - 1);
  query::TIsamTable& table = SummaryTable(side);
  try {
    // The same table object serves each catalog picked for this side, so it is closed before it is
    // pointed at another.
    table.Close();
    table.SetDatabaseName(app::ProgramState().CatalogFolder);
    table.SetTableName(catalogName + "_SUM");
    table.Open();
    // Summed in locals, so the members change only once the whole table has been read.
    int32_t disks = 0;
    int32_t files = 0;
    int64_t bytes = 0;
    data::TField& filesOnDisk = table.FieldByName("FilesOnDisk");
    data::TField& diskUsed = table.FieldByName("DiskUsed");
    for (table.First(); !table.Eof(); table.Next()) {
      ++disks;
      // A disk without a file count still counts as a disk.
      if (!filesOnDisk.IsNull()) files += filesOnDisk.AsInteger();
      bytes += ComparisonSizeValue(diskUsed.AsString());
      // Keeps the window painting while a long summary is read.
      ui::ProcessMessages();
    }
    // Closed, but the name stays set, because SideSelected and the same-catalog check read it
    // later.
    table.Close();
    Disks[s] = disks;
    Files[s] = files;
    Bytes[s] = bytes;
  } catch (const std::exception&) {
    Disks[s] = 0;
    Files[s] = 0;
    Bytes[s] = 0;
    try {
      table.Close();
    } catch (const std::exception&) {
    }
    // Without this the failed catalog would still pass SideSelected, and a comparison could start
    // on it.
    table.SetTableName("");
    ClearSide(side);
    if (!quiet) ui::ShowError(QString::fromUtf8(kStatisticsError));
    return false;
  }
  // More than display: MergeCatalogs and ViewBtnClick read the catalog name back from this field,
  // so it must hold the bare name.
  NamePanel(side)->setText(Q(catalogName));
  QLineEdit* const fields[2][3] = {{Disks1, Files1, Bytes1}, {Disks2, Files2, Bytes2}};
  fields[s][0]->setText(Q(ui::FormatInteger(kDiskCountMask, Disks[s])));
  fields[s][1]->setText(Q(ui::FormatInteger(kDiskCountMask, Files[s])));
  fields[s][2]->setText(Q(ui::FormatInteger(kSideBytesMask, Bytes[s])));
  return true;
}

void TCompareCatalogsForm::ClearSide(int side) {
  for (QLineEdit* field : side == 1 ? std::array{Catalog1, Disks1, Files1, Bytes1}
                                    : std::array{Catalog2, Disks2, Files2, Bytes2})
    field->clear();
}

// Resets the display only; the result tables and the Results totals are left as they are.
void TCompareCatalogsForm::ClearResults() {
  for (QLineEdit* field : {UC1Files, UC1Bytes, CBFiles, CBBytes, UC2Files, UC2Bytes}) field->clear();
  for (QPushButton* view : {UC1Btn, CBBtn, UC2Btn}) {
    view->setEnabled(false);
    view->hide();
  }
}

void TCompareCatalogsForm::ShowResults() {
  // Both arrays follow the order of TComparisonKind, as Results does, so one index serves all
  // three.
  const std::array<std::array<QLineEdit*, 2>, kComparisonKinds> fields = {
      {{UC1Files, UC1Bytes}, {CBFiles, CBBytes}, {UC2Files, UC2Bytes}}};
  const std::array<QPushButton*, kComparisonKinds> views = {UC1Btn, CBBtn, UC2Btn};
  for (size_t k = 0; k < kComparisonKinds; ++k) {
    fields[k][0]->setText(Q(ui::FormatFileCount(Results[k].Files)));
    fields[k][1]->setText(Q(ui::FormatByteCount(Results[k].Bytes)));
    // An empty result shows its zero totals but offers no report.
    const bool any = Results[k].Files > 0;
    views[k]->setEnabled(any);
    views[k]->setVisible(any);
  }
}

void TCompareCatalogsForm::SelCatBtnClick(int side) {
  // Copied out inside the block, because the picker and its table are gone once the block ends.
  std::string chosen;
  {
    app::TSelectCatalogForm picker(this);
    picker.FullMode = false;
    if (picker.ShowModal() == ui::mrOk) chosen = picker.CfgTable2.FieldByName("CatalogName").AsString();
  }
  CloseReportWindows();
  if (chosen.empty()) return;
  ui::TBusyCursor busy;
  // The old results describe the previous pair of catalogs, so they go once the new one has been
  // read.
  if (ReadStatistics(side, chosen, false)) ClearResults();
}

// Call this before the result tables are rebuilt or deleted, since open reports use them.
// Resetting both the pointer and the flag makes the next view click build a new window.
void TCompareCatalogsForm::CloseReportWindows() {
  for (size_t k = 0; k < kComparisonKinds; ++k) {
    if (ReportWindows[k] != nullptr) ReportWindows[k]->close();
    ReportWindows[k] = nullptr;
    ViewOpen[k] = false;
  }
}

void TCompareCatalogsForm::ChooseResultNames() {
  // Later comparisons keep the first set of names, so CreateResultTables replaces this form's own
  // tables instead of leaving more behind.
  if (!resultNames_[0].empty()) return;
  // Another program comparing in the same folder must never lose its
  // results to ours: a name any of them has is passed over.
  query::TIsamTable probe;
  probe.SetDatabaseName(app::ProgramState().CatalogFolder);
  for (;;) {
    const std::string number = std::to_string(app::Random(2147483647));
    bool free = true;
    // All three names share one number and must all be free. If CCCommon_17 exists, the third name
    // is not tried and a new number is drawn for the whole set.
    for (size_t k = 0; k < kComparisonKinds && free; ++k) {
      resultNames_[k] = kResultPrefixes[k] + number;
      probe.SetTableName(resultNames_[k]);
      free = !probe.TableExists();
    }
    if (free) return;
  }
}

// Makes three empty tables and leaves them open, because AddRow appends to them during the merge;
// BitBtn1Click closes them afterwards.
void TCompareCatalogsForm::CreateResultTables() {
  ChooseResultNames();
  for (TComparisonKind kind : {ckUnique1, ckCommon, ckUnique2}) {
    query::TIsamTable& table = ResultTable(kind);
    table.Close();
    table.SetExclusive(false);
    table.SetDatabaseName(app::ProgramState().CatalogFolder);
    table.SetTableName(resultNames_[kind]);
    // Drops this form's table from an earlier comparison, so old rows cannot mix with new ones.
    if (table.TableExists()) table.DeleteTable();
    table.FieldDefs().Clear();
    // Only the row's tag, an archive flag and the extension are stored; names and sizes stay in
    // the catalog.
    table.FieldDefs().Add("FTag", data::ftInteger, 0, true);
    table.FieldDefs().Add("FromArc", data::ftString, 1, true);
    // Not required, because AddRow leaves it unset for a file without an extension.
    table.FieldDefs().Add("FileExt", data::ftString, 6, false);
    table.IndexDefs().Clear();
    table.CreateTable();
    // Nobody else knows the table while it fills.
    table.SetExclusive(true);
    table.Open();
  }
}

void TCompareCatalogsForm::DeleteResultTables() {
  for (TComparisonKind kind : {ckUnique1, ckCommon, ckUnique2}) {
    query::TIsamTable& table = ResultTable(kind);
    // Each table has its own try, so one that fails does not keep the others from being deleted.
    try {
      table.Close();
      table.SetExclusive(false);
      // The name is still empty if no comparison was ever run, and then there is nothing to
      // delete.
      if (!table.TableName().empty() && table.TableExists()) table.DeleteTable();
    } catch (const std::exception&) {
      // A table that cannot go stays behind; it harms no other run.
    }
  }
}

// Checks the selection, rebuilds the result tables, merges, and releases the tables for the
// reports. Nothing is closed or deleted until all three checks have passed.
void TCompareCatalogsForm::BitBtn1Click() {
  if (!SideSelected(1)) {
    ui::ShowError(QString::fromUtf8(kSelectFirst1));
    return;
  }
  if (!SideSelected(2)) {
    ui::ShowError(QString::fromUtf8(kSelectFirst2));
    return;
  }
  // Both names are a catalog name plus the same suffix, so equal table names mean the same
  // catalog.
  if (SummaryTable1.TableName() == SummaryTable2.TableName()) {
    ui::ShowError(QString::fromUtf8(kSameCatalog));
    return;
  }
  CloseReportWindows();
  CreateResultTables();
  app::TProgressForm& progress = app::ProgressForm();
  progress.ShowForm(QStringLiteral("Performing Comparison"), true);
  bool merged = false;
  {
    // The merge processes window messages, so an enabled form could start a second comparison in
    // the middle of the first. The block ends before the progress form is hidden.
    ui::TDisabledWindow disabled(this);
    merged = MergeCatalogs();
    // False stands for a cancel as well as an error. Rows already written may remain in the
    // tables, but with the view buttons hidden they are not offered, and the next run recreates
    // the tables.
    if (merged)
      ShowResults();
    else
      ClearResults();
    // Runs after either outcome: the report windows are given these tables by name, so this form
    // must not go on holding them exclusively.
    for (TComparisonKind kind : {ckUnique1, ckCommon, ckUnique2}) {
      query::TIsamTable& table = ResultTable(kind);
      try {
        table.Close();
      } catch (const std::exception&) {
      }
      table.SetExclusive(false);
    }
  }
  progress.HideForm();
}

// Runs one query per catalog and walks the two together, passing each sorted-out row to AddRow.
// Returns true only if the merge reached the end; Results is zeroed first, so a cancelled or
// failed run leaves no old totals.
bool TCompareCatalogsForm::MergeCatalogs() {
  Results = {};
  const bool includeArchives = IncludeFilesInArcs->isChecked();
  const bool useFileSize = UseFileSize->isChecked();
  app::TProgressForm& progress = app::ProgressForm();
  auto close = [this] {
    try {
      Query1.Close();
      Query2.Close();
    } catch (const std::exception&) {
    }
  };
  try {
    const std::array<std::pair<query::TIsamQuery*, QLineEdit*>, 2> sides = {
        {{&Query1, Catalog1}, {&Query2, Catalog2}}};
    for (auto [side, name] : sides) {
      side->Close();
      side->SetDatabaseName(app::ProgramState().CatalogFolder);
      side->SetSQLLines(ComparisonQuerySql(name->text().toStdString(), includeArchives, useFileSize));
      // Bound only when archives are left out, matching the query text built with the same flag.
      if (!includeArchives) side->ParamByName(kNoArchiveParam).SetAsString("");
    }
    Query1.Open();
    Query2.Open();
    // Widened before adding, so the sum of two large catalogs cannot overflow an int. The sum is
    // the merge's measure for its progress.
    const int64_t total = static_cast<int64_t>(Query1.RecordCount()) + Query2.RecordCount();
    // Has to follow Open, since the constructor looks up fields and moves to the first row.
    TQueryInput one(Query1);
    TQueryInput two(Query2);
    // Takes the same flag as the queries: a merge works only if its inputs are ordered by the rule
    // it compares with.
    TCatalogComparison comparison(useFileSize);
    const bool done = comparison.Merge(
        one, two, total, [this](TComparisonKind kind, const TComparisonRow& row) { AddRow(kind, row); },
        [&](int percent) {
          progress.ProgressBar->StoreProgress(percent);
          // Must come before the cancel check, or a click on Cancel would still be waiting in the
          // queue.
          ui::ProcessMessages();
          // An optional hook, run at each progress step; as it comes before the cancel check, a
          // cancel it requests takes effect at once.
          if (DuringMerge) DuringMerge();
          return !progress.CancelRequested();
        });
    close();
    if (done) Results = comparison.Totals;
    return done;
  } catch (const std::exception&) {
    // An error ends like a cancel: the queries are closed and the caller clears the results.
    close();
    return false;
  }
}

void TCompareCatalogsForm::AddRow(TComparisonKind kind, const TComparisonRow& row) {
  query::TIsamTable& table = ResultTable(kind);
  table.Append();
  table.FieldByName("FTag").SetAsInteger(row.Tag);
  // A blank archive ID means the file is not inside an archive, so " " gives N and "A1" gives Y.
  table.FieldByName("FromArc").SetAsString(reports::TrimBlanks(row.ArchiveID).empty() ? "N" : "Y");
  const std::string extension = reports::FileExtension(row.FileName);
  if (!extension.empty()) table.FieldByName("FileExt").SetAsString(extension);
  table.Post();
}

// Keeps one report window per kind: a second click brings the open one to the front, otherwise a
// new one is built from the result table.
void TCompareCatalogsForm::ViewBtnClick(TComparisonKind kind) {
  if (ViewOpen[kind] && ReportWindows[kind] != nullptr) {
    ReportWindows[kind]->raise();
    ReportWindows[kind]->activateWindow();
    return;
  }
  const std::string one = Catalog1->text().toStdString();
  const std::string two = Catalog2->text().toStdString();
  // A child of this window, so it takes input while this one is modal.
  auto* report = new reports::TFileReportScreenForm(this);
  app::TFileReportSpec& spec = report->ReportSpec;
  switch (kind) {
    case ckUnique1:
      // For a catalog named Games the title reads: Unique To "Games".
      spec.ReportTitle = "Unique To \"" + one + "\"";
      spec.ReportCatalogName = one;
      break;
    case ckCommon:
      spec.ReportTitle = "Common To \"" + one + "\" and \"" + two + "\"";
      // Files common to both are reported against catalog #1.
      spec.ReportCatalogName = one;
      break;
    case ckUnique2:
      spec.ReportTitle = "Unique To \"" + two + "\"";
      spec.ReportCatalogName = two;
      break;
  }
  app::SetDefaultColumnsAndSort(spec);
  report->ResultTableName = resultNames_[kind];
  // The table must survive the report window, so that it can be viewed again; DeleteResultTables
  // removes it when this form closes.
  report->OwnsResultTable = false;
  if (!report->CreateComparisonReport()) {
    // Neither the flag nor the pointer has been set yet, so the next click simply tries again.
    delete report;
    return;
  }
  // The report is given a pointer into this form's ViewOpen array, so the form must outlive it;
  // being its parent ensures that.
  report->OpenFlag = &ViewOpen[kind];
  report->Show();
  ViewOpen[kind] = true;
  ReportWindows[kind] = report;
}

// Reached from both DoClose and the destructor, with closed_ letting only the first call through.
// Report windows go before the tables they show.
void TCompareCatalogsForm::FormClose() {
  if (closed_) return;
  closed_ = true;
  CloseReportWindows();
  DeleteResultTables();
  for (query::TIsamTable* table : {&SummaryTable1, &SummaryTable2}) {
    try {
      table->Close();
    } catch (const std::exception&) {
    }
  }
}

// Must run before the form is asked for by this name; the owner passed in becomes the new form's
// parent.
void RegisterCompareCatalogsForm() {
  app::ToolWindows().Register(QStringLiteral("TCompareCatalogsForm"),
                              [](QWidget* owner) { return new TCompareCatalogsForm(owner); });
}

}  // namespace tools
