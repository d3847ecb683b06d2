/*
 * Checks how New takes, orders and counts the entries of a run, with each test run in memory and
 * on disk, held alone and shared. The fixture creates New and drops it afterwards; a test adds
 * entries, then calls Rows, which ends the filling and reads the table in key order. The rows are
 * compared with what was offered, and the figures in the run state with the rows that stayed.
 * Scripted message answers, a local question handler and a fake display take the place of the user
 * and the run window.
 */
#include "cataloging/isam_scan_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "app/catalog_testing.h"
#include "platform/date_time.h"
#include "ui/script_testing.h"

namespace cataloging {
namespace {

// ArchiveID is blank because README.txt lies in a plain folder, so its line ends right after the
// equals sign.
const QString kDuplicateText = QString::fromUtf8(
    "I Have Found A Duplicate File On This Disk.\n\nFilename = README.txt\nFolder = \\Docs\nArchiveID = "
    "\n\nThis Usually Means That There Is A Problem On The Disk.  If The Archive ID Is Blank,"
    "\nIt Means That The Problem Is In The Indicated Folder  If The Archive ID Is Not Blank,"
    "\nIt Means That The Problem Is In The Indicated Archive File."
    "\n\nTallory Will Ignore Any Duplicate Files Such As This That It Encounters");

// In memory or on disk; New held alone as a walk fills it (its index
// built when the scan ends) or shared with its index from the start.
class ScanTableTest : public app::testing::TCatalogStoreTest,
                      public ::testing::WithParamInterface<std::tuple<bool, bool>> {
 protected:
  void SetUp() override {
    app::testing::TCatalogStoreTest::SetUp();
    // The flag belongs to the whole program and some tests below leave it set, so it is cleared
    // before New is created.
    app::ProgramState().OperationAborted = false;
    // Set before CreateScanTable, which is told only whether to hold New alone and has the run to
    // tell it where New lives.
    Run.State.TempTableInMemory = std::get<0>(GetParam());
    ASSERT_TRUE(Scan.CreateScanTable(std::get<1>(GetParam())));
  }
  // Runs even when the assertion in SetUp failed, so DropScanTable may meet a New that was never
  // created.
  void TearDown() override {
    Scan.DropScanTable();
    app::testing::TCatalogStoreTest::TearDown();
  }
  void Add(const std::string& name, const std::string& folder, const std::string& archive = "",
           int64_t size = 10, const std::string& comment = "") {
    // When goes in as both date and time: the date column keeps its whole day, the time column the
    // rest.
    Scan.AddScanEntry(name, folder, archive, size, When, When, 32, comment);
  }
  // "name|folder|archive|tagged" of every row, in the table's order.
  std::vector<std::string> Rows() {
    // A New held alone has no index until FinishScan, so its rows would not come in key order
    // before this. For a New with its index from the start the call must succeed as well, and so
    // must a second call, as some tests finish the scan themselves.
    EXPECT_TRUE(Scan.FinishScan());
    std::vector<std::string> rows;
    query::TIsamTable& t = Scan.NewDataTable;
    for (t.First(); !t.Eof(); t.Next())
      rows.push_back(t.FieldByName("FileName").AsString() + "|" + t.FieldByName("FolderName").AsString() + "|" +
                     t.FieldByName("ArchiveID").AsString() + "|" + (t.FieldByName("Tagged").AsBoolean() ? "T" : "F"));
    return rows;
  }

  const double When = platform::EncodeDate(2024, 5, 6) + platform::EncodeTime(7, 8, 9, 0);
  // Declared before Scan, which keeps a reference to it: members are built in this order and
  // destroyed in reverse, so the run outlives its table.
  TCatalogRun Run;
  TIsamScanTable Scan{Run};
};

TEST_P(ScanTableTest, RowsReadInNameFolderArchiveOrderAndCountAsPending) {
  Add("b.txt", "\\");
  Add("A.txt", "\\Z", "", 5);
  Add("a.txt", "\\", "pack.zip", 7, "hello");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a.txt|\\|pack.zip|T", "A.txt|\\Z||T", "b.txt|\\||T"}));
  EXPECT_EQ(Run.State.PendingEntries, 3);
  // The sizes offered, 10 + 5 + 7; the 8 below is the length of pack.zip.
  EXPECT_EQ(Run.State.PendingBytes, 22);
  EXPECT_EQ(Run.State.LongestArchiveIDLength, 8);
  query::TIsamTable& t = Scan.NewDataTable;
  t.First();
  EXPECT_EQ(t.FieldByName("Comment").AsString(), "hello");
  EXPECT_EQ(t.FieldByName("FileSize").AsLargeInt(), 7);
  EXPECT_EQ(t.FieldByName("DateModified").AsDateTime(), platform::EncodeDate(2024, 5, 6));
  // Times are fractions of a day, so the tolerance of a millionth is less than a tenth of a
  // second.
  EXPECT_NEAR(t.FieldByName("TimeModified").AsDateTime(), platform::EncodeTime(7, 8, 9, 0), 1e-6);
  EXPECT_EQ(t.FieldByName("Attribute").AsInteger(), 32);
  // An entry without a comment leaves the memo empty.
  t.Next();
  EXPECT_TRUE(t.FieldByName("Comment").IsNull());
}

// Every column reads back as offered, whichever way the row went in: a
// size past 32 bits, the last date a file can carry, a date and time the
// fields refuse (left empty, the row still written), Tagged off.
TEST_P(ScanTableTest, EveryColumnOfARowWithoutACommentReadsBackAsOffered) {
  const double last = platform::EncodeDate(2107, 12, 31) + platform::EncodeTime(23, 59, 58, 0);
  const double refused = std::numeric_limits<double>::quiet_NaN();
  Scan.AddScanEntry("big.iso", "\\Images", "", int64_t{5'000'000'000}, last, last, 0x21, "");
  Scan.AddScanEntry("bad.dat", "\\", "", 0, refused, refused, 0, "");
  // Switched on only now, so the two rows above keep their tag; with the auto-tag option left off,
  // the next one goes in untagged.
  Run.State.SelectiveCataloging = true;
  Scan.AddScanEntry("off.txt", "\\", "disk.zip", 1, When, When, 32, "");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"bad.dat|\\||T", "big.iso|\\Images||T", "off.txt|\\|disk.zip|F"}));
  query::TIsamTable& t = Scan.NewDataTable;
  t.First();
  EXPECT_EQ(t.FieldByName("FileSize").AsLargeInt(), 0);
  EXPECT_FALSE(t.FieldByName("FileSize").IsNull());
  EXPECT_TRUE(t.FieldByName("DateModified").IsNull());
  EXPECT_TRUE(t.FieldByName("TimeModified").IsNull());
  EXPECT_EQ(t.FieldByName("Attribute").AsInteger(), 0);
  EXPECT_TRUE(t.FieldByName("Comment").IsNull());
  t.Next();
  EXPECT_EQ(t.FieldByName("FileSize").AsLargeInt(), int64_t{5'000'000'000});
  EXPECT_EQ(t.FieldByName("FileSize").AsString(), "5000000000");
  EXPECT_EQ(t.FieldByName("DateModified").AsDateTime(), platform::EncodeDate(2107, 12, 31));
  EXPECT_NEAR(t.FieldByName("TimeModified").AsDateTime(), platform::EncodeTime(23, 59, 58, 0), 1e-6);
  EXPECT_EQ(t.FieldByName("Attribute").AsInteger(), 0x21);
  EXPECT_TRUE(t.FieldByName("Comment").IsNull());
  t.Next();
  EXPECT_NEAR(t.FieldByName("TimeModified").AsDateTime(), platform::EncodeTime(7, 8, 9, 0), 1e-6);
  EXPECT_EQ(Run.State.PendingBytes, 5'000'000'001);
  t.Close();
  EXPECT_TRUE(t.VerifyTable());
}

// Records what the run window would show: a width of 7 pixels per byte.
class TMeasuringDisplay : public TCatalogRunDisplay {
 public:
  void ShowMainOperation(const std::string&) override {}
  void ShowArchiveOperation(const std::string&) override {}
  void ShowArchiveName(const std::string&) override {}
  void ShowCounters(const TProgressCounterTexts&) override {}
  void ShowLongestMeters(int file, int folder, int archive) override { Meters = {file, folder, archive}; }
  uint16_t NameWidth(const std::string& text) const override { return static_cast<uint16_t>(7 * text.size()); }
  // A different factor from NameWidth, so a width shows which of the two fonts a text was measured
  // in.
  uint16_t ListingWidth(const std::string& text) const override { return static_cast<uint16_t>(5 * text.size()); }
  std::vector<int> Meters;
};

TEST_P(ScanTableTest, LongestNamesMoveTheMetersAndWidestNamesAreMeasured) {
  TMeasuringDisplay display;
  Run.Display = &display;
  Add(std::string(100, 'f'), "\\" + std::string(49, 'd'));
  // Percentages of the column limits: 100 of 200 characters is 50, and the folder's 50 of 200,
  // backslash included, is 25.
  EXPECT_EQ(display.Meters, (std::vector<int>{50, 25, 0}));
  Add("short.txt", "\\", std::string(45, 'a') + ".zip");
  // The shorter file and folder names leave their meters where they were; the archive's 49
  // characters of 90 are 54.4 percent, shown as 54.
  EXPECT_EQ(display.Meters, (std::vector<int>{50, 25, 54}));
  EXPECT_EQ(Run.State.WidestFileNamePixels, 700);
  EXPECT_EQ(Run.State.WidestFolderNamePixels, 350);
  EXPECT_EQ(Run.State.WidestArchiveIDPixels, 7 * 49);
  // The display is local to this test while the run lives on into TearDown, so the pointer must
  // not outlast it.
  Run.Display = nullptr;
}

TEST_P(ScanTableTest, TheListingMeasuresEveryColumnOfEachEntry) {
  TMeasuringDisplay display;
  Run.Display = &display;
  Run.State.ShowDirectoryMode = true;
  // Cleared so that every figure below comes from the one entry added.
  Run.State.ColumnChars = {};
  Run.State.ColumnPixels = {};
  // The accented letter takes two bytes, so the name has 8 characters but 9 bytes, which tells the
  // character count from the pixel width. The comment's line break checks that only "first" is
  // measured.
  Scan.AddScanEntry("caf\xC3\xA9.txt", "\\Docs", "", 1234567, When, When, 0x21, "first\r\nsecond");
  Run.Display = nullptr;
  // Name, folder, archive, size, date, time, attributes, first comment line.
  const std::array<uint16_t, kListingColumnCount> chars = {8, 5, 0, 9, 8, 10, 2, 5};
  EXPECT_EQ(Run.State.ColumnChars, chars);
  // Pixels follow the bytes of each text in the fake font.
  EXPECT_EQ(Run.State.ColumnPixels[0], 5 * 9);
  EXPECT_EQ(Run.State.ColumnPixels[2], 0);
  EXPECT_EQ(Run.State.ColumnPixels[3], 5 * 9);
  EXPECT_EQ(Run.State.ListedFiles, 1);
  EXPECT_EQ(Run.State.ListedFileBytes, 1234567);
}

TEST_P(ScanTableTest, OfCaseTwinsTheFirstInByteOrderStaysAndEveryDroppedOneIsNoted) {
  ui::ScriptMessages messages;
  messages.Answer(kDuplicateText);
  // Upper-case letters come before lower-case ones in byte order, so README.txt pushes out this
  // row when it arrives, and Readme.txt is then dropped on arrival because its second letter is a
  // lower-case e.
  Add("readme.TXT", "\\Docs", "", 1);
  Add("README.txt", "\\Docs", "", 2);  // first in byte order, though offered later
  Add("Readme.txt", "\\docs", "", 3);
  EXPECT_EQ(Rows(), std::vector<std::string>{"README.txt|\\Docs||T"});
  // Two entries are dropped but the message comes up once; the second is only noted in the
  // omissions.
  EXPECT_EQ(messages.Shown().size(), 1u);
  EXPECT_EQ(messages.Shown().at(0).SoundBefore, ui::TMsgSound::Error);
  EXPECT_EQ(Run.State.PendingEntries, 1);
  // Only the size of README.txt remains: the 1 counted for the row it replaced is taken off again,
  // and the 3 is never added.
  EXPECT_EQ(Run.State.PendingBytes, 2);
  const TRunOmissions& o = Run.State.Omissions;
  EXPECT_EQ(o.Duplicates, 2);
  // In the order they were dropped, each with the folder spelled as that entry gave it.
  EXPECT_EQ(o.DuplicateNames, (std::vector<std::string>{"\\Docs\\readme.TXT", "\\docs\\Readme.txt"}));
  EXPECT_FALSE(app::ProgramState().OperationAborted);
}

// Enough rows for several index pages and for the table of row keys to
// grow: every twin is still found, and the rows read in key order.
TEST_P(ScanTableTest, ManyRowsReadInKeyOrderAndEveryTwinIsFound) {
  ui::ScriptMessages messages;
  messages.Answer(QString::fromUtf8(
      "I Have Found A Duplicate File On This Disk.\n\nFilename = FILE7.TXT\nFolder = \\D7\nArchiveID = "
      "\n\nThis Usually Means That There Is A Problem On The Disk.  If The Archive ID Is Blank,"
      "\nIt Means That The Problem Is In The Indicated Folder  If The Archive ID Is Not Blank,"
      "\nIt Means That The Problem Is In The Indicated Archive File."
      "\n\nTallory Will Ignore Any Duplicate Files Such As This That It Encounters"));
  std::vector<std::string> expected;
  for (int i = 0; i < 1500; ++i) {
    // 7 and 1500 share no factor, so each number from 0 to 1499 turns up exactly once but out of
    // order: i = 214 gives 1498, i = 215 gives 5.
    const int n = (i * 7) % 1500;
    Add("file" + std::to_string(n) + ".txt", "\\d" + std::to_string(n % 10));
  }
  // Upper-case twins of 7, 107 and so on up to 1407, 15 in all. Every one replaces its lower-case
  // row, so the entries stay at 1500.
  for (int n = 7; n < 1500; n += 100) Add("FILE" + std::to_string(n) + ".TXT", "\\D" + std::to_string(n % 10));
  EXPECT_EQ(Run.State.PendingEntries, 1500);
  EXPECT_EQ(Run.State.Omissions.Duplicates, 15);
  EXPECT_EQ(messages.Shown().size(), 1u);
  const std::vector<std::string> rows = Rows();
  ASSERT_EQ(rows.size(), 1500u);
  std::vector<std::string> sorted = rows;
  std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
    std::string x = a, y = b;
    // Upper case makes the comparison case-blind as the key is, and a zero byte for the separator
    // puts a column before a longer one that starts with the same text. The cast to unsigned char
    // is needed because toupper is undefined for negative values.
    for (char& c : x) c = c == '|' ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : y) c = c == '|' ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return x < y;
  });
  EXPECT_EQ(rows, sorted);
  // The first in byte order stays: the upper-case twins.
  EXPECT_EQ(std::count(rows.begin(), rows.end(), "FILE107.TXT|\\D7||T"), 1);
  // Its index agrees with its rows.
  Scan.NewDataTable.Close();
  EXPECT_TRUE(Scan.NewDataTable.VerifyTable());
}

TEST_P(ScanTableTest, AnEntryWithoutANameIsNotedAndTheRunGoesOn) {
  Add("", "\\", "pack.zip");
  Add("kept", "\\");
  EXPECT_EQ(Rows(), std::vector<std::string>{"kept|\\||T"});
  EXPECT_EQ(Run.State.Omissions.FailedEntries, 1);
  EXPECT_FALSE(app::ProgramState().OperationAborted);
}

TEST_P(ScanTableTest, StatsOnlyAndNegativeSizesWriteAndCountNothing) {
  Add("minus", "\\", "", -1);
  Run.State.DiskStatsOnly = true;
  Add("stats", "\\");
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(Run.State.PendingEntries, 0);
  EXPECT_EQ(Run.State.PendingBytes, 0);
}

TEST_P(ScanTableTest, SelectiveCatalogingTagsByTheAutoTagOption) {
  Run.State.SelectiveCataloging = true;
  Add("off", "\\");
  // The option is read as each entry is added, so the row already in New stays untagged.
  Run.State.SelectiveCatAutoTag = true;
  Add("on", "\\");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"off|\\||F", "on|\\||T"}));
}

TEST_P(ScanTableTest, OneAnswerServesEveryEntryOfAnOverlongFolder) {
  // 210 characters with the backslash, 10 over the folder limit.
  const std::string longFolder = "\\" + std::string(209, 'f');
  int asked = 0;
  Scan.AskOverlong = [&](TOverlongEntry& entry) {
    ++asked;
    EXPECT_EQ(entry.FolderName, longFolder);
    // The correction is made in place and is remembered for the folder as first offered, so the
    // other 49 entries take it without a question.
    entry.FolderName = "\\short";
    return TOverlongAnswer::UseModified;
  };
  for (int i = 0; i < 50; ++i) Add("f" + std::to_string(i), longFolder);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Run.State.PendingEntries, 50);
  EXPECT_EQ(Rows().front(), "f0|\\short||T");
}

TEST_P(ScanTableTest, OverlongAnswersSkipSkipAllAndAbort) {
  // One character over the file name limit of 200.
  const std::string longName(201, 'n');
  std::vector<TOverlongAnswer> answers{TOverlongAnswer::SkipThisOne, TOverlongAnswer::SkipAll};
  size_t asked = 0;
  // A third question would run past the two answers, and at() would throw.
  Scan.AskOverlong = [&](TOverlongEntry&) { return answers.at(asked++); };
  Add(longName, "\\a");
  Add(longName, "\\b");
  Add(longName, "\\c");  // skipped without asking
  Add("fits", "\\");
  EXPECT_EQ(asked, 2u);
  EXPECT_EQ(Rows(), std::vector<std::string>{"fits|\\||T"});

  TCatalogRun other;
  TIsamScanTable second(other);
  second.AskOverlong = [](TOverlongEntry&) { return TOverlongAnswer::Abort; };
  // This table was never created: the user's Abort must take effect before anything is written.
  second.AddScanEntry(longName, "\\", "", 1, When, When, 0, "");
  EXPECT_TRUE(app::ProgramState().OperationAborted);
  EXPECT_EQ(other.State.PendingEntries, 0);
}

// Shared while another table object edits it, then held alone again for
// the merge: the other object's edit is read, and no object can open it.
TEST_P(ScanTableTest, HeldAloneAgainAfterSharingItReadsWhatWasWrittenAndShutsOthersOut) {
  Add("a", "\\");
  Add("b", "\\");
  ASSERT_TRUE(Scan.FinishScan());
  const auto otherTable = [this] {
    // A fresh object on each call, opened by name like any other user of New rather than through
    // Scan.
    auto other = std::make_unique<query::TIsamTable>();
    other->SetDatabaseName(ScanTableDatabase(Run.State.TempTableInMemory));
    other->SetTableName("New");
    return other;
  };
  Scan.ShareScanTable();
  {
    auto other = otherTable();
    other->Open();
    other->First();
    other->Edit();
    other->FieldByName("Tagged").SetAsBoolean(false);
    other->Post();
    // Closed before New is held alone again, since an exclusive open fails while another object
    // has the table open.
    other->Close();
  }
  Scan.HoldScanTableAlone();
  EXPECT_TRUE(Scan.NewDataTable.Exclusive());
  EXPECT_THROW(otherTable()->Open(), std::exception);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a|\\||F", "b|\\||T"}));
  // Held alone already, it stays open as it is.
  Scan.NewDataTable.Last();
  Scan.HoldScanTableAlone();
  EXPECT_EQ(Scan.NewDataTable.FieldByName("FileName").AsString(), "b");
}

TEST_P(ScanTableTest, ArchiveCommentFillsOnlyEmptyCommentsOfThatArchive) {
  // As the walk adds them: an archive's entries, then its comment copy.
  Add("c", "\\", "y.zip");
  Add("d", "\\sub", "x.zip");
  Add("a", "\\", "x.zip", 1, "own");
  Add("b", "\\", "x.zip");
  Scan.CopyCommentToArchiveEntries("\\", "x.zip", "main");
  // This folder and this archive each occur in New but never together, so a match on only one of
  // them would wrongly fill c or d.
  Scan.CopyCommentToArchiveEntries("\\sub", "y.zip", "none of its entries is in New");
  std::vector<std::string> comments;
  ASSERT_TRUE(Scan.FinishScan());
  for (Scan.NewDataTable.First(); !Scan.NewDataTable.Eof(); Scan.NewDataTable.Next())
    comments.push_back(Scan.NewDataTable.FieldByName("Comment").AsString());
  // In key order a, b, c, d: a keeps its own comment, b gets the copy, and d stays empty because
  // its x.zip lies in another folder.
  EXPECT_EQ(comments, (std::vector<std::string>{"own", "main", "", ""}));
}

TEST_P(ScanTableTest, ANewRunReplacesATableLeftBehindAndDropDeletesIt) {
  Add("left", "\\");
  TCatalogRun next;
  next.State.TempTableInMemory = std::get<0>(GetParam());
  TIsamScanTable fresh(next);
  // Closed but not dropped, so New still exists with its row when the next run creates its own,
  // and nothing holds it open.
  Scan.NewDataTable.Close();
  ASSERT_TRUE(fresh.CreateScanTable());
  fresh.NewDataTable.First();
  EXPECT_TRUE(fresh.NewDataTable.Eof());
  fresh.DropScanTable();
  EXPECT_FALSE(fresh.NewDataTable.TableExists());
}

TEST_P(ScanTableTest, AFailedWriteShowsTheMessageAndStopsTheRun) {
  Scan.NewDataTable.Close();  // the table gone from under the run, as a full disk leaves it
  ui::ScriptMessages messages;
  messages.Answer(QString::fromUtf8(
      "Error Writing Information To Temporary Database - Your Computer's Memory or Disk May Be Full.\r\r"
      "If The \"Keep Temporary Database(s) In Memory\" Option Was Checked, Try Turning It Off.\r"
      "If It Wasn't Checked, Freeing Up Hard Disk Space May Help Alleviate The Problem."));
  Add("lost", "\\");
  EXPECT_TRUE(app::ProgramState().OperationAborted);
  // An entry counts only once its row is written, so the failed one leaves the figure at zero.
  EXPECT_EQ(Run.State.PendingEntries, 0);
}

// The first value chooses memory or disk, the second held alone or shared, which makes four runs
// of each test.
INSTANTIATE_TEST_SUITE_P(InMemoryAndProgramFolder, ScanTableTest, ::testing::Combine(::testing::Bool(), ::testing::Bool()));

}  // namespace
}  // namespace cataloging
