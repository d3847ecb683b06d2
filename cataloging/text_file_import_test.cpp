/*
 * Checks the fixed-column text import at three levels: the reader that turns lines into rows of
 * New, the window that runs it from a stored profile, and the whole run into the catalog's tables.
 * The first fixture drives the reader directly and keeps its counters in a shared state object,
 * which tests inspect after reading. The window fixtures write a profile, script the boxes and
 * prompts the click will raise, then click and look at what remains on disk. Scripts and hooks
 * have to be in place before the click, because it runs the import to its end. After a window run
 * New must be gone, whatever the outcome.
 */
#include "cataloging/text_file_import.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/get_string_form.h"
#include "app/tool_windows.h"
#include "app/window_factory.h"
#include "cataloging/import_catalog_update.h"
#include "cataloging/import_files_form.h"
#include "cataloging/import_testing.h"
#include "cataloging/tf_import_progress_form.h"
#include "platform/date_time.h"
#include "ui/display_format.h"
#include "ui/notebook.h"
#include "ui/script_testing.h"

namespace cataloging {
namespace {

// One row of New as text: name|folder|archive|size|date|time|attr|cat|comment|tagged.
std::vector<std::string> NewRows(query::TIsamTable& table) {
  // Rows come in the table's own order, not the file's: a listing of README.TXT, SETUP.EXE and
  // BIG.DAT reads back with BIG.DAT first.
  std::vector<std::string> rows;
  for (table.First(); !table.Eof(); table.Next()) {
    std::string row;
    for (const char* field : {"FileName", "FolderName", "ArchiveID", "FileSize", "DateModified", "TimeModified",
                              "Attribute", "CategoryCode", "Comment", "Tagged"}) {
      // The separator is left out while the row is still empty, which suits a first field that has
      // text. A null becomes "-", so it stays distinct from a stored empty string.
      if (!row.empty()) row += "|";
      data::TField& f = table.FieldByName(field);
      row += f.IsNull() ? "-" : f.AsString();
    }
    rows.push_back(row);
  }
  return rows;
}

// A line with each text starting at its column (from 1).
std::string Line(const std::vector<std::pair<int, std::string>>& parts) {
  // Parts must come in ascending column order, with columns of at least 1. A text that runs into
  // the next column is not cut; the next one is simply appended and starts late.
  std::string line;
  for (const auto& [column, text] : parts) {
    // For {1, "README.TXT"} and {14, "\\DOCS"} the ten characters are padded to 13, so the folder
    // begins at column 14. An empty text still pads up to its column.
    if (line.size() < static_cast<size_t>(column - 1)) line.resize(static_cast<size_t>(column - 1), ' ');
    line += text;
  }
  return line;
}

class TextFileImportTest : public testing::TImportTest {
 protected:
  void SetUp() override {
    testing::TImportTest::SetUp();
    // The date and time formats are shared by the whole program, so each test starts from the
    // defaults instead of what an earlier one left.
    ui::FormatSettings() = ui::TFormatSettings{};
  }

  // Runs the reading of an import over the file with the columns given
  // (kEntryProfileItems order) and returns the rows of New.
  std::vector<std::string> Read(const std::string& bytes, std::vector<TColumnSpan> columns, int skip = 0) {
    import = std::make_unique<TTextFileImport>(state);
    // Set before CreateImportTable, so that the choice is already in the state the import refers
    // to when the table is made.
    state.TempTableInMemory = true;
    // Tests name only the leading columns they need. The rest are filled in as 0 to 0, which means
    // the item is absent from the listing.
    columns.resize(kEntryProfileItems.size());
    import->Settings = {columns, skip};
    EXPECT_TRUE(import->CreateImportTable());
    TImportTextFile file;
    EXPECT_TRUE(file.Open(WriteInput("in.txt", bytes)));
    import->ReadLines(file, nullptr);
    // The table stays open after this, so a test can go on to read typed fields through
    // import->NewDataTable. TearDown drops it.
    return NewRows(import->NewDataTable);
  }
  void TearDown() override {
    // Tests that never read a file have no import. Otherwise New is dropped while the import that
    // holds it still exists.
    if (import) import->DropImportTable();
    import.reset();
    testing::TImportTest::TearDown();
  }

  // Declared ahead of the import, which keeps a reference to it: members are destroyed in reverse
  // order, so the state outlives its user.
  TCatalogRunState state;
  std::unique_ptr<TTextFileImport> import;
};

const std::vector<TColumnSpan> kDefault = {{1, 16}};

TEST_F(TextFileImportTest, TheDefaultProfileTakesFileNamesOnly) {
  // With no column for them, the folder becomes "\\", the size and attributes 0, and archive,
  // dates, category and comment stay null. The row is tagged because selective cataloging is off.
  EXPECT_EQ(Read("A.TXT\r\nB.TXT\r\nC.TXT\r\n", kDefault),
            (std::vector<std::string>{"A.TXT|\\|-|0|-|-|0|-|-|True", "B.TXT|\\|-|0|-|-|0|-|-|True",
                                      "C.TXT|\\|-|0|-|-|0|-|-|True"}));
  EXPECT_EQ(state.ScannedFiles, 3);
  EXPECT_EQ(state.ScannedFileBytes, 0);
  EXPECT_EQ(state.PendingEntries, 3);
  // "A.TXT" has five characters and the filled-in folder "\\" has one, so the substituted folder
  // counts towards the longest names too.
  EXPECT_EQ(state.LongestFileNameLength, 5);
  EXPECT_EQ(state.LongestFolderNameLength, 1);
}

TEST_F(TextFileImportTest, SkippedLinesAreOnlyRead) {
  EXPECT_EQ(Read("header\n----\nA\nB\nC\n", kDefault, 2).size(), 3u);
}

// name 1-12, folder 14-23, archive 25-32, size 34-44, date 46-55, time 57-64,
// attributes 66-69, category 71-76, comment 78-120.
const std::vector<TColumnSpan> kFull = {{1, 12},  {14, 23}, {25, 32}, {34, 44}, {46, 55},
                                        {57, 64}, {66, 69}, {71, 76}, {78, 120}};

TEST_F(TextFileImportTest, AProfileWithEveryColumnReadsSizesDatesTimesAndAttributes) {
  // The second line has only a comment, so it continues README.TXT instead of starting an entry.
  // The later lines vary the number format, the letter case of the attributes and the readability
  // of size and date.
  const std::string text =
      Line({{1, "README.TXT"}, {14, "\\DOCS"}, {34, "1,234,567"}, {46, "10/7/2003"}, {57, "9:15 PM"},
            {66, "RA"}, {71, "DOC"}, {78, "first line"}}) + "\r\n" +
      Line({{78, "second line"}}) + "\r\n" +
      Line({{1, "SETUP.EXE"}, {14, "\\"}, {25, "PACK.ZIP"}, {34, "1.234.567"}, {66, "ra"}}) + "\r\n" +
      Line({{1, "BIG.DAT"}, {14, "\\"}, {34, "12 KB"}, {46, "31/31/2003"}}) + "\r\n";
  const std::vector<std::string> rows = Read(text, kFull);
  ASSERT_EQ(rows.size(), 3u);
  // "31/31/2003" cannot be read, and such a date becomes the current day, so the expected value
  // has to come from the clock.
  const double today = platform::EncodeDate(QDate::currentDate().year(), QDate::currentDate().month(),
                                            QDate::currentDate().day());
  query::TIsamTable& t = import->NewDataTable;
  t.First();  // BIG.DAT: size unreadable, date unreadable (today)
  // "12 KB" gives a null size, whereas a listing without a size column gives 0. In the byte totals
  // the null counts as nothing.
  EXPECT_TRUE(t.FieldByName("FileSize").IsNull());
  EXPECT_EQ(t.FieldByName("DateModified").AsDateTime(), today);
  t.Next();  // README.TXT
  EXPECT_EQ(t.FieldByName("FileSize").AsLargeInt(), 1234567);
  EXPECT_EQ(t.FieldByName("DateModified").AsDateTime(), platform::EncodeDate(2003, 10, 7));
  EXPECT_NEAR(t.FieldByName("TimeModified").AsDateTime(), platform::EncodeTime(21, 15, 0, 0), 1e-6);
  // R is 1 and A is 32, which makes 33. The lower-case "ra" of SETUP.EXE gives 0 below, because
  // only capitals are recognised.
  EXPECT_EQ(t.FieldByName("Attribute").AsInteger(), 33);
  EXPECT_EQ(t.FieldByName("CategoryCode").AsString(), "DOC");
  // The continuation is joined to the pending entry's comment with a line break, which is why an
  // entry is not written until the next one begins or the file ends.
  EXPECT_EQ(t.FieldByName("Comment").AsString(), "first line\r\nsecond line");
  EXPECT_EQ(t.FieldByName("FolderName").AsString(), "\\DOCS");
  t.Next();  // SETUP.EXE in PACK.ZIP
  // "1.234.567" reads the same as "1,234,567": both points and commas are taken as digit grouping,
  // whatever the user's formats say.
  EXPECT_EQ(t.FieldByName("FileSize").AsLargeInt(), 1234567);
  EXPECT_EQ(t.FieldByName("Attribute").AsInteger(), 0);
  EXPECT_EQ(t.FieldByName("ArchiveID").AsString(), "PACK.ZIP");
  // A blank date stays null; only a text that is present but unreadable is replaced by the current
  // day.
  EXPECT_TRUE(t.FieldByName("DateModified").IsNull());
  // Two plain files (1,234,567 and 12 KB as 0 bytes), one archive entry.
  EXPECT_EQ(state.ScannedFiles, 2);
  EXPECT_EQ(state.ScannedFileBytes, 1234567);
  EXPECT_EQ(state.ScannedArchiveEntries, 1);
  EXPECT_EQ(state.ScannedArchiveBytes, 1234567);
  // Pending bytes cover plain files and archive entries together: 1,234,567 + 1,234,567 + 0 for
  // the unreadable size.
  EXPECT_EQ(state.PendingBytes, 2469134);
}

TEST_F(TextFileImportTest, AContinuationLineWithoutAFolderColumnStartsANamelessEntry) {
  // Only the name and the comment have columns. The second line is not joined to A.TXT, whose
  // comment stays "one", and the entry it starts has no name and leaves no row.
  const std::vector<TColumnSpan> columns = {{1, 12}, {0, 0}, {0, 0}, {0, 0}, {0, 0},
                                            {0, 0},  {0, 0}, {0, 0}, {14, 40}};
  const std::vector<std::string> rows = Read("A.TXT        one\n             two\n", columns);
  EXPECT_EQ(rows, (std::vector<std::string>{"A.TXT|\\|-|0|-|-|0|-|one|True"}));
}

TEST_F(TextFileImportTest, SpecsDecideWhatIsWrittenWhileEverythingIsCounted) {
  // The pattern takes in the folder as well as the name, so \DOCS\A.TXT passes and \DOCS\B.DOC
  // does not.
  app::ProgramState().IncludeSpecs[0] = "\\DOCS\\*.TXT";
  const std::string text = Line({{1, "A.TXT"}, {14, "\\DOCS"}, {34, "10"}}) + "\n" +
                           Line({{1, "B.DOC"}, {14, "\\DOCS"}, {34, "20"}}) + "\n";
  const std::vector<std::string> rows = Read(text, kFull);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].substr(0, 6), "A.TXT|");
  // The scanned counters take both lines, 10 + 20 = 30 bytes, before the specs are applied. The
  // pending ones take only the row that was written, 10 bytes.
  EXPECT_EQ(state.ScannedFiles, 2);
  EXPECT_EQ(state.ScannedFileBytes, 30);
  EXPECT_EQ(state.PendingEntries, 1);
  EXPECT_EQ(state.PendingBytes, 10);
}

// Sizes no disk holds: the byte counters stop at the largest count and a
// negative size counts nothing, so no counter shows a negative total.
TEST_F(TextFileImportTest, ByteCountersNeitherWrapNorGoNegative) {
  constexpr int64_t kMax = INT64_MAX;
  struct TCase {
    const char* Name;
    std::string Archive;  // of both lines
    std::vector<std::string> Sizes;
    int64_t Bytes;  // outside or inside archives, as the archive says
  };
  // The largest size plus 1 must stay at the largest count instead of turning negative. The
  // 20-digit size and the negative one each add 0, leaving the 7 and the 10 of their second lines.
  const std::vector<TCase> cases = {
      {"two of the largest size", "", {"9223372036854775807", "9223372036854775807"}, kMax},
      {"the largest size and one more byte", "", {"9223372036854775807", "1"}, kMax},
      {"two of the largest size in an archive", "PACK.ZIP", {"9223372036854775807", "9223372036854775807"}, kMax},
      {"a size past 64 bits counts nothing", "", {"99999999999999999999", "7"}, 7},
      {"a negative size counts nothing", "", {"-9223372036854775808", "10"}, 10},
  };
  // name 1-12, folder 14-23, archive 25-32, size 34-60.
  const std::vector<TColumnSpan> columns = {{1, 12}, {14, 23}, {25, 32}, {34, 60}};
  // The size column here is 27 characters wide, since the 11 of kFull would cut the 19-digit and
  // 20-digit texts before they were parsed.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Read makes a new import each time and TearDown sees only the last one, so the previous
    // case's New has to be dropped here.
    if (import) import->DropImportTable();
    // Assigning into the same object clears the counters between cases while the existing import's
    // reference to it stays valid.
    state = TCatalogRunState{};
    std::string text;
    for (size_t i = 0; i < c.Sizes.size(); ++i)
      text += Line({{1, "F" + std::to_string(i) + ".DAT"}, {14, "\\"}, {25, c.Archive}, {34, c.Sizes[i]}}) + "\n";
    // A size that counts nothing still leaves its entry in New; only the totals ignore it.
    EXPECT_EQ(Read(text, columns).size(), c.Sizes.size());
    EXPECT_EQ(c.Archive.empty() ? state.ScannedFileBytes : state.ScannedArchiveBytes, c.Bytes);
    // The other side's counter must stay 0, which shows that the archive text alone decides where
    // the bytes go.
    EXPECT_EQ(c.Archive.empty() ? state.ScannedArchiveBytes : state.ScannedFileBytes, 0);
    EXPECT_EQ(state.PendingBytes, c.Bytes);
  }
}

TEST_F(TextFileImportTest, DuplicatesInAnyCaseAreDroppedWithOneMessage) {
  // Two lines repeat A.TXT but only one box is scripted: the first duplicate is announced, in its
  // own spelling "a.txt", and the later one is dropped silently.
  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral("I Have Found A Duplicate File Entry In This Text File.\r\n\r\n"
                                 "Filename = a.txt\r\nFolder = \\\r\nArchiveID = \r\n\r\n"
                                 "Tallory Will Ignore Any Duplicate Entries Such As This That It Encounters"));
  EXPECT_EQ(Read("A.TXT\na.txt\nA.Txt\n", kDefault).size(), 1u);
  // Duplicates are left out of the counters as well as the table, so three lines count as one
  // file.
  EXPECT_EQ(state.ScannedFiles, 1);
}

TEST_F(TextFileImportTest, SelectiveCatalogingTagsAsTheCatalogSays) {
  state.SelectiveCataloging = true;
  // Under selective cataloging the tag follows this option, so the row ends in False where the
  // default profile's rows end in True.
  state.SelectiveCatAutoTag = false;
  EXPECT_EQ(Read("A.TXT\n", kDefault), (std::vector<std::string>{"A.TXT|\\|-|0|-|-|0|-|-|False"}));
}

TEST_F(TextFileImportTest, OutsideTextIsMadeValidAndAReadErrorKeepsWhatCameBefore) {
  import = std::make_unique<TTextFileImport>(state);
  state.TempTableInMemory = true;
  std::vector<TColumnSpan> columns = kDefault;
  columns.resize(kEntryProfileItems.size());
  import->Settings = {columns, 0};
  ASSERT_TRUE(import->CreateImportTable());
  TImportTextFile file;
  ASSERT_TRUE(file.Open(WriteInput("bad.txt", "A\x01..\\B\xff\nKEPT\nPENDING\nNEVER\n")));
  file.FailAtLine = 4;
  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral("Error Reading Specified Input File"));
  // The false result reports the read error, yet rows already written to New stay there; the
  // caller decides what becomes of them.
  EXPECT_FALSE(import->ReadLines(file, nullptr));
  // PENDING was the pending entry when the error came: dropped.
  EXPECT_EQ(NewRows(import->NewDataTable),
            (std::vector<std::string>{"A\x01..\\B\xef\x83\xbf|\\|-|0|-|-|0|-|-|True", "KEPT|\\|-|0|-|-|0|-|-|True"}));
  // Only the byte 0xFF makes a line malformed. It is stored as the three bytes EF 83 BF, while the
  // control character and the "..\\" pass through unchanged.
  EXPECT_EQ(file.MalformedLines, 1);
}

TEST_F(TextFileImportTest, RefusedColumnsNameTheirItem) {
  // All columns are 0 here. That is refused for the file name alone; the other items may be
  // missing.
  std::vector<TColumnSpan> columns(kEntryProfileItems.size());
  EXPECT_EQ(EntryColumnsRefusal(columns), "The Starting And Ending Columns For The FileName Cannot Be Zero");
  columns[0] = {20, 10};
  EXPECT_EQ(EntryColumnsRefusal(columns), "The Ending Column For The FileName Cannot Be Less Than Its Starting Column");
  columns[0] = {1, 10};
  // Two items are wrong at once, and the refusal names the earlier one in profile order, the
  // Attribute at index 6, not the item at index 8.
  columns[6] = {5, 4};
  columns[8] = {5, 4};
  EXPECT_EQ(EntryColumnsRefusal(columns), "The Ending Column For The Attribute Cannot Be Less Than Its Starting Column");
}

TEST(ImportTexts, AttributesDatesAndTimes) {
  // This test has no fixture to reset the shared formats, so it sets them itself and puts them
  // back at the end.
  ui::FormatSettings() = ui::TFormatSettings{};
  EXPECT_EQ(ImportAttributeWord("RA"), 33);
  EXPECT_EQ(ImportAttributeWord("ra"), 0);
  // H is 2 and S is 4, together 6; the dashes are passed over.
  EXPECT_EQ(ImportAttributeWord("--HS"), 6);
  double value = 0;
  EXPECT_TRUE(ImportDateValue("12/31/1999", value));
  EXPECT_EQ(value, platform::EncodeDate(1999, 12, 31));
  // The default format puts the month first and places the two-digit year 03 in 2003, giving
  // January 2.
  EXPECT_TRUE(ImportDateValue("1/2/03", value));
  EXPECT_EQ(value, platform::EncodeDate(2003, 1, 2));
  // The text must use the format's separator and order, so a year-first date with dashes is
  // refused, not guessed at.
  EXPECT_FALSE(ImportDateValue("2003-01-02", value));
  EXPECT_FALSE(ImportDateValue("", value));
  EXPECT_TRUE(ImportTimeValue("23:59:58", value));
  EXPECT_NEAR(value, platform::EncodeTime(23, 59, 58, 0), 1e-9);
  // Hour 12 with "am" is hour 0, so the result is five minutes past midnight.
  EXPECT_TRUE(ImportTimeValue("12:05 am", value));
  EXPECT_NEAR(value, platform::EncodeTime(0, 5, 0, 0), 1e-9);
  EXPECT_FALSE(ImportTimeValue("25:00", value));
  // With day-first order and a point as separator, 31 is read as the day; under the default order
  // it would be an impossible month.
  ui::FormatSettings().ShortDateFormat = "dd.mm.yyyy";
  ui::FormatSettings().DateSeparator = '.';
  EXPECT_TRUE(ImportDateValue("31.12.1999", value));
  EXPECT_EQ(value, platform::EncodeDate(1999, 12, 31));
  ui::FormatSettings() = ui::TFormatSettings{};
}

// The window: refusals, the label prompt and a stop or failure before the
// catalog is written, each leaving no New behind and the catalog as it was.
class ImportFilesFormTest : public testing::TImportTest {
 protected:
  void SetUp() override {
    testing::TImportTest::SetUp();
    ui::FormatSettings() = ui::TFormatSettings{};
    // One row with a comment is in the catalog from the start. Tests that must leave the catalog
    // alone expect exactly this one comment afterwards.
    AddRows({{"OLD.TXT", "TAPE1", "\\", "", "kept"}});
    form = std::make_unique<TImportFilesForm>();
    // The form is never shown on screen, so its show handler is called by hand. Profile edits the
    // current record of the profile table and needs it open.
    form->FormShow();
  }
  void TearDown() override {
    form.reset();
    testing::TImportTest::TearDown();
  }
  void Profile(const std::string& importFrom, const std::vector<std::pair<const char*, int>>& numbers = {}) {
    // Edits the current record in place, so columns not named in numbers keep whatever an earlier
    // call gave them.
    form->ProfileTable.Edit();
    form->ProfileTable.FieldByName("ImportFrom").SetAsString(importFrom);
    for (const auto& [field, value] : numbers) form->ProfileTable.FieldByName(field).SetAsInteger(value);
    form->ProfileTable.Post();
  }
  static auto Label(const char* text) {
    // The handler keeps only the pointer, so the text must live until the prompt is answered;
    // string literals do.
    return [text](app::TGetStringForm& ask) {
      ask.SetText(QString::fromUtf8(text));
      return ui::mrOk;
    };
  }
  // New belongs in the program's folder, apart from the catalog tables, which the tests look up in
  // the data folder.
  bool NewExists() { return TableExists(Program.Folder, "New"); }

  std::unique_ptr<TImportFilesForm> form;
};

TEST_F(ImportFilesFormTest, TheProfilesTableIsMadeWithItsDefaultRecord) {
  ASSERT_TRUE(form->ProfileTable.Active());
  EXPECT_EQ(form->ProfileTable.RecordCount(), 1);
  EXPECT_EQ(form->ProfileTable.FieldByName("ProfileName").AsString(), "DEFAULT");
  const std::vector<TColumnSpan> columns = form->Columns();
  ASSERT_EQ(columns.size(), 9u);
  EXPECT_EQ(columns[0].Start, 1);
  EXPECT_EQ(columns[0].End, 16);
  for (size_t i = 1; i < columns.size(); ++i) EXPECT_EQ(columns[i].Start + columns[i].End, 0);
  // Nine items with a start and an end column each account for 18 of these fields.
  EXPECT_EQ(form->ProfileTable.FieldCount(), 21);
  EXPECT_EQ(form->Notebook->count(), 2);
}

TEST_F(ImportFilesFormTest, RefusalsComeBeforeAnythingIsMade) {
  const std::string input = WriteInput("a.txt", "A.TXT\n");
  struct Case {
    std::string importFrom;
    std::vector<std::pair<const char*, int>> numbers;
    const char* message;
  };
  const Case cases[] = {
      {" ", {}, "You Must Specify A File From Which To Import File Entries"},
      {input, {{"FNStartCol", 0}, {"FNEndCol", 0}}, "The Starting And Ending Columns For The FileName Cannot Be Zero"},
      {input, {{"FNStartCol", 20}, {"FNEndCol", 10}},
       "The Ending Column For The FileName Cannot Be Less Than Its Starting Column"},
      {"/no/such/file", {}, "Error Opening Specified Input File"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Profile(c.importFrom, c.numbers);
    ui::ScriptMessages messages;
    messages.Answer(QString::fromUtf8(c.message));
    form->BitBtn3Click();
    EXPECT_FALSE(NewExists());
    // Profile changes only the named columns, so the defaults are restored after each case.
    // Otherwise the 20 to 10 span would carry over and the missing file would be refused for its
    // columns instead.
    form->ProfileTable.Edit();
    FillEntryProfileDefaults(form->ProfileTable);
    form->ProfileTable.Post();
  }
  // The last refusal concerns the catalog, not the profile: the current name has no configuration
  // record, and the click ends with its message.
  app::ProgramState().CurrentCatalogName = "NOPE";
  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral("Error Reading Catalog Configuration Record - Procedure Aborted"));
  form->BitBtn3Click();
}

TEST_F(ImportFilesFormTest, TheLabelPromptRefusesBlanksAndAsksBeforeReusingALabel) {
  {
    // The question about an existing label needs a summary record, which the fixture does not
    // make. The table is closed before the click so that the test holds nothing open.
    query::TIsamTable sum;
    sum.SetDatabaseName(Data.Folder);
    sum.SetTableName(app::SummaryTableName("DISKS"));
    sum.Open();
    sum.Append();
    sum.FieldByName("CatalogVolumeLabel").SetAsString("TAPE1");
    sum.FieldByName("ActualVolumeLabel").SetAsString("TAPE1");
    sum.Post();
    sum.Close();
  }
  SetConfig("WarnIfExists", "True");
  Profile(WriteInput("a.txt", "A.TXT\n"));
  ui::ScriptModal modal;
  // Each refused label brings the prompt back: the blank one after its message, "tape1" after the
  // answer No, and Cancel ends the import. "tape1" matches TAPE1 because case is ignored.
  modal.Answer<app::TGetStringForm>(QStringLiteral("TGetStringForm"), Label("   "))
      .Answer<app::TGetStringForm>(QStringLiteral("TGetStringForm"), Label("tape1"))
      .Answer(QStringLiteral("TGetStringForm"), ui::mrCancel);
  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral("The Volume Label Cannot Be Blank"))
      .Answer(QStringLiteral("A Disk With This Name (\"tape1\") Already Exists In The Catalog.  Continue?"), ui::mrNo);
  form->BitBtn3Click();
  EXPECT_FALSE(NewExists());
}

TEST_F(ImportFilesFormTest, AbortWhileReadingClosesAtOnceAndLeavesTheCatalog) {
  Profile(WriteInput("a.txt", "A.TXT\nB.TXT\n"));
  ui::ScriptModal modal;
  modal.Answer<app::TGetStringForm>(QStringLiteral("TGetStringForm"), Label("TAPE2"));
  bool shown = false;
  // The hook runs while the progress window is up, so the abort comes from inside the click. The
  // flag proves that it ran, as its checks would otherwise be skipped unnoticed.
  form->OnProgressShown = [&](TTFImportProgressForm& window) {
    shown = true;
    EXPECT_EQ(window.VolumeIDPanel->text(), QStringLiteral("TAPE2"));
    EXPECT_EQ(window.SerialNoPanel->text(), QStringLiteral("N/A"));
    window.AbortBtnClick();
  };
  // After an abort the window must close by itself, so reaching the wait for Close is a failure.
  form->BeforeCloseWait = [](TTFImportProgressForm&) { ADD_FAILURE() << "waited for Close after an abort"; };
  form->BitBtn3Click();
  EXPECT_TRUE(shown);
  EXPECT_FALSE(NewExists());
  // The fixture makes no summary record, so none at all means that the import added none.
  EXPECT_EQ(Column(Data.Folder, app::SummaryTableName("DISKS"), "CatalogVolumeLabel").size(), 0u);
  EXPECT_EQ(Comments().size(), 1u);
}

TEST_F(ImportFilesFormTest, AFailureWritingNewStopsTheImportWithNothingCataloged) {
  Profile(WriteInput("a.txt", "A.TXT\nB.TXT\nC.TXT\n"));
  ui::ScriptModal modal;
  modal.Answer<app::TGetStringForm>(QStringLiteral("TGetStringForm"), Label("TAPE2"));
  int written = 0;
  form->AfterRowWritten = [&](const TImportEntry&) {
    // An entry is written when the next line begins, so the second write, B.TXT, happens while
    // C.TXT is being parsed. Throwing there leaves New partly filled, and it must still be
    // removed.
    if (++written == 2) throw std::runtime_error("injected");
  };
  form->BeforeCloseWait = [](TTFImportProgressForm&) { ADD_FAILURE() << "waited for Close after a failure"; };
  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral(
      "Error Writing Information To Temporary Database - Your Computer's Memory or Disk May Be Full.\r\r"
      "If The \"Keep Temporary Database(s) In Memory\" Option Was Checked, Try Turning It Off.\r"
      "If It Wasn't Checked, Freeing Up Hard Disk Space May Help Alleviate The Problem."));
  form->BitBtn3Click();
  EXPECT_FALSE(NewExists());
  EXPECT_EQ(Column(Data.Folder, app::SummaryTableName("DISKS"), "CatalogVolumeLabel").size(), 0u);
  EXPECT_EQ(Comments().size(), 1u);
}

// The whole import into the catalog.
class ImportFilesCatalogTest : public ImportFilesFormTest {
 protected:
  void SetUp() override {
    ImportFilesFormTest::SetUp();
    // With the warning off, importing again under a known label asks nothing, so the single label
    // prompt scripted in Import is enough.
    SetConfig("WarnIfExists", "False");
  }
  // Imports the file under the label with the profile's columns, pressing
  // Close at the end.
  void Import(const std::string& bytes, const char* label,
              const std::vector<std::pair<const char*, int>>& numbers = {}) {
    Profile(WriteInput("in.txt", bytes), numbers);
    ui::ScriptModal modal;
    modal.Answer<app::TGetStringForm>(QStringLiteral("TGetStringForm"), Label(label));
    // Cleared on each call, so that a second import in one test cannot pass on the first one's
    // flag.
    waited = false;
    // A completed import waits for the user, so the hook has to press Close or the click would not
    // return. It also checks that the final text is already showing.
    form->BeforeCloseWait = [this](TTFImportProgressForm& window) {
      waited = true;
      EXPECT_EQ(window.MainOperationPanel->text(), QStringLiteral("Catalog Update Completed"));
      window.CloseBtnClick();
    };
    form->BitBtn3Click();
    EXPECT_FALSE(NewExists());
  }
  // name|folder|archive|size|attr|category|comment of the volume's rows.
  std::vector<std::string> VolumeRows(const std::string& label) {
    std::vector<std::string> rows;
    query::TIsamTable table;
    table.SetDatabaseName(Data.Folder);
    table.SetTableName(app::CatalogTableName("DISKS"));
    table.Open();
    for (table.First(); !table.Eof(); table.Next()) {
      // The label is compared exactly, so callers give it in its stored spelling, unlike Summary,
      // whose key lookup ignores case.
      if (table.FieldByName("VolumeLabel").AsString() != label) continue;
      std::string row;
      for (const char* field : {"FileName", "FolderName", "ArchiveID", "FileSize", "Attribute", "CategoryCode",
                                "Comment"}) {
        if (!row.empty()) row += "|";
        // Nulls are not marked here: a field without a value appears as empty text, not as the "-"
        // of NewRows.
        row += table.FieldByName(field).AsString();
      }
      rows.push_back(row);
    }
    table.Close();
    return rows;
  }
  std::string Summary(const std::string& label, const char* field) {
    query::TIsamTable table;
    table.SetDatabaseName(Data.Folder);
    table.SetTableName(app::SummaryTableName("DISKS"));
    table.Open();
    table.BeginKeyEntry();
    table.FieldByName("CatalogVolumeLabel").SetAsString(label);
    const std::string value = table.SeekKey() ? table.FieldByName(field).AsString() : "<none>";
    table.Close();
    return value;
  }
  bool waited = false;
};

TEST_F(ImportFilesCatalogTest, TheDefaultProfileCatalogsAListingOfNames) {
  SetConfig("KeepActivityLog", "True");
  Import("A.TXT\r\nB.TXT\r\nC.TXT\r\n", "Tape1");
  EXPECT_TRUE(waited);
  EXPECT_EQ(VolumeRows("Tape1"), (std::vector<std::string>{"A.TXT|\\||0|0||", "B.TXT|\\||0|0||", "C.TXT|\\||0|0||"}));
  // The lookup by "TAPE1" finds the volume imported as "Tape1", and the record keeps the spelling
  // that was typed.
  EXPECT_EQ(Summary("TAPE1", "CatalogedFrom"), "*");
  EXPECT_EQ(Summary("TAPE1", "CatalogVolumeLabel"), "Tape1");
  EXPECT_EQ(Summary("TAPE1", "ActualVolumeLabel"), "Tape1");
  EXPECT_EQ(Summary("TAPE1", "DiskSize"), "0");
  EXPECT_EQ(Summary("TAPE1", "FilesOnDisk"), "3");
  EXPECT_EQ(Summary("TAPE1", "SerialNumber"), "0");
  EXPECT_EQ(Column(Data.Folder, app::LogTableName("DISKS"), "Operation"),
            (std::vector<std::string>{"CATALOGED: Volume ID = \"Tape1\" From Text File"}));
  EXPECT_FALSE(form->SummaryExisted);
}

TEST_F(ImportFilesCatalogTest, AProfileWithEveryColumnCatalogsSizesAttributesCategoriesAndComments) {
  const std::string text =
      Line({{1, "README.TXT"}, {14, "\\DOCS"}, {34, "1,234,567"}, {46, "10/7/2003"}, {57, "9:15 PM"},
            {66, "RA"}, {71, "DOC"}, {78, "first line"}}) + "\r\n" +
      Line({{78, "second line"}}) + "\r\n" +
      Line({{1, "SETUP.EXE"}, {14, "\\"}, {25, "PACK.ZIP"}, {34, "1.234"}, {66, "ra"}}) + "\r\n";
  // The spans equal those of kFull but pass through the stored profile, so a field mapped to the
  // wrong item would show up in the rows.
  Import(text, "TAPE2",
         {{"FNStartCol", 1}, {"FNEndCol", 12}, {"FldStartCol", 14}, {"FldEndCol", 23}, {"ArcStartCol", 25},
          {"ArcEndCol", 32}, {"FSizeStartCol", 34}, {"FSizeEndCol", 44}, {"FDateStartCol", 46},
          {"FDateEndCol", 55}, {"FTimeStartCol", 57}, {"FTimeEndCol", 64}, {"FAttrStartCol", 66},
          {"FAttrEndCol", 69}, {"FCatCodeStartCol", 71}, {"FCatCodeEndCol", 76}, {"CmtStartCol", 78},
          {"CmtEndCol", 120}});
  EXPECT_EQ(VolumeRows("TAPE2"), (std::vector<std::string>{"README.TXT|\\DOCS||1234567|33|DOC|first line\r\nsecond line",
                                                           "SETUP.EXE|\\|PACK.ZIP|1234|0||"}));
  // The disk size counts plain files only; the 1,234 bytes of SETUP.EXE inside PACK.ZIP are left
  // out, and that entry is counted under FilesInArchives.
  EXPECT_EQ(Summary("TAPE2", "DiskSize"), "1234567");
  EXPECT_EQ(Summary("TAPE2", "DiskUsed"), "1234567");
  EXPECT_EQ(Summary("TAPE2", "FilesOnDisk"), "1");
  EXPECT_EQ(Summary("TAPE2", "FilesInArchives"), "1");
}

TEST_F(ImportFilesCatalogTest, AReimportReplacesCategoriesAndOnlyBlankComments) {
  SetConfig("KeepActivityLog", "True");
  const std::vector<std::pair<const char*, int>> columns = {
      {"FNStartCol", 1}, {"FNEndCol", 12}, {"FCatCodeStartCol", 14}, {"FCatCodeEndCol", 19},
      {"CmtStartCol", 21}, {"CmtEndCol", 40}};
  Import(Line({{1, "A.TXT"}, {14, "CAT1"}, {21, "stored"}}) + "\n" + Line({{1, "B.TXT"}, {14, "CAT2"}}) + "\n",
         "ABCDEFGHIJK", columns);
  Import(Line({{1, "A.TXT"}, {21, "new a"}}) + "\n" + Line({{1, "B.TXT"}, {14, "CAT3"}, {21, "new b"}}) + "\n" +
             Line({{1, "C.TXT"}}) + "\n",
         "ABCDEFGHIJK", columns);
  EXPECT_TRUE(form->SummaryExisted);
  // A.TXT loses CAT1 because the new listing gives no category, but keeps "stored" over "new a".
  // B.TXT had no comment, so it takes "new b" along with CAT3.
  EXPECT_EQ(VolumeRows("ABCDEFGHIJK"),
            (std::vector<std::string>{"A.TXT|\\||0|0||stored", "B.TXT|\\||0|0|CAT3|new b", "C.TXT|\\||0|0||"}));
  const std::vector<std::string> log = Column(Data.Folder, app::LogTableName("DISKS"), "Operation");
  ASSERT_EQ(log.size(), 2u);
  // The full text has 53 characters and the log keeps 50, so the entry ends in "Text F". The
  // eleven-letter label makes it long enough to be cut.
  EXPECT_EQ(log[1], std::string("RECATALOGED: Volume ID = \"ABCDEFGHIJK\" From Text File").substr(0, 50));
}

// Stands in for the tools layer's file comment editor: records its filter.
class TFileCommentEditorStandIn : public ui::TForm, public app::TEditFileCommentWindow {
 public:
  explicit TFileCommentEditorStandIn(QWidget* owner) : ui::TForm(owner) {
    // The class name has to match the name used for registration and in the modal script.
    SetClassName(QStringLiteral("TEditFileCommentForm"));
  }
  void SetUp(const std::string&, const std::string&, const std::string&, const app::TFileCommentFilter& filter) override {
    // Copies the filter's specs, the one thing the test needs to know about how the editor was
    // opened.
    Specs = filter.FilterSpecs;
  }
  void OpenCatalogTable() override {}
  void CalculateColumnWidths() override {}
  std::vector<std::string> Specs;
};

// The import opens the file comment editor whenever the catalog asks for
// it, even when the file gave no entry.
TEST_F(ImportFilesCatalogTest, TheFileCommentEditorOpensEvenWithoutEntries) {
  SetConfig("AutoEditFileComments", "True");
  app::ToolWindows().Register(QStringLiteral("TEditFileCommentForm"),
                              [](QWidget* owner) { return new TFileCommentEditorStandIn(owner); });
  std::vector<std::string> specs;
  {
    // This script answers the editor, and the one inside Import answers the label prompt; both are
    // alive during the click.
    ui::ScriptModal modal;
    modal.Answer<TFileCommentEditorStandIn>(QStringLiteral("TEditFileCommentForm"),
                                            [&](TFileCommentEditorStandIn& editor) {
                                              // Copied out while the editor exists, since the
                                              // check comes after the import has ended.
                                              specs = editor.Specs;
                                              return ui::mrOk;
                                            });
    Import("", "EMPTY");
  }
  app::ToolWindows().Unregister(QStringLiteral("TEditFileCommentForm"));
  EXPECT_EQ(specs, std::vector<std::string>{"EMPTY"});
  // An empty file still gives the volume a summary record, with a file count of 0.
  EXPECT_EQ(Summary("EMPTY", "FilesOnDisk"), "0");
}

// A configuration record gone by the size check stops the import with the
// message of the first read.
TEST_F(ImportFilesFormTest, AMissingConfigurationRecordAtTheSizeCheckSaysSo) {
  TTFImportProgressForm window;
  // A full import would already be refused at its start for this name, so the size check is called
  // directly to reach its own reading of the record.
  app::ProgramState().CurrentCatalogName = "NOPE";
  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral("Error Reading Catalog Configuration Record - Procedure Aborted"));
  EXPECT_FALSE(CheckImportFieldSizes(window, TImportCatalogOptions{}));
}

TEST_F(ImportFilesCatalogTest, CancelInTheResizeWindowWaitsForCloseAndWritesNothing) {
  SetConfig("FileNameFieldLength", "4");
  // The name has 12 characters against a field length of 4, so the size check must offer to resize
  // before anything is cataloged.
  Profile(WriteInput("long.txt", "LONGNAME.TXT\n"));
  ui::ScriptModal modal;
  modal.Answer<app::TGetStringForm>(QStringLiteral("TGetStringForm"), Label("TAPE4"))
      .Answer(QStringLiteral("TResizeWarningForm"), ui::mrCancel);
  bool waited = false;
  form->BeforeCloseWait = [&](TTFImportProgressForm& window) {
    waited = true;
    window.CloseBtnClick();
  };
  form->BitBtn3Click();
  // Cancelling here keeps the window up until Close is pressed, unlike an abort while reading or a
  // failure, which close it at once.
  EXPECT_TRUE(waited);
  EXPECT_FALSE(NewExists());
  EXPECT_EQ(Summary("TAPE4", "CatalogVolumeLabel"), "<none>");
  EXPECT_EQ(Comments().size(), 1u);
}

TEST_F(ImportFilesCatalogTest, AFailureInTheCatalogUpdateLeavesTheCatalogAsBefore) {
  SetConfig("KeepActivityLog", "True");
  Import("A.TXT\nB.TXT\n", "TAPE3");
  const auto before = Comments();
  const std::string used = Summary("TAPE3", "FilesOnDisk");
  // Installed after the first import, which has to succeed to give the state to compare with. It
  // throws when the update is about to be committed.
  form->BeforeCatalogCommit = [] { throw std::runtime_error("injected"); };
  // Replaces the hook that Import left behind. For the same reason the second run is set up by
  // hand: Import would expect the completed text.
  form->BeforeCloseWait = [](TTFImportProgressForm&) { ADD_FAILURE() << "waited for Close after a failure"; };
  Profile(WriteInput("in2.txt", "C.TXT\nD.TXT\nE.TXT\n"));
  ui::ScriptModal modal;
  modal.Answer<app::TGetStringForm>(QStringLiteral("TGetStringForm"), Label("TAPE3"));
  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral("injected"));
  form->BitBtn3Click();
  EXPECT_FALSE(NewExists());
  EXPECT_EQ(Comments(), before);
  // The file count stays at 2, not the 3 of the second listing, and the log below keeps only the
  // first import's entry.
  EXPECT_EQ(Summary("TAPE3", "FilesOnDisk"), used);
  EXPECT_EQ(Column(Data.Folder, app::LogTableName("DISKS"), "Operation").size(), 1u);
}

TEST_F(ImportFilesFormTest, TheMainWindowFindsTheForm) {
  RegisterImportFilesForm();
  // Created by name without an owner, so the pointer held here is what deletes it.
  std::unique_ptr<ui::TForm> made(app::CatalogingWindows().Create(QStringLiteral("TImportFilesForm"), nullptr));
  app::CatalogingWindows().Unregister(QStringLiteral("TImportFilesForm"));
  EXPECT_NE(dynamic_cast<TImportFilesForm*>(made.get()), nullptr);
}

}  // namespace
}  // namespace cataloging
