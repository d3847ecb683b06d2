/*
 * Manages the nodes of expression trees and recycles them through one shared pool. A node is taken
 * cleared or as a copy of another, and owns its children through TExpNode links. Freeing a tree
 * takes it apart and hands each node to the pool, which keeps up to kCapacity of them and destroys
 * the rest. The free list is guarded by its own lock, and a second lock guards creating and
 * destroying the pool. Nodes are cleared when taken, not when returned, so a waiting node still
 * holds old values.
 */
#include "storage/expressions/exp_token.h"

#include <atomic>
#include <cstring>

#include "storage/runtime/engine.h"

namespace storage {

// FreeExpressionTree empties the wrapper, so its destructor finds nothing left and does not call
// this again.
void TExpTokenRelease::operator()(TExpToken* node) const {
  TExpNode owned(node);
  FreeExpressionTree(owned);
}

TExpToken* TExpToken::CreateNode() {
  auto* node = new TExpToken;
  node->SetValueCapacity(kNodeValueSize);
  return node;
}

void TExpToken::DestroyNode() { delete this; }

// Rounds up to whole blocks of 256 bytes, so 300 becomes 512. A smaller request keeps the present
// buffer, while one below 1 drops it.
void TExpToken::SetValueCapacity(int64_t n) {
  if (n < 1) {
    Value.reset();
    ValueCapacity = 0;
    return;
  }
  uint64_t rounded = (static_cast<uint64_t>(n) + kNodeValueBlock - 1) / kNodeValueBlock * kNodeValueBlock;
  if (rounded <= ValueCapacity) return;
  auto grown = std::make_unique<uint8_t[]>(rounded);  // zero-filled
  // The old contents move along, and the added bytes stay zero.
  if (Value) std::memcpy(grown.get(), Value.get(), ValueCapacity);
  Value = std::move(grown);
  ValueCapacity = static_cast<uint32_t>(rounded);
}

// Keeps the bytes already there when growing. A size of 0 or less gives up the buffer, unless it
// equals the present size.
void TExpToken::ResizeValue(int32_t n) {
  if (n == Size) return;
  SetValueCapacity(n);
  Size = n;
}

// Puts the fields back to their starting values and frees the children. A node without a value
// buffer stays without one.
void TExpToken::Clear() {
  Text.clear();
  Kind = Code = OptimizeLevel = 0;
  OptimizeData[0] = OptimizeData[1] = 0;
  EstimatedCount = EstimatedCost = -1;
  JoinKind = 0;
  JoinChecked = false;
  ColumnName.clear();
  TableName.clear();
  FieldNumber = 0;
  Source = std::monostate{};
  SubQuery = nullptr;
  if (Value) {
    // A grown buffer is given back; the usual 256 bytes are kept.
    if (ValueCapacity != kNodeValueBlock) {
      // Dropped first, because SetValueCapacity does not shrink a buffer.
      Value.reset();
      ValueCapacity = 0;
      SetValueCapacity(kNodeValueSize);
    } else {
      std::memset(Value.get(), 0, ValueCapacity);
    }
  }
  IsNull = IsParameter = false;
  PartialLength = 0;
  PartialOption = false;
  DataType = SubType = 0;
  Size = 0;
  Scale = 0;
  FromString = false;
  SavedDataType = SavedSubType = SavedScale = 0;
  SavedSize = 0;
  Parent = nullptr;
  // Resetting a link can return nodes to the pool, which takes the pool's lock. Clear must
  // therefore not run while that lock is held.
  Left.reset();
  Right.reset();
  Third.reset();
  Arguments.clear();
  LeftOffset = RightOffset = ThirdOffset = ArgumentsOffset = 0;
  WritePosition = ReadPosition = 0;
}

// Copies the node's own data but neither its children nor the offsets and read and write
// positions. A field added to the node needs a line here, in Clear and in ResetTo.
void TExpToken::AssignNode(const TExpToken& other) {
  if (&other == this) return;
  Text = other.Text;
  Kind = other.Kind;
  Code = other.Code;
  OptimizeLevel = other.OptimizeLevel;
  OptimizeData[0] = other.OptimizeData[0];
  OptimizeData[1] = other.OptimizeData[1];
  EstimatedCount = other.EstimatedCount;
  EstimatedCost = other.EstimatedCost;
  JoinKind = other.JoinKind;
  JoinChecked = other.JoinChecked;
  ColumnName = other.ColumnName;
  FieldNumber = other.FieldNumber;
  TableName = other.TableName;
  Source = other.Source;
  SubQuery = other.SubQuery;
  // A larger buffer of this node stays, and its bytes past the other's capacity keep their old
  // contents. With capacity 0 in the other node, the buffer is dropped.
  SetValueCapacity(other.ValueCapacity);
  if (other.ValueCapacity > 0) std::memcpy(Value.get(), other.Value.get(), other.ValueCapacity);
  IsNull = other.IsNull;
  IsParameter = other.IsParameter;
  PartialLength = other.PartialLength;
  PartialOption = other.PartialOption;
  DataType = other.DataType;
  SubType = other.SubType;
  Size = other.Size;
  Scale = other.Scale;
  FromString = other.FromString;
  SavedDataType = other.SavedDataType;
  SavedSubType = other.SavedSubType;
  SavedSize = other.SavedSize;
  SavedScale = other.SavedScale;
  // The pointer is copied as it is, although that parent holds no link to the copy.
  Parent = other.Parent;
}

void TExpToken::ResetTo(const TExpToken& other) {
  // Only the common case of equal 256-byte buffers skips the zeroing; any
  // other pair goes the long way so the capacity ends as it would there.
  if (&other == this || !Value || ValueCapacity != kNodeValueBlock || other.ValueCapacity != kNodeValueBlock) {
    Clear();
    AssignNode(other);
    return;
  }
  // These fields are not set by the copying below, so they are cleared here as Clear would do it.
  Left.reset();
  Right.reset();
  Third.reset();
  Arguments.clear();
  LeftOffset = RightOffset = ThirdOffset = ArgumentsOffset = 0;
  WritePosition = ReadPosition = 0;
  Text = other.Text;
  Kind = other.Kind;
  Code = other.Code;
  OptimizeLevel = other.OptimizeLevel;
  OptimizeData[0] = other.OptimizeData[0];
  OptimizeData[1] = other.OptimizeData[1];
  EstimatedCount = other.EstimatedCount;
  EstimatedCost = other.EstimatedCost;
  JoinKind = other.JoinKind;
  JoinChecked = other.JoinChecked;
  ColumnName = other.ColumnName;
  FieldNumber = other.FieldNumber;
  TableName = other.TableName;
  Source = other.Source;
  SubQuery = other.SubQuery;
  // Overwrites the whole block, which is why no zeroing is needed first.
  std::memcpy(Value.get(), other.Value.get(), kNodeValueBlock);
  IsNull = other.IsNull;
  IsParameter = other.IsParameter;
  PartialLength = other.PartialLength;
  PartialOption = other.PartialOption;
  DataType = other.DataType;
  SubType = other.SubType;
  Size = other.Size;
  Scale = other.Scale;
  FromString = other.FromString;
  SavedDataType = other.SavedDataType;
  SavedSubType = other.SavedSubType;
  SavedSize = other.SavedSize;
  SavedScale = other.SavedScale;
  Parent = other.Parent;
}

// Children this node held before are freed by the assignments. The moved children's Parent
// pointers and both nodes' offsets stay as they were.
void TExpToken::MoveLinksFrom(TExpToken& other) {
  Left = std::move(other.Left);
  Right = std::move(other.Right);
  Third = std::move(other.Third);
  Arguments = std::move(other.Arguments);
  // A moved-from vector has no guaranteed contents, so it is emptied explicitly.
  other.Arguments.clear();
}

TExpToken* TExpToken::ArgumentAt(size_t i) const { return i < Arguments.size() ? Arguments[i].get() : nullptr; }

void TExpToken::SetArgument(size_t i, TExpNode node) {
  // Skipped positions become empty links, which ArgumentAt returns as null. A node already at this
  // position is freed by the assignment.
  if (i >= Arguments.size()) Arguments.resize(i + 1);
  Arguments[i] = std::move(node);
}

// With the full capacity reserved, a push under the lock does not have to allocate.
TExpTokenStack::TExpTokenStack() { FreeNodes.reserve(kCapacity); }

TExpTokenStack::~TExpTokenStack() { FreeAll(); }

TExpToken* TExpTokenStack::TakeNode() {
  TExpToken* node = nullptr;
  {
    std::lock_guard<std::mutex> guard(Lock);
    if (!FreeNodes.empty()) {
      node = FreeNodes.back();
      FreeNodes.pop_back();
    }
  }
  // The node left the list under the lock, so no other taker can hold it.
  if (node == nullptr) return TExpToken::CreateNode();
  node->Clear();
  return node;
}

// Works like TakeNode followed by AssignNode, but ResetTo spares a reused node the zeroing of its
// buffer. A new node has nothing to clear.
TExpToken* TExpTokenStack::TakeNodeLike(const TExpToken& other) {
  TExpToken* node = nullptr;
  {
    std::lock_guard<std::mutex> guard(Lock);
    if (!FreeNodes.empty()) {
      node = FreeNodes.back();
      FreeNodes.pop_back();
    }
  }
  if (node == nullptr) {
    node = TExpToken::CreateNode();
    node->AssignNode(other);
  } else {
    node->ResetTo(other);
  }
  return node;
}

// Takes over the node and sets the caller's pointer to null. The node must come without children,
// as FreeExpressionTree delivers it: destroying one that still has links would send those children
// to the pool again.
void TExpTokenStack::ReturnNode(TExpToken*& node) {
  if (node == nullptr) return;
  TExpToken* surplus = nullptr;
  {
    std::lock_guard<std::mutex> guard(Lock);
    if (FreeNodes.size() >= kCapacity)
      surplus = node;
    else
      FreeNodes.push_back(node);
  }
  // Destroyed after the lock is released, which keeps the locked part short.
  if (surplus) surplus->DestroyNode();
  node = nullptr;
}

void TExpTokenStack::FreeAll() {
  std::vector<TExpToken*> nodes;
  {
    std::lock_guard<std::mutex> guard(Lock);
    // The list is swapped out so that the nodes are destroyed without the lock. The swap also
    // takes the reserved space away, hence the new reserve.
    nodes.swap(FreeNodes);
    FreeNodes.reserve(kCapacity);
  }
  while (!nodes.empty()) {
    nodes.back()->DestroyNode();
    nodes.pop_back();
  }
}

size_t TExpTokenStack::HeldCount() {
  std::lock_guard<std::mutex> guard(Lock);
  // Only a snapshot: other threads may take or return nodes right after.
  return FreeNodes.size();
}

namespace {

std::atomic<TExpTokenStack*> gPool{nullptr};
std::mutex gPoolCreation;

// The variable exists for its initializer, which registers the two functions with the engine
// during static initialization.
const bool kPoolHooksRegistered = RegisterEngineLibraryHook(TEngineLibraryStage::kExpressionNodePool,
                                                            CreateExpressionNodePool, DestroyExpressionNodePool);

}  // namespace

void CreateExpressionNodePool() {
  std::lock_guard<std::mutex> guard(gPoolCreation);
  // Checked under the lock, so callers that arrive together create a single pool.
  if (gPool.load() == nullptr) gPool.store(new TExpTokenStack);
}

void DestroyExpressionNodePool() {
  std::lock_guard<std::mutex> guard(gPoolCreation);
  // A reference obtained from ExpressionNodePool must not be used after this. Nodes still in use
  // live on, and freeing one later creates a new pool.
  delete gPool.exchange(nullptr);
}

TExpTokenStack& ExpressionNodePool() {
  // The usual path needs no lock. Acquire makes the finished constructor visible to a thread that
  // sees the pointer.
  TExpTokenStack* pool = gPool.load(std::memory_order_acquire);
  if (pool == nullptr) {
    CreateExpressionNodePool();
    pool = gPool.load();
  }
  return *pool;
}

TExpNode NewExpressionNode() { return TExpNode(ExpressionNodePool().TakeNode()); }

TExpNode NewExpressionNodeLike(const TExpToken& other) { return TExpNode(ExpressionNodePool().TakeNodeLike(other)); }

// Frees the children too. To keep them, move them out with MoveLinksFrom first.
void ReleaseExpressionNode(TExpNode& node) { FreeExpressionTree(node); }

void FreeExpressionTree(TExpNode& node) {
  if (!node) return;
  TExpTokenStack& pool = ExpressionNodePool();
  TExpToken* root = node.release();
  // Most nodes freed while evaluating are single values: no walk needed.
  if (!root->Left && !root->Right && !root->Third && root->Arguments.empty()) {
    pool.ReturnNode(root);
    return;
  }
  // Iterative, so a long chain of operators cannot exhaust the stack.
  std::vector<TExpToken*> pending;
  pending.push_back(root);
  while (!pending.empty()) {
    TExpToken* current = pending.back();
    pending.pop_back();
    // Children are released from their links before the node goes back, so no link's own deleter
    // starts a nested walk.
    if (current->Left) pending.push_back(current->Left.release());
    if (current->Right) pending.push_back(current->Right.release());
    if (current->Third) pending.push_back(current->Third.release());
    for (TExpNode& argument : current->Arguments)
      if (argument) pending.push_back(argument.release());
    // Removes the emptied slots, so that the node enters the pool without arguments.
    current->Arguments.clear();
    pool.ReturnNode(current);
  }
}

}  // namespace storage
