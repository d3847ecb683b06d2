#include "cataloging/resize_warning_form.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include <string>

#include "cataloging/catalog_update.h"
#include "cataloging/catalog_update_testing.h"
#include "ui/script_testing.h"

namespace cataloging {
namespace {

using testing::Rows;

TEST(ResizedLengths, EachFieldTakesTheLargestOfTableSettingAndLongestFound) {
  const app::TNameFieldLengths got = ResizedLengths({20, 64, 16}, {24, 20, 16}, {30, 10, 18});
  EXPECT_EQ(got.FileName, 30);
  EXPECT_EQ(got.FolderName, 64);
  EXPECT_EQ(got.ArchiveID, 18);
}

class ResizeWarningTest : public testing::TCatalogUpdateTest {
 protected:
  void SetUp() override {
    testing::TCatalogUpdateTest::SetUp();
    MakeCatalog("NARROW", {20, 20, 16});
    StartRun("VOL", {{std::string(30, 'n'), "\\short"}, {"x", "\\", std::string(18, 'a') }});
  }
  int FieldSize(const char* field) {
    query::TIsamTable& t = Open(app::CatalogTableName("NARROW"));
    const int size = t.FieldByName(field).Size();
    Table.reset();
    return size;
  }
};

TEST_F(ResizeWarningTest, WidthsThatSufficeShowNoWindow) {
  Form->Run.State.LongestFileNameLength = 20;
  Form->Run.State.LongestFolderNameLength = 20;
  Form->Run.State.LongestArchiveIDLength = 16;
  EXPECT_TRUE(CheckCatalogFieldSizes(*Form));
  EXPECT_FALSE(app::ProgramState().OperationAborted);
}

TEST_F(ResizeWarningTest, CancelStopsTheRunAndChangesNothing) {
  ui::ScriptModal modal;
  modal.Answer<TResizeWarningForm>(QStringLiteral("TResizeWarningForm"), [](TResizeWarningForm& w) {
    EXPECT_EQ(w.windowTitle().toStdString(), "Catalog Item Size Re-Adjustment(s) Required");
    EXPECT_EQ(w.CatalogFileNameLengthPanel->text().toStdString(), "20");
    EXPECT_EQ(w.FoundFileNameLengthPanel->text().toStdString(), "30");
    EXPECT_EQ(w.CatalogFolderNameLengthPanel->text().toStdString(), "20");
    EXPECT_EQ(w.FoundFolderNameLengthPanel->text().toStdString(), "6");
    EXPECT_EQ(w.CatalogArchiveIDLengthPanel->text().toStdString(), "16");
    EXPECT_EQ(w.FoundArchiveIDLengthPanel->text().toStdString(), "18");
    return ui::mrCancel;
  });
  EXPECT_FALSE(CheckCatalogFieldSizes(*Form));
  EXPECT_TRUE(app::ProgramState().OperationAborted);
  EXPECT_EQ(FieldSize("FileName"), 20);
  EXPECT_EQ(ConfigField("NARROW", "FileNameFieldLength"), "20");
}

TEST_F(ResizeWarningTest, AdjustWidensToTheLongestFoundAndTheRunGoesOn) {
  ui::ScriptModal modal;
  modal.Answer<TResizeWarningForm>(QStringLiteral("TResizeWarningForm"), [](TResizeWarningForm& w) {
    w.BitBtn1->click();
    return ui::mrNone;
  });
  ASSERT_TRUE(CheckCatalogFieldSizes(*Form));
  EXPECT_EQ(Form->CatalogConfigs.FieldByName("FileNameFieldLength").AsInteger(), 30);
  EXPECT_EQ(ConfigField("NARROW", "FolderNameFieldLength"), "20");
  EXPECT_EQ(ConfigField("NARROW", "ArchiveIDFieldLength"), "18");
  EXPECT_EQ(FieldSize("FileName"), 30);
  EXPECT_EQ(FieldSize("FolderName"), 20);
  EXPECT_EQ(FieldSize("ArchiveID"), 18);
  CommitCatalogUpdate(*Form, *Scan);
  EXPECT_EQ(CatalogRows(), (Rows{std::string(30, 'n') + "|\\short||VOL|10||",
                                 "x|\\|" + std::string(18, 'a') + "|VOL|10||"}));
}

TEST_F(ResizeWarningTest, AMissingConfigurationRecordCancels) {
  TResizeWarningForm window;
  app::ProgramState().CurrentCatalogName = "NOSUCH";
  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral("Cannot Find This Catalog's Configuration Record To Modify"));
  window.BitBtn1Click();
  EXPECT_EQ(window.ModalResult(), ui::mrCancel);
}

}  // namespace
}  // namespace cataloging
