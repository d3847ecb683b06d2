/*
 * Drives the offload form and its dialogs through their public methods, with ordinary folders
 * standing in for drives S: (source) and T: (target). File operations go through a fake that can
 * shrink free space, inject errors and log steps, while catalog tables come from the fixture's
 * base class. Clicks run synchronously, so the answers to dialogs and message boxes are queued
 * before the call that raises them. Results are then read back from the folders, the form's list
 * and labels, the fake's log or the catalog tables.
 */
#include "tools/disk_fill_form.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <QRadioButton>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tools/disk_file_ops_testing.h"
#include "tools/disk_fill_dialogs.h"
#include "tools/offload_disk.h"
#include "tools/tool_catalog_testing.h"
#include "ui/drive_combo.h"
#include "ui/script_testing.h"

namespace tools {
namespace {

namespace fs = std::filesystem;
using testing::TFakeDiskFileOps;

// Serves both as the scripted message to answer and as the text expected back, so the two cannot
// drift apart.
constexpr const char* kTooMany = "There Are More Than 10,000 Files In This Folder - Excess Skipped";

// A fake whose target disks fill up as files land on them: free space is
// the capacity less the clusters the root's files take.
class TFillingDiskOps : public TFakeDiskFileOps {
 public:
  // Bytes per drive letter. A drive without an entry keeps the plain facts of the base fake, so
  // tests that don't care about space can leave it out.
  std::map<char, int64_t> Capacity;

  // Recomputes free space from the folder on each call, so it follows both newly copied files and
  // a change of the folder mapped to the letter. With 512-byte clusters a file of 3000 bytes
  // counts as (3000 + 511) / 512 = 6 clusters, or 3072 bytes.
  TVolumeFacts VolumeFacts(char drive) override {
    TVolumeFacts facts = TFakeDiskFileOps::VolumeFacts(drive);
    const auto capacity = Capacity.find(drive);
    if (capacity == Capacity.end()) return facts;
    int64_t used = 0;
    // Looks at the root only. Names starting with a dot, such as ".volume-label", take no space,
    // so a label file does not reduce what fits.
    for (const auto& entry : fs::directory_iterator(platform::DriveFolder(drive)))
      if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
        used += (static_cast<int64_t>(entry.file_size()) + facts.ClusterSize - 1) / facts.ClusterSize *
                facts.ClusterSize;
    facts.Size = capacity->second;
    facts.Free = capacity->second - used;
    return facts;
  }
};

class DiskFillForm : public testing::TToolCatalogTest {
 protected:
  // The base fixture comes first and the drives next, because the later lines use both mapped
  // drives.
  void SetUp() override {
    testing::TToolCatalogTest::SetUp();
    drives_ = std::make_unique<testing::TTestDrives>();
    source_ = drives_->Map('S', "SOURCE");
    target_ = drives_->Map('T', "TARGET1", 0x12345678);
    SetDiskFileOpsForTesting(&ops_);
    // Must follow both Map calls, so that facts recorded by them are carried over. Tests then
    // change ops_.Facts, as when one turns T: into a fixed disk.
    ops_.Facts = drives_->Ops.Facts;
    // Writes through the returned reference, which removes the delay after each copied file and
    // keeps the tests fast.
    TDiskFillForm::PauseAfterCopyMs() = 0;
  }
  // Undoes SetUp in reverse. The fake is unhooked while ops_ still exists, since the global setter
  // was given a pointer to this member.
  void TearDown() override {
    SetDiskFileOpsForTesting(nullptr);
    drives_.reset();
    testing::TToolCatalogTest::TearDown();
  }

  // Creates the form without showing it and reads the folder at once, so any message the listing
  // raises must be scripted before this call. A failed SetFolder is recorded but does not stop the
  // test.
  std::unique_ptr<TDiskFillForm> Open(const char* folder = "S:\\") {
    auto form = std::make_unique<TDiskFillForm>();
    EXPECT_TRUE(form->SetFolder(QString::fromLatin1(folder)));
    return form;
  }

  // The names in a folder, volume entries included.
  static std::vector<std::string> Names(const std::string& folder) { return testing::TTestDrives::Names(folder); }

  std::unique_ptr<testing::TTestDrives> drives_;
  // A direct member, so it outlives TearDown and the forms that tests hold as local variables.
  TFillingDiskOps ops_;
  std::string source_, target_;
};

// One file more than the limit, plus a folder, a link and a pipe that must not take up places in
// the list.
TEST_F(DiskFillForm, ListsTenThousandOfTenThousandAndOneFiles) {
  drives_->Write('S', "sub/inner.txt", "folders are never listed");
  // The relative target resolves to f0.dat, which the loop below creates, so the link points at a
  // regular file when the list is read and must still be skipped.
  symlink("f0.dat", (source_ + "/link.bin").c_str());
  mkfifo((source_ + "/pipe").c_str(), 0644);
  // One byte per file makes the byte total equal the file count, which is why both labels below
  // read "10,000".
  for (int i = 0; i < 10'001; ++i) std::ofstream(source_ + "/f" + std::to_string(i) + ".dat") << "x";
  ui::ScriptMessages messages;
  messages.Answer(QString::fromLatin1(kTooMany));
  auto form = Open();
  EXPECT_EQ(form->List.FileCount(), 10'000);
  EXPECT_EQ(messages.Texts(), std::vector<std::string>{kTooMany}) << "warned once";
  for (int i = 0; i < form->List.FileCount(); ++i) {
    const std::string& name = form->List.Entry(i).Name;
    EXPECT_TRUE(name != "link.bin" && name != "pipe" && name != "sub") << name;
  }
  EXPECT_EQ(form->FilesInListLabel->text(), QStringLiteral("10,000"));
  EXPECT_EQ(form->BytesInListLabel->text(), QStringLiteral("10,000"));
}

// Covers sizes beyond 32 bits, the hidden attribute and pattern matching on one small folder.
TEST_F(DiskFillForm, ListsSparseBigAndHiddenFilesByPattern) {
  {
    const std::string big = source_ + "/huge.bin";
    const int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Sets the length without writing data, so the test needs hardly any disk space. The size is 5
    // * 1024^3 bytes, above the 4,294,967,295 that an unsigned 32-bit field could hold.
    ASSERT_EQ(ftruncate(fd, 5'368'709'120LL), 0) << "a sparse 5 GB file";
    close(fd);
  }
  drives_->Write('S', ".hidden", "h");
  drives_->Write('S', "a.TXT", "1");
  drives_->Write('S', "b.txt", "22");
  auto form = Open();
  ASSERT_EQ(form->List.FileCount(), 4);
  // The extra 4 bytes are "h", "1" and "22", so a total cut to 32 bits or a missed hidden file
  // would show up here.
  EXPECT_EQ(form->List.BytesInListTotal, 5'368'709'120LL + 4);
  EXPECT_EQ(form->BytesInListLabel->text(), QStringLiteral("5,368,709,124"));
  for (int i = 0; i < form->List.FileCount(); ++i)
    if (form->List.Entry(i).Name == ".hidden") {
      // 0x02 is the DOS hidden bit, here derived from the leading dot of the name.
      EXPECT_TRUE(form->List.Entry(i).Attr & 0x02);
    }
  // Set before the pattern is applied, because tagging happens as the list is read again. Both
  // matching files then arrive tagged.
  form->AutoTag->setChecked(true);
  form->PatternEdit->setText(QStringLiteral("*.TXT"));
  form->PatternEditExit();
  EXPECT_EQ(form->List.FileCount(), 2) << "case ignored";
  EXPECT_EQ(form->List.TaggedFileCount, 2) << "AutoTag";
  form->PatternEdit->setText(QStringLiteral("*.*"));
  form->PatternEditExit();
  EXPECT_EQ(form->List.FileCount(), 4) << "dot files included";
}

// The files need 19 clusters and each disk holds 10. The first disk takes 6 + 4 = 10 and is
// exactly full, skipping the 5 that no longer fits; the second takes 5 + 4 = 9.
TEST_F(DiskFillForm, SixFiveFourFourClustersFillTwoDisks) {
  // Clusters of 512 bytes: 6, 5, 4 and 4 clusters.
  drives_->Write('S', "six.bin", std::string(3000, 'a'));
  drives_->Write('S', "five.bin", std::string(2500, 'b'));
  drives_->Write('S', "four1.bin", std::string(2000, 'c'));
  drives_->Write('S', "four2.bin", std::string(1900, 'd'));
  ops_.Capacity['T'] = 10 * 512;
  auto form = Open();
  form->SortSize->setChecked(true);
  form->SortReverse->setChecked(true);
  // setChecked does not emit clicked, so the handler is called by hand to apply the order chosen
  // by the buttons above.
  form->SortNoneClick();
  form->TagAllBtnClick();
  const std::string secondDisk = target_ + "-2";
  fs::create_directory(secondDisk);
  std::vector<std::string> firstDisk;
  ui::ScriptModal modal;
  // The cast to a reference throws if another form turns up. Cataloging is switched off so that
  // only the copying is tested.
  auto insert = [](ui::TForm& f) {
    auto& prompt = dynamic_cast<TDiskFillPromptForm&>(f);
    prompt.TargetDrive->SetDrive('T');
    prompt.CatalogAfter->setChecked(false);
    return ui::mrOk;
  };
  modal.Answer(QStringLiteral("TDiskFillPromptForm"), insert);
  // The second prompt appears when the first disk can take no more, so this is the moment to
  // record its contents, before the letter is pointed elsewhere.
  modal.Answer(QStringLiteral("TDiskFillPromptForm"), [&](ui::TForm& f) {
    firstDisk = Names(target_);
    // Only the folder behind T: changes. Capacity is keyed by letter, so the new disk also has 10
    // clusters, all of them free.
    platform::SetDriveFolder('T', secondDisk);  // the next disk goes in
    return insert(f);
  });
  // Runs the whole job, both disks and both prompts, before it returns.
  form->CopyBtnClick(false);
  EXPECT_EQ(firstDisk, (std::vector<std::string>{"four1.bin", "six.bin"}));
  EXPECT_EQ(Names(secondDisk), (std::vector<std::string>{"five.bin", "four2.bin"}));
  EXPECT_EQ(form->List.TaggedFileCount, 0);
  EXPECT_EQ(Names(source_).size(), 4u) << "copying leaves the sources";
  ASSERT_NE(form->FilledDisks.Find("TARGET1"), nullptr);
}

TEST_F(DiskFillForm, MoveErasesEachSourceOnlyAfterItsCopyIsFlushed) {
  // The fixed time and the read-only mode are there to be compared on the copy further down.
  drives_->Write('S', "one.txt", "first", 1'000'000'000, 0444);
  drives_->Write('S', "two.txt", "second file");
  ops_.Capacity['T'] = 100 * 512;
  auto form = Open();
  form->TagAllBtnClick();
  ui::ScriptModal modal;
  modal.Answer(QStringLiteral("TDiskFillPromptForm"), [](ui::TForm& f) {
    auto& prompt = dynamic_cast<TDiskFillPromptForm&>(f);
    prompt.TargetDrive->SetDrive('T');
    prompt.CatalogAfter->setChecked(false);
    return ui::mrOk;
  });
  form->CopyBtnClick(true);
  for (const char* name : {"one.txt", "two.txt"}) {
    SCOPED_TRACE(name);
    // Gives the position of the first log entry for a step on this file, or the log's size if
    // there is none.
    const auto at = [&](const std::string& step) {
      return std::find(ops_.Log.begin(), ops_.Log.end(), step + " " + name) - ops_.Log.begin();
    };
    // Proves that the source was unlinked at all. With that position known to be real, the two
    // comparisons below also fail if Sync or Rename is missing, as a missing step sorts last.
    ASSERT_LT(at("Unlink"), static_cast<long>(ops_.Log.size()));
    EXPECT_LT(at("Sync"), at("Rename"));
    EXPECT_LT(at("Rename"), at("Unlink")) << "the source goes only after its copy is in place";
  }
  EXPECT_TRUE(Names(source_).empty());
  EXPECT_EQ(testing::TTestDrives::Read(target_ + "/one.txt"), "first");
  struct stat st {};
  ASSERT_EQ(stat((target_ + "/one.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1'000'000'000);
  EXPECT_EQ(st.st_mode & 0777, 0444u) << "read-only stays read-only";
  EXPECT_EQ(form->List.FileCount(), 0) << "the list is read again after a move";
}

// Each way a copy fails says which it was, on which file and why.
TEST_F(DiskFillForm, EachFailedCopySaysWhatFailedLeavesNoPartialTargetAndKeepsTheSource) {
  // One injected failure: the step, count and error go to FailAt, and message is the full text the
  // user must see. Source-side errors name the S: path and target-side ones the T: path, each
  // ending in the system's error text.
  struct Case {
    const char* name;
    TDiskStep step;
    int64_t count;
    int error;
    const char* message;
  };
  const Case cases[] = {
      {"source unreadable", TDiskStep::Open, 0, EACCES,
       "Error Opening Source File For Input\r\n\r\nS:\\big.bin\r\n\r\nPermission denied"},
      {"destination unwritable", TDiskStep::Create, 0, EROFS,
       "Error Opening Destination File For Output.\r\n\r\nThe Target Disk's Root Directory May Be Full"
       "\r\n\r\nT:\\big.bin\r\n\r\nRead-only file system"},
      {"read error", TDiskStep::Read, 2, EIO,
       "Error Reading Source File\r\n\r\nS:\\big.bin\r\n\r\nInput/output error"},
      {"full destination", TDiskStep::Write, 2, ENOSPC,
       "Error Writing To Destination File\r\n\r\nT:\\big.bin\r\n\r\nNo space left on device"},
  };
  // Takes 391 clusters of the 1000 available, so the file is planned onto the disk and the "full
  // destination" case comes from the injected error, not from a lack of space. The one file serves
  // all four cases because a failed move must leave it in place.
  drives_->Write('S', "big.bin", std::string(200'000, 'z'));
  ops_.Capacity['T'] = 1000 * 512;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ops_.FailAt(c.step, "big.bin", c.count, c.error);
    auto form = Open();
    form->TagAllBtnClick();
    ui::ScriptModal modal;
    ui::ScriptMessages messages;
    messages.Answer(QString::fromUtf8(c.message));
    modal.Answer(QStringLiteral("TDiskFillPromptForm"), [](ui::TForm& f) {
      auto& prompt = dynamic_cast<TDiskFillPromptForm&>(f);
      prompt.TargetDrive->SetDrive('T');
      prompt.CatalogAfter->setChecked(false);
      return ui::mrOk;
    });
    // The failed file is still tagged, so the run asks for a disk again. Cancel is what ends it.
    modal.Answer(QStringLiteral("TDiskFillPromptForm"), ui::mrCancel);
    // Runs as a move, the mode in which a failure could cost the user the source.
    form->CopyBtnClick(true);
    // Names also returns dot entries, so a leftover hidden temporary would be caught.
    EXPECT_TRUE(Names(target_).empty()) << "no partial file, no temporary";
    EXPECT_TRUE(testing::TTestDrives::Exists(source_ + "/big.bin"));
    EXPECT_EQ(form->List.TaggedFileCount, 1) << "a failed file stays tagged";
  }
}

// Answering No keeps the old target file and drops the tag, which leaves nothing to copy, so one
// disk prompt is enough.
TEST_F(DiskFillForm, OverwriteQuestionAndSameNameOnce) {
  drives_->Write('S', "a.txt", "new");
  drives_->Write('T', "a.txt", "old");
  ops_.Capacity['T'] = 100 * 512;
  auto form = Open();
  form->TagAllBtnClick();
  ui::ScriptModal modal;
  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral(
                      "a.txt\r\n\r\nThis File Already Exists In The Target Folder.  Overwrite (Even If Marked As "
                      "\"Read Only\")?"),
                  ui::mrNo);
  // The target already holds a file, so this dialog comes up. Returning OK without clicking its
  // erase button goes on with the disk as it is.
  modal.Answer(QStringLiteral("TDiskFillNotEmptyForm"), ui::mrOk);
  modal.Answer(QStringLiteral("TDiskFillPromptForm"), [](ui::TForm& f) {
    auto& prompt = dynamic_cast<TDiskFillPromptForm&>(f);
    prompt.TargetDrive->SetDrive('T');
    prompt.CatalogAfter->setChecked(false);
    return ui::mrOk;
  });
  form->CopyBtnClick(false);
  EXPECT_EQ(testing::TTestDrives::Read(target_ + "/a.txt"), "old");
  EXPECT_EQ(form->List.TaggedFileCount, 0) << "No untags the file";
}

// Checks three refusals in turn, with the setup changed each time so that the expected reason is
// the one that applies. No confirmation question is scripted, since the refusal comes before it.
TEST_F(DiskFillForm, EraseDiskRefusesARootHoldingTheDataFolder) {
  drives_->Write('T', "old.txt", "keep");
  fs::create_directories(target_ + "/catalogs");
  app::ProgramState().CatalogFolder = target_ + "/catalogs";
  TDiskFillNotEmptyForm dialog;
  dialog.SetDrive('T', "S:\\");
  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral("Drive T: Holds The Data Folder - It Cannot Be Erased"));
  dialog.BitBtn1Click();
  EXPECT_TRUE(testing::TTestDrives::Exists(target_ + "/old.txt"));

  // A fixed disk, or the listed folder itself, is refused too.
  app::ProgramState().CatalogFolder = Data.Folder;
  // The second argument is the folder being listed. Here it lies on the drive to be erased.
  dialog.SetDrive('T', "T:\\");
  messages.Answer(QStringLiteral("Drive T: Holds The Source Folder - It Cannot Be Erased"));
  dialog.BitBtn1Click();
  ops_.Facts['T'].Type = platform::TDriveType::Fixed;
  // The source is back on S:, leaving the drive type as the reason to refuse.
  dialog.SetDrive('T', "S:\\");
  messages.Answer(QStringLiteral("Drive T: Is Not A Removable Disk - It Cannot Be Erased"));
  dialog.BitBtn1Click();
  EXPECT_TRUE(testing::TTestDrives::Exists(target_ + "/catalogs"));
}

TEST_F(DiskFillForm, EraseDiskAsksNamingDriveLabelAndEntriesThenKeepsVolumeEntries) {
  drives_->Write('T', "old.txt", "x");
  drives_->Write('T', "dir/inner.txt", "y");
  std::ofstream(target_ + "/.volume-label") << "TARGET1";
  TDiskFillNotEmptyForm dialog;
  dialog.SetDrive('T', "S:\\");
  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral("Erase Every File And Folder On Drive T: (Volume Label \"TARGET1\", 3 Entries)?"),
                  ui::mrNo);
  dialog.BitBtn1Click();
  EXPECT_TRUE(testing::TTestDrives::Exists(target_ + "/old.txt")) << "No keeps everything";
  // The same question with the same count shows that the earlier No removed nothing.
  messages.Answer(QStringLiteral("Erase Every File And Folder On Drive T: (Volume Label \"TARGET1\", 3 Entries)?"),
                  ui::mrYes);
  dialog.BitBtn1Click();
  EXPECT_EQ(Names(target_), std::vector<std::string>{".volume-label"});
  // A completed erase closes the dialog with OK, the result that lets a copy run continue.
  EXPECT_EQ(dialog.ModalResult(), ui::mrOk);
}

// The tagged file needs 1000 bytes. TINY (500) is too small and STAR (1500) is held back by its
// "*", so SMALL (2000) is offered first and LARGE (90000) after it.
TEST_F(DiskFillForm, RecommendsTheSmallestUsableVolumeAndSquelches) {
  drives_->Write('S', "a.bin", std::string(1000, 'a'));
  AddVolumes({{"TINY", "", 0, 0, 500, "T"},
              {"SMALL", "", 0, 0, 2000, "T"},
              {"STAR", "", 0, 0, 1500, "*"},
              {"LARGE", "", 0, 0, 90000, "T"}});
  auto form = Open();
  form->TagAllBtnClick();
  TDiskFillPromptForm prompt;
  // The prompt uses the form's recommender through a plain pointer, so the form is declared first
  // and destroyed last.
  prompt.Recommender = &form->Recommender;
  prompt.FormShow();
  ui::ScriptModal modal;
  ui::ScriptMessages messages;
  std::vector<QString> offered;
  modal.Answer(QStringLiteral("TDiskFillRecommendForm"), [&](ui::TForm& f) {
    auto& offer = dynamic_cast<TDiskFillRecommendForm&>(f);
    offered.push_back(offer.VolumeLabel->text());
    EXPECT_EQ(offer.FreeSpace->text(), QStringLiteral("( 2,000 Bytes Free )"));
    EXPECT_EQ(offer.TargetDrive->Drive(), 'T');
    // Retry rejects this volume and asks for the next one. The rejection is remembered for later
    // searches.
    return ui::mrRetry;
  });
  modal.Answer(QStringLiteral("TDiskFillRecommendForm"), [&](ui::TForm& f) {
    auto& offer = dynamic_cast<TDiskFillRecommendForm&>(f);
    offered.push_back(offer.VolumeLabel->text());
    // The disk in the drive is TARGET1, not LARGE.
    messages.Answer(QStringLiteral("The Volume Label On This Disk (TARGET1) Is Not The Same As That Recommended"));
    offer.BitBtn1Click();
    // A wrong label leaves the dialog open, so the user can change the disk or cancel.
    EXPECT_EQ(offer.ModalResult(), ui::mrNone);
    return ui::mrCancel;
  });
  prompt.BitBtn4Click();
  EXPECT_EQ(offered, (std::vector<QString>{QStringLiteral("SMALL"), QStringLiteral("LARGE")}));
  EXPECT_FALSE(prompt.RecommendedDiskChosen);

  // With specifications ignored, the "*" volume is offered; the squelched
  // one stays out. Taking it closes the prompt.
  ops_.Facts['T'].Label = "star";
  // STAR is now the smallest volume that fits, 1500 against 2000. The lower-case label set above
  // must match it, so labels are compared without regard to case.
  prompt.IgnoreSquelched->setChecked(true);
  modal.Answer(QStringLiteral("TDiskFillRecommendForm"), [&](ui::TForm& f) {
    auto& offer = dynamic_cast<TDiskFillRecommendForm&>(f);
    EXPECT_EQ(offer.VolumeLabel->text(), QStringLiteral("STAR"));
    offer.TargetDrive->SetDrive('T');  // "*" names no drive: the user picks it
    offer.BitBtn1Click();
    // Adds no result of its own, so the acceptance made by the click above stands.
    return ui::mrNone;
  });
  prompt.BitBtn4Click();
  EXPECT_TRUE(prompt.RecommendedDiskChosen);
  EXPECT_EQ(prompt.TargetDrive->Drive(), 'T');
}

// Each catalog row that matches a file flips its tag: one row tags once.txt, two rows tag and
// untag twice.txt, and other.txt has no match because 999 bytes is not 1.
TEST_F(DiskFillForm, InvertDupsFlipsFilesCatalogedOnce) {
  drives_->Write('S', "once.txt", "12345");
  drives_->Write('S', "twice.txt", "123");
  drives_->Write('S', "other.txt", "1");
  AddFiles({{"once.txt", "D1", "\\", "", 5, 0, "", ""},
            {"twice.txt", "D1", "\\", "", 3, 0, "", ""},
            {"twice.txt", "D2", "\\", "", 3, 0, "", ""},
            {"other.txt", "D1", "\\", "", 999, 0, "", ""}});
  auto form = Open();
  // Starts from no tags, so a tag found at the end can only come from an odd number of flips.
  form->ClearTagsBtnClick();
  ui::ScriptModal modal;
  modal.Answer(QStringLiteral("TDiskFillInvertDuplicateForm"), ui::mrOk);
  form->InvertDupBtnClick();
  std::map<std::string, bool> tags;
  // Collected by name, so the checks don't depend on the order of the list.
  for (int i = 0; i < form->List.FileCount(); ++i) tags[form->List.Entry(i).Name] = form->List.Entry(i).Tagged;
  EXPECT_TRUE(tags["once.txt"]);
  EXPECT_FALSE(tags["twice.txt"]) << "flipped once per catalog row";
  EXPECT_FALSE(tags["other.txt"]) << "size differs";
  EXPECT_EQ(form->List.TaggedFileCount, 1);
}

TEST_F(DiskFillForm, ErasesTaggedFilesReadOnlyIncluded) {
  drives_->Write('S', "ro.txt", "r", 0, 0444);
  drives_->Write('S', "keep.txt", "k");
  auto form = Open();
  form->ClearTagsBtnClick();
  form->SortFName->setChecked(true);
  form->SortNoneClick();
  form->FileGridLockedCellClick(1);  // ro.txt, after keep.txt
  EXPECT_EQ(form->TaggedFilesLabel->text(), QStringLiteral("1"));
  ui::ScriptMessages messages;
  // The count goes into the text as it is, with no singular form, so one file reads "The 1 Files".
  messages.Answer(QStringLiteral("Are You Sure You Want To Delete The 1 Files?"), ui::mrYes);
  form->EraseBtnClick();
  EXPECT_EQ(Names(source_), std::vector<std::string>{"keep.txt"});
  EXPECT_EQ(form->List.FileCount(), 1);
}

}  // namespace
}  // namespace tools

namespace tools {
namespace {

// Builds a real archive with the zip command, so that tool must be installed where the tests run.
TEST_F(DiskFillForm, ViewCommentReadsArchiveCommentAndDizInMemory) {
  drives_->Write('S', "README.TXT", "not an archive");
  drives_->Write('S', "work/FILE_ID.DIZ", "\r\n\r\nSpace Game v1.2\r\n\r\nthree levels\r\n");
  const std::string zip = source_ + "/GAME.ZIP";
  // With -z, zip takes the archive comment from standard input. The extra spaces are there to be
  // trimmed, and changing into the folder first stores FILE_ID.DIZ without a path.
  const std::string command = "cd '" + source_ + "/work' && echo '  Main comment  ' | zip -q -z '" + zip +
                              "' FILE_ID.DIZ";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // Leaves the archive as the only place the description can come from.
  fs::remove_all(source_ + "/work");
  auto form = Open();
  form->SortFName->setChecked(true);
  form->SortNoneClick();  // GAME.ZIP, README.TXT
  ui::ScriptModal modal;
  ui::ScriptMessages messages;
  modal.Answer(QStringLiteral("TDiskFillShowCmtForm"), [](ui::TForm& f) {
    auto& view = dynamic_cast<TDiskFillShowCmtForm&>(f);
    EXPECT_EQ(view.FileNamePanel->text(), QStringLiteral("GAME.ZIP"));
    EXPECT_EQ(view.ArchiveComment->toPlainText(), QStringLiteral("Main comment"));
    // Blank lines at both ends are dropped, the one inside is kept, and CR LF pairs arrive as
    // single line breaks.
    EXPECT_EQ(view.DizComment->toPlainText(), QStringLiteral("Space Game v1.2\n\nthree levels"));
    return ui::mrCancel;
  });
  // The view button works on the selected row, and the sort above fixes which file that is.
  form->FileGrid->selectRow(0);
  form->ViewCmtBtnClick();
  messages.Answer(QStringLiteral("No Main Archive Or \"FILE_ID.DIZ\" Comment Found For This File"));
  form->FileGrid->selectRow(1);
  form->ViewCmtBtnClick();
  EXPECT_FALSE(testing::TTestDrives::Exists(app::ProgramState().SystemFolder + "FILE_ID.DIZ"))
      << "nothing is written to the program folder";
}

}  // namespace
}  // namespace tools

namespace tools {
namespace {

// Both files need 6 + 1 = 7 of 100 clusters, so one prompt covers the run and the disk is
// cataloged once.
TEST_F(DiskFillForm, RecatalogsTheFilledDiskIntoTheCurrentCatalog) {
  drives_->Write('S', "song.mp3", std::string(3000, 's'));
  drives_->Write('S', "notes.txt", "n");
  std::ofstream(target_ + "/.volume-label") << "TARGET1";
  ops_.Capacity['T'] = 100 * 512;
  auto form = Open();
  form->TagAllBtnClick();
  ui::ScriptModal modal;
  modal.Answer(QStringLiteral("TDiskFillPromptForm"), [](ui::TForm& f) {
    auto& prompt = dynamic_cast<TDiskFillPromptForm&>(f);
    prompt.TargetDrive->SetDrive('T');
    prompt.CatalogAfter->setChecked(true);
    prompt.DFPause->setChecked(false);
    return ui::mrOk;
  });
  form->CopyBtnClick(false);
  std::vector<std::string> files = Column("Test_CAT", "FileName");
  // Sorted because the order of the catalog rows is not part of what is tested. The label file on
  // the disk must not appear among them.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"notes.txt", "song.mp3"}));
  EXPECT_EQ(Column("Test_SUM", "CatalogVolumeLabel"), std::vector<std::string>{"TARGET1"});
}

}  // namespace
}  // namespace tools
