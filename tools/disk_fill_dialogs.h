// The smaller windows of the offload tool: the target-disk prompt, the
// not-empty dialog, the copy window, the disk recommendation, the options
// of "Invert Dups" and the archive comment view.
#pragma once

#include <QString>

#include <string>

#include "tools/disk_file_ops.h"
#include "ui/form.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QFrame;

namespace ui {
class TCoolGauge;
class TDriveCombo;
class TFolderTree;
}  // namespace ui

namespace tools {

class TDiskRecommender;

// "Insert Disk In Target Drive".
class TDiskFillPromptForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TDiskFillPromptForm(QWidget* parent = nullptr);

  void FormShow();
  void FormCloseQuery();
  void CatalogAfterClick();
  // "&Recommend Cataloged Disks".
  void BitBtn4Click();
  // "Manage Squelched Disk Specifications".
  void SpeedButton1Click();

  // The offload window's recommender (its squelched labels live as long as
  // that window).
  TDiskRecommender* Recommender = nullptr;
  bool RecommendedDiskChosen = false;

  ui::TDriveCombo* TargetDrive;
  QCheckBox* CatalogAfter;
  QCheckBox* DFCatalogSubFolders;
  QCheckBox* DFIgnoreRecycleBin;
  QCheckBox* DFTempDBInMem;
  QCheckBox* DFPause;
  QCheckBox* IgnoreSquelched;
  QPushButton* SquelchBtn;
  QPushButton* RecommendBtn;
  QPushButton* ProceedBtn;
  QPushButton* CancelBtn;
  QPushButton* HelpBtn;
  QLabel* SaveDrive;  // hidden: the last drive letter

 protected:
  void DoClose() override;
};

// "Existing Files And Folders Detected On The Target Disk".
class TDiskFillNotEmptyForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TDiskFillNotEmptyForm(QWidget* parent = nullptr);

  // The target drive and the folder of the listed files (never erased).
  void SetDrive(char letter, const std::string& sourceDosFolder);
  // "&Erase Disk And Continue".
  void BitBtn1Click();
  // The reason erasing this drive is refused, or empty.
  QString EraseRefusal() const;
  // The folders the erase must leave alone.
  TEraseDiskGuard Guard() const;

  ui::TFolderTree* FolderList;
  QListWidget* FileList;
  QPushButton* EraseBtn;
  QPushButton* LeaveBtn;
  QPushButton* ReturnBtn;
  QPushButton* HelpBtn;

 private:
  void ShowFiles(const QString& dosFolder);

  char letter_ = 0;
  std::string sourceFolder_;
};

// "Copy Files" / "Move Files": shown without blocking during a disk's fill.
class TDiskFillCopyForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TDiskFillCopyForm(QWidget* parent = nullptr);

  void SetMove(bool move);
  void FormShow();
  void CancelBtnClick();
  bool CancelFlag = false;

  QLabel* TargetDrivePanel;
  QLabel* SerialPanel;
  QLabel* LabelPanel;
  QLabel* CapacityPanel;
  QLabel* FreePanel;
  QLabel* ClusterPanel;
  QLabel* TaggedFilesPanel;
  QLabel* TaggedBytesPanel;
  QLabel* FileOperation;
  QLabel* FileSize;
  QFrame* GaugePanel;
  ui::TCoolGauge* Gauge;
  QPushButton* CancelBtn;

 protected:
  void showEvent(QShowEvent* event) override;
};

// "Disk Recommendation".
class TDiskFillRecommendForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TDiskFillRecommendForm(QWidget* parent = nullptr);

  void SetRecommendation(const std::string& label, int64_t freeBytes, char drive);
  // "&Proceed With This Disk": closes with OK once the inserted disk's
  // label is the recommended one.
  void BitBtn1Click();

  std::string RecommendedLabel;
  QLabel* VolumeLabel;
  QLabel* FreeSpace;
  ui::TDriveCombo* TargetDrive;
  QPushButton* ProceedBtn;
  QPushButton* CloseBtn;
  QPushButton* SquelchBtn;
};

// "Invert Tags Of Duplicate Files Found In Catalog".
class TDiskFillInvertDuplicateForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TDiskFillInvertDuplicateForm(QWidget* parent = nullptr);

  QCheckBox* UseDate;
  QCheckBox* UseSize;
  QCheckBox* CheckArcs;
  QPushButton* ProceedBtn;
  QPushButton* CancelBtn;
};

// "File Comment": an archive's main comment and its FILE_ID.DIZ.
class TDiskFillShowCmtForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TDiskFillShowCmtForm(QWidget* parent = nullptr);

  QLabel* FileNamePanel;
  QPlainTextEdit* ArchiveComment;
  QPlainTextEdit* DizComment;
  QPushButton* CloseBtn;
};

}  // namespace tools
