// Rules every archive reader shares: DOS dates and times, name forms, DOS
// text, counting and recording of entries, and the read-error message.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "cataloging/archives/archive_sink.h"

namespace cataloging {

// A date or time field that is no calendar value. Inside one archive it
// ends that archive's listing as a read error, never the whole run.
class EArchiveConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Date-time values count days from 30 December 1899; the fraction is the
// time of day. EncodeDateValue throws EArchiveConversionError for a month
// or day that is no calendar value (years 1..9999).
double EncodeDateValue(int year, int month, int day);
double EncodeTimeValue(int hour, int minute, int second);
void DecodeDateValue(double value, int& year, int& month, int& day);

// A DOS date word; 33 or less read as signed (also every word from 0x8000)
// gives 1 January 1980.
double DosDateToDate(uint16_t word);
// A DOS time word: hour, minute, two-second count.
double DosTimeToTime(uint16_t word);
// The date and time words together, with no 1980 floor: both must be
// calendar values.
double DosDateTimeToValue(uint16_t dateWord, uint16_t timeWord);

// --- Names and texts. These work on the archive's raw bytes (one byte per
// DOS character) before they are converted to UTF-8.

// Up to the first NUL (the first byte always taken), a-z upper-cased, "."
// appended when none.
std::string NormaliseDosName(std::string_view name);
// Cuts at the first byte below 32 or equal to 127.
void CutAtControlChar(std::string& text);
// Letters a to z upper-cased, nothing else.
std::string UpperCopy(std::string_view text);
void UpcaseInPlace(std::string& text);
// Trailing blanks, NULs and code-255 characters removed.
std::string TrimTrailing(std::string_view text);
// The bytes before the first NUL (all of them when there is none).
std::string TextBeforeNulBytes(std::string_view text);

// A stamp in seconds since 1970 (UTC) as a local date-time value; throws
// EArchiveConversionError when it is no calendar value.
double UnixStampToLocal(uint32_t seconds);

// An entry name's bytes in their stored form: each part between "\" and
// "/" takes the stored-name rule of file names (platform/name_mapping.h), so
// whatever code page or raw bytes the archive holds, the catalog gets valid
// UTF-8 that keeps every byte; the separators stay as the reader's form
// shows them.
std::string StoredEntryName(std::string_view bytes);

// DOS code page 437 bytes as UTF-8, so the catalog only holds valid UTF-8.
std::string DosTextToUtf8(std::string_view bytes);
// UTF-8 kept as it is when valid; otherwise read as code page 437.
std::string Utf8OrDosText(std::string_view bytes);

// --- The common frame.

// What the walk passes to every reader about the archive.
struct TArchiveLocation {
  bool InScope = false;
  std::string FolderName;   // as recorded: "\" or "\A\B"
  std::string FolderPath;   // "X:\A\B\"
  std::string ArchiveName;  // as found on the disk
};

// Whether an entry named name (UTF-8) is to be recorded: in scope, passing
// the include and exclude specs and, for readers that test it, the walk
// mask.
bool ShouldRecordEntry(const TArchiveSink& sink, const TArchiveLocation& where,
                       const std::string& name, bool testWalkMask);

// One AddScanEntry call with the archive's folder and name.
void RecordEntry(TArchiveSink& sink, const TArchiveLocation& where, const std::string& fileName,
                 int64_t size, double dateValue, double timeValue, int32_t attribute,
                 const std::string& comment);

inline constexpr const char* kArchiveErrorPrefix = "Error Processing Archive ";

// The read error of one archive: a message only in "On Demand" mode.
void ReportArchiveReadError(TArchiveSink& sink, const std::string& archiveName);

// Opens FolderPath + ArchiveName through the sink.
std::unique_ptr<TByteSource> OpenArchive(TArchiveSink& sink, const TArchiveLocation& where);

// The common frame: opens the archive and runs list over it. A failed open,
// list answering false, or a date or time that is no calendar value is the
// archive's read error.
void RunArchiveReader(TArchiveSink& sink, const TArchiveLocation& where,
                      const std::function<bool(TByteCursor&)>& list);

// Counts one entry read from an archive (whatever its scope).
inline void CountEntry(TArchiveSink& sink, int64_t size) { sink.CountArchiveEntry(size); }

}  // namespace cataloging
