#include "cataloging/isam_scan_table.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "app/catalog_restructure.h"
#include "app/program_state.h"
#include "app/short_strings.h"
#include "cataloging/run_omissions.h"
#include "data/field.h"
#include "platform/bcd.h"
#include "platform/bytes.h"
#include "platform/date_time.h"
#include "platform/locale.h"
#include "storage/cursor/data_cursor.h"
#include "storage/expressions/field_types.h"
#include "storage/runtime/engine_error.h"
#include "ui/display_format.h"
#include "ui/message_box.h"

namespace cataloging {
namespace {

constexpr const char* kErrorCreating = "Error Creating Temporary File For Cataloging Purposes";
constexpr const char* kErrorWriting =
    "Error Writing Information To Temporary Database - Your Computer's Memory or Disk May Be Full.\r"
    "\r"
    "If The \"Keep Temporary Database(s) In Memory\" Option Was Checked, Try Turning It Off.\r"
    "If It Wasn't Checked, Freeing Up Hard Disk Space May Help Alleviate The Problem.";

constexpr uint8_t kScanKey = data::ixPrimary | data::ixUnique | data::ixCaseInsensitive;
constexpr uint16_t kKeyViolation = 9729;

std::string DuplicateMessage(const std::string& fileName, const std::string& folderName,
                             const std::string& archiveId) {
  return "I Have Found A Duplicate File On This Disk.\n\nFilename = " + fileName +
         "\nFolder = " + folderName + "\nArchiveID = " + archiveId +
         "\n\nThis Usually Means That There Is A Problem On The Disk.  If The Archive ID Is Blank,"
         "\nIt Means That The Problem Is In The Indicated Folder  If The Archive ID Is Not Blank,"
         "\nIt Means That The Problem Is In The Indicated Archive File."
         "\n\nTallory Will Ignore Any Duplicate Files Such As This That It Encounters";
}

// A value the field refuses leaves it empty; the row is still written.
void SetDateOrEmpty(data::TField& field, double value) {
  try {
    field.SetAsDateTime(value);
  } catch (const std::exception&) {
    field.Clear();
  }
}

void RaiseLongest(uint16_t& longest, size_t length) {
  if (length > longest) longest = static_cast<uint16_t>(length);
}

int MeterPercent(size_t length, size_t limit) {
  return static_cast<int>(std::lround(static_cast<double>(length) * 100.0 / static_cast<double>(limit)));
}

void RaiseColumn(uint16_t& chars, size_t length) {
  if (length > chars) chars = static_cast<uint16_t>(std::min<size_t>(length, 0xFFFF));
}

}  // namespace

std::string ScanTableDatabase(bool inMemory) {
  return inMemory ? std::string("Memory") : app::ProgramState().SystemFolder;
}

TIsamScanTable::TIsamScanTable(TCatalogRun& run) : run_(run) {}

TIsamScanTable::~TIsamScanTable() {
  try {
    NewDataTable.Close();
  } catch (const std::exception&) {
    // Closing on the way out; nothing left to tell.
  }
}

namespace {

const std::vector<app::TRestructureIndex>& ScanIndexes() {
  // With key compression, as the catalog's own tables are kept.
  static const std::vector<app::TRestructureIndex> kIndexes = {{"", "Filename;FolderName;ArchiveID", kScanKey, 3}};
  return kIndexes;
}

// The restructure leaves the index file it replaced as a backup.
void RemoveIndexBackup(bool inMemory) {
  if (inMemory) return;
  std::error_code ignored;
  std::filesystem::remove(std::filesystem::path(app::ProgramState().SystemFolder) / "NEW.IBK", ignored);
}

}  // namespace

bool CreateScanTableIn(query::TIsamTable& table, bool inMemory, bool withCategoryCode,
                       bool heldAlone, bool withIndex) {
  try {
    table.Close();
    table.SetExclusive(false);
    table.SetDatabaseName(ScanTableDatabase(inMemory));
    table.SetTableName("New");
    if (table.TableExists()) table.DeleteTable();
    data::TFieldDefs& defs = table.FieldDefs();
    defs.Clear();
    defs.Add("FileName", data::ftString, kScanFileNameLimit, true);
    defs.Add("FolderName", data::ftString, kScanFolderNameLimit);
    defs.Add("ArchiveID", data::ftString, kScanArchiveIDLimit);
    defs.Add("FileSize", data::ftBCD, 0);
    defs.Add("DateModified", data::ftDate);
    defs.Add("TimeModified", data::ftTime);
    defs.Add("Attribute", data::ftInteger);
    if (withCategoryCode) defs.Add("CategoryCode", data::ftString, 6);
    defs.Add("Comment", data::ftMemo);
    defs.Add("Tagged", data::ftBoolean);
    table.IndexDefs().Clear();
    if (withIndex) table.IndexDefs().Add("", "Filename;FolderName;ArchiveID", kScanKey);
    table.CreateTable();
  } catch (const std::exception&) {
    ui::ShowError(QString::fromUtf8(kErrorCreating));
    return false;
  }
  try {
    if (withIndex) {
      app::RestructureCatalogTable(table, 0, &ScanIndexes(), nullptr, {}, false);
      RemoveIndexBackup(inMemory);
    }
    // Held alone while a walk writes it, the rows go in without record
    // locks; either way another program cannot delete it while it is open.
    table.SetExclusive(heldAlone);
    table.Open();
  } catch (const std::exception&) {
    ui::ShowError(QString::fromUtf8(kErrorCreating));
    return false;
  }
  return true;
}

void AddScanTableIndex(query::TIsamTable& table, bool inMemory) {
  const bool exclusive = table.Exclusive();
  table.Close();
  table.SetExclusive(true);
  // New is made anew by every run and dropped on a failure: its index needs
  // no guard against a crash halfway.
  app::RestructureCatalogTable(table, 0, &ScanIndexes(), nullptr, {}, false);
  RemoveIndexBackup(inMemory);
  table.SetExclusive(exclusive);
  table.Open();
}

bool ResolveOverlongEntry(TCatalogRunState& state, TOverlongEntry& entry,
                          const std::function<TOverlongAnswer(TOverlongEntry&)>& ask, bool& abort) {
  const std::string rawFolder = entry.FolderName;
  const std::string rawArchive = entry.ArchiveID;
  bool skipped = false;
  const auto overLimit = [](const TOverlongEntry& e) {
    return e.FileName.size() > kScanFileNameLimit || e.FolderName.size() > kScanFolderNameLimit ||
           e.ArchiveID.size() > kScanArchiveIDLimit;
  };
  if (overLimit(entry)) {
    if (state.SkipAllOverlong) {
      skipped = true;
    } else {
      // The user's answer for the previous entry of this folder or archive
      // holds for the rest of it.
      if (entry.FolderName.size() > kScanFolderNameLimit && entry.FolderName == state.LastRawFolderName)
        entry.FolderName = state.LastFolderName;
      if (entry.ArchiveID.size() > kScanArchiveIDLimit && entry.ArchiveID == state.LastRawArchiveID)
        entry.ArchiveID = state.LastArchiveID;
      if (overLimit(entry)) {
        const TOverlongAnswer answer = ask ? ask(entry) : TOverlongAnswer::SkipThisOne;
        switch (answer) {
          case TOverlongAnswer::UseModified:
            skipped = overLimit(entry);
            break;
          case TOverlongAnswer::SkipAll:
            state.SkipAllOverlong = true;
            skipped = true;
            break;
          case TOverlongAnswer::Abort:
            abort = true;
            skipped = true;
            break;
          case TOverlongAnswer::SkipThisOne:
            skipped = true;
            break;
        }
      }
    }
  }
  state.LastRawFolderName = rawFolder;
  state.LastRawArchiveID = rawArchive;
  state.LastFolderName = entry.FolderName;
  state.LastArchiveID = entry.ArchiveID;
  return skipped;
}

bool TIsamScanTable::CreateScanTable(bool heldAlone) {
  rowKeys_.Clear();
  rowImage_ = {};
  // Held alone, nothing else reads New before the walk ends, so nothing
  // needs its index before then.
  deferredIndex_ = heldAlone;
  if (!CreateScanTableIn(NewDataTable, run_.State.TempTableInMemory, false, heldAlone, !heldAlone)) return false;
  if (heldAlone && NewDataTable.Handle() != nullptr) {
    const auto number = [&](const char* name) { return static_cast<uint16_t>(NewDataTable.FieldByName(name).FieldNo()); };
    TRowImage& image = rowImage_;
    image.FileName = number("FileName");
    image.FolderName = number("FolderName");
    image.ArchiveID = number("ArchiveID");
    image.FileSize = number("FileSize");
    image.DateModified = number("DateModified");
    image.TimeModified = number("TimeModified");
    image.Attribute = number("Attribute");
    image.Tagged = number("Tagged");
    image.SizeScale = NewDataTable.FieldByName("FileSize").Size();
    image.Record.assign(NewDataTable.Handle()->RecordSize, 0);
  }
  return true;
}

bool TIsamScanTable::FinishScan() {
  if (!deferredIndex_) return true;
  deferredIndex_ = false;
  rowKeys_.Clear();
  // Reopened with its index, the table is read afresh.
  rowImage_ = {};
  try {
    AddScanTableIndex(NewDataTable, run_.State.TempTableInMemory);
  } catch (const std::exception&) {
    ui::ShowError(QString::fromUtf8(kErrorWriting));
    run_.SetOperationAborted();
    return false;
  }
  return true;
}

void TIsamScanTable::ShareScanTable() {
  if (!FinishScan()) return;
  NewDataTable.Close();
  NewDataTable.SetExclusive(false);
  NewDataTable.Open();
}

void TIsamScanTable::HoldScanTableAlone() {
  if (NewDataTable.Active() && NewDataTable.Exclusive()) return;
  NewDataTable.Close();
  NewDataTable.SetExclusive(true);
  NewDataTable.Open();
}

void TIsamScanTable::DropScanTable() {
  rowImage_ = {};
  try {
    NewDataTable.Close();
    NewDataTable.DeleteTable();
  } catch (const std::exception&) {
    // Nothing to drop, or nothing more to do about it.
  }
}

// The longest names drive the meters and the resize check; the widest in
// pixels size the grids later, so no second pass over New is needed.
// Measuring a name in pixels costs more than the rest of its entry: a plain
// ASCII text is measured only when the font's limit for its length lies
// beyond the widest figure so far.
bool TIsamScanTable::CannotWiden(uint16_t pixels, const std::string& text,
                                 uint16_t (TCatalogRunDisplay::*limit)(const std::string&) const) const {
  if (pixels == 0) return false;
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return (run_.Display->*limit)(text) <= pixels;
}

uint16_t TIsamScanTable::MeasuredWidth(int font, const std::string& text) {
  std::unordered_map<std::string, uint16_t>& known = measured_[font];
  if (const auto at = known.find(text); at != known.end()) return at->second;
  const uint16_t width = font == 0 ? run_.Display->NameWidth(text) : run_.Display->ListingWidth(text);
  // Bounded: a drive of distinct names would otherwise keep them all.
  if (known.size() >= 16384) known.clear();
  known.emplace(text, width);
  return width;
}

void TIsamScanTable::RaiseLongestNames(TCatalogRunState& state, const TOverlongEntry& entry) {
  const bool longer = entry.FileName.size() > state.LongestFileNameLength ||
                      entry.FolderName.size() > state.LongestFolderNameLength ||
                      entry.ArchiveID.size() > state.LongestArchiveIDLength;
  RaiseLongest(state.LongestFileNameLength, entry.FileName.size());
  RaiseLongest(state.LongestFolderNameLength, entry.FolderName.size());
  RaiseLongest(state.LongestArchiveIDLength, entry.ArchiveID.size());
  TCatalogRunDisplay* display = run_.Display;
  if (display == nullptr) return;
  if (longer)
    display->ShowLongestMeters(MeterPercent(state.LongestFileNameLength, kScanFileNameLimit),
                               MeterPercent(state.LongestFolderNameLength, kScanFolderNameLimit),
                               MeterPercent(state.LongestArchiveIDLength, kScanArchiveIDLimit));
  // A name like the last one measured changes nothing while the figure
  // still holds what it gave (the folder of a folder's every entry).
  const auto widest = [&](uint16_t& pixels, const std::string& text, TListingMemo::TColumn& last) {
    if (last.Valid && last.Display == display && pixels >= last.Pixels && last.Text == text) return;
    if (!text.empty() && !CannotWiden(pixels, text, &TCatalogRunDisplay::NameWidthLimit))
      pixels = std::max(pixels, MeasuredWidth(0, text));
    last.Valid = true;
    last.Display = display;
    last.Text = text;
    last.Pixels = pixels;
  };
  widest(state.WidestFileNamePixels, entry.FileName, widestNames_[0]);
  widest(state.WidestFolderNamePixels, entry.FolderName, widestNames_[1]);
  widest(state.WidestArchiveIDPixels, entry.ArchiveID, widestNames_[2]);
}

// The directory listing sizes its columns from these, in characters and in
// pixels of its own font. Entries of one folder mostly repeat their
// neighbour's folder, date, time and attributes: a value like the last one
// is not formatted again, and a text like the last one is passed over while
// the figures still hold what it gave them.
void TIsamScanTable::RaiseListingColumns(TCatalogRunState& state, const TOverlongEntry& entry, int64_t size,
                                         double dateValue, double timeValue, int32_t attribute,
                                         const std::string& comment) {
  const ui::TFormatSettings& formats = ui::FormatSettings();
  TListingMemo& memo = listing_;
  const bool sameFormats = memo.Formatted && memo.DateFormat == formats.ShortDateFormat &&
                           memo.TimeFormat == formats.LongTimeFormat;
  if (!sameFormats) {
    memo.DateFormat = formats.ShortDateFormat;
    memo.TimeFormat = formats.LongTimeFormat;
  }
  if (!sameFormats || size != memo.Size) memo.Texts[3] = ui::FormatByteCount(memo.Size = size);
  if (!sameFormats || dateValue != memo.Date) memo.Texts[4] = ui::FormatDateTime(formats.ShortDateFormat, memo.Date = dateValue);
  if (!sameFormats || timeValue != memo.Time) memo.Texts[5] = ui::FormatDateTime(formats.LongTimeFormat, memo.Time = timeValue);
  if (!sameFormats || attribute != memo.Attribute) memo.Texts[6] = app::AttributeLetters(memo.Attribute = attribute);
  if (!sameFormats || comment != memo.Comment) memo.Texts[7] = app::CommentFirstLine(memo.Comment = comment);
  memo.Formatted = true;
  const std::string* texts[kListingColumnCount] = {&entry.FileName, &entry.FolderName, &entry.ArchiveID,
                                                   &memo.Texts[3],  &memo.Texts[4],     &memo.Texts[5],
                                                   &memo.Texts[6],  &memo.Texts[7]};
  for (size_t i = 0; i < kListingColumnCount; ++i) {
    const std::string& text = *texts[i];
    TListingMemo::TColumn& last = memo.Columns[i];
    if (last.Valid && last.Display == run_.Display && state.ColumnChars[i] >= last.Chars &&
        state.ColumnPixels[i] >= last.Pixels && last.Text == text)
      continue;
    RaiseColumn(state.ColumnChars[i], app::CharacterCount(text));
    if (run_.Display != nullptr && !text.empty() &&
        !CannotWiden(state.ColumnPixels[i], text, &TCatalogRunDisplay::ListingWidthLimit))
      state.ColumnPixels[i] = std::max(state.ColumnPixels[i], MeasuredWidth(1, text));
    last.Valid = true;
    last.Display = run_.Display;
    last.Text = text;
    last.Chars = state.ColumnChars[i];
    last.Pixels = state.ColumnPixels[i];
  }
}

void TIsamScanTable::SetRowValues(const TOverlongEntry& entry, int64_t size, double dateValue,
                                  double timeValue, int32_t attribute, const std::string& comment) {
  NewDataTable.FieldByName("FileName").SetAsString(entry.FileName);
  NewDataTable.FieldByName("FolderName").SetAsString(entry.FolderName);
  NewDataTable.FieldByName("ArchiveID").SetAsString(entry.ArchiveID);
  NewDataTable.FieldByName("FileSize").SetAsLargeInt(size);
  SetDateOrEmpty(NewDataTable.FieldByName("DateModified"), std::floor(dateValue));
  SetDateOrEmpty(NewDataTable.FieldByName("TimeModified"), timeValue - std::floor(timeValue));
  NewDataTable.FieldByName("Attribute").SetAsInteger(attribute);
  // Writing an empty memo opens a blob stream only to leave the field NULL.
  data::TField& commentField = NewDataTable.FieldByName("Comment");
  if (!comment.empty() || !commentField.IsNull()) commentField.SetAsString(comment);
}

// The values as the dataset's fields would store them: the names cut to
// their field sizes, the size as decimal digits, a date or time the
// field refuses left empty, no comment, Tagged as given.
bool TIsamScanTable::AppendRow(const TOverlongEntry& entry, int64_t size, double dateValue, double timeValue,
                               int32_t attribute, bool tagged) {
  TRowImage& image = rowImage_;
  storage::TDataCursor* cursor = NewDataTable.Handle();
  if (cursor == nullptr || image.Record.empty()) return false;
  // A row put behind the last one is found again by its place alone; a
  // freed slot being reused takes the dataset's way.
  if (cursor->NextFreeRecordSlot() <= cursor->PhysicalRecordCount()) return false;
  platform::TBcd bcd;
  if (!data::TextToBcd(std::to_string(size), image.SizeScale, bcd)) return false;

  uint8_t* record = image.Record.data();
  cursor->InitRecordDefaults(record);
  uint8_t value[storage::kValueBufferSize + 8];
  const auto put = [&](uint16_t field, bool present) {
    cursor->WriteFieldValue(field, record, false, false, present ? value : nullptr);
  };
  const auto putText = [&](uint16_t field, const std::string& text, size_t limit) {
    std::memset(value, 0, sizeof value);
    if (text.size() > limit) {
      const std::string cut = platform::CutUtf8(text, limit);
      std::memcpy(value, cut.data(), cut.size());
    } else {
      std::memcpy(value, text.data(), text.size());
    }
    put(field, true);
  };
  const auto putStamp = [&](uint16_t field, double when, bool date) {
    std::memset(value, 0, sizeof value);
    try {
      const platform::TTimeStamp stamp = platform::DateTimeToTimeStamp(when);
      platform::PutI32(value, date ? stamp.Date : stamp.Time);
    } catch (const std::exception&) {
      return put(field, false);
    }
    put(field, true);
  };
  putText(image.FileName, entry.FileName, kScanFileNameLimit);
  putText(image.FolderName, entry.FolderName, kScanFolderNameLimit);
  putText(image.ArchiveID, entry.ArchiveID, kScanArchiveIDLimit);
  std::memset(value, 0, sizeof value);
  bcd.EncodeTo(value);
  put(image.FileSize, true);
  putStamp(image.DateModified, std::floor(dateValue), true);
  putStamp(image.TimeModified, timeValue - std::floor(timeValue), false);
  std::memset(value, 0, sizeof value);
  platform::PutI32(value, attribute);
  put(image.Attribute, true);
  std::memset(value, 0, sizeof value);
  platform::PutU16(value, tagged ? 1 : 0);
  put(image.Tagged, true);
  // Not placed on the new row: the cursor's counts and the dataset's window
  // are brought up to date only when the dataset is used again.
  image.DataSetBehind = true;
  cursor->AppendRecord(record, false);
  return true;
}

void TIsamScanTable::CatchUpDataSet() {
  if (!rowImage_.DataSetBehind) return;
  rowImage_.DataSetBehind = false;
  if (storage::TDataCursor* cursor = NewDataTable.Handle()) cursor->Recount();
}

// Their memory goes back: the merge that follows has better use for it.
void TIsamScanTable::TRowKeys::Clear() {
  std::vector<uint64_t>().swap(Hashes);
  std::vector<uint32_t>().swap(Rows);
  Used = 0;
  std::vector<uint8_t>().swap(Bookmarks);
  BookmarkSize = 0;
}

// The key the index will give the row: its names upper-cased as the
// engine's case-blind keys are, each ended by a zero.
std::string TIsamScanTable::RowKey(const TOverlongEntry& entry) {
  std::string key;
  key.reserve(entry.FileName.size() + entry.FolderName.size() + entry.ArchiveID.size() + 3);
  key.append(entry.FileName).push_back('\0');
  key.append(entry.FolderName).push_back('\0');
  key.append(entry.ArchiveID).push_back('\0');
  platform::MapWesternCase(key.data(), key.size(), true);
  return key;
}

namespace {

uint64_t KeyHash(const std::string& key) {
  const uint64_t h = std::hash<std::string>{}(key);
  return h == 0 ? 1 : h;
}

}  // namespace

// Every row whose key hash matches is read and its key compared, so a
// shared hash never passes for a duplicate.
bool TIsamScanTable::SeekRowByKey(const std::string& key) {
  TRowKeys& keys = rowKeys_;
  if (keys.Used == 0) return false;
  const uint64_t hash = KeyHash(key);
  const size_t mask = keys.Hashes.size() - 1;
  for (size_t at = hash & mask; keys.Hashes[at] != 0; at = (at + 1) & mask) {
    if (keys.Hashes[at] != hash) continue;
    const size_t row = keys.Rows[at];
    const uint8_t* mark = keys.Bookmarks.data() + row * keys.BookmarkSize;
    CatchUpDataSet();
    NewDataTable.GotoBookmark(data::TBookmark(mark, mark + keys.BookmarkSize));
    const TOverlongEntry there{NewDataTable.FieldByName("FileName").AsString(),
                               NewDataTable.FieldByName("FolderName").AsString(),
                               NewDataTable.FieldByName("ArchiveID").AsString()};
    if (RowKey(there) == key) return true;
  }
  return false;
}

// Takes the row just written, at the bookmark given, into the table of keys.
void TIsamScanTable::NoteRowKey(const std::string& key, const data::TBookmark& mark) {
  TRowKeys& keys = rowKeys_;
  if (keys.BookmarkSize == 0) keys.BookmarkSize = mark.size();
  if (mark.size() != keys.BookmarkSize || mark.empty()) throw std::runtime_error("bookmark");
  const auto row = static_cast<uint32_t>(keys.Bookmarks.size() / keys.BookmarkSize);
  keys.Bookmarks.insert(keys.Bookmarks.end(), mark.begin(), mark.end());
  if ((keys.Used + 1) * 2 > keys.Hashes.size()) {
    // Grown to twice the places, every hash put in again.
    std::vector<uint64_t> hashes(std::max<size_t>(1024, keys.Hashes.size() * 2), 0);
    std::vector<uint32_t> rows(hashes.size(), 0);
    const size_t mask = hashes.size() - 1;
    for (size_t i = 0; i < keys.Hashes.size(); ++i) {
      if (keys.Hashes[i] == 0) continue;
      size_t at = keys.Hashes[i] & mask;
      while (hashes[at] != 0) at = (at + 1) & mask;
      hashes[at] = keys.Hashes[i];
      rows[at] = keys.Rows[i];
    }
    keys.Hashes.swap(hashes);
    keys.Rows.swap(rows);
  }
  const uint64_t hash = KeyHash(key);
  const size_t mask = keys.Hashes.size() - 1;
  size_t at = hash & mask;
  while (keys.Hashes[at] != 0) at = (at + 1) & mask;
  keys.Hashes[at] = hash;
  keys.Rows[at] = row;
  ++keys.Used;
}

bool TIsamScanTable::SeekEntry(const TOverlongEntry& entry) {
  if (deferredIndex_) return SeekRowByKey(RowKey(entry));
  NewDataTable.BeginKeyEntry();
  NewDataTable.FieldByName("FileName").SetAsString(entry.FileName);
  NewDataTable.FieldByName("FolderName").SetAsString(entry.FolderName);
  NewDataTable.FieldByName("ArchiveID").SetAsString(entry.ArchiveID);
  return NewDataTable.SeekKey();
}

// Of two entries whose names differ only in letter case the one first in
// byte order stays, whichever the disk or the archive gave first, so every
// run keeps the same one. Returns the place of the one dropped.
std::string TIsamScanTable::KeepFirstOfTwins(const TOverlongEntry& entry, int64_t size, double dateValue,
                                             double timeValue, int32_t attribute, const std::string& comment) {
  const std::string offered = EntryPlace(entry.FolderName, entry.ArchiveID, entry.FileName);
  if (!SeekEntry(entry)) return offered;
  const std::string kept = EntryPlace(NewDataTable.FieldByName("FolderName").AsString(),
                                      NewDataTable.FieldByName("ArchiveID").AsString(),
                                      NewDataTable.FieldByName("FileName").AsString());
  if (offered >= kept) return offered;
  TCatalogRunState& state = run_.State;
  const int64_t keptSize = NewDataTable.FieldByName("FileSize").AsLargeInt();
  NewDataTable.Edit();
  SetRowValues(entry, size, dateValue, timeValue, attribute, comment);
  NewDataTable.Post();
  state.PendingBytes += size - keptSize;
  RaiseLongestNames(state, entry);
  return kept;
}

void TIsamScanTable::AddScanEntry(const std::string& fileName, const std::string& folderName,
                                  const std::string& archiveId, int64_t size, double dateValue,
                                  double timeValue, int32_t attribute,
                                  const std::string& comment) {
  TCatalogRunState& state = run_.State;
  if (state.DiskStatsOnly || size < 0) return;
  try {
    TOverlongEntry entry{fileName, folderName, archiveId};
    bool abort = false;
    const bool skipped = ResolveOverlongEntry(state, entry, AskOverlong, abort);
    if (abort) run_.SetOperationAborted();
    if (!skipped && !run_.OperationAborted() && entry.FileName.empty()) {
      // An entry without a name (a folder entry of an archive) has no row
      // to go into: it is left out and named when the run ends.
      NoteFailedEntry(state.Omissions, EntryPlace(entry.FolderName, entry.ArchiveID, entry.FileName));
    } else if (!skipped && !run_.OperationAborted()) {
      // Without the index the table of row keys finds a duplicate before
      // the row goes in; with it, the unique key finds it as the row goes
      // in: one index descent per entry instead of a search and an insert.
      const std::string key = deferredIndex_ ? RowKey(entry) : std::string();
      bool duplicate = deferredIndex_ && SeekRowByKey(key);
      const bool tagged = state.SelectiveCataloging ? state.SelectiveCatAutoTag : true;
      if (!duplicate && deferredIndex_ && comment.empty() &&
          AppendRow(entry, size, dateValue, timeValue, attribute, tagged)) {
        NoteRowKey(key, NewDataTable.Handle()->ReadBookmark());
      } else if (!duplicate) {
        CatchUpDataSet();
        NewDataTable.Insert();
        SetRowValues(entry, size, dateValue, timeValue, attribute, comment);
        NewDataTable.FieldByName("Tagged").SetAsBoolean(tagged);
        try {
          NewDataTable.Post();
          if (deferredIndex_) NoteRowKey(key, NewDataTable.GetBookmark());
        } catch (const storage::EIsamEngineError& e) {
          if (e.ErrorCode != kKeyViolation) throw;
          NewDataTable.Cancel();
          duplicate = true;
        }
      }
      if (duplicate) {
        const std::string dropped = KeepFirstOfTwins(entry, size, dateValue, timeValue, attribute, comment);
        if (!state.DuplicateWarned) {
          state.DuplicateWarned = true;
          ui::ShowError(QString::fromUtf8(DuplicateMessage(entry.FileName, entry.FolderName, entry.ArchiveID)));
        }
        NoteDuplicate(state.Omissions, dropped);
      } else {
        ++state.PendingEntries;
        state.PendingBytes += size;
        RaiseLongestNames(state, entry);
        if (state.ShowDirectoryMode) {
          const bool plainFile = entry.ArchiveID.find_first_not_of(' ') == std::string::npos;
          (plainFile ? state.ListedFiles : state.ListedArchiveEntries) += 1;
          (plainFile ? state.ListedFileBytes : state.ListedArchiveBytes) += size;
          RaiseListingColumns(state, entry, size, dateValue, timeValue, attribute, comment);
        }
      }
      if (!archiveId.empty()) NoteArchiveRow(folderName, archiveId, entry);
    }
  } catch (const std::exception&) {
    if (NewDataTable.State() == data::dsInsert || NewDataTable.State() == data::dsEdit) NewDataTable.Cancel();
    ui::ShowError(QString::fromUtf8(kErrorWriting));
    run_.SetOperationAborted();
  }
  if (state.RefreshDue) {
    run_.RefreshProgressCounters();
    state.RefreshDue = false;
  }
}

// The rows of one archive go in one after another, while the walk handles
// that one file; the comment copy that follows needs only them.
void TIsamScanTable::NoteArchiveRow(const std::string& folderName, const std::string& archiveId,
                                    const TOverlongEntry& row) {
  if (folderName != archiveFolder_ || archiveId != archiveId_) {
    archiveFolder_ = folderName;
    archiveId_ = archiveId;
    archiveRows_.clear();
  }
  archiveRows_.push_back(row);
}

void TIsamScanTable::CopyCommentToArchiveEntries(const std::string& folderName,
                                                 const std::string& archiveId,
                                                 const std::string& comment) {
  if (folderName != archiveFolder_ || archiveId != archiveId_) return;
  for (const TOverlongEntry& row : archiveRows_) {
    if (!SeekEntry(row) || !NewDataTable.FieldByName("Comment").AsString().empty()) continue;
    NewDataTable.Edit();
    NewDataTable.FieldByName("Comment").SetAsString(comment);
    NewDataTable.Post();
  }
  archiveRows_.clear();
  archiveFolder_.clear();
  archiveId_.clear();
}

}  // namespace cataloging
