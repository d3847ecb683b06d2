#include "reports/date_texts.h"

#include <gtest/gtest.h>

#include <string>

#include "data/field.h"
#include "data/memory_dataset.h"
#include "platform/date_time.h"
#include "ui/db_field_text.h"

namespace reports {
namespace {

// Dates, times and moments, far more distinct values than the table has
// places, with runs of repeats and nulls between: every text must be the
// one the field shows, whatever value held the place before.
TEST(DateTexts, EveryValueShowsItsOwnTextWhateverHeldItsPlace) {
  data::TMemoryDataSet ds;
  ds.FieldDefs().Add("Day", data::ftDate, 0);
  ds.FieldDefs().Add("Clock", data::ftTime, 0);
  ds.FieldDefs().Add("Moment", data::ftDateTime, 0);
  ds.Open();
  for (int i = 0; i < 12000; ++i) {
    ds.Append();
    if (i % 97 != 0) {
      const int n = i % 11 == 0 ? 7 : i;  // a value coming back often
      ds.FieldByName("Day").SetAsDateTime(platform::EncodeDate(1990, 1, 1) + n * 3);
      ds.FieldByName("Clock").SetAsDateTime(((n * 7) % 86400) / 86400.0);
      ds.FieldByName("Moment").SetAsDateTime(platform::EncodeDate(2001, 5, 1) + n * 0.37);
    }
    ds.Post();
  }
  TDateTexts days, clocks, moments;
  const struct {
    const char* Name;
    TDateTexts& Texts;
  } columns[] = {{"Day", days}, {"Clock", clocks}, {"Moment", moments}};
  int row = 0;
  for (ds.First(); !ds.Eof(); ds.Next(), ++row)
    for (const auto& column : columns) {
      const data::TField& field = ds.FieldByName(column.Name);
      ASSERT_EQ(column.Texts.Of(field), ui::FieldDisplayText(field)) << column.Name << " row " << row;
    }
}

// The same stored value reads differently through two fields: a table
// handed another field must not give the first one's text.
TEST(DateTexts, AnotherFieldIsNotGivenTheTextsOfTheFirst) {
  data::TMemoryDataSet ds;
  ds.FieldDefs().Add("Year", data::ftDate, 0);
  ds.FieldDefs().Add("DayMonth", data::ftDate, 0);
  ds.Open();
  ds.FieldByName("Year").SetDisplayFormat("yyyy");
  ds.FieldByName("DayMonth").SetDisplayFormat("dd/mm");
  ds.Append();
  ds.FieldByName("Year").SetAsDateTime(platform::EncodeDate(2003, 7, 14));
  ds.FieldByName("DayMonth").SetAsDateTime(platform::EncodeDate(2003, 7, 14));
  ds.Post();
  TDateTexts texts;
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(texts.Of(ds.FieldByName("Year")), "2003");
    EXPECT_EQ(texts.Of(ds.FieldByName("DayMonth")), "14/07");
  }
}

TEST(DateTexts, ClearingTakesANewDisplayFormatAndAHandlerSpeaksForItsField) {
  data::TMemoryDataSet ds;
  ds.FieldDefs().Add("Day", data::ftDate, 0);
  ds.FieldDefs().Add("Handled", data::ftDate, 0);
  ds.Open();
  data::TField& day = ds.FieldByName("Day");
  data::TField& handled = ds.FieldByName("Handled");
  handled.OnGetText = [](const data::TField&, std::string& text, bool) { text = "by hand"; };
  ds.Append();
  day.SetAsDateTime(platform::EncodeDate(1999, 12, 31));
  ds.Post();
  TDateTexts texts;
  day.SetDisplayFormat("yyyy");
  EXPECT_EQ(texts.Of(day), "1999");
  day.SetDisplayFormat("mm");
  texts.Clear();
  EXPECT_EQ(texts.Of(day), "12");
  // A null value under a handler still asks the handler.
  EXPECT_EQ(texts.Of(handled), "by hand");
  EXPECT_EQ(texts.Of(day), "12");
}

}  // namespace
}  // namespace reports
