// What the engine needs from the SQL engine and the dataset components above
// it: the statements that register with a database object, the callbacks the
// SQL engine hands to the record sort, and the procedures the dataset
// components install in a cursor's callback slots.
// The layer above implements them; the engine only calls them.
//
// The statement and query objects, the expression context and the name
// resolvers are declared beside the expression parser and binder, which make
// the calls into them; the column callbacks belong with the evaluator.
#pragma once

#include <cstdint>
#include <string>

#include "storage/expressions/query_services.h"

namespace storage {

class TDataCursor;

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
