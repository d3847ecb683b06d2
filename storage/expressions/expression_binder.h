// Binding of a parsed expression tree: column references are handed to the
// caller's name resolver, every operator, function and predicate has its
// operand types checked, and every node gets its DataType, SubType, Size and
// Scale, so that evaluation only ever meets well-typed trees.
#pragma once

#include <cstdint>
#include <string>

#include "storage/expressions/exp_token.h"
#include "storage/expressions/query_services.h"

namespace storage {

// The caller's error code and texts, and the two switches.
struct TBindOptions {
  uint16_t ErrorCode = 0;
  std::string DatabaseName;
  std::string TableName;
  std::string ContextName;
  TExpressionContext Context;
  TColumnResolver Resolver = nullptr;
  // A Boolean column, CAST, TEXTSEARCH, IF, IFNULL or COALESCE standing
  // alone as a condition becomes an equality comparison with TRUE.
  bool BooleanComparisons = false;
  // A string constant may name a column.
  bool NameStrings = false;
};

// Binds node and its subtree in place; parent is the node above it.
void BindExpression(uint16_t errorCode, const std::string& databaseName, const std::string& tableName,
                    const std::string& contextName, TExpToken* node, TExpToken* parent,
                    const TExpressionContext& context, TColumnResolver resolver, bool booleanComparisons,
                    bool nameStrings);
void BindExpression(const TBindOptions& options, TExpToken* node, TExpToken* parent);

void CheckDataTypeArguments(uint16_t errorCode, const std::string& databaseName, const std::string& tableName,
                            TExpToken& node, const std::string& contextName);
void BindConditionalResult(const std::string& name, uint16_t errorCode, const std::string& databaseName,
                           bool booleanComparisons, TExpToken& node, size_t first, const std::string& contextName,
                           const std::string& tableName);
// Rewrites a Boolean node in place into "copy = True"; the node keeps its
// identity, so the link from its parent stays valid.
void MakeBooleanComparison(TExpToken& node);

bool IsOrCondition(const TExpToken* node);
bool IsUnderNot(const TExpToken* node);
bool HasColumnReference(const TExpToken* node);
bool HasAggregate(const TExpToken* node);
TExpToken* FindFirstColumn(TExpToken* node);

}  // namespace storage
