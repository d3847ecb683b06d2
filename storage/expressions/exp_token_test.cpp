/*
 * These tests pin down how expression nodes are taken from a pool, cleared, copied, linked and
 * given back. Cases that need an exact count or a known spare node build their own TExpTokenStack,
 * while those going through NewExpressionNode share the process-wide pool, so one of them empties
 * it first and the threaded one checks an upper bound. Nodes held as TExpNode go back through the
 * pool's helpers; raw pointers from a local pool are returned to it or destroyed by hand.
 */
#include "storage/expressions/exp_token.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace storage {
namespace {

// A node without a buffer has capacity 0, so the loop never touches Value and the answer is true.
bool AllZero(const TExpToken& node) {
  for (uint32_t i = 0; i < node.ValueCapacity; ++i)
    if (node.Value[i] != 0) return false;
  return true;
}

// All 300 nodes are out before the first return, so they are 300 distinct nodes. The pool keeps
// 256 of them and has to destroy the other 44.
TEST(ExpTokenStack, KeepsAtMost256Nodes) {
  TExpTokenStack pool;
  std::vector<TExpToken*> taken;
  for (int i = 0; i < 300; ++i) taken.push_back(pool.TakeNode());
  for (TExpToken*& node : taken) {
    pool.ReturnNode(node);
    EXPECT_EQ(node, nullptr);
  }
  EXPECT_EQ(pool.HeldCount(), 256u);
  TExpToken* none = nullptr;
  pool.ReturnNode(none);
  EXPECT_EQ(pool.HeldCount(), 256u);
}

TEST(ExpTokenStack, ReusedNodeComesBackCleared) {
  TExpTokenStack pool;
  TExpToken* fresh = pool.TakeNode();
  EXPECT_EQ(fresh->ValueCapacity, 256u);
  EXPECT_TRUE(AllZero(*fresh));
  EXPECT_TRUE(fresh->Arguments.empty());

  // Index 700 lies beyond the default 256 bytes, so the buffer has to grow before the write. The
  // reused node must come back at 256 bytes, not 1024.
  fresh->SetValueCapacity(1024);
  fresh->Value[700] = 7;
  fresh->Value[0] = 1;
  fresh->Kind = kBinaryNode;
  fresh->EstimatedCount = 5;
  fresh->Text = "x";
  fresh->Source = static_cast<TDataCursor*>(nullptr);
  // ReturnNode nulls the pointer it is given, so the address is kept separately to prove that the
  // same node comes back.
  TExpToken* kept = fresh;
  pool.ReturnNode(fresh);
  TExpToken* again = pool.TakeNode();
  ASSERT_EQ(again, kept);
  EXPECT_EQ(again->ValueCapacity, 256u);
  EXPECT_TRUE(AllZero(*again));
  EXPECT_EQ(again->EstimatedCount, -1);
  EXPECT_EQ(again->EstimatedCost, -1);
  EXPECT_EQ(again->Kind, 0);
  EXPECT_TRUE(again->Text.empty());
  EXPECT_EQ(again->Left, nullptr);
  EXPECT_EQ(again->Parent, nullptr);
  // The node is out of the pool at this point, so the test frees it itself.
  again->DestroyNode();
}

// Capacity is rounded up to whole 256-byte blocks, so 300 bytes need two blocks, 512. A smaller
// size changes Size and leaves buffer and contents alone; size 0 drops the buffer.
TEST(ExpToken, ValueBufferGrowsInBlocksAndIsReleasedAtZero) {
  TExpNode node = NewExpressionNode();
  node->ResizeValue(300);
  EXPECT_EQ(node->Size, 300);
  EXPECT_EQ(node->ValueCapacity, 512u);
  node->Value[299] = 9;
  node->ResizeValue(10);  // never shrinks
  EXPECT_EQ(node->ValueCapacity, 512u);
  EXPECT_EQ(node->Value[299], 9);
  node->ResizeValue(10);
  EXPECT_EQ(node->Size, 10);
  node->ResizeValue(0);
  EXPECT_EQ(node->Size, 0);
  EXPECT_EQ(node->ValueCapacity, 0u);
  EXPECT_EQ(node->Value, nullptr);
  node->Clear();  // an absent buffer stays absent
  EXPECT_EQ(node->Value, nullptr);
  ReleaseExpressionNode(node);
  EXPECT_EQ(node, nullptr);
}

// Setting slot 3 of an empty list creates slots 0 to 2 as null. Reading past the end also gives
// null, which lets the binder probe optional arguments without checking the count.
TEST(ExpToken, ArgumentSlots) {
  TExpNode node = NewExpressionNode();
  TExpNode x = NewExpressionNode();
  TExpToken* raw = x.get();
  node->SetArgument(3, std::move(x));
  ASSERT_EQ(node->ArgumentCount(), 4u);
  EXPECT_EQ(node->ArgumentAt(0), nullptr);
  EXPECT_EQ(node->ArgumentAt(2), nullptr);
  EXPECT_EQ(node->ArgumentAt(3), raw);
  EXPECT_EQ(node->ArgumentAt(4), nullptr);
  FreeExpressionTree(node);
}

TEST(ExpToken, AssignCopiesAttributesAndLeavesLinksWithTheirOwner) {
  TExpNode source = NewExpressionNode();
  source->Kind = kBinaryNode;
  source->Code = kOpEqual;
  source->Text = "=";
  source->OptimizeData[1] = 4;
  source->SetValueCapacity(600);
  source->Value[550] = 0x55;
  source->Size = 2;
  // Offsets belong with the links rather than with the copied attributes, so the copy is expected
  // to show 0 here.
  source->LeftOffset = 77;
  source->Left = NewExpressionNode();
  source->Left->Text = "a";
  source->SetArgument(0, NewExpressionNode());

  TExpNode copy = NewExpressionNode();
  copy->AssignNode(*source);
  EXPECT_EQ(copy->Kind, kBinaryNode);
  EXPECT_EQ(copy->Text, "=");
  EXPECT_EQ(copy->OptimizeData[1], 4);
  EXPECT_EQ(copy->ValueCapacity, 768u);
  EXPECT_EQ(copy->Value[550], 0x55);  // the whole buffer, not Size bytes
  EXPECT_EQ(copy->LeftOffset, 0);
  EXPECT_EQ(copy->Left, nullptr);
  // Giving the copy back must leave the source's operands untouched, which would fail if both
  // nodes had ended up sharing them.
  ReleaseExpressionNode(copy);
  ASSERT_NE(source->Left, nullptr);
  EXPECT_EQ(source->Left->Text, "a");
  EXPECT_EQ(source->ArgumentCount(), 1u);

  TExpNode mover = NewExpressionNode();
  mover->AssignNode(*source);
  mover->MoveLinksFrom(*source);
  EXPECT_EQ(source->Left, nullptr);
  EXPECT_TRUE(source->Arguments.empty());
  EXPECT_EQ(mover->Left->Text, "a");
  FreeExpressionTree(mover);
  FreeExpressionTree(source);
}

// A release that recursed once per link would need 200000 nested calls here and could exhaust the
// stack, so freeing has to work iteratively along the chain.
TEST(ExpToken, LongChainsFreeWithoutDeepRecursion) {
  TExpNode root = NewExpressionNode();
  TExpToken* tail = root.get();
  for (int i = 0; i < 200000; ++i) {
    tail->Left = NewExpressionNode();
    tail = tail->Left.get();
  }
  FreeExpressionTree(root);
  EXPECT_EQ(root, nullptr);
}

TEST(ExpTokenStack, ManyThreadsTakeAndReturn) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 2000; ++i) {
        TExpNode a = NewExpressionNode();
        TExpNode b = NewExpressionNode();
        a->Left = std::move(b);
        a->Text = "t";
        FreeExpressionTree(a);
      }
    });
  for (std::thread& thread : threads) thread.join();
  // Other tests use the same pool, so the exact count is unknown; the capacity limit must hold
  // regardless.
  EXPECT_LE(ExpressionNodePool().HeldCount(), 256u);
}

TEST(ExpTokenStack, TakeNodeLikeEqualsTakeNodeThenAssign) {
  // Spare nodes of every buffer state against models of every buffer state:
  // the copy must end as Clear followed by AssignNode leaves it.
  const int64_t capacities[] = {0, 256, 600};
  for (int64_t spare : capacities) {
    for (int64_t model : capacities) {
      SCOPED_TRACE("spare " + std::to_string(spare) + ", model " + std::to_string(model));
      TExpToken parent;
      TExpToken source;
      source.SetValueCapacity(model);
      // Neighbouring bytes differ (1, 8, 15 and so on), so a copy that is shifted or cut short
      // shows up.
      for (uint32_t i = 0; i < source.ValueCapacity; ++i) source.Value[i] = static_cast<uint8_t>(i * 7 + 1);
      source.Kind = kColumnNode;
      source.Text = "a column name longer than the short-string buffer";
      source.FieldNumber = 3;
      source.Size = 41;
      source.EstimatedCount = 9;
      source.Parent = &parent;
      // A pool holding one used node with the spare buffer state.
      auto poolWithSpare = [&](TExpTokenStack& pool) {
        TExpToken* used = pool.TakeNode();
        if (spare == 0) used->SetValueCapacity(0);
        else used->SetValueCapacity(spare);
        // The 0xEE filler marks stale bytes. If the shortcut left part of the old buffer neither
        // overwritten nor zeroed, the comparison with the long way would find it.
        for (uint32_t i = 0; i < used->ValueCapacity; ++i) used->Value[i] = 0xEE;
        used->WritePosition = 5;
        used->ColumnName = "old";
        pool.ReturnNode(used);
      };
      TExpTokenStack longWay, shortWay;
      poolWithSpare(longWay);
      poolWithSpare(shortWay);
      TExpToken* expected = longWay.TakeNode();
      expected->AssignNode(source);
      TExpToken* copy = shortWay.TakeNodeLike(source);
      ASSERT_EQ(copy->ValueCapacity, expected->ValueCapacity);
      for (uint32_t i = 0; i < copy->ValueCapacity; ++i) ASSERT_EQ(copy->Value[i], expected->Value[i]) << i;
      EXPECT_EQ(copy->Text, source.Text);
      EXPECT_EQ(copy->Kind, kColumnNode);
      EXPECT_EQ(copy->FieldNumber, 3);
      EXPECT_EQ(copy->Size, 41);
      EXPECT_EQ(copy->EstimatedCount, 9);
      EXPECT_EQ(copy->Parent, &parent);
      // These two were set on the spare node and not on the source, so they show that old
      // attributes are cleared as well.
      EXPECT_TRUE(copy->ColumnName.empty());
      EXPECT_EQ(copy->WritePosition, 0);
      expected->DestroyNode();
      copy->DestroyNode();
    }
  }
}

TEST(ExpToken, FreeingASingleNodeAndATreeFillsThePool) {
  TExpTokenStack& pool = ExpressionNodePool();
  // Earlier tests may have left spares behind, and the counts below need an empty pool.
  pool.FreeAll();
  TExpNode single = NewExpressionNode();
  FreeExpressionTree(single);
  EXPECT_EQ(single, nullptr);
  EXPECT_EQ(pool.HeldCount(), 1u);
  // This takes the single spare back out, leaving 0 held, and the next two nodes are new. Freeing
  // the three gives 3, with the empty argument slot 0 skipped.
  TExpNode tree = NewExpressionNode();
  tree->Left = NewExpressionNode();
  tree->SetArgument(1, NewExpressionNode());
  FreeExpressionTree(tree);
  EXPECT_EQ(pool.HeldCount(), 3u);
}

}  // namespace
}  // namespace storage
