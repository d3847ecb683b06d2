/*
 * Keeps a spin box and a dataset field in step: ShowField copies the field into the box, and
 * OnUpdateData stores the box in the field. Both setValue callers raise showing_, so Edited
 * ignores changes that the code makes itself.
 */
#include "ui/db_spin_edit.h"

#include "ui/db_field_text.h"

namespace ui {

TDBSpinEdit::TDBSpinEdit(QWidget* parent) : QSpinBox(parent) {
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnUpdateData = [this] { link_.Field()->SetAsInteger(value()); };
  link_.OnFocusControl = [this] { setFocus(); };
  connect(this, &QSpinBox::valueChanged, this, &TDBSpinEdit::Edited);
}

void TDBSpinEdit::ShowField() {
  showing_ = true;
  // A missing or null field shows as the minimum.
  setValue(link_.Field() != nullptr && !link_.Field()->IsNull() ? link_.Field()->AsInteger() : minimum());
  showing_ = false;
}

void TDBSpinEdit::Edited(int typed) {
  if (showing_) return;
  try {
    if (!link_.CanModify() || !link_.Edit()) {
      ShowField();
      return;
    }
  } catch (const std::exception& e) {
    ShowField();
    HandleDataError(e);
    return;
  }
  // Puts the typed value back in case ShowField ran during Edit.
  showing_ = true;
  setValue(typed);
  showing_ = false;
  link_.Modified();
}

void TDBSpinEdit::focusOutEvent(QFocusEvent* event) {
  try {
    if (link_.Editing()) link_.UpdateRecord();
  } catch (const std::exception& e) {
    HandleDataError(e);
  }
  QSpinBox::focusOutEvent(event);
}

}  // namespace ui
