// One SQL text handed to the engine. The statement owns the parser that
// reads its text, its queries (the master query first, then every UNION
// member and sub-select in the order they were made), the list of its
// parameter markers, and the callbacks through which it asks for table
// passwords and reports progress.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "query/data_query.h"
#include "storage/expressions/expression_parser.h"
#include "storage/expressions/query_services.h"

namespace storage {
class TDataCursor;
class TDataDirectory;
class TDataSession;
}  // namespace storage

namespace query {

// Every SQL syntax and semantic error.
inline constexpr uint16_t kSqlParseError = 11949;
// The parser's context name between clauses.
inline constexpr const char* kStatementContext = "SQL statement";

class TQueryStatement;

// One parameter value as the caller hands it over, in typed storage: the
// engine type and subtype, the scale, NULL or not, and the value bytes (a
// non-BLOB value in its type's width, a string with its terminating zero;
// a BLOB's whole content).
struct TParameterValue {
  uint8_t DataType = 0;
  uint8_t SubType = 0;
  uint8_t Scale = 0;
  bool IsNull = true;
  std::vector<uint8_t> Bytes;
};

// Asks the user for a table password; true when one was given and the
// open is to be tried again.
using TStatementPasswordProc = bool (*)(void* context);
// Reports progress; the callee may set *abort.
using TStatementProgressProc = void (*)(void* context, TQueryStatement* statement, int32_t percent, bool* abort);

class TQueryStatement : public storage::TQueryStatement {
 public:
  // TQueryStatement.CreateStatement: registers with the database and makes
  // the master query, the parameter list and the parser.
  explicit TQueryStatement(storage::TDataDirectory* database);
  TQueryStatement(const TQueryStatement&) = delete;
  TQueryStatement& operator=(const TQueryStatement&) = delete;
  // Frees the queries, the parameter list and the parser, then unregisters.
  ~TQueryStatement() override;

  storage::TDataDirectory* Database = nullptr;
  uint32_t RemoteHandle = 0;
  std::unique_ptr<storage::TExpressionParser> Parser;
  TDataQuery* MasterQuery = nullptr;
  std::vector<std::unique_ptr<TDataQuery>> Queries;
  std::vector<storage::TExpToken*> Parameters;  // not owned
  void* PasswordContext = nullptr;
  TStatementPasswordProc PasswordCallback = nullptr;
  void* ProgressContext = nullptr;
  TStatementProgressProc ProgressCallback = nullptr;
  uint8_t StatementKind = kStatementUnknown;
  double ExecutionTime = 0;
  bool RequestLive = false;
  int32_t MaxRowCount = -1;
  bool ResultIsLive = false;
  bool ResultIsSourceCursor = false;
  bool SelectsAllColumns = false;
  int32_t RowsAffected = 0;
  std::string RemoteResultName;
  storage::TDataDirectory* RemoteResultDatabase = nullptr;
  storage::TDataCursor* RemoteResultCursor = nullptr;
  bool RanSeveralStatements = false;

  // Parses the first statement of the text and prepares its queries; SQL
  // faults raise 11949.
  void PrepareStatement(const std::string& text);
  // Whether the prepared text holds more statements after the one prepared;
  // they are read only as they run.
  bool HoldsFurtherStatements() const;
  // Binds the parameters to the first statement, executes it and every
  // further statement of the text; the result cursor is the last
  // statement's (nil when it returns no rows).
  void ExecuteStatement(storage::TDataCursor*& resultCursor, const std::vector<TParameterValue>& parameters,
                        bool progressWanted);
  void PrepareQueries();
  void ExecuteQueries(storage::TDataCursor*& resultCursor);
  // Marker i takes value i, for i below both counts.
  void SetParameterValues(const std::vector<TParameterValue>& parameters);

  // A new master query, first in Queries.
  void NewMasterQuery();
  // Frees every query; the parameter markers go with their trees.
  void FreeQueries();
  void SetMaxRowCount(int32_t count);
  void SetPasswordCallback(void* context, TStatementPasswordProc callback);
  void SetProgressCallback(void* context, TStatementProgressProc callback);
  // Takes the query over; answers its index in Queries.
  int32_t AddQuery(TDataQuery* query);
  bool AskPassword();
  void ReportProgress(int32_t percent, bool* abort);
  uint16_t ProgressStepPercent() const;
  storage::TDataSession* Session() const;

  // Nesting of statements being read (sub-selects, UNION members); bounded
  // so that hostile text cannot exhaust the stack.
  int ParseDepth = 0;

  // The engine's view of the statement.
  storage::TDataQuery* CreateQueryForStatement() override;
  void AddQuery(storage::TDataQuery* query) override;
  void AddParameter(storage::TExpToken* node) override;
  void ParseSqlStatement(storage::TDataQuery* query, bool subSelect, storage::TExpressionParser& parser) override;
};

}  // namespace query
