// One filter of a cursor: a Boolean condition over the cursor's table or a
// record callback of the dataset layer, with the bitmap of the records that
// pass it. Conditions are answered from the table's indexes where they can
// be, combined on bitmaps, and evaluated record by record for the rest.
#pragma once

#include <cstdint>
#include <memory>

#include "storage/expressions/exp_token.h"
#include "storage/index/records_bitmap.h"

namespace storage {

class TDataCursor;

// The record callback of a callback filter: true when the record passes.
using TRecordFilterProc = bool (*)(void* callbackData, TDataCursor* cursor, const uint8_t* record,
                                   int32_t physicalNumber);

// The column of a condition's column side: a column of the cursor's table,
// or UPPER of one (`upper` set). None for anything else.
const TExpToken* FilterColumnSide(const TExpToken* node, bool& upper);
// The TEXTSEARCH call of a comparison the word index answers: "= TRUE" or
// "<> FALSE" on a field of the cursor's text index. None otherwise.
const TExpToken* IndexedTextSearch(TDataCursor& cursor, const TExpToken* node);

class TFilter {
 public:
  // TFilter.CreateFilter: a callback filter when a callback is given (its
  // expression ignored), else an expression filter whose level is
  // estimated from the table's indexes. Inactive.
  TFilter(TDataCursor* cursor, TExpNode expression, bool ownsExpression, bool afterOthers, bool selectiveOnly,
          bool countRanges, void* callbackData, TRecordFilterProc callback);
  // TFilter.DestroyFilter.
  ~TFilter();
  TFilter(const TFilter&) = delete;
  TFilter& operator=(const TFilter&) = delete;

  TDataCursor* Cursor;
  bool OwnsExpression = false;
  TExpNode Expression;
  void* CallbackData = nullptr;
  TRecordFilterProc Callback = nullptr;
  std::unique_ptr<TRecordsBitmap> Bitmap;
  bool Active = false;
  bool IsCallback = false;
  uint8_t OptimizeLevel = 0;
  bool AfterOthers = false;
  bool SelectiveOnly = false;
  bool CountRanges = false;
  int32_t ServerHandle = 0;

  void Activate() { Active = true; }
  void Deactivate() { Active = false; }
  void ReplaceExpression(TExpNode tree);
  // Bitmap holds the candidate records on entry and those that pass on
  // exit; `restart` when a read found the table changed.
  void BuildBitmap(bool& restart);
  void RecordChanged(int32_t physicalNumber, const uint8_t* record);
  void RecordDeleted(int32_t physicalNumber);

  void BuildConditionBitmap(TRecordsBitmap& bitmap, TExpToken* node, bool& restart, uint8_t parentCode);
  void EvaluateRecords(TRecordsBitmap& bitmap, const TExpToken* node, bool& restart, uint8_t parentCode);
  bool ShouldUseIndex(const TExpToken& node, const TRecordsBitmap& candidates) const;
  void ComparisonBitmap(TRecordsBitmap& bitmap, uint8_t code, bool& restart, int32_t partialLength,
                        const TExpToken* constant, const TExpToken& column);
  void TextSearchBitmap(TRecordsBitmap& bitmap, uint16_t field, bool& restart, int32_t length, const char* text);
  void BetweenBitmap(TRecordsBitmap& bitmap, bool& restart, const TExpToken* low, const TExpToken* high,
                     const TExpToken& column);
  void ComplementBitmap(TRecordsBitmap& bitmap, uint8_t code, const uint8_t* low, const uint8_t* high,
                        bool& restart);

 private:
  void ScanRange(TRecordsBitmap& bitmap, uint8_t code, uint8_t* low, uint8_t* high, bool& restart);
};

}  // namespace storage
