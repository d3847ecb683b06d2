#include "storage/tables/data_directory.h"

#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <utility>

#include "platform/files.h"
#include "storage/files/file_list.h"
#include "storage/files/journal.h"
#include "storage/maintenance/table_swap.h"
#include "storage/remote/database_requests.h"
#include "storage/runtime/engine_error.h"
#include "storage/runtime/path_utils.h"
#include "storage/tables/data_session.h"
#include "storage/tables/query_services.h"
#include "storage/tables/transactions.h"

namespace storage {
namespace {

constexpr int32_t kNoSuchTable = -11010;  // ISAM_OSENOENT
constexpr int32_t kAccessDenied = -11013;  // ISAM_OSEACCES
constexpr uint16_t kTableExists = 13060;
constexpr char kDataExtension[] = ".DAT";
constexpr uint32_t kCounterValues = 65536;  // the counter is 16-bit

// "Foo" and "Foo.DAT" name the same files, so they name one table object:
// two objects on one file set would fight over its locks and keep two
// caches of it.
std::string DataFileName(const std::string& tableName) {
  return ForceFileExt(tableName, kDataExtension, kDataExtension);
}

bool SameTableName(const std::string& a, const std::string& b) {
  return platform::SameFileName(DataFileName(a), DataFileName(b));
}

struct TCursorDeleterState {
  std::mutex Lock;
  std::function<void(TDataCursor*)> Deleter;
};

TCursorDeleterState& CursorDeleter() {
  static TCursorDeleterState state;
  return state;
}

// A listing is kept only once the folder's last change lies this far in
// the past: a later change then always stamps the folder with a newer
// time, though the kernel stamps folders from a clock that ticks only
// every few milliseconds.
constexpr int64_t kSettledNanoseconds = 500'000'000;

// Filesystems whose folders take a new change time, from this machine's
// own clock, at every name that comes or goes. Over a network another
// machine's clock stamps the folder and attributes are cached, so such a
// folder is read anew every time, as is any filesystem not named here.
bool StampsFoldersLocally(const std::string& folder) {
  constexpr long kExt = 0xEF53, kTmpfs = 0x01021994, kXfs = 0x58465342, kBtrfs = 0x9123683E, kF2fs = 0xF2F52010,
                 kOverlay = 0x794C7630;
  struct statfs fs {};
  if (::statfs(folder.c_str(), &fs) != 0) return false;
  const long type = static_cast<long>(fs.f_type);
  return type == kExt || type == kTmpfs || type == kXfs || type == kBtrfs || type == kF2fs || type == kOverlay;
}

int64_t Nanoseconds(const timespec& time) { return static_cast<int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec; }

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Whether a name in the listing is the file's, without case: the test the
// file functions make when the exact name is missing.
bool ListedWithoutCase(const std::vector<std::string>& names, const std::string& fileName) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& name) { return platform::SameFileName(name, fileName); });
}

// Whether any name in the listing is a file of the swap's temporary base,
// as the swap's own scan tests.
bool ListsSwapFile(const std::vector<std::string>& names, const std::string& stem) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
    const size_t dot = name.find_last_of('.');
    return dot != std::string::npos && platform::SameFileName(name.substr(0, dot), stem);
  });
}

template <class T>
void RemoveFromList(std::vector<T*>& list, T* item) {
  auto it = std::find(list.begin(), list.end(), item);
  if (it != list.end()) list.erase(it);
}

// A table that cannot join the running transaction does not stay open for
// a cursor that never got it.
void JoinTransaction(TDataTable& table) {
  try {
    table.StartTransaction();
  } catch (...) {
    try {
      table.RollbackTransaction();
      table.CloseTableFiles(true);
    } catch (...) {
      // the join's own error is the one to report
    }
    throw;
  }
}

}  // namespace

bool RegisterDataCursorDeleter(std::function<void(TDataCursor*)> deleter) {
  TCursorDeleterState& state = CursorDeleter();
  std::lock_guard<std::mutex> guard(state.Lock);
  state.Deleter = std::move(deleter);
  return true;
}

std::string UniqueTableNameFor(int64_t threadId, const std::function<bool(const std::string&)>& exists,
                               const std::string& database) {
  const std::string stem = std::to_string(std::llabs(static_cast<long long>(threadId))).substr(0, 5);
  std::string name;
  for (uint32_t counter = 0; counter < kCounterValues; ++counter) {
    name = stem + std::to_string(counter) + kDataExtension;
    if (!exists(name)) return name;
  }
  RaiseEngineError(kTableExists, {.database = database, .table = name});
}

TDataDirectory::TDataDirectory(TDataSession* session) : Session(session) {}

TDataDirectory::~TDataDirectory() {
  if (!Session->IsRemote) {
    try {
      RollbackTransactionOp(*this, true);
    } catch (...) {
      // Freeing cannot fail; the tables below are freed all the same.
    }
  }
  if (Session->HostSession) {
    // Each unregisters itself as it goes, so work on taken copies.
    std::vector<TQueryStatement*> statements = std::move(Statements);
    Statements.clear();
    for (TQueryStatement* statement : statements) delete statement;
    std::vector<TDataCursor*> cursors = std::move(Cursors);
    Cursors.clear();
    std::function<void(TDataCursor*)> deleter;
    {
      TCursorDeleterState& state = CursorDeleter();
      std::lock_guard<std::mutex> guard(state.Lock);
      deleter = state.Deleter;
    }
    if (deleter)
      for (TDataCursor* cursor : cursors) deleter(cursor);
  }
  while (!Tables.empty()) Tables.pop_back();
}

void TDataDirectory::AddReference() { ++RefCount; }

void TDataDirectory::ReleaseReference() {
  if (RefCount > 0) --RefCount;
}

void TDataDirectory::AddCursor(TDataCursor* cursor) {
  if (Session->HostSession) Cursors.push_back(cursor);
}

void TDataDirectory::RemoveCursor(TDataCursor* cursor) {
  if (Session->HostSession) RemoveFromList(Cursors, cursor);
}

void TDataDirectory::AddStatement(TQueryStatement* statement) {
  if (Session->HostSession) Statements.push_back(statement);
}

void TDataDirectory::RemoveStatement(TQueryStatement* statement) {
  if (Session->HostSession) RemoveFromList(Statements, statement);
}

std::string TDataDirectory::GetDisplayName() const {
  return Session->IsRemote || Session->HostSession ? DatabaseName : Path;
}

TDataTable* TDataDirectory::FindTable(const std::string& tableName, bool inMemory) const {
  for (const auto& table : Tables)
    if (table->InMemory == inMemory && SameTableName(table->TableName, tableName)) return table.get();
  return nullptr;
}

void TDataDirectory::RemoveTable(TDataTable* table) {
  for (auto it = Tables.begin(); it != Tables.end(); ++it) {
    if (it->get() != table) continue;
    std::unique_ptr<TDataTable> freed = std::move(*it);
    Tables.erase(it);
    return;
  }
}

const std::vector<std::string>& TDataDirectory::FolderNames() {
  struct stat folder {};
  if (::stat(Path.c_str(), &folder) != 0) {
    listing_ = TFolderListing{};
    listing_.Names = platform::OsFolderNames(Path);
    return listing_.Names;
  }
  if (listing_.Settled && listing_.Device == folder.st_dev && listing_.Inode == folder.st_ino &&
      SameTime(listing_.Modified, folder.st_mtim) && SameTime(listing_.Changed, folder.st_ctim))
    return listing_.Names;
  // The state is taken before the names: a change in between gives the
  // folder a newer time than the one kept, and the next look reads anew.
  listing_.Device = folder.st_dev;
  listing_.Inode = folder.st_ino;
  listing_.Modified = folder.st_mtim;
  listing_.Changed = folder.st_ctim;
  listing_.Names = platform::OsFolderNames(Path);
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const int64_t lastChange = std::max(Nanoseconds(folder.st_mtim), Nanoseconds(folder.st_ctim));
  listing_.Settled = Nanoseconds(now) - lastChange >= kSettledNanoseconds && StampsFoldersLocally(Path);
  return listing_.Names;
}

int32_t TDataDirectory::RecoverTable(const std::string& tableName, bool inMemory,
                                     const std::vector<std::string>** unchanged) {
  if (unchanged != nullptr) *unchanged = nullptr;
  if (inMemory || Session->IsRemote || Path.empty()) return 0;
  // One listing tells whether either recovery has anything to do; each
  // reads the folder itself only then.
  const std::vector<std::string>& names = FolderNames();
  TTableSwap swap(Path, tableName);
  const bool journals = std::any_of(names.begin(), names.end(), [](const std::string& name) {
    return IsJournalName(name);
  });
  const bool swapped = ListsSwapFile(names, swap.TempTableName());
  if (!journals && !swapped) {
    if (unchanged != nullptr) *unchanged = &names;
    return 0;
  }
  listing_.Settled = false;
  RecoverJournals();
  return swap.Recover();
}

bool TDataDirectory::TakesJournals() const { return !Session->IsRemote && !Path.empty(); }

TJournal& TDataDirectory::TransactionJournal() {
  if (!Journal) Journal = std::make_unique<TJournal>(Path, Session->JournalBufferSize);
  return *Journal;
}

int32_t TDataDirectory::RecoverJournals() {
  if (!TakesJournals()) return 0;
  return storage::RecoverJournals(Path);
}

int32_t TDataDirectory::OpenTable(const std::string& tableName, TDataTable*& table, const TTableOpenFlags& flags) {
  table = nullptr;
  TDataTable* found = FindTable(tableName, flags.InMemory);
  if (found == nullptr || (found->OpenCount == 0 && !found->InTransaction))
    if (const int32_t recovered = RecoverTable(tableName, flags.InMemory); recovered < 0) return recovered;
  if (found != nullptr && (found->OpenCount > 0 || found->InTransaction)) {
    if ((found->Exclusive || flags.Exclusive) && found->OpenCount > 0 && !flags.ExclusiveClone)
      return kAccessDenied;
    found->OpenTableFiles();
  } else if (found != nullptr) {
    found->SetExclusive(flags.Exclusive);
    found->SetInMemory(flags.InMemory);
    found->SetTemporary(flags.Temporary);
    found->OpenTableFiles();
    if (InTransaction) JoinTransaction(*found);
  } else {
    std::unique_ptr<TDataTable> made(CreateTableObject(this));
    made->SetTableName(tableName);
    made->SetExclusive(flags.Exclusive);
    made->SetInMemory(flags.InMemory);
    made->SetTemporary(flags.Temporary);
    made->OpenTableFiles();
    if (InTransaction) JoinTransaction(*made);
    found = made.get();
    Tables.push_back(std::move(made));
  }
  if (flags.ResultSet == flags.SourceTable) found->AddUserCursor();
  table = found;
  return 0;
}

int32_t TDataDirectory::CloseTable(TDataTable* table, bool close, bool resultSet, bool sourceTable) {
  auto it = std::find_if(Tables.begin(), Tables.end(), [table](const auto& held) { return held.get() == table; });
  if (it == Tables.end()) return kNoSuchTable;
  if (table->OpenCount > 0) table->CloseTableFiles(close);
  if (table->OpenCount == 0 && !table->InTransaction)
    RemoveTable(table);
  else if (resultSet == sourceTable)
    table->RemoveUserCursor();
  return 0;
}

int32_t TDataDirectory::CreateTable(const std::string& tableName, TDataTable*& table, bool temporary, bool inMemory,
                                    const TTableStructure* structure) {
  table = nullptr;
  if (const int32_t recovered = RecoverTable(tableName, inMemory); recovered < 0) return recovered;
  if (TDataTable* found = FindTable(tableName, inMemory)) {
    if (found->OpenCount > 0 || found->InTransaction) return kAccessDenied;
    found->SetExclusive(true);
    found->SetInMemory(inMemory);
    found->SetTemporary(temporary);
    found->CreateTableFiles(structure);
    table = found;
    return 0;
  }
  std::unique_ptr<TDataTable> made(CreateTableObject(this));
  made->SetTableName(tableName);
  made->SetExclusive(true);
  made->SetInMemory(inMemory);
  made->SetTemporary(temporary);
  made->CreateTableFiles(structure);
  table = made.get();
  Tables.push_back(std::move(made));
  return 0;
}

int32_t TDataDirectory::RenameTable(const std::string& tableName, const std::string& newName, bool backup,
                                    bool inMemory) {
  if (const int32_t recovered = RecoverTable(tableName, inMemory); recovered < 0) return recovered;
  if (TDataTable* found = FindTable(tableName, inMemory)) {
    if (found->OpenCount > 0) return kAccessDenied;
    found->RenameTableFiles(newName, backup);
    return 0;
  }
  std::unique_ptr<TDataTable> passing(CreateTableObject(this));
  passing->SetTableName(tableName);
  passing->SetInMemory(inMemory);
  passing->RenameTableFiles(newName, backup);
  return 0;
}

int32_t TDataDirectory::DeleteTable(const std::string& tableName, bool inMemory) {
  if (const int32_t recovered = RecoverTable(tableName, inMemory); recovered < 0) return recovered;
  if (TDataTable* found = FindTable(tableName, inMemory)) {
    if (found->OpenCount > 0) return kAccessDenied;
    found->DeleteTableFiles();
    RemoveTable(found);
    return 0;
  }
  std::unique_ptr<TDataTable> passing(CreateTableObject(this));
  passing->SetTableName(tableName);
  passing->SetInMemory(inMemory);
  passing->DeleteTableFiles();
  return 0;
}

bool TDataDirectory::TableExists(const std::string& tableName, bool inMemory) {
  if (Session->IsRemote) return RemoteTableExists(*this, tableName, inMemory);
  const std::string fileName = DataFileName(tableName);
  if (FindTable(fileName, inMemory) != nullptr) return true;
  // A table in the middle of another process's restructure exists; a
  // recovery that fails here is met again, and raised, by the opening.
  const std::vector<std::string>* names = nullptr;
  try {
    if (RecoverTable(tableName, inMemory, &names) < 0) return true;
  } catch (const std::exception&) {
    names = nullptr;
  }
  // The listing the recovery looked at answers the look-up without case,
  // so a missing name (as every unique name tried) costs no second scan.
  const std::string bare = platform::TrimFileName(fileName);
  if (names == nullptr || inMemory || bare.find('/') != std::string::npos)
    return FileList().FileEntryExists(Path + fileName, inMemory);
  if (FileList().FileEntryListed(Path + fileName, false)) return true;
  // A name found is still asked of the file functions, which count only
  // some files; a name not found needs no more.
  return ListedWithoutCase(*names, bare) && FileList().FileEntryExists(Path + fileName, false);
}

std::string TDataDirectory::UniqueTableName(bool inMemory) {
  return UniqueTableNameFor(
      ::gettid(), [this, inMemory](const std::string& name) { return TableExists(name, inMemory); },
      GetDisplayName());
}

}  // namespace storage
