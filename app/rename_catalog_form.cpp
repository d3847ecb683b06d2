/*
 * Asks for a new catalog name and accepts it only after a chain of checks. OKBtnClick goes from
 * the trimmed text through the comparison with the old name and the name rules to the catalog
 * lookup; the first failure shows its message and leaves the dialog open. It renames nothing
 * itself: the caller fills OldCatalogName beforehand and acts on mrOk.
 */
#include "app/rename_catalog_form.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

#include "app/catalog_name.h"
#include "app/catalog_store.h"
#include "app/program_state.h"
#include "ui/message_box.h"

namespace app {
namespace {

constexpr const char* kSpecifyName = "Please Specify A New Catalog Name.";
constexpr const char* kSameName = "New Catalog Name Cannot Be The Same As The Old Catalog Name.";
constexpr const char* kCannotOpenConfigs = "Cannot Open Catalog Configuration File.";
constexpr const char* kAlreadyExists = "New Catalog Name Already Exists.";

}  // namespace

TRenameCatalogForm::TRenameCatalogForm(QWidget* parent) : ui::TForm(parent) {
  setObjectName(QStringLiteral("RenameCatalogForm"));
  setWindowTitle(QStringLiteral("Rename Catalog"));
  SetHelpContext(13);
  OldCatalogName = new QLabel(this);
  OldCatalogName->setObjectName(QStringLiteral("OldCatalogName"));
  OldCatalogName->setFrameShape(QFrame::Panel);
  OldCatalogName->setFrameShadow(QFrame::Sunken);
  OldCatalogName->setAlignment(Qt::AlignCenter);
  NewCatalogName = new QLineEdit(this);
  NewCatalogName->setObjectName(QStringLiteral("NewCatalogName"));
  // QLineEdit counts UTF-16 units, so a name within this limit can still be longer as UTF-8 bytes.
  NewCatalogName->setMaxLength(static_cast<int>(kCatalogNameMaxLength));
  OKBtn = new QPushButton(QStringLiteral("OK"), this);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  HelpBtn = new QPushButton(QStringLiteral("&Help"), this);
  SetDefaultButton(OKBtn);
  SetCancelButton(CancelBtn);
  SetButtonResult(CancelBtn, ui::mrCancel);
  SetHelpButton(HelpBtn);
  // OK gets no fixed button result, unlike Cancel, so that only OKBtnClick can accept the dialog.
  connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel(QStringLiteral("Rename Catalog"), this);
  title->setAlignment(Qt::AlignCenter);
  layout->addWidget(title);
  layout->addWidget(OldCatalogName);
  auto* to = new QLabel(QStringLiteral("To"), this);
  to->setAlignment(Qt::AlignCenter);
  layout->addWidget(to);
  layout->addWidget(NewCatalogName);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  buttons->addWidget(HelpBtn);
  layout->addLayout(buttons);
  NewCatalogName->setFocus();
}

void TRenameCatalogForm::OKBtnClick() {
  // The checks use this trimmed copy; the edit field keeps the text as typed.
  const std::string newName = TrimCatalogName(NewCatalogName->text().toStdString());
  if (newName.empty()) {
    ui::ShowError(QString::fromUtf8(kSpecifyName));
    NewCatalogName->setFocus();
    return;
  }
  // An exact comparison: a name that differs only in case passes here and goes on to the lookup.
  if (newName == OldCatalogName->text().toStdString()) {
    ui::ShowError(QString::fromUtf8(kSameName));
    NewCatalogName->setFocus();
    return;
  }
  if (!IsValidCatalogName(newName)) {
    ui::ShowError(QString::fromUtf8(kCatalogNameRefused.data(), static_cast<int>(kCatalogNameRefused.size())));
    NewCatalogName->setFocus();
    return;
  }
  bool exists = false;
  // A failed lookup must not count as a free name, so it ends the attempt with its own message.
  try {
    exists = CatalogExists(newName);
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
