// Test helper: the engine error code an action raises, 0 when it raises none.
#pragma once

#include <cstdint>
#include <functional>

#include "storage/runtime/engine_error.h"

namespace storage {

inline uint16_t CodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EIsamEngineError& error) {
    return error.ErrorCode;
  }
  return 0;
}

}  // namespace storage
