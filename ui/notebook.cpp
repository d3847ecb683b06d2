/*
 * Makes each page a blank widget for the caller to fill.
 */
#include "ui/notebook.h"

namespace ui {

QWidget* TNotebook::AddPage(const QString& caption) {
  auto* page = new QWidget(this);
  addTab(page, caption);
  return page;
}

}  // namespace ui
