// What the offload tool reads from disks, through the disk tools' file
// operations (DiskFileOps): the regular files of the listed folder, and
// whether a target's root holds anything besides its volume entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/disk_file_ops.h"
#include "tools/offload_file_list.h"

namespace tools {

// A DOS folder with the separator put before a name: "X:\" and "X:\A\"
// stay, "X:\A" gets its "\".
std::string WithBackslash(const std::string& dosFolder);
// The place of a name in a DOS folder ("X:\A\B").
TDiskPlace PlaceIn(const std::string& dosFolder, const std::string& name);

// The regular files of a folder whose names match the mask ("*.*" every
// name, dot files included, case ignored). False when the folder cannot be
// read.
bool ListOffloadFiles(const std::string& dosFolder, const std::string& mask, std::vector<TListedFile>& files);
// Anything at the drive's root besides its volume entries.
bool RootHasUserEntries(char letter);
// Every entry below the drive's root, folders and their contents counted.
int64_t CountRootEntries(char letter);

}  // namespace tools
