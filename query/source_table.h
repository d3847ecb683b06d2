// One table a query reads or changes: named in FROM, JOIN, INSERT INTO,
// UPDATE or DELETE FROM, or in a LASTAUTOINC or IDENT_CURRENT argument. It
// finds its database from the name, opens its own cursor and owns its
// record buffer and the joins that start at it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "query/memory_database.h"
#include "query/table_join.h"
#include "storage/expressions/query_services.h"

namespace storage {
class TDataCursor;
class TDataDirectory;
}  // namespace storage

namespace query {

class TDataQuery;


struct TFieldNumberAndName {
  int16_t Number = 0;
  std::string Name;
};

class TSourceTable : public storage::TSourceTable {
 public:
  // TSourceTable.CreateForQuery: no joins, no cursor; the caller adds it to
  // the list it belongs to.
  explicit TSourceTable(TDataQuery* query);
  TSourceTable(const TSourceTable&) = delete;
  TSourceTable& operator=(const TSourceTable&) = delete;
  // Frees the joins, closes and frees the cursor and releases the database.
  ~TSourceTable() override;

  TDataQuery* Query = nullptr;
  storage::TDataDirectory* Database = nullptr;
  storage::TDataCursor* Cursor = nullptr;
  bool InMemory = false;
  int16_t JoinDepth = 0;
  int16_t TableNumber = 0;
  std::string DatabaseName;
  std::string TableName;
  std::string CorrelationName;
  uint16_t RecordSize = 0;
  std::unique_ptr<uint8_t[]> RecordBuffer;
  std::vector<std::unique_ptr<TTableJoin>> Joins;
  bool AtEnd = false;
  // While the join leading here answers its condition by an index look-up,
  // the rows are read from these physical record numbers instead of
  // through the cursor's filters; the next one to read follows.
  bool ReadsListed = false;
  std::vector<int32_t> ListedRecords;
  size_t NextListed = 0;

  // Both change nothing while the cursor is open.
  void AssignTableName(const std::string& name);
  void AssignCorrelationName(const std::string& name);
  // Opens the table read-only unless live; raises the cursor's error.
  void OpenTable(TDataQuery* query, bool live);
  uint16_t FieldNumberOf(const std::string& columnName) const;
  TFieldNumberAndName FirstFieldDesc() const;
  void AllocRecordBuffer();
  uint8_t* RecordBufferOf() const { return RecordBuffer.get(); }

  // Joins (table_join.cpp). AddJoin gives the condition to the first join
  // to that table of the same kind or of no kind yet, or makes a new one.
  void AddJoin(uint8_t kind, storage::TExpNode condition, TSourceTable* rightTable);
  // The right table of every join with a kind lies one deeper, recursively.
  void SetJoinDepths();
  bool HasJoinTo(const TSourceTable* table) const;
  // Binds every join condition with a kind; each must be Boolean.
  void BindJoinConditions();

  // Row stepping: each answers whether the tables are positioned on a row
  // that satisfies the joins.
  bool FirstRow(uint8_t kind);
  bool NextRow();
  bool AdvanceJoins(int index);
  // As FirstRow, from the cursor's current position on.
  bool FirstRowFromHere();

 private:
  bool CursorIsOpen() const;
  // Reads the next record into RecordBuffer; false (AtEnd) at the end.
  bool ReadNextRecord();
  bool MatchJoins();
  void FreeCursor();
  void ReleaseDatabase();
};

// List-sort comparators: -1, 0 or 1 by TableNumber or JoinDepth, read as
// unsigned 16-bit.
int CompareTableNumbers(const TSourceTable* a, const TSourceTable* b);
int CompareJoinDepths(const TSourceTable* a, const TSourceTable* b);

// Names compare without regard to case under the engine's default locale.
bool SameName(const std::string& a, const std::string& b);

}  // namespace query
