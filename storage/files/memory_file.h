// A file that lives only in process memory: the tables of the in-memory
// database. It stays in the file list between opens until it is deleted.
#pragma once

#include "storage/files/abstract_file.h"
#include "storage/files/block_buffer.h"

namespace storage {

class TMemoryFile : public TAbstractFile {
 public:
  explicit TMemoryFile(std::string fileName) : TAbstractFile(std::move(fileName)) {}

  bool InMemory() const override { return true; }
  int32_t NewHandleTruncated() override;
  int64_t ReadAt(int32_t id, void* buffer, int64_t count) override;
  int64_t WriteAt(int32_t id, const void* buffer, int64_t count) override;

  // Zero-filled, grown in steps of 4,096 bytes; bytes past Size are zero.
  TBlockBuffer Storage;
};

}  // namespace storage
