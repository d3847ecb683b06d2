/*
 * Shows a field's text in a line edit and passes typing back through link_. The first keystroke
 * asks for edit state, and a refusal or an exception restores the field's text. Typed text stays
 * pending until the link asks for it through OnUpdateData, which leaving the control prompts with
 * UpdateRecord.
 */
#include "ui/db_edit.h"

#include <QKeyEvent>

#include "ui/db_field_text.h"

namespace ui {

TDBEdit::TDBEdit(QWidget* parent) : QLineEdit(parent) {
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnEditingChange = [this] { setReadOnly(link_.ReadOnly()); };
  link_.OnUpdateData = [this] { link_.Field()->SetText(text().toStdString()); };
  link_.OnFocusControl = [this] { setFocus(); };
  connect(this, &QLineEdit::textEdited, this, &TDBEdit::Edited);
  ShowField();
}

void TDBEdit::SetDataReadOnly(bool readOnly) {
  link_.SetReadOnly(readOnly);
  setReadOnly(readOnly);
  ShowField();
}

void TDBEdit::ShowField() {
  const data::TField* field = link_.Field();
  if (field == nullptr) {
    setText({});
    return;
  }
  // The limit is set before the text, as setText cuts off whatever exceeds it.
  if (field->DataType() == data::ftString || field->DataType() == data::ftFixedChar)
    setMaxLength(field->Size());
  setText(QString::fromStdString(link_.ReadOnly() ? FieldDisplayText(*field, picture_) : field->Text()));
}

void TDBEdit::Edited(const QString& typed) {
  // Going into edit state shows the record again; the typed text stays.
  const int cursor = cursorPosition();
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
  // setText does not emit textEdited, so this does not call Edited again. It moves the cursor to
  // the end, hence the restore below.
  setText(charCase_ == ecUpperCase ? typed.toUpper() : charCase_ == ecLowerCase ? typed.toLower() : typed);
  setCursorPosition(cursor);
  link_.Modified();
}

void TDBEdit::keyPressEvent(QKeyEvent* event) {
  // Escape is consumed only while there is a change to drop; otherwise it takes its normal course.
  if (event->key() == Qt::Key_Escape && link_.IsModified()) {
    link_.Reset();
    selectAll();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void TDBEdit::focusOutEvent(QFocusEvent* event) {
  try {
    if (link_.Editing()) link_.UpdateRecord();
  } catch (const std::exception& e) {
    HandleDataError(e);
  }
  QLineEdit::focusOutEvent(event);
}

}  // namespace ui
