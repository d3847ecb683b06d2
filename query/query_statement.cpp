/*
 * Carries one SQL text from parsing to results, locally or, when the database's session is remote,
 * through the Remote functions. Preparing parses the first statement into the master query and
 * prepares all its queries. Executing binds the values, runs those queries, then parses, prepares
 * and runs the rest of the text one statement at a time. The parser's position carries over
 * between the two calls and shows whether text remains. The master query stays at index 0, and the
 * others run before it, last made first.
 */
#include "query/query_statement.h"

#include <cstring>

#include "query/query_execution.h"
#include "query/query_planner.h"
#include "query/remote_statement.h"
#include "storage/expressions/field_types.h"
#include "storage/tables/data_directory.h"
#include "storage/tables/data_session.h"

namespace query {

TQueryStatement::TQueryStatement(storage::TDataDirectory* database) : Database(database) {
  if (Database != nullptr) Database->AddStatement(this);
  NewMasterQuery();
  Parser = std::make_unique<storage::TExpressionParser>(this);
  Parser->ErrorCode = kSqlParseError;
  Parser->ContextName = kStatementContext;
  if (Database != nullptr && Database->Session->IsRemote) {
    try {
      RemoteCreateStatement(*this);
    } catch (...) {
      // A constructor that throws gets no destructor call, so without this step the database would
      // keep a pointer to a dead statement.
      Database->RemoveStatement(this);
      throw;
    }
  }
}

// The remote side is released first, while the statement is still whole and registered; leaving
// the database's list comes last.
TQueryStatement::~TQueryStatement() {
  if (Database != nullptr && Database->Session->IsRemote) RemoteFreeStatement(*this);
  FreeQueries();
  Parser.reset();
  if (Database != nullptr) Database->RemoveStatement(this);
}

// Inserting at the front keeps the master at index 0, which the loop in ExecuteQueries skips and
// leaves for last.
void TQueryStatement::NewMasterQuery() {
  TDataQuery* query = TDataQuery::CreateForStatement(this);
  Queries.emplace(Queries.begin(), query);
  MasterQuery = query;
  query->MaxRowCount = MaxRowCount;
}

void TQueryStatement::FreeQueries() {
  // Later queries may refer to earlier ones (union links, insert sources)
  // but never own them, so the order of freeing does not matter; the last
  // made goes first, as the sub-queries a tree refers to were made after it.
  while (!Queries.empty()) Queries.pop_back();
  MasterQuery = nullptr;
  Parameters.clear();
}

void TQueryStatement::SetMaxRowCount(int32_t count) {
  if (count == MaxRowCount) return;
  MaxRowCount = count;
  if (MasterQuery != nullptr) MasterQuery->MaxRowCount = count;
}

void TQueryStatement::SetPasswordCallback(void* context, TStatementPasswordProc callback) {
  PasswordContext = context;
  PasswordCallback = callback;
}

void TQueryStatement::SetProgressCallback(void* context, TStatementProgressProc callback) {
  ProgressContext = context;
  ProgressCallback = callback;
}

int32_t TQueryStatement::AddQuery(TDataQuery* query) {
  Queries.emplace_back(query);
  return static_cast<int32_t>(Queries.size() - 1);
}

bool TQueryStatement::AskPassword() { return PasswordCallback != nullptr && PasswordCallback(PasswordContext); }

// With no callback *abort stays untouched, so the caller must give it a value beforehand.
void TQueryStatement::ReportProgress(int32_t percent, bool* abort) {
  if (ProgressCallback != nullptr) ProgressCallback(ProgressContext, this, percent, abort);
}

uint16_t TQueryStatement::ProgressStepPercent() const {
  storage::TDataSession* session = Session();
  return session != nullptr ? session->ProgressStepPercent() : 100;
}

storage::TDataSession* TQueryStatement::Session() const {
  return Database != nullptr ? Database->Session : nullptr;
}

// ---------------------------------------------------------------- preparing and executing

void TQueryStatement::PrepareStatement(const std::string& text) {
  if (Database != nullptr && Database->Session->IsRemote) return RemotePrepareStatement(*this, text);
  Parser->ErrorCode = kSqlParseError;
  // The parser serves one text after another, and earlier use may have changed its table name and
  // context, so both are reset before the first token is read.
  Parser->TableName.clear();
  Parser->ContextName = kStatementContext;
  Parser->SetText(text);
  Parser->NextToken();
  Parameters.clear();
  query::ParseSqlStatement(MasterQuery, false, false, nullptr);
  PrepareQueries();
}

bool TQueryStatement::HoldsFurtherStatements() const {
  if (Database != nullptr && Database->Session->IsRemote) return false;
  return Parser != nullptr && !Parser->IsTokenKind(storage::kTokenEnd);
}

// The caller's live request and row limit apply to a SELECT alone. With a limit of 10 set, an
// UPDATE still gets -1, the default, and a live request.
void TQueryStatement::PrepareQueries() {
  StatementKind = MasterQuery->StatementKind;
  if (StatementKind == kStatementSelect) {
    MasterQuery->RequestLive = RequestLive;
    MasterQuery->MaxRowCount = MaxRowCount;
  } else {
    MasterQuery->RequestLive = true;
    MasterQuery->MaxRowCount = -1;
  }
  // The index is tested before it is lowered, so an unsigned counter can reach 0: three queries
  // are prepared as 2, 1, 0, later-made ones before the master.
  for (size_t i = Queries.size(); i-- > 0;) PrepareQuery(Queries[i].get());
  ResultIsLive = MasterQuery->LiveResult;
  ResultIsSourceCursor = MasterQuery->ResultIsSourceCursor;
  SelectsAllColumns = MasterQuery->SelectsAllColumns;
}

void TQueryStatement::ExecuteStatement(storage::TDataCursor*& resultCursor,
                                       const std::vector<TParameterValue>& parameters, bool progressWanted) {
  if (Database != nullptr && Database->Session->IsRemote) {
    // The result rows of a remote SELECT stay on the server; the cursor
    // steps through them there.
    resultCursor = nullptr;
    resultCursor = RemoteExecuteStatement(*this, parameters, progressWanted);
    return;
  }
  RanSeveralStatements = false;
  if (!parameters.empty()) SetParameterValues(parameters);
  resultCursor = nullptr;
  ExecuteQueries(resultCursor);
  // ExecuteQueries overwrites ExecutionTime and RowsAffected, so the running totals are kept in
  // locals and written back after each further statement.
  double time = ExecutionTime;
  int32_t count = RowsAffected;
  int32_t saved = count;
  while (!Parser->IsTokenKind(storage::kTokenEnd)) {
    RanSeveralStatements = true;
    resultCursor = nullptr;
    FreeQueries();
    NewMasterQuery();
    Parameters.clear();
    query::ParseSqlStatement(MasterQuery, false, false, nullptr);
    PrepareQueries();
    ExecuteQueries(resultCursor);
    time += ExecutionTime;
    // A rollback takes its rows out of the total: with 5 counted, START TRANSACTION saves 5, an
    // UPDATE of 3 makes 8, and ROLLBACK returns to 5.
    switch (MasterQuery->StatementKind) {
      case kStatementStartTransaction: saved = count; break;
      case kStatementRollback: count = saved; break;
      default: count += RowsAffected; break;
    }
    ExecutionTime = time;
    RowsAffected = count;
  }
}

void TQueryStatement::ExecuteQueries(storage::TDataCursor*& resultCursor) {
  bool unions = false;
  for (const auto& query : Queries) unions = unions || query->HasUnion || query->IsUnionMember;
  double time = 0;
  int32_t count = 0;
  // The loop stops short of index 0: three queries run as 2, then 1, and the master follows below.
  for (size_t i = Queries.size(); i-- > 1;) {
    TDataQuery* query = Queries[i].get();
    storage::TDataCursor* own = nullptr;
    ExecuteQuery(query, own);
    // A union inside a sub-select is whole before the query that uses it.
    if (unions && query->HasUnion && !query->IsUnionMember) {
      MergeUnionResults(query);
      SortByOrderBy(query);
    }
    time += query->ExecutionTime;
    count += query->RowsAffected;
  }
  TDataQuery* master = MasterQuery;
  ExecuteQuery(master, resultCursor);
  // Only a SELECT master is merged here; a union that feeds another kind of statement is handled
  // in the loop above. Sorting comes after merging so that the order covers the rows of all
  // members.
  if (unions && master->StatementKind == kStatementSelect && master->HasUnion && !master->IsUnionMember) {
    MergeUnionResults(master);
    SortByOrderBy(master);
    master->RowsAffected = VisibleRecordCount(*master->ResultCursor);
    count += master->RowsAffected;
  } else {
    count = master->RowsAffected;
  }
  time += master->ExecutionTime;
  ExecutionTime = time;
  RowsAffected = count;
}

void TQueryStatement::SetParameterValues(const std::vector<TParameterValue>& parameters) {
  for (size_t i = 0; i < parameters.size() && i < Parameters.size(); ++i) {
    const TParameterValue& value = parameters[i];
    storage::TExpToken& marker = *Parameters[i];
    marker.DataType = value.DataType;
    marker.SubType = value.SubType;
    marker.IsNull = value.IsNull;
    const bool blob = value.DataType == storage::kFieldBlob;
    const bool memo = blob && value.SubType == storage::kSubtypeMemo;
    // A memo keeps a terminating zero so that it reads as text.
    const size_t size = value.Bytes.size() + (memo ? 1 : 0);
    marker.Size = static_cast<int32_t>(size);
    marker.Scale = blob ? 0 : value.Scale;
    // A memo of 5 bytes has Size 6, and its last byte is the zero left by the memset. Clearing the
    // full capacity also wipes what a longer earlier value left behind.
    marker.SetValueCapacity(static_cast<int64_t>(std::max(size, storage::kValueBufferSize)));
    std::memset(marker.Value.get(), 0, marker.ValueCapacity);
    if (!value.Bytes.empty()) std::memcpy(marker.Value.get(), value.Bytes.data(), value.Bytes.size());
  }
}

storage::TDataQuery* TQueryStatement::CreateQueryForStatement() { return TDataQuery::CreateForStatement(this); }

// The cast selects the overload that returns an index; without it this method would call itself.
// It relies on the query having been made as this namespace's TDataQuery, as
// CreateQueryForStatement does.
void TQueryStatement::AddQuery(storage::TDataQuery* query) { AddQuery(static_cast<TDataQuery*>(query)); }

void TQueryStatement::AddParameter(storage::TExpToken* node) { Parameters.push_back(node); }

void TQueryStatement::ParseSqlStatement(storage::TDataQuery* query, bool subSelect, storage::TExpressionParser&) {
  query::ParseSqlStatement(static_cast<TDataQuery*>(query), subSelect, false, nullptr);
}

}  // namespace query
