/*
 * Turns a text listing with fixed columns into rows of a temporary table and adds up the run's
 * counters on the way. ReadLines fetches the lines, and ParseImportLine cuts each into nine items
 * and holds the entry in pending_, because later lines may still add to its comment. The next
 * entry's line, or FinishLines at the end, passes it to AddImportEntry, which filters, settles
 * overlong names, skips duplicates and writes. CreateImportTable has to come before the reading.
 * StopFlag, raised by the stop callback, an abort or a failed write, ends the reading before the
 * next line.
 */
#include "cataloging/text_file_import.h"

#include <QDateTime>
#include <QString>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <exception>

#include "app/program_state.h"
#include "cataloging/archives/entry_scope.h"
#include "cataloging/import_text_file.h"
#include "data/field.h"
#include "platform/date_time.h"
#include "platform/number_text.h"
#include "ui/application.h"
#include "ui/display_format.h"
#include "ui/message_box.h"

namespace cataloging {
namespace {

// The positions of the items in Settings.Columns and in the texts of ParseImportLine.
// kEntryProfileItems is read with the same index for its captions, so the order must agree there
// too.
enum { kFileName, kFolderName, kArchiveID, kSize, kDate, kTime, kAttributes, kCategoryCode, kComment };

constexpr const char* kErrorWriting =
    "Error Writing Information To Temporary Database - Your Computer's Memory or Disk May Be Full.\r"
    "\r"
    "If The \"Keep Temporary Database(s) In Memory\" Option Was Checked, Try Turning It Off.\r"
    "If It Wasn't Checked, Freeing Up Hard Disk Space May Help Alleviate The Problem.";
constexpr const char* kErrorDeleting =
    "There Was An Error Encountered While Trying To Delete The Temporary File Used For Cataloging Purposes";

std::string DuplicateMessage(const TImportEntry& e) {
  return "I Have Found A Duplicate File Entry In This Text File.\r\n\r\nFilename = " + e.FileName +
         "\r\nFolder = " + e.FolderName + "\r\nArchiveID = " + e.ArchiveID +
         "\r\n\r\nTallory Will Ignore Any Duplicate Entries Such As This That It Encounters";
}

// The numbers of a text split at any character that is no digit; false when
// a piece holds anything else but blanks.
bool SplitNumbers(const std::string& text, char separator, std::vector<int>& numbers) {
  numbers.clear();
  std::string piece;
  const auto flush = [&]() {
    const std::string t = TrimBlanks(piece);
    piece.clear();
    // A piece must be one to four digits, so stoi can neither throw nor overflow. An empty piece
    // fails, as in 1//2, and so does an empty text.
    if (t.empty() || t.size() > 4 || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    numbers.push_back(std::stoi(t));
    return true;
  };
  for (char c : text) {
    if (c == separator) {
      if (!flush()) return false;
    } else {
      piece += c;
    }
  }
  // The last piece has no separator behind it, so it is taken here.
  return flush();
}

void RaiseLongest(uint16_t& longest, size_t length) {
  // Compared at full width and then capped at 65535; a plain cast would turn a length of 70000
  // into 4464.
  if (length > longest) longest = static_cast<uint16_t>(std::min<size_t>(length, 0xFFFF));
}

// Byte counters stop at the largest count instead of wrapping to a
// negative one: a listing can name sizes no disk holds.
void AddBytes(int64_t& counter, int64_t bytes) {
  // Compares with the room left instead of the sum, because signed overflow is undefined in C++.
  // This needs a counter that is not negative.
  counter = bytes > INT64_MAX - counter ? INT64_MAX : counter + bytes;
}

}  // namespace

std::string EntryColumnsRefusal(const std::vector<TColumnSpan>& c) {
  // The file name is the one item whose columns may not be left at zero. Another item at 0 to 0
  // passes the loop below, as its end is not before its start, and counts as absent from the
  // listing.
  if (c[kFileName].Start == 0 && c[kFileName].End == 0) return kFileNameColumnsZero;
  for (size_t i = 0; i < c.size(); ++i)
    if (c[i].End < c[i].Start) return EndBeforeStartMessage(kEntryProfileItems[i].Caption);
  return {};
}

int32_t ImportAttributeWord(const std::string& letters) {
  // These are the file attribute bits of DOS and Windows: read-only 1, hidden 2, system 4, archive
  // 32. RHA gives 1 + 2 + 32 = 35; small letters and other characters add nothing.
  int32_t word = 0;
  if (letters.find('R') != std::string::npos) word |= 1;
  if (letters.find('H') != std::string::npos) word |= 2;
  if (letters.find('S') != std::string::npos) word |= 4;
  if (letters.find('A') != std::string::npos) word |= 32;
  return word;
}

bool ImportDateValue(const std::string& text, double& date) {
  const ui::TFormatSettings& fs = ui::FormatSettings();
  std::vector<int> n;
  if (!SplitNumbers(text, fs.DateSeparator, n) || n.size() < 2 || n.size() > 3) return false;
  // The order of day, month and year is the short date format's.
  std::string order;
  for (char c : fs.ShortDateFormat) {
    const char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Each letter counts at its first place only, so dd.MM.yyyy gives dmy.
    if ((l == 'd' || l == 'm' || l == 'y') && order.find(l) == std::string::npos) order += l;
  }
  // A format that lacks the day, month or year gives no full order, so month, day, year is
  // assumed.
  if (order.size() != 3) order = "mdy";
  const QDate today = QDate::currentDate();
  int day = 0, month = 0, year = today.year();
  size_t next = 0;
  for (char part : order) {
    // With two numbers the year takes none of them and stays this year's: in the order ymd, 12 and
    // 5 are month 12 and day 5.
    if (part == 'y' && n.size() == 2) continue;
    const int value = n[next++];
    if (part == 'd') day = value;
    if (part == 'm') month = value;
    if (part == 'y') {
      year = value;
      // Two digits: the year within fifty of this one.
      if (value < 100) {
        // Starts in this century and moves by one if needed. In 2030, 80 stays 2080, but 81 would
        // be 2081, past 2080, and becomes 1981. In 2060, 10 would be 2010, fifty years back, and
        // becomes 2110.
        year = today.year() / 100 * 100 + value;
        if (year > today.year() + 50) year -= 100;
        if (year <= today.year() - 50) year += 100;
      }
    }
  }
  platform::TDateTime value = 0;
  // The encoder refuses days that do not exist, such as month 13. date is written on success
  // alone, so a caller's value survives a failure.
  if (!platform::TryEncodeDate(year, month, day, value)) return false;
  date = value;
  return true;
}

bool ImportTimeValue(const std::string& text, double& time) {
  std::string t = TrimBlanks(text);
  int shift = -1;  // -1: a 24-hour time
  std::string upper = t;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* suffix : {"AM", "PM", "A", "P"}) {
    const std::string s(suffix);
    // The suffix needs something in front of it: a bare PM is left whole and then fails as a
    // number.
    if (upper.size() > s.size() && upper.compare(upper.size() - s.size(), s.size(), s) == 0) {
      shift = s[0] == 'P' ? 12 : 0;
      t = TrimBlanks(t.substr(0, t.size() - s.size()));
      break;
    }
  }
  std::vector<int> n;
  if (!SplitNumbers(t, ui::FormatSettings().TimeSeparator, n) || n.empty() || n.size() > 3) return false;
  int hour = n[0];
  if (shift >= 0) {
    if (hour < 1 || hour > 12) return false;
    // 12 % 12 is 0, so 12 AM becomes hour 0 and 12 PM hour 12, while 3 PM becomes 3 + 12 = 15.
    hour = hour % 12 + shift;
  }
  platform::TDateTime value = 0;
  // Missing minutes and seconds count as zero, so a lone 7 is 7:00. The encoder checks the ranges,
  // including the hour of a 24-hour time.
  if (!platform::TryEncodeTime(hour, n.size() > 1 ? n[1] : 0, n.size() > 2 ? n[2] : 0, 0, value)) return false;
  time = value;
  return true;
}

bool ImportPassesFileSpecs(const std::string& folderName, const std::string& fileName) {
  const app::TProgramState& state = app::ProgramState();
  // Read from the program state for each entry, so changed specs apply from the next entry on.
  const std::vector<std::string> include(state.IncludeSpecs.begin(), state.IncludeSpecs.end());
  const std::vector<std::string> exclude(state.ExcludeSpecs.begin(), state.ExcludeSpecs.end());
  return PassesFileSpecs(false, include, exclude, folderName, fileName);
}

TTextFileImport::TTextFileImport(TCatalogRunState& state) : state_(state) {}

TTextFileImport::~TTextFileImport() {
  // An exception leaving a destructor would end the program. The table is only closed here;
  // deleting it is left to DropImportTable.
  try {
    NewDataTable.Close();
  } catch (const std::exception&) {
    // Closing on the way out; nothing left to tell.
  }
}

bool TTextFileImport::CreateImportTable() {
  return CreateScanTableIn(NewDataTable, state_.TempTableInMemory, true);
}

bool TTextFileImport::DropImportTable() {
  try {
    NewDataTable.Close();
    // A table that is not there counts as dropped, so calling this without an import or a second
    // time still succeeds.
    if (NewDataTable.TableExists()) NewDataTable.DeleteTable();
  } catch (const std::exception&) {
    ui::MessageDlg(QString::fromUtf8(kErrorDeleting), ui::TMsgType::Error, ui::mbOK);
    return false;
  }
  return true;
}

bool TTextFileImport::ReadLines(TImportTextFile& file, const std::function<bool()>& stopWanted) {
  int64_t lines = 0;
  bool readError = false;
  for (;;) {
    if (stopWanted && stopWanted()) StopFlag = true;
    if (StopFlag) break;
    std::string line;
    const TImportTextFile::TRead read = file.ReadLine(line);
    if (read == TImportTextFile::rdEnd) break;
    if (read == TImportTextFile::rdError) {
      file.Close();
      ui::ShowError(QString::fromUtf8(kErrorReadingInput));
      // Comes before FinishLines, which would otherwise add an entry whose comment lines may not
      // all have been read.
      DropPendingEntry();
      readError = true;
      break;
    }
    // Skipped lines are still read and counted: with SkipLines at 2, the third line is the first
    // one parsed.
    if (++lines > Settings.SkipLines) ParseImportLine(line);
    // Lets clicks and repaints through after each line, so a wish to stop can be seen at the top
    // of the loop.
    ui::ProcessMessages();
  }
  // The last entry has no line after it to push it out. After a stop it is not written, because
  // AddImportEntry returns on StopFlag.
  FinishLines();
  file.Close();
  return !readError;
}

void TTextFileImport::ParseImportLine(const std::string& line) {
  std::string texts[9];
  for (int item = kFileName; item <= kComment; ++item) {
    const TColumnSpan& span = Settings.Columns[static_cast<size_t>(item)];
    // An item without columns stays empty. The file name is cut even with a start of 0, which
    // EntryColumnsRefusal lets pass when the end is greater.
    if (item != kFileName && span.Start <= 0) continue;
    texts[item] = TrimBlanks(LineColumns(line, span.Start, span.End));
  }
  // These two defaults stand in for items the listing has no columns for; blank columns in a line
  // that does have them stay empty.
  if (Settings.Columns[kFolderName].Start <= 0) texts[kFolderName] = "\\";
  if (Settings.Columns[kSize].Start <= 0) texts[kSize] = "0";
  // Commas and full stops are taken as thousands separators, so 1,234,567 and 1.234.567 both
  // become 1234567.
  texts[kSize].erase(std::remove_if(texts[kSize].begin(), texts[kSize].end(), [](char c) { return c == ',' || c == '.'; }),
                     texts[kSize].end());
  // A line without file name, folder and archive continues the entry before it, and its comment
  // goes on a new line. Ahead of the first entry such text is lost, since pending_ has no file
  // name yet and is replaced.
  if (texts[kFileName].empty() && texts[kFolderName].empty() && texts[kArchiveID].empty()) {
    pending_.Comment += "\r\n" + texts[kComment];
    return;
  }
  if (!pending_.FileName.empty()) AddImportEntry(pending_);
  pending_ = TImportEntry{texts[kFileName], texts[kFolderName], texts[kArchiveID],    texts[kSize],   texts[kDate],
                          texts[kTime],     texts[kAttributes], texts[kCategoryCode], texts[kComment]};
}

void TTextFileImport::FinishLines() {
  if (!pending_.FileName.empty()) AddImportEntry(pending_);
  // Emptied so that a second call adds nothing and the next listing starts afresh.
  pending_ = TImportEntry{};
}

void TTextFileImport::AddImportEntry(const TImportEntry& given) {
  TCatalogRunState& state = state_;
  try {
    // Judged by the names as listed, before ResolveOverlongEntry can change them.
    const bool inScope = ImportPassesFileSpecs(given.FolderName, given.FileName);
    TOverlongEntry chosen{given.FileName, given.FolderName, given.ArchiveID};
    bool abort = false;
    // chosen goes in with the listed names and comes back with those to store. Skipping drops this
    // entry alone, while an abort ends the whole import.
    const bool skipped = ResolveOverlongEntry(state, chosen, AskOverlong, abort);
    if (abort) StopFlag = true;
    if (skipped || StopFlag) return;
    // The search uses the names to be stored, because two different overlong names can end up the
    // same.
    NewDataTable.BeginKeyEntry();
    NewDataTable.FieldByName("FileName").SetAsString(chosen.FileName);
    NewDataTable.FieldByName("FolderName").SetAsString(chosen.FolderName);
    NewDataTable.FieldByName("ArchiveID").SetAsString(chosen.ArchiveID);
    if (NewDataTable.SeekKey()) {
      // The first duplicate of the run is shown and later ones pass silently. Each returns before
      // the counters, so a repeated entry is counted once.
      if (!state.DuplicateWarned) {
        state.DuplicateWarned = true;
        TImportEntry shown = given;
        shown.FileName = chosen.FileName;
        shown.FolderName = chosen.FolderName;
        shown.ArchiveID = chosen.ArchiveID;
        ui::ShowError(QString::fromStdString(DuplicateMessage(shown)));
      }
      return;
    }
    // A negative size is no size: it counts nothing, as an unreadable one.
    int64_t bytes = 0;
    if (!platform::TryStrToInt64(given.Size, bytes) || bytes < 0) bytes = 0;
    if (inScope) {
      NewDataTable.Insert();
      NewDataTable.FieldByName("FileName").SetAsString(chosen.FileName);
      NewDataTable.FieldByName("FolderName").SetAsString(chosen.FolderName);
      NewDataTable.FieldByName("ArchiveID").SetAsString(chosen.ArchiveID);
      // A size the field does not accept leaves it empty. Without this inner catch the outer one
      // would stop the whole import for one bad number.
      try {
        if (!given.Size.empty()) NewDataTable.FieldByName("FileSize").SetAsString(given.Size);
      } catch (const std::exception&) {
        NewDataTable.FieldByName("FileSize").Clear();
      }
      if (!given.Date.empty()) {
        double date = 0;
        // A date that cannot be read becomes today, and an unreadable time below becomes the
        // present time; an item left blank in the listing sets nothing.
        if (!ImportDateValue(given.Date, date)) {
          const QDate today = QDate::currentDate();
          date = platform::EncodeDate(today.year(), today.month(), today.day());
        }
        NewDataTable.FieldByName("DateModified").SetAsDateTime(date);
      }
      if (!given.Time.empty()) {
        double time = 0;
        if (!ImportTimeValue(given.Time, time)) {
          const QTime now = QTime::currentTime();
          time = platform::EncodeTime(now.hour(), now.minute(), now.second(), 0);
        }
        NewDataTable.FieldByName("TimeModified").SetAsDateTime(time);
      }
      NewDataTable.FieldByName("Attribute").SetAsInteger(ImportAttributeWord(given.Attributes));
      NewDataTable.FieldByName("CategoryCode").SetAsString(given.CategoryCode);
      NewDataTable.FieldByName("Comment").SetAsString(given.Comment);
      // Without selective cataloging each row is tagged at once; with it the auto tag setting
      // decides what the user finds ticked.
      NewDataTable.FieldByName("Tagged").SetAsBoolean(state.SelectiveCataloging ? state.SelectiveCatAutoTag : true);
      NewDataTable.Post();
      // Called after Post, so the row is already stored; it gets the entry as listed, not the
      // names chosen for storage.
      if (AfterRowWritten) AfterRowWritten(given);
    }
    // An entry with a blank archive is a file of its own, any other counts with the archive
    // entries. Entries outside the file specs are counted here too, while the pending figures
    // below cover written rows only.
    const bool plainFile = TrimBlanks(chosen.ArchiveID).empty();
    (plainFile ? state.ScannedFiles : state.ScannedArchiveEntries) += 1;
    AddBytes(plainFile ? state.ScannedFileBytes : state.ScannedArchiveBytes, bytes);
    if (inScope) {
      ++state.PendingEntries;
      AddBytes(state.PendingBytes, bytes);
      RaiseLongest(state.LongestFileNameLength, chosen.FileName.size());
      RaiseLongest(state.LongestFolderNameLength, chosen.FolderName.size());
      RaiseLongest(state.LongestArchiveIDLength, chosen.ArchiveID.size());
      // The measuring callback is optional; without it the pixel widths keep their values.
      if (MeasureWidth) {
        RaiseLongest(state.WidestFileNamePixels, static_cast<size_t>(MeasureWidth(chosen.FileName)));
        RaiseLongest(state.WidestFolderNamePixels, static_cast<size_t>(MeasureWidth(chosen.FolderName)));
        RaiseLongest(state.WidestArchiveIDPixels, static_cast<size_t>(MeasureWidth(chosen.ArchiveID)));
      }
    }
  } catch (const std::exception&) {
    // Drops a row left half filled by the failure, so the table does not stay in insert state.
    if (NewDataTable.State() == data::dsInsert) NewDataTable.Cancel();
    ui::ShowError(QString::fromUtf8(kErrorWriting));
    StopFlag = true;
  }
  // Also reached after a failed write. Skipped and duplicate entries return earlier, having
  // changed no counter that needs showing.
  if (RefreshCounters) RefreshCounters();
}

}  // namespace cataloging
