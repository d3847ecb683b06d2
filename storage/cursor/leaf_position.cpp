#include "storage/cursor/leaf_position.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"
#include "storage/index/index_page.h"

namespace storage {

void TLeafPosition::Take(const TPage& page, int32_t position) {
  PageNumber = page.PageNumber;
  EntryCount = page.EntryCount;
  links_.resize(EntryCount);
  // Each expanded entry holds its link right after the key; read in one
  // pass, as a full leaf has hundreds of entries and a cursor takes one per
  // step to another leaf and per posted record.
  const size_t entrySize = page.EntrySize();
  const uint8_t* link = page.Entries.data() + page.KeySize;
  for (size_t i = 0; i < EntryCount; ++i, link += entrySize) links_[i] = platform::GetU32(link);
  const uint16_t keySize = std::min<uint16_t>(page.KeySize, static_cast<uint16_t>(key_.size()));
  if (keySize < keySize_) std::memset(key_.data() + keySize, 0, keySize_ - keySize);
  keySize_ = keySize;
  if (EntryCount == 0) {
    std::memset(key_.data(), 0, keySize_);
    return;
  }
  std::memcpy(key_.data(), page.GetEntryKey(std::clamp<int32_t>(position, 1, EntryCount)), keySize_);
}

void TLeafPosition::Clear() {
  PageNumber = 0;
  EntryCount = 0;
  links_.clear();
  std::memset(key_.data(), 0, keySize_);
  keySize_ = 0;
}

uint32_t TLeafPosition::GetEntryLink(int32_t i) const {
  if (i < 1 || i > EntryCount) return 0;
  return links_[static_cast<size_t>(i - 1)];
}

int32_t TLeafPosition::CountConsecutiveRecords(int32_t maximum, int direction, int32_t start) const {
  return CountConsecutiveLinks([this](int32_t i) { return GetEntryLink(i); }, EntryCount, maximum, direction,
                               start);
}

}  // namespace storage
