// The program: the application object, then the shell's start-up. The
// layers above the shell register their windows here as they are built.

#include <QApplication>

#include "app/program_entry.h"
#include "data/exception_handler.h"
#include "ui/db_field_text.h"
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

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tallory"));
  data::SetApplicationExceptionHandler(ui::HandleDataError);
  cataloging::RegisterSelectVolumeIDForm();
  cataloging::RegisterDiskLabelForm();
  cataloging::RegisterCatalogDiskSpecForm();
  reports::RegisterSummaryWindows();
  cataloging::RegisterImportFileCommentForm();
  cataloging::RegisterImportFilesForm();
  reports::RegisterFileReportWindows();
  tools::RegisterEditFileCommentForm();
  tools::RegisterEditDiskCommentForm();
  tools::RegisterRepairForm();
  tools::RegisterConvertForm();
  tools::RegisterDupCleanForm();
  tools::RegisterEraseSpecificFileEntriesForm();
  tools::RegisterCatalogManagerForm();
  tools::RegisterCompareCatalogsForm();
  tools::RegisterDiskFillForm();
  reports::InstallFileReportOpener();
  reports::RegisterVolSummaryFileContentsScreenForm();
  reports::RegisterShowDirectoryForm();
  return app::RunProgram();
}
