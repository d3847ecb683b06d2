/*
 * Turns a filter condition into a flat list of steps and tests records against it without walking
 * the expression tree again. Compile adds operands before the step that joins them, so the root is
 * the last step and Holds starts there. It gives up on the whole condition if one part has a form
 * it does not cover, and Holds may be called only after it returned true. Constants are copied
 * into the steps, so the tree is not needed afterwards, but the cursor must stay alive. Column
 * reads share one value buffer, so a column's bytes are good only until the next read.
 */
#include "storage/cursor/filter_predicate.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/bytes.h"
#include "storage/cursor/data_cursor.h"
#include "storage/expressions/expression_operators.h"
#include "storage/runtime/locale_collation.h"

namespace storage {
namespace {

bool IsOrdered(uint8_t type) {
  return type == kFieldSmallInt || type == kFieldInteger || type == kFieldWord || type == kFieldLargeInt ||
         type == kFieldDate || type == kFieldTime;
}

// The value as the operators read an integer, date or time.
int64_t NumberOf(uint8_t type, const uint8_t* v) {
  // Each type is read at its own width and widened to 64 bits, so a word of 65535 stays 65535 and
  // does not become -1. Integer, date and time take the 32-bit read below.
  switch (type) {
    case kFieldSmallInt: return platform::GetI16(v);
    case kFieldWord: return platform::GetU16(v);
    case kFieldLargeInt: return platform::GetI64(v);
  }
  return platform::GetI32(v);
}

bool OrderHolds(uint8_t op, int order) {
  switch (op) {
    case kOpEqual: return order == 0;
    case kOpNotEqual: return order != 0;
    case kOpGreater: return order > 0;
    case kOpLess: return order < 0;
    case kOpGreaterEqual: return order >= 0;
    case kOpLessEqual: return order <= 0;
  }
  return false;
}

// The text of a constant as the evaluator takes it.
std::string ConstantText(const TExpToken& node) {
  // Size limits the text here, unlike in ComparedText: with Size 3 and a buffer of "abcde", this
  // gives "abc" and ComparedText "abcde".
  if (node.IsNull || !node.Value || node.ValueCapacity == 0 || node.Size <= 0) return {};
  const size_t limit = std::min<size_t>(static_cast<size_t>(node.Size), node.ValueCapacity);
  return std::string(node.ValueText(), strnlen(node.ValueText(), limit));
}

// The text a comparison takes from a constant: its whole zero-terminated
// buffer.
std::string ComparedText(const TExpToken& node) {
  if (!node.Value || node.Size <= 0) return {};
  return std::string(node.ValueText(), strnlen(node.ValueText(), node.ValueCapacity));
}

// NULL constants are turned away here, so the steps need to handle NULL only on the column side.
bool IsPlainConstant(const TExpToken* node) {
  return node != nullptr && node->Kind == kConstantNode && !node->IsNull && node->Value && node->ValueCapacity > 0;
}

// The column operand of a comparison or LIKE, when the cursor reads it as
// the evaluator's column callback would.
const TFieldDescriptor* PlainColumn(TDataCursor& cursor, const TExpToken* node) {
  if (node == nullptr || node->Kind != kColumnNode || node->FieldNumber == 0 || node->FromString) return nullptr;
  const TFieldDescriptor* field = cursor.HeldTableFieldOfNumber(node->FieldNumber);
  if (field == nullptr || field->Type == kFieldBlob || field->Type != node->DataType) return nullptr;
  return field;
}

}  // namespace

bool TFilterPredicate::Compile(TDataCursor& cursor, const TExpToken* tree) {
  Cursor = &cursor;
  Steps.clear();
  Steps.reserve(16);
  return tree != nullptr && Add(tree) >= 0;
}

// Returns the index of the new step, or -1 for a node it cannot express, and that -1 passes up
// through all enclosing ANDs and ORs.
int TFilterPredicate::Add(const TExpToken* node) {
  TStep step;
  if (node->Kind == kBinaryNode && (node->Code == kOpAnd || node->Code == kOpOr)) {
    if (node->Left == nullptr || node->Right == nullptr) return -1;
    step.Kind = node->Code == kOpAnd ? TStepKind::kAnd : TStepKind::kOr;
    if (!AddOperands(step, node)) return -1;
    // Each operand answers true or false alone, so any order gives the
    // same answer; the cheap comparisons often settle it first.
    auto cost = [&](int operand) { return Steps[static_cast<size_t>(operand)].Cost; };
    // Integer comparisons cost 1 and other leaves 4, so x LIKE 'a%' AND n = 5 tests n first. The
    // stable sort keeps operands of equal cost in their written order, and a group costs the sum
    // of its operands.
    std::stable_sort(step.Operands.begin(), step.Operands.end(), [&](int a, int b) { return cost(a) < cost(b); });
    step.Cost = 0;
    for (int operand : step.Operands) step.Cost += cost(operand);
  } else if (node->Kind == kBinaryNode && node->Code >= kOpEqual && node->Code <= kOpLessEqual) {
    const TFieldDescriptor* field = PlainColumn(*Cursor, node->Left.get());
    const TExpToken* constant = node->Right.get();
    if (field == nullptr || !IsPlainConstant(constant)) return -1;
    step.Op = node->Code;
    step.Field = node->Left->FieldNumber;
    step.DataType = field->Type;
    if (field->Type == kFieldString && IsStringOrMemo(constant->DataType, constant->SubType)) {
      step.Kind = TStepKind::kCompareText;
      step.Text = ComparedText(*constant);
    } else if (IsOrdered(field->Type) && constant->DataType == field->Type) {
      step.Kind = TStepKind::kCompareInteger;
      step.Number = NumberOf(field->Type, constant->Value.get());
    } else {
      return -1;
    }
  } else if (node->Kind == kPartialNode && (node->Code == kOpEqual || node->Code == kOpNotEqual)) {
    const TFieldDescriptor* field = PlainColumn(*Cursor, node->Left.get());
    const TExpToken* constant = node->Right.get();
    if (field == nullptr || field->Type != kFieldString || !IsPlainConstant(constant) ||
        !IsStringOrMemo(constant->DataType, constant->SubType))
      return -1;
    step.Kind = TStepKind::kComparePrefix;
    step.Op = node->Code;
    // For a prefix step this field carries PartialOption to the text comparison and does not
    // negate anything; the operator in Op decides between equal and not equal.
    step.Negated = node->PartialOption;
    // A negative length becomes 0, because Run converts it to an unsigned size and -1 would turn
    // into a huge one.
    step.Length = std::max(node->PartialLength, 0);
    step.Field = node->Left->FieldNumber;
    step.DataType = field->Type;
    step.Text = std::string(constant->ValueText(), strnlen(constant->ValueText(), constant->ValueCapacity));
  } else if (node->Kind == kPredicateNode && (node->Code == kPredLike || node->Code == kPredNotLike)) {
    const TFieldDescriptor* field = PlainColumn(*Cursor, node->ArgumentAt(0));
    const TExpToken* pattern = node->ArgumentAt(1);
    if (field == nullptr || field->Type != kFieldString || !IsPlainConstant(pattern)) return -1;
    step.Kind = TStepKind::kLike;
    step.Negated = node->Code == kPredNotLike;
    step.Field = node->ArgumentAt(0)->FieldNumber;
    step.DataType = field->Type;
    step.Text = ConstantText(*pattern);
    // A leading '%' and no other: the pattern can only match at the end of
    // the text, so the search for where to start matching is not needed.
    if (step.Text.size() >= 2 && step.Text[0] == '%' && step.Text.find('%', 1) == std::string::npos) {
      step.Kind = TStepKind::kLikeEnding;
      step.Text.erase(0, 1);
    }
  } else {
    return -1;
  }
  if (step.Kind != TStepKind::kAnd && step.Kind != TStepKind::kOr) {
    step.Cost = step.Kind == TStepKind::kCompareInteger ? 1 : 4;
    // A held descriptor of the expected type lets ColumnValue read straight from the record;
    // without one, the read goes through the cursor.
    step.Column = Cursor->HeldTableFieldDesc(step.Field);
    if (step.Column != nullptr && step.Column->Type != step.DataType) step.Column = nullptr;
  }
  // Operands are stored as indexes and the step is built in a local, because adding steps can move
  // the vector's contents.
  Steps.push_back(std::move(step));
  return static_cast<int>(Steps.size()) - 1;
}

// Chains of the same operator are flattened: (a AND b) AND c gives one step with three operands,
// which can then be sorted together. A side with the other operator becomes a step of its own
// through Add.
bool TFilterPredicate::AddOperands(TStep& step, const TExpToken* node) {
  for (const TExpToken* side : {node->Left.get(), node->Right.get()}) {
    if (side == nullptr) return false;
    if (side->Kind == kBinaryNode && side->Code == node->Code) {
      if (!AddOperands(step, side)) return false;
      continue;
    }
    const int operand = Add(side);
    if (operand < 0) return false;
    step.Operands.push_back(operand);
  }
  return true;
}

bool TFilterPredicate::Holds(const uint8_t* record) { return Run(static_cast<int>(Steps.size()) - 1, record); }

bool TFilterPredicate::ReadColumn(const TStep& step, const uint8_t* record) {
  bool isNull = false;
  if (step.DataType == kFieldString) std::memset(Value, 0, sizeof Value);
  Cursor->ReadTableFieldValue(step.Field, record, isNull, Value);
  return isNull;
}

const uint8_t* TFilterPredicate::ColumnValue(const TStep& step, const uint8_t* record, bool& isNull) {
  const TFieldDescriptor* column = step.Column;
  if (column == nullptr) {
    isNull = ReadColumn(step, record);
    return Value;
  }
  // An ordinary column starts with a flag byte whose lowest bit is set when there is a value, and
  // the data follows: at offset 10, the flag is byte 10 and the data starts at 11. An
  // auto-increment column has no flag, is never NULL and starts at 10 itself.
  const bool autoInc = column->IsAutoIncrement();
  isNull = !autoInc && (record[column->Offset] & 1) == 0;
  const uint8_t* bytes = record + column->Offset + (autoInc ? 0 : 1);
  if (step.DataType != kFieldString || std::memchr(bytes, 0, column->StoredSize) != nullptr) return bytes;
  // A text filling its whole area has no terminator in the record.
  std::memset(Value, 0, sizeof Value);
  std::memcpy(Value, bytes, std::min<size_t>(column->StoredSize, kValueBufferSize));
  return Value;
}

// Compares byte by byte from the point where the ending would have to start. For 'Johnson' and
// '_son' that is position 3, where '_' accepts 'n' and 'son' matches the rest.
bool TFilterPredicate::EndsLike(std::string_view text, const std::string& ending) const {
  if (text.size() < ending.size()) return false;
  const char* start = text.data() + (text.size() - ending.size());
  const uint16_t language = Cursor->LanguageId;
  for (size_t i = 0; i < ending.size(); ++i) {
    const char p = ending[i];
    const char v = start[i];
    if (p == '_') continue;
    if (language != 0) {
      if (LocaleCharCompare(language, Cursor->SortId, p, v) != 0) return false;
    } else {
      // Language 0 compares single bytes with a-z upper-cased.
      const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
      if (upper(p) != upper(v)) return false;
    }
  }
  return true;
}

bool TFilterPredicate::Run(int index, const uint8_t* record) {
  const TStep& step = Steps[static_cast<size_t>(index)];
  switch (step.Kind) {
    case TStepKind::kAnd:
      for (int operand : step.Operands)
        if (!Run(operand, record)) return false;
      return true;
    case TStepKind::kOr:
      for (int operand : step.Operands)
        if (Run(operand, record)) return true;
      return false;
    case TStepKind::kCompareInteger: {
      // A NULL column equals nothing and is in no order with a value.
      bool isNull = false;
      const uint8_t* bytes = ColumnValue(step, record, isNull);
      // Of the six operators, <> is the one that holds for a NULL column.
      if (isNull) return step.Op == kOpNotEqual;
      const int64_t value = NumberOf(step.DataType, bytes);
      // Comparing instead of subtracting avoids overflow between values far apart in the 64-bit
      // range.
      return OrderHolds(step.Op, value < step.Number ? -1 : (value > step.Number ? 1 : 0));
    }
    case TStepKind::kCompareText: {
      bool isNull = false;
      const char* text = reinterpret_cast<const char*>(ColumnValue(step, record, isNull));
      // Equality treats NULL as different from any text, the empty one included. The order
      // operators go on to the comparison, so NULL < 'a' holds.
      if (isNull && (step.Op == kOpEqual || step.Op == kOpNotEqual)) return step.Op == kOpNotEqual;
      // A NULL text orders as the empty text.
      const int order = CompareLocaleText(Cursor->LanguageId, Cursor->SortId, text, step.Text.c_str(), 0, false);
      return OrderHolds(step.Op, order);
    }
    case TStepKind::kComparePrefix: {
      bool isNull = false;
      const char* text = reinterpret_cast<const char*>(ColumnValue(step, record, isNull));
      if (isNull) return step.Op == kOpNotEqual;
      const int order = CompareLocaleText(Cursor->LanguageId, Cursor->SortId, text, step.Text.c_str(),
                                          static_cast<size_t>(step.Length), step.Negated);
      return step.Op == kOpEqual ? order == 0 : order != 0;
    }
    case TStepKind::kLike: {
      bool isNull = false;
      const char* text = reinterpret_cast<const char*>(ColumnValue(step, record, isNull));
      const std::string_view value(text, std::strlen(text));
      // A NULL column matches no pattern, so it fails LIKE and passes NOT LIKE; the ending step
      // below follows the same rule.
      const bool matches = !isNull && MatchLike(Cursor->LanguageId, Cursor->SortId, value, step.Text);
      return step.Negated ? !matches : matches;
    }
    case TStepKind::kLikeEnding: {
      bool isNull = false;
      const char* text = reinterpret_cast<const char*>(ColumnValue(step, record, isNull));
      const bool matches = !isNull && EndsLike(std::string_view(text, std::strlen(text)), step.Text);
      return step.Negated ? !matches : matches;
    }
  }
  return false;
}

}  // namespace storage
