// Journeys through the whole program as a person makes them: the program
// starts as main() starts it, and every click and key press goes through the
// window system to the shown windows, with their real modal loops. A window
// that should take input and does not leaves its journey waiting, and the
// journey fails naming the window it waited for.

#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <functional>
#include <string>

#include "app/program_entry.h"
#include "tools/program_windows.h"
#include "ui/live_window_testing.h"
#include "ui/settings.h"

namespace tools {
namespace {

using ui::ClickOn;
using ui::KeyOn;
using ui::TWindowScript;
using ui::TypeOn;

const QString kDataFolderWindow = QStringLiteral("Select Folder For Tallory Data");
const QString kCatalogsWindow = QStringLiteral("Select / Create / Configure Catalog");
const QString kCriteriaWindow = QStringLiteral("Catalog Disk- Criteria");

void WriteFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  f.write(bytes);
}

class JourneyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool registered = (RegisterProgramWindows(), true);
    (void)registered;
    QApplication::setApplicationName(QStringLiteral("Tallory"));
    previousConfig_ = qgetenv("XDG_CONFIG_HOME");
    previousData_ = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_CONFIG_HOME", (root_.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (root_.path() + QStringLiteral("/data")).toUtf8());
    // Reports go to a documents folder of the journey's own, and a file
    // dialog opens in the journey's folder.
    previousDocuments_ = qgetenv("XDG_DOCUMENTS_DIR");
    QDir().mkpath(Path(QStringLiteral("docs")));
    qputenv("XDG_DOCUMENTS_DIR", Path(QStringLiteral("docs")).toUtf8());
    previousFolder_ = QDir::currentPath();
    QDir::setCurrent(root_.path());
    ui::SetLiveModalLoops(true);
  }
  void TearDown() override {
    ui::SetLiveModalLoops(false);
    QDir::setCurrent(previousFolder_);
    qputenv("XDG_CONFIG_HOME", previousConfig_);
    qputenv("XDG_DATA_HOME", previousData_);
    if (previousDocuments_.isNull())
      qunsetenv("XDG_DOCUMENTS_DIR");
    else
      qputenv("XDG_DOCUMENTS_DIR", previousDocuments_);
  }

  QString Path(const QString& relative) const { return root_.path() + QLatin1Char('/') + relative; }

  // A folder drive: the letter maps to a folder of its own through the
  // settings store, labelled as a folder drive is.
  QString MakeDrive(char letter, const QString& label) {
    const QString folder = Path(QStringLiteral("drive-") + QChar::fromLatin1(letter));
    QDir().mkpath(folder);
    WriteFile(folder + QStringLiteral("/.volume-label"), label.toUtf8());
    ui::TSettingsStore::WriteString(QStringLiteral("Drives"), QString(QChar::fromLatin1(letter)), folder);
    return folder;
  }

  // Runs the program until its Exit command ends it; the script's steps
  // run inside whatever window loop is current.
  int RunProgram(TWindowScript& script) {
    script.Start();
    app::TProgramEntryOptions options;
    options.PauseMs = 0;
    return app::RunProgram(options);
  }

  QTemporaryDir root_;
  QByteArray previousConfig_;
  QByteArray previousData_;
  QByteArray previousDocuments_;
  QString previousFolder_;
};

bool TitleIsMain(const QWidget* w) { return w->windowTitle().startsWith(QStringLiteral("Tallory ")) &&
                                            w->windowTitle().contains(QStringLiteral(" Version ")); }

// The main window once no modal window is over it.
QWidget* MainWindow() {
  if (QApplication::activeModalWidget() != nullptr) return nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && TitleIsMain(w)) return w;
  return nullptr;
}

QWidget* TipsWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle().endsWith(QStringLiteral(" Tips & Tricks"))) return w;
  return nullptr;
}

// The first start: the data folder, the tips, and a new catalog made
// current through the catalog window.
void FirstStart(TWindowScript& script, const QString& catalog) {
  script.Click(kDataFolderWindow, QStringLiteral("Apply"))
      .When(QStringLiteral("the tips"), TipsWindow, [](QWidget& w) { KeyOn(w, Qt::Key_Escape); })
      .When(QStringLiteral("the main window"), MainWindow, [](QWidget& w) { KeyOn(w, Qt::Key_F12); })
      .Click(kCatalogsWindow, QStringLiteral("New Catalog"))
      .On(QStringLiteral("New Catalog"),
          [catalog](QWidget& w) {
            TypeOn(w, catalog);
            ClickOn(*ui::ButtonCaptioned(w, QStringLiteral("Create")));
          })
      .Click(QStringLiteral("Catalog Options"), QStringLiteral("Save Options"))
      .Click(kCatalogsWindow, QStringLiteral("Select Catalog"));
}

void ExitProgram(TWindowScript& script) {
  script.When(QStringLiteral("the main window"), MainWindow,
              [](QWidget& w) { ClickOn(*ui::ButtonCaptioned(w, QStringLiteral("Exit Program"))); });
}

// Opens the criteria dialog with F2 and picks the drive by typing its letter
// into the drive list, which has the focus.
void StartCatalogRun(TWindowScript& script, char drive) {
  script.When(QStringLiteral("the main window"), MainWindow, [](QWidget& w) { KeyOn(w, Qt::Key_F2); })
      .On(kCriteriaWindow, [drive](QWidget& w) {
        TypeOn(w, QString(QChar::fromLatin1(drive)).toLower());
        ClickOn(*ui::ButtonCaptioned(w, QStringLiteral("Catalog Now")));
      });
}

QString RunWindow(char drive) { return QStringLiteral("Cataloging Disk In Drive ") + QChar::fromLatin1(drive); }

// The run window's Close, once the run has finished and offers it.
QWidget* FinishedRun(char drive) {
  QWidget* w = ui::ShownWindow(RunWindow(drive));
  if (w == nullptr) return nullptr;
  QAbstractButton* close = ui::ButtonCaptioned(*w, QStringLiteral("Close"));
  return close != nullptr && close->isEnabled() ? w : nullptr;
}

// The run window while its walk can still be stopped.
std::function<QWidget*()> WalkUnderWay(char drive) {
  return [drive]() -> QWidget* {
    QWidget* w = ui::ShownWindow(RunWindow(drive));
    if (w == nullptr) return nullptr;
    QAbstractButton* abort = ui::ButtonCaptioned(*w, QStringLiteral("Abort"));
    return abort != nullptr && abort->isVisible() && abort->isEnabled() ? w : nullptr;
  };
}

// The criteria dialog once it is back: enabled, with no run window shown.
QWidget* CriteriaBack(char drive) {
  if (ui::ShownWindow(RunWindow(drive)) != nullptr) return nullptr;
  QWidget* w = ui::ShownWindow(kCriteriaWindow);
  return w != nullptr && w->isEnabled() ? w : nullptr;
}

// The main window once its status panel `name` shows `text`.
std::function<QWidget*()> MainWindowShowing(const char* name, const QString& text) {
  return [name, text]() -> QWidget* {
    QWidget* main = MainWindow();
    if (main == nullptr) return nullptr;
    auto* label = main->findChild<QLabel*>(QString::fromLatin1(name));
    return label != nullptr && label->text().trimmed() == text ? main : nullptr;
  };
}

void ClickCaption(QWidget& w, const QString& caption) {
  QAbstractButton* b = ui::ButtonCaptioned(w, caption);
  ASSERT_NE(b, nullptr) << caption.toStdString();
  ClickOn(*b);
}

// Replaces the text of the focused edit by typing.
void Retype(QWidget& w, const QString& text) {
  KeyOn(w, Qt::Key_A, Qt::ControlModifier);
  TypeOn(w, text);
}

// Closes the finished run with its Close button and waits for the
// criteria dialog to take input again.
void CloseFinishedRun(TWindowScript& script, char drive) {
  script.When(QStringLiteral("the finished run"), [drive] { return FinishedRun(drive); },
              [](QWidget& w) { ClickCaption(w, QStringLiteral("Close")); })
      .When(QStringLiteral("the criteria dialog back"), [drive] { return CriteriaBack(drive); }, [](QWidget&) {});
}

void CatalogNowAgain(TWindowScript& script) {
  script.On(kCriteriaWindow, [](QWidget& w) { ClickCaption(w, QStringLiteral("Catalog Now")); });
}

// Clicks the cell of the window's first table or tree whose text is this.
void ClickItem(QWidget& w, const QString& text) {
  for (QAbstractItemView* view : w.findChildren<QAbstractItemView*>()) {
    if (!view->isVisible()) continue;
    QAbstractItemModel* model = view->model();
    if (model == nullptr) continue;
    std::function<QModelIndex(const QModelIndex&)> find = [&](const QModelIndex& parent) -> QModelIndex {
      for (int r = 0; r < model->rowCount(parent); ++r)
        for (int c = 0; c < model->columnCount(parent); ++c) {
          const QModelIndex i = model->index(r, c, parent);
          if (model->data(i).toString().trimmed() == text) return i;
          if (c == 0 && model->hasChildren(i)) {
            const QModelIndex found = find(i);
            if (found.isValid()) return found;
          }
        }
      return {};
    };
    const QModelIndex found = find({});
    if (!found.isValid()) continue;
    view->scrollTo(found);
    const QPoint at = view->viewport()->mapTo(&w, view->visualRect(found).center());
    QTest::mouseClick(w.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    return;
  }
  ADD_FAILURE() << "No item \"" << text.toStdString() << "\" in " << w.windowTitle().toStdString();
}

// The shown window titled `title` once one of its lists holds `text`.
std::function<QWidget*()> WindowListing(const QString& title, const QString& text) {
  return [title, text]() -> QWidget* {
    QWidget* w = ui::ShownWindow(title);
    if (w == nullptr) return nullptr;
    for (QAbstractItemView* view : w->findChildren<QAbstractItemView*>()) {
      QAbstractItemModel* model = view->model();
      if (model == nullptr || !view->isVisible()) continue;
      if (!model->match(model->index(0, 0), Qt::DisplayRole, text, 1, Qt::MatchExactly | Qt::MatchRecursive).isEmpty())
        return w;
    }
    return nullptr;
  };
}

// Makes a new catalog from the catalog window, opened by F12, and leaves
// the current one as it is.
void NewCatalog(TWindowScript& script, const QString& catalog) {
  script.When(QStringLiteral("the main window"), MainWindow, [](QWidget& w) { KeyOn(w, Qt::Key_F12); })
      .Click(kCatalogsWindow, QStringLiteral("New Catalog"))
      .On(QStringLiteral("New Catalog"),
          [catalog](QWidget& w) {
            TypeOn(w, catalog);
            ClickCaption(w, QStringLiteral("Create"));
          })
      .Click(QStringLiteral("Catalog Options"), QStringLiteral("Save Options"))
      .When(QStringLiteral("the new catalog listed"), WindowListing(kCatalogsWindow, catalog),
            [](QWidget& w) { ClickCaption(w, QStringLiteral("Close")); });
}

// Picks a catalog in a catalog picker window.
void PickCatalog(TWindowScript& script, const QString& catalog) {
  script.When(QStringLiteral("the catalog picker listing ") + catalog, WindowListing(kCatalogsWindow, catalog),
              [catalog](QWidget& w) {
                ClickItem(w, catalog);
                ClickCaption(w, QStringLiteral("Select Catalog"));
              });
}

TEST_F(JourneyTest, FirstStartCatalogsAFolderDriveAndRecatalogsItEachWayAsked) {
  const QString drive = MakeDrive('M', QStringLiteral("VOL1"));
  for (int i = 0; i < 5; ++i)
    WriteFile(drive + QStringLiteral("/docs/file%1.txt").arg(i), QByteArray(100 * (i + 1), 'x'));
  const QString asked = QStringLiteral("What Should I Do?");
  TWindowScript script;
  FirstStart(script, QStringLiteral("JOURNEY"));
  StartCatalogRun(script, 'M');
  CloseFinishedRun(script, 'M');
  // Unchanged, cataloged again: stop, replace, then under an alias.
  CatalogNowAgain(script);
  script.Click(asked, QStringLiteral("Don't Catalog (Stop)"))
      .When(QStringLiteral("the criteria dialog back"), [] { return CriteriaBack('M'); }, [](QWidget&) {});
  CatalogNowAgain(script);
  script.Click(asked, QStringLiteral("Replace Existing Catalog Entry"));
  CloseFinishedRun(script, 'M');
  CatalogNowAgain(script);
  script.Click(asked, QStringLiteral("Catalog Under Different Name (Alias)"))
      .On(QStringLiteral("Volume Label \"Alias\" For Cataloging"), [](QWidget& w) {
        Retype(w, QStringLiteral("VOL1COPY"));
        ClickCaption(w, QStringLiteral("OK"));
      });
  CloseFinishedRun(script, 'M');
  script.On(kCriteriaWindow, [](QWidget& w) { KeyOn(w, Qt::Key_Escape); })
      .When(QStringLiteral("two disks in the catalog"), MainWindowShowing("DisksInCatalog", QStringLiteral("2")),
            [](QWidget&) {})
      .When(QStringLiteral("ten files in the catalog"), MainWindowShowing("FilesInCatalog", QStringLiteral("10")),
            [](QWidget&) {});
  ExitProgram(script);
  EXPECT_EQ(RunProgram(script), 0);
  EXPECT_TRUE(script.Done());
}


// A volume copied into a second catalog by the catalog manager, then
// cataloged again into that catalog, replacing its entry.
TEST_F(JourneyTest, AVolumeCopiedByTheCatalogManagerIsReplacedByItsNextRun) {
  const QString drive = MakeDrive('M', QStringLiteral("VOL2"));
  const QStringList names = {QStringLiteral("a b.txt"), QStringLiteral("quote'd.txt"), QStringLiteral("semi;colon.txt"),
                             QStringLiteral("-lead.txt"), QStringLiteral("é.txt"), QStringLiteral("日本語.txt"),
                             QString(60, QLatin1Char('n')) + QStringLiteral(".txt")};
  for (int i = 0; i < 40; ++i)
    WriteFile(drive + QStringLiteral("/folder %1/").arg(i % 7) + names[i % names.size()] + QString::number(i),
              QByteArray(i, 'x'));
  TWindowScript script;
  FirstStart(script, QStringLiteral("JOURNEY"));
  StartCatalogRun(script, 'M');
  // The new catalog's names are 16 characters wide: the run widens them.
  script.Click(QStringLiteral("Catalog Item Size Re-Adjustment(s) Required"), QStringLiteral("Adjust Settings"));
  CloseFinishedRun(script, 'M');
  script.On(kCriteriaWindow, [](QWidget& w) { KeyOn(w, Qt::Key_Escape); });
  NewCatalog(script, QStringLiteral("SECOND"));
  script.When(QStringLiteral("the main window"), MainWindow, [](QWidget& w) { KeyOn(w, Qt::Key_F8); })
      .Click(QStringLiteral("Catalog Manager"), QStringLiteral("Load Source"));
  PickCatalog(script, QStringLiteral("JOURNEY"));
  script.Click(QStringLiteral("Catalog Manager"), QStringLiteral("Load Dest."));
  PickCatalog(script, QStringLiteral("SECOND"));
  script.Click(QStringLiteral("Catalog Manager"), QStringLiteral("Copy"))
      .Click(QStringLiteral("Catalog Item Size Re-Adjustment(s) Required"), QStringLiteral("Adjust Settings"))
      // The manager takes input again only once no window is modal over it
      // (the size adjustment's own table rebuild runs under its window), and
      // its Close counts only once the copy's last step, the destination's
      // new count, is shown: the progress window is gone well before that.
      .When(QStringLiteral("the copy done"),
            []() -> QWidget* {
              QWidget* manager = ui::ShownWindow(QStringLiteral("Catalog Manager"));
              auto* count = manager != nullptr ? manager->findChild<QLabel*>(QStringLiteral("DestCountPanel")) : nullptr;
              return count != nullptr && count->text().startsWith(QStringLiteral("1 ")) &&
                             QApplication::activeModalWidget() == manager
                         ? manager
                         : nullptr;
            },
            [](QWidget& w) { ClickCaption(w, QStringLiteral("Close")); })
      .When(QStringLiteral("the main window"), MainWindow, [](QWidget& w) { KeyOn(w, Qt::Key_F12); });
  PickCatalog(script, QStringLiteral("SECOND"));
  script.When(QStringLiteral("SECOND current"), MainWindowShowing("ActiveCatalogName", QStringLiteral("SECOND")),
              [](QWidget&) {});
  StartCatalogRun(script, 'M');
  script.Click(QStringLiteral("What Should I Do?"), QStringLiteral("Replace Existing Catalog Entry"));
  CloseFinishedRun(script, 'M');
  script.On(kCriteriaWindow, [](QWidget& w) { KeyOn(w, Qt::Key_Escape); })
      .When(QStringLiteral("forty files in SECOND"), MainWindowShowing("FilesInCatalog", QStringLiteral("40")),
            [](QWidget&) {});
  ExitProgram(script);
  EXPECT_EQ(RunProgram(script), 0);
  EXPECT_TRUE(script.Done());
}


// The file report window, once no modal window and no progress window
// (the report's own output in progress) is shown.
QWidget* ShownFileReport() {
  if (QApplication::activeModalWidget() != nullptr) return nullptr;
  QWidget* report = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible()) continue;
    if (w->objectName() == QStringLiteral("ProgressForm")) return nullptr;
    if (w->windowTitle().startsWith(QStringLiteral("Files Matching Wildcard FileName"))) report = w;
  }
  return report;
}

// Cataloging menu, "Add/Change File Comments", "A. By FileSpec": by keys.
void OpenCommentEditor(TWindowScript& script, const QString& spec) {
  script
      .When(QStringLiteral("the main window"), MainWindow,
            [](QWidget& w) {
              KeyOn(w, Qt::Key_C, Qt::AltModifier);
              KeyOn(w, Qt::Key_A);
              KeyOn(w, Qt::Key_A);
            })
      .On(QStringLiteral("Information Needed"), [spec](QWidget& w) {
        Retype(w, spec);
        ClickCaption(w, QStringLiteral("OK"));
      });
}

QString ReadText(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A start folder of a bigger drive, and a run of the whole drive stopped
// with Abort while it walks.
TEST_F(JourneyTest, AStartFolderOfABiggerDriveIsCatalogedAndAbortStopsARun) {
  const QString drive = MakeDrive('N', QStringLiteral("BIG"));
  // Big enough that the walk is still under way when the window next
  // answers its events, on a fast machine too.
  for (int f = 0; f < 100; ++f)
    for (int i = 0; i < 100; ++i) WriteFile(drive + QStringLiteral("/big/f%1/file%2.bin").arg(f).arg(i), "x");
  for (int i = 0; i < 6; ++i) WriteFile(drive + QStringLiteral("/tree/vol/part%1.txt").arg(i), "part");
  TWindowScript script;
  FirstStart(script, QStringLiteral("JOURNEY"));
  StartCatalogRun(script, 'N');
  script.During(QStringLiteral("the walk under way"), WalkUnderWay('N'),
                [](QWidget& w) { ClickCaption(w, QStringLiteral("Abort")); })
      .When(QStringLiteral("the criteria dialog back"), [] { return CriteriaBack('N'); },
            [](QWidget& w) { ClickOn(*w.findChild<QAbstractButton*>(QStringLiteral("SpeedButton1"))); })
      .When(QStringLiteral("the folder picker listing tree"), WindowListing(QStringLiteral("Select Folder"), QStringLiteral("tree")),
            [](QWidget& w) {
              ClickItem(w, QStringLiteral("tree"));
              KeyOn(w, Qt::Key_Right);
            })
      .When(QStringLiteral("the folder picker listing vol"), WindowListing(QStringLiteral("Select Folder"), QStringLiteral("vol")),
            [](QWidget& w) {
              ClickItem(w, QStringLiteral("vol"));
              ClickCaption(w, QStringLiteral("OK"));
            })
      .When(QStringLiteral("the start folder chosen"),
            []() -> QWidget* {
              QWidget* w = CriteriaBack('N');
              auto* folder = w != nullptr ? w->findChild<QLineEdit*>(QStringLiteral("StartDir")) : nullptr;
              return folder != nullptr && folder->text() == QStringLiteral("N:\\tree\\vol") ? w : nullptr;
            },
            [](QWidget& w) { ClickCaption(w, QStringLiteral("Catalog Now")); });
  CloseFinishedRun(script, 'N');
  script.On(kCriteriaWindow, [](QWidget& w) { KeyOn(w, Qt::Key_Escape); })
      .When(QStringLiteral("one disk of six files"), MainWindowShowing("FilesInCatalog", QStringLiteral("6")),
            [](QWidget&) {});
  ExitProgram(script);
  EXPECT_EQ(RunProgram(script), 0);
  EXPECT_TRUE(script.Done());
}

// A file report by a wildcard spec, sent to disk and printed to a PDF
// file; a file comment typed in the comment editor; the volume uncataloged.
TEST_F(JourneyTest, AReportGoesToDiskAndToPdfACommentIsTypedAndTheVolumeIsUncataloged) {
  const QString drive = MakeDrive('M', QStringLiteral("VOL1"));
  WriteFile(drive + QStringLiteral("/notes/alpha.txt"), "alpha");
  WriteFile(drive + QStringLiteral("/notes/beta.txt"), "beta");
  WriteFile(drive + QStringLiteral("/notes/gamma.doc"), "gamma");
  TWindowScript script;
  FirstStart(script, QStringLiteral("JOURNEY"));
  StartCatalogRun(script, 'M');
  CloseFinishedRun(script, 'M');
  script.On(kCriteriaWindow, [](QWidget& w) { KeyOn(w, Qt::Key_Escape); })
      .When(QStringLiteral("three files"), MainWindowShowing("FilesInCatalog", QStringLiteral("3")),
            [](QWidget& w) { KeyOn(w, Qt::Key_F6); })
      .On(QStringLiteral("Information Needed"),
          [](QWidget& w) {
            Retype(w, QStringLiteral("*.TXT"));
            ClickCaption(w, QStringLiteral("OK"));
          })
      .When(QStringLiteral("the file report"), ShownFileReport,
            [](QWidget& w) { ClickCaption(w, QStringLiteral("To Disk")); })
      .On(QStringLiteral("File Report To Disk"),
          [this](QWidget& w) {
            // First a folder that does not exist: the dialog says why and stays.
            auto* name = w.findChild<QLineEdit*>(QStringLiteral("FileName"));
            ASSERT_NE(name, nullptr);
            ClickOn(*name);
            Retype(w, Path(QStringLiteral("missing/report.txt")));
            ClickCaption(w, QStringLiteral("OK"));
          })
      .Answer(QStringLiteral("Error Opening Specified File For Output\r\n\r\n") + Path(QStringLiteral("missing/report.txt")) +
                  QStringLiteral("\r\n\r\nFolder ") + Path(QStringLiteral("missing")) +
                  QStringLiteral(": No such file or directory"),
              QStringLiteral("OK"))
      .On(QStringLiteral("File Report To Disk"),
          [this](QWidget& w) {
            ClickOn(*w.findChild<QLineEdit*>(QStringLiteral("FileName")));
            Retype(w, Path(QStringLiteral("docs/report.txt")));
            ClickCaption(w, QStringLiteral("OK"));
          })
      .When(QStringLiteral("the file report written"),
            [this]() -> QWidget* {
              return QFile::exists(Path(QStringLiteral("docs/report.txt"))) ? ShownFileReport() : nullptr;
            },
            [](QWidget& w) { ClickCaption(w, QStringLiteral("Print")); })
      .Click(QStringLiteral("Printed Report Specifications"), QStringLiteral("OK"))
      .On(QStringLiteral("Save Printed Report As"), [](QWidget& w) { KeyOn(w, Qt::Key_Return); })
      .When(QStringLiteral("the file report after printing"),
            [this]() -> QWidget* {
              return QFile::exists(Path(QStringLiteral("TalloryReport.pdf"))) ? ShownFileReport() : nullptr;
            },
            [](QWidget& w) { ClickCaption(w, QStringLiteral("Close")); });
  // A comment for alpha.txt, through the Cataloging menu.
  OpenCommentEditor(script, QStringLiteral("alpha*"));
  script.On(QStringLiteral("Edit File Comments"),
          [](QWidget& w) {
            auto* memo = w.findChild<QWidget*>(QStringLiteral("CommentMemo"));
            ASSERT_NE(memo, nullptr);
            ClickOn(*memo);
            TypeOn(w, QStringLiteral("first letter"));
            // The navigator's Post keeps it.
            auto* navigator = w.findChild<QWidget*>(QStringLiteral("Navigator"));
            ASSERT_NE(navigator, nullptr);
            ClickOn(*navigator->findChild<QAbstractButton*>(QStringLiteral("Post")));
          })
      .On(QStringLiteral("Edit File Comments"), [](QWidget& w) { ClickCaption(w, QStringLiteral("Close")); });
  // The editor opened again reads the comment back from the catalog.
  OpenCommentEditor(script, QStringLiteral("alpha*"));
  script.When(QStringLiteral("the comment read back"),
              []() -> QWidget* {
                QWidget* w = ui::ShownWindow(QStringLiteral("Edit File Comments"));
                auto* memo = w != nullptr ? w->findChild<QPlainTextEdit*>(QStringLiteral("CommentMemo")) : nullptr;
                return memo != nullptr && memo->toPlainText() == QStringLiteral("first letter") ? w : nullptr;
              },
              [](QWidget& w) { ClickCaption(w, QStringLiteral("Close")); });
  // Uncatalog the volume by its label.
  script.When(QStringLiteral("the main window"), MainWindow, [](QWidget& w) { KeyOn(w, Qt::Key_F3); })
      .On(QStringLiteral("Select Volume(s) To UnCatalog"),
          [](QWidget& w) {
            TypeOn(w, QStringLiteral("VOL1"));
            ClickCaption(w, QStringLiteral("Proceed"));
          })
      .When(QStringLiteral("no file left"), MainWindowShowing("FilesInCatalog", QStringLiteral("0")), [](QWidget&) {});
  ExitProgram(script);
  EXPECT_EQ(RunProgram(script), 0);
  EXPECT_TRUE(script.Done());
  const QString text = ReadText(Path(QStringLiteral("docs/report.txt")));
  EXPECT_TRUE(text.contains(QStringLiteral("alpha.txt")) && text.contains(QStringLiteral("beta.txt"))) << text.toStdString();
  EXPECT_FALSE(text.contains(QStringLiteral("gamma.doc")));
  EXPECT_TRUE(ReadText(Path(QStringLiteral("TalloryReport.pdf"))).startsWith(QStringLiteral("%PDF")));
}

}  // namespace
}  // namespace tools
