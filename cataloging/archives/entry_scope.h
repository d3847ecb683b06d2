// Which folders lie in the part of the drive being cataloged, and which
// names pass the user's include and exclude specs.
#pragma once

#include <string>
#include <vector>

#include "cataloging/archives/archive_sink.h"

namespace cataloging {

// The folder path (with drive and trailing backslash) starts with the
// start folder exactly, case included; without sub-folders it must be the
// start folder itself.
bool IsInStartFolder(const std::string& folderPath, const std::string& startFolder,
                     bool recurseSubFolders);
bool IsInStartFolder(const TArchiveSink& run, const std::string& folderPath);

// A spec holding "\" or ":" is matched against folder + name, any other
// against the name alone; empty specs are passed over.
bool MatchesIncludeSpecs(const std::vector<std::string>& includeSpecs, const std::string& folder,
                         const std::string& name);
bool MatchesExcludeSpecs(const std::vector<std::string>& excludeSpecs, const std::string& folder,
                         const std::string& name);

// Always true in show-directory mode; otherwise included and not excluded.
bool PassesFileSpecs(bool showDirectoryMode, const std::vector<std::string>& includeSpecs,
                     const std::vector<std::string>& excludeSpecs, std::string folder,
                     const std::string& name);
bool PassesFileSpecs(const TArchiveSink& run, const std::string& folder, const std::string& name);

// The characters before the first NUL; the whole text when it holds none.
std::string TextBeforeNul(const std::string& text);

}  // namespace cataloging
