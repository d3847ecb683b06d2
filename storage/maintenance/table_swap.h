// How a restructure replaces a table's files on disk so that a failure or a
// killed process at any moment leaves the old table whole or the new one
// complete, never a mix and never no table.
//
// The new files are built in the table's own folder under a fixed temporary
// base name (the table's name + "~RESTRUCTURE"). Once they are complete and
// on disk, a marker file is written; then the old files are renamed aside
// (to the temporary base with the backup extensions), the new ones are
// renamed in, the marker is removed, and only then are the old files deleted
// or kept as the table's backups. An in-place index rebuild keeps a copy of
// the index file and of the data file's header under the same base, and its
// marker means "rebuild under way": recovery puts the copies back.
//
// Opening a table (and every other whole-table operation of the database
// object) first recovers: with a marker, the swap is finished (or the index
// put back); without one, the temporary files are deleted. The marker is
// held locked while its writer works, so a second process that finds it
// locked is refused as "in use" instead of racing the writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

namespace storage {

// The marker file: magic, kind, flags, the saved data header, end magic.
// A marker cut short by a crash does not decode and counts as absent: the
// renames it guards only start once it is whole on disk.
struct TSwapMarker {
  static constexpr uint8_t kKindCopy = 1;   // finish: rename the new files in
  static constexpr uint8_t kKindIndex = 2;  // roll back: put the index copy back
  static constexpr size_t kMagicAt = 0;     // 8 bytes "TLYSWAP1"
  static constexpr size_t kKindAt = 8;
  static constexpr size_t kFlagsAt = 9;     // bit 0 new blob file, 1 old blob file, 2 keep backups
  static constexpr size_t kHeaderSizeAt = 10;  // 32-bit
  static constexpr size_t kHeaderAt = 14;
  static constexpr size_t kEndMagicSize = 4;  // "DONE" after the header bytes

  uint8_t Kind = kKindCopy;
  bool NewHasBlob = false;
  bool OldHasBlob = false;
  bool KeepBackups = false;
  // Index kind: the data file's first bytes (header and field descriptors)
  // as they were before the rebuild.
  std::vector<uint8_t> DataHeader;

  std::vector<uint8_t> Encode() const;
  // False for bytes that are not a whole marker.
  static bool Decode(const std::vector<uint8_t>& bytes, TSwapMarker& out);
};

// The files of one table's swap. Folder has its trailing separator; the
// table name is bare (no ".DAT").
class TTableSwap {
 public:
  static constexpr char kTempSuffix[] = "~RESTRUCTURE";

  TTableSwap(std::string folder, const std::string& tableName);
  TTableSwap(const TTableSwap&) = delete;
  TTableSwap& operator=(const TTableSwap&) = delete;
  ~TTableSwap();  // releases a marker still held

  std::string TempTableName() const { return Base + kTempSuffix; }
  std::string TableFile(const char* extension) const { return Folder + Base + extension; }
  std::string TempFile(const char* extension) const { return Folder + Base + kTempSuffix + extension; }

  // True when any file of the temporary base lies in the folder (one scan).
  bool AnyTempFile() const;
  // Deletes the temporary files but the marker; files in use stay.
  void RemoveStale();
  // Writes the marker, puts it and the folder on disk, and keeps it locked.
  void WriteMarker(const TSwapMarker& marker);
  // Releases the lock, then deletes the marker.
  void RemoveMarker();
  // Old files aside, then new ones in; each step only when not yet done.
  void FinishCopy(const TSwapMarker& marker);
  // After the marker is gone: the old files deleted, or made the table's
  // backups (older backups replaced).
  void SettleAside(bool keepBackups);
  // The index copy and the data header written back over the table's files.
  void RestoreIndex(const TSwapMarker& marker);
  // Puts a closed file on disk.
  static void FlushToDisk(const std::string& name);

  // 0, or -11013 when another process holds the marker.
  int32_t Recover();

  std::string Folder;
  std::string Base;

 private:
  // Whether some process has the table's data file open.
  bool TableHeld() const;

  platform::TOsHandle markerHandle_ = platform::kNoOsHandle;
};

// Recovery of an interrupted swap of a disk table (see above): 0, or
// -11013 while another process is in the middle of one.
int32_t RecoverTableSwap(const std::string& folder, const std::string& tableName);

// Test seam: called with the name of each step of a swap, so a crash test
// can stop the process exactly there. Null: nothing is called.
using TSwapStepProbe = void (*)(const char* step);
void SetSwapStepProbe(TSwapStepProbe probe);
void ProbeSwapStep(const char* step);

}  // namespace storage
