/*
 * Checks the bytes that the request encoders produce and the values that the reply decoders read,
 * with frames built in memory. For requests, an encoder fills a TRemoteRequest, ItemsOf ends it
 * and splits the payload, and the items are compared in order with expected byte vectors. For
 * replies, the tests join length-prefixed items into a frame, load it through Receive and then
 * call the decoders, which consume the items from front to back. Where the layout depends on the
 * server version, cases on both sides of a change pin down which items appear.
 */
#include "storage/remote/request_catalogue.h"

#include <gtest/gtest.h>

#include <cstring>

#include "storage/remote/remote_server_testing.h"
#include "storage/runtime/engine_error.h"
#include "storage/tables/data_session.h"

namespace storage {
namespace {

using namespace storage::testing;

// Ends the request itself, so callers pass it straight from an encoder. End must come before the
// header is read, and the payload of PayloadSize bytes starts 10 bytes into the frame.
std::vector<TBytes> ItemsOf(TRemoteRequest& request) {
  request.End(0, false);
  return ParseItems(request.Data() + 10, request.Header().PayloadSize);
}

// Copies the frame into the reply's own buffer and unpacks it there, after which decoders can read
// from the first item. ASSERT_TRUE compiles only in a function returning void, so the caller
// supplies the reply object.
void Receive(TRemoteReply& reply, const TBytes& frame) {
  std::memcpy(reply.Reserve(static_cast<int64_t>(frame.size())), frame.data(), frame.size());
  ASSERT_TRUE(reply.Unpack(static_cast<int64_t>(frame.size()), false, 1 << 24));
}

// Item builders give the 4-byte length too; requests are compared item by
// item without it.
TBytes Bare(const TBytes& item) { return TBytes(item.begin() + 4, item.end()); }

TEST(RequestCatalogue, NamesEveryCode) {
  // The codes sit on the edges of the named ranges: 116 and 120 enclose the gap whose ends are 117
  // and 119, 138 is the last named code, and 65535 is the largest value the parameter can hold.
  const std::pair<uint16_t, const char*> cases[] = {
      {0, "REQUEST_RECONNECT"},        {46, "REQUEST_TABLEEXISTS"},        {75, "REQUEST_CALLBACKRESPONSE"},
      {82, "REQUEST_CONNECTPARAMS"},   {116, "REQUEST_EXPORTTABLE"},       {117, ""},
      {119, ""},                       {120, "REQUEST_TEXTINDEXPARAMS"},   {138, "REQUEST_DELETERECORDBLOCK"},
      {139, ""},                       {65535, ""}};
  for (const auto& [code, name] : cases) EXPECT_EQ(RequestName(code), name) << code;
}

TEST(RequestCatalogue, CursorKeepsTheHeaderOfMovingRequestsOnly) {
  // These codes must leave the header of the cursor's earlier request in place. Reading a blob
  // (65) between two records of a batch, for instance, must not displace the header of the request
  // that fetched the batch.
  for (uint16_t code : {17, 31, 32, 38, 39, 41, 45, 61, 65, 70, 75, 83, 85, 120}) EXPECT_FALSE(KeepsRequestHeader(code)) << code;
  // True is not limited to requests that move the cursor: 46, 71 and 76 expect it too. Code 40
  // lies between the exceptions 39 and 41, so the exceptions cannot be replaced by one range
  // check.
  for (uint16_t code : {15, 20, 26, 27, 40, 46, 60, 71, 76, 86, 123}) EXPECT_TRUE(KeepsRequestHeader(code)) << code;
}

TEST(RequestCatalogue, RequestItemsInOrder) {
  // Travels as three items: the four key bytes, {0} for Bof and {1} for Eof. The two flags differ
  // so that swapping them would fail the comparison.
  const TRemotePosition at{{1, 2, 3, 4}, false, true};
  const std::vector<uint8_t> record = {9, 9, 9};
  struct Case {
    const char* name;
    std::function<void(TRemoteRequest&)> put;
    // The expected payload without the length prefixes. Bare(U32(5)) is therefore the four value
    // bytes of the cursor handle.
    std::vector<TBytes> items;
  };
  // Lists of varying length are preceded by their count or byte length, as with the two blob
  // values or the 300 bytes of statement text. Flags mostly alternate between true and false so
  // that an exchange of neighbours shows up.
  const Case cases[] = {
      {"set range without an end key sends zero bytes of the key size",
       [&](TRemoteRequest& r) {
         // The start key goes out as the two bytes given, although the key size is 6; only the
         // missing end key is filled to that size, as six zero bytes with a field count of 0.
         const std::vector<uint8_t> start = {7, 7};
         PutSetRangeRequest(r, 5, at, &start, 1, nullptr, 0, 6);
       },
       {Bare(U32(5)), {1, 2, 3, 4}, {0}, {1}, {7, 7}, Bare(U32(1)), TBytes(6, 0), Bare(U32(0))}},
      {"commit carries both flags",
       [](TRemoteRequest& r) { PutCommitTxnRequest(r, 3, true, false); },
       {Bare(U32(3)), {1}, {0}}},
      {"table exists", [](TRemoteRequest& r) { PutTableExistsRequest(r, 3, "Cat_SUM", true); },
       {Bare(U32(3)), Bare(Text("Cat_SUM")), {1}}},
      {"next records in a batch", [&](TRemoteRequest& r) { PutGetRecordBatchRequest(r, 5, at, 20); },
       {Bare(U32(5)), {1, 2, 3, 4}, {0}, {1}, Bare(U32(20))}},
      {"flush buffers", [](TRemoteRequest& r) { PutFlushBuffersRequest(r, 5, true, false, true, false, true); },
       {Bare(U32(5)), {1}, {0}, {1}, {0}, {1}}},
      {"append to an old server leaves the blob values out",
       [&](TRemoteRequest& r) { PutAppendRecordRequest(r, 5, at, record, true, {{1}, {2}}, 30900); },
       {Bare(U32(5)), {1, 2, 3, 4}, {0}, {1}, record, {1}}},
      {"append to a 31100 server carries the blob values",
       [&](TRemoteRequest& r) { PutAppendRecordRequest(r, 5, at, record, true, {{1}, {2}}, 31100); },
       {Bare(U32(5)), {1, 2, 3, 4}, {0}, {1}, record, {1}, Bare(U32(2)), {1}, {2}}},
      {"repair to a 30800 server asks whether to rebuild indexes",
       [](TRemoteRequest& r) { PutRepairTableRequest(r, 5, "T", false, true, false, true, false, true, 30800); },
       {Bare(U32(5)), {'T'}, {0}, {1}, {0}, {1}, {0}, {1}}},
      {"repair to an older server does not",
       [](TRemoteRequest& r) { PutRepairTableRequest(r, 5, "T", false, true, false, true, false, true, 30600); },
       {Bare(U32(5)), {'T'}, {0}, {1}, {0}, {1}, {0}}},
      {"expression filter to an old server: two option bytes",
       [](TRemoteRequest& r) { PutAddExprFilterRequest(r, 5, {0xAB, 0xCD}, true, {1, 2, 3}, 30400); },
       {Bare(U32(5)), Bare(U32(2)), {0xAB, 0xCD}, {1}, {1}, {2}}},
      {"callback filter to a 31100 server: three",
       [](TRemoteRequest& r) { PutAddCallbackFilterRequest(r, 5, {1, 2, 3}, 31100); },
       {Bare(U32(5)), {1}, {2}, {3}}},
      {"put blob says its length before the data",
       [&](TRemoteRequest& r) { PutPutBlobRequest(r, 5, 2, record, 100, {4, 5}, false); },
       {Bare(U32(5)), Bare(U16(2)), record, Bare(U32(100)), Bare(U32(2)), {4, 5}, {0}}},
      {"rename table", [](TRemoteRequest& r) { PutRenameTableRequest(r, 5, "Old", false, "New"); },
       {Bare(U32(5)), Bare(Text("Old")), {0}, Bare(Text("New"))}},
      {"execute to an old server sends no parameters",
       [](TRemoteRequest& r) { PutExecuteStmtRequest(r, 8, {TRemoteStatementParam{}}, 1, 30600); },
       {Bare(U32(8)), {1}}},
      {"prepare sends the statement text whole, beyond a short string",
       [](TRemoteRequest& r) { PutPrepareStmtRequest(r, 8, std::string(300, 'S'), 1, 2); },
       {Bare(U32(8)), Bare(U32(300)), TBytes(300, 'S'), {1}, Bare(U32(2))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new request for each case keeps one encoder's items from affecting the next comparison.
    TRemoteRequest request;
    c.put(request);
    EXPECT_EQ(ItemsOf(request), c.items);
  }
}

// The encoder takes the version from the session, not from an argument. The lock protocol is one
// byte placed between the wait time and the progress steps, so a server that reads the wrong
// layout would misread what follows it.
TEST(RequestCatalogue, SessionParamsCarryTheLockProtocolFrom30400) {
  TDataSession session(false);
  session.ForceBufferFlush = true;
  session.LockRetryCount = 3;
  session.LockWaitTime = 250;
  session.LockProtocol = lpOptimistic;
  session.ProgressSteps = 10;
  TRemoteRequest request;
  session.ServerVersion = 30300;
  PutSessionParamsRequest(request, session);
  // The second item, {0}, is StrictChangeDetection, which this test leaves at its initial value.
  // The retry count takes one byte, while the wait time and progress steps take two each, low byte
  // first: 250 becomes {250, 0}.
  EXPECT_EQ(ItemsOf(request), (std::vector<TBytes>{{1}, {0}, {3}, {250, 0}, {10, 0}}));
  session.ServerVersion = 30400;
  // Reuses the request already ended above. The expected list holds only the new items, so the
  // encoder has to start the request afresh.
  PutSessionParamsRequest(request, session);
  EXPECT_EQ(ItemsOf(request), (std::vector<TBytes>{{1}, {0}, {3}, {250, 0}, {1}, {10, 0}}));
}

TEST(RequestCatalogue, CreateTableSendsEverySlotAndTheTextIndexFrom30400) {
  TRemoteTableDefinition definition;
  definition.Fields.resize(2);
  definition.Fields[0].Name = "Code";
  definition.Indexes.resize(4);  // the primary index and three secondary ones
  definition.Indexes[2].Name = "ByName";
  definition.TextParams.HasStopWords = true;
  definition.TextParams.StopWords = {"a", "the"};
  definition.TextParams.SpaceChars.set(' ');
  definition.TextParams.SpaceChars.set(',');
  for (uint64_t version : {30300, 30400}) {
    SCOPED_TRACE(version);
    TRemoteRequest request;
    PutCreateTableRequest(request, 5, "T", false, true, definition, true, false, version);
    const std::vector<TBytes> items = ItemsOf(request);
    int descriptors = 0;
    // Index descriptors are recognised by item size alone, so the count holds only while no other
    // item in this request has that size. The four slots give 4, and the text index raises it to
    // 5.
    for (const TBytes& item : items) descriptors += item.size() == TIndexDescriptor::kSize;
    EXPECT_EQ(descriptors, version >= 30400 ? 5 : 4);
    EXPECT_EQ(items[15], TBytes{3});  // IndexCount, after two field descriptors
    // Item 15 is the index count and slot 0 follows it at item 16, so Indexes[2] is item 18. From
    // 30400 the text index is item 20, the stop word count 21 and the two words 22 and 23.
    EXPECT_EQ(TIndexDescriptor::DecodeFrom(items[18].data()).Name, "ByName");
    if (version >= 30400) {
      EXPECT_EQ(items[21], Bare(U32(2)));          // two stop words follow
      EXPECT_EQ(items[24], (TBytes{' ', ','}));  // the set's members in ascending order
      // An empty character set still travels, as an item of no bytes, which keeps the later items
      // in their places.
      EXPECT_EQ(items[25], TBytes{});
    }
    EXPECT_EQ(items.back(), TBytes{0});  // Overwrite
  }
}

TEST(RequestCatalogue, PositionReplyAndOpenState) {
  TDataFileHeader header;
  header.FieldCount = 2;
  header.RecordSize = 40;
  uint8_t headerBytes[TDataFileHeader::kSize] = {};
  header.EncodeTo(headerBytes);
  TFieldDescriptor field;
  field.Name = "Second";
  uint8_t fieldBytes[TFieldDescriptor::kSize] = {};
  field.EncodeTo(fieldBytes);
  // The string is built from a pointer range, so zero bytes inside the encoded descriptor are
  // kept; building it from a C string would stop at the first one.
  const TBytes fieldItem = Text(std::string(fieldBytes, fieldBytes + sizeof fieldBytes));
  const std::vector<TBytes> positionReply = {U32(3), U32(17), U32(20), U32(25), U32(99), F64(693594.0 + 45000.5),
                                             U32(20), Text("key"), U8(0), U8(1)};
  // The two leading flags are opened read-only (0) and the read-only attribute (1). Two field
  // items follow the header because its FieldCount is 2; the decoder relies on that number to find
  // where the index header begins.
  std::vector<TBytes> items = {U8(0), U8(1), Text(std::string(headerBytes, headerBytes + sizeof headerBytes)),
                               fieldItem, fieldItem, Zeros(kIndexBlockSize), Zeros(512)};
  items.insert(items.end(), positionReply.begin(), positionReply.end());
  // The index number comes last, after the position items.
  items.push_back(U8(2));
  TRemoteReply reply;
  Receive(reply, ReplyFrame(0, items));
  const TOpenCursorReply open = GetOpenCursorReply(reply, true, 30800);
  EXPECT_TRUE(open.OpenState.OpenedReadOnly);  // the attribute flag sets it
  EXPECT_TRUE(open.OpenState.ReadOnlyAttribute);
  EXPECT_EQ(open.OpenState.DataHeader.RecordSize, 40);
  ASSERT_EQ(open.OpenState.Fields.size(), 2u);
  EXPECT_EQ(open.OpenState.Fields[1].Name, "Second");
  EXPECT_EQ(open.Position.PhysicalRecord, 17);
  EXPECT_EQ(open.Position.DataRecordCount, 25);
  EXPECT_DOUBLE_EQ(open.Position.LastUpdate, 45000.5);
  EXPECT_EQ(open.Position.Position.Key, (std::vector<uint8_t>{'k', 'e', 'y'}));
  EXPECT_TRUE(open.Position.Position.Eof);
  EXPECT_EQ(open.IndexNumber, 2);
  // Nothing left over shows that the decoder consumed the whole reply, not just that the checked
  // values were right.
  EXPECT_EQ(reply.BytesLeft(), 0);

  // A header claiming 60,000 fields with none behind it ends as an error.
  header.FieldCount = 60000;
  header.EncodeTo(headerBytes);
  TRemoteReply hostile;
  Receive(hostile, ReplyFrame(0, {U8(0), Text(std::string(headerBytes, headerBytes + sizeof headerBytes))}));
  try {
    GetTableOpenState(hostile, 30500);
    // Reached only if the decoder returns normally; without it, a missing exception would let the
    // test pass unchecked.
    ADD_FAILURE();
  } catch (const EIsamEngineError& error) {
    EXPECT_EQ(error.ErrorCode, 15002);
  }
}

// GetOpenCursorReply is told by its caller whether the open state is present, so this prediction
// has to match what the server sent. A wrong answer would make the decoder take position items for
// table state, or the reverse.
TEST(RequestCatalogue, OpenStateTravelsWhenTheServerSaysItWill) {
  struct Case {
    uint64_t version;
    bool resultSet, sourceTable;
    int32_t userCursors, openCount;
    bool sent;
  };
  const Case cases[] = {
      {30600, true, false, 5, 5, true},  {30600, false, false, 1, 5, true}, {30600, true, true, 2, 1, false},
      {30500, false, false, 2, 1, true}, {30500, true, false, 1, 2, false}, {30400, true, true, 9, 9, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OpenCursorReplyHasOpenState(c.version, c.resultSet, c.sourceTable, c.userCursors, c.openCount), c.sent)
        << c.version << " " << c.resultSet << c.sourceTable << " " << c.userCursors << " " << c.openCount;
}

TEST(RequestCatalogue, TextIndexParamsRoundTrip) {
  TRemoteTextIndexParams params;
  params.IncludeChars.set('-');
  // A value above 127 checks that set members are handled as unsigned bytes; as a signed char,
  // 0xE9 would be -23 and no valid bit index.
  params.IncludeChars.set(0xE9);
  for (bool withWords : {false, true}) {
    params.HasStopWords = withWords;
    params.StopWords = withWords ? std::vector<std::string>{"and", "or"} : std::vector<std::string>{};
    TRemoteRequest request;
    // PutTextIndexParams writes only a block inside a larger request, so the test has to begin the
    // request itself.
    request.Begin();
    PutTextIndexParams(request, params);
    request.End(0, false);
    TRemoteReply reply;
    // Feeds the finished request back as a reply, header included, hence TotalSize here where
    // ItemsOf uses PayloadSize.
    Receive(reply, TBytes(request.Data(), request.Data() + request.Header().TotalSize));
    const TRemoteTextIndexParams back = GetTextIndexParams(reply);
    EXPECT_EQ(back.HasStopWords, withWords);
    EXPECT_EQ(back.StopWords, params.StopWords);
    EXPECT_EQ(back.IncludeChars, params.IncludeChars);
    EXPECT_TRUE(back.SpaceChars.none());
  }
}

TEST(RequestCatalogue, RecordBatchesGiveOneGroupPerRecord) {
  const std::vector<TBytes> position = {U32(1), U32(1), U32(2), U32(2), U32(2), F64(693594.0), U32(2), Text("k"),
                                        U8(0), U8(0)};
  std::vector<TBytes> items;
  // Both groups have the same shape: a result, ten position items and a record. The failing one
  // still carries a record, "xyz", which the decoder must step over without delivering it.
  for (uint16_t result : {0, 8706}) {
    items.push_back(U16(result));
    items.insert(items.end(), position.begin(), position.end());
    items.push_back(Text(result == 0 ? "REC" : "xyz"));
  }
  TRemoteReply reply;
  Receive(reply, ReplyFrame(0, items));
  // Starts empty; the decoder brings it to the record size of 3 passed in each call.
  std::vector<uint8_t> record;
  EXPECT_EQ(GetRecordGroup(reply, &record, 3).Result, 0);
  EXPECT_EQ(record, (std::vector<uint8_t>{'R', 'E', 'C'}));
  EXPECT_EQ(GetRecordGroup(reply, &record, 3).Result, 8706);
  EXPECT_EQ(record, (std::vector<uint8_t>{0, 0, 0}));  // a failed read clears the buffer
  EXPECT_EQ(reply.BytesLeft(), 0);
}

}  // namespace
}  // namespace storage
