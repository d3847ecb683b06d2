/*
 * Builds request frames and takes reply frames apart, both a ten-byte header followed by
 * length-prefixed items. For a request, Begin leaves room for the header, the Put methods append
 * at Position through PutItem, and End writes the header, so the bytes are ready to send after End
 * and not before. For a reply, the caller fills the memory Reserve returns, Unpack checks the
 * header and inflates if asked, and the Get methods move Position towards Total through
 * NextItemLength. An item that does not fit raises 15002, while a mismatched header makes Unpack
 * return false.
 */
#include "storage/remote/remote_frames.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/bytes.h"
#include "storage/files/compression.h"
#include "storage/runtime/engine_error.h"
#include "storage/runtime/text_utils.h"

namespace storage {
namespace {

constexpr uint16_t kShortReply = 15002;  // ISAM_UNCOMPRESS

// Inflates one complete zlib stream into `out`, refusing to grow past
// `limit` bytes: a few bytes of a hostile stream must not claim gigabytes.
std::vector<uint8_t> InflateBounded(const uint8_t* input, size_t length, int64_t limit) {
  // Zeroed allocator fields make zlib use its own default allocation.
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) RaiseEngineError(kShortReply);
  std::vector<uint8_t> out;
  uint8_t chunk[16384];
  stream.next_in = const_cast<Bytef*>(input);
  stream.avail_in = static_cast<uInt>(length);
  int result = Z_OK;
  while (result == Z_OK) {
    stream.next_out = chunk;
    stream.avail_out = sizeof chunk;
    result = inflate(&stream, Z_NO_FLUSH);
    const size_t produced = sizeof chunk - stream.avail_out;
    // The limit is tested before the chunk is appended, so with a limit of 4096 a first chunk of
    // 16384 bytes is dropped and out stays empty. Breaking rather than raising here lets
    // inflateEnd release the stream first.
    if ((result != Z_OK && result != Z_STREAM_END) || static_cast<int64_t>(out.size() + produced) > limit) {
      result = Z_DATA_ERROR;
      break;
    }
    out.insert(out.end(), chunk, chunk + produced);
    if (result == Z_OK && produced == 0 && stream.avail_in == 0) result = Z_BUF_ERROR;  // cut short
  }
  // Bytes left behind the end of the stream count as damage too: the payload must be exactly one
  // stream.
  const bool whole = result == Z_STREAM_END && stream.avail_in == 0;
  inflateEnd(&stream);
  if (!whole) RaiseEngineError(kShortReply);
  return out;
}

}  // namespace

void TRemoteFrameHeader::EncodeTo(uint8_t* dst) const {
  platform::PutU32(dst, TotalSize);
  platform::PutU16(dst + 4, Code);
  platform::PutU32(dst + 6, PayloadSize);
}

TRemoteFrameHeader TRemoteFrameHeader::DecodeFrom(const uint8_t* src) {
  TRemoteFrameHeader header;
  header.TotalSize = platform::GetU32(src);
  header.Code = platform::GetU16(src + 4);
  header.PayloadSize = platform::GetU32(src + 6);
  return header;
}

void TRemoteRequest::Reserve(int64_t size) { Buffer.Resize(size, kRemoteBufferStep); }

void TRemoteRequest::Begin() {
  Reserve(TRemoteFrameHeader::kSize);
  Position = TRemoteFrameHeader::kSize;
  Frame = TRemoteFrameHeader{};
}

// Needs Begin first, since Position starts at 0, inside the header's room. A 16-bit value put at
// position 10 has its length at 10 and its bytes at 14, and leaves Position at 16.
void TRemoteRequest::PutItem(const void* bytes, uint32_t count) {
  Reserve(Position + 4 + count);
  platform::PutU32(Buffer.Data + Position, count);
  if (count > 0) std::memcpy(Buffer.Data + Position + 4, bytes, count);
  Position += 4 + static_cast<int64_t>(count);
}

void TRemoteRequest::PutU8(uint8_t value) { PutItem(&value, 1); }

void TRemoteRequest::PutU16(uint16_t value) {
  uint8_t bytes[2];
  platform::PutU16(bytes, value);
  PutItem(bytes, sizeof bytes);
}

void TRemoteRequest::PutU32(uint32_t value) {
  uint8_t bytes[4];
  platform::PutU32(bytes, value);
  PutItem(bytes, sizeof bytes);
}

void TRemoteRequest::PutU64(uint64_t value) {
  uint8_t bytes[8];
  platform::PutU64(bytes, value);
  PutItem(bytes, sizeof bytes);
}

void TRemoteRequest::PutText(const std::string& text) {
  PutItem(text.data(), static_cast<uint32_t>(Utf8FitLength(text, kMaxTextLength)));
}

void TRemoteRequest::End(uint16_t code, bool compress) {
  // A request never begun still yields a complete ten-byte frame.
  if (Position < static_cast<int64_t>(TRemoteFrameHeader::kSize)) Begin();
  int64_t payload = Position - static_cast<int64_t>(TRemoteFrameHeader::kSize);
  if (compress) {
    const std::vector<uint8_t> packed = CompressBlock(Buffer.Data + TRemoteFrameHeader::kSize,
                                                      static_cast<size_t>(payload));
    // A short payload can grow when compressed, so room is made again before the copy.
    Reserve(TRemoteFrameHeader::kSize + static_cast<int64_t>(packed.size()));
    std::memcpy(Buffer.Data + TRemoteFrameHeader::kSize, packed.data(), packed.size());
    payload = static_cast<int64_t>(packed.size());
    Position = TRemoteFrameHeader::kSize + payload;
  }
  Frame.Code = code;
  Frame.PayloadSize = static_cast<uint32_t>(payload);
  Frame.TotalSize = static_cast<uint32_t>(TRemoteFrameHeader::kSize + payload);
  Frame.EncodeTo(Buffer.Data);
}

void TRemoteRequest::Swap(TRemoteRequest& other) {
  // Data and Allocated must change hands together, or a buffer would go by the other's size; no
  // payload bytes are copied.
  std::swap(Buffer.Data, other.Buffer.Data);
  std::swap(Buffer.Allocated, other.Buffer.Allocated);
  std::swap(Position, other.Position);
  std::swap(Frame, other.Frame);
}

uint8_t* TRemoteReply::Reserve(int64_t size) {
  Buffer.Resize(size, kRemoteBufferStep);
  return Buffer.Data;
}

bool TRemoteReply::Unpack(int64_t received, bool compressed, int64_t maxPayload) {
  // Cleared first so that after a false return nothing is left to read and a Get raises 15002.
  Position = Total = 0;
  Frame = TRemoteFrameHeader{};
  if (received < static_cast<int64_t>(TRemoteFrameHeader::kSize)) return false;
  const TRemoteFrameHeader header = TRemoteFrameHeader::DecodeFrom(Buffer.Data);
  if (header.TotalSize != received ||
      static_cast<int64_t>(header.PayloadSize) != received - static_cast<int64_t>(TRemoteFrameHeader::kSize))
    return false;
  // The header stays as received: after inflating, PayloadSize is still the compressed size, while
  // Total and BytesLeft count plain bytes.
  Frame = header;
  Total = received;
  if (compressed) {
    const std::vector<uint8_t> plain =
        InflateBounded(Buffer.Data + TRemoteFrameHeader::kSize, header.PayloadSize, maxPayload);
    Reserve(TRemoteFrameHeader::kSize + static_cast<int64_t>(plain.size()));
    if (!plain.empty()) std::memcpy(Buffer.Data + TRemoteFrameHeader::kSize, plain.data(), plain.size());
    Total = TRemoteFrameHeader::kSize + static_cast<int64_t>(plain.size());
  }
  Position = TRemoteFrameHeader::kSize;
  return true;
}

void TRemoteReply::CopyFrom(const TRemoteReply& other) {
  if (&other == this) {
    // A reply never unpacked has Total 0; the minimum keeps Position at 0 too, so BytesLeft does
    // not become -10.
    Position = std::min<int64_t>(TRemoteFrameHeader::kSize, Total);
    return;
  }
  Reserve(std::max<int64_t>(other.Total, 1));
  if (other.Total > 0) std::memcpy(Buffer.Data, other.Buffer.Data, static_cast<size_t>(other.Total));
  Total = other.Total;
  Frame = other.Frame;
  Position = std::min<int64_t>(TRemoteFrameHeader::kSize, Total);
}

uint32_t TRemoteReply::NextItemLength() {
  if (BytesLeft() < 4) RaiseEngineError(kShortReply);
  const uint32_t length = platform::GetU32(Buffer.Data + Position);
  Position += 4;
  // The position has already passed the length here, so a refused item at 10 leaves it at 14. The
  // 64-bit comparison keeps a length of 4294967295 from turning negative.
  if (static_cast<int64_t>(length) > BytesLeft()) RaiseEngineError(kShortReply);
  return length;
}

uint32_t TRemoteReply::GetItem(void* dst, size_t capacity) {
  const uint32_t length = NextItemLength();
  if (length > capacity) RaiseEngineError(kShortReply);
  if (length > 0) std::memcpy(dst, Buffer.Data + Position, length);
  Position += length;
  return length;
}

uint32_t TRemoteReply::SkipItem() {
  const uint32_t length = NextItemLength();
  Position += length;
  return length;
}

void TRemoteReply::GetExact(void* dst, size_t count) {
  const int64_t start = Position;
  if (GetItem(dst, count) != count) {
    // GetItem has already stepped over a too short item; going back makes it fail at the same
    // position as a too long one. A 16-bit item read as 32 bits moves 10 to 16, then back to 14.
    Position = start + 4;
    RaiseEngineError(kShortReply);
  }
}

uint8_t TRemoteReply::GetU8() {
  uint8_t bytes[1];
  GetExact(bytes, sizeof bytes);
  return bytes[0];
}

uint16_t TRemoteReply::GetU16() {
  uint8_t bytes[2];
  GetExact(bytes, sizeof bytes);
  return platform::GetU16(bytes);
}

uint32_t TRemoteReply::GetU32() {
  uint8_t bytes[4];
  GetExact(bytes, sizeof bytes);
  return platform::GetU32(bytes);
}

uint64_t TRemoteReply::GetU64() {
  uint8_t bytes[8];
  GetExact(bytes, sizeof bytes);
  return platform::GetU64(bytes);
}

std::vector<uint8_t> TRemoteReply::GetBytes(size_t maxLength) {
  const uint32_t length = NextItemLength();
  if (length > maxLength) RaiseEngineError(kShortReply);
  std::vector<uint8_t> bytes(Buffer.Data + Position, Buffer.Data + Position + length);
  Position += length;
  return bytes;
}

std::string TRemoteReply::GetText(size_t maxLength) {
  const uint32_t length = NextItemLength();
  if (length > maxLength) RaiseEngineError(kShortReply);
  std::string text(reinterpret_cast<const char*>(Buffer.Data + Position), length);
  Position += length;
  return text;
}

}  // namespace storage
