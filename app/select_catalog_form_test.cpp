/*
 * Tests the catalog window and the dialogs it opens by setting their fields and pressing their
 * buttons, then checking the tables on disk, the CatalogConfigs records and ProgramState. The
 * fixture adds whole catalogs; a ScriptModal supplies the steps to run inside each modal window,
 * chosen by class name, and ScriptMessages supplies the answers to the message boxes expected.
 * Failures are provoked by creating a table under a name that a move needs. The longest test runs
 * the rename in child processes that are stopped after each table move and each disk write, and
 * checks that the next activation settles what they left.
 */
#include "app/select_catalog_form.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <string>
#include <vector>

#include "app/catalog_folder_recovery.h"
#include "app/catalog_fsize_form.h"
#include "app/catalog_name.h"
#include "app/catalog_options_form.h"
#include "app/catalog_testing.h"
#include "app/new_catalog_form.h"
#include "app/program_state.h"
#include "app/rename_catalog_form.h"
#include "platform/files.h"
#include "storage/files/physical_file.h"
#include "ui/script_testing.h"
#include "ui/spin_edit.h"

namespace app {
namespace {

// Gives the tests whole catalogs, rows to recognise, tables in the way, and checks of what is on
// disk. The tables are made and looked for directly in Data.Folder, so the checks do not depend on
// the window under test.
class SelectCatalogFormTest : public testing::TCatalogStoreTest {
 protected:
  // A catalog with its record and its three tables.
  void AddCatalog(const std::string& name, TNameFieldLengths lengths = {}) {
    // CreateCatalogConfigRecord names the record after the current catalog, so the name is lent
    // for the call and then put back. A test that needs a current catalog must set it itself.
    const std::string current = ProgramState().CurrentCatalogName;
    ProgramState().CurrentCatalogName = name;
    CreateCatalogConfigRecord(false, lengths);
    ProgramState().CurrentCatalogName = current;
    query::TIsamTable table;
    table.SetDatabaseName(Data.Folder);
    table.SetTableName(SummaryTableName(name));
    DefineSummaryTable(table);
    testing::CreateTableAtVersion(table, 2, 0);
    table.SetTableName(CatalogTableName(name));
    DefineCatalogTable(table, lengths);
    table.CreateTable();
    table.SetTableName(LogTableName(name));
    DefineLogTable(table);
    table.CreateTable();
  }
  // Leaves a row by which a table can be known again after a rename or a change of sizes. The name
  // must fit the catalog's file name length, so the 37-character name used below needs a catalog
  // added with a longer length than the 16 the new-catalog dialog starts with.
  void AddFile(const std::string& catalog, const std::string& fileName) {
    query::TIsamTable table;
    table.SetDatabaseName(Data.Folder);
    table.SetTableName(CatalogTableName(catalog));
    table.Open();
    table.Append();
    table.FieldByName("FileName").SetAsString(fileName);
    table.FieldByName("VolumeLabel").SetAsString("VOL");
    table.Post();
  }
  bool HasTables(const std::string& catalog) {
    return TableExists(Data.Folder, catalog + "_SUM") && TableExists(Data.Folder, catalog + "_CAT") &&
           TableExists(Data.Folder, catalog + "_LOG");
  }
  // Shows that a catalog is wholly gone when false. A false HasTables would not do for that, as it
  // is also false when just one of the three is missing.
  bool HasAnyTable(const std::string& catalog) {
    return TableExists(Data.Folder, catalog + "_SUM") || TableExists(Data.Folder, catalog + "_CAT") ||
           TableExists(Data.Folder, catalog + "_LOG");
  }
  // A table in the way of a move.
  void Block(const std::string& tableName) {
    // The log table's definition serves for every name, because only the existence of the table
    // matters: a rename onto it fails.
    query::TIsamTable table;
    table.SetDatabaseName(Data.Folder);
    table.SetTableName(tableName);
    DefineLogTable(table);
    table.CreateTable();
  }
  // Matches AsideName in the form's code, and holds only for a rename or delete made by this same
  // process, because the process id goes into it.
  static std::string Aside(const std::string& oldName, const std::string& newName = {}) {
    return AsideCatalogName(::getpid(), oldName, newName);
  }
  // Shows the window and runs the test's steps inside its modal show.
  template <class Fn>
  ui::TModalResult Run(TSelectCatalogForm& form, Fn steps) {
    // The script returns mrNone so that it adds no result of its own; an mrOk from ShowModal then
    // comes from the button that the steps clicked.
    ui::ScriptModal script;
    script.Answer<TSelectCatalogForm>(QStringLiteral("TSelectCatalogForm"), [&](TSelectCatalogForm& shown) {
      steps(shown);
      return ui::mrNone;
    });
    return form.ShowModal();
  }
  // Moves the grid to a catalog.
  static void Highlight(TSelectCatalogForm& form, const std::string& name) {
    // Needs CfgTable2 open, so it is called from steps that run while the window is shown. A
    // failed ASSERT leaves only this helper, not the test that called it.
    form.CfgTable2.BeginKeyEntry();
    form.CfgTable2.FieldByName("CatalogName").SetAsString(name);
    ASSERT_TRUE(form.CfgTable2.SeekKey());
  }
};

TEST_F(SelectCatalogFormTest, SelectingInFullModeActivatesTheCatalog) {
  AddCatalog("Alpha");
  AddCatalog("Beta");
  TSelectCatalogForm form;
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Select / Create / Configure Catalog"));
  EXPECT_EQ(Run(form, [&](TSelectCatalogForm& shown) {
              EXPECT_TRUE(shown.DeleteCatalogBtn->isVisible());
              // Sought by name, so that the outcome does not depend on the row the grid opens on.
              Highlight(shown, "Beta");
              shown.SelectCatalogBtn->click();
            }),
            ui::mrOk);
  EXPECT_EQ(ProgramState().CurrentCatalogName, "Beta");
}

TEST_F(SelectCatalogFormTest, APickerLeavesTheCurrentCatalogAndStandsOnTheChosenRow) {
  AddCatalog("Alpha");
  AddCatalog("Beta");
  ProgramState().CurrentCatalogName = "Alpha";
  TSelectCatalogForm form;
  // Must be cleared before the show, because showEvent reads it to hide the buttons checked below.
  form.FullMode = false;
  EXPECT_EQ(Run(form, [&](TSelectCatalogForm& shown) {
              EXPECT_FALSE(shown.DeleteCatalogBtn->isVisible());
              EXPECT_FALSE(shown.RenameCatalogBtn->isVisible());
              Highlight(shown, "Beta");
              shown.SelectCatalogBtn->click();
            }),
            ui::mrOk);
  EXPECT_EQ(ProgramState().CurrentCatalogName, "Alpha");
  // Read after the window has closed, as a caller of the picker would: the table stays open on the
  // chosen row until the form is destroyed.
  EXPECT_EQ(form.CfgTable2.FieldByName("CatalogName").AsString(), "Beta");
}

TEST_F(SelectCatalogFormTest, WithoutCatalogsTheButtonsSaySo) {
  TSelectCatalogForm form;
  ui::ScriptMessages messages;
  // Four of the five buttons give this same message, so it is answered as often as it comes; the
  // other one is expected once, from Adjust Sizes.
  messages.AnswerAlways(QStringLiteral("No Catalogs Have Been Defined Yet"));
  messages.Answer(QStringLiteral("Error Determining Minimum Settings"));
  Run(form, [&](TSelectCatalogForm& shown) {
    shown.SelectCatalogBtn->click();
    shown.DeleteCatalogBtn->click();
    shown.RenameCatalogBtn->click();
    shown.CatalogOptionsBtn->click();
    shown.AdjustSizesBtn->click();
    // Select without a catalog must return before it sets a result, or the caller would take it
    // for a choice.
    EXPECT_EQ(shown.ModalResult(), ui::mrNone);
  });
  // One text for each click, in click order, which also shows that no button stayed silent or
  // spoke twice.
  EXPECT_EQ(messages.Texts(), (std::vector<std::string>{
                                  "No Catalogs Have Been Defined Yet", "No Catalogs Have Been Defined Yet",
                                  "No Catalogs Have Been Defined Yet", "No Catalogs Have Been Defined Yet",
                                  "Error Determining Minimum Settings"}));
}

TEST_F(SelectCatalogFormTest, ANewCatalogIsCreatedButNotSelectedAndItsOptionsOpen) {
  AddCatalog("Alpha");
  ProgramState().CurrentCatalogName = "Alpha";
  ProgramState().CurrentLastVolumeLabel = "LAST";
  TSelectCatalogForm form;
  ui::ScriptModal script;
  ui::ScriptMessages messages;
  // Three windows open one inside the other here, each with its own script: the catalog window,
  // the dialog for the new catalog, and the options that follow it.
  script.Answer<TSelectCatalogForm>(QStringLiteral("TSelectCatalogForm"), [&](TSelectCatalogForm& shown) {
    shown.NewCatalogBtn->click();
    return ui::mrCancel;
  });
  script.Answer<TNewCatalogForm>(QStringLiteral("TNewCatalogForm"), [](TNewCatalogForm& dialog) {
    EXPECT_EQ(dialog.FileNameLength->Value(), 16);
    EXPECT_EQ(dialog.ArchiveIDLength->maximum(), 90);
    // The blanks around the name must be gone from the record, the tables and the options'
    // caption, which are all looked up as Test below.
    dialog.CatalogName->setText(QStringLiteral("  Test "));
    dialog.FileNameLength->SetValue(40);
    dialog.CreateBtn->click();
    // Leaves the result to CreateBtn, whose OK is what makes the window create the catalog.
    return ui::mrNone;
  });
  // Noted while the dialog is open and compared later, as the dialog is destroyed before ShowModal
  // of the outer window returns.
  std::string optionsFor;
  script.Answer<TCatalogOptionsForm>(QStringLiteral("TCatalogOptionsForm"), [&](TCatalogOptionsForm& options) {
    optionsFor = options.CatalogPanel->text().toStdString();
    return ui::mrCancel;
  });
  form.ShowModal();
  EXPECT_EQ(optionsFor, "Current Catalog = \"Test\"");
  EXPECT_EQ(ConfigField("Test", "FileNameFieldLength"), "40");
  // Creating lends the new name to ProgramState, so both the name and the volume label have to be
  // back at their earlier values.
  EXPECT_EQ(ProgramState().CurrentCatalogName, "Alpha");
  EXPECT_EQ(ProgramState().CurrentLastVolumeLabel, "LAST");
  // The tables come from the quiet activation after the record is written, since nothing in this
  // test adds them itself.
  EXPECT_TRUE(HasTables("Test"));
}

TEST_F(SelectCatalogFormTest, TheNewCatalogDialogRefusesEmptyTakenAndUnsafeNames) {
  AddCatalog("Test");
  TNewCatalogForm dialog;
  ui::ScriptMessages messages;
  struct Case {
    const char* name;
    std::string message;
  };
  // One blank name, one taken and four unsafe ones. TEST is refused because of the existing Test,
  // so the comparison ignores letter case.
  const Case cases[] = {
      {"   ", "Please Specify A Catalog Name"},
      {"TEST", "A Catalog By This Name Already Exists"},
      {"../up", std::string(kCatalogNameRefused)},
      {"a/b", std::string(kCatalogNameRefused)},
      {"c:", std::string(kCatalogNameRefused)},
      {"trailing.", std::string(kCatalogNameRefused)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages.Answer(QString::fromStdString(c.message));
    dialog.CatalogName->setText(QString::fromUtf8(c.name));
    dialog.CreateBtnClick();
    // One dialog goes through every case, so its result must still be unset after each refusal;
    // only then can the mrOk at the end be put down to the name Fresh.
    EXPECT_EQ(dialog.ModalResult(), ui::mrNone);
    EXPECT_EQ(messages.Shown().back().SoundBefore, ui::TMsgSound::Error);
  }
  dialog.CatalogName->setText(QStringLiteral("Fresh"));
  dialog.CreateBtnClick();
  EXPECT_EQ(dialog.ModalResult(), ui::mrOk);
}

TEST_F(SelectCatalogFormTest, DeletingTheCurrentCatalogRemovesItWhole) {
  AddCatalog("Alpha");
  AddCatalog("Beta");
  ProgramState().CurrentCatalogName = "Alpha";
  TSelectCatalogForm form;
  ui::ScriptMessages messages;
  const QString question = QStringLiteral(
      "Warning:  This Operation Cannot Be Undone.\nAre You Sure You Want To Delete The Catalog Named \"Alpha\"?");
  // The same question comes twice and the answers are used in the order given: No for the first
  // click, Yes for the second.
  messages.Answer(question, ui::mrNo);
  messages.Answer(question, ui::mrYes);
  Run(form, [&](TSelectCatalogForm& shown) {
    Highlight(shown, "Alpha");
    shown.DeleteCatalogBtn->click();
    EXPECT_TRUE(HasTables("Alpha")) << "No keeps it";
    Highlight(shown, "Alpha");
    shown.DeleteCatalogBtn->click();
  });
  EXPECT_EQ(messages.Shown().at(1).Buttons, ui::mbYesNo);
  EXPECT_FALSE(HasAnyTable("Alpha"));
  // The tables wait under this name while the record is deleted, so the last stage must have
  // cleared them away too.
  EXPECT_FALSE(HasAnyTable(Aside("Alpha")));
  EXPECT_TRUE(HasTables("Beta"));
  EXPECT_EQ(CatalogNames(), std::vector<std::string>{"Beta"});
  // The deleted catalog was the current one, and the state must not go on naming it.
  EXPECT_EQ(ProgramState().CurrentCatalogName, "");
}

TEST_F(SelectCatalogFormTest, AFailedDeleteLeavesTheCatalogWhole) {
  AddCatalog("Alpha");
  ProgramState().CurrentCatalogName = "Alpha";
  // Blocks the second of the three moves. _SUM is already aside when _CAT fails, so the undo has a
  // table to bring back.
  Block(Aside("Alpha") + "_CAT");
  TSelectCatalogForm form;
  ui::ScriptMessages messages;
  messages.AnswerAlways(QStringLiteral(
                            "Warning:  This Operation Cannot Be Undone.\nAre You Sure You Want To Delete The "
                            "Catalog Named \"Alpha\"?"),
                        ui::mrYes);
  messages.Answer(QStringLiteral("Error Deleting Catalog File."));
  Run(form, [&](TSelectCatalogForm& shown) { shown.DeleteCatalogBtn->click(); });
  EXPECT_EQ(messages.Shown().back().SoundBefore, ui::TMsgSound::None);
  EXPECT_TRUE(HasTables("Alpha"));
  EXPECT_FALSE(TableExists(Data.Folder, Aside("Alpha") + "_SUM")) << "the summary table came back";
  // The record is touched only after all tables are aside, so a failed move must leave it in
  // place.
  EXPECT_EQ(CatalogNames(), std::vector<std::string>{"Alpha"});
  EXPECT_EQ(ProgramState().CurrentCatalogName, "Alpha");
}

TEST_F(SelectCatalogFormTest, RenamingMovesTablesAndRecordAndTheCurrentNameFollows) {
  AddCatalog("Home");
  // The row marks the table: finding it under Office_CAT at the end shows that the table was moved
  // and not made anew.
  AddFile("Home", "README.TXT");
  ProgramState().CurrentCatalogName = "Home";
  TSelectCatalogForm form;
  ui::ScriptModal script;
  script.Answer<TSelectCatalogForm>(QStringLiteral("TSelectCatalogForm"), [](TSelectCatalogForm& shown) {
    shown.RenameCatalogBtn->click();
    return ui::mrCancel;
  });
  script.Answer<TRenameCatalogForm>(QStringLiteral("TRenameCatalogForm"), [](TRenameCatalogForm& dialog) {
    EXPECT_EQ(dialog.OldCatalogName->text(), QStringLiteral("Home"));
    // The blanks test the trimming; the tables and the record must end up under Office.
    dialog.NewCatalogName->setText(QStringLiteral(" Office "));
    dialog.OKBtn->click();
    return ui::mrNone;
  });
  form.ShowModal();
  EXPECT_TRUE(HasTables("Office"));
  EXPECT_FALSE(HasAnyTable("Home"));
  EXPECT_EQ(CatalogNames(), std::vector<std::string>{"Office"});
  EXPECT_EQ(ProgramState().CurrentCatalogName, "Office");
  query::TIsamTable files;
  files.SetDatabaseName(Data.Folder);
  files.SetTableName("Office_CAT");
  files.Open();
  EXPECT_EQ(files.FieldByName("FileName").AsString(), "README.TXT");
}

TEST_F(SelectCatalogFormTest, AFailedRenameLeavesTheOldCatalogAndName) {
  AddCatalog("Home");
  ProgramState().CurrentCatalogName = "Home";
  Block("Office_LOG");  // a leftover in the way of the last table
  TSelectCatalogForm form;
  ui::ScriptModal script;
  ui::ScriptMessages messages;
  // The message names the log table although it is the last to move, because all the new names are
  // looked up before the first move.
  messages.Answer(QStringLiteral("Error Renaming Log File."));
  script.Answer<TSelectCatalogForm>(QStringLiteral("TSelectCatalogForm"), [](TSelectCatalogForm& shown) {
    shown.RenameCatalogBtn->click();
    return ui::mrCancel;
  });
  script.Answer<TRenameCatalogForm>(QStringLiteral("TRenameCatalogForm"), [](TRenameCatalogForm& dialog) {
    dialog.NewCatalogName->setText(QStringLiteral("Office"));
    dialog.OKBtn->click();
    return ui::mrNone;
  });
  form.ShowModal();
  EXPECT_TRUE(HasTables("Home"));
  // Nothing may have arrived under the new name, and the next check shows that nothing is left
  // aside either.
  EXPECT_FALSE(TableExists(Data.Folder, "Office_SUM"));
  EXPECT_FALSE(HasAnyTable(Aside("Home", "Office")));
  EXPECT_EQ(CatalogNames(), std::vector<std::string>{"Home"});
  EXPECT_EQ(ProgramState().CurrentCatalogName, "Home");
}

// A rename killed after any move of a table or any write of the record
// leaves, once the next activation has settled it, the catalog whole under
// one name, with its record naming it and nothing aside; a rename then
// goes through.
TEST_F(SelectCatalogFormTest, ARenameKilledAnywhereIsSettledUnderOneName) {
  AddCatalog("Home");
  AddFile("Home", "README.TXT");
  // Makes one rename from Home to Office in a child process and returns its exit code: 77 when it
  // was stopped at the chosen point, 0 when it finished, -1 when it did not exit by itself. moves
  // and writes choose the table move or disk write to stop after, and 0 leaves that kind of stop
  // out. The counts of a finished run come back through the pipe.
  const auto rename = [&](int64_t moves, int64_t writes, int64_t& movesTaken, int64_t& writesTaken) {
    int pipeFds[2];
    EXPECT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(pipeFds[0]);
      int64_t moved = 0;
      AfterCatalogTableMove = [&] {
        // The count is raised before it is compared, so the first move is 1 and a moves of 0 never
        // matches.
        if (++moved == moves) platform::OsExitNow(77);
      };
      TSelectCatalogForm form;
      ui::ScriptModal script;
      script.Answer<TSelectCatalogForm>(QStringLiteral("TSelectCatalogForm"), [](TSelectCatalogForm& shown) {
        Highlight(shown, "Home");
        shown.RenameCatalogBtn->click();
        return ui::mrCancel;
      });
      int64_t before = 0;
      script.Answer<TRenameCatalogForm>(QStringLiteral("TRenameCatalogForm"), [&](TRenameCatalogForm& dialog) {
        dialog.NewCatalogName->setText(QStringLiteral("Office"));
        // Counting and the stop are started just before the OK click, so the writes of opening the
        // windows do not count and write 1 is the first one after it.
        before = storage::DiskWriteCount();
        storage::ExitAfterWrites(writes);
        dialog.OKBtn->click();
        return ui::mrNone;
      });
      form.ShowModal();
      // Disarmed before the results are sent, so that a late stop cannot cut off a finished run.
      storage::ExitAfterWrites(0);
      const int64_t done[2] = {moved, storage::DiskWriteCount() - before};
      (void)!::write(pipeFds[1], done, sizeof done);
      // The child is a copy of the whole test program and must end here; otherwise it would go on
      // with the rest of the test beside its parent.
      platform::OsExitNow(0);
    }
    ::close(pipeFds[1]);
    // Stay 0 when the child was stopped before it wrote its counts: the parent has closed its own
    // writing end, so the read then meets the end of the pipe and does not wait.
    int64_t done[2] = {0, 0};
    (void)!::read(pipeFds[0], done, sizeof done);
    ::close(pipeFds[0]);
    movesTaken = done[0];
    writesTaken = done[1];
    int status = -1;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  // Takes the bytes of every file in the folder, keyed by path, as a snapshot to go back to.
  const auto saved = [](const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      std::ifstream in(entry.path(), std::ios::binary);
      files[entry.path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
  };
  // Removes whatever the snapshot does not hold, such as tables left under other names, then
  // rewrites every file from its saved bytes. Truncating matters where a file has grown since.
  const auto restore = [](const std::string& folder, const std::map<std::string, std::string>& files) {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (files.count(entry.path().string()) == 0) std::filesystem::remove_all(entry.path());
    for (const auto& [path, bytes] : files) {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
  };
  const auto dataBytes = saved(Data.Folder);
  // The second folder is saved as well, because a rename changes the catalog's record besides its
  // tables.
  const auto programBytes = saved(Program.Folder);
  int64_t moves = 0, writes = 0;
  // A run without a stop, made only to learn how many moves and writes a rename takes. It works on
  // the real folders, so each round below begins with a restore.
  ASSERT_EQ(rename(0, 0, moves, writes), 0);
  // Three tables, each moved twice: from Home to the aside name and from there to Office.
  ASSERT_EQ(moves, 6);
  ASSERT_GT(writes, 0);
  // Every stopping point once, as a pair with one side 0: {1, 0} to {6, 0} for the moves, then {0,
  // 1} up to the number of writes counted.
  std::vector<std::pair<int64_t, int64_t>> kills;
  for (int64_t m = 1; m <= moves; ++m) kills.push_back({m, 0});
  for (int64_t w = 1; w <= writes; ++w) kills.push_back({0, w});
  for (const auto& [m, w] : kills) {
    SCOPED_TRACE("killed after move " + std::to_string(m) + " or write " + std::to_string(w));
    restore(Data.Folder, dataBytes);
    restore(Program.Folder, programBytes);
    int64_t ignoredMoves = 0, ignoredWrites = 0;
    // The child must really have been stopped; a 0 here would mean that the stopping point was
    // never reached and the round tested nothing.
    ASSERT_EQ(rename(m, w, ignoredMoves, ignoredWrites), 77);
    const std::vector<std::string> names = CatalogNames();
    // Wherever the stop fell, there must be exactly one record, under either the old name or the
    // new one. The rest of the round is checked against that name.
    ASSERT_EQ(names.size(), 1u);
    const std::string name = names[0];
    // Activation works on the current catalog, and this process still has the name from before the
    // child ran.
    ProgramState().CurrentCatalogName = name;
    ActivateCatalog(true);
    EXPECT_EQ(ProgramState().CurrentCatalogName, name);
    EXPECT_TRUE(HasTables(name));
    // The name that lost must have no table at all, or the catalog would be split between the two.
    EXPECT_FALSE(HasAnyTable(name == "Home" ? "Office" : "Home"));
    query::TIsamTable files;
    files.SetDatabaseName(Data.Folder);
    files.SetTableName(CatalogTableName(name));
    files.Open();
    EXPECT_EQ(files.FieldByName("FileName").AsString(), "README.TXT");
    files.Close();
    // Searches by prefix, because the child made the aside name with its own process id and
    // Aside() here would use the parent's.
    for (const auto& entry : std::filesystem::directory_iterator(Data.Folder))
      EXPECT_NE(entry.path().filename().string().rfind("~Aside", 0), 0u) << entry.path();
    // The stop came before the record changed, so the catalog is Home again. A fresh rename then
    // has to succeed, which it could not if leftovers stood in its way.
    if (name == "Home") {
      int64_t again = 0, againWrites = 0;
      EXPECT_EQ(rename(0, 0, again, againWrites), 0);
      EXPECT_EQ(CatalogNames(), std::vector<std::string>{"Office"});
      EXPECT_TRUE(HasTables("Office"));
    }
    // The later rounds would mostly repeat the same failure, so the first round that fails ends
    // the loop and its trace names the stopping point.
    if (HasFailure()) break;
  }
}

TEST_F(SelectCatalogFormTest, TheRenameDialogRefusesTheSameNameATakenNameAndUnsafeNames) {
  AddCatalog("Home");
  AddCatalog("Work");
  TRenameCatalogForm dialog;
  dialog.OldCatalogName->setText(QStringLiteral("Home"));
  ui::ScriptMessages messages;
  struct Case {
    const char* name;
    std::string message;
  };
  // Home with blanks is trimmed and caught as the same name, while HOME gets past that check and
  // is refused as taken. So the first comparison minds letter case and the second does not.
  const Case cases[] = {
      {"", "Please Specify A New Catalog Name."},
      {" Home ", "New Catalog Name Cannot Be The Same As The Old Catalog Name."},
      {"HOME", "New Catalog Name Already Exists."},
      {"work", "New Catalog Name Already Exists."},
      {"..", std::string(kCatalogNameRefused)},
      {"x\\y", std::string(kCatalogNameRefused)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages.Answer(QString::fromStdString(c.message));
    dialog.NewCatalogName->setText(QString::fromUtf8(c.name));
    dialog.OKBtnClick();
    EXPECT_EQ(dialog.ModalResult(), ui::mrNone);
  }
}

TEST_F(SelectCatalogFormTest, CatalogOptionsAreSavedOrLeftAsTheyWere) {
  AddCatalog("Home");
  TSelectCatalogForm form;
  ui::ScriptModal script;
  script.Answer<TSelectCatalogForm>(QStringLiteral("TSelectCatalogForm"), [](TSelectCatalogForm& shown) {
    shown.CatalogOptionsBtn->click();
    shown.CatalogOptionsBtn->click();
    return ui::mrCancel;
  });
  // The two scripts for this class are used in order: the first visit changes everything and
  // cancels, the second clears, sets one field and saves.
  script.Answer<TCatalogOptionsForm>(QStringLiteral("TCatalogOptionsForm"), [](TCatalogOptionsForm& options) {
    options.SelectAllBtn->click();
    return ui::mrCancel;
  });
  script.Answer<TCatalogOptionsForm>(QStringLiteral("TCatalogOptionsForm"), [](TCatalogOptionsForm& options) {
    options.ClearAllBtn->click();
    // Can be set directly because the window has already put the record in edit state before
    // showing the dialog.
    options.Table.FieldByName("KeepActivityLog").SetAsString("True");
    options.SaveBtn->click();
    return ui::mrNone;
  });
  form.ShowModal();
  // DoZIP and DoARC show what Clear All did on the second visit; KeepActivityLog shows that a
  // field set after it was saved as well.
  EXPECT_EQ(ConfigField("Home", "DoZIP"), "False");
  EXPECT_EQ(ConfigField("Home", "DoARC"), "False");
  EXPECT_EQ(ConfigField("Home", "KeepActivityLog"), "True");
}

TEST_F(SelectCatalogFormTest, AdjustSizesNeverGoesBelowTheLongestStoredName) {
  // Lengths for file name, folder name and archive ID, in that order. 40 leaves room above the
  // 37-character name that is stored next.
  AddCatalog("Home", {40, 16, 16});
  AddFile("Home", std::string(37, 'F'));
  TSelectCatalogForm form;
  ui::ScriptModal script;
  ui::ScriptMessages messages;
  script.Answer<TSelectCatalogForm>(QStringLiteral("TSelectCatalogForm"), [](TSelectCatalogForm& shown) {
    shown.AdjustSizesBtn->click();
    return ui::mrCancel;
  });
  script.Answer<TCatalogFSizeForm>(QStringLiteral("TCatalogFSizeForm"), [](TCatalogFSizeForm& sizes) {
    EXPECT_EQ(sizes.StatPanel->text(), QStringLiteral("Adjusting Sizes For Catalog \"Home\""));
    EXPECT_EQ(sizes.FileNameLengthLabel->text(), QStringLiteral("Maximum Filename Length (Currently 40):"));
    // The lower end is the longest stored file name, 37. No folder name or archive ID is stored,
    // and their ranges begin at 16.
    EXPECT_EQ(sizes.FileNameRangeLabel->text(), QStringLiteral("(37 to 200)"));
    EXPECT_EQ(sizes.FolderNameRangeLabel->text(), QStringLiteral("(16 to 200)"));
    EXPECT_EQ(sizes.ArchiveIDRangeLabel->text(), QStringLiteral("(16 to 90)"));
    sizes.FileNameLength->SetValue(36);
    EXPECT_EQ(sizes.FileNameLength->Value(), 37) << "36 is refused";
    // One above the upper end, which is held at 90 just as 36 was raised to 37.
    sizes.ArchiveIDLength->SetValue(91);
    EXPECT_EQ(sizes.ArchiveIDLength->Value(), 90);
    // Puts the file name length at 37, the smallest value that still holds the stored row, so the
    // change that follows is the tightest one possible.
    sizes.UseMinimumsBtn->click();
    EXPECT_EQ(sizes.FileNameLength->Value(), 37);
    sizes.AdjustBtn->click();
    EXPECT_EQ(sizes.ModalResult(), ui::mrOk);
    return ui::mrNone;
  });
  form.ShowModal();
  // The lengths are kept twice, and both must agree: here in the record, which the window writes
  // after the dialog's OK, and below in the table's own field definition.
  EXPECT_EQ(ConfigField("Home", "FileNameFieldLength"), "37");
  query::TIsamTable files;
  files.SetDatabaseName(Data.Folder);
  files.SetTableName("Home_CAT");
  // Reads the definitions from the table on disk, without opening it, so the size compared is the
  // one the table really has.
  files.UpdateFieldDefs();
  EXPECT_EQ(files.FieldDefs()[0].Size, 37);
  files.Open();
  EXPECT_EQ(files.FieldByName("FileName").AsString(), std::string(37, 'F')) << "the row survives";
}

}  // namespace
}  // namespace app
