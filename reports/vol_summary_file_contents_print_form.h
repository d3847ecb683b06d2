#pragma once

// The volume summary with file contents on paper: per volume a band with
// the summary column headers and the volume's values, a band of file
// column headers, one line per file and a spacer; the totals at the end.
// Each shown column is as wide as its widest value in the whole catalog.

#include <QFont>

#include <array>
#include <functional>
#include <memory>

#include "data/data_source.h"
#include "query/isam_table.h"
#include "reports/printed_report.h"
#include "reports/summary_report_printer_form.h"
#include "ui/report_form.h"

namespace app {
class TProgressForm;
}

namespace reports {

class TVolSummaryFileContentsScreenForm;

class TVolSummaryFileContentsPrintForm {
 public:
  static constexpr int kSummaryColumns = 14;
  static constexpr int kFileColumns = 11;

  TVolSummaryFileContentsPrintForm(TVolSummaryFileContentsScreenForm& window, const TPrintOptions& options);
  ~TVolSummaryFileContentsPrintForm();

  // Measure the shown columns over every volume and every file of the
  // catalog, then lay out their bands; false when cancelled.
  bool CalcPrintedSummaryWidths(bool fullComment);
  bool CalcPrintedFileWidths(bool fullComment);
  // Opens the tables, lays the pages out, and closes them again after
  // the output.
  void OpenTables();
  void CloseTables();

  ui::TReportForm Report;
  // Runs after each row measured (tests press Cancel).
  std::function<void(app::TProgressForm&)> OnProgressStep;

  // Declared so that each link goes before what it points at.
  query::TIsamTable CategoryTable;
  query::TIsamTable SummaryTable2;
  data::TDataSource DataSource3;
  query::TIsamTable FileTable2;
  query::TIsamTable FileTable3;

  std::array<qreal, kSummaryColumns> SummaryWidths{};
  std::array<qreal, kFileColumns> FileWidths{};

 private:
  void BuildBands();
  void BuildTotals(ui::TReportBand& band);
  bool Measure(bool summary, bool fullComment);
  void LayOutSummary(bool fullComment);
  void LayOutFiles(bool fullComment);

  TVolSummaryFileContentsScreenForm& window_;
  TPrintOptions options_;
  QFont summaryFont_;
  QFont fileFont_;
  std::unique_ptr<TDataSetReportSource> volumes_;
  std::unique_ptr<TDataSetReportSource> files_;
  ui::TReportBand* detail_ = nullptr;
  ui::TReportBand* groupHeader_ = nullptr;
  ui::TReportBand* subDetail_ = nullptr;
};

// "&Print" of the volume summary window: the options dialog in full, the
// measuring and the printout. False when cancelled or nothing went out.
bool VolSummaryPrint(TVolSummaryFileContentsScreenForm& window, const TPrintHooks& hooks = {});

}  // namespace reports
