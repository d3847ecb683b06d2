// The in-place sort of a table's data file: its physical records are
// rewritten in the order of a list of sort fields and numbered 1..n in that
// order. In the same pass the SQL engine's callbacks drop duplicates, fold
// groups into one row each, drop groups its filter rejects, and stop at a
// row limit. A table whose records are all cached is sorted in memory; any
// other is sorted in runs written to temporary files and merged back.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "storage/files/block_buffer.h"
#include "storage/files/data_file.h"
#include "storage/index/key_encoding.h"
#include "storage/tables/query_services.h"

namespace storage {

// The sort state of one data file; it holds nothing between two sorts.
class TRecordSort {
 public:
  // A run holds at most this many bytes of records.
  static constexpr int64_t kMaxRunBytes = 1'048'576;

  // The file and its table must outlive the sort object.
  explicit TRecordSort(TDataFile& file) : File(file), Table(*file.Table) {}
  TRecordSort(const TRecordSort&) = delete;
  TRecordSort& operator=(const TRecordSort&) = delete;
  ~TRecordSort();

  // Sorts by the first sortFieldCount descriptors (their Descending flags
  // set per field). A negative limit means none. Each callback runs only
  // while its flag is set; the group callback's flag turns grouping on.
  void SortRecords(int32_t sortFieldCount, std::span<const TFieldDescriptor> sortFields, int32_t limit,
                   TSortRecordsProc filter, bool filterSet, TSortRecordsProc finish, bool finishSet,
                   TSortRecordsProc group, bool groupSet, TDataQuery* query, bool distinct, bool caseInsensitive);

  // Negative, 0 or positive. With the tail the record IDs decide between
  // equal sort fields; without it only the sort fields count. Valid while
  // a sort runs.
  int CompareSortKeys(const uint8_t* a, const uint8_t* b, bool withTail) const;

  // Records per run of an external sort for that record size and cache
  // bound; at least 1.
  static int32_t RunSize(int32_t recordSize, int32_t maxDataRecords);

  // The number of run files the last sort wrote; 0 for a sort in memory.
  int32_t LastRunCount() const { return RunCount; }

 private:
  struct TSortField {
    TFieldDescriptor Descriptor;  // the caller's copy
    TKeyField Key;
    uint16_t KeySize = 0;
    bool IsString = false;
  };
  struct TSortRun {
    TFileHandler File;
    int32_t Count = 0;
    int32_t NextIndex = 1;  // 1-based
  };

  void PrepareFields(int32_t sortFieldCount, std::span<const TFieldDescriptor> sortFields);
  void BuildKey(TRecord& record);
  bool KeyOrderLess(const TRecord* a, const TRecord* b) const;
  bool PlainOutput() const;
  bool InMemoryOutputUnchanged() const;
  void SortInMemory();
  void SortExternally();
  void WriteRun(std::vector<TRecord*>& records);
  void ReadRunRecord(TSortRun& run, TRecord& record);

  // The output steps.
  void OutputRecord(TRecord* record);
  void EmitRecord(TRecord* record);
  void CloseLastOutput();
  bool LimitStops();
  void CommitPending();
  void WriteBufferedRecords();
  void FinishOutput();
  void TruncateBehindOutput();

  void ResetState();
  void DeleteRunFiles();

  TDataFile& File;
  TDataFileOwner& Table;

  // Sort state, reset at the end of every sort.
  std::vector<TSortField> Fields;
  bool CaseInsensitive = false;
  int32_t FieldsLength = 0;  // key bytes of the sort fields
  int32_t KeyLength = 0;     // plus the 4-byte record ID
  std::vector<TRecord*> SortList;
  std::vector<uint8_t> Scratch;      // a string value being upper-cased
  std::vector<uint8_t> RecordBytes;  // one record read from a run file
  std::vector<std::unique_ptr<TSortRun>> Runs;
  int32_t RunCount = 0;

  // Output state.
  int32_t Limit = -1;
  TSortRecordsProc Filter = nullptr;
  TSortRecordsProc Finish = nullptr;
  TSortRecordsProc Group = nullptr;
  TDataQuery* Query = nullptr;
  bool Distinct = false;
  bool External = false;
  bool SkippedDeleted = false;
  bool Stopped = false;
  int32_t OutputCount = 0;
  // The last output record stays out of the write buffer, plain, until the
  // next one comes: the callbacks may still change or drop it.
  TRecord* Pending = nullptr;
  bool PendingHeld = false;
  bool PendingOpen = false;  // not yet finished and filtered
  std::vector<uint8_t> PreviousKey;
  bool HavePrevious = false;
  TBlockBuffer WriteBuffer;
  int32_t BufferCapacity = 0;  // records
  int32_t BufferCount = 0;
  int64_t WritePosition = 0;
};

// Whether record a's sort key orders before record b's, the record IDs
// deciding between equal sort fields.
bool RecordSortKeyCompare(const TRecordSort& sort, const TRecord* a, const TRecord* b);

}  // namespace storage
