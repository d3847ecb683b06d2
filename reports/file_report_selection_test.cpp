/*
 * Checks the selection rules of file reports with tables of small cases: criteria on names, sizes,
 * dates, comments and categories, then row texts, version keys, the two scans and the SQL lines.
 * Row and WithCode build a row and a spec with one criterion for the criteria tests. Duplicates
 * and Uniques drive the scan steps over a list of keys in the way a row walk has to. In the tables
 * criterion codes are bare numbers, 1 for match and 2 for its negation.
 */
#include "reports/file_report_selection.h"

#include <gtest/gtest.h>

#include "app/report_commands.h"
#include "platform/date_time.h"

namespace reports {
namespace {

// The row holds views, so the texts passed in must outlive it. Size and date stay 0, archive ID
// and category empty.
TFileRowValues Row(std::string_view name, std::string_view comment = {}) {
  TFileRowValues row;
  row.FileName = name;
  row.VolumeLabel = "DISK1";
  row.FolderName = "\\";
  row.Comment = comment;
  return row;
}

// Just one item gets a code, so the verdict of Accepts hangs on that item alone; this relies on a
// default spec letting the others pass.
app::TFileReportSpec WithCode(int item, uint8_t code) {
  app::TFileReportSpec spec;
  spec.Item(item).CriterionCode = code;
  return spec;
}

TEST(FileCriteria, NameMasksIgnoreCaseAndTheCopyNumber) {
  struct Case { const char* name; const char* mask; uint8_t code; bool accepted; };
  // Without the closing ">" the suffix counts as part of the name, so "DATA.TXT <2" fails a mask
  // without wildcards. "*.*" asks for a dot, which README lacks.
  const Case cases[] = {
      {"A.zip", "*.ZIP", 1, true},
      {"DATA.TXT <2>", "DATA.TXT", 1, true},
      {"DATA.TXT <2>", "DATA.TXT", 2, false},
      {"DATA.TXT <2", "DATA.TXT", 1, false},
      {"README", "*", 1, true},
      {"README", "*.*", 1, false},
      {"README.TXT", "[A", 1, false},  // a broken mask selects nothing
      {"README.TXT", "*.TXT", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " ~ " + c.mask);
    app::TFileReportSpec spec = WithCode(app::fiFileName, c.code);
    // Set before TFileCriteria is built, because the constructor compiles the mask. The spec is a
    // named variable since the criteria keep a reference to it.
    spec.FileNameMask = c.mask;
    EXPECT_EQ(TFileCriteria(spec).Accepts(Row(c.name)), c.accepted);
  }
}

TEST(FileCriteria, SizesAndWholeDays) {
  const double day = platform::EncodeDate(2003, 5, 1);
  // With 14:30 as the wanted time the cases show that the clock is ignored: day + 0.1 is 02:24,
  // earlier that day, yet code 3 (less) refuses it, and day + 0.99 is later, yet code 5 (greater)
  // refuses it.
  const double afternoon = day + platform::EncodeTime(14, 30, 0, 0);
  struct Case { int item; uint8_t code; int64_t size; double date; bool accepted; };
  const Case cases[] = {
      {app::fiDateModified, 1, 0, day + 0.9, true},
      {app::fiDateModified, 1, 0, day - 1, false},
      {app::fiDateModified, 3, 0, day - 1, true},   // the day before
      {app::fiDateModified, 3, 0, day + 0.1, false},
      {app::fiDateModified, 4, 0, day + 0.99, true},
      {app::fiDateModified, 5, 0, day + 0.99, false},
      {app::fiDateModified, 6, 0, day, true},
      {app::fiFileSize, 1, 5000000000LL, 0, true},  // beyond 32 bits
      {app::fiFileSize, 2, 5000000000LL, 0, false},
      {app::fiFileSize, 3, 4999999999LL, 0, true},
      {app::fiFileSize, 5, 5000000001LL, 0, true},
      {app::fiFileSize, 6, 4999999999LL, 0, false},
      {app::fiTimeModified, 3, 0, 0, true},  // ordered codes pass on other items
  };
  for (const Case& c : cases) {
    // A uint8_t would be streamed as a character, hence the int.
    SCOPED_TRACE(testing::Message() << "item " << c.item << " code " << int(c.code));
    app::TFileReportSpec spec = WithCode(c.item, c.code);
    spec.DateModifiedValue = afternoon;
    spec.FileSizeValue = 5000000000LL;
    TFileRowValues row = Row("X");
    row.FileSize = c.size;
    row.DateModified = c.date;
    EXPECT_EQ(TFileCriteria(spec).Accepts(row), c.accepted);
  }
}

TEST(FileCriteria, SizeTextsThatAreNotWholeNumbersCountAsZero) {
  struct Case { const char* text; int64_t size; };
  // "12.5" parses as 12 with two characters left over, so the whole text counts as 0. The long row
  // of nines exceeds the 64-bit limit of about 9.2 * 10^18, which makes stoll throw.
  const Case cases[] = {{"1234", 1234}, {"  5000000000000 ", 5000000000000}, {"", 0},
                        {"   ", 0},       {"12.5", 0},                        {"12x", 0},
                        {"x", 0},         {"99999999999999999999", 0}};
  for (const Case& c : cases) EXPECT_EQ(SizeOfText(c.text), c.size) << '"' << c.text << '"';
}

TEST(FileCriteria, CommentPhrasesKeywordsAndBlanks) {
  struct Case { uint8_t code; const char* text; int32_t matches; const char* comment; bool accepted; };
  // Codes 1 and 2 look for the whole phrase, 10 and 11 for a blank or filled comment, 12 for a
  // number of keywords, 13 for all of them, 14 for the mask's text in name or comment. The wanted
  // texts stand in upper case because the comment is upper-cased before the search and they are
  // not.
  const Case cases[] = {
      {1, "HELLO WORLD", 0, "hello\r\nworld", true},
      {1, "", 0, "anything", false},  // an empty phrase never occurs
      {2, "", 0, "anything", true},
      {2, "HELLO", 0, "Hello there", false},
      {10, "", 0, "  \r\n", true},
      {10, "", 0, "x", false},
      {11, "", 0, "\t x", true},
      {12, "RED GREEN  BLUE", 2, "green and blue", true},
      {12, "RED GREEN  BLUE", 2, "blue", false},
      {12, "RED GREEN  BLUE", 4, "red green blue", false},  // more than there are keywords
      {12, "RED GREEN", 0, "", true},
      {12, "", 5, "", true},  // no keywords: passes
      {13, "GREEN BLUE", 0, "Blue and green", true},
      {13, "GREEN BLUE", 0, "green", false},
      {14, "SONG", 0, "", true},  // in the upper-cased name
      {14, "BLUE", 0, "so blue", true},
      {14, "", 0, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.code) << " " << c.text << " / " << c.comment);
    app::TFileReportSpec spec = WithCode(c.code == 14 ? app::fiFileName : app::fiComment, c.code);
    spec.CommentText = c.text;
    if (c.code == 14) spec.FileNameMask = c.text;
    spec.MatchesRequired = c.matches;
    EXPECT_EQ(TFileCriteria(spec).Accepts(Row("song1.mp3", c.comment)), c.accepted);
  }
}

TEST(FileCriteria, OnlyTheFirstHundredKeywordsCount) {
  app::TFileReportSpec spec = WithCode(app::fiComment, app::kCriterionAllKeywords);
  for (int i = 0; i < 150; ++i) spec.CommentText += "K" + std::to_string(i) + " ";
  const TFileCriteria criteria(spec);
  EXPECT_EQ(criteria.Keywords().size(), 100u);
  std::string first100;
  for (int i = 0; i < 100; ++i) first100 += "K" + std::to_string(i) + ",";
  // The comment lacks K100 to K149, so a hundred-and-first keyword would make this fail.
  EXPECT_TRUE(criteria.Accepts(Row("X", first100)));
}

TEST(FileCriteria, CategoryCodesCompareExactly) {
  app::TFileReportSpec spec = WithCode(app::fiCategoryCode, 1);
  spec.CategoryCodeValue = "DOCS";
  TFileRowValues row = Row("X");
  row.CategoryCode = "DOCS";
  EXPECT_TRUE(TFileCriteria(spec).Accepts(row));
  row.CategoryCode = "docs";
  EXPECT_FALSE(TFileCriteria(spec).Accepts(row));
  spec.CategoryCodeValue = "";
  // Two empty codes are equal and pass, unlike an empty comment phrase, which code 1 refuses.
  row.CategoryCode = "";
  EXPECT_TRUE(TFileCriteria(spec).Accepts(row));  // files without a category
}

// The scan takes from a catalog row only the values the test reads: a row
// whose other values differ must be judged the same, for every item and
// every criterion code.
TEST(FileCriteria, ValuesTheTestDoesNotReadNeverDecide) {
  const double day = platform::EncodeDate(2003, 5, 1);
  // Row 0 meets every value set in the spec below and row 1 meets none, so under a match code the
  // verdict flips if the tested value comes from the wrong row.
  TFileRowValues rows[2];
  rows[0] = Row("SONG.MP3", "red song");
  rows[0].VolumeLabel = "MUSIC";
  rows[0].FolderName = "\\MP3\\";
  rows[0].ArchiveID = "A.ZIP";
  rows[0].FileSize = 100;
  rows[0].DateModified = day;
  rows[0].CategoryCode = "SND";
  rows[1] = Row("notes.txt", "");
  rows[1].FileSize = 7;
  rows[1].DateModified = day + 30;
  for (int item = 1; item < app::kFileItemCount; ++item) {
    for (uint8_t code = 0; code <= app::kCriterionNameOrComment; ++code) {
      app::TFileReportSpec spec = WithCode(item, code);
      // The name-or-comment test looks for the mask's text in the name.
      spec.FileNameMask = code == app::kCriterionNameOrComment ? "MP3" : "*.MP3";
      spec.VolumeLabelMask = "MUS*";
      spec.FolderNameMask = "*MP3*";
      spec.ArchiveIDMask = "*.ZIP";
      spec.FileSizeValue = 100;
      spec.DateModifiedValue = day;
      spec.CategoryCodeValue = "SND";
      spec.CommentText = "RED SONG";
      // One of RED and SONG is enough; 0 would pass both rows and prove nothing for the keyword
      // count.
      spec.MatchesRequired = 1;
      const TFileCriteria criteria(spec);
      for (const TFileRowValues& read : rows) {
        const TFileRowValues& other = &read == &rows[0] ? rows[1] : rows[0];
        // Starts as the opposite row and takes over what the criteria say they read. A value
        // missing from Reads stays the wrong row's here and shows up as a different verdict.
        TFileRowValues mixed = other;
        if (criteria.Reads(app::fiFileName)) mixed.FileName = read.FileName;
        if (criteria.Reads(app::fiVolumeLabel)) mixed.VolumeLabel = read.VolumeLabel;
        if (criteria.Reads(app::fiFolderName)) mixed.FolderName = read.FolderName;
        if (criteria.Reads(app::fiArchiveID)) mixed.ArchiveID = read.ArchiveID;
        if (criteria.Reads(app::fiFileSize)) mixed.FileSize = read.FileSize;
        if (criteria.Reads(app::fiDateModified)) mixed.DateModified = read.DateModified;
        if (criteria.Reads(app::fiCategoryCode)) mixed.CategoryCode = read.CategoryCode;
        if (criteria.NeedsComment()) mixed.Comment = read.Comment;
        SCOPED_TRACE(testing::Message() << "item " << item << " code " << int(code) << " row " << read.FileName);
        EXPECT_EQ(criteria.Accepts(mixed), criteria.Accepts(read));
      }
    }
  }
}

TEST(FileRowTexts, ExtensionsAndCommentTexts) {
  // TARGZIP has 7 bytes, so the cut starts at 1 and drops the T.
  EXPECT_EQ(FileExtension("ARCHIVE.TARGZIP"), "ARGZIP");
  EXPECT_EQ(FileExtension("README"), "");
  EXPECT_EQ(FileExtension("DIR.X\\FILE"), "");
  EXPECT_EQ(FileExtension("A.zip"), "zip");
  EXPECT_EQ(FileExtension("A.ÄÄÄÄ"), "ÄÄÄ");  // never cut inside a character
  EXPECT_EQ(NormalisedComment(" hello\r\nworld "), "HELLO WORLD");
  EXPECT_EQ(UpperText("ärger"), "ÄRGER");
}

TEST(VersionsKeys, StripVersionCharactersFromTheStem) {
  struct Case { const char* name; bool duplicateSet; const char* key; };
  // Stripping stops at the first character outside the set: REPORT-2 loses the 2 and the hyphen
  // with the duplicate set, but just the 2 with the unique set. The stem 12 keeps its 1, since one
  // character has to remain. Folder and drive prefixes are gone before that.
  const Case cases[] = {
      {"REPORT1.DOC", true, "REPORTDOC"},  {"REPORT-2.DOC", true, "REPORTDOC"},
      {"REPORT_03.DOC", true, "REPORTDOC"}, {"SETUP", true, "SETUP"},
      {"12.TXT", true, "1TXT"},            {"FILE.1.ZIP", true, "FILEZIP"},
      {"REPORT-2.DOC", false, "REPORT-DOC"}, {"IMG_0001.JPG", false, "IMG_JPG"},
      {"\\DIR\\V2.X", true, "VX"},          {"C:NAME9", true, "NAME"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VersionsKey(c.name, c.duplicateSet ? kDuplicateVersionChars : kUniqueVersionChars), c.key);
  }
}

// Runs the scans over keys given in walk order; the listed positions.
std::vector<int> Duplicates(const std::vector<std::string>& keys) {
  std::vector<int> listed;
  TDuplicateScanStep step;
  for (size_t i = 0; i < keys.size(); ++i) {
    // The i > 0 test comes first, so the first row counts as a new key and nothing before the
    // start is read.
    const auto decided = step.Step(i > 0 && keys[i] == keys[i - 1]);
    if (decided.Previous) listed.push_back(static_cast<int>(i) - 1);
    if (decided.Current) listed.push_back(static_cast<int>(i));
  }
  return listed;
}

std::vector<int> Uniques(const std::vector<std::string>& keys) {
  std::vector<int> listed;
  TUniqueScanStep step;
  for (size_t i = 0; i < keys.size(); ++i)
    if (step.Step(i > 0 && keys[i] == keys[i - 1])) listed.push_back(static_cast<int>(i) - 1);
  // The last row has no successor to trigger its listing in Step. With no keys Finish returns
  // false, so -1 is not pushed.
  if (step.Finish()) listed.push_back(static_cast<int>(keys.size()) - 1);
  return listed;
}

TEST(DupUniqueScans, ListRunsOnceAndLoneRows) {
  EXPECT_EQ(Duplicates({"A", "A", "B"}), (std::vector<int>{0, 1}));
  EXPECT_EQ(Duplicates({"A", "A", "A"}), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(Duplicates({"A", "B", "A"}), (std::vector<int>{}));  // not adjacent
  EXPECT_EQ(Duplicates({}), (std::vector<int>{}));
  // B is listed when C arrives, as it equals neither neighbour. Both Cs drop out: the first by the
  // equal key after it, the last because Finish sees that it equals the row before.
  EXPECT_EQ(Uniques({"A", "A", "B", "C", "C"}), (std::vector<int>{2}));
  EXPECT_EQ(Uniques({"A"}), (std::vector<int>{0}));
  EXPECT_EQ(Uniques({"A", "B"}), (std::vector<int>{0, 1}));
  EXPECT_EQ(Uniques({}), (std::vector<int>{}));
}

TEST(FileReportSql, JoinAndOrderLines) {
  app::TFileReportSpec standard;
  app::SetDefaultColumnsAndSort(standard);
  EXPECT_EQ(FileReportOrderBy(standard), "Order By FileName ASC, VolumeLabel ASC, FolderName ASC, ArchiveID ASC");
  const app::TFileReportSpec byDate = app::SortedListingSpec(app::TCommand::SortByDateTime);
  EXPECT_EQ(FileReportOrderBy(byDate),
            "Order By DateModified ASC, TimeModified ASC, FileName ASC, VolumeLabel ASC, FolderName ASC, "
            "ArchiveID ASC");
  app::TFileReportSpec mixed;
  mixed.Item(app::fiFileName) = {0, 0, 1, app::kSortAscending};
  mixed.Item(app::fiDateModified) = {0, 0, 2, app::kSortDescending};
  mixed.Item(app::fiFolderName) = {0, 0, 3, 0};  // no direction: no term
  // One date key gives two terms in the same direction, so rows of the same day are ordered by
  // time.
  EXPECT_EQ(FileReportOrderBy(mixed), "Order By FileName ASC, DateModified DESC, TimeModified DESC");
  const app::TFileReportSpec byExtension = app::SortedListingSpec(app::TCommand::SortByExtension);
  // 22 characters cover the first term and the comma after it; the keys that follow are left open.
  EXPECT_EQ(FileReportOrderBy(byExtension).substr(0, 22), "Order By FileExt ASC, ");
  EXPECT_EQ(FileReportOrderBy(app::TFileReportSpec{}), "");

  // Quotes in the catalog name are doubled, and _CAT stays inside the quoted name. NOCASE stands
  // once, after the last term.
  EXPECT_EQ(FileReportJoinSql("Results_1804289383_2", "My \"Cat\"", false, FileReportOrderBy(standard)),
            (std::vector<std::string>{
                "Select * From \"Results_1804289383_2\", \"My \"\"Cat\"\"_CAT\" Where (FTag = Tag)",
                "And (FromArc = \"N\")",
                "Order By FileName ASC, VolumeLabel ASC, FolderName ASC, ArchiveID ASC NOCASE"}));
  EXPECT_EQ(FileReportJoinSql("Results_1_1", "C", true, ""),
            (std::vector<std::string>{"Select * From \"Results_1_1\", \"C_CAT\" Where (FTag = Tag)"}));
  // Size comes second after the name, so rows equal in both are adjacent, as the scan steps need.
  EXPECT_EQ(DupUniqueScanSql("C", true),
            (std::vector<std::string>{"Select * From \"C_CAT\"",
                                      "Order By FileName,FileSize,FolderName,ArchiveID,Tag NOCASE"}));
  EXPECT_EQ(DupUniqueScanSql("C", false),
            (std::vector<std::string>{"Select * From \"C_CAT\"",
                                      "Order By FileName,VolumeLabel,FolderName,ArchiveID NOCASE"}));
}

}  // namespace
}  // namespace reports
