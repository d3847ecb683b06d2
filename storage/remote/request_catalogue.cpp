/*
 * Lays out the payloads of the remote protocol's requests and reads reply payloads back into plain
 * structures. A function that builds a whole request begins it and appends its items in a fixed
 * order; the larger ones start from a shared prefix (a handle, a cursor with its position, or a
 * table name) and add their own. The readers consume a reply front to back, so the order of the
 * statements is the layout, and one read too many or too few shifts everything after it. No state
 * is kept between calls: a server version, passed in or taken from the session, decides which
 * items exist.
 */
#include "storage/remote/request_catalogue.h"

#include <algorithm>

#include "platform/bytes.h"
#include "storage/runtime/engine_error.h"
#include "storage/tables/data_session.h"

namespace storage {
namespace {

// Raised here for replies that contradict themselves: a stop word count below -1, an empty result
// code, or an expression tree larger than what is left of the reply.
constexpr uint16_t kShortReply = 15002;  // ISAM_UNCOMPRESS
// Subtracted from the update time a server sends, so 693595.5 in a reply becomes 1.5 in
// LastUpdate.
constexpr double kUpdateTimeBias = 693'594.0;
constexpr size_t kBlobHeaderSize = 512;

// The index of a name is its request code, so the order is fixed and a new name belongs at its own
// code. The blank entries at 117 to 119 hold their places; without them REQUEST_TEXTINDEXPARAMS
// would no longer sit at 120.
constexpr const char* kRequestNames[] = {
    "REQUEST_RECONNECT",  // 0
    "REQUEST_LOGIN",  // 1
    "REQUEST_LOGOUT",  // 2
    "REQUEST_SESSIONPARAMS",  // 3
    "REQUEST_GETTABLENAMES",  // 4
    "REQUEST_OPENDATADIR",  // 5
    "REQUEST_CLOSEDATADIR",  // 6
    "REQUEST_ADDPASSWORD",  // 7
    "REQUEST_DELPASSWORD",  // 8
    "REQUEST_DELALLPASSWORDS",  // 9
    "REQUEST_GETDBNAMES",  // 10
    "REQUEST_STARTTXN",  // 11
    "REQUEST_COMMITTXN",  // 12
    "REQUEST_ROLLBACKTXN",  // 13
    "REQUEST_CREATECURSOR",  // 14
    "REQUEST_OPENCURSOR",  // 15
    "REQUEST_CLOSECURSOR",  // 16
    "REQUEST_CLONECURSOR",  // 17
    "REQUEST_FREECURSOR",  // 18
    "REQUEST_SETINDEXNAME",  // 19
    "REQUEST_SETTOBEGIN",  // 20
    "REQUEST_SETTOEND",  // 21
    "REQUEST_SETTORECNO",  // 22
    "REQUEST_SETTOCURSOR",  // 23
    "REQUEST_GETCURRECORD",  // 24
    "REQUEST_CLONECURRECORD",  // 25
    "REQUEST_GETNEXTRECORD",  // 26
    "REQUEST_GETPRIORRECORD",  // 27
    "REQUEST_APPENDRECORD",  // 28
    "REQUEST_MODIFYRECORD",  // 29
    "REQUEST_DELETERECORD",  // 30
    "REQUEST_FLUSHBUFFERS",  // 31
    "REQUEST_FLUSHOSBUFFERS",  // 32
    "REQUEST_REFRESH",  // 33
    "REQUEST_SETTOBOOKMARK",  // 34
    "REQUEST_FIND",  // 35
    "REQUEST_SETRANGE",  // 36
    "REQUEST_RESETRANGE",  // 37
    "REQUEST_TABLEISLOCKED",  // 38
    "REQUEST_RECORDISLOCKED",  // 39
    "REQUEST_WRITELOCKTABLE",  // 40
    "REQUEST_WRITEUNLOCKTABLE",  // 41
    "REQUEST_WRITEUNLOCKRECORD",  // 42
    "REQUEST_LOCKSEMAPHORE",  // 43
    "REQUEST_UNLOCKSEMAPHORE",  // 44
    "REQUEST_GETDATAHEADER",  // 45
    "REQUEST_TABLEEXISTS",  // 46
    "REQUEST_PROGRESSCALLBACK",  // 47
    "REQUEST_CREATETABLE",  // 48
    "REQUEST_RESTRUCTURETABLE",  // 49
    "REQUEST_REPAIRTABLE",  // 50
    "REQUEST_UPGRADETABLE",  // 51
    "REQUEST_EMPTYTABLE",  // 52
    "REQUEST_DELETETABLE",  // 53
    "REQUEST_RENAMETABLE",  // 54
    "REQUEST_OPTIMIZETABLE",  // 55
    "REQUEST_COPYTABLE",  // 56
    "REQUEST_ADDPRIMARYINDEX",  // 57
    "REQUEST_ADDSECONDARYINDEX",  // 58
    "REQUEST_DELETEINDEX",  // 59
    "REQUEST_DELETEALLINDEXES",  // 60
    "REQUEST_SUPPRESSAUTOINC",  // 61
    "REQUEST_OPENBLOB",  // 62
    "REQUEST_FREEBLOB",  // 63
    "REQUEST_FREEALLBLOBS",  // 64
    "REQUEST_GETBLOB",  // 65
    "REQUEST_PUTBLOB",  // 66
    "REQUEST_TRUNCATEBLOB",  // 67
    "REQUEST_GETBLOBSIZE",  // 68
    "REQUEST_ADDEXPRFILTER",  // 69
    "REQUEST_ADDCALLBACKFILTER",  // 70
    "REQUEST_DROPFILTER",  // 71
    "REQUEST_ACTIVATEFILTER",  // 72
    "REQUEST_DEACTIVATEFILTER",  // 73
    "REQUEST_GETFILTEROPTIMIZELEVEL",  // 74
    "REQUEST_CALLBACKRESPONSE",  // 75
    "REQUEST_CREATESTMT",  // 76
    "REQUEST_PREPARESTMT",  // 77
    "REQUEST_SETSTMTPARAMS",  // 78
    "REQUEST_EXECUTESTMT",  // 79
    "REQUEST_FREESTMT",  // 80
    "REQUEST_SAVERESULT",  // 81
    "REQUEST_CONNECTPARAMS",  // 82
    "REQUEST_BEGINBUFFERLOAD",  // 83
    "REQUEST_ENDBUFFERLOAD",  // 84
    "REQUEST_BEGINBUFFERSAVE",  // 85
    "REQUEST_ENDBUFFERSAVE",  // 86
    "REQUEST_GETUSERNAMES",  // 87
    "REQUEST_ADDUSER",  // 88
    "REQUEST_MODIFYUSER",  // 89
    "REQUEST_DELETEUSER",  // 90
    "REQUEST_GETUSER",  // 91
    "REQUEST_ADDDB",  // 92
    "REQUEST_MODIFYDB",  // 93
    "REQUEST_DELETEDB",  // 94
    "REQUEST_GETDB",  // 95
    "REQUEST_GETDBUSERNAMES",  // 96
    "REQUEST_ADDDBUSER",  // 97
    "REQUEST_MODIFYDBUSER",  // 98
    "REQUEST_DELETEDBUSER",  // 99
    "REQUEST_GETDBUSER",  // 100
    "REQUEST_MODIFYCONFIG",  // 101
    "REQUEST_GETCONFIG",  // 102
    "REQUEST_GETLOG",  // 103
    "REQUEST_STARTSERVER",  // 104
    "REQUEST_STOPSERVER",  // 105
    "REQUEST_GETUPTIME",  // 106
    "REQUEST_GETMEMORYUSAGE",  // 107
    "REQUEST_GETMAINPORT",  // 108
    "REQUEST_GETADMINPORT",  // 109
    "REQUEST_GETSESSIONS",  // 110
    "REQUEST_GETCONNECTEDSESSIONS",  // 111
    "REQUEST_GETSESSIONINFO",  // 112
    "REQUEST_DISCONNECTSESSION",  // 113
    "REQUEST_REMOVESESSION",  // 114
    "REQUEST_IMPORTTABLE",  // 115
    "REQUEST_EXPORTTABLE",  // 116
    "",  // 117
    "",  // 118
    "",  // 119
    "REQUEST_TEXTINDEXPARAMS",  // 120
    "REQUEST_BACKUPTABLE",  // 121
    "REQUEST_RESTORETABLE",  // 122
    "REQUEST_READRECORDBLOCK",  // 123
    "REQUEST_CANCELRECORD",  // 124
    "REQUEST_GETMAINADDRESS",  // 125
    "REQUEST_GETADMINADDRESS",  // 126
    "REQUEST_GETSERVERNAME",  // 127
    "REQUEST_SETTORECBUF",  // 128
    "REQUEST_READNEXTRECORDBLOCK",  // 129
    "REQUEST_READPRIORRECORDBLOCK",  // 130
    "REQUEST_READFIRSTRECORDBLOCK",  // 131
    "REQUEST_READLASTRECORDBLOCK",  // 132
    "REQUEST_READABSOLUTERECORDBLOCK",  // 133
    "REQUEST_READBOOKMARKRECORDBLOCK",  // 134
    "REQUEST_REFRESHRECORDBLOCK",  // 135
    "REQUEST_ADDRECORDBLOCK",  // 136
    "REQUEST_UPDATERECORDBLOCK",  // 137
    "REQUEST_DELETERECORDBLOCK",  // 138
};

// Codes for which KeepsRequestHeader answers false. The lookup is a plain search, so the ascending
// order only helps the reader.
constexpr uint16_t kKeepNoHeader[] = {17, 31, 32, 38, 39, 41, 42, 43, 44, 45, 61, 62, 63, 64, 65, 66, 67, 68,
                                      69, 70, 75, 83, 84, 85, 120};

// A character set as text: its members among codes 1 to 255, ascending.
std::string CharSetText(const std::bitset<256>& set) {
  std::string text;
  // Code 0 is left out, so a set that holds it comes back from CharSetOfText without it. The
  // counter is an int because an 8-bit one could never reach 256 and the loop would not end.
  for (int code = 1; code < 256; ++code)
    if (set.test(code)) text.push_back(static_cast<char>(code));
  return text;
}

// The inverse of CharSetText, though it accepts the characters in any order, and a repeated one
// merely sets its bit again.
std::bitset<256> CharSetOfText(const std::string& text) {
  std::bitset<256> set;
  // The cast matters where char is signed: the byte 0xE9 would be -23 there, turn into a huge
  // index and make bitset::set throw instead of setting bit 233.
  for (char c : text) set.set(static_cast<uint8_t>(c));
  return set;
}

// Writes the whole vector as one item, whose length is the vector's size; no separate count goes
// in front. Callers that need the size as a number of its own, such as PutPutBlobRequest, write it
// themselves.
void PutBytes(TRemoteRequest& request, const std::vector<uint8_t>& bytes) {
  request.PutItem(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

double GetF64(TRemoteReply& reply) {
  uint8_t bytes[8];
  reply.GetExact(bytes, sizeof bytes);
  return platform::GetF64(bytes);
}

// The buffer starts zeroed, so any byte that EncodeTo leaves alone travels as 0 and not as
// leftover stack contents.
void PutFieldDescriptor(TRemoteRequest& request, const TFieldDescriptor& field) {
  uint8_t bytes[TFieldDescriptor::kSize] = {};
  field.EncodeTo(bytes);
  request.PutItem(bytes, sizeof bytes);
}

// Works like PutFieldDescriptor. A default-constructed descriptor is valid input, since
// PutTableDefinition sends one for a table without indexes.
void PutIndexDescriptor(TRemoteRequest& request, const TIndexDescriptor& index) {
  uint8_t bytes[TIndexDescriptor::kSize] = {};
  index.EncodeTo(bytes);
  request.PutItem(bytes, sizeof bytes);
}

// Reads what PutPosition writes: key, Bof, Eof.
TRemotePosition GetPosition(TRemoteReply& reply) {
  TRemotePosition position;
  // The key's length is known only once its item is read, so the buffer is first grown to the
  // largest key allowed and then cut to the length GetItem returns. GetItem runs before the second
  // resize because it is that call's argument.
  position.Key.resize(kMaxRemoteKeySize);
  position.Key.resize(reply.GetItem(position.Key.data(), position.Key.size()));
  position.Bof = reply.GetBool();
  position.Eof = reply.GetBool();
  return position;
}

// Begins a request that names a cursor but carries no position. Requests that also need the
// position go through PutPositionRequest, which builds on this.
void BeginCursorRequest(TRemoteRequest& request, uint32_t cursor) {
  request.Begin();
  request.PutU32(cursor);
}

// Items 48 and 49 share from LanguageId to the text-index parameters.
void PutTableDefinition(TRemoteRequest& request, const TRemoteTableDefinition& definition, uint64_t serverVersion) {
  // The language, sort and version numbers are narrowed to 16 bits on the wire, whatever the width
  // of the members they come from.
  request.PutU16(static_cast<uint16_t>(definition.LanguageId));
  request.PutU16(static_cast<uint16_t>(definition.SortId));
  request.PutU16(static_cast<uint16_t>(definition.UserMajorVersion));
  request.PutU16(static_cast<uint16_t>(definition.UserMinorVersion));
  request.PutBool(definition.Encrypted);
  request.PutText(definition.Password);
  request.PutText(definition.Description);
  request.PutU16(definition.BlobBlockSize);
  // The count goes ahead of the descriptors because nothing marks the end of the list. It is a
  // 16-bit number, like the FieldCount and field list count that the readers loop over.
  request.PutU16(static_cast<uint16_t>(definition.Fields.size()));
  for (const TFieldDescriptor& field : definition.Fields) PutFieldDescriptor(request, field);
  // Slot 0 always travels, an empty one when the table has none.
  const size_t slots = std::max<size_t>(definition.Indexes.size(), 1);
  // The byte holds the number of the last slot, not the count, so 1 to 256 slots fit. No indexes
  // gives slots = 1, a byte of 0 and one empty descriptor; three indexes give a byte of 2 and
  // three descriptors.
  request.PutU8(static_cast<uint8_t>(slots - 1));
  for (size_t slot = 0; slot < slots; ++slot)
    PutIndexDescriptor(request, slot < definition.Indexes.size() ? definition.Indexes[slot] : TIndexDescriptor{});
  // The text index descriptor and its parameters go together or not at all. For a server below
  // kServer30400 the definition ends with the index slots, and the text index settings are dropped
  // without notice.
  if (serverVersion >= kServer30400) {
    PutIndexDescriptor(request, definition.TextIndex);
    PutTextIndexParams(request, definition.TextParams);
  }
}

// Appends the blob values that accompany an appended or modified record: a count, then one item
// for each value. An empty list still sends a count of 0 to a server that knows the block.
void PutBlobValues(TRemoteRequest& request, const std::vector<std::vector<uint8_t>>& blobValues,
                   uint64_t serverVersion) {
  // Below kServer31100 not even the count may be sent. The values are dropped silently here, so a
  // caller that has some must get them to such a server another way.
  if (serverVersion < kServer31100) return;
  request.PutU32(static_cast<uint32_t>(blobValues.size()));
  for (const std::vector<uint8_t>& value : blobValues) PutBytes(request, value);
}

// The third option exists only from kServer31100 on; an older server gets two bytes and the third
// value is lost. Both filter requests end with these options, so the shorter form moves no later
// item.
void PutFilterOptions(TRemoteRequest& request, const std::array<uint8_t, 3>& options, uint64_t serverVersion) {
  request.PutU8(options[0]);
  request.PutU8(options[1]);
  if (serverVersion >= kServer31100) request.PutU8(options[2]);
}

}  // namespace

// Gives an empty string both for the blank codes 117 to 119 and for any code past the end of the
// table (139 and up), so a caller cannot tell the two apart by the result.
std::string RequestName(uint16_t code) {
  return code < std::size(kRequestNames) ? kRequestNames[code] : std::string();
}

// True for every code that kKeepNoHeader does not list, including codes without a name: 20 gives
// true, 17 gives false. A newly added request therefore counts as keeping its header until it is
// put in the list.
bool KeepsRequestHeader(uint16_t code) {
  return std::find(std::begin(kKeepNoHeader), std::end(kKeepNoHeader), code) == std::end(kKeepNoHeader);
}

// Appends to a request already begun. GetPosition reads the same three items, so the two must
// change together.
void PutPosition(TRemoteRequest& request, const TRemotePosition& position) {
  PutBytes(request, position.Key);
  request.PutBool(position.Bof);
  request.PutBool(position.Eof);
}

// Reads the block of counters and position that follows the result code in a record group and
// closes an open-cursor reply but for the index number. The seven numbers come first and the
// position last.
TRemotePositionReply GetPositionReply(TRemoteReply& reply) {
  TRemotePositionReply result;
  result.RecordNumber = reply.GetI32();
  result.PhysicalRecord = reply.GetI32();
  result.RecordCount = reply.GetI32();
  result.DataRecordCount = reply.GetI32();
  result.LastRecordId = reply.GetI32();
  result.LastUpdate = GetF64(reply) - kUpdateTimeBias;
  result.IndexRecordCount = reply.GetI32();
  result.Position = GetPosition(reply);
  return result;
}

// Reads the description of an opened table: the read-only flags, the data file header, one
// descriptor for each field, then the index and blob headers. The data header has to be decoded
// before the descriptors, because only its FieldCount tells how many follow.
TRemoteTableOpenState GetTableOpenState(TRemoteReply& reply, uint64_t serverVersion) {
  TRemoteTableOpenState state;
  // A server below kServer30800 sends just the attribute flag. Reading two flags from it would
  // take the first bytes of the data header for a flag.
  if (serverVersion >= kServer30800) state.OpenedReadOnly = reply.GetBool();
  state.ReadOnlyAttribute = reply.GetBool();
  // The attribute wins over the flag before it: a reply with false and then true still yields
  // OpenedReadOnly = true. For older servers this is the one way the member gets set here.
  if (state.ReadOnlyAttribute) state.OpenedReadOnly = true;
  // The raw header is kept next to its decoded form, so both stay available from one read.
  reply.GetExact(state.DataHeaderBytes.data(), state.DataHeaderBytes.size());
  state.DataHeader = TDataFileHeader::DecodeFrom(state.DataHeaderBytes.data());
  // Each descriptor must be in the reply before it is kept, so a header
  // claiming many fields costs nothing beyond the bytes received.
  uint8_t bytes[TFieldDescriptor::kSize];
  for (uint16_t field = 0; field < state.DataHeader.FieldCount; ++field) {
    reply.GetExact(bytes, sizeof bytes);
    state.Fields.push_back(TFieldDescriptor::DecodeFrom(bytes));
  }
  // Both headers have fixed sizes, so the allocation does not depend on any number in the reply.
  state.IndexHeader.resize(kIndexBlockSize);
  reply.GetExact(state.IndexHeader.data(), state.IndexHeader.size());
  state.BlobHeader.resize(kBlobHeaderSize);
  reply.GetExact(state.BlobHeader.data(), state.BlobHeader.size());
  return state;
}

// Tells whether an open-cursor reply begins with the table's open state. The reply itself carries
// no mark for it, so the answer has to be worked out beforehand and given to GetOpenCursorReply as
// withOpenState.
bool OpenCursorReplyHasOpenState(uint64_t serverVersion, bool resultSet, bool sourceTable, int32_t userCursorCount,
                                 int32_t openCount) {
  // From kServer30600 on, a cursor with exactly one of the two flags set gets the state whatever
  // the counts say. With both set or both clear, it comes only when userCursorCount is 1;
  // openCount plays no part.
  if (serverVersion >= kServer30600) return resultSet != sourceTable || userCursorCount == 1;
  // Between kServer30500 and kServer30600 only openCount decides, and servers older than that send
  // the state each time.
  if (serverVersion >= kServer30500) return openCount == 1;
  return true;
}

// Writes the stop words and the two character sets; GetTextIndexParams reads them back in the same
// order.
void PutTextIndexParams(TRemoteRequest& request, const TRemoteTextIndexParams& params) {
  // A count of 0xFFFFFFFF means that no list is given, which differs from 0, a list that is
  // present but empty. The reader sees the same bits as -1.
  request.PutU32(params.HasStopWords ? static_cast<uint32_t>(params.StopWords.size()) : 0xFFFFFFFFu);
  if (params.HasStopWords)
    for (const std::string& word : params.StopWords) request.PutText(word);
  request.PutText(CharSetText(params.SpaceChars));
  request.PutText(CharSetText(params.IncludeChars));
}

// The list of stop words grows by one text at a time and nothing is reserved from the count, so a
// large count alone allocates nothing.
TRemoteTextIndexParams GetTextIndexParams(TRemoteReply& reply) {
  TRemoteTextIndexParams params;
  // Read as signed so that the mark for an absent list arrives as -1. The loop below then runs
  // zero times and the character sets follow directly.
  const int32_t count = reply.GetI32();
  params.HasStopWords = count != -1;
  // Only -1 has a meaning among the negative counts. Without this check a count of -2 would pass
  // as an empty list with HasStopWords set.
  if (count < -1) RaiseEngineError(kShortReply);
  for (int32_t i = 0; i < count; ++i) params.StopWords.push_back(reply.GetText(kMaxRemoteText));
  params.SpaceChars = CharSetOfText(reply.GetText(kMaxRemoteText));
  params.IncludeChars = CharSetOfText(reply.GetText(kMaxRemoteText));
  return params;
}

// Differs from the connect request in naming the session to resume, the id that
// GetConnectParamsReply took from the handshake.
void PutReconnectRequest(TRemoteRequest& request, uint64_t clientVersion, uint32_t serverSessionId, bool lanMode) {
  request.Begin();
  request.PutU64(clientVersion);
  request.PutU32(serverSessionId);
  request.PutBool(lanMode);
}

void PutConnectParamsRequest(TRemoteRequest& request, uint64_t clientVersion, bool lanMode,
                             const std::string& clientName) {
  request.Begin();
  request.PutU64(clientVersion);
  request.PutBool(lanMode);
  request.PutText(clientName);
}

// Reads the handshake reply. The version it returns is the kind of number the other functions take
// as serverVersion, so a wrong value here would shift the layout of later requests and replies.
TConnectParamsReply GetConnectParamsReply(TRemoteReply& reply) {
  TConnectParamsReply result;
  result.ServerSessionId = reply.GetU32();
  // The version may be absent. With fewer than 4 bytes left after the session id there is no
  // further item to read, and the server is taken for version 30300, which selects the oldest
  // layouts.
  result.ServerVersion = reply.BytesLeft() >= 4 ? reply.GetU64() : 30300;
  return result;
}

void PutLoginRequest(TRemoteRequest& request, const std::string& userName, const std::string& password) {
  request.Begin();
  request.PutText(userName);
  request.PutText(password);
}

// Takes the server version from the session itself, so ServerVersion must be set before this is
// called.
void PutSessionParamsRequest(TRemoteRequest& request, const TDataSession& session) {
  request.Begin();
  request.PutBool(session.ForceBufferFlush);
  request.PutBool(session.StrictChangeDetection);
  request.PutU8(session.LockRetryCount);
  request.PutU16(session.LockWaitTime);
  // The lock protocol sits in the middle of the payload. Sent to a server below kServer30400, it
  // would be read in place of ProgressSteps.
  if (session.ServerVersion >= kServer30400) request.PutU8(session.LockProtocol);
  request.PutU16(session.ProgressSteps);
}

void PutOpenDataDirRequest(TRemoteRequest& request, const std::string& databaseName) {
  request.Begin();
  request.PutText(databaseName);
}

// Also the prefix of the database and statement requests, which append their own items afterwards.
// It begins the request, so it has to come before any other item.
void PutHandleRequest(TRemoteRequest& request, uint32_t handle) {
  request.Begin();
  request.PutU32(handle);
}

void PutPasswordRequest(TRemoteRequest& request, const std::string& password) {
  request.Begin();
  request.PutText(password);
}

void PutCommitTxnRequest(TRemoteRequest& request, uint32_t databaseHandle, bool end, bool flush) {
  PutHandleRequest(request, databaseHandle);
  request.PutBool(end);
  request.PutBool(flush);
}

void PutTableExistsRequest(TRemoteRequest& request, uint32_t databaseHandle, const std::string& tableName,
                           bool inMemory) {
  PutHandleRequest(request, databaseHandle);
  request.PutText(tableName);
  request.PutBool(inMemory);
}

void PutOpenCursorRequest(TRemoteRequest& request, uint32_t cursor, const std::string& tableName, bool exclusive,
                          bool readOnly, bool inMemory) {
  BeginCursorRequest(request, cursor);
  request.PutText(tableName);
  request.PutBool(exclusive);
  request.PutBool(readOnly);
  request.PutBool(inMemory);
}

// withOpenState must match what the server really sent, as OpenCursorReplyHasOpenState works it
// out. If it is wrong, the counters are read from the table's header bytes, or the header from the
// counters.
TOpenCursorReply GetOpenCursorReply(TRemoteReply& reply, bool withOpenState, uint64_t serverVersion) {
  TOpenCursorReply result;
  result.HasOpenState = withOpenState;
  if (withOpenState) result.OpenState = GetTableOpenState(reply, serverVersion);
  result.Position = GetPositionReply(reply);
  result.IndexNumber = reply.GetU8();
  return result;
}

// The prefix of most record, index and blob-opening requests: the client's view of the cursor's
// position travels along with the cursor handle.
void PutPositionRequest(TRemoteRequest& request, uint32_t cursor, const TRemotePosition& position) {
  BeginCursorRequest(request, cursor);
  PutPosition(request, position);
}

void PutSelectIndexRequest(TRemoteRequest& request, uint32_t cursor, const TRemotePosition& position,
                           const std::string& indexName) {
  PutPositionRequest(request, cursor, position);
  request.PutText(indexName);
}

void PutSetToRecordNumberRequest(TRemoteRequest& request, uint32_t cursor, int32_t recordNumber) {
  BeginCursorRequest(request, cursor);
  // The cast keeps the bit pattern, so a negative number survives the trip: -1 travels as
  // 0xFFFFFFFF. The other signed numbers in these requests are sent the same way.
  request.PutU32(static_cast<uint32_t>(recordNumber));
}

// Each cursor's handle is followed directly by its own position; swapping the pairs would move the
// wrong cursor.
void PutSetToCursorRequest(TRemoteRequest& request, uint32_t cursor, const TRemotePosition& position,
                           uint32_t otherCursor, const TRemotePosition& otherPosition) {
  PutPositionRequest(request, cursor, position);
  request.PutU32(otherCursor);
  PutPosition(request, otherPosition);
}

void PutGetCurrentRecordRequest(TRemoteRequest& request, uint32_t cursor, const TRemotePosition& position,
                                const std::vector<uint8_t>& record, bool lock) {
  PutPositionRequest(request, cursor, position);
  PutBytes(request, record);
  request.PutBool(lock);
}

void PutGetRecordBatchRequest(TRemoteRequest& request, uint32_t cursor, const TRemotePosition& position,
                              uint32_t batchSize) {
  PutPositionRequest(request, cursor, position);
  request.PutU32(batchSize);
}

// The blob values come last, so the request for a server below kServer31100 is the same one with
// its tail missing.
void PutAppendRecordRequest(TRemoteRequest& request, uint32_t cursor, const TRemotePosition& position,
                            const std::vector<uint8_t>& record, bool reposition,
                            const std::vector<std::vector<uint8_t>>& blobValues, uint64_t serverVersion) {
  PutPositionRequest(request, cursor, position);
  PutBytes(request, record);
  request.PutBool(reposition);
  PutBlobValues(request, blobValues, serverVersion);
}

// Has one flag more than the append request: releaseLock goes ahead of reposition. Both are plain
// bools, so a swap would compile and still change what the server does.
void PutModifyRecordRequest(TRemoteRequest& request, uint32_t cursor, const TRemotePosition& position,
                            const std::vector<uint8_t>& record, bool releaseLock, bool reposition,
                            const std::vector<std::vector<uint8_t>>& blobValues, uint64_t serverVersion) {
  PutPositionRequest(request, cursor, position);
  PutBytes(request, record);
  request.PutBool(releaseLock);
  request.PutBool(reposition);
  PutBlobValues(request, blobValues, serverVersion);
}

void PutDeleteRecordRequest(TRemoteRequest& request, uint32_t cursor, const TRemotePosition& position,
                            const std::vector<uint8_t>& record, bool reposition) {
  PutPositionRequest(request, cursor, position);
  PutBytes(request, record);
  request.PutBool(reposition);
}

void PutFlushBuffersRequest(TRemoteRequest& request, uint32_t cursor, bool force, bool trim, bool dataHeader,
                            bool indexHeader, bool blobHeader) {
  BeginCursorRequest(request, cursor);
  // The order inside the braces is the order on the wire.
  for (bool flag : {force, trim, dataHeader, indexHeader, blobHeader}) request.PutBool(flag);
}

// Carries no position, unlike most moves of a cursor, because the bookmark itself says where to
// go.
void PutSetToBookmarkRequest(TRemoteRequest& request, uint32_t cursor, const std::vector<uint8_t>& bookmark,
                             bool nearest, bool skipReadAccess) {
  BeginCursorRequest(request, cursor);
  PutBytes(request, bookmark);
  request.PutBool(nearest);
  request.PutBool(skipReadAccess);
}

// fieldCount and partialLength travel beside the key because the key's item length does not tell
// how much of it is to be compared.
void PutFindRequest(TRemoteRequest& request, uint32_t cursor, const TRemotePosition& position,
                    const std::vector<uint8_t>& searchKey, int32_t fieldCount, bool nearest, uint8_t partialLength,
                    bool recordWanted) {
  PutPositionRequest(request, cursor, position);
  PutBytes(request, searchKey);
  request.PutU32(static_cast<uint32_t>(fieldCount));
  request.PutBool(nearest);
  request.PutU8(partialLength);
  request.PutBool(recordWanted);
}

// A null key stands for an open end of the range. Its item is still sent, since the layout has a
// place for both keys.
void PutSetRangeRequest(TRemoteRequest& request, uint32_t cursor, const TRemotePosition& position,
                        const std::vector<uint8_t>* startKey, int32_t startFieldCount,
                        const std::vector<uint8_t>* endKey, int32_t endFieldCount, size_t keySize) {
  // Stands in for a missing key with keySize zero bytes. A key that is given travels with its own
  // length, so keySize matters only when at least one of the two is null.
  const std::vector<uint8_t> none(keySize, 0);
  PutPositionRequest(request, cursor, position);
  PutBytes(request, startKey != nullptr ? *startKey : none);
  request.PutU32(static_cast<uint32_t>(startFieldCount));
  PutBytes(request, endKey != nullptr ? *endKey : none);
  request.PutU32(static_cast<uint32_t>(endFieldCount));
}

void PutUnlockRecordRequest(TRemoteRequest& request, uint32_t cursor, const TRemotePosition& position,
                            int32_t physicalRecord) {
  PutPositionRequest(request, cursor, position);
  request.PutU32(static_cast<uint32_t>(physicalRecord));
}

// The prefix of the rename, create, restructure and repair requests. Its inMemory flag always
// comes right after the name.
void PutTableNameRequest(TRemoteRequest& request, uint32_t cursor, const std::string& tableName, bool inMemory) {
  BeginCursorRequest(request, cursor);
  request.PutText(tableName);
  request.PutBool(inMemory);
}

void PutRenameTableRequest(TRemoteRequest& request, uint32_t cursor, const std::string& tableName, bool inMemory,
                           const std::string& newName) {
  PutTableNameRequest(request, cursor, tableName, inMemory);
  request.PutText(newName);
}

// The temporary flag goes between the name and the definition. The restructure request has no such
// item, so the two layouts part before the shared definition starts.
void PutCreateTableRequest(TRemoteRequest& request, uint32_t cursor, const std::string& tableName, bool inMemory,
                           bool temporary, const TRemoteTableDefinition& definition, bool allowInternalPrimary,
                           bool overwrite, uint64_t serverVersion) {
  PutTableNameRequest(request, cursor, tableName, inMemory);
  request.PutBool(temporary);
  PutTableDefinition(request, definition, serverVersion);
  request.PutBool(allowInternalPrimary);
  request.PutBool(overwrite);
}

// The progress and data-lost handlers cannot travel; only flags saying whether they exist do.
void PutRestructureTableRequest(TRemoteRequest& request, uint32_t cursor, const std::string& tableName,
                                bool inMemory, const TRemoteTableDefinition& definition, bool allowInternalPrimary,
                                int32_t lastAutoIncValue, bool discardBackups, bool hasProgressHandler,
                                bool hasDataLostHandler, uint64_t serverVersion) {
  PutTableNameRequest(request, cursor, tableName, inMemory);
  PutTableDefinition(request, definition, serverVersion);
  request.PutBool(allowInternalPrimary);
  request.PutU32(static_cast<uint32_t>(lastAutoIncValue));
  request.PutBool(discardBackups);
  request.PutBool(hasProgressHandler);
  request.PutBool(hasDataLostHandler);
}

void PutRepairTableRequest(TRemoteRequest& request, uint32_t cursor, const std::string& tableName, bool inMemory,
                           bool verifyOnly, bool adoptBlobOwners, bool hasProgressHandler, bool hasLogHandler,
                           bool rebuildIndexes, uint64_t serverVersion) {
  PutTableNameRequest(request, cursor, tableName, inMemory);
  for (bool flag : {verifyOnly, adoptBlobOwners, hasProgressHandler, hasLogHandler}) request.PutBool(flag);
  // Below kServer30800 the wish to rebuild indexes is dropped without an error, so the caller has
  // to check the version if it matters.
  if (serverVersion >= kServer30800) request.PutBool(rebuildIndexes);
}

void PutAddSecondaryIndexRequest(TRemoteRequest& request, uint32_t cursor, const TRemotePosition& position,
                                 const TIndexDescriptor& index, bool flag) {
  PutPositionRequest(request, cursor, position);
  PutIndexDescriptor(request, index);
  request.PutBool(flag);
}

void PutDeleteIndexRequest(TRemoteRequest& request, uint32_t cursor, const TRemotePosition& position,
                           const std::string& indexName, bool flag) {
  PutPositionRequest(request, cursor, position);
  request.PutText(indexName);
  request.PutBool(flag);
}

void PutFlagRequest(TRemoteRequest& request, uint32_t cursor, bool flag) {
  BeginCursorRequest(request, cursor);
  request.PutBool(flag);
}

// Sends all three options whatever the server, in contrast to PutFilterOptions, which leaves out
// its third one for older servers.
void PutOpenBlobRequest(TRemoteRequest& request, uint32_t cursor, const TRemotePosition& position,
                        uint16_t fieldNumber, const std::vector<uint8_t>& record,
                        const std::array<uint8_t, 3>& options) {
  PutPositionRequest(request, cursor, position);
  request.PutU16(fieldNumber);
  PutBytes(request, record);
  for (uint8_t option : options) request.PutU8(option);
}

// Freeing a blob sends no position and just two options, so its array is not interchangeable with
// the one for opening.
void PutFreeBlobRequest(TRemoteRequest& request, uint32_t cursor, uint16_t fieldNumber,
                        const std::vector<uint8_t>& record, const std::array<uint8_t, 2>& options) {
  BeginCursorRequest(request, cursor);
  request.PutU16(fieldNumber);
  PutBytes(request, record);
  for (uint8_t option : options) request.PutU8(option);
}

void PutGetBlobRequest(TRemoteRequest& request, uint32_t cursor, uint16_t fieldNumber,
                       const std::vector<uint8_t>& record, uint32_t offset, uint32_t length, bool tableFieldList) {
  BeginCursorRequest(request, cursor);
  request.PutU16(fieldNumber);
  PutBytes(request, record);
  request.PutU32(offset);
  request.PutU32(length);
  request.PutBool(tableFieldList);
}

// The data's size goes out twice, once as a number and once as the length of the data item. Both
// come from the same vector and so agree.
void PutPutBlobRequest(TRemoteRequest& request, uint32_t cursor, uint16_t fieldNumber,
                       const std::vector<uint8_t>& record, uint32_t offset, const std::vector<uint8_t>& data,
                       bool tableFieldList) {
  BeginCursorRequest(request, cursor);
  request.PutU16(fieldNumber);
  PutBytes(request, record);
  request.PutU32(offset);
  request.PutU32(static_cast<uint32_t>(data.size()));
  PutBytes(request, data);
  request.PutBool(tableFieldList);
}

void PutTruncateBlobRequest(TRemoteRequest& request, uint32_t cursor, uint16_t fieldNumber,
                            const std::vector<uint8_t>& record, uint32_t newSize, bool tableFieldList) {
  BeginCursorRequest(request, cursor);
  request.PutU16(fieldNumber);
  PutBytes(request, record);
  request.PutU32(newSize);
  request.PutBool(tableFieldList);
}

void PutGetBlobSizeRequest(TRemoteRequest& request, uint32_t cursor, uint16_t fieldNumber,
                           const std::vector<uint8_t>& record, bool tableFieldList) {
  BeginCursorRequest(request, cursor);
  request.PutU16(fieldNumber);
  PutBytes(request, record);
  request.PutBool(tableFieldList);
}

// The tree is sent like blob data, its size as a number first and then the bytes as an item.
void PutAddExprFilterRequest(TRemoteRequest& request, uint32_t cursor, const std::vector<uint8_t>& serialisedTree,
                             bool readyTree, const std::array<uint8_t, 3>& options, uint64_t serverVersion) {
  BeginCursorRequest(request, cursor);
  request.PutU32(static_cast<uint32_t>(serialisedTree.size()));
  PutBytes(request, serialisedTree);
  request.PutBool(readyTree);
  PutFilterOptions(request, options, serverVersion);
}

// Only the options go out, as the callback itself stays with the client.
void PutAddCallbackFilterRequest(TRemoteRequest& request, uint32_t cursor, const std::array<uint8_t, 3>& options,
                                 uint64_t serverVersion) {
  BeginCursorRequest(request, cursor);
  PutFilterOptions(request, options, serverVersion);
}

void PutFilterHandleRequest(TRemoteRequest& request, uint32_t cursor, const TRemotePosition& position,
                            uint32_t filterHandle) {
  PutPositionRequest(request, cursor, position);
  request.PutU32(filterHandle);
}

void PutReadRecordBlockRequest(TRemoteRequest& request, uint32_t cursor, const TRemotePosition& position,
                               uint32_t count) {
  PutPositionRequest(request, cursor, position);
  request.PutU32(count);
}

// Accepts a result code sent as one byte or two: a single byte 5 gives 5, and two bytes are
// decoded as a 16-bit number. An empty item is refused, because 0 would otherwise read as success.
uint16_t GetResult(TRemoteReply& reply) {
  uint8_t bytes[2] = {};
  const uint32_t length = reply.GetItem(bytes, sizeof bytes);
  if (length == 0) RaiseEngineError(kShortReply);
  return length == 1 ? bytes[0] : platform::GetU16(bytes);
}

// A null record means that the caller does not want the data. The item is skipped all the same, so
// that the next read starts in the right place.
void GetRecord(TRemoteReply& reply, std::vector<uint8_t>* record, size_t recordSize) {
  if (record == nullptr) {
    reply.SkipItem();
    return;
  }
  record->resize(recordSize);
  reply.GetExact(record->data(), recordSize);
}

// Reads one result code, one position block and one record. Groups can follow one another in a
// reply, so each call must consume its group completely, whatever the result.
TRemoteRecordGroup GetRecordGroup(TRemoteReply& reply, std::vector<uint8_t>* record, size_t recordSize) {
  TRemoteRecordGroup group;
  group.Result = GetResult(reply);
  group.Position = GetPositionReply(reply);
  if (group.Result == 0) {
    GetRecord(reply, record, recordSize);
  } else {
    // A failed result still comes with a record item, which must be passed over. The caller's
    // buffer is zeroed at full size so that no earlier record shows through.
    reply.SkipItem();
    if (record != nullptr) record->assign(recordSize, 0);
  }
  return group;
}

// Takes the cursor description that a statement's reply holds. ResultSet and SourceTable are the
// two flags that OpenCursorReplyHasOpenState compares.
TRemoteCursorInfo GetCursorInfo(TRemoteReply& reply) {
  TRemoteCursorInfo info;
  info.Handle = reply.GetU32();
  info.TableName = reply.GetText();
  info.Exclusive = reply.GetBool();
  info.InMemory = reply.GetBool();
  info.Temporary = reply.GetBool();
  info.ResultSet = reply.GetBool();
  info.SourceTable = reply.GetBool();
  return info;
}

// Fields and Expressions stay the same length: entry i of one belongs to entry i of the other, and
// a field without an expression gets an empty tree.
TRemoteFieldList GetFieldList(TRemoteReply& reply, uint64_t serverVersion) {
  TRemoteFieldList list;
  const uint16_t count = reply.GetU16();
  uint8_t bytes[TFieldDescriptor::kSize];
  // Each descriptor and each tree is in the reply before anything is kept
  // for it, so a count or a size the reply does not hold costs nothing.
  for (uint16_t i = 0; i < count; ++i) {
    reply.GetExact(bytes, sizeof bytes);
    list.Fields.push_back(TFieldDescriptor::DecodeFrom(bytes));
    std::vector<uint8_t> tree;
    // The tree belongs to the descriptor just read, so it is looked for at once, and only for a
    // computed field from kServer30800 on.
    if (serverVersion >= kServer30800 && list.Fields.back().Computed) {
      const uint32_t size = reply.GetU32();
      // A tree of 100 bytes needs 104 left in the reply. The sum is made in 64 bits because a size
      // of 0xFFFFFFFF plus 4 would wrap to 3 in 32 bits and pass, leaving the resize below to ask
      // for 4 GB.
      if (static_cast<int64_t>(size) + 4 > reply.BytesLeft()) RaiseEngineError(kShortReply);
      tree.resize(size);
      reply.GetExact(tree.data(), tree.size());
    }
    list.Expressions.push_back(std::move(tree));
  }
  return list;
}

// Works out which optional parts a statement's result has. With both flags true, a server below
// kServer30600 gives a field list and no named database, while a newer one gives a named database
// and no field list.
TRemoteResultLayout ResultLayoutOf(uint64_t serverVersion, bool firstFlag, bool thirdFlag) {
  if (serverVersion < kServer30600) return {.NamedDatabase = false, .FieldList = firstFlag};
  return {.NamedDatabase = firstFlag, .FieldList = firstFlag && !thirdFlag};
}

// All descriptors come first, then the values in a second pass. For two parameters of which the
// second is a blob, the items are: count 2, descriptor 1, descriptor 2, area 1, area 2, blob 2.
void PutParamBlock(TRemoteRequest& request, const std::vector<TRemoteStatementParam>& params) {
  request.PutU16(static_cast<uint16_t>(params.size()));
  for (const TRemoteStatementParam& param : params) PutFieldDescriptor(request, param.Descriptor);
  for (const TRemoteStatementParam& param : params) {
    PutBytes(request, param.Area);
    // A blob follows its own area directly, and a parameter that is not a blob sends nothing in
    // its place, so the reader needs the descriptors to know which items to expect.
    if (param.IsBlob) PutBytes(request, param.Blob);
  }
}

// The statement's text goes as its size followed by the raw characters, the same form as a
// filter's tree, and not through PutText.
void PutPrepareStmtRequest(TRemoteRequest& request, uint32_t statement, const std::string& text, uint8_t option1,
                           uint32_t option2) {
  PutHandleRequest(request, statement);
  request.PutU32(static_cast<uint32_t>(text.size()));
  request.PutItem(text.data(), static_cast<uint32_t>(text.size()));
  request.PutU8(option1);
  request.PutU32(option2);
}

void PutSetStmtParamsRequest(TRemoteRequest& request, uint32_t statement,
                             const std::vector<TRemoteStatementParam>& params) {
  PutHandleRequest(request, statement);
  PutParamBlock(request, params);
}

// From kServer30900 on the parameters travel with the execution. For an older server params is
// ignored here, and PutSetStmtParamsRequest is the request that carries the same block.
void PutExecuteStmtRequest(TRemoteRequest& request, uint32_t statement,
                           const std::vector<TRemoteStatementParam>& params, uint8_t option, uint64_t serverVersion) {
  PutHandleRequest(request, statement);
  if (serverVersion >= kServer30900) PutParamBlock(request, params);
  request.PutU8(option);
}

}  // namespace storage
