/*
 * Checks the file report window from the selection of its rows to the cleanup at closing, and with
 * it the duplicate and unique options dialog and the reading of file sizes. Rows are named by
 * their fixture tags, and most tests compare the names the grid's query shows with the names of
 * the tags expected. A report is built from a spec by CreateReport, which fills a result table in
 * the catalog folder and joins it with the catalog; hooks set before that call cancel it halfway.
 * The tests share the open report count in the program state and the stored settings, so both must
 * be left tidy for the next test. The last fixture goes through the main window's commands, with
 * scripted answers for the dialogs they open.
 */
#include "reports/file_report_screen_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QTableWidget>

#include <algorithm>
#include <filesystem>
#include <set>

#include "app/main_form.h"
#include "data/memory_dataset.h"
#include "platform/bcd.h"
#include "app/progress_form.h"
#include "app/report_commands.h"
#include "app/select_one_volume_form.h"
#include "app/short_strings.h"
#include "app/get_string_form.h"
#include "app/window_factory.h"
#include "reports/get_dup_unique_file_report_specs_form.h"
#include "reports/report_fixture_testing.h"
#include "reports/summary_report_screen_form.h"
#include "ui/common_dialogs.h"
#include "ui/db_grid.h"
#include "ui/db_memo.h"
#include "ui/db_field_text.h"
#include "ui/display_format.h"
#include "ui/script_testing.h"
#include "ui/settings.h"

namespace reports {
namespace {

using testing::FixtureRowName;
using testing::RowName;

std::vector<std::string> Names(std::initializer_list<int> tags) {
  std::vector<std::string> names;
  for (int tag : tags) names.push_back(FixtureRowName(tag));
  return names;
}

// Takes its list by value, so the caller's order survives. Duplicates are kept: a row shown twice
// makes the lists differ.
std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// The complement of Names: tags count from 1 up to the number of fixture files, so AllBut({})
// names the whole catalog.
std::vector<std::string> AllBut(std::initializer_list<int> tags) {
  std::vector<std::string> names;
  for (int tag = 1; tag <= static_cast<int>(testing::FixtureFiles().size()); ++tag)
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) names.push_back(FixtureRowName(tag));
  return names;
}

// Owns the windows a test makes, so a test may leave them open and let the teardown remove them.
// Tests that build a window themselves keep it in their own unique_ptr.
class FileReportTest : public testing::TFixtureCatalogTest {
 protected:
  void SetUp() override {
    testing::TFixtureCatalogTest::SetUp();
    // Expected texts such as "3,000,000" rest on the default format settings, and the state of the
    // boxes on empty settings sections. Without this reset, what an earlier test had remembered
    // would change the first join of the next window.
    ui::FormatSettings() = ui::TFormatSettings{};
    for (const char* section : {"TSummaryReportScreenForm", "TFileReportScreenForm", "TGetDupUniqueFileReportSpecsForm"})
      ui::TSettingsStore::EraseSection(QLatin1String(section));
  }
  void TearDown() override {
    // The windows go first, while the catalog whose tables they have open is still set up.
    reports_.clear();
    testing::TFixtureCatalogTest::TearDown();
  }

  // A report window over the fixture, made; null when it was not.
  TFileReportScreenForm* Make(const app::TFileReportSpec& spec,
                              const std::function<void(TFileReportScreenForm&)>& before = {}) {
    auto form = std::make_unique<TFileReportScreenForm>();
    form->ReportSpec = spec;
    // Runs once the spec is in place but before the scan starts, the last moment at which the scan
    // and join hooks can still take effect.
    if (before) before(*form);
    // A report that was cancelled or failed is destroyed here by its unique_ptr, so the caller can
    // check that nothing of it remains.
    if (!form->CreateReport()) return nullptr;
    reports_.push_back(std::move(form));
    // The pointer stays good until reports_ is cleared: the vector may move its unique_ptrs as it
    // grows, but not the windows they point to.
    return reports_.back().get();
  }

  // The rows the grid's query shows, in order.
  static std::vector<std::string> Shown(TFileReportScreenForm& form) {
    std::vector<std::string> rows;
    query::TIsamQuery& q = form.Query;
    // Moves the window's own cursor and leaves it on the first row, not on the row it stood on
    // before. A test that needs a certain current row must place it after this call.
    for (q.First(); !q.Eof(); q.Next())
      rows.push_back(RowName(q.FieldByName("FileName").AsString(), q.FieldByName("VolumeLabel").AsString(),
                             q.FieldByName("FolderName").AsString(), q.FieldByName("ArchiveID").AsString()));
    q.First();
    return rows;
  }

  std::vector<std::string> ResultTables() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Data.Folder)) {
      const std::string name = entry.path().filename().string();
      // rfind with position 0 matches only at the start of the name, so this is a prefix test. The
      // names keep their file extensions; callers only ask whether the list is empty.
      if (name.rfind("Results_", 0) == 0) names.push_back(name);
    }
    return names;
  }

  std::vector<std::unique_ptr<TFileReportScreenForm>> reports_;
};

TEST_F(FileReportTest, EveryMenuReportSelectsItsRows) {
  using app::TCommand;
  struct Case {
    const char* name;
    app::TFileReportSpec spec;
    std::vector<std::string> rows;
  };
  // With a count of 2, one matching word is not enough: rows 11 and 12 are expected but not 13,
  // although the search for BLUE further down finds 13.
  app::TFileReportSpec some = app::CommentReportSpec({QStringLiteral("red green  blue")}, {false, true, false, 2});
  // The L lists are the complement of the K lists in the first two pairs, but not with versions:
  // rows 7 to 10 are expected both as duplicates and as unique files there. Changing one of those
  // two lists therefore does not settle the other.
  const Case cases[] = {
      {"D *.MP3", app::WildcardFileReportSpec(app::fiFileName, "*.MP3"), Names({11, 12, 13, 29})},
      {"D *.ZIP", app::WildcardFileReportSpec(app::fiFileName, "*.ZIP"), Names({16, 20, 23, 30})},
      {"D DATA.TXT", app::WildcardFileReportSpec(app::fiFileName, "DATA.TXT"), Names({14, 15})},
      {"E DISK1", app::WildcardFileReportSpec(app::fiVolumeLabel, "DISK1"),
       Names({1, 4, 5, 9, 11, 14, 15, 16, 17, 18, 19, 26})},
      {"E ARCH*", app::WildcardFileReportSpec(app::fiVolumeLabel, "ARCH*"), Names({3, 8, 13, 23, 24, 25, 28})},
      {"F \\MUSIC\\*", app::WildcardFileReportSpec(app::fiFolderName, "\\MUSIC\\*"), Names({11, 12, 13, 29, 30})},
      {"G PHOTOS.ZIP", app::WildcardFileReportSpec(app::fiArchiveID, "PHOTOS.ZIP"), Names({17, 18, 19})},
      {"H DOCS", app::CategoryReportSpec("DOCS", "Documents"), Names({2, 21})},
      {"I phrase", app::CommentReportSpec({QStringLiteral("hello world")}, {true, false, false, 1}), Names({4})},
      {"I some keywords", some, Names({11, 12})},
      {"I all keywords", app::CommentReportSpec({QStringLiteral("green"), QStringLiteral(" blue ")}, {false, false, true, 1}),
       Names({12})},
      {"I blank", app::CommentReportSpec({}, {true, false, false, 1}), AllBut({2, 4, 11, 12, 13})},
      {"J SONG", app::NameOrCommentReportSpec("SONG"), Names({11, 12})},
      {"J BLUE", app::NameOrCommentReportSpec("BLUE"), Names({12, 13})},
      {"K", app::DupUniqueReportSpec(true, false, false), Names({1, 2, 3, 19, 26, 27})},
      {"K size", app::DupUniqueReportSpec(true, false, true), Names({1, 2})},
      {"K versions", app::DupUniqueReportSpec(true, true, false),
       Names({1, 2, 3, 19, 4, 6, 7, 8, 9, 10, 11, 12, 17, 18, 26, 27})},
      {"L", app::DupUniqueReportSpec(false, false, false), AllBut({1, 2, 3, 19, 26, 27})},
      {"L size", app::DupUniqueReportSpec(false, false, true), AllBut({1, 2})},
      {"L versions", app::DupUniqueReportSpec(false, true, false), AllBut({1, 2, 3, 19, 4, 6, 11, 12, 17, 18, 26, 27})},
      {"N.A", app::SortedListingSpec(TCommand::SortByFileName), AllBut({})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFileReportScreenForm* form = Make(c.spec);
    ASSERT_NE(form, nullptr);
    // Only the set of rows is compared here, as most of these cases are about selection; the order
    // has its own test.
    EXPECT_EQ(Sorted(Shown(*form)), Sorted(c.rows));
  }
  // The windows of all cases are still held in reports_, so the count must have gone up once for
  // each case.
  EXPECT_EQ(app::ProgramState().OpenReportCount, std::size(cases));
}

TEST_F(FileReportTest, ListingsAreInTheirOrderAndTheJoinIsTheDocumentedText) {
  using app::TCommand;
  TFileReportScreenForm* byName = Make(app::SortedListingSpec(TCommand::SortByFileName));
  ASSERT_NE(byName, nullptr);
  const std::vector<std::string> names = Shown(*byName);
  // Case does not count: README.TXT and readme.txt stand together.
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 3),
            (std::vector<std::string>{FixtureRowName(22), FixtureRowName(26), FixtureRowName(27)}));
  const auto readme = std::find(names.begin(), names.end(), FixtureRowName(3));
  // Has to stop the test: the next line steps four places on from this iterator, which is not
  // allowed from the end.
  ASSERT_NE(readme, names.end());
  // Four files of one name when case is ignored, so the later sort fields decide. Row 3 lies on an
  // ARCH* volume and comes before 1 and 19 on DISK1; 19 is an entry of PHOTOS.ZIP and follows the
  // plain file 1.
  EXPECT_EQ(std::vector<std::string>(readme, readme + 4), Names({3, 1, 19, 2}));
  // The join links FTag of the result table to Tag of the catalog. NOCASE stands once, after the
  // last field of the order.
  EXPECT_EQ(byName->Query.SQL(),
            "Select * From \"" + byName->ResultTableName + "\", \"Files_CAT\" Where (FTag = Tag)\n"
            "Order By FileName ASC, VolumeLabel ASC, FolderName ASC, ArchiveID ASC NOCASE");
  // The name is built from the window's random number and its report number, which is why both are
  // kept as fields.
  EXPECT_EQ(byName->ResultTableName,
            "Results_" + std::to_string(byName->ResultTableRandom) + "_" + std::to_string(byName->ReportNumber));

  TFileReportScreenForm* bySize = Make(app::SortedListingSpec(TCommand::SortByFileSize));
  ASSERT_NE(bySize, nullptr);
  const std::vector<std::string> sizes = Shown(*bySize);
  // Equal sizes fall back to the file name. Rows 14 and 15 are both DATA.TXT on DISK1, so between
  // them the folder or the archive must decide.
  EXPECT_EQ(std::vector<std::string>(sizes.begin(), sizes.begin() + 3), Names({26, 15, 14}));  // 10 bytes each
  EXPECT_EQ(sizes.back(), FixtureRowName(28));
  EXPECT_EQ(bySize->OrderByText, "Order By FileSize ASC, FileName ASC, VolumeLabel ASC, FolderName ASC, ArchiveID ASC");

  TFileReportScreenForm* byExt = Make(app::SortedListingSpec(TCommand::SortByExtension));
  ASSERT_NE(byExt, nullptr);
  const std::vector<std::string> exts = Shown(*byExt);
  // Sorted by its full extension, TARGZIP, this row would come after the MP3 files. It leads
  // because the order uses the shortened form.
  EXPECT_EQ(exts.front(), FixtureRowName(25));  // ARGZIP, the last six of TARGZIP
}

TEST_F(FileReportTest, TotalsCountPlainFilesAndArchiveEntriesIn64Bits) {
  TFileReportScreenForm* form = Make(app::SortedListingSpec(app::TCommand::SortByFileName));
  ASSERT_NE(form, nullptr);
  int64_t onDisk = 0, inArchives = 0;
  // A non-empty ArchiveID marks an entry read from inside an archive. The conditional picks which
  // of the two sums the size is added to.
  for (const testing::TFixtureFile& f : testing::FixtureFiles()) (*f.ArchiveID ? inArchives : onDisk) += f.FileSize;
  EXPECT_EQ(form->TotalFilesOnDisk, 26);
  EXPECT_EQ(form->TotalBytesOnDisk, onDisk);
  // 4294967296 is 2 to the power of 32, so a sum kept in 32 bits could not reach the expected
  // value.
  EXPECT_GT(form->TotalBytesOnDisk, int64_t{4294967296});
  EXPECT_EQ(form->TotalFilesInArchives, 4);
  EXPECT_EQ(form->TotalBytesInArchives, inArchives);
  EXPECT_TRUE(form->HasArchiveEntries);
  EXPECT_EQ(form->TotalValues[1]->text().toStdString(), ui::FormatByteCount(onDisk));
  // Widths grew to the longest texts in characters.
  EXPECT_EQ(form->ColumnChars[0], 15);  // ARCHIVE.TARGZIP
  EXPECT_EQ(form->ColumnChars[2], 12);  // the folder \MUSIC\ROCK\ of TRACK.MP3
}

// A selection that finds nothing is still a success: the window exists, with an empty join and
// zero totals. A null from Make is left for cancelled and failed reports.
TEST_F(FileReportTest, NoRowPassing) {
  TFileReportScreenForm* form = Make(app::WildcardFileReportSpec(app::fiFileName, "*.NONE"));
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(Shown(*form).empty());
  EXPECT_EQ(form->TotalFilesOnDisk + form->TotalFilesInArchives + form->TotalBytesOnDisk, 0);
  EXPECT_FALSE(form->HasArchiveEntries);
}

TEST_F(FileReportTest, CancelInMidScanLeavesNothingBehind) {
  // One spec for the scan by criteria, one for duplicates and one for unique files with versions,
  // so that cancelling is tried in each kind of selection.
  for (const app::TFileReportSpec& spec : {app::SortedListingSpec(app::TCommand::SortByFileName),
                                           app::DupUniqueReportSpec(true, false, false),
                                           app::DupUniqueReportSpec(false, true, false)}) {
    SCOPED_TRACE(spec.ReportTitle);
    const uint32_t before = app::ProgramState().OpenReportCount;
    TFileReportScreenForm* form = Make(spec, [](TFileReportScreenForm& f) {
      f.AfterScanRow = [&f](int64_t rows) {
        // Row 12 lies well inside the catalog's 30 rows, so the scan is under way and its progress
        // window exists when Cancel is pressed.
        if (rows == 12) f.Progress()->CancelBtnClick();
      };
    });
    EXPECT_EQ(form, nullptr);
    EXPECT_EQ(app::ProgramState().OpenReportCount, before);
    // The result table is created before the scan is done, so a cancelled report has to delete it
    // again.
    EXPECT_TRUE(ResultTables().empty());
  }
}

TEST_F(FileReportTest, CancelWhileTheJoinRunsLeavesNothingBehind) {
  int progressCalls = 0;
  TFileReportScreenForm* form = Make(app::SortedListingSpec(app::TCommand::SortByFileName), [&](TFileReportScreenForm& f) {
    f.DuringJoin = [&f, &progressCalls] {
      ++progressCalls;
      f.Progress()->CancelBtnClick();
    };
  });
  // Shows that the join did report progress, and so that the cancel came during the join and not
  // from an earlier step.
  EXPECT_GT(progressCalls, 0);
  EXPECT_EQ(form, nullptr);
  EXPECT_EQ(app::ProgramState().OpenReportCount, 0u);
  EXPECT_TRUE(ResultTables().empty());
}

TEST_F(FileReportTest, AnEngineErrorIsShownAndCleanedUp) {
  app::TFileReportSpec spec = app::SortedListingSpec(app::TCommand::SortByFileName);
  // No catalog of this name exists in the fixture, so the failure comes from the engine when the
  // report opens its tables.
  spec.ReportCatalogName = "Missing";
  // Whatever the engine says is shown.
  struct TAnyMessage : ui::TMessageScriptHook {
    std::vector<std::string> texts;
    ui::TModalResult Message(const ui::TMessageRequest& m) override {
      texts.push_back(m.Text.toStdString());
      return ui::mrOk;
    }
  } hook;
  // The hook is a local object, so the previous one must be back before the test returns. The
  // check in between is an EXPECT, which does not leave the function when it fails.
  ui::TMessageScriptHook* previous = ui::SetMessageScriptHook(&hook);
  EXPECT_EQ(Make(spec), nullptr);
  ui::SetMessageScriptHook(previous);
  // One failure must give one message, not a second one from the cleanup.
  EXPECT_EQ(hook.texts.size(), 1u);
  EXPECT_EQ(app::ProgramState().OpenReportCount, 0u);
  EXPECT_TRUE(ResultTables().empty());
}

TEST_F(FileReportTest, ClosingDeletesTheTableLowersTheCountAndClearsTheFlag) {
  TFileReportScreenForm* form = Make(app::WildcardFileReportSpec(app::fiFileName, "*.MP3"));
  ASSERT_NE(form, nullptr);
  bool open = true;
  // Replaces the window's own flag with the caller's. The variable has to live until the window
  // has closed, because closing writes through this pointer.
  form->OpenFlag = &open;
  EXPECT_FALSE(ResultTables().empty());
  EXPECT_EQ(app::ProgramState().OpenReportCount, 1u);
  // Turns off freeing on close, as reports_ owns the window and deletes it at teardown.
  form->SetFreeOnClose(false);
  form->Show();
  form->close();
  EXPECT_FALSE(open);
  EXPECT_EQ(app::ProgramState().OpenReportCount, 0u);
  EXPECT_TRUE(ResultTables().empty());
}

TEST_F(FileReportTest, ResultTablesNeverReplaceATableOfTheSameName) {
  app::RandSeed(7);
  TFileReportScreenForm* first = Make(app::WildcardFileReportSpec(app::fiFileName, "*.MP3"));
  ASSERT_NE(first, nullptr);
  const std::string taken = first->ResultTableName;
  // The same seed and the same report number would give the same name.
  app::RandSeed(7);
  // The report number goes by the count of open reports, so it is put back to make the second
  // window arrive at the first one's name. Seed and count are both needed for the clash.
  app::ProgramState().OpenReportCount = 0;
  TFileReportScreenForm* second = Make(app::WildcardFileReportSpec(app::fiFileName, "*.ZIP"));
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second->ResultTableName, taken);
  // Both selections have four rows, MP3 and ZIP files alike. Reading the first window again after
  // the second was made shows that its table was not overwritten.
  EXPECT_EQ(Shown(*first).size(), 4u);
  EXPECT_EQ(Shown(*second).size(), 4u);
  // Two windows are open, but the count was restarted at 0 before the second. It is set right
  // here, since closing windows lower it and it is unsigned.
  app::ProgramState().OpenReportCount = 2;
}

TEST_F(FileReportTest, ShowArchivedRerunsTheJoinOnlyWithArchiveEntries) {
  TFileReportScreenForm* form = Make(app::SortedListingSpec(app::TCommand::SortByFileName));
  ASSERT_NE(form, nullptr);
  const int widthBefore = form->ColumnPixels[0];
  form->ShowArchived->setChecked(false);
  // In Qt, setChecked does not emit clicked(), so the tests call the handler themselves after
  // changing a box.
  form->ShowArchivedClick();
  // Tags 17, 18, 19 and 29 are the fixture's four archive entries.
  EXPECT_EQ(Sorted(Shown(*form)), Sorted(AllBut({17, 18, 19, 29})));
  // The condition has to stand between the join condition and the order, or the statement would
  // not parse.
  EXPECT_NE(form->Query.SQL().find("\nAnd (FromArc = \"N\")\nOrder By"), std::string::npos);
  EXPECT_EQ(form->TotalFilesInArchives, 4);  // totals stay as made
  // Hiding rows does not narrow the columns, so they do not jump when the box is switched.
  EXPECT_EQ(form->ColumnPixels[0], widthBefore);
  form->ShowArchived->setChecked(true);
  form->ShowArchivedClick();
  EXPECT_EQ(Shown(*form).size(), 30u);

  TFileReportScreenForm* plain = Make(app::WildcardFileReportSpec(app::fiFileName, "*.DOC"));
  ASSERT_NE(plain, nullptr);
  // This selection holds no archive entries, so switching the box could not change its rows. An
  // unchanged statement shows that the join was left alone, since a new one would carry the
  // FromArc condition.
  const std::string sql = plain->Query.SQL();
  plain->ShowArchived->setChecked(false);
  plain->ShowArchivedClick();
  EXPECT_EQ(plain->Query.SQL(), sql);  // nothing re-run
}

TEST_F(FileReportTest, ColumnsTakeTheWidestTextShaped) {
  TFileReportScreenForm* form = Make(app::WildcardFileReportSpec(app::fiFileName, "*.NONE"));
  ASSERT_NE(form, nullptr);
  const QFontMetrics metrics(form->FileReportGrid->font());
  // The report has no rows, so at this point the widths come from the captions alone and give the
  // floor for each column.
  std::array<int, kFileColumnCount> widest = form->ColumnPixels;
  // Sizes and dates of one width, names with ligatures and kerned pairs,
  // texts seen before, and a comment of two lines.
  const std::vector<std::array<std::string, kFileColumnCount>> rows = {
      {"AVATAR OFFICE.DOC", "VOL1", "\\MUSIC\\1\\", "", "1,234,567", "12/31/2003", "11:59:59 PM", "A", "MUS",
       "Music", "first line\r\nsecond line"},
      {"affluent waffle.fly", "VOL12", "\\MUSIC\\12\\", "BACKUP.ZIP", "4,999,999", "01/01/1995", "11:59:59 PM", "RHSA",
       "", "", "a longer first line than before\nand more"},
      {"To Wyatt P. Ltd.txt", "VOL1", "\\MUSIC\\1\\", "", "999,999", "10/10/2000", "12:00:00 AM", "", "DOC",
       "Documents", ""},
      {"AVATAR OFFICE.DOC", "WWWWWWWWWWW", "\\fluff\\ffi\\", "", "11,111,111", "12/31/2003", "01:01:01 AM", "R", "",
       "", "ffffffffffff"},
  };
  for (const auto& row : rows) {
    std::array<std::string_view, kFileColumnCount> texts;
    // The views point into row, which outlives the call.
    for (size_t i = 0; i < texts.size(); ++i) texts[i] = row[i];
    form->AdjustColumnWidths(texts);
    for (size_t i = 0; i < texts.size(); ++i) {
      // Only the first line of a comment is shown in the grid, so only that line may widen the
      // last column.
      const std::string shown = i == kFileColumnCount - 1 ? app::CommentFirstLine(row[i]) : row[i];
      widest[i] = std::max(widest[i], metrics.horizontalAdvance(QString::fromStdString(shown)));
    }
    // Compared after each row and not just at the end, so that a text wrongly passed over by the
    // width bounds shows at the row where it happens, before a wider one can cover it.
    EXPECT_EQ(form->ColumnPixels, widest);
  }
}

TEST_F(FileReportTest, FontChangeMeasuresTheShownRowsAgain) {
  TFileReportScreenForm* form = Make(app::SortedListingSpec(app::TCommand::SortByFileName));
  ASSERT_NE(form, nullptr);
  const auto charsBefore = form->ColumnChars;
  QFont big = form->FileReportGrid->font();
  big.setPointSize(big.pointSize() * 3);
  ui::ScriptModal modal;
  // The answer must be in place before FontBtnClick, which opens the dialog and waits for it.
  modal.AnswerDialog<ui::TFontDialog>(QStringLiteral("TFontDialog"), [&](ui::TFontDialog& d) {
    d.Font = big;
    return true;
  });
  form->FontBtnClick();
  EXPECT_EQ(form->FileReportGrid->font().pointSize(), big.pointSize());
  EXPECT_EQ(form->CommentMemo->font().pointSize(), big.pointSize());
  const QFontMetrics metrics(big);
  // An exact match, not a minimum: the widths start again from the captions and take the longest
  // name in the new font.
  EXPECT_EQ(form->ColumnPixels[0], metrics.horizontalAdvance(QStringLiteral("ARCHIVE.TARGZIP")));
  // The widths in characters do not depend on the font, so measuring again must leave them as they
  // were.
  EXPECT_EQ(form->ColumnChars, charsBefore);
  const int column = form->FileReportGrid->ColumnIndex("FileName");
  // The grid column is wider than the text by a margin for the cell, here at least 4 pixels.
  EXPECT_GE(form->FileReportGrid->columnWidth(column), form->ColumnPixels[0] + 4);

  // Rows hidden by "Show Archived" do not count.
  form->ShowArchived->setChecked(false);
  form->ShowArchivedClick();
  modal.AnswerDialog<ui::TFontDialog>(QStringLiteral("TFontDialog"), [&](ui::TFontDialog& d) {
    d.Font = big;
    return true;
  });
  form->FontBtnClick();
  // With the archive entries hidden the column holds only empty texts, whose width is 0, so the
  // caption alone sets it. Had the hidden rows been measured, a longer archive name could have
  // widened it.
  EXPECT_EQ(form->ColumnPixels[3], std::max(metrics.horizontalAdvance(QStringLiteral("Archive ID")),
                                            metrics.horizontalAdvance(QString())));
}

TEST_F(FileReportTest, PanesFollowTheBoxesAndTheBoxesAreRemembered) {
  {
    TFileReportScreenForm* form = Make(app::WildcardFileReportSpec(app::fiFileName, "*.MP3"));
    ASSERT_NE(form, nullptr);
    // isVisible is true only while the parents are shown too, so the panes can be checked only
    // with the window open.
    form->show();
    EXPECT_TRUE(form->TotalsPanel->isVisible());
    EXPECT_FALSE(form->CommentPanel->isVisible());
    form->ExpandComment->setChecked(true);
    form->ShowTotals->setChecked(false);
    // One handler call is enough for both changed boxes, as the layout goes by the state of both.
    form->ExpandCommentClick();
    EXPECT_FALSE(form->TotalsPanel->isVisible());
    EXPECT_TRUE(form->CommentPanel->isVisible());
    // The comment pane has places for the totals as well; they must follow the totals box and not
    // appear just because the pane does.
    EXPECT_FALSE(form->CommentTotalValues[0]->isVisible());
    form->ShowArchived->setChecked(false);
    form->close();
    reports_.clear();
  }
  const QString section = QStringLiteral("TSummaryReportScreenForm");
  // The default passed in is the opposite of the value expected, here and in the next check, so a
  // setting that was never stored fails the test.
  EXPECT_FALSE(ui::TSettingsStore::ReadBool(section, QStringLiteral("ShowArchived.checked"), true));
  EXPECT_TRUE(ui::TSettingsStore::ReadBool(section, QStringLiteral("ExpandComment.checked"), false));
  // The next window starts with them, so its first join already hides entries.
  TFileReportScreenForm* next = Make(app::SortedListingSpec(app::TCommand::SortByFileName));
  ASSERT_NE(next, nullptr);
  EXPECT_FALSE(next->ShowArchived->isChecked());
  EXPECT_FALSE(next->ShowTotals->isChecked());
  // 30 rows less the 4 archive entries.
  EXPECT_EQ(Shown(*next).size(), 26u);
  EXPECT_EQ(next->TotalFilesInArchives, 4);  // counted while selecting
}

// The comment pane shows the current row's comment whenever it is shown,
// also after rows were stepped through while it was hidden.
TEST_F(FileReportTest, TheCommentPaneShowsTheCurrentRowsComment) {
  TFileReportScreenForm* form = Make(app::WildcardFileReportSpec(app::fiFolderName, "\\MUSIC\\*"));
  ASSERT_NE(form, nullptr);
  form->show();
  auto memoText = [&] { return form->CommentMemo->toPlainText().toStdString(); };
  auto rowComment = [&] {
    std::string text = form->Query.FieldByName("Comment").AsString();
    // The memo gives its lines back with a plain newline, while the stored comment may hold
    // carriage returns as well.
    std::erase(text, '\r');
    return text;
  };
  form->ExpandComment->setChecked(true);
  form->ExpandCommentClick();
  // Guards the loop: if all the comments were empty, the comparisons would pass without showing
  // anything.
  bool sawComment = false;
  for (form->Query.First(); !form->Query.Eof(); form->Query.Next()) {
    EXPECT_EQ(memoText(), rowComment());
    sawComment = sawComment || !rowComment().empty();
  }
  EXPECT_TRUE(sawComment);
  form->ExpandComment->setChecked(false);
  // The pane is hidden while the cursor moves to the second row. Showing it again has to load that
  // row's comment, not the one it showed last.
  form->ExpandCommentClick();
  form->Query.First();
  form->Query.Next();
  form->ExpandComment->setChecked(true);
  form->ExpandCommentClick();
  EXPECT_EQ(memoText(), rowComment());
  EXPECT_FALSE(rowComment().empty());
  form->close();
}

TEST_F(FileReportTest, ColumnsFollowThePositionsWithTheirCaptions) {
  TFileReportScreenForm* standard = Make(app::WildcardFileReportSpec(app::fiFileName, "*.MP3"));
  ASSERT_NE(standard, nullptr);
  std::vector<std::string> titles;
  for (int i = 0; i < standard->FileReportGrid->ColumnCount(); ++i)
    titles.push_back(standard->FileReportGrid->Column(i).Title.toStdString());
  EXPECT_EQ(titles, (std::vector<std::string>{"FileName", "Volume ID", "Folder Name", "Archive ID", "File Size",
                                              "Date Modified", "Time Modified", "Attribute", "Category", "Comment"}));
  // Positions 2, 5 and 9 are to give grid columns 0, 1 and 2: the numbers set the order, and gaps
  // leave no empty columns. The file name is a criterion here without being a column.
  app::TFileReportSpec gaps;
  gaps.FileNameMask = "*.MP3";
  gaps.Item(app::fiFileName).CriterionCode = 1;
  gaps.Item(app::fiComment).ColumnPosition = 2;
  gaps.Item(app::fiFileSize).ColumnPosition = 9;
  gaps.Item(app::fiCategoryCode).ColumnPosition = 5;
  TFileReportScreenForm* form = Make(gaps);
  ASSERT_NE(form, nullptr);
  ASSERT_EQ(form->FileReportGrid->ColumnCount(), 3);
  EXPECT_EQ(form->FileReportGrid->Column(0).FieldName, "CommentStr");
  EXPECT_EQ(form->FileReportGrid->Column(1).FieldName, "CategoryCode");
  EXPECT_EQ(form->FileReportGrid->Column(2).FieldName, "FileSize");
  // No item asks for sorting, so the statement has no order at all, and the row wanted is found
  // with Locate rather than by its place.
  EXPECT_EQ(form->Query.SQL().find("Order By"), std::string::npos);
  ASSERT_TRUE(form->Query.Locate("FileName", {std::string("SONG1.MP3")}, 0));
  EXPECT_EQ(form->Query.FieldByName("CommentStr").AsString(), "RED green");
  EXPECT_EQ(ui::FieldDisplayText(form->Query.FieldByName("FileSize")), "3,000,000");
  // Neither this field nor the attribute text has a column in this report; the query offers them
  // all the same.
  EXPECT_EQ(form->Query.FieldByName("CategoryDescription").AsString(), "Music");
  EXPECT_EQ(form->Query.FieldByName("AttributeStr").AsString(), "A");
}

TEST_F(FileReportTest, ComparisonReportShowsTheCallersTable) {
  TFileReportScreenForm* made = Make(app::WildcardFileReportSpec(app::fiFileName, "*.MP3"));
  ASSERT_NE(made, nullptr);
  auto form = std::make_unique<TFileReportScreenForm>();
  // The mask would fit the whole catalog, yet four rows are expected: a comparison takes its rows
  // from the named table and does not select anew.
  form->ReportSpec = app::WildcardFileReportSpec(app::fiFileName, "*");
  form->ResultTableName = made->ResultTableName;
  // Must be set before the window goes, for the default makes it the owner, and it would delete
  // the table that the first window still shows.
  form->OwnsResultTable = false;
  ASSERT_TRUE(form->CreateComparisonReport());
  EXPECT_EQ(Shown(*form).size(), 4u);
  EXPECT_EQ(form->TotalFilesInArchives, 1);
  EXPECT_TRUE(form->HasArchiveEntries);
  form.reset();
  // Reads the rows again through the first window, now that the borrowing one is gone.
  EXPECT_EQ(Shown(*made).size(), 4u);  // the table stays with its owner
}

// A comparison made while "Show Archived" is off still knows its table
// holds archive entries, so ticking the box shows them.
TEST_F(FileReportTest, AComparisonMadeWithoutArchivedRowsShowsThemWhenTicked) {
  TFileReportScreenForm* made = Make(app::WildcardFileReportSpec(app::fiFileName, "*.MP3"));
  ASSERT_NE(made, nullptr);
  auto form = std::make_unique<TFileReportScreenForm>();
  form->ReportSpec = app::WildcardFileReportSpec(app::fiFileName, "*");
  form->ResultTableName = made->ResultTableName;
  form->OwnsResultTable = false;
  // Cleared before the report is made, so the very first join leaves out the one archive entry and
  // shows three of the four rows.
  form->ShowArchived->setChecked(false);
  ASSERT_TRUE(form->CreateComparisonReport());
  EXPECT_EQ(Shown(*form).size(), 3u);
  EXPECT_TRUE(form->HasArchiveEntries);
  form->ShowArchived->setChecked(true);
  form->ShowArchivedClick();
  EXPECT_EQ(Shown(*form).size(), 4u);
}

// "Show Totals" and "Expand Comment" are one setting for the file report
// and the disk summary windows, both ways.
TEST_F(FileReportTest, TotalsAndCommentBoxesAreSharedWithTheDiskSummaryWindow) {
  {
    TSummaryReportScreenForm summary;
    // This window is never shown or closed; its boxes are stored when it goes at the end of the
    // block.
    summary.ShowTotalsBox->setChecked(false);
    summary.ExpandCommentBox->setChecked(true);
  }
  TFileReportScreenForm* form = Make(app::WildcardFileReportSpec(app::fiFileName, "*.MP3"));
  ASSERT_NE(form, nullptr);
  EXPECT_FALSE(form->ShowTotals->isChecked());
  EXPECT_TRUE(form->ExpandComment->isChecked());
  form->ShowTotals->setChecked(true);
  form->ExpandComment->setChecked(false);
  form->close();
  // Done before the next window is made, which takes its boxes from the settings when it is
  // constructed.
  reports_.clear();
  TSummaryReportScreenForm summary;
  EXPECT_TRUE(summary.ShowTotalsBox->isChecked());
  EXPECT_FALSE(summary.ExpandCommentBox->isChecked());
}

// The real main window runs the report commands through the windows this
// library registers.
class FileReportCommandTest : public FileReportTest {
 protected:
  void SetUp() override {
    FileReportTest::SetUp();
    // The windows have to be registered before the main window runs a command, as it finds them
    // through that registry.
    RegisterFileReportWindows();
    main_ = std::make_unique<app::TMainForm>();
    main_->UpdateCommandStates();
  }
  void TearDown() override {
    // Reports opened by a command are not in reports_, so they are looked up among the top-level
    // widgets. The call returns a list of its own, which deleting a window does not disturb. They
    // go before the main window.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* report = dynamic_cast<TFileReportScreenForm*>(w)) delete report;
    main_.reset();
    // The registry outlives the test, so the entries are taken out again by name. A window class
    // newly registered must be added to this list.
    for (const char* name : {"TFileReportScreenForm", "TGetDupUniqueFileReportSpecsForm", "TCustomFileReportForm"})
      app::ReportWindows().Unregister(QLatin1String(name));
    FileReportTest::TearDown();
  }
  // Takes only visible windows, since one that was closed may still be among the widgets until it
  // is deleted.
  static std::vector<TFileReportScreenForm*> OpenReports() {
    std::vector<TFileReportScreenForm*> open;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* report = dynamic_cast<TFileReportScreenForm*>(w); report != nullptr && report->isVisible())
        open.push_back(report);
    return open;
  }
  std::unique_ptr<app::TMainForm> main_;
};

TEST_F(FileReportCommandTest, MenuCommandsOpenTheirReports) {
  ui::ScriptModal modal;
  modal.Answer<app::TGetStringForm>(QStringLiteral("TGetStringForm"), [](app::TGetStringForm& f) {
    // Typed in lower case; the title and the selection below use the mask in capitals.
    f.SetText(QStringLiteral("*.mp3"));
    return ui::mrOk;
  });
  main_->RunCommand(app::TCommand::FilesForFileSpec);
  std::vector<TFileReportScreenForm*> open = OpenReports();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0]->windowTitle().toStdString(), "Files Matching Wildcard FileName \"*.MP3\"");
  EXPECT_EQ(Sorted(Shown(*open[0])), Sorted(Names({11, 12, 13, 29})));
  EXPECT_EQ(app::ProgramState().OpenReportCount, 1u);
  open[0]->close();
  // Lets the events left over from closing run before the count is read.
  ui::ProcessMessages();
  EXPECT_EQ(app::ProgramState().OpenReportCount, 0u);

  // A blank volume answer asks for the volume from the list.
  modal.Answer<app::TGetStringForm>(QStringLiteral("TGetStringForm"), [](app::TGetStringForm& f) {
    f.SetText(QString());
    return ui::mrOk;
  });
  modal.Answer<app::TSelectOneVolumeForm>(QStringLiteral("TSelectOneVolumeForm"), [](app::TSelectOneVolumeForm& f) {
    // Picks the volume by its label and not by a row number, so the test does not depend on the
    // order of the list.
    for (int row = 0; row < f.RowCount(); ++row)
      if (f.VolumeGrid->item(row, 0)->text() == QStringLiteral("ARCHIVE3")) f.VolumeGrid->setCurrentCell(row, 0);
    return ui::mrOk;
  });
  main_->RunCommand(app::TCommand::FilesForVolumeLabel);
  open = OpenReports();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(Sorted(Shown(*open[0])), Sorted(Names({3, 8, 13, 23, 24, 25, 28})));

  modal.Answer<TGetDupUniqueFileReportSpecsForm>(QStringLiteral("TGetDupUniqueFileReportSpecsForm"),
                                                 [](TGetDupUniqueFileReportSpecsForm& f) {
                                                   f.UseVersionsBox->setChecked(true);
                                                   f.UseVersionsClick();
                                                   return ui::mrOk;
                                                 });
  main_->RunCommand(app::TCommand::DuplicateFiles);
  open = OpenReports();
  ASSERT_EQ(open.size(), 2u);
  // The volume report is still open, and the order of the top-level widgets is not fixed, so the
  // title tells the two windows apart.
  TFileReportScreenForm* dups = open[0]->windowTitle() == QStringLiteral("Duplicate Files") ? open[0] : open[1];
  EXPECT_EQ(Sorted(Shown(*dups)), Sorted(Names({1, 2, 3, 19, 4, 6, 7, 8, 9, 10, 11, 12, 17, 18, 26, 27})));
  EXPECT_EQ(app::ProgramState().OpenReportCount, 2u);
}

// A size is the whole part of the value's text, as the text reads it:
// read from the digits it must give the same for every value, odd ones too.
TEST(FileSizes, TheDigitsGiveWhatTheTextGives) {
  data::TMemoryDataSet ds;
  ds.FieldDefs().Add("Whole", data::ftBCD, 0);
  ds.FieldDefs().Add("Cents", data::ftBCD, 2);
  ds.Open();
  ds.Append();
  // The reference to compare with: the text up to the decimal point, read as a 64-bit number.
  // "12.50" gives 12 and "-0.50" gives 0. A text that is no number or does not fit throws, and
  // that counts as 0.
  auto byText = [](const data::TField& field) -> int64_t {
    const std::string text = field.AsString();
    try {
      return text.empty() ? 0 : std::stoll(text.substr(0, text.find('.')));
    } catch (const std::exception&) {
      return 0;
    }
  };
  // Builds a value digit by digit, so that odd ones can be made which no number would convert to.
  // An 'x' stores 10, which is not a decimal digit.
  auto bcd = [](std::string_view digits, int scale, bool negative) {
    platform::TBcd value;
    value.Precision = static_cast<uint8_t>(digits.size());
    // Decimal places and sign share one byte: "1250" with scale 2 and the sign bit set stands for
    // -12.50.
    value.SignSpecialPlaces = static_cast<uint8_t>(scale | (negative ? platform::TBcd::kSignBit : 0));
    for (size_t i = 0; i < digits.size(); ++i)
      value.SetDigit(static_cast<int>(i), static_cast<uint8_t>(digits[i] == 'x' ? 10 : digits[i] - '0'));
    return value;
  };
  struct Case { const char* digits; int scale; bool negative; };
  // The long values lie around the 64-bit limits: 9223372036854775807 is the largest that fits,
  // 9223372036854775808 fits only when negative, and one further does not fit at all. "123" with
  // scale 5 has more places than digits and stands for 0.00123.
  const Case cases[] = {
      {"0", 0, false},         {"7", 0, false},          {"0004999999", 0, false}, {"5000000000", 0, false},
      {"1250", 2, false},      {"1250", 2, true},        {"050", 2, true},         {"5", 2, false},
      {"9223372036854775807", 0, false},  {"9223372036854775808", 0, false}, {"9223372036854775808", 0, true},
      {"9223372036854775809", 0, true},   {"123456789012345678901234", 0, false}, {"12x4", 0, false},
      {"00x4", 0, false},      {"x", 0, true},           {"", 0, false},           {"123", 5, false},
  };
  for (const Case& c : cases) {
    // The same value goes through a field without decimals and one with two, as the field's scale
    // may affect the text.
    for (const char* name : {"Whole", "Cents"}) {
      SCOPED_TRACE(std::string(c.digits) + " scale " + std::to_string(c.scale) + (c.negative ? " -" : "") + " in " + name);
      auto& field = static_cast<data::TBCDField&>(ds.FieldByName(name));
      field.SetAsBcd(bcd(c.digits, c.scale, c.negative));
      EXPECT_EQ(FileSizeOf(field), byText(field));
    }
  }
  // A cleared field has an empty text and counts as size 0.
  ds.FieldByName("Whole").Clear();
  EXPECT_EQ(FileSizeOf(ds.FieldByName("Whole")), 0);
}

TEST(DupUniqueOptions, VersionsTurnTheSizeBoxOffAndBothAreRemembered) {
  ui::TSettingsStore::EraseSection(QStringLiteral("TGetDupUniqueFileReportSpecsForm"));
  {
    TGetDupUniqueFileReportSpecsForm form;
    EXPECT_TRUE(form.UseFileSizeBox->isEnabled());
    form.UseFileSizeBox->setChecked(true);
    form.UseVersionsBox->setChecked(true);
    form.UseVersionsClick();
    // The size box was ticked just before, so the false comes from versions taking precedence.
    EXPECT_FALSE(form.UseFileSize());
    EXPECT_FALSE(form.UseFileSizeBox->isEnabled());
    EXPECT_EQ(form.windowTitle().toStdString(), "Duplicate File Report Specifications");
  }
  // The first dialog stored its options when it went out of scope. The new one must also disable
  // the size box from them by itself, before any click.
  TGetDupUniqueFileReportSpecsForm again;
  EXPECT_TRUE(again.UseVersions());
  EXPECT_FALSE(again.UseFileSizeBox->isEnabled());
  again.UseVersionsBox->setChecked(false);
  again.UseVersionsClick();
  EXPECT_TRUE(again.UseFileSizeBox->isEnabled());
}

}  // namespace
}  // namespace reports
