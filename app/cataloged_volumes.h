#pragma once

#include <string>
#include <vector>

namespace app {

// The volumes a catalog holds, as the volume picker lists them: the
// CatalogVolumeLabel column of a catalog's summary table, in the order of
// its primary index (volume-label order).
class TCatalogedVolumes {
 public:
  virtual ~TCatalogedVolumes() = default;
  // Raises a std::exception whose what() is the message for the user (the
  // engine's error) when the table cannot be read.
  virtual std::vector<std::string> ReadCatalogVolumeLabels(const std::string& databaseName,
                                                           const std::string& tableName) = 0;
};

// The volumes as the catalog's summary table holds them, read through a
// table object of its own on the primary index.
class TCatalogSummaryVolumes : public TCatalogedVolumes {
 public:
  std::vector<std::string> ReadCatalogVolumeLabels(const std::string& databaseName,
                                                   const std::string& tableName) override;
};

}  // namespace app
