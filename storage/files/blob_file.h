// The blob file of an open table: its header in memory, its blocks served
// through a cache with read-ahead and gathered writes, the free chain of
// released blocks, the block chains of values, the reader and writer
// byte-range locks, and the checks of the header and of one value's chain
// in verify and repair. One object per open table per process, shared by
// every cursor of the table.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "storage/files/blob_file_header.h"
#include "storage/files/blob_file_owner.h"
#include "storage/files/block_buffer.h"
#include "storage/files/data_file_owner.h"
#include "storage/files/file_handler.h"

namespace storage {

class TBlobFile;

// One cached block: its decoded header and its value bytes. Changing a
// header member to another value marks the block dirty.
class TBlock {
 public:
  explicit TBlock(TBlobFile* file);  // zero header, zero data of the file's data size
  TBlock(const TBlock&) = delete;
  TBlock& operator=(const TBlock&) = delete;

  // Header, data and decoded members zeroed; not dirty.
  void Clear();
  // Takes one block image of the file's block size, unscrambling it in
  // place when the table is encrypted; not dirty.
  void LoadFrom(uint8_t* raw);
  // Writes the block image, scrambled when the table is encrypted; not dirty.
  void SaveTo(uint8_t* raw);
  // Copies at most n value bytes from the offset, no more than the block
  // uses there; the count copied. A range outside the block's data: 10029.
  int32_t ReadData(int32_t offset, int32_t n, uint8_t* dest) const;
  // Copies n bytes in at the offset; the block then uses offset + n bytes.
  // A range outside the block's data: 10029.
  int32_t WriteData(int32_t offset, int32_t n, const uint8_t* src);

  uint16_t Used() const { return Header.Used; }
  int32_t Owner() const { return Header.Owner; }
  int32_t TotalSize() const { return Header.TotalSize; }
  int32_t PrevBlock() const { return Header.PrevBlock; }
  int32_t NextBlock() const { return Header.NextBlock; }
  void SetUsed(uint16_t used);
  void SetOwner(int32_t owner);
  void SetTotalSize(int32_t size);
  void SetPrevBlock(int32_t number);
  void SetNextBlock(int32_t number);
  const uint8_t* DataPointer() const { return Data.data(); }

  void Pin() { ++PinCount; }
  void Unpin() {
    if (PinCount > 0) --PinCount;
  }
  void ClearPins() { PinCount = 0; }

  TBlobFile* File;
  bool Dirty = false;
  uint16_t PinCount = 0;  // a pinned block is never recycled, evicted or written
  int32_t Number = 0;
  std::array<uint8_t, TBlobBlockHeader::kSize> RawHeader{};  // as last loaded or saved
  std::vector<uint8_t> Data;                                  // the file's block data size
  TBlock* Older = nullptr;                                    // recency list
  TBlock* Newer = nullptr;

 private:
  TBlobBlockHeader Header;
};

// Spare block objects of one blob file.
class TBlockStack {
 public:
  static constexpr size_t kCapacity = 32;

  explicit TBlockStack(TBlobFile* file) : File(file) {}
  TBlockStack(const TBlockStack&) = delete;
  TBlockStack& operator=(const TBlockStack&) = delete;
  ~TBlockStack() { FreeAll(); }

  // The last pooled block, or a new one: cleared, unpinned, unlinked and
  // sized to the file's block data size.
  TBlock* Pop();
  // A block given back while the pool is full is freed.
  void Push(TBlock* block);
  void FreeAll();
  size_t Count() const { return Blocks.size(); }

 private:
  TBlobFile* File;
  std::vector<TBlock*> Blocks;
};

class TBlobFile : public TFileHandler {
 public:
  // Reader slots count down from 0xFFFFFFFF; the writer takes them all.
  static constexpr int64_t kReadLockBase = 0xFFFFFFFFll;
  static constexpr int64_t kWriteLockOffset = 0xFFFEFFFFll;
  static constexpr int64_t kWriteLockLength = 65'536;
  static constexpr int32_t kLockAttempts = 32'767;
  static constexpr int kLockWaitMs = 3;
  static constexpr int32_t kMaxBlocks = 2'000'000'000;
  static constexpr int64_t kMaxFileSize = 4'000'000'000;
  static constexpr int32_t kReadAheadBytes = 16'384;
  static constexpr int32_t kCacheGrowth = 32;
  static constexpr int32_t kDefaultBlockSize = 512;  // a block size of 0 means this

  // The owning table must outlive the blob file.
  explicit TBlobFile(TBlobTable* table);  // CreateBlobFile
  ~TBlobFile() override;

  // The table sets BlockSize before opening or creating.
  void OpenFile() override;
  // Drops the cache without writing: the table writes its buffers first.
  void CloseFile() override;
  // Creates (replacing) the file with an empty header in memory; nothing
  // reaches the disk until the table writes its buffers.
  void CreateNewFile() override;

  // Header.
  void ReadHeader();
  // A remote table's header, as the server's open reply carries it.
  void ReadRemoteHeader(const uint8_t* bytes);
  bool WriteHeader(bool force);
  void TouchHeader();
  // True when the file's header had another change counter; Header then
  // holds the file's header. The table drops the cache on true.
  bool RefreshHeader();
  int32_t ChangeCounter() const { return Header.ChangeCounter; }
  // The head of the free chain, or the next block when the chain is empty.
  int32_t FirstFreeBlock() const;
  void SetFirstFreeBlock(int32_t number);
  // A damaged count below 1 reads as no block.
  int32_t BlockCount() const { return std::max(Header.NextBlock, 1) - 1; }
  int32_t BlockBytes() const;  // BlockSize, 0 taken as 512
  int32_t BlockDataSize() const { return BlockBytes() - static_cast<int32_t>(TBlobBlockHeader::kSize); }
  // Blocks for a value of that many bytes, rounded up; 0 for none.
  int32_t BlocksFor(int64_t bytes) const;
  int64_t BlockPosition(int32_t number) const;
  void EmptyBlocks();

  // Blocks. Every block handed out is pinned and goes back through
  // ReleaseBlock. GetBlock and AllocateBlock return false, with no block,
  // when the cursor found the table changed and resynchronised; the cursor
  // may be null (no change check).
  bool GetBlock(TDataFileCursor* cursor, int32_t number, int32_t count, bool readAhead, TBlock*& block);
  void ReleaseBlock(TBlock* block);
  bool AllocateBlock(TDataFileCursor* cursor, TBlock*& block);
  void FreeBlock(TBlock* block);
  // Frees a value's chain and sets firstBlock to 0. Without adopt a block
  // of another owner is corruption (8963); with it the block is taken over.
  bool FreeChain(TDataFileCursor* cursor, int32_t& firstBlock, bool adopt, int32_t recordNumber, int32_t revision);
  // Frees the pinned block and the chain behind it, releasing the block.
  bool FreeChainFrom(TDataFileCursor* cursor, TBlock* block, bool adopt, int32_t recordNumber, int32_t revision,
                     int32_t count);
  bool FlushBlocks();
  void ClearBlockCache();
  void ApplyCacheLimits();

  // Checks at open.
  void CheckStructure();
  void CheckFormat();
  bool IsValidFreePointer(int32_t pointer) const;
  // The header's block count, but no more blocks than the file holds at
  // least in part: what a verify or repair pass may track.
  int32_t ReadableBlockCount();
  // Verify (and unless verifyOnly, repair): one log line per finding
  // through the cursor; false when anything was found.
  bool VerifyHeader(TDataFileCursor* cursor, bool verifyOnly);
  bool VerifyChain(TDataFileCursor* cursor, bool verifyOnly, bool adopt, int32_t recordNumber, int32_t revision,
                   int32_t& firstBlock);
  // Around the chain checks of a verify or repair run: from the start on,
  // VerifyChain notes every block it keeps in a chain; the free chain is
  // then checked against those blocks (a block in use, a loop, a link out
  // of the file, or blocks that belong nowhere) and, unless verifyOnly,
  // built anew from every block that no chain keeps. Without every chain
  // checked (complete false) the free blocks cannot be judged: nothing is
  // reported or changed.
  void StartChainTracking();
  bool VerifyFreeChain(TDataFileCursor* cursor, bool verifyOnly, bool complete);

  // Locks between processes; none of them waits except by retrying.
  bool LockRead(uint16_t& slot);
  bool UnlockRead(uint16_t slot);
  bool LockWrite();
  bool UnlockWrite();

  // Raises with the table's name and database.
  [[noreturn]] void RaiseTableError(uint16_t code) const;

  // The cache as it stands, for checks: count, capacity, a cached block
  // (neither pinned nor moved) and the block numbers, most recent first.
  int32_t CachedBlockCount() const { return static_cast<int32_t>(Cache.size()); }
  int32_t CacheCapacity() const { return Capacity; }
  TBlock* FindCachedBlock(int32_t number) const;
  std::vector<int32_t> RecentBlockNumbers() const;

  TBlobTable* Table;
  TBlobFileHeader Header;
  uint16_t BlockSize = 0;
  int32_t ReadAheadBlocks = 0;

  // Injectable for tests: the reader-slot draw (any 16-bit value), the
  // wait between lock attempts, and the number of attempts.
  std::function<uint16_t()> RandomSlot;
  std::function<void(int milliseconds)> Sleep;
  int32_t LockAttempts = kLockAttempts;

 private:
  void CheckBlockSize() const;
  int32_t CacheLimit() const;
  void ReadBlocks(int32_t first, int32_t count);
  TBlock* FindCached(int32_t number);
  int32_t CacheIndexOf(int32_t number) const;  // -1 when absent
  void InsertCached(TBlock* block);
  void RemoveCached(TBlock* block);  // absent: 8963
  TBlock* RecyclableBlock() const;
  TBlock* TakeSlot(int32_t number);
  bool EvictOne();
  void LinkNewest(TBlock* block);
  void Unlink(TBlock* block);
  void MoveToNewest(TBlock* block);
  void FlushIfForced();
  uint16_t DrawSlot();
  void Wait();

  TBlockBuffer ReadBuffer;
  TBlockBuffer WriteBuffer;
  int64_t ReadWindowPosition = 0;
  int64_t ReadWindowSize = 0;  // 0 when no read is in progress
  std::vector<TBlock*> Cache;  // sorted by block number
  int32_t Capacity = 0;
  TBlock* RecentNewest = nullptr;
  TBlock* RecentOldest = nullptr;
  std::vector<TBlock*> FlushList;
  TBlockStack Pool;
  std::vector<bool> ChainBlocks;  // by block number, while tracking
  bool IsChainBlock(int32_t n) const {
    return n >= 0 && static_cast<size_t>(n) < ChainBlocks.size() && ChainBlocks[static_cast<size_t>(n)];
  }
  bool TrackingChains = false;
};

}  // namespace storage
