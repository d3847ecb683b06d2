/*
 * Checks the folder dialog's round trip from native path to DOS path and back, over a temporary
 * folder mapped as drive D. It also drives the dialog modally through a script.
 */
#include "app/catalog_folder_form.h"

#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>

#include "platform/volumes.h"
#include "ui/folder_tree.h"
#include "ui/script_testing.h"

namespace app {
namespace {

class CatalogFolderFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The drive table is shared by the whole process, so it is emptied before and after each test.
    platform::ClearDrives();
    QDir(d_.path()).mkpath(QStringLiteral("Tallory/Catalogs"));
    QDir(d_.path()).mkpath(QStringLiteral("Other"));
    platform::SetDriveFolder('D', d_.path().toStdString());
  }
  void TearDown() override { platform::ClearDrives(); }
  std::string Native(const char* below) { return d_.path().toStdString() + "/" + below; }
  QTemporaryDir d_;
};

TEST_F(CatalogFolderFormTest, OpensOnTheDataFolderAndGivesTheChosenOneAsANativePath) {
  TCatalogFolderForm form;
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Select Folder For Tallory Data"));
  EXPECT_EQ(form.HelpContext(), 6);
  ASSERT_TRUE(form.SetFolder(Native("Tallory/Catalogs/")));
  EXPECT_EQ(form.ChosenFolder(), Native("Tallory/Catalogs/"));
  // The drive exists but the folder does not, so the refusal comes from the folder step.
  EXPECT_FALSE(form.SetFolder(Native("Missing/")));

  ui::ScriptModal script;
  script.Answer<TCatalogFolderForm>(QStringLiteral("TCatalogFolderForm"), [](TCatalogFolderForm& shown) {
    EXPECT_TRUE(shown.DList->SetFolder(QStringLiteral("D:\\Other")));
    shown.ApplyBtn->click();
    // The click on Apply has already set the modal result, so the script adds none of its own.
    return ui::mrNone;
  });
  EXPECT_EQ(form.ShowModal(), ui::mrOk);
  EXPECT_EQ(form.ChosenFolder(), Native("Other/"));
}

}  // namespace
}  // namespace app
