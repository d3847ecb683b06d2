/*
 * Reads folders through DiskFileOps and turns their entries into what the offload tool needs: file
 * records, a test for an occupied root, or a recursive count. The drive functions start from a
 * letter through Root, and CountBelow extends that place by one folder name per level. A folder
 * that can't be read gives false or adds 0, so only ListOffloadFiles lets its caller tell failure
 * from emptiness.
 */
#include "tools/offload_disk.h"

#include <sys/stat.h>

#include "platform/files.h"
#include "platform/find_files.h"
#include "platform/wildcard.h"

namespace tools {

namespace {

TDiskPlace Root(char letter) { return TDiskPlace::FolderOf(std::string(1, letter) + ":\\"); }

// A folder counts as one entry and its contents are added: a root holding one folder with two
// files gives 1 + 2 = 3.
int64_t CountBelow(TDiskFileOps& ops, const TDiskPlace& folder, int depth) {
  std::vector<TDiskFileInfo> entries;
  if (!ops.ListFolder(folder, entries).Ok()) return 0;
  int64_t count = static_cast<int64_t>(entries.size());
  // Deep enough for any real disk; a loop of bind mounts cannot run away.
  if (depth >= 64) return count;
  for (const TDiskFileInfo& entry : entries)
    if (entry.Kind == TDiskFileInfo::TKind::Folder) {
      TDiskPlace sub = folder;
      // The closing backslash lets the next level append its own folder name directly.
      sub.Folder += entry.DosName + "\\";
      count += CountBelow(ops, sub, depth + 1);
    }
  return count;
}

}  // namespace

std::string WithBackslash(const std::string& dosFolder) {
  // A bare "X:" also stays as it is, and an empty folder becomes "\".
  if (!dosFolder.empty() && (dosFolder.back() == '\\' || dosFolder.back() == ':')) return dosFolder;
  return dosFolder + "\\";
}

TDiskPlace PlaceIn(const std::string& dosFolder, const std::string& name) {
  TDiskPlace place = TDiskPlace::FolderOf(dosFolder);
  place.Name = name;
  return place;
}

// Matches are appended to files without clearing it first; a failed read leaves it untouched.
bool ListOffloadFiles(const std::string& dosFolder, const std::string& mask, std::vector<TListedFile>& files) {
  std::vector<TDiskFileInfo> entries;
  if (!DiskFileOps().ListFolder(TDiskPlace::FolderOf(dosFolder), entries).Ok()) return false;
  for (const TDiskFileInfo& entry : entries) {
    if (entry.Kind != TDiskFileInfo::TKind::Regular || !platform::MatchesMask(entry.DosName, mask)) continue;
    TListedFile file;
    file.Name = entry.DosName;
    file.Size = entry.Size;
    file.Time = platform::DosFileDateOf(static_cast<int64_t>(entry.ModTime.tv_sec));
    file.ModTime = static_cast<int64_t>(entry.ModTime.tv_sec);
    // The owner's write bit alone decides; group and other permissions don't count.
    if ((entry.Mode & S_IWUSR) == 0) file.Attr |= platform::kAttrReadOnly;
    if (!entry.Name.empty() && entry.Name[0] == '.') file.Attr |= platform::kAttrHidden;
    files.push_back(std::move(file));
  }
  return true;
}

bool RootHasUserEntries(char letter) {
  std::vector<TDiskFileInfo> entries;
  return DiskFileOps().ListFolder(Root(letter), entries).Ok() && !entries.empty();
}

int64_t CountRootEntries(char letter) { return CountBelow(DiskFileOps(), Root(letter), 0); }

}  // namespace tools
