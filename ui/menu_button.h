#pragma once

#include <QToolButton>

#include <functional>

class QMenu;

namespace ui {

// A button that drops down a menu of commands.
class TMenuButton : public QToolButton {
  Q_OBJECT

 public:
  explicit TMenuButton(const QString& caption, QWidget* parent = nullptr);
  QAction* AddItem(const QString& caption, std::function<void()> command);
  QMenu* Menu() const { return menu_; }

 private:
  QMenu* menu_;
};

}  // namespace ui
