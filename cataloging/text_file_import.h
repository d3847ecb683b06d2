// The entry import's work behind its windows: each line of a fixed-column
// listing becomes an entry of the import's own table New (with a category
// column), under the scan table's rules for over-long names, duplicates and
// tagging, and with the six counters and longest names of the run window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cataloging/catalog_run_state.h"
#include "cataloging/import_profiles.h"
#include "cataloging/import_text_file.h"
#include "cataloging/isam_scan_table.h"
#include "query/isam_table.h"

namespace cataloging {

// Columns in the order of kEntryProfileItems.
struct TEntryImportSettings {
  std::vector<TColumnSpan> Columns;
  int SkipLines = 0;
};

// The refusal of a profile's columns, empty when they will do.
std::string EntryColumnsRefusal(const std::vector<TColumnSpan>& columns);

// The nine texts of one line.
struct TImportEntry {
  std::string FileName, FolderName, ArchiveID, Size, Date, Time, Attributes, CategoryCode, Comment;
};

// The attribute word of a text of attribute letters (upper case R, H, S, A
// anywhere in it).
int32_t ImportAttributeWord(const std::string& letters);
// A date or a time text under the user's date and time formats; false when
// it cannot be read.
bool ImportDateValue(const std::string& text, double& date);
bool ImportTimeValue(const std::string& text, double& time);
// Whether an entry passes the include and exclude specs, its folder as a
// place on the volume.
bool ImportPassesFileSpecs(const std::string& folderName, const std::string& fileName);

class TTextFileImport {
 public:
  // The state holds the counters, the longest names, the memories of the
  // over-long and duplicate rules and the tagging options.
  explicit TTextFileImport(TCatalogRunState& state);
  ~TTextFileImport();

  bool CreateImportTable();
  // Closes New and deletes it; false (after its box) when it cannot.
  bool DropImportTable();

  // Reads the file to its end or a stop (stopWanted is asked before each
  // line), the first SkipLines lines only read; then adds the last pending
  // entry. A read error shows its box, drops the pending entry and ends
  // the reading; false then.
  bool ReadLines(TImportTextFile& file, const std::function<bool()>& stopWanted);
  // One line after the skipped ones.
  void ParseImportLine(const std::string& line);
  // Adds the last pending entry once the file has ended.
  void FinishLines();
  void DropPendingEntry() { pending_ = TImportEntry{}; }
  void AddImportEntry(const TImportEntry& entry);

  TEntryImportSettings Settings;
  query::TIsamTable NewDataTable;
  bool StopFlag = false;
  std::function<TOverlongAnswer(TOverlongEntry&)> AskOverlong;
  // Repaints the counters (RefreshImportCounters).
  std::function<void()> RefreshCounters;
  // The width of a text in the window's measuring font, in pixels.
  std::function<int(const std::string&)> MeasureWidth;
  // After a row is written (tests inject failures here).
  std::function<void(const TImportEntry&)> AfterRowWritten;

 private:
  TCatalogRunState& state_;
  TImportEntry pending_;
};

}  // namespace cataloging
