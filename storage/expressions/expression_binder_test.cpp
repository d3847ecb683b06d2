/*
 * Feeds expression text through the parser and the binder and checks what comes out. A fixed
 * fifteen-column schema stands in for the table, and a helper turns the outcome into one string,
 * either the printed tree with its type attributes or the error message, so that a single table of
 * cases covers success and failure alike. The remaining tests keep the bound tree and inspect what
 * the string does not show: parent links, the tables reported to a query, sub-select column counts
 * and the tree-walking predicates.
 */
#include "storage/expressions/expression_binder.h"

#include <gtest/gtest.h>

#include <strings.h>

#include "platform/bytes.h"
#include "platform/date_time.h"
#include "storage/expressions/expression_parser.h"
#include "storage/expressions/expression_printer_testing.h"
#include "storage/expressions/field_types.h"
#include "storage/runtime/engine_error.h"

namespace storage {
namespace {

// Attributes of one column, copied onto a node when its name is resolved. String sizes include the
// terminating zero, so Name with size 21 holds 20 characters; the expected sizes of concatenations
// and casts depend on this.
struct TField {
  const char* Name;
  uint8_t Type, SubType;
  int32_t Size;
  uint8_t Scale;
};

// The table a filter runs over.
const TField kSchema[] = {
    {"Name", 1, 0, 21, 0},   {"Amount", 6, 0, 4, 0},   {"Price", 7, 0, 8, 0},      {"Cost", 7, 21, 8, 0},
    {"Total", 8, 0, 34, 2},  {"Active", 4, 0, 2, 0},   {"Born", 2, 0, 4, 0},       {"At", 10, 0, 4, 0},
    {"Stamp", 11, 0, 8, 0},  {"Notes", 3, 22, 9, 0},   {"Photo", 3, 26, 8, 0},     {"Small", 5, 0, 2, 0},
    {"Big", 18, 0, 8, 0},    {"Raw", 9, 0, 4, 0},      {"Title", 1, 0, 41, 0},
};

// Column resolver for the binder. It scans kSchema without regard to case and, on a match, fills
// the node's field number and type attributes in place. False means the name is unknown: a plain
// identifier such as c then ends in the "Invalid column name" error, while a string such as
// 'Smith' stays a constant.
bool ResolveField(const TExpressionContext&, TExpToken& node) {
  for (size_t i = 0; i < std::size(kSchema); ++i) {
    if (strcasecmp(kSchema[i].Name, node.ColumnName.c_str()) != 0) continue;
    // Field numbers count from one, so Active, at index 5, becomes field 6. Reordering kSchema
    // changes these numbers and breaks the FieldNumber check in the rewrite test.
    node.FieldNumber = static_cast<uint16_t>(i + 1);
    node.TableName.clear();
    node.DataType = kSchema[i].Type;
    node.SubType = kSchema[i].SubType;
    node.Size = kSchema[i].Size;
    node.Scale = kSchema[i].Scale;
    return true;
  }
  return false;
}

// Owns the tree together with its printed outcome. Raw node pointers taken from Tree are valid
// while this object lives, so a test that keeps such a pointer must hold the TBound in a variable.
struct TBound {
  TExpNode Tree;
  std::string Result;  // "tree type/subtype/size/scale" or "error: message"
};

// Parses and binds one text and reports the outcome as a string instead of letting an engine error
// escape. The sql switch selects the error code, the context name used in messages, the table name
// and the argument of ParseExpression; query is handed to the binder through the context and may
// be null.
TBound BindText(const std::string& text, bool sql = false, TDataQuery* query = nullptr) {
  TExpressionParser parser;
  parser.ErrorCode = sql ? 11949 : 10051;
  parser.ContextName = sql ? "WHERE or JOIN clause" : "filter expression";
  parser.SetText(text);
  TBound bound;
  try {
    parser.NextToken();
    // The tree goes into bound before binding starts, so it has an owner even when BindExpression
    // throws halfway through.
    bound.Tree = parser.ParseExpression(sql ? 13 : 5);
    TBindOptions options;
    options.ErrorCode = parser.ErrorCode;
    options.TableName = sql ? "" : "Cust";
    options.ContextName = parser.ContextName;
    options.Context.Query = query;
    options.Resolver = ResolveField;
    // Both switches are on for all texts bound here. Without this one a lone Active would stay a
    // bare column instead of becoming (= Active TRUE); without the next one 'Name' = 'Smith' would
    // compare two constants.
    options.BooleanComparisons = true;
    options.NameStrings = true;
    BindExpression(options, bound.Tree.get(), nullptr);
    const TExpToken& root = *bound.Tree;
    // Amount + 1 gives "(+ Amount 1) 6/0/4/0": the tree, then type 6, subtype 0, size 4 and scale
    // 0 of the root. The attributes of inner nodes are not part of the string.
    bound.Result = PrintExpression(&root) + " " + std::to_string(root.DataType) + "/" + std::to_string(root.SubType) +
                   "/" + std::to_string(root.Size) + "/" + std::to_string(root.Scale);
  } catch (const EIsamEngineError& error) {
    // Parsing happens inside the try block too, so errors from the parser and from the binder both
    // end up here and both must carry the code set on the parser.
    EXPECT_EQ(error.ErrorCode, parser.ErrorCode);
    bound.Result = "error: " + error.ExtraText;
  }
  return bound;
}

// Expected sizes can be worked out by hand. Name + Title has 21 + 41 - 1 = 61, because two
// terminators shrink to one, and Name || Notes has 21 + 9 - 1 = 29. IF over 'ab' and 'abcd' takes
// the longer branch plus its terminator, 5.
TEST(ExpressionBinder, TypesTreesOrRaisesExactMessages) {
  // Ending shared by the bulk of the messages. A few cases spell out their whole text because the
  // context name sits in the middle of the sentence or follows without the word "in".
  const std::string in = " in filter expression";
  // A string that meets a date is converted to a date constant, which prints as its day number.
  // Computing that number here keeps the cases independent of the calendar's starting day. Times
  // print as milliseconds: 10:30 is 10 * 3600000 + 30 * 60000 = 37800000.
  const std::string born = "date:" + std::to_string(platform::DayNumberOfDate(2003, 10, 7));
  struct Case {
    std::string text, expected;
  };
  // The cases on names in strings fix a rule that is easy to break: a string naming a column
  // becomes that column when it faces a constant, but stays a string when the other side is
  // already a column, as in 'Name' = Title, and also inside UPPER('Name').
  const Case cases[] = {
      // Boolean comparisons.
      {"Active", "(= Active TRUE) 4/0/2/0"},
      {"NOT Active", "(NOT (= Active TRUE)) 4/0/2/0"},
      {"Active = False", "(= Active FALSE) 4/0/2/0"},
      {"Active AND Amount > 1", "(AND (= Active TRUE) (> Amount 1)) 4/0/2/0"},
      {"IF(Active THEN Active ELSE False)", "(= (IF Active Active FALSE) TRUE) 4/0/2/0"},
      {"TEXTSEARCH('abc' IN Notes)", "(= (TEXTSEARCH 'abc' Notes) TRUE) 4/0/2/0"},
      {"CAST(Amount AS BOOLEAN)", "(= (CAST:4/0 Amount) TRUE) 4/0/2/0"},
      // Names in strings and their turn-back.
      {"'Name' = 'Smith'", "(= Name 'Smith') 4/0/2/0"},
      {"Name = 'Name'", "(= Name 'Name') 4/0/2/0"},
      {"'Name' = Title", "(= 'Name' Title) 4/0/2/0"},
      {"UPPER('Name') = Title", "(= (UPPER 'Name') Title) 4/0/2/0"},
      {"c = 1", "error: Invalid column name 'c' or table correlation name '' specified" + in},
      // Strings meeting dates.
      {"'2003-10-07' < Born", "(< " + born + " Born) 4/0/2/0"},
      {"Born BETWEEN '2003-10-07' AND '2003-10-07'", "(BETWEEN Born " + born + " " + born + ") 4/0/2/0"},
      {"'x' < Born", "error: Date, time, or timestamp expression expected, instead found 'x'" + in},
      {"Born IN ('2003-10-07', 'y')", "error: Date, time, or timestamp expression expected, instead found 'y'" + in},
      {"At = '10:30'", "(= At time:37800000) 4/0/2/0"},
      // Operators.
      {"Amount + 1", "(+ Amount 1) 6/0/4/0"},
      {"Amount / 2", "(/ Amount 2) 7/0/8/0"},
      {"Cost * 2", "(* Cost 2) 7/21/8/0"},
      {"Total + 1", "(+ Total 1) 8/0/34/2"},
      {"Name + Title", "(+ Name Title) 1/0/61/0"},
      {"Name || Notes", "(|| Name Notes) 3/22/29/0"},
      {"Born - Born", "(- Born Born) 6/0/4/0"},
      {"Stamp - At", "(- Stamp At) 6/0/4/0"},
      {"-Amount", "(neg Amount) 6/0/4/0"},
      {"Name = 1", "error: Type mismatch between column 'Name' and constant '1'" + in},
      {"UPPER(Name) > Amount + 1", "error: Type mismatch between function 'UPPER' and expression '+'" + in},
      {"-Name", "error: Type mismatch between '-' operator and 'Name'" + in},
      {"NOT Amount", "error: Type mismatch between 'NOT' operator and 'Amount'" + in},
      {"Photo = NULL", "(= Photo NULL) 4/0/2/0"},
      {"Raw > Raw", "error: Type mismatch between column 'Raw' and column 'Raw'" + in},
      // Predicates.
      {"Amount IN (1, 'a')", "error: Type mismatch between IN operator and expression 'a'" + in},
      {"Amount NOT BETWEEN 1 AND Price", "(NOTBETWEEN Amount 1 Price) 4/0/2/0"},
      {"Name LIKE 'S%'", "(LIKE Name 'S%') 4/0/2/0"},
      {"Amount LIKE 'S%'", "error: Type mismatch between LIKE operator and expression 'Amount'" + in},
      {"Name NOT LIKE 5", "error: Type mismatch between NOT LIKE operator and expression '5'" + in},
      // Functions.
      {"SUM(Name)", "error: SUM aggregate function must contain a numeric, date, time, or timestamp expression" + in},
      {"COUNT(Name)", "(COUNT Name) 6/0/4/0"},
      {"AVG(Total)", "(AVG Total) 8/0/34/2"},
      {"UPPER(Notes)", "(UPPER Notes) 3/22/9/0"},
      {"LOWER(Name)", "(LOWER Name) 1/0/21/0"},
      {"UPPER(5)", "error: Type mismatch between UPPER function and function argument" + in},
      {"SUBSTRING(Name FROM 2 FOR 3)", "(SUBSTRING Name 2 3) 1/0/21/0"},
      {"SUBSTRING(Amount FROM 2)", "error: Expression argument of SUBSTRING function must be a string or memo" + in},
      {"SUBSTRING(Name FROM 'a')", "error: FROM argument of SUBSTRING function must be an integer value" + in},
      {"SUBSTRING(Name FROM 1 FOR 1.5)", "error: FOR argument of SUBSTRING function must be an integer value" + in},
      {"REPLACE('a' WITH 'b' IN Notes)", "(REPLACE 'a' 'b' Notes) 3/22/9/0"},
      {"REPLACE('a' WITH 'b' IN 5)", "error: IN argument of REPLACE function must be a string or memo" + in},
      {"REPLACE(1 WITH 'b' IN Name)", "error: Type mismatch between REPLACE function and search string argument" + in},
      {"REPLACE('a' WITH 2 IN Name)", "error: Type mismatch between REPLACE function and replacement string argument" + in},
      {"POS('a' IN Name)", "(POS 'a' Name) 6/0/4/0"},
      {"OCCURS('a' IN Amount)", "error: Type mismatch between OCCURS function and IN argument" + in},
      {"POS(1 IN Name)", "error: Type mismatch between POS function and search string argument" + in},
      {"TRIM(BOTH 'x' FROM Name)", "(TRIMB 'x' Name) 1/0/21/0"},
      {"TRIM(BOTH 'xy' FROM Name)", "error: Trim character argument of TRIM function must be a single character constant" + in},
      {"TRIM(LEADING 'x' FROM 1)", "error: FROM argument of TRIM function must be a string or memo" + in},
      {"LENGTH(Amount)", "error: Type mismatch between LENGTH function and function argument" + in},
      {"CAST(Name AS CHAR(0))", "error: Length argument must be an integer greater than 0 and less than or equal to 250" + in},
      {"CAST(Name AS CHAR(251))", "error: Length argument must be an integer greater than 0 and less than or equal to 250" + in},
      {"CAST(Name AS CHAR('a'))", "error: Length argument must be an integer" + in},
      {"CAST(Name AS VARCHAR(20))", "(CAST:1/0 Name 20) 1/0/21/0"},
      {"CAST(Name AS CHAR(5) )", "(CAST:1/0 Name 5) 1/0/6/0"},
      {"CAST(Amount AS DECIMAL(10, 5))", "error: Scale argument must be an integer less than or equal to 4 but greater than or equal to 0 for the BCD data type filter expression"},
      {"CAST(Amount AS DECIMAL(10, 2))", "(CAST:8/0 Amount 10 2) 8/0/34/2"},
      {"CAST(Name AS BLOB(1, 4))", "error: BLOB type argument must be an integer with a value of 1,2,3,5, or 7" + in},
      {"CAST(Name AS BLOB(1, 1))", "(CAST:3/22 Name 1 1) 3/22/21/0"},
      {"CAST(Name AS BYTES(3))", "(CAST:9/0 Name 3) 9/0/3/0"},
      {"CAST(Born AS TIME)", "error: Type mismatch between column 'Born' and AS argument" + in},
      {"CAST(NULL AS DATE)", "(CAST:2/0 NULL) 2/0/4/0"},
      {"EXTRACT(HOUR FROM '10:30')", "(HOUR time:37800000) 6/0/4/0"},
      {"EXTRACT(YEAR FROM 'x')", "error: FROM argument of EXTRACT function must be a date, time, or timestamp" + in},
      {"EXTRACT(DAY FROM Stamp)", "(DAY Stamp) 6/0/4/0"},
      {"IF(Active THEN NULL ELSE NULL)", "error: At least one of the IF expression arguments in filter expression must be a non-NULL value"},
      {"IF(Active THEN 'ab' ELSE 'abcd')", "(IF Active 'ab' 'abcd') 1/0/5/0"},
      {"IF(Amount THEN 1 ELSE 2)", "error: First expression argument of IF function must be a boolean type" + in},
      {"IF(Active THEN 1 ELSE 'x')", "error: Type mismatch between IF expression arguments" + in},
      {"COALESCE('abc', 'a', 'ab')", "(COALESCE 'abc' 'a' 'ab') 1/0/4/0"},
      {"COALESCE('abc', Notes)", "(COALESCE 'abc' Notes) 1/0/4/0"},
      {"IFNULL(Amount THEN 1 ELSE Amount)", "(IFNULL Amount 1 Amount) 6/0/4/0"},
      {"ABS(Price)", "(ABS Price) 7/0/8/0"},
      {"ABS(Name)", "error: Expression argument of ABS function must be an integer, floating-point, or BCD type" + in},
      {"ROUND(Price TO 33)", "error: Decimal places argument of ROUND function must be an integer constant between 0 and 32" + in},
      {"ROUND(Price TO Amount)", "error: Decimal places argument of ROUND function must be an integer constant" + in},
      {"ROUND(Amount)", "error: Expression argument of ROUND function must be a floating-point or BCD type" + in},
      {"ROUND(Total TO 1)", "(ROUND Total 1) 8/0/34/2"},
      {"TEXTOCCURS('abc' IN Notes)", "(TEXTOCCURS 'abc' Notes) 6/0/4/0"},
      {"TEXTSEARCH(Title IN Notes)", "error: TEXTSEARCH search text function argument must be a string constant" + in},
      {"TEXTSEARCH(1 IN Notes)", "error: Type mismatch between TEXTSEARCH function and search text function argument" + in},
      {"TEXTOCCURS('a' IN 'b')", "error: TEXTOCCURS function column argument must be a valid column name" + in},
      {"TEXTSEARCH('a' IN Amount)", "error: Type mismatch between TEXTSEARCH function and column function argument" + in},
      {"LASTAUTOINC(Amount)", "error: Type mismatch between LASTAUTOINC function and table name function argument" + in},
      {"IDENT_CURRENT(Name)", "error: IDENT_CURRENT table name function argument must be a string constant" + in},
      {"LASTAUTOINC('Orders')", "(LASTAUTOINC 'Orders') 6/0/4/0"},
  };
  for (const Case& c : cases) {
    // All cases share one expectation, so the trace is what tells which text failed. EXPECT rather
    // than ASSERT lets the later cases run after a mismatch.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(BindText(c.text).Result, c.expected);
  }
}

// The rewrite turns the column node itself into the comparison and moves its old content into a
// new left child. The checks follow the links in both directions, since a stale parent pointer
// would not show in the printed tree.
TEST(ExpressionBinder, BooleanRewriteKeepsTheNodeAndOwnsTheCopy) {
  TBound bound = BindText("NOT Active");
  ASSERT_EQ(bound.Result, "(NOT (= Active TRUE)) 4/0/2/0");
  // Left of NOT is the node that used to be the column. Its link from the root must still hold
  // after the rewrite.
  TExpToken* equal = bound.Tree->Left.get();
  EXPECT_EQ(equal->Parent, bound.Tree.get());
  EXPECT_EQ(equal->Text, "=");
  EXPECT_EQ(equal->Left->Parent, equal);
  EXPECT_EQ(equal->Left->ColumnName, "Active");
  EXPECT_EQ(equal->Left->FieldNumber, 6);
  EXPECT_EQ(equal->Right->Text, "True");
  // The comparison counts as being under NOT, but its own operand does not: the walk upwards does
  // not pass through a comparison.
  EXPECT_TRUE(IsUnderNot(equal));
  EXPECT_FALSE(IsUnderNot(equal->Left.get()));
}

// Covers what needs a query or a statement behind the expression: the table named in LASTAUTOINC
// must be reported to the query, and a sub-select in an IN predicate must have exactly one column.
TEST(ExpressionBinder, SqlQueriesGetFunctionTablesAndSubSelects) {
  TFakeQuery query;
  TBound bound = BindText("LASTAUTOINC('Orders') > 1", true, &query);
  EXPECT_EQ(bound.Result, "(> (LASTAUTOINC 'Orders') 1) 4/0/2/0");
  EXPECT_EQ(query.FunctionTables, std::vector<std::string>{"Orders"});

  TFakeStatement statement;
  TExpressionParser parser(&statement);
  parser.ErrorCode = 11949;
  parser.ContextName = "WHERE or JOIN clause";
  parser.SetText("Amount IN (SELECT a, b FROM t)");
  parser.NextToken();
  TExpNode tree = parser.ParseExpression(28);
  // The parser created this query while reading the sub-select. The column count is set by hand
  // between parsing and binding, because the binder is what checks it.
  statement.Queries[0]->Columns = 2;
  TBindOptions options;
  options.ErrorCode = 11949;
  options.ContextName = "WHERE or JOIN clause";
  options.Resolver = ResolveField;
  try {
    BindExpression(options, tree.get(), nullptr);
    // Reached when binding does not throw; without it a missing check would let the test pass
    // unnoticed.
    ADD_FAILURE() << "bound a two-column sub-select";
  } catch (const EIsamEngineError& error) {
    EXPECT_EQ(error.ExtraText, "More than 1 column for sub-select  specified in WHERE or JOIN clause");
  }
  statement.Queries[0]->Columns = 1;
  // Binds the same tree again after the failed attempt, so an error must leave the tree in a state
  // that can still be bound.
  BindExpression(options, tree.get(), nullptr);
  EXPECT_EQ(tree->DataType, 4);
  EXPECT_EQ(tree->ArgumentAt(1)->DataType, 6);
}

// Checks the tree-walking helpers on small expressions, with a positive and a negative example for
// each question.
TEST(ExpressionBinder, TreeTests) {
  TBound a = BindText("NOT (Amount = 1 AND Price = 2)");
  // NOT (a AND b) is true when either comparison is false, so it behaves as an OR. The next case
  // is the reverse: NOT (a OR b) needs both comparisons to be false and is therefore no OR
  // condition.
  EXPECT_TRUE(IsOrCondition(a.Tree.get()));
  TBound b = BindText("NOT (Amount = 1 OR Price = 2)");
  EXPECT_FALSE(IsOrCondition(b.Tree.get()));
  EXPECT_FALSE(IsOrCondition(BindText("Amount = 1").Tree.get()));
  // The NOT is two levels above this comparison, so the walk upwards must pass through the OR
  // between them.
  EXPECT_TRUE(IsUnderNot(b.Tree->Left->Left.get()));
  EXPECT_FALSE(IsUnderNot(BindText("Amount = 1").Tree.get()));
  TBound c = BindText("UPPER('x') = Name");
  // The left side holds a function over a constant, so the search has to go on to the right side
  // before it finds a column.
  EXPECT_EQ(FindFirstColumn(c.Tree.get())->ColumnName, "Name");
  EXPECT_EQ(FindFirstColumn(BindText("1 = 2").Tree.get()), nullptr);
  EXPECT_TRUE(HasColumnReference(BindText("Amount IN (1, 2)").Tree.get()));
  EXPECT_FALSE(HasColumnReference(BindText("1 IN (1, 2)").Tree.get()));
  // This text is parsed but not bound: column a is not in the schema, and HasAggregate must work
  // on an unbound tree as well. The aggregate sits below + and >, so the whole tree has to be
  // searched.
  TExpressionParser parser;
  parser.SetText("1 + SUM(a) > 0");
  parser.NextToken();
  EXPECT_TRUE(HasAggregate(parser.ParseExpression(1).get()));
  EXPECT_FALSE(HasAggregate(BindText("ABS(Amount) > 0").Tree.get()));
}

}  // namespace
}  // namespace storage
