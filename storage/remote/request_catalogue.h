// The remote protocol's requests: their codes and trace names, the items
// each request carries in order, and the items of each reply. Encoders
// begin the request and write its items; the sender sets the code and ends
// it (TDataSession::EndRequest). Decoders read the reply items in order and
// raise 15002 for an item that is short, over-long or of the wrong width.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "storage/files/data_file_header.h"
#include "storage/index/index_file_header.h"
#include "storage/remote/remote_frames.h"

namespace storage {

class TDataSession;

// Request codes the client sends; RequestName knows every code's name.
enum : uint16_t {
  kRequestReconnect = 0,
  kRequestLogin = 1,
  kRequestLogout = 2,
  kRequestSessionParams = 3,
  kRequestOpenDataDir = 5,
  kRequestCloseDataDir = 6,
  kRequestAddPassword = 7,
  kRequestDelPassword = 8,
  kRequestDelAllPasswords = 9,
  kRequestStartTxn = 11,
  kRequestCommitTxn = 12,
  kRequestRollbackTxn = 13,
  kRequestCreateCursor = 14,
  kRequestOpenCursor = 15,
  kRequestCloseCursor = 16,
  kRequestCloneCursor = 17,
  kRequestFreeCursor = 18,
  kRequestSetIndexName = 19,
  kRequestSetToBegin = 20,
  kRequestSetToEnd = 21,
  kRequestSetToRecNo = 22,
  kRequestSetToCursor = 23,
  kRequestGetCurRecord = 24,
  kRequestCloneCurRecord = 25,
  kRequestGetNextRecord = 26,
  kRequestGetPriorRecord = 27,
  kRequestAppendRecord = 28,
  kRequestModifyRecord = 29,
  kRequestDeleteRecord = 30,
  kRequestFlushBuffers = 31,
  kRequestFlushOsBuffers = 32,
  kRequestRefresh = 33,
  kRequestSetToBookmark = 34,
  kRequestFind = 35,
  kRequestSetRange = 36,
  kRequestResetRange = 37,
  kRequestWriteUnlockRecord = 42,
  kRequestGetDataHeader = 45,
  kRequestTableExists = 46,
  kRequestCreateTable = 48,
  kRequestRestructureTable = 49,
  kRequestRepairTable = 50,
  kRequestEmptyTable = 52,
  kRequestDeleteTable = 53,
  kRequestRenameTable = 54,
  kRequestAddSecondaryIndex = 58,
  kRequestDeleteIndex = 59,
  kRequestSuppressAutoInc = 61,
  kRequestOpenBlob = 62,
  kRequestFreeBlob = 63,
  kRequestFreeAllBlobs = 64,
  kRequestGetBlob = 65,
  kRequestPutBlob = 66,
  kRequestTruncateBlob = 67,
  kRequestGetBlobSize = 68,
  kRequestAddExprFilter = 69,
  kRequestAddCallbackFilter = 70,
  kRequestDropFilter = 71,
  kRequestActivateFilter = 72,
  kRequestDeactivateFilter = 73,
  kRequestCallbackResponse = 75,
  kRequestCreateStmt = 76,
  kRequestPrepareStmt = 77,
  kRequestSetStmtParams = 78,
  kRequestExecuteStmt = 79,
  kRequestFreeStmt = 80,
  kRequestConnectParams = 82,
  kRequestTextIndexParams = 120,
  kRequestReadRecordBlock = 123,
  kRequestCancelRecord = 124,
};

// "REQUEST_..." for codes 0 to 138; empty for 117-119 and above 138.
std::string RequestName(uint16_t code);
// A cursor keeps the header of its last request, except for these codes,
// which leave its batch of records as it was.
bool KeepsRequestHeader(uint16_t code);

// Server versions from which items change.
enum : uint64_t {
  kServer30400 = 30400,
  kServer30500 = 30500,
  kServer30600 = 30600,
  kServer30800 = 30800,
  kServer30900 = 30900,
  kServer31100 = 31100,
};

// The longest key an index has; keys travel at their index's key size.
constexpr size_t kMaxRemoteKeySize = 522;
// Short strings travel as texts of at most this many bytes.
constexpr size_t kMaxRemoteText = 255;

// ----- blocks used by many requests -----

// Where a cursor stands: its current key (4 bytes in natural order).
struct TRemotePosition {
  std::vector<uint8_t> Key;
  bool Bof = false;
  bool Eof = false;
};
void PutPosition(TRemoteRequest& request, const TRemotePosition& position);

// What the server tells a cursor after moving it.
struct TRemotePositionReply {
  int32_t RecordNumber = 0;
  int32_t PhysicalRecord = 0;
  int32_t RecordCount = 0;
  int32_t DataRecordCount = 0;  // the next physical record is this + 1
  int32_t LastRecordId = 0;
  double LastUpdate = 0;  // the received value minus 693,594
  int32_t IndexRecordCount = 0;
  TRemotePosition Position;
};
TRemotePositionReply GetPositionReply(TRemoteReply& reply);

// The state of a table as the server opened it.
struct TRemoteTableOpenState {
  bool OpenedReadOnly = false;      // one of the files was opened read-only
  bool ReadOnlyAttribute = false;   // one of the files has the read-only attribute (implies the first)
  TDataFileHeader DataHeader;
  std::array<uint8_t, TDataFileHeader::kSize> DataHeaderBytes{};
  std::vector<TFieldDescriptor> Fields;  // as many as the header's field count
  std::vector<uint8_t> IndexHeader;      // kIndexBlockSize bytes
  std::vector<uint8_t> BlobHeader;       // 512 bytes
};
TRemoteTableOpenState GetTableOpenState(TRemoteReply& reply, uint64_t serverVersion);
// Whether a REQUEST_OPENCURSOR reply carries the table open state, from
// the opening cursor's flags and the table object's counts.
bool OpenCursorReplyHasOpenState(uint64_t serverVersion, bool resultSet, bool sourceTable, int32_t userCursorCount,
                                 int32_t openCount);

// A table's full-text index parameters.
struct TRemoteTextIndexParams {
  bool HasStopWords = false;  // no list travels as a count of -1
  std::vector<std::string> StopWords;
  std::bitset<256> SpaceChars;
  std::bitset<256> IncludeChars;
};
void PutTextIndexParams(TRemoteRequest& request, const TRemoteTextIndexParams& params);
TRemoteTextIndexParams GetTextIndexParams(TRemoteReply& reply);

// ----- session and database requests -----

void PutReconnectRequest(TRemoteRequest& request, uint64_t clientVersion, uint32_t serverSessionId, bool lanMode);
void PutConnectParamsRequest(TRemoteRequest& request, uint64_t clientVersion, bool lanMode,
                             const std::string& clientName);
struct TConnectParamsReply {
  uint32_t ServerSessionId = 0;
  uint64_t ServerVersion = 0;  // 30300 when the server does not say
};
TConnectParamsReply GetConnectParamsReply(TRemoteReply& reply);
void PutLoginRequest(TRemoteRequest& request, const std::string& userName, const std::string& password);
// ForceBufferFlush, StrictChangeDetection, LockRetryCount, LockWaitTime,
// LockProtocol (servers from 30400 only), ProgressSteps.
void PutSessionParamsRequest(TRemoteRequest& request, const TDataSession& session);
void PutOpenDataDirRequest(TRemoteRequest& request, const std::string& databaseName);
// Requests that carry one handle: a database handle (6, 11, 13, 14), a
// statement handle (76 carries a database handle, 80 a statement handle)
// or a cursor handle (the cursor requests without further items).
void PutHandleRequest(TRemoteRequest& request, uint32_t handle);
void PutPasswordRequest(TRemoteRequest& request, const std::string& password);
void PutCommitTxnRequest(TRemoteRequest& request, uint32_t databaseHandle, bool end, bool flush);
void PutTableExistsRequest(TRemoteRequest& request, uint32_t databaseHandle, const std::string& tableName,
                           bool inMemory);

// ----- cursor requests: each begins with the cursor handle -----

void PutOpenCursorRequest(TRemoteRequest& request, uint32_t cursor, const std::string& tableName, bool exclusive,
                          bool readOnly, bool inMemory);
struct TOpenCursorReply {
  bool HasOpenState = false;
  TRemoteTableOpenState OpenState;
  TRemotePositionReply Position;
  uint8_t IndexNumber = 0;
};
TOpenCursorReply GetOpenCursorReply(TRemoteReply& reply, bool withOpenState, uint64_t serverVersion);
// 17 clone, 20 begin, 21 end (no position for 20 and 21), 33 refresh,
// 37 reset range: the cursor handle and the position.
void PutPositionRequest(TRemoteRequest& request, uint32_t cursor, const TRemotePosition& position);
void PutSelectIndexRequest(TRemoteRequest& request, uint32_t cursor, const TRemotePosition& position,
                           const std::string& indexName);
void PutSetToRecordNumberRequest(TRemoteRequest& request, uint32_t cursor, int32_t recordNumber);
void PutSetToCursorRequest(TRemoteRequest& request, uint32_t cursor, const TRemotePosition& position,
                           uint32_t otherCursor, const TRemotePosition& otherPosition);
void PutGetCurrentRecordRequest(TRemoteRequest& request, uint32_t cursor, const TRemotePosition& position,
                                const std::vector<uint8_t>& record, bool lock);
// 26 and 27.
void PutGetRecordBatchRequest(TRemoteRequest& request, uint32_t cursor, const TRemotePosition& position,
                              uint32_t batchSize);
// The changed BLOB values travel to servers from 31100 only.
void PutAppendRecordRequest(TRemoteRequest& request, uint32_t cursor, const TRemotePosition& position,
                            const std::vector<uint8_t>& record, bool reposition,
                            const std::vector<std::vector<uint8_t>>& blobValues, uint64_t serverVersion);
void PutModifyRecordRequest(TRemoteRequest& request, uint32_t cursor, const TRemotePosition& position,
                            const std::vector<uint8_t>& record, bool releaseLock, bool reposition,
                            const std::vector<std::vector<uint8_t>>& blobValues, uint64_t serverVersion);
void PutDeleteRecordRequest(TRemoteRequest& request, uint32_t cursor, const TRemotePosition& position,
                            const std::vector<uint8_t>& record, bool reposition);
void PutFlushBuffersRequest(TRemoteRequest& request, uint32_t cursor, bool force, bool trim, bool dataHeader,
                            bool indexHeader, bool blobHeader);
void PutSetToBookmarkRequest(TRemoteRequest& request, uint32_t cursor, const std::vector<uint8_t>& bookmark,
                             bool nearest, bool skipReadAccess);
void PutFindRequest(TRemoteRequest& request, uint32_t cursor, const TRemotePosition& position,
                    const std::vector<uint8_t>& searchKey, int32_t fieldCount, bool nearest, uint8_t partialLength,
                    bool recordWanted);
// A missing bound travels as `keySize` zero bytes, not as an empty item.
void PutSetRangeRequest(TRemoteRequest& request, uint32_t cursor, const TRemotePosition& position,
                        const std::vector<uint8_t>* startKey, int32_t startFieldCount,
                        const std::vector<uint8_t>* endKey, int32_t endFieldCount, size_t keySize);
void PutUnlockRecordRequest(TRemoteRequest& request, uint32_t cursor, const TRemotePosition& position,
                            int32_t physicalRecord);
// 45 read header, 53 delete table: the table name and the in-memory flag.
void PutTableNameRequest(TRemoteRequest& request, uint32_t cursor, const std::string& tableName, bool inMemory);
void PutRenameTableRequest(TRemoteRequest& request, uint32_t cursor, const std::string& tableName, bool inMemory,
                           const std::string& newName);

// A table's definition as 48 and 49 carry it.
struct TRemoteTableDefinition {
  int16_t LanguageId = 0;
  int16_t SortId = 0;
  int16_t UserMajorVersion = 0;
  int16_t UserMinorVersion = 0;
  bool Encrypted = false;
  std::string Password;
  std::string Description;
  uint16_t BlobBlockSize = 512;
  std::vector<TFieldDescriptor> Fields;
  // Slots 0 to IndexCount: the primary index, then the secondary ones.
  std::vector<TIndexDescriptor> Indexes;
  TIndexDescriptor TextIndex;  // slot 32, to servers from 30400
  TRemoteTextIndexParams TextParams;
};
void PutCreateTableRequest(TRemoteRequest& request, uint32_t cursor, const std::string& tableName, bool inMemory,
                           bool temporary, const TRemoteTableDefinition& definition, bool allowInternalPrimary,
                           bool overwrite, uint64_t serverVersion);
void PutRestructureTableRequest(TRemoteRequest& request, uint32_t cursor, const std::string& tableName,
                                bool inMemory, const TRemoteTableDefinition& definition, bool allowInternalPrimary,
                                int32_t lastAutoIncValue, bool discardBackups, bool hasProgressHandler,
                                bool hasDataLostHandler, uint64_t serverVersion);
void PutRepairTableRequest(TRemoteRequest& request, uint32_t cursor, const std::string& tableName, bool inMemory,
                           bool verifyOnly, bool adoptBlobOwners, bool hasProgressHandler, bool hasLogHandler,
                           bool rebuildIndexes, uint64_t serverVersion);
void PutAddSecondaryIndexRequest(TRemoteRequest& request, uint32_t cursor, const TRemotePosition& position,
                                 const TIndexDescriptor& index, bool flag);
void PutDeleteIndexRequest(TRemoteRequest& request, uint32_t cursor, const TRemotePosition& position,
                           const std::string& indexName, bool flag);
// 61 suppress auto-increment, 64 free all blobs: one flag.
void PutFlagRequest(TRemoteRequest& request, uint32_t cursor, bool flag);

// Blob requests; `record` is the cursor's record buffer.
void PutOpenBlobRequest(TRemoteRequest& request, uint32_t cursor, const TRemotePosition& position,
                        uint16_t fieldNumber, const std::vector<uint8_t>& record,
                        const std::array<uint8_t, 3>& options);
void PutFreeBlobRequest(TRemoteRequest& request, uint32_t cursor, uint16_t fieldNumber,
                        const std::vector<uint8_t>& record, const std::array<uint8_t, 2>& options);
void PutGetBlobRequest(TRemoteRequest& request, uint32_t cursor, uint16_t fieldNumber,
                       const std::vector<uint8_t>& record, uint32_t offset, uint32_t length, bool tableFieldList);
void PutPutBlobRequest(TRemoteRequest& request, uint32_t cursor, uint16_t fieldNumber,
                       const std::vector<uint8_t>& record, uint32_t offset, const std::vector<uint8_t>& data,
                       bool tableFieldList);
void PutTruncateBlobRequest(TRemoteRequest& request, uint32_t cursor, uint16_t fieldNumber,
                            const std::vector<uint8_t>& record, uint32_t newSize, bool tableFieldList);
void PutGetBlobSizeRequest(TRemoteRequest& request, uint32_t cursor, uint16_t fieldNumber,
                           const std::vector<uint8_t>& record, bool tableFieldList);

// Filter requests. The third option byte travels to servers from 31100.
void PutAddExprFilterRequest(TRemoteRequest& request, uint32_t cursor, const std::vector<uint8_t>& serialisedTree,
                             bool readyTree, const std::array<uint8_t, 3>& options, uint64_t serverVersion);
void PutAddCallbackFilterRequest(TRemoteRequest& request, uint32_t cursor, const std::array<uint8_t, 3>& options,
                                 uint64_t serverVersion);
// 71, 72, 73: the filter handle, 0 for all.
void PutFilterHandleRequest(TRemoteRequest& request, uint32_t cursor, const TRemotePosition& position,
                            uint32_t filterHandle);
void PutReadRecordBlockRequest(TRemoteRequest& request, uint32_t cursor, const TRemotePosition& position,
                               uint32_t count);

// ----- reply decoders shared by the cursor requests -----

// A result item: a 16-bit engine code, or a Boolean byte.
uint16_t GetResult(TRemoteReply& reply);
// One record read into `record` (exactly its size), or stepped over when
// `record` is null.
void GetRecord(TRemoteReply& reply, std::vector<uint8_t>* record, size_t recordSize);

// One record of a batch from REQUEST_GETNEXTRECORD or
// REQUEST_GETPRIORRECORD: a non-zero result skips the record and clears
// the caller's buffer.
struct TRemoteRecordGroup {
  uint16_t Result = 0;
  TRemotePositionReply Position;
};
TRemoteRecordGroup GetRecordGroup(TRemoteReply& reply, std::vector<uint8_t>* record, size_t recordSize);

// ----- a statement's result cursor -----

// How a server describes the result cursor of a statement: its handle, its
// table and the flags it was opened with.
struct TRemoteCursorInfo {
  uint32_t Handle = 0;
  std::string TableName;
  bool Exclusive = false;
  bool InMemory = false;
  bool Temporary = false;
  bool ResultSet = false;
  bool SourceTable = false;
};
TRemoteCursorInfo GetCursorInfo(TRemoteReply& reply);

// A result's field list: the descriptors and, one per field, the
// serialised expression of a computed field (servers from 30800; empty
// otherwise).
struct TRemoteFieldList {
  std::vector<TFieldDescriptor> Fields;
  std::vector<std::vector<uint8_t>> Expressions;
};
TRemoteFieldList GetFieldList(TRemoteReply& reply, uint64_t serverVersion);

// Where the result cursor block of a statement reply puts the result and
// what it holds, from the statement's result flags.
struct TRemoteResultLayout {
  bool NamedDatabase = false;  // the block begins with the database's name
  bool FieldList = false;      // the block ends with the field list
};
TRemoteResultLayout ResultLayoutOf(uint64_t serverVersion, bool firstFlag, bool thirdFlag);
// The database object of the client that holds a result the server keeps
// in no named database.
inline constexpr const char* kRemoteQueryDatabase = "Remote_Query";

// ----- statement requests -----

// One parameter: its descriptor, its null flag and value area (the
// physical size + 1 bytes), and a BLOB parameter's bytes.
struct TRemoteStatementParam {
  TFieldDescriptor Descriptor;
  std::vector<uint8_t> Area;
  bool IsBlob = false;
  std::vector<uint8_t> Blob;
};
void PutParamBlock(TRemoteRequest& request, const std::vector<TRemoteStatementParam>& params);
void PutPrepareStmtRequest(TRemoteRequest& request, uint32_t statement, const std::string& text, uint8_t option1,
                           uint32_t option2);
void PutSetStmtParamsRequest(TRemoteRequest& request, uint32_t statement,
                             const std::vector<TRemoteStatementParam>& params);
// The parameter block travels here to servers from 30900.
void PutExecuteStmtRequest(TRemoteRequest& request, uint32_t statement,
                           const std::vector<TRemoteStatementParam>& params, uint8_t option, uint64_t serverVersion);

}  // namespace storage
