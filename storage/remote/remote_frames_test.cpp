/*
 * Pins down the byte layout of requests and the checks made on replies. Request tests finish a
 * frame with End and compare its bytes or parse its items, while reply tests build frames with
 * ReplyFrame, a helper that does not use TRemoteRequest, and load them through Reserve and Unpack.
 * Receive is for frames whose header must be accepted; tests of refused frames call Unpack
 * themselves. CodeOf turns a raised engine error into its number so that it can be compared.
 */
#include "storage/remote/remote_frames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "storage/files/compression.h"
#include "storage/remote/remote_server_testing.h"
#include "storage/runtime/engine_error.h"

namespace storage {
namespace {

using testing::TBytes;

TBytes FrameOf(const TRemoteRequest& request) {
  return TBytes(request.Data(), request.Data() + request.Header().TotalSize);
}

// Puts a frame into a reply buffer as if it had been received.
void Receive(TRemoteReply& reply, const TBytes& frame, bool compressed = false,
             int64_t maxPayload = int64_t{1} << 20) {
  // A failed ASSERT_TRUE leaves only this helper, not the calling test, which would go on with a
  // reply that was not unpacked.
  std::memcpy(reply.Reserve(static_cast<int64_t>(frame.size())), frame.data(), frame.size());
  ASSERT_TRUE(reply.Unpack(static_cast<int64_t>(frame.size()), compressed, maxPayload));
}

// Gives 0 when nothing was raised, so a missing error shows up as a mismatch; other exception
// types pass through.
uint16_t CodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EIsamEngineError& error) {
    return error.ErrorCode;
  }
  return 0;
}

TEST(RemoteRequest, EmptyRequestIsTenBytes) {
  TRemoteRequest request;
  request.Begin();
  request.End(2, false);
  EXPECT_EQ(FrameOf(request), (TBytes{10, 0, 0, 0, 2, 0, 0, 0, 0, 0}));
}

TEST(RemoteRequest, ItemsAreLengthPrefixedLittleEndian) {
  TRemoteRequest request;
  request.Begin();
  request.PutU8(0xA1);
  request.PutU16(0x0102);
  request.PutU32(0x03040506);
  request.PutU64(32400);
  request.PutText("ab");
  request.End(82, false);
  // The payload of 37 is 5 + 6 + 8 + 12 + 6, each item being four length bytes and its value.
  const TBytes expected = {
      47, 0, 0, 0, 82, 0, 37, 0, 0, 0,                 // header: total 47, code 82, payload 37
      1, 0, 0, 0, 0xA1,                                // one byte
      2, 0, 0, 0, 0x02, 0x01,                          // 16-bit
      4, 0, 0, 0, 0x06, 0x05, 0x04, 0x03,              // 32-bit
      8, 0, 0, 0, 0x90, 0x7E, 0, 0, 0, 0, 0, 0,        // 64-bit 32,400
      2, 0, 0, 0, 'a', 'b'};                           // text without length byte
  EXPECT_EQ(FrameOf(request), expected);
}

TEST(RemoteRequest, TextsAreCutToShortStringsAtCharacterBoundaries) {
  TRemoteRequest request;
  request.Begin();
  request.PutText(std::string(254, 'x') + "é");  // the 2-byte letter would end at byte 256
  request.End(7, false);
  const std::vector<TBytes> items = testing::ParseItems(request.Data() + 10, request.Header().PayloadSize);
  ASSERT_EQ(items.size(), 1u);
  // Cutting at 255 would keep half of the last letter, so the whole letter goes.
  EXPECT_EQ(items[0].size(), 254u);
}

TEST(RemoteRequest, CompressedPayloadIsOneZlibStreamOfTheItems) {
  TRemoteRequest plain, packed;
  for (TRemoteRequest* request : {&plain, &packed}) {
    request->Begin();
    // PutText cuts this to 255 bytes, so the plain payload is 259 + 8 = 267 bytes, well above the
    // bound of 100 checked below.
    request->PutText(std::string(1000, 'z'));
    request->PutU32(7);
  }
  plain.End(3, false);
  packed.End(3, true);
  const uint32_t payload = packed.Header().PayloadSize;
  EXPECT_LT(payload, 100u);
  EXPECT_EQ(packed.Header().TotalSize, 10 + payload);
  const TBytes frame = FrameOf(packed);
  EXPECT_EQ(frame[6] | frame[7] << 8 | frame[8] << 16 | frame[9] << 24, static_cast<int>(payload));
  const std::vector<uint8_t> inflated = DecompressBlock(frame.data() + 10, payload);
  EXPECT_EQ(TBytes(inflated.begin(), inflated.end()), TBytes(plain.Data() + 10, plain.Data() + plain.Header().TotalSize));
}

TEST(RemoteRequest, SwapPutsAPendingRequestAside) {
  TRemoteRequest pending, other;
  pending.Begin();
  pending.PutU32(99);
  pending.End(26, false);
  const TBytes before = FrameOf(pending);
  pending.Swap(other);
  // Works on the blank request swapped in; without the swap Begin would discard the pending item.
  pending.Begin();
  pending.End(0, false);
  pending.Swap(other);
  EXPECT_EQ(FrameOf(pending), before);
}

TEST(RemoteReply, ReadsItemsInOrder) {
  using namespace testing;
  TRemoteReply reply;
  Receive(reply, ReplyFrame(0, {U8(1), U16(2), U32(3), U64(4), Text("name")}));
  EXPECT_EQ(reply.Code(), 0);
  EXPECT_EQ(reply.GetU8(), 1);
  EXPECT_EQ(reply.GetU16(), 2);
  EXPECT_EQ(reply.GetU32(), 3u);
  EXPECT_EQ(reply.GetU64(), 4u);
  EXPECT_EQ(reply.GetText(), "name");
  EXPECT_EQ(reply.BytesLeft(), 0);
}

TEST(RemoteReply, BadItemsRaiseWithoutReadingPastTheFrame) {
  using namespace testing;
  // Each frame has a truthful header, so Unpack accepts it and the error comes from the read. A
  // position of 14 means that the length at 10 was consumed and the item's bytes were not; 10
  // means that not even a length could be read.
  struct Case {
    const char* name;
    TBytes frame;
    std::function<void(TRemoteReply&)> read;
    int64_t positionAfter;  // -1: not checked
  };
  TBytes overlong = ReplyFrame(0, {U32(1)});
  overlong[10] = 200;  // the item claims 200 bytes; 4 remain
  const Case cases[] = {
      {"item claims more than remains", overlong, [](TRemoteReply& r) { r.GetU32(); }, 14},
      {"fewer than four bytes left", ReplyFrame(0, {}), [](TRemoteReply& r) { r.GetU8(); }, 10},
      {"number of the wrong width", ReplyFrame(0, {U16(5)}), [](TRemoteReply& r) { r.GetU32(); }, 14},
      {"item longer than its reader's room", ReplyFrame(0, {Text("abcdef")}),
       [](TRemoteReply& r) {
         char room[4];
         r.GetItem(room, sizeof room);
       },
       14},
      {"text longer than a short string", ReplyFrame(0, {Text(std::string(256, 't'))}),
       [](TRemoteReply& r) { r.GetText(); }, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRemoteReply reply;
    Receive(reply, c.frame);
    EXPECT_EQ(CodeOf([&] { c.read(reply); }), 15002);
    if (c.positionAfter >= 0) EXPECT_EQ(reply.ReadPosition(), c.positionAfter);
  }
}

TEST(RemoteReply, UnpackRefusesFramesWhoseHeaderLies) {
  using namespace testing;
  struct Case {
    const char* name;
    TBytes frame;
    int64_t received;
  };
  TBytes wrongPayload = ReplyFrame(0, {U32(1)});
  // The low byte of the payload size goes from 8 to 3 while the total stays 18.
  wrongPayload[6] = 3;
  const TBytes good = ReplyFrame(0, {U32(1)});
  // The nine-byte frame is refused before its header is decoded, the second because its header
  // says 18 and 17 bytes are reported.
  const Case cases[] = {
      {"shorter than a header", TBytes{9, 0, 0, 0, 0, 0, 0, 0, 0}, 9},
      {"total differs from the bytes received", good, static_cast<int64_t>(good.size()) - 1},
      {"payload size differs from the total", wrongPayload, static_cast<int64_t>(wrongPayload.size())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TRemoteReply reply;
    std::memcpy(reply.Reserve(static_cast<int64_t>(c.frame.size())), c.frame.data(), c.frame.size());
    EXPECT_FALSE(reply.Unpack(c.received, false, 1 << 20));
  }
}

TEST(RemoteReply, CompressedPayloadsInflateWithinTheLimit) {
  using namespace testing;
  TRemoteReply reply;
  Receive(reply, ReplyFrame(0, {Text("packed"), U32(9)}, true), true);
  EXPECT_EQ(reply.GetText(), "packed");
  EXPECT_EQ(reply.GetU32(), 9u);

  // A small stream that inflates far beyond the limit, and a damaged one.
  const TBytes bomb = ReplyFrame(0, {Zeros(1 << 20)}, true);
  TBytes damaged = ReplyFrame(0, {Text("packed")}, true);
  // Bytes 10 and 11 are the zlib stream header, so this hits the first byte of the compressed data
  // behind it.
  damaged[12] ^= 0xFF;
  for (const TBytes& frame : {bomb, damaged}) {
    TRemoteReply hostile;
    std::memcpy(hostile.Reserve(static_cast<int64_t>(frame.size())), frame.data(), frame.size());
    // The zeros inflate to 1048580 bytes with their length, far over 4096. Unpack must raise here
    // and not return false, since both frame headers are correct.
    EXPECT_EQ(CodeOf([&] { hostile.Unpack(static_cast<int64_t>(frame.size()), true, 4096); }), 15002);
  }
}

TEST(RemoteReply, KeptCopyReadsFromTheStart) {
  using namespace testing;
  TRemoteReply reply, kept;
  Receive(reply, ReplyFrame(0, {U32(5), U32(6)}));
  reply.GetU32();
  // The first item is already read from the source; the copy starts again behind the header, and
  // the two positions then move independently.
  kept.CopyFrom(reply);
  EXPECT_EQ(kept.GetU32(), 5u);
  EXPECT_EQ(reply.GetU32(), 6u);
  EXPECT_EQ(kept.BytesLeft(), 8);
}

}  // namespace
}  // namespace storage
