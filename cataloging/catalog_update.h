// The steps of a catalog run that follow the walk and write the catalog:
// selective cataloging, the name-width check and the update itself. Each
// works on the run window's run, scan table and tables.
#pragma once

class QWidget;

namespace query {
class TIsamTable;
}

namespace cataloging {

class TCatalogProgressForm;
class TIsamScanTable;
struct TCatalogRunState;

// The selective cataloging window over the scan's New table, then New
// refreshed; false when the user cancelled or the window could not be
// opened (that failure already told).
bool ShowSelectiveCatalogWindow(QWidget* parent, const TCatalogRunState& state, query::TIsamTable& newData);

// Shows the selective cataloging window over New; false (OperationAborted
// set) when the user cancelled or the window could not be opened.
bool RunSelectiveCataloging(TCatalogProgressForm& form, TIsamScanTable& scan);

// Compares the catalog's name-field widths with the longest names found and
// offers the resize window; false (OperationAborted set) unless the widths
// suffice or were widened.
bool CheckCatalogFieldSizes(TCatalogProgressForm& form);

// Writes the volume: its summary row, the merge into the catalog table and
// the activity-log line as one transaction, then LastVolumeLabel; then the
// comment editors. Raises the engine's failure after rolling back.
void CommitCatalogUpdate(TCatalogProgressForm& form, TIsamScanTable& scan);

}  // namespace cataloging
