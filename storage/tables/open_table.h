// One open table inside one database object: the table's data, index and
// blob files with their buffers, shared by every cursor of the session that
// opens the same table name and kind through that database object.
//
// The table object is where the engine meets other processes: it takes and
// releases the table's read, write and transaction locks and the record
// locks (byte ranges in the three files), learns from the change counters
// of the file headers that another process changed the table, writes and
// discards buffers, takes part in its database object's transactions, and
// creates, opens, closes, deletes, renames, empties and backs up its files.
// The cursor reaches the three file objects through the thin forwarding
// operations at the end of the class.
//
// The lifecycle and transaction operations are virtual so that tests of the
// layers above can stand in for the files.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "storage/files/blob_file.h"
#include "storage/files/data_file.h"
#include "storage/files/data_file_owner.h"
#include "storage/files/journal.h"
#include "storage/index/index_cursor.h"
#include "storage/index/index_file.h"
#include "storage/index/records_bitmap.h"

namespace storage {

class TDataDirectory;
class TDataSession;
class TDataTable;

// The new table's structure as the table creation gathers it. The arrays
// belong to the caller and are read only during the creation.
struct TTableStructure {
  int16_t LanguageId = 0;
  int16_t SortId = 0;
  int16_t UserMajorVersion = 1;
  int16_t UserMinorVersion = 0;
  bool Encrypted = false;
  std::string Password;
  std::string Description;
  uint16_t BlobBlockSize = 512;
  // Complete descriptors (sizes and offsets filled in); FieldCount are used.
  int32_t FieldCount = 0;
  std::span<const TFieldDescriptor> FieldDescriptors;
  // Entry 0 the primary index, 1 to IndexCount the secondary indexes,
  // entry kSysTextSlot the "Sys Text" descriptor.
  int32_t IndexCount = 0;
  std::span<const TIndexDescriptor> IndexDescriptors;
};

class TDataTable : public TDataFileOwner {
 public:
  // TDataTable.CreateTableObject: all flags clear, counts 0, the three
  // bitmaps and the three file objects.
  explicit TDataTable(TDataDirectory* directory);
  TDataTable(const TDataTable&) = delete;
  TDataTable& operator=(const TDataTable&) = delete;
  // Closes the files, discarding what is buffered for a temporary table and
  // what a transaction still holds.
  virtual ~TDataTable();

  // Inherited from TDataFileOwner: TableName (as the opener gave it, with
  // or without ".DAT"), TransactionLocked and WrittenSinceOpen.
  TDataDirectory* Directory;
  uint16_t OpenCount = 0;        // open references (cursors and openers)
  uint16_t UserCursorCount = 0;  // ordinary cursors among them
  bool FilesOpen = false;
  bool Exclusive = false;  // no locks, no change detection
  bool ReadOnly = false;   // no writes, no flushes
  bool ReadOnlyAttribute = false;  // a file is marked read-only: no locks either
  bool InMemory = false;  // part of the table's identity
  bool Temporary = false;
  std::unique_ptr<TDataFile> DataFile;
  std::unique_ptr<TIndexFile> IndexFile;
  std::unique_ptr<TBlobFile> BlobFile;
  // The index file was missing at open and was made anew; its header checks
  // are skipped and the cursor rebuilds the indexes.
  bool IndexRecreated = false;
  // The blob file was missing, cut inside its header or garbage at open
  // (the error it gave, 0 when sound): it stays closed, every open but a
  // repair's fails with that error, and a repair makes it anew.
  uint16_t BlobFileLost = 0;
  TRecordsBitmap LockedRecords;        // lock bytes this object holds
  TRecordsBitmap CursorLockedRecords;  // records some cursor of it holds
  TRecordsBitmap DeferredUnlocks;      // released when the transaction lock goes
  bool StatementLocked = false;
  bool ReadLocked = false;
  bool WriteLocked = false;
  // Reader slots of the index file and the blob file; 0 when none is held.
  std::array<uint16_t, 2> ReadSlots{};
  std::array<uint16_t, 2> StatementSlots{};
  bool InTransaction = false;

  // The wait between record-lock attempts; tests put in their own.
  std::function<void(int milliseconds)> Sleep;

  void SetTableName(const std::string& name) { TableName = name; }
  void SetExclusive(bool value) { Exclusive = value; }
  void SetInMemory(bool value) { InMemory = value; }
  void SetTemporary(bool value) { Temporary = value; }
  void AddOpenReference() { ++OpenCount; }
  void ReleaseOpenReference() {
    if (OpenCount > 0) --OpenCount;
  }
  void AddUserCursor() { ++UserCursorCount; }
  void RemoveUserCursor() {
    if (UserCursorCount > 0) --UserCursorCount;
  }
  bool InTransactionState() const { return InTransaction; }
  bool IsRemote() const;
  TDataSession& Session() const;
  // With blob fields and an open blob file.
  bool HasOpenBlobFile() const;

  // ---- lifecycle and files

  // Each file object's name and flags from the table's.
  void SetFileNames();
  // Adds an open reference; opens the three files at the first one. A
  // missing index file is made anew. A failed open closes what it opened.
  virtual void OpenTableFiles();
  // Drops an open reference; at the last one outside a transaction writes
  // an exclusive table's buffers (a temporary one's are dropped with
  // `discard`), releases every lock and closes the files.
  virtual void CloseTableFiles(bool discard);
  // Creates the three files from the structure and keeps them open, with
  // one open reference. A failed creation removes the files it made.
  virtual void CreateTableFiles(const TTableStructure* structure);
  virtual void DeleteTableFiles();
  // `newName` is a path when it holds a folder or drive part (or the table
  // is in memory), else a name in the database's folder. With `backup` the
  // files get the backup extensions, replacing older backups.
  virtual void RenameTableFiles(const std::string& newName, bool backup);
  void EmptyTableFiles();
  // Empties the files and drops every cached record, page and block.
  void EmptyTable();
  void EmptyIndexFile();
  // Writes the buffers, then copies the index file beside it as ".IBK".
  void BackupIndexFile();
  // Copies the ".IBK" file back over the index file unless `skipCopy`, and
  // deletes it with `deleteBackup`.
  void RestoreIndexFile(bool skipCopy, bool deleteBackup);

  // ---- change detection and buffers

  // Whether another process changed the table since the headers were last
  // read; the caches of a changed file are dropped.
  bool DetectChanges();
  // Inside a transaction only marks the forced headers changed. The files
  // go to disk in an order that leaves a write cut short by a crash
  // invisible: by default blob blocks before the records that point at
  // them and records before their keys; with kBlobsLast (a delete) the
  // records and keys that no longer point at a chain before the freed
  // chain. Either way a crash leaves at worst blocks nobody references.
  enum class TWriteOrder { kBlobsFirst, kBlobsLast };
  void WriteBuffers(bool trim, bool forceDataHeader, bool forceIndexHeader, bool forceBlobHeader, bool osFlush,
                    TWriteOrder order = TWriteOrder::kBlobsFirst);
  void TouchHeaders(bool data, bool index, bool blob);
  // Drops every cached record, page and block, changed or not.
  void DiscardBuffers(bool trim, bool reread);
  void FlushOSBuffers();

  // ---- locks

  // True when the table changed (the read lock taken on the way found it).
  // 10258 when the lock cannot be had within the session's retries.
  bool LockRecord(int32_t recordNumber);
  // Inside a transaction the release waits for the transaction's end.
  void UnlockRecord(int32_t recordNumber);
  void UnlockRecords(bool deferredOnly);
  void MarkCursorLock(int32_t recordNumber);
  void ClearCursorLock(int32_t recordNumber);
  bool IsCursorLocked(int32_t recordNumber);
  // Each lock answers whether the table changed; nothing is taken when the
  // table is exclusive or its files are marked read-only.
  bool LockForStatement();
  void UnlockForStatement();
  bool LockForRead();
  void UnlockForRead();
  // Inside a transaction whose journal takes every write of the table the
  // files stay as they were until the commit, so a write operation takes
  // no lock between processes: the commit takes the write lock instead.
  bool LockForWrite();
  void UnlockForWrite();
  void LockForTransaction();
  void UnlockForTransaction();
  // The table's writes all go into its transaction's journal, under the
  // transaction lock: no other process can write the table, and none sees
  // what this one writes before the commit. An append then takes no record
  // lock (nobody else can reach the new record before the commit).
  bool WritesHeldForCommit() const;

  // ---- journals

  // A local table of a folder on disk that may be written: its changes in
  // a transaction, and a post's on a shared table, go through a journal.
  bool TakesJournal() const;
  // The open files' reads and writes go through the journal / to the files
  // again (dropping what the journal held of them uncommitted).
  void AttachFiles(TJournal& journal);
  void DetachFiles();
  // Whether the files are in this table's post journal.
  bool InPostJournal() const;
  // Commits the post journal's changes; a commit that fails drops them and
  // every cached record, page and block, and re-reads the headers, so the
  // table is again as it is on disk.
  void CommitPostJournal(bool flush);

  // ---- transactions (driven by the database object)

  // Joins the transaction and takes the transaction lock.
  virtual void StartTransaction();
  // Discards the buffered changes, re-reads the headers, leaves the
  // transaction and releases its locks.
  virtual void RollbackTransaction();
  // Takes the write lock for the commit.
  virtual void PrepareCommit();
  // Writes every buffered change and the headers.
  virtual void CommitWrite(bool trim, bool osFlush);
  // With `end`, leaves the transaction and releases its locks; without,
  // stays in it and releases only the write lock and the deferred record
  // locks.
  virtual void FinishCommit(bool end);

  // ---- TDataFileOwner
  TDataFileSettings SessionSettings() override;
  bool IsPrimaryIndexInternal() override { return IndexFile->GetInternalPrimary(); }
  std::string GetDatabaseName() override;
  std::string PrivateDir() override;
  void SetRecordCount(int32_t count) override { IndexFile->SetRecordCount(count); }

  // ---- forwarders to the data file
  int32_t FieldCount() const { return DataFile->FieldCount(); }
  int32_t BlobFieldCount() const { return DataFile->BlobFieldCount(); }
  int32_t RecordSize() const { return DataFile->RecordSize(); }
  int32_t BlobBlockSize() const { return DataFile->BlobBlockSize(); }
  int32_t LanguageId() const { return DataFile->LanguageId(); }
  int32_t SortId() const { return DataFile->SortId(); }
  int32_t UserMajorVersion() const { return DataFile->UserMajorVersion(); }
  int32_t UserMinorVersion() const { return DataFile->UserMinorVersion(); }
  int32_t DataChangeCounter() const { return DataFile->ChangeCounter(); }
  int32_t PhysicalRecordCount() const { return DataFile->PhysicalRecordCount(); }
  int32_t LastRecordId() const { return DataFile->LastRecordId(); }
  int32_t NextRecordId() { return DataFile->NextRecordId(); }
  void SetLastRecordId(int32_t id) { DataFile->SetLastRecordId(id); }
  int32_t NextBlobRevision() { return DataFile->NextBlobRevision(); }
  int32_t FirstFreeRecord() { return DataFile->FirstFreeRecord(); }
  TFieldDescriptor GetFieldDescriptor(int32_t position) { return DataFile->GetFieldDescriptor(position); }
  void UpdateFieldDescriptor(int32_t position, const TFieldDescriptor& descriptor) {
    DataFile->UpdateFieldDescriptor(position, descriptor);
  }
  bool FindFieldByNumber(int32_t number, TFieldDescriptor& out) { return DataFile->FindFieldByNumber(number, out); }
  bool FindFieldByName(const std::string& name, TFieldDescriptor& out) { return DataFile->FindFieldByName(name, out); }
  int32_t FieldPositionByName(const std::string& name) { return DataFile->FieldPositionByName(name); }
  void GetHeader(uint8_t* out) { DataFile->GetHeader(out); }
  void SetTableAttributes(const std::string& password, const std::string& description, int32_t lastRecordId,
                          int16_t userMajorVersion, int16_t userMinorVersion) {
    DataFile->SetTableAttributes(password, description, lastRecordId, userMajorVersion, userMinorVersion);
  }
  std::string GetDescription() { return DataFile->GetDescription(); }
  bool IsEncrypted() const { return DataFile->IsEncrypted(); }
  std::string GetPassword() { return DataFile->GetPassword(); }
  void SortRecords(int32_t sortFieldCount, std::span<const TFieldDescriptor> sortFields, int32_t limit,
                   TSortRecordsProc filter, bool filterSet, TSortRecordsProc finish, bool finishSet,
                   TSortRecordsProc group, bool groupSet, TDataQuery* query, bool distinct, bool caseInsensitive) {
    DataFile->SortRecords(sortFieldCount, sortFields, limit, filter, filterSet, finish, finishSet, group, groupSet,
                          query, distinct, caseInsensitive);
  }
  bool GetRecord(TDataFileCursor* cursor, int32_t recordNumber, bool readAheadAllowed, bool useCursorReadAhead,
                 int32_t direction, TRecord*& record) {
    return DataFile->GetRecord(cursor, recordNumber, readAheadAllowed, useCursorReadAhead, direction, record);
  }
  bool ScanRecords(TDataFileCursor* cursor, int32_t first, int32_t last, const std::function<bool(int32_t)>& wanted,
                   const std::function<void(int32_t, const uint8_t*)>& visit) {
    return DataFile->ScanRecords(cursor, first, last, wanted, visit);
  }
  void ReleaseRecord(TRecord* record) { DataFile->ReleaseRecord(record); }
  bool AllocateRecord(TDataFileCursor* cursor, TRecord*& record) { return DataFile->AllocateRecord(cursor, record); }
  void FreeRecord(TRecord* record) { DataFile->FreeRecord(record); }
  TRecord* NewRecordObject() { return DataFile->NewRecordObject(); }
  void FreeRecordObject(TRecord* record) { DataFile->FreeRecordObject(record); }

  // ---- forwarders to the index file
  int32_t RecordCount() const { return IndexFile->GetRecordCount(); }
  void IncRecordCount() { IndexFile->IncRecordCount(); }
  void DecRecordCount() { IndexFile->DecRecordCount(); }
  uint32_t IndexChangeCounter() const { return IndexFile->GetChangeCounter(); }
  uint8_t IndexCount() const { return IndexFile->GetIndexCount(); }
  void SetIndexCount(uint8_t count) { IndexFile->SetIndexCount(count); }
  void SetPrimaryIndexInternal(bool value) { IndexFile->SetInternalPrimary(value); }
  TIndexDescriptor GetIndexDescriptor(int slot) const { return IndexFile->GetIndexDescriptor(slot); }
  std::array<uint16_t, kMaxKeyFields> GetKeyFieldNumbers(int slot) const {
    return IndexFile->GetKeyFieldNumbers(slot);
  }
  void SetRootPage(int slot, uint32_t page) { IndexFile->SetRootPageNumber(slot, page); }
  void SetTextParamPage(int slot, uint32_t page) { IndexFile->SetTextParamPageNumber(slot, page); }
  void SetIndexDescriptor(int slot, const TIndexDescriptor& definition) {
    IndexFile->SetIndexDescriptor(slot, definition);
  }
  void RenameIndexDescriptor(int slot, const TIndexDescriptor& definition) {
    IndexFile->RenameIndexDescriptor(slot, definition);
  }
  void AddIndexDescriptor(const TIndexDescriptor& definition) { IndexFile->AddIndexDescriptor(definition); }
  void DeleteIndexDescriptor(int slot, bool remove) { IndexFile->DeleteIndexDescriptor(slot, remove); }
  bool IndexNameExists(const std::string& name) const { return IndexFile->IndexNameExists(name); }
  void AllocatePage(TIndexCursor& cursor, TPage*& page) { IndexFile->AllocatePage(cursor, page); }
  void FreeIndexPage(TIndexCursor& cursor, TPage* page) { IndexFile->FreeIndexPage(cursor, page); }
  bool GetRootPage(TIndexCursor& cursor, TPage*& page, bool& restart) {
    return IndexFile->GetRootPage(cursor, page, restart);
  }
  bool GetTextParamPage(TIndexCursor& cursor, TPage*& page, bool& restart) {
    return IndexFile->GetTextParamPage(cursor, page, restart);
  }
  bool GetPage(TIndexCursor& cursor, uint32_t number, bool isNew, TPage*& page) {
    return IndexFile->GetPage(cursor, number, isNew, page);
  }
  void ReleasePage(TPage* page) { IndexFile->ReleasePage(page); }
  std::unique_ptr<TPage> NewPageObject() { return IndexFile->Pool().TakePage(); }
  void FreePageObject(std::unique_ptr<TPage>& page) { IndexFile->Pool().ReturnPage(page); }

  // ---- forwarders to the blob file (0 without blob fields)
  int32_t BlobChangeCounter() const;
  int32_t BlobBlockCount() const;
  bool NewBlock(TDataFileCursor* cursor, TBlock*& block) { return BlobFile->AllocateBlock(cursor, block); }
  bool GetBlock(TDataFileCursor* cursor, int32_t number, int32_t count, bool readAhead, TBlock*& block) {
    return BlobFile->GetBlock(cursor, number, count, readAhead, block);
  }
  void ReleaseBlock(TBlock* block) { BlobFile->ReleaseBlock(block); }
  // Releases a value's chain; true without action when the table has no
  // open blob file.
  bool FreeBlobChain(TDataFileCursor* cursor, int32_t& firstBlock, bool adopt, int32_t recordNumber,
                     int32_t revision);
  // Checks (and without verifyOnly mends) one value's chain; true without
  // an open blob file.
  bool VerifyBlobChain(TDataFileCursor* cursor, bool verifyOnly, bool adopt, int32_t recordNumber, int32_t revision,
                       int32_t& firstBlock);

  // ---- checks across the files
  // Opens the blob file; a lost one is noted in BlobFileLost, not raised.
  void OpenBlobFile();
  // The full header checks of each file at open: the index file's only when
  // it was not made anew, the blob file's only with blob fields; a lost
  // blob file raises the error it gave.
  void CheckFileHeaders();
  // Only the format versions (12035), for verify, repair and restructure.
  void CheckFileVersions(bool acceptLostBlobFile = false);
  // A repair's new, empty blob file in place of a lost one.
  void RecreateBlobFile();
  // Verify (and, without verifyOnly, repair) of the three file headers;
  // each logs its findings through its cursor. blobOk is true without blob
  // fields.
  void VerifyFiles(TDataFileCursor* dataCursor, TIndexCursor& indexCursor, bool verifyOnly, bool& dataOk,
                   bool& indexOk, bool& blobOk);

 private:
  // The index and blob files' view of the table.
  class TFileLink : public TIndexTable, public TBlobTable {
   public:
    explicit TFileLink(TDataTable& table) : Table(table) {}
    std::string TableName() const override { return Table.TableName; }
    std::string GetDatabaseName() const override { return Table.DisplayName(); }
    bool IsEncrypted() const override { return Table.DataFile->IsEncrypted(); }
    bool TransactionLocked() const override { return Table.TransactionLocked; }
    bool WriteLocked() const override;
    bool WrittenSinceOpen() const override { return Table.WrittenSinceOpen; }
    void SetWrittenSinceOpen(bool value) override { Table.WrittenSinceOpen = value; }
    int32_t FieldCount() const override { return Table.DataFile->FieldCount(); }
    TKeyField GetKeyField(uint16_t number) const override;
    std::string GetFieldName(uint16_t number) const override;
    int32_t IndexBufferSize() const override;
    bool StrictChangeDetection() const override;
    bool ForceBufferFlush() const override;
    std::string GetPrivateDir() const override;
    uint32_t BlobBufferSize() const override;
    uint32_t MaxBlobBlocks() const override;

    TDataTable& Table;
  };

  std::string DisplayName() const;
  [[noreturn]] void RaiseTableError(uint16_t code) const;
  // Sets each bitmap's record count to cover the data file's records and
  // at least `recordNumber`.
  void SizeBitmaps(int32_t recordNumber);
  bool TakeReadLock(std::array<uint16_t, 2>& slots);
  bool ReleaseReadLock(std::array<uint16_t, 2>& slots);
  // The data write byte (unless the transaction lock holds it), the index
  // write lock and the blob write lock; WriteLocked set.
  void TakeWriteLocks();
  std::string BackupIndexName() const;

  TFileLink fileLink_;
  // The journal of a post on a shared table, from its write lock to the
  // lock's release.
  std::unique_ptr<TJournal> postJournal_;
  // WriteLocked with the locks between processes taken (a write inside a
  // journaled transaction sets WriteLocked without them).
  bool writeLocksTaken_ = false;
};

// How table objects are made (TDataTable.CreateTableObject). The table
// object itself is the default; tests put a stand-in in.
using TDataTableFactory = std::function<TDataTable*(TDataDirectory* directory)>;
// Returns true, for use from a static initialiser.
bool RegisterDataTableFactory(TDataTableFactory factory);
// Installs a maker and returns the one it replaces; an empty maker restores
// the default.
TDataTableFactory ExchangeDataTableFactory(TDataTableFactory factory);
// A new table object on the database object.
TDataTable* CreateTableObject(TDataDirectory* directory);

}  // namespace storage
