/*
 * Runs TIndexFile against real files in a temporary folder and checks page reuse, stored headers,
 * descriptor errors, verify and repair, locks between processes and the page cache. Each fixture
 * test gets its file from Create, and those that need pages reach them through a TIndexTestCursor
 * bound to an index number. Pages got from AllocatePage or GetPage are given back with
 * ReleasePage. Error cases go through CodeOf, which turns an engine error into its number.
 */
#include "storage/index/index_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/bytes.h"
#include "platform/forked_child_testing.h"
#include "platform/files.h"
#include "storage/expressions/field_types.h"
#include "storage/files/file_list.h"
#include "storage/index/index_testing.h"

namespace storage {
namespace {

using testing::TIndexTestCursor;
using testing::TIndexTestTable;

// Returns 0 when the action raises nothing, so a test can compare success and failure in the same
// way. Exceptions of other types pass through and fail the test.
uint16_t CodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EIsamEngineError& error) {
    return error.ErrorCode;
  }
  return 0;
}

// The key size stays 9 whatever field is passed: 5 bytes for an integer field and the 4 that a
// non-unique key adds. A caller with another key changes it afterwards.
TIndexDescriptor Index(const std::string& name, uint16_t field, bool temporary = false) {
  TIndexDescriptor d;
  d.Name = name;
  d.KeySize = 5 + 4;  // integer field, non-unique
  d.FieldCount = 1;
  d.FieldNumbers[0] = field;
  d.Temporary = temporary;
  return d;
}

// Holds one temporary folder, a test table with an integer, a memo blob and a string field, and
// the index file under test. Calling Create again within a test replaces the file object and calls
// CreateNewFile on the same path.
class IndexFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = platform::OsGetTempDir() + "index-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern + "/";
    table_.PrivateDir = folder_;
    TKeyField integer{1, kFieldInteger, 0, 0, 4};
    TKeyField blob{2, kFieldBlob, kSubtypeMemo, 0, 8};
    TKeyField text{3, kFieldString, 0, 10, 11};
    table_.Fields = {integer, blob, text};
  }
  void TearDown() override {
    // The file object goes first, then the file list, and only then the folder, so that the
    // objects using T.IDX are gone before it is deleted.
    file_.reset();
    DestroyFileList();
    std::filesystem::remove_all(folder_);
  }
  TIndexFile& Create() {
    file_ = std::make_unique<TIndexFile>(&table_);
    file_->FileName = folder_ + "T.IDX";
    file_->CreateNewFile();
    file_->SetInternalPrimary(true);
    return *file_;
  }
  // Reads the file from disk through its own stream, so the test sees what was stored and not the
  // header held in memory.
  std::vector<uint8_t> StoredBytes() {
    std::ifstream in(folder_ + "T.IDX", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  std::string folder_;
  TIndexTestTable table_;
  std::unique_ptr<TIndexFile> file_;
};

TEST_F(IndexFileTest, FreePagesAreReusedLastFreedFirstPerIndex) {
  TIndexFile& file = Create();
  file.AddIndexDescriptor(Index("A", 1));
  file.AddIndexDescriptor(Index("B", 1));
  TIndexTestCursor a(file, 1), b(file, 2);
  TPage *p1, *p2, *p3, *p4;
  file.AllocatePage(a, p1);
  file.AllocatePage(a, p2);
  EXPECT_EQ(p1->PageNumber, 1u);
  EXPECT_EQ(p2->PageNumber, 2u);
  // Freeing 1 and then 2 makes 2 the first free page, with 1 behind it; the two later allocations
  // for A return them in that order.
  file.FreeIndexPage(a, p1);
  file.FreeIndexPage(a, p2);
  EXPECT_EQ(file.GetFirstFreePage(1), 2u);
  file.AllocatePage(b, p3);  // another index never takes A's free pages
  EXPECT_EQ(p3->PageNumber, 3u);
  file.AllocatePage(a, p4);
  EXPECT_EQ(p4->PageNumber, 2u);
  file.ReleasePage(p4);
  file.AllocatePage(a, p4);
  EXPECT_EQ(p4->PageNumber, 1u);
  EXPECT_EQ(file.GetFirstFreePage(1), file.GetNextPageNumber(1));
  for (TPage* p : {p1, p2, p3, p4}) file.ReleasePage(p);
}

TEST_F(IndexFileTest, TemporaryIndexesNeverReachTheStoredHeader) {
  // The stored names are what slots 1 to 3 of the file must hold after the temporary indexes are
  // left out: of A (temporary), B and C, B moves to slot 1, C to slot 2 and slot 3 is empty.
  struct Case { const char* name; bool temporary[3]; const char* stored[3]; int count; };
  const Case cases[] = {
      {"temporary last", {false, false, true}, {"A", "B", ""}, 2},
      {"temporary below permanent ones", {true, false, false}, {"B", "C", ""}, 2},
      {"two temporary", {false, true, true}, {"A", "", ""}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIndexFile& file = Create();
    const char* names[] = {"A", "B", "C"};
    for (int i = 0; i < 3; ++i) file.AddIndexDescriptor(Index(names[i], 1, c.temporary[i]));
    EXPECT_TRUE(file.WriteHeader(false));
    const std::vector<uint8_t> bytes = StoredBytes();
    ASSERT_GE(bytes.size(), kIndexBlockSize);
    EXPECT_EQ(bytes[13], c.count);
    for (int slot = 1; slot <= 3; ++slot) {
      const TIndexDescriptor d = TIndexDescriptor::DecodeFrom(bytes.data() + 14 + 120 * slot);
      EXPECT_EQ(d.Name, c.stored[slot - 1]);
      EXPECT_FALSE(d.Temporary);
    }
    EXPECT_EQ(file.GetIndexCount(), 3);  // the open table still has them
    // Reopening reads the count from disk, so the temporary indexes that were still in memory are
    // gone.
    file.CloseFile();
    file.OpenFile();
    EXPECT_EQ(file.GetIndexCount(), c.count);
  }
}

TEST_F(IndexFileTest, DescriptorErrorsAndDeletion) {
  TIndexFile& file = Create();
  EXPECT_EQ(CodeOf([&] { file.AddIndexDescriptor(Index("", 1)); }), 10010);
  EXPECT_EQ(CodeOf([&] { file.AddIndexDescriptor(Index("1st", 1)); }), 10022);
  EXPECT_EQ(CodeOf([&] { file.AddIndexDescriptor(Index("Memo", 2)); }), 12292);
  for (const char* n : {"A", "B", "C", "D"}) file.AddIndexDescriptor(Index(n, 1));
  // Only the case differs from "B", so index names are compared without regard to case.
  EXPECT_EQ(CodeOf([&] { file.AddIndexDescriptor(Index("b", 1)); }), 10027);
  EXPECT_TRUE(file.IndexNameExists("c"));
  // Deleting slot 2 leaves A, C and D in slots 1 to 3, and the deleted B is parked in slot 4, just
  // past the count of 3.
  file.DeleteIndexDescriptor(2, true);
  EXPECT_EQ(file.GetIndexCount(), 3);
  EXPECT_EQ(file.GetIndexDescriptor(2).Name, "C");
  EXPECT_EQ(file.GetIndexDescriptor(3).Name, "D");
  EXPECT_EQ(file.GetIndexDescriptor(4).Name, "B");
  TIndexDescriptor primary = Index("", 1);
  // Index gives 9 bytes for a non-unique key; the primary index is unique, so the 4 extra bytes go
  // and 5 remain.
  primary.KeySize = 5;
  file.SetInternalPrimary(false);
  file.SetPrimaryIndex(primary);
  EXPECT_TRUE(file.GetIndexDescriptor(0).Unique);
  EXPECT_EQ(CodeOf([&] { file.SetPrimaryIndex(primary); }), 9993);
  EXPECT_EQ(CodeOf([&] { file.CheckHeader(); }), 0);
  file.Header.SetFormat(4);
  EXPECT_EQ(CodeOf([&] { file.CheckHeader(); }), 12035);
}

// One byte of a stored index header changed at a time; verify reports,
// repair fixes and says so, and a second verify finds nothing.
TEST_F(IndexFileTest, VerifyAndRepairReportCorruptBytes) {
  struct Case {
    const char* name;
    int slot;
    size_t offset;
    uint8_t value;
    std::vector<std::string> verify;
    std::vector<std::string> repair;
  };
  // The expected texts show the knock-on effects. The change at offset 6 turns ByNamf into ByName,
  // which verify reports for both indexes while repair reports one, since the first fix removes
  // the clash. A bad field number also makes the stored key size 21 and field count 2 wrong, as
  // one field drops out.
  const Case cases[] = {
      {"name starts with a digit", 1, 1, '9', {"Invalid index name for index 9yName"},
       {"Invalid index name for index 9yName, error fixed"}},
      {"duplicate name", 2, 6, 'e', {"Duplicate index name for index ByName", "Duplicate index name for index ByName"},
       {"Duplicate index name for index ByName, error fixed"}},
      {"field 0 before a field", 1, 54, 0, {"Invalid field number 0 in index ByName", "Invalid key size of 21 for index ByName",
        "Invalid key field count of 2 for index ByName"},
       {"Invalid field number 0 in index ByName, error fixed and field removed from index",
        "Invalid key size of 21 for index ByName, error fixed",
        "Invalid key field count of 2 for index ByName, error fixed"}},
      {"no such field", 1, 56, 9, {"Invalid field number 9 in index ByName", "Invalid key size of 21 for index ByName",
        "Invalid key field count of 2 for index ByName"},
       {"Invalid field number 9 in index ByName, error fixed and field removed from index",
        "Invalid key size of 21 for index ByName, error fixed",
        "Invalid key field count of 2 for index ByName, error fixed"}},
      {"stored key size", 1, 31, 30, {"Invalid key size of 30 for index ByName"},
       {"Invalid key size of 30 for index ByName, error fixed"}},
      {"field count", 1, 37, 3, {"Invalid key field count of 3 for index ByName"},
       {"Invalid key field count of 3 for index ByName, error fixed"}},
      {"root page", 1, 86, 7, {"Invalid root page pointer for index ByName"},
       {"Invalid root page pointer for index ByName, error fixed"}},
      {"free page", 1, 90, 7, {"Invalid free page pointer for index ByName"},
       {"Invalid free page pointer for index ByName, error fixed"}},
      {"text parameter page", 32, 96, 9, {"Invalid data root page pointer for index Sys Text"},
       {"Invalid data root page pointer for index Sys Text, error fixed"}},
      {"internal primary flag", -1, 3978, 0, {"Invalid internal primary index flag in header"},
       {"Invalid internal primary index flag in header, error fixed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TIndexFile& file = Create();
    TIndexDescriptor d = Index("ByName", 1);
    d.FieldCount = 2;
    d.FieldNumbers[1] = 3;
    d.KeySize = 5 + 12 + 4;
    file.AddIndexDescriptor(d);
    TIndexDescriptor other = Index("ByNamf", 1);
    file.AddIndexDescriptor(other);
    TIndexTestCursor cursor(file, 1);
    TPage* page;
    file.AllocatePage(cursor, page);  // one page, so page 1 is valid and 7 is not
    file.ReleasePage(page);
    ASSERT_TRUE(file.VerifyIndexFile(cursor, true));
    if (c.slot >= 0)
      file.Header.DescriptorBytes(c.slot)[c.offset] = c.value;
    else
      file.Header.Bytes[c.offset] = c.value;
    const auto before = file.Header.Bytes;
    EXPECT_FALSE(file.VerifyIndexFile(cursor, true));
    EXPECT_EQ(cursor.Log, c.verify);
    EXPECT_EQ(file.Header.Bytes, before) << "verify changed the header";
    cursor.Log.clear();
    // A repairing run still returns false because it found errors; only the run after it returns
    // true.
    EXPECT_FALSE(file.VerifyIndexFile(cursor, false));
    EXPECT_EQ(cursor.Log, c.repair);
    cursor.Log.clear();
    EXPECT_TRUE(file.VerifyIndexFile(cursor, true));
    EXPECT_EQ(cursor.Log, std::vector<std::string>{});
    EXPECT_EQ(CodeOf([&] { file.CheckHeader(); }), 0);
  }
}

TEST_F(IndexFileTest, ReaderAndWriterLocksBetweenProcesses) {
  Create().WriteHeader(true);
  file_->CloseFile();
  auto open = [&](uint16_t slot) {
    auto file = std::make_unique<TIndexFile>(&table_);
    file->FileName = folder_ + "T.IDX";
    file->OpenFile();
    // A fixed slot makes the lock taken predictable, and three attempts without waiting let a
    // blocked lock fail at once.
    file->RandomSlot = [slot]() { return slot; };
    file->Sleep = [](int) {};
    file->LockAttempts = 3;
    return file;
  };
  auto parent = open(900);
  uint16_t slot = 0;
  {
    platform::TForkedChild reader([&] {
      DestroyFileList();  // a description of its own, not the parent's
      uint16_t s = 0;
      if (!open(17)->LockRead(s) || s != 17) std::abort();
      // The child's handle stays open until it exits.
      static std::unique_ptr<TIndexFile> keep = open(17);
      keep->LockRead(s);
    });
    // Readers in different slots do not exclude each other: the child holds 17, the parent takes
    // 900.
    EXPECT_TRUE(parent->LockRead(slot));
    EXPECT_EQ(slot, 900);
    EXPECT_TRUE(parent->UnlockRead(slot));
    EXPECT_FALSE(parent->LockWrite());  // the child's slot 17 blocks it
  }
  // The child ended without unlocking: nothing of its locks is left.
  EXPECT_TRUE(parent->LockWrite());
  EXPECT_TRUE(parent->UnlockWrite());
  {
    platform::TForkedChild writer([&] {
      DestroyFileList();
      // Static, so the handle and its lock outlive the lambda and are held until the process ends.
      static std::unique_ptr<TIndexFile> keep = open(5);
      if (!keep->LockWrite()) std::abort();
    });
    EXPECT_FALSE(parent->LockRead(slot));
    EXPECT_FALSE(parent->LockWrite());
  }
  EXPECT_TRUE(parent->LockRead(slot));
  EXPECT_TRUE(parent->UnlockRead(slot));
  // Slot 0 is never drawn.
  auto zero = open(0);
  EXPECT_TRUE(zero->LockRead(slot));
  EXPECT_EQ(slot, 1);
}

TEST_F(IndexFileTest, CacheKeepsTwoPagesPerSlotByDefault) {
  TIndexFile& file = Create();
  file.AddIndexDescriptor(Index("A", 1));
  TIndexTestCursor a(file, 1);
  TPage* p;
  for (int i = 0; i < 3; ++i) {
    file.AllocatePage(a, p);
    p->SetKind(kPageLeaf);
    file.ReleasePage(p);
  }
  // Flushing first leaves the pages clean, and trimming then cuts the three down to two: 1, the
  // oldest, goes and 3 stays at the head.
  EXPECT_TRUE(file.FlushPages(false));
  file.TrimCache();
  EXPECT_EQ(file.CacheOf(1).Pages.size(), 2u);
  EXPECT_EQ(file.CacheOf(1).Head->PageNumber, 3u);
  file.GetPage(a, 1, false, p);  // a third clean page replaces the oldest (2)
  file.ReleasePage(p);
  EXPECT_EQ(file.CacheOf(1).Pages.size(), 2u);
  EXPECT_EQ(file.CacheOf(1).Pages.count(1), 1u);
  EXPECT_EQ(file.CacheOf(1).Pages.count(3), 1u);
}

TEST_F(IndexFileTest, AFullCacheOfChangedPagesWritesTheOldestAndReadsThemBackAsChanged) {
  TIndexFile& file = Create();
  file.AddIndexDescriptor(Index("A", 1));
  TIndexTestCursor a(file, 1);
  // With room for 8 pages, 30 changed ones force earlier pages out to disk while the loop still
  // runs.
  file.CacheOf(1).Capacity = 8;
  TPage* p;
  for (uint32_t i = 1; i <= 30; ++i) {
    file.AllocatePage(a, p);
    p->SetKind(kPageLeaf);
    // Links that differ for each page reveal content written to or read from a wrong page number.
    p->SetNextPage(1000 + i);
    p->SetPrevPage(2000 + i);
    file.ReleasePage(p);
    EXPECT_LE(file.CacheOf(1).Pages.size(), 8u);
  }
  file.FlushPages(false);
  // Dropping the cached pages makes the reads below come from the file.
  file.DiscardPages(false);
  for (uint32_t i = 1; i <= 30; ++i) {
    ASSERT_TRUE(file.GetPage(a, i, false, p));
    EXPECT_EQ(p->NextPage, 1000 + i) << i;
    EXPECT_EQ(p->PrevPage, 2000 + i) << i;
    EXPECT_EQ(p->Kind, kPageLeaf) << i;
    file.ReleasePage(p);
  }
}

}  // namespace
}  // namespace storage
