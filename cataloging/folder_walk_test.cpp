/*
 * Runs the catalog walk over real files in a temporary folder that stands for drive C, with a fake
 * scan table collecting the rows instead of a catalog. A typical test makes files and ZIPs, sets
 * the run's state, walks, and then compares three results: the counters, which cover the whole
 * walked tree, the rows, which cover only what is in scope and passes the specs, and the
 * omissions. The drive map and the program state are shared by the whole process, so the fixture
 * resets both around each test. Two small tests check the extension and folder name helpers
 * without a walk.
 */
#include "cataloging/folder_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "app/program_state.h"
#include "cataloging/archives/technical_info.h"
#include "cataloging/confirm_expand_archive_form.h"
#include "cataloging/fake_scan_table_testing.h"
#include "platform/files.h"
#include "platform/volumes.h"
#include "ui/ellipsis_panel.h"
#include "ui/script_testing.h"

namespace cataloging {
namespace {

// Local time; it has to agree with the fields that Touch fills in, or the expected dates of the
// files fail.
constexpr const char* kWhen = "2001-02-03 04:05:06";

// Gives each test a fresh drive, table and run, with expansion set to Always and the root as start
// folder. A test changes State before it walks, since the walk reads the scope, modes and switches
// from there.
class FolderWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // The closing slash lets the helpers append relative paths directly.
    root_ = dir_.path().toStdString() + "/";
    platform::ClearDrives();
    platform::SetDriveFolder('C', root_);
    app::ProgramState() = app::TProgramState{};
    run_.ScanTable = &table_;
    TCatalogRunState& s = run_.State;
    s.ScanDrive = 'C';
    s.StartFolder = "C:\\";
    s.RecurseSubFolders = true;
    s.ConfiguredExpandMode = s.CurrentExpandMode = kExpandAlways;
    s.ArchiveSwitches = TArchiveSwitches{};  // every kind on
    // The walk counts a folder when it meets it as an entry of its parent, so the folder it begins
    // in is never counted by it. Starting at 1 makes up for that: a root with one subfolder ends
    // at 2.
    s.ScannedFolders = 1;
  }
  void TearDown() override {
    platform::ClearDrives();
    app::ProgramState() = app::TProgramState{};
  }

  // A file under the drive's folder, last written at kWhen.
  void Make(const std::string& path, const std::string& text = "") {
    const std::string native = root_ + path;
    std::filesystem::create_directories(std::filesystem::path(native).parent_path());
    std::ofstream(native, std::ios::binary) << text;
    Touch(native);
  }
  // Sets both the access and the modification time. A write changes the modification time, so this
  // must come after the last write to the file.
  static void Touch(const std::string& native) {
    struct tm local {};
    // tm_year counts from 1900 and tm_mon from 0, so 101 and 1 mean February 2001. The -1 in
    // tm_isdst leaves it to mktime whether daylight saving time applies.
    local.tm_year = 101, local.tm_mon = 1, local.tm_mday = 3;
    local.tm_hour = 4, local.tm_min = 5, local.tm_sec = 6, local.tm_isdst = -1;
    const time_t t = ::mktime(&local);
    const timespec times[2] = {{t, 0}, {t, 0}};
    ::utimensat(AT_FDCWD, native.c_str(), times, 0);
  }
  // A ZIP made by the zip tool from the given files, with an archive comment.
  void MakeZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& files,
               const std::string& comment = "") {
    // The staging folder lies inside the walked drive, so it must be gone before the walk, or its
    // files would be counted and recorded as well.
    const std::string stage = root_ + ".stage/";
    std::filesystem::create_directories(stage);
    std::string names;
    for (const auto& [name, text] : files) {
      std::ofstream(stage + name, std::ios::binary) << text;
      Touch(stage + name);
      // The names are quoted for the shell, so a file name or path must not contain a single
      // quote.
      names += " '" + name + "'";
    }
    const std::string zip = root_ + path;
    std::filesystem::create_directories(std::filesystem::path(zip).parent_path());
    std::string command = "cd '" + stage + "' && zip -q -X '" + zip + "'" + names;
    if (!comment.empty()) {
      std::ofstream(stage + ".comment") << comment;
      // The -z switch reads the archive comment from standard input, hence a second zip run on the
      // finished archive.
      command += " && zip -q -z '" + zip + "' < .comment";
    }
    // A failed ASSERT leaves only this helper; the calling test goes on without the archive.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::filesystem::remove_all(stage);
    Touch(zip);
  }
  // The size of a ZIP depends on the tool that made it, so tests take the expected value from the
  // disk.
  int64_t SizeOf(const std::string& path) const {
    return static_cast<int64_t>(std::filesystem::file_size(root_ + path));
  }
  // Begins at the root whatever StartFolder says, so StartFolder then decides only what is in
  // scope. Unlike WalkVolume it does not clear the omissions, and counters add up over repeated
  // walks.
  void Walk() { WalkFolder(run_, "C:\\", "*.*"); }
  // Archive entries with their dates and attributes left out.
  std::vector<TScanRow> Rows() const {
    // Blanks the same two fields that Entry leaves as "" and -1, so whole rows can be compared
    // with ==.
    std::vector<TScanRow> rows = table_.Sorted();
    for (TScanRow& r : rows)
      if (!r.ArchiveId.empty()) r.When.clear(), r.Attribute = -1;
    return rows;
  }
  static TScanRow Entry(const char* name, const char* folder, const char* archive, int64_t size,
                        const std::string& comment = "") {
    return {name, folder, archive, size, "", -1, comment};
  }

  QTemporaryDir dir_;
  std::string root_;
  TFakeScanTable table_;
  // Declared after table_, so it is destroyed first and its ScanTable pointer never outlives the
  // table.
  TCatalogRun run_;
};

TEST_F(FolderWalkTest, AStartFolderIsTheWholeWalk) {
  Make("README.TXT", "hello");
  Make("Docs/Letter.txt", "dear sir");
  Make("Docs/Old/older.txt", "1");
  MakeZip("Docs/pack.zip", {{"a.txt", "aaa"}, {"b.txt", "bbbbbb"}}, "Pack comment");
  MakeZip("Other/other.zip", {{"c.txt", "c"}});
  // A big sibling of the start folder: the walk never enters it.
  for (int i = 0; i < 500; ++i) Make("Big/f" + std::to_string(i / 50) + "/" + std::to_string(i), "x");
  ::chmod((root_ + "Big/f3").c_str(), 0);
  // Sets the length to 5 GiB without writing any data. That is 5,368,709,120 bytes, more than 32
  // bits can hold, so a size cut short anywhere on the way to the row or the counter would show.
  const int fd = ::open((root_ + "Docs/big.iso").c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_EQ(::ftruncate(fd, int64_t{5} << 30), 0);
  ::close(fd);
  Touch(root_ + "Docs/big.iso");
  ::chmod((root_ + "Docs/Letter.txt").c_str(), 0444);
  run_.State.StartFolder = "C:\\Docs\\";
  // Old is still walked and counted, but older.txt gets no row because it lies below the start
  // folder.
  run_.State.RecurseSubFolders = false;
  struct TShown : TCatalogRunDisplay {
    std::vector<std::string> Folders;
    void ShowMainOperation(const std::string& text) override { Folders.push_back(text); }
    void ShowArchiveOperation(const std::string&) override {}
    void ShowArchiveName(const std::string&) override {}
    void ShowCounters(const TProgressCounterTexts&) override {}
  } shown;
  run_.Display = &shown;

  WalkVolume(run_);
  // The display is a local of this test while run_ belongs to the fixture, so the pointer is taken
  // back before the display goes away.
  run_.Display = nullptr;
  ::chmod((root_ + "Big/f3").c_str(), 0755);

  const TCatalogRunState& s = run_.State;
  EXPECT_FALSE(app::ProgramState().OperationAborted);
  EXPECT_EQ(s.ScannedFolders, 2);  // Docs and Old
  EXPECT_EQ(s.ScannedFiles, 4);
  EXPECT_EQ(s.ScannedFileBytes, 8 + 1 + SizeOf("Docs/pack.zip") + (int64_t{5} << 30));
  EXPECT_EQ(s.ScannedArchiveEntries, 2);
  EXPECT_EQ(s.ScannedArchiveBytes, 3 + 6);
  // The sibling Big/f3 has no permissions during the walk; entering it as an ordinary user would
  // leave an unreadable folder here.
  EXPECT_FALSE(s.Omissions.Any());
  // rfind with position 0 is a prefix test. The space in front is the one WalkFolder puts before
  // the path it shows.
  for (const std::string& folder : shown.Folders) EXPECT_EQ(folder.rfind(" C:\\Docs\\", 0), 0u) << folder;
  const std::vector<TScanRow> want = {
      {"Letter.txt", "\\Docs", "", 8, kWhen, platform::kAttrReadOnly, ""},
      {"big.iso", "\\Docs", "", int64_t{5} << 30, kWhen, 0, ""},
      {"pack.zip", "\\Docs", "", SizeOf("Docs/pack.zip"), kWhen, 0, "Pack comment"},
      Entry("a.txt", "\\Docs", "pack.zip", 3),
      Entry("b.txt", "\\Docs", "pack.zip", 6),
  };
  EXPECT_EQ(Rows(), want);
}

TEST_F(FolderWalkTest, TheRootAsStartFolderWalksTheWholeDrive) {
  Make("README.TXT", "hello");
  Make("Docs/Old/older.txt", "1");
  MakeZip("Other/other.zip", {{"c.txt", "c"}});
  // Only older.txt lies inside this start folder, which gives the single row, while the walk from
  // the root still counts everything.
  run_.State.StartFolder = "C:\\Docs\\";
  Walk();
  // Archives outside the start folder are read under "Always" and only counted.
  EXPECT_EQ(run_.State.ScannedFolders, 4);  // the root, Docs, Old, Other
  EXPECT_EQ(run_.State.ScannedFiles, 3);
  EXPECT_EQ(run_.State.ScannedArchiveEntries, 1);
  EXPECT_EQ(table_.Rows.size(), 1u);
  // Clears the counters of the first walk. It also drops the Always mode from SetUp, so c.txt gets
  // no row below and other.zip stands alone.
  run_.State = {};
  run_.State.ScanDrive = 'C';
  // Just as long as the root path, so WalkVolume takes the whole drive.
  run_.State.StartFolder = "C:\\";
  run_.State.RecurseSubFolders = true;
  run_.State.ScannedFolders = 1;
  table_.Rows.clear();
  WalkVolume(run_);
  EXPECT_EQ(run_.State.ScannedFolders, 4);
  EXPECT_EQ(table_.Rows.size(), 3u);  // README.TXT, older.txt, other.zip
}

TEST_F(FolderWalkTest, TheRecycleBinIsCountedAsAFolderOnly) {
  Make("RECYCLED/junk.txt", "x");
  Make("RECYCLED/deep/more.txt", "y");
  Make("Recycled.old/kept.txt", "z");
  Make("RECYCLER/walked.txt", "w");
  struct Case { bool skip; int64_t folders, files; size_t rows; };
  // HandleEntry counts a folder before WalkFolder decides to skip it. With the skip on, the root,
  // RECYCLED, Recycled.old and RECYCLER make 4, and deep is never reached. The test is an
  // upper-case prefix match on \RECYCLED, so Recycled.old is skipped too, while RECYCLER differs
  // in its last letter and is walked.
  for (const Case c : {Case{false, 5, 4, 4}, Case{true, 4, 1, 1}}) {
    SCOPED_TRACE(c.skip);
    TCatalogRun run;
    TFakeScanTable table;
    run.ScanTable = &table;
    run.State = run_.State;
    run.State.SkipRecycleBin = c.skip;
    WalkFolder(run, "C:\\", "*.*");
    EXPECT_EQ(run.State.ScannedFolders, c.folders);
    EXPECT_EQ(run.State.ScannedFiles, c.files);
    ASSERT_EQ(table.Rows.size(), c.rows);
    if (c.skip) EXPECT_EQ(table.Rows[0].FileName, "walked.txt");
  }
}

TEST_F(FolderWalkTest, TheVolumesOwnFilesAtTheRootAreNeitherCountedNorRecorded) {
  Make(".volume-label", "BACKUP");
  Make(".volume-serial", "1234-ABCD");
  Make("lost+found/orphan", "o");
  Make("kept.txt", "k");
  // Below the root the same names are user files.
  Make("Sub/.volume-label", "l");
  Make("Sub/lost+found/found.txt", "f");
  run_.State.StartFolder = "C:\\";
  Walk();
  // The root's lost+found is dropped before it is handled, so neither it nor orphan reaches the
  // counters.
  EXPECT_EQ(run_.State.ScannedFolders, 3);  // the root, Sub, Sub\lost+found
  EXPECT_EQ(run_.State.ScannedFiles, 3);
  std::vector<std::string> names;
  for (const TScanRow& row : Rows()) names.push_back(row.FolderName + "|" + row.FileName);
  EXPECT_EQ(names, (std::vector<std::string>{"\\|kept.txt", "\\Sub|.volume-label",
                                             "\\Sub\\lost+found|found.txt"}));
}

TEST(ArchiveTypeOfFile, FollowsTheExtensionAndTheSwitches) {
  TArchiveSwitches all;
  TArchiveSwitches multi;
  multi.HandleArjMultiDisks = true;
  TArchiveSwitches multiNoArj = multi;
  multiNoArj.DoARJ = false;
  TArchiveSwitches noZip;
  noZip.DoZIP = false;
  // Holds the switches by reference, so the sets above must outlive the table of cases.
  struct Case { const char* name; const TArchiveSwitches& sw; int type; };
  const Case cases[] = {
      {"a.arc", all, 1},       {"A.PAK", all, 9},        {"x.zip", all, 12},
      {"x.ZiP", noZip, 0},     {"song.mp3", noZip, 20},  {"photo.jpeg", all, 19},
      {"noext", all, 0},       {"arc", all, 0},          {"tar.zip.txt", all, 0},
      {"BACKUP.A01", multi, 2}, {"BACKUP.a99", multi, 2}, {"BACKUP.A01", all, 0},
      {"BACKUP.A01", multiNoArj, 0}, {"BACKUP.A1", multi, 0}, {"BACKUP.AB1", multi, 0},
  };
  // The text after the last dot decides, which makes tar.zip.txt 0, and a name without a dot is 0
  // even if it reads arc. A switch that is off turns its archive kind into 0 but leaves media
  // kinds alone, as song.mp3 shows.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ArchiveTypeOfFile(c.name, c.sw), c.type);
  }
}

TEST(FolderNameOf, DropsDriveAndTrailingBackslash) {
  // Without the drive only one backslash is left, and the trailing one is removed only from longer
  // names.
  EXPECT_EQ(FolderNameOf("C:\\"), "\\");
  EXPECT_EQ(FolderNameOf("C:\\A\\B\\"), "\\A\\B");
}

TEST_F(FolderWalkTest, OnDemandAsksPerArchiveAndRemembersTheAnswersToAll) {
  MakeZip("Docs/one.zip", {{"a.txt", "a"}});
  MakeZip("Docs/two.zip", {{"b.txt", "b"}});
  struct Case { ui::TModalResult answer; std::string modeAfter; size_t rows; bool aborted; };
  // Entries are handled in name order, so one.zip brings up the only question. Yes to all gives
  // two archives plus two entries, 4 rows; No to all gives the two archives alone.
  const Case cases[] = {
      {ui::mrYesToAll, kExpandAlways, 4, false},
      {ui::mrNoToAll, kExpandNever, 2, false},
      // The archive asked about is still offered; the scan table drops
      // whatever comes after a stop.
      {ui::mrAbort, kExpandNever, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ui::ModalResultName(c.answer));
    // An abort is kept in the process-wide program state, so a stop left by an earlier case would
    // end this walk at once.
    app::ProgramState().OperationAborted = false;
    TCatalogRun run;
    TFakeScanTable table;
    run.ScanTable = &table;
    run.State = run_.State;
    run.State.ConfiguredExpandMode = run.State.CurrentExpandMode = kExpandOnDemand;
    ui::ScriptModal script;
    std::string asked;
    script.Answer<TConfirmExpandArchiveForm>(
        QStringLiteral("TConfirmExpandArchiveForm"), [&](TConfirmExpandArchiveForm& form) {
          asked = form.ArchiveNamePanel->Caption().toStdString();
          return c.answer;
        });
    WalkFolder(run, "C:\\", "*.*");
    EXPECT_EQ(script.Shown().size(), 1u);
    EXPECT_TRUE(asked == "C:\\Docs\\one.zip" || asked == "C:\\Docs\\two.zip") << asked;
    EXPECT_EQ(run.State.CurrentExpandMode, c.modeAfter);
    // Answers to all change only the current mode; the configured one stays as it was.
    EXPECT_EQ(run.State.ConfiguredExpandMode, kExpandOnDemand);
    EXPECT_EQ(table.Rows.size(), c.rows);
    EXPECT_EQ(app::ProgramState().OperationAborted, c.aborted);
  }
}

TEST_F(FolderWalkTest, OnDemandShowsTheReadErrorOfADamagedArchive) {
  Make("bad.arc", "this is no archive at all");
  run_.State.ConfiguredExpandMode = run_.State.CurrentExpandMode = kExpandOnDemand;
  ui::ScriptModal script;
  script.Answer(QStringLiteral("TConfirmExpandArchiveForm"), ui::mrYes);
  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral("Error Processing Archive bad.arc"));
  // The failed read does not end the handling of the file, so bad.arc still gets its own row.
  Walk();
  EXPECT_FALSE(app::ProgramState().OperationAborted);
  ASSERT_EQ(table_.Rows.size(), 1u);
  EXPECT_EQ(table_.Rows[0].FileName, "bad.arc");
}

TEST_F(FolderWalkTest, NeverStillTakesTheMainComment) {
  MakeZip("pack.zip", {{"a.txt", "a"}}, "  Main comment  ");
  MakeZip("Out/other.zip", {{"b.txt", "b"}}, "Not in scope");
  run_.State.StartFolder = "C:\\";
  run_.State.RecurseSubFolders = false;
  run_.State.ConfiguredExpandMode = run_.State.CurrentExpandMode = kExpandNever;
  run_.State.ArchiveSwitches.GetMainComment = true;
  Walk();
  // Under Never no entry is read; the comment comes from the separate branch for ARJ and ZIP files
  // in scope. Out/other.zip is out of scope, so it gets neither a comment nor a row.
  EXPECT_EQ(run_.State.ScannedArchiveEntries, 0);
  ASSERT_EQ(table_.Rows.size(), 1u);
  EXPECT_EQ(table_.Rows[0].FileName, "pack.zip");
  EXPECT_EQ(table_.Rows[0].Comment, "  Main comment  ");
}

TEST_F(FolderWalkTest, FileIdDizBecomesTheCommentAndGoesToTheEntries) {
  MakeZip("tool.zip", {{"FILE_ID.DIZ", "\r\n\n  \r\nBest tool\r\nversion 2\r\n"}, {"tool.exe", "MZ"}});
  TArchiveSwitches& sw = run_.State.ArchiveSwitches;
  // UseDIZ without DIZOverride reads FILE_ID.DIZ only while the comment is empty, which holds here
  // because the ZIP has no archive comment.
  sw.UseDIZ = true;
  sw.CopyMainComment = true;
  Walk();
  // The blank lines at the start and the last line break are gone from the comment, while the
  // entry's size below is still the full 29 bytes.
  const std::string diz = "Best tool\r\nversion 2";
  const std::vector<TScanRow> want = {
      {"tool.zip", "\\", "", SizeOf("tool.zip"), kWhen, 0, diz},
      Entry("FILE_ID.DIZ", "\\", "tool.zip", 29, diz),
      Entry("tool.exe", "\\", "tool.zip", 2, diz),
  };
  EXPECT_EQ(Rows(), want);
}

TEST_F(FolderWalkTest, PicturesGetTheirTechnicalInformation) {
  std::string gif = "GIF89a";
  // The length is given because the bytes contain zeros, at which a plain C string would end.
  // Width and height are stored low byte first: 0x0140 is 320 and 0x00C8 is 200.
  gif += std::string("\x40\x01\xC8\x00\x87\x00\x00", 7);  // 320 x 200, 256 colours
  gif.resize(32, '\0');
  Make("Pics/logo.gif", gif);
  // The expected text comes from the same function the cataloging uses, so this test checks that
  // the text reaches the row, not how it is worded.
  const std::optional<std::string> info = TechnicalInfoText(*MemorySource(gif), kKindGif);
  ASSERT_TRUE(info.has_value());
  Walk();
  ASSERT_EQ(table_.Rows.size(), 1u);
  EXPECT_EQ(table_.Rows[0].Comment, *info);
}

TEST_F(FolderWalkTest, SpecsSeeTheFolderNameAsTheReadersDo) {
  Make("README.TXT", "r");
  Make("Docs/Letter.txt", "l");
  Make("Docs/skip.txt", "s");
  MakeZip("pack.zip", {{"inner.txt", "i"}});
  // The leading backslash ties the spec to the root folder, so Letter.txt in Docs does not match.
  // pack.zip fails both specs and gets no row, yet its entry inner.txt is tested on its own and
  // passes.
  app::ProgramState().IncludeSpecs[3] = "\\*.TXT";
  app::ProgramState().IncludeSpecs[7] = "*.doc";
  Walk();
  // The root folder's files and the entries of the root's archive alike.
  const std::vector<TScanRow> want = {
      {"README.TXT", "\\", "", 1, kWhen, 0, ""},
      Entry("inner.txt", "\\", "pack.zip", 1),
  };
  EXPECT_EQ(Rows(), want);
  table_.Rows.clear();
  app::ProgramState().IncludeSpecs = {};
  app::ProgramState().ExcludeSpecs[0] = "SKIP.*";
  Walk();
  // With no include specs everything passes except skip.txt: README.TXT, Letter.txt, pack.zip and
  // inner.txt remain.
  EXPECT_EQ(table_.Rows.size(), 4u);
}

TEST_F(FolderWalkTest, OneFailingEntryOrFolderNeverStopsTheRun) {
  Make("a.txt", "a");
  Make("Sub/b.txt", "b");
  Make("Sub/c.txt", "c");
  Make("Shut/d.txt", "d");
  table_.FailOn = "b.txt";
  // Permission bits do not keep the superuser out, so under that account Shut is read and d.txt is
  // recorded.
  const bool root = ::geteuid() == 0;
  ::chmod((root_ + "Shut").c_str(), 0);
  Walk();
  ::chmod((root_ + "Shut").c_str(), 0755);
  EXPECT_FALSE(app::ProgramState().OperationAborted);
  std::vector<std::string> names;
  for (const TScanRow& row : table_.Sorted()) names.push_back(row.FileName);
  // c.txt is handled after the failing b.txt, so its row shows that the rest of the folder was
  // still processed.
  EXPECT_EQ(names, (root ? std::vector<std::string>{"a.txt", "d.txt", "c.txt"}
                         : std::vector<std::string>{"a.txt", "c.txt"}));
  const TRunOmissions& o = run_.State.Omissions;
  EXPECT_EQ(o.FailedEntries, 1);
  EXPECT_EQ(o.FailedEntryNames, std::vector<std::string>{"\\Sub\\b.txt"});
  if (!root) {
    EXPECT_EQ(o.UnreadableFolders, 1);
    EXPECT_EQ(o.UnreadableFolderNames, std::vector<std::string>{"\\Shut"});
  }

  // The omissions of the first walk are kept, so this folder is added to them: 1 becomes 2, or 0
  // becomes 1 for the superuser.
  WalkFolder(run_, "Q:\\", "*.*");  // a drive no folder stands for
  EXPECT_FALSE(app::ProgramState().OperationAborted);
  EXPECT_EQ(o.UnreadableFolders, root ? 1 : 2);
}

TEST_F(FolderWalkTest, OnlyRegularFilesAndFoldersAreCounted) {
  Make("file.txt", "12345");
  Make("Sub/inner.txt", "1");
  std::filesystem::create_symlink(root_ + "file.txt", root_ + "link.txt");
  std::filesystem::create_symlink(root_ + "gone", root_ + "dangling");
  // A link to itself can never be resolved; like the dangling one, it has to be passed over
  // without being noted as a failure.
  std::filesystem::create_symlink(root_ + "loop", root_ + "loop");
  std::filesystem::create_directory_symlink(root_ + "Sub", root_ + "SubLink");
  ASSERT_EQ(::mkfifo((root_ + "pipe").c_str(), 0644), 0);
  Walk();
  EXPECT_EQ(run_.State.ScannedFolders, 2);
  EXPECT_EQ(run_.State.ScannedFiles, 2);
  // Five bytes of file.txt plus one of inner.txt; following link.txt or SubLink would count them
  // again.
  EXPECT_EQ(run_.State.ScannedFileBytes, 6);
  EXPECT_EQ(table_.Rows.size(), 2u);
  EXPECT_FALSE(run_.State.Omissions.Any());
}

}  // namespace
}  // namespace cataloging
