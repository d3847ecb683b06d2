/*
 * Runs the window that lists the CatalogConfigs records and acts on the highlighted one. A catalog
 * is kept in two places, its record in SystemFolder and its tables in CatalogFolder, and the
 * handlers keep the two in step. Delete and rename first move the tables to an aside name, then
 * change the record, and only then delete the tables or move them on, so the record decides which
 * way an interrupted step is settled. CfgTable2 feeds the grid and is only read; records are
 * changed through store_ or a dialog's own table, and RefreshGrid then rereads the grid's table
 * and finds the row again.
 */
#include "app/select_catalog_form.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <unistd.h>

#include <exception>
#include <functional>
#include <stdexcept>
#include <vector>

#include "app/catalog_folder_recovery.h"
#include "app/catalog_fsize_form.h"
#include "app/catalog_name.h"
#include "app/catalog_options_form.h"
#include "app/new_catalog_form.h"
#include "app/program_state.h"
#include "app/rename_catalog_form.h"
#include "platform/files.h"
#include "ui/db_grid.h"
#include "ui/db_navigator.h"
#include "ui/message_box.h"

namespace app {
namespace {

// Goes with an empty HighlightedName(), so it is also what shows when the grid's table could not
// be opened.
constexpr const char* kNoCatalogs = "No Catalogs Have Been Defined Yet";
// Catalog Options tells two failures apart: this one when the seek ran and found no record, the
// next one when opening, seeking or starting the edit threw.
constexpr const char* kNoConfigData = "Cannot Find Configuration Data For This Catalog";
constexpr const char* kErrorRetrievingConfig = "Error Retrieving Configuration Data For This Catalog";
constexpr const char* kErrorDeletingRecord = "Error Deleting Catalog Configuration Record.";
constexpr const char* kErrorChangingName = "Error Changing Catalog Name In Configuration Record.";
// Belongs to a failure after the sizes dialog has closed with OK: only the lengths in the record
// are still to be written then, so the grid goes on showing the old ones.
constexpr const char* kErrorSavingSizes =
    "Error Saving New Configuration Settings\nAlthough The Wrong Settings Will Show Here, The Catalog Should Be "
    "Okay\nUnless An Error Was Reported Prior To This Message.";

// One catalog table: its suffix and the messages of a failed delete and
// rename.
struct TCatalogTablePart {
  // Appended to the catalog's name to give the table's name: Home has Home_SUM, Home_CAT and
  // Home_LOG.
  const char* Suffix;
  const char* DeleteFailed;
  const char* RenameFailed;
};
// The order here is the order in which the tables move, and the index is what a failed move
// reports. A move that stops at the log table reports 2, and kParts[2].RenameFailed is then the
// message to show.
constexpr TCatalogTablePart kParts[] = {
    {"_SUM", "Error Deleting Summary File.", "Error Renaming Summary File."},
    {"_CAT", "Error Deleting Catalog File.", "Error Renaming Catalog File."},
    {"_LOG", "Error Deleting Log File.", "Error Renaming Log File."},
};

// The failed-delete test expects no sound before this box.
void Say(const char* message) { ui::MessageDlg(QString::fromUtf8(message), ui::TMsgType::Error, ui::mbOK); }

QString Quoted(const std::string& name) { return QStringLiteral("\"") + QString::fromStdString(name) + "\""; }

// A catalog's tables moved under other names as one step: either every
// move is made, or the ones made are undone. Missing tables are passed
// over (a catalog may lack its log until it is next activated).
class TTableMoves {
 public:
  explicit TTableMoves(const std::string& folder) : folder_(folder) {}

  // Moves from + suffix to to + suffix for every table; false (after
  // undoing the moves made, unless told not to) with the failing part's
  // index in failed.
  bool Move(const std::string& from, const std::string& to, size_t& failed, bool undo = true) {
    // Indexes of the parts moved so far, so that undo touches no others. If _SUM moved, _CAT was
    // missing and _LOG failed, done holds just 0 and only _SUM goes back.
    std::vector<size_t> done;
    for (size_t i = 0; i < std::size(kParts); ++i) {
      // Passed over before the rename is tried, so a missing table is neither a failure nor
      // something to undo.
      if (!Exists(from + kParts[i].Suffix)) continue;
      if (!Rename(from + kParts[i].Suffix, to + kParts[i].Suffix)) {
        // Walks done backwards, last move first, swapping the two names of each move.
        if (undo)
          for (auto it = done.rbegin(); it != done.rend(); ++it)
            Rename(to + kParts[*it].Suffix, from + kParts[*it].Suffix);
        // Set only on this path, so callers may use failed as an index only after a false result.
        failed = i;
        return false;
      }
      done.push_back(i);
    }
    return true;
  }

  // An exception while pointing at the table or asking for it counts as "not there", and Move then
  // passes over that table.
  bool Exists(const std::string& table) {
    try {
      Point(table);
      return table_.TableExists();
    } catch (const std::exception&) {
      return false;
    }
  }
  // Turns an exception into false, so that Move can undo and the handlers can choose a message by
  // part. AfterCatalogTableMove runs after each rename that worked, those of an undo included; a
  // full rename of three tables runs it six times, three on the way aside and three on the way to
  // the new name.
  bool Rename(const std::string& from, const std::string& to) {
    try {
      Point(from);
      table_.RenameTable(to);
      if (AfterCatalogTableMove) AfterCatalogTableMove();
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
  // Used only once the record is gone, when there is nothing left to undo; false leads to a
  // message and the handler goes on with the next table.
  bool Delete(const std::string& table) {
    try {
      Point(table);
      table_.DeleteTable();
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }

 private:
  // Closes the table before giving it another name, as one table object serves every check, rename
  // and delete of the operation.
  void Point(const std::string& table) {
    table_.Close();
    table_.SetDatabaseName(folder_);
    table_.SetTableName(table);
  }

  std::string folder_;
  query::TIsamTable table_;
};

// Changes or deletes a catalog's record through a table object of its own,
// leaving the grid's table to show the outcome; raises when the record
// cannot be found or written.
void ChangeConfigRecord(query::TIsamTable& table, const std::string& name,
                        const std::function<void(query::TIsamTable&)>& change) {
  // The callers pass store_.CfgTable, which the store uses too, so it is closed and pointed afresh
  // whatever it last stood on.
  table.Close();
  table.SetDatabaseName(ProgramState().SystemFolder);
  table.SetTableName("CatalogConfigs");
  table.Open();
  try {
    // After BeginKeyEntry the value set is the key to search for, not a change to a record.
    table.BeginKeyEntry();
    table.FieldByName("CatalogName").SetAsString(name);
    // Thrown so that a missing record reaches the caller's catch like a failed write does, before
    // anything has been changed.
    if (!table.SeekKey()) throw std::runtime_error("no record");
    // An empty function asks for a delete; that is what the delete handler's {} means.
    if (change) {
      table.Edit();
      change(table);
      table.Post();
    } else {
      table.Delete();
    }
  } catch (const std::exception&) {
    // An edit that change or Post broke off is dropped before the table closes. The exception then
    // goes on to the caller, which uses it to move the tables back.
    if (table.State() == data::dsEdit) table.Cancel();
    table.Close();
    throw;
  }
  table.Close();
}

// A name no catalog uses: the tables wait under it during a rename or a
// delete, and it names both ends so that a kill can be settled later.
std::string AsideName(const std::string& oldName, const std::string& newName = {}) {
  // newName stays empty for a delete. The tests build the same name from the same three arguments
  // to block it or look for leftovers, so a change here must be made there too.
  return AsideCatalogName(::getpid(), oldName, newName);
}

}  // namespace

// Builds the controls but leaves CfgTable2 closed; showEvent opens it, and also arranges the
// buttons for the mode, because FullMode can still change after construction.
TSelectCatalogForm::TSelectCatalogForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("SelectCatalogForm"));
  setWindowTitle(QStringLiteral("Select / Create / Configure Catalog"));
  SetHelpContext(7);
  resize(617, 393);
  // Grid and navigator share this source, so moving in either one moves the row that the handlers
  // act on.
  CfgSource.SetDataSet(&CfgTable2);

  TitlePanel = new QLabel(QStringLiteral("Catalogs Currently Defined"), this);
  TitlePanel->setObjectName(QStringLiteral("TitlePanel"));
  TitlePanel->setAlignment(Qt::AlignCenter);
  TitlePanel->setFrameShape(QFrame::Panel);
  TitlePanel->setStyleSheet(QStringLiteral("color: navy; font-weight: bold;"));
  CatalogGrid = new ui::TDBGrid(this);
  CatalogGrid->setObjectName(QStringLiteral("CatalogGrid"));
  CatalogGrid->SetDataSource(&CfgSource);
  CatalogGrid->AddColumn("CatalogName", QStringLiteral("Catalog Name"), 150);
  CatalogGrid->AddColumn("FileNameFieldLength", QStringLiteral("FileName Length"), 100);
  CatalogGrid->AddColumn("FolderNameFieldLength", QStringLiteral("FolderName Length"), 110);
  CatalogGrid->AddColumn("ArchiveIDFieldLength", QStringLiteral("ArchiveID Length"), 100);
  CatalogGrid->ApplyColumns();
  // Taken after ApplyColumns, so that it covers the columns just added, which ask for 150 + 100 +
  // 110 + 100 = 460.
  CatalogGrid->setMinimumWidth(CatalogGrid->ColumnsWidth());
  CatalogGrid->SetReadOnly(true);
  CatalogGrid->SetRowSelect(true);
  CatalogGrid->OnCellDoubleClick = [this] { CatalogGridDblClick(); };
  Navigator = new ui::TDBNavigator(this);
  Navigator->SetDataSource(&CfgSource);
  // Only the four moves are offered. An insert or delete from here would change records without
  // touching the catalog's tables.
  Navigator->SetVisibleButtons(ui::NavButtons({ui::nbFirst, ui::nbPrior, ui::nbNext, ui::nbLast}));

  // Makes a button as a child of the window, which therefore owns it, and gives it its member's
  // name as object name.
  auto button = [this](const char* caption, const char* hint, const char* name) {
    auto* b = new QPushButton(QString::fromUtf8(caption), this);
    b->setObjectName(QString::fromUtf8(name));
    b->setToolTip(QString::fromUtf8(hint));
    return b;
  };
  NewCatalogBtn = button("&New Catalog", "Create A New Catalog", "NewCatalogBtn");
  DeleteCatalogBtn = button("&Delete Catalog", "Delete The Highlighted Catalog", "DeleteCatalogBtn");
  RenameCatalogBtn = button("&Rename Catalog", "Change The Name Of The Highlighted Catalog", "RenameCatalogBtn");
  AdjustSizesBtn =
      button("&Adjust Sizes", "Adjust \"Filename\", \"Foldername\" and \"Archive ID\" Sizes", "AdjustSizesBtn");
  CatalogOptionsBtn = button("&Catalog &Options", "Set Cataloging And Reporting Options For The Highlighted Catalog",
                             "CatalogOptionsBtn");
  SelectCatalogBtn = button("&Select Catalog", "Select The Highlighted Catalog For Use", "SelectCatalogBtn");
  QFont bold = SelectCatalogBtn->font();
  bold.setBold(true);
  SelectCatalogBtn->setFont(bold);
  CloseBtn = button("&Close", "Close This Window", "CloseBtn");
  HelpBtn = button("&Help", "Get Detailed Help On The Functions Provided In This Window", "HelpBtn");
  SetDefaultButton(SelectCatalogBtn);
  SetCancelButton(CloseBtn);
  // CloseBtn gets no click handler below; the result set here is what it closes the window with.
  SetButtonResult(CloseBtn, ui::mrCancel);
  SetHelpButton(HelpBtn);
  connect(NewCatalogBtn, &QPushButton::clicked, this, [this] { NewCatalogBtnClick(); });
  connect(DeleteCatalogBtn, &QPushButton::clicked, this, [this] { DeleteCatalogBtnClick(); });
  connect(RenameCatalogBtn, &QPushButton::clicked, this, [this] { RenameCatalogBtnClick(); });
  connect(AdjustSizesBtn, &QPushButton::clicked, this, [this] { AdjustSizesBtnClick(); });
  connect(CatalogOptionsBtn, &QPushButton::clicked, this, [this] { CatalogOptionsBtnClick(); });
  connect(SelectCatalogBtn, &QPushButton::clicked, this, [this] { SelectCatalogBtnClick(); });

  auto* left = new QVBoxLayout;
  left->addWidget(TitlePanel);
  left->addWidget(CatalogGrid, 1);
  left->addWidget(Navigator);
  // Kept in a member because showEvent rearranges this column for a picker.
  buttons_ = new QVBoxLayout;
  for (QPushButton* b : {NewCatalogBtn, DeleteCatalogBtn, RenameCatalogBtn, AdjustSizesBtn, CatalogOptionsBtn,
                         SelectCatalogBtn, CloseBtn, HelpBtn})
    buttons_->addWidget(b);
  buttons_->addStretch(1);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left, 1);
  layout->addLayout(buttons_);
}

// Grid and navigator are child widgets, which Qt deletes only in the base destructor, after the
// members CfgSource and CfgTable2 are gone. They are therefore detached first, then the source,
// then the table is closed. An exception from Close is swallowed, since one that left a destructor
// would end the program.
TSelectCatalogForm::~TSelectCatalogForm() {
  CatalogGrid->SetDataSource(nullptr);
  Navigator->SetDataSource(nullptr);
  CfgSource.SetDataSet(nullptr);
  try {
    CfgTable2.Close();
  } catch (const std::exception&) {
  }
}

// Arranges the buttons for the mode and opens the table before the base class handles the event.
// On a later show the table is already active, so it keeps its row.
void TSelectCatalogForm::showEvent(QShowEvent* event) {
  if (!FullMode) {
    DeleteCatalogBtn->hide();
    RenameCatalogBtn->hide();
    // "&New Catalog" takes the place of "&Rename Catalog".
    buttons_->removeWidget(NewCatalogBtn);
    // Without NewCatalogBtn the column starts Delete 0, Rename 1, Adjust Sizes 2, so index 2 puts
    // it straight after the hidden Rename button. A second show removes and inserts it at the same
    // place.
    buttons_->insertWidget(2, NewCatalogBtn);
  }
  if (!CfgTable2.Active()) OpenGridTable();
  ui::TForm::showEvent(event);
}

// Shows a failure instead of raising it, so a caller that needs the table must test Active()
// afterwards, as RefreshGrid does.
void TSelectCatalogForm::OpenGridTable() {
  try {
    CfgTable2.Close();
    CfgTable2.SetDatabaseName(ProgramState().SystemFolder);
    CfgTable2.SetTableName("CatalogConfigs");
    CfgTable2.Open();
  } catch (const std::exception& e) {
    ui::ShowError(QString::fromUtf8(e.what()));
  }
}

// Brings the grid up to date after another table object has changed a record, then moves to
// locateName. An empty name, as after a delete, skips the seek, and a name that is not found is no
// error.
void TSelectCatalogForm::RefreshGrid(const std::string& locateName) {
  try {
    if (!CfgTable2.Active()) {
      OpenGridTable();
      if (!CfgTable2.Active()) return;
    }
    CfgTable2.Refresh();
    if (locateName.empty()) return;
    CfgTable2.BeginKeyEntry();
    CfgTable2.FieldByName("CatalogName").SetAsString(locateName);
    CfgTable2.SeekKey();
  } catch (const std::exception& e) {
    ui::ShowError(QString::fromUtf8(e.what()));
  }
}

std::string TSelectCatalogForm::HighlightedName() {
  if (!CfgTable2.Active() || CfgTable2.IsEmpty()) return {};
  return TrimCatalogName(CfgTable2.FieldByName("CatalogName").AsString());
}

// The store works on the catalog named in ProgramState, so the new name is lent to it for creating
// and activating, and the remembered name and label are put back afterwards. That is why a new
// catalog is created without becoming the current one.
void TSelectCatalogForm::NewCatalogBtnClick() {
  TProgramState& state = ProgramState();
  const std::string rememberedName = state.CurrentCatalogName;
  const std::string rememberedLabel = state.CurrentLastVolumeLabel;
  {
    TNewCatalogForm dialog(this);
    if (dialog.ShowModal() == ui::mrOk) {
      const std::string name = TrimCatalogName(dialog.CatalogName->text().toStdString());
      state.CurrentCatalogName = name;
      store_.CreateCatalogConfigRecord(false, dialog.Lengths());
      // Writing the record makes no tables; this quiet activation does.
      if (!state.CurrentCatalogName.empty()) store_.ActivateCatalog(true);
      RefreshGrid(name);
      state.CurrentCatalogName = rememberedName;
      state.CurrentLastVolumeLabel = rememberedLabel;
    }
  }
  // After a creation RefreshGrid has left the grid on the new catalog, so the options opened here
  // are its own.
  CatalogOptionsBtnClick();
}

void TSelectCatalogForm::SelectCatalogBtnClick() {
  const std::string name = HighlightedName();
  if (name.empty()) {
    ui::ShowError(QString::fromUtf8(kNoCatalogs));
    return;
  }
  if (FullMode) {
    // Name and label must be in place before ActivateCatalog, which takes the catalog from the
    // state. A picker skips all this and leaves the state as it was.
    TProgramState& state = ProgramState();
    state.CurrentCatalogName = name;
    std::string label = TrimCatalogName(CfgTable2.FieldByName("LastVolumeLabel").AsString());
    while (label.size() > kVolumeLabelMaxLength) label.pop_back();
    state.CurrentLastVolumeLabel = label;
    store_.ActivateCatalog(false);
  }
  SetModalResult(ui::mrOk);
}

// Without this test a double click in an empty grid would bring up the message about missing
// catalogs.
void TSelectCatalogForm::CatalogGridDblClick() {
  if (CfgTable2.Active() && !CfgTable2.IsEmpty()) SelectCatalogBtnClick();
}

void TSelectCatalogForm::DeleteCatalogBtnClick() {
  const std::string name = HighlightedName();
  if (name.empty()) {
    ui::ShowError(QString::fromUtf8(kNoCatalogs));
    return;
  }
  const QString question = QStringLiteral("Warning:  This Operation Cannot Be Undone.\n") +
                           QStringLiteral("Are You Sure You Want To Delete The Catalog Named ") + Quoted(name) + "?";
  if (!ui::AskYesNo(question)) return;
  TProgramState& state = ProgramState();
  // The tables wait aside until the record is gone, so a failure on the
  // way leaves the catalog whole.
  TTableMoves moves(state.CatalogFolder);
  const std::string aside = AsideName(name);
  size_t failed = 0;
  // On false, Move has already taken back its own moves. With the aside _CAT name blocked, _SUM
  // moves, _CAT fails, _SUM returns, and kParts[1].DeleteFailed is shown.
  if (!moves.Move(name, aside, failed)) {
    Say(kParts[failed].DeleteFailed);
    return;
  }
  try {
    ChangeConfigRecord(store_.CfgTable, name, {});
  } catch (const std::exception&) {
    // All tables are aside at this point and the record still stands, so they go back under its
    // name.
    moves.Move(aside, name, failed);
    Say(kErrorDeletingRecord);
    RefreshGrid(name);
    return;
  }
  // Cleared only after the record is gone, so a failed delete leaves the current catalog selected.
  if (name == state.CurrentCatalogName) state.CurrentCatalogName.clear();
  for (const TCatalogTablePart& part : kParts)
    if (moves.Exists(aside + part.Suffix) && !moves.Delete(aside + part.Suffix)) Say(part.DeleteFailed);
  RefreshGrid({});
}

void TSelectCatalogForm::RenameCatalogBtnClick() {
  const std::string oldName = HighlightedName();
  if (oldName.empty()) {
    ui::ShowError(QString::fromUtf8(kNoCatalogs));
    return;
  }
  TRenameCatalogForm dialog(this);
  dialog.OldCatalogName->setText(QString::fromStdString(oldName));
  if (dialog.ShowModal() != ui::mrOk) return;
  const std::string newName = TrimCatalogName(dialog.NewCatalogName->text().toStdString());
  TProgramState& state = ProgramState();
  // Aside first, so a change of letter case only never meets the old files;
  // the record's new name is the moment the rename happens (a kill before
  // it brings the tables back, after it carries them on).
  TTableMoves moves(state.CatalogFolder);
  const std::string aside = AsideName(oldName, newName);
  size_t failed = 0;
  // A leftover table under the new name would stop the rename halfway:
  // refused before anything moves.
  if (!platform::SameFileName(oldName, newName))
    for (size_t i = 0; i < std::size(kParts); ++i)
      if (moves.Exists(newName + kParts[i].Suffix)) {
        // Renaming Home to Office with a leftover Office_LOG stops here with i = 2, and record and
        // tables stay untouched. The check is left out when both names mean the same file, because
        // it would then find the old catalog's own tables.
        Say(kParts[i].RenameFailed);
        return;
      }
  if (!moves.Move(oldName, aside, failed)) {
    Say(kParts[failed].RenameFailed);
    return;
  }
  try {
    // The record is sought by its old name, and the change then overwrites the very field it was
    // found by.
    ChangeConfigRecord(store_.CfgTable, oldName,
                       [&](query::TIsamTable& table) { table.FieldByName("CatalogName").SetAsString(newName); });
  } catch (const std::exception&) {
    size_t ignored = 0;
    moves.Move(aside, oldName, ignored);
    Say(kErrorChangingName);
    return;
  }
  // From here on the catalog bears the new name, even if one of its tables is still aside.
  if (oldName == state.CurrentCatalogName) state.CurrentCatalogName = newName;
  // A table that cannot move on now follows at the next activation.
  if (!moves.Move(aside, newName, failed, /*undo=*/false)) Say(kParts[failed].RenameFailed);
  RefreshGrid(newName);
}

// Opens the record in the dialog's own table and puts it in edit state before the dialog shows, so
// the dialog works on a record that is ready to be changed.
void TSelectCatalogForm::CatalogOptionsBtnClick() {
  if (!CfgTable2.Active() || CfgTable2.IsEmpty()) {
    ui::ShowError(QString::fromUtf8(kNoCatalogs));
    return;
  }
  const std::string name = HighlightedName();
  auto dialog = std::make_unique<TCatalogOptionsForm>(this);
  // Refers to a member of the dialog, so it must not be used after dialog.reset(). The error paths
  // close the table, destroy the dialog and only then show their message.
  query::TIsamTable& table = dialog->Table;
  try {
    table.SetDatabaseName(ProgramState().SystemFolder);
    table.SetTableName("CatalogConfigs");
    table.Open();
    table.BeginKeyEntry();
    table.FieldByName("CatalogName").SetAsString(name);
    if (!table.SeekKey()) {
      table.Close();
      dialog.reset();
      ui::ShowError(QString::fromUtf8(kNoConfigData));
      return;
    }
    table.Edit();
  } catch (const std::exception&) {
    try {
      table.Close();
    } catch (const std::exception&) {
    }
    dialog.reset();
    ui::ShowError(QString::fromUtf8(kErrorRetrievingConfig));
    return;
  }
  dialog->CatalogPanel->setText(QStringLiteral("Current Catalog = ") + Quoted(name));
  // Nothing is posted here: with OK the dialog has saved the record itself, and with any other
  // result an edit still open is dropped, leaving the record as it was.
  if (dialog->ShowModal() != ui::mrOk) {
    try {
      if (table.State() == data::dsEdit) table.Cancel();
    } catch (const std::exception&) {
    }
  }
  try {
    table.Close();
  } catch (const std::exception&) {
  }
  RefreshGrid(name);
}

// The dialog works on the catalog's _CAT table in CatalogFolder, while the lengths it shows as
// current come from the grid's row. The record gets the new lengths only after the dialog has
// ended with OK.
void TSelectCatalogForm::AdjustSizesBtnClick() {
  const std::string name = HighlightedName();
  TCatalogFSizeForm dialog(this);
  dialog.Table.SetDatabaseName(ProgramState().CatalogFolder);
  dialog.Table.SetTableName(CatalogTableName(name));
  TNameFieldLengths current;
  if (!name.empty()) {
    current = {CfgTable2.FieldByName("FileNameFieldLength").AsInteger(),
               CfgTable2.FieldByName("FolderNameFieldLength").AsInteger(),
               CfgTable2.FieldByName("ArchiveIDFieldLength").AsInteger()};
  }
  dialog.ShowCurrent(current);
  dialog.StatPanel->setText(QStringLiteral("Adjusting Sizes For Catalog ") + Quoted(name));
  // The name is tested first, so the minimum sizes are not looked for without a catalog.
  if (name.empty() || !dialog.FindMinimumSizes()) {
    if (name.empty()) ui::ShowError(QStringLiteral("Error Determining Minimum Settings"));
    return;
  }
  if (dialog.ShowModal() != ui::mrOk) return;
  const TNameFieldLengths chosen = dialog.Lengths();
  try {
    // All three lengths are written in one edit, so the record never holds a mixture of old and
    // new ones.
    ChangeConfigRecord(store_.CfgTable, name, [&](query::TIsamTable& table) {
      table.FieldByName("FileNameFieldLength").SetAsInteger(chosen.FileName);
      table.FieldByName("FolderNameFieldLength").SetAsInteger(chosen.FolderName);
      table.FieldByName("ArchiveIDFieldLength").SetAsInteger(chosen.ArchiveID);
    });
    RefreshGrid(name);
  } catch (const std::exception&) {
    ui::ShowError(QString::fromUtf8(kErrorSavingSizes));
  }
}

}  // namespace app
