#include "storage/runtime/engine_error.h"

#include <cerrno>
#include <mutex>

namespace storage {
namespace {

std::mutex& ErrorContextLock() {
  static std::mutex lock;
  return lock;
}

uint16_t gLastCode = 0;

}  // namespace

std::string EngineErrorMessage(uint16_t code) { return "An unknown error occurred"; }

std::string EngineErrorTraceName(uint16_t code) { return {}; }

EIsamEngineError EIsamEngineError::CreateEngineError(uint16_t code) {
  EIsamEngineError error;
  error.ErrorCode = code;
  error.Message = "ISAM Engine Error # " + std::to_string(code) + " " + EngineErrorMessage(code);
  return error;
}

void RaiseEngineError(uint16_t code, const TErrorContext& context) {
  EIsamEngineError error;
  {
    std::lock_guard<std::mutex> guard(ErrorContextLock());
    gLastCode = code;
    error = EIsamEngineError::CreateEngineError(code);
    error.OSErrorCode = errno;
    error.ServerName = context.server;
    error.UserName = context.user;
    error.DatabaseName = context.database;
    error.TableName = context.table;
    error.FieldName = context.field;
    error.IndexName = context.index;
    error.ExtraText = context.extra;
  }
  throw error;
}

uint16_t EngineErrorCodeOf(const std::exception& error) {
  if (auto* engine = dynamic_cast<const EIsamEngineError*>(&error)) return engine->ErrorCode;
  return 11047;
}

uint16_t LastEngineErrorCode() {
  std::lock_guard<std::mutex> guard(ErrorContextLock());
  return gLastCode;
}

}  // namespace storage
