#include "storage/tables/data_directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "storage/runtime/engine_error.h"
#include "storage/runtime/engine_error_testing.h"
#include "storage/tables/data_session.h"
#include "storage/tables/query_services.h"
#include "storage/tables/stand_in_table_testing.h"
#include "storage/tables/transactions.h"

namespace storage {
namespace {


// One database object on a fresh folder, with stand-in tables.
class DataDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/tallory-directory-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    // The session owns the object; database_ only borrows it. Its Path is the canonical form of
    // folder_ with a trailing separator.
    database_ = session_.OpenDataDirectory("Catalogs", folder_, false);
  }
  void TearDown() override {
    // rmdir removes only an empty folder, so the files go first. Results are ignored because a
    // test may already have removed one of them.
    for (const std::string& file : files_) ::unlink(file.c_str());
    ::rmdir(folder_.c_str());
  }

  void MakeDiskFile(const std::string& name) {
    // Plain concatenation works because Path ends in a separator.
    const std::string path = database_->Path + name;
    // O_EXCL makes a name that is already there fail the test instead of being reused unnoticed.
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0600);
    ASSERT_GE(fd, 0) << path;
    ::close(fd);
    files_.push_back(path);
  }

  // The ASSERT macros need a void function, so a refused open is only recorded as a failure here
  // and the caller may receive null.
  TDataTable* Open(const std::string& name, const TTableOpenFlags& flags = {}) {
    TDataTable* table = nullptr;
    EXPECT_EQ(database_->OpenTable(name, table, flags), 0) << name;
    return table;
  }

  TStandInTables tables_;
  TDataSession session_{false};
  std::string folder_;
  std::vector<std::string> files_;
  TDataDirectory* database_ = nullptr;
};

TEST_F(DataDirectoryTest, CursorsOfOneTableShareOneObjectUntilTheLastCloses) {
  TDataTable* first = Open("Items");
  TDataTable* second = Open("Items");
  ASSERT_EQ(first, second);
  EXPECT_EQ(first->OpenCount, 2);
  EXPECT_EQ(first->UserCursorCount, 2);
  // Both opens reach the table, although the second one creates no new object.
  EXPECT_EQ(StandInCalls("open").size(), 2u);

  // The last two flags repeat the ResultSet and SourceTable flags of the open; an ordinary cursor
  // passes false for both.
  EXPECT_EQ(database_->CloseTable(first, true, false, false), 0);
  ASSERT_EQ(database_->Tables.size(), 1u);
  EXPECT_EQ(first->OpenCount, 1);
  EXPECT_EQ(first->UserCursorCount, 1);
  EXPECT_EQ(database_->CloseTable(second, true, false, false), 0);
  EXPECT_TRUE(database_->Tables.empty());
  EXPECT_EQ(StandInCalls("free"), std::vector<std::string>{"Items free"});
}

TEST_F(DataDirectoryTest, ExclusiveOpensWithinTheProcess) {
  struct Case {
    const char* name;
    bool firstExclusive, secondExclusive, secondClone;
    int32_t code;
  };
  // An exclusive holder or an exclusive request is enough for a refusal with -11013. Only a second
  // open marked as a clone gets past an exclusive first one, whether or not it asks for exclusive
  // use itself.
  const Case cases[] = {
      {"both shared", false, false, false, 0},
      {"shared after exclusive", true, false, false, -11013},
      {"exclusive after shared", false, true, false, -11013},
      {"exclusive after exclusive", true, true, false, -11013},
      {"clone of an exclusive open", true, false, true, 0},
      {"exclusive clone", true, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TDataTable* first = Open("Items", {.Exclusive = c.firstExclusive});
    TDataTable* second = nullptr;
    // The other letter case makes sure that the conflict is found by table identity and not by the
    // spelling of the name.
    EXPECT_EQ(database_->OpenTable("ITEMS", second, {.ExclusiveClone = c.secondClone, .Exclusive = c.secondExclusive}),
              c.code);
    // A refusal must leave no trace: the count stays at 1 and the caller's pointer stays null.
    // After a success the cleanup loop closes the same pointer twice, because both cursors share
    // one object.
    EXPECT_EQ(first->OpenCount, c.code == 0 ? 2 : 1);
    EXPECT_EQ(second, c.code == 0 ? first : nullptr);
    while (!database_->Tables.empty()) database_->CloseTable(first, true, false, false);
  }
}

TEST_F(DataDirectoryTest, TableIdentityIsNameWithoutCaseOrExtensionPlusKind) {
  TDataTable* items = Open("Items");
  EXPECT_EQ(Open("ITEMS"), items);
  // Surrounding blanks and the extension are dropped before the comparison.
  EXPECT_EQ(Open(" items.dat "), items);
  TDataTable* inMemory = Open("Items", {.InMemory = true});
  EXPECT_NE(inMemory, items);
  EXPECT_TRUE(inMemory->InMemory);
  // Four opens give two objects: three cursors on the disk table and one on the table in memory.
  EXPECT_EQ(database_->Tables.size(), 2u);
}

TEST_F(DataDirectoryTest, OnlyOrdinaryCursorsCountAsUserCursors) {
  struct Case {
    bool resultSet, sourceTable;
    uint16_t counted;
  };
  // A cursor counts when its two flags are equal: neither or both gives 1, either one alone gives
  // 0.
  const Case cases[] = {{false, false, 1}, {true, true, 1}, {true, false, 0}, {false, true, 0}};
  // With ResultSet alone it adds nothing to UserCursorCount, so the counts below come from the
  // second cursor only.
  TDataTable* holder = Open("Items", {.ResultSet = true});  // keeps the object alive
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "result set " << c.resultSet << ", source " << c.sourceTable);
    TDataTable* table = Open("Items", {.SourceTable = c.sourceTable, .ResultSet = c.resultSet});
    EXPECT_EQ(table->UserCursorCount, c.counted);
    // Close gets the same flags as the open, so it takes back exactly what that open added; the
    // holder's count of 0 afterwards confirms it.
    database_->CloseTable(table, true, c.resultSet, c.sourceTable);
    EXPECT_EQ(holder->UserCursorCount, 0);
  }
}

TEST_F(DataDirectoryTest, AFailedOpenOrCreateLeavesNoTableObject) {
  // Each entry names a table and the call on it that is to fail.
  StandInFailures() = {"Items open", "Stock create"};
  TDataTable* table = nullptr;
  // These failures arrive as raised errors and not as return values, so CodeOf is needed to get at
  // the number.
  EXPECT_EQ(CodeOf([&] { database_->OpenTable("Items", table, {}); }), 10249);
  EXPECT_EQ(CodeOf([&] { database_->CreateTable("Stock", table, false, false, nullptr); }), 10249);
  EXPECT_EQ(table, nullptr);
  EXPECT_TRUE(database_->Tables.empty());
  // In both cases the object existed before the failing call, and it has to be freed on the way
  // out.
  EXPECT_EQ(StandInCalls("free"), (std::vector<std::string>{"Items free", "Stock free"}));
}

TEST_F(DataDirectoryTest, CloseOfAForeignObjectIsRefused) {
  // The same session gives a separate object here, because the in-memory database has an empty
  // Path. Its table is therefore unknown to database_.
  TDataDirectory* other = session_.OpenDataDirectory("Memory", "", false);
  TDataTable* foreign = nullptr;
  ASSERT_EQ(other->OpenTable("Items", foreign, {}), 0);
  EXPECT_EQ(database_->CloseTable(foreign, true, false, false), -11010);
  EXPECT_EQ(foreign->OpenCount, 1);
}

TEST_F(DataDirectoryTest, CreateKeepsTheNewTableOpenExclusively) {
  TDataTable* table = nullptr;
  ASSERT_EQ(database_->CreateTable("Stock", table, true, false, nullptr), 0);
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(table->Exclusive);
  EXPECT_TRUE(table->Temporary);
  EXPECT_EQ(table->OpenCount, 1);
  TDataTable* again = nullptr;
  // The new table is found under another case and with an extension, so a second create is refused
  // as in use. The shared open below fails because the creator holds the table exclusively.
  EXPECT_EQ(database_->CreateTable("STOCK.DAT", again, false, false, nullptr), -11013);
  EXPECT_EQ(database_->OpenTable("Stock", again, {}), -11013);
}

TEST_F(DataDirectoryTest, DeleteAndRenameRefuseOpenTables) {
  TDataTable* table = Open("Items");
  // The open has already written to the log. Clearing it lets the empty log below prove that a
  // refusal comes before any call on the table.
  StandInLog().clear();
  EXPECT_EQ(database_->DeleteTable("items", false), -11013);
  EXPECT_EQ(database_->RenameTable("Items.DAT", "Old", true, false), -11013);
  EXPECT_TRUE(StandInLog().empty());

  // The same names in the other kind are other tables.
  EXPECT_EQ(database_->DeleteTable("Items", true), 0);
  EXPECT_EQ(StandInLog(), (std::vector<std::string>{"Items delete", "Items free"}));
  database_->CloseTable(table, true, false, false);
}

TEST_F(DataDirectoryTest, DeleteAndRenameOfClosedTablesGoThroughAPassingObject) {
  StandInDisk()["disk:" + database_->Path + "ITEMS"] = 1;
  EXPECT_EQ(database_->RenameTable("Items", "Old", true, false), 0);
  EXPECT_EQ(database_->DeleteTable("Items", false), 0);
  // Two frees for two operations: each one makes its own object and drops it before returning.
  EXPECT_EQ(StandInLog(), (std::vector<std::string>{"Items rename to Old as backup", "Items free", "Items delete",
                                                    "Items free"}));
  EXPECT_EQ(StandInDisk().count("disk:" + database_->Path + "ITEMS"), 0u);
  EXPECT_TRUE(database_->Tables.empty());
}

TEST_F(DataDirectoryTest, DeletingATableKeptByATransactionFreesItsObject) {
  TDataTable* table = Open("Items");
  // The table is open when the transaction starts, which is why the close below does not free it.
  StartTransactionOp(*database_, false);
  database_->CloseTable(table, true, false, false);
  ASSERT_EQ(database_->Tables.size(), 1u);  // kept: it is inside the transaction
  // A kept table has no cursor left, so it does not count as in use and the delete succeeds
  // instead of returning -11013.
  EXPECT_EQ(database_->DeleteTable("Items", false), 0);
  EXPECT_TRUE(database_->Tables.empty());
}

TEST_F(DataDirectoryTest, TableExistsAsObjectOrFile) {
  MakeDiskFile("Stock.DAT");
  Open("Items", {.InMemory = true});
  struct Case {
    const char* name;
    bool inMemory, exists;
  };
  // Each kind answers only for itself: Stock is a file and is not found in memory, Items is an
  // object in memory and is not found on disk. Case and extension do not matter in either.
  const Case cases[] = {
      {"Stock", false, true},     {"Stock.dat", false, true}, {"Stock", true, false},
      {"Items", true, true},      {"ITEMS.DAT", true, true},  {"Items", false, false},
      {"Missing", false, false},  {"Missing", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << (c.inMemory ? " in memory" : " on disk"));
    EXPECT_EQ(database_->TableExists(c.name, c.inMemory), c.exists);
  }
}

// The folder's listing is kept while the folder is unchanged; names that
// come afterwards, from anyone, are still seen at once.
TEST_F(DataDirectoryTest, NamesThatComeAfterAKeptListingAreSeen) {
  // The pause separates a change to the folder from the next lookup. The lookups made without a
  // pause cover a file that appears right after a listing was taken.
  const auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(600)); };
  settle();
  EXPECT_FALSE(database_->TableExists("Stock", false));
  MakeDiskFile("STOCK.DAT");
  EXPECT_TRUE(database_->TableExists("Stock", false));
  settle();
  EXPECT_TRUE(database_->TableExists("stock", false));
  EXPECT_FALSE(database_->TableExists("Items", false));
  // A restructure's leftover without its marker is stale: the next look
  // at the table clears it.
  const std::string leftover = database_->Path + "Items~RESTRUCTURE.IDX";
  // The file is also noted for TearDown, whose unlink then fails without effect because the lookup
  // has removed it.
  MakeDiskFile("Items~RESTRUCTURE.IDX");
  EXPECT_FALSE(database_->TableExists("Items", false));
  EXPECT_NE(::access(leftover.c_str(), F_OK), 0);
}

TEST(UniqueTableName, StemIsTheThreadIdsFirstFiveDigits) {
  const auto none = [](const std::string&) { return false; };
  EXPECT_EQ(UniqueTableNameFor(42, none, ""), "420.DAT");
  // The sign is dropped and 1234567 is cut to 12345; the counter's first value 0 follows. An id
  // shorter than five digits, such as 42, is used whole.
  EXPECT_EQ(UniqueTableNameFor(-1234567, none, ""), "123450.DAT");
  EXPECT_EQ(UniqueTableNameFor(42, [](const std::string& name) { return name == "420.DAT"; }, ""), "421.DAT");
}

TEST(UniqueTableName, StopsAfterOneFullCycleOfItsCounter) {
  uint32_t tried = 0;
  std::string last;
  try {
    UniqueTableNameFor(
        42,
        [&](const std::string& name) {
          ++tried;
          last = name;
          return true;
        },
        "/data/");
    // FAIL returns from the test and throws nothing, so the handler below does not catch it.
    FAIL() << "no error";
  } catch (const EIsamEngineError& error) {
    EXPECT_EQ(error.ErrorCode, 13060);
    EXPECT_EQ(error.DatabaseName, "/data/");
  }
  // The counter runs from 0 to 65535, which makes 65536 attempts; the last name is the stem 42
  // followed by 65535.
  EXPECT_EQ(tried, 65536u);
  EXPECT_EQ(last, "4265535.DAT");
}

TEST_F(DataDirectoryTest, UniqueTableNameSkipsExistingTables) {
  // Rebuilds the stem from the calling thread's id, so the names below must be requested on this
  // same thread.
  const std::string stem = std::to_string(std::llabs(static_cast<long long>(::gettid()))).substr(0, 5);
  EXPECT_EQ(database_->UniqueTableName(false), stem + "0.DAT");
  MakeDiskFile(stem + "0.DAT");
  Open(stem + "1", {});
  // The file takes 0 and the open table takes 1. In memory neither counts, so the numbering there
  // still begins at 0.
  EXPECT_EQ(database_->UniqueTableName(false), stem + "2.DAT");
  EXPECT_EQ(database_->UniqueTableName(true), stem + "0.DAT");
}

TEST_F(DataDirectoryTest, DisplayNameIsThePathOfALocalDatabase) {
  EXPECT_EQ(database_->GetDisplayName(), database_->Path);
  EXPECT_EQ(database_->Path.back(), '/');
  session_.HostSession = true;
  EXPECT_EQ(database_->GetDisplayName(), "Catalogs");
  // Put back so that the database object is freed in the mode in which it was made.
  session_.HostSession = false;
}

// A statement of a host session registers with its database object, which
// frees the statements still registered when it goes.
class CountedStatement : public TQueryStatement {
 public:
  CountedStatement(TDataDirectory* database, int& alive) : database_(database), alive_(alive) {
    ++alive_;
    database_->AddStatement(this);
  }
  // The database runs this destructor while it frees its list, and the destructor calls back into
  // RemoveStatement, so that freeing has to tolerate the call.
  ~CountedStatement() override {
    --alive_;
    database_->RemoveStatement(this);
  }
  TDataQuery* CreateQueryForStatement() override { return nullptr; }
  void AddQuery(TDataQuery*) override {}
  void AddParameter(TExpToken*) override {}
  void ParseSqlStatement(TDataQuery*, bool, TExpressionParser&) override {}

 private:
  TDataDirectory* database_;
  int& alive_;
};

TEST(DataDirectoryStatements, AHostDatabaseFreesItsRemainingStatements) {
  TStandInTables tables;
  // Declared before the session, because statements freed with the database still count down
  // through their reference to it.
  int alive = 0;
  TDataSession host(true);
  TDataDirectory* database = host.OpenDataDirectory("Memory", "", false);
  // Nothing here keeps the pointer; the database's list is the only way this statement gets freed.
  new CountedStatement(database, alive);
  delete new CountedStatement(database, alive);
  new CountedStatement(database, alive);
  EXPECT_EQ(database->Statements.size(), 2u);
  // The database has one reference, so this close is the last one and frees the object with its
  // two statements.
  host.CloseDataDirectory(database, false);
  EXPECT_EQ(alive, 0);

  // A local session's object keeps no list.
  TDataSession local(false);
  TDataDirectory* plain = local.OpenDataDirectory("Memory", "", false);
  {
    // The block ends the statement before the database closes, since its destructor still calls
    // the database. Being on the stack, it must not be freed through a list.
    CountedStatement statement(plain, alive);
    EXPECT_TRUE(plain->Statements.empty());
  }
  local.CloseDataDirectory(plain, false);
}

}  // namespace
}  // namespace storage
