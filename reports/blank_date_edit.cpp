/*
 * A date field that may stay empty: a line edit with a drop-down calendar. The typed text is the
 * only state; validity and the day number are parsed from it at each call, and a calendar click
 * just rewrites it.
 */
#include "reports/blank_date_edit.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QWidgetAction>

#include "ui/date_edit.h"

namespace reports {
namespace {
const QString kFormat = QStringLiteral("M/d/yyyy");
}

TBlankDateEdit::TBlankDateEdit(QWidget* parent) : QWidget(parent) {
  edit_ = new QLineEdit(this);
  // Fits the longest date in the format, such as 12/31/2024.
  edit_->setMaxLength(10);
  drop_ = new QToolButton(this);
  drop_->setArrowType(Qt::DownArrow);
  drop_->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(drop_);
  auto* calendar = new QCalendarWidget(menu);
  auto* action = new QWidgetAction(menu);
  action->setDefaultWidget(calendar);
  menu->addAction(action);
  drop_->setMenu(menu);
  connect(menu, &QMenu::aboutToShow, this, [this, calendar] {
    // With blank or unparsable text the calendar keeps its previous selection.
    if (IsValid() && !IsBlank()) calendar->setSelectedDate(ui::TDateEdit::ToDate(DateValue()));
  });
  connect(calendar, &QCalendarWidget::clicked, this, [this, menu](const QDate& date) {
    edit_->setText(date.toString(kFormat));
    // A click inside an embedded widget does not close the menu by itself.
    menu->close();
  });
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(edit_, 1);
  layout->addWidget(drop_);
  setFocusProxy(edit_);
}

bool TBlankDateEdit::IsBlank() const { return edit_->text().trimmed().isEmpty(); }

bool TBlankDateEdit::IsValid() const {
  return IsBlank() || QDate::fromString(edit_->text().trimmed(), kFormat).isValid();
}

double TBlankDateEdit::DateValue() const {
  if (IsBlank()) return 0;
  const QDate date = QDate::fromString(edit_->text().trimmed(), kFormat);
  // Unparsable text gives 0 just as blank does; only IsValid tells them apart.
  return date.isValid() ? ui::TDateEdit::FromDate(date) : 0;
}

void TBlankDateEdit::SetDateValue(double days) {
  // 0 stands for blank, so day number 0 itself cannot be shown.
  edit_->setText(days == 0 ? QString() : ui::TDateEdit::ToDate(days).toString(kFormat));
}

QString TBlankDateEdit::Text() const { return edit_->text(); }
void TBlankDateEdit::SetText(const QString& text) { edit_->setText(text); }

}  // namespace reports
