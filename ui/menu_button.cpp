/*
 * Opens its own menu as soon as it is clicked; each added entry runs the callback given with it.
 */
#include "ui/menu_button.h"

#include <QMenu>

namespace ui {

TMenuButton::TMenuButton(const QString& caption, QWidget* parent)
    : QToolButton(parent), menu_(new QMenu(this)) {
  setText(caption);
  setMenu(menu_);
  setPopupMode(QToolButton::InstantPopup);
  setToolButtonStyle(Qt::ToolButtonTextOnly);
}

QAction* TMenuButton::AddItem(const QString& caption, std::function<void()> command) {
  QAction* action = menu_->addAction(caption);
  // The lambda holds its own copy of command.
  connect(action, &QAction::triggered, this, [command] { command(); });
  return action;
}

}  // namespace ui
