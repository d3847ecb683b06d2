// Records bitmaps: sets of physical record numbers of one table, one bit per
// record, and the process-wide pool they are reused from.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace storage {

// One bit per record: record r is bit (r - 1) mod 32 of word (r - 1) div 32,
// least significant bit first. Storage grows in blocks of 256 zeroed bytes
// and never shrinks, so a pooled bitmap keeps its storage for the next user.
// Bits past the record count keep whatever they hold and never count as
// records. A bitmap has no lock: the cursor or table owning it serialises use.
class TRecordsBitmap {
 public:
  static constexpr int64_t kStorageBlock = 256;

  TRecordsBitmap() = default;
  TRecordsBitmap(const TRecordsBitmap&) = delete;
  TRecordsBitmap& operator=(const TRecordsBitmap&) = delete;

  // Grows the storage to cover `bytes`; a size below 1 frees it, and then
  // the bitmap covers no records.
  void ResizeStorage(int64_t bytes);
  // Covers records 1 to n (n below 0 counts as 0).
  void SetRecordCount(int32_t n);

  // Bits of records below 1, or beyond the storage, are never touched.
  void IncludeRecord(int32_t r);
  void ExcludeRecord(int32_t r);
  bool IsRecordIncluded(int32_t r) const;

  // The whole storage, past the record count too.
  void ClearAll();
  void SetAll();

  // Word by word over this bitmap's words; words the other does not hold
  // count as empty.
  void AndWith(const TRecordsBitmap& other);
  void OrWith(const TRecordsBitmap& other);
  // Every word of the word count, the bits past the record count included.
  void Invert();
  void CopyFrom(const TRecordsBitmap& other);

  // Included records among 1 to n, and among 1 to r - 1.
  int32_t CountRecords() const;
  int32_t CountRecordsBefore(int32_t r) const;
  // CountRecords() > 0, stopping at the first included record.
  bool HasRecords() const;

  // Moves `position` to the wanted-th included record after (before) it,
  // adding (taking) one to `counter` per included record passed. When fewer
  // are there the result is false, `position` names the last included record
  // passed (unchanged when none) and `counter` has counted every one.
  bool SeekForward(int32_t& position, int32_t wanted, int32_t& counter) const;
  bool SeekBackward(int32_t& position, int32_t wanted, int32_t& counter) const;

  int64_t StorageSize() const { return static_cast<int64_t>(storage_.size()) * 4; }
  int32_t RecordCount() const { return recordCount_; }
  int64_t BitCount() const { return bitCount_; }
  int32_t WordCount() const { return wordCount_; }
  // Word i of the storage, for callers that combine bitmaps word-wise.
  uint32_t Word(int32_t i) const { return storage_[static_cast<size_t>(i)]; }

 private:
  std::vector<uint32_t> storage_;
  int32_t recordCount_ = 0;
  int64_t bitCount_ = 0;
  int32_t wordCount_ = 0;
};

// The process-wide pool of spare bitmaps, made and destroyed with the engine.
class TRecordsBitmapStack {
 public:
  static constexpr size_t kCapacity = 64;

  TRecordsBitmapStack();  // CreatePool
  ~TRecordsBitmapStack();
  TRecordsBitmapStack(const TRecordsBitmapStack&) = delete;
  TRecordsBitmapStack& operator=(const TRecordsBitmapStack&) = delete;

  // The most recently returned bitmap with every bit cleared (record count
  // and storage as last used), or a new empty one.
  std::unique_ptr<TRecordsBitmap> TakeBitmap();
  // Keeps the bitmap for reuse, or frees it when the pool is full.
  void ReturnBitmap(std::unique_ptr<TRecordsBitmap> bitmap);
  void FreeAll();
  size_t PooledCount() const;

 private:
  mutable std::mutex lock_;
  std::vector<std::unique_ptr<TRecordsBitmap>> bitmaps_;
};

// The engine's pool: engine start creates it and engine stop destroys it;
// until start (or after stop) the first use creates it.
void CreateRecordsBitmapPool();
void DestroyRecordsBitmapPool();
TRecordsBitmapStack& RecordsBitmapPool();

std::unique_ptr<TRecordsBitmap> AcquireRecordsBitmap();
// Nothing when `bitmap` is empty; else it goes back to the pool and
// `bitmap` is left empty.
void ReleaseRecordsBitmap(std::unique_ptr<TRecordsBitmap>& bitmap);

}  // namespace storage
