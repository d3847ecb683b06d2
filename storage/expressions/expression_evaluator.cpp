/*
 * Computes the value of a bound expression tree for one record. The walk is recursive: operands
 * are evaluated first, into new nodes that own their values, and the operator or function then
 * writes its outcome into a result node modelled on the tree node, so the tree itself is left
 * unchanged. Column values come from the caller's callback, and operators are delegated to the
 * shared operator functions. Text search and auto-increment lookups go through a process-wide
 * table of cursor services, which has to be installed beforehand for them to find anything. The
 * types assigned during binding decide how value bytes are read, so binding must come first.
 */
#include "storage/expressions/expression_evaluator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

#include "platform/bytes.h"
#include "platform/date_time.h"
#include "platform/math_error.h"
#include "storage/expressions/currency.h"
#include "storage/expressions/expression_operators.h"
#include "storage/expressions/field_types.h"
#include "storage/runtime/date_utils.h"
#include "storage/runtime/engine_error.h"
#include "storage/runtime/locale_collation.h"
#include "storage/runtime/text_utils.h"

namespace storage {
namespace {

// Shared by all evaluators. Its entries start out unset and are tested before they are called:
// without a service, text search yields false, and occurrence counts and auto-increment values
// yield 0.
TCursorServices gCursorServices;

// Reads the value at the width its data type prescribes. Types without a case, such as strings,
// floats and BCD, give 0. The null flag is not consulted, so a caller for which NULL matters has
// to test it first.
int64_t IntegerOf(const TExpToken& node) {
  const uint8_t* v = node.Value.get();
  switch (node.DataType) {
    case kFieldSmallInt: return platform::GetI16(v);
    case kFieldInteger:
    case kFieldDate:
    case kFieldTime: return platform::GetI32(v);
    case kFieldWord:
    case kFieldBoolean: return platform::GetU16(v);
    case kFieldLargeInt: return platform::GetI64(v);
  }
  return 0;
}

// Returns a view into the node's own buffer, so the node must outlive the view and its buffer must
// not change meanwhile. The text ends at the first zero byte, at Size or at the capacity,
// whichever comes first. NULL and the empty string both give an empty view.
std::string_view TextOf(const TExpToken& node) {
  if (node.IsNull || !node.Value || node.ValueCapacity == 0) return {};
  size_t limit = node.Size > 0 ? std::min<size_t>(static_cast<size_t>(node.Size), node.ValueCapacity) : 0;
  return std::string_view(node.ValueText(), strnlen(node.ValueText(), limit));
}

// Stores text with a terminating zero, and with emptyIsNull turns an empty text into NULL. The
// capacity is changed before the bytes are copied, so text must not point into the result's own
// buffer; callers pass views of other nodes or of local strings.
void WriteText(TExpToken& result, std::string_view text, bool emptyIsNull) {
  result.SetValueCapacity(static_cast<int64_t>(text.size()) + 1);
  if (!text.empty()) std::memmove(result.Value.get(), text.data(), text.size());
  result.Value[text.size()] = 0;
  result.IsNull = emptyIsNull && text.empty();
}

// Expects the result to have a buffer of at least four bytes already; it allocates nothing.
void WriteInteger(TExpToken& result, int32_t value) {
  result.IsNull = false;
  platform::PutI32(result.Value.get(), value);
}

void WriteBooleanResult(TExpToken& result, bool value) {
  result.IsNull = false;
  platform::PutU16(result.Value.get(), value ? 1 : 0);
}

// Copies value, null flag and type attributes of an evaluated node.
void CopyValue(TExpToken& result, const TExpToken& source) {
  result.DataType = source.DataType;
  result.SubType = source.SubType;
  result.Scale = source.Scale;
  result.IsNull = source.IsNull;
  result.Size = source.Size;
  // A source without a buffer hands over its type and null flag and leaves the result's buffer as
  // it was.
  if (source.ValueCapacity > 0) {
    result.SetValueCapacity(source.ValueCapacity);
    std::memcpy(result.Value.get(), source.Value.get(), source.ValueCapacity);
  }
}

// The date-time value of a date, time or timestamp, and its day number and
// milliseconds.
struct TDecoded {
  // Starting at kDateDelta puts a pure time on day zero once the delta is subtracted in Extract.
  int32_t Day = platform::kDateDelta;
  int32_t Msec = 0;
};

// Splits a value into day number and milliseconds within the day. A date leaves the milliseconds
// at 0 and a time leaves the day at its default.
TDecoded Decode(const TExpToken& value) {
  TDecoded decoded;
  switch (value.DataType) {
    case kFieldDate: decoded.Day = platform::GetI32(value.Value.get()); break;
    case kFieldTime: decoded.Msec = platform::GetI32(value.Value.get()); break;
    case kFieldTimeStamp: {
      // A timestamp is a count of milliseconds held in a double. It is rounded to a whole number
      // first, so that a tiny fraction cannot push a value into the previous second.
      int64_t whole = std::llround(platform::GetF64(value.Value.get()));
      int64_t day = whole / platform::kMSecsPerDay, msec = whole % platform::kMSecsPerDay;
      // Integer division truncates towards zero, so a count below zero can leave a negative
      // remainder. For -1 the division gives day 0 and msec -1, which this step turns into day -1
      // and msec 86399999, the last millisecond of the day before.
      if (msec < 0) {
        msec += platform::kMSecsPerDay;
        --day;
      }
      decoded.Day = static_cast<int32_t>(day);
      decoded.Msec = static_cast<int32_t>(msec);
      break;
    }
  }
  return decoded;
}

// Returns one part of a date, time or timestamp. A calendar part of a pure time and a clock part
// of a pure date are 0. The caller deals with NULL before calling.
int32_t Extract(uint8_t code, const TExpToken& value) {
  TDecoded d = Decode(value);
  bool hasDate = value.DataType != kFieldTime;
  bool hasTime = value.DataType != kFieldDate;
  double dateTime = static_cast<double>(d.Day - platform::kDateDelta);
  switch (code) {
    case kFnExtractYear:
    case kFnExtractMonth:
    case kFnExtractDay: {
      if (!hasDate) return 0;
      int year = 0, month = 0, day = 0;
      platform::DateOfDayNumber(d.Day, year, month, day);
      return code == kFnExtractYear ? year : code == kFnExtractMonth ? month : day;
    }
    case kFnExtractHour: return hasTime ? d.Msec / 3600000 : 0;
    // For 10:30, which is 37800000, the hour is 37800000 / 3600000 = 10 and the minute is 630 % 60
    // = 30.
    case kFnExtractMinute: return hasTime ? d.Msec / 60000 % 60 : 0;
    case kFnExtractSecond: return hasTime ? d.Msec / 1000 % 60 : 0;
    case kFnExtractWeek: return IsoWeekNumber(dateTime);
    case kFnExtractDayOfWeek: return IsoDayOfWeek(dateTime);
    case kFnExtractDayOfYear: return DayOfYearNumber(dateTime);
  }
  return 0;
}

// Finds the cursor behind a node's source, which may be the cursor itself or a table that the
// installed service maps to one. Null means there is none, and callers answer with false or 0
// instead of failing.
TDataCursor* CursorOf(const TNodeSource& source) {
  if (auto* cursor = std::get_if<TDataCursor*>(&source)) return *cursor;
  if (auto* table = std::get_if<TSourceTable*>(&source))
    if (*table != nullptr && gCursorServices.SourceTableCursor != nullptr) return gCursorServices.SourceTableCursor(*table);
  return nullptr;
}

// Carries the settings of one evaluation through the recursion. Record and context are borrowed,
// not copied, so both must stay valid until Evaluate returns.
class TEvaluator {
 public:
  TEvaluator(const uint8_t* record, const TExpressionContext& context, TColumnCallback callback, uint16_t languageId,
             uint16_t sortId)
      : Record(record), Context(context), Callback(callback), LanguageId(languageId), SortId(sortId) {}

  // Evaluates one node into a new node owned by the caller. A constant matches no case, so it
  // keeps what NewExpressionNodeLike carried over.
  TExpNode Evaluate(const TExpToken& node) {
    TExpNode result = NewExpressionNodeLike(node);
    result->Parent = nullptr;
    switch (node.Kind) {
      case kUnaryNode: {
        // Keeps a computed operand alive until the operator has read it; it stays empty when the
        // operand is a constant.
        TExpNode held;
        EvaluateUnaryOperator(node.Code, Operand(*node.Left, held), *result);
        break;
      }
      case kBinaryNode:
        if (node.Code == kOpAnd || node.Code == kOpOr)
          EvaluateAndOr(node, *result);
        else
          EvaluateBinary(node, *result);
        break;
      case kPartialNode: {
        TExpNode heldLeft, heldRight;
        const TExpToken& left = Operand(*node.Left, heldLeft);
        const TExpToken& right = Operand(*node.Right, heldRight);
        // Partial comparison applies to strings and memos; with other types the same operator code
        // runs as an ordinary comparison.
        if (IsStringOrMemo(left.DataType, left.SubType))
          EvaluatePartialCompare(node.Code, node.PartialLength, node.PartialOption, LanguageId, SortId, left, right,
                                 *result);
        else
          EvaluateBinaryOperator(node.Code, left, right, *result, LanguageId, SortId);
        break;
      }
      case kColumnNode:
        // Without a callback there is no record to read from, so a real column raises an error. A
        // column that was written as a string is let through.
        if (Callback != nullptr) {
          Callback(Context, Record, *result);
        } else if (!node.FromString) {
          TErrorContext error;
          error.extra = "Internal error: Column '" + node.ColumnName + "'" + " specified illegally";
          RaiseEngineError(11949, error);
        }
        break;
      case kSubSelectNode:
        // A sub-select leaves as a column node and skips the switch to a constant below, because
        // EvaluatePredicate uses it as the column side of the condition it hands to the sub-query.
        result->Kind = kColumnNode;
        return result;
      case kFunctionNode: EvaluateFunction(node, *result); break;
      case kPredicateNode: EvaluatePredicate(node, *result); break;
    }
    // Marking the result as a constant lets it serve as a finished operand that Operand reads in
    // place, without evaluating it again.
    result->Kind = kConstantNode;
    return result;
  }

 private:
  const uint8_t* Record;
  const TExpressionContext& Context;
  TColumnCallback Callback;
  uint16_t LanguageId;
  uint16_t SortId;

  // An operand's value: a constant is its own value and is read in place;
  // anything else is evaluated into `held`.
  const TExpToken& Operand(const TExpToken& node, TExpNode& held) {
    if (node.Kind == kConstantNode) return node;
    // The returned reference points into held, so the caller has to declare held in a scope that
    // lasts as long as it uses the operand.
    held = Evaluate(node);
    return *held;
  }

  // Evaluates argument i into a node the caller owns, constants included, so the result may be
  // modified or moved. A missing argument comes back as a NULL constant, which spares callers a
  // pointer check.
  TExpNode Argument(const TExpToken& node, size_t i) {
    const TExpToken* argument = node.ArgumentAt(i);
    if (argument == nullptr) {
      TExpNode none = NewExpressionNode();
      none->Kind = kConstantNode;
      none->IsNull = true;
      return none;
    }
    return Evaluate(*argument);
  }

  void EvaluateBinary(const TExpToken& node, TExpToken& result) {
    TExpNode heldLeft, heldRight;
    const TExpToken& left = Operand(*node.Left, heldLeft);
    const TExpToken& right = Operand(*node.Right, heldRight);
    // The result is set up from the evaluated operands before the operator writes its value into
    // it.
    SetBinaryResult(result, left, right);
    EvaluateBinaryOperator(node.Code, left, right, result, LanguageId, SortId);
  }

  // The right operand first: it decides alone when it is false under AND
  // or true under OR.
  void EvaluateAndOr(const TExpToken& node, TExpToken& result) {
    TExpNode heldRight;
    const TExpToken& right = Operand(*node.Right, heldRight);
    bool value = IntegerOf(right) != 0;
    if ((node.Code == kOpAnd && !value) || (node.Code == kOpOr && value)) {
      // The null flag travels with the two value bytes of the Boolean, so the result is exactly
      // the deciding operand.
      result.IsNull = right.IsNull;
      std::memcpy(result.Value.get(), right.Value.get(), 2);
      return;
    }
    // The left side is evaluated only when the right side has not decided, so its column callbacks
    // may not run at all.
    TExpNode heldLeft;
    const TExpToken& left = Operand(*node.Left, heldLeft);
    EvaluateBinaryOperator(node.Code, left, right, result, LanguageId, SortId);
  }

  // Computes one function call. The result already has the type chosen by the binder; cases that
  // use CopyValue replace it with the argument's, while those using CopyConvertedValue convert to
  // it.
  void EvaluateFunction(const TExpToken& node, TExpToken& result) {
    switch (node.Code) {
      case kFnSum:
      case kFnRunSum:
      case kFnCount:
      case kFnMin:
      case kFnMax:
      // Nothing is accumulated here: an aggregate yields its argument for the current record, so
      // SUM(Amount) on a record with Amount 5 gives 5.
      case kFnAvg: CopyValue(result, *Argument(node, 0)); return;
      case kFnUpper:
      case kFnLower: {
        TExpNode argument = Argument(node, 0);
        CopyValue(result, *argument);
        if (!result.IsNull && result.Value) {
          std::string text(TextOf(result));
          if (node.Code == kFnUpper)
            MapUpperCase(LanguageId, SortId, text);
          else
            MapLowerCase(LanguageId, SortId, text);
          // The mapped text goes back over the same bytes and the terminator stays in place, so
          // the case mapping has to preserve the length in bytes.
          std::memcpy(result.Value.get(), text.data(), text.size());
        }
        return;
      }
      case kFnSubstring: {
        TExpNode text = Argument(node, 0);
        TExpNode start = Argument(node, 1);
        TExpNode length = node.ArgumentAt(2) != nullptr ? Argument(node, 2) : nullptr;
        std::string_view value = TextOf(*text);
        // Positions count from one, and a start below 1 is raised to 1 without shortening the
        // requested length.
        int64_t from = std::max<int64_t>(IntegerOf(*start), 1);
        // Without a FOR argument the rest of the text is taken: 'abcdef' from 3 gives 6 - 3 + 1 =
        // 4 characters, 'cdef'. A start past the end can make this negative, hence the limit at 0
        // that follows.
        int64_t count = length ? IntegerOf(*length) : static_cast<int64_t>(value.size()) - from + 1;
        count = std::max<int64_t>(count, 0);
        std::string_view piece;
        // The test keeps substr from throwing on a start beyond the end; the piece then stays
        // empty and is written as NULL. A count that is too large is cut off by substr itself.
        if (from <= static_cast<int64_t>(value.size()))
          piece = value.substr(static_cast<size_t>(from - 1), static_cast<size_t>(count));
        WriteText(result, piece, true);
        return;
      }
      case kFnReplace: {
        // Arguments are stored in the order they are written, REPLACE(search WITH replacement IN
        // text), so the text is argument 2.
        TExpNode text = Argument(node, 2);
        TExpNode replacement = Argument(node, 1);
        TExpNode search = Argument(node, 0);
        std::string replaced = ReplaceAllText(TextOf(*search), TextOf(*replacement), TextOf(*text));
        // TextOf reads no further than Size, so a result longer than the bound size would be cut
        // off if Size were not set to the new length plus terminator.
        result.Size = ReplacedLength(TextOf(*search), TextOf(*replacement), TextOf(*text)) + 1;
        WriteText(result, replaced, true);
        return;
      }
      case kFnPos:
      case kFnOccurs: {
        TExpNode text = Argument(node, 1);
        // A NULL text gives NULL without evaluating the search string. A NULL search string is
        // treated as empty.
        if (text->IsNull) {
          result.IsNull = true;
          return;
        }
        TExpNode search = Argument(node, 0);
        WriteInteger(result, node.Code == kFnPos ? TextPos(TextOf(*search), TextOf(*text))
                                                 : CountOccurrences(TextOf(*search), TextOf(*text)));
        return;
      }
      case kFnTrimLeading:
      case kFnTrimTrailing:
      case kFnTrimBoth: {
        TExpNode text = Argument(node, 1);
        // The trim character is read straight from the tree without evaluation, which works
        // because the binder accepts nothing but a single character constant here. When it is
        // missing, blanks are trimmed.
        const TExpToken* character = node.ArgumentAt(0);
        char trim = character != nullptr && character->Value ? static_cast<char>(character->Value[0]) : ' ';
        std::string value(TextOf(*text));
        // The view shrinks over the local copy. With 'x' and 'xxax', LEADING leaves 'ax', TRAILING
        // leaves 'xxa' and BOTH leaves 'a'.
        std::string_view trimmed = value;
        while (node.Code != kFnTrimTrailing && !trimmed.empty() && trimmed.front() == trim) trimmed.remove_prefix(1);
        while (node.Code != kFnTrimLeading && !trimmed.empty() && trimmed.back() == trim) trimmed.remove_suffix(1);
        CopyValue(result, *text);
        // CopyValue has just overwritten the result's type with the argument's, so the bound type
        // is put back. WriteText then replaces the value and null flag as well, and a text trimmed
        // to nothing becomes NULL.
        result.DataType = node.DataType;
        result.SubType = node.SubType;
        WriteText(result, trimmed, true);
        return;
      }
      case kFnLength: {
        TExpNode text = Argument(node, 0);
        if (text->IsNull) {
          result.IsNull = true;
          return;
        }
        // The length is counted in bytes up to the terminator; an empty text that is not NULL
        // gives 0.
        WriteInteger(result, static_cast<int32_t>(TextOf(*text).size()));
        return;
      }
      case kFnCast: CopyConvertedValue(result, *Argument(node, 0)); return;
      case kFnExtractYear:
      case kFnExtractMonth:
      case kFnExtractWeek:
      case kFnExtractDay:
      case kFnExtractDayOfWeek:
      case kFnExtractDayOfYear:
      case kFnExtractHour:
      case kFnExtractMinute:
      case kFnExtractSecond: {
        TExpNode value = Argument(node, 0);
        if (value->IsNull) {
          result.IsNull = true;
          return;
        }
        WriteInteger(result, Extract(node.Code, *value));
        return;
      }
      case kFnIf: {
        TExpNode condition = Argument(node, 0);
        // Just the chosen branch is evaluated. It is converted to the bound result type because
        // branches may differ: 'ab' and 'abcd' share one result of size 5.
        CopyConvertedValue(result, *Argument(node, IntegerOf(*condition) != 0 ? 1 : 2));
        return;
      }
      case kFnCoalesce:
        // Stops at the first argument that is not NULL, so later arguments are not evaluated; if
        // all are NULL, so is the result.
        for (size_t i = 0; i < node.ArgumentCount(); ++i) {
          TExpNode value = Argument(node, i);
          if (!value->IsNull) {
            CopyConvertedValue(result, *value);
            return;
          }
        }
        result.IsNull = true;
        return;
      case kFnIfNull: {
        TExpNode tested = Argument(node, 0);
        // The tested value is not returned by itself: argument 1 answers for NULL and argument 2
        // otherwise, as in IFNULL(Amount THEN 1 ELSE Amount).
        CopyConvertedValue(result, *Argument(node, tested->IsNull ? 1 : 2));
        return;
      }
      case kFnAbs: {
        TExpNode value = Argument(node, 0);
        // The argument is copied first, and each case then changes the copy in place at the width
        // of its type.
        CopyValue(result, *value);
        if (value->IsNull) return;
        uint8_t* out = result.Value.get();
        switch (value->DataType) {
          case kFieldSmallInt: {
            int16_t v = platform::GetI16(out);
            if (v < 0 && v != INT16_MIN) platform::PutI16(out, static_cast<int16_t>(-v));
            break;
          }
          case kFieldInteger: {
            int32_t v = platform::GetI32(out);
            // The lowest value has no positive counterpart, and negating it would overflow, so it
            // is left unchanged. The 16-bit and 64-bit cases follow the same rule.
            if (v < 0 && v != INT32_MIN) platform::PutI32(out, -v);
            break;
          }
          case kFieldLargeInt: {
            int64_t v = platform::GetI64(out);
            if (v < 0 && v != INT64_MIN) platform::PutI64(out, -v);
            break;
          }
          case kFieldFloat: platform::PutF64(out, std::fabs(platform::GetF64(out))); break;
          case kFieldBcd: {
            TCurrency c = BcdToCurrency(platform::TBcd::DecodeFrom(out));
            // BCD values are computed as a 64-bit currency integer. Its lowest value cannot be
            // negated either, and here that raises an overflow error.
            if (c == INT64_MIN) throw platform::EOverflow();
            platform::TBcd bcd;
            CurrencyToBcd(value->Scale, bcd, c < 0 ? -c : c);
            bcd.EncodeTo(out);
            break;
          }
        }
        return;
      }
      case kFnRound: {
        TExpNode value = Argument(node, 0);
        uint8_t decimals = 0;
        // The number of places is read directly from the tree as a 32-bit constant, which the
        // binder guarantees, and held to 0 through 32. Without the argument, rounding is to whole
        // numbers.
        if (const TExpToken* places = node.ArgumentAt(1))
          decimals = static_cast<uint8_t>(std::clamp<int32_t>(platform::GetI32(places->Value.get()), 0, 32));
        result.IsNull = value->IsNull;
        if (value->IsNull) return;
        if (value->DataType == kFieldFloat) {
          long double rounded = RoundFloat(decimals, platform::GetF64(value->Value.get()));
          platform::PutF64(result.Value.get(), static_cast<double>(rounded));
        } else if (value->DataType == kFieldBcd) {
          TCurrency rounded = RoundCurrency(decimals, BcdToCurrency(platform::TBcd::DecodeFrom(value->Value.get())));
          platform::TBcd bcd;
          // Rounding changes the digits, not the declared scale: ROUND(Total TO 1) still has scale
          // 2, so 1.26 is stored as 1.30.
          CurrencyToBcd(result.Scale, bcd, rounded);
          bcd.EncodeTo(result.Value.get());
        }
        return;
      }
      case kFnTextSearch:
      case kFnTextOccurs: {
        TExpNode search = Argument(node, 0);
        TExpNode column = Argument(node, 1);
        // Relies on the evaluated column node still carrying the source and field number of the
        // tree node.
        TDataCursor* cursor = CursorOf(column->Source);
        // Both views point into the two nodes above, which therefore have to live until the
        // service has returned.
        std::string_view pattern = TextOf(*search), text = TextOf(*column);
        if (node.Code == kFnTextSearch) {
          bool found = cursor != nullptr && gCursorServices.TextSearch != nullptr &&
                       gCursorServices.TextSearch(cursor, column->FieldNumber, pattern.data(),
                                                  static_cast<int32_t>(pattern.size()), text.data(),
                                                  static_cast<int32_t>(text.size()));
          WriteBooleanResult(result, found);
        } else {
          int32_t count = cursor != nullptr && gCursorServices.TextOccurs != nullptr
                              ? gCursorServices.TextOccurs(cursor, column->FieldNumber, pattern.data(),
                                                           static_cast<int32_t>(pattern.size()), text.data(),
                                                           static_cast<int32_t>(text.size()))
                              : 0;
          WriteInteger(result, count);
        }
        return;
      }
      case kFnLastAutoInc:
      case kFnIdentCurrent: {
        int32_t value = 0;
        // The table is attached to the function node itself, not to its argument. Without a table,
        // a cursor or an installed service the value is 0, not NULL.
        if (auto* table = std::get_if<TSourceTable*>(&node.Source)) {
          TDataCursor* cursor = CursorOf(TNodeSource(*table));
          if (cursor != nullptr && gCursorServices.GetLastAutoIncValue != nullptr)
            value = gCursorServices.GetLastAutoIncValue(cursor);
        }
        WriteInteger(result, value);
        return;
      }
    }
  }

  // Runs one comparison into a scratch Boolean and returns its value. The outcome's null flag is
  // dropped, so predicates see just true or false.
  bool Compare(uint8_t op, const TExpToken& left, const TExpToken& right) {
    TExpNode outcome = NewExpressionNode();
    outcome->DataType = kFieldBoolean;
    outcome->Size = 2;
    EvaluateBinaryOperator(op, left, right, *outcome, LanguageId, SortId);
    return platform::GetU16(outcome->Value.get()) != 0;
  }

  // Works out the positive form of the predicate and flips it at the end for the NOT variants. The
  // result is not NULL even for NULL operands: a NULL text makes LIKE false and NOT LIKE true.
  void EvaluatePredicate(const TExpToken& node, TExpToken& result) {
    bool negated = node.Code == kPredNotLike || node.Code == kPredNotInList || node.Code == kPredNotBetween ||
                   node.Code == kPredNotInSelect;
    bool value = false;
    switch (node.Code) {
      case kPredLike:
      case kPredNotLike: {
        TExpNode heldText, heldPattern;
        const TExpToken* text = node.ArgumentAt(0) != nullptr ? &Operand(*node.ArgumentAt(0), heldText) : nullptr;
        const TExpToken* pattern =
            node.ArgumentAt(1) != nullptr ? &Operand(*node.ArgumentAt(1), heldPattern) : nullptr;
        if (text != nullptr && pattern != nullptr && !text->IsNull && !pattern->IsNull)
          value = MatchLike(LanguageId, SortId, TextOf(*text), TextOf(*pattern));
        break;
      }
      case kPredInList:
      case kPredNotInList: {
        TExpNode tested = Argument(node, 0);
        // The tested value is evaluated once, before the loop, and the loop ends at the first
        // match, so later list items are not evaluated.
        for (size_t i = 1; i < node.ArgumentCount() && !value; ++i) value = Compare(kOpEqual, *tested, *Argument(node, i));
        break;
      }
      case kPredBetween:
      case kPredNotBetween: {
        TExpNode tested = Argument(node, 0);
        value = Compare(kOpGreaterEqual, *tested, *Argument(node, 1));
        // Both bounds are inclusive, and the upper one is evaluated only if the lower one holds: 5
        // BETWEEN 1 AND 3 passes 5 >= 1 and fails 5 <= 3.
        if (value) value = Compare(kOpLessEqual, *tested, *Argument(node, 2));
        break;
      }
      case kPredInSelect:
      case kPredNotInSelect: {
        TExpNode outer = Argument(node, 0);
        TExpNode inner = Argument(node, 1);
        TDataQuery* query = node.ArgumentAt(1) != nullptr ? node.ArgumentAt(1)->SubQuery : nullptr;
        // Builds "outer value = sub-select column" and lets the sub-query filter itself by it; the
        // predicate is true if any record remains visible. The condition owns both operands and is
        // destroyed at the end of this case.
        TExpNode condition = NewExpressionNode();
        condition->Kind = kBinaryNode;
        condition->Code = kOpEqual;
        condition->Text = "=";
        condition->DataType = kFieldBoolean;
        condition->Size = 2;
        condition->Left = std::move(outer);
        condition->Right = std::move(inner);
        if (query != nullptr) {
          query->ApplySubqueryFilter(*condition);
          value = query->ResultVisibleRecordCount() > 0;
        }
        break;
      }
    }
    result.DataType = kFieldBoolean;
    result.Size = 2;
    WriteBooleanResult(result, negated ? !value : value);
  }
};

}  // namespace

// Replaces the whole table of services at once; entries left unset in the new table are unset from
// then on.
void SetCursorServices(const TCursorServices& services) { gCursorServices = services; }

// Returns a reference to the live table, so a later SetCursorServices shows through it.
const TCursorServices& CursorServices() { return gCursorServices; }

// Entry point for evaluating a tree against one record. A null tree gives a null result; otherwise
// the caller owns the returned node, which is separate from the tree and has no parent.
TExpNode EvaluateExpression(const TExpToken* node, const uint8_t* record, const TExpressionContext& context,
                            TColumnCallback callback, uint16_t languageId, uint16_t sortId) {
  if (node == nullptr) return nullptr;
  return TEvaluator(record, context, callback, languageId, sortId).Evaluate(*node);
}

}  // namespace storage
