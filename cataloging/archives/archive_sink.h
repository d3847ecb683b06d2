// What an archive reader sees of the catalog run: where it records entries,
// the counters it feeds, the run options it obeys and how it talks to the
// user. The catalog run implements it over the scan table and its window;
// tests and fuzzers implement it in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cataloging/archives/byte_source.h"

namespace cataloging {

// The run's expand modes, as the catalog stores them.
inline constexpr const char* kExpandAlways = "Always";
inline constexpr const char* kExpandNever = "Never";
inline constexpr const char* kExpandOnDemand = "On Demand";

// The run's copies of the catalog's archive options, in their stored order.
struct TArchiveSwitches {
  bool DoARC = true;
  bool DoARJ = true;
  bool DoCAB = true;
  bool DoDWC = true;
  bool DoHYP = true;
  bool DoLBR = true;
  bool DoLZH = true;
  bool DoLZS = true;
  bool DoPAK = true;
  bool DoRAR = true;
  bool DoSQZ = true;
  bool DoZIP = true;
  bool DoZOO = true;
  bool HandleArjMultiDisks = false;
  bool GetMainComment = false;
  bool DoSFXArchives = false;
  bool UseDIZ = false;
  bool DIZOverride = false;
  bool CopyMainComment = false;
};

// Answers of the five-button question a self-extracting archive raises.
enum class TQuestionAnswer { Yes, No, Cancel, NoToAll, YesToAll };

class TArchiveSink {
 public:
  virtual ~TArchiveSink() = default;

  // --- What the readers produce.

  // Offers one entry to the scan table. Texts are UTF-8; the date is taken
  // from dateValue and the time of day from timeValue (days from
  // 30 December 1899).
  virtual void AddScanEntry(const std::string& fileName, const std::string& folderName,
                            const std::string& archiveId, int64_t size, double dateValue,
                            double timeValue, int32_t attribute,
                            const std::string& comment) = 0;
  // ScannedArchiveEntries += 1, ScannedArchiveBytes += size, for every
  // entry read whether recorded or not.
  virtual void CountArchiveEntry(int64_t size) = 0;
  virtual std::string CurrentComment() const = 0;
  virtual void SetCurrentComment(const std::string& text) = 0;

  // --- How the readers talk to the user.

  // Lets the user interface handle pending window messages.
  virtual void ProcessMessages() = 0;
  virtual void RefreshProgressCounters() = 0;
  virtual void SetArchiveOperationLabel(const std::string& text) = 0;
  virtual void SetArchiveNamePanel(const std::string& text) = 0;
  // The system's error sound, then an error box with an OK button.
  virtual void ShowArchiveError(const std::string& message) = 0;
  // A confirmation box with Yes, No, Cancel, No To All and Yes To All;
  // closing it any other way answers No.
  virtual TQuestionAnswer AskArchiveQuestion(const std::string& question) = 0;

  // --- The run options the readers obey.

  virtual const TArchiveSwitches& ArchiveSwitches() const = 0;
  virtual std::string CurrentExpandMode() const = 0;
  virtual void SetCurrentExpandMode(const std::string& mode) = 0;
  virtual bool OperationAborted() const = 0;
  virtual void SetOperationAborted() = 0;
  virtual std::string WalkMask() const = 0;
  virtual std::string StartFolder() const = 0;
  virtual bool RecurseSubFolders() const = 0;
  virtual bool ShowDirectoryMode() const = 0;
  // The 20 program-wide include and exclude file specs (empty = unused).
  virtual const std::vector<std::string>& IncludeSpecs() const = 0;
  virtual const std::vector<std::string>& ExcludeSpecs() const = 0;

  // Opens a file the run met (FolderPath + name, in its DOS form) for
  // reading; null when it cannot be opened.
  virtual std::unique_ptr<TByteSource> OpenFileForReading(const std::string& dosPath) = 0;
};

}  // namespace cataloging
