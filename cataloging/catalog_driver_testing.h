// Test support for whole catalog runs: a catalog DISKS whose widths take
// every name, a drive X: mapped through the settings store to a temporary
// folder labelled by the folder-drive rule, fixtures made by the real
// archivers, and a helper that answers the run window's Close.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/catalog_store.h"
#include "app/catalog_testing.h"
#include "cataloging/catalog_driver.h"
#include "cataloging/catalog_progress_form.h"
#include "platform/folder_bytes_testing.h"
#include "platform/volumes.h"
#include "ui/script_testing.h"
#include "ui/settings.h"

namespace cataloging::testing {

inline bool ToolAvailable(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Every file of a folder with its bytes: what "unchanged" means for the
// catalog's tables.
using platform::testing::FolderBytes;

// Clicks the run window's Close as soon as it is offered, and may look at
// the live window once while the run goes.
class TCloseWhenFinished {
 public:
  explicit TCloseWhenFinished(std::function<void(TCatalogProgressForm&)> whileRunning = {})
      : whileRunning_(std::move(whileRunning)) {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      TCatalogProgressForm* form = CurrentCatalogProgressForm();
      if (form == nullptr) {
        seen_ = nullptr;
        return;
      }
      if (form != seen_) {
        seen_ = form;
        if (whileRunning_) whileRunning_(*form);
      }
      if (form->CloseBtn->isVisible() && form->CloseBtn->isEnabled()) {
        ++Closes;
        if (BeforeClose) BeforeClose(*form);
        form->CloseBtn->click();
      }
    });
    timer_.start();
  }
  int Closes = 0;
  // Reads the final figures the user would read.
  std::function<void(TCatalogProgressForm&)> BeforeClose;

 private:
  QTimer timer_;
  std::function<void(TCatalogProgressForm&)> whileRunning_;
  TCatalogProgressForm* seen_ = nullptr;
};

class TCatalogRunTest : public app::testing::TCatalogStoreTest {
 protected:
  void SetUp() override {
    app::testing::TCatalogStoreTest::SetUp();
    app::ProgramState().CurrentCatalogName = "DISKS";
    app::CreateCatalogConfigRecord(false, {200, 200, 90});
    app::ActivateCatalog(true);
    SetOption("ExpandArchives", "Always");
    for (const char* kind : {"DoZIP", "DoARJ", "DoCAB"}) SetOption(kind, "True");
    SetOption("WarnIfExists", "False");
    root_ = Drive.Folder;
    platform::ClearDrives();
    ui::TSettingsStore::WriteString(QStringLiteral("Drives"), QStringLiteral("X"), QString::fromStdString(root_));
    ui::ApplyDriveSettings();
    Write(".volume-label", "BACKUP");
    Write(".volume-serial", "1A2B-3C4D");
  }
  void TearDown() override {
    ui::TSettingsStore::EraseSection(QStringLiteral("Drives"));
    platform::ClearDrives();
    CurrentCatalogProgressForm() = nullptr;
    app::testing::TCatalogStoreTest::TearDown();
  }

  void SetOption(const char* field, const std::string& value) {
    query::TIsamTable table;
    table.SetDatabaseName(Program.Folder);
    table.SetTableName("CatalogConfigs");
    table.Open();
    table.BeginKeyEntry();
    table.FieldByName("CatalogName").SetAsString("DISKS");
    ASSERT_TRUE(table.SeekKey());
    table.Edit();
    table.FieldByName(field).SetAsString(value);
    table.Post();
    table.Close();
  }

  // A file on drive X:, last written at 2001-02-03 04:05:06.
  void Write(const std::string& path, const std::string& bytes) {
    const std::string native = root_ + path;
    std::filesystem::create_directories(std::filesystem::path(native).parent_path());
    std::ofstream(native, std::ios::binary) << bytes;
    Touch(native);
  }
  static void Touch(const std::string& native, int day = 3) {
    struct tm local {};
    local.tm_year = 101, local.tm_mon = 1, local.tm_mday = day;
    local.tm_hour = 4, local.tm_min = 5, local.tm_sec = 6, local.tm_isdst = -1;
    const time_t t = ::mktime(&local);
    const timespec times[2] = {{t, 0}, {t, 0}};
    ::utimensat(AT_FDCWD, native.c_str(), times, 0);
  }
  // An archive made by a real tool from small files, at path on drive X:.
  void Archive(const std::string& tool, const std::string& path, const std::vector<std::string>& members) {
    const std::string stage = Stage.Folder;
    std::string names;
    for (const std::string& m : members) {
      std::ofstream(stage + m, std::ios::binary) << "member " << m;
      Touch(stage + m);
      names += " '" + m + "'";
    }
    const std::string target = root_ + path;
    std::filesystem::create_directories(std::filesystem::path(target).parent_path());
    std::string command;
    if (tool == "zip") command = "zip -q -X '" + target + "'" + names;
    if (tool == "arj") command = "arj a -y '" + target + "'" + names + " >/dev/null 2>&1";
    if (tool == "gcab") command = "gcab -c '" + target + "'" + names;
    ASSERT_EQ(std::system(("cd '" + stage + "' && " + command).c_str()), 0) << command;
    for (const std::string& m : members) std::filesystem::remove(stage + m);
    Touch(target);
  }

  std::string root_;
  query::testing::TTestFolder Drive;
  query::testing::TTestFolder Stage;
};

}  // namespace cataloging::testing
