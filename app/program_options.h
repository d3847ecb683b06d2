#pragma once

// The options record of TalloryOptions and the program-wide lists it fills.

#include "data/data_set.h"

namespace app {

// Fills IncludeSpecs, ExcludeSpecs and the offload and cleanup squelch lists
// from the current record of a dataset open on TalloryOptions. Specs are
// trimmed of blanks and control characters and cut to their widths; a drive
// is set exactly when its field's text is "True".
void LoadProgramOptions(data::TDataSet& table);

// The field names, entry n (from 1) of each list.
std::string IncludeSpecFieldName(int n);
std::string ExcludeSpecFieldName(int n);
std::string SquelchSpecFieldName(int n);
std::string SquelchDriveFieldName(int n);
std::string DCSquelchSpecFieldName(int n);
std::string DCSquelchDriveFieldName(int n);

}  // namespace app
