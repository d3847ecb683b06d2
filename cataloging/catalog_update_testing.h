// Test fixture of the steps that write the catalog: a catalog "DISKS" with
// its tables, and a run window as the run driver leaves it before them.
#pragma once

#include <gtest/gtest.h>

#include <QLabel>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/catalog_store.h"
#include "app/catalog_testing.h"
#include "app/program_state.h"
#include "cataloging/catalog_progress_form.h"
#include "cataloging/catalog_update.h"
#include "cataloging/isam_scan_table.h"
#include "platform/date_time.h"

namespace cataloging::testing {

// The 64-bit operand keeps products out of 32-bit range: 5 * kGiB is 5368709120.
constexpr int64_t kGiB = int64_t{1} << 30;

// One file offered to the scan table. It is an aggregate, so a test may give just the leading
// fields: {"A.TXT"} has size 10 and empty texts.
struct TEntry {
  std::string Name;
  std::string Folder;
  std::string Archive;
  int64_t Size = 10;
  std::string Comment;
};

using Rows = std::vector<std::string>;

// A test calls Catalog, or StartRun and then CommitCatalogUpdate itself, and afterwards compares
// what CatalogRows, SummaryRow, LogLines and Panels return. The run stays open after the update,
// so its window can still be inspected until the next StartRun or TearDown ends it. The row
// readers open a table object of their own and leave those of the run window alone.
class TCatalogUpdateTest : public app::testing::TCatalogStoreTest {
 protected:
  void SetUp() override {
    app::testing::TCatalogStoreTest::SetUp();
    MakeCatalog("DISKS", {200, 200, 90});
  }
  // Creates a catalog and makes it current.
  void MakeCatalog(const std::string& name, const app::TNameFieldLengths& lengths) {
    // The two app calls below are not passed the name, so it has to be in ProgramState first.
    // CatalogName keeps a copy from which the helpers build their table names; after a second
    // MakeCatalog they all address the new catalog.
    CatalogName = name;
    app::ProgramState().CurrentCatalogName = name;
    app::CreateCatalogConfigRecord(false, lengths);
    app::ActivateCatalog(true);
    ASSERT_EQ(app::ProgramState().CurrentCatalogName, name);
    app::ProgramState().OperationAborted = false;
  }
  void TearDown() override {
    // The run's tables are closed and its scan table dropped before the base fixture tears down
    // what lies beneath them.
    EndRun();
    app::testing::TCatalogStoreTest::TearDown();
  }

  // A run window as the driver leaves it before the update: the volume
  // identified, New filled, the tables pointed and CatalogConfigs on the
  // catalog's record.
  void StartRun(const std::string& label, const std::vector<TEntry>& entries, bool inMemory = true) {
    // Ending the previous run first lets one test catalog the same volume several times.
    EndRun();
    Form = std::make_unique<TCatalogProgressForm>();
    TCatalogRunState& s = Form->Run.State;
    s.CatalogLabel = label;
    s.DisplayVolumeLabel = label;
    s.VolumeSerial = 0xDEADBEEF;
    s.ScanDrive = 'X';
    s.DiskSizeBytes = 5 * kGiB;
    s.DiskFreeBytes = 3 * kGiB;
    s.DiskClusterBytes = 4096;
    // Just this count follows the entries. The byte total and the archive count below are fixed,
    // so expected summary values do not depend on the entry sizes.
    s.ScannedFiles = static_cast<int64_t>(entries.size());
    s.ScannedFileBytes = 3 * kGiB;
    s.ScannedArchiveEntries = 2;
    s.TempTableInMemory = inMemory;
    s.KeepActivityLog = true;
    s.CommentOverrideFromDisk = CommentOverride;
    s.SelectiveCataloging = Selective;
    s.SelectiveCatAutoTag = false;
    // The scan table is built on Form->Run, and Run in turn gets a plain pointer to it. Scan
    // remains the owner, so both objects must live until EndRun.
    Scan = std::make_unique<TIsamScanTable>(Form->Run);
    Form->Run.ScanTable = Scan.get();
    ASSERT_TRUE(Scan->CreateScanTable());
    // When is passed twice, as the date value and as the time value.
    for (const TEntry& e : entries)
      Scan->AddScanEntry(e.Name, e.Folder, e.Archive, e.Size, When, When, 32, e.Comment);
    const app::TProgramState& p = app::ProgramState();
    Form->CatalogConfigs.SetDatabaseName(p.SystemFolder);
    Form->CatalogConfigs.SetTableName("CatalogConfigs");
    Form->CatalogConfigs.Open();
    Form->CatalogConfigs.BeginKeyEntry();
    Form->CatalogConfigs.FieldByName("CatalogName").SetAsString(CatalogName);
    ASSERT_TRUE(Form->CatalogConfigs.SeekKey());
    for (auto [table, name] : {std::pair{&Form->SummaryTable, app::SummaryTableName(CatalogName)},
                               std::pair{&Form->CatalogTable, app::CatalogTableName(CatalogName)},
                               std::pair{&Form->LogTable, app::LogTableName(CatalogName)}}) {
      table->SetDatabaseName(p.CatalogFolder);
      table->SetTableName(name);
    }
    // Of the three tables named above, the summary table alone is opened here; the catalog and log
    // tables are left pointed but not opened.
    Form->SummaryTable.Open();
  }
  void EndRun() {
    // Without a run there is nothing to end, so StartRun and TearDown can call this
    // unconditionally.
    if (Form == nullptr) return;
    Scan->DropScanTable();
    Form->SummaryTable.Close();
    Form->CatalogConfigs.Close();
    // Scan goes before Form, because it was built on the Run inside Form.
    Scan.reset();
    Form.reset();
  }
  // The whole update in one call, with the scan table in memory. The run is left open for Panels.
  void Catalog(const std::string& label, const std::vector<TEntry>& entries) {
    StartRun(label, entries);
    CommitCatalogUpdate(*Form, *Scan);
  }
  // Gives a text such as "2 added, 0 updated, 1 removed". It reads the labels of the run window,
  // so a run must be open.
  std::string Panels() {
    return Form->AddedPanel->text().toStdString() + " added, " + Form->UpdatedPanel->text().toStdString() +
           " updated, " + Form->RemovedPanel->text().toStdString() + " removed";
  }

  // The reference is valid until Table is reset or Open is called again, so a helper uses one
  // table at a time.
  query::TIsamTable& Open(const std::string& name) {
    Table = std::make_unique<query::TIsamTable>();
    Table->SetDatabaseName(Data.Folder);
    Table->SetTableName(name);
    Table->Open();
    return *Table;
  }
  // "name|folder|archive|label|size|category|comment" in the primary order.
  Rows CatalogRows() {
    query::TIsamTable& t = Open(app::CatalogTableName(CatalogName));
    Rows rows;
    for (t.First(); !t.Eof(); t.Next()) {
      std::string row;
      for (const char* f : {"FileName", "FolderName", "ArchiveID", "VolumeLabel", "FileSize", "CategoryCode", "Comment"})
        row += (row.empty() ? "" : "|") + t.FieldByName(f).AsString();
      rows.push_back(row);
    }
    Table.reset();
    return rows;
  }
  // Sets the category and comment of the catalog row with this file name.
  void Annotate(const std::string& fileName, const std::string& category, const std::string& comment) {
    // Every row with the name is changed, so a file name present in two folders gets the same
    // category and comment in both. A name that matches no row fails the test.
    query::TIsamTable& t = Open(app::CatalogTableName(CatalogName));
    bool found = false;
    for (t.First(); !t.Eof(); t.Next()) {
      if (t.FieldByName("FileName").AsString() != fileName) continue;
      t.Edit();
      t.FieldByName("CategoryCode").SetAsString(category);
      t.FieldByName("Comment").SetAsString(comment);
      t.Post();
      found = true;
    }
    Table.reset();
    ASSERT_TRUE(found) << fileName;
  }
  std::map<std::string, std::string> SummaryRow(const std::string& label) {
    // The map goes from field name to text and is empty when no summary row has this label.
    query::TIsamTable& t = Open(app::SummaryTableName(CatalogName));
    std::map<std::string, std::string> row;
    t.BeginKeyEntry();
    t.FieldByName("CatalogVolumeLabel").SetAsString(label);
    if (t.SeekKey())
      for (const std::string& f : t.FieldNames()) row[f] = t.FieldByName(f).AsString();
    Table.reset();
    return row;
  }
  Rows LogLines() {
    query::TIsamTable& t = Open(app::LogTableName(CatalogName));
    Rows rows;
    for (t.First(); !t.Eof(); t.Next()) rows.push_back(t.FieldByName("Operation").AsString());
    Table.reset();
    return rows;
  }
  // Whole days plus a fraction of a day in one number, which is why it can serve as both date and
  // time.
  const double When = platform::EncodeDate(2024, 5, 6) + platform::EncodeTime(7, 8, 9, 0);
  std::string CatalogName;
  // StartRun copies this flag and Selective into the run state, so a test sets them before
  // starting the run.
  bool CommentOverride = false;
  bool Selective = false;
  std::unique_ptr<TCatalogProgressForm> Form;
  std::unique_ptr<TIsamScanTable> Scan;
  std::unique_ptr<query::TIsamTable> Table;
};

}  // namespace cataloging::testing
