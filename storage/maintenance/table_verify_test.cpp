/*
 * Damages the files of a small real table byte by byte and checks what verification reports, what
 * repair mends and which rows survive. The usual path is to build and fill the table, change its
 * bytes through raw file access, verify, repair, verify again and read the rows back. Expected log
 * lines are spelled out in full, so a change in the wording of a finding has to be made here too.
 * A second fixture runs the harshest cases in a child process, with limits on time and memory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/bytes.h"
#include "storage/cursor/cursor_testing.h"
#include "storage/expressions/field_types.h"
#include "storage/files/blob_file_header.h"
#include "storage/files/data_file_header.h"
#include "storage/index/index_file_header.h"
#include "storage/runtime/engine_error.h"
#include "storage/tables/transactions.h"

namespace storage {
namespace {

using testing::ErrorCodeOf;
using testing::Field;
using testing::TCursorTest;

constexpr uint16_t kCode = 1, kName = 2, kMemo = 3;
constexpr int32_t kFieldCount = 3;

// A table of three fields (code, name, memo) with a primary index on the
// code and a unique secondary index on the name; its files are changed
// byte by byte between runs.
class TableVerifyTest : public TCursorTest {
 public:
  void SetUp() override {
    TCursorTest::SetUp();
    MakeTable();
  }

  // Index entry 0 is the primary index on the code, entry 1 is ByName. A different nameLength
  // changes the key size of ByName, which one test uses to get an index file that does not fit
  // this table.
  static testing::TTableSpec Spec(uint8_t nameLength = 20) {
    testing::TTableSpec spec{.Fields = {Field("Code", kFieldInteger), Field("Name", kFieldString, nameLength),
                                        Field("Memo", kFieldBlob, 0, kSubtypeMemo)}};
    spec.Indexes[0].FieldNumbers[0] = kCode;
    spec.Indexes[1].Name = "ByName";
    spec.Indexes[1].FieldNumbers[0] = kName;
    spec.Indexes[1].Unique = true;
    // Counts the secondary indexes only; the primary index in entry 0 is not included.
    spec.IndexCount = 1;
    return spec;
  }

  // The table made anew, empty.
  void MakeTable() {
    for (const char* ext : {".DAT", ".IDX", ".BLB"}) std::filesystem::remove(PathOf(ext));
    Create("T", Spec());
    auto c = OpenCursor("T");
    // Record size and field offsets are taken from the engine, not worked out here, so the byte
    // positions used for the damage follow the real layout.
    RecordSize = c->RecordSize;
    for (uint16_t i = 1; i <= kFieldCount; ++i) {
      TFieldDescriptor d;
      c->CopyTableFieldDesc(i, d);
      Offsets[i] = d.Offset;
    }
  }

  // Appends records 1..count with codes 1..count; the odd ones get a memo.
  void Fill(int count) {
    auto c = OpenCursor("T");
    for (int i = 1; i <= count; ++i) {
      auto row = NewRecord(*c);
      SetInt(*c, row, kCode, i);
      SetText(*c, row, kName, "N" + std::to_string(i));
      if (i % 2 == 1) {
        // A text of 700 bytes does not fit into one 512-byte block, so each memo takes a chain of
        // two. The letter depends on the code, 'b' for 1 and 'd' for 3, so a memo read from the
        // wrong chain shows. MemoOf must give the same text.
        const std::string memo(700, static_cast<char>('a' + i));
        int32_t size = -1;
        ASSERT_EQ(c->OpenBlob(kMemo, row.data(), false, size, true, false, 2), 0);
        ASSERT_EQ(c->PutBlob(kMemo, row.data(), false, static_cast<int32_t>(memo.size()),
                                 reinterpret_cast<const uint8_t*>(memo.data()), 0), 0);
      }
      c->AppendRecord(row.data(), true);
    }
  }

  struct TRun {
    bool Result = false;
    std::vector<std::string> Log;
    std::vector<std::pair<std::string, int32_t>> Progress;
    bool Logged(const std::string& line) const { return std::find(Log.begin(), Log.end(), line) != Log.end(); }
    // The lines between the start and completion lines.
    std::vector<std::string> Findings() const {
      // A log shorter than two lines comes back whole, so a run that broke off early still shows
      // what it wrote.
      return Log.size() < 2 ? Log : std::vector<std::string>(Log.begin() + 1, Log.end() - 1);
    }
  };

  // Runs RepairTable on a new exclusive cursor and collects what the two callbacks receive. The
  // run object is passed as owner and must outlive the cursor's calls. Blob owners are not adopted
  // here, so a block with a foreign owner counts as damage.
  TRun Run(bool verifyOnly, bool rebuild = false) {
    TRun run;
    auto c = NewCursor("T", true);
    c->SetLogCallback(&run, [](void* owner, TDataCursor*, const std::string& line) {
      static_cast<TRun*>(owner)->Log.push_back(line);
      return true;
    });
    c->SetSteppedProgressCallback(&run, [](void* owner, TDataCursor*, const std::string& step, int32_t percent) {
      static_cast<TRun*>(owner)->Progress.emplace_back(step, percent);
      return true;
    });
    run.Result = c->RepairTable(verifyOnly, false, true, true, rebuild);
    EXPECT_FALSE(c->Open);
    return run;
  }
  TRun Verify() { return Run(true); }
  TRun Repair(bool rebuild = false) { return Run(false, rebuild); }

  // Byte access to the table's files.
  std::string PathOf(const char* ext) const { return Folder.Folder + "T" + ext; }
  // The buffer starts zeroed and the read is not checked, so bytes past the end of the file come
  // back as 0.
  std::vector<uint8_t> ReadAt(const char* ext, int64_t at, size_t n) const {
    std::ifstream in(PathOf(ext), std::ios::binary);
    std::vector<uint8_t> bytes(n);
    in.seekg(at);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(n));
    return bytes;
  }
  // Opening for both reading and writing keeps the rest of the file; opening for output alone
  // would empty it first.
  void WriteAt(const char* ext, int64_t at, const std::vector<uint8_t>& bytes) const {
    std::fstream out(PathOf(ext), std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(at);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  static std::vector<uint8_t> I32(int32_t v) {
    std::vector<uint8_t> b(4);
    platform::PutI32(b.data(), v);
    return b;
  }
  // Records are numbered from 1, so record 3 starts two record sizes into the data area. Its first
  // byte is the deleted mark, and the link to the next free record follows at +1.
  int64_t RecordAt(int32_t n) const { return DataAreaOffset(kFieldCount) + int64_t{RecordSize} * (n - 1); }
  int64_t FieldAt(int32_t n, uint16_t field) const { return RecordAt(n) + Offsets[field]; }
  int32_t ReadI32(const char* ext, int64_t at) const { return platform::GetI32(ReadAt(ext, at, 4).data()); }
  // The reference starts with one flag byte, so the block number lies one byte further on; 0 means
  // that the value has no blocks.
  int32_t MemoBlock(int32_t n) const { return ReadI32(".DAT", FieldAt(n, kMemo) + 1); }
  TDataFileHeader DataHeader() const {
    return TDataFileHeader::DecodeFrom(ReadAt(".DAT", 0, TDataFileHeader::kSize).data());
  }
  void PutDataHeader(const TDataFileHeader& h) const {
    std::vector<uint8_t> bytes(TDataFileHeader::kSize);
    h.EncodeTo(bytes.data());
    WriteAt(".DAT", 0, bytes);
  }
  TBlobFileHeader BlobHeader() const {
    return TBlobFileHeader::DecodeFrom(ReadAt(".BLB", 0, TBlobFileHeader::kSize).data());
  }
  TBlobFileHeader BlobHeaderAt() const { return BlobHeader(); }
  void PutBlobHeader(const TBlobFileHeader& h) const {
    std::vector<uint8_t> bytes(TBlobFileHeader::kSize);
    h.EncodeTo(bytes.data());
    WriteAt(".BLB", 0, bytes);
  }
  // Blocks are 512 bytes long and numbered from 1, so block 3 starts 1024 bytes behind the blob
  // file's header. Within a block, the link to the next one lies at +4.
  static int64_t BlockAt(int32_t block) { return TBlobFileHeader::kSize + int64_t{512} * (block - 1); }
  // Field numbers start at 1 as well, so the descriptor of field 2 lies one descriptor size behind
  // the header.
  static int64_t DescriptorAt(int field) {
    return TDataFileHeader::kSize + int64_t{TFieldDescriptor::kSize} * (field - 1);
  }
  std::vector<uint8_t> FileBytes(const char* ext) const {
    std::ifstream in(PathOf(ext), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void Resize(const char* ext, int64_t size) const { std::filesystem::resize_file(PathOf(ext), size); }

  // The memo expected for a code, equal to what Fill writes: even codes have none. Codes up to 25
  // give a letter, which covers 21 and 23 used further down.
  static std::string MemoOf(int32_t code) {
    return code % 2 == 1 ? std::string(700, static_cast<char>('a' + code)) : "";
  }

  struct TRow {
    std::string Name, Memo;
    bool operator==(const TRow&) const = default;
  };
  // Every row reachable through a cursor, by code, with its memo read
  // whole; a memo that cannot be read shows as "<error n>".
  std::map<int32_t, TRow> Rows() {
    std::map<int32_t, TRow> rows;
    auto c = Open();
    c->SetToBegin();
    std::vector<uint8_t> row(c->RecordSize);
    while (c->GetNextRecord(row.data()) == 0) {
      TRow r{GetText(*c, row, kName), ""};
      int32_t size = 0;
      uint16_t opened = 0;
      // An error may be raised or returned as a code; both ways end in the same "<error n>" text,
      // so one unreadable memo does not hide the other rows.
      try {
        opened = c->OpenBlob(kMemo, row.data(), false, size, false, false, 1);
      } catch (const std::exception& error) {
        opened = EngineErrorCodeOf(error);
      }
      if (opened == 0) {
        r.Memo.assign(static_cast<size_t>(std::max(size, 0)), '\0');
        int32_t count = 0;
        if (size > 0) c->GetBlob(kMemo, row.data(), false, count, size, reinterpret_cast<uint8_t*>(r.Memo.data()), 0);
        c->FreeBlob(kMemo, row.data(), false, false);
      } else {
        r.Memo = "<error " + std::to_string(opened) + ">";
      }
      rows[GetInt(*c, row, kCode)] = r;
    }
    return rows;
  }
  // Deletes through the engine, so the free chains it leaves are proper ones. The walk goes by
  // code, so {4, 7} frees record 4 first and the data file's chain then runs 7, 4, end.
  void DeleteCodes(const std::set<int32_t>& codes) {
    auto c = Open();
    c->SetToBegin();
    std::vector<uint8_t> row(c->RecordSize);
    while (c->GetNextRecord(row.data()) == 0)
      if (codes.contains(GetInt(*c, row, kCode))) c->DeleteRecord(row.data(), false);
  }
  // Stores the memo before the record, the way an application does, so an append that fails has
  // already taken blocks. An even code stores a memo of size 0.
  void AppendRow(int32_t code) {
    auto c = Open();
    auto row = NewRecord(*c);
    SetInt(*c, row, kCode, code);
    SetText(*c, row, kName, "N" + std::to_string(code));
    const std::string memo = MemoOf(code);
    int32_t size = -1;
    ASSERT_EQ(c->OpenBlob(kMemo, row.data(), false, size, true, false, 2), 0);
    ASSERT_EQ(c->PutBlob(kMemo, row.data(), false, static_cast<int32_t>(memo.size()),
                         reinterpret_cast<const uint8_t*>(memo.data()), 0), 0);
    c->AppendRecord(row.data(), true);
  }

  std::unique_ptr<TDataCursor> Open(bool exclusive = false) { return OpenCursor("T", exclusive); }
  int32_t LiveCount() { return OpenCursor("T")->TableRecordCount(); }

  uint16_t RecordSize = 0;
  uint16_t Offsets[kFieldCount + 1] = {};
};

const std::string kVerifyStart = "Verification of table T started at ";
const std::string kVerifyEnd = "Verification of table T completed at ";

TEST_F(TableVerifyTest, GuardsRefuseOpenSharedAndReadOnlyCursors) {
  auto open = OpenCursor("T", true);
  // The refusals differ by code: 10031 for a cursor that is already open, 10253 for one that is
  // not exclusive and 11013 for a repair through a read-only one. A verification writes nothing,
  // so it may run read-only.
  EXPECT_EQ(ErrorCodeOf([&] { open->RepairTable(true, false, false, false, false); }), 10031);
  open.reset();
  auto shared = NewCursor("T", false);
  EXPECT_EQ(ErrorCodeOf([&] { shared->RepairTable(true, false, false, false, false); }), 10253);
  auto readOnly = NewCursor("T", true);
  readOnly->StoreReadOnly(true);
  EXPECT_EQ(ErrorCodeOf([&] { readOnly->RepairTable(false, false, false, false, false); }), 11013);
  EXPECT_TRUE(readOnly->RepairTable(true, false, false, false, false));
  // The mode must be off again after the run, or later use of the cursor would go on as a repair.
  EXPECT_FALSE(readOnly->RepairMode);
}

TEST_F(TableVerifyTest, SoundTableLogsStartAndEndOnlyAndReportsSteppedProgress) {
  Fill(40);
  const TRun run = Verify();
  EXPECT_TRUE(run.Result);
  ASSERT_EQ(run.Log.size(), 2u);
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix;
  // the time behind it changes from run to run.
  EXPECT_EQ(run.Log[0].rfind(kVerifyStart, 0), 0u) << run.Log[0];
  EXPECT_EQ(run.Log[1].rfind(kVerifyEnd, 0), 0u) << run.Log[1];
  EXPECT_GT(run.Log[0].size(), kVerifyStart.size());  // the time follows
  ASSERT_GE(run.Progress.size(), 4u);
  EXPECT_EQ(run.Progress[0], std::make_pair(std::string("Verifying headers"), 0));
  EXPECT_EQ(run.Progress[1], std::make_pair(std::string("Verifying headers"), 100));
  // Starting from 0, each percentage must be higher than the one before, so no value is reported
  // twice, and the last one must be 100.
  int32_t last = 0;
  for (size_t i = 2; i < run.Progress.size(); ++i) {
    EXPECT_EQ(run.Progress[i].first, "Verifying record and BLOB data");
    EXPECT_GT(run.Progress[i].second, last);
    last = run.Progress[i].second;
  }
  EXPECT_EQ(last, 100);

  // A repair that rebuilds the indexes of a sound table finds nothing and
  // leaves every record reachable through them.
  const TRun rebuilt = Repair(true);
  // Asking for a rebuild is no finding, so the result stays true although the index file was
  // written anew.
  EXPECT_TRUE(rebuilt.Result);
  EXPECT_TRUE(rebuilt.Findings().empty()) << rebuilt.Log[1];
  EXPECT_EQ(rebuilt.Log[0].rfind("Repair of table T started at ", 0), 0u);
  EXPECT_EQ(rebuilt.Log[1].rfind("Repair of table T completed at ", 0), 0u);
  EXPECT_EQ(rebuilt.Progress.front(), std::make_pair(std::string("Repairing headers"), 0));
  EXPECT_EQ(rebuilt.Progress.back(), std::make_pair(std::string("Rebuilding indexes"), 100));
  EXPECT_EQ(LiveCount(), 40);
  EXPECT_TRUE(Verify().Result);
}

TEST_F(TableVerifyTest, EmptyTableReportsOnlyTheFinalRecordProgress) {
  // Without records the loop in the run makes no report at all; the single 100 comes from the
  // closing call to Finish.
  const TRun run = Verify();
  EXPECT_TRUE(run.Result);
  const std::vector<std::pair<std::string, int32_t>> expected = {
      {"Verifying headers", 0}, {"Verifying headers", 100}, {"Verifying record and BLOB data", 100}};
  EXPECT_EQ(run.Progress, expected);
}

TEST_F(TableVerifyTest, DuplicateUniqueKeyDeletesTheSecondRecordMet) {
  Fill(4);
  // Record 3 takes record 1's name: the unique name index cannot hold both.
  WriteAt(".DAT", FieldAt(3, kName), ReadAt(".DAT", FieldAt(1, kName), 21));
  // No block is free yet, so a free chain that exists after the repair can only come from the memo
  // of record 3.
  EXPECT_EQ(BlobHeader().FirstFreeBlock, 0);

  // Record 3's image now gives the key N1, which the index holds for record 1 and not for record
  // 3, so the lookup by key and record number fails.
  const TRun verified = Verify();
  EXPECT_FALSE(verified.Result);
  EXPECT_EQ(verified.Findings(), std::vector<std::string>{"Indexes do not match record data and are invalid"});

  const TRun repaired = Repair();
  EXPECT_FALSE(repaired.Result);
  const std::vector<std::string> expected = {
      "Indexes do not match record data and are invalid, starting to fix indexes",
      "Error rebuilding index keys for physical record # 3, error fixed but physical record deleted",
      "Invalid indexes fixed"};
  EXPECT_EQ(repaired.Findings(), expected);
  EXPECT_EQ(repaired.Progress.back(), std::make_pair(std::string("Repairing indexes"), 100));
  EXPECT_EQ(ReadAt(".DAT", RecordAt(3), 1)[0] != 0, true);  // marked deleted
  EXPECT_EQ(MemoBlock(3), 0);                                // its memo released
  // Record 3 is the only deleted record, so it must be the head of the free chain.
  EXPECT_EQ(DataHeader().FirstFree, 3);
  EXPECT_NE(BlobHeader().FirstFreeBlock, 0);

  EXPECT_TRUE(Verify().Result);
  EXPECT_EQ(LiveCount(), 3);
  // The freed record is reused by the next append.
  {
    auto c = OpenCursor("T");
    auto row = NewRecord(*c);
    SetInt(*c, row, kCode, 9);
    SetText(*c, row, kName, "N9");
    c->AppendRecord(row.data(), false);
  }
  // The deleted mark is 0 again: the append took slot 3 from the free chain instead of making the
  // file longer.
  EXPECT_EQ(ReadAt(".DAT", RecordAt(3), 1)[0], 0);
  EXPECT_TRUE(Verify().Result);
}

// Blob references that point nowhere, one case per way of being wrong.
TEST_F(TableVerifyTest, BadBlobReferencesAreReportedAndCleared) {
  // Record is the one whose reference must end up cleared. Line is the finding as a verification
  // words it; the ending that a repair adds is put on in the loop.
  struct TCase {
    const char* Name;
    int32_t Record;
    std::function<void(TableVerifyTest&)> Damage;
    std::string Line;
  };
  const std::string into = "Invalid BLOB offset into BLOB file for physical record # ";
  const std::vector<TCase> cases = {
      {"beyond the blob file", 1, [](TableVerifyTest& t) { t.WriteAt(".DAT", t.FieldAt(1, kMemo) + 1, I32(999)); },
       into + "1"},
      {"negative", 1, [](TableVerifyTest& t) { t.WriteAt(".DAT", t.FieldAt(1, kMemo) + 1, I32(-4)); }, into + "1"},
      {"null field with a block", 1, [](TableVerifyTest& t) { t.WriteAt(".DAT", t.FieldAt(1, kMemo), {0}); },
       into + "1"},
      {"deleted record with a block", 2,
       [](TableVerifyTest& t) {
         {
           // Two steps in key order reach code 2, an even one without a memo. The block number
           // written after the deletion is therefore the record's only reference, and the scope
           // closes the cursor before the bytes are changed.
           auto c = t.Open();
           c->SetToBegin();
           std::vector<uint8_t> row(c->RecordSize);
           ASSERT_EQ(c->GetNextRecord(row.data()), 0);
           ASSERT_EQ(c->GetNextRecord(row.data()), 0);
           c->DeleteRecord(row.data(), false);
         }
         t.WriteAt(".DAT", t.FieldAt(2, kMemo) + 1, I32(1));
       },
       into + "2"},
      {"block owned by another value", 1,
       [](TableVerifyTest& t) {
         // The block number stays in range, so the first test in CheckBlob passes and only the
         // walk along the chain can notice the foreign owner.
         const int32_t block = t.MemoBlock(1);
         const int64_t at = TBlobFileHeader::kSize + int64_t{512} * (block - 1);
         auto header = TBlobBlockHeader::DecodeFrom(t.ReadAt(".BLB", at, TBlobBlockHeader::kSize).data());
         header.Owner += 77;
         std::vector<uint8_t> bytes(TBlobBlockHeader::kSize);
         header.EncodeTo(bytes.data());
         t.WriteAt(".BLB", at, bytes);
       },
       "Invalid BLOB offset in BLOB file for physical record # 1"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    {
      auto cursor = OpenCursor("T", true);
      // Each case starts from an emptied table, so the damage of one cannot reach the next.
      cursor->EmptyTable();
    }
    Fill(3);
    c.Damage(*this);
    // The blocks of a reference let go belong nowhere until the repair
    // puts them on the free chain.
    std::vector<std::string> lines = {c.Line};
    // Record 1 loses the only reference to its two blocks. Record 2 had no blocks of its own, so
    // its case loses none.
    if (c.Record == 1) lines.push_back("BLOB blocks neither in use nor free in BLOB file");
    const TRun verified = Verify();
    EXPECT_FALSE(verified.Result);
    EXPECT_EQ(verified.Findings(), lines);
    // The repair must find the same things in the same order as the verification; its lines differ
    // only in the ending.
    for (std::string& line : lines) line += ", error fixed";
    const TRun repaired = Repair();
    EXPECT_FALSE(repaired.Result);
    EXPECT_EQ(repaired.Findings(), lines);
    EXPECT_EQ(MemoBlock(c.Record), 0);
    EXPECT_TRUE(Verify().Result);
    // The other memo is untouched.
    EXPECT_NE(MemoBlock(3), 0);
  }
}

TEST_F(TableVerifyTest, RecordIdOfZeroGetsTheNextId) {
  Fill(3);
  WriteAt(".DAT", RecordAt(2) + kRecordIdOffset, I32(0));
  const TRun verified = Verify();
  EXPECT_FALSE(verified.Result);
  EXPECT_TRUE(verified.Logged("Logical record ID for physical record # 2 is invalid"));
  EXPECT_TRUE(verified.Logged("Indexes do not match record data and are invalid"));

  const TRun repaired = Repair();
  EXPECT_FALSE(repaired.Result);
  // Counted, not just looked for: the missing "Sys Deleted" key of the same record must not log
  // the ID a second time.
  EXPECT_EQ(std::count(repaired.Log.begin(), repaired.Log.end(),
                       "Logical record ID for physical record # 2 is invalid, error fixed"),
            1);
  EXPECT_TRUE(repaired.Logged("Invalid indexes fixed"));
  // IDs 1 to 3 were given out, so the next one is 4, and the header's last ID has to move along
  // with it.
  EXPECT_EQ(ReadI32(".DAT", RecordAt(2) + kRecordIdOffset), 4);
  EXPECT_EQ(DataHeader().LastRecordId, 4);
  EXPECT_TRUE(Verify().Result);
}

TEST_F(TableVerifyTest, LastRecordIdBelowTheHighestIsRaised) {
  Fill(12);
  TDataFileHeader header = DataHeader();
  // Twelve appends gave out the IDs 1 to 12, so with 10 stored the next append would get 11, which
  // is in use.
  header.LastRecordId = 10;
  PutDataHeader(header);
  const TRun verified = Verify();
  EXPECT_FALSE(verified.Result);
  EXPECT_EQ(verified.Findings(), std::vector<std::string>{"Invalid next available record ID (auto-increment)"});
  const TRun repaired = Repair();
  EXPECT_EQ(repaired.Findings(),
            std::vector<std::string>{"Invalid next available record ID (auto-increment), error fixed"});
  EXPECT_EQ(DataHeader().LastRecordId, 12);
  EXPECT_TRUE(Verify().Result);
}

TEST_F(TableVerifyTest, IndexRecordCountBelowTheLiveCountInvalidatesTheIndexes) {
  Fill(6);
  // Changes the stored count alone. All keys are still in place, so the lookups succeed and only
  // the comparison with the live records can find it.
  WriteAt(".IDX", TIndexFileHeader::kRecordCountAt, I32(5));
  const TRun verified = Verify();
  EXPECT_FALSE(verified.Result);
  EXPECT_EQ(verified.Findings(), std::vector<std::string>{"Indexes do not match record data and are invalid"});
  const TRun repaired = Repair();
  EXPECT_FALSE(repaired.Result);
  EXPECT_TRUE(repaired.Logged("Invalid indexes fixed"));
  EXPECT_EQ(ReadI32(".IDX", TIndexFileHeader::kRecordCountAt), 6);
  EXPECT_TRUE(Verify().Result);
}

// Header damage in each of the three files: the header checks' findings
// reach the log, a repair mends them and a second verify is clean.
TEST_F(TableVerifyTest, HeaderDamageInEachFileIsReportedAndMended) {
  // The cases share the one empty table made in SetUp, so something left unmended by one repair
  // would show up in the next case as well.
  struct TCase {
    const char* Name;
    std::function<void(TableVerifyTest&)> Damage;
    std::string Line;
  };
  const std::vector<TCase> cases = {
      {"field number",
       [](TableVerifyTest& t) { t.WriteAt(".DAT", TDataFileHeader::kSize + TFieldDescriptor::kSize, {7, 0}); },
       "Invalid field number for field Name in table header"},
      {"index name",
       [](TableVerifyTest& t) {
         // The secondary index's name starts with a digit.
         t.WriteAt(".IDX", TIndexFileHeader::kDescriptorsAt + TIndexDescriptor::kSize + 1, {'1'});
       },
       "Invalid index name for index 1yName"},
      {"blob file length",
       [](TableVerifyTest& t) {
         // Three more bytes cannot make up a whole 512-byte block.
         std::ofstream(t.PathOf(".BLB"), std::ios::binary | std::ios::app).write("xyz", 3);
       },
       "BLOB blocks not aligned on even block size boundaries"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Damage(*this);
    const TRun verified = Verify();
    EXPECT_FALSE(verified.Result);
    EXPECT_TRUE(verified.Logged(c.Line)) << ::testing::PrintToString(verified.Log);
    const TRun repaired = Repair();
    EXPECT_FALSE(repaired.Result);
    EXPECT_TRUE(repaired.Logged(c.Line + ", error fixed")) << ::testing::PrintToString(repaired.Log);
    const TRun again = Verify();
    EXPECT_TRUE(again.Result) << ::testing::PrintToString(again.Log);
  }
}

// What a repair cannot mend it says so, and the next verify finds it again.
TEST_F(TableVerifyTest, DamageThatCannotBeMendedIsNeverReportedAsFixed) {
  // The length byte of the name field is set to 0 next. Nothing else is changed, but the true
  // length cannot be told from the rest, so a repair may only report it.
  Fill(2);
  // The name field's declared length becomes 0.
  WriteAt(".DAT", TDataFileHeader::kSize + TFieldDescriptor::kSize + 86, {0});
  const std::string line = "Invalid field length for field Name in table header (0)";
  const TRun repaired = Repair();
  EXPECT_FALSE(repaired.Result);
  EXPECT_TRUE(repaired.Logged(line + ", error cannot be fixed")) << ::testing::PrintToString(repaired.Log);
  for (const std::string& l : repaired.Log) EXPECT_NE(l, line + ", error fixed");
  const TRun verified = Verify();
  EXPECT_FALSE(verified.Result);
  EXPECT_TRUE(verified.Logged(line));
}

// One-byte and one-field damages of each file. Each case says what verify
// must report and what the repair keeps: every row outside the damage with
// its name and memo, and a table that verifies clean and takes new rows.
// Damage to the structure itself (descriptors, header counts) cannot be
// told apart from a sound layout: such a table is reported, its files are
// left byte for byte as they were, and verify keeps reporting it.
TEST_F(TableVerifyTest, DamageTableSaysWhatVerifyFindsAndWhatRepairKeeps) {
  using T = TableVerifyTest;
  struct TCase {
    const char* Name;
    std::function<void(T&)> Damage;
    std::vector<std::string> Verified;  // lines the verify logs (among others)
    std::vector<std::string> Repaired;  // lines the repair logs (among others)
    std::set<int32_t> Lost = {};        // rows the damage takes
    std::set<int32_t> Changed = {};     // rows whose memo the damage cuts
    bool Untrusted = false;
    // The blob file as a whole is lost: the rows stay with their names, and their memos are
    // expected to read as empty.
    bool MemosGone = false;
  };
  const std::string untrusted = "Field definitions do not agree with table header and file size";
  const std::string cannot = ", error cannot be fixed";
  const std::string fixed = ", error fixed";
  const std::string badOffset = "Invalid BLOB offset into BLOB file for physical record # ";
  // Of the codes 1 to 12 the odd ones have memos, and 7 is deleted before the damage; that leaves
  // these five records with references into the lost file.
  auto lostMemoLines = [&](const std::string& end) {
    std::vector<std::string> lines = {"BLOB file missing or corrupt" + end};
    for (int n : {1, 3, 5, 9, 11}) lines.push_back(badOffset + std::to_string(n) + end);
    return lines;
  };
  const std::vector<TCase> cases = {
      // ---- data file: header
      {"record size one more",
       [](T& t) {
         auto h = t.DataHeader();
         // Only the header's number is wrong while the descriptors are whole, so the right size
         // can be put back. In the descriptor cases below the same finding cannot be mended.
         ++h.RecordSize;
         t.PutDataHeader(h);
       },
       {"Invalid physical record length in table header"},
       {"Invalid physical record length in table header" + fixed}},
      {"record count one more",
       [](T& t) {
         auto h = t.DataHeader();
         ++h.NextPhysicalRecord;
         t.PutDataHeader(h);
       },
       {"Physical record count not correct"},
       {"Physical record count not correct" + fixed}},
      {"first free names a live record",
       [](T& t) {
         auto h = t.DataHeader();
         // Record 1 is live, so the walk fails at its first step. No record's link led there, so
         // the line blames the header's pointer and names no record.
         h.FirstFree = 1;
         t.PutDataHeader(h);
       },
       {"Invalid next free record pointer"},
       {"Invalid next free record pointer" + fixed}},
      {"blob field count 0",
       [](T& t) {
         auto h = t.DataHeader();
         // The descriptors still hold one blob field. Header and descriptors contradict each
         // other, so the records are not touched.
         h.BlobFieldCount = 0;
         t.PutDataHeader(h);
       },
       {"Invalid BLOB field count in table header", untrusted},
       {"Invalid BLOB field count in table header" + cannot, untrusted + cannot},
       {},
       {},
       true},
      {"field count one less",
       [](T& t) {
         auto h = t.DataHeader();
         --h.FieldCount;
         t.PutDataHeader(h);
       },
       {untrusted},
       {untrusted + cannot},
       {},
       {},
       true},
      // ---- data file: descriptors
      {"field type 0", [](T& t) { t.WriteAt(".DAT", DescriptorAt(kName) + 84, {0}); },
       {"Invalid field data type (Unknown) for field Name in table header", untrusted},
       {"Invalid field data type (Unknown) for field Name in table header" + cannot, untrusted + cannot},
       {},
       {},
       true},
      {"field type unknown", [](T& t) { t.WriteAt(".DAT", DescriptorAt(kName) + 84, {77}); },
       {"Invalid field data type (Unknown) for field Name in table header", untrusted},
       {"Invalid field data type (Unknown) for field Name in table header" + cannot, untrusted + cannot},
       {},
       {},
       true},
      {"integer turned float", [](T& t) { t.WriteAt(".DAT", DescriptorAt(kCode) + 84, {kFieldFloat}); },
       {"Invalid physical record length in table header", untrusted},
       {"Invalid physical record length in table header" + cannot, untrusted + cannot},
       {},
       {},
       true},
      {"string length 0", [](T& t) { t.WriteAt(".DAT", DescriptorAt(kName) + 86, {0}); },
       {"Invalid field length for field Name in table header (0)", untrusted},
       {"Invalid field length for field Name in table header (0)" + cannot, untrusted + cannot},
       {},
       {},
       true},
      {"string length one more", [](T& t) { t.WriteAt(".DAT", DescriptorAt(kName) + 86, {21}); },
       {"Invalid physical record length in table header", untrusted},
       {"Invalid physical record length in table header" + cannot, untrusted + cannot},
       {},
       {},
       true},
      {"field offset", [](T& t) { t.WriteAt(".DAT", DescriptorAt(kMemo) + 90, {1}); },
       {"Invalid field offset for field Memo in table header"},
       {"Invalid field offset for field Memo in table header" + fixed}},
      // ---- data file: records and free chain
      {"record ID 0", [](T& t) { t.WriteAt(".DAT", t.RecordAt(5) + kRecordIdOffset, I32(0)); },
       {"Logical record ID for physical record # 5 is invalid"},
       {"Logical record ID for physical record # 5 is invalid" + fixed}},
      {"live record marked deleted", [](T& t) { t.WriteAt(".DAT", t.RecordAt(2), {1}); },
       {"Indexes do not match record data and are invalid"},
       {"Indexes do not match record data and are invalid, starting to fix indexes"},
       {2}},
      {"free chain loops", [](T& t) { t.WriteAt(".DAT", t.RecordAt(4) + 1, I32(7)); },
       {"Invalid next free record pointer for physical record # 4"},
       {"Invalid next free record pointer for physical record # 4" + fixed}},
      {"free chain names a live record", [](T& t) { t.WriteAt(".DAT", t.RecordAt(7) + 1, I32(2)); },
       {"Invalid next free record pointer for physical record # 7"},
       {"Invalid next free record pointer for physical record # 7" + fixed}},
      {"last record cut in half", [](T& t) { t.Resize(".DAT", t.RecordAt(12) + t.RecordSize / 2); },
       {"Physical records not aligned on even record size boundaries", "Physical record count not correct"},
       {"Physical records not aligned on even record size boundaries" + fixed,
        "Physical record count not correct" + fixed},
       {12}},
      // ---- index file
      {"index file empty", [](T& t) { t.Resize(".IDX", 0); },
       {"Indexes do not match record data and are invalid"},
       {"Invalid indexes fixed"}},
      {"index file cut inside its header", [](T& t) { t.Resize(".IDX", 1000); },
       {"Indexes do not match record data and are invalid"},
       {"Invalid indexes fixed"}},
      {"index file cut inside a page", [](T& t) { t.Resize(".IDX", 4096 + 2000); },
       {"Indexes do not match record data and are invalid"},
       {"Invalid indexes fixed"}},
      {"index key size",
       [](T& t) {
         // Two bytes with the low one first, so the key size reads as 3, far too small for the
         // name's key.
         t.WriteAt(".IDX", TIndexFileHeader::kDescriptorsAt + TIndexDescriptor::kSize + 31, {3, 0});
       },
       {"Invalid key size of 3 for index ByName"},
       {"Invalid key size of 3 for index ByName" + fixed}},
      {"text parameter page kind", [](T& t) { t.WriteAt(".IDX", 4096, {9}); },
       {"Invalid or corrupt text indexing parameters in index"},
       {"Invalid or corrupt text indexing parameters in index, error fixed", "Invalid indexes fixed"}},
      {"index page kind", [](T& t) { t.WriteAt(".IDX", 2 * 4096, {9}); },
       {"Indexes do not match record data and are invalid"},
       {"Invalid indexes fixed"}},
      // ---- blob file
      {"blob first free names a live block",
       [](T& t) {
         auto h = t.BlobHeader();
         // This block is the start of record 1's memo. Were it handed out as free, a new value
         // would overwrite live data.
         h.FirstFreeBlock = t.MemoBlock(1);
         t.PutBlobHeader(h);
       },
       {"Invalid free BLOB block chain in BLOB file"},
       {"Invalid free BLOB block chain in BLOB file" + fixed}},
      {"blob free chain loops",
       [](T& t) {
         // Deleting record 7 left the two blocks of its memo on the free chain. Linking the second
         // back to the first closes a loop of two, which a walk without a check would follow
         // forever.
         const int32_t first = t.BlobHeader().FirstFreeBlock;
         const int32_t second = t.ReadI32(".BLB", BlockAt(first) + 4);
         t.WriteAt(".BLB", BlockAt(second) + 4, I32(first));
       },
       {"Invalid free BLOB block chain in BLOB file"},
       {"Invalid free BLOB block chain in BLOB file" + fixed}},
      {"blob free block taken off the chain",
       [](T& t) {
         auto h = t.BlobHeader();
         // The two blocks freed with record 7 now belong to no value and to no chain, so they
         // would be lost to later memos.
         h.FirstFreeBlock = 0;
         t.PutBlobHeader(h);
       },
       {"BLOB blocks neither in use nor free in BLOB file"},
       {"BLOB blocks neither in use nor free in BLOB file" + fixed}},
      {"blob chain link out of the file",
       [](T& t) { t.WriteAt(".BLB", BlockAt(t.MemoBlock(3)) + 4, I32(9999)); },
       {"Invalid intra-block pointer in BLOB file for physical record # 3",
        "BLOB size mismatch in BLOB file for physical record # 3", "BLOB blocks neither in use nor free in BLOB file"},
       {"Invalid intra-block pointer in BLOB file for physical record # 3" + fixed,
        "BLOB size mismatch in BLOB file for physical record # 3" + fixed,
        "BLOB blocks neither in use nor free in BLOB file" + fixed},
       {},
       {3}},
      {"blob chain into another value",
       [](T& t) { t.WriteAt(".BLB", BlockAt(t.MemoBlock(3)) + 4, I32(t.MemoBlock(5))); },
       {"Invalid intra-block pointer in BLOB file for physical record # 3"},
       {"Invalid intra-block pointer in BLOB file for physical record # 3" + fixed,
        "BLOB blocks neither in use nor free in BLOB file" + fixed},
       {},
       {3}},
      {"blob header block count",
       [](T& t) {
         auto h = t.BlobHeader();
         // The header now counts five blocks more than the file holds.
         h.NextBlock += 5;
         t.PutBlobHeader(h);
       },
       {"Physical BLOB block count not correct"},
       {"Physical BLOB block count not correct" + fixed}},
      {"blob file cut inside its last block",
       [](T& t) { t.Resize(".BLB", BlockAt(t.MemoBlock(11) + 1) + 100); },
       {"BLOB blocks not aligned on even block size boundaries"},
       {"BLOB blocks not aligned on even block size boundaries" + fixed,
        "Invalid intra-block pointer in BLOB file for physical record # 11" + fixed},
       {},
       {11}},
      {"blob file missing", [](T& t) { std::filesystem::remove(t.PathOf(".BLB")); }, lostMemoLines(""),
       lostMemoLines(fixed), {}, {}, false, true},
      {"blob file empty", [](T& t) { t.Resize(".BLB", 0); }, lostMemoLines(""), lostMemoLines(fixed), {}, {}, false,
       true},
      {"blob file garbage",
       [](T& t) {
         // A file whose bytes make no valid header is handled like a missing or empty one, so the
         // same lines are expected.
         std::ofstream(t.PathOf(".BLB"), std::ios::binary | std::ios::trunc) << std::string(3000, '\xEE');
       },
       lostMemoLines(""), lostMemoLines(fixed), {}, {}, false, true},
  };
  // Runs one case on a table made anew. Codes 4 and 7 are deleted first, so that both the data
  // file and the blob file have a free chain to damage; 7 brings the free blocks, as 4 has no
  // memo.
  auto run = [&](const TCase& c) {
    MakeTable();
    Fill(12);
    DeleteCodes({4, 7});
    std::map<int32_t, TRow> before = Rows();
    ASSERT_EQ(before.size(), 10u);
    // The table must be sound before the damage, or a finding could not be put down to the case.
    ASSERT_TRUE(Verify().Result);
    c.Damage(*this);

    const TRun verified = Verify();
    EXPECT_FALSE(verified.Result);
    for (const std::string& line : c.Verified)
      EXPECT_TRUE(verified.Logged(line)) << line << "\n" << ::testing::PrintToString(verified.Findings());
    // Taken after the verification and just before the repair, so a difference later on can come
    // only from the repair.
    const auto files = std::make_tuple(FileBytes(".DAT"), FileBytes(".IDX"), FileBytes(".BLB"));
    const TRun repaired = Repair();
    EXPECT_FALSE(repaired.Result);
    for (const std::string& line : c.Repaired)
      EXPECT_TRUE(repaired.Logged(line)) << line << "\n" << ::testing::PrintToString(repaired.Findings());

    // The repair must claim no success in any line and leave all three files as they were, and the
    // damage must still be found afterwards. Reading rows makes no sense here, so the case ends.
    if (c.Untrusted) {
      for (const std::string& line : repaired.Log) EXPECT_EQ(line.find(fixed), std::string::npos) << line;
      EXPECT_TRUE(files == std::make_tuple(FileBytes(".DAT"), FileBytes(".IDX"), FileBytes(".BLB")));
      EXPECT_FALSE(Verify().Result);
      return;
    }
    const TRun again = Verify();
    EXPECT_TRUE(again.Result) << ::testing::PrintToString(again.Findings());
    // What should be left: all rows from before the damage except those the case gives up, with
    // empty memos when the blob file was lost.
    std::map<int32_t, TRow> expected;
    for (const auto& [code, row] : before) {
      if (c.Lost.contains(code)) continue;
      expected[code] = {row.Name, c.MemosGone ? "" : row.Memo};
    }
    std::map<int32_t, TRow> after = Rows();
    // How much of a cut memo survives is not laid down here; it only has to differ from the old
    // text. It is then set to the expected value, so that one comparison of the whole map covers
    // the names and the other rows.
    for (int32_t code : c.Changed) {
      ASSERT_TRUE(after.contains(code));
      EXPECT_NE(after[code].Memo, expected[code].Memo);
      after[code].Memo = expected[code].Memo;
    }
    EXPECT_EQ(after, expected);
    // New rows land in free slots and blocks without touching the others.
    AppendRow(21);
    // Both new codes are odd, so each row needs a record slot and two blocks. A free chain mended
    // wrongly would make them overwrite an existing row or memo.
    AppendRow(23);
    expected[21] = {"N21", MemoOf(21)};
    expected[23] = {"N23", MemoOf(23)};
    after = Rows();
    for (int32_t code : c.Changed) after[code].Memo = expected[code].Memo;
    EXPECT_EQ(after, expected);
    EXPECT_TRUE(Verify().Result);
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // An engine error ends only the case that raised it. A failed ASSERT likewise leaves just the
    // run lambda, so the remaining cases are still tried.
    try {
      run(c);
    } catch (const std::exception& error) {
      ADD_FAILURE() << error.what();
    }
  }
}

// Slots and blocks handed out from a free chain must really be free: a
// chain head that names live data raises the corruption error and leaves
// the data as it was.
TEST_F(TableVerifyTest, AllocationFromAFreeChainThatNamesLiveDataRaises) {
  Fill(3);
  const std::map<int32_t, TRow> before = Rows();
  TDataFileHeader data = DataHeader();
  // Nothing was deleted, so the true chain is empty. Record 1 is live, and an append that trusted
  // this head would overwrite it.
  data.FirstFree = 1;
  PutDataHeader(data);
  EXPECT_EQ(ErrorCodeOf([&] { AppendRow(9); }), 8962);
  // Puts back the true head, so that the rows are compared on a table whose header is right and a
  // difference could only come from the failed append.
  data.FirstFree = 0;
  PutDataHeader(data);
  EXPECT_EQ(Rows(), before);

  TBlobFileHeader blob = BlobHeader();
  blob.FirstFreeBlock = MemoBlock(3);
  PutBlobHeader(blob);
  // The code differs from the one above: 8962 comes from the data file's free chain, 8963 from the
  // blob file's.
  EXPECT_EQ(ErrorCodeOf([&] { AppendRow(9); }), 8963);
  blob.FirstFreeBlock = 0;
  PutBlobHeader(blob);
  EXPECT_EQ(Rows(), before);
}

// A record whose reference names a free block cannot be deleted into a
// looping free chain: the delete fails (the value reads as replaced) and
// the free chain stays as it was.
TEST_F(TableVerifyTest, DeletingAReferenceToAFreeBlockLeavesTheFreeChain) {
  Fill(3);
  // The block number has to be read before the deletion, while the record still refers to it.
  const int32_t freed = MemoBlock(3);
  DeleteCodes({3});
  const int32_t firstFree = BlobHeader().FirstFreeBlock;
  // Record 1 now refers to the first block of the deleted memo, which is on the free chain.
  // Freeing it a second time would link the chain back into itself.
  WriteAt(".DAT", FieldAt(1, kMemo) + 1, I32(freed));
  EXPECT_NE(ErrorCodeOf([&] { DeleteCodes({1}); }), 0);
  EXPECT_EQ(BlobHeader().FirstFreeBlock, firstFree);
  EXPECT_TRUE(Verify().Logged("Invalid BLOB offset in BLOB file for physical record # 1"));
}

// Freed blocks carry no owner, so that allocation can tell them from
// blocks in use.
TEST_F(TableVerifyTest, FreedBlocksAreMarkedFreeAndReused) {
  Fill(3);
  const int32_t block = MemoBlock(1);
  DeleteCodes({1});
  // The memo's two blocks are freed in chain order and each goes to the front, so the second one,
  // block + 1, ends up as the head.
  EXPECT_EQ(BlobHeader().FirstFreeBlock, block + 1);
  EXPECT_EQ(ReadI32(".BLB", BlockAt(block) + 10), 0);  // owner
  AppendRow(5);
  // Code 5 has a memo of two blocks again, so the freed pair can be used up as a whole, and the
  // text shows that the new chain was linked rightly.
  EXPECT_EQ(Rows()[5].Memo, MemoOf(5));
  EXPECT_TRUE(Verify().Result);
}

TEST_F(TableVerifyTest, IndexFileOfAnotherTableIsRefusedAtOpen) {
  // A table of the same fields but a longer name: its name index has keys
  // of another size.
  Create("U", Spec(40));
  std::filesystem::copy_file(Folder.Folder + "U.IDX", PathOf(".IDX"),
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_EQ(ErrorCodeOf([&] { Open(); }), 8961);
  // A plain open refuses the foreign index file, but a verification must still get in, so that the
  // damage can be reported and repaired.
  const TRun verified = Verify();
  EXPECT_FALSE(verified.Result);
}

TEST_F(TableVerifyTest, ReadingABrokenChainRaisesTheCorruptionError) {
  Fill(5);
  // Record 1's chain leads into record 3's value.
  WriteAt(".BLB", BlockAt(MemoBlock(1)) + 4, I32(MemoBlock(3) + 1));
  EXPECT_EQ(Rows()[1].Memo, "<error 8963>");
}

// Work that fails or is undone leaves no block behind that belongs nowhere.
TEST_F(TableVerifyTest, FailedAndCancelledWorkLeavesNoLostBlocks) {
  Fill(3);
  // AppendRow stores the memo before the record, so when the append fails on the taken code, two
  // blocks are already in use and have to be given back.
  EXPECT_EQ(ErrorCodeOf([&] { AppendRow(3); }), 9729);  // the code is taken
  {
    auto c = Open();  // the table stays open through the transaction
    StartTransactionOp(*Database, false);
    // The rollback has to work both ways: the blocks taken for code 9 become free again, and those
    // freed with code 1 belong to its memo again.
    AppendRow(9);
    DeleteCodes({1});
    RollbackTransactionOp(*Database, false);
  }
  EXPECT_EQ(Rows().size(), 3u);
  const TRun run = Verify();
  EXPECT_TRUE(run.Result) << ::testing::PrintToString(run.Findings());
}

// Index pages cut off: the first record whose keys cannot be read is
// reported, the indexes are then taken as invalid and the repair rebuilds
// them, with the rebuild left to the findings.
TEST_F(TableVerifyTest, IndexCutInsideItsPagesIsRebuiltAfterOneError) {
  Fill(10);
  // Leaves two whole pages of 4096 bytes and the first 100 bytes of the third.
  Resize(".IDX", 2 * 4096 + 100);
  // Exactly one such line is expected: the first failed lookup makes IndexOk false, and
  // CheckRecord then looks up no more keys for the remaining records.
  auto unexpected = [](const TRun& run) {
    return std::count_if(run.Log.begin(), run.Log.end(),
                         [](const std::string& l) { return l.rfind("Unexpected error", 0) == 0; });
  };
  const TRun verified = Verify();
  EXPECT_FALSE(verified.Result);
  EXPECT_EQ(unexpected(verified), 1) << ::testing::PrintToString(verified.Findings());
  EXPECT_TRUE(verified.Logged("Indexes do not match record data and are invalid"));
  const TRun repaired = Repair();
  EXPECT_EQ(unexpected(repaired), 1) << ::testing::PrintToString(repaired.Findings());
  EXPECT_TRUE(repaired.Logged("Invalid indexes fixed"));
  const TRun again = Verify();
  EXPECT_TRUE(again.Result) << ::testing::PrintToString(again.Findings());
  EXPECT_EQ(Rows().size(), 10u);
}


// Damage that once crashed, overran a buffer, ate memory or never ended.
// Each case runs in a child process, so that a sanitizer's report or a
// loop that does not end fails the case instead of the run, and so that
// the memory the case takes can be read on its own: open and read every
// record and memo, verify, repair, then open, read and search again.
class TableDamageTest : public TableVerifyTest {
 public:
  // Holds plain numbers only, because the child sends it to the parent through a pipe as raw
  // bytes. A field still at -1 belongs to a step that was not reached.
  struct TOutcome {
    int32_t Open = -1;      // 0 opened and read, else the engine's code
    int32_t Verify = -1;    // 0 damage reported, 1 found sound, else the code
    int32_t Repair = -1;    // as for Verify
    int32_t Reopen = -1;    // after the repair, as for Open
    int32_t Rows = -1;      // records read after the repair
    int32_t Found = -1;     // 1 when the key search found code 3
    int64_t GrowthKb = -1;  // peak memory over the child's start
  };

  // The code of an engine error raised by `step`, 0 when none.
  static int32_t CodeOf(const std::function<void()>& step) {
    try {
      step();
    } catch (const std::exception& error) {
      const uint16_t code = EngineErrorCodeOf(error);
      // An exception without an engine code, such as a failed allocation, gives 1, so that it is
      // not taken for the 0 of a step without an error.
      return code != 0 ? code : 1;
    }
    return 0;
  }

  // Every record and memo, then a search by key for code 3.
  int32_t ReadAll(int32_t& rows, int32_t& found) {
    return CodeOf([&] {
      auto c = Open(true);
      // Set to 0 only after the open has worked. After a refused open the caller's value stays,
      // which is -1 for the read that follows the repair.
      rows = 0;
      c->SetToBegin();
      std::vector<uint8_t> row(c->RecordSize);
      while (c->GetNextRecord(row.data()) == 0) {
        ++rows;
        int32_t size = 0;
        const uint16_t opened = c->OpenBlob(kMemo, row.data(), false, size, false, false, 1);
        if (opened != 0) throw EIsamEngineError::CreateEngineError(opened);
        // At least one byte, so that the vector has storage for an empty memo too.
        std::vector<uint8_t> memo(static_cast<size_t>(std::max(size, 1)));
        int32_t count = 0;
        if (size > 0) c->GetBlob(kMemo, row.data(), false, count, size, memo.data(), 0);
        c->FreeBlob(kMemo, row.data(), false, false);
      }
      std::vector<uint8_t> key = NewRecord(*c);
      SetInt(*c, key, kCode, 3);
      found = c->Find(false, key.data(), 1, false, 0, row.data()) ? 1 : 0;
    });
  }

  // Looks for a line such as "VmRSS:   1234 kB" in the Linux status file of the running process.
  // The conversion skips the blanks and stops at the unit, so the result is 1234; a field that is
  // not there gives -1.
  static int64_t StatusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(field, 0) == 0) return std::atoll(line.c_str() + std::strlen(field));
    return -1;
  }

  // Goes through the four steps in order; a failure in one is kept as its code and does not stop
  // the next. VmRSS is the memory in use at the start and VmHWM the highest use so far, so the
  // difference also shows memory that was freed again in between.
  TOutcome RunDamaged() {
    TOutcome out;
    const int64_t start = StatusKb("VmRSS:");
    int32_t rows = 0, found = 0;
    out.Open = ReadAll(rows, found);
    auto run = [&](bool verifyOnly) {
      bool sound = false;
      const int32_t code = CodeOf([&] { sound = Run(verifyOnly).Result; });
      return code != 0 ? code : sound ? 1 : 0;
    };
    out.Verify = run(true);
    out.Repair = run(false);
    out.Reopen = ReadAll(out.Rows, out.Found);
    out.GrowthKb = StatusKb("VmHWM:") - start;
    return out;
  }

  // The outcome from a child; fails the case on a crash, a sanitizer's
  // report or a child that does not end within `seconds`.
  TOutcome InChild(int seconds) {
    // The pipe must exist before the fork, so that both processes have its two ends.
    int fds[2];
    if (pipe(fds) != 0) ADD_FAILURE() << "no pipe";
    const pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      const TOutcome out = RunDamaged();
      const ssize_t wrote = write(fds[1], &out, sizeof out);
      // Leaves without running destructors or exit handlers. The child is a copy of the test
      // process, and an ordinary exit could run clean-up work that belongs to the parent.
      _exit(wrote == static_cast<ssize_t>(sizeof out) ? 0 : 3);
    }
    // The parent has to close its own writing end. Otherwise the read below would wait forever for
    // a child that died without writing, because the pipe would still have a writer.
    close(fds[1]);
    int status = 0;
    pid_t ended = 0;
    // Twenty polls of 50 ms make one second, so a limit of 60 seconds is 1200 polls. Polling lets
    // the parent give up, where a blocking wait would hang together with the child.
    for (int waited = 0; waited < seconds * 20 && ended == 0; ++waited) {
      ended = waitpid(child, &status, WNOHANG);
      if (ended == 0) usleep(50'000);
    }
    if (ended == 0) {
      kill(child, SIGKILL);
      // Collects the killed child, so that it does not stay behind as a zombie.
      waitpid(child, &status, 0);
      ADD_FAILURE() << "no end within " << seconds << " s";
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    }
    TOutcome out;
    // A short read means that the child did not finish. The outcome is then reset to -1
    // throughout, so half-filled numbers cannot pass for a result.
    if (read(fds[0], &out, sizeof out) != static_cast<ssize_t>(sizeof out)) out = TOutcome{};
    close(fds[0]);
    return out;
  }
};

TEST_F(TableDamageTest, DamagedCountsSizesAndOffsetsEndInTheEngineErrorOrARepairedTable) {
  using T = TableDamageTest;
  constexpr int32_t kCorrupt = 8961;
  constexpr int32_t kBlobCorrupt = 8963;
  // The run came to its end and returned false, with no exception raised.
  constexpr int32_t kReported = 0;
  const int64_t slot0 = TIndexFileHeader::kDescriptorsAt;
  struct TCase {
    const char* Name;
    int Records;
    std::function<void(T&)> Damage;
    int32_t Open;    // the first open's outcome
    int32_t Verify;  // kReported, or the engine's error
    int32_t Rows;    // read after the repair; -1: the repair is refused
  };
  const std::vector<TCase> cases = {
      {"primary key size far past the key buffer, internal flag set", 6,
       [&](T& t) {
         // Both bytes are 0x43, which makes a key size of 17219. Copying a key of that length
         // would run past the key buffer.
         t.WriteAt(".IDX", slot0 + 31, {0x43, 0x43});
         t.WriteAt(".IDX", TIndexFileHeader::kInternalPrimaryAt, {0x78});
       },
       kCorrupt, kReported, 6},
      {"index count past the header's slots", 6, [](T& t) { t.WriteAt(".IDX", TIndexFileHeader::kIndexCountAt, {0xFF}); },
       kCorrupt, kCorrupt, -1},
      {"field offset past the record", 6, [](T& t) { t.WriteAt(".DAT", DescriptorAt(kMemo) + 90, {236, 0}); },
       kCorrupt, kReported, 6},
      {"record count far past the file", 6,
       [](T& t) {
         auto h = t.DataHeader();
         // Memory set aside by this count would come to about 2 GB at just one byte a record, far
         // over the growth limit checked below, and a loop over it would run into the time limit.
         h.NextPhysicalRecord = INT32_MAX;
         t.PutDataHeader(h);
       },
       kCorrupt, kReported, 6},
      {"stored value size far past the blob file", 6,
       [](T& t) { t.WriteAt(".BLB", BlockAt(t.MemoBlock(1)) + 14, I32(INT32_MAX)); }, kBlobCorrupt, kReported, 6},
      {"record count of an empty table far past the file", 0,
       [](T& t) {
         // The same damage with no records behind it: the repair must come back to 0 rows instead
         // of making up records from the header's count.
         auto h = t.DataHeader();
         h.NextPhysicalRecord = INT32_MAX;
         t.PutDataHeader(h);
       },
       kCorrupt, kReported, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    MakeTable();
    Fill(c.Records);
    c.Damage(*this);
    const TOutcome out = InChild(60);
    EXPECT_EQ(out.Open, c.Open);
    EXPECT_EQ(out.Verify, c.Verify);
    // The growth is in kilobytes, so the limit is 100 MB. It catches a step that sizes its memory
    // by a damaged number instead of by the file.
    EXPECT_LT(out.GrowthKb, 100 * 1024);
    // Needed beside the upper limit, which the -1 of a child without a result would pass.
    EXPECT_GE(out.GrowthKb, 0);
    if (c.Rows < 0) {
      // Such a table is refused by the repair with the same code as by the verification, so there
      // is nothing to open or read afterwards.
      EXPECT_EQ(out.Repair, c.Verify);
      continue;
    }
    EXPECT_EQ(out.Repair, kReported);
    EXPECT_EQ(out.Reopen, 0);
    EXPECT_EQ(out.Rows, c.Rows);
    // The codes run from 1 to Records, so code 3 exists as soon as three rows are left. The search
    // goes through the primary index and so also tests the rebuilt keys.
    EXPECT_EQ(out.Found, c.Rows >= 3 ? 1 : 0);
  }
}

}  // namespace
}  // namespace storage
