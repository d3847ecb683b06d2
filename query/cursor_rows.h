// The row reading and filter operations of a source table's cursor, as the
// SQL engine calls them: positioning before the first record, reading the
// next visible record, and expression filters with their index estimate and
// visible count.
//
// Positioning, reading, the visible count and the index switch are the
// cursor's own. Its filter module is not in yet: until it is, the filter
// calls go to an installed set of procedures and raise std::logic_error
// without one. Tests install procedures for all of them, so that rows are
// read through their stand-in filters. Callers use only the names below,
// so that the switch to the cursor's own filters stays inside
// cursor_rows.cpp.
#pragma once

#include <cstdint>

#include "storage/expressions/exp_token.h"

namespace storage {
class TDataCursor;
}

namespace query {

// A filter the cursor holds; none until added.
using TFilterHandle = void*;

// EstimateFilterOptimization answers.
inline constexpr uint8_t kOptimizeNone = 0;
inline constexpr uint8_t kOptimizePartial = 1;
inline constexpr uint8_t kOptimizeFull = 2;

// Record codes the SQL engine tests.
inline constexpr uint16_t kEndOfTable = 8706;

struct TCursorRowCalls {
  void (*SetToBegin)(storage::TDataCursor& cursor) = nullptr;
  // 0, or 8706 at the end (the buffer cleared); other codes are failures.
  uint16_t (*GetNextRecord)(storage::TDataCursor& cursor, uint8_t* buffer) = nullptr;
  // The owner is the query whose columns the tree reads. The filter is
  // inactive until activated; without appendLast it goes in front of the
  // filters added with appendLast.
  TFilterHandle (*AddExprFilter)(storage::TDataCursor& cursor, void* owner, storage::TExpNode tree,
                                 bool appendLast) = nullptr;
  void (*ActivateFilter)(storage::TDataCursor& cursor, TFilterHandle filter) = nullptr;
  void (*ReplaceFilterExpression)(storage::TDataCursor& cursor, storage::TExpNode tree, TFilterHandle filter) = nullptr;
  void (*DropFilter)(storage::TDataCursor& cursor, TFilterHandle filter) = nullptr;
  uint8_t (*EstimateFilterOptimization)(storage::TDataCursor& cursor, const storage::TExpToken& tree) = nullptr;
  int32_t (*VisibleRecordCount)(storage::TDataCursor& cursor) = nullptr;
  // Switches the order keeping the position; 255: natural order.
  void (*SwitchIndexNumber)(storage::TDataCursor& cursor, uint8_t index) = nullptr;
};

void SetCursorRowCalls(const TCursorRowCalls& calls);

void SetToBegin(storage::TDataCursor& cursor);
uint16_t GetNextRecord(storage::TDataCursor& cursor, uint8_t* buffer);
TFilterHandle AddExprFilter(storage::TDataCursor& cursor, void* owner, storage::TExpNode tree, bool appendLast);
void ActivateFilter(storage::TDataCursor& cursor, TFilterHandle filter);
void ReplaceFilterExpression(storage::TDataCursor& cursor, storage::TExpNode tree, TFilterHandle filter);
void DropFilter(storage::TDataCursor& cursor, TFilterHandle filter);
uint8_t EstimateFilterOptimization(storage::TDataCursor& cursor, const storage::TExpToken& tree);
int32_t VisibleRecordCount(storage::TDataCursor& cursor);
void SwitchIndexNumber(storage::TDataCursor& cursor, uint8_t index);

}  // namespace query
