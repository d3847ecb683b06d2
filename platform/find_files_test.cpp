/*
 * Runs folder searches over real files and compares every reported field. The fixture builds a
 * scratch folder per test; Make and Touch prepare entries, and List drives FindFirst and FindNext
 * to the end and gathers the records by name. Further tests cover the limits of DOS dates, masks,
 * drive paths, folders that cannot be opened, and the mount boundary at "/".
 */
#include "platform/find_files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/files.h"
#include "platform/volumes.h"

namespace platform {
namespace {

class FindFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = OsGetTempDir() + "find-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern + "/";
  }
  void TearDown() override {
    // Drive mappings live outside the fixture, so one left behind would carry over into the next
    // test.
    ClearDrives();
    // Deleting the contents needs owner rights on the folder, so they are restored first. This
    // reaches the top folder alone; a test that closes a subfolder must reopen it itself.
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
    std::filesystem::remove_all(folder_);
  }

  void Make(const std::string& leaf, const std::string& text = "") const {
    std::ofstream(folder_ + leaf) << text;
  }
  // Every entry FindFirst/FindNext give for the search path, by name.
  std::map<std::string, TSearchRec> List(const std::string& searchPath, int* firstResult = nullptr) {
    std::map<std::string, TSearchRec> found;
    TFileSearch search;
    TSearchRec rec;
    int result = search.FindFirst(searchPath, rec);
    // Hands out the first result so that a caller can tell an empty listing from a folder that
    // failed to open.
    if (firstResult != nullptr) *firstResult = result;
    while (result == 0) {
      // emplace refuses a name already present, which exposes an entry reported twice.
      EXPECT_TRUE(found.emplace(rec.Name, rec).second) << "reported twice: " << rec.Name;
      result = search.FindNext(rec);
    }
    // A failure on the first call is accepted, since nothing has been found yet; one that breaks
    // off a listing with entries in it fails the test.
    EXPECT_TRUE(result == 0 || result == kNoMoreFiles || found.empty()) << result;
    return found;
  }
  // Computes the expected stamp independently of DosFileDateOf. The date is made unsigned before
  // the shift because years from 2044 on reach the top bit.
  static int32_t DosStamp(int year, int month, int day, int hour, int minute, int second) {
    return static_cast<int32_t>(static_cast<uint32_t>((year - 1980) << 9 | month << 5 | day) << 16 |
                                (hour << 11 | minute << 5 | second / 2));
  }
  // Sets the file's last write to a local time.
  void Touch(const std::string& leaf, int year, int month, int day, int hour, int minute,
             int second) const {
    struct tm local {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    const timespec times[2] = {{::mktime(&local), 0}, {::mktime(&local), 0}};
    // The flag stamps a symbolic link itself and not its target.
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder_ + leaf).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }

  std::string folder_;
};

TEST_F(FindFilesTest, ReportsNameSizeAttributesAndTimeOfEveryEntry) {
  Make("Plain.txt", "hello");
  Make(".profile", "x");
  Make("locked.doc", "abc");
  ::chmod((folder_ + "locked.doc").c_str(), 0444);
  std::filesystem::create_directory(folder_ + "Sub");
  std::filesystem::create_directory_symlink(folder_ + "Sub", folder_ + "link");
  // A byte with no plain place in a stored name is expected at U+F000 plus its value: the
  // backslash 0x5C becomes U+F05C (EF 81 9C), and 0xE9 below becomes U+F0E9 (EF 83 A9).
  Make("back\\slash", "12");
  Make(std::string("caf\xE9.txt"), "1");  // a Latin-1 name
  Touch("Plain.txt", 2003, 7, 14, 13, 45, 31);
  const int fd = ::open((folder_ + "big.iso").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // 5 << 30 is 5368709120 bytes, more than 32 bits hold, so a size cut to 32 bits would show. The
  // constant needs the 64-bit type for the same reason.
  ASSERT_EQ(::ftruncate(fd, int64_t{5} << 30), 0);  // sparse: no blocks written
  ::close(fd);

  const auto found = List(folder_ + "*.*");
  struct Want { const char* name; int64_t size; int32_t attr; };
  const Want wants[] = {
      {"Plain.txt", 5, 0},
      {".profile", 1, kAttrHidden},
      {"locked.doc", 3, kAttrReadOnly},
      {"Sub", 0, kAttrDirectory},
      {"back\xEF\x81\x9Cslash", 2, 0},
      {"caf\xEF\x83\xA9.txt", 1, 0},
      {"big.iso", int64_t{5} << 30, 0},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE(w.name);
    auto it = found.find(w.name);
    ASSERT_NE(it, found.end());
    EXPECT_EQ(it->second.Size, w.size);
    EXPECT_EQ(it->second.Attr, w.attr);
  }
  // The link is an entry of its own, never a folder to walk into, and says
  // it is neither a file nor a folder.
  ASSERT_TRUE(found.count("link"));
  EXPECT_EQ(found.at("link").Attr & kAttrDirectory, 0);
  EXPECT_TRUE(found.at("link").Special);
  EXPECT_FALSE(found.at("Plain.txt").Special);
  EXPECT_FALSE(found.at("Sub").Special);
  // The extra one is the link. An exact count also proves that "." and ".." were left out.
  EXPECT_EQ(found.size(), std::size(wants) + 1);
  // Two-second steps: 31 seconds read as 30.
  EXPECT_EQ(found.at("Plain.txt").Time, DosStamp(2003, 7, 14, 13, 45, 30));
  EXPECT_EQ(FileDateToDateTime(found.at("Plain.txt").Time),
            ComposeDateTime(EncodeDate(2003, 7, 14), EncodeTime(13, 45, 30, 0)));
}

TEST_F(FindFilesTest, TimesOutsideTheDosYearsAreHeldAtTheEnds) {
  Make("old");
  Make("future");
  Touch("old", 1975, 5, 1, 12, 0, 0);
  Touch("future", 2150, 1, 1, 0, 0, 0);
  const auto found = List(folder_ + "*.*");
  EXPECT_EQ(found.at("old").Time, DosStamp(1980, 1, 1, 0, 0, 0));
  EXPECT_EQ(found.at("future").Time, DosStamp(2107, 12, 31, 23, 59, 58));
  // The end stamps must hold a real month and day to convert. The lowest has the date word 1 << 5
  // | 1 = 33, not 0, whose month and day would both be zero.
  EXPECT_NO_THROW(FileDateToDateTime(found.at("old").Time));
  EXPECT_NO_THROW(FileDateToDateTime(found.at("future").Time));
}

TEST_F(FindFilesTest, MasksIgnoreCaseAndStarDotStarTakesEveryName) {
  for (const char* leaf : {"README.TXT", "notes.txt", "Makefile", "a.txt.bak"}) Make(leaf);
  struct Case { const char* mask; std::vector<std::string> names; };
  // List returns names in byte order, so capitals come before small letters in the expected lists.
  // "*.*" must take Makefile, which has no dot, "*.txt" must pass over a.txt.bak, and five
  // question marks fit "notes" but not the six letters of README.
  const Case cases[] = {
      {"*.*", {"Makefile", "README.TXT", "a.txt.bak", "notes.txt"}},
      {"*.txt", {"README.TXT", "notes.txt"}},
      {"MAKE*", {"Makefile"}},
      {"?????.txt", {"notes.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    std::vector<std::string> names;
    for (const auto& [name, rec] : List(folder_ + c.mask)) names.push_back(name);
    EXPECT_EQ(names, c.names);
  }
  int first = 0;
  EXPECT_TRUE(List(folder_ + "*.zip", &first).empty());
  EXPECT_EQ(first, kNoMoreFiles);
}

TEST_F(FindFilesTest, DosPathsGoThroughTheDriveTable) {
  std::filesystem::create_directory(folder_ + "Docs");
  Make("Docs/Letter.txt", "dear");
  // With E: standing for folder_, "E:\Docs\" must lead to the Docs folder inside it. No test maps
  // Q:, so it reads as a path not found.
  SetDriveFolder('E', folder_);
  const auto found = List("E:\\Docs\\*.*");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found.begin()->first, "Letter.txt");
  EXPECT_EQ(DosPathToNative("E:\\Docs\\Letter.txt"), folder_ + "Docs/Letter.txt");
  int first = 0;
  List("Q:\\*.*", &first);
  EXPECT_EQ(first, kPathNotFound);
}

TEST_F(FindFilesTest, FailuresToOpenAFolderAreTold) {
  int first = 0;
  List(folder_ + "missing/*.*", &first);
  EXPECT_EQ(first, kPathNotFound);
  // Root may read a folder whatever its mode, so the rest would fail there. The missing-folder
  // check above has already run by then.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  std::filesystem::create_directory(folder_ + "closed");
  ::chmod((folder_ + "closed").c_str(), 0);
  List(folder_ + "closed/*.*", &first);
  EXPECT_EQ(first, kAccessDenied);
  ::chmod((folder_ + "closed").c_str(), 0755);
}

TEST(FindFilesMounts, AWalkOfTheRootStaysOutOfOtherMounts) {
  struct stat root {}, proc {};
  // Without a separate device for /proc the search has no boundary to respect, and listing "proc"
  // would be correct.
  if (::stat("/", &root) != 0 || ::stat("/proc", &proc) != 0 || root.st_dev == proc.st_dev)
    GTEST_SKIP() << "/proc is not a mount of its own here";
  TFileSearch search;
  TSearchRec rec;
  bool sawProc = false;
  for (int r = search.FindFirst("/*.*", rec); r == 0; r = search.FindNext(rec))
    sawProc = sawProc || rec.Name == "proc";
  EXPECT_FALSE(sawProc);
}

}  // namespace
}  // namespace platform
