/*
 * Runs the fixture script into a fresh temporary folder on first use, hands later calls the same
 * path, and deletes the folder when the process ends.
 */
#include "cataloging/archives/archive_fixtures_testing.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace cataloging {

namespace {

// Removes the fixture folder when the test process ends.
struct TFixtureFolder {
  std::string Path;
  ~TFixtureFolder() {
    std::error_code ignored;
    if (!Path.empty()) std::filesystem::remove_all(Path, ignored);
  }
};

}  // namespace

const std::string& ToolFixtureFolder() {
  static TFixtureFolder holder;
  // If the lambda throws, the static stays uninitialised, so the next call tries again with a new
  // folder.
  static const std::string folder = [] {
    const char* source = std::getenv("TALLORY_SOURCE_DIR");
    const std::string testdata =
        source ? std::string(source) + "/cataloging/archives/testdata" : TALLORY_ARCHIVES_TESTDATA;
    std::string dir = (std::filesystem::temp_directory_path() / "tallory-archXXXXXX").string();
    // mkdtemp replaces the six X characters in place, so dir holds the real name from here on.
    if (!mkdtemp(dir.data())) throw std::runtime_error("no temporary folder");
    const std::string command =
        "'" + testdata + "/make_fixtures.sh' '" + dir + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("fixture script failed");
    holder.Path = dir;
    return dir + "/";
  }();
  return folder;
}

}  // namespace cataloging
