/*
 * Runs the blob calls against small tables with an integer and a memo field, checking the bytes
 * that come back and the blocks left in the file. Helpers store a memo through OpenBlob, PutBlob
 * and AppendRecord, and read it through OpenBlob, GetBlob and FreeBlob. Walking the free chain
 * shows whether shortened and deleted values returned their blocks.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "platform/bytes.h"
#include "storage/cursor/blob_buffer.h"
#include "storage/cursor/cursor_testing.h"
#include "storage/cursor/data_cursor.h"
#include "storage/expressions/field_types.h"
#include "storage/files/blob_file.h"
#include "storage/runtime/engine_error.h"
#include "storage/tables/open_table.h"

namespace storage {
namespace {

using testing::ErrorCodeOf;
using testing::Field;
using testing::TCursorTest;

constexpr uint16_t kCode = 1, kMemo = 2;

class BlobTest : public TCursorTest {
 protected:
  void SetUp() override {
    TCursorTest::SetUp();
    testing::TTableSpec spec{.Fields = {Field("Code", kFieldInteger), Field("Memo", kFieldBlob, 0, kSubtypeMemo)}};
    // The index is keyed on Code here; the table "Plain" in the last test leaves this setting out.
    spec.Indexes[0].FieldNumbers[0] = kCode;
    Create("Notes", spec);
  }
  // Byte i is seed plus 7 times i, modulo 256: seed 250 gives 250, 1, 8. Misplaced or swapped
  // blocks therefore tend to show up in a comparison.
  static std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
  }
  // Appends a record whose memo holds `value`.
  void AppendWithMemo(TDataCursor& c, int32_t code, const std::vector<uint8_t>& value) {
    std::vector<uint8_t> row = NewRecord(c);
    SetInt(c, row, kCode, code);
    int32_t size = -1;
    // Opened as temporary, so the value is dropped with the post and the helper needs no FreeBlob.
    ASSERT_EQ(c.OpenBlob(kMemo, row.data(), false, size, true, false, 2), 0);
    ASSERT_EQ(c.PutBlob(kMemo, row.data(), false, static_cast<int32_t>(value.size()), value.data(), 0), 0);
    c.AppendRecord(row.data(), true);
  }
  // Pairs its open with a FreeBlob, so repeated calls don't pile up values in the cursor.
  std::vector<uint8_t> ReadMemo(TDataCursor& c) {
    std::vector<uint8_t> row(c.RecordSize);
    EXPECT_EQ(c.GetCurrentRecord(row.data(), false), 0);
    int32_t size = 0;
    EXPECT_EQ(c.OpenBlob(kMemo, row.data(), false, size, false, false, 1), 0);
    std::vector<uint8_t> value(static_cast<size_t>(size));
    int32_t count = 0;
    EXPECT_EQ(c.GetBlob(kMemo, row.data(), false, count, size, value.data(), 0), 0);
    EXPECT_EQ(c.FreeBlob(kMemo, row.data(), false, false), 0);
    return value;
  }
  // Follows the free chain from its head and counts blocks until the link is zero or lies beyond
  // the file.
  int32_t FreeBlocks(TDataCursor& c) {
    int32_t n = 0;
    TBlobFile& file = *c.Table->BlobFile;
    for (int32_t b = file.FirstFreeBlock(); b != 0 && b <= file.BlockCount(); ++n) {
      TBlock* block = nullptr;
      file.GetBlock(nullptr, b, 1, false, block);
      // The link is read while the block is still held, before the release.
      b = block->NextBlock();
      file.ReleaseBlock(block);
    }
    return n;
  }
};

TEST_F(BlobTest, ValuesAreWrittenReadTruncatedAndSharedBetweenCursors) {
  auto a = OpenCursor("Notes");
  const std::vector<uint8_t> big = Bytes(2000, 1);
  AppendWithMemo(*a, 1, big);
  EXPECT_EQ(a->OpenBlobs.size(), 0u);  // the temporary value went with the post
  auto b = OpenCursor("Notes");
  b->SetToBegin();
  std::vector<uint8_t> row(b->RecordSize);
  ASSERT_EQ(b->GetNextRecord(row.data()), 0);
  EXPECT_EQ(ReadMemo(*b), big);

  // Shorten to 300 bytes through A: the first block is rewritten, the rest of
  // the chain goes to the free chain, and every block of the value carries the
  // new revision.
  a->SetToBegin();
  ASSERT_EQ(a->GetNextRecord(row.data()), 0);
  ASSERT_EQ(a->GetCurrentRecord(row.data(), true), 0);
  int32_t size = 0;
  // Not temporary this time, so the value is still open after ModifyRecord and has to be dropped
  // with FreeAllBlobs(true).
  ASSERT_EQ(a->OpenBlob(kMemo, row.data(), false, size, false, false, 2), 0);
  EXPECT_EQ(size, 2000);
  ASSERT_EQ(a->TruncateBlob(kMemo, row.data(), false, 300), 0);
  // FieldList counts from zero while field numbers count from one, so entry 1 is kMemo.
  const size_t ref = a->FieldList[1].Offset + 1u;  // first block, then revision
  const int32_t firstBefore = platform::GetI32(a->CurrentRecordBuffer() + ref);
  a->ModifyRecord(row.data(), true, true);
  a->FreeAllBlobs(true);
  const uint8_t* stored = a->CurrentRecordBuffer();
  EXPECT_EQ(platform::GetI32(stored + ref), firstBefore);
  // 300 bytes fit in one block, so all but the first block of the old chain must be free.
  EXPECT_EQ(FreeBlocks(*a), a->BlobBlocksFor(2000) - 1);
  const int32_t revision = platform::GetI32(stored + ref + 4);
  TBlock* block = nullptr;
  a->Table->BlobFile->GetBlock(nullptr, firstBefore, 1, false, block);
  EXPECT_EQ(block->TotalSize(), 300);
  EXPECT_EQ(block->NextBlock(), 0);
  EXPECT_EQ(block->Owner(), revision);
  a->Table->BlobFile->ReleaseBlock(block);

  // B sees the new value at its next read.
  EXPECT_EQ(ReadMemo(*b), std::vector<uint8_t>(big.begin(), big.begin() + 300));
  // A stale record image, whose revision no longer matches the blocks.
  std::vector<uint8_t> stale(row);
  // A positive block number makes OpenBlob load from the file instead of looking for a handle. The
  // revision is one too low, so the first block's owner check raises, and the error comes as an
  // exception rather than a return code.
  platform::PutI32(stale.data() + ref, firstBefore);
  platform::PutI32(stale.data() + ref + 4, revision - 1);
  EXPECT_EQ(ErrorCodeOf([&] { b->OpenBlob(kMemo, stale.data(), false, size, false, false, 1); }), 8708);
}

TEST_F(BlobTest, OpenValueOperations) {
  auto c = OpenCursor("Notes");
  std::vector<uint8_t> row = NewRecord(*c);
  int32_t size = -1;
  // A new record holds no handle yet, so asking for the size fails until the field is opened.
  EXPECT_EQ(c->GetBlobSize(kMemo, row.data(), false, size), 10030);
  EXPECT_EQ(c->OpenBlob(kCode, row.data(), false, size, false, false, 1), 10753);
  ASSERT_EQ(c->OpenBlob(kMemo, row.data(), false, size, false, false, 2), 0);
  // The row now holds the handle, so this open finds the same value and only raises its count to
  // 2.
  ASSERT_EQ(c->OpenBlob(kMemo, row.data(), false, size, false, false, 2), 0);
  ASSERT_EQ(c->OpenBlobs.size(), 1u);
  EXPECT_EQ(c->OpenBlobs[0]->OpenCount, 2);
  const std::vector<uint8_t> ten = Bytes(10, 9);
  ASSERT_EQ(c->PutBlob(kMemo, row.data(), false, 10, ten.data(), 5), 0);
  ASSERT_EQ(c->GetBlobSize(kMemo, row.data(), false, size), 0);
  EXPECT_EQ(size, 15);
  std::vector<uint8_t> out(15);
  int32_t count = 0;
  ASSERT_EQ(c->GetBlob(kMemo, row.data(), false, count, 15, out.data(), 0), 0);
  // The write began at offset 5, and the gap before it must read as zeros.
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 5), std::vector<uint8_t>(5, 0));
  struct Case {
    int32_t offset, length;
    uint16_t code;
    int32_t count;
  };
  // Truncating to 120 extends the 15-byte value.
  ASSERT_EQ(c->TruncateBlob(kMemo, row.data(), false, 120), 0);
  // The first two requests cross the end and get 20 and 1 bytes, the third starts beyond it, and
  // the last ends exactly at 120 and so succeeds.
  for (const Case& k : {Case{100, 50, 8711, 20}, Case{119, 5, 8711, 1}, Case{130, 1, 8711, 0}, Case{0, 120, 0, 120}}) {
    std::vector<uint8_t> dest(200);
    EXPECT_EQ(c->GetBlob(kMemo, row.data(), false, count, k.length, dest.data(), k.offset), k.code);
    EXPECT_EQ(count, k.count);
  }
  const size_t ref = c->FieldList[1].Offset + 1u;
  ASSERT_EQ(c->FreeBlob(kMemo, row.data(), false, false), 0);
  EXPECT_LT(platform::GetI32(row.data() + ref), 0);  // one open left: the handle stays
  ASSERT_EQ(c->FreeBlob(kMemo, row.data(), false, false), 0);
  // The value was never posted, so the last close puts back a first block of zero.
  EXPECT_EQ(platform::GetI32(row.data() + ref), 0);
  EXPECT_TRUE(c->OpenBlobs.empty());
  // At most 128 open values per cursor.
  std::vector<std::vector<uint8_t>> rows(129, NewRecord(*c));
  // Each open needs a row of its own; opening one row repeatedly would only count up a single
  // value.
  for (int i = 0; i < 128; ++i) ASSERT_EQ(c->OpenBlob(kMemo, rows[i].data(), false, size, true, false, 2), 0);
  EXPECT_EQ(c->OpenBlob(kMemo, rows[128].data(), false, size, true, false, 2), 9494);
  // All 128 were opened as temporary, so passing false is enough to drop them.
  c->FreeAllBlobs(false);
  EXPECT_TRUE(c->OpenBlobs.empty());
}

TEST_F(BlobTest, CloneCopiesTheValueAndDeleteFreesTheChain) {
  auto c = OpenCursor("Notes");
  const std::vector<uint8_t> value = Bytes(5000, 3);
  AppendWithMemo(*c, 1, value);
  std::vector<uint8_t> copy(c->RecordSize);
  ASSERT_EQ(c->CloneCurrentRecord(copy.data()), 0);
  int32_t size = 0;
  // GetBlobSize works only through a handle, so this also shows that the clone's memo is already
  // open.
  ASSERT_EQ(c->GetBlobSize(kMemo, copy.data(), false, size), 0);
  EXPECT_EQ(size, 5000);
  SetInt(*c, copy, kCode, 2);
  const int32_t blocksBefore = c->BlobBlockCount();
  c->AppendRecord(copy.data(), true);
  EXPECT_GT(c->BlobBlockCount(), blocksBefore);  // a chain of its own
  EXPECT_EQ(ReadMemo(*c), value);
  std::vector<uint8_t> row(c->RecordSize);
  ASSERT_EQ(c->GetCurrentRecord(row.data(), false), 0);
  c->DeleteRecord(row.data(), true);
  // Every block of the deleted record's chain must be free, and none from the other record.
  EXPECT_EQ(FreeBlocks(*c), c->BlobBlocksFor(5000));
  EXPECT_EQ(ReadMemo(*c), value);  // the first record keeps its own
}

// Deleting a record empties its blobs, and opening them is a read access:
// the delete's own key changes must not make the cursor resynchronise onto
// another record halfway, whose image would then land in the freed slot.
TEST_F(BlobTest, DeletingRowsWithMemosWhileWalkingKeepsTheOtherRows) {
  testing::TTableSpec plain{.Fields = {Field("Code", kFieldInteger), Field("Memo", kFieldBlob, 0, kSubtypeMemo)}};
  Create("Plain", plain);
  for (const char* table : {"Plain", "Notes"}) {
    SCOPED_TRACE(table);
    auto c = OpenCursor(table);
    constexpr int32_t kRows = 1500;
    // Lengths run from 20 to 397 bytes. Length and seed together don't repeat within 1500 codes,
    // so a memo attached to the wrong row is noticed.
    auto memo = [](int32_t code) { return Bytes(20 + 13 * (code % 30), uint8_t(code)); };
    for (int32_t code = 1; code <= kRows; ++code) AppendWithMemo(*c, code, memo(code));
    c->SetToBegin();
    std::vector<uint8_t> row(c->RecordSize);
    // Deleting leaves the cursor on the next row, which is kept.
    while (c->GetNextRecord(row.data()) == 0)
      if (GetInt(*c, row, kCode) % 2 == 0) c->DeleteRecord(row.data(), true);
    EXPECT_EQ(c->TableRecordCount(), kRows / 2);
    std::vector<int32_t> left;
    c->SetToBegin();
    while (c->GetNextRecord(row.data()) == 0) {
      const int32_t code = GetInt(*c, row, kCode);
      left.push_back(code);
      EXPECT_EQ(ReadMemo(*c), memo(code)) << code;
    }
    std::vector<int32_t> odd;
    for (int32_t code = 1; code <= kRows; code += 2) odd.push_back(code);
    // Compares order as well as content: 1, 3, 5 up to 1499, with no row skipped or seen twice.
    EXPECT_EQ(left, odd);
    c.reset();
    auto check = NewCursor(table, true);
    EXPECT_TRUE(check->RepairTable(true, false, false, false, false));
  }
}

}  // namespace
}  // namespace storage
