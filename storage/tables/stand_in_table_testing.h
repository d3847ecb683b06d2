// A table object without files for tests of sessions, database objects and
// transactions. Its "header" is one number: Header is what the object
// buffers, StandInDisk() what is stored. Inside a transaction nothing is
// stored until CommitWrite; a rollback re-reads the stored value. Every
// operation is logged as "<table> <operation>", and an operation named in
// StandInFailures() as "<table> <operation>" raises 10249.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "storage/tables/open_table.h"

namespace storage {

class TStandInTable : public TDataTable {
 public:
  explicit TStandInTable(TDataDirectory* directory) : TDataTable(directory) {}
  ~TStandInTable() override;

  int32_t Header = 0;

  void OpenTableFiles() override;
  void CloseTableFiles(bool discard) override;
  void CreateTableFiles(const TTableStructure* structure) override;
  void DeleteTableFiles() override;
  void RenameTableFiles(const std::string& newName, bool backup) override;
  void StartTransaction() override;
  void RollbackTransaction() override;
  void PrepareCommit() override;
  void CommitWrite(bool trim, bool osFlush) override;
  void FinishCommit(bool end) override;

  // Stands in for a write outside a transaction.
  void WriteHeader();

 private:
  std::string DiskKey() const;
  void Note(const std::string& operation) const;
};

// By "disk:" or "mem:", the database path and the upper-case table name
// without ".DAT".
std::map<std::string, int32_t>& StandInDisk();
std::vector<std::string>& StandInLog();
std::set<std::string>& StandInFailures();
// The log entries that end with `operation`, in order.
std::vector<std::string> StandInCalls(const std::string& operation);

// Installs the stand-in as the table maker and clears disk, log and
// failures; the destructor puts the previous maker back.
class TStandInTables {
 public:
  TStandInTables();
  ~TStandInTables();

 private:
  TDataTableFactory previous_;
};

}  // namespace storage
