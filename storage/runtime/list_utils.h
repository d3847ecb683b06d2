// List helpers of the engine.
#pragma once

#include <vector>

namespace storage {

// The destination is cleared and gets the source's capacity, count and
// item references; the items themselves are shared, not copied.
template <class T>
void CopyPointerList(const std::vector<T*>& source, std::vector<T*>& destination) {
  destination.clear();
  destination.reserve(source.capacity());
  destination.assign(source.begin(), source.end());
}

}  // namespace storage
