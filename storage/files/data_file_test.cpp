/*
 * Tests the table data file from creation to repair, on files in a temporary folder, on one held
 * in memory and against a second process. A typical test creates a table, appends records through
 * the cache, flushes, and then inspects the raw bytes or reopens the file and fetches records
 * again. GetRecord and AllocateRecord hand out a record that stays pinned until ReleaseRecord.
 * StampNumber and StampOf tell which record a read delivered, and PatchFile damages chosen bytes.
 * Expected sizes are built from a 127-byte header, 768 bytes per field descriptor and 9 bytes at
 * the start of each record.
 */
#include "storage/files/data_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "platform/files.h"
#include "storage/expressions/field_types.h"
#include "storage/files/data_file_testing.h"
#include "storage/files/file_list.h"
#include "storage/files/table_scrambler.h"

namespace storage {
namespace {

using testing::AppendRecords;
using testing::AppendToFile;
using testing::CreateTable;
using testing::ErrorCodeOf;
using testing::Field;
using testing::FileBytes;
using testing::FlushAll;
using testing::LaidOut;
using testing::PatchFile;
using testing::TTempFolder;
using testing::TDataFileTestCursor;
using testing::TDataFileTestTable;

// A field set whose records are exactly `recordSize` bytes (at least 12).
std::vector<TFieldDescriptor> FieldsOfRecordSize(int recordSize) {
  // A string of 250 takes 252 bytes: flag, characters and terminating zero. For 1,000 bytes, 991
  // remain after the record header; three strings bring that to 235, and the tail field takes its
  // flag plus 234 bytes.
  std::vector<TFieldDescriptor> fields;
  int left = recordSize - static_cast<int>(kRecordHeaderSize);
  // Stopping at 255 keeps the tail's length within a uint8_t. As the loop only subtracts from 256
  // or more, at least 4 bytes are left for the tail, so its length can't drop to zero.
  while (left > 252 + 3) {
    fields.push_back(Field("S" + std::to_string(fields.size()), kFieldString, 250));
    left -= 252;
  }
  fields.push_back(Field("Tail", kFieldBytes, static_cast<uint8_t>(left - 1)));
  return LaidOut(fields);
}

// Record n carries n in its first field area, so a read shows which record
// it got.
void StampNumber(TRecord& record) {
  // The flag byte marks the field as not NULL, and the number follows in the next four bytes, 10
  // to 13 of the record. The record must therefore be at least 14 bytes long and already have its
  // number. Tests that read offset 10 directly rely on this layout.
  record.DataPointer()[kRecordHeaderSize] = 1;
  platform::PutI32(record.DataPointer() + kRecordHeaderSize + 1, record.RecordNumber);
}

int32_t StampOf(TDataFile& file, int32_t number) {
  TRecord* record = nullptr;
  // Fetches this one record without reading ahead, so the call adds at most one record to the
  // cache. The stamp is copied out before the release, because the slot may be reused afterwards.
  file.GetRecord(nullptr, number, false, false, kReadForward, record);
  const int32_t stamp = platform::GetI32(record->DataPointer() + kRecordHeaderSize + 1);
  file.ReleaseRecord(record);
  return stamp;
}

class DataFileTest : public ::testing::Test {
 protected:
  // Goes through the same object, so its settings stay, but the cache starts empty afterwards.
  // Tests flush first, because the records are then expected to come from the file.
  void Reopen(TDataFile& file) {
    file.CloseFile();
    file.OpenFile();
  }

  TTempFolder folder_;
  TDataFileTestTable table_;
};

// ---------------------------------------------------------------- round trip

TEST_F(DataFileTest, HundredThousandRecordsThroughTheCacheReadBackEqual) {
  const std::vector<TFieldDescriptor> fields = LaidOut({
      Field("Tag", kFieldInteger, 0, kSubtypeAutoInc),
      Field("FileName", kFieldString, 250),
      Field("FileSize", kFieldBcd, 0, 0, 2),
      Field("DateModified", kFieldDate),
      Field("Ratio", kFieldFloat),
      Field("Comment", kFieldBlob, 0, kSubtypeMemo),
  });
  // The offsets come from the laid out descriptors, so fill keeps working when the field list
  // changes. The autoincrement field is missing here because its value is the record ID in the
  // record header.
  const uint16_t nameAt = fields[1].Offset, sizeAt = fields[2].Offset, dateAt = fields[3].Offset,
                 ratioAt = fields[4].Offset, blobAt = fields[5].Offset;
  // Serves both to write the records and to build the expected images. It sets only flags and
  // values that are present, so the buffer must be zeroed beforehand; a NULL comment and the
  // unused end of the name then compare as zeros.
  auto fill = [&](uint8_t* data, int32_t n) {
    const std::string name = "FILE" + std::to_string(n) + ".TXT";
    data[nameAt] = 1;
    std::memcpy(data + nameAt + 1, name.data(), name.size());
    data[sizeAt] = 1;
    for (int i = 0; i < 34; ++i) data[sizeAt + 1 + i] = static_cast<uint8_t>(n * 7 + i);
    data[dateAt] = 1;
    platform::PutI32(data + dateAt + 1, 730'000 + n);
    data[ratioAt] = 1;
    platform::PutF64(data + ratioAt + 1, n / 3.0);
    if (n % 3 != 0) {  // every third comment is NULL
      data[blobAt] = 1;
      platform::PutU32(data + blobAt + 1, static_cast<uint32_t>(n));
      platform::PutU32(data + blobAt + 5, 40);
    }
  };
  constexpr int32_t kCount = 100'000;
  {
    TDataFile file(&table_);
    CreateTable(file, folder_.Path("Catalog.DAT"), fields);
    // Record header, then flag plus stored area of the fields: 252 for the name, 35 for the size,
    // 5 for the date, 9 for the ratio and 9 for the comment, 319 in all.
    ASSERT_EQ(file.RecordSize(), 9 + 252 + 35 + 5 + 9 + 9);
    AppendRecords(file, kCount, [&](TRecord& record) { fill(record.DataPointer(), record.RecordNumber); });
    // 16,384 / 319 gives 51 slots, so nearly all of the 100,000 records must have been written to
    // make room while appending.
    EXPECT_LE(file.CachedRecordCount(), 16'384 / file.RecordSize());
    FlushAll(file);
  }
  // A second object reads the table, so nothing can be served from the cache of the one that wrote
  // it.
  TDataFile file(&table_);
  file.FileName = folder_.Path("Catalog.DAT");
  file.OpenFile();
  file.CheckStructure();
  ASSERT_EQ(file.PhysicalRecordCount(), kCount);
  EXPECT_EQ(file.LastRecordId(), kCount);
  std::vector<uint8_t> expected(file.RecordSize());
  for (int32_t n = 1; n <= kCount; ++n) {
    std::fill(expected.begin(), expected.end(), 0);
    // Byte 0 stays zero for a live record and bytes 1 to 4 hold the record's own number. In a
    // fresh table without deletions the ID in bytes 5 to 8 equals that number too.
    platform::PutI32(&expected[1], n);
    platform::PutI32(&expected[5], n);  // the autoincrement value is the record ID
    fill(expected.data(), n);
    TRecord* record = nullptr;
    ASSERT_TRUE(file.GetRecord(nullptr, n, true, false, kReadForward, record));
    ASSERT_TRUE(record->SameData(expected.data())) << "record " << n;
    file.ReleaseRecord(record);
  }
}

TEST_F(DataFileTest, MemoryFileKeepsItsRecordsAcrossClose) {
  // The same object is closed and opened again, since there is no file on disk to look at. Thirty
  // records of 1,000 bytes don't fit the 16 cache slots, so both the appends and the backward
  // reads have to go through the memory file.
  TDataFile file(&table_);
  file.InMemory = true;
  CreateTable(file, "Memory/New.DAT", FieldsOfRecordSize(1'000));
  AppendRecords(file, 30, StampNumber);
  FlushAll(file);
  Reopen(file);
  file.CheckStructure();
  ASSERT_EQ(file.PhysicalRecordCount(), 30);
  for (int32_t n = 30; n >= 1; --n) {
    TRecord* record = nullptr;
    ASSERT_TRUE(file.GetRecord(nullptr, n, true, false, kReadBackward, record));
    EXPECT_EQ(platform::GetI32(record->DataPointer() + 10), n);
    file.ReleaseRecord(record);
  }
}

// ------------------------------------------------------------- golden bytes

TEST_F(DataFileTest, RecordLayoutOnDisk) {
  struct Case {
    const char* name;
    std::vector<TFieldDescriptor> fields;
    uint16_t recordSize;
    std::vector<uint16_t> offsets;
  };
  // Each size is 9 plus the field areas: 9 + 252 = 261 for the string, and 9 + 5 = 14 for the two
  // integers. The autoincrement field adds nothing, and its offset 5 points at the record ID
  // inside the record header.
  const Case cases[] = {
      {"no fields", {}, 9, {}},
      {"string of 250: flag, 250 characters, terminating zero", LaidOut({Field("Path", kFieldString, 250)}), 261,
       {9}},
      {"autoincrement takes no area",
       LaidOut({Field("Tag", kFieldInteger, 0, kSubtypeAutoInc), Field("Count", kFieldInteger)}), 14, {5, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The index of the case, taken by pointer difference, gives each case its own file.
    const std::string path = folder_.Path(std::string("Layout") + std::to_string(&c - cases) + ".DAT");
    {
      TDataFile file(&table_);
      CreateTable(file, path, c.fields);
      AppendRecords(file, 2, [](TRecord&) {});
      FlushAll(file);
    }
    const std::vector<uint8_t> bytes = FileBytes(path);
    // Records follow the last descriptor directly. With one field the first starts at 127 + 768 =
    // 895.
    const size_t firstRecord = 127 + 768 * c.fields.size();
    ASSERT_EQ(bytes.size(), firstRecord + 2u * c.recordSize);
    EXPECT_EQ(platform::GetU16(&bytes[21]), c.recordSize);
    EXPECT_EQ(platform::GetU16(&bytes[23]), c.fields.size());
    for (size_t i = 0; i < c.offsets.size(); ++i) {
      // Within a descriptor, bytes 0 and 1 hold the field number, counted from 1, and bytes 90 and
      // 91 the offset of the field's area in the record.
      EXPECT_EQ(platform::GetU16(&bytes[127 + 768 * i + 90]), c.offsets[i]);
      EXPECT_EQ(platform::GetI16(&bytes[127 + 768 * i]), static_cast<int16_t>(i + 1));
    }
    // Record 2: live, its own number in bytes 1-4, record ID 2.
    const std::vector<uint8_t> header2(bytes.begin() + static_cast<long>(firstRecord + c.recordSize),
                                       bytes.begin() + static_cast<long>(firstRecord + c.recordSize + 9));
    EXPECT_EQ(header2, (std::vector<uint8_t>{0, 2, 0, 0, 0, 2, 0, 0, 0}));
  }
}

TEST_F(DataFileTest, HeaderWriteStampsCounterVersionAndTime) {
  TDataFile file(&table_);
  // A fixed clock makes the stored time predictable: the header keeps the clock's value less
  // 693,594, here -648,593.75.
  file.Clock = [] { return 45'000.25; };
  CreateTable(file, folder_.Path("Stamp.DAT"), LaidOut({Field("A", kFieldInteger)}));
  const std::vector<uint8_t> bytes = FileBytes(folder_.Path("Stamp.DAT"));
  EXPECT_EQ(platform::GetI32(&bytes[0]), 1);  // created at 0, one write
  EXPECT_EQ(bytes[8], 5);
  // The next physical record is one more than the count, so an empty table stores 1, not 0.
  EXPECT_EQ(platform::GetI32(&bytes[13]), 1);
  EXPECT_DOUBLE_EQ(platform::GetF64(&bytes[27]), 45'000.25 - 693'594);
  EXPECT_EQ(bytes[111], 1);  // written with the flag as it stood
  EXPECT_EQ(platform::GetI64(&bytes[116]), 32'400);
  // The flag is cleared in memory only after the header went out, which is why the file still
  // shows 1. With nothing pending, WriteHeader(false) does nothing and returns false; true forces
  // a write, which raises the counter to 2.
  EXPECT_EQ(file.Header.HeaderChanged, 0);
  EXPECT_FALSE(file.WriteHeader(false));
  EXPECT_TRUE(file.WriteHeader(true));
  EXPECT_EQ(platform::GetI32(&FileBytes(folder_.Path("Stamp.DAT"))[0]), 2);
}

TEST_F(DataFileTest, EncryptedTableScramblesDescriptorsRecordsPasswordAndDescription) {
  const std::string path = folder_.Path("Secret.DAT");
  const std::vector<TFieldDescriptor> fields = LaidOut({Field("Word", kFieldString, 10)});
  {
    TDataFile file(&table_);
    CreateTable(file, path, fields, true);
    // The records are filled in plain text in the cache; scrambling concerns only the bytes that
    // reach the file.
    AppendRecords(file, 3, [](TRecord& record) {
      record.DataPointer()[9] = 1;
      std::memcpy(record.DataPointer() + 10, "hidden", 6);
    });
    FlushAll(file);
  }
  const std::vector<uint8_t> bytes = FileBytes(path);
  EXPECT_EQ(bytes[86], 1);
  EXPECT_EQ(bytes[87], 6);  // length byte of the password stays plain
  EXPECT_NE(std::string(bytes.begin() + 88, bytes.begin() + 94), "secret");
  // The description's length byte stays readable as well: \"A test table\" has 12 characters, and
  // only the text after it is scrambled.
  EXPECT_EQ(bytes[35], 12);
  EXPECT_NE(std::string(bytes.begin() + 36, bytes.begin() + 48), "A test table");
  // The name's text starts at byte 3 of the descriptor, after two bytes of field number and one of
  // length.
  EXPECT_NE(std::string(bytes.begin() + 127 + 3, bytes.begin() + 127 + 7), "Word");
  const size_t record1 = 127 + 768;
  EXPECT_EQ(std::search(bytes.begin() + record1, bytes.end(), "hidden", "hidden" + 6), bytes.end());

  TDataFile file(&table_);
  file.FileName = path;
  file.OpenFile();
  file.CheckStructure();
  // After the reopening the header texts, the descriptor and the records must all come back in
  // plain form, with the record's own number in its link bytes again.
  EXPECT_EQ(file.GetPassword(), "secret");
  EXPECT_EQ(file.GetDescription(), "A test table");
  EXPECT_EQ(file.GetFieldDescriptor(1).Name, "Word");
  TRecord* record = nullptr;
  file.GetRecord(nullptr, 3, true, false, kReadBackward, record);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record->DataPointer()) + 10, 6), "hidden");
  EXPECT_EQ(platform::GetI32(record->DataPointer() + 1), 3);
  file.ReleaseRecord(record);
}

TEST_F(DataFileTest, CreationLimits) {
  TDataFile file(&table_);
  file.FileName = folder_.Path("Limits.DAT");
  // 261 strings need 9 + 261 * 252 = 65,781 bytes, more than the 16-bit record size can hold. One
  // string fewer would give 65,529, which still fits.
  std::vector<TFieldDescriptor> wide;
  for (int i = 0; i < 261; ++i) wide.push_back(Field("S" + std::to_string(i), kFieldString, 250));
  EXPECT_EQ(ErrorCodeOf([&] { CreateTable(file, file.FileName, LaidOut(wide)); }), 9477);
  // 129 BLOB fields are one too many; with the last one removed the same call succeeds. It reuses
  // the object and the path of the refused attempts, so a refusal must not leave either unusable.
  std::vector<TFieldDescriptor> blobs;
  for (int i = 0; i < 129; ++i) blobs.push_back(Field("B" + std::to_string(i), kFieldBlob));
  EXPECT_EQ(ErrorCodeOf([&] { CreateTable(file, file.FileName, LaidOut(blobs)); }), 9498);
  blobs.pop_back();
  EXPECT_EQ(ErrorCodeOf([&] { CreateTable(file, file.FileName, LaidOut(blobs)); }), 0);
  EXPECT_EQ(file.BlobFieldCount(), 128);
}

// ---------------------------------------------------------- structure checks

TEST_F(DataFileTest, StructureCheckRefusesDamagedFiles) {
  const std::vector<TFieldDescriptor> fields = LaidOut({Field("A", kFieldInteger), Field("B", kFieldString, 5)});
  struct Case {
    const char* name;
    std::function<void(const std::string&)> damage;
    uint16_t code;
  };
  // The sound record has 9 + 5 + 7 = 21 bytes and the file has three of them, so the next physical
  // record should be 4 and a free pointer of 4 lies past the end. Naming the second field \"a\"
  // collides with \"A\", because names are compared without regard to case. Code 0 stands for a
  // check that passes.
  const Case cases[] = {
      {"sound", [](const std::string&) {}, 0},
      {"format 4", [](const std::string& p) { PatchFile(p, 8, {4}); }, 12035},
      {"locale not installed", [](const std::string& p) { PatchFile(p, 103, {0x77, 0x77}); }, 15878},
      {"one trailing byte", [](const std::string& p) { AppendToFile(p, {0}); }, 8961},
      {"next physical record off", [](const std::string& p) { PatchFile(p, 13, {9, 0, 0, 0}); }, 8961},
      {"first free beyond the records", [](const std::string& p) { PatchFile(p, 9, {4, 0, 0, 0}); }, 8961},
      {"record size off", [](const std::string& p) { PatchFile(p, 21, {30, 0}); }, 8961},
      {"duplicate field name", [](const std::string& p) { PatchFile(p, 127 + 768 + 2, {1, 'a'}); }, 8961},
      {"field number off", [](const std::string& p) { PatchFile(p, 127 + 768, {7, 0}); }, 8961},
      {"decimals on an integer", [](const std::string& p) { PatchFile(p, 127 + 87, {1}); }, 8961},
      {"string length 0", [](const std::string& p) { PatchFile(p, 127 + 768 + 86, {0}); }, 8961},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder_.Path(std::string("Check") + std::to_string(&c - cases) + ".DAT");
    {
      TDataFile file(&table_);
      CreateTable(file, path, fields);
      AppendRecords(file, 3, [](TRecord&) {});
      FlushAll(file);
    }
    c.damage(path);
    TDataFile file(&table_);
    file.FileName = path;
    // Opening stays outside ErrorCodeOf: a file damaged in these ways must still open, and only
    // CheckStructure may refuse it. Repair depends on that, since it works on an open file.
    file.OpenFile();
    EXPECT_EQ(ErrorCodeOf([&] { file.CheckStructure(); }), c.code);
  }
}

TEST_F(DataFileTest, OpenRefusesMoreThan1024FieldsAndClosesAgain) {
  const std::string path = folder_.Path("Many.DAT");
  {
    TDataFile file(&table_);
    CreateTable(file, path, LaidOut({Field("A", kFieldInteger)}));
  }
  PatchFile(path, 23, {0x01, 0x04});  // 1,025 fields
  TDataFile file(&table_);
  file.FileName = path;
  // This limit is checked by OpenFile itself, unlike the damage in the structure test. The failed
  // call must leave the object closed.
  EXPECT_EQ(ErrorCodeOf([&] { file.OpenFile(); }), 8961);
  EXPECT_FALSE(file.IsOpen);
}

// ------------------------------------------------------ free chain, IDs, limits

TEST_F(DataFileTest, FreeChainReusesLastFreedFirstThenGrows) {
  const std::string path = folder_.Path("Free.DAT");
  TDataFile file(&table_);
  CreateTable(file, path, LaidOut({Field("N", kFieldInteger)}));
  AppendRecords(file, 12, StampNumber);
  // Each freed record goes to the head of the chain. After 5 and then 9 the header points to 9,
  // record 9 links to 5, and 5 ends the chain.
  for (int32_t n : {5, 9}) {
    TRecord* record = nullptr;
    file.GetRecord(nullptr, n, false, false, kReadForward, record);
    file.FreeRecord(record);
    file.ReleaseRecord(record);
  }
  FlushAll(file);
  Reopen(file);  // the chain lives on disk
  EXPECT_EQ(file.FirstFreeRecord(), 9);
  TRecord* record = nullptr;
  // NextFree reads the link of a deleted record, so the record has to be fetched and is pinned
  // like a live one.
  file.GetRecord(nullptr, 9, false, false, kReadForward, record);
  EXPECT_TRUE(record->IsDeleted());
  EXPECT_EQ(record->NextFree(), 5);
  file.ReleaseRecord(record);

  std::vector<int32_t> allocated;
  for (int i = 0; i < 3; ++i) {
    // Allocation takes the head and moves the header on to its link: 9, then 5. The chain is then
    // empty, so the third call grows the file from 12 to 13 records.
    ASSERT_TRUE(file.AllocateRecord(nullptr, record));
    allocated.push_back(record->RecordNumber);
    record->Clear(true);
    file.ReleaseRecord(record);
  }
  EXPECT_EQ(allocated, (std::vector<int32_t>{9, 5, 13}));
  EXPECT_EQ(file.PhysicalRecordCount(), 13);
  // Zero marks an empty chain, which is unambiguous because record numbers start at 1.
  EXPECT_EQ(file.Header.FirstFree, 0);
}

TEST_F(DataFileTest, AppendOnlyIndexMakesEveryAllocationAppend) {
  // Makes the owner report an append-only index. A freed record is then not chained, so its link
  // is 0, the header's free pointer stays 0, and the next allocation takes number 5 although
  // record 2 is deleted.
  table_.AppendOnly = true;
  TDataFile file(&table_);
  CreateTable(file, folder_.Path("Append.DAT"), LaidOut({Field("N", kFieldInteger)}));
  AppendRecords(file, 4, StampNumber);
  TRecord* record = nullptr;
  file.GetRecord(nullptr, 2, false, false, kReadForward, record);
  file.FreeRecord(record);
  EXPECT_EQ(record->NextFree(), 0);
  file.ReleaseRecord(record);
  ASSERT_TRUE(file.AllocateRecord(nullptr, record));
  EXPECT_EQ(record->RecordNumber, 5);
  file.ReleaseRecord(record);
  EXPECT_EQ(file.Header.FirstFree, 0);
}

TEST_F(DataFileTest, RecordIdsAndBlobRevisionsRestartAtOne) {
  TDataFile file(&table_);
  CreateTable(file, folder_.Path("Ids.DAT"), LaidOut({Field("N", kFieldInteger)}));
  EXPECT_EQ(file.NextRecordId(), 1);
  // Starts just below the largest int32_t so that two calls cross the limit. The counter goes from
  // 2,147,483,647 to 1, skipping zero and the negative numbers; BLOB revisions do the same.
  file.SetLastRecordId(2'147'483'646);
  EXPECT_EQ(file.NextRecordId(), 2'147'483'647);
  EXPECT_EQ(file.NextRecordId(), 1);
  EXPECT_EQ(file.NextRecordId(), 2);
  file.Header.LastBlobRevision = 2'147'483'647;
  EXPECT_EQ(file.NextBlobRevision(), 1);
}

TEST_F(DataFileTest, AppendLimitsByHeaderValues) {
  TDataFile file(&table_);
  CreateTable(file, folder_.Path("Big.DAT"), LaidOut({Field("N", kFieldInteger)}));
  TRecord* record = nullptr;
  // Numbers start at 1, so 0 is refused as unreadable with 8962, not with the limit code 9479.
  EXPECT_EQ(ErrorCodeOf([&] { file.GetRecord(nullptr, 0, false, false, kReadForward, record); }), 8962);

  // Raising the header value imitates a huge table without writing one. Fetching the number equal
  // to NextPhysicalRecord is allowed, as that is the place of an append. At 14 bytes a record,
  // 200,000,000 records take 2.8 billion bytes, so the limit on the count is reached before the
  // one on the file size.
  file.Header.NextPhysicalRecord = 200'000'000;
  EXPECT_EQ(ErrorCodeOf([&] { file.GetRecord(nullptr, 200'000'000, false, false, kReadForward, record); }), 0);
  file.ReleaseRecord(record);
  EXPECT_EQ(ErrorCodeOf([&] { file.GetRecord(nullptr, 200'000'001, false, false, kReadForward, record); }), 9479);
  // Drops the record fetched at the made-up position, so that it doesn't stay in the cache.
  file.ClearRecordCache();

  TDataFile wide(&table_);
  CreateTable(wide, folder_.Path("Wide.DAT"), FieldsOfRecordSize(1'000));
  const int64_t dataStart = DataAreaOffset(wide.FieldCount());
  // The largest number whose record still ends within 4,000,000,000 bytes. With four fields the
  // data starts at 3,199, which gives 3,999,996; that record ends at 3,999,999,199, and the next
  // one would end 199 bytes past the limit.
  const auto last = static_cast<int32_t>((4'000'000'000 - dataStart) / 1'000);
  wide.Header.NextPhysicalRecord = last;
  EXPECT_EQ(ErrorCodeOf([&] { wide.GetRecord(nullptr, last, false, false, kReadForward, record); }), 0);
  wide.ReleaseRecord(record);
  EXPECT_EQ(ErrorCodeOf([&] { wide.GetRecord(nullptr, last + 1, false, false, kReadForward, record); }), 9479);
  wide.ClearRecordCache();
}

TEST_F(DataFileTest, EmptyingKeepsTheChangeCounterGoing) {
  const std::string path = folder_.Path("Empty.DAT");
  TDataFile file(&table_);
  CreateTable(file, path, LaidOut({Field("N", kFieldInteger)}));
  AppendRecords(file, 5, StampNumber);
  FlushAll(file);
  const int32_t before = file.ChangeCounter();
  // Cached images belong to records that are about to vanish, so they are dropped before the table
  // is emptied.
  file.ClearRecordCache();
  file.EmptyRecords();
  // Other users of the table compare this counter to notice changes. If it restarted, an emptied
  // table could look like one they had already seen. Record numbers and IDs, on the other hand, do
  // start over.
  EXPECT_GT(file.ChangeCounter(), before);
  EXPECT_EQ(file.PhysicalRecordCount(), 0);
  EXPECT_EQ(file.LastRecordId(), 0);
  FlushAll(file);
  EXPECT_EQ(FileBytes(path).size(), 127u + 768u);
  EXPECT_GT(platform::GetI32(FileBytes(path).data()), before);
}

// ------------------------------------------------------------- the cache

TEST_F(DataFileTest, ReadAheadFetchesUpTo8192BytesPerMiss) {
  struct Case {
    const char* name;
    int recordSize;
    int32_t number;
    int32_t direction;
    int32_t cached;
  };
  // 8,192 / 1,000 gives 8 records per miss. From 17 forward only 17 to 20 exist, and from 3
  // backward only 3 to 1. A record larger than 8,192 bytes is still read, on its own.
  const Case cases[] = {
      {"1,000-byte records forward", 1'000, 1, kReadForward, 8},
      {"1,000-byte records backward", 1'000, 20, kReadBackward, 8},
      {"forward stops at the last record", 1'000, 17, kReadForward, 4},
      {"backward stops at the first record", 1'000, 3, kReadBackward, 3},
      {"10,000-byte records", 10'000, 1, kReadForward, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder_.Path(std::string("Ahead") + std::to_string(&c - cases) + ".DAT");
    TDataFile file(&table_);
    CreateTable(file, path, FieldsOfRecordSize(c.recordSize));
    ASSERT_EQ(file.RecordSize(), c.recordSize);
    AppendRecords(file, 20, StampNumber);
    FlushAll(file);
    // The appended records would otherwise still be cached, and the count below would measure them
    // instead of the read-ahead.
    Reopen(file);
    TRecord* record = nullptr;
    ASSERT_TRUE(file.GetRecord(nullptr, c.number, true, false, c.direction, record));
    EXPECT_EQ(platform::GetI32(record->DataPointer() + 10), c.number);
    file.ReleaseRecord(record);
    EXPECT_EQ(file.CachedRecordCount(), c.cached);
  }
}

TEST_F(DataFileTest, ReadAheadLeavesPinnedRecordsAndRefreshesTheRest) {
  TDataFile file(&table_);
  CreateTable(file, folder_.Path("Pinned.DAT"), FieldsOfRecordSize(1'000));
  AppendRecords(file, 10, StampNumber);
  FlushAll(file);
  Reopen(file);
  TRecord* pinned = nullptr;
  TRecord* loose = nullptr;
  // Reading ahead is off here, so only records 3 and 4 are in the cache, one pinned and one
  // released.
  file.GetRecord(nullptr, 3, false, false, kReadForward, pinned);
  file.GetRecord(nullptr, 4, false, false, kReadForward, loose);
  file.ReleaseRecord(loose);
  // Stale images of both, as another cursor might hold them.
  platform::PutI32(pinned->DataPointer() + 10, -3);
  // The pointer is used after its release, which works because the slot keeps its record: 8 of the
  // 16 slots are enough for this test. Neither changed image is marked dirty.
  platform::PutI32(loose->DataPointer() + 10, -4);
  TRecord* record = nullptr;
  // The miss on record 1 reads 1 to 8 in one go and so passes both stale images. The pinned one
  // belongs to its holder and is left as it is; the released one is overwritten from the file.
  file.GetRecord(nullptr, 1, true, false, kReadForward, record);
  file.ReleaseRecord(record);
  EXPECT_EQ(platform::GetI32(pinned->DataPointer() + 10), -3);
  EXPECT_EQ(platform::GetI32(loose->DataPointer() + 10), 4);
  file.ReleaseRecord(pinned);
}

TEST_F(DataFileTest, MissAsksTheCursorFirst) {
  TDataFile file(&table_);
  CreateTable(file, folder_.Path("Cursor.DAT"), FieldsOfRecordSize(100));
  AppendRecords(file, 30, StampNumber);
  FlushAll(file);
  Reopen(file);
  TDataFileTestCursor cursor;
  cursor.SyncResult = true;
  TRecord* record = nullptr;
  // The cursor reports that it resynchronised, so the number asked for may no longer be the right
  // one. GetRecord gives up without a record and leaves the next step to its caller.
  EXPECT_FALSE(file.GetRecord(&cursor, 5, true, true, kReadForward, record));
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(cursor.SyncCalls, 1);

  cursor.SyncResult = false;
  // The cursor's answer caps the run: records 5, 6 and 7 are read, although 8,192 bytes would
  // reach to the end of the table.
  cursor.Consecutive = 3;
  ASSERT_TRUE(file.GetRecord(&cursor, 5, true, true, kReadForward, record));
  file.ReleaseRecord(record);
  EXPECT_EQ(file.CachedRecordCount(), 3);
  ASSERT_TRUE(file.GetRecord(&cursor, 7, true, true, kReadForward, record));  // a hit: no question
  file.ReleaseRecord(record);
  EXPECT_EQ(cursor.SyncCalls, 2);

  table_.Settings.StrictChangeDetection = true;  // the read lock is already held
  // Record 20 is a miss, but under strict change detection it doesn't call the cursor's
  // LockForReadAndSync, so the count stays at 2.
  ASSERT_TRUE(file.GetRecord(&cursor, 20, true, true, kReadForward, record));
  file.ReleaseRecord(record);
  EXPECT_EQ(cursor.SyncCalls, 2);
}

// A scan reads long runs past the cache, yet hands out every record as a
// cached read would: changed, pinned and not yet written records as the
// cache holds them, the rest as the file holds them, unscrambled, with the
// live ones' numbers in their link bytes.
TEST_F(DataFileTest, ScanReadsRunsAndServesWhatTheCacheHolds) {
  constexpr int32_t kCount = 2'000;  // four runs of 100-byte records
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "plain");
    TDataFile file(&table_);
    CreateTable(file, folder_.Path(encrypted ? "ScanE.DAT" : "ScanP.DAT"), FieldsOfRecordSize(100), encrypted);
    AppendRecords(file, kCount, StampNumber);
    FlushAll(file);
    Reopen(file);
    file.Exclusive = true;

    TRecord* record = nullptr;
    // The fetches up to the scan set up the states a cached record can be in: changed and dirty,
    // pinned but not marked dirty, clean but stale, appended and not yet written, and freed only
    // in the cache. None of them reads ahead, so exactly five slots are in use.
    file.GetRecord(nullptr, 700, false, false, kReadForward, record);  // changed, not written
    platform::PutI32(record->DataPointer() + 10, -700);
    record->Dirty = true;
    file.ReleaseRecord(record);
    TRecord* pinned = nullptr;
    file.GetRecord(nullptr, 5, false, false, kReadForward, pinned);
    platform::PutI32(pinned->DataPointer() + 10, -5);
    TRecord* stale = nullptr;
    file.GetRecord(nullptr, 6, false, false, kReadForward, stale);
    platform::PutI32(stale->DataPointer() + 10, -6);
    file.ReleaseRecord(stale);
    AppendRecords(file, 1, StampNumber);  // record 2001, only in the cache
    file.GetRecord(nullptr, 10, false, false, kReadForward, record);
    file.FreeRecord(record);  // deleted in the cache only
    file.ReleaseRecord(record);

    TDataFileTestCursor cursor;
    std::vector<int32_t> numbers;
    auto visit = [&](int32_t n, const uint8_t* bytes) {
      numbers.push_back(n);
      // The changed record 700 must arrive as the cache holds it, with -700. Record 6 was stale
      // but clean and released, so the file's value 6 wins over the -6 in the slot.
      int32_t expected = n == 700 || n == 5 ? -n : n;
      EXPECT_EQ(platform::GetI32(bytes + 10), expected) << "record " << n;
      // A deleted record is still handed to the visitor, with its flag set. Its link bytes belong
      // to the free chain, so only live records are checked for their own number.
      if (n == 10) {
        EXPECT_EQ(bytes[kRecordDeletedOffset], 1);
      } else {
        EXPECT_EQ(bytes[kRecordDeletedOffset], 0) << "record " << n;
        EXPECT_EQ(platform::GetI32(bytes + kRecordLinkOffset), n);
      }
    };
    // The range ends at 2,005 but the last record is 2,001. The filter would accept 2,002, so the
    // list of numbers also proves that the scan stops at the end of the table by itself.
    ASSERT_TRUE(file.ScanRecords(&cursor, 1, kCount + 5, [](int32_t n) { return n % 3 == 1 || n == 700 || n == 6; },
                                 visit));
    std::vector<int32_t> expected;
    for (int32_t n = 1; n <= kCount + 1; ++n)
      if (n % 3 == 1 || n == 700 || n == 6) expected.push_back(n);
    EXPECT_EQ(numbers, expected);
    EXPECT_EQ(cursor.SyncCalls, 4);  // one question per run read
    // The scan took no slots, and refreshed the clean record it passed.
    EXPECT_EQ(platform::GetI32(stale->DataPointer() + 10), 6);
    EXPECT_EQ(file.CachedRecordCount(), 5);
    // The pin has to be released before the cache is cleared further down.
    file.ReleaseRecord(pinned);

    // A table changed under the cursor stops the scan before anything.
    cursor.SyncResult = true;
    numbers.clear();
    EXPECT_FALSE(file.ScanRecords(&cursor, 1, kCount, [](int32_t) { return true; }, visit));
    EXPECT_TRUE(numbers.empty());
    // A record neither in the file nor in the cache cannot be read.
    file.ClearRecordCache();
    // Record 2001 was never written, and clearing the cache has dropped its only copy. The header
    // in memory still counts it, so the scan reaches it and fails.
    cursor.SyncResult = false;
    EXPECT_EQ(ErrorCodeOf([&] { file.ScanRecords(&cursor, kCount, kCount + 1, [](int32_t) { return true; },
                                                 [](int32_t, const uint8_t*) {}); }),
              8962);
  }
}

TEST_F(DataFileTest, TransactionLockGrowsTheCacheInsteadOfWriting) {
  const std::string path = folder_.Path("Txn.DAT");
  TDataFile file(&table_);
  CreateTable(file, path, FieldsOfRecordSize(1'000));
  // The size with header and descriptors alone. As long as the transaction lock is held the file
  // must not grow beyond it.
  const size_t empty = FileBytes(path).size();
  ASSERT_EQ(file.CacheCapacity(), 16);

  table_.TransactionLocked = true;
  AppendRecords(file, 40, StampNumber);
  // All 16 slots hold unwritten records when the 17th is needed, so the cache grows by 64 slots at
  // once instead of writing. That is enough for all 40 records.
  EXPECT_EQ(file.CacheCapacity(), 16 + 64);
  EXPECT_EQ(file.CachedRecordCount(), 40);
  file.ApplyCacheLimits();  // trimming must not write either
  EXPECT_EQ(FileBytes(path).size(), empty);
  // Rollback: the changed records are dropped, the header read again and
  // the cache trimmed.
  file.ClearRecordCache();
  // The header was not written under the lock, so reading it again brings back the record count of
  // 0. The cache is cleared first, because its records no longer exist for that header; only then
  // can the trimming go down to 16 slots without writing.
  file.ReadHeader();
  file.ApplyCacheLimits();
  EXPECT_EQ(file.PhysicalRecordCount(), 0);
  EXPECT_EQ(file.CacheCapacity(), 16);
  table_.TransactionLocked = false;

  // The same appends without the lock: the cache keeps its 16 slots, and earlier records go to the
  // file to make room.
  AppendRecords(file, 40, StampNumber);
  EXPECT_EQ(file.CacheCapacity(), 16);
  EXPECT_EQ(file.CachedRecordCount(), 16);
  EXPECT_GT(FileBytes(path).size(), empty);
  FlushAll(file);
  Reopen(file);
  for (int32_t n : {1, 24, 40}) EXPECT_EQ(StampOf(file, n), n);
}

TEST_F(DataFileTest, FullCacheWritesDirtyRecordsInRuns) {
  const std::string path = folder_.Path("Runs.DAT");
  TDataFile file(&table_);
  CreateTable(file, path, FieldsOfRecordSize(1'000));
  AppendRecords(file, 17, StampNumber);  // the 17th slot makes room by writing
  EXPECT_EQ(file.CacheCapacity(), 16);
  // One free slot was needed, but all 16 dirty records were written, so the next appends find
  // clean slots to reuse. Only record 17 is left for the flush below; a second flush finds nothing
  // and returns false.
  EXPECT_EQ(FileBytes(path).size(), 127 + 768u * file.FieldCount() + 16 * 1'000u);
  EXPECT_TRUE(file.FlushRecords());  // record 17
  EXPECT_FALSE(file.FlushRecords());
}

// ------------------------------------------------------------ two processes

// Runs a body in a forked child. The test and the child take turns: the
// test's Turn lets the child run up to its next Yield or its end.
class TChildProcess {
 public:
  explicit TChildProcess(std::function<bool(TChildProcess&)> body) {
    DestroyFileList();  // the child opens its own files, with its own locks
    // When a pipe can't be made there is no child: pid_ stays -1 and Finish reports failure.
    if (::pipe(toChild_) != 0 || ::pipe(toParent_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(toChild_[1]);
      ::close(toParent_[0]);
      bool ok = false;
      // The child holds still until the first Turn, so the test decides when the body starts. If
      // the test ends without a Turn, the read finds the pipe closed and the body is skipped.
      if (Wait(toChild_[0])) {
        try {
          // An exception leaves ok false and so becomes exit status 1. It must not leave the
          // constructor, or the child would go on running the test framework.
          ok = body(*this);
        } catch (...) {
        }
      }
      // The child ends here in every case. Returning would let it run the rest of the test a
      // second time, next to the parent.
      platform::OsExitNow(ok ? 0 : 1);
    }
    ::close(toChild_[0]);
    ::close(toParent_[1]);
  }
  // Covers tests that leave early through a failed assertion. After an explicit Finish this does
  // nothing, as pid_ is then -1.
  ~TChildProcess() { Finish(); }

  void Yield() {
    Signal(toParent_[1]);
    // A closed pipe means that the test has finished without granting another turn, so the child
    // leaves at once instead of waiting forever.
    if (!Wait(toChild_[0])) platform::OsExitNow(2);
  }
  void Turn() {
    Signal(toChild_[1]);
    // Returns at the child's next Yield, or when the child ends: its end of the pipe then closes
    // and the read returns without a byte. That works only because the parent has closed its own
    // copy of the writing end.
    Wait(toParent_[0]);
  }
  // Reaps the child; true when its body succeeded.
  bool Finish() {
    if (pid_ <= 0) return false;
    ::close(toChild_[1]);
    // The pipe to the child is closed before the waiting starts. A child that still sits in Yield
    // sees the end of the pipe and exits; otherwise both sides would wait for each other.
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(toParent_[0]);
    // Marks the child as reaped, so that a second call doesn't wait for a process that is gone.
    pid_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  // The negation before the cast keeps compilers quiet that warn about an ignored result of write
  // even under a plain cast to void.
  static void Signal(int fd) { (void)!::write(fd, "x", 1); }
  static bool Wait(int fd) {
    char c;
    // Only a byte counts as a signal; the end of the pipe and an error both give false.
    return ::read(fd, &c, 1) == 1;
  }

  pid_t pid_ = -1;
  int toChild_[2] = {-1, -1};
  int toParent_[2] = {-1, -1};
};

TEST_F(DataFileTest, OtherProcessHeaderChangeIsSeenAtTheNextRefresh) {
  const std::string path = folder_.Path("Shared.DAT");
  {
    TDataFile file(&table_);
    CreateTable(file, path, LaidOut({Field("N", kFieldInteger)}));
    AppendRecords(file, 3, StampNumber);
    FlushAll(file);
  }
  // The child is forked before the test opens the file, and its body builds its own table and file
  // object, so the two share no cache and no header. The body never yields, so one Turn runs it to
  // its end.
  TChildProcess other([&](TChildProcess&) {
    TDataFileTestTable table;
    TDataFile file(&table);
    file.FileName = path;
    file.OpenFile();
    TRecord* record = nullptr;
    file.GetRecord(nullptr, 1, false, false, kReadForward, record);
    platform::PutI32(record->DataPointer() + 10, 111);
    record->Dirty = true;
    file.ReleaseRecord(record);
    // The record is written before the header that announces the change, so whoever sees the new
    // counter can already read the new record.
    file.FlushRecords();
    file.TouchHeader();
    return file.WriteHeader(false);
  });
  TDataFile file(&table_);
  file.FileName = path;
  file.OpenFile();
  EXPECT_EQ(StampOf(file, 1), 1);
  // Nothing has changed since the opening, so the refresh reports false. This is the baseline for
  // the true expected after the child's turn.
  EXPECT_FALSE(file.RefreshHeader());

  other.Turn();
  EXPECT_EQ(StampOf(file, 1), 1);  // still the cached image
  const int32_t counter = file.ChangeCounter();
  EXPECT_TRUE(file.RefreshHeader());
  EXPECT_GT(file.ChangeCounter(), counter);
  // With the cache dropped, the next read has to go to the file, where record 1 now holds 111.
  file.ClearRecordCache();
  EXPECT_EQ(StampOf(file, 1), 111);
  EXPECT_TRUE(other.Finish());
}

TEST_F(DataFileTest, RecordAndWriteLocksHeldByAnotherProcess) {
  const std::string path = folder_.Path("Locks.DAT");
  {
    TDataFile file(&table_);
    CreateTable(file, path, LaidOut({Field("N", kFieldInteger)}));
    AppendRecords(file, 9, StampNumber);
    FlushAll(file);
  }
  TChildProcess other([&](TChildProcess& self) {
    TDataFileTestTable table;
    TDataFile file(&table);
    file.FileName = path;
    file.OpenFile();
    // Both locks are held across the Yield, while the test tries to get them. If either can't be
    // taken the body ends with false, which Finish reports at the end.
    if (!file.LockRecord(7) || !file.LockWrite()) return false;
    self.Yield();
    return file.UnlockRecord(7) && file.UnlockWrite();
  });
  other.Turn();
  TDataFile file(&table_);
  file.FileName = path;
  file.OpenFile();

  TDataFileSettings settings;
  // The retries come on top of the first attempt: 3 retries make 4 failed attempts with 3 waits of
  // 5 ms between them, hence at least 15 ms in total.
  settings.LockRetryCount = 3;
  settings.LockWaitTime = 5;
  int failures = 0, retries = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(LockRecordWithRetries(file, 7, settings, [&] { ++failures; }, [&] { ++retries; }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(15));
  EXPECT_EQ(failures, 4);
  EXPECT_EQ(retries, 3);
  // Without retries there is still one attempt, so one failure and no retry are counted.
  settings.LockRetryCount = 0;
  failures = retries = 0;
  EXPECT_FALSE(LockRecordWithRetries(file, 7, settings, [&] { ++failures; }, [&] { ++retries; }));
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(retries, 0);
  // Record locks are separate from each other: the child's lock on record 7 leaves 8 free.
  EXPECT_TRUE(file.LockRecord(8));
  EXPECT_TRUE(file.UnlockRecord(8));
  // Few attempts and a short wait keep the expected failure quick.
  file.WriteLockAttempts = 3;
  file.WriteLockWaitTime = 1;
  EXPECT_FALSE(file.LockWrite());

  other.Turn();  // the other process lets go
  // The same calls succeed once the child has let go, which shows that the failures before came
  // from its locks.
  EXPECT_TRUE(LockRecordWithRetries(file, 7, settings));
  EXPECT_TRUE(file.LockWrite());
  EXPECT_TRUE(file.UnlockRecord(7));
  EXPECT_TRUE(file.UnlockWrite());
  EXPECT_TRUE(other.Finish());
}

// -------------------------------------------------------- verify and repair

std::string Verified(const std::string& base) { return base + " in table header"; }
// Verify and repair report the same finding; repair only adds what became of it. The texts are
// compared exactly, including their order.
std::string Fixed(const std::string& base) { return base + " in table header, error fixed"; }
std::string Unfixable(const std::string& base) { return base + " in table header, error cannot be fixed"; }

// Logged when neither the descriptors nor the header and file size give a layout to rely on.
// Repair then leaves the structure alone.
const std::string kUntrusted = "Field definitions do not agree with table header and file size";
const std::string kCannot = ", error cannot be fixed";

TEST_F(DataFileTest, VerifyAndRepairOfTheHeader) {
  const std::vector<TFieldDescriptor> fields = LaidOut({
      Field("ID", kFieldInteger, 0, kSubtypeAutoInc),
      Field("Name", kFieldString, 20),
      Field("Count", kFieldInteger),
      Field("Born", kFieldDate),
      Field("Ratio", kFieldFloat),
      Field("Notes", kFieldBlob, 0, kSubtypeMemo),
      Field("Path", kFieldString, 250),
  });
  // File position of a byte in a descriptor, with fields counted from 1: at(7, 84) is 127 + 6 *
  // 768 + 84 = 4,819.
  auto at = [](int field, int offset) { return 127 + 768 * (field - 1) + offset; };
  struct TPatch {
    int64_t offset;
    std::vector<uint8_t> bytes;
  };
  // Length byte and characters as they are stored. Bytes of a longer old text remain behind it,
  // which does no harm because the length decides.
  auto text = [](const std::string& s) {
    std::vector<uint8_t> bytes{static_cast<uint8_t>(s.size())};
    bytes.insert(bytes.end(), s.begin(), s.end());
    return bytes;
  };
  // One character more than the 30 a name's area can take.
  const std::string longName(31, 'B');
  struct Case {
    const char* name;
    // Structural damage to records is tried with three records; the descriptor cases use an empty
    // table.
    int records;
    std::vector<TPatch> patches;
    bool trailingByte;
    std::vector<std::string> verifyLines, repairLines;
    // False where the layout can't be recovered, so the damage is still there after the repair.
    bool soundAfterRepair;
  };
  // Some pairs of lists differ on purpose. For two equal names verify reports both fields, while
  // repair renames the first, after which the second is unique and draws no line. A string length
  // of 251 also upsets the record length during verify; repair brings the length back into range
  // first, so the record length agrees again and isn't mentioned.
  const Case cases[] = {
      {"blank name", 0, {{at(2, 2), {0}}}, false,
       {"Invalid field name (blank) for field # 2 in table header"},
       {"Invalid field name (blank) for field # 2 in table header, error fixed"}, true},
      {"first character", 0, {{at(3, 3), {'9'}}}, false,
       {Verified("Invalid field name (first character) for field 9ount")},
       {Fixed("Invalid field name (first character) for field 9ount")}, true},
      {"too long", 0, {{at(4, 2), text(longName)}}, false,
       {Verified("Invalid field name (too long) for field " + longName)},
       {Fixed("Invalid field name (too long) for field " + longName)}, true},
      {"duplicate, compared with the repaired name", 0, {{at(3, 2), text("name")}}, false,
       {Verified("Invalid field name (duplicate) for field Name"),
        Verified("Invalid field name (duplicate) for field name")},
       {Fixed("Invalid field name (duplicate) for field Name")}, true},
      // Without a type or a length the layout is unknown: nothing is mended.
      {"unknown type", 0, {{at(7, 84), {0}}}, false,
       {Verified("Invalid field data type (Unknown) for field Path"), Verified("Invalid field length for field Path"),
        "Invalid physical record length in table header", kUntrusted},
       {Unfixable("Invalid field data type (Unknown) for field Path"), Unfixable("Invalid field length for field Path"),
        "Invalid physical record length in table header, error cannot be fixed", kUntrusted + kCannot},
       false},
      {"string length 0", 0, {{at(7, 86), {0}}}, false,
       {"Invalid field length for field Path in table header (0)", "Invalid physical record length in table header",
        kUntrusted},
       {"Invalid field length for field Path in table header (0), error cannot be fixed",
        "Invalid physical record length in table header, error cannot be fixed", kUntrusted + kCannot},
       false},
      {"string length 251", 0, {{at(7, 86), {251}}}, false,
       {"Invalid field length for field Path in table header (251)", "Invalid physical record length in table header"},
       {"Invalid field length for field Path in table header (251), error fixed"}, true},
      {"length on an integer", 0, {{at(3, 86), {4}}}, false, {Verified("Invalid field length for field Count")},
       {Fixed("Invalid field length for field Count")}, true},
      {"default, minimum, maximum", 0,
       {{at(4, 196), text("soon")}, {at(3, 94), text("x1")}, {at(5, 145), text("abc")}}, false,
       {Verified("Invalid minimum value for field Count"), Verified("Invalid default value for field Born"),
        Verified("Invalid maximum value for field Ratio")},
       {Fixed("Invalid minimum value for field Count"), Fixed("Invalid default value for field Born"),
        Fixed("Invalid maximum value for field Ratio")},
       true},
      {"decimals on a float", 0, {{at(5, 87), {2}}}, false, {Verified("Invalid field decimals for field Ratio")},
       {Fixed("Invalid field decimals for field Ratio")}, true},
      {"offsets", 0, {{at(1, 90), {9, 0}}, {at(4, 90), {0x40, 0}}}, false,
       {Verified("Invalid field offset for field ID"), Verified("Invalid field offset for field Born")},
       {Fixed("Invalid field offset for field ID"), Fixed("Invalid field offset for field Born")}, true},
      {"number", 0, {{at(6, 0), {9, 0}}}, false, {Verified("Invalid field number for field Notes")},
       {Fixed("Invalid field number for field Notes")}, true},
      {"record size", 0, {{21, {0x10, 0}}}, false, {"Invalid physical record length in table header"},
       {"Invalid physical record length in table header, error fixed"}, true},
      {"BLOB field count", 0, {{25, {0, 0}}}, false, {"Invalid BLOB field count in table header"},
       {"Invalid BLOB field count in table header, error fixed"}, true},
      {"one trailing byte", 3, {}, true,
       {"Physical records not aligned on even record size boundaries", "Physical record count not correct"},
       {"Physical records not aligned on even record size boundaries, error fixed",
        "Physical record count not correct, error fixed"},
       true},
      {"record count", 3, {{13, {9, 0, 0, 0}}}, false, {"Physical record count not correct"},
       {"Physical record count not correct, error fixed"}, true},
      {"free pointer negative", 3, {{9, {0xFF, 0xFF, 0xFF, 0xFF}}}, false, {"Invalid next free record pointer"},
       {"Invalid next free record pointer, error fixed"}, true},
      {"free pointer past the records", 3, {{9, {4, 0, 0, 0}}}, false, {"Invalid next free record pointer"},
       {"Invalid next free record pointer, error fixed"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder_.Path(std::string("Verify") + std::to_string(&c - cases) + ".DAT");
    size_t soundSize = 0;
    {
      TDataFile file(&table_);
      CreateTable(file, path, fields);
      AppendRecords(file, c.records, [](TRecord&) {});
      FlushAll(file);
      // Taken before the damage, so that the trailing byte case can show that repair cut the file
      // back to its exact size.
      soundSize = FileBytes(path).size();
    }
    for (const TPatch& patch : c.patches) PatchFile(path, patch.offset, patch.bytes);
    if (c.trailingByte) AppendToFile(path, {0x55});

    TDataFile file(&table_);
    file.FileName = path;
    file.OpenFile();
    TDataFileTestCursor verify;
    // With true the header is only examined. The two checks after the log make sure that the pass
    // left no change that a later flush would write.
    EXPECT_FALSE(file.VerifyHeader(&verify, true));
    EXPECT_EQ(verify.Log, c.verifyLines);
    EXPECT_EQ(file.Header.HeaderChanged, 0);
    EXPECT_FALSE(file.DescriptorsChanged);

    TDataFileTestCursor repair;
    // The result is false even when everything was mended: it tells whether the header was sound
    // when the call began.
    EXPECT_FALSE(file.VerifyHeader(&repair, false));
    EXPECT_EQ(repair.Log, c.repairLines);
    // Where the structure could be established, repair leaves the free chain empty, whatever the
    // pointer was before.
    if (!file.StructureUntrusted) EXPECT_EQ(file.Header.FirstFree, 0);
    FlushAll(file);
    if (c.trailingByte) {
      EXPECT_EQ(FileBytes(path).size(), soundSize);
    }

    // The second verify has to judge the stored bytes, not the values repair left in memory.
    Reopen(file);
    TDataFileTestCursor after;
    EXPECT_EQ(file.VerifyHeader(&after, true), c.soundAfterRepair);
    if (c.soundAfterRepair) {
      EXPECT_EQ(after.Log, std::vector<std::string>{});
      EXPECT_EQ(ErrorCodeOf([&] { file.CheckStructure(); }), 0);
    }
  }
}

TEST_F(DataFileTest, RepairNamesTheFieldsItRenames) {
  const std::string path = folder_.Path("Names.DAT");
  {
    TDataFile file(&table_);
    CreateTable(file, path,
                LaidOut({Field("ABC", kFieldInteger), Field("abc", kFieldInteger), Field("Code", kFieldInteger)}));
  }
  PatchFile(path, 127 + 768 * 2 + 2, {0});  // the third name blank
  PatchFile(path, 8, {4});                  // and a wrong format
  TDataFile file(&table_);
  file.FileName = path;
  file.OpenFile();
  // The format check refuses this table, yet VerifyHeader accepts the open file and sets the
  // format back to 5.
  EXPECT_EQ(ErrorCodeOf([&] { file.CheckFormat(); }), 12035);
  TDataFileTestCursor cursor;
  file.VerifyHeader(&cursor, false);
  // A clashing name gets a prefix with its field number, and a blank one is built from the number
  // alone. \"abc\" stays, because it no longer clashes once the first field is renamed.
  EXPECT_EQ(file.GetFieldDescriptor(1).Name, "_1ABC");
  EXPECT_EQ(file.GetFieldDescriptor(2).Name, "abc");
  EXPECT_EQ(file.GetFieldDescriptor(3).Name, "Repaired_Fld3");
  EXPECT_EQ(file.Header.Format, 5);
  EXPECT_TRUE(file.VerifyHeader(&cursor, true));
}

// ------------------------------------------------------------- descriptors

TEST_F(DataFileTest, DescriptorLookupsAndUpdates) {
  TDataFile file(&table_);
  CreateTable(file, folder_.Path("Desc.DAT"),
              LaidOut({Field("Volume", kFieldString, 11), Field("FileSize", kFieldBcd, 0, 0, 2)}));
  TFieldDescriptor found;
  ASSERT_TRUE(file.FindFieldByName("FILESIZE", found));
  // Lookups ignore case but not blanks. Position isn't stored in the descriptor; it is filled in
  // by the lookup and counts from 1.
  EXPECT_EQ(found.Position, 2);
  EXPECT_FALSE(file.FindFieldByName(" FileSize", found));  // untrimmed
  EXPECT_EQ(file.FieldPositionByName("volume"), 1);
  ASSERT_TRUE(file.FindFieldByNumber(1, found));
  EXPECT_EQ(found.Name, "Volume");
  EXPECT_EQ(found.Position, 1);

  // The update starts from a copy of the found descriptor and changes both kinds of members. Type
  // and length determine the record layout, so they must keep their stored values while name,
  // required flag and default value are taken over.
  TFieldDescriptor update = found;
  update.Name = "VolumeLabel";
  update.Type = kFieldInteger;  // left alone
  update.Length = 99;
  update.Required = true;
  update.DefaultValue = "NONE";
  file.UpdateFieldDescriptor(1, update);
  EXPECT_TRUE(file.DescriptorsChanged);
  // The reopening proves that the changed descriptor reached the file and isn't merely held in
  // memory.
  FlushAll(file);
  Reopen(file);
  const TFieldDescriptor stored = file.GetFieldDescriptor(1);
  EXPECT_EQ(stored.Name, "VolumeLabel");
  EXPECT_EQ(stored.Type, kFieldString);
  EXPECT_EQ(stored.Length, 11);
  EXPECT_TRUE(stored.Required);
  EXPECT_EQ(stored.DefaultValue, "NONE");
}

}  // namespace
}  // namespace storage
