/*
 * Packs a block with zlib in one call and unpacks it in 16 KB pieces, since the unpacked size is
 * not known beforehand.
 */
#include "storage/files/compression.h"

#include <zlib.h>

#include "storage/runtime/engine_error.h"

namespace storage {

std::vector<uint8_t> CompressBlock(const uint8_t* input, size_t length) {
  // The worst-case size for this length, so compress2 has room enough; it then sets size to the
  // bytes really used.
  uLongf size = compressBound(static_cast<uLong>(length));
  std::vector<uint8_t> out(size);
  if (compress2(out.data(), &size, input, static_cast<uLong>(length), 9) != Z_OK) RaiseEngineError(15001);
  out.resize(size);
  return out;
}

std::vector<uint8_t> DecompressBlock(const uint8_t* input, size_t length, size_t* consumed) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) RaiseEngineError(15002);
  std::vector<uint8_t> out;
  uint8_t chunk[16384];
  stream.next_in = const_cast<Bytef*>(input);
  stream.avail_in = static_cast<uInt>(length);
  int result = Z_OK;
  do {
    stream.next_out = chunk;
    stream.avail_out = sizeof chunk;
    result = inflate(&stream, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END) break;
    out.insert(out.end(), chunk, chunk + (sizeof chunk - stream.avail_out));
  } while (result == Z_OK && (stream.avail_in > 0 || stream.avail_out == 0));
  size_t used = length - stream.avail_in;
  inflateEnd(&stream);
  // Raised after inflateEnd, so zlib's state is released on failure too. Input that runs out early
  // leaves a result other than Z_STREAM_END.
  if (result != Z_STREAM_END) RaiseEngineError(15002);
  if (consumed != nullptr) {
    *consumed = used;
  } else if (used != length) {
    RaiseEngineError(15002);
  }
  return out;
}

}  // namespace storage
