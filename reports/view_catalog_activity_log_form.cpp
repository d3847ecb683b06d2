/*
 * Shows the current catalog's activity log in a read-only grid, prints it, and deletes its entries
 * up to a chosen day. The constructor wires table, data source and grid together but opens
 * nothing; the first show opens the log and sets the cutoff to today. LogTable feeds the grid and
 * the printout, while Query runs the delete. A purge closes the table, runs the statement and
 * opens the table again, so the grid then shows what is left.
 */
#include "reports/view_catalog_activity_log_form.h"

#include "reports/print_catalog_activity_log_form.h"

#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/catalog_store.h"
#include "app/program_state.h"
#include "app/short_strings.h"
#include "ui/date_edit.h"
#include "ui/db_grid.h"
#include "ui/message_box.h"

namespace reports {

TViewCatalogActivityLogForm::TViewCatalogActivityLogForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("ViewCatalogActivityLogForm"));
  setWindowTitle(QStringLiteral("View/Purge Catalog Activity Log"));
  SetHelpContext(48);
  setFixedWidth(640);
  setMinimumHeight(200);
  resize(640, 360);
  LogSource.SetDataSet(&LogTable);

  LogGrid = new ui::TDBGrid(this);
  LogGrid->setObjectName(QStringLiteral("LogGrid"));
  LogGrid->SetDataSource(&LogSource);
  LogGrid->AddColumn("OpDate", QStringLiteral("Operation Date"), 80).Alignment = Qt::AlignHCenter;
  LogGrid->AddColumn("OpTime", QStringLiteral("Operation Time"), 80).Alignment = Qt::AlignHCenter;
  LogGrid->AddColumn("Operation", QStringLiteral("Operation Description"), 440);
  LogGrid->ApplyColumns();
  LogGrid->SetReadOnly(true);
  LogGrid->SetRowSelect(true);

  CutoffDate = new ui::TDateEdit(this);
  CutoffDate->setObjectName(QStringLiteral("CutoffDate"));
  auto button = [this](const char* caption, const char* name) {
    auto* b = new QPushButton(QString::fromUtf8(caption), this);
    b->setObjectName(QString::fromUtf8(name));
    return b;
  };
  PurgeBtn = button("P&urge", "PurgeBtn");
  PrintBtn = button("&Print", "PrintBtn");
  CloseBtn = button("Close", "CloseBtn");
  HelpBtn = button("&Help", "HelpBtn");
  SetCancelButton(CloseBtn);
  SetButtonResult(CloseBtn, ui::mrCancel);
  SetHelpButton(HelpBtn);
  connect(PurgeBtn, &QPushButton::clicked, this, [this] { PurgeBtnClick(); });
  connect(PrintBtn, &QPushButton::clicked, this, [this] {
    // The catalog name is read at the click, not when the window is built.
    PrintCatalogActivityLog(LogTable, QString::fromStdString(app::ProgramState().CurrentCatalogName));
  });

  auto* bar = new QHBoxLayout;
  bar->addWidget(new QLabel(QStringLiteral("Purge Log Entries Up To And Including:"), this));
  bar->addWidget(CutoffDate);
  bar->addStretch(1);
  for (QPushButton* b : {PurgeBtn, PrintBtn, CloseBtn, HelpBtn}) bar->addWidget(b);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(LogGrid, 1);
  layout->addLayout(bar);
}

// LogTable and LogSource are members and are destroyed before the base class deletes the child
// widgets. The grid is therefore detached first, so it does not outlive a source it still points
// to. An exception leaving a destructor would end the program, hence the empty catch.
TViewCatalogActivityLogForm::~TViewCatalogActivityLogForm() {
  LogGrid->SetDataSource(nullptr);
  LogSource.SetDataSet(nullptr);
  try {
    LogTable.Close();
    Query.Close();
  } catch (const std::exception&) {
  }
}

// The table is closed before its folder and name change. An error is shown here and not passed on,
// so showEvent can carry on and the window still appears.
void TViewCatalogActivityLogForm::OpenLog() {
  const app::TProgramState& state = app::ProgramState();
  try {
    LogTable.Close();
    LogTable.SetDatabaseName(state.CatalogFolder);
    LogTable.SetTableName(app::LogTableName(state.CurrentCatalogName));
    LogTable.Open();
  } catch (const std::exception& e) {
    ui::ShowError(QString::fromUtf8(e.what()));
  }
}

void TViewCatalogActivityLogForm::showEvent(QShowEvent* event) {
  // Showing the window again with the log open keeps the cutoff the user chose. While the log is
  // closed, a show tries to open it again and sets the date back to today.
  if (!LogTable.Active()) {
    OpenLog();
    CutoffDate->SetDateValue(ui::TDateEdit::FromDate(QDate::currentDate()));
    Query.SetDatabaseName(app::ProgramState().CatalogFolder);
  }
  ui::TForm::showEvent(event);
}

void TViewCatalogActivityLogForm::PurgeBtnClick() {
  if (ui::MessageDlg(QString::fromUtf8(kPurgeQuestion), ui::TMsgType::Confirmation, ui::mbYesNo) != ui::mrYes)
    return;
  const app::TProgramState& state = app::ProgramState();
  // Kept as text so that the message can wait until the busy cursor's block has ended. The first
  // failure is the one reported.
  std::string failure;
  {
    ui::TBusyCursor busy;
    LogTable.Close();
    ui::ProcessMessages();
    try {
      Query.Close();
      Query.SetDatabaseName(state.CatalogFolder);
      // The comparison includes the cutoff day itself, as the label beside the date says. The
      // table named here has to be the one OpenLog gave to LogTable.
      Query.SetSQLLines({"Delete From \"" + app::QuoteSqlText(state.CurrentCatalogName) +
                         "_LOG\" Where (OpDate <= \"" + app::DateToYmdText(CutoffDate->DateValue()) + "\")"});
      Query.ExecuteSql();
    } catch (const std::exception& e) {
      failure = e.what();
    }
    // A separate try keeps an error in this close from skipping the reopening below.
    try {
      Query.Close();
    } catch (const std::exception&) {
    }
    // Reopened whatever happened, so the window never stays without its log.
    try {
      LogTable.Open();
    } catch (const std::exception& e) {
      if (failure.empty()) failure = e.what();
    }
  }
  if (!failure.empty()) ui::ShowError(QString::fromStdString(failure));
}

}  // namespace reports
