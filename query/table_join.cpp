/*
 * Runs joins as nested loops over source tables. For each row of a left table, a join turns its
 * condition into a test on the right table alone by replacing the left operands with their current
 * values; the right table is then read through an index lookup or a cursor filter. TSourceTable
 * steps its own row and, recursively, the rows of the tables joined behind it. Conditions must
 * have the left table's operand on the left of each comparison. AddJoin collects the conditions,
 * and they are bound before rows are read.
 */
#include "query/table_join.h"

#include <vector>

#include "query/data_query.h"
#include "query/query_planner.h"
#include "query/query_statement.h"
#include "query/source_table.h"
#include "storage/cursor/data_cursor.h"
#include "storage/expressions/expression_binder.h"
#include "storage/expressions/expression_evaluator.h"
#include "storage/expressions/field_types.h"
#include "storage/runtime/engine_error.h"

namespace query {

using storage::TExpNode;
using storage::TExpToken;

namespace {

constexpr const char* kJoinContext = "WHERE or JOIN clause";
constexpr const char* kNotBoolean = "WHERE or JOIN clause must be a boolean expression";

TExpNode NewBoolean(uint8_t code, const std::string& text) {
  TExpNode node = storage::NewExpressionNode();
  node->Kind = storage::kBinaryNode;
  node->Code = code;
  node->Text = text;
  node->DataType = storage::kFieldBoolean;
  node->Size = 2;
  return node;
}

// Sets the child's parent link along with the slot; AddCondition later relies on such links. What
// the slot held before is destroyed.
void SetChild(TExpToken& parent, TExpNode& slot, TExpNode child) {
  slot = std::move(child);
  if (slot) slot->Parent = &parent;
}

TDataQuery* QueryOf(const TSourceTable* table) { return table->Query; }

}  // namespace

// Copies a node without its place in a tree: the parent link taken over by the assignment would
// point into the source tree.
TExpNode CopyNodeOnly(const TExpToken& node) {
  TExpNode copy = storage::NewExpressionNode();
  copy->AssignNode(node);
  copy->Parent = nullptr;
  return copy;
}

bool IsComparison(const TExpToken* node) {
  // A range test, so it depends on the comparison operators having adjacent codes from kOpEqual to
  // kOpLessEqual.
  return node != nullptr && node->Kind == storage::kBinaryNode && node->Code >= storage::kOpEqual &&
         node->Code <= storage::kOpLessEqual;
}

// The operator that keeps the meaning when the operands change sides: a < b becomes b > a.
// Equality and codes not listed stay as they are.
uint8_t MirroredComparison(uint8_t code) {
  switch (code) {
    case storage::kOpGreater: return storage::kOpLess;
    case storage::kOpLess: return storage::kOpGreater;
    case storage::kOpGreaterEqual: return storage::kOpLessEqual;
    case storage::kOpLessEqual: return storage::kOpGreaterEqual;
    default: return code;
  }
}

// Changes just the operator; the caller has to exchange the operands, or the condition changes its
// meaning.
void MirrorComparison(TExpToken& node) {
  node.Code = MirroredComparison(node.Code);
  switch (node.Code) {
    case storage::kOpGreater: node.Text = ">"; break;
    case storage::kOpLess: node.Text = "<"; break;
    case storage::kOpGreaterEqual: node.Text = "> ="; break;
    case storage::kOpLessEqual: node.Text = "< ="; break;
    default: break;
  }
}

// ---------------------------------------------------------------- the join

TTableJoin::TTableJoin(TSourceTable* leftTable, TSourceTable* rightTable, TExpNode condition, uint8_t kind)
    : LeftTable(leftTable), JoinKind(kind), RightTable(rightTable), Condition(std::move(condition)) {
  if (Condition) Condition->Parent = nullptr;
}

TTableJoin::~TTableJoin() {
  try {
    DropCursorFilter();
  } catch (...) {
    // A join going away must not fail: the cursor drops its filters when
    // it closes in any case.
  }
}

void TTableJoin::DropFilter() {
  // The listed records belong to the left row of the last lookup, so the right table must stop
  // reading from them.
  if (RightTable != nullptr) RightTable->ReadsListed = false;
  LookUpTree.reset();
  DropCursorFilter();
}

void TTableJoin::DropCursorFilter() {
  if (Filter == nullptr) return;
  TFilterHandle filter = Filter;
  // Cleared before the drop, so a drop that throws is not tried a second time by the destructor.
  Filter = nullptr;
  // A closed cursor has no filter left to remove.
  if (RightTable != nullptr && RightTable->Cursor != nullptr && RightTable->Cursor->Open)
    query::DropFilter(*RightTable->Cursor, filter);
}

void TTableJoin::AddCondition(uint8_t kind, TExpNode condition) {
  if (!condition) return;
  // The parent in the WHERE tree names the operator; the condition leaves
  // that tree now, so the link goes.
  const TExpToken* parent = condition->Parent;
  condition->Parent = nullptr;
  // The kept lookup tree was built from the old condition.
  LookUpTree.reset();
  // A chain join is a link without a condition so far; the first condition is stored as it is and
  // gives the join its kind.
  if (JoinKind == kJoinChain) {
    JoinKind = kind;
    Condition = std::move(condition);
    return;
  }
  // The new part is joined with the operator it had in its old tree, AND or OR. That parent is
  // read here and must still exist when this method is called. With no such parent, as for a
  // separate condition, AND is used.
  bool byParent = parent != nullptr && parent->Kind == storage::kBinaryNode &&
                  (parent->Code == storage::kOpAnd || parent->Code == storage::kOpOr);
  TExpNode both = byParent ? NewBoolean(parent->Code, parent->Text) : NewBoolean(storage::kOpAnd, "AND");
  SetChild(*both, both->Left, std::move(Condition));
  SetChild(*both, both->Right, std::move(condition));
  Condition = std::move(both);
}

void TTableJoin::ReverseComparisons() {
  LookUpTree.reset();
  // Iterative, so that a long condition cannot exhaust the stack.
  std::vector<TExpToken*> pending;
  if (Condition) pending.push_back(Condition.get());
  while (!pending.empty()) {
    TExpToken* node = pending.back();
    pending.pop_back();
    if (IsComparison(node)) {
      // Both operands have this node as their parent, so their links stay right after the swap.
      // Volumes.Id < Picks.VolumeId becomes Picks.VolumeId > Volumes.Id.
      std::swap(node->Left, node->Right);
      MirrorComparison(*node);
      continue;
    }
    // Only AND, OR and other operator nodes are followed; comparisons end the descent above.
    if (node->Kind == storage::kUnaryNode || node->Kind == storage::kBinaryNode) {
      if (node->Left) pending.push_back(node->Left.get());
      if (node->Right) pending.push_back(node->Right.get());
    }
  }
}

namespace {

// Copies a join condition into a filter for the right table, with the left table's current values
// worked in as constants. The condition itself is not changed, so it can be used again for the
// next left row.
class TRowFilterBuilder {
 public:
  explicit TRowFilterBuilder(TDataQuery* query) : Query(query), Context(QueryContext(query)) {}

  // The constant side of a comparison's row filter: the left operand's
  // value, of the right operand's type.
  TExpNode Constant(const TExpToken& comparison) { return Fold(*comparison.Right, *comparison.Left); }

  TExpNode Copy(const TExpToken* node) {
    if (node == nullptr) return nullptr;
    if (IsComparison(node)) {
      TExpNode copy = CopyNodeOnly(*node);
      // The filter has its column on the left and the constant on the right. With the condition
      // Volumes.Id < Picks.VolumeId and a current Id of 2, the copy reads VolumeId > 2.
      MirrorComparison(*copy);
      SetChild(*copy, copy->Left, Copy(node->Right.get()));
      SetChild(*copy, copy->Right, Constant(*node));
      return copy;
    }
    if (node->Kind == storage::kUnaryNode) {
      TExpNode copy = CopyNodeOnly(*node);
      SetChild(*copy, copy->Left, Copy(node->Left.get()));
      return copy;
    }
    if (node->Kind == storage::kBinaryNode) {
      TExpNode copy = CopyNodeOnly(*node);
      SetChild(*copy, copy->Left, Copy(node->Left.get()));
      SetChild(*copy, copy->Right, Copy(node->Right.get()));
      return copy;
    }
    if (node->Kind == storage::kFunctionNode) {
      TExpNode copy = CopyNodeOnly(*node);
      for (size_t i = 0; i < node->ArgumentCount(); ++i) {
        const TExpToken* argument = node->ArgumentAt(i);
        if (argument == nullptr) continue;
        // An argument without a column has the same value for each right row, so it is worked out
        // once here.
        TExpNode part = storage::HasColumnReference(argument) ? Copy(argument) : Evaluate(*argument);
        part->Parent = copy.get();
        copy->SetArgument(i, std::move(part));
      }
      return copy;
    }
    TExpNode copy = storage::CopyExpressionTree(node);
    if (copy) copy->Parent = nullptr;
    return copy;
  }

 private:
  // The target operand gives the type, so the constant is already comparable with the right
  // table's column.
  TExpNode Fold(const TExpToken& target, const TExpToken& operand) {
    return storage::FoldConstantOperand(target, operand, Context, ReadSourceColumnValue, Query->LanguageId,
                                        static_cast<uint16_t>(Query->SortId));
  }
  TExpNode Evaluate(const TExpToken& operand) {
    return storage::EvaluateExpression(&operand, nullptr, Context, ReadSourceColumnValue, Query->LanguageId,
                                       static_cast<uint16_t>(Query->SortId));
  }

  TDataQuery* Query;
  storage::TExpressionContext Context;
};

}  // namespace

TExpNode TTableJoin::BuildRowFilter() const {
  TRowFilterBuilder builder(QueryOf(LeftTable));
  return builder.Copy(Condition.get());
}

bool TTableJoin::MayLookUp() const {
  // A data-changing statement works on the cursor's current record, which
  // only the filters position.
  const TDataQuery* query = QueryOf(LeftTable);
  return query != nullptr && query->StatementKind == kStatementSelect;
}

// Gives the row test for an index lookup and keeps it between left rows. For a single comparison
// with a column on the right, just the constant changes: Volumes.Id = Picks.VolumeId gives
// VolumeId = 1 for the first row, and for Id 2 only the 1 is replaced. Other conditions are
// rebuilt each time. The tree stays owned by the join.
const TExpToken* TTableJoin::LookUpFilter() {
  const bool kept = IsComparison(Condition.get()) && Condition->Right && Condition->Left &&
                    Condition->Right->Kind == storage::kColumnNode;
  if (!kept || !LookUpTree) {
    LookUpTree = BuildRowFilter();
    return LookUpTree.get();
  }
  TRowFilterBuilder builder(QueryOf(LeftTable));
  SetChild(*LookUpTree, LookUpTree->Right, builder.Constant(*Condition));
  return LookUpTree.get();
}

void TTableJoin::ApplyFilter() {
  storage::TDataCursor& cursor = *RightTable->Cursor;
  // An equality an index answers is looked up afresh for every row, at the
  // cost of its matches; a filter over the whole table would be rebuilt
  // per row instead. Once a filter is in place it stays.
  if (Filter == nullptr && MayLookUp()) {
    if (cursor.ListIndexMatches(LookUpFilter(), RightTable->ListedRecords)) {
      RightTable->ReadsListed = true;
      // A new list is read from its start; the old position belonged to the previous left row.
      RightTable->NextListed = 0;
      return;
    }
    // From here on the filter does the work, so the kept tree is not needed.
    LookUpTree.reset();
  }
  TExpNode tree = BuildRowFilter();
  // Otherwise the right table would go on reading an old list and pass over the filter.
  RightTable->ReadsListed = false;
  if (Filter == nullptr) {
    // Added once and then only given a new expression, so the cursor keeps one filter per join
    // however many left rows pass.
    Filter = AddExprFilter(cursor, QueryOf(LeftTable), std::move(tree), true);
    ActivateFilter(cursor, Filter);
  } else {
    ReplaceFilterExpression(cursor, std::move(tree), Filter);
  }
}

bool TTableJoin::FindMatch() {
  if (JoinKind != kJoinChain) ApplyFilter();
  bool found = RightTable->FirstRow(JoinKind);
  // A left outer join counts as matched without a right row, so the left row survives. FirstRow is
  // still called first, because it positions the right table.
  return JoinKind == kJoinLeftOuterKind ? true : found;
}

// ---------------------------------------------------------------- joins of a source table

void TSourceTable::AddJoin(uint8_t kind, TExpNode condition, TSourceTable* rightTable) {
  // Conditions of one kind between the same two tables gather in one join, so the right table is
  // read once for them. A chain join to that table is taken over, whatever the new kind.
  for (const auto& join : Joins) {
    if (join->RightTable == rightTable && (join->JoinKind == kind || join->JoinKind == kJoinChain)) {
      join->AddCondition(kind, std::move(condition));
      return;
    }
  }
  Joins.push_back(std::make_unique<TTableJoin>(this, rightTable, nullptr, kJoinChain));
  // With an empty condition the new join stays a plain chain link.
  Joins.back()->AddCondition(kind, std::move(condition));
}

void TSourceTable::SetJoinDepths() {
  // A worklist rather than recursion; a table met again (a cycle the
  // planner would refuse later) is not followed twice.
  std::vector<TSourceTable*> pending{this};
  std::vector<const TSourceTable*> done;
  while (!pending.empty()) {
    TSourceTable* table = pending.back();
    pending.pop_back();
    if (std::find(done.begin(), done.end(), table) != done.end()) continue;
    done.push_back(table);
    for (const auto& join : table->Joins) {
      if (join->JoinKind == kJoinChain) continue;
      // Depths count from the starting table: if it has 0, its right tables get 1 and theirs 2.
      // Chain links pass no depth on.
      join->RightTable->JoinDepth = static_cast<int16_t>(table->JoinDepth + 1);
      pending.push_back(join->RightTable);
    }
  }
}

bool TSourceTable::HasJoinTo(const TSourceTable* table) const {
  for (const auto& join : Joins)
    if (join->JoinKind != kJoinChain && join->RightTable == table) return true;
  return false;
}

void TSourceTable::BindJoinConditions() {
  TDataQuery* query = Query;
  for (const auto& join : Joins) {
    if (join->JoinKind == kJoinChain || !join->Condition) continue;
    storage::BindExpression(kSqlParseError, DatabaseName, "", kJoinContext, join->Condition.get(), nullptr,
                            QueryContext(query), ResolveSourceColumn, true, true);
    // Can be tested only after binding, which settles the type of the expression.
    if (join->Condition->DataType != storage::kFieldBoolean) RaiseSqlError(kNotBoolean);
  }
}

// ---------------------------------------------------------------- row stepping

bool TSourceTable::ReadNextRecord() {
  if (ReadsListed) {
    // Set before the loop, so an empty or used-up list counts as the end. A listed record that
    // cannot be delivered is skipped, and the next one is tried.
    AtEnd = true;
    while (AtEnd && NextListed < ListedRecords.size())
      AtEnd = !Cursor->ReadListedRecord(ListedRecords[NextListed++], RecordBuffer.get());
    // As a step past the end leaves it.
    if (AtEnd) Cursor->ClearRecordBuffer(RecordBuffer.get());
    return !AtEnd;
  }
  uint16_t code = GetNextRecord(*Cursor, RecordBuffer.get());
  // The end of the table is an ordinary outcome; other codes are raised with the table's name.
  if (code != 0 && code != kEndOfTable) storage::RaiseEngineError(code, {.table = TableName});
  AtEnd = code == kEndOfTable;
  return !AtEnd;
}

bool TSourceTable::MatchJoins() {
  // Stops at the first join without a match, since this row is then lost whatever the later joins
  // would find.
  for (const auto& join : Joins)
    if (!join->FindMatch()) return false;
  return true;
}

// The kind is that of the join leading to this table. The result tells whether a row was found
// that also satisfies the joins behind it; turning a miss into a null-extended row is left to the
// caller.
bool TSourceTable::FirstRow(uint8_t kind) {
  if (ReadsListed)
    NextListed = 0;
  else
    SetToBegin(*Cursor);
  if (!ReadNextRecord()) {
    // The tables behind an unmatched left outer row are positioned for the
    // null-extended row.
    if (kind == kJoinLeftOuterKind) MatchJoins();
    return false;
  }
  if (Joins.empty()) return true;
  do {
    // A row whose own joins fail is passed over, and the search goes on with the next.
    if (MatchJoins()) return true;
  } while (ReadNextRecord());
  return false;
}

// Steps like an odometer: the last join moves fastest, and this table's own row moves when its
// joins have no further combination. If one row has 2 matches in the first join and 3 in the
// second, 6 combinations come out before the own row changes.
bool TSourceTable::NextRow() {
  if (Joins.empty()) return ReadNextRecord();
  bool result = AdvanceJoins(static_cast<int>(Joins.size()) - 1);
  while (!result) {
    if (!ReadNextRecord()) break;
    result = MatchJoins();
  }
  return result;
}

bool TSourceTable::AdvanceJoins(int index) {
  // No join left to move, which tells NextRow to step this table itself.
  if (index < 0) return false;
  TTableJoin& join = *Joins[static_cast<size_t>(index)];
  if (join.RightTable->NextRow()) return true;
  // This join is used up for now, so the one before it moves, and this one starts again from its
  // first row.
  bool result = AdvanceJoins(index - 1);
  if (result) {
    // This table has not moved, so the join's filter still holds.
    bool found = join.RightTable->FirstRow(join.JoinKind);
    result = join.JoinKind == kJoinLeftOuterKind ? true : found;
  }
  return result;
}

// Like FirstRow, but reads on from the cursor's present position instead of going to the
// beginning.
bool TSourceTable::FirstRowFromHere() {
  if (ReadNextRecord()) {
    if (Joins.empty()) return true;
    do {
      if (MatchJoins()) return true;
    } while (ReadNextRecord());
  }
  // Nothing matched: each join is still run once, without stopping at a miss as MatchJoins would,
  // so that the tables behind are positioned before false is returned.
  for (const auto& join : Joins) join->FindMatch();
  return false;
}

}  // namespace query
