// The table component: the object through which the program opens one
// stored table by name in a folder or in "Memory". On top of the dataset
// base it chooses the index, searches by key, restricts the rows to the
// master's key for master-detail links, keeps a second cursor for locate
// and lookup on other indexes, positions itself on another table object's
// record, and creates, deletes, renames, verifies, repairs and restructures
// tables.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "data/data_source.h"
#include "query/isam_data_set.h"
#include "query/isam_session.h"
#include "query/restructure_field_defs.h"
#include "query/restructure_index_defs.h"

namespace query {

inline constexpr std::string_view kMissingTableName = "Missing table name.";
inline constexpr std::string_view kNoIndexForFields = "No index for fields '%s'";
inline constexpr std::string_view kIncompatibleTables = "Source and destination tables are incompatible.";

class TIsamTable;

// Why a restructure could not keep a value or a record.
enum TDataLossCause : uint8_t { dlUnknown, dlKeyViolation, dlValidityCheckFail, dlFieldDeletion, dlFieldConversion };

using TSteppedProgressEvent = std::function<void(TIsamTable& sender, const std::string& step, uint16_t percentDone)>;
using TLogEvent = std::function<void(TIsamTable& sender, const std::string& logMessage)>;
using TProgressEvent = std::function<void(TIsamTable& sender, uint16_t percentDone)>;
using TDataLostEvent = std::function<void(TIsamTable& sender, TDataLossCause cause, const std::string& contextInfo,
                                          bool& continueRestructure, bool& stopAsking)>;

class TIsamTable : public TIsamDBDataSet {
 public:
  explicit TIsamTable(void* owner = nullptr);
  ~TIsamTable() override;

  std::string EngineVersion() const { return std::string(kEngineVersion); }
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool on);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool on);
  const std::string& TableName() const { return tableName_; }
  void SetTableName(const std::string& name) { StoreTableName(name); }
  // A name with a folder part sets DatabaseName to the folder (with its
  // trailing separator) and keeps the file name, except in memory.
  void StoreTableName(const std::string& name);
  std::string IndexName() const { return byFieldNames_ ? std::string() : indexText_; }
  void SetIndexName(const std::string& name) { SwitchIndex(name, false); }
  std::string IndexFieldNames() const { return byFieldNames_ ? indexText_ : std::string(); }
  void SetIndexFieldNames(const std::string& names) { SwitchIndex(names, !names.empty()); }
  bool StoreDefs = false;
  const std::string& MasterFields() const { return masterLink_.FieldNames(); }
  void SetMasterFields(const std::string& names);
  data::TDataSource* MasterSource() const { return masterLink_.DataSource(); }
  // Refuses a source leading back here ("Circular data links are not allowed.").
  void SetMasterSource(data::TDataSource* source);
  data::TDataSource* GetDataSource() const override { return masterLink_.DataSource(); }
  bool InMemory() const { return inMemory_; }

  bool TableExists();
  void BeginKeyEntry();
  bool SeekKey();
  void SeekNearestKey();
  // The current index's key of the values entered since BeginKeyEntry, as
  // the index encodes it: comparable with a record's bookmark through
  // CompareBookmarks, by the index's own order. Ends the key entry; the
  // position does not change.
  data::TBookmark EnteredKey();
  void SyncToTable(TIsamTable& other);
  void CreateTable();
  void DeleteTable();
  void RenameTable(const std::string& newName);
  uint16_t ReadUserMajorVersion();
  uint16_t ReadUserMinorVersion();
  // True when the table was found sound; each finding goes to OnVerifyLog.
  bool VerifyTable();
  // True when no fault was found; with forceIndexRebuild the indexes are
  // rebuilt from the records in every case.
  bool RepairTable(bool forceIndexRebuild);
  // Gives the closed table the structure of RestructureFieldDefs and
  // RestructureIndexDefs. A last auto-increment value of -1 keeps the
  // table's; with noBackup no backup copy of the old files remains. Without
  // crashSafe the rebuild of an index in place is not guarded against a
  // crash (storage::TDataCursor::RestructureTable): a throwaway table only.
  void RestructureTable(uint16_t localeId, uint16_t sortId, uint16_t userMajorVersion, uint16_t userMinorVersion,
                        bool encrypted, const std::string& password, const std::string& description,
                        uint16_t blobBlockSize, int32_t lastAutoIncValue, bool noBackup, bool crashSafe = true);
  TRestructureFieldDefs& RestructureFieldDefs() { return restructureFieldDefs_; }
  TRestructureIndexDefs& RestructureIndexDefs() { return restructureIndexDefs_; }
  // Runs `read` on the table's cursor, or on a temporary one (opened, not
  // exclusive) while the table is closed, holding the database for `reason`.
  void ReadDefinitions(TDatabaseUse reason, const std::function<void(storage::TDataCursor&)>& read);

  TSteppedProgressEvent OnVerifyProgress, OnRepairProgress;
  TLogEvent OnVerifyLog, OnRepairLog;
  TProgressEvent OnRestructureProgress;
  TDataLostEvent OnDataLost;

  // The index whose fields are the names given, else one whose fields
  // begin with them (descending and expression indexes passed over); where
  // a named field holds text, the index's case option must be the one
  // given. None when no index fits.
  const data::TIndexDef* FindIndexForFieldList(const std::string& names, bool caseInsensitive);
  // Brings IndexDefs up to date from the table.
  void UpdateIndexDefs();

  bool GetCanModify() override { return TIsamDataSet::GetCanModify() && !readOnly_; }
  void DataEvent(data::TDataEvent event, intptr_t info) override;

 protected:
  storage::TDataCursor* OpenEngineCursor() override;
  void CloseEngineCursor() override;
  void DropSearchCursor() override;
  storage::TDataCursor* SearchCursorFor(const std::string& fieldNames, bool caseInsensitive) override;
  void AfterEngineCursorOpen() override;
  void InternalInitFieldDefs() override;
  void InternalRefresh() override;
  void DoOnNewRecord() override;
  void DatabaseNameChanged() override;

 private:
  std::string ResolveIndexName(const std::string& text, bool byFieldNames);
  void SwitchIndex(const std::string& text, bool byFieldNames);
  std::unique_ptr<storage::TDataCursor> OpenTempCursor(bool open, bool exclusive);
  void ApplyMasterRange();
  void MasterChanged();
  void MasterDisabled();
  void CancelRangeAndResync();
  bool RunRepair(bool verifyOnly, bool rebuildIndexes, const TSteppedProgressEvent& progress, const TLogEvent& log);

  bool exclusive_ = false;
  bool readOnly_ = false;
  bool inMemory_ = false;
  std::string tableName_;
  std::string indexText_;
  bool byFieldNames_ = false;
  data::TMasterDataLink masterLink_;
  std::unique_ptr<storage::TDataCursor> searchCursor_;
  std::string searchFields_;
  bool searchCaseInsensitive_ = false;
  bool searchCached_ = false;
  TRestructureFieldDefs restructureFieldDefs_{*this};
  TRestructureIndexDefs restructureIndexDefs_{*this};
};

}  // namespace query
