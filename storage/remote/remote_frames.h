// The frames of the remote protocol. A request and a reply are one frame
// each:
//   offset 0   total size (32-bit), the header included
//   offset 4   request code or reply code (16-bit)
//   offset 6   payload size (32-bit)
//   offset 10  payload: items one after another, or one zlib stream of them
// An item is a 32-bit length followed by that many bytes; numbers travel as
// items of their own width, texts as their characters. All integers are
// little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "storage/files/block_buffer.h"

namespace storage {

struct TRemoteFrameHeader {
  static constexpr size_t kSize = 10;

  uint32_t TotalSize = kSize;
  uint16_t Code = 0;
  uint32_t PayloadSize = 0;

  void EncodeTo(uint8_t* dst) const;  // exactly kSize bytes
  static TRemoteFrameHeader DecodeFrom(const uint8_t* src);
};

// Request and reply buffers grow in these steps.
constexpr int64_t kRemoteBufferStep = 32768;

// The request buffer: items are appended behind the header, which End
// completes (compressing the payload when asked).
class TRemoteRequest {
 public:
  // Write position behind the header, no payload yet.
  void Begin();
  void PutItem(const void* bytes, uint32_t count);
  void PutU8(uint8_t value);
  void PutBool(bool value) { PutU8(value ? 1 : 0); }
  void PutU16(uint16_t value);
  void PutU32(uint32_t value);
  void PutU64(uint64_t value);
  // A short string's characters: at most kMaxTextLength bytes, never cut
  // inside a UTF-8 character.
  void PutText(const std::string& text);
  static constexpr size_t kMaxTextLength = 255;
  // Completes the header; with `compress` the payload becomes one zlib
  // stream of itself (15001 when it does not compress).
  void End(uint16_t code, bool compress);

  const uint8_t* Data() const { return Buffer.Data; }
  // Header values as End left them.
  const TRemoteFrameHeader& Header() const { return Frame; }
  // The items written since Begin, uncompressed until End compresses them.
  int64_t WritePosition() const { return Position; }

  // Exchanges everything with another request, so one can be put aside
  // while another travels.
  void Swap(TRemoteRequest& other);

 private:
  void Reserve(int64_t size);

  TBlockBuffer Buffer;
  int64_t Position = 0;
  TRemoteFrameHeader Frame;
};

// A received reply and its read position. Every item is checked against
// what is left of the frame and against the room its reader has: a short
// or over-long item raises 15002 and never reads outside the frame.
class TRemoteReply {
 public:
  // Room for a frame of `size` bytes; what was in stays.
  uint8_t* Reserve(int64_t size);
  // Takes the frame of `received` bytes now in the buffer: checks its
  // header against its size, inflates a compressed payload (at most
  // `maxPayload` bytes inflated) and sets the read position behind the
  // header. False when the header does not describe the frame; 15002 when
  // the payload does not inflate.
  bool Unpack(int64_t received, bool compressed, int64_t maxPayload);
  // A copy of another reply with the read position behind the header.
  void CopyFrom(const TRemoteReply& other);

  uint16_t Code() const { return Frame.Code; }
  const TRemoteFrameHeader& Header() const { return Frame; }
  int64_t BytesLeft() const { return Total - Position; }
  int64_t ReadPosition() const { return Position; }

  // Copies the next item into `dst` (at most `capacity` bytes) and returns
  // its length.
  uint32_t GetItem(void* dst, size_t capacity);
  // Steps over the next item and returns its length.
  uint32_t SkipItem();
  // Numbers must come in items of exactly their width.
  uint8_t GetU8();
  bool GetBool() { return GetU8() != 0; }
  uint16_t GetU16();
  uint32_t GetU32();
  int32_t GetI32() { return static_cast<int32_t>(GetU32()); }
  uint64_t GetU64();
  // A text item of at most `maxLength` bytes.
  std::string GetText(size_t maxLength = 255);
  // An item of exactly `count` bytes.
  void GetExact(void* dst, size_t count);
  // An item of at most `maxLength` bytes, as long as it came; nothing is
  // allocated before its length is checked against the frame.
  std::vector<uint8_t> GetBytes(size_t maxLength);

 private:
  // The next item's length, checked against what is left; the read
  // position moves behind the length.
  uint32_t NextItemLength();

  TBlockBuffer Buffer;
  int64_t Position = 0;
  int64_t Total = 0;
  TRemoteFrameHeader Frame;
};

}  // namespace storage
