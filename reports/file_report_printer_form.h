#pragma once

// The file report on paper: its printed columns and totals band on the
// common printed layout.

#include "reports/printed_report.h"

namespace reports {

class TFileReportScreenForm;

// The file report's printout with chosen options, ready for PrintReport.
TPrintJob MakeFileReportPrintJob(TFileReportScreenForm& form, const TPrintOptions& options);

// "&Print" of the file report window: the options dialog, then the
// printout.
bool FileReportPrint(TFileReportScreenForm& form, const TPrintHooks& hooks = {});

}  // namespace reports
