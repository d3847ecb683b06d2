#pragma once

#include <array>
#include <string>

#include "app/tool_windows.h"
#include "data/data_source.h"
#include "query/isam_table.h"
#include "ui/form.h"

class QCheckBox;
class QPushButton;

namespace ui {
class TDBGrid;
class TDBMemo;
class TDBNavigator;
}  // namespace ui

namespace tools {

// Edits the comment of every volume of the catalog, with the same quick
// ways to repeat a comment as the file comment editor.
class TEditDiskCommentForm : public ui::TForm, public app::TEditDiskCommentWindow {
  Q_OBJECT

 public:
  explicit TEditDiskCommentForm(QWidget* parent = nullptr);
  ~TEditDiskCommentForm() override;

  void OpenSummaryTable(const std::string& folder, const std::string& tableName) override;
  void LocateVolume(const std::string& catalogVolumeLabel) override;
  void SizeColumns();

  void GrabAboveClick();
  void GrabBelowClick();
  void GrabLastClick();
  void ZapClick();
  void UndoZapClick();
  void FontBtnClick();
  void CloseBtnClick();

  query::TIsamTable SummaryTable;
  query::TIsamTable SummaryTable2;  // the sizing walk, so the list stays put
  data::TDataSource SummarySource;

  std::string LastComment;
  std::string ZapComment;
  bool ButtonPosting = false;
  // Volume ID, Drv, Disk Capacity, Space Used, Free Space, Comment heading.
  std::array<int, 6> Measured{};

  ui::TDBGrid* Grid;
  ui::TDBMemo* CommentMemo;
  QCheckBox* GrabAdvancesBox;
  QPushButton* FontBtn;
  ui::TDBNavigator* Navigator;
  QPushButton* CloseBtn;
  QPushButton* HelpBtn;
  QPushButton* GrabAboveBtn;
  QPushButton* GrabBelowBtn;
  QPushButton* GrabLastBtn;
  QPushButton* ZapBtn;
  QPushButton* UndoZapBtn;

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool CanClose() override;

 private:
  bool HasRows();
  void PutComment(const std::string& comment, bool advance);
  void ButtonPost();
  void SizeCommentColumn();
};

void RegisterEditDiskCommentForm();

}  // namespace tools
