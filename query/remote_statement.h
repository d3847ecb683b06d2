// The remote form of SQL statements: on a remote session a statement lives
// on the server, and creating, preparing, executing and freeing it are
// requests. Executing is never sent again on its own after a lost
// connection, since the server may have run it; the caller gets the error.
// While a statement request is pending the server may call back: kind 11
// asks for a table password, 12 reports progress (answered with the abort
// flag), 13 reports a transaction statement the local database object
// follows, 14 reports the statements run so far.
#pragma once

#include <string>
#include <vector>

namespace query {

class TQueryStatement;
struct TParameterValue;

void RemoteCreateStatement(TQueryStatement& statement);
void RemotePrepareStatement(TQueryStatement& statement, const std::string& text);
void RemoteExecuteStatement(TQueryStatement& statement, const std::vector<TParameterValue>& parameters,
                            bool progressWanted);
// Failures are ignored: the statement goes all the same.
void RemoteFreeStatement(TQueryStatement& statement);

}  // namespace query
