/*
 * Exercises the cleanup window and the missing-folder dialog by calling their handlers and
 * clicking their buttons without showing them. Catalog rows come from the fixture and drive
 * letters from mapped test drives. An expected message or modal dialog is scripted before the step
 * that raises it. Results are then read from the public widgets, such as grid cells, total labels
 * and the hidden state of panels.
 */
#include "tools/dup_clean_form.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <string>
#include <vector>

#include "app/command_table.h"
#include "app/main_form.h"
#include "app/window_factory.h"
#include "tools/disk_file_ops_testing.h"
#include "tools/source_file_not_found_form.h"
#include "tools/target_folder_doesnt_exist_form.h"
#include "tools/tool_catalog_testing.h"
#include "ui/script_testing.h"

namespace tools {
namespace {

using V = std::vector<std::string>;

class DupCleanFormTest : public testing::TToolCatalogTest {};

TEST_F(DupCleanFormTest, DuplicateListOnTwoVolumesThenEraseThroughThePanel) {
  testing::TTestDrives drives;
  drives.Map('E', "VOL1");
  drives.Map('F', "VOL2");
  AddVolumes({{"VOL1", "", 0, 0, 0, "E"}, {"VOL2", "", 0, 0, 0, "F"}});
  // Three README.TXT rows agree in size and date, but the one inside OLD.ZIP is not a plain file
  // and SETUP.EXE has no partner. That leaves 2 rows of 4 bytes each, hence the totals 2 and 8.
  AddFiles({{"README.TXT", "VOL1", "\\", "", 4, 45000},
            {"README.TXT", "VOL1", "\\", "OLD.ZIP", 4, 45000},
            {"README.TXT", "VOL2", "\\", "", 4, 45000},
            {"SETUP.EXE", "VOL2", "\\", "", 9, 45000}});
  TDupCleanForm form;
  form.CleanupMode = 0;
  form.FormShow();
  ASSERT_EQ(form.Grid->rowCount(), 2);
  EXPECT_EQ(form.Grid->item(0, 2)->text().toStdString(), "VOL1");
  EXPECT_EQ(form.Grid->item(1, 2)->text().toStdString(), "VOL2");
  EXPECT_EQ(form.FilesInListPanel->text().toStdString(), "2");
  EXPECT_EQ(form.BytesInListPanel->text().toStdString(), "8");

  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral("No Files Were Tagged For Deletion"));
  form.EraseBtn->click();
  // isHidden is tested because the form is never shown: isVisible would be false for a child of an
  // unshown window whatever the panel's own state.
  EXPECT_TRUE(form.ErasePanel->isHidden());

  // Row 1 is the copy on VOL2, which is why the panel asks for that label in drive F:.
  form.GridTagClick(1);
  EXPECT_EQ(form.TaggedFilesPanel->text().toStdString(), "1");
  EXPECT_EQ(form.Grid->item(1, 0)->checkState(), Qt::Checked);
  form.EraseBtn->click();
  EXPECT_FALSE(form.ErasePanel->isHidden());
  EXPECT_TRUE(form.Grid->isHidden());
  EXPECT_EQ(form.EraseInfoLine->text().toStdString(), "Insert Disk Cataloged Under \"VOL2\" In Drive F:");
  EXPECT_FALSE(form.TagAllBtn->isEnabled());
  form.CancelEraseBtn->click();
  EXPECT_TRUE(form.ErasePanel->isHidden());
  EXPECT_FALSE(form.Grid->isHidden());
  EXPECT_TRUE(form.TagAllBtn->isEnabled());
}

// A catalog that cannot be read is said so, not shown as an empty list.
TEST_F(DupCleanFormTest, AnUnreadableCatalogIsSaidSo) {
  // The probe fetches the engine's own error text, so the test can expect the exact message from
  // the form without repeating its wording here.
  TCleanupList probe;
  std::string engineMessage;
  try {
    probe.Build(Data.Folder, "Gone", "*");
  } catch (const std::exception& e) {
    engineMessage = e.what();
  }
  // If Build did not throw, the text would be empty and the rest would prove nothing.
  ASSERT_FALSE(engineMessage.empty());
  TDupCleanForm form;
  form.CleanupMode = 1;
  form.CatalogName = "Gone";
  ui::ScriptMessages messages;
  messages.Answer(QString::fromStdString(engineMessage));
  form.CreateList();
  EXPECT_EQ(form.Grid->rowCount(), 0);
}

TEST_F(DupCleanFormTest, CommandsOfTheMainWindowOpenTheCleanupInItsModes) {
  // The main window creates the form by its registered name, so the name must be known before any
  // command runs and is taken out again afterwards.
  RegisterDupCleanForm();
  std::vector<std::string> titles;
  {
    app::TMainForm main;
    ui::ScriptModal modal;
    modal.AnswerAlways<TDupCleanForm>(QStringLiteral("TDupCleanForm"), [&](TDupCleanForm& f) {
      titles.push_back(f.windowTitle().toStdString() + " " + std::to_string(f.Mode()));
      return ui::mrCancel;
    });
    main.RunCommand(app::TCommand::DuplicateCleanup);
    main.RunCommand(app::TCommand::GeneralCleanup);
    main.RunCommand(app::TCommand::RetrieveFiles);
  }
  app::ToolWindows().Unregister(QStringLiteral("TDupCleanForm"));
  EXPECT_EQ(titles, (V{"Duplicate/Redundant File Cleanup 0", "General File Cleanup 1", "Retrieve Cataloged Files 2"}));
}

TEST(TargetFolderDoesntExistForm, CreatesTheFolderOrChecksTheNewOne) {
  testing::TTestDrives drives;
  const std::string d = drives.Map('D');
  TTargetFolderDoesntExistForm form;
  form.SetFolder(QStringLiteral("D:\\Retrieved\\"));
  form.CreateFolderBtn->click();
  EXPECT_EQ(form.ModalResult(), ui::mrRetry);
  EXPECT_TRUE(testing::TTestDrives::Exists(d + "/Retrieved"));

  TTargetFolderDoesntExistForm other;
  // D:\a does not exist on the fresh drive, so making b inside it fails and the dialog stays open
  // with mrNone.
  other.SetFolder(QStringLiteral("D:\\a\\b\\"));
  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral("An Error Was Encountered While Attempting To Create The Destination Folder"));
  other.CreateFolderBtn->click();
  EXPECT_EQ(other.ModalResult(), ui::mrNone);
  messages.Answer(QStringLiteral("The Destination For Retrieved Files Must Contain A Drive Letter"));
  other.FolderEdit->setText(QStringLiteral("Retrieved"));
  other.RetryBtn->click();
  EXPECT_EQ(other.ModalResult(), ui::mrNone);
  // A bare "D:" satisfies the drive letter rule that "Retrieved" failed, so Retry closes the
  // dialog.
  other.FolderEdit->setText(QStringLiteral("D:"));
  other.RetryBtn->click();
  EXPECT_EQ(other.ModalResult(), ui::mrRetry);
}

}  // namespace
}  // namespace tools
