#pragma once

#include <QTableWidget>

#include <cstddef>
#include <string>

namespace app {

// The list editor of the settings dialogs: one row per entry of a
// program-wide list, edited in place. An entry holds at most maxBytes bytes
// (a longer text cannot be typed), optionally forced to upper case, and is
// stored with its blanks trimmed.
class TSpecListEditor : public QTableWidget {
  Q_OBJECT

 public:
  TSpecListEditor(std::string* entries, size_t count, size_t maxBytes, bool upperCase, QWidget* parent = nullptr);

  // The entry as the editor stores it.
  std::string Fit(const QString& text) const;
  // Shows the entries again after someone else changed them.
  void Reload();

 private:
  void Changed(QTableWidgetItem* item);

  std::string* entries_;
  size_t count_;
  size_t maxBytes_;
  bool upperCase_;
};

}  // namespace app
