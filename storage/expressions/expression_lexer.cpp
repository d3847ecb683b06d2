// The token half of TExpressionParser.
#include <cctype>

#include "storage/expressions/expression_parser.h"
#include "storage/runtime/engine_error.h"

namespace storage {

// Works on the unsigned value, because bytes from 128 up are negative where char is signed. Those
// up to 254 count as letters, whatever the locale; 255 does not.
bool IsNameStartChar(char ch) {
  auto c = static_cast<unsigned char>(ch);
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= 128 && c <= 254);
}

bool IsDigitChar(char ch) { return ch >= '0' && ch <= '9'; }

bool IsNameChar(char ch) { return IsNameStartChar(ch) || IsDigitChar(ch); }

// Allowed inside a name but not as its first character; NextToken applies this after the start has
// matched.
bool IsNameExtraChar(char ch) { return ch == '!' || ch == '$' || ch == '@'; }

// Halves each doubled quote, working from the end so that an erase does not shift the part still
// to be checked. For a''b the pair at positions 1 and 2 becomes one quote, giving a'b. Any quote
// argument other than the two quote characters means that both kinds are halved.
std::string UndoubleQuotes(char quote, const std::string& text) {
  auto sought = [quote](char ch) {
    if (quote == '\'' || quote == '"') return ch == quote;
    return ch == '\'' || ch == '"';
  };
  std::string result = text;
  size_t i = result.size();
  while (i >= 2) {
    if (result[i - 1] == result[i - 2] && sought(result[i - 1])) {
      result.erase(i - 1, 1);
      // Steps over the surviving quote too, so it cannot pair up with the one before it: four
      // quotes become two, not one.
      i -= 2;
    } else {
      i -= 1;
    }
  }
  return result;
}

TExpressionParser::TExpressionParser(TQueryStatement* owner) : Owner(owner) {}

TExpressionParser::~TExpressionParser() { ClearText(); }

void TExpressionParser::ClearText() {
  if (TextSizeValue == 0) return;
  TextBuffer.clear();
  TextSizeValue = 0;
  Current = TokenStart = TokenEnd = 0;
  TokenKind = 0;
  MarkStart = PreviousEnd = kNone;
}

// Text behind an embedded zero is dropped, since the scanner takes a zero as the end. The size
// counts the terminating zero, so an empty text has size 1 and differs from the cleared state, 0.
// The view must not point into TextBuffer, which is emptied first.
void TExpressionParser::SetText(std::string_view text) {
  ClearText();
  size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  TextBuffer.assign(text);  // std::string keeps the terminating zero
  TextSizeValue = static_cast<int32_t>(TextBuffer.size() + 1);
  Current = TokenStart = TokenEnd = 0;
  TokenKind = 0;
  MarkStart = PreviousEnd = kNone;
  NestingDepth = 0;
}

// Must not return: the scanning code calls it where no closing mark was found and would otherwise
// go on with an unusable position. The message is cut to 255 bytes.
void TExpressionParser::RaiseParseError(const std::string& message) const {
  TErrorContext context;
  context.database = DatabaseName;
  context.table = TableName;
  context.extra = message.substr(0, 255);
  RaiseEngineError(ErrorCode, context);
}

void TExpressionParser::SkipBlanksAndComments() {
  const char* text = TextBuffer.c_str();
  // Loops because blanks and comments may follow each other in any number.
  for (;;) {
    while (text[Current] != 0 && static_cast<unsigned char>(text[Current]) <= 32) ++Current;
    if (text[Current] != '/' || text[Current + 1] != '*') return;
    size_t close = TextBuffer.find("*/", Current + 2);
    if (close == std::string::npos) {
      Current = TextBuffer.size();
      RaiseParseError("Missing ending comment slash and asterisk in " + ContextName);
    }
    Current = close + 2;
  }
}

// Scans with a local position and stores Current and TokenKind only at the end, so after an error
// TokenKind is still that of the token before. Looking one character ahead stays inside the
// buffer, because the terminating zero follows the last character.
uint8_t TExpressionParser::NextToken() {
  const char* text = TextBuffer.c_str();  // empty text: just the zero
  // Taken before blanks are skipped, so it marks the exact end of the previous token, as
  // MarkedText needs.
  PreviousEnd = Current;
  SkipBlanksAndComments();
  TokenStart = Current;
  size_t pos = Current;
  char ch = text[pos];
  uint8_t kind;
  if (ch == 0) {
    kind = kTokenEnd;
  } else if (IsNameStartChar(ch)) {
    kind = kTokenIdentifier;
    ++pos;
    while (IsNameChar(text[pos]) || IsNameExtraChar(text[pos])) ++pos;
  } else if (ch == '#') {
    kind = kTokenCharacter;
    ++pos;
    while (IsDigitChar(text[pos])) ++pos;
  } else if (ch == '\'' || ch == '"') {
    kind = ch == '\'' ? kTokenSingleQuoted : kTokenDoubleQuoted;
    ++pos;
    for (;;) {
      if (text[pos] == 0) {
        Current = pos;
        RaiseParseError(std::string(ch == '\'' ? "Missing single quote after '" : "Missing double quote after '") +
                        TextBuffer.substr(TokenStart + 1) + "' in " + ContextName);
      }
      if (text[pos] == ch) {
        // A doubled quote belongs to the text and stays doubled here; TokenText halves it later.
        if (text[pos + 1] == ch) {
          pos += 2;
          continue;
        }
        ++pos;
        break;
      }
      ++pos;
    }
    // Set only for quoted and bracketed tokens; for other kinds Current marks the end.
    TokenEnd = pos;
  } else if (ch == '[') {
    kind = kTokenBracketed;
    size_t close = TextBuffer.find(']', pos + 1);
    if (close == std::string::npos) {
      Current = TextBuffer.size();
      RaiseParseError("Missing right bracket after '" + TextBuffer.substr(TokenStart + 1) + "' in " + ContextName);
    }
    pos = close + 1;
    TokenEnd = pos;
  } else if (IsDigitChar(ch)) {
    kind = kTokenInteger;
    while (IsDigitChar(text[pos])) ++pos;
    if (text[pos] == '.' || text[pos] == 'E' || text[pos] == 'e') {
      kind = kTokenNumber;
      for (;;) {
        char c = text[pos];
        if (IsDigitChar(c) || c == '.' || c == 'E' || c == 'e') {
          // A sign is taken only right after an E: 1E+5 is one token, while 1.5+2 stops after 1.5.
          ++pos;
        } else if ((c == '+' || c == '-') && (text[pos - 1] == 'E' || text[pos - 1] == 'e')) {
          ++pos;
        } else {
          break;
        }
      }
    }
  } else if (ch == '.' && IsDigitChar(text[pos + 1])) {
    kind = kTokenNumber;
    ++pos;
    for (;;) {
      char c = text[pos];
      // No second point is accepted here, so .5.2 is read as .5 and .2.
      if (IsDigitChar(c) || c == 'E' || c == 'e') {
        ++pos;
      } else if ((c == '+' || c == '-') && (text[pos - 1] == 'E' || text[pos - 1] == 'e')) {
        ++pos;
      } else {
        break;
      }
    }
  } else {
    // Any other character is its own kind, so the parser can compare the kind with a literal such
    // as '('.
    kind = static_cast<uint8_t>(ch);
    ++pos;
  }
  Current = pos;
  TokenKind = kind;
  return kind;
}

// Takes off the enclosing marks and halves doubled quotes: 'it''s' gives it's. For a bracketed
// token quote stays 0, so doubled quotes of both kinds are halved.
std::string TExpressionParser::TokenText() const {
  if (TokenKind == kTokenEnd || TextSizeValue == 0) return {};
  std::string raw;
  char quote = 0;
  if (TokenKind == kTokenBracketed || TokenKind == kTokenSingleQuoted || TokenKind == kTokenDoubleQuoted) {
    raw = TextBuffer.substr(TokenStart + 1, TokenEnd - TokenStart - 2);
    if (TokenKind == kTokenSingleQuoted) quote = '\'';
    if (TokenKind == kTokenDoubleQuoted) quote = '"';
  } else {
    raw = TextBuffer.substr(TokenStart, Current - TokenStart);
  }
  return UndoubleQuotes(quote, raw);
}

// The range test relies on the name-like kinds having consecutive values.
bool TExpressionParser::IsNameToken() const { return TokenKind >= kTokenIdentifier && TokenKind <= kTokenDoubleQuoted; }

// Only a bare identifier can be a keyword; the same word in quotes or brackets is a name. Case is
// ignored, and the casts keep high bytes from reaching toupper as negative numbers.
bool TExpressionParser::IsKeyword(std::string_view word) const {
  if (TokenKind != kTokenIdentifier) return false;
  size_t length = Current - TokenStart;
  if (length != word.size()) return false;
  for (size_t i = 0; i < length; ++i) {
    if (std::toupper(static_cast<unsigned char>(TextBuffer[TokenStart + i])) !=
        std::toupper(static_cast<unsigned char>(word[i])))
      return false;
  }
  return true;
}

void TExpressionParser::MarkPosition() { MarkStart = TokenStart; }

// Returns the source from the marked token up to the end of the token before the current one. With
// the mark on a in "a + b)" and the parser standing on ")", the result is "a + b". It is empty if
// nothing was marked or no token has followed the mark.
std::string TExpressionParser::MarkedText() const {
  if (MarkStart == kNone || PreviousEnd == kNone || PreviousEnd <= MarkStart) return {};
  std::string result;
  for (size_t i = MarkStart; i < PreviousEnd; ++i)
    if (TextBuffer[i] != '\r' && TextBuffer[i] != '\n') result += TextBuffer[i];
  return result;
}

}  // namespace storage
