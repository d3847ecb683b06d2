#pragma once

// The file report window: the report engine that selects the rows of a
// catalog's <catalog>_CAT into a result table, and the modeless window
// showing the join of that table with the catalog.

#include <QPoint>
#include <QPointer>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/program_state.h"
#include "app/report_windows.h"
#include "data/data_source.h"
#include "query/isam_query.h"
#include "query/isam_table.h"
#include "ui/event_pacer.h"
#include "reports/date_texts.h"
#include "reports/file_report_selection.h"
#include "ui/form.h"

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;

namespace ui {
class TDBGrid;
class TDBMemo;
class TReportForm;
}  // namespace ui

namespace app {
class TProgressForm;
}

namespace reports {

class TFileReportViewRecordForm;

// Columns of items 1 to 11.
constexpr int kFileColumnCount = 11;

class TFileReportScreenForm : public ui::TForm, public app::TFileReportWindow {
  Q_OBJECT

 public:
  explicit TFileReportScreenForm(QWidget* parent = nullptr);
  ~TFileReportScreenForm() override;

  // The spec's fields beside app::TFileReportSpec.
  std::string ResultTableName;
  bool OwnsResultTable = true;
  // Cleared when the window closes.
  bool* OpenFlag = &ownOpenFlag_;

  bool CreateReport() override;
  bool CreateComparisonReport();
  // Grows the widths of the eleven columns to the texts given in item order.
  void AdjustColumnWidths(const std::array<std::string_view, kFileColumnCount>& texts);
  void FileTableFilterRecord(data::TDataSet& dataSet, bool& accept);

  void FormShow();
  void FormResize();
  void ShowTotalsClick();
  void ExpandCommentClick();
  void ShowArchivedClick();
  void FontBtnClick();
  void PrintBtnClick();
  void ToDiskBtnClick();
  void ViewBtnClick();
  void OpenBtnClick();
  void GridDblClick();
  void LayOutPanes();

  // Working state.
  uint32_t ReportNumber = 0;
  int32_t ResultTableRandom = 0;
  std::array<int, kFileColumnCount> ColumnPixels{};
  std::array<int, kFileColumnCount> ColumnChars{};
  int64_t TotalFilesOnDisk = 0;
  int64_t TotalBytesOnDisk = 0;
  int64_t TotalFilesInArchives = 0;
  int64_t TotalBytesInArchives = 0;
  bool HasArchiveEntries = false;
  std::string OrderByText;
  bool QueryCancelled = false;
  bool FullViewOpen = false;

  query::TIsamTable FileTable;
  query::TIsamTable ResultTable;
  query::TIsamQuery Query;
  query::TIsamQuery Query2;
  query::TIsamTable CategoryTable;
  data::TDataSource QuerySource;

  ui::TDBGrid* FileReportGrid;
  QFrame* TotalsPanel;
  QFrame* CommentPanel;
  ui::TDBMemo* CommentMemo;
  QLabel* CategoryLabel;
  std::array<QLabel*, 4> TotalValues{};
  std::array<QLabel*, 4> CommentTotalCaptions{};
  std::array<QLabel*, 4> CommentTotalValues{};
  std::array<QFrame*, 2> OuterLines{};
  QPushButton* PrintBtn;
  QPushButton* ToDiskBtn;
  QPushButton* ViewBtn;
  QPushButton* FontBtn;
  QPushButton* OpenBtn;
  QPushButton* CloseBtn;
  QPushButton* HelpBtn;
  QCheckBox* ShowTotals;
  QCheckBox* ExpandComment;
  QCheckBox* ShowArchived;
  QPointer<TFileReportViewRecordForm> FullViewForm;

  // The progress window of the operation under way, if any; tests press its
  // Cancel button.
  app::TProgressForm* Progress() const { return progress_; }
  // Called after each row a scan has read (tests cancel in mid-scan).
  std::function<void(int64_t rowsRead)> AfterScanRow;
  // Called at each progress report of the join (tests cancel it).
  std::function<void()> DuringJoin;
  // Called after each row the text file or the printed widths have
  // taken (tests cancel there).
  std::function<void(app::TProgressForm&)> OnProgressStep;
  // Called with the prepared printout before it goes out (tests look at
  // its layout).
  std::function<void(ui::TReportForm&)> OnPrepared;
  // The whole comment of the query's current row. The row's calculation
  // read it last: an output showing it opens it no second time.
  std::string CurrentComment() const;
  // Opens the file of the current row; null leaves "&Open" without effect.
  static std::function<void(TFileReportScreenForm&)>& FileOpener();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // The shared progress window leaves this window taking input: it stays
  // open while its own output reads its rows.
  bool CanClose() override { return ownJobs_ == 0; }

 private:
  class TScanCancelled {};
  // Runs one of the window's own outputs, during which it cannot close.
  template <class Fn>
  void AsOwnJob(const Fn& job);
  struct TEmitRow;
  struct TBoundFields;
  struct TWidthBound;

  const TBoundFields& FieldsOf(data::TDataSet& dataSet);
  void ForgetBoundFields();
  void FormClose();

  void InitColumnMetrics();
  void ResetPixelWidths(const std::array<const char*, kFileColumnCount>& captions);
  bool MakeReport(bool comparison);
  void AbandonReport(bool deleteTable);
  void CreateResultTable();
  void DeleteResultTable();
  void SelectByCriteria();
  void SelectDupUnique(bool duplicates);
  void ReadEmitRow(data::TDataSet& dataSet, TEmitRow& row, bool withComment);
  void Emit(const TEmitRow& row);
  void FlushBuffer();
  void ReleaseResultTable();
  void CountScanRow(int64_t total);
  void PrepareQueryFields();
  void BuildJoin();
  void OpenJoin();
  void MeasureShownRows();
  // Whether the result table holds an entry read from inside an archive.
  bool ResultHoldsArchiveEntries();
  void ApplyColumnWidths();
  int CellMargin() const;
  void ShowTotalValues();
  void ShowCategory();
  void RestoreRemembered();
  void SaveRemembered();
  void WriteColumnsFont(const QFont& font);
  std::string CategoryDescriptionOf(const std::string& code);

  // The comment the query's calculation read last, with the record buffer
  // it was read for (null while none is held).
  struct TCalculatedComment {
    const uint8_t* Buffer = nullptr;
    std::string Text;
  };
  TCalculatedComment calculatedComment_;
  bool ownOpenFlag_ = true;
  int ownJobs_ = 0;
  app::TOpenReportShare share_;
  app::TProgressForm* progress_ = nullptr;
  struct TBufferEntry {
    int32_t Tag;
    bool FromArc;
    std::string FileExt;
  };
  std::vector<TBufferEntry> buffer_;
  size_t bufferLimit_ = 100;
  int64_t rowsRead_ = 0;
  int lastPercent_ = -1;
  // Lets the window answer during long walks, not on every row.
  ui::TEventPacer pacer_;
  std::unique_ptr<TFileCriteria> criteria_;
  std::map<std::string, std::string> categoryCache_;
  // The texts of the date and time values met in a scan.
  TDateTexts dateTexts_, timeTexts_;
  std::array<std::string, kFileColumnCount> lastMeasured_;
  // Per column, texts already measured since the widths were reset.
  std::array<std::unordered_set<std::string>, kFileColumnCount> measuredTexts_;
  std::unique_ptr<TBoundFields> boundFields_;
  // The grid font's metrics, and bounds that spare measuring most texts.
  std::unique_ptr<TWidthBound> widthBound_;
  bool closed_ = false;
  bool reportMade_ = false;
  bool closing_ = false;
  QPoint gridMouse_;
};

// A file size field as its exact 64-bit value; empty text is 0.
int64_t FileSizeOf(const data::TField& field);

// Makes the file report windows known to the main window.
void RegisterFileReportWindows();

}  // namespace reports
