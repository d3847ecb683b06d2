#pragma once

#include <QColor>
#include <QComboBox>

namespace ui {

// A colour picker list: the sixteen basic colours by name, then the
// system's colours ("Button Face", "Window Text", ...) as the desktop
// palette gives them. A colour not in the list is shown as "Custom".
class TColorCombo : public QComboBox {
  Q_OBJECT

 public:
  explicit TColorCombo(QWidget* parent = nullptr);

  QColor SelectedColor() const;
  void SetSelectedColor(const QColor& color);
  QString SelectedName() const { return currentText(); }
  void SetSelectedName(const QString& name);

 signals:
  void ColorChanged(const QColor& color);
};

}  // namespace ui
