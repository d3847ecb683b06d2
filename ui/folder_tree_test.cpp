/*
 * Runs the drive combo and folder tree, alone and bound together, against temporary folders mapped
 * as drives C and E.
 */
#include "ui/folder_tree.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "platform/volumes.h"
#include "ui/drive_combo.h"
#include "ui/script_testing.h"

namespace ui {
namespace {

class FolderTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The drive table outlives a single test, so it is emptied before and after each one.
    platform::ClearDrives();
    QDir(c_.path()).mkpath(QStringLiteral("GAMES/DOOM"));
    QDir(c_.path()).mkpath(QStringLiteral("Apps"));
    // On Linux the backslash is an ordinary character, so this makes one folder and not two.
    QDir(c_.path()).mkpath(QStringLiteral("odd\\name"));
    QDir(e_.path()).mkpath(QStringLiteral("MUSIC"));
    platform::SetDriveFolder('C', c_.path().toStdString());
    platform::SetDriveFolder('E', e_.path().toStdString());
    // Only E gets a label, so the combo shows one entry with brackets and one without.
    platform::WriteVolumeLabel('E', "TUNES");
  }
  void TearDown() override { platform::ClearDrives(); }
  QTemporaryDir c_, e_;
};

TEST_F(FolderTreeTest, DriveComboListsTheTableWithLabels) {
  TDriveCombo combo;
  ASSERT_EQ(combo.count(), 2);
  EXPECT_EQ(combo.itemText(0), QStringLiteral("c:"));
  EXPECT_EQ(combo.itemText(1), QStringLiteral("e: [TUNES]"));
  EXPECT_TRUE(combo.SetDrive('e'));
  EXPECT_EQ(combo.Drive(), 'E');
  // An unknown letter must leave the selection alone.
  EXPECT_FALSE(combo.SetDrive('Q'));
  EXPECT_EQ(combo.Drive(), 'E');
}

TEST_F(FolderTreeTest, TreeFollowsTheComboAndGivesDosPaths) {
  TDriveCombo combo;
  TFolderTree tree;
  tree.SetDriveCombo(&combo);
  EXPECT_EQ(tree.Folder(), QStringLiteral("C:\\"));
  QTreeWidgetItem* root = tree.topLevelItem(0);
  ASSERT_EQ(root->childCount(), 3);
  EXPECT_EQ(root->child(0)->text(0), QStringLiteral("Apps"));
  EXPECT_EQ(root->child(1)->text(0), QStringLiteral("GAMES"));
  // The backslash in the name shows as another character, so it cannot pass for a path separator.
  EXPECT_EQ(root->child(2)->text(0), QString::fromUtf8("odd\xEF\x81\x9Cname"));

  QSignalSpy changed(&tree, &TFolderTree::FolderChanged);
  // Lower-case input finds the folders, and Folder() answers with their real spelling.
  EXPECT_TRUE(tree.SetFolder(QStringLiteral("\\games\\doom")));
  EXPECT_EQ(tree.Folder(), QStringLiteral("C:\\GAMES\\DOOM"));
  EXPECT_FALSE(changed.isEmpty());
  EXPECT_FALSE(tree.SetFolder(QStringLiteral("\\NOWHERE")));

  // Dropping the earlier signals lets the count below cover just the change of drive.
  changed.clear();
  combo.SetDrive('E');
  EXPECT_EQ(tree.Drive(), 'E');
  EXPECT_EQ(tree.Folder(), QStringLiteral("E:\\"));
  ASSERT_EQ(changed.count(), 1) << "a new drive is announced once, with its root";
  EXPECT_EQ(changed.first().first().toString(), QStringLiteral("E:\\"));
  // A full path switches the drive first, which the combo must follow.
  EXPECT_TRUE(tree.SetFolder(QStringLiteral("C:\\Apps")));
  EXPECT_EQ(combo.Drive(), 'C') << "the combo follows the tree";
  EXPECT_EQ(tree.Folder(), QStringLiteral("C:\\Apps"));
}

}  // namespace
}  // namespace ui
