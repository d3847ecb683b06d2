// Filter objects and the building of a condition's bitmap: index key-range
// scans where the table's indexes answer the condition, AND, OR and NOT on
// bitmaps, and record-by-record evaluation for the rest.
#include "storage/cursor/data_filter.h"

#include <cstring>
#include <utility>

#include "storage/cursor/data_cursor.h"
#include "storage/cursor/filter_index_keeper.h"
#include "storage/expressions/field_types.h"
#include "storage/index/key_encoding.h"

namespace storage {

// The expression arrives in an owning pointer, so a tree the caller keeps must be released from it
// on the callback path, or it would be freed when the constructor returns. A callback filter keeps
// OptimizeLevel 0.
TFilter::TFilter(TDataCursor* cursor, TExpNode expression, bool ownsExpression, bool afterOthers,
                 bool selectiveOnly, bool countRanges, void* callbackData, TRecordFilterProc callback)
    : Cursor(cursor), AfterOthers(afterOthers), SelectiveOnly(selectiveOnly), CountRanges(countRanges) {
  if (callback != nullptr) {
    IsCallback = true;
    Callback = callback;
    CallbackData = callbackData;
    // A callback filter keeps no expression; one handed in with it is the
    // caller's to free.
    if (!ownsExpression) (void)expression.release();
  } else {
    Expression = std::move(expression);
    OwnsExpression = ownsExpression;
    // A remote cursor's filters are estimated by the server.
    if (!Cursor->IsRemote())
      OptimizeLevel = Cursor->EstimateFilterOptimization(
        Expression.get(), CountRanges && Cursor->SourceTable && !Cursor->ResultSet, SelectiveOnly);
  }
  Bitmap = AcquireRecordsBitmap();
}

// A borrowed tree is released first, so FreeExpressionTree and the member's own destructor both
// find a null pointer and the owner's tree survives. The bitmap goes back to the pool it was taken
// from in the constructor.
TFilter::~TFilter() {
  if (!OwnsExpression) (void)Expression.release();
  FreeExpressionTree(Expression);
  ReleaseRecordsBitmap(Bitmap);
}

void TFilter::ReplaceExpression(TExpNode tree) {
  // The old tree goes whoever owned it: the filter now owns the new one.
  if (!OwnsExpression) (void)Expression.release();
  FreeExpressionTree(Expression);
  Expression = std::move(tree);
  OwnsExpression = true;
  // The level described the old tree, so it is estimated again before the next build relies on it.
  OptimizeLevel = Cursor->EstimateFilterOptimization(Expression.get(), false, false);
}

void TFilter::BuildBitmap(bool& restart) {
  restart = false;
  if (IsCallback) {
    OptimizeLevel = 0;
    try {
      // The callback path works in place: Bitmap is both the candidates and the result, and the
      // null expression leaves the decision to the callback.
      Cursor->FilterRecords(*Bitmap, nullptr, Callback, CallbackData, restart, kOpAnd);
    } catch (...) {
      // The records not yet asked about must not pass.
      Bitmap->ClearAll();
      throw;
    }
    return;
  }
  // Index scans answer over the whole table; the candidates bound them.
  auto candidates = AcquireRecordsBitmap();
  // The copy is needed because the build overwrites Bitmap and may set records that were not
  // candidates. With candidates 2 and 5 and a scan that finds 1, 2 and 3, the AND below leaves
  // record 2. After a restart the AND is skipped, since the bitmap is then no result and has to be
  // built again.
  candidates->CopyFrom(*Bitmap);
  try {
    BuildConditionBitmap(*Bitmap, Expression.get(), restart, kOpAnd);
    if (!restart) Bitmap->AndWith(*candidates);
  } catch (...) {
    // A half-built bitmap could still hold records that fail the condition, so it is emptied
    // before the exception goes on.
    Bitmap->ClearAll();
    ReleaseRecordsBitmap(candidates);
    throw;
  }
  ReleaseRecordsBitmap(candidates);
}

void TFilter::RecordChanged(int32_t physicalNumber, const uint8_t* record) {
  // The bitmap grows first, so that a newly appended record has a bit to set. The record then
  // enters as a candidate before FilterRecord judges it. As constructed, a filter has either a
  // callback or an expression and the other is null, so one call serves both kinds.
  if (Bitmap->RecordCount() < physicalNumber) Bitmap->SetRecordCount(physicalNumber);
  Bitmap->IncludeRecord(physicalNumber);
  Cursor->FilterRecord(record, physicalNumber, Callback, CallbackData, Expression.get(), *Bitmap);
}

void TFilter::RecordDeleted(int32_t physicalNumber) {
  // A number past the bitmap's count has no bit to clear: with a count of 10, deleting record 11
  // changes nothing.
  if (physicalNumber <= Bitmap->RecordCount()) Bitmap->ExcludeRecord(physicalNumber);
}

// Level 0 rules the index out and a negative cost accepts it without a comparison. Otherwise the
// bytes of the candidate records are weighed against the cost: 100 candidates of 200 bytes make
// 20,000, so a cost of 15,000 uses the index and one of 30,000 does not. The 64-bit product keeps
// large tables from overflowing.
bool TFilter::ShouldUseIndex(const TExpToken& node, const TRecordsBitmap& candidates) const {
  if (node.OptimizeLevel == 0) return false;
  if (node.EstimatedCost < 0) return true;
  // Reading the candidates can cost less than walking the keys.
  return static_cast<int64_t>(candidates.CountRecords()) * Cursor->PhysicalRecordSize() >= node.EstimatedCost;
}

void TFilter::EvaluateRecords(TRecordsBitmap& bitmap, const TExpToken* node, bool& restart, uint8_t parentCode) {
  Cursor->FilterRecords(bitmap, node, nullptr, nullptr, restart, parentCode);
}

namespace {

using TBitmapPtr = std::unique_ptr<TRecordsBitmap>;

// A pool bitmap that goes back on every path.
struct TPooledBitmap {
  TBitmapPtr Bitmap = AcquireRecordsBitmap();
  ~TPooledBitmap() { ReleaseRecordsBitmap(Bitmap); }
  TRecordsBitmap& operator*() { return *Bitmap; }
  TRecordsBitmap* operator->() { return Bitmap.get(); }
};

}  // namespace

// On entry the bitmap holds the candidates for this node and on exit its result, which may include
// records outside them; BuildBitmap and the AND branch cut those off. A null node or an empty
// table leaves the bitmap as it was. When restart comes back true, the bitmap must not be used as
// an answer.
void TFilter::BuildConditionBitmap(TRecordsBitmap& bitmap, TExpToken* node, bool& restart, uint8_t parentCode) {
  restart = false;
  if (node == nullptr || bitmap.RecordCount() == 0) return;
  // SelectIndexForField switches the cursor's index, and this guard undoes the switch on each
  // return. Recursive calls have guards of their own, so an operand's index does not leak into its
  // parent.
  TFilterIndexKeeper keep(*Cursor);
  const bool useIndex = ShouldUseIndex(*node, bitmap);
  // Evaluating by record covers the whole subtree under this node, so once it is chosen no operand
  // below is tried on an index.
  auto byRecord = [&] { EvaluateRecords(bitmap, node, restart, parentCode); };
  bool upper = false;
  switch (node->Kind) {
    case kUnaryNode:
      if (node->Code == kOpIsNull || node->Code == kOpIsNotNull) {
        const TExpToken* column = FilterColumnSide(node->Left.get(), upper);
        // The index is selected last, after the cheaper tests have passed, because selecting
        // changes the cursor. A null test on UPPER of a column is left to evaluation by record.
        if (!useIndex || column == nullptr || upper || !Cursor->SelectIndexForField(column->FieldNumber, false, true))
          return byRecord();
        ComparisonBitmap(bitmap, node->Code, restart, 0, nullptr, *column);
      } else if (node->Code == kOpNot) {
        if (!useIndex) return byRecord();
        TPooledBitmap operand;
        operand->CopyFrom(bitmap);
        BuildConditionBitmap(*operand, node->Left.get(), restart, kOpNot);
        if (restart) return;
        // Inverting also sets records that were never candidates. With records 1 to 4, candidates
        // 1 and 2 and an operand true for 1, the result is 2, 3 and 4, and the caller's AND with
        // the candidates leaves 2.
        operand->Invert();
        bitmap.CopyFrom(*operand);
      } else if (node->Code == kOpNegate || node->Code == kOpPlusSign) {
        if (!useIndex) return byRecord();
        BuildConditionBitmap(bitmap, node->Left.get(), restart, parentCode);
      }
      return;
    case kBinaryNode:
      if (node->Code >= kOpEqual && node->Code <= kOpLessEqual) {
        if (const TExpToken* call = IndexedTextSearch(*Cursor, node)) {
          if (!useIndex) return byRecord();
          const TExpToken* search = call->ArgumentAt(0);
          // The search text is argument 0 and the field argument 1. The length stops at the
          // buffer's capacity in case the text has no terminator. No inversion follows, as the
          // accepted forms both ask for records that match.
          TextSearchBitmap(bitmap, call->ArgumentAt(1)->FieldNumber, restart,
                           static_cast<int32_t>(strnlen(search->ValueText(), search->ValueCapacity)),
                           search->ValueText());
          return;
        }
        const TExpToken* column = FilterColumnSide(node->Left.get(), upper);
        if (!useIndex || column == nullptr || !Cursor->SelectIndexForField(column->FieldNumber, upper, false))
          return byRecord();
        const TExpToken* constant = node->Right.get();
        ComparisonBitmap(bitmap, node->Code, restart, 0, constant, *column);
        // For <> with a value the scan collects the equal records, so the inversion gives the
        // answer, and records with a NULL column pass. With a NULL constant, ComparisonBitmap has
        // already turned <> into IS NOT NULL, and inverting would select the NULLs instead.
        if (!restart && node->Code == kOpNotEqual && !constant->IsNull) bitmap.Invert();
        return;
      }
      if (node->Code == kOpAnd) {
        if (!useIndex) return byRecord();
        const uint8_t l = node->Left->OptimizeLevel, r = node->Right->OptimizeLevel;
        // The side with the higher level runs first to shrink the work of the other: levels 0 and
        // 2 swap, while 2 and 1 stay. The swap changes the tree itself, which is harmless to the
        // result because AND is symmetric.
        if ((l == 0 && r >= 1) || (l == 1 && r == 2)) std::swap(node->Left, node->Right);
        TPooledBitmap left;
        left->CopyFrom(bitmap);
        BuildConditionBitmap(*left, node->Left.get(), restart, kOpAnd);
        if (restart) return;
        left->AndWith(bitmap);
        TPooledBitmap right;
        // The right side starts from the left side's survivors, which can change its choice of
        // method. At 100 bytes a record and a cost of 50,000, 10,000 candidates would use the
        // index, but if the left side leaves 300, their 30,000 bytes are read by record.
        right->CopyFrom(*left);
        BuildConditionBitmap(*right, node->Right.get(), restart, kOpAnd);
        if (restart) return;
        right->AndWith(*left);
        bitmap.CopyFrom(*right);
        return;
      }
      if (node->Code == kOpOr) {
        // OR goes by the level alone; the cost test is left to the call for each side.
        if (node->OptimizeLevel != 2) return byRecord();
        TPooledBitmap left;
        left->CopyFrom(bitmap);
        BuildConditionBitmap(*left, node->Left.get(), restart, kOpOr);
        if (restart) return;
        TPooledBitmap right;
        right->CopyFrom(bitmap);
        // CopyFrom gives the bitmap its size and SetAll then opens it to the whole table, so the
        // right side weighs its index against all records, not just the candidates. The surplus is
        // removed by the AND further up.
        right->SetAll();
        BuildConditionBitmap(*right, node->Right.get(), restart, kOpOr);
        if (restart) return;
        left->OrWith(*right);
        bitmap.CopyFrom(*left);
        return;
      }
      return byRecord();
    case kPartialNode: {
      const TExpToken* column = FilterColumnSide(node->Left.get(), upper);
      // UPPER on the column and the node's PartialOption make the same demand on the index, so
      // either one is enough to ask for it.
      if (!useIndex || column == nullptr ||
          !Cursor->SelectIndexForField(column->FieldNumber, upper || node->PartialOption, false))
        return byRecord();
      const TExpToken* constant = node->Right.get();
      ComparisonBitmap(bitmap, node->Code, restart, node->PartialLength, constant, *column);
      if (!restart && node->Code == kOpNotEqual && !constant->IsNull) bitmap.Invert();
      return;
    }
    case kPredicateNode:
      if (node->Code == kPredInList || node->Code == kPredNotInList) {
        const TExpToken* column = FilterColumnSide(node->ArgumentAt(0), upper);
        if (!useIndex || column == nullptr || !Cursor->SelectIndexForField(column->FieldNumber, upper, false))
          return byRecord();
        TPooledBitmap result;
        result->CopyFrom(bitmap);
        // Copying and then clearing gives an empty union of the right size. Each value that is not
        // NULL adds its own equality scan on the one selected index: IN (3, NULL, 7) runs two. If
        // no value is left, IN passes nothing and NOT IN, being the inverse, passes all
        // candidates.
        result->ClearAll();
        for (size_t i = 1; i < node->ArgumentCount(); ++i) {
          const TExpToken* value = node->ArgumentAt(i);
          // NULL in a list equals nothing, NULL columns included.
          if (value == nullptr || value->IsNull) continue;
          TPooledBitmap one;
          one->CopyFrom(bitmap);
          ComparisonBitmap(*one, kOpEqual, restart, 0, value, *column);
          if (restart) return;
          result->OrWith(*one);
        }
        if (node->Code == kPredNotInList) result->Invert();
        bitmap.CopyFrom(*result);
        return;
      }
      if (node->Code == kPredBetween || node->Code == kPredNotBetween) {
        const TExpToken* column = FilterColumnSide(node->ArgumentAt(0), upper);
        if (!useIndex || column == nullptr || !Cursor->SelectIndexForField(column->FieldNumber, upper, false))
          return byRecord();
        BetweenBitmap(bitmap, restart, node->ArgumentAt(1), node->ArgumentAt(2), *column);
        // A NULL bound makes BetweenBitmap clear the bitmap, so after this inversion NOT BETWEEN
        // passes all candidates.
        if (!restart && node->Code == kPredNotBetween) bitmap.Invert();
        return;
      }
      return byRecord();
    default: return byRecord();
  }
}

namespace {

// The key of a constant for the first field of the cursor's current index.
void ConstantKey(TDataCursor& c, const TExpToken& constant, uint8_t* key) {
  // The copy is cut to the buffer size and the extra zero byte keeps a full-length text
  // terminated.
  uint8_t value[kValueBufferSize + 1] = {};
  std::memcpy(value, constant.Value.get(), std::min<size_t>(constant.ValueCapacity, kValueBufferSize));
  key[0] = 1;
  // A descending field is encoded as such only while the index as a whole is not descending;
  // IndexDescending takes precedence and is handled where ranges are built and stepped.
  const bool descending = !c.IndexDescending && c.FieldDescending[0] != 0;
  EncodeKeyField(c.KeyOrder.Fields[0], value, key, c.CaseInsensitive, descending, c.LanguageId, c.SortId);
}

}  // namespace

// The caller must have selected an index whose first field is the column, since the key is built
// from that field and the column argument is not used. The constant fills just the low key;
// BuildKeyRange derives both ends from it and the operator.
void TFilter::ComparisonBitmap(TRecordsBitmap& bitmap, uint8_t code, bool& restart, int32_t partialLength,
                               const TExpToken* constant, const TExpToken& column) {
  (void)column;
  TDataCursor::TKeyBuffer low{}, high{};
  if (code == kOpIsNull || code == kOpIsNotNull) {
    // the null tests need no constant
  } else if (constant == nullptr || constant->IsNull) {
    if (code == kOpEqual) {
      code = kOpIsNull;
    } else if (code == kOpNotEqual) {
      code = kOpIsNotNull;
    } else {
      // An order comparison with NULL holds for no record.
      bitmap.ClearAll();
      return;
    }
  } else {
    ConstantKey(*Cursor, *constant, low.data());
  }
  // In descending order the larger values come first, so the ends trade places: x > 5 runs from 5
  // upward in an ascending index, but from the top down to 5 in a descending one.
  const bool swap = Cursor->IndexDescending || Cursor->FieldDescending[0] != 0;
  Cursor->BuildKeyRange(code, Cursor->KeyOrder.Fields[0].Type, low.data(), high.data(), swap, partialLength,
                        static_cast<uint16_t>(FieldKeySize(Cursor->KeyOrder.Fields[0])));
  ScanRange(bitmap, code, low.data(), high.data(), restart);
}

void TFilter::TextSearchBitmap(TRecordsBitmap& bitmap, uint16_t field, bool& restart, int32_t length,
                               const char* text) {
  Cursor->TextSearchRecords(field, text, length, bitmap, restart);
}

void TFilter::BetweenBitmap(TRecordsBitmap& bitmap, bool& restart, const TExpToken* low, const TExpToken* high,
                            const TExpToken& column) {
  (void)column;
  if (low == nullptr || high == nullptr || low->IsNull || high->IsNull) {
    // BETWEEN a NULL bound holds for no record.
    bitmap.ClearAll();
    return;
  }
  TDataCursor::TKeyBuffer lowKey{}, highKey{};
  ConstantKey(*Cursor, *low, lowKey.data());
  ConstantKey(*Cursor, *high, highKey.data());
  // Building the range puts the bounds in the index's order.
  const bool swap = Cursor->IndexDescending || Cursor->FieldDescending[0] != 0;
  Cursor->BuildKeyRange(kPredBetween, Cursor->KeyOrder.Fields[0].Type, lowKey.data(), highKey.data(), swap, 0,
                        static_cast<uint16_t>(FieldKeySize(Cursor->KeyOrder.Fields[0])));
  ScanRange(bitmap, kPredBetween, lowKey.data(), highKey.data(), restart);
}

void TFilter::ScanRange(TRecordsBitmap& bitmap, uint8_t code, uint8_t* low, uint8_t* high, bool& restart) {
  // A range holding more than half the table is answered from the keys outside it. With 1,000
  // records and 700 in range, the other 300 are scanned and the bitmap inverted; at exactly 500
  // the range is scanned directly. A count disturbed by a change is repeated here and not reported
  // to the caller.
  if (CountRanges && Cursor->LanguageId == 0 && !Cursor->NoKeyCounts) {
    int32_t count = 0;
    do {
      count = Cursor->CountKeyRange(low, high, restart);
    } while (restart);
    if (Cursor->TableRecordCount() - count < count) return ComplementBitmap(bitmap, code, low, high, restart);
  }
  Cursor->ScanKeyRange(low, high, restart, bitmap);
}

void TFilter::ComplementBitmap(TRecordsBitmap& bitmap, uint8_t code, const uint8_t* low, const uint8_t* high,
                               bool& restart) {
  TDataCursor::TKeyBuffer a{}, b{};
  // The two null tests divide the index between them, so one scan of the opposite test finds all
  // records that fail.
  if (code == kOpIsNull || code == kOpIsNotNull) {
    const uint8_t opposite = code == kOpIsNull ? kOpIsNotNull : kOpIsNull;
    Cursor->BuildKeyRange(opposite, Cursor->KeyOrder.Fields[0].Type, a.data(), b.data(), false, 0,
                          static_cast<uint16_t>(FieldKeySize(Cursor->KeyOrder.Fields[0])));
    Cursor->ScanKeyRange(a.data(), b.data(), restart, bitmap);
  } else {
    // The keys before the range and after it, in the index's own order.
    const int32_t n = Cursor->KeySize;
    const bool descending = Cursor->IndexDescending;
    TPooledBitmap below;
    below->CopyFrom(bitmap);
    if (descending) Cursor->HighestKey(a.data()); else Cursor->LowestKey(a.data());
    std::memcpy(b.data(), low, static_cast<size_t>(n));
    // The step moves past the bound so that the range's own keys stay out of the scan. For 20 to
    // 80 in an ascending index, the scans run from the lowest key to 19 and from 81 to the
    // highest; a descending index starts at the highest key and steps the other way.
    if (descending) Cursor->IncrementKey(b.data(), n); else Cursor->DecrementKey(b.data(), n);
    Cursor->ScanKeyRange(a.data(), b.data(), restart, *below);
    if (restart) return;
    std::memcpy(a.data(), high, static_cast<size_t>(n));
    if (descending) Cursor->DecrementKey(a.data(), n); else Cursor->IncrementKey(a.data(), n);
    if (descending) Cursor->LowestKey(b.data()); else Cursor->HighestKey(b.data());
    Cursor->ScanKeyRange(a.data(), b.data(), restart, bitmap);
    if (restart) return;
    bitmap.OrWith(*below);
  }
  // Both branches have collected the records that fail, and inverting turns them into those that
  // pass.
  if (!restart) bitmap.Invert();
}

}  // namespace storage
