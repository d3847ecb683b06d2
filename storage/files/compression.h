// One chunk of bytes as one complete zlib stream, and back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace storage {

// A zlib stream (RFC 1950) of the input at level 9, sized exactly; any
// failure raises 15001.
std::vector<uint8_t> CompressBlock(const uint8_t* input, size_t length);
// Inflates one complete zlib stream, sized exactly; a damaged, cut or
// over-long input raises 15002. When `consumed` is given it receives the
// count of input bytes the stream took, so streams written one after
// another can be read back one after another.
std::vector<uint8_t> DecompressBlock(const uint8_t* input, size_t length, size_t* consumed = nullptr);

}  // namespace storage
