/*
 * Checks the expression grammar by parsing short texts and comparing the trees, printed as
 * S-expressions, with expected strings. A shared helper gives each text its own parser, loads it,
 * reads the first token, parses and prints; it turns an engine error into a string as well, so
 * good and bad input can sit in one table. Further tests look into the nodes for what the printed
 * form does not show, such as texts, types, sizes and values. Where sub-selects or parameters are
 * parsed, a fake statement collects them, and it has to outlive the tree because nodes point to
 * its queries.
 */
#include "storage/expressions/expression_parser.h"

#include <gtest/gtest.h>

#include "platform/bytes.h"
#include "storage/expressions/expression_printer_testing.h"
#include "storage/runtime/engine_error.h"

namespace storage {
namespace {

// Outcome of one parse. The tree is owned here and outlives the parser that built it.
struct TParsed {
  // Stays null when the parse raised an error, since the assignment in Parse is then never
  // reached.
  TExpNode Tree;
  std::string Printed;  // S-expression, then " rest:<token>" when text is left
};

// Runs one text through a new parser, so no state carries over between cases. With an owner it
// takes the error code and context of a SQL statement, without one those of a table filter. It
// checks the code and table name of an error itself and returns just the message, so callers
// compare a single string.
TParsed Parse(const std::string& text, uint8_t flags, TQueryStatement* owner = nullptr) {
  TExpressionParser parser(owner);
  parser.ErrorCode = owner ? 11949 : 10051;
  parser.TableName = owner ? "" : "Cust";
  // This text ends the parser's error messages, so the expected strings depend on it.
  parser.ContextName = owner ? "WHERE or JOIN clause" : "filter expression";
  parser.SetText(text);
  TParsed result;
  try {
    // SetText reads no token, and the grammar starts from the current one, so the first token must
    // be read before ParseExpression.
    parser.NextToken();
    result.Tree = parser.ParseExpression(flags);
    result.Printed = PrintExpression(result.Tree.get());
    // ParseExpression stops at the first token it cannot use and leaves it current without raising
    // an error. For "a = b = c" the tree is (= a b) and the second '=' is left, which gives "(= a
    // b) rest:=".
    if (!parser.IsTokenKind(kTokenEnd)) result.Printed += " rest:" + parser.TokenText();
  } catch (const EIsamEngineError& error) {
    // Checked here for every failing text, because the returned string carries only the extra text
    // of the error.
    EXPECT_EQ(error.ErrorCode, parser.ErrorCode);
    EXPECT_EQ(error.TableName, parser.TableName);
    result.Printed = "error: " + error.ExtraText;
  }
  return result;
}

// Each row fixes the exact tree or the exact message, so a change of wording in the parser fails
// here just like a change of grammar.
TEST(ExpressionGrammar, ParsesTextIntoTreesOrExactErrors) {
  // Short name for the one flag that LIKE, BETWEEN, IN and IS NULL need; rows with 0 show them
  // refused.
  const uint8_t F = kAllowPredicates;
  struct Case {
    std::string text;
    // A sum of kAllow flags: 1 for aggregates, 2 for the star, 8 for parameters. COUNT(*) needs 3,
    // as with 1 alone the star is refused.
    uint8_t flags;
    // The printed tree, with " rest:" and the current token if text is left, or "error: " and the
    // message.
    std::string expected;
  };
  // Common tail of the messages, equal to the context name that Parse sets when there is no owner.
  const std::string in = " in filter expression";
  // Some rows fix less obvious rules. Only one NOT is taken as an operator, so in NOT NOT a the
  // second is read as the operand and 'a' is left over. An empty string is a null constant, while
  // #0 is not. Whole numbers widen with their value: 2147483647 prints plain, 2147483648 with L,
  // and 99999999999999999999 becomes 1e+20f. A quoted path before the dot is cut to its base name,
  // Cust, but an unquoted one ends at the colon. BLOB gets subtype 23 without arguments and 0 with
  // them.
  const Case cases[] = {
      // Precedence and association.
      {"NOT a = 1", F, "(NOT (= a 1))"},
      {"a = 1 AND b = 2 OR c = 3", F, "(OR (AND (= a 1) (= b 2)) (= c 3))"},
      {"a OR b AND NOT c", 0, "(OR a (AND b (NOT c)))"},
      {"a - b - c", 0, "(- (- a b) c)"},
      {"a + b * c", 0, "(+ a (* b c))"},
      {"a / b * -c", 0, "(* (/ a b) (neg c))"},
      {"(a + b) * c", 0, "(* (+ a b) c)"},
      {"a || b", 0, "(|| a b)"},
      {"a | | b", 0, "(|| a b)"},
      {"a | b", 0, "error: Second concatenation symbol '|' expected after first concatentation symbol, instead found 'b'" + in},
      {"+a", 0, "(pos a)"},
      {"- -a", 0, "error: Unknown or unexpected symbol '-' found" + in},
      // One comparison, one NOT.
      {"a = b = c", 0, "(= a b) rest:="},
      {"x <> 1", 0, "(<> x 1)"},
      {"x < > 1", 0, "(<> x 1)"},
      {"x <= 1", 0, "(<= x 1)"},
      {"x >= 1", 0, "(>= x 1)"},
      {"x > 1", 0, "(> x 1)"},
      {"x < 1", 0, "(< x 1)"},
      {"NOT NOT a", 0, "(NOT NOT) rest:a"},
      // Extended predicates.
      {"x IS NULL", F, "(= x NULL)"},
      {"x is not null", F, "(<> x NULL)"},
      {"x IS NOT NULL", 0, "error: Extended predicate operators (LIKE, BETWEEN, IN, IS NULL) are not allowed" + in},
      {"x IS 5", F, "error: Unknown or unexpected symbol '5' found" + in},
      {"x LIKE 'a%'", F, "(LIKE x 'a%')"},
      {"x NOT LIKE 'a%'", F, "(NOTLIKE x 'a%')"},
      {"x BETWEEN 1 AND 5", F, "(BETWEEN x 1 5)"},
      {"x NOT BETWEEN 1 AND 5 AND y", F, "(AND (NOTBETWEEN x 1 5) y)"},
      {"x BETWEEN 1 OR 5", F, "error: Expected AND operator in BETWEEN operator, instead found 'OR'" + in},
      {"x NOT BETWEEN 1, 5", F, "error: Expected AND operator in NOT BETWEEN operator, instead found ','" + in},
      {"x IN (1)", F, "(IN x 1)"},
      {"x NOT IN (1, 'a', y)", F, "(NOTIN x 1 'a' y)"},
      {"x IN ()", F, "error: Unknown or unexpected symbol ')' found" + in},
      {"x IN 1", F, "error: Expected left parentheses for IN operator, instead found '1'" + in},
      {"x NOT IN 1", F, "error: Expected left parentheses for NOT IN operator, instead found '1'" + in},
      {"x IN (1 2)", F, "error: Expected right parentheses after IN operator, instead found '2'" + in},
      {"x NOT IN (1 2)", F, "error: Expected right parentheses after NOT IN operator, instead found '2'" + in},
      {"x IN (SELECT a FROM t)", F, "error: Sub-select queries are not allowed" + in},
      {"x NOT x", F, "error: Unknown or unexpected symbol 'x' in filter expression"},
      {"x LIKE 'a'", 0, "error: Extended predicate operators (LIKE, BETWEEN, IN, IS NULL) are not allowed" + in},
      // Constants.
      {"'abc'", 0, "'abc'"},
      {"''", 0, "NULL:1"},
      {"\"\"", 0, "NULL:1"},
      {"#0", 0, "''"},
      {"#65", 0, "'A'"},
      {"#0065", 0, "'A'"},
      {"#99999999999", 0, "error: Character constants (#) must be within the range of 0 to 255" + in},
      {"#256", 0, "error: Character constants (#) must be within the range of 0 to 255" + in},
      {"#", 0, "error: Character constants (#) must be within the range of 0 to 255" + in},
      {"2147483647", 0, "2147483647"},
      {"2147483648", 0, "2147483648L"},
      {"99999999999999999999", 0, "1e+20f"},
      {"1.5", 0, "1.5f"},
      {".5e1", 0, "5f"},
      {"1.2.3", 0, "error: Constant '1.2.3' is not a valid number  in filter expression"},
      {"1e", 0, "error: Constant '1e' is not a valid number  in filter expression"},
      {"TRUE OR false", 0, "(OR TRUE FALSE)"},
      {"NULL", 0, "NULL"},
      // Names.
      {"'T'.Name", 0, "T.Name"},
      {"c:\\data\\Cust.dat.Name", 0, "c rest::"},
      {"\"/data/Cust.DAT\".[Last Name]", 0, "Cust.Last Name"},
      {"T.'x'", 0, "T.x"},
      {"T.5", 0, "T rest:.5"},
      {"T.(", 0, "error: Symbol or string expression expected after table correlation name separator '.', instead found '('" + in},
      {"T.*", 2, "T.*"},
      {"T.*", 0, "error: * (all columns) symbol is not allowed" + in},
      {"*", 2, "*"},
      {"[UPPER]", 0, "UPPER"},
      {"FOO(1)", 0, "error: Unknown or unexpected function 'FOO' found" + in},
      {"?", 0, "error: Parameters are not allowed" + in},
      {"?", 8, "?"},
      {"(a", 0, "error: Right parentheses expected, instead found ''" + in},
      {"", 0, "error: Unknown or unexpected symbol '' found" + in},
      // Comments.
      {"a /* b = */ = /**/ 1", 0, "(= a 1)"},
      // Aggregates.
      {"COUNT(*)", 3, "(COUNT *)"},
      {"COUNT(*)", 1, "error: * (all columns) symbol is not allowed" + in},
      {"sum(a + 1)", 1, "(SUM (+ a 1))"},
      {"SUM(a)", 0, "error: Aggregate functions are not allowed" + in},
      {"Sum a", 1, "error: Left parentheses expected after aggregate function 'Sum', instead found 'a'" + in},
      {"Max(a b)", 1, "error: Right parentheses expected after aggregate Max function argument, instead found 'b'" + in},
      // Functions with keyword syntax.
      {"UPPER(a) = LOWER('x')", 0, "(= (UPPER a) (LOWER 'x'))"},
      {"UPPER x", 0, "error: Left parentheses expected after UPPER keyword, instead found 'x'" + in},
      {"upper(x y)", 0, "error: Right parentheses expected after UPPER function argument, instead found 'y'" + in},
      {"LENGTH(a) + ABS(-b)", 0, "(+ (LENGTH a) (ABS (neg b)))"},
      {"SUBSTRING(a FROM 2)", 0, "(SUBSTRING a 2)"},
      {"SUBSTRING(a FROM 2 FOR 3)", 0, "(SUBSTRING a 2 3)"},
      {"SUBSTRING(a, 2)", 0, "error: FROM keyword expected after first SUBSTRING function argument, instead found ','" + in},
      {"SUBSTRING(a FROM 2, 3)", 0, "error: Right parentheses expected after SUBSTRING function arguments, instead found ','" + in},
      {"REPLACE('a' WITH 'b' IN c)", 0, "(REPLACE 'a' 'b' c)"},
      {"REPLACE('a' IN c)", 0, "error: WITH keyword expected after first REPLACE function argument, instead found 'IN'" + in},
      {"REPLACE('a' WITH 'b' FROM c)", 0, "error: IN keyword expected after second REPLACE function argument, instead found 'FROM'" + in},
      {"POS('a' IN b) + OCCURS('a' IN b)", 0, "(+ (POS 'a' b) (OCCURS 'a' b))"},
      {"OCCURS('a', b)", 0, "error: IN keyword expected after first OCCURS function argument, instead found ','" + in},
      {"TRIM(LEADING 'x' FROM a)", 0, "(TRIML 'x' a)"},
      {"TRIM(trailing #32 FROM a)", 0, "(TRIMT ' ' a)"},
      {"TRIM(BOTH '*' FROM a)", 0, "(TRIMB '*' a)"},
      {"TRIM('x' FROM a)", 0, "error: LEADING, TRAILING, or BOTH keyword expected after TRIM keyword, instead found 'x'" + in},
      {"TRIM(BOTH 'x' IN a)", 0, "error: FROM keyword expected after second TRIM function argument, instead found 'IN'" + in},
      {"EXTRACT(YEAR FROM d)", 0, "(YEAR d)"},
      {"EXTRACT(dayofweek FROM d) + EXTRACT(SECOND FROM d)", 0, "(+ (DAYOFWEEK d) (SECOND d))"},
      {"EXTRACT(CENTURY FROM d)", 0, "error: YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, or SECOND keyword expected after EXTRACT keyword, instead found 'CENTURY'" + in},
      {"EXTRACT(DAY IN d)", 0, "error: FROM keyword expected after second EXTRACT function argument, instead found 'IN'" + in},
      {"CAST(x AS DECIMAL(10, 2))", 0, "(CAST:8/0 x 10 2)"},
      {"CAST(x AS DECIMAL(10))", 0, "(CAST:8/0 x 10)"},
      {"CAST(x AS DECIMAL)", 0, "(CAST:8/0 x)"},
      {"CAST(x AS VARCHAR(20))", 0, "(CAST:1/0 x 20)"},
      {"CAST(x AS MONEY)", 0, "(CAST:7/21 x)"},
      {"CAST(x AS BLOB)", 0, "(CAST:3/23 x)"},
      {"CAST(x AS BLOB(1, 2))", 0, "(CAST:3/0 x 1 2)"},
      {"CAST(x AS memo)", 0, "(CAST:3/22 x)"},
      {"CAST(x AS AUTOINC)", 0, "(CAST:6/29 x)"},
      {"CAST(x AS CHAR)", 0, "error: Left parentheses expected after CHAR data type, instead found ')'" + in},
      {"CAST(x AS CHAR(5, 2))", 0, "error: Right parentheses expected after CHAR data type arguments, instead found ','" + in},
      {"CAST(x AS DECIMAL(5 2))", 0, "error: Comma expected after first DECIMAL argument, instead found '2'" + in},
      {"CAST(x AS BLOB(5))", 0, "error: Comma expected after first BLOB argument, instead found ')'" + in},
      {"CAST(x AS FLOAT(5, 2 3))", 0, "error: Right parentheses expected after FLOAT data type arguments, instead found '3'" + in},
      {"CAST(x AS STRING)", 0, "error: SQL data type keyword expected, instead found 'STRING'" + in},
      {"CAST(x TO INTEGER)", 0, "error: AS keyword expected after first CAST function argument, instead found 'TO'" + in},
      {"CAST(x AS INTEGER", 0, "error: Right parentheses expected after CAST function arguments, instead found ''" + in},
      {"ROUND(x TO 2)", 0, "(ROUND x 2)"},
      {"ROUND(x)", 0, "(ROUND x)"},
      {"ROUND(x, 2)", 0, "error: Right parentheses expected after ROUND function arguments, instead found ','" + in},
      {"IF(a = 1 THEN 'x' ELSE 'y')", 0, "(IF (= a 1) 'x' 'y')"},
      {"IF(a = 1, 'x', 'y')", 0, "(IF (= a 1) 'x' 'y')"},
      {"IF(a LIKE 'q%', 1, 2)", 0, "(IF (LIKE a 'q%') 1 2)"},
      {"IF(a 'x' ELSE 'y')", 0, "error: THEN keyword or comma expected after first IF function argument, instead found 'x'" + in},
      {"IF(a THEN 'x' 'y')", 0, "error: ELSE keyword or comma expected after second IF function argument, instead found 'y'" + in},
      {"IFNULL(a THEN 1 ELSE 2)", 0, "(IFNULL a 1 2)"},
      {"IFNULL(a LIKE 'x' THEN 1 ELSE 2)", 0, "error: Extended predicate operators (LIKE, BETWEEN, IN, IS NULL) are not allowed" + in},
      {"IFNULL(a, 1, 2 3)", 0, "error: Right parentheses expected after IFNULL function arguments, instead found '3'" + in},
      {"COALESCE(a, b, 'c')", 0, "(COALESCE a b 'c')"},
      {"COALESCE(a b)", 0, "error: Expected right parentheses after COALESCE expression arguments, instead found 'b'" + in},
      {"TEXTSEARCH('abc' IN Notes)", 0, "(TEXTSEARCH 'abc' Notes)"},
      {"TEXTOCCURS('abc' IN Notes)", 0, "(TEXTOCCURS 'abc' Notes)"},
      {"TEXTSEARCH('abc', Notes)", 0, "error: IN keyword expected after first TEXTSEARCH function argument, instead found ','" + in},
      {"TEXTOCCURS('abc' IN Notes x)", 0, "error: Right parentheses expected after TEXTOCCURS function argument, instead found 'x'" + in},
      {"LASTAUTOINC('Cust') + IDENT_CURRENT('Ord')", 0, "(+ (LASTAUTOINC 'Cust') (IDENT_CURRENT 'Ord'))"},
      {"CURRENT_DATE(", 0, "error: Right parentheses expected after first CURRENT_DATE function parentheses, instead found ''" + in},
  };
  for (const Case& c : cases) {
    // All rows share one EXPECT line, so the trace is what names the failing text and flags.
    SCOPED_TRACE(c.text + " flags " + std::to_string(c.flags));
    // EXPECT rather than ASSERT, so one bad row does not hide those after it.
    EXPECT_EQ(Parse(c.text, c.flags).Printed, c.expected);
  }
}

// Covers what the printed tree leaves out: the operator text kept in a node, and the types and
// sizes known before binding.
TEST(ExpressionGrammar, SetsTextsAndParseTimeTypes) {
  TParsed p = Parse("x <> 1 AND y || z = 'ab' AND w iS   nOt NULL", kAllowPredicates);
  // ASSERT, because the lines below follow fixed paths through the tree. AND groups to the left,
  // so the root holds the first two comparisons on its left and the IS NOT NULL test on its right.
  ASSERT_EQ(p.Printed, "(AND (AND (<> x 1) (= (|| y z) 'ab')) (<> w NULL))");
  const TExpToken* notEqual = p.Tree->Left->Left.get();
  // The two signs are read as separate tokens and joined with a blank, which is also why "x < > 1"
  // parses to the same operator.
  EXPECT_EQ(notEqual->Text, "< >");
  // Comparisons get their type while parsing, the same 4 that TRUE has in the table below.
  EXPECT_EQ(notEqual->DataType, 4);
  const TExpToken* concat = p.Tree->Left->Right->Left.get();
  // Concatenation shares its code with plus, so code that must tell them apart cannot go by Code
  // alone; the text keeps the "||".
  EXPECT_EQ(concat->Code, kOpAdd);
  EXPECT_EQ(concat->Text, "||");
  const TExpToken* isNot = p.Tree->Right.get();
  // The words keep their case as typed, but the run of blanks between them shrinks to one.
  EXPECT_EQ(isNot->Text, "iS nOt NULL");
  // IS NOT NULL is stored as "<>" with a null constant on the right, not as an operator of its
  // own.
  EXPECT_EQ(isNot->Right->Text, "NULL");
  EXPECT_TRUE(isNot->Right->IsNull);
  const TExpToken* text = p.Tree->Left->Right->Right.get();
  // One more than the two characters; likewise 'abc' has size 4 and the empty string size 1.
  EXPECT_EQ(text->Size, 3);

  struct TypeCase {
    std::string text;
    uint8_t dataType;
    int32_t size;
  };
  // Constants know their size at once, while most functions and operators leave it 0. ABS(a) has
  // type 0 as well, since the type of 'a' is not known before binding. The type given here need
  // not be the widest: 2 * 1.5 gets 6, although 1.5 alone is 7. A minus sign keeps the type of 1.5
  // but drops its size.
  const TypeCase types[] = {
      {"'abc'", 1, 4},         {"''", 1, 1},           {"#0", 1, 2},          {"2147483647", 6, 4},
      {"2147483648", 18, 8},   {"1.5", 7, 8},          {"TRUE", 4, 2},        {"UPPER(a)", 1, 0},
      {"LENGTH(a)", 6, 0},     {"POS('a' IN b)", 6, 0}, {"ABS(a)", 0, 0},     {"TEXTSEARCH('a' IN b)", 4, 0},
      {"TEXTOCCURS('a' IN b)", 12, 0}, {"EXTRACT(DAY FROM a)", 6, 0}, {"ROUND(1.5 TO 1)", 7, 8},
      {"-1.5", 7, 0},          {"2 * 1.5", 6, 0},       {"LASTAUTOINC('x')", 6, 0}, {"CURRENT_DATE", 2, 4},
      {"CURRENT_TIME()", 10, 4}, {"current_timestamp", 11, 8},
  };
  for (const TypeCase& c : types) {
    SCOPED_TRACE(c.text);
    TParsed parsed = Parse(c.text, 0);
    // A failed parse leaves the tree null, and the checks below would dereference it.
    ASSERT_TRUE(parsed.Tree);
    EXPECT_EQ(parsed.Tree->DataType, c.dataType);
    EXPECT_EQ(parsed.Tree->Size, c.size);
  }
}

// The parser stores the date in the node as a constant, so the value can be read here without
// binding or evaluating the tree.
TEST(ExpressionGrammar, CurrentDateIsTakenOnceAtParseTime) {
  TParsed a = Parse("CURRENT_DATE", 0);
  TParsed b = Parse("CURRENT_DATE()", 0);
  EXPECT_EQ(a.Tree->Text, "CURRENT_DATE");
  // The value is a 32-bit day count, read directly from the node's buffer.
  int32_t day = platform::GetI32(a.Tree->Value.get());
  EXPECT_GT(day, 730000);  // after the year 2000
  // The form with empty parentheses gives the same constant as the bare keyword.
  EXPECT_EQ(platform::GetI32(b.Tree->Value.get()), day);
}

// Covers the parts of an expression that the statement must know about: the queries of
// sub-selects, which it owns, and the parameter nodes, which stay in the tree.
TEST(ExpressionGrammar, StatementsOwnSubSelectsAndNumberParameters) {
  TFakeStatement statement;
  // 28 is 4 + 8 + 16: predicates, parameters and sub-selects, but neither aggregates nor the star.
  TParsed p = Parse("a = ? AND x NOT IN (SELECT id FROM t WHERE (b = 1)) AND ? > 2", 28, &statement);
  ASSERT_EQ(p.Printed, "(AND (AND (= a ?) (NOTINSELECT x (select))) (> ? 2))");
  ASSERT_EQ(statement.Queries.size(), 1u);
  EXPECT_TRUE(statement.Queries[0]->Live);
  // The inner parentheses belong to the sub-select; only the one after them closes the NOT IN
  // list. The text is the tokens joined by single blanks, hence the blanks around "b = 1".
  EXPECT_EQ(statement.Queries[0]->SelectText, "SELECT id FROM t WHERE ( b = 1 )");
  // Argument 0 is the tested value x, argument 1 the sub-select.
  const TExpToken* sub = p.Tree->Left->Right->ArgumentAt(1);
  EXPECT_EQ(sub->Kind, kSubSelectNode);
  EXPECT_EQ(sub->Text, "SELECT");
  // The node only points to the query held by the statement, so the statement must live longer
  // than the tree.
  EXPECT_EQ(sub->SubQuery, statement.Queries[0].get());
  ASSERT_EQ(statement.Parameters.size(), 2u);
  // Parameters are collected in text order, whichever side of an operator they stand on: the first
  // is right of '=', the second left of '>'. The entries are the tree's own nodes, not copies, so
  // they are valid only while the tree lives.
  EXPECT_EQ(statement.Parameters[0], p.Tree->Left->Left->Right.get());
  EXPECT_EQ(statement.Parameters[1], p.Tree->Right->Left.get());

  // A new statement, so that the query count below starts from zero.
  TFakeStatement other;
  // The sub-select has already been read when the missing parenthesis is found. The message is
  // written out because its context is that of a statement, not of a filter.
  EXPECT_EQ(Parse("x IN (SELECT id FROM t", 28, &other).Printed,
            "error: Expected right parentheses for IN operator, instead found '' in WHERE or JOIN clause");
  EXPECT_EQ(other.Queries.size(), 1u);  // the statement owns it even so
}

// The grammar calls itself for each open parenthesis, so without a limit on depth a long run of
// them could use up the stack.
TEST(ExpressionGrammar, DeepNestingIsRefusedNotOverflowed) {
  std::string deep(5000, '(');
  deep += "1";
  // Searching backwards from position 0 can match only at the start, so this tests the beginning
  // of the message and leaves its tail unchecked.
  EXPECT_EQ(Parse(deep, 0).Printed.rfind("error: Unknown or unexpected symbol '(' found", 0), 0u);
  // Guards the other side of the limit: 100 levels must still parse. Parentheses add no nodes, so
  // only the constant is printed.
  std::string fine = std::string(100, '(') + "1" + std::string(100, ')');
  EXPECT_EQ(Parse(fine, 0).Printed, "1");
}

// The trees are temporaries that last until the helper has returned, so the plain pointers are
// valid during each call.
TEST(ExpressionGrammar, TreeHelpers) {
  // Letter case is ignored but the whole name must match: "SUMS" gives 0, the answer for a name
  // that is no aggregate.
  EXPECT_EQ(AggregateCode("runsum"), kFnRunSum);
  EXPECT_EQ(AggregateCode("SUMS"), 0);
  EXPECT_TRUE(IsUpperOfColumn(Parse("UPPER(a)", 0).Tree.get()));
  // Both halves count: the function must be UPPER and its argument a column, so a constant
  // argument or LOWER gives false.
  EXPECT_FALSE(IsUpperOfColumn(Parse("UPPER('a')", 0).Tree.get()));
  EXPECT_FALSE(IsUpperOfColumn(Parse("LOWER(a)", 0).Tree.get()));
  EXPECT_TRUE(IsTextSearchCall(Parse("TEXTSEARCH('a' IN b)", 0).Tree.get()));
  // TEXTOCCURS has the same syntax, but its result type is 12 rather than 4, and it does not count
  // as a search call.
  EXPECT_FALSE(IsTextSearchCall(Parse("TEXTOCCURS('a' IN b)", 0).Tree.get()));
}

}  // namespace
}  // namespace storage
