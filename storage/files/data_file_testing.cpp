/*
 * Builds small table files for tests, then reads or alters them as raw bytes. Descriptors run from
 * Field through LaidOut into CreateTable, whose open file AppendRecords fills. The byte helpers
 * open the path with streams of their own, so FlushAll belongs before them when cached records
 * matter.
 */
#include "storage/files/data_file_testing.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/files.h"
#include "storage/files/file_list.h"
#include "storage/runtime/engine_error.h"

namespace storage::testing {

TFieldDescriptor Field(const std::string& name, uint8_t type, uint8_t length, uint8_t subtype, uint8_t decimals) {
  TFieldDescriptor field;
  field.Name = name;
  field.Type = type;
  field.Length = length;
  field.Subtype = subtype;
  field.Decimals = decimals;
  return field;
}

std::vector<TFieldDescriptor> LaidOut(std::vector<TFieldDescriptor> fields) {
  // Each field in the record area moves the offset on by its stored size plus one byte: stored
  // sizes 4 and 10 start at kRecordHeaderSize and kRecordHeaderSize + 5, and the next field at +
  // 16. Auto-increment fields take a fixed offset and leave the running one alone.
  uint16_t offset = kRecordHeaderSize;
  for (size_t i = 0; i < fields.size(); ++i) {
    TFieldDescriptor& field = fields[i];
    field.Number = static_cast<int16_t>(i + 1);
    field.SetStoredSizes();
    if (field.IsAutoIncrement()) {
      field.Offset = TFieldDescriptor::kAutoIncrementOffset;
    } else {
      field.Offset = offset;
      if (field.TakesRecordArea()) offset = static_cast<uint16_t>(offset + field.StoredSize + 1);
    }
  }
  return fields;
}

TTempFolder::TTempFolder() {
  std::string pattern = platform::OsGetTempDir() + "datafile-XXXXXX";
  // mkdtemp replaces the X's inside pattern itself. On failure Folder stays empty, and Path
  // returns the bare leaf.
  if (::mkdtemp(pattern.data()) != nullptr) Folder = pattern + "/";
}

TTempFolder::~TTempFolder() {
  // Destroy any TDataFile before this object: a handler that is still open closes through the file
  // list.
  DestroyFileList();
  if (!Folder.empty()) std::filesystem::remove_all(Folder);
}

void CreateTable(TDataFile& file, const std::string& name, const std::vector<TFieldDescriptor>& fields,
                 bool encrypted) {
  file.FileName = name;
  file.CreateTableFile(0, 0, 1, 0, encrypted, encrypted ? "secret" : "", "A test table", 0,
                       static_cast<int32_t>(fields.size()), fields);
  file.WriteHeader(true);
  file.WriteFieldDescriptors();
}

void AppendRecords(TDataFile& file, int32_t count, const std::function<void(TRecord&)>& fill) {
  for (int32_t i = 0; i < count; ++i) {
    TRecord* record = nullptr;
    file.AllocateRecord(nullptr, record);
    // Clearing first means fill sets just the fields it cares about.
    record->Clear(true);
    fill(*record);
    record->Dirty = true;
    file.ReleaseRecord(record);
  }
}

void FlushAll(TDataFile& file) {
  file.FlushRecords();
  file.WriteHeader(false);
  file.WriteFieldDescriptors();
}

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Stream buffer iterators skip no whitespace, so binary content arrives intact; a file that
  // can't be opened gives an empty vector.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void PatchFile(const std::string& path, int64_t offset, const std::vector<uint8_t>& bytes) {
  // Opening for input as well keeps the existing content, where output alone would truncate it.
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(offset);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void AppendToFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

uint16_t ErrorCodeOf(const std::function<void()>& action) {
  // Other exception types pass through to the caller.
  try {
    action();
  } catch (const EIsamEngineError& error) {
    return error.ErrorCode;
  }
  return 0;
}

}  // namespace storage::testing
