// The directory of a disk after a read of three made-up entries, for the
// tests of its text file and printout: a plain file with a two-line
// comment, an archive and one entry inside it.
#pragma once

#include <gtest/gtest.h>

#include <QLineEdit>

#include <memory>

#include "cataloging/catalog_progress_form.h"
#include "cataloging/isam_scan_table.h"
#include "reports/show_directory_form.h"
#include "reports/volume_fixture_testing.h"
#include "ui/drive_combo.h"

namespace reports::directory_testing {

class TDirectoryFixtureTest : public volume_testing::TVolumeFixtureTest {
 protected:
  void SetUp() override {
    volume_testing::TVolumeFixtureTest::SetUp();
    MapDrive('D', {"\\README.TXT"});
    DirectoryScanner() = [](cataloging::TCatalogProgressForm& form) {
      cataloging::TCatalogRunState& s = form.Run.State;
      s.ShowDirectoryMode = true;
      cataloging::TIsamScanTable table(form.Run);
      if (!table.CreateScanTable()) return false;
      table.AddScanEntry("README.TXT", "\\", "", 1200, 37800, 0.25, 0x21, "First line\r\nSecond line");
      table.AddScanEntry("DOCS.ZIP", "\\ARCH", "", 300, 37800, 0.25, 0x20, "");
      table.AddScanEntry("NOTE.TXT", "\\ARCH", "DOCS.ZIP", 50, 37800, 0.25, 0, "From the archive");
      s.DisplayVolumeLabel = "PHOTOS";
      s.DiskSizeBytes = 1000000;
      s.DiskFreeBytes = 250000;
      s.ScannedFiles = 12;
      s.ScannedFileBytes = 700000;
      s.ScannedArchiveEntries = 5;
      return true;
    };
  }
  void TearDown() override {
    form_.reset();
    DirectoryScanner() = nullptr;
    volume_testing::TVolumeFixtureTest::TearDown();
  }

  // The window on its listing of drive D:, from the root.
  TShowDirectoryForm& Listing() {
    form_ = std::make_unique<TShowDirectoryForm>();
    form_->show();
    EXPECT_TRUE(form_->DriveComboBox->SetDrive('D'));
    form_->StartDir->setText(QStringLiteral("\\"));
    form_->BitBtn1Click();
    EXPECT_TRUE(form_->ResultsShown);
    return *form_;
  }

 private:
  std::unique_ptr<TShowDirectoryForm> form_;
};

}  // namespace reports::directory_testing
