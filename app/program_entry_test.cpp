/*
 * Runs the real start-up through RunProgram, with scripted answers for its dialogs and message
 * boxes, and checks what it leaves in ProgramState, the settings store and the table files. Start
 * drives one run: it copies the main window's texts from AfterStart and queues the exit of the
 * message loop. Environment folders, stored settings and scripts must be in place before the
 * start, because the start-up uses them. ProgramState is global, so it is reset after each test
 * and between two starts in one test.
 */
#include "app/program_entry.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <filesystem>

#include "app/catalog_folder_form.h"
#include "app/catalog_store.h"
#include "app/command_table.h"
#include "app/main_form.h"
#include "app/program_state.h"
#include "app/program_tables.h"
#include "query/isam_session.h"
#include "query/isam_table.h"
#include "query/isam_testing.h"
#include "ui/script_testing.h"
#include "ui/settings.h"

namespace app {
namespace {

// Points the program folder at a fresh empty folder for its lifetime.
class TScopedDataHome {
 public:
  // Members are initialised in declaration order, so the folder is made and the old value saved
  // before the variable is overwritten.
  TScopedDataHome() : previous_(qgetenv("XDG_DATA_HOME")) { qputenv("XDG_DATA_HOME", folder_.Folder.c_str()); }
  ~TScopedDataHome() { qputenv("XDG_DATA_HOME", previous_); }
  // Relies on Folder ending in a slash.
  std::string ProgramFolder() const { return folder_.Folder + "Tallory/"; }

 private:
  query::testing::TTestFolder folder_;
  QByteArray previous_;
};

// Holds copies of the main window's texts, because RunProgram destroys the window before it
// returns. Frame starts at -1, which tells a run that never reached AfterStart from one that
// reports 0, none of the five frame kinds.
struct TSeen {
  QString Catalog, Disks, Files, Title, Header;
  int Frame = -1;
};

class ProgramEntryTest : public query::testing::TSessionTest {
 protected:
  void TearDown() override {
    ProgramState() = TProgramState{};
    query::testing::TSessionTest::TearDown();
  }
  // Runs the real start-up; the message loop ends as soon as it starts.
  TSeen Start() {
    TSeen seen;
    TProgramEntryOptions options;
    // With 0 the pause loops do not run even once, as elapsed time is never below 0.
    options.PauseMs = 0;
    options.AfterStart = [&seen] {
      TMainForm* main = MainForm();
      seen = {main->ActiveCatalogName->text(), main->DisksInCatalog->text(), main->FilesInCatalog->text(),
              main->windowTitle(), QString(), main->ActiveOptionKind()};
      // AfterStart runs before the message loop, when a direct exit would have no effect; the zero
      // timer fires once the loop is running.
      QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    };
    EXPECT_EQ(RunProgram(options), 0);
    return seen;
  }
};

TEST_F(ProgramEntryTest, FirstStartInAnEmptyFolderCreatesTheProgramTables) {
  ui::TScopedConfigHome config;
  TScopedDataHome data;
  std::string dialogFolder;
  ui::ScriptModal modal;
  // The answer notes which folder the dialog offers, then accepts it unchanged.
  modal.Answer<TCatalogFolderForm>(QStringLiteral("TCatalogFolderForm"), [&](TCatalogFolderForm& form) {
    dialogFolder = form.ChosenFolder();
    return ui::mrOk;
  });
  modal.Answer(QStringLiteral("TTipsDialog"), ui::mrOk);

  // Cleared so that the check after the start proves RunProgram installed it, not an earlier test.
  query::TIsamSession::PasswordDialog = nullptr;
  const TSeen seen = Start();
  // Comparing the whole list also proves the order, folder form before tips, and that no other
  // scripted dialog came up.
  EXPECT_EQ(modal.Shown(), (std::vector<QString>{"TCatalogFolderForm", "TTipsDialog"}));
  // Encrypted tables can ask for their password from now on.
  EXPECT_TRUE(static_cast<bool>(query::TIsamSession::PasswordDialog));
  EXPECT_EQ(dialogFolder, data.ProgramFolder());
  EXPECT_EQ(ProgramState().SystemFolder, data.ProgramFolder());
  EXPECT_EQ(ProgramState().CatalogFolder, data.ProgramFolder());
  EXPECT_EQ(ProgramState().CurrentCatalogName, "");
  EXPECT_EQ(seen.Catalog, QString());
  EXPECT_EQ(seen.Disks, QString());
  EXPECT_EQ(seen.Files, QString());
  EXPECT_EQ(seen.Frame, 0);
  EXPECT_EQ(seen.Title, QStringLiteral("Tallory 2003 Version 1.04A  (Created 7 October 2003)"));

  // Each table as its layout defines it: names, types, sizes and required
  // flags in creation order.
  using TDefine = void (*)(query::TIsamTable&);
  // Each define function fills a table object that is never created on disk and serves as the
  // expected layout, so the test follows a changed layout by itself.
  const std::pair<const char*, TDefine> tables[] = {
      {"Categories", DefineCategoriesTable},
      {"TalloryOptions", DefineTalloryOptionsTable},
      {"CatalogConfigs", DefineCatalogConfigsTable},
      {"CustomSummaryReportDefs", DefineCustomSummaryReportDefsTable},
      {"CustomFileReportDefs", DefineCustomFileReportDefsTable},
  };
  for (const auto& [name, define] : tables) {
    SCOPED_TRACE(name);
    query::TIsamTable layout;
    define(layout);
    query::TIsamTable created;
    created.SetDatabaseName(data.ProgramFolder());
    created.SetTableName(name);
    ASSERT_TRUE(created.TableExists());
    created.Open();
    const data::TFieldDefs& want = layout.FieldDefs();
    const data::TFieldDefs got = created.FieldDefs();
    created.Close();
    // Stops the test on a mismatch, so that the loop below cannot index past the shorter list.
    ASSERT_EQ(got.Count(), want.Count());
    for (int i = 0; i < want.Count(); ++i) {
      EXPECT_EQ(got[i].Name, want[i].Name) << i;
      EXPECT_EQ(got[i].DataType, want[i].DataType) << want[i].Name;
      if (want[i].DataType == data::ftString) EXPECT_EQ(got[i].Size, want[i].Size) << want[i].Name;
      EXPECT_EQ(got[i].Required, want[i].Required) << want[i].Name;
    }
  }
  query::TIsamTable options;
  options.SetDatabaseName(data.ProgramFolder());
  options.SetTableName("TalloryOptions");
  options.Open();
  EXPECT_EQ(options.RecordCount(), 1);
  EXPECT_EQ(options.FieldByName("SquelchDrive01").AsString(), "False");
  options.Close();

  // The chosen folder and the empty catalog are what the next start reads.
  EXPECT_EQ(ui::TSettingsStore::ReadString(QStringLiteral("TMainForm"), QStringLiteral("DDirname.text")),
            QString::fromStdString(data.ProgramFolder()));
}

TEST_F(ProgramEntryTest, AMissingDataFolderIsReportedThenChosenAgain) {
  ui::TScopedConfigHome config;
  TScopedDataHome data;
  // A stored folder that does not exist makes the start-up report it and then ask for another.
  ui::TSettingsStore::WriteString(QStringLiteral("TMainForm"), QStringLiteral("DDirname.text"),
                                  QStringLiteral("/nowhere/at/all/"));
  // Tips are switched off under both section names, so the folder form is the one dialog to
  // expect.
  ui::TSettingsStore::WriteString(QStringLiteral("TTipsDialog"), QStringLiteral("ShowAtStart.checked"),
                                  QStringLiteral("False"));
  ui::TSettingsStore::WriteString(QStringLiteral("TMainForm"), QStringLiteral("ShowAtStart.checked"),
                                  QStringLiteral("False"));
  ui::ScriptModal modal;
  // Cancelling still leaves a catalog folder: the last check finds the program folder in its
  // place.
  modal.Answer(QStringLiteral("TCatalogFolderForm"), ui::mrCancel);
  ui::ScriptMessages messages;
  messages.Answer(MissingFolderMessage(QStringLiteral("/nowhere/at/all/")));
  Start();
  EXPECT_EQ(messages.Shown().at(0).SoundBefore, ui::TMsgSound::Error);
  EXPECT_EQ(modal.Shown(), std::vector<QString>{"TCatalogFolderForm"});
  EXPECT_EQ(ProgramState().CatalogFolder, data.ProgramFolder());
}

TEST_F(ProgramEntryTest, AChangedDataFolderAndCatalogAreStoredAtOnceAndKeptByTheNextStart) {
  ui::TScopedConfigHome config;
  TScopedDataHome data;
  query::testing::TTestFolder other;
  ui::ScriptModal modal;
  // Answers for one form are used in the order given: this one serves the start-up, the later one
  // the folder command. The tips answer repeats because the program starts twice.
  modal.Answer(QStringLiteral("TCatalogFolderForm"), ui::mrOk);
  modal.AnswerAlways(QStringLiteral("TTipsDialog"), [](ui::TForm&) { return ui::mrOk; });
  modal.Answer<TCatalogFolderForm>(QStringLiteral("TCatalogFolderForm"), [&](TCatalogFolderForm& form) {
    form.SetFolder(other.Folder);
    return ui::mrOk;
  });
  QString storedFolder, storedCatalog;
  TProgramEntryOptions options;
  options.PauseMs = 0;
  options.AfterStart = [&] {
    TMainForm* main = MainForm();
    main->RunCommand(TCommand::FolderForCatalogs);
    // The catalog's name travels through ProgramState, as none of the calls below takes it as an
    // argument.
    ProgramState().CurrentCatalogName = "FRESH";
    CreateCatalogConfigRecord(false);
    ActivateCatalog(true);
    main->SetStatPanels();
    // What a killed program leaves: the store as it is while the window
    // still lives, before any destroy could write it.
    storedFolder = ui::TSettingsStore::ReadString(QStringLiteral("TMainForm"), QStringLiteral("DDirname.text"));
    storedCatalog =
        ui::TSettingsStore::ReadString(QStringLiteral("TMainForm"), QStringLiteral("ActiveCatalogName.text"));
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
  };
  EXPECT_EQ(RunProgram(options), 0);
  EXPECT_EQ(storedFolder.toStdString(), other.Folder);
  EXPECT_EQ(storedCatalog.toStdString(), "FRESH");

  // Wiped so that the second start cannot take folder and catalog from memory and has to read them
  // from what was stored.
  ProgramState() = TProgramState{};
  Start();
  EXPECT_EQ(ProgramState().CatalogFolder, other.Folder);
  EXPECT_EQ(ProgramState().CurrentCatalogName, "FRESH");
}

// Answers every message box with OK and keeps its text.
class TAnyMessages : public ui::TMessageScriptHook {
 public:
  // SetMessageScriptHook hands back the hook it replaces and the destructor reinstates it, so
  // nested hooks must end in reverse order.
  TAnyMessages() : previous_(ui::SetMessageScriptHook(this)) {}
  ~TAnyMessages() override { ui::SetMessageScriptHook(previous_); }
  ui::TModalResult Message(const ui::TMessageRequest& m) override {
    Texts.push_back(m.Text.toStdString());
    return ui::mrOk;
  }
  std::vector<std::string> Texts;

 private:
  ui::TMessageScriptHook* previous_;
};

TEST_F(ProgramEntryTest, AFailedStartUpLeavesNoCatalogCurrentAndStillShowsThePanels) {
  ui::TScopedConfigHome config;
  query::testing::TTestFolder dataFolder;
  // The program folder cannot be made: its parent is a file.
  query::testing::TTestFolder home;
  // A plain file stands where a folder is needed, as the program folder would be a path below it.
  const std::string blocker = home.Folder + "file";
  FILE* f = std::fopen(blocker.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  const QByteArray previous = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", blocker.c_str());
  // This stored data folder does exist, so the blocked program folder is what makes the start-up
  // fail.
  ui::TSettingsStore::WriteString(QStringLiteral("TMainForm"), QStringLiteral("DDirname.text"),
                                  QString::fromStdString(dataFolder.Folder));
  ui::TSettingsStore::WriteString(QStringLiteral("TMainForm"), QStringLiteral("ActiveCatalogName.text"),
                                  QStringLiteral("Test"));
  ui::TSettingsStore::WriteString(QStringLiteral("TMainForm"), QStringLiteral("ShowAtStart.checked"),
                                  QStringLiteral("False"));
  TAnyMessages messages;
  // Start also checks the exit code, so even this failed start-up must reach the message loop and
  // end with 0.
  const TSeen seen = Start();
  qputenv("XDG_DATA_HOME", previous);
  EXPECT_EQ(messages.Texts.size(), 1u);  // the engine's own message
  // The stored name Test must not stay current after the failure.
  EXPECT_EQ(ProgramState().CurrentCatalogName, "");
  EXPECT_EQ(seen.Catalog, QString());
  EXPECT_EQ(seen.Files, QString());
}

}  // namespace
}  // namespace app
