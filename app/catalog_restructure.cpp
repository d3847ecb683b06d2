#include "app/catalog_restructure.h"

#include <stdexcept>

namespace app {

const bool kTableRestructureBuilt = false;

void RestructureCatalogTable(query::TIsamTable&, uint16_t, const std::vector<TRestructureIndex>*,
                             const TNameFieldLengths*, const std::function<void(int)>&) {
  throw std::runtime_error(kRestructureUnavailable);
}

}  // namespace app
