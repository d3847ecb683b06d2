// What a stored custom summary report definition means, apart from its
// windows: its values as the editor holds them, the checks of a save, and
// the report spec it makes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "app/report_windows.h"
#include "data/data_set.h"

namespace reports {

// The criterion choices as stored (index from 0), per kind of item.
enum TSummaryChoiceKind { ckNone, ckMatch, ckCompare, ckComment };
TSummaryChoiceKind SummaryChoiceKind(int item);
// The captions of a kind's choices; without "Prompt" for the prompt.
std::vector<const char*> SummaryChoiceCaptions(TSummaryChoiceKind kind, bool withPrompt);
// The row captions of the editor and the prompt, by item.
const char* SummaryItemCaption(int item);

constexpr int kStoredPrompt = 1;
constexpr int kKeywordsSomeChoice = 6;  // stored "Keywords-Some"

// One definition of CustomSummaryReportDefs. Dates are 0 when blank;
// sizes and counts are the text of their fields.
struct TSummaryDefinition {
  std::string ReportName;
  std::string CatalogedVolumeLabel;
  double DateFirstCataloged = 0;
  double DateLastCataloged = 0;
  std::array<std::string, 4> Sizes = {"0", "0", "0", "0"};  // items 6..9
  std::array<std::string, 2> Counts = {"0", "0"};           // items 11, 12
  std::string CatalogedFrom = "  ";
  std::string Comment;
  int32_t MatchesRequired = 1;
  // Index 0 is item 1.
  std::array<int, app::kSummaryItemCount> MatchCriteria{};
  std::array<int, app::kSummaryItemCount> ColumnCriteria{};
  std::array<int, app::kSummaryItemCount> SortColumnSpec{};
  std::array<int, app::kSummaryItemCount> SortCriteriaSpec{};
};

void ReadSummaryDefinition(const data::TDataSet& row, TSummaryDefinition& def);
// Writes the values and settings (not the name or the bookkeeping dates).
void WriteSummaryDefinition(const TSummaryDefinition& def, data::TDataSet& row);
// The defaults of a new definition, with both dates of today.
void SetNewSummaryDefinitionDefaults(data::TDataSet& row, double today);

// Where a failed check sends the user.
enum class TDefinitionField { Name, Column, SortPriority, DateFirst, DateLast, Drive, Size, Count };
struct TDefinitionProblem {
  std::string Message;
  TDefinitionField Field;
  int Item = 0;  // for Column and SortPriority; the index in Sizes or Counts
};
std::optional<TDefinitionProblem> CheckSummaryDefinition(const TSummaryDefinition& def);

// A stored choice's criterion code (0 for "Ignore" and "Prompt").
uint8_t StoredSummaryCode(int item, int choice);
// A prompt choice's criterion code.
uint8_t PromptSummaryCode(int item, int choice);
bool SummaryDefinitionPrompts(const TSummaryDefinition& def);

// A size or count as typed: blank is 0; false for text that is no whole
// number in range.
bool ParseWholeNumber(const std::string& text, int64_t maxValue, int64_t& value);
// The first line of a comment, upper-cased: the text a criterion searches.
std::string CommentCriterionText(const std::string& comment);

// The report spec of a definition (stored "Prompt" choices leave code 0).
app::TSummaryReportSpec SummarySpecOfDefinition(const TSummaryDefinition& def);

}  // namespace reports
