/*
 * Drives a real session over loopback TCP against a scripted test server and then compares what
 * the server recorded with what the session reports. The fixture answers the handshake and the
 * re-connection announcement itself, so a script deals with the requests a test is about.
 * StartServer must run before Connect, because it points the session at the server's port. The
 * server works on its own thread: a test that waits for a reply can read the recorded frames at
 * once, while one that sends without waiting has to poll for them first.
 */
#include "storage/remote/remote_client.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>

#include "platform/abort.h"
#include "platform/bytes.h"
#include "storage/remote/remote_server_testing.h"
#include "storage/remote/request_catalogue.h"
#include "storage/runtime/engine_error.h"
#include "storage/tables/data_session.h"

namespace storage {
namespace {

using namespace storage::testing;

constexpr uint16_t kConnectionLost = 11276;
constexpr uint16_t kCannotConnect = 11280;
constexpr uint16_t kInvalidLogin = 11287;

std::string AsText(const TBytes& item) { return std::string(item.begin(), item.end()); }
// Items hold numbers with the lowest byte first, so the walk starts at the last byte and shifts:
// 0x90, 0x7E and six zeros give 0x7E * 256 + 0x90 = 32400. An empty item gives 0.
uint64_t AsNumber(const TBytes& item) {
  uint64_t value = 0;
  for (size_t i = item.size(); i-- > 0;) value = (value << 8) | item[i];
  return value;
}

// Lets a test go on after a missing error: the failure is recorded and a default error comes back,
// so the caller's own expectations still run. An exception of another type passes through and ends
// the test.
EIsamEngineError ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EIsamEngineError& error) {
    return error;
  }
  ADD_FAILURE() << "no engine error raised";
  return {};
}

// A session pointed at a test server, with short waits and a still clock.
class RemoteClientTest : public ::testing::Test {
 protected:
  // Answers the handshake and the re-connection announcement; every other
  // request goes to `script`, which by default answers an empty success.
  void StartServer(std::function<TTestAction(const TTestFrame&)> script = {}, uint64_t serverVersion = 31100) {
    // The script is copied into the handler, but whatever it captured by reference stays with the
    // test, so the server must be gone before those locals are. compressReplies_ is read when a
    // reply is made, not when the server starts.
    server_ = std::make_unique<TTestRemoteServer>([this, script, serverVersion](const TTestFrame& frame) {
      if (frame.Code == kRequestConnectParams) return TTestAction{HandshakeReply(7, serverVersion)};
      if (frame.Code == kRequestReconnect) return TTestAction{ReplyFrame(0, {})};
      if (script) return script(frame);
      return TTestAction{ReplyFrame(0, {}, compressReplies_)};
    });
    session_.RemotePort = server_->Port();
  }

  void SetUp() override {
    session_.IsRemote = true;
    // Long enough for a slow machine to answer; the tests that want a timeout lower it themselves.
    session_.Remote().WaitTimeoutMs = 3000;
    session_.Remote().Clock = [] { return int64_t{0}; };
    session_.Remote().ClientName = "HOST42";
  }

  // A port on 127.0.0.1 where nothing listens.
  static int32_t ClosedPort() {
    // Binding with port 0 makes the system choose a free port, getsockname tells which, and
    // closing gives it back. listen is never called, so a connect to that port is refused.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(probe);
    return ntohs(address.sin_port);
  }

  // The server reads on its own thread; waits, boundedly, until it has
  // taken `count` frames.
  void WaitForFrames(size_t count) {
    // At most 500 naps of 2 ms, about one second. Running out of time is not reported here; the
    // caller's comparison of the frames then fails and shows what is missing.
    for (int i = 0; i < 500 && server_->Frames().size() < count; ++i) ::usleep(2000);
  }

  // Sends a request that has no items, which makes a frame of 10 bytes, the header alone. An error
  // code in the reply does not raise here; a test sees it through CheckReplyError.
  void SendEmpty(uint16_t code) {
    session_.SetRequestCode(code);
    session_.BeginRequest();
    session_.EndRequest();
    session_.SendAndReceive();
  }

  TDataSession session_{false};
  std::unique_ptr<TTestRemoteServer> server_;
  bool compressReplies_ = false;
};

TEST_F(RemoteClientTest, HandshakeAnnouncesTheClientAndLearnsTheServer) {
  StartServer();
  session_.Connect();
  EXPECT_TRUE(session_.Connected);
  EXPECT_EQ(session_.ServerSessionId, 7u);
  EXPECT_EQ(session_.ServerVersion, 31100u);
  // Connect returns after the reply has come, so the hello frame is already recorded and needs no
  // wait.
  const TTestFrame hello = server_->Frames().at(0);
  ASSERT_EQ(hello.Code, kRequestConnectParams);
  const std::vector<TBytes> items = hello.Items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], (TBytes{0x90, 0x7E, 0, 0, 0, 0, 0, 0}));  // 32,400
  EXPECT_EQ(items[1], TBytes{1});                                 // LanMode
  EXPECT_EQ(AsText(items[2]), "HOST42");
  session_.Connect();  // nothing when connected
  EXPECT_EQ(server_->Frames().size(), 1u);
}

// A version of 0 in the handshake reply is replaced by 30300, and that version then decides how
// many items the session parameters have.
TEST_F(RemoteClientTest, ServerWithoutAVersionIsTheOldestAndGetsFiveSessionParams) {
  StartServer({}, 0);
  session_.Connect();
  EXPECT_EQ(session_.ServerVersion, 30300u);
  session_.SendSessionParams();
  EXPECT_EQ(server_->Frames().back().Items().size(), 5u);
}

TEST_F(RemoteClientTest, HandshakeAndAnnouncementTravelUncompressedOutsideLanMode) {
  compressReplies_ = true;
  StartServer([this](const TTestFrame& frame) {
    if (frame.Code == 90) return TTestAction{ReplyFrame(0, {}, true), true};  // then the line breaks
    return TTestAction{ReplyFrame(0, {Text("back")}, compressReplies_)};
  });
  // Outside LAN mode ordinary requests are compressed. The handshake must stay plain, since it is
  // what tells the server which mode applies.
  session_.LanMode = false;
  session_.Connect();
  EXPECT_EQ(server_->Frames().at(0).Items().size(), 3u);  // readable without inflating
  EXPECT_EQ(server_->Frames().at(0).Items()[1], TBytes{0});

  SendEmpty(90);  // answered, then the server drops the connection
  // The code may be set before or after the items are put, as long as it is there before
  // EndRequest; SendEmpty does it the other way round.
  session_.BeginRequest();
  const std::string sent(300, 's');
  session_.PutRequestData(sent.data(), static_cast<uint32_t>(sent.size()));
  session_.SetRequestCode(91);
  session_.EndRequest();
  session_.SendAndReceive();  // fails on the dead line, re-connects, repeats
  char room[255];
  EXPECT_EQ(std::string(room, session_.GetReplyData(room, sizeof room)), "back");

  const std::vector<TTestFrame> frames = server_->Frames();
  // 82 is the handshake and 0 the re-connection announcement. The first sending of 91 met a closed
  // connection and was not recorded, so 91 shows up once although it was sent twice.
  ASSERT_EQ(server_->Codes(), (std::vector<uint16_t>{82, 90, 0, 91}));
  const TTestFrame& request = frames[3];
  // Uncompressed, the payload would be 304 bytes: four for the item's length and 300 of text.
  EXPECT_LT(request.PayloadSize, 300u);  // the payload is a zlib stream
  EXPECT_EQ(AsText(request.Items(true).at(0)), sent);
  const std::vector<TBytes> announcement = frames[2].Items();
  ASSERT_EQ(announcement.size(), 3u);
  EXPECT_EQ(AsNumber(announcement[0]), 32400u);
  EXPECT_EQ(AsNumber(announcement[1]), 7u);  // the session id to resume
  EXPECT_EQ(announcement[2], TBytes{0});
}

// Tells two failures apart: a port nobody listens on gives the client's own code 11280, while a
// server that answers the handshake with an error has its code 11282 passed on unchanged. Neither
// leaves the session connected.
TEST_F(RemoteClientTest, ConnectionFailuresAndRefusals) {
  session_.RemotePort = ClosedPort();
  EIsamEngineError error = ErrorOf([&] { session_.Connect(); });
  EXPECT_EQ(error.ErrorCode, kCannotConnect);
  EXPECT_EQ(error.ServerName, "127.0.0.1");
  EXPECT_FALSE(session_.Connected);

  // A server that refuses the handshake says why.
  server_ = std::make_unique<TTestRemoteServer>([](const TTestFrame&) { return TTestAction{ReplyFrame(11282, {})}; });
  session_.RemotePort = server_->Port();
  session_.RemoteHost = "";
  error = ErrorOf([&] { session_.Connect(); });
  EXPECT_EQ(error.ErrorCode, 11282);
  EXPECT_FALSE(session_.Connected);
}

// The configured password is tried first, then the handler is asked up to twice. With two
// rejections the third try succeeds, with three it ends in 11287, so both cases ask twice and send
// the same three passwords.
TEST_F(RemoteClientTest, LoginAsksAgainAfterRejectionsAndGivesUpAtTheThird) {
  struct Case {
    const char* name;
    int rejections;
    uint16_t expectedCode;  // 0: logged in
  };
  const Case cases[] = {{"two rejections, then accepted", 2, 0}, {"three rejections", 3, kInvalidLogin}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Counted on the server's thread and therefore atomic. With two rejections the values 1 and 2
    // are refused and 3 is accepted.
    std::atomic<int> logins{0};
    StartServer([&](const TTestFrame& frame) {
      if (frame.Code != kRequestLogin) return TTestAction{ReplyFrame(0, {})};
      return TTestAction{ReplyFrame(++logins <= c.rejections ? kInvalidLogin : 0, {})};
    });
    // Both cases share one session, so what the case before left behind is undone before the new
    // server is used.
    session_.Disconnect();
    session_.LoggedIn = false;
    session_.RemoteUser = "ann";
    session_.RemotePassword = "first";
    int asked = 0;
    session_.SetLoginHandler(nullptr, [&](void*, std::string& user, size_t userMax, size_t passwordMax,
                                          std::string& password) {
      EXPECT_EQ(userMax, 255u);
      EXPECT_EQ(passwordMax, 255u);
      user = "ann";
      password = "try" + std::to_string(++asked);
      return true;
    });
    if (c.expectedCode == 0) {
      EXPECT_EQ(session_.Login(), 0);
      EXPECT_TRUE(session_.LoggedIn);
    } else {
      const EIsamEngineError error = ErrorOf([&] { session_.Login(); });
      EXPECT_EQ(error.ErrorCode, c.expectedCode);
      EXPECT_EQ(error.UserName, "ann");
      EXPECT_FALSE(session_.Connected);
    }
    EXPECT_EQ(asked, 2);
    std::vector<std::string> passwords;
    for (const TTestFrame& frame : server_->Frames())
      if (frame.Code == kRequestLogin) passwords.push_back(AsText(frame.Items().at(1)));
    EXPECT_EQ(passwords, (std::vector<std::string>{"first", "try1", "try2"}));
    // The script refers to this round's counter and case, so the server has to end before they go
    // out of scope.
    server_.reset();
  }
}

// A handler that returns false means the user gave up: the login ends as an abort, not as an
// engine error, and the connection is closed. The server saw the handshake and no login request.
TEST_F(RemoteClientTest, LoginWithoutCredentialsEndsSilently) {
  StartServer();
  session_.SetLoginHandler(nullptr, [](void*, std::string&, size_t, size_t, std::string&) { return false; });
  EXPECT_THROW(session_.Login(), platform::EAbort);
  EXPECT_FALSE(session_.Connected);
  EXPECT_EQ(server_->Codes(), (std::vector<uint16_t>{kRequestConnectParams}));
}

TEST_F(RemoteClientTest, LogoutSendsWithoutWaitingAndDisconnects) {
  StartServer([](const TTestFrame&) { return TTestAction{}; });  // never answers
  session_.RemoteUser = "ann";
  session_.RemotePassword = "pw";
  session_.Connect();
  // Set by hand, because this server answers nothing after the handshake and a real login would
  // run into the timeout.
  session_.LoggedIn = true;
  session_.Logout();
  EXPECT_FALSE(session_.LoggedIn);
  EXPECT_FALSE(session_.Connected);
  session_.Logout();  // nothing when not connected
  // Logout returns without a reply, so the server's thread may not have read the frame yet.
  WaitForFrames(2);
  EXPECT_EQ(server_->Codes(), (std::vector<uint16_t>{kRequestConnectParams, kRequestLogout}));
  EXPECT_EQ(server_->Frames().back().TotalSize, 10u);
}

TEST_F(RemoteClientTest, ErrorRepliesCarryTheServersTexts) {
  StartServer([](const TTestFrame&) {
    return TTestAction{ReplyFrame(11288, {Text("ann"), Text("Sales"), Text("T"), Text("F"), Text("I"), Text("X")})};
  });
  session_.RemoteHost = "";
  session_.Connect();
  // An error reply is not a broken connection: the exchange itself succeeds, and the error is
  // raised by CheckReplyError, which fills it from the reply's texts. The first text is the user,
  // the second the database and the sixth the extra text.
  SendEmpty(46);
  const EIsamEngineError error = ErrorOf([&] { session_.CheckReplyError(); });
  EXPECT_EQ(error.ErrorCode, 11288);
  EXPECT_EQ(error.ServerName, "127.0.0.1");
  EXPECT_EQ(error.UserName, "ann");
  EXPECT_EQ(error.DatabaseName, "Sales");
  EXPECT_EQ(error.ExtraText, "X");
  EXPECT_EQ(std::string(error.what()),
            "ISAM Engine Error # 11288 The user 'ann' is not authorized to perform this operation with the database "
            "'Sales' on the database server at '127.0.0.1'");
}

TEST_F(RemoteClientTest, BrokenRepliesEndAsEngineErrors) {
  struct Case {
    const char* name;
    TBytes reply;
    bool close;
  };
  TBytes huge = ReplyFrame(0, {});
  platform::PutU32(huge.data(), 0xFFFFFFF0u);  // claims 4 GB, sends 10 bytes
  TBytes tiny = {4, 0, 0, 0};
  // The frame carries 8 payload bytes, a four-byte length and a four-byte number, and the next
  // line makes its payload size say 1.
  TBytes payloadLies = ReplyFrame(0, {U32(1)});
  payloadLies[6] = 1;
  // Of 20 bytes, 10 of header, 4 of length and 6 of text, 17 are sent. Whether the server then
  // closes or stays silent, the result must be the same error.
  TBytes cut = ReplyFrame(0, {Text("abcdef")});
  cut.resize(cut.size() - 3);
  const Case cases[] = {
      {"claims more than the client takes", huge, false},
      {"total below the header", tiny, false},
      {"payload size disagrees with the total", payloadLies, false},
      {"cut off before the end", cut, true},
      {"cut off and then silent", cut, false},
      {"silent server", TBytes{}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartServer([&](const TTestFrame&) { return TTestAction{c.reply, c.close}; });
    // The silent cases end through this wait, so it is kept short. The reply limit of 1 MiB lets
    // the huge claim be refused by its size alone.
    session_.Remote().WaitTimeoutMs = 100;
    session_.Remote().MaxReplySize = 1 << 20;
    session_.Disconnect();
    session_.Connect();
    session_.SetRequestCode(20);
    session_.BeginRequest();
    session_.EndRequest();
    // Sending and receiving are called apart because SendAndReceive would re-connect and repeat
    // the request, which would hide the first failure.
    session_.SendRequest();
    EXPECT_EQ(ErrorOf([&] { session_.ReceiveReply(); }).ErrorCode, kConnectionLost);
    EXPECT_FALSE(session_.Connected);
    server_.reset();
  }
}

TEST_F(RemoteClientTest, ASecondFailurePropagates) {
  StartServer([](const TTestFrame&) { return TTestAction{{}, true}; });  // drops every request
  session_.Connect();
  session_.Remote().WaitTimeoutMs = 200;
  EXPECT_EQ(ErrorOf([&] { SendEmpty(20); }).ErrorCode, kConnectionLost);
  // Handshake, request, re-connection, repeated request, and then no third try.
  EXPECT_EQ(server_->Codes(), (std::vector<uint16_t>{82, 20, 0, 20}));
}

TEST_F(RemoteClientTest, LargeFramesTravelInPieces) {
  StartServer([](const TTestFrame& frame) {
    return TTestAction{ReplyFrame(0, {U32(frame.TotalSize), Zeros(150000)})};
  });
  session_.Connect();
  // Ten bytes of header and four of item length bring the frame to exactly 200000 bytes. At 65536
  // bytes a piece that takes four pieces, the last with 3392 bytes; the reply of 150022 bytes
  // takes three.
  const std::string big(200000 - 14, 'b');
  session_.SetRequestCode(66);
  session_.BeginRequest();
  session_.PutRequestData(big.data(), static_cast<uint32_t>(big.size()));
  session_.EndRequest();
  session_.SendAndReceive();
  EXPECT_EQ(session_.Remote().Reply.GetU32(), 200000u);
  EXPECT_EQ(session_.Remote().Reply.SkipItem(), 150000u);
  EXPECT_EQ(AsText(server_->Frames().back().Items().at(0)), big);
}

TEST_F(RemoteClientTest, TraceLinesNameRequestsAndReplies) {
  StartServer([](const TTestFrame& frame) {
    if (frame.Code == kRequestLogin) return TTestAction{ReplyFrame(0, {})};
    return TTestAction{ReplyFrame(8709, {Text(""), Text(""), Text(""), Text(""), Text(""), Text("")})};
  });
  std::vector<std::string> lines;
  session_.RemoteTrace = true;
  session_.SetTraceHandler(nullptr, [&](void*, const std::string& line) {
    lines.push_back(line);
    // Each line is still expected below, so an exception from the handler must stop neither the
    // exchange nor later lines.
    throw std::runtime_error("a failing trace handler changes nothing");
  });
  int64_t now = 100;
  // Each reading moves the clock on by 5, so a span taken between two neighbouring readings is 5
  // ms. The sizes follow from the items: the login has 10 bytes of header, 4 + 3 for the user and
  // 4 + 6 for the password, 27 in all.
  session_.Remote().Clock = [&] { return now += 5; };
  session_.RemoteUser = "ann";
  session_.RemotePassword = "secret";
  session_.Login();
  SendEmpty(kRequestSetToBegin);
  const std::string port = std::to_string(server_->Port());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Connection to port " + port + " at host 127.0.0.1 completed in 5 msecs",
                       "Send request - Code: REQUEST_CONNECTPARAMS Size: 37 Total Time: 5 msecs",
                       "Receive reply - Code: ISAM_NONE Size: 30 Total Time: 5 msecs",
                       "Send request - Code: REQUEST_LOGIN Size: 27 Total Time: 5 msecs",
                       "Receive reply - Code: ISAM_NONE Size: 10 Total Time: 5 msecs",
                       "Send request - Code: REQUEST_SETTOBEGIN Size: 10 Total Time: 5 msecs",
                       "Receive reply - Code: ISAM_NOCURRREC Size: 34 Total Time: 5 msecs",
                   }));
  for (const std::string& line : lines) EXPECT_EQ(line.find("secret"), std::string::npos);
}

// A cursor stand-in that records what the server asked of it.
class TRecordingCursor : public TRemoteCursorCallbacks {
 public:
  int32_t RecordSize() const override { return 4; }
  bool AskPassword() override {
    Calls.push_back("password");
    return true;
  }
  bool FilterRecord(const uint8_t* record, int32_t value) override {
    Calls.push_back("filter " + std::to_string(record[0]) + " " + std::to_string(value));
    return false;
  }
  void SteppedProgress(const std::string& text, uint16_t percent) override {
    Calls.push_back("progress " + text + " " + std::to_string(percent));
  }
  void Log(const std::string& text) override { Calls.push_back("log " + text); }
  void IndexProgress(uint16_t value) override { Calls.push_back("index " + std::to_string(value)); }
  void CallbackSlot(int slot, const std::string& text, uint16_t value) override {
    Calls.push_back("slot " + std::to_string(slot) + " " + text + " " + std::to_string(value));
  }
  void RestructureProgress(uint16_t value) override { Calls.push_back("restructure " + std::to_string(value)); }
  // Turns both flags round from what the server sends, continue 1 and stop 0, so the answer {0, 1}
  // proves that they travel back.
  void DataLost(uint8_t cause, const std::string& text, bool& continueOn, bool& stopAsking) override {
    Calls.push_back("lost " + std::to_string(cause) + " " + text);
    continueOn = false;
    stopAsking = true;
  }
  std::vector<std::string> Calls;
};

TEST_F(RemoteClientTest, ServerCallbacksAreServedUntilTheReplyComes) {
  constexpr uint16_t kCallback = 11284;
  // The third entry builds its item by hand: a length of 4, then a record of four bytes starting
  // with 9, the size RecordSize gives. Kind 15 has no text, which leaves two spaces in the
  // recorded line. The last frame has code 0 and ends the waiting.
  const std::vector<TBytes> callbacks = {
      ReplyFrame(kCallback, {U8(2), Text("Sorting"), U16(40)}),
      ReplyFrame(kCallback, {U8(0)}),
      ReplyFrame(kCallback, {U8(1), TBytes{4, 0, 0, 0, 9, 0, 0, 0}, U32(77)}),
      ReplyFrame(kCallback, {U8(8), U8(3), Text("Name"), U8(1), U8(0)}),
      ReplyFrame(kCallback, {U8(15), U16(5)}),
      ReplyFrame(kCallback, {U8(99), Text("unknown kinds are skipped")}),
      ReplyFrame(0, {U32(1234)}),
  };
  StartServer([&](const TTestFrame& frame) {
    // All the replies leave in one go, so the client has to find each frame behind the one before.
    // The client's answers arrive here as requests too and get nothing back.
    TBytes all;
    if (frame.Code == kRequestRepairTable)
      for (const TBytes& reply : callbacks) all.insert(all.end(), reply.begin(), reply.end());
    return TTestAction{all};
  });
  session_.Connect();
  session_.SetRequestCode(kRequestRepairTable);
  session_.BeginRequest();
  session_.EndRequest();
  session_.SendRequest();
  TRecordingCursor cursor;
  EXPECT_EQ(session_.ReceiveCursorReply(cursor), 0);
  EXPECT_EQ(session_.Remote().Reply.GetU32(), 1234u);
  EXPECT_EQ(cursor.Calls, (std::vector<std::string>{"progress Sorting 40", "password", "filter 9 77", "lost 3 Name",
                                                    "slot 11  5"}));
  // Three answers, each without a cursor handle; the pending request stays
  // ready for a repetition.
  WaitForFrames(5);
  std::vector<std::vector<TBytes>> answers;
  for (const TTestFrame& frame : server_->Frames())
    if (frame.Code == kRequestCallbackResponse) answers.push_back(frame.Items());
  EXPECT_EQ(answers, (std::vector<std::vector<TBytes>>{{TBytes{1}}, {TBytes{0}}, {TBytes{0}, TBytes{1}}}));
  // The answers are sent while the repair request is still pending and must not overwrite it, or a
  // repetition would send the wrong frame.
  EXPECT_EQ(session_.Remote().Request.Header().Code, kRequestRepairTable);
}

}  // namespace
}  // namespace storage
