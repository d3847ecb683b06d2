/*
 * Takes the shared wait window through two texts and two removals, checking the flag and the real
 * visibility side by side.
 */
#include "app/msg_form.h"

#include <QLabel>

#include "ui/script_testing.h"

namespace app {
namespace {

TEST(MsgForm, SecondShowReplacesTheTextInTheSameWindow) {
  TMsg& msg = Msg();
  EXPECT_EQ(&msg, &Msg());
  EXPECT_EQ(msg.windowTitle(), QStringLiteral("Message"));
  EXPECT_TRUE(msg.windowFlags() & Qt::FramelessWindowHint);
  // Holds only if earlier tests in this process left the shared window removed.
  EXPECT_FALSE(msg.MessageShown());

  msg.show_msg(QStringLiteral("Preparing For Catalog Update"));
  EXPECT_TRUE(msg.MessageShown());
  EXPECT_TRUE(msg.isVisible());
  msg.show_msg(QStringLiteral("Updating Catalog"));
  EXPECT_TRUE(msg.isVisible());
  EXPECT_EQ(msg.MsgText->text(), QStringLiteral("Updating Catalog"));

  msg.remove_msg();
  EXPECT_FALSE(msg.MessageShown());
  EXPECT_FALSE(msg.isVisible());
  // Removing a hidden window must change nothing.
  msg.remove_msg();
  EXPECT_FALSE(msg.isVisible());
}

}  // namespace
}  // namespace app
