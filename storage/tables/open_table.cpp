#include "storage/tables/open_table.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "storage/runtime/engine_error.h"
#include "storage/runtime/path_utils.h"
#include "storage/tables/data_directory.h"
#include "storage/tables/data_session.h"

namespace storage {
namespace {

constexpr uint16_t kMissingFile = 11010;      // ISAM_OSENOENT
constexpr uint16_t kShortRead = 9217;         // a file shorter than a read needs
constexpr uint16_t kWrongVersion = 12035;     // a header of another format
constexpr uint16_t kRecordInUse = 10258;      // record held by another user
constexpr uint16_t kCannotUnlock = 10242;     // a read or record lock not released
constexpr uint16_t kLockFailure = 10249;      // a table lock not obtained or released
constexpr int32_t kInitialBitmapRecords = 8'192;

constexpr char kDataExtension[] = ".DAT";
constexpr char kIndexExtension[] = ".IDX";
constexpr char kBlobExtension[] = ".BLB";
constexpr char kDataBackupExtension[] = ".DBK";
constexpr char kIndexBackupExtension[] = ".IBK";
constexpr char kBlobBackupExtension[] = ".BBK";

// "Items" and "Items.DAT" name the same files.
std::string TableFileName(const std::string& base, const char* extension) {
  return ForceFileExt(base, kDataExtension, extension);
}

template <class T>
struct TFactoryState {
  std::mutex Lock;
  T Factory;
};

TFactoryState<TDataTableFactory>& TableFactory() {
  static TFactoryState<TDataTableFactory> state;
  return state;
}

template <class T>
T Exchange(TFactoryState<T>& state, T factory) {
  std::lock_guard<std::mutex> guard(state.Lock);
  std::swap(state.Factory, factory);
  return factory;
}

template <class T>
T Current(TFactoryState<T>& state) {
  std::lock_guard<std::mutex> guard(state.Lock);
  return state.Factory;
}

// Runs every step, then raises the first failure: a failing step must not
// keep the later ones (closing files, releasing locks) from running.
class TAllSteps {
 public:
  template <class F>
  void Run(F&& step) {
    try {
      step();
    } catch (...) {
      if (!failure_) failure_ = std::current_exception();
    }
  }
  void Finish() {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  std::exception_ptr failure_;
};

}  // namespace

TDataTableFactory ExchangeDataTableFactory(TDataTableFactory factory) {
  return Exchange(TableFactory(), std::move(factory));
}

bool RegisterDataTableFactory(TDataTableFactory factory) {
  ExchangeDataTableFactory(std::move(factory));
  return true;
}

TDataTable* CreateTableObject(TDataDirectory* directory) {
  TDataTableFactory factory = Current(TableFactory());
  if (!factory) return new TDataTable(directory);
  return factory(directory);
}

// ---------------------------------------------------------------- life

TDataTable::TDataTable(TDataDirectory* directory) : Directory(directory), fileLink_(*this) {
  Sleep = [](int milliseconds) {
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  };
  for (TRecordsBitmap* bitmap : {&LockedRecords, &CursorLockedRecords, &DeferredUnlocks})
    bitmap->SetRecordCount(kInitialBitmapRecords);
  DataFile = std::make_unique<TDataFile>(this);
  IndexFile = std::make_unique<TIndexFile>(&fileLink_);
  BlobFile = std::make_unique<TBlobFile>(&fileLink_);
}

TDataTable::~TDataTable() {
  // Freeing cannot fail. What a transaction still holds is dropped, not
  // written; then the files close whatever the open count says.
  try {
    if (InTransaction) TDataTable::RollbackTransaction();
  } catch (...) {
  }
  InTransaction = false;
  try {
    if (FilesOpen) {
      OpenCount = 1;
      TDataTable::CloseTableFiles(true);
    }
  } catch (...) {
  }
}

bool TDataTable::IsRemote() const { return Directory->Session->IsRemote; }

TDataSession& TDataTable::Session() const { return *Directory->Session; }

bool TDataTable::HasOpenBlobFile() const {
  return BlobFile->IsOpen && DataFile->BlobFieldCount() > 0;
}

std::string TDataTable::DisplayName() const { return Directory->GetDisplayName(); }

std::string TDataTable::GetDatabaseName() { return DisplayName(); }

std::string TDataTable::PrivateDir() { return Session().GetPrivateDir(); }

TDataFileSettings TDataTable::SessionSettings() {
  const TDataSession& session = Session();
  TDataFileSettings settings;
  settings.DataBufferSize = static_cast<int32_t>(session.DataBufferSize);
  settings.MaxDataRecords = static_cast<int32_t>(session.MaxDataRecords);
  settings.ForceBufferFlush = session.ForceBufferFlush;
  settings.StrictChangeDetection = session.StrictChangeDetection;
  settings.LockRetryCount = session.LockRetryCount;
  settings.LockWaitTime = session.LockWaitTime;
  settings.RecordCacheBytes = static_cast<int32_t>(std::min<uint32_t>(session.RecordCacheBytes, INT32_MAX));
  return settings;
}

void TDataTable::RaiseTableError(uint16_t code) const {
  RaiseEngineError(code, {.database = DisplayName(), .table = TableName});
}

// ---------------------------------------------------------------- files

void TDataTable::SetFileNames() {
  const std::string base = Directory->Path + TableName;
  DataFile->FileName = TableFileName(base, kDataExtension);
  IndexFile->FileName = TableFileName(base, kIndexExtension);
  BlobFile->FileName = TableFileName(base, kBlobExtension);
  for (TFileHandler* file : {static_cast<TFileHandler*>(DataFile.get()), static_cast<TFileHandler*>(IndexFile.get()),
                             static_cast<TFileHandler*>(BlobFile.get())}) {
    if (file == nullptr) continue;
    file->Exclusive = Exclusive;
    file->OpenedReadOnly = ReadOnly;
    file->InMemory = InMemory;
    file->Temporary = Temporary;
  }
}

void TDataTable::OpenTableFiles() {
  AddOpenReference();
  if (FilesOpen) return;
  FilesOpen = true;
  if (IsRemote()) return;
  IndexRecreated = false;
  SetFileNames();
  try {
    DataFile->OpenFile();
    try {
      IndexFile->OpenFile();
    } catch (const EIsamEngineError& error) {
      // An index file cut inside its header (the only read of an open)
      // holds nothing to keep: it is lost like a missing one.
      if (error.ErrorCode != kMissingFile && error.ErrorCode != kShortRead) throw;
      IndexFile->CloseFile();
      // A lost index file is made anew; the cursor rebuilds its indexes.
      IndexRecreated = true;
      IndexFile->CreateNewFile();
      IndexFile->WriteHeader(true);
      IndexFile->CloseFile();
      IndexFile->OpenFile();
    }
    if (DataFile->BlobFieldCount() > 0) {
      BlobFile->BlockSize = static_cast<uint16_t>(DataFile->BlobBlockSize());
      OpenBlobFile();
    }
  } catch (...) {
    try {
      CloseTableFiles(true);
    } catch (...) {
      // the open's own failure is the one to report
    }
    throw;
  }
  const bool blob = BlobFile->IsOpen;
  ReadOnlyAttribute =
      DataFile->ReadOnlyAttribute || IndexFile->ReadOnlyAttribute || (blob && BlobFile->ReadOnlyAttribute);
  ReadOnly = DataFile->OpenedReadOnly || IndexFile->OpenedReadOnly || (blob && BlobFile->OpenedReadOnly) ||
             ReadOnlyAttribute;
  ReadSlots = {};
  StatementSlots = {};
}

void TDataTable::OpenBlobFile() {
  BlobFileLost = 0;
  try {
    BlobFile->OpenFile();
  } catch (const EIsamEngineError& error) {
    // The header is the only read of an open: a short read means a file
    // cut inside its header.
    if (error.ErrorCode != kMissingFile && error.ErrorCode != kShortRead) throw;
    BlobFile->CloseFile();
    BlobFileLost = error.ErrorCode;
    return;
  }
  // A header of another format whose block count the file size does not
  // give either is no blob file header at all.
  const int64_t header = static_cast<int64_t>(TBlobFileHeader::kSize);
  const int64_t blocks = std::max<int64_t>(0, BlobFile->GetSize() - header) / BlobFile->BlockBytes();
  if (BlobFile->Header.Format != TBlobFileHeader::kFormat && BlobFile->Header.NextBlock != blocks + 1) {
    BlobFile->CloseFile();
    BlobFileLost = kWrongVersion;
  }
}

void TDataTable::RecreateBlobFile() {
  BlobFile->CreateNewFile();
  BlobFileLost = 0;
}

void TDataTable::CloseTableFiles(bool discard) {
  if (!FilesOpen) return;
  ReleaseOpenReference();
  if (InTransaction || OpenCount > 0) return;
  const bool local = !IsRemote();
  // A failed write still closes the files and releases the locks, so that
  // no other process is shut out by a table this process has let go.
  TAllSteps steps;
  if (local && Exclusive && !ReadOnly) {
    steps.Run([&] {
      if (discard && Temporary)
        DiscardBuffers(true, false);
      else
        WriteBuffers(true, false, false, false, false);
    });
  }
  steps.Run([&] { UnlockRecords(false); });
  CursorLockedRecords.ClearAll();
  if (local) {
    steps.Run([&] { UnlockForRead(); });
    steps.Run([&] { UnlockForStatement(); });
    steps.Run([&] { UnlockForWrite(); });
    ReadSlots = {};
    StatementSlots = {};
    steps.Run([&] { IndexFile->CloseFile(); });
    steps.Run([&] { BlobFile->CloseFile(); });
    steps.Run([&] { DataFile->CloseFile(); });
    IndexRecreated = false;
    BlobFileLost = 0;
    WrittenSinceOpen = false;
  }
  FilesOpen = false;
  steps.Finish();
}

void TDataTable::CreateTableFiles(const TTableStructure* structure) {
  AddOpenReference();
  FilesOpen = true;
  if (IsRemote()) return;
  SetFileNames();
  ReadOnly = false;
  ReadOnlyAttribute = false;
  IndexRecreated = false;
  ReadSlots = {};
  StatementSlots = {};
  try {
    const TTableStructure& s = *structure;
    DataFile->CreateTableFile(s.LanguageId, s.SortId, s.UserMajorVersion, s.UserMinorVersion, s.Encrypted,
                              s.Password, s.Description, s.BlobBlockSize, s.FieldCount, s.FieldDescriptors);
    IndexFile->CreateNewFile();
    if (!s.IndexDescriptors.empty()) IndexFile->SetPrimaryIndex(s.IndexDescriptors[0]);
    for (int32_t i = 1; i <= s.IndexCount && static_cast<size_t>(i) < s.IndexDescriptors.size(); ++i)
      IndexFile->AddIndexDescriptor(s.IndexDescriptors[static_cast<size_t>(i)]);
    if (s.IndexDescriptors.size() > kSysTextSlot) IndexFile->SetIndexDescriptor(kSysTextSlot, s.IndexDescriptors[kSysTextSlot]);
    if (DataFile->BlobFieldCount() > 0) {
      BlobFile->BlockSize = static_cast<uint16_t>(DataFile->BlobBlockSize());
      BlobFile->CreateNewFile();
    }
  } catch (...) {
    // A half-made table is not left behind to be mistaken for a real one.
    for (TFileHandler* file : {static_cast<TFileHandler*>(IndexFile.get()),
                               static_cast<TFileHandler*>(BlobFile.get()), static_cast<TFileHandler*>(DataFile.get())}) {
      if (file == nullptr || !file->IsOpen) continue;
      try {
        file->CloseFile();
        file->RemoveFile();
      } catch (...) {
      }
    }
    WrittenSinceOpen = false;
    FilesOpen = false;
    ReleaseOpenReference();
    throw;
  }
}

void TDataTable::DeleteTableFiles() {
  if (IsRemote()) return;
  SetFileNames();
  DataFile->RemoveFile();
  // A table whose index file was lost is still deleted whole.
  if (IndexFile->ExistsOnDisk()) IndexFile->RemoveFile();
  if (BlobFile->ExistsOnDisk()) BlobFile->RemoveFile();
}

void TDataTable::RenameTableFiles(const std::string& newName, bool backup) {
  if (IsRemote()) return;
  SetFileNames();
  const std::string target = HasPathOrDrive(newName) || InMemory ? newName : Directory->Path + newName;
  struct TStep {
    TFileHandler* File;
    const char* Extension;
    const char* BackupExtension;
  };
  const TStep steps[] = {{DataFile.get(), kDataExtension, kDataBackupExtension},
                         {IndexFile.get(), kIndexExtension, kIndexBackupExtension},
                         {BlobFile.get(), kBlobExtension, kBlobBackupExtension}};
  for (const TStep& step : steps) {
    if (step.File == nullptr) continue;
    const std::string destination = TableFileName(target, backup ? step.BackupExtension : step.Extension);
    if (!step.File->ExistsOnDisk()) continue;
    if (backup && FileList().FileEntryExists(destination, InMemory)) {
      const int32_t result = FileList().DeleteFileEntry(destination, InMemory);
      if (result < 0)
        RaiseEngineError(static_cast<uint16_t>(-result), {.database = DisplayName(), .table = destination});
    }
    step.File->RenameTo(destination);
  }
}

void TDataTable::EmptyTableFiles() {
  DataFile->EmptyRecords();
  IndexFile->EmptyIndexFile();
  if (HasOpenBlobFile()) BlobFile->EmptyBlocks();
}

void TDataTable::EmptyTable() {
  EmptyTableFiles();
  DiscardBuffers(true, false);
}

void TDataTable::EmptyIndexFile() { IndexFile->EmptyIndexFile(); }

std::string TDataTable::BackupIndexName() const {
  return TableFileName(Directory->Path + TableName, kIndexBackupExtension);
}

void TDataTable::BackupIndexFile() {
  WriteBuffers(false, false, false, false, false);
  IndexFile->CopyToFile(BackupIndexName(), false, 0, {}, nullptr);
}

void TDataTable::RestoreIndexFile(bool skipCopy, bool deleteBackup) {
  const std::string backupName = BackupIndexName();
  if (!skipCopy) {
    IndexFile->CopyFromFile(backupName, false, 0, {}, nullptr);
    // The file under the index object is another one now: what the object
    // held of the old one must not be written over it.
    IndexFile->DiscardPages(false);
    IndexFile->ReadHeader();
  }
  if (deleteBackup && FileList().FileEntryExists(backupName, InMemory)) {
    const int32_t result = FileList().DeleteFileEntry(backupName, InMemory);
    if (result < 0) RaiseEngineError(static_cast<uint16_t>(-result), {.database = DisplayName(), .table = backupName});
  }
}

// ---------------------------------------------------------------- buffers

bool TDataTable::DetectChanges() {
  // Each file's change counter is its first four bytes; a header is read
  // whole only when its counter moved. An encrypted table's index and blob
  // headers are scrambled whole, so they are read whole as they always were.
  const bool plain = !DataFile->IsEncrypted();
  const auto counterMoved = [plain](TFileHandler& file, uint32_t held, bool scrambled) {
    uint32_t onDisk = 0;
    return (scrambled && !plain) || !file.ReadChangeCounter(onDisk) || onDisk != held;
  };
  bool changed = false;
  if (IndexFile->IsOpen && counterMoved(*IndexFile, IndexFile->GetChangeCounter(), true) &&
      IndexFile->RefreshHeader()) {
    IndexFile->DiscardPages(false);
    DataFile->ReadHeader();
    DataFile->ClearRecordCache();
    changed = true;
  } else if (DataFile->IsOpen && counterMoved(*DataFile, static_cast<uint32_t>(DataFile->ChangeCounter()), false) &&
             DataFile->RefreshHeader()) {
    DataFile->ClearRecordCache();
    changed = true;
  }
  if (HasOpenBlobFile() && counterMoved(*BlobFile, static_cast<uint32_t>(BlobFile->ChangeCounter()), true) &&
      BlobFile->RefreshHeader()) {
    BlobFile->ClearBlockCache();
    changed = true;
  }
  // A writer killed in its in-place writes changed the counters first: its
  // marked journal is replayed before anything is read on.
  if (changed && TakesJournal() && Directory->RecoverJournals() > 0) DiscardBuffers(false, true);
  return changed;
}

void TDataTable::WriteBuffers(bool trim, bool forceDataHeader, bool forceIndexHeader, bool forceBlobHeader,
                              bool osFlush, TWriteOrder order) {
  if (ReadOnly) return;
  if (InTransaction) {
    TouchHeaders(forceDataHeader, forceIndexHeader, forceBlobHeader);
    return;
  }
  const bool flush = osFlush || Session().ForceBufferFlush;
  auto writeBlobs = [&] {
    if (!HasOpenBlobFile()) return;
    bool wrote = BlobFile->FlushBlocks();
    wrote = BlobFile->WriteHeader(forceBlobHeader) || wrote;
    if (wrote && flush) BlobFile->FlushFile();
    if (trim) BlobFile->ApplyCacheLimits();
  };
  if (order == TWriteOrder::kBlobsFirst) writeBlobs();
  if (DataFile->IsOpen) {
    bool wrote = DataFile->FlushRecords();
    wrote = DataFile->WriteHeader(forceDataHeader) || wrote;
    wrote = DataFile->WriteFieldDescriptors() || wrote;
    if (wrote && flush) DataFile->FlushFile();
    if (trim) DataFile->ApplyCacheLimits();
  }
  if (IndexFile->IsOpen) {
    bool wrote = IndexFile->FlushPages(false);
    wrote = IndexFile->WriteHeader(forceIndexHeader) || wrote;
    if (wrote && flush) IndexFile->FlushFile();
    if (trim) IndexFile->TrimCache();
  }
  if (order == TWriteOrder::kBlobsLast) writeBlobs();
  if (InPostJournal()) CommitPostJournal(flush);
}

// ---------------------------------------------------------------- journals

bool TDataTable::TakesJournal() const {
  return FilesOpen && !InMemory && !Temporary && !ReadOnly && Directory->TakesJournals();
}

void TDataTable::AttachFiles(TJournal& journal) {
  for (TFileHandler* file : {static_cast<TFileHandler*>(DataFile.get()), static_cast<TFileHandler*>(IndexFile.get()),
                             static_cast<TFileHandler*>(BlobFile.get())})
    if (file->IsOpen && file->Journal == nullptr) journal.Attach(*file);
}

void TDataTable::DetachFiles() {
  for (TFileHandler* file : {static_cast<TFileHandler*>(DataFile.get()), static_cast<TFileHandler*>(IndexFile.get()),
                             static_cast<TFileHandler*>(BlobFile.get())})
    if (file->Journal != nullptr) file->Journal->Detach(*file);
}

bool TDataTable::InPostJournal() const { return postJournal_ && DataFile->Journal == postJournal_.get(); }

void TDataTable::CommitPostJournal(bool flush) {
  try {
    postJournal_->Commit(flush);
  } catch (...) {
    postJournal_->Discard();
    try {
      DiscardBuffers(false, true);
    } catch (...) {
    }
    throw;
  }
}

void TDataTable::TouchHeaders(bool data, bool index, bool blob) {
  if (data && DataFile->IsOpen) DataFile->TouchHeader();
  if (index && IndexFile->IsOpen) IndexFile->MarkHeaderChanged();
  if (blob && HasOpenBlobFile()) BlobFile->TouchHeader();
}

void TDataTable::DiscardBuffers(bool trim, bool reread) {
  if (DataFile->IsOpen) {
    DataFile->ClearRecordCache();
    if (trim) DataFile->ApplyCacheLimits();
    if (reread) DataFile->ReadHeader();
  }
  if (IndexFile->IsOpen) {
    IndexFile->DiscardPages(false);
    if (trim) IndexFile->TrimCache();
    if (reread) IndexFile->ReadHeader();
  }
  if (HasOpenBlobFile()) {
    BlobFile->ClearBlockCache();
    if (trim) BlobFile->ApplyCacheLimits();
    if (reread) BlobFile->ReadHeader();
  }
}

void TDataTable::FlushOSBuffers() {
  if (ReadOnly || Session().ForceBufferFlush) return;
  if (DataFile->IsOpen) DataFile->FlushFile();
  if (IndexFile->IsOpen) IndexFile->FlushFile();
  if (HasOpenBlobFile()) BlobFile->FlushFile();
}

// ---------------------------------------------------------------- locks

void TDataTable::SizeBitmaps(int32_t recordNumber) {
  int32_t count = std::max(DataFile->PhysicalRecordCount() + 1, recordNumber);
  auto grows = [&] {
    for (TRecordsBitmap* bitmap : {&LockedRecords, &CursorLockedRecords, &DeferredUnlocks})
      if (bitmap->RecordCount() < count) return true;
    return false;
  };
  if (!grows()) return;
  // A damaged header's count is no reason for memory: beyond the record
  // asked for, the bitmaps grow to the records the file holds.
  if (DataFile->IsOpen) count = std::max(DataFile->ReadableRecordCount() + 1, recordNumber);
  for (TRecordsBitmap* bitmap : {&LockedRecords, &CursorLockedRecords, &DeferredUnlocks})
    if (bitmap->RecordCount() < count) bitmap->SetRecordCount(count);
}

bool TDataTable::LockRecord(int32_t recordNumber) {
  if (Exclusive || ReadOnlyAttribute) return false;
  if (recordNumber <= 0) RaiseTableError(kRecordInUse);
  SizeBitmaps(recordNumber);
  if (TransactionLocked && LockedRecords.IsRecordIncluded(recordNumber)) {
    // Held for the transaction already; locked again, it stays held past
    // the transaction's end until this holder lets it go.
    DeferredUnlocks.ExcludeRecord(recordNumber);
    return false;
  }
  if (IsRemote()) {
    LockedRecords.IncludeRecord(recordNumber);
    DeferredUnlocks.ExcludeRecord(recordNumber);
    return false;
  }
  const TDataSession& session = Session();
  bool changed = session.StrictChangeDetection ? false : LockForRead();
  for (int32_t failures = 0;;) {
    if (DataFile->LockRecord(recordNumber)) {
      SizeBitmaps(recordNumber);
      LockedRecords.IncludeRecord(recordNumber);
      DeferredUnlocks.ExcludeRecord(recordNumber);
      return changed;
    }
    // A writer holding the record may need this read lock gone to finish.
    UnlockForRead();
    if (++failures > session.LockRetryCount) RaiseTableError(kRecordInUse);
    Sleep(session.LockWaitTime);
    if (!changed) changed = LockForRead();
  }
}

void TDataTable::UnlockRecord(int32_t recordNumber) {
  if (Exclusive || ReadOnlyAttribute) return;
  if (recordNumber <= 0) RaiseTableError(kCannotUnlock);
  SizeBitmaps(recordNumber);
  if (TransactionLocked) {
    DeferredUnlocks.IncludeRecord(recordNumber);
    return;
  }
  if (!LockedRecords.IsRecordIncluded(recordNumber)) RaiseTableError(kCannotUnlock);
  if (!IsRemote() && !DataFile->UnlockRecord(recordNumber)) RaiseTableError(kCannotUnlock);
  LockedRecords.ExcludeRecord(recordNumber);
  DeferredUnlocks.ExcludeRecord(recordNumber);
}

void TDataTable::UnlockRecords(bool deferredOnly) {
  // Every bit the storage holds, so that no lock outlives a table that
  // shrank below a record this object locked; nothing is sized for it.
  const int64_t bits = std::min<int64_t>(LockedRecords.StorageSize() * 8, INT32_MAX);
  TAllSteps steps;
  for (int64_t bit = 1; bit <= bits; ++bit) {
    if ((bit - 1) % 32 == 0 && LockedRecords.Word(static_cast<int32_t>((bit - 1) / 32)) == 0) {
      bit += 31;
      continue;
    }
    const auto r = static_cast<int32_t>(bit);
    if (!LockedRecords.IsRecordIncluded(r)) continue;
    if (deferredOnly && !DeferredUnlocks.IsRecordIncluded(r)) continue;
    steps.Run([&] { UnlockRecord(r); });
  }
  steps.Finish();
}

void TDataTable::MarkCursorLock(int32_t recordNumber) {
  SizeBitmaps(recordNumber);
  CursorLockedRecords.IncludeRecord(recordNumber);
}

void TDataTable::ClearCursorLock(int32_t recordNumber) {
  SizeBitmaps(recordNumber);
  CursorLockedRecords.ExcludeRecord(recordNumber);
}

bool TDataTable::IsCursorLocked(int32_t recordNumber) {
  SizeBitmaps(recordNumber);
  return CursorLockedRecords.IsRecordIncluded(recordNumber);
}

bool TDataTable::TakeReadLock(std::array<uint16_t, 2>& slots) {
  uint16_t indexSlot = 0;
  if (!IndexFile->LockRead(indexSlot)) return false;
  uint16_t blobSlot = 0;
  if (HasOpenBlobFile() && !BlobFile->LockRead(blobSlot)) {
    IndexFile->UnlockRead(indexSlot);
    return false;
  }
  slots = {indexSlot, blobSlot};
  return true;
}

bool TDataTable::ReleaseReadLock(std::array<uint16_t, 2>& slots) {
  bool released = true;
  if (slots[1] != 0) released = BlobFile->UnlockRead(slots[1]);
  if (slots[0] != 0) released = IndexFile->UnlockRead(slots[0]) && released;
  slots = {};
  return released;
}

bool TDataTable::LockForRead() {
  if (StatementLocked || ReadLocked || WriteLocked || TransactionLocked || Exclusive || ReadOnlyAttribute) return false;
  if (!TakeReadLock(ReadSlots)) RaiseTableError(kLockFailure);
  ReadLocked = true;
  return DetectChanges();
}

void TDataTable::UnlockForRead() {
  if (!ReadLocked) return;
  ReadLocked = false;
  if (!ReleaseReadLock(ReadSlots)) RaiseTableError(kCannotUnlock);
}

bool TDataTable::LockForStatement() {
  if (StatementLocked || ReadLocked || WriteLocked || TransactionLocked || Exclusive || ReadOnlyAttribute) return false;
  if (!TakeReadLock(StatementSlots)) RaiseTableError(kLockFailure);
  StatementLocked = true;
  return DetectChanges();
}

void TDataTable::UnlockForStatement() {
  if (!StatementLocked) return;
  StatementLocked = false;
  if (!ReleaseReadLock(StatementSlots)) RaiseTableError(kCannotUnlock);
}

bool TDataTable::WritesHeldForCommit() const {
  if (!InTransaction || !TransactionLocked || Exclusive || IsRemote() || !DataFile->IsOpen) return false;
  const TJournal* journal = DataFile->Journal;
  if (journal == nullptr || journal == postJournal_.get()) return false;
  return (!IndexFile->IsOpen || IndexFile->Journal == journal) && (!BlobFile->IsOpen || BlobFile->Journal == journal);
}

void TDataTable::TakeWriteLocks() {
  const bool takeDataByte = !TransactionLocked;
  if (takeDataByte && !DataFile->LockWrite()) RaiseTableError(kLockFailure);
  if (!IndexFile->LockWrite()) {
    if (takeDataByte) DataFile->UnlockWrite();
    RaiseTableError(kLockFailure);
  }
  if (HasOpenBlobFile() && !BlobFile->LockWrite()) {
    IndexFile->UnlockWrite();
    if (takeDataByte) DataFile->UnlockWrite();
    RaiseTableError(kLockFailure);
  }
  WriteLocked = true;
  writeLocksTaken_ = true;
}

bool TDataTable::LockForWrite() {
  if (WriteLocked || Exclusive || ReadOnlyAttribute) return false;
  if (WritesHeldForCommit()) {
    WriteLocked = true;
    return false;
  }
  TakeWriteLocks();
  if (InTransaction) return false;
  bool changed = false;
  try {
    changed = DetectChanges();
  } catch (...) {
    UnlockForWrite();
    throw;
  }
  // A post writes through a journal of its own, committed when it writes
  // its buffers, so a kill leaves none of it or all of it.
  if (TakesJournal()) {
    if (!postJournal_) postJournal_ = std::make_unique<TJournal>(Directory->Path, Session().JournalBufferSize);
    AttachFiles(*postJournal_);
  }
  return changed;
}

void TDataTable::UnlockForWrite() {
  if (!WriteLocked) return;
  std::exception_ptr failure;
  if (InPostJournal()) {
    // What the post wrote and did not commit (it failed half-way) goes to
    // the files as writes outside a journal always did; the lock goes
    // whatever happens.
    try {
      if (postJournal_->HasChanges()) CommitPostJournal(Session().ForceBufferFlush);
    } catch (...) {
      failure = std::current_exception();
    }
    DetachFiles();
  }
  WriteLocked = false;
  bool released = true;
  if (writeLocksTaken_) {
    writeLocksTaken_ = false;
    if (HasOpenBlobFile()) released = BlobFile->UnlockWrite();
    released = IndexFile->UnlockWrite() && released;
    if (!TransactionLocked) released = DataFile->UnlockWrite() && released;
  }
  if (failure) std::rethrow_exception(failure);
  if (!released) RaiseTableError(kLockFailure);
}

void TDataTable::LockForTransaction() {
  if (TransactionLocked || ReadOnlyAttribute) return;
  const bool shared = !IsRemote() && !Exclusive;
  if (shared && !DataFile->LockWrite()) RaiseTableError(kLockFailure);
  TransactionLocked = true;
  if (shared) DetectChanges();
}

void TDataTable::UnlockForTransaction() {
  if (!TransactionLocked) return;
  const bool released = IsRemote() || Exclusive || DataFile->UnlockWrite();
  TransactionLocked = false;
  if (!released) RaiseTableError(kLockFailure);
  if (!Exclusive) UnlockRecords(true);
}

// ---------------------------------------------------------------- transactions

void TDataTable::StartTransaction() {
  if (ReadOnly || InTransaction) return;
  if (!IsRemote()) {
    if (Exclusive) WriteBuffers(false, false, false, false, false);
    // A rollback drops the temporary indexes' cached pages: what they held
    // before the transaction must be in their file.
    if (IndexFile->IsOpen) IndexFile->FlushPages(true);
  }
  InTransaction = true;
  TransactionLocked = false;
  LockForTransaction();
  if (TakesJournal()) AttachFiles(Directory->TransactionJournal());
}

void TDataTable::RollbackTransaction() {
  if (ReadOnly || !InTransaction) return;
  InTransaction = false;
  // The transaction lock goes even when the buffers cannot be re-read.
  TAllSteps steps;
  if (!IsRemote()) {
    steps.Run([&] { DetachFiles(); });
    steps.Run([&] { DiscardBuffers(true, true); });
    if (IndexFile->IsOpen) IndexFile->DiscardPages(true);
  }
  steps.Run([&] { UnlockForTransaction(); });
  steps.Finish();
}

void TDataTable::PrepareCommit() {
  if (IsRemote() || ReadOnly || !InTransaction || Exclusive || ReadOnlyAttribute) return;
  // The commit writes the files: readers are kept out now, whatever the
  // transaction's own writes took.
  if (!writeLocksTaken_) TakeWriteLocks();
}

void TDataTable::CommitWrite(bool trim, bool osFlush) {
  if (IsRemote() || ReadOnly || !InTransaction) return;
  InTransaction = false;
  try {
    WriteBuffers(trim, false, false, false, osFlush);
  } catch (...) {
    InTransaction = true;
    throw;
  }
  InTransaction = true;
  if (IndexFile->IsOpen) IndexFile->FlushPages(true);
}

void TDataTable::FinishCommit(bool end) {
  if (ReadOnly || !InTransaction) return;
  TAllSteps steps;
  if (end) {
    if (!IsRemote()) steps.Run([&] { DetachFiles(); });
    if (!IsRemote()) steps.Run([&] { UnlockForWrite(); });
    steps.Run([&] { UnlockForTransaction(); });
    InTransaction = false;
    steps.Finish();
    return;
  }
  InTransaction = false;
  TransactionLocked = false;
  steps.Run([&] { UnlockRecords(true); });
  InTransaction = true;
  TransactionLocked = true;
  if (!IsRemote()) steps.Run([&] { UnlockForWrite(); });
  steps.Finish();
}

// ---------------------------------------------------------------- blob and checks

int32_t TDataTable::BlobChangeCounter() const { return HasOpenBlobFile() ? BlobFile->ChangeCounter() : 0; }

int32_t TDataTable::BlobBlockCount() const { return HasOpenBlobFile() ? BlobFile->BlockCount() : 0; }

void TDataTable::CheckFileHeaders() {
  if (BlobFileLost != 0) RaiseTableError(BlobFileLost);
  DataFile->CheckStructure();
  if (!IndexRecreated) IndexFile->CheckHeader();
  if (HasOpenBlobFile()) BlobFile->CheckStructure();
}

void TDataTable::CheckFileVersions(bool acceptLostBlobFile) {
  if (BlobFileLost != 0 && !acceptLostBlobFile) RaiseTableError(BlobFileLost);
  DataFile->CheckFormat();
  if (!IndexRecreated) IndexFile->CheckVersion();
  if (HasOpenBlobFile()) BlobFile->CheckFormat();
}

void TDataTable::VerifyFiles(TDataFileCursor* dataCursor, TIndexCursor& indexCursor, bool verifyOnly, bool& dataOk,
                             bool& indexOk, bool& blobOk) {
  dataOk = DataFile->VerifyHeader(dataCursor, verifyOnly);
  // The index keys and blob references are read through the fields; when
  // those cannot be trusted neither file is judged, let alone mended.
  if (DataFile->StructureUntrusted) {
    indexOk = blobOk = false;
    return;
  }
  indexOk = IndexFile->VerifyIndexFile(indexCursor, verifyOnly);
  blobOk = HasOpenBlobFile() ? BlobFile->VerifyHeader(dataCursor, verifyOnly) : true;
}

bool TDataTable::FreeBlobChain(TDataFileCursor* cursor, int32_t& firstBlock, bool adopt, int32_t recordNumber,
                               int32_t revision) {
  if (!HasOpenBlobFile()) return true;
  return BlobFile->FreeChain(cursor, firstBlock, adopt, recordNumber, revision);
}

bool TDataTable::VerifyBlobChain(TDataFileCursor* cursor, bool verifyOnly, bool adopt, int32_t recordNumber,
                                 int32_t revision, int32_t& firstBlock) {
  if (!HasOpenBlobFile()) return true;
  return BlobFile->VerifyChain(cursor, verifyOnly, adopt, recordNumber, revision, firstBlock);
}

// ---------------------------------------------------------------- the index file's view

bool TDataTable::TFileLink::WriteLocked() const {
  // An exclusive table takes no write lock, yet its writes are the only
  // ones; inside a transaction pages appended in the cache may not be on
  // disk either.
  return Table.WriteLocked || Table.Exclusive || Table.TransactionLocked;
}

TKeyField TDataTable::TFileLink::GetKeyField(uint16_t number) const {
  return TKeyField::FromDescriptor(Table.DataFile->GetFieldDescriptor(number));
}

std::string TDataTable::TFileLink::GetFieldName(uint16_t number) const {
  return Table.DataFile->GetFieldDescriptor(number).Name;
}

// The page cache's size: its own when the session gives one.
int32_t TDataTable::TFileLink::IndexBufferSize() const {
  const TDataSession& session = Table.Session();
  return static_cast<int32_t>(
      std::min<uint32_t>(session.IndexCacheBytes > 0 ? session.IndexCacheBytes : session.IndexBufferSize, INT32_MAX));
}

bool TDataTable::TFileLink::StrictChangeDetection() const { return Table.Session().StrictChangeDetection; }

bool TDataTable::TFileLink::ForceBufferFlush() const { return Table.Session().ForceBufferFlush; }

std::string TDataTable::TFileLink::GetPrivateDir() const { return Table.Session().GetPrivateDir(); }

// The blob cache's size: its own when the session gives one, in bytes alone.
uint32_t TDataTable::TFileLink::BlobBufferSize() const {
  const TDataSession& session = Table.Session();
  return session.BlobCacheBytes > 0 ? session.BlobCacheBytes : session.BlobBufferSize;
}

uint32_t TDataTable::TFileLink::MaxBlobBlocks() const {
  const TDataSession& session = Table.Session();
  return session.BlobCacheBytes > 0 ? UINT32_MAX : session.MaxBlobBlocks;
}

}  // namespace storage
