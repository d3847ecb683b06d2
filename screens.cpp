// Renders every window of the program offscreen into PNG files, one per
// window and state, so the windows can be looked at without a display:
//   tallory_screens <output folder>
// It works in a private program folder and settings store with a small
// catalog "Test". Windows of later layers add their shots to the table.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/about_form.h"
#include "app/appearance_options_form.h"
#include "app/catalog_folder_form.h"
#include "app/catalog_fsize_form.h"
#include "app/catalog_options_form.h"
#include "app/catalog_store.h"
#include "app/file_not_found_form.h"
#include "app/get_string_form.h"
#include "app/include_exclude_form.h"
#include "app/main_form.h"
#include "app/new_catalog_form.h"
#include "app/program_entry.h"
#include "app/program_state.h"
#include "app/program_tables.h"
#include "app/progress_form.h"
#include "app/rename_catalog_form.h"
#include "app/select_catalog_form.h"
#include "app/splash_screen_form.h"
#include "app/tools_settings_form.h"
#include "cataloging/catalog_progress_form.h"
#include "cataloging/isam_scan_table.h"
#include "cataloging/resize_warning_form.h"
#include "cataloging/selective_catalog_form.h"
#include "cataloging/selective_catalog_tag_criteria_form.h"
#include "platform/volumes.h"
#include "query/isam_session.h"
#include "query/isam_table.h"
#include "app/report_commands.h"
#include "reports/category_form.h"
#include "reports/criteria_dialogs.h"
#include "reports/custom_summary_definition.h"
#include "reports/custom_summary_report_editor_form.h"
#include "reports/custom_summary_report_form.h"
#include "reports/custom_summary_report_prompt_form.h"
#include "reports/summary_report_screen_form.h"
#include "reports/get_printed_report_spec_form.h"
#include "reports/get_summary_to_disk_file_name_form.h"
#include "reports/print_catalog_activity_log_form.h"
#include "reports/print_category_list_form.h"
#include "reports/printed_report.h"
#include "reports/summary_report_printer_form.h"
#include "reports/view_catalog_activity_log_form.h"
#include "ui/application.h"
#include "ui/cool_gauge.h"
#include "ui/message_box.h"
#include "ui/notebook.h"
#include "ui/settings.h"
#include "ui/tips_dialog.h"

namespace {

using TMaker = std::function<std::unique_ptr<QWidget>()>;

struct TShot {
  const char* Name;
  TMaker Make;
};

QString outFolder;
int failures = 0;

// Nobody answers on an offscreen display: boxes and windows that come up
// while the fixture is made are told on stderr and closed.
class TScreensHooks : public ui::TModalScriptHook, public ui::TMessageScriptHook {
 public:
  ui::TModalResult Modal(ui::TForm& form) override {
    std::fprintf(stderr, "screens: window %s closed\n", form.ClassName().toUtf8().constData());
    return ui::mrCancel;
  }
  bool CommonDialog(ui::TCommonDialog&) override { return false; }
  ui::TModalResult Message(const ui::TMessageRequest& m) override {
    std::fprintf(stderr, "screens: message \"%s\"\n", m.Text.toUtf8().constData());
    return (m.Buttons & ui::mbOK) ? ui::mrOk : ui::mrNo;
  }
};

// A printout's first page, shown at its size.
std::unique_ptr<QWidget> PageLabel(const QImage& page) {
  if (page.isNull()) std::fprintf(stderr, "screens: empty printout page\n");
  auto label = std::make_unique<QLabel>();
  label->setPixmap(QPixmap::fromImage(page));
  label->setFixedSize(page.size());
  return label;
}

void Render(const TShot& shot) {
  try {
    std::unique_ptr<QWidget> window = shot.Make();
    if (auto* form = dynamic_cast<ui::TForm*>(window.get())) form->FitToContents();
    window->show();
    for (int i = 0; i < 5; ++i) ui::ProcessMessages();
    const QString file = outFolder + QLatin1Char('/') + QLatin1String(shot.Name) + QStringLiteral(".png");
    if (!window->grab().save(file)) {
      std::fprintf(stderr, "screens: cannot write %s\n", file.toUtf8().constData());
      ++failures;
      return;
    }
    std::printf("%s\n", file.toUtf8().constData());
    window->hide();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "screens: %s failed: %s\n", shot.Name, e.what());
    ++failures;
  }
}

// Gives every required field still empty a plain value, so a fixture row
// names only the fields it shows.
void FillRequired(query::TIsamTable& table) {
  for (int i = 0; i < table.FieldCount(); ++i) {
    data::TField& field = table.Fields(i);
    if (!field.Required() || !field.IsNull()) continue;
    switch (field.DataType()) {
      case data::ftString: field.SetAsString("X"); break;
      case data::ftDate:
      case data::ftTime:
      case data::ftDateTime: field.SetAsDateTime(37900); break;
      case data::ftBoolean: field.SetAsString("False"); break;
      default: field.SetAsString("0"); break;
    }
  }
}

// A catalog "Test" with a few volumes and files.
void MakeFixtureCatalog() {
  app::TProgramState& s = app::ProgramState();
  s.CurrentCatalogName = "Test";
  app::CreateCatalogConfigRecord(false, {40, 60, 20});
  app::ActivateCatalog(true);
  if (s.CurrentCatalogName.empty()) return;
  query::TIsamTable sum;
  sum.SetDatabaseName(s.CatalogFolder);
  sum.SetTableName("Test_SUM");
  sum.Open();
  for (const char* label : {"BACKUP_01", "GAMES", "PHOTOS_2003"}) {
    sum.Append();
    sum.FieldByName("CatalogVolumeLabel").SetAsString(label);
    sum.FieldByName("ActualVolumeLabel").SetAsString(label);
    FillRequired(sum);
    sum.Post();
  }
  sum.Close();
  query::TIsamTable cat;
  cat.SetDatabaseName(s.CatalogFolder);
  cat.SetTableName("Test_CAT");
  cat.Open();
  for (const char* name : {"README.TXT", "SETUP.EXE", "DOOM.WAD", "IMG_0001.JPG", "NOTES.DOC"}) {
    cat.Append();
    cat.FieldByName("FileName").SetAsString(name);
    cat.FieldByName("VolumeLabel").SetAsString("GAMES");
    cat.FieldByName("FolderName").SetAsString("\\");
    FillRequired(cat);
    cat.Post();
  }
  cat.Close();
}

// Sizes, comments, categories, log lines and a custom summary definition
// for the disk summary windows.
void AddSummaryFixture() {
  const app::TProgramState& s = app::ProgramState();
  if (s.CurrentCatalogName.empty()) return;
  query::TIsamTable t;
  t.SetDatabaseName(s.CatalogFolder);
  t.SetTableName("Test_SUM");
  t.Open();
  const char* const values[][6] = {{"700000000", "650000000", "2500000", "1200", "D", "Weekly backup\r\nof the office"},
                                   {"1440000", "1200000", "240000", "12", "A", "old games disk"},
                                   {"5000000000", "3000000000", "1900000000", "2113", "E", "Holiday photos, family"}};
  int i = 0;
  for (t.First(); !t.Eof() && i < 3; t.Next(), ++i) {
    t.Edit();
    t.FieldByName("DiskSize").SetAsString(values[i][0]);
    t.FieldByName("DiskUsed").SetAsString(values[i][1]);
    t.FieldByName("DiskFree").SetAsString(values[i][2]);
    t.FieldByName("DiskClusterSize").SetAsString("4096");
    t.FieldByName("FilesOnDisk").SetAsString(values[i][3]);
    t.FieldByName("CatalogedFrom").SetAsString(values[i][4]);
    t.FieldByName("Comment").SetAsString(values[i][5]);
    t.FieldByName("SerialNumber").SetAsInteger(0x1A2B3C4D + i);
    t.FieldByName("DateLastCataloged").SetAsDateTime(37800 + 30 * i);
    t.Post();
  }
  t.Close();
  t.SetDatabaseName(s.SystemFolder);
  t.SetTableName("Categories");
  t.Open();
  for (auto [code, text] : {std::pair{"DOCS", "Documents"}, std::pair{"GAMES", "Games And Toys"},
                            std::pair{"MP3", "Music Files"}, std::pair{"PHOTO", "Pictures"}}) {
    t.Append();
    t.FieldByName("Code").SetAsString(code);
    t.FieldByName("Description").SetAsString(text);
    t.Post();
  }
  t.Close();
  t.SetDatabaseName(s.CatalogFolder);
  t.SetTableName("Test_LOG");
  t.Open();
  for (const char* text : {"Cataloged Volume BACKUP_01", "Cataloged Volume GAMES", "Cataloged Volume PHOTOS_2003"}) {
    t.Append();
    t.FieldByName("OpDate").SetAsDateTime(37800);
    t.FieldByName("OpTime").SetAsDateTime(0.45);
    t.FieldByName("Operation").SetAsString(text);
    t.Post();
  }
  t.Close();
  t.SetDatabaseName(s.SystemFolder);
  t.SetTableName("CustomSummaryReportDefs");
  t.Open();
  t.Append();
  reports::SetNewSummaryDefinitionDefaults(t, 37800);
  t.FieldByName("ReportName").SetAsString("Disks With Room To Spare");
  reports::TSummaryDefinition def;
  def.ColumnCriteria = {1, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 0, 4};
  def.MatchCriteria[8] = 1;
  def.SortColumnSpec[8] = 1;
  def.SortCriteriaSpec[8] = 2;
  reports::WriteSummaryDefinition(def, t);
  t.Post();
  t.Close();
}

std::unique_ptr<QWidget> MainWithFrame(int kind) {
  auto form = std::make_unique<app::TMainForm>();
  form->SetStatPanels();
  form->setWindowTitle(QStringLiteral("Tallory 2003 Version 1.04A  (Created 7 October 2003)"));
  if (kind != 0) form->SimulateBtnClick(kind);
  return form;
}

std::unique_ptr<QWidget> Message(const QString& text, ui::TMsgType type, ui::TMsgButtons buttons) {
  ui::TMessageRequest request;
  request.Text = text;
  request.Type = type;
  request.Buttons = buttons;
  return std::unique_ptr<QWidget>(ui::MakeMessageBox(request));
}

template <class TWindow>
TMaker Plain() {
  return [] { return std::make_unique<TWindow>(); };
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
  qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
  QApplication application(argc, argv);
  outFolder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/screens");
  QDir().mkpath(outFolder);
  app::SetApplicationFont();
  platform::LoadDefaultDrives();
  TScreensHooks hooks;
  ui::SetModalScriptHook(&hooks);
  ui::SetMessageScriptHook(&hooks);

  app::TProgramState& s = app::ProgramState();
  s.SystemFolder = app::ProgramFolderPath();
  QDir().mkpath(QString::fromStdString(s.SystemFolder));
  s.CatalogFolder = s.SystemFolder;
  try {
    query::TIsamTable table;
    app::CreateProgramTables(table);
    MakeFixtureCatalog();
    AddSummaryFixture();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "screens: fixture: %s\n", e.what());
  }

  const std::vector<TShot> shots = {
      {"main-window", [] { return MainWithFrame(0); }},
      {"main-window-cataloging", [] { return MainWithFrame(1); }},
      {"main-window-reports", [] { return MainWithFrame(2); }},
      {"main-window-tools", [] { return MainWithFrame(3); }},
      {"main-window-settings", [] { return MainWithFrame(4); }},
      {"main-window-help", [] { return MainWithFrame(5); }},
      {"main-window-no-catalog",
       [] {
         const std::string keep = app::ProgramState().CurrentCatalogName;
         app::ProgramState().CurrentCatalogName.clear();
         auto w = MainWithFrame(0);
         app::ProgramState().CurrentCatalogName = keep;
         return w;
       }},
      {"splash", Plain<app::TSplashScreenForm>()},
      {"about", Plain<app::TAboutForm>()},
      {"about-system", Plain<app::TShellAboutForm>()},
      {"tips",
       [] {
         auto tips = std::make_unique<ui::TTipsDialog>();
         tips->setWindowTitle(QStringLiteral("Tallory 2003 Tips & Tricks"));
         tips->SetTips(app::TipTexts());
         return tips;
       }},
      {"message-no-catalog", [] { return Message(app::NoCatalogMessage(), ui::TMsgType::Information, ui::mbOK); }},
      {"message-reports-open",
       [] { return Message(QString::fromUtf8(app::kReportsOpenRefusal), ui::TMsgType::Error, ui::mbOK); }},
      {"message-exit-with-reports",
       [] {
         return Message(QString::fromUtf8(app::kReportsOpenExitQuestion), ui::TMsgType::Confirmation, ui::mbYesNo);
       }},
      {"message-missing-folder",
       [] {
         return Message(app::MissingFolderMessage(QStringLiteral("/home/user/Catalogs/")), ui::TMsgType::Error,
                        ui::mbOK);
       }},
      {"catalog-folder",
       [] {
         auto f = std::make_unique<app::TCatalogFolderForm>();
         f->SetFolder(app::ProgramState().SystemFolder);
         return f;
       }},
      {"select-catalog", Plain<app::TSelectCatalogForm>()},
      {"select-catalog-picker",
       [] {
         auto f = std::make_unique<app::TSelectCatalogForm>();
         f->FullMode = false;
         return f;
       }},
      {"new-catalog", Plain<app::TNewCatalogForm>()},
      {"rename-catalog",
       [] {
         auto f = std::make_unique<app::TRenameCatalogForm>();
         f->OldCatalogName->setText(QStringLiteral("Test"));
         return f;
       }},
      {"catalog-options",
       [] {
         auto f = std::make_unique<app::TCatalogOptionsForm>();
         f->CatalogPanel->setText(QStringLiteral("Current Catalog = \"Test\""));
         return f;
       }},
      {"adjust-sizes",
       [] {
         auto f = std::make_unique<app::TCatalogFSizeForm>();
         f->Table.SetDatabaseName(app::ProgramState().CatalogFolder);
         f->Table.SetTableName("Test_CAT");
         f->ShowCurrent({40, 60, 20});
         f->StatPanel->setText(QStringLiteral("Adjusting Sizes For Catalog \"Test\""));
         f->FindMinimumSizes();
         return f;
       }},
      {"appearance-options", Plain<app::TAppearanceOptionsForm>()},
      {"include-exclude", Plain<app::TIncludeExcludeForm>()},
      {"tools-settings", Plain<app::TToolsSettingsForm>()},
      {"tools-settings-cleanup",
       [] {
         auto f = std::make_unique<app::TToolsSettingsForm>();
         f->Notebook->setCurrentIndex(1);
         return f;
       }},
      {"get-string",
       [] {
         auto f = std::make_unique<app::TGetStringForm>();
         f->SetPrompt(QStringLiteral("Enter FileSpec To Match"));
         f->SetText(QStringLiteral("*"));
         return f;
       }},
      {"file-not-found",
       [] {
         auto f = std::make_unique<app::TFileNotFoundForm>();
         f->SetFileName(QStringLiteral("C:\\GAMES\\DOOM\\DOOM2.WAD"));
         f->SetVolumeLabel(QStringLiteral("GAMES"));
         return f;
       }},
      {"progress",
       [] {
         auto f = std::make_unique<app::TProgressForm>();
         f->setWindowTitle(QStringLiteral("Calculating Column Sizes For Comment Editor"));
         f->ProgressBar->StoreProgress(40);
         return f;
       }},
      {"catalog-progress",
       [] {
         auto f = std::make_unique<cataloging::TCatalogProgressForm>();
         f->Timer1->stop();
         f->ProgressBar->show();
         f->ProgressBar->StoreProgress(60);
         return f;
       }},
      {"resize-warning",
       [] {
         auto f = std::make_unique<cataloging::TResizeWarningForm>();
         f->ShowLengths({40, 60, 20}, {52, 60, 33});
         return f;
       }},
      {"selective-catalog",
       [] {
         // New in memory, as a run with selective cataloging leaves it.
         static auto* run = new cataloging::TCatalogRun;
         static auto* scan = new cataloging::TIsamScanTable(*run);
         run->State.TempTableInMemory = true;
         run->State.SelectiveCataloging = true;
         scan->CreateScanTable();
         const double when = 45123.4375;
         const char* rows[][3] = {{"AUTOEXEC.BAT", "\\", ""},      {"CONFIG.SYS", "\\", ""},
                                  {"README.TXT", "\\DOCS", ""},    {"SETUP.EXE", "\\GAMES\\DOOM", ""},
                                  {"DOOM2.WAD", "\\GAMES\\DOOM", ""}, {"MANUAL.DOC", "\\DOCS", "DOCS.ZIP"},
                                  {"NOTES", "\\DOCS", "DOCS.ZIP"}};
         int64_t size = 1234;
         for (const auto& r : rows) scan->AddScanEntry(r[0], r[1], r[2], size *= 7, when, when, 32, "");
         scan->NewDataTable.First();
         scan->NewDataTable.Edit();
         scan->NewDataTable.FieldByName("Tagged").SetAsBoolean(true);
         scan->NewDataTable.Post();
         auto f = std::make_unique<cataloging::TSelectiveCatalogForm>();
         f->NewDataTable.SetDatabaseName("Memory");
         f->NewDataTable.Open();
         f->WidenNameColumns(90, 100, 70);
         return f;
       }},
      {"selective-tag-criteria", Plain<cataloging::TSelectiveCatalogTagCriteriaForm>()},
      {"selective-untag-criteria",
       [] {
         auto f = std::make_unique<cataloging::TSelectiveCatalogTagCriteriaForm>();
         f->SetUntag(true);
         return f;
       }},
      {"summary-report",
       [] {
         auto f = std::make_unique<reports::TSummaryReportScreenForm>();
         f->SetFreeOnClose(false);
         f->ReportSpec = app::DiskSummarySpec(app::siCatalogVolumeLabel, app::kSortAscending,
                                              "Disk Summary Report - All Disks Sorted By Cataloged Volume ID");
         f->CreateReport();
         return f;
       }},
      {"summary-report-expanded",
       [] {
         auto f = std::make_unique<reports::TSummaryReportScreenForm>();
         f->SetFreeOnClose(false);
         f->ReportSpec = app::DiskSummarySpec(app::siDiskFree, app::kSortDescending,
                                              "Disk Summary Report - All Disks Sorted By Descending Free Space");
         f->CreateReport();
         f->ExpandCommentBox->setChecked(true);
         f->ShowTotalsBox->setChecked(true);
         return f;
       }},
      {"summary-full-view",
       [] {
         static reports::TSummaryReportScreenForm* owner = nullptr;
         delete owner;
         owner = new reports::TSummaryReportScreenForm;
         owner->SetFreeOnClose(false);
         owner->ReportSpec = app::DiskSummarySpec(app::siCatalogVolumeLabel, app::kSortAscending, "Disk Summary");
         owner->CreateReport();
         auto f = std::make_unique<reports::TSummaryReportViewRecordForm>(owner->QuerySource);
         f->setWindowTitle(QStringLiteral("View Full Record(Disk Summary)"));
         return f;
       }},
      {"custom-summary-list",
       [] {
         auto f = std::make_unique<reports::TCustomSummaryReportForm>();
         f->SetFreeOnClose(false);
         f->OpenDefinitions();
         return f;
       }},
      {"custom-summary-editor-name",
       [] {
         auto f = std::make_unique<reports::TCustomSummaryReportEditorForm>();
         f->StartNew();
         return f;
       }},
      {"custom-summary-editor-definition",
       [] {
         auto f = std::make_unique<reports::TCustomSummaryReportEditorForm>();
         f->DefTable.First();
         f->LoadControls();
         f->Notebook->SetPageIndex(1);
         return f;
       }},
      {"custom-summary-prompt-all",
       [] {
         auto f = std::make_unique<reports::TCustomSummaryReportPromptForm>();
         reports::TSummaryDefinition def;
         def.MatchCriteria.fill(reports::kStoredPrompt);
         f->Fill(def, reports::SummarySpecOfDefinition(def));
         f->CriteriaCombos[13]->setCurrentIndex(5);
         return f;
       }},
      {"custom-summary-prompt-one",
       [] {
         auto f = std::make_unique<reports::TCustomSummaryReportPromptForm>();
         reports::TSummaryDefinition def;
         def.MatchCriteria[8] = reports::kStoredPrompt;
         f->Fill(def, reports::SummarySpecOfDefinition(def));
         return f;
       }},
      {"categories", Plain<reports::TCategoryForm>()},
      {"select-category", Plain<reports::TGetCategoryForm>()},
      {"activity-log", Plain<reports::TViewCatalogActivityLogForm>()},
      {"file-size-criteria", Plain<reports::TGetFileSizeDateForm>()},
      {"file-date-criteria",
       [] {
         auto f = std::make_unique<reports::TGetFileSizeDateForm>();
         f->setWindowTitle(QStringLiteral("File Date Criteria For File Comment Editor"));
         f->PrepareForDate(QStringLiteral("Enter File Date Here"), QStringLiteral("Include File In List If File Date"),
                           37900);
         return f;
       }},
      {"comment-criteria", Plain<reports::TGetCommentForm>()},
      // Text files and printouts of the reports.
      {"summary-to-disk",
       [] {
         auto f = std::make_unique<reports::TGetSummaryToDiskFileNameForm>();
         f->HideNewPageBox();
         return f;
       }},
      {"vsfc-to-disk",
       [] {
         auto f = std::make_unique<reports::TGetSummaryToDiskFileNameForm>();
         f->setWindowTitle(QStringLiteral("Volume Summary / File Contents Report To Disk"));
         f->Label3->setText(QStringLiteral("Lines (Set To Zero To Disable Pagination)"));
         return f;
       }},
      {"print-options",
       [] {
         auto f = std::make_unique<reports::TGetPrintedReportSpecForm>();
         f->HideNewPageBox();
         return f;
       }},
      {"print-options-full", Plain<reports::TGetPrintedReportSpecForm>()},
      {"summary-printout",
       []() -> std::unique_ptr<QWidget> {
         reports::TSummaryReportScreenForm owner;
         owner.SetFreeOnClose(false);
         owner.ReportSpec = app::DiskSummarySpec(app::siCatalogVolumeLabel, app::kSortAscending,
                                                 "Disk Summary Report - All Disks Sorted By Cataloged Volume ID");
         owner.CreateReport();
         reports::TPrintOptions options;
         options.Printer = QString::fromLatin1(reports::kPdfPrinterEntry);
         reports::TPrintJob job = reports::MakeSummaryPrintJob(owner, options);
         QImage page;
         job.OnPrepared = [&page](ui::TReportForm& r) { page = reports::RenderPageImage(r, 1); };
         reports::PrintReport(job);
         return PageLabel(page);
       }},
      {"category-printout",
       []() -> std::unique_ptr<QWidget> {
         reports::TCategoryForm window;
         window.OpenCategories();
         reports::TPrintCategoryListForm list(window.CategoryTable);
         list.Report.Prepare();
         return PageLabel(reports::RenderPageImage(list.Report, 1));
       }},
      {"activity-log-printout",
       []() -> std::unique_ptr<QWidget> {
         reports::TViewCatalogActivityLogForm window;
         window.OpenLog();
         reports::TPrintCatalogActivityLogForm log(
             window.LogTable, QString::fromStdString(app::ProgramState().CurrentCatalogName));
         log.Report.Prepare();
         return PageLabel(reports::RenderPageImage(log.Report, 1));
       }},
  };
  for (const TShot& shot : shots) Render(shot);
  query::GetDefaultSession().SetActive(false);
  return failures == 0 ? 0 : 1;
}
