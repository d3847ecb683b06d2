// Writers killed after any one of their writes: a transaction over two
// tables with memos, and single posts. After every kill the tables open,
// verify sound as they are, hold each transaction or post whole or not at
// all, and keep no journal once opened; a reader that had the tables open
// across the kill reads only committed rows.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <fstream>
#include <functional>

#include "platform/files.h"
#include "storage/files/data_file_testing.h"
#include "storage/files/journal.h"
#include "storage/files/physical_file.h"
#include "storage/maintenance/table_workload_testing.h"
#include "storage/tables/transactions.h"

namespace storage {
namespace {

using testing::TWorkModel;
using testing::TWorkPlan;
using testing::TWorkTable;

constexpr const char* kAlpha = "Alpha";
constexpr const char* kBeta = "Beta";
constexpr int32_t kMaxLength = 150;

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// What a forked writer got done: the units it finished (a transaction, a
// post), the disk writes of its whole run when it ran to its end, and the
// writes it had made when its last unit began.
struct TChildRun {
  int32_t Finished = 0;
  int64_t Writes = 0;
  int64_t LastUnitFrom = 0;
  int ExitCode = -1;
};

// The child's side of the pipe.
class TChildReport {
 public:
  explicit TChildReport(int fd) : fd_(fd), start_(DiskWriteCount()) {}
  void UnitBegins() { Send('b', DiskWriteCount() - start_); }
  void UnitDone() { Send('c', 0); }
  void RunDone() { Send('w', DiskWriteCount() - start_); }

 private:
  void Send(char kind, int64_t value) {
    char bytes[9];
    bytes[0] = kind;
    std::memcpy(bytes + 1, &value, 8);
    (void)!::write(fd_, bytes, sizeof bytes);
  }
  int fd_;
  int64_t start_;
};

// Runs `work` in a child that ends at once after `writes` disk writes (0:
// never).
TChildRun RunChild(int64_t writes, const std::function<void(TChildReport&)>& work) {
  int pipeEnds[2];
  EXPECT_EQ(::pipe(pipeEnds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeEnds[0]);
    int status = 1;
    try {
      DestroyFileList();  // handles and locks of its own
      TChildReport report(pipeEnds[1]);
      ExitAfterWrites(writes);
      work(report);
      ExitAfterWrites(0);
      report.RunDone();
      status = 0;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "writer failed: %s\n", error.what());
    }
    platform::OsExitNow(status);
  }
  ::close(pipeEnds[1]);
  TChildRun run;
  char bytes[9];
  while (::read(pipeEnds[0], bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes)) {
    int64_t value = 0;
    std::memcpy(&value, bytes + 1, 8);
    if (bytes[0] == 'c') ++run.Finished;
    if (bytes[0] == 'b') run.LastUnitFrom = value;
    if (bytes[0] == 'w') run.Writes = value;
  }
  ::close(pipeEnds[0]);
  int status = -1;
  ::waitpid(child, &status, 0);
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class JournalKillTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TDataSession session(false);
    TDataDirectory* database = session.OpenDataDirectory("Work", Folder.Folder, false);
    for (const char* name : {kAlpha, kBeta}) {
      testing::CreateWorkTable(database, 256, name);
      TWorkTable table(database, name);
      TWorkPlan& plan = Plans.at(name);
      for (int32_t i = 0; i < 8; ++i) {
        const TWorkPlan::TStep step = plan.Next();
        table.Apply(step);
        plan.Commit(step);
      }
    }
    for (const char* name : {kAlpha, kBeta})
      for (const char* ext : {".DAT", ".IDX", ".BLB"})
        Saved[std::string(name) + ext] = testing::FileBytes(Folder.Path(name) + ext);
  }

  void Restore() {
    for (const std::string& journal : JournalFilesIn(Folder.Folder)) std::remove(Folder.Path(journal).c_str());
    for (const auto& [leaf, bytes] : Saved) {
      std::ofstream out(Folder.Path(leaf), std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
  }

  // The rows of a table through a fresh session, which must open it; then
  // nothing of a journal may be left, and verify must find the table sound
  // as it is.
  TWorkModel CheckTable(const char* name) {
    TDataSession session(false);
    TDataDirectory* database = session.OpenDataDirectory("Work", Folder.Folder, false);
    TWorkModel rows;
    std::vector<std::string> problems;
    try {
      TWorkTable table(database, name);
      EXPECT_TRUE(JournalFilesIn(Folder.Folder).empty()) << "a journal is left after the open";
      rows = table.ReadAll(problems);
      const TWorkModel byName = table.ReadAll(problems, "ByName");
      if (byName != rows) problems.push_back("the ByName index disagrees with the primary index");
    } catch (const std::exception& error) {
      ADD_FAILURE() << name << " does not open: " << error.what();
      return rows;
    }
    EXPECT_TRUE(problems.empty()) << name << ":\n" << Join(problems);
    std::vector<std::string> log;
    TDataCursor verify(database);
    verify.StoreTableName(name);
    verify.StoreExclusive(true);
    verify.SetLogCallback(&log, [](void* owner, TDataCursor*, const std::string& line) {
      static_cast<std::vector<std::string>*>(owner)->push_back(line);
      return true;
    });
    try {
      EXPECT_TRUE(verify.RepairTable(true, false, false, true, false)) << name << " is not sound:\n" << Join(log);
    } catch (const std::exception& error) {
      ADD_FAILURE() << name << " fails its verify: " << error.what() << "\n" << Join(log);
    }
    return rows;
  }

  testing::TTempFolder Folder;
  std::map<std::string, TWorkPlan> Plans{{kAlpha, TWorkPlan(11, 1000, kMaxLength)},
                                         {kBeta, TWorkPlan(12, 2000, kMaxLength)}};
  std::map<std::string, std::vector<uint8_t>> Saved;
};

// The kill points of a run of `total` writes whose last unit began after
// `lastUnitFrom`: every write of the last unit, and every `stride`-th one
// before it.
std::vector<int64_t> KillPoints(int64_t total, int64_t lastUnitFrom, int64_t stride) {
  std::vector<int64_t> points;
  for (int64_t writes = 1; writes <= total; ++writes)
    if (writes > lastUnitFrom || writes % stride == 0) points.push_back(writes);
  return points;
}

// One transaction appends, edits and deletes rows with memos in two tables
// and commits; it spills to its journal file on the way (a small memory
// budget). Killed after any write, both tables are as before it or both as
// after it.
TEST_F(JournalKillTest, ATransactionOverTwoTablesIsWholeOrAbsent) {
  constexpr int32_t kSteps = 250;
  std::map<std::string, TWorkModel> before, after;
  for (const char* name : {kAlpha, kBeta}) {
    before[name] = Plans.at(name).Model;
    TWorkPlan plan = Plans.at(name);
    for (int32_t i = 0; i < kSteps; ++i) plan.Commit(plan.Next());
    after[name] = plan.Model;
  }
  auto transaction = [&](TChildReport& report) {
    TDataSession session(false);
    session.JournalBufferSize = 32 << 10;
    TDataDirectory* database = session.OpenDataDirectory("Work", Folder.Folder, false);
    TWorkTable alpha(database, kAlpha);
    TWorkTable beta(database, kBeta);
    std::map<std::string, TWorkPlan> plans = Plans;
    report.UnitBegins();
    StartTransactionOp(*database, false);
    for (int32_t i = 0; i < kSteps; ++i) {
      for (auto [name, table] : {std::pair{kAlpha, &alpha}, std::pair{kBeta, &beta}}) {
        const TWorkPlan::TStep step = plans.at(name).Next();
        table->Apply(step);
        plans.at(name).Commit(step);
      }
    }
    CommitTransactionOp(*database, true, false, false);
    report.UnitDone();
  };
  const TChildRun whole = RunChild(0, transaction);
  ASSERT_EQ(whole.ExitCode, 0);
  ASSERT_EQ(whole.Finished, 1);
  EXPECT_EQ(CheckTable(kAlpha), after[kAlpha]);
  EXPECT_EQ(CheckTable(kBeta), after[kBeta]);

  bool readerFirst = true;
  for (int64_t writes : KillPoints(whole.Writes, whole.Writes * 2 / 3, 7)) {
    SCOPED_TRACE("killed after write " + std::to_string(writes) + " of " + std::to_string(whole.Writes));
    Restore();
    std::map<std::string, TWorkModel> read;
    {
      // A reader with both tables open across the kill; its reads look
      // for other processes' changes.
      TDataSession session(false);
      session.StrictChangeDetection = true;
      TDataDirectory* database = session.OpenDataDirectory("Work", Folder.Folder, false);
      TWorkTable alpha(database, kAlpha);
      TWorkTable beta(database, kBeta);
      std::vector<std::string> problems;
      ASSERT_EQ(alpha.ReadAll(problems), before[kAlpha]);
      const TChildRun run = RunChild(writes, transaction);
      ASSERT_EQ(run.ExitCode, 77);
      if (readerFirst) {
        try {
          read[kAlpha] = alpha.ReadAll(problems);
          read[kBeta] = beta.ReadAll(problems);
        } catch (const std::exception& error) {
          ADD_FAILURE() << "the reader fails: " << error.what();
        }
        EXPECT_TRUE(problems.empty()) << Join(problems);
      }
    }
    const TWorkModel alpha = CheckTable(kAlpha);
    const TWorkModel beta = CheckTable(kBeta);
    const bool committed = alpha == after[kAlpha];
    EXPECT_TRUE(committed || alpha == before[kAlpha]) << "Alpha is torn";
    EXPECT_EQ(beta, committed ? after[kBeta] : before[kBeta]) << "Beta does not follow Alpha";
    if (readerFirst) {
      EXPECT_EQ(read[kAlpha], alpha) << "the reader saw another Alpha";
      EXPECT_EQ(read[kBeta], beta) << "the reader saw another Beta";
    }
    readerFirst = !readerFirst;
    if (HasFailure()) break;
  }
}

// Single posts on a shared table (appends, memo edits, key edits, deletes),
// each killed after any of its writes: the table holds every post before
// it and the one in flight whole or not at all.
TEST_F(JournalKillTest, APostIsWholeOrAbsent) {
  constexpr int32_t kSteps = 12;
  std::vector<TWorkModel> models{Plans.at(kAlpha).Model};
  {
    TWorkPlan plan = Plans.at(kAlpha);
    for (int32_t i = 0; i < kSteps; ++i) {
      plan.Commit(plan.Next());
      models.push_back(plan.Model);
    }
  }
  auto posts = [&](TChildReport& report) {
    TDataSession session(false);
    TDataDirectory* database = session.OpenDataDirectory("Work", Folder.Folder, false);
    TWorkTable table(database, kAlpha);
    TWorkPlan plan = Plans.at(kAlpha);
    for (int32_t i = 0; i < kSteps; ++i) {
      const TWorkPlan::TStep step = plan.Next();
      table.Apply(step);
      plan.Commit(step);
      report.UnitDone();
    }
  };
  const TChildRun whole = RunChild(0, posts);
  ASSERT_EQ(whole.ExitCode, 0);
  ASSERT_EQ(whole.Finished, kSteps);
  bool readerFirst = true;
  for (int64_t writes = 1; writes <= whole.Writes; ++writes) {
    SCOPED_TRACE("killed after write " + std::to_string(writes) + " of " + std::to_string(whole.Writes));
    Restore();
    TWorkModel read;
    TChildRun run;
    {
      TDataSession session(false);
      session.StrictChangeDetection = true;
      TDataDirectory* database = session.OpenDataDirectory("Work", Folder.Folder, false);
      TWorkTable reader(database, kAlpha);
      std::vector<std::string> problems;
      ASSERT_EQ(reader.ReadAll(problems), models[0]);
      run = RunChild(writes, posts);
      ASSERT_EQ(run.ExitCode, 77);
      if (readerFirst) {
        try {
          read = reader.ReadAll(problems);
        } catch (const std::exception& error) {
          ADD_FAILURE() << "the reader fails: " << error.what();
        }
        EXPECT_TRUE(problems.empty()) << Join(problems);
      }
    }
    const TWorkModel rows = CheckTable(kAlpha);
    const size_t done = static_cast<size_t>(run.Finished);
    ASSERT_LT(done, models.size());
    EXPECT_TRUE(rows == models[done] || (done + 1 < models.size() && rows == models[done + 1]))
        << "posts finished " << done << ": the table holds neither state";
    if (readerFirst) EXPECT_EQ(read, rows) << "the reader saw other rows";
    readerFirst = !readerFirst;
    if (HasFailure()) break;
  }
}

// A transaction whose journal meets a file-size limit (its disk full) fails
// and leaves the tables exactly as they were, with no journal behind:
// once while it spills, once when it commits.
TEST_F(JournalKillTest, AJournalThatCannotGrowRollsBack) {
  for (const int64_t budget : {int64_t{16} << 10, int64_t{64} << 20}) {
    SCOPED_TRACE("memory budget " + std::to_string(budget));
    Restore();
    int64_t largest = 0;
    for (const auto& [leaf, bytes] : Saved) largest = std::max<int64_t>(largest, static_cast<int64_t>(bytes.size()));
    const TChildRun run = RunChild(0, [&](TChildReport& report) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(largest + 16'384), static_cast<rlim_t>(largest + 16'384)};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("no file-size limit");
      TDataSession session(false);
      session.JournalBufferSize = budget;
      TDataDirectory* database = session.OpenDataDirectory("Work", Folder.Folder, false);
      TWorkTable alpha(database, kAlpha);
      TWorkTable beta(database, kBeta);
      // Never committed to, so every step is an append of a new code.
      TWorkPlan plan(13, 5000, kMaxLength);
      StartTransactionOp(*database, false);
      try {
        for (int32_t i = 0; i < 400; ++i) {
          const TWorkPlan::TStep step = plan.Next();
          alpha.Apply(step);
          beta.Apply(step);
        }
        CommitTransactionOp(*database, true, false, false);
      } catch (const std::exception&) {
        if (database->InTransaction || database->Tables.empty() || database->Tables[0]->InTransaction)
          RollbackTransactionOp(*database, false);
        report.UnitDone();  // failed, as it must
      }
      std::vector<std::string> problems;
      if (alpha.ReadAll(problems) != Plans.at(kAlpha).Model || beta.ReadAll(problems) != Plans.at(kBeta).Model ||
          !problems.empty())
        throw std::runtime_error("the writer sees other rows after the rollback");
    });
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Finished, 1) << "the transaction did not fail";
    EXPECT_TRUE(JournalFilesIn(Folder.Folder).empty());
    for (const auto& [leaf, bytes] : Saved) EXPECT_EQ(testing::FileBytes(Folder.Path(leaf)), bytes) << leaf;
    EXPECT_EQ(CheckTable(kAlpha), Plans.at(kAlpha).Model);
    EXPECT_EQ(CheckTable(kBeta), Plans.at(kBeta).Model);
  }
}

}  // namespace
}  // namespace storage
