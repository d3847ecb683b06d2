/*
 * Decides by text comparison whether a folder lies in the cataloged part and whether a name passes
 * the specs. The overloads taking a sink read the run's options and hand them to the plain
 * versions, which keep no state. PassesFileSpecs completes the folder's backslash before the
 * include and exclude checks join folder and name.
 */
#include "cataloging/archives/entry_scope.h"

#include "platform/wildcard.h"

namespace cataloging {
namespace {

// Folder and name are joined without a separator, so the folder must already end in a backslash.
bool SpecMatches(const std::string& spec, const std::string& folder, const std::string& name) {
  const bool withFolder = spec.find_first_of("\\:") != std::string::npos;
  return platform::MatchesMask(withFolder ? folder + name : name, spec);
}

}  // namespace

bool IsInStartFolder(const std::string& folderPath, const std::string& startFolder,
                     bool recurseSubFolders) {
  if (folderPath.compare(0, startFolder.size(), startFolder) != 0) return false;
  return recurseSubFolders || folderPath.size() == startFolder.size();
}

bool IsInStartFolder(const TArchiveSink& run, const std::string& folderPath) {
  return IsInStartFolder(folderPath, run.StartFolder(), run.RecurseSubFolders());
}

bool MatchesIncludeSpecs(const std::vector<std::string>& includeSpecs, const std::string& folder,
                         const std::string& name) {
  // Stays true while only empty specs are seen; the first real spec that fails makes a later match
  // necessary.
  bool answer = true;
  for (const std::string& spec : includeSpecs) {
    if (spec.empty()) continue;
    if (SpecMatches(spec, folder, name)) return true;
    answer = false;
  }
  return answer;
}

bool MatchesExcludeSpecs(const std::vector<std::string>& excludeSpecs, const std::string& folder,
                         const std::string& name) {
  for (const std::string& spec : excludeSpecs)
    if (!spec.empty() && SpecMatches(spec, folder, name)) return true;
  return false;
}

bool PassesFileSpecs(bool showDirectoryMode, const std::vector<std::string>& includeSpecs,
                     const std::vector<std::string>& excludeSpecs, std::string folder,
                     const std::string& name) {
  if (showDirectoryMode) return true;
  if (!folder.empty() && folder.back() != '\\') folder.push_back('\\');
  return MatchesIncludeSpecs(includeSpecs, folder, name) &&
         !MatchesExcludeSpecs(excludeSpecs, folder, name);
}

bool PassesFileSpecs(const TArchiveSink& run, const std::string& folder, const std::string& name) {
  return PassesFileSpecs(run.ShowDirectoryMode(), run.IncludeSpecs(), run.ExcludeSpecs(), folder,
                         name);
}

// Without a NUL, find returns npos and substr takes the whole text.
std::string TextBeforeNul(const std::string& text) { return text.substr(0, text.find('\0')); }

}  // namespace cataloging
