#pragma once

#include <QString>

#include "app/report_windows.h"
#include "data/data_source.h"
#include "query/isam_table.h"
#include "ui/form.h"

class QLineEdit;
class QPushButton;
class QRadioButton;

namespace ui {
class TDBGrid;
class TDBNavigator;
}  // namespace ui

namespace reports {

constexpr const char* kCategoryExists = "Category Code Already Exists - Please Change It";
constexpr const char* kNoCategorySelected = "No Category Selected";

// "File Categories": the Categories table edited in place, and the pick
// list of the windows that ask for a category (closed with OK on the
// chosen row).
class TCategoryForm : public ui::TForm, public app::TCategoryWindow {
  Q_OBJECT

 public:
  explicit TCategoryForm(QWidget* parent = nullptr);
  ~TCategoryForm() override;

  void HideSelectButton() override;
  QString CurrentCode() const override;
  QString CurrentDescription() const;

  void OpenCategories();
  void SortChanged();
  void SelectBtnClick();

  query::TIsamTable CategoryTable;
  data::TDataSource CategorySource;

  ui::TDBGrid* CategoryGrid;
  QRadioButton* ByCode;
  QRadioButton* ByDescr;
  ui::TDBNavigator* MoveNavigator;
  ui::TDBNavigator* EditNavigator;
  QPushButton* SelectBtn;
  QPushButton* PrintListBtn;
  QPushButton* CloseBtn;
  QPushButton* HelpBtn;

 protected:
  void showEvent(QShowEvent* event) override;
};

// "Select Category": a category code for the report of files by category;
// a blank code stands for files without a category.
class TGetCategoryForm : public ui::TForm, public app::TGetCategoryWindow {
  Q_OBJECT

 public:
  explicit TGetCategoryForm(QWidget* parent = nullptr);
  ~TGetCategoryForm() override;

  QString Code() const override;
  QString Description() const override;

  // Leaving the code field: true when the code is blank or on file.
  bool CodeExit();
  void AttachedButtonClick();
  void ClearCodeBtnClick();
  void OkBtnClick();

  query::TIsamTable CategoryTable;

  QLineEdit* CodeEdit;
  QPushButton* AttachedButton;
  QLineEdit* DescriptionEdit;
  QPushButton* ClearCodeBtn;
  QPushButton* OkBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;

 protected:
  void showEvent(QShowEvent* event) override;
  void DoClose() override;
};

}  // namespace reports
