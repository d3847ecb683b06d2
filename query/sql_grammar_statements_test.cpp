/*
 * Checks that the SQL grammar turns statement text into the expected tree, or refuses it with the
 * expected message. Two table-driven tests give a statement with the one-line summary of its tree,
 * and a third gives a statement with an empty summary and the error wanted. All three pass their
 * rows to CheckParse one at a time. The last two tests call ParseText themselves and look inside
 * the tree, for details such as source text and node kinds that the summaries do not show.
 */
#include <gtest/gtest.h>

#include <string>

#include "query/statement_printer_testing.h"

namespace query {
namespace {

using TCase = TParseCase;

// Covers INSERT, UPDATE and DELETE. In the summaries sources are numbered from #1, with the target
// first, and "multi" appears once there is a second source. An INSERT without a column list shows
// set=[*]. A column written in quotes, as "a" or 'col', is shown with a trailing quote mark, while
// the same name unquoted is not.
TEST(SqlGrammarStatements, ReadsDataChangingStatements) {
  // The first FROM entry of an UPDATE names the target again, so it adds no source: UPDATE MEMORY
  // t ... FROM MEMORY t stays at one source and is not multi. The match ignores case, folder and
  // extension, which is why t x pairs with "/d/T.DAT" AS X. A JOIN condition is moved into the
  // where tree, marked ^1, and joined by AND to the WHERE condition. NOAUTOINC is an option after
  // INSERT and UPDATE, but directly after a DELETE table it is read as that table's correlation
  // name.
  const TCase cases[] = {
      // The program's own UPDATE and DELETE: a double-quoted value is a
      // string, a double-quoted table a name.
      {R"(UPDATE "Files_CAT" SET Comment = "new text" WHERE (Tag = 5))",
       "UPDATE from=[#1 Files_CAT] set=[Comment] values=['new text'] where=(= Tag 5)"},
      {R"(Delete From "Results_3" Where FTag > 10)", "DELETE from=[#1 Results_3] where=(> FTag 10)"},
      {"INSERT INTO t VALUES (1, 'a')", "INSERT from=[#1 t] set=[*] values=[1; 'a']"},
      {"INSERT INTO t (a, b) SELECT x, y FROM u", "INSERT from=[#1 t] set=[a; b] source={SELECT subselect cols=[x; y] from=[#1 u]}"},
      {"INSERT INTO t (SELECT x FROM u)", "INSERT from=[#1 t] set=[*] source={SELECT subselect cols=[x] from=[#1 u]}"},
      {"INSERT INTO MEMORY d\\t x (\"a\", b) VALUES (?, 2) NOAUTOINC COMMIT INTERVAL 100 FLUSH",
       "INSERT from=[#1 mem:t=x] set=[a\"; b] values=[?; 2] noautoinc interval=100 flush"},
      // NOAUTOINC and COMMIT after INSERT ... SELECT belong to the INSERT.
      {"INSERT INTO t SELECT x FROM u NOAUTOINC COMMIT FLUSH",
       "INSERT from=[#1 t] set=[*] source={SELECT subselect cols=[x] from=[#1 u]} noautoinc flush"},
      {"UPDATE t SET a = 1 FROM t, u WHERE t.k = u.k", "UPDATE from=[#1 t; #2 u] multi set=[a] values=[1] where=(= t.k u.k)"},
      {"UPDATE t x SET a = 1 FROM \"/d/T.DAT\" AS X JOIN u ON X.k = u.k",
       "UPDATE from=[#1 t=x; #2 u] multi set=[a] values=[1] where=(=^1 X.k u.k)"},
      {"UPDATE MEMORY t SET a = 1 FROM MEMORY t NOAUTOINC COMMIT INTERVAL 5 NOJOINOPTIMIZE",
       "UPDATE from=[#1 mem:t] set=[a] values=[1] nojoinoptimize noautoinc interval=5"},
      {"UPDATE t AS u SET 'col' = 1, b = b + ?", "UPDATE from=[#1 t=u] set=[col\"; b] values=[1; (+ b ?)]"},
      {"DELETE FROM t NOAUTOINC", "DELETE from=[#1 t=NOAUTOINC]"},
      {"DELETE FROM t JOIN u ON t.a = u.a WHERE u.b = 1 COMMIT FLUSH NOJOINOPTIMIZE",
       "DELETE from=[#1 t; #2 u] multi where=(AND (=^1 t.a u.a) (= u.b 1)) nojoinoptimize flush"},
  };
  // A fatal assertion in a helper function leaves only that function, so one bad row does not keep
  // the later rows from being checked.
  for (const TCase& c : cases) CheckParse(c);
}

// Covers CREATE, ALTER, DROP and the transaction statements. A column is summarised as
// name:type(size), with the scale second and a subtype after a slash. DECIMAL(10,2) therefore
// gives c:8(0,2): the 2 is kept as scale, and the 10 does not become the size. Table options
// follow the last column or index without a comma, and their order in the text is free: MINOR
// written before MAJOR is still printed after it.
TEST(SqlGrammarStatements, ReadsTableDefiningAndTransactionStatements) {
  // Stop words are concatenated before they are split at spaces: 'the  a ' || 'an' becomes "the  a
  // an" and yields the, a and an. Without the space after a, the last two would merge into "aan",
  // and the double space adds no empty word. In ALTER TABLE an exclamation mark shows an attribute
  // that was written out, so CHARCASE NOCHANGE prints case=0! although 0 would otherwise go
  // unmentioned. REDEFINE a b CHAR(10) renames, whereas in REDEFINE a CHAR(10) the second word is
  // taken as the type. A final semicolon adds no empty statement.
  const TCase cases[] = {
      {"CREATE TABLE t (Code CHAR(6), [Description] CHAR(30), \"Notes\" MEMO, c DECIMAL(10,2))",
       "CREATE TABLE target=t fields=[Code:1(6); Description:1(30); Notes:3/22; c:8(0,2)]"},
      {"CREATE TABLE t (a INTEGER, PRIMARY KEY (a) DESCRIPTION 'x' USER MINOR VERSION 2 USER MAJOR VERSION 3)",
       "CREATE TABLE target=t fields=[a:6] indexes=[(a)] description='x' major=3 minor=2"},
      {"CREATE TABLE IF NOT EXISTS MEMORY t (a AUTOINC NOT NULL, b CHAR(10) DESCRIPTION 'bee' NOT NULL DEFAULT 'x' "
       "MIN 'a' MAXIMUM 'z' CHARCASE UPPER, d BYTES(4), CONSTRAINT pk UNIQUE DESC NOCASE PRIMARY KEY (a, \"b\") "
       "COMPRESS TRAILBYTE TEXT INDEX (b) STOP WORDS 'the  a ' || 'an' SPACE CHARS ' -' INCLUDE CHARS 'ab' "
       "BLOB BLOCK SIZE 1024 LANGUAGE 'ANSI Standard' ENCRYPTED WITH 'pw' LAST AUTOINC +1000)",
       "CREATE TABLE target=mem:t language=0 encrypted=pw ifnotexists fields=[a:6/29 required; b:1(10) desc='bee' "
       "required default='x' min='a' max='z' case=2; d:9(4)] indexes=[(a,b) unique desc nocase compress=2] "
       "textindex=(b) stopwords=[the,a,an] spacechars=2 includechars=2 blocksize=1024 lastautoinc=1000"},
      {"CREATE TABLE t (a INTEGER LAST AUTOINC 1000)", "CREATE TABLE target=t fields=[a:6] lastautoinc=1000"},
      {"CREATE TABLE t (a INTEGER LAST AUTOINC -7)", "CREATE TABLE target=t fields=[a:6] lastautoinc=-7"},
      {"ALTER TABLE t REDEFINE a b CHAR(10)", "ALTER TABLE target=t fields=[redefine a->b:1(10)]"},
      {"ALTER TABLE t REDEFINE a CHAR(10)", "ALTER TABLE target=t fields=[redefine a:1(10)]"},
      // Only the attributes written are given.
      {"ALTER TABLE t REDEFINE COLUMN a DESCRIPTION 'new' NOT NULL, ADD b SMALLINT AT 3 CHARCASE NOCHANGE, "
       "DROP COLUMN c, DROP d NOBACKUP",
       "ALTER TABLE target=t fields=[redefine a desc='new'! required!; add b:5 at=3 case=0!; drop c; drop d] nobackup"},
      {"ALTER TABLE t ADD UNIQUE PRIMARY KEY (a) COMPRESS FULL, REDEFINE NOCASE PRIMARY KEY (b), "
       "DROP CONSTRAINT x PRIMARY KEY",
       "ALTER TABLE target=t indexes=[(a) unique compress=3 add; (b) nocase redefine; () drop]"},
      {"ALTER TABLE t DESCRIPTION 'd' USER MAJOR VERSION 4", "ALTER TABLE target=t description='d' major=4"},
      {"ALTER TABLE t", "ALTER TABLE target=t"},
      {"CREATE UNIQUE NOCASE INDEX i ON t (a, b) COMPRESS FULL",
       "CREATE INDEX target=t indexes=[i(a,b) unique nocase compress=3]"},
      {"CREATE INDEX IF NOT EXISTS i ON MEMORY d\\t (\"a b\")", "CREATE INDEX target=mem:d/t ifnotexists indexes=[i(a b)]"},
      {"DROP INDEX t.i", "DROP INDEX target=t index=i"},
      {"DROP INDEX i", "DROP INDEX index=i"},
      {"DROP INDEX IF EXISTS d\\t.i", "DROP INDEX target=d/t index=i ifexists"},
      {"DROP INDEX IF EXISTS \"/data/x\"\\t.i", "DROP INDEX target=/data/x/t index=i ifexists"},
      {"DROP TABLE IF EXISTS MEMORY d\\t", "DROP TABLE target=mem:d/t ifexists"},
      {"START TRANSACTION", "START TRANSACTION"},
      {"ROLLBACK WORK", "ROLLBACK"},
      {"COMMIT WORK FLUSH", "COMMIT flush"},
      {"COMMIT; ROLLBACK; START TRANSACTION;", "COMMIT; ROLLBACK; START TRANSACTION"},
  };
  for (const TCase& c : cases) CheckParse(c);
}

// Each row has an empty summary and the message wanted. The message quotes the token at which
// reading stopped, which may lie after the real mistake: in UPDATE t a = 1 the a is accepted as a
// correlation name, so the complaint is about '='. When the text runs out, the quoted token is
// empty.
TEST(SqlGrammarStatements, RefusesWithTheDetailOfTheFault) {
  // Many rows are near twins of accepted statements and mark the limits of the grammar. A bare
  // Description is refused as a column name, while [Description] is accepted. LAST AUTOINC takes
  // +1000 and -7 but not 1.5. BLOCK SIZE 65600 gets the same message as a word, so a number out of
  // range counts as no integer. For UPDATE ... FROM, the correlation name and the MEMORY keyword
  // must agree with the target as well as the table name. In ALTER TABLE every item after a comma
  // needs its own ADD, REDEFINE or DROP.
  const TCase cases[] = {
      {"INSERT t VALUES (1)", "", "INTO keyword expected, instead found 't'"},
      {"INSERT INTO (1)", "", "Table name expected after INTO clause, instead found '('"},
      {"INSERT INTO MEMORY (1)", "", "Table name expected after INTO keyword, instead found '('"},
      {"INSERT INTO t AS x VALUES (1)", "", "VALUES or SELECT  keyword expected, instead found 'x'"},
      {"INSERT INTO t (a VALUES (1)", "", "Right parentheses expected after list of table columns, instead found 'VALUES'"},
      {"INSERT INTO t VALUES 1", "", "Left parentheses expected after VALUES keyword, instead found '1'"},
      {"INSERT INTO t VALUES (1", "", "Right parentheses expected after list of values, instead found ''"},
      {"INSERT INTO t (SELECT x FROM u", "", "Right parentheses expected after SELECT statement, instead found ''"},
      {"INSERT INTO t SELECT x FROM u COMMIT", "", "INTERVAL and/or FLUSH keywords expected after COMMIT keyword, instead found ''"},
      {"INSERT INTO t VALUES (1) COMMIT INTERVAL x", "", "Integer value expected after INTERVAL keyword, instead found 'x'"},
      {"INSERT INTO t VALUES (SUM(a))", "", "Aggregate functions are not allowed in value expression"},
      {"INSERT INTO t (a + ?) VALUES (1)", "", "Parameters are not allowed in table column"},
      {"UPDATE (", "", "Table name expected, instead found '('"},
      {"UPDATE t a = 1", "", "SET keyword expected, instead found '='"},
      {"UPDATE t SET a 1", "", "Assignment (=) operator expected after column name, instead found '1'"},
      {"UPDATE t SET a = 1 FROM u", "",
       "The first source table specified in FROM clause must match the table being updated in the UPDATE statement"},
      {"UPDATE t x SET a = 1 FROM t y", "",
       "The first source table specified in FROM clause must match the table being updated in the UPDATE statement"},
      {"UPDATE t SET a = 1 FROM MEMORY t", "",
       "The first source table specified in FROM clause must match the table being updated in the UPDATE statement"},
      {"UPDATE t SET a = 1 FROM t, t", "", "Duplicate table correlation name 't' found in source tables"},
      {"DELETE t", "", "FROM keyword expected, instead found 't'"},
      {"DELETE FROM t WHERE a IN (SELECT b FROM u) NOAUTOINC", "", "End of DELETE statement expected, instead found 'NOAUTOINC'"},
      {"CREATE VIEW v", "", "TABLE, INDEX, UNIQUE, ASC, ASCENDING, DESC, DESCENDING, or NOCASE keyword expected, instead found 'VIEW'"},
      {"CREATE TABLE t (Code CHAR(6), Description CHAR(30))", "",
       "Right parentheses expected after CREATE TABLE statement, instead found '('"},
      {"CREATE TABLE IF EXISTS t (a INTEGER)", "", "NOT keyword expected after IF keyword, instead found 'EXISTS'"},
      {"CREATE TABLE IF NOT t (a INTEGER)", "", "EXISTS keyword expected after NOT keyword, instead found 't'"},
      {"CREATE TABLE (a INTEGER)", "", "Table name expected after CREATE TABLE keywords, instead found '('"},
      {"CREATE TABLE t a INTEGER)", "", "Left parentheses expected before list of table columns, instead found 'a'"},
      {"CREATE TABLE t (a)", "", "SQL data type keyword expected, instead found ')' in table column"},
      {"CREATE TABLE t (a CHAR(300))", "", "Length argument must be an integer greater than 0 and less than or equal to 250 in table column"},
      {"CREATE TABLE t (a INTEGER", "", "Right parentheses expected after CREATE TABLE statement, instead found ''"},
      {"CREATE TABLE t (a INTEGER NOT x)", "", "NULL keyword expected after NOT keyword, instead found 'x'"},
      {"CREATE TABLE t (a CHAR(2) CHARCASE BIG)", "", "UPPER, LOWER, or NOCHANGE keyword expected after CHARCASE keyword, instead found 'BIG'"},
      {"CREATE TABLE t (a INTEGER, UNIQUE KEY (a))", "", "PRIMARY keyword expected, instead found 'KEY'"},
      {"CREATE TABLE t (a INTEGER, PRIMARY (a))", "", "KEY keyword expected after PRIMARY keyword, instead found '('"},
      {"CREATE TABLE t (a INTEGER, PRIMARY KEY (t.a))", "", "Invalid use of table correlation name 't' specified in indexed columns"},
      {"CREATE TABLE t (a INTEGER, PRIMARY KEY (a) COMPRESS MORE)", "",
       "FULL, DUPBYTE, TRAILBYTE, or NONE keyword expected after COMPRESS keyword, instead found 'MORE'"},
      {"CREATE TABLE t (a INTEGER TEXT (a))", "", "INDEX keyword expected after TEXT keyword, instead found '('"},
      {"CREATE TABLE t (a INTEGER TEXT INDEX a)", "", "Left parentheses expected after TEXTINDEX keyword, instead found 'a'"},
      {"CREATE TABLE t (a INTEGER TEXT INDEX (a b)", "", "Right parentheses expected after TEXT INDEX clause, instead found 'b'"},
      {"CREATE TABLE t (a INTEGER TEXT INDEX (a) STOP a)", "", "WORDS keyword expected after STOP keyword, instead found 'a'"},
      {"CREATE TABLE t (a INTEGER TEXT INDEX (a) SPACE ' ')", "", "CHARS keyword expected after SPACE keyword, instead found ' '"},
      {"CREATE TABLE t (a INTEGER TEXT INDEX (a) INCLUDE ' ')", "", "CHARS keyword expected after INCLUDE keyword, instead found ' '"},
      {"CREATE TABLE t (a INTEGER TEXT INDEX (a) STOP WORDS x)", "", "Internal error: Column 'x' specified illegally"},
      {"CREATE TABLE t (a INTEGER BLOB SIZE 1)", "", "BLOCK keyword expected after BLOB keyword, instead found 'SIZE'"},
      {"CREATE TABLE t (a INTEGER BLOB BLOCK 1)", "", "SIZE keyword expected after BLOCK keyword, instead found '1'"},
      {"CREATE TABLE t (a INTEGER BLOB BLOCK SIZE x)", "", "Integer value expected after SIZE keyword, instead found 'x'"},
      {"CREATE TABLE t (a INTEGER BLOB BLOCK SIZE 65600)", "", "Integer value expected after SIZE keyword, instead found '65600'"},
      {"CREATE TABLE t (a INTEGER USER VERSION 1)", "", "MAJOR or MINOR keyword expected after USER keyword, instead found 'VERSION'"},
      {"CREATE TABLE t (a INTEGER USER MAJOR 1)", "", "VERSION keyword expected after MAJOR keyword, instead found '1'"},
      {"CREATE TABLE t (a INTEGER USER MINOR 1)", "", "VERSION keyword expected after MINOR keyword, instead found '1'"},
      {"CREATE TABLE t (a INTEGER USER MINOR VERSION x)", "", "Integer value expected after VERSION keyword, instead found 'x'"},
      {"CREATE TABLE t (a INTEGER LAST 1)", "", "AUTOINC keyword expected after LAST keyword, instead found '1'"},
      {"CREATE TABLE t (a INTEGER LAST AUTOINC 'x')", "", "Integer constant expected after AUTOINC keyword, instead found ''x''"},
      {"CREATE TABLE t (a INTEGER LAST AUTOINC 1.5)", "", "Integer constant expected after AUTOINC keyword, instead found '1.5'"},
      {"ALTER VIEW", "", "TABLE keyword expected, instead found 'VIEW'"},
      {"ALTER TABLE ,", "", "Table name expected after ALTER TABLE keywords, instead found ','"},
      {"ALTER TABLE t ADD a INTEGER, b INTEGER", "", "End of ALTER TABLE statement expected, instead found 'b'"},
      {"ALTER TABLE t ADD a", "", "SQL data type keyword expected, instead found '' in table column"},
      {"ALTER TABLE t ADD a INTEGER AT x", "", "Integer value expected after AT keyword, instead found 'x'"},
      {"ALTER TABLE t DROP PRIMARY x", "", "KEY keyword expected after PRIMARY keyword, instead found 'x'"},
      {"ALTER TABLE t DROP CONSTRAINT c KEY", "", "PRIMARY keyword expected, instead found 'KEY'"},
      {"CREATE UNIQUE i ON t (a)", "", "INDEX keyword expected, instead found 'i'"},
      {"CREATE INDEX (a)", "", "Index name expected after INDEX keyword, instead found '('"},
      {"CREATE INDEX i t (a)", "", "ON keyword expected after index name, instead found 't'"},
      {"CREATE INDEX i ON (a)", "", "Table name expected after ON keyword, instead found '('"},
      {"CREATE INDEX i ON t a", "", "Left parentheses expected, instead found 'a'"},
      {"CREATE INDEX i ON t (a", "", "Right parentheses expected, instead found ''"},
      {"CREATE INDEX i ON t (t.a)", "", "Invalid use of table correlation name 't' specified in indexed columns"},
      {"CREATE INDEX i ON t (a, t.b)", "", "Invalid use of table correlation name 't' specified in indexed columns"},
      {"DROP VIEW v", "", "TABLE or INDEX keyword expected, instead found 'VIEW'"},
      {"DROP TABLE", "", "Table name expected after DROP TABLE keywords, instead found ''"},
      {"DROP TABLE IF t", "", "EXISTS keyword expected after IF keyword, instead found 't'"},
      {"DROP TABLE t x", "", "End of DROP TABLE statement expected, instead found 'x'"},
      {"DROP INDEX (a)", "", "Table name expected after DROP INDEX keywords, instead found '('"},
      {"DROP INDEX d\\(a)", "", "Table name expected after DROP INDEX keywords, instead found '('"},
      {"START WORK", "", "TRANSACTION keyword expected, instead found 'WORK'"},
      {"COMMIT FLUSH WORK", "", "End of COMMIT statement expected, instead found 'WORK'"},
      {"ROLLBACK NOW", "", "End of ROLLBACK statement expected, instead found 'NOW'"},
  };
  for (const TCase& c : cases) CheckParse(c);
}

// Looks at the column nodes of one ALTER TABLE that renames a column and adds another, checking
// which part of the text each node keeps.
TEST(SqlGrammarStatements, ColumnDefinitionsKeepNamesTypesAndText) {
  // The first item is valid, so the error must come from the second one, after the parser has
  // already read a complete column definition.
  TParsedText parsed = ParseText("ALTER TABLE t REDEFINE \"old name\" [new] VARCHAR(20) DEFAULT 'x', ADD c BCD_X");
  EXPECT_EQ(parsed.Error, "SQL data type keyword expected, instead found 'BCD_X' in table column");
  // The same statement with a known type. The query and column references below reach into this
  // result, so parsed should not be assigned again after this.
  parsed = ParseText("ALTER TABLE t REDEFINE \"old name\" [new] VARCHAR(20) DEFAULT 'x', ADD c NUMERIC(8, 3) AT 2");
  // Fatal on purpose: the next line dereferences Statement and MasterQuery, which are only worth
  // reading after a parse without error.
  ASSERT_EQ(parsed.Error, "");
  const TDataQuery& query = *parsed.Statement->MasterQuery;
  // Also fatal, because elements 0 and 1 are indexed below.
  ASSERT_EQ(query.CreateFields.size(), 2u);
  const TCreateField& renamed = *query.CreateFields[0];
  EXPECT_EQ(renamed.ColumnName, "old name");
  EXPECT_EQ(renamed.NewColumnName, "new");
  // VARCHAR gives the same type number as CHAR does in the table-defining test.
  EXPECT_EQ(renamed.DataType, 1);
  EXPECT_EQ(renamed.Size, 20);
  // Numbering starts at 1, so the item at index 0 has number 1.
  EXPECT_EQ(renamed.FieldNumber, 1);
  // The text runs from the old name to the end of the type and keeps quotes and brackets as
  // written. DEFAULT 'x' comes after the type and is left out.
  EXPECT_EQ(renamed.SourceText, "\"old name\" [new] VARCHAR(20)");
  EXPECT_EQ(renamed.Definition->ColumnName, "new");
  // In a rename the definition node carries the new name, and the old name hangs from it as the
  // left child.
  EXPECT_EQ(renamed.Definition->Left->ColumnName, "old name");
  const TCreateField& added = *query.CreateFields[1];
  EXPECT_EQ(added.DataType, 8);
  // The second argument of NUMERIC(8, 3) is the scale.
  EXPECT_EQ(added.Scale, 3);
  // Comes from AT 2, the place asked for in the table, not the item's place in the statement.
  EXPECT_EQ(added.Position, 2);
  // AT 2 is left out here, just as DEFAULT is above: the text ends with the type's closing
  // parenthesis.
  EXPECT_EQ(added.SourceText, "c NUMERIC(8, 3)");
}

// A column name in an INSERT list may be written as a string constant. The parser turns the
// constant into a column node but records where it came from, so both readings stay available.
TEST(SqlGrammarStatements, InsertColumnsWrittenAsTextRememberTheirConstant) {
  // Three forms in one list: a quoted name, an empty text and a qualified name. The qualifier x is
  // not the target table t, yet the parse succeeds, so agreement between the two is not checked at
  // this stage.
  TParsedText parsed = ParseText("INSERT INTO t ('Name', '', x.y) VALUES (1, 2, 3)");
  ASSERT_EQ(parsed.Error, "");
  const TDataQuery& query = *parsed.Statement->MasterQuery;
  ASSERT_EQ(query.UpdateFields.size(), 3u);
  const storage::TExpToken& named = *query.UpdateFields[0]->Column;
  // Written as 'Name', but already converted from a constant to a column.
  EXPECT_EQ(named.Kind, storage::kColumnNode);
  EXPECT_TRUE(named.FromString);
  // The type the node had as a constant, 1, the same number that CHAR columns get.
  EXPECT_EQ(named.SavedDataType, 1);
  // The name loses its quotes, while the source text checked next keeps them.
  EXPECT_EQ(query.UpdateFields[0]->ColumnName, "Name");
  EXPECT_EQ(query.UpdateFields[0]->SourceText, "'Name'");
  // An empty text stays a constant.
  EXPECT_EQ(query.UpdateFields[1]->Column->Kind, storage::kConstantNode);
  // x.y is split at the dot into table and column.
  EXPECT_EQ(query.UpdateFields[2]->TableName, "x");
  EXPECT_EQ(query.UpdateFields[2]->ColumnName, "y");
  // Set by parsing alone; the test only reads it.
  EXPECT_TRUE(query.RequestLive);
}

}  // namespace
}  // namespace query
