/*
 * Reads the small parts that statement readers have in common: keywords, single characters, names
 * and integers. Each reader tests the current token first and moves on only after accepting it, so
 * an error quotes the token that did not fit. The Skip form reports a missing word by its answer,
 * while the Expect and Read forms raise.
 */
#include "query/sql_grammar_rules.h"

#include "platform/number_text.h"
#include "storage/runtime/path_utils.h"
#include "storage/runtime/text_utils.h"

namespace query {

// The length comes from Utf8FitLength instead of a plain 255, since a UTF-8 character can lie
// across the limit.
std::string ShortString(const std::string& text) {
  return text.substr(0, storage::Utf8FitLength(text, kShortStringSize));
}

void RaiseSqlError(const storage::TExpressionParser& parser, const std::string& detail) {
  parser.RaiseParseError(ShortString(detail));
}

// The limit applies to the whole detail, so a very long token can lose its tail and the closing
// quote.
void RaiseExpected(const storage::TExpressionParser& parser, std::string_view fixed) {
  RaiseSqlError(parser, std::string(fixed) + parser.TokenText() + "'");
}

bool IsAnyKeyword(const storage::TExpressionParser& parser, std::initializer_list<std::string_view> words) {
  for (std::string_view word : words)
    if (parser.IsKeyword(word)) return true;
  return false;
}

// This form serves lists that grow at run time, as ParseSelect extends its stop words for INSERT.
bool IsAnyKeyword(const storage::TExpressionParser& parser, const std::vector<std::string_view>& words) {
  for (std::string_view word : words)
    if (parser.IsKeyword(word)) return true;
  return false;
}

bool SkipKeyword(storage::TExpressionParser& parser, std::string_view word) {
  if (!parser.IsKeyword(word)) return false;
  parser.NextToken();
  return true;
}

void ExpectKeyword(storage::TExpressionParser& parser, std::string_view word, std::string_view fixed) {
  if (!parser.IsKeyword(word)) RaiseExpected(parser, fixed);
  parser.NextToken();
}

void ExpectChar(storage::TExpressionParser& parser, char ch, std::string_view fixed) {
  if (!parser.IsTokenKind(static_cast<uint8_t>(ch))) RaiseExpected(parser, fixed);
  parser.NextToken();
}

std::string ReadName(storage::TExpressionParser& parser, std::string_view fixed) {
  if (!parser.IsNameToken()) RaiseExpected(parser, fixed);
  // A longer name is cut, not refused, so names that differ only beyond the limit become equal.
  std::string name = ShortString(parser.TokenText());
  parser.NextToken();
  return name;
}

std::string ReadTablePath(storage::TExpressionParser& parser, std::string_view fixed) {
  std::string name = ReadName(parser, fixed);
  // Only one separator is taken: in a\b\c the second stays current for the caller.
  if (parser.IsTokenKind('\\')) {
    parser.NextToken();
    // The engine's folders are separated by its own path delimiter.
    name = ShortString(name + storage::kPathDelimiter + ReadName(parser, fixed));
  }
  return name;
}

int32_t ReadInteger(storage::TExpressionParser& parser, std::string_view fixed) {
  if (!parser.IsTokenKind(storage::kTokenInteger)) RaiseExpected(parser, fixed);
  int32_t value = platform::StrToInt(parser.TokenText());
  parser.NextToken();
  return value;
}

int32_t ReadInteger(storage::TExpressionParser& parser, std::string_view fixed, int32_t minimum, int32_t maximum) {
  if (!parser.IsTokenKind(storage::kTokenInteger)) RaiseExpected(parser, fixed);
  int32_t value = platform::StrToInt(parser.TokenText());
  // Tested before the token is passed, so that the message quotes the number itself.
  if (value < minimum || value > maximum) RaiseExpected(parser, fixed);
  parser.NextToken();
  return value;
}

TContextName::TContextName(storage::TExpressionParser& parser, const char* name) : Parser(parser) {
  Parser.ContextName = name;
}

// Runs when the expression raises as well, and puts back the fixed name, not the one that stood
// before.
TContextName::~TContextName() { Parser.ContextName = "SQL statement"; }

std::string MarkedSourceText(const storage::TExpressionParser& parser) { return ShortString(parser.MarkedText()); }

}  // namespace query
