// Test helpers for the data file: a stand-in for the open table and the
// cursor, field definitions laid out as table creation lays them out, and a
// private folder per test.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "storage/files/data_file.h"

namespace storage::testing {

class TDataFileTestTable : public TDataFileOwner {
 public:
  TDataFileTestTable() { TableName = "Test"; }
  TDataFileSettings SessionSettings() override { return Settings; }
  bool IsPrimaryIndexInternal() override { return AppendOnly; }
  std::string GetDatabaseName() override { return "TestDatabase"; }
  std::string PrivateDir() override { return Folder; }
  void SetRecordCount(int32_t count) override { RecordCount = count; }

  TDataFileSettings Settings;
  bool AppendOnly = false;
  std::string Folder;  // the private folder of sorts
  int32_t RecordCount = -1;
};

class TDataFileTestCursor : public TDataFileCursor {
 public:
  bool LockForReadAndSync() override {
    ++SyncCalls;
    return SyncResult;
  }
  int32_t CountConsecutive(int32_t maximum, int32_t) override { return std::min(maximum, Consecutive); }
  void DoLog(const std::string& message) override { Log.push_back(message); }

  bool SyncResult = false;
  int32_t SyncCalls = 0;
  int32_t Consecutive = 1;
  std::vector<std::string> Log;
};

TFieldDescriptor Field(const std::string& name, uint8_t type, uint8_t length = 0, uint8_t subtype = 0,
                       uint8_t decimals = 0);
// Numbers, stored sizes and offsets as table creation fills them in.
std::vector<TFieldDescriptor> LaidOut(std::vector<TFieldDescriptor> fields);

// A fresh folder under the temporary folder, removed with the object.
class TTempFolder {
 public:
  TTempFolder();
  ~TTempFolder();
  std::string Path(const std::string& leaf) const { return Folder + leaf; }
  std::string Folder;
};

// Creates a table file with the fields, writes its header and descriptors
// and leaves it open.
void CreateTable(TDataFile& file, const std::string& name, const std::vector<TFieldDescriptor>& fields,
                 bool encrypted = false);
// Appends `count` records through the cache, each made by `fill`.
void AppendRecords(TDataFile& file, int32_t count, const std::function<void(TRecord&)>& fill);
// Writes records, header and descriptors.
void FlushAll(TDataFile& file);

std::vector<uint8_t> FileBytes(const std::string& path);
void PatchFile(const std::string& path, int64_t offset, const std::vector<uint8_t>& bytes);
void AppendToFile(const std::string& path, const std::vector<uint8_t>& bytes);

// The code of the engine error the action raises; 0 when none.
uint16_t ErrorCodeOf(const std::function<void()>& action);

}  // namespace storage::testing
