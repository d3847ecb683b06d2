/*
 * Maps the class names of the summary report windows to functions that build them, in the registry
 * that app::ReportWindows() returns.
 */
#include "reports/summary_windows.h"

#include "app/window_factory.h"
#include "reports/category_form.h"
#include "reports/criteria_dialogs.h"
#include "reports/custom_summary_report_form.h"
#include "reports/summary_report_screen_form.h"
#include "reports/view_catalog_activity_log_form.h"

namespace reports {
namespace {

// TWindow needs a constructor taking a QWidget* owner. The lambda captures nothing and builds the
// window when it is called, not at registration.
template <class TWindow>
void Add(const char* windowClass) {
  app::ReportWindows().Register(QLatin1String(windowClass), [](QWidget* owner) { return new TWindow(owner); });
}

}  // namespace

void RegisterSummaryWindows() {
  Add<TSummaryReportScreenForm>("TSummaryReportScreenForm");
  Add<TCustomSummaryReportForm>("TCustomSummaryReportForm");
  Add<TCategoryForm>("TCategoryForm");
  Add<TGetCategoryForm>("TGetCategoryForm");
  Add<TViewCatalogActivityLogForm>("TViewCatalogActivityLogForm");
  Add<TGetFileSizeDateForm>("TGetFileSizeDateForm");
  Add<TGetCommentForm>("TGetCommentForm");
}

}  // namespace reports
