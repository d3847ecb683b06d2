// The folder walk of a catalog run: every folder and file of the drive is
// counted; the files inside the start folder that pass the include and
// exclude specs are recorded, each archive is handed to its reader, and a
// file's comment comes from its archive comment, FILE_ID.DIZ or technical
// information.
#pragma once

#include <string>

#include "cataloging/archives/archive_sink.h"
#include "cataloging/catalog_run.h"
#include "platform/find_files.h"

namespace cataloging {

inline constexpr const char* kFolderReadError =
    "An Error Occurred While Reading The Current Folder - Operation Aborted";

// "C:\A\B\" -> "\A\B"; the root "C:\" -> "\".
std::string FolderNameOf(const std::string& folderPath);

// The type number of a name from its extension: 1 to 13 an archive kind
// whose switch is on, 14 to 20 a media kind, 0 anything else; with
// HandleArjMultiDisks an extension "A" + two digits is an ARJ volume.
int ArchiveTypeOfFile(const std::string& name, const TArchiveSwitches& switches);

// Whether the archive at archivePath is to be read; asks in "On Demand"
// mode, and the answers "to all" change the run's expand mode.
bool ConfirmExpandArchive(TCatalogRun& run, bool inScope, const std::string& archivePath);

// Walks folderPath ("X:\" or "X:\A\B\") and every folder below it.
void WalkFolder(TCatalogRun& run, const std::string& folderPath, const std::string& mask);
// Handles one entry of the folder at folderPath.
void ProcessDirectoryEntry(TCatalogRun& run, const std::string& folderPath,
                           const platform::TSearchRec& entry);

}  // namespace cataloging
