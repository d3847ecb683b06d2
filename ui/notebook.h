/*
 * Adds page creation to Qt's tab widget and exposes the current tab index as a property, keeping
 * no state itself.
 */
#pragma once

#include <QTabWidget>

namespace ui {

// Tabbed pages.
class TNotebook : public QTabWidget {
  Q_OBJECT
  Q_PROPERTY(int PageIndex READ PageIndex WRITE SetPageIndex)

 public:
  explicit TNotebook(QWidget* parent = nullptr) : QTabWidget(parent) {}
  QWidget* AddPage(const QString& caption);
  int PageIndex() const { return currentIndex(); }
  void SetPageIndex(int index) { setCurrentIndex(index); }
};

}  // namespace ui
