// A small catalog "Test" for the volume and listing windows: three volumes
// (one with a two-line comment, one without a serial number, one whose
// used space exceeds its size), their files and archive entries, and two
// categories; the display formats pinned to the C locale's.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "app/catalog_store.h"
#include "app/catalog_testing.h"
#include "app/program_state.h"
#include "platform/shell.h"
#include "platform/volumes.h"
#include "query/isam_table.h"
#include "ui/display_format.h"
#include "ui/script_testing.h"
#include "ui/settings.h"

namespace reports::volume_testing {

// One row of the summary table as AddVolume writes it. The pointers refer to string literals, so a
// row can be copied freely, and they must not be null, because each goes to SetAsString.
struct TFixtureVolume {
  const char* Label;
  const char* From;
  // Empty leaves the SerialNumber field unset, which differs from a stored zero: GAMES has no
  // number, PHOTOS has the number 0.
  std::optional<uint32_t> Serial;
  int64_t Size, Used, Free;
  int32_t Files, Arcs;
  const char* Comment;
};

// One row of the catalog table as AddFile writes it. Volume has to repeat a Label from
// kFixtureVolumes for the file to belong to a disk; nothing checks this. A non-empty Archive makes
// the row an archive entry, as with NOTE.TXT in DOCS.ZIP.
struct TFixtureFile {
  const char* Name;
  const char* Volume;
  const char* Folder;
  const char* Archive;
  int64_t Size;
  int32_t Attribute;
  const char* Category;
  const char* Comment;
};

// 38 characters, which still fits the 40 that SetUp passes as the first size of the catalog.
inline constexpr const char* kLongName = "A_VERY_LONG_PICTURE_FILE_NAME_2003.JPG";

// The figures are stored as given and need not agree with each other: GAMES has 600 free on a size
// of 500. Summed over the three rows they give size 2300, used 1600, free 1200, 6 files and 1
// archive entry.
inline const TFixtureVolume kFixtureVolumes[] = {
    {"BACKUP_01", "D", 0x1A2B3C4Du, 1000, 600, 300, 3, 1, "Monthly backup\r\nKept in the safe"},
    {"GAMES", "E", std::nullopt, 500, 100, 600, 2, 0, ""},
    {"PHOTOS", "*", 0u, 800, 900, 0, 1, 0, "Holiday"},
};

inline const TFixtureFile kFixtureFiles[] = {
    {"README.TXT", "BACKUP_01", "\\", "", 1200, 0x21, "DOC", "Line one\r\nLine two"},
    {"REPORT1.DOC", "BACKUP_01", "\\DOCS\\", "", 1234567, 0, "", ""},
    {"NOTE.TXT", "BACKUP_01", "\\ARCH", "DOCS.ZIP", 50, 0x20, "", ""},
    {"DOOM.WAD", "GAMES", "\\GAMES\\DOOM", "", 11159232, 0x01, "GAME", ""},
    {"SETUP.EXE", "GAMES", "\\", "", 40000, 0x07, "", ""},
    {kLongName, "PHOTOS", "\\2003", "", 2048, 0, "", ""},
};

class TVolumeFixtureTest : public app::testing::TCatalogStoreTest {
 protected:
  void SetUp() override {
    app::testing::TCatalogStoreTest::SetUp();
    // These settings are shared by the whole process, so they are reset here to keep one test's
    // formats out of the next.
    ui::FormatSettings() = ui::TFormatSettings{};
    platform::ClearDrives();
    // The settings store lives as long as the test program.
    for (const char* section : {"TVolSummaryFileContentsScreenForm", "TCatalogDiskSpecForm"})
      ui::TSettingsStore::EraseSection(QString::fromUtf8(section));
    // The name has to be set first: the two calls below take no name and work on the current
    // catalog.
    app::ProgramState().CurrentCatalogName = "Test";
    app::CreateCatalogConfigRecord(false, {40, 40, 20});
    app::ActivateCatalog(true);
    // A failure here leaves SetUp at once, before rows are added to tables that may not exist. The
    // test body is then skipped, but TearDown still runs.
    ASSERT_EQ(app::ProgramState().CurrentCatalogName, "Test");
    for (const TFixtureVolume& v : kFixtureVolumes) AddVolume(v);
    for (const TFixtureFile& f : kFixtureFiles) AddFile(f);
    AddCategory("DOC", "Documents");
    AddCategory("GAME", "Games");
    // The hook holds this fixture's address, so TearDown must remove it. OpenerError is read at
    // each call, so a test may change it after SetUp.
    platform::SetShellOpenHookForTesting([this](const std::string& path) {
      Opened.push_back(path);
      return OpenerError;
    });
  }
  void TearDown() override {
    platform::SetShellOpenHookForTesting(nullptr);
    platform::ClearDrives();
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible()) w->close();
    // No event loop runs between tests, so windows that asked for deferred deletion on closing are
    // deleted here, before the base class tears down what they use.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    app::testing::TCatalogStoreTest::TearDown();
  }

  void AddVolume(const TFixtureVolume& v) {
    query::TIsamTable sum;
    sum.SetDatabaseName(Data.Folder);
    sum.SetTableName("Test_SUM");
    sum.Open();
    sum.Append();
    sum.FieldByName("CatalogVolumeLabel").SetAsString(v.Label);
    sum.FieldByName("ActualVolumeLabel").SetAsString(v.Label);
    // The cast keeps the 32 bits but makes large numbers negative: 0x1A2B3C4D is stored as
    // 439041101, while 0xFFFFFFFF would be stored as -1.
    if (v.Serial) sum.FieldByName("SerialNumber").SetAsLargeInt(static_cast<int32_t>(*v.Serial));
    sum.FieldByName("DateFirstCataloged").SetAsDateTime(37900);
    sum.FieldByName("DateLastCataloged").SetAsDateTime(37901);
    sum.FieldByName("DiskSize").SetAsLargeInt(v.Size);
    sum.FieldByName("DiskClusterSize").SetAsLargeInt(512);
    sum.FieldByName("DiskUsed").SetAsLargeInt(v.Used);
    sum.FieldByName("DiskFree").SetAsLargeInt(v.Free);
    sum.FieldByName("FilesOnDisk").SetAsInteger(v.Files);
    sum.FieldByName("FilesInArchives").SetAsInteger(v.Arcs);
    sum.FieldByName("CatalogedFrom").SetAsString(v.From);
    sum.FieldByName("Comment").SetAsString(v.Comment);
    sum.Post();
    sum.Close();
  }

  void AddFile(const TFixtureFile& f) {
    query::TIsamTable cat;
    cat.SetDatabaseName(Data.Folder);
    cat.SetTableName("Test_CAT");
    cat.Open();
    cat.Append();
    cat.FieldByName("FileName").SetAsString(f.Name);
    cat.FieldByName("VolumeLabel").SetAsString(f.Volume);
    cat.FieldByName("FolderName").SetAsString(f.Folder);
    cat.FieldByName("ArchiveID").SetAsString(f.Archive);
    cat.FieldByName("FileSize").SetAsLargeInt(f.Size);
    cat.FieldByName("DateModified").SetAsDateTime(37800);
    cat.FieldByName("TimeModified").SetAsDateTime(0.5);
    cat.FieldByName("Attribute").SetAsInteger(f.Attribute);
    cat.FieldByName("CategoryCode").SetAsString(f.Category);
    cat.FieldByName("Comment").SetAsString(f.Comment);
    cat.Post();
    cat.Close();
  }

  void AddCategory(const char* code, const char* description) {
    query::TIsamTable categories;
    // Categories are kept in the program folder, not with the catalog's own tables in Data.Folder.
    categories.SetDatabaseName(Program.Folder);
    categories.SetTableName("Categories");
    categories.Open();
    categories.Append();
    categories.FieldByName("Code").SetAsString(code);
    categories.FieldByName("Description").SetAsString(description);
    categories.Post();
    categories.Close();
  }

  // A folder mapped as drive `letter`, holding the files given (DOS paths
  // from the root); the folder's path.
  std::string MapDrive(char letter, const std::vector<std::string>& files) {
    folders_.emplace_back();
    const std::string root = folders_.back().path().toStdString();
    for (const std::string& f : files) {
      std::string relative = f;
      for (char& c : relative)
        if (c == '\\') c = '/';
      // The root has no closing slash, so each path given must start with a backslash:
      // \GAMES\A.TXT becomes root/GAMES/A.TXT.
      const std::string full = root + relative;
      std::filesystem::create_directories(std::filesystem::path(full).parent_path());
      std::ofstream(full) << "x";
    }
    platform::SetDriveFolder(letter, root);
    return root;
  }

  // The one top-level window of the class, or null.
  template <class TWindow>
  static TWindow* TopLevel() {
    // Hidden windows are passed over, because a closed window can stay in the list until its
    // deletion.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* typed = dynamic_cast<TWindow*>(w); typed != nullptr && typed->isVisible()) return typed;
    return nullptr;
  }

  // What the replaced opener was given, and what it answers (an errno).
  std::vector<std::string> Opened;
  int OpenerError = 0;

 private:
  // Each folder is deleted from disk with its element, so mapped drives last as long as the
  // fixture. A list keeps its elements in place as more are added.
  std::list<QTemporaryDir> folders_;
};

}  // namespace reports::volume_testing
