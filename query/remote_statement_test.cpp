// Statements of a remote session run on the server: a text of several
// statements runs there with its callbacks, and the local database object
// follows the transaction statements the server reports.
#include "query/remote_statement.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "query/data_query.h"
#include "query/query_statement.h"
#include "storage/cursor/cursor_testing.h"
#include "storage/remote/engine_server_testing.h"
#include "storage/remote/remote_client.h"
#include "storage/remote/request_catalogue.h"
#include "storage/runtime/engine_error.h"
#include "storage/tables/data_directory.h"
#include "storage/tables/data_session.h"

namespace query {
namespace {

using storage::testing::F64;
using storage::testing::ReplyFrame;
using storage::testing::TBytes;
using storage::testing::TTestConnection;
using storage::testing::TTestFrame;
using storage::testing::Text;
using storage::testing::U32;
using storage::testing::U8;

constexpr uint16_t kCallback = 11284;

// The server's half of the statement requests: a statement of the SQL
// engine on the server's database object, run statement by statement so
// each step can be reported to the client.
class TStatementServer {
 public:
  explicit TStatementServer(storage::testing::TTestEngineServer& server) : Server(server) {}

  std::optional<TBytes> operator()(const TTestFrame& frame, TTestConnection& connection) {
    const std::vector<TBytes> items = frame.Items();
    auto number = [&](size_t i) { return platform::GetU32(items.at(i).data()); };
    switch (frame.Code) {
      case storage::kRequestCreateStmt: {
        const uint32_t handle = Next++;
        Statements[handle] = std::make_unique<TQueryStatement>(Server.DatabaseOf(number(0)));
        return ReplyFrame(0, {U32(handle)});
      }
      case storage::kRequestPrepareStmt: {
        TQueryStatement& statement = *Statements.at(number(0));
        statement.PrepareStatement(std::string(items.at(2).begin(), items.at(2).end()));
        return ReplyFrame(0, {U8(statement.StatementKind), U8(statement.ResultIsLive),
                              U8(statement.ResultIsSourceCursor), U8(0)});
      }
      case storage::kRequestExecuteStmt:
        return Execute(*Statements.at(number(0)), connection);
      case storage::kRequestFreeStmt:
        Statements.erase(number(0));
        return ReplyFrame(0, {});
      default:
        return std::nullopt;
    }
  }

  std::vector<std::string> Log;

 private:
  // Waits for the client's answer to a callback.
  static uint8_t AnswerOf(TTestConnection& connection) {
    TTestFrame answer;
    if (!connection.Receive(answer) || answer.Code != storage::kRequestCallbackResponse) return 0;
    const std::vector<TBytes> items = answer.Items();
    return items.empty() || items[0].empty() ? 0 : items[0][0];
  }

  TBytes Execute(TQueryStatement& statement, TTestConnection& connection) {
    int32_t rows = 0;
    int32_t saved = 0;
    int32_t done = 0;
    for (;;) {
      connection.Send(ReplyFrame(kCallback, {U8(12), U32(static_cast<uint32_t>(done * 25)), Text("Running")}));
      if (AnswerOf(connection) != 0) {
        Log.push_back("aborted");
        break;
      }
      storage::TDataCursor* result = nullptr;
      statement.ExecuteQueries(result);
      const uint8_t kind = statement.MasterQuery->StatementKind;
      Log.push_back("ran kind " + std::to_string(kind));
      if (kind == kStatementStartTransaction) saved = rows;
      if (kind == kStatementRollback) rows = saved;
      if (kind < kStatementStartTransaction) rows += statement.RowsAffected;
      if (kind >= kStatementStartTransaction) connection.Send(ReplyFrame(kCallback, {U8(13), U8(kind), U8(0), U8(0)}));
      connection.Send(ReplyFrame(kCallback, {U8(14), U32(static_cast<uint32_t>(++done))}));
      if (statement.Parser->IsTokenKind(storage::kTokenEnd)) break;
      statement.FreeQueries();
      statement.NewMasterQuery();
      query::ParseSqlStatement(statement.MasterQuery, false, false, nullptr);
      statement.PrepareQueries();
    }
    return ReplyFrame(0, {F64(0.5), U32(static_cast<uint32_t>(rows))});
  }

  storage::testing::TTestEngineServer& Server;
  std::map<uint32_t, std::unique_ptr<TQueryStatement>> Statements;
  uint32_t Next = 900;
};

struct TProgress {
  std::vector<int32_t> Reports;
  std::vector<bool> InTransaction;
  storage::TDataDirectory* Database = nullptr;
  int32_t AbortAt = -1;
};

void OnProgress(void* context, TQueryStatement*, int32_t percent, bool* abort) {
  auto* progress = static_cast<TProgress*>(context);
  progress->Reports.push_back(percent);
  progress->InTransaction.push_back(progress->Database->InTransaction);
  if (percent == progress->AbortAt) *abort = true;
}

class RemoteStatementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Server.Extra = std::ref(Statements);
    Session.IsRemote = true;
    Session.RemotePort = Server.Port();
    Session.RemoteUser = "tester";
    Session.RemotePassword = "secret";
    Session.Remote().WaitTimeoutMs = 20000;
    Session.Login();
    Database = Session.OpenDataDirectory("Test", "", false);
    storage::testing::TTableSpec spec{
        .Fields = {storage::testing::Field("Code", storage::kFieldInteger),
                   storage::testing::Field("Amount", storage::kFieldInteger)}};
    for (size_t i = 0; i < spec.Fields.size(); ++i) spec.Fields[i].Number = static_cast<int16_t>(i + 1);
    spec.Indexes[0].FieldNumbers[0] = 1;
    storage::TDataCursor maker(Database);
    maker.StoreTableName("Stock");
    maker.StoreExclusive(true);
    maker.CreateTable(0, 0, 1, 0, false, "", "", 512, 2, spec.Fields, 0, spec.Indexes, true, nullptr, {}, {},
                      false);
  }
  std::string Amounts() {
    storage::TDataCursor cursor(Database);
    cursor.StoreTableName("Stock");
    cursor.OpenCursor();
    std::vector<uint8_t> row(cursor.RecordSize);
    std::string text;
    cursor.SetToBegin();
    while (cursor.GetNextRecord(row.data()) == 0) {
      uint8_t code[storage::kValueBufferSize] = {};
      uint8_t amount[storage::kValueBufferSize] = {};
      bool isNull = false;
      cursor.ReadFieldValue(1, row.data(), isNull, code);
      cursor.ReadFieldValue(2, row.data(), isNull, amount);
      text += std::to_string(platform::GetI32(code)) + "=" + std::to_string(platform::GetI32(amount)) + " ";
    }
    return text;
  }

  storage::testing::TTempFolder Folder;
  storage::testing::TTestEngineServer Server{Folder.Folder};
  TStatementServer Statements{Server};
  storage::TDataSession Session{false};
  storage::TDataDirectory* Database = nullptr;
};

TEST_F(RemoteStatementTest, ATextOfSeveralStatementsRunsOnTheServerWithItsCallbacks) {
  TProgress progress{.Database = Database};
  {
    TQueryStatement statement(Database);
    EXPECT_NE(statement.RemoteHandle, 0u);
    statement.ProgressContext = &progress;
    statement.ProgressCallback = OnProgress;
    statement.PrepareStatement(
        "INSERT INTO Stock (Code, Amount) VALUES (1, 10); START TRANSACTION; "
        "INSERT INTO Stock (Code, Amount) VALUES (2, 20); COMMIT");
    EXPECT_EQ(statement.StatementKind, kStatementInsert);
    storage::TDataCursor* result = reinterpret_cast<storage::TDataCursor*>(1);
    statement.ExecuteStatement(result, {}, true);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(statement.RowsAffected, 2);
    EXPECT_DOUBLE_EQ(statement.ExecutionTime, 0.5);
  }
  EXPECT_EQ(Statements.Log, (std::vector<std::string>{"ran kind 2", "ran kind 10", "ran kind 2", "ran kind 12"}));
  // Each statement's progress (kind 12), then its count (kind 14); the
  // local database object was in the transaction between its start and
  // its commit.
  EXPECT_EQ(progress.Reports, (std::vector<int32_t>{0, 1, 25, 2, 50, 3, 75, 4}));
  EXPECT_EQ(progress.InTransaction, (std::vector<bool>{false, false, false, true, true, true, true, false}));
  EXPECT_FALSE(Database->InTransaction);
  EXPECT_EQ(Amounts(), "1=10 2=20 ");
  const std::vector<uint16_t> codes = Server.Codes();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), storage::kRequestFreeStmt), 1);
}

TEST_F(RemoteStatementTest, TheProgressCallbackCanStopTheRun) {
  TProgress progress{.Database = Database, .AbortAt = 25};
  TQueryStatement statement(Database);
  statement.ProgressContext = &progress;
  statement.ProgressCallback = OnProgress;
  statement.PrepareStatement("INSERT INTO Stock (Code, Amount) VALUES (1, 10); INSERT INTO Stock (Code, Amount) "
                             "VALUES (2, 20)");
  storage::TDataCursor* result = nullptr;
  statement.ExecuteStatement(result, {}, true);
  EXPECT_EQ(statement.RowsAffected, 1);
  EXPECT_EQ(Amounts(), "1=10 ");
}

TEST_F(RemoteStatementTest, AnExecutionIsNeverSentTwiceAfterALostConnection) {
  TQueryStatement statement(Database);
  statement.PrepareStatement("INSERT INTO Stock (Code, Amount) VALUES (5, 50)");
  Server.DropConnectionAt(storage::kRequestExecuteStmt, true);
  storage::TDataCursor* result = nullptr;
  EXPECT_EQ(storage::testing::ErrorCodeOf([&] { statement.ExecuteStatement(result, {}, false); }), 11276);
  const std::vector<uint16_t> codes = Server.Codes();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), storage::kRequestExecuteStmt), 1);
  EXPECT_EQ(Amounts(), "");
}

TEST_F(RemoteStatementTest, ServerErrorsComeBackWithTheServersTexts) {
  TQueryStatement statement(Database);
  const uint16_t code = storage::testing::ErrorCodeOf([&] { statement.PrepareStatement("SELEKT nothing"); });
  EXPECT_EQ(code, 11949);
}

}  // namespace
}  // namespace query
