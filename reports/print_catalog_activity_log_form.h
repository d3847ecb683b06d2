#pragma once

// The printed activity log of a catalog: date, time and description per
// entry, in the log's order.

#include <memory>

#include "ui/report_form.h"

namespace data {
class TDataSet;
}

namespace reports {

constexpr const char* kNoLogEntries = "No Log Entries To Print";

class TPrintCatalogActivityLogForm {
 public:
  TPrintCatalogActivityLogForm(data::TDataSet& log, const QString& catalogName);
  ~TPrintCatalogActivityLogForm();

  ui::TReportForm Report;

 private:
  std::unique_ptr<ui::TReportDataSource> source_;
};

// "&Print" of the log window.
void PrintCatalogActivityLog(data::TDataSet& log, const QString& catalogName);

}  // namespace reports
