#include "storage/tables/open_table.h"

#include <mutex>
#include <stdexcept>
#include <utility>

namespace storage {
namespace {

struct TTableFactoryState {
  std::mutex Lock;
  TDataTableFactory Factory;
};

TTableFactoryState& FactoryState() {
  static TTableFactoryState state;
  return state;
}

}  // namespace

TDataTableFactory ExchangeDataTableFactory(TDataTableFactory factory) {
  TTableFactoryState& state = FactoryState();
  std::lock_guard<std::mutex> guard(state.Lock);
  std::swap(state.Factory, factory);
  return factory;
}

bool RegisterDataTableFactory(TDataTableFactory factory) {
  ExchangeDataTableFactory(std::move(factory));
  return true;
}

TDataTable* CreateTableObject(TDataDirectory* directory) {
  TDataTableFactory factory;
  {
    TTableFactoryState& state = FactoryState();
    std::lock_guard<std::mutex> guard(state.Lock);
    factory = state.Factory;
  }
  if (!factory) throw std::logic_error("no table object maker is registered");
  return factory(directory);
}

}  // namespace storage
