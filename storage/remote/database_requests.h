// The remote forms of the session's and the database objects' operations:
// each sends its request, re-connecting once when needed, and raises the
// server's error reply.
#pragma once

#include <cstdint>
#include <string>

namespace storage {

class TDataDirectory;
class TDataSession;

// Ends the request in the session's buffer with `code`, sends it, receives
// the reply and raises an error reply.
void ExecuteSessionRequest(TDataSession& session, uint16_t code);

void RemoteAddPassword(TDataSession& session, const std::string& password);
void RemoteRemovePassword(TDataSession& session, const std::string& password);
void RemoteRemoveAllPasswords(TDataSession& session);
// The server's handle of the database.
uint32_t RemoteOpenDatabase(TDataSession& session, const std::string& databaseName);
// Failures are ignored: the database object goes all the same.
void RemoteCloseDatabase(TDataSession& session, uint32_t databaseHandle);

bool RemoteTableExists(TDataDirectory& database, const std::string& tableName, bool inMemory);
void RemoteStartTransaction(TDataDirectory& database);
void RemoteCommitTransaction(TDataDirectory& database, bool end, bool flush);
void RemoteRollbackTransaction(TDataDirectory& database);

}  // namespace storage
