#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>

#include "storage/cursor/blob_buffer.h"
#include "storage/cursor/cursor_testing.h"
#include "storage/cursor/data_cursor.h"
#include "storage/expressions/field_types.h"
#include "storage/expressions/query_services.h"
#include "storage/index/key_encoding.h"

namespace storage {
namespace {

using testing::Field;
using testing::TCursorTest;

constexpr uint16_t kCode = 1, kTitle = 2, kMemo = 3;

class TextIndexTest : public TCursorTest {
 protected:
  void SetUp() override {
    TCursorTest::SetUp();
    testing::TTableSpec spec{.Fields = {Field("Code", kFieldInteger), Field("Title", kFieldString, 60),
                                        Field("Memo", kFieldBlob, 0, kSubtypeMemo)}};
    spec.Indexes[0].FieldNumbers[0] = kCode;
    spec.Indexes[kSysTextSlot].FieldCount = 2;
    spec.Indexes[kSysTextSlot].FieldNumbers[0] = kTitle;
    spec.Indexes[kSysTextSlot].FieldNumbers[1] = kMemo;
    Create("Books", spec);
    c = OpenCursor("Books");
  }

  // Whether slot 32 holds the word's key for the record ID.
  bool HasKey(uint16_t field, const std::string& word, int32_t id) {
    TDataCursor::TKeyBuffer key{};
    key[0] = 1;
    WordToKeyBytes(field, key.data() + 1);
    std::memcpy(key.data() + 3, word.data(), word.size());
    IntegerToKeyBytes(id, key.data() + 64);
    const uint8_t previous = c->IndexNumber();
    c->SelectIndexNumber(kSysTextSlot);
    const bool found = c->KeyExists(key.data());
    c->SelectIndexNumber(previous);
    return found;
  }
  int32_t Append(int32_t code, const std::string& title, const std::string& memo = {}) {
    std::vector<uint8_t> row = NewRecord(*c);
    SetInt(*c, row, kCode, code);
    SetText(*c, row, kTitle, title);
    if (!memo.empty()) {
      int32_t size = 0;
      EXPECT_EQ(c->OpenBlob(kMemo, row.data(), false, size, true, false, TBlobBuffer::kModeWrite), 0);
      EXPECT_EQ(c->PutBlob(kMemo, row.data(), false, static_cast<int32_t>(memo.size()),
                           reinterpret_cast<const uint8_t*>(memo.data()), 0),
                0);
    }
    c->AppendRecord(row.data(), true);
    return c->GetLastAutoIncValue();
  }
  // Positions on the record with the code and reads it.
  std::vector<uint8_t> GoTo(int32_t code) {
    std::vector<uint8_t> row = NewRecord(*c);
    SetInt(*c, row, kCode, code);
    EXPECT_TRUE(c->Find(false, row.data(), 1, false, 0, nullptr));
    EXPECT_EQ(c->GetCurrentRecord(row.data(), false), 0);
    return row;
  }
  std::unique_ptr<TDataCursor> c;
};

TEST_F(TextIndexTest, WordKeysFollowAppendModifyAndDelete) {
  const int32_t id = Append(1, "The cat-whisker tip", "Sea and sand");
  for (const char* word : {"CAT", "WHISKER", "TIP"}) EXPECT_TRUE(HasKey(kTitle, word, id)) << word;
  EXPECT_FALSE(HasKey(kTitle, "THE", id));  // a stop word
  EXPECT_TRUE(HasKey(kMemo, "SEA", id));
  EXPECT_FALSE(HasKey(kTitle, "SEA", id));

  std::vector<uint8_t> row = GoTo(1);
  SetText(*c, row, kTitle, "red green");
  c->ModifyRecord(row.data(), true, true);
  row = GoTo(1);
  EXPECT_FALSE(HasKey(kTitle, "CAT", id));
  SetText(*c, row, kTitle, "green blue");
  c->ModifyRecord(row.data(), true, true);
  EXPECT_FALSE(HasKey(kTitle, "RED", id));
  EXPECT_TRUE(HasKey(kTitle, "GREEN", id));
  EXPECT_TRUE(HasKey(kTitle, "BLUE", id));
  EXPECT_TRUE(c->CheckTextIndexKeys(GoTo(1).data()));
  c->SelectIndexNumber(0);  // the check leaves the cursor on the text index

  // The memo changed through an open value replaces its words.
  row = GoTo(1);
  int32_t size = 0;
  ASSERT_EQ(c->OpenBlob(kMemo, row.data(), false, size, false, false, TBlobBuffer::kModeWrite), 0);
  const std::string memo = "sand dune";
  ASSERT_EQ(c->TruncateBlob(kMemo, row.data(), false, 0), 0);
  ASSERT_EQ(c->PutBlob(kMemo, row.data(), false, static_cast<int32_t>(memo.size()),
                       reinterpret_cast<const uint8_t*>(memo.data()), 0),
            0);
  c->ModifyRecord(row.data(), true, true);
  EXPECT_FALSE(HasKey(kMemo, "SEA", id));
  EXPECT_TRUE(HasKey(kMemo, "SAND", id));
  EXPECT_TRUE(HasKey(kMemo, "DUNE", id));

  // Deleting without opening the memo still takes its words away.
  c->DeleteRecord(GoTo(1).data(), true);
  for (const char* word : {"GREEN", "BLUE"}) EXPECT_FALSE(HasKey(kTitle, word, id)) << word;
  for (const char* word : {"SAND", "DUNE"}) EXPECT_FALSE(HasKey(kMemo, word, id)) << word;
}

TEST_F(TextIndexTest, RandomEditsKeepTheKeysOfAModel) {
  const uint32_t seed = 20240611;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const char* vocabulary[] = {"red", "Green", "BLUE", "the", "cat", "dog", "tip", "sun"};
  auto text = [&] {
    std::string t;
    for (int n = static_cast<int>(random() % 4); n > 0; --n) t += std::string(vocabulary[random() % 8]) + " ";
    return t;
  };
  std::map<int32_t, std::pair<int32_t, std::string>> model;  // code -> id, title
  for (int step = 0; step < 60; ++step) {
    const int32_t code = static_cast<int32_t>(random() % 12);
    const std::string title = text();
    if (model.count(code) == 0) {
      model[code] = {Append(code, title), title};
    } else if (random() % 3 == 0) {
      c->DeleteRecord(GoTo(code).data(), true);
      model.erase(code);
    } else {
      std::vector<uint8_t> row = GoTo(code);
      SetText(*c, row, kTitle, title);
      c->ModifyRecord(row.data(), true, true);
      model[code].second = title;
    }
  }
  std::set<int32_t> ids;
  for (const auto& [code, entry] : model) ids.insert(entry.first);
  for (int32_t id = 1; id <= c->GetLastAutoIncValue(); ++id) {
    for (const char* word : {"RED", "GREEN", "BLUE", "THE", "CAT", "DOG", "TIP", "SUN"}) {
      bool expected = false;
      for (const auto& [code, entry] : model) {
        if (entry.first != id || std::string(word) == "THE") continue;
        std::string upper = entry.second;
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        expected = (" " + upper).find(" " + std::string(word) + " ") != std::string::npos;
      }
      EXPECT_EQ(HasKey(kTitle, word, id), expected) << word << " id " << id;
    }
  }
}

TEST_F(TextIndexTest, WordTestsThroughTheExpressionServices) {
  const TCursorServices& services = CursorServices();
  ASSERT_NE(services.TextSearch, nullptr);
  ASSERT_NE(services.TextOccurs, nullptr);
  struct TCase {
    std::string Search, Text;
    bool Found;
    int32_t Occurs;
  } cases[] = {
      {"whisk*", "whiskers and tails", true, 1},
      {"whisk", "whiskers and tails", false, 0},
      {"the cats", "cats", true, 1},
      {"*", "a * b", false, 0},
      {"cat*", "cat cats cat catalogue", true, 4},
      {"CAT dog", "a cat, a Cat and a dog", true, 3},
      {"", "anything", true, 0},
      {"cat bird", "cat", false, 1},
  };
  for (const TCase& t : cases) {
    EXPECT_EQ(services.TextSearch(c.get(), kTitle, t.Search.data(), static_cast<int32_t>(t.Search.size()),
                                  t.Text.data(), static_cast<int32_t>(t.Text.size())),
              t.Found)
        << t.Search << " in " << t.Text;
    EXPECT_EQ(services.TextOccurs(c.get(), kTitle, t.Search.data(), static_cast<int32_t>(t.Search.size()),
                                  t.Text.data(), static_cast<int32_t>(t.Text.size())),
              t.Occurs)
        << t.Search << " in " << t.Text;
  }
}

}  // namespace
}  // namespace storage
