#pragma once

#include <memory>

#include "cataloging/file_comment_import.h"
#include "cataloging/import_profile_form.h"

class QFrame;
class QLabel;

namespace ui {
class TDBComboBox;
}

namespace cataloging {

// "Import File Comments": profiles of CIProfiles and the import that writes
// a fixed-column file's comments into the current catalog.
class TImportFileCommentForm : public TImportProfileForm {
  Q_OBJECT

 public:
  explicit TImportFileCommentForm(QWidget* parent = nullptr);
  ~TImportFileCommentForm() override;

  void FormShow();
  void FormClose();
  void BitBtn3Click();  // "&Import Comments"
  void StopBtnClick();
  void DoneBtnClick();
  void EditCmtsBtnClick();

  ui::TDBComboBox* CmtProcCriteria;
  QFrame* StatusPanel;
  QLabel* LinesReadPanel;
  QLabel* MatchesFoundPanel;
  QLabel* CommentsUpdatedPanel;
  QPushButton* StopBtn;
  QPushButton* DoneBtn;
  QPushButton* EditCmtsBtn;

  int64_t CommentsUpdated = 0;
  bool StopRequested = false;

  // Handed to the import (tests make a row fail halfway).
  std::function<void(int32_t tag)> AfterRowChanged;

 protected:
  void showEvent(QShowEvent* event) override;
  void DoClose() override;

 private:
  TFileCommentImport* running_ = nullptr;
  bool shown_ = false;
};

void RegisterImportFileCommentForm();

}  // namespace cataloging
