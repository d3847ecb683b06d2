// Test helpers of the disk tools: drive letters mapped to private folders,
// files written with a chosen time, fake volume facts and injected faults.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/volumes.h"
#include "tools/disk_file_ops.h"

namespace tools::testing {

// The real operations on real (temporary) folders, with volume facts given
// per letter and faults injected at chosen steps. Every step it is asked
// about is logged as "<step> <name>" ("Unlink a.txt", "Rename a.txt").
class TFakeDiskFileOps : public TPosixDiskFileOps {
 public:
  struct TFaultRule {
    TDiskStep Step;
    std::string Name;   // empty: any name
    int64_t Count = 0;  // 0: any block; else the read or write number
    int Error = EIO;
    bool Once = true;
  };

  std::map<char, TVolumeFacts> Facts;
  std::vector<TFaultRule> Faults;
  std::vector<std::string> Log;

  void FailAt(TDiskStep step, std::string name = {}, int64_t count = 0, int error = EIO) {
    Faults.push_back({step, std::move(name), count, error, true});
  }

  TVolumeFacts VolumeFacts(char drive) override {
    const auto found = Facts.find(static_cast<char>(drive & ~0x20));
    return found != Facts.end() ? found->second : TPosixDiskFileOps::VolumeFacts(drive);
  }

  static const char* StepName(TDiskStep step) {
    switch (step) {
      case TDiskStep::Open: return "Open";
      case TDiskStep::Create: return "Create";
      case TDiskStep::Read: return "Read";
      case TDiskStep::Write: return "Write";
      case TDiskStep::Sync: return "Sync";
      case TDiskStep::Rename: return "Rename";
      case TDiskStep::Unlink: return "Unlink";
      case TDiskStep::MakeFolder: return "MakeFolder";
    }
    return "?";
  }

 protected:
  int Fault(TDiskStep step, std::string_view name, int64_t count) override {
    if (step != TDiskStep::Read && step != TDiskStep::Write)
      Log.push_back(std::string(StepName(step)) + " " + std::string(name));
    for (size_t i = 0; i < Faults.size(); ++i) {
      const TFaultRule& rule = Faults[i];
      if (rule.Step != step || (!rule.Name.empty() && rule.Name != name) ||
          (rule.Count != 0 && rule.Count != count))
        continue;
      const int error = rule.Error;
      if (rule.Once) Faults.erase(Faults.begin() + static_cast<std::ptrdiff_t>(i));
      return error;
    }
    return 0;
  }
};

// Installs the fake for one test and maps drive letters to fresh folders;
// both are undone at the end.
class TTestDrives {
 public:
  TTestDrives() { SetDiskFileOpsForTesting(&Ops); }
  ~TTestDrives() {
    SetDiskFileOpsForTesting(nullptr);
    for (const auto& [letter, folder] : folders_) {
      platform::SetDriveFolder(letter, saved_[letter]);
      std::error_code ignored;
      std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
      std::filesystem::remove_all(folder, ignored);
    }
  }
  TTestDrives(const TTestDrives&) = delete;
  TTestDrives& operator=(const TTestDrives&) = delete;

  // Maps the letter to a new empty folder (no trailing slash) and gives it
  // volume facts: a removable disk with this label and serial.
  std::string Map(char letter, const std::string& label = {}, uint32_t serial = 0) {
    std::string pattern = (std::filesystem::temp_directory_path() / "drive-XXXXXX").string();
    const std::string folder = mkdtemp(pattern.data());
    saved_[letter] = platform::DriveFolder(letter);
    folders_[letter] = folder;
    platform::SetDriveFolder(letter, folder);
    TVolumeFacts facts;
    facts.Label = label;
    facts.Serial = serial;
    facts.Size = 1440 * 1024;
    facts.Free = 720 * 1024;
    facts.ClusterSize = 512;
    facts.Type = platform::TDriveType::Removable;
    Ops.Facts[letter] = facts;
    return folder;
  }

  std::string Folder(char letter) const { return folders_.at(letter); }

  // Writes a file under the letter's folder ("A/B/name"), making its folders,
  // with a modification time in seconds since the epoch (0 keeps now).
  std::string Write(char letter, const std::string& relative, std::string_view content,
                    time_t modTime = 0, mode_t mode = 0644) {
    const std::filesystem::path path = std::filesystem::path(folders_.at(letter)) / relative;
    std::filesystem::create_directories(path.parent_path());
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << content;
    }
    if (modTime != 0) {
      const timespec times[2] = {{modTime, 0}, {modTime, 0}};
      utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    chmod(path.c_str(), mode);
    return path.string();
  }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  static bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
  }

  // The names in a folder, sorted.
  static std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TFakeDiskFileOps Ops;

 private:
  std::map<char, std::string> folders_;
  std::map<char, std::string> saved_;
};

}  // namespace tools::testing
