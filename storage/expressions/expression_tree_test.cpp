/*
 * Checks comparison, deep copy and both serialised forms of expression trees, built from short
 * texts by ParseText. CollectNodes flattens a tree into pointers, which serves both node identity
 * checks and the adding up of record sizes. Round trips compare structure and printed text.
 * ConvertToLinkedForm rewrites a tree in place and must run before the linked form is written.
 */
#include "storage/expressions/expression_tree.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/bytes.h"
#include "storage/expressions/expression_parser.h"
#include "storage/expressions/expression_printer_testing.h"
#include "storage/runtime/engine_error.h"

namespace storage {
namespace {

// NextToken puts the parser on the first token before ParseExpression runs. The caller owns the
// result; temporaries passed through get() live until the full expression ends.
TExpNode ParseText(const std::string& text, uint8_t flags = 7) {
  TExpressionParser parser;
  parser.ErrorCode = 10051;
  parser.ContextName = "filter expression";
  parser.SetText(text);
  parser.NextToken();
  return parser.ParseExpression(flags);
}

// Walks links and arguments alike, so it works on the argument form and the linked form. Parent is
// not followed, as that would lead back up without end.
void CollectNodes(const TExpToken* node, std::vector<const TExpToken*>& nodes) {
  if (node == nullptr) return;
  nodes.push_back(node);
  CollectNodes(node->Left.get(), nodes);
  CollectNodes(node->Right.get(), nodes);
  CollectNodes(node->Third.get(), nodes);
  for (const TExpNode& argument : node->Arguments) CollectNodes(argument.get(), nodes);
}

// Names compare without regard to case, string constants compare exactly, and a different argument
// count is a difference. Two absent trees are the same, one absent tree is not.
TEST(ExpressionTree, SameExpressionComparesStructure) {
  EXPECT_FALSE(SameExpression(ParseText("SUM(a)").get(), ParseText("SUM(b)").get()));
  EXPECT_TRUE(SameExpression(ParseText("SUM(a)").get(), ParseText("sum(a)").get()));
  EXPECT_FALSE(SameExpression(ParseText("COALESCE(a, b)").get(), ParseText("COALESCE(a, b, c)").get()));
  EXPECT_FALSE(SameExpression(ParseText("'abc'").get(), ParseText("'ABC'").get()));
  EXPECT_TRUE(SameExpression(ParseText("Name").get(), ParseText("NAME").get()));
  EXPECT_TRUE(SameExpression(ParseText("T.a < > 1").get(), ParseText("t.A <> 1").get()));
  EXPECT_FALSE(SameExpression(ParseText("a = 1").get(), ParseText("a = 2").get()));
  TExpNode unary = ParseText("-a");
  TExpNode binary = ParseText("a");
  EXPECT_FALSE(SameExpression(unary.get(), binary.get()));
  EXPECT_TRUE(SameExpression(nullptr, nullptr));
  EXPECT_FALSE(SameExpression(unary.get(), nullptr));
}

TEST(ExpressionTree, DeepCopySharesNoNode) {
  TExpNode source = ParseText("SUBSTRING(a || 'x' FROM 2 FOR b + 1) = 'q' AND c IN (1, 2)", 7);
  TExpNode copy = CopyExpressionTree(source.get());
  EXPECT_TRUE(SameExpression(source.get(), copy.get()));
  std::vector<const TExpToken*> a, b;
  CollectNodes(source.get(), a);
  CollectNodes(copy.get(), b);
  ASSERT_EQ(a.size(), b.size());
  // Compares addresses, not content: a pointer found in both lists would be a shared node.
  for (const TExpToken* node : b) EXPECT_EQ(std::find(a.begin(), a.end(), node), a.end());
  EXPECT_EQ(copy->Left->Parent, copy.get());
  // The copy goes first, so that printing the source afterwards shows it did not depend on the
  // copy's nodes.
  FreeExpressionTree(copy);
  EXPECT_EQ(PrintExpression(source.get()), "(AND (= (SUBSTRING (|| a 'x') 2 (+ b 1)) 'q') (IN c 1 2))");
}

TEST(ExpressionTree, WritesAndReadsTheArgumentForm) {
  TExpNode five = ParseText("5");
  std::vector<uint8_t> buffer;
  // Five bytes more than kRecordFixedSize (106); the contents of variable length come on top of
  // the fixed part.
  EXPECT_EQ(WriteExpressionTree(five.get(), buffer), 111);
  ASSERT_EQ(buffer.size(), 111u);
  TReadTree back = ReadExpressionTree(buffer.data(), buffer.size());
  EXPECT_EQ(back.End, 111);
  EXPECT_TRUE(SameNode(*five, *back.Tree));
  EXPECT_EQ(back.Tree->Text, "5");

  TExpNode tree = ParseText("NOT (a = 'x' OR b BETWEEN 1 AND 2.5) AND COALESCE(c, d, #0) > -e", 7);
  int32_t size = WriteExpressionTree(tree.get(), buffer);
  EXPECT_EQ(static_cast<size_t>(size), buffer.size());
  // Writing also stores offsets in the nodes: the left operand's record starts where the root's
  // ends.
  EXPECT_EQ(tree->LeftOffset, RecordSize(*tree));
  back = ReadExpressionTree(buffer.data(), buffer.size());
  EXPECT_EQ(back.End, size);
  EXPECT_TRUE(SameExpression(tree.get(), back.Tree.get()));
  EXPECT_EQ(PrintExpression(back.Tree.get()), PrintExpression(tree.get()));
  // The buffer still holds the previous tree here, so this shows that writing no tree also empties
  // it.
  EXPECT_EQ(WriteExpressionTree(nullptr, buffer), 0);
  EXPECT_TRUE(buffer.empty());
}

TEST(ExpressionTree, RejectsMalformedBuffers) {
  TExpNode tree = ParseText("a IN (1, 2, 3) AND UPPER(b) = 'x'", 7);
  std::vector<uint8_t> good;
  WriteExpressionTree(tree.get(), good);
  auto rejected = [](std::vector<uint8_t> bytes) {
    try {
      ReadExpressionTree(bytes.data(), bytes.size());
      return false;
    } catch (const EIsamEngineError& error) {
      EXPECT_EQ(error.ErrorCode, 10006);
      return true;
    }
  };
  // Starts at 1 because an empty buffer is what writing no tree produces.
  for (size_t cut = 1; cut < good.size(); cut += 7) EXPECT_TRUE(rejected({good.begin(), good.begin() + cut})) << cut;
  std::vector<uint8_t> longText = good;
  // Positive as a signed 32-bit number, but adding 16 or more overflows, so a bounds check that
  // sums position and length first could wrap.
  platform::PutU32(longText.data(), 0x7FFFFFF0u);  // the root's Text length
  EXPECT_TRUE(rejected(longText));
  // The root's argument count (item 17) claims more arguments than fit.
  std::vector<uint8_t> manyArguments = good;
  // The count item starts 16 bytes before the end of the root's record: 4 bytes of length, then
  // the count itself at countItem + 4.
  size_t countItem = static_cast<size_t>(RecordSize(*tree)) - 16;
  platform::PutU32(manyArguments.data() + countItem + 4, 1000000);
  ASSERT_EQ(platform::GetU32(manyArguments.data() + countItem), 4u);
  EXPECT_TRUE(rejected(manyArguments));
  std::vector<uint8_t> kindWidth = good;
  // Text is the first item, a 4-byte length and its bytes, so the length of the next item stands
  // here.
  size_t kindItem = 4 + tree->Text.size();
  platform::PutU32(kindWidth.data() + kindItem, 2);
  EXPECT_TRUE(rejected(kindWidth));

  const uint32_t seed = 20261217;
  std::mt19937 random(seed);
  for (int i = 0; i < 2000; ++i) {
    std::vector<uint8_t> bytes = good;
    // A random byte may leave the buffer readable, so reading and raising the engine error both
    // pass; another exception or a crash does not.
    for (int flips = 0; flips < 3; ++flips) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
    try {
      ReadExpressionTree(bytes.data(), bytes.size());
    } catch (const EIsamEngineError&) {
    }
  }
  SUCCEED() << "seed " << seed;
}

TEST(ExpressionTree, LinkedFormMovesArgumentsIntoLinks) {
  TExpNode tree = ParseText("SUBSTRING(a FROM 2 FOR 3) IN (1, 2, 3) AND REPLACE('x' WITH 'y' IN b) = IF(c, 1, 2)", 7);
  ConvertToLinkedForm(tree.get());
  // The tested operand of IN moves to Left and the list hangs on Right, each element linking to
  // the next through its own Right: 1, 2, 3.
  const TExpToken* in = tree->Left.get();
  EXPECT_TRUE(in->Arguments.empty());
  EXPECT_EQ(in->Left->Code, kFnSubstring);
  EXPECT_EQ(in->Left->Left->ColumnName, "a");
  EXPECT_EQ(PrintExpression(in->Left->Right.get()), "2");
  EXPECT_EQ(PrintExpression(in->Left->Right->Right.get()), "3");
  EXPECT_EQ(PrintExpression(in->Right.get()), "1");
  EXPECT_EQ(PrintExpression(in->Right->Right->Right.get()), "3");
  // Link order differs from text order: the searched b becomes Left, then 'x' and 'y' follow along
  // Right.
  const TExpToken* replace = tree->Right->Left.get();
  EXPECT_EQ(replace->Left->ColumnName, "b");
  EXPECT_EQ(PrintExpression(replace->Right.get()), "'x'");
  EXPECT_EQ(PrintExpression(replace->Right->Right.get()), "'y'");
  const TExpToken* conditional = tree->Right->Right.get();
  EXPECT_EQ(PrintExpression(conditional->Third.get()), "2");

  std::vector<uint8_t> buffer;
  int32_t size = WriteLinkedExpressionTree(tree.get(), buffer);
  std::vector<const TExpToken*> nodes;
  CollectNodes(tree.get(), nodes);
  int32_t expected = 0;
  // Chained list elements are nodes too, so the total proves that each is written once.
  for (const TExpToken* node : nodes) expected += LinkedRecordSize(*node);
  EXPECT_EQ(size, expected);
  EXPECT_EQ(conditional->ThirdOffset != 0, true);
}

}  // namespace
}  // namespace storage
