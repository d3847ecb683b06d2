// Engine errors: every failure inside the engine is raised as
// EIsamEngineError, built from one process-wide error context.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace storage {

// The seven context texts a raise carries, in the engine's fixed order.
// Every member has an initialiser so callers name only the texts they know.
struct TErrorContext {
  std::string server{};
  std::string user{};
  std::string database{};
  std::string table{};  // the file layer puts the full file name here
  std::string field{};
  std::string index{};
  std::string extra{};
};

class EIsamEngineError : public std::exception {
 public:
  // Builds the exception for `code` from the current error context.
  static EIsamEngineError CreateEngineError(uint16_t code);

  const char* what() const noexcept override { return Message.c_str(); }

  uint16_t ErrorCode = 0;
  int32_t OSErrorCode = 0;
  int32_t SocketErrorCode = 0;
  std::string ServerName;
  std::string UserName;
  std::string DatabaseName;
  std::string TableName;
  std::string FieldName;
  std::string IndexName;
  std::string ExtraText;
  std::string Message;  // "ISAM Engine Error # <code> <message text>"
};

// Stores the code, errno, the socket error and the texts in the error
// context and throws the engine error built from it.
[[noreturn]] void RaiseEngineError(uint16_t code, const TErrorContext& context = {});

// The error context's parts, each taken under the error-context lock.
// Texts are cut to 255 bytes, never inside a UTF-8 character.
void SetErrorContext(uint16_t code, int32_t osError, int32_t socketError, const TErrorContext& context);
void ClearErrorContext();
// 0-6: context text 0-6 (server ... extra); 7: the OS error and 8: the
// socket error in signed decimal; any other number: an empty text.
std::string ErrorContextParam(int param);

// The socket layer's last error on this thread, which the next raise on
// this thread records; 0 until the socket layer sets it.
void SetLastSocketError(int32_t error);

// The code's message formatted with the current context, cut to 254 bytes;
// "An unknown error occurred" for a code without a message.
std::string EngineErrorMessage(uint16_t code);
// "ISAM_..." for a known code, "ISAM_NONE" for 0, else an empty text.
std::string EngineErrorTraceName(uint16_t code);

// 11047 for any exception that is not an engine error.
uint16_t EngineErrorCodeOf(const std::exception& error);
// The code of the most recent engine error raised anywhere in the process.
uint16_t LastEngineErrorCode();

}  // namespace storage
