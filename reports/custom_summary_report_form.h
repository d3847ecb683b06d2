#pragma once

#include "data/data_source.h"
#include "query/isam_table.h"
#include "ui/form.h"

class QPushButton;

namespace ui {
class TDBGrid;
}

namespace reports {

constexpr const char* kNoDefinitionSelected = "No Report Definition Selected";
constexpr const char* kConfirmDeleteDefinition = "Confirm: Do You Really Want To Delete This Report Definition?";

// "Custom Summary Report Definitions": the stored definitions, from which
// they are made, changed, deleted and run. Modeless, at most one at a time
// (CustomSummaryDefsOpen); it frees itself when closed.
class TCustomSummaryReportForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TCustomSummaryReportForm(QWidget* parent = nullptr);
  ~TCustomSummaryReportForm() override;

  void OpenDefinitions();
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

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool Empty();
};

}  // namespace reports
