/*
 * Declares an editor window that walks a filtered list of catalog rows and edits the comment and
 * category of the current one. A caller hands the folders, table name and filter to SetUp and then
 * calls OpenCatalogTable, after which the list can be read and changed. The button handlers,
 * tables and widgets are public, so code outside the class can drive the editor without a user at
 * the screen. The inherited rules keep a count of remembered rows, which lets a changed row stay
 * in view.
 */
#pragma once

#include <string>

#include "app/tool_windows.h"
#include "data/data_source.h"
#include "query/isam_table.h"
#include "reports/cataloged_file_opener.h"
#include "tools/file_comment_rules.h"
#include "ui/form.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace ui {
class TDBEdit;
class TDBGrid;
class TDBMemo;
class TDBNavigator;
}  // namespace ui

namespace tools {

// Edits the comment and category of the catalog's file rows that pass one
// of eleven filters, with quick ways to repeat a comment down a list.
class TEditFileCommentForm : public ui::TForm, public app::TEditFileCommentWindow, public TFileCommentRules {
  Q_OBJECT

 public:
  explicit TEditFileCommentForm(QWidget* parent = nullptr);
  ~TEditFileCommentForm() override;

  void SetUp(const std::string& systemFolder, const std::string& catalogFolder, const std::string& catalogTable,
             const app::TFileCommentFilter& filter) override;
  void OpenCatalogTable() override;
  void CalculateColumnWidths() override;
  void WidenNameColumns(int fileNamePixels, int folderNamePixels, int archiveIdPixels) override;

  void GrabAboveClick();
  void GrabBelowClick();
  void GrabLastClick();
  void ZapClick();
  void UndoZapClick();
  // Fills a row only when its comment and category are both blank, so a row with just a category
  // is left alone, and the current row is the same afterwards.
  void CopyToBlankClick();
  // Moves the list only when the new text is longer than the text before it; deleting or swapping
  // a character leaves the current row as it is.
  void SearchChanged(const QString& text);
  void SelectCategoryClick();
  // "&Open" and a double click on a data row: the listed file on its disk.
  void OpenBtnClick();
  void CloseBtnClick();
  void ApplyShowBoxes();

  // The tables are declared before the data sources and the opener, so they are destroyed after
  // them.
  query::TIsamTable CatalogTable;
  query::TIsamTable CategoryTable;
  query::TIsamTable PointerTable;
  data::TDataSource CatalogSource;
  data::TDataSource CategorySource;
  reports::TCatalogedFileOpener Opener;

  bool ButtonPosting = false;
  std::string LastSearchText;
  bool LayoutActive = false;

  ui::TDBGrid* Grid;
  QLineEdit* SearchEdit;
  QCheckBox* ShowFolderBox;
  QCheckBox* ShowArchiveBox;
  QCheckBox* ShowDateTimeBox;
  QPushButton* OpenBtn;
  ui::TDBMemo* CommentMemo;
  ui::TDBEdit* CategoryEdit;
  QToolButton* SelectCategoryBtn;
  ui::TDBEdit* DescriptionEdit;
  QPushButton* ZapBtn;
  QPushButton* UndoZapBtn;
  QPushButton* CopyToBlankBtn;
  QCheckBox* GrabAdvancesBox;
  ui::TDBEdit* FileNameEdit;
  ui::TDBEdit* FolderEdit;
  ui::TDBEdit* ArchiveEdit;
  ui::TDBEdit* SizeEdit;
  ui::TDBEdit* DateEdit;
  ui::TDBEdit* TimeEdit;
  QLabel* AttributeLabel;
  ui::TDBEdit* AttributeEdit;
  ui::TDBNavigator* Navigator;
  QPushButton* CloseBtn;
  QPushButton* HelpBtn;
  QPushButton* GrabAboveBtn;
  QPushButton* GrabBelowBtn;
  QPushButton* GrabLastBtn;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool CanClose() override;
  void DoClose() override;

 private:
  void FormShow();
  bool HasRows();
  void PutValues(const std::string& comment, const std::string& category, bool advance);
  void ButtonPost();
  void AfterPost();
  void BeforePost();
  void AfterScroll();
  void CalcFields(data::TDataSet& row);
};

void RegisterEditFileCommentForm();

}  // namespace tools
