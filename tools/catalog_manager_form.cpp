/*
 * Shows the source and destination catalogs side by side and turns button clicks into calls on
 * Manager, which does the table work. The action handlers run through one wrapper that counts
 * running operations and shows the text of whatever exception they let out. A handler checks that
 * a list is open, asks its questions, runs the operation behind the shared progress window, then
 * refreshes the lists and counts even when the operation failed. The name panels are state as well
 * as display: their text decides whether a source is loaded for tagging and whether both sides
 * would be the same catalog.
 */
#include "tools/catalog_manager_form.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

#include "app/program_state.h"
#include "app/progress_form.h"
#include "app/select_catalog_form.h"
#include "app/window_factory.h"
#include "cataloging/resize_warning_form.h"
#include "tools/cm_change_volume_form.h"
#include "tools/get_tag_untag_spec_form.h"
#include "ui/cool_gauge.h"
#include "ui/db_grid.h"
#include "ui/db_navigator.h"
#include "ui/message_box.h"

namespace tools {
namespace {

// Also the mark of an unloaded side: TagBtnClick compares the source panel with this text, so
// every path that drops the source must put it back.
constexpr const char* kNoneSelected = "<None Selected>";
constexpr const char* kDisksCataloged = " Disks Cataloged";
constexpr const char* kErrorOpeningCurrent = "Error Opening Summary File For Current Catalog";
constexpr const char* kErrorOpeningSelected = "Error Opening Summary File For The Selected Catalog";
constexpr const char* kSourceIsDest = "Source Catalog Cannot Be The Same As The Destination Catalog";
constexpr const char* kDestIsSource = "Destination Catalog Cannot Be The Same As The Source Catalog";
constexpr const char* kNoSource = "No Source Catalog Selected";
constexpr const char* kNoSummaryRecords = "No Summary Records On File";
constexpr const char* kDeleteTagged = "Are You Sure You Want To Delete The Tagged Volume(s)?";
constexpr const char* kDeleteHighlighted = "Are You Sure You Want To Delete The Highlighted Volume?";
constexpr const char* kLabelTaken = "You Already Have Entries In This Catalog With This Volume Label";
constexpr const char* kNothingToCopy = "No Summary/Catalog Records On File To Copy";
constexpr const char* kLabelInDestination = "The Selected Volume Label Already Exists In The Destination Catalog";
constexpr const char* kCopyFailed =
    "An Error Occurred While Copying Records From The Source Catalog To The Destination Catalog.";
constexpr const char* kRestructureSummaryFailed =
    "Error Restructuring Summary Table For Resequencing - It Is Likely Damaged.\r\n\r\n"
    "You Should Restore A Backup Copy Of This Catalog.";
constexpr const char* kRenumberSummaryFailed =
    "Error Resequencing Summary Table - It Is Likely Damaged.\r\n\r\nYou Should Restore A Backup Copy Of This Catalog.";
constexpr const char* kRestructureCatalogFailed =
    "Error Restructuring Catalog Table For Resequencing - It Is Likely Damaged.\r\n\r\n"
    "You Should Restore A Backup Copy Of This Catalog.";
constexpr const char* kRenumberCatalogFailed =
    "Error Resequencing Catalog Table - It Is Likely Damaged.\r\n\r\nYou Should Restore A Backup Copy Of This Catalog.";
constexpr const char* kResizeMemo1 =
    "Tallory has found that some of the catalog entries to be copied from the source \n"
    "catalog exceed the length settings in the destination catalog.\n"
    "The details are shown below.";
constexpr const char* kResizeMemo2 =
    "If you would like, Tallory can re-adjust your catalog settings so that they will \n"
    "accommodate the new information being copied from the source catalog.\n"
    "Indicate your choice by selecting the appropriate option below.";
constexpr const char* kSizePicture = "###,###,###,###,##0";

QLabel* Panel(QWidget* parent, const char* name, const QString& text) {
  auto* panel = new QLabel(text, parent);
  panel->setObjectName(QString::fromUtf8(name));
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setAlignment(Qt::AlignCenter);
  return panel;
}

// Sets up the columns of either list. The source list, with the extra mark column, takes 28 + 122
// + 92 = 242 pixels and the destination list 130 + 110 = 240, so both sides stay about equally
// wide. The mark column must be added first, because the click handler of the source grid looks
// for column 0.
void ListColumns(ui::TDBGrid* grid, bool withSel) {
  if (withSel) {
    ui::TDBGridColumn& sel = grid->AddColumn("Tagged", QStringLiteral("Sel"), 28);
    sel.Alignment = Qt::AlignCenter;
  }
  // Side by side within the window's fixed width.
  grid->AddColumn("CatalogVolumeLabel", QStringLiteral("Catalog Volume Label"), withSel ? 122 : 130);
  ui::TDBGridColumn& size = grid->AddColumn("DiskSize", QStringLiteral("Disk Size"), withSel ? 92 : 110);
  size.Alignment = Qt::AlignRight | Qt::AlignVCenter;
  size.Picture = kSizePicture;
  grid->ApplyColumns();
  // Rows change only through Manager, which updates the summary and file rows of a volume
  // together; an edit in the grid would touch the summary row alone.
  grid->SetReadOnly(true);
  grid->SetRowSelect(true);
  grid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
}

// Rereads an open list after its rows or tags changed. When the refresh raises, the table is
// closed and opened again; if opening raises too, that exception goes to the caller. A closed list
// is left closed, so this can be called after a failure that dropped the catalog.
void RefreshList(query::TIsamTable& table) {
  if (!table.Active()) return;
  try {
    table.Refresh();
  } catch (const std::exception&) {
    table.Close();
    table.Open();
  }
}

}  // namespace

TCatalogManagerForm::TCatalogManagerForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("CatalogManagerForm"));
  setWindowTitle(QStringLiteral("Catalog Manager"));
  // Minimum and maximum width are the same, so the user can only change the height; the column
  // widths in ListColumns count on this.
  setMinimumSize(640, 427);
  setMaximumWidth(640);
  resize(640, 427);
  SSummarySource.SetDataSet(&Manager.SSummaryTable);
  DSummarySource.SetDataSet(&Manager.DSummaryTable);
  // The gauge follows the statements of the manager's query through this event. Capturing this is
  // fine because Manager is a member and its query goes away with the form.
  Manager.Query.OnQueryProgress = [this](query::TIsamQuery&, uint16_t percent, bool&) { QueryProgress(percent); };

  auto button = [this](const char* caption, const char* name) {
    auto* b = new QPushButton(QString::fromUtf8(caption), this);
    b->setObjectName(QString::fromUtf8(name));
    // Qt makes push buttons in a dialog auto-default, which would let Enter press one of them;
    // here that could start a delete or a move.
    b->setAutoDefault(false);
    return b;
  };

  auto* sourceTitle = Panel(this, "SourceTitle", QStringLiteral("Source Catalog"));
  SourceNamePanel = Panel(this, "SourceNamePanel", QString::fromUtf8(kNoneSelected));
  SourceCountPanel = Panel(this, "SourceCountPanel", QString());
  SourceGrid = new ui::TDBGrid(this);
  SourceGrid->setObjectName(QStringLiteral("SourceGrid"));
  SourceGrid->SetDataSource(&SSummarySource);
  ListColumns(SourceGrid, true);
  SourceNavigator = new ui::TDBNavigator(this);
  SourceNavigator->setObjectName(QStringLiteral("SourceNavigator"));
  SourceNavigator->SetDataSource(&SSummarySource);
  // Only movement and refresh are offered, with no insert, edit or delete, for the same reason
  // that the grids are read-only.
  SourceNavigator->SetVisibleButtons(ui::NavButtons({ui::nbFirst, ui::nbPrior, ui::nbNext, ui::nbLast, ui::nbRefresh}));

  auto* destTitle = Panel(this, "DestTitle", QStringLiteral("Destination Catalog"));
  DestNamePanel = Panel(this, "DestNamePanel", QString::fromUtf8(kNoneSelected));
  DestCountPanel = Panel(this, "DestCountPanel", QString());
  DestGrid = new ui::TDBGrid(this);
  DestGrid->setObjectName(QStringLiteral("DestGrid"));
  DestGrid->SetDataSource(&DSummarySource);
  ListColumns(DestGrid, false);

  LoadSourceBtn = button("&Load Source", "LoadSourceBtn");
  LoadDestBtn = button("L&oad Dest.", "LoadDestBtn");
  CopyBtn = button("Co&py", "CopyBtn");
  MoveBtn = button("&Move", "MoveBtn");
  DeleteBtn = button("&Delete", "DeleteBtn");
  ChgVolumeBtn = button("Chg &Volume", "ChgVolumeBtn");
  ResequenceBtn = button("&Resequence", "ResequenceBtn");
  // Nothing is loaded yet. A loaded source enables delete, relabel and resequence; copy and move
  // wait until both sides are open.
  for (QPushButton* b : {CopyBtn, MoveBtn, DeleteBtn, ChgVolumeBtn, ResequenceBtn}) b->setEnabled(false);
  CloseBtn = button("&Close", "CloseBtn");
  HelpBtn = button("&Help", "HelpBtn");
  TagSeveralBtn = button("Tag &Several", "TagSeveralBtn");
  UntagSeveralBtn = button("&Untag Several", "UntagSeveralBtn");
  TagAllBtn = button("&Tag All", "TagAllBtn");
  ClearAllBtn = button("Clear &All", "ClearAllBtn");
  InvertTagsBtn = button("&Invert Tags", "InvertTagsBtn");
  // The shared progress window leaves this window taking input while an
  // operation runs: it stays open until the operation is over.
  connect(CloseBtn, &QPushButton::clicked, this, [this] {
    if (ownJobs_ == 0) SetModalResult(ui::mrOk);
  });
  SetHelpButton(HelpBtn);

  // Wraps an action for use as a slot. An exception must not travel through Qt's event loop, so it
  // ends here as a message. ownJobs_ is a count and not a flag because a click handled while an
  // action pumps messages can start another inside it: it goes 0, 1, 2, 1, 0, and the window can
  // close only at 0. The count drops after the message has been shown, so the window also stays
  // open behind the message.
  auto guarded = [this](auto action) {
    return [this, action] {
      ++ownJobs_;
      try {
        action();
      } catch (const std::exception& e) {
        ui::ShowError(QString::fromUtf8(e.what()));
      }
      --ownJobs_;
    };
  };
  connect(LoadSourceBtn, &QPushButton::clicked, this, guarded([this] { LoadSourceBtnClick(); }));
  connect(LoadDestBtn, &QPushButton::clicked, this, guarded([this] { LoadDestBtnClick(); }));
  connect(CopyBtn, &QPushButton::clicked, this, guarded([this] { CopyBtnClick(false); }));
  connect(MoveBtn, &QPushButton::clicked, this, guarded([this] { CopyBtnClick(true); }));
  connect(DeleteBtn, &QPushButton::clicked, this, guarded([this] { DeleteBtnClick(); }));
  connect(ChgVolumeBtn, &QPushButton::clicked, this, guarded([this] { ChgVolumeBtnClick(); }));
  connect(ResequenceBtn, &QPushButton::clicked, this, guarded([this] { ResequenceBtnClick(); }));
  connect(TagSeveralBtn, &QPushButton::clicked, this, guarded([this] { TagBtnClick(TagSeveral); }));
  connect(UntagSeveralBtn, &QPushButton::clicked, this, guarded([this] { TagBtnClick(UntagSeveral); }));
  connect(TagAllBtn, &QPushButton::clicked, this, guarded([this] { TagBtnClick(TagAll); }));
  connect(ClearAllBtn, &QPushButton::clicked, this, guarded([this] { TagBtnClick(ClearAll); }));
  connect(InvertTagsBtn, &QPushButton::clicked, this, guarded([this] { TagBtnClick(InvertTags); }));
  // Only a click on the mark column toggles a tag; clicks elsewhere just select the row. The
  // wrapped action is built and called at once, so it counts as an operation like a button click.
  connect(SourceGrid, &QAbstractItemView::clicked, this, [this, guarded](const QModelIndex& index) {
    if (SourceGrid->ColumnAt(index.column()) == 0) guarded([this] { ToggleCurrentTag(); })();
  });

  auto* left = new QVBoxLayout;
  left->addWidget(sourceTitle);
  left->addWidget(SourceNamePanel);
  left->addWidget(SourceCountPanel);
  left->addWidget(SourceGrid, 1);
  left->addWidget(SourceNavigator);
  auto* middle = new QVBoxLayout;
  middle->addSpacing(24);
  for (QPushButton* b : {LoadSourceBtn, LoadDestBtn, CopyBtn, MoveBtn, DeleteBtn, ChgVolumeBtn, ResequenceBtn})
    middle->addWidget(b);
  middle->addStretch(1);
  auto* right = new QVBoxLayout;
  right->addWidget(destTitle);
  right->addWidget(DestNamePanel);
  right->addWidget(DestCountPanel);
  right->addWidget(DestGrid, 1);
  auto* lists = new QHBoxLayout;
  // Stretch 3, 0 and 3 gives spare width to the two lists in equal parts and leaves the button
  // column at its own size.
  lists->addLayout(left, 3);
  lists->addLayout(middle, 0);
  lists->addLayout(right, 3);
  auto* bottom = new QGridLayout;
  bottom->addWidget(TagSeveralBtn, 0, 0);
  bottom->addWidget(UntagSeveralBtn, 0, 1);
  bottom->addWidget(TagAllBtn, 0, 2);
  bottom->addWidget(ClearAllBtn, 0, 3);
  bottom->addWidget(InvertTagsBtn, 0, 4);
  bottom->setColumnStretch(5, 1);
  bottom->addWidget(CloseBtn, 0, 6);
  bottom->addWidget(HelpBtn, 0, 7);
  auto* root = new QVBoxLayout(this);
  root->addLayout(lists, 1);
  root->addLayout(bottom);
  // Comes last, when all the widgets and layouts exist.
  RestoreState();
}

// The data sources are members and are destroyed before the base class deletes the child widgets.
// Without this the grids and the navigator would for a moment still point at sources that are
// gone.
TCatalogManagerForm::~TCatalogManagerForm() {
  SourceGrid->SetDataSource(nullptr);
  DestGrid->SetDataSource(nullptr);
  SourceNavigator->SetDataSource(nullptr);
}

void TCatalogManagerForm::showEvent(QShowEvent* event) {
  ui::TForm::showEvent(event);
  // Qt sends a show event each time the window appears again, and a later one must not replace the
  // source the user has picked since.
  if (!formShown_) FormShow();
}

// The constant starts with a blank, so 12 volumes read "12 Disks Cataloged".
void TCatalogManagerForm::ShowCount(QLabel* panel, int count) {
  panel->setText(QString::number(count) + QString::fromUtf8(kDisksCataloged));
}

// Brings panels and buttons in line with a source that has just been opened. Copy and move also
// need an open destination; LoadDestination makes the same test from its side, so the two catalogs
// can be loaded in either order.
void TCatalogManagerForm::SourceLoaded() {
  SourceNamePanel->setText(QString::fromStdString(Manager.SourceName));
  ShowCount(SourceCountPanel, Manager.SourceCount());
  for (QPushButton* b : {ResequenceBtn, ChgVolumeBtn, DeleteBtn}) b->setEnabled(true);
  const bool both = Manager.DSummaryTable.Active();
  CopyBtn->setEnabled(both);
  MoveBtn->setEnabled(both);
}

// Returns the window to having no source; the destination stays loaded. A null message means the
// caller has already told the user what happened.
void TCatalogManagerForm::SourceFailed(const char* message) {
  Manager.CloseSource();
  for (QPushButton* b : {CopyBtn, MoveBtn, DeleteBtn, ChgVolumeBtn, ResequenceBtn}) b->setEnabled(false);
  SourceCountPanel->clear();
  if (message != nullptr) ui::ShowError(QString::fromUtf8(message));
  SourceNamePanel->setText(QString::fromUtf8(kNoneSelected));
}

void TCatalogManagerForm::FormShow() {
  // Set before the attempt, so a current catalog that fails to open is reported once and not tried
  // again at each show.
  formShown_ = true;
  const std::string& current = app::ProgramState().CurrentCatalogName;
  // An empty or all-blank name means there is no current catalog; the window then opens with both
  // sides unloaded.
  if (current.empty() || current.find_first_not_of(' ') == std::string::npos) return;
  try {
    Manager.OpenSource(current);
    SourceLoaded();
  } catch (const std::exception&) {
    SourceCountPanel->clear();
    Manager.CloseSource();
    ui::ShowError(QString::fromUtf8(kErrorOpeningCurrent));
    SourceNamePanel->setText(QString::fromUtf8(kNoneSelected));
  }
}

// Lets the user pick a catalog and loads it on the chosen side. The name is copied out while the
// picker and its table still exist, and the inner block destroys the picker before the catalog is
// opened. Cancelling leaves that side as it was.
void TCatalogManagerForm::LoadCatalog(bool source) {
  std::string chosen;
  {
    app::TSelectCatalogForm picker(this);
    picker.FullMode = false;
    if (picker.ShowModal() != ui::mrOk) return;
    chosen = picker.CfgTable2.FieldByName("CatalogName").AsString();
  }
  if (source)
    LoadSource(chosen);
  else
    LoadDestination(chosen);
}

void TCatalogManagerForm::LoadSource(const std::string& catalog) {
  // The panel of the other side holds either its catalog's name or the none-selected text, so this
  // test needs no separate check for an unloaded destination.
  if (QString::fromStdString(catalog) == DestNamePanel->text()) {
    ui::ShowError(QString::fromUtf8(kSourceIsDest));
    return;
  }
  try {
    Manager.OpenSource(catalog);
  } catch (const std::exception&) {
    // The previous source is not brought back: a failed open leaves none, so the panels and
    // buttons are reset to match.
    SourceFailed(kErrorOpeningSelected);
    return;
  }
  // Outside the try block, so an error while counting or showing is not reported as a failure to
  // open; it reaches the wrapper with its own text.
  SourceLoaded();
}

void TCatalogManagerForm::LoadDestination(const std::string& catalog) {
  const QString name = QString::fromStdString(catalog);
  if (name == SourceNamePanel->text()) {
    ui::ShowError(QString::fromUtf8(kDestIsSource));
    return;
  }
  try {
    Manager.OpenDestination(catalog);
  } catch (const std::exception&) {
    // Only the destination side is reset. The source keeps its list, and its delete, relabel and
    // resequence buttons stay enabled, since they do not need a destination.
    Manager.CloseDestination();
    CopyBtn->setEnabled(false);
    MoveBtn->setEnabled(false);
    DestCountPanel->clear();
    ui::ShowError(QString::fromUtf8(kErrorOpeningSelected));
    DestNamePanel->setText(QString::fromUtf8(kNoneSelected));
    return;
  }
  DestNamePanel->setText(name);
  ShowCount(DestCountPanel, Manager.DestinationCount());
  const bool both = Manager.SSummaryTable.Active();
  CopyBtn->setEnabled(both);
  MoveBtn->setEnabled(both);
}

void TCatalogManagerForm::LoadSourceBtnClick() { LoadCatalog(true); }
void TCatalogManagerForm::LoadDestBtnClick() { LoadCatalog(false); }

// Serves all five tag buttons through one call. The two "several" buttons ask for a wildcard spec;
// the others use "*", which takes in every label. So Tag All is TagMatching with "*", and Clear
// All is UntagMatching with "*".
void TCatalogManagerForm::TagBtnClick(TTagButton button) {
  if (SourceNamePanel->text() == QString::fromUtf8(kNoneSelected)) {
    ui::ShowError(QString::fromUtf8(kNoSource));
    return;
  }
  std::string spec = "*";
  if (button == TagSeveral || button == UntagSeveral) {
    TGetTagUntagSpecForm ask(button == TagSeveral, this);
    if (ask.ShowModal() != ui::mrOk) return;
    spec = ask.ResultText().toStdString();
  }
  const TCatalogManager::TTagAction action = button == TagAll || button == TagSeveral ? TCatalogManager::TagMatching
                                             : button == InvertTags                   ? TCatalogManager::ToggleMatching
                                                                                      : TCatalogManager::UntagMatching;
  ui::TBusyCursor busy;
  try {
    // Messages are handled after each row so the window keeps painting during a long list.
    Manager.TagByMask(action, spec, [] { ui::ProcessMessages(); });
  } catch (...) {
    // Rows handled before the failure may already have new marks, so the list is reread before the
    // exception goes on to the wrapper.
    RefreshList(Manager.SSummaryTable);
    throw;
  }
  RefreshList(Manager.SSummaryTable);
}

void TCatalogManagerForm::ToggleCurrentTag() {
  query::TIsamTable& list = Manager.SSummaryTable;
  if (!list.Active() || list.IsEmpty()) return;
  // Works on the list's current row, not on the clicked index, so it relies on the click having
  // made that row current.
  Manager.ToggleVolumeTag(list.FieldByName("Tag").AsInteger());
  RefreshList(list);
}

// The label of the row the source list stands on. Callers first make sure that the list is open
// and has rows; CopyOrMoveVolumes leaves that check to CopyBtnClick.
std::string TCatalogManagerForm::CurrentLabel() {
  return Manager.SSummaryTable.FieldByName("CatalogVolumeLabel").AsString();
}

// Handling messages here lets the gauge repaint in the middle of an operation, but it also lets
// clicks in, which is why closing is blocked by ownJobs_.
void TCatalogManagerForm::SetGauge(int percent) {
  app::ProgressForm().ProgressBar->StoreProgress(percent);
  ui::ProcessMessages();
}

// In mode 1 each volume is worth an equal share of the gauge and the running statement fills part
// of that share. With 2 of 4 volumes done and the statement at 50 percent, this gives 50 + 12.5 =
// 62.5, rounded to 63. The casts prevent integer division, and the test of ProgressTotal prevents
// division by zero.
void TCatalogManagerForm::QueryProgress(int percentDone) {
  if (QueryProgressMode == 0) {
    SetGauge(percentDone);
  } else if (QueryProgressMode == 1 && ProgressTotal > 0) {
    SetGauge(static_cast<int>(std::lround(static_cast<double>(ProgressDone) / ProgressTotal * 100.0 +
                                          static_cast<double>(percentDone) / ProgressTotal)));
  }
}

void TCatalogManagerForm::RefreshSource() {
  RefreshList(Manager.SSummaryTable);
  // Counted after the refresh, and only while the list is open; without a source the panel keeps
  // what SourceFailed left there.
  if (Manager.SSummaryTable.Active()) ShowCount(SourceCountPanel, Manager.SourceCount());
}

void TCatalogManagerForm::RefreshDestination() {
  RefreshList(Manager.DSummaryTable);
  if (Manager.DSummaryTable.Active()) ShowCount(DestCountPanel, Manager.DestinationCount());
}

void TCatalogManagerForm::DeleteBtnClick() {
  query::TIsamTable& list = Manager.SSummaryTable;
  if (!list.Active() || list.IsEmpty()) {
    ui::ShowError(QString::fromUtf8(kNoSummaryRecords));
    return;
  }
  app::TProgressForm& progress = app::ProgressForm();
  // Tags take precedence: with at least one tag the highlighted row is not considered, and the
  // question says which of the two will be deleted.
  if (Manager.TagCount() > 0) {
    if (!ui::AskYesNo(QString::fromUtf8(kDeleteTagged))) return;
    progress.ShowForm(QStringLiteral("Deleting Tagged Entries"), false);
    ui::TBusyCursor busy;
    // Read before the deletion starts and kept fixed, because the number of tags falls as volumes
    // are handled and would make the gauge jump.
    ProgressTotal = Manager.TagCount();
    ProgressDone = 0;
    QueryProgressMode = 1;
    try {
      Manager.DeleteTaggedVolumes([this](int percent) {
        // The counter goes up first, so that the progress events of the next statement start from
        // the volumes already done.
        ++ProgressDone;
        SetGauge(percent);
      });
    } catch (...) {
      progress.HideForm();
      // Volumes deleted before the failure stay deleted, so list and count are brought up to date
      // before the wrapper shows the error.
      RefreshSource();
      throw;
    }
    progress.HideForm();
    RefreshSource();
    // The row the list stood on may be among the deleted ones, so it starts again from the top.
    list.First();
    return;
  }
  if (!ui::AskYesNo(QString::fromUtf8(kDeleteHighlighted))) return;
  // Copied before the deletion, since the row it comes from is about to disappear.
  const std::string label = CurrentLabel();
  QueryProgressMode = 0;
  progress.ShowForm(QStringLiteral("Deleting Catalog Entries For Volume Label \"") + QString::fromStdString(label) +
                        QStringLiteral("\""),
                    false);
  ui::TBusyCursor busy;
  try {
    Manager.DeleteVolume(label);
  } catch (...) {
    progress.HideForm();
    RefreshSource();
    throw;
  }
  progress.HideForm();
  RefreshSource();
}

// Asks for a new label until it is free, or until the user cancels, clears it or leaves it
// unchanged; those three end without a message. Only the highlighted volume is relabelled,
// whatever is tagged.
void TCatalogManagerForm::ChgVolumeBtnClick() {
  query::TIsamTable& list = Manager.SSummaryTable;
  if (!list.Active() || list.IsEmpty()) {
    ui::ShowError(QString::fromUtf8(kNoSummaryRecords));
    return;
  }
  QueryProgressMode = 0;
  const std::string oldLabel = CurrentLabel();
  // Holds the last text typed, so that after a refused label the next dialog offers it for
  // correction instead of starting from the old one.
  QString typed = QString::fromStdString(oldLabel);
  std::string newLabel;
  for (;;) {
    TCMChangeVolumeForm ask(this);
    ask.SetOldLabel(QString::fromStdString(oldLabel));
    ask.NewLabelEdit->setText(typed);
    if (ask.ShowModal() != ui::mrOk) return;
    typed = ask.NewLabel();
    // Labels keep no trailing blanks; a blank label would leave the
    // volume's rows without one.
    newLabel = typed.toStdString();
    // For "DISK1" followed by two blanks the last other character is at index 4, so everything
    // from 5 on is erased. When there are only blanks, npos + 1 wraps to 0 and the whole text
    // goes, which the next line treats as giving up.
    newLabel.erase(newLabel.find_last_not_of(' ') + 1);
    if (newLabel.empty() || newLabel == oldLabel) return;
    if (!Manager.SourceHasLabel(newLabel)) break;
    ui::ShowError(QString::fromUtf8(kLabelTaken));
  }
  app::TProgressForm& progress = app::ProgressForm();
  progress.ShowForm(QStringLiteral("Adjusting Volume Label Names In Catalog File"), false);
  ui::TBusyCursor busy;
  try {
    Manager.RelabelVolume(oldLabel, newLabel);
  } catch (...) {
    progress.HideForm();
    RefreshSource();
    throw;
  }
  progress.HideForm();
  RefreshSource();
  // The new label can sort to a different place, so the list is moved to the volume by key and the
  // user still sees it highlighted.
  list.BeginKeyEntry();
  list.FieldByName("CatalogVolumeLabel").SetAsString(newLabel);
  list.SeekKey();
}

void TCatalogManagerForm::ResequenceBtnClick() {
  if (!Manager.SSummaryTable.Active()) {
    ui::ShowError(QString::fromUtf8(kNoSource));
    return;
  }
  app::TProgressForm& progress = app::ProgressForm();
  try {
    Manager.Resequence(
        [&progress](const char* caption) {
          // Each stage gets a freshly shown progress window with its own caption; the previous one
          // is hidden first.
          progress.HideForm();
          progress.ShowForm(QString::fromUtf8(caption), false);
        },
        [this](int percent) { SetGauge(percent); });
  } catch (const EResequenceFailed& failure) {
    progress.HideForm();
    // The step decides both the message and what is left loaded. A failure in the summary table
    // drops the source, with a null message because the text has just been shown. A failure in the
    // catalog table opens the list again and keeps the source.
    switch (failure.Step) {
      case EResequenceFailed::SummaryRestructure:
      case EResequenceFailed::SummaryRenumber:
        ui::ShowError(QString::fromUtf8(failure.Step == EResequenceFailed::SummaryRestructure ? kRestructureSummaryFailed
                                                                                             : kRenumberSummaryFailed));
        SourceFailed(nullptr);
        break;
      case EResequenceFailed::CatalogRestructure:
      case EResequenceFailed::CatalogRenumber:
        ui::ShowError(QString::fromUtf8(failure.Step == EResequenceFailed::CatalogRestructure ? kRestructureCatalogFailed
                                                                                             : kRenumberCatalogFailed));
        // The tables are as they were: the list comes back.
        Manager.SSummaryTable.Open();
        RefreshSource();
        break;
    }
    return;
  } catch (...) {
    progress.HideForm();
    // For other errors the list may or may not still be open; RefreshSource does nothing when it
    // is closed.
    RefreshSource();
    throw;
  }
  progress.HideForm();
  RefreshSource();
}

void TCatalogManagerForm::CopyBtnClick(bool move) {
  query::TIsamTable& list = Manager.SSummaryTable;
  if (!list.Active() || list.IsEmpty()) {
    ui::ShowError(QString::fromUtf8(kNothingToCopy));
    return;
  }
  CopyOrMoveVolumes(move);
  // Both sides are refreshed whatever the result: volumes finished before a failure stay copied,
  // and after a move they are gone from the source.
  RefreshSource();
  RefreshDestination();
}

// Works in three stages, each of which can stop the run: check for labels already in the
// destination, compare name lengths with the destination's widths, then copy. Nothing is written
// to the destination's volumes before the last stage. Errors are shown here, and the caller learns
// of them only through false.
bool TCatalogManagerForm::CopyOrMoveVolumes(bool move) {
  const std::string highlighted = CurrentLabel();
  app::TProgressForm& progress = app::ProgressForm();
  TCatalogManager::TCopyCheck check;
  app::TNameFieldLengths destination;
  progress.ShowForm(QStringLiteral("Verifying Copy Operation"), false);
  try {
    check = Manager.VerifyCopy(highlighted, [this](int percent) { SetGauge(percent); });
    progress.HideForm();
    // The widths are needed only when the copy can go on; with existing labels the function
    // returns before using them.
    if (check.ExistingLabels.empty()) destination = Manager.DestinationLengths();
  } catch (const std::exception& e) {
    progress.HideForm();
    ui::ShowError(QString::fromUtf8(e.what()));
    return false;
  }
  // One message for each label found, so three existing labels give three messages. A single one
  // stops the whole copy, including the volumes that have no conflict.
  for (size_t i = 0; i < check.ExistingLabels.size(); ++i) ui::ShowError(QString::fromUtf8(kLabelInDestination));
  if (!check.ExistingLabels.empty()) return false;

  const app::TNameFieldLengths& longest = check.Longest;
  // One field too long is enough. A text exactly as long as the field fits: 64 bytes into a width
  // of 64 passes, 65 brings up the warning.
  if (longest.FileName > destination.FileName || longest.FolderName > destination.FolderName ||
      longest.ArchiveID > destination.ArchiveID) {
    std::string& current = app::ProgramState().CurrentCatalogName;
    // A real copy is needed, because current is a reference into the program state and the next
    // line overwrites it.
    const std::string saved = current;
    current = Manager.DestName;
    ui::TModalResult answer = ui::mrCancel;
    {
      cataloging::TResizeWarningForm resize(this);
      PrepareResizeWarning(resize, destination, longest);
      resize.Table.SetDatabaseName(app::ProgramState().CatalogFolder);
      resize.Table.SetTableName(app::CatalogTableName(Manager.DestName));
      answer = resize.ShowModal();
    }
    // Put back before the answer is tested, so that declining does not leave the destination as
    // the program's current catalog.
    current = saved;
    if (answer != ui::mrOk) return false;
  }

  progress.ShowForm(QStringLiteral("Performing Copy Operation"), false);
  ui::TBusyCursor busy;
  try {
    Manager.CopyVolumes(move, highlighted, [this](int percent) { SetGauge(percent); });
  } catch (const std::exception&) {
    // The progress window goes first so that it does not stay behind the message. The message is a
    // fixed text; the cause in the exception is not shown.
    progress.HideForm();
    ui::ShowError(QString::fromUtf8(kCopyFailed));
    return false;
  }
  progress.HideForm();
  return true;
}

// Gives the general resize window the wording of a copy. It is static and touches only its
// arguments, so it can be used without a catalog manager window.
void TCatalogManagerForm::PrepareResizeWarning(cataloging::TResizeWarningForm& resize,
                                               const app::TNameFieldLengths& destination,
                                               const app::TNameFieldLengths& longest) {
  resize.Memo1->setText(QString::fromUtf8(kResizeMemo1));
  resize.Memo2->setText(QString::fromUtf8(kResizeMemo2));
  resize.Panel3->setText(QStringLiteral("Longest Found"));
  resize.ShowLengths(destination, longest);
}

// Makes the window available by name, so it can be created without including this class. The owner
// becomes its Qt parent and deletes it in the end unless it is closed and deleted earlier.
void RegisterCatalogManagerForm() {
  app::ToolWindows().Register(QStringLiteral("TCatalogManagerForm"),
                              [](QWidget* owner) { return new TCatalogManagerForm(owner); });
}

}  // namespace tools
