#pragma once

namespace reports {

// Makes the disk summary report, its custom definitions, the categories,
// the activity log and the criteria dialogs known to the main window.
void RegisterSummaryWindows();

}  // namespace reports
