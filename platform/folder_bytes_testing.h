// Test helper: a folder's files with their bytes, to tell "unchanged" byte
// for byte, and to put a folder back after a killed writer.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace platform::testing {

// Every regular file of the folder by path, but those whose name starts
// with `skipPrefix` (when given).
inline std::map<std::string, std::string> FolderBytes(const std::string& folder, const std::string& skipPrefix = {}) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    if (!skipPrefix.empty() && entry.path().filename().string().rfind(skipPrefix, 0) == 0) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().string()] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return files;
}

// Puts the folder back to the files `FolderBytes` gave: every other entry goes.
inline void RestoreFolder(const std::string& folder, const std::map<std::string, std::string>& files) {
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (files.count(entry.path().string()) == 0) std::filesystem::remove_all(entry.path());
  for (const auto& [path, bytes] : files) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
}

}  // namespace platform::testing
