// Name and path rules by which table names become file names. The engine's
// paths are native: '/' separates folders, ':' still marks a drive part in
// a name, and '.' starts an extension. Paths and names are short strings.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace storage {

constexpr char kPathDelimiter = '/';

// Folders and table names given by callers already use the native
// separator, so the text comes back unchanged.
std::string SlashesToBackslashes(std::string_view text);

// Without its extension when it has one (its last '.' after its last
// separator) and `extension` is empty or equals it, ignoring case.
std::string StripFileExt(std::string_view name, std::string_view extension);
// The part after the last separator or ':', then StripFileExt.
std::string ExtractBareName(std::string_view path, std::string_view extension);
// Trimmed of blanks; an extension equal to oldExtension (ignoring case) is
// replaced by newExtension, any other name gets newExtension appended.
std::string ForceFileExt(std::string_view name, std::string_view oldExtension,
                         std::string_view newExtension);

// Each trims blanks first.
std::string AddTrailingBackslash(std::string_view path);
std::string RemoveTrailingBackslash(std::string_view path);
std::string RemoveLeadingBackslash(std::string_view path);
std::string TrimTrailingBackslashes(std::string_view path);
std::string TrimLeadingBackslashes(std::string_view path);
std::string TrimBackslashes(std::string_view path);

// True for an empty name and one holding ':' or a separator: such a name is
// a path, any other a bare table name.
bool HasPathOrDrive(std::string_view name);

// The first free name folder/<tag><n><extension>, n counting from 0, the
// tag the first five digits of the calling thread's id. `exists` is the
// file list's test for the kind of file wanted (FileKindExists).
std::string UniqueTempFileName(std::string_view folder, std::string_view extension,
                               const std::function<bool(const std::string&)>& exists);

}  // namespace storage
