// Fuzzing entry point of the technical information reader: the bytes are
// one file, read as every picture kind and as an MP3 file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cataloging/archives/technical_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace cataloging;
  auto file = MemorySource(std::string(reinterpret_cast<const char*>(data), size));
  for (int kind = kKindGif; kind <= kKindMp3; ++kind) TechnicalInfoText(*file, kind);
  return 0;
}
