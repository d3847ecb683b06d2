// One database as the engine sees it: a folder of table files, or the
// in-memory database, opened through a session. It keeps the table objects
// its cursors have opened, so that every cursor of the session that opens
// one table through it shares one table object and one set of buffers;
// creates, renames, deletes and tests for tables by name; and runs
// transactions across all its open tables (see transactions.h).
//
// Operations that answer a code give 0 or minus an engine error code; the
// caller raises. Errors of the table objects pass through as raised.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "storage/files/journal.h"
#include "storage/tables/open_table.h"

namespace storage {

class TDataCursor;
class TDataSession;
class TQueryStatement;

// The opening cursor's flags.
struct TTableOpenFlags {
  bool SourceTable = false;  // a source table of an SQL query
  bool ResultSet = false;    // the result table of an SQL query
  bool Temporary = false;
  bool InMemory = false;
  bool ExclusiveClone = false;  // a second cursor on a table this session holds exclusively
  bool Exclusive = false;
};

class TDataDirectory {
 public:
  // TDataDirectory.CreateDatabase: no tables, no references, no transaction.
  explicit TDataDirectory(TDataSession* session);
  TDataDirectory(const TDataDirectory&) = delete;
  TDataDirectory& operator=(const TDataDirectory&) = delete;
  // Rolls back an active transaction (a host session's object first frees
  // its remaining statements and cursors), then frees every table object.
  ~TDataDirectory();

  TDataSession* Session;  // not owned
  uint32_t ServerHandle = 0;
  std::string DatabaseName;
  std::string Path;  // folder with a trailing separator; empty: the in-memory database
  std::vector<std::unique_ptr<TDataTable>> Tables;
  // Kept only for host sessions; the lists do not own them.
  std::vector<TDataCursor*> Cursors;
  std::vector<TQueryStatement*> Statements;
  uint16_t RefCount = 0;
  bool InTransaction = false;
  // The running transaction's journal, made when its first disk table joins.
  std::unique_ptr<TJournal> Journal;

  // Disk tables of a folder take journals; in-memory and remote ones not.
  bool TakesJournals() const;
  // The transaction's journal, made when missing.
  TJournal& TransactionJournal();
  // Recovers what dead owners' journals left in the folder (nothing for
  // in-memory and remote databases); the number replayed.
  int32_t RecoverJournals();

  void AddReference();
  void ReleaseReference();
  void AddCursor(TDataCursor* cursor);
  void RemoveCursor(TDataCursor* cursor);
  void AddStatement(TQueryStatement* statement);
  void RemoveStatement(TQueryStatement* statement);

  // The database text of every table error.
  std::string GetDisplayName() const;

  // -11013 for an exclusive conflict within the process.
  int32_t OpenTable(const std::string& tableName, TDataTable*& table, const TTableOpenFlags& flags);
  // -11010 when the object is not one of this database's tables.
  int32_t CloseTable(TDataTable* table, bool close, bool resultSet, bool sourceTable);
  // -11013 when the table is open or inside a transaction. The new table
  // stays open, exclusively, for the creating cursor.
  int32_t CreateTable(const std::string& tableName, TDataTable*& table, bool temporary, bool inMemory,
                      const TTableStructure* structure);
  // -11013 when a table object of that name and kind is open.
  int32_t RenameTable(const std::string& tableName, const std::string& newName, bool backup, bool inMemory);
  int32_t DeleteTable(const std::string& tableName, bool inMemory);
  bool TableExists(const std::string& tableName, bool inMemory);
  // A table file name ("<stem><counter>.DAT") that does not exist yet;
  // raises 13060 when every counter value is taken.
  std::string UniqueTableName(bool inMemory);

  // The table object of that name and kind, or none.
  TDataTable* FindTable(const std::string& tableName, bool inMemory) const;

 private:
  // The folder's names as last read, and the folder's state then. A folder
  // gets a new change time whenever a name in it comes or goes, so while
  // its state is the same the names are too; only a listing taken once the
  // folder had settled is kept (see FolderNames).
  struct TFolderListing {
    bool Settled = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    timespec Modified{}, Changed{};
    std::vector<std::string> Names;
  };

  void RemoveTable(TDataTable* table);
  // Finishes or undoes a restructure's file swap that a failure or a killed
  // process interrupted (storage/maintenance/table_swap.h), after the
  // journals of dead owners: 0, or -11013 while another process is in the
  // middle of one. `unchanged`, when given, is the folder's listing when
  // nothing needed recovering, else null.
  int32_t RecoverTable(const std::string& tableName, bool inMemory,
                       const std::vector<std::string>** unchanged = nullptr);
  // The names in the folder: the kept listing while the folder is as it
  // was, else a new one.
  const std::vector<std::string>& FolderNames();

  TFolderListing listing_;
};

// The first name <stem><counter>.DAT, counting from 0, for which `exists`
// is false; the stem is the first five decimal digits of the thread id's
// absolute value. Raises 13060 (with `database` as context) when all 65,536
// counter values are taken.
std::string UniqueTableNameFor(int64_t threadId, const std::function<bool(const std::string&)>& exists,
                               const std::string& database);

// How a host session's database object frees the cursors still registered
// with it; the cursor module registers it. Returns true, for use from a
// static initialiser.
bool RegisterDataCursorDeleter(std::function<void(TDataCursor*)> deleter);

}  // namespace storage
