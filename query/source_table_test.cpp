/*
 * Checks how a table named in a statement finds its database, opens its cursor and gives both
 * back. Most tests build a TQueryStatement on the fixture's Database, hang a TSourceTable on its
 * MasterQuery, assign the name and then call OpenTable, in that order. Release is judged by the
 * reference counts of the data directories, read after a block has ended the statement and its
 * tables.
 */
#include "query/source_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "query/query_statement.h"
#include "query/query_testing.h"
#include "storage/cursor/data_cursor.h"
#include "storage/expressions/field_types.h"
#include "storage/runtime/engine_error.h"
#include "storage/tables/data_directory.h"
#include "storage/tables/data_session.h"

namespace query {
namespace {

using testing::TQueryTest;
using testing::TTableSpec;

// The two columns take 6 + 30 = 36 characters, the figure that the record size check below relies
// on.
TTableSpec FilesSpec(bool inMemory = false, const std::string& password = "") {
  TTableSpec spec;
  spec.Columns = {{"Code", storage::kFieldString, 6}, {"Name", storage::kFieldString, 30}};
  spec.InMemory = inMemory;
  spec.Password = password;
  return spec;
}

class SourceTableTest : public TQueryTest {};

TEST_F(SourceTableTest, NamesGiveTheTableAndItsDatabase) {
  struct TCase {
    const char* Name;
    bool InMemory;
    const char* TableName;
    const char* DatabaseName;  // "=" for the statement's own folder
  };
  // The extension goes in either case, but only .DAT: Files.TXT keeps its own. A doubled separator
  // leaves no trace in the folder, and an in-memory table belongs to Memory whatever folder its
  // name carries.
  const TCase cases[] = {
      {"Files_CAT", false, "Files_CAT", "="},
      {"/data/cat/Files_CAT.DAT", false, "Files_CAT", "/data/cat"},
      {"/data/cat//Files_CAT.dat", false, "Files_CAT", "/data/cat"},
      {"C:Files", false, "Files", "C:"},
      {"/Files", false, "Files", "/"},
      {"Files.TXT", false, "Files.TXT", "="},
      {"/data/Files_CAT.DAT", true, "Files_CAT", "Memory"},
      {"New", true, "New", "Memory"},
  };
  TQueryStatement statement(Database);
  // Folder ends in a delimiter, while a table keeps its database name without one.
  std::string folder = Folder.substr(0, Folder.size() - 1);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSourceTable table(statement.MasterQuery);
    // Set before the name is assigned, because the name is resolved to a database at once.
    table.InMemory = c.InMemory;
    table.AssignTableName(c.Name);
    EXPECT_EQ(table.TableName, c.TableName);
    EXPECT_EQ(table.CorrelationName, c.TableName);
    EXPECT_EQ(table.DatabaseName, std::string(c.DatabaseName) == "=" ? folder : c.DatabaseName);
  }
}

TEST_F(SourceTableTest, NameAndCorrelationNameStayWhileTheCursorIsOpen) {
  CreateTable("U", FilesSpec());
  TQueryStatement statement(Database);
  TSourceTable table(statement.MasterQuery);
  table.AssignTableName("/a/T.DAT");
  table.AssignCorrelationName("x");
  // Without a given correlation name the new table name would be taken over as well; the explicit
  // x outlasts it.
  table.AssignTableName(Folder + "U");
  EXPECT_EQ(table.TableName, "U");
  EXPECT_EQ(table.CorrelationName, "x");
  table.OpenTable(statement.MasterQuery, false);
  // With the cursor open both calls are ignored without an error, so the old names must still
  // stand.
  table.AssignTableName("V");
  table.AssignCorrelationName("y");
  EXPECT_EQ(table.TableName, "U");
  EXPECT_EQ(table.CorrelationName, "x");
}

TEST_F(SourceTableTest, OpensItsOwnSourceCursorReadOnlyUnlessLive) {
  CreateTable("Files", FilesSpec());
  CreateTable("New", FilesSpec(true));
  TQueryStatement statement(Database);
  TSourceTable table(statement.MasterQuery);
  // Another case than the table was created with: the look-up must still find it.
  table.AssignTableName("files");
  table.OpenTable(statement.MasterQuery, false);
  ASSERT_NE(table.Cursor, nullptr);
  EXPECT_TRUE(table.Cursor->Open);
  EXPECT_TRUE(table.Cursor->ReadOnly);
  EXPECT_TRUE(table.Cursor->SourceTable);
  EXPECT_FALSE(table.Cursor->Exclusive);
  EXPECT_EQ(table.Database, Database);
  // One more than the count of 1 that other tests find once the statement and its tables are gone.
  EXPECT_EQ(Database->RefCount, 2);
  // Field numbers start at 1, which leaves 0 to mean that no column has the name.
  EXPECT_EQ(table.FieldNumberOf("NAME"), 2);
  EXPECT_EQ(table.FieldNumberOf("None"), 0);
  TFieldNumberAndName first = table.FirstFieldDesc();
  EXPECT_EQ(first.Number, 1);
  EXPECT_EQ(first.Name, "Code");
  table.AllocRecordBuffer();
  EXPECT_EQ(table.RecordSize, table.Cursor->RecordSize);
  EXPECT_GT(table.RecordSize, 36);
  ASSERT_NE(table.RecordBufferOf(), nullptr);

  TSourceTable live(statement.MasterQuery);
  live.InMemory = true;
  live.AssignTableName("New");
  live.OpenTable(statement.MasterQuery, true);
  EXPECT_FALSE(live.Cursor->ReadOnly);
  EXPECT_TRUE(live.Cursor->InMemory);
  EXPECT_TRUE(live.Database->Path.empty());
}

// The statement's callback hands the session the password and asks for
// another try; the cursor keeps no callback afterwards.
TEST_F(SourceTableTest, AnEncryptedTableAsksTheStatementForItsPassword) {
  CreateTable("Secret", FilesSpec(false, "pw"));
  // Empties the session's list so that the open has to ask; a password still held there could open
  // the table without a call.
  Session.RemoveAllPasswords();
  struct TAsker {
    storage::TDataSession* Session;
    int Asked = 0;
  } asker{&Session};
  TQueryStatement statement(Database);
  // A lambda without captures converts to a plain function pointer, so its state travels through
  // the context argument.
  statement.SetPasswordCallback(&asker, [](void* context) {
    auto* asker = static_cast<TAsker*>(context);
    ++asker->Asked;
    asker->Session->AddPassword("pw");
    return true;
  });
  TSourceTable table(statement.MasterQuery);
  table.AssignTableName("Secret");
  table.OpenTable(statement.MasterQuery, false);
  EXPECT_EQ(asker.Asked, 1);
  EXPECT_TRUE(table.Cursor->Open);
  EXPECT_EQ(table.Cursor->PasswordSlot.Proc, nullptr);
}

TEST_F(SourceTableTest, AFailedOpenRemovesThePasswordCallbackAndReleasesEverything) {
  CreateTable("Secret", FilesSpec(false, "pw"));
  Session.RemoveAllPasswords();
  {
    // Locals go in reverse order, so both tables are destroyed before the statement whose query
    // they point to, and all of them before the count is read.
    TQueryStatement statement(Database);
    TSourceTable missing(statement.MasterQuery);
    missing.AssignTableName("Missing");
    EXPECT_THROW(missing.OpenTable(statement.MasterQuery, false), storage::EIsamEngineError);
    // The cursor object outlives its failed open, which lets the test see that the callback was
    // taken off on the error path too.
    ASSERT_NE(missing.Cursor, nullptr);
    EXPECT_EQ(missing.Cursor->PasswordSlot.Proc, nullptr);

    // Without a callback the statement gives no password: the open fails.
    TSourceTable locked(statement.MasterQuery);
    locked.AssignTableName("Secret");
    // Caught by hand because EXPECT_THROW checks the type only, not the error code.
    try {
      locked.OpenTable(statement.MasterQuery, false);
      ADD_FAILURE() << "opened without a password";
    } catch (const storage::EIsamEngineError& error) {
      EXPECT_EQ(error.ErrorCode, 10498);
    }
    EXPECT_EQ(locked.Cursor->PasswordSlot.Proc, nullptr);
  }
  EXPECT_EQ(Database->RefCount, 1);
}

TEST_F(SourceTableTest, AResultThatIsTheFirstSourceCursorIsFreedOnce) {
  CreateTable("Files", FilesSpec());
  {
    TQueryStatement statement(Database);
    TDataQuery& query = *statement.MasterQuery;
    query.SourceTables.push_back(std::make_unique<TSourceTable>(&query));
    query.SourceTables[0]->AssignTableName("Files");
    query.SourceTables[0]->OpenTable(&query, false);
    // Source table and query now share one cursor. The flag set next records this, so that the
    // teardown does not free it twice.
    query.ResultCursor = query.SourceTables[0]->Cursor;
    query.ResultIsSourceCursor = true;
    query.ResultDatabase = Session.OpenDataDirectory("Memory", "", false);
  }
  EXPECT_EQ(Database->RefCount, 1);
  for (const auto& database : Session.Databases) {
    // The in-memory database is the one with an empty path. It may stay in the session's list, but
    // with no reference left.
    if (database->Path.empty()) {
      EXPECT_EQ(database->RefCount, 0);
    }
  }
}

TEST(SourceTableOrder, ComparesNumbersAndDepthsUnsigned) {
  TSourceTable a(nullptr);
  TSourceTable b(nullptr);
  a.TableNumber = 1;
  // A signed comparison would put b first and turn both of the following results round.
  b.TableNumber = -1;  // 65535 unsigned
  EXPECT_EQ(CompareTableNumbers(&a, &b), -1);
  EXPECT_EQ(CompareTableNumbers(&b, &a), 1);
  EXPECT_EQ(CompareTableNumbers(&a, &a), 0);
  a.JoinDepth = 2;
  b.JoinDepth = 1;
  EXPECT_EQ(CompareJoinDepths(&a, &b), 1);
}

}  // namespace
}  // namespace query
