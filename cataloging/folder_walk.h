// The folder walk of a catalog run: every folder and regular file of the
// walked tree (the start folder's, or the whole drive's) is counted; the
// files inside the start folder that pass the include and exclude specs are
// recorded, each archive is handed to its reader, and a file's comment
// comes from its archive comment, FILE_ID.DIZ or technical information.
// Symbolic links, pipes, sockets and devices are neither counted nor
// recorded. A folder that cannot be read and an entry that fails are noted
// in the run's omissions and the walk goes on.
#pragma once

#include <string>

#include "cataloging/archives/archive_sink.h"
#include "cataloging/catalog_run.h"
#include "platform/find_files.h"

namespace cataloging {

// "C:\A\B\" -> "\A\B"; the root "C:\" -> "\".
std::string FolderNameOf(const std::string& folderPath);

// The type number of a name from its extension: 1 to 13 an archive kind
// whose switch is on, 14 to 20 a media kind, 0 anything else; with
// HandleArjMultiDisks an extension "A" + two digits is an ARJ volume.
int ArchiveTypeOfFile(const std::string& name, const TArchiveSwitches& switches);

// Whether the archive at archivePath is to be read; asks in "On Demand"
// mode, and the answers "to all" change the run's expand mode.
bool ConfirmExpandArchive(TCatalogRun& run, bool inScope, const std::string& archivePath);

// Walks the run's start folder ("X:\A\B\") and every folder below it, or
// the whole drive when the start folder is the root; clears the run's
// omissions first.
void WalkVolume(TCatalogRun& run);
// Walks folderPath ("X:\" or "X:\A\B\") and every folder below it.
void WalkFolder(TCatalogRun& run, const std::string& folderPath, const std::string& mask);
// Handles one entry of the folder at folderPath.
void ProcessDirectoryEntry(TCatalogRun& run, const std::string& folderPath,
                           const platform::TSearchRec& entry);

}  // namespace cataloging
