#pragma once

// The disk summary report on paper: its printed columns and totals band
// on the common printed layout.

#include <functional>

#include "reports/printed_report.h"

namespace app {
class TProgressForm;
}
namespace ui {
class TReportForm;
}

namespace reports {

class TSummaryReportScreenForm;

// The summary's printout with chosen options, ready for PrintReport.
TPrintJob MakeSummaryPrintJob(TSummaryReportScreenForm& form, const TPrintOptions& options);

// "&Print" of the summary window: the options dialog, then the printout.
bool SummaryReportPrint(TSummaryReportScreenForm& form, const TPrintHooks& hooks = {});

}  // namespace reports
