// The reader of filter expressions and SQL text: it cuts the text into
// tokens (the lexer half) and builds TExpToken trees from them (the grammar
// half). The SQL engine drives the token interface directly for its
// statement grammar.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "storage/expressions/exp_token.h"

namespace storage {

class TQueryStatement;

// Token kinds; any other kind is the code of the single character read.
inline constexpr uint8_t kTokenEnd = 0;
inline constexpr uint8_t kTokenIdentifier = 1;
inline constexpr uint8_t kTokenBracketed = 2;
inline constexpr uint8_t kTokenSingleQuoted = 3;
inline constexpr uint8_t kTokenDoubleQuoted = 4;
inline constexpr uint8_t kTokenCharacter = 5;
inline constexpr uint8_t kTokenInteger = 6;
inline constexpr uint8_t kTokenNumber = 7;

// Context flags: what an expression may hold.
inline constexpr uint8_t kAllowAggregates = 1;
inline constexpr uint8_t kAllowStar = 2;
inline constexpr uint8_t kAllowPredicates = 4;
inline constexpr uint8_t kAllowParameters = 8;
inline constexpr uint8_t kAllowSubSelects = 16;

bool IsNameStartChar(char ch);
bool IsDigitChar(char ch);
bool IsNameChar(char ch);
bool IsNameExtraChar(char ch);
// Makes doubled quotes single, walking from the end: quote '\'' or '"'
// undoubles that quote only, any other character both kinds.
std::string UndoubleQuotes(char quote, const std::string& text);

class TExpressionParser {
 public:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  explicit TExpressionParser(TQueryStatement* owner = nullptr);
  ~TExpressionParser();
  TExpressionParser(const TExpressionParser&) = delete;
  TExpressionParser& operator=(const TExpressionParser&) = delete;

  TQueryStatement* Owner = nullptr;
  uint16_t ErrorCode = 0;
  std::string DatabaseName;
  std::string TableName;
  std::string ContextName;

  // Lexer.
  void ClearText();
  // Holds a copy of the text up to its first zero byte; reads no token.
  void SetText(std::string_view text);
  uint8_t NextToken();
  std::string TokenText() const;
  bool IsNameToken() const;
  bool IsKeyword(std::string_view word) const;
  bool IsTokenKind(uint8_t kind) const { return TokenKind == kind; }
  uint8_t CurrentTokenKind() const { return TokenKind; }
  void MarkPosition();
  std::string MarkedText() const;
  int32_t TextSize() const { return TextSizeValue; }

  // Raises the parser's error code with the message as the extra text.
  [[noreturn]] void RaiseParseError(const std::string& message) const;

  // Grammar.
  TExpNode ParseExpression(uint8_t flags);
  TExpNode ParseAnd(uint8_t flags);
  TExpNode ParseNot(uint8_t flags);
  TExpNode ParsePredicate(uint8_t flags);
  TExpNode ParseAdditive(uint8_t flags);
  TExpNode ParseMultiplicative(uint8_t flags);
  TExpNode ParseUnary(uint8_t flags);
  TExpNode ParsePrimary(uint8_t flags);
  void ParseDataType(TExpToken& node, uint8_t flags, bool optional);

 private:
  void SkipBlanksAndComments();
  std::string Found() const;  // ", instead found '<token>' in <context>"

  TExpNode ParseNamedColumn(const std::string& name, uint8_t flags, bool functionTest);
  TExpNode ParseQualifiedColumn(const std::string& table, uint8_t flags);
  TExpNode ParseStringConstant(uint8_t flags);
  TExpNode ParseNumberConstant();
  TExpNode ParseCharacterConstant();
  TExpNode ParseKeywordConstant(const std::string& keyword);
  TExpNode ParseFunction(const std::string& keyword, uint8_t flags);
  TExpNode ParseAggregate(uint8_t code, uint8_t flags);
  TExpNode ParseInPredicate(TExpNode value, bool negated, const std::string& text, uint8_t flags);
  TExpNode ParseSubSelect(uint8_t flags);
  void ExpectKeyword(std::string_view word, const std::string& message);
  void ExpectChar(char ch, const std::string& message);

  int32_t TextSizeValue = 0;
  std::string TextBuffer;
  size_t Current = 0;
  size_t TokenStart = 0;
  uint8_t TokenKind = 0;
  size_t TokenEnd = 0;
  size_t MarkStart = kNone;
  size_t PreviousEnd = kNone;
  int NestingDepth = 0;
};

uint8_t AggregateCode(std::string_view name);
bool IsUpperOfColumn(const TExpToken* node);
bool IsTextSearchCall(const TExpToken* node);

}  // namespace storage
