/*
 * Holds the one program state and the one random generator as function-local statics, each built
 * on first use, and works out the program's folders. A folder lookup goes from an absolute
 * environment variable to weaker sources, and the public results end in "/", so a file name can be
 * appended directly. TOpenReportShare changes the report count inside that shared state.
 */
#include "app/program_state.h"


#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace app {
namespace {

std::mt19937& Generator() {
  static std::mt19937 generator;
  return generator;
}

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// Only absolute values count; a relative one is as good as unset.
std::string AbsoluteEnv(const char* name) {
  // A variable that is set but empty has the terminator as value[0], so it also counts as unset.
  const char* value = std::getenv(name);
  return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}

// Tries HOME, then the user's entry in the password database, then "/", so the result is never
// empty.
std::string HomeFolder() {
  std::string home = AbsoluteEnv("HOME");
  if (home.empty())
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr)
      home = entry->pw_dir;
  return home.empty() ? std::string("/") : home;
}

// The documents folder as user-dirs.dirs names it: a quoted "$HOME/..." or
// absolute path on the line XDG_DOCUMENTS_DIR=...; empty when not named.
std::string DocumentsFromUserDirs(const std::string& home) {
  std::string config = AbsoluteEnv("XDG_CONFIG_HOME");
  if (config.empty()) config = home + "/.config";
  std::ifstream file(config + "/user-dirs.dirs");
  const std::string key = "XDG_DOCUMENTS_DIR=";
  std::string line;
  // A file that cannot be opened ends the loop at once. A relative value does not end the search;
  // a later line may still match.
  while (std::getline(file, line)) {
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    const std::string homeVar = "$HOME";
    // The character after $HOME is checked so that "$HOMEWORK/x" is not expanded; with home
    // "/home/u", "$HOME/Papers" becomes "/home/u/Papers".
    if (value.compare(0, homeVar.size(), homeVar) == 0 &&
        (value.size() == homeVar.size() || value[homeVar.size()] == '/'))
      return home + value.substr(homeVar.size());
    if (!value.empty() && value.front() == '/') return value;
  }
  return {};
}

}  // namespace

TProgramState& ProgramState() {
  static TProgramState state;
  return state;
}

uint32_t TOpenReportShare::Raise() {
  if (!raised_) {
    number_ = ++ProgramState().OpenReportCount;
    raised_ = true;
  }
  return number_;
}

void TOpenReportShare::Lower() {
  if (!raised_) return;
  raised_ = false;
  uint32_t& count = ProgramState().OpenReportCount;
  // The count can have been reset while this share was raised, and an unsigned 0 would wrap to
  // 4294967295.
  if (count > 0) --count;
}

std::string ProgramFolderPath() {
  std::string data = AbsoluteEnv("XDG_DATA_HOME");
  if (data.empty()) data = HomeFolder() + "/.local/share";
  return WithSlash(data) + "Tallory/";
}

std::string DefaultReportFolder() {
  std::string documents = AbsoluteEnv("XDG_DOCUMENTS_DIR");
  if (documents.empty()) documents = DocumentsFromUserDirs(HomeFolder());
  if (documents.empty()) documents = HomeFolder() + "/Documents";
  // Not every home has a documents folder: then the home itself, so the
  // suggested report file can be written as it stands.
  std::error_code ignored;
  // With the error_code overload a failed lookup gives false instead of throwing.
  if (!std::filesystem::is_directory(documents, ignored)) documents = HomeFolder();
  return WithSlash(documents);
}

void Randomize() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  RandSeed(static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
}

void RandSeed(uint32_t seed) { Generator().seed(seed); }

int Random(int range) {
  if (range <= 0) return 0;
  // Both bounds are inclusive, hence range - 1: Random(14) draws 0 to 13.
  return std::uniform_int_distribution<int>(0, range - 1)(Generator());
}

}  // namespace app
