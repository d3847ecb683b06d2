#pragma once

// Turns a catalog of the older DOS and Win16 editions into a catalog of
// this program: options, volumes, and files with their comment chains and
// categories. The old files are only read.

#include <string>
#include <string_view>

#include "app/catalog_store.h"

namespace tools {

// Which edition wrote the files decides their 8-bit character set.
enum class TOldEdition { Dos, Win16 };

// The old text as UTF-8: code page 437 for the DOS edition, Windows-1252
// for the Win16 edition.
std::string DecodeOldText(std::string_view bytes, TOldEdition edition);

// The five files of an old catalog, found from its .DTA file without regard
// to case; a companion that does not exist keeps its spelled name.
struct TOldCatalogFiles {
  std::string Data, Summary, Config, Comments, Categories;
};
TOldCatalogFiles FindOldCatalogFiles(const std::string& dataPath);

// The widths the new catalog needs so that no converted name is cut: the
// longest name, folder and archive in UTF-8 bytes, at least 16 (the folder
// at least 18, the longest the old edition wrote), at most the widths the
// catalog allows.
app::TNameFieldLengths MeasureOldCatalog(const TOldCatalogFiles& files, TOldEdition edition);

// The file name as the new catalog stores it: the blanks directly before
// the first period removed, then trimmed.
std::string ConvertedFileName(const std::string& name);

// The records that could not be imported.
struct TOldImportCounts {
  int FailedVolumes = 0;
  int FailedFiles = 0;
};

// Creates the catalog CurrentCatalogName and fills it from the old files,
// with the progress window and the two warnings. False when the catalog
// could not be created or activated, or (after its message) when one of its
// new tables would not open.
bool ImportOldCatalog(const TOldCatalogFiles& files, TOldEdition edition, TOldImportCounts* counts = nullptr);

}  // namespace tools
