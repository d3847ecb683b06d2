/*
 * Runs the catalog comparison window against two small catalogs built in a temporary store and
 * checks its result tables, on-screen totals, report windows and cleanup. The fixture writes
 * summary and file rows for "One" and "Two", and MakeForm puts a window on that pair; most checks
 * then press its buttons from code and read the tables or fields back. Result rows carry only a
 * tag, so the order of the rows in kOne and kTwo is part of every expected list. Message boxes and
 * modal windows are answered by scripts that must be set up before the call that opens them.
 * Current catalog, drives, hooks and window registrations are program-wide state, so tests that
 * change hooks, drives or registrations put them back.
 */
#include "tools/compare_catalogs_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/catalog_store.h"
#include "app/catalog_testing.h"
#include "app/command_table.h"
#include "app/main_form.h"
#include "app/progress_form.h"
#include "app/select_catalog_form.h"
#include "app/window_factory.h"
#include "platform/shell.h"
#include "platform/volumes.h"
#include "reports/cataloged_file_opener.h"
#include "reports/file_report_screen_form.h"
#include "ui/display_format.h"
#include "ui/script_testing.h"
#include "ui/settings.h"

namespace tools {
namespace {

using V = std::vector<std::string>;

// One row of a catalog's file table. An empty Archive means a plain file, and MakeCatalog then
// leaves the ArchiveID field unset instead of writing an empty string. A row's position counts:
// Rows finds it again by its tag, so inserting a row in the middle renumbers all that follow.
struct TFile {
  const char* Name;
  const char* Volume;
  const char* Archive;
  int64_t Size;
};

// Catalog "One": README beside README.TXT (a name that begins another),
// README.TXT twice in two spellings, A_B.DOC and AB.DOC, C_D.DOC and CD.DOC
// (an underscore sorts after the upper-case letters and before the
// lower-case ones; catalog #2 holds one of each pair, so a merge that folds
// case otherwise than the queries sort sees one of them out of order),
// an accented name, sizes on both sides of twelve digits and an archive
// entry. Tags follow the order given, from 1.
const std::vector<TFile> kOne = {
    {"README", "V1", "", 10},
    {"README.TXT", "V1", "", 100},
    {"readme.txt", "V2", "", 100},
    {"Setup.EXE", "V1", "", 5000},
    {"A_B.DOC", "V1", "", 1},
    {"AB.DOC", "V1", "", 2},
    {"\xC3\xA9t\xC3\xA9.txt", "V1", "", 7},
    {"BIG.ISO", "V1", "", 1'000'000'000'000},
    {"BIG.ISO", "V2", "", 999'999'999'999},
    {"INNER.TXT", "V1", "PACK.ZIP", 30},
    {"ONLY1.TXT", "V1", "", 11},
    {"ZETA.TXT", "V2", "", 12},
    {"ZETA.TXT", "V1", "", 13},
    {"C_D.DOC", "V1", "", 3},
    {"CD.DOC", "V1", "", 4},
};

// Catalog "Two".
const std::vector<TFile> kTwo = {
    {"README.TXT", "W1", "", 100},
    {"SETUP.exe", "W1", "", 5001},
    {"ab.doc", "W1", "", 2},
    {"\xC3\x89T\xC3\x89.TXT", "W1", "", 7},
    {"BIG.ISO", "W1", "", 1'000'000'000'000},
    {"INNER.TXT", "W1", "", 30},
    {"ONLY2.TXT", "W1", "", 22},
    {"c_d.doc", "W1", "", 3},
};

// Builds both catalogs afresh for each test and offers readers for what the window produced. The
// helpers that read the form take its public fields directly, so they work without the window
// being on screen.
class CompareCatalogsFormTest : public app::testing::TCatalogStoreTest {
 protected:
  void SetUp() override {
    app::testing::TCatalogStoreTest::SetUp();
    // Format settings and saved window properties would otherwise carry over from an earlier test;
    // the expected texts rely on default digit grouping, and the tests that never set the check
    // boxes rely on their default state.
    ui::FormatSettings() = ui::TFormatSettings{};
    for (const char* section : {"TSummaryReportScreenForm", "TFileReportScreenForm", "TCompareCatalogsForm"})
      ui::TSettingsStore::EraseSection(QLatin1String(section));
    // "Two" is made first because MakeCatalog leaves its catalog current, and FormShow fills side
    // 1 from the current one. "Two" is also recorded as cataloged from drive F while "One" keeps
    // the default D, which lets a test tell whose summary a report consulted.
    MakeCatalog("Two", kTwo, {{"W1", 4000, 7}}, "F");
    MakeCatalog("One", kOne, {{"V1", 1'000'000'000'500, 9}, {"V2", 1'000'000'000'000, 3}});
    ASSERT_EQ(app::ProgramState().CurrentCatalogName, "One");
  }
  void TearDown() override {
    // Reports are top-level windows of their own, so any still alive are deleted here, before the
    // base fixture takes the store down.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* report = dynamic_cast<reports::TFileReportScreenForm*>(w)) delete report;
    app::testing::TCatalogStoreTest::TearDown();
  }

  // One row of the summary table. Used and Files are given freely and need not agree with the file
  // rows: V1 and V2 of "One" claim 9 + 3 = 12 files although kOne has 15 rows.
  struct TVolume {
    const char* Label;
    int64_t Used;
    int32_t Files;
  };
  // Creates a catalog, makes it current and fills its _SUM and _CAT tables. The FTag field is not
  // set here; Rows counts on appended rows being numbered from 1 in the order of the files
  // argument. A failed ASSERT only leaves this helper, not the calling test.
  void MakeCatalog(const std::string& name, const std::vector<TFile>& files, const std::vector<TVolume>& volumes,
                   const char* from = "D") {
    app::ProgramState().CurrentCatalogName = name;
    app::CreateCatalogConfigRecord(false, {40, 40, 20});
    app::ActivateCatalog(true);
    ASSERT_EQ(app::ProgramState().CurrentCatalogName, name);
    query::TIsamTable table;
    table.SetDatabaseName(Data.Folder);
    table.SetTableName(name + "_SUM");
    table.Open();
    for (const TVolume& v : volumes) {
      table.Append();
      table.FieldByName("CatalogVolumeLabel").SetAsString(v.Label);
      table.FieldByName("ActualVolumeLabel").SetAsString(v.Label);
      table.FieldByName("DiskUsed").SetAsLargeInt(v.Used);
      table.FieldByName("FilesOnDisk").SetAsInteger(v.Files);
      table.FieldByName("CatalogedFrom").SetAsString(from);
      table.FieldByName("DateFirstCataloged").SetAsDateTime(37900);
      table.FieldByName("DateLastCataloged").SetAsDateTime(37900);
      table.Post();
    }
    // The same table object serves both tables, so it is closed before it is given the second
    // name.
    table.Close();
    table.SetTableName(name + "_CAT");
    table.Open();
    for (const TFile& f : files) {
      table.Append();
      table.FieldByName("FileName").SetAsString(f.Name);
      table.FieldByName("VolumeLabel").SetAsString(f.Volume);
      table.FieldByName("FolderName").SetAsString("\\");
      if (*f.Archive != '\0') table.FieldByName("ArchiveID").SetAsString(f.Archive);
      table.FieldByName("FileSize").SetAsLargeInt(f.Size);
      table.FieldByName("DateModified").SetAsDateTime(37900);
      table.FieldByName("TimeModified").SetAsDateTime(0.5);
      table.FieldByName("Attribute").SetAsInteger(0x20);
      table.Post();
    }
    table.Close();
  }

  // A window standing on "One" and "Two", as after choosing both.
  std::unique_ptr<TCompareCatalogsForm> MakeForm() {
    auto form = std::make_unique<TCompareCatalogsForm>();
    form->FormShow();
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns one.
    EXPECT_TRUE(form->ReadStatistics(2, "Two", false));
    return form;
  }

  // The rows a result table stands for, as "name@volume size [Y]",
  // sorted; rows of catalog #2 in CCUnique2, else of catalog #1.
  std::vector<std::string> Rows(const TCompareCatalogsForm& form, TComparisonKind kind) {
    // A tag means nothing without its catalog: tag 2 is README.TXT on V1 in kOne but SETUP.exe in
    // kTwo. The rows are therefore right only for a window comparing "One" with "Two".
    const std::vector<TFile>& files = kind == ckUnique2 ? kTwo : kOne;
    query::TIsamTable table;
    table.SetDatabaseName(Data.Folder);
    table.SetTableName(form.ResultTableName(kind));
    table.Open();
    std::vector<std::string> rows;
    for (table.First(); !table.Eof(); table.Next()) {
      // Tags start at 1 and the vector at 0, so tag 13 gives kOne[12], "ZETA.TXT@V1 13". A tag
      // outside the list makes at() throw instead of reading past the end.
      const TFile& f = files.at(static_cast<size_t>(table.FieldByName("FTag").AsInteger() - 1));
      std::string row = std::string(f.Name) + "@" + f.Volume + " " + std::to_string(f.Size);
      if (table.FieldByName("FromArc").AsString() == "Y") row += " [Y]";
      rows.push_back(row);
    }
    table.Close();
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  // Texts in the order files, bytes for unique #1, common and unique #2. Blank texts mean no
  // comparison stands, while "0" means one was made and found nothing.
  static std::vector<std::string> Fields(const TCompareCatalogsForm& f) {
    V texts;
    for (QLineEdit* e : {f.UC1Files, f.UC1Bytes, f.CBFiles, f.CBBytes, f.UC2Files, f.UC2Bytes})
      texts.push_back(e->text().toStdString());
    return texts;
  }
  // isHidden is asked instead of isVisible because a child of a window that is not on screen is
  // never visible, even when the button itself has not been hidden.
  static std::vector<bool> ViewButtons(const TCompareCatalogsForm& f) {
    return {f.UC1Btn->isEnabled() && !f.UC1Btn->isHidden(), f.CBBtn->isEnabled() && !f.CBBtn->isHidden(),
            f.UC2Btn->isEnabled() && !f.UC2Btn->isHidden()};
  }
  // A closed report may still be listed among the top-level widgets, so only visible ones count as
  // open.
  static std::vector<reports::TFileReportScreenForm*> OpenReports() {
    std::vector<reports::TFileReportScreenForm*> open;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* r = dynamic_cast<reports::TFileReportScreenForm*>(w); r != nullptr && r->isVisible()) open.push_back(r);
    return open;
  }
  static V Titles() {
    V titles;
    for (auto* r : OpenReports()) titles.push_back(r->windowTitle().toStdString());
    // Qt promises no order for its top-level widgets, so the titles are sorted to make them
    // comparable.
    std::sort(titles.begin(), titles.end());
    return titles;
  }
  // Reads the rows through the report's own query without sorting, so expectations also cover the
  // order the user sees. It leaves the cursor at the end of the query.
  static V Shown(reports::TFileReportScreenForm& report) {
    V rows;
    for (report.Query.First(); !report.Query.Eof(); report.Query.Next())
      rows.push_back(report.Query.FieldByName("FileName").AsString() + "@" +
                     report.Query.FieldByName("VolumeLabel").AsString());
    return rows;
  }
};

const std::string kE = "\xC3\xA9t\xC3\xA9.txt";

// One window runs all cases in turn, so each comparison must also replace the rows and totals of
// the one before.
TEST_F(CompareCatalogsFormTest, SortsEveryDistinctFileIntoOneOfTheThreeKinds) {
  struct Case {
    const char* name;
    bool archives, size;
    V unique1, common, unique2;
    V fields;
  };
  // With names only, unique #1 adds up to 1 + 4 + 11 + 10 + 13 = 39. Of the two ZETA.TXT rows the
  // one on V1 is expected, although V2 was entered first. With sizes, Setup.EXE (5000 against
  // 5001) becomes unique on both sides and BIG.ISO on V2, one byte smaller than on V1, splits off
  // as unique, while both spellings of README.TXT have 100 bytes and stay one row. With archive
  // entries, INNER.TXT moves from unique #2 to common and adds 30 bytes there.
  const Case cases[] = {
      {"names only",
       false,
       false,
       {"A_B.DOC@V1 1", "CD.DOC@V1 4", "ONLY1.TXT@V1 11", "README@V1 10", "ZETA.TXT@V1 13"},
       {"AB.DOC@V1 2", "BIG.ISO@V1 1000000000000", "C_D.DOC@V1 3", "README.TXT@V1 100", "Setup.EXE@V1 5000",
        kE + "@V1 7"},
       {"INNER.TXT@W1 30", "ONLY2.TXT@W1 22"},
       {"5", "39", "6", "1,000,000,005,112", "2", "52"}},
      {"names and sizes",
       false,
       true,
       {"A_B.DOC@V1 1", "BIG.ISO@V2 999999999999", "CD.DOC@V1 4", "ONLY1.TXT@V1 11", "README@V1 10",
        "Setup.EXE@V1 5000", "ZETA.TXT@V1 13", "ZETA.TXT@V2 12"},
       {"AB.DOC@V1 2", "BIG.ISO@V1 1000000000000", "C_D.DOC@V1 3", "README.TXT@V1 100", kE + "@V1 7"},
       {"INNER.TXT@W1 30", "ONLY2.TXT@W1 22", "SETUP.exe@W1 5001"},
       {"8", "1,000,000,005,050", "5", "1,000,000,000,112", "3", "5,053"}},
      {"archive entries included",
       true,
       false,
       {"A_B.DOC@V1 1", "CD.DOC@V1 4", "ONLY1.TXT@V1 11", "README@V1 10", "ZETA.TXT@V1 13"},
       {"AB.DOC@V1 2", "BIG.ISO@V1 1000000000000", "C_D.DOC@V1 3", "INNER.TXT@V1 30 [Y]", "README.TXT@V1 100",
        "Setup.EXE@V1 5000", kE + "@V1 7"},
       {"ONLY2.TXT@W1 22"},
       {"5", "39", "7", "1,000,000,005,142", "1", "22"}},
  };
  auto form = MakeForm();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form->IncludeFilesInArcs->setChecked(c.archives);
    form->UseFileSize->setChecked(c.size);
    form->BitBtn1Click();
    EXPECT_EQ(Rows(*form, ckUnique1), c.unique1);
    EXPECT_EQ(Rows(*form, ckCommon), c.common);
    EXPECT_EQ(Rows(*form, ckUnique2), c.unique2);
    EXPECT_EQ(Fields(*form), c.fields);
    EXPECT_EQ(ViewButtons(*form), (std::vector<bool>{true, true, true}));
    // The window must be usable again and the shared progress window gone after every run.
    EXPECT_TRUE(form->isEnabled());
    EXPECT_FALSE(app::ProgressForm().FormShown());
  }
}

// The numbers come from the summary rows, not from the file rows: side 1 shows 1,000,000,000,500 +
// 1,000,000,000,000 bytes over two volumes.
TEST_F(CompareCatalogsFormTest, ShowsEachCatalogsStatistics) {
  auto form = MakeForm();
  EXPECT_EQ(form->Catalog1->text(), QStringLiteral("One"));
  EXPECT_EQ(form->Catalog2->text(), QStringLiteral("Two"));
  EXPECT_EQ(form->Disks1->text(), QStringLiteral("2"));
  EXPECT_EQ(form->Files1->text(), QStringLiteral("12"));
  EXPECT_EQ(form->Bytes1->text(), QStringLiteral("2,000,000,000,500"));
  EXPECT_EQ(form->Disks2->text(), QStringLiteral("1"));
  EXPECT_EQ(form->Files2->text(), QStringLiteral("7"));
  EXPECT_EQ(form->Bytes2->text(), QStringLiteral("4,000"));
  // Result fields and view buttons stay blank and hidden until a comparison.
  EXPECT_EQ(Fields(*form), V(6, ""));
  EXPECT_EQ(ViewButtons(*form), (std::vector<bool>{false, false, false}));
}

// The only file of "Arcs" lies in an archive and archive entries are not included, so both sides
// give the merge nothing. The totals must then read "0" instead of staying blank, and no view
// button may be offered for an empty table.
TEST_F(CompareCatalogsFormTest, CatalogsWithoutMatchingRowsCompareToNothing) {
  MakeCatalog("Arcs", {{"IN.TXT", "A1", "X.ZIP", 5}}, {{"A1", 5, 1}});
  MakeCatalog("Empty", {}, {});
  auto form = std::make_unique<TCompareCatalogsForm>();
  ASSERT_TRUE(form->ReadStatistics(1, "Arcs", false));
  ASSERT_TRUE(form->ReadStatistics(2, "Empty", false));
  form->BitBtn1Click();
  EXPECT_EQ(Fields(*form), (V{"0", "0", "0", "0", "0", "0"}));
  EXPECT_EQ(ViewButtons(*form), (std::vector<bool>{false, false, false}));
}

TEST_F(CompareCatalogsFormTest, EachViewButtonOpensOneReportWindowOverItsCatalog) {
  auto form = MakeForm();
  form->BitBtn1Click();
  form->UC1Btn->click();
  form->CBBtn->click();
  form->UC2Btn->click();
  EXPECT_EQ(Titles(), (V{"Common To \"One\" and \"Two\"", "Unique To \"One\"", "Unique To \"Two\""}));
  // A second press brings the open window forward instead of a new one.
  form->UC2Btn->click();
  ASSERT_EQ(OpenReports().size(), 3u);
  EXPECT_EQ(form->ViewOpen, (std::array<bool, 3>{true, true, true}));
  auto* unique2 = form->ReportWindows[ckUnique2].data();
  ASSERT_NE(unique2, nullptr);
  // Tags of the unique #2 table point into catalog "Two", so its report has to run over that
  // catalog; the common table holds tags of catalog #1, which is why its report names "One".
  EXPECT_EQ(unique2->ReportSpec.ReportCatalogName, "Two");
  EXPECT_EQ(Shown(*unique2), (V{"INNER.TXT@W1", "ONLY2.TXT@W1"}));
  EXPECT_EQ(Shown(*form->ReportWindows[ckUnique1]),
            (V{"A_B.DOC@V1", "CD.DOC@V1", "ONLY1.TXT@V1", "README@V1", "ZETA.TXT@V1"}));
  EXPECT_EQ(form->ReportWindows[ckCommon]->ReportSpec.ReportCatalogName, "One");

  // Closing a report clears its flag and leaves its table; the button then
  // opens a new one.
  unique2->close();
  // Checked straight after close(), without running the event loop, so the flag has to be cleared
  // during the close itself.
  EXPECT_FALSE(form->ViewOpen[ckUnique2]);
  EXPECT_TRUE(TableExists(Data.Folder, form->ResultTableName(ckUnique2)));
  form->UC2Btn->click();
  EXPECT_EQ(OpenReports().size(), 3u);

  // A new comparison closes them all first.
  form->BitBtn1Click();
  EXPECT_TRUE(OpenReports().empty());
  EXPECT_EQ(form->ViewOpen, (std::array<bool, 3>{false, false, false}));
}

TEST_F(CompareCatalogsFormTest, AReportOfCatalogTwoOpensItsFilesWhereCatalogTwoSaysTheyAre) {
  reports::InstallFileReportOpener();
  QTemporaryDir drive;
  std::ofstream(drive.path().toStdString() + "/INNER.TXT") << "x";
  platform::ClearDrives();
  // Drive F is where the summary of "Two" says its volume came from. The current catalog is "One",
  // cataloged from D, so the file is found only if the report uses the summary of its own catalog.
  platform::SetDriveFolder('F', drive.path().toStdString());
  V opened;
  platform::SetShellOpenHookForTesting([&](const std::string& path) {
    opened.push_back(path);
    return 0;
  });
  auto form = MakeForm();
  form->BitBtn1Click();
  form->UC2Btn->click();
  reports::TFileReportScreenForm* report = form->ReportWindows[ckUnique2].data();
  ASSERT_NE(report, nullptr);
  report->Query.First();
  ASSERT_EQ(report->Query.FieldByName("FileName").AsString(), "INNER.TXT");
  report->OpenBtnClick();
  EXPECT_EQ(opened, V{drive.path().toStdString() + "/INNER.TXT"});
  // The window goes first, while the opener is still installed. The shell hook refers to the local
  // list by reference and must be removed before that list is destroyed.
  form.reset();
  reports::TFileReportScreenForm::FileOpener() = nullptr;
  platform::SetShellOpenHookForTesting(nullptr);
  platform::ClearDrives();
}

TEST_F(CompareCatalogsFormTest, ClosingDeletesItsOwnTablesOnlyAndClosesItsReports) {
  auto first = MakeForm();
  auto second = MakeForm();
  first->BitBtn1Click();
  second->BitBtn1Click();
  std::set<std::string> names;
  for (TComparisonKind kind : {ckUnique1, ckCommon, ckUnique2}) {
    names.insert(first->ResultTableName(kind));
    names.insert(second->ResultTableName(kind));
    // rfind with position 0 can match only at the start, so a result of 0 means the name begins
    // with the prefix of its kind.
    EXPECT_EQ(first->ResultTableName(kind).rfind(kind == ckUnique1 ? "CCUnique1_" : kind == ckCommon ? "CCCommon_"
                                                                                                      : "CCUnique2_",
                                                 0),
              0u);
  }
  EXPECT_EQ(names.size(), 6u);
  first->CBBtn->click();
  ASSERT_EQ(OpenReports().size(), 1u);
  first->FormClose();
  EXPECT_TRUE(OpenReports().empty());
  for (TComparisonKind kind : {ckUnique1, ckCommon, ckUnique2}) {
    EXPECT_FALSE(TableExists(Data.Folder, first->ResultTableName(kind)));
    EXPECT_TRUE(TableExists(Data.Folder, second->ResultTableName(kind)));
  }
  EXPECT_EQ(Rows(*second, ckUnique2), (V{"INNER.TXT@W1 30", "ONLY2.TXT@W1 22"}));
  // This window is destroyed without a FormClose call, unlike the first one; the report count must
  // be back to zero after both ways of ending.
  second.reset();
  EXPECT_EQ(app::ProgramState().OpenReportCount, 0u);
}

// FormShow fills side 1 with "One", so the first press complains about side 2, and choosing "One"
// there as well brings the second message. With no current catalog both sides are empty, and side
// 1 is the one reported.
TEST_F(CompareCatalogsFormTest, RefusesWithoutTwoDifferentCatalogs) {
  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral("Please Select A Catalog For Catalog #2 First"));
  messages.Answer(QStringLiteral("Please Select Two Different Catalolgs"));
  messages.Answer(QStringLiteral("Please Select A Catalog For Catalog #1 First"));
  auto form = std::make_unique<TCompareCatalogsForm>();
  form->FormShow();
  form->BitBtn1Click();
  ASSERT_TRUE(form->ReadStatistics(2, "One", false));
  form->BitBtn1Click();
  app::ProgramState().CurrentCatalogName.clear();
  auto none = std::make_unique<TCompareCatalogsForm>();
  none->FormShow();
  EXPECT_FALSE(none->SideSelected(1));
  none->BitBtn1Click();
  EXPECT_EQ(messages.Shown().size(), 3u);
  EXPECT_EQ(messages.Shown().at(0).SoundBefore, ui::TMsgSound::Error);
  // Result names are chosen only once a comparison passes these checks, so a refused one leaves
  // them empty.
  EXPECT_TRUE(form->ResultTableName(ckCommon).empty());
}

TEST_F(CompareCatalogsFormTest, TheCatalogPickerChoosesASideAndAlwaysClosesTheReports) {
  auto form = MakeForm();
  form->BitBtn1Click();
  form->UC1Btn->click();
  ASSERT_EQ(OpenReports().size(), 1u);
  MakeCatalog("Three", {{"X.TXT", "T1", "", 1}}, {{"T1", 77, 1}});
  ui::ScriptModal modal;
  // Cancelled: the sides stay, the report goes.
  modal.Answer(QStringLiteral("TSelectCatalogForm"), ui::mrCancel);
  // The answers are used in the order given: the first press cancels, the second runs this one. It
  // moves the picker's table to the row of "Three" by key and then accepts, as a user selecting
  // that row would.
  modal.Answer<app::TSelectCatalogForm>(QStringLiteral("TSelectCatalogForm"), [](app::TSelectCatalogForm& picker) {
    EXPECT_FALSE(picker.DeleteCatalogBtn->isVisible());
    picker.CfgTable2.BeginKeyEntry();
    picker.CfgTable2.FieldByName("CatalogName").SetAsString("Three");
    EXPECT_TRUE(picker.CfgTable2.SeekKey());
    return ui::mrOk;
  });
  form->SelCat2Btn->click();
  EXPECT_TRUE(OpenReports().empty());
  EXPECT_EQ(form->Catalog2->text(), QStringLiteral("Two"));
  // Cancelling keeps the last totals, here the 5 files unique to "One"; choosing another catalog
  // below makes them stale, so they are blanked and the buttons hidden.
  EXPECT_EQ(Fields(*form)[0], "5");
  form->SelCat2Btn->click();
  EXPECT_EQ(form->Catalog2->text(), QStringLiteral("Three"));
  EXPECT_EQ(form->Bytes2->text(), QStringLiteral("77"));
  EXPECT_EQ(Fields(*form), V(6, ""));
  EXPECT_EQ(ViewButtons(*form), (std::vector<bool>{false, false, false}));
}

TEST_F(CompareCatalogsFormTest, ACatalogWhoseSummaryCannotBeReadLeavesItsSideUnselected) {
  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral("Error Determining Disk/File/Byte Statistics For The Selected Catalog"));
  auto form = MakeForm();
  EXPECT_FALSE(form->ReadStatistics(2, "Missing", false));
  EXPECT_FALSE(form->SideSelected(2));
  EXPECT_EQ(form->Catalog2->text(), QString());
  EXPECT_EQ(form->Bytes2->text(), QString());
  // Arrays count sides from 0, so index 1 is side 2. A failed read must also drop the numbers left
  // over from "Two".
  EXPECT_EQ(form->Bytes[1], 0);
  // At start-up the same failure is silent.
  app::ProgramState().CurrentCatalogName = "Missing";
  auto quiet = std::make_unique<TCompareCatalogsForm>();
  quiet->FormShow();
  EXPECT_FALSE(quiet->SideSelected(1));
  EXPECT_EQ(messages.Shown().size(), 1u);
}

// The first comparison completes, so there are old results that the cancelled one has to remove.
// The hook is set only afterwards and counts steps of the second run alone; a total of exactly 3
// shows that no further step follows the cancel.
TEST_F(CompareCatalogsFormTest, ACancelledComparisonShowsNoResults) {
  auto form = MakeForm();
  form->BitBtn1Click();
  int steps = 0;
  form->DuringMerge = [&] {
    if (++steps == 3) app::ProgressForm().CancelBtn->click();
  };
  form->BitBtn1Click();
  EXPECT_EQ(steps, 3);
  EXPECT_EQ(Fields(*form), V(6, ""));
  EXPECT_EQ(ViewButtons(*form), (std::vector<bool>{false, false, false}));
  EXPECT_TRUE(form->isEnabled());
  EXPECT_FALSE(app::ProgressForm().FormShown());
}

TEST_F(CompareCatalogsFormTest, TheMainWindowsCommandOpensTheComparison) {
  // The inner block destroys the main window and the script before the registration, which is
  // shared by the whole program, is taken out again.
  RegisterCompareCatalogsForm();
  {
    app::TMainForm main;
    main.UpdateCommandStates();
    ui::ScriptModal modal;
    modal.Answer<TCompareCatalogsForm>(QStringLiteral("TCompareCatalogsForm"), [](TCompareCatalogsForm& f) {
      EXPECT_EQ(f.windowTitle(), QStringLiteral("Compare Catalogs"));
      EXPECT_EQ(f.Catalog1->text(), QStringLiteral("One"));
      EXPECT_FALSE(f.SideSelected(2));
      return ui::mrCancel;
    });
    main.RunCommand(app::TCommand::CompareCatalogs);
  }
  app::ToolWindows().Unregister(QStringLiteral("TCompareCatalogsForm"));
}

}  // namespace
}  // namespace tools
