/*
 * Tests the activity log window's purge on a fixture catalog with four log entries. The first test
 * goes through the main window's command with scripted answers and then reads the log table from
 * disk. The second shows the form directly and makes the delete fail, to see that the log is
 * opened again.
 */
#include "reports/view_catalog_activity_log_form.h"

#include "app/main_form.h"
#include "app/window_factory.h"
#include "reports/summary_fixture_testing.h"
#include "reports/summary_windows.h"
#include "ui/date_edit.h"

namespace reports {
namespace {

class ActivityLogTest : public testing::TSummaryFixtureTest {
 protected:
  std::vector<std::string> Entries() { return Column(Data.Folder, app::LogTableName(kCatalog), "Operation"); }
};

TEST_F(ActivityLogTest, PurgeDeletesUpToTheCutoffDay) {
  RegisterSummaryWindows();
  app::TMainForm main;
  main.UpdateCommandStates();
  ui::ScriptModal modal;
  ui::ScriptMessages messages;
  // The answers are used in order by the three PurgeBtnClick calls below: refused, accepted with a
  // cutoff before every entry, and accepted with one that deletes.
  messages.Answer(kPurgeQuestion, ui::mrNo).Answer(kPurgeQuestion, ui::mrYes).Answer(kPurgeQuestion, ui::mrYes);
  // This only stores the steps; they run when RunCommand opens the window.
  modal.Answer<TViewCatalogActivityLogForm>("TViewCatalogActivityLogForm", [](TViewCatalogActivityLogForm& form) {
    EXPECT_EQ(form.LogTable.RecordCount(), 4);
    EXPECT_EQ(form.CutoffDate->date(), QDate::currentDate());
    form.CutoffDate->SetDateValue(testing::Day(2003, 2, 2));
    form.PurgeBtnClick();  // No
    EXPECT_EQ(form.LogTable.RecordCount(), 4);
    form.CutoffDate->SetDateValue(testing::Day(2001, 1, 1));
    form.PurgeBtnClick();  // before every entry
    EXPECT_EQ(form.LogTable.RecordCount(), 4);
    form.CutoffDate->SetDateValue(testing::Day(2003, 2, 2));
    form.PurgeBtnClick();
    EXPECT_TRUE(form.LogTable.Active());
    // Three of the four entries fall on or before 2 February 2003.
    EXPECT_EQ(form.LogTable.RecordCount(), 1);
    return ui::mrCancel;
  });
  main.RunCommand(app::TCommand::ViewPurgeLog);
  EXPECT_EQ(Entries(), (std::vector<std::string>{"Cataloged Volume PHOTOS_2003"}));
  // The registry outlives the test, so the names RegisterSummaryWindows added are taken out again;
  // the two lists have to match.
  for (const char* n : {"TSummaryReportScreenForm", "TCustomSummaryReportForm", "TCategoryForm", "TGetCategoryForm",
                        "TViewCatalogActivityLogForm", "TGetFileSizeDateForm", "TGetCommentForm"})
    app::ReportWindows().Unregister(n);
}

TEST_F(ActivityLogTest, AFailedPurgeReopensTheLog) {
  TViewCatalogActivityLogForm form;
  form.show();
  ASSERT_TRUE(form.LogTable.Active());
  // The statement now names a table that does not exist.
  app::ProgramState().CurrentCatalogName = "GONE";
  int errors = 0;
  class TCount : public ui::TMessageScriptHook {
   public:
    // Installs itself and puts the previous hook back when it goes out of scope. Confirmations get
    // a yes; other messages are counted.
    explicit TCount(int& n) : n_(n), previous_(ui::SetMessageScriptHook(this)) {}
    ~TCount() override { ui::SetMessageScriptHook(previous_); }
    ui::TModalResult Message(const ui::TMessageRequest& m) override {
      if (m.Type == ui::TMsgType::Confirmation) return ui::mrYes;
      ++n_;
      return ui::mrOk;
    }

   private:
    int& n_;
    ui::TMessageScriptHook* previous_;
  } count(errors);
  // The delete uses the new name and fails, but LogTable keeps the name it was opened with, so it
  // reopens with its 4 entries.
  form.PurgeBtnClick();
  EXPECT_EQ(errors, 1);
  EXPECT_TRUE(form.LogTable.Active());
  EXPECT_EQ(form.LogTable.RecordCount(), 4);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace reports
