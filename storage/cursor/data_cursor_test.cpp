/*
 * Exercises TDataCursor against real table files, from naming and opening a table through locking,
 * change detection and index switching to closing it. A test sets opening properties on a closed
 * cursor, opens it, checks its public state directly and then closes it or lets its owner destroy
 * it. Cursors opened on one table through the same database share a single table object, so a
 * change made through one can be observed from another. The fork test and the index test go
 * further: one alters the table from a second process, the other rebuilds indexes and fields
 * beneath a cursor that has already used them.
 */
#include "storage/cursor/data_cursor.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/files.h"
#include "storage/cursor/cursor_testing.h"
#include "storage/expressions/field_types.h"
#include "storage/files/file_list.h"
#include "storage/runtime/engine_error.h"
#include "storage/tables/open_table.h"

namespace storage {
namespace {

using testing::ErrorCodeOf;
using testing::Field;
using testing::TCursorTest;
using testing::TTableSpec;

// Supplies the "Items" table that most tests open. It declares no index, so a cursor on it starts
// in natural order, and its field lengths are relied on by the tests that check record sizes and
// byte offsets.
class DataCursorTest : public TCursorTest {
 protected:
  // The base SetUp has to run first, because Create builds on what the base fixture prepares.
  void SetUp() override {
    TCursorTest::SetUp();
    Create("Items", {.Fields = {Field("Id", kFieldInteger, 0, kSubtypeAutoInc), Field("Name", kFieldString, 20),
                                Field("Memo", kFieldBlob, 0, kSubtypeMemo)},
                     .Description = "Stock"});
  }
};

// The directory is dropped and so is a .dat extension in either case, while a foreign extension
// stays part of the name: "/data/x/Items.TXT" is stored as "Items.TXT".
TEST_F(DataCursorTest, TableNameIsStoredBare) {
  struct Case {
    const char* given;
    const char* stored;
  };
  const Case cases[] = {{"/data/x/Items.DAT", "Items"}, {"Items.dat", "Items"}, {"/data/x/Items.TXT", "Items.TXT"},
                        {"Items", "Items"}};
  // One cursor serves all the cases because it is never opened, and a closed cursor accepts a new
  // name each time.
  TDataCursor cursor(Database);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    cursor.StoreTableName(c.given);
    EXPECT_EQ(cursor.TableName, c.stored);
  }
}

// Each setter in the list must raise 10031 on an open cursor and leave its property as it was.
// StoreResultSet and SuppressAutoInc are deliberately outside the list, since they do take effect
// while the cursor is open.
TEST_F(DataCursorTest, OpeningPropertiesChangeOnlyWhileClosed) {
  auto cursor = OpenCursor("Items");
  const std::pair<const char*, std::function<void()>> setters[] = {
      {"name", [&] { cursor->StoreTableName("Other"); }},   {"exclusive", [&] { cursor->StoreExclusive(true); }},
      {"clone", [&] { cursor->StoreExclusiveClone(true); }}, {"read-only", [&] { cursor->StoreReadOnly(true); }},
      {"memory", [&] { cursor->StoreInMemory(true); }},      {"source", [&] { cursor->StoreSourceTable(true); }},
      {"temporary", [&] { cursor->StoreTemporary(true); }}};
  for (const auto& [name, set] : setters) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ErrorCodeOf(set), 10031);
  }
  EXPECT_EQ(cursor->TableName, "Items");
  EXPECT_FALSE(cursor->Exclusive || cursor->ExclusiveClone || cursor->ReadOnly || cursor->InMemory ||
               cursor->SourceTable || cursor->Temporary);
  cursor->StoreResultSet(true);
  EXPECT_TRUE(cursor->ResultSet);
  cursor->StoreResultSet(false);
  cursor->SuppressAutoInc(true);  // the table has an auto-increment field
  EXPECT_TRUE(cursor->SuppressAutoIncrement);
}

// On a table without such a field the request is dropped silently: no error is raised and the flag
// stays false.
TEST_F(DataCursorTest, SuppressAutoIncNeedsAnAutoIncrementField) {
  Create("Plain", {.Fields = {Field("Id", kFieldInteger)}});
  auto cursor = OpenCursor("Plain");
  cursor->SuppressAutoInc(true);
  EXPECT_FALSE(cursor->SuppressAutoIncrement);
}

TEST_F(DataCursorTest, OpenSetsUpFieldsOrderAndPositionAndCloseResetsThem) {
  auto cursor = OpenCursor("Items");
  EXPECT_TRUE(cursor->Open);
  EXPECT_EQ(cursor->FieldCount, 3);
  // Name takes 22 bytes for a length of 20, and Memo takes the last 9, so Name starts at byte 9
  // and Memo at byte 31 of a 40-byte record.
  EXPECT_EQ(cursor->RecordSize, 9 + 22 + 9);
  EXPECT_TRUE(cursor->HasAutoIncrement);
  EXPECT_FALSE(cursor->HasDefaults || cursor->HasValidityChecks);
  const TFieldDescriptor& name = cursor->FieldList[1];
  EXPECT_EQ(name.QualifiedName, "Items.Name");
  // Source field numbers count from 1 while FieldList is indexed from 0, so entry 1 carries number
  // 2.
  EXPECT_EQ(name.SourceFieldNumber, 2);
  EXPECT_EQ(name.DatabaseName, Database->Path);
  // The primary order of a table without a primary key is the natural one.
  EXPECT_TRUE(cursor->IsNaturalOrder());
  EXPECT_TRUE(cursor->Filtered);
  EXPECT_EQ(cursor->GetKeyLength(), 4);
  EXPECT_TRUE(cursor->Bof && cursor->Eof);  // an empty table
  EXPECT_EQ(cursor->RecordNumber, 0);
  EXPECT_EQ(cursor->RangeStartKey.size(), TDataCursor::kRangeKeySize);
  ASSERT_NE(cursor->CurrentRecordBuffer(), nullptr);

  // A callback is installed only so that the close below has something to clear; without it the
  // check of LogSlot.Proc would prove nothing.
  cursor->SetLogCallback(nullptr, [](void*, TDataCursor*, const std::string&) { return true; });
  cursor->CloseCursor(true);
  EXPECT_FALSE(cursor->Open);
  EXPECT_EQ(cursor->Table, nullptr);
  EXPECT_EQ(cursor->FieldCount, 0);
  EXPECT_EQ(cursor->RecordSize, 0);
  EXPECT_TRUE(cursor->FieldList.empty());
  EXPECT_EQ(cursor->CurrentRecordBuffer(), nullptr);
  EXPECT_FALSE(cursor->HasAutoIncrement);
  EXPECT_EQ(cursor->LogSlot.Proc, nullptr);
  EXPECT_TRUE(Database->Tables.empty());  // the last cursor let the table go
  cursor->OpenCursor();                   // and it opens again
  EXPECT_EQ(cursor->FieldCount, 3);
}

TEST_F(DataCursorTest, SourceTableCursorOpensWithoutIndex) {
  auto cursor = NewCursor("Items");
  // This must come before OpenCursor, since the setter raises 10031 on an open cursor.
  cursor->StoreSourceTable(true);
  cursor->OpenCursor();
  EXPECT_EQ(cursor->IndexNumber(), TDataCursor::kNoIndex);
  EXPECT_TRUE(cursor->IsNaturalOrder());
}

// A failed open must leave no half-built state: the cursor stays closed and holds no table.
TEST_F(DataCursorTest, MissingTableFailsAndLeavesTheCursorClosed) {
  auto cursor = NewCursor("Nothing");
  EXPECT_EQ(ErrorCodeOf([&] { cursor->OpenCursor(); }), 11010);
  EXPECT_FALSE(cursor->Open);
  EXPECT_EQ(cursor->Table, nullptr);
}

// A second exclusive cursor on the table is admitted only if it is marked as an exclusive clone; a
// plain one is refused with 11013.
TEST_F(DataCursorTest, ExclusiveTableAdmitsOnlyItsClones) {
  auto first = OpenCursor("Items", true);
  auto second = NewCursor("Items");
  EXPECT_EQ(ErrorCodeOf([&] { second->OpenCursor(); }), 11013);
  EXPECT_FALSE(second->Open);
  auto clone = NewCursor("Items", true);
  clone->StoreExclusiveClone(true);
  clone->OpenCursor();
  EXPECT_EQ(clone->Table, first->Table);
  // An exclusive clone keeps change detection for its siblings' changes.
  EXPECT_FALSE(first->TableChanged());
  // The count is raised and the headers touched on the table both cursors share. Only the clone
  // reports the change; the exclusive cursor that is not a clone goes on reporting none.
  first->Table->IncRecordCount();
  first->Table->TouchHeaders(false, true, false);
  EXPECT_FALSE(first->TableChanged());
  EXPECT_TRUE(clone->TableChanged());
}

TEST_F(DataCursorTest, CloneOpensOnTheSameTableWithTheSameProperties) {
  auto cursor = OpenCursor("Items");
  auto clone = cursor->CloneCursor();
  EXPECT_TRUE(clone->Open);
  EXPECT_EQ(clone->Table, cursor->Table);
  EXPECT_EQ(clone->FieldCount, cursor->FieldCount);
  EXPECT_EQ(clone->IndexNumber(), cursor->IndexNumber());
  // Destroying the clone gives back its hold on the shared table, so the open count falls to the
  // one held by the original cursor.
  clone.reset();
  EXPECT_EQ(cursor->Table->OpenCount, 1);
}

// Password callback whose owner must be the TDataSession passed to SetPasswordCallback, because
// the void pointer is cast back without a check. It puts the password into the session rather than
// returning it, which is why a later open finds it there.
bool AddPassword(void* owner, TDataCursor*) {
  auto* session = static_cast<TDataSession*>(owner);
  ++session->ProgressSteps;  // counts the calls
  session->AddPassword("Secret");
  return true;
}

TEST_F(DataCursorTest, EncryptedTableAsksForItsPassword) {
  Create("Vault", {.Fields = {Field("Id", kFieldInteger)}, .Encrypted = true, .Password = "Secret",
                   .Description = "Hidden"});
  auto cursor = NewCursor("Vault");
  // With no callback and no password in the session, opening fails with 10498, and the table
  // object made for the attempt must not linger in the database's list.
  EXPECT_EQ(ErrorCodeOf([&] { cursor->OpenCursor(); }), 10498);
  EXPECT_FALSE(cursor->Open);
  EXPECT_TRUE(Database->Tables.empty());

  Session.ProgressSteps = 0;
  cursor->SetPasswordCallback(&Session, AddPassword);
  cursor->OpenCursor();
  EXPECT_EQ(Session.ProgressSteps, 1);
  EXPECT_EQ(cursor->TableDescription(), "Hidden");
  EXPECT_EQ(cursor->TablePassword(), "Secret");
  cursor->CloseCursor(true);
  // Closing also drops the password callback, so the reopening at the end can succeed only through
  // the password the session already holds. The counter staying at 1 confirms that nobody was
  // asked again.
  EXPECT_EQ(cursor->PasswordSlot.Proc, nullptr);
  // Closed, the header is read from the file and unscrambled all the same.
  EXPECT_TRUE(cursor->TableEncrypted());
  EXPECT_EQ(cursor->TableDescription(), "Hidden");
  EXPECT_EQ(cursor->TablePassword(), "Secret");
  cursor->OpenCursor();  // the session holds the password now
  EXPECT_EQ(Session.ProgressSteps, 1);
}

TEST_F(DataCursorTest, HeaderGettersOfClosedAndOpenCursor) {
  // A stored blob block size of 0 means 512 to the open table only.
  {
    // The inner scope matters: the exclusive cursor has to be gone, and the altered header
    // written, before another cursor can read the 0 from the file.
    auto table = OpenCursor("Items", true);
    table->Table->DataFile->Header.BlobBlockSize = 0;
    // Marks the header as changed so that the edit made directly in memory reaches the file.
    table->Table->DataFile->Header.HeaderChanged = 1;
  }
  auto cursor = NewCursor("Items");
  EXPECT_EQ(cursor->GetBlobBlockSize(), 0);
  EXPECT_EQ(cursor->TableDescription(), "Stock");
  EXPECT_EQ(cursor->TablePassword(), "");
  EXPECT_EQ(cursor->GetUserMajorVersion(), 1);
  EXPECT_EQ(cursor->GetLastAutoIncValue(), 0);
  cursor->OpenCursor();
  EXPECT_EQ(cursor->GetBlobBlockSize(), 512);
  // Of each 512-byte block 494 bytes carry data, leaving 18 for other use. Block counts round up:
  // 494 bytes fit in one block, 495 need two, and an empty blob needs none.
  EXPECT_EQ(cursor->BlobBlockDataSize(), 494);
  EXPECT_EQ(cursor->BlobBlocksFor(0), 0);
  EXPECT_EQ(cursor->BlobBlocksFor(494), 1);
  EXPECT_EQ(cursor->BlobBlocksFor(495), 2);
}

TEST_F(DataCursorTest, ThinOperationsReachTheTableFiles) {
  auto cursor = OpenCursor("Items");
  EXPECT_EQ(cursor->NextRecordId(), 1);
  // This is the largest 32-bit signed value; the next id wraps round to 1 instead of overflowing.
  cursor->SetLastRecordId(2'147'483'647);
  EXPECT_EQ(cursor->NextRecordId(), 1);
  TRecord* record = nullptr;
  ASSERT_TRUE(cursor->AllocateRecord(record));
  EXPECT_EQ(record->RecordSize, cursor->RecordSize);
  uint8_t* bytes = record->DataPointer();
  TDataCursor::SetRecordId(bytes, 77);
  EXPECT_EQ(TDataCursor::GetRecordId(bytes), 77);
  EXPECT_EQ(TDataCursor::GetRecordLink(bytes), record->RecordNumber);
  cursor->SetBlobFieldWord(3, bytes, true, 12345);
  EXPECT_EQ(cursor->GetBlobFieldWord(3, bytes, false), 12345);
  // Memo starts at byte 31 and its flag and reference fill 5 bytes, so the word starts at byte 36.
  // It is stored low byte first: 12345 is 48 * 256 + 57, so this byte is 57.
  EXPECT_EQ(bytes[9 + 22 + 5], 12345 % 256);  // behind the null flag and block reference
  record->Dirty = true;
  cursor->ReleaseRecord(record);
  cursor->IncRecordCount();
  EXPECT_EQ(cursor->PhysicalRecordCount(), 1);
  EXPECT_EQ(cursor->TableRecordCount(), 1);
  cursor->SetRecordCount(5);
  cursor->DecRecordCount();
  EXPECT_EQ(cursor->TableRecordCount(), 4);
  // The step is 100 divided by the number of steps, rounded down: 3 gives 33. A count of 0 gives
  // 100 rather than a division by zero.
  Session.ProgressSteps = 3;
  EXPECT_EQ(cursor->GetProgressStep(), 33);
  Session.ProgressSteps = 0;
  EXPECT_EQ(cursor->GetProgressStep(), 100);
}

TEST_F(DataCursorTest, SiblingChangeIsSeenAtTheNextReadAccess) {
  auto reader = OpenCursor("Items");
  auto writer = OpenCursor("Items");
  EXPECT_FALSE(reader->ResyncIfChanged());
  // Only the count in the header is raised; no row is written. The reader's VisibleCount of 1
  // below therefore comes from that count.
  writer->Table->IncRecordCount();
  writer->Table->TouchHeaders(true, true, false);
  EXPECT_TRUE(reader->TableChanged());
  // Taking read access is what resynchronises the reader. Until then TableChanged keeps reporting
  // the difference without resolving it.
  reader->BeginReadAccess();
  reader->EndReadAccess();
  EXPECT_FALSE(reader->TableChanged());  // resynchronised: a new snapshot
  EXPECT_EQ(reader->VisibleCount, 1);    // and recounted
}

// Another process changes the table; the cursor learns it when it takes
// the table's read lock.
TEST_F(DataCursorTest, ChangeByAnotherProcessIsSeenUnderTheReadLock) {
  auto cursor = OpenCursor("Items");
  int toParent[2];
  ASSERT_EQ(::pipe(toParent), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(toParent[0]);
    // Starts as failure, so an exception anywhere in the child's work reaches the parent as a
    // nonzero exit status.
    int status = 1;
    try {
      DestroyFileList();  // its own handles, so its own locks
      TDataSession session(false);
      TDataDirectory* database = session.OpenDataDirectory("Test", Folder.Folder, false);
      TDataCursor other(database);
      other.StoreTableName("Items");
      other.OpenCursor();
      other.Table->LockForWrite();
      other.Table->IncRecordCount();
      // The buffers go to the file while the write lock is still held, so whoever locks the table
      // next finds the new count there.
      other.Table->WriteBuffers(false, true, true, false, false);
      other.Table->UnlockForWrite();
      status = 0;
    } catch (...) {
    }
    (void)!::write(toParent[1], "x", 1);
    // The child must end here; otherwise it would run on into the parent's half of the test.
    platform::OsExitNow(status);
  }
  ::close(toParent[1]);
  char c = 0;
  // Blocks until the child has finished its work. The parent has closed its own write end, so if
  // the child dies early the read returns 0 and the check fails instead of hanging.
  EXPECT_EQ(::read(toParent[0], &c, 1), 1);
  ::close(toParent[0]);
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  EXPECT_FALSE(cursor->TableChanged());  // nothing seen without a lock
  // Returns true when a change was found, and keeps the read lock either way, so each call is
  // paired with EndReadAccess. The second call returns false because the first one already caught
  // up.
  EXPECT_TRUE(cursor->LockForReadAndSync());
  cursor->EndReadAccess();
  EXPECT_EQ(cursor->TableRecordCount(), 1);
  EXPECT_FALSE(cursor->LockForReadAndSync());
  cursor->EndReadAccess();
}

// What a cursor keeps of an index between switches follows every change of
// the index list and of the fields: made through the cursor itself, through
// a clone sharing its table, or by a restructure that moves the key field
// while the index descriptor stays the same.
TEST_F(DataCursorTest, KeptIndexInfoFollowsChangesOfIndexesAndFields) {
  // Field numbers count from 1, in the order in which the spec below lists the fields.
  constexpr uint16_t kCode = 1, kNote = 2, kName = 3;
  enum class Change { IndexReplacedHere, IndexReplacedByClone, EarlierFieldWidened };
  struct Case {
    const char* name;
    Change change;
  };
  const Case cases[] = {
      {"the cursor replaces the index", Change::IndexReplacedHere},
      {"a clone replaces the index", Change::IndexReplacedByClone},
      {"a restructure moves the key field", Change::EarlierFieldWidened},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The position of the case in the array gives each case its own table: Keys0, Keys1, Keys2.
    const std::string table = "Keys" + std::to_string(&c - cases);
    TTableSpec spec{.Fields = {Field("Code", kFieldInteger), Field("Note", kFieldString, 8), Field("Name", kFieldString, 8)}};
    spec.Indexes[0].FieldNumbers[0] = kCode;
    spec.Indexes[1].Name = "ByKey";
    spec.Indexes[1].FieldNumbers[0] = kName;
    // Counts only the slots after slot 0, so 1 covers "ByKey" although two slots are filled.
    spec.IndexCount = 1;
    Create(table, spec);
    auto cursor = OpenCursor(table, true);
    // Names order the codes differently from the codes themselves.
    auto nameOf = [](int32_t code) { return std::string(1, static_cast<char>('a' + code * 7 % 26)) + "x"; };
    std::vector<uint8_t> row;
    for (int32_t code = 1; code <= 26; ++code) {
      row = NewRecord(*cursor);
      SetInt(*cursor, row, kCode, code);
      SetText(*cursor, row, kNote, "n");
      SetText(*cursor, row, kName, nameOf(code));
      cursor->AppendRecord(row.data(), false);
    }
    // Tells which order is in force: by Name the first record has code 26, by Code it has code 1.
    auto firstCode = [&] {
      std::vector<uint8_t> first(cursor->RecordSize);
      cursor->SetToBegin();
      EXPECT_EQ(cursor->GetNextRecord(first.data()), 0);
      return GetInt(*cursor, first, kCode);
    };
    // Switched to and from, so that what the slot derives is kept.
    cursor->SelectIndex("ByKey");
    cursor->SelectIndex("");
    cursor->SelectIndex("ByKey");
    ASSERT_EQ(firstCode(), 26);  // "ax"
    // Moves off "ByKey" before the change, so that selecting it again afterwards goes through
    // whatever the cursor has kept for it.
    cursor->SelectIndex("");

    switch (c.change) {
      case Change::IndexReplacedHere:
      case Change::IndexReplacedByClone: {
        std::unique_ptr<TDataCursor> clone;
        TDataCursor* changer = cursor.get();
        // The clone is held by the unique_ptr declared outside this statement, so changer stays
        // valid until the case ends.
        if (c.change == Change::IndexReplacedByClone) changer = (clone = cursor->CloneCursor()).get();
        changer->DeleteIndex("ByKey", true);
        TIndexDescriptor byCode;
        byCode.Name = "ByKey";
        // Same name, different key field: if the cursor still used what it kept of the old index,
        // the first code would be 26 instead of 1.
        byCode.FieldNumbers[0] = kCode;
        changer->AddSecondaryIndex(byCode, false);
        cursor->SelectIndex("ByKey");
        EXPECT_EQ(firstCode(), 1);
        break;
      }
      case Change::EarlierFieldWidened: {
        std::vector<TFieldDescriptor> fields;
        for (uint16_t i = 1; i <= 3; ++i) {
          TFieldDescriptor field;
          cursor->CopyTableFieldDesc(i, field);
          fields.push_back(field);
        }
        // Widening Note from 8 to 20 shifts Name further along the record, while Name keeps its
        // number and length. The index descriptor therefore stays equal, and comparing descriptors
        // alone would not reveal the move.
        fields[1].Length = 20;
        // Has one entry for every index slot; only slots 0, 1 and the system text slot are filled,
        // and the rest stay default.
        std::vector<TIndexDescriptor> indexes(kIndexSlotCount);
        for (uint8_t slot = 0; slot <= 1; ++slot) cursor->GetIndexDesc(slot, indexes[slot]);
        cursor->GetIndexDesc(kSysTextSlot, indexes[kSysTextSlot]);
        const TIndexDescriptor before = indexes[1];
        // The field and index descriptors are copied before this point because the restructure
        // runs on a closed cursor and leaves it closed.
        cursor->CloseCursor(true);
        cursor->RestructureTable(0, 0, 1, 0, false, "", "", 512, 3, fields, 1, indexes, true, -1, nullptr, {}, {},
                                 true, false, false);
        ASSERT_FALSE(cursor->Open);
        cursor->OpenCursor();
        TIndexDescriptor after;
        cursor->GetIndexDesc(1, after);
        // These checks guard the premise of the case: if the descriptor differed, the test would
        // no longer show that a moved field alone is noticed.
        ASSERT_EQ(after.Name, before.Name);
        ASSERT_EQ(after.KeySize, before.KeySize);
        ASSERT_EQ(after.FieldNumbers, before.FieldNumbers);
        cursor->SelectIndex("ByKey");
        EXPECT_EQ(firstCode(), 26);
        // Keys built now read the moved field: a search finds its record.
        std::vector<uint8_t> key = NewRecord(*cursor);
        // Only the indexed field is filled in the search record; the complete record comes back in
        // found.
        SetText(*cursor, key, kName, nameOf(9));
        std::vector<uint8_t> found(cursor->RecordSize);
        EXPECT_TRUE(cursor->Find(false, key.data(), 0, false, 0, found.data()));
        EXPECT_EQ(GetInt(*cursor, found, kCode), 9);
        row = NewRecord(*cursor);
        SetInt(*cursor, row, kCode, 40);
        // At 18 characters this fits the widened Note but not the old length of 8.
        SetText(*cursor, row, kNote, "a much longer note");
        SetText(*cursor, row, kName, "az");
        cursor->AppendRecord(row.data(), true);
        // "az" sorts after "ax" (code 26) and before "bx" (code 15), so the new record is second
        // in index order.
        EXPECT_EQ(cursor->CurrentRecordNumber(), 2);
        std::vector<std::string> names;
        // The row buffer is reused for reading; GetNextRecord returns nonzero at the end, which
        // stops the loop after 26 original records and the added one.
        row.assign(cursor->RecordSize, 0);
        cursor->SetToBegin();
        while (cursor->GetNextRecord(row.data()) == 0) names.push_back(GetText(*cursor, row, kName));
        EXPECT_EQ(names.size(), 27u);
        EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
        break;
      }
    }
  }
}

TEST_F(DataCursorTest, HostSessionFreesItsRemainingCursors) {
  TDataSession host(true);
  TDataDirectory* database = host.OpenDataDirectory("Test", Folder.Folder, false);
  // Allocated without a matching delete because the database takes it over; deleting it here as
  // well would free it twice.
  auto* cursor = new TDataCursor(database);
  cursor->StoreTableName("Items");
  cursor->OpenCursor();
  EXPECT_EQ(database->Cursors.size(), 1u);
  host.CloseDataDirectory(database, true);  // frees the open cursor with it (ASan checks the leak)
}

}  // namespace
}  // namespace storage
