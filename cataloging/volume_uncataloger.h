// Removing volumes from the current catalog: the decisions and the table
// work behind the uncatalog window, kept apart from it so they run without
// a screen.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace cataloging {

class TVolumeUncataloger {
 public:
  // Whether the catalog option KeepActivityLog of the current catalog is on;
  // off when CatalogConfigs cannot be read.
  static bool ReadKeepLog();
  // How chosen texts pick volumes: a mask the user typed matches by
  // wildcards, while a ticked label is a volume's own label and matches only
  // that volume, whatever '*' or '?' it holds.
  enum class TChoice { Masks, Labels };

  // A label passes when it matches one of the specs (wildcards, any case).
  static bool MatchesAny(const std::string& label, const std::vector<std::string>& specs);
  // The catalog labels of <catalog>_SUM that pass, in primary index order.
  static std::vector<std::string> VolumesMatching(const std::vector<std::string>& specs,
                                                  TChoice choice = TChoice::Masks);

  // Removes every passing volume: its _CAT rows, its log line (keepLog) and
  // its _SUM row in one transaction per volume. A failure rolls that volume
  // back and raises; volumes finished before it stay removed.
  void Uncatalog(const std::vector<std::string>& specs, bool keepLog, TChoice choice = TChoice::Masks);

  int VolumesToDo = 0;
  int VolumesDone = 0;
  // Whole percent done: after each volume, and while a volume's file rows
  // are deleted (so one large volume still moves the gauge).
  std::function<void(int percent)> OnProgress;
  // Called inside a volume's transaction after its file rows are gone.
  std::function<void(const std::string& label)> AfterFileRowsDeleted;
};

}  // namespace cataloging
