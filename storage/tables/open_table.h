// One open table inside one database object: the table's data, index and
// blob files with their buffers, shared by every cursor of the session that
// opens the same table name and kind through that database object.
//
// This is the part of the table object the database object drives: its
// identity and counts, opening, closing, creating, renaming and deleting its
// files, and its share of a transaction. The file work lives in the
// operations below, which the table object implements over its three file
// objects; they are virtual so that a test can stand in for the files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace storage {

class TDataDirectory;
// The new table's structure as the table creation gathers it: the data
// file's creation parameters, the index descriptors with the number of
// secondary indexes, and the "Sys Text" descriptor. The database object only
// passes it through.
struct TTableStructure;

class TDataTable {
 public:
  // TDataTable.CreateTableObject: all flags clear, counts 0.
  explicit TDataTable(TDataDirectory* directory) : Directory(directory) {}
  TDataTable(const TDataTable&) = delete;
  TDataTable& operator=(const TDataTable&) = delete;
  // Closes the files, discarding what is buffered.
  virtual ~TDataTable() = default;

  TDataDirectory* Directory;
  uint16_t OpenCount = 0;        // open references (cursors and openers)
  uint16_t UserCursorCount = 0;  // ordinary cursors among them
  std::string TableName;         // as the opener gave it, with or without ".DAT"
  bool FilesOpen = false;
  bool Exclusive = false;
  bool ReadOnly = false;
  bool InMemory = false;  // part of the table's identity
  bool Temporary = false;
  bool InTransaction = false;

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

  // Adds an open reference; opens the three files at the first one. A
  // failed open closes what it opened and raises.
  virtual void OpenTableFiles() = 0;
  // Drops an open reference; closes the files at the last one outside a
  // transaction. With `discard`, a temporary exclusive table writes nothing.
  virtual void CloseTableFiles(bool discard) = 0;
  // Creates the three files from the structure and keeps them open, with
  // one open reference.
  virtual void CreateTableFiles(const TTableStructure* structure) = 0;
  virtual void DeleteTableFiles() = 0;
  // `newName` may be a bare name or a path; with `backup` the files get the
  // backup extensions.
  virtual void RenameTableFiles(const std::string& newName, bool backup) = 0;

  // Joins the database object's transaction and takes the transaction lock.
  virtual void StartTransaction() = 0;
  // Discards the buffered changes, re-reads the headers, leaves the
  // transaction and releases its locks.
  virtual void RollbackTransaction() = 0;
  // Takes the write lock for the commit.
  virtual void PrepareCommit() = 0;
  // Writes every buffered change and the headers.
  virtual void CommitWrite(bool trim, bool osFlush) = 0;
  // With `end`, leaves the transaction and releases its locks; without, stays
  // in it and releases only the write lock and the deferred record locks.
  virtual void FinishCommit(bool end) = 0;
};

// How table objects are made (TDataTable.CreateTableObject); the table
// module registers its maker, tests put a stand-in in.
using TDataTableFactory = std::function<TDataTable*(TDataDirectory* directory)>;
// Returns true, for use from a static initialiser.
bool RegisterDataTableFactory(TDataTableFactory factory);
// Installs a maker and returns the one it replaces.
TDataTableFactory ExchangeDataTableFactory(TDataTableFactory factory);
// A new table object on the database object; raises std::logic_error when
// no maker is registered.
TDataTable* CreateTableObject(TDataDirectory* directory);

}  // namespace storage
