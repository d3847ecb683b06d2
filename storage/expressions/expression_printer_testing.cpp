/*
 * Renders expression trees as S-expression text and fakes the query side that sub-selects need.
 * Printing walks a tree from the top: an operator, function or predicate node opens a parenthesis
 * with its name, its children follow through recursion, and a constant ends the descent with a
 * value tagged by type. The fake statement works from the parser instead, draining tokens into its
 * query's SelectText. That query later answers a filter by counting entries in Rows, so Rows must
 * be filled before the filter is applied.
 */
#include "storage/expressions/expression_printer_testing.h"

#include <algorithm>
#include <cstdio>

#include "platform/bytes.h"
#include "storage/expressions/currency.h"
#include "storage/expressions/expression_parser.h"

namespace storage {
namespace {

const char* OperatorName(uint8_t code) {
  switch (code) {
    case kOpIsNull: return "ISNULL";
    case kOpIsNotNull: return "ISNOTNULL";
    case kOpEqual: return "=";
    case kOpNotEqual: return "<>";
    case kOpGreater: return ">";
    case kOpLess: return "<";
    case kOpGreaterEqual: return ">=";
    case kOpLessEqual: return "<=";
    case kOpNot: return "NOT";
    case kOpAnd: return "AND";
    case kOpOr: return "OR";
    case kOpNegate: return "neg";
    case kOpPlusSign: return "pos";
    case kOpAdd: return "+";
    case kOpSubtract: return "-";
    case kOpMultiply: return "*";
    case kOpDivide: return "/";
  }
  // An unlisted code still yields text, so the rest of the tree prints around it.
  return "?op";
}

const char* CodeName(uint8_t code) {
  switch (code) {
    case kFnSum: return "SUM";
    case kFnRunSum: return "RUNSUM";
    case kFnCount: return "COUNT";
    case kFnMin: return "MIN";
    case kFnMax: return "MAX";
    case kFnAvg: return "AVG";
    case kFnUpper: return "UPPER";
    case kFnLower: return "LOWER";
    case kFnSubstring: return "SUBSTRING";
    case kFnReplace: return "REPLACE";
    case kFnPos: return "POS";
    case kFnOccurs: return "OCCURS";
    case kFnTrimLeading: return "TRIML";
    case kFnTrimTrailing: return "TRIMT";
    case kFnTrimBoth: return "TRIMB";
    case kFnLength: return "LENGTH";
    case kFnCast: return "CAST";
    case kFnExtractYear: return "YEAR";
    case kFnExtractMonth: return "MONTH";
    case kFnExtractWeek: return "WEEK";
    case kFnExtractDay: return "DAY";
    case kFnExtractDayOfWeek: return "DAYOFWEEK";
    case kFnExtractDayOfYear: return "DAYOFYEAR";
    case kFnExtractHour: return "HOUR";
    case kFnExtractMinute: return "MINUTE";
    case kFnExtractSecond: return "SECOND";
    case kFnIf: return "IF";
    case kFnCoalesce: return "COALESCE";
    case kFnIfNull: return "IFNULL";
    case kFnAbs: return "ABS";
    case kFnRound: return "ROUND";
    case kFnTextSearch: return "TEXTSEARCH";
    case kFnTextOccurs: return "TEXTOCCURS";
    case kFnLastAutoInc: return "LASTAUTOINC";
    case kFnIdentCurrent: return "IDENT_CURRENT";
    case kPredLike: return "LIKE";
    case kPredInList: return "IN";
    case kPredInSelect: return "INSELECT";
    case kPredBetween: return "BETWEEN";
    case kPredNotBetween: return "NOTBETWEEN";
    case kPredNotLike: return "NOTLIKE";
    case kPredNotInList: return "NOTIN";
    case kPredNotInSelect: return "NOTINSELECT";
  }
  return "?fn";
}

// Tags a value with its type so that equal numbers of different types print differently: 5 gives
// "5s" for type 5, "5" for type 6 and "5L" for type 18. The parameter and NULL tests come first,
// so Value is not decoded for those nodes.
std::string PrintConstant(const TExpToken& node) {
  if (node.IsParameter) return "?";
  if (node.IsNull) return node.DataType == 0 ? "NULL" : "NULL:" + std::to_string(node.DataType);
  const uint8_t* v = node.Value.get();
  char buffer[64];
  switch (node.DataType) {
    case 1: return "'" + std::string(node.ValueText()) + "'";
    case 3: return "'" + std::string(node.ValueText()) + "'memo";
    case 4: return platform::GetU16(v) != 0 ? "TRUE" : "FALSE";
    case 5: return std::to_string(platform::GetI16(v)) + "s";
    case 6: return std::to_string(platform::GetI32(v));
    case 12: return std::to_string(platform::GetU16(v)) + "w";
    case 18: return std::to_string(platform::GetI64(v)) + "L";
    case 7:
      std::snprintf(buffer, sizeof buffer, "%.15gf", platform::GetF64(v));
      return buffer;
    case 8: {
      platform::TBcd bcd = platform::TBcd::DecodeFrom(v);
      TCurrency c = BcdToCurrency(bcd);
      // Negates after the cast to unsigned, so even the most negative amount gets its magnitude
      // without signed overflow.
      uint64_t magnitude = c < 0 ? 0 - static_cast<uint64_t>(c) : static_cast<uint64_t>(c);
      std::snprintf(buffer, sizeof buffer, "%s%llu.%04llu", c < 0 ? "-" : "",
                    static_cast<unsigned long long>(magnitude / 10000), static_cast<unsigned long long>(magnitude % 10000));
      std::string text = buffer;
      int scale = bcd.Scale();
      // Four decimals were printed; this keeps only as many as the BCD scale asks for, at most
      // four. With scale 1, "12.5000" is cut from 7 to 4 characters and gives "12.5"; with scale
      // 0, "12." remains and the next line drops the point.
      text.resize(text.size() - 4 + static_cast<size_t>(std::min(scale, 4)));
      if (scale == 0) text.pop_back();
      return text + "bcd";
    }
    case 2: return "date:" + std::to_string(platform::GetI32(v));
    case 10: return "time:" + std::to_string(platform::GetI32(v));
    case 11:
      std::snprintf(buffer, sizeof buffer, "ts:%.0f", platform::GetF64(v));
      return buffer;
  }
  return "const:" + std::to_string(node.DataType);
}

}  // namespace

// A missing child prints as "_", so an empty slot stays visible and the arguments after it keep
// their place in the text.
std::string PrintExpression(const TExpToken* node) {
  if (node == nullptr) return "_";
  switch (node->Kind) {
    case kUnaryNode: return std::string("(") + OperatorName(node->Code) + " " + PrintExpression(node->Left.get()) + ")";
    case kBinaryNode:
    case kPartialNode: {
      // Text decides before Code here: a node whose Text is "||" prints that, whatever operator
      // its code names.
      std::string op = node->Text == "||" ? "||" : OperatorName(node->Code);
      // A partial compare also shows its length and option: "=" with PartialLength 2 and
      // PartialOption set becomes "partial=/2i".
      if (node->Kind == kPartialNode)
        op = "partial" + op + "/" + std::to_string(node->PartialLength) + (node->PartialOption ? "i" : "");
      return "(" + op + " " + PrintExpression(node->Left.get()) + " " + PrintExpression(node->Right.get()) + ")";
    }
    case kColumnNode: return node->TableName.empty() ? node->ColumnName : node->TableName + "." + node->ColumnName;
    case kConstantNode: return PrintConstant(*node);
    case kSubSelectNode: return "(select)";
    case kFunctionNode:
    case kPredicateNode: {
      std::string result = std::string("(") + CodeName(node->Code);
      // The kind is tested as well as the code, so a predicate whose code equals kFnCast would not
      // get the type suffix.
      if (node->Code == kFnCast && node->Kind == kFunctionNode)
        result += ":" + std::to_string(node->DataType) + "/" + std::to_string(node->SubType);
      for (const TExpNode& argument : node->Arguments) result += " " + PrintExpression(argument.get());
      return result + ")";
    }
  }
  return "?kind" + std::to_string(node->Kind);
}

// Type 6 with four bytes matches the int32_t entries of Rows and the GetI32 read in
// ApplySubqueryFilter; change them together.
bool TFakeQuery::BindSubqueryColumn(TExpToken& node) {
  node.DataType = 6;
  node.Size = 4;
  node.FieldNumber = 1;
  return true;
}

// Recounts from zero on each call, so ResultVisibleRecordCount reflects the latest filter only.
// Duplicates count separately: Rows of 3, 5, 3 filtered for 3 gives 2. A NULL on the left matches
// no row, but its value is still read first, so Left needs four readable bytes even then.
void TFakeQuery::ApplySubqueryFilter(TExpToken& condition) {
  ++FilterCalls;
  MatchingRows = 0;
  int32_t wanted = platform::GetI32(condition.Left->Value.get());
  for (int32_t row : Rows)
    if (!condition.Left->IsNull && row == wanted) ++MatchingRows;
}

uint32_t TFakeQuery::ResultVisibleRecordCount() { return static_cast<uint32_t>(MatchingRows); }

TSourceTable* TFakeQuery::AddFunctionTableReference(const std::string& tableName) {
  FunctionTables.push_back(tableName);
  // The fake source table is only ever compared, never read.
  static char fakeTables[16];
  // The name was pushed before this line, so the first call returns slot 1 and the sixteenth slot
  // 0. Pointers repeat from the seventeenth call on, and a repeated table name gets a new slot.
  return reinterpret_cast<TSourceTable*>(&fakeTables[FunctionTables.size() % 16]);
}

// The query must be a TFakeQuery, as CreateQueryForStatement makes it, because the cast is
// unchecked.
void TFakeStatement::ParseSqlStatement(TDataQuery* query, bool subSelect, TExpressionParser& parser) {
  auto* fake = static_cast<TFakeQuery*>(query);
  int depth = 0;
  // The closing ')' at depth 0 is left as the current token for the caller. In "a IN (b) )" the
  // first ')' arrives at depth 1 and is consumed as text, while the second ends the loop.
  while (!parser.IsTokenKind(kTokenEnd) && !(depth == 0 && parser.IsTokenKind(')'))) {
    if (parser.IsTokenKind('(')) ++depth;
    if (parser.IsTokenKind(')')) --depth;
    fake->SelectText += (fake->SelectText.empty() ? "" : " ") + parser.TokenText();
    parser.NextToken();
  }
}

}  // namespace storage
