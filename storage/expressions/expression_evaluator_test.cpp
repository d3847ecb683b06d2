/*
 * Runs filter and calculation texts through parser, binder and evaluator, and compares the printed
 * result with an expected string. Bound turns a text into a bound tree, with Resolve finding its
 * columns in a fake record; EvaluateExpression then fetches the values through ReadColumn, which
 * logs each read. Other tests put a fake query's rows or fake cursor services in place before
 * evaluating, and the last one checks the trees that PrepareFilterExpression builds. Cursor
 * services outlive the test that sets them, so such tests must clear them again before they end.
 */
#include "storage/expressions/expression_evaluator.h"

#include <gtest/gtest.h>

#include <strings.h>

#include "platform/bytes.h"
#include "platform/date_time.h"
#include "storage/expressions/currency.h"
#include "storage/expressions/expression_binder.h"
#include "storage/expressions/expression_parser.h"
#include "storage/expressions/expression_printer_testing.h"
#include "storage/expressions/expression_tree.h"
#include "storage/runtime/engine_error.h"

namespace storage {
namespace {

// One fake record: every column with its type and value.
struct TColumn {
  std::string Name;
  uint8_t Type, SubType;
  int32_t Size;
  uint8_t Scale;
  std::vector<uint8_t> Bytes;  // empty: NULL
};

// Copies the value's memory image, so the bytes stand in the machine's own order and number, as a
// native column value would. Suits only types that can be copied byte by byte.
template <typename T>
std::vector<uint8_t> BytesOf(T value) {
  std::vector<uint8_t> bytes(sizeof(T));
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}
// The terminating zero is part of the value: "Smith" gives 6 bytes. An empty text still gives one
// byte, which keeps it apart from NULL, the column without bytes.
std::vector<uint8_t> TextBytes(const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}
// The currency value carries four implied decimals: -1234500 with scale 2 becomes -123.45, which
// the ABS and ROUND cases print. The buffer's 34 bytes match the size declared for Total.
std::vector<uint8_t> BcdBytes(TCurrency value, int scale) {
  platform::TBcd bcd;
  CurrencyToBcd(scale, bcd, value);
  std::vector<uint8_t> bytes(34);
  bcd.EncodeTo(bytes.data());
  return bytes;
}

// The DAYOFWEEK case relies on this date being a Sunday, which must come out as 7, the last day of
// the week.
const int32_t kSunday = platform::DayNumberOfDate(2004, 7, 11);

// A column's position decides its field number, counted from 1: Notes, the ninth, must arrive as
// field 9 in the TextSearch check, and the last test changes Name through index 0. Add new columns
// at the end so that these stay true. Stamp is a count of milliseconds that lands at 01:00 on
// kSunday, and At is 13:05:07 in milliseconds.
struct TFakeRecord {
  std::vector<TColumn> Columns = {
      {"Name", 1, 0, 21, 0, TextBytes("Smith")},
      {"Amount", 6, 0, 4, 0, BytesOf<int32_t>(42)},
      {"Price", 7, 0, 8, 0, BytesOf<double>(2.345)},
      {"Total", 8, 0, 34, 2, BcdBytes(-1234500, 2)},
      {"Active", 4, 0, 2, 0, BytesOf<uint16_t>(1)},
      {"Born", 2, 0, 4, 0, BytesOf<int32_t>(kSunday)},
      {"At", 10, 0, 4, 0, BytesOf<int32_t>(((13 * 60 + 5) * 60 + 7) * 1000)},
      {"Stamp", 11, 0, 8, 0, BytesOf<double>(static_cast<double>(kSunday) * 86400000.0 + 3600000.0)},
      {"Notes", 3, 22, 12, 0, TextBytes("memo text!!")},
      {"Empty", 1, 0, 11, 0, {}},
      {"Nothing", 6, 0, 4, 0, {}},
      {"Small", 5, 0, 2, 0, BytesOf<int16_t>(-7)},
  };
  std::vector<std::string> Reads;  // columns in the order they were read
};

// Binder callback: matches the name without regard to case and copies the column's description
// into the node. The context's Owner must point to a TFakeRecord. On false the node is left
// untouched.
bool Resolve(const TExpressionContext& context, TExpToken& node) {
  auto* record = static_cast<TFakeRecord*>(context.Owner);
  for (size_t i = 0; i < record->Columns.size(); ++i) {
    const TColumn& column = record->Columns[i];
    if (strcasecmp(column.Name.c_str(), node.ColumnName.c_str()) != 0) continue;
    // Stored one higher than the index; ReadColumn takes the one off again.
    node.FieldNumber = static_cast<uint16_t>(i + 1);
    node.DataType = column.Type;
    node.SubType = column.SubType;
    node.Size = column.Size;
    node.Scale = column.Scale;
    return true;
  }
  return false;
}

// Evaluator callback: needs a node that Resolve has filled, because field number 0 would index
// before the first column. The record pointer goes unused, which is why the tests can pass nullptr
// for it.
bool ReadColumn(const TExpressionContext& context, const uint8_t*, TExpToken& node) {
  auto* record = static_cast<TFakeRecord*>(context.Owner);
  const TColumn& column = record->Columns[node.FieldNumber - 1];
  // Logged before the value is copied, so NULL columns count as reads too.
  record->Reads.push_back(column.Name);
  node.IsNull = column.Bytes.empty();
  // At least one byte is asked for even for NULL, so that the clearing below has a buffer to work
  // on.
  node.SetValueCapacity(std::max<size_t>(column.Bytes.size(), 1));
  std::memset(node.Value.get(), 0, node.ValueCapacity);
  if (!column.Bytes.empty()) std::memcpy(node.Value.get(), column.Bytes.data(), column.Bytes.size());
  // Type 3 is the one whose size is taken from the value at hand instead of the declared column:
  // 12 for Notes, its 11 characters and the zero.
  if (column.Type == 3) node.Size = static_cast<int32_t>(column.Bytes.size());
  return true;
}

// Context holds the address of Record, so a change that a test makes to Record's columns is seen
// by the next evaluation, even of a tree bound earlier.
class ExpressionEvaluation : public ::testing::Test {
 protected:
  TFakeRecord Record;
  TFakeStatement Statement;
  TExpressionContext Context{&Record, nullptr};

  // Parses and binds in the order the parser needs: SetText, then NextToken to load the first
  // token, then ParseExpression. Text left over after the expression is reported as a test failure
  // but does not stop the binding. Sub-selects are registered with Statement, where a test can
  // reach them through Queries.
  TExpNode Bound(const std::string& text, bool booleanComparisons = false) {
    TExpressionParser parser(&Statement);
    parser.ErrorCode = 10051;
    parser.ContextName = "filter expression";
    parser.SetText(text);
    parser.NextToken();
    TExpNode tree = parser.ParseExpression(29);
    EXPECT_TRUE(parser.IsTokenKind(kTokenEnd)) << text;
    TBindOptions options;
    options.ErrorCode = 10051;
    options.ContextName = "filter expression";
    options.Context = Context;
    options.Resolver = Resolve;
    options.BooleanComparisons = booleanComparisons;
    BindExpression(options, tree.get(), nullptr);
    return tree;
  }

  // Turns an engine error into text, so a failing case shows up as a plain mismatch and the rest
  // of the table still runs.
  std::string Evaluate(const std::string& text) {
    try {
      TExpNode tree = Bound(text);
      TExpNode value = EvaluateExpression(tree.get(), nullptr, Context, ReadColumn, 0, 0);
      return PrintExpression(value.get());
    } catch (const EIsamEngineError& error) {
      return "error: " + error.ExtraText;
    }
  }
};

// The number after "NULL:" is the result type, in the codes of TFakeRecord: Amount / 0 gives
// NULL:7, a float like Price. Logic has two values, not three: comparing NULL with 1 is false, so
// its IF takes the ELSE branch, and the NOT forms on NULL are true. Text positions count from 1,
// with 0 treated as 1. OCCURS counts matches that do not overlap, so 'aa' is found twice in
// 'aaaa'. REPLACE goes on behind the inserted text, otherwise 'a' WITH 'a' would never end.
TEST_F(ExpressionEvaluation, ComputesValuesOverAFakeRecord) {
  struct Case {
    std::string text, expected;
  };
  // Rounding moves halves away from zero (-2.5 gives -3) and a BCD value keeps its scale: -123.45
  // to one place prints as -123.50. Week numbers follow ISO 8601, which puts 1 January 2005 in
  // week 53 of the year before. A time alone has a base date as well: DAYOFYEAR of At is 364, 30
  // December in a common year. Stamp - Born is 0 because the hour between them is less than a day.
  // The TEXTSEARCH and LASTAUTOINC results hold only while no cursor services are set.
  const Case cases[] = {
      {"Name", "'Smith'"},
      {"Amount * 2 + 1", "85"},
      {"Amount / 0", "NULL:7"},
      {"Nothing + 1", "NULL:6"},
      {"Name || '!'", "'Smith!'"},
      {"Empty || 'x'", "'x'"},
      {"UPPER(Name) + LOWER('AbC')", "'SMITHabc'"},
      {"UPPER(Notes)", "'MEMO TEXT!!'memo"},
      {"SUBSTRING('abcdef' FROM 3 FOR 2)", "'cd'"},
      {"SUBSTRING('abcdef' FROM 0 FOR 2)", "'ab'"},
      {"SUBSTRING('abcdef' FROM 3)", "'cdef'"},
      {"SUBSTRING('abcdef' FROM 9)", "NULL:1"},
      {"SUBSTRING('abcdef' FROM 2 FOR -1)", "NULL:1"},
      {"POS('c' IN 'abcabc')", "3"},
      {"OCCURS('bc' IN 'abcabc')", "2"},
      {"OCCURS('aa' IN 'aaaa')", "2"},
      {"POS('x' IN Empty)", "NULL:6"},
      {"TRIM(BOTH '*' FROM '**a*b**')", "'a*b'"},
      {"TRIM(LEADING 'x' FROM 'xxx')", "NULL:1"},
      {"TRIM(TRAILING ' ' FROM 'ab  ')", "'ab'"},
      {"REPLACE('ab' WITH 'x' IN 'aabab')", "'axx'"},
      {"REPLACE('a' WITH 'a' IN 'banana')", "'banana'"},
      {"REPLACE('a' WITH 'bb' IN 'banana')", "'bbbnbbnbb'"},
      {"LENGTH(Name)", "5"},
      {"LENGTH(Empty)", "NULL:6"},
      {"EXTRACT(DAYOFWEEK FROM Born)", "7"},
      {"EXTRACT(WEEK FROM '2005-01-01')", "53"},
      {"EXTRACT(HOUR FROM Born)", "0"},
      {"EXTRACT(YEAR FROM Stamp) * 100 + EXTRACT(HOUR FROM Stamp)", "200401"},
      {"EXTRACT(SECOND FROM At) + EXTRACT(MINUTE FROM At) * 100", "507"},
      {"EXTRACT(DAYOFYEAR FROM At)", "364"},
      {"EXTRACT(DAY FROM Nothing + Born)", "NULL:6"},
      {"IF(Nothing = 1 THEN 'y' ELSE 'n')", "'n'"},
      {"IF(Active THEN 'yes' ELSE 'no')", "'yes'"},
      {"IFNULL(Nothing THEN 1 ELSE 2)", "1"},
      {"COALESCE(Nothing, Nothing)", "NULL:6"},
      {"COALESCE(Nothing, Amount, 7)", "42"},
      {"CAST('abc' AS INTEGER)", "0"},
      {"CAST('abc' AS DATE)", "date:693594"},
      {"CAST(Amount AS CHAR(10))", "'42'"},
      {"CAST(Total AS FLOAT)", "-123.45f"},
      {"ABS(Small) + ABS(-3)", "10"},
      {"ABS(Total)", "123.45bcd"},
      {"ROUND(Price TO 2)", "2.35f"},
      {"ROUND(-2.5)", "-3f"},
      {"ROUND(Total TO 1)", "-123.50bcd"},
      {"SUM(Amount)", "42"},
      {"Born + 1 > Born", "TRUE"},
      {"Stamp - Born", "0"},
      {"Name LIKE 's%h'", "TRUE"},
      {"Empty NOT LIKE 'a%'", "TRUE"},
      {"Empty LIKE '%'", "FALSE"},
      {"Nothing NOT BETWEEN 1 AND 5", "TRUE"},
      {"Amount BETWEEN 40 AND 42.5", "TRUE"},
      {"Amount IN (1, NULL, 42)", "TRUE"},
      {"Nothing IN (NULL)", "TRUE"},
      {"Amount NOT IN (1, 2)", "TRUE"},
      {"Born = '2004-07-11'", "TRUE"},
      {"NOT (Amount > 50)", "TRUE"},
      {"TEXTSEARCH('abc' IN Notes)", "FALSE"},
      {"LASTAUTOINC('Orders')", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Evaluate(c.text), c.expected);
  }
}

// The log in Reads shows the order. Name = 'x' is false, which settles the AND, and Amount is
// never read; a true right side settles the OR likewise. Only when the right side leaves the
// result open does the left one follow, giving Name, then Amount.
TEST_F(ExpressionEvaluation, AndAndOrDecideOnTheRightOperandFirst) {
  TExpNode tree = Bound("Amount = 1 AND Name = 'x'");
  TExpNode value = EvaluateExpression(tree.get(), nullptr, Context, ReadColumn, 0, 0);
  EXPECT_EQ(PrintExpression(value.get()), "FALSE");
  EXPECT_EQ(Record.Reads, std::vector<std::string>{"Name"});
  // Reads grows over evaluations, so it is emptied before each new check.
  Record.Reads.clear();
  tree = Bound("Amount = 42 OR Name = 'Smith'");
  value = EvaluateExpression(tree.get(), nullptr, Context, ReadColumn, 0, 0);
  EXPECT_EQ(PrintExpression(value.get()), "TRUE");
  EXPECT_EQ(Record.Reads, std::vector<std::string>{"Name"});
  Record.Reads.clear();
  tree = Bound("Amount = 42 AND Name = 'Smith'");
  value = EvaluateExpression(tree.get(), nullptr, Context, ReadColumn, 0, 0);
  EXPECT_EQ(PrintExpression(value.get()), "TRUE");
  // The outer parentheses keep the preprocessor from splitting the macro argument at the comma
  // inside the braces.
  EXPECT_EQ(Record.Reads, (std::vector<std::string>{"Name", "Amount"}));
}

// Queries are numbered in the order the texts were bound, so index 0 belongs to the IN tree and 1
// to the NOT IN tree. Rows changed between two evaluations of one tree change its result, so no
// earlier answer is kept.
TEST_F(ExpressionEvaluation, InSelectFiltersTheSubQueryOncePerEvaluation) {
  TExpNode tree = Bound("Amount IN (SELECT x FROM t)");
  TExpNode notIn = Bound("Amount NOT IN (SELECT x FROM t)");
  ASSERT_EQ(Statement.Queries.size(), 2u);
  Statement.Queries[0]->Rows = {1, 5};
  EXPECT_EQ(PrintExpression(EvaluateExpression(tree.get(), nullptr, Context, ReadColumn, 0, 0).get()), "FALSE");
  Statement.Queries[0]->Rows = {1, 42, 42};
  EXPECT_EQ(PrintExpression(EvaluateExpression(tree.get(), nullptr, Context, ReadColumn, 0, 0).get()), "TRUE");
  // Two evaluations, two calls: the sub-query is filtered once each time, however many rows it
  // holds.
  EXPECT_EQ(Statement.Queries[0]->FilterCalls, 2);
  Statement.Queries[1]->Rows = {42};
  EXPECT_EQ(PrintExpression(EvaluateExpression(notIn.get(), nullptr, Context, ReadColumn, 0, 0).get()), "FALSE");
}

// A missing callback must raise the evaluator's own code 11949, not the 10051 with which the tree
// was parsed and bound.
TEST_F(ExpressionEvaluation, ColumnsNeedACallbackAndCursorServicesAreCalled) {
  TExpNode tree = Bound("Amount + 1");
  try {
    EvaluateExpression(tree.get(), nullptr, Context, nullptr, 0, 0);
    ADD_FAILURE() << "evaluated a column without a callback";
  } catch (const EIsamEngineError& error) {
    EXPECT_EQ(error.ErrorCode, 11949);
    EXPECT_EQ(error.ExtraText, "Internal error: Column 'Amount' specified illegally");
  }

  // Static, so the lambdas can use it without a capture. The address serves only as a mark to
  // compare with.
  static TDataCursor* const kCursor = reinterpret_cast<TDataCursor*>(0x1000);
  TCursorServices services;
  services.TextSearch = [](TDataCursor* cursor, uint16_t field, const char* search, int32_t searchLength,
                           const char* text, int32_t textLength) {
    return cursor == kCursor && field == 9 && std::string(search, searchLength) == "text" &&
           std::string(text, textLength) == "memo text!!";
  };
  services.TextOccurs = [](TDataCursor*, uint16_t, const char*, int32_t, const char*, int32_t) { return 3; };
  SetCursorServices(services);
  // Sets the node's Source before the normal read; this is how the cursor reaches TextSearch and
  // TextOccurs.
  auto withCursor = [](const TExpressionContext& context, const uint8_t* record, TExpToken& node) {
    node.Source = kCursor;
    return ReadColumn(context, record, node);
  };
  TExpNode search = Bound("TEXTSEARCH('text' IN Notes)");
  EXPECT_EQ(PrintExpression(EvaluateExpression(search.get(), nullptr, Context, withCursor, 0, 0).get()), "TRUE");
  TExpNode occurs = Bound("TEXTOCCURS('text' IN Notes)");
  EXPECT_EQ(PrintExpression(EvaluateExpression(occurs.get(), nullptr, Context, withCursor, 0, 0).get()), "3");
  // The services are not tied to this fixture, so they would otherwise stay in place for tests
  // that expect none.
  SetCursorServices({});
}

// Binding notes the table name in the query held by the context, and evaluation goes from table to
// cursor to value. Since appended is set to 3 only after binding, the result 3 proves that the
// number is fetched at evaluation and not folded early. Without services the same tree gives 0.
TEST_F(ExpressionEvaluation, LastAutoIncReadsTheSourceTablesCursor) {
  TFakeQuery query;
  TExpressionContext sql{&Record, &query};
  TExpressionParser parser;
  parser.ErrorCode = 11949;
  parser.SetText("LASTAUTOINC('Orders') + 0");
  parser.NextToken();
  TExpNode tree = parser.ParseExpression(0);
  BindExpression(11949, "", "", "source columns", tree.get(), nullptr, sql, Resolve, false, true);
  ASSERT_EQ(query.FunctionTables, std::vector<std::string>{"Orders"});
  TCursorServices services;
  static int appended = 0;
  services.SourceTableCursor = [](TSourceTable* table) { return reinterpret_cast<TDataCursor*>(table); };
  services.GetLastAutoIncValue = [](TDataCursor*) { return appended; };
  SetCursorServices(services);
  appended = 3;
  EXPECT_EQ(PrintExpression(EvaluateExpression(tree.get(), nullptr, sql, ReadColumn, 0, 0).get()), "3");
  SetCursorServices({});
  EXPECT_EQ(PrintExpression(EvaluateExpression(tree.get(), nullptr, sql, ReadColumn, 0, 0).get()), "0");
}

// Adds the right operand's text and size for a partial match. The size counts the terminating
// zero, so 'Smi' shows 4, which proves that it was cut along with the text.
std::string PreparedText(const TExpToken* node) {
  std::string printed = PrintExpression(node);
  if (node->Kind == kPartialNode) printed += " '" + std::string(node->Right->ValueText()) + "' size " +
                                             std::to_string(node->Right->Size);
  return printed;
}

// The number after the slash is how many characters to compare, 0 meaning the whole value, and "i"
// means case is ignored. 'Smi*' becomes /3 with the star removed; with noPartialCompare the star
// is an ordinary character. LIKE 'Smi%' becomes a partial match under either flag and always
// ignores case. A wildcard before the end, or a pattern of nothing but '%', stays a LIKE node.
// Operands without columns are folded and take the column's type: 5 becomes 5f beside Price.
TEST_F(ExpressionEvaluation, PreparesFiltersIntoPartialMatchesAndFoldedConstants) {
  struct Case {
    std::string text;
    bool caseInsensitive, noPartialCompare;
    std::string expected;
  };
  const Case cases[] = {
      {"Name = 'Smi*'", false, false, "(partial=/3 Name 'Smi') 'Smi' size 4"},
      {"Name = 'Smi**'", false, false, "(partial=/3 Name 'Smi') 'Smi' size 4"},
      {"Name = 'Smi*'", false, true, "(partial=/0 Name 'Smi*') 'Smi*' size 5"},
      {"Name <> '*'", false, false, "(partial<>/0 Name '') '' size 1"},
      {"Name = 'Smith'", true, false, "(partial=/0i Name 'Smith') 'Smith' size 6"},
      {"Name = 'Smith'", false, false, "(= Name 'Smith')"},
      {"Name = 'S*h'", false, false, "(= Name 'S*h')"},
      {"Name LIKE 'Smi%'", false, true, "(partial=/3i Name 'Smi') 'Smi' size 4"},
      {"Name NOT LIKE 'Smi%%'", false, false, "(partial<>/3i Name 'Smi') 'Smi' size 4"},
      {"Name LIKE 'S%h'", false, false, "(LIKE Name 'S%h')"},
      {"Name LIKE 'S_i%'", false, false, "(LIKE Name 'S_i%')"},
      {"Name LIKE '%'", false, false, "(LIKE Name '%')"},
      {"Name NOT LIKE '%%'", false, false, "(NOTLIKE Name '%%')"},
      {"Amount > 10 + 5", false, false, "(> Amount 15)"},
      {"Amount > Small + 5", false, false, "(> Amount (+ Small 5))"},
      {"Price = 5", false, false, "(= Price 5f)"},
      {"Total > 1", false, false, "(> Total 1.00bcd)"},
      {"Born < '2004-07-12'", false, false, "(< Born date:" + std::to_string(kSunday + 1) + ")"},
      {"Amount IN (1 + 1, Small) AND UPPER('x' || 'y') = Name", false, false,
       "(AND (IN Amount 2 Small) (= (UPPER 'xy') Name))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TExpNode tree = Bound(c.text);
    // Taken before preparing, to prove afterwards that the bound tree was not changed in place.
    std::string before = PrintExpression(tree.get());
    TExpNode prepared = PrepareFilterExpression(tree.get(), Context, ReadColumn, 0, 0, c.caseInsensitive,
                                                c.noPartialCompare);
    EXPECT_EQ(PreparedText(prepared.get()), c.expected);
    EXPECT_EQ(PrintExpression(tree.get()), before);  // the input is untouched
  }
  // The bound tree is gone when this statement ends, so the prepared tree must own all its nodes
  // for the checks that follow.
  TExpNode price = PrepareFilterExpression(Bound("Price = 5").get(), Context, ReadColumn, 0, 0, false, false);
  EXPECT_EQ(price->Right->DataType, 7);
  EXPECT_EQ(price->Right->Size, 8);

  // A prepared partial match evaluates like the condition it came from.
  Record.Columns[0].Bytes = TextBytes("smithers");
  // Name is now "smithers": its first three letters equal 'SMI' when case is ignored, so LIKE
  // holds, while '=' with 'Smi*' respects case and fails on the first letter.
  TExpNode like = PrepareFilterExpression(Bound("Name LIKE 'SMI%'").get(), Context, ReadColumn, 0, 0, false, false);
  EXPECT_EQ(PrintExpression(EvaluateExpression(like.get(), nullptr, Context, ReadColumn, 0, 0).get()), "TRUE");
  TExpNode equal = PrepareFilterExpression(Bound("Name = 'Smi*'").get(), Context, ReadColumn, 0, 0, false, false);
  EXPECT_EQ(PrintExpression(EvaluateExpression(equal.get(), nullptr, Context, ReadColumn, 0, 0).get()), "FALSE");
}

}  // namespace
}  // namespace storage
