/*
 * Serves the remote protocol in tests by running requests against real engine objects: a local
 * session, its databases and cursors. Handle receives a frame and decides whether to drop the
 * connection, report progress or reply; Answer serves session requests and turns exceptions into
 * error replies; CursorAnswer serves the requests that begin with a cursor handle. Requests are
 * read item by item in wire order, and many start with the client's position, to which Reposition
 * moves the engine's cursor before the work. While a request runs, engine callbacks travel over
 * the same connection, and a callback that awaits an answer serves nested requests through Answer.
 * Databases, cursors and filters are known to the client by numbers drawn from one counter,
 * NextHandle.
 */
#include "storage/remote/engine_server_testing.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "platform/bytes.h"
#include "storage/cursor/data_cursor.h"
#include "storage/cursor/data_filter.h"
#include "storage/expressions/field_types.h"
#include "storage/expressions/exp_token.h"
#include "storage/expressions/expression_tree.h"
#include "storage/files/data_file_header.h"
#include "storage/remote/request_catalogue.h"
#include "storage/runtime/engine_error.h"
#include "storage/runtime/text_utils.h"
#include "storage/tables/data_directory.h"
#include "storage/tables/data_session.h"
#include "storage/tables/open_table.h"

namespace storage::testing {

// The items of a request, read in order; a request that does not hold what
// its code needs is a fault of the client under test.
class TItemReader {
 public:
  explicit TItemReader(std::vector<TBytes> items) : Items(std::move(items)) {}
  // Hands out a reference into Items, good only while the reader lives. Reading moves At on, so
  // two reads within one call's arguments would have no fixed order; the handlers therefore store
  // earlier items in locals and leave at most one read inside a call.
  const TBytes& Bytes() {
    if (At >= Items.size()) throw std::runtime_error("request ends early");
    return Items[At++];
  }
  // Builds the value from the last byte down, so the first byte is the lowest: 0x10, 0x27 gives
  // 0x2710, which is 10000. The width must match exactly, and it may be at most 4 for the result
  // to fit.
  uint32_t Number(size_t width) {
    const TBytes& item = Bytes();
    if (item.size() != width) throw std::runtime_error("item of the wrong width");
    uint32_t value = 0;
    for (size_t i = width; i-- > 0;) value = (value << 8) | item[i];
    return value;
  }
  uint8_t U8() { return static_cast<uint8_t>(Number(1)); }
  bool Bool() { return U8() != 0; }
  uint16_t U16() { return static_cast<uint16_t>(Number(2)); }
  uint32_t U32() { return Number(4); }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  std::string Text() {
    const TBytes& item = Bytes();
    return std::string(item.begin(), item.end());
  }
  // Takes the three items in the order in which PositionItems ends: bookmark, Bof, Eof.
  TRemotePosition Position() {
    TRemotePosition position;
    position.Key = Bytes();
    position.Bof = Bool();
    position.Eof = Bool();
    return position;
  }

 private:
  std::vector<TBytes> Items;
  size_t At = 0;
};

namespace {

// Stands in a reply frame where a result code would be, and so tells a callback from the final
// answer.
constexpr uint16_t kServerCallback = 11284;
// Added to the header's LastUpdate when a position is sent, since the wire value counts from a
// different start than the stored one.
constexpr double kUpdateTimeBias = 693'594.0;

// Puts a four-byte count before the bytes: three bytes make an item of seven, and an empty vector
// makes an item of four.
TBytes Item(const std::vector<uint8_t>& bytes) {
  TBytes item(4);
  platform::PutU32(item.data(), static_cast<uint32_t>(bytes.size()));
  item.insert(item.end(), bytes.begin(), bytes.end());
  return item;
}

TBytes Item(const uint8_t* bytes, size_t count) { return Item(std::vector<uint8_t>(bytes, bytes + count)); }

// The order is part of the protocol. The cursor must have an open table, because the counts and
// the update time are read through Table and its DataFile.
std::vector<TBytes> PositionItems(TDataCursor& cursor) {
  return {U32(static_cast<uint32_t>(cursor.CurrentRecordNumber())),
          U32(static_cast<uint32_t>(cursor.CurrentPhysicalRecord())),
          U32(static_cast<uint32_t>(cursor.VisibleRecordCount())),
          U32(static_cast<uint32_t>(cursor.PhysicalRecordCount())),
          U32(static_cast<uint32_t>(cursor.Table->LastRecordId())),
          F64(cursor.Table->DataFile->Header.LastUpdate + kUpdateTimeBias),
          U32(static_cast<uint32_t>(cursor.TableRecordCount())),
          Item(cursor.ReadBookmark()),
          U8(cursor.Bof ? 1 : 0),
          U8(cursor.Eof ? 1 : 0)};
}

void Append(std::vector<TBytes>& to, const std::vector<TBytes>& items) { to.insert(to.end(), items.begin(), items.end()); }

TBytes Ok(const std::vector<TBytes>& items = {}) { return ReplyFrame(0, items); }

// Puts the server's cursor where the client's cursor stands: the records a
// batched read took ahead moved the server's cursor past it.
void Reposition(TDataCursor& cursor, const TRemotePosition& position) {
  // Bof is tested first, so a position with both flags set goes to the beginning. A cursor that
  // already stands at the wanted end is left alone, unless it carries the opposite flag as well.
  if (position.Bof) {
    if (!cursor.Bof || cursor.Eof) cursor.SetToBegin();
  } else if (position.Eof) {
    if (!cursor.Eof || cursor.Bof) cursor.SetToEnd();
  } else if (cursor.Bof || cursor.Eof || cursor.ReadBookmark() != position.Key) {
    // Asks for the nearest place, because the record behind the client's key may have gone since
    // the client read it.
    cursor.SetToBookmark(position.Key, true, false);
  }
}

// Gives the bytes exactly the cursor's record size: short input is filled with zeros and longer
// input is cut. The engine calls work on a whole record through a bare pointer, so a shorter
// buffer would be overrun.
std::vector<uint8_t> RecordItem(TDataCursor& cursor, const TBytes& given) {
  std::vector<uint8_t> record(given);
  record.resize(cursor.RecordSize, 0);
  return record;
}

// The server's callbacks travel on the connection of the request in
// progress.
struct TCallbackLine {
  TTestConnection* Connection = nullptr;
  // Answers a request that arrives while a callback is waiting, by running Answer on the same
  // connection.
  std::function<TBytes(const TTestFrame&)> Dispatch;
};

// The owner must be a TCallbackLine, since the engine hands it back as an untyped pointer. The
// first item is the kind of callback, and the rest depends on that kind.
void SendCallback(void* owner, const std::vector<TBytes>& items) {
  auto* line = static_cast<TCallbackLine*>(owner);
  line->Connection->Send(ReplyFrame(kServerCallback, items));
}

// Sends the line cut to fit 255 bytes and returns at once; no answer is read, so the engine
// carries on.
bool LogProc(void* owner, TDataCursor*, const std::string& message) {
  SendCallback(owner, {U8(3), Text(message.substr(0, Utf8FitLength(message, 255)))});
  return true;
}

bool SteppedProgressProc(void* owner, TDataCursor*, const std::string& text, int32_t percent) {
  SendCallback(owner, {U8(2), Text(text.substr(0, Utf8FitLength(text, 255))), U16(static_cast<uint16_t>(percent))});
  return true;
}

bool RestructureProgressProc(void* owner, TDataCursor*, int32_t percent) {
  SendCallback(owner, {U8(7), U16(static_cast<uint16_t>(percent))});
  return true;
}

// Waits for the client's answer to a callback; requests the client sends
// meanwhile are served first. No answer when the connection ends.
std::optional<std::vector<TBytes>> AwaitAnswer(TCallbackLine& line) {
  TTestFrame frame;
  // A nested request gets its own reply before the wait goes on. The loop ends either with the
  // answer or with the connection.
  while (line.Connection->Receive(frame)) {
    if (frame.Code == kRequestCallbackResponse) return frame.Items();
    line.Connection->Send(line.Dispatch(frame));
  }
  return std::nullopt;
}

// Asks the client about lost data; its answer sets both flags.
int32_t DataLostProc(void* owner, TDataCursor*, int32_t cause, const std::string& context, bool& proceed,
                     bool& stopAsking) {
  // Both flags go out with their present values, and the answer brings them back in the same
  // order: proceed first, then stopAsking.
  SendCallback(owner, {U8(static_cast<uint8_t>(8)), U8(static_cast<uint8_t>(cause)),
                       Text(context.substr(0, Utf8FitLength(context, 255))), U8(proceed ? 1 : 0),
                       U8(stopAsking ? 1 : 0)});
  const std::optional<std::vector<TBytes>> answer = AwaitAnswer(*static_cast<TCallbackLine*>(owner));
  // With the connection gone or an item missing or empty, the loss counts as refused, while
  // stopAsking keeps the value it came with.
  if (!answer || answer->size() < 2 || (*answer)[0].empty() || (*answer)[1].empty()) {
    proceed = false;
    return 0;
  }
  proceed = (*answer)[0][0] != 0;
  stopAsking = (*answer)[1][0] != 0;
  return 0;
}

// Asks the client and waits for its answer; requests the client sends
// meanwhile (a password it adds) are served first.
bool PasswordProc(void* owner, TDataCursor*) {
  auto* line = static_cast<TCallbackLine*>(owner);
  SendCallback(owner, {U8(0)});
  TTestFrame frame;
  // A password the client adds here passes through Dispatch into the server's session, so it is
  // already there when this returns true. An empty answer, or the end of the connection, counts as
  // a no.
  while (line->Connection->Receive(frame)) {
    if (frame.Code == kRequestCallbackResponse) {
      const std::vector<TBytes> items = frame.Items();
      return !items.empty() && !items[0].empty() && items[0][0] != 0;
    }
    line->Connection->Send(line->Dispatch(frame));
  }
  return false;
}

// The line of the request in progress, for filter callbacks that run
// whenever the server's cursor filters.
thread_local TCallbackLine* CurrentLine = nullptr;

bool FilterProc(void*, TDataCursor* cursor, const uint8_t* record, int32_t physicalNumber) {
  TCallbackLine* line = CurrentLine;
  // The owner is not used, because the filter is added without one; the connection comes from
  // CurrentLine. With no request in progress there is nobody to ask, and the record is left out.
  if (line == nullptr) return false;
  // Sends the whole record with its physical number, then blocks until the client decides. This
  // costs one round trip for each record the filter is asked about.
  SendCallback(line, {U8(1), Item(record, cursor->RecordSize), U32(static_cast<uint32_t>(physicalNumber))});
  TTestFrame frame;
  while (line->Connection->Receive(frame)) {
    if (frame.Code == kRequestCallbackResponse) {
      const std::vector<TBytes> items = frame.Items();
      return !items.empty() && !items[0].empty() && items[0][0] != 0;
    }
    line->Connection->Send(line->Dispatch(frame));
  }
  return false;
}

// Columns of a tree that arrived read through the server's cursor.
void BindSources(TExpToken* node, TDataCursor* cursor) {
  // Walks the three child links and the argument list. A field number above zero marks a column;
  // its Source is a plain pointer, so the cursor must outlive the tree.
  if (node == nullptr) return;
  if (node->FieldNumber > 0) node->Source = cursor;
  for (TExpToken* child : {node->Left.get(), node->Right.get(), node->Third.get()}) BindSources(child, cursor);
  for (TExpNode& argument : node->Arguments) BindSources(argument.get(), cursor);
}

// A tree in the linked form that servers before 30400 are sent: each node
// record holds the common items and then its Left, Right and Third offsets.
// This server evaluates only trees whose nodes need no argument list.
TExpNode ReadLinkedTree(const TBytes& buffer, size_t at, int depth) {
  // Child offsets count from the start of the buffer, not from the current node. The depth limit
  // ends the recursion when offsets form a loop.
  if (depth > 64 || at >= buffer.size()) throw std::runtime_error("malformed linked tree");
  // Parses from this node to the end of the buffer, so the items of later nodes may come along;
  // only the first 17 belong to this one: 14 common items and three offsets.
  std::vector<TBytes> items = ParseItems(buffer.data() + at, buffer.size() - at);
  if (items.size() < 17) throw std::runtime_error("malformed linked tree");
  TItemReader record(std::vector<TBytes>(items.begin(), items.begin() + 17));
  TExpNode node = NewExpressionNode();
  node->Text = record.Text();
  node->Kind = record.U8();
  node->Code = record.U8();
  node->OptimizeLevel = record.U8();
  node->ColumnName = record.Text();
  node->FieldNumber = record.U16();
  const int32_t size = record.I32();
  const TBytes& value = record.Bytes();
  // The value's length is sent twice, as a number and as the item's own size, and the two must
  // agree before the copy below.
  if (size < 0 || value.size() != static_cast<size_t>(size)) throw std::runtime_error("malformed linked tree");
  node->Size = size;
  // Reserves at least one byte, so that an empty value still has a buffer.
  node->SetValueCapacity(std::max<int32_t>(size, 1));
  std::copy(value.begin(), value.end(), node->Value.get());
  node->IsNull = record.Bool();
  node->PartialLength = record.I32();
  node->PartialOption = record.Bool();
  node->DataType = record.U8();
  node->SubType = record.U8();
  node->Scale = record.U8();
  // These kinds need an argument list, which the record read here does not hold, so they are
  // refused instead of being evaluated without it.
  if (node->Kind == kFunctionNode || node->Kind == kPredicateNode)
    throw std::runtime_error("linked functions are not served");
  const int32_t left = record.I32();
  const int32_t right = record.I32();
  const int32_t third = record.I32();
  // Offset 0 means no child, which is unambiguous because the root itself lies there. The
  // assignment yields the stored child, so its Parent is set in the same statement.
  if (left != 0) (node->Left = ReadLinkedTree(buffer, static_cast<size_t>(left), depth + 1))->Parent = node.get();
  if (right != 0) (node->Right = ReadLinkedTree(buffer, static_cast<size_t>(right), depth + 1))->Parent = node.get();
  if (third != 0) (node->Third = ReadLinkedTree(buffer, static_cast<size_t>(third), depth + 1))->Parent = node.get();
  return node;
}

// Used for both creating and restructuring a table. Reading stops exactly at the end of the
// definition, and the caller goes on with its own flags from the same reader.
TRemoteTableDefinition ReadDefinition(TItemReader& items, uint64_t version) {
  TRemoteTableDefinition definition;
  definition.LanguageId = static_cast<int16_t>(items.U16());
  definition.SortId = static_cast<int16_t>(items.U16());
  definition.UserMajorVersion = static_cast<int16_t>(items.U16());
  definition.UserMinorVersion = static_cast<int16_t>(items.U16());
  definition.Encrypted = items.Bool();
  definition.Password = items.Text();
  definition.Description = items.Text();
  definition.BlobBlockSize = items.U16();
  const uint16_t fields = items.U16();
  for (uint16_t i = 0; i < fields; ++i) definition.Fields.push_back(TFieldDescriptor::DecodeFrom(items.Bytes().data()));
  const uint8_t indexCount = items.U8();
  // Reads one descriptor more than the count says: a count of 2 brings slots 0, 1 and 2. The
  // callers undo this by passing the list's size less one to the engine.
  for (int slot = 0; slot <= indexCount; ++slot)
    definition.Indexes.push_back(TIndexDescriptor::DecodeFrom(items.Bytes().data()));
  // Older servers get neither the text index nor its parameters.
  if (version < kServer30400) return definition;
  definition.TextIndex = TIndexDescriptor::DecodeFrom(items.Bytes().data());
  // A count of -1 means that there is no stop word list, which differs from 0, an empty list. The
  // loop below runs for neither.
  const int32_t words = items.I32();
  definition.TextParams.HasStopWords = words != -1;
  for (int32_t i = 0; i < words; ++i) definition.TextParams.StopWords.push_back(items.Text());
  // The cast matters for bytes from 0x80 up: where char is signed they would otherwise become
  // negative and turn into a huge bit number.
  for (char c : items.Text()) definition.TextParams.SpaceChars.set(static_cast<uint8_t>(c));
  for (char c : items.Text()) definition.TextParams.IncludeChars.set(static_cast<uint8_t>(c));
  return definition;
}

// Raises a nonzero blob result as an engine error, which Answer sends to the client with the same
// code. This ends the posting before the record is written.
void CheckBlobCode(uint16_t code) {
  if (code != 0) RaiseEngineError(code);
}

// The changed values a client that holds its blob values sends with a
// record: a field holding minus a place in the list gets that value, put
// over the stored value its record held, so posting reuses or frees the
// stored chain.
void PlaceHeldValues(TDataCursor& cursor, std::vector<uint8_t>& record, TItemReader& items, bool modify) {
  std::vector<TBytes> values;
  // Takes the whole list before touching a field, because fields refer to values by place and need
  // not do so in order.
  for (uint32_t count = items.U32(); values.size() < count;) values.push_back(items.Bytes());
  std::vector<uint8_t> stored(cursor.RecordSize, 0);
  // For a new record the stored bytes stay zero, so the fields below start from a zero reference.
  // For a changed one they carry the references the table holds now.
  if (modify) CheckBlobCode(cursor.GetCurrentRecord(stored.data(), false));
  for (const TFieldDescriptor& field : cursor.FieldList) {
    if (field.Type != kFieldBlob || !field.TakesRecordArea()) continue;
    // The reference lies one byte into the field's area. Zero or more means that the client sent
    // no new value, and the field stays as it came.
    const int32_t reference = platform::GetI32(record.data() + field.Offset + 1);
    if (reference >= 0) continue;
    // Place 0 is written as -1, so that it differs from a zero reference: -1 gives 0 and -3 gives
    // 2. The 64-bit step allows even the lowest 32-bit number to be negated.
    const int64_t place = -int64_t{reference} - 1;
    if (place >= static_cast<int64_t>(values.size())) throw std::runtime_error("no such blob value");
    // Replaces the client's placeholder with the eight stored bytes; the blob must be opened on
    // these and not on the negative number.
    std::copy_n(stored.data() + field.Offset + 1, 8, record.data() + field.Offset + 1);
    const auto number = static_cast<uint16_t>(field.Number);
    int32_t size = 0;
    CheckBlobCode(cursor.OpenBlob(number, record.data(), true, size, true, false, 2));
    // Emptying the value first keeps no tail of a longer old one. For an empty new value this is
    // the whole job, and the write below is skipped.
    CheckBlobCode(cursor.TruncateBlob(number, record.data(), false, 0));
    const TBytes& value = values[static_cast<size_t>(place)];
    if (!value.empty())
      CheckBlobCode(cursor.PutBlob(number, record.data(), false, static_cast<int32_t>(value.size()), value.data(), 0));
  }
}

// Packs 256 flags into bytes, lowest bit first: character 65 lands in byte 8, bit 1.
TCharSet CharSetOf(const std::bitset<256>& set) {
  TCharSet chars{};
  for (size_t c = 0; c < 256; ++c)
    if (set.test(c)) chars[c / 8] |= static_cast<uint8_t>(1 << (c % 8));
  return chars;
}

}  // namespace

TTestEngineServer::TTestEngineServer(std::string folder, int lifetimeSeconds)
    : Folder(std::move(folder)), Session(std::make_unique<TDataSession>(false)) {
  // One try without waiting: a request that meets a lock fails soon instead of holding up the
  // client under test.
  Session->LockRetryCount = 1;
  Session->LockWaitTime = 0;
  // Started last, because its handler may be called from now on and needs the session to exist.
  Server = std::make_unique<TTestRemoteServer>(
      [this](const TTestFrame& frame, TTestConnection& connection) { return Handle(frame, connection); },
      lifetimeSeconds);
}

TTestEngineServer::~TTestEngineServer() {
  Server.reset();  // no request runs while the engine objects go
  // Cursors hold pointers to database objects obtained from the session, so they must go before
  // it.
  Cursors.clear();
  Session.reset();
}

int64_t TTestEngineServer::CountOf(uint16_t code) const {
  const std::vector<uint16_t> codes = Codes();
  return std::count(codes.begin(), codes.end(), code);
}

// Gives null for an unknown handle, unlike the lookups in Answer, which throw.
TDataDirectory* TTestEngineServer::DatabaseOf(uint32_t handle) const {
  const auto it = Databases.find(handle);
  return it == Databases.end() ? nullptr : it->second;
}

// Owned and lent handles come from the same counter, so a number is found in at most one of the
// two maps.
TDataCursor* TTestEngineServer::CursorOf(uint32_t handle) const {
  const auto it = Cursors.find(handle);
  if (it != Cursors.end()) return it->second.get();
  const auto lent = Lent.find(handle);
  return lent == Lent.end() ? nullptr : lent->second;
}

// Makes a cursor that belongs to the caller reachable for the client. Only the pointer is kept, so
// the caller must keep the cursor alive while requests may name its handle.
uint32_t TTestEngineServer::LendCursor(TDataCursor* cursor) {
  const uint32_t handle = NextHandle++;
  Lent[handle] = cursor;
  return handle;
}

std::vector<TBytes> TTestEngineServer::PositionReplyItems(TDataCursor& cursor) { return PositionItems(cursor); }

std::vector<TBytes> TTestEngineServer::OpenReplyItems(TDataCursor& cursor, bool withState, uint64_t version) {
  std::vector<TBytes> out;
  TDataTable& table = *cursor.Table;
  // The table's state goes before the position, in the order flags, data header, fields, index
  // header, blob header.
  if (withState) {
    // Servers below this version send one item less at the front, so a client that misjudges the
    // version would misread what follows.
    if (version >= kServer30800) out.push_back(U8(table.ReadOnly ? 1 : 0));
    out.push_back(U8(table.ReadOnlyAttribute ? 1 : 0));
    uint8_t header[TDataFileHeader::kSize];
    table.GetHeader(header);
    out.push_back(Item(header, sizeof header));
    // One item per field, with no count of their own before them.
    for (const TFieldDescriptor& field : table.DataFile->FieldDescriptors) {
      uint8_t bytes[TFieldDescriptor::kSize] = {};
      field.EncodeTo(bytes);
      out.push_back(Item(bytes, sizeof bytes));
    }
    out.push_back(Item(table.IndexFile->Header.Bytes.data(), table.IndexFile->Header.Bytes.size()));
    uint8_t blob[TBlobFileHeader::kSize] = {};
    table.BlobFile->Header.EncodeTo(blob);
    out.push_back(Item(blob, sizeof blob));
  }
  Append(out, PositionItems(cursor));
  out.push_back(U8(cursor.IndexNumber()));
  return out;
}

TTestAction TTestEngineServer::Handle(const TTestFrame& frame, TTestConnection& connection) {
  // Works once: the setting returns to -1, which no 16-bit code equals, so the request succeeds
  // when the client sends it again.
  if (DropCode == frame.Code) {
    DropCode = -1;
    // Without DropBefore the request is carried out and only its reply is lost, so a client that
    // repeats it runs it twice.
    if (!DropBefore) (void)Answer(frame, connection);
    return {.Close = true};
  }
  if (frame.Code == kRequestLogout) return {.Close = true};
  // When the client hangs up during the reports, the connection closes and the repair itself is
  // not started.
  if (frame.Code == kRequestRepairTable && ServerProgressSteps > 0 && !ReportServerProgress(connection)) {
    ServerProgressStopped = true;
    return {.Close = true};
  }
  TBytes reply = Answer(frame, connection);
  // Lets a test alter the finished reply bytes just before they are sent.
  if (Tamper) Tamper(frame.Code, reply);
  return {.Send = std::move(reply)};
}

bool TTestEngineServer::ReportServerProgress(TTestConnection& connection) {
  constexpr int kPauseMs = 20;
  for (int step = 1; step <= ServerProgressSteps; ++step) {
    // Whole percent, rounded down: three steps report 33, 66 and 100.
    const auto percent = static_cast<uint16_t>(step * 100 / ServerProgressSteps);
    const std::vector<std::vector<TBytes>> messages{
        {U8(9), Text("Step " + std::to_string(step)), U16(percent)}, {U8(10), Text("Checked " + std::to_string(step))},
        {U8(5), U16(percent)}, {U8(6), U16(percent)}, {U8(15), U16(percent)}, {U8(16), U16(percent)}};
    // A step sends six callbacks, covering several kinds. A failed send ends the reports, and the
    // step is then not counted as sent.
    for (const std::vector<TBytes>& items : messages)
      if (!connection.Send(ReplyFrame(kServerCallback, items))) return false;
    ++ServerProgressSent;
    // Checks between steps whether the client has closed its end, which is how it stops a server
    // that does not wait for answers.
    if (connection.PeerClosed(kPauseMs)) return false;
  }
  return true;
}

TBytes TTestEngineServer::Answer(const TTestFrame& frame, TTestConnection& connection) {
  try {
    // A test's own handler comes first and may replace the answer to any request; an empty result
    // lets the normal handling go on.
    if (Extra)
      if (std::optional<TBytes> reply = Extra(frame, connection)) return *reply;
    TItemReader items(frame.Items());
    switch (frame.Code) {
      case kRequestConnectParams:
        return HandshakeReply(7, Version);
      case kRequestReconnect:
      case kRequestLogin:
      // These are confirmed without further action. A database the client closes therefore stays
      // in Databases under its handle.
      case kRequestSessionParams:
      case kRequestCloseDataDir:
        return Ok();
      case kRequestOpenDataDir: {
        const uint32_t handle = NextHandle++;
        // Databases open under the server's own folder; the client chooses only the name.
        Databases[handle] = Session->OpenDataDirectory(items.Text(), Folder, false);
        return Ok({U32(handle)});
      }
      case kRequestAddPassword:
        Session->AddPassword(items.Text());
        return Ok();
      case kRequestDelPassword:
        Session->RemovePassword(items.Text());
        return Ok();
      case kRequestDelAllPasswords:
        Session->RemoveAllPasswords();
        return Ok();
      case kRequestTableExists: {
        // An unknown handle makes at() throw, which the general handler below turns into an error
        // reply.
        TDataDirectory* database = Databases.at(items.U32());
        const std::string name = items.Text();
        return Ok({U8(database->TableExists(name, items.Bool()) ? 1 : 0)});
      }
      case kRequestCreateCursor: {
        const uint32_t handle = NextHandle++;
        // The right side is evaluated before the map entry is made, so an unknown database leaves
        // no empty cursor behind; only the handle number is used up.
        Cursors[handle] = std::make_unique<TDataCursor>(Databases.at(items.U32()));
        return Ok({U32(handle)});
      }
      default:
        return CursorAnswer(frame.Code, items, connection);
    }
  } catch (const EIsamEngineError& error) {
    // Engine errors keep their code and send six texts in a fixed order, each cut to fit 255
    // bytes. Other exceptions, such as a badly formed request, become the single code below with
    // empty texts.
    auto cut = [](const std::string& text) { return Text(text.substr(0, Utf8FitLength(text, 255))); };
    return ReplyFrame(error.ErrorCode, {cut(error.UserName), cut(error.DatabaseName), cut(error.TableName),
                                        cut(error.FieldName), cut(error.IndexName), cut(error.ExtraText)});
  } catch (const std::exception&) {
    return ReplyFrame(11047, {Text(""), Text(""), Text(""), Text(""), Text(""), Text("")});
  }
}

TBytes TTestEngineServer::CursorAnswer(uint16_t code, TItemReader& items, TTestConnection& connection) {
  // The handle is the first item of each request that gets here; what follows depends on the code.
  const uint32_t handle = items.U32();
  auto found = Cursors.find(handle);
  const bool lent = found == Cursors.end();
  TDataCursor* served = CursorOf(handle);
  if (served == nullptr) throw std::runtime_error("no such cursor");
  // A lent cursor closes and goes with its owner.
  if (lent && (code == kRequestCloseCursor || code == kRequestFreeCursor)) return Ok();
  TDataCursor& cursor = *served;
  // Lives on this stack frame, so pointers to it are good only while this request runs. Its
  // Dispatch leads back into Answer and may enter this method again for a nested request.
  TCallbackLine line{&connection, [&](const TTestFrame& frame) { return Answer(frame, connection); }};
  // Set anew on each request, because the line is a new object every time.
  cursor.SetPasswordCallback(&line, PasswordProc);
  TCallbackLine* outer = CurrentLine;
  CurrentLine = &line;
  // Restores the outer line on each way out, exceptions included. Without it a request nested in a
  // filter callback would leave CurrentLine pointing at its own finished frame.
  struct TRestore {
    TCallbackLine*& Slot;
    TCallbackLine* Value;
    ~TRestore() { Slot = Value; }
  } restore{CurrentLine, outer};
  std::vector<TBytes> out;
  switch (code) {
    case kRequestOpenCursor: {
      // Name and modes must be in place before OpenCursor, which takes no arguments of its own.
      cursor.StoreTableName(items.Text());
      cursor.StoreExclusive(items.Bool());
      cursor.StoreReadOnly(items.Bool());
      cursor.StoreInMemory(items.Bool());
      cursor.OpenCursor();
      // Which opens carry the table's state depends on the server's version.
      return Ok(OpenReplyItems(cursor, OpenCursorReplyHasOpenState(Version, cursor.ResultSet, cursor.SourceTable,
                                                                   cursor.Table->UserCursorCount,
                                                                   cursor.Table->OpenCount),
                                Version));
    }
    case kRequestCloseCursor:
      cursor.CloseCursor(true);
      return Ok();
    case kRequestCloneCursor: {
      // The clone stands where the source stands, on its index and range;
      // the client adds its filters itself, so they are not copied here.
      Reposition(cursor, items.Position());
      std::unique_ptr<TDataCursor> clone = cursor.CloneCursor();
      clone->DropFilter(nullptr);
      clone->SetToCursor(cursor);
      const uint32_t cloneHandle = NextHandle++;
      Cursors[cloneHandle] = std::move(clone);
      return Ok({U32(cloneHandle)});
    }
    case kRequestFreeCursor:
      // The iterator is valid here: an unknown handle has thrown above and a lent one has
      // returned. The erase destroys the cursor, so the reference to it must not be used
      // afterwards.
      Cursors.erase(found);
      return Ok();
    case kRequestSetIndexName: {
      Reposition(cursor, items.Position());
      cursor.SelectIndex(items.Text());
      out.push_back(U8(cursor.IndexNumber()));
      Append(out, PositionItems(cursor));
      return Ok(out);
    }
    case kRequestSetToBegin:
      cursor.SetToBegin();
      return Ok(PositionItems(cursor));
    case kRequestSetToEnd:
      cursor.SetToEnd();
      return Ok(PositionItems(cursor));
    case kRequestSetToRecNo:
      cursor.SetToRecordNumber(items.I32());
      return Ok(PositionItems(cursor));
    case kRequestSetToCursor: {
      Reposition(cursor, items.Position());
      TDataCursor* other = CursorOf(items.U32());
      if (other == nullptr) throw std::runtime_error("no such cursor");
      // Both cursors may have run ahead of the client, so both are put back before one is set to
      // the other.
      Reposition(*other, items.Position());
      // The move has to finish before the position is read; that is why result and position are
      // added in separate statements here and in the cases below.
      out.push_back(U16(cursor.SetToCursor(*other)));
      Append(out, PositionItems(cursor));
      return Ok(out);
    }
    case kRequestGetCurRecord: {
      Reposition(cursor, items.Position());
      // The client's own record bytes go in and whatever the engine leaves in the buffer goes
      // back, also when the result is not 0.
      std::vector<uint8_t> record = RecordItem(cursor, items.Bytes());
      const bool lock = items.Bool();
      const uint16_t result = cursor.GetCurrentRecord(record.data(), lock);
      out.push_back(U16(result));
      Append(out, PositionItems(cursor));
      out.push_back(Item(record));
      return Ok(out);
    }
    case kRequestCloneCurRecord: {
      Reposition(cursor, items.Position());
      std::vector<uint8_t> record(cursor.RecordSize, 0);
      out.push_back(U16(cursor.CloneCurrentRecord(record.data())));
      Append(out, PositionItems(cursor));
      out.push_back(Item(record));
      return Ok(out);
    }
    case kRequestGetNextRecord:
    case kRequestGetPriorRecord: {
      Reposition(cursor, items.Position());
      const uint32_t batch = items.U32();
      std::vector<uint8_t> record(cursor.RecordSize, 0);
      // Adds result, position and record for each read and stops after the first nonzero result,
      // which is still sent. If the third read of a batch of five fails, the reply holds three
      // groups.
      for (uint32_t i = 0; i < batch; ++i) {
        const uint16_t result = code == kRequestGetNextRecord ? cursor.GetNextRecord(record.data())
                                                              : cursor.GetPriorRecord(record.data());
        out.push_back(U16(result));
        Append(out, PositionItems(cursor));
        out.push_back(Item(record));
        if (result != 0) break;
      }
      return Ok(out);
    }
    case kRequestAppendRecord: {
      Reposition(cursor, items.Position());
      std::vector<uint8_t> record = RecordItem(cursor, items.Bytes());
      const bool reposition = items.Bool();
      // The held values come after the flags, so they must be read last. Older versions send no
      // such list, and reading one would run past the request's end.
      if (Version >= kServer31100) PlaceHeldValues(cursor, record, items, false);
      cursor.AppendRecord(record.data(), reposition);
      return Ok(PositionItems(cursor));
    }
    case kRequestModifyRecord: {
      Reposition(cursor, items.Position());
      std::vector<uint8_t> record = RecordItem(cursor, items.Bytes());
      const bool release = items.Bool();
      const bool reposition = items.Bool();
      // The last argument makes the stored record be read first, so that changed values reuse the
      // chains it refers to.
      if (Version >= kServer31100) PlaceHeldValues(cursor, record, items, true);
      cursor.ModifyRecord(record.data(), release, reposition);
      return Ok(PositionItems(cursor));
    }
    case kRequestDeleteRecord: {
      Reposition(cursor, items.Position());
      std::vector<uint8_t> record = RecordItem(cursor, items.Bytes());
      cursor.DeleteRecord(record.data(), items.Bool());
      return Ok(PositionItems(cursor));
    }
    case kRequestFlushBuffers: {
      const bool force = items.Bool();
      const bool trim = items.Bool();
      const bool data = items.Bool();
      const bool index = items.Bool();
      // The wire order differs from the argument order: data arrives before index but is passed
      // after it. The remaining flag is the last item and the third argument.
      cursor.FlushBuffers(force, trim, items.Bool(), index, data);
      return Ok();
    }
    case kRequestFlushOsBuffers:
      cursor.FlushOSBuffers();
      return Ok();
    case kRequestRefresh:
      Reposition(cursor, items.Position());
      cursor.Refresh();
      return Ok(PositionItems(cursor));
    case kRequestSetToBookmark: {
      // No position comes with this request, since the bookmark itself says where to go.
      const TBytes bookmark = items.Bytes();
      const bool nearest = items.Bool();
      out.push_back(U8(cursor.SetToBookmark(bookmark, nearest, items.Bool()) ? 1 : 0));
      Append(out, PositionItems(cursor));
      return Ok(out);
    }
    case kRequestFind: {
      Reposition(cursor, items.Position());
      TDataCursor::TKeyBuffer key{};
      const TBytes given = items.Bytes();
      // Copies into a zeroed buffer of fixed size, so a short key is filled up with zeros and a
      // long one is cut.
      std::copy_n(given.begin(), std::min(given.size(), key.size()), key.begin());
      const int32_t fields = items.I32();
      const bool nearest = items.Bool();
      const uint8_t partial = items.U8();
      const bool wanted = items.Bool();
      std::vector<uint8_t> record(cursor.RecordSize, 0);
      // The record is read and sent only if the client asked for it; otherwise the reply ends with
      // the position.
      const bool foundKey = cursor.Find(true, key.data(), fields, nearest, partial, wanted ? record.data() : nullptr);
      out.push_back(U8(foundKey ? 1 : 0));
      Append(out, PositionItems(cursor));
      if (wanted) out.push_back(Item(record));
      return Ok(out);
    }
    case kRequestSetRange: {
      Reposition(cursor, items.Position());
      const TBytes start = items.Bytes();
      const int32_t startFields = items.I32();
      const TBytes end = items.Bytes();
      const int32_t endFields = items.I32();
      // A missing bound travels as zero bytes.
      auto bound = [](const TBytes& key, TDataCursor::TKeyBuffer& buffer) -> const uint8_t* {
        // An empty key also counts as missing, since the test holds for no bytes at all.
        if (std::all_of(key.begin(), key.end(), [](uint8_t b) { return b == 0; })) return nullptr;
        std::copy_n(key.begin(), std::min(key.size(), buffer.size()), buffer.begin());
        return buffer.data();
      };
      // Declared outside the lambda because the pointers it returns lead into them and must last
      // through SetRange. Two separate buffers keep the bounds apart.
      TDataCursor::TKeyBuffer low{};
      TDataCursor::TKeyBuffer high{};
      cursor.SetRange(true, bound(start, low), startFields, bound(end, high), endFields);
      return Ok(PositionItems(cursor));
    }
    case kRequestResetRange:
      Reposition(cursor, items.Position());
      cursor.ResetRange();
      return Ok(PositionItems(cursor));
    case kRequestWriteUnlockRecord:
      Reposition(cursor, items.Position());
      cursor.UnlockRecord(items.I32());
      return Ok();
    case kRequestGetDataHeader: {
      cursor.StoreTableName(items.Text());
      cursor.StoreInMemory(items.Bool());
      // Reads the header by table name, so the request brings no position and the reply holds
      // none.
      uint8_t header[TDataFileHeader::kSize];
      cursor.ReadTableHeader(header);
      return Ok({Item(header, sizeof header)});
    }
    case kRequestCreateTable: {
      cursor.StoreTableName(items.Text());
      cursor.StoreInMemory(items.Bool());
      cursor.StoreTemporary(items.Bool());
      TRemoteTableDefinition definition = ReadDefinition(items, Version);
      const bool allowInternal = items.Bool();
      const bool overwrite = items.Bool();
      // The engine gets the full set of slots: the client's descriptors fill the front, the text
      // index has its own slot, and the rest stay at their defaults.
      std::vector<TIndexDescriptor> indexes(kIndexSlotCount);
      std::copy(definition.Indexes.begin(), definition.Indexes.end(), indexes.begin());
      indexes[kSysTextSlot] = definition.TextIndex;
      TLanguageStringList words;
      for (const std::string& word : definition.TextParams.StopWords) words.Add(word);
      cursor.StoreExclusive(true);
      // Passes the list's size less one as the index count: three descriptors give 2. Stop words
      // go as null when the client has no list, and as a list, perhaps empty, when it has one.
      cursor.CreateTable(definition.LanguageId, definition.SortId, definition.UserMajorVersion,
                         definition.UserMinorVersion, definition.Encrypted, definition.Password,
                         definition.Description, definition.BlobBlockSize,
                         static_cast<uint16_t>(definition.Fields.size()), definition.Fields,
                         static_cast<uint8_t>(definition.Indexes.size() - 1), indexes, allowInternal,
                         definition.TextParams.HasStopWords ? &words : nullptr,
                         CharSetOf(definition.TextParams.SpaceChars), CharSetOf(definition.TextParams.IncludeChars),
                         overwrite);
      cursor.StoreExclusive(false);
      return Ok();
    }
    case kRequestRestructureTable: {
      cursor.StoreTableName(items.Text());
      cursor.StoreInMemory(items.Bool());
      TRemoteTableDefinition definition = ReadDefinition(items, Version);
      const bool allowInternal = items.Bool();
      const int32_t lastAutoInc = items.I32();
      const bool discardBackups = items.Bool();
      const bool progress = items.Bool();
      const bool dataLost = items.Bool();
      std::vector<TIndexDescriptor> indexes(kIndexSlotCount);
      std::copy(definition.Indexes.begin(), definition.Indexes.end(), indexes.begin());
      indexes[kSysTextSlot] = definition.TextIndex;
      TLanguageStringList words;
      for (const std::string& word : definition.TextParams.StopWords) words.Add(word);
      // A callback is set only if the client asked for it, as a client that did not would take the
      // extra frames for its reply.
      if (progress) cursor.SetRestructureProgressCallback(&line, RestructureProgressProc);
      if (dataLost) cursor.SetDataLostCallback(&line, DataLostProc);
      cursor.StoreExclusive(true);
      // The callbacks point to the line on this stack frame, so they must be removed on failure as
      // well as on success. The error then goes on to Answer, which replies with it.
      try {
        cursor.RestructureTable(definition.LanguageId, definition.SortId, definition.UserMajorVersion,
                                definition.UserMinorVersion, definition.Encrypted, definition.Password,
                                definition.Description, definition.BlobBlockSize,
                                static_cast<uint16_t>(definition.Fields.size()), definition.Fields,
                                static_cast<uint8_t>(definition.Indexes.size() - 1), indexes, allowInternal,
                                lastAutoInc, definition.TextParams.HasStopWords ? &words : nullptr,
                                CharSetOf(definition.TextParams.SpaceChars),
                                CharSetOf(definition.TextParams.IncludeChars), discardBackups, progress, dataLost);
      } catch (...) {
        cursor.StoreExclusive(false);
        cursor.SetRestructureProgressCallback(nullptr, nullptr);
        cursor.SetDataLostCallback(nullptr, nullptr);
        throw;
      }
      cursor.StoreExclusive(false);
      cursor.SetRestructureProgressCallback(nullptr, nullptr);
      cursor.SetDataLostCallback(nullptr, nullptr);
      return Ok();
    }
    case kRequestRepairTable: {
      cursor.StoreTableName(items.Text());
      cursor.StoreInMemory(items.Bool());
      const bool verifyOnly = items.Bool();
      const bool adopt = items.Bool();
      const bool progress = items.Bool();
      const bool log = items.Bool();
      const bool rebuild = items.Bool();
      if (log) cursor.SetLogCallback(&line, LogProc);
      if (progress) cursor.SetSteppedProgressCallback(&line, SteppedProgressProc);
      cursor.StoreExclusive(true);
      // Log lines and progress go out while this runs, so the client receives them ahead of the
      // one-byte result.
      const bool sound = cursor.RepairTable(verifyOnly, adopt, progress, log, rebuild);
      cursor.StoreExclusive(false);
      return Ok({U8(sound ? 1 : 0)});
    }
    case kRequestEmptyTable:
      cursor.EmptyTable();
      return Ok(PositionItems(cursor));
    case kRequestDeleteTable:
      cursor.StoreTableName(items.Text());
      cursor.StoreInMemory(items.Bool());
      cursor.DeleteTable();
      return Ok();
    case kRequestRenameTable: {
      cursor.StoreTableName(items.Text());
      cursor.StoreInMemory(items.Bool());
      cursor.RenameTable(items.Text());
      return Ok();
    }
    case kRequestAddSecondaryIndex: {
      Reposition(cursor, items.Position());
      const TIndexDescriptor index = TIndexDescriptor::DecodeFrom(items.Bytes().data());
      cursor.AddSecondaryIndex(index, items.Bool());
      return Ok(PositionItems(cursor));
    }
    case kRequestDeleteIndex: {
      Reposition(cursor, items.Position());
      // The name is stored first, so that the flag after it is read second.
      const std::string name = items.Text();
      cursor.DeleteIndex(name, items.Bool());
      // Read after the deletion, so that the client learns which index the cursor uses now.
      out.push_back(U8(cursor.IndexNumber()));
      Append(out, PositionItems(cursor));
      return Ok(out);
    }
    case kRequestSuppressAutoInc:
      cursor.SuppressAutoInc(items.Bool());
      return Ok();
    case kRequestOpenBlob: {
      Reposition(cursor, items.Position());
      const uint16_t field = items.U16();
      std::vector<uint8_t> record = RecordItem(cursor, items.Bytes());
      const bool temporary = items.Bool();
      const bool tableList = items.Bool();
      const uint8_t mode = items.U8();
      int32_t size = 0;
      out.push_back(U16(cursor.OpenBlob(field, record.data(), true, size, temporary, tableList, mode)));
      // The record goes back because the engine gets it writable and may change the blob reference
      // in it; the client must use the returned bytes in later blob calls.
      out.push_back(Item(record));
      Append(out, PositionItems(cursor));
      return Ok(out);
    }
    case kRequestFreeBlob: {
      const uint16_t field = items.U16();
      std::vector<uint8_t> record = RecordItem(cursor, items.Bytes());
      const bool remoteFlag = items.Bool();
      out.push_back(U16(cursor.FreeBlob(field, record.data(), remoteFlag, items.Bool())));
      out.push_back(Item(record));
      return Ok(out);
    }
    case kRequestFreeAllBlobs:
      cursor.FreeAllBlobs(items.Bool());
      return Ok();
    case kRequestGetBlob: {
      const uint16_t field = items.U16();
      std::vector<uint8_t> record = RecordItem(cursor, items.Bytes());
      const int32_t offset = items.I32();
      const int32_t length = items.I32();
      const bool tableList = items.Bool();
      TFieldDescriptor desc;
      // The field number counts in either the table's own fields or the cursor's, and the offset
      // used below depends on which.
      tableList ? cursor.GetTableFieldDesc(field, desc) : cursor.GetFieldDesc(field, desc);
      // A client that holds its values itself asks for a stored value
      // whole: it is opened for this answer only.
      const bool stored =
          desc.Type == kFieldBlob && platform::GetI32(record.data() + desc.Offset + 1) >= 0 && Version >= kServer31100;
      int32_t size = 0;
      if (stored) {
        const uint16_t opened = cursor.OpenBlob(field, record.data(), true, size, true, tableList, 1);
        // A failed open still answers with three items, the code, no data and a count of 0, so the
        // reply keeps its shape.
        if (opened != 0) return Ok({U16(opened), Item(std::vector<uint8_t>{}), U32(0)});
      } else {
        cursor.GetBlobSize(field, record.data(), tableList, size);
      }
      // Limits the buffer to what can really be read: size 100, offset 80 and length 50 leave 20,
      // and an offset past the end leaves 0. Negative offsets and lengths count as 0, and the
      // 64-bit subtraction cannot overflow.
      const int64_t room = std::clamp<int64_t>(int64_t{size} - std::max(offset, 0), 0, std::max(length, 0));
      std::vector<uint8_t> data(static_cast<size_t>(room));
      int32_t count = 0;
      const uint16_t result = cursor.GetBlob(field, record.data(), tableList, count, length, data.data(), offset);
      // Sends only the bytes the engine says it read.
      data.resize(static_cast<size_t>(count));
      // Closes what was opened above. A blob the client opened itself stays open for its next
      // call.
      if (stored) cursor.FreeBlob(field, record.data(), false, tableList);
      return Ok({U16(result), Item(data), U32(static_cast<uint32_t>(count))});
    }
    case kRequestPutBlob: {
      const uint16_t field = items.U16();
      std::vector<uint8_t> record = RecordItem(cursor, items.Bytes());
      const int32_t offset = items.I32();
      const int32_t length = items.I32();
      const TBytes data = items.Bytes();
      // The engine is told the length apart from the data, so the two must match before it reads.
      // A negative length turns into a huge size here and fails the test too.
      if (data.size() != static_cast<size_t>(length)) throw std::runtime_error("blob data of the wrong length");
      out.push_back(U16(cursor.PutBlob(field, record.data(), items.Bool(), length, data.data(), offset)));
      out.push_back(Item(record));
      return Ok(out);
    }
    case kRequestTruncateBlob: {
      const uint16_t field = items.U16();
      std::vector<uint8_t> record = RecordItem(cursor, items.Bytes());
      const int32_t size = items.I32();
      out.push_back(U16(cursor.TruncateBlob(field, record.data(), items.Bool(), size)));
      out.push_back(Item(record));
      return Ok(out);
    }
    case kRequestGetBlobSize: {
      const uint16_t field = items.U16();
      const std::vector<uint8_t> record = RecordItem(cursor, items.Bytes());
      int32_t size = 0;
      out.push_back(U16(cursor.GetBlobSize(field, record.data(), items.Bool(), size)));
      out.push_back(U32(static_cast<uint32_t>(size)));
      return Ok(out);
    }
    case kRequestTextIndexParams: {
      cursor.LoadTextIndexParams();
      TRemoteTextIndexParams params;
      // Marks the list as present even when it holds no words, so the client gets a count of 0 and
      // not -1.
      params.HasStopWords = true;
      for (size_t i = 0; i < cursor.StopWords.Count(); ++i) params.StopWords.push_back(cursor.StopWords.Strings(i));
      TCharSet space{};
      TCharSet include{};
      cursor.GetSpaceChars(space);
      cursor.GetIncludeChars(include);
      // Unpacks the bits in the order in which CharSetOf packs them.
      for (size_t c = 0; c < 256; ++c) {
        if ((space[c / 8] >> (c % 8)) & 1) params.SpaceChars.set(c);
        if ((include[c / 8] >> (c % 8)) & 1) params.IncludeChars.set(c);
      }
      // Builds the frame by hand, because the parameters have a writer of their own that works on
      // a request. Ending it with 0 puts the success code where Ok would.
      TRemoteRequest request;
      request.Begin();
      PutTextIndexParams(request, params);
      request.End(0, false);
      // TotalSize is read only after End, which completes the frame.
      TBytes frame(request.Data(), request.Data() + request.Header().TotalSize);
      return frame;
    }
    case kRequestReadRecordBlock: {
      Reposition(cursor, items.Position());
      int32_t count = items.I32();
      // A negative count gives an empty buffer. The count goes in as the number wanted and
      // afterwards tells how many records to send.
      std::vector<uint8_t> records(static_cast<size_t>(std::max(count, 0)) * cursor.RecordSize);
      const uint16_t result = cursor.ReadRecordBlock(count, records.data());
      out.push_back(U16(result));
      Append(out, PositionItems(cursor));
      out.push_back(U32(static_cast<uint32_t>(count)));
      // The records lie back to back in the buffer and go out as one item each.
      for (int32_t i = 0; i < count; ++i)
        out.push_back(Item(records.data() + static_cast<size_t>(i) * cursor.RecordSize, cursor.RecordSize));
      return Ok(out);
    }
    case kRequestAddExprFilter: {
      const uint32_t size = items.U32();
      const TBytes tree = items.Bytes();
      if (tree.size() != size) throw std::runtime_error("tree of the wrong size");
      // Read and dropped, so that the two flags after it are taken from the right places.
      items.Bool();
      const bool afterOthers = items.Bool();
      const bool selectiveOnly = items.Bool();
      // The server's version decides the tree's form; a tree in the other form would be misread.
      TExpNode read = Version >= kServer30400 ? ReadExpressionTree(tree.data(), tree.size()).Tree
                                              : ReadLinkedTree(tree, 0, 0);
      // Must come before the tree is moved into the filter. The source is the same cursor that
      // receives the filter.
      BindSources(read.get(), &cursor);
      TFilter* filter = cursor.AddExprFilter(nullptr, nullptr, std::move(read), true, nullptr, afterOthers,
                                             selectiveOnly, false, false, false);
      const uint32_t filterHandle = NextHandle++;
      Filters[filterHandle] = filter;
      // The filter's optimize level goes back too, since it is settled on this side.
      return Ok({U32(filterHandle), U8(filter->OptimizeLevel)});
    }
    case kRequestAddCallbackFilter: {
      const bool afterOthers = items.Bool();
      const bool selectiveOnly = items.Bool();
      // No tree is given; FilterProc asks the client about each record. It has no owner, because
      // the filter stays in place longer than the line of this request.
      TFilter* filter = cursor.AddExprFilter(nullptr, nullptr, nullptr, false, FilterProc, afterOthers,
                                             selectiveOnly, true, false, false);
      const uint32_t filterHandle = NextHandle++;
      Filters[filterHandle] = filter;
      return Ok({U32(filterHandle)});
    }
    case kRequestDropFilter:
    case kRequestActivateFilter:
    case kRequestDeactivateFilter: {
      Reposition(cursor, items.Position());
      const uint32_t filterHandle = items.U32();
      TFilter* filter = nullptr;
      // Handle 0 names no single filter and passes a null pointer to the cursor. A number that is
      // not known is refused.
      if (filterHandle != 0) {
        const auto it = Filters.find(filterHandle);
        if (it == Filters.end()) throw std::runtime_error("no such filter");
        filter = it->second;
        // The entry goes before the filter does, so the handle cannot lead to a filter that no
        // longer exists.
        if (code == kRequestDropFilter) Filters.erase(it);
      }
      if (code == kRequestDropFilter) cursor.DropFilter(filter);
      if (code == kRequestActivateFilter) cursor.ActivateFilter(filter);
      if (code == kRequestDeactivateFilter) cursor.DeactivateFilter(filter);
      return Ok(PositionItems(cursor));
    }
    case kRequestCancelRecord:
      cursor.CancelRecord();
      return Ok();
    default:
      // Reaches the client as the general error reply from Answer, and the connection stays open.
      throw std::runtime_error("request this server does not serve");
  }
}

}  // namespace storage::testing
