/*
 * Runs the catalog manager form and its engine against tables in a data folder and a program
 * folder, and judges the results mostly by reading those tables back. The fixture adds an empty
 * catalog "Dest" beside "Test", and MakeForm opens a form with the two as destination and source.
 * Dialogs and message boxes are answered by scripts, whose answers are queued before the call that
 * opens the window. Commands act on the tagged volumes, or on the highlighted row of the source
 * list when none is tagged. Several tests make the engine fail through its hooks, and the last one
 * kills a move after each of its writes.
 */
#include "tools/catalog_manager_form.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/command_table.h"
#include "app/main_form.h"
#include "app/select_catalog_form.h"
#include "app/window_factory.h"
#include "cataloging/resize_warning_form.h"
#include "tools/cm_change_volume_form.h"
#include "tools/get_tag_untag_spec_form.h"
#include "tools/tool_catalog_testing.h"
#include "app/progress_form.h"
#include "platform/files.h"
#include "platform/folder_bytes_testing.h"
#include "storage/files/physical_file.h"
#include "storage/files/write_kill_testing.h"
#include "ui/application.h"
#include "ui/db_grid.h"
#include "ui/live_window_testing.h"
#include "ui/script_testing.h"

namespace tools {
namespace {

using V = std::vector<std::string>;

// 24 bytes wider than the 16-byte FileName field that SetUp gives "Dest", so a copy of the volume
// holding it must widen the field first.
constexpr const char* kLongName = "A_FILE_NAME_OF_EXACTLY_FORTY_BYTES_1.TXT";
// Compared with the shown message as a whole, so a change of wording in the form fails the tests.
constexpr const char* kCopyFailed =
    "An Error Occurred While Copying Records From The Source Catalog To The Destination Catalog.";
constexpr const char* kInDestination = "The Selected Volume Label Already Exists In The Destination Catalog";

// Fixture for two catalogs. The helpers read tables by name, such as "Dest_CAT" for file rows and
// "Test_SUM" for volumes, and steer the form through its source summary table.
class CatalogManagerFormTest : public testing::TToolCatalogTest {
 protected:
  // The creation calls take no catalog name; they work on CurrentCatalogName. It is therefore set
  // to "Dest" before them and put back to "Test" at the end, because a form opened later starts
  // from the current catalog.
  void SetUp() override {
    testing::TToolCatalogTest::SetUp();
    // "Dest": an empty catalog whose name fields are 16 wide.
    app::ProgramState().CurrentCatalogName = "Dest";
    app::CreateCatalogConfigRecord(false, {16, 16, 16});
    app::ActivateCatalog(true);
    // Stops the test here if the activation ended with another catalog as the current one, since
    // "Dest" would then not be ready.
    ASSERT_EQ(app::ProgramState().CurrentCatalogName, "Dest");
    app::ProgramState().CurrentCatalogName = "Test";
  }

  // Three volumes, 1,000 file rows: 400 on ALPHA, 350 on BETA (one with a
  // 40-byte name), 250 on GAMMA.
  void AddThreeVolumes() {
    AddVolumes({{"ALPHA", "first disk", 1440000, 1000, 440000}, {"BETA", "", 700000000, 5, 7}, {"GAMMA"}});
    // The rows are gathered first and handed to AddFiles in one call.
    std::vector<testing::TFileRow> rows;
    const std::pair<const char*, int> volumes[] = {{"ALPHA", 400}, {"BETA", 350}, {"GAMMA", 250}};
    for (const auto& [label, count] : volumes)
      for (int i = 0; i < count; ++i) {
        testing::TFileRow r;
        // Names run from F1000.TXT upwards in each volume. They are unique within a volume but
        // repeat across volumes, so only the label tells which volume a row belongs to.
        r.FileName = "F" + std::to_string(1000 + i) + ".TXT";
        r.VolumeLabel = label;
        r.FolderName = "\\D" + std::to_string(i % 7);
        r.Size = 100 + i;
        r.Date = 37000 + i;
        // One row in each volume carries a category and a two-line comment. Counting them after a
        // copy shows how many volumes brought these fields over, line break included.
        if (i == 3) {
          r.Category = "DOC";
          r.Comment = "kept\r\nsafe";
        }
        // The label becomes a std::string so that the text is compared and not the pointer. The
        // long name replaces F1000.TXT, and BETA still has 350 rows.
        if (std::string(label) == "BETA" && i == 0) r.FileName = kLongName;
        rows.push_back(r);
      }
    AddFiles(rows);
  }

  // Counts exact, case-sensitive matches over the whole column. A label without rows gives 0,
  // which is how the tests show that nothing was left behind.
  int FilesOf(const char* table, const std::string& label) {
    const V labels = Column(table, "VolumeLabel");
    return static_cast<int>(std::count(labels.begin(), labels.end(), label));
  }
  // Takes the width from the stored field definitions without calling Open here. The field must
  // exist, because the result of IndexOf is used as an index unchecked.
  int FieldWidth(const char* table, const char* field) {
    query::TIsamTable t;
    Point(t, table);
    t.UpdateFieldDefs();
    return t.FieldDefs()[t.FieldDefs().IndexOf(field)].Size;
  }
  // The form with "Test" as source and "Dest" as destination.
  std::unique_ptr<TCatalogManagerForm> MakeForm() {
    // FormShow is called by hand, so the form is filled without a window on screen. The source
    // becomes "Test", the current catalog, although only the destination is named here.
    auto f = std::make_unique<TCatalogManagerForm>();
    f->FormShow();
    f->LoadDestination("Dest");
    return f;
  }
  // Moves the cursor of the source list, which is the highlight that untagged commands act on. A
  // failed ASSERT leaves only this helper, so the calling test goes on with the cursor in the
  // wrong place.
  static void Highlight(TCatalogManagerForm& f, const std::string& label) {
    query::TIsamTable& list = f.Manager.SSummaryTable;
    list.BeginKeyEntry();
    list.FieldByName("CatalogVolumeLabel").SetAsString(label);
    ASSERT_TRUE(list.SeekKey()) << label;
  }
  // Gives the number that TagVolume and UntagVolume take in place of a label. It also moves the
  // highlight to that volume.
  static int32_t TagOf(TCatalogManagerForm& f, const std::string& label) {
    Highlight(f, label);
    return f.Manager.SSummaryTable.FieldByName("Tag").AsInteger();
  }
  // Reads the marks as the list shows them, in list order. The walk leaves the cursor at the end,
  // so a test that needs a highlight must set it again afterwards.
  static V Tagged(TCatalogManagerForm& f) {
    V labels;
    query::TIsamTable& list = f.Manager.SSummaryTable;
    for (list.First(); !list.Eof(); list.Next())
      if (list.FieldByName("Tagged").AsString() == "<>") labels.push_back(list.FieldByName("CatalogVolumeLabel").AsString());
    return labels;
  }
};

// The four commands run one after another on the same form, each on what the last one left. "Test"
// goes from ALPHA, BETA, GAMMA to ALPHA, BETA after the move, to BETA, ZETA after the relabel, and
// to ZETA after the delete.
TEST_F(CatalogManagerFormTest, CopiesMovesRelabelsAndDeletesVolumes) {
  AddThreeVolumes();
  auto f = MakeForm();
  EXPECT_EQ(f->SourceNamePanel->text(), "Test");
  EXPECT_EQ(f->SourceCountPanel->text(), "3 Disks Cataloged");
  EXPECT_EQ(f->DestCountPanel->text(), "0 Disks Cataloged");
  EXPECT_TRUE(f->CopyBtn->isEnabled());

  // Copy of two tagged volumes: the resize window widens FileName to 40.
  f->Manager.TagVolume(TagOf(*f, "ALPHA"));
  f->Manager.TagVolume(TagOf(*f, "BETA"));
  {
    ui::ScriptModal modal;
    modal.Answer<cataloging::TResizeWarningForm>(QStringLiteral("TResizeWarningForm"),
                                                 [&](cataloging::TResizeWarningForm& r) {
                                                   // 16 is the width made in SetUp and 40 is the length
                                                   // of kLongName, the longest name in the two tagged
                                                   // volumes.
                                                   EXPECT_EQ(r.CatalogFileNameLengthPanel->text(), "16");
                                                   EXPECT_EQ(r.FoundFileNameLengthPanel->text(), "40");
                                                   EXPECT_EQ(r.Panel3->text(), "Longest Found");
                                                   // The widening works on the destination, so "Dest"
                                                   // is the current catalog while the window is open.
                                                   // The check after the copy makes sure that "Test" is
                                                   // current again.
                                                   EXPECT_EQ(app::ProgramState().CurrentCatalogName, "Dest");
                                                   // The window is accepted through its own button, and
                                                   // the script hands back mrNone instead of a result
                                                   // of its own.
                                                   r.BitBtn1Click();
                                                   return ui::mrNone;
                                                 });
    f->CopyBtnClick(false);
  }
  EXPECT_EQ(app::ProgramState().CurrentCatalogName, "Test");
  EXPECT_EQ(FieldWidth("Dest_CAT", "FileName"), 40);
  EXPECT_EQ(ConfigField("Dest", "FileNameFieldLength"), "40");
  EXPECT_EQ(Column("Dest_SUM", "CatalogVolumeLabel"), (V{"ALPHA", "BETA"}));
  EXPECT_EQ(FilesOf("Dest_CAT", "ALPHA"), 400);
  EXPECT_EQ(FilesOf("Dest_CAT", "BETA"), 350);
  // A plain copy leaves the source as it was; only its tags are cleared once the volumes have gone
  // over.
  EXPECT_EQ(Column("Test_SUM", "CatalogVolumeLabel"), (V{"ALPHA", "BETA", "GAMMA"}));
  EXPECT_EQ(f->Manager.TagCount(), 0);
  EXPECT_EQ(f->DestCountPanel->text(), "2 Disks Cataloged");
  // Every value comes over but the tag, which is the destination's own.
  const V names = Column("Dest_CAT", "FileName");
  EXPECT_NE(std::find(names.begin(), names.end(), kLongName), names.end());
  EXPECT_EQ(Column("Dest_SUM", "Comment"), (V{"first disk", ""}));
  EXPECT_EQ(Column("Dest_SUM", "DiskSize"), (V{"1440000", "700000000"}));
  EXPECT_EQ(Column("Dest_SUM", "Tag"), (V{"1", "2"}));
  const V comments = Column("Dest_CAT", "Comment");
  // Row 3 of ALPHA and row 3 of BETA, one comment each.
  EXPECT_EQ(std::count(comments.begin(), comments.end(), "kept\r\nsafe"), 2);
  const V categories = Column("Dest_CAT", "CategoryCode");
  EXPECT_EQ(std::count(categories.begin(), categories.end(), "DOC"), 2);
  const V tags = Column("Dest_CAT", "Tag");
  // 400 rows from ALPHA and 350 from BETA make 750. A set of that size means that no tag number
  // was given twice.
  EXPECT_EQ(std::set<std::string>(tags.begin(), tags.end()).size(), 750u);

  // Move of the highlighted volume.
  Highlight(*f, "GAMMA");
  f->CopyBtnClick(true);
  EXPECT_EQ(Column("Dest_SUM", "CatalogVolumeLabel"), (V{"ALPHA", "BETA", "GAMMA"}));
  EXPECT_EQ(FilesOf("Dest_CAT", "GAMMA"), 250);
  EXPECT_EQ(Column("Test_SUM", "CatalogVolumeLabel"), (V{"ALPHA", "BETA"}));
  EXPECT_EQ(FilesOf("Test_CAT", "GAMMA"), 0);
  EXPECT_EQ(f->SourceCountPanel->text(), "2 Disks Cataloged");

  // Relabel: an existing label in other case is refused, then ZETA taken.
  {
    // Two answers are queued because the label window opens twice: "beta" equals BETA except for
    // case and is refused with the message, after which the window returns for another try.
    ui::ScriptModal modal;
    ui::ScriptMessages messages;
    messages.Answer(QStringLiteral("You Already Have Entries In This Catalog With This Volume Label"));
    modal.Answer<TCMChangeVolumeForm>(QStringLiteral("TCMChangeVolumeForm"), [](TCMChangeVolumeForm& d) {
      EXPECT_EQ(d.OldLabelPanel->text(), "ALPHA");
      EXPECT_EQ(d.NewLabel(), "ALPHA");
      d.NewLabelEdit->setText(QStringLiteral("beta"));
      return ui::mrOk;
    });
    modal.Answer<TCMChangeVolumeForm>(QStringLiteral("TCMChangeVolumeForm"), [](TCMChangeVolumeForm& d) {
      // The refused text is offered again, not the old label.
      EXPECT_EQ(d.NewLabel(), "beta");
      d.NewLabelEdit->setText(QStringLiteral("ZETA"));
      return ui::mrOk;
    });
    Highlight(*f, "ALPHA");
    f->ChgVolumeBtnClick();
  }
  EXPECT_EQ(Column("Test_SUM", "CatalogVolumeLabel"), (V{"BETA", "ZETA"}));
  // In label order the rows are BETA and ZETA. The relabel changes the label used in the catalog,
  // while the actual label of the disk stays ALPHA.
  EXPECT_EQ(Column("Test_SUM", "ActualVolumeLabel"), (V{"BETA", "ALPHA"}));
  EXPECT_EQ(FilesOf("Test_CAT", "ZETA"), 400);
  EXPECT_EQ(FilesOf("Test_CAT", "ALPHA"), 0);

  // Delete of the highlighted volume.
  {
    ui::ScriptMessages messages;
    messages.Answer(QStringLiteral("Are You Sure You Want To Delete The Highlighted Volume?"), ui::mrYes);
    Highlight(*f, "BETA");
    f->DeleteBtnClick();
  }
  EXPECT_EQ(Column("Test_SUM", "CatalogVolumeLabel"), V{"ZETA"});
  // 1,000 rows less 250 moved with GAMMA and 350 deleted with BETA leaves 400.
  EXPECT_EQ(Column("Test_CAT", "VolumeLabel").size(), 400u);
  EXPECT_EQ(f->SourceCountPanel->text(), "1 Disks Cataloged");
}

// The shared progress window leaves the manager taking input while it
// copies: its Close button and the window system's close request wait for
// the copy to end.
TEST_F(CatalogManagerFormTest, StaysOpenWhileACopyRuns) {
  AddThreeVolumes();
  auto f = MakeForm();
  Highlight(*f, "GAMMA");
  // Lets ShowModal run a real event loop, which the timers below need in order to fire. It is set
  // back to false once the loop ends, as the setting belongs to ui and not to this form.
  ui::SetLiveModalLoops(true);
  // Steps: 0 waits for the window, 1 has the copy click posted, 2 has tried to close during the
  // copy, 3 means the click has returned, 4 has closed the window. If the copy were never seen
  // running, step 2 would be skipped and shownDuringCopy would stay false.
  int step = 0;
  bool shownDuringCopy = false;
  QTimer script;
  script.setInterval(5);
  QObject::connect(&script, &QTimer::timeout, [&] {
    if (step == 0 && f->isVisible()) {
      step = 1;
      // From a timer of its own: a timer's tick does not come again while
      // its own slot runs, and this one must look on during the copy.
      QTimer::singleShot(0, f.get(), [&] {
        ui::ClickOn(*f->CopyBtn);
        step = 3;
      });
    } else if (step == 1 && app::ProgressForm().FormShown()) {
      // The step is raised before the clicks, so that a tick arriving while they are handled does
      // not repeat them.
      step = 2;
      ui::ClickOn(*f->CloseBtn);
      f->windowHandle()->close();
      // Read right after both attempts, while the copy is still under way, so a window that gave
      // way to either one is seen as hidden.
      shownDuringCopy = f->isVisible();
    } else if (step == 3) {
      step = 4;
      // The same button works again now that the copy is over, and it must end ShowModal with
      // mrOk.
      ui::ClickOn(*f->CloseBtn);
    }
  });
  script.start();
  // A manager that never closes must not hang the tests.
  QTimer::singleShot(20000, f.get(), [&] { f->SetModalResult(ui::mrCancel); });
  const ui::TModalResult result = f->ShowModal();
  ui::SetLiveModalLoops(false);
  EXPECT_EQ(step, 4);
  EXPECT_TRUE(shownDuringCopy);
  EXPECT_EQ(result, ui::mrOk);
  EXPECT_EQ(FilesOf("Dest_CAT", "GAMMA"), 250);
}

TEST_F(CatalogManagerFormTest, AFailedVolumeStaysWholeInBothCatalogs) {
  AddThreeVolumes();
  auto f = MakeForm();
  // Widened first, so the failing run needs no dialog.
  f->Manager.TagVolume(TagOf(*f, "ALPHA"));
  f->Manager.TagVolume(TagOf(*f, "BETA"));
  f->Manager.TagVolume(TagOf(*f, "GAMMA"));
  // The hook is called with the label of the volume in hand. ALPHA passes, BETA throws, and GAMMA
  // is never reached, which gives one finished, one broken and one untouched volume. Delete and
  // relabel call the same hook.
  f->Manager.AfterFileRows = [](const std::string& label) {
    if (label == "BETA") throw std::runtime_error("disk full");
  };
  ui::ScriptModal modal;
  modal.Answer<cataloging::TResizeWarningForm>(QStringLiteral("TResizeWarningForm"),
                                               [](cataloging::TResizeWarningForm& r) {
                                                 r.BitBtn1Click();
                                                 return ui::mrNone;
                                               });
  ui::ScriptMessages messages;
  messages.Answer(QString::fromUtf8(kCopyFailed));
  // A move, so a half-done BETA could show on either side: rows left in the destination or rows
  // missing from the source. The form catches the exception and shows its own text.
  f->CopyBtnClick(true);
  EXPECT_EQ(messages.Texts(), V{kCopyFailed});
  // ALPHA moved; BETA whole in the source and absent from the destination;
  // the widening made before stays.
  EXPECT_EQ(Column("Dest_SUM", "CatalogVolumeLabel"), V{"ALPHA"});
  EXPECT_EQ(FilesOf("Dest_CAT", "ALPHA"), 400);
  EXPECT_EQ(FilesOf("Dest_CAT", "BETA"), 0);
  EXPECT_EQ(Column("Test_SUM", "CatalogVolumeLabel"), (V{"BETA", "GAMMA"}));
  EXPECT_EQ(FilesOf("Test_CAT", "BETA"), 350);
  EXPECT_EQ(FilesOf("Test_CAT", "ALPHA"), 0);
  EXPECT_EQ(FieldWidth("Dest_CAT", "FileName"), 40);
  // The tags of the volumes not handled remain.
  EXPECT_EQ(Tagged(*f), (V{"BETA", "GAMMA"}));

  // The same failure on a delete and on a relabel changes nothing of BETA.
  f->Manager.UntagVolume(TagOf(*f, "GAMMA"));
  messages.Answer(QStringLiteral("Are You Sure You Want To Delete The Tagged Volume(s)?"), ui::mrYes);
  // The button's handler shows the engine's message.
  EXPECT_THROW(f->DeleteBtnClick(), std::runtime_error);
  EXPECT_EQ(Column("Test_SUM", "CatalogVolumeLabel"), (V{"BETA", "GAMMA"}));
  EXPECT_EQ(FilesOf("Test_CAT", "BETA"), 350);
  // The engine is called directly, without the label window. The throw shows that the hook gets
  // the old label here, since it fires only for "BETA".
  EXPECT_THROW(f->Manager.RelabelVolume("BETA", "OMEGA"), std::runtime_error);
  EXPECT_EQ(Column("Test_SUM", "CatalogVolumeLabel"), (V{"BETA", "GAMMA"}));
  EXPECT_EQ(FilesOf("Test_CAT", "BETA"), 350);
  EXPECT_EQ(FilesOf("Test_CAT", "OMEGA"), 0);
  // Without the failure the tagged delete goes through.
  f->Manager.AfterFileRows = nullptr;
  messages.Answer(QStringLiteral("Are You Sure You Want To Delete The Tagged Volume(s)?"), ui::mrYes);
  // BETA is still tagged after the failed delete, so the question is again the one for tagged
  // volumes.
  f->DeleteBtnClick();
  EXPECT_EQ(Column("Test_SUM", "CatalogVolumeLabel"), V{"GAMMA"});
  // Only the 250 rows of GAMMA are left: ALPHA's 400 went to the destination and BETA's 350 were
  // deleted.
  EXPECT_EQ(Column("Test_CAT", "VolumeLabel").size(), 250u);
  EXPECT_EQ(f->Manager.TagCount(), 0);
}

TEST_F(CatalogManagerFormTest, ACopyIsRefusedBeforeAnythingIsWritten) {
  AddThreeVolumes();
  auto f = MakeForm();
  // Declining the resize window writes nothing.
  {
    ui::ScriptModal modal;
    modal.Answer(QStringLiteral("TResizeWarningForm"), ui::mrCancel);
    // BETA alone holds a name wider than 16, so highlighting it is what brings up the resize
    // window.
    Highlight(*f, "BETA");
    EXPECT_FALSE(f->CopyOrMoveVolumes(false));
  }
  // The width is read as well as the volumes, because a widening done before the answer would be a
  // write too.
  EXPECT_EQ(FieldWidth("Dest_CAT", "FileName"), 16);
  EXPECT_TRUE(Column("Dest_SUM", "CatalogVolumeLabel").empty());
  // GAMMA fits: copied without a question.
  Highlight(*f, "GAMMA");
  // True means that the copy was carried out. GAMMA's 9-character names fit the field of 16.
  EXPECT_TRUE(f->CopyOrMoveVolumes(false));
  // Three tagged volumes, one already in the destination: one message,
  // nothing copied, all stay tagged.
  for (const char* label : {"ALPHA", "BETA", "GAMMA"}) f->Manager.TagVolume(TagOf(*f, label));
  ui::ScriptMessages messages;
  messages.Answer(QString::fromUtf8(kInDestination));
  f->CopyBtnClick(true);
  EXPECT_EQ(messages.Texts(), V{kInDestination});
  EXPECT_EQ(Column("Dest_SUM", "CatalogVolumeLabel"), V{"GAMMA"});
  // The command was a move, so the source has to be checked for lost volumes too.
  EXPECT_EQ(Column("Test_SUM", "CatalogVolumeLabel"), (V{"ALPHA", "BETA", "GAMMA"}));
  EXPECT_EQ(Tagged(*f), (V{"ALPHA", "BETA", "GAMMA"}));
}

TEST_F(CatalogManagerFormTest, ResequencingNumbersBothTablesInLabelOrder) {
  // Tags follow the order of adding: GAMMA 1, ALPHA 2, BETA 3.
  AddVolumes({{"GAMMA"}, {"ALPHA"}, {"BETA"}});
  // Rows added out of order, tags with gaps.
  AddFiles({{"Z.TXT", "BETA", "\\"}, {"B.TXT", "ALPHA", "\\A"}, {"A.TXT", "ALPHA", "\\B"}, {"C.TXT", "GAMMA", "\\"}});
  {
    query::TIsamTable sum;
    Point(sum, "Test_SUM").Open();
    // The table is walked in label order, so the last row is GAMMA although it was added first.
    sum.Last();
    sum.Delete();  // GAMMA, tag 1
    sum.Close();
  }
  // The new row takes the next number, 4. Before resequencing the tags are ALPHA 2, BETA 3 and
  // GAMMA 4, with 1 unused.
  AddVolumes({{"GAMMA"}});
  auto f = MakeForm();
  f->Manager.TagVolume(TagOf(*f, "BETA"));
  // Taken before the rebuild, to show that recreating the table keeps the width it had.
  const int fileWidth = FieldWidth("Test_CAT", "FileName");
  f->ResequenceBtnClick();
  EXPECT_EQ(Column("Test_SUM", "CatalogVolumeLabel"), (V{"ALPHA", "BETA", "GAMMA"}));
  EXPECT_EQ(Column("Test_SUM", "Tag"), (V{"1", "2", "3"}));
  // _CAT in the order of its label index: label, name, folder.
  query::TIsamTable cat;
  Point(cat, "Test_CAT");
  // The index is chosen before the table is opened; without it the rows would come in file name
  // order.
  cat.SetIndexName("ByVolumeLabel");
  cat.Open();
  V order;
  for (cat.First(); !cat.Eof(); cat.Next())
    order.push_back(cat.FieldByName("FileName").AsString() + "=" + cat.FieldByName("Tag").AsString());
  cat.Close();
  // ALPHA's A.TXT lies in \B and its B.TXT in \A, yet A.TXT comes first, so the name ranks before
  // the folder. Z.TXT of BETA precedes C.TXT of GAMMA because the label ranks before both.
  EXPECT_EQ(order, (V{"A.TXT=1", "B.TXT=2", "Z.TXT=3", "C.TXT=4"}));
  EXPECT_EQ(FieldWidth("Test_CAT", "FileName"), fileWidth);
  EXPECT_EQ(FieldWidth("Test_CAT", "FolderName"), 40);
  EXPECT_EQ(FieldWidth("Test_CAT", "ArchiveID"), 20);
  query::TIsamTable sum;
  Point(sum, "Test_SUM");
  EXPECT_EQ(sum.ReadUserMajorVersion(), 2);
  EXPECT_EQ(sum.ReadUserMinorVersion(), 0);
  // The old tag numbers name other volumes now: no tag is kept.
  EXPECT_EQ(f->Manager.TagCount(), 0);
  EXPECT_EQ(f->SourceCountPanel->text(), "3 Disks Cataloged");
  f.reset();
  AddVolumes({{"DELTA"}});
  AddFiles({{"D.TXT", "DELTA", "\\"}});
  // Numbering goes on after the rebuild: DELTA gets 4 and stands third in label order, hence 1, 2,
  // 4, 3.
  EXPECT_EQ(Column("Test_SUM", "Tag"), (V{"1", "2", "4", "3"}));
  // In file name order A, B, C, D, Z: the new D.TXT gets 5, while Z.TXT keeps the 3 it was given
  // by label.
  EXPECT_EQ(Column("Test_CAT", "Tag"), (V{"1", "2", "4", "5", "3"}));
}

TEST_F(CatalogManagerFormTest, AFailedResequencingPutsBothTablesBack) {
  // One point of failure: the step number at which the hook throws, the message the form must
  // show, and whether the source catalog is still loaded afterwards.
  struct Case {
    int step;
    const char* message;
    bool sourceKept;
  };
  // A failure in steps 0 and 1, on the summary table, leaves the form without a source. In steps 2
  // and 3, on the file table, the source stays open.
  const Case cases[] = {
      {0,
       "Error Restructuring Summary Table For Resequencing - It Is Likely Damaged.\r\n\r\nYou Should Restore A Backup "
       "Copy Of This Catalog.",
       false},
      {1, "Error Resequencing Summary Table - It Is Likely Damaged.\r\n\r\nYou Should Restore A Backup Copy Of This Catalog.",
       false},
      {2,
       "Error Restructuring Catalog Table For Resequencing - It Is Likely Damaged.\r\n\r\nYou Should Restore A Backup "
       "Copy Of This Catalog.",
       true},
      {3, "Error Resequencing Catalog Table - It Is Likely Damaged.\r\n\r\nYou Should Restore A Backup Copy Of This Catalog.",
       true},
  };
  // GAMMA gets tag 1 and ALPHA 2, the reverse of label order. A finished resequencing would swap
  // them, so tables that were not put back cannot pass for restored ones.
  AddVolumes({{"GAMMA"}, {"ALPHA"}});
  AddFiles({{"Z.TXT", "GAMMA", "\\"}, {"A.TXT", "ALPHA", "\\"}});
  const V summaryTags = Column("Test_SUM", "Tag");
  const V fileTags = Column("Test_CAT", "Tag");
  // The passes share the same tables, so each one also relies on the one before having restored
  // them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    auto f = MakeForm();
    // The hook refers to the loop's case, and the form that holds it is destroyed at the end of
    // the same pass.
    f->Manager.AfterResequenceStep = [&](int step) {
      if (step == c.step) throw std::runtime_error("damaged");
    };
    ui::ScriptMessages messages;
    messages.Answer(QString::fromUtf8(c.message));
    f->ResequenceBtnClick();
    EXPECT_EQ(Column("Test_SUM", "Tag"), summaryTags);
    EXPECT_EQ(Column("Test_CAT", "Tag"), fileTags);
    EXPECT_EQ(f->SourceNamePanel->text(), c.sourceKept ? "Test" : "<None Selected>");
    EXPECT_EQ(f->Manager.SSummaryTable.Active(), c.sourceKept);
  }
  // The tables still take new rows with the next numbers.
  AddVolumes({{"BETA"}});
  // BETA gets 3, and label order gives ALPHA 2, BETA 3, GAMMA 1. The failed attempts used up no
  // numbers.
  EXPECT_EQ(Column("Test_SUM", "Tag"), (V{"2", "3", "1"}));
}

TEST_F(CatalogManagerFormTest, TagButtonsAndTheSelColumn) {
  AddVolumes({{"ALPHA"}, {"BACKUP1"}, {"BACKUP2"}, {"GAMMA"}});
  auto f = MakeForm();
  f->TagBtnClick(TCatalogManagerForm::ClearAll);
  EXPECT_EQ(f->Manager.TagCount(), 0);
  {
    ui::ScriptModal modal;
    modal.Answer<TGetTagUntagSpecForm>(QStringLiteral("TGetTagUntagSpecForm"), [](TGetTagUntagSpecForm& d) {
      EXPECT_EQ(d.windowTitle(), "Tag Summary Entries");
      EXPECT_EQ(d.ResultText(), "*");
      // Typed in small letters against BACKUP1 and BACKUP2, so the mask must ignore case.
      d.SetText(QStringLiteral("back*"));
      return ui::mrOk;
    });
    f->TagBtnClick(TCatalogManagerForm::TagSeveral);
  }
  EXPECT_EQ(Tagged(*f), (V{"BACKUP1", "BACKUP2"}));
  f->TagBtnClick(TCatalogManagerForm::InvertTags);
  EXPECT_EQ(Tagged(*f), (V{"ALPHA", "GAMMA"}));
  // Inverting twice has to give the same set again.
  f->TagBtnClick(TCatalogManagerForm::InvertTags);
  f->TagBtnClick(TCatalogManagerForm::InvertTags);
  EXPECT_EQ(Tagged(*f), (V{"ALPHA", "GAMMA"}));
  {
    ui::ScriptModal modal;
    modal.Answer<TGetTagUntagSpecForm>(QStringLiteral("TGetTagUntagSpecForm"), [](TGetTagUntagSpecForm& d) {
      EXPECT_EQ(d.windowTitle(), "Untag Summary Entries");
      // The question mark stands for one character, so GAMMA loses its tag and ALPHA keeps it.
      d.SetText(QStringLiteral("?AMMA"));
      return ui::mrOk;
    });
    f->TagBtnClick(TCatalogManagerForm::UntagSeveral);
  }
  EXPECT_EQ(Tagged(*f), V{"ALPHA"});
  // A click on the "Sel" cell of the third row tags BACKUP2.
  f->Manager.SSummaryTable.First();
  // The form must be on screen and its pending events handled before the position of a cell can be
  // used for a mouse click.
  f->show();
  ui::ProcessMessages();
  // Looks for the place where column 0, the "Sel" column, is shown, because columns may stand in
  // another order than they were defined.
  int selColumn = 0;
  while (selColumn < 4 && f->SourceGrid->ColumnAt(selColumn) != 0) ++selColumn;
  const QRect cell = f->SourceGrid->visualRect(f->SourceGrid->model()->index(2, selColumn));
  QTest::mouseClick(f->SourceGrid->viewport(), Qt::LeftButton, {}, cell.center());
  f->hide();
  EXPECT_EQ(Tagged(*f), (V{"ALPHA", "BACKUP2"}));
  f->TagBtnClick(TCatalogManagerForm::TagAll);
  EXPECT_EQ(f->Manager.TagCount(), 4);
  // Loading a source starts without tags; loading a destination keeps them.
  f->LoadDestination("Dest");
  EXPECT_EQ(f->Manager.TagCount(), 4);
  f->LoadSource("Test");
  EXPECT_EQ(f->Manager.TagCount(), 0);
  // Without a source the buttons refuse.
  f->Manager.CloseSource();
  f->SourceNamePanel->setText(QStringLiteral("<None Selected>"));
  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral("No Source Catalog Selected"));
  f->TagBtnClick(TCatalogManagerForm::TagAll);
}

// Two forms on the same catalogs each hold their own tags, so what one deletes must not follow
// from what the other has tagged.
TEST_F(CatalogManagerFormTest, DeletingDropsTagsOfMissingVolumesAndKeepsOtherTagTables) {
  AddVolumes({{"ALPHA"}, {"BETA"}});
  AddFiles({{"A.TXT", "ALPHA", "\\"}, {"B.TXT", "BETA", "\\"}});
  auto f = MakeForm();
  auto other = MakeForm();
  EXPECT_NE(f->Manager.TagTableName(), other->Manager.TagTableName());
  // ALPHA is tagged only in the other form. Were the tags shared, the delete below would take
  // ALPHA with it.
  other->Manager.TagVolume(TagOf(*other, "ALPHA"));
  // The summary table has only tags 1 and 2, so 999 stands for a volume that was removed after it
  // was tagged.
  f->Manager.TagVolume(999);
  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral("Are You Sure You Want To Delete The Tagged Volume(s)?"), ui::mrYes);
  f->DeleteBtnClick();
  EXPECT_EQ(f->Manager.TagCount(), 0);
  EXPECT_EQ(Column("Test_SUM", "CatalogVolumeLabel"), (V{"ALPHA", "BETA"}));
  EXPECT_EQ(Column("Test_CAT", "FileName"), (V{"A.TXT", "B.TXT"}));
  // Copied now, because the manager that knows the name is destroyed on the next line.
  const std::string name = f->Manager.TagTableName();
  f.reset();
  // A manager's tag table goes away with it, while the table of the other form stays and keeps its
  // one tag.
  EXPECT_FALSE(TableExists(Data.Folder, name));
  EXPECT_EQ(other->Manager.TagCount(), 1);
}

TEST_F(CatalogManagerFormTest, LoadingRefusesTheCatalogOnTheOtherSide) {
  AddVolumes({{"ALPHA"}});
  auto f = MakeForm();
  ui::ScriptModal modal;
  ui::ScriptMessages messages;
  // Makes an answer for the catalog window: it moves the cursor to the named catalog and confirms.
  // The pointer is captured, which holds because the names passed in are string literals.
  const auto pick = [](const char* name) {
    return [name](app::TSelectCatalogForm& p) {
      EXPECT_FALSE(p.FullMode);
      p.CfgTable2.BeginKeyEntry();
      p.CfgTable2.FieldByName("CatalogName").SetAsString(name);
      EXPECT_TRUE(p.CfgTable2.SeekKey());
      return ui::mrOk;
    };
  };
  modal.Answer<app::TSelectCatalogForm>(QStringLiteral("TSelectCatalogForm"), pick("Dest"));
  messages.Answer(QStringLiteral("Source Catalog Cannot Be The Same As The Destination Catalog"));
  f->LoadSourceBtnClick();
  modal.Answer<app::TSelectCatalogForm>(QStringLiteral("TSelectCatalogForm"), pick("Test"));
  messages.Answer(QStringLiteral("Destination Catalog Cannot Be The Same As The Source Catalog"));
  f->LoadDestBtnClick();
  // A refused choice leaves both sides as they were.
  EXPECT_EQ(f->SourceNamePanel->text(), "Test");
  EXPECT_EQ(f->DestNamePanel->text(), "Dest");
  // A catalog whose summary table is gone.
  app::ProgramState().CurrentCatalogName = "Gone";
  // Only the configuration record is made. ActivateCatalog is not called, so "Gone" can be picked
  // in the window but has no summary table to open.
  app::CreateCatalogConfigRecord(false, {16, 16, 16});
  app::ProgramState().CurrentCatalogName = "Test";
  modal.Answer<app::TSelectCatalogForm>(QStringLiteral("TSelectCatalogForm"), pick("Gone"));
  messages.Answer(QStringLiteral("Error Opening Summary File For The Selected Catalog"));
  f->LoadDestBtnClick();
  // A failed opening clears the destination and does not fall back to "Dest". Copying needs both
  // sides and is disabled; deleting needs only the source and stays enabled.
  EXPECT_EQ(f->DestNamePanel->text(), "<None Selected>");
  EXPECT_FALSE(f->CopyBtn->isEnabled());
  EXPECT_TRUE(f->DeleteBtn->isEnabled());
}

TEST_F(CatalogManagerFormTest, TheMainWindowOpensItAndKeepsTheActivityLog) {
  AddVolumes({{"ALPHA"}, {"BETA"}});
  {
    // Switches the activity log on in the stored record of "Test" before the main window is made.
    query::TIsamTable configs;
    configs.SetDatabaseName(Program.Folder);
    configs.SetTableName("CatalogConfigs");
    configs.Open();
    configs.BeginKeyEntry();
    configs.FieldByName("CatalogName").SetAsString("Test");
    ASSERT_TRUE(configs.SeekKey());
    configs.Edit();
    configs.FieldByName("KeepActivityLog").SetAsString("True");
    configs.Post();
    configs.Close();
  }
  // RunCommand finds the window through this registration. It is undone after the command, so that
  // it does not outlast the test.
  RegisterCatalogManagerForm();
  app::TMainForm main;
  ui::ScriptModal modal;
  ui::ScriptMessages messages;
  modal.Answer<TCatalogManagerForm>(QStringLiteral("TCatalogManagerForm"), [&](TCatalogManagerForm& f) {
    EXPECT_EQ(f.SourceNamePanel->text(), "Test");
    // This form comes from the window factory and not from MakeForm; with no tags set, the delete
    // takes the highlighted BETA.
    Highlight(f, "BETA");
    messages.Answer(QStringLiteral("Are You Sure You Want To Delete The Highlighted Volume?"), ui::mrYes);
    f.DeleteBtnClick();
    return ui::mrOk;
  });
  main.RunCommand(app::TCommand::ManageCatalogs);
  app::ToolWindows().Unregister(QStringLiteral("TCatalogManagerForm"));
  EXPECT_EQ(Column("Test_SUM", "CatalogVolumeLabel"), V{"ALPHA"});
  // Exactly one entry, with the label in quotation marks.
  EXPECT_EQ(Column("Test_LOG", "Operation"), V{"Deleted Volume \"BETA\""});
}

using platform::testing::FolderBytes;
using platform::testing::RestoreFolder;

// Reduces a folder snapshot to its paths. A move changes the bytes of the tables, so before and
// after can only be compared by which files exist.
std::set<std::string> Names(const std::map<std::string, std::string>& files) {
  std::set<std::string> names;
  for (const auto& [path, bytes] : files) names.insert(path);
  return names;
}

// A move killed right after any of its writes leaves the volume wholly in
// one of the two catalogs, every table sound and the other volume whole;
// the next start clears what the kill left and the move then goes through.
TEST_F(CatalogManagerFormTest, AMoveKilledAfterAnyWriteLeavesTheVolumeWholeInOneCatalog) {
  // Two volumes of three files keep the number of writes small, since the whole move is repeated
  // once for each of them.
  AddVolumes({{"ALPHA", "first disk"}, {"BETA"}});
  std::vector<testing::TFileRow> rows;
  for (const char* label : {"ALPHA", "BETA"})
    for (int i = 0; i < 3; ++i) {
      testing::TFileRow r;
      r.FileName = "F" + std::to_string(i) + ".TXT";
      r.VolumeLabel = label;
      r.FolderName = "\\";
      r.Size = 100 + i;
      if (i == 1) r.Comment = "kept";
      rows.push_back(r);
    }
  AddFiles(rows);
  const V alphaRows = {"ALPHA", "ALPHA", "ALPHA"};
  // Both folders are recorded once the tables are filled. Every pass starts from these bytes.
  const auto dataBytes = FolderBytes(Data.Folder);
  const auto programBytes = FolderBytes(Program.Folder);
  // With writes at 0 the move runs to its end and returns 0; with a number from 1 to the total it
  // is cut off there and returns 77. The count of writes comes back in taken.
  const auto move = [](int64_t writes, int64_t& taken) {
    std::optional<TCatalogManager> manager;  // made in the child only
    return storage::testing::RunUntilWrites(
        writes,
        [&] {
          manager.emplace();
          manager->OpenSource("Test");
          manager->OpenDestination("Dest");
        },
        [&] { manager->CopyVolumes(true, "ALPHA"); }, taken);
  };
  const auto sound = [&](const char* table) {
    query::TIsamTable t;
    Point(t, table);
    return t.VerifyTable();
  };
  int64_t total = 0;
  // The uncut run measures how many writes a move takes, which sets the range of the loop. The
  // lower bound keeps the loop from passing with next to nothing tested.
  ASSERT_EQ(move(0, total), 0);
  ASSERT_GT(total, 3);
  for (int64_t writes = 1; writes <= total; ++writes) {
    SCOPED_TRACE("killed after write " + std::to_string(writes) + " of " + std::to_string(total));
    // Needed in the first pass too, because the measuring run has already moved ALPHA.
    RestoreFolder(Data.Folder, dataBytes);
    RestoreFolder(Program.Folder, programBytes);
    int64_t ignored = 0;
    ASSERT_EQ(move(writes, ignored), 77);
    // The next start: the catalog is activated, stale work tables go.
    app::ProgramState().CurrentCatalogName = "Test";
    app::ActivateCatalog(true);
    for (const char* table : {"Test_SUM", "Test_CAT", "Test_LOG", "Dest_SUM", "Dest_CAT", "Dest_LOG"})
      EXPECT_TRUE(sound(table)) << table;
    // The destination's file rows decide which outcome is expected, and the other checks must
    // agree with it. A single row there would count as moved and then fail the check for 3.
    const bool moved = FilesOf("Dest_CAT", "ALPHA") > 0;
    EXPECT_EQ(Column("Test_SUM", "CatalogVolumeLabel"), moved ? V{"BETA"} : (V{"ALPHA", "BETA"}));
    EXPECT_EQ(Column("Dest_SUM", "CatalogVolumeLabel"), moved ? V{"ALPHA"} : V{});
    EXPECT_EQ(FilesOf("Dest_CAT", "ALPHA"), moved ? 3 : 0);
    EXPECT_EQ(FilesOf("Test_CAT", "ALPHA"), moved ? 0 : 3);
    EXPECT_EQ(FilesOf("Test_CAT", "BETA"), 3);
    if (!moved) {
      int64_t again = 0;
      EXPECT_EQ(move(0, again), 0);
      EXPECT_EQ(FilesOf("Dest_CAT", "ALPHA"), 3);
      // The repeated move ran in a child as well, so the catalog is activated once more before the
      // files are compared.
      app::ActivateCatalog(true);
    }
    // No work file may be left over and no table file may be missing.
    EXPECT_EQ(Names(FolderBytes(Data.Folder)), Names(dataBytes));
    // Stops at the first failing write, whose number is in the trace.
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace tools
