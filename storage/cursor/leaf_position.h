// What a cursor keeps of the index leaf it stands on: the page's number
// and entry count, the record links of its entries and the key of the
// current entry, as they were when the cursor moved there. Every other use
// of the leaf reads the page afresh, so the rest of it (about 50 KB of
// expanded keys on a full leaf) is not kept: copying it cost more than the
// rest of a merged row.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "storage/index/index_file_header.h"

namespace storage {

class TPage;

class TLeafPosition {
 public:
  // Keeps the page's links and the key of entry `position` (clamped to
  // the page).
  void Take(const TPage& page, int32_t position);
  void Clear();

  // Entries numbered from 1; 0 for an empty position.
  uint32_t GetEntryLink(int32_t i) const;
  // The key of the entry the position was taken at; zeros when empty.
  const uint8_t* CurrentKey() const { return key_.data(); }
  // As TPage::CountConsecutiveRecords on the page as it was taken.
  int32_t CountConsecutiveRecords(int32_t maximum, int direction, int32_t start) const;

  uint32_t PageNumber = 0;
  uint16_t EntryCount = 0;

 private:
  std::vector<uint32_t> links_;
  std::array<uint8_t, kMaxKeySize + 4> key_{};
  uint16_t keySize_ = 0;
};

}  // namespace storage
