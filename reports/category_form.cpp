/*
 * Runs two windows over the Categories table: one edits it in place and doubles as a pick list,
 * the other asks for a single code. In TCategoryForm the grid and both navigators work through
 * CategorySource on CategoryTable, which is opened by OpenCategories or at the latest when the
 * window is shown; the sort buttons switch its index. TGetCategoryForm has a table of its own,
 * against which CodeExit checks the code, and it opens a TCategoryForm when the user wants the
 * list. Neither window ends with OK unchecked: the first needs at least one row, the second a code
 * that is blank or on file.
 */
#include "reports/category_form.h"

#include "reports/print_category_list_form.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/program_state.h"
#include "reports/summary_criteria.h"
#include "ui/db_grid.h"
#include "ui/db_navigator.h"
#include "ui/message_box.h"

namespace reports {
namespace {

constexpr const char* kCategoryNotFound =
    "Category Not Found - Use The \"Finger\" Button To Select From A List";

QPushButton* Button(QWidget* parent, const char* caption, const char* name) {
  auto* b = new QPushButton(QString::fromUtf8(caption), parent);
  b->setObjectName(QString::fromUtf8(name));
  return b;
}

}  // namespace

TCategoryForm::TCategoryForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("CategoryForm"));
  setWindowTitle(QStringLiteral("File Categories"));
  SetHelpContext(45);
  CategorySource.SetDataSet(&CategoryTable);

  CategoryGrid = new ui::TDBGrid(this);
  CategoryGrid->setObjectName(QStringLiteral("CategoryGrid"));
  CategoryGrid->SetDataSource(&CategorySource);
  CategoryGrid->AddColumn("Code", QStringLiteral("Code"), 70);
  CategoryGrid->AddColumn("Description", QStringLiteral("Category Description"), 230);
  CategoryGrid->ApplyColumns();
  CategoryGrid->SetRowHeight(22);
  CategoryGrid->setMinimumWidth(CategoryGrid->ColumnsWidth() + 4);
  // Twelve rows of the height set above plus 28: 12 * 22 + 28 = 292 pixels.
  CategoryGrid->setFixedHeight(12 * 22 + 28);

  auto* sortBox = new QGroupBox(QStringLiteral("Sort List By"), this);
  ByCode = new QRadioButton(QStringLiteral("Code"), sortBox);
  ByCode->setObjectName(QStringLiteral("ByCode"));
  ByCode->setChecked(true);
  ByDescr = new QRadioButton(QStringLiteral("Category Descr"), sortBox);
  ByDescr->setObjectName(QStringLiteral("ByDescr"));
  auto* sortLayout = new QVBoxLayout(sortBox);
  sortLayout->addWidget(ByCode);
  sortLayout->addWidget(ByDescr);
  // The two buttons exclude each other, so picking either one toggles ByCode. Connecting ByDescr
  // as well would run SortChanged twice for each change.
  connect(ByCode, &QRadioButton::toggled, this, [this] { SortChanged(); });

  MoveNavigator = new ui::TDBNavigator(this);
  MoveNavigator->setObjectName(QStringLiteral("MoveNavigator"));
  MoveNavigator->SetDataSource(&CategorySource);
  MoveNavigator->SetVisibleButtons(ui::NavButtons({ui::nbFirst, ui::nbPrior, ui::nbNext, ui::nbLast, ui::nbRefresh}));
  EditNavigator = new ui::TDBNavigator(this);
  EditNavigator->setObjectName(QStringLiteral("EditNavigator"));
  EditNavigator->SetDataSource(&CategorySource);
  EditNavigator->SetVisibleButtons(
      ui::NavButtons({ui::nbInsert, ui::nbDelete, ui::nbEdit, ui::nbPost, ui::nbCancel}));
  const std::pair<ui::TNavigateBtn, const char*> hints[] = {{ui::nbInsert, "Insert A New Category"},
                                                            {ui::nbDelete, "Delete This Category"},
                                                            {ui::nbEdit, "Edit This Category"},
                                                            {ui::nbPost, "Save Changes"},
                                                            {ui::nbCancel, "Cancel Changes"}};
  for (const auto& [b, hint] : hints) EditNavigator->Button(b)->setToolTip(QString::fromUtf8(hint));

  SelectBtn = Button(this, "&Select Category", "SelectBtn");
  PrintListBtn = Button(this, "&Print List", "PrintListBtn");
  CloseBtn = Button(this, "&Close", "CloseBtn");
  HelpBtn = Button(this, "&Help", "HelpBtn");
  SetDefaultButton(SelectBtn);
  SetCancelButton(CloseBtn);
  // Only Close gets a fixed result. Select has none, because SelectBtnClick must first see whether
  // there is a row to select.
  SetButtonResult(CloseBtn, ui::mrCancel);
  SetHelpButton(HelpBtn);
  connect(SelectBtn, &QPushButton::clicked, this, [this] { SelectBtnClick(); });
  connect(PrintListBtn, &QPushButton::clicked, this, [this] { PrintCategoryList(CategoryTable); });

  // A duplicate code is recognised by 9729 in the error text. Other errors return with action as
  // it came. daAbort ends the post with an abort exception but leaves the row in its edit state,
  // so the user can correct the code and save again.
  CategoryTable.OnPostError = [](data::TDataSet&, const std::exception& e, data::TDataAction& action) {
    if (std::string(e.what()).find("9729") == std::string::npos) return;
    ui::MessageDlg(QString::fromUtf8(kCategoryExists), ui::TMsgType::Error, ui::mbOK);
    action = data::daAbort;
  };
  // Puts the keyboard in the new row, as the click on the navigator left it elsewhere.
  CategoryTable.AfterInsert = [this](data::TDataSet&) { CategoryGrid->setFocus(); };

  auto* left = new QVBoxLayout;
  left->addWidget(CategoryGrid);
  auto* right = new QVBoxLayout;
  right->addWidget(sortBox);
  right->addWidget(MoveNavigator);
  right->addWidget(EditNavigator);
  right->addStretch(1);
  for (QPushButton* b : {SelectBtn, PrintListBtn, CloseBtn, HelpBtn}) right->addWidget(b);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left, 1);
  layout->addLayout(right);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

// The grid and the navigators are child widgets, deleted by the QWidget base only after the
// members CategorySource and CategoryTable are gone. They must let go of the source here, or they
// would hold a pointer to a destroyed object. The table is cut from the source before it is
// closed, so closing it no longer reaches the controls.
TCategoryForm::~TCategoryForm() {
  CategoryGrid->SetDataSource(nullptr);
  MoveNavigator->SetDataSource(nullptr);
  EditNavigator->SetDataSource(nullptr);
  CategorySource.SetDataSet(nullptr);
  try {
    // An edit still open is dropped, not saved. Exceptions stop here because one leaving a
    // destructor would end the program.
    if (CategoryTable.State() == data::dsEdit || CategoryTable.State() == data::dsInsert) CategoryTable.Cancel();
    CategoryTable.Close();
  } catch (const std::exception&) {
  }
}

void TCategoryForm::OpenCategories() {
  // Makes repeated calls harmless: showEvent runs on each show, and a table already open keeps its
  // row and order.
  if (CategoryTable.Active()) return;
  try {
    CategoryTable.SetDatabaseName(app::ProgramState().SystemFolder);
    CategoryTable.SetTableName("Categories");
    // Taken from the button, because SortChanged ignores a choice made while the table is closed.
    CategoryTable.SetIndexName(ByDescr->isChecked() ? "ByDescription" : "");
    CategoryTable.Open();
    // Typed codes are stored in upper case, so "games" becomes "GAMES" and collides with an
    // existing GAMES instead of standing beside it.
    CategoryTable.FieldByName("Code").OnSetText = [](data::TField& f, const std::string& text) {
      f.SetAsString(UpperText(text));
    };
  } catch (const std::exception& e) {
    ui::ShowError(QString::fromUtf8(e.what()));
  }
}

void TCategoryForm::showEvent(QShowEvent* event) {
  // Done before the base handler, so the rows are there when the window appears. A failed open
  // shows its message and the window still comes up, without rows.
  OpenCategories();
  ui::TForm::showEvent(event);
}

void TCategoryForm::HideSelectButton() { SelectBtn->hide(); }

QString TCategoryForm::CurrentCode() const {
  // With a closed or empty table there is no row to read, so the caller gets an empty string.
  if (!CategoryTable.Active() || CategoryTable.IsEmpty()) return {};
  return QString::fromStdString(CategoryTable.FieldByName("Code").AsString());
}

QString TCategoryForm::CurrentDescription() const {
  if (!CategoryTable.Active() || CategoryTable.IsEmpty()) return {};
  return QString::fromStdString(CategoryTable.FieldByName("Description").AsString());
}

void TCategoryForm::SortChanged() {
  if (!CategoryTable.Active()) return;
  try {
    CategoryTable.SetIndexName(ByDescr->isChecked() ? "ByDescription" : "");
  } catch (const std::exception& e) {
    ui::ShowError(QString::fromUtf8(e.what()));
  }
}

void TCategoryForm::SelectBtnClick() {
  // The row under the cursor is the selection: the caller reads it through CurrentCode after mrOk.
  // A table that could not be opened gets the same message as an empty one.
  if (CategoryTable.Active() && CategoryTable.RecordCount() > 0) {
    SetModalResult(ui::mrOk);
    return;
  }
  ui::ShowError(QString::fromUtf8(kNoCategorySelected));
}

// Select Category --------------------------------------------------------

TGetCategoryForm::TGetCategoryForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("GetCategoryForm"));
  setWindowTitle(QStringLiteral("Select Category"));
  SetHelpContext(47);
  auto* prompt = new QLabel(
      QStringLiteral("Select Category For Report (Leave Blank To Show Files With No Category)"), this);
  prompt->setAlignment(Qt::AlignCenter);
  CodeEdit = new QLineEdit(this);
  CodeEdit->setObjectName(QStringLiteral("Code"));
  CodeEdit->setMaxLength(6);
  CodeEdit->setFixedWidth(90);
  // textEdited fires for typing but not for setText, so the setText below does not call this
  // handler again. It does move the cursor to the end, hence the saved position: without it, a
  // letter typed in the middle would send the cursor behind the last one.
  connect(CodeEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
    const int at = CodeEdit->cursorPosition();
    CodeEdit->setText(QString::fromStdString(UpperText(text.toStdString())));
    CodeEdit->setCursorPosition(at);
  });
  connect(CodeEdit, &QLineEdit::editingFinished, this, [this] {
    if (CodeEdit->isModified()) {
      CodeEdit->setModified(false);
      CodeExit();
    }
  });
  AttachedButton = Button(this, "...", "AttachedButton");
  AttachedButton->setToolTip(QStringLiteral("Select From A List"));
  AttachedButton->setFixedWidth(28);
  DescriptionEdit = new QLineEdit(QStringLiteral("No Category"), this);
  DescriptionEdit->setObjectName(QStringLiteral("Description"));
  // Display only: the text is written by CodeExit, the picker and the Clear button.
  DescriptionEdit->setEnabled(false);
  DescriptionEdit->setMinimumWidth(240);
  ClearCodeBtn = Button(this, "&Clear Code", "ClearCodeBtn");
  OkBtn = Button(this, "OK", "OkBtn");
  CancelBtn = Button(this, "Cancel", "CancelBtn");
  HelpBtn = Button(this, "&Help", "HelpBtn");
  SetDefaultButton(OkBtn);
  SetCancelButton(CancelBtn);
  // OK gets no fixed result, as OkBtnClick closes the window only when CodeExit accepts the code.
  SetButtonResult(CancelBtn, ui::mrCancel);
  SetHelpButton(HelpBtn);
  connect(AttachedButton, &QPushButton::clicked, this, [this] { AttachedButtonClick(); });
  connect(ClearCodeBtn, &QPushButton::clicked, this, [this] { ClearCodeBtnClick(); });
  connect(OkBtn, &QPushButton::clicked, this, [this] { OkBtnClick(); });

  auto* fields = new QHBoxLayout;
  fields->addWidget(new QLabel(QStringLiteral("Catgegory Code"), this));
  fields->addWidget(CodeEdit);
  fields->addWidget(AttachedButton);
  fields->addSpacing(12);
  fields->addWidget(new QLabel(QStringLiteral("Category Description"), this));
  fields->addWidget(DescriptionEdit, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* b : {ClearCodeBtn, OkBtn, CancelBtn, HelpBtn}) buttons->addWidget(b);
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(prompt);
  layout->addLayout(fields);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

TGetCategoryForm::~TGetCategoryForm() {
  try {
    CategoryTable.Close();
  } catch (const std::exception&) {
  }
}

void TGetCategoryForm::showEvent(QShowEvent* event) {
  // A failed open is reported and the window still shows; CodeExit tries the open again when a
  // code has to be looked up.
  if (!CategoryTable.Active()) {
    try {
      CategoryTable.SetDatabaseName(app::ProgramState().SystemFolder);
      CategoryTable.SetTableName("Categories");
      CategoryTable.Open();
    } catch (const std::exception& e) {
      ui::ShowError(QString::fromUtf8(e.what()));
    }
  }
  ui::TForm::showEvent(event);
}

// Gives the table up as soon as the window closes, not only when the object is destroyed. A later
// show opens it again. An error while closing is swallowed so that it cannot keep the window from
// ending.
void TGetCategoryForm::DoClose() {
  try {
    CategoryTable.Close();
  } catch (const std::exception&) {
  }
}

QString TGetCategoryForm::Code() const { return CodeEdit->text(); }
QString TGetCategoryForm::Description() const { return DescriptionEdit->text(); }

bool TGetCategoryForm::CodeExit() {
  const std::string code = TrimBlanks(CodeEdit->text().toStdString());
  // A blank code is a valid answer and needs no table, so it is accepted even when Categories
  // cannot be opened.
  if (code.empty()) {
    DescriptionEdit->setText(QStringLiteral("No Category"));
    return true;
  }
  bool found = false;
  try {
    // The lookup may come before the window was ever shown, or after its open failed, so the table
    // is opened here if needed.
    if (!CategoryTable.Active()) {
      CategoryTable.SetDatabaseName(app::ProgramState().SystemFolder);
      CategoryTable.SetTableName("Categories");
      CategoryTable.Open();
    }
    // The order matters: BeginKeyEntry first, then the key field, then SeekKey, which moves to the
    // matching row. Only after a hit does Description belong to the code.
    CategoryTable.BeginKeyEntry();
    CategoryTable.FieldByName("Code").SetAsString(CodeEdit->text().toStdString());
    found = CategoryTable.SeekKey();
  } catch (const std::exception& e) {
    ui::ShowError(QString::fromUtf8(e.what()));
    // A table error counts as a code not accepted, so OK does not close the window on it.
    return false;
  }
  if (found) {
    DescriptionEdit->setText(QString::fromStdString(CategoryTable.FieldByName("Description").AsString()));
    OkBtn->setFocus();
    return true;
  }
  ui::MessageDlg(QString::fromUtf8(kCategoryNotFound), ui::TMsgType::Error, ui::mbOK);
  CodeEdit->setFocus();
  return false;
}

void TGetCategoryForm::AttachedButtonClick() {
  TCategoryForm picker(this);
  if (picker.ShowModal() != ui::mrOk) return;
  // Both values come from the picker's current row, and must be read before the picker goes out of
  // scope and closes its table.
  CodeEdit->setText(picker.CurrentCode());
  DescriptionEdit->setText(picker.CurrentDescription());
  OkBtn->setFocus();
}

void TGetCategoryForm::ClearCodeBtnClick() {
  CodeEdit->clear();
  // Set by hand, since clearing the field from code does not run CodeExit.
  DescriptionEdit->setText(QStringLiteral("No Category"));
  CodeEdit->setFocus();
}

void TGetCategoryForm::OkBtnClick() {
  // The code is looked up again at this point, whichever way it got into the field, so an unknown
  // one cannot leave the window with OK.
  if (CodeExit()) SetModalResult(ui::mrOk);
}

}  // namespace reports
