// A join from one source table to another, owned by the join list of the
// table it starts from. For every row of its left table the join turns its
// condition into a filter on the right table, with the left table's values
// as constants, so the engine can answer it through the right table's
// indexes instead of scanning the right table per left row.
#pragma once

#include <cstdint>

#include "query/cursor_rows.h"
#include "storage/expressions/exp_token.h"

namespace query {

class TSourceTable;

// Kinds of a join.
inline constexpr uint8_t kJoinChain = 0;  // no condition: every right row matches
inline constexpr uint8_t kJoinInnerKind = 1;
inline constexpr uint8_t kJoinLeftOuterKind = 2;

class TTableJoin {
 public:
  // TTableJoin.CreateJoin: no filter yet.
  TTableJoin(TSourceTable* leftTable, TSourceTable* rightTable, storage::TExpNode condition, uint8_t kind);
  TTableJoin(const TTableJoin&) = delete;
  TTableJoin& operator=(const TTableJoin&) = delete;
  // Drops the filter from the right table's cursor; the condition goes too.
  ~TTableJoin();

  TSourceTable* LeftTable = nullptr;
  uint8_t JoinKind = kJoinChain;
  TSourceTable* RightTable = nullptr;
  // In each comparison the left operand belongs to the left table.
  storage::TExpNode Condition;
  TFilterHandle Filter = nullptr;

  // A null condition changes nothing. A chaining join takes kind and
  // condition; otherwise the condition is joined to the one held by the
  // operator of its parent in the WHERE tree (AND or OR), or by AND.
  void AddCondition(uint8_t kind, storage::TExpNode condition);
  // Every comparison swaps its operands and mirrors its operator.
  void ReverseComparisons();
  // The condition with the left table's current values as constants.
  storage::TExpNode BuildRowFilter() const;
  // Installs the row filter on the right table's cursor, or gives the
  // installed one the new tree.
  void ApplyFilter();
  // Whether the right table may be read through index look-ups.
  bool MayLookUp() const;

 private:
  // The filter alone; the right table may be gone already.
  void DropCursorFilter();
  // The row filter a look-up reads. A single comparison with a column on
  // its right side keeps its tree from row to row, and only the constant
  // taken from the left table's row is made anew.
  const storage::TExpToken* LookUpFilter();
  storage::TExpNode LookUpTree;

 public:
  void DropFilter();
  // Positions the right table on its first row matching the left table's
  // current row; a left outer join matches also without one.
  bool FindMatch();
};

// The mirror of a comparison operator: > and <, >= and <= exchange.
uint8_t MirroredComparison(uint8_t code);
// Mirrors the node's operator, its text with it.
void MirrorComparison(storage::TExpToken& node);
bool IsComparison(const storage::TExpToken* node);
// A copy of the node's own attributes and value, without its links.
storage::TExpNode CopyNodeOnly(const storage::TExpToken& node);

}  // namespace query
