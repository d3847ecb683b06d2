#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "cataloging/catalog_run_state.h"
#include "data/data_source.h"
#include "query/isam_table.h"
#include "reports/cataloged_file_opener.h"
#include "ui/form.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QWidget;

namespace app {
class TProgressForm;
}
namespace cataloging {
class TCatalogProgressForm;
}

namespace ui {
class TDBGrid;
class TDBMemo;
class TDriveCombo;
}  // namespace ui

namespace reports {

// Reads a drive through the scan-only run on the run window given (its run
// fields set) into the scan table New; true when New holds the scan.
using TDirectoryScanner = std::function<bool(cataloging::TCatalogProgressForm&)>;
// The scanner the window uses; tests put their own.
TDirectoryScanner& DirectoryScanner();
// The catalog run driver's scan-only run; empty while this tree has none.
TDirectoryScanner ProgramDirectoryScanner();

// "Directory Of A Disk": the user picks a drive, a start folder and the
// scanning and archive options; the window reads the drive live into New
// and lists it with the drive's figures and the listing's totals. Nothing
// is written to a catalog. One read per window; New goes when it closes.
class TShowDirectoryForm : public ui::TForm {
  Q_OBJECT

 public:
  static constexpr int kColumnCount = 8;

  explicit TShowDirectoryForm(QWidget* parent = nullptr);
  ~TShowDirectoryForm() override;

  void FormShow();
  void DriveComboBoxChange();
  void SpeedButton1Click();
  void SelAllBtnClick(bool select);
  void BitBtn1Click();
  void ColumnItemClick(int column);
  void ShowTotalsClick();
  void FontBtnClick();
  void OpenBtnClick();
  void FileGridDblClick();
  void OpenFile();
  void FormCloseQuery();

  // Criteria face.
  QWidget* SpecPanel;
  ui::TDriveCombo* DriveComboBox;
  QLineEdit* StartDir;
  QToolButton* SpeedButton1;
  QCheckBox* Recurse;
  QCheckBox* IgnoreRecycle;
  QCheckBox* KeepInMemory;
  QComboBox* optExpandArchives;
  QCheckBox* optHandleARJMulti;
  QCheckBox* optHandleSFXArchives;
  QCheckBox* optGetMainArchiveComment;
  QCheckBox* optCopyMainArchiveComment;
  QCheckBox* optHandleDIZ;
  QCheckBox* optDIZOverride;
  // ARC, ARJ, DWC, Hyper, LBR, LHArc, LARC, PAK, RAR, SQZ, ZIP, ZOO, CAB.
  std::array<QCheckBox*, 13> ArchiveKinds{};
  QPushButton* SelAllBtn;
  QPushButton* ClearAllBtn;
  QPushButton* BitBtn1;
  QPushButton* SpecCloseBtn;
  QPushButton* SpecHelpBtn;

  // Result face.
  QWidget* ResultPanel;
  QFrame* SummaryPanel;
  QLabel* VolumeLabel;
  QLabel* DiskSize;
  QLabel* SpaceUsed;
  QLabel* FreeSpace;
  QLabel* FilesOnDisk;
  QLabel* FilesInArcs;
  ui::TDBGrid* FileGrid;
  QMenu* PopupMenu1;
  std::array<QAction*, kColumnCount> ColumnItems{};
  QFrame* TotalPanel;
  // Files on disk, bytes on disk, files in archives, bytes in archives.
  std::array<QLabel*, 4> TotalValues1{};
  QFrame* TCPanel2;
  ui::TDBMemo* DBMemo1;
  QWidget* TCTotals;
  std::array<QLabel*, 4> TotalValues2{};
  QCheckBox* ShowTotals;
  QCheckBox* ExpandComment;
  QPushButton* OpenBtn;
  QPushButton* FontBtn;
  QPushButton* ToDiskBtn;
  QPushButton* PrintBtn;
  QPushButton* ViewBtn;
  QPushButton* CloseBtn;
  QPushButton* HelpBtn;

  // Hidden, remembered: the result face's placement and the expand mode.
  QLabel* FormWidthSaveLabel;
  QLabel* FormHeightSaveLabel;
  QLabel* FormLeftSaveLabel;
  QLabel* FormTopSaveLabel;
  QLabel* LastExpandArchivesLabel;

  query::TIsamTable ReportTable;
  // The printout's own table over New, so the grid does not move.
  query::TIsamTable ReportTable2;
  data::TDataSource DataSource1;

  std::array<uint16_t, kColumnCount> ColumnChars{};
  std::array<uint16_t, kColumnCount> ColumnPixels{};
  bool ResultsShown = false;
  // The drive read, upper case.
  char ReadDrive = 0;
  bool TempTablesInMemory = true;

  TCatalogedFileOpener Opener;
  // Runs after each row written or measured (tests press Cancel).
  std::function<void(app::TProgressForm&)> OnProgressStep;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void DoClose() override;

 private:
  void ShowResults();
  void DropScanTable();
  std::string CurrentRowText(int column) const;

  bool shown_ = false;
  bool closedDown_ = false;
};

// Makes the window known to the main window by its class name.
void RegisterShowDirectoryForm();

}  // namespace reports
