// The silent abort: an exception that ends an operation without a message.
// Windows show nothing for it; everything else treats it as any failure.
#pragma once

#include <exception>

namespace platform {

class EAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

[[noreturn]] inline void Abort() { throw EAbort(); }

}  // namespace platform
