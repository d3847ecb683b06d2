/*
 * Carries out password, database and transaction operations on a server, one request and one reply
 * at a time. A function fills the session's request, ExecuteSessionRequest sends it and checks the
 * reply for an error, and functions with a result then read it from the reply. They share the one
 * request and reply held by the session, so a result must be read before the next request goes
 * out.
 */
#include "storage/remote/database_requests.h"

#include "storage/remote/remote_client.h"
#include "storage/remote/request_catalogue.h"
#include "storage/tables/data_directory.h"
#include "storage/tables/data_session.h"

namespace storage {

// The request body must be complete before this call. The error check comes last, so a caller
// reads its result only from a reply that passed it.
void ExecuteSessionRequest(TDataSession& session, uint16_t code) {
  session.SetRequestCode(code);
  session.EndRequest();
  session.SendAndReceive();
  session.CheckReplyError();
}

void RemoteAddPassword(TDataSession& session, const std::string& password) {
  PutPasswordRequest(session.Remote().Request, password);
  ExecuteSessionRequest(session, kRequestAddPassword);
}

void RemoteRemovePassword(TDataSession& session, const std::string& password) {
  PutPasswordRequest(session.Remote().Request, password);
  ExecuteSessionRequest(session, kRequestDelPassword);
}

void RemoteRemoveAllPasswords(TDataSession& session) {
  // This request has no body, so it is begun here directly instead of by a Put function.
  session.BeginRequest();
  ExecuteSessionRequest(session, kRequestDelAllPasswords);
}

uint32_t RemoteOpenDatabase(TDataSession& session, const std::string& databaseName) {
  PutOpenDataDirRequest(session.Remote().Request, databaseName);
  ExecuteSessionRequest(session, kRequestOpenDataDir);
  return session.Remote().Reply.GetU32();
}

void RemoteCloseDatabase(TDataSession& session, uint32_t databaseHandle) {
  try {
    PutHandleRequest(session.Remote().Request, databaseHandle);
    ExecuteSessionRequest(session, kRequestCloseDataDir);
  } catch (...) {
    // The database object goes all the same.
  }
}

bool RemoteTableExists(TDataDirectory& database, const std::string& tableName, bool inMemory) {
  // The database must belong to a session, since the pointer is followed without a test.
  TDataSession& session = *database.Session;
  PutTableExistsRequest(session.Remote().Request, database.ServerHandle, tableName, inMemory);
  ExecuteSessionRequest(session, kRequestTableExists);
  return session.Remote().Reply.GetBool();
}

void RemoteStartTransaction(TDataDirectory& database) {
  TDataSession& session = *database.Session;
  PutHandleRequest(session.Remote().Request, database.ServerHandle);
  ExecuteSessionRequest(session, kRequestStartTxn);
}

void RemoteCommitTransaction(TDataDirectory& database, bool end, bool flush) {
  TDataSession& session = *database.Session;
  PutCommitTxnRequest(session.Remote().Request, database.ServerHandle, end, flush);
  ExecuteSessionRequest(session, kRequestCommitTxn);
}

void RemoteRollbackTransaction(TDataDirectory& database) {
  TDataSession& session = *database.Session;
  PutHandleRequest(session.Remote().Request, database.ServerHandle);
  ExecuteSessionRequest(session, kRequestRollbackTxn);
}

}  // namespace storage
