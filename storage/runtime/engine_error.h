// Engine errors: every failure inside the engine is raised as
// EIsamEngineError, built from one process-wide error context.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace storage {

// The seven context texts a raise carries, in the engine's fixed order.
struct TErrorContext {
  std::string server;
  std::string user;
  std::string database;
  std::string table;  // the file layer puts the full file name here
  std::string field;
  std::string index;
  std::string extra;
};

class EIsamEngineError : public std::exception {
 public:
  // Builds the exception from the current error context for `code`.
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
  std::string Message;
};

// Stores code, errno and the texts in the error context and throws.
[[noreturn]] void RaiseEngineError(uint16_t code, const TErrorContext& context = {});

// The code's message formatted with the current context, cut to 254 bytes.
std::string EngineErrorMessage(uint16_t code);
std::string EngineErrorTraceName(uint16_t code);

// 11047 for any exception that is not an engine error.
uint16_t EngineErrorCodeOf(const std::exception& error);
uint16_t LastEngineErrorCode();

}  // namespace storage
