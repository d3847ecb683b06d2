#pragma once

#include <QDate>
#include <QDateEdit>

namespace ui {

// A date field whose value is the program's date: days since 30 December
// 1899. Dates outside the range are refused.
class TDateEdit : public QDateEdit {
  Q_OBJECT

 public:
  explicit TDateEdit(QWidget* parent = nullptr);
  double DateValue() const;
  void SetDateValue(double days);
  void SetDateRange(double minDays, double maxDays);

  static QDate ToDate(double days);
  static double FromDate(const QDate& date);
};

}  // namespace ui
