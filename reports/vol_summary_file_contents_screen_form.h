#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "app/program_state.h"
#include "data/data_source.h"
#include "query/isam_table.h"
#include "reports/cataloged_file_opener.h"
#include "ui/form.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QWidget;

namespace app {
class TProgressForm;
}

namespace ui {
class TDBGrid;
class TDBMemo;
}  // namespace ui

namespace reports {

// "Volume Summary / File Contents": every volume of the current catalog in
// the upper grid and the files of the selected volume in the lower one,
// read live from <catalog>_SUM and <catalog>_CAT (no result table). Each
// grid's popup menu chooses its columns, expands the comment and changes
// the font. Modeless; counts as an open report while it is shown.
class TVolSummaryFileContentsScreenForm : public ui::TForm {
  Q_OBJECT

 public:
  static constexpr int kSummaryColumnCount = 14;
  static constexpr int kFileColumnCount = 11;

  explicit TVolSummaryFileContentsScreenForm(QWidget* parent = nullptr);
  ~TVolSummaryFileContentsScreenForm() override;

  void FormShow();
  void FormClose();
  void CalculateSummaryColumnWidths(bool recalibrate);
  void CalculateFileColumnWidths(bool recalibrate);
  // The summary side's totals strip or comment panel, as the items say.
  void ApplyTotalsAndCommentLayout();
  void ShowFileCommentPanel();
  void SummaryColumnItemClick(int column);
  void FileColumnItemClick(int column);
  void ShowTotals1Click();
  void ExpandComment1Click();
  void ExpandComment2Click();
  void ChangeFont1Click();
  void ChangeFont2Click();
  void BitBtn1Click();
  void FileGridDblClick();
  void OpenFile();

  // The splitter between the halves, remembered as SummaryPanel.Height.
  int SummaryPanelHeight() const;
  void SetSummaryPanelHeight(int height);

  query::TIsamTable SummaryTable;
  query::TIsamTable FileTable;
  query::TIsamTable FileTable2;
  query::TIsamTable CategoryTable;
  data::TDataSource DataSource1;
  data::TDataSource DataSource2;

  QSplitter* Splitter;
  QWidget* SummaryPanel;
  ui::TDBGrid* SummaryGrid;
  ui::TDBGrid* FileGrid;
  QMenu* PopupMenu1;
  QMenu* PopupMenu2;
  std::array<QAction*, kSummaryColumnCount> SummaryColumnItems{};
  std::array<QAction*, kFileColumnCount> FileColumnItems{};
  QAction* ShowTotals1;
  QAction* ExpandComment1;
  QAction* ChangeFont1;
  QAction* ViewFullSummaryRecord1;
  QAction* ExpandComment2;
  QAction* ChangeFont2;
  QAction* ViewFullFileRecord1;

  // Totals strip under the upper grid, and the stacked totals beside the
  // expanded comment; the values in the order disks, files, slack, space,
  // used, free.
  QFrame* TotalPanel;
  std::array<QLabel*, 6> TotalValues{};
  QFrame* TCPanel;
  QFrame* TCTotPanel;
  std::array<QLabel*, 6> TCTotalValues{};
  ui::TDBMemo* DBMemo1;
  QFrame* TCPanel2;
  QLabel* CategoryDescriptionLabel;
  ui::TDBMemo* DBMemo2;

  QPushButton* PrintBtn;
  QPushButton* ToDiskBtn;
  QPushButton* BitBtn1;
  QPushButton* CloseBtn;
  QPushButton* HelpBtn;

  std::array<int, kSummaryColumnCount> SummaryColumnPixels{};
  std::array<int, kSummaryColumnCount> SummaryColumnChars{};
  std::array<int, kFileColumnCount> FileColumnPixels{};
  std::array<int, kFileColumnCount> FileColumnChars{};
  int32_t TotalDisks = 0;
  int32_t TotalFiles = 0;
  int64_t TotalSize = 0;
  int64_t TotalUsed = 0;
  int64_t TotalFree = 0;
  double TotalSlack = 0;

  TCatalogedFileOpener Opener;
  // Runs after each step of a printout's measuring or a text output
  // (tests press Cancel).
  std::function<void(app::TProgressForm&)> OnProgressStep;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void OpenTables();
  void WriteTotals();
  void PlaceMargins();
  bool ChangeFont(ui::TDBGrid& grid, ui::TDBMemo& memo);

  app::TOpenReportShare reportShare_;
  bool shown_ = false;
  bool closed_ = false;
  std::array<QWidget*, 2> totalMargins_{};
  std::array<QFrame*, 2> totalOuterLines_{};
  std::array<QWidget*, 4> commentMargins_{};
};

// Makes the window known to the main window by its class name.
void RegisterVolSummaryFileContentsScreenForm();

}  // namespace reports
