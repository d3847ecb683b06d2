/*
 * Runs the folder picker against temporary directories mapped as drives. Scripts act inside
 * ShowModal as the user would, and the tests then compare the label, the modal result and
 * Folder(). They also cover the refusals of SetDrive and SetFolder and the size kept from one form
 * to the next.
 */
#include "app/select_directory_form.h"

#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include "platform/volumes.h"
#include "ui/drive_combo.h"
#include "ui/folder_tree.h"
#include "ui/script_testing.h"
#include "ui/settings.h"

namespace app {
namespace {

// The drive map is shared by the whole process, so it is cleared before and after each test; only
// C and E are mapped at the start.
class SelectDirectoryFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ClearDrives();
    QDir(c_.path()).mkpath(QStringLiteral("GAMES/DOOM"));
    QDir(e_.path()).mkpath(QStringLiteral("MUSIC"));
    platform::SetDriveFolder('C', c_.path().toStdString());
    platform::SetDriveFolder('E', e_.path().toStdString());
  }
  void TearDown() override { platform::ClearDrives(); }
  QTemporaryDir c_, e_;
};

TEST_F(SelectDirectoryFormTest, PicksAFolderAndShowsItWhileBrowsing) {
  TSelectDirectoryForm form;
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Select Folder"));
  EXPECT_EQ(form.HelpContext(), 74);
  EXPECT_TRUE(form.DrivePanel->isHidden());
  // The lower-case letter is deliberate: the label below must still read "E:\".
  ASSERT_TRUE(form.SetDrive('e'));
  ASSERT_TRUE(form.SetFolder(QStringLiteral("\\")));
  EXPECT_EQ(form.DirLabel->text(), QStringLiteral("E:\\"));
  form.ShowDrivePanel(true);

  ui::ScriptModal script;
  script.Answer<TSelectDirectoryForm>(QStringLiteral("TSelectDirectoryForm"),
                                      [](TSelectDirectoryForm& shown) {
    EXPECT_TRUE(shown.DrivePanel->isVisible());
    EXPECT_EQ(shown.DriveComboBox->Drive(), 'E');
    // Goes through the combo, so it covers the DriveChanged connection; the SetFolder call after
    // it covers FolderChanged.
    shown.DriveComboBox->SetDrive('C');
    EXPECT_EQ(shown.DirLabel->text(), QStringLiteral("C:\\"));
    EXPECT_TRUE(shown.DirectoryList->SetFolder(QStringLiteral("\\GAMES\\DOOM")));
    EXPECT_EQ(shown.DirLabel->text(), QStringLiteral("C:\\GAMES\\DOOM"));
    shown.OKBtn->click();
    return ui::mrNone;
  });
  EXPECT_EQ(form.ShowModal(), ui::mrOk);
  EXPECT_EQ(form.Folder(), QStringLiteral("C:\\GAMES\\DOOM"));
}

TEST_F(SelectDirectoryFormTest, UnreadableDrivesAndMissingFoldersFail) {
  TSelectDirectoryForm form;
  EXPECT_FALSE(form.SetDrive('Q')) << "not mapped";
  EXPECT_FALSE(form.SetFolder(QStringLiteral("Q:\\")));
  // This directory is never created, so F is mapped but fails the access test, while Q above fails
  // for having no folder at all.
  platform::SetDriveFolder('F', c_.path().toStdString() + "/no-medium");
  EXPECT_FALSE(form.SetDrive('F'));
  EXPECT_FALSE(form.SetFolder(QStringLiteral("F:\\")));
  ASSERT_TRUE(form.SetDrive('C'));
  // C is readable here, so the refusal comes from the tree.
  EXPECT_FALSE(form.SetFolder(QStringLiteral("\\NOWHERE")));
  // A full path also changes the drive, from C to E.
  EXPECT_TRUE(form.SetFolder(QStringLiteral("E:\\MUSIC")));
  EXPECT_EQ(form.Folder(), QStringLiteral("E:\\MUSIC"));
}

TEST_F(SelectDirectoryFormTest, PlacementIsRemembered) {
  {
    // The inner scope destroys this form before the stored width is read.
    TSelectDirectoryForm form;
    ui::ScriptModal script;
    script.Answer(QStringLiteral("TSelectDirectoryForm"), [](ui::TForm& shown) {
      shown.resize(520, 300);
      return ui::mrCancel;
    });
    EXPECT_EQ(form.ShowModal(), ui::mrCancel);
  }
  EXPECT_EQ(ui::TSettingsStore::ReadInteger(QStringLiteral("TSelectDirectoryForm"),
                                            QStringLiteral("Width")),
            520);
  TSelectDirectoryForm again;
  again.RestoreState();
  // The constructor sets 400 by 400, so 520 by 300 can only come from the stored state.
  EXPECT_EQ(again.width(), 520);
  EXPECT_EQ(again.height(), 300);
}

}  // namespace
}  // namespace app
