// Fuzzing entry point of the ZIP reader: the bytes are one archive, listed,
// its comments read and every entry decoded; with an odd first byte the
// rest goes straight into the decoders as one entry's data.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cataloging/archives/memory_archive_sink.h"
#include "cataloging/archives/zip_decompress.h"
#include "cataloging/archives/zip_listing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cataloging;
  if (size > 0 && (data[0] & 1) && size >= 3) {
    const uint16_t method = data[1] % 9;
    const uint16_t flags = data[2] & 6;
    TZipOutput out(1 << 16);
    ZipDecode(method, flags, std::span<const uint8_t>(data + 3, size - 3), out);
    return 0;
  }
  TMemoryArchiveSink run(std::string(reinterpret_cast<const char*>(data), size));
  TZipReader reader;
  ConnectZipReader(reader, run);
  TArchiveLocation where{true, "\\", "C:\\", "FUZZ.ZIP"};
  ReadZipDirectory(run, reader, where);
  ReadFileIdDiz(run, reader, where.FolderPath, where.ArchiveName);
  try {
    reader.StoreZipName("C:\\OTHER.EXE");
    reader.IncompleteZipMode = TIncompleteZipMode::izAssumeBad;
    reader.DoAll = true;
    reader.ExtractListedFiles();
  } catch (const EZipError&) {
  }
  return 0;
}
