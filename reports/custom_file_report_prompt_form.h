#pragma once

#include <array>

#include "query/isam_table.h"
#include "ui/form.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QWidget;

namespace ui {
class TDateEdit;
class TSpinEdit;
}  // namespace ui

namespace reports {

// "Enter Specific Report Requirements": asks, when a definition runs, for
// the criteria it stores as "Prompt". The activation fills and reads its
// controls.
class TCustomFileReportPromptForm : public ui::TForm {
  Q_OBJECT

 public:
  // The askable items in screen order.
  enum TRow { prFileName, prVolumeLabel, prFolderName, prArchiveID, prFileSize, prDate, prCategoryCode, prComment,
              prRowCount };
  static constexpr int kRowHeight = 25;
  static constexpr int kCommentRowHeight = 52;

  explicit TCustomFileReportPromptForm(QWidget* parent = nullptr);
  ~TCustomFileReportPromptForm() override;

  // Hides the rows not asked for; the window gets shorter by their height
  // and moves down by half of it, staying centred where it was.
  void ShowRows(const std::array<bool, prRowCount>& asked);
  void FormShow();
  void SrchC11Change();
  // "&Continue": closes with OK when the values can be taken.
  void BitBtn1Click();
  void CategoryCodeExit();
  void OvcAttachedButton1Click();
  // The date field holds no date.
  bool DateBlank() const;
  void SetDateBlank(bool blank);

  query::TIsamTable CategoryTable;

  std::array<QWidget*, prRowCount> Rows{};
  std::array<QLineEdit*, prRowCount> Values{};  // the text rows and the file size
  ui::TDateEdit* DateValue;
  QPlainTextEdit* CommentValue;
  std::array<QComboBox*, prRowCount> Criteria{};
  QLabel* KeywordsLabel;
  ui::TSpinEdit* MatchesRequired;
  QToolButton* OvcAttachedButton1;
  QPushButton* ContinueBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  bool dateBlank_ = true;
};

}  // namespace reports
