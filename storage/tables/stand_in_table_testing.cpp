/*
 * Fakes table storage with one number per table, held in a process-wide map beside a log and a set
 * of failures to raise. Operations log themselves through Note before most of their work, so an
 * injected failure usually leaves the table's state as it was. Header moves between object and map
 * on open, commit and rollback. A TStandInTables object must be alive for the table factory to
 * make these objects.
 */
#include "storage/tables/stand_in_table_testing.h"

#include <cctype>

#include "storage/runtime/engine_error.h"
#include "storage/runtime/path_utils.h"
#include "storage/runtime/text_utils.h"
#include "storage/tables/data_directory.h"

namespace storage {

std::map<std::string, int32_t>& StandInDisk() {
  static std::map<std::string, int32_t> disk;
  return disk;
}

std::vector<std::string>& StandInLog() {
  static std::vector<std::string> log;
  return log;
}

std::set<std::string>& StandInFailures() {
  static std::set<std::string> failures;
  return failures;
}

// Matches by suffix and needs something before it: "close" finds "Orders close" but not "Orders
// close discard".
std::vector<std::string> StandInCalls(const std::string& operation) {
  std::vector<std::string> calls;
  for (const std::string& entry : StandInLog())
    if (entry.size() > operation.size() && entry.compare(entry.size() - operation.size(), operation.size(),
                                                         operation) == 0)
      calls.push_back(entry);
  return calls;
}

TStandInTable::~TStandInTable() {
  // No files stand behind the flags: the table object has nothing to close.
  FilesOpen = false;
  InTransaction = false;
  Note("free");
}

// Names differing only in case or outer blanks share one entry, while the prefix keeps an
// in-memory table apart from a disk table of the same name.
std::string TStandInTable::DiskKey() const {
  std::string name = StripFileExt(TrimBlanks(TableName), ".DAT");
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return (InMemory ? "mem:" : "disk:") + Directory->Path + name;
}

void TStandInTable::Note(const std::string& operation) const {
  const std::string entry = TableName + " " + operation;
  // Logged before the failure check, so a failed operation still shows in the log.
  StandInLog().push_back(entry);
  if (StandInFailures().count(entry) != 0) RaiseEngineError(10249, {.table = TableName});
}

void TStandInTable::OpenTableFiles() {
  Note("open");
  AddOpenReference();
  // A further open only adds a reference; re-reading here would lose a Header changed but not yet
  // stored.
  if (FilesOpen) return;
  FilesOpen = true;
  // A key not yet in the map is added with 0, so opening a table never created succeeds.
  Header = StandInDisk()[DiskKey()];
}

void TStandInTable::CloseTableFiles(bool discard) {
  Note(discard ? "close discard" : "close");
  if (!FilesOpen) return;
  ReleaseOpenReference();
  // Inside a transaction the files stay open even at zero references, keeping the buffered Header
  // for commit or rollback.
  if (InTransaction || OpenCount > 0) return;
  FilesOpen = false;
}

void TStandInTable::CreateTableFiles(const TTableStructure*) {
  Note("create");
  AddOpenReference();
  FilesOpen = true;
  Header = 0;
  StandInDisk()[DiskKey()] = 0;
}

void TStandInTable::DeleteTableFiles() {
  Note("delete");
  StandInDisk().erase(DiskKey());
}

void TStandInTable::RenameTableFiles(const std::string& newName, bool backup) {
  Note("rename to " + newName + (backup ? " as backup" : ""));
}

void TStandInTable::StartTransaction() {
  if (InTransaction) return;
  // Set before Note can raise, so a failed start still leaves a transaction for
  // RollbackTransaction to end.
  InTransaction = true;  // as the real one, which then takes the transaction lock
  Note("start");
}

void TStandInTable::RollbackTransaction() {
  Note("rollback");
  if (!InTransaction) return;
  InTransaction = false;
  Header = StandInDisk()[DiskKey()];
}

void TStandInTable::PrepareCommit() { Note("prepare"); }

void TStandInTable::CommitWrite(bool trim, bool osFlush) {
  Note(std::string("write") + (trim ? " trim" : "") + (osFlush ? " flush" : ""));
  // With 3 stored and Header 5, this stores 5, and a later rollback returns to 5, not 3.
  if (InTransaction) StandInDisk()[DiskKey()] = Header;
}

void TStandInTable::FinishCommit(bool end) {
  Note(end ? "finish end" : "finish interval");
  // An interval commit keeps the flag, so later changes stay buffered.
  if (InTransaction && end) InTransaction = false;
}

void TStandInTable::WriteHeader() {
  if (!InTransaction) StandInDisk()[DiskKey()] = Header;
}

TStandInTables::TStandInTables()
    : previous_(ExchangeDataTableFactory([](TDataDirectory* directory) { return new TStandInTable(directory); })) {
  StandInDisk().clear();
  StandInLog().clear();
  StandInFailures().clear();
}

TStandInTables::~TStandInTables() { ExchangeDataTableFactory(previous_); }

}  // namespace storage
