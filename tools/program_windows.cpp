/*
 * Joins the upper layers to the shell in one run of calls and keeps no state of its own.
 * Registration builds no window by itself where it works as in RegisterRepairForm, which stores a
 * factory under the class name for the shell to call later.
 */
#include "tools/program_windows.h"

#include "cataloging/catalog_disk_spec_form.h"
#include "cataloging/disk_label_form.h"
#include "cataloging/import_file_comment_form.h"
#include "cataloging/import_files_form.h"
#include "cataloging/select_volume_id_form.h"
#include "reports/cataloged_file_opener.h"
#include "reports/file_report_screen_form.h"
#include "reports/show_directory_form.h"
#include "reports/summary_windows.h"
#include "reports/vol_summary_file_contents_screen_form.h"
#include "tools/catalog_manager_form.h"
#include "tools/compare_catalogs_form.h"
#include "tools/convert_form.h"
#include "tools/dup_clean_form.h"
#include "tools/disk_fill_form.h"
#include "tools/edit_disk_comment_form.h"
#include "tools/edit_file_comment_form.h"
#include "tools/erase_specific_file_entries_form.h"
#include "tools/repair_form.h"
#include "data/exception_handler.h"
#include "ui/db_field_text.h"

namespace tools {

void RegisterProgramWindows() {
  // Failures the dataset layer cannot raise to a caller reach the user as an error box.
  data::SetApplicationExceptionHandler(ui::HandleDataError);
  cataloging::RegisterSelectVolumeIDForm();
  // A tool window opened by name needs its registration to have run first, so a new one needs its
  // own line in this list. The unqualified calls below belong to this namespace.
  cataloging::RegisterDiskLabelForm();
  cataloging::RegisterCatalogDiskSpecForm();
  reports::RegisterSummaryWindows();
  cataloging::RegisterImportFileCommentForm();
  cataloging::RegisterImportFilesForm();
  reports::RegisterFileReportWindows();
  RegisterEditFileCommentForm();
  RegisterEditDiskCommentForm();
  RegisterRepairForm();
  RegisterConvertForm();
  RegisterDupCleanForm();
  RegisterEraseSpecificFileEntriesForm();
  RegisterCatalogManagerForm();
  RegisterCompareCatalogsForm();
  RegisterDiskFillForm();
  // This call installs a handler rather than a window, so it has no counterpart among the forms
  // above.
  reports::InstallFileReportOpener();
  reports::RegisterVolSummaryFileContentsScreenForm();
  reports::RegisterShowDirectoryForm();
}

}  // namespace tools
