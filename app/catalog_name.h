#pragma once

#include <string>
#include <string_view>

namespace app {

// A catalog's name becomes file names and SQL table names in the data
// folder, so every name that enters the program (new, rename, convert and
// the names read back from CatalogConfigs) passes this one check: trimmed,
// 1 to 20 bytes, none of \ / : * ? " < > |, no control character, not "."
// or "..", and no leading or trailing dot.
constexpr std::string_view kCatalogNameRefused =
    "A Catalog Name May Have 1 To 20 Characters, Without \\ / : * ? \" < > |, "
    "Control Characters, Or A Dot At Its Start Or End";

// The name with leading and trailing blanks removed.
std::string TrimCatalogName(std::string_view name);
// True when the (already trimmed) name may be used.
bool IsValidCatalogName(std::string_view trimmed);

}  // namespace app
