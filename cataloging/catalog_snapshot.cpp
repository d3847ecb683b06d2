/*
 * Copies the files of a fixed set of tables into a folder made beside them and can put them back
 * later. The constructor only records what to copy; Take fills the folder, Restore replaces the
 * present files with the copied ones, and the destructor deletes the folder. Restore works from
 * the list Take recorded, so Take must come first.
 */
#include "cataloging/catalog_snapshot.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>

#include "app/short_strings.h"
#include "data/database_error.h"

namespace cataloging {
namespace fs = std::filesystem;

TCatalogSnapshot::TCatalogSnapshot(std::string folder, std::vector<std::string> tables)
    : folder_(std::move(folder)), tables_(std::move(tables)) {
  for (std::string& t : tables_) t = app::UpperCopy(t);
}

TCatalogSnapshot::~TCatalogSnapshot() {
  // Still empty when Take was not called or could not make its folder, so there is nothing to
  // delete.
  if (copy_.empty()) return;
  std::error_code ignored;
  fs::remove_all(copy_, ignored);
}

std::vector<std::string> TCatalogSnapshot::TableFiles() const {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder_)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) continue;
    const std::string stem = app::UpperCopy(name.substr(0, dot));
    for (const std::string& t : tables_)
      if (stem == t) names.push_back(name);
  }
  return names;
}

void TCatalogSnapshot::Take() {
  // Beside the tables: the same disk, never a memory-backed temporary one.
  std::string pattern = (fs::path(folder_) / ".tallory-update-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) data::DatabaseError("Cannot make a copy of the catalog");
  copy_ = pattern;
  taken_ = TableFiles();
  for (const std::string& name : taken_) fs::copy_file(fs::path(folder_) / name, fs::path(copy_) / name);
}

void TCatalogSnapshot::Restore() {
  // Removing comes first, since copying back would leave files made after Take in place.
  for (const std::string& name : TableFiles()) fs::remove(fs::path(folder_) / name);
  for (const std::string& name : taken_)
    fs::copy_file(fs::path(copy_) / name, fs::path(folder_) / name, fs::copy_options::overwrite_existing);
}

}  // namespace cataloging
