// A small catalog for the tests of the disk summary report, its custom
// definitions, the categories and the activity log: five volumes whose
// sizes pass 32 bits and whose slack is positive, zero and negative, a few
// categories and a dated log.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/catalog_store.h"
#include "app/catalog_testing.h"
#include "app/program_state.h"
#include "platform/date_time.h"
#include "query/isam_table.h"
#include "ui/display_format.h"
#include "ui/script_testing.h"

namespace reports::testing {

// One record of the summary table. Serial without a value leaves the SerialNumber field unset,
// which gives the report a volume with no serial number.
struct TFixtureVolume {
  const char* Label;
  const char* Actual;
  std::optional<int32_t> Serial;
  double First;
  double Last;
  int64_t Size;
  int64_t Cluster;
  int64_t Used;
  int64_t Free;
  int32_t Files;
  int32_t InArchives;
  const char* From;
  const char* Comment;
};

// Dates are plain day numbers with no time part, as TSummaryRow and the table fields take them.
inline double Day(int y, int m, int d) { return platform::EncodeDate(y, m, d); }

// The numbers are chosen for SlackPercent. BACKUP_01 has 50000000 of 700000000 unaccounted for,
// about 7.14; GAMES comes to exactly 0; PHOTOS_2003 is (2500000000 - 3000000000) / 2500000000 *
// 100 = -20. ARCHIVE_X uses more than its size and music is wholly free, so both take the early
// return of 0. The file counts each fit 32 bits, but their sum of over 3500000000 does not. Tests
// depend on these figures and on the line break in the first comment, so change them together.
inline std::vector<TFixtureVolume> FixtureVolumes() {
  return {
      {"BACKUP_01", "BACKUP_01", 0x1A2B3C4D, Day(2003, 1, 10), Day(2003, 6, 1), 700000000, 2048, 650000000, 0, 1200,
       40, "D", "Weekly backup\r\nof the office PCs"},
      {"GAMES", "GAMES_DISK", std::nullopt, Day(2002, 12, 24), Day(2003, 3, 15), 1440000, 512, 1200000, 240000, 12, 0,
       "A", "old games disk"},
      {"PHOTOS_2003", "PHOTOS", static_cast<int32_t>(0xCAFEF00D), Day(2003, 7, 4), Day(2003, 8, 20), 5000000000LL,
       4096, 3000000000LL, 2500000000LL, 2000000000, 7, "E", "Holiday photos, family"},
      {"ARCHIVE_X", "ARCHIVE_X", 0x00000001, Day(2001, 5, 5), Day(2003, 6, 1), 9000000000000LL, 65536,
       9500000000000LL, 100, 1500000000, 0, "C", ""},
      {"music", "MUSIC", 0x7FFFFFFF, Day(2003, 2, 2), Day(2003, 2, 2), 1000, 512, 0, 1000, 3, 0, "D",
       "music photos backup"},
  };
}

// The program's tables, a catalog "FIXTURE" holding the volumes, the
// categories and the log; the main window's format settings pinned.
class TSummaryFixtureTest : public app::testing::TCatalogStoreTest {
 protected:
  // Shared by SetUp and the fill methods, so the activated catalog and the tables written belong
  // to the same name.
  static constexpr const char* kCatalog = "FIXTURE";

  // The order matters: the base class sets up first, the catalog name is set before the
  // configuration record is created and the catalog activated, and the tables are filled last.
  // Resetting the format settings keeps dates and numbers from depending on what an earlier test
  // left there.
  void SetUp() override {
    app::testing::TCatalogStoreTest::SetUp();
    ui::FormatSettings() = ui::TFormatSettings{};
    app::ProgramState().CurrentCatalogName = kCatalog;
    app::CreateCatalogConfigRecord(false);
    app::ActivateCatalog(true);
    // A fatal failure here leaves SetUp before the tables are filled, and Google Test then skips
    // the test body.
    ASSERT_EQ(app::ProgramState().CurrentCatalogName, kCatalog);
    FillVolumes();
    FillCategories();
    FillLog();
  }

  // Forms left open by a test are deleted before the base class cleans up. Only those without a
  // parent are deleted directly, since Qt deletes a child widget together with its parent.
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->parentWidget() == nullptr && w->inherits("ui::TForm")) delete w;
    app::testing::TCatalogStoreTest::TearDown();
  }

  // Closes the table before it is pointed at another folder or name, so one object can be used for
  // several tables in turn. It returns the table passed in, which the caller still owns and has to
  // close.
  query::TIsamTable& Open(query::TIsamTable& table, const std::string& folder, const std::string& name) {
    table.Close();
    table.SetDatabaseName(folder);
    table.SetTableName(name);
    table.Open();
    return table;
  }

  void FillVolumes() {
    query::TIsamTable t;
    Open(t, Data.Folder, app::SummaryTableName(kCatalog));
    for (const TFixtureVolume& v : FixtureVolumes()) {
      t.Append();
      t.FieldByName("CatalogVolumeLabel").SetAsString(v.Label);
      t.FieldByName("ActualVolumeLabel").SetAsString(v.Actual);
      // Skipped for a volume without a serial, so the field is never written for GAMES.
      if (v.Serial) t.FieldByName("SerialNumber").SetAsInteger(*v.Serial);
      t.FieldByName("DateFirstCataloged").SetAsDateTime(v.First);
      t.FieldByName("DateLastCataloged").SetAsDateTime(v.Last);
      // The four sizes are written as decimal text because they need 64 bits: ARCHIVE_X has a size
      // of 9000000000000, far beyond what a 32-bit integer holds.
      t.FieldByName("DiskSize").SetAsString(std::to_string(v.Size));
      t.FieldByName("DiskClusterSize").SetAsString(std::to_string(v.Cluster));
      t.FieldByName("DiskUsed").SetAsString(std::to_string(v.Used));
      t.FieldByName("DiskFree").SetAsString(std::to_string(v.Free));
      t.FieldByName("FilesOnDisk").SetAsInteger(v.Files);
      t.FieldByName("FilesInArchives").SetAsInteger(v.InArchives);
      t.FieldByName("CatalogedFrom").SetAsString(v.From);
      t.FieldByName("Comment").SetAsString(v.Comment);
      t.Post();
    }
    t.Close();
  }

  // Unlike the summary and log tables, this one lies in the program folder and its name does not
  // depend on the catalog. The codes are entered out of alphabetical order.
  void FillCategories() {
    query::TIsamTable t;
    Open(t, Program.Folder, "Categories");
    for (auto [code, description] : {std::pair{"GAMES", "Games And Toys"}, std::pair{"DOCS", "Documents"},
                                     std::pair{"MP3", "Music Files"}}) {
      t.Append();
      t.FieldByName("Code").SetAsString(code);
      t.FieldByName("Description").SetAsString(description);
      t.Post();
    }
    t.Close();
  }

  // Every entry gets the time 10:30, and two of them share 2 February 2003, so date and time alone
  // cannot order those two.
  void FillLog() {
    query::TIsamTable t;
    Open(t, Data.Folder, app::LogTableName(kCatalog));
    const std::pair<double, const char*> entries[] = {{Day(2003, 1, 10), "Cataloged Volume BACKUP_01"},
                                                       {Day(2003, 2, 2), "Cataloged Volume music"},
                                                       {Day(2003, 2, 2), "Uncataloged Volume OLD"},
                                                       {Day(2003, 7, 4), "Cataloged Volume PHOTOS_2003"}};
    for (const auto& [day, text] : entries) {
      t.Append();
      t.FieldByName("OpDate").SetAsDateTime(day);
      t.FieldByName("OpTime").SetAsDateTime(platform::EncodeTime(10, 30, 0, 0));
      t.FieldByName("Operation").SetAsString(text);
      t.Post();
    }
    t.Close();
  }

  // The names of the report result tables in the data folder.
  std::vector<std::string> ResultTables() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Data.Folder)) {
      const std::string name = entry.path().filename().string();
      // rfind with position 0 can match only at the start, which makes this a prefix test:
      // "Results_1" is taken, "Old_Results_1" is not. The names keep their extension and come in
      // no fixed order, as the directory iterator promises none.
      if (name.rfind("Results_", 0) == 0) names.push_back(name);
    }
    return names;
  }

  // Reads one field from every record, in the order the table steps through them; an empty table
  // gives an empty list. It opens its own table object and closes it again, so a caller's position
  // in another one is not moved.
  std::vector<std::string> Column(const std::string& folder, const std::string& table, const char* field) {
    query::TIsamTable t;
    Open(t, folder, table);
    std::vector<std::string> values;
    for (t.First(); !t.Eof(); t.Next()) values.push_back(t.FieldByName(field).AsString());
    t.Close();
    return values;
  }
};

}  // namespace reports::testing
