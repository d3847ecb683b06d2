#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "platform/bytes.h"
#include "storage/cursor/cursor_testing.h"
#include "storage/expressions/field_types.h"
#include "storage/files/blob_file_header.h"
#include "storage/files/data_file_header.h"
#include "storage/index/index_file_header.h"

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
    testing::TTableSpec spec{.Fields = {Field("Code", kFieldInteger), Field("Name", kFieldString, 20),
                                        Field("Memo", kFieldBlob, 0, kSubtypeMemo)}};
    spec.Indexes[0].FieldNumbers[0] = kCode;
    spec.Indexes[1].Name = "ByName";
    spec.Indexes[1].FieldNumbers[0] = kName;
    spec.Indexes[1].Unique = true;
    spec.IndexCount = 1;
    Create("T", spec);
    auto c = OpenCursor("T");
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
      return Log.size() < 2 ? Log : std::vector<std::string>(Log.begin() + 1, Log.end() - 1);
    }
  };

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
  std::vector<uint8_t> ReadAt(const char* ext, int64_t at, size_t n) const {
    std::ifstream in(PathOf(ext), std::ios::binary);
    std::vector<uint8_t> bytes(n);
    in.seekg(at);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(n));
    return bytes;
  }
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
  int64_t RecordAt(int32_t n) const { return DataAreaOffset(kFieldCount) + int64_t{RecordSize} * (n - 1); }
  int64_t FieldAt(int32_t n, uint16_t field) const { return RecordAt(n) + Offsets[field]; }
  int32_t ReadI32(const char* ext, int64_t at) const { return platform::GetI32(ReadAt(ext, at, 4).data()); }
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
  std::unique_ptr<TDataCursor> Open(bool exclusive = false) { return OpenCursor("T", exclusive); }
  int32_t LiveCount() { return OpenCursor("T")->TableRecordCount(); }

  uint16_t RecordSize = 0;
  uint16_t Offsets[kFieldCount + 1] = {};
};

const std::string kVerifyStart = "Verification of table T started at ";
const std::string kVerifyEnd = "Verification of table T completed at ";

TEST_F(TableVerifyTest, GuardsRefuseOpenSharedAndReadOnlyCursors) {
  auto open = OpenCursor("T", true);
  EXPECT_EQ(ErrorCodeOf([&] { open->RepairTable(true, false, false, false, false); }), 10031);
  open.reset();
  auto shared = NewCursor("T", false);
  EXPECT_EQ(ErrorCodeOf([&] { shared->RepairTable(true, false, false, false, false); }), 10253);
  auto readOnly = NewCursor("T", true);
  readOnly->StoreReadOnly(true);
  EXPECT_EQ(ErrorCodeOf([&] { readOnly->RepairTable(false, false, false, false, false); }), 11013);
  EXPECT_TRUE(readOnly->RepairTable(true, false, false, false, false));
  EXPECT_FALSE(readOnly->RepairMode);
}

TEST_F(TableVerifyTest, SoundTableLogsStartAndEndOnlyAndReportsSteppedProgress) {
  Fill(40);
  const TRun run = Verify();
  EXPECT_TRUE(run.Result);
  ASSERT_EQ(run.Log.size(), 2u);
  EXPECT_EQ(run.Log[0].rfind(kVerifyStart, 0), 0u) << run.Log[0];
  EXPECT_EQ(run.Log[1].rfind(kVerifyEnd, 0), 0u) << run.Log[1];
  EXPECT_GT(run.Log[0].size(), kVerifyStart.size());  // the time follows
  ASSERT_GE(run.Progress.size(), 4u);
  EXPECT_EQ(run.Progress[0], std::make_pair(std::string("Verifying headers"), 0));
  EXPECT_EQ(run.Progress[1], std::make_pair(std::string("Verifying headers"), 100));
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
  EXPECT_EQ(BlobHeader().FirstFreeBlock, 0);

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
  EXPECT_EQ(ReadAt(".DAT", RecordAt(3), 1)[0], 0);
  EXPECT_TRUE(Verify().Result);
}

// Blob references that point nowhere, one case per way of being wrong.
TEST_F(TableVerifyTest, BadBlobReferencesAreReportedAndCleared) {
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
      cursor->EmptyTable();
    }
    Fill(3);
    c.Damage(*this);
    const TRun verified = Verify();
    EXPECT_FALSE(verified.Result);
    EXPECT_EQ(verified.Findings(), std::vector<std::string>{c.Line});
    const TRun repaired = Repair();
    EXPECT_FALSE(repaired.Result);
    EXPECT_EQ(repaired.Findings(), std::vector<std::string>{c.Line + ", error fixed"});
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
  EXPECT_EQ(std::count(repaired.Log.begin(), repaired.Log.end(),
                       "Logical record ID for physical record # 2 is invalid, error fixed"),
            1);
  EXPECT_TRUE(repaired.Logged("Invalid indexes fixed"));
  EXPECT_EQ(ReadI32(".DAT", RecordAt(2) + kRecordIdOffset), 4);
  EXPECT_EQ(DataHeader().LastRecordId, 4);
  EXPECT_TRUE(Verify().Result);
}

TEST_F(TableVerifyTest, LastRecordIdBelowTheHighestIsRaised) {
  Fill(12);
  TDataFileHeader header = DataHeader();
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

}  // namespace
}  // namespace storage
