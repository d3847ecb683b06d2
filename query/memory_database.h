// The name of the in-memory database, shared by the SQL engine and the
// dataset components.
#pragma once

#include <string_view>

namespace query {

inline constexpr std::string_view kMemoryDatabaseName = "Memory";

}  // namespace query
