// Carrying a label just written to a disk into the current catalog.
#pragma once

#include <optional>
#include <string>

namespace cataloging {

class TVolumeRelabel {
 public:
  // The CatalogVolumeLabel of the one cataloged volume whose actual label is
  // oldLabel (any case), when no volume is cataloged under newLabel yet; nothing
  // otherwise (none or two such volumes, no current catalog).
  static std::optional<std::string> FindVolume(const std::string& oldLabel, const std::string& newLabel);
  // Renames that volume's summary row and its file rows in one transaction,
  // each statement checked for the rows it must change; raises and changes
  // nothing on failure.
  static void Apply(const std::string& catalogLabel, const std::string& newLabel);
};

}  // namespace cataloging
