/*
 * Shows a text field in a multi-line editor and writes changes back through a field link. The
 * link's data change fills the editor, typing asks the link for edit state, and losing focus hands
 * the text over. showing_ marks text set by the code, so it isn't taken for typing.
 */
#include "ui/db_memo.h"

#include <QTextCursor>

#include "ui/db_field_text.h"

namespace ui {

TDBMemo::TDBMemo(QWidget* parent) : QPlainTextEdit(parent) {
  link_.OnDataChange = [this] { ShowField(); };
  link_.OnUpdateData = [this] {
    QString text = toPlainText();
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    link_.Field()->SetText(text.toStdString());
  };
  link_.OnFocusControl = [this] { setFocus(); };
  connect(this, &QPlainTextEdit::textChanged, this, &TDBMemo::Edited);
}

void TDBMemo::SetDataReadOnly(bool readOnly) {
  link_.SetReadOnly(readOnly);
  setReadOnly(readOnly);
}

void TDBMemo::ShowField() {
  QString text = link_.Field() != nullptr ? QString::fromStdString(link_.Field()->AsString()) : QString();
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  showing_ = true;
  setPlainText(text);
  showing_ = false;
}

void TDBMemo::Edited() {
  if (showing_) return;
  // Going into edit state shows the record again; the typed text stays.
  const QString typed = toPlainText();
  const int cursor = textCursor().position();
  try {
    // A refused edit puts the field's own text back, which undoes the keystroke.
    if (!link_.CanModify() || !link_.Edit()) {
      ShowField();
      return;
    }
  } catch (const std::exception& e) {
    ShowField();
    HandleDataError(e);
    return;
  }
  if (toPlainText() != typed) {
    showing_ = true;
    setPlainText(typed);
    QTextCursor c = textCursor();
    c.setPosition(cursor);
    setTextCursor(c);
    showing_ = false;
  }
  link_.Modified();
}

void TDBMemo::focusOutEvent(QFocusEvent* event) {
  try {
    // A failure is reported here, and the focus still leaves the control.
    if (link_.Editing()) link_.UpdateRecord();
  } catch (const std::exception& e) {
    HandleDataError(e);
  }
  QPlainTextEdit::focusOutEvent(event);
}

}  // namespace ui
