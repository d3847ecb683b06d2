// A filter condition made ready for the record-by-record scan of a whole
// table: ANDs and ORs of comparisons between a column and a constant and of
// LIKE against a constant pattern (or the prefix comparison a LIKE 'abc%'
// becomes), answered straight from the column values.
// The general evaluator builds a node for every operand of every record;
// these shapes need none, and they are the ones users' searches consist of.
// Any other shape is left to the evaluator.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storage/expressions/exp_token.h"
#include "storage/expressions/field_types.h"
#include "storage/files/data_file_header.h"

namespace storage {

class TDataCursor;

class TFilterPredicate {
 public:
  // False when the tree holds a shape the predicate does not answer; the
  // tree must outlive the predicate.
  bool Compile(TDataCursor& cursor, const TExpToken* tree);
  // What the evaluator's result for the record says: true and not NULL.
  bool Holds(const uint8_t* record);

 private:
  // kLikeEnding: LIKE '%' followed by a pattern without '%'.
  enum class TStepKind : uint8_t { kAnd, kOr, kCompareInteger, kCompareText, kComparePrefix, kLike, kLikeEnding };
  struct TStep {
    TStepKind Kind = TStepKind::kAnd;
    uint8_t Op = 0;
    bool Negated = false;  // NOT LIKE; for a prefix, without regard to case
    int32_t Length = 0;    // of a prefix
    uint16_t Field = 0;
    uint8_t DataType = 0;
    // Where the column lies in the record, when it is read in place.
    const TFieldDescriptor* Column = nullptr;
    int64_t Number = 0;
    std::string Text;
    // The operands of an AND or OR, nested ones of the same kind pulled
    // up, the cheaper ones first.
    std::vector<int> Operands;
    int Cost = 1;
  };

  int Add(const TExpToken* node);
  // Adds the operands of a chain of the same AND or OR to the step.
  bool AddOperands(TStep& step, const TExpToken* node);
  bool Run(int step, const uint8_t* record);
  // Reads the column into the value buffer; true when it is NULL.
  bool ReadColumn(const TStep& step, const uint8_t* record);
  // Whether the text ends in what the pattern after its '%' matches.
  bool EndsLike(std::string_view text, const std::string& ending) const;
  // The column's value bytes, in the record where they can be read there,
  // else in the value buffer; a text is zero-terminated either way.
  const uint8_t* ColumnValue(const TStep& step, const uint8_t* record, bool& isNull);

  TDataCursor* Cursor = nullptr;
  std::vector<TStep> Steps;
  uint8_t Value[kValueBufferSize + 1] = {};
};

}  // namespace storage
