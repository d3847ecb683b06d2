// Fuzzing entry point: any bytes as an archive of this kind.
#include <cstddef>
#include <cstdint>

#include "cataloging/archives/archive_readers.h"
#include "cataloging/archives/memory_archive_sink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cataloging::TMemoryArchiveSink sink(std::string(reinterpret_cast<const char*>(data), size));
  cataloging::ReadCabDirectory(sink, true, "\\", "C:\\", "F.X");
  return 0;
}
