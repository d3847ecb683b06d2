/*
 * Follows help requests from context number to opened page, first without any pages and then with
 * a small set. A replacement opener records file names instead of starting a browser.
 */
#include "ui/help.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ui/script_testing.h"

namespace ui {
namespace {

TEST(Help, ContextsMapToPagesAndMissingHelpIsReported) {
  QTemporaryDir dir;
  QStringList opened;
  SetHelpOpener([&](const QString& page) { opened << QFileInfo(page).fileName(); });
  // The folder does not exist yet, so the first request must end in the message.
  SetHelpFolder(dir.filePath(QStringLiteral("help")));
  {
    ScriptMessages messages;
    messages.Answer(QStringLiteral("Help is not installed"));
    ShowHelpContext(71);
    EXPECT_EQ(messages.Shown().size(), 1u);
    EXPECT_TRUE(opened.isEmpty());
  }
  QDir(dir.path()).mkpath(QStringLiteral("help"));
  // Empty files are enough, because only their existence is checked.
  for (const char* page : {"index.html", "keywords.html", "using-help.html", "topic-71.html"}) {
    QFile file(dir.filePath(QStringLiteral("help/") + QLatin1String(page)));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  ShowHelpContext(71);
  ShowHelpContext(74);  // no page of its own: the contents
  ShowHelpContents();
  ShowHelpIndex();
  ShowHelpOnHelp();
  EXPECT_EQ(opened, (QStringList{QStringLiteral("topic-71.html"), QStringLiteral("index.html"),
                                 QStringLiteral("index.html"), QStringLiteral("keywords.html"),
                                 QStringLiteral("using-help.html")}));
  // The override is static and would otherwise carry this temporary folder into later tests.
  SetHelpFolder(QString());
  // The recording opener refers to the local list, so it must not outlive this test.
  SetHelpOpener(nullptr);
}

}  // namespace
}  // namespace ui
