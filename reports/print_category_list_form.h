#pragma once

// The printed category list: codes and descriptions in two columns per
// page, down the first column, then the second.

#include <memory>

#include "ui/report_form.h"

namespace data {
class TDataSet;
}

namespace reports {

class TPrintCategoryListForm {
 public:
  // Rows from the categories dataset in its current order.
  explicit TPrintCategoryListForm(data::TDataSet& categories);
  ~TPrintCategoryListForm();

  ui::TReportForm Report;

 private:
  std::unique_ptr<ui::TReportDataSource> source_;
};

// "&Print List" of the category window: the printer setup dialog, then the
// list at once on the chosen printer.
void PrintCategoryList(data::TDataSet& categories);

}  // namespace reports
