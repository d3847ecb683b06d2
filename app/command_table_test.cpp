/*
 * Holds the command table to its rules: ids and handlers are unique, lookups lead back to the same
 * row, and no command lacks a row. It then runs dispatch decisions against a list of cases and
 * follows one command's availability while its windows are registered and removed.
 */
#include "app/command_table.h"

#include <gtest/gtest.h>

#include <set>

#include "app/window_factory.h"

namespace app {
namespace {

TEST(CommandTable, EveryCommandHasOneRowAndOneHandler) {
  std::set<int> ids;
  std::set<std::string> handlers;
  for (const TCommandRow& row : CommandTable()) {
    // The second member of insert's result is false for a value already in the set, so a duplicate
    // fails here and its handler is printed.
    EXPECT_TRUE(ids.insert(static_cast<int>(row.Id)).second) << row.Handler;
    EXPECT_TRUE(handlers.insert(row.Handler).second) << row.Handler;
    // Comparing addresses shows that the lookup returns the table's own row, not an equal one
    // elsewhere.
    EXPECT_EQ(&CommandRow(row.Id), &row);
    EXPECT_EQ(FindCommandByHandler(QLatin1String(row.Handler)), &row);
  }
  // The enumerators count up from 0, so the last one plus 1 is their number. About has to stay
  // last in TCommand, or a command added after it could lack a row unnoticed.
  EXPECT_EQ(ids.size(), static_cast<size_t>(TCommand::About) + 1);
}

TEST(CommandTable, DispatchShowsTheFrameThenChecksCatalogThenReports) {
  const TCommandRow& label = CommandRow(TCommand::LabelADisk);          // frame 1, no catalog, refused
  const TCommandRow& compare = CommandRow(TCommand::CompareCatalogs);  // frame 3, catalog, refused
  const TCommandRow& report = CommandRow(TCommand::FilesForFileSpec);  // frame 2, catalog, allowed
  const TCommandRow& byCategory = CommandRow(TCommand::FilesByCategory);
  const TCommandRow& exit = CommandRow(TCommand::ExitProgram);
  struct Case {
    const char* name;
    const TCommandRow& row;
    int activeKind;
    std::string catalog;
    uint32_t reports;
    TDispatchDecision expected;
  };
  const Case cases[] = {
      {"label with a report open", label, 0, "", 1, {1, TDispatchStop::OpenReports}},
      {"label in its frame", label, 1, "", 0, {0, TDispatchStop::None}},
      {"compare without catalog", compare, 0, "", 1, {3, TDispatchStop::NoCatalog}},
      {"compare with a blank name", compare, 3, "   ", 0, {0, TDispatchStop::NoCatalog}},
      {"compare with reports", compare, 0, "Test", 2, {3, TDispatchStop::OpenReports}},
      {"report with reports", report, 1, "Test", 5, {2, TDispatchStop::None}},
      {"report without catalog", report, 2, "", 0, {0, TDispatchStop::NoCatalog}},
      {"category leaves the frame", byCategory, 4, "Test", 0, {0, TDispatchStop::None}},
      {"exit never refuses", exit, 3, "", 3, {0, TDispatchStop::None}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecideDispatch(c.row, c.activeKind, c.catalog, c.reports), c.expected);
  }
}

TEST(CommandTable, ACommandIsAvailableOnlyWhenItsWindowsAreRegistered) {
  const TCommandRow& byCategory = CommandRow(TCommand::FilesByCategory);
  // The registry is shared by the whole process, so this relies on neither window being registered
  // beforehand, and the test removes both again below. The makers return nullptr because only the
  // registered names matter.
  EXPECT_FALSE(CommandAvailable(byCategory));
  ReportWindows().Register(QStringLiteral("TGetCategoryForm"), [](QWidget*) { return nullptr; });
  EXPECT_FALSE(CommandAvailable(byCategory));
  ReportWindows().Register(QStringLiteral("TFileReportScreenForm"), [](QWidget*) { return nullptr; });
  EXPECT_TRUE(CommandAvailable(byCategory));
  ReportWindows().Unregister(QStringLiteral("TGetCategoryForm"));
  ReportWindows().Unregister(QStringLiteral("TFileReportScreenForm"));
  EXPECT_FALSE(CommandAvailable(byCategory));
  // Neither row lists a window, so both are available with nothing registered.
  EXPECT_TRUE(CommandAvailable(CommandRow(TCommand::SelectCreateCatalog)));
  EXPECT_TRUE(CommandAvailable(CommandRow(TCommand::About)));
}

}  // namespace
}  // namespace app
