// Test helpers of the statements that change data or tables: a text of one
// or more statements is prepared and executed by a statement object, and
// tables are read back as texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "query/cursor_rows_testing.h"
#include "query/query_testing.h"

namespace query::testing {

// A parameter value: a text, or NULL.
using TParameter = std::optional<std::string>;

class TStatementRunTest : public TQueryTest {
 protected:
  // Runs every statement of the text, the parameters bound to the first;
  // answers the statement's rows affected.
  int32_t Run(const std::string& text, const std::vector<TParameter>& parameters = {});
  // As Run, with a progress callback that aborts once the percent is reached.
  int32_t RunWithAbortAt(int32_t percent, const std::string& text);
  // Every record of the table in its current order, fields as texts.
  std::vector<TRow> Rows(const std::string& table);
  // Field n of every record.
  std::vector<std::string> Column(const std::string& table, uint16_t n);

 private:
  int32_t RunText(const std::string& text, const std::vector<TParameter>& parameters, int32_t abortAt);
};

}  // namespace query::testing
