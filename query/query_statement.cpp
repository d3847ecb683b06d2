#include "query/query_statement.h"

#include "storage/tables/data_directory.h"
#include "storage/tables/data_session.h"

namespace query {

TQueryStatement::TQueryStatement(storage::TDataDirectory* database) : Database(database) {
  if (Database != nullptr) Database->AddStatement(this);
  NewMasterQuery();
  Parser = std::make_unique<storage::TExpressionParser>(this);
  Parser->ErrorCode = kSqlParseError;
  Parser->ContextName = kStatementContext;
}

TQueryStatement::~TQueryStatement() {
  FreeQueries();
  Parser.reset();
  if (Database != nullptr) Database->RemoveStatement(this);
}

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

storage::TDataQuery* TQueryStatement::CreateQueryForStatement() { return TDataQuery::CreateForStatement(this); }

void TQueryStatement::AddQuery(storage::TDataQuery* query) { AddQuery(static_cast<TDataQuery*>(query)); }

void TQueryStatement::AddParameter(storage::TExpToken* node) { Parameters.push_back(node); }

void TQueryStatement::ParseSqlStatement(storage::TDataQuery* query, bool subSelect, storage::TExpressionParser&) {
  query::ParseSqlStatement(static_cast<TDataQuery*>(query), subSelect, false, nullptr);
}

}  // namespace query
