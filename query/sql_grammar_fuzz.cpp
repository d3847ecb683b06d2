// Reads arbitrary text as SQL statements, one after another, as the
// statement's preparation does: every input must end in a statement or an
// SQL error, never in a crash, a hang or a leak.
#include <cstdint>
#include <string_view>

#include "platform/convert_error.h"
#include "platform/math_error.h"
#include "query/query_statement.h"
#include "storage/runtime/engine_error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  query::TQueryStatement statement(nullptr);
  statement.Parser->SetText(std::string_view(reinterpret_cast<const char*>(data), size));
  try {
    statement.Parser->NextToken();
    // Each statement reads at least one token, so the loop ends.
    for (int count = 0; count < 1000 && !statement.Parser->IsTokenKind(storage::kTokenEnd); ++count) {
      statement.FreeQueries();
      statement.NewMasterQuery();
      query::ParseSqlStatement(statement.MasterQuery, false, false, nullptr);
    }
  } catch (const storage::EIsamEngineError&) {
  } catch (const platform::EConvertError&) {
  } catch (const platform::EMathError&) {
  }
  return 0;
}
