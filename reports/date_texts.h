#pragma once

// The shown texts of one date or time column's values, each formatted once
// while it stays in a small table: many files share a date, and formatting
// one costs more than finding it.

#include <cstdint>
#include <string>
#include <vector>

namespace data {
class TField;
}

namespace reports {

class TDateTexts {
 public:
  // The field's text as ui::FieldDisplayText gives it. The texts of a date
  // or time field without a text handler of its own are held by stored
  // value; a table serves one field at a time and forgets its texts when
  // given another.
  const std::string& Of(const data::TField& field);
  // Forgets every text (the display formats may have changed).
  void Clear();

 private:
  struct TPlace {
    uint64_t Stored = 0;
    bool Held = false;
    std::string Text;
  };
  std::vector<TPlace> places_;
  const data::TField* field_ = nullptr;
  std::string unheld_;
};

}  // namespace reports
