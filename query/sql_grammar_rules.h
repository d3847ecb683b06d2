// Rules every SQL statement reader shares: errors, keywords, names and
// integers read from the statement's parser.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "storage/expressions/expression_parser.h"

namespace query {

// Names, texts as written and error details are short strings.
inline constexpr size_t kShortStringSize = 255;
std::string ShortString(const std::string& text);

// Raises the SQL error with the detail cut to a short string.
[[noreturn]] void RaiseSqlError(const storage::TExpressionParser& parser, const std::string& detail);
// The detail is the fixed text (ending in "instead found '"), the current
// token's text and a closing quote.
[[noreturn]] void RaiseExpected(const storage::TExpressionParser& parser, std::string_view fixed);

bool IsAnyKeyword(const storage::TExpressionParser& parser, std::initializer_list<std::string_view> words);
bool IsAnyKeyword(const storage::TExpressionParser& parser, const std::vector<std::string_view>& words);
// Reads the keyword when it is current; answers whether it was.
bool SkipKeyword(storage::TExpressionParser& parser, std::string_view word);
// The keyword must be current; it is read.
void ExpectKeyword(storage::TExpressionParser& parser, std::string_view word, std::string_view fixed);
// The character token must be current; it is read.
void ExpectChar(storage::TExpressionParser& parser, char ch, std::string_view fixed);
// A name token must be current; its text is read.
std::string ReadName(storage::TExpressionParser& parser, std::string_view fixed);
// A name, and after a '\' a second one: the two joined into one path.
std::string ReadTablePath(storage::TExpressionParser& parser, std::string_view fixed);
// An integer token must be current; it is read as a signed 32-bit value,
// a larger one failing the text-to-integer conversion.
int32_t ReadInteger(storage::TExpressionParser& parser, std::string_view fixed);
// The same for a field that holds only [minimum, maximum]: a value outside
// is refused with the fixed text rather than stored cut.
int32_t ReadInteger(storage::TExpressionParser& parser, std::string_view fixed, int32_t minimum, int32_t maximum);

// Sets the parser's context name for one clause expression and back to
// "SQL statement" afterwards.
class TContextName {
 public:
  TContextName(storage::TExpressionParser& parser, const char* name);
  ~TContextName();
  TContextName(const TContextName&) = delete;
  TContextName& operator=(const TContextName&) = delete;

 private:
  storage::TExpressionParser& Parser;
};
// The text from the marked position to the end of the last token read.
std::string MarkedSourceText(const storage::TExpressionParser& parser);

}  // namespace query
