#pragma once

#include "data/data_source.h"
#include "query/isam_query.h"
#include "query/isam_table.h"
#include "ui/form.h"

class QPushButton;

namespace ui {
class TDateEdit;
class TDBGrid;
}  // namespace ui

namespace reports {

constexpr const char* kPurgeQuestion = "Purging Log Entries Is Permanent - Do You Wish To Proceed?";

// "View/Purge Catalog Activity Log": the current catalog's <catalog>_LOG,
// and the purge of the entries up to a chosen day.
class TViewCatalogActivityLogForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TViewCatalogActivityLogForm(QWidget* parent = nullptr);
  ~TViewCatalogActivityLogForm() override;

  void OpenLog();
  void PurgeBtnClick();

  query::TIsamTable LogTable;
  query::TIsamQuery Query;
  data::TDataSource LogSource;

  ui::TDBGrid* LogGrid;
  ui::TDateEdit* CutoffDate;
  QPushButton* PurgeBtn;
  QPushButton* PrintBtn;
  QPushButton* CloseBtn;
  QPushButton* HelpBtn;

 protected:
  void showEvent(QShowEvent* event) override;
};

}  // namespace reports
