#include "storage/tables/transactions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "storage/runtime/engine_error.h"
#include "storage/tables/data_directory.h"
#include "storage/tables/data_session.h"
#include "storage/tables/stand_in_table_testing.h"

namespace storage {
namespace {

using Log = std::vector<std::string>;

// The in-memory database with stand-in tables; a table's stored header is
// StandInDisk()["disk:<NAME>"].
class TransactionTest : public ::testing::Test {
 protected:
  TStandInTable* Open(const std::string& name) {
    TDataTable* table = nullptr;
    EXPECT_EQ(database_->OpenTable(name, table, {}), 0);
    return static_cast<TStandInTable*>(table);
  }
  void Close(TDataTable* table) { EXPECT_EQ(database_->CloseTable(table, true, false, false), 0); }
  // Returns a reference, so a test can seed a header before Open as well as read it afterwards.
  // The name goes into the key unchanged and must already be in upper case.
  static int32_t& Stored(const std::string& upperName) { return StandInDisk()["disk:" + upperName]; }

  // Takes a plain function pointer, so the lambdas cannot capture and receive the directory as
  // their argument. 0 means no engine error was thrown; other exception types pass through to the
  // test.
  uint16_t CodeOf(void (*action)(TDataDirectory&)) {
    try {
      action(*database_);
    } catch (const EIsamEngineError& error) {
      return error.ErrorCode;
    }
    return 0;
  }

  TStandInTables tables_;
  TDataSession session_{false};
  // Initialized from session_, so it has to stay declared after it.
  TDataDirectory* database_ = session_.OpenDataDirectory("Memory", "", false);
};

TEST_F(TransactionTest, CommitWritesEveryTableFromTheLastAndEndsTheTransaction) {
  TStandInTable* a = Open("A");
  TStandInTable* b = Open("B");
  TStandInTable* c = Open("C");
  StartTransactionOp(*database_, false);
  EXPECT_TRUE(database_->InTransaction);
  a->Header = 1;
  b->Header = 2;
  Close(c);  // its last cursor goes, but the transaction keeps it
  EXPECT_EQ(database_->Tables.size(), 3u);
  StandInLog().clear();

  // Preparation of the three tables is complete before the first write, and the writes before the
  // first finish. C has no cursor left, so it is freed right after its own finish, ahead of B's.
  CommitTransactionOp(*database_, true, false, false);
  EXPECT_EQ(StandInLog(), (Log{"C prepare", "B prepare", "A prepare", "C write trim", "B write trim", "A write trim",
                               "C finish end", "C free", "B finish end", "A finish end"}));
  EXPECT_EQ(Stored("A"), 1);
  EXPECT_EQ(Stored("B"), 2);
  EXPECT_FALSE(database_->InTransaction);
  EXPECT_FALSE(a->InTransaction);
  EXPECT_FALSE(b->InTransaction);
  EXPECT_EQ(database_->Tables.size(), 2u);
}

TEST_F(TransactionTest, IntervalCommitKeepsTheTablesInTheTransaction) {
  TStandInTable* a = Open("A");
  TStandInTable* c = Open("C");
  StartTransactionOp(*database_, false);
  Close(c);
  a->Header = 5;
  StandInLog().clear();

  CommitTransactionOp(*database_, false, true, false);
  EXPECT_EQ(StandInLog(), (Log{"C prepare", "A prepare", "C write flush", "A write flush", "C finish interval",
                               "A finish interval"}));
  EXPECT_EQ(Stored("A"), 5);
  // After an interval commit the two flags differ: the directory reports no transaction while its
  // tables are still inside one.
  EXPECT_FALSE(database_->InTransaction);
  EXPECT_TRUE(a->InTransaction);
  EXPECT_EQ(database_->Tables.size(), 2u);  // C stays while it is in the transaction

  // A later rollback still reaches the tables, back to the interval's state.
  a->Header = 9;
  RollbackTransactionOp(*database_, false);
  EXPECT_EQ(a->Header, 5);
  EXPECT_FALSE(a->InTransaction);
  ASSERT_EQ(database_->Tables.size(), 1u);
  EXPECT_EQ(database_->Tables[0].get(), a);
}

TEST_F(TransactionTest, RollbackRestoresTheHeadersOfEveryTableIncludingLateJoiners) {
  Stored("A") = 3;
  TStandInTable* a = Open("A");
  StartTransactionOp(*database_, false);
  a->Header = 7;
  a->WriteHeader();  // held back: the table is inside the transaction
  // B joins while being opened. Nothing was stored for it, so its rollback goes from 4 back to 0,
  // while A goes from 7 back to 3.
  TStandInTable* b = Open("B");
  EXPECT_TRUE(b->InTransaction);
  b->Header = 4;

  RollbackTransactionOp(*database_, false);
  EXPECT_EQ(a->Header, 3);
  EXPECT_EQ(b->Header, 0);
  EXPECT_EQ(Stored("A"), 3);
  EXPECT_FALSE(database_->InTransaction);
  EXPECT_FALSE(a->InTransaction || b->InTransaction);
}

TEST_F(TransactionTest, StartingTwiceJoinsOnce) {
  Open("A");
  StartTransactionOp(*database_, false);
  StartTransactionOp(*database_, false);
  EXPECT_EQ(StandInCalls("start"), Log{"A start"});
}

TEST_F(TransactionTest, AFailedJoinLeavesEveryTableOutside) {
  TStandInTable* a = Open("A");
  TStandInTable* b = Open("B");
  StandInFailures() = {"B start"};
  EXPECT_EQ(CodeOf([](TDataDirectory& d) { StartTransactionOp(d, false); }), 10249);
  EXPECT_FALSE(database_->InTransaction);
  EXPECT_FALSE(a->InTransaction);
  EXPECT_FALSE(b->InTransaction);
  // B is rolled back too, although its own start is the call that failed.
  EXPECT_EQ(StandInCalls("rollback"), (Log{"A rollback", "B rollback"}));
}

TEST_F(TransactionTest, ATableThatCannotJoinIsNotLeftOpen) {
  Open("A");
  StartTransactionOp(*database_, false);
  StandInFailures() = {"B start"};
  TDataTable* b = nullptr;
  EXPECT_EQ(CodeOf([](TDataDirectory& d) {
              TDataTable* table = nullptr;
              d.OpenTable("B", table, {});
            }),
            10249);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(database_->Tables.size(), 1u);
  EXPECT_EQ(StandInCalls("free"), Log{"B free"});
}

// Nothing of a commit that failed stays held: every table drops what it
// buffered and leaves the transaction.
TEST_F(TransactionTest, AFailedWriteRollsEveryTableBack) {
  Stored("A") = 2;
  TStandInTable* a = Open("A");
  TStandInTable* b = Open("B");
  StartTransactionOp(*database_, false);
  a->Header = 8;
  // Writes run from the last table, so B fails before A's turn comes: the 8 stays in memory and
  // the disk keeps 2.
  StandInFailures() = {"B write trim"};
  EXPECT_EQ(CodeOf([](TDataDirectory& d) { CommitTransactionOp(d, true, false, false); }), 10249);
  EXPECT_EQ(StandInCalls("rollback"), (Log{"B rollback", "A rollback"}));
  EXPECT_FALSE(database_->InTransaction);
  EXPECT_FALSE(a->InTransaction || b->InTransaction);
  EXPECT_EQ(Stored("A"), 2);
}

TEST_F(TransactionTest, FreeingTheDatabaseObjectRollsBack) {
  Stored("A") = 2;
  TStandInTable* a = Open("A");
  StartTransactionOp(*database_, false);
  a->Header = 8;
  StandInLog().clear();
  // Frees the directory and its tables, so from here on the checks use the session, the log and
  // the disk instead of database_ or a.
  session_.CloseDataDirectory(database_, false);
  EXPECT_TRUE(session_.Databases.empty());
  EXPECT_EQ(StandInLog(), (Log{"A rollback", "A free"}));
  EXPECT_EQ(Stored("A"), 2);
}

}  // namespace
}  // namespace storage
