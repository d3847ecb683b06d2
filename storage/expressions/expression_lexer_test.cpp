/*
 * Checks how the expression parser cuts text into tokens and how it treats quotes, keywords and
 * marked stretches of text. The table test goes through Tokens, which runs one parser to its end
 * and turns the tokens, or the error thrown, into a single string. The other tests step a parser
 * by hand, because they ask about its current token or position between steps.
 */
#include <gtest/gtest.h>

#include "storage/expressions/expression_parser.h"
#include "storage/runtime/engine_error.h"

namespace storage {
namespace {

// Every token as "kind:text", joined by blanks, or "error: " and the message.
std::string Tokens(const std::string& text) {
  TExpressionParser parser;
  parser.ErrorCode = 10051;
  parser.ContextName = "filter expression";
  parser.SetText(text);
  std::string result;
  try {
    // The limit ends the loop even if the end token fails to come; the longest case here yields
    // five tokens.
    for (int i = 0; i < 50; ++i) {
      uint8_t kind = parser.NextToken();
      if (kind == kTokenEnd) break;
      result += (result.empty() ? "" : " ") + std::to_string(kind) + ":" + parser.TokenText();
    }
  } catch (const EIsamEngineError& error) {
    EXPECT_EQ(error.ErrorCode, 10051);
    return "error: " + error.ExtraText;
  }
  return result;
}

TEST(ExpressionLexer, CutsTokens) {
  struct Case {
    std::string text, tokens;
  };
  // An operator such as <= comes out as two tokens, with or without a blank inside. The minus sign
  // in 1e-5 belongs to the number, while 12-3 makes three tokens.
  const Case cases[] = {
      {"a<=b", "1:a 60:< 61:= 1:b"},
      {"a < = b", "1:a 60:< 61:= 1:b"},
      {"'it''s'", "3:it's"},
      {"''", "3:"},
      {"\"say \"\"hi\"\"\"", "4:say \"hi\""},
      {"[My Column]", "2:My Column"},
      {"[a''b]", "2:a'b"},
      {"#", "5:#"},
      {"#65", "5:#65"},
      {"x /* note */ = 1", "1:x 61:= 6:1"},
      {"x / * y", "1:x 47:/ 42:* 1:y"},
      {"/* a */ /* b */", ""},
      {".5", "7:.5"},
      {"1.5.6", "7:1.5.6"},
      {"5.", "7:5."},
      {"1e-5+2", "7:1e-5 43:+ 6:2"},
      {"12-3", "6:12 45:- 6:3"},
      {".5.6", "7:.5 7:.6"},
      {"A$1 _x total! 1a", "1:A$1 1:_x 1:total! 6:1 1:a"},
      {"\xff", "255:\xff"},
      {"\xc8x", "1:\xc8x"},
      {"", ""},
      {" \t\r\n ", ""},
      {"a | | b", "1:a 124:| 124:| 1:b"},
      {"T.Name ?", "1:T 46:. 1:Name 63:?"},
      {"x /* note", "error: Missing ending comment slash and asterisk in filter expression"},
      {"x = 'abc", "error: Missing single quote after 'abc' in filter expression"},
      {"x = \"ab", "error: Missing double quote after 'ab' in filter expression"},
      {"[abc", "error: Missing right bracket after 'abc' in filter expression"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Tokens(c.text), c.tokens);
  }
}

TEST(ExpressionLexer, UndoublesQuotesFromTheEnd) {
  EXPECT_EQ(UndoubleQuotes('\'', "''''"), "''");
  // Three quotes hold one pair and a single, which leaves two.
  EXPECT_EQ(UndoubleQuotes('\'', "'''"), "''");
  EXPECT_EQ(UndoubleQuotes('\'', "a\"\"b"), "a\"\"b");
  EXPECT_EQ(UndoubleQuotes(0, "a\"\"b''"), "a\"b'");
}

TEST(ExpressionLexer, KeywordsAreIdentifiersOnly) {
  TExpressionParser parser;
  parser.SetText("SELECT [SELECT] 'SELECT'");
  parser.NextToken();
  EXPECT_TRUE(parser.IsKeyword("select"));
  EXPECT_FALSE(parser.IsKeyword("selects"));
  parser.NextToken();
  // A bracketed or single-quoted word serves as a name, but quoting keeps it from being a keyword.
  EXPECT_TRUE(parser.IsNameToken());
  EXPECT_FALSE(parser.IsKeyword("select"));
  parser.NextToken();
  EXPECT_TRUE(parser.IsNameToken());
  EXPECT_FALSE(parser.IsKeyword("select"));
  EXPECT_EQ(parser.NextToken(), kTokenEnd);
  EXPECT_EQ(parser.NextToken(), kTokenEnd);  // stays at the end
}

TEST(ExpressionLexer, MarkedTextDropsLineBreaks) {
  TExpressionParser parser;
  parser.SetText("a +\r\nb , c");
  parser.NextToken();
  parser.MarkPosition();
  parser.NextToken();  // +
  parser.NextToken();  // b
  parser.NextToken();  // ,
  // The marked text starts with the token that was current at MarkPosition and stops before the
  // current one, here the comma.
  EXPECT_EQ(parser.MarkedText(), "a +b");
  // Ten characters give a size of 11, while cleared text has size 0.
  EXPECT_EQ(parser.TextSize(), 11);
  parser.ClearText();
  EXPECT_EQ(parser.TextSize(), 0);
  EXPECT_EQ(parser.MarkedText(), "");
}

}  // namespace
}  // namespace storage
