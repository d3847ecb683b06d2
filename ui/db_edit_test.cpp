/*
 * Runs the data-aware controls against a small in-memory dataset. Each test binds a control to the
 * shared source, acts on it by key, mouse or signal, and then looks at the dataset's state and
 * field values. Moving between the two records checks the other direction, from the data to the
 * control.
 */
#include "ui/db_edit.h"

#include <QTest>

#include "data/memory_dataset_testing.h"
#include "ui/db_check_box.h"
#include "ui/db_combo_box.h"
#include "ui/db_memo.h"
#include "ui/db_spin_edit.h"
#include "ui/script_testing.h"

namespace ui {
namespace {

class DBControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data::DefineFileFields(files);
    // Neither row supplies a value for this field, so the tests that use it start from an empty
    // one.
    files.FieldDefs().Add("ExpandArchives", data::ftString, 10);
    data::AppendFileRows(files, {{"A.TXT", "VOL1", 1234, true, "one\r\ntwo"}, {"B.TXT", "VOL2", 20}});
  }
  data::TMemoryDataSet files;
  data::TDataSource source{&files};
};

TEST_F(DBControlsTest, EditShowsTypesAndWritesBack) {
  TDBEdit name;
  name.SetDataSource(&source);
  name.SetDataField("FileName");
  name.SetCharCase(ecUpperCase);
  EXPECT_EQ(name.text(), "A.TXT");
  EXPECT_EQ(name.maxLength(), 20);
  name.setCursorPosition(5);
  QTest::keyClicks(&name, "x");
  // The x arrives in upper case because of the character case set above.
  EXPECT_EQ(name.text(), "A.TXTX");
  EXPECT_EQ(files.State(), data::dsEdit);
  EXPECT_EQ(files.FieldByName("FileName").AsString(), "A.TXT");  // still pending
  files.Post();
  EXPECT_EQ(files.FieldByName("FileName").AsString(), "A.TXTX");
  files.Next();
  // The same control follows the dataset to the next record without being bound again.
  EXPECT_EQ(name.text(), "B.TXT");

  TDBEdit size;
  size.SetDataSource(&source);
  size.SetDataField("FileSize");
  size.SetDataReadOnly(true);
  files.FieldByName("FileSize").SetDisplayFormat("#,##0");
  files.First();
  EXPECT_EQ(size.text(), "1,234");
  QTest::keyClicks(&size, "9");
  // A read-only control must not start an edit, so the keystroke leaves the dataset browsing.
  EXPECT_EQ(files.State(), data::dsBrowse);

  // Without AutoEdit the link refuses to edit, and the control puts the field's text back in place
  // of the typed y.
  source.AutoEdit = false;
  QTest::keyClicks(&name, "y");
  EXPECT_EQ(name.text(), "A.TXTX");
  EXPECT_EQ(files.State(), data::dsBrowse);
}

TEST_F(DBControlsTest, CheckBoxWritesItsTexts) {
  TDBCheckBox tagged("Tagged");
  tagged.SetDataSource(&source);
  tagged.SetDataField("Tagged");
  // Fits the widget to its caption, so that a click in its middle lands on the part that reacts.
  tagged.adjustSize();
  EXPECT_TRUE(tagged.isChecked());
  QTest::mouseClick(&tagged, Qt::LeftButton);
  EXPECT_FALSE(tagged.isChecked());
  // Read before Post: a click writes to the field at once, unlike typing in the edit control.
  EXPECT_EQ(files.FieldByName("Tagged").AsString(), "False");
  files.Post();
  files.Next();
  EXPECT_FALSE(tagged.isChecked());
  files.First();
  EXPECT_FALSE(tagged.isChecked());

  // Any text field: checked exactly when it holds the checked text.
  TDBCheckBox text("Expand");
  // Both texts are set before the binding, since showing the field compares it with ValueChecked.
  text.ValueChecked = "Always";
  text.ValueUnchecked = "Never";
  text.SetDataSource(&source);
  text.SetDataField("ExpandArchives");
  text.adjustSize();
  EXPECT_FALSE(text.isChecked());
  QTest::mouseClick(&text, Qt::LeftButton);
  EXPECT_EQ(files.FieldByName("ExpandArchives").AsString(), "Always");
  EXPECT_TRUE(text.isChecked());
}

TEST_F(DBControlsTest, SpinEditKeepsToItsRange) {
  TDBSpinEdit size;
  size.SetRange(16, 2000);
  size.SetDataSource(&source);
  size.SetDataField("FileSize");
  EXPECT_EQ(size.value(), 1234);
  QTest::keyClick(&size, Qt::Key_Up);
  EXPECT_EQ(files.State(), data::dsEdit);
  files.Post();
  EXPECT_EQ(files.FieldByName("FileSize").AsInteger(), 1235);
  files.Next();
  EXPECT_EQ(size.value(), 20);
  // 5000 lies above the range, so its upper limit of 2000 is what reaches the field.
  size.setValue(5000);
  files.Post();
  EXPECT_EQ(files.FieldByName("FileSize").AsInteger(), 2000);
}

TEST_F(DBControlsTest, MemoKeepsLinesAsCarriageReturnLineFeed) {
  TDBMemo comment;
  comment.SetDataSource(&source);
  comment.SetDataField("Comment");
  // The control holds bare line feeds while the field keeps carriage return and line feed, so the
  // Return typed below must be stored as a pair.
  EXPECT_EQ(comment.toPlainText(), "one\ntwo");
  comment.moveCursor(QTextCursor::End);
  QTest::keyClick(&comment, Qt::Key_Return);
  QTest::keyClicks(&comment, "three");
  EXPECT_EQ(files.State(), data::dsEdit);
  EXPECT_EQ(comment.toPlainText(), "one\ntwo\nthree");
  files.Post();
  EXPECT_EQ(files.FieldByName("Comment").AsString(), "one\r\ntwo\r\nthree");
  files.Next();
  EXPECT_EQ(comment.toPlainText(), "");
}

TEST_F(DBControlsTest, ComboBoxWritesTheChosenItem) {
  TDBComboBox expand;
  expand.addItems({"Always", "Never", "On Demand"});
  expand.SetDataSource(&source);
  expand.SetDataField("ExpandArchives");
  EXPECT_EQ(expand.currentIndex(), -1);
  // Setting the index in code does not emit activated, so nothing is written yet. The signal then
  // names item 2 while item 0 is selected, and the control has to select item 2 itself.
  expand.setCurrentIndex(0);
  emit expand.activated(2);
  EXPECT_EQ(files.FieldByName("ExpandArchives").AsString(), "On Demand");
  EXPECT_EQ(expand.currentText(), "On Demand");
  files.Cancel();
  EXPECT_EQ(expand.currentIndex(), -1);
}

}  // namespace
}  // namespace ui
