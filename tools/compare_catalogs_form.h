#pragma once

// "Compare Catalogs": two catalogs side by side with the statistics of
// their volumes, and a merge of their file rows into three result tables
// (unique to catalog #1, common to both, unique to catalog #2), each shown
// on request in a file report window.

#include <QPointer>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "query/isam_query.h"
#include "query/isam_table.h"
#include "tools/catalog_comparison.h"
#include "ui/form.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace reports {
class TFileReportScreenForm;
}

namespace tools {

class TCompareCatalogsForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TCompareCatalogsForm(QWidget* parent = nullptr);
  ~TCompareCatalogsForm() override;

  void FormShow();
  // side: 1 or 2, the side of the pressed name button.
  void SelCatBtnClick(int side);
  void BitBtn1Click();
  void ViewBtnClick(TComparisonKind kind);
  void FormClose();

  // Reads the statistics of a catalog into a side; false when they cannot
  // be read (the side is then unselected, with the message unless quiet).
  bool ReadStatistics(int side, const std::string& catalogName, bool quiet);
  bool SideSelected(int side) const;
  // The names of the three result tables of this window, the same for
  // every comparison it makes.
  const std::string& ResultTableName(TComparisonKind kind) const { return resultNames_[kind]; }

  // Side statistics.
  std::array<int32_t, 2> Disks{};
  std::array<int32_t, 2> Files{};
  std::array<int64_t, 2> Bytes{};
  // Per result kind: the totals of the last comparison and whether its
  // report window is open.
  std::array<TComparisonTotals, kComparisonKinds> Results{};
  std::array<bool, kComparisonKinds> ViewOpen{};
  std::array<QPointer<reports::TFileReportScreenForm>, kComparisonKinds> ReportWindows;

  query::TIsamTable SummaryTable1;
  query::TIsamTable SummaryTable2;
  query::TIsamQuery Query1;
  query::TIsamQuery Query2;
  query::TIsamTable UniqueTable1;
  query::TIsamTable CommonTable;
  query::TIsamTable UniqueTable2;

  QLineEdit* Catalog1;
  QLineEdit* Catalog2;
  QToolButton* SelCat1Btn;
  QToolButton* SelCat2Btn;
  QLineEdit* Disks1;
  QLineEdit* Files1;
  QLineEdit* Bytes1;
  QLineEdit* Disks2;
  QLineEdit* Files2;
  QLineEdit* Bytes2;
  QLineEdit* UC1Files;
  QLineEdit* UC1Bytes;
  QLineEdit* CBFiles;
  QLineEdit* CBBytes;
  QLineEdit* UC2Files;
  QLineEdit* UC2Bytes;
  QPushButton* UC1Btn;
  QPushButton* CBBtn;
  QPushButton* UC2Btn;
  QCheckBox* IncludeFilesInArcs;
  QCheckBox* UseFileSize;
  QPushButton* BitBtn1;
  QPushButton* CloseBtn;
  QPushButton* HelpBtn;

  // Called after each step of the merge (tests cancel it there).
  std::function<void()> DuringMerge;

 protected:
  void showEvent(QShowEvent* event) override;
  void DoClose() override;

 private:
  query::TIsamTable& SummaryTable(int side) { return side == 1 ? SummaryTable1 : SummaryTable2; }
  query::TIsamTable& ResultTable(TComparisonKind kind);
  QLineEdit* NamePanel(int side) const { return side == 1 ? Catalog1 : Catalog2; }
  void ClearSide(int side);
  void ClearResults();
  void ShowResults();
  void CloseReportWindows();
  void ChooseResultNames();
  void CreateResultTables();
  void DeleteResultTables();
  bool MergeCatalogs();
  void AddRow(TComparisonKind kind, const TComparisonRow& row);

  std::array<std::string, kComparisonKinds> resultNames_;
  bool closed_ = false;
};

void RegisterCompareCatalogsForm();

}  // namespace tools
