#pragma once

// The files of a catalog of the older DOS and Win16 editions: fixed-size
// little-endian records, texts as a length byte and their bytes in the
// edition's 8-bit character set (returned here as read). The program only
// reads them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/date_time.h"

namespace tools {

// <base>.DTA: one record per cataloged file or archive entry.
struct TOldDataRecord {
  static constexpr size_t kSize = 111;
  static constexpr uint8_t kMark = 12;  // length byte of the first two names
  static constexpr const char* kNoArchive = "........";

  std::string Name;         // at 0, at most 12
  std::string Folder;       // at 13, at most 18
  std::string VolumeLabel;  // at 32, at most 11
  std::string Archive;      // at 44, at most 8; kNoArchive outside archives
  uint32_t Size = 0;        // at 53
  int32_t DateTime = 0;     // at 57, packed
  uint8_t Kind = 0;         // at 61
  uint8_t Category = 0;     // at 62; 0 none
  std::string Comment;      // at 63, at most 43: the first line
  int32_t Next = 0;         // at 107; first .CMT record, 0 or less none

  static TOldDataRecord DecodeFrom(const uint8_t* src);  // exactly kSize bytes
};

// <base>.SUM: one record per cataloged volume.
struct TOldSummaryRecord {
  static constexpr size_t kSize = 72;
  static constexpr uint8_t kMark = 11;

  std::string VolumeLabel;    // at 0, at most 11
  int32_t DateCataloged = 0;  // at 12, packed; its date part
  uint32_t DiskSize = 0;      // at 16
  uint32_t DiskUsed = 0;      // at 20
  uint16_t FilesOnDisk = 0;   // at 24
  uint32_t DiskFree = 0;      // at 26
  uint8_t Drive = 0;          // at 30: 0 = A
  std::string Comment;        // at 31, at most 40

  static TOldSummaryRecord DecodeFrom(const uint8_t* src);
};

// <base>.CMT: one continuation line of a file comment.
struct TOldCommentRecord {
  static constexpr size_t kSize = 48;

  std::string Text;  // at 0, at most 43
  int32_t Next = 0;  // at 44; 0 or less: end

  static TOldCommentRecord DecodeFrom(const uint8_t* src);
};

// <base>.CFG: the catalog's options, read from the first record only when
// it carries the marker.
struct TOldConfigRecord {
  static constexpr size_t kSize = 286;
  static constexpr const char* kMarker = "KWPB";  // text at 281

  uint8_t ArchiveExpansion = 0;  // at 1: 0 never, 1 always, 2 on demand
  bool GetMainComment = false;   // 2
  bool CopyMainComment = false;  // 3
  bool UseDiz = false;           // 5
  bool DizOverrides = false;     // 6
  bool DiskCommentOverrides = false;  // 7
  bool AutoEditDiskComments = false;  // 8
  bool AutoEditFileComments = false;  // 9
  bool SelectiveCataloging = false;   // 10
  bool Aliases = false;               // 13
  bool SuggestVolumeLabel = false;    // 14
  bool WarnIfVolumeExists = false;    // 15
  bool CatalogSfx = false;            // 26
  bool TfiSelectiveCataloging = false;  // 27
  bool KeepActivityLog = false;         // 35
  bool SelectiveTagsAuto = false;       // 36
  bool ArjMultiDisk = false;            // 51
  std::string Marker;                   // at 281, at most 4

  static TOldConfigRecord DecodeFrom(const uint8_t* src);
  bool HasMarker() const { return Marker == kMarker; }
};

// "TALLORY.CAT": 255 entries of 17 bytes; entry i (1..255) at (i - 1) x 17.
constexpr size_t kOldCategoryFileSize = 4335;
constexpr size_t kOldCategoryEntrySize = 17;
using TOldCategories = std::array<uint8_t, kOldCategoryFileSize>;

// The file checks; the first two show their own error boxes.
bool CheckOldDataFile(const std::string& path);
bool CheckOldSummaryFile(const std::string& path);
bool CheckOldCommentFile(const std::string& path);
bool CheckOldConfigFile(const std::string& path);
bool ReadOldCategoryFile(const std::string& path, TOldCategories& categories);

// The packed value: |v| = ((year - base) x 500 + month x 32 + day) x 100,000
// + seconds of the day, base 1980 for v >= 0 and 2022 below. False for a
// date or time that cannot be.
bool DecodeOldDate(int32_t value, platform::TDateTime& date);
bool DecodeOldTime(int32_t value, platform::TDateTime& time);

// ".ZIP" and the like for kinds 244..255, ".EXE" for 144..243, else empty.
std::string OldArchiveExtension(uint8_t kind);

}  // namespace tools
