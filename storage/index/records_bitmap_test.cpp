/*
 * Exercises a bitmap of 1-based record numbers and the pool that recycles such bitmaps. Fixed
 * cases pin down the layout: record r is bit (r - 1) % 32 of word (r - 1) / 32, and storage grows
 * in blocks of 256 bytes, or 2048 records. A randomized test then puts a bitmap and a plain vector
 * of flags through the same changes and compares counts and seeks between them. The last tests
 * cover a pool object on its own and the engine-wide pool shared by eight threads.
 */
#include "storage/index/records_bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace storage {
namespace {

TEST(RecordsBitmap, LayoutAndStorage) {
  TRecordsBitmap bitmap;
  EXPECT_EQ(bitmap.StorageSize(), 0);

  // 33 records need (33 + 31) / 32 = 2 words, hence 64 bits, and the 8 bytes these take are
  // rounded up to one block.
  bitmap.SetRecordCount(33);
  EXPECT_EQ(bitmap.WordCount(), 2);
  EXPECT_EQ(bitmap.BitCount(), 64);
  EXPECT_EQ(bitmap.StorageSize(), 256);

  // The two records straddle a word boundary: 32 is the top bit of word 0 and 33 the lowest bit of
  // word 1.
  bitmap.IncludeRecord(32);
  bitmap.IncludeRecord(33);
  EXPECT_EQ(bitmap.Word(0), 0x80000000u);
  EXPECT_EQ(bitmap.Word(1), 0x00000001u);

  bitmap.SetRecordCount(32);
  EXPECT_EQ(bitmap.WordCount(), 1);
  EXPECT_EQ(bitmap.StorageSize(), 256);
  EXPECT_EQ(bitmap.Word(1), 1u) << "bits past the record count keep their value";

  bitmap.SetRecordCount(2049);  // 65 words: the next block, zeroed
  EXPECT_EQ(bitmap.StorageSize(), 512);
  EXPECT_EQ(bitmap.Word(0), 0x80000000u);
  EXPECT_EQ(bitmap.Word(127), 0u);

  bitmap.SetRecordCount(0);
  EXPECT_EQ(bitmap.StorageSize(), 0);
  EXPECT_EQ(bitmap.WordCount(), 0);
}

TEST(RecordsBitmap, RecordsOutsideTheStorageAreIgnored) {
  TRecordsBitmap bitmap;
  bitmap.SetRecordCount(40);
  // 2049 is the first record past a 256-byte block, since 256 * 8 = 2048. Zero and negative
  // numbers name no record.
  for (int32_t r : {0, -5, 2049, INT32_MAX}) {
    SCOPED_TRACE(r);
    bitmap.IncludeRecord(r);
    EXPECT_FALSE(bitmap.IsRecordIncluded(r));
    bitmap.ExcludeRecord(r);
  }
  EXPECT_EQ(bitmap.Word(0), 0u);
  bitmap.IncludeRecord(2048);  // past the record count but inside the storage
  EXPECT_TRUE(bitmap.IsRecordIncluded(2048));
  EXPECT_EQ(bitmap.CountRecords(), 0);
}

TEST(RecordsBitmap, WholeStorageOperationsStopAtTheRecordCount) {
  TRecordsBitmap bitmap;
  bitmap.SetRecordCount(40);
  bitmap.SetAll();
  EXPECT_EQ(bitmap.CountRecords(), 40);
  // A position past the end is clipped to the record count, although SetAll has also set the bits
  // of records 41 to 2048.
  EXPECT_EQ(bitmap.CountRecordsBefore(1000), 40);
  EXPECT_TRUE(bitmap.HasRecords());
  // A bit past the record count is no record.
  bitmap.ClearAll();
  // Record 41 shares word 1 with records 33 to 40, so the last word has to be masked before it is
  // tested for zero.
  bitmap.IncludeRecord(41);
  EXPECT_FALSE(bitmap.HasRecords());
  bitmap.SetAll();

  bitmap.Invert();  // the word count's two words only
  EXPECT_EQ(bitmap.Word(0), 0u);
  EXPECT_EQ(bitmap.Word(1), 0u);
  EXPECT_EQ(bitmap.Word(2), ~0u);
  EXPECT_EQ(bitmap.CountRecords(), 0);

  TRecordsBitmap empty;
  bitmap.SetAll();
  bitmap.OrWith(empty);
  EXPECT_EQ(bitmap.CountRecords(), 40);
  bitmap.AndWith(empty);  // words the other does not hold count as empty
  EXPECT_EQ(bitmap.CountRecords(), 0);

  TRecordsBitmap copy;
  // 5000 records take 157 words, or 628 bytes, rounded up to three blocks. The source holds one
  // block, words 0 to 63, so word 64 is the first that CopyFrom leaves alone.
  copy.SetRecordCount(5000);
  copy.SetAll();
  bitmap.IncludeRecord(7);
  copy.CopyFrom(bitmap);
  EXPECT_EQ(copy.RecordCount(), 40);
  EXPECT_EQ(copy.StorageSize(), 768) << "storage never shrinks";
  EXPECT_EQ(copy.CountRecords(), 1);
  EXPECT_EQ(copy.Word(64), 0xFFFFFFFFu) << "bytes past the copied storage keep their value";
}

// One seek and its outcome. The record at `from` is not counted; `position` is the last included
// record reached, or `from` if there was none; `counted` is the change of the counter, negative
// when going backward.
struct SeekCase {
  const char* name;
  int32_t recordCount;
  std::vector<int32_t> included;  // empty with allSet: every bit of the storage
  bool allSet;
  bool forward;
  int32_t from, wanted;
  bool result;
  int32_t position, counted;
};

TEST(RecordsBitmap, SeekCases) {
  // In the fourth row the seek passes records 41 to 100, so it counts 60, stops at 100 and fails
  // because 1000 were wanted. In the last row the start at 5000 acts like 101: the two records
  // passed are 100 and 99.
  const SeekCase cases[] = {
      {"only record 70", 100, {70}, false, true, 0, 1, true, 70, 1},
      {"all of 100", 100, {}, true, true, 0, 100, true, 100, 100},
      {"runs out after whole words", 300, {}, true, true, 0, 1000, false, 300, 300},
      {"ones past the record count never count", 100, {}, true, true, 40, 1000, false, 100, 60},
      {"from the last record", 100, {}, true, true, 100, 1, false, 100, 0},
      {"back from past the end", 100, {3, 99}, false, false, 101, 1, true, 99, -1},
      {"back over whole words", 300, {}, true, false, 301, 1000, false, 1, -300},
      {"back from record 1", 100, {}, true, false, 1, 1, false, 1, 0},
      {"back from far past the end", 100, {}, true, false, 5000, 2, true, 99, -2},
  };
  for (const SeekCase& c : cases) {
    SCOPED_TRACE(c.name);
    TRecordsBitmap bitmap;
    bitmap.SetRecordCount(c.recordCount);
    if (c.allSet) bitmap.SetAll();
    for (int32_t r : c.included) bitmap.IncludeRecord(r);
    int32_t position = c.from;
    // Starting away from zero shows that a seek adds to the caller's counter instead of
    // overwriting it.
    int32_t counter = 1000;
    const bool result = c.forward ? bitmap.SeekForward(position, c.wanted, counter)
                                  : bitmap.SeekBackward(position, c.wanted, counter);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(position, c.position);
    EXPECT_EQ(counter - 1000, c.counted);
  }
}

// A bitmap and the plain set of records it should hold.
struct TModel {
  int32_t n = 0;
  std::vector<bool> in;  // index = record number

  // The ascending order matters, because ExpectSame runs binary searches on the result.
  std::vector<int32_t> Included() const {
    std::vector<int32_t> records;
    for (int32_t r = 1; r <= n; ++r)
      if (in[r]) records.push_back(r);
    return records;
  }
};

// Words of every kind the walks treat apart: empty, full, sparse and dense,
// on top of storage whose bits past the record count are set.
void Fill(std::mt19937& random, int32_t n, TRecordsBitmap& bitmap, TModel& model) {
  bitmap.SetRecordCount(n);
  // Needs the storage made by SetRecordCount. The loop below then sets or clears every record up
  // to n, so the ones that survive from this call lie past the record count.
  bitmap.SetAll();
  model.n = n;
  model.in.assign(static_cast<size_t>(n) + 1, false);
  for (int32_t word = 0; word * 32 < n; ++word) {
    // Kind 0 leaves the word empty, 1 fills it, 2 includes about one record in eight and 3 about
    // seven in eight.
    const int kind = static_cast<int>(random() % 4);
    // The last word may be partial: with n = 70, word 2 covers records 65 to 70.
    for (int32_t r = word * 32 + 1; r <= std::min(n, word * 32 + 32); ++r) {
      const bool set = kind == 1 || (kind == 2 && random() % 8 == 0) || (kind == 3 && random() % 8 != 0);
      if (set) {
        bitmap.IncludeRecord(r);
      } else {
        bitmap.ExcludeRecord(r);
      }
      model.in[r] = set;
    }
  }
}

// Compares record by record first, then seeks both ways from each position between 0 and n + 1. A
// failed ASSERT leaves just this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
// as well.
void ExpectSame(const TRecordsBitmap& bitmap, const TModel& model, std::mt19937& random) {
  ASSERT_EQ(bitmap.RecordCount(), model.n);
  int32_t count = 0;
  for (int32_t r = 1; r <= model.n; ++r) {
    ASSERT_EQ(bitmap.IsRecordIncluded(r), model.in[r]) << "record " << r;
    // Checked before record r is added to the count, because CountRecordsBefore leaves out r
    // itself.
    ASSERT_EQ(bitmap.CountRecordsBefore(r), count) << "before " << r;
    count += model.in[r];
  }
  ASSERT_EQ(bitmap.CountRecords(), count);
  ASSERT_EQ(bitmap.HasRecords(), count > 0);
  ASSERT_EQ(bitmap.CountRecordsBefore(model.n + 1), count);

  const std::vector<int32_t> included = model.Included();
  for (int32_t p = 0; p <= model.n + 1; ++p) {
    // About half the draws ask for 1 to 4 records, the others for up to n + 40, which can exceed
    // what the bitmap holds and so covers seeks that run out.
    const int32_t wanted = 1 + static_cast<int32_t>(random() % (random() % 2 ? 4 : model.n + 40));
    // Included records after p, and before p counted from p downwards.
    const auto split = std::upper_bound(included.begin(), included.end(), p);
    // upper_bound and lower_bound leave p itself out of both counts. With records {3, 70, 90} and
    // p = 70, after and before are both 1.
    const int32_t after = static_cast<int32_t>(included.end() - split);
    const int32_t before = static_cast<int32_t>(std::lower_bound(included.begin(), included.end(), p) -
                                                included.begin());
    for (bool forward : {true, false}) {
      const int32_t available = forward ? after : before;
      // A seek that falls short still moves to the last record it found. With {3, 70, 90}, going
      // back from 90 for 5 records, passed is 2, the position becomes included[0] = 3 and the
      // counter -2.
      const int32_t passed = std::min(available, wanted);
      int32_t expectedPosition = p;
      if (passed > 0) {
        expectedPosition = forward ? *(split + (passed - 1)) : included[static_cast<size_t>(before - passed)];
      }
      int32_t position = p;
      int32_t counter = 0;
      const bool found = forward ? bitmap.SeekForward(position, wanted, counter)
                                 : bitmap.SeekBackward(position, wanted, counter);
      ASSERT_EQ(found, available >= wanted) << (forward ? "forward" : "backward") << " from " << p
                                            << " wanted " << wanted;
      ASSERT_EQ(position, expectedPosition) << (forward ? "forward" : "backward") << " from " << p
                                            << " wanted " << wanted;
      ASSERT_EQ(counter, (forward ? 1 : -1) * passed) << (forward ? "forward" : "backward")
                                                      << " from " << p << " wanted " << wanted;
    }
  }
}

TEST(RecordsBitmap, AgreesWithASimpleModel) {
  // The fixed seed makes a failure repeatable; the traces name the trial and the operation it
  // happened in.
  const uint32_t seed = 1124;
  std::mt19937 random(seed);
  SCOPED_TRACE(testing::Message() << "seed " << seed);
  for (int trial = 0; trial < 40; ++trial) {
    const int32_t n = 1 + static_cast<int32_t>(random() % 700);
    SCOPED_TRACE(testing::Message() << "trial " << trial << ", " << n << " records");
    TRecordsBitmap a, b;
    TModel ma, mb;
    // Both bitmaps get the same n, so one loop range fits both models below.
    Fill(random, n, a, ma);
    Fill(random, n, b, mb);
    ASSERT_NO_FATAL_FAILURE(ExpectSame(a, ma, random));

    for (int i = 0; i < 20; ++i) {
      const int32_t r = 1 + static_cast<int32_t>(random() % n);
      const bool set = random() % 2 != 0;
      if (set) {
        a.IncludeRecord(r);
      } else {
        a.ExcludeRecord(r);
      }
      ma.in[r] = set;
    }
    ASSERT_NO_FATAL_FAILURE(ExpectSame(a, ma, random));

    TRecordsBitmap combined;
    TModel expected = ma;
    const int op = trial % 4;
    // The operations work on a copy, so a and ma stay as the reference. Operation 3 has no branch
    // and checks the plain copy.
    combined.CopyFrom(a);
    if (op == 0) {
      combined.AndWith(b);
      for (int32_t r = 1; r <= n; ++r) expected.in[r] = ma.in[r] && mb.in[r];
    } else if (op == 1) {
      combined.OrWith(b);
      for (int32_t r = 1; r <= n; ++r) expected.in[r] = ma.in[r] || mb.in[r];
    } else if (op == 2) {
      combined.Invert();
      for (int32_t r = 1; r <= n; ++r) expected.in[r] = !ma.in[r];
    }
    SCOPED_TRACE(testing::Message() << "operation " << op);
    ASSERT_NO_FATAL_FAILURE(ExpectSame(combined, expected, random));
  }
}

TEST(RecordsBitmapStack, ReusesClearedBitmapsUpToItsCapacity) {
  TRecordsBitmapStack pool;
  std::unique_ptr<TRecordsBitmap> bitmap = pool.TakeBitmap();
  EXPECT_EQ(bitmap->StorageSize(), 0);
  bitmap->SetRecordCount(500);
  bitmap->SetAll();
  TRecordsBitmap* kept = bitmap.get();
  pool.ReturnBitmap(std::move(bitmap));
  EXPECT_EQ(pool.PooledCount(), 1u);

  bitmap = pool.TakeBitmap();
  EXPECT_EQ(bitmap.get(), kept);
  // A recycled bitmap keeps its record count and storage but loses its bits. Word 63 lies past the
  // 16 words that 500 records use, so clearing just the counted words would not be enough.
  EXPECT_EQ(bitmap->RecordCount(), 500);
  EXPECT_EQ(bitmap->StorageSize(), 256);
  EXPECT_EQ(bitmap->Word(63), 0u) << "every bit of the storage is cleared";
  pool.ReturnBitmap(std::move(bitmap));

  std::vector<std::unique_ptr<TRecordsBitmap>> many;
  // All 65 are held at once. If each were returned before the next was taken, the same bitmap
  // would be handed out again and the pool would not fill.
  for (int i = 0; i < 65; ++i) many.push_back(pool.TakeBitmap());
  for (auto& b : many) pool.ReturnBitmap(std::move(b));
  EXPECT_EQ(pool.PooledCount(), TRecordsBitmapStack::kCapacity);  // the 65th was freed

  pool.FreeAll();
  EXPECT_EQ(pool.PooledCount(), 0u);
}

TEST(RecordsBitmapStack, EnginePoolAcrossThreadsAndRestarts) {
  // The second round shows that the pool can be created again after it was destroyed.
  for (int start = 0; start < 2; ++start) {
    CreateRecordsBitmapPool();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      // t is captured by value, because the loop variable changes while the threads run.
      threads.emplace_back([t] {
        for (int i = 0; i < 500; ++i) {
          std::unique_ptr<TRecordsBitmap> a = AcquireRecordsBitmap();
          std::unique_ptr<TRecordsBitmap> b = AcquireRecordsBitmap();
          // Counts range within 1 to 3000, so some need one block and some two, and a recycled
          // bitmap may arrive with either size.
          a->SetRecordCount(1 + (i * 37 + t) % 3000);
          a->IncludeRecord(1);
          b->CopyFrom(*a);
          ReleaseRecordsBitmap(a);
          ReleaseRecordsBitmap(b);
        }
      });
    }
    // The workers use the pool until they end, so they are joined before it is measured and
    // destroyed.
    for (std::thread& thread : threads) thread.join();
    EXPECT_LE(RecordsBitmapPool().PooledCount(), TRecordsBitmapStack::kCapacity);

    // The workers set record 1 in their bitmaps; a count of zero shows that none of that reaches
    // the next user.
    std::unique_ptr<TRecordsBitmap> bitmap = AcquireRecordsBitmap();
    EXPECT_EQ(bitmap->CountRecords(), 0);
    ReleaseRecordsBitmap(bitmap);
    EXPECT_EQ(bitmap, nullptr);
    ReleaseRecordsBitmap(bitmap);  // an empty variable: nothing
    DestroyRecordsBitmapPool();
  }
}

}  // namespace
}  // namespace storage
