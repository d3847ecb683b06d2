/*
 * Runs the listing functions with a real TZipReader against a fake sink and compares what the sink
 * collected: rows, totals, comment, errors and questions. Archives are either fixture files or
 * images assembled by TZipBuilder and stored in the sink under a full path. TZipRun ties the parts
 * together, and each scenario makes its own, so that comments, modes and answers do not carry
 * over.
 */
#include "cataloging/archives/zip_listing.h"

#include <gtest/gtest.h>

#include "cataloging/archives/fake_archive_sink_testing.h"
#include "cataloging/archives/zip_builder_testing.h"

namespace cataloging {
namespace {

using testing::PackedEntry;
using testing::TZipBuilder;
using testing::ZipFixtureDir;

// A run over the fixture folder, mapped as drive C: by its native path.
struct TZipRun {
  // The reader's callbacks refer to this very object, so a copied TZipRun would still report to
  // the original's sink. Declared before Reader, it is also destroyed after it.
  TFakeArchiveSink Run;
  TZipReader Reader;
  TArchiveLocation Where;

  explicit TZipRun(const std::string& archive, bool inScope = true) {
    ConnectZipReader(Reader, Run);
    Where = {inScope, "\\ARC", ZipFixtureDir() + "/", archive};
  }
  // An archive held in memory under the same folder.
  TZipRun& With(const std::string& name, const std::string& bytes) {
    // The key must equal the path the code under test puts together, so `name` has to match the
    // archive name used in the call.
    Run.Files[Where.FolderPath + name] = bytes;
    return *this;
  }
};

TEST(ZipListing, RecordsEntriesOfARealArchive) {
  TZipRun z("basic.zip");
  ReadZipDirectory(z.Run, z.Reader, z.Where);
  // Four rows for five entries, as the folder entry is not recorded. The attribute value has its
  // top bit set and becomes negative in the cast, just as in the listing code.
  const std::vector<TRecordedEntry> expected = {
      {"FILE_ID.DIZ", "\\ARC", "basic.zip", 35, "2001-02-03", "04:05:06",
       static_cast<int32_t>(0x81A40000u), "diz note"},
      {"readme.txt", "\\ARC", "basic.zip", 12, "2001-02-03", "04:05:06",
       static_cast<int32_t>(0x81A40000u), "readme note"},
      {"a.txt <docs\\>", "\\ARC", "basic.zip", 6, "2001-02-03", "04:05:06",
       static_cast<int32_t>(0x81A40000u), "file a note"},
      {"FILE_ID.DIZ <docs\\>", "\\ARC", "basic.zip", 11, "2001-02-03", "04:05:06",
       static_cast<int32_t>(0x81A40000u), ""},
  };
  EXPECT_EQ(z.Run.Rows, expected);
  EXPECT_EQ(z.Run.ScannedArchiveEntries, 5);  // the folder entry counts too
  EXPECT_EQ(z.Run.ScannedArchiveBytes, 35 + 12 + 6 + 11);
  EXPECT_EQ(z.Run.Comment, "The archive comment");
  EXPECT_TRUE(z.Run.Errors.empty());
}

TEST(ZipListing, ScopeSpecsAndAbort) {
  TZipRun outside("basic.zip", false);
  ReadZipDirectory(outside.Run, outside.Reader, outside.Where);
  EXPECT_TRUE(outside.Run.Rows.empty());
  // Scope decides about recording only; the totals still include each entry.
  EXPECT_EQ(outside.Run.ScannedArchiveEntries, 5);

  TZipRun excluded("basic.zip");
  // The pattern is compared with the bare name, so it drops both the root description file and the
  // one under docs, leaving two of four rows.
  excluded.Run.Exclude[0] = "*.DIZ";
  ReadZipDirectory(excluded.Run, excluded.Reader, excluded.Where);
  ASSERT_EQ(excluded.Run.Rows.size(), 2u);
  EXPECT_EQ(excluded.Run.Rows[0].FileName, "readme.txt");
  EXPECT_EQ(excluded.Run.ScannedArchiveEntries, 5);

  TZipRun aborted("basic.zip");
  // Message 1 comes from loading, 2 and 3 from the first two entries. The second entry is still
  // counted, and the check at the start of the third ends the loop.
  aborted.Run.AbortAfterMessages = 3;  // one for loading, then one per entry
  ReadZipDirectory(aborted.Run, aborted.Reader, aborted.Where);
  EXPECT_EQ(aborted.Run.ScannedArchiveEntries, 2);
}

TEST(ZipListing, SizesAboveTwoGigabytesStayUnsigned) {
  TZipBuilder b;
  b.Entries.push_back(PackedEntry("big.bin", "", 0));
  // Only the stated size is changed, which is enough because listing decodes no data. As a signed
  // 32-bit number it would turn into -1294967296.
  b.Entries[0].UncompressedSize = 3000000000u;
  TZipRun z("BIG.ZIP");
  z.With("BIG.ZIP", b.Build());
  ReadZipDirectory(z.Run, z.Reader, z.Where);
  ASSERT_EQ(z.Run.Rows.size(), 1u);
  EXPECT_EQ(z.Run.Rows[0].Size, 3000000000);
  EXPECT_EQ(z.Run.ScannedArchiveBytes, 3000000000);
}

TEST(ZipListing, CommentsTrimmedWhenListedAndKeptWhenOnlyRead) {
  TZipBuilder b;
  b.Entries.push_back(PackedEntry("a.txt", "a", 0));
  b.Comment = "   ";
  TZipRun listed("BLANK.ZIP");
  listed.With("BLANK.ZIP", b.Build());
  ReadZipDirectory(listed.Run, listed.Reader, listed.Where);
  // The comment of three spaces is trimmed to nothing here, while ReadZipComment below hands over
  // the same comment unchanged.
  EXPECT_EQ(listed.Run.Comment, "");

  TZipRun read("BLANK.ZIP");
  read.With("BLANK.ZIP", b.Build());
  ReadZipComment(read.Run, read.Reader, read.Where.FolderPath, "BLANK.ZIP");
  EXPECT_EQ(read.Run.Comment, "   ");

  TZipRun kept("basic.zip");
  // A comment that is not blank wins over the archive's own.
  kept.Run.Comment = "earlier";
  ReadZipDirectory(kept.Run, kept.Reader, kept.Where);
  EXPECT_EQ(kept.Run.Comment, "earlier");
}

TEST(ZipListing, ReadErrorsAreShownOnlyOnDemand) {
  // An end record of 22 bytes whose total entry count, at offset 10, is five although no directory
  // precedes it. The reader finds an archive but cannot load its entries.
  std::string hopeless = "PK\x05\x06" + std::string(6, '\0') + "\x05" + std::string(11, '\0');
  for (const char* mode : {kExpandOnDemand, kExpandAlways}) {
    SCOPED_TRACE(mode);
    TZipRun damaged("BAD.ZIP");
    damaged.With("BAD.ZIP", hopeless);
    damaged.Run.ExpandMode = mode;
    ReadZipDirectory(damaged.Run, damaged.Reader, damaged.Where);
    // The same failure gives one message in "On Demand" mode and none in "Always".
    EXPECT_EQ(damaged.Run.Errors.size(), std::string(mode) == kExpandOnDemand ? 1u : 0u);
    if (!damaged.Run.Errors.empty()) EXPECT_EQ(damaged.Run.Errors[0], "Error Processing Archive BAD.ZIP");

    // No end record at all: an empty listing and no message.
    TZipRun noEnd("NOEND.ZIP");
    noEnd.With("NOEND.ZIP", "just some bytes, no archive");
    noEnd.Run.ExpandMode = mode;
    ReadZipDirectory(noEnd.Run, noEnd.Reader, noEnd.Where);
    EXPECT_TRUE(noEnd.Run.Rows.empty());
    EXPECT_TRUE(noEnd.Run.Errors.empty());
  }
  // A split archive whose other parts are missing ends as a read error.
  TZipRun split("split.zip");
  split.Run.ExpandMode = kExpandOnDemand;
  ReadZipDirectory(split.Run, split.Reader, split.Where);
  // The whole list is compared, so a second message for the same failure would show up as well.
  EXPECT_EQ(split.Run.Errors, std::vector<std::string>{"Error Processing Archive split.zip"});
}

TEST(ZipListing, SelfExtractingProgramQuestion) {
  // One row of the decision table: the input, the scripted answers, and then the expected number
  // of questions and rows, the comment, and the mode and abort state afterwards.
  struct Case {
    const char* name;
    const char* file;
    std::string mode;
    bool inScope;
    std::vector<TQuestionAnswer> answers;
    size_t questions, rows;
    const char* comment;
    std::string modeAfter;
    bool aborted;
  };
  // The comment arrives in each case that opens a real archive, whether or not it is expanded.
  // Only the plain program and the one out of scope in "Never" mode leave it empty. The "to all"
  // answers are recognised by the changed mode, Cancel by the abort flag.
  const Case cases[] = {
      {"plain program", "plain.exe", kExpandOnDemand, true, {}, 0, 0, "", kExpandOnDemand, false},
      {"Yes", "sfx_adjusted.exe", kExpandOnDemand, true, {TQuestionAnswer::Yes}, 1, 4,
       "The archive comment", kExpandOnDemand, false},
      {"No", "sfx_adjusted.exe", kExpandOnDemand, true, {TQuestionAnswer::No}, 1, 0,
       "The archive comment", kExpandOnDemand, false},
      {"Cancel", "sfx_adjusted.exe", kExpandOnDemand, true, {TQuestionAnswer::Cancel}, 1, 0,
       "The archive comment", kExpandOnDemand, true},
      {"No To All", "sfx_unadjusted.exe", kExpandOnDemand, true, {TQuestionAnswer::NoToAll}, 1, 0,
       "The archive comment", kExpandNever, false},
      {"Yes To All", "sfx_unadjusted.exe", kExpandOnDemand, true, {TQuestionAnswer::YesToAll}, 1,
       4, "The archive comment", kExpandAlways, false},
      {"Always, out of scope", "sfx_adjusted.exe", kExpandAlways, false, {}, 0, 0,
       "The archive comment", kExpandAlways, false},
      {"Never: comment only", "sfx_adjusted.exe", kExpandNever, true, {}, 0, 0,
       "The archive comment", kExpandNever, false},
      {"Never, out of scope", "sfx_adjusted.exe", kExpandNever, false, {}, 0, 0, "", kExpandNever,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TZipRun z(c.file, c.inScope);
    z.Run.ExpandMode = c.mode;
    // Cases that must not ask have no answers to give, and the question count below confirms that
    // none was asked.
    z.Run.Answers = c.answers;
    HandleSfxExe(z.Run, z.Reader, z.Where);
    EXPECT_EQ(z.Run.Questions.size(), c.questions);
    if (c.questions) EXPECT_EQ(z.Run.Questions[0], std::string("Expand SFX ZIP Archive ") + c.file + "?");
    EXPECT_EQ(z.Run.Rows.size(), c.rows);
    EXPECT_EQ(z.Run.Comment, c.comment);
    EXPECT_EQ(z.Run.ExpandMode, c.modeAfter);
    EXPECT_EQ(z.Run.Aborted, c.aborted);
    // The panel shows the program's name during the work and has to be blank again on each path,
    // early returns included.
    EXPECT_EQ(z.Run.NamePanel, "");
  }
  // Listed out of scope in "Always" mode: counted, not recorded.
  TZipRun counted("sfx_adjusted.exe", false);
  // No mode is set here, so the fake's default applies. Out of scope, a count of five can come
  // about only in "Always" mode, so a different default would break this check.
  HandleSfxExe(counted.Run, counted.Reader, counted.Where);
  EXPECT_EQ(counted.Run.ScannedArchiveEntries, 5);
}

TEST(ZipListing, FileIdDizOfEveryMethod) {
  // Covers each rule of DizText at once: three blank lines in front, one of them with a space, are
  // dropped, the blank line in the middle stays, and the final line end adds nothing.
  const std::string diz = "\r\n \r\n\r\nLine A\r\n\r\nLine B\r\n";
  const std::string expected = "Line A\r\n\r\nLine B";
  struct Case { const char* name; uint16_t method, flags; };
  // The same text goes through each method, so a failing case points to its decoder or encoder.
  // Flags 6 sets both implode options, the larger window and the literal tree.
  const Case cases[] = {
      {"stored", 0, 0},           {"shrunk", 1, 0},         {"reduced 1", 2, 0},
      {"reduced 2", 3, 0},        {"reduced 3", 4, 0},      {"reduced 4", 5, 0},
      {"imploded 4K", 6, 0},      {"imploded 8K, 3 trees", 6, 6}, {"deflated", 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TZipBuilder b;
    // Another file comes first, so the description must be found by its name and not by its
    // position.
    b.Entries.push_back(PackedEntry("readme.txt", "other", 0));
    b.Entries.push_back(PackedEntry("FILE_ID.DIZ", diz, c.method, c.flags));
    TZipRun z("DIZ.ZIP");
    z.With("DIZ.ZIP", b.Build());
    // Unlike a listing, reading the description replaces a comment that is already there.
    z.Run.Comment = "archive comment";
    ReadFileIdDiz(z.Run, z.Reader, z.Where.FolderPath, "DIZ.ZIP");
    EXPECT_EQ(z.Run.Comment, expected);
    EXPECT_EQ(z.Run.OperationLabel, "");
    EXPECT_EQ(z.Run.NamePanel, "");
  }
}

TEST(ZipListing, FileIdDizOfRealArchives) {
  struct Case { const char* file; const char* comment; std::vector<std::string> errors; };
  // An archive that cannot be read or decrypted leaves the comment as it was, without a message.
  // The program file shows that a self-extracting archive is read in the same way as a plain one.
  const Case cases[] = {
      {"basic.zip", "First line\r\n\r\nSecond line", {}},
      {"stored.zip", "First line\r\n\r\nSecond line", {}},
      {"sfx_adjusted.exe", "First line\r\n\r\nSecond line", {}},
      {"encrypted.zip", "unchanged", {}},
      {"renamed/split.zip", "Split description", {}},
      {"split.zip", "unchanged", {}},  // its first part cannot be found
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TZipRun z(c.file);
    z.Run.Comment = "unchanged";
    ReadFileIdDiz(z.Run, z.Reader, z.Where.FolderPath, c.file);
    EXPECT_EQ(z.Run.Comment, c.comment);
    // An empty list here means that the failure stayed silent, in contrast to the same split
    // archive when it is listed.
    EXPECT_EQ(z.Run.Errors, c.errors);
  }
}

TEST(ZipListing, FileIdDizThatIsNotRead) {
  auto bzip2 = PackedEntry("FILE_ID.DIZ", "text", 0);
  // The method number is changed after packing, so the entry claims bzip2 over stored bytes. The
  // reader has to refuse it by number, before the data matters.
  bzip2.Method = 12;
  TZipBuilder unknown;
  unknown.Entries.push_back(bzip2);
  TZipRun z("BZ.ZIP");
  z.With("BZ.ZIP", unknown.Build());
  z.Run.Comment = "kept";
  ReadFileIdDiz(z.Run, z.Reader, z.Where.FolderPath, "BZ.ZIP");
  EXPECT_EQ(z.Run.Comment, "kept");
  // The text comes from the reader's message box, which ConnectZipReader routes to the sink's
  // errors.
  EXPECT_EQ(z.Run.Errors, std::vector<std::string>{"Unknown Compression Method"});

  // Only blank lines: the comment becomes empty.
  TZipBuilder blank;
  blank.Entries.push_back(PackedEntry("FILE_ID.DIZ", "\r\n  \r\n", 0));
  TZipRun e("BLANK.ZIP");
  e.With("BLANK.ZIP", blank.Build());
  e.Run.Comment = "archive comment";
  ReadFileIdDiz(e.Run, e.Reader, e.Where.FolderPath, "BLANK.ZIP");
  // An empty description counts as found and wipes the earlier comment, unlike the unreadable one
  // above.
  EXPECT_EQ(e.Run.Comment, "");
}

TEST(DizText, LinesAndCodePage) {
  // Bare LF input comes out with CR LF. The three blank lines in front go, and the one between A
  // and B stays.
  EXPECT_EQ(DizText("\n\n  \nA\n\nB"), "A\r\n\r\nB");
  // A lone CR ends a line, while CR LF counts as one end; taken as two, it would put an empty line
  // between B and C.
  EXPECT_EQ(DizText("A\rB\r\nC\n"), "A\r\nB\r\nC");
  EXPECT_EQ(DizText(""), "");
}

}  // namespace
}  // namespace cataloging
