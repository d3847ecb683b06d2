// Table New over the engine: created empty at the start of a run, fed one
// entry at a time by the folder walk and the archive readers, read by the
// merge in key order and dropped at the end.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "cataloging/catalog_run.h"
#include "cataloging/scan_table.h"
#include "query/isam_table.h"

namespace cataloging {

constexpr int kScanFileNameLimit = 200;
constexpr int kScanFolderNameLimit = 200;
constexpr int kScanArchiveIDLimit = 90;

// An over-long entry as the user may correct it.
struct TOverlongEntry {
  std::string FileName;
  std::string FolderName;
  std::string ArchiveID;
};

enum class TOverlongAnswer { UseModified, SkipThisOne, SkipAll, Abort };

class TIsamScanTable : public TScanTable {
 public:
  explicit TIsamScanTable(TCatalogRun& run);
  ~TIsamScanTable() override;

  // True when an empty New exists and is open; held alone, no other table
  // object can open it until ShareScanTable, and its rows go in without
  // its index, which FinishScan builds once from all their keys.
  bool CreateScanTable(bool heldAlone = false);
  // Ends the filling of a New held alone: its index is built and the table
  // reads in key order from then on. False, after showing the failure and
  // stopping the run, when the index could not be built.
  bool FinishScan();
  // Opens New again so that other table objects can open it too, after
  // FinishScan. Raises on failure.
  void ShareScanTable();
  // Opens New again held alone when it is shared, after FinishScan: read
  // so, its rows need no look at what other table objects wrote. Raises on
  // failure.
  void HoldScanTableAlone();
  // Closes New and deletes it; failures are ignored.
  void DropScanTable();

  void AddScanEntry(const std::string& fileName, const std::string& folderName,
                    const std::string& archiveId, int64_t size, double dateValue,
                    double timeValue, int32_t attribute, const std::string& comment) override;
  void CopyCommentToArchiveEntries(const std::string& folderName, const std::string& archiveId,
                                   const std::string& comment) override;

  query::TIsamTable NewDataTable;
  // Asks about an entry over the limits, which it may correct in place; the
  // run window puts its over-long entry dialog here. Unset: skip the entry.
  std::function<TOverlongAnswer(TOverlongEntry&)> AskOverlong;

 private:
  void SetRowValues(const TOverlongEntry& entry, int64_t size, double dateValue, double timeValue,
                    int32_t attribute, const std::string& comment);
  // A row of a New held alone goes straight to the table's engine cursor,
  // without the dataset's per-row work (field objects, its window of
  // records); false, with nothing written, where the dataset must post it.
  bool AppendRow(const TOverlongEntry& entry, int64_t size, double dateValue, double timeValue, int32_t attribute,
                 bool tagged);
  // Brings the dataset level with the rows appended behind its back, before
  // it reads, seeks or posts again.
  void CatchUpDataSet();
  bool SeekEntry(const TOverlongEntry& entry);
  std::string KeepFirstOfTwins(const TOverlongEntry& entry, int64_t size, double dateValue, double timeValue,
                               int32_t attribute, const std::string& comment);
  void NoteArchiveRow(const std::string& folderName, const std::string& archiveId, const TOverlongEntry& row);
  void RaiseLongestNames(TCatalogRunState& state, const TOverlongEntry& entry);
  void RaiseListingColumns(TCatalogRunState& state, const TOverlongEntry& entry, int64_t size, double dateValue,
                           double timeValue, int32_t attribute, const std::string& comment);
  bool CannotWiden(uint16_t pixels, const std::string& text,
                   uint16_t (TCatalogRunDisplay::*limit)(const std::string&) const) const;
  // The pixel width of a text in the measuring (0) or listing (1) font,
  // remembered for the texts that repeat (folders, dates, sizes).
  uint16_t MeasuredWidth(int font, const std::string& text);

  // The rows of a New without its index, by the case-blind key its index
  // will have: a table of key hashes with the row's place, and the row
  // bookmarks, so that a duplicate is found without the index.
  struct TRowKeys {
    std::vector<uint64_t> Hashes;  // 0: an empty place
    std::vector<uint32_t> Rows;
    size_t Used = 0;
    std::vector<uint8_t> Bookmarks;  // BookmarkSize bytes per row
    size_t BookmarkSize = 0;
    void Clear();
  };
  static std::string RowKey(const TOverlongEntry& entry);
  bool SeekRowByKey(const std::string& key);
  void NoteRowKey(const std::string& key, const data::TBookmark& mark);

  // The listing's last texts and what they left in the figures.
  struct TListingMemo {
    struct TColumn {
      bool Valid = false;
      const TCatalogRunDisplay* Display = nullptr;
      std::string Text;
      uint16_t Chars = 0;
      uint16_t Pixels = 0;
    };
    bool Formatted = false;
    std::string DateFormat, TimeFormat;
    int64_t Size = 0;
    double Date = 0, Time = 0;
    int32_t Attribute = 0;
    std::string Comment;
    std::string Texts[kListingColumnCount];
    TColumn Columns[kListingColumnCount];
  };

  // The engine's field numbers of New's columns and one record image, for
  // AppendRow.
  struct TRowImage {
    uint16_t FileName = 0, FolderName = 0, ArchiveID = 0, FileSize = 0, DateModified = 0, TimeModified = 0,
             Attribute = 0, Tagged = 0;
    int SizeScale = 0;
    std::vector<uint8_t> Record;
    // Rows went in that the cursor's counts and the dataset's window miss.
    bool DataSetBehind = false;
  };

  TCatalogRun& run_;
  TRowImage rowImage_;
  TListingMemo listing_;
  TListingMemo::TColumn widestNames_[3];
  bool deferredIndex_ = false;
  TRowKeys rowKeys_;
  // The rows of the archive read last, as its folder and name were given.
  std::string archiveFolder_;
  std::string archiveId_;
  std::vector<TOverlongEntry> archiveRows_;
  std::unordered_map<std::string, uint16_t> measured_[2];
};

// The database New lives in: "Memory" or the program folder.
std::string ScanTableDatabase(bool inMemory);

// Creates New empty in its database and opens it in the table; the entry
// import's twin also holds CategoryCode. False after showing the failure.
// Without its index, New takes rows in the order they come until the
// index is added.
bool CreateScanTableIn(query::TIsamTable& table, bool inMemory, bool withCategoryCode,
                       bool heldAlone = false, bool withIndex = true);
// Adds New's index to the rows it holds; raises on failure.
void AddScanTableIndex(query::TIsamTable& table, bool inMemory);

// The over-long rule for one entry, which it may correct: reuses the
// correction of the previous entry of the same folder or archive, asks, and
// remembers the entry. True when the entry is to be skipped; abort is set
// when the user chose to stop.
bool ResolveOverlongEntry(TCatalogRunState& state, TOverlongEntry& entry,
                          const std::function<TOverlongAnswer(TOverlongEntry&)>& ask, bool& abort);

}  // namespace cataloging
