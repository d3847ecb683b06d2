#include "cataloging/catalog_update.h"

#include "cataloging/catalog_progress_form.h"
#include "cataloging/isam_scan_table.h"

namespace cataloging {

// Placeholders until the merge lands.
bool RunSelectiveCataloging(TCatalogProgressForm&, TIsamScanTable&) { return true; }
bool CheckCatalogFieldSizes(TCatalogProgressForm&) { return true; }
void CommitCatalogUpdate(TCatalogProgressForm&, TIsamScanTable&) {}

}  // namespace cataloging
