/*
 * Moves a summary report definition between its table row, the TSummaryDefinition struct and the
 * report spec. The editor reads a row into the struct, has CheckSummaryDefinition judge the edited
 * copy, and only then writes it back; SummarySpecOfDefinition turns a struct into what the report
 * runs on. Items count from 1 while the struct's arrays count from 0, hence the n - 1 throughout.
 * Criteria are stored as positions in the caption lists, so the order of those lists is part of
 * the stored format. The functions keep no state between calls.
 */
#include "reports/custom_summary_definition.h"

#include <cstdio>

#include "app/short_strings.h"
#include "data/field.h"
#include "platform/number_text.h"
#include "reports/summary_criteria.h"

namespace reports {
namespace {

using namespace app;

// Builds the name of a per-item field with a two-digit number: "MatchCriteria" and 3 give
// "MatchCriteria03".
std::string Numbered(const char* prefix, int n) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%02d", prefix, n);
  return text;
}

// In the order of Sizes and Counts; the pointer list in SummarySpecOfDefinition follows the same
// order, so all of them must change together.
constexpr const char* kSizeFields[4] = {"DiskSize", "DiskClusterSize", "DiskUsed", "DiskFree"};
constexpr const char* kCountFields[2] = {"FilesOnDisk", "FilesInArchives"};
// Thirteen nines, the longest number the editor's size fields accept.
constexpr int64_t kMaxSize = 9999999999999LL;
// The largest 32-bit signed value, so a count that passed the check survives the cast to int32_t
// when written.
constexpr int64_t kMaxCount = 2147483647;

int IntOf(const data::TDataSet& row, const std::string& field) {
  const data::TField& f = row.FieldByName(field);
  return f.IsNull() ? 0 : f.AsInteger();
}

}  // namespace

// Decides which caption list an item offers and whether it can be a criterion at all. Anything not
// named here, such as dates, sizes and counts, is compared.
TSummaryChoiceKind SummaryChoiceKind(int item) {
  switch (item) {
    case siCatalogVolumeLabel:
    case siCatalogedFrom: return ckMatch;
    case siActualVolumeLabel:
    case siSerialNumber:
    case siSlackSpace: return ckNone;
    case siComment: return ckComment;
    default: return ckCompare;
  }
}

// A caption's position is the stored value, so new captions belong at the end. Without "Prompt"
// everything after "Ignore" moves down one: "Keywords-Some" is 6 with it and 5 without.
std::vector<const char*> SummaryChoiceCaptions(TSummaryChoiceKind kind, bool withPrompt) {
  std::vector<const char*> list = {"Ignore"};
  if (withPrompt) list.push_back("Prompt");
  switch (kind) {
    case ckMatch: list.insert(list.end(), {"Matches", "Doesn't Match"}); break;
    case ckCompare:
      list.insert(list.end(), {"Equal", "Not Equal", "Less Than", "LT Or Equal", "Greater Than", "GT Or Equal"});
      break;
    case ckComment:
      list.insert(list.end(), {"Has Phrase", "Lacks Phrase", "Blank Comment", "Non-Blank Cmt", "Keywords-Some",
                               "Keywords-All"});
      break;
    // No criterion means no list, not even "Ignore".
    case ckNone: return {};
  }
  return list;
}

const char* SummaryItemCaption(int item) {
  static const char* const captions[kSummaryItemCount] = {
      "Catalog Volume Label", "Actual Volume Label", "Disk Serial Number", "Date First Cataloged",
      "Date Last Cataloged",  "Disk Size",           "Cluster Size",       "Space Used",
      "Free Space",           "Slack %",             "Files On Disk",      "Files In Archives",
      "Drive Cataloged From", "Comment"};
  // There is no range check: item must be from 1 to kSummaryItemCount.
  return captions[item - 1];
}

// Overwrites every member of def, so its earlier content does not matter. A null date becomes 0
// and a null number 0, which for MatchesRequired differs from the struct's default of 1.
void ReadSummaryDefinition(const data::TDataSet& row, TSummaryDefinition& def) {
  def.ReportName = row.FieldByName("ReportName").AsString();
  def.CatalogedVolumeLabel = row.FieldByName("CatalogedVolumeLabel").AsString();
  const data::TField& first = row.FieldByName("DateFirstCataloged");
  def.DateFirstCataloged = first.IsNull() ? 0 : first.AsDateTime();
  const data::TField& last = row.FieldByName("DateLastCataloged");
  def.DateLastCataloged = last.IsNull() ? 0 : last.AsDateTime();
  for (int i = 0; i < 4; ++i) def.Sizes[i] = row.FieldByName(kSizeFields[i]).AsString();
  for (int i = 0; i < 2; ++i) def.Counts[i] = row.FieldByName(kCountFields[i]).AsString();
  def.CatalogedFrom = row.FieldByName("CatalogedFrom").AsString();
  def.Comment = row.FieldByName("Comment").AsString();
  def.MatchesRequired = IntOf(row, "MatchesRequired");
  for (int n = 1; n <= kSummaryItemCount; ++n) {
    def.MatchCriteria[n - 1] = IntOf(row, Numbered("MatchCriteria", n));
    def.ColumnCriteria[n - 1] = IntOf(row, Numbered("ColumnCriteria", n));
    def.SortColumnSpec[n - 1] = IntOf(row, Numbered("SortColumnSpec", n));
    def.SortCriteriaSpec[n - 1] = IntOf(row, Numbered("SortCriteriaSpec", n));
  }
}

// Expects a row that accepts changes and a definition that passed CheckSummaryDefinition. The
// results of ParseWholeNumber are not looked at here, so text with a letter in it would be stored
// as 0.
void WriteSummaryDefinition(const TSummaryDefinition& def, data::TDataSet& row) {
  row.FieldByName("CatalogedVolumeLabel").SetAsString(def.CatalogedVolumeLabel);
  auto date = [&row](const char* field, double value) {
    // 0 stands for a blank date in the struct and is stored as null, which ReadSummaryDefinition
    // turns back into 0.
    if (value == 0)
      row.FieldByName(field).Clear();
    else
      row.FieldByName(field).SetAsDateTime(value);
  };
  date("DateFirstCataloged", def.DateFirstCataloged);
  date("DateLastCataloged", def.DateLastCataloged);
  for (int i = 0; i < 4; ++i) {
    int64_t value = 0;
    ParseWholeNumber(def.Sizes[i], kMaxSize, value);
    // Storing the parsed number also tidies the text: "007" becomes "7" and a blank becomes "0".
    row.FieldByName(kSizeFields[i]).SetAsString(std::to_string(value));
  }
  for (int i = 0; i < 2; ++i) {
    int64_t value = 0;
    ParseWholeNumber(def.Counts[i], kMaxCount, value);
    row.FieldByName(kCountFields[i]).SetAsInteger(static_cast<int32_t>(value));
  }
  row.FieldByName("CatalogedFrom").SetAsString(def.CatalogedFrom);
  if (def.Comment.empty())
    row.FieldByName("Comment").Clear();
  else
    row.FieldByName("Comment").SetAsString(def.Comment);
  row.FieldByName("MatchesRequired").SetAsInteger(def.MatchesRequired);
  for (int n = 1; n <= kSummaryItemCount; ++n) {
    const int i = n - 1;
    // Items without a criterion always store 0, whatever the struct holds; the comment's sort
    // settings below are treated the same way.
    const bool criterion = SummaryChoiceKind(n) != ckNone;
    row.FieldByName(Numbered("MatchCriteria", n)).SetAsInteger(criterion ? def.MatchCriteria[i] : 0);
    row.FieldByName(Numbered("ColumnCriteria", n)).SetAsInteger(def.ColumnCriteria[i]);
    const bool sorts = n != siComment;
    row.FieldByName(Numbered("SortColumnSpec", n)).SetAsInteger(sorts ? def.SortColumnSpec[i] : 0);
    row.FieldByName(Numbered("SortCriteriaSpec", n)).SetAsInteger(sorts ? def.SortCriteriaSpec[i] : 0);
  }
}

void SetNewSummaryDefinitionDefaults(data::TDataSet& row, double today) {
  row.FieldByName("DateDefinitionCreated").SetAsDateTime(today);
  row.FieldByName("DateDefinitionLastUpdated").SetAsDateTime(today);
  // The struct's initial values are the defaults, so a new default is set there. The report name
  // is not written.
  TSummaryDefinition defaults;
  WriteSummaryDefinition(defaults, row);
}

// Returns the first problem found, or nothing when the definition can be saved. The order of the
// tests decides which message the user sees when several things are wrong.
std::optional<TDefinitionProblem> CheckSummaryDefinition(const TSummaryDefinition& def) {
  using F = TDefinitionField;
  if (TrimBlanks(def.ReportName).empty()) return TDefinitionProblem{"The Report Name Must Be Filled In", F::Name};
  bool anyColumn = false;
  for (int n = 1; n <= kSummaryItemCount; ++n) {
    // 0 means the item is not printed. Gaps between positions are allowed, but for a repeated one
    // the later item is reported: positions 2, 0, 2 name item 3.
    const int position = def.ColumnCriteria[n - 1];
    if (position <= 0) continue;
    anyColumn = true;
    for (int earlier = 1; earlier < n; ++earlier)
      if (def.ColumnCriteria[earlier - 1] == position) return TDefinitionProblem{"Duplicate Column Spec", F::Column, n};
  }
  if (!anyColumn)
    return TDefinitionProblem{"You Must Fill In At Least One Column Spec", F::Column, siCatalogVolumeLabel};
  // Stops before the comment, which has no sort settings.
  for (int n = 1; n < siComment; ++n) {
    const int priority = def.SortColumnSpec[n - 1];
    if (priority <= 0) continue;
    for (int earlier = 1; earlier < n; ++earlier)
      if (def.SortColumnSpec[earlier - 1] == priority)
        return TDefinitionProblem{"Duplicate Sort Column Spec", F::SortPriority, n};
  }
  // Choices 0 and 1 are "Ignore" and "Prompt", which need no stored value; real comparisons start
  // at 2.
  auto comparing = [&def](int item) { return def.MatchCriteria[item - 1] >= 2; };
  if (comparing(siDateFirstCataloged) && def.DateFirstCataloged == 0)
    return TDefinitionProblem{"Date First Cataloged Must Have A Value If Comparing", F::DateFirst};
  if (comparing(siDateLastCataloged) && def.DateLastCataloged == 0)
    return TDefinitionProblem{"Date Last Cataloged Must Have A Value If Comparing", F::DateLast};
  if (comparing(siCatalogedFrom) && TrimBlanks(def.CatalogedFrom).empty())
    return TDefinitionProblem{"\"Drive Cataloged From\" Must Have A Value If Comparing", F::Drive};
  // A value its stored field cannot hold is refused as that field refuses
  // it, never cut to fit.
  const auto refused = [](const std::string& text, const char* field) {
    return "'" + TrimBlanks(text) + "' is not a valid value for field '" + field + "'";
  };
  int64_t value = 0;
  for (int i = 0; i < 4; ++i)
    if (!ParseWholeNumber(def.Sizes[i], kMaxSize, value))
      return TDefinitionProblem{refused(def.Sizes[i], kSizeFields[i]), F::Size, i};
  for (int i = 0; i < 2; ++i)
    if (!ParseWholeNumber(def.Counts[i], kMaxCount, value))
      return TDefinitionProblem{refused(def.Counts[i], kCountFields[i]), F::Count, i};
  return std::nullopt;
}

// Drops "Ignore" and "Prompt" from the count, so "Equal", stored as 2, becomes 1 and "GT Or
// Equal", stored as 7, becomes 6. Comment choices from 4 on go to a separate range: 4 gives 10 and
// "Keywords-Some", stored as 6, gives 12.
uint8_t StoredSummaryCode(int item, int choice) {
  if (SummaryChoiceKind(item) == ckNone || choice < 2) return 0;
  if (item == siComment) return static_cast<uint8_t>(choice <= 3 ? choice - 1 : choice + 6);
  return static_cast<uint8_t>(choice - 1);
}

// Has to give the same code as StoredSummaryCode for the same caption. The prompt's list is one
// shorter, so "Equal" is already 1, and "Keywords-Some" is 5 and gives 5 + 7 = 12.
uint8_t PromptSummaryCode(int item, int choice) {
  if (SummaryChoiceKind(item) == ckNone || choice < 0) return 0;
  if (item == siComment && choice >= 3) return static_cast<uint8_t>(choice + 7);
  return static_cast<uint8_t>(choice);
}

bool SummaryDefinitionPrompts(const TSummaryDefinition& def) {
  for (int n = 1; n <= kSummaryItemCount; ++n)
    if (SummaryChoiceKind(n) != ckNone && def.MatchCriteria[n - 1] == kStoredPrompt) return true;
  return false;
}

// Accepts digits only, so a sign or a decimal point fails. value is reset first, but on a number
// above maxValue it already holds that number, so use it only after true.
bool ParseWholeNumber(const std::string& text, int64_t maxValue, int64_t& value) {
  const std::string t = TrimBlanks(text);
  value = 0;
  if (t.empty()) return true;
  for (char c : t)
    if (c < '0' || c > '9') return false;
  // Eighteen digits always fit in 64 bits, so stoll cannot throw; leading zeros count towards the
  // limit.
  if (t.size() > 18) return false;
  value = std::stoll(t);
  return value <= maxValue;
}

std::string CommentCriterionText(const std::string& comment) { return UpperText(app::CommentFirstLine(comment)); }

TSummaryReportSpec SummarySpecOfDefinition(const TSummaryDefinition& def) {
  TSummaryReportSpec spec;
  spec.ReportTitle = def.ReportName;
  spec.VolumeLabelMask = def.CatalogedVolumeLabel.substr(0, 11);
  spec.FirstCatalogedValue = def.DateFirstCataloged;
  spec.LastCatalogedValue = def.DateLastCataloged;
  int64_t* sizes[4] = {&spec.DiskSizeValue, &spec.ClusterSizeValue, &spec.DiskUsedValue, &spec.DiskFreeValue};
  // The limit is wide open here because the smaller one belongs to the save check.
  for (int i = 0; i < 4; ++i) ParseWholeNumber(def.Sizes[i], INT64_MAX, *sizes[i]);
  int64_t count = 0;
  ParseWholeNumber(def.Counts[0], 2147483647, count);
  spec.FilesOnDiskValue = static_cast<int32_t>(count);
  ParseWholeNumber(def.Counts[1], 2147483647, count);
  spec.FilesInArchivesValue = static_cast<int32_t>(count);
  const std::string drive = TrimBlanks(def.CatalogedFrom);
  // Keeps the drive letter alone: "C:" becomes "C", and a blank drive gives an empty string.
  spec.CatalogedFromValue = drive.substr(0, 1);
  spec.CommentText = CommentCriterionText(def.Comment);
  spec.MatchesRequired = def.MatchesRequired;
  for (int n = 1; n <= kSummaryItemCount; ++n) {
    TReportItemSpec& item = spec.Item(n);
    // "Prompt" and "Ignore" both end up as 0 here; SummaryDefinitionPrompts tells whether some
    // item still has to be asked for.
    item.CriterionCode = StoredSummaryCode(n, def.MatchCriteria[n - 1]);
    // The narrowing casts rely on the small ranges the editor allows: positions up to 14,
    // priorities up to 13, directions 0 to 2.
    item.ColumnPosition = static_cast<uint8_t>(def.ColumnCriteria[n - 1]);
    item.SortPriority = static_cast<uint8_t>(def.SortColumnSpec[n - 1]);
    item.SortDirection = static_cast<uint8_t>(def.SortCriteriaSpec[n - 1]);
  }
  return spec;
}

}  // namespace reports
