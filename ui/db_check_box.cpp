/*
 * Ties a check box to a field through link_: data changes come in through ShowField, and clicks go
 * out through nextCheckState.
 */
#include "ui/db_check_box.h"

#include "data/field.h"
#include "ui/db_field_text.h"

namespace ui {

TDBCheckBox::TDBCheckBox(const QString& caption, QWidget* parent) : QCheckBox(caption, parent) {
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnUpdateData = [this] { link_.Field()->SetText(isChecked() ? ValueChecked : ValueUnchecked); };
  link_.OnFocusControl = [this] { setFocus(); };
}

void TDBCheckBox::ShowField() {
  const data::TField* field = link_.Field();
  setChecked(field != nullptr && data::SameName(field->Text(), ValueChecked));
}

// Edit comes before the toggle because entering edit state can show the field again and undo it.
// On an exception the box returns to the field's state before the error is reported.
void TDBCheckBox::nextCheckState() {
  try {
    if (!link_.CanModify() || !link_.Edit()) return;
    setChecked(!isChecked());
    link_.Modified();
    link_.UpdateRecord();
  } catch (const std::exception& e) {
    ShowField();
    HandleDataError(e);
  }
}

}  // namespace ui
