#pragma once

#include "cataloging/isam_scan_table.h"
#include "ui/form.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace cataloging {

// "File Record Exceeds Tallory's Capacity": an entry whose name, folder or
// archive is longer than the scan table holds. The texts over their limit
// are shown in edit boxes the user may shorten.
class TCatalogProgressBadEntryForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TCatalogProgressBadEntryForm(QWidget* parent = nullptr);

  // Shows each text in its bold label, or, over its limit, in its edit box.
  void SetEntry(const TOverlongEntry& entry);
  // The entry with the texts of the visible edit boxes.
  TOverlongEntry ModifiedEntry() const;

  void FormShow();
  void EditFileNameChange();
  void EditFolderNameChange();
  void EditArchiveIDChange();

  QLabel* FileNameLabel;
  QLabel* FolderNameLabel;
  QLabel* ArchiveIDLabel;
  QLineEdit* EditFileName;
  QLineEdit* EditFolderName;
  QLineEdit* EditArchiveID;
  QLabel* FileNameLength;
  QLabel* FolderNameLength;
  QLabel* ArchiveIDLength;
  QPushButton* UseModBtn;
  QPushButton* SkipBtn;
  QPushButton* SkipAllBtn;
  QPushButton* AbortBtn;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void UpdateUseModBtn();
  TOverlongEntry entry_;
};

// The scan table's question about an over-long entry, through the dialog.
TOverlongAnswer AskOverlongEntry(TOverlongEntry& entry);

}  // namespace cataloging
