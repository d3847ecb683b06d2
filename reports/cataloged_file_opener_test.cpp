/*
 * Checks how the path is joined and how the opener behaves when a file is found, missing, inside
 * an archive or impossible to start. Drives are mapped by the fixture, paths given to the opener
 * are collected in Opened, and scripted answers stand in for the user at prompts and message
 * boxes. Comparing Opened with the expected Linux paths therefore shows both the drive chosen and
 * whether a start was attempted at all.
 */
#include "reports/cataloged_file_opener.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "app/file_not_found_form.h"
#include "reports/volume_fixture_testing.h"
#include "ui/drive_combo.h"
#include "ui/ellipsis_panel.h"

namespace reports {
namespace {

const QString kNotFound = QStringLiteral("TFileNotFoundForm");

class CatalogedFileOpenerTest : public volume_testing::TVolumeFixtureTest {
 protected:
  TCatalogedFileOpener opener_;
};

TEST(CatalogedFilePath, AddsOneBackslashBetweenFolderAndName) {
  EXPECT_EQ(CatalogedFilePath('D', "\\", "README.TXT"), "D:\\README.TXT");
  EXPECT_EQ(CatalogedFilePath('D', "\\DOCS\\", "A.DOC"), "D:\\DOCS\\A.DOC");
  EXPECT_EQ(CatalogedFilePath('E', "\\GAMES\\DOOM", "DOOM.WAD"), "E:\\GAMES\\DOOM\\DOOM.WAD");
}

TEST_F(CatalogedFileOpenerTest, OpensTheFileOnTheDriveTheVolumeWasCatalogedFrom) {
  const std::string d = MapDrive('D', {"\\README.TXT", "\\DOCS\\REPORT1.DOC"});
  opener_.OpenFile({"README.TXT", "BACKUP_01", "\\", ""}, "Test");
  // The label in lower case still finds BACKUP_01, so the volume lookup ignores case.
  opener_.OpenFile({"REPORT1.DOC", "backup_01", "\\DOCS\\", ""}, "Test");
  EXPECT_EQ(Opened, (std::vector<std::string>{d + "/README.TXT", d + "/DOCS/REPORT1.DOC"}));
}

TEST_F(CatalogedFileOpenerTest, AMissingFileAsksForAnotherDriveUntilFoundOrCancelled) {
  MapDrive('A', {});
  MapDrive('D', {});
  const std::string e = MapDrive('E', {"\\DOCS\\REPORT1.DOC"});
  ui::ScriptModal modal;
  modal.Answer<app::TFileNotFoundForm>(kNotFound, [](app::TFileNotFoundForm& f) {
    EXPECT_EQ(f.FName->Caption(), QStringLiteral("\\DOCS\\REPORT1.DOC"));
    EXPECT_EQ(f.VLabel->Caption(), QStringLiteral("BACKUP_01"));
    EXPECT_EQ(f.Drive(), 'D');
    // A lower-case letter is enough: Retry takes the loop round with drive E, where the file
    // exists, so one prompt is answered.
    EXPECT_TRUE(f.DriveSelect->SetDrive('e'));
    return ui::mrRetry;
  });
  opener_.OpenFile({"REPORT1.DOC", "BACKUP_01", "\\DOCS\\", ""}, "Test");
  EXPECT_EQ(Opened, std::vector<std::string>{e + "/DOCS/REPORT1.DOC"});

  // A volume the catalog does not know: drive A and "<Unknown>"; Cancel
  // ends quietly.
  modal.Answer<app::TFileNotFoundForm>(kNotFound, [](app::TFileNotFoundForm& f) {
    EXPECT_EQ(f.VLabel->Caption(), QStringLiteral("<Unknown>"));
    EXPECT_EQ(f.Drive(), 'A');
    return ui::mrCancel;
  });
  opener_.OpenFile({"REPORT1.DOC", "NOSUCHDISK", "\\DOCS", ""}, "Test");
  // Still the one path from the first half: cancelling started nothing.
  EXPECT_EQ(Opened.size(), 1u);
}

// A volume whose CatalogedFrom is empty names no drive: the first try is
// drive A, as for a volume the catalog does not know.
TEST_F(CatalogedFileOpenerTest, AnEmptyCatalogedFromTriesDriveA) {
  AddVolume({"NOWHERE", "", 0u, 10, 10, 0, 1, 0, ""});
  const std::string a = MapDrive('A', {"\\README.TXT"});
  opener_.OpenFile({"README.TXT", "NOWHERE", "\\", ""}, "Test");
  EXPECT_EQ(Opened, std::vector<std::string>{a + "/README.TXT"});
}

TEST_F(CatalogedFileOpenerTest, ArchiveEntriesAreRefusedBeforeAnyLookup) {
  ui::ScriptModal modal;
  ui::ScriptMessages messages;
  messages.Answer(QString::fromUtf8(kArchiveOpenRefusal));
  opener_.OpenFile({"NOTE.TXT", "BACKUP_01", "\\ARCH", "DOCS.ZIP"}, "Test");
  // Neither the prompt nor the opener was reached, so the refusal came before the search for the
  // file.
  EXPECT_TRUE(modal.Shown().empty());
  EXPECT_TRUE(Opened.empty());
  EXPECT_EQ(messages.Shown().at(0).SoundBefore, ui::TMsgSound::Error);
}

TEST_F(CatalogedFileOpenerTest, AStartThatFailsShowsTheStartersError) {
  // The name with the line break exists on the drive too, so it passes the check for a missing
  // file and fails only at the start.
  const std::string d = MapDrive('D', {"\\README.TXT", "\\BAD\nNAME.TXT"});
  ui::ScriptMessages messages;
  messages.AnswerAlways(QString::fromUtf8(kOpenFailedMessage));
  OpenerError = ENOENT;
  opener_.OpenFile({"README.TXT", "BACKUP_01", "\\", ""}, "Test");
  // The attempt is recorded even though OpenerError makes it fail.
  EXPECT_EQ(Opened, std::vector<std::string>{d + "/README.TXT"});
  // A name holding a line break never reaches the opener.
  OpenerError = 0;
  opener_.OpenFile({"BAD\nNAME.TXT", "BACKUP_01", "\\", ""}, "Test");
  EXPECT_EQ(Opened.size(), 1u);
  // One message comes from the opener's ENOENT and one from the name that was turned away.
  EXPECT_EQ(messages.Texts(), (std::vector<std::string>(2, kOpenFailedMessage)));
}

}  // namespace
}  // namespace reports
