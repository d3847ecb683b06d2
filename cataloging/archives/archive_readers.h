// The directory readers, one per archive kind. Each lists an archive's
// entries without extracting them: it counts every entry in the sink and
// records the entries the run keeps. A damaged archive ends as that
// archive's read error; nothing a file holds can make a reader loop, read
// outside the file or allocate more than a few hundred bytes per entry.
#pragma once

#include <cstdint>
#include <string>

#include "cataloging/archives/archive_sink.h"

namespace cataloging {

void ReadArcDirectory(TArchiveSink& sink, bool inScope, const std::string& folderName,
                      const std::string& folderPath, const std::string& archiveName);
// With mainCommentOnly only the main header is read, into CurrentComment.
void ReadArjDirectory(TArchiveSink& sink, bool inScope, const std::string& folderName,
                      const std::string& folderPath, const std::string& archiveName,
                      uint64_t startOffset, bool mainCommentOnly);
void ReadCabDirectory(TArchiveSink& sink, bool inScope, const std::string& folderName,
                      const std::string& folderPath, const std::string& archiveName);
void ReadDwcDirectory(TArchiveSink& sink, bool inScope, const std::string& folderName,
                      const std::string& folderPath, const std::string& archiveName);
void ReadHypDirectory(TArchiveSink& sink, bool inScope, const std::string& folderName,
                      const std::string& folderPath, const std::string& archiveName);
void ReadLbrDirectory(TArchiveSink& sink, bool inScope, const std::string& folderName,
                      const std::string& folderPath, const std::string& archiveName);
void ReadLzhDirectory(TArchiveSink& sink, bool inScope, const std::string& folderName,
                      const std::string& folderPath, const std::string& archiveName,
                      uint64_t startOffset);
void ReadRarDirectory(TArchiveSink& sink, bool inScope, const std::string& folderName,
                      const std::string& folderPath, const std::string& archiveName,
                      uint64_t startOffset);
void ReadSqzDirectory(TArchiveSink& sink, bool inScope, const std::string& folderName,
                      const std::string& folderPath, const std::string& archiveName);
void ReadZooDirectory(TArchiveSink& sink, bool inScope, const std::string& folderName,
                      const std::string& folderPath, const std::string& archiveName);

// A DWC time stamp (seconds from 1970, UTC) as the date-time value of the
// clock eight hours behind UTC with daylight time.
double DwcTimeToLocal(uint32_t seconds);
// A CP/M day number (day 1 = 1 January 1978) as a DOS date word.
uint16_t CpmDayToDosDate(uint16_t dayNumber);

}  // namespace cataloging
