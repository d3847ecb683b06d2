// A sink that serves one archive from memory and only counts what it is
// given: for fuzzing entry points and benchmarks, where rows need no
// checking. Every run option has its plain default.
#pragma once

#include <string>
#include <vector>

#include "cataloging/archives/archive_sink.h"

namespace cataloging {

// Counters, comment and expand mode live as long as the object and are not reset between runs, so
// use a new sink, or clear them, when each run must be measured alone.
class TMemoryArchiveSink : public TArchiveSink {
 public:
  explicit TMemoryArchiveSink(std::string bytes) : Bytes(std::move(bytes)) {}

  int64_t RowsAdded = 0;
  int64_t EntriesCounted = 0;
  int64_t ErrorsShown = 0;
  std::string Comment;
  std::string ExpandMode = kExpandOnDemand;

  void AddScanEntry(const std::string&, const std::string&, const std::string&, int64_t, double,
                    double, int32_t, const std::string&) override {
    ++RowsAdded;
  }
  void CountArchiveEntry(int64_t) override { ++EntriesCounted; }
  std::string CurrentComment() const override { return Comment; }
  void SetCurrentComment(const std::string& text) override { Comment = text; }
  void ProcessMessages() override {}
  void RefreshProgressCounters() override {}
  void SetArchiveOperationLabel(const std::string&) override {}
  void SetArchiveNamePanel(const std::string&) override {}
  void ShowArchiveError(const std::string&) override { ++ErrorsShown; }
  // A fixed answer keeps a run from waiting for a user.
  TQuestionAnswer AskArchiveQuestion(const std::string&) override { return TQuestionAnswer::Yes; }
  const TArchiveSwitches& ArchiveSwitches() const override { return Switches; }
  std::string CurrentExpandMode() const override { return ExpandMode; }
  void SetCurrentExpandMode(const std::string& mode) override { ExpandMode = mode; }
  // SetOperationAborted does nothing, so this stays false even after an abort was requested.
  bool OperationAborted() const override { return false; }
  void SetOperationAborted() override {}
  std::string WalkMask() const override { return "*.*"; }
  std::string StartFolder() const override { return "C:\\"; }
  bool RecurseSubFolders() const override { return true; }
  bool ShowDirectoryMode() const override { return false; }
  // Include and exclude specs return the same list by reference; it is valid only while the sink
  // exists.
  const std::vector<std::string>& IncludeSpecs() const override { return NoSpecs; }
  const std::vector<std::string>& ExcludeSpecs() const override { return NoSpecs; }
  // The path is ignored: whatever folder and archive name the reader is given, it gets the bytes
  // from the constructor.
  std::unique_ptr<TByteSource> OpenFileForReading(const std::string&) override {
    return MemorySource(Bytes);
  }

 private:
  std::string Bytes;
  TArchiveSwitches Switches;
  // The list has twenty empty strings, not zero elements, so code may index the specs up to 19.
  std::vector<std::string> NoSpecs = std::vector<std::string>(20);
};

}  // namespace cataloging
