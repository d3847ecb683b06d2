#pragma once

#include <QFont>
#include <QString>

#include <string>

#include "cataloging/catalog_run.h"
#include "query/isam_table.h"
#include "ui/form.h"

class QFrame;
class QLabel;
class QPushButton;
class QTimer;

namespace ui {
class TCoolGauge;
class TElapsedClock;
class TMeter;
}  // namespace ui

namespace cataloging {

// The run window of a catalog run: the volume's figures, the counters, the
// longest names, what the run is doing, the merge's figures and the
// elapsed time, with Abort (and Close once a run has finished). It holds
// the run (Run) that every step reads and writes; its buttons, close box
// and one-second timer only set flags the run polls.
class TCatalogProgressForm : public ui::TForm, public TCatalogRunDisplay {
  Q_OBJECT

 public:
  explicit TCatalogProgressForm(QWidget* parent = nullptr);
  ~TCatalogProgressForm() override;

  TCatalogRun Run;
  // The run's tables: <catalog>_SUM, <catalog>_CAT, <catalog>_LOG and the
  // catalog's record of CatalogConfigs, which stays open for the whole run.
  query::TIsamTable SummaryTable;
  query::TIsamTable CatalogTable;
  query::TIsamTable LogTable;
  query::TIsamTable CatalogConfigs;

  // Volume block.
  QLabel* VolumeIDPanel;
  QLabel* SerialNoPanel;
  QLabel* DiskSizePanel;
  QLabel* DiskFreePanel;
  QLabel* DiskClusterSizePanel;
  // Counter block, in the order of the run's eight counters.
  QLabel* FoldersScannedPanel;
  QLabel* BytesInFoldersPanel;
  QLabel* FilesOnDiskScannedPanel;
  QLabel* BytesInFilesOnDiskPanel;
  QLabel* FilesInArcsScannedPanel;
  QLabel* BytesInFilesInArcsPanel;
  QLabel* ToBeCatalogedScannedPanel;
  QLabel* BytesInToBeCatalogedPanel;
  // Longest-name block.
  QLabel* LongestFileNamePanel;
  QLabel* LongestFolderNamePanel;
  QLabel* LongestArchiveNamePanel;
  ui::TMeter* LongestFileNameMeter;
  ui::TMeter* LongestFolderNameMeter;
  ui::TMeter* LongestArchiveNameMeter;
  // Operation lines.
  QLabel* MainOperationLabel;
  QLabel* MainOperationPanel;
  ui::TCoolGauge* ProgressBar;
  QLabel* ArchiveOperationLabel;
  QLabel* ArchiveNamePanel;
  // Update block.
  QFrame* CatalogUpdateStatPanel;
  QLabel* AddedPanel;
  QLabel* UpdatedPanel;
  QLabel* RemovedPanel;
  // Footer.
  ui::TElapsedClock* Clock;
  QPushButton* AbortBtn;
  QPushButton* CloseBtn;
  QTimer* Timer1;
  // Hidden; only measure text widths.
  QLabel* WidthLabel;
  QLabel* ShowDirWidthLabel;

  // --- TCatalogRunDisplay
  void ShowMainOperation(const std::string& text) override;
  void ShowArchiveOperation(const std::string& text) override;
  void ShowArchiveName(const std::string& text) override;
  void ShowCounters(const TProgressCounterTexts& texts) override;
  void ShowLongestMeters(int filePercent, int folderPercent, int archivePercent) override;
  uint16_t NameWidth(const std::string& text) const override;
  uint16_t NameWidthLimit(const std::string& text) const override;
  uint16_t ListingWidthLimit(const std::string& text) const override;
  uint16_t ListingWidth(const std::string& text) const override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  uint16_t TextWidth(const QLabel* label, const std::string& text) const;

  // The text measured last, in which font: the run measures a folder's
  // name in the measuring and the listing font one after the other, and
  // both are one font unless a style set them apart.
  struct TMeasured {
    bool Valid = false;
    QFont Font;
    std::string Text;
    uint16_t Width = 0;
  };
  mutable TMeasured lastMeasured_;
};

}  // namespace cataloging
