#include "query/table_join.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "query/cursor_rows_testing.h"
#include "query/join_planner.h"
#include "query/query_planner.h"
#include "query/query_testing.h"
#include "query/source_table.h"
#include "storage/cursor/data_cursor.h"
#include "storage/cursor/data_filter.h"
#include "query/statement_printer_testing.h"
#include "storage/expressions/field_types.h"

namespace query {
namespace {

using testing::TRow;

testing::TTableSpec KeyAndText(const char* key, const char* text) {
  testing::TTableSpec spec;
  spec.Columns = {{key, storage::kFieldInteger}, {text, storage::kFieldString, 10}};
  return spec;
}

// A tree printed with the values of its integer constants.
std::string PrintFilter(storage::TExpToken* node) {
  std::vector<storage::TExpToken*> pending{node};
  while (!pending.empty()) {
    storage::TExpToken* n = pending.back();
    pending.pop_back();
    if (n == nullptr) continue;
    if (n->Kind == storage::kConstantNode && n->DataType == storage::kFieldInteger && !n->IsNull) {
      int32_t value = 0;
      std::memcpy(&value, n->Value.get(), sizeof value);
      n->Text = std::to_string(value);
    }
    pending.push_back(n->Left.get());
    pending.push_back(n->Right.get());
    for (auto& argument : n->Arguments) pending.push_back(argument.get());
  }
  return PrintTree(node);
}

class TableJoinTest : public testing::TQueryTest {
 protected:
  TableJoinTest() { Session.StorePrivateDir(Folder); }

  // Fills the tables afresh, prepares the SELECT and binds the join
  // conditions.
  TDataQuery& Prepare(const std::string& sql) {
    Statement.reset();
    CreateTable("a", KeyAndText("K", "Name"));
    CreateTable("b", KeyAndText("K", "V"));
    CreateTable("c", KeyAndText("K", "W"));
    testing::AppendRows(Database, "a", A);
    testing::AppendRows(Database, "b", B);
    testing::AppendRows(Database, "c", C);
    Statement = testing::PrepareStatementText(Database, sql);
    TDataQuery& query = *Statement->MasterQuery;
    BindQueryConditions(&query);
    return query;
  }

  // Every joined row: the text column of each table in join order, "-" for
  // a table at its end.
  static std::vector<std::string> Step(TDataQuery& query) {
    std::vector<std::string> rows;
    TSourceTable* driving = query.DrivingTable;
    for (bool found = driving->FirstRow(kJoinChain); found && rows.size() < 100; found = driving->NextRow()) {
      std::string row;
      for (const auto& table : query.SourceTables) {
        if (!row.empty()) row += " ";
        row += table->AtEnd ? "-" : testing::FieldText(*table->Cursor, 2, table->RecordBufferOf());
      }
      rows.push_back(row);
    }
    return rows;
  }

  std::unique_ptr<TQueryStatement> Statement;
  std::vector<TRow> A{{"1", "x"}, {"2", "y"}, {"3", "z"}};
  std::vector<TRow> B{{"1", "p"}, {"1", "q"}, {"3", "r"}, {"4", "s"}};
  std::vector<TRow> C{{"1", "m"}, {"3", "n"}, {"3", "o"}};
};

TEST_F(TableJoinTest, StepsInnerOuterAndChainingJoins) {
  struct TCase {
    const char* Sql;
    std::vector<std::string> Rows;
  };
  const TCase cases[] = {
      {"SELECT * FROM a, b WHERE a.K = b.K", {"x p", "x q", "z r"}},
      {"SELECT * FROM a INNER JOIN b ON a.K = b.K", {"x p", "x q", "z r"}},
      // The unmatched left row comes once, with the right table at its end.
      {"SELECT * FROM a LEFT JOIN b ON a.K = b.K", {"x p", "x q", "y -", "z r"}},
      // A RIGHT JOIN's table leads.
      {"SELECT * FROM a RIGHT OUTER JOIN b ON a.K = b.K", {"p x", "q x", "r z", "s -"}},
      // Without a condition every pair comes.
      {"SELECT * FROM a, c", {"x m", "x n", "x o", "y m", "y n", "y o", "z m", "z n", "z o"}},
      // Two joins from one table step like an odometer, the last fastest.
      {"SELECT * FROM a, b, c WHERE a.K = b.K AND a.K = c.K", {"x p m", "x q m", "z r n", "z r o"}},
      // A chain: the inner join behind a left outer one.
      {"SELECT * FROM a LEFT JOIN b ON a.K = b.K INNER JOIN c ON b.K = c.K",
       {"x p m", "x q m", "y - -", "z r n", "z r o"}},
      // Comparisons other than equality filter the right table per left row.
      {"SELECT * FROM a, c WHERE c.K < a.K", {"y m", "z m"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    TDataQuery& query = Prepare(c.Sql);
    EXPECT_EQ(Step(query), c.Rows);
  }
}

TEST_F(TableJoinTest, AnEmptyTableEndsAnInnerJoinButNotALeftOuterOne) {
  B.clear();
  EXPECT_TRUE(Step(Prepare("SELECT * FROM a, b WHERE a.K = b.K")).empty());
  EXPECT_EQ(Step(Prepare("SELECT * FROM a LEFT JOIN b ON a.K = b.K")),
            (std::vector<std::string>{"x -", "y -", "z -"}));
  A.clear();
  EXPECT_TRUE(Step(Prepare("SELECT * FROM a LEFT JOIN b ON a.K = b.K")).empty());
}

// The filter is made once per join; every further left row only replaces
// its tree, whose left values are constants.
TEST_F(TableJoinTest, AJoinInstallsItsFilterOnceAndReplacesItsTree) {
  TDataQuery& query = Prepare("SELECT * FROM a, b WHERE a.K = b.K");
  Step(query);
  TTableJoin& join = *query.SourceTables[0]->Joins.at(0);
  ASSERT_NE(join.Filter, nullptr);
  storage::TDataCursor& right = *join.RightTable->Cursor;
  ASSERT_EQ(right.Filters, std::vector<storage::TFilter*>{join.Filter});
  EXPECT_TRUE(join.Filter->Active);
  EXPECT_EQ(PrintFilter(join.Filter->Expression.get()), "(= b.K 3)");
  query.SourceTables[0]->Joins.clear();
  EXPECT_TRUE(right.Filters.empty());
}

TEST_F(TableJoinTest, RowFiltersFoldTheLeftSideAndMirrorTheOperator) {
  struct TCase {
    const char* Join;
    const char* Filter;  // for the left row K = 2, Name = 'y'
  };
  const TCase cases[] = {
      {"INNER JOIN b ON a.K = b.K", "(=^1 b.K 2)"},
      {"INNER JOIN b ON a.K < b.K", "(>^1 b.K 2)"},
      {"INNER JOIN b ON a.K + 1 > = b.K", "(< =^1 b.K 3)"},
      {"INNER JOIN b ON a.K = b.K AND a.Name < > b.V", "(AND (=^1 b.K 2) (< >^1 b.V 'y'))"},
      // Outer join comparisons under an OR both serve, joined by that OR.
      {"LEFT JOIN b ON a.K = b.K OR a.K = b.K + 1", "(OR (=^2 b.K 2) (=^2 (+ b.K 1) 2))"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Join);
    TDataQuery& query = Prepare(std::string("SELECT * FROM a ") + c.Join);
    TSourceTable& a = *query.SourceTables[0];
    ASSERT_EQ(a.TableName, "a");
    SetToBegin(*a.Cursor);
    GetNextRecord(*a.Cursor, a.RecordBufferOf());
    GetNextRecord(*a.Cursor, a.RecordBufferOf());
    ASSERT_EQ(a.Joins.size(), 1u);
    EXPECT_EQ(PrintFilter(a.Joins[0]->BuildRowFilter().get()), c.Filter);
  }
}

TEST(TableJoinConditions, CollectReverseAndDepth) {
  TSourceTable a(nullptr);
  TSourceTable b(nullptr);
  TSourceTable c(nullptr);
  auto comparison = [](uint8_t code, const char* text, const char* left, const char* right) {
    storage::TExpNode node = storage::NewExpressionNode();
    node->Kind = storage::kBinaryNode;
    node->Code = code;
    node->Text = text;
    for (auto [slot, name] : {std::pair{&node->Left, left}, std::pair{&node->Right, right}}) {
      *slot = storage::NewExpressionNode();
      (*slot)->Kind = storage::kColumnNode;
      (*slot)->ColumnName = name;
    }
    return node;
  };
  // A chaining join takes the first condition and its kind; a second one is
  // ANDed to it; another kind gets a join of its own.
  a.Joins.push_back(std::make_unique<TTableJoin>(&a, &b, nullptr, kJoinChain));
  a.AddJoin(kJoinInnerKind, comparison(storage::kOpLess, "<", "x", "y"), &b);
  a.AddJoin(kJoinInnerKind, comparison(storage::kOpGreaterEqual, "> =", "u", "v"), &b);
  a.AddJoin(kJoinLeftOuterKind, comparison(storage::kOpEqual, "=", "k", "k"), &b);
  a.AddJoin(kJoinInnerKind, nullptr, &c);
  ASSERT_EQ(a.Joins.size(), 3u);
  EXPECT_EQ(a.Joins[0]->JoinKind, kJoinInnerKind);
  EXPECT_EQ(PrintTree(a.Joins[0]->Condition.get()), "(AND (< x y) (> = u v))");
  EXPECT_EQ(a.Joins[1]->JoinKind, kJoinLeftOuterKind);
  EXPECT_EQ(a.Joins[2]->JoinKind, kJoinChain);
  EXPECT_EQ(a.Joins[2]->Condition, nullptr);

  a.Joins[0]->ReverseComparisons();
  EXPECT_EQ(PrintTree(a.Joins[0]->Condition.get()), "(AND (> y x) (< = v u))");

  EXPECT_TRUE(a.HasJoinTo(&b));
  EXPECT_FALSE(a.HasJoinTo(&c));
  a.JoinDepth = 4;
  b.Joins.push_back(std::make_unique<TTableJoin>(&b, &c, comparison(storage::kOpEqual, "=", "k", "k"), kJoinInnerKind));
  a.SetJoinDepths();
  EXPECT_EQ(b.JoinDepth, 5);
  EXPECT_EQ(c.JoinDepth, 6);
}

TEST_F(TableJoinTest, AJoinConditionMustBeBoolean) {
  TSourceTable& a = *Prepare("SELECT * FROM a, b WHERE a.K = b.K").SourceTables[0];
  storage::TExpNode& condition = a.Joins.at(0)->Condition;
  condition->Code = storage::kOpAdd;
  condition->Text = "+";
  EXPECT_EQ(testing::SqlErrorOf([&] { a.BindJoinConditions(); }),
            "WHERE or JOIN clause must be a boolean expression");
}

}  // namespace
}  // namespace query

namespace query {
namespace {

class TableJoinOverRealTables : public testing::TQueryTest {};

// A chaining join reads past the last record of each table in turn.
TEST_F(TableJoinOverRealTables, AChainingJoinPairsEveryRecord) {
  Session.StorePrivateDir(Folder);
  for (const char* name : {"a", "c"}) {
    CreateTable(name, KeyAndText("K", "Name"));
    testing::AppendRows(Database, name, {{"0", std::string(name) + "1"}, {"0", std::string(name) + "2"}});
  }
  auto statement = testing::PrepareStatementText(Database, "SELECT * FROM a, c");
  TDataQuery& query = *statement->MasterQuery;
  std::vector<std::string> rows;
  for (bool found = query.DrivingTable->FirstRow(kJoinChain); found && rows.size() < 10;
       found = query.DrivingTable->NextRow())
    rows.push_back(testing::FieldText(*query.SourceTables[0]->Cursor, 2, query.SourceTables[0]->RecordBufferOf()) +
                   " " +
                   testing::FieldText(*query.SourceTables[1]->Cursor, 2, query.SourceTables[1]->RecordBufferOf()));
  EXPECT_EQ(rows, (std::vector<std::string>{"a1 c1", "a1 c2", "a2 c1", "a2 c2"}));
  EXPECT_TRUE(query.SourceTables[0]->AtEnd);
}


// An inner table spanning many bitmap words, reached through its index:
// every left row finds its scattered matches in record order, looked up
// through the index rather than filtered over the whole table.
TEST_F(TableJoinOverRealTables, AJoinOverALargerIndexedTableFindsEveryMatchInOrder) {
  Session.StorePrivateDir(Folder);
  CreateTable("a", KeyAndText("K", "Name"));
  testing::TTableSpec indexed = KeyAndText("K", "V");
  indexed.Secondary = {{.Name = "ByK", .Fields = {1}}};
  CreateTable("b", indexed);
  const std::vector<int> keys{5, 0, 12, 6, 99};
  std::vector<TRow> left;
  for (int key : keys) left.push_back({std::to_string(key), "a" + std::to_string(key)});
  testing::AppendRows(Database, "a", left);
  constexpr int kRight = 3000;
  std::vector<TRow> right;
  for (int i = 0; i < kRight; ++i) right.push_back({std::to_string(i * 7 % 13), "b" + std::to_string(i)});
  testing::AppendRows(Database, "b", right);
  std::vector<std::string> expected;
  std::map<std::string, int> matches;  // per left row
  for (int key : keys)
    for (int i = 0; i < kRight; ++i)
      if (i * 7 % 13 == key) {
        expected.push_back("a" + std::to_string(key) + " b" + std::to_string(i));
        ++matches["a" + std::to_string(key)];
      }
  auto statement = testing::PrepareStatementText(Database, "SELECT * FROM a, b WHERE a.K = b.K");
  TDataQuery& query = *statement->MasterQuery;
  BindQueryConditions(&query);
  // Twice: the second walk starts the look-ups afresh.
  TSourceTable& b = *query.SourceTables[1];
  for (int walk = 0; walk < 2; ++walk) {
    std::vector<std::string> rows;
    for (bool found = query.DrivingTable->FirstRow(kJoinChain); found && rows.size() < 2 * kRight;
         found = query.DrivingTable->NextRow()) {
      const std::string leftText =
          testing::FieldText(*query.SourceTables[0]->Cursor, 2, query.SourceTables[0]->RecordBufferOf());
      rows.push_back(leftText + " " + testing::FieldText(*b.Cursor, 2, b.RecordBufferOf()));
      ASSERT_TRUE(b.ReadsListed);
      ASSERT_EQ(b.ListedRecords.size(), static_cast<size_t>(matches[leftText])) << rows.back();
    }
    EXPECT_EQ(rows, expected);
  }
  // No whole-table filter was needed; key 99 matched nothing.
  EXPECT_EQ(query.SourceTables[0]->Joins.at(0)->Filter, nullptr);
  EXPECT_TRUE(b.Cursor->Filters.empty());
  EXPECT_TRUE(b.ListedRecords.empty());
}

// The look-up keeps to what the filters show: the same statements over an
// indexed right table and over a copy without the index (answered by
// filters alone) give the same rows in the same order, with the right
// table's own conditions, NULL keys, deleted records and left outer rows
// without a match.
TEST_F(TableJoinOverRealTables, LookedUpRowsAreTheRowsTheFiltersShow) {
  Session.StorePrivateDir(Folder);
  CreateTable("a", KeyAndText("K", "Name"));
  testing::TTableSpec indexed = KeyAndText("K", "V");
  indexed.Secondary = {{.Name = "ByK", .Fields = {1}}};
  CreateTable("b", indexed);
  CreateTable("c", KeyAndText("K", "V"));
  testing::AppendRows(Database, "a", {{"1", "x"}, {"2", "y"}, {"3", "z"}, {"", "n"}});
  const std::vector<TRow> right{{"3", "r"}, {"1", "p"}, {"", "u"}, {"1", "q"}, {"4", "s"},
                                {"1", "t"}, {"2", "d"}, {"2", "e"}, {"2", "f"}};
  testing::AppendRows(Database, "b", right);
  testing::AppendRows(Database, "c", right);
  for (const char* table : {"b", "c"}) {
    auto statement = testing::PrepareStatementText(Database, std::string("DELETE FROM ") + table + " WHERE V = 'd'");
    storage::TDataCursor* none = nullptr;
    statement->ExecuteStatement(none, {}, false);
  }
  // The rows of the executed statement (the texts of both tables), and
  // whether the right table was read through look-ups.
  auto run = [&](std::string sql, const char* table) {
    for (size_t at = sql.find('@'); at != std::string::npos; at = sql.find('@')) sql.replace(at, 1, table);
    auto statement = testing::PrepareStatementText(Database, sql);
    storage::TDataCursor* result = nullptr;
    statement->ExecuteStatement(result, {}, false);
    std::vector<std::string> rows;
    std::vector<uint8_t> buffer(result->RecordSize);
    result->SetToBegin();
    while (result->GetNextRecord(buffer.data()) == 0 && rows.size() < 50) {
      const std::string right = testing::FieldText(*result, 4, buffer.data());
      rows.push_back(testing::FieldText(*result, 2, buffer.data()) + " " + (right.empty() ? "-" : right));
    }
    bool lookedUp = false;
    for (const auto& source : statement->MasterQuery->SourceTables) lookedUp = lookedUp || source->ReadsListed;
    return std::pair{rows, lookedUp};
  };
  using TRows = std::vector<std::string>;
  // A NULL key finds the NULL keys, as an equality filter takes it.
  EXPECT_EQ(run("SELECT * FROM a, @ WHERE a.K = @.K", "b").first,
            TRows({"x p", "x q", "x t", "y e", "y f", "z r", "n u"}));
  for (const char* sql : {"SELECT * FROM a, @ WHERE a.K = @.K", "SELECT * FROM a, @ WHERE a.K = @.K AND @.K < 3",
                          "SELECT * FROM a LEFT JOIN @ ON a.K = @.K", "SELECT * FROM a, @ WHERE a.K = @.K AND @.V <> 'q'"}) {
    SCOPED_TRACE(sql);
    const auto [byIndex, lookedUp] = run(sql, "b");
    const auto [byFilters, filtered] = run(sql, "c");
    EXPECT_EQ(byIndex, byFilters);
    EXPECT_TRUE(lookedUp);
    EXPECT_FALSE(filtered);
  }
}
}  // namespace
}  // namespace query
