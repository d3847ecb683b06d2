/*
 * Runs the whole-table operations against real files: delete, rename, backup, emptying, index
 * changes and header changes. The fixture creates a small table of codes and names, and the tests
 * then look both at the folder and at what a cursor reports. Changes meant to last are checked
 * through a closed and reopened cursor or a new one, since an open cursor could answer from
 * memory. Cursors are often kept in an inner scope so that the table is released before the next
 * step.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "storage/cursor/cursor_testing.h"
#include "storage/expressions/field_types.h"
#include "storage/files/data_file_header.h"
#include "storage/tables/open_table.h"

namespace storage {
namespace {

namespace fs = std::filesystem;
using testing::ErrorCodeOf;
using testing::Field;
using testing::TCursorTest;

constexpr uint16_t kCode = 1, kName = 2;

class TableMaintenanceTest : public TCursorTest {
 protected:
  void CreatePeople(const std::string& table, bool withMemo = false, bool encrypted = false) {
    testing::TTableSpec spec{.Fields = {Field("Code", kFieldInteger), Field("Name", kFieldString, 20)}};
    if (withMemo) spec.Fields.push_back(Field("Memo", kFieldBlob, 0, kSubtypeMemo));
    // Slot 0 is the primary index on Code, and ByName in slot 1 is the single index counted by
    // IndexCount.
    spec.Indexes[0].FieldNumbers[0] = kCode;
    spec.Indexes[1].Name = "ByName";
    spec.Indexes[1].FieldNumbers[0] = kName;
    spec.IndexCount = 1;
    spec.Encrypted = encrypted;
    spec.Password = encrypted ? "secret" : "";
    // Creating the encrypted table needs the password in the session. It is taken out again
    // afterwards, so the tests start with a session that does not know it.
    if (encrypted) Session.AddPassword("secret");
    Create(table, spec);
    if (encrypted) Session.RemovePassword("secret");
  }
  void Fill(TDataCursor& c, int count) {
    for (int i = 1; i <= count; ++i) {
      auto row = NewRecord(c);
      SetInt(c, row, kCode, i);
      // Names run against the codes: code 1 gets N99, code 2 gets N98. Up to code 90 they keep two
      // digits, so name order is the exact reverse of code order.
      SetText(c, row, kName, "N" + std::to_string(100 - i));
      c.AppendRecord(row.data(), false);
    }
  }
  bool Exists(const std::string& leaf) const { return fs::exists(Folder.Folder + leaf); }
};

TEST_F(TableMaintenanceTest, DeleteAndRenameMoveEveryFileThatExists) {
  CreatePeople("Plain");
  CreatePeople("Memo", true);
  NewCursor("Plain")->RenameTable("Renamed");
  EXPECT_FALSE(Exists("Plain.DAT"));
  EXPECT_TRUE(Exists("Renamed.DAT") && Exists("Renamed.IDX"));
  // The table has no blob field, so there is no blob file to move, and the rename passes without
  // one.
  EXPECT_FALSE(Exists("Renamed.BLB"));

  const std::string elsewhere = Folder.Folder + "sub/";
  fs::create_directory(elsewhere);
  // The new name may carry a folder, in which case the files move there.
  NewCursor("Memo")->RenameTable(elsewhere + "Moved");
  for (const char* ext : {".DAT", ".IDX", ".BLB"}) {
    EXPECT_TRUE(fs::exists(elsewhere + "Moved" + ext)) << ext;
    EXPECT_FALSE(Exists(std::string("Memo") + ext)) << ext;
  }

  auto renamed = NewCursor("Renamed");
  renamed->DeleteTable();
  EXPECT_FALSE(Exists("Renamed.DAT") || Exists("Renamed.IDX"));
}

TEST_F(TableMaintenanceTest, OpenTablesAndOpenCursorsAreRefused) {
  CreatePeople("T");
  auto open = OpenCursor("T");
  auto other = NewCursor("T");
  // The table is held open by the first cursor, so the directory refuses a second, closed cursor
  // with 11013. Further down, the open cursor is stopped earlier by its own closed check, with
  // 10031.
  EXPECT_EQ(ErrorCodeOf([&] { other->DeleteTable(); }), 11013);
  EXPECT_EQ(ErrorCodeOf([&] { other->RenameTable("U"); }), 11013);
  EXPECT_EQ(ErrorCodeOf([&] { other->RenameToBackups(); }), 11013);
  EXPECT_EQ(ErrorCodeOf([&] { open->DeleteTable(); }), 10031);
  EXPECT_TRUE(Exists("T.DAT") && Exists("T.IDX"));
  EXPECT_FALSE(Exists("U.DAT"));
  // Emptying needs an exclusive cursor.
  EXPECT_EQ(ErrorCodeOf([&] { open->EmptyTable(); }), 10253);
}

TEST_F(TableMaintenanceTest, RenameToBackupsTwiceReplacesTheFirstBackups) {
  CreatePeople("T", true);
  NewCursor("T")->RenameToBackups();
  for (const char* ext : {".DBK", ".IBK", ".BBK"}) EXPECT_TRUE(Exists(std::string("T") + ext)) << ext;
  EXPECT_FALSE(Exists("T.DAT"));

  CreatePeople("T", true);
  {
    auto c = OpenCursor("T", true);
    // Three records tell the second table from the first, which was empty, when the backups are
    // opened at the end.
    Fill(*c, 3);
  }
  NewCursor("T")->RenameToBackups();
  EXPECT_FALSE(Exists("T.DAT"));
  // The backups are the second table's: renamed back, it has its records.
  NewCursor("T")->RenameToBackups();  // nothing left to rename: no error
  fs::rename(Folder.Folder + "T.DBK", Folder.Folder + "T.DAT");
  fs::rename(Folder.Folder + "T.IBK", Folder.Folder + "T.IDX");
  fs::rename(Folder.Folder + "T.BBK", Folder.Folder + "T.BLB");
  EXPECT_EQ(OpenCursor("T")->VisibleRecordCount(), 3);
}

bool GiveUp(void*, TDataCursor*) { return false; }
// The password is added before true is returned, because the caller then looks in the session
// again and would otherwise keep asking. The session arrives as the context pointer given to
// SetPasswordCallback.
bool GivePassword(void* session, TDataCursor*) {
  static_cast<TDataSession*>(session)->AddPassword("secret");
  return true;
}

TEST_F(TableMaintenanceTest, AnEncryptedTableNeedsItsPasswordToBeDeleted) {
  CreatePeople("Locked", false, true);
  auto c = NewCursor("Locked");
  // With no callback set there is nobody to ask, and the result is the same error as when the
  // callback gives up.
  EXPECT_EQ(ErrorCodeOf([&] { c->DeleteTable(); }), 10498);
  c->SetPasswordCallback(nullptr, GiveUp);
  EXPECT_EQ(ErrorCodeOf([&] { c->RenameTable("Other"); }), 10498);
  EXPECT_TRUE(Exists("Locked.DAT") && Exists("Locked.IDX"));

  c->SetPasswordCallback(&Session, GivePassword);
  uint8_t header[TDataFileHeader::kSize];
  // This call gets the password through the callback and leaves it in the session, so the delete
  // that follows finds it there.
  c->ReadTableHeader(header);
  EXPECT_EQ(TDataFileHeader::DecodeFrom(header).Encrypted, 1);
  c->DeleteTable();
  EXPECT_FALSE(Exists("Locked.DAT"));
}

TEST_F(TableMaintenanceTest, EmptyTableDropsRecordsAndKeepsTextParameters) {
  TLanguageStringList stop;
  stop.Add("the");
  stop.Add("and");
  testing::TTableSpec spec{.Fields = {Field("Code", kFieldInteger), Field("Name", kFieldString, 20)}};
  spec.Indexes[0].FieldNumbers[0] = kCode;
  spec.StopWords = &stop;
  Create("T", spec);
  {
    auto c = OpenCursor("T", true);
    Fill(*c, 50);
    c->EmptyTable();
    EXPECT_EQ(c->VisibleRecordCount(), 0);
    EXPECT_EQ(c->PhysicalRecordCount(), 0);
    std::vector<uint8_t> row(c->RecordSize);
    // A result other than 0 means there is no record to read.
    EXPECT_NE(c->GetNextRecord(row.data()), 0);
    Fill(*c, 2);  // the emptied table takes records again
  }
  auto c = OpenCursor("T");
  EXPECT_EQ(c->VisibleRecordCount(), 2);
  // The stop words live in the index file, which was cut back, so finding both after reopening
  // shows they were written again.
  EXPECT_EQ(c->GetStopWords().Count(), 2);
  // The size is the header, two field descriptors and two records, so the room of the 50 dropped
  // records is gone from the file.
  EXPECT_EQ(fs::file_size(Folder.Folder + "T.DAT"),
            TDataFileHeader::kSize + 2 * TFieldDescriptor::kSize + 2u * static_cast<size_t>(c->RecordSize));
}

TEST_F(TableMaintenanceTest, IndexesAreAskedForAddedAndDropped) {
  CreatePeople("T");
  auto c = OpenCursor("T", true);
  Fill(*c, 20);
  c->Recount();  // appends without repositioning leave the count as it was
  EXPECT_TRUE(c->IndexExists(""));
  EXPECT_TRUE(c->IndexExists("byname"));
  EXPECT_FALSE(c->IndexExists("ByCode"));

  TIndexDescriptor byCode;
  byCode.Name = "ByCodeDesc";
  byCode.FieldNumbers[0] = kCode;
  byCode.Descending = true;
  c->AddSecondaryIndex(byCode, false);
  EXPECT_TRUE(c->IndexExists("BYCODEDESC"));
  c->SelectIndex("ByCodeDesc");
  std::vector<uint8_t> row(c->RecordSize);
  c->SetToBegin();
  ASSERT_EQ(c->GetNextRecord(row.data()), 0);
  // The index is descending, so the highest of the 20 codes comes first.
  EXPECT_EQ(GetInt(*c, row, kCode), 20);
  EXPECT_EQ(c->VisibleRecordCount(), 20);

  c->SelectIndex("");
  c->DeleteIndex("ByName", true);
  EXPECT_FALSE(c->IndexExists("ByName"));
  EXPECT_TRUE(c->IndexExists("ByCodeDesc"));
  // Reopening reads the index definitions from the file again, which shows that both the added and
  // the dropped index were stored.
  c->CloseCursor(true);
  c->OpenCursor();
  EXPECT_FALSE(c->IndexExists("ByName"));
  c->SelectIndex("ByCodeDesc");
  EXPECT_EQ(c->VisibleRecordCount(), 20);
}

TEST_F(TableMaintenanceTest, RestoredIndexFileBringsBackTheSavedIndexes) {
  CreatePeople("T");
  auto c = OpenCursor("T", true);
  Fill(*c, 10);
  c->BackupIndexFile();
  EXPECT_TRUE(Exists("T.IBK"));
  c->DeleteIndex("ByName", true);
  ASSERT_FALSE(c->IndexExists("ByName"));

  c->RestoreIndexFile(false, true);
  EXPECT_FALSE(Exists("T.IBK"));
  // The cursor is reopened so that it takes its index definitions from the restored file.
  c->CloseCursor(true);
  c->OpenCursor();
  ASSERT_TRUE(c->IndexExists("ByName"));
  c->SelectIndex("ByName");
  EXPECT_EQ(c->VisibleRecordCount(), 10);

  // Keeping the current file only drops the backup.
  c->BackupIndexFile();
  c->DeleteIndex("ByName", true);
  c->RestoreIndexFile(true, true);
  EXPECT_FALSE(Exists("T.IBK"));
  EXPECT_FALSE(c->IndexExists("ByName"));
}

TEST_F(TableMaintenanceTest, HeaderInfoAndIndexNamesAreStored) {
  CreatePeople("T");
  {
    auto c = OpenCursor("T", true);
    c->SetTableHeaderInfo("ignored", std::string(60, 'd'), 77, 3, 4);
    // Starting from the present descriptor keeps the key fields as they are, and just the name
    // changes.
    TIndexDescriptor renamed = c->Table->GetIndexDescriptor(1);
    renamed.Name = "ByTheName";
    c->SetIndexNameAndFields(1, renamed);
  }
  auto c = NewCursor("T");
  EXPECT_EQ(c->GetLastAutoIncValue(), 77);
  EXPECT_EQ(c->GetUserMajorVersion(), 3);
  EXPECT_EQ(c->GetUserMinorVersion(), 4);
  // The description is cut from 60 to 50 characters when it is stored.
  EXPECT_EQ(c->TableDescription(), std::string(50, 'd'));
  EXPECT_EQ(c->TablePassword(), "");  // not encrypted: no password kept
  c->OpenCursor();
  EXPECT_TRUE(c->IndexExists("ByTheName"));
  c->SelectIndex("ByTheName");
}

}  // namespace
}  // namespace storage
