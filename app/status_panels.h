#pragma once

// The three texts of the main window's status panels: the current catalog,
// its volume count and its file count.

#include <string>

namespace app {

struct TStatusTexts {
  std::string CatalogName;
  std::string Disks;  // "#,###,##0", "Error" or empty
  std::string Files;  // "#,###,###,##0", "Error" or empty

  bool operator==(const TStatusTexts&) const = default;
};

constexpr const char* kStatusError = "Error";

// Counts the rows of <catalog>_SUM and <catalog>_CAT in the folder. Never
// raises: a table that cannot be opened or counted gives "Error"; no
// catalog gives empty counts.
TStatusTexts ReadStatusTexts(const std::string& catalogFolder, const std::string& catalogName);

}  // namespace app
