/*
 * Tests the shared state, the constant tables, the folder lookups, the random generator and the
 * report count. The folder tests change the process environment through TScopedEnv and build their
 * own folders under the temporary directory, so the results do not depend on the user's home. The
 * report-count test works on the one shared state, and so resets it before and after.
 */
#include "app/program_state.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

namespace app {
namespace {

// Sets or unsets environment variables for one test and puts them back.
class TScopedEnv {
 public:
  // The old value has to be saved before the change; a null value unsets the variable.
  void Set(const char* name, const char* value) {
    Remember(name);
    if (value == nullptr)
      unsetenv(name);
    else
      setenv(name, value, 1);
  }
  // An empty optional stands for a variable that was not set before, which must be unset again and
  // not set to "".
  ~TScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  // Only the first call for a name saves anything. When a test sets XDG_DATA_HOME three times, the
  // value from before the test is still the one put back.
  void Remember(const char* name) {
    for (const auto& [saved, value] : saved_)
      if (saved == name) return;
    const char* current = std::getenv(name);
    // The text is copied because a later setenv or unsetenv may invalidate the pointer getenv
    // returned.
    saved_.emplace_back(name, current ? std::optional<std::string>(current) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(ProgramState, StartsEmptyAndIsOneInstance) {
  TProgramState& state = ProgramState();
  EXPECT_EQ(&state, &ProgramState());
  // Defaults are checked on a separate object, since the shared one may hold values from other
  // tests.
  const TProgramState fresh;
  EXPECT_TRUE(fresh.CurrentCatalogName.empty());
  EXPECT_FALSE(fresh.OperationAborted);
  EXPECT_EQ(fresh.OpenReportCount, 0u);
  for (bool flag : fresh.OffloadSquelchDrives) EXPECT_FALSE(flag);
  for (bool flag : fresh.CleanupSquelchDrives) EXPECT_FALSE(flag);
  EXPECT_EQ(fresh.IncludeSpecs.size(), 20u);
  EXPECT_EQ(fresh.CleanupSquelchSpecs.size(), 40u);
}

TEST(ProgramState, ConstantTables) {
  EXPECT_EQ(ProgramYearText, "2003");
  EXPECT_EQ(ProgramVersionNumberText, "1.04A");
  // Type numbers count from 1.
  EXPECT_EQ(ArchiveTypeExtensions[1 - 1], "ARC");
  EXPECT_EQ(ArchiveTypeExtensions[12 - 1], "ZIP");
  EXPECT_EQ(ArchiveTypeExtensions[19 - 1], "JPEG");
  EXPECT_EQ(ArchiveTypeExtensions[20 - 1], "MP3");
  EXPECT_EQ(SummaryItemFieldNames[10 - 1], "SlackSpace");
  EXPECT_EQ(SummaryItemFieldNames[15 - 1], "Tag");
  EXPECT_EQ(FileItemFieldNames[10 - 1], "CategoryDescription");
  EXPECT_EQ(FileItemFieldNames[12 - 1], "Tag");
  // The limits equal the longest names in the two tables: "CatalogVolumeLabel" has 18 characters,
  // "CategoryDescription" 19.
  for (auto name : SummaryItemFieldNames) EXPECT_LE(name.size(), 18u);
  for (auto name : FileItemFieldNames) EXPECT_LE(name.size(), 19u);
}

TEST(ProgramState, ProgramFolderFollowsXdgDataHome) {
  TScopedEnv env;
  env.Set("HOME", "/home/u");
  env.Set("XDG_DATA_HOME", "/data/x");
  EXPECT_EQ(ProgramFolderPath(), "/data/x/Tallory/");
  env.Set("XDG_DATA_HOME", "relative/ignored");
  EXPECT_EQ(ProgramFolderPath(), "/home/u/.local/share/Tallory/");
  env.Set("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(ProgramFolderPath(), "/home/u/.local/share/Tallory/");
}

TEST(ProgramState, ReportFolderIsTheDocumentsFolderOrTheHomeWithoutOne) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time in separate folders.
  const fs::path root = fs::temp_directory_path() / ("tallory-userdirs-" + std::to_string(getpid()));
  const fs::path config = root / "config";
  const std::string home = (root / "home").string();
  // Each folder expected as a result must exist, because DefaultReportFolder replaces a missing
  // one with the home folder.
  for (const char* folder : {"config", "home/Documents", "home/Papers", "srv/docs", "env/docs"})
    fs::create_directories(root / folder);
  TScopedEnv env;
  env.Set("HOME", home.c_str());
  // Points the lookup at the test's own user-dirs.dirs instead of one in the user's real
  // configuration.
  env.Set("XDG_CONFIG_HOME", config.c_str());
  env.Set("XDG_DOCUMENTS_DIR", nullptr);
  EXPECT_EQ(DefaultReportFolder(), home + "/Documents/");

  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // read. The first two lines must be skipped to reach the documents entry.
  std::ofstream(config / "user-dirs.dirs") << "# written by a test\n"
                                           << "XDG_DESKTOP_DIR=\"$HOME/Desk\"\n"
                                           << "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n";
  EXPECT_EQ(DefaultReportFolder(), home + "/Papers/");
  // Opening the stream again replaces the old content. The value already ends in "/", and no
  // second one may be added.
  std::ofstream(config / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"" << (root / "srv/docs").string() << "/\"\n";
  EXPECT_EQ(DefaultReportFolder(), (root / "srv/docs").string() + "/");

  // The file still names srv/docs, so this shows that the environment comes first.
  env.Set("XDG_DOCUMENTS_DIR", (root / "env/docs").c_str());
  EXPECT_EQ(DefaultReportFolder(), (root / "env/docs").string() + "/");

  // A documents folder that does not exist gives way to the home folder.
  env.Set("XDG_DOCUMENTS_DIR", nullptr);
  // Both remaining sources have to go: the file would still give srv/docs, and home/Documents is
  // the default after it.
  fs::remove(config / "user-dirs.dirs");
  fs::remove(root / "home/Documents");
  EXPECT_EQ(DefaultReportFolder(), home + "/");
  fs::remove_all(root);
}

TEST(ProgramState, RandomIsRepeatableAndInRange) {
  RandSeed(1234);
  std::vector<int> first;
  for (int i = 0; i < 50; ++i) first.push_back(Random(14));
  RandSeed(1234);
  std::set<int> seen;
  for (int i = 0; i < 50; ++i) {
    const int value = Random(14);
    EXPECT_EQ(value, first[i]);
    seen.insert(value);
  }
  // The set is sorted, so its ends are the smallest and largest draws; the 50 draws from this seed
  // are expected to reach both 0 and 13.
  EXPECT_EQ(*seen.begin(), 0);
  EXPECT_EQ(*seen.rbegin(), 13);
  EXPECT_EQ(Random(0), 0);
}

}  // namespace
}  // namespace app

namespace app {
namespace {

TEST(OpenReportShare, CountsEachWindowOnceAndNeverBelowZero) {
  ProgramState() = TProgramState{};
  {
    TOpenReportShare first, second;
    second.Lower();  // never raised: nothing to lower
    EXPECT_EQ(ProgramState().OpenReportCount, 0u);
    EXPECT_EQ(first.Raise(), 1u);
    EXPECT_EQ(first.Raise(), 1u) << "a second raise does not count again";
    EXPECT_EQ(second.Raise(), 2u);
    first.Lower();
    first.Lower();
    EXPECT_EQ(ProgramState().OpenReportCount, 1u);
    // The second share is still raised here, so its destructor calls Lower at the closing brace
    // with the count already at 0.
    ProgramState().OpenReportCount = 0;  // someone else already brought it down
  }
  EXPECT_EQ(ProgramState().OpenReportCount, 0u) << "the closing window does not wrap it round";
  ProgramState() = TProgramState{};
}

}  // namespace
}  // namespace app
