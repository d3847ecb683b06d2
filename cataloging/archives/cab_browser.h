// The directory of a cabinet file: its header (with the reserve area and
// the names of the previous and next cabinets of a set), its folders and
// its files. Nothing is decompressed; a listing needs only the directory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cataloging/archives/byte_source.h"

namespace cataloging {

// A file that is no cabinet, or whose directory does not fit in the file.
class ECabinetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TCabItem {
  std::string Name;  // UTF-8, as stored (may hold folder names)
  uint32_t Size = 0;  // uncompressed
  uint16_t Date = 0;
  uint16_t Time = 0;
  uint16_t Attributes = 0;  // as stored
};

struct TCabinetInfo {
  uint32_t CabinetSize = 0;
  uint16_t FolderCount = 0;
  uint16_t FileCount = 0;
  uint16_t SetId = 0;
  uint16_t CabinetNumber = 0;
  bool HasPrevious = false;
  bool HasNext = false;
  std::string PreviousCabinet, PreviousDisk;
  std::string NextCabinet, NextDisk;
};

// Reads the whole directory of a cabinet; throws ECabinetError.
void ReadCabinetDirectory(TByteSource& source, TCabinetInfo& info, std::vector<TCabItem>& items);

// Browses one cabinet at a time by file name.
class TCabBrowser {
 public:
  using TOpener = std::function<std::unique_ptr<TByteSource>(const std::string&)>;
  explicit TCabBrowser(TOpener opener) : Open(std::move(opener)) {}

  // A path opens that cabinet and loads its item list; a file that cannot
  // be opened leaves an empty list; a file that is no cabinet throws
  // ECabinetError. An empty path closes the cabinet.
  void SetFileName(const std::string& path);
  const std::string& FileName() const { return Name; }
  int ItemCount() const { return static_cast<int>(Items.size()); }
  const TCabItem& Item(int i) const { return Items.at(static_cast<size_t>(i)); }
  const TCabinetInfo& Info() const { return Cabinet; }

 private:
  TOpener Open;
  std::string Name;
  TCabinetInfo Cabinet;
  std::vector<TCabItem> Items;
};

}  // namespace cataloging
