#include "query/remote_statement.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/abort.h"
#include "platform/bytes.h"
#include "query/data_query.h"
#include "query/query_statement.h"
#include "storage/expressions/field_types.h"
#include "storage/cursor/data_cursor.h"
#include "storage/remote/remote_client.h"
#include "storage/remote/remote_cursor.h"
#include "storage/remote/request_catalogue.h"
#include "storage/runtime/engine_error.h"
#include "storage/tables/data_directory.h"
#include "storage/tables/data_session.h"
#include "storage/tables/transactions.h"

namespace query {
namespace {

constexpr uint16_t kServerCallback = 11284;   // ISAM_REMOTECALLBACK
constexpr uint16_t kConnectionLost = 11276;   // ISAM_REMOTECOMMLOST
constexpr uint16_t kShortReply = 15002;       // ISAM_UNCOMPRESS

storage::TDataSession& SessionOf(TQueryStatement& statement) { return *statement.Database->Session; }

// A number item of 1, 2 or 4 bytes.
uint32_t GetNumber(storage::TRemoteReply& reply) {
  uint8_t bytes[4] = {};
  const uint32_t length = reply.GetItem(bytes, sizeof bytes);
  if (length != 1 && length != 2 && length != 4) storage::RaiseEngineError(kShortReply);
  uint32_t value = 0;
  for (uint32_t i = length; i-- > 0;) value = (value << 8) | bytes[i];
  return value;
}

// The local database object follows a transaction statement the server
// ran; the server's side of it is done.
void FollowTransaction(TQueryStatement& statement, uint8_t kind) {
  storage::TDataDirectory& database = *statement.Database;
  if (kind == kStatementStartTransaction) storage::StartTransactionOp(database, true);
  if (kind == kStatementRollback && database.InTransaction) storage::RollbackTransactionOp(database, true);
  if (kind == kStatementCommit && database.InTransaction) storage::CommitTransactionOp(database, true, false, true);
}

// The statement's kind and result flags as a prepare reply and a kind-13
// callback give them; for a SELECT a server from 30900 describes the
// result cursor at once.
void ReadKindAndFlags(TQueryStatement& statement);

void Answer(storage::TDataSession& session, uint8_t byte) {
  storage::TRemoteClient& client = session.Remote();
  // The pending request stays for a repetition; the answer has no reply of
  // its own.
  storage::TRemoteRequest saved;
  client.Request.Swap(saved);
  const uint16_t code = session.RequestCode();
  client.Request.Begin();
  client.Request.PutU8(byte);
  session.SetRequestCode(storage::kRequestCallbackResponse);
  session.EndRequest();
  try {
    session.SendRequest();
  } catch (...) {
    client.Request.Swap(saved);
    session.SetRequestCode(code);
    throw;
  }
  client.Request.Swap(saved);
  session.SetRequestCode(code);
}

// Receives replies until one is not a callback, serving each callback.
void ReceiveStatementReply(TQueryStatement& statement) {
  storage::TDataSession& session = SessionOf(statement);
  storage::TRemoteReply& reply = session.Remote().Reply;
  for (;;) {
    session.ReceiveReply();
    if (session.ReplyCode() != kServerCallback) return;
    switch (GetNumber(reply)) {
      case 11: {
        const bool retry = statement.PasswordCallback != nullptr && statement.PasswordCallback(statement.PasswordContext);
        Answer(session, retry ? 1 : 0);
        break;
      }
      case 12: {
        const auto percent = static_cast<int32_t>(GetNumber(reply));
        // The server's text is the buffer the second callback works in:
        // its first byte is the flag the callback reads and may rewrite,
        // and that byte is the answer, rewritten or not.
        std::string buffer = reply.GetText();
        if (buffer.empty()) buffer.push_back('\0');
        const bool given = buffer[0] != 0;
        bool flag = given;
        if (statement.ProgressCallback != nullptr)
          statement.ProgressCallback(statement.ProgressContext, &statement, percent, &flag);
        if (flag != given) buffer[0] = flag ? 1 : 0;
        Answer(session, static_cast<uint8_t>(buffer[0]));
        break;
      }
      case 13:
        ReadKindAndFlags(statement);
        FollowTransaction(statement, statement.StatementKind);
        break;
      case 14: {
        const auto count = static_cast<int32_t>(GetNumber(reply));
        bool ignored = false;
        if (statement.ProgressCallback != nullptr)
          statement.ProgressCallback(statement.ProgressContext, &statement, count, &ignored);
        break;
      }
      default:
        break;  // a kind this client does not know asks nothing of it
    }
  }
}

enum class TRepeat { kAllowed, kNever };

void Execute(TQueryStatement& statement, uint16_t code, TRepeat repeat) {
  storage::TDataSession& session = SessionOf(statement);
  session.EnsureConnected();
  session.SetRequestCode(code);
  session.EndRequest();
  try {
    session.SendRequest();
    ReceiveStatementReply(statement);
  } catch (const storage::EIsamEngineError& error) {
    if (repeat == TRepeat::kNever || error.ErrorCode != kConnectionLost) throw;
    session.Reconnect();
    session.SendRequest();
    ReceiveStatementReply(statement);
  }
  session.CheckReplyError();
}

std::vector<storage::TRemoteStatementParam> ParamBlock(const std::vector<TParameterValue>& parameters) {
  std::vector<storage::TRemoteStatementParam> block;
  for (size_t i = 0; i < parameters.size(); ++i) {
    const TParameterValue& value = parameters[i];
    storage::TRemoteStatementParam param;
    param.Descriptor.Number = static_cast<int16_t>(i + 1);
    param.Descriptor.Name = "Param" + std::to_string(i + 1);
    param.Descriptor.Type = value.DataType;
    param.Descriptor.Subtype = value.SubType;
    param.IsBlob = value.DataType == storage::kFieldBlob;
    param.Area.push_back(value.IsNull ? 0 : 1);
    if (param.IsBlob)
      param.Blob = value.Bytes;
    else
      param.Area.insert(param.Area.end(), value.Bytes.begin(), value.Bytes.end());
    block.push_back(std::move(param));
  }
  return block;
}

// Closes the result cursor and lets go of its database object; without
// `requests` nothing travels (a reply is being read), the server having
// dropped the result itself.
void DropResult(TQueryStatement& statement, bool requests) {
  storage::TDataCursor* cursor = statement.RemoteResultCursor;
  storage::TDataDirectory* database = statement.RemoteResultDatabase;
  statement.RemoteResultCursor = nullptr;
  statement.RemoteResultDatabase = nullptr;
  statement.RemoteResultName.clear();
  if (cursor != nullptr) {
    if (!requests) cursor->RemoteState->ServerClosed = true;
    try {
      cursor->CloseCursor(true);
    } catch (const platform::EAbort&) {
      delete cursor;
      throw;
    } catch (const std::exception&) {
      // The server's result goes with its statement all the same.
    }
    delete cursor;
  }
  // A database object the result made has no handle on the server.
  if (database != nullptr)
    database->Session->CloseDataDirectory(database, !requests || database->ServerHandle == 0);
}

// The result cursor block of the session's reply: the server's result
// cursor becomes the statement's, in place of the one before.
void ReadResultBlock(TQueryStatement& statement) {
  storage::TDataSession& session = SessionOf(statement);
  storage::TRemoteReply& reply = session.Remote().Reply;
  // A later statement of the text replaced the result on the server; no
  // request may travel while this reply is being read.
  DropResult(statement, false);
  const storage::TRemoteResultLayout layout =
      storage::ResultLayoutOf(session.ServerVersion, statement.ResultIsLive, statement.SelectsAllColumns);
  std::string name = storage::kRemoteQueryDatabase;
  if (layout.NamedDatabase) {
    name = reply.GetText();
    if (name.empty()) storage::RaiseEngineError(kShortReply);
  }
  // No request may travel while this reply is being read: the database
  // object is one the client holds, or a new one without a server handle
  // (the client's own "Remote_Query" is never opened on the server).
  storage::TDataDirectory* database = session.OpenDataDirectory(name, "", true);
  auto cursor = std::make_unique<storage::TDataCursor>(database);
  try {
    storage::RemoteOpenResultCursor(*cursor, layout.FieldList);
  } catch (...) {
    cursor.reset();
    session.CloseDataDirectory(database, true);
    throw;
  }
  statement.RemoteResultName = name;
  statement.RemoteResultDatabase = database;
  statement.RemoteResultCursor = cursor.release();
}

void ReadKindAndFlags(TQueryStatement& statement) {
  storage::TDataSession& session = SessionOf(statement);
  storage::TRemoteReply& reply = session.Remote().Reply;
  const uint8_t kind = reply.GetU8();
  if (kind > kStatementCommit) storage::RaiseEngineError(kShortReply);
  statement.StatementKind = kind;
  statement.ResultIsLive = reply.GetBool();
  statement.ResultIsSourceCursor = reply.GetBool();
  statement.SelectsAllColumns = session.ServerVersion >= storage::kServer30600 && reply.GetBool();
  if (kind == kStatementSelect && session.ServerVersion >= storage::kServer30900) ReadResultBlock(statement);
}

}  // namespace

void CloseRemoteResult(TQueryStatement& statement) { DropResult(statement, true); }

void RemoteCreateStatement(TQueryStatement& statement) {
  storage::TDataSession& session = SessionOf(statement);
  storage::PutHandleRequest(session.Remote().Request, statement.Database->ServerHandle);
  Execute(statement, storage::kRequestCreateStmt, TRepeat::kAllowed);
  statement.RemoteHandle = session.Remote().Reply.GetU32();
}

void RemotePrepareStatement(TQueryStatement& statement, const std::string& text) {
  storage::TDataSession& session = SessionOf(statement);
  CloseRemoteResult(statement);
  storage::PutPrepareStmtRequest(session.Remote().Request, statement.RemoteHandle, text,
                                 statement.RequestLive ? 1 : 0, static_cast<uint32_t>(statement.MaxRowCount));
  Execute(statement, storage::kRequestPrepareStmt, TRepeat::kAllowed);
  ReadKindAndFlags(statement);
  if (statement.StatementKind >= kStatementStartTransaction) FollowTransaction(statement, statement.StatementKind);
}

storage::TDataCursor* RemoteExecuteStatement(TQueryStatement& statement,
                                             const std::vector<TParameterValue>& parameters, bool progressWanted) {
  storage::TDataSession& session = SessionOf(statement);
  // A server before 30900 describes a new result cursor with every
  // execution; a later one keeps the one it described at preparation.
  if (session.ServerVersion < storage::kServer30900) CloseRemoteResult(statement);
  const std::vector<storage::TRemoteStatementParam> block = ParamBlock(parameters);
  if (session.ServerVersion < storage::kServer30900 && !block.empty()) {
    storage::PutSetStmtParamsRequest(session.Remote().Request, statement.RemoteHandle, block);
    Execute(statement, storage::kRequestSetStmtParams, TRepeat::kAllowed);
  }
  storage::PutExecuteStmtRequest(session.Remote().Request, statement.RemoteHandle, block, progressWanted ? 1 : 0,
                                 session.ServerVersion);
  // The server may have run it: never sent twice.
  Execute(statement, storage::kRequestExecuteStmt, TRepeat::kNever);
  storage::TRemoteReply& reply = session.Remote().Reply;
  uint8_t time[8] = {};
  reply.GetExact(time, sizeof time);
  statement.ExecutionTime = platform::GetF64(time);
  statement.RowsAffected = reply.GetI32();
  if (statement.RowsAffected < 0) storage::RaiseEngineError(kShortReply);
  if (statement.StatementKind != kStatementSelect) return nullptr;
  if (session.ServerVersion < storage::kServer30900) {
    ReadResultBlock(statement);
  } else {
    // The result cursor was described before; only where it stands now
    // follows.
    if (statement.RemoteResultCursor == nullptr) storage::RaiseEngineError(kShortReply);
    storage::RemoteReadCursorState(*statement.RemoteResultCursor);
  }
  return statement.RemoteResultCursor;
}

void RemoteFreeStatement(TQueryStatement& statement) {
  // The server's result cursor is closed while its statement still stands.
  CloseRemoteResult(statement);
  if (statement.RemoteHandle == 0) return;
  storage::TDataSession& session = SessionOf(statement);
  if (!session.Connected) return;
  try {
    storage::PutHandleRequest(session.Remote().Request, statement.RemoteHandle);
    Execute(statement, storage::kRequestFreeStmt, TRepeat::kNever);
  } catch (const platform::EAbort&) {
    throw;
  } catch (const std::exception&) {
    // The statement goes all the same.
  }
  statement.RemoteHandle = 0;
}

}  // namespace query
