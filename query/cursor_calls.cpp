#include "query/cursor_calls.h"

namespace query {
namespace {

TCursorCalls& Installed() {
  static TCursorCalls calls;
  return calls;
}

}  // namespace

void SetCursorCalls(const TCursorCalls& calls) { Installed() = calls; }

const TCursorCalls& CursorCalls() { return Installed(); }

}  // namespace query
