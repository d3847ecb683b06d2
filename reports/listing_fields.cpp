/*
 * Adds display fields to a table, derived from its stored fields. Both public set-up functions
 * first create the stored fields, then the calculated ones, and last install an OnCalcFields
 * callback that fills them by name for the current record. The callbacks capture nothing from the
 * set-up call and work on the dataset they are given.
 */
#include "reports/listing_fields.h"

#include <cstdio>

#include "app/short_strings.h"
#include "data/field.h"
#include "reports/file_report_selection.h"

namespace reports {
namespace {

void AddStoredFields(query::TIsamTable& table) {
  table.FieldDefs().Updated = false;
  table.UpdateFieldDefs();
  table.CreateFields();
}

}  // namespace

// The upper and lower 16 bits are printed as two zero-padded groups: 0x1A2B3C4D gives "1A2B-3C4D"
// and 0x12 gives "0000-0012". That is 9 characters, the size given to SerialNumberStr.
std::string SerialNumberText(bool isNull, uint32_t serial) {
  if (isNull) return {};
  char text[16];
  std::snprintf(text, sizeof text, "%04X-%04X", serial >> 16, serial & 0xFFFFu);
  return text;
}

// Slack is the share of the occupied space that the files' own bytes do not account for. Size
// 1000, free 200 and used 600 give 200 of 800, or 25 percent. The first guard also keeps the
// divisor above zero.
double SlackPercent(int64_t size, int64_t freeBytes, int64_t used) {
  if (freeBytes >= size || used > size) return 0;
  return static_cast<double>(size - freeBytes - used) / static_cast<double>(size - freeBytes) * 100.0;
}

void AddSummaryDisplayFields(query::TIsamTable& table) {
  AddStoredFields(table);
  table.CreateField<data::TStringField>("SerialNumberStr", data::fkCalculated, 9);
  table.CreateField<data::TFloatField>("SlackSpace", data::fkCalculated);
  table.CreateField<data::TStringField>("CommentStr", data::fkCalculated, 200);
  table.OnCalcFields = [](data::TDataSet& ds) {
    const data::TField& serial = ds.FieldByName("SerialNumber");
    ds.FieldByName("SerialNumberStr")
        .SetAsString(SerialNumberText(serial.IsNull(), static_cast<uint32_t>(serial.AsLargeInt())));
    // Empty sizes read as 0.
    const auto bytes = [&ds](const char* name) {
      const data::TField& f = ds.FieldByName(name);
      return f.IsNull() ? int64_t{0} : f.AsLargeInt();
    };
    // With all three sizes empty, free equals size at 0 and SlackPercent returns 0 without
    // dividing.
    ds.FieldByName("SlackSpace").SetAsFloat(SlackPercent(bytes("DiskSize"), bytes("DiskFree"), bytes("DiskUsed")));
    ds.FieldByName("CommentStr").SetAsString(app::CommentFirstLine(ds.FieldByName("Comment").AsString()));
  };
}

// Without a categories table no CategoryDescription field is created. With one, the lookup matches
// CategoryCode against Code, and that table must stay alive as long as the field refers to it.
void AddFileDisplayFields(query::TIsamTable& table, query::TIsamTable* categories) {
  AddStoredFields(table);
  table.CreateField<data::TStringField>("AttributeStr", data::fkCalculated, 4);
  table.CreateField<data::TStringField>("CommentStr", data::fkCalculated, 200);
  if (categories != nullptr) {
    auto& description = table.CreateField<data::TStringField>("CategoryDescription", data::fkLookup, 30);
    description.LookupDataSet = categories;
    description.KeyFields = "CategoryCode";
    description.LookupKeyFields = "Code";
    description.LookupResultField = "Description";
  }
  table.OnCalcFields = [](data::TDataSet& ds) {
    const data::TField& attribute = ds.FieldByName("Attribute");
    ds.FieldByName("AttributeStr").SetAsString(app::AttributeLetters(attribute.IsNull() ? 0 : attribute.AsInteger()));
    ds.FieldByName("CommentStr").SetAsString(app::CommentFirstLine(ds.FieldByName("Comment").AsString()));
  };
}

}  // namespace reports
