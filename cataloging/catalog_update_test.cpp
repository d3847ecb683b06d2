/*
 * Runs catalog updates against real table files and checks the rows, the added, updated and
 * removed counts, the summary row and the log. Most tests call Catalog for a whole run; those that
 * must change something between scan and write call StartRun and then CommitCatalogUpdate
 * themselves. The last tests run the update in a child process that is cut short or kept from
 * growing its files, then compare the folders with the bytes saved beforehand. Entries left
 * without a size count as 10 bytes.
 */
#include "cataloging/catalog_update.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <sys/resource.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/catalog_store.h"
#include "app/catalog_testing.h"
#include "cataloging/catalog_update_testing.h"
#include "app/program_state.h"
#include "cataloging/catalog_merge.h"
#include "cataloging/catalog_progress_form.h"
#include "cataloging/isam_scan_table.h"
#include "cataloging/summary_update.h"
#include "platform/date_time.h"
#include "platform/files.h"
#include "platform/folder_bytes_testing.h"
#include "storage/files/physical_file.h"
#include "storage/files/write_kill_testing.h"
#include "ui/script_testing.h"

namespace cataloging {
namespace {

using CatalogUpdateTest = testing::TCatalogUpdateTest;
using testing::kGiB;
using testing::Rows;
using testing::TEntry;

TEST_F(CatalogUpdateTest, AFirstCatalogAddsEveryEntryAndCreatesTheSummaryRow) {
  Catalog("BACKUP", {{"b.txt", "\\"}, {"a.txt", "\\Docs", "", 3 * kGiB, "first"}, {"z.c", "\\", "src.zip", 7}});
  EXPECT_EQ(Panels(), "3 added, 0 updated, 0 removed");
  // A row reads file name, folder, archive, volume label, size, category, comment. The 3 GiB file
  // gives 3221225472, which is more than a signed 32-bit number holds.
  EXPECT_EQ(CatalogRows(), (Rows{"a.txt|\\Docs||BACKUP|3221225472||first", "b.txt|\\||BACKUP|10||",
                                 "z.c|\\|src.zip|BACKUP|7||"}));
  EXPECT_FALSE(Form->Run.State.VolumeRecataloged);
  const auto row = SummaryRow("BACKUP");
  EXPECT_EQ(row.at("ActualVolumeLabel"), "BACKUP");
  EXPECT_EQ(row.at("DiskSize"), std::to_string(5 * kGiB));
  EXPECT_EQ(row.at("DiskFree"), std::to_string(3 * kGiB));
  // Size less free would be 2 GiB, so a used figure worked out from the other two would fail here.
  EXPECT_EQ(row.at("DiskUsed"), std::to_string(3 * kGiB));
  EXPECT_EQ(row.at("DiskClusterSize"), "4096");
  // The entries were two plain files and one in an archive, so 3 and 2 cannot be counts of the
  // rows written.
  EXPECT_EQ(row.at("FilesOnDisk"), "3");
  EXPECT_EQ(row.at("FilesInArchives"), "2");
  EXPECT_EQ(row.at("CatalogedFrom"), "X");
  // The serial has its top bit set, so the signed field holds it as -559038737.
  EXPECT_EQ(row.at("SerialNumber"), std::to_string(static_cast<int32_t>(0xDEADBEEF)));
  EXPECT_EQ(row.at("DateFirstCataloged"), row.at("DateLastCataloged"));
  EXPECT_EQ(ConfigField("DISKS", "LastVolumeLabel"), "BACKUP");
  EXPECT_EQ(app::ProgramState().CurrentLastVolumeLabel, "BACKUP");
  EXPECT_EQ(LogLines(), Rows{"CATALOGED: Volume ID = \"BACKUP\" From Drive X:"});
  EXPECT_FALSE(Form->AbortBtn->isEnabled());
  EXPECT_EQ(Form->MainOperationPanel->text().toStdString(), "Catalog Update Completed");
}

TEST_F(CatalogUpdateTest, ARecatalogAddsUpdatesAndRemovesKeepingCategoriesCommentsAndFirstDate) {
  Catalog("BACKUP", {{"a.txt", "\\"}, {"b.txt", "\\"}, {"c.txt", "\\"}, {"in.doc", "\\", "pack.zip"}});
  Annotate("b.txt", "WORK", "kept comment");
  Annotate("in.doc", "ARCH", "");
  {
    query::TIsamTable& t = Open(app::SummaryTableName("DISKS"));
    t.First();
    t.Edit();
    // An early date, so that the row's first date can be told from the date of the next run;
    // otherwise both would be today.
    t.FieldByName("DateFirstCataloged").SetAsDateTime(platform::EncodeDate(2001, 2, 3));
    t.FieldByName("Comment").SetAsString("the disk");
    t.Post();
    Table.reset();
  }
  // c.txt is gone, d.txt is new, a.txt was touched.
  Catalog("BACKUP", {{"a.txt", "\\", "", 99}, {"B.TXT", "\\", "", 11}, {"d.txt", "\\"}, {"in.doc", "\\", "pack.zip"}});
  // Added is d.txt and removed is c.txt. The other three count as updated, in.doc too, although
  // nothing about it changed.
  EXPECT_EQ(Panels(), "1 added, 3 updated, 1 removed");
  // b.txt became B.TXT on the disk: the row takes the new spelling.
  EXPECT_EQ(CatalogRows(), (Rows{"a.txt|\\||BACKUP|99||", "B.TXT|\\||BACKUP|11|WORK|kept comment",
                                 "d.txt|\\||BACKUP|10||", "in.doc|\\|pack.zip|BACKUP|10|ARCH|"}));
  EXPECT_TRUE(Form->Run.State.VolumeRecataloged);
  const auto row = SummaryRow("BACKUP");
  EXPECT_EQ(row.at("Comment"), "the disk");
  EXPECT_NE(row.at("DateFirstCataloged"), row.at("DateLastCataloged"));
  EXPECT_EQ(LogLines(), (Rows{"CATALOGED: Volume ID = \"BACKUP\" From Drive X:",
                              "RECATALOGED: Volume ID = \"BACKUP\" From Drive X:"}));
}

TEST_F(CatalogUpdateTest, AStoredCommentGivesWayToTheDiskOnlyWithTheOverrideAndNeverToAnEmptyOne) {
  struct Case {
    const char* name;
    bool override;
    const char* stored;
    const char* fromDisk;
    const char* result;
  };
  // Each case gives the override switch, the stored comment, the one found on the disk and the one
  // expected. Comments of spaces alone stand for empty ones on both sides.
  const Case cases[] = {
      {"stored kept", false, "mine", "from diz", "mine"},
      {"empty stored filled", false, "  ", "from diz", "from diz"},
      {"override replaces", true, "mine", "from diz", "from diz"},
      {"empty never replaces", true, "mine", " ", "mine"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared again because the case before may have left it on; the case's own setting applies
    // only to the second run.
    CommentOverride = false;
    Catalog("V", {{"f.txt", "\\"}});
    Annotate("f.txt", "", c.stored);
    CommentOverride = c.override;
    Catalog("V", {{"f.txt", "\\", "", 10, c.fromDisk}});
    ASSERT_EQ(CatalogRows().size(), 1u);
    EXPECT_EQ(CatalogRows()[0], std::string("f.txt|\\||V|10||") + c.result);
    // The next case starts from an empty volume.
    Catalog("V", {});
    EXPECT_TRUE(CatalogRows().empty());
  }
}

// A row that the second run fails to match with its stored twin would show up as one added and one
// removed. The names therefore mix case, accents, blanks, control characters and other scripts.
// Names that differ only in case sit in different folders or archives, since the duplicate rule
// would drop one of them otherwise.
TEST_F(CatalogUpdateTest, AnUnchangedVolumeIsMatchedRowForRowWhateverItsNames) {
  const std::vector<TEntry> entries = {
      {"_underscore", "\\"},       {"a_b", "\\"},          {"a b", "\\"},           {"aB", "\\"},
      {"ab", "\\other"},           {"AB", "\\third"},      {"é.txt", "\\"},         {"É.txt", "\\Ñ"},
      {"e.txt", "\\"},             {"z.txt", "\\"},        {"trailing  ", "\\"},    {"trailing", "\\t2"},
      {"ctl\x01name", "\\"},       {"ctl\x1fname", "\\"},  {"[x]", "\\"},           {"~tilde", "\\"},
      {"big.iso", "\\", "", 5 * kGiB}, {"huge", "\\", "", 2 * kGiB}, {"in.arc", "\\", "a.zip"},
      {"IN.ARC", "\\", "b.zip"},   {"日本.txt", "\\"},      {"ß", "\\"},              {"ÿ", "\\"}};
  Catalog("MIXED", entries);
  const Rows first = CatalogRows();
  const size_t stored = first.size();
  EXPECT_EQ(Panels(), std::to_string(stored) + " added, 0 updated, 0 removed");
  Catalog("MIXED", entries);
  EXPECT_EQ(Panels(), "0 added, " + std::to_string(stored) + " updated, 0 removed");
  EXPECT_EQ(CatalogRows(), first);
  const Rows rows = CatalogRows();
  // 5 GiB does not fit in 32 bits at all, and 2 GiB is one more than the largest signed 32-bit
  // number.
  EXPECT_NE(std::find(rows.begin(), rows.end(), "big.iso|\\||MIXED|5368709120||"), rows.end());
  EXPECT_NE(std::find(rows.begin(), rows.end(), "huge|\\||MIXED|2147483648||"), rows.end());
}

// The apostrophe would end a quoted string early if the label went into a filter unescaped. OBRIEN
// has the same file names, so rows taken from the wrong volume would show.
TEST_F(CatalogUpdateTest, AQuotedLabelFiltersItsOwnRowsAndTheLastRowOfAVolumeCanGo) {
  Catalog("OBRIEN", {{"a", "\\"}, {"zz", "\\"}});
  Catalog("O'BRIEN", {{"a", "\\"}, {"m", "\\"}, {"zz", "\\"}});
  // zz is the volume's last row, and the catalog holds a row after it.
  Catalog("O'BRIEN", {{"a", "\\"}, {"m", "\\"}});
  EXPECT_EQ(Panels(), "0 added, 2 updated, 1 removed");
  // Only the zz of O'BRIEN is gone; the one of OBRIEN, next to it in the catalog, stays.
  EXPECT_EQ(CatalogRows(), (Rows{"a|\\||O'BRIEN|10||", "a|\\||OBRIEN|10||", "m|\\||O'BRIEN|10||",
                                 "zz|\\||OBRIEN|10||"}));
  EXPECT_EQ(SummaryRow("O'BRIEN").at("CatalogVolumeLabel"), "O'BRIEN");
  // A scan that found nothing removes all the volume's rows and leaves the other volume alone.
  Catalog("O'BRIEN", {});
  EXPECT_EQ(Panels(), "0 added, 0 updated, 2 removed");
  EXPECT_EQ(CatalogRows(), (Rows{"a|\\||OBRIEN|10||", "zz|\\||OBRIEN|10||"}));
}

TEST_F(CatalogUpdateTest, AVolumeWithoutALabelIsStoredAsNone) {
  StartRun("ALIAS1", {{"a", "\\"}});
  // Set between StartRun and the commit; a label of blanks alone must count as no label.
  Form->Run.State.DisplayVolumeLabel = "  ";
  CommitCatalogUpdate(*Form, *Scan);
  EXPECT_EQ(SummaryRow("ALIAS1").at("ActualVolumeLabel"), "<None>");
}

TEST_F(CatalogUpdateTest, UntaggedEntriesAreNeitherAddedNorKept) {
  Catalog("SEL", {{"keep", "\\"}, {"drop", "\\"}});
  Selective = true;  // rows start untagged
  StartRun("SEL", {{"keep", "\\"}, {"drop", "\\"}, {"new1", "\\"}, {"new2", "\\"}});
  query::TIsamTable& t = Scan->NewDataTable;
  for (t.First(); !t.Eof(); t.Next()) {
    const std::string name = t.FieldByName("FileName").AsString();
    if (name == "keep" || name == "new2") {
      t.Edit();
      t.FieldByName("Tagged").SetAsBoolean(true);
      t.Post();
    }
  }
  CommitCatalogUpdate(*Form, *Scan);
  // keep is tagged and known, so it is updated; new2 is tagged and new, so it is added; drop is
  // known but untagged, so it is removed. new1 is untagged and unknown, and counts nowhere.
  EXPECT_EQ(Panels(), "1 added, 1 updated, 1 removed");
  EXPECT_EQ(CatalogRows(), (Rows{"keep|\\||SEL|10||", "new2|\\||SEL|10||"}));
}

// Every table file of the folder but New's, byte for byte.
std::map<std::string, std::string> TableBytes(const std::string& folder) {
  return platform::testing::FolderBytes(folder, "New.");
}

TEST_F(CatalogUpdateTest, AFailureHalfwayLeavesEveryTableAsItWas) {
  std::vector<TEntry> before;
  for (int i = 0; i < 40; ++i) before.push_back({"f" + std::to_string(100 + i), "\\"});
  Catalog("FAIL", before);
  Catalog("OTHER", {{"x", "\\"}});
  std::vector<TEntry> after;
  // Keeps f100, f102 and so on up to f138 with a new size: 20 updates, while the 20 odd-numbered
  // files are left to be removed.
  for (int i = 0; i < 40; i += 2) after.push_back({"f" + std::to_string(100 + i), "\\", "", 77});
  for (int i = 0; i < 20; ++i) after.push_back({"g" + std::to_string(i), "\\"});
  StartRun("FAIL", after, /*inMemory=*/false);
  int posts = 0;
  Form->CatalogTable.BeforePost = [&posts](data::TDataSet&) {
    // The run would post 40 rows, 20 updated and 20 added, so the 25th fails when many changes are
    // already made.
    if (++posts == 25) throw std::runtime_error("refused post");
  };
  // Every table closed, so the snapshot is what is on disk.
  Form->SummaryTable.Close();
  Form->CatalogConfigs.Close();
  const auto snapshot = TableBytes(Data.Folder);
  const auto configs = TableBytes(Program.Folder);
  Form->SummaryTable.Open();
  Form->CatalogConfigs.Open();
  // Closing the table lost its position, and the update edits the current CatalogConfigs record,
  // so the record of DISKS is sought again.
  Form->CatalogConfigs.BeginKeyEntry();
  Form->CatalogConfigs.FieldByName("CatalogName").SetAsString("DISKS");
  ASSERT_TRUE(Form->CatalogConfigs.SeekKey());
  // A marker value: finding it unchanged after the failure proves that the update stopped before
  // setting the new label.
  app::ProgramState().CurrentLastVolumeLabel = "BEFORE";
  EXPECT_THROW(CommitCatalogUpdate(*Form, *Scan), std::runtime_error);
  EXPECT_EQ(posts, 25);
  EXPECT_EQ(app::ProgramState().CurrentLastVolumeLabel, "BEFORE");
  EXPECT_FALSE(Form->CatalogTable.Active());
  // The hook holds a reference to posts and would go on counting, so it is taken off before the
  // tables are used again.
  Form->CatalogTable.BeforePost = nullptr;
  Form->SummaryTable.Close();
  Form->CatalogConfigs.Close();
  Scan->DropScanTable();
  EXPECT_EQ(TableBytes(Data.Folder), snapshot);
  auto configsAfter = TableBytes(Program.Folder);
  EXPECT_EQ(configsAfter, configs);
  // And the catalog still works: the same run succeeds.
  EndRun();
  Catalog("FAIL", after);
  EXPECT_EQ(Panels(), "20 added, 20 updated, 20 removed");
}

// The table files of a folder, by name.
std::set<std::string> FileNames(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

using platform::testing::RestoreFolder;

class CatalogUpdateKillTest : public testing::TCatalogUpdateTest {
 protected:
  // Runs the update of NEW in a child that ends after `writes` disk writes
  // (0: never); gives its exit code and, when it finished, the writes the
  // update took.
  int RunChild(int64_t writes, int64_t& written) {
    // The first callback prepares the run and the second is the update itself, whose writes are
    // the ones counted.
    return storage::testing::RunUntilWrites(
        writes, [&] { StartRun("NEW", Entries); }, [&] { CommitCatalogUpdate(*Form, *Scan); }, written);
  }

  // Opens the table through an object of its own, so the check does not depend on the form's
  // tables.
  bool Sound(const std::string& table) {
    query::TIsamTable t;
    t.SetDatabaseName(Data.Folder);
    t.SetTableName(table);
    return t.VerifyTable();
  }

  // Must be filled before RunChild, because the child's run is started from it.
  std::vector<TEntry> Entries;
};

// A run killed right after any write of its update leaves the catalog
// holding the new volume wholly or not at all, every table sound as it
// opens, the other volume whole; the next run succeeds and leaves nothing
// behind.
TEST_F(CatalogUpdateKillTest, AKillAfterAnyWriteLeavesTheVolumeWhollyInOrOut) {
  Catalog("OTHER", {{"a.txt", "\\", "", 10, "kept"}, {"b.txt", "\\DOCS"}});
  const Rows otherRows = CatalogRows();
  const auto otherSummary = SummaryRow("OTHER");
  // Plain files, an archive entry and a memo: every kind of row and file.
  for (int i = 0; i < 4; ++i)
    Entries.push_back({"new" + std::to_string(i) + ".txt", i % 2 == 0 ? "\\" : "\\SUB", i == 3 ? "PACK.ZIP" : "",
                       100 + i, i == 1 ? "comment of " + std::to_string(i) : ""});
  EndRun();
  // Taken after EndRun, and put back before each round so that each one starts from the same
  // files.
  const auto dataBytes = TableBytes(Data.Folder);
  const auto programBytes = TableBytes(Program.Folder);
  const std::set<std::string> dataNames = FileNames(Data.Folder);
  const std::set<std::string> programNames = FileNames(Program.Folder);

  int64_t total = 0;
  // A first pass without a kill tells how many writes the update takes, which sets the range of
  // the loop.
  ASSERT_EQ(RunChild(0, total), 0);
  ASSERT_GT(total, 3);
  for (int64_t writes = 1; writes <= total; ++writes) {
    SCOPED_TRACE("killed after write " + std::to_string(writes) + " of " + std::to_string(total));
    RestoreFolder(Data.Folder, dataBytes);
    RestoreFolder(Program.Folder, programBytes);
    int64_t ignored = 0;
    // 77 is the exit code of a child ended by the write limit; one that finished gives 0, as in
    // the pass above.
    ASSERT_EQ(RunChild(writes, ignored), 77);

    for (const std::string& table : {app::SummaryTableName(CatalogName), app::CatalogTableName(CatalogName),
                                     app::LogTableName(CatalogName)})
      EXPECT_TRUE(Sound(table)) << table;
    Rows rows = CatalogRows();
    Rows newRows;
    Rows others;
    // The bars on both sides make this match the whole label field, not a part of a file name.
    for (const std::string& row : rows) (row.find("|NEW|") != std::string::npos ? newRows : others).push_back(row);
    EXPECT_EQ(others, otherRows);
    EXPECT_EQ(SummaryRow("OTHER"), otherSummary);
    // The summary row decides whether the volume is in; the file rows and the log must then agree
    // with it. The log has one line from OTHER and a second only if NEW went in.
    const bool in = !SummaryRow("NEW").empty();
    EXPECT_EQ(newRows.size(), in ? Entries.size() : 0u);
    EXPECT_EQ(LogLines().size(), in ? 2u : 1u);

    // The next run goes through, as a first catalog or a re-catalog.
    Catalog("NEW", Entries);
    EXPECT_EQ(Panels(), in ? "0 added, 4 updated, 0 removed" : "4 added, 0 updated, 0 removed");
    EndRun();
    // Names are compared, not bytes, since the volume has now been added; a leftover working file
    // would show as an extra name.
    EXPECT_EQ(FileNames(Data.Folder), dataNames);
    EXPECT_EQ(FileNames(Program.Folder), programNames);
    // One failing point is enough; going on would repeat much the same failure for the writes that
    // follow.
    if (HasFailure()) break;
  }
}

// An update whose journal cannot grow (its disk full: a file-size limit)
// fails with the engine's error and leaves every file as it was.
TEST_F(CatalogUpdateKillTest, AFullJournalDiskLeavesTheCatalogAsItWas) {
  Catalog("OTHER", {{"a.txt", "\\", "", 10, "kept"}, {"b.txt", "\\DOCS"}});
  // 300 rows with a memo each make the update large enough to run into the file-size limit set
  // below.
  for (int i = 0; i < 300; ++i) Entries.push_back({"full" + std::to_string(i) + ".txt", "\\", "", 100 + i, "memo"});
  EndRun();
  const auto dataBytes = TableBytes(Data.Folder);
  const auto programBytes = TableBytes(Program.Folder);
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  // The size limit and the ignored signal apply to a whole process, so only a child takes them on.
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    // Sent as it is when the update succeeds, which then fails the check on the message's
    // beginning.
    std::string message = "no failure";
    try {
      // Prepared before the limit is set, so that only the update itself meets it.
      StartRun("NEW", Entries);
      ::signal(SIGXFSZ, SIG_IGN);
      // 16 KiB per file. With SIGXFSZ ignored, a write past the limit returns an error instead of
      // ending the process, so the engine gets to report it and roll back.
      const rlimit limit{16'384, 16'384};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("no file-size limit");
      CommitCatalogUpdate(*Form, *Scan);
    } catch (const std::exception& e) {
      message = e.what();
    }
    (void)!::write(pipeFds[1], message.data(), message.size());
    // The child leaves here; returning would let it carry on with the test runner's remaining work
    // beside the parent.
    platform::OsExitNow(0);
  }
  ::close(pipeFds[1]);
  std::string message;
  char buffer[256];
  // Reads until the child's end of the pipe closes; the parent has closed its own write end, or
  // the loop would never see the end.
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<size_t>(n));
  ::close(pipeFds[0]);
  int status = -1;
  ::waitpid(child, &status, 0);
  // rfind with position 0 matches only at the start, so this asks whether the message begins with
  // the engine's prefix.
  EXPECT_EQ(message.rfind("ISAM Engine Error # ", 0), 0u) << message;
  EXPECT_EQ(TableBytes(Data.Folder), dataBytes);
  EXPECT_EQ(TableBytes(Program.Folder), programBytes);
  for (const std::string& table : {app::SummaryTableName(CatalogName), app::CatalogTableName(CatalogName),
                                   app::LogTableName(CatalogName)})
    EXPECT_TRUE(Sound(table)) << table;
}

}  // namespace
}  // namespace cataloging
