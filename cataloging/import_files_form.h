#pragma once

#include <functional>
#include <memory>
#include <string>

#include "cataloging/import_profile_form.h"
#include "cataloging/text_file_import.h"

class QCheckBox;

namespace ui {
class TNotebook;
}

namespace cataloging {

class TTFImportProgressForm;

// The options of the current catalog that an entry import reads.
struct TImportCatalogOptions {
  bool SelectiveCatAutoTag = false;
  bool TfiSelectiveCataloging = false;
  bool WarnIfExists = false;
  bool KeepActivityLog = false;
  bool AutoEditDiskComments = false;
  bool AutoEditFileComments = false;
  bool CommentOverrideFromDisk = false;
  int FileNameFieldLength = 0;
  int FolderNameFieldLength = 0;
  int ArchiveIDFieldLength = 0;
};

// "Text File Import": profiles of FIProfiles and the import that catalogs a
// fixed-column listing as one volume of the current catalog.
class TImportFilesForm : public TImportProfileForm {
  Q_OBJECT

 public:
  explicit TImportFilesForm(QWidget* parent = nullptr);
  ~TImportFilesForm() override;

  void FormShow();
  void FormClose();
  void BitBtn3Click();  // "&Import Text"

  ui::TNotebook* Notebook;
  QCheckBox* KeepInMemory;

  TImportCatalogOptions Options;
  std::string VolumeLabel;
  bool SummaryExisted = false;

  // Handed to the import (tests make a row fail halfway).
  std::function<void(const TImportEntry&)> AfterRowWritten;
  // Called with the progress window once it is shown (tests press its buttons).
  std::function<void(TTFImportProgressForm&)> OnProgressShown;
  // Runs last inside the catalog update's transaction (tests fail it).
  std::function<void()> BeforeCatalogCommit;
  // Called before the wait for Close (tests press it).
  std::function<void(TTFImportProgressForm&)> BeforeCloseWait;

 protected:
  void showEvent(QShowEvent* event) override;
  void DoClose() override;

 private:
  bool ReadCatalogOptions();
  bool AskVolumeLabel();
  bool shown_ = false;
};

void RegisterImportFilesForm();

}  // namespace cataloging
