// What the data-changing statements share: the binding of their target
// columns and values, and the transaction each runs its rows in.
#pragma once

#include <cstdint>

#include "query/data_query.h"

namespace storage {
class TDataDirectory;
}  // namespace storage

namespace query {

class TSourceTable;

// Each target column takes its table, field number and type; "*" (only
// with starAllowed) becomes every column of its table.
void BindUpdateColumns(TDataQuery* query, bool starAllowed);
// Binds the values of INSERT ... VALUES and UPDATE and checks constants
// against their columns; a date text for a date column is converted here.
void BindUpdateValues(TDataQuery* query);
// One value per result column of the INSERT's SELECT.
void MakeInsertSelectValues(TDataQuery* query);

// The transaction the rows of INSERT ... SELECT, UPDATE and DELETE run in.
// Without an active transaction on the target's database the statement has
// its own: started here, committed every interval, ended by Finish and
// rolled back by Fail. Inside an explicit transaction only a written COMMIT
// INTERVAL commits, and the transaction stays open for the caller's COMMIT
// or ROLLBACK.
class TDataChangeTransaction {
 public:
  TDataChangeTransaction(TDataQuery* query, TSourceTable& target);
  TDataChangeTransaction(const TDataChangeTransaction&) = delete;
  TDataChangeTransaction& operator=(const TDataChangeTransaction&) = delete;
  // Rolls back an own transaction still open (an error on the way out).
  ~TDataChangeTransaction();

  // After each row changed: commits when the interval is full.
  void RowDone();
  void Finish();
  // Rolls an own transaction back; its own failures give way to the one
  // being reported.
  void Fail();
  // The progress callback's abort: the own transaction's rows since the
  // last interval commit go, then the silent abort.
  [[noreturn]] void Abort();

  int32_t Interval = 0;
  bool Own = false;

 private:
  TDataQuery* Query;
  storage::TDataDirectory* Database;
  TSourceTable& Target;
  int32_t Rows = 0;
};

}  // namespace query
