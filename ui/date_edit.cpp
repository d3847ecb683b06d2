/*
 * Shows a day number as a date with a calendar popup; values and range limits go through the same
 * conversion to QDate.
 */
#include "ui/date_edit.h"

#include <cmath>

namespace ui {
namespace {
const QDate kEpoch(1899, 12, 30);
}
TDateEdit::TDateEdit(QWidget* parent) : QDateEdit(parent) {
  setCalendarPopup(true);
  setDisplayFormat(QStringLiteral("M/d/yyyy"));
}

QDate TDateEdit::ToDate(double days) { return kEpoch.addDays(static_cast<qint64>(std::floor(days))); }

double TDateEdit::FromDate(const QDate& date) { return static_cast<double>(kEpoch.daysTo(date)); }

double TDateEdit::DateValue() const { return FromDate(date()); }

void TDateEdit::SetDateValue(double days) { setDate(ToDate(days)); }

void TDateEdit::SetDateRange(double minDays, double maxDays) {
  setDateRange(ToDate(minDays), ToDate(maxDays));
}

}  // namespace ui
