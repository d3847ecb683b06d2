// The remote form of SQL statements: on a remote session a statement lives
// on the server, and creating, preparing, executing and freeing it are
// requests. Executing is never sent again on its own after a lost
// connection, since the server may have run it; the caller gets the error.
// While a statement request is pending the server may call back: kind 11
// asks for a table password, 12 reports progress (answered with the abort
// flag), 13 reports a transaction statement the local database object
// follows (and, for a SELECT, its result cursor), 14 reports the
// statements run so far.
//
// A SELECT's rows stay on the server: the statement reply describes the
// server's result cursor, and the statement keeps a remote cursor on it in
// RemoteResultCursor (on the named database the server gives, or on the
// client's "Remote_Query" database object) until it is freed or another
// result replaces it.
#pragma once

#include <string>
#include <vector>

namespace storage {
class TDataCursor;
}  // namespace storage

namespace query {

class TQueryStatement;
struct TParameterValue;

void RemoteCreateStatement(TQueryStatement& statement);
void RemotePrepareStatement(TQueryStatement& statement, const std::string& text);
// Answers the result cursor of a SELECT, null for other statements.
storage::TDataCursor* RemoteExecuteStatement(TQueryStatement& statement,
                                             const std::vector<TParameterValue>& parameters, bool progressWanted);
// Closes the result cursor and frees it with its database reference.
void CloseRemoteResult(TQueryStatement& statement);
// Failures are ignored: the statement goes all the same.
void RemoteFreeStatement(TQueryStatement& statement);

}  // namespace query
