/*
 * Puts the files of a restructured table in the place of the old ones so that a process may die at
 * any step and the next opener can settle the matter. The state lies in the folder: temporary
 * files under the table's name plus a suffix, and a marker file that says which kind of
 * restructure is under way. Recover() reads it: without a marker leftovers are deleted, a copy is
 * carried forward by FinishCopy(), and an index rebuild is taken back by RestoreIndex(). The
 * marker goes only after that work is done, so an interrupted recovery can be repeated.
 */
#include "storage/maintenance/table_swap.h"

#include <cerrno>
#include <cstring>

#include "platform/bytes.h"
#include "storage/files/file_list.h"
#include "storage/runtime/engine_error.h"
#include "storage/runtime/path_utils.h"

namespace storage {
namespace {

// Errors are raised with these positive codes, while functions that return a result, such as
// Recover(), give them negated.
constexpr uint16_t kAccessDenied = 11013;
constexpr uint16_t kWriteError = 9218;
constexpr uint16_t kReadError = 9217;
constexpr char kMagic[] = "TLYSWAP1";
constexpr char kEndMagic[] = "DONE";
constexpr size_t kCopyChunk = 1 << 20;

constexpr char kMarkerExtension[] = ".MRK";
// One file of a table. Aside is the extension the old file gets, first under the temporary name
// during the swap and then, if backups are kept, under the table's own name. IsBlob marks the file
// that a table may lack.
struct TKind {
  const char* Extension;
  const char* Aside;
  bool IsBlob;
};
constexpr TKind kKinds[] = {{".DAT", ".DBK", false}, {".IDX", ".IBK", false}, {".BLB", ".BBK", true}};

TSwapStepProbe gProbe = nullptr;

bool Exists(const std::string& name) { return FileList().FileEntryExists(name, false); }

// Turns a negative result into a raised error: -9218 is raised as 9218 with the file's name. Zero
// and above pass.
void Check(int32_t result, const std::string& name) {
  if (result < 0) RaiseEngineError(static_cast<uint16_t>(-result), {.table = name});
}

void Rename(const std::string& from, const std::string& to) {
  Check(FileList().RenameFileEntry(from, false, to), from);
}

void DeleteIfThere(const std::string& name) {
  if (Exists(name)) Check(FileList().DeleteFileEntry(name, false), name);
}

// Copies a whole file over another one that may be longer, and puts it on
// disk.
void CopyOver(const std::string& source, const std::string& destination) {
  using namespace platform;
  const TOsHandle from = OsOpenFile(source, kOpenRead | kShareDenyNone, false);
  if (from == kNoOsHandle) RaiseEngineError(kReadError, {.table = source});
  const TOsHandle to = OsOpenFile(destination, kOpenReadWrite | kShareExclusive, false);
  if (to == kNoOsHandle) {
    OsCloseFile(from);
    RaiseEngineError(errno == EWOULDBLOCK ? kAccessDenied : kWriteError, {.table = destination});
  }
  std::vector<uint8_t> buffer(kCopyChunk);
  int64_t offset = 0;
  bool done = true;
  for (;;) {
    // Reads until nothing is left: a file of 2.5 MiB takes chunks of 1, 1 and 0.5 MiB and then a
    // read of 0 bytes.
    const int64_t n = OsReadAt(from, offset, buffer.data(), static_cast<int64_t>(buffer.size()));
    if (n < 0) {
      done = false;
      break;
    }
    if (n == 0) break;
    if (OsWriteAt(to, offset, buffer.data(), n) != n) {
      done = false;
      break;
    }
    offset += n;
  }
  // offset is now the length of the source, so cutting there removes the tail of a longer
  // destination, whose old bytes would otherwise follow the copy.
  done = done && OsTruncate(to, offset) && OsFlush(to);
  OsCloseFile(from);
  OsCloseFile(to);
  if (!done) RaiseEngineError(kWriteError, {.table = destination});
}

}  // namespace

// ---------------------------------------------------------------- marker

std::vector<uint8_t> TSwapMarker::Encode() const {
  std::vector<uint8_t> bytes(kHeaderAt + DataHeader.size() + kEndMagicSize, 0);
  std::memcpy(bytes.data() + kMagicAt, kMagic, 8);
  bytes[kKindAt] = Kind;
  // One bit for each flag: a table that has blobs before and after, without backups, gives 1 + 2 =
  // 3; one that drops its blob file and keeps backups gives 2 + 4 = 6.
  bytes[kFlagsAt] = static_cast<uint8_t>((NewHasBlob ? 1 : 0) | (OldHasBlob ? 2 : 0) | (KeepBackups ? 4 : 0));
  platform::PutU32(bytes.data() + kHeaderSizeAt, static_cast<uint32_t>(DataHeader.size()));
  if (!DataHeader.empty()) std::memcpy(bytes.data() + kHeaderAt, DataHeader.data(), DataHeader.size());
  std::memcpy(bytes.data() + kHeaderAt + DataHeader.size(), kEndMagic, kEndMagicSize);
  return bytes;
}

// Accepts only a complete marker. The length must be exactly header, saved bytes and end mark, so
// a file cut short or overlong is refused. On false, out may be partly filled and must not be
// used.
bool TSwapMarker::Decode(const std::vector<uint8_t>& bytes, TSwapMarker& out) {
  if (bytes.size() < kHeaderAt + kEndMagicSize || std::memcmp(bytes.data() + kMagicAt, kMagic, 8) != 0) return false;
  const uint32_t size = platform::GetU32(bytes.data() + kHeaderSizeAt);
  if (bytes.size() != kHeaderAt + size + kEndMagicSize) return false;
  if (std::memcmp(bytes.data() + kHeaderAt + size, kEndMagic, kEndMagicSize) != 0) return false;
  out.Kind = bytes[kKindAt];
  if (out.Kind != kKindCopy && out.Kind != kKindIndex) return false;
  out.NewHasBlob = (bytes[kFlagsAt] & 1) != 0;
  out.OldHasBlob = (bytes[kFlagsAt] & 2) != 0;
  out.KeepBackups = (bytes[kFlagsAt] & 4) != 0;
  out.DataHeader.assign(bytes.begin() + static_cast<std::ptrdiff_t>(kHeaderAt),
                        bytes.begin() + static_cast<std::ptrdiff_t>(kHeaderAt + size));
  return true;
}

// ---------------------------------------------------------------- swap

TTableSwap::TTableSwap(std::string folder, const std::string& tableName)
    : Folder(std::move(folder)), Base(StripFileExt(platform::TrimFileName(tableName), ".DAT")) {}

// Closes the marker but leaves the file, so after an error in the middle of a swap the next opener
// still finds it and recovers.
TTableSwap::~TTableSwap() {
  if (markerHandle_ != platform::kNoOsHandle) platform::OsCloseFile(markerHandle_);
}

// Looks for the temporary name with whatever extension, so the marker, new files and old files set
// aside all count.
bool TTableSwap::AnyTempFile() const {
  const std::string stem = Base + kTempSuffix;
  for (const std::string& name : platform::OsFolderNames(Folder)) {
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && platform::SameFileName(name.substr(0, dot), stem)) return true;
  }
  return false;
}

void TTableSwap::RemoveStale() {
  // The data file goes last: while it is there, the scan on open still
  // finds the rest.
  for (const char* extension : {".IDX", ".BLB", ".DBK", ".IBK", ".BBK", ".DAT"}) {
    const std::string name = TempFile(extension);
    // The result is not checked, so a file that cannot be deleted does not keep the others from
    // being tried.
    if (Exists(name)) FileList().DeleteFileEntry(name, false);
  }
}

// Once this marker is on disk, a copy is finished by the recovery instead of being thrown away, so
// the new files have to be complete before it is written.
void TTableSwap::WriteMarker(const TSwapMarker& marker) {
  using namespace platform;
  const std::string name = TempFile(kMarkerExtension);
  const std::vector<uint8_t> bytes = marker.Encode();
  const TOsHandle handle = OsCreateFile(name, true);
  if (handle == kNoOsHandle) RaiseEngineError(errno == EWOULDBLOCK || errno == EEXIST ? kAccessDenied : kWriteError,
                                              {.table = name});
  const auto size = static_cast<int64_t>(bytes.size());
  if (OsWriteAt(handle, 0, bytes.data(), size) != size || !OsFlush(handle)) {
    OsCloseFile(handle);
    OsDeleteFile(name);
    RaiseEngineError(kWriteError, {.table = name});
  }
  // The handle stays open until RemoveMarker() or the destructor. The folder is flushed as well,
  // because the contents alone do not make the new file's name durable.
  markerHandle_ = handle;
  OsFlushFolder(Folder);
}

void TTableSwap::RemoveMarker() {
  if (markerHandle_ != platform::kNoOsHandle) platform::OsCloseFile(markerHandle_);
  markerHandle_ = platform::kNoOsHandle;
  // Another opener may have finished the recovery in between and removed it.
  DeleteIfThere(TempFile(kMarkerExtension));
  platform::OsFlushFolder(Folder);
}

// Carries the swap on from wherever it stopped, judging each file by what exists, so it can run
// again after a crash. If only the data file had been exchanged, the first loop skips it because
// its old copy is aside, and the second moves in the index and blob files still waiting.
void TTableSwap::FinishCopy(const TSwapMarker& marker) {
  auto has = [&](const TKind& kind, bool newTable) {
    return !kind.IsBlob || (newTable ? marker.NewHasBlob : marker.OldHasBlob);
  };
  for (const TKind& kind : kKinds) {
    const std::string table = TableFile(kind.Extension);
    if (!Exists(table) || Exists(TempFile(kind.Aside))) continue;
    // Without its temporary file a kind that the new table has is in place.
    const bool old = has(kind, true) ? Exists(TempFile(kind.Extension)) : has(kind, false);
    if (!old) continue;
    Rename(table, TempFile(kind.Aside));
    ProbeSwapStep("old file aside");
  }
  for (const TKind& kind : kKinds) {
    if (!has(kind, true) || !Exists(TempFile(kind.Extension))) continue;
    Rename(TempFile(kind.Extension), TableFile(kind.Extension));
    ProbeSwapStep("new file in");
  }
  // The renames have to be on disk before the caller removes the marker; otherwise a crash could
  // leave a half-swapped table with nothing to say so.
  platform::OsFlushFolder(Folder);
}

void TTableSwap::SettleAside(bool keepBackups) {
  for (const TKind& kind : kKinds) {
    const std::string aside = TempFile(kind.Aside);
    if (!Exists(aside)) continue;
    if (keepBackups) {
      // A backup from an earlier restructure gives way to the new one, so there is at most one for
      // each kind.
      DeleteIfThere(TableFile(kind.Aside));
      Rename(aside, TableFile(kind.Aside));
    } else {
      Check(FileList().DeleteFileEntry(aside, false), aside);
    }
  }
}

// Undoes an index rebuild: the saved index is copied back, then the start of the data file is
// rewritten from the bytes in the marker, so that both describe the old indexes again. Neither
// source is changed, so it can be repeated.
void TTableSwap::RestoreIndex(const TSwapMarker& marker) {
  using namespace platform;
  const std::string backup = TempFile(".IBK");
  if (Exists(backup)) CopyOver(backup, TableFile(".IDX"));
  if (marker.DataHeader.empty()) return;
  const std::string data = TableFile(".DAT");
  const TOsHandle handle = OsOpenFile(data, kOpenReadWrite | kShareExclusive, false);
  if (handle == kNoOsHandle) RaiseEngineError(errno == EWOULDBLOCK ? kAccessDenied : kWriteError, {.table = data});
  const auto size = static_cast<int64_t>(marker.DataHeader.size());
  const bool done = OsWriteAt(handle, 0, marker.DataHeader.data(), size) == size && OsFlush(handle);
  OsCloseFile(handle);
  if (!done) RaiseEngineError(kWriteError, {.table = data});
}

bool TTableSwap::TableHeld() const {
  using namespace platform;
  const std::string data = TableFile(".DAT");
  const TOsHandle handle = OsOpenFile(data, kOpenRead | kShareExclusive, false);
  if (handle != kNoOsHandle) {
    OsCloseFile(handle);
    return false;
  }
  // Only a refused lock means that somebody has the table open. Other failures, such as a missing
  // data file, count as not held.
  return errno == EWOULDBLOCK;
}

void TTableSwap::FlushToDisk(const std::string& name) {
  using namespace platform;
  const TOsHandle handle = OsOpenFile(name, kOpenRead | kShareDenyNone, false);
  if (handle == kNoOsHandle) RaiseEngineError(kWriteError, {.table = name});
  const bool done = OsFlush(handle);
  OsCloseFile(handle);
  if (!done) RaiseEngineError(kWriteError, {.table = name});
}

// Returns 0 when the table may be opened and a negative code when another process holds the
// marker; failures on the way are raised as errors.
int32_t TTableSwap::Recover() {
  using namespace platform;
  // The usual case ends here, after one look at the folder.
  if (!AnyTempFile()) return 0;
  const std::string name = TempFile(kMarkerExtension);
  if (!Exists(name)) {
    // A restructure still copying holds the old table: its files are not
    // stale yet.
    if (!TableHeld()) RemoveStale();
    return 0;
  }
  const TOsHandle handle = OsOpenFile(name, kOpenReadWrite | kShareExclusive, false);
  if (handle == kNoOsHandle) return errno == EWOULDBLOCK ? -static_cast<int32_t>(kAccessDenied) : 0;
  markerHandle_ = handle;
  // A negative size becomes 0, and an empty marker then fails in Decode() like any other
  // incomplete one.
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max<int64_t>(OsFileSize(handle), 0)));
  const bool read = OsReadAt(handle, 0, bytes.data(), static_cast<int64_t>(bytes.size())) ==
                    static_cast<int64_t>(bytes.size());
  TSwapMarker marker;
  if (!read || !TSwapMarker::Decode(bytes, marker)) {
    // Cut short before any rename: the old table is whole.
    RemoveStale();
    RemoveMarker();
    return 0;
  }
  if (marker.Kind == TSwapMarker::kKindCopy) {
    FinishCopy(marker);
    // Until this point a crash makes the next opener run FinishCopy() again; afterwards the new
    // table counts as in place and only the old files are left to settle.
    RemoveMarker();
    SettleAside(marker.KeepBackups);
  } else {
    RestoreIndex(marker);
    RemoveMarker();
  }
  // The saved index is among the files deleted here, so this must follow RemoveMarker(): with the
  // marker still there but the copy gone, a repeated recovery would skip putting the index back.
  RemoveStale();
  return 0;
}

int32_t RecoverTableSwap(const std::string& folder, const std::string& tableName) {
  TTableSwap swap(folder, tableName);
  return swap.Recover();
}

// There is one probe for the whole process; a new one replaces the last, and null turns it off.
void SetSwapStepProbe(TSwapStepProbe probe) { gProbe = probe; }

void ProbeSwapStep(const char* step) {
  if (gProbe != nullptr) gProbe(step);
}

}  // namespace storage
