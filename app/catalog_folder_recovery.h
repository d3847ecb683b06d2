// Work that moves or copies a catalog's table files is finished or undone
// here when a killed process left it half done, and the work tables and
// folders a killed process left behind are removed. It runs whenever a
// catalog is activated, before any missing table is made anew.
//
// Renaming or deleting a catalog first moves its tables under an aside
// name that carries both names; the CatalogConfigs row is the decision:
// a row under the new name finishes the rename, a row under the old name
// brings the tables back, no row finishes the delete.
//
// Resequencing builds its new tables under a work name and writes a marker
// once they are complete and checked; only then are the originals
// replaced. With the marker the replacement is finished; without it the
// work tables go and the originals were never touched.
#pragma once

#include <string>

namespace app {

// The aside name of a catalog's tables during a rename from oldName to
// newName (newName empty: a delete), for the process pid.
std::string AsideCatalogName(int pid, const std::string& oldName, const std::string& newName);
// The work name of a catalog's tables while they are resequenced.
std::string ResequenceWorkName(int pid, const std::string& catalog);
// The marker that says the resequenced tables are complete and checked.
std::string ResequenceMarkerFile(const std::string& folder, int pid, const std::string& catalog);

// Replaces the catalog's _SUM and _CAT files by the resequenced ones whose
// marker is written, then removes the marker; false when a step failed
// (the next activation finishes it).
bool ReplaceResequencedTables(const std::string& catalogFolder, int pid, const std::string& catalog);

// Finishes or undoes the moves and resequences of processes that no longer
// run (and this process's own, which is never in the middle of one while a
// catalog is activated); then removes stale work tables (their names
// starting "Results_" only while no report window is open) and update
// folders. Tables another process holds open are left alone. Never raises.
void RecoverCatalogFolder(const std::string& catalogFolder, const std::string& systemFolder, bool reportsOpen);

}  // namespace app
