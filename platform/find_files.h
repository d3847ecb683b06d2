// Find-first/find-next over one folder: every entry whose name matches a
// wildcard mask, with its size, attribute bits and last-write time as a DOS
// directory listing gives them.
//
// The listing never follows a symbolic link (a link is an entry of its own,
// never a folder) and never crosses into another mount: an entry on another
// device than its folder is left out, so a walk of "/" stays out of /proc.
// "." and ".." are never reported.
//
// Attributes: read-only when the owner may not write; hidden when the name
// starts with a dot; system and archive only on FAT mounts, from the
// filesystem's own attribute byte. Folders report size 0, as the DOS listing
// does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/date_time.h"
#include "platform/name_mapping.h"

namespace platform {

// FindFirst and FindNext results besides 0 (an entry found) and errno
// values of other failures.
constexpr int kNoMoreFiles = 18;
constexpr int kAccessDenied = 5;
constexpr int kPathNotFound = 3;

struct TSearchRec {
  // The name in its stored form (platform/name_mapping.h).
  std::string Name;
  int64_t Size = 0;
  int32_t Attr = 0;  // kAttrReadOnly, kAttrHidden, kAttrSystem, kAttrDirectory, kAttrArchive
  // Last write, local time: DOS date in the high word, DOS time (2-second
  // steps) in the low word. Times before 1980 read as 1 January 1980 0:00:00,
  // times after 2107 as 31 December 2107 23:59:58.
  int32_t Time = 0;
  // Neither a regular file nor a folder: a symbolic link (never followed),
  // a pipe, a socket or a device.
  bool Special = false;
};

// One enumeration. FindFirst takes a folder and a mask, "X:\A\B\*.*" in DOS
// form through the drive table or "/a/b/*.*" natively; the mask is matched
// without regard to case and "*.*" matches every name.
class TFileSearch {
 public:
  TFileSearch() = default;
  ~TFileSearch();
  TFileSearch(const TFileSearch&) = delete;
  TFileSearch& operator=(const TFileSearch&) = delete;

  // 0 and the first entry; kNoMoreFiles when none matches; kPathNotFound
  // for a folder that does not exist (or an unmapped drive); kAccessDenied
  // when the folder may not be read; another errno value on other failures.
  int FindFirst(const std::string& searchPath, TSearchRec& rec);
  // 0 and the next entry; kNoMoreFiles at the end; an errno value when the
  // folder cannot be read on.
  int FindNext(TSearchRec& rec);
  void FindClose();

 private:
  struct TState;
  TState* State = nullptr;
};

// A DOS date and time (date high word) as a date-time value.
TDateTime FileDateToDateTime(int32_t fileDate);
// The DOS form of a local time given as seconds since 1970, kept within
// the years 1980 to 2107.
int32_t DosFileDateOf(int64_t unixSeconds);

// A DOS path ("X:\A\B\NAME") as the Linux path it names, through the drive
// table; empty for an unmapped drive or a text that is no drive path.
std::string DosPathToNative(std::string_view dosPath);

}  // namespace platform
