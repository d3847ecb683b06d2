/*
 * Runs the disk comment editor mostly as the main window opens it, through its command and a
 * scripted modal answer, and checks the saved comments afterwards. Each test calls the button
 * handlers or moves the table directly, then follows the cursor by its volume label. One test
 * builds the form itself and never shows it, and one checks the case where the summary table is
 * gone.
 */
#include "tools/edit_disk_comment_form.h"

#include <QCheckBox>
#include <QPushButton>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/command_table.h"
#include "app/main_form.h"
#include "app/window_factory.h"
#include "tools/tool_catalog_testing.h"
#include "ui/common_dialogs.h"
#include "ui/db_grid.h"
#include "ui/script_testing.h"

namespace tools {
namespace {

using V = std::vector<std::string>;

class EditDiskCommentFormTest : public testing::TToolCatalogTest {
 protected:
  void SetUp() override {
    testing::TToolCatalogTest::SetUp();
    RegisterEditDiskCommentForm();
  }
  void TearDown() override {
    app::ToolWindows().Unregister(QStringLiteral("TEditDiskCommentForm"));
    testing::TToolCatalogTest::TearDown();
  }

  // Goes through the main window's command, so the opener's table setup is tested too. The
  // callback runs while the form is open, and the main window is gone when RunEditor returns, so
  // the tests then check what was really written.
  void RunEditor(const std::function<void(TEditDiskCommentForm&)>& edit) {
    app::TMainForm main;
    ui::ScriptModal modal;
    modal.Answer<TEditDiskCommentForm>(QStringLiteral("TEditDiskCommentForm"), [&](TEditDiskCommentForm& f) {
      edit(f);
      return ui::mrCancel;
    });
    main.RunCommand(app::TCommand::ModifyDiskComments);
  }
  static std::string Label(TEditDiskCommentForm& f) {
    return f.SummaryTable.FieldByName("CatalogVolumeLabel").AsString();
  }
  static std::string Comment(TEditDiskCommentForm& f) { return f.SummaryTable.FieldByName("Comment").AsString(); }
};

TEST_F(EditDiskCommentFormTest, GrabLastWithAdvanceFillsTheVolumesOneAfterAnother) {
  AddVolumes({{"ALPHA", "first disk"}, {"BETA", ""}, {"GAMMA", ""}, {"DELTA", "kept"}});
  RunEditor([&](TEditDiskCommentForm& f) {
    // Listed by label: ALPHA, BETA, DELTA, GAMMA.
    f.SummaryTable.First();
    EXPECT_EQ(f.SummaryTable.FieldByName("CommentStr").AsString(), "first disk");
    f.GrabAboveClick();  // nothing above the first row
    EXPECT_EQ(Label(f), "ALPHA");
    f.SummaryTable.Edit();
    f.SummaryTable.FieldByName("Comment").SetAsString("boxed\r\nin the attic");
    // Called directly, Post leaves ButtonPosting false, so AfterPost steps from ALPHA to BETA.
    f.SummaryTable.Post();  // a post of the user's moves on
    EXPECT_EQ(Label(f), "BETA");
    EXPECT_EQ(f.LastComment, "boxed\r\nin the attic");
    f.GrabLastClick();
    EXPECT_EQ(Label(f), "DELTA");
    // DELTA's "kept" is overwritten: Grab Last does not spare rows that already have a comment.
    f.GrabLastClick();
    EXPECT_EQ(Label(f), "GAMMA");
    // Grab Below at the last row does nothing; a blank neighbour is
    // remembered but not put.
    f.GrabBelowClick();
    EXPECT_EQ(Comment(f), "");
    // Back on DELTA, whose lower neighbour GAMMA is blank.
    f.SummaryTable.Prior();
    f.GrabBelowClick();
    EXPECT_EQ(f.LastComment, "");
    EXPECT_EQ(Comment(f), "boxed\r\nin the attic");
  });
  const std::string boxed = "boxed\r\nin the attic";
  // In label order, so the blank at the end is GAMMA's.
  EXPECT_EQ(Column("Test_SUM", "Comment"), (V{boxed, boxed, boxed, ""}));
}

TEST_F(EditDiskCommentFormTest, ZapUndoAndGrabAbove) {
  AddVolumes({{"ALPHA", "first disk"}, {"BETA", ""}, {"GAMMA", "third"}});
  RunEditor([&](TEditDiskCommentForm& f) {
    f.SummaryTable.Last();
    f.ZapClick();
    EXPECT_EQ(Comment(f), "");
    EXPECT_TRUE(f.UndoZapBtn->isEnabled());
    f.UndoZapClick();
    EXPECT_EQ(Comment(f), "third");
    EXPECT_FALSE(f.UndoZapBtn->isEnabled());
    f.SummaryTable.Prior();
    f.ZapClick();  // blank: nothing to zap
    EXPECT_FALSE(f.UndoZapBtn->isEnabled());
    // With the box cleared, the grab stays on BETA, where the result can be read.
    f.GrabAdvancesBox->setChecked(false);
    f.GrabAboveClick();
    EXPECT_EQ(Label(f), "BETA");
    EXPECT_EQ(Comment(f), "first disk");
  });
  EXPECT_EQ(Column("Test_SUM", "Comment"), (V{"first disk", "first disk", "third"}));
}

TEST_F(EditDiskCommentFormTest, ColumnsFitTheTextAndAFontChangeKeepsTheEdit) {
  AddVolumes({{"WWWWWWWWWWW", "", 1440000000000, 1000, 2000}});
  RunEditor([&](TEditDiskCommentForm& f) {
    const int volume = f.Grid->Column(f.Grid->ColumnIndex("CatalogVolumeLabel")).Width;
    EXPECT_GE(volume, QFontMetrics(f.Grid->font()).horizontalAdvance(QStringLiteral("WWWWWWWWWWW")) + 8);
    EXPECT_GE(f.Grid->Column(f.Grid->ColumnIndex("DiskSize")).Width,
              QFontMetrics(f.Grid->font()).horizontalAdvance(QStringLiteral("1,440,000,000,000")) + 8);
    f.SummaryTable.Edit();
    f.SummaryTable.FieldByName("Comment").SetAsString("edited");
    ui::ScriptModal fonts;
    fonts.AnswerDialog<ui::TFontDialog>(QStringLiteral("TFontDialog"), [](ui::TFontDialog& d) {
      // A font set in pixels reports a point size of -1, so the floor of 9 keeps the doubled size
      // positive.
      d.Font.setPointSizeF(std::max(d.Font.pointSizeF(), 9.0) * 2);
      return true;
    });
    f.FontBtnClick();
    // The font button posted the pending edit, and the column grew with the larger font.
    EXPECT_EQ(f.SummaryTable.State(), data::dsBrowse);
    EXPECT_GT(f.Grid->Column(f.Grid->ColumnIndex("CatalogVolumeLabel")).Width, volume);
  });
  EXPECT_EQ(Column("Test_SUM", "Comment"), V{"edited"});
}

TEST_F(EditDiskCommentFormTest, ACatalogRunOpensItOnItsVolume) {
  AddVolumes({{"ALPHA", ""}, {"BETA", ""}, {"GAMMA", ""}});
  // Never shown, so no columns are measured and the scroll events leave the focus alone.
  TEditDiskCommentForm f;
  f.OpenSummaryTable(Data.Folder, "Test_SUM");
  // The lower-case label finds BETA, so the key lookup ignores case.
  f.LocateVolume("beta");
  EXPECT_EQ(Label(f), "BETA");
  EXPECT_THROW(f.LocateVolume("DELTA"), std::exception);
}

TEST_F(EditDiskCommentFormTest, AnEmptyCatalogOpensWithHeadingWidths) {
  RunEditor([&](TEditDiskCommentForm& f) {
    // With no rows to widen it, the width stays that of the heading.
    EXPECT_EQ(f.Measured[0], QFontMetrics(f.Grid->font()).horizontalAdvance(QStringLiteral("Volume ID")));
    f.ZapClick();
    f.GrabLastClick();
    EXPECT_TRUE(f.SummaryTable.IsEmpty());
  });
}

TEST_F(EditDiskCommentFormTest, AMissingSummaryTableIsReportedByTheOpener) {
  query::TIsamTable sum;
  // The table is removed before the command runs, so the opener fails before any editor appears.
  // That is why only a message is scripted and no modal form.
  Point(sum, "Test_SUM").DeleteTable();
  app::TMainForm main;
  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral("An Error Occurred While Trying To Set Up To Initialize The Disk Comment Editor"));
  main.RunCommand(app::TCommand::ModifyDiskComments);
}

}  // namespace
}  // namespace tools
