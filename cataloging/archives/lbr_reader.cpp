/*
 * Lists a library file from its directory alone; the members' data is not visited.
 * ReadLbrDirectory passes ListLbr to RunArchiveReader, and ListLbr first checks that record 0
 * describes the directory itself, then reads as many further records as its length promises.
 * CpmDayToDosDate turns the stored day numbers into DOS dates, which then go through the same
 * conversion as real ones.
 */
#include "cataloging/archives/archive_common.h"
#include "cataloging/archives/archive_readers.h"
#include "platform/bytes.h"
#include "platform/date_time.h"

namespace cataloging {
namespace {

constexpr size_t kLbrRecord = 32;
constexpr size_t kLbrStatus = 0, kLbrName = 1, kLbrExtension = 9, kLbrIndex = 12,
                 kLbrLength = 14, kLbrCreated = 18, kLbrCreatedTime = 22, kLbrPad = 26;
constexpr int64_t kLbrSector = 128;

bool IsDirectoryRecord(const uint8_t* r) {
  if (r[kLbrStatus] != 0) return false;
  for (size_t i = kLbrName; i < kLbrIndex; ++i)
    if (r[i] != ' ') return false;
  return platform::GetU16(r + kLbrIndex) == 0 && platform::GetI16(r + kLbrLength) > 0;
}

bool ListLbr(TArchiveSink& sink, const TArchiveLocation& where, TByteCursor& in) {
  uint8_t r[kLbrRecord];
  if (in.Size() < kLbrRecord) return true;
  if (!in.ReadExact(r, sizeof r)) return false;
  if (!IsDirectoryRecord(r)) return true;
  // The directory length counts 128-byte sectors of four 32-byte records, less the directory's
  // own: 1 sector gives 3 members.
  const int members = platform::GetI16(r + kLbrLength) * 4 - 1;
  for (int i = 0; i < members; ++i) {
    sink.ProcessMessages();
    if (!in.ReadExact(r, sizeof r)) return false;
    if (r[kLbrStatus] != 0) continue;
    std::string name(reinterpret_cast<char*>(r + kLbrName), 8);
    name += '.';
    name.append(reinterpret_cast<char*>(r + kLbrExtension), 3);
    UpcaseInPlace(name);
    name = StoredEntryName(name);
    // The pad byte tells how much of the last sector is unused: 2 sectors with pad 28 give 228
    // bytes.
    const int64_t size = int64_t{platform::GetU16(r + kLbrLength)} * kLbrSector - r[kLbrPad];
    sink.CountArchiveEntry(size);
    if (ShouldRecordEntry(sink, where, name, false))
      RecordEntry(sink, where, name, size,
                  DosDateToDate(CpmDayToDosDate(platform::GetU16(r + kLbrCreated))),
                  DosTimeToTime(platform::GetU16(r + kLbrCreatedTime)), 0, "");
  }
  return true;
}

}  // namespace

uint16_t CpmDayToDosDate(uint16_t dayNumber) {
  int year, month, day;
  // Day 1 is 1 January 1978, hence the - 1; day 731 is 1 January 1980. Earlier days wrap: day 400
  // gives -444, returned as 65092.
  platform::DateOfDayNumber(platform::DayNumberOfDate(1978, 1, 1) + dayNumber - 1, year, month, day);
  return static_cast<uint16_t>((year - 1980) * 512 + month * 32 + day);
}

void ReadLbrDirectory(TArchiveSink& sink, bool inScope, const std::string& folderName,
                      const std::string& folderPath, const std::string& archiveName) {
  const TArchiveLocation where{inScope, folderName, folderPath, archiveName};
  RunArchiveReader(sink, where, [&](TByteCursor& in) { return ListLbr(sink, where, in); });
}

}  // namespace cataloging
