/*
 * Turns a catalog name into the status texts by opening its two tables one after the other and
 * counting their rows. Each count catches its own failure, so one can read "Error" beside a good
 * number.
 */
#include "app/status_panels.h"

#include <exception>

#include "query/isam_table.h"
#include "ui/display_format.h"

namespace app {
namespace {

std::string CountRows(const std::string& folder, const std::string& table, std::string_view mask) {
  // Declared outside the try block so that the handler can still close it.
  query::TIsamTable data;
  try {
    data.SetDatabaseName(folder);
    data.SetTableName(table);
    data.Open();
    const int count = data.RecordCount();
    data.Close();
    return ui::FormatInteger(mask, count);
  } catch (const std::exception&) {
    try {
      data.Close();
    } catch (const std::exception&) {
    }
    return kStatusError;
  }
}

}  // namespace

TStatusTexts ReadStatusTexts(const std::string& catalogFolder, const std::string& catalogName) {
  TStatusTexts texts;
  texts.CatalogName = catalogName;
  if (catalogName.empty()) return texts;
  texts.Disks = CountRows(catalogFolder, catalogName + "_SUM", "#,###,##0");
  texts.Files = CountRows(catalogFolder, catalogName + "_CAT", "#,###,###,##0");
  return texts;
}

}  // namespace app
