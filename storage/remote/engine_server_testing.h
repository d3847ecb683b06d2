// A database server for tests of the remote forms: it answers the cursor
// and database requests by running the local engine on the tables of one
// folder, so a remote session sees what a local session on that folder
// sees. It serves one client at a time on 127.0.0.1 and keeps its handles
// across a re-connection.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "storage/remote/remote_server_testing.h"

namespace storage {
class TDataCursor;
class TDataDirectory;
class TDataSession;
class TFilter;
}  // namespace storage

namespace storage::testing {

class TTestEngineServer {
 public:
  static constexpr uint64_t kVersion = 30900;

  explicit TTestEngineServer(std::string folder, int lifetimeSeconds = 120);
  ~TTestEngineServer();
  TTestEngineServer(const TTestEngineServer&) = delete;
  TTestEngineServer& operator=(const TTestEngineServer&) = delete;

  int32_t Port() const { return Server->Port(); }
  // Requests received so far, and those of one code.
  std::vector<uint16_t> Codes() const { return Server->Codes(); }
  int64_t CountOf(uint16_t code) const;
  // The next request of this code closes the connection unanswered, after
  // it was carried out or before (`before`).
  void DropConnectionAt(uint16_t code, bool before) {
    DropCode = code;
    DropBefore = before;
  }
  // Changes each reply before it goes out (request code, reply frame), so
  // tests can hand the client a broken reply.
  std::function<void(uint16_t code, TBytes& reply)> Tamper;
  // Requests this server does not know (statements, served by the SQL
  // engine's tests) go here first; no reply: the request is not served.
  std::function<std::optional<TBytes>(const TTestFrame& frame, TTestConnection& connection)> Extra;
  TDataDirectory* DatabaseOf(uint32_t handle) const;
  // The server's own cursor of a client handle, for checks from a test.
  TDataCursor* CursorOf(uint32_t handle) const;
  // Serves a cursor the server does not own (a statement's result) under a
  // new handle until it is forgotten; closing and freeing it are left to
  // its owner.
  uint32_t LendCursor(TDataCursor* cursor);
  void ForgetCursor(uint32_t handle) { Lent.erase(handle); }
  // The items of an open reply and of a position reply for a cursor, for
  // the statement replies tests build.
  static std::vector<TBytes> OpenReplyItems(TDataCursor& cursor, bool withState, uint64_t version = kVersion);
  static std::vector<TBytes> PositionReplyItems(TDataCursor& cursor);
  // A repair or verification first reports this many steps of the
  // server's own progress (callback kinds 9, 10, 5, 6, 15 and 16, one of
  // each per step), pausing briefly after each; a client that closes the
  // connection meanwhile stops it before anything is done.
  int ServerProgressSteps = 0;
  std::atomic<int> ServerProgressSent{0};
  std::atomic<bool> ServerProgressStopped{false};
  // The version the server announces at the handshake.
  uint64_t Version = kVersion;

 private:
  TTestAction Handle(const TTestFrame& frame, TTestConnection& connection);
  // False when the client closed the connection meanwhile.
  bool ReportServerProgress(TTestConnection& connection);
  TBytes Answer(const TTestFrame& frame, TTestConnection& connection);
  TBytes CursorAnswer(uint16_t code, class TItemReader& items, TTestConnection& connection);

  std::string Folder;
  std::unique_ptr<TDataSession> Session;
  std::map<uint32_t, TDataDirectory*> Databases;
  std::map<uint32_t, std::unique_ptr<TDataCursor>> Cursors;
  std::map<uint32_t, TDataCursor*> Lent;
  std::map<uint32_t, TFilter*> Filters;
  uint32_t NextHandle = 100;
  std::atomic<int> DropCode{-1};
  std::atomic<bool> DropBefore{false};
  std::unique_ptr<TTestRemoteServer> Server;
};

}  // namespace storage::testing
