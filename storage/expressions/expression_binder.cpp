/*
 * Binds an expression tree in place: column names are resolved through the caller's resolver,
 * operand and argument types are checked, and each operator, function or predicate gets its result
 * type from its operands. Bind sets a node's Parent and dispatches on its Kind, and the handlers
 * bind children first because the parent's type is derived from theirs. Binding can also reshape
 * the tree, turning string constants into columns or stored dates and bare boolean conditions into
 * comparisons with True. A failed check ends in Raise, which does not return. The functions at the
 * end answer questions about a tree without changing it.
 */
#include "storage/expressions/expression_binder.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"
#include "storage/expressions/expression_operators.h"
#include "storage/expressions/field_types.h"
#include "storage/expressions/value_conversion.h"
#include "storage/runtime/engine_error.h"

namespace storage {
namespace {

// Callers dereference operands straight after a failed check would have raised, so this must not
// return. The message is cut to 255 characters.
[[noreturn]] void Raise(const TBindOptions& options, const std::string& message) {
  TErrorContext context;
  context.database = options.DatabaseName;
  context.table = options.TableName;
  context.extra = message.substr(0, 255);
  RaiseEngineError(options.ErrorCode, context);
}

// Kinds without a word of their own, such as sub-selects and predicates, give an empty string, and
// the message then identifies the operand by its quoted text alone.
std::string KindWord(const TExpToken& node) {
  switch (node.Kind) {
    case kUnaryNode:
    case kBinaryNode: return "expression";
    case kColumnNode: return "column";
    case kConstantNode: return "constant";
    case kFunctionNode: return "function";
  }
  return "";
}

bool IsDateTimeType(uint8_t type) { return type == kFieldDate || type == kFieldTime || type == kFieldTimeStamp; }

bool IsStringConstant(const TExpToken& node) { return node.Kind == kConstantNode && node.DataType == kFieldString; }

// Changes the type for a memo argument and otherwise leaves the node's type as it was. Functions
// that call this therefore rely on the node already carrying its string type.
void SetMemoResult(TExpToken& node, const TExpToken& argument) {
  if (argument.DataType == kFieldBlob && argument.SubType == kSubtypeMemo) {
    node.DataType = kFieldBlob;
    node.SubType = kSubtypeMemo;
  }
}

// Converts a string constant's text in place to the stored value of a date,
// time or timestamp type.
bool ConvertTextToDateTime(TExpToken& node, uint8_t type) {
  TValueBuffer buffer{};
  // The conversion runs on a local copy, so a failure leaves the node's value as it was. At most
  // kValueBufferSize - 1 bytes are copied, which keeps room for the terminator.
  if (node.Value) std::memcpy(buffer.data(), node.Value.get(), std::min<size_t>(node.ValueCapacity, kValueBufferSize - 1));
  buffer[kValueBufferSize - 1] = 0;
  if (!TextToStoredDateTime(TValueSpan(buffer), type)) return false;
  // The node may have no buffer or a smaller one, so the capacity is set before the whole
  // converted buffer is copied in. DataType still says string afterwards; the caller has to change
  // it.
  node.SetValueCapacity(kValueBufferSize);
  std::memcpy(node.Value.get(), buffer.data(), kValueBufferSize);
  return true;
}

// Makes a string operand match a date, time or timestamp operand by converting its value and
// taking over type, size and scale. Text keeps the original spelling for later messages.
void ConvertDateSide(const TBindOptions& options, TExpToken& text, const TExpToken& date) {
  if (!ConvertTextToDateTime(text, date.DataType))
    Raise(options, "Date, time, or timestamp expression expected, instead found '" + text.Text + "'" + " in " +
                       options.ContextName);
  text.DataType = date.DataType;
  text.Size = date.Size;
  text.Scale = date.Scale;
}

// Turns a boolean that stands alone as a condition into an explicit comparison: "Active AND x = 1"
// becomes "Active = True AND x = 1". With a parent such as "=" the boolean is an ordinary operand
// and stays as it is. Testing the parent's Code without its Kind is enough, since function codes
// start at 23 and predicate codes at 32. Parent must be set before the call.
void ApplyBooleanComparison(const TBindOptions& options, TExpToken& node) {
  if (!options.BooleanComparisons || node.DataType != kFieldBoolean) return;
  if (node.Parent == nullptr || node.Parent->Code == kOpNot || node.Parent->Code == kOpAnd ||
      node.Parent->Code == kOpOr)
    MakeBooleanComparison(node);
}

// Undoes the string-to-column change made in Bind, using the type fields saved there before the
// resolver ran. Valid for nodes with FromString set.
void TurnBackToString(TExpToken& node) {
  node.Kind = kConstantNode;
  node.ColumnName.clear();
  node.DataType = node.SavedDataType;
  node.SubType = node.SavedSubType;
  node.Size = node.SavedSize;
  node.Scale = node.SavedScale;
}

// A side counts when it is a column itself or a function containing one, such as UPPER(name). An
// arithmetic side such as a + 1 does not count.
bool SideHasColumn(const TExpToken& side) {
  return side.Kind == kColumnNode || (side.Kind == kFunctionNode && HasColumnReference(&side));
}

// Reads the first four bytes of Value, so callers check first that the node is an integer.
int32_t IntegerConstantValue(const TExpToken& node) { return platform::GetI32(node.Value.get()); }

// Holds a reference to the options, which must outlive the binder. The permission to read strings
// as column names is passed down as an argument rather than stored, because it changes from one
// argument position to the next.
class TBinder {
 public:
  explicit TBinder(const TBindOptions& options) : Options(options) {}

  // Binds one subtree; a null node is accepted, so handlers can pass optional arguments without
  // testing them. With nameStrings set, a string constant that is not a parameter is first offered
  // to the resolver as a column name.
  void Bind(TExpToken* node, TExpToken* parent, bool nameStrings) {
    if (node == nullptr) return;
    node->Parent = parent;
    if (nameStrings && node->Kind == kConstantNode && node->DataType == kFieldString && !node->IsParameter) {
      node->ColumnName = node->Text.substr(0, 255);
      if (!node->ColumnName.empty() && node->ColumnName != "*") {
        // Saved before the resolver runs, since it receives the node itself and may overwrite the
        // type. TurnBackToString restores from these fields.
        node->SavedDataType = node->DataType;
        node->SavedSubType = node->SubType;
        node->SavedSize = node->Size;
        node->SavedScale = node->Scale;
        if (Options.Resolver != nullptr && Options.Resolver(Options.Context, *node)) {
          // The changed Kind sends the node through BindColumn below, so it is resolved again as a
          // column and can be wrapped as a boolean condition like any other.
          node->Kind = kColumnNode;
          node->FromString = true;
        } else {
          // An unresolved name is not an error here: the node simply remains a string constant.
          node->ColumnName.clear();
        }
      }
    }
    // Constants and partial-match nodes have no case and keep the type they came with.
    switch (node->Kind) {
      case kUnaryNode: BindUnary(*node, nameStrings); break;
      case kBinaryNode: BindBinary(*node, nameStrings); break;
      case kColumnNode: BindColumn(*node); break;
      case kSubSelectNode: BindSubSelect(*node); break;
      case kFunctionNode: BindFunction(*node, nameStrings); break;
      case kPredicateNode: BindPredicate(*node, nameStrings); break;
    }
  }

 private:
  const TBindOptions& Options;

  // Messages passed here end in "in " or a similar lead-in, because the context name is appended
  // directly.
  [[noreturn]] void Fail(const std::string& message) const { Raise(Options, message + Options.ContextName); }

  // For arguments that must be present. Optional ones are read with ArgumentAt and tested for null
  // instead.
  TExpToken& Argument(TExpToken& node, size_t i) const {
    TExpToken* argument = node.ArgumentAt(i);
    if (argument == nullptr) Fail("Missing function argument in ");
    return *argument;
  }

  void BindUnary(TExpToken& node, bool nameStrings) {
    Bind(node.Left.get(), &node, nameStrings);
    // Safe to read after binding even if the operand was wrapped in a comparison, because wrapping
    // rewrites the node at its own address. The operand itself must exist.
    const TExpToken& left = *node.Left;
    if (!UnaryOperandTypeAllowed(node.Code, left.DataType))
      Fail("Type mismatch between '" + node.Text + "'" + " operator and " + "'" + left.Text + "'" + " in ");
    node.DataType = UnaryResultType(node.Code, left.DataType);
    node.SubType = UnaryResultSubtype(node.Code, left.DataType, left.SubType);
    node.Size = left.Size;
    node.Scale = left.Scale;
  }

  void BindBinary(TExpToken& node, bool nameStrings) {
    Bind(node.Left.get(), &node, nameStrings);
    Bind(node.Right.get(), &node, nameStrings);
    TExpToken& left = *node.Left;
    TExpToken& right = *node.Right;
    bool comparisonOrAdd = (node.Code >= kOpEqual && node.Code <= kOpLessEqual) || node.Code == kOpAdd;
    // When both sides hold columns and one of them began as a string, that one is taken to be text
    // after all. In Name = 'City', where City is also a column, the right side goes back to being
    // the constant. The right side is tried first and at most one is turned back, so a column
    // remains on the other side. JoinChecked switches this off.
    if (SideHasColumn(left) && SideHasColumn(right) && comparisonOrAdd && !node.JoinChecked) {
      TExpToken* rightColumn = FindFirstColumn(&right);
      TExpToken* leftColumn = FindFirstColumn(&left);
      if (rightColumn != nullptr && rightColumn->FromString)
        TurnBackToString(*rightColumn);
      else if (leftColumn != nullptr && leftColumn->FromString)
        TurnBackToString(*leftColumn);
    }
    // This has to follow the turn-back above, which can make a side constant again. Converting the
    // string first lets the type check below see two operands of the same date or time type.
    if (left.Kind == kConstantNode || right.Kind == kConstantNode) {
      if (IsDateTimeType(left.DataType) && right.DataType == kFieldString)
        ConvertDateSide(Options, right, left);
      else if (IsDateTimeType(right.DataType) && left.DataType == kFieldString)
        ConvertDateSide(Options, left, right);
    }
    if (!OperandTypesMatch(node.Code, left.DataType, left.SubType, right.DataType, right.SubType))
      Fail("Type mismatch between " + KindWord(left) + " " + "'" + left.Text + "'" + " and " + KindWord(right) + " " +
           "'" + right.Text + "'" + " in ");
    SetBinaryResult(node, left, right);
  }

  void BindColumn(TExpToken& node) {
    // A "*" names no single column to resolve, and without a resolver the column keeps whatever
    // type it already has.
    if (node.ColumnName == "*" || Options.Resolver == nullptr) return;
    if (!Options.Resolver(Options.Context, node))
      Fail("Invalid column name '" + node.ColumnName + "'" + " or table correlation name " + "'" + node.TableName +
           "'" + " specified in ");
    // Runs after the resolver because it depends on the column's DataType, which the resolver is
    // expected to have filled in.
    ApplyBooleanComparison(Options, node);
  }

  // A sub-select used as an operand stands for one value, so more than one result column is
  // refused. The query then fills in the node's column data; a node without a query is left alone.
  void BindSubSelect(TExpToken& node) {
    if (node.SubQuery == nullptr) return;
    if (node.SubQuery->ResultColumnCount() > 1) Fail("More than 1 column for sub-select  specified in ");
    if (!node.SubQuery->BindSubqueryColumn(node))
      Fail("Invalid column name '" + node.ColumnName + "'" + " or table correlation name " + "'" + node.TableName +
           "'" + " specified in ");
  }

  // Each case decides per argument whether strings may become columns. Search strings, start
  // positions and table names are bound with false, so a literal that happens to equal a column
  // name stays a literal. A missing argument passes through bind unnoticed and is reported by
  // Argument. Cases that set just Size and Scale leave the DataType the node arrived with.
  void BindFunction(TExpToken& node, bool nameStrings) {
    auto bind = [&](size_t i, bool names) { Bind(node.ArgumentAt(i), &node, names); };
    auto isText = [](const TExpToken& n) { return IsStringOrMemo(n.DataType, n.SubType); };
    switch (node.Code) {
      case kFnSum:
      case kFnRunSum:
      case kFnCount:
      case kFnMin:
      case kFnMax:
      case kFnAvg: {
        bind(0, nameStrings);
        TExpToken& argument = Argument(node, 0);
        // COUNT returns before the type check, so its argument may have any type; the result is a
        // 4-byte integer.
        if (node.Code == kFnCount) {
          SetType(node, kFieldInteger, 0, 4, 0);
          return;
        }
        static constexpr uint8_t kAllowed[] = {2, 5, 6, 7, 8, 10, 11, 12, 18};
        if (std::find(std::begin(kAllowed), std::end(kAllowed), argument.DataType) == std::end(kAllowed)) {
          // Indexed by Code - kFnSum, so the names must follow the order of the codes: AVG is 28 -
          // 23 = 5. COUNT keeps its place to hold the others in position.
          static const char* const kNames[] = {"SUM", "RUNSUM", "COUNT", "MIN", "MAX", "AVG"};
          Fail(std::string(kNames[node.Code - kFnSum]) + " aggregate function " +
               "must contain a numeric, date, time, or timestamp expression in ");
        }
        SetType(node, argument.DataType, argument.SubType, argument.Size, argument.Scale);
        return;
      }
      case kFnUpper:
      case kFnLower: {
        bind(0, nameStrings);
        TExpToken& argument = Argument(node, 0);
        if (!isText(argument))
          Fail(std::string("Type mismatch between ") + (node.Code == kFnUpper ? "UPPER" : "LOWER") +
               " function and function argument in ");
        SetMemoResult(node, argument);
        node.Size = argument.Size;
        node.Scale = 0;
        return;
      }
      case kFnSubstring: {
        bind(0, nameStrings);
        bind(1, false);
        bind(2, false);
        TExpToken& text = Argument(node, 0);
        if (!isText(text)) Fail("Expression argument of SUBSTRING function must be a string or memo in ");
        if (Argument(node, 1).DataType != kFieldInteger)
          Fail("FROM argument of SUBSTRING function must be an integer value in ");
        // The length is optional, so the slot is read directly and a null is accepted.
        if (node.ArgumentAt(2) != nullptr && node.ArgumentAt(2)->DataType != kFieldInteger)
          Fail("FOR argument of SUBSTRING function must be an integer value in ");
        SetMemoResult(node, text);
        // The source text's size is an upper bound, since a substring is not longer than its
        // source.
        node.Size = text.Size;
        node.Scale = 0;
        return;
      }
      // The text searched is argument 2; arguments 0 and 1 are the search and replacement strings
      // and have to be strings, not memos.
      case kFnReplace: {
        bind(0, false);
        bind(1, false);
        bind(2, nameStrings);
        TExpToken& text = Argument(node, 2);
        if (!isText(text)) Fail("IN argument of REPLACE function must be a string or memo in ");
        if (Argument(node, 0).DataType != kFieldString)
          Fail("Type mismatch between REPLACE function and search string argument in ");
        if (Argument(node, 1).DataType != kFieldString)
          Fail("Type mismatch between REPLACE function and replacement string argument in ");
        SetMemoResult(node, text);
        node.Size = text.Size;
        node.Scale = 0;
        return;
      }
      // The search string is argument 0 and the text argument 1. Only the text may be a memo or a
      // string read as a column name.
      case kFnPos:
      case kFnOccurs: {
        const std::string name = node.Code == kFnPos ? "POS" : "OCCURS";
        bind(0, false);
        bind(1, nameStrings);
        if (!isText(Argument(node, 1))) Fail("Type mismatch between " + name + " function and IN argument in ");
        if (Argument(node, 0).DataType != kFieldString)
          Fail("Type mismatch between " + name + " function and search string argument in ");
        node.Size = 4;
        node.Scale = 0;
        return;
      }
      case kFnTrimLeading:
      case kFnTrimTrailing:
      case kFnTrimBoth: {
        bind(1, nameStrings);
        TExpToken& text = Argument(node, 1);
        if (!isText(text)) Fail("FROM argument of TRIM function must be a string or memo in ");
        const TExpToken& character = Argument(node, 0);
        // Size counts the terminating zero, so one character has Size 2 and "ab" has 3. This
        // argument is not bound at all, because it has to be a constant already.
        if (!IsStringConstant(character) || character.Size != 2)
          Fail("Trim character argument of TRIM function must be a single character constant in ");
        SetMemoResult(node, text);
        node.Size = text.Size;
        node.Scale = 0;
        return;
      }
      case kFnLength:
        bind(0, nameStrings);
        if (!isText(Argument(node, 0))) Fail("Type mismatch between LENGTH function and function argument in ");
        node.Size = 4;
        node.Scale = 0;
        return;
      // The node arrives with the target type in DataType, and arguments 1 and 2 hold its length
      // or scale.
      case kFnCast: {
        bind(0, nameStrings);
        TExpToken& argument = Argument(node, 0);
        // A NULL constant can be cast to any target type, so its own type is not checked.
        bool nullConstant = argument.Kind == kConstantNode && argument.IsNull;
        if (!nullConstant && !CastTypeAllowed(node.DataType, argument.DataType))
          Fail("Type mismatch between " + KindWord(argument) + " " + "'" + argument.Text + "'" + " and AS argument in ");
        CheckDataTypeArguments(Options.ErrorCode, Options.DatabaseName, Options.TableName, node, Options.ContextName);
        // Must come last: it may rewrite this node into "=" and move the cast down to its left
        // operand.
        ApplyBooleanComparison(Options, node);
        return;
      }
      case kFnExtractYear:
      case kFnExtractMonth:
      case kFnExtractWeek:
      case kFnExtractDay:
      case kFnExtractDayOfWeek:
      case kFnExtractDayOfYear:
      case kFnExtractHour:
      case kFnExtractMinute:
      case kFnExtractSecond: {
        bind(0, nameStrings);
        TExpToken& argument = Argument(node, 0);
        if (IsStringConstant(argument)) {
          // The types are tried in this order and the first that accepts the text wins. The
          // attempt runs on a pooled copy that goes back to the pool at the end of each round; the
          // argument itself is converted once a type fits.
          for (uint8_t type : {kFieldDate, kFieldTime, kFieldTimeStamp}) {
            TExpNode trial = NewExpressionNode();
            trial->AssignNode(argument);
            if (ConvertTextToDateTime(*trial, type)) {
              ConvertTextToDateTime(argument, type);
              argument.DataType = type;
              argument.Size = type == kFieldTimeStamp ? 8 : 4;
              argument.Scale = 0;
              break;
            }
          }
        }
        // A string that fits none of the three types is still a string here and is refused.
        if (!IsDateTimeType(argument.DataType))
          Fail("FROM argument of EXTRACT function must be a date, time, or timestamp in ");
        node.Size = 4;
        node.Scale = 0;
        return;
      }
      // Argument 0 is the condition and the results start at 1. The results may name columns as
      // strings whatever the caller's setting is. A boolean column used as the condition is not
      // wrapped, because its parent is a function.
      case kFnIf:
        bind(0, nameStrings);
        bind(1, true);
        bind(2, true);
        if (Argument(node, 0).DataType != kFieldBoolean)
          Fail("First expression argument of IF function must be a boolean type in ");
        Conditional("IF", node, 1);
        return;
      case kFnCoalesce:
        // Every argument is a candidate result, so checking starts at 0, and strings stay strings
        // in all of them.
        for (size_t i = 0; i < node.ArgumentCount(); ++i) bind(i, false);
        Conditional("COALESCE", node, 0);
        return;
      // Laid out like IF, but argument 0 may have any type, since it is tested for NULL rather
      // than truth.
      case kFnIfNull:
        bind(0, nameStrings);
        bind(1, true);
        bind(2, true);
        Conditional("IFNULL", node, 1);
        return;
      case kFnAbs: {
        bind(0, nameStrings);
        TExpToken& argument = Argument(node, 0);
        uint8_t t = argument.DataType;
        if (t != 5 && t != 6 && t != 7 && t != 8 && t != 12 && t != 18)
          Fail("Expression argument of ABS function must be an integer, floating-point, or BCD type in ");
        SetType(node, argument.DataType, argument.SubType, argument.Size, argument.Scale);
        return;
      }
      case kFnRound: {
        bind(0, nameStrings);
        TExpToken& argument = Argument(node, 0);
        if (argument.DataType != kFieldFloat && argument.DataType != kFieldBcd)
          Fail("Expression argument of ROUND function must be a floating-point or BCD type in ");
        // The number of places is optional. When given it has to be an integer constant, because
        // its value is read and range-checked now rather than when rows are evaluated.
        if (const TExpToken* places = node.ArgumentAt(1)) {
          if (places->Kind != kConstantNode || places->DataType != kFieldInteger)
            Fail("Decimal places argument of ROUND function must be an integer constant in ");
          int32_t value = IntegerConstantValue(*places);
          if (value < 0 || value > 32)
            Fail("Decimal places argument of ROUND function must be an integer constant between 0 and 32 in ");
        }
        node.DataType = argument.DataType;
        node.Size = argument.Size;
        node.Scale = argument.Scale;
        return;
      }
      case kFnTextSearch:
      case kFnTextOccurs: {
        const std::string name = node.Code == kFnTextSearch ? "TEXTSEARCH" : "TEXTOCCURS";
        bind(0, false);
        // Bound with nameStrings so that a string naming a column can become one; otherwise the
        // Kind check below refuses it.
        bind(1, nameStrings);
        TExpToken& search = Argument(node, 0);
        TExpToken& column = Argument(node, 1);
        if (!isText(search)) Fail("Type mismatch between " + name + " function and search text function argument in ");
        if (search.Kind != kConstantNode) Fail(name + " search text function argument must be a string constant in ");
        if (column.Kind != kColumnNode) Fail(name + " function column argument must be a valid column name in ");
        if (!isText(column)) Fail("Type mismatch between " + name + " function and column function argument in ");
        if (node.Code == kFnTextSearch) {
          // TEXTSEARCH yields a condition, so a bare call may be wrapped in "= True", provided its
          // DataType is already boolean. TEXTOCCURS yields a 4-byte count.
          node.Size = 2;
          node.Scale = 0;
          ApplyBooleanComparison(Options, node);
        } else {
          SetType(node, kFieldInteger, 0, 4, 0);
        }
        return;
      }
      case kFnLastAutoInc:
      case kFnIdentCurrent: {
        const std::string name = node.Code == kFnLastAutoInc ? "LASTAUTOINC" : "IDENT_CURRENT";
        bind(0, false);
        TExpToken& table = Argument(node, 0);
        if (table.DataType != kFieldString)
          Fail("Type mismatch between " + name + " function and " + "table name function argument in ");
        if (table.Kind != kConstantNode) Fail(name + " table name function argument must " + "be a string constant in ");
        // Registers the named table with the query, if there is one, and keeps the result as the
        // node's Source. The name has to be a constant because it is needed already at binding
        // time.
        if (Options.Context.Query != nullptr)
          node.Source = Options.Context.Query->AddFunctionTableReference(table.IsNull ? "" : table.ValueText());
        SetType(node, kFieldInteger, 0, 4, 0);
        return;
      }
    }
  }

  void BindPredicate(TExpToken& node, bool nameStrings) {
    // Indexed by Code - kPredLike, with blanks for codes 35 to 40: BETWEEN is 41 - 32 = 9 and the
    // last NOT IN is 45 - 32 = 13.
    static constexpr const char* kNames[] = {"LIKE", "IN", "IN", "", "", "", "", "", "", "BETWEEN", "NOT BETWEEN",
                                             "NOT LIKE", "NOT IN", "NOT IN"};
    const std::string name = node.Code >= kPredLike && node.Code <= kPredNotInSelect ? kNames[node.Code - kPredLike] : "";
    auto mismatch = [&](const TExpToken& argument) {
      Fail("Type mismatch between " + name + " operator and expression " + "'" + argument.Text + "'" + " in ");
    };
    // The tested value is bound before the other arguments, because they are converted and checked
    // against its type.
    Bind(node.ArgumentAt(0), &node, nameStrings);
    TExpToken& value = Argument(node, 0);
    switch (node.Code) {
      case kPredLike:
      case kPredNotLike: {
        // The pattern is bound with false so that it stays text even if a column has the same
        // name.
        Bind(node.ArgumentAt(1), &node, false);
        if (!IsStringOrMemo(value.DataType, value.SubType)) mismatch(value);
        TExpToken& pattern = Argument(node, 1);
        if (pattern.DataType != kFieldString) mismatch(pattern);
        break;
      }
      case kPredInList:
      case kPredNotInList:
      case kPredBetween:
      case kPredNotBetween:
        // List items and BETWEEN bounds are handled alike: each is checked against the tested
        // value by the rules for equality, not against its neighbours. A string constant is
        // converted first when the value is a date, time or timestamp.
        for (size_t i = 1; i < node.ArgumentCount(); ++i) {
          Bind(node.ArgumentAt(i), &node, false);
          TExpToken& item = Argument(node, i);
          if (IsDateTimeType(value.DataType) && IsStringConstant(item)) ConvertDateSide(Options, item, value);
          if (!OperandTypesMatch(kOpEqual, value.DataType, value.SubType, item.DataType, item.SubType)) mismatch(item);
        }
        break;
      case kPredInSelect:
      case kPredNotInSelect: {
        Bind(node.ArgumentAt(1), &node, nameStrings);
        TExpToken& sub = Argument(node, 1);
        if (!OperandTypesMatch(kOpEqual, value.DataType, value.SubType, sub.DataType, sub.SubType)) mismatch(sub);
        break;
      }
    }
    // Set after the checks for all predicates: the result is a 2-byte boolean whatever the
    // operands were.
    SetType(node, kFieldBoolean, node.SubType, 2, 0);
  }

  void Conditional(const std::string& name, TExpToken& node, size_t first) {
    BindConditionalResult(name, Options.ErrorCode, Options.DatabaseName, Options.BooleanComparisons, node, first,
                          Options.ContextName, Options.TableName);
  }

  static void SetType(TExpToken& node, uint8_t type, uint8_t subType, int32_t size, uint8_t scale) {
    node.DataType = type;
    node.SubType = subType;
    node.Size = size;
    node.Scale = scale;
  }
};

}  // namespace

// The binder lives for this one call. Passing parent lets a subtree be bound inside a larger tree,
// where the parent decides whether a bare boolean gets wrapped.
void BindExpression(const TBindOptions& options, TExpToken* node, TExpToken* parent) {
  TBinder(options).Bind(node, parent, options.NameStrings);
}

void BindExpression(uint16_t errorCode, const std::string& databaseName, const std::string& tableName,
                    const std::string& contextName, TExpToken* node, TExpToken* parent,
                    const TExpressionContext& context, TColumnResolver resolver, bool booleanComparisons,
                    bool nameStrings) {
  // The values are matched by position, so their order must follow the declaration of
  // TBindOptions.
  TBindOptions options{errorCode, databaseName, tableName, contextName, context, resolver, booleanComparisons,
                       nameStrings};
  BindExpression(options, node, parent);
}

// Works out Size and Scale for the type in node.DataType. Argument 0 is the value being converted
// and may be absent; arguments 1 and 2 are the type's own parameters. Types without a case keep
// their Size.
void CheckDataTypeArguments(uint16_t errorCode, const std::string& databaseName, const std::string& tableName,
                            TExpToken& node, const std::string& contextName) {
  TBindOptions options;
  options.ErrorCode = errorCode;
  options.DatabaseName = databaseName;
  options.TableName = tableName;
  options.ContextName = contextName;
  auto fail = [&](const std::string& message) { Raise(options, message + contextName); };
  const TExpToken* operand = node.ArgumentAt(0);
  const TExpToken* first = node.ArgumentAt(1);
  const TExpToken* second = node.ArgumentAt(2);
  const std::string lengthRange =
      "Length argument must be an integer greater than 0 and less than or equal to " + std::to_string(250) + " in ";
  node.Scale = 0;
  switch (node.DataType) {
    case kFieldString:
    case kFieldBytes:
    case kFieldVarBytes: {
      bool isString = node.DataType == kFieldString;
      if (first != nullptr) {
        if (first->DataType != kFieldInteger) fail("Length argument must be an integer in ");
        int32_t length = IntegerConstantValue(*first);
        if (length < 1 || length > 250) fail(lengthRange);
        // Strings need one byte more for the terminator: a length of 20 gives 21, and the longest,
        // 250, gives 251, which is kNodeValueSize. Byte types store the length as it is.
        node.Size = isString ? length + 1 : length;
      } else {
        // Without a length the operand's size is used, or 10 when there is no operand. The range
        // test skips strings because their size includes the terminator and may be 251.
        node.Size = operand != nullptr ? operand->Size : 10;
        if (!isString && (node.Size < 1 || node.Size > 250)) fail(lengthRange);
      }
      return;
    }
    case kFieldDate:
    case kFieldInteger:
    case kFieldTime: node.Size = 4; return;
    case kFieldBoolean:
    case kFieldSmallInt:
    case kFieldWord: node.Size = 2; return;
    case kFieldFloat:
    case kFieldTimeStamp:
    case kFieldLargeInt: node.Size = 8; return;
    case kFieldBcd:
      node.Size = 34;
      // The scale comes from the second parameter and is read when both are present; otherwise it
      // stays at the 0 set above.
      if (first != nullptr && second != nullptr) {
        if (second->DataType != kFieldInteger) fail("Scale argument must be an integer in ");
        node.Scale = static_cast<uint8_t>(IntegerConstantValue(*second) & 0xFF);
        if (node.Scale > 4)
          fail("Scale argument must be an integer less than or equal to 4 but greater than or equal to 0 for the BCD "
               "data type ");
      }
      return;
    case kFieldBlob:
      if (operand != nullptr) node.Size = operand->Size;
      // A subtype that is already set is kept and the parameters are not looked at.
      if (node.SubType == 0) {
        if (first == nullptr || first->DataType != kFieldInteger) fail("First BLOB type argument must be an integer in ");
        if (second == nullptr || second->DataType != kFieldInteger) fail("BLOB type argument must be an integer in ");
        uint8_t blobType = static_cast<uint8_t>(IntegerConstantValue(*second) & 0xFF);
        if (blobType != 1 && blobType != 2 && blobType != 3 && blobType != 5 && blobType != 7)
          fail("BLOB type argument must be an integer with a value of 1,2,3,5, or 7 in ");
        // Maps the declared number to the stored subtype: 1 becomes 22 and 7 becomes 28.
        node.SubType = static_cast<uint8_t>(21 + blobType);
      }
      return;
  }
}

// Derives the result type of IF, IFNULL and COALESCE from the arguments starting at first, which
// skips the tested argument of the first two. The arguments must already be bound.
void BindConditionalResult(const std::string& name, uint16_t errorCode, const std::string& databaseName,
                           bool booleanComparisons, TExpToken& node, size_t first, const std::string& contextName,
                           const std::string& tableName) {
  TBindOptions options;
  options.ErrorCode = errorCode;
  options.DatabaseName = databaseName;
  options.TableName = tableName;
  options.ContextName = contextName;
  options.BooleanComparisons = booleanComparisons;
  size_t count = node.ArgumentCount();
  // If every candidate were NULL there would be no real value to take a type from, so at least one
  // has to differ.
  bool anyValue = false;
  for (size_t i = first; i < count; ++i)
    if (node.ArgumentAt(i) != nullptr && !node.ArgumentAt(i)->IsNull) anyValue = true;
  if (!anyValue)
    Raise(options, "At least one of the " + name + " expression " + "arguments in " + contextName +
                       " must be a non-NULL value");
  // Compares neighbours: four COALESCE arguments give the pairs 0-1, 1-2 and 2-3. Writing i + 1 <
  // count avoids the unsigned underflow that count - 1 would have at 0. A missing argument is
  // reported as a mismatch, which is why the size loop below can dereference without testing.
  for (size_t i = first; i + 1 < count; ++i) {
    const TExpToken* a = node.ArgumentAt(i);
    const TExpToken* b = node.ArgumentAt(i + 1);
    if (a == nullptr || b == nullptr || !OperandTypesMatch(kOpEqual, a->DataType, a->SubType, b->DataType, b->SubType))
      Raise(options, "Type mismatch between " + name + " expression arguments in " + contextName);
  }
  const TExpToken* lead = node.ArgumentAt(first);
  if (lead == nullptr) Raise(options, "Type mismatch between " + name + " expression arguments in " + contextName);
  node.DataType = lead->DataType;
  node.SubType = lead->SubType;
  node.Size = lead->Size;
  node.Scale = lead->Scale;
  // String results have to hold the longest candidate: sizes 11 and 21 give 21. If a BLOB is among
  // them, the first candidate's size stands.
  if (node.DataType == kFieldString) {
    bool anyBlob = false;
    int32_t size = 0;
    uint8_t scale = 0;
    for (size_t i = first; i < count; ++i) {
      const TExpToken* argument = node.ArgumentAt(i);
      anyBlob = anyBlob || argument->DataType == kFieldBlob;
      size = std::max(size, argument->Size);
      scale = std::max(scale, argument->Scale);
    }
    if (!anyBlob) {
      node.Size = size;
      node.Scale = scale;
    }
  }
  // Last, because it may move everything set above into a new left operand.
  ApplyBooleanComparison(options, node);
}

// Rewrites the node as "node = True". The node keeps its address, so the parent's owning link and
// any pointers to it stay valid, while its old content moves into a new left operand. The new
// nodes are filled in by hand and not bound again.
void MakeBooleanComparison(TExpToken& node) {
  TExpNode copy = NewExpressionNode();
  copy->AssignNode(node);
  // Has to happen before Clear, so that the operands are owned by the copy when the node is wiped.
  copy->MoveLinksFrom(node);
  // The moved subtrees still refer to the old node as their Parent, which is now the comparison
  // above them.
  for (TExpToken* child : {copy->Left.get(), copy->Right.get(), copy->Third.get()})
    if (child != nullptr) child->Parent = copy.get();
  for (TExpNode& argument : copy->Arguments)
    if (argument) argument->Parent = copy.get();

  // Clear resets Parent too, so it is saved and put back.
  TExpToken* parent = node.Parent;
  node.Clear();
  node.Parent = parent;
  node.Kind = kBinaryNode;
  node.Code = kOpEqual;
  node.Text = "=";
  node.DataType = kFieldBoolean;
  node.Size = 2;
  // Replaces the Parent that AssignNode copied, which is the node's own parent, one level too
  // high.
  copy->Parent = &node;
  node.Left = std::move(copy);
  TExpNode truth = NewExpressionNode();
  truth->Kind = kConstantNode;
  truth->Text = "True";
  truth->DataType = kFieldBoolean;
  truth->Size = 2;
  // True is stored as a 16-bit 1, matching the Size of 2. A fresh node already has a buffer to
  // write to.
  platform::PutU16(truth->Value.get(), 1);
  truth->Parent = &node;
  node.Right = std::move(truth);
}

// NOT inverts the answer for its operand: NOT (a AND b) gives true and NOT (a OR b) gives false.
// Anything under NOT that is not an OR condition counts as one, so NOT (a = 1) gives true as well.
bool IsOrCondition(const TExpToken* node) {
  if (node == nullptr) return false;
  if (node->Kind == kBinaryNode) return node->Code == kOpOr;
  if (node->Kind == kUnaryNode && node->Code == kOpNot) return !IsOrCondition(node->Left.get());
  return false;
}

// Climbs through binary nodes until another kind decides: a unary node answers by whether it is
// NOT, and any other kind gives false. The given node is tested first, so passing a column gives
// false at once. Relies on the Parent references set during binding.
bool IsUnderNot(const TExpToken* node) {
  while (node != nullptr) {
    if (node->Kind == kUnaryNode) return node->Code == kOpNot;
    if (node->Kind != kBinaryNode) return false;
    node = node->Parent;
  }
  return false;
}

// Functions and predicates keep their operands in Arguments, unlike operators, which use Left and
// Right. A sub-select gives false, so columns inside it are not counted.
bool HasColumnReference(const TExpToken* node) {
  if (node == nullptr) return false;
  switch (node->Kind) {
    case kColumnNode: return true;
    case kUnaryNode: return HasColumnReference(node->Left.get());
    case kBinaryNode: return HasColumnReference(node->Left.get()) || HasColumnReference(node->Right.get());
    case kFunctionNode:
    case kPredicateNode:
      for (const TExpNode& argument : node->Arguments)
        if (HasColumnReference(argument.get())) return true;
      return false;
  }
  return false;
}

bool HasAggregate(const TExpToken* node) {
  if (node == nullptr) return false;
  switch (node->Kind) {
    case kUnaryNode: return HasAggregate(node->Left.get());
    case kBinaryNode: return HasAggregate(node->Left.get()) || HasAggregate(node->Right.get());
    case kFunctionNode:
      // The aggregate codes run without gaps from 23 to 28. Other functions fall through to the
      // argument search, so ROUND(SUM(x)) is found as well.
      if (node->Code >= kFnSum && node->Code <= kFnAvg) return true;
      [[fallthrough]];
    case kPredicateNode:
      for (const TExpNode& argument : node->Arguments)
        if (HasAggregate(argument.get())) return true;
      return false;
  }
  return false;
}

// Searches depth first from left to right, so a + UPPER(b) gives a. The pointer returned refers to
// a node still owned by the tree, and the caller may change that node in place.
TExpToken* FindFirstColumn(TExpToken* node) {
  if (node == nullptr) return nullptr;
  switch (node->Kind) {
    case kColumnNode: return node;
    case kUnaryNode: return FindFirstColumn(node->Left.get());
    case kBinaryNode: {
      TExpToken* found = FindFirstColumn(node->Left.get());
      return found != nullptr ? found : FindFirstColumn(node->Right.get());
    }
    case kFunctionNode:
    case kPredicateNode:
      for (TExpNode& argument : node->Arguments)
        if (TExpToken* found = FindFirstColumn(argument.get())) return found;
      return nullptr;
  }
  return nullptr;
}

}  // namespace storage
