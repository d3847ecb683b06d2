/*
 * Carries out a cursor's work on a database server. An operation builds its request in the
 * session's buffer, Exchange sends it and serves callbacks until the reply is there, and the
 * operation then takes the reply's items in the order they were written. The request and reply
 * buffers belong to the session, so a reply must be used up before anything else is exchanged. The
 * cursor's place is kept here: many requests carry it out and the replies bring the new one back.
 * The server's handle outlives a close and is given up when the cursor is freed.
 */
#include "storage/remote/remote_cursor.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/abort.h"
#include "platform/bytes.h"
#include "storage/cursor/blob_buffer.h"
#include "storage/cursor/data_cursor.h"
#include "storage/cursor/data_filter.h"
#include "storage/expressions/exp_token.h"
#include "storage/expressions/expression_tree.h"
#include "storage/expressions/field_types.h"
#include "storage/remote/remote_client.h"
#include "storage/runtime/engine_error.h"
#include "storage/runtime/locale_collation.h"
#include "storage/tables/data_directory.h"
#include "storage/tables/data_session.h"
#include "storage/tables/open_table.h"

namespace storage {
namespace {

constexpr uint16_t kShortReply = 15002;      // ISAM_UNCOMPRESS
constexpr uint16_t kConnectionLost = 11276;  // ISAM_REMOTECOMMLOST
// Returned by RemoteSetToCursor without asking the server.
constexpr uint16_t kRecordNotFound = 8710;
// Comes with the bytes that were there when a read reaches the end of the value, so loading a
// whole value takes it as success.
constexpr uint16_t kEndOfBlob = 8711;
// The largest read-ahead batch a cursor asks for: a reply stays a few
// megabytes even for wide records.
constexpr int32_t kMaxReadAhead = 4096;

// For a reply that arrived whole but says something impossible. The connection stays open and the
// request is not repeated, since Exchange repeats for a lost connection alone.
[[noreturn]] void Malformed() { RaiseEngineError(kShortReply); }

// Works for a remote cursor only: RemoteState is used without a check.
TRemoteCursorState& State(TDataCursor& cursor) { return *cursor.RemoteState; }
// One buffer serves all cursors of the session. Whatever runs an exchange of its own, such as
// EnsureHandle, has to come before a request is built here.
TRemoteRequest& Request(TDataCursor& cursor) { return cursor.Session().Remote().Request; }
// The next exchange overwrites the reply, so what must last longer is copied, as StepRecord does
// with its batch.
TRemoteReply& Reply(TDataCursor& cursor) { return cursor.Session().Remote().Reply; }

// The cursor's side of the server's callbacks during one of its requests.
class TCursorCallbacks : public TRemoteCursorCallbacks {
 public:
  explicit TCursorCallbacks(TDataCursor& cursor) : Cursor(cursor) {}
  int32_t RecordSize() const override { return Cursor.RecordSize; }
  bool AskPassword() override {
    bool given = false;
    Raise([&] { given = Cursor.AskPassword(); });
    return given;
  }
  // The first filter with a callback decides and later ones are not asked. The return inside
  // leaves just the lambda, with the answer already stored. Without such a filter the record does
  // not pass.
  bool FilterRecord(const uint8_t* record, int32_t value) override {
    bool passes = false;
    Raise([&] {
      for (TFilter* filter : Cursor.Filters)
        if (filter->Callback != nullptr) {
          passes = filter->Callback(filter->CallbackData, &Cursor, record, value);
          return;
        }
    });
    return passes;
  }
  void SteppedProgress(const std::string& text, uint16_t percent) override {
    Raise([&] { Cursor.DoSteppedProgress(text, percent); });
  }
  void Log(const std::string& text) override {
    Raise([&] { Cursor.DoLog(text); });
  }
  void IndexProgress(uint16_t value) override {
    Raise([&] { Cursor.DoIndexProgress(value); });
  }
  // Slots 4 and 5 have procedures of their own; 7, 8, 11 and 12 share the array of percent
  // procedures. The message procedure gets no value and the percent ones get no text. A slot
  // without a procedure, or an unknown one, is passed over.
  void CallbackSlot(int slot, const std::string& text, uint16_t value) override {
    TRemoteCursorState& state = *Cursor.RemoteState;
    Raise([&] {
      if (slot == 4) {
        if (state.ServerStepSlot.Proc != nullptr)
          state.ServerStepSlot.Proc(state.ServerStepSlot.Owner, &Cursor, text, value);
        return;
      }
      if (slot == 5) {
        if (state.ServerMessageSlot.Proc != nullptr)
          state.ServerMessageSlot.Proc(state.ServerMessageSlot.Owner, &Cursor, text);
        return;
      }
      // Slots 7, 8, 11 and 12 become places 0, 1, 2 and 3; the check after it keeps -1 from being
      // used as an index.
      const int index = slot == 7 ? 0 : slot == 8 ? 1 : slot == 11 ? 2 : slot == 12 ? 3 : -1;
      if (index < 0) return;
      const TServerSlot<TServerPercentProc>& percent = state.ServerPercentSlots[static_cast<size_t>(index)];
      if (percent.Proc != nullptr) percent.Proc(percent.Owner, &Cursor, value);
    });
  }
  void RestructureProgress(uint16_t value) override {
    Raise([&] { Cursor.DoRestructureProgress(value); });
  }
  // Both flags go through by reference, so what the procedure decides is what the server is told.
  void DataLost(uint8_t cause, const std::string& text, bool& continueOn, bool& stopAsking) override {
    Raise([&] { Cursor.DoDataLost(cause, text, continueOn, stopAsking); });
  }

  // A procedure raised: the request in progress ends with its error.
  bool Interrupted = false;

 private:
  // Marks that the error came from a procedure and passes it on unchanged. The mark is needed
  // because a procedure may itself raise error 11276, which Exchange would otherwise take for a
  // lost connection and answer by sending the request again.
  template <class TCall>
  void Raise(const TCall& call) {
    try {
      call();
    } catch (...) {
      Interrupted = true;
      throw;
    }
  }

  TDataCursor& Cursor;
};

// When a connection is lost, nobody knows whether the server had already done the work. Requests
// that end the same when done twice are kAllowed; those that would add, remove or lock a second
// time are kNever.
enum class TRepeat { kAllowed, kNever };

// One attempt, without any repetition. It reports through interrupted whether a procedure broke it
// off, since the callbacks object that knows this ends with the attempt.
void SendOnce(TDataCursor& cursor, uint16_t code, bool& interrupted) {
  TDataSession& session = cursor.Session();
  TRemoteCursorState& state = State(cursor);
  session.SendRequest();
  // Counts attempts that left, so a repeated request counts twice.
  ++state.RequestsSent;
  // Requests chosen by KeepsRequestHeader become the last request and end the read-ahead, so that
  // StepRecord does not go on with records fetched before them. Other requests leave the batch as
  // it is.
  if (KeepsRequestHeader(code)) {
    state.LastRequest = Request(cursor).Header();
    state.GroupsLeft = 0;
  }
  TCursorCallbacks callbacks(cursor);
  try {
    session.ReceiveCursorReply(callbacks);
  } catch (...) {
    // The server is still at work and the rest of its reply is on the way:
    // dropping the connection stops it, and a later request connects anew.
    interrupted = callbacks.Interrupted;
    if (interrupted) session.Disconnect();
    throw;
  }
}

// TDataCursor.ExecuteRequest: sends the request built in the session's
// buffer and reads its reply, serving the server's callbacks. A lost
// connection is re-made and the request repeated once only when repeating
// it cannot do a thing twice; an error reply is raised with the server's
// texts.
void Exchange(TDataCursor& cursor, uint16_t code, TRepeat repeat) {
  TDataSession& session = cursor.Session();
  // The caller has already put the request's items in the buffer. Here the connection is made sure
  // of, the code is set and the frame is closed, so nothing may touch the buffer between building
  // a request and this call.
  session.EnsureConnected();
  session.SetRequestCode(code);
  session.EndRequest();
  bool interrupted = false;
  try {
    SendOnce(cursor, code, interrupted);
  } catch (const EIsamEngineError& error) {
    // A callback's own error is never a reason to send again.
    if (interrupted || repeat == TRepeat::kNever || error.ErrorCode != kConnectionLost) throw;
    // The second attempt has no handler around it, so its failure reaches the caller as it is.
    session.Reconnect();
    SendOnce(cursor, code, interrupted);
  }
  // Raises for an error reply, so callers go on to read items of successful replies alone.
  // Outcomes such as a record that is not there are a result item inside a successful reply and do
  // not raise here.
  session.CheckReplyError();
}

void CheckCount(int64_t value) {
  if (value < 0) Malformed();
}

// TDataCursor.ReadCursorState and TDataTable.ReadRemoteCounters.
void ApplyPosition(TDataCursor& cursor, const TRemotePositionReply& reply) {
  // All checks come before the first assignment, so a refused reply leaves the cursor and its
  // table as they were. The values are widened to 64 bits so that they fit one list.
  for (int64_t value : {int64_t{reply.RecordNumber}, int64_t{reply.PhysicalRecord}, int64_t{reply.RecordCount},
                        int64_t{reply.DataRecordCount}, int64_t{reply.LastRecordId}, int64_t{reply.IndexRecordCount}})
    CheckCount(value);
  // One is added to this count below, which would overflow at the largest value.
  if (reply.DataRecordCount == INT32_MAX) Malformed();
  TRemoteCursorState& state = State(cursor);
  // The place is kept twice: in the state as the server wrote it, to be sent back with later
  // requests, and in the cursor's own fields for the code that reads those.
  state.Position = reply.Position;
  state.RecordNumber = reply.RecordNumber;
  state.PhysicalRecord = reply.PhysicalRecord;
  state.RecordCount = reply.RecordCount;
  cursor.RecordNumber = reply.RecordNumber;
  cursor.PhysicalRecord = reply.PhysicalRecord;
  cursor.Bof = reply.Position.Bof;
  cursor.Eof = reply.Position.Eof;
  // The counts go to the table object. The next free record follows the last one, so 10 records
  // give 11. A cursor without a table skips this.
  if (cursor.Table != nullptr) {
    TDataFileHeader& header = cursor.Table->DataFile->Header;
    header.NextPhysicalRecord = reply.DataRecordCount + 1;
    header.LastRecordId = reply.LastRecordId;
    header.LastUpdate = reply.LastUpdate;
    cursor.Table->IndexFile->Header.SetRecordCount(reply.IndexRecordCount);
  }
}

// Items are read one after another, so this has to be called exactly where the position stands in
// the reply, after the items before it.
void ReadPosition(TDataCursor& cursor) { ApplyPosition(cursor, GetPositionReply(Reply(cursor))); }

// The index a reply names must be one the table has.
void ApplyIndexNumber(TDataCursor& cursor, uint8_t number) {
  // With an index count of 2 the numbers 0, 1 and 2 are taken and 3 is refused; kNoIndex stands
  // for the natural order and passes unchecked.
  if (number != TDataCursor::kNoIndex && number > cursor.GetIndexCount()) Malformed();
  cursor.SelectIndexNumber(number);
  // Checked after the selection, because KeySize is that of the index just selected. SearchKey
  // later copies this many bytes into a key buffer and relies on the limit.
  if (cursor.KeySize > kMaxKeySize) Malformed();
}

// A record that arrived becomes the cursor's current record and, when the
// caller gave one, goes into the caller's buffer.
void TakeRecord(TDataCursor& cursor, const std::vector<uint8_t>& record, uint8_t* buffer) {
  // The record must hold at least RecordSize bytes; callers get it from GetRecord, which is given
  // that size. The cursor may have no current buffer, and then just the caller's is filled.
  if (uint8_t* current = cursor.CurrentRecordBuffer(); current != nullptr)
    std::memcpy(current, record.data(), cursor.RecordSize);
  if (buffer != nullptr) std::memcpy(buffer, record.data(), cursor.RecordSize);
}

// Gives a request a record of full size even when the caller has none: zeros stand in for it. The
// result is a copy, so later changes to it do not reach the caller.
std::vector<uint8_t> RecordOf(const TDataCursor& cursor, const uint8_t* buffer) {
  if (buffer == nullptr) return std::vector<uint8_t>(cursor.RecordSize, 0);
  return std::vector<uint8_t>(buffer, buffer + cursor.RecordSize);
}

// A result, a position and a record: the replies of 24, 25 and 35.
uint16_t ReadResultPositionRecord(TDataCursor& cursor, uint8_t* buffer, bool recordFollows) {
  // The order result, position, record is that of the reply. The record is read even when the
  // result is an error, but then it is dropped: the caller's buffer is cleared and the current
  // record stays.
  TRemoteReply& reply = Reply(cursor);
  const uint16_t result = GetResult(reply);
  ReadPosition(cursor);
  if (!recordFollows) return result;
  std::vector<uint8_t>& record = State(cursor).Scratch;
  GetRecord(reply, &record, cursor.RecordSize);
  if (result == 0)
    TakeRecord(cursor, record, buffer);
  else if (buffer != nullptr)
    cursor.ClearRecordBuffer(buffer);
  return result;
}

// The key a request carries for a bound or a search: the caller's key, or
// the current index's key built from the caller's record.
std::vector<uint8_t> SearchKey(TDataCursor& cursor, bool keyGiven, const uint8_t* source) {
  // The flag changes what source points at: a finished key of KeySize bytes, or a whole record
  // from which BuildKey makes one. Either way just the current index's KeySize bytes are sent.
  TDataCursor::TKeyBuffer key{};
  if (keyGiven)
    std::memcpy(key.data(), source, cursor.KeySize);
  else
    cursor.BuildKey(source, key.data());
  return std::vector<uint8_t>(key.begin(), key.begin() + cursor.KeySize);
}

// Serves steps from a batch of records. With ReadAhead 10 the first step asks for ten groups and
// uses one, and the next nine steps in the same direction need no request. Each group brings its
// own position, so the cursor stands on the record handed out last and not at the end of the
// batch.
uint16_t StepRecord(TDataCursor& cursor, uint16_t code, uint8_t* buffer) {
  TRemoteCursorState& state = State(cursor);
  TRemoteReply& kept = state.KeptReply;
  // A step the other way has another code and so starts a new batch from the current position; the
  // groups left over from the old one are dropped. A batch that is used up, or has no bytes left,
  // does the same.
  if (state.LastRequest.Code != code || state.GroupsLeft == 0 || kept.BytesLeft() <= 0) {
    // At least one record is asked for: 0 becomes 1, and 5000 becomes 4096.
    const auto batch = static_cast<uint32_t>(std::clamp(state.ReadAhead, 1, kMaxReadAhead));
    PutGetRecordBatchRequest(Request(cursor), state.Handle, state.Position, batch);
    Exchange(cursor, code, TRepeat::kAllowed);
    // Kept apart from the session's reply, which the next exchange of any cursor overwrites.
    kept.CopyFrom(Reply(cursor));  // TDataCursor.KeepReply
    state.GroupsLeft = batch;
  }
  // A group that does not arrive whole ends the batch with 15002; groups
  // beyond the batch asked for are never read.
  const TRemoteRecordGroup group = GetRecordGroup(kept, &state.Scratch, cursor.RecordSize);
  // Applied before the result is looked at, so that a step past the last record still sets the end
  // flags.
  ApplyPosition(cursor, group.Position);
  --state.GroupsLeft;
  if (group.Result != 0) {
    // After a failed step the rest of the batch is worthless, and the next step has to ask the
    // server again.
    state.GroupsLeft = 0;
    if (buffer != nullptr) cursor.ClearRecordBuffer(buffer);
    return group.Result;
  }
  TakeRecord(cursor, state.Scratch, buffer);
  return 0;
}

TRemoteTextIndexParams TextParamsOf(const TLanguageStringList* stopWords, const TCharSet& space,
                                    const TCharSet& include) {
  TRemoteTextIndexParams params;
  // Tells a missing list from an empty one, which the words alone could not.
  params.HasStopWords = stopWords != nullptr;
  if (stopWords != nullptr)
    for (size_t i = 0; i < stopWords->Count(); ++i) params.StopWords.push_back(stopWords->Strings(i));
  // The sets hold one bit for each character, lowest bit first: character 65 is bit 1 of byte 8.
  // RemoteLoadTextIndexParams packs them the other way round with the same rule.
  for (int c = 0; c < 256; ++c) {
    if ((space[static_cast<size_t>(c / 8)] >> (c % 8)) & 1) params.SpaceChars.set(static_cast<size_t>(c));
    if ((include[static_cast<size_t>(c / 8)] >> (c % 8)) & 1) params.IncludeChars.set(static_cast<size_t>(c));
  }
  return params;
}

}  // namespace

// ---------------------------------------------------------------- open state

void ReadRemoteOpenState(TDataTable& table, const TRemoteTableOpenState& state) {
  // Checks the whole state on copies and stores it at the end, so a refused reply leaves the table
  // as it was. Later code indexes by these counts and offsets without looking again.
  const TDataFileHeader& header = state.DataHeader;
  if (header.Format != TDataFileHeader::kFormat || header.FieldCount != state.Fields.size() ||
      header.FieldCount > TDataFile::kMaxFields || header.RecordSize < kRecordHeaderSize ||
      header.NextPhysicalRecord < 1 || header.LastRecordId < 0 || header.BlobFieldCount < 0 ||
      header.BlobFieldCount > TDataFile::kMaxBlobFields)
    Malformed();
  std::vector<TFieldDescriptor> fields = state.Fields;
  int32_t blobFields = 0;
  for (size_t i = 0; i < fields.size(); ++i) {
    TFieldDescriptor& field = fields[i];
    field.SetStoredSizes();
    // Fields must be numbered 1, 2, 3 and so on without gaps, in the order they stand.
    if (field.Number != static_cast<int32_t>(i + 1) || field.Name.empty()) Malformed();
    // The extra 1 is the byte that stands before a field's value. A field of four bytes at offset
    // 30 takes bytes 30 to 34 and needs a record of at least 35. The sum is made in 64 bits so
    // that a huge offset cannot wrap round.
    if (field.TakesRecordArea() &&
        (field.Offset < kRecordHeaderSize ||
         int64_t{field.Offset} + StoredFieldSize(field.Type, field.Length) + 1 > header.RecordSize))
      Malformed();
    if (field.Type == kFieldBlob) ++blobFields;
  }
  if (blobFields != header.BlobFieldCount) Malformed();
  // Both headers arrive as raw blocks and are taken over whole, so their lengths must be exact.
  if (state.IndexHeader.size() != kIndexBlockSize || state.BlobHeader.size() != TBlobFileHeader::kSize) Malformed();
  TIndexFileHeader indexHeader;
  std::copy(state.IndexHeader.begin(), state.IndexHeader.end(), indexHeader.Bytes.begin());
  if (indexHeader.IndexCount() > kMaxSecondaryIndexes || indexHeader.RecordCount() < 0) Malformed();
  for (int slot = 0; slot < kIndexSlotCount; ++slot) {
    // Slot 0 and the secondary indexes up to the count are in use. Slots above it are ignored,
    // except the text index's, which has a fixed place outside the count.
    if (slot > indexHeader.IndexCount() && slot != kSysTextSlot) continue;
    const TIndexDescriptor index = indexHeader.Descriptor(slot);
    if (index.KeySize > kMaxKeySize || index.FieldCount > kMaxKeyFields) Malformed();
    // An index may name only fields the table has. The internal primary index in slot 0 is excused
    // from that.
    for (uint16_t number : index.FieldNumbers)
      if (number > header.FieldCount && !(slot == 0 && indexHeader.InternalPrimary())) Malformed();
  }
  table.DataFile->Header = header;
  table.DataFile->FieldDescriptors = std::move(fields);
  // What came from the server is not a local change, so neither the descriptors nor the index
  // header count as changed.
  table.DataFile->DescriptorsChanged = false;
  table.IndexFile->Header = indexHeader;
  table.IndexFile->Header.SetHeaderChanged(false);
  table.BlobFile->ReadRemoteHeader(state.BlobHeader.data());
  // A table that is already read-only stays so; the server can add the restriction but not lift
  // it.
  table.ReadOnly = table.ReadOnly || state.OpenedReadOnly;
  table.ReadOnlyAttribute = state.ReadOnlyAttribute;
}

// ---------------------------------------------------------------- open and close

namespace {

// Opens the cursor's table object through its database object; the server
// fills it from the open reply.
TDataTable* OpenTableObject(TDataCursor& cursor) {
  // A negative result is an error code with its sign turned: -100 raises error 100. Table and Open
  // are set before the server has confirmed anything, so that closing after a later failure finds
  // the table object to give back.
  cursor.FieldList.clear();
  TTableOpenFlags flags{.SourceTable = cursor.SourceTable,
                        .ResultSet = cursor.ResultSet,
                        .Temporary = cursor.Temporary,
                        .InMemory = cursor.InMemory,
                        .ExclusiveClone = cursor.ExclusiveClone,
                        .Exclusive = cursor.Exclusive};
  TDataTable* table = nullptr;
  const int32_t result = cursor.Database->OpenTable(cursor.TableName, table, flags);
  if (result < 0) cursor.RaiseCursorError(static_cast<uint16_t>(-result));
  cursor.Table = table;
  cursor.Open = true;
  return table;
}

// The items of an open reply in the session's reply: the table's state
// when the server sends it, the position and the current index.
void TakeOpenReply(TDataCursor& cursor, TDataTable& table) {
  const uint64_t version = cursor.Session().ServerVersion;
  // The server decides by the same facts whether it sends the table's state. Both sides must
  // agree, or each item after this would be misread. The counts are those after OpenTableObject,
  // which therefore has to run first.
  const bool withState =
      OpenCursorReplyHasOpenState(version, cursor.ResultSet, cursor.SourceTable, table.UserCursorCount, table.OpenCount);
  const TOpenCursorReply reply = GetOpenCursorReply(Reply(cursor), withState, version);
  if (withState) ReadRemoteOpenState(table, reply.OpenState);
  // A table object that never received its state cannot hold records.
  if (table.RecordSize() < static_cast<int32_t>(kRecordHeaderSize)) Malformed();
  // The cursor can become read-only here, but one that already is stays read-only.
  if (table.ReadOnly) cursor.ReadOnly = true;
  if (table.ReadOnlyAttribute) cursor.ReadOnlyFiles = cursor.ReadOnly = true;
  cursor.LanguageId = static_cast<uint16_t>(table.LanguageId());
  cursor.SortId = static_cast<uint16_t>(table.SortId());
  GetCollationMap(cursor.LanguageId, cursor.SortId, cursor.CollationMap.data());
  cursor.FieldCount = static_cast<uint16_t>(table.FieldCount());
  cursor.RecordSize = static_cast<uint16_t>(table.RecordSize());
  // The field list and the record buffer are made from the table, so its state and the two sizes
  // above have to be in place.
  cursor.BuildFieldList();
  cursor.RecordBuffer = cursor.NewRecordBuffer();
  cursor.RecordBuffer->SetSize(cursor.RecordSize);
  cursor.RangeFirst = 1;
  // Given their full length once, since RemoteSetRange copies its keys into them without resizing.
  cursor.RangeStartKey.assign(TDataCursor::kRangeKeySize, 0);
  cursor.RangeEndKey.assign(TDataCursor::kRangeKeySize, 0);
  ApplyIndexNumber(cursor, reply.IndexNumber);
  ApplyPosition(cursor, reply.Position);
}

// Closes a cursor whose open failed half-way; the open's own failure is
// the one to report.
void CloseAfterFailedOpen(TDataCursor& cursor) {
  try {
    cursor.CloseCursor(true);
  } catch (...) {
  }
}

// Columns of a result's computed field read the result's own record.
void BindToCursor(TExpToken* node, TDataCursor* cursor) {
  // Walks all children and arguments, because a column can stand at any depth. Nodes without a
  // field number do not read a column and keep their source.
  if (node == nullptr) return;
  if (node->FieldNumber > 0) node->Source = cursor;
  for (TExpToken* child : {node->Left.get(), node->Right.get(), node->Third.get()}) BindToCursor(child, cursor);
  for (TExpNode& argument : node->Arguments) BindToCursor(argument.get(), cursor);
}

// TDataCursor.ReadFieldDescs: the reply's field list becomes the cursor's.
void TakeFieldList(TDataCursor& cursor) {
  TRemoteFieldList list = GetFieldList(Reply(cursor), cursor.Session().ServerVersion);
  if (list.Fields.size() > static_cast<size_t>(TDataFile::kMaxFields)) Malformed();
  // Owns the expression trees, while the fields hold plain pointers to them. Moving an owner into
  // the list does not move the tree, so the pointers stay good.
  std::vector<TExpNode> expressions;
  for (size_t i = 0; i < list.Fields.size(); ++i) {
    TFieldDescriptor& field = list.Fields[i];
    field.SetStoredSizes();
    // A stored column must lie inside the result's record.
    if (field.TakesRecordArea() &&
        (field.Offset < kRecordHeaderSize ||
         int64_t{field.Offset} + StoredFieldSize(field.Type, field.Length) + 1 > cursor.RecordSize))
      Malformed();
    // An empty expression means a plain column; the two lists run side by side by position.
    if (list.Expressions[i].empty()) continue;
    TReadTree read = ReadExpressionTree(list.Expressions[i].data(), list.Expressions[i].size());
    BindToCursor(read.Tree.get(), &cursor);
    field.Expression = read.Tree.get();
    expressions.push_back(std::move(read.Tree));
  }
  // Taken before the fields are moved away in the next call.
  const auto count = static_cast<uint16_t>(list.Fields.size());
  cursor.SetFieldDescs(count, std::move(list.Fields));
  // Stored last, so that trees from an earlier field list are let go after the new list is in
  // place.
  State(cursor).FieldExpressions = std::move(expressions);
}

}  // namespace

void RemoteOpenCursor(TDataCursor& cursor) {
  TRemoteCursorState& state = State(cursor);
  // The handle outlives a close, so a cursor that is opened again skips this request.
  if (state.Handle == 0) {
    PutHandleRequest(Request(cursor), cursor.Database->ServerHandle);
    Exchange(cursor, kRequestCreateCursor, TRepeat::kAllowed);
    state.Handle = Reply(cursor).GetU32();
  }
  // Comes before the open request because reading the reply needs the table object and its counts.
  // If the rest fails, the cursor is closed again and the first error goes on to the caller.
  TDataTable* table = OpenTableObject(cursor);
  try {
    PutOpenCursorRequest(Request(cursor), state.Handle, cursor.TableName, cursor.Exclusive, cursor.ReadOnly,
                         cursor.InMemory);
    Exchange(cursor, kRequestOpenCursor, TRepeat::kAllowed);
    TakeOpenReply(cursor, *table);
  } catch (...) {
    CloseAfterFailedOpen(cursor);
    throw;
  }
}

// Sends nothing: it reads on in the session's reply, which must still be the one that describes
// the result, with no exchange in between.
void RemoteOpenResultCursor(TDataCursor& cursor, bool fieldList) {
  const TRemoteCursorInfo info = GetCursorInfo(Reply(cursor));
  if (info.Handle == 0 || info.TableName.empty()) Malformed();
  // OpenTableObject opens by these names and flags, so they are stored first.
  cursor.StoreTableName(info.TableName);
  cursor.StoreExclusive(info.Exclusive);
  cursor.StoreInMemory(info.InMemory);
  cursor.StoreTemporary(info.Temporary);
  cursor.StoreResultSet(info.ResultSet);
  cursor.StoreSourceTable(info.SourceTable);
  State(cursor).Handle = info.Handle;
  // Keeps RemoteFreeCursor from asking the server to free this handle.
  State(cursor).StatementResult = true;
  TDataTable* table = OpenTableObject(cursor);
  try {
    TakeOpenReply(cursor, *table);
    if (fieldList) TakeFieldList(cursor);
  } catch (...) {
    CloseAfterFailedOpen(cursor);
    throw;
  }
}

// Makes a second cursor at the same place without an open request: the server hands out a cursor
// that is ready, and everything else is copied from the source. Records the source has read ahead
// are not taken over, so the clone fetches its own.
void RemoteCloneCursor(TDataCursor& source, TDataCursor& target) {
  TRemoteCursorState& from = State(source);
  PutPositionRequest(Request(source), from.Handle, from.Position);
  Exchange(source, kRequestCloneCursor, TRepeat::kAllowed);
  const uint32_t handle = Reply(source).GetU32();
  if (handle == 0) Malformed();
  TDataCursor* clone = &target;
  // Freeing the clone frees the server's clone too, also after a failure.
  State(*clone).Handle = handle;
  // These have to be set before OpenTableObject, which passes them on to the database.
  clone->StoreTableName(source.TableName);
  clone->StoreExclusive(source.Exclusive);
  clone->StoreExclusiveClone(source.Exclusive);
  clone->StoreReadOnly(source.ReadOnly);
  clone->StoreInMemory(source.InMemory);
  clone->StoreResultSet(source.ResultSet);
  clone->StoreSourceTable(source.SourceTable);
  TDataTable* table = OpenTableObject(*clone);
  (void)table;
  clone->ReadOnlyFiles = source.ReadOnlyFiles;
  clone->LanguageId = source.LanguageId;
  clone->SortId = source.SortId;
  clone->CollationMap = source.CollationMap;
  // The field list and the buffer are first made from the table, as in an open; the source's own
  // field list then replaces the table's.
  clone->FieldCount = static_cast<uint16_t>(clone->Table->FieldCount());
  clone->RecordSize = static_cast<uint16_t>(clone->Table->RecordSize());
  clone->BuildFieldList();
  clone->RecordBuffer = clone->NewRecordBuffer();
  clone->RecordBuffer->SetSize(clone->RecordSize);
  // The source's field list, its computed fields' expressions copied for
  // the clone, which reads them from its own record.
  std::vector<TFieldDescriptor> fields = source.FieldList;
  std::vector<TExpNode> expressions;
  for (TFieldDescriptor& field : fields) {
    if (field.Expression == nullptr) continue;
    // The clone needs trees of its own: closing the source frees the source's trees, and each tree
    // reads its columns from the cursor it is bound to.
    TExpNode copy = CopyExpressionTree(static_cast<const TExpToken*>(field.Expression));
    BindToCursor(copy.get(), clone);
    field.Expression = copy.get();
    expressions.push_back(std::move(copy));
  }
  clone->SetFieldDescs(source.FieldCount, std::move(fields));
  State(*clone).FieldExpressions = std::move(expressions);
  // The server's clone stands on the source's index, range and record.
  ApplyIndexNumber(*clone, source.IndexNumber());
  clone->RangeActive = source.RangeActive;
  clone->RangeStartKey = source.RangeStartKey;
  clone->RangeEndKey = source.RangeEndKey;
  clone->RangeFirst = source.RangeFirst;
  clone->RangeLast = source.RangeLast;
  // The place is copied in both forms, the one sent to the server and the cursor's own fields, as
  // ApplyPosition keeps them.
  TRemoteCursorState& to = State(*clone);
  to.Position = from.Position;
  to.RecordNumber = from.RecordNumber;
  to.PhysicalRecord = from.PhysicalRecord;
  to.RecordCount = from.RecordCount;
  clone->RecordNumber = source.RecordNumber;
  clone->PhysicalRecord = source.PhysicalRecord;
  clone->Bof = source.Bof;
  clone->Eof = source.Eof;
}

void RemoteReadCursorState(TDataCursor& cursor) {
  // The position must be the next item of the session's reply; no request is sent here.
  TRemoteCursorState& state = State(cursor);
  // Records read ahead before belong to the result as it was.
  state.GroupsLeft = 0;
  state.LastRequest = {};
  ReadPosition(cursor);
}

void RemoteCloseCursor(TDataCursor& cursor) {
  // Tells the server first and then takes down the local side, whatever the server said. The
  // handle is left alone, so the cursor can be opened again with it. An error from closing the
  // table object is kept until everything is reset and raised at the very end.
  TRemoteCursorState& state = State(cursor);
  if (RemoteHoldsBlobValues(cursor)) cursor.FreeAllBlobs(true, false);
  try {
    // When the server has closed its side already there is nothing to ask for.
    if (!state.ServerClosed) {
      PutHandleRequest(Request(cursor), state.Handle);
      Exchange(cursor, kRequestCloseCursor, TRepeat::kAllowed);
    }
  } catch (const platform::EAbort&) {
    // An abort goes on to the caller before the local side is taken down. It is caught first
    // because the next handler takes all standard exceptions.
    throw;
  } catch (const std::exception&) {
    // The cursor closes all the same.
  }
  // The cursor owns its filters, so pointers to them held elsewhere end here.
  for (TFilter* filter : cursor.Filters) delete filter;
  cursor.Filters.clear();
  cursor.Filtered = false;
  cursor.RangeActive = false;
  cursor.RangeStartKey.clear();
  cursor.RangeEndKey.clear();
  if (cursor.RecordBuffer != nullptr) cursor.FreeRecordBuffer(cursor.RecordBuffer);
  cursor.RecordNumber = cursor.RangeFirst = cursor.RangeLast = cursor.PhysicalRecord = 0;
  cursor.Bof = cursor.Eof = false;
  state.Position = {};
  state.RecordNumber = state.PhysicalRecord = state.RecordCount = 0;
  state.GroupsLeft = 0;
  state.LastRequest = {};
  state.FieldExpressions.clear();
  state.ServerPercentSlots = {};
  TDataTable* table = cursor.Table;
  // Let go before the call, because closing may free the table object and the cursor must not
  // point at it afterwards.
  cursor.Table = nullptr;
  const int32_t result = cursor.Database->CloseTable(table, true, cursor.ResultSet, cursor.SourceTable);
  cursor.LanguageId = cursor.SortId = 0;
  cursor.FreeFieldList();
  cursor.FreeIndexInfo();
  cursor.KeyOrder = TKeyOrder{};
  cursor.FieldCount = cursor.RecordSize = 0;
  cursor.HasValidityChecks = cursor.HasDefaults = cursor.HasExpressionFields = cursor.HasAutoIncrement = false;
  cursor.ClearCallbacks();
  cursor.Open = false;
  if (result < 0) cursor.RaiseCursorError(static_cast<uint16_t>(-result));
}

void RemoteFreeCursor(TDataCursor& cursor) {
  TRemoteCursorState& state = State(cursor);
  // Nothing is sent without a handle, for a statement's result, or when the connection is gone;
  // without the last test Exchange would connect anew just to free a cursor.
  if (state.Handle == 0 || cursor.ResultSet || state.StatementResult || !cursor.Session().Connected) return;
  try {
    PutHandleRequest(Request(cursor), state.Handle);
    Exchange(cursor, kRequestFreeCursor, TRepeat::kNever);
  } catch (...) {
    // Freeing the cursor goes on whatever the server says.
  }
  // Cleared even if the request failed, so a second call sends nothing.
  state.Handle = 0;
}

void RemoteRefresh(TDataCursor& cursor) {
  PutPositionRequest(Request(cursor), State(cursor).Handle, State(cursor).Position);
  Exchange(cursor, kRequestRefresh, TRepeat::kAllowed);
  ReadPosition(cursor);
}

void RemoteSuppressAutoInc(TDataCursor& cursor, bool value) {
  PutFlagRequest(Request(cursor), State(cursor).Handle, value);
  Exchange(cursor, kRequestSuppressAutoInc, TRepeat::kAllowed);
  // Set after the server has agreed, so an error leaves both sides with the old setting.
  cursor.SuppressAutoIncrement = value;
}

// Reads a table's header by name while the cursor is closed. The caller's buffer must have room
// for the whole header. A handle made here is kept and serves a later open.
void RemoteReadTableHeader(TDataCursor& cursor, uint8_t* header) {
  TRemoteCursorState& state = State(cursor);
  if (state.Handle == 0) {
    PutHandleRequest(Request(cursor), cursor.Database->ServerHandle);
    Exchange(cursor, kRequestCreateCursor, TRepeat::kAllowed);
    state.Handle = Reply(cursor).GetU32();
  }
  PutTableNameRequest(Request(cursor), state.Handle, cursor.TableName, cursor.InMemory);
  Exchange(cursor, kRequestGetDataHeader, TRepeat::kAllowed);
  Reply(cursor).GetExact(header, TDataFileHeader::kSize);
}

void RemoteLoadTextIndexParams(TDataCursor& cursor) {
  if (cursor.ParamsLoaded) return;
  // Older servers are not asked: the cursor keeps the values it has and still counts as loaded, so
  // the question does not come up again.
  if (cursor.Session().ServerVersion >= kServer30400) {
    PutHandleRequest(Request(cursor), State(cursor).Handle);
    Exchange(cursor, kRequestTextIndexParams, TRepeat::kAllowed);
    const TRemoteTextIndexParams params = GetTextIndexParams(Reply(cursor));
    TCharSet space{};
    TCharSet include{};
    for (int c = 0; c < 256; ++c) {
      if (params.SpaceChars.test(static_cast<size_t>(c))) space[static_cast<size_t>(c / 8)] |= 1 << (c % 8);
      if (params.IncludeChars.test(static_cast<size_t>(c))) include[static_cast<size_t>(c / 8)] |= 1 << (c % 8);
    }
    // The whole reply has been read by now, so a failed request leaves the old words and sets in
    // place and the parameters not loaded.
    cursor.StopWords.Clear();
    for (const std::string& word : params.StopWords) cursor.StopWords.Add(word);
    cursor.SpaceChars = space;
    cursor.IncludeChars = include;
  }
  cursor.ParamsLoaded = true;
}

// ---------------------------------------------------------------- navigation

void RemoteSetToBegin(TDataCursor& cursor) {
  PutHandleRequest(Request(cursor), State(cursor).Handle);
  Exchange(cursor, kRequestSetToBegin, TRepeat::kAllowed);
  ReadPosition(cursor);
}

void RemoteSetToEnd(TDataCursor& cursor) {
  PutHandleRequest(Request(cursor), State(cursor).Handle);
  Exchange(cursor, kRequestSetToEnd, TRepeat::kAllowed);
  ReadPosition(cursor);
}

// Failures come as exceptions, so the answer is always true. Where the cursor really stands is in
// RecordNumber, which the reply has set.
bool RemoteSetToRecordNumber(TDataCursor& cursor, int32_t n) {
  PutSetToRecordNumberRequest(Request(cursor), State(cursor).Handle, n);
  Exchange(cursor, kRequestSetToRecNo, TRepeat::kAllowed);
  ReadPosition(cursor);
  return true;
}

void RemoteSetRange(TDataCursor& cursor, bool keyGiven, const uint8_t* start, int32_t startFieldCount,
                    const uint8_t* end, int32_t endFieldCount) {
  // Without an index there are no keys to bound, so the call does nothing. A missing start or end
  // is sent as no key at all, which is not the same as a key of zeros.
  if (cursor.IsNaturalOrder()) return;
  std::vector<uint8_t> startKey;
  std::vector<uint8_t> endKey;
  if (start != nullptr) startKey = SearchKey(cursor, keyGiven, start);
  if (end != nullptr) endKey = SearchKey(cursor, keyGiven, end);
  PutSetRangeRequest(Request(cursor), State(cursor).Handle, State(cursor).Position,
                     start != nullptr ? &startKey : nullptr, startFieldCount, end != nullptr ? &endKey : nullptr,
                     endFieldCount, cursor.KeySize);
  Exchange(cursor, kRequestSetRange, TRepeat::kAllowed);
  ReadPosition(cursor);
  // Kept for a clone, which asks for the same range.
  std::fill(cursor.RangeStartKey.begin(), cursor.RangeStartKey.end(), 0);
  // Cleared before the copy, so that no bytes of a longer, earlier key remain and a missing bound
  // is kept as zeros.
  std::fill(cursor.RangeEndKey.begin(), cursor.RangeEndKey.end(), 0);
  std::copy(startKey.begin(), startKey.end(), cursor.RangeStartKey.begin());
  std::copy(endKey.begin(), endKey.end(), cursor.RangeEndKey.begin());
  cursor.RangeActive = true;
}

void RemoteResetRange(TDataCursor& cursor) {
  if (cursor.IsNaturalOrder()) return;
  PutPositionRequest(Request(cursor), State(cursor).Handle, State(cursor).Position);
  Exchange(cursor, kRequestResetRange, TRepeat::kAllowed);
  ReadPosition(cursor);
  // Only after the server has lifted the range; an error leaves it active on both sides.
  cursor.RangeActive = false;
}

// ---------------------------------------------------------------- key search

void RemoteSelectIndex(TDataCursor& cursor, const std::string& name) {
  // Saves the request when that index is current already. The second test is needed so that a
  // matching name does not keep the cursor in natural order.
  if (SameNameIgnoringCase(name, cursor.IndexName) && cursor.IndexNumber() != TDataCursor::kNoIndex) return;
  PutSelectIndexRequest(Request(cursor), State(cursor).Handle, State(cursor).Position, name);
  Exchange(cursor, kRequestSetIndexName, TRepeat::kAllowed);
  const uint8_t number = Reply(cursor).GetU8();
  ReadPosition(cursor);
  ApplyIndexNumber(cursor, number);
  // A range belongs to the index it was set on and ends with the change.
  cursor.RangeActive = false;
}

// Here the result is a yes or no, nonzero for found, unlike the record reads, where 0 is success.
// The server is told whether a record is wanted, and the reply holds one in that case alone. A
// record that comes becomes the current one, found or not.
bool RemoteFind(TDataCursor& cursor, bool keyGiven, const uint8_t* source, int32_t fieldCount, bool nearest,
                uint8_t partialLength, uint8_t* recordOut) {
  const std::vector<uint8_t> key = SearchKey(cursor, keyGiven, source);
  PutFindRequest(Request(cursor), State(cursor).Handle, State(cursor).Position, key, fieldCount, nearest,
                 partialLength, recordOut != nullptr);
  Exchange(cursor, kRequestFind, TRepeat::kAllowed);
  TRemoteReply& reply = Reply(cursor);
  const uint16_t found = GetResult(reply);
  ReadPosition(cursor);
  if (recordOut != nullptr) {
    std::vector<uint8_t>& record = State(cursor).Scratch;
    GetRecord(reply, &record, cursor.RecordSize);
    TakeRecord(cursor, record, recordOut);
  }
  return found != 0;
}

void RemoteAddSecondaryIndex(TDataCursor& cursor, const TIndexDescriptor& definition, bool flag) {
  PutAddSecondaryIndexRequest(Request(cursor), State(cursor).Handle, State(cursor).Position, definition, flag);
  // Not repeated: if just the reply was lost, the index exists already.
  Exchange(cursor, kRequestAddSecondaryIndex, TRepeat::kNever);
  ReadPosition(cursor);
}

void RemoteDeleteIndex(TDataCursor& cursor, const std::string& name, bool flag) {
  PutDeleteIndexRequest(Request(cursor), State(cursor).Handle, State(cursor).Position, name, flag);
  Exchange(cursor, kRequestDeleteIndex, TRepeat::kNever);
  // The reply names the index that is current after the deletion, and the cursor follows it.
  const uint8_t number = Reply(cursor).GetU8();
  ReadPosition(cursor);
  ApplyIndexNumber(cursor, number);
}

// ---------------------------------------------------------------- bookmarks and locks

std::vector<uint8_t> RemoteReadBookmark(const TDataCursor& cursor) {
  // Needs no request, since the key is part of the position kept here. It is cut or filled with
  // zeros to the key length: a key of 8 bytes with a length of 12 gets four zeros at the end.
  const TRemotePosition& position = cursor.RemoteState->Position;
  std::vector<uint8_t> bookmark(cursor.GetKeyLength(), 0);
  std::copy_n(position.Key.begin(), std::min(position.Key.size(), bookmark.size()), bookmark.begin());
  return bookmark;
}

bool RemoteSetToBookmark(TDataCursor& cursor, const std::vector<uint8_t>& bookmark, bool nearest,
                         bool skipReadAccess) {
  PutSetToBookmarkRequest(Request(cursor), State(cursor).Handle, bookmark, nearest, skipReadAccess);
  Exchange(cursor, kRequestSetToBookmark, TRepeat::kAllowed);
  const uint16_t found = GetResult(Reply(cursor));
  ReadPosition(cursor);
  // Nonzero means found, as in RemoteFind.
  return found != 0;
}

uint16_t RemoteSetToCursor(TDataCursor& cursor, TDataCursor& other) {
  // A handle has a meaning within its own session alone, so a local cursor or one of another
  // session is answered here. The sessions are compared by address.
  if (!other.IsRemote() || &other.Session() != &cursor.Session()) return kRecordNotFound;
  PutSetToCursorRequest(Request(cursor), State(cursor).Handle, State(cursor).Position, State(other).Handle,
                        State(other).Position);
  Exchange(cursor, kRequestSetToCursor, TRepeat::kAllowed);
  const uint16_t result = GetResult(Reply(cursor));
  ReadPosition(cursor);
  return result;
}

void RemoteUnlockRecord(TDataCursor& cursor, int32_t n) {
  PutUnlockRecordRequest(Request(cursor), State(cursor).Handle, State(cursor).Position, n);
  // Unlike taking a lock, giving it back twice ends the same, so it may be repeated. No position
  // is read from this reply.
  Exchange(cursor, kRequestWriteUnlockRecord, TRepeat::kAllowed);
}

// The request wants the three header flags in the opposite order, data, index, blob. They are all
// plain flags, so the compiler would not notice a mix-up.
void RemoteFlushBuffers(TDataCursor& cursor, bool force, bool trim, bool blobHeader, bool indexHeader,
                        bool dataHeader) {
  PutFlushBuffersRequest(Request(cursor), State(cursor).Handle, force, trim, dataHeader, indexHeader, blobHeader);
  Exchange(cursor, kRequestFlushBuffers, TRepeat::kAllowed);
}

void RemoteFlushOSBuffers(TDataCursor& cursor) {
  PutHandleRequest(Request(cursor), State(cursor).Handle);
  Exchange(cursor, kRequestFlushOsBuffers, TRepeat::kAllowed);
}

// ---------------------------------------------------------------- reading and posting

uint16_t RemoteGetCurrentRecord(TDataCursor& cursor, uint8_t* buffer, bool lock) {
  // The caller's buffer goes out with the request and is then overwritten by the record that comes
  // back.
  PutGetCurrentRecordRequest(Request(cursor), State(cursor).Handle, State(cursor).Position,
                             RecordOf(cursor, buffer), lock);
  // Taking a lock twice is not the same as taking it once.
  Exchange(cursor, kRequestGetCurRecord, lock ? TRepeat::kNever : TRepeat::kAllowed);
  return ReadResultPositionRecord(cursor, buffer, true);
}

uint16_t RemoteGetNextRecord(TDataCursor& cursor, uint8_t* buffer) {
  return StepRecord(cursor, kRequestGetNextRecord, buffer);
}

uint16_t RemoteGetPriorRecord(TDataCursor& cursor, uint8_t* buffer) {
  return StepRecord(cursor, kRequestGetPriorRecord, buffer);
}

// The count goes in as the number wanted and comes out as the number received; a negative one asks
// for none. With 10 wanted, 7 received and records of 100 bytes, the buffer is filled at 0, 100
// and so on up to 600. The cursor's current record is not touched, and if anything raises, the
// count keeps its value.
uint16_t RemoteReadRecordBlock(TDataCursor& cursor, int32_t& count, uint8_t* buffer) {
  const int32_t wanted = std::max(count, 0);
  PutReadRecordBlockRequest(Request(cursor), State(cursor).Handle, State(cursor).Position,
                            static_cast<uint32_t>(wanted));
  Exchange(cursor, kRequestReadRecordBlock, TRepeat::kAllowed);
  TRemoteReply& reply = Reply(cursor);
  const uint16_t result = GetResult(reply);
  ReadPosition(cursor);
  const int32_t copied = reply.GetI32();
  // More records than were asked for would run past the caller's buffer.
  if (copied < 0 || copied > wanted) Malformed();
  for (int32_t i = 0; i < copied; ++i) {
    if (buffer != nullptr) {
      reply.GetExact(buffer + static_cast<size_t>(i) * cursor.RecordSize, cursor.RecordSize);
    } else if (reply.SkipItem() != cursor.RecordSize) {
      // Without a buffer the records are passed over, as GETNEXTRECORD's are.
      Malformed();
    }
  }
  count = copied;
  return result;
}

// Fills the caller's buffer whatever the result says and leaves the cursor's own record alone, in
// contrast to RemoteGetCurrentRecord. Without a buffer the record is checked and passed over.
uint16_t RemoteCloneCurrentRecord(TDataCursor& cursor, uint8_t* buffer) {
  PutPositionRequest(Request(cursor), State(cursor).Handle, State(cursor).Position);
  Exchange(cursor, kRequestCloneCurRecord, TRepeat::kAllowed);
  TRemoteReply& reply = Reply(cursor);
  const uint16_t result = GetResult(reply);
  ReadPosition(cursor);
  std::vector<uint8_t>& record = State(cursor).Scratch;
  GetRecord(reply, buffer != nullptr ? &record : nullptr, cursor.RecordSize);
  if (buffer != nullptr) std::memcpy(buffer, record.data(), cursor.RecordSize);
  return result;
}

namespace {

// The open value a record's blob field holds a handle of, if any.
TBlobBuffer* HeldValueOf(TDataCursor& cursor, const TFieldDescriptor& field, const std::vector<uint8_t>& record) {
  // The four bytes after the field's first byte are either the first block of a stored value or,
  // when negative, the handle of a value the cursor has open.
  const int32_t reference = platform::GetI32(record.data() + field.Offset + 1);
  if (reference >= 0) return nullptr;
  for (TBlobBuffer* value : cursor.OpenBlobs)
    if (value->Handle == NegateHandle(reference)) return value;
  return nullptr;
}

// The changed values a record takes to a server that holds no values of
// the client: in the record sent, a changed value's field carries minus its
// place in the list (from 1), any other open value's field its stored first
// block, so the server never sees a handle of the client.
std::vector<std::vector<uint8_t>> TakeHeldValues(TDataCursor& cursor, std::vector<uint8_t>& record,
                                                 std::vector<TBlobBuffer*>& sent) {
  // The record must be a copy, because its handles are overwritten here while the caller's buffer
  // has to keep them. With two changed values and an untouched one stored at block 40, their
  // fields carry -1, -2 and 40. Servers that hold the values themselves get the record as it is.
  std::vector<std::vector<uint8_t>> values;
  if (!RemoteHoldsBlobValues(cursor)) return values;
  for (const TFieldDescriptor& field : cursor.FieldList) {
    if (field.Type != kFieldBlob || !field.TakesRecordArea()) continue;
    TBlobBuffer* value = HeldValueOf(cursor, field, record);
    if (value == nullptr) continue;
    if (value->Modified) {
      values.push_back(value->Data);
      // Kept in step with the list of values, so the caller can mark just these as stored once the
      // post has succeeded.
      sent.push_back(value);
      // The size is read after the value was added, so the first one gets -1; 0 would look like a
      // stored block.
      platform::PutI32(record.data() + field.Offset + 1, -static_cast<int32_t>(values.size()));
    } else {
      platform::PutI32(record.data() + field.Offset + 1, value->FirstBlock);
    }
  }
  return values;
}

// After a post the sent values are stored; temporary ones go, as after a
// local post.
void AfterHeldValuesPosted(TDataCursor& cursor, const std::vector<TBlobBuffer*>& sent) {
  // Reached after the server has accepted the post. When it refuses, the values stay changed and a
  // new try sends them again. The marks are cleared before the temporary values are let go.
  if (!RemoteHoldsBlobValues(cursor)) return;
  for (TBlobBuffer* value : sent) value->Modified = false;
  cursor.FreeAllBlobs(false, false);
}

}  // namespace

// Never repeated: if the record was stored and just the reply was lost, a second request would add
// it twice.
void RemoteAppendRecord(TDataCursor& cursor, uint8_t* buffer, bool reposition) {
  std::vector<uint8_t> record = RecordOf(cursor, buffer);
  std::vector<TBlobBuffer*> sent;
  const std::vector<std::vector<uint8_t>> values = TakeHeldValues(cursor, record, sent);
  PutAppendRecordRequest(Request(cursor), State(cursor).Handle, State(cursor).Position, record, reposition, values,
                         cursor.Session().ServerVersion);
  Exchange(cursor, kRequestAppendRecord, TRepeat::kNever);
  ReadPosition(cursor);
  AfterHeldValuesPosted(cursor, sent);
}

void RemoteModifyRecord(TDataCursor& cursor, uint8_t* buffer, bool releaseLock, bool reposition) {
  std::vector<uint8_t> record = RecordOf(cursor, buffer);
  std::vector<TBlobBuffer*> sent;
  const std::vector<std::vector<uint8_t>> values = TakeHeldValues(cursor, record, sent);
  PutModifyRecordRequest(Request(cursor), State(cursor).Handle, State(cursor).Position, record, releaseLock,
                         reposition, values, cursor.Session().ServerVersion);
  // If the reply is lost the error goes to the caller, who cannot tell from it whether the change
  // was made.
  Exchange(cursor, kRequestModifyRecord, TRepeat::kNever);
  ReadPosition(cursor);
  AfterHeldValuesPosted(cursor, sent);
}

// The record held by the client goes along with the position. No repetition here either, since the
// record may be gone already.
void RemoteDeleteRecord(TDataCursor& cursor, const uint8_t* buffer, bool reposition) {
  // The values held for the record go with it.
  if (RemoteHoldsBlobValues(cursor)) cursor.FreeAllBlobs(true, false);
  PutDeleteRecordRequest(Request(cursor), State(cursor).Handle, State(cursor).Position, RecordOf(cursor, buffer),
                         reposition);
  Exchange(cursor, kRequestDeleteRecord, TRepeat::kNever);
  ReadPosition(cursor);
}

void RemoteCancelRecord(TDataCursor& cursor) {
  // Servers before this version are not told; for them cancelling is a matter of the client alone.
  if (cursor.Session().ServerVersion < kServer30900) return;
  PutHandleRequest(Request(cursor), State(cursor).Handle);
  Exchange(cursor, kRequestCancelRecord, TRepeat::kAllowed);
}

// ---------------------------------------------------------------- blobs

bool RemoteHoldsBlobValues(const TDataCursor& cursor) { return cursor.Session().ServerVersion >= kServer31100; }

// Fetches a stored value with a record made up for the purpose: zeros, except for the record
// number and the blob field that point to the value. The data is stored last, so a failure leaves
// the value as it was.
void RemoteLoadBlobValue(TDataCursor& cursor, TBlobBuffer& value) {
  // The stored value as the table's field holds it: the record's place,
  // the first block and the revision, which the server checks.
  TFieldDescriptor field;
  cursor.GetTableFieldDesc(value.FieldNumber, field);
  // The field takes nine bytes: one that says it holds something, four for the first block and
  // four for the revision. At offset 20 the record must have at least 29 bytes.
  if (field.Type != kFieldBlob || int64_t{field.Offset} + 9 > cursor.RecordSize) Malformed();
  std::vector<uint8_t> record(cursor.RecordSize, 0);
  platform::PutI32(record.data() + 1, value.RecordNumber);
  record[field.Offset] = 1;
  platform::PutI32(record.data() + field.Offset + 1, value.FirstBlock);
  platform::PutI32(record.data() + field.Offset + 5, value.Revision);
  // Everything from the start: the whole value ends before the length
  // asked for, which the server answers with 8711 and the value.
  PutGetBlobRequest(Request(cursor), State(cursor).Handle, value.FieldNumber, record, 0, INT32_MAX, true);
  Exchange(cursor, kRequestGetBlob, TRepeat::kAllowed);
  TRemoteReply& reply = Reply(cursor);
  const uint16_t result = GetResult(reply);
  std::vector<uint8_t> data = reply.GetBytes(INT32_MAX);
  const int32_t claimed = reply.GetI32();
  // The length is sent a second time as a number, and both must agree.
  if (claimed < 0 || static_cast<size_t>(claimed) != data.size()) Malformed();
  if (result != 0 && result != kEndOfBlob) cursor.RaiseCursorError(result);
  value.Data = std::move(data);
  value.Modified = false;
}

namespace {

// A record the server gave back in place of the caller's.
void ReadRecordInto(TDataCursor& cursor, uint8_t* record) {
  // The server may have changed the blob field, so later calls for this value must send this
  // record and not an older copy.
  Reply(cursor).GetExact(record, cursor.RecordSize);
}

}  // namespace

uint16_t RemoteOpenBlob(TDataCursor& cursor, uint16_t field, uint8_t* record, int32_t& size, bool temporary,
                        bool tableFieldList, uint8_t mode) {
  size = 0;
  PutOpenBlobRequest(Request(cursor), State(cursor).Handle, State(cursor).Position, field, RecordOf(cursor, record),
                     {static_cast<uint8_t>(temporary), static_cast<uint8_t>(tableFieldList), mode});
  // A repetition could open the value a second time, so none is made.
  Exchange(cursor, kRequestOpenBlob, TRepeat::kNever);
  const uint16_t result = GetResult(Reply(cursor));
  ReadRecordInto(cursor, record);
  // The result and the record are taken out as well before the size is asked for, because that
  // request replaces the reply.
  ReadPosition(cursor);
  // The open reply holds no size: the value's size is asked for at once.
  if (result == 0) return RemoteGetBlobSize(cursor, field, record, tableFieldList, size);
  return result;
}

uint16_t RemoteFreeBlob(TDataCursor& cursor, uint16_t field, uint8_t* record, bool remoteFlag, bool tableFieldList) {
  PutFreeBlobRequest(Request(cursor), State(cursor).Handle, field, RecordOf(cursor, record),
                     {static_cast<uint8_t>(remoteFlag), static_cast<uint8_t>(tableFieldList)});
  // The reply holds a result and the record, but no position.
  Exchange(cursor, kRequestFreeBlob, TRepeat::kNever);
  const uint16_t result = GetResult(Reply(cursor));
  ReadRecordInto(cursor, record);
  return result;
}

// Negative offsets and lengths count as 0. A nonzero result can still come with data: asking for
// 100 bytes of a value that has 60 left gives 8711 and a count of 60. The destination must hold
// length bytes.
uint16_t RemoteGetBlob(TDataCursor& cursor, uint16_t field, const uint8_t* record, bool tableFieldList,
                       int32_t& count, int32_t length, uint8_t* destination, int32_t offset) {
  count = 0;
  PutGetBlobRequest(Request(cursor), State(cursor).Handle, field, RecordOf(cursor, record),
                    static_cast<uint32_t>(std::max(offset, 0)), static_cast<uint32_t>(std::max(length, 0)),
                    tableFieldList);
  Exchange(cursor, kRequestGetBlob, TRepeat::kAllowed);
  TRemoteReply& reply = Reply(cursor);
  const uint16_t result = GetResult(reply);
  // Never more than the caller's destination holds, whatever the server
  // claims.
  const uint32_t got = reply.GetItem(destination, static_cast<size_t>(std::max(length, 0)));
  const int32_t claimed = reply.GetI32();
  if (claimed < 0 || static_cast<uint32_t>(claimed) != got) Malformed();
  count = claimed;
  return result;
}

uint16_t RemotePutBlob(TDataCursor& cursor, uint16_t field, uint8_t* record, bool tableFieldList, int32_t length,
                       const uint8_t* source, int32_t offset) {
  const std::vector<uint8_t> data(source, source + std::max(length, 0));
  PutPutBlobRequest(Request(cursor), State(cursor).Handle, field, RecordOf(cursor, record),
                    static_cast<uint32_t>(std::max(offset, 0)), data, tableFieldList);
  // Writing the same bytes to the same place twice gives the same value, so this may be repeated;
  // the same goes for cutting a value to a given size.
  Exchange(cursor, kRequestPutBlob, TRepeat::kAllowed);
  const uint16_t result = GetResult(Reply(cursor));
  ReadRecordInto(cursor, record);
  return result;
}

uint16_t RemoteTruncateBlob(TDataCursor& cursor, uint16_t field, uint8_t* record, bool tableFieldList,
                            int32_t newSize) {
  PutTruncateBlobRequest(Request(cursor), State(cursor).Handle, field, RecordOf(cursor, record),
                         static_cast<uint32_t>(std::max(newSize, 0)), tableFieldList);
  Exchange(cursor, kRequestTruncateBlob, TRepeat::kAllowed);
  const uint16_t result = GetResult(Reply(cursor));
  ReadRecordInto(cursor, record);
  return result;
}

uint16_t RemoteGetBlobSize(TDataCursor& cursor, uint16_t field, const uint8_t* record, bool tableFieldList,
                           int32_t& size) {
  PutGetBlobSizeRequest(Request(cursor), State(cursor).Handle, field, RecordOf(cursor, record), tableFieldList);
  Exchange(cursor, kRequestGetBlobSize, TRepeat::kAllowed);
  TRemoteReply& reply = Reply(cursor);
  const uint16_t result = GetResult(reply);
  size = reply.GetI32();
  // The size is set by now, but the caller gets an error in place of a negative one.
  if (size < 0) Malformed();
  return result;
}

void RemoteFreeAllBlobs(TDataCursor& cursor, bool all) {
  PutFlagRequest(Request(cursor), State(cursor).Handle, all);
  Exchange(cursor, kRequestFreeAllBlobs, TRepeat::kAllowed);
}

// ---------------------------------------------------------------- filters

void RemoteAddFilter(TDataCursor& cursor, TFilter* filter) {
  // The order of the three flags is part of the request.
  const std::array<uint8_t, 3> options{static_cast<uint8_t>(filter->AfterOthers),
                                       static_cast<uint8_t>(filter->SelectiveOnly),
                                       static_cast<uint8_t>(filter->CountRanges)};
  const uint64_t version = cursor.Session().ServerVersion;
  // The server cannot run a callback, so it asks the client for each such record while it works;
  // TCursorCallbacks answers. No expression is sent, and the reply has a handle but no level.
  if (filter->IsCallback) {
    PutAddCallbackFilterRequest(Request(cursor), State(cursor).Handle, options, version);
    Exchange(cursor, kRequestAddCallbackFilter, TRepeat::kNever);
    filter->ServerHandle = Reply(cursor).GetI32();
    return;
  }
  std::vector<uint8_t> tree;
  if (version >= kServer30400) {
    WriteExpressionTree(filter->Expression.get(), tree);
  } else {
    // Older servers read only the linked form; the filter keeps its own
    // tree in the argument form.
    TExpNode linked = CopyExpressionTree(filter->Expression.get());
    ConvertToLinkedForm(linked.get());
    WriteLinkedExpressionTree(linked.get(), tree);
  }
  PutAddExprFilterRequest(Request(cursor), State(cursor).Handle, tree, true, options, version);
  // A repetition could leave a second filter on the server whose handle nobody knows.
  Exchange(cursor, kRequestAddExprFilter, TRepeat::kNever);
  TRemoteReply& reply = Reply(cursor);
  // Stored before the level is checked, so that the filter can still be dropped on the server if
  // the check fails.
  filter->ServerHandle = reply.GetI32();
  const uint8_t level = reply.GetU8();
  if (level > 2) Malformed();
  filter->OptimizeLevel = level;
}

// No filter at all is sent as handle 0. The filter object itself is not freed here.
void RemoteDropFilter(TDataCursor& cursor, TFilter* filter) {
  PutFilterHandleRequest(Request(cursor), State(cursor).Handle, State(cursor).Position,
                         filter != nullptr ? static_cast<uint32_t>(filter->ServerHandle) : 0);
  Exchange(cursor, kRequestDropFilter, TRepeat::kNever);
  ReadPosition(cursor);
}

void RemoteActivateFilter(TDataCursor& cursor, TFilter* filter, bool active) {
  PutFilterHandleRequest(Request(cursor), State(cursor).Handle, State(cursor).Position,
                         filter != nullptr ? static_cast<uint32_t>(filter->ServerHandle) : 0);
  // Switches to a given state and does not toggle, so doing it twice is harmless, in contrast to
  // dropping.
  Exchange(cursor, active ? kRequestActivateFilter : kRequestDeactivateFilter, TRepeat::kAllowed);
  ReadPosition(cursor);
}

// ---------------------------------------------------------------- whole-table operations

namespace {

// Operations on whole tables work while the cursor is closed, but still need a cursor on the
// server. The handle is kept and serves a later open.
void EnsureHandle(TDataCursor& cursor) {
  TRemoteCursorState& state = State(cursor);
  if (state.Handle != 0) return;
  PutHandleRequest(Request(cursor), cursor.Database->ServerHandle);
  Exchange(cursor, kRequestCreateCursor, TRepeat::kAllowed);
  state.Handle = Reply(cursor).GetU32();
}

}  // namespace

namespace {

// A table definition as CREATETABLE and RESTRUCTURETABLE carry it.
TRemoteTableDefinition DefinitionOf(uint16_t languageId, uint16_t sortId, uint16_t userMajorVersion,
                                    uint16_t userMinorVersion, bool encrypted, const std::string& password,
                                    const std::string& description, uint16_t blobBlockSize, uint16_t fieldCount,
                                    const std::vector<TFieldDescriptor>& fieldDescs, uint8_t indexCount,
                                    const std::vector<TIndexDescriptor>& indexDescs,
                                    const TLanguageStringList* stopWords, const TCharSet& spaceChars,
                                    const TCharSet& includeChars) {
  TRemoteTableDefinition definition;
  definition.LanguageId = static_cast<int16_t>(languageId);
  definition.SortId = static_cast<int16_t>(sortId);
  definition.UserMajorVersion = static_cast<int16_t>(userMajorVersion);
  definition.UserMinorVersion = static_cast<int16_t>(userMinorVersion);
  definition.Encrypted = encrypted;
  definition.Password = password;
  definition.Description = description;
  definition.BlobBlockSize = blobBlockSize;
  // A count larger than the list takes just what is there: a count of 5 with 3 descriptors gives
  // 3.
  definition.Fields.assign(fieldDescs.begin(), fieldDescs.begin() + std::min<size_t>(fieldCount, fieldDescs.size()));
  // One more than the count, because slot 0 comes before the secondary indexes: a count of 2 takes
  // slots 0, 1 and 2.
  definition.Indexes.assign(indexDescs.begin(),
                            indexDescs.begin() + std::min<size_t>(size_t{indexCount} + 1, indexDescs.size()));
  // The text index has its fixed slot behind the others and travels on its own, when the list
  // reaches that far.
  if (indexDescs.size() > kSysTextSlot) definition.TextIndex = indexDescs[kSysTextSlot];
  definition.TextParams = TextParamsOf(stopWords, spaceChars, includeChars);
  return definition;
}

}  // namespace

void RemoteCreateTable(TDataCursor& cursor, uint16_t languageId, uint16_t sortId, uint16_t userMajorVersion,
                       uint16_t userMinorVersion, bool encrypted, const std::string& password,
                       const std::string& description, uint16_t blobBlockSize, uint16_t fieldCount,
                       const std::vector<TFieldDescriptor>& fieldDescs, uint8_t indexCount,
                       const std::vector<TIndexDescriptor>& indexDescs, bool allowInternalPrimary,
                       const TLanguageStringList* stopWords, const std::array<uint8_t, 32>& spaceChars,
                       const std::array<uint8_t, 32>& includeChars, bool overwrite) {
  const TRemoteTableDefinition definition =
      DefinitionOf(languageId, sortId, userMajorVersion, userMinorVersion, encrypted, password, description,
                   blobBlockSize, fieldCount, fieldDescs, indexCount, indexDescs, stopWords, spaceChars, includeChars);
  // Has to come before the request is built, since it may run an exchange of its own in the same
  // buffer.
  EnsureHandle(cursor);
  PutCreateTableRequest(Request(cursor), State(cursor).Handle, cursor.TableName, cursor.InMemory, cursor.Temporary,
                        definition, allowInternalPrimary, overwrite, cursor.Session().ServerVersion);
  // If the table was made and just the reply was lost, a second request would meet the new table.
  Exchange(cursor, kRequestCreateTable, TRepeat::kNever);
}

void RemoteRestructureTable(TDataCursor& cursor, uint16_t languageId, uint16_t sortId, uint16_t userMajorVersion,
                            uint16_t userMinorVersion, bool encrypted, const std::string& password,
                            const std::string& description, uint16_t blobBlockSize, uint16_t fieldCount,
                            const std::vector<TFieldDescriptor>& fieldDescs, uint8_t indexCount,
                            const std::vector<TIndexDescriptor>& indexDescs, bool allowInternalPrimary,
                            int32_t lastAutoIncValue, const TLanguageStringList* stopWords,
                            const std::array<uint8_t, 32>& spaceChars, const std::array<uint8_t, 32>& includeChars,
                            bool discardBackups, bool hasProgressHandler, bool hasDataLostHandler) {
  const TRemoteTableDefinition definition =
      DefinitionOf(languageId, sortId, userMajorVersion, userMinorVersion, encrypted, password, description,
                   blobBlockSize, fieldCount, fieldDescs, indexCount, indexDescs, stopWords, spaceChars, includeChars);
  EnsureHandle(cursor);
  // The two handler flags tell the server whether anyone here wants its progress and lost-data
  // callbacks.
  PutRestructureTableRequest(Request(cursor), State(cursor).Handle, cursor.TableName, cursor.InMemory, definition,
                             allowInternalPrimary, lastAutoIncValue, discardBackups, hasProgressHandler,
                             hasDataLostHandler, cursor.Session().ServerVersion);
  // The server's progress and lost-data questions come back as callbacks
  // while it works; the request itself changes the table, so it is never
  // sent twice.
  Exchange(cursor, kRequestRestructureTable, TRepeat::kNever);
}

void RemoteDeleteTable(TDataCursor& cursor) {
  // The table is named in the request, so the cursor need not be open.
  EnsureHandle(cursor);
  PutTableNameRequest(Request(cursor), State(cursor).Handle, cursor.TableName, cursor.InMemory);
  Exchange(cursor, kRequestDeleteTable, TRepeat::kNever);
}

void RemoteRenameTable(TDataCursor& cursor, const std::string& newName) {
  EnsureHandle(cursor);
  PutRenameTableRequest(Request(cursor), State(cursor).Handle, cursor.TableName, cursor.InMemory, newName);
  // The cursor keeps its old table name; nothing here changes it.
  Exchange(cursor, kRequestRenameTable, TRepeat::kNever);
}

void RemoteEmptyTable(TDataCursor& cursor) {
  // Works on the table the cursor has open: no handle is made and no name is sent, so the cursor
  // must be open. The reply brings the position in the emptied table.
  PutHandleRequest(Request(cursor), State(cursor).Handle);
  Exchange(cursor, kRequestEmptyTable, TRepeat::kNever);
  ReadPosition(cursor);
}

bool RemoteRepairTable(TDataCursor& cursor, bool verifyOnly, bool adoptBlobOwners, bool hasProgressHandler,
                       bool hasLogHandler, bool rebuildIndexes) {
  EnsureHandle(cursor);
  PutRepairTableRequest(Request(cursor), State(cursor).Handle, cursor.TableName, cursor.InMemory, verifyOnly,
                        adoptBlobOwners, hasProgressHandler, hasLogHandler, rebuildIndexes,
                        cursor.Session().ServerVersion);
  // A verification changes nothing and may be asked again.
  Exchange(cursor, kRequestRepairTable, verifyOnly ? TRepeat::kAllowed : TRepeat::kNever);
  // A nonzero result means yes. Log lines and progress have already reached the cursor's
  // procedures during the exchange.
  return GetResult(Reply(cursor)) != 0;
}

}  // namespace storage
