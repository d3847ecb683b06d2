// Operations on whole expression trees shared by filters, the evaluator and
// the SQL engine: filter preparation (constant folding and partial-match
// rewriting), deep copy, structural comparison, the evaluator's value copy,
// and the two serialised forms a remote server sends and receives.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/expressions/exp_token.h"
#include "storage/expressions/query_services.h"

namespace storage {

// The column callback of evaluation: fills the given copy of a column node
// with the column's value for the current record.
using TColumnCallback = bool (*)(const TExpressionContext& context, const uint8_t* record, TExpToken& node);

// A new tree for filtering; the input is not changed.
TExpNode PrepareFilterExpression(const TExpToken* node, const TExpressionContext& context, TColumnCallback callback,
                                 uint16_t languageId, uint16_t sortId, bool caseInsensitive, bool noPartialCompare);
// Evaluates the column-free operand once, converted to the target's type
// unless it is NULL or a string.
TExpNode FoldConstantOperand(const TExpToken& target, const TExpToken& operand, const TExpressionContext& context,
                             TColumnCallback callback, uint16_t languageId, uint16_t sortId);

TExpNode CopyExpressionTree(const TExpToken* node);
// Copies an evaluated value into a node whose type, size and scale are
// fixed; a value that does not convert leaves the conversion's failure
// value.
void CopyConvertedValue(TExpToken& target, const TExpToken& source);
bool SameExpression(const TExpToken* a, const TExpToken* b);
bool SameNode(const TExpToken& a, const TExpToken& b);

// Serialised node records: items of a 32-bit length and that many bytes.
inline constexpr int32_t kRecordFixedSize = 106;
inline constexpr int32_t kLinkedRecordFixedSize = 98;
int32_t RecordSize(const TExpToken& node);
int32_t LinkedRecordSize(const TExpToken& node);

// Writes the tree (argument form) into buffer, sized exactly to it; none
// gives 0 and an empty buffer.
int32_t WriteExpressionTree(TExpToken* node, std::vector<uint8_t>& buffer);
// The same for the linked form, after ConvertToLinkedForm.
int32_t WriteLinkedExpressionTree(TExpToken* node, std::vector<uint8_t>& buffer);
// Rewrites argument lists into Left, Right and Third links.
void ConvertToLinkedForm(TExpToken* node);

struct TReadTree {
  TExpNode Tree;
  int32_t End = 0;
};
// Rebuilds a tree from the argument form. Every item length and argument
// count is checked against the buffer; a malformed buffer raises engine
// error 10006 instead of being read past its end.
TReadTree ReadExpressionTree(const uint8_t* buffer, size_t size);

}  // namespace storage
