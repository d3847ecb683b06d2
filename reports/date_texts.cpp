/*
 * Keeps formatted texts in a table of 4096 places, where a value hashing to an occupied place
 * replaces its text. A later call may overwrite the string a returned reference points to, so copy
 * a text that must last.
 */
#include "reports/date_texts.h"

#include "data/field.h"
#include "ui/db_field_text.h"

namespace reports {
namespace {

constexpr int kPlaceBits = 12;
constexpr size_t kPlaces = size_t{1} << kPlaceBits;

bool HeldByValue(const data::TField& field) {
  if (field.OnGetText || field.DataSize() > sizeof(uint64_t)) return false;
  const data::TFieldType type = field.DataType();
  return type == data::ftDate || type == data::ftTime || type == data::ftDateTime;
}

}  // namespace

const std::string& TDateTexts::Of(const data::TField& field) {
  static const std::string kNone;
  if (!HeldByValue(field)) {
    unheld_ = ui::FieldDisplayText(field);
    return unheld_;
  }
  if (&field != field_) {
    Clear();
    field_ = &field;
  }
  // Zeroed first, because a value shorter than eight bytes fills only part of it and the whole is
  // compared.
  uint64_t stored = 0;
  if (!field.GetData(&stored)) return kNone;
  // One place per value's hash; a value met again there is not formatted.
  if (places_.empty()) places_.resize(kPlaces);
  // The top 12 bits of the product give an index from 0 to 4095.
  TPlace& place = places_[(stored * 0x9E3779B97F4A7C15u) >> (64 - kPlaceBits)];
  if (!place.Held || place.Stored != stored) {
    place.Text = ui::FieldDisplayText(field);
    place.Stored = stored;
    place.Held = true;
  }
  return place.Text;
}

void TDateTexts::Clear() {
  for (TPlace& place : places_) place.Held = false;
  field_ = nullptr;
}

}  // namespace reports
