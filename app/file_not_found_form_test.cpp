/*
 * Drives the File Not Found prompt with two mapped drives, C and E, each backed by a temporary
 * folder. Scripted answers press the buttons while the form is modal, and the tests then check the
 * modal result and the chosen drive.
 */
#include "app/file_not_found_form.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include "platform/volumes.h"
#include "ui/drive_combo.h"
#include "ui/ellipsis_panel.h"
#include "ui/script_testing.h"

namespace app {
namespace {

class FileNotFoundFormTest : public ::testing::Test {
 protected:
  // The drive table is global, so it is emptied before mapping and again in TearDown, which runs
  // before the temporary folders are deleted. The mapping must come before a form is built, as the
  // tests rely on its combo box listing these drives.
  void SetUp() override {
    platform::ClearDrives();
    platform::SetDriveFolder('C', c_.path().toStdString());
    platform::SetDriveFolder('E', e_.path().toStdString());
  }
  void TearDown() override { platform::ClearDrives(); }
  QTemporaryDir c_, e_;
};

TEST_F(FileNotFoundFormTest, RetryGivesTheDriveNowChosen) {
  TFileNotFoundForm form;
  EXPECT_EQ(form.windowTitle(), QStringLiteral("File Not Found"));
  EXPECT_EQ(form.HelpContext(), 93);
  QStringList texts;
  for (const QLabel* label : form.findChildren<QLabel*>()) texts << label->text();
  for (const char* text :
       {"Tallory Was Unable To Locate The File:", "On Drive",
        "Originally Cataloged Under The Volume Label",
        "(The Drive Above Is Originally Set To The Drive From Which The File Was Originally "
        "Cataloged, If It Exists)",
        "If You Wish To Try Again, Set The Drive Above To The Appropriate Drive (If Necessary), "
        "Make Sure The",
        "Disk Containing The File Is Inserted And Click ",
        "Or To Abort The File Open Operation, Click"})
    EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;

  // A lower-case letter is accepted, and Drive() gives it back as upper-case C in the script
  // below.
  EXPECT_TRUE(form.SetDrive('c'));
  form.SetFileName(QStringLiteral("\\GAMES\\DOOM\\DOOM.WAD"));
  form.SetVolumeLabel(QStringLiteral("GAMES"));
  EXPECT_EQ(form.FName->Caption(), QStringLiteral("\\GAMES\\DOOM\\DOOM.WAD"));
  EXPECT_EQ(form.VLabel->Caption(), QStringLiteral("GAMES"));

  // The two answers are used in order, one for each ShowModal call: the first picks a drive and
  // retries, the second cancels.
  ui::ScriptModal script;
  script.Answer<TFileNotFoundForm>(QStringLiteral("TFileNotFoundForm"),
                                   [](TFileNotFoundForm& shown) {
    EXPECT_EQ(shown.Drive(), 'C');
    // Index 1 is the second mapped drive, E, which Drive() must still report after the form has
    // closed.
    shown.DriveSelect->setCurrentIndex(1);
    shown.RetryBtn->click();
    // The click has already set the modal result, so the script adds none of its own.
    return ui::mrNone;
  });
  script.Answer(QStringLiteral("TFileNotFoundForm"), [](ui::TForm& shown) {
    static_cast<TFileNotFoundForm&>(shown).CancelBtn->click();
    return ui::mrNone;
  });
  EXPECT_EQ(form.ShowModal(), ui::mrRetry);
  EXPECT_EQ(form.Drive(), 'E');
  EXPECT_EQ(form.ShowModal(), ui::mrCancel);
}

TEST_F(FileNotFoundFormTest, UnmappedDriveKeepsTheFirst) {
  TFileNotFoundForm form;
  // Q is not mapped, so the call fails and the combo box stays on its first drive, C.
  EXPECT_FALSE(form.SetDrive('Q'));
  EXPECT_EQ(form.Drive(), 'C');
}

}  // namespace
}  // namespace app
