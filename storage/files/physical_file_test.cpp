/*
 * Tests disk files against a real second process as well as a second handle. Each fixture test
 * gets its own folder with a ten-byte file, and a forked child opens, locks or changes files while
 * the parent checks what it may still do. Two pipes keep the two in step: one reports that the
 * child is set up, the other holds it until released. The error mapping is checked on its own,
 * without files.
 */
#include "storage/files/physical_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "platform/bytes.h"
#include "platform/files.h"
#include "storage/files/file_handler.h"
#include "storage/files/journal.h"
#include "storage/runtime/engine_error.h"
#include "storage/runtime/engine_error_testing.h"

namespace storage {
namespace {


// A second process: it runs `setup`, tells the parent whether that
// succeeded, and keeps what it opened until the parent lets it go. The
// child never returns into the test; the parent always reaps it.
class TOtherProcess {
 public:
  // The child sends one byte on `ready_` with the result of `setup`, then waits on `go_`. Each
  // side closes the pipe ends it does not use, so that a read ends when the other side closes or
  // dies.
  explicit TOtherProcess(const std::function<bool()>& setup) {
    if (::pipe(ready_) != 0 || ::pipe(go_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready_[0]);
      ::close(go_[1]);
      char ok = 0;
      // An exception counts as a failed setup; letting it out would run the parent's test code in
      // the child.
      try {
        ok = setup() ? 1 : 0;
      } catch (...) {
      }
      (void)!::write(ready_[1], &ok, 1);
      // Nothing is ever written here: the read returns when the parent closes its end, in Release
      // or by dying.
      char ignored;
      (void)!::read(go_[0], &ignored, 1);
      // Ends the child without running destructors or the test framework's shutdown, which belong
      // to the parent.
      platform::OsExitNow(0);
    }
    ::close(ready_[1]);
    ::close(go_[0]);
    char ok = 0;
    // If the child dies before reporting, the read returns 0 and Ready stays false.
    Ready = pid_ > 0 && ::read(ready_[0], &ok, 1) == 1 && ok == 1;
  }
  ~TOtherProcess() { Release(); }

  // Closing `go_` wakes the child, and waiting for its exit means its files and locks are gone on
  // return. Setting `pid_` to -1 makes the destructor's later call do nothing.
  void Release() {
    if (pid_ <= 0) return;
    ::close(go_[1]);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(ready_[0]);
    pid_ = -1;
  }

  bool Ready = false;

 private:
  int ready_[2] = {-1, -1};
  int go_[2] = {-1, -1};
  pid_t pid_ = -1;
};

class PhysicalFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = platform::OsGetTempDir() + "physical-XXXXXX";
    // mkdtemp replaces the X characters in `pattern` itself, so the string then holds the real
    // folder name.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern + "/";
    name_ = folder_ + "T.DAT";
    TFileHandler file;
    file.FileName = name_;
    file.CreateNewFile();
    file.WriteBytes("0123456789", 10);
  }
  void TearDown() override {
    // The file objects are dropped before their folder is removed.
    DestroyFileList();
    std::filesystem::remove_all(folder_);
  }

  // A handler opened on the test file; in a child it is never freed.
  TFileHandler* Open(bool exclusive) const {
    auto* file = new TFileHandler;
    file->FileName = name_;
    file->Exclusive = exclusive;
    file->OpenFile();
    return file;
  }

  std::string folder_;
  std::string name_;
};

// Readers look at a table file's change counter (its first four bytes) on
// every read lock: the counter follows writes of this process and of
// others, a file cut below it has none, and a file attached to a journal
// shows the journal's bytes.
TEST_F(PhysicalFileTest, TheChangeCounterFollowsWritesCutsOtherProcessesAndJournals) {
  std::unique_ptr<TFileHandler> file(Open(false));
  uint32_t counter = 0;
  // Compares the counter with four characters read as a number, so the expected values can be
  // written as file text. A failed read also gives false.
  auto counterIs = [&](const char* bytes) {
    return file->ReadChangeCounter(counter) && counter == platform::GetU32(reinterpret_cast<const uint8_t*>(bytes));
  };
  EXPECT_TRUE(counterIs("0123"));
  // This write starts at byte 10, so the first four bytes and the counter stay the same.
  file->SeekTo(0, 10);
  file->WriteBytes("abcdefghij", 10);
  EXPECT_TRUE(counterIs("0123"));
  file->SeekTo(0, 0);
  file->WriteBytes("WXYZ", 4);
  EXPECT_TRUE(counterIs("WXYZ"));
  {
    const std::string name = name_;
    // The child writes through a plain descriptor, so no file object of this process learns of the
    // change; the counter has to come from the file.
    TOtherProcess child([name] {
      const int fd = ::open(name.c_str(), O_RDWR);
      return fd >= 0 && ::pwrite(fd, "kill", 4, 0) == 4 && ::close(fd) == 0;
    });
    ASSERT_TRUE(child.Ready);
    EXPECT_TRUE(counterIs("kill"));
  }
  // Cuts the file to 2 bytes, fewer than the four the counter needs.
  file->SeekTo(0, 2);
  file->WriteBytes(nullptr, 0);
  EXPECT_FALSE(file->ReadChangeCounter(counter));
  file->SeekTo(0, 0);
  file->WriteBytes("0123456789abcdefghij", 20);
  EXPECT_TRUE(counterIs("0123"));

  // The budget of 1,048,576 bytes is 128 pages, so this one changed page stays in memory.
  // Detaching without a commit drops it, and the file's own "0123" shows again.
  TJournal journal(folder_, 1 << 20);
  journal.Attach(*file);
  file->SeekTo(0, 0);
  file->WriteBytes("JRNL", 4);
  EXPECT_TRUE(counterIs("JRNL"));
  journal.Detach(*file);
  EXPECT_TRUE(counterIs("0123"));
}

// One request against the held ranges and the expected answer. With bytes 100 to 109 held, 20
// bytes at 95 reach byte 114 and overlap, while one byte at 110 only touches.
struct TLockCase {
  const char* name;
  int64_t length;
  int64_t offset;
  bool granted;
};

// Held by the first holder: 10 bytes at 100 and the highest lockable byte.
const TLockCase kLockCases[] = {
    {"first byte", 1, 100, false},      {"last byte", 1, 109, false},
    {"spanning", 20, 95, false},        {"touching below", 1, 99, true},
    {"touching above", 1, 110, true},   {"highest byte", 1, INT64_MAX, false},
    {"below the highest", 1, INT64_MAX - 1, true},
};

// Shared by the in-process holder and the child, so both rounds meet the same ranges.
bool HoldTheRanges(TFileHandler& file) {
  return file.LockBytes(true, 10, 100) && file.LockBytes(true, 1, INT64_MAX);
}

// Runs the same requests twice, against another handle and then against another process, and
// expects the same answers from both.
TEST_F(PhysicalFileTest, AnotherProcessConflictsExactlyAsAnotherHandle) {
  std::vector<bool> inProcess;
  {
    std::unique_ptr<TFileHandler> holder(Open(false));
    std::unique_ptr<TFileHandler> other(Open(false));
    ASSERT_TRUE(HoldTheRanges(*holder));
    for (const TLockCase& c : kLockCases) {
      inProcess.push_back(other->LockBytes(true, c.length, c.offset));
      // A granted range is given back, so later cases meet only the holder's ranges.
      if (inProcess.back()) other->LockBytes(false, c.length, c.offset);
    }
  }
  TOtherProcess child([&] { return HoldTheRanges(*Open(false)); });
  ASSERT_TRUE(child.Ready);
  std::unique_ptr<TFileHandler> file(Open(false));
  for (size_t i = 0; i < std::size(kLockCases); ++i) {
    const TLockCase& c = kLockCases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(inProcess[i], c.granted);
    bool granted = file->LockBytes(true, c.length, c.offset);
    EXPECT_EQ(granted, c.granted);
    if (granted) {
      EXPECT_TRUE(file->LockBytes(false, c.length, c.offset));
    }
  }
  // Release waits for the child to exit, so the range refused a moment ago must now be granted.
  child.Release();
  EXPECT_TRUE(file->LockBytes(true, 10, 100));
}

TEST_F(PhysicalFileTest, FilesAnotherProcessHoldsCannotBeDeletedRenamedOrTruncated) {
  {
    TOtherProcess child([&] { return Open(false)->IsOpen; });
    ASSERT_TRUE(child.Ready);
    TFileHandler file;
    file.FileName = name_;
    EXPECT_EQ(CodeOf([&] { file.RemoveFile(); }), 11013);
    EXPECT_EQ(CodeOf([&] { file.RenameTo(folder_ + "U.DAT"); }), 11013);
    EXPECT_EQ(CodeOf([&] { file.CreateNewFile(); }), 11013);
    // An exclusive open fails even though the child opened the file for sharing.
    file.Exclusive = true;
    EXPECT_EQ(CodeOf([&] { file.OpenFile(); }), 11013);
    file.Exclusive = false;
    EXPECT_EQ(CodeOf([&] { file.OpenFile(); }), 0);  // sharing is allowed
  }
  DestroyFileList();
  {
    // Now the child is the exclusive one, and even a shared open must fail.
    TOtherProcess child([&] { return Open(true)->IsOpen; });
    ASSERT_TRUE(child.Ready);
    TFileHandler file;
    file.FileName = name_;
    EXPECT_EQ(CodeOf([&] { file.OpenFile(); }), 11013);
  }
  // With both children gone the delete succeeds, so the earlier refusals came from their open
  // files.
  TFileHandler file;
  file.FileName = name_;
  file.RemoveFile();
  EXPECT_FALSE(platform::OsFileExists(name_));
}

TEST_F(PhysicalFileTest, ReadOnlyAttributeOpensReadOnly) {
  ASSERT_EQ(::chmod(name_.c_str(), 0444), 0);
  std::unique_ptr<TFileHandler> file(Open(false));
  EXPECT_TRUE(file->OpenedReadOnly);
  EXPECT_TRUE(file->ReadOnlyAttribute);
  char got[10];
  EXPECT_EQ(file->ReadBytes(got, 10, false), 10);
  EXPECT_EQ(CodeOf([&] { file->WriteBytes("x", 1); }), 9218);
  // Locking still works on a file opened read-only, although writing raises 9218.
  EXPECT_TRUE(file->LockBytes(true, 1, 4294967295));
}

TEST_F(PhysicalFileTest, TemporaryFilesAreNewAndGoWhenReopenedAndClosed) {
  TFileHandler file;
  file.FileName = name_;
  file.Temporary = true;
  EXPECT_EQ(CodeOf([&] { file.CreateNewFile(); }), 11047);  // never an existing file

  file.FileName = folder_ + "SORT.TMP";
  file.CreateNewFile();
  file.WriteBytes("run", 3);
  file.CloseFile();
  EXPECT_TRUE(platform::OsFileExists(file.FileName));
  // The first close kept the file, because creating does not set DeleteOnClose. Opening it again
  // does, so the next close deletes it.
  file.OpenFile();
  file.CloseFile();
  EXPECT_FALSE(platform::OsFileExists(file.FileName));
}

TEST_F(PhysicalFileTest, FailedWriteDuringCopyRaisesAndRemovesThePartialCopy) {
  std::vector<uint8_t> bytes(200000, 0x5A);
  {
    std::unique_ptr<TFileHandler> file(Open(false));
    file->WriteBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
  }
  DestroyFileList();
  const std::string copy = folder_ + "T.DBK";
  // The child may write no file beyond 100,000 bytes.
  TOtherProcess child([&] {
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of killing the
    // child. The limit is set in a child because it would otherwise bind the remaining tests too.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{100000, 100000};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
    TFileHandler* file = Open(false);
    // The 200,000-byte source cannot fit under the limit, so the copy must raise 9218 and leave no
    // partial file.
    return CodeOf([&] { file->CopyToFile(copy, false, 20, nullptr, nullptr); }) == 9218 &&
           !platform::OsFileExists(copy);
  });
  EXPECT_TRUE(child.Ready);
}

// EEXIST has no case of its own and stands for the default code.
TEST(OsErrorToEngineError, MapsSystemErrors) {
  const std::pair<int, uint16_t> cases[] = {
      {ENOENT, 11010}, {ENOTDIR, 11010}, {EMFILE, 11012}, {EACCES, 11013}, {EWOULDBLOCK, 11013},
      {EBADF, 11014},  {ENOMEM, 11016},  {ENODEV, 11023}, {EXDEV, 11025},  {EEXIST, 11047},
  };
  for (const auto& [error, code] : cases) {
    SCOPED_TRACE(error);
    EXPECT_EQ(OsErrorToEngineError(error), code);
  }
}

}  // namespace
}  // namespace storage
