/*
 * Checks how a SELECT is prepared by running SQL text over three small tables and comparing the
 * bound query with text written out by hand. The SQL goes through the fixture's helpers, and the
 * resulting master query is then read back as result columns, join tree, cursors and flags, or as
 * the message of the fault. The later tests go one stage further and place the WHERE conditions.
 * There the order of calls matters: conditions are bound first, then split in a first pass, the
 * joins may be reordered, and the second pass follows.
 */
#include "query/query_planner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "query/cursor_rows_testing.h"
#include "query/join_planner.h"
#include "query/query_testing.h"
#include "query/source_table.h"
#include "query/statement_printer_testing.h"
#include "storage/cursor/data_cursor.h"
#include "storage/cursor/data_filter.h"
#include "storage/expressions/field_types.h"
#include "storage/tables/data_directory.h"

namespace query {
namespace {

// Tables a, b and c share an integer K, so they can be joined on it. The expected texts below
// depend on the column order, sizes and index order set here.
class QueryPlannerTest : public testing::TQueryTest {
 protected:
  QueryPlannerTest() {
    // A canned result without INTO lands in this folder, which is what the canned result test
    // compares the result database's path with.
    Session.StorePrivateDir(Folder);
    testing::TTableSpec a;
    a.Columns = {{"K", storage::kFieldInteger}, {"Name", storage::kFieldString, 10}, {"Small", storage::kFieldSmallInt}};
    // Fields are numbered from 1, so {2} is Name. The position in this list gives the index number
    // the live result test expects: ByName is 1, ByNameNoCase 2 and ByKName 3. Inserting an index
    // before another one shifts those numbers.
    a.Secondary = {{.Name = "ByName", .Fields = {2}}, {.Name = "ByNameNoCase", .Fields = {2}, .CaseInsensitive = true},
                   {.Name = "ByKName", .Fields = {1, 2}, .Descending = true}};
    CreateTable("a", a);
    testing::TTableSpec b;
    // Memo is the one BLOB column of the fixture. The refusals for ORDER BY, GROUP BY and DISTINCT
    // need it.
    b.Columns = {{"K", storage::kFieldInteger}, {"V", storage::kFieldString, 10}, {"Memo", storage::kFieldBlob, 0, storage::kSubtypeMemo}};
    CreateTable("b", b);
    CreateTable("c", b);
  }

  // The live flag is only a request: the planner may still answer with a canned result. Keep the
  // returned statement in a local while its queries are being read, since they are reached through
  // it.
  std::unique_ptr<TQueryStatement> Prepare(const std::string& sql, bool live = false) {
    return testing::PrepareStatementText(Database, sql, live);
  }
  // Covers faults raised during preparation only. Faults that surface while conditions are bound
  // or split need the statement itself, so those tests call SqlErrorOf directly.
  std::string ErrorOf(const std::string& sql, bool live = false) {
    return testing::SqlErrorOf([&] { Prepare(sql, live); });
  }};

// The active filters of the cursor the WHERE and JOIN conditions gave it.
size_t WhereFilters(const storage::TDataCursor& cursor) {
  size_t n = 0;
  // A filter marked AfterOthers is left out because it belongs to a sub-select, as the last test
  // shows, and not to a WHERE or JOIN condition.
  for (const storage::TFilter* filter : cursor.Filters) n += !filter->AfterOthers && filter->Active;
  return n;
}

std::string Columns(const TDataQuery& query) {
  std::string text;
  for (const auto& field : query.ResultFields) {
    if (!text.empty()) text += "; ";
    text += field->ResultName + ":" + std::to_string(field->ResultDataType) + "/" + std::to_string(field->ResultSize);
    if (field->SourceTable != nullptr && field->FieldNumber != 0 && !field->IsExpression)
      text += "@" + field->TableName + "." + std::to_string(field->FieldNumber);
  }
  return text;
}

TEST_F(QueryPlannerTest, BindsSelectColumnsAndNamesThem) {
  struct TCase {
    const char* Sql;
    const char* Columns;
  };
  // Names are made unique without regard to case, and the later column gets the number: K, Name, k
  // ends in k_1, and a third Tag becomes tag_2. A name that is too long keeps its end: the 36
  // characters of the long alias lose the first six, "ThisNa", to fit 30. String sizes are one
  // more than the declared length, so Name with 10 has size 11 and the literal 'x' has size 2.
  const TCase cases[] = {
      {"SELECT K, Name, k FROM a", "K:6/4@a.1; Name:1/11@a.2; k_1:6/4@a.1"},
      {"SELECT * FROM a x", "K:6/4@x.1; Name:1/11@x.2; Small:5/2@x.3"},
      {"SELECT b.*, a.K FROM a, b", "K:6/4@b.1; V:1/11@b.2; Memo:3/8@b.3; K_1:6/4@a.1"},
      {"SELECT K AS Tag, K Tag, K AS tag FROM a", "Tag:6/4@a.1; Tag_1:6/4@a.1; tag_2:6/4@a.1"},
      {"SELECT COUNT(*) FROM a", "Count Of *:6/4@a.1"},
      {"SELECT SUM(K), SUM(Small), AVG(Small), MIN(Small), COUNT(Name), SUM(K + 1), 'x' FROM a",
       "Sum Of K:18/8@a.1; Sum Of Small:6/4@a.3; Average Of Small:7/8@a.3; Min Of Small:5/2@a.3; "
       "Count Of Name:6/4@a.2; Sum Of Expr:18/8; Expression:1/2"},
      {"SELECT K + 1, \"Name\" FROM a", "Expression:6/4; Name:1/11@a.2"},
      {"SELECT K AS ThisNameIsLongerThanThirtyCharacters FROM a", "meIsLongerThanThirtyCharacters:6/4@a.1"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    auto statement = Prepare(c.Sql);
    EXPECT_EQ(Columns(*statement->MasterQuery), c.Columns);
  }
}

TEST_F(QueryPlannerTest, RefusesWithTheMessageOfTheFault) {
  struct TCase {
    const char* Sql;
    const char* Error;
  };
  // Column numbers run from 1 to the number of select columns, so 0 is refused, and so is 2 for a
  // single column. ORDER BY 3 is within range in its case, but column 3 is the BLOB Memo. HAVING
  // MAX(K) fails because HAVING can only read an aggregate that the select list already holds, and
  // that list has SUM(K).
  const TCase cases[] = {
      {"SELECT K, COUNT(*) FROM a", "Invalid use of aggregate function(s), the necessary GROUP BY clause is missing"},
      {"SELECT K FROM a HAVING K > 1", "A GROUP BY clause must exist in order to use the HAVING clause"},
      {"SELECT * AS x FROM a", "Invalid use of column correlation name 'x' for '*' specified in source columns"},
      {"SELECT q.* FROM a", "Invalid column name '*' or table correlation name 'q' specified in source columns"},
      {"SELECT Zap FROM a", "Invalid column name 'Zap' or table correlation name '' specified in source columns"},
      {"SELECT K FROM a ORDER BY 0", "Invalid column number '0' specified in ORDER BY clause"},
      {"SELECT K, V, Memo FROM a, b ORDER BY 3", "Invalid column number '3' specified in ORDER BY clause"},
      {"SELECT K FROM a ORDER BY Zap", "Invalid column name 'Zap' or table correlation name '' specified in ORDER BY clause"},
      {"SELECT K FROM a GROUP BY 2", "Invalid column number '2' specified in GROUP BY clause"},
      {"SELECT Memo FROM b GROUP BY Memo", "Invalid BLOB column 'Memo' specified in GROUP BY clause"},
      {"SELECT K FROM a GROUP BY b.K", "Invalid column name 'K' or table correlation name 'b' specified in GROUP BY clause"},
      {"SELECT DISTINCT Memo FROM b", "Invalid BLOB column 'Memo' specified in DISTINCT clause"},
      {"SELECT K, SUM(K) FROM a GROUP BY K HAVING SUM(K)", "HAVING clause must be a boolean expression"},
      {"SELECT K, SUM(K) FROM a GROUP BY K HAVING MAX(K) > 1", "Expression in HAVING clause not found in source columns"},
      {"SELECT K FROM a UNION SELECT K, V FROM b",
       "The number of columns  in the UNION query must match the  number of columns in the master query"},
      {"SELECT K FROM a UNION ALL SELECT V FROM b",
       "Type mismatch between column expression 'V' in the UNION ALL query and column expression 'K' in the master "
       "query"},
      {"SELECT * FROM a, b WHERE a.K = b.K + a.K",
       "The join condition cannot contain multiple table correlation names in either the left or right operand in "
       "WHERE or JOIN clause"},
      {"SELECT * FROM a, b WHERE q.K = b.K",
       "Internal join error attempting to validate table correlation names involved in join"},
      {"SELECT * FROM a LEFT JOIN b ON a.K = b.K LEFT JOIN c ON a.K = c.K AND b.K = c.K",
       "Internal join error - table correlation name \"c\" is target of multiple join conditions in WHERE or JOIN "
       "clause"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    // The whole message is compared, so the doubled spaces in the UNION message are part of what
    // is expected.
    EXPECT_EQ(ErrorOf(c.Sql), c.Error);
  }
}

// The limit covers hidden fields as well as visible ones. In the last check substr(3) cuts the
// leading "K, ", which leaves 1023 columns; AVG(K) makes 1024, and its hidden count is the one too
// many.
TEST_F(QueryPlannerTest, ResultColumnsStopAt1024) {
  std::string columns = "K";
  // The text already holds one K, so starting at 1 gives exactly 1024 columns.
  for (int i = 1; i < 1024; ++i) columns += ", K";
  auto statement = Prepare("SELECT " + columns + " FROM a");
  // The first column stays K and the second is K_1, so the 1024th is K_1023.
  EXPECT_EQ(statement->MasterQuery->ResultFields.back()->ResultName, "K_1023");
  EXPECT_EQ(ErrorOf("SELECT " + columns + ", K FROM a"), "Maximum number of columns (1024) in result set exceeded");
  // The hidden count of an AVG takes a field too.
  EXPECT_EQ(ErrorOf("SELECT " + columns.substr(3) + ", AVG(K) FROM a GROUP BY 1"),
            "Maximum number of columns (1024) in result set exceeded");
}

TEST_F(QueryPlannerTest, AnswersLiveOnTheTablesCursorWhenItCan) {
  struct TCase {
    const char* Sql;
    bool Live;
    // Compared only for live cases. The default is what the live cases without an ORDER BY expect.
    int Index = 255;
  };
  // An index serves an ORDER BY when its leading fields, direction and case handling agree.
  // ByKName is descending on both fields, so it serves K DESC, Name DESC and also K DESC alone,
  // but not K, Name. Name DESC finds no match because both indexes that start with Name ascend. K
  // + 1 can be live by itself, but ordering by it has no index to use.
  const TCase cases[] = {
      {"SELECT * FROM a WHERE K = 1", true},
      {"SELECT K, Name FROM a ORDER BY Name", true, 1},
      {"SELECT K, Name FROM a ORDER BY Name NOCASE", true, 2},
      {"SELECT K, Name FROM a ORDER BY K DESC, Name DESC", true, 3},
      {"SELECT K, Name FROM a ORDER BY K DESC", true, 3},
      {"SELECT K, Name FROM a ORDER BY K, Name", false},
      {"SELECT K, Name FROM a ORDER BY Name DESC", false},
      {"SELECT K + 1 FROM a ORDER BY 1", false},
      {"SELECT K + 1 FROM a", true},
      {"SELECT * FROM a TOP 5", false},
      {"SELECT DISTINCT K FROM a", false},
      {"SELECT K FROM a GROUP BY K", false},
      {"SELECT COUNT(*) FROM a", false},
      {"SELECT K INTO r FROM a", false},
      {"SELECT * FROM a, b", false},
      {"SELECT K FROM a UNION SELECT K FROM b", false},
      {"SELECT K FROM a WHERE K IN (SELECT K FROM b)", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    // Live is requested for every case, so a false result means that the planner declined it.
    auto statement = Prepare(c.Sql, true);
    TDataQuery& query = *statement->MasterQuery;
    EXPECT_EQ(query.LiveResult, c.Live);
    EXPECT_EQ(query.ResultIsSourceCursor, c.Live);
    if (c.Live) {
      // The result is the source table's own cursor, not a copy, so whatever is done to one is
      // done to the other.
      EXPECT_EQ(query.ResultCursor, query.SourceTables[0]->Cursor);
      EXPECT_EQ(query.OrderByIndex, c.Index);
      EXPECT_TRUE(query.ResultCursor->ResultSet);
      EXPECT_TRUE(query.ResultCursor->Open);
      // The cursor's field list is cut down to the select columns: two for SELECT K, Name,
      // although table a has three.
      EXPECT_EQ(query.ResultCursor->FieldList.size(), query.ResultFields.size());
      EXPECT_EQ(query.ResultCursor->FieldCount, query.ResultFields.size());
    } else {
      // Must be an ASSERT, because the cursor is dereferenced below.
      ASSERT_NE(query.ResultCursor, nullptr);
      EXPECT_NE(query.ResultCursor, query.SourceTables[0]->Cursor);
      EXPECT_TRUE(query.ResultCursor->Open);
    }
  }
}

TEST_F(QueryPlannerTest, ACannedResultIsATableOfTheResultColumns) {
  // AVG(K) is included because it needs a second stored field, the count of its values, which the
  // select list does not show.
  auto statement = Prepare("SELECT Name, COUNT(*), AVG(K) FROM a GROUP BY Name");
  TDataQuery& query = *statement->MasterQuery;
  storage::TDataCursor& result = *query.ResultCursor;
  ASSERT_TRUE(result.Open);
  EXPECT_TRUE(result.Exclusive);
  EXPECT_TRUE(result.ResultSet);
  EXPECT_TRUE(result.Temporary);
  EXPECT_EQ(query.ResultDatabase->Path, Folder);
  std::string fields;
  // Field numbers start at 1, and the last one equals the count.
  for (int32_t n = 1; n <= result.TableFieldCount(); ++n) {
    storage::TFieldDescriptor desc;
    result.GetTableFieldDesc(static_cast<uint16_t>(n), desc);
    fields += desc.Name + ":" + std::to_string(desc.Type) + "/" + std::to_string(desc.Length) + " ";
  }
  // Three select columns become four table fields. The hidden count comes last and carries its own
  // field number in its name. Name has the declared length 10 here, not the size 11 of the result
  // column.
  EXPECT_EQ(fields, "Name:1/10 Count Of *:6/0 Average Of K:7/0 Sys__Avg__Count4:6/0 ");
  // The AVG column is third, at position 2, and refers to its count by table field number, 4.
  EXPECT_EQ(query.ResultFields[2]->AverageCountField, 4);
  EXPECT_EQ(query.AverageCountFields, 1);

  // INTO replaces a table of that name; INTO MEMORY without one makes a
  // new name in "Memory".
  Prepare("SELECT K INTO r FROM a");
  // The first statement was dropped at the end of its own line, so its cursor on r is no longer
  // held when this one creates r again with a different column.
  auto again = Prepare("SELECT Name INTO r FROM a");
  EXPECT_EQ(again->MasterQuery->ResultCursor->TableName, "r");
  EXPECT_FALSE(again->MasterQuery->ResultCursor->Temporary);
  auto memory = Prepare("SELECT K INTO MEMORY FROM a");
  EXPECT_TRUE(memory->MasterQuery->ResultDatabase->Path.empty());
  EXPECT_FALSE(memory->MasterQuery->ResultCursor->TableName.empty());
}

TEST_F(QueryPlannerTest, OrderingAndGroupingResolveToResultColumns) {
  // GROUP BY and ORDER BY entries may be names or numbers, and both end up as select column
  // numbers: Name becomes 2, and K or 1 becomes 1.
  auto statement = Prepare("SELECT DISTINCT K, Name FROM a GROUP BY Name, 1 ORDER BY Name, K");
  TDataQuery& query = *statement->MasterQuery;
  // Grouping by both select columns already leaves no duplicate rows, so the DISTINCT is dropped.
  EXPECT_FALSE(query.Distinct);
  EXPECT_EQ(query.GroupByFields[0]->ColumnNumber, 2);
  EXPECT_EQ(query.GroupByFields[1]->ColumnNumber, 1);
  EXPECT_EQ(query.OrderByFields[0]->ColumnNumber, 2);
  // Grouping delivers rows by Name and then K, the order asked for, so no further sort is needed.
  // A DESC or NOCASE in the ORDER BY breaks that agreement, as the cases below show.
  EXPECT_TRUE(query.OrderBySatisfied);
  EXPECT_FALSE(Prepare("SELECT K, Name FROM a GROUP BY Name, K ORDER BY Name DESC, K")->MasterQuery->OrderBySatisfied);
  EXPECT_TRUE(Prepare("SELECT DISTINCT K, Name FROM a ORDER BY 1, 2")->MasterQuery->OrderBySatisfied);
  EXPECT_FALSE(Prepare("SELECT DISTINCT K, Name FROM a ORDER BY 1, 2 NOCASE")->MasterQuery->OrderBySatisfied);

  // HAVING reads the select column holding the same aggregate.
  auto having = Prepare("SELECT Name, SUM(K), MAX(K) FROM a GROUP BY Name HAVING MAX(K) > 5");
  // The aggregate in HAVING has been replaced by a reference to the result column, here the third
  // one.
  EXPECT_EQ(PrintTree(having->MasterQuery->HavingCondition.get()), "(> a.Max Of K 5)");
  EXPECT_EQ(having->MasterQuery->HavingCondition->Left->FieldNumber, 3);
}

// The join tree, the WHERE that is left, and the residual condition.
std::string Plan(const TDataQuery& query) {
  // For example "a1 >b:1 (= a.K b.K); b2; where _; residual _": a at depth 1 is joined to b with
  // kind 1 on that condition, b is at depth 2, and an underscore marks a condition that is absent.
  std::string text;
  for (const auto& table : query.SourceTables) {
    text += table->CorrelationName + std::to_string(table->JoinDepth);
    // A join may have no condition, in which case only its kind is printed, as in ">b:0".
    for (const auto& join : table->Joins)
      text += " >" + join->RightTable->CorrelationName + ":" + std::to_string(join->JoinKind) +
              (join->Condition ? " " + PrintTree(join->Condition.get()) : "");
    text += "; ";
  }
  text += "where " + PrintTree(query.WhereCondition.get()) + "; residual " + PrintTree(query.ResidualCondition.get());
  return text;
}

TEST_F(QueryPlannerTest, JoinConditionsLeaveTheWhereCondition) {
  struct TCase {
    const char* Sql;
    const char* Plan;
  };
  // A comparison between two tables becomes a join condition, one on a single table stays in the
  // WHERE, and a condition over several tables that cannot serve as a join, such as an OR or a
  // BETWEEN, goes whole to the residual. Sides are turned to put the column or the earlier table
  // on the left: 5 < a.K becomes a.K > 5. A double NOT is removed before this sorting, so its
  // inner comparison can still join. A RIGHT JOIN is planned as an outer join that starts from its
  // right table.
  const TCase cases[] = {
      {"SELECT * FROM a, b WHERE (a.K = b.K) AND (a.Name = 'x')",
       "a1 >b:1 (= a.K b.K); b2; where (= a.Name 'x'); residual _"},
      // The join turns so that it runs from the table named first.
      {"SELECT * FROM b, a WHERE (a.K = b.K) AND (Name = 'x')",
       "b1 >a:1 (= b.K a.K); a2; where (= Name 'x'); residual _"},
      {"SELECT * FROM a, b WHERE a.K = b.K OR a.Name = 'x'",
       "a1 >b:0; b2; where _; residual (OR (= a.K b.K) (= a.Name 'x'))"},
      {"SELECT * FROM a, b WHERE 5 < a.K", "a1 >b:0; b2; where (> a.K 5); residual _"},
      {"SELECT * FROM a, b WHERE NOT (NOT (a.K = b.K))", "a1 >b:1 (= a.K b.K); b2; where _; residual _"},
      {"SELECT * FROM a, b WHERE NOT (a.K = b.K) AND a.K = 1",
       "a1 >b:0; b2; where (= a.K 1); residual (NOT (= a.K b.K))"},
      {"SELECT * FROM a, b WHERE a.K BETWEEN b.K AND 5", "a1 >b:0; b2; where _; residual (BETWEEN a.K b.K 5)"},
      {"SELECT * FROM a, b WHERE a.K = b.K AND a.Name < b.V",
       "a1 >b:1 (AND (= a.K b.K) (< a.Name b.V)); b2; where _; residual _"},
      {"SELECT * FROM a, b, c WHERE a.K = b.K AND c.K = b.K",
       "a1 >b:1 (= a.K b.K); b2 >c:1 (= b.K c.K); c3; where _; residual _"},
      {"SELECT * FROM a LEFT JOIN b ON a.K = b.K", "a1 >b:2 (=^2 a.K b.K); b2; where _; residual _"},
      {"SELECT * FROM a RIGHT JOIN b ON a.K = b.K", "b1 >a:2 (=^3 b.K a.K); a2; where _; residual _"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    auto statement = Prepare(c.Sql);
    EXPECT_EQ(Plan(*statement->MasterQuery), c.Plan);
    // The flag and the tree must agree, whichever of the two a reader tests.
    EXPECT_EQ(statement->MasterQuery->HasResidualCondition, statement->MasterQuery->ResidualCondition != nullptr);
  }
}

// Where each WHERE condition goes: "filter" on a table's cursor (in which
// pass), or "row" to the per-row condition.
TEST_F(QueryPlannerTest, ConditionsGoToFiltersOrPerRowTests) {
  struct TCase {
    const char* Sql;
    bool Live;
    // Filter counts are written as table=count and are running totals, not additions: "first: a=1;
    // second: a=2" means the second pass added one. A dash stands for no filters after the first
    // pass, or for no change in the second.
    const char* Placed;
  };
  // Name has indexes on a, Small none.
  const TCase cases[] = {
      {"SELECT K, Name FROM a WHERE Small = 1 ORDER BY K, Name", false, "first: -; second: -; row (= a.Small 1)"},
      {"SELECT K, Name FROM a WHERE Name = 'x' ORDER BY K, Name", false, "first: a=1; second: -; row _"},
      {"SELECT * FROM a WHERE Small = 1", true, "first: a=1; second: a=2; row _"},
      {"SELECT COUNT(*) FROM a WHERE Small = 1", false, "first: a=1; second: -; row _"},
      // Unsupported: tested per row on a joined table, a filter on the
      // driving table of several.
      {"SELECT * FROM a, b WHERE a.K = b.K AND b.V = 'p' AND a.Small = 1", false,
       "first: -; second: a=1; row (= b.V 'p')"},
      // Supported on the right table of a left outer join: per row.
      {"SELECT * FROM b LEFT JOIN a ON b.K = a.K WHERE a.Name = 'x'", false, "first: -; second: -; row (= a.Name 'x')"},
      // A JOIN clause condition is always a filter, placed once.
      {"SELECT * FROM a INNER JOIN b ON a.K = b.K AND b.V = 'p'", false, "first: b=1; second: -; row _"},
      // A table joined without a kind takes unsupported conditions as filters.
      {"SELECT * FROM a, b WHERE b.V = 'p'", false, "first: -; second: b=1; row _"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    auto statement = Prepare(c.Sql, c.Live);
    TDataQuery& query = *statement->MasterQuery;
    // Names and types in the conditions have to be bound before they can be split.
    BindQueryConditions(&query);
    // Counts the cursors' filters anew at each call, so it can be used before and after a pass.
    auto filters = [&] {
      std::string text;
      for (const auto& table : query.SourceTables) {
        const size_t n = WhereFilters(*table->Cursor);
        if (n != 0) text += (text.empty() ? "" : " ") + table->TableName + "=" + std::to_string(n);
      }
      return text.empty() ? std::string("-") : text;
    };
    std::string placed = "first: ";
    SplitWhereClause(&query, true);
    placed += filters() + "; second: ";
    // Taken between the passes, because the second one changes the same cursors and its effect
    // shows only by comparison.
    std::string before = filters();
    SplitWhereClause(&query, false);
    placed += (filters() == before ? std::string("-") : filters()) + "; row " + PrintTree(query.RowCondition.get());
    EXPECT_EQ(placed, c.Placed);
    EXPECT_EQ(query.HasRowCondition, query.RowCondition != nullptr);
  }
}

TEST_F(QueryPlannerTest, WhereConditionsMustNameSourceTables) {
  // Preparation accepts the unknown name here, since a comparison with a constant takes no part in
  // building the join tree. It is found only when the WHERE is split; in a join such as q.K = b.K
  // it is refused during preparation.
  auto statement = Prepare("SELECT * FROM a, b WHERE q.K = 1");
  TDataQuery& query = *statement->MasterQuery;
  EXPECT_EQ(testing::SqlErrorOf([&] { SplitWhereClause(&query, true); }),
            "Table correlation name 'q' referenced in WHERE clause is not defined in the FROM clause");
  // K + 1 binds to a number, so the fault comes from binding, before any split.
  auto sum = Prepare("SELECT * FROM a WHERE K + 1");
  EXPECT_EQ(testing::SqlErrorOf([&] { BindQueryConditions(sum->MasterQuery); }),
            "WHERE or JOIN clause must be a boolean expression");
}

// The table with the fewest qualifying records drives the join.
TEST_F(QueryPlannerTest, TheSmallerFilteredTableBecomesTheDrivingOne) {
  // Both tables get three rows, so only the filter on Name can make one smaller than the other.
  testing::AppendRows(Database, "c", {{"1", "m"}, {"2", "n"}, {"3", "o"}});
  testing::AppendRows(Database, "a", {{"1", "x"}, {"2", "y"}, {"3", "z"}});
  auto statement = Prepare("SELECT * FROM c, a WHERE (a.K = c.K) AND (a.Name = 'x')");
  TDataQuery& query = *statement->MasterQuery;
  // Both pointers are taken before the reordering, which moves a to the front; afterwards position
  // 0 no longer holds c.
  TSourceTable* c = query.SourceTables[0].get();
  TSourceTable* a = query.SourceTables[1].get();
  BindQueryConditions(&query);
  EXPECT_FALSE(ShouldReorderJoins(&query));  // 3 against 3

  // The first pass can place the condition on Name because a has an index on it. That leaves one
  // qualifying record in a against three in c.
  SplitWhereClause(&query, true);
  ASSERT_TRUE(ShouldReorderJoins(&query));  // 1 against 3
  ReorderJoins(&query);
  // Runs after the reordering because where a condition without an index goes depends on which
  // table drives the join.
  SplitWhereClause(&query, false);
  EXPECT_EQ(query.DrivingTable, a);
  // The join was turned along with the tables and now runs from a to c. The WHERE tree still holds
  // its condition after the split.
  EXPECT_EQ(Plan(query), "a1 >c:1 (= a.K c.K); c2; where (= a.Name 'x'); residual _");
  std::vector<std::string> rows;
  // Stepping the driving table along the join chain also positions c, so both record buffers can
  // be read for each joined row. Only K = 1 passes the filter, which gives "x m".
  for (bool found = a->FirstRow(kJoinChain); found; found = a->NextRow())
    rows.push_back(testing::FieldText(*a->Cursor, 2, a->RecordBufferOf()) + " " +
                   testing::FieldText(*c->Cursor, 2, c->RecordBufferOf()));
  EXPECT_EQ(rows, std::vector<std::string>{"x m"});
}

// IN (SELECT ...): the sub-select's result is filtered to the outer value
// and counted.
TEST_F(QueryPlannerTest, ASubSelectIsFilteredToTheOuterValue) {
  // K holds 1, 3 and 3, so an outer value can match one row, two or none.
  testing::AppendRows(Database, "b", {{"1", "p"}, {"3", "q"}, {"3", "r"}});
  auto statement = Prepare("SELECT K FROM a WHERE K IN (SELECT K FROM b)");
  // Must be an ASSERT, because the second query, the sub-select, is taken by position next.
  ASSERT_EQ(statement->Queries.size(), 2u);
  TDataQuery& sub = *statement->Queries[1];
  // The sub-select is live on b's cursor although the statement was prepared without asking for a
  // live result.
  ASSERT_TRUE(sub.LiveResult);

  // Builds by hand the comparison of an outer value with the sub-select. A constant on the left
  // takes the place of the outer column, so the loop below can change its value directly.
  storage::TExpNode condition = storage::NewExpressionNode();
  condition->Kind = storage::kBinaryNode;
  condition->Code = storage::kOpEqual;
  condition->Text = "=";
  condition->DataType = storage::kFieldBoolean;
  condition->Left = storage::NewExpressionNode();
  condition->Left->Kind = storage::kConstantNode;
  condition->Left->DataType = storage::kFieldInteger;
  condition->Left->Size = 4;
  condition->Right = storage::NewExpressionNode();
  condition->Right->Kind = storage::kSubSelectNode;
  condition->Right->SubQuery = &sub;
  // Binding gives the sub-select node the type and number of the result column it compares with,
  // which the filter needs, so it comes before the first ApplySubqueryFilter.
  ASSERT_TRUE(sub.BindSubqueryColumn(*condition->Right));
  EXPECT_EQ(condition->Right->DataType, storage::kFieldInteger);
  EXPECT_EQ(condition->Right->FieldNumber, 1);

  struct TCase {
    int32_t Outer;
    uint32_t Count;
  };
  storage::TFilter* first = nullptr;
  for (TCase c : {TCase{3, 2}, TCase{1, 1}, TCase{4, 0}}) {
    SCOPED_TRACE(c.Outer);
    // Overwrites the value in place; the sub-select sees it only once the filter is applied again.
    std::memcpy(condition->Left->Value.get(), &c.Outer, sizeof c.Outer);
    sub.ApplySubqueryFilter(*condition);
    EXPECT_EQ(sub.ResultVisibleRecordCount(), c.Count);
    // Remembers the filter of the first round, so that the check after the loop can tell whether
    // later rounds reused it or added more.
    if (first == nullptr) first = sub.SubqueryFilter;
  }
  // One filter, after the others, its tree replaced for each outer value.
  EXPECT_EQ(sub.ResultCursor->Filters, std::vector<storage::TFilter*>{first});
  EXPECT_TRUE(first->AfterOthers);
}

}  // namespace
}  // namespace query
