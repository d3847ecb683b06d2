/*
 * Checks cabinet listing on a fixture file and on directories assembled in memory. Cabinet()
 * builds the bytes, the fake sink serves them under a DOS path, and ReadCabDirectory turns them
 * into rows that are compared as text. One test also calls ReadCabinetDirectory directly, because
 * set numbers and neighbour names never reach the sink. Damaged inputs are made by patching or
 * cutting a good directory.
 */
#include <gtest/gtest.h>

#include "cataloging/archives/archive_fixtures_testing.h"
#include "cataloging/archives/archive_readers.h"
#include "cataloging/archives/cab_browser.h"
#include "cataloging/archives/fake_archive_sink_testing.h"

namespace cataloging {
namespace {

using Rows = std::vector<TRecordedEntry>;

// Size is signed here but written through a cast to uint32_t, so int32_t(0x80000000u) reaches the
// file as 2147483648.
struct TCabFile {
  std::string Name;
  int32_t Size;
  uint16_t Folder;
  uint16_t Date, Time, Attributes;
};

// A cabinet directory: header with optional reserve and neighbours, one
// folder, the files. No data blocks are needed for a listing.
std::string Cabinet(const std::vector<TCabFile>& files, uint16_t number, bool previous,
                    bool next, uint16_t headerReserve = 0) {
  // Bit 0 announces the previous names, bit 1 the next names and bit 2 the reserve area. The
  // optional parts below must follow in the order reserve, previous, next.
  const uint16_t flags = (previous ? 1 : 0) | (next ? 2 : 0) | (headerReserve ? 4 : 0);
  TBytes extra;
  if (headerReserve) extra.U16(headerReserve).U8(0).U8(0).Fill(headerReserve, 'r');
  // The explicit length keeps both NUL-ended names: 9 + 1 + 5 + 1 = 16 bytes. Without it the
  // string would stop at the first NUL.
  if (previous) extra.Text(std::string("PART1.CAB\0DISK1\0", 16));
  if (next) extra.Text(std::string("PART3.CAB\0DISK3\0", 16));
  // The file list starts after the 36-byte fixed header, the optional parts and one 8-byte folder
  // record. With a 6-byte reserve and both neighbours, extra is 4 + 6 + 16 + 16 = 42 bytes, so the
  // list starts at 86.
  const uint32_t filesAt = uint32_t(36 + extra.Size() + 8);
  TBytes list;
  for (const TCabFile& f : files)
    list.U32(uint32_t(f.Size)).U32(0).U16(f.Folder).U16(f.Date).U16(f.Time).U16(f.Attributes)
        .Text(f.Name).U8(0);
  TBytes b;
  b.Text("MSCF").U32(0).U32(uint32_t(filesAt + list.Size())).U32(0).U32(filesAt).U32(0).U8(3)
      .U8(1).U16(1).U16(uint16_t(files.size())).U16(flags).U16(0x1234).U16(number)
      .Text(extra.Data).U32(0).U16(0).U16(0).Text(list.Data);
  return b.Data;
}

TEST(CabReader, ListsToolMadeCabinetKeepingNamesAndAttributes) {
  TFakeArchiveSink sink;
  // The fixture's path is not in sink.Files, so the fake sink opens it as a native file.
  ReadCabDirectory(sink, true, "\\", ToolFixtureFolder(), "setup.cab");
  const Rows expected = {
      {"setup\\data.bin", "\\", "setup.cab", 5, "2001-02-03", "04:05:06", 0x20, ""},
      {"readme.txt", "\\", "setup.cab", 6, "2001-02-03", "04:05:06", 0x20, ""},
  };
  EXPECT_EQ(sink.Rows, expected);
  EXPECT_EQ(sink.ScannedArchiveEntries, 2);
  EXPECT_TRUE(sink.Errors.empty());
}

TEST(CabReader, LaterCabinetOfASetListsTheContinuedFile) {
  const uint16_t d = DosDate(2003, 4, 5), t = DosTime(6, 7, 8);
  // Folder index 0xFFFD marks a file continued from the previous cabinet and must pass although
  // there is just one folder. Attribute bit 0x80 marks a UTF-8 name: the third name has it (0xA0)
  // and is kept, while the second lacks it, so its byte 0x84 is converted from the DOS code page.
  const std::string bytes =
      Cabinet({{"big.dat", 900000, 0xFFFD, d, t, 0x21}, {"r\x84.txt", 10, 0, d, t, 0x01},
               {"na\xc3\xafve.txt", 11, 0, d, t, 0xA0}},
              1, true, true, 6);
  TCabinetInfo info;
  std::vector<TCabItem> items;
  auto source = MemorySource(bytes);
  ReadCabinetDirectory(*source, info, items);
  EXPECT_EQ(info.CabinetNumber, 1);
  EXPECT_EQ(info.SetId, 0x1234);
  EXPECT_EQ(info.PreviousCabinet, "PART1.CAB");
  EXPECT_EQ(info.NextDisk, "DISK3");

  TFakeArchiveSink sink;
  sink.Files["C:\\PART2.CAB"] = bytes;
  ReadCabDirectory(sink, true, "\\", "C:\\", "PART2.CAB");
  const Rows expected = {
      {"big.dat", "\\", "PART2.CAB", 900000, "2003-04-05", "06:07:08", 0x21, ""},
      {"r\xc3\xa4.txt", "\\", "PART2.CAB", 10, "2003-04-05", "06:07:08", 0x01, ""},
      {"na\xc3\xafve.txt", "\\", "PART2.CAB", 11, "2003-04-05", "06:07:08", 0xA0, ""},
  };
  EXPECT_EQ(sink.Rows, expected);
}

TEST(CabReader, FailuresAreCaughtAndShownOnlyOnDemand) {
  const uint16_t d = DosDate(2003, 4, 5);
  // The last entry ends in one name byte and a NUL, so dropping three bytes in the second case
  // also cuts into its attributes.
  const std::string good = Cabinet({{"a", 1, 0, d, 0, 0}, {"b", 2, 0, d, 0, 0}}, 0, false, false);
  struct Case { const char* what; std::string bytes; size_t rows; bool error; };
  const Case cases[] = {
      {"not a cabinet", "PK\x03\x04 not a cabinet at all, really not", 0, true},
      {"file list cut short", good.substr(0, good.size() - 3), 0, true},
      {"folder index beyond the folders", Cabinet({{"a", 1, 7, d, 0, 0}}, 0, false, false), 0, true},
      {"date 0 is no calendar value",
       Cabinet({{"a", 1, 0, d, 0, 0}, {"b", 1, 0, 0, 0, 0}}, 0, false, false), 1, true},
      {"file count beyond the file", [&] {
         std::string b = good;
         // Bytes 28 and 29 of the header hold the file count, which becomes 65535.
         b[28] = '\xff';
         b[29] = '\xff';
         return b;
       }(), 0, true},
  };
  for (const Case& c : cases) {
    // The rows must be the same in both modes; only the on-demand mode shows the error.
    for (const char* mode : {kExpandOnDemand, kExpandAlways}) {
      SCOPED_TRACE(std::string(c.what) + " / " + mode);
      TFakeArchiveSink sink;
      sink.ExpandMode = mode;
      sink.Files["C:\\A.CAB"] = c.bytes;
      ReadCabDirectory(sink, true, "\\", "C:\\", "A.CAB");
      EXPECT_EQ(sink.Rows.size(), c.rows);
      EXPECT_EQ(sink.Errors.size(), c.error && std::string(mode) == kExpandOnDemand ? 1u : 0u);
    }
  }

  TFakeArchiveSink missing;  // a missing file is an empty listing, no message
  missing.ExpandMode = kExpandOnDemand;
  ReadCabDirectory(missing, true, "\\", "/nonexistent/", "A.CAB");
  EXPECT_TRUE(missing.Errors.empty());
}

TEST(CabReader, AbortStopsBeforeTheNextItem) {
  std::vector<TCabFile> files;
  // 0x21 is the DOS date 1980-01-01. A date of 0 would end the listing with a conversion error
  // before the abort could be seen.
  for (int i = 0; i < 50; ++i) files.push_back({"f" + std::to_string(i), 1, 0, 0x21, 0, 0});
  TFakeArchiveSink sink;
  sink.Files["C:\\A.CAB"] = Cabinet(files, 0, false, false);
  // The third call raises the abort while item 3 is in hand. That item is still recorded, and the
  // check at the top of the loop stops item 4.
  sink.AbortAfterMessages = 3;
  ReadCabDirectory(sink, true, "\\", "C:\\", "A.CAB");
  EXPECT_EQ(sink.Rows.size(), 3u);
  EXPECT_EQ(sink.ScannedArchiveEntries, 3);
}

// Sizes are unsigned, as the format stores them: 2 GB and 4 GB - 1.
TEST(CabReader, SizesOfTwoGigabytesAndMoreStayPositive) {
  const uint16_t d = DosDate(2000, 1, 2);
  TFakeArchiveSink sink;
  sink.Files["C:\\A.CAB"] = Cabinet({{"a.iso", int32_t(0x80000000u), 0, d, 0, 0},
                                      {"b.iso", int32_t(0xFFFFFFFFu), 0, d, 0, 0}}, 0, false, false);
  ReadCabDirectory(sink, true, "\\", "C:\\", "A.CAB");
  ASSERT_EQ(sink.Rows.size(), 2u);
  EXPECT_EQ(sink.Rows[0].Size, 0x80000000ll);
  EXPECT_EQ(sink.Rows[1].Size, 0xFFFFFFFFll);
  EXPECT_EQ(sink.ScannedArchiveBytes, 0x80000000ll + 0xFFFFFFFFll);
}

}  // namespace
}  // namespace cataloging
