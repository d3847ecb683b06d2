// The entries a catalog run left out without stopping: noting them, the
// message that names them when the run ends, and the activity log's line.
#pragma once

#include <string>

#include "cataloging/catalog_run_state.h"

namespace cataloging {

// "\A\B\NAME", or "\A\B\ARCHIVE.ZIP\NAME" for an entry read from an archive.
std::string EntryPlace(const std::string& folderName, const std::string& archiveId,
                       const std::string& fileName);

void NoteDuplicate(TRunOmissions& omissions, const std::string& place);
void NoteUnreadableFolder(TRunOmissions& omissions, const std::string& folderName);
void NoteFailedEntry(TRunOmissions& omissions, const std::string& place);

// The end-of-run message; empty when nothing was left out.
std::string OmissionsMessage(const TRunOmissions& omissions);
// The activity log's line of counts (at most 50 bytes); empty when nothing
// was left out.
std::string OmissionsLogLine(const TRunOmissions& omissions);

// Shows the end-of-run message when something was left out.
void ShowRunOmissions(const TRunOmissions& omissions);

}  // namespace cataloging
