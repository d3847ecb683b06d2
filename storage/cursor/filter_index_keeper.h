// Keeps the cursor's current index across the index switches of filter
// estimates and builds, and restores it on every exit without a read.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "storage/cursor/data_cursor.h"

namespace storage {

// Meant to live on the stack around code that selects indexes. Keepers may nest: the inner one
// restores the index its outer scope had selected, so they must end in reverse order of creation,
// as scopes do.
class TFilterIndexKeeper {
 public:
  explicit TFilterIndexKeeper(TDataCursor& cursor)
      : Cursor(cursor),
        KeyOrder(cursor.KeyOrder),
        IndexName(cursor.IndexName),
        KeySize(cursor.KeySize),
        KeyFieldCount(cursor.KeyFieldCount),
        Compression(cursor.Compression),
        IndexDescending(cursor.IndexDescending),
        IndexUnique(cursor.IndexUnique),
        CaseInsensitive(cursor.CaseInsensitive),
        KeyFields(cursor.KeyFields),
        FieldDescending(cursor.FieldDescending),
        NoKeyCounts(cursor.NoKeyCounts),
        TemporaryIndex(cursor.TemporaryIndex),
        Filtered(cursor.Filtered) {}
  // Restoring assigns the saved copies straight back. A new index-dependent field of the cursor
  // has to be added here and in the constructor, or it would keep the value of the switched index.
  ~TFilterIndexKeeper() {
    Cursor.KeyOrder = KeyOrder;
    Cursor.IndexName = IndexName;
    Cursor.KeySize = KeySize;
    Cursor.KeyFieldCount = KeyFieldCount;
    Cursor.Compression = Compression;
    Cursor.IndexDescending = IndexDescending;
    Cursor.IndexUnique = IndexUnique;
    Cursor.CaseInsensitive = CaseInsensitive;
    // This must come before the assignment below, while the cursor still holds the key fields of
    // the switched index.
    Cursor.ReturnKeyFields();
    Cursor.KeyFields = KeyFields;
    Cursor.FieldDescending = FieldDescending;
    Cursor.NoKeyCounts = NoKeyCounts;
    Cursor.TemporaryIndex = TemporaryIndex;
    Cursor.Filtered = Filtered;
  }
  // A copy would restore the same cursor a second time, possibly after its index had been changed
  // on purpose.
  TFilterIndexKeeper(const TFilterIndexKeeper&) = delete;
  TFilterIndexKeeper& operator=(const TFilterIndexKeeper&) = delete;

 private:
  TDataCursor& Cursor;
  decltype(TDataCursor::KeyOrder) KeyOrder;
  std::string IndexName;
  uint16_t KeySize;
  uint8_t KeyFieldCount;
  uint8_t Compression;
  bool IndexDescending;
  bool IndexUnique;
  bool CaseInsensitive;
  std::vector<TFieldDescriptor> KeyFields;
  std::array<uint8_t, kMaxKeyFields> FieldDescending;
  bool NoKeyCounts;
  bool TemporaryIndex;
  bool Filtered;
};

}  // namespace storage
