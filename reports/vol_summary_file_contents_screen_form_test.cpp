/*
 * Opens the volume summary window through the main window's command on a small fixture catalog and
 * compares what its grids, memos, totals and stored settings show with known values. Tests move
 * the cursor of SummaryTable and read the lower side back through FileTable, whose rows follow the
 * current volume. Closing the window merely posts its deletion, so tests that look at the state
 * after a close flush the deferred deletes first. Dialogs and messages are answered by scripts
 * that must be queued before the action that brings them up.
 */
#include "reports/vol_summary_file_contents_screen_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>

#include <memory>
#include <string>
#include <vector>

#include "app/file_not_found_form.h"
#include "app/main_form.h"
#include "app/window_factory.h"
#include "reports/grid_cell_room.h"
#include "reports/volume_fixture_testing.h"
#include "ui/common_dialogs.h"
#include "ui/db_field_text.h"
#include "ui/db_grid.h"
#include "ui/db_memo.h"
#include "ui/settings.h"

namespace reports {
namespace {

using TForm = TVolSummaryFileContentsScreenForm;

class VolSummaryFileContentsTest : public volume_testing::TVolumeFixtureTest {
 protected:
  // The command states are computed last, once the fixture, the registered window class and the
  // main window are all in place; the first test relies on the command being enabled.
  void SetUp() override {
    volume_testing::TVolumeFixtureTest::SetUp();
    RegisterVolSummaryFileContentsScreenForm();
    main_ = std::make_unique<app::TMainForm>();
    main_->UpdateCommandStates();
  }
  // Undoes SetUp in reverse order, so the main window goes while the registration and the fixture
  // still exist.
  void TearDown() override {
    main_.reset();
    app::ReportWindows().Unregister(QStringLiteral("TVolSummaryFileContentsScreenForm"));
    volume_testing::TVolumeFixtureTest::TearDown();
  }

  // Opens the window through the main window's command.
  TForm* Open() {
    // When the command refuses to open a window, the lookup below yields null, so callers assert
    // the result before they use it.
    main_->RunCommand(app::TCommand::VolumeSummaryFileContents);
    return TopLevel<TForm>();
  }

  // The lower grid's rows, read through its table; it stands on the first
  // row afterwards.
  std::vector<std::string> FileNames(TForm& w) {
    std::vector<std::string> names;
    for (w.FileTable.First(); !w.FileTable.Eof(); w.FileTable.Next())
      names.push_back(w.FileTable.FieldByName("FileName").AsString());
    w.FileTable.First();
    // Ties the grid to the table: its top cell must show the first name, or read as empty when the
    // volume has no files.
    EXPECT_EQ(w.FileGrid->CellText(0, 0).toStdString(), names.empty() ? "" : names.front());
    return names;
  }

  std::unique_ptr<app::TMainForm> main_;
};

TEST_F(VolSummaryFileContentsTest, TheFileGridFollowsItsMasterRow) {
  TForm* w = Open();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Volume Summary / File Contents"));
  EXPECT_EQ(app::ProgramState().OpenReportCount, 1u);
  EXPECT_TRUE(main_->MenuAction(app::TCommand::VolumeSummaryFileContents)->isEnabled());

  EXPECT_EQ(w->SummaryTable.FieldByName("CatalogVolumeLabel").AsString(), "BACKUP_01");
  EXPECT_EQ(FileNames(*w), (std::vector<std::string>{"NOTE.TXT", "README.TXT", "REPORT1.DOC"}));
  w->SummaryTable.Next();
  EXPECT_EQ(FileNames(*w), (std::vector<std::string>{"DOOM.WAD", "SETUP.EXE"}));
  // FileNames left the table on its first row, so these two checks read DOOM.WAD; the Next below
  // moves to SETUP.EXE, which has no category description.
  EXPECT_EQ(w->FileTable.FieldByName("CategoryDescription").AsString(), "Games");
  EXPECT_EQ(w->FileTable.FieldByName("AttributeStr").AsString(), "R");
  w->FileTable.Next();
  EXPECT_EQ(w->FileTable.FieldByName("AttributeStr").AsString(), "RHS");
  EXPECT_EQ(w->FileTable.FieldByName("CategoryDescription").AsString(), "");
  w->SummaryTable.Last();
  EXPECT_EQ(FileNames(*w), std::vector<std::string>{volume_testing::kLongName});

  w->CloseBtn->click();
  // The click alone leaves the window object alive until the event loop runs; without this flush
  // TopLevel could still find it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(TopLevel<TForm>(), nullptr);
  EXPECT_EQ(app::ProgramState().OpenReportCount, 0u);
}

TEST_F(VolSummaryFileContentsTest, TotalsAndComputedFieldsOfTheVolumes) {
  TForm* w = Open();
  ASSERT_NE(w, nullptr);
  // Disks, files on disk only, slack, size, used, free.
  const char* expected[] = {"3", "6", "-14.29", "2,300", "1,600", "900"};
  // The totals appear in two sets of labels, and both must carry the same text. The slack total is
  // negative here, so its sign is checked too.
  for (size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(w->TotalValues[i]->text().toStdString(), expected[i]);
    EXPECT_EQ(w->TCTotalValues[i]->text().toStdString(), expected[i]);
  }
  struct Row {
    const char* serial;
    const char* slack;
    const char* comment;
  };
  // The second volume shows no serial number at all and the third shows one made of zeros, so the
  // two cases must stay distinct.
  const Row rows[] = {{"1A2B-3C4D", "14.29", "Monthly backup"}, {"", "0.00", ""}, {"0000-0000", "0.00", "Holiday"}};
  data::TDataSet& sum = w->SummaryTable;
  sum.First();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.serial);
    EXPECT_EQ(sum.FieldByName("SerialNumberStr").AsString(), r.serial);
    EXPECT_EQ(ui::FieldDisplayText(sum.FieldByName("SlackSpace")), r.slack);
    EXPECT_EQ(sum.FieldByName("CommentStr").AsString(), r.comment);
    sum.Next();
  }
  // The expanded memo shows the whole comment; the grid its first line.
  sum.First();
  EXPECT_EQ(w->DBMemo1->toPlainText(), QStringLiteral("Monthly backup\nKept in the safe"));
  // Shown columns: label, drive, last cataloged, size, used, free, slack,
  // files, files in archives, comment.
  EXPECT_EQ(w->SummaryGrid->CellText(0, 9), QStringLiteral("Monthly backup"));
  EXPECT_EQ(w->SummaryGrid->CellText(0, 3), QStringLiteral("1,000"));
}

TEST_F(VolSummaryFileContentsTest, ColumnsFitTheWholeCatalog) {
  TForm* w = Open();
  ASSERT_NE(w, nullptr);
  // The selected volume holds only short names; the widest is elsewhere.
  EXPECT_EQ(w->FileColumnChars[0], static_cast<int>(std::string(volume_testing::kLongName).size()));
  const QFontMetrics metrics(w->FileGrid->font());
  // The expected pixels are computed from the grid's own font plus the room a cell needs, so the
  // check doesn't depend on the fonts installed.
  EXPECT_EQ(w->FileGrid->Column(0).Width,
            metrics.horizontalAdvance(QString::fromUtf8(volume_testing::kLongName)) + GridCellRoom(*w->FileGrid));
  // Comments count whole, line breaks included; headings are the floor.
  EXPECT_EQ(w->SummaryColumnChars[13], static_cast<int>(std::string(volume_testing::kFixtureVolumes[0].Comment).size()));
  EXPECT_EQ(w->FileColumnChars[10], 18);
  EXPECT_EQ(w->SummaryColumnChars[2], 3);
  EXPECT_EQ(w->FileColumnChars[9], 9);  // "Documents"
  EXPECT_EQ(w->FileColumnChars[7], 9);  // the attribute number's text never beats the heading
}

TEST_F(VolSummaryFileContentsTest, AFontChangeMeasuresAgainAndEverythingIsRemembered) {
  TForm* w = Open();
  ASSERT_NE(w, nullptr);
  const int before = w->FileGrid->Column(0).Width;
  QFont big = w->FileGrid->font();
  big.setPointSize(big.pointSize() * 3);
  {
    ui::ScriptModal modal;
    // The answer is queued before the trigger because the font dialog runs inside it. The handler
    // sets the font and returns true to accept.
    modal.AnswerDialog<ui::TFontDialog>(QStringLiteral("TFontDialog"), [&](ui::TFontDialog& d) {
      d.Font = big;
      return true;
    });
    w->ChangeFont2->trigger();
  }
  EXPECT_EQ(w->FileGrid->font(), big);
  EXPECT_EQ(w->FileGrid->horizontalHeader()->font(), big);
  EXPECT_EQ(w->DBMemo2->font(), big);
  // The room round the text need not grow with the font, so a tripled point size is only required
  // to more than double the width; the next check gives the exact value.
  EXPECT_GT(w->FileGrid->Column(0).Width, before * 2);
  EXPECT_EQ(w->FileGrid->Column(0).Width,
            QFontMetrics(big).horizontalAdvance(QString::fromUtf8(volume_testing::kLongName)) + GridCellRoom(*w->FileGrid));
  // The totals stay; the summary side keeps its font.
  EXPECT_EQ(w->TotalValues[0]->text(), QStringLiteral("3"));
  EXPECT_NE(w->SummaryGrid->font(), big);

  // Hide a column, show another, expand both comments, hide the totals.
  w->SummaryColumnItems[0]->trigger();
  w->FileColumnItems[6]->trigger();
  w->ExpandComment1->trigger();
  w->ShowTotals1->trigger();
  w->ExpandComment2->trigger();
  EXPECT_FALSE(w->SummaryGrid->Column(0).Visible);
  EXPECT_TRUE(w->FileGrid->Column(6).Visible);
  EXPECT_TRUE(w->TCPanel->isVisible());
  EXPECT_FALSE(w->TCTotPanel->isVisible());
  EXPECT_FALSE(w->TotalPanel->isVisible());
  EXPECT_TRUE(w->TCPanel2->isVisible());
  w->close();
  // The first window must be gone before Open runs again, otherwise the lookup could return it and
  // nothing would be read back from the settings.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  EXPECT_EQ(ui::TSettingsStore::ReadString(QStringLiteral("TVolSummaryFileContentsScreenForm"),
                                           QStringLiteral("ACatalogVolumeLabel1.checked")),
            QStringLiteral("False"));
  TForm* again = Open();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->FileGrid->font(), big);
  EXPECT_EQ(again->DBMemo2->font(), big);
  EXPECT_FALSE(again->SummaryGrid->Column(0).Visible);
  EXPECT_TRUE(again->FileGrid->Column(6).Visible);
  EXPECT_TRUE(again->TCPanel->isVisible());
  EXPECT_FALSE(again->TCTotPanel->isVisible());
  EXPECT_TRUE(again->TCPanel2->isVisible());
}

TEST_F(VolSummaryFileContentsTest, OpenUsesTheSelectedVolumesDrive) {
  const std::string d = MapDrive('D', {"\\DOCS\\REPORT1.DOC"});
  TForm* w = Open();
  ASSERT_NE(w, nullptr);
  // BACKUP_01 lists NOTE.TXT, README.TXT and REPORT1.DOC in that order, so Last, Prior and First
  // reach the file on disk, the missing one and the archive entry in turn.
  w->FileTable.Last();  // REPORT1.DOC
  w->BitBtn1->click();
  EXPECT_EQ(Opened, std::vector<std::string>{d + "/DOCS/REPORT1.DOC"});

  // README.TXT is not on the disk: the prompt names the volume row's label.
  ui::ScriptModal modal;
  modal.Answer<app::TFileNotFoundForm>(QStringLiteral("TFileNotFoundForm"), [](app::TFileNotFoundForm& f) {
    EXPECT_EQ(f.Drive(), 'D');
    return ui::mrCancel;
  });
  w->FileTable.Prior();
  w->BitBtn1->click();
  // An archive entry is refused.
  ui::ScriptMessages messages;
  messages.Answer(QString::fromUtf8(kArchiveOpenRefusal));
  w->FileTable.First();
  w->BitBtn1->click();
  // Still the one path from the first click: neither the cancelled prompt nor the refused archive
  // entry opened anything.
  EXPECT_EQ(Opened.size(), 1u);
}

TEST_F(VolSummaryFileContentsTest, WithoutACatalogTheCommandSaysSo) {
  // An empty catalog name is enough to make the command show its message instead of opening a
  // window, and the count of open reports must not move.
  app::ProgramState().CurrentCatalogName.clear();
  ui::ScriptMessages messages;
  messages.Answer(app::NoCatalogMessage());
  EXPECT_EQ(Open(), nullptr);
  EXPECT_EQ(app::ProgramState().OpenReportCount, 0u);
}

}  // namespace
}  // namespace reports
