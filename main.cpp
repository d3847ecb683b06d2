// The program: the application object, then the shell's start-up. The
// layers above the shell register their windows here as they are built.

#include <QApplication>

#include "app/program_entry.h"
#include "cataloging/catalog_disk_spec_form.h"
#include "cataloging/disk_label_form.h"
#include "cataloging/select_volume_id_form.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tallory"));
  cataloging::RegisterSelectVolumeIDForm();
  cataloging::RegisterDiskLabelForm();
  cataloging::RegisterCatalogDiskSpecForm();
  return app::RunProgram();
}
