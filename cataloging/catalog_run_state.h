// The run state of one catalog run: its parameters, set by the starter;
// the catalog options it copied; the volume's figures; its counters and
// the figures the scan table keeps. The run window holds one; every step of
// the run reads and writes it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "cataloging/archives/archive_sink.h"

namespace cataloging {

// Columns of the show-directory listing: file name, folder name, archive,
// size, date, time, attributes, comment.
constexpr size_t kListingColumnCount = 8;

// What a run left out without stopping, counted and, up to a limit, named
// when the run ends.
struct TRunOmissions {
  static constexpr size_t kNamesShown = 20;
  // Entries dropped by the duplicate rule: names that differ from a kept
  // one only in letter case (or not at all).
  int64_t Duplicates = 0;
  std::vector<std::string> DuplicateNames;
  int64_t UnreadableFolders = 0;
  std::vector<std::string> UnreadableFolderNames;
  // Entries that could not be read or stored.
  int64_t FailedEntries = 0;
  std::vector<std::string> FailedEntryNames;

  bool Any() const { return Duplicates + UnreadableFolders + FailedEntries > 0; }
};

struct TCatalogRunState {
  bool SilentRun = false;
  bool DiskFillRun = false;
  bool SkipExistsWarning = false;
  bool VolumeRecataloged = false;
  bool KeepActivityLog = false;
  bool SelectiveCataloging = false;
  bool SelectiveCatAutoTag = false;
  // "Always", "Never" or "On Demand"; the configured one never changes
  // during a run, the current one follows the answers "to all".
  std::string ConfiguredExpandMode;
  std::string CurrentExpandMode;
  TArchiveSwitches ArchiveSwitches = NoArchiveSwitches();
  bool Aliases = false;
  bool WarnIfExists = false;
  bool AutoEditDiskComments = false;
  bool CommentOverrideFromDisk = false;
  bool AutoEditFileComments = false;

  char ScanDrive = 0;       // upper case
  std::string StartFolder;  // "X:\" or "X:\A\B\"
  bool RecurseSubFolders = false;
  bool SkipRecycleBin = false;
  bool DiskStatsOnly = false;
  bool TempTableInMemory = false;
  // Set by a tool that re-catalogs a known disk: the catalog label to use,
  // asking for no label or alias.
  std::string PresetCatalogLabel;

  int64_t DiskSizeBytes = 0;  // -1 when undetermined
  int64_t DiskClusterBytes = 0;
  int64_t DiskFreeBytes = 0;
  std::string DisplayVolumeLabel;
  uint32_t VolumeSerial = 0;
  std::string CatalogLabel;

  // The whole drive: folders (the root counts as 1), files on disk, entries
  // inside archives; then the entries written to New.
  int64_t ScannedFolders = 0;
  int64_t ScannedFolderBytes = 0;
  int64_t ScannedFiles = 0;
  int64_t ScannedFileBytes = 0;
  int64_t ScannedArchiveEntries = 0;
  int64_t ScannedArchiveBytes = 0;
  int64_t PendingEntries = 0;
  int64_t PendingBytes = 0;

  uint16_t LongestFolderNameLength = 0;
  uint16_t LongestArchiveIDLength = 0;
  uint16_t LongestFileNameLength = 0;
  uint16_t WidestFolderNamePixels = 0;
  uint16_t WidestArchiveIDPixels = 0;
  uint16_t WidestFileNamePixels = 0;

  // The comment gathered for the directory entry being handled.
  std::string CurrentComment;
  std::string WalkMask;
  bool ShowDirectoryMode = false;
  std::array<uint16_t, kListingColumnCount> ColumnChars{};
  std::array<uint16_t, kListingColumnCount> ColumnPixels{};
  int64_t ListedFiles = 0;
  int64_t ListedFileBytes = 0;
  int64_t ListedArchiveEntries = 0;
  int64_t ListedArchiveBytes = 0;

  bool DuplicateWarned = false;
  TRunOmissions Omissions;
  std::string LastRawFolderName;
  std::string LastRawArchiveID;
  bool SkipAllOverlong = false;
  std::string LastFolderName;
  std::string LastArchiveID;
  // Set every second by the window's timer; the scan table repaints the
  // counters and clears it.
  bool RefreshDue = false;

  static TArchiveSwitches NoArchiveSwitches() {
    TArchiveSwitches none;
    none.DoARC = none.DoARJ = none.DoCAB = none.DoDWC = none.DoHYP = none.DoLBR = none.DoLZH =
        none.DoLZS = none.DoPAK = none.DoRAR = none.DoSQZ = none.DoZIP = none.DoZOO = false;
    return none;
  }
};

}  // namespace cataloging
