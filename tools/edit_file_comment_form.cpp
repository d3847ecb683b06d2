/*
 * Lists the files of a catalog that pass a filter and edits the comment and category code of the
 * current row, with buttons to copy, clear, restore or spread these values. SetUp stores the table
 * names and filter criteria, and OpenCatalogTable then opens the catalog with the filter on. Bound
 * widgets follow the table's cursor, and a second table follows the category code to supply its
 * description. Button writes go through ButtonPost, whose flag tells AfterPost not to step on.
 * DoClose drops the filter's word list and, for mode 11, the lookup table.
 */
#include "tools/edit_file_comment_form.h"

#include <QCheckBox>
#include <QDate>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/program_state.h"
#include "app/progress_form.h"
#include "app/short_strings.h"
#include "ui/cool_gauge.h"
#include "app/report_windows.h"
#include "app/window_factory.h"
#include "platform/date_time.h"
#include "reports/file_report_selection.h"
#include "ui/db_edit.h"
#include "ui/db_grid.h"
#include "ui/db_memo.h"
#include "ui/db_navigator.h"
#include "ui/message_box.h"

namespace tools {
namespace {

constexpr const char* kBufferFull =
    "An Internal Buffer Has Completely Filled.\r\n\r\nChanging A Category Or Comment Could Result In That File Entry "
    "\"Disappearing\" From This List.\r\n\r\nDon't Worry... No Data Loss Has Occurred.  It Might Be Better To Exit "
    "This Editor And Then Come Back.";
constexpr const char* kNoFileEntry = "No File Entry Selected";
constexpr const char* kLoseChanges = "The Current Comment Has Been Changed - Do You Want To Lose The Changes?";
// Shared by FormShow and resizeEvent, so the attribute field appears at the same width whether the
// form opens or is resized.
constexpr int kWideEnoughForAttribute = 706;

// Built from year, month and day alone, so it carries no time of day.
double Today() {
  const QDate today = QDate::currentDate();
  return platform::EncodeDate(today.year(), today.month(), today.day());
}

}  // namespace

// Builds and wires the widgets but opens no table; SetUp and OpenCatalogTable do that. The table
// events are attached last, when the widgets they touch exist.
TEditFileCommentForm::TEditFileCommentForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("EditFileCommentForm"));
  setWindowTitle(QStringLiteral("Edit File Comments"));
  setMinimumSize(640, 430);
  resize(780, 560);
  // Stands as the default that SetUp replaces only for mode 6 with a date given.
  DateCriterion = Today();
  CatalogSource.SetDataSet(&CatalogTable);
  CategorySource.SetDataSet(&CategoryTable);

  Grid = new ui::TDBGrid(this);
  Grid->setObjectName(QStringLiteral("Grid"));
  Grid->SetDataSource(&CatalogSource);
  Grid->AddColumn("FileName", QStringLiteral("FileName"), 70);
  Grid->AddColumn("VolumeLabel", QStringLiteral("Volume Label"), 100);
  Grid->AddColumn("FolderName", QStringLiteral("Folder Name"), 70);
  Grid->AddColumn("ArchiveID", QStringLiteral("Archive ID"), 70);
  Grid->AddColumn("FileSize", QStringLiteral("File Size"), 80).Picture = "###,###,###,###";
  Grid->AddColumn("DateModified", QStringLiteral("Date Modified"), 76);
  Grid->AddColumn("TimeModified", QStringLiteral("Time Modified"), 76);
  Grid->AddColumn("AttributeStr", QStringLiteral("Attribute"), 50);
  Grid->AddColumn("CategoryCode", QStringLiteral("Category Code"), 76);
  Grid->AddColumn("CommentStr", QStringLiteral("Comment"), 250);
  for (const char* hidden : {"Attribute", "Comment", "Tag"}) Grid->AddColumn(hidden, QString::fromUtf8(hidden)).Visible = false;
  Grid->ApplyColumns();
  // The list itself is not editable; changes are typed into CommentMemo and CategoryEdit, which
  // share its data source.
  Grid->SetReadOnly(true);
  Grid->SetRowSelect(true);

  auto check = [this](const char* caption, const char* name, bool on) {
    auto* box = new QCheckBox(QString::fromUtf8(caption), this);
    box->setObjectName(QString::fromUtf8(name));
    box->setChecked(on);
    return box;
  };
  auto button = [this](const char* caption, const char* name) {
    auto* b = new QPushButton(QString::fromUtf8(caption), this);
    b->setObjectName(QString::fromUtf8(name));
    b->setAutoDefault(false);
    return b;
  };
  auto field = [this](const char* fieldName, const char* name) {
    auto* e = new ui::TDBEdit(this);
    e->setObjectName(QString::fromUtf8(name));
    e->SetDataSource(&CatalogSource);
    e->SetDataField(fieldName);
    e->SetDataReadOnly(true);
    return e;
  };

  auto* searchLabel = new QLabel(QStringLiteral("Filename Search:"), this);
  SearchEdit = new QLineEdit(this);
  SearchEdit->setObjectName(QStringLiteral("SearchEdit"));
  SearchEdit->setStyleSheet(QStringLiteral("background-color: yellow;"));
  // textEdited fires only for the user's typing, not for setText, so writing the upper-case text
  // back does not call this handler again.
  connect(SearchEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
    const QString upper = text.toUpper();
    if (upper != text) {
      // setText puts the cursor at the end. Restoring the position lets the user go on typing in
      // the middle of the text.
      const int at = SearchEdit->cursorPosition();
      SearchEdit->setText(upper);
      SearchEdit->setCursorPosition(at);
    }
    SearchChanged(upper);
  });
  ShowFolderBox = check("Show Folder Name", "ShowFolderBox", true);
  ShowArchiveBox = check("Show Archive ID", "ShowArchiveBox", true);
  ShowDateTimeBox = check("Show Date/Time", "ShowDateTimeBox", true);
  // toggled fires for changes made by code as well as by clicks, so a box set by the program also
  // updates the columns.
  for (QCheckBox* box : {ShowFolderBox, ShowArchiveBox, ShowDateTimeBox})
    connect(box, &QCheckBox::toggled, this, [this] { ApplyShowBoxes(); });
  OpenBtn = button("&Open", "OpenBtn");
  Grid->OnCellDoubleClick = [this] { OpenBtnClick(); };
  Opener.Starter.OnSpawnError = [](int errorNumber) {
    // The number is shown as an unsigned 16-bit value, so -1 would read as 65535.
    ui::ShowError(QStringLiteral("Error #") + QString::number(static_cast<uint16_t>(errorNumber)) +
                  QStringLiteral(" Occurred While Attempting To Open The Selected File"));
  };

  CommentMemo = new ui::TDBMemo(this);
  CommentMemo->setObjectName(QStringLiteral("CommentMemo"));
  CommentMemo->SetDataSource(&CatalogSource);
  CommentMemo->SetDataField("Comment");
  CategoryEdit = new ui::TDBEdit(this);
  CategoryEdit->setObjectName(QStringLiteral("CategoryEdit"));
  CategoryEdit->SetDataSource(&CatalogSource);
  CategoryEdit->SetDataField("CategoryCode");
  CategoryEdit->SetCharCase(ui::ecUpperCase);
  // The same limit of 6 is applied where a category is saved for Undo Zap.
  CategoryEdit->setMaxLength(6);
  SelectCategoryBtn = new QToolButton(this);
  SelectCategoryBtn->setObjectName(QStringLiteral("SelectCategoryBtn"));
  SelectCategoryBtn->setText(QStringLiteral("..."));
  SelectCategoryBtn->setToolTip(QStringLiteral("Select From A List"));
  connect(SelectCategoryBtn, &QToolButton::clicked, this, [this] { SelectCategoryClick(); });
  DescriptionEdit = new ui::TDBEdit(this);
  DescriptionEdit->setObjectName(QStringLiteral("DescriptionEdit"));
  DescriptionEdit->SetDataSource(&CategorySource);
  DescriptionEdit->SetDataField("Description");
  DescriptionEdit->SetDataReadOnly(true);
  ZapBtn = button("&Zap Category+Comment", "ZapBtn");
  UndoZapBtn = button("&Undo Zap", "UndoZapBtn");
  UndoZapBtn->setEnabled(false);
  CopyToBlankBtn = button("Copy To &Blank", "CopyToBlankBtn");
  GrabAdvancesBox = check("Grab Above or Last Advances", "GrabAdvancesBox", true);

  FileNameEdit = field("FileName", "FileNameEdit");
  FolderEdit = field("FolderName", "FolderEdit");
  ArchiveEdit = field("ArchiveID", "ArchiveEdit");
  SizeEdit = field("FileSize", "SizeEdit");
  DateEdit = field("DateModified", "DateEdit");
  TimeEdit = field("TimeModified", "TimeEdit");
  AttributeEdit = field("AttributeStr", "AttributeEdit");
  AttributeLabel = new QLabel(QStringLiteral("File Attribute"), this);

  Navigator = new ui::TDBNavigator(this);
  Navigator->setObjectName(QStringLiteral("Navigator"));
  Navigator->SetDataSource(&CatalogSource);
  Navigator->SetVisibleButtons(ui::NavButtons({ui::nbFirst, ui::nbPrior, ui::nbNext, ui::nbLast, ui::nbEdit,
                                               ui::nbPost, ui::nbCancel, ui::nbRefresh}));
  CloseBtn = button("&Close", "CloseBtn");
  HelpBtn = button("&Help", "HelpBtn");
  GrabAboveBtn = button("Grab &Above", "GrabAboveBtn");
  GrabBelowBtn = button("Grab &Below", "GrabBelowBtn");
  GrabLastBtn = button("Grab &Last", "GrabLastBtn");
  SetHelpButton(HelpBtn);

  // Turns an exception from a handler into a message box, as Qt does not support exceptions thrown
  // out of a slot.
  auto guarded = [this](void (TEditFileCommentForm::*action)()) {
    return [this, action] {
      try {
        (this->*action)();
      } catch (const std::exception& e) {
        ui::ShowError(QString::fromUtf8(e.what()));
      }
    };
  };
  connect(ZapBtn, &QPushButton::clicked, this, guarded(&TEditFileCommentForm::ZapClick));
  connect(UndoZapBtn, &QPushButton::clicked, this, guarded(&TEditFileCommentForm::UndoZapClick));
  connect(CopyToBlankBtn, &QPushButton::clicked, this, guarded(&TEditFileCommentForm::CopyToBlankClick));
  connect(GrabAboveBtn, &QPushButton::clicked, this, guarded(&TEditFileCommentForm::GrabAboveClick));
  connect(GrabBelowBtn, &QPushButton::clicked, this, guarded(&TEditFileCommentForm::GrabBelowClick));
  connect(GrabLastBtn, &QPushButton::clicked, this, guarded(&TEditFileCommentForm::GrabLastClick));
  connect(CloseBtn, &QPushButton::clicked, this, [this] { CloseBtnClick(); });
  connect(OpenBtn, &QPushButton::clicked, this, guarded(&TEditFileCommentForm::OpenBtnClick));

  // Layout: the list over the search line, the edit area and the row's
  // read-only fields, with the navigator and buttons at the bottom.
  auto* root = new QVBoxLayout(this);
  root->addWidget(Grid, 1);
  auto* searchRow = new QHBoxLayout;
  searchRow->addWidget(searchLabel);
  searchRow->addWidget(SearchEdit, 1);
  searchRow->addWidget(ShowFolderBox);
  searchRow->addWidget(ShowArchiveBox);
  searchRow->addWidget(ShowDateTimeBox);
  searchRow->addWidget(OpenBtn);
  root->addLayout(searchRow);

  auto* editRow = new QHBoxLayout;
  auto* commentColumn = new QVBoxLayout;
  commentColumn->addWidget(new QLabel(QStringLiteral("File Comment"), this));
  CommentMemo->setMinimumHeight(64);
  CommentMemo->setMaximumHeight(110);
  commentColumn->addWidget(CommentMemo, 1);
  editRow->addLayout(commentColumn, 3);
  auto* categoryColumn = new QVBoxLayout;
  categoryColumn->addWidget(new QLabel(QStringLiteral("File Category Code"), this));
  auto* codeRow = new QHBoxLayout;
  CategoryEdit->setMaximumWidth(90);
  codeRow->addWidget(CategoryEdit);
  codeRow->addWidget(SelectCategoryBtn);
  codeRow->addWidget(DescriptionEdit, 1);
  categoryColumn->addLayout(codeRow);
  auto* zapRow = new QHBoxLayout;
  zapRow->addWidget(ZapBtn);
  zapRow->addWidget(UndoZapBtn);
  zapRow->addWidget(CopyToBlankBtn);
  categoryColumn->addLayout(zapRow);
  categoryColumn->addWidget(GrabAdvancesBox);
  categoryColumn->addStretch(1);
  editRow->addLayout(categoryColumn, 2);
  root->addLayout(editRow);

  auto* info = new QGridLayout;
  auto label = [this](const char* caption) { return new QLabel(QString::fromUtf8(caption), this); };
  info->addWidget(label("Filename"), 0, 0);
  info->addWidget(FileNameEdit, 0, 1);
  info->addWidget(label("File Size"), 0, 2);
  info->addWidget(SizeEdit, 0, 3);
  info->addWidget(label("Folder"), 1, 0);
  info->addWidget(FolderEdit, 1, 1);
  info->addWidget(label("Date Modified"), 1, 2);
  info->addWidget(DateEdit, 1, 3);
  info->addWidget(label("Archive ID"), 2, 0);
  info->addWidget(ArchiveEdit, 2, 1);
  info->addWidget(label("Time Modified"), 2, 2);
  info->addWidget(TimeEdit, 2, 3);
  info->addWidget(AttributeLabel, 0, 4);
  info->addWidget(AttributeEdit, 0, 5);
  info->setColumnStretch(1, 1);
  root->addLayout(info);

  auto* bottom = new QGridLayout;
  bottom->addWidget(Navigator, 0, 0, 1, 3);
  bottom->addWidget(GrabAboveBtn, 1, 0);
  bottom->addWidget(GrabBelowBtn, 1, 1);
  bottom->addWidget(GrabLastBtn, 1, 2);
  bottom->addWidget(CloseBtn, 0, 3);
  bottom->addWidget(HelpBtn, 1, 3);
  bottom->setColumnStretch(0, 1);
  bottom->setColumnStretch(1, 1);
  bottom->setColumnStretch(2, 1);
  root->addLayout(bottom);

  // These properties are registered before RestoreState, after the boxes have received their
  // defaults.
  for (QCheckBox* box : {GrabAdvancesBox, ShowArchiveBox, ShowFolderBox, ShowDateTimeBox})
    RememberProperty(box, "checked");
  RestoreState();

  CatalogTable.BeforePost = [this](data::TDataSet&) { BeforePost(); };
  CatalogTable.AfterPost = [this](data::TDataSet&) { AfterPost(); };
  CatalogTable.AfterScroll = [this](data::TDataSet&) { AfterScroll(); };
  CatalogTable.OnCalcFields = [this](data::TDataSet& row) { CalcFields(row); };
  // Installed here, but it takes effect when OpenCatalogTable turns filtering on. The criteria it
  // reads must have been set by SetUp before that.
  CatalogTable.SetOnFilterRecord([this](data::TDataSet& row, bool& accept) { accept = Passes(row); });
}

// Closes the tables while the data sources and child widgets still exist.
TEditFileCommentForm::~TEditFileCommentForm() {
  CatalogTable.Close();
  CategoryTable.Close();
  PointerTable.Close();
}

// Points the tables at their folders and stores the filter criteria. The category table is opened
// here, but the catalog table only gets its name, so the caller must still call OpenCatalogTable.
void TEditFileCommentForm::SetUp(const std::string& systemFolder, const std::string& catalogFolder,
                                 const std::string& catalogTable, const app::TFileCommentFilter& filter) {
  CategoryTable.Close();
  CategoryTable.SetDatabaseName(systemFolder);
  CategoryTable.SetTableName("Categories");
  // Ties the category table to the current file's CategoryCode, so DescriptionEdit follows the
  // cursor without code of its own.
  CategoryTable.SetMasterSource(&CatalogSource);
  CategoryTable.SetMasterFields("CategoryCode");
  CategoryTable.Open();
  CatalogTable.Close();
  CatalogTable.SetDatabaseName(catalogFolder);
  CatalogTable.SetTableName(catalogTable);
  // Only this mode looks rows up in a pointer table. PointerHasTag seeks an exact FTag key and
  // returns false when there is none, so the table must stay open as long as the filter is in use.
  if (filter.FilterMode == 11) {
    PointerTable.Close();
    PointerTable.SetDatabaseName(systemFolder);
    PointerTable.SetTableName("ImportCmtPtrs");
    PointerTable.SetIndexFieldNames("FTag");
    PointerTable.Open();
    PointerHasTag = [this](int32_t tag) {
      PointerTable.BeginKeyEntry();
      PointerTable.FieldByName("FTag").SetAsInteger(tag);
      return PointerTable.SeekKey();
    };
  }
  FilterMode = filter.FilterMode;
  CompareOp = filter.FilterOperator;
  SizeCriterion = filter.FilterSize;
  WordsRequired = filter.FilterMatchesRequired;
  if (filter.FilterMode == 6 && filter.HasFilterDate) DateCriterion = filter.FilterDate;
  // The specs are appended to those already held. DoClose empties the list, which keeps the specs
  // of one run out of the next.
  FilterSpecs.insert(FilterSpecs.end(), filter.FilterSpecs.begin(), filter.FilterSpecs.end());
}

// The calculated fields are created beside the table's own before opening, and only once; a second
// call finds AttributeStr and skips the block.
void TEditFileCommentForm::OpenCatalogTable() {
  if (CatalogTable.FindField("AttributeStr") == nullptr) {
    CatalogTable.UpdateFieldDefs();
    CatalogTable.CreateFields();
    CatalogTable.CreateField<data::TStringField>("AttributeStr", data::fkCalculated, 8);
    CatalogTable.CreateField<data::TStringField>("CommentStr", data::fkCalculated, 50);
  }
  // Filtering is on before Open, so the first row shown has already passed the filter.
  CatalogTable.SetFiltered(true);
  CatalogTable.Open();
  CatalogTable.FieldByName("FileSize").SetDisplayFormat("###,###,###,###");
}

// Fills the two columns that are not stored, from the row passed in, which need not be the one the
// cursor is on.
void TEditFileCommentForm::CalcFields(data::TDataSet& row) {
  row.FieldByName("AttributeStr").SetAsString(app::AttributeLetters(row.FieldByName("Attribute").AsInteger()));
  row.FieldByName("CommentStr").SetAsString(app::CommentFirstLine(row.FieldByName("Comment").AsString()));
}

// Walks all listed rows to find the widest file name, folder and archive ID. It moves the cursor
// of the table the grid shows, and so ends on the first row. A cancel keeps the widths found so
// far.
void TEditFileCommentForm::CalculateColumnWidths() {
  app::TProgressForm& progress = app::ProgressForm();
  progress.ShowForm(QStringLiteral("Calculating Column Sizes For Comment Editor"), true);
  const QFontMetrics metrics(Grid->font());
  int widest[3] = {0, 0, 0};
  const char* const fields[3] = {"FileName", "FolderName", "ArchiveID"};
  // Our cells keep the style's text margins on top of the 6 pixels.
  const int margins = 2 * (Grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, Grid) + 1);
  auto apply = [&] {
    for (int i = 0; i < 3; ++i) {
      // Columns whose text needs 64 pixels or less keep their present width. A widest text of 100
      // with a style margin of 2 gives margins of 2 * (2 + 1) = 6 and a width of 100 + 6 + 6 =
      // 112.
      if (widest[i] <= 64) continue;
      Grid->Column(Grid->ColumnIndex(fields[i])).Width = widest[i] + 6 + margins;
    }
    Grid->ApplyColumns();
  };
  try {
    const int count = CatalogTable.RecordCount();
    int done = 0;
    for (CatalogTable.First(); !CatalogTable.Eof(); CatalogTable.Next()) {
      for (int i = 0; i < 3; ++i)
        widest[i] = std::max(widest[i], metrics.horizontalAdvance(
                                            QString::fromStdString(CatalogTable.FieldByName(fields[i]).AsString())));
      ++done;
      // Guards the division. The range test below keeps the gauge within 0 to 100 even if the
      // count does not match the rows walked.
      if (count > 0) {
        const long percent = std::lround(done * 100.0 / count);
        if (percent >= 0 && percent <= 100) progress.ProgressBar->StoreProgress(static_cast<int>(percent));
      }
      // Messages are handled before the test, so a click on Cancel waiting in the queue stops the
      // walk at this row.
      ui::ProcessMessages();
      if (progress.CancelRequested()) break;
    }
    CatalogTable.First();
  } catch (const std::exception&) {
    progress.HideForm();
    // A failed walk still applies what it measured and then passes the error on to the caller.
    apply();
    throw;
  }
  progress.HideForm();
  apply();
}

// Sets widths supplied by the caller in place of a walk. Zero or a negative value leaves a column
// as it is. There is no minimum, so a small positive value also narrows a column.
void TEditFileCommentForm::WidenNameColumns(int fileNamePixels, int folderNamePixels, int archiveIdPixels) {
  const std::pair<const char*, int> widths[] = {
      {"FileName", fileNamePixels}, {"FolderName", folderNamePixels}, {"ArchiveID", archiveIdPixels}};
  for (const auto& [field, pixels] : widths)
    if (pixels > 0) Grid->Column(Grid->ColumnIndex(field)).Width = pixels;
  Grid->ApplyColumns();
}

void TEditFileCommentForm::showEvent(QShowEvent* event) {
  ui::TForm::showEvent(event);
  FormShow();
}

// Runs on each show. ButtonPosting is lowered so that the first post by the user advances, and the
// column boxes are applied to the grid. The attribute field is set from the current width, because
// resizeEvent ignores sizes that came before LayoutActive was raised.
void TEditFileCommentForm::FormShow() {
  LayoutActive = true;
  ButtonPosting = false;
  ResetForShow();
  ApplyShowBoxes();
  AttributeLabel->setVisible(width() >= kWideEnoughForAttribute);
  AttributeEdit->setVisible(width() >= kWideEnoughForAttribute);
}

void TEditFileCommentForm::resizeEvent(QResizeEvent* event) {
  ui::TForm::resizeEvent(event);
  // Before the first show there is nothing to decide; FormShow sets the field for the width the
  // form then has.
  if (!LayoutActive) return;
  const bool wide = event->size().width() >= kWideEnoughForAttribute;
  AttributeLabel->setVisible(wide);
  AttributeEdit->setVisible(wide);
}

// The date and time columns share one box. Hiding a column only changes the view: the fields stay
// in the table and in the edits below.
void TEditFileCommentForm::ApplyShowBoxes() {
  Grid->Column(Grid->ColumnIndex("FolderName")).Visible = ShowFolderBox->isChecked();
  Grid->Column(Grid->ColumnIndex("ArchiveID")).Visible = ShowArchiveBox->isChecked();
  Grid->Column(Grid->ColumnIndex("DateModified")).Visible = ShowDateTimeBox->isChecked();
  Grid->Column(Grid->ColumnIndex("TimeModified")).Visible = ShowDateTimeBox->isChecked();
  Grid->ApplyColumns();
}

bool TEditFileCommentForm::HasRows() { return CatalogTable.Active() && !CatalogTable.IsEmpty(); }

// Hands the row's Tag to NoteBeforePost before the change is written. A true result only brings up
// the notice that entries may vanish from the list; the post itself goes on.
void TEditFileCommentForm::BeforePost() {
  if (NoteBeforePost(CatalogTable.FieldByName("Tag").AsInteger()))
    ui::ShowInformation(QString::fromUtf8(kBufferFull));
}

// Each post, by the user or by a button, becomes what Grab Last repeats. Only a user's post steps
// to the next row here, since the button handlers choose that themselves.
void TEditFileCommentForm::AfterPost() {
  LastComment = CatalogTable.FieldByName("Comment").AsString();
  LastCategory = CatalogTable.FieldByName("CategoryCode").AsString();
  if (!ButtonPosting) CatalogTable.Next();
}

void TEditFileCommentForm::AfterScroll() {
  // The saved values belong to the row just left, so Undo Zap must not be offered on another one.
  UndoZapBtn->setEnabled(false);
  // Puts the user straight into the category of the new row, but leaves the focus alone while the
  // form is not yet showing.
  if (isVisible()) CategoryEdit->setFocus();
}

// Posts without the automatic step of AfterPost. The flag is lowered on failure too; left up, it
// would stop the user's own posts from advancing.
void TEditFileCommentForm::ButtonPost() {
  ButtonPosting = true;
  try {
    CatalogTable.Post();
  } catch (...) {
    ButtonPosting = false;
    throw;
  }
  ButtonPosting = false;
}

// Writes only the parts that are not blank: an empty comment with category "GAMES" replaces the
// category and leaves the row's comment alone. With both blank there is no edit, no post and no
// advance.
void TEditFileCommentForm::PutValues(const std::string& comment, const std::string& category, bool advance) {
  bool put = false;
  auto edit = [&] {
    // Edit is called once at most, and only from the browse state, so changes the user has already
    // typed stay in the same edit.
    if (!put && CatalogTable.State() == data::dsBrowse) CatalogTable.Edit();
    put = true;
  };
  if (!TrimText(comment).empty()) {
    edit();
    CatalogTable.FieldByName("Comment").SetAsString(comment);
  }
  if (!TrimText(category).empty()) {
    edit();
    CatalogTable.FieldByName("CategoryCode").SetAsString(category);
  }
  if (!put) return;
  ButtonPost();
  if (advance) CatalogTable.Next();
}

void TEditFileCommentForm::GrabAboveClick() {
  if (!HasRows()) return;
  CatalogTable.Prior();
  // No row above: the cursor has not left the starting row, so there is nothing to undo.
  if (CatalogTable.Bof()) return;
  LastComment = CatalogTable.FieldByName("Comment").AsString();
  LastCategory = CatalogTable.FieldByName("CategoryCode").AsString();
  // Returns to the row to be filled, because PutValues writes at the cursor.
  CatalogTable.Next();
  PutValues(LastComment, LastCategory, GrabAdvancesBox->isChecked());
}

void TEditFileCommentForm::GrabBelowClick() {
  if (!HasRows()) return;
  CatalogTable.Next();
  if (CatalogTable.Eof()) return;
  LastComment = CatalogTable.FieldByName("Comment").AsString();
  LastCategory = CatalogTable.FieldByName("CategoryCode").AsString();
  CatalogTable.Prior();
  // Does not advance even with the box checked, because the next row is where the values came
  // from.
  PutValues(LastComment, LastCategory, false);
}

void TEditFileCommentForm::GrabLastClick() {
  if (!HasRows()) return;
  // Uses what the last post or grab left behind. After a grab from a blank neighbour both values
  // are empty and nothing happens.
  PutValues(LastComment, LastCategory, GrabAdvancesBox->isChecked());
}

void TEditFileCommentForm::ZapClick() {
  if (!HasRows()) return;
  const std::string comment = CatalogTable.FieldByName("Comment").AsString();
  const std::string category = CatalogTable.FieldByName("CategoryCode").AsString();
  // Leaves before the saved values are replaced, so a zap on a blank row does not cost the user an
  // earlier one.
  if (TrimText(comment).empty() && TrimText(category).empty()) return;
  ZapComment = comment;
  ZapCategory = category.substr(0, 6);
  if (CatalogTable.State() == data::dsBrowse) CatalogTable.Edit();
  CatalogTable.FieldByName("Comment").Clear();
  CatalogTable.FieldByName("CategoryCode").Clear();
  // The post stays on the row but makes the cleared values the last ones, so Grab Last has nothing
  // to put right after a zap.
  ButtonPost();
  // Enabled only after the post succeeded; if ButtonPost throws, nothing was zapped and there is
  // nothing to bring back.
  UndoZapBtn->setEnabled(true);
}

// Restores both values in one post. Unlike PutValues it also writes a blank one, so the row gets
// back exactly the pair that was saved.
void TEditFileCommentForm::UndoZapClick() {
  if (!HasRows()) return;
  if (CatalogTable.State() == data::dsBrowse) CatalogTable.Edit();
  CatalogTable.FieldByName("Comment").SetAsString(ZapComment);
  CatalogTable.FieldByName("CategoryCode").SetAsString(ZapCategory);
  ButtonPost();
  UndoZapBtn->setEnabled(false);
}

// Copies the current row's comment and category into each listed row where both are blank. A row
// with only one of them filled is left alone, so existing entries are not completed or
// overwritten.
void TEditFileCommentForm::CopyToBlankClick() {
  if (!HasRows()) return;
  const std::string comment = CatalogTable.FieldByName("Comment").AsString();
  const std::string category = CatalogTable.FieldByName("CategoryCode").AsString();
  if (TrimText(comment).empty() && TrimText(category).empty()) return;
  // Shares the variables of Undo Zap, so an earlier zap can no longer be undone; the scrolling
  // below disables its button as well.
  ZapComment = comment;
  ZapCategory = category.substr(0, 6);
  // The walk starts from the first row, and the bookmark brings the user back afterwards.
  const data::TBookmark start = CatalogTable.GetBookmark();
  ui::TBusyCursor busy;
  try {
    for (CatalogTable.First(); !CatalogTable.Eof(); CatalogTable.Next()) {
      if (!TrimText(CatalogTable.FieldByName("Comment").AsString()).empty() ||
          !TrimText(CatalogTable.FieldByName("CategoryCode").AsString()).empty())
        continue;
      CatalogTable.Edit();
      CatalogTable.FieldByName("Comment").SetAsString(ZapComment);
      CatalogTable.FieldByName("CategoryCode").SetAsString(ZapCategory);
      // The flag matters here: if AfterPost stepped on as well, the loop's own Next would skip the
      // row after each one it filled.
      ButtonPost();
    }
  } catch (const std::exception&) {
    // Drops the half-made change so the table is back in the browse state before the jump to the
    // bookmark. Rows posted before the error keep their new values.
    if (CatalogTable.State() != data::dsBrowse) CatalogTable.Cancel();
  }
  try {
    // If the bookmark can no longer be reached, the cursor stays where the walk left it.
    CatalogTable.GotoBookmark(start);
  } catch (const std::exception&) {
  }
  Grid->viewport()->update();
}

// Seeks only when the text has grown: typing "REA" after "RE" moves the list, while deleting back
// to "RE" leaves it where it is. The key is the file name, and the nearest match is enough.
void TEditFileCommentForm::SearchChanged(const QString& text) {
  const std::string typed = text.toStdString();
  if (typed.size() > LastSearchText.size() && CatalogTable.Active()) {
    CatalogTable.BeginKeyEntry();
    CatalogTable.FieldByName("FileName").SetAsString(typed);
    CatalogTable.SeekNearestKey();
  }
  // Kept after shortening too, so the next character typed counts as growth again.
  LastSearchText = typed;
}

void TEditFileCommentForm::SelectCategoryClick() {
  if (!HasRows()) {
    ui::ShowError(QString::fromUtf8(kNoFileEntry));
    return;
  }
  std::unique_ptr<ui::TForm> form(app::ReportWindows().Create(QStringLiteral("TCategoryForm"), this));
  // Covers both a name that is not registered and a form that does not offer the category
  // interface; either way the row stays unchanged.
  auto* picker = dynamic_cast<app::TCategoryWindow*>(form.get());
  if (picker == nullptr) return;
  if (form->ShowModal() != ui::mrOk) return;
  if (CatalogTable.State() == data::dsBrowse) CatalogTable.Edit();
  // Leaves the row in the edit state without posting, so the user can go on to the comment, and
  // CanClose still asks before the change is lost.
  CatalogTable.FieldByName("CategoryCode").SetAsString(picker->CurrentCode().toStdString());
  CommentMemo->setFocus();
}

void TEditFileCommentForm::OpenBtnClick() {
  if (!HasRows()) return;
  // The listed rows are those of one catalog: its <catalog>_SUM knows the
  // drive each volume was cataloged from.
  std::string catalog = CatalogTable.TableName();
  constexpr std::string_view kSuffix = "_CAT";
  // "Games_cat" matches regardless of case and gives "Games". A name without the suffix, or one
  // made of the suffix alone, falls back to the program's current catalog.
  if (catalog.size() > kSuffix.size() && reports::UpperText(catalog.substr(catalog.size() - kSuffix.size())) == kSuffix)
    catalog.resize(catalog.size() - kSuffix.size());
  else
    catalog = app::ProgramState().CurrentCatalogName;
  const auto text = [this](const char* field) { return CatalogTable.FieldByName(field).AsString(); };
  Opener.OpenFile({text("FileName"), text("VolumeLabel"), text("FolderName"), text("ArchiveID")}, catalog);
}

// Asks only when an edit is pending. Yes cancels that edit and allows the close; No returns false
// and leaves it untouched.
bool TEditFileCommentForm::CanClose() {
  const data::TDataSetState state = CatalogTable.State();
  if (state != data::dsEdit && state != data::dsInsert) return true;
  if (!ui::AskYesNo(QString::fromUtf8(kLoseChanges))) return false;
  CatalogTable.Cancel();
  return true;
}

void TEditFileCommentForm::CloseBtnClick() {
  if (CanClose()) SetModalResult(ui::mrCancel);
}

void TEditFileCommentForm::DoClose() {
  FilterSpecs.clear();
  // The pointer table was opened for mode 11 only, and PointerHasTag depends on it, so it stays
  // open until the form closes.
  if (FilterMode == 11) PointerTable.Close();
}

void RegisterEditFileCommentForm() {
  app::ToolWindows().Register(QStringLiteral("TEditFileCommentForm"),
                              [](QWidget* owner) { return new TEditFileCommentForm(owner); });
}

}  // namespace tools
