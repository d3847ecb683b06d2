#include "query/cursor_rows.h"

#include "storage/cursor/data_cursor.h"
#include "storage/cursor/data_filter.h"

namespace query {

void SetToBegin(storage::TDataCursor& cursor) { cursor.SetToBegin(); }

uint16_t GetNextRecord(storage::TDataCursor& cursor, uint8_t* buffer) { return cursor.GetNextRecord(buffer); }

TFilterHandle AddExprFilter(storage::TDataCursor& cursor, void* owner, storage::TExpNode tree, bool appendLast) {
  // A ready tree, owned by the filter; the SQL engine asks for no
  // selectivity, range counting or text options of its own.
  return cursor.AddExprFilter(owner, nullptr, std::move(tree), true, nullptr, appendLast, false, false, false, false);
}

void ActivateFilter(storage::TDataCursor& cursor, TFilterHandle filter) { cursor.ActivateFilter(filter); }

void ReplaceFilterExpression(storage::TDataCursor& cursor, storage::TExpNode tree, TFilterHandle filter) {
  cursor.ReplaceFilterExpression(std::move(tree), filter);
}

void DropFilter(storage::TDataCursor& cursor, TFilterHandle filter) { cursor.DropFilter(filter); }

uint8_t EstimateFilterOptimization(storage::TDataCursor& cursor, storage::TExpToken& tree) {
  return cursor.EstimateFilterOptimization(&tree, true, true);
}

int32_t VisibleRecordCount(storage::TDataCursor& cursor) { return cursor.VisibleRecordCount(); }

void SwitchIndexNumber(storage::TDataCursor& cursor, uint8_t index) { cursor.SwitchIndexNumber(index); }

}  // namespace query
