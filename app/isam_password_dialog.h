#pragma once

#include <string>

#include "ui/form.h"

class QGroupBox;
class QLineEdit;
class QPushButton;

namespace query {
class TIsamSession;
}

namespace app {

// "Enter password": asked by a session when a table needs a password it
// does not hold. The buttons add the typed password to the session's list,
// remove it, or remove them all; OK adds it and closes. What was typed is
// wiped from the edit as soon as it has been handed on.
class TIsamPasswordDialog : public ui::TForm {
  Q_OBJECT

 public:
  explicit TIsamPasswordDialog(query::TIsamSession& session, QWidget* parent = nullptr);
  ~TIsamPasswordDialog() override;

  QGroupBox* PasswordGroup;
  QLineEdit* Edit;
  QPushButton* AddButton;
  QPushButton* RemoveButton;
  QPushButton* RemoveAllButton;
  QPushButton* OKButton;
  QPushButton* CancelButton;

 private:
  void UpdateButtons();
  // The typed text for the session, the edit wiped.
  std::string TakeText();
  void Add();
  void Remove();
  void RemoveAll();
  void Confirm();

  query::TIsamSession& session_;
  bool added_ = false;
};

// Makes the sessions ask through the dialog; the program calls it once at
// start-up.
void InstallPasswordDialog();

}  // namespace app
