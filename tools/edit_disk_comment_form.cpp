/*
 * Lists the volumes of a catalog and edits the comment of the current one, with buttons that copy
 * a neighbour's or the last comment, clear it or bring it back. Grid, memo and navigator share one
 * data source on SummaryTable, so moving its cursor moves all three. SummaryTable2 is a second
 * cursor on the same table, used to measure text. Button writes go through ButtonPost, whose flag
 * keeps the AfterPost event from stepping to the next row. OpenSummaryTable has to run before
 * LocateVolume and before the form is shown, because showing it measures the rows.
 */
#include "tools/edit_disk_comment_form.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "app/progress_form.h"
#include "ui/cool_gauge.h"
#include "app/window_factory.h"
#include "tools/file_comment_rules.h"
#include "ui/common_dialogs.h"
#include "ui/db_field_text.h"
#include "ui/db_grid.h"
#include "ui/db_memo.h"
#include "ui/db_navigator.h"
#include "ui/message_box.h"

namespace tools {
namespace {

constexpr const char* kLoseChanges = "The Current Comment Has Been Changed - Do You Want To Lose The Changes?";
constexpr const char* kSizePicture = "#,###,###,###,###";
// The order is shared with Measured, and the first five entries also pair with kMeasuredFields.
// Changing one array means changing the others and the loops over them.
const char* const kHeadings[6] = {"Volume ID", "Drv", "Disk Capacity", "Space Used", "Free Space", "Comment"};
const char* const kMeasuredFields[5] = {"CatalogVolumeLabel", "CatalogedFrom", "DiskSize", "DiskUsed", "DiskFree"};

// Cuts at the line feed and then at a carriage return: "boxed\r\nin the attic" becomes "boxed\r"
// and then "boxed". A text with neither comes back whole, since substr accepts npos as a length.
std::string FirstLine(const std::string& comment) {
  std::string line = comment.substr(0, comment.find('\n'));
  return line.substr(0, line.find('\r'));
}

}  // namespace

TEditDiskCommentForm::TEditDiskCommentForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("EditDiskCommentForm"));
  setWindowTitle(QStringLiteral("Edit Disk Comments"));
  setMinimumSize(640, 250);
  resize(700, 420);
  SummarySource.SetDataSet(&SummaryTable);

  Grid = new ui::TDBGrid(this);
  Grid->setObjectName(QStringLiteral("Grid"));
  Grid->horizontalHeader()->setObjectName(QStringLiteral("GridHeader"));
  Grid->SetDataSource(&SummarySource);
  Grid->AddColumn("CatalogVolumeLabel", QString::fromUtf8(kHeadings[0]), 90);
  Grid->AddColumn("CatalogedFrom", QString::fromUtf8(kHeadings[1]), 30).Alignment = Qt::AlignCenter;
  for (int i = 2; i < 5; ++i) {
    ui::TDBGridColumn& c = Grid->AddColumn(kMeasuredFields[i], QString::fromUtf8(kHeadings[i]), 100);
    c.Alignment = Qt::AlignRight | Qt::AlignVCenter;
    c.Picture = kSizePicture;
  }
  Grid->AddColumn("CommentStr", QString::fromUtf8(kHeadings[5]), 200);
  for (const char* hidden : {"FilesOnDisk", "FilesInArchives", "DateLastCataloged", "Comment"})
    Grid->AddColumn(hidden, QString::fromUtf8(hidden)).Visible = false;
  Grid->ApplyColumns();
  Grid->SetReadOnly(true);
  Grid->SetRowSelect(true);
  Grid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);

  auto button = [this](const char* caption, const char* name) {
    auto* b = new QPushButton(QString::fromUtf8(caption), this);
    b->setObjectName(QString::fromUtf8(name));
    // Keeps Enter from pressing one of these buttons as the default button of a dialog.
    b->setAutoDefault(false);
    return b;
  };
  CommentMemo = new ui::TDBMemo(this);
  CommentMemo->setObjectName(QStringLiteral("CommentMemo"));
  CommentMemo->SetDataSource(&SummarySource);
  CommentMemo->SetDataField("Comment");
  CommentMemo->setMaximumHeight(90);
  GrabAdvancesBox = new QCheckBox(QStringLiteral("Grab Above or Last Advances"), this);
  GrabAdvancesBox->setObjectName(QStringLiteral("GrabAdvancesBox"));
  GrabAdvancesBox->setChecked(true);
  FontBtn = button("&Font", "FontBtn");
  Navigator = new ui::TDBNavigator(this);
  Navigator->setObjectName(QStringLiteral("Navigator"));
  Navigator->SetDataSource(&SummarySource);
  Navigator->SetVisibleButtons(ui::NavButtons({ui::nbFirst, ui::nbPrior, ui::nbNext, ui::nbLast, ui::nbEdit,
                                               ui::nbPost, ui::nbCancel, ui::nbRefresh}));
  CloseBtn = button("&Close", "CloseBtn");
  HelpBtn = button("&Help", "HelpBtn");
  GrabAboveBtn = button("Grab &Above", "GrabAboveBtn");
  GrabBelowBtn = button("Grab &Below", "GrabBelowBtn");
  GrabLastBtn = button("Grab &Last", "GrabLastBtn");
  ZapBtn = button("&Zap Comment", "ZapBtn");
  UndoZapBtn = button("&Undo Zap", "UndoZapBtn");
  UndoZapBtn->setEnabled(false);
  SetHelpButton(HelpBtn);

  // Wraps a handler so that a table error ends in a message box. Qt does not support exceptions
  // that leave a slot and pass through its event loop.
  auto guarded = [this](void (TEditDiskCommentForm::*action)()) {
    return [this, action] {
      try {
        (this->*action)();
      } catch (const std::exception& e) {
        ui::ShowError(QString::fromUtf8(e.what()));
      }
    };
  };
  connect(GrabAboveBtn, &QPushButton::clicked, this, guarded(&TEditDiskCommentForm::GrabAboveClick));
  connect(GrabBelowBtn, &QPushButton::clicked, this, guarded(&TEditDiskCommentForm::GrabBelowClick));
  connect(GrabLastBtn, &QPushButton::clicked, this, guarded(&TEditDiskCommentForm::GrabLastClick));
  connect(ZapBtn, &QPushButton::clicked, this, guarded(&TEditDiskCommentForm::ZapClick));
  connect(UndoZapBtn, &QPushButton::clicked, this, guarded(&TEditDiskCommentForm::UndoZapClick));
  connect(FontBtn, &QPushButton::clicked, this, guarded(&TEditDiskCommentForm::FontBtnClick));
  connect(CloseBtn, &QPushButton::clicked, this, [this] { CloseBtnClick(); });

  auto* root = new QVBoxLayout(this);
  root->addWidget(Grid, 1);
  auto* commentRow = new QGridLayout;
  commentRow->addWidget(new QLabel(QStringLiteral("Disk Comment"), this), 0, 0);
  commentRow->addWidget(CommentMemo, 1, 0, 2, 1);
  commentRow->addWidget(GrabAdvancesBox, 1, 1);
  commentRow->addWidget(FontBtn, 2, 1);
  commentRow->setColumnStretch(0, 1);
  root->addLayout(commentRow);
  auto* bottom = new QGridLayout;
  bottom->addWidget(Navigator, 0, 0, 1, 5);
  bottom->addWidget(GrabAboveBtn, 1, 0);
  bottom->addWidget(GrabBelowBtn, 1, 1);
  bottom->addWidget(GrabLastBtn, 1, 2);
  bottom->addWidget(ZapBtn, 1, 3);
  bottom->addWidget(UndoZapBtn, 1, 4);
  bottom->addWidget(CloseBtn, 0, 5);
  bottom->addWidget(HelpBtn, 1, 5);
  root->addLayout(bottom);

  // The properties are named before RestoreState, and the widgets already hold their defaults by
  // then. The fonts matter beyond looks, because SizeColumns measures with the grid's font.
  RememberProperty(GrabAdvancesBox, "checked");
  RememberProperty(Grid, "font");
  RememberProperty(Grid->horizontalHeader(), "font");
  RememberProperty(CommentMemo, "font");
  RestoreState();

  // Runs for posts by the user and by the buttons alike, so Grab Last repeats whichever comment
  // was saved last. Only a user's post moves on here; the button handlers decide for themselves
  // whether to advance.
  SummaryTable.AfterPost = [this](data::TDataSet& table) {
    LastComment = table.FieldByName("Comment").AsString();
    if (!ButtonPosting) table.Next();
  };
  SummaryTable.AfterEdit = [this](data::TDataSet&) {
    if (isVisible()) CommentMemo->setFocus();
  };
  // Undo Zap writes to the current row, so it is switched off as soon as the cursor moves.
  // Otherwise the saved comment could land on a different volume. The visibility test leaves the
  // focus alone while the table is positioned before the form is shown.
  SummaryTable.AfterScroll = [this](data::TDataSet&) {
    UndoZapBtn->setEnabled(false);
    if (isVisible()) CommentMemo->setFocus();
  };
  SummaryTable.OnCalcFields = [](data::TDataSet& row) {
    row.FieldByName("CommentStr").SetAsString(FirstLine(row.FieldByName("Comment").AsString()));
  };
}

// Closes the tables while the data source and the widgets bound to it still exist; the child
// widgets are deleted later, by the base class.
TEditDiskCommentForm::~TEditDiskCommentForm() {
  SummaryTable.Close();
  SummaryTable2.Close();
}

void TEditDiskCommentForm::OpenSummaryTable(const std::string& folder, const std::string& tableName) {
  SummaryTable.Close();
  SummaryTable.SetDatabaseName(folder);
  SummaryTable.SetTableName(tableName);
  // The calculated field is added next to the table's own fields once. A later call finds it and
  // skips the block, so no field is created twice.
  if (SummaryTable.FindField("CommentStr") == nullptr) {
    SummaryTable.UpdateFieldDefs();
    SummaryTable.CreateFields();
    SummaryTable.CreateField<data::TStringField>("CommentStr", data::fkCalculated, 50);
  }
  SummaryTable.Open();
  // The second table is only pointed at the data here; SizeColumns opens and closes it around each
  // walk.
  SummaryTable2.SetDatabaseName(folder);
  SummaryTable2.SetTableName(tableName);
}

// The label goes into the key being entered, not into a row. A label without an exact match
// throws, so the caller never goes on with some other volume's row as if it were the one asked
// for.
void TEditDiskCommentForm::LocateVolume(const std::string& catalogVolumeLabel) {
  SummaryTable.BeginKeyEntry();
  SummaryTable.FieldByName("CatalogVolumeLabel").SetAsString(catalogVolumeLabel);
  if (!SummaryTable.SeekKey()) throw std::runtime_error("Volume " + catalogVolumeLabel + " is not in the catalog");
}

void TEditDiskCommentForm::showEvent(QShowEvent* event) {
  ui::TForm::showEvent(event);
  // Each showing starts with nothing to repeat, so Grab Last does nothing until a post or another
  // grab has filled LastComment.
  LastComment.clear();
  ButtonPosting = false;
  SizeColumns();
}

// Finds the widest text of each measured column by walking SummaryTable2, so the row selected in
// the list stays where it is. It runs on each show and again after a font change, since every
// width depends on the font.
void TEditDiskCommentForm::SizeColumns() {
  const QFontMetrics metrics(Grid->font());
  app::TProgressForm& progress = app::ProgressForm();
  progress.ShowForm(QStringLiteral("Calculating Column Widths"), true);
  // Widths start at the headings, so an empty table still gets readable columns. Entry 5 is not
  // widened by any comment and later serves as the minimum for the comment column.
  for (int i = 0; i < 6; ++i) Measured[i] = metrics.horizontalAdvance(QString::fromUtf8(kHeadings[i]));
  try {
    SummaryTable2.Open();
    const int count = SummaryTable2.RecordCount();
    int done = 0;
    for (SummaryTable2.First(); !SummaryTable2.Eof();) {
      for (int i = 0; i < 5; ++i) {
        const data::TField& field = SummaryTable2.FieldByName(kMeasuredFields[i]);
        // Sizes are measured as displayed, with separators: 1440000000000 counts as
        // "1,440,000,000,000", not as 13 digits.
        const std::string text = ui::FieldDisplayText(field, i >= 2 ? kSizePicture : "");
        Measured[i] = std::max(Measured[i], metrics.horizontalAdvance(QString::fromStdString(text)));
      }
      if (progress.CancelRequested()) break;
      ++done;
      // With 3 records the gauge goes to 33, 67 and 100. The test on count avoids a division by
      // zero.
      if (count > 0) progress.ProgressBar->StoreProgress(static_cast<int>(std::lround(done * 100.0 / count)));
      SummaryTable2.Next();
      // Lets the progress window handle a click on Cancel, which is looked at after the next row
      // is measured.
      ui::ProcessMessages();
    }
  } catch (const std::exception&) {
  }
  // Reached after a full, cancelled or failed walk alike. An error is swallowed above, and the
  // widths gathered so far are used.
  SummaryTable2.Close();
  progress.HideForm();
  // A capital and a letter with a descender give the full height of a text line in the chosen
  // font.
  const int rowHeight = metrics.boundingRect(QStringLiteral("Pj")).height() + 8;
  Grid->SetRowHeight(rowHeight);
  Grid->horizontalHeader()->setMinimumHeight(rowHeight);
  for (int i = 0; i < 5; ++i) Grid->Column(Grid->ColumnIndex(kMeasuredFields[i])).Width = Measured[i] + 8;
  SizeCommentColumn();
}

// Gives the comment column what the five measured columns leave over, but at least its heading.
// With a grid of 700, measured widths adding up to 400 and a heading of 60, the rest is 700 - 84 -
// 400 = 216 and the column gets 224. At 500 the rest is 16, so the heading wins and the column
// gets 68.
void TEditDiskCommentForm::SizeCommentColumn() {
  int rest = Grid->width() - 84;
  for (int i = 0; i < 5; ++i) rest -= Measured[i];
  Grid->Column(Grid->ColumnIndex("CommentStr")).Width = (rest > Measured[5] ? rest : Measured[5]) + 8;
  Grid->ApplyColumns();
}

void TEditDiskCommentForm::resizeEvent(QResizeEvent* event) {
  ui::TForm::resizeEvent(event);
  // Until the first show, Measured holds zeros and there is nothing to lay out by.
  if (isVisible()) SizeCommentColumn();
}

bool TEditDiskCommentForm::HasRows() { return SummaryTable.Active() && !SummaryTable.IsEmpty(); }

// Posts with the flag up, so AfterPost leaves the cursor on this row. The flag must drop on
// failure too, or later posts by the user would stop moving on.
void TEditDiskCommentForm::ButtonPost() {
  ButtonPosting = true;
  try {
    SummaryTable.Post();
  } catch (...) {
    ButtonPosting = false;
    throw;
  }
  ButtonPosting = false;
}

// A blank comment is ignored, so a grab never wipes out existing text, and it does not advance
// either. Edit is called only from the browse state, which lets an edit already under way simply
// continue.
void TEditDiskCommentForm::PutComment(const std::string& comment, bool advance) {
  if (TrimText(comment).empty()) return;
  if (SummaryTable.State() == data::dsBrowse) SummaryTable.Edit();
  SummaryTable.FieldByName("Comment").SetAsString(comment);
  ButtonPost();
  if (advance) SummaryTable.Next();
}

void TEditDiskCommentForm::GrabAboveClick() {
  if (!HasRows()) return;
  SummaryTable.Prior();
  // Bof here means there was no row to step to, so the cursor is still on the starting row.
  // Reaching the first row from the second does not count, and its comment can be grabbed.
  if (SummaryTable.Bof()) return;
  LastComment = SummaryTable.FieldByName("Comment").AsString();
  // Back to the row being filled; PutComment writes wherever the cursor stands.
  SummaryTable.Next();
  PutComment(LastComment, GrabAdvancesBox->isChecked());
}

void TEditDiskCommentForm::GrabBelowClick() {
  if (!HasRows()) return;
  SummaryTable.Next();
  if (SummaryTable.Eof()) return;
  // Remembered even when blank. The blank is not written, but Grab Last then has nothing to
  // repeat.
  LastComment = SummaryTable.FieldByName("Comment").AsString();
  SummaryTable.Prior();
  // Never advances, whatever the check box says: the next row is the one the comment came from.
  PutComment(LastComment, false);
}

void TEditDiskCommentForm::GrabLastClick() {
  if (!HasRows()) return;
  PutComment(LastComment, GrabAdvancesBox->isChecked());
}

void TEditDiskCommentForm::ZapClick() {
  if (!HasRows()) return;
  const std::string comment = SummaryTable.FieldByName("Comment").AsString();
  // Leaves before ZapComment is touched, so zapping a blank row does not lose the text saved by an
  // earlier zap.
  if (TrimText(comment).empty()) return;
  ZapComment = comment;
  if (SummaryTable.State() == data::dsBrowse) SummaryTable.Edit();
  SummaryTable.FieldByName("Comment").Clear();
  // AfterPost now takes the cleared comment as LastComment, so Grab Last does nothing straight
  // after a zap.
  ButtonPost();
  UndoZapBtn->setEnabled(true);
}

void TEditDiskCommentForm::UndoZapClick() {
  if (!HasRows()) return;
  // Restores a single level. The button is enabled only while the cursor is still on the zapped
  // row, so the text returns to where it was.
  if (SummaryTable.State() == data::dsBrowse) SummaryTable.Edit();
  SummaryTable.FieldByName("Comment").SetAsString(ZapComment);
  ButtonPost();
  UndoZapBtn->setEnabled(false);
}

void TEditDiskCommentForm::FontBtnClick() {
  // Saves an edit in progress before the dialog opens and stays on its row. This happens even if
  // the dialog is then cancelled.
  if (SummaryTable.State() == data::dsEdit || SummaryTable.State() == data::dsInsert) ButtonPost();
  ui::TFontDialog dialog;
  dialog.Font = Grid->font();
  if (!dialog.Execute()) return;
  Grid->setFont(dialog.Font);
  Grid->horizontalHeader()->setFont(dialog.Font);
  CommentMemo->setFont(dialog.Font);
  SizeColumns();
  Grid->viewport()->update();
}

// Without a pending edit the form may close at once. Otherwise the user must agree to lose the
// changes; a No keeps both the form and the edit.
bool TEditDiskCommentForm::CanClose() {
  const data::TDataSetState state = SummaryTable.State();
  if (state != data::dsEdit && state != data::dsInsert) return true;
  if (!ui::AskYesNo(QString::fromUtf8(kLoseChanges))) return false;
  SummaryTable.Cancel();
  return true;
}

void TEditDiskCommentForm::CloseBtnClick() {
  if (CanClose()) SetModalResult(ui::mrCancel);
}

void RegisterEditDiskCommentForm() {
  app::ToolWindows().Register(QStringLiteral("TEditDiskCommentForm"),
                              [](QWidget* owner) { return new TEditDiskCommentForm(owner); });
}

}  // namespace tools
