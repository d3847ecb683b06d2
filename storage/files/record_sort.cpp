#include "storage/files/record_sort.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes.h"
#include "storage/expressions/field_types.h"
#include "storage/files/file_list.h"
#include "storage/runtime/engine_error.h"
#include "storage/runtime/locale_collation.h"
#include "storage/runtime/path_utils.h"

namespace storage {
namespace {

constexpr int64_t kBufferBlock = 4'096;
constexpr int64_t kKeyBlock = 64;
constexpr char kRunExtension[] = ".TMP";

int Sign(int r) { return r < 0 ? -1 : (r > 0 ? 1 : 0); }


}  // namespace

TRecordSort::~TRecordSort() { ResetState(); }

int32_t TRecordSort::RunSize(int32_t recordSize, int32_t maxDataRecords) {
  const int64_t byBytes = recordSize > 0 ? kMaxRunBytes / recordSize : kMaxRunBytes;
  return static_cast<int32_t>(std::max<int64_t>(1, std::min<int64_t>(maxDataRecords, byBytes)));
}

// ---- keys

void TRecordSort::PrepareFields(int32_t sortFieldCount, std::span<const TFieldDescriptor> sortFields) {
  const size_t count = std::min<size_t>(static_cast<size_t>(std::max(sortFieldCount, 0)), sortFields.size());
  Fields.clear();
  int64_t length = 0;
  size_t widest = 0;
  for (size_t i = 0; i < count; ++i) {
    TSortField field;
    field.Descriptor = sortFields[i];
    field.Descriptor.SetStoredSizes();
    const TFieldDescriptor& d = field.Descriptor;
    // The value area must lie inside the record, or the key would be read
    // from beyond it.
    const int64_t end = d.IsAutoIncrement() ? kRecordHeaderSize : int64_t{d.Offset} + 1 + d.StoredSize;
    if (!d.IsAutoIncrement() && (d.Offset < kRecordHeaderSize || end > File.RecordSize()))
      RaiseEngineError(8961, {.database = File.Table->GetDatabaseName(), .table = File.Table->TableName,
                              .field = d.Name});
    field.Key = TKeyField{static_cast<uint16_t>(d.Number), d.Type, d.Subtype, d.Length, d.StoredSize};
    field.KeySize = FieldKeySize(field.Key);
    field.IsString = d.Type == kFieldString;
    length += field.KeySize + 1;
    widest = std::max<size_t>(widest, d.StoredSize);
    Fields.push_back(field);
  }
  FieldsLength = static_cast<int32_t>(length);
  KeyLength = FieldsLength + 4;
  Scratch.assign(widest + 1, 0);
}

void TRecordSort::BuildKey(TRecord& record) {
  record.Key.Resize(KeyLength, kKeyBlock);
  if (KeyLength <= 0xFFFF) record.SetKeySize(static_cast<uint16_t>(KeyLength));
  uint8_t* key = record.KeyPointer();
  uint8_t* data = record.DataPointer();
  const auto languageId = static_cast<uint16_t>(File.LanguageId());
  const auto sortId = static_cast<uint16_t>(File.SortId());
  int32_t s = 0;
  for (const TSortField& field : Fields) {
    const TFieldDescriptor& d = field.Descriptor;
    uint8_t* value;
    if (d.IsAutoIncrement()) {
      // Its value is the record ID, and it is never NULL.
      key[s] = 1;
      value = data + kRecordIdOffset;
    } else {
      key[s] = data[d.Offset];
      value = data + d.Offset + 1;
    }
    if (field.IsString && CaseInsensitive) {
      // The upper-casing works in place: the record keeps its own text.
      std::memcpy(Scratch.data(), value, d.StoredSize);
      Scratch[d.StoredSize] = 0;
      value = Scratch.data();
    }
    EncodeKeyField(field.Key, value, key + s, CaseInsensitive, d.Descending, languageId, sortId);
    s += field.KeySize + 1;
  }
  IntegerToKeyBytes(record.RecordId(), key + s);
}

int TRecordSort::CompareSortKeys(const uint8_t* a, const uint8_t* b, bool withTail) const {
  const auto languageId = static_cast<uint16_t>(File.LanguageId());
  if (languageId == 0) {
    // Descending fields already hold inverted bytes.
    return std::memcmp(a, b, static_cast<size_t>(withTail ? KeyLength : FieldsLength));
  }
  const auto sortId = static_cast<uint16_t>(File.SortId());
  int32_t s = 0;
  for (size_t i = 0; i < Fields.size() && s < KeyLength; ++i) {
    const TSortField& field = Fields[i];
    const bool descending = field.Descriptor.Descending;
    int r;
    if (field.IsString) {
      r = CompareKeyBytes(a + s, b + s, 1, descending);
      if (r != 0) return r;
      const auto c = static_cast<size_t>(std::min<int32_t>(field.KeySize, KeyLength - s - 1));
      r = Sign(CompareLocaleText(languageId, sortId, reinterpret_cast<const char*>(a + s + 1),
                                 reinterpret_cast<const char*>(b + s + 1), c, false));
      if (descending) r = -r;
    } else {
      const auto n = static_cast<uint16_t>(std::min<int32_t>(field.KeySize + 1, KeyLength - s));
      r = CompareKeyBytes(a + s, b + s, n, descending);
    }
    if (r != 0) return r;
    s += field.KeySize + 1;
  }
  if (!withTail || s >= KeyLength) return 0;
  return CompareKeyBytes(a + s, b + s, static_cast<uint16_t>(KeyLength - s), false);
}

bool TRecordSort::KeyOrderLess(const TRecord* a, const TRecord* b) const {
  return CompareSortKeys(a->Key.Data, b->Key.Data, true) < 0;
}

bool RecordSortKeyCompare(const TRecordSort& sort, const TRecord* a, const TRecord* b) {
  return sort.CompareSortKeys(a->Key.Data, b->Key.Data, true) < 0;
}

// ---- the sort

void TRecordSort::SortRecords(int32_t sortFieldCount, std::span<const TFieldDescriptor> sortFields, int32_t limit,
                              TSortRecordsProc filter, bool filterSet, TSortRecordsProc finish, bool finishSet,
                              TSortRecordsProc group, bool groupSet, TDataQuery* query, bool distinct,
                              bool caseInsensitive) {
  ResetState();
  RunCount = 0;
  try {
    CaseInsensitive = caseInsensitive;
    PrepareFields(sortFieldCount, sortFields);
    Limit = limit < 0 ? -1 : limit;
    Filter = filterSet ? filter : nullptr;
    Finish = finishSet ? finish : nullptr;
    Group = groupSet ? group : nullptr;
    Query = query;
    Distinct = distinct;
    Pending = File.NewRecordObject();
    WritePosition = File.RecordPosition(1);
    if (File.Header.NextPhysicalRecord - 1 == File.CachedRecordCount())
      SortInMemory();
    else
      SortExternally();
  } catch (...) {
    ResetState();
    throw;
  }
  ResetState();
}

// Every record is in the cache: sorted there, written with one write.
void TRecordSort::SortInMemory() {
  External = false;
  const int32_t count = File.Header.NextPhysicalRecord - 1;
  try {
    SortList.reserve(static_cast<size_t>(count));
    for (int32_t number = 1; number <= count; ++number) {
      TRecord* record = File.FindCachedRecord(number);
      if (record == nullptr) RaiseEngineError(8962, {.database = File.Table->GetDatabaseName(),
                                                     .table = File.Table->TableName});
      // A deleted slot holds no row; leaving it behind empties the free chain.
      if (record->IsDeleted()) {
        SkippedDeleted = true;
        continue;
      }
      BuildKey(*record);
      SortList.push_back(record);
    }
    if (InMemoryOutputUnchanged()) {
      // The cached records stay as they are, written or not, as the sort
      // would have written them.
      SortList.clear();
      File.Table->WrittenSinceOpen = true;
      return;
    }
    std::stable_sort(SortList.begin(), SortList.end(),
                     [this](const TRecord* a, const TRecord* b) { return KeyOrderLess(a, b); });
    BufferCapacity = std::max<int32_t>(1, static_cast<int32_t>(SortList.size()));
    WriteBuffer.Resize(static_cast<int64_t>(BufferCapacity) * File.RecordSize(), kBufferBlock);
    for (TRecord* record : SortList) {
      OutputRecord(record);
      if (Stopped) break;
    }
    FinishOutput();
  } catch (...) {
    SortList.clear();
    File.ClearRecordCache();
    throw;
  }
  // The cached records were renumbered.
  SortList.clear();
  File.ClearRecordCache();
}

void TRecordSort::SortExternally() {
  External = true;
  File.FlushRecords();
  File.ClearRecordCache();

  const int32_t recordSize = File.RecordSize();
  const int32_t runSize = RunSize(recordSize, File.Table->SessionSettings().MaxDataRecords);
  const int32_t total = File.Header.NextPhysicalRecord - 1;
  TBlockBuffer readBuffer;
  readBuffer.Resize(static_cast<int64_t>(runSize) * recordSize, kBufferBlock);

  // The record objects of one run serve the next, rather than a new and a
  // freed object per record sorted.
  std::vector<TRecord*> spare;
  auto freeAll = [&] {
    for (TRecord* record : SortList) File.FreeRecordObject(record);
    for (TRecord* record : spare) File.FreeRecordObject(record);
    SortList.clear();
    spare.clear();
  };
  // The first pass only checks whether the file is already in sort order;
  // it writes no run. The second sorts and writes the runs.
  bool checking = PlainOutput();
  std::vector<uint8_t> previousKey;
  bool inOrder = checking;
  for (int32_t first = 1; first <= total; first += runSize) {
    const int32_t count = std::min(runSize, total - first + 1);
    {
      TFileLockGuard guard(File);
      File.SeekTo(0, File.RecordPosition(first));
      File.ReadBytes(readBuffer.Data, static_cast<int64_t>(count) * recordSize, false);
    }
    try {
      for (int32_t i = 0; i < count; ++i) {
        TRecord* record = nullptr;
        if (spare.empty()) {
          record = File.NewRecordObject();
        } else {
          record = spare.back();
          spare.pop_back();
        }
        SortList.push_back(record);
        record->RecordNumber = first + i;
        record->LoadFrom(readBuffer.Data + static_cast<int64_t>(i) * recordSize);
        if (record->IsDeleted()) {
          SkippedDeleted = true;
          inOrder = false;
          SortList.pop_back();
          spare.push_back(record);
          continue;
        }
        BuildKey(*record);
        if (inOrder) {
          // Strictly: the merge does not keep the order of records whose
          // keys and IDs are both equal.
          if (!previousKey.empty() && CompareSortKeys(record->Key.Data, previousKey.data(), true) <= 0)
            inOrder = false;
          previousKey.assign(record->Key.Data, record->Key.Data + KeyLength);
        }
      }
      if (!inOrder && checking) {
        checking = false;
        if (first > 1) {
          // The runs before this one were not written: the sort starts
          // over from the first record.
          spare.insert(spare.end(), SortList.begin(), SortList.end());
          SortList.clear();
          first = 1 - runSize;
          continue;
        }
      }
      if (!inOrder) {
        std::stable_sort(SortList.begin(), SortList.end(),
                         [this](const TRecord* a, const TRecord* b) { return KeyOrderLess(a, b); });
        if (!SortList.empty()) WriteRun(SortList);
      }
    } catch (...) {
      freeAll();
      throw;
    }
    spare.insert(spare.end(), SortList.begin(), SortList.end());
    SortList.clear();
  }
  freeAll();
  if (inOrder) {
    // Every record already stands where the sort would write it, with the
    // same number and ID: a plain sort through run files keeps the IDs.
    File.Table->WrittenSinceOpen = true;
    return;
  }
  readBuffer.Resize(0, 1);

  for (auto& run : Runs) {
    run->NextIndex = 1;
    run->File.SeekTo(0, 0);
  }
  BufferCapacity = runSize;
  WriteBuffer.Resize(static_cast<int64_t>(BufferCapacity) * recordSize, kBufferBlock);

  // The merge list is kept in descending order, so its first record in key
  // order is the last element.
  auto descending = [this](const TRecord* a, const TRecord* b) { return KeyOrderLess(b, a); };
  auto insert = [&](TRecord* record) {
    SortList.insert(std::upper_bound(SortList.begin(), SortList.end(), record, descending), record);
  };
  try {
    for (size_t i = 0; i < Runs.size(); ++i) {
      TRecord* record = File.NewRecordObject();
      record->RunIndex = static_cast<int32_t>(i);
      try {
        ReadRunRecord(*Runs[i], *record);
      } catch (...) {
        File.FreeRecordObject(record);
        throw;
      }
      insert(record);
    }
    while (!SortList.empty()) {
      TRecord* record = SortList.back();
      SortList.pop_back();
      const int32_t runIndex = record->RunIndex;
      try {
        OutputRecord(record);
      } catch (...) {
        File.FreeRecordObject(record);
        throw;
      }
      File.FreeRecordObject(record);
      if (Stopped) break;
      TSortRun& run = *Runs[static_cast<size_t>(runIndex)];
      if (run.NextIndex <= run.Count) {
        TRecord* next = File.NewRecordObject();
        next->RunIndex = runIndex;
        try {
          ReadRunRecord(run, *next);
        } catch (...) {
          File.FreeRecordObject(next);
          throw;
        }
        insert(next);
      }
    }
    FinishOutput();
  } catch (...) {
    for (TRecord* record : SortList) File.FreeRecordObject(record);
    SortList.clear();
    throw;
  }
  for (TRecord* record : SortList) File.FreeRecordObject(record);
  SortList.clear();
}

void TRecordSort::WriteRun(std::vector<TRecord*>& records) {
  auto run = std::make_unique<TSortRun>();
  run->File.InMemory = File.InMemory;
  run->File.Temporary = true;
  run->File.Exclusive = true;
  const bool inMemory = File.InMemory;
  run->File.FileName = UniqueTempFileName(Table.PrivateDir(), kRunExtension,
                                          [inMemory](const std::string& name) {
                                            return FileKindExists(name, inMemory);
                                          });
  run->File.CreateNewFile();
  TSortRun& created = *run;
  Runs.push_back(std::move(run));
  ++RunCount;

  const int32_t recordSize = File.RecordSize();
  const int64_t bytes = static_cast<int64_t>(records.size()) * recordSize;
  WriteBuffer.Resize(bytes, kBufferBlock);
  for (size_t i = 0; i < records.size(); ++i) records[i]->SaveTo(WriteBuffer.Data + i * recordSize);
  created.File.WriteBytes(WriteBuffer.Data, bytes);
  created.Count = static_cast<int32_t>(records.size());
}

void TRecordSort::ReadRunRecord(TSortRun& run, TRecord& record) {
  const int32_t recordSize = File.RecordSize();
  RecordBytes.resize(static_cast<size_t>(recordSize));
  {
    TFileLockGuard guard(run.File);
    run.File.ReadBytes(RecordBytes.data(), recordSize, false);
  }
  ++run.NextIndex;
  record.LoadFrom(RecordBytes.data());
  BuildKey(record);
}

// A sort whose output is its input in the same order, less deleted
// records and cut rows: no callback, no duplicates dropped, no limit.
bool TRecordSort::PlainOutput() const {
  return !Distinct && Group == nullptr && Filter == nullptr && Finish == nullptr && Limit < 0;
}

// Whether writing the sorted cache back would write every record as it
// stands: nothing deleted, already in key order, and each record numbered
// and identified by its place (the sort in memory renumbers both).
bool TRecordSort::InMemoryOutputUnchanged() const {
  if (!PlainOutput() || SkippedDeleted) return false;
  for (size_t i = 0; i < SortList.size(); ++i) {
    const TRecord& record = *SortList[i];
    const auto number = static_cast<int32_t>(i + 1);
    if (record.RecordNumber != number || record.RecordId() != number ||
        platform::GetI32(record.DataPointer() + kRecordLinkOffset) != number)
      return false;
    if (i > 0 && KeyOrderLess(SortList[i], SortList[i - 1])) return false;
  }
  return true;
}

// ---- output

void TRecordSort::OutputRecord(TRecord* record) {
  const uint8_t* key = record->Key.Data;
  const bool keyChanged = HavePrevious && CompareSortKeys(key, PreviousKey.data(), false) != 0;
  uint8_t* data = record->DataPointer();

  if (Distinct) {
    if (LimitStops()) return;
    if (OutputCount == 0 || keyChanged) EmitRecord(record);
  } else if (Group != nullptr) {
    if (!HavePrevious) {
      if (LimitStops()) return;
      Group(Query, true, data, data);
      EmitRecord(record);
    } else if (keyChanged) {
      Group(Query, true, PendingHeld ? Pending->DataPointer() : data, data);
      CloseLastOutput();
      // Only a closed group counts towards the limit, so the sort always
      // ends behind a complete group.
      if (LimitStops()) return;
      EmitRecord(record);
    } else if (PendingHeld) {
      Group(Query, false, data, Pending->DataPointer());
    }
  } else {
    if (LimitStops()) return;
    EmitRecord(record);
  }
  PreviousKey.assign(key, key + FieldsLength);
  HavePrevious = true;
}

// The limit is reached once the output count gets there, unless the last
// output record is still open and the filter rejects it: then it may yet
// be dropped, and the sort goes on.
bool TRecordSort::LimitStops() {
  if (Limit < 0 || OutputCount < Limit) return false;
  if (Filter != nullptr && PendingHeld && PendingOpen &&
      !Filter(Query, false, Pending->DataPointer(), Pending->DataPointer()))
    return false;
  Stopped = true;
  return true;
}

// Finishes the last output record and drops it when the filter rejects it.
void TRecordSort::CloseLastOutput() {
  if (!PendingHeld || !PendingOpen) return;
  PendingOpen = false;
  uint8_t* last = Pending->DataPointer();
  if (Finish != nullptr) Finish(Query, false, last, last);
  if (Filter != nullptr && !Filter(Query, false, last, last)) {
    PendingHeld = false;
    --OutputCount;
  }
}

void TRecordSort::EmitRecord(TRecord* record) {
  CommitPending();
  const int32_t number = OutputCount + 1;
  record->SetRecordNumber(number);
  // A plain sort through run files keeps the record IDs the rows had.
  if (!External || Distinct || Group != nullptr) record->SetRecordId(number);
  std::memcpy(Pending->DataPointer(), record->DataPointer(), static_cast<size_t>(File.RecordSize()));
  Pending->RecordNumber = number;
  PendingHeld = true;
  PendingOpen = true;
  OutputCount = number;
}

void TRecordSort::CommitPending() {
  if (!PendingHeld) return;
  if (BufferCount >= BufferCapacity) WriteBufferedRecords();
  Pending->SaveTo(WriteBuffer.Data + static_cast<int64_t>(BufferCount) * File.RecordSize());
  ++BufferCount;
  PendingHeld = false;
}

void TRecordSort::WriteBufferedRecords() {
  if (BufferCount == 0) return;
  const int64_t bytes = static_cast<int64_t>(BufferCount) * File.RecordSize();
  {
    TFileLockGuard guard(File);
    File.SeekTo(0, WritePosition);
    File.WriteBytes(WriteBuffer.Data, bytes);
  }
  File.Table->WrittenSinceOpen = true;
  WritePosition += bytes;
  BufferCount = 0;
}

void TRecordSort::FinishOutput() {
  CloseLastOutput();
  CommitPending();
  WriteBufferedRecords();
  if (Distinct || Group != nullptr || Limit >= 0 || SkippedDeleted) TruncateBehindOutput();
}

void TRecordSort::TruncateBehindOutput() {
  const uint8_t none = 0;
  {
    TFileLockGuard guard(File);
    File.SeekTo(0, File.RecordPosition(OutputCount + 1));
    File.WriteBytes(&none, 0);
  }
  File.Table->WrittenSinceOpen = true;
  if (File.Table->SessionSettings().ForceBufferFlush) File.FlushFile();
  File.Header.NextPhysicalRecord = OutputCount + 1;
  // Every record left is live.
  File.Header.FirstFree = 0;
  File.Header.HeaderChanged = 1;
  Table.SetRecordCount(OutputCount);
}

// ---- state

void TRecordSort::DeleteRunFiles() {
  for (auto& run : Runs) {
    try {
      run->File.CloseFile();
      // A temporary file in memory goes with its last handle.
      if (run->File.ExistsOnDisk()) run->File.RemoveFile();
    } catch (...) {
      // The other run files still go.
    }
  }
  Runs.clear();
}

void TRecordSort::ResetState() {
  DeleteRunFiles();
  Fields.clear();
  CaseInsensitive = false;
  FieldsLength = KeyLength = 0;
  SortList.clear();
  Scratch.clear();
  RecordBytes.clear();
  Limit = -1;
  Filter = Finish = Group = nullptr;
  Query = nullptr;
  Distinct = External = SkippedDeleted = Stopped = false;
  OutputCount = 0;
  if (Pending != nullptr) File.FreeRecordObject(Pending);
  Pending = nullptr;
  PendingHeld = PendingOpen = false;
  PreviousKey.clear();
  HavePrevious = false;
  WriteBuffer.Resize(0, 1);
  BufferCapacity = BufferCount = 0;
  WritePosition = 0;
}

}  // namespace storage
