/*
 * Runs the dialog modally with a script that clicks its buttons, then checks the tip order, the
 * modal result and that the check box choice reaches both the settings and a second dialog. A
 * separate test checks the header text.
 */
#include "ui/tips_dialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include "ui/script_testing.h"
#include "ui/settings.h"

namespace ui {
namespace {

TEST(TipsDialog, CyclesTipsAndRemembersShowAtStart) {
  TScopedConfigHome config;
  {
    ScriptModal windows;
    windows.Answer<TTipsDialog>(QStringLiteral("TTipsDialog"), [](TTipsDialog& d) {
      EXPECT_EQ(d.CurrentTip(), QStringLiteral("second"));
      // From the second of three tips, two clicks pass the third and come back to the first.
      d.NextButton->click();
      d.NextButton->click();
      EXPECT_EQ(d.CurrentTip(), QStringLiteral("first")) << "wraps around";
      d.ShowAtStartBox->setChecked(false);
      d.CloseButton->click();
      // The result expected below, mrOk, comes from the click on Close, not from this return
      // value.
      return mrNone;
    });
    TTipsDialog tips;
    tips.SetTips({QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")}, 1);
    EXPECT_TRUE(tips.ShowAtStart());
    tips.Execute();
    EXPECT_EQ(tips.ModalResult(), mrOk);
  }
  EXPECT_EQ(TSettingsStore::ReadString(QStringLiteral("TTipsDialog"), QStringLiteral("ShowAtStart.checked")),
            QStringLiteral("False"));
  // A new dialog starts with the box checked, so a cleared box after RestoreState must come from
  // the stored value.
  TTipsDialog again;
  again.RestoreState();
  EXPECT_FALSE(again.ShowAtStart());
}

}  // namespace
}  // namespace ui

namespace ui {
namespace {

TEST(TipsDialog, ShowsItsHeaderAboveTheTip) {
  TTipsDialog tips;
  EXPECT_EQ(tips.Header->text(), QStringLiteral("Did You Know?"));
}

}  // namespace
}  // namespace ui
