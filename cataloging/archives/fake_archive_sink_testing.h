// An archive sink for tests: run options as plain fields, every recorded
// entry as a row of texts, so a listing compares to an exact table.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "cataloging/archives/archive_sink.h"

namespace cataloging {

struct TRecordedEntry {
  std::string FileName;
  std::string FolderName;
  std::string ArchiveId;
  int64_t Size = 0;
  std::string Date;  // "YYYY-MM-DD" of the date value
  std::string Time;  // "HH:MM:SS" of the time value
  int32_t Attribute = 0;
  std::string Comment;

  bool operator==(const TRecordedEntry&) const = default;
};

void PrintTo(const TRecordedEntry& e, std::ostream* os);

// "YYYY-MM-DD" and "HH:MM:SS" of date-time values.
std::string DateText(double value);
std::string TimeText(double value);

class TFakeArchiveSink : public TArchiveSink {
 public:
  TFakeArchiveSink();

  // Run options, set freely by a test.
  TArchiveSwitches Switches;
  std::string ExpandMode = kExpandAlways;
  bool Aborted = false;
  std::string Mask = "*.*";
  std::string Start = "C:\\";
  bool Recurse = true;
  bool ShowDirectory = false;
  std::vector<std::string> Include;  // 20 entries
  std::vector<std::string> Exclude;  // 20 entries
  // Files served by OpenFileForReading: first from here, else the path is
  // taken as a native path.
  std::map<std::string, std::string> Files;
  // Answers for AskArchiveQuestion, used in order (No when run out).
  std::vector<TQuestionAnswer> Answers;
  // Aborts the run after this many ProcessMessages calls (-1: never).
  int AbortAfterMessages = -1;

  // What the readers did.
  std::vector<TRecordedEntry> Rows;
  int64_t ScannedArchiveEntries = 0;
  int64_t ScannedArchiveBytes = 0;
  std::string Comment;
  std::vector<std::string> Errors;     // error boxes shown
  std::vector<std::string> Questions;  // questions asked
  int MessagesProcessed = 0;
  int Refreshes = 0;
  std::string OperationLabel;
  std::string NamePanel;

  void AddScanEntry(const std::string& fileName, const std::string& folderName,
                    const std::string& archiveId, int64_t size, double dateValue,
                    double timeValue, int32_t attribute, const std::string& comment) override;
  void CountArchiveEntry(int64_t size) override;
  std::string CurrentComment() const override { return Comment; }
  void SetCurrentComment(const std::string& text) override { Comment = text; }
  void ProcessMessages() override;
  void RefreshProgressCounters() override { ++Refreshes; }
  void SetArchiveOperationLabel(const std::string& text) override { OperationLabel = text; }
  void SetArchiveNamePanel(const std::string& text) override { NamePanel = text; }
  void ShowArchiveError(const std::string& message) override { Errors.push_back(message); }
  TQuestionAnswer AskArchiveQuestion(const std::string& question) override;
  const TArchiveSwitches& ArchiveSwitches() const override { return Switches; }
  std::string CurrentExpandMode() const override { return ExpandMode; }
  void SetCurrentExpandMode(const std::string& mode) override { ExpandMode = mode; }
  bool OperationAborted() const override { return Aborted; }
  void SetOperationAborted() override { Aborted = true; }
  std::string WalkMask() const override { return Mask; }
  std::string StartFolder() const override { return Start; }
  bool RecurseSubFolders() const override { return Recurse; }
  bool ShowDirectoryMode() const override { return ShowDirectory; }
  const std::vector<std::string>& IncludeSpecs() const override { return Include; }
  const std::vector<std::string>& ExcludeSpecs() const override { return Exclude; }
  std::unique_ptr<TByteSource> OpenFileForReading(const std::string& dosPath) override;
};

}  // namespace cataloging
