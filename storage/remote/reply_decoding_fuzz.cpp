// Feeds arbitrary bytes to the reply decoders as the payload of one reply
// frame: the first byte picks the decoder (and, with its top bit, a
// compressed payload), the rest is the payload. A decoder may raise the
// engine's error for a reply that does not fit; it must never read outside
// the frame or allocate from a size the frame does not hold.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/bytes.h"
#include "storage/remote/remote_cursor.h"
#include "storage/remote/remote_frames.h"
#include "storage/remote/request_catalogue.h"
#include "storage/runtime/engine_error.h"
#include "storage/tables/data_directory.h"
#include "storage/tables/data_session.h"
#include "storage/tables/open_table.h"

namespace {

using namespace storage;

constexpr int64_t kMaxPayload = int64_t{1} << 20;

void Decode(uint8_t selector, TRemoteReply& reply) {
  switch (selector % 8) {
    case 0: {
      const TOpenCursorReply open = GetOpenCursorReply(reply, true, 30900);
      // The table's state is taken only after its checks.
      static TDataSession session(false);
      TDataDirectory database(&session);
      std::unique_ptr<TDataTable> table(CreateTableObject(&database));
      ReadRemoteOpenState(*table, open.OpenState);
      break;
    }
    case 1:
      GetPositionReply(reply);
      break;
    case 2: {
      std::vector<uint8_t> record;
      while (reply.BytesLeft() > 0) GetRecordGroup(reply, &record, 40);
      break;
    }
    case 3:
      GetTextIndexParams(reply);
      break;
    case 4:
      GetConnectParamsReply(reply);
      break;
    case 5: {
      // An error reply's six texts.
      for (int i = 0; i < 6; ++i) reply.GetText();
      break;
    }
    case 7: {
      // A statement's result cursor description and field list.
      GetCursorInfo(reply);
      GetFieldList(reply, 30900);
      break;
    }
    default: {
      GetOpenCursorReply(reply, false, 30300);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > kMaxPayload) return 0;
  const uint8_t selector = data[0];
  const auto payload = static_cast<uint32_t>(size - 1);
  const int64_t total = int64_t{TRemoteFrameHeader::kSize} + payload;
  TRemoteReply reply;
  uint8_t* frame = reply.Reserve(total);
  TRemoteFrameHeader header;
  header.TotalSize = static_cast<uint32_t>(total);
  header.PayloadSize = payload;
  header.EncodeTo(frame);
  if (payload > 0) std::memcpy(frame + TRemoteFrameHeader::kSize, data + 1, payload);
  try {
    if (!reply.Unpack(total, (selector & 0x80) != 0, kMaxPayload)) return 0;
    Decode(selector & 0x7F, reply);
  } catch (const EIsamEngineError&) {
    // A reply that does not fit ends the call with the engine's error.
  }
  return 0;
}
