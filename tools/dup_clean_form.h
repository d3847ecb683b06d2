#pragma once

#include <QCheckBox>
#include <QLineEdit>
#include <QToolButton>

#include <string>

#include "app/tool_windows.h"
#include "tools/cleanup_list.h"
#include "tools/cleanup_run.h"
#include "ui/form.h"

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace ui {
class TCoolGauge;
class TDriveCombo;
}  // namespace ui

namespace tools {

// A check box and a text field remembered under "<name>.Checked" and
// "<name>.Text" in the window's settings section.
class TRememberedCheckBox : public QCheckBox {
  Q_OBJECT
  Q_PROPERTY(bool Checked READ isChecked WRITE setChecked)

 public:
  using QCheckBox::QCheckBox;
};

class TRememberedLineEdit : public QLineEdit {
  Q_OBJECT
  Q_PROPERTY(QString Text READ text WRITE setText)

 public:
  using QLineEdit::QLineEdit;
};

// The cleanup window: lists duplicate or matching plain files of the
// current catalog, lets the user tag them, and erases the tagged files from
// their disks or retrieves them into one folder (TCleanupRun).
class TDupCleanForm : public ui::TForm, public app::TDupCleanWindow {
  Q_OBJECT

 public:
  explicit TDupCleanForm(QWidget* parent = nullptr);
  ~TDupCleanForm() override;

  QAbstractButton* UseVersions() override { return UseVersionsBox; }
  QAbstractButton* IgnoreSquelched() override { return IgnoreSquelchedBox; }
  QAbstractButton* SquelchManagementBtn() override { return SquelchBtn; }
  QWidget* VersionsPanel() override { return VersionsBar; }

  // What showing the window does: the list view and the first list.
  void FormShow();
  void CreateList();
  void ShowCleanupTotals();
  void RefreshGrid();
  void TagRowsBulk(const std::string& mask, int code);
  void TagSeveralClick(bool tag);
  void GridTagClick(int row);
  void PatternLeft();
  void ChangeCatalogClick();
  void SquelchBtnClick();
  void EraseOrRetrieveClick(bool erase);
  void ShowPanelState();
  void ReturnToList();
  void NavigateClick();

  // The mode as set by the opener (TDupCleanWindow::CleanupMode).
  uint8_t Mode() const { return static_cast<uint8_t>(CleanupMode); }

  TCleanupList List;
  TCleanupRun Run{List};
  bool ListBuilt = false;
  std::string CatalogName;

  QFrame* VersionsBar;
  TRememberedCheckBox* UseVersionsBox;
  TRememberedCheckBox* IgnoreSquelchedBox;
  QToolButton* SquelchBtn;
  QLabel* PatternLabel;
  QLineEdit* PatternEdit;
  QPushButton* ApplyBtn;
  QFrame* CatalogPanel;
  QLabel* CatalogCaption;
  QLabel* CatalogNameLabel;
  QLabel* FilesInListPanel;
  QLabel* BytesInListPanel;
  QLabel* TaggedFilesPanel;
  QLabel* TaggedBytesPanel;
  QTableWidget* Grid;
  QFrame* CommentPane;
  QPlainTextEdit* CommentMemo;
  QLabel* CategoryLabel;
  QLabel* CatalogedFromLabel;
  QPushButton* TagAllBtn;
  QPushButton* ClearTagsBtn;
  QPushButton* TagSeveralBtn;
  QPushButton* UntagSeveralBtn;
  QPushButton* InvertTagsBtn;
  QPushButton* EraseBtn;
  QPushButton* RetrieveBtn;
  QPushButton* CloseBtn;
  QPushButton* HelpBtn;

  QFrame* ErasePanel;
  QLabel* EraseInfoLine;
  ui::TDriveCombo* EraseDriveCombo;
  TRememberedCheckBox* EraseReCatalog;
  TRememberedCheckBox* EraseCatalogSubFolders;
  TRememberedCheckBox* EraseIgnoreRecycleBin;
  TRememberedCheckBox* EraseTempDBInMem;
  TRememberedCheckBox* ErasePause;
  QPushButton* StartEraseBtn;
  QPushButton* CancelEraseBtn;
  QPushButton* EraseSkipFileBtn;
  QPushButton* EraseSkipDiskBtn;
  QPushButton* StopEraseBtn;

  QFrame* RetrievePanel;
  QLabel* RetrieveInfoLine;
  TRememberedLineEdit* RetrieveDestination;
  QToolButton* NavigateBtn;
  ui::TDriveCombo* RetrieveDriveCombo;
  ui::TCoolGauge* RetrieveGauge;
  QPushButton* StartRetrieveBtn;
  QPushButton* CancelRetrieveBtn;
  QPushButton* RetrieveSkipFileBtn;
  QPushButton* RetrieveSkipDiskBtn;
  QPushButton* StopRetrieveBtn;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowCurrentRow();
  void SyncPanelFromRun();
  void SyncRunFromPanel();
  bool shown_ = false;
  bool syncing_ = false;
};

// The default destination of retrieved files: the user's home folder in
// its DOS form through the drive table, else "C:\".
std::string DefaultRetrieveDestination();

// Re-catalogs the disk in the drive into the catalog label its rows carry,
// in a catalog progress window of its own.
bool RecatalogErasedDisk(QWidget* owner, char drive, const std::string& catalogLabel, bool recurse,
                         bool skipRecycleBin, bool tempTableInMemory, bool pause);

void RegisterDupCleanForm();

}  // namespace tools
