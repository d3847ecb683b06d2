#pragma once

#include <array>
#include <string>

#include "query/isam_table.h"
#include "ui/form.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QWidget;

namespace ui {
class TDateEdit;
class TNotebook;
class TSpinEdit;
}  // namespace ui

namespace reports {

// The criterion choices of the definitions, by item, in stored order; an
// item without choices has none.
const std::array<const char*, 4>& TextCriterionChoices();
const std::array<const char*, 8>& ValueCriterionChoices();
const std::array<const char*, 4>& CodeCriterionChoices();
const std::array<const char*, 8>& CommentCriterionChoices();
// The stored choice that asks when the report runs.
constexpr int kPromptChoice = 1;

// Upper-cases what is typed and keeps it within a byte count.
void MakeUpperCaseField(QLineEdit* edit, int maxBytes);

// Creates and edits one row of CustomFileReportDefs.
class TCustomFileReportEditorForm : public ui::TForm {
  Q_OBJECT

 public:
  static constexpr int kNamePage = 0;
  static constexpr int kDefinitionPage = 1;

  explicit TCustomFileReportEditorForm(QWidget* parent = nullptr);
  ~TCustomFileReportEditorForm() override;

  // Starts a new row with the defaults of a new definition.
  void NewDefinition();
  void FormShow();
  void DefTableNewRecord();
  // "&Save": checks, then writes the row; closes with OK once written.
  void BitBtn1Click();
  void SrchC11Change();
  void CategoryCodeExit();
  void AttachedButton1Click();
  void DuplicateClick();
  void UniqueClick();
  void UseVersionsClick();
  void UseFileSizeClick();
  void SetStates(bool normal);
  void NotebookPageChanged();

  query::TIsamTable DefTable;
  query::TIsamTable CategoryTable;

  ui::TNotebook* Notebook;
  QLineEdit* ReportName;
  QLabel* DateCreated;
  QLabel* LastUpdated;
  QLabel* LastUsed;
  // Indexed by item number 1 to 12; null where the item has no such control.
  std::array<QLineEdit*, 13> SearchSpecs{};
  ui::TDateEdit* DateModified;
  QPlainTextEdit* Comment;
  std::array<QComboBox*, 13> SearchCriteria{};
  std::array<ui::TSpinEdit*, 13> ColumnSpecs{};
  std::array<ui::TSpinEdit*, 13> SortPriorities{};
  std::array<QComboBox*, 13> SortCriteria{};
  QLabel* KeywordsLabel;
  ui::TSpinEdit* MatchesRequired;
  QToolButton* AttachedButton1;
  QGroupBox* SpecialtyPanel;
  QCheckBox* Duplicate;
  QCheckBox* Unique;
  QCheckBox* UseVersions;
  QCheckBox* UseFileSize;
  QPushButton* SaveBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void LoadControls();
  void StoreControls();
  bool Refuse(const char* message, int page, QWidget* focus);
  QWidget* BuildDefinitionPage(QWidget* parent);

  bool loading_ = true;
  bool loaded_ = false;
};

}  // namespace reports
