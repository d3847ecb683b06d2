/*
 * Finds the one cataloged volume that still carries a disk's old label and renames it in the
 * summary table and the file table. FindVolume only reads and hands back the catalog's label for
 * the volume, which can differ from the label on the disk; that value is what Apply expects as its
 * first argument. Apply then works inside one transaction and raises before the commit if a row
 * count is off. Both take the catalog name and folder from the shared program state.
 */
#include "cataloging/volume_relabel.h"

#include <QString>

#include "app/catalog_store.h"
#include "app/catalog_transaction.h"
#include "app/program_state.h"
#include "app/short_strings.h"
#include "data/database_error.h"
#include "platform/locale.h"
#include "query/isam_database.h"
#include "query/isam_query.h"
#include "query/isam_session.h"
#include "query/isam_table.h"

namespace cataloging {

namespace {

std::string QuotedName(const std::string& name) { return "\"" + app::QuoteSqlText(name) + "\""; }
// Labels compare as the label index does: the engine's own case mapping.
std::string Upper(std::string text) {
  // The mapping writes into the string's own buffer, so the text is taken by value and the
  // caller's copy stays as it was.
  platform::MapWesternCase(text.data(), text.size(), true);
  return text;
}

}  // namespace

std::optional<std::string> TVolumeRelabel::FindVolume(const std::string& oldLabel, const std::string& newLabel) {
  const app::TProgramState& state = app::ProgramState();
  if (QString::fromStdString(oldLabel).trimmed().isEmpty() || state.CurrentCatalogName.empty()) return std::nullopt;
  query::TIsamTable table;
  std::optional<std::string> found;
  // Counted rather than stopping at the first hit, because two disks with the same actual label
  // leave no way to tell which was relabelled.
  int carriers = 0;
  bool newTaken = false;
  try {
    table.SetDatabaseName(state.CatalogFolder);
    table.SetTableName(app::SummaryTableName(state.CurrentCatalogName));
    table.Open();
    for (table.First(); !table.Eof(); table.Next()) {
      const std::string catalogLabel = table.FieldByName("CatalogVolumeLabel").AsString();
      if (Upper(table.FieldByName("ActualVolumeLabel").AsString()) == Upper(oldLabel)) {
        ++carriers;
        found = catalogLabel;
      }
      // The new label is compared with the catalog labels, not the actual ones, and the volume
      // being renamed counts too: cataloged as DATA, it yields nothing for the new label "data".
      if (Upper(catalogLabel) == Upper(newLabel)) newTaken = true;
    }
    table.Close();
  } catch (...) {
    table.Close();
    // An engine error gives the same answer as no matching volume, so the caller sees no
    // exception.
    return std::nullopt;
  }
  if (carriers != 1 || newTaken) return std::nullopt;
  return found;
}

void TVolumeRelabel::Apply(const std::string& catalogLabel, const std::string& newLabel) {
  const app::TProgramState& state = app::ProgramState();
  const std::string catalog = state.CurrentCatalogName;
  query::TIsamQuery query;
  // Both statements as one transaction: the volume and its file rows take
  // the new label together or not at all.
  app::TCatalogTransaction update(state.CatalogFolder);
  update.Join(query);
  const auto run = [&](const std::string& sql) {
    query.Close();
    query.SetSQL(sql);
    query.PrepareSql();
    query.ParamByName("Old").SetAsString(catalogLabel);
    // The count statement has no :New, so that parameter is bound only where the text names it.
    if (sql.find(":New") != std::string::npos) query.ParamByName("New").SetAsString(newLabel);
  };
  run("SELECT COUNT(*) AS N FROM " + QuotedName(app::CatalogTableName(catalog)) + " WHERE VolumeLabel = :Old");
  query.Open();
  // Taken before any update, as the number the last statement must reach. Zero is valid: a volume
  // without files needs only its summary row changed.
  const int32_t files = query.FieldByName("N").AsInteger();
  run("UPDATE " + QuotedName(app::SummaryTableName(catalog)) +
      " SET CatalogVolumeLabel = :New, ActualVolumeLabel = :New WHERE CatalogVolumeLabel = :Old");
  query.ExecuteSql();
  // Zero rows here means the volume went away after FindVolume saw it.
  if (query.RowsAffected() != 1) data::DatabaseError("The volume " + catalogLabel + " is no longer cataloged");
  run("UPDATE " + QuotedName(app::CatalogTableName(catalog)) + " SET VolumeLabel = :New WHERE VolumeLabel = :Old");
  query.ExecuteSql();
  if (query.RowsAffected() != files)
    data::DatabaseError("Only " + std::to_string(query.RowsAffected()) + " of " + std::to_string(files) +
                        " file entries of " + catalogLabel + " could be relabelled");
  update.Commit();
}

}  // namespace cataloging
