// The steps of an entry import that follow the reading and write the
// catalog: selective cataloging, the name-width check, and the volume's
// summary row, file rows and log line. They stand on the catalog run's
// own steps.
#pragma once

#include <functional>
#include <string>

namespace cataloging {

class TTFImportProgressForm;
class TTextFileImport;
struct TImportCatalogOptions;

// Selective cataloging over the import's New; false (stop) on Cancel or failure.
bool RunImportSelectiveCataloging(TTFImportProgressForm& form, TTextFileImport& import);
// The tagged rows' longest names again, after selective cataloging; false
// (stop) after the failure's box.
bool RedetermineImportLongestNames(TTFImportProgressForm& form, TTextFileImport& import);
// Offers the resize window when names are longer than the catalog's
// fields; false (stop) unless they fit or were widened.
bool CheckImportFieldSizes(TTFImportProgressForm& form, const TImportCatalogOptions& options);
// Writes the volume under label: its summary row, the merge of New into
// the catalog and the log line, in one transaction; raises after rolling
// back. summaryExisted tells whether the volume was cataloged before;
// beforeCommit runs last inside the transaction (tests fail it there).
void CommitImportedVolume(TTFImportProgressForm& form, TTextFileImport& import, const std::string& label,
                          const TImportCatalogOptions& options, bool& summaryExisted,
                          const std::function<void()>& beforeCommit);

}  // namespace cataloging
