#include "query/source_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "query/cursor_calls.h"
#include "query/query_statement.h"
#include "storage/runtime/engine_error.h"
#include "storage/tables/data_directory.h"
#include "storage/tables/data_session.h"

namespace query {
namespace {

// A stand-in cursor: the calls the statement objects make are logged.
struct TFakeCursor {
  bool Open = false;
  bool FailOpen = false;
  bool PasswordSet = false;
};

std::vector<std::string> gLog;
bool gFailNextOpen = false;
bool gAskedPassword = false;

TFakeCursor* Fake(const storage::TDataCursor* cursor) {
  return reinterpret_cast<TFakeCursor*>(const_cast<storage::TDataCursor*>(cursor));
}

TCursorCalls FakeCalls() {
  TCursorCalls calls;
  calls.CreateCursor = [](storage::TDataDirectory*) {
    gLog.push_back("create");
    auto* cursor = new TFakeCursor;
    cursor->FailOpen = gFailNextOpen;
    return reinterpret_cast<storage::TDataCursor*>(cursor);
  };
  calls.FreeCursor = [](storage::TDataCursor* cursor) {
    gLog.push_back("free");
    delete Fake(cursor);
  };
  calls.StoreTableName = [](storage::TDataCursor*, const std::string& name) { gLog.push_back("table " + name); };
  calls.StoreReadOnly = [](storage::TDataCursor*, bool on) { gLog.push_back(on ? "readonly" : "writable"); };
  calls.StoreExclusive = [](storage::TDataCursor*, bool on) { gLog.push_back(on ? "exclusive" : "shared"); };
  calls.StoreInMemory = [](storage::TDataCursor*, bool on) { gLog.push_back(on ? "memory" : "disk"); };
  calls.StoreSourceTable = [](storage::TDataCursor*, bool on) { gLog.push_back(on ? "source" : "plain"); };
  calls.SetPasswordCallback = [](storage::TDataCursor* cursor, void* owner, storage::TPasswordProc proc) {
    Fake(cursor)->PasswordSet = proc != nullptr;
    gLog.push_back(proc != nullptr ? "password on" : "password off");
    if (proc != nullptr) gAskedPassword = proc(owner, cursor);
  };
  calls.OpenCursor = [](storage::TDataCursor* cursor) {
    gLog.push_back("open");
    if (Fake(cursor)->FailOpen) storage::RaiseEngineError(10498, {.table = "T"});
    Fake(cursor)->Open = true;
  };
  calls.IsOpen = [](const storage::TDataCursor* cursor) { return Fake(cursor)->Open; };
  calls.RecordSize = [](const storage::TDataCursor*) -> uint16_t { return 40; };
  calls.GetTableFieldNumber = [](storage::TDataCursor*, const std::string& name) -> uint16_t {
    return name == "Name" ? 2 : 0;
  };
  calls.GetTableFieldDesc = [](storage::TDataCursor*, uint16_t n, uint8_t* descriptor) {
    platform::PutU16(descriptor, n);
    descriptor[2] = 4;
    std::memcpy(descriptor + 3, "Code", 4);
  };
  return calls;
}

class SourceTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetCursorCalls(FakeCalls());
    gLog.clear();
    gFailNextOpen = false;
    gAskedPassword = false;
    char folder[] = "/tmp/sourcetableXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    Folder = folder;
    Database = Session.OpenDataDirectory("Data", Folder, false);
  }
  void TearDown() override {
    SetCursorCalls({});
    std::string command = "rm -rf '" + Folder + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  std::string Folder;
  storage::TDataSession Session{false};
  storage::TDataDirectory* Database = nullptr;
};

TEST_F(SourceTableTest, NamesGiveTheTableAndItsDatabase) {
  struct TCase {
    const char* Name;
    bool InMemory;
    const char* TableName;
    const char* DatabaseName;  // "=" for the statement's own folder
  };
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
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSourceTable table(statement.MasterQuery);
    table.InMemory = c.InMemory;
    table.AssignTableName(c.Name);
    EXPECT_EQ(table.TableName, c.TableName);
    EXPECT_EQ(table.CorrelationName, c.TableName);
    EXPECT_EQ(table.DatabaseName, std::string(c.DatabaseName) == "=" ? Folder : c.DatabaseName);
  }
}

TEST_F(SourceTableTest, NameAndCorrelationNameStayWhileTheCursorIsOpen) {
  TQueryStatement statement(Database);
  TSourceTable table(statement.MasterQuery);
  table.AssignTableName("/a/T.DAT");
  table.AssignCorrelationName("x");
  table.AssignTableName("/b/U");
  EXPECT_EQ(table.TableName, "U");
  EXPECT_EQ(table.DatabaseName, "/b");
  EXPECT_EQ(table.CorrelationName, "x");
  table.OpenTable(statement.MasterQuery, false);
  table.AssignTableName("V");
  table.AssignCorrelationName("y");
  EXPECT_EQ(table.TableName, "U");
  EXPECT_EQ(table.CorrelationName, "x");
}

TEST_F(SourceTableTest, OpensItsOwnCursorAndAsksTheStatementForPasswords) {
  TQueryStatement statement(Database);
  statement.SetPasswordCallback(&statement, [](void*) { return true; });
  TSourceTable table(statement.MasterQuery);
  table.AssignTableName("Files");
  table.OpenTable(statement.MasterQuery, false);
  EXPECT_EQ(gLog, (std::vector<std::string>{"create", "table Files", "readonly", "shared", "disk", "source",
                                            "password on", "open", "password off"}));
  EXPECT_TRUE(gAskedPassword);
  EXPECT_EQ(table.Database, Database);
  EXPECT_EQ(Database->RefCount, 2);
  EXPECT_EQ(table.FieldNumberOf("Name"), 2);
  EXPECT_EQ(table.FieldNumberOf("None"), 0);
  TFieldNumberAndName first = table.FirstFieldDesc();
  EXPECT_EQ(first.Number, 1);
  EXPECT_EQ(first.Name, "Code");
  table.AllocRecordBuffer();
  EXPECT_EQ(table.RecordSize, 40);
  ASSERT_NE(table.RecordBufferOf(), nullptr);

  TSourceTable live(statement.MasterQuery);
  live.InMemory = true;
  live.AssignTableName("New");
  gLog.clear();
  live.OpenTable(statement.MasterQuery, true);
  EXPECT_EQ(gLog[2], "writable");
  EXPECT_EQ(gLog[4], "memory");
  EXPECT_TRUE(live.Database->Path.empty());
}

TEST_F(SourceTableTest, AFailedOpenRemovesThePasswordCallbackAndFreesTheCursorOnce) {
  {
    TQueryStatement statement(Database);
    TSourceTable table(statement.MasterQuery);
    table.AssignTableName("Locked");
    gFailNextOpen = true;
    EXPECT_THROW(table.OpenTable(statement.MasterQuery, false), storage::EIsamEngineError);
    EXPECT_EQ(gLog.back(), "password off");
    EXPECT_FALSE(Fake(table.Cursor)->PasswordSet);
    // The statement asks no one without a callback.
    EXPECT_FALSE(gAskedPassword);
  }
  EXPECT_EQ(std::count(gLog.begin(), gLog.end(), "free"), 1);
  EXPECT_EQ(Database->RefCount, 1);
}

TEST_F(SourceTableTest, AResultThatIsTheFirstSourceCursorIsFreedOnce) {
  {
    TQueryStatement statement(Database);
    TDataQuery& query = *statement.MasterQuery;
    query.SourceTables.push_back(std::make_unique<TSourceTable>(&query));
    query.SourceTables[0]->AssignTableName("Files");
    query.SourceTables[0]->OpenTable(&query, false);
    query.ResultCursor = query.SourceTables[0]->Cursor;
    query.ResultIsSourceCursor = true;
    query.ResultDatabase = Session.OpenDataDirectory("Memory", "", false);
  }
  EXPECT_EQ(std::count(gLog.begin(), gLog.end(), "free"), 1);
  EXPECT_EQ(Database->RefCount, 1);
  for (const auto& database : Session.Databases) {
    if (database->Path.empty()) {
      EXPECT_EQ(database->RefCount, 0);
    }
  }
}

TEST(SourceTableOrder, ComparesNumbersAndDepthsUnsigned) {
  TSourceTable a(nullptr);
  TSourceTable b(nullptr);
  a.TableNumber = 1;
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
