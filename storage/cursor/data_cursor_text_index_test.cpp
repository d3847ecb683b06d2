/*
 * Checks the word keys and the word tests from two sides: by looking up single keys in slot 32
 * after appends, edits and deletes, and by running text filters whose rows must be the same with
 * and without the index. Each test starts with an empty table Books and the cursor c. GoTo finds
 * records through index 0, so the cursor must not be left on the text index before it is called.
 * The last test opens a larger table in place of Books and swaps the shared cursor services for a
 * while, which it has to undo.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "platform/bytes.h"
#include "storage/cursor/blob_buffer.h"
#include "storage/cursor/cursor_testing.h"
#include "storage/cursor/data_cursor.h"
#include "storage/cursor/data_filter.h"
#include "storage/expressions/field_types.h"
#include "storage/expressions/query_services.h"
#include "storage/index/key_encoding.h"

namespace storage {
namespace {

using testing::Field;
using testing::TCursorTest;

// These numbers follow the order of the fields in SetUp, counted from 1, and must change with it.
constexpr uint16_t kCode = 1, kTitle = 2, kMemo = 3;

class TextIndexTest : public TCursorTest {
 protected:
  void SetUp() override {
    TCursorTest::SetUp();
    testing::TTableSpec spec{.Fields = {Field("Code", kFieldInteger), Field("Title", kFieldString, 60),
                                        Field("Memo", kFieldBlob, 0, kSubtypeMemo)}};
    // Index 0 on the code is the one GoTo searches.
    spec.Indexes[0].FieldNumbers[0] = kCode;
    spec.Indexes[kSysTextSlot].FieldCount = 2;
    spec.Indexes[kSysTextSlot].FieldNumbers[0] = kTitle;
    spec.Indexes[kSysTextSlot].FieldNumbers[1] = kMemo;
    Create("Books", spec);
    c = OpenCursor("Books");
  }

  // Whether slot 32 holds the word's key for the record ID.
  bool HasKey(uint16_t field, const std::string& word, int32_t id) {
    // The key is put together by hand, so a change in the layout of the stored keys shows up here.
    // Nothing maps the case, so the word must be given in capitals.
    TDataCursor::TKeyBuffer key{};
    key[0] = 1;
    WordToKeyBytes(field, key.data() + 1);
    std::memcpy(key.data() + 3, word.data(), word.size());
    IntegerToKeyBytes(id, key.data() + 64);
    // The earlier index is selected again afterwards, so a check may stand between two GoTo calls.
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
    // The memo must be written before the record is appended, because its words are taken from the
    // open value at that moment. Without a memo text the field is not opened at all.
    if (!memo.empty()) {
      int32_t size = 0;
      EXPECT_EQ(c->OpenBlob(kMemo, row.data(), false, size, true, false, TBlobBuffer::kModeWrite), 0);
      EXPECT_EQ(c->PutBlob(kMemo, row.data(), false, static_cast<int32_t>(memo.size()),
                           reinterpret_cast<const uint8_t*>(memo.data()), 0),
                0);
    }
    c->AppendRecord(row.data(), true);
    // The value returned is the record ID that the word keys carry.
    return c->GetLastAutoIncValue();
  }
  // Positions on the record with the code and reads it.
  std::vector<uint8_t> GoTo(int32_t code) {
    std::vector<uint8_t> row = NewRecord(*c);
    SetInt(*c, row, kCode, code);
    // Uses EXPECT because the fatal ASSERT macros work only in functions that return void.
    EXPECT_TRUE(c->Find(false, row.data(), 1, false, 0, nullptr));
    EXPECT_EQ(c->GetCurrentRecord(row.data(), false), 0);
    return row;
  }
  std::unique_ptr<TDataCursor> c;
};

TEST_F(TextIndexTest, WordKeysFollowAppendModifyAndDelete) {
  const int32_t id = Append(1, "The cat-whisker tip", "Sea and sand");
  // The hyphen separates words, so "cat-whisker" gives two keys.
  for (const char* word : {"CAT", "WHISKER", "TIP"}) EXPECT_TRUE(HasKey(kTitle, word, id)) << word;
  EXPECT_FALSE(HasKey(kTitle, "THE", id));  // a stop word
  EXPECT_TRUE(HasKey(kMemo, "SEA", id));
  // The same word in another field has a different key.
  EXPECT_FALSE(HasKey(kTitle, "SEA", id));

  std::vector<uint8_t> row = GoTo(1);
  // The first edit shares no word with the old title; the second keeps GREEN, which must survive
  // while RED goes and BLUE comes.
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
  // The new text has 9 bytes and the old one 12, so the value is emptied first and no old tail
  // stays behind the new words.
  ASSERT_EQ(c->TruncateBlob(kMemo, row.data(), false, 0), 0);
  ASSERT_EQ(c->PutBlob(kMemo, row.data(), false, static_cast<int32_t>(memo.size()),
                       reinterpret_cast<const uint8_t*>(memo.data()), 0),
            0);
  c->ModifyRecord(row.data(), true, true);
  // SAND stands in both memos and must keep its key, while SEA must lose it.
  EXPECT_FALSE(HasKey(kMemo, "SEA", id));
  EXPECT_TRUE(HasKey(kMemo, "SAND", id));
  EXPECT_TRUE(HasKey(kMemo, "DUNE", id));

  // Deleting without opening the memo still takes its words away.
  c->DeleteRecord(GoTo(1).data(), true);
  for (const char* word : {"GREEN", "BLUE"}) EXPECT_FALSE(HasKey(kTitle, word, id)) << word;
  for (const char* word : {"SAND", "DUNE"}) EXPECT_FALSE(HasKey(kMemo, word, id)) << word;
}

TEST_F(TextIndexTest, RandomEditsKeepTheKeysOfAModel) {
  // A fixed seed repeats the same edits on each run.
  const uint32_t seed = 20240611;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const char* vocabulary[] = {"red", "Green", "BLUE", "the", "cat", "dog", "tip", "sun"};
  // Gives zero to three words, possibly repeated, each followed by a space. The comparison at the
  // end relies on that space.
  auto text = [&] {
    std::string t;
    for (int n = static_cast<int>(random() % 4); n > 0; --n) t += std::string(vocabulary[random() % 8]) + " ";
    return t;
  };
  std::map<int32_t, std::pair<int32_t, std::string>> model;  // code -> id, title
  for (int step = 0; step < 60; ++step) {
    // Sixty steps over only twelve codes make most steps meet a code seen before, so edits and
    // deletions happen too. A deleted code may return later with a new record ID.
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
  // Goes through every ID handed out, not just those in the model, so keys left behind by deleted
  // records are noticed as well.
  for (int32_t id = 1; id <= c->GetLastAutoIncValue(); ++id) {
    for (const char* word : {"RED", "GREEN", "BLUE", "THE", "CAT", "DOG", "TIP", "SUN"}) {
      bool expected = false;
      for (const auto& [code, entry] : model) {
        // THE is a stop word and is never expected, whatever the titles hold.
        if (entry.first != id || std::string(word) == "THE") continue;
        std::string upper = entry.second;
        // The cast matters because toupper is undefined for negative char values.
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        // The spaces on both sides allow whole words only; the one in front is added here for the
        // first word.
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
  // Found needs every word and Occurs adds up those present, so the two can disagree, as for "cat
  // bird".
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
      {"", "anything", false, 0},  // asks for nothing, as the word index answers
      {"the", "the cat", false, 0},
      {"th*", "the cat", false, 1},  // the index holds no stop words to match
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

// The codes of the records a filter text lets through, and the filter's
// level.
std::pair<std::set<int32_t>, uint8_t> Matches(TDataCursor& c, const std::string& text) {
  // Adds one filter, reads all rows it lets through and drops it again, so that one question does
  // not narrow the next.
  TFilter* filter = c.AddExprFilter(nullptr, text.c_str(), nullptr, true, nullptr, false, true, true, false, false);
  c.ActivateFilter(filter);
  std::set<int32_t> codes;
  std::vector<uint8_t> row(c.RecordSize);
  c.SetToBegin();
  while (c.GetNextRecord(row.data()) == 0) {
    bool isNull = false;
    uint8_t value[kValueBufferSize] = {};
    c.ReadFieldValue(kCode, row.data(), isNull, value);
    codes.insert(platform::GetI32(value));
  }
  // The level is read while the filter still exists.
  const uint8_t level = filter->OptimizeLevel;
  c.DropFilter(filter);
  return {codes, level};
}

TEST_F(TextIndexTest, TheWordIndexAndRecordByRecordFindTheSameRows) {
  // The rows cover the edges: 3 has no memo, 4 an empty title, 5 nothing but stop words, and 6
  // words that merely begin like a stop word.
  Append(1, "The cat-whisker tip", "Sea and sand");
  Append(2, "Apple pie", "the apple tree and a pear");
  Append(3, "Pear");
  Append(4, "", "Appendix of apples");
  Append(5, "the", "the and");
  Append(6, "Theory of everything", "thermal");
  const std::set<int32_t> all = {1, 2, 3, 4, 5, 6};
  // Rows are written out by hand for the memo only. For the title, the different forms of the
  // question are compared with each other.
  struct TCase {
    const char* Search;
    std::set<int32_t> Memo;  // the rows whose memo holds the words
  };
  const TCase cases[] = {
      {"", {}},          {"the", {}},       {"the and", {}},  {"*", {}},       {"apple", {2}},
      {"APPLE", {2}},    {"app*", {2, 4}},  {"apple pear", {2}}, {"apple the", {2}}, {"apple zzz", {}},
      {"sand sea", {1}}, {"th*", {6}},      {"the*", {6}},    {"pe*r", {}},
  };
  // The loop variable hides the cursor member c, hence this->c below.
  for (const TCase& c : cases) {
    for (const char* field : {"Title", "Memo"}) {
      SCOPED_TRACE(std::string(c.Search) + " in " + field);
      const std::string call = std::string("TEXTSEARCH('") + c.Search + "' IN " + field + ")";
      // For "app*" in the memos this gives rows 2 and 4, through "apple" and "Appendix". For "th*"
      // it gives only row 6, since the "the" in rows 2 and 5 is not indexed.
      const auto [indexed, level] = Matches(*this->c, call);
      // An empty search text is NULL, a question for the record test.
      if (*c.Search != 0) EXPECT_EQ(level, 2);
      if (std::string(field) == "Memo") EXPECT_EQ(indexed, c.Memo);
      const auto [notFalse, notFalseLevel] = Matches(*this->c, call + " <> FALSE");
      EXPECT_EQ(notFalseLevel, level);
      EXPECT_EQ(notFalse, indexed);
      // The same question in a form the index does not answer.
      const auto [byRecord, byRecordLevel] = Matches(*this->c, "NOT (" + call + " = FALSE)");
      // Level 0 here means that the index was not used and each record was tested.
      EXPECT_EQ(byRecordLevel, 0);
      EXPECT_EQ(byRecord, indexed);
      const auto [rest, restLevel] = Matches(*this->c, call + " = FALSE");
      EXPECT_EQ(restLevel, 0);
      std::set<int32_t> complement;
      for (int32_t code : all)
        if (!indexed.count(code)) complement.insert(code);
      // Row 3 belongs here for every memo search: a missing memo counts as not found, so it may
      // not drop out of both sets.
      EXPECT_EQ(rest, complement);
    }
  }
}

TEST_F(TextIndexTest, ASearchOverManyMemosReadsOnlyTheMatchingRecords) {
  // 100000 rows with a match in every 1000th leave 100 to be found.
  constexpr int32_t kRows = 100000;
  constexpr int32_t kEvery = 1000;
  // An exclusive table of its own in record order: the rows go in without
  // locks and with the word index as their only index.
  testing::TTableSpec spec{.Fields = {Field("Code", kFieldInteger), Field("Memo", kFieldBlob, 0, kSubtypeMemo)}};
  spec.Indexes[kSysTextSlot].FieldCount = 1;
  // The memo is field 2 in this table, so kMemo does not apply.
  spec.Indexes[kSysTextSlot].FieldNumbers[0] = 2;
  Create("Big", spec);
  // The assignment also destroys the cursor on Books.
  c = OpenCursor("Big", true);
  std::vector<uint8_t> row = NewRecord(*c);
  // "needle" goes into 100 memos and "the hay" into 9,900; the other 90,000 hold stop words only.
  for (int32_t code = 1; code <= kRows; ++code) {
    // One buffer serves all rows, so it is cleared before each to carry nothing over from the
    // last.
    c->ClearRecordBuffer(row.data());
    SetInt(*c, row, kCode, code);
    // Most memos hold stop words only, which the word index leaves out.
    const std::string memo = code % kEvery == 0 ? "needle in hay" : code % 10 == 0 ? "the hay" : "the and of it";
    int32_t size = 0;
    ASSERT_EQ(c->OpenBlob(2, row.data(), false, size, true, false, TBlobBuffer::kModeWrite), 0);
    ASSERT_EQ(c->PutBlob(2, row.data(), false, static_cast<int32_t>(memo.size()),
                         reinterpret_cast<const uint8_t*>(memo.data()), 0),
              0);
    c->AppendRecord(row.data(), true);
  }

  // Counts the record-by-record text tests.
  static int textTests = 0;
  const TCursorServices saved = CursorServices();
  TCursorServices counting = saved;
  // The lambda captures nothing and reaches the counter because that is static. It still does the
  // real test, so the result stays right if it is called.
  counting.TextSearch = [](TDataCursor* cursor, uint16_t field, const char* search, int32_t searchLength,
                           const char* text, int32_t textLength) {
    ++textTests;
    return cursor->TextSearch(search, searchLength, text, textLength);
  };
  SetCursorServices(counting);
  textTests = 0;
  TFilter* search = c->AddExprFilter(nullptr, "TEXTSEARCH('needle' IN Memo)", nullptr, true, nullptr, false, true,
                                     true, false, false);
  // A callback after it is asked only about the records that passed.
  static int asked = 0;
  // Static counters keep their value when the test runs again in the same process, so they are set
  // to zero here.
  asked = 0;
  // The callback's answer is always true; it lets each record pass and only counts how often it is
  // asked.
  TFilter* after = c->AddExprFilter(
      nullptr, nullptr, nullptr, false, [](void*, TDataCursor*, const uint8_t*, int32_t) { return ++asked > 0; },
      true, true, true, false, false);
  c->ActivateFilter(nullptr);
  // Put back right after the filters have run, so the counting version does not reach later tests.
  SetCursorServices(saved);
  EXPECT_EQ(search->OptimizeLevel, 2);
  // Not one memo was tested by itself: the index alone picked the rows.
  EXPECT_EQ(textTests, 0);
  EXPECT_EQ(asked, kRows / kEvery);
  EXPECT_EQ(c->VisibleRecordCount(), kRows / kEvery);
  row.assign(c->RecordSize, 0);
  c->SetToBegin();
  int32_t seen = 0;
  while (c->GetNextRecord(row.data()) == 0) {
    ++seen;
    // Checks which rows came back, as the count alone could be right with the wrong ones.
    EXPECT_EQ(GetInt(*c, row, kCode) % kEvery, 0);
  }
  EXPECT_EQ(seen, kRows / kEvery);
  c->DropFilter(after);
  c->DropFilter(search);
}

}  // namespace
}  // namespace storage
