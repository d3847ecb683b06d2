/*
 * Maps window class names to the functions that build them. The three registries are
 * function-local statics, each built on its first call, so start-up code may register whatever the
 * initialization order.
 */
#include "app/window_factory.h"

namespace app {

void TWindowFactory::Register(const QString& windowClass, TMaker maker) {
  makers_[windowClass] = std::move(maker);
}

void TWindowFactory::Unregister(const QString& windowClass) { makers_.erase(windowClass); }

bool TWindowFactory::Has(const QString& windowClass) const {
  auto it = makers_.find(windowClass);
  return it != makers_.end() && it->second != nullptr;
}

ui::TForm* TWindowFactory::Create(const QString& windowClass, QWidget* owner) const {
  auto it = makers_.find(windowClass);
  // An empty maker counts as unregistered, as in Has; calling it would throw.
  if (it == makers_.end() || it->second == nullptr) return nullptr;
  return it->second(owner);
}

TWindowFactory& CatalogingWindows() {
  static TWindowFactory factory;
  return factory;
}

TWindowFactory& ReportWindows() {
  static TWindowFactory factory;
  return factory;
}

TWindowFactory& ToolWindows() {
  static TWindowFactory factory;
  return factory;
}

}  // namespace app
