// The row reading and filter operations of a source table's cursor, as the
// SQL engine calls them: positioning before the first record, reading the
// next visible record, and expression filters with their index estimate and
// visible count. Each goes straight to the cursor's own operation.
#pragma once

#include <cstdint>

#include "storage/expressions/exp_token.h"

namespace storage {
class TDataCursor;
class TFilter;
}  // namespace storage

namespace query {

// A filter the cursor holds; none until added.
using TFilterHandle = storage::TFilter*;

// EstimateFilterOptimization answers.
inline constexpr uint8_t kOptimizeNone = 0;
inline constexpr uint8_t kOptimizePartial = 1;
inline constexpr uint8_t kOptimizeFull = 2;

// Record codes the SQL engine tests.
inline constexpr uint16_t kEndOfTable = 8706;

void SetToBegin(storage::TDataCursor& cursor);
// 0, or 8706 at the end (the buffer cleared); other codes are failures.
uint16_t GetNextRecord(storage::TDataCursor& cursor, uint8_t* buffer);
// The owner is the query whose columns the tree reads. The filter is
// inactive until activated; without appendLast it goes in front of the
// filters added with appendLast.
TFilterHandle AddExprFilter(storage::TDataCursor& cursor, void* owner, storage::TExpNode tree, bool appendLast);
void ActivateFilter(storage::TDataCursor& cursor, TFilterHandle filter);
void ReplaceFilterExpression(storage::TDataCursor& cursor, storage::TExpNode tree, TFilterHandle filter);
void DropFilter(storage::TDataCursor& cursor, TFilterHandle filter);
// Marks the tree's nodes with the index support it found.
uint8_t EstimateFilterOptimization(storage::TDataCursor& cursor, storage::TExpToken& tree);
int32_t VisibleRecordCount(storage::TDataCursor& cursor);
// Switches the order keeping the position; 255: natural order.
void SwitchIndexNumber(storage::TDataCursor& cursor, uint8_t index);

}  // namespace query
