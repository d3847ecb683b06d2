// Puts arbitrary bytes in place of one file of an engine-made table and
// uses the table as a user's damaged catalog would be used: open, read
// every record and blob value, search by key, verify, repair, and open,
// read and search again. The first byte picks the file (0 data, 1 index,
// 2 blob; TALLORY_TABLE_FUZZ_KIND=data|index|blob fixes it), the rest is
// the file. The other two files are the table's own. Any step may end
// with the engine's error; none may touch memory outside its buffers,
// allocate from a size the files do not hold, or loop past what they hold.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "storage/cursor/data_cursor.h"
#include "storage/expressions/field_types.h"
#include "storage/index/index_file_header.h"
#include "storage/runtime/engine_error.h"
#include "storage/tables/data_directory.h"
#include "storage/tables/data_session.h"

namespace {

using namespace storage;

constexpr const char* kTable = "T";
constexpr const char* kExtensions[3] = {".DAT", ".IDX", ".BLB"};
constexpr uint16_t kCode = 1, kName = 2, kMemo = 3, kPic = 4;
constexpr size_t kMaxFile = size_t{1} << 20;
// Far more than the reference table holds: reaching it is a loop that does
// not end.
constexpr int kMaxSteps = 100000;

std::string folder;
std::vector<uint8_t> reference[3];
int fixedKind = -1;

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const uint8_t* bytes, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

TFieldDescriptor Field(const char* name, uint8_t type, uint8_t length, uint8_t subtype, int16_t number) {
  TFieldDescriptor f;
  f.Name = name;
  f.Type = type;
  f.Length = length;
  f.Subtype = subtype;
  f.Number = number;
  return f;
}

void SetValue(TDataCursor& c, std::vector<uint8_t>& row, uint16_t field, const void* bytes, size_t size) {
  uint8_t value[kValueBufferSize] = {};
  std::memcpy(value, bytes, std::min(size, kValueBufferSize - 1));
  c.WriteFieldValue(field, row.data(), false, false, value);
}

void PutBlobValue(TDataCursor& c, std::vector<uint8_t>& row, uint16_t field, const std::string& bytes) {
  int32_t size = -1;
  c.OpenBlob(field, row.data(), false, size, true, false, 2);
  c.PutBlob(field, row.data(), false, static_cast<int32_t>(bytes.size()),
            reinterpret_cast<const uint8_t*>(bytes.data()), 0);
}

// Codes 1-12 with names, memos of several block counts and a few
// pictures; two records deleted, so the files hold free space too.
void MakeReferenceTable(TDataDirectory* database) {
  std::vector<TFieldDescriptor> fields = {
      Field("Code", kFieldInteger, 0, 0, kCode), Field("Name", kFieldString, 12, 0, kName),
      Field("Memo", kFieldBlob, 0, kSubtypeMemo, kMemo), Field("Pic", kFieldBlob, 0, kSubtypeBinary, kPic)};
  std::vector<TIndexDescriptor> indexes(kIndexSlotCount);
  indexes[0].FieldNumbers[0] = kCode;
  indexes[1].Name = "ByName";
  indexes[1].FieldNumbers[0] = kName;
  indexes[1].CaseInsensitive = true;
  indexes[1].Compression = 3;
  indexes[kSysTextSlot] = SysTextDescriptor();
  {
    TDataCursor create(database);
    create.StoreTableName(kTable);
    create.StoreExclusive(true);
    TCharSet none{};
    create.CreateTable(0, 0, 1, 0, false, "", "", 512, static_cast<uint16_t>(fields.size()), fields, 1, indexes,
                       true, nullptr, none, none, false);
  }
  TDataCursor c(database);
  c.StoreTableName(kTable);
  c.StoreExclusive(true);
  c.OpenCursor();
  for (int32_t code = 1; code <= 12; ++code) {
    std::vector<uint8_t> row(c.RecordSize, 0);
    c.InitRecordDefaults(row.data());
    uint8_t number[4];
    platform::PutI32(number, code);
    SetValue(c, row, kCode, number, 4);
    const std::string name = "n" + std::to_string(code % 5) + "-" + std::to_string(code);
    SetValue(c, row, kName, name.data(), name.size());
    if (code % 3 != 0) PutBlobValue(c, row, kMemo, std::string(static_cast<size_t>(code * code * 9), 'a' + code));
    if (code % 4 == 1) PutBlobValue(c, row, kPic, std::string(static_cast<size_t>(code * 40), static_cast<char>(code)));
    c.AppendRecord(row.data(), true);
  }
  c.SetToBegin();
  std::vector<uint8_t> row(c.RecordSize);
  while (c.GetNextRecord(row.data()) == 0) {
    uint8_t value[kValueBufferSize] = {};
    bool isNull = false;
    c.ReadFieldValue(kCode, row.data(), isNull, value);
    const int32_t code = platform::GetI32(value);
    if (code == 4 || code == 9) c.DeleteRecord(row.data(), false);
  }
  c.CloseCursor(false);
}

template <typename F>
void Step(F&& step) {
  try {
    step();
  } catch (const EIsamEngineError&) {
    // A damaged table may be refused at any step.
  }
}

void ReadBlobs(TDataCursor& c, std::vector<uint8_t>& row) {
  for (uint16_t field : {kMemo, kPic}) {
    Step([&] {
      int32_t size = 0;
      if (c.OpenBlob(field, row.data(), false, size, false, false, 1) != 0) return;
      if (size > 0) {
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        int32_t count = 0;
        c.GetBlob(field, row.data(), false, count, size, bytes.data(), 0);
      }
      c.FreeBlob(field, row.data(), false, false);
    });
  }
}

// Every record in natural and key order, its blob values, and a search by
// key on each index.
void Use(TDataDirectory* database) {
  TDataCursor c(database);
  c.StoreTableName(kTable);
  c.StoreExclusive(true);
  try {
    c.OpenCursor();
  } catch (const EIsamEngineError&) {
    return;
  }
  std::vector<uint8_t> row(c.RecordSize, 0);
  Step([&] {
    c.SetToBegin();
    for (int i = 0; i < kMaxSteps && c.GetNextRecord(row.data()) == 0; ++i) ReadBlobs(c, row);
  });
  for (const char* index : {"", "ByName"}) {
    Step([&] {
      c.SelectIndex(index);
      c.SetToEnd();
      for (int i = 0; i < kMaxSteps && c.GetPriorRecord(row.data()) == 0; ++i) {
      }
    });
    Step([&] {
      std::vector<uint8_t> key(c.RecordSize, 0);
      c.InitRecordDefaults(key.data());
      uint8_t number[4];
      platform::PutI32(number, 5);
      SetValue(c, key, kCode, number, 4);
      SetValue(c, key, kName, "N0-5", 4);
      std::vector<uint8_t> out(c.RecordSize, 0);
      c.Find(false, key.data(), 1, false, 0, out.data());
      c.Find(false, key.data(), 1, true, 0, out.data());
      c.SetRange(false, key.data(), 1, key.data(), 1);
      c.SetToBegin();
      c.GetNextRecord(out.data());
      c.ResetRange();
    });
  }
  Step([&] { c.CloseCursor(false); });
}

bool Maintain(TDataDirectory* database, bool verifyOnly) {
  TDataCursor c(database);
  c.StoreTableName(kTable);
  c.StoreExclusive(true);
  c.SetLogCallback(nullptr, [](void*, TDataCursor*, const std::string&) { return true; });
  bool sound = false;
  Step([&] { sound = c.RepairTable(verifyOnly, false, false, true, false); });
  return sound;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!folder.empty()) return 0;
  // In memory where the system offers it: every input writes three files.
  char shm[] = "/dev/shm/tallory-table-fuzz-XXXXXX";
  char tmp[] = "/tmp/tallory-table-fuzz-XXXXXX";
  const char* made = mkdtemp(shm);
  if (made == nullptr) made = mkdtemp(tmp);
  if (made == nullptr) std::abort();
  folder = std::string(made) + "/";
  std::atexit([] { std::filesystem::remove_all(folder); });
  {
    TDataSession session(false);
    TDataDirectory* database = session.OpenDataDirectory("Fuzz", folder, false);
    MakeReferenceTable(database);
    session.CloseDataDirectory(database, true);
  }
  for (int kind = 0; kind < 3; ++kind) reference[kind] = ReadFile(folder + kTable + kExtensions[kind]);
  if (const char* kind = std::getenv("TALLORY_TABLE_FUZZ_KIND")) {
    const std::string k = kind;
    fixedKind = k == "data" ? 0 : k == "index" ? 1 : k == "blob" ? 2 : -1;
  }
  // TALLORY_TABLE_FUZZ_SEEDS=folder writes the three files as seeds.
  if (const char* seeds = std::getenv("TALLORY_TABLE_FUZZ_SEEDS")) {
    for (int kind = 0; kind < 3; ++kind) {
      std::vector<uint8_t> seed{static_cast<uint8_t>(kind)};
      seed.insert(seed.end(), reference[kind].begin(), reference[kind].end());
      WriteFile(std::string(seeds) + "/" + (kind == 0 ? "data" : kind == 1 ? "index" : "blob") + "/table",
                seed.data(), seed.size());
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LLVMFuzzerInitialize(nullptr, nullptr);
  if (size < 1 || size - 1 > kMaxFile) return 0;
  const int kind = fixedKind >= 0 ? fixedKind : data[0] % 3;
  for (int k = 0; k < 3; ++k) {
    const std::string path = folder + kTable + kExtensions[k];
    if (k == kind)
      WriteFile(path, data + 1, size - 1);
    else
      WriteFile(path, reference[k].data(), reference[k].size());
  }
  TDataSession session(false);
  session.LockRetryCount = 0;
  session.LockWaitTime = 0;
  TDataDirectory* database = session.OpenDataDirectory("Fuzz", folder, false);
  Use(database);
  Maintain(database, true);
  Maintain(database, false);
  Use(database);
  Maintain(database, true);
  session.CloseDataDirectory(database, true);
  return 0;
}
