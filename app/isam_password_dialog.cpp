/*
 * Takes a password from a masked edit and adds it to, or removes it from, the list of the session
 * that asked. Add, Remove and Confirm fetch the text through TakeText, which empties the edit, and
 * wipe their own copy after the session call. UpdateButtons derives the enabled buttons from the
 * edit and from added_. InstallPasswordDialog puts the dialog behind the sessions' shared hook,
 * where true means that it was closed with OK.
 */
#include "app/isam_password_dialog.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <string>

#include "platform/wipe.h"
#include "query/isam_session.h"

namespace app {
namespace {

// Overwrites the edit's text before it is dropped.
void WipeEdit(QLineEdit* edit) {
  QString text = edit->text();
  text.fill(QChar(u'\0'));
  edit->setText(text);
  edit->clear();
}

}  // namespace

TIsamPasswordDialog::TIsamPasswordDialog(query::TIsamSession& session, QWidget* parent)
    : ui::TForm(parent), session_(session) {
  setObjectName(QStringLiteral("IsamPasswordDialog"));
  setWindowTitle(QStringLiteral("Enter password"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  SetStorePlacement(false);

  PasswordGroup = new QGroupBox(QStringLiteral("Password"), this);
  Edit = new QLineEdit(PasswordGroup);
  Edit->setObjectName(QStringLiteral("Edit"));
  Edit->setEchoMode(QLineEdit::Password);
  AddButton = new QPushButton(QStringLiteral("&Add"), PasswordGroup);
  RemoveButton = new QPushButton(QStringLiteral("&Remove"), PasswordGroup);
  RemoveAllButton = new QPushButton(QStringLiteral("Re&move all"), PasswordGroup);
  auto* groupButtons = new QHBoxLayout;
  groupButtons->addWidget(AddButton);
  groupButtons->addWidget(RemoveButton);
  groupButtons->addWidget(RemoveAllButton);
  auto* groupLayout = new QVBoxLayout(PasswordGroup);
  groupLayout->addWidget(Edit);
  groupLayout->addLayout(groupButtons);

  OKButton = new QPushButton(QStringLiteral("&OK"), this);
  CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  SetDefaultButton(OKButton);
  SetCancelButton(CancelButton);
  SetButtonResult(CancelButton, ui::mrCancel);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OKButton);
  buttons->addWidget(CancelButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PasswordGroup);
  layout->addLayout(buttons);

  connect(Edit, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
  connect(AddButton, &QPushButton::clicked, this, [this] { Add(); });
  connect(RemoveButton, &QPushButton::clicked, this, [this] { Remove(); });
  connect(RemoveAllButton, &QPushButton::clicked, this, [this] { RemoveAll(); });
  connect(OKButton, &QPushButton::clicked, this, [this] { Confirm(); });
  // An untouched edit sends no textChanged, so the first button states have to be set by hand.
  UpdateButtons();
  Edit->setFocus();
}

// Cancel and the window's close button do not go through TakeText, so typed text may still be in
// the edit. The children still exist here, which matters because emptying the edit runs
// UpdateButtons once more.
TIsamPasswordDialog::~TIsamPasswordDialog() { WipeEdit(Edit); }

void TIsamPasswordDialog::UpdateButtons() {
  const bool typed = !Edit->text().isEmpty();
  AddButton->setEnabled(typed);
  RemoveButton->setEnabled(typed);
  OKButton->setEnabled(typed || added_);
}

std::string TIsamPasswordDialog::TakeText() {
  QByteArray bytes = Edit->text().toUtf8();
  std::string text(bytes.constData(), static_cast<size_t>(bytes.size()));
  bytes.fill('\0');
  WipeEdit(Edit);
  return text;
}

void TIsamPasswordDialog::Add() {
  std::string text = TakeText();
  if (!text.empty()) {
    session_.AddPassword(text);
    added_ = true;
  }
  platform::WipeText(text);
  // Emptying the edit has already run UpdateButtons, but with added_ still false on the first Add;
  // this call enables OK again.
  UpdateButtons();
  // The clicked button has just been disabled by the empty edit, so the focus goes back for the
  // next password.
  Edit->setFocus();
}

void TIsamPasswordDialog::Remove() {
  std::string text = TakeText();
  if (!text.empty()) session_.RemovePassword(text);
  platform::WipeText(text);
  UpdateButtons();
  Edit->setFocus();
}

// Leaves the edit alone, so a typed password can still be added afterwards.
void TIsamPasswordDialog::RemoveAll() {
  session_.RemoveAllPasswords();
  Edit->setFocus();
}

// With text this adds it as Add does; with an empty edit, possible once something was added, it
// only closes.
void TIsamPasswordDialog::Confirm() {
  std::string text = TakeText();
  if (!text.empty()) session_.AddPassword(text);
  platform::WipeText(text);
  SetModalResult(ui::mrOk);
}

void InstallPasswordDialog() {
  query::TIsamSession::PasswordDialog = [](query::TIsamSession& session) {
    // A new dialog for each question makes added_ start as false. Passwords added before a Cancel
    // stay in the session, though the hook returns false.
    TIsamPasswordDialog dialog(session);
    return dialog.ShowModal() == ui::mrOk;
  };
}

}  // namespace app
