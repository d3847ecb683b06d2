#pragma once

#include <QString>

#include <functional>

namespace ui {

// The program's help: HTML pages in the folder help/ beside the executable.
// A context number n opens "topic-<n>.html"; contents "index.html", the
// index "keywords.html", help on help "using-help.html". A missing page
// falls back to the contents; without any help pages the user is told
// "Help is not installed".
void ShowHelpContext(int context);
void ShowHelpContents();
void ShowHelpIndex();
void ShowHelpOnHelp();

// The page a request opens, or empty when help is not installed.
QString HelpPageFor(int context);

// Where the help pages live (default: help/ beside the executable) and how a
// page is opened (default: the desktop's browser). Tests replace both.
void SetHelpFolder(const QString& folder);
QString HelpFolder();
void SetHelpOpener(std::function<void(const QString& page)> opener);

constexpr int kHelpContents = -1;
constexpr int kHelpIndex = -2;
constexpr int kHelpOnHelp = -3;

}  // namespace ui
