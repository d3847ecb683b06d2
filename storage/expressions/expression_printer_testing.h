// Test helpers: expression trees printed as S-expressions, and a fake SQL
// statement that owns sub-select queries and parameters.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "storage/expressions/exp_token.h"
#include "storage/expressions/query_services.h"

namespace storage {

std::string PrintExpression(const TExpToken* node);

class TFakeQuery : public TDataQuery {
 public:
  int32_t Columns = 1;
  bool Live = false;
  std::string SelectText;  // the tokens the fake statement parser consumed
  int32_t ResultColumnCount() const override { return Columns; }
  void SetRequestLive(bool live) override { Live = live; }
  bool BindSubqueryColumn(TExpToken& node) override;
  void ApplySubqueryFilter(TExpToken& condition) override;
  uint32_t ResultVisibleRecordCount() override;
  TSourceTable* AddFunctionTableReference(const std::string& tableName) override;

  // The values of the fake sub-query's single column and its type.
  std::vector<int32_t> Rows;
  int32_t MatchingRows = 0;
  int FilterCalls = 0;
  std::vector<std::string> FunctionTables;
};

class TFakeStatement : public TQueryStatement {
 public:
  std::vector<std::unique_ptr<TFakeQuery>> Queries;
  std::vector<TExpToken*> Parameters;
  TDataQuery* CreateQueryForStatement() override { return new TFakeQuery; }
  void AddQuery(TDataQuery* query) override { Queries.emplace_back(static_cast<TFakeQuery*>(query)); }
  void AddParameter(TExpToken* node) override { Parameters.push_back(node); }
  // Reads tokens up to the ')' that closes the sub-select.
  void ParseSqlStatement(TDataQuery* query, bool subSelect, TExpressionParser& parser) override;
};

}  // namespace storage
