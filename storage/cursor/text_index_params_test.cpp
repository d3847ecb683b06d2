/*
 * Checks the default stop words and character sets, then how a cursor writes a table's own set of
 * them to parameter pages and reads it back. Tests that change the stored parameters do so through
 * one cursor and read through another opened later, so nothing the first one loaded can answer.
 * Where the page bytes matter, a test selects the kSysTextSlot index, reads the page and releases
 * it again. The stream starts with a 4-byte word count; the words and the space set follow, each
 * behind a 4-byte length.
 */
#include "storage/cursor/text_index_params.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/bytes.h"
#include "storage/cursor/cursor_testing.h"
#include "storage/expressions/field_types.h"
#include "storage/index/index_page.h"
#include "storage/tables/open_table.h"

namespace storage {
namespace {

using testing::ErrorCodeOf;
using testing::Field;
using testing::TCursorTest;

// Copies the entries in list order, so one EXPECT_EQ compares both the words and their order.
std::vector<std::string> Words(const TLanguageStringList& list) {
  std::vector<std::string> words;
  for (size_t i = 0; i < list.Count(); ++i) words.push_back(list.Strings(i));
  return words;
}

// Sorting is on before the first Add, so the input may come in any order. Expected lists go
// through here too, because that input order is lost.
TLanguageStringList ListOf(const std::vector<std::string>& words) {
  TLanguageStringList list;
  list.SetSorted(true);
  for (const std::string& word : words) list.Add(word);
  return list;
}

TEST(TextIndexDefaults, SetsAndStopWords) {
  const TCharSet space = DefaultSpaceChars();
  const TCharSet include = DefaultIncludeChars();
  for (uint8_t c : {uint8_t{1}, uint8_t{' '}, uint8_t{'-'}, uint8_t{'\\'}, uint8_t{'`'}, uint8_t{'*'}})
    EXPECT_TRUE(CharSetHas(space, c)) << int(c);
  // Code 33 is the first one past the range 1 to 32, and the apostrophe belongs to neither set.
  for (uint8_t c : {uint8_t{0}, uint8_t{'a'}, uint8_t{'\''}, uint8_t{33}}) EXPECT_FALSE(CharSetHas(space, c)) << int(c);
  // 128 and 254 are the two ends of the upper range; 255, one past it, must be missing.
  for (uint8_t c : {uint8_t{'A'}, uint8_t{'z'}, uint8_t{'_'}, uint8_t{'7'}, uint8_t{128}, uint8_t{254}})
    EXPECT_TRUE(CharSetHas(include, c)) << int(c);
  for (uint8_t c : {uint8_t{' '}, uint8_t{'\''}, uint8_t{'-'}, uint8_t{255}}) EXPECT_FALSE(CharSetHas(include, c)) << int(c);
  TLanguageStringList words;
  // The positions checked below, 0 for A and 21 for WILL, rely on a sorted list.
  words.SetSorted(true);
  TCharSet s{}, i{};
  SetDefaultTextIndexParams(words, s, i);
  EXPECT_EQ(words.Count(), 22u);
  EXPECT_EQ(words.Strings(0), "A");
  EXPECT_EQ(words.Strings(21), "WILL");
}

// SetUp runs for each test, so every one starts from its own Items table with a single string
// field.
class TextIndexParamsTest : public TCursorTest {
 protected:
  void SetUp() override {
    TCursorTest::SetUp();
    Create("Items", {.Fields = {Field("Name", kFieldString, 20)}});
  }
  // Overwrites the stored parameters with `words` and the two sets.
  void Store(const std::vector<std::string>& words, const TCharSet& space, const TCharSet& include) {
    auto cursor = OpenCursor("Items");
    const TLanguageStringList list = ListOf(words);
    cursor->SetTextIndexParams(&list, space, include);
  }
  uint32_t FirstParamPage() {
    auto cursor = OpenCursor("Items");
    return cursor->Table->GetIndexDescriptor(kSysTextSlot).TextParamPage;
  }
  // A word list that fills the first page exactly up to its last 4 bytes,
  // so the count of the space set goes to the second page.
  static std::vector<std::string> FillingWords() {
    std::vector<std::string> words;
    size_t used = 4;  // the word count
    // A word is 195 letters and a 5-digit number, 200 bytes, and takes 204 with its length. The
    // loop ends once another 204 would pass the mark 4 bytes before the page's end.
    for (int i = 0; used + 4 + 200 <= kPageDataSize - 4; ++i) {
      // The number keeps words distinct when the letters repeat after 26, and starting at 10000
      // keeps it five digits long.
      words.push_back(std::string(195, 'a' + static_cast<char>(i % 26)) + std::to_string(10000 + i));
      used += 4 + 200;
    }
    // The second 4 is this word's own length field. Only the sum of the sizes matters, so sorting
    // the list later does not move the end.
    words.push_back(std::string(kPageDataSize - 4 - used - 4, 'z'));  // ends exactly 4 bytes before the end
    return words;
  }
};

TEST_F(TextIndexParamsTest, CreatedTableStoresTheDefaults) {
  auto cursor = OpenCursor("Items");
  // A nonzero page shows that the values below do not come from the fallback for tables without
  // parameter pages.
  EXPECT_NE(cursor->Table->GetIndexDescriptor(kSysTextSlot).TextParamPage, 0u);
  EXPECT_EQ(cursor->GetStopWords().Count(), 22u);
  TCharSet space{}, include{};
  cursor->GetSpaceChars(space);
  cursor->GetIncludeChars(include);
  EXPECT_EQ(space, DefaultSpaceChars());
  EXPECT_EQ(include, DefaultIncludeChars());
  EXPECT_EQ(cursor->IndexNumber(), 0);  // the current index is kept
}

TEST_F(TextIndexParamsTest, TableWithoutParameterPageGivesTheDefaults) {
  {
    auto cursor = OpenCursor("Items", true);
    // Page number 0 means that the table has no parameter pages. The block ends this cursor before
    // the reading one is opened.
    cursor->Table->SetTextParamPage(kSysTextSlot, 0);
  }
  auto cursor = OpenCursor("Items");
  EXPECT_EQ(Words(cursor->GetStopWords()).size(), 22u);
  TCharSet space{};
  cursor->GetSpaceChars(space);
  EXPECT_EQ(space, DefaultSpaceChars());
  // Falling back on the defaults must not count as a change.
  EXPECT_FALSE(cursor->ParamsChanged);
}

TEST_F(TextIndexParamsTest, WrittenParametersReadBackAcrossPages) {
  TCharSet space{}, include{};
  // Each set gets one character, a different one, so swapped sets would show.
  CharSetAdd(space, ' ');
  CharSetAdd(include, 'x');
  const std::vector<std::string> words = FillingWords();
  Store(words, space, include);
  auto cursor = OpenCursor("Items");
  // Store sorted the words before writing them, so the expected list is sorted the same way.
  EXPECT_EQ(Words(cursor->GetStopWords()), Words(ListOf(words)));
  TCharSet readSpace{}, readInclude{};
  cursor->GetSpaceChars(readSpace);
  cursor->GetIncludeChars(readInclude);
  EXPECT_EQ(readSpace, space);
  EXPECT_EQ(readInclude, include);

  // The last word ends 4 bytes before the page's end: the set's length
  // still fits there, the set itself starts the second page.
  TPage* first = nullptr;
  cursor->SelectIndexNumber(kSysTextSlot);
  ASSERT_TRUE(cursor->ReadTextParamPage(first));
  const uint32_t second = first->NextPage;
  EXPECT_NE(second, 0u);
  // One bit for each of 256 codes makes 32 bytes.
  EXPECT_EQ(platform::GetI32(first->Entries.data() + kPageDataSize - 4), 32);
  cursor->ReleaseIndexPage(first);
  TPage* next = nullptr;
  ASSERT_TRUE(cursor->ReadIndexPage(second, next));
  EXPECT_EQ(next->Kind, kPageTextParams);
  EXPECT_EQ(std::memcmp(next->Entries.data(), space.data(), 32), 0);
  cursor->ReleaseIndexPage(next);
  cursor->EndReadAccess();
}

TEST_F(TextIndexParamsTest, ShorterStreamLeavesTheOldSecondPageLinked) {
  const TCharSet space = DefaultSpaceChars();
  const TCharSet include = DefaultIncludeChars();
  Store(FillingWords(), space, include);
  // The count and one 4-letter word take 4 + 4 + 4 = 12 bytes, so this stream no longer needs the
  // second page. Reading must stop by the counts and lengths, not by the page link.
  Store({"ONLY"}, space, include);
  auto cursor = OpenCursor("Items");
  EXPECT_EQ(Words(cursor->GetStopWords()), std::vector<std::string>{"ONLY"});
  TPage* first = nullptr;
  cursor->SelectIndexNumber(kSysTextSlot);
  ASSERT_TRUE(cursor->ReadTextParamPage(first));
  EXPECT_NE(first->NextPage, 0u);
  cursor->ReleaseIndexPage(first);
  cursor->EndReadAccess();
}

TEST_F(TextIndexParamsTest, DamagedStreamRaisesAndLoadsAgainNextTime) {
  struct Case {
    const char* name;
    size_t at;
    int32_t value;
  };
  const Case cases[] = {{"negative word count", 0, -1},
                        {"word longer than a page", 4, 5000},
                        {"word longer than a list entry", 4, 300},
                        {"set of the wrong length", 4 + 4 * 22 + 2 * 22, 33}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store({}, DefaultSpaceChars(), DefaultIncludeChars());
    {
      auto cursor = OpenCursor("Items", true);
      // Only the set case has an offset above 4. It merely selects this branch; the offset really
      // used is worked out below.
      if (c.at > 4) {  // a stream of the 22 default words
        const TLanguageStringList defaults = [] {
          TLanguageStringList list;
          list.SetSorted(true);
          TCharSet s{}, i{};
          SetDefaultTextIndexParams(list, s, i);
          return list;
        }();
        cursor->SetTextIndexParams(&defaults, DefaultSpaceChars(), DefaultIncludeChars());
      }
    }
    {
      auto cursor = OpenCursor("Items", true);
      TPage* page = nullptr;
      cursor->SelectIndexNumber(kSysTextSlot);
      ASSERT_TRUE(cursor->ReadTextParamPage(page));
      size_t at = c.at;
      if (c.name[0] == 's') {  // past every word to the space set's length
        at = 4;
        // Each step skips a length field and its word: a one-letter word moves the offset by 5.
        for (int w = 0; w < 22; ++w) at += 4 + static_cast<size_t>(platform::GetI32(page->Entries.data() + at));
      }
      platform::PutI32(page->Entries.data() + at, c.value);
      // The bytes are changed in place, past the cursor's own writing methods, so the page is
      // marked by hand.
      page->Dirty = true;
      cursor->ReleaseIndexPage(page);
    }
    auto cursor = OpenCursor("Items");
    EXPECT_EQ(ErrorCodeOf([&] { cursor->GetStopWords(); }), 8965);
    // A failed load must leave this false, so that the second call reads the pages again and
    // raises again. The index selected before the call must be back as well.
    EXPECT_FALSE(cursor->ParamsLoaded);
    EXPECT_EQ(cursor->IndexNumber(), 0);
    EXPECT_EQ(ErrorCodeOf([&] { cursor->GetStopWords(); }), 8965);
  }
}

}  // namespace
}  // namespace storage
