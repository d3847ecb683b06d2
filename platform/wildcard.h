// Wildcard masks as the user writes them for names, labels and folders:
// "*" any run of characters, "?" one character, "[...]" one character of a
// set (ranges a-z allowed, "!" right after "[" inverts it). Case is ignored.
// "*" and "?" never stand for a backslash, so a mask "\DOCS\*.TXT" admits the
// files directly in \DOCS and not those of its sub-folders.
// The mask "*.*" matches every name, with or without a dot. A mask that
// cannot be parsed (an unclosed set) matches nothing.
#pragma once

#include <string_view>

namespace platform {

bool MatchesMask(std::string_view name, std::string_view mask);
// The form of report criteria and the tools: "*" and "?" stand for a
// backslash too, so "*.TXT" finds the file in any folder.
bool MatchesMask(std::string_view name, std::string_view mask, bool acrossFolders);

}  // namespace platform
