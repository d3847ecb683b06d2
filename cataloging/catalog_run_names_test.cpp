// Whole catalog runs over a tree of odd names and odd files: every row of
// the catalog table is compared with the tree, an unchanged re-catalog
// changes nothing, and a rename that only changes letter case reaches the
// catalog. Also: archives with non-ASCII entry names, and the scope of a
// run with a start folder.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/catalog_store.h"
#include "app/command_table.h"
#include "app/select_directory_form.h"
#include "app/main_form.h"
#include "app/window_factory.h"
#include "cataloging/catalog_disk_spec_form.h"
#include "cataloging/catalog_driver.h"
#include "cataloging/catalog_driver_testing.h"
#include "cataloging/catalog_progress_form.h"
#include "platform/find_files.h"
#include "platform/volumes.h"
#include "ui/drive_combo.h"
#include "ui/script_testing.h"
#include "ui/settings.h"

namespace cataloging {
namespace {

// The stand-in of one byte, U+F000 + byte, in UTF-8.
std::string StandIn(unsigned char byte) {
  const unsigned code = 0xF000 + byte;
  return {static_cast<char>(0xE0 | (code >> 12)), static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
          static_cast<char>(0x80 | (code & 0x3F))};
}

const std::string kBlank = StandIn(' ');
const QString kSpecForm = QStringLiteral("TCatalogDiskSpecForm");

// One file of the tree: where it lies natively, and the folder and name a
// row must hold for it (an empty name: the file must have no row).
struct TTreeFile {
  const char* what;
  std::string native;
  std::string folder;
  std::string name;
};

const std::vector<TTreeFile>& TreeFiles() {
  static const std::vector<TTreeFile> files = {
      {"plain", "plain.txt", "\\", "plain.txt"},
      {"a backslash", "back\\slash.txt", "\\", "back" + StandIn('\\') + "slash.txt"},
      {"a Latin-1 byte", "caf\xE9.txt", "\\", "caf" + StandIn(0xE9) + ".txt"},
      {"the byte beside the character standing for it", "\xE9", "\\", StandIn(0xE9)},
      {"a real stand-in character", "\xEF\x83\xA9", "\\", StandIn(0xEF) + StandIn(0x83) + StandIn(0xA9)},
      {"a folder named with a real stand-in", "\xEF\x83\xA9pdir/inner.txt",
       "\\" + StandIn(0xEF) + StandIn(0x83) + StandIn(0xA9) + "pdir", "inner.txt"},
      {"Japanese", "\xE6\x97\xA5\xE6\x9C\xAC.txt", "\\", "\xE6\x97\xA5\xE6\x9C\xAC.txt"},
      {"a name of one blank", "Docs/ ", "\\Docs", kBlank},
      {"a file in a folder named one blank", " /a.txt", "\\" + kBlank, "a.txt"},
      {"the root's file of the same name", "a.txt", "\\", "a.txt"},
      {"trailing blanks", "trail  ", "\\", "trail" + kBlank + kBlank},
      {"the same name without them", "trail", "\\", "trail"},
      {"a folder with a trailing blank", "dir /x.txt", "\\dir" + kBlank, "x.txt"},
      {"case twins: the first in byte order stays", "README", "\\", "README"},
      {"case twin dropped", "ReadMe", "\\", ""},
      {"case twin dropped too", "readme", "\\", ""},
      {"to be renamed in case only", "Docs/Letter.TXT", "\\Docs", "Letter.TXT"},
  };
  return files;
}

class CatalogRunNamesTest : public testing::TCatalogRunTest {
 protected:
  // Writes every file of the table, each with a size of its own, and the
  // entries no row may come from.
  void MakeTree() {
    int64_t size = 1;
    for (const TTreeFile& f : TreeFiles()) Write(f.native, std::string(static_cast<size_t>(size++), 'x'));
    std::filesystem::create_symlink(root_ + "plain.txt", root_ + "link.txt");
    std::filesystem::create_symlink(root_ + "nowhere", root_ + "dangling");
    std::filesystem::create_symlink(root_ + "loop", root_ + "loop");
    std::filesystem::create_directory_symlink(root_ + "Docs", root_ + "DocsLink");
    ASSERT_EQ(::mkfifo((root_ + "pipe").c_str(), 0644), 0);
    Write("Shut/secret.txt", "s");
    ::chmod((root_ + "Shut").c_str(), 0);
  }
  void TearDown() override {
    ::chmod((root_ + "Shut").c_str(), 0755);
    testing::TCatalogRunTest::TearDown();
  }

  struct TRow {
    std::string Folder, Name, Archive;
    int64_t Size = 0;
    std::string Tag;
  };
  // The catalog's rows by folder and name (and archive, for an entry read
  // from one), exactly as stored.
  std::map<std::string, TRow> CatalogRows() {
    query::TIsamTable table;
    table.SetDatabaseName(Data.Folder);
    table.SetTableName(app::CatalogTableName("DISKS"));
    table.Open();
    std::map<std::string, TRow> rows;
    for (table.First(); !table.Eof(); table.Next()) {
      TRow row{table.FieldByName("FolderName").AsString(), table.FieldByName("FileName").AsString(),
               table.FieldByName("ArchiveID").AsString(), table.FieldByName("FileSize").AsLargeInt(),
               table.FieldByName("Tag").AsString()};
      EXPECT_EQ(table.FieldByName("VolumeLabel").AsString(), "BACKUP");
      const std::string key = row.Folder + "|" + row.Name + (row.Archive.empty() ? "" : "|" + row.Archive);
      EXPECT_TRUE(rows.emplace(key, row).second);
    }
    table.Close();
    return rows;
  }

  // One run as the user starts it: the main window's Cataloging command,
  // drive X: and the start folder in the criteria dialog, "Catalog Now";
  // the messages the run shows answered; the added and removed panels as
  // the user reads them at the end.
  std::string CatalogDrive(const std::vector<QString>& messages, const std::string& startFolder = "\\") {
    RegisterCatalogDiskSpecForm();
    auto main = std::make_unique<app::TMainForm>();
    main->UpdateCommandStates();
    ui::ScriptModal modal;
    modal.Answer<TCatalogDiskSpecForm>(kSpecForm, [&](TCatalogDiskSpecForm& f) {
      EXPECT_TRUE(f.DriveComboBox->SetDrive('X'));
      if (startFolder != "\\") {
        ui::ScriptModal picker;
        picker.Answer<app::TSelectDirectoryForm>(QStringLiteral("TSelectDirectoryForm"),
                                                 [&](app::TSelectDirectoryForm& d) {
                                                   EXPECT_TRUE(d.SetFolder(QString::fromStdString(startFolder)));
                                                   return ui::mrOk;
                                                 });
        f.SpeedButton1Click();
      }
      f.StatsFiles->setChecked(true);
      f.Recurse->setChecked(true);
      f.BitBtn1Click();
      return ui::mrCancel;
    });
    ui::ScriptMessages script;
    for (const QString& text : messages) script.Answer(text);
    std::string panels;
    testing::TCloseWhenFinished closer;
    closer.BeforeClose = [&panels](TCatalogProgressForm& live) {
      panels = "+" + live.AddedPanel->text().toStdString() + " -" + live.RemovedPanel->text().toStdString();
    };
    main->RunCommand(app::TCommand::CatalogDisks);
    EXPECT_EQ(closer.Closes, 1);
    EXPECT_EQ(script.Shown().size(), messages.size());
    main.reset();
    app::CatalogingWindows().Unregister(kSpecForm);
    ui::TSettingsStore::EraseSection(kSpecForm);
    return panels;
  }

  std::string Summary(const char* field) {
    query::TIsamTable table;
    table.SetDatabaseName(Data.Folder);
    table.SetTableName(app::SummaryTableName("DISKS"));
    table.Open();
    table.BeginKeyEntry();
    table.FieldByName("CatalogVolumeLabel").SetAsString("BACKUP");
    const std::string value = table.SeekKey() ? table.FieldByName(field).AsString() : "<none>";
    table.Close();
    return value;
  }

  std::vector<std::string> LogLines() {
    query::TIsamTable table;
    table.SetDatabaseName(Data.Folder);
    table.SetTableName(app::LogTableName("DISKS"));
    table.Open();
    std::vector<std::string> lines;
    for (table.First(); !table.Eof(); table.Next()) lines.push_back(table.FieldByName("Operation").AsString());
    table.Close();
    return lines;
  }

  // Every row leads back to a regular file of the tree with the row's size.
  void ExpectRowsLeadBackToTheirFiles(const std::map<std::string, TRow>& rows) {
    for (const auto& [key, row] : rows) {
      SCOPED_TRACE(key);
      const std::string dos = "X:" + (row.Folder == "\\" ? std::string() : row.Folder) + "\\" + row.Name;
      const std::string native = platform::DosPathToNative(dos);
      struct stat st {};
      ASSERT_EQ(::lstat(native.c_str(), &st), 0) << native;
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(row.Size, st.st_size);
    }
  }

  std::vector<QString> RunMessages() const {
    std::string end =
        "2 Entries Were Not Cataloged Because Their Names Differ Only In Letter Case From Ones Kept:\n"
        "    \\ReadMe\n    \\readme";
    if (::geteuid() != 0) end += "\n\n1 Folder Could Not Be Read And Is Missing From The Catalog:\n    \\Shut";
    return {QString::fromStdString(
                "I Have Found A Duplicate File On This Disk.\n\nFilename = ReadMe\nFolder = \\\nArchiveID = "
                "\n\nThis Usually Means That There Is A Problem On The Disk.  If The Archive ID Is Blank,"
                "\nIt Means That The Problem Is In The Indicated Folder  If The Archive ID Is Not Blank,"
                "\nIt Means That The Problem Is In The Indicated Archive File."
                "\n\nTallory Will Ignore Any Duplicate Files Such As This That It Encounters"),
            QString::fromStdString(end)};
  }
};

TEST_F(CatalogRunNamesTest, EveryOddNameIsCatalogedExactlyAndReCatalogsStayExact) {
  MakeTree();
  SetOption("KeepActivityLog", "True");
  const std::vector<QString> messages = RunMessages();
  // All but the two dropped twins, and the folder only root may read.
  const size_t added = TreeFiles().size() - 2 + (::geteuid() == 0 ? 1 : 0);
  EXPECT_EQ(CatalogDrive(messages), "+" + std::to_string(added) + " -0");

  const std::map<std::string, TRow> rows = CatalogRows();
  size_t kept = 0;
  for (const TTreeFile& f : TreeFiles()) {
    SCOPED_TRACE(f.what);
    const auto size = static_cast<int64_t>(std::filesystem::file_size(root_ + f.native));
    if (f.name.empty()) {
      // Dropped twins have no row of their own spelling either.
      for (const auto& [key, row] : rows) EXPECT_NE(row.Name, f.native.substr(f.native.rfind('/') + 1));
      continue;
    }
    ++kept;
    auto row = rows.find(f.folder + "|" + f.name);
    ASSERT_NE(row, rows.end());
    EXPECT_EQ(row->second.Size, size);
    EXPECT_EQ(row->second.Archive, "");
  }
  // Nothing else: no link, pipe, unreadable folder or volume marker (root
  // reads every folder).
  if (::geteuid() == 0) ++kept;
  EXPECT_EQ(rows.size(), kept);
  ExpectRowsLeadBackToTheirFiles(rows);
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"CATALOGED: Volume ID = \"BACKUP\" From Drive X:",
                                                  ::geteuid() == 0 ? "SKIPPED: 2 Case Twins"
                                                                   : "SKIPPED: 2 Case Twins, 1 Folder"}));

  // Unchanged: nothing added or removed, every row as it was.
  EXPECT_EQ(CatalogDrive(messages), "+0 -0");
  const std::map<std::string, TRow> again = CatalogRows();
  ASSERT_EQ(again.size(), rows.size());
  for (const auto& [key, row] : rows) {
    auto same = again.find(key);
    ASSERT_NE(same, again.end()) << key;
    EXPECT_EQ(same->second.Tag, row.Tag);
    EXPECT_EQ(same->second.Size, row.Size);
  }

  // A rename that only changes case: the rows take the new spelling and
  // keep their place.
  std::filesystem::rename(root_ + "Docs/Letter.TXT", root_ + "Docs/letter.txt");
  std::filesystem::rename(root_ + "Docs", root_ + "docs");
  ::unlink((root_ + "DocsLink").c_str());
  EXPECT_EQ(CatalogDrive(messages), "+0 -0");
  const std::map<std::string, TRow> renamed = CatalogRows();
  EXPECT_EQ(renamed.size(), rows.size());
  EXPECT_EQ(renamed.count("\\Docs|Letter.TXT"), 0u);
  ASSERT_EQ(renamed.count("\\docs|letter.txt"), 1u);
  EXPECT_EQ(renamed.at("\\docs|letter.txt").Tag, rows.at("\\Docs|Letter.TXT").Tag);
  ExpectRowsLeadBackToTheirFiles(renamed);
}

}  // namespace
}  // namespace cataloging

namespace cataloging {
namespace {

class CatalogRunArchiveNamesTest : public CatalogRunNamesTest {};
using CatalogRunScopeTest = CatalogRunNamesTest;

// A start folder beside a big sibling: the run walks and counts the start
// folder's tree only; size and free space are still the filesystem's.
TEST_F(CatalogRunScopeTest, AStartFolderIsAllTheVolumeHolds) {
  Write("keep/a.txt", "12345");
  Write("keep/deep/b.txt", "12");
  Write("top.txt", "1");
  for (int i = 0; i < 2000; ++i) Write("big/" + std::to_string(i % 40) + "/f" + std::to_string(i), "xxxxxxxxxx");
  EXPECT_EQ(CatalogDrive({}, "\\keep"), "+2 -0");
  EXPECT_EQ(Summary("FilesOnDisk"), "2");
  EXPECT_EQ(Summary("DiskUsed"), "7");
  const std::filesystem::space_info space = std::filesystem::space(root_);
  EXPECT_EQ(Summary("DiskSize"), std::to_string(space.capacity));
  std::vector<std::string> rows;
  for (const auto& [key, row] : CatalogRows()) rows.push_back(key);
  EXPECT_EQ(rows, (std::vector<std::string>{"\\keep\\deep|b.txt", "\\keep|a.txt"}));
}

// Archives made by Debian's tools from files named with é, 日本語 and a
// 200-byte name, a folder among them: the run goes through and every
// entry with a name gets its row.
TEST_F(CatalogRunArchiveNamesTest, NonAsciiEntryNamesNeverStopTheRun) {
  for (const char* tool : {"zip", "arj", "lha"})
    if (!testing::ToolAvailable(tool)) GTEST_SKIP() << tool << " is not installed";
  SetOption("DoLZH", "True");
  const std::string stage = Stage.Folder;
  const std::string longName = std::string(196, 'n') + ".txt";
  std::filesystem::create_directories(stage + "d\xC3\xA9");
  for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
           {"d\xC3\xA9/\xC3\xA9.txt", "1"}, {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt", "22"}, {longName, "333"}})
    std::ofstream(stage + name, std::ios::binary) << bytes;
  std::filesystem::create_directories(root_ + "arc");
  const std::string files = " 'd\xC3\xA9' '\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt' '" + longName + "'";
  for (const std::string command : {"zip -q -r -X '" + root_ + "arc/u.zip'" + files,
                                    "arj a -r '" + root_ + "arc/u.arj' '*' >/dev/null 2>&1",
                                    "lha aq '" + root_ + "arc/u.lzh'" + files,
                                    "lha a1q '" + root_ + "arc/u1.lzh'" + files})
    ASSERT_EQ(std::system(("cd '" + stage + "' && " + command).c_str()), 0) << command;

  EXPECT_EQ(CatalogDrive({}), "+" + std::to_string(4 + 3 * 4) + " -0");
  std::vector<std::string> names;
  for (const auto& [key, row] : CatalogRows())
    if (!row.Archive.empty()) names.push_back(row.Archive + ": " + row.Name);
  std::sort(names.begin(), names.end());
  // ZIP and ARJ keep the names' UTF-8 bytes; Debian's lha stores é as the
  // Latin-1 byte 0xE9 (kept as its stand-in) and 日本語 as "???".
  const std::vector<std::string> want = {
      "u.arj: " + longName,
      "u.arj: \xC3\xA9.txt <d\xC3\xA9/>",
      "u.arj: \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt",
      "u.lzh: ???.TXT",
      "u.lzh: NNNNNNNNNNNN",
      "u.lzh: \uF0E9.TXT",
      "u.zip: " + longName,
      "u.zip: \xC3\xA9.txt <d\xC3\xA9\\>",
      "u.zip: \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt",
      "u1.lzh: ???.TXT",
      "u1.lzh: NNNNNNNNNNNN",
      "u1.lzh: \uF0E9.TXT",
  };
  EXPECT_EQ(names, want);
}

}  // namespace
}  // namespace cataloging
