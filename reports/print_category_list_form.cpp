/*
 * Prints the categories dataset as a fixed list of codes and descriptions, two columns to a page,
 * on a printer chosen in the setup dialog, and puts the dataset back on its row.
 */
#include "reports/print_category_list_form.h"

#include "data/data_set.h"
#include "reports/printed_report.h"
#include "ui/common_dialogs.h"

namespace reports {

TPrintCategoryListForm::TPrintCategoryListForm(data::TDataSet& categories)
    : source_(std::make_unique<TDataSetReportSource>(categories)) {
  // Worked out by hand because BuildFixedList sets the 10 mm margins and the gap of 16 only after
  // its arguments are evaluated. A page 816 wide at 96 dpi gives (816 - 75.6 - 16) / 2, about 362.
  const qreal column = (Report.PageSize().width() - 2 * 10 / 25.4 * ui::kReportDpi - 16) / 2;
  BuildFixedList(Report, QStringLiteral("Tallory Category Listing"),
                 {{QStringLiteral("Code"), QStringLiteral("Code"), 4, 70, Qt::AlignLeft},
                  {QStringLiteral("Description"), QStringLiteral("Description"), 80, column - 84, Qt::AlignLeft}},
                 2, *source_);
}

TPrintCategoryListForm::~TPrintCategoryListForm() = default;

void PrintCategoryList(data::TDataSet& categories) {
  ui::TPrinterSetupDialog setup;
  if (!setup.Execute()) return;
  const data::TBookmark mark = categories.GetBookmark();
  categories.DisableControls();
  {
    TPrintCategoryListForm form(categories);
    PrintAtOnce(form.Report, setup.PrinterName);
  }
  if (!mark.empty()) categories.GotoBookmark(mark);
  categories.EnableControls();
}

}  // namespace reports
