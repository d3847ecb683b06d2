#pragma once

#include <QString>

#include <functional>
#include <map>

class QWidget;

namespace ui {
class TForm;
}

namespace app {

// Where the shell finds the windows of the layers above it (cataloging,
// reports, tools): each of those layers registers a maker per window class
// at start-up, and the main window creates the window by its class name.
// A command whose window nobody registered is shown disabled.
class TWindowFactory {
 public:
  using TMaker = std::function<ui::TForm*(QWidget* owner)>;

  void Register(const QString& windowClass, TMaker maker);
  void Unregister(const QString& windowClass);
  bool Has(const QString& windowClass) const;
  // Null when no maker is registered.
  ui::TForm* Create(const QString& windowClass, QWidget* owner) const;

 private:
  std::map<QString, TMaker> makers_;
};

// One seam per layer above the shell.
TWindowFactory& CatalogingWindows();
TWindowFactory& ReportWindows();
TWindowFactory& ToolWindows();

}  // namespace app
