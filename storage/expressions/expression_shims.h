// Stand-ins for the value-conversion and text helpers the expression code
// uses, until the engine's own versions are linked in. Each keeps the name
// and meaning of the routine it stands for.
#pragma once

#include <cstdint>
#include <string>

namespace storage::expression_shims {

bool IsIntegerText(const std::string& text);
bool IsLargeIntText(const std::string& text);
bool IsFloatText(const std::string& text);
// '.' is the decimal separator whatever the user's settings; raises
// std::invalid_argument when the text is no number.
double StdTextToFloat(const std::string& text);
// The file name part of a path (after the last '\', '/' or ':'), without
// the given extension.
std::string ExtractBareName(const std::string& path, const std::string& extension);

// The clock in the stored forms: day number (1 January 0001 = 1),
// milliseconds since midnight, and the timestamp double.
struct TStoredNow {
  int32_t Date = 0;
  int32_t Time = 0;
  double TimeStamp = 0;
};
TStoredNow StoredNow();

}  // namespace storage::expression_shims
