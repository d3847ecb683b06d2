#pragma once

// The directory of a disk on paper: the common printed layout with the
// disk's figures under the title on every page, the listing's shown
// columns, and a framed totals band.

#include "reports/printed_report.h"
#include "reports/summary_report_printer_form.h"

namespace reports {

class TShowDirectoryForm;

// The printout with chosen options over the window's second table.
TPrintJob MakeDirectoryPrintJob(TShowDirectoryForm& form, const TPrintOptions& options);
// Opens the second table over the listing, measures, prints and closes it.
bool RunDirectoryPrintJob(TShowDirectoryForm& form, TPrintJob& job);

// "&Print" of the directory window: the options dialog, then the printout.
// False when cancelled or nothing went out.
bool DirectoryReportPrint(TShowDirectoryForm& form, const TPrintHooks& hooks = {});

}  // namespace reports
