#pragma once

// The options record of TalloryOptions and the program-wide lists it fills.

#include <string>

#include "data/data_set.h"

namespace query {
class TIsamTable;
}

namespace app {

// Fills IncludeSpecs, ExcludeSpecs and the offload and cleanup squelch lists
// from the current record of a dataset open on TalloryOptions. Specs are
// trimmed of blanks and control characters and cut to their widths; a drive
// is set exactly when its field's text is "True".
void LoadProgramOptions(data::TDataSet& table);

// Opens TalloryOptions in the folder on its one record.
void OpenOptionsRecord(query::TIsamTable& table, const std::string& folder);

// Blanks and control characters trimmed at both ends, cut to the width in
// bytes between two characters.
std::string CleanSpec(const std::string& text, size_t width);

// The field names, entry n (from 1) of each list.
std::string IncludeSpecFieldName(int n);
std::string ExcludeSpecFieldName(int n);
std::string SquelchSpecFieldName(int n);
std::string SquelchDriveFieldName(int n);
std::string DCSquelchSpecFieldName(int n);
std::string DCSquelchDriveFieldName(int n);

}  // namespace app
