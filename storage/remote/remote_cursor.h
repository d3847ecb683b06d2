// The remote form of the cursor: on a remote session each cursor operation
// sends its request (storage/remote/request_catalogue.h) and takes the
// cursor's state from the reply instead of touching the table's files.
//
// Replies are untrusted: every item is read through TRemoteReply, which
// never reads outside the frame, and every count, size, number and index
// number a reply gives is checked before the cursor uses it; a reply that
// does not fit raises 15002. Requests that change the table (post, delete,
// create, restructure, ...) are never sent again on their own after a lost
// connection: the caller gets the error and decides.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/expressions/exp_token.h"
#include "storage/remote/remote_frames.h"
#include "storage/remote/request_catalogue.h"

namespace storage {

class TBlobBuffer;
class TDataCursor;

// A server's own progress messages during a remote request: a step text
// with a number, a message text, and percents.
using TServerStepProc = bool (*)(void* owner, TDataCursor* cursor, const std::string& text, int32_t value);
using TServerMessageProc = bool (*)(void* owner, TDataCursor* cursor, const std::string& text);
using TServerPercentProc = bool (*)(void* owner, TDataCursor* cursor, int32_t percent);

template <class TProc>
struct TServerSlot {
  void* Owner = nullptr;
  TProc Proc = nullptr;
};
class TDataTable;
class TFilter;
class TLanguageStringList;

// What a remote cursor keeps beside the cursor's own fields.
struct TRemoteCursorState {
  uint32_t Handle = 0;  // the server's cursor handle; 0 until the first open
  TRemotePosition Position;
  int32_t RecordNumber = 0;
  int32_t PhysicalRecord = 0;
  int32_t RecordCount = 0;  // the records the cursor sees
  // The header of the last request that keeps one, and the reply kept for
  // the batched reads.
  TRemoteFrameHeader LastRequest;
  TRemoteReply KeptReply;
  uint32_t GroupsLeft = 0;  // unread groups of the kept batch
  std::vector<uint8_t> Scratch;
  // Records asked for per GETNEXTRECORD or GETPRIORRECORD; 1 reads one at
  // a time. The dataset layer raises it while it fetches many rows.
  int32_t ReadAhead = 1;
  // Requests sent by this cursor, for the read-ahead measurements.
  int64_t RequestsSent = 0;
  // The expressions of a result's computed fields, which the field list's
  // descriptors refer to; they go when the cursor closes.
  std::vector<TExpNode> FieldExpressions;
  // The server already dropped this cursor (a statement's result that a
  // later result replaced): closing it sends nothing.
  bool ServerClosed = false;
  // A statement's result cursor: the server's statement owns it, so the
  // cursor is never freed on the server.
  bool StatementResult = false;

  // The cursor's slots for a server's own progress messages (slots 4, 5,
  // 7, 8, 11 and 12 of the cursor's callbacks); nothing in the local
  // engine raises them. Closing the cursor empties the four percent slots
  // and keeps the two text slots. A procedure that raises ends the request
  // in progress: the connection is dropped, so the server stops and the
  // rest of its reply is never taken for the answer to a later request.
  TServerSlot<TServerStepProc> ServerStepSlot;                 // slot 4
  TServerSlot<TServerMessageProc> ServerMessageSlot;           // slot 5
  std::array<TServerSlot<TServerPercentProc>, 4> ServerPercentSlots;  // slots 7, 8, 11, 12
};

// ---- open, close, state
void RemoteOpenCursor(TDataCursor& cursor);
void RemoteCloseCursor(TDataCursor& cursor);
// REQUEST_FREECURSOR; failures are ignored.
void RemoteFreeCursor(TDataCursor& cursor);
void RemoteRefresh(TDataCursor& cursor);
// REQUEST_CLONECURSOR: the server clones its cursor with the index, range
// and record it stands on (an exclusive cursor's clone shares its table);
// `clone`, a new closed cursor on the source's database object, takes the
// server's clone and the source's state here. Filters are not part of the
// server's clone: the caller adds them as it does for a local clone.
void RemoteCloneCursor(TDataCursor& source, TDataCursor& clone);
void RemoteSuppressAutoInc(TDataCursor& cursor, bool value);
// The 127 header bytes of the cursor's (closed) table.
void RemoteReadTableHeader(TDataCursor& cursor, uint8_t* header);
void RemoteLoadTextIndexParams(TDataCursor& cursor);

// ---- navigation and ranges
void RemoteSetToBegin(TDataCursor& cursor);
void RemoteSetToEnd(TDataCursor& cursor);
bool RemoteSetToRecordNumber(TDataCursor& cursor, int32_t n);
void RemoteSetRange(TDataCursor& cursor, bool keyGiven, const uint8_t* start, int32_t startFieldCount,
                    const uint8_t* end, int32_t endFieldCount);
void RemoteResetRange(TDataCursor& cursor);

// ---- key search and index selection
void RemoteSelectIndex(TDataCursor& cursor, const std::string& name);
bool RemoteFind(TDataCursor& cursor, bool keyGiven, const uint8_t* source, int32_t fieldCount, bool nearest,
                uint8_t partialLength, uint8_t* recordOut);
void RemoteAddSecondaryIndex(TDataCursor& cursor, const TIndexDescriptor& definition, bool flag);
void RemoteDeleteIndex(TDataCursor& cursor, const std::string& name, bool flag);

// ---- bookmarks, locks, flush
std::vector<uint8_t> RemoteReadBookmark(const TDataCursor& cursor);
bool RemoteSetToBookmark(TDataCursor& cursor, const std::vector<uint8_t>& bookmark, bool nearest,
                         bool skipReadAccess);
uint16_t RemoteSetToCursor(TDataCursor& cursor, TDataCursor& other);
void RemoteUnlockRecord(TDataCursor& cursor, int32_t n);
void RemoteFlushBuffers(TDataCursor& cursor, bool force, bool trim, bool blobHeader, bool indexHeader,
                        bool dataHeader);
void RemoteFlushOSBuffers(TDataCursor& cursor);

// ---- reading and posting
uint16_t RemoteGetCurrentRecord(TDataCursor& cursor, uint8_t* buffer, bool lock);
uint16_t RemoteGetNextRecord(TDataCursor& cursor, uint8_t* buffer);
uint16_t RemoteGetPriorRecord(TDataCursor& cursor, uint8_t* buffer);
uint16_t RemoteReadRecordBlock(TDataCursor& cursor, int32_t& count, uint8_t* buffer);
uint16_t RemoteCloneCurrentRecord(TDataCursor& cursor, uint8_t* buffer);
void RemoteAppendRecord(TDataCursor& cursor, uint8_t* buffer, bool reposition);
void RemoteModifyRecord(TDataCursor& cursor, uint8_t* buffer, bool releaseLock, bool reposition);
void RemoteDeleteRecord(TDataCursor& cursor, const uint8_t* buffer, bool reposition);
void RemoteCancelRecord(TDataCursor& cursor);

// ---- blob fields. Servers before 31100: every step is a request. Servers
// from 31100: the cursor holds its open values itself, as a local cursor
// does (storage/cursor), loads a stored value from the server as one item
// and sends the changed values with the record that is posted.
bool RemoteHoldsBlobValues(const TDataCursor& cursor);
void RemoteLoadBlobValue(TDataCursor& cursor, TBlobBuffer& value);
uint16_t RemoteOpenBlob(TDataCursor& cursor, uint16_t field, uint8_t* record, int32_t& size, bool temporary,
                        bool tableFieldList, uint8_t mode);
uint16_t RemoteFreeBlob(TDataCursor& cursor, uint16_t field, uint8_t* record, bool remoteFlag, bool tableFieldList);
uint16_t RemoteGetBlob(TDataCursor& cursor, uint16_t field, const uint8_t* record, bool tableFieldList,
                       int32_t& count, int32_t length, uint8_t* destination, int32_t offset);
uint16_t RemotePutBlob(TDataCursor& cursor, uint16_t field, uint8_t* record, bool tableFieldList, int32_t length,
                       const uint8_t* source, int32_t offset);
uint16_t RemoteTruncateBlob(TDataCursor& cursor, uint16_t field, uint8_t* record, bool tableFieldList,
                            int32_t newSize);
uint16_t RemoteGetBlobSize(TDataCursor& cursor, uint16_t field, const uint8_t* record, bool tableFieldList,
                           int32_t& size);
void RemoteFreeAllBlobs(TDataCursor& cursor, bool all);

// ---- filters: the server keeps them; the cursor keeps its TFilter objects
// with the server's handles, for callbacks and clones.
void RemoteAddFilter(TDataCursor& cursor, TFilter* filter);
// A null filter: every filter of the cursor.
void RemoteDropFilter(TDataCursor& cursor, TFilter* filter);
void RemoteActivateFilter(TDataCursor& cursor, TFilter* filter, bool active);

// ---- whole-table operations
void RemoteCreateTable(TDataCursor& cursor, uint16_t languageId, uint16_t sortId, uint16_t userMajorVersion,
                       uint16_t userMinorVersion, bool encrypted, const std::string& password,
                       const std::string& description, uint16_t blobBlockSize, uint16_t fieldCount,
                       const std::vector<TFieldDescriptor>& fieldDescs, uint8_t indexCount,
                       const std::vector<TIndexDescriptor>& indexDescs, bool allowInternalPrimary,
                       const TLanguageStringList* stopWords, const std::array<uint8_t, 32>& spaceChars,
                       const std::array<uint8_t, 32>& includeChars, bool overwrite);
// REQUEST_RESTRUCTURETABLE: the server restructures its table; nothing of
// it is done on the client.
void RemoteRestructureTable(TDataCursor& cursor, uint16_t languageId, uint16_t sortId, uint16_t userMajorVersion,
                            uint16_t userMinorVersion, bool encrypted, const std::string& password,
                            const std::string& description, uint16_t blobBlockSize, uint16_t fieldCount,
                            const std::vector<TFieldDescriptor>& fieldDescs, uint8_t indexCount,
                            const std::vector<TIndexDescriptor>& indexDescs, bool allowInternalPrimary,
                            int32_t lastAutoIncValue, const TLanguageStringList* stopWords,
                            const std::array<uint8_t, 32>& spaceChars, const std::array<uint8_t, 32>& includeChars,
                            bool discardBackups, bool hasProgressHandler, bool hasDataLostHandler);
void RemoteDeleteTable(TDataCursor& cursor);
void RemoteRenameTable(TDataCursor& cursor, const std::string& newName);
void RemoteEmptyTable(TDataCursor& cursor);
bool RemoteRepairTable(TDataCursor& cursor, bool verifyOnly, bool adoptBlobOwners, bool hasProgressHandler,
                       bool hasLogHandler, bool rebuildIndexes);

// ---- a statement's result cursor
// Opens `cursor`, a closed cursor made on the result's database object, as
// the server's result cursor that the session's reply describes from its
// cursor description on (TDataCursor.ReadCursorInfo and the open reply);
// with `fieldList` the field list that follows becomes the cursor's
// (TDataCursor.ReadFieldDescs). A description that does not fit raises
// 15002 and leaves the cursor closed.
void RemoteOpenResultCursor(TDataCursor& cursor, bool fieldList);
// TDataCursor.ReadCursorState: the position reply that follows in the
// session's reply.
void RemoteReadCursorState(TDataCursor& cursor);

// ---- the table's state from an open reply (TDataTable.ReadRemoteOpenState)
// Checks the header, descriptors and index header before the table takes
// them: 15002 when they do not describe a table.
void ReadRemoteOpenState(TDataTable& table, const TRemoteTableOpenState& state);

}  // namespace storage
