// Which volume a catalog run is about to walk: its serial number and label,
// the label it is cataloged under (the upper-cased volume label or an
// alias), and its size, free space and cluster size.
#pragma once

#include <cstdint>
#include <string>

namespace cataloging {

class TCatalogProgressForm;

// Fills the run's volume fields and the window's volume block. False when
// the run is to end; the message has been shown. Asks nothing in
// show-directory mode.
bool IdentifyVolume(TCatalogProgressForm& form);

// The next alias after the catalog's last volume label: its trailing
// number counted up past every label already cataloged; empty when the
// digits run out.
std::string SuggestNextAlias();

// "1A2B-3C4D".
std::string SerialNumberText(uint32_t serial);

}  // namespace cataloging
