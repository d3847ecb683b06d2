// Statements of a remote session run on the server: a text of several
// statements runs there with its callbacks, and the local database object
// follows the transaction statements the server reports.
#include "query/remote_statement.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "query/data_query.h"
#include "query/query_statement.h"
#include "query/isam_query.h"
#include "query/isam_session.h"
#include "data/data_source.h"
#include "storage/cursor/data_cursor.h"
#include "storage/expressions/exp_token.h"
#include "storage/expressions/expression_tree.h"
#include "storage/cursor/cursor_testing.h"
#include "storage/remote/engine_server_testing.h"
#include "storage/remote/remote_client.h"
#include "storage/remote/remote_cursor.h"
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

// Must equal kServerCallback in remote_statement.cpp: ReceiveStatementReply keeps receiving while
// the reply code is this one and takes the first other code as the real reply.
constexpr uint16_t kCallback = 11284;

// The server's half of the statement requests: a statement of the SQL
// engine on the server's database object, run statement by statement so
// each step can be reported to the client. A SELECT's result cursor is lent
// to the engine server, which serves the client's requests on it; a server
// from 30900 runs a leading SELECT when it is prepared, so it can describe
// its result cursor in the prepare reply.
class TStatementServer {
 public:
  explicit TStatementServer(storage::testing::TTestEngineServer& server) : Server(server) {}

  // Serves the four statement requests and gives nullopt for other codes. Items are read with
  // at(), so a frame with too few items, or a statement handle that was freed, throws instead of
  // reading past the data.
  std::optional<TBytes> operator()(const TTestFrame& frame, TTestConnection& connection) {
    const std::vector<TBytes> items = frame.Items();
    auto number = [&](size_t i) { return platform::GetU32(items.at(i).data()); };
    switch (frame.Code) {
      case storage::kRequestCreateStmt: {
        // Handles count up from 900 and are not used again, so 0 is never given out; the client
        // takes a RemoteHandle of 0 to mean that nothing has to be freed.
        const uint32_t handle = Next++;
        Statements[handle].Statement = std::make_unique<TQueryStatement>(Server.DatabaseOf(number(0)));
        return ReplyFrame(0, {U32(handle)});
      }
      case storage::kRequestPrepareStmt: {
        TServed& served = Statements.at(number(0));
        // A cursor lent for the statement's earlier run loses its handle before the statement is
        // prepared anew, so a request on the old handle cannot reach a result that is being
        // replaced.
        Forget(served);
        TQueryStatement& statement = *served.Statement;
        // The client sends the statement handle, the text, the live flag and the row limit. The
        // text is item 2 and the flag item 3; item 1 and the row limit are not read here.
        statement.RequestLive = items.at(3).at(0) != 0;
        statement.PrepareStatement(std::string(items.at(2).begin(), items.at(2).end()));
        std::vector<TBytes> reply = KindAndFlags(statement);
        // The prepare reply must carry the result block for these versions, because
        // ReadKindAndFlags on the client goes on to read it straight after the flags. A block
        // needs an open result, so the SELECT has to run now.
        if (statement.StatementKind == kStatementSelect && Server.Version >= storage::kServer30900) {
          storage::TDataCursor* result = nullptr;
          statement.ExecuteQueries(result);
          Lend(served, result);
          // Tells Execute that its first pass has nothing left to run; without it the SELECT would
          // run a second time and replace the cursor just described to the client.
          served.RanAtPrepare = true;
          Append(reply, ResultBlock(statement, served));
        }
        return ReplyFrame(0, reply);
      }
      case storage::kRequestExecuteStmt:
        return Execute(Statements.at(number(0)), connection);
      case storage::kRequestFreeStmt:
        // The handle is withdrawn first, since erasing the entry destroys the statement that
        // produced the lent cursor.
        Forget(Statements.at(number(0)));
        Statements.erase(number(0));
        return ReplyFrame(0, {});
      default:
        return std::nullopt;
    }
  }

  // One entry for each statement run, "ran kind N", in the order they ran, and "aborted" where the
  // client's answer stopped the text.
  std::vector<std::string> Log;
  // The text of each progress callback: its first byte is the flag the
  // client answers, a 0 byte going on.
  std::string ProgressText = std::string(1, '\0') + "Running";
  // What AnswerOf gave for each progress callback, in order; a stopped run ends with the nonzero
  // byte that stopped it.
  std::vector<uint8_t> Answers;
  // Changes the result cursor block before it goes out.
  std::function<void(std::vector<TBytes>&)> TamperBlock;

 private:
  // One client statement with the result cursor it has lent, if there is one. Result is a plain
  // pointer that is not deleted here, and Handle is 0 while nothing is lent; Forget and Lend
  // change the two together.
  struct TServed {
    std::unique_ptr<TQueryStatement> Statement;
    storage::TDataCursor* Result = nullptr;
    uint32_t Handle = 0;
    bool RanAtPrepare = false;
  };

  static void Append(std::vector<TBytes>& to, const std::vector<TBytes>& items) {
    to.insert(to.end(), items.begin(), items.end());
  }

  // Takes back the lent handle without deleting the cursor. With Handle already 0 the server is
  // not asked, so calling it again does nothing, which lets Lend and the request handlers call it
  // freely.
  void Forget(TServed& served) {
    if (served.Handle != 0) Server.ForgetCursor(served.Handle);
    served.Handle = 0;
    served.Result = nullptr;
  }
  // Replaces what the statement has lent. A null result, as a statement without rows gives, leaves
  // Result null, and Execute then adds no result items to its reply.
  void Lend(TServed& served, storage::TDataCursor* result) {
    Forget(served);
    if (result == nullptr) return;
    served.Result = result;
    served.Handle = Server.LendCursor(result);
  }

  // The order is the one ReadKindAndFlags reads. The fourth flag goes out only from 30600 on,
  // because an older session does not read it and would take it for the next item.
  std::vector<TBytes> KindAndFlags(const TQueryStatement& statement) const {
    std::vector<TBytes> items{U8(statement.StatementKind), U8(statement.ResultIsLive),
                              U8(statement.ResultIsSourceCursor)};
    if (Server.Version >= storage::kServer30600) items.push_back(U8(statement.SelectsAllColumns));
    return items;
  }

  // Writes what ReadResultBlock reads on the client. Both sides ask ResultLayoutOf with the same
  // version and flags, so they agree on whether a database name stands in front and a field list
  // at the end. The served result must not be null.
  std::vector<TBytes> ResultBlock(const TQueryStatement& statement, const TServed& served) {
    storage::TDataCursor& result = *served.Result;
    const storage::TRemoteResultLayout layout =
        storage::ResultLayoutOf(Server.Version, statement.ResultIsLive, statement.SelectsAllColumns);
    std::vector<TBytes> block;
    // The name, where the layout has one, comes before everything else and moves the cursor handle
    // from item 0 to item 1. Tests that change block[0] depend on which of the two stands there.
    if (layout.NamedDatabase) block.push_back(Text(statement.Database->DatabaseName));
    Append(block, {U32(served.Handle), Text(result.TableName), U8(result.Exclusive), U8(result.InMemory),
                   U8(result.Temporary), U8(result.ResultSet), U8(result.SourceTable)});
    Append(block, storage::testing::TTestEngineServer::OpenReplyItems(result, true));
    if (layout.FieldList) {
      block.push_back(storage::testing::U16(result.FieldCount));
      for (const storage::TFieldDescriptor& field : result.FieldList) {
        std::string bytes(storage::TFieldDescriptor::kSize, '\0');
        field.EncodeTo(reinterpret_cast<uint8_t*>(bytes.data()));
        block.push_back(Text(bytes));
        // Only a computed column is followed by an expression tree, and only from 30800 on: first
        // its size, then its bytes. When the last column is computed, the tree is therefore the
        // block's last item and its size the one before, which the edit test uses.
        if (!field.Computed || Server.Version < storage::kServer30800) continue;
        std::vector<uint8_t> tree;
        storage::WriteExpressionTree(static_cast<storage::TExpToken*>(field.Expression), tree);
        block.push_back(U32(static_cast<uint32_t>(tree.size())));
        block.push_back(Text(std::string(tree.begin(), tree.end())));
      }
    }
    // Runs on the finished block, so a test can count positions from either end. It is called for
    // blocks in prepare replies, kind 13 callbacks and execute replies alike.
    if (TamperBlock) TamperBlock(block);
    return block;
  }

  // Waits for the client's answer to a callback.
  static uint8_t AnswerOf(TTestConnection& connection) {
    // Gives the first byte of the client's answer. A closed connection, a frame of another kind or
    // an empty answer gives 0, the same value as a client that lets the run go on.
    TTestFrame answer;
    if (!connection.Receive(answer) || answer.Code != storage::kRequestCallbackResponse) return 0;
    const std::vector<TBytes> items = answer.Items();
    return items.empty() || items[0].empty() ? 0 : items[0][0];
  }

  // Runs the text one statement per pass: a progress callback and its answer, the run, the
  // callbacks that report it, then parsing the next statement. The closing reply, with time, row
  // count and a possible result, goes out once after the loop, whether the text ended or the
  // client stopped it.
  TBytes Execute(TServed& served, TTestConnection& connection) {
    TQueryStatement& statement = *served.Statement;
    int32_t rows = 0;
    int32_t saved = 0;
    int32_t done = 0;
    for (;;) {
      // The percentage is simply 25 for each finished statement: 0 before the first, 25 before the
      // second, 50 before the third. Tests pick the statement to stop at by this number.
      connection.Send(ReplyFrame(kCallback, {U8(12), U32(static_cast<uint32_t>(done * 25)), Text(ProgressText)}));
      const uint8_t answer = AnswerOf(connection);
      Answers.push_back(answer);
      // A nonzero byte other than 1 stops the run too. The statements already run keep their
      // effect and their rows stay counted, and the client gets an ordinary reply instead of an
      // error.
      if (answer != 0) {
        Log.push_back("aborted");
        break;
      }
      // Clearing the flag limits the skip to the leading SELECT; statements later in the text run
      // in the branch below.
      if (served.RanAtPrepare) {
        served.RanAtPrepare = false;
      } else {
        storage::TDataCursor* result = nullptr;
        statement.ExecuteQueries(result);
        Lend(served, result);
      }
      const uint8_t kind = statement.MasterQuery->StatementKind;
      Log.push_back("ran kind " + std::to_string(kind));
      // The row count is kept as a transaction would leave it: a start remembers it and a rollback
      // returns to it. With one row inserted before the start and one after it, rows goes 1, 2 and
      // back to 1. The transaction statements themselves add nothing.
      if (kind == kStatementStartTransaction) saved = rows;
      if (kind == kStatementRollback) rows = saved;
      if (kind < kStatementStartTransaction) rows += statement.RowsAffected;
      // Every statement after the first says what it is.
      if (done > 0) {
        // The first statement was described in the prepare reply, so only later ones need this.
        // For a SELECT from 30900 on the result block must follow the flags, since the client
        // reads it as part of the same callback.
        std::vector<TBytes> items{U8(13)};
        Append(items, KindAndFlags(statement));
        if (kind == kStatementSelect && Server.Version >= storage::kServer30900)
          Append(items, ResultBlock(statement, served));
        connection.Send(ReplyFrame(kCallback, items));
      }
      // Sent after the kind 13 callback, so the client's database object has already followed a
      // start or commit when its progress callback sees the count. The increment makes the count
      // start at 1 and also moves the next percentage on.
      connection.Send(ReplyFrame(kCallback, {U8(14), U32(static_cast<uint32_t>(++done))}));
      // Leaving here, before the cleanup below, keeps the last statement's queries and lent cursor
      // alive for the client to read.
      if (statement.Parser->IsTokenKind(storage::kTokenEnd)) break;
      // The handle goes before the queries that produced the cursor are freed. After that a fresh
      // master query takes the next statement from the same parser, which stands just behind the
      // statement that ran.
      Forget(served);
      statement.FreeQueries();
      statement.NewMasterQuery();
      query::ParseSqlStatement(statement.MasterQuery, false, false, nullptr);
      statement.PrepareQueries();
    }
    std::vector<TBytes> reply{F64(0.5), U32(static_cast<uint32_t>(rows))};
    // Only a text that ends in a SELECT has result items in its reply, matching the early return
    // of null in RemoteExecuteStatement for other kinds.
    if (statement.StatementKind == kStatementSelect && served.Result != nullptr) {
      // From 30900 on the client already has the cursor, from the prepare reply or a kind 13
      // callback, and reads only its position here; an older client expects the whole block now.
      if (Server.Version >= storage::kServer30900)
        Append(reply, storage::testing::TTestEngineServer::PositionReplyItems(*served.Result));
      else
        Append(reply, ResultBlock(statement, served));
    }
    return ReplyFrame(0, reply);
  }

  storage::testing::TTestEngineServer& Server;
  std::map<uint32_t, TServed> Statements;
  uint32_t Next = 900;
};

// What OnProgress saw and when it should stop the run. Database must be set, because it is read at
// every report.
struct TProgress {
  // Percentages and statement counts mixed in order of arrival, since the client hands both kind
  // 12 and kind 14 to the same callback.
  std::vector<int32_t> Reports;
  std::vector<bool> InTransaction;
  storage::TDataDirectory* Database = nullptr;
  // The report at which to stop; -1 matches none, as percentages and counts here are not negative.
  int32_t AbortAt = -1;
};

// Sets the flag only at AbortAt and otherwise leaves it as it came, so the client returns the
// server's own byte. The transaction state is read during the call, which shows how far the local
// database object has followed at that moment.
void OnProgress(void* context, TQueryStatement*, int32_t percent, bool* abort) {
  auto* progress = static_cast<TProgress*>(context);
  progress->Reports.push_back(percent);
  progress->InTransaction.push_back(progress->Database->InTransaction);
  if (percent == progress->AbortAt) *abort = true;
}

// A test server on a temporary folder, a logged-in remote session and an empty table Stock (Code,
// Amount) made through that session.
class RemoteStatementTest : public ::testing::Test {
 protected:
  // The version the server announces.
  virtual uint64_t ServerVersion() const { return storage::testing::TTestEngineServer::kVersion; }

  void SetUp() override {
    // Passed by reference, so the Log and Answers a test reads and the TamperBlock it sets belong
    // to the very object that serves the requests.
    Server.Extra = std::ref(Statements);
    // Asked here and not in a constructor, so a derived fixture's version applies. It is set
    // before Login because the client chooses the layout of requests and replies by the version of
    // its server.
    Server.Version = ServerVersion();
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
    // Field numbers start at 1, so Code is field 1 and Amount field 2, the numbers Amounts reads
    // below.
    for (size_t i = 0; i < spec.Fields.size(); ++i) spec.Fields[i].Number = static_cast<int16_t>(i + 1);
    spec.Indexes[0].FieldNumbers[0] = 1;
    storage::TDataCursor maker(Database);
    maker.StoreTableName("Stock");
    maker.StoreExclusive(true);
    maker.CreateTable(0, 0, 1, 0, false, "", "", 512, 2, spec.Fields, 0, spec.Indexes, true, nullptr, {}, {},
                      false);
  }
  // Reads Stock with a cursor of its own instead of a SELECT, so the check does not lean on the
  // statement requests under test. Rows come as "1=10 2=20 ", and an empty table gives an empty
  // string.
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

  // The order of these members matters: Server needs the folder and Statements refers to Server.
  // Members are destroyed in reverse, so the session goes while its server still stands, and the
  // server before its folder.
  storage::testing::TTempFolder Folder;
  storage::testing::TTestEngineServer Server{Folder.Folder};
  TStatementServer Statements{Server};
  storage::TDataSession Session{false};
  storage::TDataDirectory* Database = nullptr;
};

TEST_F(RemoteStatementTest, ATextOfSeveralStatementsRunsOnTheServerWithItsCallbacks) {
  TProgress progress{.Database = Database};
  {
    // The inner block ends the statement's life before the checks below, which count the free
    // request its destruction sends.
    TQueryStatement statement(Database);
    EXPECT_NE(statement.RemoteHandle, 0u);
    statement.ProgressContext = &progress;
    statement.ProgressCallback = OnProgress;
    statement.PrepareStatement(
        "INSERT INTO Stock (Code, Amount) VALUES (1, 10); START TRANSACTION; "
        "INSERT INTO Stock (Code, Amount) VALUES (2, 20); COMMIT");
    // After preparation only the first statement of the text is known; the kinds of the others
    // arrive while it executes.
    EXPECT_EQ(statement.StatementKind, kStatementInsert);
    // An invalid pointer that must not be followed: it shows that ExecuteStatement itself sets the
    // result to null when the text gives no rows.
    storage::TDataCursor* result = reinterpret_cast<storage::TDataCursor*>(1);
    statement.ExecuteStatement(result, {}, true);
    EXPECT_EQ(result, nullptr);
    // One row from each INSERT; the start and the commit add none.
    EXPECT_EQ(statement.RowsAffected, 2);
    EXPECT_DOUBLE_EQ(statement.ExecutionTime, 0.5);
  }
  EXPECT_EQ(Statements.Log, (std::vector<std::string>{"ran kind 2", "ran kind 10", "ran kind 2", "ran kind 12"}));
  // Each statement's progress (kind 12), then its count (kind 14); the
  // local database object was in the transaction between its start and
  // its commit.
  EXPECT_EQ(progress.Reports, (std::vector<int32_t>{0, 1, 25, 2, 50, 3, 75, 4}));
  // Each entry belongs to the report at the same place above. The third, at 25, is still false
  // because START TRANSACTION runs only after it; the last is false because the commit is followed
  // before its count arrives.
  EXPECT_EQ(progress.InTransaction, (std::vector<bool>{false, false, false, true, true, true, true, false}));
  EXPECT_FALSE(Database->InTransaction);
  EXPECT_EQ(Amounts(), "1=10 2=20 ");
  const std::vector<uint16_t> codes = Server.Codes();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), storage::kRequestFreeStmt), 1);
}

// The report of 25 comes after the first INSERT and before the second. Stopping there leaves one
// row stored and counted, and the client's call returns without an error.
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

TEST_F(RemoteStatementTest, AProgressCallbackAnswersTheFirstByteOfTheServersText) {
  // The flag the callback sees is the text's first byte; left alone, that
  // byte goes back as it came.
  const struct {
    const char* Name;
    std::string Text;
    int32_t AbortAt;
    bool Callback;
    // The byte expected for each progress callback. 'S' is nonzero, so the server stops after one
    // answer, and an unchanged flag sends 'S' itself, not 1. In the rewritten case the report of 0
    // goes on with 0 and the report of 25 is answered with 1.
    std::vector<uint8_t> Answers;
  } cases[] = {
      {"go on, no callback", std::string(1, '\0') + "x", -1, false, {0, 0}},
      {"stop, no callback", "Stop", -1, false, {'S'}},
      {"stop left alone", "Stop", -1, true, {'S'}},
      {"go on rewritten to stop", std::string(1, '\0') + "x", 25, true, {0, 1}},
  };
  int32_t code = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Statements.ProgressText = c.Text;
    Statements.Answers.clear();
    TProgress progress{.Database = Database, .AbortAt = c.AbortAt};
    TQueryStatement statement(Database);
    if (c.Callback) {
      statement.ProgressContext = &progress;
      statement.ProgressCallback = OnProgress;
    }
    // Rows of earlier cases stay in the table, so each case takes two codes of its own: 2 and 3,
    // then 4 and 5, and so on.
    code += 2;
    statement.PrepareStatement("INSERT INTO Stock (Code, Amount) VALUES (" + std::to_string(code) +
                               ", 1); INSERT INTO Stock (Code, Amount) VALUES (" + std::to_string(code + 1) + ", 1)");
    storage::TDataCursor* result = nullptr;
    // The last argument tells the server whether progress is wanted, but this server sends its
    // callbacks either way, so the cases without a callback are answered too.
    statement.ExecuteStatement(result, {}, c.Callback);
    EXPECT_EQ(Statements.Answers, c.Answers);
  }
}

TEST_F(RemoteStatementTest, AnExecutionIsNeverSentTwiceAfterALostConnection) {
  TQueryStatement statement(Database);
  statement.PrepareStatement("INSERT INTO Stock (Code, Amount) VALUES (5, 50)");
  // Set after the preparation, so the loss falls on the execute request. That one runs with
  // TRepeat::kNever, and the error reaches the caller instead of a reconnect and a second sending.
  Server.DropConnectionAt(storage::kRequestExecuteStmt, true);
  storage::TDataCursor* result = nullptr;
  EXPECT_EQ(storage::testing::ErrorCodeOf([&] { statement.ExecuteStatement(result, {}, false); }), 11276);
  const std::vector<uint16_t> codes = Server.Codes();
  EXPECT_EQ(std::count(codes.begin(), codes.end(), storage::kRequestExecuteStmt), 1);
  EXPECT_EQ(Amounts(), "");
}

TEST_F(RemoteStatementTest, ServerErrorsComeBackWithTheServersTexts) {
  TQueryStatement statement(Database);
  // The text fails in the server's own PrepareStatement, and the client's call must raise the same
  // engine error code.
  const uint16_t code = storage::testing::ErrorCodeOf([&] { statement.PrepareStatement("SELEKT nothing"); });
  EXPECT_EQ(code, 11949);
}

// ---------------------------------------------------------------- SELECT results

// Every field of every row the cursor steps through, read as integers.
std::string RowsOf(storage::TDataCursor& cursor) {
  // Rows end with a space and fields are split by commas, as in "5,50 1,40 "; no rows give an
  // empty string. The fields must be integers. It starts from the beginning each time, so a cursor
  // can be read again.
  std::vector<uint8_t> row(cursor.RecordSize);
  std::string text;
  cursor.SetToBegin();
  while (cursor.GetNextRecord(row.data()) == 0) {
    for (uint16_t field = 1; field <= cursor.FieldCount; ++field) {
      uint8_t value[storage::kValueBufferSize] = {};
      bool isNull = false;
      cursor.ReadFieldValue(field, row.data(), isNull, value);
      text += (field > 1 ? "," : "") + (isNull ? std::string("null") : std::to_string(platform::GetI32(value)));
    }
    text += " ";
  }
  return text;
}

// A server from 30900 describes a SELECT's result cursor when it prepares
// it, an older one when it executes it.
class RemoteSelectTest : public RemoteStatementTest, public ::testing::WithParamInterface<uint64_t> {
 protected:
  uint64_t ServerVersion() const override { return GetParam(); }

  // The amounts do not rise with the codes, so a wrong sort order or a wrong filter shows in the
  // rows. The five inserts are one text and cost one execute request.
  void Fill() {
    TQueryStatement statement(Database);
    statement.PrepareStatement(
        "INSERT INTO Stock (Code, Amount) VALUES (1, 40); INSERT INTO Stock (Code, Amount) VALUES (2, 10); "
        "INSERT INTO Stock (Code, Amount) VALUES (3, 30); INSERT INTO Stock (Code, Amount) VALUES (4, 20); "
        "INSERT INTO Stock (Code, Amount) VALUES (5, 50)");
    storage::TDataCursor* result = nullptr;
    statement.ExecuteStatement(result, {}, false);
  }
};

TEST_P(RemoteSelectTest, ASelectGivesTheRowsALocalRunGives) {
  Fill();
  struct Case {
    const char* text;
    const char* rows;
  };
  // An empty string means a result without rows, "none" that no result cursor came back. The cases
  // build on each other: the fourth adds the row with code 6 and the fifth deletes it again,
  // giving "none" because its last statement is not a SELECT.
  const Case cases[] = {
      {"SELECT Code, Amount FROM Stock WHERE Amount > 15 ORDER BY Amount DESC", "5,50 1,40 3,30 4,20 "},
      {"SELECT Amount, Code FROM Stock WHERE Code < 4 ORDER BY Code", "40,1 10,2 30,3 "},
      {"SELECT Code FROM Stock WHERE Amount > 100 ORDER BY Code", ""},
      // The last statement of a text gives the result.
      {"INSERT INTO Stock (Code, Amount) VALUES (6, 60); SELECT Code FROM Stock WHERE Code >= 4 ORDER BY Code DESC",
       "6 5 4 "},
      {"SELECT Code FROM Stock ORDER BY Code; DELETE FROM Stock WHERE Code = 6", "none"},
  };
  // A local session on the server's own folder reads the same table files, which gives the rows to
  // compare with.
  storage::TDataSession local(false);
  storage::TDataDirectory* localDatabase = local.OpenDataDirectory("Local", Folder.Folder, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string remoteRows = "none";
    {
      // The block frees the remote statement and its result cursor before the local run begins.
      TQueryStatement statement(Database);
      statement.PrepareStatement(c.text);
      storage::TDataCursor* result = nullptr;
      statement.ExecuteStatement(result, {}, false);
      if (result != nullptr) {
        EXPECT_TRUE(result->IsRemote());
        EXPECT_EQ(result, statement.RemoteResultCursor);
        remoteRows = RowsOf(*result);
        // Stepping again from the start reads the same rows.
        EXPECT_EQ(RowsOf(*result), remoteRows);
      }
    }
    EXPECT_EQ(remoteRows, c.rows);
    if (std::string(c.text).find("INSERT") != std::string::npos ||
        std::string(c.text).find("DELETE") != std::string::npos)
      continue;  // ran once, on the server
    TQueryStatement statement(localDatabase);
    statement.PrepareStatement(c.text);
    storage::TDataCursor* result = nullptr;
    statement.ExecuteStatement(result, {}, false);
    EXPECT_EQ(result != nullptr ? RowsOf(*result) : std::string("none"), remoteRows);
  }
  // One request from Fill and one for each of the five cases, however many statements a text has;
  // the local runs send none.
  EXPECT_EQ(Server.CountOf(storage::kRequestExecuteStmt), 6);
}

TEST_P(RemoteSelectTest, TheResultCursorReadsAheadInBatches) {
  Fill();
  TQueryStatement statement(Database);
  statement.PrepareStatement("SELECT Code FROM Stock WHERE Amount >= 10 ORDER BY Code");
  storage::TDataCursor* result = nullptr;
  statement.ExecuteStatement(result, {}, false);
  ASSERT_NE(result, nullptr);
  // A batch may hold ten records and the result has five, so a single request brings every row and
  // also tells the cursor that the end is reached.
  result->RemoteState->ReadAhead = 10;
  const int64_t before = Server.CountOf(storage::kRequestGetNextRecord);
  EXPECT_EQ(RowsOf(*result), "1 2 3 4 5 ");
  EXPECT_EQ(Server.CountOf(storage::kRequestGetNextRecord) - before, 1);
}

// Each case spoils one part of the block and expects the client's kShortReply code. The positions
// assume a block with neither a database name in front nor a field list at the end, so item 0 is
// the cursor handle and the last item the index.
TEST_P(RemoteSelectTest, AMalformedResultBlockEndsWithTheEnginesError) {
  Fill();
  struct Case {
    const char* name;
    std::function<void(std::vector<TBytes>&)> change;
  };
  const Case cases[] = {
      {"block cut short", [](std::vector<TBytes>& block) { block.resize(block.size() - 3); }},
      {"no cursor handle", [](std::vector<TBytes>& block) { block[0] = U32(0); }},
      {"an index the table does not have", [](std::vector<TBytes>& block) { block.back() = U8(200); }},
      {"a record count below zero",
       [](std::vector<TBytes>& block) { block[block.size() - 11] = U32(0x80000000u); }},
      {"a header that does not describe a table",
       [](std::vector<TBytes>& block) { block[9].assign(block[9].size(), 0xEE); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Statements.TamperBlock = c.change;
    TQueryStatement statement(Database);
    // Both calls stand inside because the version decides which one reads the block: the
    // preparation from 30900 on, the execution before that.
    const uint16_t code = storage::testing::ErrorCodeOf([&] {
      statement.PrepareStatement("SELECT Code FROM Stock ORDER BY Code");
      storage::TDataCursor* result = nullptr;
      statement.ExecuteStatement(result, {}, false);
    });
    EXPECT_EQ(code, 15002);
    // ReadResultBlock sets the statement's result fields only after the cursor has opened, so a
    // failure leaves none of them pointing at a freed cursor.
    EXPECT_EQ(statement.RemoteResultCursor, nullptr);
    Statements.TamperBlock = nullptr;
    // The session goes on: the same statement runs again untouched.
    statement.PrepareStatement("SELECT Code FROM Stock WHERE Code > 3 ORDER BY Code");
    storage::TDataCursor* result = nullptr;
    statement.ExecuteStatement(result, {}, false);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(RowsOf(*result), "4 5 ");
  }
}

TEST_P(RemoteSelectTest, ALiveResultStepsThroughTheSourceTableOnItsDatabase) {
  Fill();
  TQueryStatement statement(Database);
  statement.RequestLive = true;
  statement.PrepareStatement("SELECT Amount, Code FROM Stock WHERE Amount > 15");
  storage::TDataCursor* result = nullptr;
  statement.ExecuteStatement(result, {}, false);
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(statement.ResultIsLive);
  // The server names the database that holds a live result; the field
  // list it sends makes the cursor show the selected columns.
  EXPECT_EQ(statement.RemoteResultName, "Test");
  // The name matches a database the session already holds, so the same object is used again
  // instead of a second one.
  EXPECT_EQ(statement.RemoteResultDatabase, Database);
  EXPECT_EQ(RowsOf(*result), "40,1 30,3 20,4 50,5 ");

  // A database the client does not hold yet is taken without a request in
  // the middle of the reply; the result's requests need no database handle.
  Statements.TamperBlock = [](std::vector<TBytes>& block) { block[0] = Text("Elsewhere"); };
  const int64_t opened = Server.CountOf(storage::kRequestOpenDataDir);
  TQueryStatement elsewhere(Database);
  elsewhere.RequestLive = true;
  elsewhere.PrepareStatement("SELECT Code FROM Stock WHERE Amount < 35");
  elsewhere.ExecuteStatement(result, {}, false);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(elsewhere.RemoteResultName, "Elsewhere");
  // The new object has no handle on the server, so DropResult later closes it without sending a
  // close request.
  EXPECT_NE(elsewhere.RemoteResultDatabase, Database);
  EXPECT_EQ(RowsOf(*result), "2 3 4 ");
  EXPECT_EQ(Server.CountOf(storage::kRequestOpenDataDir), opened);
}

TEST_P(RemoteSelectTest, ALiveResultsComputedColumnArrivesWithItsExpression) {
  Fill();
  TQueryStatement statement(Database);
  statement.RequestLive = true;
  statement.PrepareStatement("SELECT Code, Amount * 2 AS Twice FROM Stock WHERE Amount > 25");
  storage::TDataCursor* result = nullptr;
  statement.ExecuteStatement(result, {}, false);
  ASSERT_NE(result, nullptr);
  // The field list brings the computed column with its expression tree;
  // the stored column reads as on the server.
  ASSERT_EQ(result->FieldCount, 2);
  EXPECT_TRUE(result->FieldList[1].Computed);
  EXPECT_NE(result->FieldList[1].Expression, nullptr);
  std::vector<uint8_t> row(result->RecordSize);
  std::string codes;
  result->SetToBegin();
  while (result->GetNextRecord(row.data()) == 0) {
    uint8_t value[storage::kValueBufferSize] = {};
    bool isNull = false;
    result->ReadFieldValue(1, row.data(), isNull, value);
    codes += std::to_string(platform::GetI32(value)) + " ";
  }
  // Amounts 40, 30 and 50 pass the condition, which are the codes 1, 3 and 5.
  EXPECT_EQ(codes, "1 3 5 ");
}

// Every field of every row, read by the field's type: whole numbers, texts
// and "null".
std::string ValuesOf(storage::TDataCursor& cursor) {
  std::vector<uint8_t> row(cursor.RecordSize);
  std::string text;
  cursor.SetToBegin();
  while (cursor.GetNextRecord(row.data()) == 0) {
    for (uint16_t field = 1; field <= cursor.FieldCount; ++field) {
      // One byte more than a value needs, and zeroed for every field, so a text that fills the
      // whole buffer still ends in a zero byte.
      uint8_t value[storage::kValueBufferSize + 1] = {};
      bool isNull = false;
      cursor.ReadFieldValue(field, row.data(), isNull, value);
      // Field numbers start at 1 while FieldList is indexed from 0.
      const uint8_t type = cursor.FieldList[field - 1u].Type;
      text += field > 1 ? "," : "";
      if (isNull)
        text += "null";
      else if (type == storage::kFieldString)
        text += reinterpret_cast<const char*>(value);
      else if (type == storage::kFieldSmallInt)
        text += std::to_string(platform::GetI16(value));
      else
        text += std::to_string(platform::GetI32(value));
    }
    text += " ";
  }
  return text;
}

// A table of goods on the server, one of them without a quantity.
void MakeGoods(storage::TDataDirectory* database) {
  storage::testing::TTableSpec spec{.Fields = {storage::testing::Field("Code", storage::kFieldInteger),
                                               storage::testing::Field("Name", storage::kFieldString, 12),
                                               storage::testing::Field("Price", storage::kFieldInteger),
                                               storage::testing::Field("Qty", storage::kFieldInteger)}};
  for (size_t i = 0; i < spec.Fields.size(); ++i) spec.Fields[i].Number = static_cast<int16_t>(i + 1);
  storage::TDataCursor maker(database);
  maker.StoreTableName("Goods");
  maker.StoreExclusive(true);
  maker.CreateTable(0, 0, 1, 0, false, "", "", 512, 4, spec.Fields, 0, spec.Indexes, true, nullptr, {}, {},
                    false);
  TQueryStatement fill(database);
  // The nut gets no Qty and so holds null there, which lets the tests see null carried through a
  // computed column.
  fill.PrepareStatement(
      "INSERT INTO Goods (Code, Name, Price, Qty) VALUES (1, 'bolt', 3, 10); "
      "INSERT INTO Goods (Code, Name, Price) VALUES (2, 'nut', 2); "
      "INSERT INTO Goods (Code, Name, Price, Qty) VALUES (3, 'washer', 5, 4)");
  storage::TDataCursor* none = nullptr;
  fill.ExecuteStatement(none, {}, false);
}

TEST_P(RemoteSelectTest, ALiveResultsComputedColumnsReadWhatALocalRunReads) {
  MakeGoods(Database);
  struct Case {
    const char* text;
    const char* rows;
  };
  const Case cases[] = {
      {"SELECT Code, Price * Qty AS Total FROM Goods", "1,30 2,null 3,20 "},
      {"SELECT UPPER(Name) AS Big, Code FROM Goods", "BOLT,1 NUT,2 WASHER,3 "},
      // Columns in another order than the table's, the condition a filter.
      {"SELECT Qty, Name, Price + Code AS Sum FROM Goods WHERE Code > 1", "null,nut,4 4,washer,8 "},
      {"SELECT Qty + 1 AS More, Price, Name || '!' AS Loud FROM Goods", "11,3,bolt! null,2,nut! 5,5,washer! "},
  };
  storage::TDataSession local(false);
  storage::TDataDirectory* localDatabase = local.OpenDataDirectory("Local", Folder.Folder, false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The same text must give the same rows on both databases. The remote run computes from the
    // tree the server sent, the local one from its own, and IsRemote below confirms which of the
    // two was really used.
    for (storage::TDataDirectory* database : {Database, localDatabase}) {
      TQueryStatement statement(database);
      statement.RequestLive = true;
      statement.PrepareStatement(c.text);
      storage::TDataCursor* result = nullptr;
      statement.ExecuteStatement(result, {}, false);
      ASSERT_NE(result, nullptr);
      EXPECT_TRUE(statement.ResultIsLive);
      EXPECT_EQ(result->IsRemote(), database == Database);
      EXPECT_EQ(ValuesOf(*result), c.rows);
    }
  }
}

// The client works a computed column out itself when a stored field of the
// record changes, from the tree the server sent; a tree naming a field the
// table lacks ends with the engine's error instead of reading other bytes.
TEST_P(RemoteSelectTest, ALiveResultsComputedColumnFollowsAnEditOnTheClient) {
  MakeGoods(Database);
  struct Case {
    const char* name;
    // Given to every column node of the tree, so with 1 the product Price * Qty turns into Code *
    // Code.
    uint16_t naming;  // the field number the tree's columns are given; 0 = as sent
    uint16_t error;
    // As sent, price 3 times the new quantity 6 gives 18; with both columns naming Code it is 1 *
    // 1 = 1. Cases that expect an error do not reach this check.
    int32_t total;  // after the quantity became 6
    bool blob = false;  // the tree's columns say they are blobs
  };
  const Case cases[] = {
      {"as sent", 0, 0, 18},
      // Column numbers count the table's fields, not the result's: field 1
      // is Code, though the result's first column is Qty.
      {"the table's first field", 1, 0, 1},
      {"a field past the table's", 9, 9985, 0},
      {"no field", 0xFFFF, 9985, 0},
      {"a blob column naming a number field", 3, 9985, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Statements.TamperBlock = [&](std::vector<TBytes>& block) {
      if (c.naming == 0) return;
      // Each item carries its length in front.
      storage::TReadTree read = storage::ReadExpressionTree(block.back().data() + 4, block.back().size() - 4);
      // Visits the whole tree through both children; a null child ends the descent.
      std::function<void(storage::TExpToken*)> rename = [&](storage::TExpToken* node) {
        if (node == nullptr) return;
        if (node->Kind == storage::kColumnNode) {
          node->FieldNumber = c.naming;
          if (c.blob) node->DataType = storage::kFieldBlob;
        }
        rename(node->Left.get());
        rename(node->Right.get());
      };
      rename(read.Tree.get());
      std::vector<uint8_t> tree;
      storage::WriteExpressionTree(read.Tree.get(), tree);
      // The size item in front of the tree is written again as well, because the two must agree
      // once the tree has been rebuilt.
      block[block.size() - 2] = U32(static_cast<uint32_t>(tree.size()));
      block.back() = Text(std::string(tree.begin(), tree.end()));
    };
    TQueryStatement statement(Database);
    statement.RequestLive = true;
    statement.PrepareStatement("SELECT Qty, Price * Qty AS Total FROM Goods WHERE Code = 1");
    storage::TDataCursor* result = nullptr;
    statement.ExecuteStatement(result, {}, false);
    Statements.TamperBlock = nullptr;
    ASSERT_NE(result, nullptr);
    ASSERT_TRUE(result->IsRemote());
    // The row as the server worked it out.
    EXPECT_EQ(ValuesOf(*result), "10,30 ");
    std::vector<uint8_t> row(result->RecordSize);
    result->SetToBegin();
    ASSERT_EQ(result->GetNextRecord(row.data()), 0);
    uint8_t six[storage::kValueBufferSize] = {};
    platform::PutI32(six, 6);
    // Writing Qty, the result's first field, makes the client compute Total again inside this
    // call, so a bad tree raises its error here. Only the row buffer changes; no record is stored.
    const uint16_t code =
        storage::testing::ErrorCodeOf([&] { result->WriteFieldValue(1, row.data(), false, false, six); });
    EXPECT_EQ(code, c.error);
    if (c.error != 0) continue;
    uint8_t total[storage::kValueBufferSize] = {};
    // Starts as true, so the check below passes only if the read really reports a value.
    bool isNull = true;
    result->ReadFieldValue(2, row.data(), isNull, total);
    EXPECT_FALSE(isNull);
    EXPECT_EQ(platform::GetI32(total), c.total);
  }
}

// The two versions take the two paths for the result block, in the execute reply for 30800 and in
// the prepare reply for 30900. Both are new enough to receive expression trees.
INSTANTIATE_TEST_SUITE_P(Servers, RemoteSelectTest, ::testing::Values(uint64_t{30800}, uint64_t{30900}),
                         [](const auto& info) { return "Version" + std::to_string(info.param); });

// A query component on a remote session opens the server's result and
// fills its window of records with one request.
TEST(RemoteQueryDataSet, AQueryFillsItsWindowFromARemoteResultWithOneRequest) {
  storage::testing::TTempFolder folder;
  storage::testing::TTestEngineServer server(folder.Folder);
  TStatementServer statements(server);
  server.Extra = std::ref(statements);
  {
    // The table is made on the server's folder directly.
    storage::TDataSession local(false);
    // This local session and its database end with the block, before the remote session begins to
    // use the table.
    storage::TDataDirectory* database = local.OpenDataDirectory("Fill", folder.Folder, false);
    TQueryStatement create(database);
    create.PrepareStatement("CREATE TABLE Stock (Code INTEGER, Amount INTEGER)");
    storage::TDataCursor* none = nullptr;
    create.ExecuteStatement(none, {}, false);
    for (int code = 1; code <= 30; ++code) {
      TQueryStatement insert(database);
      insert.PrepareStatement("INSERT INTO Stock (Code, Amount) VALUES (" + std::to_string(code) + ", " +
                              std::to_string(code * 10) + ")");
      insert.ExecuteStatement(none, {}, false);
    }
  }
  TIsamSession session;
  session.SetSessionName("RemoteQueries");
  session.SetSessionType(stRemote);
  session.SetRemotePort(server.Port());
  session.SetRemoteUser("tester");
  session.SetRemotePassword("secret");
  session.SetActive(true);
  {
    TIsamQuery query;
    // The query finds its session by this name, so it must be the one given to the session above.
    query.SetSessionName("RemoteQueries");
    query.SetDatabaseName("Test");
    query.SetSQL("SELECT Code, Amount FROM Stock WHERE Amount > 50 ORDER BY Code DESC");
    data::TDataSource source(&query);
    data::TDataLink link;
    link.SetDataSource(&source);
    // Set before Open, so that opening the query already fills a window of ten records.
    link.SetBufferCount(10);
    query.Open();
    // The window of ten records came with one request.
    EXPECT_EQ(link.RecordCount(), 10);
    EXPECT_EQ(server.CountOf(storage::kRequestGetNextRecord), 1);
    std::string codes;
    // Walks past the first ten records, so the window has to move on through the rest without
    // losing or repeating a row.
    for (query.First(); !query.Eof(); query.Next()) codes += query.Fields(0).AsString() + " ";
    EXPECT_EQ(codes, "30 29 28 27 26 25 24 23 22 21 20 19 18 17 16 15 14 13 12 11 10 9 8 7 6 ");
    query.Close();
  }
  // The query, its source and the link are gone by now, so nothing still uses the session when it
  // closes.
  session.SetActive(false);
}

}  // namespace
}  // namespace query
