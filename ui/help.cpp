/*
 * Turns a help request into a page on disk and hands it to a replaceable opener. The public Show
 * functions all pass through Open, which asks HelpPageFor for the page and shows a message instead
 * when there is none. The folder override and the opener are static state shared by the whole
 * program, so a change lasts until the next one.
 */
#include "ui/help.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "ui/message_box.h"

namespace ui {
namespace {

constexpr const char* kNotInstalled = "Help is not installed";

QString& folderOverride() {
  static QString folder;
  return folder;
}

// Returns a reference, so the same function serves to call the opener and to replace it.
std::function<void(const QString&)>& opener() {
  static std::function<void(const QString&)> open = [](const QString& page) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(page));
  };
  return open;
}

QString PageName(int context) {
  switch (context) {
    case kHelpContents: return QStringLiteral("index.html");
    case kHelpIndex: return QStringLiteral("keywords.html");
    case kHelpOnHelp: return QStringLiteral("using-help.html");
    default:
      // Zero and negative numbers without a page of their own lead to the contents; 71 gives
      // "topic-71.html".
      if (context <= 0) return QStringLiteral("index.html");
      return QStringLiteral("topic-%1.html").arg(context);
  }
}

void Open(int context) {
  const QString page = HelpPageFor(context);
  if (page.isEmpty()) {
    ShowInformation(QString::fromLatin1(kNotInstalled));
    return;
  }
  opener()(page);
}

}  // namespace

QString HelpFolder() {
  if (!folderOverride().isEmpty()) return folderOverride();
  return QCoreApplication::applicationDirPath() + QStringLiteral("/help");
}

void SetHelpFolder(const QString& folder) { folderOverride() = folder; }

void SetHelpOpener(std::function<void(const QString& page)> open) { opener() = std::move(open); }

QString HelpPageFor(int context) {
  const QString folder = HelpFolder() + QLatin1Char('/');
  const QString page = folder + PageName(context);
  // The disk is checked on every request, so pages added while the program runs are found.
  if (QFileInfo(page).isFile()) return page;
  const QString contents = folder + PageName(kHelpContents);
  if (QFileInfo(contents).isFile()) return contents;
  return {};
}

void ShowHelpContext(int context) { Open(context); }
void ShowHelpContents() { Open(kHelpContents); }
void ShowHelpIndex() { Open(kHelpIndex); }
void ShowHelpOnHelp() { Open(kHelpOnHelp); }

}  // namespace ui
