#pragma once

#include <array>

#include "app/report_windows.h"
#include "query/isam_table.h"
#include "reports/custom_summary_definition.h"
#include "ui/form.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace ui {
class TNotebook;
class TSpinEdit;
}  // namespace ui

namespace reports {

class TBlankDateEdit;

constexpr const char* kDuplicateReportName = "There Is Already A Report On File By This Name";

// "Custom Summary Report Definition Editor": one definition of
// CustomSummaryReportDefs on two pages, saved after its checks.
class TCustomSummaryReportEditorForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TCustomSummaryReportEditorForm(QWidget* parent = nullptr);
  ~TCustomSummaryReportEditorForm() override;

  // Starts a new definition, on page "Report Name".
  void StartNew();
  // Edits the row the other table object stands on, on page "Report
  // Definition".
  void StartEdit(query::TIsamTable& listTable);

  // The controls' values as a definition.
  TSummaryDefinition ControlsDefinition() const;
  void LoadControls();
  void SrchC14Change();
  // "&Save": true when the row was written (the editor then closes).
  bool BitBtn1Click();

  query::TIsamTable DefTable;

  ui::TNotebook* Notebook;
  QLineEdit* ReportNameEdit;
  QLabel* CreatedLabel;
  QLabel* UpdatedLabel;
  QLabel* UsedLabel;
  // Search values.
  QLineEdit* VolumeLabelEdit;
  TBlankDateEdit* FirstCatalogedEdit;
  TBlankDateEdit* LastCatalogedEdit;
  std::array<QLineEdit*, 4> SizeEdits{};   // items 6..9
  std::array<QLineEdit*, 2> CountEdits{};  // items 11, 12
  QComboBox* DriveCombo;
  QPlainTextEdit* CommentMemo;
  QLabel* KeywordsLabel;
  ui::TSpinEdit* KeywordsEdit;
  // Per item (index 0 is item 1); null where the item has none.
  std::array<QComboBox*, app::kSummaryItemCount> CriteriaCombos{};
  std::array<ui::TSpinEdit*, app::kSummaryItemCount> ColumnEdits{};
  std::array<ui::TSpinEdit*, app::kSummaryItemCount> SortPriorityEdits{};
  std::array<QComboBox*, app::kSummaryItemCount> SortDirectionCombos{};
  QPushButton* SaveBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool loaded_ = false;
};

// The drive choices: a blank entry (two blanks), then "A:" to "Z:".
QStringList DriveChoices();

}  // namespace reports
