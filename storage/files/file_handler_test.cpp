/*
 * Runs TFileHandler through its public calls, with the same cases for files in memory and on disk.
 * Each parameterized case gets a fresh temporary folder, and its handlers meet in the process-wide
 * file list, which is destroyed after the case. The helpers fill a file with known bytes and read
 * it back, often through a second handler, so that a case checks what a later open would find.
 * Expected failures are compared by engine error code. One further test covers what memory files
 * alone do: they outlive their last close unless temporary.
 */
#include "storage/files/file_handler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/files.h"
#include "storage/runtime/engine_error.h"
#include "storage/runtime/engine_error_testing.h"

namespace storage {
namespace {


// The i / 251 term keeps blocks from looking alike. Bytes 65536 apart share i * 7 but differ by 5
// or 6 in the other term (65536 / 251 is 261, which is 5 modulo 256), so a copy that repeats or
// swaps a block shows.
std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return bytes;
}

struct TKind {
  const char* name;
  bool inMemory;
};
// GoogleTest finds this by argument-dependent lookup and prints the name where it would otherwise
// dump raw bytes.
void PrintTo(const TKind& kind, std::ostream* out) { *out << kind.name; }

// Every test runs on both kinds of file: they must look the same to a
// handler.
class FileHandlerTest : public ::testing::TestWithParam<TKind> {
 protected:
  void SetUp() override {
    // mkdtemp needs the six X at the end and overwrites them in place, hence the writable string.
    std::string pattern = platform::OsGetTempDir() + "handler-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern + "/";
  }
  void TearDown() override {
    // The list goes first, which closes its system handles before the folder is removed and keeps
    // memory files from reaching the next case.
    DestroyFileList();
    std::filesystem::remove_all(folder_);
  }

  std::string Name(const std::string& leaf) const { return folder_ + leaf; }

  void Bind(TFileHandler& handler, const std::string& leaf, bool exclusive = false) const {
    handler.FileName = Name(leaf);
    handler.InMemory = GetParam().inMemory;
    handler.Exclusive = exclusive;
  }

  // Leaves the handler open, and the file object exclusive. A case that wants a second handler on
  // the file must close this one first.
  void Create(TFileHandler& handler, const std::string& leaf, const std::vector<uint8_t>& bytes) const {
    Bind(handler, leaf);
    handler.CreateNewFile();
    // An empty vector writes nothing, because a write of zero bytes is a request to set the file's
    // end.
    if (!bytes.empty()) handler.WriteBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
  }

  static std::vector<uint8_t> ReadAll(TFileHandler& handler) {
    std::vector<uint8_t> bytes(static_cast<size_t>(handler.GetSize()));
    handler.SeekTo(0, 0);
    // With false as the last argument a short read raises an error, so the bytes returned are
    // complete.
    if (!bytes.empty()) handler.ReadBytes(bytes.data(), static_cast<int64_t>(bytes.size()), false);
    return bytes;
  }

  std::vector<uint8_t> Contents(const std::string& leaf) const {
    TFileHandler reader;
    Bind(reader, leaf);
    reader.OpenFile();
    return ReadAll(reader);
  }

  std::string folder_;
};

TEST_P(FileHandlerTest, SeeksReadsAndWritesAtThePosition) {
  TFileHandler file;
  const std::vector<uint8_t> text = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'};
  Create(file, "T.DAT", text);
  EXPECT_EQ(file.GetSize(), 10);

  struct Case { int origin; int64_t offset; int64_t position; };
  // The rows build on each other, as origin 1 counts from the position the row before left: 3,
  // then 3 + 2 = 5, then 10 - 4 = 6 from the end.
  const Case seeks[] = {{0, 3, 3}, {1, 2, 5}, {2, -4, 6}, {2, 0, 10}, {1, -10, 0}};
  for (const Case& c : seeks) {
    SCOPED_TRACE(testing::Message() << "origin " << c.origin << " offset " << c.offset);
    EXPECT_EQ(file.SeekTo(c.origin, c.offset), c.position);
  }

  uint8_t got[4] = {};
  file.SeekTo(2, -4);
  EXPECT_EQ(file.GetSize(), 10);  // keeps the position
  EXPECT_EQ(file.ReadBytes(got, 3, false), 3);
  EXPECT_EQ(std::string(got, got + 3), "ghi");

  file.SeekTo(0, 8);
  // Two bytes remain after position 8. With true the read of 4 returns those 2; with false the
  // same read raises 9217.
  EXPECT_EQ(file.ReadBytes(got, 4, true), 2);
  file.SeekTo(0, 8);
  EXPECT_EQ(CodeOf([&] { file.ReadBytes(got, 4, false); }), 9217);

  // A write past the end leaves zeros in the gap.
  file.SeekTo(0, 14);
  file.WriteBytes("z", 1);
  std::vector<uint8_t> expected = text;
  // The text ends at 10 and the write lands at 14, so bytes 10 to 13 are the gap.
  expected.insert(expected.end(), {0, 0, 0, 0, 'z'});
  EXPECT_EQ(ReadAll(file), expected);
}

TEST_P(FileHandlerTest, ZeroByteWriteSetsTheEndAtThePosition) {
  TFileHandler file;
  Create(file, "T.DAT", std::vector<uint8_t>(100, 'A'));

  file.SeekTo(0, 10);
  file.WriteBytes(nullptr, 0);
  EXPECT_EQ(file.GetSize(), 10);

  // Growing again must not bring back the bytes cut off.
  file.SeekTo(0, 50);
  file.WriteBytes("B", 1);
  // Ten bytes of 'A' survive the cut, 10 to 49 must read as zeros, and 'B' sits at 50.
  std::vector<uint8_t> expected(51, 0);
  std::fill(expected.begin(), expected.begin() + 10, 'A');
  expected[50] = 'B';
  EXPECT_EQ(ReadAll(file), expected);

  // The same call past the end lengthens the file, here from 51 to 120 bytes.
  file.SeekTo(0, 120);
  file.WriteBytes(nullptr, 0);
  EXPECT_EQ(file.GetSize(), 120);
  file.SeekTo(0, 0);
  file.WriteBytes(nullptr, 0);
  EXPECT_EQ(file.GetSize(), 0);
}

TEST_P(FileHandlerTest, CopiesWholeFilesAndReportsProgress) {
  const std::vector<uint8_t> bytes = Pattern(200000);
  TFileHandler file;
  Create(file, "T.DAT", bytes);

  std::vector<int32_t> reported;
  int marker = 0;
  auto progress = [&](int32_t percent, void* data) {
    EXPECT_EQ(data, &marker);
    reported.push_back(percent);
  };
  file.CopyToFile(Name("T.DBK"), false, 20, progress, &marker);
  // The copy moves 65536 bytes at a time, so 200000 bytes pass 32, 65, 98 and 100 percent. The
  // last is not reported, since 100 is less than 98 + 20.
  EXPECT_EQ(reported, (std::vector<int32_t>{32, 65, 98}));
  EXPECT_EQ(Contents("T.DBK"), bytes);

  // Copying back over a longer file leaves exactly the source.
  const std::vector<uint8_t> shorter = Pattern(1000);
  TFileHandler backup;
  Create(backup, "S.DBK", shorter);
  // CopyFromFile opens its source exclusively and would fail with 11013 while this handler is
  // open.
  backup.CloseFile();
  file.CopyFromFile(Name("S.DBK"), false, 20, nullptr, nullptr);
  EXPECT_EQ(ReadAll(file), shorter);

  // An empty file copies to an empty file and reports nothing.
  TFileHandler empty;
  Create(empty, "E.DAT", {});
  reported.clear();
  empty.CopyToFile(Name("E.DBK"), false, 1, progress, &marker);
  EXPECT_TRUE(reported.empty());
  EXPECT_TRUE(Contents("E.DBK").empty());
}

TEST_P(FileHandlerTest, LockedRangesNeverOverlapAcrossHandles) {
  TFileHandler first;
  TFileHandler second;
  Create(first, "T.DAT", {});
  first.CloseFile();
  Bind(first, "T.DAT");
  Bind(second, "T.DAT");
  first.OpenFile();
  second.OpenFile();
  // Both handlers share one file object, so the conflicts below are settled inside the process.
  ASSERT_EQ(first.FileObject, second.FileObject);
  ASSERT_TRUE(first.LockBytes(true, 10, 100));
  ASSERT_TRUE(first.LockBytes(true, 1, 200));

  struct Case { const char* name; int64_t length; int64_t offset; bool granted; };
  // Bytes 100 to 109 and byte 200 are held. A range of 90 from 110 ends at 199 and fits, while 91
  // reaches byte 200 and does not.
  const Case cases[] = {
      {"first byte", 1, 100, false},      {"last byte", 1, 109, false},
      {"spanning", 20, 95, false},        {"touching below", 1, 99, true},
      {"touching above", 1, 110, true},   {"highest byte", 1, INT64_MAX, true},
      {"past 2^63", 2, INT64_MAX, false}, {"empty range", 0, 500, false},
      {"the gap between two", 90, 110, true}, {"into the next one", 91, 110, false},
      {"over both", 1000, 0, false},      {"from inside past the next", 200, 105, false},
  };
  for (TFileHandler* handler : {&first, &second}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (handler == &first ? "same handle, " : "other handle, ") << c.name);
      EXPECT_EQ(handler->LockBytes(true, c.length, c.offset), c.granted);
      // A granted range is given back at once, so that each row starts from the same two locks.
      if (c.granted) {
        EXPECT_TRUE(handler->LockBytes(false, c.length, c.offset));
      }
    }
  }

  // Only the exact range, by the handle that took it, unlocks it.
  EXPECT_FALSE(first.LockBytes(false, 10, 101));
  EXPECT_FALSE(first.LockBytes(false, 9, 100));
  EXPECT_FALSE(second.LockBytes(false, 10, 100));
  EXPECT_FALSE(second.LockBytes(true, 1, 100));
  EXPECT_TRUE(first.LockBytes(false, 10, 100));
  EXPECT_TRUE(second.LockBytes(true, 1, 100));
  EXPECT_TRUE(first.LockBytes(false, 1, 200));
}

TEST_P(FileHandlerTest, ClosingAHandleReleasesOnlyItsOwnLocks) {
  TFileHandler first;
  TFileHandler second;
  TFileHandler third;
  Create(first, "T.DAT", {});
  first.CloseFile();
  for (TFileHandler* handler : {&first, &second, &third}) {
    Bind(*handler, "T.DAT");
    handler->OpenFile();
  }
  ASSERT_TRUE(first.LockBytes(true, 1, 4294967295));
  ASSERT_TRUE(second.LockBytes(true, 1, 4294967294));
  first.CloseFile();
  EXPECT_TRUE(third.LockBytes(true, 1, 4294967295));
  EXPECT_FALSE(third.LockBytes(true, 1, 4294967294));
}

TEST_P(FileHandlerTest, SharingRulesWithinTheProcess) {
  TFileHandler owner;
  Create(owner, "T.DAT", {1, 2, 3});
  TFileHandler other;
  Create(other, "U.DAT", {});
  other.CloseFile();
  owner.CloseFile();

  Bind(owner, "T.DAT");
  owner.OpenFile();

  // Another spelling of the name reaches the same object.
  TFileHandler sameFile;
  // Blanks around the name and the case of its letters do not count when the list compares names.
  sameFile.FileName = "  " + folder_ + "t.dat ";
  sameFile.InMemory = GetParam().inMemory;
  sameFile.OpenFile();
  EXPECT_EQ(sameFile.FileObject, owner.FileObject);
  sameFile.CloseFile();

  TFileHandler exclusive;
  Bind(exclusive, "T.DAT", true);
  EXPECT_EQ(CodeOf([&] { exclusive.OpenFile(); }), 11013);

  // The victim stays closed here: its calls go by name, and the owner's open handle is what
  // refuses them.
  TFileHandler victim;
  Bind(victim, "T.DAT");
  EXPECT_EQ(CodeOf([&] { victim.RemoveFile(); }), 11013);
  EXPECT_EQ(CodeOf([&] { victim.RenameTo(Name("V.DAT")); }), 11013);
  EXPECT_EQ(CodeOf([&] { victim.CreateNewFile(); }), 11013);
  owner.CloseFile();

  Bind(owner, "T.DAT", true);
  owner.OpenFile();
  EXPECT_EQ(CodeOf([&] { victim.OpenFile(); }), 11013);
  owner.CloseFile();

  EXPECT_EQ(CodeOf([&] { victim.RenameTo(Name("U.DAT")); }), 11047);
  // U.DAT still has its 0 bytes, not the 3 of T.DAT, so the refused rename replaced nothing.
  EXPECT_EQ(Contents("U.DAT").size(), 0u);
  victim.RenameTo(Name("V.DAT"));
  EXPECT_EQ(Contents("V.DAT"), (std::vector<uint8_t>{1, 2, 3}));
  victim.RemoveFile();
  EXPECT_FALSE(victim.ExistsOnDisk());
  EXPECT_EQ(CodeOf([&] { victim.OpenFile(); }), 11010);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FileHandlerTest,
                         ::testing::Values(TKind{"Memory", true}, TKind{"Physical", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MemoryFile, KeepsItsContentsBetweenOpensUnlessTemporary) {
  for (bool temporary : {false, true}) {
    SCOPED_TRACE(temporary ? "temporary" : "kept");
    TFileHandler file;
    file.FileName = "Memory/T.DAT";
    file.InMemory = true;
    file.Temporary = temporary;
    file.CreateNewFile();
    file.WriteBytes("kept", 4);
    file.CloseFile();
    EXPECT_EQ(file.ExistsOnDisk(), !temporary);
    if (!temporary) {
      file.OpenFile();
      char got[4] = {};
      EXPECT_EQ(file.ReadBytes(got, 4, false), 4);
      EXPECT_EQ(std::string(got, 4), "kept");
      file.CloseFile();
    }
    // This test has no fixture to tidy up, so the list is emptied here before the next round
    // creates the same name.
    DestroyFileList();
  }
}

}  // namespace
}  // namespace storage
