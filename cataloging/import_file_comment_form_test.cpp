/*
 * Runs the comment import window against a small catalog and checks the comments, the counters and
 * buttons of the status panel, and the table of pointers to changed rows. A test writes an input
 * file, sets the profile through the fixture and calls the button's handler directly, so the
 * import is over when the call returns. Failures come from a throwing row callback, a read that
 * fails at a chosen line, or a stop queued beforehand. Expected message boxes are announced first
 * through ScriptMessages. The last test calls the text helpers without a window.
 */
#include "cataloging/import_file_comment_form.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/window_factory.h"
#include "cataloging/import_testing.h"
#include "ui/script_testing.h"

namespace cataloging {
namespace {

using Texts = std::vector<std::string>;

class ImportFileCommentFormTest : public testing::TImportTest {
 protected:
  void SetUp() override {
    testing::TImportTest::SetUp();
    // The fields are name, volume, folder, archive and comment. README.TXT occurs three times,
    // once inside an archive with an old comment, OTHER.TXT is there to show that unrelated rows
    // stay untouched, and FILENAME is a file name that looks like a column heading.
    AddRows({{"README.TXT", "VOL1", "\\", "", ""},
             {"README.TXT", "VOL2", "\\DOCS", "", ""},
             {"README.TXT", "VOL2", "\\DOCS", "A.ZIP", "old text"},
             {"OTHER.TXT", "VOL1", "\\", "", ""},
             {"FILENAME", "VOL1", "\\", "", ""}});
    form = std::make_unique<TImportFileCommentForm>();
    // Opens the profiles without showing the window; the flag it sets keeps a later show() from
    // opening them again.
    form->FormShow();
  }
  void TearDown() override {
    // The form goes first, so that its tables are closed before the base class tears down.
    form.reset();
    testing::TImportTest::TearDown();
  }

  // Sets fields of the profile on screen, as the user would before importing.
  void Profile(const std::string& importFrom, const std::vector<std::pair<const char*, int>>& numbers,
               const std::string& criteria = "Do Not Overwrite") {
    // Only the fields listed in numbers change; the others keep what an earlier call in the same
    // test gave them, so a test that set SkipLines has to set it back to 0 itself.
    form->ProfileTable.Edit();
    form->ProfileTable.FieldByName("ImportFrom").SetAsString(importFrom);
    for (const auto& [field, value] : numbers) form->ProfileTable.FieldByName(field).SetAsInteger(value);
    form->ProfileTable.FieldByName("CmtProcCriteria").SetAsString(criteria);
    form->ProfileTable.Post();
  }
  Texts Pointers() {
    // The marker tells a table that does not exist from one that is merely empty, which would give
    // an empty list.
    if (!TableExists(Program.Folder, "ImportCmtPtrs")) return {"<none>"};
    return Column(Program.Folder, "ImportCmtPtrs", "FTag");
  }
  // Lines read, matches found and comments updated, in that order: "2/3/2" is two lines, three
  // matching rows and two of them written.
  std::string Counters() {
    return form->LinesReadPanel->text().toStdString() + "/" + form->MatchesFoundPanel->text().toStdString() + "/" +
           form->CommentsUpdatedPanel->text().toStdString();
  }

  std::unique_ptr<TImportFileCommentForm> form;
};

TEST_F(ImportFileCommentFormTest, TheProfilesTableIsMadeWithItsDefaultRecord) {
  ASSERT_TRUE(form->ProfileTable.Active());
  EXPECT_EQ(form->ProfileTable.RecordCount(), 1);
  EXPECT_EQ(form->ProfileTable.FieldByName("ProfileName").AsString(), "DEFAULT");
  // Index 0 is the file name and index 4 the comment; with the defaults column 17 belongs to
  // neither.
  const std::vector<TColumnSpan> columns = form->Columns();
  EXPECT_EQ(columns[0].Start, 1);
  EXPECT_EQ(columns[0].End, 16);
  EXPECT_EQ(columns[4].Start, 18);
  EXPECT_EQ(columns[4].End, 255);
  EXPECT_EQ(form->ProfileTable.FieldByName("CmtProcCriteria").AsString(), "Do Not Overwrite");
  // A new profile starts from the same values; a blank or taken name is refused.
  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral("A Profile With This Name Aleady Exists - Please Change It"))
      .Answer(QStringLiteral("The Profile Name Cannot Be Blank"));
  // The appended record still bears the default name, so the first Post meets the existing
  // profile. A refused Post leaves the record pending, which is why the test can correct the name
  // and post again.
  form->ProfileTable.Append();
  EXPECT_EQ(form->ProfileTable.FieldByName("CmtEndCol").AsInteger(), 255);
  EXPECT_ANY_THROW(form->ProfileTable.Post());
  form->ProfileTable.FieldByName("ProfileName").SetAsString("  ");
  EXPECT_ANY_THROW(form->ProfileTable.Post());
  form->ProfileTable.FieldByName("ProfileName").SetAsString("LISTS");
  form->ProfileTable.Post();
  EXPECT_EQ(form->ProfileTable.RecordCount(), 2);
}

TEST_F(ImportFileCommentFormTest, TheDefaultProfileWritesAContinuedCommentToEveryRowOfThatName) {
  // The second line starts with 17 blanks, so columns 1 to 16 hold no name and its text begins at
  // column 18. It therefore continues the comment above, joined to it by a line break.
  Profile(WriteInput("a.txt", "README.TXT        First line\r\n" + std::string(17, ' ') + "second line\r\n"), {});
  form->BitBtn3Click();
  const auto comments = Comments();
  EXPECT_EQ(comments.at("README.TXT|VOL1|\\|"), "First line\r\nsecond line");
  EXPECT_EQ(comments.at("README.TXT|VOL2|\\DOCS|"), "First line\r\nsecond line");
  EXPECT_EQ(comments.at("README.TXT|VOL2|\\DOCS|A.ZIP"), "old text");  // Do Not Overwrite
  EXPECT_EQ(comments.at("OTHER.TXT|VOL1|\\|"), "");
  // Three README.TXT rows matched but two were written, because the one in A.ZIP already had a
  // comment; the pointer table lists only the written ones.
  EXPECT_EQ(Counters(), "2/3/2");
  EXPECT_EQ(Pointers().size(), 2u);
  // The form is not on screen here, so isVisible would be false for every button; isVisibleTo asks
  // whether the button would show if the form did.
  EXPECT_TRUE(form->DoneBtn->isVisibleTo(form.get()));
  EXPECT_TRUE(form->EditCmtsBtn->isVisibleTo(form.get()));
  EXPECT_FALSE(form->StopBtn->isVisibleTo(form.get()));
  // Done deletes the pointer table.
  form->DoneBtnClick();
  EXPECT_EQ(Pointers(), Texts{"<none>"});
  EXPECT_FALSE(form->StatusPanel->isVisibleTo(form.get()));
}

TEST_F(ImportFileCommentFormTest, TheProcessingOptionsDecideWhatHappensToAnOldComment) {
  struct Case {
    const char* criteria;
    const char* zipComment;
    const char* counters;
  };
  const Case cases[] = {
      {"Do Not Overwrite", "old text", "1/3/2"},
      {"Overwrite Existing", "new", "1/3/3"},
      {"Append To Existing", "old text\r\nnew", "1/3/3"},
  };
  const std::string input = WriteInput("b.txt", "README.TXT        new\n");
  // Only the A.ZIP row is put back between cases. The other two README.TXT rows keep "new" from
  // the first pass, and overwriting them with the same text still counts, hence 3 updates in the
  // second case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.criteria);
    Profile(input, {}, c.criteria);
    form->BitBtn3Click();
    EXPECT_EQ(Comments().at("README.TXT|VOL2|\\DOCS|A.ZIP"), c.zipComment);
    EXPECT_EQ(Counters(), c.counters);
    // Back to the old text for the next case.
    query::TIsamTable table;
    table.SetDatabaseName(Data.Folder);
    table.SetTableName(app::CatalogTableName("DISKS"));
    table.Open();
    table.BeginKeyEntry();
    table.FieldByName("FileName").SetAsString("README.TXT");
    table.FieldByName("VolumeLabel").SetAsString("VOL2");
    table.FieldByName("FolderName").SetAsString("\\DOCS");
    table.FieldByName("ArchiveID").SetAsString("A.ZIP");
    ASSERT_TRUE(table.SeekKey());
    table.Edit();
    table.FieldByName("Comment").SetAsString("old text");
    table.Post();
    table.Close();
  }
}

// Key columns narrow the match; each row changed is listed once however
// often it changed.
TEST_F(ImportFileCommentFormTest, KeyColumnsNarrowTheMatchAndPointersAreListedOnce) {
  //            1234567890123456789012345678901234567890
  const std::string line1 = "README.TXT VOL2   \\DOCS     A.ZIP    one";
  // In the text, where the backslash is a single character, VOL2 stands in columns 12 to 15, \DOCS
  // in 19 to 23, A.ZIP in 29 to 33 and the comment from 38 on. Each lies inside its range below
  // with blanks around it that must be trimmed away.
  const std::string line2 = "README.TXT VOL2   \\DOCS     A.ZIP    two";
  const std::string line3 = "README.TXT VOL1   \\                  three";
  Profile(WriteInput("c.txt", line1 + "\n" + line2 + "\n" + line3 + "\n"),
          {{"FNStartCol", 1}, {"FNEndCol", 10}, {"VLStartCol", 12}, {"VLEndCol", 17},
           {"FldStartCol", 19}, {"FldEndCol", 27}, {"ArcStartCol", 28}, {"ArcEndCol", 36},
           {"CmtStartCol", 37}, {"CmtEndCol", 60}},
          "Append To Existing");
  form->BitBtn3Click();
  const auto comments = Comments();
  // Both lines name the same row, so the second is appended to what the first has just written,
  // not to the text from before the import.
  EXPECT_EQ(comments.at("README.TXT|VOL2|\\DOCS|A.ZIP"), "old text\r\none\r\ntwo");
  EXPECT_EQ(comments.at("README.TXT|VOL1|\\|"), "three");
  // The file in the folder itself shares name, volume and folder with the one in A.ZIP; only the
  // archive columns keep it out of the match.
  EXPECT_EQ(comments.at("README.TXT|VOL2|\\DOCS|"), "");
  EXPECT_EQ(Counters(), "3/3/3");
  // Three updates but two pointers, since the first two lines changed the same row.
  EXPECT_EQ(Pointers().size(), 2u);
}

TEST_F(ImportFileCommentFormTest, SkippedLinesBlankCommentsAndUnknownNamesChangeNothing) {
  Profile(WriteInput("d.txt", "README.TXT        skipped\nheader\nheader\n"
                              "README.TXT\nNOSUCH.TXT        text\nFILENAME          \"COMMENT\"\n"),
          {{"SkipLines", 3}});
  form->BitBtn3Click();
  const auto comments = Comments();
  // The only README.TXT line with a comment is among the three skipped, and the later one has a
  // name but no text, so the row stays blank.
  EXPECT_EQ(comments.at("README.TXT|VOL1|\\|"), "");
  // A value spelling a column is a value.
  EXPECT_EQ(comments.at("FILENAME|VOL1|\\|"), "\"COMMENT\"");
  EXPECT_EQ(comments.at("OTHER.TXT|VOL1|\\|"), "");
  // Six lines less the three skipped leave 3 read. README.TXT without a comment does not count as
  // a match and NOSUCH.TXT has no row, so FILENAME alone gives the 1 match and 1 update.
  EXPECT_EQ(Counters(), "3/1/1");
  // A second import that changes nothing offers no editing.
  Profile(WriteInput("e.txt", "NOSUCH.TXT        text\n"), {{"SkipLines", 0}});
  form->BitBtn3Click();
  EXPECT_FALSE(form->EditCmtsBtn->isVisibleTo(form.get()));
  EXPECT_TRUE(form->DoneBtn->isVisibleTo(form.get()));
}

TEST_F(ImportFileCommentFormTest, RefusalsComeBeforeTheFileIsOpened) {
  struct Case {
    std::vector<std::pair<const char*, int>> numbers;
    std::string importFrom;
    const char* message;
  };
  // "/no/such" cannot be opened, so a column message for it proves that the columns are checked
  // first. Where volume and folder are both reversed, the folder is the one reported, which fixes
  // the order of the checks. "/" is a directory and has to be refused like a missing file.
  const Case cases[] = {
      {{}, " ", "You Must Specify A File From Which To Import Comments"},
      {{{"FNStartCol", 0}, {"FNEndCol", 0}}, "/no/such", "The Starting And Ending Columns For The FileName Cannot Be Zero"},
      {{{"FNStartCol", 5}, {"FNEndCol", 4}}, "/no/such",
       "The Ending Column For The FileName Cannot Be Less Than Its Starting Column"},
      {{{"VLStartCol", 9}, {"VLEndCol", 2}, {"FldStartCol", 9}, {"FldEndCol", 2}}, "/no/such",
       "The Ending Column For The Folder Name Cannot Be Less Than Its Starting Column"},
      {{{"CmtStartCol", 0}, {"CmtEndCol", 0}}, "/no/such", "The Starting And Ending Columns For The Comment Cannot Be Zero"},
      {{}, "/no/such", "Error Opening Specified Input File"},
      {{}, "/", "Error Opening Specified Input File"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Profile(c.importFrom, c.numbers);
    ui::ScriptMessages messages;
    messages.Answer(QString::fromUtf8(c.message));
    form->BitBtn3Click();
    // No pointer table and no status panel: the refusal came before the import had begun.
    EXPECT_EQ(Pointers(), Texts{"<none>"});
    EXPECT_FALSE(form->StatusPanel->isVisibleTo(form.get()));
    // The next case sets only its own columns, so the wrong ones of this case have to be replaced
    // by the defaults.
    form->ProfileTable.Edit();
    FillCommentProfileDefaults(form->ProfileTable);
    form->ProfileTable.Post();
  }
}

TEST_F(ImportFileCommentFormTest, AStopBeforeAnyChangeLeavesNoPointersAndHidesTheStatus) {
  Profile(WriteInput("f.txt", "NOSUCH.TXT        text\nOTHER.TXT         later\n"), {});
  // Shown for real, so that isVisible below speaks of the panel itself and not of a window that
  // was never shown.
  form->show();
  // The queued call waits until the import processes messages for the first time. Called directly,
  // it would come too early: running_ would still be null, and BitBtn3Click would clear the form's
  // flag again.
  QMetaObject::invokeMethod(form.get(), [this] { form->StopBtnClick(); }, Qt::QueuedConnection);
  form->BitBtn3Click();
  EXPECT_TRUE(form->StopRequested);
  EXPECT_EQ(Pointers(), Texts{"<none>"});
  EXPECT_FALSE(form->StatusPanel->isVisible());
  // OTHER.TXT stands on the second line and would have matched, so its blank comment shows that
  // the stop came before that text was written.
  EXPECT_EQ(Comments().at("OTHER.TXT|VOL1|\\|"), "");
}

TEST_F(ImportFileCommentFormTest, AReadErrorKeepsWhatWasWrittenAndDropsThePendingComment) {
  // Read through the form's own file object is not reachable; the import
  // runs on a file that fails at its third line.
  const std::string path =
      WriteInput("g.txt", "OTHER.TXT         kept\nREADME.TXT        dropped\nFILENAME          never\n");
  TCommentImportSettings settings;
  // The same spans as the default profile: name in 1 to 16 and comment from 18 on, while {0, 0}
  // leaves volume, folder and archive out of the match.
  settings.Columns = {{1, 16}, {0, 0}, {0, 0}, {0, 0}, {18, 255}};
  settings.Criteria = "Do Not Overwrite";
  TImportTextFile file;
  ASSERT_TRUE(file.Open(path));
  file.FailAtLine = 3;
  TFileCommentImport import(settings);
  int errors = 0;
  import.OnReadError = [&] { ++errors; };
  EXPECT_EQ(import.Run(file), TFileCommentImport::ieReadError);
  EXPECT_EQ(errors, 1);
  // A read error ends the import with its own result and is not to be mistaken for a stop by the
  // user.
  EXPECT_FALSE(import.StopRequested);
  const auto comments = Comments();
  EXPECT_EQ(comments.at("OTHER.TXT|VOL1|\\|"), "kept");
  EXPECT_EQ(comments.at("README.TXT|VOL1|\\|"), "");
  EXPECT_EQ(import.CommentsUpdated, 1);
}

TEST_F(ImportFileCommentFormTest, AnEngineFailureHalfwayLeavesTheCatalogAsItWas) {
  Profile(WriteInput("h.txt", "OTHER.TXT         one\nREADME.TXT        two\n"), {});
  const auto before = Comments();
  int changed = 0;
  form->AfterRowChanged = [&](int32_t) {
    // The first changed row passes and the second throws, so the catalog has a change to take
    // back; comparing it with the comments from before would prove nothing if the very first row
    // failed.
    if (++changed == 2) throw std::runtime_error("injected");
  };
  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral("injected"));
  form->BitBtn3Click();
  EXPECT_EQ(Comments(), before);
  EXPECT_EQ(Pointers(), Texts{"<none>"});
  EXPECT_FALSE(form->StatusPanel->isVisibleTo(form.get()));
  // The catalog takes the next import.
  form->AfterRowChanged = nullptr;
  // The same file goes through once the callback is gone, which shows that the failed run left no
  // pending edit or open transaction in the way.
  form->BitBtn3Click();
  EXPECT_EQ(Comments().at("OTHER.TXT|VOL1|\\|"), "one");
}

// With the catalog in the program folder the pointers share the import's
// transaction; a failure still leaves neither changes nor pointers.
TEST_F(ImportFileCommentFormTest, OneFolderForCatalogAndPointersRollsBackTheSame) {
  // The fixture's form is dropped before the catalog folder changes, and the new one opens its
  // profiles after the change.
  form.reset();
  app::ProgramState().CatalogFolder = Program.Folder;
  MakeCatalogTables();
  // The fixture's rows stay behind in the first folder, so this catalog gets two of its own.
  AddRows({{"OTHER.TXT", "VOL1", "\\", "", ""}, {"README.TXT", "VOL1", "\\", "", ""}});
  form = std::make_unique<TImportFileCommentForm>();
  form->FormShow();
  Profile(WriteInput("k.txt", "OTHER.TXT         one\nREADME.TXT        two\n"), {});
  int changed = 0;
  form->AfterRowChanged = [&](int32_t) {
    if (++changed == 2) throw std::runtime_error("injected");
  };
  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral("injected"));
  form->BitBtn3Click();
  EXPECT_EQ(Comments().at("OTHER.TXT|VOL1|\\|"), "");
  EXPECT_EQ(Pointers(), Texts{"<none>"});
  form->AfterRowChanged = nullptr;
  form->BitBtn3Click();
  EXPECT_EQ(Comments().at("README.TXT|VOL1|\\|"), "two");
  // Without an archive row each of the two names matches one row, so both are written and each
  // gets a pointer.
  EXPECT_EQ(Pointers().size(), 2u);
}

TEST_F(ImportFileCommentFormTest, MalformedLinesAreCountedAndReported) {
  // The first line has two stray bytes, the second a lead byte followed by a period instead of the
  // rest of its character.
  Profile(WriteInput("i.txt", "OTHER.TXT         bad \xff\xfe bytes\nREADME\xc3.TXT       x\n"), {});
  ui::ScriptMessages messages;
  // Lines are counted, not bytes: the two bad bytes of the first line count once, which makes 2 in
  // all.
  messages.Answer(QString::fromStdString(MalformedLinesMessage(2)));
  form->BitBtn3Click();
  // Each bad byte becomes one private-use character, U+F000 plus the byte: FF turns into U+F0FF,
  // written EF 83 BF, and FE into U+F0FE, written EF 83 BE.
  EXPECT_EQ(Comments().at("OTHER.TXT|VOL1|\\|"), "bad \xef\x83\xbf\xef\x83\xbe bytes");
}

TEST_F(ImportFileCommentFormTest, ClosingDeletesThePointerTableAndTheMainWindowFindsTheForm) {
  Profile(WriteInput("j.txt", "OTHER.TXT         one\n"), {});
  form->BitBtn3Click();
  EXPECT_EQ(Pointers().size(), 1u);
  // Closed without Done, so the pointer table has to go by way of FormClose.
  form->FormClose();
  EXPECT_EQ(Pointers(), Texts{"<none>"});
  RegisterImportFileCommentForm();
  std::unique_ptr<ui::TForm> made(app::CatalogingWindows().Create(QStringLiteral("TImportFileCommentForm"), nullptr));
  // The registry is shared by the whole program, so the name is taken out again before other tests
  // run.
  app::CatalogingWindows().Unregister(QStringLiteral("TImportFileCommentForm"));
  EXPECT_NE(dynamic_cast<TImportFileCommentForm*>(made.get()), nullptr);
}

TEST(ImportTextColumns, CountCharactersFromOne) {
  struct Case {
    const char* line;
    int start, end;
    const char* text;
  };
  // The length is end minus start plus one, so 0 to 2 asks for three characters and, starting at
  // the first, gives "ABC"; 3 to 2 asks for none. An end beyond the line is cut to what is there.
  // In "äöüß" characters count and not bytes, though each takes two bytes in UTF-8.
  const Case cases[] = {
      {"ABCDEF", 2, 4, "BCD"},     {"ABCDEF", 0, 2, "ABC"},  {"ABC", 2, 9, "BC"},
      {"ABC", 5, 9, ""},           {"äöüß", 2, 3, "öü"},     {"ABC", 3, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(LineColumns(c.line, c.start, c.end), c.text);
  }
  EXPECT_EQ(TrimControls("\t x \r"), "x");
  bool changed = false;
  // The backslash is left alone, while the stray byte 80 becomes U+F080, written EF 82 80; changed
  // starts false and must report that the text was altered.
  EXPECT_EQ(ValidImportText("A\\B\x80", changed), "A\\B\xef\x82\x80");
  EXPECT_TRUE(changed);
}

}  // namespace
}  // namespace cataloging
