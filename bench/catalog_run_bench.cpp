// Catalog runs over a generated tree of 200,000 files in 20,000 folders (no
// archives), against find walking the same tree in the same run: the
// directory scan alone (walk and scan table), a first catalog into an empty
// catalog, and a re-catalog of the unchanged tree. Files per second for
// each; the ratios to find are what mean something on a shared machine.
// Processor seconds of the run and its peak resident memory go beside them
// (TALLORY_BENCH_FOLDERS=100000 makes the 1,000,000-file tree of the memory
// goal). TALLORY_BENCH_TREE names an existing folder to catalog instead, as
// it stands (left as it is, cataloged under an alias; the messages the run
// shows are answered with OK, as a user would click).
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/catalog_store.h"
#include "app/program_state.h"
#include "app/program_tables.h"
#include "cataloging/catalog_driver.h"
#include "cataloging/catalog_progress_form.h"
#include "platform/volumes.h"
#include "query/isam_session.h"
#include "query/isam_table.h"
#include <QLineEdit>

#include "cataloging/disk_alias_form.h"
#include "cataloging/disk_label_form.h"
#include "ui/application.h"

namespace {

constexpr int kFilesPerFolder = 10;
// TALLORY_BENCH_FOLDERS makes a smaller tree for profiling.
const int kFolders = std::getenv("TALLORY_BENCH_FOLDERS") ? std::atoi(std::getenv("TALLORY_BENCH_FOLDERS")) : 20000;
const char* const kGivenTree = std::getenv("TALLORY_BENCH_TREE");

// The regular files find counts in a given tree.
int CountFiles(const std::string& tree) {
  int files = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(
           tree, std::filesystem::directory_options::skip_permission_denied);
       it != std::filesystem::recursive_directory_iterator(); ++it)
    if (it->is_regular_file() && !it->is_symlink()) ++files;
  return files;
}

std::string MakeTemp(const char* stem) {
  std::string pattern = (std::filesystem::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
  return std::string(::mkdtemp(pattern.data())) + "/";
}

// The tree, the program and catalog folders, made once for the process.
struct TWorld {
  std::string Tree = kGivenTree != nullptr ? std::string(kGivenTree) + "/" : MakeTemp("tallory-tree");
  int Files = 0;
  std::string Program = MakeTemp("tallory-program");
  std::string Data = MakeTemp("tallory-data");
  std::string Config = MakeTemp("tallory-config");
  double FindSeconds = 0;

  TWorld() {
    ::setenv("XDG_CONFIG_HOME", Config.c_str(), 1);
    ui::EnsureApplication();
    if (kGivenTree != nullptr) {
      Files = CountFiles(Tree);
      AnswerMessages();
    }
    // 200 top folders of 100 folders each, 10 files in every leaf.
    for (int top = 0; kGivenTree == nullptr && top < kFolders / 100; ++top)
      for (int leaf = 0; leaf < 100; ++leaf) {
        const std::string folder = Tree + "Top" + std::to_string(top) + "/Folder" + std::to_string(leaf) + "/";
        std::filesystem::create_directories(folder);
        for (int f = 0; f < kFilesPerFolder; ++f)
          std::ofstream(folder + "File" + std::to_string(f) + ".dat") << "data " << top << leaf << f;
        Files += kFilesPerFolder;
      }
    if (kGivenTree == nullptr) std::ofstream(Tree + ".volume-label") << "BENCH";
    platform::ClearDrives();
    platform::SetDriveFolder('X', Tree);
    app::TProgramState& s = app::ProgramState();
    s.SystemFolder = Program;
    s.CatalogFolder = Data;
    query::TIsamTable table;
    app::CreateProgramTables(table);
  }

  // A real tree has no label of ours and holds what makes the run speak
  // (names that differ only in case).
  class TAnswers : public ui::TModalScriptHook, public ui::TMessageScriptHook {
   public:
    ui::TModalResult Modal(ui::TForm& form) override {
      if (auto* alias = dynamic_cast<cataloging::TDiskAliasForm*>(&form)) {
        alias->AliasLine->setText(QStringLiteral("REALTREE"));
        return ui::mrOk;
      }
      return dynamic_cast<cataloging::TDiskLabelForm*>(&form) != nullptr ? ui::mrIgnore : ui::mrCancel;
    }
    bool CommonDialog(ui::TCommonDialog&) override { return false; }
    ui::TModalResult Message(const ui::TMessageRequest&) override { return ui::mrOk; }
  };

  static void AnswerMessages() {
    static TAnswers answers;
    ui::SetModalScriptHook(&answers);
    ui::SetMessageScriptHook(&answers);
  }

  void RemoveFolders() {
    query::GetDefaultSession().SetActive(false);
    std::error_code ignored;
    for (const std::string& folder : {Program, Data, Config}) std::filesystem::remove_all(folder, ignored);
    if (kGivenTree == nullptr) std::filesystem::remove_all(Tree, ignored);
  }

  // A new, empty catalog.
  void NewCatalog(const std::string& name) {
    app::ProgramState().CurrentCatalogName = name;
    app::CreateCatalogConfigRecord(false, {200, 200, 90});
    app::ActivateCatalog(true);
    query::TIsamTable table;
    table.SetDatabaseName(Program);
    table.SetTableName("CatalogConfigs");
    table.Open();
    table.BeginKeyEntry();
    table.FieldByName("CatalogName").SetAsString(name);
    if (table.SeekKey()) {
      table.Edit();
      table.FieldByName("WarnIfExists").SetAsBoolean(false);
      table.Post();
    }
    table.Close();
  }
};

// Made once and never destroyed: the application and the engine's session
// outlive every benchmark; the last one removes the folders.
TWorld& World() {
  static TWorld* world = new TWorld;
  return *world;
}

// The process's processor seconds so far.
double ProcessorSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Peak resident memory is counted from here on: the kernel's high-water
// mark is set back to what the process holds now.
void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

double PeakMegabytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

double Seconds(const std::chrono::steady_clock::time_point& since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double TimeFind() {
  const auto start = std::chrono::steady_clock::now();
  // Each file's size and time, as a catalog reads them.
  const std::string command = "find '" + World().Tree + "' -type f -printf '%s %T@ %p\\n' > /dev/null";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "find failed\n");
  return Seconds(start);
}

// One run on a fresh window; true when it finished.
bool Run(bool scanOnly) {
  cataloging::TCatalogProgressForm form;
  cataloging::TCatalogRunState& s = form.Run.State;
  s.ScanDrive = 'X';
  s.StartFolder = "X:\\";
  s.RecurseSubFolders = true;
  s.SkipRecycleBin = true;
  cataloging::CurrentCatalogProgressForm() = &form;
  app::ProgramState().OperationAborted = false;
  const bool done = scanOnly ? cataloging::ScanDirectoryOnly() : cataloging::RunCatalog();
  cataloging::CurrentCatalogProgressForm() = nullptr;
  if (scanOnly && done) {
    query::TIsamTable table;
    table.SetDatabaseName(World().Program);
    table.SetTableName("New");
    table.DeleteTable();
  }
  return done;
}

void Report(benchmark::State& state, double seconds, double cpuSeconds) {
  state.counters["cpu_s"] = cpuSeconds;
  state.counters["peak_mb"] = PeakMegabytes();
  const double find = TimeFind();
  state.counters["files_per_s"] = World().Files / seconds;
  state.counters["find_files_per_s"] = World().Files / find;
  state.counters["find_s"] = find;
  state.counters["ratio_to_find"] = find / seconds;
}

void BM_Find(benchmark::State& state) {
  World();
  for (auto _ : state) state.SetIterationTime(TimeFind());
  state.counters["files_per_s"] = benchmark::Counter(World().Files, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ScanDirectoryOnly(benchmark::State& state) {
  World().NewCatalog("SCAN");
  for (auto _ : state) {
    ResetPeakMemory();
    const double cpu = ProcessorSeconds();
    const auto start = std::chrono::steady_clock::now();
    if (!Run(true)) state.SkipWithError("the scan did not finish");
    const double seconds = Seconds(start);
    state.SetIterationTime(seconds);
    Report(state, seconds, ProcessorSeconds() - cpu);
  }
}

void BM_CatalogIntoEmptyCatalog(benchmark::State& state) {
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    World().NewCatalog("EMPTY" + std::to_string(++round));
    state.ResumeTiming();
    ResetPeakMemory();
    const double cpu = ProcessorSeconds();
    const auto start = std::chrono::steady_clock::now();
    if (!Run(false)) state.SkipWithError("the run did not finish");
    const double seconds = Seconds(start);
    state.SetIterationTime(seconds);
    Report(state, seconds, ProcessorSeconds() - cpu);
  }
}

void BM_RecatalogUnchanged(benchmark::State& state) {
  World().NewCatalog("AGAIN");
  if (!Run(false)) state.SkipWithError("the first run did not finish");
  for (auto _ : state) {
    ResetPeakMemory();
    const double cpu = ProcessorSeconds();
    const auto start = std::chrono::steady_clock::now();
    if (!Run(false)) state.SkipWithError("the run did not finish");
    const double seconds = Seconds(start);
    state.SetIterationTime(seconds);
    Report(state, seconds, ProcessorSeconds() - cpu);
  }
  World().RemoveFolders();
}

BENCHMARK(BM_Find)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanDirectoryOnly)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogIntoEmptyCatalog)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecatalogUnchanged)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
