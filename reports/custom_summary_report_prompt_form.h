#pragma once

#include <array>

#include "app/report_windows.h"
#include "reports/custom_summary_definition.h"
#include "ui/form.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace ui {
class TSpinEdit;
}

namespace reports {

class TBlankDateEdit;

// "Enter Specific Report Requirements": the values and criteria of the
// items a definition leaves to the moment it runs.
class TCustomSummaryReportPromptForm : public ui::TForm {
  Q_OBJECT

 public:
  static constexpr int kRowHeight = 25;
  static constexpr int kCommentRowHeight = 52;

  explicit TCustomSummaryReportPromptForm(QWidget* parent = nullptr);

  // Shows the rows of the prompted items with the spec's values; hides the
  // others and shortens the window by their heights, moving it down by
  // half of that.
  void Fill(const TSummaryDefinition& def, const app::TSummaryReportSpec& spec);
  // The prompted rows' values and criteria into the spec.
  void ReadBack(app::TSummaryReportSpec& spec) const;
  void SrchC14Change();
  // "&Continue": true when every check passed (the prompt then closes).
  bool BitBtn1Click();
  bool Prompted(int item) const { return prompted_[item - 1]; }
  int HiddenHeight() const { return hiddenHeight_; }

  QLineEdit* VolumeLabelEdit;
  TBlankDateEdit* FirstCatalogedEdit;
  TBlankDateEdit* LastCatalogedEdit;
  std::array<QLineEdit*, 4> SizeEdits{};
  std::array<QLineEdit*, 2> CountEdits{};
  QComboBox* DriveCombo;
  QPlainTextEdit* CommentMemo;
  QLabel* KeywordsLabel;
  ui::TSpinEdit* KeywordsEdit;
  std::array<QComboBox*, app::kSummaryItemCount> CriteriaCombos{};
  std::array<QWidget*, app::kSummaryItemCount> Rows{};
  QPushButton* ContinueBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;

 private:
  std::array<bool, app::kSummaryItemCount> prompted_{};
  int hiddenHeight_ = 0;
};

}  // namespace reports
