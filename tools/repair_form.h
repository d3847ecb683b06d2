#pragma once

#include <QStringList>

#include <string>
#include <vector>

#include "query/isam_table.h"
#include "ui/form.h"

class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace ui {
class TNotebook;
}

namespace tools {

// Verifies the program's own tables and the catalogs, and repairs the
// damaged ones on request, writing the engine's progress and findings into
// the memo of the tab.
class TRepairForm : public ui::TForm {
  Q_OBJECT

 public:
  explicit TRepairForm(QWidget* parent = nullptr);

  void FormShow();
  // repair: the "&Repair" button, else "&Diagnose".
  void DiagnoseBtnClick(bool repair);

  // The memo's lines, for tests.
  static QStringList MemoLines(const QPlainTextEdit& memo);

  ui::TNotebook* Notebook;
  QWidget* Page1;
  QWidget* Page2;
  QListWidget* MainTables;
  QPlainTextEdit* MainResults;
  QListWidget* CatalogTables;
  QPlainTextEdit* CatalogResults;
  QPushButton* DiagnoseBtn;
  QPushButton* RepairBtn;
  QPushButton* CloseBtn;
  QPushButton* HelpBtn;

  query::TIsamTable MainTable;
  query::TIsamTable CatTable;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Run(bool repair);
  void CheckTable(query::TIsamTable& table, QPlainTextEdit& memo, const std::string& name, bool repair);
  void BindEvents(query::TIsamTable& table, QPlainTextEdit& memo);
  void AddLine(QPlainTextEdit& memo, const QString& line);
  void ProgressLine(QPlainTextEdit& memo, const std::string& step, uint16_t percent);

  QString lastStep_;
  bool haveStep_ = false;
  bool otherLineSinceProgress_ = false;
  bool running_ = false;
};

// Copies a table's files (.DAT, .IDX, .BLB, as found) beside them under a
// dated name; the paths written. Raises when a copy fails.
std::vector<std::string> BackUpTableFiles(const std::string& folder, const std::string& tableName,
                                          const std::string& stamp);

void RegisterRepairForm();

}  // namespace tools
