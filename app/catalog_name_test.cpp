/*
 * Checks the catalog name rules with a table of accepted and refused names, and the trimming with
 * a few direct comparisons.
 */
#include "app/catalog_name.h"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(CatalogName, RefusesNamesThatCouldLeaveTheDataFolderOrBreakAFileName) {
  struct Case {
    const char* name;
    bool valid;
  };
  // The 20 and 21 byte names sit on either side of the length limit, and "a.b" shows that a dot
  // inside a name is accepted.
  const Case cases[] = {
      {"Test", true},
      {"My Disks 2003", true},
      {"12345678901234567890", true},  // 20 bytes
      {"123456789012345678901", false},
      {"", false},
      {"a/b", false},
      {"..", false},
      {".", false},
      {"../x", false},
      {".hidden", false},
      {"trailing.", false},
      {"a.b", true},
      {"c:x", false},
      {"back\\slash", false},
      {"star*", false},
      {"what?", false},
      {"quote\"", false},
      {"<less", false},
      {"more>", false},
      {"pi|pe", false},
      {"tab\there", false},
      {"line\nfeed", false},
      {"del\x7f", false},
      {"Caf\xC3\xA9", true},
      {" padded", false},  // callers trim first
  };
  for (const Case& c : cases) {
    // Adds the name to a failure's output, since the cases share one EXPECT_EQ.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsValidCatalogName(c.name), c.valid);
  }
}

TEST(CatalogName, TrimsBlanksAndControlCharactersAtBothEnds) {
  EXPECT_EQ(TrimCatalogName("  Home \t"), "Home");
  EXPECT_EQ(TrimCatalogName("Two Words"), "Two Words");
  EXPECT_EQ(TrimCatalogName("   "), "");
}

}  // namespace
}  // namespace app
