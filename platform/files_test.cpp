/*
 * Exercises the file layer on real files: name comparison, lookup without case, renaming, range
 * locks, temporary files, creation, attributes and age. The fixture gives each of its tests a
 * fresh folder in SetUp and deletes it in TearDown. Tests plant files with Make, call the Os
 * functions on full paths and check results through Read or stat. Some refusals are told apart by
 * errno, so those checks directly follow the call.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace platform {
namespace {

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = OsGetTempDir() + "files-XXXXXX";
    // mkdtemp writes the chosen letters over the X's in the string itself, so pattern must be
    // writable and holds the real folder name afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern + "/";
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string Make(const std::string& leaf, const std::string& text) const {
    std::ofstream(folder_ + leaf) << text;
    return folder_ + leaf;
  }
  std::string Read(const std::string& leaf) const {
    std::ifstream in(folder_ + leaf);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string folder_;
};

TEST(SameFileName, IgnoresCaseOfWesternLettersOnly) {
  struct Case { const char* a; const char* b; bool same; };
  // The signs ÷ (C3 B7) and × (C3 97) lie 0x20 apart just as é and É do, yet are no case pair. The
  // last row ends in a lead byte with no second byte, which must compare as it stands.
  const Case cases[] = {
      {"Table.DAT", "tABLE.dat", true}, {"café.dat", "CAFÉ.DAT", true}, {"ÿ", "Ÿ", true},
      {"œuvre šž", "ŒUVRE ŠŽ", true},   {"÷", "×", false},              {"жук", "ЖУК", false},
      {"straße", "STRASSE", false},      {"a.dat", "a.da", false},       {"A\xC3", "a\xC3", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(SameFileName(c.a, c.b), c.same);
    // Swapping the arguments must not change the answer.
    EXPECT_EQ(SameFileName(c.b, c.a), c.same);
  }
  EXPECT_EQ(TrimFileName(" \t/a/b.dat  "), "/a/b.dat");
}

TEST_F(FilesTest, NamesAreFoundExactlyFirstThenWithoutCase) {
  std::string mixed = Make("Data.DAT", "mixed");
  EXPECT_EQ(OsResolveFileName(folder_ + "data.dat"), mixed);
  EXPECT_TRUE(OsFileExists(folder_ + "DATA.dat"));
  std::string lower = Make("data.dat", "lower");
  EXPECT_EQ(OsResolveFileName(lower), lower);
  // Neither file is spelled DATA.DAT, so the tie goes to "Data.DAT": its second byte 'a' equals
  // that of "data.dat", but 'D' (0x44) sorts before 'd' (0x64).
  EXPECT_EQ(OsResolveFileName(folder_ + "DATA.DAT"), mixed);  // first in byte order
  EXPECT_EQ(OsResolveFileName(folder_ + "none.dat"), folder_ + "none.dat");
  EXPECT_FALSE(OsFileExists(folder_ + "none.dat"));
  EXPECT_FALSE(OsFileExists(folder_));  // folders do not count
}

TEST_F(FilesTest, RenameNeverReplaces) {
  Make("A.DAT", "a");
  Make("B.DAT", "b");
  EXPECT_FALSE(OsRenameFile(folder_ + "A.DAT", folder_ + "B.DAT"));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_FALSE(OsRenameFile(folder_ + "A.DAT", folder_ + "b.dat"));  // another spelling of B
  EXPECT_EQ(Read("B.DAT"), "b");
  // The file that matches "a.dat" without case is the one being renamed, so it does not count as a
  // file in the way.
  EXPECT_TRUE(OsRenameFile(folder_ + "A.DAT", folder_ + "a.dat"));  // its own new spelling
  EXPECT_EQ(Read("a.dat"), "a");
  EXPECT_TRUE(OsRenameFile(folder_ + "a.dat", folder_ + "C.DAT"));
  EXPECT_EQ(Read("C.DAT"), "a");
}

// Both handles belong to this one process, so the refusals below show that locks conflict between
// handles and not just between processes.
TEST_F(FilesTest, ReadOnlyHandlesTakeReadLocksThatWritableHandlesMeet) {
  std::string name = Make("LOCK.DAT", "0123456789");
  TOsHandle reader = OsOpenFile(name, kOpenRead | kShareDenyNone, false);
  TOsHandle writer = OsOpenFile(name, kOpenReadWrite | kShareDenyNone, false);
  ASSERT_NE(reader, kNoOsHandle);
  ASSERT_NE(writer, kNoOsHandle);
  // The expected results fit a length followed by an offset: (4, 2) covers bytes 2 to 5, (1, 3) is
  // byte 3 within them, and (2, 6) is bytes 6 and 7.
  EXPECT_TRUE(OsLockRange(reader, 4, 2));
  EXPECT_FALSE(OsLockRange(writer, 1, 3));  // inside the reader's range
  EXPECT_TRUE(OsLockRange(writer, 2, 6));   // beside it
  EXPECT_TRUE(OsUnlockRange(reader, 4, 2));
  EXPECT_TRUE(OsLockRange(writer, 1, 3));
  // The writer now holds byte 3, so even a read lock on it is refused.
  EXPECT_FALSE(OsLockRange(reader, 1, 3));
  OsCloseFile(reader);
  OsCloseFile(writer);
}

TEST_F(FilesTest, TemporaryFolderIsPrivateAndTemporaryFilesAreNew) {
  std::string temp = OsGetTempDir();
  EXPECT_EQ(temp, OsGetTempDir());
  ASSERT_EQ(temp.back(), '/');
  const char* base = std::getenv("TMPDIR");
  // rfind with position 0 tests for a prefix. An empty TMPDIR counts as unset.
  EXPECT_EQ(temp.rfind(base != nullptr && *base != '\0' ? base : "/tmp", 0), 0u);
  struct stat st {};
  ASSERT_EQ(::stat(temp.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  std::string existing = Make("RUN.TMP", "x");
  // With true the call must make a new file, so an existing name is refused;
  // CreateLeavesTheFileEmpty passes false and may reuse one.
  EXPECT_EQ(OsCreateFile(existing, true), kNoOsHandle);
  EXPECT_EQ(errno, EEXIST);
  TOsHandle fresh = OsCreateFile(folder_ + "NEW.TMP", true);
  ASSERT_NE(fresh, kNoOsHandle);
  ASSERT_EQ(::stat((folder_ + "NEW.TMP").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  OsCloseFile(fresh);
}

// Creating over a file empties it, under the name it has; a new or empty
// file comes out empty too.
TEST_F(FilesTest, CreateLeavesTheFileEmpty) {
  Make("FULL.DAT", "old contents");
  Make("EMPTY.DAT", "");
  // The order matters: "full.dat" comes while FULL.DAT exists and must open that file, which the
  // last check confirms by finding no second spelling.
  for (const char* name : {"FULL.DAT", "full.dat", "EMPTY.DAT", "NEW.DAT"}) {
    SCOPED_TRACE(name);
    const TOsHandle handle = OsCreateFile(folder_ + name, false);
    ASSERT_NE(handle, kNoOsHandle);
    EXPECT_EQ(OsFileSize(handle), 0);
    OsCloseFile(handle);
  }
  EXPECT_EQ(Read("FULL.DAT"), "");
  EXPECT_FALSE(std::filesystem::exists(folder_ + "full.dat"));
}

TEST_F(FilesTest, AttributesAndAge) {
  std::string plain = Make("P.DAT", "p");
  std::string hidden = Make(".volume-label", "h");
  ASSERT_EQ(::chmod(plain.c_str(), 0444), 0);
  EXPECT_EQ(OsFileAttributes(plain), kAttrReadOnly);
  EXPECT_EQ(OsFileAttributes(hidden), kAttrHidden);
  EXPECT_EQ(OsFileAttributes(folder_ + "none"), -1);
  // Masked because the folder may carry other attribute bits as well.
  EXPECT_EQ(OsFileAttributes(folder_) & kAttrDirectory, kAttrDirectory);
  EXPECT_EQ(OsFileAge(folder_), -1);

  struct tm when {};
  when.tm_year = 2001 - 1900;
  when.tm_mon = 2;
  when.tm_mday = 4;
  when.tm_hour = 5;
  when.tm_min = 6;
  when.tm_sec = 9;
  // A negative value lets mktime work out whether daylight saving time applies on that date.
  when.tm_isdst = -1;
  struct timespec times[2] = {{mktime(&when), 0}, {mktime(&when), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, plain.c_str(), times, 0), 0);
  // Years count from 1980, so 2001 is stored as 21. The month is 3 here but 2 in tm_mon, which
  // counts from zero, and 9 seconds halve to 4.
  const int32_t dosDate = (21 << 9) | (3 << 5) | 4;
  const int32_t dosTime = (5 << 11) | (6 << 5) | 4;  // seconds in 2-second steps
  EXPECT_EQ(OsFileAge(plain), (dosDate << 16) | dosTime);
}

}  // namespace
}  // namespace platform
