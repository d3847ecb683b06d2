/*
 * Turns an error code into a thrown exception that carries a formatted message. RaiseEngineError
 * takes the OS and socket error numbers, stores them with the code and texts in one process-wide
 * context, then builds the exception by copying that context and filling the code's message
 * template from the table. One mutex covers the context; functions whose names end in Locked
 * expect it held and do not take it, because a std::mutex must not be locked twice by the same
 * thread. Public functions that touch the context take it once and delegate.
 */
#include "storage/runtime/engine_error.h"

#include <cerrno>
#include <mutex>
#include <string_view>

namespace storage {
namespace {

// Context parameters, numbered as ErrorContextParam numbers them.
enum TContextParam : int8_t {
  // The values 0 to 6 also index TErrorContextState::texts, so this order, the pointer array in
  // SetContextLocked and that array must change together.
  kServer = 0,
  kUser,
  kDatabase,
  kTable,
  kField,
  kIndex,
  kExtra,
  kOSError,
  kSocketError,
};

// One known error. Its template is filled by MessageLocked, which walks the placeholders from left
// to right and takes the parameters in the same order, so reordering one means reordering the
// other.
struct TErrorRow {
  uint16_t code;
  const char* traceName;
  const char* message;  // each "%s" takes the next of `params`
  // Entries a row leaves out become 0, which is kServer, so a template with more placeholders than
  // listed parameters would print the server name. Three is also the limit: MessageLocked indexes
  // this array without a bounds check.
  TContextParam params[3];
};

// Codes in ascending order; the high byte groups related errors.
constexpr TErrorRow kErrorRows[] = {
    {8705, "ISAM_BOF", "Beginning of table '%s' unexpectedly encountered", {kTable}},
    {8706, "ISAM_EOF", "End of table '%s' unexpectedly encountered", {kTable}},
    {8708, "ISAM_KEYORRECDELETED", "Record has been changed or deleted by another user, session, or table cursor in the table '%s'", {kTable}},
    {8709, "ISAM_NOCURRREC", "No current record in the table '%s'", {kTable}},
    {8710, "ISAM_RECNOTFOUND", "Record not found in the table '%s'", {kTable}},
    {8711, "ISAM_ENDOFBLOB", "End of blob data in the table '%s' reached prematurely", {kTable}},
    {8961, "ISAM_HEADERCORRUPT", "Header information corrupt in the table '%s'", {kTable}},
    {8962, "ISAM_FILECORRUPT", "Data record buffers corrupt in the table '%s'", {kTable}},
    {8963, "ISAM_MEMOCORRUPT", "BLOB block buffers corrupt in the table '%s'", {kTable}},
    {8965, "ISAM_INDEXCORRUPT", "Index page buffers corrupt in the table '%s'", {kTable}},
    {9217, "ISAM_READERR", "Error reading from the table '%s'", {kTable}},
    {9218, "ISAM_WRITEERR", "Error writing to the table '%s'", {kTable}},
    {9220, "ISAM_FILEDELETEFAIL", "Cannot delete the table '%s'", {kTable}},
    {9221, "ISAM_FILENOACCESS", "Error accessing header information for the table '%s'", {kTable}},
    {9477, "ISAM_RECTOOBIG", "Maximum record size exceeded in the table '%s'", {kTable}},
    {9479, "ISAM_TABLEFULL", "The table '%s' is full and cannot contain any more data", {kTable}},
    {9482, "ISAM_INTERNALLIMIT", "Too many filters defined for the table '%s'", {kTable}},
    {9487, "ISAM_INDEXLIMIT", "Maximum or minimum limits on number of indexes or fields in an index exceeded in the table '%s'", {kTable}},
    {9492, "ISAM_FLDLIMIT", "Maximum or minimum limits on number of fields, auto-increment field value, or field size exceeded in the table '%s'", {kTable}},
    {9494, "ISAM_OPENBLOBLIMIT", "Too many blobs opened in the table '%s'", {kTable}},
    {9498, "ISAM_BLOBLIMIT", "Too many blob fields or invalid blob block size specified for the table '%s'", {kTable}},
    {9729, "ISAM_KEYVIOL", "Duplicate key found in the index '%s' of the table '%s'", {kIndex, kTable}},
    {9730, "ISAM_MINVALERR", "The value for the field '%s' in the table '%s' is below the minimum allowable value", {kField, kTable}},
    {9731, "ISAM_MAXVALERR", "The value for the field '%s' in the table '%s' is above the maximum allowable value", {kField, kTable}},
    {9732, "ISAM_REQDERR", "A value must be provided for the field '%s' in the table '%s'", {kField, kTable}},
    {9985, "ISAM_OUTOFRANGE", "Invalid field number or name '%s' specified for the table '%s'", {kField, kTable}},
    {9993, "ISAM_PRIMARYKEYREDEFINE", "A primary index is already defined for the table '%s' and cannot be added again", {kTable}},
    {9998, "ISAM_INVALIDBLOBOFFSET", "Invalid blob offset into the table '%s' specified", {kTable}},
    {10000, "ISAM_INVALIDFLDTYPE", "Invalid field definition specified for the field '%s' in the table '%s'", {kField, kTable}},
    {10006, "ISAM_INVALIDVCHKSTRUCT", "Invalid default, min or max validity check, or expression specified for the field '%s' in the table '%s'", {kField, kTable}},
    {10010, "ISAM_INDEXNAMEREQUIRED", "The secondary index name is missing or not specified for the table '%s'", {kTable}},
    {10015, "ISAM_INVALIDPASSWORD", "Password provided for the table '%s' is invalid", {kTable}},
    {10022, "ISAM_INVALIDINDEXNAME", "Invalid secondary index name '%s' specified for the table '%s'", {kIndex, kTable}},
    {10023, "ISAM_INVALIDIDXDESC", "Invalid field number '%s' specified in the index '%s' for the table '%s'", {kField, kIndex, kTable}},
    {10026, "ISAM_INVALIDKEY", "Invalid key size specified in the index '%s' for the table '%s'", {kIndex, kTable}},
    {10027, "ISAM_INDEXEXISTS", "The secondary index '%s' already exists for the table '%s'", {kIndex, kTable}},
    {10029, "ISAM_INVALIDBLOBLEN", "Invalid blob length in the table '%s'", {kTable}},
    {10030, "ISAM_INVALIDBLOBHANDLE", "Invalid blob handle for the table '%s' specified", {kTable}},
    {10031, "ISAM_TABLEOPEN", "The table '%s' is already in use", {kTable}},
    {10038, "ISAM_INVALIDFIELDNAME", "Invalid or duplicate field name '%s' specified for the table '%s'", {kField, kTable}},
    {10050, "ISAM_NOSUCHFILTER", "Invalid filter handle specified for the table '%s'", {kTable}},
    {10051, "ISAM_INVALIDFILTER", "Filter error for the table '%s' - %s", {kTable, kExtra}},
    {10055, "ISAM_INVALIDINDEXDELETE", "The primary index cannot be removed from the table '%s'", {kTable}},
    {10241, "ISAM_LOCKED", "The table '%s' is already locked by another user", {kTable}},
    {10242, "ISAM_UNLOCKFAILED", "Cannot unlock table or record in the table '%s'", {kTable}},
    {10249, "ISAM_LOCKTIMEOUT", "General lock failure with the table '%s'", {kTable}},
    {10253, "ISAM_NEEDEXCLACCESS", "The table '%s' must be opened exclusively", {kTable}},
    {10258, "ISAM_RECLOCKFAILED", "Record in the table '%s' is in use by another user", {kTable}},
    {10498, "ISAM_NOTSUFFTABLERIGHTS", "Insufficient rights to the table '%s', a password is required", {kTable}},
    {10753, "ISAM_NOTABLOB", "Invalid blob field '%s' specified for the table '%s'", {kField, kTable}},
    {10758, "ISAM_NOTINITIALIZED", "The database engine is not initialized", {}},
    {11010, "ISAM_OSENOENT", "Table '%s' does not exist", {kTable}},
    {11012, "ISAM_OSEMFILE", "Too many operating system files open while attempting to open the table '%s'", {kTable}},
    {11013, "ISAM_OSEACCES", "Access denied to table '%s'", {kTable}},
    {11014, "ISAM_OSEBADF", "Invalid operating system file handle for the table '%s'", {kTable}},
    {11016, "ISAM_OSENOMEM", "There is insufficient operating system memory available for the current operation", {}},
    {11017, "ISAM_OSEINVMEM", "Invalid length for the in-memory table '%s'", {kTable}},
    {11023, "ISAM_OSENODEV", "Access denied to logical operating system device for the table '%s'", {kTable}},
    {11025, "ISAM_OSENOTSAM", "The table '%s' has been moved", {kTable}},
    {11047, "ISAM_OSUNKNOWN", "An unknown operating system error %s occurred with the table '%s'", {kOSError, kTable}},
    {11276, "ISAM_REMOTECOMMLOST", "The connection to the database server at '%s' has been lost", {kServer}},
    {11279, "ISAM_REMOTEUNKNOWN", "An unknown error ('%s') occurred with the connection to the database server at '%s', please check the server log", {kExtra, kServer}},
    {11280, "ISAM_REMOTECONNECT", "A connection to the database server at '%s' cannot be established", {kServer}},
    {11281, "ISAM_REMOTENOLOGIN", "A connection to the database server at '%s' cannot be established, the server is not accepting new logins", {kServer}},
    {11282, "ISAM_REMOTEMAXCONNECT", "A connection to the database server at '%s' cannot be established, the maximum number of connections has been reached", {kServer}},
    {11283, "ISAM_REMOTEADDRESSBLOCK", "A connection to the database server at '%s' cannot be established, the client address is blocked", {kServer}},
    {11285, "ISAM_REMOTECALLBACKERR", "A server callback error occurred for the database server at '%s'", {kServer}},
    {11286, "ISAM_REMOTEVERSION", "A call to the database server at '%s' failed, the client engine version does not match the server", {kServer}},
    {11287, "ISAM_REMOTEINVLOGIN", "A connection to the database server at '%s' cannot be established, the login information provided is invalid", {kServer}},
    {11288, "ISAM_REMOTENOTAUTH", "The user '%s' is not authorized to perform this operation with the database '%s' on the database server at '%s'", {kUser, kDatabase, kServer}},
    {11289, "ISAM_REMOTENOTADMIN", "The user '%s' is not authorized to perform administration functions on the database server at '%s'", {kUser, kServer}},
    {11290, "ISAM_REMOTEINVUSER", "The user name is either invalid or blank", {}},
    {11291, "ISAM_REMOTENOUSER", "The user '%s' does not exist on the database server at '%s'", {kUser, kServer}},
    {11292, "ISAM_REMOTEDUPUSER", "The user '%s' already exists on the database server at '%s'", {kUser, kServer}},
    {11293, "ISAM_REMOTEINVDB", "The database name or directory is either invalid or blank", {}},
    {11294, "ISAM_REMOTENODB", "The database '%s' does not exist on the database server at '%s'", {kDatabase, kServer}},
    {11295, "ISAM_REMOTEDUPDB", "The database '%s' already exists on the database server at '%s'", {kDatabase, kServer}},
    {11296, "ISAM_REMOTEINVDBUSER", "The database user name is either invalid or blank", {}},
    {11297, "ISAM_REMOTENODBUSER", "The database user '%s' does not exist for the database '%s' on the database server at '%s'", {kUser, kDatabase, kServer}},
    {11298, "ISAM_REMOTEDUPDBUSER", "The database user '%s' already exists for the database '%s' on the database server at '%s'", {kUser, kDatabase, kServer}},
    {11299, "ISAM_REMOTEINVREQUEST", "An invalid or unknown request was made to the database server at '%s'", {kServer}},
    {11300, "ISAM_IMPORTERROR", "An error occurred during the import into the table '%s' - %s", {kTable, kExtra}},
    {11301, "ISAM_EXPORTERROR", "An error occurred during the export from the table '%s' - %s", {kTable, kExtra}},
    {11949, "ISAM_SQLPARSE", "SQL error - %s", {kExtra}},
    {12035, "ISAM_OLDVERSION", "The table '%s' is not the correct version", {kTable}},
    {12292, "ISAM_SEARCHCOLREQD", "Invalid field '%s' specified for the index '%s' in the table '%s'", {kField, kIndex, kTable}},
    {13060, "ISAM_TABLEEXISTS", "The table '%s' already exists", {kTable}},
    {15001, "ISAM_COMPRESS", "Error compressing data", {}},
    {15002, "ISAM_UNCOMPRESS", "Error uncompressing data", {}},
    {15878, "ISAM_CANNOTLOADLDDRV", "The language driver for the table '%s' is not available or installed", {kTable}},
};

constexpr const char* kUnknownError = "An unknown error occurred";
constexpr const char* kMessagePrefix = "ISAM Engine Error # ";
constexpr size_t kContextTextLimit = 255;
// Limit in bytes for the formatted text alone; the prefix and code number come on top, so
// EIsamEngineError::Message can be longer. With a four-digit code they add 25 bytes, giving 279 at
// most.
constexpr size_t kMessageLimit = 254;

// Scans the table from the start, so the lookup does not depend on the order of the rows. The
// returned pointer refers to a constant table and stays valid for the whole run; null means the
// code has no message.
const TErrorRow* FindRow(uint16_t code) {
  for (const TErrorRow& row : kErrorRows)
    if (row.code == code) return &row;
  return nullptr;
}

// Cuts `text` to at most `limit` bytes without splitting a UTF-8 character.
void CutText(std::string& text, size_t limit) {
  if (text.size() <= limit) return;
  // Since the text is longer than `limit`, text[limit] exists: it is the first byte to be dropped.
  // If it is a continuation byte (10xxxxxx), the cut would fall inside a character and has to move
  // back to that character's lead byte.
  size_t cut = limit;
  // Three steps are enough because a UTF-8 character has at most three continuation bytes. With
  // two-byte characters and a limit of 255, byte 255 is a continuation byte, one step reaches the
  // lead byte at 254, and 254 bytes remain.
  for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++back) --cut;
  if ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) cut = limit;  // not UTF-8 here: cut bytes
  text.resize(cut);
}

// The latest error's data, shared by all threads. The default values stand for no error: code 0,
// both numbers 0 and empty texts.
struct TErrorContextState {
  uint16_t code = 0;
  int32_t osError = 0;
  int32_t socketError = 0;
  std::string texts[7];
};

// A function-local static is built on first use, so an error raised from another module's static
// initialiser finds a working lock. Context() follows the same pattern.
std::mutex& ErrorContextLock() {
  static std::mutex lock;
  return lock;
}

// Returns a reference to the shared object, so callers must hold the lock for as long as they use
// it.
TErrorContextState& Context() {
  static TErrorContextState state;
  return state;
}

// Kept per thread, so it needs no lock and one thread's socket failure cannot show up in another
// thread's error.
thread_local int32_t tLastSocketError = 0;

// The operations below expect the caller to hold the error-context lock.

void ClearContextLocked() { Context() = TErrorContextState{}; }

// Replaces every part of the context, including texts the caller left empty, so nothing from an
// earlier error can leak into the new message.
void SetContextLocked(uint16_t code, int32_t osError, int32_t socketError, const TErrorContext& context) {
  TErrorContextState& state = Context();
  state.code = code;
  state.osError = osError;
  state.socketError = socketError;
  // Listed in the order of kServer to kExtra, because the loop below stores by position.
  const std::string* texts[7] = {&context.server, &context.user,  &context.database, &context.table,
                                 &context.field,  &context.index, &context.extra};
  for (int i = 0; i < 7; ++i) {
    state.texts[i] = *texts[i];
    CutText(state.texts[i], kContextTextLimit);
  }
}

std::string ContextParamLocked(int param) {
  const TErrorContextState& state = Context();
  if (param >= kServer && param <= kExtra) return state.texts[param];
  if (param == kOSError) return std::to_string(state.osError);
  if (param == kSocketError) return std::to_string(state.socketError);
  return {};
}

std::string MessageLocked(uint16_t code) {
  const TErrorRow* row = FindRow(code);
  if (row == nullptr) return kUnknownError;
  std::string message;
  int next = 0;
  // `rest` is the part of the template not yet copied. For 9729 the first pass copies up to the
  // first placeholder and adds the index name, the second copies "' of the table '" and adds the
  // table name, and the third finds no placeholder, appends the closing quote and ends.
  for (std::string_view rest = row->message;;) {
    size_t at = rest.find("%s");
    if (at == std::string_view::npos) {
      message += rest;
      break;
    }
    message += rest.substr(0, at);
    // The inserted text is not searched for placeholders, so a table name that contains "%s"
    // appears unchanged.
    message += ContextParamLocked(row->params[next++]);
    rest.remove_prefix(at + 2);
  }
  // Runs after formatting, so a long name can push out the end of the template: a 255-byte table
  // name under 9729 loses its own tail and the closing quote.
  CutText(message, kMessageLimit);
  return message;
}

// Copies everything into the exception by value, so it stays the same when another error later
// overwrites the context.
EIsamEngineError CreateEngineErrorLocked(uint16_t code) {
  const TErrorContextState& state = Context();
  EIsamEngineError error;
  // The code comes from the argument, not from the context's own code, which may differ when
  // CreateEngineError is called directly.
  error.ErrorCode = code;
  error.OSErrorCode = state.osError;
  error.SocketErrorCode = state.socketError;
  error.ServerName = state.texts[kServer];
  error.UserName = state.texts[kUser];
  error.DatabaseName = state.texts[kDatabase];
  error.TableName = state.texts[kTable];
  error.FieldName = state.texts[kField];
  error.IndexName = state.texts[kIndex];
  error.ExtraText = state.texts[kExtra];
  error.Message = kMessagePrefix + std::to_string(code) + " " + MessageLocked(code);
  return error;
}

}  // namespace

// Returns the exception instead of throwing it and leaves the context as it was, so the texts and
// numbers are those of the last raise or SetErrorContext call, or empty and 0 after a clear.
EIsamEngineError EIsamEngineError::CreateEngineError(uint16_t code) {
  std::lock_guard<std::mutex> guard(ErrorContextLock());
  return CreateEngineErrorLocked(code);
}

void RaiseEngineError(uint16_t code, const TErrorContext& context) {
  // Taken first: nothing below may disturb the failure being reported.
  const int32_t osError = errno;
  const int32_t socketError = tLastSocketError;
  // Held from storing the context until the exception is built; if it were released between the
  // two, another thread's raise could mix its texts into this one. Unwinding releases it.
  std::lock_guard<std::mutex> guard(ErrorContextLock());
  ClearContextLocked();
  SetContextLocked(code, osError, socketError, context);
  throw CreateEngineErrorLocked(code);
}

// Takes the numbers from the caller rather than from errno and the thread's socket error, and
// raises no engine error itself.
void SetErrorContext(uint16_t code, int32_t osError, int32_t socketError, const TErrorContext& context) {
  std::lock_guard<std::mutex> guard(ErrorContextLock());
  SetContextLocked(code, osError, socketError, context);
}

void ClearErrorContext() {
  std::lock_guard<std::mutex> guard(ErrorContextLock());
  ClearContextLocked();
}

std::string ErrorContextParam(int param) {
  std::lock_guard<std::mutex> guard(ErrorContextLock());
  return ContextParamLocked(param);
}

// Stays in force after a raise, which reads the value but does not reset it; passing 0 clears it.
void SetLastSocketError(int32_t error) { tLastSocketError = error; }

std::string EngineErrorMessage(uint16_t code) {
  std::lock_guard<std::mutex> guard(ErrorContextLock());
  return MessageLocked(code);
}

std::string EngineErrorTraceName(uint16_t code) {
  // These two have a trace name but no message, so they are kept out of the table.
  if (code == 0) return "ISAM_NONE";
  if (code == 11284) return "ISAM_REMOTECALLBACK";
  const TErrorRow* row = FindRow(code);
  return row == nullptr ? std::string() : row->traceName;
}

uint16_t EngineErrorCodeOf(const std::exception& error) {
  if (auto* engine = dynamic_cast<const EIsamEngineError*>(&error)) return engine->ErrorCode;
  return 11047;
}

// Also reports a code stored by SetErrorContext, and 0 after ClearErrorContext.
uint16_t LastEngineErrorCode() {
  std::lock_guard<std::mutex> guard(ErrorContextLock());
  return Context().code;
}

}  // namespace storage
