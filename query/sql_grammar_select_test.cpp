/*
 * Feeds SQL text to the parser and compares what comes back with an expected string or with fields
 * of the query objects. The table-driven tests pass their cases to CheckParse, which takes the
 * SQL, a printed form of the parsed statement and an error detail. The other tests call ParseText
 * and walk from the returned Statement into its queries, expression trees and parameters, and one
 * of them drives the parser of a finished statement by hand. The last test is about size: deep
 * nesting has to end in an error, while a long flat condition has to parse.
 */
#include <gtest/gtest.h>

#include <string>

#include "query/statement_printer_testing.h"

namespace query {
namespace {

using TCase = TParseCase;

// In the printed form #n is the table's number in the order written, and the list order is the
// order of the tables in the query. So "a RIGHT JOIN b" prints "#2 b; #1 a": b moved to the front
// but kept its number. The mark after = is the join kind, here ^1 for INNER, ^2 for LEFT and ^3
// for RIGHT; a comparison with a constant, such as c.z = 1, has none even inside ON.
TEST(SqlGrammarSelect, ReadsQueriesIntoTheirParts) {
  // These cases give two strings, the SQL and its printed form, and leave out the error detail
  // because the text must parse.
  const TCase cases[] = {
      // The program's own shapes, keywords in mixed case, quoted table names.
      {R"(Select * From "Results_1", "Files_CAT" Where (Results_1.FTag = Files_CAT.Tag) Order By FileName DESC NOCASE)",
       "SELECT cols=[*] all from=[#1 Results_1; #2 Files_CAT] multi where=(= Results_1.FTag Files_CAT.Tag) "
       "order=[FileName desc] nocase"},
      {R"(SELECT FileName, Tag FROM "X_CAT" WHERE (VolumeLabel = "A") ORDER BY FileName)",
       "SELECT cols=[FileName; Tag] from=[#1 X_CAT] where=(= VolumeLabel 'A') order=[FileName]"},
      // Result and correlation names; words that end a correlation name.
      {"select a b from t", "SELECT cols=[a as b] from=[#1 t]"},
      {"SELECT a AS [x y], t.b AS \"c\".d FROM t x WHERE x.a = 1", "SELECT cols=[a as x y; t.b as d] from=[#1 t=x] where=(= x.a 1)"},
      {"SELECT a FROM t WHERE a = 1", "SELECT cols=[a] from=[#1 t] where=(= a 1)"},
      {"SELECT a FROM [WHERE] \"ORDER\"", "SELECT cols=[a] from=[#1 WHERE=ORDER]"},
      {"SELECT * FROM a FULL", "SELECT cols=[*] all from=[#1 a=FULL]"},
      {"SELECT t.* FROM t", "SELECT cols=[t.*] all from=[#1 t]"},
      {"SELECT ALL DISTINCT a, b + 1 FROM t", "SELECT distinct cols=[a; {b + 1}] calc from=[#1 t]"},
      {"SELECT * FROM a, a b", "SELECT cols=[*] all from=[#1 a; #2 a=b] multi"},
      {"SELECT a FROM MEMORY t, dir\\u", "SELECT cols=[a] from=[#1 mem:t; #2 u] multi"},
      // Aggregates.
      {"SELECT COUNT(*), SUM(a + b), MAX(t.c) m, AVG(d) AS av FROM t",
       "SELECT cols=[COUNT:*; SUM:{SUM(a + b)}; MAX:t.c as m; AVG:d as av] calc avg from=[#1 t]"},
      // Joins: a RIGHT JOIN table goes first, conditions are ANDed to WHERE
      // and their comparisons of two columns carry the join kind.
      {"SELECT * FROM a RIGHT JOIN b ON a.x = b.x LEFT OUTER JOIN c ON b.y = c.y AND c.z = 1 WHERE a.q = 2",
       "SELECT cols=[*] all from=[#2 b; #1 a; #3 c] multi "
       "where=(AND (AND (=^3 a.x b.x) (AND (=^2 b.y c.y) (= c.z 1))) (= a.q 2))"},
      {"SELECT * FROM (a INNER JOIN b ON a.x = b.x)", "SELECT cols=[*] all from=[#1 a; #2 b] multi where=(=^1 a.x b.x)"},
      // Clauses and options in their fixed order.
      {"SELECT a, b FROM t GROUP BY 1, t.b HAVING SUM(a) > 1 ORDER BY 2 ASC, a DESCENDING NOCASE TOP 5 WITH LOCKS "
       "LANGUAGE 'ANSI Standard' SORT 'Default Order' ENCRYPTED WITH 'secret' NOJOINOPTIMIZE",
       "SELECT cols=[a; b] from=[#1 t] group=[1; t.b] having=(> (SUM a) 1) order=[2; a desc] nocase top=5 locks "
       "language=0 sort=0 encrypted=secret nojoinoptimize"},
      {"SELECT a FROM t ENCRYPTED WITH ''", "SELECT cols=[a] from=[#1 t] encrypted"},
      {"SELECT * FROM t TOP 5", "SELECT cols=[*] all from=[#1 t] top=5"},
      {"SELECT a INTO MEMORY FROM t", "SELECT cols=[a] into=mem: from=[#1 t]"},
      {"SELECT a INTO MEMORY r FROM t", "SELECT cols=[a] into=mem:r from=[#1 t]"},
      {"SELECT a INTO dir\\r FROM t", "SELECT cols=[a] into=dir/r from=[#1 t]"},
      {"(SELECT a FROM t)", "SELECT parenthesized cols=[a] from=[#1 t]"},
      // UNION: ORDER BY and TOP after the last member order the whole union.
      {"SELECT a FROM t UNION SELECT b FROM u ORDER BY 1 TOP 2",
       "SELECT cols=[a] from=[#1 t] order=[1] top=2 union={SELECT cols=[b] from=[#1 u]}"},
      {"SELECT a FROM t UNION ALL (SELECT b FROM u) UNION SELECT c FROM v",
       "SELECT cols=[a] from=[#1 t] union-all={SELECT parenthesized cols=[b] from=[#1 u] "
       "union={SELECT cols=[c] from=[#1 v]}}"},
      // Statements one after another.
      {"SELECT a FROM t; SELECT b FROM u;", "SELECT cols=[a] from=[#1 t]; SELECT cols=[b] from=[#1 u]"},
  };
  for (const TCase& c : cases) CheckParse(c);
}

// The word quoted in a message is the token where reading stopped, which may lie after the word
// that caused it. In "JOIN u WHERE" the parser takes WHERE as the correlation name of u, so ON is
// missed at the end of the text and the found part is ''. In "SELECT TOP 5 *" TOP is read as a
// column and 5 stands where FROM should. A bracketed [SELECT] is a name, not the keyword, though
// the message prints it without brackets.
TEST(SqlGrammarSelect, RefusesWithTheDetailOfTheFault) {
  // The printed form stays empty here and the third string is the full error detail, so rewording
  // a message in the parser means changing it here too.
  const TCase cases[] = {
      {"", "", "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, or DROP keyword expected, instead found ''"},
      {"FROB", "", "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, or DROP keyword expected, instead found 'FROB'"},
      {"[SELECT] a FROM t", "", "SELECT, INSERT, UPDATE, DELETE, CREATE, ALTER, or DROP keyword expected, instead found 'SELECT'"},
      {"(INSERT", "", "SELECT keyword expected, instead found 'INSERT'"},
      {"(SELECT a FROM t", "", "Right parentheses expected after SELECT statement, instead found ''"},
      {"SELECT * FROM t RANGE 1", "", "End of SELECT statement expected, instead found 'RANGE'"},
      {"SELECT TOP 5 * FROM t", "", "FROM keyword expected, instead found '5'"},
      {"SELECT a AS 1 FROM t", "", "Symbol or string expected after AS keyword, instead found '1'"},
      {"SELECT a x., FROM t", "", "Symbol or string expected after table correlation name, instead found ','"},
      {"SELECT a FROM", "", "Table name expected after FROM keyword, instead found ''"},
      {"SELECT a FROM t\\", "", "Table name expected after FROM keyword, instead found ''"},
      {"SELECT a FROM t AS ,", "", "Symbol or string expected after AS keyword, instead found ','"},
      {"SELECT * FROM a, A", "", "Duplicate table correlation name 'A' found in source tables"},
      {"SELECT * FROM a x JOIN b X ON x.k = X.k", "", "Duplicate table correlation name 'X' found in source tables"},
      {"SELECT a FROM t INNER x", "", "JOIN keyword expected after INNER keyword, instead found 'x'"},
      {"SELECT a FROM t LEFT OUTER b", "", "JOIN keyword expected after LEFT or OUTER keyword, instead found 'b'"},
      {"SELECT a FROM t RIGHT b", "", "JOIN keyword expected after RIGHT or OUTER keyword, instead found 'b'"},
      {"SELECT a FROM t JOIN (u)", "", "Table name expected after JOIN keyword, instead found '('"},
      {"SELECT a FROM t JOIN u WHERE", "", "ON keyword expected in JOIN clause, instead found ''"},
      {"SELECT * FROM ((a JOIN b ON a.x = b.x) JOIN c ON b.y = c.y)", "", "Mismatched join parentheses"},
      {"SELECT * FROM a JOIN b ON a.x = b.x FULL", "",
       "Full outer joins are currently not supported in ISAM SQL SELECT statements"},
      {"SELECT * FROM a JOIN b ON a.x IN (SELECT y FROM c)", "", "Sub-select queries are not allowed in WHERE or JOIN clause"},
      {"SELECT a FROM t WHERE", "", "Unknown or unexpected symbol '' found in WHERE or JOIN clause"},
      {"SELECT a FROM t WHERE a = ?x", "", "End of SELECT statement expected, instead found 'x'"},
      {"SELECT SUM(a) + 1 FROM t", "", "Aggregate functions cannot be used within expressions"},
      {"SELECT UPPER(MIN(a)) FROM t", "", "Aggregate functions cannot be used within expressions"},
      {"SELECT SUM(MAX(a)) FROM t", "", "Aggregate functions cannot be nested"},
      {"SELECT a FROM t WHERE SUM(a) > 1", "", "Aggregate functions are not allowed in WHERE or JOIN clause"},
      {"SELECT a FROM t GROUP a", "", "BY keyword expected after GROUP keyword, instead found 'a'"},
      {"SELECT a FROM t ORDER a", "", "BY keyword expected after ORDER keyword, instead found 'a'"},
      {"SELECT a FROM t GROUP BY (a)", "", "Column name or column number expected in GROUP BY clause, instead found '('"},
      {"SELECT a FROM t ORDER BY -1", "", "Column name or column number expected in ORDER BY clause, instead found '-'"},
      {"SELECT a FROM t ORDER BY 70000", "", "Column name or column number expected in ORDER BY clause, instead found '70000'"},
      {"SELECT a FROM t HAVING a LIKE 'x'", "",
       "Extended predicate operators (LIKE, BETWEEN, IN, IS NULL) are not allowed in HAVING clause"},
      {"SELECT a FROM t ORDER BY 1 UNION SELECT b FROM u", "", "You cannot use an ORDER BY clause within a UNIONed query"},
      {"SELECT a FROM t UNION DELETE FROM u", "", "SELECT keyword expected, instead found 'DELETE'"},
      {"SELECT a FROM t TOP x", "", "Integer value expected after TOP keyword, instead found 'x'"},
      {"SELECT a FROM t TOP 99999999999", "", "'99999999999' is not a valid integer value"},
      {"SELECT a FROM t WITH x", "", "LOCKS keyword expected after WITH keyword, instead found 'x'"},
      {"SELECT a FROM t WITH LOCKS TOP 1", "", "End of SELECT statement expected, instead found 'TOP'"},
      {"SELECT a FROM t LANGUAGE 'Klingon'", "", "Invalid language constant 'Klingon' specified after LANGUAGE keyword"},
      {"SELECT a FROM t LANGUAGE 'ANSI Standard' SORT 'Bogus'", "", "Invalid sort constant 'Bogus' specified after SORT keyword"},
      {"SELECT a FROM t ENCRYPTED x", "", "WITH keyword expected after ENCRYPTED keyword, instead found 'x'"},
      {"SELECT a FROM t WHERE a IN (SELECT b INTO r FROM u)", "", "The INTO clause can only be used with the master query"},
      {"SELECT a INTO 1 FROM t", "", "Result table name expected in INTO clause, instead found '1'"},
      {"SELECT a FROM t x y", "", "End of SELECT statement expected, instead found 'y'"},
  };
  for (const TCase& c : cases) CheckParse(c);
}

TEST(SqlGrammarSelect, SelectColumnsKeepTheirTextAndNames) {
  // The line break inside the second column checks that SourceText is tidied: "b\r\n + 1" has to
  // come back as "b + 1".
  TParsedText parsed = ParseText("SELECT t.a, b\r\n + 1 AS c, COUNT(x), COUNT(*) FROM t");
  ASSERT_EQ(parsed.Error, "");
  const TDataQuery& query = *parsed.Statement->MasterQuery;
  // ASSERT stops the test here, since the indexes 0 to 3 used below would otherwise run past a
  // shorter list.
  ASSERT_EQ(query.ResultFields.size(), 4u);
  const TResultField& column = *query.ResultFields[0];
  EXPECT_EQ(column.SourceText, "t.a");
  EXPECT_EQ(column.TableName, "t");
  EXPECT_EQ(column.ResultName, "a");
  // The name a was derived from the column t.a, not written by the user; c below was written with
  // AS, so NoAlias is false there.
  EXPECT_TRUE(column.NoAlias);
  const TResultField& expression = *query.ResultFields[1];
  EXPECT_EQ(expression.SourceText, "b + 1");
  EXPECT_TRUE(expression.IsExpression);
  EXPECT_EQ(expression.ResultName, "c");
  EXPECT_FALSE(expression.NoAlias);
  // Preparation names an aggregate of a column.
  EXPECT_EQ(query.ResultFields[2]->ColumnName, "x");
  // Parsing alone leaves the result name of COUNT(x) empty although its column name is known.
  EXPECT_EQ(query.ResultFields[2]->ResultName, "");
  EXPECT_EQ(query.ResultFields[3]->AggregateKind, kAggregateCount);
  EXPECT_EQ(query.ResultFields[3]->ColumnName, "*");
  // The star of COUNT(*) must not be mistaken for the star of SELECT *.
  EXPECT_FALSE(query.SelectsAllColumns);
  // A plain column and COUNT(*) have an expression tree as well, so code that walks the fields
  // need not treat them apart.
  for (const auto& field : query.ResultFields) EXPECT_NE(field->Expression, nullptr);
}

// Queries are listed in the order in which the parser meets them: the sub-select in WHERE comes
// before the UNION member because it is read first.
TEST(SqlGrammarSelect, SubSelectsAndUnionMembersAreQueriesOfTheStatement) {
  TParsedText parsed = ParseText(
      "SELECT a FROM t WHERE a IN (SELECT b FROM u WHERE c = ? ORDER BY 1) AND d = ? "
      "UNION SELECT e FROM v");
  ASSERT_EQ(parsed.Error, "");
  TQueryStatement& statement = *parsed.Statement;
  ASSERT_EQ(statement.Queries.size(), 3u);
  TDataQuery& master = *statement.Queries[0];
  TDataQuery& sub = *statement.Queries[1];
  TDataQuery& member = *statement.Queries[2];
  EXPECT_EQ(PrintQuery(sub), "SELECT subselect cols=[b] from=[#1 u] where=(= c ?) order=[1]");
  EXPECT_TRUE(sub.RequestLive);
  // The root of the WHERE tree is the AND, its left side is the IN node, and the second argument
  // of IN holds the sub-select. The address is compared, so the node must point at the very query
  // listed in the statement.
  EXPECT_EQ(master.WhereCondition->Left->Arguments[1]->SubQuery, &sub);
  EXPECT_EQ(master.NextUnionQuery, &member);
  EXPECT_EQ(member.PreviousUnionQuery, &master);
  EXPECT_TRUE(member.IsUnionMember);
  EXPECT_TRUE(member.RequestLive);
  EXPECT_TRUE(master.RequestLive);
  // Parameter markers in the order written.
  ASSERT_EQ(statement.Parameters.size(), 2u);
  // Parameters refer to nodes inside the condition trees and are not copies. The marker in "c = ?"
  // comes first since the sub-select is written before "d = ?".
  EXPECT_EQ(statement.Parameters[0], sub.WhereCondition->Right.get());
  EXPECT_EQ(statement.Parameters[1], master.WhereCondition->Right->Right.get());
}

TEST(SqlGrammarSelect, DetailsAreCutToAShortString) {
  std::string longName(400, 'x');
  TParsedText parsed = ParseText("SELECT a FROM t TOP " + longName);
  // The text before the name takes 57 characters, so with all 400 x's and the closing quote the
  // message would have 458. It is cut to 255, which leaves 198 x's and no closing quote.
  EXPECT_EQ(parsed.Error.size(), 255u);
  // rfind with position 0 can match at the start alone, so a result of 0 means that the message
  // begins with this text.
  EXPECT_EQ(parsed.Error.rfind("Integer value expected after TOP keyword, instead found 'xxx", 0), 0u);
}

// Once Executed is set, ParseSqlStatement has to leave the query as it is. The new text is a
// DELETE, so reading it would show up in the printed form.
TEST(SqlGrammarSelect, AnExecutedQueryIsNotReadAgain) {
  TParsedText parsed = ParseText("SELECT a FROM t");
  TQueryStatement& statement = *parsed.Statement;
  statement.MasterQuery->Executed = true;
  statement.Parser->SetText("DELETE FROM u");
  // The grammar methods look at the current token, so the first one has to be loaded after
  // SetText.
  statement.Parser->NextToken();
  ParseSqlStatement(statement.MasterQuery, false, false, nullptr);
  EXPECT_EQ(PrintQuery(*statement.MasterQuery), "SELECT cols=[a] from=[#1 t]");
}

TEST(SqlGrammarSelect, DeepNestingIsRefusedNotOverflowed) {
  std::string text = "SELECT a FROM t";
  // The opened parentheses are never closed, so this text would fail at any depth. The check on
  // the start of the message is what tells the refusal of the nesting from the complaint about a
  // missing parenthesis.
  for (int i = 0; i < 500; ++i) text += " WHERE a IN (SELECT a FROM t";
  TParsedText nested = ParseText(text);
  EXPECT_EQ(nested.Error.rfind("Unknown or unexpected symbol", 0), 0u) << nested.Error;

  std::string unions = "SELECT a FROM t";
  for (int i = 0; i < 500; ++i) unions += " UNION SELECT a FROM t";
  // A short chain of this shape parses, as the first test shows, so an error here comes from the
  // 500 members. Which message it gives is left open.
  EXPECT_NE(ParseText(unions).Error, "");

  std::string ands = "SELECT a FROM t JOIN u ON t.a = u.a";
  // This makes one condition of 20001 comparisons without parentheses. It must be accepted, so a
  // limit on depth may not count the terms of a flat AND chain.
  for (int i = 0; i < 20000; ++i) ands += " AND t.a = u.a";
  EXPECT_EQ(ParseText(ands, nullptr, false).Error, "");
}

}  // namespace
}  // namespace query
