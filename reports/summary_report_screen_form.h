#pragma once

#include <QFont>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/program_state.h"
#include "app/report_windows.h"
#include "data/data_source.h"
#include "query/isam_query.h"
#include "query/isam_table.h"
#include "reports/summary_criteria.h"
#include "ui/form.h"

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;

namespace app {
class TProgressForm;
}
namespace ui {
class TDBGrid;
class TDBMemo;
}  // namespace ui

namespace reports {

class TSummaryReportViewRecordForm;

// A disk summary report: selects the volumes of the current catalog that
// pass the spec's criteria into a result table of their tags, and shows the
// join of that table with <catalog>_SUM, with totals. CreateReport makes
// it; closing the window drops the result table.
class TSummaryReportScreenForm : public ui::TForm, public app::TSummaryReportWindow {
  Q_OBJECT

 public:
  explicit TSummaryReportScreenForm(QWidget* parent = nullptr);
  ~TSummaryReportScreenForm() override;

  bool CreateReport() override;

  // Totals of the selected volumes.
  int32_t TotalDisks = 0;
  int64_t TotalFiles = 0;
  int64_t TotalSize = 0;
  int64_t TotalUsed = 0;
  int64_t TotalFree = 0;
  double TotalSlack = 0;
  // Widest text in pixels per item 1..14 (index 0 is item 1), in the
  // grid's font; and in characters of the text file's columns.
  std::array<int, app::kSummaryItemCount> SummaryColumnPixels{};
  std::array<int, app::kSummaryItemCount> SummaryColumnChars{};
  bool QueryCancelled = false;
  bool FullViewOpen = false;

  // The result table's name while the report is open.
  const std::string& ResultTableName() const { return resultName_; }
  const std::string& QueryText() const { return Query.SQL(); }

  void ChangeFontBtnClick();
  void FullViewBtnClick();
  // Applies the layout rule of the two check boxes.
  void ArrangePanels();

  // Runs after each step of making the report with its progress window;
  // tests press Cancel through it.
  std::function<void(app::TProgressForm&)> OnProgressStep;

  query::TIsamTable SummaryTable;
  query::TIsamTable ResultTable;
  query::TIsamQuery Query;
  data::TDataSource QuerySource;

  ui::TDBGrid* SummaryGrid;
  QFrame* TotalsStrip;
  QFrame* ExpandedPanel;
  QFrame* ExpandedTotals;
  ui::TDBMemo* CommentMemo;
  QCheckBox* ShowTotalsBox;
  QCheckBox* ExpandCommentBox;
  QPushButton* ChangeFontBtn;
  QPushButton* FullViewBtn;
  QPushButton* PrintBtn;
  QPushButton* ToDiskBtn;
  QPushButton* CloseBtn;
  QPushButton* HelpBtn;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void Abandon();
  void DropResultTable();
  void ResetPixelsToTitles(const QFont& font);
  void WidenPixels(const QFont& font, const data::TDataSet& row);
  void BuildQueryFields();
  void BuildGridColumns();
  void ApplyColumnWidths();
  void FillTotals();
  void Step(app::TProgressForm& progress);

  TSummaryCriteria criteria_{ReportSpec};
  app::TOpenReportShare share_;
  std::string resultName_;
  bool reportOpen_ = false;
  QLabel* stripValues_[6] = {};
  QLabel* panelValues_[6] = {};
  TSummaryReportViewRecordForm* fullView_ = nullptr;
};

// "View Full Record": every field of the report's current row, read-only,
// with a navigator that moves the report.
class TSummaryReportViewRecordForm : public ui::TForm {
  Q_OBJECT

 public:
  TSummaryReportViewRecordForm(data::TDataSource& source, QWidget* parent = nullptr);
  ~TSummaryReportViewRecordForm() override;
  // Cleared when the view closes.
  bool* OwnerViewFlag = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  std::vector<QWidget*> bound_;
};

// The text of a <catalog>_SUM row's field, 64-bit; empty text reads as 0.
int64_t FieldInt64(const data::TDataSet& table, const char* field);
// The fields the criteria read, from the dataset's current row.
TSummaryRow ReadSummaryRow(const data::TDataSet& table);

}  // namespace reports
