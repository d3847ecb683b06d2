// The merge of a scanned volume into a catalog: 200,000 entries in 20,000
// folders into an empty catalog, then the same volume again unchanged
// (every row matched and rewritten). Each first copies the catalog table's
// files, as a catalog run does, and reports entries per second and the
// growth of the peak resident memory. TALLORY_MERGE_ROWS sets another entry
// count.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/catalog_store.h"
#include "app/program_state.h"
#include "app/program_tables.h"
#include "cataloging/catalog_merge.h"
#include "cataloging/catalog_run.h"
#include "cataloging/catalog_snapshot.h"
#include "cataloging/isam_scan_table.h"
#include "query/isam_database.h"
#include "query/isam_session.h"
#include "query/isam_table.h"
#include "ui/application.h"

namespace {

int64_t EntryCount() {
  const char* text = ::getenv("TALLORY_MERGE_ROWS");
  return text != nullptr ? std::atoll(text) : 200'000;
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
    app::CreateCatalogConfigRecord(false, {200, 200, 90});
    app::ActivateCatalog(true);
  }
  ~TBenchCatalog() {
    query::GetDefaultSession().SetActive(false);
    std::filesystem::remove_all(Folder);
  }
  std::string Folder;
};

// One merge in one transaction; seconds taken.
double TimedMerge(query::TIsamTable& catalog, query::TIsamTable& scan, cataloging::TMergeCounts& counts) {
  query::TIsamSession& session = query::GetDefaultSession();
  query::TIsamDatabase& db = session.OpenDatabase(app::ProgramState().CatalogFolder, nullptr);
  const auto start = std::chrono::steady_clock::now();
  // A run copies the catalog's files first and merges outside a
  // transaction; TALLORY_MERGE_TRANSACTION measures one transaction instead.
  const bool transaction = ::getenv("TALLORY_MERGE_TRANSACTION") != nullptr;
  const std::string name = app::CatalogTableName("BENCH");
  cataloging::TCatalogSnapshot snapshot(app::ProgramState().CatalogFolder, {name});
  if (transaction)
    db.OpenTransaction();
  else
    snapshot.Take();
  cataloging::TCatalogMerge merge(catalog, scan);
  merge.CatalogLabel = "BENCH";
  merge.Run();
  if (transaction) db.CommitTransaction(true);
  const auto end = std::chrono::steady_clock::now();
  session.CloseDatabase(&db);
  counts = merge.Counts();
  return std::chrono::duration<double>(end - start).count();
}

void BM_CatalogMerge(benchmark::State& state) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ui::EnsureApplication();
  const int64_t entries = EntryCount();
  for (auto _ : state) {
    TBenchCatalog bench;
    cataloging::TCatalogRun run;
    run.State.TempTableInMemory = true;
    cataloging::TIsamScanTable scan(run);
    run.ScanTable = &scan;
    if (!scan.CreateScanTable()) {
      state.SkipWithError("no scan table");
      return;
    }
    char folder[32];
    char name[32];
    for (int64_t i = 0; i < entries; ++i) {
      std::snprintf(folder, sizeof folder, "\\dir%05lld", static_cast<long long>(i % 20'000));
      std::snprintf(name, sizeof name, "file_%06lld.dat", static_cast<long long>(i));
      scan.AddScanEntry(name, folder, "", 1000 + i, 45000.5, 45000.5, 32, "");
    }
    query::TIsamTable catalog;
    catalog.SetDatabaseName(app::ProgramState().CatalogFolder);
    catalog.SetTableName(app::CatalogTableName("BENCH"));

    const double before = PeakMegabytes();
    cataloging::TMergeCounts first;
    const double firstSeconds = TimedMerge(catalog, scan.NewDataTable, first);
    const double afterFirst = PeakMegabytes();
    cataloging::TMergeCounts second;
    const double secondSeconds = TimedMerge(catalog, scan.NewDataTable, second);
    if (first.Added != entries || second.Updated != entries || second.Added != 0 || second.Removed != 0) {
      state.SkipWithError("wrong merge counts");
      return;
    }
    state.SetIterationTime(firstSeconds + secondSeconds);
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["first_files_per_second"] = entries / firstSeconds;
    state.counters["remerge_files_per_second"] = entries / secondSeconds;
    state.counters["first_peak_growth_mb"] = afterFirst - before;
    state.counters["remerge_peak_growth_mb"] = PeakMegabytes() - afterFirst;
    scan.DropScanTable();
  }
}
BENCHMARK(BM_CatalogMerge)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
