// Technical information of pictures (pixel size and colour count) and MP3
// files (their ID3v1 tag), as the one-line or six-line comment a catalog
// run records for such files.
#pragma once

#include <optional>
#include <string>

#include "cataloging/archives/archive_sink.h"
#include "cataloging/archives/byte_source.h"

namespace cataloging {

// The media kinds' type numbers in the run's table of extensions.
inline constexpr int kKindGif = 14;
inline constexpr int kKindTga = 15;
inline constexpr int kKindPcx = 16;
inline constexpr int kKindBmp = 17;
inline constexpr int kKindJpg = 18;
inline constexpr int kKindJpeg = 19;
inline constexpr int kKindMp3 = 20;

// The description of the file's bytes as a file of the given kind; none
// when the bytes are too short, carry the wrong signature or (JPEG) do not
// load as a picture.
std::optional<std::string> TechnicalInfoText(TByteSource& file, int kind);

// Reads FolderPath + FileName and, when it yields a description, makes it
// the run's current comment. Every failure leaves the comment as it was
// and shows nothing.
void ExtractTechnicalInfo(TArchiveSink& run, const std::string& folderName,
                          const std::string& folderPath, const std::string& fileName, int kind);

}  // namespace cataloging
