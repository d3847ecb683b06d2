/*
 * Implements the parts of the test sink that need more than a field access. Readers call in with
 * entries, counts and questions; each call is stored in public fields that a test inspects
 * afterwards. Date values become text on arrival, so expected rows can be written as literals.
 */
#include "cataloging/archives/fake_archive_sink_testing.h"

#include <cmath>
#include <cstdio>

#include "cataloging/archives/archive_common.h"

namespace cataloging {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TRecordedEntry.
void PrintTo(const TRecordedEntry& e, std::ostream* os) {
  *os << "{'" << e.FileName << "', '" << e.FolderName << "', '" << e.ArchiveId << "', " << e.Size
      << ", " << e.Date << ", " << e.Time << ", " << e.Attribute << ", '" << e.Comment << "'}";
}

std::string DateText(double value) {
  int y, m, d;
  DecodeDateValue(value, y, m, d);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return buf;
}

std::string TimeText(double value) {
  double fraction = value - std::floor(value);
  // Rounding is needed because 04:05:06 may come back as slightly less than 14706 seconds and
  // would be cut to 04:05:05. The remainder turns a fraction that rounds up to 86400 into
  // 00:00:00.
  long seconds = std::lround(fraction * 86400.0) % 86400;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return buf;
}

TFakeArchiveSink::TFakeArchiveSink() : Include(20), Exclude(20) {}

void TFakeArchiveSink::AddScanEntry(const std::string& fileName, const std::string& folderName,
                                    const std::string& archiveId, int64_t size, double dateValue,
                                    double timeValue, int32_t attribute,
                                    const std::string& comment) {
  Rows.push_back({fileName, folderName, archiveId, size, DateText(dateValue),
                  TimeText(timeValue), attribute, comment});
}

void TFakeArchiveSink::CountArchiveEntry(int64_t size) {
  ++ScannedArchiveEntries;
  ScannedArchiveBytes += size;
}

void TFakeArchiveSink::ProcessMessages() {
  ++MessagesProcessed;
  // The call that reaches the limit already sets the flag, which nothing here clears. With a limit
  // of 0 or 1 the first call aborts.
  if (AbortAfterMessages >= 0 && MessagesProcessed >= AbortAfterMessages) Aborted = true;
}

TQuestionAnswer TFakeArchiveSink::AskArchiveQuestion(const std::string& question) {
  Questions.push_back(question);
  // Questions beyond the prepared answers get No, so a test cannot hang or fail on an empty list.
  if (Answers.empty()) return TQuestionAnswer::No;
  TQuestionAnswer a = Answers.front();
  Answers.erase(Answers.begin());
  return a;
}

std::unique_ptr<TByteSource> TFakeArchiveSink::OpenFileForReading(const std::string& dosPath) {
  // Keys must equal the requested path exactly, case included; any other path goes to the native
  // file system.
  auto it = Files.find(dosPath);
  if (it != Files.end()) return MemorySource(it->second);
  return OpenFileSource(dosPath);
}

}  // namespace cataloging
