// Brackets for cursor operations: a read access that ends also when an
// error passes, and a pinned index page that is released likewise.
#pragma once

#include <type_traits>

#include "storage/cursor/data_cursor.h"

namespace storage {

template <class F>
auto WithReadAccess(TDataCursor& cursor, bool begin, F&& action) {
  if (begin) cursor.BeginReadAccess();
  try {
    if constexpr (std::is_void_v<decltype(action())>) {
      action();
      cursor.EndReadAccess();
    } else {
      auto result = action();
      cursor.EndReadAccess();
      return result;
    }
  } catch (...) {
    try {
      cursor.EndReadAccess();
    } catch (...) {
      // the first failure is the one to report
    }
    throw;
  }
}

template <class F>
auto WithReadAccess(TDataCursor& cursor, F&& action) {
  return WithReadAccess(cursor, true, std::forward<F>(action));
}

// An index page held by a walk or a key descent, released on every exit.
class TPinnedPage {
 public:
  explicit TPinnedPage(TDataCursor& cursor) : cursor_(cursor) {}
  TPinnedPage(const TPinnedPage&) = delete;
  TPinnedPage& operator=(const TPinnedPage&) = delete;
  ~TPinnedPage() { Release(); }
  void Release() {
    if (page != nullptr) cursor_.ReleaseIndexPage(page);
    page = nullptr;
  }
  TPage* page = nullptr;

 private:
  TDataCursor& cursor_;
};

}  // namespace storage
