// The grammar half of TExpressionParser: recursive descent from OR down to
// primaries, building TExpToken trees.
#include "storage/expressions/expression_parser.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

#include "platform/bytes.h"
#include <chrono>
#include <ctime>

#include "platform/date_time.h"
#include "storage/expressions/fixed_text.h"
#include "storage/expressions/query_services.h"
#include "storage/runtime/path_utils.h"

namespace storage {
namespace {

// The clock in the stored forms: day number, milliseconds since midnight
// and the timestamp.
struct TStoredNow {
  int32_t Date = 0;
  int32_t Time = 0;
  double TimeStamp = 0;
};

// Reads the clock once and derives all three forms from that reading, in local time, so date, time
// and timestamp describe the same instant.
TStoredNow StoredNow() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t seconds = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  // The fraction of a second comes from the clock itself, because std::tm holds whole seconds
  // only.
  int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
  TStoredNow result;
  // std::tm counts years from 1900 and months from 0, hence both additions.
  result.Date = platform::DayNumberOfDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  // For example, 13:05:07.250 gives ((13 * 60 + 5) * 60 + 7) * 1000 + 250 = 47107250.
  result.Time = ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 + ms;
  // The cast comes before the multiplication because the millisecond count is far beyond 32 bits.
  result.TimeStamp = static_cast<double>(result.Date) * platform::kMSecsPerDay + result.Time;
  return result;
}

// Parentheses and function calls nest by recursion; hostile text must not be
// able to exhaust the stack.
constexpr int kMaxNesting = 200;

std::string Upper(std::string text) {
  // toupper is undefined for negative values, which a plain char may hold for bytes above 127, so
  // each byte passes through unsigned char.
  for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return text;
}

// Makes a bare node. Text keeps the source spelling for the caller; data type, size and value are
// left for the caller to fill in.
TExpNode MakeNode(uint8_t kind, uint8_t code, std::string text) {
  TExpNode node = NewExpressionNode();
  node->Kind = kind;
  node->Code = code;
  node->Text = std::move(text);
  return node;
}

// Takes ownership of both operands. The data type passed in is 4, Boolean, for logic and
// comparisons and the left operand's type for arithmetic.
TExpNode MakeBinary(uint8_t code, std::string text, TExpNode left, TExpNode right, uint8_t dataType) {
  TExpNode node = MakeNode(kBinaryNode, code, std::move(text));
  node->DataType = dataType;
  node->Left = std::move(left);
  node->Right = std::move(right);
  return node;
}

// Leaves the data type unset: this is the untyped NULL, the same form that the NULL keyword
// produces.
TExpNode MakeNullConstant(std::string text) {
  TExpNode node = MakeNode(kConstantNode, 0, std::move(text));
  node->IsNull = true;
  return node;
}

struct TFunctionKeyword {
  const char* Name;
  uint8_t Code;
};

// A part whose code were 0 could not be used, since ParseFunction reads 0 as "no part found".
constexpr TFunctionKeyword kExtractParts[] = {
    {"YEAR", kFnExtractYear},         {"MONTH", kFnExtractMonth},          {"WEEK", kFnExtractWeek},
    {"DAY", kFnExtractDay},           {"DAYOFWEEK", kFnExtractDayOfWeek}, {"DAYOFYEAR", kFnExtractDayOfYear},
    {"HOUR", kFnExtractHour},         {"MINUTE", kFnExtractMinute},        {"SECOND", kFnExtractSecond},
};

// Names that ParsePrimary sends to ParseFunction, in upper case because the token is upper-cased
// before the comparison. Each name needs its own branch there: one without a branch would fall
// into the last one and come out as IDENT_CURRENT.
constexpr const char* kFunctionKeywords[] = {
    "LOWER",  "UPPER", "LENGTH", "SUBSTRING", "REPLACE",    "POS",        "OCCURS",      "CAST",
    "TRIM",   "EXTRACT", "ABS",  "ROUND",     "IF",         "IFNULL",     "COALESCE",    "TEXTSEARCH",
    "TEXTOCCURS", "LASTAUTOINC", "IDENT_CURRENT",
};

}  // namespace

// Returns 0 for a name that is no aggregate, so aggregate codes must not be 0. Case does not
// matter.
uint8_t AggregateCode(std::string_view name) {
  static constexpr TFunctionKeyword kAggregates[] = {{"SUM", kFnSum}, {"RUNSUM", kFnRunSum}, {"COUNT", kFnCount},
                                                     {"MIN", kFnMin}, {"MAX", kFnMax},       {"AVG", kFnAvg}};
  std::string upper = Upper(std::string(name));
  for (const TFunctionKeyword& aggregate : kAggregates)
    if (upper == aggregate.Name) return aggregate.Code;
  return 0;
}

// True for the exact shape UPPER(column). UPPER around a longer expression, such as UPPER(a + b),
// does not count, and a null node gives false.
bool IsUpperOfColumn(const TExpToken* node) {
  return node != nullptr && node->Kind == kFunctionNode && node->Code == kFnUpper && node->ArgumentCount() == 1 &&
         node->ArgumentAt(0) != nullptr && node->ArgumentAt(0)->Kind == kColumnNode;
}

// Matches TEXTSEARCH alone, not TEXTOCCURS; a null node gives false.
bool IsTextSearchCall(const TExpToken* node) {
  return node != nullptr && node->Kind == kFunctionNode && node->Code == kFnTextSearch;
}

// Describes the current token, so it has to be called before NextToken moves past the offending
// symbol.
std::string TExpressionParser::Found() const { return ", instead found '" + TokenText() + "' in " + ContextName; }

void TExpressionParser::ExpectKeyword(std::string_view word, const std::string& message) {
  if (!IsKeyword(word)) RaiseParseError(message + Found());
  NextToken();
}

// A punctuation token uses its own character code as its kind, which is why the character can be
// tested directly.
void TExpressionParser::ExpectChar(char ch, const std::string& message) {
  if (!IsTokenKind(static_cast<uint8_t>(ch))) RaiseParseError(message + Found());
  NextToken();
}

// The lowest precedence level. Each level below parses its operands completely first, so a OR b
// AND c becomes a OR (b AND c), and the loop groups repeated operators from the left. The same
// flags go down to every operand.
TExpNode TExpressionParser::ParseExpression(uint8_t flags) {
  TExpNode left = ParseAnd(flags);
  while (IsKeyword("OR")) {
    // The spelling is saved before NextToken replaces the current token; the other operator loops
    // do the same.
    std::string text = TokenText();
    NextToken();
    left = MakeBinary(kOpOr, text, std::move(left), ParseAnd(flags), 4);
  }
  return left;
}

TExpNode TExpressionParser::ParseAnd(uint8_t flags) {
  TExpNode left = ParseNot(flags);
  while (IsKeyword("AND")) {
    std::string text = TokenText();
    NextToken();
    left = MakeBinary(kOpAnd, text, std::move(left), ParseNot(flags), 4);
  }
  return left;
}

// NOT covers a whole predicate but stops before AND: NOT a = 1 AND b = 2 is read as (NOT a = 1)
// AND (b = 2).
TExpNode TExpressionParser::ParseNot(uint8_t flags) {
  if (!IsKeyword("NOT")) return ParsePredicate(flags);
  TExpNode node = MakeNode(kUnaryNode, kOpNot, TokenText());
  node->DataType = 4;
  NextToken();
  node->Left = ParsePredicate(flags);
  return node;
}

// Reads one operand and at most one predicate after it; there is no loop, so in a = b = c the
// second = is left for the caller to reject. Without an operator the operand is returned as it is,
// which is how plain values pass through this level.
TExpNode TExpressionParser::ParsePredicate(uint8_t flags) {
  TExpNode a = ParseAdditive(flags);
  // Moves the left operand out of a, so it may run once per call; every use returns straight away.
  auto comparison = [&](uint8_t code, std::string text) {
    return MakeBinary(code, std::move(text), std::move(a), ParseAdditive(flags), 4);
  };
  if (IsTokenKind('=')) {
    NextToken();
    return comparison(kOpEqual, "=");
  }
  // Compound operators arrive as separate one-character tokens, so the next token has to be seen
  // before < can be taken as "less than".
  if (IsTokenKind('<')) {
    NextToken();
    if (IsTokenKind('>')) {
      NextToken();
      return comparison(kOpNotEqual, "< >");
    }
    if (IsTokenKind('=')) {
      NextToken();
      return comparison(kOpLessEqual, "< =");
    }
    return comparison(kOpLess, "<");
  }
  if (IsTokenKind('>')) {
    NextToken();
    if (IsTokenKind('=')) {
      NextToken();
      return comparison(kOpGreaterEqual, "> =");
    }
    return comparison(kOpGreater, ">");
  }

  // A NOT after an operand belongs to LIKE, BETWEEN or IN; a NOT in front of an operand was
  // already taken by ParseNot.
  bool isNot = IsKeyword("NOT");
  if (!isNot && !IsKeyword("LIKE") && !IsKeyword("BETWEEN") && !IsKeyword("IN") && !IsKeyword("IS")) return a;
  if ((flags & kAllowPredicates) == 0)
    RaiseParseError("Extended predicate operators (LIKE, BETWEEN, IN, IS NULL) are not allowed in " + ContextName);

  std::string text;
  if (isNot) {
    text = TokenText() + " ";
    NextToken();
    // IS is missing from this test because its NOT follows it: x IS NOT NULL is accepted, x NOT IS
    // NULL is not.
    if (!IsKeyword("LIKE") && !IsKeyword("BETWEEN") && !IsKeyword("IN"))
      RaiseParseError("Unknown or unexpected symbol '" + TokenText() + "' in " + ContextName);
  }
  text += TokenText();
  const std::string operatorName = isNot ? "NOT " : "";

  if (IsKeyword("LIKE")) {
    NextToken();
    // Argument 0 is the tested value and argument 1 the pattern; negation is a code of its own,
    // not a NOT node around the predicate.
    TExpNode node = MakeNode(kPredicateNode, isNot ? kPredNotLike : kPredLike, text);
    node->DataType = 4;
    node->SetArgument(0, std::move(a));
    node->SetArgument(1, ParseAdditive(flags));
    return node;
  }
  if (IsKeyword("BETWEEN")) {
    NextToken();
    TExpNode node = MakeNode(kPredicateNode, isNot ? kPredNotBetween : kPredBetween, text);
    node->DataType = 4;
    node->SetArgument(0, std::move(a));
    // The bounds are additive expressions, so ParseAdditive stops at the separating AND. In x
    // BETWEEN 1 AND 5 AND y = 2 the first AND is consumed here and the second is left to ParseAnd.
    node->SetArgument(1, ParseAdditive(flags));
    ExpectKeyword("AND", "Expected AND operator in " + operatorName + "BETWEEN operator");
    node->SetArgument(2, ParseAdditive(flags));
    return node;
  }
  if (IsKeyword("IN")) {
    NextToken();
    return ParseInPredicate(std::move(a), isNot, text, flags);
  }

  // IS [NOT] NULL
  NextToken();
  // IS NULL becomes an ordinary = with a NULL constant and IS NOT NULL a <>. This works because
  // the evaluator treats two NULLs as equal and a value and NULL as different.
  uint8_t code = kOpEqual;
  if (IsKeyword("NOT")) {
    text += " " + TokenText();
    code = kOpNotEqual;
    NextToken();
  }
  if (!IsKeyword("NULL")) RaiseParseError("Unknown or unexpected symbol '" + TokenText() + "' found in " + ContextName);
  text += " " + TokenText();
  NextToken();
  return MakeBinary(code, text, std::move(a), MakeNullConstant("NULL"), 4);
}

// Argument 0 is the tested value. After it come either one sub-select in argument 1 or the list
// items from argument 1 on, so x IN (1, 2, 3) has four arguments. The code is chosen once the
// token after the parenthesis shows which form it is.
TExpNode TExpressionParser::ParseInPredicate(TExpNode value, bool negated, const std::string& text, uint8_t flags) {
  const std::string name = negated ? "NOT IN" : "IN";
  ExpectChar('(', "Expected left parentheses for " + name + " operator");
  TExpNode node = MakeNode(kPredicateNode, 0, text);
  node->DataType = 4;
  node->SetArgument(0, std::move(value));
  if (IsKeyword("SELECT")) {
    node->Code = negated ? kPredNotInSelect : kPredInSelect;
    node->SetArgument(1, ParseSubSelect(flags));
    ExpectChar(')', "Expected right parentheses for " + name + " operator");
    return node;
  }
  node->Code = negated ? kPredNotInList : kPredInList;
  size_t slot = 1;
  // The first item is parsed unconditionally, so an empty list fails in ParsePrimary on the
  // closing parenthesis.
  node->SetArgument(slot++, ParseAdditive(flags));
  while (IsTokenKind(',')) {
    NextToken();
    node->SetArgument(slot++, ParseAdditive(flags));
  }
  ExpectChar(')', "Expected right parentheses after " + name + " operator");
  return node;
}

// Enters with SELECT still the current token and leaves the closing parenthesis for the caller.
TExpNode TExpressionParser::ParseSubSelect(uint8_t flags) {
  // Only a statement's parser can make the sub-query.
  if ((flags & kAllowSubSelects) == 0 || Owner == nullptr)
    RaiseParseError("Sub-select queries are not allowed in " + ContextName);
  TExpNode node = MakeNode(kSubSelectNode, 0, TokenText());
  TDataQuery* query = Owner->CreateQueryForStatement();
  // The query is added to Owner before its text is parsed, and the node merely points to it.
  Owner->AddQuery(query);
  query->SetRequestLive(true);
  node->SubQuery = query;
  // Passing this parser lets the statement parser go on from the current token; afterwards the
  // caller continues after the sub-query in the same text.
  Owner->ParseSqlStatement(query, true, *this);
  return node;
}

// Handles +, - and ||, grouping from the left: 10 - 4 - 3 is (10 - 4) - 3. Concatenation gets the
// same code as +, and the operand types later decide which of the two is meant.
TExpNode TExpressionParser::ParseAdditive(uint8_t flags) {
  TExpNode left = ParseMultiplicative(flags);
  for (;;) {
    uint8_t code;
    std::string text;
    if (IsTokenKind('+') || IsTokenKind('-')) {
      code = IsTokenKind('+') ? kOpAdd : kOpSubtract;
      text = TokenText();
      NextToken();
    } else if (IsTokenKind('|')) {
      // The tokenizer delivers || as two separate symbols, so a single | is an error here.
      NextToken();
      if (!IsTokenKind('|'))
        RaiseParseError("Second concatenation symbol '|' expected after first concatentation symbol" + Found());
      NextToken();
      code = kOpAdd;
      text = "||";
    } else {
      return left;
    }
    // Read before the call below because C++ leaves the order of argument evaluation open, and
    // left may be moved from first. It is a starting value only; the type that depends on both
    // operands comes from SetBinaryResult.
    uint8_t dataType = left->DataType;
    left = MakeBinary(code, text, std::move(left), ParseMultiplicative(flags), dataType);
  }
}

// Binds tighter than + and -, so 2 + 3 * 4 multiplies first. A * seen here follows an operand and
// means multiplication; at the start of an operand ParsePrimary reads it as all columns.
TExpNode TExpressionParser::ParseMultiplicative(uint8_t flags) {
  TExpNode left = ParseUnary(flags);
  while (IsTokenKind('*') || IsTokenKind('/')) {
    uint8_t code = IsTokenKind('*') ? kOpMultiply : kOpDivide;
    std::string text = TokenText();
    NextToken();
    uint8_t dataType = left->DataType;
    left = MakeBinary(code, text, std::move(left), ParseUnary(flags), dataType);
  }
  return left;
}

// Takes a single sign; a second one reaches ParsePrimary and is an error. A negative number is
// therefore a negate node over a positive constant, not a constant of its own.
TExpNode TExpressionParser::ParseUnary(uint8_t flags) {
  if (!IsTokenKind('+') && !IsTokenKind('-')) return ParsePrimary(flags);
  TExpNode node = MakeNode(kUnaryNode, IsTokenKind('+') ? kOpPlusSign : kOpNegate, TokenText());
  NextToken();
  // The sign applies to one primary, so -a * b is (-a) * b.
  node->Left = ParsePrimary(flags);
  node->DataType = node->Left->DataType;
  return node;
}

// Parses one operand: constant, column, function call, parameter or parenthesised expression.
// Parentheses and function arguments come back here, so counting the active calls measures the
// nesting.
TExpNode TExpressionParser::ParsePrimary(uint8_t flags) {
  struct TDepth {
    int& Depth;
    explicit TDepth(int& depth) : Depth(depth) { ++Depth; }
    // The destructor lowers the count on every way out, including a parse error thrown further
    // down.
    ~TDepth() { --Depth; }
  } depth(NestingDepth);
  // The count is raised first, so depth 200 is accepted and 201 fails. In ((x)) the x is at depth
  // 3.
  if (NestingDepth > kMaxNesting)
    RaiseParseError("Unknown or unexpected symbol '" + TokenText() + "' found in " + ContextName);

  switch (TokenKind) {
    case kTokenIdentifier: {
      // Aggregates, functions and keyword constants are tried before columns, so a column named
      // LENGTH or COUNT has to be written in brackets.
      std::string upper = Upper(TokenText());
      if (AggregateCode(upper) != 0) return ParseAggregate(AggregateCode(upper), flags);
      for (const char* keyword : kFunctionKeywords)
        if (upper == keyword) return ParseFunction(upper, flags);
      if (upper == "TRUE" || upper == "FALSE" || upper == "NULL" || upper == "CURRENT_DATE" ||
          upper == "CURRENT_TIME" || upper == "CURRENT_TIMESTAMP")
        return ParseKeywordConstant(upper);
      std::string name = TokenText();
      NextToken();
      return ParseNamedColumn(name, flags, true);
    }
    case kTokenBracketed: {
      std::string name = TokenText();
      NextToken();
      // A bracketed name is always a column, so the unknown-function test is switched off.
      return ParseNamedColumn(name, flags, false);
    }
    case kTokenSingleQuoted:
    case kTokenDoubleQuoted:
      return ParseStringConstant(flags);
    case kTokenCharacter:
      return ParseCharacterConstant();
    case kTokenInteger:
    case kTokenNumber:
      return ParseNumberConstant();
    case '*': {
      if ((flags & kAllowStar) == 0) RaiseParseError("* (all columns) symbol is not allowed in " + ContextName);
      TExpNode node = MakeNode(kColumnNode, 0, "*");
      node->ColumnName = "*";
      NextToken();
      return node;
    }
    // Owner receives the node's address while the tree keeps ownership, and the node carries no
    // data type yet. Without an Owner the node is merely marked as a parameter.
    case '?': {
      if ((flags & kAllowParameters) == 0) RaiseParseError("Parameters are not allowed in " + ContextName);
      TExpNode node = MakeNode(kConstantNode, 0, "?");
      node->IsParameter = true;
      if (Owner != nullptr) Owner->AddParameter(node.get());
      NextToken();
      return node;
    }
    case '(': {
      NextToken();
      // Starts again at the lowest precedence, which lets OR and comparisons appear inside an
      // arithmetic operand. No node records the parentheses; the shape of the tree is enough.
      TExpNode node = ParseExpression(flags);
      ExpectChar(')', "Right parentheses expected");
      return node;
    }
    default:
      RaiseParseError("Unknown or unexpected symbol '" + TokenText() + "' found in " + ContextName);
  }
}

// Expects the name already consumed, because the token after it decides: ( means an unknown
// function, . makes the name a table, and anything else ends a plain column.
TExpNode TExpressionParser::ParseNamedColumn(const std::string& name, uint8_t flags, bool functionTest) {
  if (functionTest && IsTokenKind('('))
    RaiseParseError("Unknown or unexpected function '" + name + "' found in " + ContextName);
  if (IsTokenKind('.')) return ParseQualifiedColumn(name, flags);
  TExpNode node = MakeNode(kColumnNode, 0, name);
  // The column name is cut to 255 characters, while Text keeps the full spelling.
  node->ColumnName = name.substr(0, 255);
  return node;
}

// Entered with the dot as the current token. The part before it may come from an identifier, a
// bracketed name or a quoted string.
TExpNode TExpressionParser::ParseQualifiedColumn(const std::string& table, uint8_t flags) {
  NextToken();  // past '.'
  std::string column;
  if (IsTokenKind('*')) {
    if ((flags & kAllowStar) == 0) RaiseParseError("* (all columns) symbol is not allowed in " + ContextName);
    column = "*";
  } else if (IsNameToken()) {
    column = TokenText();
  } else {
    RaiseParseError("Symbol or string expression expected after table correlation name separator '.'" + Found());
  }
  NextToken();
  TExpNode node = MakeNode(kColumnNode, 0, table + "." + column);
  node->ColumnName = column.substr(0, 255);
  // Text keeps the table as written; TableName goes through ExtractBareName, so the two can
  // differ.
  node->TableName = ExtractBareName(table, ".DAT").substr(0, 255);
  return node;
}

TExpNode TExpressionParser::ParseStringConstant(uint8_t flags) {
  std::string text = TokenText();
  NextToken();
  // A quoted string followed by a dot is a table name, as in "Orders".Total, not a constant.
  if (IsTokenKind('.')) return ParseQualifiedColumn(text, flags);
  TExpNode node = MakeNode(kConstantNode, 0, text);
  node->DataType = 1;
  // The size includes the terminating zero, so 'abc' takes 4 bytes. The buffer has to be resized
  // before the text is copied in.
  node->ResizeValue(static_cast<int32_t>(text.size() + 1));
  std::memcpy(node->Value.get(), text.data(), text.size());
  node->Value[text.size()] = 0;
  // An empty string literal is a NULL of string type; unlike the NULL keyword it keeps data type
  // 1.
  node->IsNull = text.empty();
  return node;
}

TExpNode TExpressionParser::ParseCharacterConstant() {
  // Drops the leading # and keeps the digits.
  std::string digits = TokenText().substr(1);
  int value = 0;
  // Capping at 256 keeps a long run of digits from overflowing int while still marking it as out
  // of range: #999 goes 9, 99, 256 and is refused below.
  for (char digit : digits) value = std::min(value * 10 + (digit - '0'), 256);
  if (digits.empty() || value > 255)
    RaiseParseError("Character constants (#) must be within the range of 0 to 255 in " + ContextName);
  TExpNode node = MakeNode(kConstantNode, 0, digits);
  node->DataType = 1;
  // The size is set directly, without ResizeValue, so a new node must already have room for the
  // value. The number and keyword constants rely on this too, for up to 8 bytes.
  node->Size = 2;
  node->Value[0] = static_cast<uint8_t>(value);
  node->Value[1] = 0;
  NextToken();
  return node;
}

// Tries the narrowest type first: a 4-byte integer, then an 8-byte one, then a float. Integer text
// that both integer tests refuse can still become a float, and the tests come first so that stoll
// sees only text they accepted.
TExpNode TExpressionParser::ParseNumberConstant() {
  std::string text = TokenText();
  TExpNode node = MakeNode(kConstantNode, 0, text);
  if (TokenKind == kTokenInteger && IsIntegerText(text)) {
    node->DataType = 6;
    node->Size = 4;
    platform::PutI32(node->Value.get(), static_cast<int32_t>(std::stoll(text)));
  } else if (TokenKind == kTokenInteger && IsLargeIntText(text)) {
    node->DataType = 18;
    node->Size = 8;
    platform::PutI64(node->Value.get(), std::stoll(text));
  } else if (IsFloatText(text)) {
    node->DataType = 7;
    node->Size = 8;
    platform::PutF64(node->Value.get(), StdTextToFloat(text));
  } else {
    RaiseParseError("Constant '" + text + "'" + " is not a valid number " + " in " + ContextName);
  }
  NextToken();
  return node;
}

// The keyword arrives in upper case for the comparisons, while the node's text keeps the spelling
// from the source.
TExpNode TExpressionParser::ParseKeywordConstant(const std::string& keyword) {
  TExpNode node = MakeNode(kConstantNode, 0, TokenText());
  NextToken();
  if (keyword == "TRUE" || keyword == "FALSE") {
    node->DataType = 4;
    node->Size = 2;
    platform::PutU16(node->Value.get(), keyword == "TRUE" ? 1 : 0);
    return node;
  }
  if (keyword == "NULL") {
    node->IsNull = true;
    return node;
  }
  // The parentheses are optional but must be empty: CURRENT_DATE and CURRENT_DATE() mean the same.
  if (IsTokenKind('(')) {
    NextToken();
    ExpectChar(')', "Right parentheses expected after first " + keyword + " function parentheses");
  }
  // The clock is read while parsing and the value is stored as a constant, so evaluating the tree
  // later does not move it. Two such keywords in one text each take their own reading.
  TStoredNow now = StoredNow();
  if (keyword == "CURRENT_DATE") {
    node->DataType = 2;
    node->Size = 4;
    platform::PutI32(node->Value.get(), now.Date);
  } else if (keyword == "CURRENT_TIME") {
    node->DataType = 10;
    node->Size = 4;
    platform::PutI32(node->Value.get(), now.Time);
  } else {
    node->DataType = 11;
    node->Size = 8;
    platform::PutF64(node->Value.get(), now.TimeStamp);
  }
  return node;
}

// Takes exactly one argument and sets no data type. The flags go on unchanged, so COUNT(*) needs
// kAllowStar as well as kAllowAggregates.
TExpNode TExpressionParser::ParseAggregate(uint8_t code, uint8_t flags) {
  std::string name = TokenText();
  if ((flags & kAllowAggregates) == 0) RaiseParseError("Aggregate functions are not allowed in " + ContextName);
  TExpNode node = MakeNode(kFunctionNode, code, name);
  NextToken();
  ExpectChar('(', "Left parentheses expected after aggregate function '" + name + "'");
  node->SetArgument(0, ParseAdditive(flags));
  ExpectChar(')', "Right parentheses expected after aggregate " + name + " function argument");
  return node;
}

// Expects an entry of kFunctionKeywords in upper case. Arguments are stored in written order
// except for CAST and TRIM details noted below, and the data type is set here where the function
// alone fixes it.
TExpNode TExpressionParser::ParseFunction(const std::string& keyword, uint8_t flags) {
  TExpNode node = MakeNode(kFunctionNode, 0, TokenText());
  NextToken();
  ExpectChar('(', "Left parentheses expected after " + keyword + " keyword");
  const std::string oneArgument = "Right parentheses expected after " + keyword + " function argument";
  const std::string arguments = "Right parentheses expected after " + keyword + " function arguments";
  auto inKeyword = [&](const char* position) {
    ExpectKeyword("IN", std::string("IN keyword expected after ") + position + " " + keyword + " function argument");
  };

  if (keyword == "LOWER" || keyword == "UPPER" || keyword == "LENGTH" || keyword == "ABS") {
    node->Code = keyword == "LOWER" ? kFnLower : keyword == "UPPER" ? kFnUpper : keyword == "LENGTH" ? kFnLength : kFnAbs;
    // ABS gets type 0 because its type follows from its argument, which is not examined here.
    node->DataType = keyword == "LENGTH" ? 6 : keyword == "ABS" ? 0 : 1;
    node->SetArgument(0, ParseAdditive(flags));
    ExpectChar(')', oneArgument);
  } else if (keyword == "SUBSTRING") {
    node->Code = kFnSubstring;
    node->DataType = 1;
    node->SetArgument(0, ParseAdditive(flags));
    ExpectKeyword("FROM", "FROM keyword expected after first SUBSTRING function argument");
    node->SetArgument(1, ParseAdditive(flags));
    // Without FOR, argument 2 is simply absent.
    if (IsKeyword("FOR")) {
      NextToken();
      node->SetArgument(2, ParseAdditive(flags));
    }
    ExpectChar(')', arguments);
  } else if (keyword == "REPLACE") {
    node->Code = kFnReplace;
    // REPLACE(a WITH b IN c) stores a, b and c as arguments 0, 1 and 2, so the text being worked
    // on comes last.
    node->DataType = 1;
    node->SetArgument(0, ParseAdditive(flags));
    ExpectKeyword("WITH", "WITH keyword expected after first REPLACE function argument");
    node->SetArgument(1, ParseAdditive(flags));
    ExpectKeyword("IN", "IN keyword expected after second REPLACE function argument");
    node->SetArgument(2, ParseAdditive(flags));
    ExpectChar(')', arguments);
  } else if (keyword == "POS" || keyword == "OCCURS") {
    node->Code = keyword == "POS" ? kFnPos : kFnOccurs;
    node->DataType = 6;
    node->SetArgument(0, ParseAdditive(flags));
    inKeyword("first");
    node->SetArgument(1, ParseAdditive(flags));
    ExpectChar(')', arguments);
  } else if (keyword == "CAST") {
    node->Code = kFnCast;
    node->SetArgument(0, ParseAdditive(flags));
    ExpectKeyword("AS", "AS keyword expected after first CAST function argument");
    // Writes the target type into the CAST node itself and any length or scale into arguments 1
    // and 2, which is why the value has to be argument 0.
    ParseDataType(*node, flags, false);
    ExpectChar(')', arguments);
  } else if (keyword == "TRIM") {
    if (IsKeyword("LEADING"))
      node->Code = kFnTrimLeading;
    else if (IsKeyword("TRAILING"))
      node->Code = kFnTrimTrailing;
    else if (IsKeyword("BOTH"))
      node->Code = kFnTrimBoth;
    else
      RaiseParseError("LEADING, TRAILING, or BOTH keyword expected after TRIM keyword" + Found());
    NextToken();
    node->DataType = 1;
    // The trimmed character is a single primary, so a longer expression needs parentheses. It is
    // argument 0 and the source text argument 1.
    node->SetArgument(0, ParsePrimary(flags));
    ExpectKeyword("FROM", "FROM keyword expected after second TRIM function argument");
    node->SetArgument(1, ParseAdditive(flags));
    ExpectChar(')', arguments);
  } else if (keyword == "EXTRACT") {
    // The token is not consumed in the loop, so every name is tested against the same word; a code
    // still 0 afterwards means none matched.
    for (const TFunctionKeyword& part : kExtractParts)
      if (IsKeyword(part.Name)) node->Code = part.Code;
    if (node->Code == 0)
      RaiseParseError(
          "YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, or SECOND keyword expected after EXTRACT "
          "keyword" +
          Found());
    NextToken();
    node->DataType = 6;
    ExpectKeyword("FROM", "FROM keyword expected after second EXTRACT function argument");
    node->SetArgument(0, ParseAdditive(flags));
    ExpectChar(')', arguments);
  } else if (keyword == "ROUND") {
    node->Code = kFnRound;
    node->SetArgument(0, ParseAdditive(flags));
    // Type, size and scale follow the argument. They are read through the node because the
    // argument has already been moved into it.
    node->DataType = node->ArgumentAt(0)->DataType;
    node->Size = node->ArgumentAt(0)->Size;
    node->Scale = node->ArgumentAt(0)->Scale;
    if (IsKeyword("TO")) {
      NextToken();
      node->SetArgument(1, ParsePrimary(flags));
    }
    ExpectChar(')', arguments);
  } else if (keyword == "IF" || keyword == "IFNULL") {
    node->Code = keyword == "IF" ? kFnIf : kFnIfNull;
    // The condition of IF may always use the extended predicates.
    node->SetArgument(0, ParseExpression(keyword == "IF" ? (flags | kAllowPredicates) : flags));
    // Keywords and commas are interchangeable, so IF(a = 1 THEN b ELSE c) and IF(a = 1, b, c) give
    // the same tree.
    if (!IsKeyword("THEN") && !IsTokenKind(','))
      RaiseParseError("THEN keyword or comma expected after first " + keyword + " function argument" + Found());
    NextToken();
    node->SetArgument(1, ParseAdditive(flags));
    if (!IsKeyword("ELSE") && !IsTokenKind(','))
      RaiseParseError("ELSE keyword or comma expected after second " + keyword + " function argument" + Found());
    NextToken();
    node->SetArgument(2, ParseAdditive(flags));
    ExpectChar(')', arguments);
  } else if (keyword == "COALESCE") {
    // Needs at least one argument and has no upper limit; the data type is left unset.
    node->Code = kFnCoalesce;
    size_t slot = 0;
    node->SetArgument(slot++, ParseAdditive(flags));
    while (IsTokenKind(',')) {
      NextToken();
      node->SetArgument(slot++, ParseAdditive(flags));
    }
    if (!IsTokenKind(')'))
      RaiseParseError("Expected right parentheses after COALESCE expression arguments" + Found());
    NextToken();
  } else if (keyword == "TEXTSEARCH" || keyword == "TEXTOCCURS") {
    node->Code = keyword == "TEXTSEARCH" ? kFnTextSearch : kFnTextOccurs;
    // TEXTSEARCH answers with a Boolean, TEXTOCCURS with a count of word type.
    node->DataType = keyword == "TEXTSEARCH" ? 4 : 12;
    node->SetArgument(0, ParseAdditive(flags));
    inKeyword("first");
    node->SetArgument(1, ParsePrimary(flags));
    ExpectChar(')', oneArgument);
  } else {  // LASTAUTOINC, IDENT_CURRENT
    node->Code = keyword == "LASTAUTOINC" ? kFnLastAutoInc : kFnIdentCurrent;
    node->DataType = 6;
    node->SetArgument(0, ParsePrimary(flags));
    ExpectChar(')', oneArgument);
  }
  return node;
}

// Reads an SQL type into node.DataType and node.SubType and its arguments into slots 1 and 2,
// leaving slot 0 to the caller. When optional is set and no type keyword follows, the node and the
// current token stay untouched.
void TExpressionParser::ParseDataType(TExpToken& node, uint8_t flags, bool optional) {
  struct TTypeKeyword {
    const char* Name;
    uint8_t DataType;
    uint8_t SubType;
    char Arguments;  // 0 none, 'o' optional one or two, 'r' required one, 'b' optional pair
  };
  // Several names share one type: CHAR, CHARACTER and VARCHAR are all type 1. AUTOINC and MONEY
  // are an integer and a float told apart by subtype.
  static constexpr TTypeKeyword kTypes[] = {
      {"SMALLINT", 5, 0, 0},      {"WORD", 12, 0, 0},          {"INTEGER", 6, 0, 0},       {"INT", 6, 0, 0},
      {"LARGEINT", 18, 0, 0},     {"AUTOINC", 6, 29, 0},       {"DECIMAL", 8, 0, 'o'},     {"NUMERIC", 8, 0, 'o'},
      {"FLOAT", 7, 0, 'o'},       {"MONEY", 7, 21, 0},         {"CHARACTER", 1, 0, 'r'},   {"CHAR", 1, 0, 'r'},
      {"VARCHAR", 1, 0, 'r'},     {"BYTES", 9, 0, 'r'},        {"VARBYTES", 9, 0, 'r'},    {"BINARY", 9, 0, 'r'},
      {"VARBINARY", 9, 0, 'r'},   {"DATE", 2, 0, 0},           {"TIME", 10, 0, 0},         {"TIMESTAMP", 11, 0, 0},
      {"BOOLEAN", 4, 0, 0},       {"BOOL", 4, 0, 0},           {"BIT", 4, 0, 0},           {"BLOB", 3, 23, 'b'},
      {"LONGVARBINARY", 3, 23, 0}, {"LONGVARCHAR", 3, 22, 0},  {"MEMO", 3, 22, 0},         {"GRAPHIC", 3, 26, 0},
  };
  const TTypeKeyword* type = nullptr;
  // There is no early exit, so the names must stay unique; with a duplicate the later entry would
  // win.
  for (const TTypeKeyword& candidate : kTypes)
    if (IsKeyword(candidate.Name)) type = &candidate;
  if (type == nullptr) {
    if (optional) return;
    RaiseParseError("SQL data type keyword expected" + Found());
  }
  const std::string name = type->Name;
  node.DataType = type->DataType;
  node.SubType = type->SubType;
  NextToken();
  if (type->Arguments == 0) return;
  const std::string closing = "Right parentheses expected after " + name + " data type arguments";
  // CHAR without a length is an error, while DECIMAL, FLOAT and BLOB may stand alone. A bare BLOB
  // keeps subtype 23 from the table.
  if (!IsTokenKind('(')) {
    if (type->Arguments == 'r') RaiseParseError("Left parentheses expected after " + name + " data type" + Found());
    return;
  }
  NextToken();
  // The argument is stored as a parsed node; its value is not looked at here.
  node.SetArgument(1, ParsePrimary(flags));
  if (type->Arguments == 'r') {
    ExpectChar(')', closing);
    return;
  }
  if (type->Arguments == 'b') {
    node.SubType = 0;  // the BLOB type comes from the arguments
    ExpectChar(',', "Comma expected after first " + name + " argument");
    node.SetArgument(2, ParsePrimary(flags));
    ExpectChar(')', closing);
    return;
  }
  // DECIMAL(10) ends here with slot 2 empty, whereas DECIMAL(10, 2) goes on to fill it.
  if (IsTokenKind(')')) {
    NextToken();
    return;
  }
  ExpectChar(',', "Comma expected after first " + name + " argument");
  node.SetArgument(2, ParsePrimary(flags));
  ExpectChar(')', closing);
}

}  // namespace storage
