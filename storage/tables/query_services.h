// What the engine needs from the SQL engine and the dataset components above
// it: the statements that register with a database object, the callbacks the
// SQL engine hands to the binder, the evaluator and the record sort, and the
// procedures the dataset components install in a cursor's callback slots.
// The layer above implements them; the engine only calls them.
//
// The statement and query objects themselves are declared beside the
// expression parser, which owns the sub-select calls into them.
#pragma once

#include <cstdint>
#include <string>

#include "storage/expressions/query_services.h"

namespace storage {

class TDataCursor;
class TExpToken;

// Name resolvers handed to BindExpression: look up the node's column name
// (qualified by its table name when that is not empty) and, when found, give
// the node its source, field number, table name, type, subtype, size and
// scale and answer true; otherwise answer false. The SQL engine's two are
// TDataQuery.ResolveSourceColumn (select columns, WHERE and JOIN conditions,
// update values) and TDataQuery.ResolveSelectColumn (HAVING); the context
// is the query.
using TResolveColumnProc = bool (*)(void* context, TExpToken& node);

// Column callbacks handed to EvaluateExpression and PrepareFilterExpression:
// fill the node with its column's value (value, size, null flag; a BLOB
// column whole, a memo with its terminating zero). The SQL engine's are
// TDataQuery.SourceColumnValue (the current record of the node's source
// table) and TDataQuery.ResultColumnValue (the given row of the query's
// result cursor). Both always answer true.
using TColumnValueProc = bool (*)(void* context, const uint8_t* record, TExpToken& node);

// Callbacks of the record sort, each called with the query, a flag and two
// record buffers laid out like the result table's records:
// TDataQuery.AccumulateGroupRow (the group callback), FinishGroupRow (the
// finish callback) and FilterGroupRow (the filter callback; false drops the
// group's row). The sort uses only the filter's answer.
using TSortRecordsProc = bool (*)(TDataQuery* query, bool flag, uint8_t* recordA, uint8_t* recordB);

// Procedures of the dataset components for a cursor's callback slots. Each
// gets back the owner it was installed with (the session or table
// component) and then the cursor that raises it.

// TIsamSession.PasswordProcedure: true when a password was added to the
// engine session, so the opening cursor tries again.
using TPasswordProc = bool (*)(void* owner, TDataCursor* cursor);
// TIsamTable.VerifyProgressProcedure and RepairProgressProcedure.
using TSteppedProgressProc = bool (*)(void* owner, TDataCursor* cursor, const std::string& stepText, int32_t percent);
// TIsamTable.VerifyLogProcedure and RepairLogProcedure.
using TLogProc = bool (*)(void* owner, TDataCursor* cursor, const std::string& message);
// TIsamTable.RestructureProgressProcedure.
using TRestructureProgressProc = bool (*)(void* owner, TDataCursor* cursor, int32_t percent);
// TIsamTable.DataLostProcedure: may clear `proceed` to stop the operation
// and set `stopAsking` to silence further reports; answers 1.
using TDataLostProc = int32_t (*)(void* owner, TDataCursor* cursor, int32_t cause, const std::string& contextText,
                                  bool& proceed, bool& stopAsking);

}  // namespace storage
