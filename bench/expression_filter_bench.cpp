// A table filter of three conditions (string prefix, integer range, date
// comparison) evaluated over 1,000,000 fake records.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <strings.h>
#include <vector>

#include "platform/bytes.h"
#include "platform/date_time.h"
#include "storage/expressions/expression_binder.h"
#include "storage/expressions/expression_evaluator.h"
#include "storage/expressions/expression_parser.h"
#include "storage/expressions/expression_tree.h"

namespace {

using namespace storage;

// Parses and binds one filter, prepares it once, then times only its evaluation over an array of
// plain structs. Resolve and ReadColumn are the two callbacks that join the expression engine to
// the struct: at bind time Resolve turns a column name into a field number, type and size, and
// during evaluation ReadColumn uses that number to pick the member to copy. The numbers 1 to 3 and
// the sizes must therefore agree between both functions and the struct. Each row travels through
// the evaluator as a raw byte pointer and is cast back in ReadColumn.
struct TFakeRow {
  char Name[21];
  int32_t Amount;
  int32_t Born;
};

bool Resolve(const TExpressionContext&, TExpToken& node) {
  static const struct {
    const char* Name;
    uint8_t Type;
    int32_t Size;
  } kFields[] = {{"Name", 1, 21}, {"Amount", 6, 4}, {"Born", 2, 4}};
  for (size_t i = 0; i < 3; ++i) {
    // Names match without regard to case, and an unknown name falls through to false.
    if (strcasecmp(kFields[i].Name, node.ColumnName.c_str()) != 0) continue;
    node.FieldNumber = static_cast<uint16_t>(i + 1);
    node.DataType = kFields[i].Type;
    node.Size = kFields[i].Size;
    return true;
  }
  return false;
}

bool ReadColumn(const TExpressionContext&, const uint8_t* record, TExpToken& node) {
  const auto* row = reinterpret_cast<const TFakeRow*>(record);
  node.IsNull = false;
  switch (node.FieldNumber) {
    // Copies all 21 bytes, the size Resolve reported, so the zero padding after the name goes
    // along.
    case 1: std::memcpy(node.Value.get(), row->Name, sizeof row->Name); break;
    case 2: platform::PutI32(node.Value.get(), row->Amount); break;
    case 3: platform::PutI32(node.Value.get(), row->Born); break;
  }
  return true;
}

std::vector<TFakeRow> MakeRows(size_t count) {
  // The fixed seed makes the same rows in each run, so the matched counter can be compared between
  // runs.
  std::mt19937 random(7);
  static const char* const kNames[] = {"Smith", "Smithers", "Jones", "Smyth", "Brown", "Smit"};
  std::vector<TFakeRow> rows(count);
  int32_t firstDay = platform::DayNumberOfDate(1990, 1, 1);
  for (TFakeRow& row : rows) {
    std::memset(row.Name, 0, sizeof row.Name);
    std::strcpy(row.Name, kNames[random() % 6]);
    row.Amount = static_cast<int32_t>(random() % 1000);
    // Born is a day number up to 9,999 days after 1990-01-01. The filter's 2000-01-01 lies 3,652
    // days in, so about 63% of the rows pass that condition.
    row.Born = firstDay + static_cast<int32_t>(random() % 10000);
  }
  return rows;
}

void BM_ThreeConditionFilter(benchmark::State& state) {
  // Static, because the library may call this function several times while it settles the
  // iteration count.
  static const std::vector<TFakeRow> rows = MakeRows(1000000);
  TExpressionParser parser;
  parser.ErrorCode = 10051;
  parser.ContextName = "filter expression";
  parser.SetText("Name = 'Smi*' AND Amount BETWEEN 100 AND 500 AND Born >= '2000-01-01'");
  parser.NextToken();
  TExpNode tree = parser.ParseExpression(4);
  TBindOptions options;
  options.ErrorCode = 10051;
  options.ContextName = "filter expression";
  options.Resolver = Resolve;
  options.BooleanComparisons = true;
  options.NameStrings = true;
  BindExpression(options, tree.get(), nullptr);
  TExpressionContext context;
  TExpNode filter = PrepareFilterExpression(tree.get(), context, ReadColumn, 0, 0, false, false);

  int64_t matched = 0;
  for (auto _ : state) {
    // Reset for each pass, so the counter shows the matches of one pass and not their sum.
    matched = 0;
    for (const TFakeRow& row : rows) {
      TExpNode result =
          EvaluateExpression(filter.get(), reinterpret_cast<const uint8_t*>(&row), context, ReadColumn, 0, 0);
      matched += platform::GetU16(result->Value.get()) != 0;
    }
    benchmark::DoNotOptimize(matched);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(rows.size()));
  state.counters["matched"] = static_cast<double>(matched);
}
BENCHMARK(BM_ThreeConditionFilter)->Unit(benchmark::kMillisecond);

}  // namespace
