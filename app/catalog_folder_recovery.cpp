/*
 * Brings a catalog folder back to a consistent state by reading what the names of leftover files
 * say. Each such name carries the pid of the process that made it, and files of a process that
 * still runs are passed over. RecoverCatalogFolder lists the folder once, then settles aside
 * files, finishes or drops resequences, and clears work tables and partial backups. Each move can
 * be repeated, so a run that is cut short is completed by the next one. The functions that build
 * the names and those that parse them must change together.
 */
#include "app/catalog_folder_recovery.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "app/catalog_name.h"
#include "platform/files.h"
#include "query/isam_table.h"

namespace app {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAsidePrefix = "~Aside";
constexpr std::string_view kReseqPrefix = "~Reseq";
constexpr std::string_view kMarkerExtension = ".OK";
constexpr std::string_view kBackupPartial = ".bak~";
constexpr const char* kTableSuffixes[] = {"_SUM", "_CAT", "_LOG"};
// A resequence rebuilds these two tables only; the _LOG table is left as it is.
constexpr const char* kResequencedSuffixes[] = {"_SUM", "_CAT"};
constexpr const char* kTableExtensions[] = {".DAT", ".IDX", ".BLB"};
constexpr const char* kStaleTablePrefixes[] = {"CCUnique1_", "CCCommon_", "CCUnique2_", "TaggedEntries_"};
constexpr const char* kResultsPrefix = "Results_";
constexpr const char* kUpdateFolderPrefix = ".tallory-update-";

// An empty name gives "/", the root folder. RecoverCatalogFolder returns on an empty catalog
// folder before it gets here, and tests the system folder as well.
std::string WithSlash(const std::string& folder) {
  return !folder.empty() && folder.back() == '/' ? folder : folder + "/";
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// The ending is compared by the platform's rule for file names, whereas StartsWith compares exact
// bytes.
bool EndsWithNoCase(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && platform::SameFileName(text.substr(text.size() - suffix.size()), suffix);
}

// This process is never in the middle of a move while a catalog is
// activated; any other process that still runs may be.
bool ProcessGone(int pid) {
  if (pid == ::getpid()) return true;
  // Signal 0 only asks whether the process exists. Any error but ESRCH, such as EPERM for another
  // user's process, means it is there, so its files are left alone.
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// "<prefix><pid>_<rest>": the pid and the rest.
bool SplitOwner(const std::string& name, std::string_view prefix, int& pid, std::string& rest) {
  if (!StartsWith(name, prefix)) return false;
  size_t at = prefix.size();
  const size_t digits = at;
  while (at < name.size() && name[at] >= '0' && name[at] <= '9') ++at;
  // Nine digits at most keep the number within the range of int for stoi.
  // "~Aside123_4_HomeOffice_LOG.DAT" gives pid 123 and the rest "4_HomeOffice_LOG.DAT".
  if (at == digits || at - digits > 9 || at >= name.size() || name[at] != '_') return false;
  pid = std::stoi(name.substr(digits, at - digits));
  rest = name.substr(at + 1);
  return true;
}

bool Exists(const std::string& name) { return platform::OsFileExists(platform::OsResolveFileName(name)); }

// The catalog names CatalogConfigs holds, exactly as written; none when it
// cannot be read (then nothing is decided).
std::optional<std::set<std::string>> CatalogNames(const std::string& systemFolder) {
  query::TIsamTable table;
  std::set<std::string> names;
  try {
    table.SetDatabaseName(systemFolder);
    table.SetTableName("CatalogConfigs");
    table.Open();
    for (table.First(); !table.Eof(); table.Next())
      names.insert(TrimCatalogName(table.FieldByName("CatalogName").AsString()));
    table.Close();
  } catch (const std::exception&) {
    // The table may have failed before or after it opened, so an error while closing is dropped
    // too.
    try {
      table.Close();
    } catch (const std::exception&) {
    }
    // No set is not the same as an empty one: with an empty set SettleAsideFile would take each
    // aside file for a finished delete and remove it.
    return std::nullopt;
  }
  return names;
}

// One file of an aside set: back under the old name, on under the new
// one, or gone, as the CatalogConfigs rows decide. A target that exists
// already is never replaced.
void SettleAsideFile(const std::string& folder, const std::string& file, const std::string& rest,
                     const std::set<std::string>& catalogs) {
  const size_t dot = rest.rfind('.');
  if (dot == std::string::npos) return;
  const std::string extension = rest.substr(dot);
  std::string base = rest.substr(0, dot);
  // The first underscore ends the length, so catalog names may contain underscores themselves.
  const size_t sep = base.find('_');
  if (sep == std::string::npos || sep == 0) return;
  const std::string lengthText = base.substr(0, sep);
  // A name that does not fit the pattern is left untouched. Three digits at most also keep stoi in
  // range.
  if (lengthText.find_first_not_of("0123456789") != std::string::npos || lengthText.size() > 3) return;
  const size_t oldLength = static_cast<size_t>(std::stoi(lengthText));
  base = base.substr(sep + 1);
  std::string suffix;
  // The suffix is taken from the file name itself, which keeps its spelling in the target name.
  for (const char* s : kTableSuffixes)
    if (EndsWithNoCase(base, s)) suffix = base.substr(base.size() - std::string(s).size());
  // This ensures that oldLength lies within the names, so the two cuts below stay in range.
  if (suffix.empty() || base.size() - suffix.size() < oldLength) return;
  const std::string names = base.substr(0, base.size() - suffix.size());
  // The stored length is what separates the two names: "4_HomeOffice" gives "Home" and "Office".
  const std::string oldName = names.substr(0, oldLength);
  const std::string newName = names.substr(oldLength);
  std::string target;
  // The new name is asked first, so if rows exist for both, the file goes on to the new one.
  if (!newName.empty() && catalogs.count(newName) != 0)
    target = newName;
  else if (catalogs.count(oldName) != 0)
    target = oldName;
  if (target.empty()) {
    platform::OsDeleteFile(folder + file);
    return;
  }
  const std::string to = folder + target + suffix + extension;
  // When the target exists, the aside file stays and is looked at again at the next activation.
  if (!Exists(to)) platform::OsRenameFile(folder + file, to);
}

// A resequence whose marker is written: every work file replaces its
// original. False when a step fails (the rest waits for the next time).
bool FinishResequence(const std::string& folder, int pid, const std::string& catalog) {
  const std::string work = ResequenceWorkName(pid, catalog);
  for (const char* suffix : kResequencedSuffixes) {
    for (const char* extension : kTableExtensions) {
      const std::string from = folder + work + suffix + extension;
      // A missing work file was either moved by an earlier run or never made. Skipping it lets the
      // whole loop be run again from the start.
      if (!platform::OsFileExists(from)) continue;
      const std::string original = platform::OsResolveFileName(folder + catalog + suffix + extension);
      // The original goes just before its replacement is renamed. If the process is killed in
      // between, the work file is still there and the next run renames it.
      if (platform::OsFileExists(original) && !platform::OsDeleteFile(original)) return false;
      if (!platform::OsRenameFile(from, folder + catalog + suffix + extension)) return false;
    }
  }
  return true;
}

// Deletes a stale work table through the engine, which refuses one that
// some process holds open.
void DeleteStaleTable(const std::string& folder, const std::string& table) {
  query::TIsamTable t;
  try {
    t.SetDatabaseName(folder);
    t.SetTableName(table);
    t.DeleteTable();
  } catch (const std::exception&) {
    // In use or already gone: left for a later activation.
  }
}

void RemovePartialBackups(const std::string& folder) {
  for (const std::string& name : platform::OsFolderNames(folder)) {
    // "Home_CAT.DAT.bak~4321" belongs to process 4321. A name with anything but one to nine digits
    // after the mark is not touched.
    const size_t at = name.rfind(kBackupPartial);
    if (at == std::string::npos) continue;
    const std::string pidText = name.substr(at + kBackupPartial.size());
    if (pidText.empty() || pidText.size() > 9 || pidText.find_first_not_of("0123456789") != std::string::npos)
      continue;
    if (ProcessGone(std::stoi(pidText))) platform::OsDeleteFile(WithSlash(folder) + name);
  }
}

}  // namespace

// For process 123, Home to Office gives "~Aside123_4_HomeOffice", and deleting Home gives
// "~Aside123_4_Home". Table suffix and extension follow this name, and SplitOwner and
// SettleAsideFile take it apart again.
std::string AsideCatalogName(int pid, const std::string& oldName, const std::string& newName) {
  return std::string(kAsidePrefix) + std::to_string(pid) + "_" + std::to_string(oldName.size()) + "_" + oldName +
         newName;
}

std::string ResequenceWorkName(int pid, const std::string& catalog) {
  return std::string(kReseqPrefix) + std::to_string(pid) + "_" + catalog;
}

std::string ResequenceMarkerFile(const std::string& folder, int pid, const std::string& catalog) {
  return WithSlash(folder) + ResequenceWorkName(pid, catalog) + std::string(kMarkerExtension);
}

// The marker must be written before this is called, as it is not checked here. On an early false
// the marker stays, and with it the order to finish.
bool ReplaceResequencedTables(const std::string& catalogFolder, int pid, const std::string& catalog) {
  const std::string folder = WithSlash(catalogFolder);
  if (!FinishResequence(folder, pid, catalog)) return false;
  const std::string work = ResequenceWorkName(pid, catalog);
  // Removes work files that the replacement did not move. The marker is spared here and deleted
  // last.
  for (const std::string& name : platform::OsFolderNames(catalogFolder))
    if (StartsWith(name, work) && !EndsWithNoCase(name, std::string(kMarkerExtension)))
      platform::OsDeleteFile(folder + name);
  return platform::OsDeleteFile(ResequenceMarkerFile(catalogFolder, pid, catalog));
}

void RecoverCatalogFolder(const std::string& catalogFolder, const std::string& systemFolder, bool reportsOpen) {
  try {
    if (catalogFolder.empty()) return;
    const std::string folder = WithSlash(catalogFolder);
    // This list is taken once and used by each loop below, so it may name files that an earlier
    // step has moved or deleted.
    const std::vector<std::string> names = platform::OsFolderNames(catalogFolder);

    // Moves of a rename or delete, decided by CatalogConfigs.
    std::optional<std::set<std::string>> catalogs;
    bool catalogsRead = false;
    for (const std::string& name : names) {
      int pid = 0;
      std::string rest;
      if (!SplitOwner(name, kAsidePrefix, pid, rest) || !ProcessGone(pid)) continue;
      // CatalogConfigs is read at most once, and only if a gone process left an aside file.
      if (!catalogsRead) {
        catalogs = CatalogNames(systemFolder);
        catalogsRead = true;
      }
      // Leaves only this loop: the aside files wait, while resequences and work tables are still
      // dealt with.
      if (!catalogs) break;
      SettleAsideFile(folder, name, rest, *catalogs);
    }

    // Resequences: finished with their marker, dropped without.
    std::map<int, std::vector<std::string>> workFiles;
    std::map<int, std::string> markers;
    for (const std::string& name : names) {
      int pid = 0;
      std::string rest;
      if (!SplitOwner(name, kReseqPrefix, pid, rest) || !ProcessGone(pid)) continue;
      if (EndsWithNoCase(rest, std::string(kMarkerExtension)))
        markers[pid] = rest.substr(0, rest.size() - kMarkerExtension.size());
      else
        workFiles[pid].push_back(name);
    }
    std::set<int> unfinished;
    for (const auto& [pid, catalog] : markers)
      if (!FinishResequence(folder, pid, catalog)) unfinished.insert(pid);
    for (const auto& [pid, files] : workFiles) {
      // After a failed replacement the work files are the only copy of the new tables, so they and
      // their marker are kept.
      if (unfinished.count(pid) != 0) continue;
      // Finished files have been renamed since the list was taken, so each is looked for again.
      for (const std::string& file : files)
        if (platform::OsFileExists(folder + file)) platform::OsDeleteFile(folder + file);
    }
    // The marker goes last: until then a kill here is finished again.
    for (const auto& [pid, catalog] : markers)
      if (unfinished.count(pid) == 0) platform::OsDeleteFile(ResequenceMarkerFile(catalogFolder, pid, catalog));

    // Work tables and folders of processes that are gone.
    for (const std::string& name : names) {
      if (StartsWith(name, kUpdateFolderPrefix)) {
        // Taking an error code keeps a failed removal from throwing, which would end the rest of
        // the recovery.
        std::error_code ignored;
        fs::remove_all(folder + name, ignored);
        continue;
      }
      // Each table is handled once, through its .DAT file; the engine is given the name without
      // those four characters.
      if (!EndsWithNoCase(name, ".DAT")) continue;
      const std::string table = name.substr(0, name.size() - 4);
      bool stale = !reportsOpen && StartsWith(table, kResultsPrefix);
      for (const char* prefix : kStaleTablePrefixes) stale = stale || StartsWith(table, prefix);
      if (stale) DeleteStaleTable(catalogFolder, table);
    }
    RemovePartialBackups(catalogFolder);
    if (!systemFolder.empty()) RemovePartialBackups(systemFolder);
  } catch (const std::exception&) {
    // Recovery never stands in the way of using the catalog.
  }
}

}  // namespace app
