/*
 * Drives the settings dialogs as a user would and checks what saving or cancelling leaves behind.
 * Run registers a script for a window class and then shows the form modally, so the steps act on
 * the live widgets. Results are read in two places: the lists in ProgramState, which can change
 * while a dialog is still open, and the TalloryOptions table, read through Option. The validator
 * test needs no dialog and works on a bare TSpecListEditor.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QStyleOptionViewItem>
#include <QValidator>

#include <memory>
#include <QComboBox>
#include <QPushButton>
#include <QTableWidget>

#include <string>

#include "app/appearance_options_form.h"
#include "app/catalog_testing.h"
#include "app/include_exclude_form.h"
#include "app/program_state.h"
#include "app/spec_list_editor.h"
#include "app/tools_settings_form.h"
#include "ui/color_combo.h"
#include "ui/gradient_panel.h"
#include "ui/script_testing.h"

namespace app {
namespace {

class SettingsFormsTest : public testing::TCatalogStoreTest {
 protected:
  // Opens a table object of its own on each call, so the text is what was posted to the table, not
  // what a form still holds in its edit buffer.
  std::string Option(const char* field) {
    query::TIsamTable table;
    table.SetDatabaseName(Program.Folder);
    table.SetTableName("TalloryOptions");
    table.Open();
    return table.FieldByName(field).AsString();
  }
  template <class TWindow, class Fn>
  ui::TModalResult Run(TWindow& form, const char* windowClass, Fn steps) {
    // The script must be in place before ShowModal, which returns only when the dialog has closed;
    // steps is captured by reference and stays alive for that whole time.
    ui::ScriptModal script;
    script.Answer<TWindow>(QString::fromUtf8(windowClass), [&](TWindow& shown) { return steps(shown); });
    return form.ShowModal();
  }
};

TEST_F(SettingsFormsTest, IncludeSpecsAreSavedTrimmedOrRestoredWhenLeftUnsaved) {
  {
    TIncludeExcludeForm form;
    EXPECT_EQ(form.IncludeEditor->rowCount(), 20);
    Run(form, "TIncludeExcludeForm", [](TIncludeExcludeForm& shown) {
      shown.IncludeEditor->item(0, 0)->setText(QStringLiteral("  *.DOC  "));
      shown.ExcludeEditor->item(19, 0)->setText(QString(300, QChar('x')));
      shown.SaveBtn->click();
      return ui::mrNone;
    });
  }
  // Fields count from 01 and the arrays from 0: IncludeSpecs[0] pairs with IncludeSpec01,
  // ExcludeSpecs[19] with ExcludeSpec20. Setting an item's text from code involves no typing
  // validator, so all 300 characters arrive and are cut to 250 afterwards.
  EXPECT_EQ(ProgramState().IncludeSpecs[0], "*.DOC");
  EXPECT_EQ(ProgramState().ExcludeSpecs[19], std::string(250, 'x'));
  EXPECT_EQ(Option("IncludeSpec01"), "*.DOC");
  EXPECT_EQ(Option("ExcludeSpec20"), std::string(250, 'x'));

  // Edited, then closed by the title bar: memory and table as before.
  TIncludeExcludeForm form;
  Run(form, "TIncludeExcludeForm", [](TIncludeExcludeForm& shown) {
    shown.IncludeEditor->item(0, 0)->setText(QStringLiteral("*.TMP"));
    EXPECT_EQ(ProgramState().IncludeSpecs[0], "*.TMP") << "edited in place";
    shown.close();
    return ui::mrNone;
  });
  EXPECT_EQ(ProgramState().IncludeSpecs[0], "*.DOC");
  EXPECT_EQ(Option("IncludeSpec01"), "*.DOC");
}

TEST(SpecListEditor, APastTheLimitCharacterCannotBeTypedAndCaseIsForced) {
  std::string entries[2];
  struct Case {
    size_t maxBytes;
    bool upper;
    QString typed;
    QValidator::State state;
    QString shown;
  };
  // The limit counts UTF-8 bytes: "twelve chars" has 12 and is refused at 11, while the four
  // letters of the last case take 6 bytes and pass. Refused cases leave shown empty because only
  // accepted texts are compared.
  const Case cases[] = {
      {250, false, QString(250, QChar('a')), QValidator::Acceptable, QString(250, QChar('a'))},
      {250, false, QString(251, QChar('a')), QValidator::Invalid, {}},
      {11, true, QStringLiteral("backup*.x1"), QValidator::Acceptable, QStringLiteral("BACKUP*.X1")},
      {11, true, QStringLiteral("twelve chars"), QValidator::Invalid, {}},
      {11, true, QStringLiteral("d\u00e9j\u00e0"), QValidator::Acceptable, QStringLiteral("D\u00c9J\u00c0")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    TSpecListEditor editor(entries, 2, c.maxBytes, c.upper);
    QStyleOptionViewItem option;
    // Created without a parent widget, so the unique_ptr has to delete it.
    std::unique_ptr<QWidget> widget(editor.itemDelegate()->createEditor(nullptr, option, editor.model()->index(0, 0)));
    auto* edit = qobject_cast<QLineEdit*>(widget.get());
    ASSERT_NE(edit, nullptr);
    QString text = c.typed;
    int pos = 0;
    EXPECT_EQ(edit->validator()->validate(text, pos), c.state);
    if (c.state == QValidator::Acceptable) EXPECT_EQ(text, c.shown);
  }
}

TEST_F(SettingsFormsTest, SquelchDrivesChangeOnlyWhenSaved) {
  {
    TToolsSettingsForm form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Bonus Utility Settings"));
    // A ticked box reaches ProgramState only through SaveBtnClick. The volume text is stored there
    // at once, so closing unsaved has to read the old entry back from the table.
    Run(form, "TToolsSettingsForm", [](TToolsSettingsForm& shown) {
      shown.Drv[2]->setChecked(true);
      shown.Volsq->item(0, 0)->setText(QStringLiteral("backup*"));
      return ui::mrCancel;
    });
  }
  EXPECT_FALSE(ProgramState().OffloadSquelchDrives[2]);
  EXPECT_EQ(ProgramState().OffloadSquelchSpecs[0], "");
  EXPECT_EQ(Option("SquelchDrive03"), "False");

  TToolsSettingsForm form;
  Run(form, "TToolsSettingsForm", [](TToolsSettingsForm& shown) {
    shown.Drv[2]->setChecked(true);
    shown.DCDrv[25]->setChecked(true);
    // Trimmed, this is 12 characters long; upper-cased and cut to 11 it becomes BACKUP*XYZ9.
    shown.Volsq->item(0, 0)->setText(QStringLiteral(" backup*xyz99 "));
    shown.DCVolSQ->item(39, 0)->setText(QStringLiteral("temp"));
    shown.SaveBtn->click();
    return ui::mrNone;
  });
  EXPECT_TRUE(form.Saved);
  EXPECT_TRUE(ProgramState().OffloadSquelchDrives[2]);
  EXPECT_TRUE(ProgramState().CleanupSquelchDrives[25]);
  EXPECT_EQ(ProgramState().OffloadSquelchSpecs[0], "BACKUP*XYZ9") << "upper case, 11 characters";
  // Drive fields are numbered from 01 for drive A, so index 2 is SquelchDrive03 and index 25 is
  // DCSquelchDrive26.
  EXPECT_EQ(Option("SquelchDrive03"), "True");
  EXPECT_EQ(Option("DCSquelchDrive26"), "True");
  EXPECT_EQ(Option("SquelchSpec01"), "BACKUP*XYZ9");
  EXPECT_EQ(Option("DCSquelchSpec40"), "TEMP");
}

TEST_F(SettingsFormsTest, AppearanceDefaultsFillTheControlsAndTheSamplesFollow) {
  TAppearanceOptionsForm form;
  EXPECT_EQ(form.MainDirection->itemText(0), QStringLiteral("Left To Right"));
  EXPECT_EQ(form.MainDirection->itemText(1), QStringLiteral("Top To Bottom"));
  form.DefaultsBtn->click();
  EXPECT_EQ(form.MainFromColor->SelectedColor(), QColor(0, 128, 128));
  EXPECT_EQ(form.SubToColor->SelectedColor(), QColor(0, 0, 128));
  EXPECT_EQ(form.StatusHeaderColor->SelectedColor(), QColor(0, 0, 255));
  EXPECT_EQ(form.MainDirection->currentIndex(), 1);
  EXPECT_TRUE(form.ShowPanels->isChecked());
  EXPECT_EQ(form.MainSample->StartColor(), QColor(0, 128, 128));
  EXPECT_EQ(form.MainSample->Direction(), ui::TGradientPanel::Vertical);
  // Index 0, Left To Right, gives a horizontal gradient and index 1 a vertical one; the sample
  // follows the combo box without a save.
  form.SubDirection->setCurrentIndex(0);
  EXPECT_EQ(form.SubSample->Direction(), ui::TGradientPanel::Horizontal);
  // The script itself returns mrNone, so the expected mrCancel has to come from the button.
  EXPECT_EQ(Run(form, "TAppearanceOptionsForm",
                [](TAppearanceOptionsForm& shown) {
                  shown.CancelBtn->click();
                  return ui::mrNone;
                }),
            ui::mrCancel);
}

}  // namespace
}  // namespace app
