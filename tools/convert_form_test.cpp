/*
 * Builds old catalogs byte by byte and runs them through the main window's convert command, then
 * checks the new tables and configuration. DtaBytes and SumBytes turn readable rows into
 * fixed-size records, Write puts them in the Old folder, and Convert drives the window with
 * scripted answers. Expected messages and window answers have to be queued before the command
 * runs, because the modal windows are answered from the script while it is running. Row then reads
 * a converted table back as one string per record, so that a whole table can be compared at once.
 */
#include "tools/convert_form.h"

#include <QListWidget>
#include <QRadioButton>

#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

#include "app/command_table.h"
#include "app/get_string_form.h"
#include "app/main_form.h"
#include "app/window_factory.h"
#include "platform/bytes.h"
#include "tools/old_catalog_format.h"
#include "tools/tool_catalog_testing.h"
#include "ui/script_testing.h"

namespace tools {
namespace {

using Bytes = std::vector<uint8_t>;
using V = std::vector<std::string>;

// Packs a date and a time of day into one decimal number: the day part times 100000, plus the
// seconds since midnight. For 7 October 2003 at 12:34:56 the day part is 23 * 500 + 10 * 32 + 7 =
// 11827 and the seconds are 45296, which gives 1182745296. Dates up to the end of 2022 fit in the
// signed 32 bits; from 2023 on the product overflows.
int32_t Packed(int year, int month, int day, int seconds) {
  return ((year - 1980) * 500 + month * 32 + day) * 100000 + seconds;
}

// Writes a length byte followed by the characters, with no terminator. Nothing checks the width of
// the field, so a text that is too long would run into the field after it.
void PutText(uint8_t* at, const std::string& text) {
  at[0] = static_cast<uint8_t>(text.size());
  std::copy(text.begin(), text.end(), at + 1);
}

// One row of a .DTA file in readable form. The members stand in the order the tests list them in
// braces, so a new one belongs at the end; a row that stops early takes the defaults for the rest.
struct TDta {
  std::string Name, Folder, Label, Archive = "........";
  uint32_t Size = 0;
  int32_t Date = Packed(2003, 10, 7, 3600);
  uint8_t Kind = 0x20, Category = 0;
  std::string Comment;
  int32_t Next = 0;
};

// Lays the rows out back to back, each at i * kSize. The buffer starts as zeros, so bytes that no
// field writes stay zero. The gaps between offsets limit the texts: 12 characters for the name, 18
// for the folder, 11 for the label, 8 for the archive and 43 for the comment, each after its
// length byte.
Bytes DtaBytes(const std::vector<TDta>& rows) {
  Bytes b(rows.size() * TOldDataRecord::kSize, 0);
  for (size_t i = 0; i < rows.size(); ++i) {
    uint8_t* r = b.data() + i * TOldDataRecord::kSize;
    PutText(r + 0, rows[i].Name);
    PutText(r + 13, rows[i].Folder);
    PutText(r + 32, rows[i].Label);
    PutText(r + 44, rows[i].Archive);
    platform::PutU32(r + 53, rows[i].Size);
    platform::PutI32(r + 57, rows[i].Date);
    r[61] = rows[i].Kind;
    r[62] = rows[i].Category;
    PutText(r + 63, rows[i].Comment);
    platform::PutI32(r + 107, rows[i].Next);
  }
  return b;
}

struct TSum {
  std::string Label;
  uint8_t Drive = 0;
  std::string Comment;
  int32_t Date = Packed(2003, 10, 7, 0);
};

// Builds the summary records. The disk figures are the same for each row and agree with one
// another: 1457664 bytes in size less 1000000 used leaves 457664 free.
Bytes SumBytes(const std::vector<TSum>& rows) {
  Bytes b(rows.size() * TOldSummaryRecord::kSize, 0);
  for (size_t i = 0; i < rows.size(); ++i) {
    uint8_t* r = b.data() + i * TOldSummaryRecord::kSize;
    // Labels are padded with spaces to the full 11 characters, so the importer has to trim them
    // before they can match. A label over 11 characters would wrap the unsigned pad count.
    PutText(r, rows[i].Label + std::string(11 - rows[i].Label.size(), ' '));
    platform::PutI32(r + 12, rows[i].Date);
    platform::PutU32(r + 16, 1457664);
    platform::PutU32(r + 20, 1000000);
    platform::PutU16(r + 24, 3);
    platform::PutU32(r + 26, 457664);
    r[30] = rows[i].Drive;
    PutText(r + 31, rows[i].Comment);
  }
  return b;
}

class ConvertFormTest : public testing::TToolCatalogTest {
 protected:
  // The base fixture is set up first and torn down last, so the window is registered only while
  // the base set-up is in force.
  void SetUp() override {
    testing::TToolCatalogTest::SetUp();
    RegisterConvertForm();
  }
  void TearDown() override {
    app::ToolWindows().Unregister(QStringLiteral("TConvertForm"));
    testing::TToolCatalogTest::TearDown();
  }
  // The stream is a temporary that closes at the end of the statement, so the bytes are on disk
  // before a conversion reads them. Empty bytes give an empty file.
  void Write(const std::string& name, const Bytes& bytes) {
    std::ofstream(Old.Folder + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Runs the main window's command; in the window, picks `file` and
  // converts it under `name`.
  void Convert(const char* file, const char* name, bool win16 = false) {
    app::TMainForm main;
    ui::ScriptModal modal;
    // The name prompt opens from inside the convert window's own handler, so its answer must be in
    // place before that window is scripted to click. The text it offers is kept in Offered before
    // the new name overwrites it.
    modal.AnswerAlways(QStringLiteral("TGetStringForm"), [name](ui::TForm& form) {
      auto& prompt = static_cast<app::TGetStringForm&>(form);
      Offered.push_back(prompt.ResultText().toStdString());
      prompt.SetText(QString::fromUtf8(name));
      return ui::mrOk;
    });
    modal.Answer<TConvertForm>(QStringLiteral("TConvertForm"), [&](TConvertForm& f) {
      f.SetFolder(QString::fromStdString(Old.Folder));
      const auto items = f.FileList->findItems(QString::fromUtf8(file), Qt::MatchExactly);
      // A file missing from the list leaves the selection alone, so the click then meets whatever
      // the window does without a choice.
      if (!items.isEmpty()) f.FileList->setCurrentItem(items[0]);
      f.Win16Edition->setChecked(win16);
      f.BitBtn1Click();
      return ui::mrCancel;
    });
    main.RunCommand(app::TCommand::ConvertOldCatalogs);
  }

  // Reads the table from first to last in its own order and joins the fields with "|". The bar is
  // left out while the row is still empty, so the first field asked for should be one that is
  // never blank.
  V Row(const char* table, const V& fields) {
    V rows;
    query::TIsamTable t;
    Point(t, table).Open();
    for (t.First(); !t.Eof(); t.Next()) {
      std::string row;
      for (const std::string& f : fields) row += (row.empty() ? "" : "|") + t.FieldByName(f).AsString();
      rows.push_back(row);
    }
    t.Close();
    return rows;
  }

  query::testing::TTestFolder Old;
  // Static, so the prompt's handler can reach it without capturing the fixture. It therefore
  // outlives a test and must be cleared before use.
  static inline V Offered;
};

TEST_F(ConvertFormTest, AnOldCatalogBecomesTheCurrentCatalog) {
  // Each row covers a case. README has a size above the signed 32-bit range and a comment chain;
  // GAME has a folder of exactly 18 characters, the full width of the field. The first INSIDE.DOC
  // lies in an archive and its chain number 9 points past the three comment records. The repeated
  // INSIDE.DOC and the zero date of BADDATE are the two records expected to fail.
  Write("OFFICE.DTA",
        DtaBytes({
            {"README  .TXT", "\\", "DISK1", "........", 3000000000u, Packed(2003, 10, 7, 45296), 0x21, 2,
             "first line ", 1},
            {"GAME    .EXE", "\\GAMES\\DOOM\\LEVEL\\", "DISK1", "........", 10, Packed(2003, 10, 7, 0), 0x01},
            {"INSIDE.DOC", "\\", "DISK2", "PACK", 20, Packed(2003, 10, 7, 0), 252, 255, "in zip", 9},
            {"NAME\x81.TXT", "\\", "DISK2", "........", 30},
            {"INSIDE.DOC", "\\", "DISK2", "PACK", 20, Packed(2003, 10, 7, 0), 252},  // a duplicate
            {"BADDATE.TXT", "\\", "DISK2", "........", 1, 0},
        }));
  // The second DISK1 is the one summary record expected to fail, and the first one's drive and
  // comment must survive. Drive numbers count from zero, so 3 becomes D and 0 becomes A.
  Write("office.sum", SumBytes({{"DISK1", 3, "utilities"}, {"DISK2", 0, "caf\x82"}, {"DISK1", 1, "again"}}));
  // Three records of 48 bytes, with the number of the next one at offset 44. README starts at
  // record 1, goes on to 2 and is sent back to 1, so the importer must stop at a record it has
  // already used.
  Bytes cmt(3 * TOldCommentRecord::kSize, 0);
  PutText(cmt.data() + 48, "second line ");
  platform::PutI32(cmt.data() + 48 + 44, 2);
  PutText(cmt.data() + 96, "third line");
  platform::PutI32(cmt.data() + 96 + 44, 1);  // back to the start of the chain
  Write("OFFICE.CMT", cmt);
  Bytes cfg(TOldConfigRecord::kSize, 0);
  cfg[1] = 1;
  cfg[9] = 1;
  cfg[35] = 1;
  PutText(cfg.data() + 281, "KWPB");
  // The companion files are spelled in different cases on purpose: office.sum, OFFICE.CMT and
  // Office.Cfg must all be found for OFFICE.DTA.
  Write("Office.Cfg", cfg);
  Bytes categories(kOldCategoryFileSize, 0);
  // Category numbers count from one while the entries count from zero: README's category 2 reads
  // entry 1 and gets 42, and INSIDE.DOC's 255 reads entry 254 and gets 7. Category 0 gives an
  // empty code.
  categories[1 * kOldCategoryEntrySize] = 42;
  categories[254 * kOldCategoryEntrySize] = 7;
  Write("TALLORY.CAT", categories);

  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral(
      "Tallory Was Unable To Import 1 Summary Records Due To Conversion Errors or Database Errors.\r\n\r\n"
      "Database Errors Are Generally Caused By Duplicate Records Where The Volume Labels Are The Same For Two Or "
      "More Records.  This Usually Indicates A Problem In The Old Summary File, As There Should Never Be Two Records "
      "With The Same Volume Label.  This Is Generally A Minor Problem, As Tallory Will Have Successfully Imported "
      "The First Occurrance Of The Record Anyway."));
  messages.Answer(QStringLiteral(
      "Tallory Was Unable To Import 2 Catalog Records Due To Conversion Errors or Database Errors.\r\n\r\n"
      "Database Errors Are Generally Caused By Duplicate Records Where The File Name, Volume Label, Folder Name and "
      "Archive Name Are The Same For Two Or More Records.  This Should Never Occur On A Real Disk, Unless The Disk "
      "Or An Archive Has Problems.  This Is Generally A Minor Problem, As Tallory Will Have Successfully Imported "
      "The First Occurrance Of The Record Anyway."));
  Offered.clear();
  Convert("OFFICE.DTA", "Office");
  EXPECT_EQ(Offered, V{"OFFICE"});
  EXPECT_EQ(messages.Shown().size(), 2u);
  // An assertion that stops the test, because the checks after it read tables that exist only if
  // the conversion succeeded.
  ASSERT_EQ(app::ProgramState().CurrentCatalogName, "Office");

  EXPECT_EQ(Row("Office_SUM", {"CatalogVolumeLabel", "CatalogedFrom", "DiskSize", "DiskClusterSize", "DiskUsed",
                               "DiskFree", "FilesOnDisk", "Comment"}),
            (V{"DISK1|D|1457664|1024|1000000|457664|3|utilities", "DISK2|A|1457664|1024|1000000|457664|3|café"}));
  EXPECT_EQ(Row("Office_CAT", {"FileName", "VolumeLabel", "FolderName", "ArchiveID", "FileSize", "Attribute",
                               "CategoryCode", "Comment"}),
            (V{"GAME.EXE|DISK1|\\GAMES\\DOOM\\LEVEL\\||10|1||", "INSIDE.DOC|DISK2|\\|PACK.ZIP|20|0|7|in zip",
               "NAMEü.TXT|DISK2|\\||30|32||",
               "README.TXT|DISK1|\\||3000000000|33|42|first line\r\nsecond line\r\nthird line"}));
  query::TIsamTable cat;
  Point(cat, "Office_CAT").Open();
  // The rows come back in file name order, so the last one is README.TXT, whose 45296 seconds must
  // read as 12:34:56.
  cat.Last();
  EXPECT_EQ(cat.FieldByName("DateModified").AsDateTime(), platform::EncodeDate(2003, 10, 7));
  EXPECT_EQ(cat.FieldByName("TimeModified").AsDateTime(), platform::EncodeTime(12, 34, 56, 0));
  EXPECT_GE(cat.FieldByName("FolderName").Size(), 18);
  cat.Close();
  EXPECT_EQ(ConfigField("Office", "ExpandArchives"), "Always");
  EXPECT_EQ(ConfigField("Office", "AutoEditFileComments"), "True");
  EXPECT_EQ(ConfigField("Office", "KeepActivityLog"), "True");
  EXPECT_EQ(ConfigField("Office", "WarnIfExists"), "False");
  EXPECT_EQ(ConfigField("Office", "FolderNameFieldLength"), "18");
}

// A new table that will not open ends the conversion with the engine's
// message; the catalog that was current stays current.
TEST_F(ConvertFormTest, ANewTableThatWillNotOpenIsNoConvertedCatalog) {
  Write("OFFICE.DTA", DtaBytes({{"README  .TXT", "\\", "DISK1", "........", 3, Packed(2003, 10, 7, 0), 0x21}}));
  Write("OFFICE.SUM", SumBytes({{"DISK1", 3, "utilities"}}));
  // A summary table of the right version whose blob file is gone: the
  // catalog activates, but the table does not open.
  for (const char* ext : {".DAT", ".IDX", ".BLB"})
    std::filesystem::copy_file(Data.Folder + "/Test_SUM" + ext, Data.Folder + "/Office_SUM" + ext);
  std::filesystem::remove(Data.Folder + "/Office_SUM.BLB");
  // The expected text is taken from the engine by opening the broken table here first, so the test
  // does not depend on its wording.
  std::string engineMessage;
  try {
    query::TIsamTable table;
    Point(table, "Office_SUM").Open();
  } catch (const std::exception& e) {
    engineMessage = e.what();
  }
  // An empty text would mean that the table opened after all, and the rest of the test would prove
  // nothing.
  ASSERT_FALSE(engineMessage.empty());
  ui::ScriptMessages messages;
  messages.Answer(QString::fromStdString(engineMessage));
  Convert("OFFICE.DTA", "Office");
  EXPECT_EQ(messages.Shown().size(), 1u);
  EXPECT_EQ(app::ProgramState().CurrentCatalogName, "Test");
}

TEST_F(ConvertFormTest, RefusalsLeaveEverythingAsItWas) {
  // The three .DTA files are all empty, so what differs between the cases is the name and the
  // presence of a summary file. Only OLD has one, which takes it as far as the name prompt.
  Write("small.dta", {});
  Write("NOSUM.DTA", {});
  Write("OLD.DTA", {});
  Write("OLD.SUM", {});
  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral("Please Select A \"DTA\" File"));
  Convert("small.dta", "X");
  messages.Answer(QStringLiteral("The Catalog Summary File (.SUM) Is Missing"));
  Convert("NOSUM.DTA", "X");
  // A name in use, then one the name check refuses, then a good one.
  messages.Answer(QStringLiteral("A Catalog With This Name Already Exists - Please Try A New Name"));
  messages.Answer(QStringLiteral("A Catalog Name May Have 1 To 20 Characters, Without \\ / : * ? \" < > |, "
                                 "Control Characters, Or A Dot At Its Start Or End"));
  {
    app::TMainForm main;
    ui::ScriptModal modal;
    int asked = 0;
    modal.AnswerAlways(QStringLiteral("TGetStringForm"), [&](ui::TForm& form) {
      // The names are used up in turn: "Test" is taken, "a/b" holds a forbidden slash, and "Empty"
      // is accepted. The count of three checked below shows that each refusal led to a new prompt.
      static const char* const kNames[] = {"Test", "a/b", "Empty"};
      static_cast<app::TGetStringForm&>(form).SetText(QString::fromUtf8(kNames[asked++]));
      return ui::mrOk;
    });
    modal.Answer<TConvertForm>(QStringLiteral("TConvertForm"), [&](TConvertForm& f) {
      f.SetFolder(QString::fromStdString(Old.Folder));
      f.FileList->setCurrentItem(f.FileList->findItems(QStringLiteral("OLD.DTA"), Qt::MatchExactly)[0]);
      f.BitBtn1Click();
      return ui::mrCancel;
    });
    main.RunCommand(app::TCommand::ConvertOldCatalogs);
    EXPECT_EQ(asked, 3);
  }
  EXPECT_EQ(app::ProgramState().CurrentCatalogName, "Empty");
  // "X" is absent, so the two refused conversions left no catalog behind, while the empty old
  // files still made a valid one.
  EXPECT_EQ(CatalogNames(), (V{"Empty", "Test"}));
}

}  // namespace
}  // namespace tools
