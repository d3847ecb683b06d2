// The query component: runs one SQL text in the database named by
// DatabaseName and, when the statement returns rows, shows its result
// cursor as a dataset. Parameters come from Params (":Name" markers in
// the text) or, with DataSource set, from the master's fields of the same
// names; the query runs again when the master moves.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/data_source.h"
#include "data/params.h"
#include "query/isam_data_set.h"
#include "query/isam_session.h"
#include "query/query_statement.h"

namespace query {

inline constexpr std::string_view kNoSqlStatement = "No SQL statement available";
inline constexpr std::string_view kNoParameterValue = "No value for parameter '%s'";
// Strings longer than this travel as memo values.
inline constexpr size_t kMaxStringParameter = 250;

class TIsamQuery : public TIsamDBDataSet {
 public:
  using TQueryProgressEvent = std::function<void(TIsamQuery& sender, uint16_t percentDone, bool& abortQuery)>;

  explicit TIsamQuery(void* owner = nullptr);
  ~TIsamQuery() override;

  std::string EngineVersion() const { return std::string(kEngineVersion); }
  data::TDataSource* DataSource() const { return masterLink_.DataSource(); }
  // Refuses a source leading back here ("Circular data links are not allowed.").
  void SetDataSource(data::TDataSource* source);
  bool ParamCheck = true;
  bool RequestLive() const { return requestLive_; }
  void SetRequestLive(bool live) { requestLive_ = live; }
  int32_t MaxRowCount() const { return maxRowCount_; }
  // Passed at once to a prepared statement.
  void SetMaxRowCount(int32_t count);
  // The text, lines joined by line breaks.
  const std::string& SQL() const { return sql_; }
  void SetSQL(const std::string& text);
  void SetSQLLines(const std::vector<std::string>& lines);
  data::TParams& Params() { return params_; }
  // Copies the values of the parameters of the same names.
  void SetParams(const data::TParams& params) { params_.AssignValues(params); }
  data::TParam& ParamByName(std::string_view name) { return params_.ParamByName(name); }
  bool ReadOnly() const { return readOnly_; }
  // Only on a closed query.
  void SetReadOnly(bool on);
  TQueryProgressEvent OnQueryProgress;

  bool Prepared() const { return statement_ != nullptr; }
  void PrepareSql();
  void UnprepareSql();
  void SetPrepared(bool on);
  // Runs the statement: a SELECT leaves the query open on its result,
  // anything else closed.
  void ExecuteSql();
  int32_t RowsAffected() const { return rowsAffected_; }
  double ExecutionTime() const { return executionTime_; }
  // The text the engine receives: "?" in place of each ":Name".
  const std::string& ProcessedText() const { return processedText_; }
  TQueryStatement* Statement() const { return statement_.get(); }

  bool GetCanModify() override;
  data::TDataSource* GetDataSource() const override { return masterLink_.DataSource(); }
  void ReleaseDataSet() override;
  void MarkDatabaseUse(TDatabaseUse reason, bool on) override;

 protected:
  storage::TDataCursor* OpenEngineCursor() override;

 private:
  // Prepares when needed, binds the parameters and executes.
  storage::TDataCursor* RunStatement();
  std::vector<TParameterValue> ParameterValues();
  void FreeStatement();
  void MasterChanged();
  static void ProgressProcedure(void* context, TQueryStatement* statement, int32_t percent, bool* abort);

  std::unique_ptr<TQueryStatement> statement_;
  std::string sql_;
  std::string processedText_;
  std::vector<std::string> markers_;
  data::TParams params_;
  data::TMasterDataLink masterLink_;
  bool requestLive_ = false;
  int32_t maxRowCount_ = -1;
  bool readOnly_ = false;
  bool executing_ = false;
  storage::TDataCursor* executedCursor_ = nullptr;
  int32_t rowsAffected_ = 0;
  double executionTime_ = 0;
};

// The engine's form of a parameter's value; raises "No value for
// parameter" for a type without an engine type.
TParameterValue EngineParameterValue(const data::TParam& param);

}  // namespace query
