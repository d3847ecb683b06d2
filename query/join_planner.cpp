/*
 * Turns comparisons between columns of two tables into joins owned by their left table, and places
 * the rest of the WHERE condition as cursor filters or row tests. Extraction moves nodes out of
 * the WHERE tree, while splitting only reads the tree and hands on copies, so a split can be
 * repeated. JoinDepth and the Joins lists carry the join tree from one step to the next.
 * ExecuteSelect relies on the order bind, first split, reorder, second split: the first split sets
 * the filters whose record counts decide the reordering, and the second sees the final join
 * directions.
 */
#include "query/join_planner.h"

#include <algorithm>
#include <vector>

#include "query/query_planner.h"
#include "query/query_statement.h"
#include "query/source_table.h"
#include "query/table_join.h"
#include "storage/cursor/data_cursor.h"
#include "storage/expressions/expression_binder.h"
#include "storage/expressions/expression_tree.h"
#include "storage/expressions/field_types.h"
#include "storage/tables/data_directory.h"

namespace query {

using storage::TExpNode;
using storage::TExpToken;

namespace {

constexpr const char* kJoinContext = "WHERE or JOIN clause";
constexpr const char* kMultipleNames =
    "The join condition cannot contain multiple table correlation names in either the left or right operand in "
    "WHERE or JOIN clause";
constexpr const char* kValidateNames = "Internal join error attempting to validate table correlation names involved in join";
constexpr const char* kFilterError = "Internal table filter error";
constexpr const char* kOptimizationError = "Internal join optimization error";

using TTables = std::vector<TSourceTable*>;

// Picks the message CollectTables raises for a correlation name that matches no source table: Join
// reports an internal error, Where names the unknown table to the user.
enum class TNameFault { Join, Where };

// Null and repeated tables are dropped, so the size of the list is the number of distinct tables.
// Callers depend on that when they test for more than one table, and on the first table found
// staying in front.
void AddTable(TTables& tables, TSourceTable* table) {
  if (table != nullptr && std::find(tables.begin(), tables.end(), table) == tables.end()) tables.push_back(table);
}

// The source tables the column references below a node belong to.
void CollectTables(const TDataQuery* query, const TExpToken* node, TNameFault fault, TTables& tables) {
  if (node == nullptr) return;
  if (node->Kind == storage::kColumnNode) {
    if (!node->TableName.empty()) {
      TSourceTable* table = FindSourceTable(query, node->TableName);
      if (table == nullptr) {
        if (fault == TNameFault::Join) RaiseSqlError(kValidateNames);
        RaiseSqlError("Table correlation name '" + node->TableName +
                      "' referenced in WHERE clause is not defined in the FROM clause");
      }
      AddTable(tables, table);
    } else if (!node->ColumnName.empty() && node->ColumnName != "*") {
      // An unqualified column is looked up across the source tables. A null answer is left out by
      // AddTable without an error here, unlike an unknown correlation name above.
      AddTable(tables, FindSourceColumn(query, "", node->ColumnName));
    }
    return;
  }
  CollectTables(query, node->Left.get(), fault, tables);
  CollectTables(query, node->Right.get(), fault, tables);
  CollectTables(query, node->Third.get(), fault, tables);
  for (const TExpNode& argument : node->Arguments) CollectTables(query, argument.get(), fault, tables);
}

// The distinct tables below a node in the order they are met: a.x + b.y + a.z gives a and b. A
// null node or a constant gives an empty list.
TTables TablesOf(const TDataQuery* query, const TExpToken* node, TNameFault fault) {
  TTables tables;
  CollectTables(query, node, fault, tables);
  return tables;
}

bool IsNot(const TExpToken* node) {
  return node != nullptr && node->Kind == storage::kUnaryNode && node->Code == storage::kOpNot;
}
bool IsAndOr(const TExpToken* node) {
  return node != nullptr && node->Kind == storage::kBinaryNode &&
         (node->Code == storage::kOpAnd || node->Code == storage::kOpOr);
}

// Tests the node before its children and stops at the first hit. The test is not called with null,
// so it may dereference its argument.
template <class TTest>
bool AnyNode(const TExpToken* node, TTest test) {
  if (node == nullptr) return false;
  if (test(node)) return true;
  if (AnyNode(node->Left.get(), test) || AnyNode(node->Right.get(), test) || AnyNode(node->Third.get(), test))
    return true;
  for (const TExpNode& argument : node->Arguments)
    if (AnyNode(argument.get(), test)) return true;
  return false;
}

// The kinds 2 and 3 tested here are the two that MakeJoin turns into a left outer join.
bool HoldsOuterJoinComparison(const TExpToken* node) {
  return AnyNode(node, [](const TExpToken* n) { return IsComparison(n) && (n->JoinKind == 2 || n->JoinKind == 3); });
}

// Parent is a plain back pointer that does not follow a moved subtree, so it has to be set again
// whenever children get a new owner.
void LinkChildren(TExpToken* node) {
  if (node->Left) node->Left->Parent = node;
  if (node->Right) node->Right->Parent = node;
  if (node->Third) node->Third->Parent = node;
  for (TExpNode& argument : node->Arguments)
    if (argument) argument->Parent = node;
}

// The node is made complete with its type and size, because BindQueryConditions binds the WHERE
// and residual conditions but not RowCondition, which AndInto also builds with this function.
TExpNode AndNode(TExpNode left, TExpNode right) {
  TExpNode both = storage::NewExpressionNode();
  both->Kind = storage::kBinaryNode;
  both->Code = storage::kOpAnd;
  both->Text = "AND";
  both->DataType = storage::kFieldBoolean;
  both->Size = 2;
  both->Left = std::move(left);
  both->Right = std::move(right);
  LinkChildren(both.get());
  return both;
}

// Adds a condition to a tree that may still be empty: a, then b, then c gives (a AND b) AND c. The
// condition must not be null, and its Parent is cleared first because it may become the root of
// the target.
void AndInto(TExpNode& target, TExpNode condition) {
  condition->Parent = nullptr;
  target = target ? AndNode(std::move(target), std::move(condition)) : std::move(condition);
}

bool IsRightOfJoin(const TDataQuery* query, const TSourceTable* table, uint8_t kind) {
  for (const auto& source : query->SourceTables)
    for (const auto& join : source->Joins)
      if (join->RightTable == table && join->JoinKind == kind) return true;
  return false;
}

// Leaves chain joins out: only an inner or left outer join makes a table count as taken here.
bool IsRightOfKindJoin(const TDataQuery* query, const TSourceTable* table) {
  return IsRightOfJoin(query, table, kJoinInnerKind) || IsRightOfJoin(query, table, kJoinLeftOuterKind);
}

// ---------------------------------------------------------------- extraction

class TJoinExtractor {
 public:
  explicit TJoinExtractor(TDataQuery* query) : Query(query) {}

  // True when the node left its slot (into a join or the residual).
  bool Extract(TExpNode& slot) {
    TExpToken* node = slot.get();
    // The links must be current before the children are visited, since a child that replaces its
    // operator further down takes over the Parent read from that operator.
    LinkChildren(node);
    if (IsNot(node)) return ExtractNot(slot);
    if (IsAndOr(node)) {
      // An OR over several tables moves to the residual in one piece. For a.x = b.x OR a.y = 1,
      // turning the first half into a join would lose the rows that meet only the second. A tree
      // with an outer join comparison is not held back here and goes on to its two sides.
      if (!HoldsOuterJoinComparison(node) && storage::IsOrCondition(node) &&
          TablesOf(Query, node, TNameFault::Join).size() > 1)
        return ToResidual(slot);
      TExpToken* parent = node->Parent;
      // Both sides are extracted in separate statements, so that success on the left does not keep
      // the right side from being visited.
      const bool left = Extract(node->Left);
      const bool right = Extract(node->Right);
      if (left && right) {
        slot.reset();
        return true;
      }
      // When one side has left, the other takes the operator's place: a.id = b.id AND a.x > 5
      // leaves just a.x > 5. The survivor is moved out first, because assigning to the slot
      // destroys the operator and whatever it still owns. The answer is false since the slot still
      // holds a condition.
      if (left || right) {
        TExpNode remaining = std::move(left ? node->Right : node->Left);
        remaining->Parent = parent;
        slot = std::move(remaining);
      }
      return false;
    }
    if (IsComparison(node)) return ExtractComparison(slot);
    if ((node->Kind == storage::kFunctionNode || node->Kind == storage::kPredicateNode) &&
        TablesOf(Query, node, TNameFault::Join).size() > 1)
      return ToResidual(slot);
    return false;
  }

 private:
  bool ExtractNot(TExpNode& slot) {
    TExpToken* node = slot.get();
    // A NOT over one table, or none, stays in the WHERE condition, where TWhereSplitter places it
    // together with its negation.
    if (TablesOf(Query, node, TNameFault::Join).size() <= 1) return false;
    // A NOT over a NOT cancels out, so join comparisons below can serve.
    if (IsNot(node->Left.get())) {
      TExpToken* parent = node->Parent;
      // The inner condition belongs to the two NOT nodes, so it is taken out before the slot is
      // overwritten and they are destroyed. NOT (NOT a.id = b.id) then goes on as a.id = b.id and
      // can still become a join.
      TExpNode inner = std::move(node->Left->Left);
      inner->Parent = parent;
      slot = std::move(inner);
      return Extract(slot);
    }
    // Any other NOT over several tables keeps its negation in force as a
    // whole: the residual condition tests it on every joined row.
    return ToResidual(slot);
  }

  bool ExtractComparison(TExpNode& slot) {
    TExpToken* node = slot.get();
    const bool leftColumns = storage::HasColumnReference(node->Left.get());
    const bool rightColumns = storage::HasColumnReference(node->Right.get());
    if (leftColumns && rightColumns) {
      if (Query->SourceTables.size() < 2) return false;
      TTables left = TablesOf(Query, node->Left.get(), TNameFault::Join);
      TTables right = TablesOf(Query, node->Right.get(), TNameFault::Join);
      // Each side of a join comparison may refer to one table only, so a.x + b.y = c.z raises
      // here.
      if (left.size() > 1 || right.size() > 1) RaiseSqlError(kMultipleNames);
      // A comparison within one table, such as a.x = a.y, is an ordinary condition and stays in
      // WHERE. So does one where a side's columns led to no table.
      if (left.empty() || right.empty() || left.front() == right.front()) return false;
      MakeJoin(slot, left.front(), right.front());
      return true;
    }
    if (rightColumns && !leftColumns) {
      // A lone column side is brought to the left, and the operator has to be mirrored along with
      // the swap: 5 < a.x becomes a.x > 5.
      std::swap(node->Left, node->Right);
      MirrorComparison(*node);
    }
    return false;
  }

  // Decides which table becomes the left side of the join. An existing join between the two fixes
  // the direction. Otherwise the shallower table normally leads, unless that would make an inner
  // join lead to a table that is already the right side of an inner or left outer join while the
  // other table is still free, as PruneJoins raises when two such joins share a target.
  void MakeJoin(TExpNode& slot, TSourceTable* l, TSourceTable* r) {
    TExpNode condition = std::move(slot);
    const uint8_t kind = condition->JoinKind == 2 || condition->JoinKind == 3 ? kJoinLeftOuterKind : kJoinInnerKind;
    bool turn = false;
    // Here raise means making the depth larger; it reports no error. SetJoinDepths follows so that
    // the tables joined below can take account of the change.
    auto raise = [](TSourceTable* table, int16_t depth) {
      table->JoinDepth = depth;
      table->SetJoinDepths();
    };
    if (l->HasJoinTo(r)) {
      if (r->JoinDepth < l->JoinDepth) raise(r, static_cast<int16_t>(l->JoinDepth + 1));
    } else if (r->HasJoinTo(l)) {
      turn = true;
      if (l->JoinDepth < r->JoinDepth) raise(l, static_cast<int16_t>(r->JoinDepth + 1));
    } else if (r->JoinDepth < l->JoinDepth) {
      // For example, with l at depth 2 and already joined from another table, and r at depth 1, an
      // inner condition moves r to depth 3 below l. If l is not yet a target, or the join is
      // outer, the sides are turned instead and r leads.
      if (kind == kJoinInnerKind && IsRightOfKindJoin(Query, l))
        raise(r, static_cast<int16_t>(l->JoinDepth + 1));
      else
        turn = true;
    } else if (IsRightOfKindJoin(Query, r) && kind == kJoinInnerKind && !IsRightOfKindJoin(Query, l)) {
      raise(l, static_cast<int16_t>(r->JoinDepth + 1));
      turn = true;
    }
    // Tables, operands and operator are turned together, so that the left operand of the stored
    // condition belongs to the join's left table.
    if (turn) {
      std::swap(condition->Left, condition->Right);
      MirrorComparison(*condition);
      std::swap(l, r);
    }
    l->AddJoin(kind, std::move(condition), r);
  }

  // The condition leaves its slot for good, hence the answer true, which makes the caller remove
  // or replace the operator above it.
  bool ToResidual(TExpNode& slot) {
    AndInto(Query->ResidualCondition, std::move(slot));
    Query->HasResidualCondition = true;
    return true;
  }

  TDataQuery* Query;
};

}  // namespace

void ExtractJoinConditions(TDataQuery* query) {
  if (!query->WhereCondition) return;
  query->WhereCondition->Parent = nullptr;
  TJoinExtractor extractor(query);
  // A WHERE condition made up of join comparisons alone, such as a.id = b.id, is gone at this
  // point, and HasWhere has to say so as well.
  if (extractor.Extract(query->WhereCondition) || !query->WhereCondition) {
    query->WhereCondition.reset();
    query->HasWhere = false;
  }
}

void PruneJoins(TDataQuery* query) {
  // True when a join other than self, and not a chain join, leads to the same right table.
  auto targetOfOtherKindJoin = [&](const TTableJoin* self) {
    for (const auto& table : query->SourceTables)
      for (const auto& join : table->Joins)
        if (join.get() != self && join->JoinKind != kJoinChain && join->RightTable == self->RightTable) return true;
    return false;
  };
  for (const auto& table : query->SourceTables) {
    // Runs backwards so that erasing an entry does not shift those still to be visited. Erasing
    // also destroys the join, so it must not be used afterwards.
    for (size_t i = table->Joins.size(); i-- > 0;) {
      TTableJoin* join = table->Joins[i].get();
      if (targetOfOtherKindJoin(join)) {
        if (join->JoinKind != kJoinChain)
          RaiseSqlError("Internal join error - table correlation name \"" + join->RightTable->CorrelationName +
                        "\" is target of multiple join conditions in WHERE or JOIN clause");
        table->Joins.erase(table->Joins.begin() + static_cast<std::ptrdiff_t>(i));
      } else if (join->JoinKind == kJoinChain && join->RightTable->JoinDepth == 1) {
        table->Joins.erase(table->Joins.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
}

void BindQueryConditions(TDataQuery* query) {
  const std::string database = query->Statement->Database != nullptr ? query->Statement->Database->GetDisplayName() : "";
  // Either condition may be missing, for instance when extraction turned the whole WHERE into
  // joins; the join conditions are still bound below.
  for (TExpNode* condition : {&query->WhereCondition, &query->ResidualCondition}) {
    if (!*condition) continue;
    storage::BindExpression(kSqlParseError, database, "", kJoinContext, condition->get(), nullptr, QueryContext(query),
                            ResolveSourceColumn, true, true);
    if ((*condition)->DataType != storage::kFieldBoolean)
      RaiseSqlError("WHERE or JOIN clause must be a boolean expression");
  }
  for (const auto& table : query->SourceTables) table->BindJoinConditions();
}

// ---------------------------------------------------------------- placing conditions

namespace {

// Finds a comparison with columns on both sides that come from more than one table. Such a
// comparison cannot be handed to a single cursor as its filter.
bool HoldsJoinComparison(const TDataQuery* query, const TExpToken* node) {
  return AnyNode(node, [&](const TExpToken* n) {
    return IsComparison(n) && storage::HasColumnReference(n->Left.get()) &&
           storage::HasColumnReference(n->Right.get()) && TablesOf(query, n, TNameFault::Where).size() > 1;
  });
}

class TWhereSplitter {
 public:
  TWhereSplitter(TDataQuery* query, bool firstPass) : Query(query), FirstPass(firstPass) {}

  void Split(const TExpToken* node) {
    if (node == nullptr) return;
    if (IsNot(node)) {
      // With at most one table involved, the NOT is placed as a whole, so the negation stays part
      // of the condition that is tested.
      TTables tables = Tables(node->Left.get());
      if (tables.size() <= 1 && !HoldsJoinComparison(Query, node->Left.get()))
        Place(node, tables);
      else
        Split(node->Left.get());
      return;
    }
    if (IsAndOr(node)) {
      TTables left = Tables(node->Left.get());
      TTables right = Tables(node->Right.get());
      // Both sides can be placed as one condition when they touch the same table or one of them
      // touches none. That keeps a.x < 0 OR a.x > 9 in one piece on a, while a.x > 1 AND b.y = 2
      // is split and each half goes to its own table.
      const bool single = left.size() <= 1 && right.size() <= 1 && !HoldsJoinComparison(Query, node->Left.get()) &&
                          !HoldsJoinComparison(Query, node->Right.get());
      if (single && (left == right || left.empty() || right.empty())) {
        // The left side may be a constant condition, so the right side's table is added. If it is
        // the same table or there is none, the list stays as it is.
        AddTable(left, right.empty() ? nullptr : right.front());
        Place(node, left);
        return;
      }
      Split(node->Left.get());
      Split(node->Right.get());
      return;
    }
    if (IsComparison(node)) {
      const bool leftColumns = storage::HasColumnReference(node->Left.get());
      const bool rightColumns = storage::HasColumnReference(node->Right.get());
      TTables tables;
      if (leftColumns && rightColumns) {
        tables = Tables(node);
      } else if (leftColumns || rightColumns) {
        tables = Tables(leftColumns ? node->Left.get() : node->Right.get());
      }
      // A comparison between two tables should have become a join during extraction, so meeting
      // one here is an internal error.
      if (tables.size() > 1) RaiseSqlError(kFilterError);
      Place(node, tables);
      return;
    }
    if (node->Kind == storage::kPredicateNode) {
      TTables tables = Tables(node->ArgumentAt(0));
      if (tables.size() > 1) RaiseSqlError(kFilterError);
      Place(node, tables);
    }
  }

 private:
  TTables Tables(const TExpToken* node) const { return TablesOf(Query, node, TNameFault::Where); }

  void Place(const TExpToken* node, const TTables& tables) {
    // A condition without columns, such as 1 = 0, goes to the table found under the empty name,
    // the same fallback ChooseNewRoot uses for the driving table.
    TSourceTable* table = tables.empty() ? FindSourceTable(Query, "") : tables.front();
    if (table == nullptr) RaiseSqlError(kFilterError);
    PlaceTableCondition(Query, FirstPass, node, table);
  }

  TDataQuery* Query;
  bool FirstPass;
};

}  // namespace

// Both passes walk the whole tree; PlaceTableCondition decides which conditions belong to which
// pass. A live result is split just once, with firstPass false.
void SplitWhereClause(TDataQuery* query, bool firstPass) {
  TWhereSplitter splitter(query, firstPass);
  splitter.Split(query->WhereCondition.get());
}

void PlaceTableCondition(TDataQuery* query, bool firstPass, const TExpToken* condition, TSourceTable* table) {
  // SQL's '=' compares whole texts: a trailing '*' is a character, never a
  // prefix pattern.
  TExpNode copy = storage::PrepareFilterExpression(condition, QueryContext(query), ReadSourceColumnValue,
                                                   query->LanguageId, static_cast<uint16_t>(query->SortId), false,
                                                   true);
  // For a live result or a lone COUNT(*) a row test would have no effect: ExecuteSelect returns
  // without stepping rows for the one and counts visible records for the other. Their conditions
  // therefore have to be filters.
  bool filter = query->LiveResult || query->CountStarOnly || condition->JoinChecked;
  // These are filters in any case; a query that runs both passes places
  // them once, in the first.
  if (filter && !query->LiveResult && !firstPass) return;
  if (!filter) {
    const bool supported = EstimateFilterOptimization(*table->Cursor, *copy) != kOptimizeNone;
    if (supported) {
      if (!firstPass) return;
      // On the right side of a left outer join a filter would change the result. With A LEFT JOIN
      // B WHERE B.x = 5, hiding a B row with x = 4 would bring back the A row with NULLs, whereas
      // a row test rejects the joined row.
      filter = !IsRightOfJoin(query, table, kJoinLeftOuterKind);
    } else {
      if (firstPass) return;
      // Without help from an index, the condition is tested per joined row for a single table or
      // the right side of an inner or left outer join. It waits for the second pass because
      // ReorderJoins may change which side the table is on.
      filter = !(query->SourceTables.size() == 1 || IsRightOfJoin(query, table, kJoinInnerKind) ||
                 IsRightOfJoin(query, table, kJoinLeftOuterKind));
    }
  }
  if (filter) {
    // WhereFilter keeps just the filter placed last. Clearing all of them for the next execution
    // is done through the cursors in ResetForExecution.
    query->WhereFilter = AddExprFilter(*table->Cursor, query, std::move(copy), false);
    ActivateFilter(*table->Cursor, query->WhereFilter);
    return;
  }
  AndInto(query->RowCondition, std::move(copy));
  query->HasRowCondition = true;
}

// ---------------------------------------------------------------- reordering

namespace {

// The inner join that leads to the table, if any.
TTableJoin* ParentJoin(const TDataQuery* query, const TSourceTable* table) {
  // The join kind is not checked: the first join whose right side is the table is returned,
  // whatever its kind, so callers look at JoinKind themselves.
  for (const auto& source : query->SourceTables)
    for (const auto& join : source->Joins)
      if (join->RightTable == table) return join.get();
  return nullptr;
}

// The joins from the root of the join tree down to the table; empty when a
// join on the way cannot be turned (a left outer join keeps its direction).
std::vector<TTableJoin*> PathFromRoot(const TDataQuery* query, const TSourceTable* table) {
  std::vector<TTableJoin*> path;
  for (TTableJoin* join = ParentJoin(query, table); join != nullptr; join = ParentJoin(query, join->LeftTable)) {
    // A path longer than the number of tables can only come from joins that run in a circle, so
    // the walk gives up there instead of looping forever.
    if (join->JoinKind == kJoinLeftOuterKind || path.size() > query->SourceTables.size()) return {};
    path.push_back(join);
  }
  std::reverse(path.begin(), path.end());
  return path;
}

TSourceTable* ChooseNewRoot(TDataQuery* query) {
  const bool changing = query->StatementKind == kStatementUpdate || query->StatementKind == kStatementDelete;
  // Without a DrivingTable the table found under the empty name is taken as the start of the scan.
  TSourceTable* driving = query->DrivingTable != nullptr ? query->DrivingTable : FindSourceTable(query, "");
  TSourceTable* chosen = nullptr;
  int32_t fewest = 0;
  for (const auto& table : query->SourceTables) {
    TTableJoin* parent = ParentJoin(query, table.get());
    if (parent == nullptr || parent->JoinKind != kJoinInnerKind) continue;
    if (IsRightOfJoin(query, parent->LeftTable, kJoinLeftOuterKind)) continue;
    std::vector<TTableJoin*> path = PathFromRoot(query, table.get());
    if (path.empty() || path.front()->LeftTable != driving) continue;
    if (changing) {
      if (table.get() == driving) continue;
      // The changed table stays the driving one: the inner chain must not
      // start there.
      TSourceTable* start = table.get();
      // Climbs through inner joins to the top of the chain. If the changed table t is inner-joined
      // to u, the climb from u ends at t, and u is passed over.
      for (TTableJoin* join = parent; join != nullptr && join->JoinKind == kJoinInnerKind;
           join = ParentJoin(query, join->LeftTable))
        start = join->LeftTable;
      if (start == driving) continue;
    }
    // The count reflects the filters placed in the first pass. On a tie the table listed first is
    // kept.
    const int32_t count = VisibleRecordCount(*table->Cursor);
    if (chosen == nullptr || count < fewest) {
      chosen = table.get();
      fewest = count;
    }
  }
  if (chosen == nullptr || driving == nullptr) return nullptr;
  // The candidate must have strictly fewer records than the driving table, so equal counts leave
  // the joins as they are.
  return fewest < VisibleRecordCount(*driving->Cursor) ? chosen : nullptr;
}

}  // namespace

bool ShouldReorderJoins(TDataQuery* query) { return ChooseNewRoot(query) != nullptr; }

// Turns each join on the way from the driving table to the chosen one. With a joined to b and b to
// c, and c chosen, b first becomes the parent of a, then c the parent of b. The turned joins and
// the new driving table stay in the query, and a later execution starts from them.
void ReorderJoins(TDataQuery* query) {
  TSourceTable* chosen = ChooseNewRoot(query);
  if (chosen == nullptr) return;
  std::vector<TTableJoin*> path = PathFromRoot(query, chosen);
  if (path.empty()) RaiseSqlError(kOptimizationError);
  auto position = [&](const TSourceTable* table) {
    for (size_t i = 0; i < query->SourceTables.size(); ++i)
      if (query->SourceTables[i].get() == table) return i;
    RaiseSqlError(kOptimizationError);
  };
  for (TTableJoin* step : path) {
    TSourceTable* parent = step->LeftTable;
    TSourceTable* child = step->RightTable;
    auto found = std::find_if(parent->Joins.begin(), parent->Joins.end(),
                              [&](const auto& join) { return join.get() == step; });
    if (found == parent->Joins.end()) RaiseSqlError(kOptimizationError);
    const bool parentHadSeveral = parent->Joins.size() > 1;
    // The join is moved out before its empty slot is erased, so it survives the change of owner
    // and the raw pointers in path stay valid.
    std::unique_ptr<TTableJoin> join = std::move(*found);
    parent->Joins.erase(found);
    // The join's filter sits on the old right table's cursor.
    join->DropFilter();
    join->LeftTable = child;
    join->RightTable = parent;
    join->ReverseComparisons();
    child->Joins.push_back(std::move(join));

    const size_t p = position(parent);
    const size_t c = position(child);
    // For the tables a, b, c with c chosen, the first step swaps a and b to give b, a, c. By the
    // second step b also holds the turned join to a, so c is inserted before it, giving c, b, a
    // and keeping the order of the others.
    if (parentHadSeveral) {
      std::unique_ptr<TSourceTable> moved = std::move(query->SourceTables[c]);
      query->SourceTables.erase(query->SourceTables.begin() + static_cast<std::ptrdiff_t>(c));
      query->SourceTables.insert(query->SourceTables.begin() + static_cast<std::ptrdiff_t>(p), std::move(moved));
    } else {
      std::swap(query->SourceTables[p], query->SourceTables[c]);
    }
  }
  int16_t depth = 0;
  // Depths follow the new order and start at 1, which must agree with the front table becoming the
  // driving one.
  for (const auto& table : query->SourceTables) table->JoinDepth = ++depth;
  query->DrivingTable = query->SourceTables.front().get();
}

}  // namespace query
