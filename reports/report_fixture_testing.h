// A small catalog for the tests of the reports: three volumes and thirty
// files with archive entries, one comment with CR LF, "DATA.TXT <2>",
// names that differ only by case or by a version number, and one file of
// more than 4 GB so that sums need 64 bits. Built through the catalog store
// as the program builds a catalog.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "app/catalog_store.h"
#include "app/catalog_testing.h"
#include "app/program_state.h"
#include "app/report_windows.h"
#include "platform/date_time.h"
#include "query/isam_table.h"

namespace reports::testing {

// Both strings point to literals. MakeFixtureCatalog writes Label into the catalog label and the
// actual label alike.
struct TFixtureVolume {
  const char* Label;
  const char* CatalogedFrom;
};

// An aggregate filled by position, so a new member in the middle would shift the values of each
// row in FixtureFiles. An empty ArchiveID or CategoryCode means that the field is left unset in
// the table.
struct TFixtureFile {
  const char* FileName;
  const char* VolumeLabel;
  const char* FolderName;
  const char* ArchiveID;
  // 64 bits wide because MOVIE.AVI is given 7000000000 bytes, beyond what 32 bits hold.
  int64_t FileSize;
  int Year, Month, Day;  // DateModified
  int Hour;              // TimeModified, on the hour
  int32_t Attribute;
  const char* CategoryCode;
  const char* Comment;  // null: none
};

constexpr const char* kFixtureCatalog = "Files";

inline const std::vector<TFixtureVolume>& FixtureVolumes() {
  static const std::vector<TFixtureVolume> volumes = {{"DISK1", "D"}, {"DISK2", "E"}, {"ARCHIVE3", "*"}};
  return volumes;
}

// Tags are given in this order, from 1.
inline const std::vector<TFixtureFile>& FixtureFiles() {
  // Built once on the first call and then shared by reference. Tags follow from the position, so a
  // row put anywhere but at the end renumbers those after it. Rows 17 to 19 are entries of
  // PHOTOS.ZIP in row 16 and repeat its volume and folder.
  static const std::vector<TFixtureFile> files = {
      {"README.TXT", "DISK1", "\\", "", 100, 2003, 5, 1, 10, 32, "", nullptr},                     // 1
      {"readme.txt", "DISK2", "\\DOCS\\", "", 100, 2003, 5, 1, 14, 32, "DOCS", "Read me first"},   // 2
      {"README.TXT", "ARCHIVE3", "\\", "", 120, 2003, 4, 30, 9, 32, "", nullptr},                  // 3
      {"REPORT1.DOC", "DISK1", "\\WORK\\", "", 5000, 2002, 12, 31, 23, 32, "WORK", "hello\r\nworld"},  // 4
      {"REPORT1A.DOC", "DISK1", "\\WORK\\", "", 5100, 2003, 1, 2, 8, 32, "", nullptr},             // 5
      {"REPORT2.DOC", "DISK2", "\\WORK\\", "", 5000, 2003, 1, 3, 8, 32, "", nullptr},              // 6
      {"REPORT-3.DOC", "DISK2", "\\OLD\\", "", 4000, 2003, 1, 4, 8, 32, "", nullptr},              // 7
      {"REPORT_04.DOC", "ARCHIVE3", "\\", "", 4000, 2003, 1, 5, 8, 32, "", nullptr},               // 8
      {"SETUP_1.EXE", "DISK1", "\\INSTALL\\", "", 200000, 2001, 6, 1, 12, 33, "", nullptr},        // 9
      {"SETUP-2.EXE", "DISK2", "\\INSTALL\\", "", 210000, 2001, 7, 1, 12, 1, "", nullptr},         // 10
      {"SONG1.MP3", "DISK1", "\\MUSIC\\", "", 3000000, 2002, 3, 1, 18, 32, "MUSIC", "RED green"},  // 11
      {"song2.mp3", "DISK2", "\\MUSIC\\", "", 3100000, 2002, 3, 2, 18, 32, "MUSIC", "green and blue"},  // 12
      {"TRACK.MP3", "ARCHIVE3", "\\MUSIC\\ROCK\\", "", 2900000, 2002, 3, 3, 18, 32, "", "blue"},   // 13
      {"DATA.TXT <2>", "DISK1", "\\DATA\\", "", 10, 2003, 2, 1, 7, 32, "", nullptr},               // 14
      {"DATA.TXT", "DISK1", "\\DATA\\", "", 10, 2003, 2, 1, 7, 32, "", nullptr},                   // 15
      {"PHOTOS.ZIP", "DISK1", "\\PICS\\", "", 800000, 2003, 6, 1, 20, 32, "", nullptr},            // 16
      {"IMG_0001.JPG", "DISK1", "\\PICS\\", "PHOTOS.ZIP", 400000, 2003, 5, 30, 11, 0, "", nullptr},  // 17
      {"IMG_0002.JPG", "DISK1", "\\PICS\\", "PHOTOS.ZIP", 390000, 2003, 5, 30, 12, 0, "", nullptr},  // 18
      {"README.TXT", "DISK1", "\\PICS\\", "PHOTOS.ZIP", 50, 2003, 5, 29, 9, 0, "", nullptr},       // 19
      {"A.zip", "DISK2", "\\", "", 1000, 2000, 1, 1, 0, 32, "", nullptr},                          // 20
      {"NOTES.DOC", "DISK2", "\\DOCS\\", "", 2000, 2003, 3, 3, 15, 32, "DOCS", "  "},              // 21
      {"12.TXT", "DISK2", "\\", "", 12, 2000, 1, 2, 0, 32, "", nullptr},                           // 22
      {"FILE.1.ZIP", "ARCHIVE3", "\\", "", 1024, 2000, 1, 3, 0, 32, "", nullptr},                  // 23
      {"UNIQUE.BIN", "ARCHIVE3", "\\", "", 77, 2000, 1, 4, 0, 6, "", nullptr},                     // 24
      {"ARCHIVE.TARGZIP", "ARCHIVE3", "\\", "", 900, 2000, 1, 5, 0, 32, "", nullptr},              // 25
      {"A.TXT", "DISK1", "\\", "", 10, 2000, 1, 6, 0, 32, "", nullptr},                            // 26
      {"A.TXT", "DISK2", "\\", "", 11, 2000, 1, 7, 0, 32, "", nullptr},                            // 27
      {"MOVIE.AVI", "ARCHIVE3", "\\VIDEO\\", "", 7000000000LL, 2003, 7, 1, 21, 32, "", nullptr},  // 28
      {"TUNE.MP3", "DISK2", "\\MUSIC\\", "TUNES.ZIP", 100, 2002, 4, 1, 10, 0, "", nullptr},        // 29
      {"TUNES.ZIP", "DISK2", "\\MUSIC\\", "", 150, 2002, 4, 1, 10, 32, "", nullptr},               // 30
  };
  return files;
}

// "FileName@VOLUME:Folder" and "[Archive]" for an archive entry: how the
// tests name a row.
inline std::string RowName(const std::string& fileName, const std::string& volume, const std::string& folder,
                           const std::string& archive) {
  std::string name = fileName + "@" + volume + ":" + folder;
  if (!archive.empty()) name += "[" + archive + "]";
  return name;
}

// The tag must be from 1 to 30: it is turned into an index by taking one off, and operator[] does
// not check the range.
inline std::string FixtureRowName(int tag) {
  const TFixtureFile& f = FixtureFiles()[static_cast<size_t>(tag - 1)];
  return RowName(f.FileName, f.VolumeLabel, f.FolderName, f.ArchiveID);
}

// Builds the catalog "Files" in the data folder of the catalog-store test
// and makes it current; the categories DOCS, WORK and MUSIC go into the
// program folder's Categories.
inline void MakeFixtureCatalog() {
  app::TProgramState& state = app::ProgramState();
  // The name goes into the program state first because neither of the two calls below is passed
  // one.
  state.CurrentCatalogName = kFixtureCatalog;
  app::CreateCatalogConfigRecord(false, {40, 60, 20});
  app::ActivateCatalog(true);
  // A failed ASSERT_EQ returns from this function, so no rows are added to some other catalog. The
  // macro needs a function returning void.
  ASSERT_EQ(state.CurrentCatalogName, kFixtureCatalog);

  query::TIsamTable sum;
  sum.SetDatabaseName(state.CatalogFolder);
  sum.SetTableName(app::SummaryTableName(kFixtureCatalog));
  sum.Open();
  for (const TFixtureVolume& v : FixtureVolumes()) {
    sum.Append();
    sum.FieldByName("CatalogVolumeLabel").SetAsString(v.Label);
    sum.FieldByName("ActualVolumeLabel").SetAsString(v.Label);
    sum.FieldByName("CatalogedFrom").SetAsString(v.CatalogedFrom);
    // Fixed dates, not today's, keep the expected report texts the same on each run.
    sum.FieldByName("DateFirstCataloged").SetAsDateTime(platform::EncodeDate(2003, 7, 1));
    sum.FieldByName("DateLastCataloged").SetAsDateTime(platform::EncodeDate(2003, 7, 2));
    sum.Post();
  }
  sum.Close();

  query::TIsamTable cat;
  cat.SetDatabaseName(state.CatalogFolder);
  cat.SetTableName(app::CatalogTableName(kFixtureCatalog));
  cat.Open();
  // The rows go in by list order, since FixtureRowName takes tag n to be the nth element.
  for (const TFixtureFile& f : FixtureFiles()) {
    cat.Append();
    cat.FieldByName("FileName").SetAsString(f.FileName);
    cat.FieldByName("VolumeLabel").SetAsString(f.VolumeLabel);
    cat.FieldByName("FolderName").SetAsString(f.FolderName);
    // An empty string is skipped, not stored, so a plain file's ArchiveID is never assigned here.
    // CategoryCode below is treated the same way.
    if (*f.ArchiveID != '\0') cat.FieldByName("ArchiveID").SetAsString(f.ArchiveID);
    // The size is passed as decimal digits, "7000000000" for MOVIE.AVI, so no narrower integer
    // type comes between the fixture and the field.
    cat.FieldByName("FileSize").SetAsString(std::to_string(f.FileSize));
    cat.FieldByName("DateModified").SetAsDateTime(platform::EncodeDate(f.Year, f.Month, f.Day));
    cat.FieldByName("TimeModified").SetAsDateTime(platform::EncodeTime(f.Hour, 0, 0, 0));
    cat.FieldByName("Attribute").SetAsInteger(f.Attribute);
    if (*f.CategoryCode != '\0') cat.FieldByName("CategoryCode").SetAsString(f.CategoryCode);
    // Only a null pointer skips the field. Tag 21 has a comment of two blanks, which is stored, so
    // the tests have a blank comment as well as absent ones.
    if (f.Comment != nullptr) cat.FieldByName("Comment").SetAsString(f.Comment);
    cat.Post();
  }
  cat.Close();

  query::TIsamTable categories;
  // The categories belong to the program folder, unlike the two tables above, which lie in the
  // catalog folder.
  categories.SetDatabaseName(state.SystemFolder);
  categories.SetTableName("Categories");
  categories.Open();
  // Each std::pair deduces to a pair of const char* whatever the length of its literals. The
  // braced list needs that one common type to be looped over.
  for (auto [code, description] : {std::pair{"DOCS", "Documents"}, std::pair{"WORK", "Work Files"},
                                   std::pair{"MUSIC", "Music"}}) {
    categories.Append();
    categories.FieldByName("Code").SetAsString(code);
    categories.FieldByName("Description").SetAsString(description);
    categories.Post();
  }
  categories.Close();
}

// A program folder, a data folder and the fixture catalog in it.
class TFixtureCatalogTest : public app::testing::TCatalogStoreTest {
 protected:
  void SetUp() override {
    // The base class goes first because MakeFixtureCatalog relies on the folders it prepares. A
    // fatal failure in either one keeps the test body from running.
    app::testing::TCatalogStoreTest::SetUp();
    MakeFixtureCatalog();
  }

  // The files of the volumes matching the mask, by file name, with the
  // items given shown in that order.
  static app::TFileReportSpec FileSpec(const std::string& title, const std::string& volumes,
                                       std::initializer_list<int> items) {
    app::TFileReportSpec spec;
    spec.ReportTitle = title;
    spec.VolumeLabelMask = volumes;
    spec.Item(app::fiVolumeLabel).CriterionCode = 1;
    // Positions count from 1 in the order given, so three items get 1, 2 and 3. Items not listed
    // keep the position a new spec gives them.
    uint8_t p = 1;
    for (int item : items) spec.Item(item).ColumnPosition = p++;
    // The sort is set on the file name whether or not it is among the shown items.
    spec.Item(app::fiFileName).SortPriority = 1;
    spec.Item(app::fiFileName).SortDirection = app::kSortAscending;
    return spec;
  }

  // Gives the files of that name their comment, before a report is made.
  void SetComment(const std::string& fileName, const std::string& comment) {
    // Opens the table through an object of its own, which works on the stored rows after
    // MakeFixtureCatalog has closed its tables.
    query::TIsamTable cat;
    cat.SetDatabaseName(Data.Folder);
    cat.SetTableName(app::CatalogTableName(kFixtureCatalog));
    cat.Open();
    // The comparison is exact, including case: "README.TXT" changes tags 1, 3 and 19 but leaves
    // "readme.txt", tag 2, alone. A name that matches nothing changes nothing and raises no error.
    for (cat.First(); !cat.Eof(); cat.Next())
      if (cat.FieldByName("FileName").AsString() == fileName) {
        // Each matching row is edited and posted by itself before the loop moves on.
        cat.Edit();
        cat.FieldByName("Comment").SetAsString(comment);
        cat.Post();
      }
    cat.Close();
  }
};

}  // namespace reports::testing
