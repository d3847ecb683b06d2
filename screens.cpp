// Renders every window of the program offscreen into PNG files, one per
// window and state, so the windows can be looked at without a display:
//   tallory_screens <output folder>
// It works in a private program folder and settings store with a small
// catalog "Test". Windows of later layers add their shots to the table.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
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
#include "cataloging/catalog_disk_spec_form.h"
#include "cataloging/catalog_progress_bad_entry_form.h"
#include "cataloging/catalog_progress_form.h"
#include "cataloging/disk_alias_form.h"
#include "cataloging/disk_already_cataloged_form.h"
#include "cataloging/disk_label_form.h"
#include "cataloging/import_file_comment_form.h"
#include "cataloging/import_files_form.h"
#include "cataloging/isam_scan_table.h"
#include "cataloging/resize_warning_form.h"
#include "cataloging/select_volume_id_form.h"
#include "cataloging/selective_catalog_form.h"
#include "cataloging/selective_catalog_tag_criteria_form.h"
#include "cataloging/text_file_viewer_form.h"
#include "cataloging/tf_import_progress_form.h"
#include "platform/volumes.h"
#include "app/report_commands.h"
#include "reports/custom_file_report_editor_form.h"
#include "reports/custom_file_report_form.h"
#include "reports/custom_file_report_prompt_form.h"
#include "reports/file_report_printer_form.h"
#include "reports/file_report_screen_form.h"
#include "reports/file_report_text.h"
#include "reports/file_report_view_record_form.h"
#include "reports/get_dup_unique_file_report_specs_form.h"
#include "ui/notebook.h"
#include "ui/spin_edit.h"
#include "reports/show_directory_form.h"
#include "reports/vol_summary_file_contents_screen_form.h"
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
#include "reports/print_directory_form.h"
#include "reports/vol_summary_file_contents_print_form.h"
#include "reports/summary_report_printer_form.h"
#include "reports/view_catalog_activity_log_form.h"
#include "tools/catalog_manager_form.h"
#include "tools/cm_change_volume_form.h"
#include "tools/compare_catalogs_form.h"
#include "tools/convert_form.h"
#include "tools/dup_clean_form.h"
#include "tools/get_tag_untag_spec_form.h"
#include "tools/disk_fill_dialogs.h"
#include "tools/disk_fill_form.h"
#include "tools/edit_disk_comment_form.h"
#include "tools/edit_file_comment_form.h"
#include "tools/erase_specific_file_entries_form.h"
#include "tools/repair_form.h"
#include "tools/source_file_not_found_form.h"
#include "tools/target_folder_doesnt_exist_form.h"
#include "ui/application.h"
#include "ui/cool_gauge.h"
#include "ui/drive_combo.h"
#include "ui/message_box.h"
#include "ui/meter.h"
#include "ui/notebook.h"
#include "ui/settings.h"
#include "ui/tips_dialog.h"

namespace {

using TMaker = std::function<std::unique_ptr<QWidget>()>;

// One picture to take. Name becomes the file name without its extension, so two shots of the same
// name would overwrite each other. Make runs only when Render reaches the shot, which means it
// sees whatever earlier shots did to the shared fixture.
struct TShot {
  const char* Name;
  TMaker Make;
};

// Set once in main before the first Render, without a closing slash; Render adds the slash.
QString outFolder;
// Counts shots that threw or could not be saved, and turns the exit code into 1. Trouble while the
// fixture is made is reported on stderr but not counted here.
int failures = 0;

// Nobody answers on an offscreen display: boxes and windows that come up
// while the fixture is made are told on stderr and closed.
class TScreensHooks : public ui::TModalScriptHook, public ui::TMessageScriptHook {
 public:
  // The form is not run at all: the caller gets a cancel at once and goes on as if the user had
  // dismissed the window. Without this a modal loop would wait for input that cannot come.
  ui::TModalResult Modal(ui::TForm& form) override {
    std::fprintf(stderr, "screens: window %s closed\n", form.ClassName().toUtf8().constData());
    return ui::mrCancel;
  }
  bool CommonDialog(ui::TCommonDialog&) override { return false; }
  ui::TModalResult Message(const ui::TMessageRequest& m) override {
    std::fprintf(stderr, "screens: message \"%s\"\n", m.Text.toUtf8().constData());
    // OK is answered wherever the box offers it. Otherwise the answer is No, so a Yes/No question
    // takes the declining path.
    return (m.Buttons & ui::mbOK) ? ui::mrOk : ui::mrNo;
  }
};

// A printout's first page, shown at its size.
std::unique_ptr<QWidget> PageLabel(const QImage& page) {
  // A missing page is only reported; the label is still built. It happens when the printing code
  // never handed over an image, since the makers start from a null QImage.
  if (page.isNull()) std::fprintf(stderr, "screens: empty printout page\n");
  auto label = std::make_unique<QLabel>();
  label->setPixmap(QPixmap::fromImage(page));
  // Fixing the label to the page's size makes the later grab match the page pixel for pixel, with
  // no margins or scaling.
  label->setFixedSize(page.size());
  return label;
}

// Takes one shot from start to end: make, lay out, show, let events run, grab, save. The window
// belongs to this call and is gone before the next shot. An exception from the maker or the layout
// costs only that one picture, because it is caught, reported and counted here.
void Render(const TShot& shot) {
  try {
    std::unique_ptr<QWidget> window = shot.Make();
    // Only the program's own forms have this layout step. A printout page is a plain label that
    // already has its size, so the cast gives null and the step is skipped.
    if (auto* form = dynamic_cast<ui::TForm*>(window.get())) form->FitToContents();
    window->show();
    // Handling one batch of events can post further ones, such as layout and paint requests after
    // the show. A few rounds let these settle, while the fixed count keeps a window with a running
    // timer from holding up the run.
    for (int i = 0; i < 5; ++i) ui::ProcessMessages();
    const QString file = outFolder + QLatin1Char('/') + QLatin1String(shot.Name) + QStringLiteral(".png");
    // save reports failure by its result, not by an exception, so a missing or unwritable folder
    // has to be counted here. The file name is printed only after a successful save.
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
  // Call this after the fields that matter have been set and before Post: fields that already hold
  // a value are skipped, so calling it earlier would merely give defaults to be overwritten, and
  // calling it after Post would be too late for the required check.
  for (int i = 0; i < table.FieldCount(); ++i) {
    data::TField& field = table.Fields(i);
    if (!field.Required() || !field.IsNull()) continue;
    switch (field.DataType()) {
      case data::ftString: field.SetAsString("X"); break;
      // Dates, times and combined values share one plain number, so rows filled this way all carry
      // the same date.
      case data::ftDate:
      case data::ftTime:
      case data::ftDateTime: field.SetAsDateTime(37900); break;
      case data::ftBoolean: field.SetAsString("False"); break;
      // The remaining types are treated as numeric and take their zero through the text form.
      default: field.SetAsString("0"); break;
    }
  }
}

// A catalog "Test" with a few volumes and files.
void MakeFixtureCatalog() {
  app::TProgramState& s = app::ProgramState();
  // The catalog calls below take no name, so the current name has to be in place before them. The
  // second call then makes the catalog the one in use.
  s.CurrentCatalogName = "Test";
  app::CreateCatalogConfigRecord(false, {40, 60, 20});
  app::ActivateCatalog(true);
  // Activation can leave the name empty when the catalog did not come up. As s is a reference,
  // that change is seen here, and the Test tables are not touched.
  if (s.CurrentCatalogName.empty()) return;
  query::TIsamTable sum;
  sum.SetDatabaseName(s.CatalogFolder);
  sum.SetTableName("Test_SUM");
  sum.Open();
  for (const char* label : {"BACKUP_01", "GAMES", "PHOTOS_2003"}) {
    sum.Append();
    sum.FieldByName("CatalogVolumeLabel").SetAsString(label);
    sum.FieldByName("ActualVolumeLabel").SetAsString(label);
    // The two labels are already set at this point, so this supplies only the other required
    // fields. The real figures come later from AddSummaryFixture.
    FillRequired(sum);
    sum.Post();
  }
  sum.Close();
  query::TIsamTable cat;
  cat.SetDatabaseName(s.CatalogFolder);
  cat.SetTableName("Test_CAT");
  cat.Open();
  // The five files go into the root folder of GAMES, so BACKUP_01 and PHOTOS_2003 have no files.
  // Windows that list a volume's files must therefore be moved to GAMES to show anything.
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
  // Same condition as in MakeFixtureCatalog: with no catalog in use there are no Test tables to
  // open.
  if (s.CurrentCatalogName.empty()) return;
  query::TIsamTable t;
  t.SetDatabaseName(s.CatalogFolder);
  t.SetTableName("Test_SUM");
  t.Open();
  // One row per volume in table order. The columns are size, used, free, files on disk, drive and
  // comment. The last size, 5000000000, is beyond 32 bits, so the wide number columns get
  // something to show.
  const char* const values[][6] = {{"700000000", "650000000", "2500000", "1200", "D", "Weekly backup\r\nof the office"},
                                   {"1440000", "1200000", "240000", "12", "A", "old games disk"},
                                   {"5000000000", "3000000000", "1900000000", "2113", "E", "Holiday photos, family"}};
  int i = 0;
  // The bound on i protects the three-row array above, should the table ever hold more volumes
  // than that. Such further rows would keep their plain values.
  for (t.First(); !t.Eof() && i < 3; t.Next(), ++i) {
    t.Edit();
    t.FieldByName("DiskSize").SetAsString(values[i][0]);
    t.FieldByName("DiskUsed").SetAsString(values[i][1]);
    t.FieldByName("DiskFree").SetAsString(values[i][2]);
    t.FieldByName("DiskClusterSize").SetAsString("4096");
    t.FieldByName("FilesOnDisk").SetAsString(values[i][3]);
    t.FieldByName("CatalogedFrom").SetAsString(values[i][4]);
    t.FieldByName("Comment").SetAsString(values[i][5]);
    // Adding the row number gives each disk its own serial number: the last hex digit runs D, E,
    // F.
    t.FieldByName("SerialNumber").SetAsInteger(0x1A2B3C4D + i);
    // The dates lie 30 days apart: 37800, 37830 and 37860. Sorting by date therefore has a visible
    // effect.
    t.FieldByName("DateLastCataloged").SetAsDateTime(37800 + 30 * i);
    t.Post();
  }
  t.Close();
  // One table object serves four tables in turn. It is closed before each change of folder or
  // name, so that the change never meets an open table. Categories and report definitions live in
  // the system folder, the summary and the log in the catalog folder.
  t.SetDatabaseName(s.SystemFolder);
  t.SetTableName("Categories");
  t.Open();
  // The codes are also used from other places: the file comment editor's shot assigns GAMES to a
  // file, and the category windows list these four rows.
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
    // The time is a fraction of a day, so 0.45 shows as 10:48.
    t.FieldByName("OpTime").SetAsDateTime(0.45);
    t.FieldByName("Operation").SetAsString(text);
    t.Post();
  }
  t.Close();
  t.SetDatabaseName(s.SystemFolder);
  t.SetTableName("CustomSummaryReportDefs");
  t.Open();
  t.Append();
  // The defaults go in first, because the name and the definition below replace some of them. In
  // the other order they would wipe out what was just set.
  reports::SetNewSummaryDefinitionDefaults(t, 37800);
  t.FieldByName("ReportName").SetAsString("Disks With Room To Spare");
  reports::TSummaryDefinition def;
  // The entries 1 to 4 stand at indexes 0, 8, 4 and 13 in that order. Index 8 is also the one
  // matched and sorted on below, so one column shows the effect of all three settings.
  def.ColumnCriteria = {1, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 0, 4};
  def.MatchCriteria[8] = 1;
  def.SortColumnSpec[8] = 1;
  def.SortCriteriaSpec[8] = 2;
  // Copies the definition into the fields of the row being added. It stays in the row buffer until
  // Post, so it has to come before it.
  reports::WriteSummaryDefinition(def, t);
  t.Post();
  t.Close();
}

// The main window with one of its button pages open. Kind 0 leaves it as it starts, and 1 to 5
// press the button of that number, which gives the cataloging, reports, tools, settings and help
// shots. The status panels are filled first, from the program state of that moment.
std::unique_ptr<QWidget> MainWithFrame(int kind) {
  auto form = std::make_unique<app::TMainForm>();
  form->SetStatPanels();
  // A fixed title keeps the picture the same from run to run.
  form->setWindowTitle(QStringLiteral("Tallory 2003 Version 1.04A  (Created 7 October 2003)"));
  if (kind != 0) form->SimulateBtnClick(kind);
  return form;
}

// Builds the box without running it, so the message hook is not involved and the box itself can be
// drawn. The raw pointer from MakeMessageBox is taken over at once, so the caller owns the box.
std::unique_ptr<QWidget> Message(const QString& text, ui::TMsgType type, ui::TMsgButtons buttons) {
  ui::TMessageRequest request;
  request.Text = text;
  request.Type = type;
  request.Buttons = buttons;
  return std::unique_ptr<QWidget>(ui::MakeMessageBox(request));
}

// Figures, dates and comments for the fixture's volumes and files, once.
void FillVolumeFigures() {
  // Several shots call this, and later ones edit the same rows; the flag stops a second pass from
  // undoing those edits. It is raised before the work starts, so a failed pass is not tried again.
  // The figures replace those of AddSummaryFixture, which means that summary shots made after the
  // first call show these.
  static bool filled = false;
  if (filled) return;
  filled = true;
  const std::string folder = app::ProgramState().CatalogFolder;
  query::TIsamTable sum;
  sum.SetDatabaseName(folder);
  sum.SetTableName("Test_SUM");
  sum.Open();
  const char* from = "DEF";
  int i = 0;
  for (sum.First(); !sum.Eof(); sum.Next(), ++i) {
    sum.Edit();
    // The drives follow the letters of the string in turn, D, E, F, and start over at D for a
    // fourth volume.
    sum.FieldByName("CatalogedFrom").SetAsString(std::string(1, from[i % 3]));
    sum.FieldByName("SerialNumber").SetAsInteger(0x1A2B3C4D + i);
    sum.FieldByName("DateLastCataloged").SetAsDateTime(37900 + i * 31);
    // The LL suffix makes the sum 64 bits wide. The third volume comes to 650000000 + 2 *
    // 1000000000 = 2650000000, more than a 32-bit int can hold.
    sum.FieldByName("DiskSize").SetAsLargeInt(650000000LL + i * 1000000000LL);
    sum.FieldByName("DiskUsed").SetAsLargeInt(420000000LL + i * 700000000LL);
    sum.FieldByName("DiskFree").SetAsLargeInt(200000000LL + i * 250000000LL);
    sum.FieldByName("FilesOnDisk").SetAsInteger(1200 + i * 345);
    sum.FieldByName("FilesInArchives").SetAsInteger(i * 40);
    // Only the second volume, GAMES, keeps a comment, and it has two lines so that the expanded
    // view differs from the plain one. The others are set to empty text, which replaces their
    // earlier comments.
    sum.FieldByName("Comment").SetAsString(i == 1 ? "Games collection\r\nSecond shelf, left" : "");
    sum.Post();
  }
  sum.Close();
  query::TIsamTable cat;
  cat.SetDatabaseName(folder);
  cat.SetTableName("Test_CAT");
  cat.Open();
  // The counter is used again from zero for the files; without this the sizes and dates would go
  // on from the number of volumes.
  i = 0;
  for (cat.First(); !cat.Eof(); cat.Next(), ++i) {
    cat.Edit();
    // Sizes grow by a fixed step from 1200 in the first row to 1200 + 4 * 1234567 = 4939468 in the
    // fifth, so sorting by size and totals give recognisable results.
    cat.FieldByName("FileSize").SetAsLargeInt(1200 + i * 1234567LL);
    cat.FieldByName("DateModified").SetAsDateTime(37800 + i * 17);
    cat.FieldByName("TimeModified").SetAsDateTime(0.35 + i * 0.013);
    cat.FieldByName("Attribute").SetAsInteger(0x20);
    // One commented file is enough to show the comment column; it is the first row, so it is in
    // view without scrolling.
    if (i == 0) cat.FieldByName("Comment").SetAsString("Shareware episode\r\nRegistered copy on another disk");
    cat.Post();
  }
  cat.Close();
}

// The volume summary standing on the volume with files.
std::unique_ptr<QWidget> VolumeSummary(bool expanded) {
  // Makes sure the figures are there whichever shot comes first; later calls return at once.
  FillVolumeFigures();
  auto f = std::make_unique<reports::TVolSummaryFileContentsScreenForm>();
  f->resize(760, 520);
  f->show();
  // One step from the first volume leads to GAMES, the one that has files. It comes after show,
  // once the window has been brought up, and before the comments are expanded, so both comment
  // panes belong to this volume.
  f->SummaryTable.Next();
  if (expanded) {
    f->ExpandComment1->trigger();
    f->ExpandComment2->trigger();
  }
  return f;
}

// The directory of a disk after a read of a few made-up entries.
std::unique_ptr<QWidget> DirectoryListing() {
  // The reader is a replaceable function, and here it is swapped for one that fills in a result
  // instead of reading a disk. BitBtn1Click below runs it, so the window takes its usual path from
  // the click to the finished listing.
  reports::DirectoryScanner() = [](cataloging::TCatalogProgressForm& form) {
    cataloging::TCatalogRunState& s = form.Run.State;
    s.ShowDirectoryMode = true;
    cataloging::TIsamScanTable table(form.Run);
    // Returning false tells the window that the read failed; the entries below need the table to
    // exist.
    if (!table.CreateScanTable()) return false;
    // The arguments are name, folder, archive, size, date, time, attribute and comment. An empty
    // archive means a file on the disk itself; the last of the four entries is one inside
    // TOOLS.ZIP.
    table.AddScanEntry("README.TXT", "\\", "", 1200, 37800, 0.4, 0x21, "Read me first\r\nSecond line");
    table.AddScanEntry("DOOM2.WAD", "\\GAMES\\DOOM", "", 14604584, 37800, 0.5, 0x20, "");
    table.AddScanEntry("SETUP.EXE", "\\GAMES\\DOOM", "", 40960, 37790, 0.25, 0x20, "");
    table.AddScanEntry("FILE_ID.DIZ", "\\GAMES", "TOOLS.ZIP", 312, 37700, 0.1, 0, "Handy tools");
    s.DisplayVolumeLabel = "GAMES";
    s.DiskSizeBytes = 650000000;
    s.DiskFreeBytes = 12000000;
    // The totals have to match the entries above, as nothing adds them up here. Three files lie on
    // the disk, with 1200 + 14604584 + 40960 = 14646744 bytes, and the entry in the archive is
    // counted apart.
    s.ScannedFiles = 3;
    s.ScannedFileBytes = 14646744;
    s.ScannedArchiveEntries = 1;
    // Widens the columns by 30 pixels each. The sum of a uint16_t and an int is an int, hence the
    // cast back.
    for (size_t i = 0; i < s.ColumnPixels.size(); ++i) s.ColumnPixels[i] = static_cast<uint16_t>(s.ColumnPixels[i] + 30);
    return true;
  };
  auto f = std::make_unique<reports::TShowDirectoryForm>();
  f->show();
  // The click runs the replaced reader and fills the listing. The totals are switched on only
  // afterwards, when there is something to add up.
  f->BitBtn1Click();
  f->ShowTotals->click();
  f->resize(760, 420);
  // Puts the normal reader back, so that the replacement serves this one listing and no later
  // window picks it up.
  reports::DirectoryScanner() = nullptr;
  return f;
}

// A second catalog "Old" beside "Test" for the comparison: some of its
// files, one differing only in case, and some of its own.
void MakeComparedCatalog() {
  // The catalog has to be made only once, because the tables stay on disk and a second pass would
  // append the same rows again.
  static bool made = false;
  if (made) return;
  made = true;
  app::TProgramState& s = app::ProgramState();
  // Making a catalog works on the current name, so Test is put aside here and set back as soon as
  // Old exists. Other shots rely on Test being current.
  const std::string keep = s.CurrentCatalogName;
  s.CurrentCatalogName = "Old";
  app::CreateCatalogConfigRecord(false, {40, 60, 20});
  app::ActivateCatalog(true);
  s.CurrentCatalogName = keep;
  query::TIsamTable t;
  t.SetDatabaseName(s.CatalogFolder);
  t.SetTableName("Old_SUM");
  t.Open();
  t.Append();
  t.FieldByName("CatalogVolumeLabel").SetAsString("OLD_GAMES");
  t.FieldByName("ActualVolumeLabel").SetAsString("OLD_GAMES");
  // Agrees with the files below: four files of 300000 bytes each make 1200000.
  t.FieldByName("DiskUsed").SetAsString("1200000");
  t.FieldByName("FilesOnDisk").SetAsInteger(4);
  FillRequired(t);
  t.Post();
  t.Close();
  // The folder name set earlier still applies; only the table changes, and the previous one was
  // closed first.
  t.SetTableName("Old_CAT");
  t.Open();
  // README.TXT matches a file in Test exactly, doom.wad differs from DOOM.WAD in case only, and
  // the other two names exist only here. So the comparison has both matches and differences to
  // show.
  for (const char* name : {"README.TXT", "doom.wad", "OLDGAME.EXE", "LETTER.DOC"}) {
    t.Append();
    t.FieldByName("FileName").SetAsString(name);
    t.FieldByName("VolumeLabel").SetAsString("OLD_GAMES");
    t.FieldByName("FolderName").SetAsString("\\");
    t.FieldByName("FileSize").SetAsString("300000");
    FillRequired(t);
    t.Post();
  }
  t.Close();
}

// A maker for windows that need no preparation. It returns a function, not a window, so nothing is
// constructed while the table of shots is being built. The window type must have a default
// constructor.
template <class TWindow>
TMaker Plain() {
  return [] { return std::make_unique<TWindow>(); };
}

// A file report over the fixture catalog, made as the menu makes it.
std::unique_ptr<reports::TFileReportScreenForm> FileReport(bool expandComment) {
  auto f = std::make_unique<reports::TFileReportScreenForm>();
  // The caller's unique_ptr owns the window. If it also freed itself on closing, it would be
  // deleted twice.
  f->SetFreeOnClose(false);
  f->ReportSpec = app::SortedListingSpec(app::TCommand::SortByFileName);
  // The three boxes are set before CreateReport, so the report is made with these choices from the
  // start.
  f->ExpandComment->setChecked(expandComment);
  f->ShowArchived->setChecked(true);
  f->ShowTotals->setChecked(true);
  // The exception carries the failure to Render, which names the shot and goes on with the next
  // one. Going on here would show an empty window.
  if (!f->CreateReport()) throw std::runtime_error("the report was not made");
  f->FormShow();
  return f;
}

// The custom file report definitions with one stored row.
void StoreFileReportDefinition() {
  // Stores a definition by working the editor as a user would: start a new one, fill the controls,
  // press the button. The row then has whatever form the editor itself gives it, and the custom
  // report shots find it with DefTable.First.
  reports::TCustomFileReportEditorForm editor;
  editor.NewDefinition();
  editor.FormShow();
  editor.ReportName->setText(QStringLiteral("Pictures By Size"));
  editor.SearchSpecs[app::fiFileName]->setText(QStringLiteral("*.JPG"));
  editor.SearchCriteria[app::fiFileName]->setCurrentIndex(2);
  // Gives items 1 to 4 the column numbers 1 to 4, so these four appear in their own order. Item 0
  // is left as NewDefinition set it.
  for (int item = 1; item <= 4; ++item) editor.ColumnSpecs[static_cast<size_t>(item)]->setValue(item);
  editor.SortPriorities[app::fiFileSize]->setValue(1);
  editor.SortCriteria[app::fiFileSize]->setCurrentIndex(2);
  // The same handler as the button: the controls are read and the row is stored. Without it the
  // editor would go out of scope with nothing saved.
  editor.BitBtn1Click();
}

}  // namespace

int main(int argc, char** argv) {
  // Qt reads this when the application object is constructed, so it has to be set before that.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Declared before the application so that it outlives it: the folder with settings, catalog and
  // sample files is removed only after Qt has shut down.
  QTemporaryDir home;
  // Both locations point into the temporary folder before any path is asked for. Otherwise the run
  // would read and change the settings and catalogs of the user who starts it.
  qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
  qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
  QApplication application(argc, argv);
  // Without an argument the pictures go to a folder relative to the current directory.
  outFolder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("build/screens");
  QDir().mkpath(outFolder);
  app::SetApplicationFont();
  platform::LoadDefaultDrives();
  // The hooks are passed as plain pointers, so this object must live through the fixture and both
  // rendering loops. One object serves both, through its two base classes.
  TScreensHooks hooks;
  ui::SetModalScriptHook(&hooks);
  ui::SetMessageScriptHook(&hooks);

  app::TProgramState& s = app::ProgramState();
  // Asked for only now, after the environment has been changed above, so that the answer lies in
  // the private folder.
  s.SystemFolder = app::ProgramFolderPath();
  QDir().mkpath(QString::fromStdString(s.SystemFolder));
  // Program and catalog tables share one folder in this run, so a shot may pass either path to
  // reach them.
  s.CatalogFolder = s.SystemFolder;
  // A failure here is reported and the run goes on, since many windows need no catalog. Those that
  // do may then fail one by one in Render, where it is counted.
  try {
    query::TIsamTable table;
    // The order matters: the program tables include the ones AddSummaryFixture appends to, and
    // that function also expects the three volumes to be there already.
    app::CreateProgramTables(table);
    MakeFixtureCatalog();
    AddSummaryFixture();
    StoreFileReportDefinition();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "screens: fixture: %s\n", e.what());
  }

  // Only makers are stored here; they run in this order in the loops at the end of main. Because
  // they share one catalog on disk, moving a shot can change what others show, for example the
  // summary reports, which come after the first call of FillVolumeFigures.
  const std::vector<TShot> shots = {
      {"main-window", [] { return MainWithFrame(0); }},
      {"main-window-cataloging", [] { return MainWithFrame(1); }},
      {"main-window-reports", [] { return MainWithFrame(2); }},
      {"main-window-tools", [] { return MainWithFrame(3); }},
      {"main-window-settings", [] { return MainWithFrame(4); }},
      {"main-window-help", [] { return MainWithFrame(5); }},
      {"main-window-no-catalog",
       [] {
         // The name is empty only while the window is built, which is when its status panels are
         // filled. It is restored before Render shows the window, so the shots that follow still
         // have their catalog.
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
         // The dialog has no texts of its own; it gets the same list the program uses.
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
         // The same window as in the shot before, in its reduced mode. The flag is set before
         // Render shows the window.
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
         // FindMinimumSizes below works on this table, so folder and name have to be set before
         // it. In the fixture the longest file name has 12 characters (IMG_0001.JPG) and the
         // folder is a single backslash, so there is much room to save.
         f->Table.SetDatabaseName(app::ProgramState().CatalogFolder);
         f->Table.SetTableName("Test_CAT");
         // The same three sizes that MakeFixtureCatalog gave the catalog; they have to be changed
         // together.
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
         // The timer is stopped before Render handles events. If it fired there, the form would
         // start acting on its own and change what the picture shows.
         f->Timer1->stop();
         f->ProgressBar->show();
         f->ProgressBar->StoreProgress(60);
         return f;
       }},
      // The catalog run: its criteria, its window mid-run and its questions.
      {"catalog-disk-spec", [] { return std::make_unique<cataloging::TCatalogDiskSpecForm>(); }},
      {"catalog-progress-running",
       [] {
         auto f = std::make_unique<cataloging::TCatalogProgressForm>();
         f->Timer1->stop();
         f->setWindowTitle(QStringLiteral("Cataloging Disk In Drive D"));
         // A reference to the run's state inside the form. The counters are put in directly and
         // turned into text by ProgressCounterTexts, so the numbers get the same formatting as in
         // a real run.
         cataloging::TCatalogRunState& s = f->Run.State;
         s.ScannedFolders = 412, s.ScannedFolderBytes = 1687552, s.ScannedFiles = 9214;
         s.ScannedFileBytes = 3811204096, s.ScannedArchiveEntries = 1375, s.ScannedArchiveBytes = 90215411;
         s.PendingEntries = 10177, s.PendingBytes = 3790012644;
         s.LongestFileNameLength = 64, s.LongestFolderNameLength = 118, s.LongestArchiveIDLength = 23;
         f->ShowCounters(cataloging::ProgressCounterTexts(s));
         // Set by hand and not computed from the lengths above: 32 and 59 happen to be half of 64
         // and 118, but 26 is not half of 23. Changing a length therefore does not move its meter.
         f->LongestFileNameMeter->SetValue(32);
         f->LongestFolderNameMeter->SetValue(59);
         f->LongestArchiveNameMeter->SetValue(26);
         f->VolumeIDPanel->setText(QStringLiteral(" BACKUP"));
         f->SerialNoPanel->setText(QStringLiteral(" 1A2B-3C4D"));
         f->DiskSizePanel->setText(QStringLiteral("500,105,249,280 "));
         f->DiskFreePanel->setText(QStringLiteral("112,733,868,032 "));
         f->DiskClusterSizePanel->setText(QStringLiteral("4,096 "));
         f->ShowMainOperation(" D:\\PROJECTS\\TALLY\\SOURCE\\");
         f->ShowArchiveName(" SOURCES.ZIP");
         return f;
       }},
      {"catalog-bad-entry",
       [] {
         auto f = std::make_unique<cataloging::TCatalogProgressBadEntryForm>();
         // A made-up name of 201 letters, to show how the window copes with a very long entry.
         f->SetEntry({std::string(201, 'n'), "\\DOCS", ""});
         return f;
       }},
      {"disk-alias",
       [] {
         auto f = std::make_unique<cataloging::TDiskAliasForm>();
         f->VlabelLine->setText(QStringLiteral("Disk In Drive D: Has No Volume Label"));
         f->AliasLine->setText(QStringLiteral("DISK09"));
         return f;
       }},
      {"disk-already-cataloged",
       [] {
         auto f = std::make_unique<cataloging::TDiskAlreadyCatalogedForm>();
         f->Message->setText(QStringLiteral("A Disk With This Name (\"BACKUP\") Already Exists In The Catalog."));
         return f;
       }},
      {"vol-summary-file-contents", [] { return VolumeSummary(false); }},
      {"vol-summary-file-contents-expanded", [] { return VolumeSummary(true); }},
      {"show-directory-criteria", Plain<reports::TShowDirectoryForm>()},
      {"show-directory", DirectoryListing},
      {"resize-warning",
       [] {
         auto f = std::make_unique<cataloging::TResizeWarningForm>();
         // The first list holds the present sizes, the second the needed ones. The first and third
         // grow, 40 to 52 and 20 to 33, while the middle one stays at 60, so the picture has both
         // cases.
         f->ShowLengths({40, 60, 20}, {52, 60, 33});
         return f;
       }},
      {"selective-catalog",
       [] {
         // New in memory, as a run with selective cataloging leaves it.
         static auto* run = new cataloging::TCatalogRun;
         // Static and never deleted, because the window reads the in-memory table while Render
         // draws it, after this maker has returned. The table object also keeps referring to the
         // run, so both must last equally long.
         static auto* scan = new cataloging::TIsamScanTable(*run);
         // Both flags have to be set before CreateScanTable, which makes the table according to
         // the run's state.
         run->State.TempTableInMemory = true;
         run->State.SelectiveCataloging = true;
         scan->CreateScanTable();
         // One number with a date and a time in it: the fraction 0.4375 is 10:30. It is passed for
         // both the date and the time.
         const double when = 45123.4375;
         const char* rows[][3] = {{"AUTOEXEC.BAT", "\\", ""},      {"CONFIG.SYS", "\\", ""},
                                  {"README.TXT", "\\DOCS", ""},    {"SETUP.EXE", "\\GAMES\\DOOM", ""},
                                  {"DOOM2.WAD", "\\GAMES\\DOOM", ""}, {"MANUAL.DOC", "\\DOCS", "DOCS.ZIP"},
                                  {"NOTES", "\\DOCS", "DOCS.ZIP"}};
         int64_t size = 1234;
         // The size is multiplied before each use, so the rows get 8638, 60466, 423262 and so on.
         // The seventh is 1016252062, wide enough to try out the size column.
         for (const auto& r : rows) scan->AddScanEntry(r[0], r[1], r[2], size *= 7, when, when, 32, "");
         // After the additions the table does not stand on its first row, so it is moved there
         // before the edit. One tagged row shows how a tagged file differs from the others.
         scan->NewDataTable.First();
         scan->NewDataTable.Edit();
         scan->NewDataTable.FieldByName("Tagged").SetAsBoolean(true);
         scan->NewDataTable.Post();
         auto f = std::make_unique<cataloging::TSelectiveCatalogForm>();
         // The form opens its own table object on the in-memory database and so sees the rows
         // added above. These rows must be complete before it opens.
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
         // The specification has to be in place first, since the report is made from it.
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
         // The boxes are checked after the report exists, as a user would do it, so this shot also
         // exercises their effect on a finished report.
         f->ExpandCommentBox->setChecked(true);
         f->ShowTotalsBox->setChecked(true);
         return f;
       }},
      {"summary-full-view",
       [] {
         // The full view reads through this report's QuerySource while it is drawn, after the
         // maker has returned, so the report must outlive the call. A static pointer keeps it; a
         // repeated call first deletes the previous one, and deleting null at the first call does
         // nothing.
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
         // Goes to the definition stored by AddSummaryFixture. The controls are loaded from the
         // current row, so the row has to be chosen first.
         f->DefTable.First();
         f->LoadControls();
         f->Notebook->SetPageIndex(1);
         return f;
       }},
      {"custom-summary-prompt-all",
       [] {
         auto f = std::make_unique<reports::TCustomSummaryReportPromptForm>();
         reports::TSummaryDefinition def;
         // Marks every criterion as one to be asked for, so the dialog has all its lines in use.
         // The next shot marks index 8 alone and shows the other extreme.
         def.MatchCriteria.fill(reports::kStoredPrompt);
         f->Fill(def, reports::SummarySpecOfDefinition(def));
         // Changed only after Fill, which sets up the controls from the definition and would
         // otherwise replace this choice.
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
         // Turns the size dialog into a date dialog: it gets the two texts and a starting date.
         // The title is separate and set above.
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
         // A local object is enough here. Printing is over before the maker returns, and only the
         // finished image is passed on.
         reports::TSummaryReportScreenForm owner;
         owner.SetFreeOnClose(false);
         owner.ReportSpec = app::DiskSummarySpec(app::siCatalogVolumeLabel, app::kSortAscending,
                                                 "Disk Summary Report - All Disks Sorted By Cataloged Volume ID");
         owner.CreateReport();
         reports::TPrintOptions options;
         // The PDF entry is chosen so that the shot does not depend on a printer being installed.
         options.Printer = QString::fromLatin1(reports::kPdfPrinterEntry);
         reports::TPrintJob job = reports::MakeSummaryPrintJob(owner, options);
         QImage page;
         // Called from within PrintReport once the pages are ready, which is the moment when the
         // form still exists and can be drawn. The reference to page is good because PrintReport
         // returns before page goes out of scope. If the call never comes, page stays null and
         // PageLabel reports it.
         job.OnPrepared = [&page](ui::TReportForm& r) { page = reports::RenderPageImage(r, 1); };
         reports::PrintReport(job);
         return PageLabel(page);
       }},
      {"category-printout",
       []() -> std::unique_ptr<QWidget> {
         reports::TCategoryForm window;
         // This window is never shown, so its table has to be opened by hand.
         window.OpenCategories();
         // The list works on the window's own table. The window is declared first and so destroyed
         // last, which keeps the table alive as long as the list needs it.
         reports::TPrintCategoryListForm list(window.CategoryTable);
         // The pages exist only after this step; RenderPageImage draws page 1 of the result.
         list.Report.Prepare();
         return PageLabel(reports::RenderPageImage(list.Report, 1));
       }},
      {"activity-log-printout",
       []() -> std::unique_ptr<QWidget> {
         reports::TViewCatalogActivityLogForm window;
         window.OpenLog();
         // Built over the window's table, which must be open by then and must outlive this object,
         // as with the category list above.
         reports::TPrintCatalogActivityLogForm log(
             window.LogTable, QString::fromStdString(app::ProgramState().CurrentCatalogName));
         log.Report.Prepare();
         return PageLabel(reports::RenderPageImage(log.Report, 1));
       }},
      {"directory-to-disk",
       [] {
         auto f = std::make_unique<reports::TGetSummaryToDiskFileNameForm>();
         f->setWindowTitle(QStringLiteral("Directory Of A Disk Report To Disk File"));
         f->SetFileName(QString::fromStdString(app::DefaultReportFolder()) + QStringLiteral("TalloryDiskDirReport.txt"));
         f->HideNewPageBox();
         return f;
       }},
      {"vsfc-printout",
       []() -> std::unique_ptr<QWidget> {
         std::unique_ptr<QWidget> window = VolumeSummary(false);
         // VolumeSummary returns the base type but builds exactly this window, so the static_cast
         // is right. If it ever returned something else, this line would have to change with it.
         auto& owner = static_cast<reports::TVolSummaryFileContentsScreenForm&>(*window);
         reports::TPrintOptions options;
         options.Printer = QString::fromLatin1(reports::kPdfPrinterEntry);
         reports::TVolSummaryFileContentsPrintForm print(owner, options);
         QImage page;
         // Both width calculations must succeed before anything is printed, and the summary comes
         // first. If either says no, the tables stay closed, page stays null, and the shot
         // consists of an empty label and a warning.
         if (print.CalcPrintedSummaryWidths(false) && print.CalcPrintedFileWidths(false)) {
           print.OpenTables();
           print.Report.Prepare();
           page = reports::RenderPageImage(print.Report, 1);
           // Closed only after the page has been drawn, as the report takes its rows from these
           // tables.
           print.CloseTables();
         }
         window->close();
         return PageLabel(page);
       }},
      {"directory-printout",
       []() -> std::unique_ptr<QWidget> {
         std::unique_ptr<QWidget> window = DirectoryListing();
         auto& owner = static_cast<reports::TShowDirectoryForm&>(*window);
         reports::TPrintOptions options;
         options.Printer = QString::fromLatin1(reports::kPdfPrinterEntry);
         reports::TPrintJob job = reports::MakeDirectoryPrintJob(owner, options);
         QImage page;
         job.OnPrepared = [&page](ui::TReportForm& r) { page = reports::RenderPageImage(r, 1); };
         // The job goes through the directory window's own routine, not through PrintReport
         // directly, so the listing it prints is the one held by the owner window. The window is
         // closed only afterwards.
         reports::RunDirectoryPrintJob(owner, job);
         window->close();
         return PageLabel(page);
       }},
  };
  // Cataloging: disk label, uncatalog and the two imports.
  const QString sample = home.path() + QStringLiteral("/listing.txt");
  {
    // The inner block closes the file before any window reads it. The first two lines describe one
    // file each, and the third has only text in the comment column, so it carries on the comment
    // of the line before.
    QFile file(sample);
    if (file.open(QIODevice::WriteOnly))
      file.write("README.TXT        \\DOCS        1,234  10/07/2003  9:15p  RA  Read me first\r\n"
                 "SETUP.EXE         \\              88,012  10/07/2003  9:16p  A\r\n"
                 "                                                                more about setup\r\n");
  }
  QDir().mkpath(home.path() + QStringLiteral("/drive"));
  // The folder is mapped before the label is written, because the label call finds the disk by its
  // drive letter. Both drives set up here exist before the first shot is rendered, so windows in
  // the first table see them too.
  platform::SetDriveFolder('Q', (home.path() + QStringLiteral("/drive/")).toStdString());
  platform::WriteVolumeLabel('Q', "BACKUP_01");
  {
    // A folder drive for the offload tool's shots.
    const QString offload = home.path() + QStringLiteral("/offload");
    // Creates the offload folder together with its subfolder, so the files below have a place to
    // go.
    QDir().mkpath(offload + QStringLiteral("/Music"));
    const char* const names[] = {"REPORT-2003.DOC", "holiday.jpg", "setup.exe", ".profile", "notes.txt"};
    int n = 1;
    for (const char* name : names) {
      QFile file(offload + QLatin1Char('/') + QLatin1String(name));
      // The sizes grow with the square of the number: 1000, 4000, 9000, 16000 and 25000 bytes.
      // They all differ, so sorting and totals can be checked by eye.
      if (file.open(QIODevice::WriteOnly)) file.write(QByteArray(1000 * n * n, 'x'));
      ++n;
    }
    platform::SetDriveFolder('O', offload.toStdString());
  }
  // The second group, rendered after the first. Some makers capture the path of the sample file by
  // value, so they hold their own copy.
  const std::vector<TShot> catalogingShots = {
      {"disk-label",
       [] {
         auto f = std::make_unique<cataloging::TDiskLabelForm>();
         // Drive Q is the folder mapped above, whose label BACKUP_01 was written there, so the
         // window has a label to display.
         f->DriveComboBox->setCurrentText(QStringLiteral("Q:"));
         return f;
       }},
      {"disk-label-from-run",
       [] {
         auto f = std::make_unique<cataloging::TDiskLabelForm>();
         f->DriveComboBox->setCurrentText(QStringLiteral("Q:"));
         f->FromCatalogRun = true;
         return f;
       }},
      {"select-volume-id", Plain<cataloging::TSelectVolumeIDForm>()},
      {"select-volume-id-multi",
       [] {
         auto f = std::make_unique<cataloging::TSelectVolumeIDForm>();
         f->Notebook->setCurrentIndex(1);
         // The list is filled from the catalog. Without the check a short list would give a null
         // item, and setting its state would crash.
         if (f->CheckList->count() > 1) f->CheckList->item(1)->setCheckState(Qt::Checked);
         return f;
       }},
      {"select-volume-id-comments",
       [] {
         auto f = std::make_unique<cataloging::TSelectVolumeIDForm>();
         f->ForCommentEditor = true;
         return f;
       }},
      {"import-file-comments",
       [sample] {
         auto f = std::make_unique<cataloging::TImportFileCommentForm>();
         // Called by hand so that the profile table is ready before the edit below.
         f->FormShow();
         f->ProfileTable.Edit();
         // The path is put into the row being edited and not posted here. The control bound to the
         // field shows it from there.
         f->ProfileTable.FieldByName("ImportFrom").SetAsString(sample.toStdString());
         return f;
       }},
      {"import-file-comments-progress",
       [] {
         auto f = std::make_unique<cataloging::TImportFileCommentForm>();
         f->FormShow();
         // Puts the window into the state after a finished import: the counters are visible, Stop
         // has given way to Done, and the comment editor is offered. No import runs, so the
         // figures are made up.
         f->StatusPanel->show();
         f->LinesReadPanel->setText(QStringLiteral("1204"));
         f->MatchesFoundPanel->setText(QStringLiteral("388"));
         f->CommentsUpdatedPanel->setText(QStringLiteral("375"));
         f->StopBtn->hide();
         f->DoneBtn->show();
         f->EditCmtsBtn->show();
         return f;
       }},
      {"import-files",
       [sample] {
         auto f = std::make_unique<cataloging::TImportFilesForm>();
         f->FormShow();
         f->ProfileTable.Edit();
         f->ProfileTable.FieldByName("ImportFrom").SetAsString(sample.toStdString());
         return f;
       }},
      {"import-files-columns",
       [] {
         auto f = std::make_unique<cataloging::TImportFilesForm>();
         f->FormShow();
         f->Notebook->setCurrentIndex(1);
         return f;
       }},
      {"import-files-progress",
       [] {
         auto f = std::make_unique<cataloging::TTFImportProgressForm>();
         f->VolumeIDPanel->setText(QStringLiteral("TAPE_0042"));
         // These four fields show a centred N/A. The counters below end in a space instead, which
         // keeps the digits off the right edge of their panels.
         for (QLabel* p : {f->SerialNoPanel, f->DiskSizePanel, f->DiskFreePanel, f->DiskClusterSizePanel}) {
           p->setText(QStringLiteral("N/A"));
           p->setAlignment(Qt::AlignCenter);
         }
         f->FilesOnDiskScannedPanel->setText(QStringLiteral("2,311 "));
         f->BytesInFilesOnDiskPanel->setText(QStringLiteral("812,442,016 "));
         f->FilesInArcsScannedPanel->setText(QStringLiteral("0 "));
         f->BytesInFilesInArcsPanel->setText(QStringLiteral("0 "));
         f->ToBeCatalogedScannedPanel->setText(QStringLiteral("2,311 "));
         f->BytesInToBeCatalogedPanel->setText(QStringLiteral("812,442,016 "));
         return f;
       }},
      {"text-file-viewer",
       [sample] {
         auto f = std::make_unique<cataloging::TTextFileViewerForm>();
         f->OpenFile(sample);
         return f;
       }},
      {"file-report", [] { return FileReport(false); }},
      {"file-report-comment", [] { return FileReport(true); }},
      {"file-report-full-view",
       [] {
         std::unique_ptr<reports::TFileReportScreenForm> report = FileReport(false);
         auto f = std::make_unique<reports::TFileReportViewRecordForm>(nullptr);
         // The title is extended by the report's title in brackets, so the report has to be made
         // before this line.
         f->setWindowTitle(f->windowTitle() + QStringLiteral("(") + report->windowTitle() + QStringLiteral(")"));
         // The view keeps a pointer into the report, so the report must not end with this
         // function, as the unique_ptr would otherwise make it do.
         f->Bind(&report->QuerySource);
         // The hidden report lives as long as its full view.
         report.release()->setParent(f.get(), Qt::Window);
         return f;
       }},
      {"file-report-to-disk",
       [] {
         auto f = std::make_unique<reports::TGetSummaryToDiskFileNameForm>();
         reports::PrepareFileReportToDiskDialog(*f);
         return f;
       }},
      {"file-report-printout",
       []() -> std::unique_ptr<QWidget> {
         std::unique_ptr<reports::TFileReportScreenForm> owner = FileReport(false);
         reports::TPrintOptions options;
         options.Printer = QString::fromLatin1(reports::kPdfPrinterEntry);
         // Landscape is the one difference from the options of the other printouts; it gives the
         // file columns more width.
         options.Orientation = QPageLayout::Landscape;
         reports::TPrintJob job = reports::MakeFileReportPrintJob(*owner, options);
         QImage page;
         job.OnPrepared = [&page](ui::TReportForm& r) { page = reports::RenderPageImage(r, 1); };
         reports::PrintReport(job);
         return PageLabel(page);
       }},
      {"dup-unique-options", Plain<reports::TGetDupUniqueFileReportSpecsForm>()},
      {"custom-file-reports",
       [] {
         auto f = std::make_unique<reports::TCustomFileReportForm>();
         f->SetFreeOnClose(false);
         f->FormShow();
         return f;
       }},
      {"custom-file-report-editor",
       [] {
         auto f = std::make_unique<reports::TCustomFileReportEditorForm>();
         // The row stored by StoreFileReportDefinition. Table position and page are chosen before
         // FormShow, so the editor comes up with both already in place.
         f->DefTable.First();
         f->Notebook->SetPageIndex(reports::TCustomFileReportEditorForm::kDefinitionPage);
         f->FormShow();
         return f;
       }},
      {"custom-file-report-editor-name",
       [] {
         auto f = std::make_unique<reports::TCustomFileReportEditorForm>();
         f->DefTable.First();
         f->FormShow();
         return f;
       }},
      {"custom-file-report-prompt",
       [] {
         auto f = std::make_unique<reports::TCustomFileReportPromptForm>();
         f->Values[0]->setText(QStringLiteral("*.JPG"));
         f->Criteria[0]->setCurrentIndex(1);
         return f;
       }},
      {"edit-file-comments",
       [] {
         auto f = std::make_unique<tools::TEditFileCommentForm>();
         app::TFileCommentFilter filter;
         filter.FilterMode = 2;
         filter.FilterSpecs = {"*"};
         const app::TProgramState& st = app::ProgramState();
         // Tells the form which folders, table and filter to use, and has to come before the table
         // is opened. The single pattern * lets every file name through.
         f->SetUp(st.SystemFolder, st.CatalogFolder, "Test_CAT", filter);
         f->OpenCatalogTable();
         f->CatalogTable.Edit();
         // The edit is posted to the catalog itself, so shots made later see this comment and
         // category too. GAMES is one of the codes added by AddSummaryFixture.
         f->CatalogTable.FieldByName("Comment").SetAsString("Shareware episode\r\nwith the level editor");
         f->CatalogTable.FieldByName("CategoryCode").SetAsString("GAMES");
         f->CatalogTable.Post();
         // Comes after the Post so that the widths are worked out from the table as it will be
         // shown.
         f->CalculateColumnWidths();
         return f;
       }},
      {"edit-disk-comments",
       [] {
         auto f = std::make_unique<tools::TEditDiskCommentForm>();
         f->OpenSummaryTable(app::ProgramState().CatalogFolder, "Test_SUM");
         f->SummaryTable.Edit();
         // As with the file comments, these values go into the shared table and replace the
         // figures of the first volume for the shots that follow.
         f->SummaryTable.FieldByName("Comment").SetAsString("Weekly backup\r\nkept in the drawer");
         f->SummaryTable.FieldByName("CatalogedFrom").SetAsString("D");
         f->SummaryTable.FieldByName("DiskSize").SetAsString("650000000");
         f->SummaryTable.FieldByName("DiskUsed").SetAsString("612345678");
         f->SummaryTable.FieldByName("DiskFree").SetAsString("0");
         f->SummaryTable.Post();
         // Returns to the first row after the Post, so the edited volume is the one on display.
         f->SummaryTable.First();
         return f;
       }},
      {"compare-catalogs", Plain<tools::TCompareCatalogsForm>()},
      {"compare-catalogs-results",
       [] {
         // Made here and not with the rest of the fixture, so earlier shots show a program with
         // Test as its catalog. It must exist before the form is shown and its statistics are
         // read.
         MakeComparedCatalog();
         auto f = std::make_unique<tools::TCompareCatalogsForm>();
         f->FormShow();
         f->ReadStatistics(2, "Old", false);
         // The files in Old have 300000 bytes each, which their namesakes in Test do not. With
         // sizes compared, README.TXT would no longer count as a match.
         f->UseFileSize->setChecked(false);
         f->BitBtn1Click();
         return f;
       }},
      {"convert",
       [] {
         auto f = std::make_unique<tools::TConvertForm>();
         f->SetFolder(QString::fromStdString(app::ProgramState().SystemFolder));
         return f;
       }},
      {"dup-clean-general",
       [] {
         FillVolumeFigures();
         auto f = std::make_unique<tools::TDupCleanForm>();
         // The mode decides what kind of list the form builds, so it is set before FormShow.
         f->CleanupMode = 1;
         f->setWindowTitle(QStringLiteral("General File Cleanup"));
         f->UseVersionsBox->hide();
         f->FormShow();
         // Tagging needs at least one row; a failed fixture leaves the list empty. The grid and
         // the totals do not follow by themselves and are brought up to date by the two calls
         // below.
         if (!f->List.Rows.empty()) f->List.TagRow(0);
         f->RefreshGrid();
         f->ShowCleanupTotals();
         return f;
       }},
      {"dup-clean-erase-panel",
       [] {
         FillVolumeFigures();
         auto f = std::make_unique<tools::TDupCleanForm>();
         f->CleanupMode = 1;
         f->FormShow();
         f->TagRowsBulk("*", 1);
         // The argument picks the panel: true for erasing here, false for retrieving in the next
         // shot. Rows are tagged first so that the panel has files to refer to.
         f->EraseOrRetrieveClick(true);
         return f;
       }},
      {"dup-clean-retrieve-panel",
       [] {
         FillVolumeFigures();
         auto f = std::make_unique<tools::TDupCleanForm>();
         f->CleanupMode = 2;
         f->setWindowTitle(QStringLiteral("Retrieve Cataloged Files"));
         f->VersionsBar->hide();
         f->FormShow();
         f->TagRowsBulk("*", 1);
         f->EraseOrRetrieveClick(false);
         return f;
       }},
      {"source-file-not-found",
       [] {
         auto f = std::make_unique<tools::TSourceFileNotFoundForm>();
         f->SetPath(QStringLiteral("D:\\GAMES\\DOOM\\DOOM1.WAD"));
         return f;
       }},
      {"target-folder-doesnt-exist",
       [] {
         auto f = std::make_unique<tools::TTargetFolderDoesntExistForm>();
         f->SetFolder(QStringLiteral("C:\\home\\user\\Retrieved\\"));
         return f;
       }},
      {"erase-specific-file-entries",
       [] {
         FillVolumeFigures();
         auto f = std::make_unique<tools::TEraseSpecificFileEntriesForm>();
         f->FormShow();
         // The same sequence as in the cleanup window: tag a row if there is one, then refresh the
         // grid, then the totals.
         if (!f->Eraser.Entries.empty()) f->Eraser.TagEntry(0);
         f->RefreshGrid();
         f->ShowEraseTotals();
         return f;
       }},
      {"catalog-manager",
       [] {
         // An empty second catalog as the destination, "Test" as the source.
         app::TProgramState& s = app::ProgramState();
         // As for Old, the current name is switched for the time the second catalog is made and
         // then set back, so that Test stays the source.
         const std::string keep = s.CurrentCatalogName;
         s.CurrentCatalogName = "Archive";
         // Created only if it is not there yet. Its small sizes of 16 each are the ones the resize
         // warning shot below uses for its destination.
         if (!app::CatalogExists("Archive")) app::CreateCatalogConfigRecord(false, {16, 16, 16});
         app::ActivateCatalog(true);
         s.CurrentCatalogName = keep;
         auto f = std::make_unique<tools::TCatalogManagerForm>();
         f->FormShow();
         f->LoadDestination("Archive");
         f->Manager.SSummaryTable.First();
         // A volume is tagged by the number in its Tag field, read from the current row, so the
         // table is placed on the first row beforehand. Refresh then makes the displayed table
         // show the change.
         f->Manager.TagVolume(f->Manager.SSummaryTable.FieldByName("Tag").AsInteger());
         f->Manager.SSummaryTable.Refresh();
         return f;
       }},
      {"catalog-manager-tag-spec", [] { return std::make_unique<tools::TGetTagUntagSpecForm>(true); }},
      {"catalog-manager-change-volume",
       [] {
         auto f = std::make_unique<tools::TCMChangeVolumeForm>();
         f->SetOldLabel(QStringLiteral("BACKUP_01"));
         return f;
       }},
      {"catalog-manager-resize",
       [] {
         auto f = std::make_unique<cataloging::TResizeWarningForm>();
         // The destination has 16 for each size. Of the values needed, 40 is larger and 12 and 0
         // are not, so only the first one calls for a resize.
         tools::TCatalogManagerForm::PrepareResizeWarning(*f, {16, 16, 16}, {40, 12, 0});
         return f;
       }},
      {"repair",
       [] {
         auto f = std::make_unique<tools::TRepairForm>();
         f->FormShow();
         f->Notebook->SetPageIndex(1);
         // Run after the page has been turned, so the results land on the page in view.
         f->DiagnoseBtnClick(false);
         return f;
       }},
      {"disk-fill",
       [] {
         auto f = std::make_unique<tools::TDiskFillForm>();
         // Drive O is the offload folder with its five files and the Music folder, so the window
         // lists known names and sizes.
         f->SetFolder(QStringLiteral("O:\\"));
         f->SortFName->setChecked(true);
         // Checking a button from code does not emit clicked, so the sort handler is called by
         // hand. The rows are picked only afterwards, as sorting changes which file stands at
         // index 0 and 2.
         f->SortNoneClick();
         f->FileGridLockedCellClick(0);
         f->FileGridLockedCellClick(2);
         return f;
       }},
      {"disk-fill-prompt",
       [] {
         auto f = std::make_unique<tools::TDiskFillPromptForm>();
         f->TargetDrive->SetDrive('Q');
         return f;
       }},
      {"disk-fill-not-empty",
       [] {
         auto f = std::make_unique<tools::TDiskFillNotEmptyForm>();
         f->SetDrive('O', "C:\\");
         return f;
       }},
      {"disk-fill-copy",
       [] {
         auto f = std::make_unique<tools::TDiskFillCopyForm>();
         f->SetMove(true);
         // The texts are set directly and no copy runs, so the figures are invented and need not
         // fit the folder behind drive Q.
         f->TargetDrivePanel->setText(QStringLiteral("Q:"));
         f->SerialPanel->setText(QStringLiteral("1A2B-3C4D"));
         f->LabelPanel->setText(QStringLiteral("BACKUP_01"));
         f->CapacityPanel->setText(QStringLiteral("1,457,664"));
         f->FreePanel->setText(QStringLiteral("512,000"));
         f->ClusterPanel->setText(QStringLiteral("512"));
         f->TaggedFilesPanel->setText(QStringLiteral("12"));
         f->TaggedBytesPanel->setText(QStringLiteral("8,104,221"));
         f->FileOperation->setText(QStringLiteral("Moving REPORT-2003.DOC To Q:\\"));
         f->FileSize->setText(QStringLiteral("Filesize Is 312,880 Bytes"));
         // The gauge sits in a panel of its own, which is shown explicitly before the gauge gets
         // its value.
         f->GaugePanel->show();
         f->Gauge->StoreProgress(42);
         return f;
       }},
      {"disk-fill-recommend",
       [] {
         auto f = std::make_unique<tools::TDiskFillRecommendForm>();
         f->SetRecommendation("BACKUP_01", 1'234'567, 'Q');
         return f;
       }},
      {"disk-fill-invert-dups", Plain<tools::TDiskFillInvertDuplicateForm>()},
      {"disk-fill-comment",
       [] {
         auto f = std::make_unique<tools::TDiskFillShowCmtForm>();
         f->FileNamePanel->setText(QStringLiteral("GAME12.ZIP"));
         f->ArchiveComment->setPlainText(QStringLiteral("Shareware release 1.2\nPlease register!"));
         f->DizComment->setPlainText(QStringLiteral("Space Game v1.2\n3 levels, sound and music"));
         return f;
       }},
  };
  // The two tables are rendered one after the other on the same catalog. Shots at the end of the
  // second table see the edits, tags and extra catalogs that earlier ones left behind.
  for (const TShot& shot : shots) Render(shot);
  for (const TShot& shot : catalogingShots) Render(shot);
  // Closes the database session while the application and the temporary folder still exist; both
  // are destroyed when main returns.
  query::GetDefaultSession().SetActive(false);
  // The exit code lets a script notice that a picture is missing. A fixture that failed shows up
  // here only through the shots that failed because of it.
  return failures == 0 ? 0 : 1;
}
