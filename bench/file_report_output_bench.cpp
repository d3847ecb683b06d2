// The file report's text file and its printout as PDF for a report of
// 100,000 rows (TALLORY_OUTPUT_ROWS sets another count): all files sorted
// by name, the standard columns, one file in five with a two-line comment.
// Beside the text file, a plain loop writing the same lines (the goal: at
// most 5 times its seconds) and the time to walk the report's rows and read
// every shown field, the floor any output stands on. Beside the PDF,
// enscript and ps2pdf making a PDF of the same text (the goal: no slower).
// Prints seconds, ratios (Tallory / peer) and the files' bytes.
// TALLORY_OUTPUT_KEEP names a folder that receives copies of the text file
// and the PDF, to compare the output of two builds.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/catalog_store.h"
#include "app/command_table.h"
#include "app/program_state.h"
#include "app/program_tables.h"
#include "app/report_commands.h"
#include "bench/bench_catalog.h"
#include "platform/date_time.h"
#include "query/isam_session.h"
#include "query/isam_table.h"
#include "reports/file_report_printer_form.h"
#include "reports/file_report_screen_form.h"
#include "reports/file_report_text.h"
#include "ui/application.h"
#include "ui/common_dialogs.h"
#include "ui/report_form.h"

namespace {

// Copies a written file to the folder TALLORY_OUTPUT_KEEP names, if any.
void Keep(const std::string& path) {
  const char* folder = ::getenv("TALLORY_OUTPUT_KEEP");
  if (folder == nullptr || *folder == 0) return;
  std::error_code ignored;
  std::filesystem::copy_file(path, std::filesystem::path(folder) / std::filesystem::path(path).filename(),
                             std::filesystem::copy_options::overwrite_existing, ignored);
}

int32_t Rows() {
  const char* text = ::getenv("TALLORY_OUTPUT_ROWS");
  return text != nullptr && ::atoi(text) > 0 ? ::atoi(text) : 100'000;
}

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const char* const kExtensions[] = {".MP3", ".txt", ".jpg", ".doc", ".zip", ".exe", ".htm", ".pdf"};
const char* const kStems[] = {"report", "photo", "song", "readme", "setup", "letter"};
const char* const kFolders[] = {"\\", "\\MUSIC\\", "\\DOCS\\", "\\PICS\\2003\\", "\\WORK\\OLD\\"};

// Answers the printout's save dialog with the bench's PDF file; any window
// is cancelled.
class TAnswers : public ui::TModalScriptHook {
 public:
  QString Pdf;
  ui::TModalResult Modal(ui::TForm&) override { return ui::mrCancel; }
  bool CommonDialog(ui::TCommonDialog& dialog) override {
    auto* save = dynamic_cast<ui::TSaveDialog*>(&dialog);
    if (save == nullptr) return false;
    save->FileName = Pdf;
    return true;
  }
};

struct TFixture {
  std::string Folder;
  std::unique_ptr<reports::TFileReportScreenForm> Report;

  TFixture() {
    query::TIsamTable cat;
    Folder = bench::MakeBigCatalog("tallory-output-bench-", cat);
    const int32_t rows = Rows();
    for (int32_t i = 0; i < rows; ++i) {
      const uint32_t mixed = static_cast<uint32_t>(i) * 2'654'435'761u;
      cat.Append();
      cat.FieldByName("FileName")
          .SetAsString(std::string(kStems[mixed % 6]) + std::to_string(i) + kExtensions[(mixed >> 4) % 8]);
      cat.FieldByName("VolumeLabel").SetAsString("VOL" + std::to_string(i % 97));
      cat.FieldByName("FolderName").SetAsString(std::string(kFolders[(mixed >> 8) % 5]) + std::to_string(i / 97) + "\\");
      cat.FieldByName("FileSize").SetAsString(std::to_string((mixed >> 7) % 50'000'000));
      cat.FieldByName("DateModified").SetAsDateTime(platform::EncodeDate(1995, 1, 1) + (mixed >> 11) % 4000);
      cat.FieldByName("TimeModified").SetAsDateTime(((mixed >> 3) % 86400) / 86400.0);
      cat.FieldByName("Attribute").SetAsInteger(i % 3 == 0 ? 33 : 32);
      if (i % 5 == 0)
        cat.FieldByName("Comment").SetAsString("Backed up from the office machine\r\nsecond copy on the shelf");
      cat.Post();
    }
    cat.Close();

    Report = std::make_unique<reports::TFileReportScreenForm>();
    Report->SetFreeOnClose(false);
    Report->ReportSpec = app::SortedListingSpec(app::TCommand::SortByFileName);
    if (!Report->CreateReport()) throw std::runtime_error("report not made");
  }
  ~TFixture() {
    Report.reset();
    query::GetDefaultSession().SetActive(false);
    std::error_code ignored;
    std::filesystem::remove_all(Folder, ignored);
  }

  // Every shown field of every row read once, as any output must, with the
  // window's controls quiet as the writers keep them.
  double Walk() {
    const char* fields[] = {"FileName", "VolumeLabel", "FolderName", "ArchiveID", "FileSize", "DateModified",
                            "TimeModified", "AttributeStr", "CategoryDescription", "Comment"};
    return Seconds([&] {
      query::TIsamQuery& q = Report->Query;
      q.DisableControls();
      for (q.First(); !q.Eof(); q.Next())
        for (const char* name : fields) benchmark::DoNotOptimize(q.FieldByName(name).AsString());
      q.EnableControls();
    });
  }
};

TFixture& Fixture() {
  static TFixture* fixture = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ui::EnsureApplication();
    auto* made = new TFixture;
    // The engine stops before the statics it relies on go.
    std::atexit([] { delete &Fixture(); });
    return made;
  }();
  return *fixture;
}

reports::TTextReportOptions TextOptions(const TFixture& fixture) {
  reports::TTextReportOptions options;
  options.FileName = fixture.Folder + "TalloryFileReport.txt";
  options.Pagination = 60;
  options.MultiLine = true;
  options.CommentCap = 40;
  return options;
}

// The lines of a text file, read back whole.
std::vector<std::string> LinesOf(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A plain loop writing lines to a file, as any program would.
double PlainWrite(const std::vector<std::string>& lines, const std::string& path) {
  return Seconds([&] {
    FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) return;
    for (const std::string& line : lines) {
      std::fputs(line.c_str(), out);
      std::fputc('\n', out);
    }
    std::fclose(out);
  });
}

void BM_FileReportTextFile(benchmark::State& state) {
  TFixture& fixture = Fixture();
  const reports::TTextReportOptions options = TextOptions(fixture);
  for (auto _ : state) {
    reports::TTextReportResult result{};
    const double seconds = Seconds([&] { result = reports::WriteFileReportText(*fixture.Report, options); });
    if (result != reports::TTextReportResult::Written) state.SkipWithError("the file was not written");
    Keep(options.FileName);
    const double walk = fixture.Walk();
    const double plain = PlainWrite(LinesOf(options.FileName), fixture.Folder + "plain.txt");
    state.counters["text_s"] = seconds;
    state.counters["plain_s"] = plain;
    state.counters["ratio"] = seconds / plain;
    state.counters["walk_s"] = walk;
    state.counters["walk_share"] = walk / seconds;
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(options.FileName));
    state.counters["rows"] = fixture.Report->Query.RecordCount();
  }
}

void BM_FileReportPdf(benchmark::State& state) {
  TFixture& fixture = Fixture();
  TAnswers answers;
  answers.Pdf = QString::fromStdString(fixture.Folder + "TalloryFileReport.pdf");
  ui::TModalScriptHook* previous = ui::SetModalScriptHook(&answers);
  reports::TPrintOptions options;
  options.Printer = QString::fromLatin1(reports::kPdfPrinterEntry);
  options.Orientation = QPageLayout::Landscape;
  for (auto _ : state) {
    bool printed = false;
    const double seconds = Seconds([&] {
      reports::TPrintJob job = reports::MakeFileReportPrintJob(*fixture.Report, options);
      job.ShowTotals = true;
      printed = reports::PrintReport(job);
    });
    if (!printed) state.SkipWithError("the PDF was not written");
    Keep(answers.Pdf.toStdString());
    state.counters["pdf_s"] = seconds;
    // The peer: the same rows as text, made into a landscape PDF.
    const reports::TTextReportOptions text = TextOptions(fixture);
    if (!std::filesystem::exists(text.FileName)) reports::WriteFileReportText(*fixture.Report, text);
    const std::string peerPdf = fixture.Folder + "peer.pdf";
    const std::string command = "enscript -q -r -B -f Courier7 -o '" + fixture.Folder + "peer.ps' '" +
                                text.FileName + "' && ps2pdf '" + fixture.Folder + "peer.ps' '" + peerPdf + "'";
    int status = -1;
    const double peer = Seconds([&] { status = std::system(command.c_str()); });
    if (status == 0) {
      state.counters["enscript_ps2pdf_s"] = peer;
      state.counters["ratio"] = seconds / peer;
      state.counters["peer_bytes"] = static_cast<double>(std::filesystem::file_size(peerPdf));
    } else {
      state.counters["enscript_ps2pdf_s"] = -1;
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(answers.Pdf.toStdString()));
    state.counters["rows"] = fixture.Report->Query.RecordCount();
  }
  ui::SetModalScriptHook(previous);
}

}  // namespace

BENCHMARK(BM_FileReportTextFile)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FileReportPdf)->Iterations(1)->Unit(benchmark::kSecond);
