/*
 * Drives a TDataSession in remote mode against a scripted test server and checks which request
 * frames its calls produce. SetUp fixes the server's replies and logs in, so a handshake and a
 * login are on record before a test body starts; Requests and RequestCodes cut these two off and
 * give the rest in order. The tests then call session, directory and transaction operations and
 * compare the recorded codes and item bytes with the expected ones. Assigning a request code to
 * failing_ in mid-test turns the server's later replies to that code into errors.
 */
#include "storage/remote/database_requests.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "storage/remote/remote_client.h"
#include "storage/remote/remote_server_testing.h"
#include "storage/remote/request_catalogue.h"
#include "storage/runtime/engine_error.h"
#include "storage/tables/data_directory.h"
#include "storage/tables/data_session.h"
#include "storage/tables/transactions.h"

namespace storage {
namespace {

using namespace storage::testing;

// A logged-in remote session on a test server that hands out database
// handles from 40 and answers `TableExists` with yes; requests named in
// `failing` get an error reply.
class RemoteDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<TTestRemoteServer>([this](const TTestFrame& frame) {
      if (frame.Code == kRequestConnectParams) return TTestAction{HandshakeReply(7, serverVersion_)};
      // The second of the six texts is the one the client reports as the database name. This check
      // stands before the normal replies, so a failing code gets no other answer.
      if (failing_ == frame.Code)
        return TTestAction{ReplyFrame(11294, {Text(""), Text("Sales"), Text(""), Text(""), Text(""), Text("")})};
      if (frame.Code == kRequestOpenDataDir) return TTestAction{ReplyFrame(0, {U32(nextHandle_++)})};
      if (frame.Code == kRequestTableExists) return TTestAction{ReplyFrame(0, {U8(1)})};
      return TTestAction{ReplyFrame(0, {})};
    });
    session_.IsRemote = true;
    session_.RemotePort = server_->Port();
    session_.Remote().WaitTimeoutMs = 3000;
    session_.RemoteUser = "ann";
    session_.RemotePassword = "pw";
    session_.Login();
  }

  // Requests after the handshake and the login.
  std::vector<TTestFrame> Requests() {
    // Polls for up to about one second (500 times 2 ms), because the erase below needs at least
    // two recorded frames.
    for (int i = 0; i < 500 && server_->Frames().size() < 2; ++i) ::usleep(2000);
    std::vector<TTestFrame> frames = server_->Frames();
    frames.erase(frames.begin(), frames.begin() + 2);
    return frames;
  }

  std::vector<uint16_t> RequestCodes() {
    std::vector<uint16_t> codes;
    for (const TTestFrame& frame : Requests()) codes.push_back(frame.Code);
    return codes;
  }

  uint64_t serverVersion_ = 31100;
  uint32_t nextHandle_ = 40;
  // The default matches none of the codes these tests send, so nothing fails until a test sets it.
  uint16_t failing_ = 0xFFFF;
  std::unique_ptr<TTestRemoteServer> server_;
  TDataSession session_{false};
};

TEST_F(RemoteDatabaseTest, DatabasesAreKnownByNameAndHeldByTheirServerHandle) {
  TDataDirectory* sales = session_.OpenDataDirectory("Sales", "", false);
  EXPECT_EQ(sales->ServerHandle, 40u);
  EXPECT_EQ(sales->Path, "");
  EXPECT_EQ(sales->GetDisplayName(), "Sales");
  // The name matches despite its blanks and lower case, and the other path plays no part. The same
  // object comes back with a second reference, which is why two closes are needed below.
  EXPECT_EQ(session_.OpenDataDirectory(" sales ", "/elsewhere", false), sales);  // no second request
  TDataDirectory* known = session_.OpenDataDirectory("Stock", "", true);        // reuse only: the server is not asked
  EXPECT_EQ(known->ServerHandle, 0u);
  EXPECT_EQ(RequestCodes(), (std::vector<uint16_t>{kRequestOpenDataDir}));
  EXPECT_EQ(Requests()[0].Items(), (std::vector<TBytes>{{'S', 'a', 'l', 'e', 's'}}));

  session_.CloseDataDirectory(sales, false);
  EXPECT_EQ(RequestCodes().size(), 1u);  // one reference remains
  failing_ = kRequestCloseDataDir;       // a failing close is ignored
  session_.CloseDataDirectory(sales, false);
  session_.CloseDataDirectory(known, true);  // told not to call the server
  EXPECT_TRUE(session_.Databases.empty());
  const std::vector<TTestFrame> requests = Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].Code, kRequestCloseDataDir);
  // The handle travels as four bytes, lowest first: 40 becomes 40, 0, 0, 0.
  EXPECT_EQ(requests[1].Items(), (std::vector<TBytes>{{40, 0, 0, 0}}));
}

TEST_F(RemoteDatabaseTest, PasswordsTablesAndTransactionsGoToTheServer) {
  TDataDirectory* sales = session_.OpenDataDirectory("Sales", "", false);
  session_.AddPassword("Secret");
  session_.RemovePassword("Secret");
  session_.RemoveAllPasswords();
  EXPECT_TRUE(session_.Passwords.empty());  // the server keeps them
  EXPECT_TRUE(sales->TableExists("Cat_SUM", true));
  StartTransactionOp(*sales, false);
  CommitTransactionOp(*sales, false, true, false);
  RollbackTransactionOp(*sales, false);
  StartTransactionOp(*sales, true);  // local only: the server is not asked
  RollbackTransactionOp(*sales, true);

  const std::vector<TTestFrame> requests = Requests();
  std::vector<uint16_t> codes;
  for (const TTestFrame& frame : requests) codes.push_back(frame.Code);
  // Plain numbers pin the codes on the wire: 5 opens the database, 7 to 9 are the password calls,
  // 46 is the table check and 11 to 13 are the transaction calls. The two local calls add nothing.
  EXPECT_EQ(codes, (std::vector<uint16_t>{5, 7, 8, 9, 46, 11, 12, 13}));
  const TBytes handle = {40, 0, 0, 0};
  EXPECT_EQ(requests[1].Items(), (std::vector<TBytes>{{'S', 'e', 'c', 'r', 'e', 't'}}));
  EXPECT_TRUE(requests[3].Items().empty());
  EXPECT_EQ(requests[4].Items(), (std::vector<TBytes>{handle, {'C', 'a', 't', '_', 'S', 'U', 'M'}, {1}}));
  EXPECT_EQ(requests[5].Items(), (std::vector<TBytes>{handle}));
  // After the handle come the end flag (0) and the flush flag (1).
  EXPECT_EQ(requests[6].Items(), (std::vector<TBytes>{handle, {0}, {1}}));
  EXPECT_FALSE(sales->InTransaction);
}

TEST_F(RemoteDatabaseTest, ErrorRepliesAreRaisedWithTheServersTexts) {
  TDataDirectory* sales = session_.OpenDataDirectory("Sales", "", false);
  failing_ = kRequestStartTxn;
  try {
    StartTransactionOp(*sales, false);
    ADD_FAILURE();
  } catch (const EIsamEngineError& error) {
    EXPECT_EQ(error.ErrorCode, 11294);
    EXPECT_EQ(error.DatabaseName, "Sales");
    // The reply's six texts hold no server name, so the client adds this one itself.
    EXPECT_EQ(error.ServerName, "127.0.0.1");
  }
  // A start the server refuses must leave the local flag clear.
  EXPECT_FALSE(sales->InTransaction);
}

TEST_F(RemoteDatabaseTest, ChangedSettingsAreResentWhileLoggedIn) {
  session_.StoreLockWaitTime(session_.LockWaitTime);  // unchanged: nothing sent
  session_.StoreLockWaitTime(250);
  session_.StoreProgressSteps(4);
  // Clearing the flag by hand leaves the connection alone; the next store changes only the local
  // value.
  session_.LoggedIn = false;
  session_.StoreLockRetryCount(2);  // stored, not sent
  EXPECT_EQ(session_.LockRetryCount, 2);
  EXPECT_EQ(RequestCodes(), (std::vector<uint16_t>{kRequestSessionParams, kRequestSessionParams}));
  // The progress step count is the last item, two bytes with the lowest first.
  EXPECT_EQ(Requests()[1].Items().back(), (TBytes{4, 0}));
}

TEST_F(RemoteDatabaseTest, LockProtocolIsResentOnlyToServersThatKnowIt) {
  // One version just below the limit and one exactly on it.
  for (uint64_t version : {30300, 30400}) {
    SCOPED_TRACE(version);
    session_.ServerVersion = version;
    const size_t before = Requests().size();
    // Switches to the other protocol on each pass, so that the store is a real change and not
    // skipped as unchanged.
    session_.StoreLockProtocol(session_.LockProtocol == lpPessimistic ? lpOptimistic : lpPessimistic);
    EXPECT_EQ(Requests().size(), before + (version >= 30400 ? 1 : 0));
  }
}

}  // namespace
}  // namespace storage
