/*
 * Runs TCleanupRun from end to end on folders that stand for drives, with catalog rows that match
 * the files in them. A test usually writes files and rows with Disk, builds and tags the list,
 * scripts the answers to the expected dialogs, then opens a panel and presses Start once per disk.
 * It then looks at the files, the remaining tags, the information line and the recorded hook
 * calls. The tests cover both directions, the volume check, refused and failed files, and the
 * re-catalog after erasing.
 */
#include "tools/cleanup_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QLabel>

#include <ctime>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "platform/date_time.h"
#include "tools/disk_file_ops_testing.h"
#include "tools/dup_clean_form.h"
#include "tools/source_file_not_found_form.h"
#include "tools/tool_catalog_testing.h"
#include "ui/script_testing.h"

namespace tools {
namespace {

using V = std::vector<std::string>;

constexpr platform::TDateTime kDate = 45000;  // 15 March 2023; rows are at noon

// The modification time the catalog rows of kDate record.
time_t NoonOfDate() {
  int year = 0, month = 0, day = 0;
  platform::DecodeDate(kDate, year, month, day);
  struct tm local {};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = 12;
  // Local time with summer time left to mktime, the same conversion the run applies to a row;
  // otherwise the files would count as changed.
  local.tm_isdst = -1;
  return mktime(&local);
}

class CleanupRunTest : public testing::TToolCatalogTest {
 protected:
  void SetUp() override {
    testing::TToolCatalogTest::SetUp();
    run.PauseAfterCopyMs = 0;
    // Records the information line too, so a test can see that it is already cleared when the
    // re-catalog begins.
    run.Recatalog = [this](char drive, const std::string& label) {
      recataloged.push_back(std::string(1, drive) + " " + label + " / " + run.InfoLine);
      return true;
    };
    run.ReturnToList = [this] { ++returnedToList; };
  }

  // A disk with files "NAME" of `content` at noon of kDate, cataloged as
  // rows of the label.
  void Disk(char letter, const std::string& label, const V& names, const std::string& content = "data") {
    drives.Map(letter, label);
    AddVolumes({{label, "", 0, 0, 0, std::string(1, letter)}});
    std::vector<testing::TFileRow> rows;
    for (const std::string& name : names) {
      // File and row must agree in folder, size and time, since the run refuses a file that
      // differs from its row. "data" gives a size of 4.
      drives.Write(letter, "DOCS/" + name, content, NoonOfDate());
      rows.push_back({name, label, "\\DOCS", "", static_cast<int64_t>(content.size()), kDate});
    }
    AddFiles(rows);
  }

  void BuildAndTagAll(uint8_t mode) {
    // The mode has to be set before Build, which lists by it.
    list.Mode = mode;
    ASSERT_TRUE(list.Build(Data.Folder, "Test", "*"));
    list.TagRowsBulk("*", 1);
  }

  bool OnDisk(char letter, const std::string& name) {
    return testing::TTestDrives::Exists(drives.Folder(letter) + "/DOCS/" + name);
  }

  testing::TTestDrives drives;
  TCleanupList list;
  // Holds a reference to list, which is declared before it and so outlives it.
  TCleanupRun run{list};
  V recataloged;
  int returnedToList = 0;
};

TEST_F(CleanupRunTest, ErasesThreeFilesOnTwoDisksAndRecatalogsEachOnce) {
  Disk('E', "VOL1", {"A.TXT", "B.TXT"});
  Disk('F', "VOL2", {"C.TXT"});
  BuildAndTagAll(1);
  ui::ScriptMessages messages;

  // Each Start works one disk: the first erases both files in E: and stops to ask for VOL2, the
  // second erases C.TXT and returns to the list.
  ASSERT_TRUE(run.OpenPanel(TCleanupRun::TPanel::Erase));
  EXPECT_EQ(run.InfoLine, "Insert Disk Cataloged Under \"VOL1\" In Drive E:");
  run.StartErasing();
  EXPECT_FALSE(OnDisk('E', "A.TXT"));
  EXPECT_FALSE(OnDisk('E', "B.TXT"));
  EXPECT_TRUE(OnDisk('F', "C.TXT"));
  // The first disk was re-cataloged before the second was asked for.
  EXPECT_EQ(recataloged, V{"E VOL1 / "});
  EXPECT_EQ(run.InfoLine, "Insert Disk Cataloged Under \"VOL2\" In Drive F:");
  EXPECT_FALSE(run.Running);
  EXPECT_EQ(list.TaggedFiles, 1);

  run.StartErasing();
  EXPECT_FALSE(OnDisk('F', "C.TXT"));
  EXPECT_EQ(recataloged, (V{"E VOL1 / ", "F VOL2 / "}));
  EXPECT_EQ(returnedToList, 1);
  EXPECT_TRUE(run.FilesErased);
  EXPECT_EQ(list.TaggedFiles, 0);
  EXPECT_TRUE(messages.Texts().empty());
}

TEST_F(CleanupRunTest, MissingFileRetriesTheSameRowOnAnotherDrive) {
  Disk('E', "VOL1", {"A.TXT"});
  // The disk now sits in G:; E: holds the same volume without the file.
  drives.Map('G', "VOL1");
  drives.Write('G', "DOCS/A.TXT", "data", NoonOfDate());
  // Only the file goes, so E: still passes the volume check and the run reaches the dialog.
  ASSERT_EQ(unlink((drives.Folder('E') + "/DOCS/A.TXT").c_str()), 0);
  BuildAndTagAll(1);
  ui::ScriptModal modal;
  modal.Answer<TSourceFileNotFoundForm>(QStringLiteral("TSourceFileNotFoundForm"), [](TSourceFileNotFoundForm& f) {
    EXPECT_EQ(f.windowTitle().toStdString(), "File Not Found");
    EXPECT_EQ(f.PathLine->text().toStdString(), "E:\\DOCS\\A.TXT");
    EXPECT_EQ(f.Drive(), 'E');
    f.SetDrive('G');
    return ui::mrRetry;
  });
  ASSERT_TRUE(run.OpenPanel(TCleanupRun::TPanel::Erase));
  run.StartErasing();
  EXPECT_FALSE(OnDisk('G', "A.TXT"));
  EXPECT_EQ(run.EraseDrive, 'G');
  EXPECT_EQ(list.TaggedFiles, 0);
  // The re-catalog follows the drive the file was erased on, not the one the row was cataloged
  // from.
  EXPECT_EQ(recataloged, V{"G VOL1 / "});
}

TEST_F(CleanupRunTest, NotFoundAnswersSkipTheFileTheDiskOrTheRun) {
  Disk('E', "VOL1", {"A.TXT", "B.TXT"});
  Disk('F', "VOL2", {"C.TXT"});
  BuildAndTagAll(1);
  ASSERT_EQ(unlink((drives.Folder('E') + "/DOCS/A.TXT").c_str()), 0);
  ui::ScriptModal modal;
  // The answer comes at A.TXT, so B.TXT is passed over untried. Nothing was erased on E:, hence no
  // re-catalog, and all three tags stay.
  modal.Answer(QStringLiteral("TSourceFileNotFoundForm"), ui::mrAbort);  // skip disk
  ASSERT_TRUE(run.OpenPanel(TCleanupRun::TPanel::Erase));
  run.StartErasing();
  EXPECT_TRUE(OnDisk('E', "B.TXT"));
  EXPECT_EQ(run.InfoLine, "Insert Disk Cataloged Under \"VOL2\" In Drive F:");
  EXPECT_TRUE(recataloged.empty());
  EXPECT_EQ(list.TaggedFiles, 3);
  // Skip This Disk while waiting on the last disk returns to the list.
  run.SkipThisDisk();
  EXPECT_EQ(returnedToList, 1);
  EXPECT_TRUE(OnDisk('F', "C.TXT"));
}

TEST_F(CleanupRunTest, WrongDiskAndChangedFilesAreRefused) {
  Disk('E', "VOL1", {"A.TXT"});
  BuildAndTagAll(1);
  // With a foreign label the run stops before touching a file and keeps waiting on the same row,
  // as the unchanged information line shows.
  drives.Ops.Facts['E'].Label = "OTHER";
  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral("The Disk In Drive E: Is Not The Disk Cataloged Under \"VOL1\" - Nothing Was Done On It"));
  ASSERT_TRUE(run.OpenPanel(TCleanupRun::TPanel::Erase));
  run.StartErasing();
  EXPECT_TRUE(OnDisk('E', "A.TXT"));
  EXPECT_FALSE(run.Running);
  EXPECT_EQ(run.InfoLine, "Insert Disk Cataloged Under \"VOL1\" In Drive E:");

  // Equal to VOL1 once trimmed and put in upper case, so the disk passes and the file check is
  // reached.
  drives.Ops.Facts['E'].Label = "vol1 ";
  // Same time but 8 bytes against the 4 in the catalog: the size alone is enough for a refusal.
  // The run then moves past its only row and returns to the list with the tag kept.
  drives.Write('E', "DOCS/A.TXT", "changed!", NoonOfDate());
  messages.Answer(QStringLiteral("This File Has Changed Since It Was Cataloged And Was Skipped:\r\n\r\nE:\\DOCS\\A.TXT"));
  run.StartErasing();
  EXPECT_TRUE(OnDisk('E', "A.TXT"));
  EXPECT_TRUE(list.Rows[0].Tagged);
  EXPECT_EQ(returnedToList, 1);
}

TEST_F(CleanupRunTest, VolumeCheckPrefersSerialsThenLabels) {
  drives.Map('E', "DISK", 0x11112222);
  struct Case {
    const char* name;
    std::string actual;
    uint32_t serial;
    std::string diskLabel;
    uint32_t diskSerial;
    bool matches;
  };
  // The second case matters most: equal labels do not help when both serials are known and differ.
  // In the last one the disk has nothing to compare with the recorded label, so it is refused.
  const Case cases[] = {
      {"equal serials", "X", 0x11112222, "DISK", 0x11112222, true},
      {"different serials, equal labels", "DISK", 0x33334444, "DISK", 0x11112222, false},
      {"no serial recorded, labels equal ignoring case", " disk", 0, "DISK", 0x11112222, true},
      {"labels differ", "OTHER", 0, "DISK", 0, false},
      {"disk without identity, catalog with a label", "DISK", 0, "", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the summary data directly, so CheckVolume can be tried without building a list or
    // opening a panel.
    list.Volumes = {{"VOL", c.actual, c.serial, "E"}};
    drives.Ops.Facts['E'].Label = c.diskLabel;
    drives.Ops.Facts['E'].Serial = c.diskSerial;
    ui::ScriptMessages messages;
    if (!c.matches)
      messages.Answer(QStringLiteral("The Disk In Drive E: Is Not The Disk Cataloged Under \"VOL\" - Nothing Was Done On It"));
    EXPECT_EQ(run.CheckVolume('E', "VOL"), c.matches);
  }
}

// A volume cataloged without serial and label is known by its drive's
// folder: erasing names the folder and asks; retrieving checks only that
// each file still matches its row.
TEST_F(CleanupRunTest, VolumesWithoutIdentityAreErasedAfterNamingTheFolderAndRetrievedByTheirFiles) {
  Disk('E', "OLDCAT", {"A.TXT", "B.TXT"});
  drives.Ops.Facts['E'].Label.clear();
  drives.Ops.Facts['E'].Serial = 0;
  // An empty label and "<NONE>" must both count as nothing recorded.
  for (const char* recorded : {"", "<NONE>"}) {
    SCOPED_TRACE(recorded);
    list.Volumes = {{"OLDCAT", recorded, 0, "E"}};
    EXPECT_EQ(run.CompareVolume('E', "OLDCAT"), TCleanupRun::TVolumeCheck::Unknown);
  }
  const QString question = QString::fromStdString(
      "The Disk Cataloged Under \"OLDCAT\" Has No Serial Number Or Volume Label To Check.\r\n\r\n"
      "Drive E: Is The Folder " + drives.Folder('E') + "\r\n\r\nErase The Tagged Files Of This Disk In That Folder?");

  BuildAndTagAll(1);
  // Set after Build, which fills Volumes from the catalog.
  list.Volumes = {{"OLDCAT", "", 0, "E"}};
  // Keeps B.TXT out of the erase, to be retrieved further down.
  list.UntagRow(1);
  ui::ScriptMessages messages;
  // A No leaves the run waiting on the same row, so the second Start puts the same question again.
  messages.Answer(question, ui::mrNo);
  ASSERT_TRUE(run.OpenPanel(TCleanupRun::TPanel::Erase));
  run.StartErasing();
  EXPECT_TRUE(OnDisk('E', "A.TXT"));
  messages.Answer(question, ui::mrYes);
  run.StartErasing();
  EXPECT_FALSE(OnDisk('E', "A.TXT"));
  ASSERT_EQ(recataloged.size(), 1u);
  // Reaching the hook shows that the confirmation still held for the re-catalog, with no third
  // question. The nine characters are the drive, the label and the spaces after them.
  EXPECT_EQ(recataloged[0].substr(0, 9), "E OLDCAT ");

  const std::string dest = drives.Map('D');
  list.TagRowsBulk("B.TXT", 3);
  run.Destination = "D:\\";
  // Retrieving from the same disk asks no question about the folder; B.TXT only has to match its
  // row.
  ASSERT_TRUE(run.OpenPanel(TCleanupRun::TPanel::Retrieve));
  run.StartRetrieving();
  EXPECT_EQ(testing::TTestDrives::Read(dest + "/B.TXT"), "data");
}

TEST_F(CleanupRunTest, PathTraversalInACatalogRowIsRefused) {
  Disk('E', "VOL1", {});
  const std::string victim = drives.Map('K');
  drives.Write('K', "victim.txt", "keep", NoonOfDate());
  // Leads from DOCS two levels up, out of the folder that stands for E:, and then into the one for
  // K:. Size and time match the victim file, so only the path is left as a ground for refusal.
  const std::string up = "\\DOCS\\..\\..\\" + std::filesystem::path(victim).filename().string();
  AddFiles({{"victim.txt", "VOL1", up, "", 4, kDate}, {"..", "VOL1", "\\DOCS", "", 4, kDate}});
  BuildAndTagAll(1);
  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral("This Cataloged Path Cannot Be Used Safely And Was Skipped:\r\n\r\nE:\\DOCS\\.."));
  messages.Answer(QString::fromStdString("This Cataloged Path Cannot Be Used Safely And Was Skipped:\r\n\r\nE:" + up +
                                         "\\victim.txt"));
  ASSERT_TRUE(run.OpenPanel(TCleanupRun::TPanel::Erase));
  run.StartErasing();
  EXPECT_EQ(testing::TTestDrives::Read(victim + "/victim.txt"), "keep");
  // Refused rows keep their tags.
  EXPECT_EQ(list.TaggedFiles, 2);
}

TEST_F(CleanupRunTest, RetrieveKeepsTimeAndReadOnlyState) {
  Disk('E', "VOL1", {"A.TXT"});
  const std::string dest = drives.Map('D');
  // Read-only at the source, so the mode found on the copy must have come from there.
  chmod((drives.Folder('E') + "/DOCS/A.TXT").c_str(), 0444);
  BuildAndTagAll(2);
  run.Destination = "D:\\";
  std::vector<int> gauge;
  run.Gauge = [&](int percent) { gauge.push_back(percent); };
  ASSERT_TRUE(run.OpenPanel(TCleanupRun::TPanel::Retrieve));
  run.StartRetrieving();
  struct stat st {};
  ASSERT_EQ(stat((dest + "/A.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, NoonOfDate());
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  EXPECT_EQ(testing::TTestDrives::Read(dest + "/A.TXT"), "data");
  // 0 when the file begins, 100 when all 4 bytes are copied, and -1 to hide the gauge.
  EXPECT_EQ(gauge, (std::vector<int>{0, 100, -1}));
  EXPECT_EQ(list.TaggedFiles, 0);
  EXPECT_EQ(returnedToList, 1);
}

// Each way a copy fails says which it was, on which file and why.
TEST_F(CleanupRunTest, EachFailedCopySaysWhatFailedLeavesNoPartialTargetAndKeepsTheTag) {
  struct Case {
    const char* name;
    TDiskStep step;
    int64_t count;
    int error;
    const char* message;
  };
  const Case cases[] = {
      {"source unreadable", TDiskStep::Open, 0, EACCES,
       "Error Opening Source File For Input\r\n\r\nE:\\DOCS\\BIG.BIN\r\n\r\nPermission denied"},
      {"destination unwritable", TDiskStep::Create, 0, EROFS,
       "Error Opening Destination File For Output\r\n\r\nD:\\BIG.BIN\r\n\r\nRead-only file system"},
      {"read error", TDiskStep::Read, 2, EIO,
       "Error Reading Source File\r\n\r\nE:\\DOCS\\BIG.BIN\r\n\r\nInput/output error"},
      {"full destination", TDiskStep::Write, 2, ENOSPC,
       "Error Writing To Destination File\r\n\r\nD:\\BIG.BIN\r\n\r\nNo space left on device"},
  };
  Disk('E', "VOL1", {"BIG.BIN"}, std::string(3 * 65536, 'b'));
  const std::string dest = drives.Map('D');
  drives.Write('D', "BIG.BIN", "old copy");
  BuildAndTagAll(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run.Destination = "D:\\";
    drives.Ops.FailAt(c.step, {}, c.count, c.error);
    ui::ScriptMessages messages;
    // Asked in each pass, because every Start forgets the earlier overwrite answers.
    messages.Answer(
        QStringLiteral("This File Already Exists In The Target Folder.  Overwrite (Even If Marked As \"Read Only\")?"),
        ui::mrYes);
    messages.Answer(QString::fromUtf8(c.message));
    ASSERT_TRUE(run.OpenPanel(TCleanupRun::TPanel::Retrieve));
    run.StartRetrieving();
    // One name in the folder shows that no partial file stayed behind, and its content that the
    // old copy survived a failed replacement.
    EXPECT_EQ(testing::TTestDrives::Names(dest), V{"BIG.BIN"});
    EXPECT_EQ(testing::TTestDrives::Read(dest + "/BIG.BIN"), "old copy");
    // The kept tag is also what lets the next pass open the panel again.
    EXPECT_TRUE(list.Rows[0].Tagged);
  }
}

TEST_F(CleanupRunTest, RetrieveNeverOverwritesWhatTheRunWrote) {
  Disk('E', "VOL1", {"same.txt"}, "first");
  // Both files have 5 bytes and the same time, and each matches its own row, so the clash of names
  // is the only reason for a refusal.
  drives.Write('E', "OTHER/SAME.TXT", "other", NoonOfDate());
  AddFiles({{"SAME.TXT", "VOL1", "\\OTHER", "", 5, kDate}});
  const std::string dest = drives.Map('D');
  BuildAndTagAll(2);
  run.Destination = "D:\\";
  ui::ScriptMessages messages;
  // Both land on one name, case-blind as on a FAT disk: the second is
  // refused, not written over the first.
  messages.Answer(
      QStringLiteral("A File Of This Name Was Already Retrieved In This Run And Was Not Overwritten:\r\n\r\nD:\\SAME.TXT"));
  ASSERT_TRUE(run.OpenPanel(TCleanupRun::TPanel::Retrieve));
  run.StartRetrieving();
  EXPECT_EQ(testing::TTestDrives::Names(dest), V{"same.txt"});
  EXPECT_EQ(testing::TTestDrives::Read(dest + "/same.txt"), "first");
  // The first row was copied and lost its tag; the refused one is left.
  EXPECT_EQ(list.TaggedFiles, 1);

  // A later Start may replace it, after the question.
  messages.Answer(QStringLiteral("This File Already Exists In The Target Folder.  Overwrite (Even If Marked As \"Read Only\")?"),
                  ui::mrYesToAll);
  ASSERT_TRUE(run.OpenPanel(TCleanupRun::TPanel::Retrieve));
  // This Start clears the record of written files, so same.txt is now an ordinary existing file
  // and the question is put.
  run.StartRetrieving();
  EXPECT_EQ(testing::TTestDrives::Read(dest + "/same.txt"), "other");
}

TEST_F(CleanupRunTest, RetrieveDestinationNeedsADriveLetter) {
  Disk('E', "VOL1", {"A.TXT"});
  BuildAndTagAll(2);
  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral("The Destination For Retrieved Files Cannot Be Blank"));
  messages.Answer(QStringLiteral("The Destination For Retrieved Files Must Contain A Drive Letter"));
  ASSERT_TRUE(run.OpenPanel(TCleanupRun::TPanel::Retrieve));
  run.Destination = "  ";
  run.StartRetrieving();
  // A network path has no drive letter and is refused even though it is not blank.
  run.Destination = "\\\\server\\share";
  run.StartRetrieving();
  // Both refusals come before the run begins, so nothing is copied and the tag stays.
  EXPECT_FALSE(run.Running);
  EXPECT_EQ(list.TaggedFiles, 1);
}

}  // namespace
}  // namespace tools

namespace tools {
namespace {

TEST_F(CleanupRunTest, TaggingEveryCopyOfANameAsksBeforeErasing) {
  Disk('E', "VOL1", {"A.TXT", "B.TXT"});
  Disk('F', "VOL2", {"A.TXT"});
  // Duplicate mode lists only the two A.TXT rows; B.TXT has no equal neighbour. Both are tagged,
  // which makes one whole group of 2 files with 4 bytes each.
  BuildAndTagAll(0);
  ASSERT_EQ(list.Rows.size(), 2u);
  EXPECT_EQ(run.WholeGroupsTagged(), 1);
  ui::ScriptMessages messages;
  const QString question = QStringLiteral(
      "Every Copy Of 1 File Name(s) In The List Is Tagged - Erasing Them Leaves No Copy Of Those Files\r\n\r\n"
      "Erase 2 Tagged Files (8 Bytes)?");
  messages.Answer(question, ui::mrNo);
  EXPECT_FALSE(run.OpenPanel(TCleanupRun::TPanel::Erase));
  // The question comes before the panel is set, so a No leaves none open.
  EXPECT_EQ(run.Panel, TCleanupRun::TPanel::None);
  // One untagged copy is enough: the group is no longer whole and the panel opens without a
  // question.
  list.UntagRow(1);
  EXPECT_EQ(run.WholeGroupsTagged(), 0);
  EXPECT_TRUE(run.OpenPanel(TCleanupRun::TPanel::Erase));
}

}  // namespace
}  // namespace tools

namespace tools {
namespace {

TEST_F(CleanupRunTest, RecatalogKeepsTheRowsLabelEvenForAnAlias) {
  // The disk's own label differs from the alias its rows carry.
  Disk('E', "ALIAS1", {"A.TXT", "B.TXT"});
  drives.Write('E', ".volume-label", "REALLABEL");
  // Drops the facts set for the test, so the label is read from the folder.
  drives.Ops.Facts.erase('E');  // the real volume facts of the folder drive
  list.Volumes.clear();
  BuildAndTagAll(1);
  // The alias row recorded the disk's real label when it was cataloged.
  for (TCleanupVolume& v : list.Volumes) v.ActualVolumeLabel = "REALLABEL";
  // B.TXT stays on the disk, so the new catalog has one row to show.
  list.UntagRow(1);
  // Puts the working re-catalog in place of the fixture's recorder.
  run.Recatalog = [](char drive, const std::string& label) {
    return RecatalogErasedDisk(nullptr, drive, label, true, true, false, false);
  };
  app::TMainForm main;
  const int refreshes = main.StatPanelRefreshes();
  ASSERT_TRUE(run.OpenPanel(TCleanupRun::TPanel::Erase));
  run.StartErasing();
  EXPECT_FALSE(OnDisk('E', "A.TXT"));
  // The main window's panels show the re-cataloged counts.
  EXPECT_EQ(main.StatPanelRefreshes(), refreshes + 1);
  EXPECT_EQ(Column("Test_CAT", "FileName"), V{"B.TXT"});
  // The new rows must carry the alias and not REALLABEL, or they would no longer belong to the
  // volume they replace.
  EXPECT_EQ(Column("Test_CAT", "VolumeLabel"), V{"ALIAS1"});
  EXPECT_EQ(Column("Test_SUM", "CatalogVolumeLabel"), V{"ALIAS1"});
}

}  // namespace
}  // namespace tools
