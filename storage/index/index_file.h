// The index file of one open table: its header in memory, a page cache per
// index slot, page allocation with a free-page chain per index, the
// reader and writer byte-range locks, the index descriptors (primary,
// secondary, temporary) and the checks of the header at open, in verify
// and in repair.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "storage/files/file_handler.h"
#include "storage/index/index_cursor.h"
#include "storage/index/index_file_header.h"
#include "storage/index/index_page.h"

namespace storage {

class TIndexFile : public TFileHandler {
 public:
  // Reader slots and the writer's range, counted down from 0xFFFFFFFF.
  static constexpr int64_t kReadLockBase = 0xFFFFFFFFll;
  static constexpr int64_t kWriteLockOffset = 0xFFFEFFFFll;
  static constexpr int64_t kWriteLockLength = 65536;
  static constexpr int32_t kLockAttempts = 32767;
  static constexpr int kLockWaitMs = 3;
  static constexpr int32_t kDefaultIndexBufferSize = 16384;

  explicit TIndexFile(TIndexTable* table);  // CreateIndexFile
  ~TIndexFile() override;

  void OpenFile() override;
  void CloseFile() override;
  void CreateNewFile() override;

  // Header.
  void ReadHeader();
  bool WriteHeader(bool force);
  void MarkHeaderChanged();
  bool RefreshHeader();
  void CheckVersion();
  void CheckHeader();
  void EmptyIndexFile();
  void IncRecordCount();
  void DecRecordCount();
  void SetRecordCount(int32_t n);
  int32_t GetRecordCount() const { return Header.RecordCount(); }
  uint32_t GetChangeCounter() const { return Header.ChangeCounter(); }

  // Descriptor fields by slot.
  uint32_t GetRootPageNumber(int slot) const;
  void SetRootPageNumber(int slot, uint32_t page);
  uint32_t GetTextParamPageNumber(int slot) const;
  void SetTextParamPageNumber(int slot, uint32_t page);
  // The next page number when the slot's chain is empty.
  uint32_t GetFirstFreePage(int slot) const;
  void SetFirstFreePage(int slot, uint32_t page);
  uint32_t GetNextPageNumber(int slot) const;
  void SetNextPageNumber(int slot, uint32_t page);
  uint32_t PageCount(int slot) const { return GetNextPageNumber(slot) - 1; }
  bool GetInternalPrimary() const { return Header.InternalPrimary(); }
  void SetInternalPrimary(bool value);
  uint8_t GetIndexCount() const { return Header.IndexCount(); }
  void SetIndexCount(uint8_t count);
  std::array<uint16_t, kMaxKeyFields> GetKeyFieldNumbers(int slot) const;
  TIndexDescriptor GetIndexDescriptor(int slot) const { return DescriptorOf(slot); }
  // The slot's descriptor decoded; decoded again only when its stored
  // bytes changed since.
  const TIndexDescriptor& DescriptorOf(int slot) const;
  bool IsValidPageNumber(uint32_t n) const;
  bool IsTemporarySlot(int slot) const;

  // Pages of the cursor's current index; every page returned is pinned and
  // must be released.
  bool GetPage(TIndexCursor& cursor, uint32_t number, bool isNew, TPage*& page);
  void ReleasePage(TPage* page);
  void AllocatePage(TIndexCursor& cursor, TPage*& page);
  void FreeIndexPage(TIndexCursor& cursor, TPage* page);
  bool GetRootPage(TIndexCursor& cursor, TPage*& page, bool& restart);
  bool GetTextParamPage(TIndexCursor& cursor, TPage*& page, bool& restart);
  bool FlushPages(bool temporary);
  void DiscardPages(bool temporary);
  void TrimCache();

  // Locks between processes.
  bool LockRead(uint16_t& slot);
  bool UnlockRead(uint16_t slot);
  bool LockWrite();
  bool UnlockWrite();

  // Descriptors.
  void SetPrimaryIndex(const TIndexDescriptor& definition);
  void AddIndexDescriptor(const TIndexDescriptor& definition);
  void SetIndexDescriptor(int slot, const TIndexDescriptor& definition);
  void RenameIndexDescriptor(int slot, const TIndexDescriptor& definition);
  void DeleteIndexDescriptor(int slot, bool remove);
  void DropTemporaryIndexes();
  static void ClearIndexDescriptor(TIndexDescriptor& descriptor) { descriptor = TIndexDescriptor{}; }
  bool IndexNameExists(const std::string& name) const;

  bool VerifyIndexFile(TIndexCursor& cursor, bool verifyOnly);

  // Raises with the table's name and database.
  [[noreturn]] void RaiseTableError(uint16_t code) const;

  TIndexTable* Table;
  TIndexFileHeader Header;
  std::unique_ptr<TFileHandler> TempFile;
  uint32_t TempNextPage = 1;

  // Injectable for tests: the reader-slot draw (any 16-bit value), the
  // wait between lock attempts, and the number of attempts.
  std::function<uint16_t()> RandomSlot;
  std::function<void(int milliseconds)> Sleep;
  int32_t LockAttempts = kLockAttempts;

  // The cache of one slot: pages by number, and the recently-used chain,
  // most recent at the head.
  struct TSlotCache {
    std::unordered_map<uint32_t, std::unique_ptr<TPage>> Pages;
    size_t Capacity = 0;
    TPage* Head = nullptr;
    TPage* Tail = nullptr;
  };
  TSlotCache& CacheOf(int slot) { return caches_[static_cast<size_t>(slot)]; }
  TPageStack& Pool() { return pool_; }

 private:
  // Block 0 as stored, unscrambled.
  std::array<uint8_t, kIndexBlockSize> ReadHeaderBlock();
  // Stores a page pointer of a descriptor; the header changes only when it differs.
  void SetDescriptorPage(int slot, size_t offset, uint32_t page);
  size_t CacheLimit() const;
  TPage* FindCachedPage(int slot, uint32_t number) const;
  TPage* ObtainPage(int slot);
  // Writes the least recently used dirty pages of the slot that no one
  // holds, up to a quarter of its capacity, in page order; answers whether
  // it wrote any.
  bool WriteOldestPages(int slot);
  void WritePagesInOrder(TFileHandler& file, std::vector<TPage*>& pages);
  void ChainRemove(TSlotCache& cache, TPage* page);
  void ChainPushFront(TSlotCache& cache, TPage* page);
  void ReadPage(int slot, uint32_t number, bool isNew, TPage* page);
  // Stores one dirty page and clears its dirty flag.
  void WriteCachedPage(int slot, TPage* page);
  void BindPage(TPage* page, int slot);
  TFileHandler& FileOfSlot(int slot);
  void InsertCached(int slot, std::unique_ptr<TPage> page);
  std::unique_ptr<TPage> RemoveCached(int slot, TPage* page);
  void CheckDescriptorFields(int slot, const TIndexDescriptor& d);
  uint16_t DrawSlot();
  void Wait();

  struct TDecodedDescriptor {
    std::array<uint8_t, TIndexDescriptor::kSize> Bytes{};
    TIndexDescriptor Descriptor;
    bool Valid = false;
  };
  mutable std::array<TDecodedDescriptor, kIndexSlotCount> decoded_;
  TPageStack pool_;
  std::vector<TSlotCache> caches_;
  std::vector<uint8_t> readBuffer_;
  std::vector<uint8_t> writeBuffer_;
};

}  // namespace storage
