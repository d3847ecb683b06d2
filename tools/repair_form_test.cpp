/*
 * Runs the repair window as a user would, through the main window's command, on a small catalog
 * built for each test. The tests read the lists and the memo lines, comparing lines with patterns
 * because paths and times vary. Damage is made by overwriting bytes in the table files before the
 * window opens, and the result is checked both in the memo and in the rows and comments that
 * remain. Backups are counted by their extension in the data folder.
 */
#include "tools/repair_form.h"

#include <QListWidget>
#include <QPlainTextEdit>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/command_table.h"
#include "app/main_form.h"
#include "app/window_factory.h"
#include "platform/files.h"
#include "storage/files/blob_file_header.h"
#include "storage/files/data_file_header.h"
#include "storage/index/index_file_header.h"
#include "tools/tool_catalog_testing.h"
#include "ui/notebook.h"
#include "ui/script_testing.h"

namespace tools {
namespace {

using V = std::vector<std::string>;

// A pattern's "*" stands for any run of characters.
bool Glob(const std::string& pattern, const std::string& text) {
  // The first piece must open the text, middle pieces are taken at their earliest match from at
  // onwards, and the last piece must close the text.
  size_t at = 0, from = 0;
  bool first = true;
  while (true) {
    const size_t star = pattern.find('*', from);
    const std::string piece = pattern.substr(from, star == std::string::npos ? std::string::npos : star - from);
    if (first) {
      if (text.compare(0, piece.size(), piece) != 0) return false;
      at = piece.size();
      first = false;
    } else if (star == std::string::npos) {
      // The size test keeps the last piece from reusing characters already matched: "ab*bc" does
      // not match "abc", since 2 + 2 is more than 3. After a trailing star the piece is empty and
      // matches.
      return text.size() >= at + piece.size() && text.compare(text.size() - piece.size(), piece.size(), piece) == 0;
    } else {
      const size_t found = text.find(piece, at);
      if (found == std::string::npos) return false;
      at = found + piece.size();
    }
    // Reached without a star only when the pattern has none at all; then the text must end where
    // the pattern does.
    if (star == std::string::npos) return at == text.size();
    from = star + 1;
  }
}

// The count is asserted first, both because extra lines are a failure and because the loop indexes
// lines by the pattern's position.
void ExpectLines(const QStringList& lines, const V& patterns) {
  ASSERT_EQ(static_cast<size_t>(lines.size()), patterns.size()) << lines.join(QLatin1Char('\n')).toStdString();
  for (size_t i = 0; i < patterns.size(); ++i)
    EXPECT_TRUE(Glob(patterns[i], lines[static_cast<qsizetype>(i)].toStdString()))
        << i << ": " << lines[static_cast<qsizetype>(i)].toStdString() << " ~ " << patterns[i];
}

// The seven lines that a sound catalog table leaves. Each progress step shows just its final 100%,
// as earlier percentages are overwritten, and the last entry is the blank line Run adds after each
// catalog table.
V SoundTable(const std::string& name) {
  return {"Verifying " + name, "Verification of table * started at *", "Verifying headers 100%",
          "Verifying record and BLOB data 100%", "Verification of table * completed at *", "Table Is Okay.", ""};
}

// Supplies a catalog named Test with known contents, and helpers to open the window and to read or
// damage its files.
class RepairFormTest : public testing::TToolCatalogTest {
 protected:
  void SetUp() override {
    testing::TToolCatalogTest::SetUp();
    RegisterRepairForm();
    // Four of the five files have a comment and NOTES.TXT has none; the damage test counts on
    // these numbers.
    AddFiles({
        {"README.TXT", "GAMES", "\\", "", 100, 37000, "", "old\r\ndisk"},
        {"DOOM.WAD", "GAMES", "\\DOOM\\", "", 5000, 37000, "GAMES", "Red and green"},
        {"NOTES.TXT", "BACKUP", "\\", "", 300, 37000, "DOCS", ""},
        {"PHOTO.JPG", "PHOTOS", "\\2003\\", "", 200000, 37000, "", "seaside"},
        {"PLAIN.DOC", "BACKUP", "\\", "", 0, 37000, "", "blue"},
    });
    AddVolumes({{"GAMES", "games disk"}, {"BACKUP", ""}, {"PHOTOS", ""}});
  }
  void TearDown() override {
    // The registration is undone for each test, since SetUp makes it anew.
    app::ToolWindows().Unregister(QStringLiteral("TRepairForm"));
    testing::TToolCatalogTest::TearDown();
  }

  // Opens the window by the main window's command and runs `use` in it.
  void Run(const std::function<void(TRepairForm&)>& use) {
    app::TMainForm main;
    ui::ScriptModal modal;
    // The scripted answer receives the open window, lets the test work in it, then closes it with
    // the cancel result. It must be set up before the command below opens the window.
    modal.Answer<TRepairForm>(QStringLiteral("TRepairForm"), [&](TRepairForm& f) {
      use(f);
      return ui::mrCancel;
    });
    main.RunCommand(app::TCommand::DiagnoseRepair);
  }

  std::string PathOf(const char* table, const char* ext) { return Data.Folder + table + ext; }
  std::vector<uint8_t> ReadAt(const std::string& path, int64_t at, size_t n) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes(n);
    in.seekg(at);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(n));
    return bytes;
  }
  // Opening for both reading and writing keeps the existing contents; an output-only stream would
  // empty the file first. Only the given bytes change, and the length stays the same as long as
  // they lie inside the file.
  void WriteAt(const std::string& path, int64_t at, const std::vector<uint8_t>& bytes) {
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(at);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Counts finished backups only: a partial copy ends in ".bak~" and a process number, which is a
  // different extension.
  int BackupCount() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Data.Folder))
      if (entry.path().extension() == ".bak") ++count;
    return count;
  }
};

TEST_F(RepairFormTest, ListsTheProgramTablesAndEachCatalogOnce) {
  // A file with the right extension is listed whatever it contains, because the list goes by name
  // and does not open the tables.
  std::ofstream(Program.Folder + "Stray.DAT") << "not a table";
  Run([&](TRepairForm& f) {
    QStringList main;
    for (int i = 0; i < f.MainTables->count(); ++i) main << f.MainTables->item(i)->text();
    EXPECT_TRUE(main.contains(QStringLiteral("Catalog Config Data (CatalogConfigs.DAT)"))) << main.join(", ").toStdString();
    EXPECT_TRUE(main.contains(QStringLiteral("File Categories (Categories.DAT)")));
    EXPECT_TRUE(main.contains(QStringLiteral("Unknown Table (Stray.DAT)")));
    EXPECT_EQ(f.MainTables->currentRow(), 0);
    // The catalog's three tables must appear as the single entry "Test".
    ASSERT_EQ(f.CatalogTables->count(), 1);
    EXPECT_EQ(f.CatalogTables->item(0)->text(), QStringLiteral("Test"));
  });
}

TEST_F(RepairFormTest, CatalogsKeptInTheProgramFolderAreListedOnlyAsCatalogs) {
  for (const auto& entry : std::filesystem::directory_iterator(Data.Folder))
    if (entry.path().filename().string().rfind("Test_", 0) == 0)
      std::filesystem::copy_file(entry.path(), Program.Folder + entry.path().filename().string());
  std::ofstream(Program.Folder + "Stray.DAT") << "not a table";
  // Both settings now name the same folder. This has to happen before the window opens, as
  // FormShow reads the folders when it is shown.
  app::ProgramState().CatalogFolder = Program.Folder;
  Run([&](TRepairForm& f) {
    QStringList main;
    for (int i = 0; i < f.MainTables->count(); ++i) main << f.MainTables->item(i)->text();
    // Stray.DAT must be the sole unknown table; the copied Test_ files would show up here too if
    // they were not filtered out.
    EXPECT_EQ(main.filter(QStringLiteral("Unknown Table")), QStringList{QStringLiteral("Unknown Table (Stray.DAT)")})
        << main.join(", ").toStdString();
    EXPECT_TRUE(main.contains(QStringLiteral("Catalog Config Data (CatalogConfigs.DAT)")));
    ASSERT_EQ(f.CatalogTables->count(), 1);
    EXPECT_EQ(f.CatalogTables->item(0)->text(), QStringLiteral("Test"));
  });
}

TEST_F(RepairFormTest, ASoundCatalogIsOkayAndRepairOnlyVerifiesIt) {
  // Either button must give the same 21 lines, seven for each of the three tables, because repair
  // stops after a good verification.
  for (bool repair : {false, true}) {
    SCOPED_TRACE(repair ? "repair" : "diagnose");
    Run([&](TRepairForm& f) {
      f.Notebook->SetPageIndex(1);
      f.DiagnoseBtnClick(repair);
      V expected = SoundTable("Test_SUM");
      for (const V& more : {SoundTable("Test_CAT"), SoundTable("Test_LOG")})
        expected.insert(expected.end(), more.begin(), more.end());
      ExpectLines(TRepairForm::MemoLines(*f.CatalogResults), expected);
    });
  }
  // No backup may be left by the repair pass either, as the tables were sound.
  EXPECT_EQ(BackupCount(), 0);
}

TEST_F(RepairFormTest, AProgramTableIsVerifiedAlone) {
  Run([&](TRepairForm& f) {
    f.MainTables->setCurrentItem(
        f.MainTables->findItems(QStringLiteral("Catalog Config Data (CatalogConfigs.DAT)"), Qt::MatchExactly)[0]);
    f.DiagnoseBtnClick(false);
    // Six lines rather than seven: the main page checks one table and adds no blank line after it.
    ExpectLines(TRepairForm::MemoLines(*f.MainResults),
                {"Verifying CatalogConfigs.DAT", "Verification of table * started at *", "Verifying headers 100%",
                 "Verifying record and BLOB data 100%", "Verification of table * completed at *",
                 "Table Is Okay."});
  });
}

TEST_F(RepairFormTest, DamageIsReportedThenRepairedFromABackup) {
  struct Case {
    // The damage runs before the window opens, and commentsKept is how many of the four comments
    // must survive the repair.
    const char* name;
    std::function<void()> damage;
    int commentsKept;
  };
  const std::string cat = PathOf("Test_CAT", ".DAT");
  const Case cases[] = {
      {"index descriptor",
       [&] {
         // Changes one byte in the second index descriptor, at offset 1 within it. Indexes are not
         // user data, so all four comments are expected back.
         WriteAt(PathOf("Test_CAT", ".IDX"),
                 storage::TIndexFileHeader::kDescriptorsAt + storage::TIndexDescriptor::kSize + 1, {'1'});
       },
       4},
      {"data header",
       [&] { WriteAt(cat, storage::TDataFileHeader::kSize + storage::TFieldDescriptor::kSize, {7, 0}); }, 4},
      {"blob chain",
       [&] {
         const std::string blb = PathOf("Test_CAT", ".BLB");
         const int64_t at = storage::TBlobFileHeader::kSize;
         auto header = storage::TBlobBlockHeader::DecodeFrom(ReadAt(blb, at, storage::TBlobBlockHeader::kSize).data());
         // The first block is given a different owner while its other fields are written back as
         // read. The comment stored there can no longer be matched to its record, so three of the
         // four remain.
         header.Owner += 77;
         std::vector<uint8_t> bytes(storage::TBlobBlockHeader::kSize);
         header.EncodeTo(bytes.data());
         WriteAt(blb, at, bytes);
       },
       3},
  };
  // The cases run in turn on the same table, so each starts from the one repaired before it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.damage();
    Run([&](TRepairForm& f) {
      f.Notebook->SetPageIndex(1);
      f.DiagnoseBtnClick(false);
      QStringList lines = TRepairForm::MemoLines(*f.CatalogResults);
      EXPECT_TRUE(lines.contains(QStringLiteral("Table Is Damaged."))) << lines.join('\n').toStdString();
      // Diagnosis alone must report the damage and go no further.
      EXPECT_FALSE(lines.contains(QStringLiteral("Repairing Test_CAT")));
      f.DiagnoseBtnClick(true);
      lines = TRepairForm::MemoLines(*f.CatalogResults);
      const qsizetype repairing = lines.indexOf(QStringLiteral("Repairing Test_CAT"));
      // This also guards the next check, which looks at the line before: the backup message must
      // directly precede the repair.
      ASSERT_GT(repairing, 0) << lines.join('\n').toStdString();
      EXPECT_TRUE(lines[repairing - 1].startsWith(QStringLiteral("Backup Copy Saved As ")));
      EXPECT_TRUE(lines.contains(QStringLiteral("Table Repair Successful.")));
      f.DiagnoseBtnClick(false);
      // The memo is cleared at each click, so the three verdicts all come from this last
      // diagnosis, one per table.
      EXPECT_EQ(TRepairForm::MemoLines(*f.CatalogResults).count(QStringLiteral("Table Is Okay.")), 3);
    });
    const V names = Column("Test_CAT", "FileName");
    // No row may be lost in any of the cases, even where a comment is.
    EXPECT_EQ(names.size(), 5u);
    const V comments = Column("Test_CAT", "Comment");
    EXPECT_EQ(std::count_if(comments.begin(), comments.end(), [](const std::string& s) { return !s.empty(); }),
              c.commentsKept);
  }
  // There were three repairs, and at least two files are expected to be saved for each.
  EXPECT_GE(BackupCount(), 6);
}

TEST_F(RepairFormTest, ProgressLinesCountUpInPlaceAndLogLinesStay) {
  Run([&](TRepairForm& f) {
    f.Notebook->SetPageIndex(1);
    // The handlers are called directly, without an engine run. 50 replaces 10 in place, the
    // finding ends that line, so 90 starts a new one although the step is the same, and a new step
    // starts another.
    f.CatTable.OnVerifyProgress(f.CatTable, "Step one", 10);
    f.CatTable.OnVerifyProgress(f.CatTable, "Step one", 50);
    f.CatTable.OnVerifyLog(f.CatTable, "a finding");
    f.CatTable.OnVerifyProgress(f.CatTable, "Step one", 90);
    f.CatTable.OnVerifyProgress(f.CatTable, "Step two", 100);
    ExpectLines(TRepairForm::MemoLines(*f.CatalogResults),
                {"Step one 50%", "a finding", "Step one 90%", "Step two 100%"});
  });
}

TEST_F(RepairFormTest, NothingSelectedIsRefused) {
  Run([&](TRepairForm& f) {
    // The list is emptied after the window has opened, because FormShow selects the first row and
    // there would otherwise be a current item.
    f.CatalogTables->clear();
    f.Notebook->SetPageIndex(1);
    // The expected message is scripted before the click, as Run shows it in a box and returns
    // without touching a table.
    ui::ScriptMessages messages;
    messages.Answer(QStringLiteral("No Table Selected"));
    f.DiagnoseBtnClick(false);
  });
}

}  // namespace
}  // namespace tools
