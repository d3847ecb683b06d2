// The benchmarks of the reports start from a program whose system and
// catalog folders are a fresh temporary folder holding one empty catalog,
// "Big", with the catalog table open for filling.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "app/catalog_store.h"
#include "app/program_state.h"
#include "app/program_tables.h"
#include "query/isam_table.h"

namespace bench {

// Makes the folder (named after `prefix` and the process) and the catalog;
// opens `cat` on its catalog table and gives the folder.
inline std::string MakeBigCatalog(const std::string& prefix, query::TIsamTable& cat) {
  const std::string folder =
      (std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()))).string() + "/";
  std::filesystem::create_directories(folder);
  app::TProgramState& state = app::ProgramState();
  state.SystemFolder = folder;
  state.CatalogFolder = folder;
  {
    query::TIsamTable table;
    app::CreateProgramTables(table);
  }
  state.CurrentCatalogName = "Big";
  app::CreateCatalogConfigRecord(false, {40, 40, 20});
  app::ActivateCatalog(true);
  if (state.CurrentCatalogName.empty()) throw std::runtime_error("catalog not made");
  cat.SetDatabaseName(folder);
  cat.SetTableName("Big_CAT");
  cat.Open();
  return folder;
}

}  // namespace bench
