// Builds ZIP archives byte by byte for tests: any method, flag, date, size
// or damage a test needs, where the zip tool would not write it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cataloging::testing {

struct TZipBuilderEntry {
  std::string Name;            // stored bytes, "/"-separated
  std::string Data;            // the entry's data as stored (already packed)
  uint16_t Method = 0;
  uint16_t Flags = 0;
  uint32_t Crc32 = 0;
  uint32_t UncompressedSize = 0;
  uint16_t DosDate = (21 << 9) | (2 << 5) | 3;  // 3 February 2001
  uint16_t DosTime = (4 << 11) | (5 << 5) | 3;  // 04:05:06
  uint16_t VersionMadeBy = 20;                  // MS-DOS host
  uint32_t ExternalAttributes = 0x20;
  std::string Comment;
  std::string CentralExtra;
  std::string LocalExtra;
  uint16_t DiskNumberStart = 0;
  // When set, written into the central header instead of the real offset.
  int64_t CentralOffsetOverride = -1;
  uint16_t CentralExtraLengthOverride = 0xFFFF;  // 0xFFFF: the real length
};

// An entry holding `plain` packed by `method` (0, 1, 2..5, 6 with flags
// bits 1 and 2, or 8), with its CRC and size filled in.
TZipBuilderEntry PackedEntry(const std::string& name, const std::string& plain,
                             uint16_t method, uint16_t flags = 0);

struct TZipBuilder {
  std::vector<TZipBuilderEntry> Entries;
  std::string Comment;
  std::string Prefix;  // bytes before the archive (a program stub)
  // End record fields; -1 keeps the computed value.
  int ThisDisk = -1, CentralDisk = -1, TotalEntries = -1;
  int64_t CentralOffset = -1;
  int CommentLength = -1;
  std::string Suffix;  // bytes after the end record

  std::string Build() const;
};

}  // namespace cataloging::testing

namespace cataloging::testing {

// The folder of the fixtures made by testdata/make_zip_fixtures.sh, built
// once per test program.
const std::string& ZipFixtureDir();

}  // namespace cataloging::testing
