/*
 * Keeps one handler for the whole process and shields callers from whatever it throws.
 */
#include "data/exception_handler.h"

#include <iostream>
#include <utility>

#include "data/database_error.h"

namespace data {

namespace {

// A local static is built on first use, so setting a handler during static initialisation works.
TExceptionHandler& Handler() {
  static TExceptionHandler handler;
  return handler;
}

}  // namespace

void SetApplicationExceptionHandler(TExceptionHandler handler) { Handler() = std::move(handler); }

void HandleApplicationException(const std::exception& error) {
  try {
    if (Handler()) {
      Handler()(error);
    } else if (dynamic_cast<const EAbort*>(&error) == nullptr) {
      std::cerr << error.what() << '\n';
    }
  } catch (...) {
  }
}

}  // namespace data
