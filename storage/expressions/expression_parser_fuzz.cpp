// Parses (and, once binding exists, binds) arbitrary text: the first byte
// gives the context flags, the rest is the expression.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/expressions/expression_parser.h"
#include "storage/expressions/query_services.h"
#include "storage/runtime/engine_error.h"

namespace {

using namespace storage;

class TFuzzQuery : public TDataQuery {
 public:
  int32_t ResultColumnCount() const override { return 1; }
  void SetRequestLive(bool) override {}
  bool BindSubqueryColumn(TExpToken&) override { return true; }
  void ApplySubqueryFilter(TExpToken&) override {}
  uint32_t ResultVisibleRecordCount() override { return 0; }
  TSourceTable* AddFunctionTableReference(const std::string&) override { return nullptr; }
};

class TFuzzStatement : public TQueryStatement {
 public:
  std::vector<std::unique_ptr<TDataQuery>> Queries;
  TDataQuery* CreateQueryForStatement() override { return new TFuzzQuery; }
  void AddQuery(TDataQuery* query) override { Queries.emplace_back(query); }
  void AddParameter(TExpToken*) override {}
  void ParseSqlStatement(TDataQuery*, bool, TExpressionParser& parser) override {
    while (!parser.IsTokenKind(kTokenEnd) && !parser.IsTokenKind(')')) parser.NextToken();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  TFuzzStatement statement;
  TExpressionParser parser(&statement);
  parser.ErrorCode = 11949;
  parser.ContextName = "fuzz";
  parser.SetText(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  try {
    parser.NextToken();
    TExpNode tree = parser.ParseExpression(data[0] & 31);
  } catch (const EIsamEngineError&) {
  }
  return 0;
}
