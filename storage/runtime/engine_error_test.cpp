/*
 * Checks the error module through its public functions: the message and trace name of each code,
 * how texts and numbers travel from a raise into the exception and the shared context, where long
 * texts are cut, and that raises on several threads do not mix. Raise() throws and catches one
 * error and hands back the exception, which the tests compare with the context it left behind.
 * That context survives a raise, so checks that read it must come before the next one. The socket
 * error outlives a raise as well, so a test that sets it must put 0 back.
 */
#include "storage/runtime/engine_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace storage {
namespace {

// Each text is different, so a message that takes the wrong parameter, or swaps two of them, fails
// the comparison.
const TErrorContext kContext = {.server = "srv",
                                .user = "usr",
                                .database = "db",
                                .table = "X_CAT",
                                .field = "Fld",
                                .index = "ByTag",
                                .extra = "extra text"};

// Raises `code` as the engine does after an OS error 1117 and returns what
// was thrown.
EIsamEngineError Raise(uint16_t code, const TErrorContext& context = kContext) {
  try {
    // Set right before the call, because RaiseEngineError reads errno as its first step and a
    // library call in between might change it.
    errno = 1117;
    RaiseEngineError(code, context);
  } catch (const EIsamEngineError& error) {
    return error;
  }
  // Reached only if the call came back normally; an exception of another type would leave this
  // function and fail the test by itself.
  ADD_FAILURE() << "RaiseEngineError returned";
  return {};
}

// Drives every listed code through a real raise with one full context, so template, parameter
// order and prefix are checked together. A code added to the engine's table needs its own row
// here, as nothing compares the two lists.
TEST(EngineError, EveryCodeHasItsTraceNameAndMessage) {
  struct Row {
    uint16_t code;
    const char* traceName;
    const char* message;
  };
  // Messages are spelled out in full instead of being built from the same templates, so a wrong
  // word or parameter cannot hide. The 1117 in the row for 11047 is the errno value that Raise()
  // sets.
  const Row rows[] = {
      {8705, "ISAM_BOF", "ISAM Engine Error # 8705 Beginning of table 'X_CAT' unexpectedly encountered"},
      {8706, "ISAM_EOF", "ISAM Engine Error # 8706 End of table 'X_CAT' unexpectedly encountered"},
      {8708, "ISAM_KEYORRECDELETED", "ISAM Engine Error # 8708 Record has been changed or deleted by another user, session, or table cursor in the table 'X_CAT'"},
      {8709, "ISAM_NOCURRREC", "ISAM Engine Error # 8709 No current record in the table 'X_CAT'"},
      {8710, "ISAM_RECNOTFOUND", "ISAM Engine Error # 8710 Record not found in the table 'X_CAT'"},
      {8711, "ISAM_ENDOFBLOB", "ISAM Engine Error # 8711 End of blob data in the table 'X_CAT' reached prematurely"},
      {8961, "ISAM_HEADERCORRUPT", "ISAM Engine Error # 8961 Header information corrupt in the table 'X_CAT'"},
      {8962, "ISAM_FILECORRUPT", "ISAM Engine Error # 8962 Data record buffers corrupt in the table 'X_CAT'"},
      {8963, "ISAM_MEMOCORRUPT", "ISAM Engine Error # 8963 BLOB block buffers corrupt in the table 'X_CAT'"},
      {8965, "ISAM_INDEXCORRUPT", "ISAM Engine Error # 8965 Index page buffers corrupt in the table 'X_CAT'"},
      {9217, "ISAM_READERR", "ISAM Engine Error # 9217 Error reading from the table 'X_CAT'"},
      {9218, "ISAM_WRITEERR", "ISAM Engine Error # 9218 Error writing to the table 'X_CAT'"},
      {9220, "ISAM_FILEDELETEFAIL", "ISAM Engine Error # 9220 Cannot delete the table 'X_CAT'"},
      {9221, "ISAM_FILENOACCESS", "ISAM Engine Error # 9221 Error accessing header information for the table 'X_CAT'"},
      {9477, "ISAM_RECTOOBIG", "ISAM Engine Error # 9477 Maximum record size exceeded in the table 'X_CAT'"},
      {9479, "ISAM_TABLEFULL", "ISAM Engine Error # 9479 The table 'X_CAT' is full and cannot contain any more data"},
      {9482, "ISAM_INTERNALLIMIT", "ISAM Engine Error # 9482 Too many filters defined for the table 'X_CAT'"},
      {9487, "ISAM_INDEXLIMIT", "ISAM Engine Error # 9487 Maximum or minimum limits on number of indexes or fields in an index exceeded in the table 'X_CAT'"},
      {9492, "ISAM_FLDLIMIT", "ISAM Engine Error # 9492 Maximum or minimum limits on number of fields, auto-increment field value, or field size exceeded in the table 'X_CAT'"},
      {9494, "ISAM_OPENBLOBLIMIT", "ISAM Engine Error # 9494 Too many blobs opened in the table 'X_CAT'"},
      {9498, "ISAM_BLOBLIMIT", "ISAM Engine Error # 9498 Too many blob fields or invalid blob block size specified for the table 'X_CAT'"},
      {9729, "ISAM_KEYVIOL", "ISAM Engine Error # 9729 Duplicate key found in the index 'ByTag' of the table 'X_CAT'"},
      {9730, "ISAM_MINVALERR", "ISAM Engine Error # 9730 The value for the field 'Fld' in the table 'X_CAT' is below the minimum allowable value"},
      {9731, "ISAM_MAXVALERR", "ISAM Engine Error # 9731 The value for the field 'Fld' in the table 'X_CAT' is above the maximum allowable value"},
      {9732, "ISAM_REQDERR", "ISAM Engine Error # 9732 A value must be provided for the field 'Fld' in the table 'X_CAT'"},
      {9985, "ISAM_OUTOFRANGE", "ISAM Engine Error # 9985 Invalid field number or name 'Fld' specified for the table 'X_CAT'"},
      {9993, "ISAM_PRIMARYKEYREDEFINE", "ISAM Engine Error # 9993 A primary index is already defined for the table 'X_CAT' and cannot be added again"},
      {9998, "ISAM_INVALIDBLOBOFFSET", "ISAM Engine Error # 9998 Invalid blob offset into the table 'X_CAT' specified"},
      {10000, "ISAM_INVALIDFLDTYPE", "ISAM Engine Error # 10000 Invalid field definition specified for the field 'Fld' in the table 'X_CAT'"},
      {10006, "ISAM_INVALIDVCHKSTRUCT", "ISAM Engine Error # 10006 Invalid default, min or max validity check, or expression specified for the field 'Fld' in the table 'X_CAT'"},
      {10010, "ISAM_INDEXNAMEREQUIRED", "ISAM Engine Error # 10010 The secondary index name is missing or not specified for the table 'X_CAT'"},
      {10015, "ISAM_INVALIDPASSWORD", "ISAM Engine Error # 10015 Password provided for the table 'X_CAT' is invalid"},
      {10022, "ISAM_INVALIDINDEXNAME", "ISAM Engine Error # 10022 Invalid secondary index name 'ByTag' specified for the table 'X_CAT'"},
      {10023, "ISAM_INVALIDIDXDESC", "ISAM Engine Error # 10023 Invalid field number 'Fld' specified in the index 'ByTag' for the table 'X_CAT'"},
      {10026, "ISAM_INVALIDKEY", "ISAM Engine Error # 10026 Invalid key size specified in the index 'ByTag' for the table 'X_CAT'"},
      {10027, "ISAM_INDEXEXISTS", "ISAM Engine Error # 10027 The secondary index 'ByTag' already exists for the table 'X_CAT'"},
      {10029, "ISAM_INVALIDBLOBLEN", "ISAM Engine Error # 10029 Invalid blob length in the table 'X_CAT'"},
      {10030, "ISAM_INVALIDBLOBHANDLE", "ISAM Engine Error # 10030 Invalid blob handle for the table 'X_CAT' specified"},
      {10031, "ISAM_TABLEOPEN", "ISAM Engine Error # 10031 The table 'X_CAT' is already in use"},
      {10038, "ISAM_INVALIDFIELDNAME", "ISAM Engine Error # 10038 Invalid or duplicate field name 'Fld' specified for the table 'X_CAT'"},
      {10050, "ISAM_NOSUCHFILTER", "ISAM Engine Error # 10050 Invalid filter handle specified for the table 'X_CAT'"},
      {10051, "ISAM_INVALIDFILTER", "ISAM Engine Error # 10051 Filter error for the table 'X_CAT' - extra text"},
      {10055, "ISAM_INVALIDINDEXDELETE", "ISAM Engine Error # 10055 The primary index cannot be removed from the table 'X_CAT'"},
      {10241, "ISAM_LOCKED", "ISAM Engine Error # 10241 The table 'X_CAT' is already locked by another user"},
      {10242, "ISAM_UNLOCKFAILED", "ISAM Engine Error # 10242 Cannot unlock table or record in the table 'X_CAT'"},
      {10249, "ISAM_LOCKTIMEOUT", "ISAM Engine Error # 10249 General lock failure with the table 'X_CAT'"},
      {10253, "ISAM_NEEDEXCLACCESS", "ISAM Engine Error # 10253 The table 'X_CAT' must be opened exclusively"},
      {10258, "ISAM_RECLOCKFAILED", "ISAM Engine Error # 10258 Record in the table 'X_CAT' is in use by another user"},
      {10498, "ISAM_NOTSUFFTABLERIGHTS", "ISAM Engine Error # 10498 Insufficient rights to the table 'X_CAT', a password is required"},
      {10753, "ISAM_NOTABLOB", "ISAM Engine Error # 10753 Invalid blob field 'Fld' specified for the table 'X_CAT'"},
      {10758, "ISAM_NOTINITIALIZED", "ISAM Engine Error # 10758 The database engine is not initialized"},
      {11010, "ISAM_OSENOENT", "ISAM Engine Error # 11010 Table 'X_CAT' does not exist"},
      {11012, "ISAM_OSEMFILE", "ISAM Engine Error # 11012 Too many operating system files open while attempting to open the table 'X_CAT'"},
      {11013, "ISAM_OSEACCES", "ISAM Engine Error # 11013 Access denied to table 'X_CAT'"},
      {11014, "ISAM_OSEBADF", "ISAM Engine Error # 11014 Invalid operating system file handle for the table 'X_CAT'"},
      {11016, "ISAM_OSENOMEM", "ISAM Engine Error # 11016 There is insufficient operating system memory available for the current operation"},
      {11017, "ISAM_OSEINVMEM", "ISAM Engine Error # 11017 Invalid length for the in-memory table 'X_CAT'"},
      {11023, "ISAM_OSENODEV", "ISAM Engine Error # 11023 Access denied to logical operating system device for the table 'X_CAT'"},
      {11025, "ISAM_OSENOTSAM", "ISAM Engine Error # 11025 The table 'X_CAT' has been moved"},
      {11047, "ISAM_OSUNKNOWN", "ISAM Engine Error # 11047 An unknown operating system error 1117 occurred with the table 'X_CAT'"},
      {11276, "ISAM_REMOTECOMMLOST", "ISAM Engine Error # 11276 The connection to the database server at 'srv' has been lost"},
      {11279, "ISAM_REMOTEUNKNOWN", "ISAM Engine Error # 11279 An unknown error ('extra text') occurred with the connection to the database server at 'srv', please check the server log"},
      {11280, "ISAM_REMOTECONNECT", "ISAM Engine Error # 11280 A connection to the database server at 'srv' cannot be established"},
      {11281, "ISAM_REMOTENOLOGIN", "ISAM Engine Error # 11281 A connection to the database server at 'srv' cannot be established, the server is not accepting new logins"},
      {11282, "ISAM_REMOTEMAXCONNECT", "ISAM Engine Error # 11282 A connection to the database server at 'srv' cannot be established, the maximum number of connections has been reached"},
      {11283, "ISAM_REMOTEADDRESSBLOCK", "ISAM Engine Error # 11283 A connection to the database server at 'srv' cannot be established, the client address is blocked"},
      {11285, "ISAM_REMOTECALLBACKERR", "ISAM Engine Error # 11285 A server callback error occurred for the database server at 'srv'"},
      {11286, "ISAM_REMOTEVERSION", "ISAM Engine Error # 11286 A call to the database server at 'srv' failed, the client engine version does not match the server"},
      {11287, "ISAM_REMOTEINVLOGIN", "ISAM Engine Error # 11287 A connection to the database server at 'srv' cannot be established, the login information provided is invalid"},
      {11288, "ISAM_REMOTENOTAUTH", "ISAM Engine Error # 11288 The user 'usr' is not authorized to perform this operation with the database 'db' on the database server at 'srv'"},
      {11289, "ISAM_REMOTENOTADMIN", "ISAM Engine Error # 11289 The user 'usr' is not authorized to perform administration functions on the database server at 'srv'"},
      {11290, "ISAM_REMOTEINVUSER", "ISAM Engine Error # 11290 The user name is either invalid or blank"},
      {11291, "ISAM_REMOTENOUSER", "ISAM Engine Error # 11291 The user 'usr' does not exist on the database server at 'srv'"},
      {11292, "ISAM_REMOTEDUPUSER", "ISAM Engine Error # 11292 The user 'usr' already exists on the database server at 'srv'"},
      {11293, "ISAM_REMOTEINVDB", "ISAM Engine Error # 11293 The database name or directory is either invalid or blank"},
      {11294, "ISAM_REMOTENODB", "ISAM Engine Error # 11294 The database 'db' does not exist on the database server at 'srv'"},
      {11295, "ISAM_REMOTEDUPDB", "ISAM Engine Error # 11295 The database 'db' already exists on the database server at 'srv'"},
      {11296, "ISAM_REMOTEINVDBUSER", "ISAM Engine Error # 11296 The database user name is either invalid or blank"},
      {11297, "ISAM_REMOTENODBUSER", "ISAM Engine Error # 11297 The database user 'usr' does not exist for the database 'db' on the database server at 'srv'"},
      {11298, "ISAM_REMOTEDUPDBUSER", "ISAM Engine Error # 11298 The database user 'usr' already exists for the database 'db' on the database server at 'srv'"},
      {11299, "ISAM_REMOTEINVREQUEST", "ISAM Engine Error # 11299 An invalid or unknown request was made to the database server at 'srv'"},
      {11300, "ISAM_IMPORTERROR", "ISAM Engine Error # 11300 An error occurred during the import into the table 'X_CAT' - extra text"},
      {11301, "ISAM_EXPORTERROR", "ISAM Engine Error # 11301 An error occurred during the export from the table 'X_CAT' - extra text"},
      {11949, "ISAM_SQLPARSE", "ISAM Engine Error # 11949 SQL error - extra text"},
      {12035, "ISAM_OLDVERSION", "ISAM Engine Error # 12035 The table 'X_CAT' is not the correct version"},
      {12292, "ISAM_SEARCHCOLREQD", "ISAM Engine Error # 12292 Invalid field 'Fld' specified for the index 'ByTag' in the table 'X_CAT'"},
      {13060, "ISAM_TABLEEXISTS", "ISAM Engine Error # 13060 The table 'X_CAT' already exists"},
      {15001, "ISAM_COMPRESS", "ISAM Engine Error # 15001 Error compressing data"},
      {15002, "ISAM_UNCOMPRESS", "ISAM Engine Error # 15002 Error uncompressing data"},
      {15878, "ISAM_CANNOTLOADLDDRV", "ISAM Engine Error # 15878 The language driver for the table 'X_CAT' is not available or installed"},
      // Codes without a message of their own.
      {0, "ISAM_NONE", "ISAM Engine Error # 0 An unknown error occurred"},
      {11284, "ISAM_REMOTECALLBACK", "ISAM Engine Error # 11284 An unknown error occurred"},
      {1, "", "ISAM Engine Error # 1 An unknown error occurred"},
      {65535, "", "ISAM Engine Error # 65535 An unknown error occurred"},
  };
  for (const Row& row : rows) {
    // Names the code in any failure from this pass, since all rows share the same checks below.
    SCOPED_TRACE(row.code);
    EIsamEngineError error = Raise(row.code);
    EXPECT_EQ(error.ErrorCode, row.code);
    EXPECT_EQ(error.Message, row.message);
    // Compares characters, not addresses: what() points into the exception's own Message.
    EXPECT_STREQ(error.what(), row.message);
    EXPECT_EQ(EngineErrorTraceName(row.code), row.traceName);
    // Holds for codes without a message too: the raise stores whatever code it is given.
    EXPECT_EQ(LastEngineErrorCode(), row.code);
    EXPECT_EQ(EngineErrorCodeOf(error), row.code);
    // Formats the message again from the context the raise left in place, and must give the same
    // text once the prefix is added. Another raise in between with a different context would break
    // this.
    EXPECT_EQ("ISAM Engine Error # " + std::to_string(row.code) + " " + EngineErrorMessage(row.code), row.message);
  }
}

// Follows one error from the raise into the exception and the context, then replaces the context
// step by step to show what each call changes. The order matters: later checks rely on the state
// that earlier calls left.
TEST(EngineError, CarriesTheContextAndTheErrorNumbers) {
  // The value must be in place before the raise, which copies it. It is reset straight after,
  // because the raise leaves it set and the second raise below expects 0.
  SetLastSocketError(10054);
  EIsamEngineError error = Raise(9729);
  SetLastSocketError(0);
  EXPECT_EQ(error.OSErrorCode, 1117);
  EXPECT_EQ(error.SocketErrorCode, 10054);
  EXPECT_EQ(error.ServerName, "srv");
  EXPECT_EQ(error.UserName, "usr");
  EXPECT_EQ(error.DatabaseName, "db");
  EXPECT_EQ(error.TableName, "X_CAT");
  EXPECT_EQ(error.FieldName, "Fld");
  EXPECT_EQ(error.IndexName, "ByTag");
  EXPECT_EQ(error.ExtraText, "extra text");

  // The position is the parameter number: 0 to 6 are the texts, 7 the OS error, 8 the socket
  // error, and 9 is past the last parameter and so empty.
  const char* params[] = {"srv", "usr", "db", "X_CAT", "Fld", "ByTag", "extra text", "1117", "10054", "", ""};
  for (int param = 0; param <= 9; ++param) EXPECT_EQ(ErrorContextParam(param), params[param]) << param;
  // A negative number must be turned away before it can index the texts.
  EXPECT_EQ(ErrorContextParam(-1), "");

  // A later raise leaves an exception already made as it was.
  errno = 0;
  // An empty context with a template that has no placeholders: the message is complete even with
  // no names to insert.
  EIsamEngineError later = Raise(10758, {});
  EXPECT_EQ(later.Message, "ISAM Engine Error # 10758 The database engine is not initialized");
  EXPECT_EQ(later.SocketErrorCode, 0);
  // The exception holds its own copies, while the shared table text checked next has been
  // overwritten with an empty one.
  EXPECT_EQ(error.TableName, "X_CAT");
  EXPECT_EQ(ErrorContextParam(3), "");

  ClearErrorContext();
  // After a clear the code is 0, and the numeric parameter reads as "0" rather than as an empty
  // text.
  EXPECT_EQ(LastEngineErrorCode(), 0);
  EXPECT_EQ(ErrorContextParam(7), "0");
  // Stores a context without raising. The negative number shows that the sign survives the
  // conversion to text.
  SetErrorContext(8705, -5, 7, {.table = "T"});
  EXPECT_EQ(LastEngineErrorCode(), 8705);
  EXPECT_EQ(ErrorContextParam(7), "-5");
  // Builds the exception from the context just stored and returns it without throwing, so no
  // handler is needed.
  EXPECT_EQ(EIsamEngineError::CreateEngineError(8705).Message,
            "ISAM Engine Error # 8705 Beginning of table 'T' unexpectedly encountered");
}

// Two limits act in turn: the table text is cut to 255 bytes when stored, then the formatted
// message to 254. Each case gives the size left after the first cut and the text left after the
// second.
TEST(EngineError, CutsTextsAndMessagesWithoutSplittingCharacters) {
  struct Case {
    const char* name;
    std::string table;
    size_t contextSize;  // bytes of the table text kept in the context
    std::string message;
  };
  const std::string ascii(300, 'T');
  std::string accented;
  // 150 characters make 300 bytes, with lead bytes at even offsets and continuation bytes at odd
  // ones, so a cut at 255 falls inside a character and moves back to 254.
  for (int i = 0; i < 150; ++i) accented += "\u00E9";  // two bytes each
  // 55 bytes long, which leaves 199 for the table name under the message limit of 254. With plain
  // letters all 199 are used and the closing quote is cut off.
  const std::string head = "Duplicate key found in the index 'ByTag' of the table '";
  // In the accented case the 199 bytes left would end in half a character, so the integer division
  // rounds down to 99 characters, or 198 bytes, and the message ends at 253.
  const Case cases[] = {
      {"255 characters", std::string(255, 'T'), 255, head + std::string(254 - head.size(), 'T')},
      {"longer text cut to 255", ascii, 255, head + std::string(254 - head.size(), 'T')},
      {"short text whole", "X", 1, head + "X'"},
      {"UTF-8 cut at a character boundary", accented, 254,
       head + accented.substr(0, (254 - head.size()) / 2 * 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EIsamEngineError error = Raise(9729, {.table = c.table, .index = "ByTag"});
    EXPECT_EQ(error.TableName.size(), c.contextSize);
    // The prefix is added after the cut, so it does not count towards the 254 bytes.
    EXPECT_EQ(error.Message, "ISAM Engine Error # 9729 " + c.message);
    EXPECT_LE(EngineErrorMessage(9729).size(), 254u);
  }
}

TEST(EngineError, CodeOfOtherExceptionsIsUnknownOSError) {
  // Neither type derives from EIsamEngineError, so the cast inside fails and the fallback code is
  // returned.
  EXPECT_EQ(EngineErrorCodeOf(std::runtime_error("x")), 11047);
  EXPECT_EQ(EngineErrorCodeOf(std::bad_alloc()), 11047);
}

// Each thread raises with its own table name, so if storing the context and building the exception
// were not one locked step, an exception could carry another thread's name.
TEST(EngineError, ConcurrentRaisesEachCarryOneConsistentContext) {
  constexpr int kThreads = 4;
  constexpr int kRaises = 200;
  // One counter per thread, all created before the threads start, so each thread writes only its
  // own element and no lock is needed.
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop changes it while the thread runs; the vector is
    // captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([t, &mismatches] {
      const std::string table = "T" + std::to_string(t);
      const std::string expected = "ISAM Engine Error # 11010 Table '" + table + "' does not exist";
      for (int i = 0; i < kRaises; ++i) {
        // Caught inside the thread, since an exception that leaves a thread function ends the
        // whole program.
        try {
          RaiseEngineError(11010, {.table = table});
        } catch (const EIsamEngineError& error) {
          // Checks only the exception, because the shared context may already belong to another
          // thread by now.
          if (error.Message != expected || error.TableName != table) ++mismatches[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << t;
  // All threads raise the same code, so the result does not depend on which came last; the table
  // text left behind would.
  EXPECT_EQ(LastEngineErrorCode(), 11010);
}

}  // namespace
}  // namespace storage
