#pragma once

#include <cstdint>
#include <functional>

#include "app/report_windows.h"
#include "data/data_source.h"
#include "query/isam_table.h"
#include "ui/form.h"

class QPushButton;

namespace ui {
class TDBGrid;
}

namespace reports {

class TFileReportScreenForm;
class TCustomFileReportPromptForm;

// The report criterion of a stored choice (items 1 to 6, 9 and 11); the
// stored "Prompt" gives 0 until the prompt answers.
uint8_t CriterionOfStoredChoice(int item, int choice);
// The criterion of a choice of the prompt, whose lists lack "Prompt".
uint8_t CriterionOfPromptChoice(int item, int choice);
// The spec a stored definition gives before any prompt (the current row of
// a table over CustomFileReportDefs).
app::TFileReportSpec SpecOfDefinition(data::TDataSet& definition);

// "Custom File Report Definitions": the list of stored file report
// definitions, from which they are made, edited, deleted and run.
// Modeless, at most one at a time (CustomFileDefsOpen).
class TCustomFileReportForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TCustomFileReportForm(QWidget* parent = nullptr);
  ~TCustomFileReportForm() override;

  void FormShow();
  void NewBtnClick();
  void EditBtnClick();
  void DeleteBtnClick();
  void ActivateBtnClick();

  query::TIsamTable DefTable;
  data::TDataSource DefSource;
  ui::TDBGrid* DefGrid;
  QPushButton* ActivateBtn;
  QPushButton* NewBtn;
  QPushButton* EditBtn;
  QPushButton* DeleteBtn;
  QPushButton* CloseBtn;
  QPushButton* HelpBtn;

  // Where an activated report goes when it is made (tests keep it instead
  // of the screen).
  std::function<void(TFileReportScreenForm*)> ShowReport;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  bool HasDefinition();
  void RunEditor(bool isNew);
  void FormClose();

  bool closed_ = false;
};

}  // namespace reports
