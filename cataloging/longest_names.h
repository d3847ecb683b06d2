// The longest FileName, FolderName and ArchiveID of the tagged rows of New,
// found again after selective cataloging changed which rows go into the
// catalog.
#pragma once

#include "query/isam_table.h"

namespace cataloging {

class TCatalogProgressForm;

// Sets the run's three longest lengths and its meters; shows the shared
// progress window while it walks New. A failure is reported and stops the
// run (OperationAborted).
void RedetermineLongestNames(TCatalogProgressForm& form, query::TIsamTable& scan);

}  // namespace cataloging
