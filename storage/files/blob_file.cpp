/*
 * Stores values as chains of fixed-size blocks behind a file header, with a cache between callers
 * and disk. GetBlock hands out a pinned block from the cache, from disk or newly appended, and the
 * caller gives it back through ReleaseBlock. Changes only mark a block dirty until FlushBlocks
 * writes it; header changes wait likewise for WriteHeader. Allocation takes the head of the free
 * chain or appends, and freeing a value pushes its blocks back. Verification marks the blocks each
 * value keeps in ChainBlocks, which VerifyFreeChain then compares with the free chain, so it must
 * run last.
 */
#include "storage/files/blob_file.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <unordered_set>

#include "storage/files/table_scrambler.h"
#include "storage/runtime/engine_error.h"

namespace storage {
namespace {

constexpr int64_t kFileBufferBlock = 4'096;
constexpr int32_t kMinBlockSize = static_cast<int32_t>(TBlobBlockHeader::kSize) + 1;

// Findings of the verification; a chain finding is followed by the
// physical record number.
constexpr const char* kNotAligned = "BLOB blocks not aligned on even block size boundaries";
constexpr const char* kBadBlockCount = "Physical BLOB block count not correct";
constexpr const char* kBadFreePointer = "Invalid free BLOB block pointer in header";
constexpr const char* kBadOffset = "Invalid BLOB offset in BLOB file for physical record # ";
constexpr const char* kSizeMismatch = "BLOB size mismatch in BLOB file for physical record # ";
constexpr const char* kBadBlockSize = "Invalid block size in BLOB file for physical record # ";
constexpr const char* kBadLink = "Invalid intra-block pointer in BLOB file for physical record # ";
constexpr const char* kRecursiveLink = "Recursive intra-block pointer in BLOB file for physical record # ";
constexpr const char* kBadFreeChain = "Invalid free BLOB block chain in BLOB file";
constexpr const char* kLostBlocks = "BLOB blocks neither in use nor free in BLOB file";
constexpr const char* kErrorFixed = ", error fixed";

// The addition is unsigned so that a counter at INT32_MAX wraps to a negative value instead of
// overflowing a signed type.
int32_t Incremented(int32_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value) + 1u); }

// Loading and saving both use this one routine, so the transform has to undo itself. Header and
// data go through separate calls; joining them into one would change the block's format on disk.
void ScrambleBlock(uint8_t* raw, int32_t blockBytes) {
  const TScramblerKeyPair key = ScramblerKey().Content;
  ScrambleBuffer(raw, TBlobBlockHeader::kSize, key);
  ScrambleBuffer(raw + TBlobBlockHeader::kSize, static_cast<uint32_t>(blockBytes) - TBlobBlockHeader::kSize, key);
}

}  // namespace

// ----------------------------------------------------------------- TBlock

TBlock::TBlock(TBlobFile* file) : File(file), Data(static_cast<size_t>(std::max(0, file->BlockDataSize())), 0) {}

// Unsaved changes are dropped with the content. Number, pins and recency links are left to the
// caller.
void TBlock::Clear() {
  Header = TBlobBlockHeader{};
  RawHeader.fill(0);
  std::fill(Data.begin(), Data.end(), 0);
  Dirty = false;
}

// Descrambling happens in place, so the caller's buffer holds plain bytes afterwards and cannot be
// loaded a second time.
void TBlock::LoadFrom(uint8_t* raw) {
  if (File->Table->IsEncrypted()) ScrambleBlock(raw, File->BlockBytes());
  std::memcpy(RawHeader.data(), raw, TBlobBlockHeader::kSize);
  std::memcpy(Data.data(), raw + TBlobBlockHeader::kSize, Data.size());
  Header = TBlobBlockHeader::DecodeFrom(RawHeader.data());
  Dirty = false;
}

void TBlock::SaveTo(uint8_t* raw) {
  Header.EncodeTo(RawHeader.data());
  std::memcpy(raw, RawHeader.data(), TBlobBlockHeader::kSize);
  std::memcpy(raw + TBlobBlockHeader::kSize, Data.data(), Data.size());
  if (File->Table->IsEncrypted()) ScrambleBlock(raw, File->BlockBytes());
  // The block counts as clean before its bytes have reached the disk; FlushBlocks marks it dirty
  // again when the write fails.
  Dirty = false;
}

int32_t TBlock::ReadData(int32_t offset, int32_t n, uint8_t* dest) const {
  const auto size = static_cast<int32_t>(Data.size());
  // Comparing with size - offset keeps offset + n from overflowing.
  if (n < 0 || offset < 0 || n > size - offset) File->RaiseTableError(10029);
  // A corrupt used count never reaches past the block.
  const int32_t available = std::max(0, std::min<int32_t>(Header.Used, size) - offset);
  // With 30 bytes used, a read of 50 at offset 20 copies 10 and returns 10, so callers must look
  // at the result.
  const int32_t count = std::min(n, available);
  if (count > 0) std::memcpy(dest, Data.data() + offset, static_cast<size_t>(count));
  return count;
}

int32_t TBlock::WriteData(int32_t offset, int32_t n, const uint8_t* src) {
  const auto size = static_cast<int32_t>(Data.size());
  if (n < 0 || offset < 0 || n > size - offset) File->RaiseTableError(10029);
  // The end of this write becomes the end of the used bytes, even when more were used before: 10
  // bytes written at offset 0 of a block using 50 leave 10. Pieces of one block must therefore be
  // written in ascending order.
  Header.Used = static_cast<uint16_t>(offset + n);
  if (n > 0) std::memcpy(Data.data() + offset, src, static_cast<size_t>(n));
  Dirty = true;
  return n;
}

void TBlock::SetUsed(uint16_t used) {
  // An unchanged value leaves the block clean and spares a disk write; the other setters follow
  // the same rule.
  if (Header.Used == used) return;
  Header.Used = used;
  Dirty = true;
}

void TBlock::SetOwner(int32_t owner) {
  if (Header.Owner == owner) return;
  Header.Owner = owner;
  Dirty = true;
}

void TBlock::SetTotalSize(int32_t size) {
  if (Header.TotalSize == size) return;
  Header.TotalSize = size;
  Dirty = true;
}

void TBlock::SetPrevBlock(int32_t number) {
  if (Header.PrevBlock == number) return;
  Header.PrevBlock = number;
  Dirty = true;
}

void TBlock::SetNextBlock(int32_t number) {
  if (Header.NextBlock == number) return;
  Header.NextBlock = number;
  Dirty = true;
}

// ------------------------------------------------------------ TBlockStack

TBlock* TBlockStack::Pop() {
  TBlock* block;
  if (Blocks.empty()) {
    block = new TBlock(File);
  } else {
    block = Blocks.back();
    Blocks.pop_back();
    // The table may have set another block size since the block was pooled.
    block->Data.resize(static_cast<size_t>(std::max(0, File->BlockDataSize())));
    block->Clear();
  }
  // Block numbers start at 1, so 0 marks a block that stands for no place in the file yet.
  block->Number = 0;
  block->ClearPins();
  block->Older = block->Newer = nullptr;
  return block;
}

void TBlockStack::Push(TBlock* block) {
  if (block == nullptr) return;
  // A full pool deletes the block, so it must already be out of the cache and the recency list.
  if (Blocks.size() >= kCapacity) {
    delete block;
    return;
  }
  Blocks.push_back(block);
}

void TBlockStack::FreeAll() {
  for (TBlock* block : Blocks) delete block;
  Blocks.clear();
}

// -------------------------------------------------------------- TBlobFile

TBlobFile::TBlobFile(TBlobTable* table) : Table(table), Pool(this) {
  // The generator is shared by pointer so that copies of the callable continue one sequence
  // instead of repeating it.
  auto generator = std::make_shared<std::mt19937>(
      static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  RandomSlot = [generator]() { return static_cast<uint16_t>((*generator)() & 0xFFFF); };
  Sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

TBlobFile::~TBlobFile() {
  CloseFile();
  // CloseFile returns at once when the file is not open, so blocks cached without an open file are
  // given up here.
  ClearBlockCache();
}

void TBlobFile::RaiseTableError(uint16_t code) const {
  RaiseEngineError(code, {.database = Table->GetDatabaseName(), .table = Table->TableName()});
}

int32_t TBlobFile::BlockBytes() const { return BlockSize == 0 ? kDefaultBlockSize : BlockSize; }

void TBlobFile::CheckBlockSize() const {
  // A block must hold its header and at least one value byte.
  if (BlockBytes() < kMinBlockSize) RaiseTableError(8961);
}

int64_t TBlobFile::BlockPosition(int32_t number) const {
  // Block 1 starts right behind the header; with 512-byte blocks, block 3 starts 1024 bytes after
  // it. The cast comes before the multiplication so that large files do not overflow 32 bits.
  return static_cast<int64_t>(TBlobFileHeader::kSize) + static_cast<int64_t>(number - 1) * BlockBytes();
}

int32_t TBlobFile::BlocksFor(int64_t bytes) const {
  if (bytes <= 0) return 0;
  const int64_t dataSize = BlockDataSize();
  // Rounds up: 250 bytes at 100 data bytes per block need 3 blocks. The cap keeps the result
  // within the return type.
  return static_cast<int32_t>(std::min<int64_t>((bytes + dataSize - 1) / dataSize, INT32_MAX));
}

int32_t TBlobFile::CacheLimit() const {
  // A buffer of 65536 bytes with 4096-byte blocks allows 16 blocks, unless MaxBlobBlocks is lower.
  // A buffer smaller than one block gives 0, which still works because TakeSlot grows the capacity
  // when it finds nothing to reuse.
  const uint32_t byBytes = Table->BlobBufferSize() / static_cast<uint32_t>(BlockBytes());
  return static_cast<int32_t>(std::min<uint32_t>({byBytes, Table->MaxBlobBlocks(), INT32_MAX}));
}

// ---- open, close, create

void TBlobFile::OpenFile() {
  if (IsOpen) return;
  ReadAheadBlocks = 0;
  TFileHandler::OpenFile();
  // A bad block size or an unreadable header closes the file again, so a failed open does not
  // leave it half open.
  try {
    CheckBlockSize();
    ReadHeader();
  } catch (...) {
    CloseFile();
    throw;
  }
  Capacity = CacheLimit();
  // At least one block is read even when a single block is larger than the read-ahead size.
  ReadAheadBlocks = std::max(1, kReadAheadBytes / BlockBytes());
}

void TBlobFile::CloseFile() {
  if (!IsOpen) return;
  // Dirty blocks are discarded here, not written. Whoever wants to keep them must call
  // FlushBlocks, and WriteHeader for the header, before closing.
  ClearBlockCache();
  ReadWindowSize = 0;
  TFileHandler::CloseFile();
}

void TBlobFile::CreateNewFile() {
  // Checked before the file is created, so a bad block size leaves no new file behind.
  CheckBlockSize();
  TFileHandler::CreateNewFile();
  ClearBlockCache();
  Header = TBlobFileHeader{};
  // The new header exists only in memory until WriteHeader, which skips unmarked headers, is
  // called.
  Header.HeaderChanged = 1;
  Capacity = CacheLimit();
  ReadAheadBlocks = std::max(1, kReadAheadBytes / BlockBytes());
}

// ---- header

void TBlobFile::ReadHeader() {
  uint8_t bytes[TBlobFileHeader::kSize];
  {
    TFileLockGuard guard(*this);
    SeekTo(0, 0);
    ReadBytes(bytes, sizeof bytes, false);
  }
  if (Table->IsEncrypted()) ScrambleBuffer(bytes, sizeof bytes, ScramblerKey().Content);
  Header = TBlobFileHeader::DecodeFrom(bytes);
  Header.HeaderChanged = 0;
}

// These bytes are decoded without descrambling, unlike those ReadHeader takes from disk, so they
// must arrive plain.
void TBlobFile::ReadRemoteHeader(const uint8_t* bytes) {
  Header = TBlobFileHeader::DecodeFrom(bytes);
  Header.HeaderChanged = 0;
}

bool TBlobFile::RefreshHeader() {
  const TBlobFileHeader held = Header;
  ReadHeader();
  // An equal counter means nobody else has written, so the held header returns with its unsaved
  // changes and its HeaderChanged mark, which ReadHeader has just cleared. Otherwise the header
  // from disk replaces it. The block cache is not touched; the result tells the caller that its
  // blocks may be out of date.
  if (Header.ChangeCounter == held.ChangeCounter) {
    Header = held;
    return false;
  }
  return true;
}

bool TBlobFile::WriteHeader(bool force) {
  if (!force && Header.HeaderChanged == 0) return false;
  // Raised before encoding so that the written bytes carry the new value, by which RefreshHeader
  // in another process notices the change.
  Header.ChangeCounter = Incremented(Header.ChangeCounter);
  uint8_t bytes[TBlobFileHeader::kSize];
  Header.EncodeTo(bytes);
  if (Table->IsEncrypted()) ScrambleBuffer(bytes, sizeof bytes, ScramblerKey().Content);
  {
    TFileLockGuard guard(*this);
    SeekTo(0, 0);
    WriteBytes(bytes, sizeof bytes);
  }
  Table->SetWrittenSinceOpen(true);
  // Cleared only after the write, so a write that throws leaves the header marked for the next
  // attempt.
  Header.HeaderChanged = 0;
  return true;
}

void TBlobFile::TouchHeader() {
  Header.ChangeCounter = Incremented(Header.ChangeCounter);
  Header.HeaderChanged = 1;
  Table->SetWrittenSinceOpen(true);
}

int32_t TBlobFile::FirstFreeBlock() const {
  // With an empty free chain this is the number just past the last block, which GetBlock
  // understands as a request to append.
  return Header.FirstFreeBlock == 0 ? Header.NextBlock : Header.FirstFreeBlock;
}

void TBlobFile::SetFirstFreeBlock(int32_t number) {
  if (Header.FirstFreeBlock == number) return;
  Header.FirstFreeBlock = number;
  Header.HeaderChanged = 1;
}

void TBlobFile::FlushIfForced() {
  if (Table->ForceBufferFlush()) FlushFile();
}

void TBlobFile::EmptyBlocks() {
  // Blocks cached for the old file would otherwise be written past the
  // emptied header.
  ClearBlockCache();
  {
    TFileLockGuard guard(*this);
    const uint8_t none = 0;
    SeekTo(0, TBlobFileHeader::kSize);
    // Writing zero bytes sets the end of the file at the current position, here right behind the
    // header.
    WriteBytes(&none, 0);
  }
  Table->SetWrittenSinceOpen(true);
  FlushIfForced();
  // The change counter goes on, so another process holding the old value
  // cannot mistake the emptied file for its own.
  Header.Format = TBlobFileHeader::kFormat;
  Header.NextBlock = 1;
  Header.FirstFreeBlock = 0;
  Header.HeaderChanged = 1;
}

// ---- checks at open

void TBlobFile::CheckFormat() {
  if (Header.Format != TBlobFileHeader::kFormat) RaiseTableError(12035);
}

void TBlobFile::CheckStructure() {
  CheckFormat();
  if (!IsValidFreePointer(Header.FirstFreeBlock)) RaiseTableError(8961);
}

bool TBlobFile::IsValidFreePointer(int32_t pointer) const {
  // While NextBlock is 1 the file has no blocks, so the free chain can only be empty.
  if (Header.NextBlock == 1) return pointer == 0;
  return pointer >= 0 && pointer <= BlockCount();
}

// ---- the block cache

void TBlobFile::LinkNewest(TBlock* block) {
  // The block must not be in the list already, or its old neighbours would keep pointing at it.
  // The first block linked becomes both the newest and the oldest.
  block->Newer = nullptr;
  block->Older = RecentNewest;
  if (RecentNewest != nullptr) RecentNewest->Newer = block;
  RecentNewest = block;
  if (RecentOldest == nullptr) RecentOldest = block;
}

void TBlobFile::Unlink(TBlock* block) {
  // The neighbours are joined and the ends moved while the block still knows its links; clearing
  // those first would lose the rest of the list.
  if (block->Older != nullptr) block->Older->Newer = block->Newer;
  if (block->Newer != nullptr) block->Newer->Older = block->Older;
  if (RecentNewest == block) RecentNewest = block->Older;
  if (RecentOldest == block) RecentOldest = block->Newer;
  block->Older = block->Newer = nullptr;
}

void TBlobFile::MoveToNewest(TBlock* block) {
  if (RecentNewest == block) return;
  Unlink(block);
  LinkNewest(block);
}

int32_t TBlobFile::CacheIndexOf(int32_t number) const {
  // Cache is kept sorted by block number, which this binary search and the run building in
  // FlushBlocks depend on.
  auto it = std::lower_bound(Cache.begin(), Cache.end(), number,
                             [](const TBlock* b, int32_t n) { return b->Number < n; });
  if (it == Cache.end() || (*it)->Number != number) return -1;
  return static_cast<int32_t>(it - Cache.begin());
}

TBlock* TBlobFile::FindCachedBlock(int32_t number) const {
  const int32_t index = CacheIndexOf(number);
  return index < 0 ? nullptr : Cache[static_cast<size_t>(index)];
}

TBlock* TBlobFile::FindCached(int32_t number) {
  // A chain walk mostly comes back to what it just touched.
  TBlock* block = RecentNewest;
  for (int i = 0; i < 4 && block != nullptr; ++i, block = block->Older)
    if (block->Number == number) return block;
  return FindCachedBlock(number);
}

std::vector<int32_t> TBlobFile::RecentBlockNumbers() const {
  std::vector<int32_t> numbers;
  for (const TBlock* block = RecentNewest; block != nullptr; block = block->Older) numbers.push_back(block->Number);
  return numbers;
}

void TBlobFile::InsertCached(TBlock* block) {
  // The number must be set before the block is inserted, and must not change while the block is in
  // Cache, or the order breaks.
  auto it = std::lower_bound(Cache.begin(), Cache.end(), block->Number,
                             [](const TBlock* b, int32_t n) { return b->Number < n; });
  Cache.insert(it, block);
}

void TBlobFile::RemoveCached(TBlock* block) {
  const int32_t index = CacheIndexOf(block->Number);
  // A different block under the same number means the cache is inconsistent, so the call fails
  // rather than erase the wrong entry.
  if (index < 0 || Cache[static_cast<size_t>(index)] != block) RaiseTableError(8963);
  Cache.erase(Cache.begin() + index);
}

TBlock* TBlobFile::RecyclableBlock() const {
  // Searches from the oldest end. A dirty block would lose its changes and a pinned one is still
  // in a caller's hands, so both are passed over.
  for (TBlock* block = RecentOldest; block != nullptr; block = block->Newer)
    if (!block->Dirty && block->PinCount == 0) return block;
  return nullptr;
}

// A cache slot for the block number, at the newest end of the recency list
// but not yet in Cache. While the transaction lock is held, changed blocks
// are written to make room only into a journal: a rollback must be able to
// drop them, so without one the cache grows instead.
TBlock* TBlobFile::TakeSlot(int32_t number) {
  TBlock* block = nullptr;
  if (static_cast<int32_t>(Cache.size()) < Capacity) {
    block = Pool.Pop();
  } else {
    block = RecyclableBlock();
    if (block == nullptr && (!Table->TransactionLocked() || Journal != nullptr)) {
      FlushBlocks();
      block = RecyclableBlock();
    }
    if (block != nullptr) {
      // The lookup uses the old number, so this has to come before the block is renumbered below.
      RemoveCached(block);
      Unlink(block);
      block->Clear();
    } else {
      // Reached when every cached block is pinned, or is dirty and may not be written yet. The
      // raised limit lets the following calls draw from the pool too, until ApplyCacheLimits
      // lowers it.
      Capacity += kCacheGrowth;
      block = Pool.Pop();
    }
  }
  LinkNewest(block);
  block->Number = number;
  return block;
}

bool TBlobFile::EvictOne() {
  TBlock* block = RecyclableBlock();
  // Follows the same journal rule as TakeSlot, but gives up with false where TakeSlot would grow
  // the cache.
  if (block == nullptr && (!Table->TransactionLocked() || Journal != nullptr)) {
    FlushBlocks();
    block = RecyclableBlock();
  }
  if (block == nullptr) return false;
  RemoveCached(block);
  Unlink(block);
  Pool.Push(block);
  return true;
}

void TBlobFile::ApplyCacheLimits() {
  const int32_t limit = CacheLimit();
  while (static_cast<int32_t>(Cache.size()) > limit && EvictOne()) {
  }
  // If 10 blocks remain because they cannot be evicted while the limit is 8, the capacity becomes
  // 10, not 8.
  Capacity = std::max(static_cast<int32_t>(Cache.size()), limit);
}

void TBlobFile::ClearBlockCache() {
  // Dirty and pinned blocks go as well, so no caller may still hold a block pointer when this
  // runs.
  for (TBlock* block : Cache) {
    block->Older = block->Newer = nullptr;
    Pool.Push(block);
  }
  Cache.clear();
  RecentNewest = RecentOldest = nullptr;
}

void TBlobFile::ReadBlocks(int32_t first, int32_t count) {
  const int64_t blockBytes = BlockBytes();
  const int64_t bytes = count * blockBytes;
  ReadBuffer.Resize(bytes, kFileBufferBlock);
  ReadWindowPosition = BlockPosition(first);
  // Marks the file range whose images sit in ReadBuffer. TakeSlot below may call FlushBlocks,
  // which must skip this range: if block 6 were written and marked clean after its image was read,
  // the loop would load the older image over it. The guard object clears the window on an
  // exception too.
  ReadWindowSize = bytes;
  struct TWindowReset {
    int64_t& Size;
    ~TWindowReset() { Size = 0; }
  } windowReset{ReadWindowSize};

  // Blocks appended in the cache may not be on disk yet; a short read is
  // expected only where no other process can have shortened the file.
  const bool acceptShort = (Exclusive || Table->TransactionLocked()) && Table->WrittenSinceOpen();
  int64_t got = 0;
  {
    TFileLockGuard guard(*this);
    SeekTo(0, ReadWindowPosition);
    got = ReadBytes(ReadBuffer.Data, bytes, acceptShort);
  }
  // The asked-for block is handled last, so it ends as the newest.
  for (int64_t i = got / blockBytes - 1; i >= 0; --i) {
    const int32_t number = first + static_cast<int32_t>(i);
    uint8_t* image = ReadBuffer.Data + i * blockBytes;
    TBlock* block = FindCachedBlock(number);
    if (block != nullptr) {
      // A dirty block is newer than its disk image and a pinned one is being used, so neither is
      // overwritten.
      if (!block->Dirty && block->PinCount == 0) block->LoadFrom(image);
      continue;
    }
    block = TakeSlot(number);
    InsertCached(block);
    block->LoadFrom(image);
  }
}

// On success the block comes back pinned and stays in the cache until ReleaseBlock. False, with
// block null, is possible only with a cursor and means the cursor resynchronised, so the caller
// has to give up its current step.
bool TBlobFile::GetBlock(TDataFileCursor* cursor, int32_t number, int32_t count, bool readAhead, TBlock*& block) {
  block = nullptr;
  if (number <= 0 || number > Header.NextBlock) RaiseTableError(8963);

  if (number == Header.NextBlock) {
    // The product plus the header is the file size after the append, so the limit applies to the
    // end of the new block.
    if (number > kMaxBlocks ||
        static_cast<int64_t>(number) * BlockBytes() + static_cast<int64_t>(TBlobFileHeader::kSize) > kMaxFileSize)
      RaiseTableError(9479);
    // The number may still be cached if the header has since been set back to fewer blocks; that
    // block is emptied and reused, since a second entry would break the cache.
    TBlock* slot = FindCachedBlock(number);
    if (slot != nullptr) {
      MoveToNewest(slot);
      slot->Clear();
    } else {
      slot = TakeSlot(number);
      InsertCached(slot);
    }
    // An appended block always reaches the file, so the file covers every
    // block the header counts even when the block is freed unchanged.
    slot->Dirty = true;
    slot->Pin();
    // The block belongs to the file from here on, so a caller that compares its number with
    // NextBlock must do so before the call.
    Header.NextBlock = Incremented(Header.NextBlock);
    Header.HeaderChanged = 1;
    block = slot;
    return true;
  }

  if (TBlock* cached = FindCached(number); cached != nullptr) {
    MoveToNewest(cached);
    cached->Pin();
    block = cached;
    return true;
  }

  if (cursor != nullptr && !Table->StrictChangeDetection() && cursor->LockForReadAndSync()) return false;

  int32_t run = 1;
  // The run also stops at the last block of the file: from block 10 with NextBlock 13, at most
  // blocks 10 to 12 are read, whatever the caller's count.
  if (readAhead) run = std::max(1, std::min({ReadAheadBlocks, count, Header.NextBlock - number}));
  ReadBlocks(number, run);

  TBlock* loaded = FindCachedBlock(number);
  // A short read can end before the requested block, which then never entered the cache.
  if (loaded == nullptr) RaiseTableError(8963);
  loaded->Pin();
  block = loaded;
  return true;
}

void TBlobFile::ReleaseBlock(TBlock* block) {
  if (block != nullptr) block->Unpin();
}

bool TBlobFile::FlushBlocks() {
  const int64_t blockBytes = BlockBytes();
  FlushList.clear();
  for (TBlock* block : Cache) {
    // Pinned blocks may still be changing, so they stay dirty and wait for a later flush.
    if (!block->Dirty || block->PinCount != 0) continue;
    const int64_t position = BlockPosition(block->Number);
    // Two ranges overlap when each starts before the other ends; such a block is left for a flush
    // outside the read.
    const bool inWindow = ReadWindowSize > 0 && position < ReadWindowPosition + ReadWindowSize &&
                          ReadWindowPosition < position + blockBytes;
    if (!inWindow) FlushList.push_back(block);
  }
  if (FlushList.empty()) return false;

  size_t start = 0;
  // Neighbouring blocks go out in one write: 4, 5, 6 and 9 become one write of three blocks and
  // one of a single block. FlushList is ascending because Cache is.
  while (start < FlushList.size()) {
    size_t end = start + 1;
    while (end < FlushList.size() && FlushList[end]->Number == FlushList[end - 1]->Number + 1) ++end;
    const int64_t bytes = static_cast<int64_t>(end - start) * blockBytes;
    WriteBuffer.Resize(bytes, kFileBufferBlock);
    for (size_t i = start; i < end; ++i)
      FlushList[i]->SaveTo(WriteBuffer.Data + static_cast<int64_t>(i - start) * blockBytes);
    try {
      TFileLockGuard guard(*this);
      SeekTo(0, BlockPosition(FlushList[start]->Number));
      WriteBytes(WriteBuffer.Data, bytes);
    } catch (...) {
      // Whatever did not reach the file stays to be written.
      for (size_t i = start; i < FlushList.size(); ++i) FlushList[i]->Dirty = true;
      FlushList.clear();
      throw;
    }
    Table->SetWrittenSinceOpen(true);
    start = end;
  }
  FlushList.clear();
  return true;
}

// ---- allocation and chains

bool TBlobFile::AllocateBlock(TDataFileCursor* cursor, TBlock*& block) {
  const int32_t number = FirstFreeBlock();
  // Must be decided before GetBlock, which raises NextBlock on an append and would make this
  // comparison false.
  const bool appended = number == Header.NextBlock;
  if (!GetBlock(cursor, number, 1, false, block)) return false;
  int32_t next = 0;
  if (!appended) {
    // The link to the next free block is read now because Clear wipes it below.
    next = block->NextBlock();
    // A free block carries no owner and no bytes; a block with either is
    // in use by a value, and a free link out of range would leave the
    // header pointing nowhere.
    if (block->Owner() != 0 || block->Used() != 0 || next < 0 || next > BlockCount() || next == number) {
      ReleaseBlock(block);
      block = nullptr;
      RaiseTableError(8963);
    }
  }
  // For an appended block next is 0 and the chain was empty already, so nothing changes. For a
  // reused block its successor becomes the head.
  SetFirstFreeBlock(next);
  block->Clear();
  // Clear has just removed the dirty mark that GetBlock set to make sure the new block reaches the
  // file.
  if (appended) block->Dirty = true;
  return true;
}

void TBlobFile::FreeBlock(TBlock* block) {
  // No value owns the block any more: allocation tells a free block from
  // one in use by that mark.
  block->SetOwner(0);
  block->SetUsed(0);
  // The first free block is 0 exactly when the chain is empty.
  block->SetNextBlock(Header.FirstFreeBlock);
  SetFirstFreeBlock(block->Number);
}

// Frees a value's whole chain and sets firstBlock to 0 only once that has succeeded. Blocks of
// another owner raise an error unless adopt is set, which takes them over.
bool TBlobFile::FreeChain(TDataFileCursor* cursor, int32_t& firstBlock, bool adopt, int32_t recordNumber,
                          int32_t revision) {
  if (firstBlock == 0) return true;
  if (firstBlock < 0 || firstBlock > BlockCount()) RaiseTableError(8963);
  TBlock* block = nullptr;
  if (!GetBlock(cursor, firstBlock, 1, false, block)) return false;
  // A reference to a free block would free it twice, looping the chain.
  if (block->Owner() == 0 && block->Used() == 0) {
    ReleaseBlock(block);
    RaiseTableError(8963);
  }
  if (block->Owner() != revision) {
    if (!adopt) {
      ReleaseBlock(block);
      RaiseTableError(8963);
    }
    block->SetOwner(revision);
  }
  // The pin on the first block passes to FreeChainFrom, which releases it on every path. The count
  // taken from TotalSize only guides read-ahead; the links decide where the chain ends.
  if (!FreeChainFrom(cursor, block, adopt, recordNumber, revision, BlocksFor(block->TotalSize()))) return false;
  firstBlock = 0;
  return true;
}

bool TBlobFile::FreeChainFrom(TDataFileCursor* cursor, TBlock* block, bool adopt, int32_t recordNumber,
                              int32_t revision, int32_t count) {
  (void)recordNumber;
  // The first block is already loaded, so 5 blocks start with a read-ahead of 4, which shrinks by
  // one per step but not below 1.
  int32_t readAhead = count < 2 ? 1 : count - 1;
  // Every block of the chain is visited once: a link back to any earlier
  // block would otherwise put a cycle into the free chain.
  std::unordered_set<int32_t> visited{block->Number};
  try {
    while (block->NextBlock() != 0) {
      // The successor is fetched and checked before the current block is freed, because FreeBlock
      // replaces this link with one into the free chain.
      const int32_t link = block->NextBlock();
      if (link < 1 || link > BlockCount() || visited.contains(link)) RaiseTableError(8963);
      TBlock* next = nullptr;
      if (!GetBlock(cursor, link, readAhead, true, next)) {
        ReleaseBlock(block);
        return false;
      }
      // A free block in the chain would be freed twice, looping the free
      // chain.
      const bool free = next->Owner() == 0 && next->Used() == 0;
      // The fetch above added one pin, so a count over 1 means someone else is holding the block.
      if (next->PinCount > 1 || free || (next->Owner() != revision && !adopt)) {
        ReleaseBlock(next);
        RaiseTableError(8963);
      }
      next->SetOwner(revision);
      visited.insert(link);
      FreeBlock(block);
      ReleaseBlock(block);
      block = next;
      readAhead = std::max(1, readAhead - 1);
    }
    FreeBlock(block);
  } catch (...) {
    // Only the current block is still pinned here: a rejected successor was released before the
    // error was raised.
    ReleaseBlock(block);
    throw;
  }
  ReleaseBlock(block);
  return true;
}

// ---- locks

uint16_t TBlobFile::DrawSlot() {
  const uint16_t slot = RandomSlot();
  // Slot 0 is folded into 1, so slots run from 1 to 65535 and the lock offset is at least one byte
  // below kReadLockBase.
  return slot == 0 ? 1 : slot;
}

void TBlobFile::Wait() {
  if (Sleep) Sleep(kLockWaitMs);
}

// Each reader locks one byte at a random slot, so several can hold a read lock together. A failed
// attempt draws a new slot instead of waiting for the same one. On success the caller must keep
// the slot for UnlockRead; on failure it is left unchanged.
bool TBlobFile::LockRead(uint16_t& slot) {
  for (int32_t attempt = 0; attempt < LockAttempts; ++attempt) {
    if (attempt > 0) Wait();
    const uint16_t drawn = DrawSlot();
    if (LockBytes(true, 1, kReadLockBase - drawn)) {
      slot = drawn;
      return true;
    }
  }
  return false;
}

bool TBlobFile::UnlockRead(uint16_t slot) { return LockBytes(false, 1, kReadLockBase - slot); }

// Tries the same range each time and waits only between attempts: 3 attempts make 2 waits before
// it returns false.
bool TBlobFile::LockWrite() {
  for (int32_t attempt = 0; attempt < LockAttempts; ++attempt) {
    if (attempt > 0) Wait();
    if (LockBytes(true, kWriteLockLength, kWriteLockOffset)) return true;
  }
  return false;
}

bool TBlobFile::UnlockWrite() { return LockBytes(false, kWriteLockLength, kWriteLockOffset); }

// ---- verify and repair

bool TBlobFile::VerifyHeader(TDataFileCursor* cursor, bool verifyOnly) {
  bool sound = true;
  auto log = [&](const char* text) {
    sound = false;
    if (cursor != nullptr) cursor->DoLog(std::string(text) + (verifyOnly ? "" : kErrorFixed));
  };
  const int64_t blockBytes = BlockBytes();
  int64_t size = GetSize();
  const int64_t header = TBlobFileHeader::kSize;
  // With 512-byte blocks, 1100 bytes behind the header leave 76 over, and a repair cuts the file
  // back to 1024 bytes behind it.
  if (size > header && (size - header) % blockBytes != 0) {
    log(kNotAligned);
    if (!verifyOnly) {
      size -= (size - header) % blockBytes;
      {
        const uint8_t none = 0;
        TFileLockGuard guard(*this);
        SeekTo(0, size);
        WriteBytes(&none, 0);
      }
      Table->SetWrittenSinceOpen(true);
      FlushIfForced();
    }
  }
  // A file shorter than its header counts as having no blocks. When only verifying, the division
  // ignores an incomplete block at the end.
  const int64_t blocks = std::max<int64_t>(0, size - header) / blockBytes;
  if (Header.NextBlock != blocks + 1) {
    log(kBadBlockCount);
    if (!verifyOnly) Header.NextBlock = static_cast<int32_t>(std::min<int64_t>(blocks + 1, INT32_MAX));
  }
  // Runs after the block count check because the valid range depends on NextBlock, which a repair
  // has corrected by now.
  if (!IsValidFreePointer(Header.FirstFreeBlock)) {
    log(kBadFreePointer);
    if (!verifyOnly) Header.FirstFreeBlock = 0;
  }
  if (!verifyOnly) {
    // A repair marks the header for writing even when nothing was wrong; the write itself is left
    // to WriteHeader.
    Header.Format = TBlobFileHeader::kFormat;
    Header.HeaderChanged = 1;
  }
  return sound;
}

// The check runs on a table opened exclusively, so its reads never need
// to resynchronise; the cursor only takes the log lines.
bool TBlobFile::VerifyChain(TDataFileCursor* cursor, bool verifyOnly, bool adopt, int32_t recordNumber,
                            int32_t revision, int32_t& firstBlock) {
  bool sound = true;
  auto log = [&](const char* text) {
    sound = false;
    if (cursor != nullptr)
      cursor->DoLog(std::string(text) + std::to_string(recordNumber) + (verifyOnly ? "" : kErrorFixed));
  };
  if (firstBlock == 0) return true;
  // A reference outside the file would append a block or read past the end.
  if (firstBlock < 0 || firstBlock > BlockCount()) {
    log(kBadOffset);
    if (!verifyOnly) firstBlock = 0;
    return false;
  }
  const bool repair = !verifyOnly;
  // Owners are taken over only in a repair; a verification only accepts them.
  auto ownedOrAdopted = [&](TBlock* b) {
    if (b->Owner() == revision) return true;
    if (!adopt) return false;
    if (repair) b->SetOwner(revision);
    return true;
  };

  TBlock* first = nullptr;
  // With a null cursor GetBlock either delivers a block or raises an error, so its result needs no
  // test.
  GetBlock(nullptr, firstBlock, 1, false, first);
  // The first block stays pinned for the whole walk because its total size may be corrected at the
  // end; the others are released as the walk moves on.
  TBlock* block = first;
  try {
    if (!ownedOrAdopted(first)) {
      log(kBadOffset);
      if (repair) firstBlock = 0;
      ReleaseBlock(first);
      return false;
    }
    if (repair) first->SetPrevBlock(0);
    const int64_t total = first->TotalSize();
    if (total <= 0) {
      log(kSizeMismatch);
      if (repair) firstBlock = 0;
      ReleaseBlock(first);
      return false;
    }
    // A block that an earlier chain keeps cannot start this one as well.
    if (TrackingChains && ChainBlocks[static_cast<size_t>(first->Number)]) {
      log(kBadOffset);
      if (repair) firstBlock = 0;
      ReleaseBlock(first);
      return false;
    }
    const int32_t dataSize = BlockDataSize();
    std::unordered_set<int32_t> visited{first->Number};
    int64_t sum = 0;
    bool sizeReported = false;
    while (block->NextBlock() != 0) {
      // A block with a successor must be full, up to what the value still lacks. With 100 data
      // bytes per block and a total of 250, the first two blocks must each say 100.
      if (block->Used() != std::min<int64_t>(dataSize, total - sum)) {
        log(kBadBlockSize);
        sizeReported = true;
        // Blocks behind the cut are not marked as kept, so VerifyFreeChain can return them to the
        // free chain later.
        if (repair) block->SetNextBlock(0);
        break;
      }
      const int32_t link = block->NextBlock();
      if (link < 1 || link > BlockCount()) {
        log(kBadLink);
        if (repair) block->SetNextBlock(0);
        break;
      }
      TBlock* next = nullptr;
      GetBlock(nullptr, link, BlocksFor(total - sum), true, next);
      // The extra pin reveals a link to the first or the current block, which this walk still
      // holds; visited catches the blocks it has released.
      if (next->PinCount > 1 || visited.contains(link)) {
        ReleaseBlock(next);
        log(kRecursiveLink);
        if (repair) block->SetNextBlock(0);
        break;
      }
      // A block that an earlier value already keeps is refused here, so two values cannot share
      // the rest of a chain.
      if (!ownedOrAdopted(next) || (TrackingChains && ChainBlocks[static_cast<size_t>(link)])) {
        ReleaseBlock(next);
        log(kBadLink);
        if (repair) block->SetNextBlock(0);
        break;
      }
      visited.insert(link);
      // Backward links are not checked, only rewritten from the forward links during a repair.
      if (repair) next->SetPrevBlock(block->Number);
      sum += block->Used();
      if (block != first) ReleaseBlock(block);
      block = next;
    }
    // The last block can hold no more than its data size, whatever it says.
    if (block->Used() > dataSize) {
      if (!sizeReported) log(kBadBlockSize);
      if (repair) block->SetUsed(static_cast<uint16_t>(dataSize));
    }
    sum += std::min<int32_t>(block->Used(), dataSize);
    // The blocks the value keeps; in a verification that is the chain up
    // to the first damage, as a repair would leave it.
    if (TrackingChains)
      for (int32_t number : visited) ChainBlocks[static_cast<size_t>(number)] = true;
    // If a total of 250 was recorded but the chain was cut after two blocks of 100, the sum is 200
    // and a repair records 200.
    if (sum != total) {
      log(kSizeMismatch);
      if (repair) first->SetTotalSize(static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX)));
    }
  } catch (...) {
    if (block != first) ReleaseBlock(block);
    ReleaseBlock(first);
    throw;
  }
  // When the walk ended on the first block, both names mean one pin, which must be released only
  // once.
  if (block != first) ReleaseBlock(block);
  ReleaseBlock(first);
  return sound;
}

void TBlobFile::StartChainTracking() {
  // Indexed directly by block number, so there is one entry more than there are blocks and entry 0
  // stays unused.
  ChainBlocks.assign(static_cast<size_t>(BlockCount()) + 1, false);
  TrackingChains = true;
}

bool TBlobFile::VerifyFreeChain(TDataFileCursor* cursor, bool verifyOnly, bool complete) {
  TrackingChains = false;
  // If not every chain was followed, an unmarked block may still belong to a value, so nothing is
  // concluded and nothing is freed.
  if (!complete) {
    ChainBlocks.clear();
    return true;
  }
  const int32_t count = BlockCount();
  // Marks already set are kept; blocks added since tracking began count as not kept by a value.
  ChainBlocks.resize(static_cast<size_t>(count) + 1, false);
  bool sound = true;
  auto log = [&](const char* text) {
    sound = false;
    if (cursor != nullptr) cursor->DoLog(std::string(text) + (verifyOnly ? "" : kErrorFixed));
  };
  // Walk the chain as it stands: it may only hold blocks no value keeps,
  // each once.
  std::vector<bool> onChain(static_cast<size_t>(count) + 1, false);
  bool chainBad = false;
  for (int32_t n = Header.FirstFreeBlock; n != 0 && !chainBad;) {
    // The range test comes first because it guards both lookups. The onChain test ends a looping
    // chain, so the walk takes at most count steps.
    if (n < 1 || n > count || onChain[static_cast<size_t>(n)] || ChainBlocks[static_cast<size_t>(n)]) {
      chainBad = true;
      break;
    }
    onChain[static_cast<size_t>(n)] = true;
    TBlock* block = nullptr;
    GetBlock(nullptr, n, 1, false, block);
    n = block->NextBlock();
    ReleaseBlock(block);
  }
  bool lost = false;
  // Lost blocks are searched for only when the chain is good; a bad one is rebuilt from the marks
  // anyway, which picks them up.
  for (int32_t n = 1; n <= count && !chainBad && !lost; ++n)
    lost = !ChainBlocks[static_cast<size_t>(n)] && !onChain[static_cast<size_t>(n)];
  if (chainBad) log(kBadFreeChain);
  if (lost) log(kLostBlocks);
  if (sound || verifyOnly) {
    ChainBlocks.clear();
    return sound;
  }
  // Every block no value keeps goes on the chain, lowest first, marked
  // free as FreeBlock marks it.
  int32_t next = 0;
  // Going downwards lets each block link to the free one above it. With 5 blocks, of which 2 and 4
  // are kept, the links become 5 -> 0, 3 -> 5 and 1 -> 3, and the header points to 1.
  for (int32_t n = count; n >= 1; --n) {
    if (ChainBlocks[static_cast<size_t>(n)]) continue;
    TBlock* block = nullptr;
    GetBlock(nullptr, n, 1, false, block);
    block->SetOwner(0);
    block->SetUsed(0);
    block->SetNextBlock(next);
    ReleaseBlock(block);
    next = n;
  }
  SetFirstFreeBlock(next);
  ChainBlocks.clear();
  // The result reports that damage was found, even though the chain has now been rebuilt.
  return false;
}

}  // namespace storage
