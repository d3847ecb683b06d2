// How a Linux file name is stored and shown, and how the stored form leads
// back to the file.
//
// Every name has one stored form, valid UTF-8, that maps back exactly and
// never collides with another name's. Private characters U+F000 + byte
// stand in for single bytes:
//   - a "\" (U+F05C), since "\" separates the parts of a DOS path;
//   - each trailing blank of a name (U+F020), since stored texts lose their
//     trailing blanks;
//   - each byte 0x80..0xFF that is no part of a well-formed UTF-8
//     character;
//   - each UTF-8 byte of a real character of this stand-in set, so a real
//     U+F05C and a "\" never meet in one stored form.
// Mapping back turns every stand-in into its byte.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// One name (a single part of a path) as it is stored and shown.
std::string NativeNameToText(std::string_view name);
// The name a stored form stands for: every stand-in becomes its byte.
std::string TextToNativeName(std::string_view text);
// Bytes as valid UTF-8: only the bytes that are no part of a well-formed
// character become their stand-ins; everything else stays.
std::string ValidUtf8Text(std::string_view bytes);

}  // namespace platform
