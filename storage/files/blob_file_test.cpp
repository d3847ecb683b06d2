/*
 * Drives a real blob file in a temporary folder and checks both the bytes on disk and the cache in
 * memory. Helpers write and read values as block chains in the same way a cursor would, and the
 * fixture creates the file or reopens it with an empty cache. Because closing drops unwritten
 * blocks, a test that needs data on disk goes through a flush and a header write first. A stub
 * table supplies the settings, which tests switch while the file is open, and a test cursor
 * records log lines and resynchronisation calls.
 */
#include "storage/files/blob_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/forked_child_testing.h"
#include "storage/files/data_file_testing.h"
#include "storage/files/file_list.h"
#include "storage/files/table_scrambler.h"
#include "storage/runtime/engine_error.h"

namespace storage {
namespace {

using testing::AppendToFile;
using testing::ErrorCodeOf;
using testing::FileBytes;
using testing::TDataFileTestCursor;
using testing::TTempFolder;

// Stands in for the owning table with plain fields, so a test can change a setting between two
// calls. The default buffer of 32,768 bytes holds 64 blocks of 512 bytes, well under MaxBlocks.
class TBlobTestTable : public TBlobTable {
 public:
  std::string TableName() const override { return "Test"; }
  std::string GetDatabaseName() const override { return "TestDatabase"; }
  bool IsEncrypted() const override { return Encrypted; }
  bool TransactionLocked() const override { return Transaction; }
  bool WrittenSinceOpen() const override { return Written; }
  void SetWrittenSinceOpen(bool value) override { Written = value; }
  bool StrictChangeDetection() const override { return Strict; }
  bool ForceBufferFlush() const override { return false; }
  uint32_t BlobBufferSize() const override { return BufferSize; }
  uint32_t MaxBlobBlocks() const override { return MaxBlocks; }

  bool Encrypted = false;
  bool Transaction = false;
  bool Written = false;
  bool Strict = false;
  uint32_t BufferSize = 32'768;
  uint32_t MaxBlocks = 8'192;
};

std::vector<uint8_t> Pattern(size_t size, uint8_t seed = 1) {
  std::vector<uint8_t> bytes(size);
  // i * 7 alone repeats every 256 bytes; the i / 251 term shifts it, so bytes 0 and 256 are 1 and
  // 2 with the default seed. Misplaced blocks therefore show up in a comparison.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
  return bytes;
}

// The range must lie inside the bytes; nothing is clamped, so tests assert the file size before
// slicing.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
  return {bytes.begin() + static_cast<ptrdiff_t>(from), bytes.begin() + static_cast<ptrdiff_t>(from + count)};
}

std::vector<uint8_t> BlockHeaderBytes(const TBlobBlockHeader& header) {
  std::vector<uint8_t> bytes(TBlobBlockHeader::kSize);
  header.EncodeTo(bytes.data());
  return bytes;
}

// Writes a value as a chain the way the cursor does; its first block.
int32_t WriteValue(TBlobFile& file, const std::vector<uint8_t>& value, int32_t revision) {
  const auto dataSize = static_cast<size_t>(file.BlockDataSize());
  TBlock* block = nullptr;
  file.AllocateBlock(nullptr, block);
  const int32_t first = block->Number;
  block->SetOwner(revision);
  // The total size goes into the first block alone; later blocks keep the 0 they were allocated
  // with.
  block->SetTotalSize(static_cast<int32_t>(value.size()));
  // The end is tested after the write, so an empty value still takes one block and a value of
  // exactly 494 bytes gets no empty second one. 1200 bytes become 494, 494 and 212.
  for (size_t done = 0;;) {
    const size_t n = std::min(dataSize, value.size() - done);
    block->WriteData(0, static_cast<int32_t>(n), value.data() + done);
    done += n;
    if (done == value.size()) break;
    TBlock* next = nullptr;
    // The current block stays pinned during this allocation. Otherwise a full cache could recycle
    // it before its forward link is set.
    file.AllocateBlock(nullptr, next);
    next->SetPrevBlock(block->Number);
    next->SetOwner(revision);
    block->SetNextBlock(next->Number);
    file.ReleaseBlock(block);
    block = next;
  }
  file.ReleaseBlock(block);
  return first;
}

std::vector<uint8_t> ReadValue(TBlobFile& file, int32_t first) {
  std::vector<uint8_t> value;
  for (int32_t number = first; number != 0;) {
    TBlock* block = nullptr;
    // The count of 64 is only an upper wish; the file's own read-ahead limit and its last block
    // cut it down.
    file.GetBlock(nullptr, number, 64, true, block);
    std::vector<uint8_t> part(static_cast<size_t>(file.BlockDataSize()));
    // ReadData returns no more than the block uses, so the part shrinks to the value bytes, for
    // example 106 in the second block of a 600-byte value.
    part.resize(static_cast<size_t>(block->ReadData(0, file.BlockDataSize(), part.data())));
    value.insert(value.end(), part.begin(), part.end());
    // The link is taken before the release, since an unpinned block may be recycled for another
    // number.
    number = block->NextBlock();
    file.ReleaseBlock(block);
  }
  return value;
}

// The block's header as the cache holds it, read through a get.
TBlobBlockHeader HeaderOf(TBlobFile& file, int32_t number) {
  TBlock* block = nullptr;
  file.GetBlock(nullptr, number, 1, false, block);
  // Copied out while the block is pinned, so the result stays valid after the release. Pins are
  // counted, so this also works on a block the caller still holds.
  TBlobBlockHeader header{block->PrevBlock(), block->NextBlock(), block->Used(), block->Owner(), block->TotalSize()};
  file.ReleaseBlock(block);
  return header;
}

// Edits a block in the cache through its setters, which mark it dirty. The change reaches the disk
// with the next flush, not here.
void ChangeBlock(TBlobFile& file, int32_t number, const std::function<void(TBlock&)>& change) {
  TBlock* block = nullptr;
  file.GetBlock(nullptr, number, 1, false, block);
  change(*block);
  file.ReleaseBlock(block);
}

bool AnyPinned(const TBlobFile& file) {
  // Looks at cached blocks without getting them, because a get would add a pin of its own and
  // reorder the recency list.
  for (int32_t number : file.RecentBlockNumbers())
    if (file.FindCachedBlock(number)->PinCount != 0) return true;
  return false;
}

// Owns the folder, the stub table, the cursor and the blob file under test.
class BlobFileTest : public ::testing::Test {
 protected:
  std::unique_ptr<TBlobFile> Make(uint16_t blockSize = 512) {
    auto file = std::make_unique<TBlobFile>(&table_);
    file->FileName = Path();
    // The block size has to be set before opening or creating, which derive the data size,
    // read-ahead and cache capacity from it.
    file->BlockSize = blockSize;
    // Lock retries would otherwise really wait between attempts.
    file->Sleep = [](int) {};
    return file;
  }
  TBlobFile& Create(uint16_t blockSize = 512) {
    // The old object goes first: a created file is held exclusively, and the next one uses the
    // same path.
    file_.reset();
    file_ = Make(blockSize);
    file_->CreateNewFile();
    return *file_;
  }
  // Writes blocks and header, closes, and opens the file afresh.
  TBlobFile& Reopen() {
    // Both writes must come before the reset, because closing throws the cache and the header in
    // memory away.
    file_->FlushBlocks();
    file_->WriteHeader(false);
    const uint16_t blockSize = file_->BlockSize;
    file_.reset();
    file_ = Make(blockSize);
    file_->OpenFile();
    return *file_;
  }
  std::string Path() const { return folder_.Path("T.BLB"); }
  // Measures what is on disk, so blocks that are still only cached do not count.
  int64_t FileSize() const { return static_cast<int64_t>(FileBytes(Path()).size()); }

  TTempFolder folder_;
  TBlobTestTable table_;
  TDataFileTestCursor cursor_;
  // Declared last so that it is destroyed first: the table must outlive its blob file, and the
  // file should be closed before the folder goes.
  std::unique_ptr<TBlobFile> file_;
};

TEST_F(BlobFileTest, FirstValueTakesTwoBlocksAndFreesFirstToLast) {
  TBlobFile& created = Create();
  created.WriteHeader(true);
  created.CloseFile();
  std::vector<uint8_t> header(512, 0);
  header[0] = 1;  // the first header write
  header[8] = 5;
  header[13] = 1;
  // The changed flag is written with its value in memory, so it is 1 on disk even though the
  // header has just been saved.
  header[17] = 1;
  EXPECT_EQ(FileBytes(Path()), header);

  created.OpenFile();
  TBlobFile& file = created;
  // 600 bytes need two blocks of 494 data bytes: 494 and 106. Block 1 starts at 512 with its data
  // at 530, block 2 at 1024 with its data at 1042.
  const std::vector<uint8_t> value = Pattern(600);
  EXPECT_EQ(WriteValue(file, value, 7), 1);
  EXPECT_EQ(file.BlockCount(), 2);
  file.FlushBlocks();
  file.WriteHeader(false);
  const std::vector<uint8_t> bytes = FileBytes(Path());
  ASSERT_EQ(bytes.size(), 512u + 2 * 512);
  EXPECT_EQ(Slice(bytes, 512, 18), BlockHeaderBytes({0, 2, 494, 7, 600}));
  EXPECT_EQ(Slice(bytes, 530, 494), Slice(value, 0, 494));
  EXPECT_EQ(Slice(bytes, 1024, 18), BlockHeaderBytes({1, 0, 106, 7, 0}));
  EXPECT_EQ(Slice(bytes, 1042, 106), Slice(value, 494, 106));

  TBlobFile& reopened = Reopen();
  EXPECT_EQ(ReadValue(reopened, 1), value);
  int32_t first = 1;
  // Freeing runs from first to last and puts each block at the head of the free chain: block 1
  // gets next 0, then block 2 gets next 1 and becomes the head.
  EXPECT_TRUE(reopened.FreeChain(&cursor_, first, false, 3, 7));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(reopened.Header.FirstFreeBlock, 2);
  EXPECT_EQ(HeaderOf(reopened, 2).NextBlock, 1);
  EXPECT_EQ(HeaderOf(reopened, 1).NextBlock, 0);
  EXPECT_FALSE(AnyPinned(reopened));

  std::vector<int32_t> taken;
  // The first two allocations take the free chain from its head, 2 then 1. The third finds it
  // empty and appends block 3.
  for (int i = 0; i < 3; ++i) {
    TBlock* block = nullptr;
    EXPECT_TRUE(reopened.AllocateBlock(&cursor_, block));
    taken.push_back(block->Number);
    // A reused block must carry nothing of its former value, neither links nor owner nor sizes.
    EXPECT_EQ(HeaderOf(reopened, block->Number), TBlobBlockHeader{});
    reopened.ReleaseBlock(block);
  }
  EXPECT_EQ(taken, (std::vector<int32_t>{2, 1, 3}));
  EXPECT_EQ(reopened.Header.FirstFreeBlock, 0);
}

// A block freed unchanged right after it was appended still reaches the
// file, so the file always holds the blocks its header counts.
TEST_F(BlobFileTest, AppendedBlockFreedUnchangedReachesTheFile) {
  TBlobFile& file = Create();
  TBlock* block = nullptr;
  file.AllocateBlock(nullptr, block);
  file.FreeBlock(block);
  // Freeing leaves the caller's pin in place, so the block still has to be released before it can
  // be written.
  file.ReleaseBlock(block);
  TBlobFile& reopened = Reopen();
  EXPECT_EQ(FileSize(), 1024);
  // The head of the free chain is returned here; with an empty chain the call would give the next
  // block, 2.
  EXPECT_EQ(reopened.FirstFreeBlock(), 1);
  EXPECT_NO_THROW(reopened.CheckStructure());
  EXPECT_TRUE(reopened.VerifyHeader(&cursor_, true));
  EXPECT_TRUE(reopened.AllocateBlock(nullptr, block));
  EXPECT_EQ(block->Number, 1);
  reopened.ReleaseBlock(block);
}

TEST_F(BlobFileTest, BlockSizeSetsDataSizeReadAheadAndCache) {
  struct Case {
    uint16_t blockSize;
    int32_t dataSize, readAhead, capacity;
  };
  // Data size is the block size less 18. Read-ahead is 16,384 bytes in blocks and capacity 32,768
  // bytes in blocks, so 64-byte blocks give 256 and 512. For 32,768-byte blocks the read-ahead
  // would round down to 0 and is raised to 1.
  const Case cases[] = {
      {64, 46, 256, 512}, {0, 494, 32, 64}, {512, 494, 32, 64}, {16'384, 16'366, 1, 2}, {32'768, 32'750, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blockSize);
    TBlobFile& file = Create(c.blockSize);
    EXPECT_EQ(file.BlockDataSize(), c.dataSize);
    EXPECT_EQ(file.ReadAheadBlocks, c.readAhead);
    EXPECT_EQ(file.CacheCapacity(), c.capacity);
    EXPECT_EQ(file.BlocksFor(c.dataSize), 1);
    EXPECT_EQ(file.BlocksFor(c.dataSize + 1), 2);
    EXPECT_EQ(file.BlocksFor(0), 0);
  }
  // The block limit wins over the buffer size: 32,768 / 64 would allow 512 blocks.
  table_.MaxBlocks = 10;
  EXPECT_EQ(Create(64).CacheCapacity(), 10);
  file_.reset();
  // A block of 18 bytes would be all header, with no room for value bytes.
  EXPECT_EQ(ErrorCodeOf([&] { Create(18); }), 8961);
}

TEST_F(BlobFileTest, ReadAheadFollowsTheCallersCountAndTheFilesEnd) {
  TBlobFile& created = Create();
  for (int i = 0; i < 40; ++i) {
    TBlock* block = nullptr;
    created.AllocateBlock(nullptr, block);
    // Numbering starts at 1 in a new file, so the mark equals the block's number and shows later
    // whether the right block was read.
    const uint8_t mark = static_cast<uint8_t>(i + 1);
    block->WriteData(0, 1, &mark);
    created.ReleaseBlock(block);
  }
  TBlobFile& file = Reopen();
  struct Case {
    int32_t number, count;
    bool readAhead;
    int32_t cached;
  };
  // With 512-byte blocks at most 32 are read at once. From block 38 of 40 just 38, 39 and 40 are
  // left, and a count of 0 still brings the requested block.
  const Case cases[] = {
      {1, 100, true, 32}, {1, 5, true, 5}, {1, 100, false, 1}, {38, 100, true, 3}, {7, 0, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    // Without this a block cached by the previous case would be a hit and nothing would be read
    // ahead.
    file.ClearBlockCache();
    TBlock* block = nullptr;
    ASSERT_TRUE(file.GetBlock(&cursor_, c.number, c.count, c.readAhead, block));
    EXPECT_EQ(block->Number, c.number);
    EXPECT_EQ(block->DataPointer()[0], c.number);
    EXPECT_EQ(file.CachedBlockCount(), c.cached);
    std::vector<int32_t> recent;
    // The requested block is the most recent and the blocks behind it follow in ascending order,
    // so the one farthest ahead is the first candidate for recycling.
    for (int32_t n = c.number; n < c.number + c.cached; ++n) recent.push_back(n);
    EXPECT_EQ(file.RecentBlockNumbers(), recent);
    file.ReleaseBlock(block);
  }
}

TEST_F(BlobFileTest, MissAsksTheCursorToResynchronise) {
  WriteValue(Create(), Pattern(100), 1);
  // Reopening empties the cache, so the first get is a miss and has to ask the cursor.
  TBlobFile& file = Reopen();
  TBlock* block = nullptr;
  // The cursor will say that the table changed and was resynchronised. The block number may then
  // be stale, so the get returns false with no block and the caller must start again.
  cursor_.SyncResult = true;
  EXPECT_FALSE(file.GetBlock(&cursor_, 1, 1, false, block));
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(cursor_.SyncCalls, 1);
  table_.Strict = true;  // the cursor already holds the read lock
  EXPECT_TRUE(file.GetBlock(&cursor_, 1, 1, false, block));
  file.ReleaseBlock(block);
  table_.Strict = false;
  EXPECT_TRUE(file.GetBlock(&cursor_, 1, 1, false, block));  // cached: no question
  file.ReleaseBlock(block);
  EXPECT_EQ(cursor_.SyncCalls, 1);
}

TEST_F(BlobFileTest, FullCacheWritesAndRecyclesOrGrowsInATransaction) {
  // Room for four blocks, so the fifth allocation has to find space.
  table_.BufferSize = 4 * 512;
  // The written mark makes a block dirty; hold leaves the pin in place, as if a cursor were still
  // using the block.
  auto allocate = [](TBlobFile& file, int count, bool hold) {
    for (int i = 0; i < count; ++i) {
      TBlock* block = nullptr;
      file.AllocateBlock(nullptr, block);
      const uint8_t mark = 1;
      block->WriteData(0, 1, &mark);
      if (!hold) file.ReleaseBlock(block);
    }
  };
  {
    TBlobFile& file = Create();
    file.WriteHeader(true);
    allocate(file, 5, false);
    // The fifth block is in the cache alone at this point, which is why the file ends after block
    // 4.
    EXPECT_EQ(FileSize(), 512 + 4 * 512);  // the four dirty blocks, written to make room
    EXPECT_EQ(file.CachedBlockCount(), 4);
    EXPECT_EQ(file.FindCachedBlock(1), nullptr);  // the oldest, recycled
    EXPECT_EQ(file.CacheCapacity(), 4);
  }
  {
    TBlobFile& file = Create();
    file.WriteHeader(true);
    // Changed blocks must not reach the disk during a transaction, so the cache grows by 32
    // instead of writing: the file keeps its 512 header bytes.
    table_.Transaction = true;
    allocate(file, 5, false);
    EXPECT_EQ(FileSize(), 512);
    EXPECT_EQ(file.CachedBlockCount(), 5);
    EXPECT_EQ(file.CacheCapacity(), 4 + 32);
    table_.Transaction = false;
    EXPECT_TRUE(file.FlushBlocks());
    // The flush by itself does not shrink the cache. Once the blocks are written, this call evicts
    // down to the configured four.
    file.ApplyCacheLimits();
    EXPECT_EQ(file.CachedBlockCount(), 4);
    EXPECT_EQ(file.CacheCapacity(), 4);
    EXPECT_EQ(FileSize(), 512 + 5 * 512);
  }
  {
    TBlobFile& file = Create();
    allocate(file, 5, true);  // pinned blocks are never written or recycled
    EXPECT_EQ(file.CacheCapacity(), 36);
    // False tells that dirty blocks were left behind because of their pins. The size below is 0
    // since this file never had its header written either.
    EXPECT_FALSE(file.FlushBlocks());
    EXPECT_EQ(FileSize(), 0);
  }
}

TEST_F(BlobFileTest, LimitsAndRangesRaise) {
  TBlobFile& file = Create();
  TBlock* block = nullptr;
  // Block n ends at 512 + n x 512. For 7,812,500 that is 4,000,000,512, over the limit; for
  // 7,812,499 it is exactly 4,000,000,000. Asking for the block numbered NextBlock appends it.
  file.Header.NextBlock = 7'812'500;  // would end beyond 4,000,000,000 bytes
  EXPECT_EQ(ErrorCodeOf([&] { file.GetBlock(nullptr, 7'812'500, 1, false, block); }), 9479);
  // A refused append must leave the count alone, or the header would count a block that does not
  // exist.
  EXPECT_EQ(file.Header.NextBlock, 7'812'500);
  file.Header.NextBlock = 7'812'499;  // ends exactly there
  EXPECT_TRUE(file.GetBlock(nullptr, 7'812'499, 1, false, block));
  file.ReleaseBlock(block);
  EXPECT_EQ(file.Header.NextBlock, 7'812'500);
  file.ClearBlockCache();
  // Blocks 1 and 2 exist and 3 may be appended, so 4 is the first number too high.
  file.Header.NextBlock = 3;
  for (int32_t number : {0, -1, 4})
    EXPECT_EQ(ErrorCodeOf([&] { file.GetBlock(nullptr, number, 1, false, block); }), 8963) << number;
  int32_t first = 7;
  EXPECT_EQ(ErrorCodeOf([&] { file.FreeChain(nullptr, first, false, 1, 1); }), 8963);

  file.GetBlock(nullptr, 3, 1, false, block);
  uint8_t buffer[600] = {};
  struct Case {
    int32_t offset, n;
    uint16_t code;
  };
  // Offset plus length may reach 494 but not pass it: 490 + 5 is 495. Code 0 stands for no error.
  for (const Case& c : {Case{0, 494, 0}, Case{0, 495, 10029}, Case{490, 5, 10029}, Case{-1, 1, 10029}}) {
    SCOPED_TRACE(c.offset * 1000 + c.n);
    EXPECT_EQ(ErrorCodeOf([&] { block->WriteData(c.offset, c.n, buffer); }), c.code);
    EXPECT_EQ(ErrorCodeOf([&] { block->ReadData(c.offset, c.n, buffer); }), c.code);
  }
  // A write sets the used size to offset plus length, even downwards: after the full 494 bytes the
  // block now uses 10. Reading from offset 4 therefore gives 6 bytes.
  block->WriteData(0, 10, buffer);
  EXPECT_EQ(block->ReadData(0, 494, buffer), 10);
  EXPECT_EQ(block->ReadData(4, 100, buffer), 6);
  file.ReleaseBlock(block);
  try {
    file.GetBlock(nullptr, 0, 1, false, block);
    ADD_FAILURE() << "no error";
  } catch (const EIsamEngineError& error) {
    EXPECT_EQ(error.TableName, "Test");
    EXPECT_EQ(error.DatabaseName, "TestDatabase");
  }
}

// A value of three blocks (494 + 494 + 212 bytes, revision 7) with one
// corruption each; freeing refuses every broken link and never puts a
// cycle into the free chain.
TEST_F(BlobFileTest, FreeChainRefusesBrokenChains) {
  struct Case {
    const char* name;
    std::function<void(TBlobFile&)> corrupt;
    bool adopt;
    uint16_t code;
  };
  auto set = [](int32_t number, std::function<void(TBlock&)> change) {
    return [number, change](TBlobFile& file) { ChangeBlock(file, number, change); };
  };
  // Blocks 1, 2 and 3 form the value. Freeing is asked for revision 7, so another owner is refused
  // unless the case adopts.
  const Case cases[] = {
      {"sound", [](TBlobFile&) {}, false, 0},
      {"first block of another owner", set(1, [](TBlock& b) { b.SetOwner(8); }), false, 8963},
      {"owners adopted", set(3, [](TBlock& b) { b.SetOwner(9); }), true, 0},
      {"middle block of another owner", set(2, [](TBlock& b) { b.SetOwner(8); }), false, 8963},
      {"link out of range", set(2, [](TBlock& b) { b.SetNextBlock(99); }), false, 8963},
      {"link to itself", set(2, [](TBlock& b) { b.SetNextBlock(2); }), false, 8963},
      {"link back to the first block", set(3, [](TBlock& b) { b.SetNextBlock(1); }), false, 8963},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBlobFile& file = Create();
    ASSERT_EQ(WriteValue(file, Pattern(1200), 7), 1);
    c.corrupt(file);
    int32_t first = 1;
    EXPECT_EQ(ErrorCodeOf([&] { file.FreeChain(&cursor_, first, c.adopt, 5, 7); }), c.code);
    // The caller's reference is cleared on success alone; after an error it still names the first
    // block.
    EXPECT_EQ(first, c.code == 0 ? 0 : 1);
    EXPECT_FALSE(AnyPinned(file));
    std::vector<int32_t> chain;
    // The bound of 10 ends the walk should the chain run in a circle.
    for (int32_t n = file.Header.FirstFreeBlock; n != 0 && chain.size() < 10; n = HeaderOf(file, n).NextBlock)
      chain.push_back(n);
    if (c.code == 0) {
      EXPECT_EQ(chain, (std::vector<int32_t>{3, 2, 1}));
    }
    // The file has three blocks, so a fourth entry must be a repeat. How many blocks a refused
    // call had already freed is left open.
    EXPECT_LT(chain.size(), 4u) << "the free chain runs in a circle";
  }
}

TEST_F(BlobFileTest, VerifyHeaderReportsAndRepairs) {
  const std::string aligned = "BLOB blocks not aligned on even block size boundaries";
  const std::string count = "Physical BLOB block count not correct";
  const std::string pointer = "Invalid free BLOB block pointer in header";
  struct Case {
    const char* name;
    size_t extra;
    int32_t nextBlock, firstFree;
    std::vector<std::string> lines;
  };
  // The file holds three whole blocks, so NextBlock should be 4 and a free pointer may be at most
  // 3. The first number is the count of stray bytes appended after the last block.
  const Case cases[] = {
      {"partial block at the end", 100, 4, 0, {aligned}},
      {"partial block and a wrong count", 100, 6, 0, {aligned, count}},
      {"too few blocks counted", 0, 2, 0, {count}},
      {"free pointer beyond the blocks", 0, 4, 4, {pointer}},
      {"negative free pointer", 0, 4, -1, {pointer}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBlobFile& file = Create();
    WriteValue(file, Pattern(1400), 1);  // three blocks
    file.FlushBlocks();
    file.WriteHeader(true);
    ASSERT_EQ(FileSize(), 2048);
    AppendToFile(Path(), std::vector<uint8_t>(c.extra, 0xAB));
    file.Header.NextBlock = c.nextBlock;
    file.Header.FirstFreeBlock = c.firstFree;
    // A wrong format gets no log line of its own, yet repair sets it back to 5; the verify pass
    // must leave it at 4.
    file.Header.Format = 4;

    cursor_.Log.clear();
    EXPECT_FALSE(file.VerifyHeader(&cursor_, true));
    EXPECT_EQ(cursor_.Log, c.lines);
    EXPECT_EQ(FileSize(), static_cast<int64_t>(2048 + c.extra));
    EXPECT_EQ(file.Header.NextBlock, c.nextBlock);
    EXPECT_EQ(file.Header.Format, 4);

    cursor_.Log.clear();
    // Repair still returns false, since the result tells whether something was found, not whether
    // damage is left.
    EXPECT_FALSE(file.VerifyHeader(&cursor_, false));
    std::vector<std::string> fixed;
    for (const std::string& line : c.lines) fixed.push_back(line + ", error fixed");
    EXPECT_EQ(cursor_.Log, fixed);
    // The stray bytes are cut off, which brings the file back to 512 + 3 x 512.
    EXPECT_EQ(FileSize(), 2048);
    EXPECT_EQ(file.Header.NextBlock, 4);
    EXPECT_EQ(file.Header.Format, 5);

    cursor_.Log.clear();
    EXPECT_TRUE(file.VerifyHeader(&cursor_, true));
    EXPECT_TRUE(cursor_.Log.empty());
    EXPECT_NO_THROW(file.CheckStructure());
  }
  // With no blocks, any free pointer is wrong.
  TBlobFile& empty = Create();
  empty.Header.FirstFreeBlock = 1;
  cursor_.Log.clear();
  EXPECT_FALSE(empty.VerifyHeader(&cursor_, false));
  EXPECT_EQ(cursor_.Log, std::vector<std::string>{pointer + ", error fixed"});
  EXPECT_EQ(empty.Header.FirstFreeBlock, 0);
}

// The same three-block value, corrupted one way at a time on disk: verify
// reports, repair mends and says so, and a second verify finds nothing.
TEST_F(BlobFileTest, VerifyChainReportsAndRepairs) {
  const std::string offset = "Invalid BLOB offset in BLOB file for physical record # 7";
  const std::string mismatch = "BLOB size mismatch in BLOB file for physical record # 7";
  const std::string blockSize = "Invalid block size in BLOB file for physical record # 7";
  const std::string link = "Invalid intra-block pointer in BLOB file for physical record # 7";
  const std::string recursive = "Recursive intra-block pointer in BLOB file for physical record # 7";
  auto set = [](int32_t number, std::function<void(TBlock&)> change) {
    return [number, change](TBlobFile& file) { ChangeBlock(file, number, change); };
  };
  struct Case {
    const char* name;
    std::function<void(TBlobFile&)> corrupt;
    bool adopt;
    int32_t firstBlock;
    std::vector<std::string> lines;
    int32_t firstAfter;
    int32_t totalAfter;  // the first block's total size after the repair
  };
  // Damage to the reference or to the first block's owner or total drops the value: the reference
  // becomes 0 and -1 skips the size check. Later damage cuts the chain and recounts: 988 is two
  // full blocks, 494 is one. The overfull block is taken as full, 3 x 494 = 1482. A loop back from
  // block 3 loses no data, so there is no size mismatch.
  const Case cases[] = {
      {"sound", [](TBlobFile&) {}, false, 1, {}, 1, 1200},
      {"first block of another owner", set(1, [](TBlock& b) { b.SetOwner(8); }), false, 1, {offset}, 0, -1},
      {"owners adopted",
       [&](TBlobFile& f) {
         ChangeBlock(f, 1, [](TBlock& b) { b.SetOwner(8); });
         ChangeBlock(f, 3, [](TBlock& b) { b.SetOwner(9); });
       },
       true, 1, {}, 1, 1200},
      {"no total size", set(1, [](TBlock& b) { b.SetTotalSize(0); }), false, 1, {mismatch}, 0, -1},
      {"short first block", set(1, [](TBlock& b) { b.SetUsed(400); }), false, 1, {blockSize, mismatch}, 1, 400},
      {"link out of range", set(2, [](TBlock& b) { b.SetNextBlock(99); }), false, 1, {link, mismatch}, 1, 988},
      {"link to itself", set(2, [](TBlock& b) { b.SetNextBlock(2); }), false, 1, {recursive, mismatch}, 1, 988},
      {"link back to the first block", set(3, [](TBlock& b) { b.SetNextBlock(1); }), false, 1, {recursive}, 1, 1200},
      {"link back to a middle block", set(3, [](TBlock& b) { b.SetNextBlock(2); }), false, 1, {recursive}, 1, 1200},
      {"middle block of another owner", set(2, [](TBlock& b) { b.SetOwner(8); }), false, 1, {link, mismatch}, 1, 494},
      {"overfull last block", set(3, [](TBlock& b) { b.SetUsed(600); }), false, 1, {blockSize, mismatch}, 1, 1482},
      {"reference beyond the file", [](TBlobFile&) {}, false, 9, {offset}, 0, -1},
      {"wrong back links", set(2, [](TBlock& b) { b.SetPrevBlock(3); }), false, 1, {}, 1, 1200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBlobFile& created = Create();
    ASSERT_EQ(WriteValue(created, Pattern(1200), 7), 1);
    c.corrupt(created);
    // Puts the damage on disk and starts from an empty cache, so the checks read it as a later
    // process would.
    TBlobFile& file = Reopen();

    cursor_.Log.clear();
    int32_t first = c.firstBlock;
    EXPECT_EQ(file.VerifyChain(&cursor_, true, c.adopt, 7, 7, first), c.lines.empty());
    EXPECT_EQ(cursor_.Log, c.lines);
    EXPECT_EQ(first, c.firstBlock);
    EXPECT_FALSE(AnyPinned(file));
    // A dirty block here would let a later flush write changes from a run that was asked only to
    // report.
    for (int32_t n : file.RecentBlockNumbers()) EXPECT_FALSE(file.FindCachedBlock(n)->Dirty) << n;

    cursor_.Log.clear();
    EXPECT_EQ(file.VerifyChain(&cursor_, false, c.adopt, 7, 7, first), c.lines.empty());
    std::vector<std::string> fixed;
    for (const std::string& line : c.lines) fixed.push_back(line + ", error fixed");
    EXPECT_EQ(cursor_.Log, fixed);
    EXPECT_EQ(first, c.firstAfter);
    EXPECT_FALSE(AnyPinned(file));
    if (c.totalAfter >= 0) {
      EXPECT_EQ(HeaderOf(file, 1).TotalSize, c.totalAfter);
    }
    // Wrong back links and adopted owners are mended without a log line, so they have to be looked
    // up in the blocks.
    if (first != 0 && c.lines.empty()) {
      EXPECT_EQ(HeaderOf(file, 2).PrevBlock, 1);
      EXPECT_EQ(HeaderOf(file, 3).PrevBlock, 2);
      EXPECT_EQ(HeaderOf(file, 3).Owner, 7);
    }

    TBlobFile& repaired = Reopen();
    cursor_.Log.clear();
    // Adoption is off this time, so foreign owners must really have been rewritten on disk. A
    // dropped value comes in with reference 0, which counts as sound.
    EXPECT_TRUE(repaired.VerifyChain(&cursor_, true, false, 7, 7, first));
    EXPECT_TRUE(cursor_.Log.empty()) << cursor_.Log.front();
  }
}

TEST_F(BlobFileTest, ShortReadIsAcceptedOnlyWhereNoOtherProcessCanShortenTheFile) {
  WriteValue(Create(), Pattern(1000), 1);  // three blocks
  TBlobFile& file = Reopen();
  // Makes 4 a valid number although the file ends after block 3, at byte 2048.
  file.Header.NextBlock = 5;  // as if a fourth block were still only cached
  TBlock* block = nullptr;
  EXPECT_EQ(ErrorCodeOf([&] { file.GetBlock(nullptr, 4, 1, false, block); }), 9217);
  // A transaction alone is not enough to accept the short read; this table must also have written
  // since it was opened.
  table_.Transaction = true;
  table_.Written = false;
  EXPECT_EQ(ErrorCodeOf([&] { file.GetBlock(nullptr, 4, 1, false, block); }), 9217);
  table_.Written = true;
  // With both conditions met the short read itself passes, but block 4 did not arrive, so the get
  // fails as corruption instead of as a read error.
  EXPECT_EQ(ErrorCodeOf([&] { file.GetBlock(nullptr, 4, 1, false, block); }), 8963);
  // A read-ahead over the end still brings the blocks that are there.
  file.ClearBlockCache();
  EXPECT_TRUE(file.GetBlock(nullptr, 2, 10, true, block));
  // Blocks 2 to 4 were within reach of the read, and 2 and 3 are what the file had.
  EXPECT_EQ(file.CachedBlockCount(), 2);
  file.ReleaseBlock(block);
}

TEST_F(BlobFileTest, EncryptedHeaderAndBlocksAreScrambled) {
  table_.Encrypted = true;
  const std::vector<uint8_t> value = Pattern(300);
  WriteValue(Create(), value, 4);
  TBlobFile& file = Reopen();
  EXPECT_EQ(ReadValue(file, 1), value);
  EXPECT_EQ(file.Header.NextBlock, 2);

  const std::vector<uint8_t> bytes = FileBytes(Path());
  ASSERT_EQ(bytes.size(), 1024u);
  std::vector<uint8_t> header(bytes.begin(), bytes.begin() + 512);
  // Running the scrambler over the stored bytes with the same key gives the plain bytes back, so
  // the test needs no reverse function.
  ScrambleBuffer(header.data(), 512, ScramblerKey().Content);
  EXPECT_EQ(header[8], 5);
  EXPECT_EQ(platform::GetI32(&header[13]), 2);
  // The block header and the value bytes are two runs of their own.
  std::vector<uint8_t> blockHeader = Slice(bytes, 512, 18);
  ScrambleBuffer(blockHeader.data(), 18, ScramblerKey().Content);
  EXPECT_EQ(blockHeader, BlockHeaderBytes({0, 0, 300, 4, 300}));
  std::vector<uint8_t> data = Slice(bytes, 530, 494);
  ScrambleBuffer(data.data(), 494, ScramblerKey().Content);
  // Only the first 300 of the 494 data bytes belong to the value; the rest of the block is
  // scrambled with them as one run.
  EXPECT_EQ(Slice(data, 0, 300), value);
  EXPECT_NE(Slice(bytes, 530, 300), value);
}

TEST_F(BlobFileTest, HeaderChecksEmptyingAndChangeCounters) {
  WriteValue(Create(), Pattern(1000), 1);
  TBlobFile& file = Reopen();  // a created file is held exclusively
  const int32_t counter = file.ChangeCounter();

  // A second object on the same file plays the part of another process: it has its own header copy
  // and learns of changes through the counter.
  auto other = Make();
  other->OpenFile();
  EXPECT_FALSE(other->RefreshHeader());
  file.TouchHeader();
  file.WriteHeader(false);
  // The touch and the write together raise the counter by two.
  EXPECT_EQ(file.ChangeCounter(), counter + 2);
  EXPECT_TRUE(other->RefreshHeader());
  EXPECT_EQ(other->ChangeCounter(), counter + 2);
  // The file was written with the flag set, so the reader has to clear it: its fresh copy does not
  // differ from the file.
  EXPECT_EQ(other->Header.HeaderChanged, 0);
  EXPECT_FALSE(other->RefreshHeader());

  struct Case {
    const char* name;
    uint8_t format;
    int32_t firstFree;
    uint16_t structure, format_only;
  };
  // Three blocks exist, so 3 is the highest valid free pointer. The format check alone ignores the
  // pointer, which is why its last column stays 0 for bad ones.
  for (const Case& c : {Case{"sound", 5, 3, 0, 0}, Case{"old format", 4, 0, 12035, 12035},
                        Case{"free pointer beyond the blocks", 5, 4, 8961, 0},
                        Case{"negative free pointer", 5, -1, 8961, 0}}) {
    SCOPED_TRACE(c.name);
    other->Header.Format = c.format;
    other->Header.FirstFreeBlock = c.firstFree;
    EXPECT_EQ(ErrorCodeOf([&] { other->CheckStructure(); }), c.structure);
    EXPECT_EQ(ErrorCodeOf([&] { other->CheckFormat(); }), c.format_only);
  }

  file.SetFirstFreeBlock(2);
  file.EmptyBlocks();
  EXPECT_EQ(file.CachedBlockCount(), 0);
  EXPECT_EQ(file.Header.NextBlock, 1);
  EXPECT_EQ(file.Header.FirstFreeBlock, 0);
  file.WriteHeader(false);
  EXPECT_EQ(FileSize(), 512);
  // Emptying keeps the counter. If it restarted, another process could meet a value it already
  // knows and keep its stale cache.
  EXPECT_EQ(file.ChangeCounter(), counter + 3);  // goes on, never back to 0
  TBlock* block = nullptr;
  file.AllocateBlock(nullptr, block);
  EXPECT_EQ(block->Number, 1);
  file.ReleaseBlock(block);
}

TEST_F(BlobFileTest, ReaderAndWriterLocksBetweenProcesses) {
  Create().WriteHeader(true);
  // The created file is held exclusively; it has to be closed before parent and child can both
  // open it.
  file_.reset();
  int sleeps = 0;
  // Opens the file with a fixed reader slot, three attempts and a counter in place of the waits,
  // so lock results are the same on every run.
  auto open = [&](uint16_t slot) {
    auto file = Make();
    file->OpenFile();
    file->RandomSlot = [slot]() { return slot; };
    file->Sleep = [&sleeps](int ms) { sleeps += ms; };
    file->LockAttempts = 3;
    return file;
  };
  auto parent = open(900);
  uint16_t slot = 0;
  {
    platform::TForkedChild reader([&] {
      DestroyFileList();  // a description of its own, not the parent's
      // Static, so the file object and its lock outlive this function and last until the child
      // process ends.
      static std::unique_ptr<TBlobFile> keep = open(17);
      uint16_t s = 0;
      if (!keep->LockRead(s) || s != 17) std::abort();
    });
    EXPECT_TRUE(parent->LockRead(slot));
    EXPECT_EQ(slot, 900);
    EXPECT_TRUE(parent->UnlockRead(slot));
    EXPECT_FALSE(parent->LockWrite());  // the child's slot 17 blocks it
    // Three attempts have two waits between them, 6 ms in all. The reader lock before it succeeded
    // at once and added nothing.
    EXPECT_EQ(sleeps, 2 * TBlobFile::kLockWaitMs);
  }
  // The child ended without unlocking: nothing of its locks is left.
  EXPECT_TRUE(parent->LockWrite());
  EXPECT_TRUE(parent->UnlockWrite());
  {
    platform::TForkedChild writer([&] {
      DestroyFileList();
      static std::unique_ptr<TBlobFile> keep = open(5);
      if (!keep->LockWrite()) std::abort();
    });
    // The writer covers the reader slots with one range, so a reader fails whatever slot it draws.
    EXPECT_FALSE(parent->LockRead(slot));
    EXPECT_FALSE(parent->LockWrite());
  }
  EXPECT_TRUE(parent->LockRead(slot));
  EXPECT_TRUE(parent->UnlockRead(slot));
  // Slot 0 is never drawn; reader bytes lie inside the writer's range.
  auto zero = open(0);
  EXPECT_TRUE(zero->LockRead(slot));
  EXPECT_EQ(slot, 1);
  // Both objects live in this process, and the reader byte of one still stops the writer of the
  // other until it is unlocked.
  EXPECT_FALSE(parent->LockWrite());
  EXPECT_TRUE(zero->UnlockRead(slot));
  EXPECT_TRUE(parent->LockWrite());
  EXPECT_TRUE(parent->UnlockWrite());
}

}  // namespace
}  // namespace storage
