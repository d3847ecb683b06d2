/*
 * Runs the comment editor against a small catalog of five rows and checks what it lists, what it
 * writes back and which messages it shows. Most tests go through RunEditor, which scripts the
 * criteria window, runs a main-window command and then works on the open editor inside a callback.
 * Others build the form with OpenDirect, for filters without a command or for state that must be
 * set by hand. Dialogs and messages are answered from scripts that have to be in place before the
 * step that raises them. Results are read from the open form and, after it has closed, from the
 * table itself.
 */
#include "tools/edit_file_comment_form.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <QTemporaryDir>

#include <cerrno>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/command_table.h"
#include "app/get_string_form.h"
#include "app/main_form.h"
#include "app/window_factory.h"
#include "cataloging/select_volume_id_form.h"
#include "platform/shell.h"
#include "platform/volumes.h"
#include "reports/cataloged_file_opener.h"
#include "tools/criteria_windows_testing.h"
#include "tools/tool_catalog_testing.h"
#include "ui/db_grid.h"
#include "ui/script_testing.h"

namespace tools {
namespace {

using app::TCommand;
using V = std::vector<std::string>;

double Day(int y, int m, int d) { return platform::EncodeDate(y, m, d); }

// Tags follow the order of the rows: README 1, DOOM 2, NOTES 3, PHOTO 4,
// PLAIN 5. The list shows them by file name.
class EditFileCommentFormTest : public testing::TToolCatalogTest {
 protected:
  void SetUp() override {
    testing::TToolCatalogTest::SetUp();
    // The rows sit on the edges of the filters. README has a comment over two lines and the date
    // used as the limit in the date cases. NOTES is inside an archive, is exactly 300 bytes and
    // has a category but no comment. PHOTO has a comment made only of spaces, which must count as
    // blank. PLAIN> ends in the same character as an archive entry but has no path in its name.
    AddFiles({
        {"README.TXT", "GAMES", "\\", "", 100, Day(2003, 1, 1), "", "old\r\ndisk"},
        {"DOOM.WAD", "GAMES", "\\DOOM\\", "", 5000, Day(2003, 6, 1), "GAMES", "Red and green"},
        {"NOTES.TXT <\\DOCS\\>", "BACKUP", "\\", "DOCS.ZIP", 300, Day(2002, 1, 1), "DOCS", ""},
        {"PHOTO.JPG", "PHOTOS", "\\2003\\", "", 200000, Day(2004, 1, 1), "", "  "},
        {"PLAIN>", "BACKUP", "\\", "", 0, Day(2003, 1, 2), "", "blue"},
    });
    cataloging::RegisterSelectVolumeIDForm();
    RegisterEditFileCommentForm();
  }
  void TearDown() override {
    // SetUp registers both windows again for each test, so they are taken out here before the base
    // fixture is torn down.
    app::ToolWindows().Unregister(QStringLiteral("TEditFileCommentForm"));
    app::CatalogingWindows().Unregister(QStringLiteral("TSelectVolumeIDForm"));
    testing::TToolCatalogTest::TearDown();
  }

  static V Listed(TEditFileCommentForm& f) {
    V names;
    // Reading the list moves the table's cursor, so the position is saved here and restored below;
    // callers can check the list in the middle of a test without losing their row.
    const data::TBookmark at = f.CatalogTable.GetBookmark();
    for (f.CatalogTable.First(); !f.CatalogTable.Eof(); f.CatalogTable.Next())
      names.push_back(f.CatalogTable.FieldByName("FileName").AsString());
    f.CatalogTable.GotoBookmark(at);
    return names;
  }
  static std::string Current(TEditFileCommentForm& f) { return f.CatalogTable.FieldByName("FileName").AsString(); }
  static std::string Field(TEditFileCommentForm& f, const char* name) {
    return f.CatalogTable.FieldByName(name).AsString();
  }
  static void GoTo(TEditFileCommentForm& f, const std::string& name) {
    // Searches from the first row, so the result does not depend on where the cursor was. A
    // missing name records a failure but does not stop the test, and the cursor is then at the end
    // of the table.
    for (f.CatalogTable.First(); !f.CatalogTable.Eof(); f.CatalogTable.Next())
      if (Current(f) == name) return;
    ADD_FAILURE() << name << " is not listed";
  }

  // Runs a main-window command; the editor, when it opens, runs `edit`.
  void RunEditor(TCommand command, const std::function<void(TEditFileCommentForm&)>& edit,
                 const std::function<void(ui::ScriptModal&)>& criteria = {}) {
    app::TMainForm main;
    ui::ScriptModal modal;
    // The criteria answers must be scripted before RunCommand, because the command asks for its
    // criteria before it opens the editor.
    if (criteria) criteria(modal);
    // The callback runs while the editor is open, so edit works on live tables and buttons.
    // Returning mrCancel then ends the window, and checks made after RunEditor see only what was
    // written to the table.
    modal.Answer<TEditFileCommentForm>(QStringLiteral("TEditFileCommentForm"), [&](TEditFileCommentForm& f) {
      edit(f);
      return ui::mrCancel;
    });
    main.RunCommand(command);
  }

  // The editor opened through the contract, as the comment import does.
  std::unique_ptr<TEditFileCommentForm> OpenDirect(const app::TFileCommentFilter& filter) {
    auto f = std::make_unique<TEditFileCommentForm>();
    // The filter and the table's location have to be set before the table is opened. The caller
    // owns the returned form and can change its state before the first edit.
    f->SetUp(Program.Folder, Data.Folder, "Test_CAT", filter);
    f->OpenCatalogTable();
    return f;
  }

  testing::TFakeCriteriaWindows fakes_;
};

ui::ScriptModal::TAnswer TextAnswer(const char* text) {
  // The lambda keeps only the pointer, so the text must outlive the script; the callers pass
  // string literals. The cast is unchecked, so this answer may be given only for TGetStringForm.
  return [text](ui::TForm& form) {
    static_cast<app::TGetStringForm&>(form).SetText(QString::fromUtf8(text));
    return ui::mrOk;
  };
}

TEST_F(EditFileCommentFormTest, EveryFilterModeListsTheRowsThatPassIt) {
  using testing::Criteria;
  struct Case {
    const char* name;
    TCommand command;
    std::function<void(ui::ScriptModal&)> criteria;
    V listed;
  };
  // Wraps a mask into a script step that answers the text prompt, for the cases that need a single
  // string.
  auto text = [](const char* t) {
    return [t](ui::ScriptModal& m) { m.Answer(QStringLiteral("TGetStringForm"), TextAnswer(t)); };
  };
  auto ok = [](const char* window, std::function<void()> set) {
    return [window, set](ui::ScriptModal& m) {
      // The shared criteria are reset when the case runs and not when the array is built, so a
      // size, date or flag set by one case cannot leak into the next.
      Criteria() = {};
      set();
      m.Answer(QLatin1String(window), ui::mrOk);
    };
  };
  // The expected names are in file name order, not in the order the rows were added. The limits
  // are chosen to show which comparisons are strict: with size 300, GT lists 5000 and 200000 but
  // not NOTES at exactly 300, while the default choice lists NOTES alone. With the date
  // 2003-01-01, LT lists only NOTES from 2002, LE adds README from that very day, and PLAIN>, one
  // day later, stays out of both.
  const Case cases[] = {
      {"1 volume mask", TCommand::CommentByVolumeID,
       [](ui::ScriptModal& m) {
         m.Answer<cataloging::TSelectVolumeIDForm>(QStringLiteral("TSelectVolumeIDForm"),
                                                   [](cataloging::TSelectVolumeIDForm& f) {
                                                     // The mask is in lower case and still finds the
                                                     // volume GAMES, so matching ignores case.
                                                     f.VSpec->setText(QStringLiteral("gam*"));
                                                     f.BitBtn1Click();
                                                     return ui::mrCancel;
                                                   });
       },
       {"DOOM.WAD", "README.TXT"}},
      {"2 file mask cuts an archive entry's path", TCommand::CommentByFileSpec, text("*.TXT"),
       {"NOTES.TXT <\\DOCS\\>", "README.TXT"}},
      {"2 a plain name ending in > is matched whole", TCommand::CommentByFileSpec, text("*>"), {"PLAIN>"}},
      {"3 folder mask", TCommand::CommentByFolderName, text("\\DOOM\\*"), {"DOOM.WAD"}},
      {"3 star takes backslashes", TCommand::CommentByFolderName, text("*2003*"), {"PHOTO.JPG"}},
      {"4 archive mask", TCommand::CommentByArchiveID, text("*.zip"), {"NOTES.TXT <\\DOCS\\>"}},
      {"5 size greater", TCommand::CommentByFileSize,
       ok("TGetFileSizeDateForm", [] { Criteria().Size = 300, Criteria().Choices = {.GT = true}; }),
       {"DOOM.WAD", "PHOTO.JPG"}},
      {"5 size equal", TCommand::CommentByFileSize, ok("TGetFileSizeDateForm", [] { Criteria().Size = 300; }),
       {"NOTES.TXT <\\DOCS\\>"}},
      {"6 date before", TCommand::CommentByFileDate,
       ok("TGetFileSizeDateForm", [] { Criteria().Date = Day(2003, 1, 1), Criteria().Choices = {.LT = true}; }),
       {"NOTES.TXT <\\DOCS\\>"}},
      {"6 date on or before", TCommand::CommentByFileDate,
       ok("TGetFileSizeDateForm", [] { Criteria().Date = Day(2003, 1, 1), Criteria().Choices = {.LE = true}; }),
       {"NOTES.TXT <\\DOCS\\>", "README.TXT"}},
      {"7 category", TCommand::CommentByCategory, ok("TCategoryForm", [] { Criteria().Code = "GAMES"; }),
       {"DOOM.WAD"}},
      {"7 empty category", TCommand::CommentByEmptyCategory, {}, {"PHOTO.JPG", "PLAIN>", "README.TXT"}},
      {"8 phrase over two lines", TCommand::CommentByFileComment,
       ok("TGetCommentForm", [] { Criteria().Lines = {"old ", "", " Disk"}; }), {"README.TXT"}},
      {"9 one of two keywords", TCommand::CommentByFileComment,
       ok("TGetCommentForm",
          [] {
            // One keyword of the two is enough, and case is ignored. The double blank between the
            // words must not act as a third, empty keyword that lets other rows through.
            Criteria().Lines = {"RED  GREEN"};
            Criteria().MatchText = false, Criteria().Some = true, Criteria().Required = 1;
          }),
       {"DOOM.WAD"}},
      {"9 all keywords", TCommand::CommentByFileComment,
       ok("TGetCommentForm",
          [] {
            // DOOM holds red and PLAIN> holds blue, but no row holds both, so the list is empty.
            Criteria().Lines = {"red blue"};
            Criteria().MatchText = false, Criteria().All = true;
          }),
       {}},
      {"10 empty comment", TCommand::CommentByEmptyComment, {}, {"NOTES.TXT <\\DOCS\\>", "PHOTO.JPG"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The placeholder tells an editor that never opened from one that opened on no rows, which
    // matters for the case that expects an empty list.
    V listed{"<not opened>"};
    RunEditor(c.command, [&](TEditFileCommentForm& f) { listed = Listed(f); }, c.criteria);
    EXPECT_EQ(listed, c.listed);
  }

  // 11: the rows the comment import changed, through its pointer table.
  {
    query::TIsamTable pointers;
    // The pointer table goes into the folder that OpenDirect passes to SetUp as the system folder.
    pointers.SetDatabaseName(Program.Folder);
    pointers.SetTableName("ImportCmtPtrs");
    pointers.FieldDefs().Add("FTag", data::ftInteger, 0, true);
    pointers.IndexDefs().Add("", "FTag", data::ixPrimary | data::ixUnique);
    pointers.CreateTable();
    pointers.Open();
    // The tags are added as 5 then 1, and name the rows PLAIN> and README.
    for (int tag : {5, 1}) {
      pointers.Append();
      pointers.FieldByName("FTag").SetAsInteger(tag);
      pointers.Post();
    }
    pointers.Close();
    app::TFileCommentFilter filter;
    // No command in the cases above leads to this mode, so the form is opened directly with a
    // filter made by hand.
    filter.FilterMode = 11;
    auto f = OpenDirect(filter);
    EXPECT_EQ(Listed(*f), (V{"PLAIN>", "README.TXT"}));
    EXPECT_EQ(f->StickyCount, 2);  // found rows are remembered
  }
}

TEST_F(EditFileCommentFormTest, ChangedRowsStayListedAndUserPostsMoveOn) {
  ui::ScriptMessages messages;
  // Mode 7, empty category: giving a row a category keeps it listed.
  RunEditor(TCommand::CommentByEmptyCategory, [&](TEditFileCommentForm& f) {
    GoTo(f, "PHOTO.JPG");
    f.CatalogTable.Edit();
    f.CatalogTable.FieldByName("CategoryCode").SetAsString("PICS");
    f.CatalogTable.Post();
    EXPECT_EQ(Current(f), "PLAIN>");  // a post of the user's moves on
    EXPECT_EQ(f.LastCategory, "PICS");
    // Once refreshed, PHOTO no longer has an empty category and would fail the filter; it is still
    // listed because the editor remembers the rows that were changed.
    f.CatalogTable.Refresh();
    EXPECT_EQ(Listed(f), (V{"PHOTO.JPG", "PLAIN>", "README.TXT"}));
  });
  // Mode 9: a row whose comment no longer holds a keyword stays.
  testing::Criteria().Lines = {"RED GREEN"};
  // Set before the run because the script further down only answers mrOk and leaves the criteria
  // as they are.
  testing::Criteria().MatchText = false, testing::Criteria().Some = true, testing::Criteria().Required = 1;
  RunEditor(
      TCommand::CommentByFileComment,
      [&](TEditFileCommentForm& f) {
        // The filter lists DOOM alone, so it is the current row without a search.
        f.CatalogTable.Edit();
        f.CatalogTable.FieldByName("Comment").SetAsString("blue");
        f.CatalogTable.Post();
        f.CatalogTable.Refresh();
        EXPECT_EQ(Listed(f), V{"DOOM.WAD"});
      },
      [](ui::ScriptModal& m) { m.Answer(QStringLiteral("TGetCommentForm"), ui::mrOk); });
  // The column comes back in file name order, so index 0 is DOOM.
  EXPECT_EQ(Column("Test_CAT", "Comment")[0], "blue");
  // With room left in the list of remembered rows, no warning about a full buffer may appear.
  EXPECT_TRUE(messages.Shown().empty());
}

TEST_F(EditFileCommentFormTest, TheFullStickyListIsToldOnce) {
  app::TFileCommentFilter filter;
  filter.FilterMode = 10;
  auto f = OpenDirect(filter);
  // Starts one slot short of the limit, so a couple of posts reach it without thousands of edits
  // or a larger catalog.
  f->StickyCount = TFileCommentRules::kStickySlots - 1;
  ui::ScriptMessages messages;
  messages.Answer(QString::fromUtf8(
      "An Internal Buffer Has Completely Filled.\r\n\r\nChanging A Category Or Comment Could Result In That File "
      "Entry \"Disappearing\" From This List.\r\n\r\nDon't Worry... No Data Loss Has Occurred.  It Might Be Better "
      "To Exit This Editor And Then Come Back."));
  // Two changes are posted with the list at its limit, yet one answer is scripted and one message
  // expected; BufferFullShown is what records that the warning has been given.
  for (int i = 0; i < 2; ++i) {
    f->CatalogTable.First();
    f->CatalogTable.Edit();
    f->CatalogTable.FieldByName("Comment").SetAsString("now commented " + std::to_string(i));
    f->CatalogTable.Post();
  }
  EXPECT_EQ(messages.Shown().size(), 1u);
  EXPECT_TRUE(f->BufferFullShown);
}

TEST_F(EditFileCommentFormTest, GrabButtonsRepeatTheNeighboursValues) {
  RunEditor(
      TCommand::CommentByFileSpec,
      [&](TEditFileCommentForm& f) {
        // Above and below mean neighbours in this order, so the later steps depend on it. A failed
        // ASSERT here leaves only the lambda; the column checks after the run still execute.
        ASSERT_EQ(Listed(f), (V{"DOOM.WAD", "NOTES.TXT <\\DOCS\\>", "PHOTO.JPG", "PLAIN>", "README.TXT"}));
        // Grab Above at the first row and Grab Below at the last change nothing.
        f.CatalogTable.First();
        f.GrabAboveClick();
        EXPECT_EQ(Current(f), "DOOM.WAD");
        EXPECT_EQ(Field(f, "CategoryCode"), "GAMES");
        f.CatalogTable.Last();
        f.GrabBelowClick();
        EXPECT_EQ(Field(f, "Comment"), "old\r\ndisk");
        // Grab Below from a row with a blank comment gives only its category,
        // and never advances.
        f.CatalogTable.First();
        // The row below is NOTES, with category DOCS and no comment. DOOM therefore keeps its own
        // comment and changes from GAMES to DOCS.
        f.GrabBelowClick();
        EXPECT_EQ(Current(f), "DOOM.WAD");
        EXPECT_EQ(Field(f, "Comment"), "Red and green");
        EXPECT_EQ(Field(f, "CategoryCode"), "DOCS");
        // Grab Above takes both values of the row above and advances.
        f.CatalogTable.Next();
        // NOTES takes the comment and the new category DOCS from DOOM, and the cursor goes on to
        // PHOTO.
        f.GrabAboveClick();
        EXPECT_EQ(Current(f), "PHOTO.JPG");
        // Grab Last repeats the last post down the list.
        f.GrabLastClick();
        // PHOTO has received the values last posted to NOTES, and the cursor has moved one row on.
        EXPECT_EQ(Current(f), "PLAIN>");
        // With the box cleared, the next grab fills PLAIN> but stays on it.
        f.GrabAdvancesBox->setChecked(false);
        f.GrabLastClick();
        EXPECT_EQ(Current(f), "PLAIN>");
      },
      [](ui::ScriptModal& m) { m.Answer(QStringLiteral("TGetStringForm"), TextAnswer("*")); });
  // The values from DOOM have now been carried down four rows. README is the last row and was
  // never filled, so it keeps its own comment and an empty category.
  const std::string g = "Red and green";
  EXPECT_EQ(Column("Test_CAT", "Comment"), (V{g, g, g, g, "old\r\ndisk"}));
  EXPECT_EQ(Column("Test_CAT", "CategoryCode"), (V{"DOCS", "DOCS", "DOCS", "DOCS", ""}));
}

TEST_F(EditFileCommentFormTest, ZapUndoAndCopyToBlank) {
  RunEditor(
      TCommand::CommentByFileSpec,
      [&](TEditFileCommentForm& f) {
        GoTo(f, "DOOM.WAD");
        // Unlike a post of the user's, a zap stays on its row, so the checks that follow read DOOM
        // and not the next file.
        f.ZapClick();
        EXPECT_EQ(Field(f, "Comment"), "");
        EXPECT_EQ(Field(f, "CategoryCode"), "");
        EXPECT_TRUE(f.UndoZapBtn->isEnabled());
        f.UndoZapClick();
        EXPECT_EQ(Field(f, "Comment"), "Red and green");
        EXPECT_EQ(Field(f, "CategoryCode"), "GAMES");
        EXPECT_FALSE(f.UndoZapBtn->isEnabled());
        // A blank row has nothing to zap.
        GoTo(f, "PHOTO.JPG");
        // PHOTO's comment is only spaces and its category is empty. Nothing is kept for undo, so
        // the button stays disabled.
        f.ZapClick();
        EXPECT_FALSE(f.UndoZapBtn->isEnabled());
        // Copy To Blank fills PHOTO only: the others have a comment or a category.
        GoTo(f, "DOOM.WAD");
        f.ZapClick();
        f.UndoZapClick();
        f.CopyToBlankClick();
        // The copy has to visit the other rows, but it must bring the user back to the row where
        // it began.
        EXPECT_EQ(Current(f), "DOOM.WAD");
        EXPECT_FALSE(f.UndoZapBtn->isEnabled());
      },
      [](ui::ScriptModal& m) { m.Answer(QStringLiteral("TGetStringForm"), TextAnswer("*")); });
  // Index 2 is PHOTO, now with DOOM's comment and category. NOTES has an empty comment too, but
  // its category DOCS is enough to keep it out.
  EXPECT_EQ(Column("Test_CAT", "Comment"), (V{"Red and green", "", "Red and green", "blue", "old\r\ndisk"}));
  EXPECT_EQ(Column("Test_CAT", "CategoryCode"), (V{"GAMES", "DOCS", "GAMES", "", ""}));
}

TEST_F(EditFileCommentFormTest, CategoryPickSearchAndClose) {
  ui::ScriptMessages messages;
  RunEditor(
      TCommand::CommentByFileSpec,
      [&](TEditFileCommentForm& f) {
        // The pick list's current code goes into the row.
        testing::Criteria().Code = "PICS";
        // The pick list opens from inside the editor's own modal run, so it gets a script of its
        // own, nested in the outer one.
        ui::ScriptModal pick;
        pick.Answer(QStringLiteral("TCategoryForm"), ui::mrOk);
        GoTo(f, "PHOTO.JPG");
        f.SelectCategoryClick();
        // Picking a category only puts it into the row and leaves the row in edit state. The
        // change is still unsaved, which the closing question below relies on.
        EXPECT_EQ(f.CatalogTable.State(), data::dsEdit);
        EXPECT_EQ(Field(f, "CategoryCode"), "PICS");
        // Closing with the change pending asks; No keeps the window open.
        messages.Answer(QStringLiteral("The Current Comment Has Been Changed - Do You Want To Lose The Changes?"),
                        ui::mrNo);
        f.CloseBtnClick();
        // Answering No must leave the result at mrNone, since another value would end the window.
        EXPECT_EQ(f.ModalResult(), ui::mrNone);
        // Saves PICS, which the column check after the run looks for, and leaves no pending edit
        // for the search steps.
        f.CatalogTable.Post();
        // The search moves only while text is added.
        f.CatalogTable.First();
        f.SearchChanged(QStringLiteral("P"));
        EXPECT_EQ(Current(f), "PHOTO.JPG");
        f.SearchChanged(QStringLiteral("PL"));
        EXPECT_EQ(Current(f), "PLAIN>");
        f.SearchChanged(QStringLiteral("P"));
        EXPECT_EQ(Current(f), "PLAIN>");
        // R is as long as the P before it, so nothing was added and the row stays; RE is longer,
        // and the search runs again and finds README.
        f.SearchChanged(QStringLiteral("R"));
        EXPECT_EQ(Current(f), "PLAIN>");
        f.SearchChanged(QStringLiteral("RE"));
        EXPECT_EQ(Current(f), "README.TXT");
      },
      [](ui::ScriptModal& m) { m.Answer(QStringLiteral("TGetStringForm"), TextAnswer("*")); });
  // Index 2 is PHOTO in file name order.
  EXPECT_EQ(Column("Test_CAT", "CategoryCode")[2], "PICS");

  // With no rows listed the pick list is refused.
  RunEditor(
      TCommand::CommentByFileSpec,
      [&](TEditFileCommentForm& f) {
        messages.Answer(QStringLiteral("No File Entry Selected"));
        f.SelectCategoryClick();
      },
      [](ui::ScriptModal& m) { m.Answer(QStringLiteral("TGetStringForm"), TextAnswer("NOTHING*")); });
  // One script covers both runs: the two messages are the question on closing and the refusal on
  // the empty list, so any further message would fail here.
  EXPECT_EQ(messages.Shown().size(), 2u);
}

TEST_F(EditFileCommentFormTest, AMissingCatalogTableIsReportedByTheOpener) {
  query::TIsamTable cat;
  // The base fixture has already created the table, so it is deleted here to make the opening fail
  // after the filter has been accepted.
  Point(cat, "Test_CAT").DeleteTable();
  app::TMainForm main;
  ui::ScriptModal modal;
  modal.Answer(QStringLiteral("TGetStringForm"), TextAnswer("*"));
  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral("An Error Occurred While Trying To Set Up To Edit The File Comments"));
  main.RunCommand(TCommand::CommentByFileSpec);
  // Only the prompt for the mask was shown, so the failure is reported before the editor's window
  // comes up.
  EXPECT_EQ(modal.Shown(), (std::vector<QString>{QStringLiteral("TGetStringForm")}));
}

TEST_F(EditFileCommentFormTest, OpenStartsTheListedFileOnTheDriveItsVolumeCameFrom) {
  // README belongs to the volume GAMES, and this record ties that volume to drive D.
  AddVolumes({{"GAMES", "", 0, 0, 0, "D"}});
  QTemporaryDir drive;
  // The stream is a temporary that closes at the end of the statement, so the file is complete on
  // disk before the editor looks for it.
  std::ofstream(drive.path().toStdString() + "/README.TXT") << "x";
  // Earlier drive mappings are dropped first, so that D, pointing at the temporary folder, is the
  // only one set here.
  platform::ClearDrives();
  platform::SetDriveFolder('D', drive.path().toStdString());
  std::vector<std::string> opened;
  int openerError = 0;
  // The hook replaces the real start of a program and records the path. It holds opened and
  // openerError by reference, so a later change of openerError takes effect on the next call, and
  // the hook must be removed before these locals go away.
  platform::SetShellOpenHookForTesting([&](const std::string& path) {
    opened.push_back(path);
    return openerError;
  });
  ui::ScriptMessages messages;
  {
    app::TFileCommentFilter filter;
    filter.FilterMode = 2;
    filter.FilterSpecs = {"*"};
    auto f = OpenDirect(filter);
    EXPECT_TRUE(f->OpenBtn->isEnabled());
    GoTo(*f, "README.TXT");
    f->OpenBtn->click();
    // GAMES leads to drive D, D to the temporary folder, and README's own folder is the root, so
    // the file name follows directly.
    EXPECT_EQ(opened, V{drive.path().toStdString() + "/README.TXT"});

    // The editor's own wording of a start that fails, with the error's number.
    openerError = ENOENT;
    // ENOENT has the value 2, which is the number in the message.
    messages.Answer(QStringLiteral("Error #2 Occurred While Attempting To Open The Selected File"));
    f->Grid->OnCellDoubleClick();
    // The double click reached the hook as the button did; the failure comes from the hook's
    // result, so the path is still counted.
    EXPECT_EQ(opened.size(), 2u);

    // NOTES lies inside DOCS.ZIP and has no file of its own on the disk. It is refused before the
    // hook is called, so the count stays at two.
    GoTo(*f, "NOTES.TXT <\\DOCS\\>");
    messages.Answer(QString::fromUtf8(reports::kArchiveOpenRefusal));
    f->OpenBtn->click();
    EXPECT_EQ(opened.size(), 2u);
  }
  // An empty list opens nothing.
  {
    app::TFileCommentFilter filter;
    filter.FilterMode = 2;
    filter.FilterSpecs = {"NOTHING*"};
    auto f = OpenDirect(filter);
    f->OpenBtn->click();
    EXPECT_EQ(opened.size(), 2u);
  }
  // The two messages are the failed start and the archive refusal; the click on the empty list is
  // silent.
  EXPECT_EQ(messages.Shown().size(), 2u);
  // The hook refers to locals of this test, so it is cleared before they are destroyed, and the
  // drive mapping is removed with it.
  platform::SetShellOpenHookForTesting(nullptr);
  platform::ClearDrives();
}

}  // namespace
}  // namespace tools
