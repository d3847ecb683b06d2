// Evaluation of a bound expression tree for one record: filter conditions,
// calculated columns, SQL conditions and values, and column-free operands
// folded once into constants.
#pragma once

#include <cstdint>

#include "storage/expressions/exp_token.h"
#include "storage/expressions/expression_tree.h"
#include "storage/expressions/query_services.h"

namespace storage {

// A new node from the pool holding the node's attributes with the computed
// value and null flag: Kind 5 (constant), or 4 for an evaluated sub-select,
// with no operands. Every intermediate node goes back to the pool, on an
// error as well. Columns are read through the callback; without one only a
// string constant taken as a column name can be evaluated.
TExpNode EvaluateExpression(const TExpToken* node, const uint8_t* record, const TExpressionContext& context,
                            TColumnCallback callback, uint16_t languageId, uint16_t sortId);

}  // namespace storage
