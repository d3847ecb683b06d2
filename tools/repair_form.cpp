/*
 * Lists the program's tables and the catalogs on two pages, then checks the selected entry and, on
 * request, repairs it. A click goes through DiagnoseBtnClick, which blocks a second run, to Run,
 * which picks the tables by page, and on to CheckTable, which verifies, backs up, repairs and
 * verifies again. The table engine reports back through handlers bound once in the constructor,
 * and these write to the memo of the page. The progress fields are shared by both memos, which
 * works because a single run is active at a time.
 */
#include "tools/repair_form.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "app/program_state.h"
#include "app/window_factory.h"
#include "platform/files.h"
#include "platform/locale.h"
#include "ui/message_box.h"
#include "ui/notebook.h"

namespace tools {
namespace {

// Shown by both pages when their list has no current item.
constexpr const char* kNoTableSelected = "No Table Selected";

// Gives a program table a readable name in the list; a file that matches no entry is still listed,
// as an unknown table.
struct TKnownTable {
  const char* FileName;
  const char* Description;
};
// File names must be in upper case here, because FormShow compares them with the upper-cased name
// from the folder.
constexpr TKnownTable kKnownTables[] = {
    {"CATALOGCONFIGS.DAT", "Catalog Config Data"},
    {"TALLORYOPTIONS.DAT", "Tallory Options"},
    {"CATEGORIES.DAT", "File Categories"},
    {"CIPROFILES.DAT", "Comment Import Profiles"},
    {"FIPROFILES.DAT", "File Import Profiles"},
    {"CUSTOMFILEREPORTDEFS.DAT", "Custom File Reports"},
    {"CUSTOMSUMMARYREPORTDEFS.DAT", "Custom Summary Reports"},
};

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// Works on its own copy, so the caller's spelling survives for display and for opening the file.
std::string Upper(std::string text) {
  platform::MapWesternCase(text.data(), text.size(), true);
  return text;
}

// Only the name is upper-cased, so the suffix must be passed in upper case already. The size test
// comes first because it keeps the subtraction from wrapping round on a name shorter than the
// suffix.
bool EndsWithNoCase(const std::string& name, const std::string& upperSuffix) {
  const std::string upper = Upper(name);
  return upper.size() >= upperSuffix.size() &&
         upper.compare(upper.size() - upperSuffix.size(), upperSuffix.size(), upperSuffix) == 0;
}

// Builds the same pair of panes for either page and hands the list and memo back through the
// reference parameters. The object names differ per page so that each widget can be found by name.
QWidget* ListAndMemo(QWidget* page, QListWidget*& list, QPlainTextEdit*& memo, const char* listName,
                     const char* memoName) {
  // A widget created with the splitter as its parent becomes a pane in order of creation: the list
  // is pane 0 and the log pane 1, which the stretch factor below counts on.
  auto* splitter = new QSplitter(page);
  auto* left = new QWidget(splitter);
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  leftLayout->addWidget(new QLabel(QStringLiteral("Table List"), left));
  list = new QListWidget(left);
  list->setObjectName(QString::fromUtf8(listName));
  list->setSortingEnabled(true);
  leftLayout->addWidget(list);
  auto* right = new QWidget(splitter);
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->addWidget(new QLabel(QStringLiteral("Activity Log"), right));
  memo = new QPlainTextEdit(right);
  memo->setObjectName(QString::fromUtf8(memoName));
  memo->setReadOnly(true);
  memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  rightLayout->addWidget(memo);
  // Pane 1 alone has a stretch factor, so extra width goes to the log.
  splitter->setStretchFactor(1, 2);
  splitter->setSizes({200, 400});
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(splitter);
  return splitter;
}

}  // namespace

// Backs up all the files found or none: the first failure removes the copies already made and
// raises. A table with no files gives an empty result.
std::vector<std::string> BackUpTableFiles(const std::string& folder, const std::string& tableName,
                                          const std::string& stamp) {
  std::string base = tableName;
  // The main page passes names with the extension and the catalog page without it, so both are
  // brought to the bare name: "Categories.DAT" and "Categories" give the same base.
  if (EndsWithNoCase(base, ".DAT")) base.resize(base.size() - 4);
  std::vector<std::string> sources;
  // A table need not have all three files, so just the existing ones are collected.
  for (const char* ext : {".DAT", ".IDX", ".BLB"}) {
    const std::string source = platform::OsResolveFileName(WithSlash(folder) + base + ext);
    if (platform::OsFileExists(source)) sources.push_back(source);
  }
  // Two repairs within one second keep both backups.
  std::string suffix = "." + stamp + ".bak";
  // One suffix must be free for every source, so that the files of one backup stay recognizable as
  // a set. If X.IDX.S.bak exists for stamp S, all files move on to ".S-1.bak", then ".S-2.bak",
  // and so on.
  for (int n = 1;; ++n) {
    bool free = true;
    for (const std::string& source : sources)
      if (std::filesystem::exists(source + suffix)) free = false;
    if (free) break;
    suffix = "." + stamp + "-" + std::to_string(n) + ".bak";
  }
  // Each copy is made under a name of its own and takes its backup name
  // only once it is whole; a copy cut short is removed (here, or by the
  // next activation after a kill), never taken for a backup.
  const std::string partial = "~" + std::to_string(::getpid());
  std::vector<std::string> written;
  // Removes the finished backups of this call, since a set lacking one file would not restore the
  // table.
  const auto discard = [&] {
    for (const std::string& target : written) platform::OsDeleteFile(target);
  };
  for (const std::string& source : sources) {
    const std::string target = source + suffix;
    const std::string copy = target + partial;
    std::error_code error;
    // With no copy option set, an existing target is an error and is not overwritten.
    std::filesystem::copy_file(source, copy, std::filesystem::copy_options::none, error);
    // A copy that reported success but differs in length from its source counts as an I/O error,
    // before the rename can give it the backup name.
    if (!error && std::filesystem::file_size(copy, error) != std::filesystem::file_size(source)) error.assign(EIO, std::generic_category());
    // The rename is tried only after a clean copy. If the rename itself fails, error is empty and
    // the message carries no system text.
    if (error || !platform::OsRenameFile(copy, target)) {
      platform::OsDeleteFile(copy);
      discard();
      throw std::runtime_error("Cannot Copy " + source + " To " + target +
                               (error ? ": " + error.message() : std::string()));
    }
    written.push_back(target);
  }
  return written;
}

TRepairForm::TRepairForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("RepairForm"));
  setWindowTitle(QStringLiteral("Diagnose/Repair Tallory's Tables"));
  SetHelpContext(86);
  setMinimumSize(400, 200);
  resize(640, 400);

  Notebook = new ui::TNotebook(this);
  Notebook->setObjectName(QStringLiteral("Notebook"));
  Page1 = Notebook->AddPage(QStringLiteral("Tallory's Main Tables"));
  Page1->setObjectName(QStringLiteral("Page1"));
  Page2 = Notebook->AddPage(QStringLiteral("Catalogs"));
  Page2->setObjectName(QStringLiteral("Page2"));
  ListAndMemo(Page1, MainTables, MainResults, "MainTables", "MainResults");
  ListAndMemo(Page2, CatalogTables, CatalogResults, "CatalogTables", "CatalogResults");

  // Auto-default is switched off so that, in a Qt dialog, the Enter key does not press one of
  // these buttons and start a repair.
  auto button = [this](const char* caption, const char* name) {
    auto* b = new QPushButton(QString::fromUtf8(caption), this);
    b->setObjectName(QString::fromUtf8(name));
    b->setAutoDefault(false);
    return b;
  };
  DiagnoseBtn = button("&Diagnose", "DiagnoseBtn");
  RepairBtn = button("&Repair", "RepairBtn");
  CloseBtn = button("Close", "CloseBtn");
  HelpBtn = button("Help", "HelpBtn");
  SetButtonResult(CloseBtn, ui::mrCancel);
  SetCancelButton(CloseBtn);
  SetHelpButton(HelpBtn);
  connect(DiagnoseBtn, &QPushButton::clicked, this, [this] { DiagnoseBtnClick(false); });
  connect(RepairBtn, &QPushButton::clicked, this, [this] { DiagnoseBtnClick(true); });

  auto* root = new QVBoxLayout(this);
  root->addWidget(Notebook, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* b : {DiagnoseBtn, RepairBtn, CloseBtn, HelpBtn}) buttons->addWidget(b);
  root->addLayout(buttons);

  // Binding comes after ListAndMemo has created the memos, as the handlers keep references to
  // them. The tables are members and are destroyed before the base class deletes the child
  // widgets, so the handlers go first.
  BindEvents(MainTable, *MainResults);
  BindEvents(CatTable, *CatalogResults);
}

// Verification and repair share the same two handlers. Both end in ProcessMessages, so that the
// window can show new lines while the engine is still working.
void TRepairForm::BindEvents(query::TIsamTable& table, QPlainTextEdit& memo) {
  auto progress = [this, &memo](query::TIsamTable&, const std::string& step, uint16_t percent) {
    ProgressLine(memo, step, percent);
  };
  auto log = [this, &memo](query::TIsamTable&, const std::string& message) {
    AddLine(memo, QString::fromStdString(message));
    ui::ProcessMessages();
  };
  table.OnVerifyProgress = progress;
  table.OnRepairProgress = progress;
  table.OnVerifyLog = log;
  table.OnRepairLog = log;
}

// The lists are read from the folders at each show event, not in the constructor, so they follow
// the folders set at that time.
void TRepairForm::showEvent(QShowEvent* event) {
  ui::TForm::showEvent(event);
  FormShow();
}

// Fills both lists from scratch. A catalog is recognized by its _SUM table alone and listed once
// under its bare name.
void TRepairForm::FormShow() {
  ui::TBusyCursor busy;
  const app::TProgramState& state = app::ProgramState();
  MainTables->clear();
  CatalogTables->clear();
  const std::string system = WithSlash(state.SystemFolder);
  const std::string catalogs = WithSlash(state.CatalogFolder);
  // Where the catalogs live in the program folder, their own tables are
  // the catalogs' page's, not unknown program tables.
  std::vector<std::string> catalogTables;
  std::error_code ignored;
  // Compares the folders themselves, so two spellings of one path match. On an error, such as a
  // missing folder, the answer is false and the folders are treated as separate.
  if (std::filesystem::equivalent(system, catalogs, ignored))
    for (const std::string& name : platform::OsFolderNames(catalogs)) {
      if (!EndsWithNoCase(name, "_SUM.DAT") || !platform::OsFileExists(catalogs + name)) continue;
      // The 8 is the length of "_SUM.DAT": "Test_SUM.DAT" has 12 characters, leaving "Test", which
      // is stored as TEST_SUM.DAT, TEST_CAT.DAT and TEST_LOG.DAT for the comparison below.
      const std::string catalog = Upper(name.substr(0, name.size() - 8));
      for (const char* suffix : {"_SUM.DAT", "_CAT.DAT", "_LOG.DAT"}) catalogTables.push_back(catalog + suffix);
    }
  for (const std::string& name : platform::OsFolderNames(system)) {
    if (!EndsWithNoCase(name, ".DAT") || !platform::OsFileExists(system + name)) continue;
    if (std::find(catalogTables.begin(), catalogTables.end(), Upper(name)) != catalogTables.end()) continue;
    const char* description = "Unknown Table";
    for (const TKnownTable& known : kKnownTables)
      if (Upper(name) == known.FileName) description = known.Description;
    MainTables->addItem(QString::fromUtf8(description) + QStringLiteral(" (") + QString::fromStdString(name) +
                        QStringLiteral(")"));
    // The list sorts itself, so a new item may land above the selected one and push it down.
    // Selecting row 0 after each insertion leaves the first item in sorted order selected.
    MainTables->setCurrentRow(0);
  }
  for (const std::string& name : platform::OsFolderNames(catalogs)) {
    if (!EndsWithNoCase(name, "_SUM.DAT") || !platform::OsFileExists(catalogs + name)) continue;
    CatalogTables->addItem(QString::fromStdString(name.substr(0, name.size() - 8)));
    CatalogTables->setCurrentRow(0);
  }
}

// An empty text document still holds one empty block, which is reported here as no lines. A blank
// line among others is kept.
QStringList TRepairForm::MemoLines(const QPlainTextEdit& memo) {
  QStringList lines;
  for (QTextBlock b = memo.document()->begin(); b.isValid(); b = b.next()) lines << b.text();
  if (lines.size() == 1 && lines.front().isEmpty()) lines.clear();
  return lines;
}

// Marks that the last line is no longer a progress line, so that the next progress report does not
// overwrite this one.
void TRepairForm::AddLine(QPlainTextEdit& memo, const QString& line) {
  memo.appendPlainText(line);
  otherLineSinceProgress_ = true;
}

// Replaces the last line while the same step goes on, and appends when the step changes or another
// line came between. "Step one 10%" followed by 50 becomes "Step one 50%" in the same place.
void TRepairForm::ProgressLine(QPlainTextEdit& memo, const std::string& step, uint16_t percent) {
  const QString text = QString::fromStdString(step);
  const QString line = text + QLatin1Char(' ') + QString::number(percent) + QLatin1Char('%');
  if (!haveStep_ || text != lastStep_ || otherLineSinceProgress_) {
    memo.appendPlainText(line);
  } else {
    QTextCursor cursor(memo.document());
    cursor.movePosition(QTextCursor::End);
    // Keeping the anchor at the end selects the whole last line, so the insertion below replaces
    // it.
    cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
    cursor.insertText(line);
  }
  lastStep_ = text;
  haveStep_ = true;
  otherLineSinceProgress_ = false;
  ui::ProcessMessages();
}

// The engine's handlers process messages during a run, so another click could arrive before this
// one returns; the flag and the disabled buttons turn it away. An exception is shown in a box, and
// the buttons come back afterwards.
void TRepairForm::DiagnoseBtnClick(bool repair) {
  if (running_) return;
  running_ = true;
  DiagnoseBtn->setEnabled(false);
  RepairBtn->setEnabled(false);
  try {
    Run(repair);
  } catch (const std::exception& e) {
    ui::ShowError(QString::fromUtf8(e.what()));
  }
  DiagnoseBtn->setEnabled(true);
  RepairBtn->setEnabled(true);
  running_ = false;
}

void TRepairForm::Run(bool repair) {
  // Forgetting the last step makes the first progress report of this run start a line of its own.
  lastStep_.clear();
  haveStep_ = false;
  ui::TBusyCursor busy;
  const app::TProgramState& state = app::ProgramState();
  if (Notebook->currentWidget() == Page2) {
    QListWidgetItem* item = CatalogTables->currentItem();
    if (item == nullptr) {
      ui::ShowError(QString::fromUtf8(kNoTableSelected));
      return;
    }
    CatalogResults->clear();
    CatTable.SetDatabaseName(WithSlash(state.CatalogFolder));
    for (const char* suffix : {"_SUM", "_CAT", "_LOG"}) {
      const std::string name = item->text().toStdString() + suffix;
      CatTable.SetTableName(name);
      // A catalog may lack one of its three tables; that one is passed over without a line in the
      // memo.
      if (!CatTable.TableExists()) continue;
      CheckTable(CatTable, *CatalogResults, name, repair);
      AddLine(*CatalogResults, QString());
    }
    return;
  }
  QListWidgetItem* item = MainTables->currentItem();
  if (item == nullptr) {
    ui::ShowError(QString::fromUtf8(kNoTableSelected));
    return;
  }
  const QString text = item->text();
  // Takes the file name back out of the list text. In "Catalog Config Data (CatalogConfigs.DAT)"
  // the first bracket is at index 20, so the text from 21 on, less the closing bracket, is the
  // name. Descriptions must therefore contain no opening bracket.
  const std::string name = text.mid(text.indexOf(QLatin1Char('(')) + 1).chopped(1).toStdString();
  MainTable.SetDatabaseName(WithSlash(state.SystemFolder));
  MainTable.SetTableName(name);
  MainResults->clear();
  CheckTable(MainTable, *MainResults, name, repair);
}

// Verifies before anything else, so a sound table is neither backed up nor changed even when
// repair is asked for.
void TRepairForm::CheckTable(query::TIsamTable& table, QPlainTextEdit& memo, const std::string& name,
                             bool repair) {
  AddLine(memo, QStringLiteral("Verifying ") + QString::fromStdString(name));
  ui::ProcessMessages();
  if (table.VerifyTable()) {
    AddLine(memo, QStringLiteral("Table Is Okay."));
    return;
  }
  AddLine(memo, QStringLiteral("Table Is Damaged."));
  if (!repair) return;
  // Repair works in place and cannot be undone: keep the files as they were.
  const std::string stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss")).toStdString();
  try {
    // The backup must be complete before RepairTable runs; when it fails, the message goes to the
    // memo and the table stays as it was.
    for (const std::string& copy : BackUpTableFiles(table.DatabaseName(), name, stamp))
      AddLine(memo, QStringLiteral("Backup Copy Saved As ") + QString::fromStdString(copy));
  } catch (const std::exception& e) {
    AddLine(memo, QString::fromUtf8(e.what()));
    AddLine(memo, QStringLiteral("Table Repair Failed!"));
    return;
  }
  AddLine(memo, QStringLiteral("Repairing ") + QString::fromStdString(name));
  ui::ProcessMessages();
  table.RepairTable(true);
  // The repair answers whether it found the table sound, which a damaged
  // table never was; whether it is sound now is what the user asks.
  const auto progress = table.OnVerifyProgress;
  const auto log = table.OnVerifyLog;
  // The second verification runs without handlers, so that the memo shows its verdict and not
  // another full set of progress and log lines.
  table.OnVerifyProgress = nullptr;
  table.OnVerifyLog = nullptr;
  bool sound = false;
  try {
    sound = table.VerifyTable();
  } catch (...) {
    // The table object serves later runs too, so the handlers are put back before the exception
    // goes on to DiagnoseBtnClick.
    table.OnVerifyProgress = progress;
    table.OnVerifyLog = log;
    throw;
  }
  table.OnVerifyProgress = progress;
  table.OnVerifyLog = log;
  AddLine(memo, sound ? QStringLiteral("Table Repair Successful.") : QStringLiteral("Table Repair Failed!"));
}

void RegisterRepairForm() {
  // The name is the key by which the window is looked up, and the tests unregister it under the
  // same one. The factory passes the new form's owner as its Qt parent.
  app::ToolWindows().Register(QStringLiteral("TRepairForm"), [](QWidget* owner) { return new TRepairForm(owner); });
}

}  // namespace tools
