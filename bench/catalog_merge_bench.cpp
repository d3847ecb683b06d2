// The update of a catalog run: the volume's summary row and the merge of
// New into the catalog as one transaction, as the run commits it.
//
// BM_SmallVolumeIntoLargeCatalog: a 100-file volume added to an empty
// catalog and to a catalog of 1,000,000 rows (TALLORY_UPDATE_CATALOG_ROWS
// sets another count); the update walks only the volume's rows, so the
// second should cost about what the first does (the ratio is printed).
//
// BM_LargeVolumePeakMemory: a 1,000,000-file volume (TALLORY_MERGE_ROWS
// sets another count) scanned into New on disk and committed into an
// empty catalog, then committed again unchanged; the growth of the peak
// resident memory is printed (run it alone: the peak is the process's).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/catalog_store.h"
#include "app/catalog_transaction.h"
#include "app/program_state.h"
#include "app/program_tables.h"
#include "cataloging/catalog_merge.h"
#include "cataloging/catalog_run.h"
#include "cataloging/isam_scan_table.h"
#include "cataloging/summary_update.h"
#include "query/isam_session.h"
#include "query/isam_table.h"
#include "ui/application.h"

namespace {

int64_t EnvCount(const char* name, int64_t fallback) {
  const char* text = ::getenv(name);
  return text != nullptr ? std::atoll(text) : fallback;
}

double PeakMegabytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

struct TBenchCatalog {
  TBenchCatalog() {
    char pattern[] = "/tmp/tallory-merge-XXXXXX";
    Folder = std::string(::mkdtemp(pattern)) + "/";
    std::filesystem::create_directory(Folder + "data");
    app::TProgramState& state = app::ProgramState();
    state.SystemFolder = Folder;
    state.CatalogFolder = Folder + "data/";
    query::TIsamTable table;
    app::CreateProgramTables(table);
    state.CurrentCatalogName = "BENCH";
    app::CreateCatalogConfigRecord(false, {40, 40, 20});
    app::ActivateCatalog(true);
  }
  ~TBenchCatalog() {
    query::GetDefaultSession().SetActive(false);
    std::filesystem::remove_all(Folder);
  }
  std::string Folder;
};

// A scan table of `entries` rows under `prefix`, in `folders` folders.
struct TBenchScan {
  TBenchScan(bool inMemory, int64_t entries, const char* prefix, int64_t folders) : Scan(Run) {
    Run.State.TempTableInMemory = inMemory;
    Run.ScanTable = &Scan;
    Made = Scan.CreateScanTable();
    char folder[32];
    char name[48];
    for (int64_t i = 0; Made && i < entries; ++i) {
      std::snprintf(folder, sizeof folder, "\\dir%05lld", static_cast<long long>(i % folders));
      std::snprintf(name, sizeof name, "%s_%07lld.dat", prefix, static_cast<long long>(i));
      Scan.AddScanEntry(name, folder, "", 1000 + i, 45000.5, 45000.5, 32, "");
    }
  }
  ~TBenchScan() { Scan.DropScanTable(); }
  cataloging::TCatalogRun Run;
  cataloging::TIsamScanTable Scan;
  bool Made = false;
};

// The run's update of one volume: summary row and merge, one transaction;
// seconds taken.
double TimedUpdate(const std::string& label, TBenchScan& scan, cataloging::TMergeCounts& counts) {
  const app::TProgramState& program = app::ProgramState();
  query::TIsamTable summary;
  summary.SetDatabaseName(program.CatalogFolder);
  summary.SetTableName(app::SummaryTableName("BENCH"));
  query::TIsamTable catalog;
  catalog.SetDatabaseName(program.CatalogFolder);
  catalog.SetTableName(app::CatalogTableName("BENCH"));
  scan.Run.State.CatalogLabel = label;
  scan.Run.State.DisplayVolumeLabel = label;
  const auto start = std::chrono::steady_clock::now();
  {
    app::TCatalogTransaction update(program.CatalogFolder);
    update.Join(summary);
    update.Join(catalog);
    summary.Open();
    cataloging::WriteSummaryRow(summary, scan.Run.State, 45000);
    cataloging::TCatalogMerge merge(catalog, scan.Scan.NewDataTable);
    merge.CatalogLabel = label;
    merge.Run();
    counts = merge.Counts();
    update.Commit();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Rows of other volumes, appended in transactions of 20,000 rows.
void FillCatalog(int64_t rows) {
  const std::string folder = app::ProgramState().CatalogFolder;
  query::TIsamTable catalog;
  catalog.SetDatabaseName(folder);
  catalog.SetTableName(app::CatalogTableName("BENCH"));
  char label[16];
  char path[32];
  char name[48];
  for (int64_t done = 0; done < rows;) {
    app::TCatalogTransaction fill(folder);
    fill.Join(catalog);
    catalog.Open();
    for (int64_t n = 0; n < 20'000 && done < rows; ++n, ++done) {
      std::snprintf(label, sizeof label, "VOL%04lld", static_cast<long long>(done % 100));
      std::snprintf(path, sizeof path, "\\dir%05lld", static_cast<long long>(done % 5000));
      std::snprintf(name, sizeof name, "other_%07lld.dat", static_cast<long long>(done));
      catalog.Append();
      catalog.FieldByName("FileName").SetAsString(name);
      catalog.FieldByName("VolumeLabel").SetAsString(label);
      catalog.FieldByName("FolderName").SetAsString(path);
      catalog.FieldByName("ArchiveID").SetAsString("");
      catalog.FieldByName("FileSize").SetAsLargeInt(1000 + done);
      catalog.Post();
    }
    fill.Commit();
  }
}

void BM_SmallVolumeIntoLargeCatalog(benchmark::State& state) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ui::EnsureApplication();
  const int64_t rows = EnvCount("TALLORY_UPDATE_CATALOG_ROWS", 1'000'000);
  for (auto _ : state) {
    TBenchCatalog bench;
    TBenchScan scan(true, 100, "small", 10);
    if (!scan.Made) {
      state.SkipWithError("no scan table");
      return;
    }
    // Warm: the first update of a process opens its tables for the first time.
    cataloging::TMergeCounts counts;
    TimedUpdate("WARM", scan, counts);
    const double empty = TimedUpdate("SMALL1", scan, counts);
    if (counts.Added != 100) {
      state.SkipWithError("wrong merge counts");
      return;
    }
    FillCatalog(rows);
    const double large = TimedUpdate("SMALL2", scan, counts);
    if (counts.Added != 100) {
      state.SkipWithError("wrong merge counts");
      return;
    }
    state.SetIterationTime(empty + large);
    state.counters["catalog_rows"] = static_cast<double>(rows);
    state.counters["small_catalog_ms"] = empty * 1000.0;
    state.counters["large_catalog_ms"] = large * 1000.0;
    state.counters["large_over_small"] = large / empty;
  }
}
BENCHMARK(BM_SmallVolumeIntoLargeCatalog)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LargeVolumePeakMemory(benchmark::State& state) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ui::EnsureApplication();
  const int64_t entries = EnvCount("TALLORY_MERGE_ROWS", 1'000'000);
  for (auto _ : state) {
    TBenchCatalog bench;
    const double before = PeakMegabytes();
    TBenchScan scan(false, entries, "file", 20'000);
    if (!scan.Made) {
      state.SkipWithError("no scan table");
      return;
    }
    const double afterScan = PeakMegabytes();
    cataloging::TMergeCounts first;
    const double firstSeconds = TimedUpdate("BIG", scan, first);
    const double afterFirst = PeakMegabytes();
    cataloging::TMergeCounts second;
    const double secondSeconds = TimedUpdate("BIG", scan, second);
    if (first.Added != entries || second.Updated != entries || second.Added != 0 || second.Removed != 0) {
      state.SkipWithError("wrong merge counts");
      return;
    }
    state.SetIterationTime(firstSeconds + secondSeconds);
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["first_files_per_second"] = entries / firstSeconds;
    state.counters["remerge_files_per_second"] = entries / secondSeconds;
    state.counters["scan_peak_growth_mb"] = afterScan - before;
    state.counters["update_peak_growth_mb"] = PeakMegabytes() - afterScan;
    state.counters["first_update_peak_growth_mb"] = afterFirst - afterScan;
    state.counters["peak_mb"] = PeakMegabytes();
  }
}
BENCHMARK(BM_LargeVolumePeakMemory)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
