// The application's exception handler: where a failure goes that arises
// inside an operation which must go on (a record filter, a blob stream
// being closed) instead of being raised to its caller. The program points
// it at its error box when it starts.
#pragma once

#include <exception>
#include <functional>

namespace data {

using TExceptionHandler = std::function<void(const std::exception&)>;

// Replaces the handler; an empty one restores the default, which ignores a
// silent abort and writes any other failure's message to standard error.
void SetApplicationExceptionHandler(TExceptionHandler handler);

// Hands the failure to the handler. A failure of the handler itself is
// dropped, so the operation still goes on.
void HandleApplicationException(const std::exception& error);

}  // namespace data
