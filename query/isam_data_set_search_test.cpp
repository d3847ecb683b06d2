/*
 * Runs filters, find, locate and lookup against a small in-memory table whose four records are few
 * enough to predict each result by hand. The fixture fills the table through the dataset itself
 * and leaves it on the first record. The tests then move to a known record, call one operation,
 * and check both its result and where the dataset stands afterwards. Several also count the
 * filters attached to the engine cursor, since a temporary filter left behind would hide records
 * from whatever runs next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/database_error.h"
#include "data/exception_handler.h"
#include "query/isam_data_set.h"
#include "query/isam_table.h"
#include "query/isam_testing.h"
#include "storage/runtime/engine_error.h"

namespace query {
namespace {

using testing::TIndexSpec;
using testing::TSessionTest;
using testing::TTestDataSet;

// Opens the table with a primary index on Name, so the records run abc.txt, abcd.doc, beta.bin,
// gamma. Going by Size the order would be abcd.doc, beta.bin, abc.txt, gamma, which keeps the two
// orders apart.
class SearchTest : public TSessionTest {
 protected:
  void SetUp() override {
    const TIndexSpec primary{"", {1}, true, true};
    testing::CreateTestTable("Memory", "Files", {{"Name", 1, 20}, {"Size", 6}, {"Kind", 1, 10}}, {{"BySize", {2}}},
                             &primary);
    Files.SetDatabaseName("Memory");
    Files.TableName = "Files";
    Files.Open();
    const std::tuple<const char*, int, const char*> rows[] = {
        {"abc.txt", 30, "text"}, {"abcd.doc", 10, "Doc"}, {"beta.bin", 20, "binary"}, {"gamma", 40, "text"}};
    for (const auto& [name, size, kind] : rows) {
      Files.Append();
      Files.FieldByName("Name").SetAsString(name);
      Files.FieldByName("Size").SetAsInteger(size);
      Files.FieldByName("Kind").SetAsString(kind);
      Files.Post();
    }
    Files.First();
  }
  void TearDown() override {
    // The dataset lets go of its cursor before the base class takes the session down.
    Files.Close();
    TSessionTest::TearDown();
  }
  std::string Name() { return Files.FieldByName("Name").AsString(); }
  // The names of the records the dataset shows, in order.
  std::string Names() {
    std::string names;
    // Walking the records moves the dataset and leaves it at the end, so tests that care about the
    // position must set it again.
    for (Files.First(); !Files.Eof(); Files.Next()) names += (names.empty() ? "" : " ") + Name();
    return names;
  }

  TTestDataSet Files;
};

TEST_F(SearchTest, LocateThroughTheCurrentIndexOrRecordByRecord) {
  struct TCase {
    const char* Fields;
    std::vector<data::TVariant> Values;
    uint8_t Options;
    const char* Expected;  // nullptr: not found
  };
  // The same text can go two ways. "abc*" with a partial key fails on the index, as no name
  // contains an asterisk, but as a filter it loses the asterisk and matches the first three
  // letters of abc.txt.
  const TCase cases[] = {
      // the primary index ignores case, so a case-insensitive locate uses it
      {"Name", {std::string("BETA.BIN")}, data::loCaseInsensitive, "beta.bin"},
      {"Name", {std::string("abcd")}, data::loCaseInsensitive | data::loPartialKey, "abcd.doc"},
      // through an index the '*' is part of the prefix
      {"Name", {std::string("abc*")}, data::loCaseInsensitive | data::loPartialKey, nullptr},
      // no fitting index: the values are compared record by record
      {"Name", {std::string("BETA.BIN")}, 0, nullptr},
      {"Name", {std::string("beta.bin")}, 0, "beta.bin"},
      {"Name", {std::string("abc*")}, data::loPartialKey, "abc.txt"},
      {"Kind", {std::string("doc")}, data::loCaseInsensitive, "abcd.doc"},
      {"Size;Kind", {int64_t{40}, std::string("text")}, 0, "gamma"},
      {"Size", {int64_t{41}}, 0, nullptr},
  };
  for (const TCase& c : cases) {
    // Starting on gamma, a failed locate must leave gamma current and a successful one mostly has
    // to move up.
    Files.Last();
    const bool found = Files.Locate(c.Fields, c.Values, c.Options);
    EXPECT_EQ(found, c.Expected != nullptr) << c.Fields << " " << data::VarToStr(c.Values[0]);
    EXPECT_EQ(Files.Found(), found);
    EXPECT_EQ(Name(), c.Expected != nullptr ? c.Expected : "gamma") << data::VarToStr(c.Values[0]);
    // No filter was set here, so anything in the list would be a leftover of the locate.
    EXPECT_TRUE(Files.Handle()->Filters.empty());
  }
}

TEST_F(SearchTest, LookupReturnsAValueWithoutMoving) {
  // Starts on the second record, which is none of those looked up, so any move would show.
  Files.First();
  Files.Next();
  EXPECT_EQ(data::VarToStr(Files.Lookup("Name", {std::string("gamma")}, "Kind")), "text");
  EXPECT_EQ(data::VarToStr(Files.Lookup("Size", {int64_t{20}}, "Name")), "beta.bin");
  EXPECT_TRUE(data::VarIsNull(Files.Lookup("Name", {std::string("delta")}, "Kind")));
  EXPECT_EQ(Name(), "abcd.doc");
  // Stepping on proves more than the name check above: the engine cursor, too, is back at
  // abcd.doc, although the lookups had used it for searching.
  Files.Next();
  EXPECT_EQ(Name(), "beta.bin");
}

TEST_F(SearchTest, LocateAndLookupHonourTheFilter) {
  // Leaves abc.txt and gamma visible, the two records of kind "text".
  Files.SetFilterText("Kind = 'text'");
  Files.SetFiltered(true);
  struct TCase {
    const char* Fields;
    data::TVariant Value;
    uint8_t Options;
    const char* Expected;  // nullptr: not found
  };
  const TCase cases[] = {
      {"Name", std::string("abcd.doc"), data::loCaseInsensitive, nullptr},  // through the index
      {"Name", std::string("GAMMA"), data::loCaseInsensitive, "gamma"},
      {"Size", int64_t{10}, 0, nullptr},  // through a temporary filter
      {"Size", int64_t{40}, 0, "gamma"},
      {"Name", std::string("ab*"), 0, "abc.txt"},
      {"Kind", std::string("*"), 0, "abc.txt"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Fields) + " " + data::VarToStr(c.Value));
    // Each case starts on abc.txt, which must still be current when nothing is found.
    Files.First();
    EXPECT_EQ(Files.Locate(c.Fields, {c.Value}, c.Options), c.Expected != nullptr);
    EXPECT_EQ(Name(), c.Expected != nullptr ? c.Expected : "abc.txt");
    // The one filter left is that of the filter text.
    EXPECT_EQ(Files.Handle()->Filters.size(), 1u);  // the temporary filter is gone
  }
  // abcd.doc holds this value but is hidden by the filter; the same lookup succeeds once Filtered
  // is off.
  EXPECT_TRUE(data::VarIsNull(Files.Lookup("Kind", {std::string("Doc")}, "Name")));
  EXPECT_EQ(data::VarToStr(Files.Lookup("Size", {int64_t{40}}, "Name")), "gamma");
  Files.SetFiltered(false);
  EXPECT_EQ(data::VarToStr(Files.Lookup("Kind", {std::string("Doc")}, "Name")), "abcd.doc");
}

TEST_F(SearchTest, ATablesSearchCursorOnAnotherIndexHonoursTheFilter) {
  Files.Close();
  TIsamTable table;
  table.SetDatabaseName("Memory");
  table.SetTableName("Files");
  // Text and Filtered are set while the table is closed, so the search cursor has to honour a
  // filter that came into force at opening.
  table.SetFilterText("Kind = 'text'");
  table.SetFiltered(true);
  table.Open();
  // Size has an index of its own: the search goes through a clone on it.
  EXPECT_FALSE(table.Locate("Size", {int64_t{10}}, 0));
  EXPECT_TRUE(table.Locate("Size", {int64_t{40}}, 0));
  EXPECT_EQ(table.FieldByName("Name").AsString(), "gamma");
  // Size 20 belongs to beta.bin, whose kind is "binary", so the filter hides it from the lookup as
  // well.
  EXPECT_TRUE(data::VarIsNull(table.Lookup("Size", {int64_t{20}}, "Name")));
  EXPECT_EQ(data::VarToStr(table.Lookup("Size", {int64_t{30}}, "Name")), "abc.txt");
  table.Close();
}

TEST_F(SearchTest, LookupOfSeveralFieldsGivesTheirValuesInOrder) {
  Files.First();
  // Kind alone matches abc.txt and gamma; Size 40 decides for gamma, so both conditions must hold.
  auto values = Files.LookupValues("Kind;Size", {std::string("text"), int64_t{40}}, "Name;Size;Kind");
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(data::VarToStr(values[0]), "gamma");
  // Reading the variant as int64_t also checks its type: integer fields deliver 64-bit values.
  EXPECT_EQ(std::get<int64_t>(values[1]), 40);
  EXPECT_EQ(data::VarToStr(values[2]), "text");
  // No record has this size, so the list keeps its length of two and holds nulls.
  values = Files.LookupValues("Size", {int64_t{99}}, "Name;Kind");
  ASSERT_EQ(values.size(), 2u);
  EXPECT_TRUE(data::VarIsNull(values[0]) && data::VarIsNull(values[1]));
  EXPECT_EQ(Name(), "abc.txt");
  // Size 40 exists, so the error can only come from the unknown result field.
  EXPECT_THROW(Files.LookupValues("Size", {int64_t{40}}, "Name;Nothing"), data::EDatabaseError);
}

TEST_F(SearchTest, FindStepsAndFilterSettingsGoToTheFirstRecord) {
  // With neither text nor handler there is nothing to filter, and find steps through all the
  // records.
  EXPECT_TRUE(Files.FindLast());
  EXPECT_EQ(Name(), "gamma");
  EXPECT_TRUE(Files.FindPrior());
  EXPECT_EQ(Name(), "beta.bin");
  EXPECT_TRUE(Files.FindFirst());
  EXPECT_EQ(Name(), "abc.txt");
  EXPECT_TRUE(Files.FindNext());
  EXPECT_EQ(Name(), "abcd.doc");

  Files.Last();
  Files.SetFiltered(false);  // the same value still moves to the first record
  EXPECT_EQ(Name(), "abc.txt");
  // Stored while Filtered is off, so it hides nothing yet and does not move the dataset.
  Files.SetFilterText("Size > 10");
  EXPECT_EQ(Files.Filter(), "Size > 10");
  Files.Last();
  // The edit of gamma is still open when Filtered is set. Browse mode is restored first, which
  // posts the new size, and then the dataset goes to the first record.
  Files.Edit();
  Files.FieldByName("Size").SetAsInteger(41);
  Files.SetFiltered(true);  // leaves edit state, posting
  EXPECT_EQ(Files.State(), data::dsBrowse);
  EXPECT_EQ(Name(), "abc.txt");
  // The posted value must be found in the table again after moving away and back.
  Files.Last();
  EXPECT_EQ(Files.FieldByName("Size").AsInteger(), 41);
}

TEST_F(SearchTest, TheFilterTextRestrictsRowsAndCountWhileFiltered) {
  struct TCase {
    const char* Text;
    uint8_t Options;
    const char* Shown;
    int Count;
  };
  const TCase cases[] = {
      {"Size > 15", 0, "abc.txt beta.bin gamma", 3},
      {"Kind = 'TEXT'", 0, "", 0},
      {"Kind = 'TEXT'", data::foCaseInsensitive, "abc.txt gamma", 2},
      // a trailing '*' matches the beginning, unless partial compares are off
      {"Name = 'abc*'", 0, "abc.txt abcd.doc", 2},
      {"Name = 'abc*'", data::foNoPartialCompare, "", 0},
      {"(Size < 25) and (Kind <> 'Doc')", 0, "beta.bin", 1},
  };
  Files.SetFiltered(true);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    // Options go first, and that order tests something: where two cases share a text,
    // SetFilterText returns early, so the new result can only come from the filter that
    // SetFilterOptions rebuilt.
    Files.SetFilterOptions(c.Options);
    Files.SetFilterText(c.Text);
    EXPECT_EQ(Names(), c.Shown);
    // The count must agree with the walk, so the engine has to count filtered records and not the
    // whole table.
    EXPECT_EQ(Files.RecordCount(), c.Count);
  }
  Files.SetFilterText("Size > 15");
  Files.SetFiltered(false);
  EXPECT_EQ(Names(), "abc.txt abcd.doc beta.bin gamma");
  EXPECT_EQ(Files.RecordCount(), 4);
  Files.SetFiltered(true);
  EXPECT_EQ(Files.RecordCount(), 3);
  // An invalid text changes nothing; an empty one lifts the filter.
  EXPECT_THROW(Files.SetFilterText("Size >"), storage::EIsamEngineError);
  // The new filter is built before the old one is replaced, so the failed text leaves both the
  // property and the active filter as they were.
  EXPECT_EQ(Files.Filter(), "Size > 15");
  EXPECT_EQ(Files.RecordCount(), 3);
  Files.SetFilterText("");
  EXPECT_EQ(Files.RecordCount(), 4);
  // Empty text attaches no filter at all, rather than one that accepts everything.
  EXPECT_TRUE(Files.Handle()->Filters.empty());
}

TEST_F(SearchTest, OnFilterRecordReadsTheRecordBeingFiltered) {
  std::vector<std::string> seen;
  Files.SetOnFilterRecord([&](data::TDataSet& dataSet, bool& accept) {
    // Inside the handler the dataset must report the filter state, in which fields read the record
    // under test.
    EXPECT_EQ(dataSet.State(), data::dsFilter);
    seen.push_back(dataSet.FieldByName("Name").AsString());
    accept = dataSet.FieldByName("Size").AsInteger() >= 20;
  });
  EXPECT_EQ(Names(), "abc.txt abcd.doc beta.bin gamma");  // not filtered yet
  Files.SetFiltered(true);
  EXPECT_EQ(Names(), "abc.txt beta.bin gamma");
  // Four calls for four records, although both SetFiltered and Names read through the table: each
  // record was judged once and the answer kept.
  EXPECT_EQ(seen.size(), 4u);
  // Both filters hold together.
  Files.SetFilterText("Kind = 'text'");
  // beta.bin passes the handler with size 20 but fails the text, as its kind is "binary".
  EXPECT_EQ(Names(), "abc.txt gamma");
  // Taking the handler away must leave the text filter in force.
  Files.SetOnFilterRecord(nullptr);
  EXPECT_EQ(Names(), "abc.txt gamma");
}

TEST_F(SearchTest, AFailingFilterHandlerGoesToTheApplicationAndFilteringGoesOn) {
  std::vector<std::string> handled;
  data::SetApplicationExceptionHandler([&](const std::exception& error) { handled.push_back(error.what()); });
  // The record is judged by Accept as the handler left it when it failed.
  Files.SetOnFilterRecord([&](data::TDataSet& dataSet, bool& accept) {
    const int size = dataSet.FieldByName("Size").AsInteger();
    // Accept is already false when this throws, so gamma is refused. At size 10 the throw comes
    // with Accept still true, so abcd.doc stays.
    if (size == 40) {
      accept = false;
      throw std::runtime_error("refused " + dataSet.FieldByName("Name").AsString());
    }
    if (size == 10) throw std::runtime_error("kept " + dataSet.FieldByName("Name").AsString());
  });
  Files.SetFiltered(true);
  EXPECT_TRUE(Files.Filtered());
  EXPECT_EQ(Names(), "abc.txt abcd.doc beta.bin");
  const auto saw = [&](const char* message) {
    return std::find(handled.begin(), handled.end(), message) != handled.end();
  };
  EXPECT_TRUE(saw("refused gamma"));
  EXPECT_TRUE(saw("kept abcd.doc"));
  handled.clear();
  // From here only the find step itself can switch the handler on.
  Files.SetFiltered(false);
  // Find looks through the handler too and goes past the failing record.
  EXPECT_TRUE(Files.FindLast());
  EXPECT_EQ(Name(), "beta.bin");
  EXPECT_TRUE(saw("refused gamma"));
  // The handler refers to a local vector and would outlive it, so it must be taken off before the
  // test ends.
  data::SetApplicationExceptionHandler(nullptr);
}

TEST_F(SearchTest, FiltersSetWhileClosedApplyOnOpen) {
  Files.Close();
  // Size leaves abc.txt with 30 and gamma with 40, then the handler refuses gamma. Only both
  // filters together give the single name expected.
  Files.SetFilterText("Size >= 30");
  Files.SetOnFilterRecord([](data::TDataSet& dataSet, bool& accept) {
    accept = dataSet.FieldByName("Name").AsString() != "gamma";
  });
  Files.SetFiltered(true);
  Files.Open();
  EXPECT_EQ(Names(), "abc.txt");
  Files.SetFiltered(false);
  EXPECT_EQ(Names(), "abc.txt abcd.doc beta.bin gamma");
}

TEST_F(SearchTest, FindLooksThroughTheFiltersEvenWhenNotFiltered) {
  Files.SetFilterText("Kind = 'text'");
  EXPECT_TRUE(Files.FindFirst());
  EXPECT_EQ(Name(), "abc.txt");
  EXPECT_TRUE(Files.FindNext());
  EXPECT_EQ(Name(), "gamma");
  // gamma is the last record of kind "text", so there is nothing further to find.
  EXPECT_FALSE(Files.FindNext());
  EXPECT_FALSE(Files.Found());
  // Starts again from the end, so the failed step before it does no harm.
  EXPECT_TRUE(Files.FindLast());
  EXPECT_EQ(Name(), "gamma");
  EXPECT_TRUE(Files.FindPrior());
  EXPECT_EQ(Name(), "abc.txt");
  // The filter was on only for the steps.
  EXPECT_EQ(Files.RecordCount(), 4);
  // A plain step shows abcd.doc, which the find steps had passed over.
  Files.Next();
  EXPECT_EQ(Name(), "abcd.doc");
}

}  // namespace
}  // namespace query
