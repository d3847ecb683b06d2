/*
 * Exercises the tagging helpers directly and the selective cataloging window through its buttons,
 * with New filled by a started run. The tests that click build a window of their own, open its
 * NewDataTable on the Memory database, and read the Tagged column back to judge a click. Dialogs
 * are modal, so an answer is handed to ui::ScriptModal before the click or call that opens one.
 * The last three tests go through RunSelectiveCataloging instead, which shows the window itself
 * when one is wanted.
 */
#include "cataloging/selective_catalog_form.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <string>
#include <vector>

#include "cataloging/catalog_update.h"
#include "cataloging/catalog_update_testing.h"
#include "cataloging/selective_catalog_tag_criteria_form.h"
#include "cataloging/selective_tagging.h"
#include "ui/db_grid.h"
#include "ui/script_testing.h"

namespace cataloging {
namespace {

using testing::Rows;
using testing::TEntry;

class SelectiveCatalogTest : public testing::TCatalogUpdateTest {
 protected:
  // A run with selective cataloging on and every row untagged.
  void StartSelective(const std::string& label, const std::vector<TEntry>& entries) {
    // Set before StartRun so that the run begins with selective cataloging already on; the last
    // test calls StartRun directly to get a run without it.
    Selective = true;
    StartRun(label, entries);
  }
  // "name|folder" of the tagged rows of New.
  Rows Tagged(query::TIsamTable& t) {
    // The walk moves the table's own cursor and leaves it at the end, so a caller cannot count on
    // the current row afterwards. Rows come in the table's order, and the expected lists are
    // compared in that order.
    Rows rows;
    for (t.First(); !t.Eof(); t.Next())
      if (t.FieldByName("Tagged").AsBoolean())
        rows.push_back(t.FieldByName("FileName").AsString() + "|" + t.FieldByName("FolderName").AsString());
    return rows;
  }
  // Four of the six names end in .tmp, in differing case and in four folders, so a name spec and a
  // folder spec give different results: *.TMP hits four rows, \TEMP\*.* hits B.TMP and c.txt.
  const std::vector<TEntry> Tree = {{"a.tmp", "\\"},       {"B.TMP", "\\TEMP"}, {"c.txt", "\\TEMP"},
                                    {"d.tmp", "\\TEMP\\SUB"}, {"README", "\\"},  {"e.TmP", "\\OTHER"}};
};

TEST(SelectiveTagging, SpecsWithABackslashTestTheFolderToo) {
  struct Case {
    const char* spec;
    const char* folder;
    const char* name;
    bool matches;
  };
  // A spec with a backslash is held against the whole path: \TEMP and c.txt become \TEMP\c.txt and
  // match \TEMP\*.*, while \TEMP\SUB\d.txt must not, so a folder spec does not reach into
  // subfolders. README finds readme in \DOCS because neither the folder nor the case counts there.
  const Case cases[] = {
      {"*.TMP", "\\", "a.tmp", true},          {"*.TMP", "\\X", "b.TmP", true},
      {"*.TMP", "\\", "a.tmpx", false},        {"\\TEMP\\*.*", "\\TEMP", "c.txt", true},
      {"\\TEMP\\*.*", "\\TEMP\\SUB", "d.txt", false}, {"\\TEMP\\*.*", "\\OTHER", "c.txt", false},
      {"\\*.TMP", "\\", "a.tmp", true},        {"README", "\\DOCS", "readme", true},
  };
  for (const Case& c : cases) {
    // All cases share one expectation, so the trace is what tells which of them failed.
    SCOPED_TRACE(std::string(c.spec) + " " + c.folder + " " + c.name);
    EXPECT_EQ(MatchesTagSpec(c.spec, c.folder, c.name), c.matches);
  }
  // An empty folder must not turn into the root, and the root must not get a second backslash.
  EXPECT_EQ(AddTrailingBackslash(""), "");
  EXPECT_EQ(AddTrailingBackslash("\\"), "\\");
  EXPECT_EQ(AddTrailingBackslash("\\A"), "\\A\\");
}

TEST_F(SelectiveCatalogTest, TheBulkButtonsTagClearAndInvertEveryRow) {
  StartSelective("VOL", Tree);
  // The window is built but not shown, so the test names the database and opens New itself.
  TSelectiveCatalogForm window;
  window.NewDataTable.SetDatabaseName("Memory");
  window.NewDataTable.Open();
  window.TagAllBtn->click();
  EXPECT_EQ(Tagged(window.NewDataTable).size(), Tree.size());
  window.ClearTagsBtn->click();
  EXPECT_TRUE(Tagged(window.NewDataTable).empty());
  // Tags four of the six rows, so the inversion has both states to flip and leaves exactly the
  // other two tagged.
  window.TagByFileSpec("*.TMP", TTagAction::Tag, QStringLiteral("t"));
  window.InvertTagsBtn->click();
  EXPECT_EQ(Tagged(window.NewDataTable), (Rows{"c.txt|\\TEMP", "README|\\"}));
  // The window has to accept input again once the bulk walks are over.
  EXPECT_TRUE(window.isEnabled());
  window.NewDataTable.Close();
}

TEST_F(SelectiveCatalogTest, TagSeveralAndUntagSeveralAskForASpec) {
  StartSelective("VOL", Tree);
  TSelectiveCatalogForm window;
  window.NewDataTable.SetDatabaseName("Memory");
  window.NewDataTable.Open();
  // Builds the answer for one showing of the criteria dialog: it checks the wording SetUntag chose
  // and that the file spec choice is preselected, then types the spec and closes with mrOk.
  const auto spec = [](const char* text, const char* caption, bool untag) {
    return [=](TSelectiveCatalogTagCriteriaForm& f) {
      EXPECT_EQ(f.windowTitle().toStdString(), caption);
      EXPECT_EQ(f.FileSpecBtn->text().toStdString(),
                std::string(untag ? "UnTag" : "Tag") + " Files Conforming To This Filespec");
      EXPECT_TRUE(f.FileSpecBtn->isChecked());
      f.Filespec->setText(QString::fromUtf8(text));
      return ui::mrOk;
    };
  };
  ui::ScriptModal modal;
  // The blanks around the spec must not count: the four .tmp entries are tagged all the same.
  modal.Answer<TSelectiveCatalogTagCriteriaForm>(QStringLiteral("TSelectiveCatalogTagCriteriaForm"),
                                                 spec(" *.TMP ", "Tag Several", false));
  window.TagSeveralBtn->click();
  EXPECT_EQ(Tagged(window.NewDataTable), (Rows{"a.tmp|\\", "B.TMP|\\TEMP", "d.tmp|\\TEMP\\SUB", "e.TmP|\\OTHER"}));
  // Of the four tagged rows only B.TMP lies directly in \TEMP. c.txt fits the spec but was not
  // tagged, and d.tmp is one folder deeper, so three tags remain.
  modal.Answer<TSelectiveCatalogTagCriteriaForm>(QStringLiteral("TSelectiveCatalogTagCriteriaForm"),
                                                 spec("\\TEMP\\*.*", "UnTag Several", true));
  window.UntagSeveralBtn->click();
  EXPECT_EQ(Tagged(window.NewDataTable), (Rows{"a.tmp|\\", "d.tmp|\\TEMP\\SUB", "e.TmP|\\OTHER"}));
  // Neither the spec C:*.* nor a cancelled dialog changes a tag, so the count stays at three.
  modal.Answer<TSelectiveCatalogTagCriteriaForm>(QStringLiteral("TSelectiveCatalogTagCriteriaForm"),
                                                 spec("C:*.*", "UnTag Several", true));
  window.UntagSeveralBtn->click();
  modal.Answer(QStringLiteral("TSelectiveCatalogTagCriteriaForm"), ui::mrCancel);
  window.UntagSeveralBtn->click();
  EXPECT_EQ(Tagged(window.NewDataTable).size(), 3u);
  window.NewDataTable.Close();
}

TEST_F(SelectiveCatalogTest, TagFilesPresentlyInTheCatalogMatchesLabelFolderAndArchive) {
  // README is cataloged under OTHER only, and x is cataloged inside pack.zip only, so the run's
  // README and its plain x must stay untagged. C.TXT in \temp has to find c.txt in \TEMP, since
  // case does not count.
  Catalog("VOL", {{"a.tmp", "\\"}, {"c.txt", "\\TEMP"}, {"x", "\\", "pack.zip"}});
  Catalog("OTHER", {{"README", "\\"}});
  StartSelective("VOL", {{"a.tmp", "\\"}, {"C.TXT", "\\temp"}, {"README", "\\"}, {"x", "\\"}, {"x", "\\", "pack.zip"}});
  TSelectiveCatalogForm window;
  window.CatalogLabel = "VOL";
  window.NewDataTable.SetDatabaseName("Memory");
  window.NewDataTable.Open();
  ui::ScriptModal modal;
  modal.Answer<TSelectiveCatalogTagCriteriaForm>(QStringLiteral("TSelectiveCatalogTagCriteriaForm"),
                                                 [](TSelectiveCatalogTagCriteriaForm& f) {
                                                   // click() raises the clicked signal that disables
                                                   // the spec box; setChecked would not raise it.
                                                   f.InCatalogBtn->click();
                                                   EXPECT_FALSE(f.Filespec->isEnabled());
                                                   return ui::mrOk;
                                                 });
  window.TagSeveralBtn->click();
  // Tagged leaves the archive out of its text, so the single x row here is the one in pack.zip; a
  // wrongly tagged plain x would show as a second one.
  EXPECT_EQ(Tagged(window.NewDataTable), (Rows{"a.tmp|\\", "C.TXT|\\temp", "x|\\"}));
  window.NewDataTable.Close();
  // The catalog table must not be left open after the walk.
  EXPECT_FALSE(window.CatalogTable.Active());
}

TEST_F(SelectiveCatalogTest, ProceedKeepsExactlyTheTaggedEntriesAndRemovesUntaggedCatalogedOnes) {
  // gone.txt is not in the new scan and old.txt is scanned but left untagged, so both leave the
  // catalog. With n.tmp as the one tagged entry the panels read 1 added and 2 removed.
  Catalog("VOL", {{"old.txt", "\\"}, {"gone.txt", "\\"}});
  StartSelective("VOL", {{"old.txt", "\\"}, {"new-long-name.txt", "\\Deep\\Folder"}, {"n.tmp", "\\"}});
  ui::ScriptModal modal;
  // The click on ProceedBtn is meant to end the window, so the script itself answers mrNone.
  modal.Answer<TSelectiveCatalogForm>(QStringLiteral("TSelectiveCatalogForm"), [](TSelectiveCatalogForm& w) {
    EXPECT_EQ(w.CatalogLabel, "VOL");
    w.TagByFileSpec("*.tmp", TTagAction::Tag, QStringLiteral("t"));
    w.ProceedBtn->click();
    return ui::mrNone;
  });
  EXPECT_TRUE(RunSelectiveCataloging(*Form, *Scan));
  // The longest lengths are taken from the tagged entries alone: n.tmp has 5 characters and its
  // folder 1, where new-long-name.txt would have given 17.
  EXPECT_EQ(Form->Run.State.LongestFileNameLength, 5);
  EXPECT_EQ(Form->Run.State.LongestFolderNameLength, 1);
  CommitCatalogUpdate(*Form, *Scan);
  EXPECT_EQ(CatalogRows(), Rows{"n.tmp|\\||VOL|10||"});
  EXPECT_EQ(Panels(), "1 added, 0 updated, 2 removed");
}

TEST_F(SelectiveCatalogTest, CancelStopsTheRunBeforeAnythingIsWritten) {
  StartSelective("VOL", {{"a", "\\"}});
  ui::ScriptModal modal;
  modal.Answer(QStringLiteral("TSelectiveCatalogForm"), ui::mrCancel);
  // A cancelled window gives false and raises OperationAborted, and neither a catalog row nor a
  // summary row may exist afterwards.
  EXPECT_FALSE(RunSelectiveCataloging(*Form, *Scan));
  EXPECT_TRUE(app::ProgramState().OperationAborted);
  EXPECT_TRUE(CatalogRows().empty());
  EXPECT_TRUE(SummaryRow("VOL").empty());
}

TEST_F(SelectiveCatalogTest, WithoutSelectiveCatalogingNoWindowIsShown) {
  // No modal answer is prepared because no window may open; the run goes on and measures the name
  // a as 1 character.
  StartRun("VOL", {{"a", "\\"}});
  EXPECT_TRUE(RunSelectiveCataloging(*Form, *Scan));
  EXPECT_EQ(Form->Run.State.LongestFileNameLength, 1);
}

}  // namespace
}  // namespace cataloging
