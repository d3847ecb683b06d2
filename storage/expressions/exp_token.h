// One node of an expression tree, the code tables every expression routine
// shares, and the process-wide pool the nodes come from and go back to.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace storage {

class TExpToken;
class TDataQuery;
class TSourceTable;
class TDataCursor;

// Node kinds.
inline constexpr uint8_t kUnaryNode = 1;
inline constexpr uint8_t kBinaryNode = 2;
inline constexpr uint8_t kPartialNode = 3;
inline constexpr uint8_t kColumnNode = 4;
inline constexpr uint8_t kConstantNode = 5;
inline constexpr uint8_t kSubSelectNode = 6;
inline constexpr uint8_t kFunctionNode = 10;
inline constexpr uint8_t kPredicateNode = 12;

// Operator codes of unary, binary and partial-match nodes.
inline constexpr uint8_t kOpIsNull = 1;
inline constexpr uint8_t kOpIsNotNull = 2;
inline constexpr uint8_t kOpEqual = 3;
inline constexpr uint8_t kOpNotEqual = 4;
inline constexpr uint8_t kOpGreater = 5;
inline constexpr uint8_t kOpLess = 6;
inline constexpr uint8_t kOpGreaterEqual = 7;
inline constexpr uint8_t kOpLessEqual = 8;
inline constexpr uint8_t kOpNot = 9;
inline constexpr uint8_t kOpAnd = 10;
inline constexpr uint8_t kOpOr = 11;
inline constexpr uint8_t kOpNegate = 15;
inline constexpr uint8_t kOpPlusSign = 16;
inline constexpr uint8_t kOpAdd = 17;  // also the concatenation
inline constexpr uint8_t kOpSubtract = 18;
inline constexpr uint8_t kOpMultiply = 19;
inline constexpr uint8_t kOpDivide = 20;

// Function codes.
inline constexpr uint8_t kFnSum = 23;
inline constexpr uint8_t kFnRunSum = 24;
inline constexpr uint8_t kFnCount = 25;
inline constexpr uint8_t kFnMin = 26;
inline constexpr uint8_t kFnMax = 27;
inline constexpr uint8_t kFnAvg = 28;
inline constexpr uint8_t kFnUpper = 36;
inline constexpr uint8_t kFnLower = 37;
inline constexpr uint8_t kFnSubstring = 46;
inline constexpr uint8_t kFnReplace = 47;
inline constexpr uint8_t kFnPos = 48;
inline constexpr uint8_t kFnOccurs = 49;
inline constexpr uint8_t kFnTrimLeading = 50;
inline constexpr uint8_t kFnTrimTrailing = 51;
inline constexpr uint8_t kFnTrimBoth = 52;
inline constexpr uint8_t kFnLength = 53;
inline constexpr uint8_t kFnCast = 54;
inline constexpr uint8_t kFnExtractYear = 55;
inline constexpr uint8_t kFnExtractMonth = 56;
inline constexpr uint8_t kFnExtractWeek = 57;
inline constexpr uint8_t kFnExtractDay = 58;
inline constexpr uint8_t kFnExtractDayOfWeek = 59;
inline constexpr uint8_t kFnExtractDayOfYear = 60;
inline constexpr uint8_t kFnExtractHour = 61;
inline constexpr uint8_t kFnExtractMinute = 62;
inline constexpr uint8_t kFnExtractSecond = 63;
inline constexpr uint8_t kFnIf = 64;
inline constexpr uint8_t kFnCoalesce = 65;
inline constexpr uint8_t kFnIfNull = 66;
inline constexpr uint8_t kFnAbs = 67;
inline constexpr uint8_t kFnRound = 68;
inline constexpr uint8_t kFnTextSearch = 69;
inline constexpr uint8_t kFnTextOccurs = 70;
inline constexpr uint8_t kFnLastAutoInc = 71;
inline constexpr uint8_t kFnIdentCurrent = 72;

// Predicate codes.
inline constexpr uint8_t kPredLike = 32;
inline constexpr uint8_t kPredInList = 33;
inline constexpr uint8_t kPredInSelect = 34;
inline constexpr uint8_t kPredBetween = 41;
inline constexpr uint8_t kPredNotBetween = 42;
inline constexpr uint8_t kPredNotLike = 43;
inline constexpr uint8_t kPredNotInList = 44;
inline constexpr uint8_t kPredNotInSelect = 45;

// Value buffers hold at least one field value of 251 bytes and grow in
// steps of 256.
inline constexpr uint32_t kNodeValueSize = 251;
inline constexpr uint32_t kNodeValueBlock = 256;

// Returns a whole tree to the pool when its owner lets go of it.
struct TExpTokenRelease {
  void operator()(TExpToken* node) const;
};

// An owning link to a subtree. Left, Right, Third and the argument slots
// own their subtrees; Parent, Source and SubQuery are references only.
using TExpNode = std::unique_ptr<TExpToken, TExpTokenRelease>;

// What a column was bound to: the SQL engine's source table, a cursor (the
// cursor's own filters and calculated fields), or nothing.
using TNodeSource = std::variant<std::monostate, TSourceTable*, TDataCursor*>;

class TExpToken {
 public:
  uint32_t ValueCapacity = 0;
  std::string Text;
  uint8_t Kind = 0;
  uint8_t Code = 0;
  uint8_t OptimizeLevel = 0;
  uint8_t OptimizeData[2] = {0, 0};
  int32_t EstimatedCount = -1;
  int32_t EstimatedCost = -1;
  uint8_t JoinKind = 0;
  bool JoinChecked = false;
  std::string ColumnName;  // at most 255 characters
  uint16_t FieldNumber = 0;
  std::string TableName;  // at most 255 characters
  TNodeSource Source;
  TDataQuery* SubQuery = nullptr;
  std::unique_ptr<uint8_t[]> Value;  // ValueCapacity bytes
  bool IsNull = false;
  bool IsParameter = false;
  int32_t PartialLength = 0;
  bool PartialOption = false;
  uint8_t DataType = 0;
  uint8_t SubType = 0;
  int32_t Size = 0;
  uint8_t Scale = 0;
  bool FromString = false;
  uint8_t SavedDataType = 0;
  uint8_t SavedSubType = 0;
  int32_t SavedSize = 0;
  uint8_t SavedScale = 0;
  TExpToken* Parent = nullptr;
  TExpNode Left;
  TExpNode Right;
  TExpNode Third;
  std::vector<TExpNode> Arguments;
  int32_t LeftOffset = 0;
  int32_t RightOffset = 0;
  int32_t ThirdOffset = 0;
  int32_t ArgumentsOffset = 0;
  int32_t WritePosition = 0;
  int32_t ReadPosition = 0;

  // A fresh node with a zeroed 256-byte value buffer. Used by the pool.
  static TExpToken* CreateNode();
  // Frees the node with whatever it still owns. Used by the pool.
  void DestroyNode();

  void SetValueCapacity(int64_t n);
  void ResizeValue(int32_t n);
  void Clear();
  // Copies every attribute of other, its whole value buffer and its Parent
  // reference. Links are owned, so they stay with other: a caller that
  // wants them moves them with MoveLinksFrom, or copies them deeply.
  void AssignNode(const TExpToken& other);
  // Clear followed by AssignNode(other), without first zeroing the value
  // bytes the copy overwrites.
  void ResetTo(const TExpToken& other);
  // Takes over other's Left, Right, Third and argument slots.
  void MoveLinksFrom(TExpToken& other);

  TExpToken* ArgumentAt(size_t i) const;
  void SetArgument(size_t i, TExpNode node);
  size_t ArgumentCount() const { return Arguments.size(); }

  // The zero-terminated text of a string value.
  const char* ValueText() const { return reinterpret_cast<const char*>(Value.get()); }
};

// The process-wide pool of spare nodes.
class TExpTokenStack {
 public:
  static constexpr size_t kCapacity = 256;

  TExpTokenStack();
  ~TExpTokenStack();
  TExpTokenStack(const TExpTokenStack&) = delete;
  TExpTokenStack& operator=(const TExpTokenStack&) = delete;

  TExpToken* TakeNode();
  // A node as TakeNode gives it with other's attributes assigned.
  TExpToken* TakeNodeLike(const TExpToken& other);
  // Keeps the node for reuse, or destroys it when the pool is full. The node
  // must own no links any more.
  void ReturnNode(TExpToken*& node);
  void FreeAll();
  size_t HeldCount();

 private:
  std::mutex Lock;
  std::vector<TExpToken*> FreeNodes;
};

// Engine start-up and shutdown make and free the pool; until then the first
// use makes it.
void CreateExpressionNodePool();
void DestroyExpressionNodePool();
TExpTokenStack& ExpressionNodePool();

TExpNode NewExpressionNode();
// A pooled node holding a copy of other's attributes and value, as
// NewExpressionNode followed by AssignNode gives it.
TExpNode NewExpressionNodeLike(const TExpToken& other);
// Gives a node back to the pool. Since a node owns its links, a node that
// still holds operands gives them back too rather than leaking them.
void ReleaseExpressionNode(TExpNode& node);
// Gives a whole tree back, children first.
void FreeExpressionTree(TExpNode& node);

}  // namespace storage
