/*
 * Checks a statement's life from registration to freeing, its callbacks, the kind names, the reset
 * of a parsed query, and the parser's calls back into the statement. Most cases need no stored
 * table: they build a statement, some with a null database, and compare its fields or the printed
 * form of its queries with the expected text.
 */
#include "query/query_statement.h"

#include <gtest/gtest.h>

#include "query/statement_printer_testing.h"
#include "storage/tables/data_directory.h"
#include "storage/tables/data_session.h"

namespace query {
namespace {

TEST(QueryStatement, RegistersWithItsDatabaseAndStartsWithAMasterQuery) {
  storage::TDataSession host(true);
  storage::TDataDirectory* database = host.OpenDataDirectory("Memory", "", false);
  {
    // The inner scope destroys the statement before the last check, which needs the destructor to
    // have taken it off the database's list.
    TQueryStatement statement(database);
    ASSERT_EQ(database->Statements.size(), 1u);
    EXPECT_EQ(database->Statements[0], &statement);
    ASSERT_EQ(statement.Queries.size(), 1u);
    EXPECT_EQ(statement.MasterQuery, statement.Queries[0].get());
    EXPECT_EQ(statement.MasterQuery->Statement, &statement);
    EXPECT_EQ(statement.Parser->ErrorCode, kSqlParseError);
    EXPECT_EQ(statement.Parser->ContextName, "SQL statement");
    EXPECT_EQ(statement.Session(), &host);
    EXPECT_EQ(statement.ProgressStepPercent(), host.ProgressStepPercent());

    statement.SetMaxRowCount(10);
    EXPECT_EQ(statement.MasterQuery->MaxRowCount, 10);
    // The master holds index 0, so the first query added gets 1. The statement now owns it and
    // frees it at the end of the scope.
    EXPECT_EQ(statement.AddQuery(TDataQuery::CreateForStatement(&statement)), 1);
  }
  EXPECT_TRUE(database->Statements.empty());
}

// The first two calls run with no callback and must do nothing. Afterwards the password callback
// adds 1 and the progress callback adds its 50 percent, which gives 51 in the shared counter.
TEST(QueryStatement, CallbacksAreAskedOnlyWhenSet) {
  TQueryStatement statement(nullptr);
  EXPECT_FALSE(statement.AskPassword());
  bool abort = false;
  statement.ReportProgress(50, &abort);
  int calls = 0;
  statement.SetPasswordCallback(&calls, [](void* context) {
    ++*static_cast<int*>(context);
    return true;
  });
  statement.SetProgressCallback(&calls, [](void* context, TQueryStatement*, int32_t percent, bool* stop) {
    *static_cast<int*>(context) += percent;
    *stop = true;
  });
  EXPECT_TRUE(statement.AskPassword());
  statement.ReportProgress(50, &abort);
  EXPECT_EQ(calls, 51);
  EXPECT_TRUE(abort);
}

TEST(QueryStatement, KindNames) {
  const char* names[] = {"UNKNOWN",      "SELECT",     "INSERT",            "UPDATE",   "DELETE",
                         "CREATE TABLE", "ALTER TABLE", "DROP TABLE",       "CREATE INDEX", "DROP INDEX",
                         "START TRANSACTION", "ROLLBACK", "COMMIT"};
  // The position in the array is the kind's value, 0 to 12, so a reordered kind fails here; 200
  // lies beyond the names and must fall back to UNKNOWN.
  for (uint8_t kind = 0; kind < std::size(names); ++kind) EXPECT_STREQ(StatementKindName(kind), names[kind]);
  EXPECT_STREQ(StatementKindName(200), "UNKNOWN");
}

TEST(QueryStatement, AResetQueryIsAFreshOne) {
  TParsedText parsed = ParseText(
      "CREATE TABLE IF NOT EXISTS MEMORY t (a INTEGER, PRIMARY KEY (a) TEXT INDEX (a) STOP WORDS 'x y' "
      "SPACE CHARS '-' INCLUDE CHARS 'q' DESCRIPTION 'd' BLOB BLOCK SIZE 64 ENCRYPTED WITH 'p' "
      "USER MAJOR VERSION 3 USER MINOR VERSION 4 LAST AUTOINC 9)");
  ASSERT_EQ(parsed.Error, "");
  TQueryStatement& statement = *parsed.Statement;
  TDataQuery& query = *statement.MasterQuery;
  // These two belong to the caller's request, not to the parsed text, so they are set to values
  // other than their defaults and must survive the reset, while the block size goes from 64 back
  // to 512.
  query.RequestLive = true;
  query.MaxRowCount = 7;
  query.ResetForParse();
  TDataQuery fresh(&statement);
  // The lists and trees stay; every flag and value is back where it started.
  EXPECT_EQ(PrintQuery(query), "UNKNOWN fields=[a:6] indexes=[(a)] textindex=(a)");
  EXPECT_EQ(PrintQuery(fresh), "UNKNOWN");
  EXPECT_TRUE(query.StopWords.empty());
  EXPECT_EQ(query.BlobBlockSize, 512);
  EXPECT_EQ(query.UserMajorVersion, 1);
  EXPECT_TRUE(query.UnionAll);
  EXPECT_TRUE(query.RequestLive);
  EXPECT_EQ(query.MaxRowCount, 7);
}

TEST(QueryStatement, TheEngineParsesSubSelectsAndNamesFunctionTablesThroughIt) {
  TQueryStatement statement(nullptr);
  storage::TExpressionParser& parser = *statement.Parser;
  parser.ContextName = "WHERE or JOIN clause";
  parser.SetText("a IN (SELECT b FROM \"/d/u.DAT\" WHERE c = ?) AND d = ?");
  parser.NextToken();
  storage::TExpNode tree = parser.ParseExpression(storage::kAllowPredicates | storage::kAllowParameters |
                                                  storage::kAllowSubSelects);
  // The sub-select joins the master as the second query, at index 1. Its marker and the outer one
  // land in the same list, hence two parameters.
  ASSERT_EQ(statement.Queries.size(), 2u);
  EXPECT_EQ(PrintQuery(*statement.Queries[1]), "SELECT subselect cols=[b] from=[#1 u] where=(= c ?)");
  EXPECT_EQ(statement.Queries[1]->ResultColumnCount(), 1);
  EXPECT_EQ(statement.Parameters.size(), 2u);
  EXPECT_TRUE(parser.IsTokenKind(storage::kTokenEnd));

  // The path is split into the folder and the bare name, without its extension. The master owns
  // the table, so the pointer is dead once FreeQueries has run.
  storage::TSourceTable* table = statement.MasterQuery->AddFunctionTableReference("/d/Files.DAT");
  ASSERT_EQ(statement.MasterQuery->FunctionTables.size(), 1u);
  EXPECT_EQ(table, statement.MasterQuery->FunctionTables[0].get());
  EXPECT_EQ(statement.MasterQuery->FunctionTables[0]->TableName, "Files");
  EXPECT_EQ(statement.MasterQuery->FunctionTables[0]->DatabaseName, "/d");

  statement.FreeQueries();
  EXPECT_TRUE(statement.Queries.empty());
  EXPECT_TRUE(statement.Parameters.empty());
}

}  // namespace
}  // namespace query
