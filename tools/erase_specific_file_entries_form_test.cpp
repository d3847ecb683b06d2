/*
 * Drives the form against a small test catalog and checks its panels, its grid and the stored
 * tables. Handlers are called directly or through button clicks, mostly without showing the
 * window. Message boxes and dialogs are answered by scripts, which have to be queued before the
 * action that opens the box. The last test watches the shared progress window with a timer while a
 * load is running.
 */
#include "tools/erase_specific_file_entries_form.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <string>
#include <vector>

#include "app/get_string_form.h"
#include "app/progress_form.h"
#include "tools/file_entry_eraser.h"
#include "ui/cool_gauge.h"
#include "tools/tool_catalog_testing.h"
#include "ui/script_testing.h"

namespace tools {
namespace {

using V = std::vector<std::string>;

class EraseSpecificFileEntriesFormTest : public testing::TToolCatalogTest {
 protected:
  void SetUp() override {
    testing::TToolCatalogTest::SetUp();
    // The file sizes add up to 10 + 20 + 30 + 0 = 60, the same as the volume's DiskUsed, which the
    // erase must leave alone.
    AddVolumes({{"VOL1", "", 100, 60, 40}});
    AddFiles({{"A.TXT", "VOL1", "\\", "", 10},
              {"B.DOC", "VOL1", "\\", "", 20},
              {"C.TXT", "VOL1", "\\", "X.ZIP", 30},
              {"D.BIN", "VOL1", "\\", "", 0}});
  }
  static std::string Text(QLabel* label) { return label->text().toStdString(); }
};

TEST_F(EraseSpecificFileEntriesFormTest, ErasesOnlyTheTaggedEntriesOfThePattern) {
  TEraseSpecificFileEntriesForm form;
  // Called directly, so the entries load without a visible window.
  form.FormShow();
  EXPECT_EQ(form.Grid->rowCount(), 4);
  EXPECT_EQ(Text(form.FilesInListPanel), "4");
  EXPECT_EQ(Text(form.BytesInListPanel), "60");

  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral("No Files Tagged"));
  form.EraseBtn->click();

  form.GridTagClick(1);
  EXPECT_EQ(Text(form.TaggedFilesPanel), "1");
  // A pattern change drops every tag; "&Tag All" tags what the pattern lets through.
  form.PatternEdit->setText(QStringLiteral("*.TXT"));
  // Setting the text from code moves no focus, so the event filter does not fire and the handler
  // is called by hand.
  form.PatternLeft();
  EXPECT_EQ(Text(form.TaggedFilesPanel), "0");
  EXPECT_EQ(Text(form.FilesInListPanel), "2");
  // The second click shows that tagging a tagged entry does not count it twice: A.TXT and C.TXT
  // stay at 2 files and 10 + 30 = 40 bytes.
  form.TagAllBtn->click();
  form.TagAllBtn->click();
  EXPECT_EQ(Text(form.TaggedFilesPanel), "2");
  EXPECT_EQ(Text(form.TaggedBytesPanel), "40");

  messages.Answer(QStringLiteral("This Operation Is Permanent - Are You Sure You Want To Continue?"), ui::mrNo);
  form.EraseBtn->click();
  // Answering No leaves all four rows stored.
  EXPECT_EQ(Column("Test_CAT", "FileName").size(), 4u);
  messages.Answer(QStringLiteral("This Operation Is Permanent - Are You Sure You Want To Continue?"), ui::mrYes);
  form.EraseBtn->click();
  // The two other entries survive because the pattern kept them out of the list. The list is now
  // empty, as "*.TXT" still applies and matches nothing.
  EXPECT_EQ(Column("Test_CAT", "FileName"), (V{"B.DOC", "D.BIN"}));
  EXPECT_EQ(Text(form.TaggedFilesPanel), "0");
  EXPECT_EQ(Text(form.FilesInListPanel), "0");
  // The volume row keeps its figures.
  EXPECT_EQ(Column("Test_SUM", "DiskUsed"), V{"60"});

  // A blank pattern turns into "*" and brings back the two remaining entries.
  form.PatternEdit->setText(QStringLiteral("  "));
  form.PatternLeft();
  EXPECT_EQ(form.PatternEdit->text().toStdString(), "*");
  EXPECT_EQ(Text(form.FilesInListPanel), "2");
}

// The first mask has blanks around it and still tags A.TXT and C.TXT. The second is empty but
// confirmed with OK, and must leave the count at 2.
TEST_F(EraseSpecificFileEntriesFormTest, TagSeveralAsksForAMask) {
  TEraseSpecificFileEntriesForm form;
  form.FormShow();
  ui::ScriptModal modal;
  modal.Answer<app::TGetStringForm>(QStringLiteral("TGetStringForm"), [](app::TGetStringForm& f) {
    EXPECT_EQ(f.windowTitle().toStdString(), "Tag Several");
    f.SetText(QStringLiteral(" *.TXT "));
    return ui::mrOk;
  });
  modal.Answer<app::TGetStringForm>(QStringLiteral("TGetStringForm"), [](app::TGetStringForm& f) {
    f.SetText(QString());
    return ui::mrOk;
  });
  form.TagSeveralBtn->click();
  EXPECT_EQ(Text(form.TaggedFilesPanel), "2");
  form.TagSeveralBtn->click();
  EXPECT_EQ(Text(form.TaggedFilesPanel), "2");
}

// What the engine says when a catalog's file table cannot be opened.
std::string UnreadableCatalogMessage(const std::string& folder) {
  // Takes the expected text from the engine itself, so the test does not depend on its wording.
  TFileEntryEraser eraser;
  eraser.CatalogFolder = folder;
  eraser.Catalog = "Gone";
  try {
    eraser.Load("*");
  } catch (const std::exception& e) {
    return e.what();
  }
  // Empty means that the load did not fail, which the caller rules out with an assertion.
  return {};
}

TEST_F(EraseSpecificFileEntriesFormTest, AnUnreadableCatalogAndAFailedEraseAreSaidSo) {
  const std::string message = UnreadableCatalogMessage(Data.Folder);
  ASSERT_FALSE(message.empty());
  {
    TEraseSpecificFileEntriesForm form;
    // Replaced before FormShow, so the very first load fails.
    form.Eraser.Catalog = "Gone";
    ui::ScriptMessages messages;
    messages.Answer(QString::fromStdString(message));
    form.FormShow();
    EXPECT_EQ(form.Grid->rowCount(), 0);
  }
  TEraseSpecificFileEntriesForm form;
  form.FormShow();
  form.TagAllBtn->click();
  form.Eraser.Catalog = "Gone";  // the table is gone by the time of the erase
  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral("This Operation Is Permanent - Are You Sure You Want To Continue?"), ui::mrYes)
      .Answer(QString::fromStdString(message));
  form.EraseBtn->click();
  // The confirmation and one error. The reload after the failed erase fails as well but adds no
  // third message, and the real catalog keeps its four rows.
  EXPECT_EQ(messages.Shown().size(), 2u);
  EXPECT_EQ(Column("Test_CAT", "FileName").size(), 4u);
}

// The first pass shows its gauge and stops at Cancel, keeping the rows
// counted so far; the user presses Cancel on the shown progress window.
TEST_F(EraseSpecificFileEntriesFormTest, TheFirstPassShowsAGaugeAndStopsAtCancel) {
  std::vector<testing::TFileRow> rows;
  // With the four files of SetUp this makes 404 entries, F1000.TXT to F1399.TXT among them.
  for (int i = 0; i < 400; ++i) rows.push_back({"F" + std::to_string(1000 + i) + ".TXT", "VOL1", "\\", "", 1});
  AddFiles(rows);
  app::TProgressForm& progress = app::ProgressForm();
  std::vector<int> seen;
  QTimer watch;
  // An interval of 0 fires whenever events are processed, so the watch runs inside the load, from
  // the progress callback.
  watch.setInterval(0);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!progress.FormShown() || !progress.CancelBtn->isVisible()) return;
    seen.push_back(progress.ProgressBar->Progress());
    // Waits for 50 percent and clicks only until the cancel request is registered.
    if (seen.back() < 50 || progress.CancelRequested()) return;
    QWindow* window = progress.windowHandle();
    // The click goes to the window at the button's centre, mapped to form coordinates, and so
    // takes the route of a real click.
    QTest::mouseClick(window, Qt::LeftButton, {},
                      progress.CancelBtn->mapTo(&progress, progress.CancelBtn->rect().center()));
  });
  watch.start();
  TEraseSpecificFileEntriesForm form;
  form.FormShow();
  watch.stop();
  ASSERT_FALSE(seen.empty());
  EXPECT_GE(seen.back(), 50);
  // Half of 404 would be 202. The limits are loose because the exact row where the load stops
  // depends on how often it reports progress.
  EXPECT_GT(form.Grid->rowCount(), 100);
  EXPECT_LT(form.Grid->rowCount(), 404);
  EXPECT_EQ(Text(form.FilesInListPanel), std::to_string(form.Grid->rowCount()));
  EXPECT_FALSE(progress.FormShown());
}

}  // namespace
}  // namespace tools
