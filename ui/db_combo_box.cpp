/*
 * Ties a list of choices to a field: ShowField selects the item matching the field's text, and
 * Chosen writes the user's choice back.
 */
#include "ui/db_combo_box.h"

#include "ui/db_field_text.h"

namespace ui {

TDBComboBox::TDBComboBox(QWidget* parent) : QComboBox(parent) {
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnUpdateData = [this] { link_.Field()->SetText(currentText().toStdString()); };
  link_.OnFocusControl = [this] { setFocus(); };
  connect(this, &QComboBox::activated, this, &TDBComboBox::Chosen);
}

void TDBComboBox::ShowField() {
  showing_ = true;
  // findText gives -1 for a text that is no item, which clears the selection.
  setCurrentIndex(link_.Field() != nullptr ? findText(QString::fromStdString(link_.Field()->Text())) : -1);
  showing_ = false;
}

void TDBComboBox::Chosen(int index) {
  if (showing_) return;
  try {
    if (!link_.CanModify() || !link_.Edit()) {
      ShowField();
      return;
    }
    // Selected again because entering edit state can run ShowField, which puts the old choice
    // back.
    setCurrentIndex(index);
    link_.Modified();
    link_.UpdateRecord();
  } catch (const std::exception& e) {
    ShowField();
    HandleDataError(e);
  }
}

}  // namespace ui
