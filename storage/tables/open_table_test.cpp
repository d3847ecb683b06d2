#include "storage/tables/open_table.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "storage/expressions/field_types.h"
#include "storage/files/data_file_testing.h"
#include "storage/files/file_list.h"
#include "storage/files/journal.h"
#include "storage/files/blob_file_header.h"
#include "storage/index/index_file_header.h"
#include "storage/runtime/engine_error.h"
#include "storage/tables/data_directory.h"
#include "storage/tables/data_session.h"
#include "storage/tables/transactions.h"

namespace storage {
namespace {

using testing::ErrorCodeOf;
using testing::Field;
using testing::LaidOut;
using testing::TTempFolder;

constexpr int64_t kDataHeaderSize = TDataFileHeader::kSize + 2 * TFieldDescriptor::kSize;  // two fields

// One session on a folder: the tests open a table through one or two
// sessions, as two users of one process would, so that their locks meet in
// the file list as those of two processes meet in the system.
class TUser {
 public:
  explicit TUser(const std::string& folder) {
    Session.LockRetryCount = 2;
    Session.LockWaitTime = 7;
    Database = Session.OpenDataDirectory("Test", folder, false);
  }
  TDataTable* Open(const std::string& name, const TTableOpenFlags& flags = {}) {
    TDataTable* table = nullptr;
    EXPECT_EQ(Database->OpenTable(name, table, flags), 0);
    if (table != nullptr) Quicken(*table);
    return table;
  }
  void Close(TDataTable* table, bool discard = true) { EXPECT_EQ(Database->CloseTable(table, discard, false, false), 0); }
  // Table locks try twice without waiting; record-lock waits are counted.
  void Quicken(TDataTable& table) {
    table.DataFile->WriteLockAttempts = 2;
    table.DataFile->WriteLockWaitTime = 0;
    table.IndexFile->LockAttempts = 2;
    table.IndexFile->Sleep = [](int) {};
    table.BlobFile->LockAttempts = 2;
    table.BlobFile->Sleep = [](int) {};
    table.Sleep = [this](int ms) { Sleeps.push_back(ms); };
  }

  TDataSession Session{false};
  TDataDirectory* Database = nullptr;
  std::vector<int> Sleeps;
};

// Appends a record holding `id` through the table's cache.
void Append(TDataTable& table, int32_t id) {
  TRecord* record = nullptr;
  ASSERT_TRUE(table.AllocateRecord(nullptr, record));
  record->Clear(true);
  platform::PutI32(record->DataPointer() + kRecordHeaderSize + 1, id);
  record->Dirty = true;
  table.ReleaseRecord(record);
  table.IncRecordCount();
}

int64_t SizeOf(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? -1 : static_cast<int64_t>(size);
}

class OpenTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fields_ = LaidOut({Field("Id", kFieldInteger), Field("Name", kFieldString, 20)});
    indexes_.resize(kSysTextSlot + 1);
    indexes_[1].Name = "ByName";
    indexes_[1].FieldCount = 1;
    indexes_[1].FieldNumbers[0] = 2;
    indexes_[1].KeySize = 22 + 4;
    indexes_[kSysTextSlot] = SysTextDescriptor();
    Create("Items");
  }

  TTableStructure Structure() {
    TTableStructure s;
    s.FieldCount = static_cast<int32_t>(fields_.size());
    s.FieldDescriptors = fields_;
    s.IndexCount = 1;
    s.IndexDescriptors = indexes_;
    return s;
  }
  void Create(const std::string& name) {
    TTableStructure s = Structure();
    TDataTable* table = nullptr;
    ASSERT_EQ(a_.Database->CreateTable(name, table, false, false, &s), 0);
    a_.Close(table, false);
  }
  std::string PathOf(const std::string& leaf) const { return folder_.Path(leaf); }

  TTempFolder folder_;  // first made, last gone
  std::vector<TFieldDescriptor> fields_;
  std::vector<TIndexDescriptor> indexes_;
  TUser a_{folder_.Folder};
  TUser b_{folder_.Folder};
};

// ------------------------------------------------------------ files

TEST_F(OpenTableTest, CreatedTableOpensWithItsHeadersWritten) {
  EXPECT_EQ(SizeOf(PathOf("Items.DAT")), kDataHeaderSize);
  EXPECT_EQ(SizeOf(PathOf("Items.IDX")), kIndexBlockSize);
  EXPECT_EQ(SizeOf(PathOf("Items.BLB")), -1);  // no blob field, no blob file

  TDataTable* table = a_.Open("items.dat");
  EXPECT_TRUE(table->FilesOpen);
  EXPECT_FALSE(table->IndexRecreated);
  EXPECT_FALSE(table->ReadOnly);
  table->CheckFileHeaders();
  EXPECT_EQ(table->FieldCount(), 2);
  EXPECT_TRUE(table->IsPrimaryIndexInternal());
  EXPECT_EQ(table->IndexCount(), 1);
  EXPECT_EQ(table->GetIndexDescriptor(1).Name, "ByName");
  EXPECT_EQ(table->GetIndexDescriptor(kSysTextSlot).Name, "Sys Text");
  EXPECT_EQ(table->DataFile->FileName, PathOf("items.DAT"));
  EXPECT_EQ(table->IndexFile->FileName, PathOf("items.IDX"));
}

TEST_F(OpenTableTest, LostIndexFileIsMadeAnew) {
  std::filesystem::remove(PathOf("Items.IDX"));
  TDataTable* table = a_.Open("Items");
  EXPECT_TRUE(table->IndexRecreated);
  EXPECT_EQ(SizeOf(PathOf("Items.IDX")), kIndexBlockSize);
  EXPECT_EQ(table->IndexCount(), 0);
  table->CheckFileHeaders();  // the new index file's checks are skipped
  a_.Close(table);
  table = a_.Open("Items");
  EXPECT_FALSE(table->IndexRecreated);
}

TEST_F(OpenTableTest, FailedOpenClosesWhatItOpened) {
  std::filesystem::remove(PathOf("Items.IDX"));
  std::filesystem::create_directory(PathOf("Items.IDX"));  // cannot be made anew
  TDataTable* table = nullptr;
  EXPECT_NE(ErrorCodeOf([&] { a_.Database->OpenTable("Items", table, {}); }), 0);
  EXPECT_TRUE(a_.Database->Tables.empty());
  // The data file was let go: an exclusive open elsewhere succeeds.
  std::filesystem::remove(PathOf("Items.IDX"));
  EXPECT_NE(b_.Open("Items", {.Exclusive = true}), nullptr);
}

TEST_F(OpenTableTest, FailedCreationLeavesNoFiles) {
  indexes_[1].Name = "";  // refused by the index file after the files exist
  TTableStructure s = Structure();
  TDataTable* table = nullptr;
  EXPECT_EQ(ErrorCodeOf([&] { a_.Database->CreateTable("Broken", table, false, false, &s); }), 10010);
  EXPECT_FALSE(a_.Database->TableExists("Broken", false));
  EXPECT_EQ(SizeOf(PathOf("Broken.IDX")), -1);
}

// Renames through a table object that is not open, as the database object
// does for a table no cursor holds.
void Rename(TDataDirectory* database, const std::string& from, const std::string& to, bool backup) {
  std::unique_ptr<TDataTable> table(CreateTableObject(database));
  table->SetTableName(from);
  table->RenameTableFiles(to, backup);
}

TEST_F(OpenTableTest, RenameToANameABackupOrAnotherFolder) {
  Rename(a_.Database, "Items", "Stock.DAT", false);
  EXPECT_EQ(SizeOf(PathOf("Items.DAT")), -1);
  EXPECT_EQ(SizeOf(PathOf("Stock.DAT")), kDataHeaderSize);
  EXPECT_EQ(SizeOf(PathOf("Stock.IDX")), kIndexBlockSize);

  Rename(a_.Database, "Stock", "Stock", true);
  EXPECT_EQ(SizeOf(PathOf("Stock.DBK")), kDataHeaderSize);
  EXPECT_EQ(SizeOf(PathOf("Stock.IBK")), kIndexBlockSize);
  EXPECT_EQ(SizeOf(PathOf("Stock.DAT")), -1);

  std::filesystem::create_directory(PathOf("elsewhere"));
  Create("Items");
  Rename(a_.Database, "Items", PathOf("elsewhere/Moved"), false);
  EXPECT_EQ(SizeOf(PathOf("elsewhere/Moved.DAT")), kDataHeaderSize);
  EXPECT_EQ(SizeOf(PathOf("elsewhere/Moved.IDX")), kIndexBlockSize);
}

TEST_F(OpenTableTest, SecondBackupReplacesTheFirst) {
  Rename(a_.Database, "Items", "Items", true);
  Create("Items");
  TDataTable* table = a_.Open("Items", {.Exclusive = true});
  Append(*table, 1);
  const int64_t recordSize = table->RecordSize();
  a_.Close(table);
  Rename(a_.Database, "Items", "Items", true);
  EXPECT_EQ(SizeOf(PathOf("Items.DBK")), kDataHeaderSize + recordSize);
  EXPECT_EQ(SizeOf(PathOf("Items.DAT")), -1);
}

TEST_F(OpenTableTest, DeleteRemovesTheTableEvenWithoutItsIndexFile) {
  std::filesystem::remove(PathOf("Items.IDX"));
  EXPECT_EQ(a_.Database->DeleteTable("Items", false), 0);
  EXPECT_FALSE(a_.Database->TableExists("Items", false));
  EXPECT_EQ(ErrorCodeOf([&] { a_.Database->DeleteTable("Items", false); }), 11010);
}

TEST_F(OpenTableTest, RestoredIndexFileIsReadAnew) {
  TDataTable* table = a_.Open("Items", {.Exclusive = true});
  table->BackupIndexFile();
  EXPECT_EQ(SizeOf(PathOf("Items.IBK")), kIndexBlockSize);
  table->DeleteIndexDescriptor(1, true);
  table->WriteBuffers(false, false, false, false, false);
  EXPECT_EQ(table->IndexCount(), 0);
  table->RestoreIndexFile(false, true);
  EXPECT_EQ(table->IndexCount(), 1);
  EXPECT_EQ(SizeOf(PathOf("Items.IBK")), -1);
  a_.Close(table);
  table = a_.Open("Items");
  EXPECT_EQ(table->IndexCount(), 1);  // the close wrote no stale header back
}

TEST_F(OpenTableTest, EmptyTableDropsRecordsAndCache) {
  TDataTable* table = a_.Open("Items", {.Exclusive = true});
  for (int32_t id = 1; id <= 3; ++id) Append(*table, id);
  table->WriteBuffers(false, false, false, false, false);
  table->EmptyTable();
  EXPECT_EQ(table->PhysicalRecordCount(), 0);
  EXPECT_EQ(table->RecordCount(), 0);
  EXPECT_EQ(table->DataFile->CachedRecordCount(), 0);
  EXPECT_EQ(SizeOf(PathOf("Items.DAT")), kDataHeaderSize);
}

TEST_F(OpenTableTest, TheSessionsOwnCacheSizesOverrideTheBufferSettingsForTheCachesAlone) {
  TDataTable* table = a_.Open("Items", {.Exclusive = true});
  const int32_t recordSize = table->RecordSize();
  EXPECT_EQ(table->DataFile->CacheCapacity(), 16384 / recordSize);
  EXPECT_EQ(table->IndexFile->CacheOf(0).Capacity, 2u);
  a_.Close(table);
  a_.Session.RecordCacheBytes = 1 << 20;
  a_.Session.IndexCacheBytes = 1 << 20;
  a_.Session.BlobCacheBytes = 1 << 20;
  table = a_.Open("Items", {.Exclusive = true});
  EXPECT_EQ(table->DataFile->CacheCapacity(), (1 << 20) / recordSize);
  EXPECT_EQ(table->IndexFile->CacheOf(0).Capacity, 128u);
  // What the buffer settings decide elsewhere stays theirs.
  EXPECT_EQ(table->SessionSettings().DataBufferSize, 16384);
  EXPECT_EQ(table->SessionSettings().MaxDataRecords, 8192);
  a_.Close(table);
}

TEST_F(OpenTableTest, ClosingAnExclusiveTemporaryTableWithDiscardWritesNothing) {
  for (bool discard : {true, false}) {
    SCOPED_TRACE(discard);
    // A temporary file goes at its close; a second name keeps its bytes.
    Create("Items");
    std::filesystem::remove(PathOf("Kept.DAT"));
    std::filesystem::create_hard_link(PathOf("Items.DAT"), PathOf("Kept.DAT"));
    TDataTable* table = a_.Open("Items", {.Temporary = true, .Exclusive = true});
    Append(*table, 1);
    const int64_t recordSize = table->RecordSize();
    a_.Close(table, discard);
    EXPECT_EQ(SizeOf(PathOf("Items.DAT")), -1);
    EXPECT_EQ(SizeOf(PathOf("Kept.DAT")), kDataHeaderSize + (discard ? 0 : recordSize));
  }
}

TEST_F(OpenTableTest, ReadOnlyFilesTakeNoLocks) {
  ::chmod(PathOf("Items.DAT").c_str(), 0444);
  TDataTable* table = a_.Open("Items");
  EXPECT_TRUE(table->ReadOnlyAttribute);
  EXPECT_TRUE(table->ReadOnly);
  EXPECT_FALSE(table->LockForRead());
  EXPECT_FALSE(table->LockForWrite());
  EXPECT_FALSE(table->LockRecord(1));
  EXPECT_FALSE(table->ReadLocked || table->WriteLocked);
}

TEST_F(OpenTableTest, BlobFileJoinsTheFilesAndTheLocks) {
  fields_ = LaidOut({Field("Id", kFieldInteger), Field("Notes", kFieldBlob, 0, kSubtypeMemo)});
  indexes_[1].FieldNumbers[0] = 1;
  indexes_[1].KeySize = 5 + 4;
  Create("Notes");
  EXPECT_EQ(SizeOf(PathOf("Notes.BLB")), TBlobFileHeader::kSize);
  TDataTable* reader = a_.Open("Notes");
  TDataTable* writer = b_.Open("Notes");
  EXPECT_TRUE(reader->HasOpenBlobFile());
  reader->CheckFileHeaders();

  EXPECT_FALSE(reader->LockForRead());
  EXPECT_NE(reader->ReadSlots[1], 0);  // a reader slot in the blob file too
  reader->BlobFile->UnlockRead(reader->ReadSlots[1]);
  reader->ReadSlots[1] = 0;
  // The index reader slot alone keeps the writer out, and the blob
  // reader slot alone does as well.
  EXPECT_EQ(ErrorCodeOf([&] { writer->LockForWrite(); }), 10249);
  reader->UnlockForRead();
  uint16_t blobSlot = 0;
  ASSERT_TRUE(reader->BlobFile->LockRead(blobSlot));
  EXPECT_EQ(ErrorCodeOf([&] { writer->LockForWrite(); }), 10249);
  EXPECT_TRUE(writer->DataFile->LockWrite());  // given back on the failure
  writer->DataFile->UnlockWrite();
  reader->BlobFile->UnlockRead(blobSlot);

  // A change of the blob file alone is a change of the table.
  EXPECT_FALSE(writer->LockForWrite());
  writer->WriteBuffers(false, false, false, true, false);
  writer->UnlockForWrite();
  EXPECT_TRUE(reader->LockForRead());
  EXPECT_EQ(reader->BlobChangeCounter(), writer->BlobChangeCounter());
  reader->UnlockForRead();
}

// A reader looks at each file's change counter first and reads a header
// only when its counter moved: a change of any one file alone is seen, in a
// plain table and in an encrypted one, and the new counters are taken.
TEST_F(OpenTableTest, AChangeOfAnyOneFileAloneIsSeenByTheNextReadLock) {
  fields_ = LaidOut({Field("Id", kFieldInteger), Field("Notes", kFieldBlob, 0, kSubtypeMemo)});
  indexes_[1].FieldNumbers[0] = 1;
  indexes_[1].KeySize = 5 + 4;
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "plain");
    const std::string name = encrypted ? "Secret" : "Plain";
    TTableStructure s = Structure();
    s.Encrypted = encrypted;
    s.Password = encrypted ? "word" : "";
    TDataTable* made = nullptr;
    ASSERT_EQ(a_.Database->CreateTable(name, made, false, false, &s), 0);
    a_.Close(made, false);
    TDataTable* reader = a_.Open(name);
    TDataTable* writer = b_.Open(name);
    ASSERT_TRUE(reader->HasOpenBlobFile());
    struct TCase {
      const char* File;
      bool Data, Index, Blob;
    };
    for (const TCase& c : {TCase{"data", true, false, false}, TCase{"index", false, true, false},
                           TCase{"blob", false, false, true}}) {
      SCOPED_TRACE(c.File);
      EXPECT_FALSE(reader->LockForRead());
      reader->UnlockForRead();
      EXPECT_FALSE(writer->LockForWrite());
      writer->WriteBuffers(false, c.Data, c.Index, c.Blob, false);
      writer->UnlockForWrite();
      EXPECT_TRUE(reader->LockForRead());
      EXPECT_EQ(reader->DataChangeCounter(), writer->DataChangeCounter());
      EXPECT_EQ(reader->IndexChangeCounter(), writer->IndexChangeCounter());
      EXPECT_EQ(reader->BlobChangeCounter(), writer->BlobChangeCounter());
      reader->UnlockForRead();
    }
    EXPECT_FALSE(reader->LockForRead());
    reader->UnlockForRead();
  }
}

// ------------------------------------------------------------ locks

TEST_F(OpenTableTest, ExclusiveTableTakesNoLocks) {
  TDataTable* table = a_.Open("Items", {.Exclusive = true});
  EXPECT_FALSE(table->LockRecord(1));
  EXPECT_FALSE(table->LockForWrite());
  EXPECT_FALSE(table->LockForRead());
  EXPECT_FALSE(table->WriteLocked || table->ReadLocked);
  EXPECT_TRUE(table->DataFile->LockWrite());  // the write byte is free
}

TEST_F(OpenTableTest, RecordLockHeldElsewhereFailsAfterTheRetries) {
  TDataTable* holder = a_.Open("Items");
  TDataTable* other = b_.Open("Items");
  EXPECT_FALSE(holder->LockRecord(4));
  holder->UnlockForRead();
  for (uint8_t retries : {0, 2}) {
    SCOPED_TRACE(retries);
    b_.Session.LockRetryCount = retries;
    b_.Sleeps.clear();
    EXPECT_EQ(ErrorCodeOf([&] { other->LockRecord(4); }), 10258);
    EXPECT_EQ(b_.Sleeps, std::vector<int>(retries, 7));
    EXPECT_FALSE(other->ReadLocked);  // given up so a writer can finish
  }
  EXPECT_FALSE(other->LockRecord(5));  // another record is free
  holder->UnlockRecord(4);
  other->UnlockForRead();
  EXPECT_FALSE(other->LockRecord(4));
  EXPECT_EQ(ErrorCodeOf([&] { holder->UnlockRecord(4); }), 10242);  // not held here
}

TEST_F(OpenTableTest, WriterExcludesReadersAndReadersExcludeTheWriter) {
  TDataTable* writer = a_.Open("Items");
  TDataTable* reader = b_.Open("Items");
  EXPECT_FALSE(writer->LockForWrite());
  EXPECT_EQ(ErrorCodeOf([&] { reader->LockForRead(); }), 10249);
  EXPECT_FALSE(reader->ReadLocked);
  writer->UnlockForWrite();

  EXPECT_FALSE(reader->LockForRead());
  EXPECT_FALSE(reader->LockForStatement());  // one lock of the object at a time
  EXPECT_EQ(ErrorCodeOf([&] { writer->LockForWrite(); }), 10249);
  EXPECT_FALSE(writer->WriteLocked);
  // The data write byte taken before the index lock failed was given back.
  EXPECT_TRUE(reader->DataFile->LockWrite());
  reader->DataFile->UnlockWrite();
  reader->UnlockForRead();
  EXPECT_FALSE(writer->LockForWrite());
  writer->UnlockForWrite();
}

TEST_F(OpenTableTest, ReadLockReportsAnotherWritersChangeAndDropsTheCache) {
  TDataTable* reader = a_.Open("Items");
  TDataTable* writer = b_.Open("Items");
  TRecord* record = nullptr;
  EXPECT_FALSE(reader->LockForRead());
  reader->UnlockForRead();

  EXPECT_FALSE(writer->LockForWrite());
  Append(*writer, 9);
  writer->WriteBuffers(false, true, true, false, false);
  writer->UnlockForWrite();

  EXPECT_TRUE(reader->LockForRead());
  EXPECT_EQ(reader->PhysicalRecordCount(), 1);
  EXPECT_EQ(reader->RecordCount(), 1);
  ASSERT_TRUE(reader->GetRecord(nullptr, 1, false, false, kReadForward, record));
  EXPECT_EQ(platform::GetI32(record->DataPointer() + kRecordHeaderSize + 1), 9);
  reader->ReleaseRecord(record);
  reader->UnlockForRead();
  EXPECT_FALSE(reader->LockForRead());
  reader->UnlockForRead();
}

// ------------------------------------------------------------ transactions

TEST_F(OpenTableTest, TransactionKeepsChangesInTheCacheUntilCommit) {
  TDataTable* table = a_.Open("Items");
  TDataTable* other = b_.Open("Items");
  StartTransactionOp(*a_.Database, false);
  EXPECT_TRUE(table->TransactionLocked);
  EXPECT_FALSE(other->DataFile->LockWrite());  // the transaction holds the write byte
  Append(*table, 1);
  table->WriteBuffers(false, true, true, false, false);
  EXPECT_EQ(SizeOf(PathOf("Items.DAT")), kDataHeaderSize);
  RollbackTransactionOp(*a_.Database, false);
  EXPECT_EQ(table->PhysicalRecordCount(), 0);
  EXPECT_EQ(table->RecordCount(), 0);
  EXPECT_FALSE(table->TransactionLocked);

  StartTransactionOp(*a_.Database, false);
  Append(*table, 2);
  Append(*table, 3);
  CommitTransactionOp(*a_.Database, true, false, false);
  EXPECT_FALSE(table->InTransaction || table->TransactionLocked || table->WriteLocked);
  EXPECT_TRUE(other->DataFile->LockWrite());
  other->DataFile->UnlockWrite();
  EXPECT_TRUE(other->LockForRead());  // sees the commit
  EXPECT_EQ(other->PhysicalRecordCount(), 2);
  EXPECT_EQ(other->RecordCount(), 2);
}

TEST_F(OpenTableTest, RecordUnlocksInsideATransactionWaitForItsEnd) {
  TDataTable* table = a_.Open("Items");
  TDataTable* other = b_.Open("Items");
  b_.Session.LockRetryCount = 0;
  auto heldElsewhere = [&](int32_t r) {
    const bool held = ErrorCodeOf([&] { other->LockRecord(r); }) == 10258;
    if (!held) other->UnlockRecord(r);
    other->UnlockForRead();
    return held;
  };
  StartTransactionOp(*a_.Database, false);
  for (int32_t r : {3, 4}) {
    table->LockRecord(r);
    table->UnlockForRead();
    table->UnlockRecord(r);
  }
  EXPECT_FALSE(table->LockRecord(4));  // held for the transaction: nothing new
  table->UnlockForRead();
  EXPECT_TRUE(heldElsewhere(3));
  EXPECT_TRUE(heldElsewhere(4));

  // An interval commit releases the deferred unlock of 3 and keeps the
  // transaction (and 4, locked again since).
  CommitTransactionOp(*a_.Database, false, false, false);
  EXPECT_TRUE(table->InTransaction && table->TransactionLocked);
  EXPECT_FALSE(heldElsewhere(3));
  EXPECT_TRUE(heldElsewhere(4));
  RollbackTransactionOp(*a_.Database, false);
  EXPECT_TRUE(heldElsewhere(4));  // its holder has not let it go
  table->UnlockRecord(4);
  EXPECT_FALSE(heldElsewhere(4));
}

// Inside a journaled transaction nothing reaches the files before the
// commit: a write operation takes no lock between processes, so readers go
// on reading the committed table, while the transaction's write byte still
// keeps every other writer out and the commit keeps readers out.
TEST_F(OpenTableTest, WritesInAJournaledTransactionLockNothingUntilTheCommit) {
  TDataTable* table = a_.Open("Items");
  TDataTable* other = b_.Open("Items");
  StartTransactionOp(*a_.Database, false);
  ASSERT_TRUE(table->WritesHeldForCommit());
  EXPECT_FALSE(table->LockForWrite());
  EXPECT_TRUE(table->WriteLocked);
  Append(*table, 1);
  table->WriteBuffers(false, true, true, false, false);
  EXPECT_FALSE(other->LockForRead());  // no reader is kept out, and nothing changed
  EXPECT_EQ(other->PhysicalRecordCount(), 0);
  other->UnlockForRead();
  EXPECT_EQ(ErrorCodeOf([&] { other->LockForWrite(); }), 10249);  // the write byte is held
  table->UnlockForWrite();
  EXPECT_FALSE(table->WriteLocked);

  table->PrepareCommit();
  EXPECT_EQ(ErrorCodeOf([&] { other->LockForRead(); }), 10249);  // the commit writes now
  // An interval commit gives the readers the table back and keeps the
  // transaction, whose next writes again take nothing.
  CommitTransactionOp(*a_.Database, false, false, false);
  EXPECT_TRUE(table->WritesHeldForCommit());
  EXPECT_FALSE(table->WriteLocked);
  EXPECT_TRUE(other->LockForRead());
  EXPECT_EQ(other->PhysicalRecordCount(), 1);
  other->UnlockForRead();
  EXPECT_FALSE(table->LockForWrite());
  Append(*table, 2);
  table->WriteBuffers(false, true, true, false, false);
  table->UnlockForWrite();
  EXPECT_FALSE(other->LockForRead());
  EXPECT_EQ(other->PhysicalRecordCount(), 1);
  other->UnlockForRead();

  CommitTransactionOp(*a_.Database, true, false, false);
  EXPECT_FALSE(table->InTransaction || table->TransactionLocked || table->WriteLocked);
  EXPECT_TRUE(other->LockForRead());
  EXPECT_EQ(other->PhysicalRecordCount(), 2);
  other->UnlockForRead();
  EXPECT_FALSE(other->LockForWrite());  // every lock of the commit was given back
  other->UnlockForWrite();
}

// The commit is where a journaled transaction meets the readers now: one
// that holds its reader slot throughout makes the commit fail, and the
// transaction is rolled back whole, its write byte and locks given back.
TEST_F(OpenTableTest, ACommitThatCannotKeepReadersOutRollsBackWhole) {
  TDataTable* table = a_.Open("Items");
  TDataTable* reader = b_.Open("Items");
  StartTransactionOp(*a_.Database, false);
  EXPECT_FALSE(table->LockForWrite());
  Append(*table, 1);
  table->WriteBuffers(false, true, true, false, false);
  table->UnlockForWrite();
  EXPECT_FALSE(reader->LockForRead());
  EXPECT_EQ(ErrorCodeOf([&] { CommitTransactionOp(*a_.Database, true, false, false); }), 10249);
  EXPECT_FALSE(table->InTransaction || table->TransactionLocked || table->WriteLocked);
  EXPECT_EQ(table->PhysicalRecordCount(), 0);
  EXPECT_TRUE(JournalFilesIn(folder_.Folder).empty());
  reader->UnlockForRead();
  EXPECT_FALSE(reader->LockForWrite());  // nothing of the commit is held
  reader->UnlockForWrite();
  EXPECT_FALSE(reader->LockForRead());
  EXPECT_EQ(reader->PhysicalRecordCount(), 0);
  reader->UnlockForRead();
}

TEST_F(OpenTableTest, ExclusiveTableInATransactionWritesItsBuffersFirst) {
  TDataTable* table = a_.Open("Items", {.Exclusive = true});
  Append(*table, 1);
  StartTransactionOp(*a_.Database, false);
  EXPECT_EQ(SizeOf(PathOf("Items.DAT")), kDataHeaderSize + table->RecordSize());
  Append(*table, 2);
  RollbackTransactionOp(*a_.Database, false);
  EXPECT_EQ(table->PhysicalRecordCount(), 1);
}

// ------------------------------------------------------------ two processes

// The child opens the table, takes the write lock, appends a record, writes
// and unlocks, then locks record 1 and holds it until the parent closes the
// pipe. It answers through its exit status.
TEST_F(OpenTableTest, AnotherProcessesWriteAndRecordLockAreSeen) {
  TDataTable* table = a_.Open("Items");
  EXPECT_FALSE(table->LockForRead());
  table->UnlockForRead();
  int toParent[2];
  int toChild[2];
  ASSERT_EQ(::pipe(toParent), 0);
  ASSERT_EQ(::pipe(toChild), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(toParent[0]);
    ::close(toChild[1]);
    int status = 1;
    try {
      DestroyFileList();  // its own handles, so its own locks
      TUser user(folder_.Folder);
      TDataTable* own = user.Open("Items");
      own->LockForWrite();
      Append(*own, 42);
      own->WriteBuffers(false, true, true, false, false);
      own->UnlockForWrite();
      own->LockRecord(1);
      status = 0;
      (void)!::write(toParent[1], "x", 1);
      char c;
      (void)!::read(toChild[0], &c, 1);  // holds the lock until the parent is done
    } catch (...) {
      (void)!::write(toParent[1], "x", 1);
    }
    platform::OsExitNow(status);
  }
  ::close(toParent[1]);
  ::close(toChild[0]);
  char c = 0;
  ASSERT_EQ(::read(toParent[0], &c, 1), 1);

  EXPECT_TRUE(table->LockForRead());
  EXPECT_EQ(table->PhysicalRecordCount(), 1);
  table->UnlockForRead();
  a_.Session.LockRetryCount = 1;
  EXPECT_EQ(ErrorCodeOf([&] { table->LockRecord(1); }), 10258);
  EXPECT_EQ(a_.Sleeps, std::vector<int>{7});

  ::close(toChild[1]);
  ::close(toParent[0]);
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(table->LockRecord(1));  // the child's lock went with it
}

}  // namespace
}  // namespace storage
