// An UPDATE that commits every 40 rows, its process killed after any one of
// its writes: the table opens, verifies sound as it is, keeps no journal,
// and holds every interval committed before the kill, none half.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/files.h"
#include "query/statement_execution_testing.h"
#include "storage/cursor/data_cursor.h"
#include "storage/expressions/field_types.h"
#include "storage/files/file_list.h"
#include "storage/files/journal.h"
#include "storage/files/physical_file.h"
#include "storage/files/write_kill_testing.h"

namespace query {
namespace {

using testing::TRow;
using testing::TTableSpec;

constexpr int32_t kRows = 200;
constexpr int32_t kInterval = 40;
constexpr char kStatement[] = "UPDATE Files SET Code = Code + 1000, Name = 'done' COMMIT INTERVAL 40";

class IntervalCommitKillTest : public testing::TStatementRunTest {
 protected:
  void SetUp() override {
    TTableSpec spec;
    spec.Columns = {{"Id", storage::kFieldInteger}, {"Code", storage::kFieldInteger}, {"Name", storage::kFieldString, 12}};
    spec.Primary = {.Name = "ById", .Fields = {1}, .Unique = true};
    spec.Secondary = {{.Name = "ByCode", .Fields = {2}, .Unique = true}};
    CreateTable("Files", spec);
    std::vector<TRow> rows;
    for (int32_t id = 1; id <= kRows; ++id) rows.push_back({std::to_string(id), std::to_string(id), "new"});
    testing::AppendRows(Database, "Files", rows);
    for (const char* ext : {".DAT", ".IDX"}) Saved[ext] = Bytes(Folder + "Files" + ext);
  }

  static std::vector<char> Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  void Restore() {
    for (const std::string& journal : storage::JournalFilesIn(Folder)) std::remove((Folder + journal).c_str());
    for (const auto& [ext, bytes] : Saved) {
      std::ofstream out(Folder + "Files" + ext, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
  }

  // Runs the statement in a child that ends after `writes` disk writes (0:
  // never); the exit code, and the writes of the whole run.
  int RunChild(int64_t writes, int64_t& made) {
    return storage::testing::RunUntilWrites(
        writes, [] { storage::DestroyFileList(); }, [&] { Run(kStatement); }, made);
  }

  // The number of rows updated when the table holds whole intervals only
  // (rows are updated in the order of their Id); -1 otherwise.
  int32_t WholeIntervals() {
    const std::vector<TRow> rows = Rows("Files");
    if (rows.size() != static_cast<size_t>(kRows)) return -1;
    int32_t updated = 0;
    for (const TRow& row : rows) {
      const int32_t id = std::stoi(row[0]);
      const bool done = row[1] == std::to_string(id + 1000) && row[2] == "done";
      const bool untouched = row[1] == std::to_string(id) && row[2] == "new";
      if (!done && !untouched) return -1;
      if (done && id != updated + 1) return -1;
      if (done) ++updated;
    }
    return updated % kInterval == 0 || updated == kRows ? updated : -1;
  }

  bool VerifiedSound(std::string& log) {
    std::vector<std::string> lines;
    storage::TDataCursor verify(Database);
    verify.StoreTableName("Files");
    verify.StoreExclusive(true);
    verify.SetLogCallback(&lines, [](void* owner, storage::TDataCursor*, const std::string& line) {
      static_cast<std::vector<std::string>*>(owner)->push_back(line);
      return true;
    });
    const bool sound = verify.RepairTable(true, false, false, true, false);
    for (const std::string& line : lines) log += line + "\n";
    return sound;
  }

  std::map<std::string, std::vector<char>> Saved;
};

TEST_F(IntervalCommitKillTest, EveryIntervalIsWholeOrAbsent) {
  int64_t total = 0;
  ASSERT_EQ(RunChild(0, total), 0);
  ASSERT_EQ(WholeIntervals(), kRows);
  for (int64_t writes = 1; writes <= total; ++writes) {
    SCOPED_TRACE("killed after write " + std::to_string(writes) + " of " + std::to_string(total));
    Restore();
    int64_t made = 0;
    ASSERT_EQ(RunChild(writes, made), 77);
    int32_t updated = -1;
    try {
      updated = WholeIntervals();
    } catch (const std::exception& error) {
      FAIL() << "the table cannot be read: " << error.what();
    }
    EXPECT_GE(updated, 0) << "an interval is torn";
    EXPECT_TRUE(storage::JournalFilesIn(Folder).empty()) << "a journal is left after the open";
    std::string log;
    EXPECT_TRUE(VerifiedSound(log)) << log;
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace query
