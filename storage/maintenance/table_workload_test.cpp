#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "platform/files.h"
#include "storage/files/data_file_testing.h"
#include "storage/files/physical_file.h"
#include "storage/maintenance/table_workload_testing.h"

namespace storage {
namespace {

using testing::TWorkModel;
using testing::TWorkPlan;
using testing::TWorkTable;

std::string Show(const TWorkModel& rows) {
  std::string text;
  for (const auto& [code, row] : rows)
    text += std::to_string(code) + " " + row.Tag + " " + row.Name + " v" + std::to_string(row.Version) + " memo " +
            std::to_string(row.MemoLength) + " pic " + std::to_string(row.PicLength) + "; ";
  return text.empty() ? "none" : text;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Three processes write one table at once; every row they committed is
// there once with its own memo and picture, both indexes hold the same rows
// and verify finds nothing.
TEST(TableWorkloadTest, ThreeWritersLoseNothing) {
  constexpr uint32_t kSeed = 20261217;
  testing::TTempFolder folder;
  {
    TDataSession session(false);
    testing::CreateWorkTable(session.OpenDataDirectory("Work", folder.Folder, false));
  }
  const testing::TWorkOutcome outcome = testing::RunWorkers(folder.Folder, 3, 500, kSeed, 1200);
  EXPECT_TRUE(outcome.Problems.empty()) << "seed " << kSeed << "\n" << Join(outcome.Problems);
}

class TableCrashTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kSeed = 424242;
  static constexpr int32_t kSetUpSteps = 12;
  static constexpr int32_t kCrashSteps = 14;

  void SetUp() override {
    {
      TDataSession session(false);
      TDataDirectory* database = session.OpenDataDirectory("Work", Folder.Folder, false);
      testing::CreateWorkTable(database, 256);
      TWorkTable table(database);
      for (int32_t i = 0; i < kSetUpSteps; ++i) {
        const TWorkPlan::TStep step = Plan.Next();
        table.Apply(step);
        Plan.Commit(step);
      }
    }
    for (const char* ext : {".DAT", ".IDX", ".BLB"}) Saved[ext] = testing::FileBytes(Folder.Path("Work") + ext);
  }

  void Restore() {
    for (const auto& [ext, bytes] : Saved) {
      std::ofstream out(Folder.Path("Work") + ext, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
  }

  // Runs the crash steps in a child that ends after `writes` disk writes
  // (0: never); returns the number of steps it finished.
  int32_t RunWriter(int64_t writes, int& exitCode) {
    int done[2];
    EXPECT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(done[0]);
      int status = 1;
      try {
        DestroyFileList();
        TDataSession session(false);
        TWorkTable table(session.OpenDataDirectory("Work", Folder.Folder, false));
        TWorkPlan plan = Plan;
        ExitAfterWrites(writes);
        for (int32_t i = 0; i < kCrashSteps; ++i) {
          const TWorkPlan::TStep step = plan.Next();
          table.Apply(step);
          plan.Commit(step);
          (void)!::write(done[1], "x", 1);
        }
        ExitAfterWrites(0);
        status = 0;
      } catch (...) {
      }
      platform::OsExitNow(status);
    }
    ::close(done[1]);
    int32_t steps = 0;
    char c = 0;
    while (::read(done[0], &c, 1) == 1) ++steps;
    ::close(done[0]);
    int status = -1;
    ::waitpid(child, &status, 0);
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return steps;
  }

  testing::TTempFolder Folder;
  TWorkPlan Plan{kSeed, 1000000, 700};
  std::map<std::string, std::vector<uint8_t>> Saved;
};

// A writer killed right after any one of its writes leaves a table that
// opens and that repair brings back to a clean state holding every row
// committed before the kill; the row being posted is either as it was or as
// it was to become.
TEST_F(TableCrashTest, WriterKilledAfterAnyWriteLosesNoCommittedRow) {
  int exitCode = -1;
  ASSERT_EQ(RunWriter(0, exitCode), kCrashSteps);
  ASSERT_EQ(exitCode, 0);
  // The writes of the whole run, counted in this process over a replay.
  int64_t total = 0;
  {
    Restore();
    TDataSession session(false);
    TWorkTable table(session.OpenDataDirectory("Work", Folder.Folder, false));
    TWorkPlan plan = Plan;
    const int64_t before = DiskWriteCount();
    for (int32_t i = 0; i < kCrashSteps; ++i) {
      const TWorkPlan::TStep step = plan.Next();
      table.Apply(step);
      plan.Commit(step);
    }
    total = DiskWriteCount() - before;
  }
  ASSERT_GT(total, kCrashSteps);
  for (int64_t writes = 1; writes <= total; ++writes) {
    SCOPED_TRACE("killed after write " + std::to_string(writes) + " of " + std::to_string(total));
    Restore();
    const int32_t committed = RunWriter(writes, exitCode);
    ASSERT_EQ(exitCode, 77);
    TWorkPlan plan = Plan;
    for (int32_t i = 0; i < committed; ++i) plan.Commit(plan.Next());
    const TWorkModel before = plan.Model;
    const TWorkPlan::TStep inFlight = plan.Next();
    plan.Commit(inFlight);
    const TWorkModel after = plan.Model;

    TDataSession session(false);
    TDataDirectory* database = session.OpenDataDirectory("Work", Folder.Folder, false);
    ASSERT_NO_THROW(TWorkTable opened(database));
    std::vector<std::string> log;
    auto logTo = [&](TDataCursor& cursor) {
      log.clear();
      cursor.SetLogCallback(&log, [](void* owner, TDataCursor*, const std::string& line) {
        static_cast<std::vector<std::string>*>(owner)->push_back(line);
        return true;
      });
    };
    std::string repairLog;
    {
      TDataCursor repair(database);
      repair.StoreTableName(testing::kWorkTable);
      repair.StoreExclusive(true);
      logTo(repair);
      ASSERT_NO_THROW(repair.RepairTable(false, false, false, true, false)) << Join(log);
      repairLog = Join(log);
      logTo(repair);
      EXPECT_TRUE(repair.RepairTable(true, false, false, true, false)) << "repair:\n" << repairLog << "verify:\n"
                                                                        << Join(log);
    }
    std::vector<std::string> problems;
    TWorkModel rows;
    {
      TWorkTable table(database);
      rows = table.ReadAll(problems);
    }
    // The rows the kill could touch: the one being posted, under its old
    // and its new code.
    const std::set<int32_t> touched = {inFlight.Code, inFlight.NewCode};
    auto without = [&](TWorkModel model) {
      for (int32_t code : touched) model.erase(code);
      return model;
    };
    EXPECT_TRUE(without(rows) == without(before))
        << "committed " << committed << ", step kind " << inFlight.Kind << " on " << inFlight.Code
        << "\nrows: " << Show(without(rows)) << "\ncommitted: " << Show(without(before)) << "\nrepair:\n"
        << repairLog;
    TWorkModel seen, wasBefore, wasAfter;
    for (int32_t code : touched) {
      if (rows.count(code) != 0) seen[code] = rows.at(code);
      if (before.count(code) != 0) wasBefore[code] = before.at(code);
      if (after.count(code) != 0) wasAfter[code] = after.at(code);
    }
    // A memo is rewritten in its own blocks: killed halfway, the value is
    // neither the old nor the new one, and repair empties it. The row itself
    // stays.
    const bool rewriting = inFlight.Kind == TWorkPlan::kMemo && seen.size() == 1 && wasBefore.size() == 1 &&
                           seen.begin()->second.Tag == wasBefore.begin()->second.Tag &&
                           seen.begin()->second.Name == wasBefore.begin()->second.Name;
    if (rewriting) {
      const std::string mine = "row " + std::to_string(inFlight.Code) + " ";
      std::erase_if(problems, [&](const std::string& line) { return line.rfind(mine, 0) == 0; });
    }
    EXPECT_TRUE(problems.empty()) << Join(problems);
    EXPECT_TRUE(rewriting || seen == wasBefore || seen == wasAfter)
        << "the row being posted is torn, committed " << committed << ", step kind " << inFlight.Kind
        << "\nseen: " << Show(seen) << "\nbefore: " << Show(wasBefore) << "\nafter: " << Show(wasAfter) << "\n"
        << Join(problems);
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace storage
