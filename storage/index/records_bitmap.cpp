/*
 * Keeps sets of record numbers as 32-bit words and lends the bitmaps out from a shared,
 * mutex-guarded pool. The record count fixes how many words the set operations walk, while
 * single-bit access is bounded by the storage, which may be larger. Bits beyond the count can
 * therefore be set, and the counting and seeking code masks them off or stays below them. A bitmap
 * is taken from the pool, given a record count, used and released; engine hooks create and destroy
 * the pool, and first use creates it if it is absent.
 */
#include "storage/index/records_bitmap.h"

#include "storage/runtime/engine.h"

#include <algorithm>
#include <bit>

namespace storage {
namespace {

constexpr uint32_t kAllOnes = ~uint32_t{0};

// The bits of word `index` that stand for records 1 to `recordCount`.
uint32_t RecordMask(int64_t index, int64_t recordCount) {
  // For 70 records, word 1 has 38 left and is wholly valid, word 2 has 6 left and gets the mask
  // 0x3F, and word 3 gets 0. Returning early at 32 or more also avoids shifting a 32-bit value by
  // its full width, which is undefined.
  const int64_t valid = recordCount - index * 32;
  if (valid >= 32) return kAllOnes;
  if (valid <= 0) return 0;
  return (uint32_t{1} << valid) - 1;
}

// The set bits of the first `words` words, 64 at a time. Two builds: the
// CPU's own population count where it has one, a portable one elsewhere,
// chosen once when the program loads.
__attribute__((target_clones("popcnt", "default"))) int64_t CountWordBits(const uint32_t* storage, size_t words) {
  int64_t total = 0;
  size_t i = 0;
  for (; i + 2 <= words; i += 2)
    total += __builtin_popcountll(uint64_t{storage[i]} | uint64_t{storage[i + 1]} << 32);
  // An odd word count leaves one word without a partner for the 64-bit step.
  if (i < words) total += __builtin_popcount(storage[i]);
  return total;
}

// Records 1 to `last` of the storage.
int32_t CountFirstRecords(const std::vector<uint32_t>& storage, int32_t last) {
  if (last <= 0) return 0;
  // For a last record of 70 this counts two whole words, then the low 6 bits of the third.
  // Limiting it to the storage size keeps a larger `last` from reading past the vector.
  const size_t whole = std::min(static_cast<size_t>(last) / 32, storage.size());
  int64_t total = CountWordBits(storage.data(), whole);
  const int32_t rest = last % 32;
  if (rest != 0 && whole < storage.size()) total += std::popcount(storage[whole] & ((uint32_t{1} << rest) - 1));
  return static_cast<int32_t>(total);
}

}  // namespace

void TRecordsBitmap::ResizeStorage(int64_t bytes) {
  // Dropping the storage must also zero the counts, because loops bounded by wordCount_ index the
  // vector without checking its size.
  if (bytes < 1) {
    storage_.clear();
    storage_.shrink_to_fit();
    recordCount_ = 0;
    bitCount_ = 0;
    wordCount_ = 0;
    return;
  }
  // Rounds up to whole blocks: 1 to 256 bytes give 256, and 257 gives 512. A smaller request
  // leaves the storage as it is.
  const int64_t rounded = (bytes + kStorageBlock - 1) / kStorageBlock * kStorageBlock;
  if (StorageSize() >= rounded) return;
  storage_.resize(static_cast<size_t>(rounded / 4), 0);
}

void TRecordsBitmap::SetRecordCount(int32_t n) {
  n = std::max(n, int32_t{0});
  if (n == recordCount_) return;
  // Computed in 64 bits because n + 31 can overflow an int32_t. For 70 records this gives 96 bits,
  // hence 12 bytes and 3 words.
  const int64_t bits = (int64_t{n} + 31) / 32 * 32;
  // Grows the storage before the counts change, so wordCount_ does not run ahead of it even if the
  // allocation throws. Lowering the count to another positive number clears nothing: bits above it
  // come back into view if the count rises again.
  ResizeStorage(bits / 8);
  recordCount_ = n;
  bitCount_ = bits;
  wordCount_ = static_cast<int32_t>(bits / 32);
}

void TRecordsBitmap::IncludeRecord(int32_t r) {
  if (r < 1) return;
  // Record 70 is bit 5 of word 2. The limit tested next is the storage, not the record count, so a
  // bit can be set for a record that is not counted yet.
  const size_t index = static_cast<size_t>(r - 1) / 32;
  if (index < storage_.size()) storage_[index] |= uint32_t{1} << ((r - 1) % 32);
}

void TRecordsBitmap::ExcludeRecord(int32_t r) {
  if (r < 1) return;
  const size_t index = static_cast<size_t>(r - 1) / 32;
  if (index < storage_.size()) storage_[index] &= ~(uint32_t{1} << ((r - 1) % 32));
}

bool TRecordsBitmap::IsRecordIncluded(int32_t r) const {
  if (r < 1) return false;
  const size_t index = static_cast<size_t>(r - 1) / 32;
  // Reads the raw bit without consulting the record count, so after SetAll a number past the count
  // but within the storage answers true, while CountRecords leaves it out.
  return index < storage_.size() && (storage_[index] >> ((r - 1) % 32) & 1) != 0;
}

void TRecordsBitmap::ClearAll() { std::fill(storage_.begin(), storage_.end(), 0); }

void TRecordsBitmap::SetAll() { std::fill(storage_.begin(), storage_.end(), kAllOnes); }

void TRecordsBitmap::AndWith(const TRecordsBitmap& other) {
  for (size_t i = 0; i < static_cast<size_t>(wordCount_); ++i)
    storage_[i] &= i < other.storage_.size() ? other.storage_[i] : 0;
}

void TRecordsBitmap::OrWith(const TRecordsBitmap& other) {
  const size_t words = std::min(static_cast<size_t>(wordCount_), other.storage_.size());
  for (size_t i = 0; i < words; ++i) storage_[i] |= other.storage_[i];
}

void TRecordsBitmap::Invert() {
  // The last word is inverted whole: with 70 records, the 26 unused bits of word 2 flip too, and
  // readers that count must mask them.
  for (size_t i = 0; i < static_cast<size_t>(wordCount_); ++i) storage_[i] = ~storage_[i];
}

void TRecordsBitmap::CopyFrom(const TRecordsBitmap& other) {
  if (this == &other) return;
  ResizeStorage(other.StorageSize());
  SetRecordCount(other.recordCount_);
  std::copy(other.storage_.begin(), other.storage_.end(), storage_.begin());
}

int32_t TRecordsBitmap::CountRecords() const { return CountFirstRecords(storage_, recordCount_); }

bool TRecordsBitmap::HasRecords() const {
  // The mask matters in the last word, where bits past the record count may be set and would
  // otherwise report a record that does not exist.
  for (int32_t i = 0; i < wordCount_; ++i)
    if ((storage_[static_cast<size_t>(i)] & RecordMask(i, recordCount_)) != 0) return true;
  return false;
}

int32_t TRecordsBitmap::CountRecordsBefore(int32_t r) const {
  if (r < 2) return 0;
  // Capping at the record count keeps a large r from counting bits beyond the last record.
  return CountFirstRecords(storage_, std::min(r - 1, recordCount_));
}

// Words of all ones are passed whole only when they lie wholly within the
// record count and the wanted record still lies beyond them, so the wanted
// record itself is always reached bit by bit.
bool TRecordsBitmap::SeekForward(int32_t& position, int32_t wanted, int32_t& counter) const {
  const int64_t n = recordCount_;
  // Widened to 64 bits so that adding 1 to the largest position cannot overflow. A position of 0
  // or below starts the search at record 1.
  int64_t candidate = std::max(int64_t{position} + 1, int64_t{1});
  if (candidate > n) return false;
  int64_t found = 0;
  int64_t word = (candidate - 1) / 32;
  uint32_t fromBit = static_cast<uint32_t>((candidate - 1) % 32);
  for (;;) {
    // Drops the bits past the record count and, in the starting word, those at or before the old
    // position.
    uint32_t bits = storage_[static_cast<size_t>(word)] & RecordMask(word, n) & (kAllOnes << fromBit);
    while (bits != 0) {
      const int bit = std::countr_zero(bits);
      bits &= bits - 1;
      position = static_cast<int32_t>(word * 32 + bit + 1);
      ++counter;
      // A wanted of 0 or less is never matched, so the walk passes every remaining included record
      // and ends with false.
      if (++found == wanted) return true;
    }
    for (++word; word < wordCount_; ++word) {
      const uint32_t value = storage_[static_cast<size_t>(word)];
      if (value == 0) continue;
      // With 96 records all included, position 0 and wanted 70, word 0 is walked bit by bit, word
      // 1 is passed whole since 64 is below 70, and word 2 stops the skip since 96 is not. The
      // walk then ends on record 70.
      if (value != kAllOnes || (word + 1) * 32 > n || found + 32 >= wanted) break;
      counter += 32;
      found += 32;
      position = static_cast<int32_t>((word + 1) * 32);
    }
    if (word >= wordCount_) return false;
    // Later words are searched from their first bit; the offset applied to the starting word only.
    fromBit = 0;
  }
}

bool TRecordsBitmap::SeekBackward(int32_t& position, int32_t wanted, int32_t& counter) const {
  if (position < 2) return false;
  // Starting no higher than the record count keeps bits beyond it out of the search, so no count
  // mask is needed in the loops below.
  const int64_t candidate = std::min(int64_t{position} - 1, int64_t{recordCount_});
  if (candidate < 1) return false;
  int64_t found = 0;
  int64_t word = (candidate - 1) / 32;
  uint32_t toBit = static_cast<uint32_t>((candidate - 1) % 32);
  for (;;) {
    // Keeps bits 0 to toBit. From position 70 the candidate is 69, in word 2 with toBit 4, which
    // leaves the mask 0x1F for records 65 to 69.
    uint32_t bits = storage_[static_cast<size_t>(word)] & (kAllOnes >> (31 - toBit));
    while (bits != 0) {
      const int bit = 31 - std::countl_zero(bits);
      bits &= ~(uint32_t{1} << bit);
      position = static_cast<int32_t>(word * 32 + bit + 1);
      --counter;
      if (++found == wanted) return true;
    }
    // Here `word` is one above the word being examined, so reaching 0 means none is left; after a
    // break, the decrement below makes it the index to search.
    for (; word > 0; --word) {
      const uint32_t value = storage_[static_cast<size_t>(word - 1)];
      if (value == 0) continue;
      if (value != kAllOnes || found + 32 >= wanted) break;
      counter -= 32;
      found += 32;
      // Going backwards, the last record passed in a full word is its lowest one.
      position = static_cast<int32_t>((word - 1) * 32 + 1);
    }
    if (word == 0) return false;
    --word;
    toBit = 31;
  }
}

// Reserving the full capacity up front means returning a bitmap does not have to allocate while
// the lock is held.
TRecordsBitmapStack::TRecordsBitmapStack() { bitmaps_.reserve(kCapacity); }

TRecordsBitmapStack::~TRecordsBitmapStack() = default;

std::unique_ptr<TRecordsBitmap> TRecordsBitmapStack::TakeBitmap() {
  std::unique_ptr<TRecordsBitmap> bitmap;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!bitmaps_.empty()) {
      bitmap = std::move(bitmaps_.back());
      bitmaps_.pop_back();
    }
  }
  // Creating or clearing a bitmap happens after the lock is released, so other threads do not wait
  // for it; a popped bitmap already belongs to this caller alone.
  if (!bitmap) return std::make_unique<TRecordsBitmap>();
  bitmap->ClearAll();
  return bitmap;
}

void TRecordsBitmapStack::ReturnBitmap(std::unique_ptr<TRecordsBitmap> bitmap) {
  if (!bitmap) return;
  std::lock_guard<std::mutex> guard(lock_);
  // When the pool is full, the bitmap stays in the parameter and is freed on return, after the
  // guard has released the lock.
  if (bitmaps_.size() < kCapacity) bitmaps_.push_back(std::move(bitmap));
}

void TRecordsBitmapStack::FreeAll() {
  // Declared before the guard so that it is destroyed after it: the bitmaps are freed once the
  // lock is released.
  std::vector<std::unique_ptr<TRecordsBitmap>> freed;
  std::lock_guard<std::mutex> guard(lock_);
  freed.swap(bitmaps_);
  // The swap left a vector without capacity, so the constructor's reservation has to be made
  // again.
  bitmaps_.reserve(kCapacity);
}

size_t TRecordsBitmapStack::PooledCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return bitmaps_.size();
}

namespace {

// Never destroyed: a session freed at exit may still stop the engine,
// and its stop hook then reaches these after other statics are gone.
std::mutex& PoolHolderLock() {
  static std::mutex& lock = *new std::mutex;
  return lock;
}

std::unique_ptr<TRecordsBitmapStack>& PoolHolder() {
  static std::unique_ptr<TRecordsBitmapStack>& pool = *new std::unique_ptr<TRecordsBitmapStack>;
  return pool;
}

}  // namespace

void CreateRecordsBitmapPool() {
  std::lock_guard<std::mutex> guard(PoolHolderLock());
  // Keeps a pool that an earlier first use already made, together with the bitmaps in it.
  if (!PoolHolder()) PoolHolder() = std::make_unique<TRecordsBitmapStack>();
}

void DestroyRecordsBitmapPool() {
  // Declared ahead of the guard so that the old pool and its bitmaps are destroyed after the
  // holder lock is released.
  std::unique_ptr<TRecordsBitmapStack> pool;
  std::lock_guard<std::mutex> guard(PoolHolderLock());
  pool.swap(PoolHolder());
}

// The pool lives from engine start to engine stop.
const bool kPoolHookRegistered = RegisterEngineLibraryHook(
    TEngineLibraryStage::kRecordsBitmapPool, CreateRecordsBitmapPool, DestroyRecordsBitmapPool);

// The holder lock covers finding or creating the pool, not later use of the reference, which must
// not be used once DestroyRecordsBitmapPool has run.
TRecordsBitmapStack& RecordsBitmapPool() {
  std::lock_guard<std::mutex> guard(PoolHolderLock());
  if (!PoolHolder()) PoolHolder() = std::make_unique<TRecordsBitmapStack>();
  return *PoolHolder();
}

// A reused bitmap still has the record count of its last user, so the caller must set its own
// before counting or seeking.
std::unique_ptr<TRecordsBitmap> AcquireRecordsBitmap() { return RecordsBitmapPool().TakeBitmap(); }

void ReleaseRecordsBitmap(std::unique_ptr<TRecordsBitmap>& bitmap) {
  if (!bitmap) return;
  RecordsBitmapPool().ReturnBitmap(std::move(bitmap));
  bitmap.reset();
}

}  // namespace storage
