#include "tools/erase_specific_file_entries_form.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <string>
#include <vector>

#include "app/get_string_form.h"
#include "tools/tool_catalog_testing.h"
#include "ui/script_testing.h"

namespace tools {
namespace {

using V = std::vector<std::string>;

class EraseSpecificFileEntriesFormTest : public testing::TToolCatalogTest {
 protected:
  void SetUp() override {
    testing::TToolCatalogTest::SetUp();
    AddVolumes({{"VOL1", "", 100, 60, 40}});
    AddFiles({{"A.TXT", "VOL1", "\\", "", 10},
              {"B.DOC", "VOL1", "\\", "", 20},
              {"C.TXT", "VOL1", "\\", "X.ZIP", 30},
              {"D.BIN", "VOL1", "\\", "", 0}});
  }
  static std::string Text(QLabel* label) { return label->text().toStdString(); }
};

TEST_F(EraseSpecificFileEntriesFormTest, ErasesOnlyTheTaggedEntriesOfThePattern) {
  TEraseSpecificFileEntriesForm form;
  form.FormShow();
  EXPECT_EQ(form.Grid->rowCount(), 4);
  EXPECT_EQ(Text(form.FilesInListPanel), "4");
  EXPECT_EQ(Text(form.BytesInListPanel), "60");

  ui::ScriptMessages messages;
  messages.Answer(QStringLiteral("No Files Tagged"));
  form.EraseBtn->click();

  form.GridTagClick(1);
  EXPECT_EQ(Text(form.TaggedFilesPanel), "1");
  // A pattern change drops every tag; "&Tag All" tags what the pattern lets through.
  form.PatternEdit->setText(QStringLiteral("*.TXT"));
  form.PatternLeft();
  EXPECT_EQ(Text(form.TaggedFilesPanel), "0");
  EXPECT_EQ(Text(form.FilesInListPanel), "2");
  form.TagAllBtn->click();
  form.TagAllBtn->click();
  EXPECT_EQ(Text(form.TaggedFilesPanel), "2");
  EXPECT_EQ(Text(form.TaggedBytesPanel), "40");

  messages.Answer(QStringLiteral("This Operation Is Permanent - Are You Sure You Want To Continue?"), ui::mrNo);
  form.EraseBtn->click();
  EXPECT_EQ(Column("Test_CAT", "FileName").size(), 4u);
  messages.Answer(QStringLiteral("This Operation Is Permanent - Are You Sure You Want To Continue?"), ui::mrYes);
  form.EraseBtn->click();
  EXPECT_EQ(Column("Test_CAT", "FileName"), (V{"B.DOC", "D.BIN"}));
  EXPECT_EQ(Text(form.TaggedFilesPanel), "0");
  EXPECT_EQ(Text(form.FilesInListPanel), "0");
  // The volume row keeps its figures.
  EXPECT_EQ(Column("Test_SUM", "DiskUsed"), V{"60"});

  form.PatternEdit->setText(QStringLiteral("  "));
  form.PatternLeft();
  EXPECT_EQ(form.PatternEdit->text().toStdString(), "*");
  EXPECT_EQ(Text(form.FilesInListPanel), "2");
}

TEST_F(EraseSpecificFileEntriesFormTest, TagSeveralAsksForAMask) {
  TEraseSpecificFileEntriesForm form;
  form.FormShow();
  ui::ScriptModal modal;
  modal.Answer<app::TGetStringForm>(QStringLiteral("TGetStringForm"), [](app::TGetStringForm& f) {
    EXPECT_EQ(f.windowTitle().toStdString(), "Tag Several");
    f.SetText(QStringLiteral(" *.TXT "));
    return ui::mrOk;
  });
  modal.Answer<app::TGetStringForm>(QStringLiteral("TGetStringForm"), [](app::TGetStringForm& f) {
    f.SetText(QString());
    return ui::mrOk;
  });
  form.TagSeveralBtn->click();
  EXPECT_EQ(Text(form.TaggedFilesPanel), "2");
  form.TagSeveralBtn->click();
  EXPECT_EQ(Text(form.TaggedFilesPanel), "2");
}

}  // namespace
}  // namespace tools
