// The catalog run's use of its ZIP reader: listing ZIP archives and
// self-extracting programs, their archive comments, and FILE_ID.DIZ.
#pragma once

#include <string>

#include "cataloging/archives/archive_common.h"
#include "cataloging/archives/archive_sink.h"
#include "cataloging/archives/zip_reader.h"

namespace cataloging {

// Makes the reader open files, show its boxes and process messages through
// the run.
void ConnectZipReader(TZipReader& reader, TArchiveSink& run);

// Lists the entries of FolderPath + ArchiveName and takes the archive
// comment (trimmed) when the current comment is still blank.
void ReadZipDirectory(TArchiveSink& run, TZipReader& reader, const TArchiveLocation& where);
// Only the archive comment, untrimmed; failures leave the comment alone.
void ReadZipComment(TArchiveSink& run, TZipReader& reader, const std::string& folderPath,
                    const std::string& archiveName);
// An .EXE that may be a self-extracting ZIP archive: checks it, asks in
// "On Demand" mode, then lists it or keeps its comment.
void HandleSfxExe(TArchiveSink& run, TZipReader& reader, const TArchiveLocation& where);
// Decodes the archive's root FILE_ID.DIZ in memory and makes its text the
// current comment.
void ReadFileIdDiz(TArchiveSink& run, TZipReader& reader, const std::string& folderPath,
                   const std::string& archiveName);

// The text of a FILE_ID.DIZ: leading blank lines dropped, the rest joined
// by CR LF.
std::string DizText(const std::string& bytes);

}  // namespace cataloging
