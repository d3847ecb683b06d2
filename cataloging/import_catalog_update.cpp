#include "cataloging/import_catalog_update.h"

#include <stdexcept>

#include "cataloging/import_files_form.h"
#include "cataloging/text_file_import.h"
#include "cataloging/tf_import_progress_form.h"

namespace cataloging {

// The catalog run's summary update and merge are not part of this build
// yet: the import reads and checks its file, then stops before the catalog
// and says so, leaving the catalog untouched.
bool ImportCatalogUpdateAvailable() { return false; }

bool RunImportSelectiveCataloging(TTFImportProgressForm&, TTextFileImport&) { return true; }

bool CheckImportFieldSizes(TTFImportProgressForm&, const TImportCatalogOptions&) { return true; }

void CommitImportedVolume(TTFImportProgressForm&, TTextFileImport&, const std::string&, const TImportCatalogOptions&,
                          bool&, const std::function<void()>&) {
  throw std::runtime_error("The Catalog Update Of The Text File Import Is Not Available In This Version");
}

}  // namespace cataloging
