#pragma once

#include <QString>

#include <cstdint>
#include <string>

#include "tools/disk_file_ops.h"
#include "tools/offload_file_list.h"
#include "tools/offload_planner.h"
#include "tools/offload_recommendation.h"
#include "ui/form.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableView;

namespace ui {
class TDriveCombo;
class TFolderTree;
}  // namespace ui

namespace tools {

class TDiskFillCopyForm;
class TDiskFillGridModel;
class TDiskFillPromptForm;

// "Offload Files To Removable Disks": the files of one folder, tagged and
// then copied or moved onto removable disks one after another, each filled
// by best fit, or erased.
class TDiskFillForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TDiskFillForm(QWidget* parent = nullptr);
  ~TDiskFillForm() override;

  void FormShow();
  void FolderSelectChange();
  void PatternEditExit();
  // Lists the folder to `dosFolder` ("X:\A") and reads it.
  bool SetFolder(const QString& dosFolder);
  QString FolderText() const;

  void UpdateFileList();
  void SortFileList();
  void ShowListTotals();
  void RepaintFileGrid();
  void SortNoneClick();
  // A click in the "Tag" column of grid row `row` (0-based).
  void FileGridLockedCellClick(int row);
  void TagAllBtnClick();
  void ClearTagsBtnClick();
  void TagSeveralBtnClick();
  void UntagSeveralBtnClick();
  void InvertTagsBtnClick();
  void InvertDupBtnClick();
  void ViewCmtBtnClick();
  void EraseBtnClick();
  void Panel6Click();
  void CopyBtnClick(bool move);

  TOffloadFileList List;
  TFilledDisks FilledDisks;
  TDiskRecommender Recommender;
  bool FormShown = false;
  QString PatternBeforeEdit;

  bool IsMove = false;
  bool SourceChanged = false;
  bool TargetChanged = false;
  uint32_t TargetSerial = 0;
  std::string TargetLabel;
  int64_t TargetSize = 0;
  int64_t TargetClusterSize = 0;
  int64_t TargetFree = 0;
  bool RecommendedDiskChosen = false;

  // The pause after each copied file, so the user sees the file go by.
  static int& PauseAfterCopyMs();

  QLabel* FilesInListLabel;
  QLabel* BytesInListLabel;
  QLabel* TaggedFilesLabel;
  QLabel* TaggedBytesLabel;
  QCheckBox* AutoTag;
  QLineEdit* PatternEdit;
  QPushButton* ApplyBtn;
  QPushButton* ActiveCatalogName;
  ui::TDriveCombo* DriveSelect;
  ui::TFolderTree* FolderSelect;
  QLabel* Folder;
  QTableView* FileGrid;
  QRadioButton* SortNone;
  QRadioButton* SortFName;
  QRadioButton* SortFExt;
  QRadioButton* SortSize;
  QRadioButton* SortDate;
  QCheckBox* SortReverse;
  QPushButton* TagAllBtn;
  QPushButton* ClearTagsBtn;
  QPushButton* TagSeveralBtn;
  QPushButton* UntagSeveralBtn;
  QPushButton* InvertTagsBtn;
  QPushButton* InvertDupBtn;
  QPushButton* ViewCmtBtn;
  QPushButton* CopyBtn;
  QPushButton* MoveBtn;
  QPushButton* EraseBtn;
  QPushButton* CloseBtn;
  QPushButton* HelpBtn;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TDiskFillSortKey SortKey() const;
  std::string ListedFolder() const;
  void TagSeveral(bool tag);
  void InvertDupTagsForEntry(const std::string& fileName, bool useSize, int64_t size, bool useDate, int day);
  void AfterTagChange();

  // One run of "C&opy Tagged Files" / "&Move Tagged Files".
  bool ReadTargetDiskInfo();
  bool ConfirmTargetDiskEmpty();
  void FillStepCopyFile(bool isMove);
  int CopyOneFile(int index, TDiskFileInfo& copiedSource);
  void RecatalogTargetDisk();
  void ShowTargetFacts();

  TDiskFillGridModel* model_;
  TDiskFillPromptForm* prompt_ = nullptr;
  TDiskFillCopyForm* copyForm_ = nullptr;
  char targetLetter_ = 0;
  bool diskAborted_ = false;
  bool noToAll_ = false;
  bool yesToAll_ = false;
  int64_t targetMaxFileSize_ = 0;
  // What this run wrote, so nothing it wrote is overwritten.
  TRunWrittenFiles runWritten_;
};

void RegisterDiskFillForm();

}  // namespace tools
