#pragma once

// The options dialog of every report's text file: file name, pagination,
// the comment's truncation or wrapping, and a new page per disk.

#include "reports/text_report_file.h"
#include "ui/form.h"

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace ui {
class TSpinEdit;
}

namespace reports {

class TGetSummaryToDiskFileNameForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TGetSummaryToDiskFileNameForm(QWidget* parent = nullptr);

  // The callers' set-up: the file name preset, and the shortened dialog
  // without the new-page check box.
  void SetFileName(const QString& fileName);
  void HideNewPageBox();
  TTextReportOptions Options() const;

  void FileNameBtnClick();
  void OkBtnClick();

  QFrame* UpperPanel;
  QLineEdit* FileName;
  QToolButton* FileNameBtn;
  QLabel* PaginateLabel;
  ui::TSpinEdit* Pagination;
  QLabel* Label3;
  QGroupBox* CommentGroup;
  QRadioButton* SingleLine;
  QRadioButton* MultiLine;
  ui::TSpinEdit* TruncChars;
  ui::TSpinEdit* WrapChars;
  QCheckBox* StartEachDiskOnNewPage;
  QPushButton* OkBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;

 protected:
  void showEvent(QShowEvent* event) override;
  void DoClose() override;

 private:
  bool LinePagination() const;
  int linePagination_ = 0;  // kept only for the dialog's life
};

}  // namespace reports
