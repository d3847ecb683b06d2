#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace reports {

// A date field that may stay blank, with a drop-down calendar. Its value
// is the program's date (days since 30 December 1899), 0 when blank.
class TBlankDateEdit : public QWidget {
  Q_OBJECT

 public:
  explicit TBlankDateEdit(QWidget* parent = nullptr);
  // Blank after trimming.
  bool IsBlank() const;
  // False for text that is no date.
  bool IsValid() const;
  double DateValue() const;
  void SetDateValue(double days);
  QString Text() const;
  void SetText(const QString& text);
  QLineEdit* Edit() const { return edit_; }

 private:
  QLineEdit* edit_;
  QToolButton* drop_;
};

}  // namespace reports
