/*
 * Edits one record of the CustomFileReportDefs table through a two-page dialog. The constructor
 * builds the controls and opens the tables, NewDefinition can append a record filled with
 * defaults, and the first show copies the current record into the controls. Nothing typed reaches
 * the record until Save, which checks the controls, stores them, posts and closes with mrOk. One
 * item number ties it all together: it indexes the control arrays and forms the numbered field
 * names. Closing any other way lets the destructor cancel a pending edit or insert.
 */
#include "reports/custom_file_report_editor_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValidator>

#include <memory>

#include "app/program_state.h"
#include "app/report_windows.h"
#include "app/window_factory.h"
#include "data/database_error.h"
#include "platform/date_time.h"
#include "platform/locale.h"
#include "ui/date_edit.h"
#include "ui/message_box.h"
#include "ui/notebook.h"
#include "ui/spin_edit.h"

namespace reports {
namespace {

constexpr const char* kNameMissing = "The Report Name Must Be Filled In";
constexpr const char* kDuplicateColumn = "Duplicate Column Spec";
constexpr const char* kNoColumn = "You Must Fill In At Least One Column Spec";
constexpr const char* kDuplicateSort = "Duplicate Sort Column Spec";
constexpr const char* kDateMissing = "Date Modified Must Have A Value If Comparing";
constexpr const char* kNameTaken = "There Is Already A Report On File By This Name";
constexpr const char* kCategoryNotFound =
    "Category Code Not Found - Try Using The \"Finger\" Button To Select From A List";

// The position of a choice is what gets stored in the MatchCriteria fields, so reordering or
// inserting entries in these four lists changes the meaning of saved reports. Matches, for
// example, is stored as 2.
constexpr std::array<const char*, 4> kTextChoices = {"Ignore", "Prompt", "Matches", "Doesn't Match"};
constexpr std::array<const char*, 8> kValueChoices = {"Ignore",      "Prompt",      "Equal",        "Not Equal",
                                                      "Less Than",   "LT Or Equal", "Greater Than", "GT Or Equal"};
constexpr std::array<const char*, 4> kCodeChoices = {"Ignore", "Prompt", "Equal", "Not Equal"};
constexpr std::array<const char*, 8> kCommentChoices = {"Ignore",        "Prompt",        "Has Phrase",
                                                        "Lacks Phrase",  "Blank Comment", "Non-Blank Cmt",
                                                        "Keywords-Some", "Keywords-All"};
// Must stay the index of Keywords-Some in kCommentChoices, counting from Ignore as 0.
constexpr int kKeywordsSomeChoice = 6;

// Rows of the definition page, in screen order.
struct TItemRow {
  int Item;
  const char* Caption;
};
// The array order sets the screen rows alone. Controls are filed under Item, so rows can move
// without touching the load and save code.
constexpr TItemRow kRows[] = {
    {app::fiFileName, "FileName:"},         {app::fiExtension, "File Extension:"},
    {app::fiVolumeLabel, "Volume Label:"},  {app::fiFolderName, "Folder Name:"},
    {app::fiArchiveID, "Archive ID:"},      {app::fiFileSize, "File Size:"},
    {app::fiDateModified, "Date Modified:"}, {app::fiTimeModified, "Time Modified:"},
    {app::fiAttribute, "Attribute:"},       {app::fiCategoryCode, "Category Code:"},
    {app::fiCategoryDescription, "Category Description:"}, {app::fiComment, "Comment"},
};

// Items with a criterion, a sort key and the stored field of their value.
constexpr int kCriterionItems[] = {1, 2, 3, 4, 5, 6, 9, 11};
// Differs from the criterion items in its last entry: the comment, 11, has a criterion but no sort
// key, while the extension, 12, has a sort key but neither criterion nor column.
constexpr int kSortItems[] = {1, 2, 3, 4, 5, 6, 9, 12};
// Both arrays are indexed by item number, which starts at 1, so slot 0 is a filler. The widths are
// byte limits for the same four items.
const char* const kTextFields[] = {nullptr, "FileName", "VolumeLabel", "FolderName", "ArchiveID"};
constexpr int kTextWidths[] = {0, 200, 11, 200, 90};

// Pads to two digits because the field names need it: item 3 gives MatchCriteria03 and item 11
// gives MatchCriteria11.
std::string Number2(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }
std::string MatchField(int item) { return "MatchCriteria" + Number2(item); }
std::string ColumnField(int item) { return "ColumnCriteria" + Number2(item); }
std::string SortColumnField(int item) { return "SortColumnSpec" + Number2(item); }
std::string SortCriteriaField(int item) { return "SortCriteriaSpec" + Number2(item); }

// The date alone, without a time of day, so stamps made on the same day compare equal.
double Today() {
  const QDate today = QDate::currentDate();
  return platform::EncodeDate(today.year(), today.month(), today.day());
}

// Null counts as 0, which the form shows as a blank spin field or the first entry of a list.
int IntOf(const data::TField& field) { return field.IsNull() ? 0 : field.AsInteger(); }

// A null date gives an empty label, as for a report that has no last used date yet.
QString DateText(const data::TField& field) {
  return field.IsNull() ? QString() : ui::TDateEdit::ToDate(field.AsDateTime()).toString(QStringLiteral("M/d/yyyy"));
}

bool IsContinuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Turns text to upper case as it is typed by rewriting the input inside validate. The limit counts
// UTF-8 bytes, not characters, so an accented letter that takes two bytes uses up two of them. A
// limit of 0 or less means no limit.
class TUpperValidator : public QValidator {
 public:
  TUpperValidator(int maxBytes, QObject* parent) : QValidator(parent), maxBytes_(maxBytes) {}
  State validate(QString& input, int&) const override {
    std::string text = input.toStdString();
    // Invalid makes the line edit reject the change, so a keystroke or paste that goes over the
    // limit is dropped whole and not cut to fit.
    if (maxBytes_ > 0 && text.size() > static_cast<size_t>(maxBytes_)) return Invalid;
    platform::MapWesternCase(text.data(), text.size(), true);
    input = QString::fromStdString(text);
    return Acceptable;
  }

 private:
  int maxBytes_;
};

ui::TSpinEdit* Spin(QWidget* parent, int maximum) {
  auto* spin = new ui::TSpinEdit(parent);
  spin->SetRange(0, maximum);
  // Qt shows the special text at the minimum, here 0. It has to be a blank and not an empty
  // string, since an empty one turns the feature off and a 0 would appear.
  spin->setSpecialValueText(QStringLiteral(" "));  // 0 shows blank
  spin->setFixedWidth(48);
  return spin;
}

// The list index equals the array index, which lets the load and save code use currentIndex
// directly as the stored number.
template <size_t N>
QComboBox* Choices(QWidget* parent, const std::array<const char*, N>& choices) {
  auto* list = new QComboBox(parent);
  for (const char* choice : choices) list->addItem(QString::fromUtf8(choice));
  return list;
}

}  // namespace

const std::array<const char*, 4>& TextCriterionChoices() { return kTextChoices; }
const std::array<const char*, 8>& ValueCriterionChoices() { return kValueChoices; }
const std::array<const char*, 4>& CodeCriterionChoices() { return kCodeChoices; }
const std::array<const char*, 8>& CommentCriterionChoices() { return kCommentChoices; }

// The edit is the validator's parent, so Qt deletes the two together.
void MakeUpperCaseField(QLineEdit* edit, int maxBytes) { edit->setValidator(new TUpperValidator(maxBytes, edit)); }

// The controls must exist before the signals are connected, and both table handlers are set before
// the table is opened. The record itself is not read here but at the first show, which leaves the
// caller time to append or select one.
TCustomFileReportEditorForm::TCustomFileReportEditorForm(QWidget* parent) : ui::TForm(parent) {
  setWindowTitle(QStringLiteral("Custom File Report Definition Editor"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  SetHelpContext(61);

  Notebook = new ui::TNotebook(this);
  Notebook->setObjectName(QStringLiteral("Notebook"));
  // The order of the AddPage calls must agree with kNamePage and kDefinitionPage, which Refuse and
  // NotebookPageChanged use as page indexes.
  QWidget* namePage = Notebook->AddPage(QStringLiteral("Report Name"));
  auto* nameLayout = new QGridLayout(namePage);
  ReportName = new QLineEdit(namePage);
  ReportName->setObjectName(QStringLiteral("ReportName"));
  // This limit counts UTF-16 units, unlike the byte limits of the upper case fields on the
  // definition page.
  ReportName->setMaxLength(60);
  ReportName->setMinimumWidth(400);
  DateCreated = new QLabel(namePage);
  LastUpdated = new QLabel(namePage);
  LastUsed = new QLabel(namePage);
  nameLayout->addWidget(new QLabel(QStringLiteral("Report Name"), namePage), 0, 0);
  nameLayout->addWidget(ReportName, 0, 1);
  int row = 1;
  for (auto [caption, label] : {std::pair{"Date Created", DateCreated}, std::pair{"Last Updated", LastUpdated},
                                std::pair{"Last Used", LastUsed}}) {
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setFixedWidth(100);
    nameLayout->addWidget(new QLabel(QString::fromLatin1(caption), namePage), row, 0);
    // The three dates take rows 1 to 3 and leave row at 4, the empty row that is then given the
    // stretch so the fields stay at the top.
    nameLayout->addWidget(label, row++, 1, Qt::AlignLeft);
  }
  nameLayout->setRowStretch(row, 1);
  QWidget* definition = Notebook->AddPage(QStringLiteral("Report Definition"));
  auto* definitionLayout = new QVBoxLayout(definition);
  definitionLayout->setContentsMargins(2, 2, 2, 2);
  definitionLayout->addWidget(BuildDefinitionPage(definition));

  SpecialtyPanel = new QGroupBox(QStringLiteral("Specialty Reports"), this);
  SpecialtyPanel->setObjectName(QStringLiteral("SpecialtyPanel"));
  auto* special = new QVBoxLayout(SpecialtyPanel);
  Duplicate = new QCheckBox(QStringLiteral("Duplicate Only"), SpecialtyPanel);
  Unique = new QCheckBox(QStringLiteral("Unique Only"), SpecialtyPanel);
  UseVersions = new QCheckBox(QStringLiteral("Use Versions"), SpecialtyPanel);
  UseFileSize = new QCheckBox(QStringLiteral("Use FileSize"), SpecialtyPanel);
  for (QCheckBox* box : {Duplicate, Unique, UseVersions, UseFileSize}) special->addWidget(box);
  auto* note = new QLabel(QStringLiteral("Note: If you select one of these reports, you will only be able to "
                                         "select the column specs in the report definition panel."),
                          SpecialtyPanel);
  note->setWordWrap(true);
  note->setFixedWidth(150);
  special->addWidget(note);
  special->addStretch(1);

  SaveBtn = new QPushButton(QStringLiteral("&Save"), this);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  HelpBtn = new QPushButton(QStringLiteral("Help"), this);
  SaveBtn->setAutoDefault(false);
  SetCancelButton(CancelBtn);
  SetButtonResult(CancelBtn, ui::mrCancel);
  SetHelpButton(HelpBtn);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(SaveBtn);
  buttons->addWidget(CancelBtn);
  buttons->addWidget(HelpBtn);
  auto* top = new QHBoxLayout;
  top->addWidget(Notebook, 1);
  top->addWidget(SpecialtyPanel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(buttons);
  // The window follows the size its layout asks for and cannot be resized by hand, so it shrinks
  // and grows as the specialty panel is hidden and shown.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // Save has no button result of its own, unlike Cancel, because the dialog may close only after
  // the checks and the post have succeeded.
  connect(SaveBtn, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(SearchCriteria[app::fiComment], &QComboBox::currentIndexChanged, this, [this] { SrchC11Change(); });
  connect(SearchSpecs[app::fiCategoryCode], &QLineEdit::editingFinished, this, [this] { CategoryCodeExit(); });
  connect(AttachedButton1, &QToolButton::clicked, this, [this] { AttachedButton1Click(); });
  // The clicked signal comes from the user and not from setChecked, so when one box clears its
  // partner the partner's handler does not run in turn.
  connect(Duplicate, &QCheckBox::clicked, this, [this] { DuplicateClick(); });
  connect(Unique, &QCheckBox::clicked, this, [this] { UniqueClick(); });
  connect(UseVersions, &QCheckBox::clicked, this, [this] { UseVersionsClick(); });
  connect(UseFileSize, &QCheckBox::clicked, this, [this] { UseFileSizeClick(); });
  connect(Notebook, &QTabWidget::currentChanged, this, [this] { NotebookPageChanged(); });
  // The date edit shows a date always; a stored blank stays blank until one is picked.
  connect(DateModified, &QDateEdit::dateChanged, this, [this] { DateModified->setProperty("blank", false); });

  const std::string& folder = app::ProgramState().SystemFolder;
  DefTable.SetDatabaseName(folder);
  DefTable.SetTableName("CustomFileReportDefs");
  DefTable.OnNewRecord = [this](data::TDataSet&) { DefTableNewRecord(); };
  // An error text containing 9729 is told as a name already on file; other errors are shown as
  // they come. The abort action then ends the post with EAbort, which BitBtn1Click catches
  // silently so that the user is not told twice.
  DefTable.OnPostError = [](data::TDataSet&, const std::exception& error, data::TDataAction& action) {
    if (std::string(error.what()).find("9729") != std::string::npos)
      ui::ShowError(QString::fromUtf8(kNameTaken));
    else
      ui::MessageDlg(QString::fromUtf8(error.what()), ui::TMsgType::Error, ui::mbOK);
    action = data::daAbort;
  };
  // Not guarded, unlike the category table below: without the definitions there is nothing to
  // edit, so a failure here leaves the constructor as an exception.
  DefTable.Open();
  CategoryTable.SetDatabaseName(folder);
  CategoryTable.SetTableName("Categories");
  try {
    CategoryTable.Open();
  } catch (const std::exception&) {
    // Codes cannot be checked without the table; they are kept as typed.
  }
  // The pages were added before the signal was connected, so the panel's first visibility has to
  // be set by hand.
  NotebookPageChanged();
}

// Drops a record still being edited or inserted, as after Cancel. Exceptions are swallowed because
// one leaving a destructor would end the program.
TCustomFileReportEditorForm::~TCustomFileReportEditorForm() {
  try {
    if (DefTable.Active() && (DefTable.State() == data::dsEdit || DefTable.State() == data::dsInsert))
      DefTable.Cancel();
    DefTable.Close();
    CategoryTable.Close();
  } catch (const std::exception&) {
  }
}

// Creates just the controls an item has and files them by item number. Slots without a control
// stay null, which SetStates tests for, while the load, save and check loops rely on the item
// lists matching what is built here. An item added to those lists needs its control made here
// first.
QWidget* TCustomFileReportEditorForm::BuildDefinitionPage(QWidget* parent) {
  auto* page = new QWidget(parent);
  auto* grid = new QGridLayout(page);
  grid->setVerticalSpacing(2);
  int column = 0;
  for (const char* heading : {"Item", "Search Spec", "Search Criteria", "Col Spec", "Col Sort Priority",
                              "Sort Criteria"}) {
    auto* label = new QLabel(QString::fromLatin1(heading), page);
    label->setWordWrap(true);
    grid->addWidget(label, 0, column++, Qt::AlignBottom);
  }
  int row = 1;
  for (const TItemRow& r : kRows) {
    const int item = r.Item;
    grid->addWidget(new QLabel(QString::fromLatin1(r.Caption), page), row, 0, Qt::AlignTop);
    // Relies on these four items having consecutive numbers, which also index kTextWidths and
    // kTextFields.
    if (item >= app::fiFileName && item <= app::fiArchiveID) {
      auto* edit = new QLineEdit(page);
      MakeUpperCaseField(edit, kTextWidths[item]);
      edit->setMinimumWidth(220);
      SearchSpecs[static_cast<size_t>(item)] = edit;
      grid->addWidget(edit, row, 1);
      SearchCriteria[static_cast<size_t>(item)] = Choices(page, kTextChoices);
    } else if (item == app::fiFileSize) {
      auto* edit = new QLineEdit(page);
      // Accepts up to 13 digits and also an empty field, which is stored as 0.
      edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,13}")), edit));
      SearchSpecs[static_cast<size_t>(item)] = edit;
      grid->addWidget(edit, row, 1, Qt::AlignLeft);
      SearchCriteria[static_cast<size_t>(item)] = Choices(page, kValueChoices);
    } else if (item == app::fiDateModified) {
      DateModified = new ui::TDateEdit(page);
      DateModified->setObjectName(QStringLiteral("DateModified"));
      grid->addWidget(DateModified, row, 1, Qt::AlignLeft);
      SearchCriteria[static_cast<size_t>(item)] = Choices(page, kValueChoices);
    } else if (item == app::fiCategoryCode) {
      auto* edit = new QLineEdit(page);
      MakeUpperCaseField(edit, 6);
      edit->setFixedWidth(70);
      SearchSpecs[static_cast<size_t>(item)] = edit;
      AttachedButton1 = new QToolButton(page);
      AttachedButton1->setText(QStringLiteral("..."));
      AttachedButton1->setToolTip(QStringLiteral("Select From A List"));
      auto* box = new QHBoxLayout;
      box->addWidget(edit);
      box->addWidget(AttachedButton1);
      box->addStretch(1);
      grid->addLayout(box, row, 1);
      SearchCriteria[static_cast<size_t>(item)] = Choices(page, kCodeChoices);
    } else if (item == app::fiComment) {
      Comment = new QPlainTextEdit(page);
      Comment->setObjectName(QStringLiteral("Comment"));
      Comment->setFixedHeight(48);
      grid->addWidget(Comment, row, 1);
      SearchCriteria[static_cast<size_t>(item)] = Choices(page, kCommentChoices);
    }
    // Null for items without a criterion, such as the extension, time or attribute, whose criteria
    // cell is left empty.
    if (QComboBox* criteria = SearchCriteria[static_cast<size_t>(item)]) {
      if (item == app::fiComment) {
        auto* box = new QVBoxLayout;
        box->addWidget(criteria);
        KeywordsLabel = new QLabel(QStringLiteral("Keywords To Match"), page);
        MatchesRequired = new ui::TSpinEdit(page);
        // Starts at 1, since asking for zero matching keywords would select nothing in particular;
        // loading raises smaller stored values to 1.
        MatchesRequired->SetRange(1, 999);
        auto* keywords = new QHBoxLayout;
        keywords->addWidget(KeywordsLabel);
        keywords->addWidget(MatchesRequired);
        box->addLayout(keywords);
        grid->addLayout(box, row, 2, Qt::AlignTop);
      } else {
        grid->addWidget(criteria, row, 2, Qt::AlignTop);
      }
    }
    // 0, shown blank, leaves the item out of the report; any other value is its column position.
    // The extension is the one row without this field.
    if (item != app::fiExtension) {
      ColumnSpecs[static_cast<size_t>(item)] = Spin(page, 12);
      grid->addWidget(ColumnSpecs[static_cast<size_t>(item)], row, 3, Qt::AlignTop);
    }
    // Must be tested before the next branch, so that the time row gets the note in place of sort
    // controls and spans both sort columns.
    if (item == app::fiTimeModified) {
      grid->addWidget(new QLabel(QStringLiteral("Combined With Date"), page), row, 4, 1, 2, Qt::AlignTop);
    } else if (item <= app::fiDateModified || item == app::fiCategoryCode || item == app::fiExtension) {
      SortPriorities[static_cast<size_t>(item)] = Spin(page, 10);
      SortCriteria[static_cast<size_t>(item)] = Choices(page, std::array<const char*, 3>{"No Sort", "ASC", "DESC"});
      grid->addWidget(SortPriorities[static_cast<size_t>(item)], row, 4, Qt::AlignTop);
      grid->addWidget(SortCriteria[static_cast<size_t>(item)], row, 5, Qt::AlignTop);
    }
    ++row;
  }
  return page;
}

// Call before the form is shown: the append fires DefTableNewRecord, and the first show then loads
// those defaults into the controls.
void TCustomFileReportEditorForm::NewDefinition() { DefTable.Append(); }

void TCustomFileReportEditorForm::DefTableNewRecord() {
  // Read once so that the created and updated dates agree even if midnight passes between the two
  // assignments.
  const double today = Today();
  DefTable.FieldByName("DateDefinitionCreated").SetAsDateTime(today);
  DefTable.FieldByName("DateDefinitionLastUpdated").SetAsDateTime(today);
  DefTable.FieldByName("FileSize").SetAsString("0");
  for (const char* name : {"OnlyDuplicate", "OnlyUnique", "UseVersions", "UseFileSize"})
    DefTable.FieldByName(name).SetAsBoolean(false);
  // Fills all four field families for every item, including combinations with no control, such as
  // a sort key for the comment, so none of them is left null. 0 stands for Ignore, no column, no
  // priority and No Sort.
  for (int item = 1; item <= app::kFileItemCount; ++item)
    for (const std::string& name : {MatchField(item), ColumnField(item), SortColumnField(item), SortCriteriaField(item)})
      DefTable.FieldByName(name).SetAsInteger(0);
  DefTable.FieldByName("MatchesRequired").SetAsInteger(1);
}

void TCustomFileReportEditorForm::showEvent(QShowEvent* event) {
  ui::TForm::showEvent(event);
  // Show events can come again, for instance when the window is restored. Loading a second time
  // would overwrite what the user has typed with the record's values.
  if (!loaded_) FormShow();
}

void TCustomFileReportEditorForm::FormShow() {
  loaded_ = true;
  // Makes the four specialty box handlers return at once while the controls are being filled.
  loading_ = true;
  LoadControls();
  // Called directly because currentIndexChanged stays silent when the stored choice equals the
  // index already showing, and the keyword fields would then keep the wrong visibility.
  SrchC11Change();
  SetStates(!Duplicate->isChecked() && !Unique->isChecked());
  loading_ = false;
}

// Copies the current record into the controls; StoreControls is the reverse and has to cover the
// same fields.
void TCustomFileReportEditorForm::LoadControls() {
  ReportName->setText(QString::fromStdString(DefTable.FieldByName("ReportName").AsString()));
  DateCreated->setText(DateText(DefTable.FieldByName("DateDefinitionCreated")));
  LastUpdated->setText(DateText(DefTable.FieldByName("DateDefinitionLastUpdated")));
  LastUsed->setText(DateText(DefTable.FieldByName("DateDefinitionLastUsed")));
  for (int item = app::fiFileName; item <= app::fiArchiveID; ++item)
    SearchSpecs[static_cast<size_t>(item)]->setText(QString::fromStdString(DefTable.FieldByName(kTextFields[item]).AsString()));
  const std::string size = DefTable.FieldByName("FileSize").AsString();
  // Cuts off a decimal part, so 123456.0 shows as 123456. Without a point, find returns npos and
  // substr keeps the whole text.
  SearchSpecs[app::fiFileSize]->setText(QString::fromStdString(size.substr(0, size.find('.'))));
  const data::TField& date = DefTable.FieldByName("DateModified");
  DateModified->SetDateValue(date.IsNull() ? Today() : date.AsDateTime());
  // Must follow SetDateValue: a changed date fires dateChanged, which clears the blank mark. Set
  // earlier, the mark would be lost and today's date would be saved in place of the null.
  DateModified->setProperty("blank", date.IsNull());
  SearchSpecs[app::fiCategoryCode]->setText(QString::fromStdString(DefTable.FieldByName("CategoryCode").AsString()));
  Comment->setPlainText(QString::fromStdString(DefTable.FieldByName("Comment").AsString()));
  for (int item : kCriterionItems)
    SearchCriteria[static_cast<size_t>(item)]->setCurrentIndex(IntOf(DefTable.FieldByName(MatchField(item))));
  for (int item = 1; item <= 11; ++item)
    ColumnSpecs[static_cast<size_t>(item)]->SetValue(IntOf(DefTable.FieldByName(ColumnField(item))));
  for (int item : kSortItems) {
    SortPriorities[static_cast<size_t>(item)]->SetValue(IntOf(DefTable.FieldByName(SortColumnField(item))));
    SortCriteria[static_cast<size_t>(item)]->setCurrentIndex(IntOf(DefTable.FieldByName(SortCriteriaField(item))));
  }
  MatchesRequired->SetValue(std::max(1, IntOf(DefTable.FieldByName("MatchesRequired"))));
  Duplicate->setChecked(DefTable.FieldByName("OnlyDuplicate").AsBoolean());
  Unique->setChecked(DefTable.FieldByName("OnlyUnique").AsBoolean());
  UseVersions->setChecked(DefTable.FieldByName("UseVersions").AsBoolean());
  UseFileSize->setChecked(DefTable.FieldByName("UseFileSize").AsBoolean());
}

// Turns to the page before setting the focus, because a control on the hidden page could not take
// it visibly.
bool TCustomFileReportEditorForm::Refuse(const char* message, int page, QWidget* focus) {
  ui::ShowError(QString::fromUtf8(message));
  Notebook->SetPageIndex(page);
  focus->setFocus();
  return false;
}

// Runs the checks in a fixed order and stops at the first failure, before the record has been
// touched. The dialog then stays open with the input as it was.
void TCustomFileReportEditorForm::BitBtn1Click() {
  // Trimming serves this test alone: a name of blanks is refused, but an accepted name is stored
  // with its blanks as typed.
  if (ReportName->text().trimmed().isEmpty()) {
    Refuse(kNameMissing, kNamePage, ReportName);
    return;
  }
  bool anyColumn = false;
  for (int item = 1; item <= 11; ++item) {
    const int position = ColumnSpecs[static_cast<size_t>(item)]->Value();
    // Blank fields are skipped, as many items may share 0. Gaps are allowed: positions 1 and 5
    // pass. If items 3 and 5 both hold 2, the later one, item 5, gets the focus.
    if (position <= 0) continue;
    anyColumn = true;
    for (int earlier = 1; earlier < item; ++earlier)
      if (ColumnSpecs[static_cast<size_t>(earlier)]->Value() == position) {
        Refuse(kDuplicateColumn, kDefinitionPage, ColumnSpecs[static_cast<size_t>(item)]);
        return;
      }
  }
  if (!anyColumn) {
    Refuse(kNoColumn, kDefinitionPage, ColumnSpecs[app::fiFileName]);
    return;
  }
  // Compares through positions in kSortItems, not item numbers, because the sortable items have
  // gaps and the slots between them hold no control.
  for (size_t i = 0; i < std::size(kSortItems); ++i) {
    const int priority = SortPriorities[static_cast<size_t>(kSortItems[i])]->Value();
    if (priority <= 0) continue;
    for (size_t j = 0; j < i; ++j)
      if (SortPriorities[static_cast<size_t>(kSortItems[j])]->Value() == priority) {
        Refuse(kDuplicateSort, kDefinitionPage, SortPriorities[static_cast<size_t>(kSortItems[i])]);
        return;
      }
  }
  const int dateChoice = SearchCriteria[app::fiDateModified]->currentIndex();
  // Ignore (0) and Prompt (1) need no stored date; from Equal (2) on the report compares with it.
  // The blank mark is tested because the control itself shows a date even when none was chosen.
  if (dateChoice >= 2 && DateModified->property("blank").toBool()) {
    Refuse(kDateMissing, kDefinitionPage, DateModified);
    return;
  }
  // A record made by NewDefinition is already in insert state, and calling Edit is needed just for
  // an existing record that is being browsed.
  if (DefTable.State() != data::dsEdit && DefTable.State() != data::dsInsert) DefTable.Edit();
  StoreControls();
  // Both handlers return without a modal result, so after a failed post the user can correct the
  // input and save again.
  try {
    DefTable.Post();
  } catch (const data::EAbort&) {
    return;  // told and abandoned by the post error handler
  } catch (const std::exception& e) {
    ui::MessageDlg(QString::fromUtf8(e.what()), ui::TMsgType::Error, ui::mbOK);
    return;
  }
  SetModalResult(ui::mrOk);
}

// Needs the table in edit or insert state. Controls disabled by SetStates are stored too, so their
// settings survive a switch to a specialty report.
void TCustomFileReportEditorForm::StoreControls() {
  DefTable.FieldByName("ReportName").SetAsString(ReportName->text().toStdString());
  for (int item = app::fiFileName; item <= app::fiArchiveID; ++item)
    DefTable.FieldByName(kTextFields[item]).SetAsString(SearchSpecs[static_cast<size_t>(item)]->text().toStdString());
  const QString size = SearchSpecs[app::fiFileSize]->text().trimmed();
  // Matches the default of a new record, so an emptied size is stored as 0 and not as null.
  DefTable.FieldByName("FileSize").SetAsString(size.isEmpty() ? "0" : size.toStdString());
  if (DateModified->property("blank").toBool())
    DefTable.FieldByName("DateModified").Clear();
  else
    DefTable.FieldByName("DateModified").SetAsDateTime(DateModified->DateValue());
  DefTable.FieldByName("CategoryCode").SetAsString(SearchSpecs[app::fiCategoryCode]->text().toStdString());
  const QString comment = Comment->toPlainText();
  if (comment.isEmpty())
    DefTable.FieldByName("Comment").Clear();
  else
    DefTable.FieldByName("Comment").SetAsString(QString(comment).replace(QLatin1Char('\n'), QStringLiteral("\r\n")).toStdString());
  DefTable.FieldByName("OnlyDuplicate").SetAsBoolean(Duplicate->isChecked());
  DefTable.FieldByName("OnlyUnique").SetAsBoolean(Unique->isChecked());
  DefTable.FieldByName("UseVersions").SetAsBoolean(UseVersions->isChecked());
  DefTable.FieldByName("UseFileSize").SetAsBoolean(UseFileSize->isChecked());
  DefTable.FieldByName("MatchesRequired").SetAsInteger(MatchesRequired->Value());
  for (int item : kCriterionItems)
    DefTable.FieldByName(MatchField(item)).SetAsInteger(SearchCriteria[static_cast<size_t>(item)]->currentIndex());
  for (int item = 1; item <= 11; ++item)
    DefTable.FieldByName(ColumnField(item)).SetAsInteger(ColumnSpecs[static_cast<size_t>(item)]->Value());
  for (int item : kSortItems) {
    DefTable.FieldByName(SortColumnField(item)).SetAsInteger(SortPriorities[static_cast<size_t>(item)]->Value());
    DefTable.FieldByName(SortCriteriaField(item)).SetAsInteger(SortCriteria[static_cast<size_t>(item)]->currentIndex());
  }
  // Stamped on each save, even when no control was changed.
  DefTable.FieldByName("DateDefinitionLastUpdated").SetAsDateTime(Today());
}

// Keywords-Some alone needs a count. Hiding the field does not reset it, and its value is stored
// whatever the choice.
void TCustomFileReportEditorForm::SrchC11Change() {
  const bool some = SearchCriteria[app::fiComment]->currentIndex() == kKeywordsSomeChoice;
  KeywordsLabel->setVisible(some);
  MatchesRequired->setVisible(some);
}

// Warns about an unknown code and returns the focus to the field, but keeps the text; the save
// checks do not repeat this test. An empty code passes, and so does any code when the category
// table could not be opened.
void TCustomFileReportEditorForm::CategoryCodeExit() {
  const std::string code = SearchSpecs[app::fiCategoryCode]->text().trimmed().toStdString();
  if (code.empty() || !CategoryTable.Active()) return;
  // The order matters: key entry first, then the value of Code to look for, then the seek.
  CategoryTable.BeginKeyEntry();
  CategoryTable.FieldByName("Code").SetAsString(code);
  if (CategoryTable.SeekKey()) return;
  ui::MessageDlg(QString::fromUtf8(kCategoryNotFound), ui::TMsgType::Error, ui::mbOK);
  SearchSpecs[app::fiCategoryCode]->setFocus();
}

void TCustomFileReportEditorForm::AttachedButton1Click() {
  // The unique pointer deletes the picker on every return, ahead of its parent. If no form was
  // created the cast below gives null as well, so one test covers both cases.
  std::unique_ptr<ui::TForm> form(app::ReportWindows().Create(QStringLiteral("TCategoryForm"), this));
  auto* picker = dynamic_cast<app::TCategoryWindow*>(form.get());
  if (picker == nullptr) return;
  if (form->ShowModal() != ui::mrOk) return;
  // Setting the text from code does not emit editingFinished, so the picked code is not looked up
  // by this line.
  SearchSpecs[app::fiCategoryCode]->setText(picker->CurrentCode());
  Comment->setFocus();
}

// Normal means neither Duplicate nor Unique is checked. The column fields are left alone and stay
// usable in both modes, while the two Use boxes work the other way round and are enabled for
// specialty reports.
void TCustomFileReportEditorForm::SetStates(bool normal) {
  for (int item = 1; item <= app::kFileItemCount; ++item) {
    const size_t i = static_cast<size_t>(item);
    if (SearchSpecs[i] != nullptr) SearchSpecs[i]->setEnabled(normal);
    if (SearchCriteria[i] != nullptr) SearchCriteria[i]->setEnabled(normal);
    if (SortPriorities[i] != nullptr) SortPriorities[i]->setEnabled(normal);
    if (SortCriteria[i] != nullptr) SortCriteria[i]->setEnabled(normal);
  }
  DateModified->setEnabled(normal);
  Comment->setEnabled(normal);
  AttachedButton1->setEnabled(normal);
  KeywordsLabel->setEnabled(normal);
  MatchesRequired->setEnabled(normal);
  UseVersions->setEnabled(!normal);
  UseFileSize->setEnabled(!normal);
}

void TCustomFileReportEditorForm::DuplicateClick() {
  if (loading_) return;
  // At most one of the two stays checked. Clearing the checked one leaves both off, and SetStates
  // then gets true and opens the search and sort controls again.
  if (Duplicate->isChecked()) Unique->setChecked(false);
  SetStates(!Duplicate->isChecked() && !Unique->isChecked());
}

void TCustomFileReportEditorForm::UniqueClick() {
  if (loading_) return;
  if (Unique->isChecked()) Duplicate->setChecked(false);
  SetStates(!Duplicate->isChecked() && !Unique->isChecked());
}

void TCustomFileReportEditorForm::UseVersionsClick() {
  if (loading_) return;
  // Excludes the partner box in the same way, but both may be off, and no control's enabled state
  // depends on this pair.
  if (UseVersions->isChecked()) UseFileSize->setChecked(false);
}

void TCustomFileReportEditorForm::UseFileSizeClick() {
  if (loading_) return;
  if (UseFileSize->isChecked()) UseVersions->setChecked(false);
}

void TCustomFileReportEditorForm::NotebookPageChanged() {
  // The specialty options affect the definition fields, so the panel is shown beside that page and
  // hidden on the name page.
  SpecialtyPanel->setVisible(Notebook->PageIndex() == kDefinitionPage);
}

}  // namespace reports
