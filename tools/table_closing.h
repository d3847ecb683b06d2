#pragma once

#include <exception>

#include "query/isam_table.h"

namespace tools {

// Closes a table however the work on it ends. The tools only read through
// such tables, so a failing close has nothing left to protect.
struct TTableClosing {
  query::TIsamTable& Table;
  ~TTableClosing() {
    try {
      Table.Close();
    } catch (const std::exception&) {
    }
  }
};

}  // namespace tools
