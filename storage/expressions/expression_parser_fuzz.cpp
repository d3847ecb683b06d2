// Parses, binds, prepares and evaluates arbitrary text: the first byte gives
// the context flags and the binding switches, the rest is the expression.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/math_error.h"
#include "storage/expressions/expression_binder.h"
#include "storage/expressions/expression_evaluator.h"
#include "storage/expressions/expression_parser.h"
#include "storage/expressions/query_services.h"
#include "storage/runtime/engine_error.h"

namespace {

using namespace storage;

// Gives sub-selects a query without tables: it accepts subquery columns but leaves their nodes
// untouched, and reports no visible records.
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
  // The raw pointer has no owner until AddQuery puts it into Queries.
  TDataQuery* CreateQueryForStatement() override { return new TFuzzQuery; }
  void AddQuery(TDataQuery* query) override { Queries.emplace_back(query); }
  void AddParameter(TExpToken*) override {}
  // Skips the sub-select's tokens and stops on the first ')' without reading past it. The test for
  // the end token lets unclosed text leave the loop too.
  void ParseSqlStatement(TDataQuery*, bool, TExpressionParser& parser) override {
    while (!parser.IsTokenKind(kTokenEnd) && !parser.IsTokenKind(')')) parser.NextToken();
  }
};

// Any name is a column; its first letter picks the type, so binding meets
// every type the engine has.
bool ResolveAnything(const TExpressionContext&, TExpToken& node) {
  // Rows hold DataType, SubType and Size, picked by the name's first byte modulo 15: 'a' is 97, 97
  // % 15 is 7, so the row is {8, 0, 34} and Scale becomes 2.
  static constexpr uint8_t kTypes[][3] = {{1, 0, 21}, {2, 0, 4},  {3, 22, 9}, {4, 0, 2},  {5, 0, 2},
                                          {6, 0, 4},  {7, 0, 8},  {8, 0, 34}, {9, 0, 4},  {10, 0, 4},
                                          {11, 0, 8}, {12, 0, 2}, {18, 0, 8}, {3, 23, 8}, {7, 21, 8}};
  if (node.ColumnName.empty()) return false;
  const uint8_t* type = kTypes[static_cast<uint8_t>(node.ColumnName[0]) % std::size(kTypes)];
  node.DataType = type[0];
  node.SubType = type[1];
  node.Size = type[2];
  node.Scale = type[0] == 8 ? 2 : 0;
  node.FieldNumber = 1;
  return true;
}

// Columns read as their type's zero, a text column as "ab".
bool ReadAnything(const TExpressionContext&, const uint8_t*, TExpToken& node) {
  // A name whose length is a multiple of five reads as null: "Price" is null, "Name" is not.
  node.IsNull = node.ColumnName.size() % 5 == 0;
  node.SetValueCapacity(kNodeValueSize);
  std::memset(node.Value.get(), 0, node.ValueCapacity);
  if (node.DataType == 1 || node.DataType == 3) std::memcpy(node.Value.get(), "ab", 3);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Without a first byte there are no flags, and size - 1 would wrap around.
  if (size == 0) return 0;
  // Declared before the tree, so it is destroyed after it: sub-select nodes point to queries that
  // the statement owns.
  TFuzzStatement statement;
  TExpressionParser parser(&statement);
  parser.ErrorCode = 11949;
  parser.ContextName = "fuzz";
  parser.SetText(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  try {
    parser.NextToken();
    // The low five bits are the kAllow flags, the top three the switches below: 0x45 allows
    // aggregates and predicates and sets BooleanComparisons.
    TExpNode tree = parser.ParseExpression(data[0] & 31);
    TBindOptions options;
    options.ErrorCode = 11949;
    options.ContextName = "fuzz";
    options.Resolver = ResolveAnything;
    options.BooleanComparisons = (data[0] & 64) != 0;
    options.NameStrings = (data[0] & 128) != 0;
    BindExpression(options, tree.get(), nullptr);
    TExpressionContext context;
    TExpNode filter = PrepareFilterExpression(tree.get(), context, ReadAnything, 0, 0, (data[0] & 32) != 0, false);
    // The result is dropped, as only the run matters. Engine and math errors are normal outcomes
    // for arbitrary text; any other exception escapes to the fuzzer.
    TExpNode value = EvaluateExpression(filter.get(), nullptr, context, ReadAnything, 0, 0);
  } catch (const EIsamEngineError&) {
  } catch (const platform::EMathError&) {
  }
  return 0;
}
