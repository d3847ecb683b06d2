#pragma once

#include "query/isam_table.h"
#include "ui/form.h"

class QPushButton;

namespace app {

class TSpecListEditor;

// "File Include/Exclude Specs": edits IncludeSpecs and ExcludeSpecs in
// place; "&Save" writes them to TalloryOptions, leaving without saving reads
// them back from it.
class TIncludeExcludeForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TIncludeExcludeForm(QWidget* parent = nullptr);
  ~TIncludeExcludeForm() override;

  void SaveBtnClick();
  void RestoreSpecs();

  query::TIsamTable OptionsTable;

  TSpecListEditor* IncludeEditor;
  TSpecListEditor* ExcludeEditor;
  QPushButton* SaveBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;

 protected:
  void DoClose() override;

 private:
  bool saved_ = false;
};

}  // namespace app
