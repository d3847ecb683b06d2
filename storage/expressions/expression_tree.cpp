/*
 * Prepares, copies, compares, converts and serialises expression trees. Filter preparation builds
 * a new tree in which operands without column references are folded to constants and suitable
 * string compares become partial compares. Serialisation lays a parent's record before its
 * children, and the reader consumes the records in that same order. Trees can also be recast from
 * an argument list into a form linked through Left, Right and Third, which has its own writer and
 * record size. The size functions, the writer and the reader describe one layout and must change
 * together.
 */
#include "storage/expressions/expression_tree.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/bytes.h"
#include "storage/expressions/expression_binder.h"
#include "storage/expressions/expression_evaluator.h"
#include "storage/expressions/expression_operators.h"
#include "storage/expressions/field_types.h"
#include "storage/expressions/value_conversion.h"
#include "storage/runtime/engine_error.h"
#include "storage/runtime/locale_collation.h"

namespace storage {
namespace {

bool SameName(const std::string& a, const std::string& b) {
  return CompareLocaleText(0, 0, a.c_str(), b.c_str(), 0, true) == 0;
}

// Appends items at WritePosition of a growing buffer.
class TRecordWriter {
 public:
  TRecordWriter(std::vector<uint8_t>& buffer, size_t position) : Buffer(buffer), Position(position) {}

  // An item is a four-byte length followed by its bytes, so a U16 takes 6 bytes and an empty text
  // takes 4. Growing comes first because a resize can move the storage that Buffer.data() points
  // to.
  void Item(const void* bytes, size_t n) {
    Grow(Position + 4 + n);
    platform::PutU32(Buffer.data() + Position, static_cast<uint32_t>(n));
    if (n > 0) std::memcpy(Buffer.data() + Position + 4, bytes, n);
    Position += 4 + n;
  }
  void U8(uint8_t v) { Item(&v, 1); }
  void U16(uint16_t v) {
    uint8_t b[2];
    platform::PutU16(b, v);
    Item(b, 2);
  }
  void I32(int32_t v) {
    uint8_t b[4];
    platform::PutI32(b, v);
    Item(b, 4);
  }
  void Text(const std::string& text) { Item(text.data(), text.size()); }
  // Writes exactly Size bytes, padding with zeros what the node does not hold: Size 8 with a
  // capacity of 4 gives four value bytes and four zeros. The record would otherwise be shorter
  // than RecordSize promised and leave a gap before the first child.
  void Value(const TExpToken& node) {
    size_t n = static_cast<size_t>(std::max(node.Size, 0));
    std::vector<uint8_t> bytes(n, 0);
    size_t available = std::min<size_t>(n, node.ValueCapacity);
    if (node.Value && available > 0) std::memcpy(bytes.data(), node.Value.get(), available);
    Item(bytes.data(), n);
  }

 private:
  void Grow(size_t size) {
    if (Buffer.size() < size) Buffer.resize(size);
  }
  std::vector<uint8_t>& Buffer;
  size_t Position;
};

// The cut to 255 matches the limit the reader enforces. The size functions use it too, so a long
// name counts for the same length that is written.
std::string ColumnNameOf(const TExpToken& node) { return node.ColumnName.substr(0, 255); }

// ReadTree takes these items in exactly this order and checks the fixed lengths, so an item added
// or moved here needs the same change there and in the fixed record sizes.
void WriteCommonItems(TRecordWriter& writer, const TExpToken& node) {
  writer.Text(node.Text);
  writer.U8(node.Kind);
  writer.U8(node.Code);
  writer.U8(node.OptimizeLevel);
  writer.Text(ColumnNameOf(node));
  writer.U16(node.FieldNumber);
  writer.I32(std::max(node.Size, 0));
  writer.Value(node);
  writer.U8(node.IsNull ? 1 : 0);
  writer.I32(node.PartialLength);
  writer.U8(node.PartialOption ? 1 : 0);
  writer.U8(node.DataType);
  writer.U8(node.SubType);
  writer.U8(node.Scale);
}

// Reserves the node's record at p, writes the children behind it and only then fills the record,
// since the offsets are known by that time. Returns the first free position. For example, a
// 100-byte root at 0 puts Left at 100; if that subtree takes 80 bytes, Right starts at 180.
int32_t WriteTree(TExpToken& node, std::vector<uint8_t>& buffer, int32_t p, bool linked) {
  int32_t q = p + (linked ? LinkedRecordSize(node) : RecordSize(node));
  if (buffer.size() < static_cast<size_t>(q)) buffer.resize(static_cast<size_t>(q));
  // Zero can mean "no child" because position 0 is taken by the root. Clearing also removes
  // offsets left by an earlier write.
  node.LeftOffset = node.RightOffset = node.ThirdOffset = node.ArgumentsOffset = 0;
  if (node.Left) {
    node.LeftOffset = q;
    q = WriteTree(*node.Left, buffer, q, linked);
  }
  if (node.Right) {
    node.RightOffset = q;
    q = WriteTree(*node.Right, buffer, q, linked);
  }
  // The two forms differ in their tail: a linked record ends with one offset for Third, the other
  // with an argument count and an offset.
  if (linked) {
    if (node.Third) {
      node.ThirdOffset = q;
      q = WriteTree(*node.Third, buffer, q, linked);
    }
  } else if (std::any_of(node.Arguments.begin(), node.Arguments.end(), [](const TExpNode& a) { return a != nullptr; })) {
    // Slots that are all empty travel as a count alone.
    node.ArgumentsOffset = q;
    for (TExpNode& argument : node.Arguments) {
      // An empty slot is written as nothing; the reader gets it back as a
      // NULL constant rather than losing the slot's place.
      if (argument)
        q = WriteTree(*argument, buffer, q, linked);
      else {
        TExpNode empty = NewExpressionNode();
        empty->Kind = kConstantNode;
        empty->IsNull = true;
        q = WriteTree(*empty, buffer, q, linked);
      }
    }
  }
  TRecordWriter writer(buffer, static_cast<size_t>(p));
  node.WritePosition = p;
  WriteCommonItems(writer, node);
  writer.I32(node.LeftOffset);
  writer.I32(node.RightOffset);
  if (linked) {
    writer.I32(node.ThirdOffset);
  } else {
    writer.I32(static_cast<int32_t>(node.Arguments.size()));
    writer.I32(node.ArgumentsOffset);
  }
  return q;
}

constexpr uint16_t kMalformedTree = 10006;
// Bounds the recursion, so a deeply nested buffer raises an error instead of exhausting the stack.
// The root counts as depth 0, so depth 1000 is still accepted.
constexpr int kMaxReadDepth = 1000;

class TRecordReader {
 public:
  TRecordReader(const uint8_t* buffer, size_t size) : Buffer(buffer), Size(size) {}

  [[noreturn]] void Malformed() const {
    TErrorContext context;
    context.extra = "Malformed expression tree";
    RaiseEngineError(kMalformedTree, context);
  }
  // Position never passes Size, so the subtractions cannot wrap. The length is compared with what
  // remains rather than added to Position, where a huge value might wrap. With 10 bytes left, a
  // length of 6 fits behind the prefix and 7 is malformed.
  size_t Item(size_t expected, const uint8_t*& bytes) {
    if (Size - Position < 4) Malformed();
    size_t n = platform::GetU32(Buffer + Position);
    if (n > Size - Position - 4) Malformed();
    if (expected != kAnyLength && n != expected) Malformed();
    bytes = Buffer + Position + 4;
    Position += 4 + n;
    return n;
  }
  uint8_t U8() {
    const uint8_t* b;
    Item(1, b);
    return b[0];
  }
  uint16_t U16() {
    const uint8_t* b;
    Item(2, b);
    return platform::GetU16(b);
  }
  int32_t I32() {
    const uint8_t* b;
    Item(4, b);
    return platform::GetI32(b);
  }
  std::string Text(size_t limit) {
    const uint8_t* b;
    size_t n = Item(kAnyLength, b);
    if (n > limit) Malformed();
    return std::string(reinterpret_cast<const char*>(b), n);
  }

  // Rebuilds a tree depth first from records in the argument form. Stored offsets serve only as
  // flags for whether a child follows; the reader does not jump to them, so the records must lie
  // directly behind each other in the order WriteTree lays them.
  TExpNode ReadTree(int depth) {
    if (depth > kMaxReadDepth) Malformed();
    TExpNode node = NewExpressionNode();
    node->ReadPosition = static_cast<int32_t>(Position);
    node->Text = Text(kAnyLength);
    node->Kind = U8();
    node->Code = U8();
    node->OptimizeLevel = U8();
    node->ColumnName = Text(255);
    node->FieldNumber = U16();
    int32_t size = I32();
    if (size < 0) Malformed();
    const uint8_t* value;
    Item(static_cast<size_t>(size), value);  // checked against the buffer before allocating
    node->Size = size;
    // At least one byte is asked for, so a node with an empty value has a buffer as well.
    node->SetValueCapacity(std::max<int32_t>(size, 1));
    if (size > 0) std::memcpy(node->Value.get(), value, static_cast<size_t>(size));
    node->IsNull = U8() != 0;
    node->PartialLength = I32();
    node->PartialOption = U8() != 0;
    node->DataType = U8();
    node->SubType = U8();
    node->Scale = U8();
    node->LeftOffset = I32();
    node->RightOffset = I32();
    int32_t count = I32();
    node->ArgumentsOffset = I32();
    // Every argument needs at least one fixed-size record.
    if (count < 0 || static_cast<size_t>(count) > (Size - Position) / kRecordFixedSize) Malformed();
    // Sized before any child is read, so a count with a zero ArgumentsOffset comes back as that
    // many empty slots.
    node->Arguments.resize(static_cast<size_t>(count));
    if (node->LeftOffset != 0) node->Left = ReadTree(depth + 1);
    if (node->RightOffset != 0) node->Right = ReadTree(depth + 1);
    if (node->ArgumentsOffset != 0)
      for (int32_t i = 0; i < count; ++i) node->Arguments[static_cast<size_t>(i)] = ReadTree(depth + 1);
    return node;
  }

  size_t Position = 0;

 private:
  static constexpr size_t kAnyLength = static_cast<size_t>(-1);
  const uint8_t* Buffer;
  size_t Size;
};

// Cuts every trailing wildcard from a string constant while text is left;
// PartialLength becomes the length that remains.
void CutTrailingWildcards(TExpToken& partial, char wildcard) {
  TExpToken& constant = *partial.Right;
  // The search for the terminator stops at the buffer's capacity, so text without one is not read
  // past its end.
  size_t length = strnlen(constant.ValueText(), constant.ValueCapacity);
  // "ab**" shrinks from 4 to 2, leaving "ab", PartialLength 2 and Size 3 with the terminator.
  // Without a trailing wildcard the loop does not run and PartialLength keeps the value the caller
  // gave it, which is 0 in both uses here.
  while (length > 0 && constant.Value[length - 1] == static_cast<uint8_t>(wildcard)) {
    --length;
    constant.Value[length] = 0;
    partial.PartialLength = static_cast<int32_t>(length);
    constant.Size = static_cast<int32_t>(length) + 1;
  }
}

bool IsStringConstantNode(const TExpToken* node) {
  return node != nullptr && node->Kind == kConstantNode && node->DataType == kFieldString;
}

// Builds the prepared filter as a new tree and leaves the source as it is. It keeps a reference to
// the context, so it must not outlive it; PrepareFilterExpression uses it for a single call.
class TFilterPreparer {
 public:
  TFilterPreparer(const TExpressionContext& context, TColumnCallback callback, uint16_t languageId, uint16_t sortId,
                  bool caseInsensitive, bool noPartialCompare)
      : Context(context), Callback(callback), LanguageId(languageId), SortId(sortId),
        CaseInsensitive(caseInsensitive), NoPartialCompare(noPartialCompare) {}

  TExpNode Prepare(const TExpToken* node) {
    if (node == nullptr) return nullptr;
    TExpNode prepared = NewExpressionNode();
    prepared->AssignNode(*node);
    TExpToken& n = *prepared;
    switch (node->Kind) {
      case kUnaryNode: n.Left = Child(n, node->Left.get()); break;
      case kPartialNode:
        n.Left = Child(n, node->Left.get());
        n.Right = Child(n, node->Right.get());
        break;
      case kBinaryNode:
        n.Left = Child(n, node->Left.get());
        // Relies on the comparison codes lying between kOpEqual and kOpLessEqual. Other operators
        // get both sides prepared as ordinary subtrees; comparisons have their right side fitted
        // to the type of the left, which therefore must exist.
        if (node->Code < kOpEqual || node->Code > kOpLessEqual) {
          n.Right = Child(n, node->Right.get());
          break;
        }
        n.Right = PrepareOrFold(n, *node->Left, node->Right.get());
        // Only equality and inequality with a string constant can become partial. NAME = 'Sm*'
        // turns into a partial compare with 'Sm' and length 2. When case is ignored, a plain
        // 'Smith' becomes partial too, to carry the option, and its length stays 0.
        if ((node->Code == kOpEqual || node->Code == kOpNotEqual) && IsStringConstantNode(n.Right.get()) &&
            (CaseInsensitive || IsPrefixPattern(LanguageId, SortId, n.Right->ValueText(), '*'))) {
          n.Kind = kPartialNode;
          n.PartialOption = CaseInsensitive;
          n.PartialLength = 0;
          if (!NoPartialCompare) CutTrailingWildcards(n, '*');
        }
        break;
      case kFunctionNode:
        for (size_t i = 0; i < node->ArgumentCount(); ++i) {
          const TExpToken* argument = node->ArgumentAt(i);
          // The argument is its own target here, so a folded result takes the type the argument
          // node declares and not that of a neighbour.
          if (argument != nullptr) n.SetArgument(i, PrepareOrFold(n, *argument, argument));
        }
        break;
      case kPredicateNode: PreparePredicate(*node, n); break;
    }
    return prepared;
  }

 private:
  const TExpressionContext& Context;
  TColumnCallback Callback;
  uint16_t LanguageId;
  uint16_t SortId;
  bool CaseInsensitive;
  bool NoPartialCompare;

  // Parent is a plain pointer to the new parent node, not to the source's, so later changes to the
  // prepared tree do not reach into the original.
  TExpNode Child(TExpToken& parent, const TExpToken* child) {
    TExpNode prepared = Prepare(child);
    if (prepared) prepared->Parent = &parent;
    return prepared;
  }

  // An operand with a column reference has no value until a row is at hand and is only prepared.
  // Anything else is evaluated once now and replaced by its constant.
  TExpNode PrepareOrFold(TExpToken& parent, const TExpToken& target, const TExpToken* operand) {
    if (operand == nullptr) return nullptr;
    if (HasColumnReference(operand)) return Child(parent, operand);
    TExpNode folded = FoldConstantOperand(target, *operand, Context, Callback, LanguageId, SortId);
    folded->Parent = &parent;
    return folded;
  }

  // Argument 0 is the tested value, and its type is the one the other operands are folded to.
  void PreparePredicate(const TExpToken& node, TExpToken& n) {
    const TExpToken* value = node.ArgumentAt(0);
    n.SetArgument(0, Child(n, value));
    switch (node.Code) {
      case kPredLike:
      case kPredNotLike: {
        if (value == nullptr || node.ArgumentAt(1) == nullptr) return;
        n.SetArgument(1, PrepareOrFold(n, *value, node.ArgumentAt(1)));
        TExpToken* pattern = n.ArgumentAt(1);
        if (pattern->DataType != kFieldString || pattern->IsNull ||
            !IsPrefixPattern(LanguageId, SortId, pattern->ValueText(), '%'))
          return;
        // A prefix compare would take '_' as itself, and an empty prefix
        // ('%' alone) as a compare with the empty text: LIKE answers both.
        const std::string_view prefix(pattern->ValueText(), std::strcspn(pattern->ValueText(), "%"));
        if (prefix.empty() || prefix.find('_') != std::string_view::npos) return;
        n.Kind = kPartialNode;
        n.Code = node.Code == kPredLike ? kOpEqual : kOpNotEqual;
        // The operands move within the same node, so their Parent pointers stay right. They must
        // be taken out before Arguments is cleared, which would destroy them.
        n.Left = std::move(n.Arguments[0]);
        n.Right = std::move(n.Arguments[1]);
        n.Arguments.clear();
        // LIKE ignores case under the engine's own language, so its prefix
        // compare must as well.
        n.PartialOption = LanguageId == 0;
        n.PartialLength = 0;
        CutTrailingWildcards(n, '%');
        return;
      }
      case kPredInSelect:
      case kPredNotInSelect:
        // The second argument is a sub-select and not a constant operand, so it is prepared
        // without folding.
        n.SetArgument(1, Child(n, node.ArgumentAt(1)));
        return;
      default:
        for (size_t i = 1; i < node.ArgumentCount(); ++i)
          if (value != nullptr && node.ArgumentAt(i) != nullptr) n.SetArgument(i, PrepareOrFold(n, *value, node.ArgumentAt(i)));
        return;
    }
  }
};

}  // namespace

TExpNode PrepareFilterExpression(const TExpToken* node, const TExpressionContext& context, TColumnCallback callback,
                                 uint16_t languageId, uint16_t sortId, bool caseInsensitive, bool noPartialCompare) {
  return TFilterPreparer(context, callback, languageId, sortId, caseInsensitive, noPartialCompare).Prepare(node);
}

// Evaluates the operand and converts the result to the target's type. NULLs, strings and values
// already of that type return unchanged, so callers must still expect a string against a
// non-string target.
TExpNode FoldConstantOperand(const TExpToken& target, const TExpToken& operand, const TExpressionContext& context,
                             TColumnCallback callback, uint16_t languageId, uint16_t sortId) {
  TExpNode folded = EvaluateExpression(&operand, nullptr, context, callback, languageId, sortId);
  if (folded->IsNull || folded->DataType == kFieldString || folded->DataType == target.DataType) return folded;
  // The conversion works on a copy in a fixed buffer because the result may need more room than
  // the folded value has. The type fields change only afterwards, as CoerceConstantValue is handed
  // the node while it still describes the source type.
  TValueBuffer converted{};
  std::memcpy(converted.data(), folded->Value.get(), std::min<size_t>(folded->ValueCapacity, converted.size()));
  CoerceConstantValue(*folded, target, converted.data());
  folded->DataType = target.DataType;
  folded->SubType = target.SubType;
  folded->ResizeValue(target.Size);
  folded->Scale = target.Scale;
  size_t n = std::min<size_t>(static_cast<size_t>(std::max(target.Size, 0)), converted.size());
  if (n > 0) std::memcpy(folded->Value.get(), converted.data(), n);
  return folded;
}

// Copies the node first and then its subtrees, pointing the Parent of each copied child at the
// copy. Arguments are set by index, so an empty slot does not shift those behind it.
TExpNode CopyExpressionTree(const TExpToken* node) {
  if (node == nullptr) return nullptr;
  TExpNode copy = NewExpressionNode();
  copy->AssignNode(*node);
  auto child = [&copy](const TExpNode& link) {
    TExpNode result = CopyExpressionTree(link.get());
    if (result) result->Parent = copy.get();
    return result;
  };
  copy->Left = child(node->Left);
  copy->Right = child(node->Right);
  copy->Third = child(node->Third);
  for (size_t i = 0; i < node->Arguments.size(); ++i) copy->SetArgument(i, child(node->Arguments[i]));
  return copy;
}

// A NULL source only sets the flag and leaves the target's bytes alone. Otherwise the target's
// type, size and scale decide the result, except that a non-string target takes over the source
// size when a blob is involved.
void CopyConvertedValue(TExpToken& target, const TExpToken& source) {
  if (source.IsNull) {
    target.IsNull = true;
    return;
  }
  target.IsNull = false;
  int32_t sourceSize = std::max(source.Size, 0);
  if (source.DataType == kFieldBlob || target.DataType == kFieldBlob) {
    if (target.DataType != kFieldString) {
      target.ResizeValue(sourceSize);
      if (sourceSize > 0) std::memcpy(target.Value.get(), source.Value.get(), static_cast<size_t>(sourceSize));
    } else if (target.Size > 0) {
      target.SetValueCapacity(target.Size);
      // Blob bytes go into a string without conversion, cut to its size: 10 bytes into a string of
      // size 5 copy 5, and the last is then overwritten by the terminator, leaving four
      // characters.
      size_t n = static_cast<size_t>(std::min(target.Size, sourceSize));
      if (n > 0) std::memcpy(target.Value.get(), source.Value.get(), n);
      target.Value[static_cast<size_t>(target.Size - 1)] = 0;
    }
    return;
  }
  // ConvertFieldValue reads its input from this buffer and leaves the result in it, so both the
  // copy in and the copy out are capped at the buffer's size.
  TValueBuffer buffer{};
  size_t n = std::min<size_t>({static_cast<size_t>(sourceSize), kValueBufferSize, source.ValueCapacity});
  if (n > 0) std::memcpy(buffer.data(), source.Value.get(), n);
  ConvertFieldValue(source.DataType, static_cast<size_t>(sourceSize), source.Scale, target.DataType,
                    static_cast<size_t>(std::max(target.Size, 0)), target.Scale, TValueSpan(buffer));
  size_t size = std::min<size_t>(static_cast<size_t>(std::max(target.Size, 0)), kValueBufferSize);
  target.SetValueCapacity(static_cast<int64_t>(size));
  if (size > 0) std::memcpy(target.Value.get(), buffer.data(), size);
  if (target.DataType == kFieldString && size > 0) target.Value[size - 1] = 0;
}

// Compares two nodes without their children. Values matter only for constants; columns are told
// apart by table and column name.
bool SameNode(const TExpToken& a, const TExpToken& b) {
  if (a.Kind != b.Kind || a.Code != b.Code) return false;
  if (!SameName(a.ColumnName, b.ColumnName) || !SameName(a.TableName, b.TableName)) return false;
  if (a.IsParameter != b.IsParameter || a.PartialLength != b.PartialLength || a.PartialOption != b.PartialOption ||
      a.DataType != b.DataType || a.SubType != b.SubType || a.Size != b.Size || a.Scale != b.Scale)
    return false;
  if (a.Kind == kConstantNode) {
    if (a.IsNull != b.IsNull) return false;
    size_t n = static_cast<size_t>(std::max(a.Size, 0));
    // Sizes were found equal above, so n holds for both nodes. A value whose buffer is shorter
    // than its size counts as different instead of being read past the end.
    if (n > a.ValueCapacity || n > b.ValueCapacity) return false;
    if (n > 0 && std::memcmp(a.Value.get(), b.Value.get(), n) != 0) return false;
  }
  return true;
}

// The comparison follows the structure and knows no algebra: A + B and B + A differ. Two missing
// subtrees are the same, one missing is not.
bool SameExpression(const TExpToken* a, const TExpToken* b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (!SameNode(*a, *b)) return false;
  if (!SameExpression(a->Left.get(), b->Left.get()) || !SameExpression(a->Right.get(), b->Right.get())) return false;
  if (a->Arguments.size() != b->Arguments.size()) return false;
  for (size_t i = 0; i < a->Arguments.size(); ++i)
    if (!SameExpression(a->Arguments[i].get(), b->Arguments[i].get())) return false;
  return true;
}

// Must equal what WriteTree puts into the record, since the first child is placed right behind it.
// A text of 3, a column name of 4 and a value of 8 bytes add 15 to the fixed size, which covers
// the length prefixes and fixed items.
int32_t RecordSize(const TExpToken& node) {
  return kRecordFixedSize + static_cast<int32_t>(node.Text.size() + ColumnNameOf(node).size()) +
         std::max(node.Size, 0);
}

int32_t LinkedRecordSize(const TExpToken& node) {
  return kLinkedRecordFixedSize + static_cast<int32_t>(node.Text.size() + ColumnNameOf(node).size()) +
         std::max(node.Size, 0);
}

// Clears the buffer first, so a null tree yields 0 and an empty buffer. The nodes are not constant
// here: their offsets and WritePosition are set during the write.
int32_t WriteExpressionTree(TExpToken* node, std::vector<uint8_t>& buffer) {
  buffer.clear();
  if (node == nullptr) return 0;
  int32_t size = WriteTree(*node, buffer, 0, false);
  buffer.resize(static_cast<size_t>(size));
  return size;
}

int32_t WriteLinkedExpressionTree(TExpToken* node, std::vector<uint8_t>& buffer) {
  buffer.clear();
  if (node == nullptr) return 0;
  int32_t size = WriteTree(*node, buffer, 0, true);
  buffer.resize(static_cast<size_t>(size));
  return size;
}

// Moves the arguments of functions and predicates into Left, Right and Third, in an order that
// depends on the code. Operators keep their shape and only pass the conversion down.
void ConvertToLinkedForm(TExpToken* node) {
  if (node == nullptr) return;
  // A slot beyond the end gives an empty subtree, so optional arguments need no count check.
  auto take = [node](size_t i) { return i < node->Arguments.size() ? std::move(node->Arguments[i]) : TExpNode(); };
  auto converted = [](TExpNode subtree) {
    ConvertToLinkedForm(subtree.get());
    return subtree;
  };
  // Chains a further argument onto a slot's Right; a slot whose Right is
  // taken keeps the argument form rather than losing the subtree.
  auto chainable = [node](size_t slot) {
    TExpToken* holder = node->ArgumentAt(slot);
    return holder == nullptr || !holder->Right;
  };
  switch (node->Kind) {
    case kUnaryNode:
    case kBinaryNode:
    case kPartialNode:
      ConvertToLinkedForm(node->Left.get());
      ConvertToLinkedForm(node->Right.get());
      return;
    case kFunctionNode:
    case kPredicateNode:
      break;
    default:
      return;
  }
  switch (node->Code) {
    case kFnSum: case kFnRunSum: case kFnCount: case kFnMin: case kFnMax: case kFnAvg:
    case kFnUpper: case kFnLower: case kFnLength: case kFnAbs:
    case kFnExtractYear: case kFnExtractMonth: case kFnExtractWeek: case kFnExtractDay:
    case kFnExtractDayOfWeek: case kFnExtractDayOfYear: case kFnExtractHour: case kFnExtractMinute:
    case kFnExtractSecond:
      node->Left = converted(take(0));
      break;
    case kFnSubstring:
    case kFnCast:
    case kPredBetween:
    case kPredNotBetween: {
      // Tested before anything moves, so a node that cannot be chained returns intact. Otherwise A
      // BETWEEN 1 AND 5 puts A in Left and 1 in Right, with 5 as the Right of 1.
      if (!chainable(1)) return;
      node->Left = converted(take(0));
      node->Right = take(1);
      TExpNode third = take(2);
      if (third && node->Right) node->Right->Right = std::move(third);
      break;
    }
    case kFnReplace: {
      if (!chainable(0)) return;
      // Argument 2 becomes Left, argument 0 Right, and argument 1 hangs from the Right of argument
      // 0.
      node->Left = converted(take(2));
      node->Right = take(0);
      TExpNode with = take(1);
      if (with && node->Right) node->Right->Right = std::move(with);
      break;
    }
    case kFnPos: case kFnOccurs: case kFnTrimLeading: case kFnTrimTrailing: case kFnTrimBoth:
      // The order turns round here: the second argument goes to Left and the first to Right.
      node->Left = converted(take(1));
      node->Right = take(0);
      break;
    case kFnIf:
      node->Left = converted(take(0));
      node->Right = converted(take(1));
      // Third keeps the last branch apart, so the second branch can use its own Right freely and
      // no chain test is needed.
      node->Third = converted(take(2));
      break;
    case kFnRound:
    case kPredLike: case kPredNotLike: case kPredInSelect: case kPredNotInSelect:
      node->Left = converted(take(0));
      node->Right = take(1);
      break;
    case kPredInList:
    case kPredNotInList: {
      // The last value is left out of the test because nothing is chained onto it. Checking the
      // whole list before the first move avoids a half-converted node.
      for (size_t i = 1; i + 1 < node->Arguments.size(); ++i)
        if (!chainable(i)) return;
      node->Left = converted(take(0));
      TExpToken* previous = nullptr;
      // Builds a chain through Right: for A IN (1, 2, 3), Right is 1, its Right is 2 and that
      // one's Right is 3. The raw pointer is taken before the move, which empties value.
      for (size_t i = 1; i < node->Arguments.size(); ++i) {
        TExpNode value = take(i);
        TExpToken* raw = value.get();
        if (previous == nullptr)
          node->Right = std::move(value);
        else
          previous->Right = std::move(value);
        previous = raw;
      }
      break;
    }
    default:
      return;  // COALESCE, IFNULL, TEXTSEARCH, TEXTOCCURS, LASTAUTOINC, IDENT_CURRENT keep their arguments
  }
  // Reached only by the codes whose arguments were moved, so the slots dropped here have already
  // been emptied by take.
  node->Arguments.clear();
}

// End is the position just behind the last record read, where a caller can go on with data that
// follows the tree. A null buffer gives a default result, while a malformed one raises an engine
// error.
TReadTree ReadExpressionTree(const uint8_t* buffer, size_t size) {
  TReadTree result;
  if (buffer == nullptr) return result;
  TRecordReader reader(buffer, size);
  result.Tree = reader.ReadTree(0);
  result.End = static_cast<int32_t>(reader.Position);
  return result;
}

}  // namespace storage
