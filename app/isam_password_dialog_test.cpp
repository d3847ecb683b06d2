/*
 * Drives the password dialog against the default session and checks what the engine's session
 * holds afterwards. The first test works the buttons of a dialog that is never shown; the second
 * goes the way a session does, through the installed hook and scripted modal showings.
 */
#include "app/isam_password_dialog.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "query/isam_session.h"
#include "storage/tables/data_session.h"
#include "ui/script_testing.h"

namespace app {
namespace {

// Activates the shared default session for each test and deactivates it afterwards. The hook is
// static and would outlive the test that installed it, so TearDown sets it back to null. Holds
// asks the engine's session, not the dialog, so it proves that a password really arrived.
class PasswordDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { Session.SetActive(true); }
  void TearDown() override {
    Session.SetActive(false);
    query::TIsamSession::PasswordDialog = nullptr;
  }
  bool Holds(const std::string& password) { return Session.EngineSession()->HasPassword(password); }

  query::TIsamSession& Session = query::GetDefaultSession();
};

TEST_F(PasswordDialogTest, ButtonsFollowTheEditAndChangeTheSessionsPasswords) {
  TIsamPasswordDialog dialog(Session);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Enter password"));
  EXPECT_EQ(dialog.PasswordGroup->title(), QStringLiteral("Password"));
  EXPECT_EQ(dialog.Edit->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(dialog.AddButton->isEnabled());
  EXPECT_FALSE(dialog.RemoveButton->isEnabled());
  EXPECT_FALSE(dialog.OKButton->isEnabled());
  // Remove all does not depend on the edit, so it is enabled from the start.
  EXPECT_TRUE(dialog.RemoveAllButton->isEnabled());

  QTest::keyClicks(dialog.Edit, QStringLiteral("alpha"));
  EXPECT_TRUE(dialog.AddButton->isEnabled() && dialog.RemoveButton->isEnabled() && dialog.OKButton->isEnabled());
  dialog.AddButton->click();
  EXPECT_TRUE(Holds("alpha"));
  EXPECT_TRUE(dialog.Edit->text().isEmpty());
  // A password added during this showing keeps OK open with an empty edit.
  EXPECT_FALSE(dialog.AddButton->isEnabled());
  EXPECT_TRUE(dialog.OKButton->isEnabled());

  QTest::keyClicks(dialog.Edit, QStringLiteral("beta"));
  dialog.AddButton->click();
  // Typed again because Remove works on the typed password, not on a selection; "beta" must
  // survive it.
  QTest::keyClicks(dialog.Edit, QStringLiteral("alpha"));
  dialog.RemoveButton->click();
  EXPECT_FALSE(Holds("alpha"));
  EXPECT_TRUE(Holds("beta"));
  EXPECT_TRUE(dialog.Edit->text().isEmpty());

  QTest::keyClicks(dialog.Edit, QStringLiteral("gamma"));
  dialog.RemoveAllButton->click();
  EXPECT_FALSE(Holds("beta"));
  EXPECT_EQ(dialog.Edit->text(), QStringLiteral("gamma"));  // remove all keeps the edit
}

TEST_F(PasswordDialogTest, TheSessionAsksThroughTheInstalledDialog) {
  InstallPasswordDialog();
  ui::ScriptModal script;
  script.Answer<TIsamPasswordDialog>(QStringLiteral("TIsamPasswordDialog"), [](TIsamPasswordDialog& shown) {
    QTest::keyClicks(shown.Edit, QStringLiteral("secret"));
    shown.OKButton->click();
    return ui::mrNone;
  });
  // The second question is left by Cancel with text still in the edit: that text must not reach
  // the session, and AskPassword must report false.
  script.Answer<TIsamPasswordDialog>(QStringLiteral("TIsamPasswordDialog"), [](TIsamPasswordDialog& shown) {
    QTest::keyClicks(shown.Edit, QStringLiteral("other"));
    shown.CancelButton->click();
    return ui::mrNone;
  });
  EXPECT_TRUE(Session.AskPassword());
  EXPECT_TRUE(Holds("secret"));
  EXPECT_FALSE(Session.AskPassword());
  EXPECT_FALSE(Holds("other"));
}

}  // namespace
}  // namespace app
