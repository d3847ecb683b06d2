// The display fields the volume and listing windows add to a catalog's
// tables and to the scan table New: the serial number as text, the slack
// percentage, the comment's first line, the attribute letters and the
// category's description.
#pragma once

#include <cstdint>
#include <string>

#include "query/isam_table.h"

namespace reports {

// Empty for a null serial; else "1A2B-3C4D".
std::string SerialNumberText(bool isNull, uint32_t serial);
// The slack percentage of a volume (0 when free >= size or used > size).
double SlackPercent(int64_t size, int64_t freeBytes, int64_t used);

// On a closed table: persistent fields for every stored field, then the
// calculated ones, computed for each row read.
// <catalog>_SUM: SerialNumberStr, SlackSpace, CommentStr.
void AddSummaryDisplayFields(query::TIsamTable& table);
// <catalog>_CAT and New: AttributeStr, CommentStr, and with a category
// table CategoryDescription looked up by CategoryCode.
void AddFileDisplayFields(query::TIsamTable& table, query::TIsamTable* categories);

}  // namespace reports
