// The profiles of the two text imports, kept in the program folder: where
// the columns of an import file lie. CIProfiles serves the comment import,
// FIProfiles the entry import; each is made with its default record on
// first use.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "query/isam_table.h"

namespace cataloging {

// One item of a profile: its caption in the window and messages, and the
// names of its two column fields.
struct TProfileItem {
  const char* Caption;
  const char* StartField;
  const char* EndField;
};

// The comment import's items, in the order of the window's column grid.
extern const std::vector<TProfileItem> kCommentProfileItems;
// The entry import's items, top to bottom as its "Column Specs" page shows them.
extern const std::vector<TProfileItem> kEntryProfileItems;

inline constexpr const char* kCommentProfilesTable = "CIProfiles";
inline constexpr const char* kEntryProfilesTable = "FIProfiles";
inline constexpr const char* kDefaultProfileName = "DEFAULT";
inline constexpr int kMaxProfileColumn = 99999;

inline constexpr const char* kDoNotOverwrite = "Do Not Overwrite";
inline constexpr const char* kOverwriteExisting = "Overwrite Existing";
inline constexpr const char* kAppendToExisting = "Append To Existing";

// Points the table at the profiles in the program folder and creates them
// with their default record when missing; the table is left closed.
void PrepareCommentProfiles(query::TIsamTable& table);
void PrepareEntryProfiles(query::TIsamTable& table);

// The defaults of a new profile record.
void FillCommentProfileDefaults(query::TIsamTable& table);
void FillEntryProfileDefaults(query::TIsamTable& table);

// A start and an end column as the profile holds them now.
struct TColumnSpan {
  int Start = 0;
  int End = 0;
};

// The columns of the current record, by item.
std::vector<TColumnSpan> ReadColumns(const query::TIsamTable& table, const std::vector<TProfileItem>& items);

// The box that refuses an item whose ending column lies before its start.
std::string EndBeforeStartMessage(const char* caption);

// Messages of the profile windows.
inline constexpr const char* kProfileNameBlank = "The Profile Name Cannot Be Blank";
inline constexpr const char* kProfileExists = "A Profile With This Name Aleady Exists - Please Change It";
inline constexpr const char* kFileNameColumnsZero = "The Starting And Ending Columns For The FileName Cannot Be Zero";
inline constexpr const char* kErrorOpeningInput = "Error Opening Specified Input File";
inline constexpr const char* kErrorReadingInput = "Error Reading Specified Input File";

}  // namespace cataloging
