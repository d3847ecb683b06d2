/*
 * Runs the shell's commands from the menu and from the frame buttons and compares the outcome with
 * a table of expected rows. Fakes are registered in the three window factories, so a command meets
 * a TFakeWindow, which writes its creation and calls to the log behind theLog. The fixture sets
 * theLog first, then the factories, the program state and the form, and takes them down in
 * TearDown. Check puts a command through three program states while ui::ScriptModal and
 * ui::ScriptMessages answer its windows and messages. The remaining tests cover disabled commands,
 * frame switching, exit, the status panels and the report specs.
 */
#include "app/main_form.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

#include <memory>
#include <set>

#include "app/option_frames.h"
#include "app/program_state.h"
#include "app/program_tables.h"
#include "app/report_windows.h"
#include "app/tool_windows.h"
#include "app/window_factory.h"
#include "query/isam_session.h"
#include "query/isam_table.h"
#include "query/isam_testing.h"
#include "ui/gradient_panel.h"
#include "ui/help.h"
#include "ui/menu_button.h"
#include "ui/script_testing.h"

namespace app {
namespace {

// What the fake windows of the other layers saw.
struct TLog {
  // Class names in order of construction, one entry per fake, so a comparison with
  // TExpectation::Created also catches a wrong order or a window made twice.
  std::vector<QString> Created;
  // Calls on the fakes as class name, space and text, in call order across all windows.
  std::vector<std::string> Events;
  std::vector<ui::TForm*> Modeless;
};
// Global because a factory function receives just the owner, which leaves a fake no other way to
// the fixture's log. It must be set before a fake is built: the constructor and Event write
// through it without testing for null.
TLog* theLog = nullptr;

// One window class of the layers above the shell, with every contract a
// command may ask of it.
class TFakeWindow : public ui::TForm,
                    public TFileReportWindow,
                    public TSummaryReportWindow,
                    public TCategoryWindow,
                    public TGetCategoryWindow,
                    public TGetCommentWindow,
                    public TGetDupUniqueWindow,
                    public TGetFileSizeDateWindow,
                    public TDupCleanWindow,
                    public TEditDiskCommentWindow,
                    public TEditFileCommentWindow,
                    public TSelectVolumeIDWindow,
                    public TDiskLabelWindow {
 public:
  TFakeWindow(const QString& name, QWidget* parent) : ui::TForm(parent) {
    // The name given at registration becomes the class name, which Event puts before its entries
    // and CreateReport uses to choose a spec. One C++ class can thus play all the windows.
    SetClassName(name);
    SetStorePlacement(false);
    // One button serves as the result of the three button accessors and of VersionsPanel, so each
    // hands out a real widget. The form is its parent and deletes it.
    box_ = new QToolButton(this);
    theLog->Created.push_back(name);
  }
  void Event(const std::string& e) { theLog->Events.push_back(ClassName().toStdString() + " " + e); }

  bool CreateReport() override {
    // Two bases have a member called ReportSpec, so each use names its base. The class name picks
    // the side: TFileReportScreenForm logs the title of the file report, another name that of the
    // summary report.
    Event("CreateReport " + (ClassName() == "TFileReportScreenForm" ? TFileReportWindow::ReportSpec.ReportTitle
                                                                     : TSummaryReportWindow::ReportSpec.ReportTitle));
    return false;
  }
  void HideSelectButton() override { Event("HideSelectButton"); }
  // The fixed code and description come back in the title that ReportCommandsFillTheirSpecs
  // expects, with "GAMES" in quotes and (Games) after it.
  QString CurrentCode() const override { return QStringLiteral("GAMES"); }
  QString Code() const override { return QStringLiteral("GAMES"); }
  QString Description() const override { return QStringLiteral("Games"); }
  QStringList MemoLines() const override { return {QStringLiteral("old")}; }
  bool MatchText() const override { return true; }
  bool KeywordSome() const override { return false; }
  bool KeywordAll() const override { return false; }
  int32_t MatchesRequired() const override { return 0; }
  // The override further down with the same name returns a button. Only const tells the two
  // signatures apart, since C++ does not overload on the return type.
  bool UseVersions() const override { return true; }
  bool UseFileSize() const override { return false; }
  void PrepareForDate(const QString&, const QString&, double) override { Event("PrepareForDate"); }
  int32_t FileSize() const override { return 1000; }
  double FileDate() const override { return 36000; }
  TChoices Choices() const override { return TChoices{.GT = true}; }
  QAbstractButton* UseVersions() override { return box_; }
  QAbstractButton* IgnoreSquelched() override { return box_; }
  QAbstractButton* SquelchManagementBtn() override { return box_; }
  QWidget* VersionsPanel() override { return box_; }
  void OpenSummaryTable(const std::string& folder, const std::string& table) override {
    Event("OpenSummaryTable " + table);
  }
  void SetUp(const std::string&, const std::string&, const std::string& table,
             const TFileCommentFilter& filter) override {
    Event("SetUp " + table + " mode " + std::to_string(filter.FilterMode));
  }
  void OpenCatalogTable() override {}
  void CalculateColumnWidths() override {}

 private:
  QToolButton* box_;
};

// The three lists are split by the factory that gets them. A name must match what the shell asks
// that factory for, or the command finds no window.
const char* const kCatalogingClasses[] = {"TCatalogDiskSpecForm", "TSelectVolumeIDForm", "TImportFilesForm",
                                          "TImportFileCommentForm", "TDiskLabelForm"};
const char* const kReportClasses[] = {
    "TCategoryForm",          "TCustomSummaryReportForm",         "TCustomFileReportForm",
    "TFileReportScreenForm",  "TGetCategoryForm",                 "TGetCommentForm",
    "TGetDupUniqueFileReportSpecsForm", "TGetFileSizeDateForm",  "TShowDirectoryForm",
    "TSummaryReportScreenForm", "TViewCatalogActivityLogForm",   "TVolSummaryFileContentsScreenForm"};
const char* const kToolClasses[] = {"TDupCleanForm",          "TEditDiskCommentForm", "TEditFileCommentForm",
                                    "TEraseSpecificFileEntriesForm", "TCatalogManagerForm", "TCompareCatalogsForm",
                                    "TDiskFillForm",          "TConvertForm",         "TRepairForm"};

// Adds or removes the fakes of all three factories. Removal may run twice in one test:
// CommandsWithoutTheirWindowsAreDisabled does it early and TearDown does it again.
void RegisterAll(bool on) {
  // The lists have different lengths, hence the generic parameter; taking it by reference keeps
  // the array type, which the range loop needs to know its end.
  auto each = [on](TWindowFactory& factory, auto& names) {
    for (const char* name : names) {
      // Captured by value below, because the factory function runs long after this loop, when a
      // command asks for its window.
      const QString n = QLatin1String(name);
      if (on)
        factory.Register(n, [n](QWidget* owner) { return new TFakeWindow(n, owner); });
      else
        factory.Unregister(n);
    }
  };
  each(CatalogingWindows(), kCatalogingClasses);
  each(ReportWindows(), kReportClasses);
  each(ToolWindows(), kToolClasses);
}

// What each command does: the frame it brings up from none, its checks,
// the modal windows it shows, the windows of other layers it makes and how
// often it refreshes the status panels.
struct TExpectation {
  TCommand Command;
  int Frame;  // 0: stays without frame
  // True when an empty catalog name must stop the command with NoCatalogMessage() before it makes
  // a window.
  bool NeedsCatalog;
  // The effect of an open report: Refused stops the command with an error, Asks puts the exit
  // question, Allowed lets it run.
  TReportRule Reports;
  // Modal windows in the order shown, the shell's own included. A window that is made but not
  // shown modally is absent: FilesForFileSpec shows TGetStringForm and creates
  // TFileReportScreenForm.
  std::vector<QString> Shown;
  std::vector<QString> Created;
  // Growth of StatPanelRefreshes() over one run with a catalog and no open report.
  int Refreshes;
};

using V = std::vector<QString>;
// The shell makes this prompt without a factory, so rows list it under Shown and not under
// Created.
const QString kPrompt = QStringLiteral("TGetStringForm");
const QString kFile = QStringLiteral("TFileReportScreenForm");
const QString kEditor = QStringLiteral("TEditFileCommentForm");

// One row per command, found by its Command value or walked in full. Frame does not follow from
// the group a command belongs to: FilesByCategory is a report command yet stays at 0, while
// FilesByComment brings up frame 2.
std::vector<TExpectation> Expectations() {
  using C = TCommand;
  using R = TReportRule;
  return {
      {C::CatalogDisks, 1, true, R::Refused, V{"TCatalogDiskSpecForm"}, V{"TCatalogDiskSpecForm"}, 1},
      {C::UnCatalogDisks, 1, true, R::Refused, V{"TSelectVolumeIDForm"}, V{"TSelectVolumeIDForm"}, 1},
      {C::TextFileImport, 1, true, R::Refused, V{"TImportFilesForm"}, V{"TImportFilesForm"}, 0},
      {C::CommentByFileSpec, 1, true, R::Refused, V{kPrompt, kEditor}, V{kEditor}, 0},
      {C::CommentByVolumeID, 1, true, R::Refused, V{"TSelectVolumeIDForm"}, V{"TSelectVolumeIDForm"}, 0},
      {C::CommentByFolderName, 1, true, R::Refused, V{kPrompt, kEditor}, V{kEditor}, 0},
      {C::CommentByArchiveID, 1, true, R::Refused, V{kPrompt, kEditor}, V{kEditor}, 0},
      {C::CommentByFileSize, 1, true, R::Refused, V{"TGetFileSizeDateForm", kEditor}, V{"TGetFileSizeDateForm", kEditor}, 0},
      {C::CommentByFileDate, 1, true, R::Refused, V{"TGetFileSizeDateForm", kEditor}, V{"TGetFileSizeDateForm", kEditor}, 0},
      {C::CommentByCategory, 1, true, R::Refused, V{"TCategoryForm", kEditor}, V{"TCategoryForm", kEditor}, 0},
      {C::CommentByEmptyCategory, 1, true, R::Refused, V{kEditor}, V{kEditor}, 0},
      {C::CommentByFileComment, 1, true, R::Refused, V{"TGetCommentForm", kEditor}, V{"TGetCommentForm", kEditor}, 0},
      {C::CommentByEmptyComment, 1, true, R::Refused, V{kEditor}, V{kEditor}, 0},
      {C::ModifyDiskComments, 1, true, R::Refused, V{"TEditDiskCommentForm"}, V{"TEditDiskCommentForm"}, 0},
      {C::ImportFileComments, 1, true, R::Refused, V{"TImportFileCommentForm"}, V{"TImportFileCommentForm"}, 0},
      {C::LabelADisk, 1, false, R::Refused, V{"TDiskLabelForm"}, V{"TDiskLabelForm"}, 0},
      {C::DirectoryOfADisk, 1, false, R::Refused, V{"TShowDirectoryForm"}, V{"TShowDirectoryForm"}, 0},
      {C::FileCategories, 1, false, R::Refused, V{"TCategoryForm"}, V{"TCategoryForm"}, 0},
      {C::ViewPurgeLog, 1, true, R::Refused, V{"TViewCatalogActivityLogForm"}, V{"TViewCatalogActivityLogForm"}, 0},
      {C::EraseFileEntries, 1, true, R::Refused, V{"TEraseSpecificFileEntriesForm"}, V{"TEraseSpecificFileEntriesForm"}, 1},
      {C::ExitProgram, 0, false, R::Asks, V{}, V{}, 0},
      {C::SummaryByVolumeID, 2, true, R::Allowed, V{}, V{"TSummaryReportScreenForm"}, 0},
      {C::SummaryByFreeSpace, 2, true, R::Allowed, V{}, V{"TSummaryReportScreenForm"}, 0},
      {C::CustomSummaryReports, 2, true, R::Allowed, V{}, V{"TCustomSummaryReportForm"}, 0},
      {C::FilesForFileSpec, 2, true, R::Allowed, V{kPrompt}, V{kFile}, 0},
      {C::FilesForVolumeLabel, 2, true, R::Allowed, V{kPrompt}, V{kFile}, 0},
      {C::FilesForFolderName, 2, true, R::Allowed, V{kPrompt}, V{kFile}, 0},
      {C::FilesForArchiveID, 2, true, R::Allowed, V{kPrompt}, V{kFile}, 0},
      {C::FilesByCategory, 0, true, R::Allowed, V{"TGetCategoryForm"}, V{"TGetCategoryForm", kFile}, 0},
      {C::FilesByComment, 2, true, R::Allowed, V{"TGetCommentForm"}, V{"TGetCommentForm", kFile}, 0},
      {C::FilesByNameOrComment, 2, true, R::Allowed, V{kPrompt}, V{kFile}, 0},
      {C::DuplicateFiles, 2, true, R::Allowed, V{"TGetDupUniqueFileReportSpecsForm"}, V{"TGetDupUniqueFileReportSpecsForm", kFile}, 0},
      {C::UniqueFiles, 2, true, R::Allowed, V{"TGetDupUniqueFileReportSpecsForm"}, V{"TGetDupUniqueFileReportSpecsForm", kFile}, 0},
      {C::VolumeSummaryFileContents, 2, true, R::Allowed, V{}, V{"TVolSummaryFileContentsScreenForm"}, 0},
      {C::SortByFileName, 2, true, R::Allowed, V{}, V{kFile}, 0},
      {C::SortByExtension, 2, true, R::Allowed, V{}, V{kFile}, 0},
      {C::SortByVolumeLabel, 2, true, R::Allowed, V{}, V{kFile}, 0},
      {C::SortByFolderName, 2, true, R::Allowed, V{}, V{kFile}, 0},
      {C::SortByArchiveID, 2, true, R::Allowed, V{}, V{kFile}, 0},
      {C::SortByFileSize, 2, true, R::Allowed, V{}, V{kFile}, 0},
      {C::SortByDateTime, 2, true, R::Allowed, V{}, V{kFile}, 0},
      {C::SortByCategoryCode, 2, true, R::Allowed, V{}, V{kFile}, 0},
      {C::CustomFileReports, 2, true, R::Allowed, V{}, V{"TCustomFileReportForm"}, 0},
      {C::ManageCatalogs, 3, false, R::Refused, V{"TCatalogManagerForm"}, V{"TCatalogManagerForm"}, 1},
      {C::CompareCatalogs, 3, true, R::Refused, V{"TCompareCatalogsForm"}, V{"TCompareCatalogsForm"}, 0},
      {C::OffloadFiles, 3, true, R::Refused, V{"TDiskFillForm"}, V{"TDiskFillForm"}, 1},
      {C::DuplicateCleanup, 3, true, R::Refused, V{"TDupCleanForm"}, V{"TDupCleanForm"}, 1},
      {C::GeneralCleanup, 3, true, R::Refused, V{"TDupCleanForm"}, V{"TDupCleanForm"}, 1},
      {C::RetrieveFiles, 3, true, R::Refused, V{"TDupCleanForm"}, V{"TDupCleanForm"}, 1},
      {C::SelectCreateCatalog, 4, false, R::Refused, V{"TSelectCatalogForm"}, V{}, 1},
      {C::FolderForCatalogs, 4, false, R::Refused, V{"TCatalogFolderForm"}, V{}, 0},
      {C::AppearanceOptions, 4, false, R::Refused, V{"TAppearanceOptionsForm"}, V{}, 0},
      {C::IncludeExcludeSpecs, 4, false, R::Refused, V{"TIncludeExcludeForm"}, V{}, 0},
      {C::ToolsSettings, 4, false, R::Refused, V{"TToolsSettingsForm"}, V{}, 0},
      {C::ConvertOldCatalogs, 0, false, R::Refused, V{"TConvertForm"}, V{"TConvertForm"}, 1},
      {C::DiagnoseRepair, 0, false, R::Refused, V{"TRepairForm"}, V{"TRepairForm"}, 0},
      {C::HelpContents, 5, false, R::Allowed, V{}, V{}, 0},
      {C::HelpIndex, 5, false, R::Allowed, V{}, V{}, 0},
      {C::HowToUseHelp, 5, false, R::Allowed, V{}, V{}, 0},
      {C::TipsTricks, 0, false, R::Allowed, V{"TTipsDialog"}, V{}, 0},
      {C::AboutWindows, 0, false, R::Allowed, V{"TShellAboutForm"}, V{}, 0},
      {C::About, 5, false, R::Allowed, V{"TAboutForm"}, V{}, 0},
  };
}

class MainFormTest : public query::testing::TSessionTest {
 protected:
  // The log and the factories must be ready before the form is built, so that UpdateCommandStates
  // finds the windows and enables the commands. The program state is global and is replaced whole,
  // which keeps values of an earlier test out.
  void SetUp() override {
    theLog = &log_;
    RegisterAll(true);
    ProgramState() = TProgramState{};
    ProgramState().SystemFolder = folder_.Folder;
    ProgramState().CatalogFolder = folder_.Folder;
    {
      // The table object lives just for this call and is destroyed before the form is built.
      query::TIsamTable table;
      CreateProgramTables(table);
    }
    // The fixture puts no help files there, which is why Check scripts an answer to "Help is not
    // installed".
    ui::SetHelpFolder(QString::fromStdString(folder_.Folder + "help"));
    form_ = std::make_unique<TMainForm>();
    // Ending the program is replaced by a counter, so exit commands can run and the test goes on.
    form_->SetTerminate([this] { ++terminations_; });
    form_->resize(590, 375);
    form_->UpdateCommandStates();
  }
  // The form goes first, while the log and the factories still exist. The pointer is cleared once
  // no registered function can build a fake, and the base class finishes last.
  void TearDown() override {
    form_.reset();
    for (ui::TForm* w : log_.Modeless) delete w;
    RegisterAll(false);
    theLog = nullptr;
    ProgramState() = TProgramState{};
    query::testing::TSessionTest::TearDown();
  }

  // Brings the form back to no frame and no button down. Check needs this before every state,
  // because TExpectation::Frame is the frame a command opens starting from none.
  void ResetFrame() {
    form_->ActivateFrame(0);
    for (QToolButton* b : {form_->CatalogingBtn, form_->ReportsBtn, form_->ToolsBtn, form_->SettingsBtn,
                           form_->HelpBtn, form_->CloseBtn})
      b->setChecked(false);
  }
  // Answers every window with OK, the shell's settings windows with Cancel.
  static void AnswerEverything(ui::ScriptModal& modal) {
    auto ok = [](ui::TForm&) { return ui::mrOk; };
    for (const char* n : kCatalogingClasses) modal.AnswerAlways(QLatin1String(n), ok);
    for (const char* n : kReportClasses) modal.AnswerAlways(QLatin1String(n), ok);
    for (const char* n : kToolClasses) modal.AnswerAlways(QLatin1String(n), ok);
    // These windows belong to the shell and are in none of the three lists, so they are named
    // here.
    for (const char* n : {"TGetStringForm", "TTipsDialog", "TShellAboutForm", "TAboutForm"})
      modal.AnswerAlways(QLatin1String(n), ok);
    // Cancel leaves the settings as they are. The SelectCreateCatalog row still expects one
    // refresh, so that refresh must not depend on OK.
    for (const char* n : {"TSelectCatalogForm", "TCatalogFolderForm", "TAppearanceOptionsForm",
                          "TIncludeExcludeForm", "TToolsSettingsForm"})
      modal.AnswerAlways(QLatin1String(n), [](ui::TForm&) { return ui::mrCancel; });
  }
  // Runs one command through trigger under the three states and checks the
  // checks, the windows and the refreshes.
  // fromFrame: the kind of frame whose button runs it (0: the menu).
  void Check(const TExpectation& e, const std::function<void()>& trigger, int fromFrame = 0) {
    TProgramState& s = ProgramState();
    // No catalog.
    {
      ResetFrame();
      // A button trigger looks its button up in the active frame, so that frame must be open
      // before the trigger runs.
      if (fromFrame != 0) form_->ActivateFrame(fromFrame);
      s.CurrentCatalogName.clear();
      s.OpenReportCount = 0;
      ui::ScriptModal modal;
      AnswerEverything(modal);
      ui::ScriptMessages messages;
      messages.AnswerAlways(NoCatalogMessage());
      messages.AnswerAlways(QStringLiteral("Help is not installed"));
      log_.Created.clear();
      const int before = form_->StatPanelRefreshes();
      // Frames are compared for menu runs only, since a button run already starts with its frame
      // open. The check happens without a catalog on purpose: CatalogDisks is refused here and
      // must still bring up frame 1.
      if (!fromFrame) {
        trigger();
        EXPECT_EQ(form_->ActiveOptionKind(), e.Frame);
        // Just the Reports button is sampled. A row with Frame 2 expects it down; rows with 0, 1,
        // 3, 4 or 5 expect it up.
        const int down = e.Frame == 0 ? -1 : e.Frame;
        EXPECT_EQ(form_->ReportsBtn->isChecked(), down == 2);
      } else {
        trigger();
      }
      if (e.NeedsCatalog) {
        // ASSERT leaves Check on a mismatch, because the next lines read element 0.
        ASSERT_EQ(messages.Texts().size(), 1u);
        EXPECT_EQ(messages.Texts()[0], NoCatalogMessage().toStdString());
        EXPECT_EQ(messages.Shown()[0].Type, ui::TMsgType::Information);
        EXPECT_EQ(messages.Shown()[0].SoundBefore, ui::TMsgSound::Error);
        // The refusal must come before any effect: no window shown or made, and no refresh of the
        // status panels.
        EXPECT_TRUE(modal.Shown().empty());
        EXPECT_TRUE(log_.Created.empty());
        EXPECT_EQ(form_->StatPanelRefreshes(), before);
      }
      Cleanup();
    }
    // A report open.
    {
      ResetFrame();
      if (fromFrame != 0) form_->ActivateFrame(fromFrame);
      // A catalog is named so that the open report is the only thing left that can stop the
      // command.
      s.CurrentCatalogName = "Test";
      s.OpenReportCount = 1;
      ui::ScriptModal modal;
      AnswerEverything(modal);
      ui::ScriptMessages messages;
      messages.AnswerAlways(QString::fromUtf8(kReportsOpenRefusal));
      // The answer is No, so ExitProgram must ask and then leave the termination count unchanged.
      messages.AnswerAlways(QString::fromUtf8(kReportsOpenExitQuestion), ui::mrNo);
      messages.AnswerAlways(QStringLiteral("Help is not installed"));
      log_.Created.clear();
      // The counter runs on through the test: ExitProgram already raised it in the state without a
      // catalog. Hence the comparison with a value taken just before the trigger.
      const int terminations = terminations_;
      trigger();
      if (e.Reports == TReportRule::Refused) {
        EXPECT_EQ(messages.Texts(), std::vector<std::string>{kReportsOpenRefusal});
        EXPECT_EQ(messages.Shown()[0].Type, ui::TMsgType::Error);
        EXPECT_TRUE(modal.Shown().empty());
        EXPECT_TRUE(log_.Created.empty());
      } else if (e.Reports == TReportRule::Asks) {
        EXPECT_EQ(messages.Texts(), std::vector<std::string>{kReportsOpenExitQuestion});
        EXPECT_EQ(terminations_, terminations);
      } else {
        // An allowed command must make the same windows as without an open report. What it shows
        // and refreshes is checked in the last state.
        EXPECT_EQ(log_.Created, e.Created);
      }
      Cleanup();
    }
    // A catalog and no report.
    {
      ResetFrame();
      if (fromFrame != 0) form_->ActivateFrame(fromFrame);
      s.CurrentCatalogName = "Test";
      s.OpenReportCount = 0;
      ui::ScriptModal modal;
      AnswerEverything(modal);
      ui::ScriptMessages messages;
      messages.AnswerAlways(QStringLiteral("Help is not installed"));
      log_.Created.clear();
      // With nothing in the way, the whole row is compared: windows shown, windows made,
      // refreshes, and one termination for ExitProgram against none for the others.
      const int before = form_->StatPanelRefreshes();
      const int terminations = terminations_;
      trigger();
      EXPECT_EQ(modal.Shown(), e.Shown);
      EXPECT_EQ(log_.Created, e.Created);
      EXPECT_EQ(form_->StatPanelRefreshes() - before, e.Refreshes);
      EXPECT_EQ(terminations_ - terminations, e.Command == TCommand::ExitProgram ? 1 : 0);
      Cleanup();
    }
  }
  // topLevelWidgets() returns its list by value, so deleting windows does not change the list
  // being walked. Fakes left over from a run would otherwise live on into the next state.
  void Cleanup() {
    for (ui::TForm* w : log_.Modeless) delete w;
    log_.Modeless.clear();
    // Modeless windows of the fakes are top-level windows without owner.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* fake = dynamic_cast<TFakeWindow*>(w)) delete fake;
  }

  query::testing::TTestFolder folder_;
  // Declared before form_, so it is destroyed after it.
  TLog log_;
  std::unique_ptr<TMainForm> form_;
  int terminations_ = 0;
};

TEST_F(MainFormTest, EveryMenuItemFollowsItsRow) {
  const std::vector<TExpectation> expectations = Expectations();
  // Equal sizes catch a command added to CommandTable() without a row here.
  ASSERT_EQ(expectations.size(), CommandTable().size());
  for (const TExpectation& e : expectations) {
    const TCommandRow& row = CommandRow(e.Command);
    SCOPED_TRACE(row.Handler);
    QAction* action = form_->MenuAction(e.Command);
    ASSERT_NE(action, nullptr);
    // The handler name doubles as the action's object name; the frame button test finds submenu
    // items by it.
    EXPECT_EQ(action->objectName(), QLatin1String(row.Handler));
    // Enabled because SetUp registered the fakes before it updated the command states.
    EXPECT_TRUE(action->isEnabled());
    Check(e, [action] { action->trigger(); });
  }
}

TEST_F(MainFormTest, EveryFrameButtonRunsTheCommandOfItsMenuItem) {
  const std::vector<TExpectation> expectations = Expectations();
  // Returns a reference into expectations, which outlives the lambda's uses. A command without a
  // row gets the first one, CatalogDisks.
  auto expectation = [&](TCommand c) -> const TExpectation& {
    for (const TExpectation& e : expectations)
      if (e.Command == c) return e;
    return expectations.front();
  };
  for (int kind = kFrameCataloging; kind <= kFrameHelp; ++kind) {
    for (const TFrameButtonDef& def : FrameButtons(kind)) {
      SCOPED_TRACE(def.Name);
      if (def.Submenu == nullptr) {
        // The button is looked up inside the trigger, because Check closes and reopens the frame
        // before each state.
        Check(expectation(def.Command),
              [this, name = QString::fromLatin1(def.Name)] { form_->ActiveFrame()->Button(name)->click(); }, kind);
        continue;
      }
      // A button with a submenu has no single command. It stands for every table row that carries
      // the same submenu name, and each of these is checked through the button's menu.
      for (const TCommandRow& row : CommandTable()) {
        // The null test must come first, since a std::string cannot be built from null. The
        // conversion makes this a comparison of text instead of addresses.
        if (row.Submenu == nullptr || std::string(row.Submenu) != def.Submenu) continue;
        SCOPED_TRACE(row.Handler);
        Check(expectation(row.Id),
              [this, name = QString::fromLatin1(def.Name), handler = QLatin1String(row.Handler)] {
                auto* button = static_cast<ui::TMenuButton*>(form_->ActiveFrame()->Button(name));
                for (QAction* item : button->Menu()->actions())
                  if (item->objectName() == handler) item->trigger();
              },
              kind);
      }
    }
  }
}

TEST_F(MainFormTest, CommandsWithoutTheirWindowsAreDisabled) {
  // Removing the windows changes nothing on the form by itself; UpdateCommandStates has to run
  // afterwards to carry it over to the actions.
  RegisterAll(false);
  form_->UpdateCommandStates();
  EXPECT_FALSE(form_->MenuAction(TCommand::CatalogDisks)->isEnabled());
  // Disabled although its first window is the shell's own prompt: the report window behind it is
  // what is missing.
  EXPECT_FALSE(form_->MenuAction(TCommand::FilesForFileSpec)->isEnabled());
  EXPECT_FALSE(form_->MenuAction(TCommand::ManageCatalogs)->isEnabled());
  // This command, About and ExitProgram use no factory window, as the empty Created lists in their
  // rows show, so they stay enabled.
  EXPECT_TRUE(form_->MenuAction(TCommand::SelectCreateCatalog)->isEnabled());
  EXPECT_TRUE(form_->MenuAction(TCommand::About)->isEnabled());
  EXPECT_TRUE(form_->MenuAction(TCommand::ExitProgram)->isEnabled());
  form_->ActivateFrame(kFrameCataloging);
  EXPECT_FALSE(form_->ActiveFrame()->Button(QStringLiteral("LabelADiskBtn"))->isEnabled());
  EXPECT_FALSE(form_->ActiveFrame()->Button(QStringLiteral("AddChangeFileCommentsBtn"))->isEnabled());
  EXPECT_TRUE(form_->ActiveFrame()->Button(QStringLiteral("CloseBtn"))->isEnabled());
  // A disabled command does nothing, even from a shortcut.
  ProgramState().CurrentCatalogName = "Test";
  // A catalog is named, so its absence cannot be what stops the command.
  form_->RunCommand(TCommand::CatalogDisks);
  EXPECT_TRUE(log_.Created.empty());
}

TEST_F(MainFormTest, OptionButtonsOpenAndCloseFrames) {
  EXPECT_EQ(form_->SubOptHeaderPanel->text(), QStringLiteral("Sub-Options"));
  form_->ReportsBtn->click();
  EXPECT_EQ(form_->ActiveOptionKind(), 2);
  EXPECT_EQ(form_->ActiveFrame()->ClassName(), QStringLiteral("TFrameReports"));
  EXPECT_EQ(form_->SubOptHeaderPanel->text(), QStringLiteral("Report Sub-Options"));
  // A second click on the same button closes its frame and restores the plain header text.
  form_->ReportsBtn->click();
  EXPECT_EQ(form_->ActiveOptionKind(), 0);
  EXPECT_EQ(form_->ActiveFrame(), nullptr);
  EXPECT_EQ(form_->SubOptHeaderPanel->text(), QStringLiteral("Sub-Options"));
  form_->HelpBtn->click();
  EXPECT_EQ(form_->ActiveFrame()->Button(QStringLiteral("AboutBtn"))->text(), QStringLiteral("About Tallory 2003"));
  // Reports was closed before Help was opened, and opening Help must not press it again.
  EXPECT_FALSE(form_->ReportsBtn->isChecked());
  // The frame's gradient follows the sub-option area's.
  EXPECT_EQ(form_->ActiveFrame()->Gradient->StartColor(), form_->SubOptGradient->StartColor());
}

TEST_F(MainFormTest, ExitAsksOnlyWhileReportsAreOpen) {
  ProgramState().OpenReportCount = 2;
  {
    ui::ScriptMessages messages;
    messages.Answer(QString::fromUtf8(kReportsOpenExitQuestion), ui::mrNo);
    // The close button and RunCommand must lead to the same question, so No is tried through one
    // and Yes through the other.
    form_->CloseBtn->click();
    EXPECT_EQ(terminations_, 0);
  }
  {
    ui::ScriptMessages messages;
    messages.Answer(QString::fromUtf8(kReportsOpenExitQuestion), ui::mrYes);
    form_->RunCommand(TCommand::ExitProgram);
    EXPECT_EQ(terminations_, 1);
  }
  ProgramState().OpenReportCount = 0;
  // No message script is active here, as no question is expected; the count goes from 1 to 2.
  form_->RunCommand(TCommand::ExitProgram);
  EXPECT_EQ(terminations_, 2);
}

TEST_F(MainFormTest, StatusPanelsShowTheCatalogAndAMissingTableAsError) {
  ProgramState().CurrentCatalogName = "";
  form_->SetStatPanels();
  EXPECT_EQ(form_->ActiveCatalogName->text(), QString());
  EXPECT_EQ(form_->DisksInCatalog->text(), QString());
  EXPECT_EQ(form_->FilesInCatalog->text(), QString());
  // No table exists for this catalog. The name is shown all the same, and the file count turns
  // into an error text instead of staying blank.
  ProgramState().CurrentCatalogName = "Gone";
  form_->SetStatPanels();
  EXPECT_EQ(form_->ActiveCatalogName->text(), QStringLiteral("Gone"));
  EXPECT_EQ(form_->FilesInCatalog->text(), QStringLiteral("Error"));
}

TEST_F(MainFormTest, ReportCommandsFillTheirSpecs) {
  ProgramState().CurrentCatalogName = "Test";
  ui::ScriptModal modal;
  AnswerEverything(modal);
  form_->RunCommand(TCommand::FilesByCategory);
  form_->RunCommand(TCommand::SummaryByFreeSpace);
  form_->RunCommand(TCommand::UnCatalogDisks);
  form_->RunCommand(TCommand::ModifyDiskComments);
  form_->RunCommand(TCommand::CommentByFileDate);
  form_->RunCommand(TCommand::FileCategories);
  // The log keeps call order, so it also proves that PrepareForDate precedes the editor's SetUp.
  // Table names are the catalog name plus a suffix, as in Test_SUM and Test_CAT. UnCatalogDisks
  // adds no entry, because its fake logs no call.
  EXPECT_EQ(log_.Events,
            (std::vector<std::string>{
                "TFileReportScreenForm CreateReport Files For Category \"GAMES\" (Games)",
                "TSummaryReportScreenForm CreateReport Disk Summary Report - All Disks Sorted By Descending Free Space",
                "TEditDiskCommentForm OpenSummaryTable Test_SUM",
                "TGetFileSizeDateForm PrepareForDate",
                "TEditFileCommentForm SetUp Test_CAT mode 6",
                "TCategoryForm HideSelectButton",
            }));
}

}  // namespace
}  // namespace app
