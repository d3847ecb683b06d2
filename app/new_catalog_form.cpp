/*
 * Asks for the name and the three field lengths of a new catalog and closes with OK only when the
 * name passes every check. The constructor lays out the fields and sends the Create button to
 * CreateBtnClick, which trims, validates and looks up the name. Nothing is created or stored here;
 * Lengths() hands out the chosen sizes.
 */
#include "app/new_catalog_form.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

#include "app/catalog_name.h"
#include "app/catalog_store.h"
#include "app/program_state.h"
#include "ui/message_box.h"
#include "ui/spin_edit.h"

namespace app {
namespace {

constexpr const char* kSpecifyName = "Please Specify A Catalog Name";
constexpr const char* kCannotOpenConfigs =
    "Cannot Open Catalog Configuration Table To Determine If This Catalog Already Exists";
constexpr const char* kAlreadyExists = "A Catalog By This Name Already Exists";

constexpr const char* kExplanation =
    "The three maximum lengths below control how many characters are set\n"
    "aside in the catalog's storage for each file name, folder name and\n"
    "archive name.\n"
    "\n"
    "Larger numbers make the catalog file bigger. When cataloging meets a\n"
    "name that does not fit, Tallory tells you so and you can adjust the\n"
    "sizes then.\n"
    "\n"
    "Start with conservative settings and raise them as necessary.\n"
    "";

// Answers whether a catalog of this name has a record (the key ignores
// letter case); raises when CatalogConfigs cannot be read.
ui::TSpinEdit* LengthField(QWidget* parent, const char* name, int maxValue) {
  auto* field = new ui::TSpinEdit(parent);
  field->setObjectName(QString::fromUtf8(name));
  // The field starts at its minimum, in line with the advice in the explanation to begin small and
  // raise the sizes later.
  field->SetRange(kMinNameFieldLength, maxValue);
  field->setSingleStep(1);
  field->SetValue(kMinNameFieldLength);
  return field;
}

}  // namespace

TNewCatalogForm::TNewCatalogForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("NewCatalogForm"));
  setWindowTitle(QStringLiteral("New Catalog"));
  SetHelpContext(11);
  Explanation = new QPlainTextEdit(QString::fromUtf8(kExplanation), this);
  Explanation->setReadOnly(true);
  ui::FitNoteToLines(*Explanation);
  CatalogName = new QLineEdit(this);
  CatalogName->setObjectName(QStringLiteral("CatalogName"));
  CatalogName->setMaxLength(static_cast<int>(kCatalogNameMaxLength));
  FileNameLength = LengthField(this, "FileNameLength", kMaxFileNameFieldLength);
  FolderNameLength = LengthField(this, "FolderNameLength", kMaxFolderNameFieldLength);
  ArchiveIDLength = LengthField(this, "ArchiveIDLength", kMaxArchiveIDFieldLength);

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("New Catalog Name:"), this), 0, 0);
  grid->addWidget(CatalogName, 0, 1, 1, 2);
  // The range texts are plain captions, separate from the constants given to LengthField, so a
  // changed limit has to be changed in both places.
  const struct {
    const char* Caption;
    ui::TSpinEdit* Field;
    const char* Range;
  } rows[] = {{"Maximum Filename Length:", FileNameLength, "(16 to 200)"},
              {"Maximum Foldername Length:", FolderNameLength, "(16 to 200)"},
              {"Maximum Archive ID Length:", ArchiveIDLength, "(16 to 90)"}};
  // Row 0 holds the catalog name.
  int row = 1;
  for (const auto& r : rows) {
    grid->addWidget(new QLabel(QString::fromUtf8(r.Caption), this), row, 0);
    grid->addWidget(r.Field, row, 1);
    grid->addWidget(new QLabel(QString::fromUtf8(r.Range), this), row, 2);
    ++row;
  }

  CreateBtn = new QPushButton(QStringLiteral("&Create"), this);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  HelpBtn = new QPushButton(QStringLiteral("&Help"), this);
  SetDefaultButton(CreateBtn);
  SetCancelButton(CancelBtn);
  SetButtonResult(CancelBtn, ui::mrCancel);
  SetHelpButton(HelpBtn);
  // Create gets no fixed button result, unlike Cancel, because the click may have to leave the
  // form open.
  connect(CreateBtn, &QPushButton::clicked, this, [this] { CreateBtnClick(); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(CreateBtn);
  buttons->addWidget(CancelBtn);
  buttons->addWidget(HelpBtn);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Explanation);
  layout->addLayout(grid);
  layout->addLayout(buttons);
  CatalogName->setFocus();
}

TNameFieldLengths TNewCatalogForm::Lengths() const {
  // The order is file name, folder name, archive ID, matching the fields of TNameFieldLengths by
  // position.
  return {FileNameLength->Value(), FolderNameLength->Value(), ArchiveIDLength->Value()};
}

void TNewCatalogForm::CreateBtnClick() {
  // The checks run on the trimmed name, so an entry that trims to nothing counts as missing.
  const std::string name = TrimCatalogName(CatalogName->text().toStdString());
  if (name.empty()) {
    ui::ShowError(QString::fromUtf8(kSpecifyName));
    CatalogName->setFocus();
    return;
  }
  if (!IsValidCatalogName(name)) {
    // Passed with its size, so the text needs no terminating zero.
    ui::ShowError(QString::fromUtf8(kCatalogNameRefused.data(), static_cast<int>(kCatalogNameRefused.size())));
    CatalogName->setFocus();
    return;
  }
  bool exists = false;
  try {
    // Comes last because it reads a table, which the cheaper checks can spare. If it raises,
    // nobody knows whether the name is taken, so the form stays open instead of accepting it.
    exists = CatalogExists(name);
  } catch (const std::exception&) {
    ui::ShowError(QString::fromUtf8(kCannotOpenConfigs));
    return;
  }
  if (exists) {
    ui::ShowError(QString::fromUtf8(kAlreadyExists));
    return;
  }
  SetModalResult(ui::mrOk);
}

}  // namespace app
