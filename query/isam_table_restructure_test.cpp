/*
 * Runs TIsamTable's restructuring, verification and repair against table files in a test folder.
 * The base fixture writes twelve rows, keeps what they read back as, and closes the table, because
 * these operations refuse an open one. A restructuring test then loads the definition lists, edits
 * them, runs the change and compares rows, reported losses, progress and file names with that
 * starting state. The verification fixture builds on the same table, damages header bytes on disk,
 * and compares the table's log with the engine's own findings before and after a repair.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "data/database_error.h"
#include "query/isam_table.h"
#include "query/isam_testing.h"
#include "storage/files/data_file_header.h"
#include "storage/index/index_file_header.h"
#include "storage/runtime/engine_error.h"

namespace query {
namespace {

namespace fs = std::filesystem;
using testing::TSessionTest;

// The fixed text for the case without an exception makes a missing error show up as a plain string
// mismatch in EXPECT_EQ.
template <class F>
std::string MessageOf(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

// Returns 0 when f ends normally. Exceptions of other types pass through, so they fail the test
// instead of looking like a missing engine error.
uint16_t EngineCodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const storage::EIsamEngineError& e) {
    return e.ErrorCode;
  }
  return 0;
}

// The defaulted comparison lets whole vectors of losses be checked at once, including their order
// and number.
struct TLoss {
  TDataLossCause Cause;
  std::string Context;
  bool operator==(const TLoss&) const = default;
};

// Files(FileName string 16, VolumeLabel string 11, Size, Memo, Tag) with a
// primary index on FileName;VolumeLabel and ByVolume.
class TableRestructureTest : public TSessionTest {
 protected:
  // Row 1 is given file-101-long.txt, 17 characters for a field of 16, so Before is read back from
  // the table instead of being built from the assigned strings. Odd rows get labels such as
  // VOLUME-1 and even rows VOL; rows 3, 6, 9 and 12 have a memo.
  void SetUp() override {
    Table.SetDatabaseName(Folder.Folder);
    Table.SetTableName("Files");
    Table.FieldDefs().Add("FileName", data::ftString, 16, true);
    Table.FieldDefs().Add("VolumeLabel", data::ftString, 11);
    Table.FieldDefs().Add("Size", data::ftInteger);
    Table.FieldDefs().Add("Memo", data::ftMemo);
    Table.FieldDefs().Add("Tag", data::ftAutoInc);
    Table.IndexDefs().Add("", "FileName;VolumeLabel", data::ixPrimary | data::ixUnique | data::ixCaseInsensitive);
    Table.IndexDefs().Add("ByVolume", "VolumeLabel", 0);
    Table.CreateTable();
    Table.Open();
    for (int i = 1; i <= 12; ++i) {
      Table.Append();
      Table.FieldByName("FileName").SetAsString("file-" + std::to_string(100 + i) + "-long.txt");
      Table.FieldByName("VolumeLabel").SetAsString(i % 2 == 0 ? "VOL" : "VOLUME-" + std::to_string(i));
      Table.FieldByName("Size").SetAsInteger(i * 10);
      if (i % 3 == 0) Table.FieldByName("Memo").SetAsString("comment " + std::to_string(i));
      Table.Post();
    }
    Before = Rows();
    Table.Close();
  }

  // Returns one string per row in the current index order; row 3 contains "|VOLUME-3|30|comment
  // 3|". The table is left open or closed as it was found, so the call can stand between
  // operations that need it closed.
  std::vector<std::string> Rows() {
    const bool wasActive = Table.Active();
    if (!wasActive) Table.Open();
    std::vector<std::string> rows;
    for (Table.First(); !Table.Eof(); Table.Next())
      rows.push_back(Table.FieldByName("FileName").AsString() + "|" + Table.FieldByName("VolumeLabel").AsString() +
                     "|" + Table.FieldByName("Size").AsString() + "|" + Table.FieldByName("Memo").AsString() + "|" +
                     Table.FieldByName("Tag").AsString());
    if (!wasActive) Table.Close();
    return rows;
  }

  // Must come before a test edits the lists. Calling it again under the same table name keeps
  // field edits already made, as the loading test shows.
  void Load() {
    Table.RestructureFieldDefs().LoadFromTable();
    Table.RestructureIndexDefs().LoadFromTable();
  }

  // Sets the handlers anew on each call, but Losses and Progress keep growing, so a second call in
  // one test adds to what the first reported.
  void Restructure(bool noBackup = true, int32_t lastAutoInc = -1) {
    Table.OnDataLost = [this](TIsamTable&, TDataLossCause cause, const std::string& context, bool& proceed,
                              bool& stop) {
      Losses.push_back({cause, context});
      // Without a hook, proceed and stop stay as the table passed them in.
      if (OnLoss) OnLoss(proceed, stop);
    };
    Table.OnRestructureProgress = [this](TIsamTable&, uint16_t percent) { Progress.push_back(percent); };
    Table.RestructureTable(0, 0, 0, 0, false, "", "", 512, lastAutoInc, noBackup);
  }

  // directory_iterator gives entries in no specified order, so the names are sorted before they
  // can be compared with a fixed list.
  std::vector<std::string> FilesOnDisk() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Folder.Folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Declared before Table, and members are destroyed in reverse order, so the table goes first and
  // the folder object outlives it.
  testing::TTestFolder Folder;
  TIsamTable Table;
  std::vector<std::string> Before;
  std::vector<TLoss> Losses;
  std::vector<uint16_t> Progress;
  // Optional hook a test sets before Restructure to answer a loss; the arguments are proceed and
  // stop, in that order.
  std::function<void(bool&, bool&)> OnLoss;
};

// Each case offers one bad definition next to a good one and checks the exact message. NAME
// clashes with Name, so names are compared without case, while the message quotes the new
// spelling.
TEST_F(TableRestructureTest, DefinitionListsRefuseBadDefinitions) {
  TRestructureFieldDefs& fields = Table.RestructureFieldDefs();
  fields.AddDefinition(1, "Name", data::ftString, 10, false);
  struct TCase {
    const char* Name;
    std::function<void()> Add;
    std::string Message;
  };
  const TCase cases[] = {
      {"no name", [&] { fields.AddDefinition(2, "", data::ftString, 5, false); }, "Field name missing"},
      {"same name", [&] { fields.AddDefinition(2, "NAME", data::ftString, 5, false); },
       "Duplicate field name 'NAME'"},
      {"string of 0", [&] { fields.AddDefinition(2, "A", data::ftString, 0, false); }, "Invalid field size"},
      {"string of 251", [&] { fields.AddDefinition(2, "A", data::ftString, 251, false); }, "Invalid field size"},
      {"BCD of 33", [&] { fields.AddDefinition(2, "A", data::ftBCD, 33, false); }, "Invalid field size"},
      {"date of 1", [&] { fields.AddDefinition(2, "A", data::ftDate, 1, false); }, "Invalid field size"},
      {"unknown field", [&] { fields.FindDefinition("Nothing"); }, "Field 'Nothing' not found"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(MessageOf(c.Add), c.Message);
  }
  // A refused definition must leave nothing behind: only Name remains.
  EXPECT_EQ(fields.Count(), 1);
  TRestructureIndexDefs& indexes = Table.RestructureIndexDefs();
  indexes.AddDefinition("ByName", "Name", 0, 0);
  EXPECT_EQ(MessageOf([&] { indexes.AddDefinition("byname", "Name", 0, 0); }), "Duplicate index name 'byname'");
}

TEST_F(TableRestructureTest, LoadingReadsTheTableOnceUntilItsNameChanges) {
  Load();
  TRestructureFieldDefs& fields = Table.RestructureFieldDefs();
  ASSERT_EQ(fields.Count(), 5);
  EXPECT_EQ(fields.DefinitionAt(0).Name, "FileName");
  EXPECT_EQ(fields.DefinitionAt(0).Size, 16);
  EXPECT_EQ(fields.DefinitionAt(4).DataType, data::ftAutoInc);
  TRestructureIndexDefs& indexes = Table.RestructureIndexDefs();
  ASSERT_EQ(indexes.Count(), 2);
  EXPECT_EQ(indexes.DefinitionAt(0).Fields, "FileName;VolumeLabel");
  EXPECT_EQ(indexes.DefinitionAt(0).Options, data::ixPrimary | data::ixUnique | data::ixCaseInsensitive);
  EXPECT_EQ(indexes.DefinitionAt(1).Name, "ByVolume");

  // The edit in the list must survive a second load, so 40 is expected here and not the 16 stored
  // in the table.
  fields.DefinitionAt(0).Size = 40;
  fields.LoadFromTable();
  EXPECT_EQ(fields.DefinitionAt(0).Size, 40);
  // The name ends as it began, but changing it away and back makes the next load read the table
  // again, which drops the edited 40.
  Table.SetTableName("Other");
  Table.SetTableName("Files");
  fields.LoadFromTable();
  EXPECT_EQ(fields.DefinitionAt(0).Size, 16);
}

TEST_F(TableRestructureTest, WideningKeepsEveryValueAndNoBackupLeavesNoBackups) {
  Load();
  Table.RestructureFieldDefs().FindDefinition("FileName").Size = 40;
  Restructure();
  EXPECT_EQ(Rows(), Before);
  EXPECT_TRUE(Losses.empty());
  // back() on an empty vector is undefined, so the test has to stop here if no progress was
  // reported.
  ASSERT_FALSE(Progress.empty());
  EXPECT_EQ(Progress.back(), 100);
  // FieldDefs was filled with size 16 in SetUp; marking it out of date before Open lets the size
  // come from the restructured table.
  Table.FieldDefs().Updated = false;
  Table.Open();
  EXPECT_EQ(Table.FieldByName("FileName").Size(), 40);
  Table.Close();
  EXPECT_EQ(FilesOnDisk(), (std::vector<std::string>{"Files.BLB", "Files.DAT", "Files.IDX"}));
}

TEST_F(TableRestructureTest, NarrowingReportsTheCutRowsThroughOnDataLost) {
  Load();
  Table.RestructureFieldDefs().FindDefinition("VolumeLabel").Size = 3;
  // Removes ByVolume. The primary index still contains VolumeLabel, but the file names all differ,
  // so cutting every label to VOL makes no duplicate keys and only conversion losses are reported.
  Table.RestructureIndexDefs().Delete(1);
  Restructure(false);
  // The six odd rows hold "VOLUME-n"; the even ones "VOL" fits.
  EXPECT_EQ(Losses, std::vector<TLoss>(6, TLoss{dlFieldConversion, "VolumeLabel"}));
  const std::vector<std::string> after = Rows();
  ASSERT_EQ(after.size(), Before.size());
  // The bars on both sides make this match the whole label, so an uncut VOLUME-1 would not pass.
  for (const std::string& row : after) EXPECT_NE(row.find("|VOL|"), std::string::npos) << row;
  EXPECT_EQ(FilesOnDisk(), (std::vector<std::string>{"Files.BBK", "Files.BLB", "Files.DAT", "Files.DBK",
                                                     "Files.IBK", "Files.IDX"}));
}

TEST_F(TableRestructureTest, APrimaryDefinitionInThirdPlaceBecomesThePrimaryIndex) {
  Load();
  TRestructureIndexDefs& indexes = Table.RestructureIndexDefs();
  // The old primary index becomes a named, merely unique one, so that the list holds a single
  // primary definition once the next one is added.
  indexes.DefinitionAt(0).Options = data::ixUnique;
  indexes.DefinitionAt(0).Name = "ByFile";
  // The sizes run from 10 to 120 without repeats, so a unique index on them loses no row.
  indexes.AddDefinition("", "Size", data::ixPrimary | data::ixUnique, 0);
  Restructure();
  EXPECT_TRUE(Losses.empty());
  Table.Open();
  EXPECT_EQ(Table.FieldByName("Size").AsInteger(), 10);
  Table.Last();
  EXPECT_EQ(Table.FieldByName("Size").AsInteger(), 120);
  Table.Close();
  Table.UpdateIndexDefs();
  ASSERT_EQ(Table.IndexDefs().Count(), 3);
  // Size order and file name order agree on these rows, so it is this check that tells the new
  // primary index from the old one.
  EXPECT_EQ(Table.IndexDefs()[0].Fields, "Size");
  EXPECT_TRUE(Table.VerifyTable());
}

TEST_F(TableRestructureTest, TheEngineRefusesMoreIndexesThanItHasSlots) {
  for (const int count : {31, 32, 257}) {
    SCOPED_TRACE(count);
    Load();
    TRestructureIndexDefs& indexes = Table.RestructureIndexDefs();
    // The primary index and ByVolume are there already.
    while (indexes.Count() > 2) indexes.Delete(indexes.Count() - 1);
    // A count of 31 adds By2 to By31, thirty definitions. With ByVolume that makes 31 secondary
    // indexes beside the primary one, the smallest number refused here.
    for (int i = 2; i <= count; ++i) indexes.AddDefinition("By" + std::to_string(i), "Size", 0, 0);
    uint16_t code = 0;
    try {
      Restructure();
    } catch (const storage::EIsamEngineError& error) {
      code = error.ErrorCode;
    }
    EXPECT_EQ(code, 9487);
    // The refusal must leave the stored table alone, with its two indexes and all rows.
    Table.UpdateIndexDefs();
    EXPECT_EQ(Table.IndexDefs().Count(), 2);
    EXPECT_EQ(Rows(), Before);
  }
}

TEST_F(TableRestructureTest, AutoIncrementValueAndAStopFromOnDataLost) {
  Load();
  // -1 is the default the other tests pass; -5 is refused before any loss is reported, which the
  // count of one below depends on.
  EXPECT_EQ(EngineCodeOf([&] { Restructure(true, -5); }), 9492);
  Table.RestructureFieldDefs().Delete(3);  // the memo
  // Four rows hold a memo, yet the deleted field is reported once. Answering no ends the run
  // without an exception and keeps the old table, including Files.BLB.
  OnLoss = [](bool& proceed, bool&) { proceed = false; };
  Restructure();
  ASSERT_EQ(Losses.size(), 1u);
  EXPECT_EQ(Losses[0], (TLoss{dlFieldDeletion, "Memo"}));
  EXPECT_EQ(Rows(), Before);
  EXPECT_EQ(FilesOnDisk(), (std::vector<std::string>{"Files.BLB", "Files.DAT", "Files.IDX"}));
}

// ---------------------------------------------------------------- verify and repair

struct TReport {
  std::vector<std::string> Log;
  std::vector<std::pair<std::string, uint16_t>> Progress;
  // The lines between the start and completion lines.
  std::vector<std::string> Findings() const {
    // With fewer than two lines the range would run backwards, so the log is returned whole and an
    // incomplete one stays visible. Exactly two lines give an empty list.
    return Log.size() < 2 ? Log : std::vector<std::string>(Log.begin() + 1, Log.end() - 1);
  }
};

class TableVerifyTest : public TableRestructureTest {
 protected:
  // The handlers refer to report and stay set after the return, so report has to live until they
  // are replaced or no longer called.
  bool Verify(TReport& report) {
    Table.OnVerifyLog = [&](TIsamTable&, const std::string& line) { report.Log.push_back(line); };
    Table.OnVerifyProgress = [&](TIsamTable&, const std::string& step, uint16_t percent) {
      report.Progress.emplace_back(step, percent);
    };
    return Table.VerifyTable();
  }
  // The result tells whether the table was sound when the repair began: it is false even when
  // everything found was fixed. With force the indexes are rebuilt on a sound table too.
  bool Repair(TReport& report, bool force) {
    Table.OnRepairLog = [&](TIsamTable&, const std::string& line) { report.Log.push_back(line); };
    Table.OnRepairProgress = [&](TIsamTable&, const std::string& step, uint16_t percent) {
      report.Progress.emplace_back(step, percent);
    };
    return Table.RepairTable(force);
  }
  // The engine's own findings on the same files, through a cursor of its own.
  std::vector<std::string> EngineFindings() {
    TReport report;
    storage::TDataCursor cursor(GetDefaultSession().OpenDatabase(Folder.Folder, nullptr).Handle());
    cursor.StoreTableName("Files");
    cursor.StoreExclusive(true);
    cursor.SetLogCallback(&report, [](void* owner, storage::TDataCursor*, const std::string& line) {
      static_cast<TReport*>(owner)->Log.push_back(line);
      return true;
    });
    // With these arguments the damage stays in place: the test below verifies afterwards and
    // expects the same findings.
    cursor.RepairTable(true, false, false, true, false);
    return report.Findings();
  }
  // Overwrites four bytes at the given offset, lowest byte first, so 11 becomes 0B 00 00 00.
  // Opening for both reading and writing keeps the rest of the file, where writing alone would
  // truncate it.
  void Patch(const char* extension, int64_t at, int32_t value) {
    std::fstream file(Folder.Folder + "Files" + extension, std::ios::binary | std::ios::in | std::ios::out);
    char bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
    file.seekp(at);
    file.write(bytes, 4);
  }
};

TEST_F(TableVerifyTest, ASoundTableLogsOnlyItsStartAndEnd) {
  TReport report;
  EXPECT_TRUE(Verify(report));
  ASSERT_EQ(report.Log.size(), 2u);
  // rfind with position 0 matches only at the start of the line, which leaves the time at its end
  // unchecked.
  EXPECT_EQ(report.Log[0].rfind("Verification of table Files started at ", 0), 0u);
  EXPECT_EQ(report.Log[1].rfind("Verification of table Files completed at ", 0), 0u);
  ASSERT_FALSE(report.Progress.empty());
  EXPECT_EQ(report.Progress.front(), (std::pair<std::string, uint16_t>{"Verifying headers", 0}));
  EXPECT_EQ(report.Progress.back(), (std::pair<std::string, uint16_t>{"Verifying record and BLOB data", 100}));

  TReport rebuild;
  EXPECT_TRUE(Repair(rebuild, true));
  EXPECT_TRUE(rebuild.Findings().empty());
  EXPECT_EQ(rebuild.Progress.back(), (std::pair<std::string, uint16_t>{"Rebuilding indexes", 100}));
  EXPECT_EQ(Rows(), Before);
}

TEST_F(TableVerifyTest, DamagedTablesGiveTheEnginesLinesAndRepairMendsThem) {
  // The index header counts one record too few, and the data header's last
  // record ID lies below the highest ID in use.
  Patch(".IDX", storage::TIndexFileHeader::kRecordCountAt, 11);
  std::vector<uint8_t> header(storage::TDataFileHeader::kSize);
  {
    std::ifstream in(Folder.Folder + "Files.DAT", std::ios::binary);
    in.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(header.size()));
  }
  storage::TDataFileHeader decoded = storage::TDataFileHeader::DecodeFrom(header.data());
  decoded.LastRecordId = 5;
  decoded.EncodeTo(header.data());
  {
    // The inner block closes the stream, so the changed header is written out before the engine
    // opens the file.
    std::fstream out(Folder.Folder + "Files.DAT", std::ios::binary | std::ios::in | std::ios::out);
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
  }

  const std::vector<std::string> engine = EngineFindings();
  TReport verify;
  EXPECT_FALSE(Verify(verify));
  EXPECT_EQ(verify.Findings(), engine);
  EXPECT_EQ(verify.Findings(), (std::vector<std::string>{"Indexes do not match record data and are invalid",
                                                         "Invalid next available record ID (auto-increment)"}));

  TReport repair;
  // False reports the damage found, not a failed repair; the second Verify below shows that the
  // table is sound again.
  EXPECT_FALSE(Repair(repair, false));
  EXPECT_EQ(repair.Findings(),
            (std::vector<std::string>{"Indexes do not match record data and are invalid, starting to fix indexes",
                                      "Invalid indexes fixed",
                                      "Invalid next available record ID (auto-increment), error fixed"}));
  EXPECT_NE(std::find(repair.Progress.begin(), repair.Progress.end(),
                      std::pair<std::string, uint16_t>{"Repairing indexes", 100}),
            repair.Progress.end());
  TReport again;
  EXPECT_TRUE(Verify(again));
  EXPECT_EQ(Rows(), Before);
}

TEST_F(TableVerifyTest, AnOpenTableIsRefused) {
  Table.Open();
  EXPECT_EQ(MessageOf([&] { Table.VerifyTable(); }), std::string(data::kDataSetOpen));
  EXPECT_EQ(MessageOf([&] { Table.RestructureTable(0, 0, 0, 0, false, "", "", 512, -1, true); }),
            std::string(data::kDataSetOpen));
}

}  // namespace
}  // namespace query
