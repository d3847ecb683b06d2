#include "query/cursor_rows.h"

#include <stdexcept>
#include <string>

#include "storage/cursor/data_cursor.h"

namespace query {
namespace {

TCursorRowCalls& Installed() {
  static TCursorRowCalls calls;
  return calls;
}

template <class TProc>
TProc Required(TProc proc, const char* name) {
  if (proc == nullptr) throw std::logic_error(std::string("the cursor offers no ") + name);
  return proc;
}

}  // namespace

void SetCursorRowCalls(const TCursorRowCalls& calls) { Installed() = calls; }

void SetToBegin(storage::TDataCursor& cursor) {
  if (Installed().SetToBegin != nullptr)
    Installed().SetToBegin(cursor);
  else
    cursor.SetToBegin();
}

uint16_t GetNextRecord(storage::TDataCursor& cursor, uint8_t* buffer) {
  if (Installed().GetNextRecord != nullptr) return Installed().GetNextRecord(cursor, buffer);
  return cursor.GetNextRecord(buffer);
}

TFilterHandle AddExprFilter(storage::TDataCursor& cursor, void* owner, storage::TExpNode tree, bool appendLast) {
  return Required(Installed().AddExprFilter, "AddExprFilter")(cursor, owner, std::move(tree), appendLast);
}

void ActivateFilter(storage::TDataCursor& cursor, TFilterHandle filter) {
  Required(Installed().ActivateFilter, "ActivateFilter")(cursor, filter);
}

void ReplaceFilterExpression(storage::TDataCursor& cursor, storage::TExpNode tree, TFilterHandle filter) {
  Required(Installed().ReplaceFilterExpression, "ReplaceFilterExpression")(cursor, std::move(tree), filter);
}

void DropFilter(storage::TDataCursor& cursor, TFilterHandle filter) {
  Required(Installed().DropFilter, "DropFilter")(cursor, filter);
}

uint8_t EstimateFilterOptimization(storage::TDataCursor& cursor, const storage::TExpToken& tree) {
  return Required(Installed().EstimateFilterOptimization, "EstimateFilterOptimization")(cursor, tree);
}

int32_t VisibleRecordCount(storage::TDataCursor& cursor) {
  if (Installed().VisibleRecordCount != nullptr) return Installed().VisibleRecordCount(cursor);
  return cursor.VisibleRecordCount();
}

void SwitchIndexNumber(storage::TDataCursor& cursor, uint8_t index) {
  if (Installed().SwitchIndexNumber != nullptr)
    Installed().SwitchIndexNumber(cursor, index);
  else
    cursor.SwitchIndexNumber(index);
}

}  // namespace query
