/*
 * Checks folder scope, file specs and NUL cutting with tables of cases. The spec lists have 20
 * slots, mostly empty, like those of the fake sink, so each case also shows that empty slots are
 * passed over.
 */
#include "cataloging/archives/entry_scope.h"

#include <gtest/gtest.h>

namespace cataloging {
namespace {

TEST(EntryScope, StartFolderComparesExactly) {
  struct Case { const char* path; const char* start; bool recurse; bool in; };
  const Case cases[] = {
      {"C:\\DOCS\\", "C:\\DOCS\\", false, true},
      {"C:\\DOCS\\OLD\\", "C:\\DOCS\\", false, false},
      {"C:\\DOCS\\OLD\\", "C:\\DOCS\\", true, true},
      {"C:\\DOCS\\", "C:\\Docs\\", true, false},  // case is compared
      {"C:\\", "C:\\DOCS\\", true, false},
      {"C:\\DOCSX\\", "C:\\DOCS\\", true, false},
      {"C:\\ANY\\", "C:\\", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " in " + c.start);
    EXPECT_EQ(IsInStartFolder(c.path, c.start, c.recurse), c.in);
  }
}

TEST(EntryScope, IncludeAndExcludeSpecs) {
  std::vector<std::string> none(20);
  std::vector<std::string> txt(20);
  // The spec is placed in slot 5, so a search that stopped at the first empty slot would miss it.
  txt[5] = "*.TXT";
  std::vector<std::string> docsTxt(20);
  docsTxt[0] = "\\DOCS\\*.TXT";
  std::vector<std::string> driveSpec(20);
  // The folders in these cases carry no drive, so a spec that names one cannot match.
  driveSpec[0] = "C:\\*.TXT";
  std::vector<std::string> twoSpecs(20);
  twoSpecs[0] = "*.DOC";
  twoSpecs[1] = "*.TXT";
  std::vector<std::string> invalid(20);
  // An unclosed bracket makes the mask match nothing: used as an include it refuses every name,
  // used as an exclude it bars none.
  invalid[0] = "[*.TXT";

  // The cases hold references, so the spec lists above must live as long as the table.
  struct Case {
    const char* what;
    const std::vector<std::string>& include;
    const std::vector<std::string>& exclude;
    const char* folder;
    const char* name;
    bool passes;
  };
  const Case cases[] = {
      {"no specs admit all", none, none, "\\", "A.EXE", true},
      {"include matches without case", txt, none, "\\", "readme.txt", true},
      {"include upper", txt, none, "\\", "README.TXT", true},
      {"include refuses", txt, none, "\\", "README.DOC", false},
      {"second include spec", twoSpecs, none, "\\", "A.TXT", true},
      {"folder spec, direct file", docsTxt, none, "\\DOCS", "A.TXT", true},
      {"folder spec, trailing backslash given", docsTxt, none, "\\DOCS\\", "A.TXT", true},
      {"folder spec, sub-folder", docsTxt, none, "\\DOCS\\OLD", "A.TXT", false},
      {"folder spec, other folder", docsTxt, none, "\\", "A.TXT", false},
      {"drive spec never matches", driveSpec, none, "\\", "A.TXT", false},
      {"exclude wins", txt, txt, "\\", "A.TXT", false},
      {"exclude by folder", none, docsTxt, "\\DOCS", "A.TXT", false},
      {"invalid include matches nothing", invalid, none, "\\", "A.TXT", false},
      {"invalid exclude excludes nothing", none, invalid, "\\", "A.TXT", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PassesFileSpecs(false, c.include, c.exclude, c.folder, c.name), c.passes);
    // Show-directory mode must pass every case, even those refused just above.
    EXPECT_TRUE(PassesFileSpecs(true, c.include, c.exclude, c.folder, c.name));
  }
}

TEST(EntryScope, TextBeforeNul) {
  // The explicit length of 10 carries the text behind the NUL into the string.
  EXPECT_EQ(TextBeforeNul(std::string("LABEL\0junk", 10)), "LABEL");
  EXPECT_EQ(TextBeforeNul("LABEL"), "LABEL");
  EXPECT_EQ(TextBeforeNul(std::string("\0x", 2)), "");
}

}  // namespace
}  // namespace cataloging
